// The stored form of a table node, one packet per node: four header words,
// then the entries. Packets come from the file, so reading checks every
// count against the bytes that remain, every type number before a value is
// built from it and the links before the node takes them, and changes the
// node only once the whole packet has been read.
#include <cstdint>

#include "adt/containers/adtarr.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "pod/podtbn.h"
#include "pod/podwrd.h"

namespace kvn {

namespace {

// The smallest packed value: a type number of 4 bytes before a value of at
// least one byte, or the value alone.
constexpr std::uint32_t typedbytes = 5;
constexpr std::uint32_t untypedbytes = 1;
constexpr std::uint32_t wordbytes = 4;

std::uint32_t minvalue(typeid_t fixed) noexcept { return fixed == tid_none ? typedbytes : untypedbytes; }

// A type number from data names a registered type whose values are written
// and can be read back.
bool isreadable(typeid_t t) {
    if (!curator_t::isvalid(t)) return false;
    try {
        array_t::chkreadable(t);
    } catch (error_t const &) {
        return false;
    }
    return true;
}

using podwrd::packword;
using podwrd::readword;

// A value of exactly the fixed type, or of any type with its number first
// when fixed is 0.
bool packvalue(packetbuf_t & pb, rvalue_t const & v, typeid_t fixed) {
    typeid_t const t = v.gettypeid();
    if (t == tid_none || v.getdata() == nullptr) return false;
    if (fixed != tid_none && t != fixed) return false;
    if (!curator_t::isvalid(t) || !curator_t::lookup(t).serializable()) return false;
    if (fixed == tid_none && !pb.packfrom(rvalue_t(t), true)) return false;
    return pb.packfrom(v, true);
}

// The value packvalue wrote, into u; false, pos unchanged, for a type that
// cannot be read or a value that does not read.
bool readvalue(packetbuf_t const & pb, std::uint32_t & pos, typeid_t fixed, union_t & u) {
    std::uint32_t at = pos;
    typeid_t t = fixed;
    if (t == tid_none && !pb.unpackinto(lvalue_t(t), at)) return false;
    if (!isreadable(t)) return false;
    try {
        u.create(t);
        if (!pb.unpackinto(u.grabvalue(), at)) return false;
    } catch (error_t const &) {
        // A value that holds types of its own that cannot be read.
        return false;
    }
    pos = at;
    return true;
}

// Whether n more items of at least each bytes can lie in the bytes left.
bool fits(packetbuf_t const & pb, std::uint32_t pos, std::uint64_t n, std::uint32_t each) {
    std::uint32_t const size = pb.getsize();
    return pos <= size && n * each <= size - pos;
}

}  // namespace

bool tblnode_t::packentry(triple_t const & entry, typeid_t keytype, typeid_t datatype, packetbuf_t & out) const {
    if (entry.getcount() != 3 || entry.getbodytype() != tid_vector || entry.gettailtype() != tid_xword) return false;
    if (!packvalue(out, entry.getheadval(), keytype)) return false;
    if (isleaf()) {
        vector_t const & values = static_cast<vector_t const &>(entry.getbodyval());
        std::uint32_t const n = values.getcount();
        if (!packword(out, n)) return false;
        for (std::uint32_t j = 0; j < n; ++j) {
            union_t const & u = static_cast<union_t const &>(values.geteltat(values.getlbound() + j));
            if (!u.hasdata() || !packvalue(out, u.getvalue(), datatype)) return false;
        }
    }
    return packword(out, static_cast<xword_t const &>(entry.gettailval()));
}

bool tblnode_t::packinto(typeid_t keytype, typeid_t datatype, packetbuf_t & buffer) const {
    packetbuf_t out(buffer.getorder(), true);
    std::uint32_t const flags = (flags_ & ~versionmask) | (storedversion << versionshift);
    if (!packword(out, ct_) || !packword(out, flags) || !packword(out, nextn_) || !packword(out, firstn_)) return false;
    for (std::uint32_t i = 0; i < ct_; ++i)
        if (!packentry(at(i), keytype, datatype, out)) return false;
    buffer.injectbuf(out, false);
    return true;
}

bool tblnode_t::unpackfrom(typeid_t keytype, typeid_t datatype, packetbuf_t const & buffer) {
    std::uint32_t pos = 0;
    std::uint32_t count = 0, flags = 0, next = 0, first = 0;
    if (!readword(buffer, pos, count) || !readword(buffer, pos, flags) || !readword(buffer, pos, next) ||
        !readword(buffer, pos, first))
        return false;
    bool const root = (flags & rootflag) != 0;
    bool const leaf = (flags & leafflag) != 0;
    if (count > maxctof(rank_, root)) return false;
    if (count != 0) {
        if (count < minctof(rank_, root)) return false;
        std::uint32_t const version = flags >> versionshift;
        if (version > storedversion) return false;
        if ((keytype != tid_none && !isreadable(keytype)) || (datatype != tid_none && !isreadable(datatype)))
            return false;
        // A link to the node itself would make a walk stand still; index 0
        // is the root, which no link names.
        bool const known = vnode_.isnotnil() && vnode_.getoffset() != 0;
        auto const isself = [&](std::uint32_t link) { return known && link == vnode_.getoffset(); };
        if (isself(first) || isself(next) || (!leaf && first == 0)) return false;
        std::uint32_t const linkbytes = version == 0 ? 2 * wordbytes : wordbytes;
        std::uint32_t const entrybytes = minvalue(keytype) + (leaf ? wordbytes : 0) + linkbytes;
        if (!fits(buffer, pos, count, entrybytes)) return false;

        vector_t entries(0, count - 1, tid_triple);
        for (std::uint32_t i = 0; i < count; ++i) {
            union_t key;
            if (!readvalue(buffer, pos, keytype, key)) return false;
            vector_t values;
            if (leaf) {
                std::uint32_t n = 0;
                if (!readword(buffer, pos, n) || !fits(buffer, pos, n, minvalue(datatype))) return false;
                if (n != 0) values.create(0, n - 1, tid_union);
                for (std::uint32_t j = 0; j < n; ++j)
                    if (!readvalue(buffer, pos, datatype, static_cast<union_t &>(values.geteltref(j)))) return false;
            }
            if (version == 0) {
                typeid_t t = tid_none;
                if (!buffer.unpackinto(lvalue_t(t), pos) || t != tid_xword) return false;
            }
            std::uint32_t link = 0;
            if (!readword(buffer, pos, link)) return false;
            if (!leaf && (link == 0 || isself(link))) return false;
            static_cast<triple_t &>(entries.geteltref(i)) = makeentry(key.getvalue(), values, link);
        }
        static_cast<vector_t &>(*this) = std::move(entries);
    } else {
        vector_t::destroy();
    }
    ct_ = count;
    flags_ = flags;
    nextn_ = next;
    firstn_ = first;
    return true;
}

// ---- the compressed node -----------------------------------------------------------

tblnodex_t const & tblnodex_t::sample() {
    static tblnodex_t const empty;
    return empty;
}

tblnodex_t::~tblnodex_t() = default;

bool tblnodex_t::packinto(typeid_t keytype, typeid_t datatype, packetbuf_t & buffer) const {
    packetbuf_t plain(buffer.getorder(), true);
    if (!tblnode_t::packinto(keytype, datatype, plain)) return false;
    packetbuf_t packed;
    if (!plain.compinto(packed)) return false;
    buffer.injectbuf(packed, false);
    return true;
}

bool tblnodex_t::unpackfrom(typeid_t keytype, typeid_t datatype, packetbuf_t const & buffer) {
    packetbuf_t plain;
    if (!buffer.decompinto(plain)) return false;
    return tblnode_t::unpackfrom(keytype, datatype, plain);
}

}  // namespace kvn
