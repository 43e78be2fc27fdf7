// bitset_t: a set of 32-bit unsigned numbers drawn from a universe, the
// closed range min ... max, held as one bit per number of the universe on a
// bit string (number v is bit v - min). Schedules, environment properties
// and the phone-line library keep sets of numbers in one.
//
// Sets over different universes combine and compare: a number outside a
// set's universe is simply not a member of it, and never raises. A universe
// of all 2^32 numbers cannot be made (err_index); a series of another type
// than xword_t raises err_type, one without an address err_empty.
#pragma once

#include "adt/containers/adtbit.h"

namespace kvn {

class vector_t;

class KVN_API bitset_t : public bitstr_t {
    KVN_IDENTITY(tid_bitset)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared empty set over 0 ... 31.
    static bitset_t const & sample();

    // ---- construction: a universe is two bounds in either order ----
    // The empty set over 0 ... 31, sharing the sample's bits.
    bitset_t() noexcept;
    // 0 ... max, empty.
    explicit bitset_t(std::uint32_t max);
    // a ... b, every number a member when value is set.
    bitset_t(std::uint32_t a, std::uint32_t b, bool value);
    // a ... b; the series' values (xword_t) that lie in it become members.
    bitset_t(std::uint32_t a, std::uint32_t b, rseries_t const & values);
    // a ... b; the range c ... d (either order) included.
    bitset_t(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d);
    // setelements(values).
    explicit bitset_t(rseries_t const & values);
    // A copy (sharing the bits); with complement every bit inverted.
    bitset_t(bitset_t const & other, bool complement);
    bitset_t(bitset_t const & other) noexcept : bitstr_t(other), min_(other.min_), max_(other.max_) {}
    // The set of the text's character codes, over the smallest to the
    // largest code; an empty text gives the empty set over 0 ... 0.
    explicit bitset_t(string_t const & text);
    ~bitset_t() override;
    bitset_t & operator=(bitset_t const & other) noexcept;

    // ---- universe ----
    std::uint32_t getminval() const noexcept { return min_; }
    std::uint32_t getmaxval() const noexcept { return max_; }
    void getuniverse(std::uint32_t & min, std::uint32_t & max) const noexcept {
        min = min_;
        max = max_;
    }
    // max - min + 1.
    std::uint32_t getcapacity() const noexcept { return max_ - min_ + 1; }
    // The universe becomes a ... b; every number a member when value is set,
    // none otherwise (the old members are lost).
    bitset_t & setuniverse(std::uint32_t a, std::uint32_t b, bool value);
    // v ... max and min ... v, emptied.
    bitset_t & setminval(std::uint32_t v) { return setuniverse(v, max_, false); }
    bitset_t & setmaxval(std::uint32_t v) { return setuniverse(min_, v, false); }
    bool hasrange(bitset_t const & other) const noexcept { return min_ == other.min_ && max_ == other.max_; }
    // The same bounds, given in either order.
    bool hasrange(std::uint32_t a, std::uint32_t b) const noexcept {
        return min_ == (a < b ? a : b) && max_ == (a < b ? b : a);
    }
    // err_index unless hasrange(a, b).
    void chkrange(std::uint32_t a, std::uint32_t b) const;
    bool ishosting(std::uint32_t v) const noexcept { return min_ <= v && v <= max_; }

    // ---- members ----
    bool hasmember(std::uint32_t v) const;
    // The number of members.
    std::uint32_t getsize() const;
    bool isempty() const { return getsize() == 0; }
    bool isfull() const { return getsize() == getcapacity(); }
    // True, having made v a member (not a member), when v lies in the
    // universe; otherwise false and nothing changes.
    bool include(std::uint32_t v);
    bool exclude(std::uint32_t v);
    bool flop(std::uint32_t v, bool value) { return value ? include(v) : exclude(v); }
    // A member goes, a non-member comes; false for a number outside.
    bool flip(std::uint32_t v);
    // Every number of the universe, or none; flip() complements.
    bitset_t & include();
    bitset_t & exclude();
    bitset_t & flip();
    // The numbers of a ... b (either order) that lie in the universe.
    bitset_t & include(std::uint32_t a, std::uint32_t b);
    bitset_t & exclude(std::uint32_t a, std::uint32_t b);
    // Each member of other; answers how many of them lie in this universe.
    std::uint32_t include(bitset_t const & other);
    std::uint32_t exclude(bitset_t const & other);
    // Each value of the series (xword_t); answers how many lie in the
    // universe.
    std::uint32_t include(rseries_t const & values);
    std::uint32_t exclude(rseries_t const & values);
    // The universe becomes smallest ... largest value, and every value a
    // member; a series without values gives the empty set over 0 ... 0.
    bitset_t & setelements(rseries_t const & values);
    // Universe a ... b, emptied, then the values in it become members.
    bitset_t & setelements(std::uint32_t a, std::uint32_t b, rseries_t const & values);

