// Spin locks, the basic lock engine and mutexes.
#include "adt/system/adtlck.h"

#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdio>

#include "adt/system/adtthd.h"
#include "adt/system/adtthdkit.h"
#include "adt/time/adtdte.h"
#include "adt/time/adtprd.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

constexpr std::uint64_t nolimit = ~std::uint64_t(0);

// How many pauses a waiter spins on its word before it sleeps: about as long
// as a sleep and a wake take.
constexpr std::uint32_t spinrounds = 128;
// The pauses before the first read of the word while it spins; each read
// after it waits twice as long as the one before.
constexpr std::uint32_t spinstride = 4;

std::atomic_ref<std::uint32_t> word(std::uint32_t & w) noexcept { return std::atomic_ref<std::uint32_t>(w); }

std::uint64_t deadline(std::uint64_t start, std::uint64_t limit) noexcept {
    return limit >= nolimit - start ? nolimit : start + limit;
}

// Where the sleepers of the locks wait. The thread that a change of a word
// lets in may end the lock at once, so what the change still needs after it
// (whether anyone waits, the count that sleepers sleep on) lives here, in
// the slot that the lock's address picks, in storage that lasts as long as
// the process. Locks that share a slot wake each other's sleepers, who test
// their own lock again and sleep on.
//
// A waiter counts itself in the slot; then, before each test of its lock,
// it marks the slot's wake count and sleeps only while the count is the
// marked one it made. A change alters its word, then reads the mark, and
// only a marked count is bumped (the mark cleared) and woken: a count that
// no one marked since the last bump has no waiter to reach, so a release
// that finds no mark, as the holder of a busy lock mostly does, costs one
// read. Each side does its first step before the other's second, so one of
// the two always sees the other: the waiter sees the change, or the change
// sees the mark, bumps the count and the waiter's sleep returns at once.
//
// A bump makes every waiter that is not yet asleep test again; of those
// asleep, it wakes every one, or one where only one can pass (an unlock of
// a mutex or guard). A single wake is sent only while every waiter of the
// slot belongs to the releasing lock, so it cannot reach a sleeper of
// another lock: the slot keeps the tag of its waiters' lock, or "several
// locks" once a second lock's waiter comes, which bumps the count and wakes
// every sleeper (a single wake sent just before might reach that waiter).
// The one woken marks the count again before it tests, so whoever passes
// next (it, or the holder that keeps it out) wakes another on its release;
// a timed waiter that gives up after a sleep marks the count and passes one
// wake on, in case it was the one woken. A wake of every sleeper does not
// trust the mark alone: a single wake clears it while the other sleepers
// stay in the kernel, so it also reads how many sleep (the sleepers count
// themselves before the kernel compares the count, and a bump after their
// mark makes that compare fail).
class wakeslot_t {
public:
    static wakeslot_t & of(void const * lock) noexcept;

