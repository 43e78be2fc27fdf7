// The table node in memory: fill levels by rank and for a root, flags and
// links, entry editing with its checks, the values of a leaf's keys, the
// cursor steps inside a node, binary search, and nodes made by their type
// number as the node cache makes them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/handles/adttpl.h"
#include "adt/types/adtpkt.h"
#include "kvntest.h"
#include "pod/podtbn.h"

namespace {

using namespace kvn;

// This value index marks a cursor on a key that holds no value; it fills the second part of a
// pos_t, while the first part names the entry.
constexpr std::uint32_t none = tblnode_t::novalue;

rvalue_t tbnword(xword_t const & w) { return rvalue_t(w); }

// A value held by a union, read as an xword_t.
std::uint32_t tbnwordof(union_t const & u) { return static_cast<xword_t const &>(u.getvalue()); }

// A leaf of rank 7 (a root, so it holds up to 18 entries) with the given
// keys, entry k holding the values listed for it.
tblnode_t leaf(std::vector<std::uint32_t> const & keys, std::vector<std::vector<std::uint32_t>> const & values = {}) {
    // The rank and the root flag must be set before the first insert. A non-root node of rank 7
    // takes 6 entries, while the root flag raises this to 3 * 6 = 18, which the longer key lists
    // need. Keys go in exactly as listed, so a caller that wants a searchable leaf must list them
    // in order.
    tblnode_t n(7, pos_t(3, 0));
    n.setrootleaf(true, true);
    for (std::uint32_t k = 0; k < keys.size(); ++k) {
        n.insertat(k, tbnword(xword_t(keys[k])));
        // The values list may be shorter than the keys; the keys beyond it stay without values.
        // Inserting with seq_newestlast keeps the values of an entry in the order they are listed.
        if (k < values.size())
            for (std::uint32_t v : values[k]) n.insertdata(k, tbnword(xword_t(v)), seq_newestlast, false);
    }
    return n;
}

std::vector<std::uint32_t> valuesof(tblnode_t const & n, std::uint32_t i) {
    std::vector<std::uint32_t> out;
    vector_t const & v = n.getvect(i);
    // Indexing starts at the vector's own lower bound, so the result does not depend on where its
    // indexes begin. A key without values has a count of 0 and gives an empty list.
    for (std::uint32_t j = 0; j < v.getcount(); ++j)
        out.push_back(tbnwordof(static_cast<union_t const &>(v.geteltat(v.getlbound() + j))));
    return out;
}

std::vector<std::uint32_t> keysof(tblnode_t const & n) {
    std::vector<std::uint32_t> out;
    // The cast is unchecked, so each key of the node must be an xword_t. Nodes with string or
    // integer keys are checked through gettypeid or a search instead.
    for (std::uint32_t i = 0; i < n.getct(); ++i) out.push_back(static_cast<xword_t const &>(n.getkey(i)));
    return out;
}

// An inner node of rank 7 in version 3 with the keys and children (one
// more child than keys).
tblnode_t inner(std::vector<std::uint32_t> const & keys, std::vector<std::uint32_t> const & children) {
    // The node is not a root, so it takes at most 6 keys at this rank.
    tblnode_t n(7, pos_t(3, 9));
    n.setrootleaf(false, false);
    for (std::uint32_t k = 0; k < keys.size(); ++k) n.insertat(k, tbnword(xword_t(keys[k])));
    // Links can be set only once the entries exist, because both setters check their index against
    // the count. Child 0 lies outside the entries, and child c from 1 on is the right link of
    // entry c - 1: keys 10, 20, 30 with children 5, 6, 7, 8 put 6 on the entry of key 10. At least
    // one key and one child are required.
    n.setlchild(0, pos_t(3, children[0]));
    for (std::uint32_t c = 1; c < children.size(); ++c) n.setrchild(c - 1, pos_t(3, children[c]));
    return n;
}

}  // namespace

// ---- fill levels -------------------------------------------------------------------

TEST(Tblnode, FillLevelsFollowTheRankAndTheRootFlag) {
    struct row_t {
        std::uint32_t rank;
        bool root;
        std::uint32_t max, min, rng, ct50, ct75;
    };
    // The figures fit these rules: max is rank - 1, or three times that for a root; min is half
    // the rank rounded down, or 0 for a root; rng is max - min. The last two are min plus a half
    // and min plus three quarters of rng, rounded down. For rank 107 that is 53 + 26 = 79 and 53 +
    // 39 = 92. Ranks 0 and 1 must give 0 without wrapping below zero, and three quarters of the
    // saturated range must not overflow 32 bits on the way.
    row_t const rows[] = {
        {7, false, 6, 3, 3, 4, 5},
        {7, true, 18, 0, 18, 9, 13},
        {107, false, 106, 53, 53, 79, 92},
        {107, true, 318, 0, 318, 159, 238},
        {8, false, 7, 4, 3, 5, 6},
        {0, false, 0, 0, 0, 0, 0},
        {0, true, 0, 0, 0, 0, 0},
        {1, false, 0, 0, 0, 0, 0},
        {2, false, 1, 1, 0, 1, 1},
        // A rank read from a file can be huge: three times C - 1 saturates.
        {0x60000000u, true, 0xFFFFFFFFu, 0, 0xFFFFFFFFu, 0x7FFFFFFFu, 0xBFFFFFFFu},
    };
    for (row_t const & r : rows) {
        tblnode_t n(r.rank, pos_t(1, 1));
        n.setroot(r.root);
        SCOPED_TRACE(std::to_string(r.rank) + (r.root ? " root" : ""));
        EXPECT_EQ(r.max, n.getmaxct());
        EXPECT_EQ(r.min, n.getminct());
        EXPECT_EQ(r.rng, n.getrngct());
        EXPECT_EQ(r.ct50, n.getct50());
        EXPECT_EQ(r.ct75, n.getct75());
        // With no entries in the node, the room left is the whole maximum.
        EXPECT_EQ(r.max, n.getroom());
        EXPECT_TRUE(n.isempty());
        // A node whose maximum is 0 is empty and full at the same time, so neither state rules out
        // the other.
        EXPECT_EQ(r.max == 0, n.isfull());
    }
}

