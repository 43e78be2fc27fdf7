// The ordered map: creation and its refusals, the split of a full root leaf,
// insertion and removal of keys and data with their counters, changes at a
// cursor, the node store's growth and giving back, and copies that share
// the store.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "adt/containers/adtmap.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"
#include "kvntest.h"
#include "mapkit.h"

using namespace kvn;
using kvntest::childsizes;
using kvntest::contentsof;
using kvntest::entries_t;
using kvntest::intof;
using kvntest::ints_t;
using kvntest::iv;
using kvntest::keysof;

namespace {

map_t counted(std::int32_t n, seqorder_t seq = seq_unique) {
    map_t m(sod_increasing, seq, 0);
    for (std::int32_t k = 0; k < n; ++k) EXPECT_TRUE(m.insert(iv(k), iv(k * 10), false));
    return m;
}

// The levels below the root, walked down the first children.
std::uint32_t heightof(map_t const & m) {
    std::uint32_t h = 0;
    for (mapnode_t const * n = &m.getroot(); !n->isleaf(); n = &m.getnode(n->getlchild(0))) ++h;
    return h;
}

// The store's size after one more insertion: before it the store doubles
// (to twice its upper bound) until it keeps free the slots an insertion may
// take, four for a root split and one for each level below it, at least
// seven.
std::uint32_t grownstore(map_t const & m) {
    std::uint32_t slots = m.vector_t::getcount();
    std::uint32_t const need = std::max(7u, heightof(m) + 6);
    while (slots - m.getnodecount() < need) slots = 2 * slots + 1;
    return slots;
}

}  // namespace

TEST(Map, CreateMapTakesRanksFromSevenAndASortOrder) {
    map_t m;
    EXPECT_FALSE(m.hasdata());
    EXPECT_TRUE(m.createmap(sod_increasing, seq_newestlast, 0));
    EXPECT_TRUE(m.isincr());
    EXPECT_EQ(7u, m.getrank());
    EXPECT_EQ(seq_newestlast, m.getseqorder());
    EXPECT_TRUE(m.hasdups());
    EXPECT_EQ(1u, m.getnodecount());
    EXPECT_FALSE(m.createmap(sod_increasing, seq_unique, 7));

    struct row_t {
        srtorder_t sort;
        seqorder_t seq;
        std::uint32_t rank;
        bool created;
    };
    row_t const rows[] = {{sod_increasing, seq_unique, 6, false},
                          {sod_none, seq_unique, 7, false},
                          {sod_increasing, seq_unique, 1, false},
                          {sod_decreasing, seq_newestfirst, 9, true},
                          {srtorder_t(5), seqorder_t(5), 7, true},
                          {sod_increasing, seq_unique, map_t::maxrank + 1, false},
                          {sod_increasing, seq_unique, map_t::maxrank, true}};
    for (row_t const & r : rows) {
        map_t x;
        EXPECT_EQ(r.created, x.createmap(r.sort, r.seq, r.rank)) << r.sort << " " << r.seq << " " << r.rank;
    }
    map_t odd;
    ASSERT_TRUE(odd.createmap(srtorder_t(5), seqorder_t(5), 7));
    EXPECT_TRUE(odd.isdecr());
    EXPECT_EQ(seq_unique, odd.getseqorder());
    EXPECT_RAISES(err_range, map_t(sod_none, seq_unique, 7));
}

TEST(Map, AnUncreatedMapAnswersFalseButRemovesAll) {
    map_t m;
    union_t key, datum;
    EXPECT_FALSE(m.insert(iv(1), iv(2), false));
    EXPECT_FALSE(m.insertkey(iv(1), false));
    EXPECT_FALSE(m.removekey(iv(1)));
    EXPECT_FALSE(m.findkey(iv(1)));
    EXPECT_TRUE(m.keyfirst(key).isnil());
    EXPECT_TRUE(m.removeall());
    EXPECT_FALSE(m.prune(iv(1)));
}