    // A waiter is counted from before its last test until it has decided.
    // False, counting nothing, in the unheard-of case that the slot's count
    // is full: the waiter then never sleeps, it gives up the processor
    // between tests.
    bool enter(void const * lock) noexcept {
        std::uint64_t const mine = tagof(lock);
        std::uint64_t seen = waiters().load();
        std::uint64_t tag = 0, count = 0, next = 0;
        do {
            count = seen & countmask;
            tag = seen >> countbits;
            if (count == countmask) return false;
            next = count == 0 || tag == mine ? mine : several;
        } while (!waiters().compare_exchange_weak(seen, next << countbits | (count + 1)));
        if (count != 0 && tag != several && next == several) bump(false);
        return true;
    }
    // REQUIRES: the caller entered, and has not left since.
    void leave() noexcept {
        std::uint64_t seen = waiters().load();
        for (;;) {
            assert((seen & countmask) != 0);
            if (waiters().compare_exchange_weak(seen, (seen & countmask) == 1 ? 0 : seen - 1)) return;
        }
    }
    // Marks the wake count before a test and answers it as it was: the
    // stamp that sleep() is given.
    std::uint32_t stamp() noexcept { return word(count_).fetch_or(asleep) & ~asleep; }
    // Sleeps while the wake count is the one marked by stamp, for at most
    // nanos (nolimit: no limit). Any other value means a bump came since.
    // REQUIRES: stamp is what stamp() answered, and the caller is counted
    // (entered): a release wakes only a slot whose waiters it can see.
    void sleep(std::uint32_t stamp, std::uint64_t nanos) noexcept {
        assert((stamp & asleep) == 0 && (waiters().load() & countmask) != 0);
        std::uint32_t const marked = stamp | asleep;
        if (word(count_).load() != marked) return;
        word(sleepers_).fetch_add(1);
        os::wordwait(&count_, marked, nanos);
        [[maybe_unused]] std::uint32_t const were = word(sleepers_).fetch_sub(1);
        assert(were != 0);
    }
    // After a change of lock's word: its waiters test again. one: only one
    // of them can pass, so one sleeper is enough.
    void wake(void const * lock, bool one) noexcept {
        // Unmarked: no waiter has tested since the last bump. A wake of
        // every sleeper still reaches those a single wake left asleep.
        if ((word(count_).load() & asleep) == 0 && (one || word(sleepers_).load() == 0)) return;
        std::uint64_t const seen = waiters().load();
        if ((seen & countmask) == 0) return;
        std::uint64_t const tag = seen >> countbits;
        std::uint64_t const mine = tagof(lock);
        // A waiter of the lock makes the tag its own or "several locks".
        if (tag != mine && tag != several) return;
        bump(one && tag == mine && mine != several);
    }

private:
    // The waiters word: the tag of their lock above, how many below.
    static constexpr int countbits = 20;
    static constexpr std::uint64_t countmask = (std::uint64_t(1) << countbits) - 1;
    static constexpr std::uint64_t several = ~std::uint64_t(0) >> countbits;

    // A lock's tag is its address over 8: locks are objects with a virtual
    // table, aligned to 8 bytes. An address the tag cannot hold counts as
    // several locks, which costs only wakes.
    // The wake count moves in steps of two; its lowest bit marks that a
    // waiter has tested since the last bump and may sleep.
    static constexpr std::uint32_t asleep = 1;
    static constexpr std::uint32_t step = 2;
    static_assert((step & asleep) == 0, "the mark and the count must not overlap");

    static std::uint64_t tagof(void const * lock) noexcept {
        std::uint64_t const a = std::uint64_t(reinterpret_cast<std::uintptr_t>(lock));
        return (a & 7) != 0 || (a >> 3) >= several ? several : a >> 3;
    }
    std::atomic_ref<std::uint64_t> waiters() noexcept { return std::atomic_ref<std::uint64_t>(waiters_); }
    // invariant: the wake count moves only here, by one step, clearing the
    // mark (stamp() only sets it): a sleeper whose stamp it was finds the
    // count moved and does not sleep on.
    void bump(bool one) noexcept {
        std::uint32_t was = word(count_).load();
        while (!word(count_).compare_exchange_weak(was, (was & ~asleep) + step)) {}
        // Only a sleeper counted by now can be in the kernel: one that counts
        // itself later finds the count bumped. A single wake is sent by the
        // bump that cleared the mark (another release may have come first).
        if (word(sleepers_).load() == 0) return;
        if (!one) {
            os::wordwakeall(&count_);
        } else if ((was & asleep) != 0) {
            os::wordwakeone(&count_);
        }
    }

    // A slot to a cache line, so that busy locks of different slots do not
    // slow each other down.
    alignas(64) std::uint32_t count_;
    std::uint32_t sleepers_;  // threads in (or entering) the kernel's sleep
    std::uint64_t waiters_;
};

// Zero before any code runs and never destroyed: locks in static objects may
// wait and wake during start-up and shut-down too.
constexpr int wakeslotbits = 8;
wakeslot_t wakeslots[std::size_t(1) << wakeslotbits];

wakeslot_t & wakeslot_t::of(void const * lock) noexcept {
    // Fibonacci hashing: neighbouring locks land in distant slots.
    std::uint64_t const n = std::uint64_t(reinterpret_cast<std::uintptr_t>(lock)) * 0x9E3779B97F4A7C15u;
    return wakeslots[n >> (64 - wakeslotbits)];
}

// The records of the plain waits on the number word and on the address
// word: each sets the kind and the fields that kind reads. timed() turns
// such a record into its timed kind.
waitinfo_t & wantwait(waitinfo_t & w, std::uint32_t want, std::uint32_t cancel) noexcept {
    w.kind = waitkind_t::numbwant;
    w.numb.want = want;
    w.numb.cancel = cancel;
    return w;
}

