// tags_t: an ordered list of pairs, each an item (the pair's head) with a tag
// (its tail), all items of one registered type and all tags of another. The
// database files and the storage layer keep their labelled values in them.
// Pairs are appended, inserted, moved, swapped and removed by index; the
// list can be kept sorted by item, by tag or by both, and searched by item,
// by tag, by whole pair or, for string items, by text; a duplicate policy
// decides what a write does with a value already present. A list of string
// items can be cut from a text at a separator and joined back into one.
//
// It is a vector of pair_t whose first count slots hold the pairs; the other
// slots are room for more. Tag lists are neither comparable through their
// descriptor nor serialisable. Every check raises before anything changes:
// err_index for an index not below the count, err_format for a list whose
// item or tag type is not the one an operation needs, err_type for a tag,
// item or pair of other types than the list's, err_traits for lists of
// different types combined, err_duplicate for a duplicate under policy 1.
#pragma once

#include "adt/containers/adttup.h"
#include "adt/containers/adtvec.h"
#include "adt/types/adtstr.h"

namespace kvn {

// What a write does with a value already in the list.
using dup_t = std::uint32_t;
constexpr dup_t dup_allow = 0;   // writes it all the same
constexpr dup_t dup_raise = 1;   // raises err_duplicate
constexpr dup_t dup_refuse = 2;  // skips the write (so does every other value)

class KVN_API tags_t : public vector_t {
    KVN_IDENTITY(tid_tags)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static tags_t const & sample();
    static bias_t compare(tags_t const &, tags_t const &) noexcept { return bias_t(); }

    // The index a search answers when it finds nothing.
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;
    // How pairs compare while sorted, and with a searched value.
    enum mode_t : std::uint32_t {
        mode_none = 0,
        mode_tag = 1,      // tags
        mode_item = 2,     // items
        mode_pair = 3,     // items, then tags (search only)
        mode_text = 4,     // the item and a text, as strings (search only)
        mode_itemtag = 5,  // items, then tags on equal items
        mode_tagitem = 6,  // tags, then items on equal tags
    };
    // The flag of standard sorting: items before tags.
    static constexpr std::uint32_t stdsortflag = 1;

    // ---- making ----
    // No types, no room, count 0, standard sorting.
    tags_t() noexcept = default;
    tags_t(typeid_t itemtype, typeid_t tagtype, std::uint32_t capacity);
    // The types of the pair (head the item, tail the tag), room for
    // capacity, and the pair itself when add is true.
    tags_t(pair_t const & pair, std::uint32_t capacity, bool add);
    // settext(text, separator, doubled, tagtype, dup).
    tags_t(string_t const & text, string_t const & separator, bool doubled, typeid_t tagtype, dup_t dup);
    tags_t(tags_t const & other) noexcept = default;
    tags_t(tags_t && other) noexcept = default;
    ~tags_t() override;
    tags_t & operator=(tags_t const & other) = default;
    tags_t & operator=(tags_t && other) noexcept = default;

    // Destroys the list, then takes the types and the room.
    void create(typeid_t itemtype, typeid_t tagtype, std::uint32_t capacity);
    // Count 0, sort orders cleared, the room released; the types stay.
    void destroy() noexcept;
    // Room for exactly n pairs (0 destroys the list); the count is cut to n.
    void setcapacity(std::uint32_t n);
    // The other's pairs after this list's (err_traits for other types); the
    // sort orders are cleared.
    tags_t & operator+=(tags_t const & other);
    // The same types and count and, one by one, equal pairs; the room past
    // the count is never looked at.
    bool operator==(tags_t const & other) const;
    bool operator!=(tags_t const & other) const { return !(*this == other); }

