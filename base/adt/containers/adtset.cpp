// Bit sets: the universe over the bit string, members, the searches, the
// member lists, the algebra over two universes and the relations.
//
// Two sets meet only over the numbers both universes hold: the bits of that
// common range are combined or counted with the bit movers of the bit
// string, whatever the offset between the two universes.
#include "adt/containers/adtset.h"

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include "adt/containers/adtvec.h"
#include "adt/types/adtnst.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"

namespace kvn {

namespace {

// The numbers two universes share: lo ... hi, empty when lo > hi.
struct common_t {
    // Both ends are inclusive. For universes 0..31 and 10..50 this is 10..31, 22 numbers; for
    // 0..31 and 40..50 it is lo 40, hi 31, which is empty.
    std::uint64_t lo, hi;
    bool isempty() const noexcept { return lo > hi; }
    // REQUIRES: not empty. The sum fits 32 bits because no universe spans all 2^32 numbers.
    std::uint32_t length() const noexcept { return std::uint32_t(hi - lo + 1); }
};

common_t commonof(bitset_t const & a, bitset_t const & b) noexcept {
    return common_t{std::max(a.getminval(), b.getminval()), std::min(a.getmaxval(), b.getmaxval())};
}

// A universe lo ... hi can be made unless it holds all 2^32 numbers.
void chkuniverse(std::uint32_t lo, std::uint32_t hi) {
    // The span hi - lo + 1 of this one pair would wrap to 0 in 32 bits; every other ordered pair
    // gives 1 to 2^32 - 1.
    if (lo == 0 && hi == 0xFFFFFFFFu) KVN_RAISE(err_index);
}

}  // namespace

// Built through the constructor that takes a maximum, because the default constructor itself
// copies the sample and would come back here.
bitset_t const & bitset_t::sample() {
    static bitset_t const s(31);
    return s;
}

// The bounds must repeat the sample's universe, 0..31, since the bits are taken from it.
bitset_t::bitset_t() noexcept : bitstr_t(sample()), min_(0), max_(31) {}

// The zero bounds are only starting values; makeuniverse sets the real ones once the bits exist.
bitset_t::bitset_t(std::uint32_t max) : min_(0), max_(0) { makeuniverse(0, max, false); }

bitset_t::bitset_t(std::uint32_t a, std::uint32_t b, bool value) : min_(0), max_(0) { makeuniverse(a, b, value); }

bitset_t::bitset_t(std::uint32_t a, std::uint32_t b, rseries_t const & values) : min_(0), max_(0) {
    setelements(a, b, values);
}

// The members c..d are clipped to the universe: 0, 10, 8, 20 gives the universe 0..10 with members
// 8, 9 and 10.
bitset_t::bitset_t(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) : min_(0), max_(0) {
    makeuniverse(a, b, false);
    include(c, d);
}

bitset_t::bitset_t(rseries_t const & values) : min_(0), max_(0) { setelements(values); }

// The complement is taken within the universe of other: {1, 3} over 0..4 becomes {0, 2, 4}.
bitset_t::bitset_t(bitset_t const & other, bool complement) : bitstr_t(other), min_(other.min_), max_(other.max_) {
    if (complement) bitstr_t::flip();
}

// The one-number universe 0..0, without a member, is made first, so shatter is handed a set that
// already has bits and bounds.
bitset_t::bitset_t(string_t const & text) : min_(0), max_(0) {
    makeuniverse(0, 0, false);
    text.shatter(*this);
}

bitset_t::~bitset_t() = default;

// Bits and bounds must change together: bit i stands for the number min_ + i.
bitset_t & bitset_t::operator=(bitset_t const & other) noexcept {
    bitstr_t::operator=(other);
    min_ = other.min_;
    max_ = other.max_;
    return *this;
}

// ---- universe ---------------------------------------------------------------------

void bitset_t::makeuniverse(std::uint32_t a, std::uint32_t b, bool value) {
    // The ends may come in either order.
    std::uint32_t const lo = std::min(a, b), hi = std::max(a, b);
    // Checked before anything changes, so a refused universe leaves the set as it was.
    chkuniverse(lo, hi);
    std::uint32_t const capacity = hi - lo + 1;
    // The present bits are reused when their number already fits. The base getsize is named in
    // full because the set's own getsize counts members. Old contents do not matter, as the fill
    // below writes every bit.
    unsigned char * p = hasdata() && bitstr_t::getsize() == capacity ? bits() : fresh(capacity);
    fillbits(p, 0, capacity, value);
    // The bounds are set last, so a raise further up leaves the old ones in place.
    min_ = lo;
    max_ = hi;
}

bitset_t & bitset_t::setuniverse(std::uint32_t a, std::uint32_t b, bool value) {
    makeuniverse(a, b, value);
    return *this;
}

void bitset_t::chkrange(std::uint32_t a, std::uint32_t b) const {
    if (!hasrange(a, b)) KVN_RAISE(err_index);
}

// ---- members -----------------------------------------------------------------------

bool bitset_t::hasmember(std::uint32_t v) const { return ishosting(v) && getbitof(cbits(), bitof(v)); }

// The number of members, not of bits; the size of the universe is getcapacity.
std::uint32_t bitset_t::getsize() const { return bitstr_t::counteach(true); }

// The answer tells whether v lies in the universe, not whether the set changed: including a
// present member is also true.
bool bitset_t::include(std::uint32_t v) {
    if (!ishosting(v)) return false;
    setbitof(bits(), bitof(v), true);
    return true;
}

bool bitset_t::exclude(std::uint32_t v) {
    if (!ishosting(v)) return false;
    setbitof(bits(), bitof(v), false);
    return true;
}

bool bitset_t::flip(std::uint32_t v) {
    if (!ishosting(v)) return false;
    unsigned char * p = bits();
    setbitof(p, bitof(v), !getbitof(p, bitof(v)));
    return true;
}

bitset_t & bitset_t::include() {
    setall(true);
    return *this;
}

bitset_t & bitset_t::exclude() {
    setall(false);
    return *this;
}

bitset_t & bitset_t::flip() {
    bitstr_t::flip();
    return *this;
}

// The ends may come in either order and are clipped to the universe. Over 10..20, the pair 25, 5
// fills 10..20, while 30, 40 gives lo 30 and hi 20, so nothing is done.
bitset_t & bitset_t::include(std::uint32_t a, std::uint32_t b) {
    std::uint32_t const lo = std::max(std::min(a, b), min_), hi = std::min(std::max(a, b), max_);
    if (lo <= hi) fillbits(bits(), bitof(lo), hi - lo + 1, true);
    return *this;
}

bitset_t & bitset_t::exclude(std::uint32_t a, std::uint32_t b) {
    std::uint32_t const lo = std::max(std::min(a, b), min_), hi = std::min(std::max(a, b), max_);
    if (lo <= hi) fillbits(bits(), bitof(lo), hi - lo + 1, false);
    return *this;
}

// The universe stays as it is, unlike with operator|=, so members of other outside it are dropped.
// The answer counts the members of other in the common range, those already present included: {1,
// 2} including {2, 3} answers 2 when both universes hold all three.
std::uint32_t bitset_t::include(bitset_t const & other) {
    bitset_t const o(other);  // this set may be other, or share its bits
    common_t const c = commonof(*this, o);
    if (c.isempty()) return 0;
    // The index of the first common number in the bits of o. With this set over 0..31 and o over
    // 10..50 it is 0, while the same number is bit 10 here.
    std::uint32_t const s = std::uint32_t(c.lo) - o.min_;
    std::uint32_t const count = countbits(o.cbits(), s, c.length(), true);
    combinebits(bits(), bitof(std::uint32_t(c.lo)), o.cbits(), s, c.length(), bitop_t::bor);
    return count;
}

// Answers the members of other in the common range, whether or not they were members here.
std::uint32_t bitset_t::exclude(bitset_t const & other) {
    bitset_t const o(other);
    common_t const c = commonof(*this, o);
    if (c.isempty()) return 0;
    std::uint32_t const s = std::uint32_t(c.lo) - o.min_;
    std::uint32_t const count = countbits(o.cbits(), s, c.length(), true);
    combinebits(bits(), bitof(std::uint32_t(c.lo)), o.cbits(), s, c.length(), bitop_t::bandnot);
    return count;
}

xword_t const * bitset_t::valuesof(rseries_t const & values) {
    return static_cast<xword_t const *>(values.getas(tid_xword));
}

std::uint32_t bitset_t::include(rseries_t const & values) {
    xword_t const * v = valuesof(values);
    std::uint32_t count = 0;
    // A value that repeats is counted each time and one outside the universe not at all: 3, 3, 99
    // over 0..31 answers 2.
    for (std::uint32_t i = 0; i < values.getextent(); ++i) count += include(std::uint32_t(v[i])) ? 1 : 0;
    return count;
}

std::uint32_t bitset_t::exclude(rseries_t const & values) {
    xword_t const * v = valuesof(values);
    std::uint32_t count = 0;
    // Counts the values the universe holds, even those that were not members before.
    for (std::uint32_t i = 0; i < values.getextent(); ++i) count += exclude(std::uint32_t(v[i])) ? 1 : 0;
    return count;
}

// The universe becomes the tightest span of the values: 7, 3, 9 gives 3..9. A series with both 0
// and 0xFFFFFFFF raises err_index in makeuniverse.
bitset_t & bitset_t::setelements(rseries_t const & values) {
    xword_t const * v = valuesof(values);
    std::uint32_t const n = values.getextent();
    // Without a first value there is no span to take, so the set becomes the empty set over 0..0.
    if (n == 0) {
        makeuniverse(0, 0, false);
        return *this;
    }
    std::uint32_t lo = v[0], hi = v[0];
    for (std::uint32_t i = 1; i < n; ++i) {
        lo = std::min<std::uint32_t>(lo, v[i]);
        hi = std::max<std::uint32_t>(hi, v[i]);
    }
    makeuniverse(lo, hi, false);
    include(values);
    return *this;
}

// Values outside a..b are passed over by include.
bitset_t & bitset_t::setelements(std::uint32_t a, std::uint32_t b, rseries_t const & values) {
    valuesof(values);  // a series of the wrong kind raises before the universe changes
    makeuniverse(a, b, false);
    include(values);
    return *this;
}

// ---- searches ------------------------------------------------------------------------

bool bitset_t::getsmallest(std::uint32_t k, std::uint32_t & v) const {
    // k counts from 1, and v is written only when the answer is true.
    if (k == 0) return false;
    unsigned char const * p = cbits();
    std::uint32_t const n = getcapacity();
    for (std::uint32_t i = 0; i < n;) {
        // The bits are taken in windows of up to 56, from the lowest up; a window with fewer than
        // k members is skipped whole and its count taken off k.
        std::uint32_t const len = std::min(n - i, 56u);
        std::uint64_t w = loadbits(p, i, len);
        std::uint32_t const ones = std::uint32_t(std::popcount(w));
        if (k <= ones) {
            // Each round clears the lowest one bit, so after k - 1 rounds the k-th is lowest. For
            // w = 10110 in binary and k = 2, w becomes 10100 and the bit found is 2. As k is at
            // most the number of ones, w never reaches 0 here.
            for (; k > 1; --k) w &= w - 1;
            v = min_ + i + std::uint32_t(std::countr_zero(w));
            return true;
        }
        k -= ones;
        i += len;
    }
    return false;
}

bool bitset_t::getlargest(std::uint32_t k, std::uint32_t & v) const {
    if (k == 0) return false;
    unsigned char const * p = cbits();
    // The windows run down from the top, so a short one comes last: 100 bits are read as 44..99,
    // then 0..43.
    for (std::uint32_t hi = getcapacity(); hi > 0;) {
        std::uint32_t const len = std::min(hi, 56u);
        hi -= len;
        std::uint64_t w = loadbits(p, hi, len);
        std::uint32_t const ones = std::uint32_t(std::popcount(w));
        if (k <= ones) {
            // The highest one bit of the window; each round below clears it and finds the next.
            // For 10110 in binary and k = 2, top goes from 4 to 2. w is not 0, since k is between
            // 1 and its number of ones.
            std::uint32_t top = 63 - std::uint32_t(std::countl_zero(w));
            for (; k > 1; --k) {
                w &= ~(std::uint64_t(1) << top);
                top = 63 - std::uint32_t(std::countl_zero(w));
            }
            v = min_ + hi + top;
            return true;
        }
        k -= ones;
    }
    return false;
}

bool bitset_t::getmaxle(std::uint32_t value, std::uint32_t & v, bool member) const {
    // A value below the universe has nothing at or before it, while one above is lowered to max_.
    // Over 10..20 with members 12 and 15, 14 finds 12, 100 finds 15 and 11 finds none. With member
    // false the search is for non-members.
    if (value < min_) return false;
    std::uint32_t const i = rfindbit(cbits(), member, 0, bitof(std::min(value, max_)));
    if (i == npos) return false;
    v = min_ + i;
    return true;
}

bool bitset_t::getminge(std::uint32_t value, std::uint32_t & v, bool member) const {
    // The mirror of getmaxle: over 10..20 with members 12 and 15, 5 finds 12, 13 finds 15 and 16
    // finds none.
    if (value > max_) return false;
    std::uint32_t const i = findbit(cbits(), member, bitof(std::max(value, min_)), getcapacity() - 1);
    if (i == npos) return false;
    v = min_ + i;
    return true;
}

// ---- member lists ----------------------------------------------------------------------

template <class F>
void bitset_t::walk(bool member, F && f) const {
    // The pointer is held for the whole walk, so f must not change this set. The numbers reach f
    // in rising order.
    unsigned char const * p = cbits();
    // A universe has at least one number, so this does not wrap.
    std::uint32_t const last = getcapacity() - 1;
    for (std::uint32_t i = findbit(p, member, 0, last); i != npos;
         i = i < last ? findbit(p, member, i + 1, last) : npos)
        f(min_ + i);
}

namespace {

std::uint32_t listinto(vector_t & out, std::vector<xword_t> const & numbers) {
    // An empty std::vector may have a null data pointer, so no series is made from it.
    if (numbers.empty())
        out = vector_t();
    else
        out = vector_t(rseries_t(numbers.data(), std::uint32_t(numbers.size())));
    return std::uint32_t(numbers.size());
}

// "{ ", each number followed by ", ", the last ", " made " }".
std::uint32_t textinto(string_t & out, std::vector<std::uint32_t> const & numbers) {
    // 1 and 5 give "{ 1, 5 }"; no numbers give the two braces with two spaces between them.
    std::u16string text = u"{ ";
    nstring_t number;
    for (std::uint32_t v : numbers) {
        // Unsigned: every number of a universe reads back as itself.
        string_t const digits = number.fmti(std::int32_t(v), nso_udec, nstrfmt_t::noprecision);
        for (std::uint32_t i = 0; i < digits.getlength(); ++i) text += char16_t(digits.getord(i));
        text += u", ";
    }
    // Without a number there is no trailing ", ", and the cut would take away the opening brace
    // instead.
    if (!numbers.empty()) text.resize(text.size() - 2);
    text += u" }";
    // The length is given in bytes, two for each char16_t.
    out = string_t(strhdl_t(text.data(), 2, std::uint32_t(text.size() * 2)));
    return std::uint32_t(numbers.size());
}

}  // namespace

std::uint32_t bitset_t::getmembers(vector_t & out) const {
    std::vector<xword_t> numbers;
    walk(true, [&numbers](std::uint32_t v) { numbers.push_back(xword_t(v)); });
    return listinto(out, numbers);
}

// Non-members are the numbers of the universe that are not in the set; nothing outside it is
// listed.
std::uint32_t bitset_t::getnonmembers(vector_t & out) const {
    std::vector<xword_t> numbers;
    walk(false, [&numbers](std::uint32_t v) { numbers.push_back(xword_t(v)); });
    return listinto(out, numbers);
}

std::uint32_t bitset_t::getmembers(string_t & out) const {
    std::vector<std::uint32_t> numbers;
    walk(true, [&numbers](std::uint32_t v) { numbers.push_back(v); });
    return textinto(out, numbers);
}

std::uint32_t bitset_t::getnonmembers(string_t & out) const {
    std::vector<std::uint32_t> numbers;
    walk(false, [&numbers](std::uint32_t v) { numbers.push_back(v); });
    return textinto(out, numbers);
}

// ---- algebra -------------------------------------------------------------------------------

void bitset_t::widen(bitset_t const & other, bitop_t op) {
    bitset_t const o(other);
    if (hasrange(o)) {
        combinebits(bits(), 0, o.cbits(), 0, getcapacity(), op);
        return;
    }
    // The new universe runs from the lower minimum to the higher maximum, gap included: 0..31 and
    // 40..50 give 0..50, with 32..39 as non-members. If that is all 2^32 numbers, making r raises
    // and this set is unchanged.
    std::uint32_t const lo = std::min(min_, o.min_), hi = std::max(max_, o.max_);
    bitset_t r(lo, hi, false);
    unsigned char * p = r.bits();
    // Each operand goes in at its own offset: for 10..20 and 5..12, lo is 5, so these bits start
    // at 5 and those of o at 0.
    copybits(p, min_ - lo, cbits(), 0, getcapacity());
    // Works for bor and bxor, where a 0 leaves the other bit alone. Bits outside o's universe are
    // not visited, so an operation that must clear them, such as band, cannot go through here.
    combinebits(p, o.min_ - lo, o.cbits(), 0, o.getcapacity(), op);
    *this = r;
}

bitset_t & bitset_t::operator|=(bitset_t const & other) {
    widen(other, bitop_t::bor);
    return *this;
}

bitset_t & bitset_t::operator^=(bitset_t const & other) {
    widen(other, bitop_t::bxor);
    return *this;
}

// The universe stays this set's own; only members can be lost.
bitset_t & bitset_t::operator&=(bitset_t const & other) {
    bitset_t const o(other);
    common_t const c = commonof(*this, o);
    if (c.isempty()) return exclude();
    unsigned char * p = bits();
    std::uint32_t const first = bitof(std::uint32_t(c.lo)), last = bitof(std::uint32_t(c.hi));
    // Outside the common range nothing is a member of other.
    fillbits(p, 0, first, false);
    // With this set over 0..31 and other over 10..20, first is 10 and last is 20: bits 0..9 and
    // then the 11 bits 21..31 are cleared, and the 11 between are combined.
    fillbits(p, last + 1, getcapacity() - 1 - last, false);
    combinebits(p, first, o.cbits(), std::uint32_t(c.lo) - o.min_, c.length(), bitop_t::band);
    return *this;
}

bitset_t & bitset_t::operator-=(bitset_t const & other) {
    exclude(other);
    return *this;
}

// Each set operation as a value: a copy of a, combined with b in place.
bitset_t operator|(bitset_t const & a, bitset_t const & b) { return bitset_t(a) |= b; }
// For & and - the result has the universe of a, so a & b and b & a have the same members but may
// differ in universe.
bitset_t operator&(bitset_t const & a, bitset_t const & b) { return bitset_t(a) &= b; }
bitset_t operator^(bitset_t const & a, bitset_t const & b) { return bitset_t(a) ^= b; }
bitset_t operator-(bitset_t const & a, bitset_t const & b) { return bitset_t(a) -= b; }

// ---- relations -------------------------------------------------------------------------------

std::uint32_t bitset_t::countboth(bitset_t const & other) const {
    // Numbers outside the common range cannot be in both sets, so only that range is counted.
    common_t const c = commonof(*this, other);
    if (c.isempty()) return 0;
    return bitstr_t::countboth(cbits(), bitof(std::uint32_t(c.lo)), other.cbits(), std::uint32_t(c.lo) - other.min_,
                               c.length());
}

void bitset_t::partition(bitset_t const & other, std::uint32_t & onlythis, std::uint32_t & both,
                         std::uint32_t & onlyother) const {
    std::uint32_t const shared = countboth(other);
    std::uint32_t const mine = getsize(), theirs = other.getsize();
    // Neither difference can go below 0, as the shared members are part of both counts. {1, 2, 3}
    // and {3, 4} give 2, 1 and 1.
    onlythis = mine - shared;
    both = shared;
    onlyother = theirs - shared;
}

void bitset_t::partition(bitset_t const & other, bitset_t & onlythis, bitset_t & both, bitset_t & onlyother) const {
    // All three results get the universe spanning both operands, so the includes below drop no
    // member.
    std::uint32_t const lo = std::min(min_, other.min_), hi = std::max(max_, other.max_);
    bitset_t mine(lo, hi, false), theirs(lo, hi, false);
    mine.include(*this);
    theirs.include(other);
    // Copied before the subtraction below takes the shared members out of mine.
    bitset_t common(mine);
    common &= other;
    mine -= other;
    theirs -= *this;
    // The targets may be either operand: they are written last.
    onlythis = mine;
    both = common;
    onlyother = theirs;
}

// A partial order by inclusion: {1} is less than {1, 2}, and {1} against {2} gives the default
// bias_t. Only members count, so {3} over 0..31 equals {3} over 0..100.
bias_t bitset_t::comparewith(bitset_t const & other) const {
    if (this == &other) return bias_t(cmp_eq);
    std::uint32_t mine, both, theirs;
    partition(other, mine, both, theirs);
    if (mine == 0) return bias_t(theirs == 0 ? cmp_eq : cmp_lt);
    return theirs == 0 ? bias_t(cmp_gt) : bias_t();
}

// Equal sets pass too, and an empty set passes against any other.
bool bitset_t::issubseq(bitset_t const & o) const {
    if (this == &o) return true;
    std::uint32_t mine, both, theirs;
    partition(o, mine, both, theirs);
    return mine == 0;
}

bool bitset_t::issuperseq(bitset_t const & o) const {
    if (this == &o) return true;
    std::uint32_t mine, both, theirs;
    partition(o, mine, both, theirs);
    return theirs == 0;
}

bool bitset_t::isdisjoint(bitset_t const & o) const {
    if (this == &o) return false;
    return countboth(o) == 0;
}

// Both sets must have members and share none. An empty set on either side gives false, where
// isdisjoint, given two separate objects, gives true.
bool bitset_t::isloose(bitset_t const & o) const {
    if (this == &o) return false;
    std::uint32_t mine, both, theirs;
    partition(o, mine, both, theirs);
    return mine != 0 && theirs != 0 && both == 0;
}

// The sets overlap and neither contains the other: true for {1, 2} and {2, 3}, false for {1, 2}
// and {2}.
bool bitset_t::iscouple(bitset_t const & o) const {
    if (this == &o) return false;
    std::uint32_t mine, both, theirs;
    partition(o, mine, both, theirs);
    return mine != 0 && theirs != 0 && both != 0;
}

// ---- serialised form -------------------------------------------------------------------------

bool bitset_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    if (!bitstr_t::serialize(pb, true)) return false;
    // Written as xword_t after the bits, lowest number first; deserialize reads the same types in
    // the same order.
    xword_t const lo = min_, hi = max_;
    return pb.packfrom(rvalue_t(lo), true) && pb.packfrom(rvalue_t(hi), true);
}

bool bitset_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    // Reading moves a local position, so pos and the set stay as they were on each false answer.
    std::uint32_t at = pos;
    bitstr_t bitsread;
    if (!bitsread.deserialize(pb, at)) return false;
    xword_t lo, hi;
    if (!pb.unpackinto(lvalue_t(lo), at) || !pb.unpackinto(lvalue_t(hi), at)) return false;
    // The universe must span exactly the bits read: every member test
    // indexes the bits by it.
    if (hi < lo || std::uint64_t(hi) - lo + 1 != bitsread.getsize()) return false;
    // The span checked above is computed in 64 bits: bounds 0 and 0xFFFFFFFF give 2^32 instead of
    // wrapping to 0 and matching an empty bit string.
    bitstr_t::operator=(bitsread);
    min_ = lo;
    max_ = hi;
    pos = at;
    return true;
}

}  // namespace kvn