TEST(Tblnode, CountsDecideFullSparseAndRoom) {
    tblnode_t n(7, pos_t(1, 1));
    n.setleaf(true);
    for (std::uint32_t k = 0; k < 6; ++k) {
        // At rank 7 the half level is 4 and the three-quarter level is 5. The node counts as
        // sparse with 0 to 4 entries and stops being sparse at 5.
        EXPECT_EQ(k <= 4, n.issparse()) << k;
        EXPECT_EQ(6 - k, n.getroom());
        // An exact fit is accepted and one more is not: with 2 entries in place, 4 more fit and 5
        // do not.
        EXPECT_TRUE(n.hasroom(6 - k));
        EXPECT_FALSE(n.hasroom(7 - k));
        n.insertat(k, tbnword(xword_t(k)));
    }
    EXPECT_TRUE(n.isfull());
    EXPECT_EQ(0u, n.getroom());
    EXPECT_RAISES(err_noroom, n.insertat(0, tbnword(xword_t(9))));
    // An integer as second argument selects the overload that opens that many blank entries. It
    // applies the same limit as inserting a key, though index 0 itself is valid.
    EXPECT_RAISES(err_noroom, n.insertat(0, 1));
    EXPECT_TRUE(n.isfirst(0));
    EXPECT_TRUE(n.islast(5));
    EXPECT_TRUE(n.isbad(6));
    // In an empty node index 0 is neither first nor last. The last index cannot be taken as count
    // - 1 unchecked, since that wraps when the count is 0.
    EXPECT_FALSE(tblnode_t().isfirst(0));
    EXPECT_FALSE(tblnode_t().islast(0));
}

// ---- flags and links ---------------------------------------------------------------

TEST(Tblnode, EveryFlagChangeMarksTheNodeDirty) {
    // Some of these calls leave the contents as they were, such as setct(0) and removeall on an
    // empty node. They still mark the node dirty, so the mark records the call and not a real
    // difference.
    std::vector<std::pair<char const *, void (*)(tblnode_t &)>> const changes = {
        {"setflag", [](tblnode_t & n) { n.setflag(tblnode_t::leafflag, false); }},
        {"setroot", [](tblnode_t & n) { n.setroot(true); }},
        {"setleaf", [](tblnode_t & n) { n.setleaf(true); }},
        {"setrootleaf", [](tblnode_t & n) { n.setrootleaf(false, false); }},
        {"validate", [](tblnode_t & n) { n.validate(); }},
        {"setvnode", [](tblnode_t & n) { n.setvnode(pos_t(1, 2)); }},
        {"setprevn", [](tblnode_t & n) { n.setprevn(pos_t(1, 2)); }},
        {"setnextn", [](tblnode_t & n) { n.setnextn(pos_t(1, 2)); }},
        {"setct", [](tblnode_t & n) { n.setct(0); }},
        {"removeall", [](tblnode_t & n) { n.removeall(); }},
    };
    for (auto const & c : changes) {
        // Each change gets a fresh node, which starts clean, so a mark left by an earlier change
        // cannot hide a missing one.
        tblnode_t n(7, pos_t(1, 1));
        EXPECT_FALSE(n.isdirty());
        c.second(n);
        EXPECT_TRUE(n.isdirty()) << c.first;
    }
    tblnode_t n(7, pos_t(1, 1));
    n.validate();
    EXPECT_TRUE(n.isvalid());
    EXPECT_TRUE(n.isdirty());
    // The dirty and valid bits are independent: cleaning clears only the first.
    n.makeclean();
    EXPECT_FALSE(n.isdirty());
    EXPECT_TRUE(n.isvalid());
    n.setnextn(pos_t(1, 5));
    n.makeclean();
    // Unlike setprevn and setnextn, setnilinks leaves the dirty bit as it finds it: a clean node
    // stays clean, and below a dirty one stays dirty. A caller that needs the change written must
    // mark the node itself.
    n.setnilinks();
    EXPECT_FALSE(n.isdirty());
    EXPECT_TRUE(n.getnextn().isnil());
    n.makedirty();
    n.setnilinks();
    EXPECT_TRUE(n.isdirty());
}

TEST(Tblnode, InvalidatingDropsTheEntriesAndTheValidBit) {
    tblnode_t n = leaf({1, 2, 3}, {{10}});
    n.validate();
    // Cleaning first makes sure that the dirty bit seen below comes from invalidate and not from
    // building the leaf.
    n.makeclean();
    n.invalidate();
    EXPECT_FALSE(n.isvalid());
    EXPECT_TRUE(n.isdirty());
    EXPECT_EQ(0u, n.getct());
    // The storage is given up along with the entries, so getcount is 0 too. The leaf flag
    // survives.
    EXPECT_EQ(0u, n.getcount());
    EXPECT_TRUE(n.isleaf());
}

TEST(Tblnode, LinksAreIndexesOfTheNodesVersion) {
    tblnode_t n(7, pos_t(3, 4));
    EXPECT_TRUE(n.getprevn().isnil());
    EXPECT_TRUE(n.getnextn().isnil());
    // Only the index part of the position is kept. The 9 is dropped, and reading the link puts the
    // node's own version 3 in its place.
    n.setprevn(pos_t(9, 2));
    n.setnextn(pos_t(9, 6));
    EXPECT_EQ(pos_t(3, 2), n.getprevn());
    EXPECT_EQ(pos_t(3, 6), n.getnextn());
    EXPECT_EQ(2u, n.getprevnum());
    EXPECT_EQ(3u, n.getverid());
    // Index 0 in a sibling link means no sibling, so it reads back as nil and not as position 0 of
    // version 3.
    n.setprevn(pos_t(9, 0));
    EXPECT_TRUE(n.getprevn().isnil());
    // Child 0 is the first link, with no nil test.
    EXPECT_EQ(pos_t(3, 0), n.getlchild(0));
}

