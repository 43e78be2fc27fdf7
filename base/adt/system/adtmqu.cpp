// Message queues: pushes and pops under the queue's lock, waits on the data
// and room conditions outside it.
#include "adt/system/adtmqu.h"

#include <cassert>

#include "adt/system/adtthd.h"
#include "adt/time/adtprd.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

constexpr std::uint64_t nodeadline = ~std::uint64_t(0);
constexpr std::uint32_t nodesperpage = 25;

// The end of a wait of nanos nanoseconds from now on the wait clock.
std::uint64_t deadline(std::uint64_t nanos) noexcept {
    if (nanos == nodeadline) return nodeadline;
    std::uint64_t const now = os::waitclockns();
    return nanos >= nodeadline - now ? nodeadline - 1 : now + nanos;
}

}  // namespace

mqueue_t const & mqueue_t::sample() {
    static mqueue_t const s;
    return s;
}

mqueue_t::mqueue_t() noexcept : datacond_(false, false), roomcond_(false, true), limit_(nolimit) {}

mqueue_t::mqueue_t(typeid_t elttype, string_t const & name)
    : queue_t(elttype, 1, nodesperpage),
      datacond_(false, false),
      roomcond_(false, true),
      limit_(nolimit),
      name_(name) {}

// The conditions are copied as they stand, and then, unless cancelled,
// brought in line with the elements and the limit read under the other's
// lock: the other may have changed between the two reads.
mqueue_t::mqueue_t(mqueue_t const & other)
    : queue_t(), datacond_(other.datacond_), roomcond_(other.roomcond_), limit_(nolimit), name_(other.name_) {
    bool const held = other.lockqueue();
    queue_t::operator=(other);
    limit_ = other.limit_;
    if (held) other.unlockqueue();
    if (other.lock_.iscancelled()) {
        lock_.trylock();
        lock_.cancel();
    } else if (held) {
        followcount(getcount());
    }
}

mqueue_t & mqueue_t::operator=(mqueue_t const & other) {
    if (this == &other) return *this;
    bool const held = other.lockqueue();
    queue_t::operator=(other);
    std::uint32_t const count = getcount();
    if (held) other.unlockqueue();
    name_ = other.name_;
    if (other.iscancelled()) {
        datacond_.cancel();
        roomcond_.cancel();
        if (lock_.awaitlock()) lock_.cancel();
        return *this;
    }
    followcount(count);
    return *this;
}

mqueue_t::~mqueue_t() {}

// ---- under the lock ----------------------------------------------------------
//
// invariant: while the lock is free, the data condition is true exactly when
// the queue holds elements and the room condition exactly when it holds
// fewer than the limit, unless they are cancelled. Every change of the list
// or the limit sets them under the lock before it lets go, so a waiter that
// the conditions let through finds what it waited for, or another waiter
// took it first and it waits again.

void mqueue_t::setroom(std::uint32_t count) noexcept {
    if (count < limit_)
        roomcond_.settrue();
    else
        roomcond_.setfalse();
}

void mqueue_t::followcount(std::uint32_t count) noexcept {
    if (count > 0)
        datacond_.settrue();
    else
        datacond_.setfalse();
    setroom(count);
}

bool mqueue_t::condsfollow() const noexcept {
    std::uint32_t const count = getcount();
    std::uint32_t const data = datacond_.getnumb();
    std::uint32_t const room = roomcond_.getnumb();
    bool const dataok = data == cond_t::cancelled || data == (count > 0 ? cond_t::istrue : cond_t::isfalse);
    bool const roomok = room == cond_t::cancelled || room == (count < limit_ ? cond_t::istrue : cond_t::isfalse);
    return holdslock() && dataok && roomok;
}

bool mqueue_t::holdslock() const noexcept { return lock_.getowner() == thread_t::getcurrent(); }

// A raise inside step (another type, exhausted memory, a copy into the
// destination that failed) leaves the queue as it was: the move fails.
template <class Step>
mqueue_t::move_t mqueue_t::underlock(Step && step) {
    if (!lockqueue()) return move_t::failed;
    assert(condsfollow());
    move_t result = move_t::failed;
    try {
        result = step();
    } catch (...) {
        assert(condsfollow());
        unlockqueue();
        os::passforcedunwind();
        return move_t::failed;
    }
    assert(condsfollow());
    unlockqueue();
    return result;
}

