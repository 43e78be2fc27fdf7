// The counter with its own guard.
#include "adt/system/adtcnt.h"

#include "adt/types/adtpkt.h"

namespace kvn {

// A copy of a trashed guard is cancelled in its own right (the copy's mark
// names the copy); any other source gives a free guard.
counter_t::counter_t(counter_t const & other) noexcept
    : object_t(other), guard_(other.istrashed() ? other.guard_ : guard_t()), value_(other.rawecho()) {}

// The guard is replaced only when a trashed counter is involved: between two usable counters this
// one keeps its own guard, so a hold on it lasts through the assignment. The value is stored
// without taking the guard.
counter_t & counter_t::operator=(counter_t const & other) noexcept {
    if (this == &other) return *this;
    ref().store(other.rawecho());
    if (other.istrashed()) {
        guard_ = other.guard_;
    } else if (istrashed()) {
        guard_ = guard_t();
    }
    return *this;
}

counter_t::~counter_t() {}

counter_t const & counter_t::sample() {
    static counter_t const s;
    return s;
}

// Runs f with the guard held and passes on its answer, the value before the change. It is const so
// that lockecho can use it; the changing forms capture their own non-const this in f.
template <class F>
std::uint32_t counter_t::underguard(F && f) const noexcept {
    if (!guard_.awaitup()) return 0;
    std::uint32_t const before = f();
    guard_.down();
    return before;
}

std::uint32_t counter_t::lockecho() const noexcept {
    return underguard([&] { return rawecho(); });
}

std::uint32_t counter_t::lockoffset(std::int32_t delta) noexcept {
    return underguard([&] { return rawoffset(delta); });
}

std::uint32_t counter_t::lockexchange(std::uint32_t value) noexcept {
    return underguard([&] { return rawexchange(value); });
}

std::uint32_t counter_t::locktest(std::uint32_t expected, std::uint32_t value) noexcept {
    return underguard([&] { return rawtest(expected, value); });
}

bool counter_t::trash() noexcept {
    if (guard_.iscancelled()) return true;
    // The wait can fail because another holder cancelled the guard meanwhile, which counts as
    // success, or because the calling thread cannot take it at all, which answers false.
    if (!guard_.awaitup()) return guard_.iscancelled();
    return guard_.cancel();
}

bias_t counter_t::comparewith(counter_t const & other) const noexcept {
    std::uint32_t const a = rawecho();
    std::uint32_t const b = other.rawecho();
    return bias_t::order(a, b);
}

bool counter_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    xword_t const word(rawecho());
    return pb.packfrom(rvalue_t(word), true);
}

bool counter_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    // Reading moves a local cursor, so pos follows only once the word has been stored.
    std::uint32_t at = pos;
    xword_t word;
    if (!pb.unpackinto(lvalue_t(word), at)) return false;
    ref().store(word);
    pos = at;
    return true;
}

}  // namespace kvn