TEST(Tblnode, ChildrenAreTheFirstLinkThenTheLinksOfTheEntries) {
    tblnode_t n = inner({10, 20, 30}, {5, 6, 7, 8});
    for (std::uint32_t c = 0; c < 4; ++c) EXPECT_EQ(pos_t(3, 5 + c), n.getlchild(c)) << c;
    for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(pos_t(3, 6 + i), n.getrchild(i)) << i;
    // Reading a child out of range gives nil, while setting one raises err_index.
    EXPECT_TRUE(n.getrchild(3).isnil());
    EXPECT_TRUE(n.getlchild(4).isnil());
    n.setrchild(0, pos_t(3, 16));
    EXPECT_EQ(pos_t(3, 16), n.getlchild(1));
    // Three entries have right links 0 to 2. The last child, number 3, can be read with
    // getlchild(3) but is set through setrchild(2).
    EXPECT_RAISES(err_index, n.setrchild(3, pos_t(3, 1)));
    // Child i of setlchild needs i below the count.
    EXPECT_RAISES(err_index, n.setlchild(3, pos_t(3, 1)));
    // Left child 2 and right child 1 are one link, so a write through either name shows through
    // the other.
    n.setlchild(2, pos_t(3, 17));
    EXPECT_EQ(pos_t(3, 17), n.getrchild(1));
}

// ---- editing entries ---------------------------------------------------------------

TEST(Tblnode, InsertingAKeyOpensItsPlaceAndGrowsTheStorageByTen) {
    tblnode_t n = leaf({});
    EXPECT_EQ(0u, n.getcount());
    n.insertat(0, tbnword(xword_t(20)));
    // A leaf without entries has no storage; the first key brings ten places at once. getct counts
    // the entries in use and getcount the places allocated.
    EXPECT_EQ(10u, n.getcount());
    n.insertat(0, tbnword(xword_t(10)));
    // An index equal to the count appends. This overload also gives the new key its first value.
    n.insertat(2, tbnword(xword_t(30)), tbnword(xword_t(300)));
    // insertat checks neither the type of the key nor its order among its neighbours, so keeping
    // the node sorted is up to the caller.
    n.insertat(1, rvalue_t(string_t(strhdl_t::init("fifteen", 1, 0))));
    EXPECT_EQ(4u, n.getct());
    EXPECT_EQ(10u, n.getcount());
    EXPECT_EQ(tid_string, n.getkey(1).gettypeid());
    // Key 30 went in at index 2 and was moved to 3 by the string inserted before it; its value
    // moved along.
    EXPECT_EQ(std::vector<std::uint32_t>{300}, valuesof(n, 3));
    EXPECT_EQ(0u, n.getndata(0));
    EXPECT_EQ(0u, std::uint32_t(static_cast<xword_t const &>(n.gettuple(3).gettailval())));
    EXPECT_RAISES(err_index, n.insertat(6, tbnword(xword_t(1))));
    EXPECT_RAISES(err_index, n.getkey(4));
    // Six more keys bring the 4 entries to exactly 10, which still fits the first block. The
    // eleventh key makes the storage grow to 20.
    for (std::uint32_t k = 4; k < 10; ++k) n.insertat(k, tbnword(xword_t(100 + k)));
    EXPECT_EQ(10u, n.getcount());
    n.insertat(10, tbnword(xword_t(110)));
    EXPECT_EQ(20u, n.getcount());
    EXPECT_EQ(11u, n.getct());
}

TEST(Tblnode, BlankEntriesAreOpenedForTheCallerToFill) {
    tblnode_t n = leaf({1, 2, 3});
    n.insertat(1, 2);
    EXPECT_EQ(5u, n.getct());
    // Opening blank entries sizes the storage to the exact count, 3 + 2 = 5, instead of growing by
    // ten; the 10 places the leaf had are cut back.
    EXPECT_EQ(5u, n.getcount());
    EXPECT_FALSE(n.gettuple(1).hasdata());
    // Key 3 moved from index 2 to 4, past the two blanks.
    EXPECT_EQ(3u, std::uint32_t(static_cast<xword_t const &>(n.getkey(4))));
    // Blank entries hold no data until they are filled, so keysof may run only after both updates.
    // An entry is a key, a vector of values that may be empty, and a link.
    n.update(1, tblnode_t::makeentry(tbnword(xword_t(5)), vector_t(), 0));
    n.update(2, tblnode_t::makeentry(tbnword(xword_t(6)), tblnode_t::makevect(tbnword(xword_t(60))), 0));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 5, 6, 2, 3}), keysof(n));
    EXPECT_RAISES(err_index, n.insertat(6, 1));
    // A triple that is not an entry's shape is refused.
    EXPECT_RAISES(err_type, n.update(1, triple_t(tbnword(xword_t(1)), tbnword(xword_t(2)), tbnword(xword_t(3)))));
    EXPECT_RAISES(err_type, n.update(1, triple_t()));
    EXPECT_RAISES(err_index, n.update(5, tblnode_t::makeentry(tbnword(xword_t(7)), vector_t(), 0)));
}

TEST(Tblnode, TruncatingAndRemovingKeepTheRest) {
    tblnode_t n = leaf({1, 2, 3, 4, 5, 6});
    // The argument is how many entries to drop from the end, and the result is how many remain: 6
    // - 2 = 4. The storage keeps its 10 places.
    EXPECT_EQ(4u, n.truncate(2));
    EXPECT_EQ(10u, n.getcount());
    n.remove(1, 2);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 4}), keysof(n));
    // A count that runs past the end is cut to what is there, so only entry 1 goes. The start
    // index is still checked: with one entry left, index 1 raises.
    n.remove(1, 5);
    EXPECT_EQ(std::vector<std::uint32_t>{1}, keysof(n));
    EXPECT_RAISES(err_index, n.remove(1, 1));
    n.remove(0, 0xFFFFFFFFu);
    EXPECT_EQ(0u, n.getct());
    EXPECT_EQ(0u, n.truncate(3));
    tblnode_t m = leaf({1, 2, 3}, {{7, 8}, {9}});
    std::uint32_t count = 0;
    // This form drops the entry with all its values and reports how many it had.
    m.release(0, count);
    EXPECT_EQ(2u, count);
    EXPECT_EQ((std::vector<std::uint32_t>{2, 3}), keysof(m));
    bool removed = true;
    // The entry of key 2 is now at index 0 and holds one value. Releasing the last value takes the
    // key with it, which the removed flag reports.
    m.release(0, true, removed, count);
    EXPECT_TRUE(removed);
    EXPECT_EQ(1u, count);
    EXPECT_EQ(std::vector<std::uint32_t>{3}, keysof(m));
}

