// The wait objects shared between processes: the lock engine shmlock_t over
// a shared atom (adtshm.h), and the mutex, condition, gate, guard, semaphore
// and barrier built on it, each met by name from any process of the user.
//
// A thread is named by thread_t::getcurrentid(), {its thread object, the
// process id}; one without a thread object gets false from every operation
// that needs the name. In an address value nil {0, 0} is free and odd
// {0, process id} the cancelled mark. Waits test the shared cell in rounds
// and, between rounds, sleep until the segment's data changes (or a short
// slice passes), so a waiter costs no processor time. A missing segment, or
// one whose access lock cannot be had in time, makes the shared atom raise
// err_access.
#pragma once

#include "adt/files/adtshm.h"

namespace kvn {

class period_t;

class KVN_API shmlock_t : public shmatom_t {
    KVN_IDENTITY(tid_shmlock)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static shmlock_t const & sample();

    shmlock_t() noexcept {}
    // Attaches to the existing shared atom name.
    explicit shmlock_t(string_t const & name) : shmatom_t(name) {}
    // Attaches, making the atom with numb and addr when it is missing.
    shmlock_t(string_t const & name, std::uint32_t numb, hdloff_t const & addr) : shmatom_t(name, numb, addr) {}
    shmlock_t(shmlock_t const &) = default;
    shmlock_t & operator=(shmlock_t const &) = default;
    virtual ~shmlock_t();

    // The number becomes want (true) or cancel (false).
    bool await(std::uint32_t want, std::uint32_t cancel);
    // Exchange comparand for exchange on the address: true when it held
    // comparand or want, false when it holds a cancelled (odd) mark.
    bool await(hdloff_t const & comparand, hdloff_t const & exchange, hdloff_t const & want);
    // Exchange comparand for exchange on the number: true only when it held
    // want, false when it held cancel.
    bool await(std::uint32_t comparand, std::uint32_t exchange, std::uint32_t want, std::uint32_t cancel);
    // The same, false also when the period, counted from the call, passes.
    bool await(std::uint32_t want, std::uint32_t cancel, period_t const & limit);
    bool await(hdloff_t const & comparand, hdloff_t const & exchange, hdloff_t const & want, period_t const & limit);
    bool await(std::uint32_t comparand, std::uint32_t exchange, std::uint32_t want, std::uint32_t cancel,
               period_t const & limit);
    // True once the number's bits under mask differ from those of from,
    // false when it holds cancel (or, timed form, when the period passes).
    bool awaitleave(std::uint32_t from, std::uint32_t mask, std::uint32_t cancel);
    bool awaitleave(std::uint32_t from, std::uint32_t mask, std::uint32_t cancel, period_t const & limit);
    // Note the order: the new value first. True when the number held
    // comparand or exchange.
    bool unwait(std::uint32_t exchange, std::uint32_t comparand);
    // On the address: true when it held comparand or exchange, or (odd) a
    // cancelled mark, or (nil) nil.
    bool unwait(bool odd, bool nil, hdloff_t const & exchange, hdloff_t const & comparand);

    bias_t comparewith(shmlock_t const & other) { return shmatom_t::comparewith(other); }
    static bias_t compare(shmlock_t const & a, shmlock_t const & b) { return shmatom_t::compare(a, b); }

protected:
    // The caller's identity, nil without a thread object.
    static hdloff_t callerid() noexcept;
    // Nil, or the caller: the owner check of owned objects.
    bool allows(hdloff_t const & id);
    // 0 or 1 becomes cancel after the owner check; true when cancelled now
    // or before.
    bool ownedcancel(std::uint32_t cancel);

private:
    enum class round_t : std::uint8_t { yes, no, again };
    template <class R>
    bool rounds(R && round, std::uint64_t deadline);
};

// An owned, uncounted lock: the address is nil when free, the owner's
// identity while held, an odd mark once cancelled.
class KVN_API shmutex_t : public shmlock_t {
    KVN_IDENTITY(tid_shmutex)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static shmutex_t const & sample();

