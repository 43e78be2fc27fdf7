// Message queues: pushes and pops under the queue's lock, waits on the data
// and room conditions outside it. A condition is cleared under the lock and
// set only after the lock is let go, so the thread a set wakes never runs
// into the lock still held by the thread that woke it; and each is changed
// only when the count crosses its edge (0 and 1 for data, the limit for
// room), so a queue that stays busy wakes nobody.
#include "adt/system/adtmqu.h"

#include <cassert>
#include <cstring>
#include <new>

#include "adt/system/adtthd.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtsys.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

constexpr std::uint64_t nodeadline = ~std::uint64_t(0);
constexpr std::uint32_t nodesperpage = 25;
// The slots of a ring's first block; later blocks double it.
constexpr std::uint32_t firstslots = 16;
// The largest ring: its slot indices and byte offsets stay in range.
constexpr std::uint32_t mostslots = 0x80000000u;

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
    : queue_t(elttype, 1, nodesperpage), datacond_(false, false), roomcond_(false, true), limit_(nolimit), name_(name) {
    if (curator_t::isplain(elttype)) eltsize_ = curator_t::lookup(elttype).geteltsz();
}

// The conditions are copied as they stand, and then, unless cancelled,
// brought in line with the elements and the limit read under the other's
// lock: the other may have changed between the two reads.
mqueue_t::mqueue_t(mqueue_t const & other)
    : queue_t(), datacond_(other.datacond_), roomcond_(other.roomcond_), limit_(nolimit), name_(other.name_) {
    bool const locked = other.lockqueue();
    copyheld(other, locked, true);
    limit_ = other.limit_;
    if (locked) other.unlockqueue();
    if (other.lock_.iscancelled()) {
        lock_.trylock();
        lock_.cancel();
    } else if (locked) {
        followcount(held());
    }
}