    // ---- searches: true with the number in v, or false ----
    // The k-th member from the bottom (the top) of the universe, k from 1.
    bool getsmallest(std::uint32_t k, std::uint32_t & v) const;
    bool getlargest(std::uint32_t k, std::uint32_t & v) const;
    // The largest number not above value (and not below min) that is a
    // member, or with member false a non-member.
    bool getmaxle(std::uint32_t value, std::uint32_t & v, bool member = true) const;
    bool getmaxnle(std::uint32_t value, std::uint32_t & v) const { return getmaxle(value, v, false); }
    // The smallest number not below value (and not above max).
    bool getminge(std::uint32_t value, std::uint32_t & v, bool member = true) const;
    bool getminnge(std::uint32_t value, std::uint32_t & v) const { return getminge(value, v, false); }

    // ---- member lists, in increasing order; each answers their number ----
    // A vector of xword_t from index 0; left without elements for none.
    std::uint32_t getmembers(vector_t & out) const;
    std::uint32_t getnonmembers(vector_t & out) const;
    // "{ 1, 5, 7 }" in 2-byte characters; "{  }" for none.
    std::uint32_t getmembers(string_t & out) const;
    std::uint32_t getnonmembers(string_t & out) const;

    // ---- algebra ----
    // Over the union of the two universes: members of either (|=), of
    // exactly one (^=). err_index when that universe cannot be made.
    bitset_t & operator|=(bitset_t const & other);
    bitset_t & operator^=(bitset_t const & other);
    // In place over this universe: members not in other go (&=), members
    // also in other go (-=).
    bitset_t & operator&=(bitset_t const & other);
    bitset_t & operator-=(bitset_t const & other);
    // The complement within the universe.
    bitset_t operator~() const { return bitset_t(*this, true); }

    // ---- relations: the members alone, never the universes ----
    // Counts, over the union of the universes, of the members of this set
    // only, of both, and of other only.
    void partition(bitset_t const & other, std::uint32_t & onlythis, std::uint32_t & both,
                   std::uint32_t & onlyother) const;
    // The same three as sets over the union universe.
    void partition(bitset_t const & other, bitset_t & onlythis, bitset_t & both, bitset_t & onlyother) const;
    // Less: a proper subset; greater: a proper superset; equal: the same
    // members; undetermined: each has members the other lacks.
    bias_t comparewith(bitset_t const & other) const;
    static bias_t compare(bitset_t const & a, bitset_t const & b) { return a.comparewith(b); }
    bool isequal(bitset_t const & o) const { return comparewith(o).eq(); }
    bool issubset(bitset_t const & o) const { return comparewith(o).lt(); }
    bool issuperset(bitset_t const & o) const { return comparewith(o).gt(); }
    bool issubseq(bitset_t const & o) const;
    bool issuperseq(bitset_t const & o) const;
    bool isdisjoint(bitset_t const & o) const;
    bool isjoint(bitset_t const & o) const { return !isdisjoint(o); }
    // Both have members the other lacks, and none (loose) or some (couple)
    // in common.
    bool isloose(bitset_t const & o) const;
    bool iscouple(bitset_t const & o) const;
    bool operator==(bitset_t const & o) const { return isequal(o); }
    bool operator!=(bitset_t const & o) const { return !isequal(o); }
    bool operator<(bitset_t const & o) const { return issubset(o); }
    bool operator>(bitset_t const & o) const { return issuperset(o); }
    bool operator<=(bitset_t const & o) const { return issubseq(o); }
    bool operator>=(bitset_t const & o) const { return issuperseq(o); }

    // ---- serialised form: the bit string's, then min and max as xword_t ----
    // Only in append mode (false otherwise, nothing written).
    bool serialize(packetbuf_t & pb, bool append) const;
    // False, with the set and pos unchanged, when a part is missing or the
    // universe read does not span exactly the bits read.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    // Makes the universe a ... b with every bit value, in a block of its
    // own unless the bits already match.
    void makeuniverse(std::uint32_t a, std::uint32_t b, bool value);
    // The bit of v; REQUIRES: ishosting(v).
    std::uint32_t bitof(std::uint32_t v) const noexcept { return v - min_; }
    // The members (or non-members) as numbers in increasing order.
    template <class F>
    void walk(bool member, F && f) const;
    // This set becomes one over the union universe holding this set's and
    // other's bits combined by op.
    void widen(bitset_t const & other, bitop_t op);
    std::uint32_t countboth(bitset_t const & other) const;
    static xword_t const * valuesof(rseries_t const & values);

    // The bit string's members that would change the bits without the
    // universe.
    using bitstr_t::append;
    using bitstr_t::extend;
    using bitstr_t::extract;
    using bitstr_t::insert;
    using bitstr_t::join;
    using bitstr_t::remove;
    using bitstr_t::removeach;
    using bitstr_t::replaceach;
    using bitstr_t::replicate;
    using bitstr_t::setsize;
    using bitstr_t::truncate;
    using bitstr_t::operator+=;

    std::uint32_t min_;
    std::uint32_t max_;
};

KVN_API bitset_t operator|(bitset_t const & a, bitset_t const & b);
KVN_API bitset_t operator&(bitset_t const & a, bitset_t const & b);
KVN_API bitset_t operator^(bitset_t const & a, bitset_t const & b);
KVN_API bitset_t operator-(bitset_t const & a, bitset_t const & b);

}  // namespace kvn