waitinfo_t & addrwait(waitinfo_t & w, void const * comparand, void const * exchange, void const * want,
                      void const * cancel) noexcept {
    w.kind = waitkind_t::addrswap;
    w.addr.comparand = comparand;
    w.addr.exchange = exchange;
    w.addr.want = want;
    w.addr.cancel = cancel;
    return w;
}

waitinfo_t & swapwait(waitinfo_t & w, std::uint32_t comparand, std::uint32_t exchange, std::uint32_t want,
                      std::uint32_t cancel) noexcept {
    w.kind = waitkind_t::numbswap;
    w.numb.comparand = comparand;
    w.numb.exchange = exchange;
    w.numb.want = want;
    w.numb.cancel = cancel;
    return w;
}

waitinfo_t & leavewait(waitinfo_t & w, std::uint32_t from, std::uint32_t mask, std::uint32_t cancel) noexcept {
    w.kind = waitkind_t::numbleave;
    w.numb.comparand = from;
    w.numb.want = mask;
    w.numb.cancel = cancel;
    return w;
}

waitinfo_t & timed(waitinfo_t & w, period_t const & limit) {
    w.kind = timedkind(w.kind);
    w.limit = limit.getnanosec();
    return w;
}

// A release's outcome: true when its word held the expected value (now
// exchanged) or already held the new one.
template <class T>
bool released(waitvalues_t<T> & v, T seen) noexcept {
    v.seen = seen;
    return seen == v.comparand || seen == v.exchange;
}

}  // namespace

// ---- spinlock_t ------------------------------------------------------------

spinlock_t::spinlock_t(bool lock) noexcept : sleepers_(0) {
    if (lock) trylock();
}

spinlock_t::~spinlock_t() {}

spinlock_t const & spinlock_t::sample() {
    static spinlock_t const s;
    return s;
}

// Every change below finds the lock's slot first: once the word has
// changed, the lock may be gone.

spinlock_t & spinlock_t::operator=(spinlock_t const & other) noexcept {
    if (this == &other) return *this;
    wakeslot_t & slot = wakeslot_t::of(this);
    atomval_t::exchange(other.echo());
    slot.wake(this, false);
    return *this;
}

std::uint32_t spinlock_t::offset(std::int32_t d) noexcept {
    wakeslot_t & slot = wakeslot_t::of(this);
    std::uint32_t const was = atomval_t::offset(d);
    if (d != 0) slot.wake(this, false);
    return was;
}

std::uint32_t spinlock_t::exchange(std::uint32_t v) noexcept {
    wakeslot_t & slot = wakeslot_t::of(this);
    std::uint32_t const was = atomval_t::exchange(v);
    if (was != v) slot.wake(this, false);
    return was;
}

std::uint32_t spinlock_t::test(std::uint32_t expected, std::uint32_t desired) noexcept {
    wakeslot_t & slot = wakeslot_t::of(this);
    std::uint32_t const was = atomval_t::test(expected, desired);
    if (was == expected && expected != desired) slot.wake(this, false);
    return was;
}

bool spinlock_t::trylock() noexcept {
    std::uint32_t const was = atomval_t::test(unlocked, locked);
    return was == unlocked || was == locked;
}

bool spinlock_t::unlock() noexcept {
    wakeslot_t & slot = wakeslot_t::of(this);
    std::uint32_t const was = atomval_t::test(locked, unlocked);
    if (was == locked) {
        slot.wake(this, false);
        return true;
    }
    return was == unlocked;
}

bool spinlock_t::cancel() noexcept {
    wakeslot_t & slot = wakeslot_t::of(this);
    std::uint32_t const was = atomval_t::test(locked, cancelled);
    if (was == locked) {
        slot.wake(this, false);
        return true;
    }
    return was == cancelled;
}

bool spinlock_t::awaitlock() noexcept { return dolock(true, false, 0); }
bool spinlock_t::awaitlock(period_t const & limit) { return dolock(true, true, limit.getnanosec()); }
bool spinlock_t::awaitunlock() noexcept { return dolock(false, false, 0); }
bool spinlock_t::awaitunlock(period_t const & limit) { return dolock(false, true, limit.getnanosec()); }

