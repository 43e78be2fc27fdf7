// oid_t: a name and a type number.
#include "adt/containers/adtoid.h"

#include "adt/types/adtpkt.h"

namespace kvn {

oid_t const & oid_t::sample() {
    static oid_t const s;
    return s;
}

oid_t::~oid_t() {}

oid_t & oid_t::operator=(oid_t const & other) noexcept {
    name_ = other.name_;
    tid_ = other.tid_;
    return *this;
}

bias_t oid_t::comparewith(oid_t const & other) const {
    std::uint32_t const a = static_cast<std::uint32_t>(tid_);
    std::uint32_t const b = static_cast<std::uint32_t>(other.tid_);
    if (a < b) return bias_t(cmp_lt);
    if (a > b) return bias_t(cmp_gt);
    return name_.comparewith(other.name_);
}

bool oid_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    // Both parts go to a scratch buffer first so that a failure writes
    // nothing.
    packetbuf_t part(pb.getorder(), pb.isvalid());
    if (!part.packfrom(rvalue_t(tid_), true)) return false;
    if (!name_.serialize(part, true)) return false;
    pb.injectbuf(part, true);
    return true;
}

bool oid_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    // Both parts are read into locals and stored only when both were read.
    std::uint32_t at = pos;
    typeid_t tid = tid_none;
    string_t name;
    if (!pb.unpackinto(lvalue_t(tid), at)) return false;
    if (!name.deserialize(pb, at)) return false;
    name_ = name;
    tid_ = tid;
    pos = at;
    return true;
}

}  // namespace kvn