TEST(Tblnode, ReleasingOneOfSeveralValuesDropsTheFirstOrTheLast) {
    for (bool fromhead : {true, false}) {
        tblnode_t n = leaf({1}, {{7, 8, 9}});
        bool removed = true;
        std::uint32_t count = 0;
        n.release(0, fromhead, removed, count);
        EXPECT_FALSE(removed);
        // The count is taken before the release, so it is 3 although two values remain.
        EXPECT_EQ(3u, count);
        EXPECT_EQ(fromhead ? (std::vector<std::uint32_t>{8, 9}) : (std::vector<std::uint32_t>{7, 8}), valuesof(n, 0));
    }
    // The entry of an inner node has no values to give up one at a time, so it is removed whole.
    tblnode_t n = inner({10}, {1, 2});
    bool removed = false;
    std::uint32_t count = 0;
    n.release(0, true, removed, count);
    EXPECT_TRUE(removed);
    EXPECT_EQ(0u, n.getct());
}

TEST(Tblnode, AppendingTakesTheOthersEntriesOnlyWhenTheyFit) {
    tblnode_t a = leaf({1, 2});
    tblnode_t b = leaf({3, 4, 5});
    // The result is the index of the first entry added, which is the count before the call. The
    // storage then fits the new count exactly.
    EXPECT_EQ(2u, a.append(b));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4, 5}), keysof(a));
    EXPECT_EQ(5u, a.getcount());
    // A node may be appended to itself; the number of entries to copy must be fixed before the
    // count grows.
    EXPECT_EQ(5u, a.append(a));
    EXPECT_EQ(10u, a.getct());
    // Eight more would pass 18: nothing changes on either side.
    tblnode_t c = leaf({1, 2, 3, 4, 5, 6, 7, 8, 9});
    // The 10 entries of a and the 9 of c make 19, one more than a root of rank 7 can hold. The
    // refusal is a return value and not an error.
    EXPECT_EQ(tblnode_t::noentry, a.append(c));
    EXPECT_EQ(10u, a.getct());
    EXPECT_EQ(9u, c.getct());
    // The second argument is the first entry to take, so only entry 8 of c, with key 9, is added.
    // Starting at 9, the end of c, leaves nothing to take and gives noentry.
    EXPECT_EQ(10u, a.append(c, 8));
    EXPECT_EQ(9u, std::uint32_t(static_cast<xword_t const &>(a.getkey(10))));
    EXPECT_EQ(tblnode_t::noentry, a.append(c, 9));
    EXPECT_EQ(11u, a.getct());
}

TEST(Tblnode, UpdatingCopiesEntriesOrKeys) {
    tblnode_t a = leaf({1, 2, 3, 4}, {{10}, {20}, {30}, {40}});
    tblnode_t const b = leaf({7, 8}, {{70}, {80}});
    EXPECT_TRUE(a.update(1, b, 0, 2));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 7, 8, 4}), keysof(a));
    EXPECT_EQ(std::vector<std::uint32_t>{80}, valuesof(a, 2));
    // With a count of 0 the source index is not checked: 5 lies outside b, yet the call succeeds.
    EXPECT_TRUE(a.update(3, b, 5, 0));
    // Both ranges must lie inside their nodes, and update does not extend the target. Here 3 + 2
    // passes the 4 entries of a; in the next call 1 + 2 passes the 2 entries of b.
    EXPECT_RAISES(err_index, a.update(3, b, 0, 2));
    EXPECT_RAISES(err_index, a.update(0, b, 1, 2));
    // Overlapping ranges of one node copy what was there before.
    EXPECT_TRUE(a.update(1, a, 0, 3));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 1, 7, 8}), keysof(a));

    // Replacing a key alone is allowed only in an inner node; a leaf raises err_position.
    EXPECT_RAISES(err_position, a.updatekey(0, tbnword(xword_t(5))));
    tblnode_t n = inner({10, 20}, {1, 2, 3});
    n.updatekey(1, rvalue_t(string_t(strhdl_t::init("k", 1, 0))));
    EXPECT_EQ(tid_string, n.getkey(1).gettypeid());
    // The right link of the entry stays when its key is replaced, so the child below is not lost.
    EXPECT_EQ(pos_t(3, 3), n.getrchild(1));
    // The new key can come from an entry of another node, here a leaf; only the key is taken.
    n.updatekey(0, b, 1);
    EXPECT_EQ(8u, std::uint32_t(static_cast<xword_t const &>(n.getkey(0))));
    EXPECT_RAISES(err_index, n.updatekey(2, tbnword(xword_t(5))));
}

TEST(Tblnode, CapacityAndReserveSizeTheStorage) {
    tblnode_t n = leaf({1, 2, 3});
    // A capacity below the count cuts entries off the end. A larger one adds places without adding
    // entries.
    n.setcapacity(2);
    EXPECT_EQ(2u, n.getct());
    EXPECT_EQ(2u, n.getcount());
    n.setcapacity(30);
    EXPECT_EQ(2u, n.getct());
    EXPECT_EQ(30u, n.getcount());
    // reserve sets the count as well as the storage: 2 entries become 4 and the 30 places shrink
    // to 4. setct raises the storage when the new count needs it.
    n.reserve(4);
    EXPECT_EQ(4u, n.getct());
    EXPECT_EQ(4u, n.getcount());
    n.setct(12);
    EXPECT_EQ(12u, n.getcount());
    n.setcapacity(0);
    EXPECT_EQ(0u, n.getct());
    // At capacity 0 the storage itself is gone, which hasdata shows.
    EXPECT_FALSE(n.hasdata());
}