bool spinlock_t::dolock(bool take, bool timed, std::uint64_t limit) noexcept {
    std::uint64_t const start = timed ? os::waitclockns() : 0;
    if (!(timed ? idle(start, limit) : idle())) return false;
    for (;;) {
        // Taking exchanges 0 for 1; waiting for the unlock only tests for 0.
        std::uint32_t const was = atomval_t::test(unlocked, take ? locked : unlocked);
        if (was == unlocked) return true;
        if (was == cancelled) return false;
        if (!(timed ? idle(start, limit) : idle())) return false;
    }
}

bool spinlock_t::idle(std::uint64_t since, std::uint64_t limit) noexcept {
    std::uint64_t const end = deadline(since, limit);
    if (os::waitclockns() >= end) return false;
    os::threadyield();
    rest(end, true);
    return os::waitclockns() < end;
}

bool spinlock_t::idle() noexcept {
    os::threadyield();
    rest(nolimit, false);
    return true;
}

void spinlock_t::rest(std::uint64_t end, bool timed) noexcept {
    // Only a taken lock is worth sleeping on: an unlock or a cancel changes
    // the word and wakes the slot. The sleeper counts itself in the slot
    // before it tests the word again, so it sees the change or the change
    // sees it.
    if (echo() != locked) return;
    std::uint64_t nanos = nolimit;
    if (timed) {
        std::uint64_t const now = os::waitclockns();
        if (now >= end) return;
        nanos = end - now;
    }
    wakeslot_t & slot = wakeslot_t::of(this);
    if (!slot.enter(this)) return;
    std::uint32_t const stamp = slot.stamp();
    if (echo() == locked) {
        word(sleepers_).fetch_add(1);
        slot.sleep(stamp, nanos);
        [[maybe_unused]] std::uint32_t const were = word(sleepers_).fetch_sub(1);
        assert(were != 0);
    }
    slot.leave();
}

std::uint32_t spinlock_t::countsleepers() const noexcept { return word(const_cast<std::uint32_t &>(sleepers_)).load(); }

// ---- basiclock_t -----------------------------------------------------------

basiclock_t::basiclock_t() noexcept : side_(0), asleep_(0), serial_(nextserial()), namestate_(0) {}

basiclock_t::basiclock_t(std::uint32_t numb, void const * addr) noexcept
    : atom_t(numb, addr), side_(0), asleep_(0), serial_(nextserial()), namestate_(0) {}

basiclock_t::basiclock_t(basiclock_t const & other) noexcept
    : atom_t(other), side_(0), asleep_(0), serial_(0), namestate_(0) {
    std::uint32_t slept = 0;
    other.readname(serial_, slept, name_);
    namestate_ = slept != 0 ? namefixed : 0;
    if (getaddr() == &other) setaddr(this);
}

basiclock_t & basiclock_t::operator=(basiclock_t const & other) noexcept {
    if (this == &other) return *this;
    void const * addr = other.getaddr();
    if (addr == &other) addr = this;
    std::uint32_t const numb = other.getnumb();
    std::uint32_t serial = 0, slept = 0;
    string_t name;
    other.readname(serial, slept, name);
    lockname();
    serial_ = serial;
    name_ = name;
    if (slept != 0) {
        word(namestate_).fetch_or(namefixed);
    } else {
        word(namestate_).fetch_and(~namefixed);
    }
    unlockname();
    // The word that lets a waiter in goes last, and after it nothing but the
    // wake: a sleeper must test its words again, and one that passes may
    // end the lock at once.
    waitinfo_t w;
    w.lock = this;
    if (admitsbyaddress()) {
        setnumb(numb);
        setaddr(addr);
    } else {
        setdata(addr, numb);
    }
    wakethreads(w);
    return *this;
}

basiclock_t::~basiclock_t() {}

template <class F>
auto basiclock_t::wakeafter(F && change) noexcept {
    waitinfo_t w;
    w.lock = this;
    auto const was = change();
    wakethreads(w);
    return was;
}

std::uint32_t basiclock_t::offset(std::int32_t d) noexcept {
    return wakeafter([&] { return atom_t::offset(d); });
}

