// Conditions, gates, guards and watches: each chooses the values of the lock
// engine's words and hands them to its waits and releases.
#include "adt/system/adtsyc.h"

#include <cassert>

#include "adt/time/adtprd.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

constexpr std::uint32_t maxdepth = 0xFFFFFFFFu;
constexpr void const * none = nullptr;

}  // namespace

// ---- cond_t ----------------------------------------------------------------

cond_t::cond_t(bool owned, bool value) noexcept : basiclock_t(value ? istrue : isfalse, owned ? callerid() : nullptr) {}

cond_t::~cond_t() {}

cond_t const & cond_t::sample() {
    static cond_t const s;
    return s;
}

bool cond_t::settrue() noexcept { return ownedrelease(istrue, isfalse); }
bool cond_t::setfalse() noexcept { return ownedrelease(isfalse, istrue); }

bool cond_t::testtrue() noexcept { return callerid() != nullptr && unwait(istrue, istrue); }
bool cond_t::testfalse() noexcept { return callerid() != nullptr && unwait(isfalse, isfalse); }

bool cond_t::awaittrue() noexcept { return callerid() != nullptr && await(istrue, cancelled); }
bool cond_t::awaittrue(period_t const & limit) { return callerid() != nullptr && await(istrue, cancelled, limit); }
bool cond_t::awaitfalse() noexcept { return callerid() != nullptr && await(isfalse, cancelled); }
bool cond_t::awaitfalse(period_t const & limit) { return callerid() != nullptr && await(isfalse, cancelled, limit); }

bool cond_t::pulse() noexcept {
    bool const set = settrue();
    bool const reset = setfalse();
    return set && reset;
}

bool cond_t::cancel() noexcept { return ownedcancel(cancelled); }

// ---- gate_t ----------------------------------------------------------------

gate_t::gate_t(bool owned, bool isopen) noexcept : basiclock_t(isopen ? open : closed, owned ? callerid() : nullptr) {}

gate_t::~gate_t() {}

gate_t const & gate_t::sample() {
    static gate_t const s;
    return s;
}

bool gate_t::setopen() noexcept { return ownedrelease(open, closed); }
bool gate_t::setclose() noexcept { return ownedrelease(closed, open); }
bool gate_t::testopen() noexcept { return callerid() != nullptr && unwait(open, open); }
bool gate_t::testclose() noexcept { return callerid() != nullptr && unwait(closed, closed); }

bool gate_t::pulse() noexcept {
    bool const set = setopen();
    bool const reset = setclose();
    return set && reset;
}

bool gate_t::cancel() noexcept { return ownedcancel(cancelled); }

// Both waits exchange open for closed in every round: the waiter that finds
// the gate open closes it. awaitopen succeeds only for that waiter;
// awaitclose succeeds once it reads the gate closed, which its own exchange
// ensures by the next round.
bool gate_t::awaitopen() noexcept { return callerid() != nullptr && await(open, closed, open, cancelled); }

bool gate_t::awaitopen(period_t const & limit) {
    return callerid() != nullptr && await(open, closed, open, cancelled, limit);
}

bool gate_t::awaitclose() noexcept { return callerid() != nullptr && await(open, closed, closed, cancelled); }

bool gate_t::awaitclose(period_t const & limit) {
    return callerid() != nullptr && await(open, closed, closed, cancelled, limit);
}

// ---- guard_t ---------------------------------------------------------------

guard_t::guard_t(bool up) noexcept {
    if (up) tryup();
}

guard_t::~guard_t() {}

guard_t const & guard_t::sample() {
    static guard_t const s;
    return s;
}

// REQUIRES: the caller owns the guard.
bool guard_t::raisedepth() noexcept {
    assert(getaddr() == callerid());
    // Only the owner changes the depth while it holds the guard, so a store
    // does: no read-modify-write on the word the waiters read.
    std::uint32_t const depth = getnumb();
    if (depth == maxdepth) return false;
    storenumb(depth + 1);
    return true;
}

// Taking the guard lets no waiter in, so a take wakes nobody; the last
// down() lets one in.
bool guard_t::tryup() noexcept {
    void const * id = callerid();
    if (id == nullptr) return false;
    void const * const seen = atom_t::test(none, id);
    if (seen != none && seen != id) return false;
    return raisedepth();
}

bool guard_t::awaitup() noexcept {
    void const * id = callerid();
    if (id == nullptr) return false;
    // The first test of the wait, made here: a free or own guard is taken
    // without building the wait.
    void const * seen = getaddr();
    if (seen == none) seen = atom_t::test(none, id);
    if (seen == this) return false;
    if (seen != none && seen != id && !await(none, id, id, this)) return false;
    return raisedepth();
}

bool guard_t::awaitup(period_t const & limit) {
    void const * id = callerid();
    if (id == nullptr) return false;
    if (!await(none, id, id, this, limit)) return false;
    return raisedepth();
}

bool guard_t::down() noexcept {
    void const * id = callerid();
    // Nobody but the owner moves the owner word away from the owner, so the
    // test holds for the rest of the call.
    if (id == nullptr || getaddr() != id) return false;
    // A thread that ends the guard's run may cancel it under its owner (the
    // depth becomes 0): an exchange keeps that 0.
    std::uint32_t depth = getnumb();
    while (depth > 1) {
        std::uint32_t const was = atom_t::test(depth, depth - 1);
        if (was == depth) return true;
        depth = was;
    }
    // The last hold: the depth is 0 before another thread can take the
    // guard, and the release wakes one waiter (every waiter not yet asleep
    // tests again).
    storenumb(0);
    return releaseone(none, id);
}

bool guard_t::cancel() noexcept {
    void const * id = callerid();
    if (id == nullptr) return false;
    void const * owner = getaddr();
    if (owner == this) return true;
    if (owner != id) return false;
    setnumb(0);
    return unwait(static_cast<void const *>(this), id);
}

void const * guard_t::getowner() const noexcept {
    void const * a = getaddr();
    return a == this ? nullptr : a;
}

bool guard_t::isowner() const noexcept {
    void const * id = callerid();
    return id != nullptr && getaddr() == id;
}

// ---- watch_t ---------------------------------------------------------------

watch_t::watch_t(bool owned) noexcept : basiclock_t(live, owned ? callerid() : nullptr) {}

watch_t::~watch_t() {}

watch_t const & watch_t::sample() {
    static watch_t const s;
    return s;
}

bool watch_t::waitfor(period_t const & p) {
    if (callerid() == nullptr) return false;
    std::uint64_t const nanos = p.getnanosec();
    std::uint64_t const now = os::waitclockns();
    std::uint64_t const until = nanos >= ~std::uint64_t(0) - now ? ~std::uint64_t(0) : now + nanos;
    return awaituntil(cancelled, until);
}

bool watch_t::waitfor(date_t const & when) { return callerid() != nullptr && await(cancelled, when); }

bool watch_t::cancel() noexcept { return ownedrelease(cancelled, live); }

}  // namespace kvn