// ---- values of a leaf's keys ---------------------------------------------------------

TEST(Tblnode, InsertedValuesGoFirstLastOrReplaceByOrder) {
    struct row_t {
        seqorder_t seq;
        bool replace;
        bool ok;
        std::vector<std::uint32_t> after;
    };
    // With seq_unique the replace flag decides: without it the value is refused, with it the new
    // value takes the place of all the old ones. An order number outside the three named here acts
    // like seq_newestlast.
    row_t const rows[] = {
        {seq_newestfirst, false, true, {9, 1, 2}}, {seq_newestlast, false, true, {1, 2, 9}},
        {seq_unique, false, false, {1, 2}},        {seq_unique, true, true, {9}},
        {seqorder_t(7), false, true, {1, 2, 9}},
    };
    for (row_t const & r : rows) {
        tblnode_t n = leaf({5}, {{1, 2}});
        EXPECT_EQ(r.ok, n.insertdata(0, tbnword(xword_t(9)), r.seq, r.replace)) << r.seq;
        EXPECT_EQ(r.after, valuesof(n, 0)) << r.seq;
    }
    for (seqorder_t seq : {seq_newestfirst, seq_newestlast}) {
        tblnode_t n = leaf({5});
        EXPECT_TRUE(n.insertdata(0, tbnword(xword_t(9)), seq, false));
        EXPECT_EQ(std::vector<std::uint32_t>{9}, valuesof(n, 0));
    }
    tblnode_t n = leaf({5});
    // seq_unique without replace refuses even the first value of a key that has none.
    EXPECT_FALSE(n.insertdata(0, tbnword(xword_t(9)), seq_unique, false));
    EXPECT_EQ(0u, n.getndata(0));
    EXPECT_RAISES(err_index, n.insertdata(1, tbnword(xword_t(9)), seq_newestlast, false));
    tblnode_t i = inner({10}, {1, 2});
    EXPECT_RAISES(err_position, i.insertdata(0, tbnword(xword_t(9)), seq_newestlast, false));
}

TEST(Tblnode, UpdatingPurgingAndReplacingValues) {
    tblnode_t n = leaf({5, 6}, {{1, 2, 3}});
    std::uint32_t count = 0;
    EXPECT_TRUE(n.updatedata(0, tbnword(xword_t(7)), count));
    // The count reports how many values were there before the call; all three give way to the
    // single new one.
    EXPECT_EQ(3u, count);
    EXPECT_EQ(std::vector<std::uint32_t>{7}, valuesof(n, 0));
    // Purging removes the values but leaves the key in place with an empty list.
    EXPECT_TRUE(n.purgedata(0, count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ(0u, n.getndata(0));
    EXPECT_EQ(2u, n.getct());
    // A value index of all ones on a key without values replaces nothing.
    EXPECT_FALSE(n.replacedata(pos_t(0, none), tbnword(xword_t(4))));
    n.insertdata(1, tbnword(xword_t(1)), seq_newestlast, false);
    n.insertdata(1, tbnword(xword_t(2)), seq_newestlast, false);
    EXPECT_TRUE(n.replacedata(pos_t(1, 1), tbnword(xword_t(8))));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 8}), valuesof(n, 1));
    // Without an index it is unclear which of several values is meant, so this raises err_state,
    // whereas on a key without values the same index just returns false.
    EXPECT_RAISES(err_state, n.replacedata(pos_t(1, none), tbnword(xword_t(4))));
    EXPECT_RAISES(err_index, n.replacedata(pos_t(1, 2), tbnword(xword_t(4))));
    union_t key, value;
    n.fetchdata(pos_t(1, 1), key, value);
    EXPECT_EQ(6u, tbnwordof(key));
    EXPECT_EQ(8u, tbnwordof(value));
    // The value variable still holds 8 from the previous fetch; a cursor without a value must
    // empty it.
    n.fetchdata(pos_t(0, none), key, value);
    EXPECT_EQ(5u, tbnwordof(key));
    EXPECT_FALSE(value.hasdata());
    EXPECT_RAISES(err_index, n.fetchdata(pos_t(1, 2), key, value));
}

// deletedata on each shape of entry and each key option.
TEST(Tblnode, DeletingAValueFollowsTheKeyOption) {
    struct row_t {
        std::vector<std::uint32_t> values;
        std::uint32_t at;
        std::uint32_t keyopt;
        std::uint32_t raises;
        bool ok, changed, valueremoved;
        std::vector<std::uint32_t> after;
    };
    // With several values the key option plays no part: a valid index removes that value, and a
    // bad one raises. The option decides only when the key has one value or none. kop_purgekey is
    // refused with err_range, as is the unlisted number 9, because deletedata does not remove
    // keys. With a single value, a wrong index just returns false.
    row_t const rows[] = {
        {{1, 2, 3}, 1, kop_keepkey, 0, true, true, true, {1, 3}},
        {{1, 2}, 1, kop_refuse, 0, true, true, true, {1}},
        {{1}, 0, kop_keepkey, 0, true, true, true, {}},
        {{}, none, kop_keepkey, 0, true, false, false, {}},
        {{1}, 0, kop_purgekey, err_range, false, false, false, {1}},
        {{1}, 0, kop_raise, err_state, false, false, false, {1}},
        {{}, none, kop_raise, err_state, false, false, false, {}},
        {{1}, 0, kop_ignore, 0, true, false, false, {1}},
        {{1}, 0, kop_refuse, 0, false, false, false, {1}},
        {{1}, 0, 9, err_range, false, false, false, {1}},
        // A cursor on the one value at another index than 0.
        {{1}, 1, kop_keepkey, 0, false, false, false, {1}},
        {{1}, none, kop_keepkey, 0, false, false, false, {1}},
        {{1, 2}, 2, kop_keepkey, err_index, false, false, false, {1, 2}},
        {{1, 2}, none, kop_keepkey, err_state, false, false, false, {1, 2}},
    };
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        row_t const & r = rows[k];
        tblnode_t n = leaf({5}, {r.values});
        // The three flags start out true so that the checks below prove deletedata clears them,
        // even in the rows where it raises. ok starts false and keeps that value when the call
        // raises.
        bool ok = false, changed = true, keyremoved = true, valueremoved = true;
        std::uint32_t const code = kvntest::raisedcode(
            [&] { ok = n.deletedata(pos_t(0, r.at), keyopt_t(r.keyopt), changed, keyremoved, valueremoved); });
        SCOPED_TRACE(k);
        EXPECT_EQ(r.raises, code);
        EXPECT_EQ(r.ok, ok);
        EXPECT_FALSE(keyremoved);
        EXPECT_EQ(r.changed, changed);
        EXPECT_EQ(r.valueremoved, valueremoved);
        EXPECT_EQ(r.after, valuesof(n, 0));
        EXPECT_EQ(1u, n.getct());
    }
}

