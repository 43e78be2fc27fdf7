// Barriers: arrivals pass the entry gate one at a time and are counted; the
// last one releases the round, waits until the others have left and resets
// the barrier for the next round.
#include "adt/system/adtbar.h"

#include "adt/system/adtsyckit.h"
#include "adt/system/adtthd.h"

namespace kvn {

namespace {

using parts = syckit::barrier_t<cond_t, gate_t, atom_t>;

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

bool barr_t::doawait(std::uint64_t until) {
    return parts{*this, entry_, done_, count_, parties_, released}.await(until, [this] {
        void const * const owner = getowner();
        return owner == nullptr || owner == thread_t::getcurrent();
    });
}

bool barr_t::awaitopen() noexcept { return thread_t::getcurrent() != nullptr && doawait(syckit::nodeadline); }

bool barr_t::awaitopen(period_t const & limit) {
    return thread_t::getcurrent() != nullptr && doawait(syckit::deadlineof(limit));
}

bool barr_t::cancel() noexcept { return parts{*this, entry_, done_, count_, parties_, released}.cancel(); }

}  // namespace kvn
