// Barriers: arrivals pass the entry gate one at a time and are counted; the
// last one releases the round, waits until the others have left and resets
// the barrier for the next round.
#include "adt/system/adtbar.h"

#include "adt/system/adtthd.h"
#include "adt/time/adtprd.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

constexpr std::uint64_t nodeadline = ~std::uint64_t(0);
constexpr std::uint32_t refused = ~std::uint32_t(0);

std::uint32_t partiesof(std::uint32_t n) noexcept {
    if (n == 0) return 2;
    return n > barr_t::maxparties ? barr_t::maxparties : n;
}

// The wait for c, bounded by until on the wait clock.
bool waituntil(cond_t & c, std::uint64_t until) {
    if (until == nodeadline) return c.awaittrue();
    std::uint64_t const now = os::waitclockns();
    return now < until && c.awaittrue(period_t(double(until - now) / 1e6, itv_millisec));
}

bool passuntil(gate_t & g, std::uint64_t until) {
    if (until == nodeadline) return g.awaitopen();
    std::uint64_t const now = os::waitclockns();
    return now < until && g.awaitopen(period_t(double(until - now) / 1e6, itv_millisec));
}

}  // namespace

barr_t const & barr_t::sample() {
    static barr_t const s;
    return s;
}

barr_t::barr_t() noexcept : barr_t(false, 2) {}

barr_t::barr_t(bool owned, std::uint32_t parties) noexcept
    : cond_t(owned, false), count_(0, nullptr), entry_(false, true), done_(false, true), parties_(partiesof(parties)) {}

barr_t::~barr_t() {}

std::uint32_t barr_t::arrive(bool mayrelease) noexcept {
    std::uint32_t now = count_.getnumb();
    for (;;) {
        std::uint32_t const inside = (now & ~released) + 1;
        bool const last = inside >= parties_;
        if (last && !mayrelease) return refused;
        std::uint32_t const was = count_.test(now, last ? (inside | released) : inside);
        if (was == now) return now;
        now = was;
    }
}

bool barr_t::giveup() noexcept {
    std::uint32_t now = count_.getnumb();
    for (;;) {
        if ((now & released) != 0) return false;
        std::uint32_t const was = count_.test(now, now - 1);
        if (was == now) return true;
        now = was;
    }
}

// The last of the released parties to leave tells the last arrival that the
// round is over.
bool barr_t::leavereleased() {
    std::uint32_t const before = count_.decrement() & ~released;
    if (before == 2) return done_.settrue();
    return true;
}

bool barr_t::lastarrival() {
    if (!settrue()) return false;
    if (!done_.awaittrue()) return false;
    count_.exchange(std::uint32_t(0));
    if (!setfalse()) return false;
    return entry_.setopen();
}

bool barr_t::doawait(std::uint64_t until) {
    if (!passuntil(entry_, until)) return false;
    void const * const owner = getowner();
    bool const mayrelease = owner == nullptr || owner == thread_t::getcurrent();
    std::uint32_t const before = arrive(mayrelease);
    if (before == refused) {
        entry_.setopen();
        return false;
    }
    if ((before & ~released) + 1 >= parties_) return lastarrival();
    if (!done_.setfalse() || !entry_.setopen()) return false;
    if (waituntil(*this, until)) return leavereleased();
    if (iscancelled()) return false;
    // Timed out: leave the round, unless its last party has just arrived.
    if (giveup()) return false;
    return leavereleased();
}

bool barr_t::awaitopen() noexcept { return thread_t::getcurrent() != nullptr && doawait(nodeadline); }

bool barr_t::awaitopen(period_t const & limit) {
    if (thread_t::getcurrent() == nullptr) return false;
    std::uint64_t const nanos = limit.getnanosec();
    std::uint64_t const now = os::waitclockns();
    return doawait(nanos >= nodeadline - now ? nodeadline - 1 : now + nanos);
}

bool barr_t::cancel() noexcept {
    if (!cond_t::cancel()) return false;
    if (!entry_.cancel()) return false;
    return done_.cancel();
}

}  // namespace kvn
