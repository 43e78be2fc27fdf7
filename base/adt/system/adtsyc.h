// The process-local wait objects built on the lock engine of adtlck.h:
//
//   cond_t   a waitable boolean; waiters pass while it holds the value they
//            wait for (the pump threads and queues signal through them);
//   gate_t   a waitable boolean whose waiters close it as they pass, so one
//            opening lets exactly one waiter through (pumps, semaphores);
//   guard_t  a re-entrant lock with an owner thread and a depth (a thread's
//            synchronisation guard, counters, critical sections);
//   watch_t  a cancellable timed wait.
//
// Every operation except the constructors and iscancelled needs the calling
// thread to run under a library thread object; elsewhere it answers false.
// A cancelled object stays cancelled: every later wait answers false.
#pragma once

#include "adt/system/adtlck.h"

namespace kvn {

// ---------------------------------------------------------------------------
// cond_t: number word 0 false, 1 true, 2 cancelled; address word the owner's
// thread object, or 0 for none. An owned condition is changed only by its
// owner; anyone may test it and wait on it.
class KVN_API cond_t : public basiclock_t {
    KVN_IDENTITY(tid_cond)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static cond_t const & sample();

    static constexpr std::uint32_t isfalse = 0;
    static constexpr std::uint32_t istrue = 1;
    static constexpr std::uint32_t cancelled = 2;

    // False, no owner.
    cond_t() noexcept {}
    // value; owned by the calling thread's object when owned is true (a
    // thread with none leaves it unowned).
    cond_t(bool owned, bool value) noexcept;
    cond_t(cond_t const & other) noexcept = default;
    cond_t & operator=(cond_t const & other) noexcept = default;
    virtual ~cond_t();

    // True when the value is (now) the one set; false when cancelled or the
    // caller is not the owner. Both wake every waiter even when nothing
    // changed.
    bool settrue() noexcept;
    bool setfalse() noexcept;
    // True when the value is true (false); they change nothing but wake
    // every waiter.
    bool testtrue() noexcept;
    bool testfalse() noexcept;
    // Wait until the value is true (false): true then, false once cancelled
    // or (timed forms) when the period, counted from the call, has passed.
    // They change nothing, so every waiter passes while the value holds.
    bool awaittrue() noexcept;
    bool awaittrue(period_t const & limit);
    bool awaitfalse() noexcept;
    bool awaitfalse(period_t const & limit);
    // settrue, then setfalse; true when both are. A waiter sees the pulse
    // only when it tests between the two.
    bool pulse() noexcept;
    // The owner (or anyone, when unowned) cancels: waiters wake and answer
    // false. True when cancelled now or before.
    bool cancel() noexcept;
    bool iscancelled() const noexcept { return getnumb() == cancelled; }

    // The owner's thread object, null for none.
    void const * getowner() const noexcept { return getaddr(); }

    bias_t comparewith(cond_t const &) const noexcept { return bias_t(); }
    static bias_t compare(cond_t const & a, cond_t const & b) noexcept { return a.comparewith(b); }
};

// ---------------------------------------------------------------------------
// gate_t: number word 0 closed, 1 open, 2 cancelled; address word the owner.
// A waiter for the open gate closes it as it passes: one setopen lets one
// waiter through, and that waiter (or whoever opens next) decides whether
// more may follow.
class KVN_API gate_t : public basiclock_t {
    KVN_IDENTITY(tid_gate)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static gate_t const & sample();

    static constexpr std::uint32_t closed = 0;
    static constexpr std::uint32_t open = 1;
    static constexpr std::uint32_t cancelled = 2;

    // Closed, no owner.
    gate_t() noexcept {}
    gate_t(bool owned, bool isopen) noexcept;
    gate_t(gate_t const & other) noexcept = default;
    gate_t & operator=(gate_t const & other) noexcept = default;
    virtual ~gate_t();

    // As the condition's settrue, setfalse, testtrue, testfalse, pulse and
    // cancel, with the same owner check.
    bool setopen() noexcept;
    bool setclose() noexcept;
    bool testopen() noexcept;
    bool testclose() noexcept;
    bool pulse() noexcept;
    bool cancel() noexcept;
    bool iscancelled() const noexcept { return getnumb() == cancelled; }