mqueue_t & mqueue_t::operator=(mqueue_t const & other) {
    if (this == &other) return *this;
    bool const locked = other.lockqueue();
    copyheld(other, locked, false);
    std::uint32_t const count = held();
    if (locked) other.unlockqueue();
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

mqueue_t::~mqueue_t() { ringfree(); }

// ---- the ring ------------------------------------------------------------------

void mqueue_t::ringpush(void const * data) {
    if (ringcount_ == ringslots_) {
        if (ringslots_ == mostslots) KVN_RAISE(err_noroom);
        std::uint32_t const slots = ringslots_ == 0 ? firstslots : ringslots_ * 2;
        unsigned char * grown = new (std::nothrow) unsigned char[std::size_t(slots) * eltsize_];
        if (grown == nullptr) KVN_RAISE(err_noroom);
        // The elements move to the new block's first slots, in order: the
        // run up to the old block's end, then the run that wrapped.
        std::uint32_t const first = ringslots_ - ringfront_ < ringcount_ ? ringslots_ - ringfront_ : ringcount_;
        if (first != 0) std::memcpy(grown, ringslot(0), std::size_t(first) * eltsize_);
        if (ringcount_ > first)
            std::memcpy(grown + std::size_t(first) * eltsize_, ring_, std::size_t(ringcount_ - first) * eltsize_);
        delete[] ring_;
        ring_ = grown;
        ringslots_ = slots;
        ringfront_ = 0;
    }
    curator_t::plaincopy(ringslot(ringcount_), data, eltsize_);
    ++ringcount_;
}

void mqueue_t::ringpop(void * to) noexcept {
    assert(ringcount_ > 0);
    if (to != nullptr) curator_t::plaincopy(to, ringslot(0), eltsize_);
    ringfront_ = (ringfront_ + 1) & (ringslots_ - 1);
    --ringcount_;
}

void mqueue_t::copyheld(mqueue_t const & other, bool locked, bool fresh) {
    try {
        queue_t::operator=(other);
        ringcopy(other);
    } catch (...) {
        if (locked) other.unlockqueue();
        if (fresh) ringfree();
        throw;
    }
}

void mqueue_t::ringcopy(mqueue_t const & other) {
    if (eltsize_ != other.eltsize_ || ringslots_ < other.ringcount_) {
        ringfree();
        eltsize_ = other.eltsize_;
        if (eltsize_ == 0 || other.ringcount_ == 0) return;
        std::uint32_t slots = firstslots;
        while (slots < other.ringcount_) slots *= 2;
        ring_ = new (std::nothrow) unsigned char[std::size_t(slots) * eltsize_];
        if (ring_ == nullptr) KVN_RAISE(err_noroom);
        ringslots_ = slots;
    }
    ringfront_ = 0;
    ringcount_ = other.ringcount_;
    for (std::uint32_t i = 0; i < ringcount_; ++i)
        curator_t::plaincopy(ring_ + std::size_t(i) * eltsize_, other.ringslot(i), eltsize_);
}

void mqueue_t::ringfree() noexcept {
    delete[] ring_;
    ring_ = nullptr;
    ringslots_ = ringfront_ = ringcount_ = 0;
}

// ---- under the lock ----------------------------------------------------------
//
// invariant: unless cancelled, the data condition is true whenever the queue
// holds elements and the lock is free, and the room condition whenever it
// holds fewer than the limit; each may stay true a moment longer than that
// (a set made after the lock was let go, overtaken by the change that took
// the elements or the room again), which costs a woken waiter one more try.
// A condition is cleared only under the lock, after the change that made it
// false, and set only by the thread whose change under the lock made it
// true, after that change: a clear can never overtake the set that follows
// it, so no waiter sleeps while what it waits for is there.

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

// What can be checked under the lock: a set of the last holder may still be
// on its way, so only that each condition holds one of its values.
bool mqueue_t::condsfollow() const noexcept {
    auto const valid = [](std::uint32_t v) {
        return v == cond_t::isfalse || v == cond_t::istrue || v == cond_t::cancelled;
    };
    return holdslock() && valid(datacond_.getnumb()) && valid(roomcond_.getnumb());
}

bool mqueue_t::holdslock() const noexcept { return lock_.getowner() == thread_t::getcurrent(); }

// A raise inside step (another type, exhausted memory, a copy into the
// destination that failed) leaves the queue as it was: the move fails.
// step(set) runs under the lock and names in set the condition it made
// true, which is set once the lock is let go.
template <class Step>
mqueue_t::move_t mqueue_t::underlock(Step && step) {
    if (!lockqueue()) return move_t::failed;
    assert(condsfollow());
    move_t result = move_t::failed;
    cond_t * set = nullptr;
    try {
        result = step(set);
    } catch (...) {
        unlockqueue();
        os::passforcedunwind();
        return move_t::failed;
    }
    unlockqueue();
    if (set != nullptr) set->settrue();
    return result;
}

// Sets the condition false unless it is false already (or cancelled).
void mqueue_t::clear(cond_t & c) noexcept {
    if (c.getnumb() == cond_t::istrue) c.setfalse();
}

mqueue_t::move_t mqueue_t::pushdata(rvalue_t const & value) {
    return underlock([&](cond_t *& set) {
        std::uint32_t const count = held();
        if (count >= limit_) {
            clear(roomcond_);
            return move_t::refused;
        }
        if (!hasdata() || value.gettypeid() != gettypeid()) return move_t::failed;
        if (eltsize_ == 0) {
            queue_t::enqueue(value, 0);
        } else if (value.getdata() != nullptr) {
            ringpush(value.getdata());
        } else {
            return move_t::failed;
        }
        // The first element: consumers may wait. The last room: producers
        // wait from now on.
        if (count == 0) set = &datacond_;
        if (count + 1 >= limit_) clear(roomcond_);
        return move_t::done;
    });
}

mqueue_t::move_t mqueue_t::popdata(lvalue_t const & dest) {
    return underlock([&](cond_t *& set) {
        if (held() == 0) {
            clear(datacond_);
            return move_t::refused;
        }
        if (eltsize_ != 0) {
            if (!dest.hastype(gettypeid())) return move_t::failed;
            ringpop(dest.getdata());
        } else {
            // A copy that fails leaves the element at the front.
            if (!getelt(getfront(), 0, dest, true)) return move_t::failed;
            queue_t::dequeue();
        }
        std::uint32_t const count = held();
        if (count == 0) clear(datacond_);
        // Room again in a queue that was full: producers may wait.
        if (count + 1 >= limit_ && count < limit_) set = &roomcond_;
        return move_t::done;
    });
}

bool mqueue_t::drain() noexcept {
    if (!lockqueue()) return false;
    assert(condsfollow());
    dequeueall();
    ringfront_ = ringcount_ = 0;
    followcount(0);
    assert(condsfollow());
    unlockqueue();
    return true;
}

bool mqueue_t::setlimit(std::uint32_t n) noexcept {
    if (!lockqueue()) return false;
    assert(condsfollow());
    limit_ = n;
    setroom(held());
    assert(condsfollow());
    unlockqueue();
    return true;
}

bool mqueue_t::countall(std::uint32_t & n) const noexcept {
    if (!lockqueue()) return false;
    n = held();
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

// A look at the word first: a test through the condition would wake every
// waiter of its lock for nothing.
bool mqueue_t::awaitcond(cond_t & c, bool nowait, std::uint64_t until) {
    if (c.getnumb() == cond_t::istrue && thread_t::getcurrent() != nullptr) return true;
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
