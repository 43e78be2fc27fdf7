// The lock engines every waitable object of the library stands on.
//
// spinlock_t is a one-word lock for very short sections (a thread's start
// handshake, the guard of the catalogue of named objects). basiclock_t is
// the engine of the process-local wait objects: an address word and a number
// word, waits that test or exchange them until a wanted value, a cancel
// value, an end time or a time-out is met, and releases that exchange a word
// and wake the sleepers. A waiter spins a short while on its word before it
// sleeps. mutex_t is the owned lock built on it; conditions, gates, guards
// and watches live in adtsyc.h.
//
// Every wait object except the spin lock works only on a thread that runs
// under a library thread object (thread_t::getcurrent() is not null): on any
// other thread its operations answer false at once and change nothing.
//
// A lock may be ended as soon as nobody waits on it or is inside one of its
// operations, as a mutex of the system may: the thread that an unlock (or
// any other change of a word) lets in may end the lock at once, while the
// changing thread is still waking sleepers. So a change never touches its
// lock after the word has changed: sleepers wait on a wake count in a table
// of the process, in the slot the lock's address picks.
#pragma once

#include "adt/system/adtatm.h"
#include "adt/types/adtstr.h"

namespace kvn {

// ---------------------------------------------------------------------------
// spinlock_t: the word holds 0 unlocked, 1 locked, 2 cancelled. It has no
// owner: anyone may lock it again or unlock it. A waiter gives up the
// processor between tries and, while the lock stays taken, sleeps until the
// word changes, so a waiting thread costs no processor time.
class KVN_API spinlock_t : public atomval_t {
    KVN_IDENTITY(tid_spinlock)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static spinlock_t const & sample();

    static constexpr std::uint32_t unlocked = 0;
    static constexpr std::uint32_t locked = 1;
    static constexpr std::uint32_t cancelled = 2;

    spinlock_t() noexcept : sleepers_(0) {}
    // Unlocked, then trylock() when lock is true.
    explicit spinlock_t(bool lock) noexcept;
    // Copy the state word; the copy has no sleepers.
    spinlock_t(spinlock_t const & other) noexcept : atomval_t(other), sleepers_(0) {}
    // Copies the state word and wakes this lock's sleepers to test it.
    spinlock_t & operator=(spinlock_t const & other) noexcept;
    virtual ~spinlock_t();

    // The word's own operations, as atomval_t's, but a change wakes the
    // sleepers: a waiter never sleeps on through a change made this way.
    std::uint32_t offset(std::int32_t d) noexcept;
    std::uint32_t increment() noexcept { return offset(1); }
    std::uint32_t decrement() noexcept { return offset(-1); }
    std::uint32_t exchange(std::uint32_t v) noexcept;
    std::uint32_t test(std::uint32_t expected, std::uint32_t desired) noexcept;

    // 0 becomes 1. True when it was unlocked or already locked (by anyone);
    // false when cancelled.
    bool trylock() noexcept;
    // 1 becomes 0 and sleepers wake. True when it was locked or already
    // unlocked; false when cancelled.
    bool unlock() noexcept;
    // Takes the lock, waiting while it is locked. False when it is or becomes
    // cancelled, or (timed form) when the period, counted from the call, ends
    // first.
    bool awaitlock() noexcept;
    bool awaitlock(period_t const & limit);
    // Waits until the lock is unlocked without taking it; false as awaitlock.
    bool awaitunlock() noexcept;
    bool awaitunlock(period_t const & limit);
    // 1 becomes 2: only a locked spin lock can be cancelled. True when it was
    // locked or already cancelled; false (and still unlocked) when unlocked.
    bool cancel() noexcept;
    bool iscancelled() const noexcept { return echo() == cancelled; }
    // How many threads sleep on the lock now.
    std::uint32_t countsleepers() const noexcept;

    // The state words as unsigned numbers.
    bias_t comparewith(spinlock_t const & other) const noexcept { return atomval_t::comparewith(other); }
    static bias_t compare(spinlock_t const & a, spinlock_t const & b) noexcept { return a.comparewith(b); }
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // Called between tries. The timed form answers false once since plus
    // limit (nanoseconds on the wait clock, os::waitclockns) has passed.
    // Both give up the processor once and then rest until the word leaves the
    // locked value it holds (or the time is out). A derived class may
    // override them to do other work between tries.
    virtual bool idle(std::uint64_t since, std::uint64_t limit) noexcept;
    virtual bool idle() noexcept;

private:
    bool dolock(bool take, bool timed, std::uint64_t limit) noexcept;
    void rest(std::uint64_t deadline, bool timed) noexcept;

