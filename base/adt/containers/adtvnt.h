// variant_t: a growable list of union_t items, the library's general argument
// and result list: RPC messages carry their arguments and results in one,
// line and wave events their data, and callers everywhere build and read
// them item by item. It is a vector of unions (lower bound 0) with a count of
// used items; the slots past the count are spare capacity, which copies
// share and which never takes part in equality or the serialised form.
//
// Indexing by the item operations tests only the item array's bounds
// (err_bounds outside them, also without an array); the operations that
// change the list test the count (err_index). Errors of the unions
// underneath pass through.
#pragma once

#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"

namespace kvn {

class KVN_API variant_t : public vector_t {
    KVN_IDENTITY(tid_variant)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static variant_t const & sample();
    // Not comparable through the descriptor: undetermined. operator==
    // compares the items.
    static bias_t compare(variant_t const &, variant_t const &) noexcept { return bias_t(); }

    // ---- construction ----
    variant_t() noexcept : count_(0) {}
    // n empty items; 0 gives an empty variant.
    explicit variant_t(std::uint32_t n);
    // Shares the item array and copies the count.
    variant_t(variant_t const & other) noexcept : vector_t(other), count_(other.count_) {}
    variant_t(variant_t && other) noexcept : vector_t(std::move(other)), count_(other.count_) { other.count_ = 0; }
    // As create(s).
    explicit variant_t(rseries_t const & s);
    ~variant_t() override;
    variant_t & operator=(variant_t const & other);
    variant_t & operator=(variant_t && other) noexcept;

    // 26 slots, item 0 a copy of v; count 1.
    void create(rvalue_t const & v);
    // One item per value of the series, each a copy; an empty series gives
    // an empty variant.
    void create(rseries_t const & s);
    // Count 0, the array released.
    void destroy() noexcept;

    variant_t & operator+=(variant_t const & other) { return append(other); }
    variant_t & operator+=(rvalue_t const & v) { return appendval(v); }
    // The same count and, item by item, equal items: items compare as
    // unions, and two empty items, or two sharing one value, are equal.
    // Spare slots are never looked at.
    bool operator==(variant_t const & other) const;
    bool operator!=(variant_t const & other) const { return !(*this == other); }

    // ---- queries and checks ----
    std::uint32_t getcount() const noexcept { return count_; }
    bool isempty() const noexcept { return count_ == 0; }
    bool isvalid(std::uint32_t i) const noexcept { return i < count_; }
    bool isrange(std::uint32_t a, std::uint32_t b) const noexcept { return a < count_ && b < count_; }
    void chknotempty() const;                                 // err_empty
    void chkisvalid(std::uint32_t i) const;                   // err_index
    void chkisrange(std::uint32_t a, std::uint32_t b) const;  // err_index
    // s must be a run of typeid_t (err_type; err_empty without data): true
    // when it has one entry per item, each the item's type.
    bool hastids(rseries_t const & s) const;
    // The item's type, 0 for an empty item.
    typeid_t gettypeof(std::uint32_t i) const;

    // ---- items ----
    // A copy of item i (sharing its block).
    union_t operator[](std::uint32_t i) const;
    // Item i's value for writing (array and item made private) or reading;
    // err_empty for an empty item.
    lvalue_t getrefat(std::uint32_t i);
    rvalue_t getvalueat(std::uint32_t i) const;
    // With check set, false when d's type is not the item's; otherwise the
    // value is copied into d (err_type, err_empty for an empty item).
    bool getvalueat(std::uint32_t i, lvalue_t const & d, bool check) const;
    // i below the count; with check set a non-empty item keeps its type
    // (err_type). The item then shares u's block, or takes v's value.
    void setitemat(std::uint32_t i, union_t const & u, bool check);
    void setvalueat(std::uint32_t i, rvalue_t const & v, bool check);

    // ---- growing and shrinking ----
    // One more item: the next slot as it stands, sharing u, or set from v.
    variant_t & appendnil();
    variant_t & appenditem(union_t const & u);
    variant_t & appendval(rvalue_t const & v);
    // The other's items after this one's; this one's spare slots go first,
    // the other's come along as spare.
    variant_t & append(variant_t const & other);
    // n 0 empties; above the count the array first takes exactly n slots.
    void setcount(std::uint32_t n);
    // Exactly n slots; the count drops to n when above it.
    void setcapacity(std::uint32_t n);
    // n empty items before item i (i up to the count, err_index).
    void insertat(std::uint32_t i, std::uint32_t n);
    void inserthead(std::uint32_t n) { insertat(0, n); }
    void inserttail(std::uint32_t n) { insertat(count_, n); }
    // The first n items destroyed and the rest moved down; n at or above
    // the count empties the variant.
    void removehead(std::uint32_t n);
    // The last n items dropped from the count, left as spare slots.
    void removetail(std::uint32_t n);
    // n items from item i (below the count) removed.
    void removeat(std::uint32_t i, std::uint32_t n);
    void swap(std::uint32_t i, std::uint32_t j) { vector_t::swap(i, j); }
    void lshift(std::uint32_t i, std::uint32_t n) { vector_t::shiftleft(i, n); }
    void rshift(std::uint32_t i, std::uint32_t n) { vector_t::shiftright(i, n); }

    // ---- search: items compared as unions, spare slots included ----
    // From pos (below the count) to the last slot; a match goes into pos.
    bool lookup(union_t const & v, srtorder_t order, std::uint32_t & pos) const;
    // From from to pos (both below the count); pos receives the match.
    bool lookup(union_t const & v, srtorder_t order, std::uint32_t from, std::uint32_t & pos) const;

    // ---- serialised form: the count, then each item as a union ----
    bool serialize(packetbuf_t & pb, bool append) const;
    // False, with the variant and pos unchanged, for a count the bytes left
    // cannot hold (each item takes 4 bytes at least) or an item that cannot
    // be read; what an item's reading raises passes on, leaving both alone.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    union_t * getptr();
    union_t const * gethdl() const;
    union_t * getrefaddrof(std::uint32_t i);
    union_t const * getaddrof(std::uint32_t i) const;
    void setcountto(std::uint32_t n) noexcept { count_ = n; }
    void mallocate(std::uint32_t n);
    void autoexpand(std::uint32_t k);
    // given, a union held apart from the items, as a new last item.
    variant_t & appendheld(union_t const & given);

private:
    // The vector's own resizing would change the slots behind the count's
    // back.
    using vector_t::remexclhead;
    using vector_t::remexcltail;
    using vector_t::setbounds;
    using vector_t::setlbound;
    using vector_t::setubound;

    // The slot i of the item array: err_bounds outside it.
    union_t const & slot(std::uint32_t i) const;
    union_t & refslot(std::uint32_t i);

    std::uint32_t count_;
};

}  // namespace kvn