TEST(Tblnode, QueryPurgeNamesTheKeyWhoseLastValueWouldGo) {
    struct row_t {
        std::vector<std::uint32_t> values;
        std::uint32_t at;
        std::uint32_t keyopt;
        bool ok;
        bool haskey;
    };
    // A true result with an empty key stands for a cursor that does not match the single value.
    // False means that the key would not be purged: another value remains, or the option is not
    // kop_purgekey.
    row_t const rows[] = {
        {{1}, 0, kop_purgekey, true, true},  {{}, none, kop_purgekey, true, true},
        {{1}, 1, kop_purgekey, true, false}, {{1, 2}, 0, kop_purgekey, false, false},
        {{1}, 0, kop_keepkey, false, false}, {{1}, 0, kop_refuse, false, false},
    };
    for (row_t const & r : rows) {
        tblnode_t const n = leaf({5}, {r.values});
        // The starting value 99 shows that a true result without a key really empties the
        // variable. After a false result its contents are not checked.
        union_t key(rvalue_t(std::int32_t(99)));
        EXPECT_EQ(r.ok, n.querypurge(pos_t(0, r.at), keyopt_t(r.keyopt), key)) << r.values.size() << r.at;
        if (r.ok) {
            EXPECT_EQ(r.haskey, key.hasdata());
            if (r.haskey) {
                EXPECT_EQ(5u, tbnwordof(key));
            }
        }
    }
    tblnode_t const i = inner({10}, {1, 2});
    union_t key;
    EXPECT_RAISES(err_position, i.querypurge(pos_t(0, 0), kop_purgekey, key));
    EXPECT_RAISES(err_index, leaf({5}).querypurge(pos_t(1, 0), kop_purgekey, key));
}

TEST(Tblnode, CursorsNeedALeafAnEntryAndAValueOrNone) {
    tblnode_t const n = leaf({5, 6}, {{1, 2}});
    EXPECT_TRUE(n.hascursor(pos_t(0, 0)));
    EXPECT_TRUE(n.hascursor(pos_t(0, 1)));
    EXPECT_FALSE(n.hascursor(pos_t(0, 2)));
    EXPECT_TRUE(n.hascursor(pos_t(1, none)));
    // A cursor without a value is accepted even on an entry that has values. gettupleid is
    // stricter and raises err_state for the same position.
    EXPECT_TRUE(n.hascursor(pos_t(0, none)));
    EXPECT_FALSE(n.hascursor(pos_t(2, none)));
    EXPECT_FALSE(inner({10}, {1, 2}).hascursor(pos_t(0, none)));
    EXPECT_EQ(1u, n.gettupleid(pos_t(1, none)));
    EXPECT_EQ(0u, n.gettupleid(pos_t(0, 1)));
    EXPECT_RAISES(err_state, n.gettupleid(pos_t(0, none)));
    EXPECT_RAISES(err_index, n.gettupleid(pos_t(0, 2)));
    EXPECT_RAISES(err_index, n.gettupleid(pos_t(2, 0)));
    EXPECT_RAISES(err_position, inner({10}, {1, 2}).gettupleid(pos_t(0, none)));
}

// ---- cursor steps ----------------------------------------------------------------------

