// Console colours and colour pairs.
#include "adt/containers/adtrgb.h"

namespace kvn {

rgbcol_t const & rgbcol_t::sample() {
    static rgbcol_t const shared;
    return shared;
}

void rgbcol_t::getinfo(std::uint32_t & r, std::uint32_t & b, std::uint32_t & g, std::uint32_t & flag) const noexcept {
    r = getred();
    b = getblue();
    g = getgreen();
    flag = getflags();
}

void rgbcol_t::setinfo(std::uint32_t r, std::uint32_t b, std::uint32_t g, std::uint32_t flag) noexcept {
    mask_ = static_cast<std::uint8_t>((r & 1u) | ((b & 1u) << 1) | ((g & 1u) << 2) | ((flag & 1u) << 3));
}

rgbpair_t const & rgbpair_t::sample() {
    static rgbpair_t const shared;
    return shared;
}

}  // namespace kvn
