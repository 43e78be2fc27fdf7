// Semaphores: the gate lets one waiter through per opening; the waiter that
// takes a unit reopens it while units remain.
#include "adt/system/adtsem.h"

#include <cassert>

#include "adt/system/adtsyckit.h"
#include "adt/system/adtthdkit.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// The count as the semaphore's logic reads and exchanges it.
struct countword_t {
    std::atomic_ref<std::uint32_t> word;
    std::uint32_t getnumb() const noexcept { return word.load(); }
    std::uint32_t test(std::uint32_t expected, std::uint32_t desired) noexcept {
        word.compare_exchange_strong(expected, desired);
        return expected;
    }
};

using parts = syckit::semaphore_t<gate_t, countword_t, mutex_t>;

// The pauses a waiter that found no unit free stays off the count before it
// tries the quick path once more and then waits on the gate: from one to
// some ten microseconds, as long as a pause takes, in which the holders
// hand their units round hundreds of times; a waiter may take a unit that
// much later than one that tried sooner. Every read of the count takes its
// cache line from the threads that hold units, and every unit a waiter
// takes soon after it was given back brings one more thread into their
// exchanges on it: a busy semaphore runs fastest while its waiters keep
// away and the holders hand the units round among themselves, and tries
// between the pauses cost the holders more than they gain the waiter.
constexpr std::uint32_t quickpauses = 512;

// A copy of a mutex: free, or cancelled when the source is.
void copymutex(mutex_t & target, mutex_t const & source) noexcept {
    if (source.iscancelled() && !target.iscancelled()) {
        target.awaitlock();
        target.cancel();
    }
}

}  // namespace

sema_t const & sema_t::sample() {
    static sema_t const s;
    return s;
}

sema_t::sema_t() noexcept : gate_t(false, false), max_(1), mark_(nullptr) { units().store(1); }

sema_t::sema_t(bool owned, std::uint32_t max, std::uint32_t initial) noexcept
    : gate_t(owned, initial > 0),
      max_(syckit::maxof(max, initial)),
      mark_(owned ? static_cast<void const *>(this) : nullptr) {
    units().store(initial);
}

sema_t::sema_t(sema_t const & other) noexcept : gate_t(other), max_(other.max_), mark_(nullptr) {
    units().store(other.units().load());
    copymutex(mutex_, other.mutex_);
    markslow();
}

sema_t & sema_t::operator=(sema_t const & other) noexcept {
    if (this == &other) return *this;
    gate_t::operator=(other);
    units().store(other.units().load());
    max_ = other.max_;
    copymutex(mutex_, other.mutex_);
    markslow();
    return *this;
}

// A copy may also show a closed gate with units free that no thread is
// about to open (the source was changing as it was read): its quick paths
// stay off, so every leave opens its gate as it would a closed one.
void sema_t::markslow() noexcept {
    bool const slow = getowner() != nullptr || iscancelled() || (getnumb() == closed && units().load() > 0);
    mark().exchange(slow ? static_cast<void const *>(this) : nullptr);
}

sema_t::~sema_t() {}

// The quick path of enter takes a unit by an exchange on the count alone,
// without the gate's wait or the mutex, on a semaphore whose gate no thread
// owns and that is not cancelled (the mark says so, beside the count). A
// unit that is not the last one is taken whatever the gate shows: while
// units are free and the gate is closed, the thread that closed it (or a
// waiter that passed it, or a leave that found no unit) still has to look
// at the count and opens it again. The last unit is
// taken only through an open gate, and its taker closes the gate, then
// looks at the count again and opens it once more for units a leave added
// meanwhile (such a leave may have found the gate still open and left it
// so). A taker that finds such units before it closes leaves the gate open
// at once: on a busy semaphore a leave often comes that soon, and the close
// and the open would be two more exchanges on the count's line. So the gate
// stays closed while no unit is free, and no quick take of a last unit can
// meet a gate that another thread is about to open.
// Only the owner of an owned gate may change it, so a semaphore with an
// owned gate takes every unit through the gate and the mutex. What is rare
// (the last unit, the waits) lies out of the quick path's way.
inline bool sema_t::takequick() noexcept {
    if (mark().load() != nullptr) return false;
    std::atomic_ref<std::uint32_t> const count = units();
    std::uint32_t seen = count.load();
    for (;;) {
        if (seen == 0 || (seen == 1 && getnumb() != open)) return false;
        if (count.compare_exchange_weak(seen, seen - 1)) break;
    }
    if (seen == 1) [[unlikely]]
        closeafterlast();
    return true;
}

void sema_t::closeafterlast() noexcept {
    if (units().load() > 0) return;
    setclose();
    if (units().load() > 0) setopen();
}

// A unit is mostly given back soon after it was taken: a waiter pauses,
// then tries the quick path once more, reading only the count while none is
// free, before it waits on the gate.
bool sema_t::enterslow(std::uint64_t until) noexcept {
    for (std::uint32_t i = 0; i < quickpauses; ++i) os::cpupause();
    if (units().load() != 0 && takequick()) return true;
    countword_t count{units()};
    return parts{*this, count, mutex_}.enter(until);
}

bool sema_t::enter() noexcept {
    if (thdkit::current == nullptr) return false;
    return takequick() || enterslow(syckit::nodeadline);
}

bool sema_t::enter(period_t const & limit) {
    if (thdkit::current == nullptr) return false;
    return takequick() || enterslow(syckit::deadlineof(limit));
}

// The units go in by an exchange, without the mutex; then the gate opens.
// Units added to a count that had some need nothing more: whoever made the
// count leave 0 opens the gate or sees it open (see takequick). A gate
// found open and unowned needs nothing more either: whoever opened it woke
// its waiters, and a waiter that passes it after the count grew sees the
// units. One found closed, or owned (only the owner may open it), goes
// through setopen.
bool sema_t::leave(std::uint32_t given) noexcept {
    // The mark is set before the gate and the mutex are cancelled (cancel,
    // and the copies of a cancelled semaphore), and when the gate is owned,
    // so the word beside the count tells both: a look at the gate here
    // would cost a second transfer of a line every enter and leave takes
    // where the gate's words lie on another line.
    if (thdkit::current == nullptr) return false;
    bool const quick = mark().load() == nullptr;
    if (!quick && gate_t::iscancelled()) return false;
    std::uint32_t const wanted = given == 0 ? 1 : given;
    std::atomic_ref<std::uint32_t> const count = units();
    std::uint32_t now = count.load();
    std::uint32_t added = 0;
    for (;;) {
        std::uint32_t const room = max_ > now ? max_ - now : 0;
        added = wanted < room ? wanted : room;
        if (count.compare_exchange_weak(now, now + added)) break;
    }
    // A leave that adds nothing (the count at its maximum) still opens a
    // closed gate: the default semaphore starts so.
    if (quick && now > 0 && added > 0) [[likely]]
        return true;
    if (quick && getnumb() == open) return true;
    return setopen();
}

// The quick paths stop before the gate is cancelled. A cancel that cancels
// nothing (the caller may not) puts the mark back as it was, and then looks
// again: a cancel of another thread may have landed meanwhile.
bool sema_t::cancel() noexcept {
    void const * const before = mark().exchange(this);
    countword_t count{units()};
    bool const done = parts{*this, count, mutex_}.cancel();
    if (!iscancelled()) {
        mark().exchange(before);
        if (iscancelled()) mark().exchange(this);
    }
    return done;
}

}  // namespace kvn