// Keys 5 (values 1, 2), 6 (none), 7 (value 3): every step in both
// directions, and what each reads.
TEST(Tblnode, CursorStepsWalkEveryKeyAndValueInBothDirections) {
    tblnode_t const n = leaf({5, 6, 7}, {{1, 2}, {}, {3}});
    struct seen_t {
        pos_t at;
        std::uint32_t key;
        std::uint32_t value;  // none for an empty value
    };
    auto walk = [&](bool forward) {
        std::vector<seen_t> seen;
        union_t key, value;
        pos_t p = forward ? n.movefirst(key, value) : n.movelast(key, value);
        // A step past the end sets the entry part to noentry, which ends the walk. The limit of 10
        // stops the loop if a step should fail to move on; only 4 positions exist.
        while (p.getsegment() != tblnode_t::noentry && seen.size() < 10) {
            seen.push_back({p, tbnwordof(key), value.hasdata() ? tbnwordof(value) : none});
            if (forward)
                n.movenext(p, key, value);
            else
                n.moveprev(p, key, value);
        }
        return seen;
    };
    std::vector<seen_t> const forward = walk(true);
    std::vector<seen_t> const expected = {
        {pos_t(0, 0), 5, 1}, {pos_t(0, 1), 5, 2}, {pos_t(1, none), 6, none}, {pos_t(2, 0), 7, 3}};
    // The sizes must match before the loop indexes both lists, so this check ends the test at once
    // when it fails.
    ASSERT_EQ(expected.size(), forward.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(expected[k].at, forward[k].at) << k;
        EXPECT_EQ(expected[k].key, forward[k].key) << k;
        EXPECT_EQ(expected[k].value, forward[k].value) << k;
    }
    std::vector<seen_t> const backward = walk(false);
    ASSERT_EQ(expected.size(), backward.size());
    // The backward walk visits the same 4 positions in reverse, so backward step k is expected at
    // index 3 - k.
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(expected[3 - k].at, backward[k].at) << k;

    union_t key, value;
    EXPECT_EQ(pos_t(0, 0), n.keyfirst(key));
    EXPECT_EQ(pos_t(2, 0), n.keylast(key));
    pos_t p(0, 1);
    // A key step moves p and also returns the new position.
    EXPECT_EQ(pos_t(1, none), n.keynext(p, key));
    EXPECT_EQ(pos_t(1, none), p);
    EXPECT_EQ(6u, tbnwordof(key));
    // Stepping back to a key lands on its last value, index 1 of key 5, and not on its first.
    EXPECT_EQ(pos_t(0, 1), n.keyprev(p, key));
    EXPECT_EQ(5u, tbnwordof(key));
    // No key before the first or after the last.
    p = pos_t(0, 0);
    EXPECT_EQ(pos_t(), n.keyprev(p, key));
    EXPECT_EQ(pos_t(), p);
    p = pos_t(2, 0);
    EXPECT_EQ(pos_t(), n.keynext(p, key));
    // A cursor already past the end stays there, and one on an entry that does not exist, such as
    // 9, steps to the same end position. No step raises.
    p = pos_t();
    EXPECT_EQ(pos_t(), n.keynext(p, key));
    EXPECT_EQ(pos_t(), n.movenext(p, key, value));
    p = pos_t(9, 0);
    EXPECT_EQ(pos_t(), n.moveprev(p, key, value));
    tblnode_t const empty = leaf({});
    EXPECT_EQ(pos_t(), empty.keyfirst(key));
    EXPECT_EQ(pos_t(), empty.keylast(key));
    EXPECT_EQ(pos_t(), empty.movefirst(key, value));
    EXPECT_EQ(pos_t(), empty.movelast(key, value));
}

TEST(Tblnode, FetchStepsStayWithinOneEntry) {
    tblnode_t const n = leaf({5, 6}, {{1, 2, 3}});
    union_t value;
    pos_t p(0, 0);
    EXPECT_EQ(pos_t(0, 1), n.fetchnext(p, value));
    EXPECT_EQ(2u, tbnwordof(value));
    // This step moves p from value 1 to value 2, the last one, so the next step finds nothing,
    // although the node has a further entry.
    n.fetchnext(p, value);
    EXPECT_EQ(pos_t(), n.fetchnext(p, value));
    p = pos_t(0, 2);
    EXPECT_EQ(pos_t(0, 1), n.fetchprev(p, value));
    EXPECT_EQ(2u, tbnwordof(value));
    p = pos_t(0, 0);
    EXPECT_EQ(pos_t(), n.fetchprev(p, value));
    p = pos_t(1, none);
    EXPECT_EQ(pos_t(), n.fetchnext(p, value));
    EXPECT_EQ(pos_t(0, 0), n.fetchfirst(0, value));
    EXPECT_EQ(1u, tbnwordof(value));
    EXPECT_EQ(pos_t(0, 2), n.fetchlast(0, value));
    EXPECT_EQ(3u, tbnwordof(value));
    // A key without values still gives a position, with the none index, and empties the value. An
    // index past the last entry gives the nil position instead of an error.
    EXPECT_EQ(pos_t(1, none), n.fetchfirst(1, value));
    EXPECT_FALSE(value.hasdata());
    EXPECT_EQ(pos_t(), n.fetchlast(2, value));
    EXPECT_EQ(pos_t(0, 0), n.getfirstd(0));
    EXPECT_EQ(pos_t(0, 2), n.getlastd(0));
    EXPECT_EQ(pos_t(1, none), n.getlastd(1));
    EXPECT_EQ(pos_t(), n.getfirstd(2));
    union_t key;
    // The key is read together with the entry's first cursor position, which has the none index
    // here because key 6 has no values.
    EXPECT_EQ(pos_t(1, none), n.gettuplekey(1, key));
    EXPECT_EQ(6u, tbnwordof(key));
    EXPECT_EQ(pos_t(), n.gettuplekey(2, key));
}

// ---- search ----------------------------------------------------------------------------

TEST(Tblnode, BinarySearchPlacesAKeyInEitherOrder) {
    struct row_t {
        srtorder_t order;
        std::uint32_t key;
        cmp_t result;
        std::uint32_t index;
    };
    // Keys 10 20 30 40 50 ascending, and 50 .. 10 for the descending order.
    // The answer is the last comparison made: greater at 1 and less at 2
    // name the same place.
    row_t const rows[] = {
        {sod_increasing, 30, cmp_eq, 2}, {sod_increasing, 10, cmp_eq, 0}, {sod_increasing, 50, cmp_eq, 4},
        {sod_increasing, 5, cmp_lt, 0},  {sod_increasing, 55, cmp_gt, 4}, {sod_increasing, 25, cmp_gt, 1},
        {sod_increasing, 35, cmp_lt, 3}, {sod_decreasing, 30, cmp_eq, 2}, {sod_decreasing, 55, cmp_lt, 0},
        {sod_decreasing, 5, cmp_gt, 4},  {sod_decreasing, 45, cmp_lt, 1},
    };
    tblnode_t const up = leaf({10, 20, 30, 40, 50});
    tblnode_t const down = leaf({50, 40, 30, 20, 10});
    for (row_t const & r : rows) {
        // The start value 99 is no valid index here, so a search that did not set the result would
        // show.
        std::uint32_t index = 99;
        bias_t const b = (r.order == sod_increasing ? up : down).bsearch(r.order, tbnword(xword_t(r.key)), index);
        EXPECT_EQ(r.result, b.getcmp()) << r.order << " " << r.key;
        EXPECT_EQ(r.index, index) << r.order << " " << r.key;
    }
}