TEST(Map, EighteenKeysStayInTheRootAndTheNineteenthSplitsItIntoFourLeaves) {
    map_t m = counted(18);
    EXPECT_TRUE(m.getroot().isleaf());
    EXPECT_EQ(18u, m.getroot().getct());
    EXPECT_EQ(0u, m.getinfo().depth);
    ASSERT_TRUE(m.insert(iv(18), iv(180), false));
    EXPECT_FALSE(m.getroot().isleaf());
    EXPECT_EQ(3u, m.getroot().getct());
    EXPECT_EQ((ints_t{4, 5, 5, 5}), childsizes(m));
    EXPECT_EQ(1u, m.getinfo().depth);
    EXPECT_EQ(1u, m.getinfo().maxdepth);
    EXPECT_EQ(4u, m.getinfo().nodeallocs);
    EXPECT_TRUE(m.checkstructure());
    EXPECT_EQ(19u, m.getkeycount());
}

// The root's own 18 keys are shared out 4, 5, 5 and 4, and the new key goes
// to its leaf after the split: the first, the second or the last.
TEST(Map, TheSplitSharesTheRootsKeysFourFiveFiveFour) {
    map_t m(sod_increasing, seq_unique, 7);
    for (std::int32_t k = 0; k < 18; ++k) m.insertkey(iv(k * 2), false);
    ASSERT_TRUE(m.insertkey(iv(-1), false));
    EXPECT_EQ((ints_t{5, 5, 5, 4}), childsizes(m));
    map_t b(sod_increasing, seq_unique, 7);
    for (std::int32_t k = 0; k < 18; ++k) b.insertkey(iv(k * 2), false);
    ASSERT_TRUE(b.insertkey(iv(17), false));
    EXPECT_EQ((ints_t{4, 6, 5, 4}), childsizes(b));
    map_t c(sod_increasing, seq_unique, 7);
    for (std::int32_t k = 0; k < 18; ++k) c.insertkey(iv(k * 2), false);
    ASSERT_TRUE(c.insertkey(iv(1), false));
    EXPECT_EQ((ints_t{5, 5, 5, 4}), childsizes(c));
    // The separators are the first keys of the leaves after the first.
    mapnode_t const & root = c.getroot();
    EXPECT_EQ(8, static_cast<std::int32_t const &>(root.getkey(0)));
    EXPECT_EQ(18, static_cast<std::int32_t const &>(root.getkey(1)));
    EXPECT_EQ(28, static_cast<std::int32_t const &>(root.getkey(2)));
}

TEST(Map, InsertingAnExistingKeyFollowsTheSequenceOrder) {
    map_t one = counted(3);
    EXPECT_FALSE(one.insert(iv(1), iv(99), false));
    EXPECT_EQ((entries_t{{0, {0}}, {1, {10}}, {2, {20}}}), contentsof(one));
    EXPECT_TRUE(one.insert(iv(1), iv(99), true));
    EXPECT_EQ((entries_t{{0, {0}}, {1, {99}}, {2, {20}}}), contentsof(one));
    EXPECT_EQ(3u, one.getinfo().datacount);
    EXPECT_EQ(1u, one.getinfo().dataedits);

    map_t last(sod_increasing, seq_newestlast, 0);
    map_t first(sod_increasing, seq_newestfirst, 0);
    for (std::int32_t d : {1, 2, 3}) {
        last.insert(iv(5), iv(d), false);
        first.insert(iv(5), iv(d), false);
    }
    EXPECT_EQ((entries_t{{5, {1, 2, 3}}}), contentsof(last));
    EXPECT_EQ((entries_t{{5, {3, 2, 1}}}), contentsof(first));
    EXPECT_EQ(3u, last.getinfo().datacount);
    EXPECT_EQ(1u, last.getkeycount());
}

TEST(Map, InsertKeyOfAnExistingKeyChangesNothingUnlessReplacing) {
    map_t m(sod_increasing, seq_newestlast, 0);
    m.insert(iv(5), iv(1), false);
    m.insert(iv(5), iv(2), false);
    EXPECT_TRUE(m.insertkey(iv(5), false));
    EXPECT_EQ((entries_t{{5, {1, 2}}}), contentsof(m));
    EXPECT_TRUE(m.insertkey(iv(5), true));
    EXPECT_EQ((entries_t{{5, {}}}), contentsof(m));
    EXPECT_EQ(0u, m.getinfo().datacount);
    EXPECT_EQ(1u, m.getkeycount());
    // A key without data takes a datum even in a map of one datum per key.
    map_t u(sod_increasing, seq_unique, 0);
    u.insertkey(iv(4), false);
    EXPECT_TRUE(u.insert(iv(4), iv(40), false));
    EXPECT_EQ((entries_t{{4, {40}}}), contentsof(u));
    EXPECT_EQ(1u, u.getinfo().datacount);
}