std::uint32_t basiclock_t::exchange(std::uint32_t v) noexcept {
    return wakeafter([&] { return atom_t::exchange(v); });
}

std::uint32_t basiclock_t::test(std::uint32_t expected, std::uint32_t desired) noexcept {
    return wakeafter([&] { return atom_t::test(expected, desired); });
}

void const * basiclock_t::exchange(void const * a) noexcept {
    return wakeafter([&] { return atom_t::exchange(a); });
}

void const * basiclock_t::test(void const * expected, void const * desired) noexcept {
    return wakeafter([&] { return atom_t::test(expected, desired); });
}

basiclock_t const & basiclock_t::sample() {
    static basiclock_t const s;
    return s;
}

std::uint32_t basiclock_t::nextserial() noexcept {
    static std::atomic<std::uint32_t> counter{0};
    return counter.fetch_add(1);
}

string_t basiclock_t::makestdname(std::uint32_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "KVN$LOCK$%08X%08X", unsigned(os::threadpid()), unsigned(n));
    return string_t(strhdl_t(text, 1, 0));
}

string_t basiclock_t::getstdname() { return makestdname(nextserial()); }

// The guard is held only to copy a name's handle or a number, so a thread
// that finds it held gives up the processor and tries again.
void basiclock_t::lockname() const noexcept {
    std::atomic_ref<std::uint32_t> state = word(namestate_);
    std::uint32_t seen = state.load();
    for (;;) {
        if ((seen & nameheld) != 0) {
            os::threadyield();
            seen = state.load();
        } else if (state.compare_exchange_weak(seen, seen | nameheld)) {
            return;
        }
    }
}

void basiclock_t::unlockname() const noexcept { word(namestate_).fetch_and(~nameheld); }

void basiclock_t::readname(std::uint32_t & serial, std::uint32_t & slept, string_t & name) const noexcept {
    lockname();
    serial = serial_;
    slept = (word(namestate_).load() & namefixed) != 0 ? 1 : 0;
    name = name_;
    unlockname();
}

string_t basiclock_t::getname() const {
    std::uint32_t serial = 0, slept = 0;
    string_t name;
    readname(serial, slept, name);
    return name.isempty() ? makestdname(serial) : name;
}

void basiclock_t::setname(string_t const & name) {
    lockname();
    bool const fixed = (word(namestate_).load() & namefixed) != 0;
    if (!fixed) name_ = name;
    unlockname();
    if (fixed) KVN_RAISE(err_state);
}

void basiclock_t::fixname() noexcept {
    lockname();
    word(namestate_).fetch_or(namefixed);
    unlockname();
}

void const * basiclock_t::callerid() noexcept { return thdkit::current; }

bool basiclock_t::ownedrelease(std::uint32_t exchange, std::uint32_t comparand) noexcept {
    void const * id = callerid();
    if (id == nullptr || !allows(id)) return false;
    return unwait(exchange, comparand);
}

bool basiclock_t::ownedcancel(std::uint32_t cancel) noexcept {
    void const * id = callerid();
    if (id == nullptr || !allows(id)) return false;
    // One exchange for whichever of false and true the word holds, again
    // while another thread moves it between them.
    waitinfo_t w;
    w.lock = this;
    std::uint32_t seen = getnumb();
    while (seen == 0 || seen == 1) {
        std::uint32_t const was = atom_t::test(seen, cancel);
        if (was == seen) {
            seen = cancel;
            break;
        }
        seen = was;
    }
    wakethreads(w);
    return seen == cancel;
}

// The waits. Every public form fills a record and hands it to dowait.

bool basiclock_t::await(std::uint32_t want, std::uint32_t cancel) noexcept {
    waitinfo_t w;
    return dowait(wantwait(w, want, cancel));
}

bool basiclock_t::await(void const * comparand, void const * exchange, void const * want,
                        void const * cancel) noexcept {
    waitinfo_t w;
    return dowait(addrwait(w, comparand, exchange, want, cancel));
}

bool basiclock_t::await(std::uint32_t comparand, std::uint32_t exchange, std::uint32_t want,
                        std::uint32_t cancel) noexcept {
    waitinfo_t w;
    return dowait(swapwait(w, comparand, exchange, want, cancel));
}