    // ---- reading ----
    std::uint32_t getcount() const noexcept { return count_; }
    bool isempty() const noexcept { return count_ == 0; }
    bool hasindex(std::uint32_t i) const noexcept { return i < count_; }
    std::uint32_t getcapacity() const noexcept { return vector_t::getcount(); }
    typeid_t gettagtype() const noexcept { return tagtype_; }
    typeid_t getitemtype() const noexcept { return itemtype_; }
    bool hastagtid(typeid_t t) const noexcept { return tagtype_ == t; }
    bool hasitemtid(typeid_t t) const noexcept { return itemtype_ == t; }
    bool hastraits(tags_t const & other) const noexcept {
        return itemtype_ == other.itemtype_ && tagtype_ == other.tagtype_;
    }
    srtorder_t getitemorder() const noexcept { return itemorder_; }
    srtorder_t gettagorder() const noexcept { return tagorder_; }
    bool getstdsort() const noexcept { return (flags_ & stdsortflag) != 0; }
    std::uint32_t getsortmode() const noexcept { return sortmode_; }
    bool issorted() const noexcept { return itemorder_ != sod_none || tagorder_ != sod_none; }
    // Both orders set when both are asked, otherwise the one asked.
    bool hassorted(bool items, bool tags) const noexcept;

    // The pair at i (sharing its block), its tag and its item.
    pair_t getpair(std::uint32_t i) const;
    rvalue_t gettag(std::uint32_t i) const;
    rvalue_t getitem(std::uint32_t i) const;
    // False for an index out of range, or (gettag, getitem) for a place of
    // another type; no conversion between types is made, whatever convert
    // says.
    bool getpair(std::uint32_t i, pair_t & out) const;
    bool gettag(std::uint32_t i, lvalue_t const & out, bool convert) const;
    bool getitem(std::uint32_t i, lvalue_t const & out, bool convert) const;

    // ---- checks ----
    void chkindex(std::uint32_t i) const;
    void chkrange(std::uint32_t i, std::uint32_t j) const;
    void chktagtid(typeid_t t) const;
    void chkitemtid(typeid_t t) const;
    void chkhastraits(tags_t const & other) const;
    void chkpairtype(pair_t const & pair) const;
    void chktagtype(rvalue_t const & value) const;
    void chkitemtype(rvalue_t const & value) const;

    // ---- writing; each clears the sort order it may break ----
    // A whole pair must have the list's types (a list without types takes
    // those of its first pair).
    void setpair(std::uint32_t i, pair_t const & pair, dup_t dup);
    void settag(std::uint32_t i, rvalue_t const & tag, dup_t dup);
    void setitem(std::uint32_t i, rvalue_t const & item, dup_t dup);
    // A new last pair: the pair, or one whose other half is its type's
    // default.
    void append(pair_t const & pair, dup_t dup);
    void appendt(rvalue_t const & tag, dup_t dup);
    void appendi(rvalue_t const & item, dup_t dup);
    // The same, answering count - 1 whether or not the write was refused.
    std::uint32_t place(pair_t const & pair, dup_t dup);
    std::uint32_t placet(rvalue_t const & tag, dup_t dup);
    std::uint32_t placei(rvalue_t const & item, dup_t dup);
    // A new pair at i (below the count: appending is append); the pairs
    // from i move up one slot.
    void insert(std::uint32_t i, pair_t const & pair, dup_t dup);
    void insertt(std::uint32_t i, rvalue_t const & tag, dup_t dup);
    void inserti(std::uint32_t i, rvalue_t const & item, dup_t dup);
    // The last pair also gives up its slot (the list destroyed when none is
    // left); another lets the pairs above move down, keeping the room.
    void remove(std::uint32_t i);
    void swap(std::uint32_t i, std::uint32_t j);
    // The pair at from taken out and put back at to.
    void move(std::uint32_t from, std::uint32_t to);

    // ---- searching: the index found from from on, or npos ----
    std::uint32_t findtag(rvalue_t const & tag, std::uint32_t from) const;
    std::uint32_t finditem(rvalue_t const & item, std::uint32_t from) const;
    std::uint32_t findpair(pair_t const & pair, std::uint32_t from) const;
    // String items only (err_format).
    std::uint32_t findtext(string_t const & text, std::uint32_t from) const;
    bool hastag(rvalue_t const & tag) const { return findtag(tag, 0) != npos; }
    bool hasitem(rvalue_t const & item) const { return finditem(item, 0) != npos; }
    bool haspair(pair_t const & pair) const { return findpair(pair, 0) != npos; }