TEST(Map, KeysThatCannotBeComparedAreRefused) {
    map_t m(sod_increasing, seq_unique, 0);
    variant_t const v;
    EXPECT_TRUE(m.insertkey(rvalue_t(v), false));
    EXPECT_FALSE(m.insertkey(rvalue_t(v), false));
    EXPECT_EQ(1u, m.getkeycount());
}

TEST(Map, BelowTheRootAKeyThatCannotBeComparedRaises) {
    map_t m(sod_increasing, seq_unique, 0);
    for (std::int32_t k = 0; k < 40; ++k) m.insert(iv(k), iv(k), false);
    ASSERT_FALSE(m.getroot().isleaf());
    variant_t const v;
    EXPECT_RAISES(err_range, m.findkey(rvalue_t(v)));
    EXPECT_RAISES(err_range, m.insertkey(rvalue_t(v), false));
    EXPECT_RAISES(err_range, m.removekey(rvalue_t(v)));
    EXPECT_EQ(40u, m.getkeycount());
    EXPECT_TRUE(m.checkstructure());
}

TEST(Map, RemoveFirstAndLastTakeOneDatumOrTheKey) {
    map_t m(sod_increasing, seq_newestlast, 0);
    for (std::int32_t d : {1, 2, 3}) m.insert(iv(5), iv(d), false);
    m.insert(iv(6), iv(7), false);
    EXPECT_TRUE(m.removefirst(iv(5)));
    EXPECT_EQ((entries_t{{5, {2, 3}}, {6, {7}}}), contentsof(m));
    EXPECT_TRUE(m.removelast(iv(5)));
    EXPECT_EQ((entries_t{{5, {2}}, {6, {7}}}), contentsof(m));
    EXPECT_TRUE(m.removefirst(iv(6)));
    EXPECT_EQ((entries_t{{5, {2}}}), contentsof(m));
    EXPECT_FALSE(m.removefirst(iv(6)));
    EXPECT_EQ(1u, m.getkeycount());
    EXPECT_EQ(1u, m.getinfo().datacount);
}

TEST(Map, RemovingEveryKeyShrinksTheTreeToAnEmptyLeafRoot) {
    for (bool reverse : {false, true}) {
        constexpr std::int32_t n = 5000;
        map_t m = counted(n);
        EXPECT_GE(m.getinfo().maxdepth, 3u);
        std::uint32_t const most = m.getnodecount();
        for (std::int32_t k = 0; k < n; ++k) {
            std::int32_t const key = reverse ? n - 1 - k : k;
            ASSERT_TRUE(m.removekey(iv(key))) << key;
            if (k % 97 == 0) {
                ASSERT_TRUE(m.checkstructure()) << key;
            }
        }
        EXPECT_TRUE(m.getroot().isleaf());
        EXPECT_TRUE(m.getroot().isempty());
        EXPECT_EQ(0u, m.getkeycount());
        EXPECT_TRUE(m.isempty());
        EXPECT_EQ(0u, m.getinfo().datacount);
        EXPECT_LT(m.getnodecount(), most);
        EXPECT_TRUE(m.checkstructure());
        EXPECT_TRUE(m.hasdata());
    }
}

TEST(Map, RemoveAllEmptiesAMapThatStaysCreated) {
    map_t m = counted(300);
    EXPECT_TRUE(m.removeall());
    EXPECT_TRUE(m.hasdata());
    EXPECT_TRUE(keysof(m).empty());
    EXPECT_TRUE(m.insert(iv(1), iv(2), false));
}