bool basiclock_t::awaituntil(std::uint32_t cancel, std::uint64_t until) noexcept {
    waitinfo_t w;
    w.kind = waitkind_t::endtime;
    w.numb.cancel = cancel;
    w.until = until;
    return dowait(w);
}

bool basiclock_t::await(std::uint32_t cancel, date_t const & until) {
    // The wait sleeps on the wait clock, which the wall clock's changes do
    // not move; the real-time clock decides when it is over.
    for (;;) {
        double const left = until.subasdays(date_t::getnow(true)) * 86400e9;
        std::uint64_t const now = os::waitclockns();
        std::uint64_t end = now;
        if (left > 0.0) {
            double const room = static_cast<double>(nolimit - now);
            end = left >= room ? nolimit : now + static_cast<std::uint64_t>(std::ceil(left));
        }
        if (!awaituntil(cancel, end)) return false;
        if (left <= 0.0 || date_t::getnow(true) >= until) return true;
    }
}

bool basiclock_t::await(std::uint32_t want, std::uint32_t cancel, period_t const & limit) {
    waitinfo_t w;
    return dowait(timed(wantwait(w, want, cancel), limit));
}

bool basiclock_t::await(void const * comparand, void const * exchange, void const * want, void const * cancel,
                        period_t const & limit) {
    waitinfo_t w;
    return dowait(timed(addrwait(w, comparand, exchange, want, cancel), limit));
}

bool basiclock_t::await(std::uint32_t comparand, std::uint32_t exchange, std::uint32_t want, std::uint32_t cancel,
                        period_t const & limit) {
    waitinfo_t w;
    return dowait(timed(swapwait(w, comparand, exchange, want, cancel), limit));
}

bool basiclock_t::awaitleave(std::uint32_t from, std::uint32_t mask, std::uint32_t cancel) noexcept {
    waitinfo_t w;
    return dowait(leavewait(w, from, mask, cancel));
}

bool basiclock_t::awaitleave(std::uint32_t from, std::uint32_t mask, std::uint32_t cancel, period_t const & limit) {
    waitinfo_t w;
    return dowait(timed(leavewait(w, from, mask, cancel), limit));
}

bool basiclock_t::unwait(std::uint32_t exchange, std::uint32_t comparand) noexcept {
    waitinfo_t w;
    w.kind = waitkind_t::numbrelease;
    w.numb.exchange = exchange;
    w.numb.comparand = comparand;
    return dounwait(w);
}

bool basiclock_t::unwait(void const * exchange, void const * comparand) noexcept {
    waitinfo_t w;
    w.kind = waitkind_t::addrrelease;
    w.addr.exchange = exchange;
    w.addr.comparand = comparand;
    return dounwait(w);
}

bool basiclock_t::dowait(waitinfo_t & w) noexcept {
    if (!iswaitkind(w.kind)) return false;
    w.lock = this;
    bool const bounded = istimedkind(w.kind);
    w.start = bounded ? os::waitclockns() : 0;
    std::uint64_t const end = bounded ? deadline(w.start, w.limit) : nolimit;
    // The first round tests without a word to anyone. A wait that must sleep
    // first spins a while on its word, then counts itself among the waiters
    // of its slot and tests again: from then on every release sees it
    // counted and bumps the wake count, which the waiter reads before each
    // test, so a release that lands between a test and the sleep makes the
    // sleep return at once.
    wakeslot_t * slot = nullptr;       // found once the wait must count itself
    bool counted = false;              // counted in the slot (it may sleep)
    std::uint32_t spins = spinrounds;  // pauses left to spin before the first sleep
    bool slept = false;
    bool result = false;
    for (;;) {
        if (counted) w.generation = slot->stamp();
        if (bounded && os::waitclockns() >= end) {
            // This waiter may have been the one a single wake reached: the
            // wake goes on to another.
            if (slept) slot->wake(this, true);
            break;
        }
        round_t const r = testround(w);
        if (r == round_t::yes || r == round_t::no) {
            result = r == round_t::yes;
            break;
        }
        if (r == round_t::again) continue;
        if (spin(w, spins)) continue;
        if (slot == nullptr) {
            slot = &wakeslot_t::of(this);
            counted = slot->enter(this);
            continue;
        }
        if (!counted) {
            os::threadyield();
            continue;
        }
        // A wait sleeps only once counted in its lock's slot, which every
        // release of the lock reads.
        assert(slot == &wakeslot_t::of(this));
        if (!slept) {
            // Counted once a wait, from its first sleep until it decides:
            // the count lies beside the lock's words, and a change of it
            // with every sleep would take their cache line from the holder.
            if ((word(namestate_).load() & namefixed) == 0) fixname();
            word(asleep_).fetch_add(1);
            slept = true;
        }
        lullthread(w);
    }
    if (slept) {
        [[maybe_unused]] std::uint32_t const were = word(asleep_).fetch_sub(1);
        assert(were != 0);
    }
    if (counted) slot->leave();
    return result;
}

