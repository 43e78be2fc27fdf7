// bias_t: the result of every three-way comparison.
#include "adt/types/adtbia.h"

#include "adt/types/adtpkt.h"

namespace kvn {

bias_t const & bias_t::sample() {
    static bias_t const s;
    return s;
}

bias_t bias_t::comparewith(bias_t const & other) const noexcept {
    if (cmp_ < other.cmp_) return bias_t(cmp_lt);
    if (cmp_ > other.cmp_) return bias_t(cmp_gt);
    return bias_t(cmp_eq);
}

bool bias_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    xword_t const word(static_cast<std::uint32_t>(cmp_));
    return pb.packfrom(rvalue_t(word), true);
}

bool bias_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    xword_t word;
    if (!pb.unpackinto(lvalue_t(word), at)) return false;
    // Only the four results are words of this class.
    if (!system_t::iscmp(word)) return false;
    cmp_ = static_cast<cmp_t>(std::uint32_t(word));
    pos = at;
    return true;
}

}  // namespace kvn
