// Positions and offsets: checks, comparisons and serialised forms.
//
// Every form is written in one packing call and read in one unpacking call
// into temporaries, so a failed write adds nothing to the buffer and a failed
// read leaves the object and the read position as they were.
#include "adt/adtpos.h"

#include "adt/adtpkt.h"

namespace kvn {

namespace {

// Two-word order: first words as unsigned numbers, then second words.
bias_t comparewords(ucard_t a1, std::uint32_t a2, ucard_t b1, std::uint32_t b2) noexcept {
    if (a1 != b1) return bias_t(a1 < b1 ? cmp_lt : cmp_gt);
    if (a2 != b2) return bias_t(a2 < b2 ? cmp_lt : cmp_gt);
    return bias_t(cmp_eq);
}

ucard_t addressword(void const * p) noexcept { return ucard_t(reinterpret_cast<std::uintptr_t>(p)); }

template <std::uint32_t N>
bool packall(packetbuf_t & pb, bool append, rvalue_t const (&fields)[N]) {
    if (!append) return false;
    return pb.packfrom(fields, N, true);
}

template <std::uint32_t N>
bool unpackall(packetbuf_t const & pb, std::uint32_t & pos, lvalue_t const (&fields)[N]) {
    return pb.unpackinto(fields, N, pos, false);
}

}  // namespace

// ---- pos_t ---------------------------------------------------------------------------

pos_t const & pos_t::sample() {
    static pos_t const s;
    return s;
}

pos_t const & pos_t::nil() {
    static pos_t const n;
    return n;
}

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
    xword_t const segment(segment_);
    xword_t const offset(offset_);
    return packall(pb, append, {rvalue_t(segment), rvalue_t(offset)});
}

bool pos_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    xword_t segment(nilword);
    xword_t offset(nilword);
    if (!unpackall(pb, pos, {lvalue_t(segment), lvalue_t(offset)})) return false;
    setsegment(segment, offset);
    return true;
}

// ---- poslot_t ------------------------------------------------------------------------

poslot_t const & poslot_t::sample() {
    static poslot_t const s;
    return s;
}

poslot_t const & poslot_t::nil() {
    static poslot_t const n;
    return n;
}

bias_t poslot_t::comparewith(poslot_t const & other) const noexcept {
    if (slot_ != other.slot_) return bias_t(cmp_nd);
    return pos_.comparewith(other.pos_);
}

bool poslot_t::serialize(packetbuf_t & pb, bool append) const {
    xword_t const slot(slot_);
    return packall(pb, append, {rvalue_t(pos_), rvalue_t(slot)});
}

bool poslot_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    pos_t place;
    xword_t slot(0);
    if (!unpackall(pb, pos, {lvalue_t(place), lvalue_t(slot)})) return false;
    setposlot(place, slot);
    return true;
}

// ---- pospos_t ------------------------------------------------------------------------

pospos_t const & pospos_t::sample() {
    static pospos_t const s;
    return s;
}

pospos_t const & pospos_t::nil() {
    static pospos_t const n;
    return n;
}

bias_t pospos_t::comparewith(pospos_t const & other) const noexcept {
    bias_t const high = hi_.comparewith(other.hi_);
    return high.eq() ? lo_.comparewith(other.lo_) : high;
}

bool pospos_t::serialize(packetbuf_t & pb, bool append) const {
    return packall(pb, append, {rvalue_t(hi_), rvalue_t(lo_)});
}

bool pospos_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    pos_t hi;
    pos_t lo;
    if (!unpackall(pb, pos, {lvalue_t(hi), lvalue_t(lo)})) return false;
    sethilo(hi, lo);
    return true;
}

// ---- spoff_t -------------------------------------------------------------------------

spoff_t const & spoff_t::sample() {
    static spoff_t const s;
    return s;
}

bias_t spoff_t::comparewith(spoff_t const & other) const noexcept {
    return comparewords(spot_, offset_, other.spot_, other.offset_);
}

bool spoff_t::serialize(packetbuf_t & pb, bool append) const {
    xword_t const offset(offset_);
    return packall(pb, append, {rvalue_t(spot_), rvalue_t(offset)});
}

bool spoff_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    ucard_t spot = 0;
    xword_t offset(0);
    if (!unpackall(pb, pos, {lvalue_t(spot), lvalue_t(offset)})) return false;
    setspoff(spot, offset);
    return true;
}

// ---- hdloff_t ------------------------------------------------------------------------

hdloff_t const & hdloff_t::sample() {
    static hdloff_t const s;
    return s;
}

hdloff_t const & hdloff_t::nil() {
    static hdloff_t const n;
    return n;
}

void hdloff_t::chkisnil() const {
    if (!isnil()) KVN_RAISE(err_position);
}

void hdloff_t::chkisnotnil() const {
    if (isnil()) KVN_RAISE(err_position);
}

bias_t hdloff_t::comparewith(hdloff_t const & other) const noexcept {
    return comparewords(addressword(hdl_), offset_, addressword(other.hdl_), other.offset_);
}

bool hdloff_t::serialize(packetbuf_t & pb, bool append) const {
    xword_t const offset(offset_);
    return packall(pb, append, {rvalue_t(hdl_), rvalue_t(offset)});
}

bool hdloff_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    hdl_t hdl = nullptr;
    xword_t offset(0);
    if (!unpackall(pb, pos, {lvalue_t(hdl), lvalue_t(offset)})) return false;
    sethdloff(hdl, offset);
    return true;
}

// ---- ptroff_t ------------------------------------------------------------------------

ptroff_t const & ptroff_t::sample() {
    static ptroff_t const s;
    return s;
}

ptroff_t const & ptroff_t::nil() {
    static ptroff_t const n;
    return n;
}

void ptroff_t::chkisnil() const { hdloff_t(*this).chkisnil(); }

void ptroff_t::chkisnotnil() const { hdloff_t(*this).chkisnotnil(); }

bias_t ptroff_t::comparewith(ptroff_t const & other) const noexcept {
    return comparewords(addressword(ptr_), offset_, addressword(other.ptr_), other.offset_);
}

bool ptroff_t::serialize(packetbuf_t & pb, bool append) const {
    xword_t const offset(offset_);
    return packall(pb, append, {rvalue_t(ptr_), rvalue_t(offset)});
}

bool ptroff_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    ptr_t ptr = nullptr;
    xword_t offset(0);
    if (!unpackall(pb, pos, {lvalue_t(ptr), lvalue_t(offset)})) return false;
    setptroff(ptr, offset);
    return true;
}

}  // namespace kvn