bool basiclock_t::spin(waitinfo_t const & w, std::uint32_t & left) noexcept {
    // A lock held for a short section is often let go sooner than a sleep
    // and a wake would take. The spin reads the word once every few pauses:
    // reading it on every pause would take its cache line from the holder
    // again and again, and slow down the section the spinner waits for;
    // reading it only at the end would miss every moment it was free while
    // its holder lets it go and takes it again, and send the spinner to
    // sleep on a lock that is free most of the time.
    waitkind_t const plain = untimedkind(w.kind);
    if (plain == waitkind_t::endtime || left == 0) return false;
    // The first reads come soon, the later ones ever further apart.
    std::uint32_t stride = spinstride;
    while (left != 0) {
        std::uint32_t const pauses = left < stride ? left : stride;
        stride *= 2;
        for (std::uint32_t i = 0; i < pauses; ++i) os::cpupause();
        left -= pauses;
        if (plain == waitkind_t::addrswap) {
            void const * const a = getaddr();
            if (a != w.addr.seen || a == w.addr.comparand) return true;
        } else {
            std::uint32_t const n = getnumb();
            if (n != w.numb.seen || (plain == waitkind_t::numbswap && n == w.numb.comparand)) return true;
        }
    }
    return false;
}

basiclock_t::round_t basiclock_t::testround(waitinfo_t & w) noexcept {
    assert(iswaitkind(w.kind));
    switch (untimedkind(w.kind)) {
        case waitkind_t::numbwant: {
            waitvalues_t<std::uint32_t> & v = w.numb;
            v.seen = getnumb();
            if (v.seen == v.want) return round_t::yes;
            if (v.seen == v.cancel) return round_t::no;
            return round_t::sleep;
        }
        case waitkind_t::addrswap: {
            // The exchange is tried only on a word that holds the comparand:
            // a failed exchange would take the word's cache line from its
            // holder for nothing.
            waitvalues_t<void const *> & v = w.addr;
            v.seen = getaddr();
            if (v.seen == v.comparand) v.seen = atom_t::test(v.comparand, v.exchange);
            if (v.seen == v.comparand || v.seen == v.want) return round_t::yes;
            if (v.seen == v.cancel) return round_t::no;
            return round_t::sleep;
        }
        case waitkind_t::numbswap: {
            waitvalues_t<std::uint32_t> & v = w.numb;
            v.seen = getnumb();
            if (v.seen == v.comparand) v.seen = atom_t::test(v.comparand, v.exchange);
            if (v.seen == v.want) return round_t::yes;
            if (v.seen == v.cancel) return round_t::no;
            // An exchange that this round made is no success by itself, but the
            // word now holds what the next round tests: sleeping first could wait
            // for a release that never comes.
            return v.seen == v.comparand ? round_t::again : round_t::sleep;
        }
        case waitkind_t::numbleave: {
            waitvalues_t<std::uint32_t> & v = w.numb;
            v.seen = getnumb();
            if (v.seen == v.cancel) return round_t::no;
            if (((v.seen ^ v.comparand) & v.want) != 0) return round_t::yes;
            return round_t::sleep;
        }
        case waitkind_t::endtime:
            w.numb.seen = getnumb();
            if (w.numb.seen == w.numb.cancel) return round_t::no;
            if (os::waitclockns() >= w.until) return round_t::yes;
            return round_t::sleep;
        default:
            return round_t::no;
    }
}