    shmutex_t() noexcept {}
    // Attaches to the mutex name, made free when missing.
    explicit shmutex_t(string_t const & name);
    // The same, then trylock() when locked.
    shmutex_t(string_t const & name, bool locked);
    shmutex_t(shmutex_t const &) = default;
    shmutex_t & operator=(shmutex_t const &) = default;
    virtual ~shmutex_t();

    // As mutex_t's: trylock true when free (now the caller's) or the
    // caller's; unlock true when the caller held it (now free) or it was
    // free; awaitlock waits; only the owner cancels.
    bool trylock();
    bool unlock();
    bool awaitlock();
    bool awaitlock(period_t const & limit);
    bool cancel();
    bool iscancelled();

    bias_t comparewith(shmutex_t const &) const noexcept { return bias_t(); }
    static bias_t compare(shmutex_t const &, shmutex_t const &) noexcept { return bias_t(); }
};

// A shared waitable boolean: number 0 false, 1 true, 2 cancelled; address the
// owner, nil for none.
class KVN_API shmcond_t : public shmlock_t {
    KVN_IDENTITY(tid_shmcond)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static shmcond_t const & sample();

    static constexpr std::uint32_t isfalse = 0;
    static constexpr std::uint32_t istrue = 1;
    static constexpr std::uint32_t cancelled = 2;

    shmcond_t() noexcept {}
    // Attaches to the existing condition name.
    explicit shmcond_t(string_t const & name) : shmlock_t(name) {}
    // Attaches; the process that makes it stores value and, when owned, its
    // caller as owner.
    shmcond_t(string_t const & name, bool owned, bool value);
    shmcond_t(shmcond_t const &) = default;
    shmcond_t & operator=(shmcond_t const &) = default;
    virtual ~shmcond_t();

    bool settrue();
    bool setfalse();
    bool testtrue();
    bool testfalse();
    bool awaittrue();
    bool awaittrue(period_t const & limit);
    bool awaitfalse();
    bool awaitfalse(period_t const & limit);
    bool pulse();
    bool cancel();
    bool iscancelled() { return getnumb() == cancelled; }

    bias_t comparewith(shmcond_t const &) const noexcept { return bias_t(); }
    static bias_t compare(shmcond_t const &, shmcond_t const &) noexcept { return bias_t(); }
};

// A shared gate: number 0 closed, 1 open, 2 cancelled; a waiter for the open
// gate closes it as it passes.
class KVN_API shmgate_t : public shmlock_t {
    KVN_IDENTITY(tid_shmgate)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static shmgate_t const & sample();

    static constexpr std::uint32_t closed = 0;
    static constexpr std::uint32_t open = 1;
    static constexpr std::uint32_t cancelled = 2;

    shmgate_t() noexcept {}
    explicit shmgate_t(string_t const & name) : shmlock_t(name) {}
    shmgate_t(string_t const & name, bool owned, bool isopen);
    shmgate_t(shmgate_t const &) = default;
    shmgate_t & operator=(shmgate_t const &) = default;
    virtual ~shmgate_t();

    bool setopen();
    bool setclose();
    bool testopen();
    bool testclose();
    bool pulse();
    bool cancel();
    bool iscancelled() { return getnumb() == cancelled; }
    bool awaitopen();
    bool awaitopen(period_t const & limit);
    bool awaitclose();
    bool awaitclose(period_t const & limit);

    bias_t comparewith(shmgate_t const &) const noexcept { return bias_t(); }
    static bias_t compare(shmgate_t const &, shmgate_t const &) noexcept { return bias_t(); }
};

// A shared re-entrant lock: address the owner (nil free, odd cancelled),
// number the depth.
class KVN_API shmguard_t : public shmlock_t {
    KVN_IDENTITY(tid_shmguard)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static shmguard_t const & sample();

    shmguard_t() noexcept {}
    // Attaches to the guard name, made free when missing.
    explicit shmguard_t(string_t const & name);
    shmguard_t(string_t const & name, bool up);
    shmguard_t(shmguard_t const &) = default;
    shmguard_t & operator=(shmguard_t const &) = default;
    virtual ~shmguard_t();