TEST(Tblnode, BinarySearchWithoutAnOrderIsUndetermined) {
    std::uint32_t index = 5;
    EXPECT_TRUE(leaf({}).bsearch(sod_increasing, tbnword(xword_t(1)), index).nd());
    // The index is set to 0 even when nothing could be compared, so a caller must look at the
    // result before using it.
    EXPECT_EQ(0u, index);
    // A matrix has no order.
    matrix_t const m(1, 1, tid_int4);
    index = 5;
    // The types differ here as well, but the type numbers are not used when the searched key has
    // no order at all.
    EXPECT_TRUE(leaf({1, 2}).bsearch(sod_increasing, m, index).nd());
    EXPECT_EQ(0u, index);
}

// Keys of different types order by type number, lower first, whatever the
// key order.
TEST(Tblnode, KeysOfDifferentTypesOrderByTypeNumber) {
    rvalue_t const small(std::int32_t(1000));  // int4_t, 4
    rvalue_t const large(xword_t(1));          // xword_t, 9
    for (srtorder_t order : {sod_increasing, sod_decreasing}) {
        EXPECT_TRUE(tblnode_t::bcompare(order, small, large).lt()) << order;
        EXPECT_TRUE(tblnode_t::bcompare(order, large, small).gt()) << order;
    }
    // Between keys of one type the order does count: 1 comes after 2 when decreasing.
    EXPECT_TRUE(tblnode_t::bcompare(sod_decreasing, rvalue_t(xword_t(1)), rvalue_t(xword_t(2))).gt());
    tblnode_t n = leaf({});
    n.insertat(0, rvalue_t(std::int32_t(7)));
    n.insertat(1, tbnword(xword_t(3)));
    std::uint32_t index = 0;
    // The integer 9 is greater than the integer 7 at index 0 but less than the word 3 at index 1,
    // as its type number is lower. The last comparison is therefore less at 1, the place between
    // them.
    EXPECT_TRUE(n.bsearch(sod_increasing, rvalue_t(std::int32_t(9)), index).lt());
    EXPECT_EQ(1u, index);
    EXPECT_TRUE(n.bsearch(sod_increasing, tbnword(xword_t(3)), index).eq());
    EXPECT_EQ(1u, index);
}

// ---- comparison and creation by type number ------------------------------------------

TEST(Tblnode, NodesCompareByVnodeThenRank) {
    EXPECT_TRUE(tblnode_t::compare(tblnode_t(7, pos_t(1, 2)), tblnode_t(9, pos_t(1, 3))).lt());
    // The version decides before the index and the rank: version 2 is greater, although its index
    // 0 is below 3.
    EXPECT_TRUE(tblnode_t::compare(tblnode_t(9, pos_t(2, 0)), tblnode_t(7, pos_t(1, 3))).gt());
    EXPECT_TRUE(tblnode_t::compare(tblnode_t(7, pos_t(1, 2)), tblnode_t(9, pos_t(1, 2))).lt());
    // The two leaves share position and rank, so they are equal whatever entries they hold.
    EXPECT_TRUE(tblnode_t::compare(leaf({1}), leaf({2, 3})).eq());
    curator_t & d = curator_t::lookup(tid_tblnode);
    tblnode_t const a(7, pos_t(1, 2)), b(7, pos_t(1, 1));
    EXPECT_TRUE(d.testelts(sod_increasing, &a, &b).gt());
    // testelts applies the sort order to the result, so the greater node counts as less when
    // decreasing.
    EXPECT_TRUE(d.testelts(sod_decreasing, &a, &b).lt());
}

// The node cache makes nodes of the class a table names and takes them as
// tblnode_p, which refuses a class that is not a node.
TEST(Tblnode, NodesAreMadeByTheirTypeNumber) {
    for (typeid_t t : {tid_tblnode, tid_tblnodex}) {
        tblnode_p n(curator_t::lookup(t).makeinstance(true));
        ASSERT_TRUE(n.isnotnil());
        EXPECT_EQ(t, n.getsubt());
        EXPECT_EQ(t, n->getvt());
        // A node made by its type number still needs its rank; the limit of 6 entries follows from
        // setting it.
        n->setrank(7);
        EXPECT_EQ(6u, n->getmaxct());
        EXPECT_TRUE(n->isempty());
        EXPECT_TRUE(tablecinfo_t::isnodetid(t));
    }
    // A class is asked whether it is the base of another, so the answer holds in one direction
    // only. getbt(0) gives the direct base, which makes a table node a kind of vector.
    EXPECT_TRUE(curator_t::lookup(tid_tblnode).isbaseof(tid_tblnodex));
    EXPECT_EQ(tid_tblnode, curator_t::lookup(tid_tblnodex).getbt(0));
    EXPECT_EQ(tid_vector, curator_t::lookup(tid_tblnode).getbt(0));
    EXPECT_FALSE(curator_t::lookup(tid_tblnodex).isbaseof(tid_tblnode));
    ref_t const other = curator_t::lookup(tid_vector).makeinstance(true);
    // Building the handle from a plain vector raises, while upcast reports the same mismatch by
    // returning nil.
    EXPECT_RAISES(err_type, tblnode_p{other});
    EXPECT_TRUE(tblnode_p::upcast(other, true).isnil());
    EXPECT_RAISES(err_typeid, curator_t::lookup(typeid_t(451)));
    EXPECT_FALSE(curator_t::lookup(tid_tblnode).serializable());
    tblnode_t const n = leaf({1});
    packetbuf_t pb(bo_native, true);
    // Packing a node raises err_noserial, while asking its class directly returns false. Neither
    // call leaves a byte in the buffer.
    EXPECT_RAISES(err_noserial, pb.packfrom(n, true));
    EXPECT_FALSE(curator_t::lookup(tid_tblnode).serialize(pb, n, true));
    EXPECT_EQ(0u, pb.getsize());
}