TEST(Map, PruneUpdateAndReplaceChangeTheDataOfAKey) {
    map_t m(sod_increasing, seq_newestlast, 0);
    for (std::int32_t d : {1, 2, 3}) m.insert(iv(5), iv(d), false);
    EXPECT_TRUE(m.update(iv(5), iv(9)));
    EXPECT_EQ((entries_t{{5, {9}}}), contentsof(m));
    EXPECT_TRUE(m.prune(iv(5)));
    EXPECT_EQ((entries_t{{5, {}}}), contentsof(m));
    EXPECT_EQ(0u, m.getinfo().datacount);
    EXPECT_FALSE(m.update(iv(6), iv(1)));
    m.insert(iv(5), iv(4), false);
    union_t datum;
    pospos_t const c = m.findfirst(iv(5), datum);
    EXPECT_TRUE(m.replace(c, iv(8)));
    EXPECT_EQ((entries_t{{5, {8}}}), contentsof(m));
    pospos_t bad = c;
    bad.setlo(pos_t(0, mapnode_t::nodatum));
    EXPECT_FALSE(m.replace(bad, iv(1)));
    EXPECT_FALSE(m.replace(pospos_t(0, 99, 0, 0), iv(1)));
}

TEST(Map, RemoveAtHonoursTheKeyOption) {
    map_t m(sod_increasing, seq_newestlast, 0);
    m.insert(iv(5), iv(1), false);
    m.insert(iv(5), iv(2), false);
    m.insert(iv(6), iv(3), false);
    union_t datum;
    pospos_t c = m.findlast(iv(5), datum);
    EXPECT_TRUE(m.removeat(c, kop_purgekey));
    EXPECT_TRUE(c.isnil());
    EXPECT_EQ((entries_t{{5, {1}}, {6, {3}}}), contentsof(m));
    c = m.findfirst(iv(5), datum);
    EXPECT_TRUE(m.removeat(c, kop_purgekey));
    EXPECT_EQ((entries_t{{6, {3}}}), contentsof(m));
    c = m.findfirst(iv(6), datum);
    EXPECT_TRUE(m.removeat(c, kop_keepkey));
    EXPECT_EQ((entries_t{{6, {}}}), contentsof(m));
    EXPECT_EQ(0u, m.getinfo().datacount);
    c = m.findfirst(iv(6), datum);
    EXPECT_FALSE(m.removeat(c, kop_refuse));
    c = m.findfirst(iv(6), datum);
    EXPECT_RAISES(err_state, m.removeat(c, kop_raise));
    pospos_t bad(0, 77, 0, 0);
    EXPECT_FALSE(m.removeat(bad, kop_keepkey));
}

TEST(Map, TheStoreDoublesBeforeItRunsOut) {
    map_t m = counted(19);
    EXPECT_EQ(256u, m.vector_t::getcount());
    map_t big = counted(3000);
    EXPECT_GT(big.getnodecount(), 256u);
    EXPECT_EQ(0u, (big.vector_t::getcount() - 1) % 2);
    EXPECT_TRUE(big.checkstructure());
}

// The height the store is sized from follows the tree up through root
// splits, down through root merges, and is found anew for a map read from
// bytes (its store then holds just its nodes and its depth counters are
// the data's).
TEST(Map, TheStoreKeepsRoomAsTheTreeGrowsShrinksAndIsReadBack) {
    map_t m(sod_increasing, seq_unique, 7);
    std::int32_t k = 0;
    auto grow = [&](map_t & into, std::int32_t n) {
        for (std::int32_t end = k + n; k < end; ++k) {
            std::uint32_t const slots = grownstore(into);
            ASSERT_TRUE(into.insert(iv(k), iv(k), false));
            ASSERT_EQ(slots, into.vector_t::getcount()) << k;
        }
    };
    grow(m, 3000);
    std::uint32_t const tall = heightof(m);
    EXPECT_GE(tall, 3u);
    for (std::int32_t j = 0; j < 2990; ++j) ASSERT_TRUE(m.removekey(iv(j)));
    EXPECT_LT(heightof(m), tall);
    // Past the size the store had: it grows again.
    grow(m, 6000);
    EXPECT_TRUE(m.checkstructure());

    packetbuf_t pb(bo_native, true);
    ASSERT_TRUE(m.serialize(pb, true));
    map_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(back.getnodecount() + 1, back.vector_t::getcount());
    grow(back, 3000);
    EXPECT_TRUE(back.checkstructure());
    EXPECT_EQ(9010u, back.getkeycount());
}