    std::uint32_t sleepers_;  // counted by the sleepers themselves
};

class basiclock_t;
class date_t;

// What one wait or release of the lock engine does. A wait tests (and may
// exchange) one word in rounds until it decides; a release exchanges one word
// once and wakes every sleeper, whatever its outcome.
enum class waitkind_t : std::uint32_t {
    none = 0,
    // The number word becomes want (true) or cancel (false).
    numbwant = 1,
    // Exchange comparand for exchange on the address word: true when the word
    // held comparand or want, false when it held cancel.
    addrswap = 2,
    // Exchange comparand for exchange on the number word: true only when the
    // word held want, false when it held cancel.
    numbswap = 3,
    // True once the end time has come, false when the number word is cancel.
    endtime = 4,
    // numbwant, addrswap and numbswap with a time-out counted from the call.
    numbwanttimed = 5,
    addrswaptimed = 6,
    numbswaptimed = 7,
    // Exchange comparand for exchange on the number (address) word: true when
    // the word held comparand or exchange.
    numbrelease = 8,
    addrrelease = 9,
    // True once the bits of the number word under want (a mask) differ from
    // those of comparand, false when the word holds cancel: a wait for the
    // end of a round or a phase, whatever other bits of the word change in
    // between. Changes of the other bits need not wake anyone.
    numbleave = 10,
    numbleavetimed = 11,
};

// The timed kinds, and the plain kind each of them times.
constexpr bool istimedkind(waitkind_t k) noexcept {
    return (k >= waitkind_t::numbwanttimed && k <= waitkind_t::numbswaptimed) || k == waitkind_t::numbleavetimed;
}
constexpr waitkind_t untimedkind(waitkind_t k) noexcept {
    if (k == waitkind_t::numbleavetimed) return waitkind_t::numbleave;
    return istimedkind(k) ? waitkind_t(std::uint32_t(k) - 4) : k;
}
constexpr waitkind_t timedkind(waitkind_t k) noexcept {
    if (k == waitkind_t::numbleave) return waitkind_t::numbleavetimed;
    return k >= waitkind_t::numbwant && k <= waitkind_t::numbswap ? waitkind_t(std::uint32_t(k) + 4) : k;
}
// The kinds a wait (rather than a release) may have, timed or not.
constexpr bool iswaitkind(waitkind_t k) noexcept {
    waitkind_t const plain = untimedkind(k);
    return (plain >= waitkind_t::numbwant && plain <= waitkind_t::endtime) || plain == waitkind_t::numbleave;
}

// The values a wait or release tests and exchanges on its word.
template <class T>
struct waitvalues_t {
    T seen;       // the word as the last test found it
    T want;       // a wait: the value that ends it with true
    T cancel;     // a wait: the value that ends it with false
    T comparand;  // an exchange: the value it expects
    T exchange;   // an exchange: the value it stores
};

// The record one wait or release builds on its stack. Times are nanoseconds
// on the wait clock (os::waitclockns). The kinds on the number word (and
// endtime, for its cancel value) use numb, the kinds on the address word
// addr. The engine's own callers set the fields their kind reads (the record
// is left uninitialised, as it is built on every lock and unlock); other
// callers value-initialise it (waitinfo_t{}).
struct waitinfo_t {
    basiclock_t * lock;
    std::uint32_t wake;  // 0: put the caller to sleep, 1: wake sleepers, 2: wake one
    waitkind_t kind;
    std::uint64_t start;       // when the wait began
    std::uint64_t until;       // endtime: when the wait ends with true
    std::uint64_t limit;       // the timed kinds: the time-out from start
    std::uint32_t generation;  // the wake count read before the round's test
    union {
        waitvalues_t<std::uint32_t> numb;
        waitvalues_t<void const *> addr;
    };
};

// ---------------------------------------------------------------------------
// basiclock_t: the engine, whose waits and releases are the kinds of
// waitkind_t. Waits are not fair. A sleeper never misses a release that falls
// between its test and its sleep: before each test it marks the wake count
// of its lock's slot and sleeps only while the count is the one it marked,
// and every release that finds the count marked (a waiter of the slot has
// tested since the last bump) bumps it. A bump makes every waiter not yet
// asleep test again and wakes every sleeper, or one sleeper for the
// releases that only one waiter can pass (releaseone); the one woken marks
// the count again before its test, so the next release wakes another.
class KVN_API basiclock_t : public atom_t {
    KVN_IDENTITY(tid_basiclock)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static basiclock_t const & sample();

    // Both words 0, with the standard name.
    basiclock_t() noexcept;
    basiclock_t(std::uint32_t numb, void const * addr) noexcept;
    // Copy both words as they stand and share the name. An address word that
    // names the source lock itself (the cancelled mark of mutexes and guards)
    // names the copy in the copy. The copy has its own sleepers.
    basiclock_t(basiclock_t const & other) noexcept;
    basiclock_t & operator=(basiclock_t const & other) noexcept;
    virtual ~basiclock_t();

