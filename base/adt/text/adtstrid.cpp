// String identifiers, pairs and items: comparison and serialised forms.
#include "adt/text/adtstrid.h"

#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

bool packword(packetbuf_t & pb, std::uint32_t v) { return pb.packfrom(rvalue_t(xword_t(v)), true); }

bool unpackword(packetbuf_t const & pb, std::uint32_t & pos, std::uint32_t & v) {
    xword_t w;
    if (!pb.unpackinto(lvalue_t(w), pos)) return false;
    v = w;
    return true;
}

}  // namespace

strid_t const & strid_t::sample() {
    static strid_t const s;
    return s;
}

bias_t strid_t::comparewith(strid_t const & other) const {
    if (id_ != other.id_) return id_ < other.id_ ? bias_t(cmp_lt) : bias_t(cmp_gt);
    return name_.comparewith(other.name_);
}

bool strid_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    return packword(pb, id_) && name_.serialize(pb, true);
}

// Each reader fills a fresh value, so a refused read leaves this value and
// the position as they were.
bool strid_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    strid_t fresh;
    if (!unpackword(pb, at, fresh.id_) || !fresh.name_.deserialize(pb, at)) return false;
    *this = fresh;
    pos = at;
    return true;
}

strstr_t const & strstr_t::sample() {
    static strstr_t const s;
    return s;
}

bias_t strstr_t::comparewith(strstr_t const & other) const {
    bias_t const r = name_.comparewith(other.name_);
    return r.eq() ? value_.comparewith(other.value_) : r;
}

bool strstr_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    return name_.serialize(pb, true) && value_.serialize(pb, true);
}

bool strstr_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    strstr_t fresh;
    if (!fresh.name_.deserialize(pb, at) || !fresh.value_.deserialize(pb, at)) return false;
    *this = fresh;
    pos = at;
    return true;
}

stritem_t const & stritem_t::sample() {
    static stritem_t const s;
    return s;
}

bool stritem_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    return packword(pb, state_) && data_.serialize(pb, true) && name_.serialize(pb, true);
}

bool stritem_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    stritem_t fresh;
    if (!unpackword(pb, at, fresh.state_) || !fresh.data_.deserialize(pb, at) || !fresh.name_.deserialize(pb, at))
        return false;
    *this = fresh;
    pos = at;
    return true;
}

}  // namespace kvn
