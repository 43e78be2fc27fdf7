// Console colours, colour pairs and palettes.
#include "adt/containers/adtcol.h"

namespace kvn {

// ---- rgbcol_t --------------------------------------------------------------------

rgbcol_t const & rgbcol_t::sample() {
    // Built on the first call and shared by all later ones, so callers must not rely on having an
    // object of their own.
    static rgbcol_t const s;
    return s;
}

// The order is red, blue, green, as in the mask bits, not the usual red, green, blue; swapped
// arguments would still compile. Mask 10 gives 0, 1, 0, 1.
void rgbcol_t::getinfo(std::uint32_t & red, std::uint32_t & blue, std::uint32_t & green,
                       std::uint32_t & flag) const noexcept {
    red = getred();
    blue = getblue();
    green = getgreen();
    flag = getflags();
}

bool rgbcol_t::serialize(packetbuf_t &, bool) const noexcept { return false; }

bool rgbcol_t::deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

// ---- rgbpair_t -------------------------------------------------------------------

rgbpair_t const & rgbpair_t::sample() {
    static rgbpair_t const s;
    return s;
}

bias_t rgbpair_t::comparewith(rgbpair_t const & other) const noexcept {
    bias_t const b = fg_.comparewith(other.fg_);
    // The background counts only on equal foregrounds: (1, 15) against (2, 0) is settled by 1
    // against 2.
    return b.eq() ? bg_.comparewith(other.bg_) : b;
}

bool rgbpair_t::serialize(packetbuf_t &, bool) const noexcept { return false; }

bool rgbpair_t::deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

// ---- palette_t -------------------------------------------------------------------

palette_t const & palette_t::sample() {
    static palette_t const s;
    return s;
}

palette_t & palette_t::operator=(palette_t const & other) noexcept {
    // The qualifier selects the base assignment; without it this operator would call itself.
    string_t::operator=(other);
    format_ = other.format_;
    return *this;
}

palette_t::~palette_t() = default;

void palette_t::setvalueat(std::uint32_t i, std::uint32_t v) {
    // setord is reached only with an index isindex accepts, the same guard getvalueat puts before
    // getord.
    if (isindex(i)) setord(i, v);
}

bool palette_t::serialize(packetbuf_t &, bool) const noexcept { return false; }

bool palette_t::deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

}  // namespace kvn