// The store's count is checked anew for a new block: after a purge and a
// recreation (whose smaller block may lie where the grown one did) and for
// each of two copies once one of them changes.
TEST(Map, TheStoreGrowsAgainInANewBlock) {
    auto grow = [](map_t & into, std::int32_t from, std::int32_t n) {
        for (std::int32_t k = from; k < from + n; ++k) {
            std::uint32_t const slots = grownstore(into);
            ASSERT_TRUE(into.insert(iv(k), iv(k), false));
            ASSERT_EQ(slots, into.vector_t::getcount()) << k;
        }
    };
    map_t m(sod_increasing, seq_unique, 7);
    grow(m, 0, 3000);
    EXPECT_GT(m.vector_t::getcount(), 256u);
    for (int round = 0; round < 3; ++round) {
        m.purgemap();
        ASSERT_TRUE(m.recreatemap(sod_increasing, seq_unique, 7));
        EXPECT_EQ(256u, m.vector_t::getcount());
        grow(m, 0, 3000);
        EXPECT_TRUE(m.checkstructure());
    }
    map_t copy = m;
    grow(copy, 3000, 3000);
    grow(m, 6000, 3000);
    EXPECT_EQ(6000u, copy.getkeycount());
    EXPECT_EQ(6000u, m.getkeycount());
    EXPECT_TRUE(copy.checkstructure());
    EXPECT_TRUE(m.checkstructure());
}

TEST(Map, ACopySharesTheStoreUntilOneChanges) {
    map_t a = counted(500);
    map_t b = a;
    EXPECT_TRUE(b.removekey(iv(100)));
    EXPECT_TRUE(b.insert(iv(1000), iv(1), false));
    EXPECT_TRUE(a.findkey(iv(100)));
    EXPECT_FALSE(a.findkey(iv(1000)));
    EXPECT_EQ(500u, keysof(a).size());
    EXPECT_EQ(500u, keysof(b).size());
    EXPECT_TRUE(a.checkstructure());
    EXPECT_TRUE(b.checkstructure());
}

TEST(Map, MapsCompareByNameAlone) {
    EXPECT_TRUE(map_t::compare(map_t(), counted(3)).eq());
    map_t named(string_t(strhdl_t::init("b", 1, 0)), sod_increasing, seq_unique, 0);
    EXPECT_TRUE(map_t::compare(map_t(), named).lt());
    EXPECT_EQ(string_t(strhdl_t::init("b", 1, 0)), named.getname());
}

TEST(Map, PurgeMapReturnsToUncreated) {
    map_t m = counted(100);
    m.purgemap();
    EXPECT_FALSE(m.hasdata());
    EXPECT_EQ(0u, m.getnodecount());
    EXPECT_EQ(pos_t::nilword, m.getfreenode());
    EXPECT_EQ(0u, m.getkeycount());
    EXPECT_TRUE(m.recreatemap(sod_decreasing, seq_unique, 0));
    EXPECT_TRUE(m.isdecr());
    map_t n = counted(10);
    EXPECT_TRUE(n.recreatemap(sod_increasing, seq_newestfirst, 8));
    EXPECT_EQ(8u, n.getrank());
    EXPECT_TRUE(keysof(n).empty());
}

// ---- building at once ----

namespace {

// The keys 0, 2, 4 ... as unions, each with ten times itself as its datum.
struct built_t {
    std::vector<union_t> keys, data;
    explicit built_t(std::int32_t n) {
        for (std::int32_t k = 0; k < n; ++k) {
            keys.emplace_back(iv(2 * k));
            data.emplace_back(iv(20 * k));
        }
    }
    bool into(map_t & m) { return m.buildinorder(keys.data(), data.data(), std::uint32_t(keys.size())); }
};

}  // namespace

