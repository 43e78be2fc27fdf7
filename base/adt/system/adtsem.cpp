// Semaphores: the gate lets one waiter through per opening; the waiter that
// takes a unit reopens it while units remain.
#include "adt/system/adtsem.h"

#include "adt/time/adtprd.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

constexpr std::uint64_t nodeadline = ~std::uint64_t(0);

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

sema_t::sema_t() noexcept : gate_t(false, false), count_(1, nullptr), max_(1) {}

sema_t::sema_t(bool owned, std::uint32_t max, std::uint32_t initial) noexcept
    : gate_t(owned, initial > 0), count_(initial, nullptr), max_(initial > max ? initial : max) {
    if (max_ == 0) max_ = 1;
}

sema_t::sema_t(sema_t const & other) noexcept : gate_t(other), count_(other.count_), max_(other.max_) {
    copymutex(mutex_, other.mutex_);
}

sema_t & sema_t::operator=(sema_t const & other) noexcept {
    if (this == &other) return *this;
    gate_t::operator=(other);
    count_ = other.count_;
    max_ = other.max_;
    copymutex(mutex_, other.mutex_);
    return *this;
}

sema_t::~sema_t() {}

// Several waiters may pass the gate for one unit: a leave can open it while
// a waiter that passed before is still on its way to the count. One that
// then finds no unit left goes back to the gate, which the one that passed
// last has closed, instead of counting below zero.
bool sema_t::doenter(std::uint64_t until) {
    for (;;) {
        bool passed;
        if (until == nodeadline) {
            passed = awaitopen();
        } else {
            std::uint64_t const now = os::waitclockns();
            passed = now < until && awaitopen(period_t(double(until - now) / 1e6, itv_millisec));
        }
        if (!passed) return false;
        if (!mutex_.awaitlock()) return false;
        std::uint32_t const units = count_.getnumb();
        if (units > 0) {
            count_.exchange(units - 1);
            if (units > 1) setopen();
        }
        mutex_.unlock();
        if (units > 0) return true;
    }
}

bool sema_t::enter() noexcept { return doenter(nodeadline); }

bool sema_t::enter(period_t const & limit) {
    std::uint64_t const nanos = limit.getnanosec();
    std::uint64_t const now = os::waitclockns();
    return doenter(nanos >= nodeadline - now ? nodeadline - 1 : now + nanos);
}

bool sema_t::leave(std::uint32_t units) noexcept {
    if (!mutex_.awaitlock()) return false;
    std::uint32_t const now = count_.getnumb();
    std::uint32_t const wanted = units == 0 ? 1 : units;
    std::uint32_t const room = max_ > now ? max_ - now : 0;
    count_.exchange(now + (wanted < room ? wanted : room));
    bool const opened = setopen();
    mutex_.unlock();
    return opened;
}

// Only a holder can cancel the mutex, so cancel takes it first: the answer
// says whether the whole semaphore is cancelled.
bool sema_t::cancel() noexcept {
    if (!gate_t::cancel()) return false;
    if (mutex_.iscancelled()) return true;
    if (!mutex_.awaitlock()) return mutex_.iscancelled();
    return mutex_.cancel();
}

}  // namespace kvn