    // The words' own operations, as atom_t's, but a change wakes every
    // sleeper, so a waiter never sleeps on through a change made this way.
    std::uint32_t offset(std::int32_t d) noexcept;
    std::uint32_t increment() noexcept { return offset(1); }
    std::uint32_t decrement() noexcept { return offset(-1); }
    std::uint32_t exchange(std::uint32_t v) noexcept;
    std::uint32_t test(std::uint32_t expected, std::uint32_t desired) noexcept;
    void const * exchange(void const * a) noexcept;
    void const * test(void const * expected, void const * desired) noexcept;

    // The lock's name: the standard name unless setname replaced it. Both
    // may be called by any thread while others use the lock.
    string_t getname() const;
    // Raises err_state once a thread has slept on the lock.
    void setname(string_t const & name);

    bool await(std::uint32_t want, std::uint32_t cancel) noexcept;
    bool await(void const * comparand, void const * exchange, void const * want, void const * cancel) noexcept;
    bool await(std::uint32_t comparand, std::uint32_t exchange, std::uint32_t want, std::uint32_t cancel) noexcept;
    // endtime: true once the wait clock (os::waitclockns) reaches until,
    // false when the number word is cancel.
    bool awaituntil(std::uint32_t cancel, std::uint64_t until) noexcept;
    // endtime by a date of the real-time clock, read as an instant whatever
    // its zone: true once the current time has reached until (a date
    // already past gives true after one test), false when the number word
    // is cancel. A clock set back while the wait sleeps makes it wait for
    // the rest. Raises err_range when the clock cannot be read.
    bool await(std::uint32_t cancel, date_t const & until);
    bool await(std::uint32_t want, std::uint32_t cancel, period_t const & limit);
    bool await(void const * comparand, void const * exchange, void const * want, void const * cancel,
               period_t const & limit);
    bool await(std::uint32_t comparand, std::uint32_t exchange, std::uint32_t want, std::uint32_t cancel,
               period_t const & limit);
    // numbleave: true once the number word's bits under mask differ from
    // those of from, false when the word holds cancel (or, timed form, when
    // the period, counted from the call, passes first).
    bool awaitleave(std::uint32_t from, std::uint32_t mask, std::uint32_t cancel) noexcept;
    bool awaitleave(std::uint32_t from, std::uint32_t mask, std::uint32_t cancel, period_t const & limit);
    // Note the order: the new value first, the expected one second.
    bool unwait(std::uint32_t exchange, std::uint32_t comparand) noexcept;
    bool unwait(void const * exchange, void const * comparand) noexcept;

    // How many threads wait on the lock now that have slept on it (one
    // woken and testing again still counts until its wait ends).
    std::uint32_t countsleepers() const noexcept;

    // By address word, then by number word, both as unsigned numbers.
    bias_t comparewith(basiclock_t const & other) const noexcept { return atom_t::comparewith(other); }
    static bias_t compare(basiclock_t const & a, basiclock_t const & b) noexcept { return a.comparewith(b); }
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

    // The text of the standard name with serial number n: "KVN$LOCK$", the
    // process id and n, each as eight upper-case hexadecimal digits.
    static string_t makestdname(std::uint32_t n);

protected:
    // The next standard name; every call takes a new serial number.
    static string_t getstdname();

    // A word of the derived lock's own that lies right after the number
    // word, within the same eight bytes, so that the two always share a
    // cache line wherever the lock lies: a derived lock that changes a word
    // of its own together with the number word (the semaphore's count and
    // its gate) keeps both on one line. 0 from every constructor; the engine
    // neither reads nor copies it.
    std::atomic_ref<std::uint32_t> sideword() const noexcept {
        return std::atomic_ref<std::uint32_t>(const_cast<std::uint32_t &>(side_));
    }

    bool dowait(waitinfo_t & w) noexcept;
    bool dounwait(waitinfo_t & w) noexcept;
    // Puts the caller to sleep until a wake or the wait's end time.
    void lullthread(waitinfo_t & w) noexcept;
    // Wakes every sleeper of the lock w.lock. It reads nothing of the lock
    // (only its address), so it may follow a change after which another
    // thread may end the lock: a caller sets w.lock before the change.
    static void wakethreads(waitinfo_t & w) noexcept;
    // As wakethreads, for a change that only one waiter can pass: every
    // waiter not yet asleep tests again, and one sleeper wakes.
    static void wakeonethread(waitinfo_t & w) noexcept;
    // The release on the address word of a lock whose every waiter waits to
    // take that word (a mutex's or a guard's owner word): as unwait, but it
    // wakes one sleeper, and none when the word did not change.
    bool releaseone(void const * exchange, void const * comparand) noexcept;

