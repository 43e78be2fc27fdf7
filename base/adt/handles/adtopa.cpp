// opaque_t: a shared handle with an owner address and a knob.
#include "adt/handles/adtopa.h"

#include <cstdint>
#include <utility>

namespace kvn {

opaque_t const & opaque_t::sample() {
    static opaque_t const nil;
    return nil;
}

opaque_t::~opaque_t() = default;

opaque_t & opaque_t::operator=(opaque_t const & other) noexcept {
    if (this != &other) setdata(other, other.owner_, other.knob_);
    return *this;
}

void opaque_t::swap(opaque_t & other) noexcept {
    ref_t::swap(other);
    std::swap(owner_, other.owner_);
    std::swap(knob_, other.knob_);
}

void opaque_t::setdata(ref_t const & handle, void const * owner, std::uint32_t knob) noexcept {
    ref_t::operator=(handle);
    owner_ = owner;
    knob_ = knob;
}

void opaque_t::sethandle(ref_t const & handle, std::uint32_t knob) noexcept {
    ref_t::operator=(handle);
    knob_ = knob;
}

void opaque_t::chkisnil() const {
    if (isnotnil()) KVN_RAISE(err_nilstate);
}

void opaque_t::chkisnotnil() const {
    if (isnil()) KVN_RAISE(err_nilstate);
}

bool opaque_t::serialize(packetbuf_t &, bool) const noexcept { return false; }

bool opaque_t::deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

bias_t opaque_t::comparewith(opaque_t const & other) const {
    bias_t const byhandle = ref_t::comparewith(other);
    if (!byhandle.eq()) return byhandle;
    bias_t r = bias_t::order(reinterpret_cast<std::uintptr_t>(owner_), reinterpret_cast<std::uintptr_t>(other.owner_));
    if (r.eq()) r = bias_t::order(knob_, other.knob_);
    return r;
}

}  // namespace kvn
