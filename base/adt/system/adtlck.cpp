// Spin locks, the basic lock engine and mutexes.
#include "adt/system/adtlck.h"

#include <atomic>
#include <cstdio>

#include "adt/text/adtprd.h"
#include "adt/system/adtthd.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

constexpr std::uint64_t nolimit = ~std::uint64_t(0);

std::atomic_ref<std::uint32_t> word(std::uint32_t & w) noexcept { return std::atomic_ref<std::uint32_t>(w); }

std::uint64_t deadline(std::uint64_t start, std::uint64_t limit) noexcept {
    return limit >= nolimit - start ? nolimit : start + limit;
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

spinlock_t & spinlock_t::operator=(spinlock_t const & other) noexcept {
    atomval_t::operator=(other);
    wakesleepers();
    return *this;
}

std::uint32_t spinlock_t::offset(std::int32_t d) noexcept {
    std::uint32_t const was = atomval_t::offset(d);
    if (d != 0) wakesleepers();
    return was;
}

std::uint32_t spinlock_t::exchange(std::uint32_t v) noexcept {
    std::uint32_t const was = atomval_t::exchange(v);
    if (was != v) wakesleepers();
    return was;
}

std::uint32_t spinlock_t::test(std::uint32_t expected, std::uint32_t desired) noexcept {
    std::uint32_t const was = atomval_t::test(expected, desired);
    if (was == expected && expected != desired) wakesleepers();
    return was;
}

bool spinlock_t::trylock() noexcept {
    std::uint32_t const was = atomval_t::test(unlocked, locked);
    return was == unlocked || was == locked;
}

bool spinlock_t::unlock() noexcept {
    std::uint32_t const was = atomval_t::test(locked, unlocked);
    if (was == locked) {
        wakesleepers();
        return true;
    }
    return was == unlocked;
}

bool spinlock_t::cancel() noexcept {
    std::uint32_t const was = atomval_t::test(locked, cancelled);
    if (was == locked) {
        wakesleepers();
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
    // the word and wakes the sleepers. The sleeper counts itself before the
    // kernel tests the word, and the waker changes the word before it reads
    // the count, so one of the two always sees the other.
    if (echo() != locked) return;
    std::uint64_t nanos = nolimit;
    if (timed) {
        std::uint64_t const now = os::waitclockns();
        if (now >= end) return;
        nanos = end - now;
    }
    word(sleepers_).fetch_add(1);
    os::wordwait(getword(), locked, nanos);
    word(sleepers_).fetch_sub(1);
}

std::uint32_t spinlock_t::countsleepers() const noexcept {
    return word(const_cast<std::uint32_t &>(sleepers_)).load();
}

void spinlock_t::wakesleepers() noexcept {
    if (word(sleepers_).load() != 0) os::wordwakeall(getword());
}

// ---- basiclock_t -----------------------------------------------------------

basiclock_t::basiclock_t() noexcept : generation_(0), waiters_(0), asleep_(0), serial_(nextserial()), slept_(0) {}

basiclock_t::basiclock_t(std::uint32_t numb, void const * addr) noexcept
    : atom_t(numb, addr), generation_(0), waiters_(0), asleep_(0), serial_(nextserial()), slept_(0) {}

basiclock_t::basiclock_t(basiclock_t const & other) noexcept
    : atom_t(other),
      generation_(0),
      waiters_(0),
      asleep_(0),
      serial_(other.serial_),
      slept_(word(const_cast<std::uint32_t &>(other.slept_)).load()),
      name_(other.name_) {
    if (getaddr() == &other) setaddr(this);
}

basiclock_t & basiclock_t::operator=(basiclock_t const & other) noexcept {
    if (this == &other) return *this;
    void const * addr = other.getaddr();
    if (addr == &other) addr = this;
    setdata(addr, other.getnumb());
    serial_ = other.serial_;
    word(slept_).store(word(const_cast<std::uint32_t &>(other.slept_)).load());
    name_ = other.name_;
    // The words changed under any sleeper: let each test its own again.
    waitinfo_t w;
    wakethreads(w);
    return *this;
}

basiclock_t::~basiclock_t() {}

template <class T>
T basiclock_t::wakeafter(T was) noexcept {
    waitinfo_t w;
    wakethreads(w);
    return was;
}

std::uint32_t basiclock_t::offset(std::int32_t d) noexcept { return wakeafter(atom_t::offset(d)); }

std::uint32_t basiclock_t::exchange(std::uint32_t v) noexcept { return wakeafter(atom_t::exchange(v)); }

std::uint32_t basiclock_t::test(std::uint32_t expected, std::uint32_t desired) noexcept {
    return wakeafter(atom_t::test(expected, desired));
}

void const * basiclock_t::exchange(void const * a) noexcept { return wakeafter(atom_t::exchange(a)); }

void const * basiclock_t::test(void const * expected, void const * desired) noexcept {
    return wakeafter(atom_t::test(expected, desired));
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

string_t basiclock_t::getname() const { return name_.isempty() ? makestdname(serial_) : name_; }

void basiclock_t::setname(string_t const & name) {
    if (word(slept_).load() != 0) KVN_RAISE(err_state);
    name_ = name;
}

void const * basiclock_t::callerid() noexcept { return thread_t::getcurrent(); }

bool basiclock_t::ownedrelease(std::uint32_t exchange, std::uint32_t comparand) noexcept {
    void const * id = callerid();
    if (id == nullptr || !allows(id)) return false;
    return unwait(exchange, comparand);
}

bool basiclock_t::ownedcancel(std::uint32_t cancel) noexcept {
    void const * id = callerid();
    if (id == nullptr || !allows(id)) return false;
    return unwait(cancel, 0u) || unwait(cancel, 1u);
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

bool basiclock_t::await(std::uint32_t want, std::uint32_t cancel, period_t const & limit) {
    waitinfo_t w;
    return dowait(timed(wantwait(w, want, cancel), limit));
}

bool basiclock_t::await(void const * comparand, void const * exchange, void const * want, void const * cancel,
                        period_t const & limit) {
    waitinfo_t w;
    return dowait(timed(addrwait(w, comparand, exchange, want, cancel), limit));
}

bool basiclock_t::await(std::uint32_t comparand, std::uint32_t exchange, std::uint32_t want,
                        std::uint32_t cancel, period_t const & limit) {
    waitinfo_t w;
    return dowait(timed(swapwait(w, comparand, exchange, want, cancel), limit));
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
    waitkind_t const plain = untimedkind(w.kind);
    if (plain < waitkind_t::numbwant || plain > waitkind_t::endtime) return false;
    w.lock = this;
    bool const bounded = istimedkind(w.kind);
    w.start = bounded ? os::waitclockns() : 0;
    std::uint64_t const end = bounded ? deadline(w.start, w.limit) : nolimit;
    // The first round tests without a word to anyone. A wait that must sleep
    // first counts itself among the lock's waiters and tests again: from then
    // on every release sees it counted and bumps the wake count, which the
    // waiter reads before each test, so a release that lands between a test
    // and the sleep makes the sleep return at once.
    bool counted = false;
    bool result = false;
    for (;;) {
        if (counted) w.generation = readgeneration();
        if (bounded && os::waitclockns() >= end) break;
        round_t const r = testround(w);
        if (r == round_t::yes || r == round_t::no) {
            result = r == round_t::yes;
            break;
        }
        if (r == round_t::again) continue;
        if (!counted) {
            word(waiters_).fetch_add(1);
            counted = true;
            continue;
        }
        lullthread(w);
    }
    if (counted) word(waiters_).fetch_sub(1);
    return result;
}

basiclock_t::round_t basiclock_t::testround(waitinfo_t & w) noexcept {
    switch (untimedkind(w.kind)) {
    case waitkind_t::numbwant: {
        waitvalues_t<std::uint32_t> & v = w.numb;
        v.seen = getnumb();
        if (v.seen == v.want) return round_t::yes;
        if (v.seen == v.cancel) return round_t::no;
        return round_t::sleep;
    }
    case waitkind_t::addrswap: {
        waitvalues_t<void const *> & v = w.addr;
        v.seen = atom_t::test(v.comparand, v.exchange);
        if (v.seen == v.comparand || v.seen == v.want) return round_t::yes;
        if (v.seen == v.cancel) return round_t::no;
        return round_t::sleep;
    }
    case waitkind_t::numbswap: {
        waitvalues_t<std::uint32_t> & v = w.numb;
        v.seen = atom_t::test(v.comparand, v.exchange);
        if (v.seen == v.want) return round_t::yes;
        if (v.seen == v.cancel) return round_t::no;
        // An exchange that this round made is no success by itself, but the
        // word now holds what the next round tests: sleeping first could wait
        // for a release that never comes.
        return v.seen == v.comparand ? round_t::again : round_t::sleep;
    }
    case waitkind_t::endtime:
        w.numb.seen = getnumb();
        if (w.numb.seen == w.numb.cancel) return round_t::no;
        if (os::waitclockns() >= w.until) return round_t::yes;
        return round_t::sleep;
    default: return round_t::no;
    }
}

bool basiclock_t::dounwait(waitinfo_t & w) noexcept {
    bool done = false;
    if (w.kind == waitkind_t::numbrelease) {
        done = released(w.numb, atom_t::test(w.numb.comparand, w.numb.exchange));
    } else if (w.kind == waitkind_t::addrrelease) {
        done = released(w.addr, atom_t::test(w.addr.comparand, w.addr.exchange));
    } else {
        return false;
    }
    w.lock = this;
    wakethreads(w);
    return done;
}

std::uint32_t basiclock_t::readgeneration() const noexcept {
    return word(const_cast<std::uint32_t &>(generation_)).load();
}

std::uint32_t basiclock_t::countsleepers() const noexcept {
    return word(const_cast<std::uint32_t &>(asleep_)).load();
}

void basiclock_t::lullthread(waitinfo_t & w) noexcept {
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
    word(slept_).store(1);
    // Counted asleep before the kernel compares the wake count; the waker
    // bumps the count before it reads who sleeps: one of the two sees the
    // other, so either the sleep returns at once or the wake reaches it.
    word(asleep_).fetch_add(1);
    os::wordwait(&generation_, w.generation, nanos);
    word(asleep_).fetch_sub(1);
}

void basiclock_t::wakethreads(waitinfo_t & w) noexcept {
    // The release changed its word before this reads the waiters; a waiter
    // counts itself before it reads the wake count and tests: one of the two
    // sees the other. Only threads already asleep need the kernel.
    w.lock = this;
    w.wake = 1;
    if (word(waiters_).load() == 0) return;
    word(generation_).fetch_add(1);
    if (word(asleep_).load() != 0) os::wordwakeall(&generation_);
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

bool mutex_t::trylock() noexcept {
    void const * id = callerid();
    if (id == nullptr) return false;
    return unwait(id, static_cast<void const *>(nullptr));
}

bool mutex_t::unlock() noexcept {
    void const * id = callerid();
    if (id == nullptr) return false;
    return unwait(static_cast<void const *>(nullptr), id);
}

bool mutex_t::awaitlock() noexcept {
    void const * id = callerid();
    if (id == nullptr) return false;
    return await(static_cast<void const *>(nullptr), id, id, this);
}

bool mutex_t::awaitlock(period_t const & limit) {
    void const * id = callerid();
    if (id == nullptr) return false;
    return await(static_cast<void const *>(nullptr), id, id, this, limit);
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