    bool tryup();
    bool awaitup();
    bool awaitup(period_t const & limit);
    bool down();
    bool cancel();
    bool iscancelled() { return getaddr().isodd(); }
    std::uint32_t getdepth() { return getnumb(); }

    bias_t comparewith(shmguard_t const &) const noexcept { return bias_t(); }
    static bias_t compare(shmguard_t const &, shmguard_t const &) noexcept { return bias_t(); }

private:
    bool raisedepth();
};

// A shared semaphore: the availability gate "SEMGATE$" + N (the semaphore
// itself), the count "SEMATOM$" + N and the mutex "SEMMUTE$" + N. The
// maximum is each process's own.
class KVN_API shmsema_t : public shmgate_t {
    KVN_IDENTITY(tid_shmsema)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static shmsema_t const & sample();

    shmsema_t() noexcept : max_(1) {}
    // Attaches to the existing semaphore name; maximum 1.
    explicit shmsema_t(string_t const & name);
    // Attaches, the process that makes each part storing the initial state:
    // the gate open when initial > 0 (owned by the caller when owned), the
    // count initial, the mutex free. The maximum is the larger of max and
    // initial, 1 when that is 0.
    shmsema_t(string_t const & name, bool owned, std::uint32_t max, std::uint32_t initial);
    shmsema_t(shmsema_t const &) = default;
    shmsema_t & operator=(shmsema_t const &) = default;
    virtual ~shmsema_t();

    bool enter();
    bool enter(period_t const & limit);
    bool leave(std::uint32_t units);
    bool cancel();
    bool iscancelled() { return shmgate_t::iscancelled() || mutex_.iscancelled(); }
    std::uint32_t getcount() { return count_.getnumb(); }
    std::uint32_t getmax() const noexcept { return max_; }

    static string_t namegate(string_t const & name);
    static string_t nameatom(string_t const & name);
    static string_t namemutex(string_t const & name);

    bias_t comparewith(shmsema_t const &) const noexcept { return bias_t(); }
    static bias_t compare(shmsema_t const &, shmsema_t const &) noexcept { return bias_t(); }

private:
    std::uint32_t max_;
    shmatom_t count_;
    shmutex_t mutex_;
};

// A shared barrier: the release condition "BARBCOND$" + N (the barrier
// itself), the count "BARATOM$" + N (the round word, as the local barrier's,
// on which the waiters wait), the entry gate "BARGATE$" + N and the done
// condition "BARMCOND$" + N. The parties are each process's own.
class KVN_API shmbarr_t : public shmcond_t {
    KVN_IDENTITY(tid_shmbarr)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static shmbarr_t const & sample();

    static constexpr std::uint32_t maxparties = 0xFFFFu;

    shmbarr_t() noexcept : parties_(2) {}
    // Attaches release and count to existing atoms, entry and done made
    // (open, true) when missing; two parties.
    explicit shmbarr_t(string_t const & name);
    // Attaches, making each part in its initial state when missing: release
    // false (owned by the caller when owned), count 0, entry open, done true.
    shmbarr_t(string_t const & name, bool owned, std::uint32_t parties);
    shmbarr_t(shmbarr_t const &) = default;
    shmbarr_t & operator=(shmbarr_t const &) = default;
    virtual ~shmbarr_t();

    // As barr_t's: true once the round's last party has arrived; false when
    // cancelled, or (timed) when the period passes first, the party leaving
    // the round.
    bool awaitopen();
    bool awaitopen(period_t const & limit);
    bool cancel();
    bool iscancelled() { return shmcond_t::iscancelled() || entry_.iscancelled() || done_.iscancelled(); }
    std::uint32_t getparties() const noexcept { return parties_; }

    static string_t namecond(string_t const & name, bool release);
    static string_t nameatom(string_t const & name);
    static string_t namegate(string_t const & name);

    bias_t comparewith(shmbarr_t const &) const noexcept { return bias_t(); }
    static bias_t compare(shmbarr_t const &, shmbarr_t const &) noexcept { return bias_t(); }

private:
    bool doawait(std::uint64_t until);

    std::uint32_t parties_;
    shmlock_t count_;
    shmgate_t entry_;
    shmcond_t done_;
};

}  // namespace kvn