    // The calling thread's identity: its thread object, or null.
    static void const * callerid() noexcept;
    // The owner check of owned objects: true when the address word is 0 (no
    // owner) or id.
    bool allows(void const * id) const noexcept {
        void const * owner = getaddr();
        return owner == nullptr || owner == id;
    }
    // The value moves between the number word's states: settrue, setfalse,
    // testtrue and the cancel of conditions, gates and watches. False for a
    // caller without identity or refused by the owner check.
    bool ownedrelease(std::uint32_t exchange, std::uint32_t comparand) noexcept;
    // Cancels a boolean of 0 and 1: 0 or 1 becomes cancel (owner check
    // first), whichever of them it finds, even while another thread moves it
    // between the two. True when cancelled now or before.
    bool ownedcancel(std::uint32_t cancel) noexcept;
    // True when a waiter gets in through the address word (an owner word),
    // false when through the number word. Assignment stores the other word
    // first, so that no waiter passes before the assignment is done.
    virtual bool admitsbyaddress() const noexcept { return false; }

private:
    // The outcome of one round of a wait: decided, or sleep until a release,
    // or test again at once.
    enum class round_t : std::uint8_t { yes, no, sleep, again };
    round_t testround(waitinfo_t & w) noexcept;
    // Spins before the wait first sleeps: left pauses (then 0), then one
    // look at the word the wait tests. True when it no longer holds what
    // the last round saw; false when it does, when no pauses are left, and
    // at once for endtime.
    bool spin(waitinfo_t const & w, std::uint32_t & left) noexcept;
    // Runs change, a change of a word, and wakes every sleeper after it;
    // answers what change answers.
    template <class F>
    auto wakeafter(F && change) noexcept;
    static std::uint32_t nextserial() noexcept;
    // The guard of the name's parts.
    void lockname() const noexcept;
    void unlockname() const noexcept;
    // The name's parts as they stand, read under the name's guard.
    void readname(std::uint32_t & serial, std::uint32_t & slept, string_t & name) const noexcept;
    // Marks that a thread has slept on the lock: the name is fixed from now.
    void fixname() noexcept;

    // The name's state word: held while a thread reads or changes the name's
    // parts, fixed once a thread has slept on the lock.
    static constexpr std::uint32_t nameheld = 1;
    static constexpr std::uint32_t namefixed = 2;

    std::uint32_t side_;    // first, so that it follows the number word
    std::uint32_t asleep_;  // how many waiters have slept and not yet ended their wait
    // The name: the serial number of the standard name, the state word (a
    // sleeper reads its fixed mark without the guard first), and a name given
    // by setname, else empty. Any thread may read or set them, so they change
    // under the guard of the state word. The parts are small and the guard is
    // a bit of a word, so that a derived lock's own words can share the cache
    // line of the lock's words.
    std::uint32_t serial_;
    mutable std::uint32_t namestate_;
    string_t name_;
};

// ---------------------------------------------------------------------------
// mutex_t: an owned, uncounted lock. The address word is 0 when free, the
// owner's thread object while held, and the mutex's own address once
// cancelled. The number word is not used.
class KVN_API mutex_t : public basiclock_t {
    KVN_IDENTITY(tid_mutex)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static mutex_t const & sample();

    mutex_t() noexcept {}
    // Free, then trylock() when lock is true.
    explicit mutex_t(bool lock) noexcept;
    mutex_t(mutex_t const & other) noexcept = default;
    mutex_t & operator=(mutex_t const & other) noexcept = default;
    virtual ~mutex_t();

    // True when it was free (now the caller's) or already the caller's; false
    // when another thread holds it or it is cancelled. Never waits.
    bool trylock() noexcept;
    // True when the caller held it (now free) or it was free; false when
    // another thread holds it or it is cancelled. One unlock frees it however
    // often its owner took it, and wakes one sleeping waiter (only one can
    // take it; every waiter not yet asleep tests again).
    bool unlock() noexcept;
    // Takes it, waiting while another thread holds it; true at once for the
    // owner. False once it is found cancelled, or (timed form) when the
    // period, counted from the call, has passed.
    bool awaitlock() noexcept;
    bool awaitlock(period_t const & limit);
    // Only the owner cancels: every waiter wakes and answers false. True when
    // cancelled now or before; false when the caller does not hold it.
    bool cancel() noexcept;
    bool iscancelled() const noexcept { return getaddr() == this; }

    // The holder's thread object, null when free.
    void const * getowner() const noexcept;

    bias_t comparewith(mutex_t const &) const noexcept { return bias_t(); }
    static bias_t compare(mutex_t const & a, mutex_t const & b) noexcept { return a.comparewith(b); }

protected:
    bool admitsbyaddress() const noexcept override { return true; }
};

}  // namespace kvn