// Across the borders of the levels (a root leaf of up to 18 keys, 19 leaf
// children of the root, a third level past 19 * 6 keys and a fourth) the
// built tree holds every key with its datum, keeps its invariants and
// counters, and takes insertions and removals afterwards as a tree built
// one key at a time does.
TEST(Map, BuildInOrderMakesATreeThatInsertionsAndRemovalsCarryOn) {
    for (std::int32_t n : {0, 1, 18, 19, 24, 114, 115, 700, 5000}) {
        SCOPED_TRACE(n);
        map_t m(sod_increasing, seq_unique, 0);
        built_t b(n);
        ASSERT_TRUE(b.into(m));
        ASSERT_TRUE(m.checkstructure());
        EXPECT_EQ(std::uint32_t(n), m.getkeycount());
        EXPECT_EQ(std::uint32_t(n), m.getinfo().datacount);
        EXPECT_EQ(heightof(m), m.getinfo().depth);
        entries_t want;
        for (std::int32_t k = 0; k < n; ++k) want.push_back({2 * k, {20 * k}});
        EXPECT_EQ(want, contentsof(m));
        // Odd keys between them, then every third key removed.
        for (std::int32_t k = -1; k < 2 * n; k += 2) ASSERT_TRUE(m.insert(iv(k), iv(k * 10), false));
        ASSERT_TRUE(m.checkstructure());
        for (std::int32_t k = 0; k < 2 * n; k += 3) ASSERT_TRUE(m.removekey(iv(k)));
        ASSERT_TRUE(m.checkstructure());
        map_t one = counted(0);
        for (std::int32_t k = -1; k < 2 * n; ++k)
            if (k < 0 || k % 3 != 0) one.insert(iv(k), iv(k * 10), false);
        EXPECT_EQ(contentsof(one), contentsof(m));
    }
}

TEST(Map, BuildInOrderOfADecreasingMapAndOfKeysWithoutData) {
    map_t m(sod_decreasing, seq_newestlast, 0);
    std::vector<union_t> keys;
    for (std::int32_t k = 300; k > 0; --k) keys.emplace_back(iv(k));
    ASSERT_TRUE(m.buildinorder(keys.data(), nullptr, std::uint32_t(keys.size())));
    EXPECT_TRUE(m.checkstructure());
    EXPECT_EQ(300u, m.getkeycount());
    EXPECT_EQ(0u, m.getinfo().datacount);
    ints_t want;
    for (std::int32_t k = 300; k > 0; --k) want.push_back(k);
    EXPECT_EQ(want, keysof(m));
    EXPECT_TRUE(m.insert(iv(150), iv(7), false));
    EXPECT_TRUE(m.checkstructure());
}

// A map not created or already holding a key, an empty key, and keys out of
// order or repeated are refused with nothing taken.
TEST(Map, BuildInOrderRefusesWhatInsertionsCouldNotHaveMade) {
    map_t uncreated;
    built_t b(30);
    EXPECT_FALSE(b.into(uncreated));
    map_t held = counted(1);
    EXPECT_FALSE(b.into(held));
    EXPECT_EQ(1u, held.getkeycount());
    struct case_t {
        char const * what;
        std::int32_t at;  // the key changed
        bool empty;       // emptied, else made equal to the one before
    };
    for (case_t const c : {case_t{"empty first", 0, true}, case_t{"empty later", 20, true},
                           case_t{"repeated", 29, false}, case_t{"repeated early", 1, false}}) {
        SCOPED_TRACE(c.what);
        built_t bad(30);
        if (c.empty)
            bad.keys[c.at] = union_t();
        else
            bad.keys[c.at] = bad.keys[c.at - 1];
        map_t m(sod_increasing, seq_unique, 0);
        EXPECT_FALSE(bad.into(m));
        EXPECT_EQ(0u, m.getkeycount());
        EXPECT_TRUE(m.checkstructure());
        EXPECT_EQ(30 * 20 - 20, intof(bad.data.back()));
    }
    built_t swapped(30);
    std::swap(swapped.keys[10], swapped.keys[11]);
    map_t m(sod_increasing, seq_unique, 0);
    EXPECT_FALSE(swapped.into(m));
    // A map emptied by removals builds again.
    map_t emptied = counted(200);
    for (std::int32_t k = 0; k < 200; ++k) ASSERT_TRUE(emptied.removekey(iv(k)));
    EXPECT_TRUE(b.into(emptied));
    EXPECT_TRUE(emptied.checkstructure());
    EXPECT_EQ(30u, emptied.getkeycount());
}