bool basiclock_t::dounwait(waitinfo_t & w) noexcept {
    // From the exchange on, the thread it lets in may end the lock: after
    // it, only the record is used.
    w.lock = this;
    bool done = false;
    if (w.kind == waitkind_t::numbrelease) {
        done = released(w.numb, atom_t::test(w.numb.comparand, w.numb.exchange));
    } else if (w.kind == waitkind_t::addrrelease) {
        done = released(w.addr, atom_t::test(w.addr.comparand, w.addr.exchange));
    } else {
        return false;
    }
    wakethreads(w);
    return done;
}

std::uint32_t basiclock_t::countsleepers() const noexcept { return word(const_cast<std::uint32_t &>(asleep_)).load(); }

void basiclock_t::lullthread(waitinfo_t & w) noexcept {
    assert(iswaitkind(w.kind));
    w.lock = this;
    w.wake = 0;
    std::uint64_t nanos = nolimit;
    std::uint64_t end = nolimit;
    if (w.kind == waitkind_t::endtime) end = w.until;
    if (istimedkind(w.kind)) end = deadline(w.start, w.limit);
    if (end != nolimit) {
        std::uint64_t const now = os::waitclockns();
        if (now >= end) return;
        nanos = end - now;
    }
    wakeslot_t::of(this).sleep(w.generation, nanos);
}

void basiclock_t::wakethreads(waitinfo_t & w) noexcept {
    w.wake = 1;
    wakeslot_t::of(w.lock).wake(w.lock, false);
}

void basiclock_t::wakeonethread(waitinfo_t & w) noexcept {
    w.wake = 2;
    wakeslot_t::of(w.lock).wake(w.lock, true);
}

bool basiclock_t::releaseone(void const * exchange, void const * comparand) noexcept {
    // Only an owner releases an owner word: it names a thread object.
    assert(comparand != nullptr);
    waitinfo_t w;
    w.lock = this;
    w.kind = waitkind_t::addrrelease;
    w.addr.exchange = exchange;
    w.addr.comparand = comparand;
    bool const done = released(w.addr, atom_t::test(comparand, exchange));
    // Only a change lets anyone in, and only one waiter can take the word.
    // From the exchange on, the thread it lets in may end the lock.
    if (w.addr.seen == comparand && comparand != exchange) wakeonethread(w);
    return done;
}

// ---- mutex_t ---------------------------------------------------------------

mutex_t::mutex_t(bool lock) noexcept {
    if (lock) trylock();
}

mutex_t::~mutex_t() {}

mutex_t const & mutex_t::sample() {
    static mutex_t const s;
    return s;
}

// Taking a mutex lets no waiter in, so a take wakes nobody; a release lets
// one in.

// invariant: the owner word is null (free), a thread object (the holder) or
// the mutex's own address (cancelled), and only the holder moves it away
// from the holder: a take that answered true leaves it naming the caller.

bool mutex_t::trylock() noexcept {
    void const * id = callerid();
    if (id == nullptr) return false;
    void const * const seen = atom_t::test(static_cast<void const *>(nullptr), id);
    bool const held = seen == nullptr || seen == id;
    assert(!held || getaddr() == id);
    return held;
}

bool mutex_t::unlock() noexcept {
    void const * id = callerid();
    if (id == nullptr) return false;
    return releaseone(static_cast<void const *>(nullptr), id);
}

bool mutex_t::awaitlock() noexcept {
    void const * id = callerid();
    if (id == nullptr) return false;
    // The first test of the wait, made here: a free mutex is taken without
    // building the wait.
    void const * seen = getaddr();
    if (seen == nullptr) seen = atom_t::test(static_cast<void const *>(nullptr), id);
    if (seen == nullptr || seen == id) return true;
    if (seen == this) return false;
    bool const held = await(static_cast<void const *>(nullptr), id, id, this);
    assert(!held || getaddr() == id);
    return held;
}

bool mutex_t::awaitlock(period_t const & limit) {
    void const * id = callerid();
    if (id == nullptr) return false;
    bool const held = await(static_cast<void const *>(nullptr), id, id, this, limit);
    assert(!held || getaddr() == id);
    return held;
}

bool mutex_t::cancel() noexcept {
    void const * id = callerid();
    if (id == nullptr) return false;
    return unwait(static_cast<void const *>(this), id);
}

void const * mutex_t::getowner() const noexcept {
    void const * a = getaddr();
    return a == this ? nullptr : a;
}

}  // namespace kvn