    // ---- sorting ----
    // Stores the orders and the standard-sort flag and sorts the pairs;
    // without an order (or when the sort fails) the orders are cleared.
    // True when the list is sorted afterwards.
    bool sort(srtorder_t itemorder, srtorder_t tagorder, bool stdsort);
    void unsortitems() noexcept;
    void unsorttags() noexcept;
    void unsortpairs() noexcept;
    // The sort mode from the orders; whether it is not mode_none.
    bool calcsorteffect() noexcept;
    // Two tags, or two items, by their type's descriptor in the list's
    // order (decreasing exchanges the operands).
    bias_t comparetags(rvalue_t const & a, rvalue_t const & b) const;
    bias_t compareitems(rvalue_t const & a, rvalue_t const & b) const;

    // ---- text (string items only: err_format) ----
    // The items joined by the separator, empty items left out unless
    // empties is true.
    string_t gettext(string_t const & separator, bool empties) const;
    void gettext(string_t & out, string_t const & separator, bool empties) const;
    // The list made anew: string items cut from the text at the separator
    // (none for an empty text; an empty separator cuts nothing), tags of
    // tagtype at their default. With doubled true, a run of k > 1
    // separators after a piece stands for k - 1 separators inside the item,
    // which goes on with the next piece. Each item goes through the
    // duplicate policy; the list is unchanged when that raises.
    void settext(string_t const & text, string_t const & separator, bool doubled, typeid_t tagtype, dup_t dup);

    // Not serialisable: both answer false and touch nothing.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // Pairs compared in the sort mode, and a pair with a searched value in
    // the search mode; the order given is the list's own business.
    bias_t testelts(srtorder_t o, void const * p, void const * q, typeid_t t) const override;
    bias_t testvalue(srtorder_t o, void const * p, rvalue_t const & v, typeid_t t) const override;

    void setcount(std::uint32_t n) noexcept { count_ = n; }
    // count + 1, then the pair written at i.
    void setnewpair(std::uint32_t i, pair_t const & pair);
    // Room for one more pair, the pairs from i on moved up one place (none
    // for i at the count, the end), then setnewpair.
    void addpair(std::uint32_t i, pair_t const & pair);
    void writepair(std::uint32_t i, pair_t const & pair);
    void writetag(std::uint32_t i, rvalue_t const & tag);
    void writeitem(std::uint32_t i, rvalue_t const & item);
    bool permitpair(pair_t const & pair, dup_t dup) const;
    bool permittag(rvalue_t const & tag, dup_t dup) const;
    bool permititem(rvalue_t const & item, dup_t dup) const;
    // Room for one more pair: 11 slots at first, then 10 more whenever
    // fewer than two are free.
    void autoallocate();

private:
    // The vector's own writers would change slots behind the count's back.
    using array_t::annex;
    using array_t::clear;
    using array_t::drop;
    using array_t::fill;
    using array_t::reversehorz;
    using array_t::reversevert;
    using array_t::rotatehorz;
    using array_t::rotatevert;
    using array_t::setelt;
    using vector_t::geteltref;
    using vector_t::insertat;
    using vector_t::inserthead;
    using vector_t::inserttail;
    using vector_t::remexclhead;
    using vector_t::remexcltail;
    using vector_t::removeat;
    using vector_t::removehead;
    using vector_t::removetail;
    using vector_t::setbounds;
    using vector_t::seteltat;
    using vector_t::setlbound;
    using vector_t::setubound;
    using vector_t::shiftleft;
    using vector_t::shiftright;

    pair_t const & slotat(std::uint32_t i) const;
    pair_t & refslotat(std::uint32_t i);
    // The search over the pairs from from on in mode and order.
    std::uint32_t findfrom(rvalue_t const & value, std::uint32_t from, mode_t mode, srtorder_t order) const;
    // A list without types takes the pair's; then the pair must have them.
    void adopttypes(pair_t const & pair);
    void clearorders() noexcept;

    std::uint32_t flags_ = stdsortflag;
    std::uint32_t count_ = 0;
    std::uint32_t sortmode_ = mode_none;
    mutable std::uint32_t searchmode_ = mode_none;
    typeid_t tagtype_ = tid_none;
    typeid_t itemtype_ = tid_none;
    srtorder_t itemorder_ = sod_none;
    srtorder_t tagorder_ = sod_none;
};

}  // namespace kvn
