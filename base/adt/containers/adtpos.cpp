// Positions and offsets: checks, comparisons and serialised forms.
//
// Every form is written in one packing call and read in one unpacking call
// into temporaries, so a failed write adds nothing to the buffer and a failed
// read leaves the object and the read position as they were.
#include "adt/containers/adtpos.h"

#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

// Two-word order: first words as unsigned numbers, then second words.
bias_t comparewords(ucard_t a1, std::uint32_t a2, ucard_t b1, std::uint32_t b2) noexcept {
    if (a1 != b1) return bias_t(a1 < b1 ? cmp_lt : cmp_gt);
    if (a2 != b2) return bias_t(a2 < b2 ? cmp_lt : cmp_gt);
    return bias_t(cmp_eq);
}

ucard_t addressword(void const * p) noexcept { return ucard_t(reinterpret_cast<std::uintptr_t>(p)); }

// The shared default-built value of T behind its sample() (use 0) and its
// nil() (use 1): built on first use, it lives to the end of the program.
template <class T, int Use>
T const & shared() {
    static T const value;
    return value;
}

// Every record here is two fields. They are written in order, with no type
// number or length, in append mode only.
template <class F, class S>
bool packpair(packetbuf_t & pb, bool append, F const & first, S const & second) {
    if (!append) return false;
    rvalue_t const fields[2] = {rvalue_t(first), rvalue_t(second)};
    return pb.packfrom(fields, 2, true);
}

// The two fields read as the wire types F and S into temporaries, which
// reach first and second only when the whole read succeeds.
template <class F, class S, class M, class N>
bool unpackpair(packetbuf_t const & pb, std::uint32_t & pos, M & first, N & second) {
    F one{};
    S two{};
    lvalue_t const fields[2] = {lvalue_t(one), lvalue_t(two)};
    if (!pb.unpackinto(fields, 2, pos, false)) return false;
    first = M(one);
    second = N(two);
    return true;
}

}  // namespace

// ---- pos_t ---------------------------------------------------------------------------

pos_t const & pos_t::sample() { return shared<pos_t, 0>(); }
pos_t const & pos_t::nil() { return shared<pos_t, 1>(); }

void pos_t::chkisnil() const {
    if (!isnil()) KVN_RAISE(err_position);
}

void pos_t::chkisnotnil() const {
    if (isnil()) KVN_RAISE(err_position);
}

bias_t pos_t::comparewith(pos_t const & other) const noexcept {
    return comparewords(segment_, offset_, other.segment_, other.offset_);
}

bool pos_t::serialize(packetbuf_t & pb, bool append) const {
    return packpair(pb, append, xword_t(segment_), xword_t(offset_));
}

bool pos_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    return unpackpair<xword_t, xword_t>(pb, pos, segment_, offset_);
}

// ---- poslot_t ------------------------------------------------------------------------

poslot_t const & poslot_t::sample() { return shared<poslot_t, 0>(); }
poslot_t const & poslot_t::nil() { return shared<poslot_t, 1>(); }

bias_t poslot_t::comparewith(poslot_t const & other) const noexcept {
    if (slot_ != other.slot_) return bias_t(cmp_nd);
    return pos_.comparewith(other.pos_);
}

bool poslot_t::serialize(packetbuf_t & pb, bool append) const { return packpair(pb, append, pos_, xword_t(slot_)); }

bool poslot_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    return unpackpair<pos_t, xword_t>(pb, pos, pos_, slot_);
}

// ---- pospos_t ------------------------------------------------------------------------

pospos_t const & pospos_t::sample() { return shared<pospos_t, 0>(); }
pospos_t const & pospos_t::nil() { return shared<pospos_t, 1>(); }

bias_t pospos_t::comparewith(pospos_t const & other) const noexcept {
    bias_t const high = hi_.comparewith(other.hi_);
    return high.eq() ? lo_.comparewith(other.lo_) : high;
}

bool pospos_t::serialize(packetbuf_t & pb, bool append) const { return packpair(pb, append, hi_, lo_); }

bool pospos_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    return unpackpair<pos_t, pos_t>(pb, pos, hi_, lo_);
}

// ---- spoff_t -------------------------------------------------------------------------

spoff_t const & spoff_t::sample() { return shared<spoff_t, 0>(); }

bias_t spoff_t::comparewith(spoff_t const & other) const noexcept {
    return comparewords(spot_, offset_, other.spot_, other.offset_);
}

bool spoff_t::serialize(packetbuf_t & pb, bool append) const { return packpair(pb, append, spot_, xword_t(offset_)); }

bool spoff_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    return unpackpair<ucard_t, xword_t>(pb, pos, spot_, offset_);
}

// ---- addroff_t: hdloff_t and ptroff_t ------------------------------------------------

template <class D, class A>
D const & addroff_t<D, A>::sample() {
    return shared<D, 0>();
}

template <class D, class A>
D const & addroff_t<D, A>::nil() {
    return shared<D, 1>();
}

template <class D, class A>
void addroff_t<D, A>::chkisnil() const {
    if (!isnil()) KVN_RAISE(err_position);
}

template <class D, class A>
void addroff_t<D, A>::chkisnotnil() const {
    if (isnil()) KVN_RAISE(err_position);
}

template <class D, class A>
bias_t addroff_t<D, A>::comparewith(D const & other) const noexcept {
    return comparewords(addressword(addr_), offset_, addressword(other.addr_), other.offset_);
}

template <class D, class A>
bool addroff_t<D, A>::serialize(packetbuf_t & pb, bool append) const {
    return packpair(pb, append, addr_, xword_t(offset_));
}

template <class D, class A>
bool addroff_t<D, A>::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    return unpackpair<A, xword_t>(pb, pos, addr_, offset_);
}

template class addroff_t<hdloff_t, hdl_t>;
template class addroff_t<ptroff_t, ptr_t>;

}  // namespace kvn
