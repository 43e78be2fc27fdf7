// sema_t: a semaphore of the threads of one process. It counts free units up
// to a maximum: enter takes one, waiting while none is free, and leave gives
// units back. It is made of a gate that is open while units are free (the
// semaphore itself), the count, which changes only by atomic exchanges, and
// a mutex that the waits pass through and a cancel cancels; the named
// semaphores share one of them by name. An enter that finds more than one
// unit free takes one at once, and one that finds the last unit free and
// the gate open takes it and closes the gate; a leave that finds units
// already counted, or the gate open, adds its units and is done: neither
// touches the mutex. The gate is not meant to be closed by hand: while
// units are free, a closed gate holds back only the enter of the last one.
//
// Every operation needs the calling thread to run under a library thread
// object; elsewhere it answers false. A cancelled semaphore stays cancelled.
#pragma once

#include "adt/system/adtsyc.h"

namespace kvn {

class period_t;

class KVN_API sema_t : public gate_t {
    KVN_IDENTITY(tid_sema)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static sema_t const & sample();

    // One unit counted, maximum 1, yet the gate closed: the first enter waits
    // for a leave, which adds nothing (the count is at its maximum) but opens
    // the gate.
    sema_t() noexcept;
    // initial units, the gate open when there are any and owned by the
    // calling thread when owned; the maximum is the larger of max and
    // initial, 1 when that is 0.
    sema_t(bool owned, std::uint32_t max, std::uint32_t initial) noexcept;
    // The count, the maximum and the gate as they stand. The copy's mutex is
    // free (cancelled when the other's is): a hold on the other belongs to a
    // thread that never gives the copy back.
    sema_t(sema_t const & other) noexcept;
    sema_t & operator=(sema_t const & other) noexcept;
    ~sema_t() override;

    // Takes a unit, waiting while none is free: without a limit, or (timed
    // form) until the period, counted from the call, has passed. False when
    // cancelled or timed out, the count unchanged.
    bool enter() noexcept;
    bool enter(period_t const & limit);
    // Gives back units (0 counts as 1); the count never exceeds the maximum
    // and a surplus is dropped. Opens the gate. False when cancelled.
    bool leave(std::uint32_t units) noexcept;
    // Cancels the gate and then the mutex: every waiter wakes and answers
    // false, and so does every later enter and leave. False when the gate
    // is owned by another thread (nothing changes); true when cancelled now
    // or before.
    bool cancel() noexcept;
    bool iscancelled() const noexcept { return gate_t::iscancelled() || mutex_.iscancelled(); }

    // The free units, read without the mutex, and the maximum.
    std::uint32_t getcount() const noexcept { return units().load(); }
    std::uint32_t getmax() const noexcept { return max_; }

    bias_t comparewith(sema_t const &) const noexcept { return bias_t(); }
    static bias_t compare(sema_t const & a, sema_t const & b) noexcept { return a.comparewith(b); }

private:
    // enter's quick path: true when it took a unit; the rest of it, and the
    // wait of the gate and the mutex.
    bool takequick() noexcept;
    // Sets the mark while the gate is owned or cancelled: the quick paths
    // then keep away.
    void markslow() noexcept;
    void closeafterlast() noexcept;
    bool enterslow(std::uint64_t until) noexcept;

    // The free units: the lock's side word, beside the gate's number word,
    // so that the quick enters and leaves work on one cache line, the
    // gate's flips too.
    std::atomic_ref<std::uint32_t> units() const noexcept { return sideword(); }
    std::atomic_ref<void const *> mark() const noexcept {
        return std::atomic_ref<void const *>(const_cast<void const *&>(mark_));
    }

    // The maximum and the quick paths' mark (the semaphore while its gate is
    // owned or cancelled, else null) are read by every quick enter and
    // leave but change only with a copy or a cancel, so their line stays in
    // every reader's cache.
    std::uint32_t max_;
    void const * mark_;
    mutex_t mutex_;
};

}  // namespace kvn