    // Waits for the gate to open and closes it behind the caller: true for
    // the one waiter that found it open. False once cancelled, or (timed
    // form) when the period, counted from the call, has passed.
    bool awaitopen() noexcept;
    bool awaitopen(period_t const & limit);
    // True once the gate is closed; a gate found open is closed by the
    // caller. Never opens it.
    bool awaitclose() noexcept;
    bool awaitclose(period_t const & limit);

    void const * getowner() const noexcept { return getaddr(); }

    bias_t comparewith(gate_t const &) const noexcept { return bias_t(); }
    static bias_t compare(gate_t const & a, gate_t const & b) noexcept { return a.comparewith(b); }
};

// ---------------------------------------------------------------------------
// guard_t: a re-entrant lock. The address word is the owner's thread object,
// 0 when free and the guard's own address once cancelled; the number word is
// the depth, how often the owner holds it. The owner takes it again at will
// and gives it back as often; it is free again after the last down().
class KVN_API guard_t : public basiclock_t {
    KVN_IDENTITY(tid_guard)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static guard_t const & sample();

    // Free, depth 0.
    guard_t() noexcept {}
    // Free, then tryup() when up is true.
    explicit guard_t(bool up) noexcept;
    guard_t(guard_t const & other) noexcept = default;
    guard_t & operator=(guard_t const & other) noexcept = default;
    virtual ~guard_t();

    // Takes a free guard or re-enters one the caller owns, raising the depth.
    // False when another thread owns it, it is cancelled, or the depth is
    // already at its largest (the caller keeps the holds it had).
    bool tryup() noexcept;
    // As tryup, waiting while another thread owns it. False once found
    // cancelled or (timed form) when the period, counted from the call, has
    // passed.
    bool awaitup() noexcept;
    bool awaitup(period_t const & limit);
    // Gives back one hold; the last one frees the guard and wakes one
    // sleeping waiter (only one can take it; every waiter not yet asleep
    // tests again). False when the caller does not own it.
    bool down() noexcept;
    // Only the owner cancels: the depth becomes 0, waiters wake and answer
    // false, and every later take answers false. True when cancelled now or
    // before.
    bool cancel() noexcept;
    bool iscancelled() const noexcept { return getaddr() == this; }

    // The owner's thread object (null when free or cancelled) and the depth.
    void const * getowner() const noexcept;
    std::uint32_t getdepth() const noexcept { return getnumb(); }
    // True when the calling thread's object owns the guard.
    bool isowner() const noexcept;

    bias_t comparewith(guard_t const &) const noexcept { return bias_t(); }
    static bias_t compare(guard_t const & a, guard_t const & b) noexcept { return a.comparewith(b); }

protected:
    bool admitsbyaddress() const noexcept override { return true; }

private:
    bool raisedepth() noexcept;
};

// ---------------------------------------------------------------------------
// watch_t: a cancellable timed wait. The number word is 0 while the watch is
// live and 2 once cancelled; the address word is null, or the thread object
// that made it owned.
class KVN_API watch_t : public basiclock_t {
    KVN_IDENTITY(tid_watch)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static watch_t const & sample();

    static constexpr std::uint32_t live = 0;
    static constexpr std::uint32_t cancelled = 2;

    watch_t() noexcept {}
    // Owned by the calling thread's object when owned is true.
    explicit watch_t(bool owned) noexcept;
    watch_t(watch_t const & other) noexcept = default;
    watch_t & operator=(watch_t const & other) noexcept = default;
    virtual ~watch_t();

    // Waits for the period, counted from the call: true when it has passed,
    // false when the watch is or becomes cancelled.
    bool waitfor(period_t const & p);
    // Waits until the date, read as an instant of the real-time clock
    // whatever its zone: true once it has come (after one test when it has
    // already passed), false when the watch is or becomes cancelled. Raises
    // err_range when the clock cannot be read.
    bool waitfor(date_t const & when);
    // False when the watch is owned by another thread object; otherwise the
    // watch is cancelled and every waiter wakes and answers false. True also
    // when it was cancelled before.
    bool cancel() noexcept;
    bool iscancelled() const noexcept { return getnumb() == cancelled; }

    bias_t comparewith(watch_t const & other) const noexcept { return basiclock_t::comparewith(other); }
    static bias_t compare(watch_t const & a, watch_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(watch_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(watch_t const & o) const noexcept { return comparewith(o).ne(); }
};

}  // namespace kvn
