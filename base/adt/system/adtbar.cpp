// Barriers: arrivals are counted in the round word, the last one moves it to
// the next generation and wakes the others.
#include "adt/system/adtbar.h"

#include "adt/system/adtsyckit.h"
#include "adt/system/adtthd.h"

namespace kvn {

namespace {

// The round word on the count's number word: arrivals change it without a
// wake (nobody waits for them), the release and the cancel wake the waiters.
struct roundword_t {
    basiclock_t & lock;

    std::uint32_t getnumb() const noexcept { return lock.getnumb(); }
    std::uint32_t arrive(std::uint32_t now, std::uint32_t next) noexcept { return lock.atom_t::test(now, next); }
    std::uint32_t release(std::uint32_t now, std::uint32_t next) noexcept { return lock.test(now, next); }
    void cancel() noexcept { lock.exchange(syckit::roundcancelled); }
    bool awaitleave(std::uint32_t from, std::uint32_t mask, std::uint32_t cancel) noexcept {
        return lock.awaitleave(from, mask, cancel);
    }
    bool awaitleave(std::uint32_t from, std::uint32_t mask, std::uint32_t cancel, period_t const & limit) {
        return lock.awaitleave(from, mask, cancel, limit);
    }
};

using parts = syckit::barrier_t<cond_t, gate_t, roundword_t>;

static_assert(barr_t::maxparties <= syckit::mostparties);

}  // namespace

barr_t const & barr_t::sample() {
    static barr_t const s;
    return s;
}

barr_t::barr_t() noexcept : barr_t(false, 2) {}

barr_t::barr_t(bool owned, std::uint32_t parties) noexcept
    : cond_t(owned, false),
      count_(0, nullptr),
      entry_(false, true),
      done_(false, true),
      parties_(syckit::partiesof(parties, maxparties)) {}

barr_t::~barr_t() {}

std::uint32_t barr_t::countinside() const noexcept { return syckit::insideof(count_.getnumb()); }

bool barr_t::doawait(std::uint64_t until) {
    return parts{*this, entry_, done_, roundword_t{count_}, parties_}.await(until, [this] {
        void const * const owner = getowner();
        return owner == nullptr || owner == thread_t::getcurrent();
    });
}

bool barr_t::awaitopen() noexcept { return thread_t::getcurrent() != nullptr && doawait(syckit::nodeadline); }

bool barr_t::awaitopen(period_t const & limit) {
    return thread_t::getcurrent() != nullptr && doawait(syckit::deadlineof(limit));
}

bool barr_t::cancel() noexcept { return parts{*this, entry_, done_, roundword_t{count_}, parties_}.cancel(); }

}  // namespace kvn