mqueue_t::move_t mqueue_t::pushdata(rvalue_t const & value) {
    return underlock([&] {
        std::uint32_t const count = getcount();
        if (count >= limit_) {
            roomcond_.setfalse();
            return move_t::refused;
        }
        if (!hasdata() || value.gettypeid() != gettypeid()) return move_t::failed;
        queue_t::enqueue(value, 0);
        datacond_.settrue();
        setroom(count + 1);
        return move_t::done;
    });
}

mqueue_t::move_t mqueue_t::popdata(lvalue_t const & dest) {
    return underlock([&] {
        if (isempty()) {
            datacond_.setfalse();
            return move_t::refused;
        }
        // A copy that fails leaves the element at the front.
        if (!getelt(getfront(), 0, dest, true)) return move_t::failed;
        queue_t::dequeue();
        std::uint32_t const count = getcount();
        if (count == 0) datacond_.setfalse();
        setroom(count);
        return move_t::done;
    });
}

bool mqueue_t::drain() noexcept {
    if (!lockqueue()) return false;
    assert(condsfollow());
    dequeueall();
    followcount(0);
    assert(condsfollow());
    unlockqueue();
    return true;
}

bool mqueue_t::setlimit(std::uint32_t n) noexcept {
    if (!lockqueue()) return false;
    assert(condsfollow());
    limit_ = n;
    setroom(getcount());
    assert(condsfollow());
    unlockqueue();
    return true;
}

bool mqueue_t::countall(std::uint32_t & n) const noexcept {
    if (!lockqueue()) return false;
    n = getcount();
    unlockqueue();
    return true;
}

std::uint32_t mqueue_t::countitems() const noexcept {
    std::uint32_t n = 0;
    return countall(n) ? n : 0;
}

// The conditions first, so that every waiter wakes at once; the lock can be
// cancelled only by a holder, so it is taken first.
bool mqueue_t::cancel() noexcept {
    roomcond_.cancel();
    datacond_.cancel();
    if (lock_.awaitlock()) lock_.cancel();
    return true;
}

// ---- waits -------------------------------------------------------------------

bool mqueue_t::awaitcond(cond_t & c, bool nowait, std::uint64_t until) {
    if (c.testtrue()) return true;
    if (nowait) return false;
    if (until == nodeadline) return c.awaittrue();
    std::uint64_t const now = os::waitclockns();
    if (now >= until) return false;
    return c.awaittrue(period_t(double(until - now) / 1e6, itv_millisec));
}

bool mqueue_t::awaitdata(bool nowait) noexcept { return awaitcond(datacond_, nowait, nodeadline); }
bool mqueue_t::awaitroom(bool nowait) noexcept { return awaitcond(roomcond_, nowait, nodeadline); }

bool mqueue_t::awaitdata(period_t const & wait) { return awaitcond(datacond_, false, deadline(wait.getnanosec())); }

bool mqueue_t::awaitroom(period_t const & wait) { return awaitcond(roomcond_, false, deadline(wait.getnanosec())); }

// A woken producer (consumer) competes with the others for the room (data)
// it was woken for; one that loses waits again, until the call's own end.
template <class Move>
bool mqueue_t::retrymove(cond_t & c, bool nowait, std::uint64_t until, Move && move) {
    for (;;) {
        if (!awaitcond(c, nowait, until)) return false;
        switch (move()) {
            case move_t::done:
                return true;
            case move_t::failed:
                return false;
            case move_t::refused:
                break;
        }
    }
}

bool mqueue_t::doenqueue(rvalue_t const & value, bool nowait, std::uint64_t until) {
    return retrymove(roomcond_, nowait, until, [&] { return pushdata(value); });
}

bool mqueue_t::dodequeue(lvalue_t const & dest, bool nowait, std::uint64_t until) {
    return retrymove(datacond_, nowait, until, [&] { return popdata(dest); });
}

bool mqueue_t::enqueue(rvalue_t const & value, bool nowait) { return doenqueue(value, nowait, nodeadline); }

bool mqueue_t::enqueue(rvalue_t const & value, period_t const & wait) {
    return doenqueue(value, false, deadline(wait.getnanosec()));
}

bool mqueue_t::dequeue(lvalue_t const & dest, bool nowait) { return dodequeue(dest, nowait, nodeadline); }

bool mqueue_t::dequeue(lvalue_t const & dest, period_t const & wait) {
    return dodequeue(dest, false, deadline(wait.getnanosec()));
}

}  // namespace kvn
