// Semaphores: the gate lets one waiter through per opening; the waiter that
// takes a unit reopens it while units remain.
#include "adt/system/adtsem.h"

#include "adt/system/adtsyckit.h"

namespace kvn {

namespace {

using parts = syckit::semaphore_t<gate_t, atom_t, mutex_t>;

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
    : gate_t(owned, initial > 0), count_(initial, nullptr), max_(syckit::maxof(max, initial)) {}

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

bool sema_t::enter() noexcept { return parts{*this, count_, mutex_}.enter(syckit::nodeadline); }

bool sema_t::enter(period_t const & limit) { return parts{*this, count_, mutex_}.enter(syckit::deadlineof(limit)); }

bool sema_t::leave(std::uint32_t units) noexcept { return parts{*this, count_, mutex_}.leave(max_, units); }

bool sema_t::cancel() noexcept { return parts{*this, count_, mutex_}.cancel(); }

}  // namespace kvn
