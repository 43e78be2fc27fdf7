// The map's node on its own: fill thresholds by rank, the binary search with
// keys of several types, the data operations of one key, the walks inside a
// node, the child links and the serialised form.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "adt/containers/adtmap.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"
#include "kvntest.h"
#include "mapkit.h"

using namespace kvn;
using kvntest::intof;
using kvntest::ints_t;
using kvntest::iv;

namespace {

constexpr std::uint32_t nodatum = mapnode_t::nodatum;

// A valid leaf of rank 7 holding the keys given, each with the data given.
mapnode_t leafof(std::vector<std::pair<std::int32_t, ints_t>> const & entries) {
    mapnode_t n(7, pos_t(0, 1));
    n.setleaf(true);
    n.validate();
    for (auto const & [key, data] : entries) {
        std::uint32_t const i = n.getct();
        n.insertat(i, iv(key));
        for (std::int32_t d : data) n.insertdata(i, iv(d), seq_newestlast, false);
    }
    return n;
}

ints_t dataof(mapnode_t const & n, std::uint32_t i) {
    ints_t out;
    vector_t const & v = n.getvect(i);
    for (std::uint32_t j = 0; j < v.getcount(); ++j) out.push_back(intof(static_cast<union_t const &>(v.geteltat(j))));
    return out;
}

}  // namespace

TEST(MapNode, ThresholdsFollowTheRankAndTheRoot) {
    struct row_t {
        std::uint32_t rank;
        bool root;
        std::uint32_t max, min, rng, ct50, ct75;
    };
    row_t const rows[] = {
        {7, false, 6, 3, 3, 4, 5}, {7, true, 18, 0, 18, 9, 13}, {0, false, 0, 0, 0, 0, 0},
        {0, true, 0, 0, 0, 0, 0},  {8, false, 7, 4, 3, 5, 6},   {8, true, 21, 0, 21, 10, 15},
    };
    for (row_t const & r : rows) {
        mapnode_t n(r.rank, pos_t(0, 0));
        n.setroot(r.root);
        EXPECT_EQ(r.max, n.getmaxct()) << r.rank << r.root;
        EXPECT_EQ(r.min, n.getminct()) << r.rank << r.root;
        EXPECT_EQ(r.rng, n.getrngct()) << r.rank << r.root;
        EXPECT_EQ(r.ct50, n.getct50()) << r.rank << r.root;
        EXPECT_EQ(r.ct75, n.getct75()) << r.rank << r.root;
    }
}

TEST(MapNode, FullSparseAndRoomFollowTheCount) {
    mapnode_t n = leafof({{1, {}}, {2, {}}, {3, {}}, {4, {}}});
    EXPECT_TRUE(n.issparse());
    EXPECT_EQ(2u, n.getroom());
    n.insertat(4, iv(5));
    EXPECT_FALSE(n.issparse());
    n.insertat(5, iv(6));
    EXPECT_TRUE(n.isfull());
    EXPECT_FALSE(n.hasroom(1));
    EXPECT_RAISES(err_noroom, n.insertat(0, iv(0)));
    EXPECT_RAISES(err_index, leafof({}).insertat(1, iv(0)));
}

TEST(MapNode, BinarySearchPlacesEveryKey) {
    mapnode_t const n = leafof({{10, {}}, {20, {}}, {30, {}}, {40, {}}});
    struct row_t {
        std::int32_t key;
        cmp_t bias;
        std::uint32_t index;
    };
    row_t const rows[] = {{5, cmp_lt, 0},  {10, cmp_eq, 0}, {15, cmp_gt, 0}, {20, cmp_eq, 1},
                          {35, cmp_lt, 3}, {40, cmp_eq, 3}, {45, cmp_gt, 3}};
    for (row_t const & r : rows) {
        std::uint32_t i = 99;
        EXPECT_EQ(r.bias, n.bsearch(sod_increasing, iv(r.key), i).getcmp()) << r.key;
        EXPECT_EQ(r.index, i) << r.key;
    }
}

// Numbers at the ends of the 64-bit range, in decreasing order: the order of
// the numbers is reversed, the order of the types is not.
TEST(MapNode, BinarySearchOfWideNumbersInDecreasingOrder) {
    constexpr card_t most = INT64_MAX;
    constexpr card_t least = INT64_MIN;
    mapnode_t n(7, pos_t(0, 1));
    n.setleaf(true);
    for (card_t k : {most, card_t(0), card_t(-5), least}) n.insertat(n.getct(), rvalue_t(k));
    struct row_t {
        card_t key;
        cmp_t bias;
        std::uint32_t index;
    };
    row_t const rows[] = {{most, cmp_eq, 0}, {most - 1, cmp_gt, 0}, {0, cmp_eq, 1},     {-1, cmp_lt, 2},
                          {-5, cmp_eq, 2},   {-6, cmp_lt, 3},       {least, cmp_eq, 3}, {least + 1, cmp_lt, 3}};
    for (row_t const & r : rows) {
        std::uint32_t i = 99;
        EXPECT_EQ(r.bias, n.bsearch(sod_decreasing, rvalue_t(r.key), i).getcmp()) << r.key;
        EXPECT_EQ(r.index, i) << r.key;
    }
    // A narrower type orders before every one of them in either order.
    for (srtorder_t order : {sod_increasing, sod_decreasing}) {
        std::uint32_t i = 99;
        EXPECT_EQ(cmp_lt, n.bsearch(order, iv(7), i).getcmp()) << order;
        EXPECT_EQ(0u, i) << order;
    }
}

TEST(MapNode, KeysThatCannotBeComparedAreUndetermined) {
    mapnode_t n(7, pos_t(0, 1));
    n.setleaf(true);
    variant_t const v;
    n.insertat(0, rvalue_t(v));
    std::uint32_t i = 5;
    EXPECT_TRUE(n.bsearch(sod_increasing, rvalue_t(v), i).nd());
    EXPECT_EQ(0u, i);
}

TEST(MapNode, KeysOfAnotherTypeOrderByTypeNumberInEitherOrder) {
    string_t const s(strhdl_t::init("b", 1, 0));
    for (srtorder_t order : {sod_increasing, sod_decreasing}) {
        EXPECT_TRUE(mapnode_t::bcompare(order, iv(99), rvalue_t(s)).lt()) << order;
        EXPECT_TRUE(mapnode_t::bcompare(order, rvalue_t(s), iv(-99)).gt()) << order;
    }
    mapnode_t n(7, pos_t(0, 1));
    n.setleaf(true);
    n.insertat(0, rvalue_t(s));
    std::uint32_t i = 0;
    EXPECT_TRUE(n.bsearch(sod_decreasing, iv(5), i).lt());
    EXPECT_EQ(0u, i);
}

TEST(MapNode, InsertDataKeepsTheSequenceOrder) {
    struct row_t {
        seqorder_t seq;
        bool replace;
        bool answer;
        ints_t data;
    };
    row_t const rows[] = {
        {seq_newestfirst, false, true, {3, 1, 2}},
        {seq_newestlast, false, true, {1, 2, 3}},
        {seq_unique, true, true, {3}},
        {seq_unique, false, false, {1, 2}},
        {seqorder_t(7), false, true, {1, 2, 3}},
    };
    for (row_t const & r : rows) {
        mapnode_t n = leafof({{5, {1, 2}}});
        EXPECT_EQ(r.answer, n.insertdata(0, iv(3), r.seq, r.replace)) << r.seq;
        EXPECT_EQ(r.data, dataof(n, 0)) << r.seq;
    }
}

// A key without data has nothing a single datum could replace.
TEST(MapNode, AKeyWithoutDataTakesItsFirstDatumInEveryOrder) {
    for (seqorder_t seq : {seq_unique, seq_newestfirst, seq_newestlast}) {
        mapnode_t n = leafof({{5, {}}});
        EXPECT_TRUE(n.insertdata(0, iv(3), seq, false));
        EXPECT_EQ(ints_t{3}, dataof(n, 0));
    }
}

TEST(MapNode, DataOperationsNeedALeafAndAKey) {
    mapnode_t inner(7, pos_t(0, 1));
    inner.insertat(0, iv(1));
    EXPECT_RAISES(err_position, inner.insertdata(0, iv(3), seq_unique, true));
    EXPECT_RAISES(err_position, inner.chkisleaf());
    mapnode_t leaf = leafof({{5, {}}});
    EXPECT_RAISES(err_position, leaf.chkisnotleaf());
    EXPECT_RAISES(err_index, leaf.insertdata(1, iv(3), seq_unique, true));
    std::uint32_t n = 0;
    EXPECT_RAISES(err_index, leaf.purgedata(1, n));
}

TEST(MapNode, OnlyAnInnerNodeTakesANewKeyInPlace) {
    // A separator of an inner node moves; its child links stay.
    mapnode_t inner(7, pos_t(0, 1));
    inner.insertat(0, iv(1));
    inner.insertat(1, iv(5));
    inner.setrchild(0, pos_t(0, 9));
    inner.updatekey(1, iv(4));
    EXPECT_EQ(4, static_cast<std::int32_t const &>(inner.getkey(1)));
    mapnode_t const from = leafof({{2, {}}, {3, {}}});
    inner.updatekey(0, from, 1);
    EXPECT_EQ(3, static_cast<std::int32_t const &>(inner.getkey(0)));
    EXPECT_EQ(pos_t(0, 9), inner.getrchild(0));
    EXPECT_RAISES(err_index, inner.updatekey(2, iv(6)));
    // A leaf's keys are its order: a new key there is refused, the leaf
    // as it was.
    mapnode_t leaf = leafof({{1, {10}}, {5, {50}}});
    EXPECT_RAISES(err_position, leaf.updatekey(0, iv(9)));
    EXPECT_RAISES(err_position, leaf.updatekey(0, from, 0));
    EXPECT_EQ(1, static_cast<std::int32_t const &>(leaf.getkey(0)));
    EXPECT_EQ((ints_t{10}), dataof(leaf, 0));
}

// A separator taken from another node's key shares that key's block and
// keeps its order prefix, so the searches that decide on the prefix alone
// still place the keys around it: strings that differ first past their
// eighth byte, an empty string and a key of another type.
TEST(MapNode, ASeparatorTakenFromANodeSharesItsKeyAndItsPrefix) {
    auto text = [](char const * t) { return union_t(rvalue_t(string_t(strhdl_t::init(t, 1, 0)))); };
    union_t const keys[] = {text(""), text("section.entry.a"), text("section.entry.b"), text("section.entry.c")};
    for (srtorder_t order : {sod_increasing, sod_decreasing}) {
        bool const up = order == sod_increasing;
        mapnode_t leaf(7, pos_t(0, 1));
        leaf.setleaf(true);
        leaf.validate();
        for (union_t const & k : keys) {
            std::uint32_t i = 0;
            bias_t const b = leaf.bsearch(order, k.getvalue(), i);
            leaf.insertat(b.gt() ? i + 1 : i, k.getvalue());
        }
        mapnode_t inner(7, pos_t(0, 2));
        inner.insertat(0, iv(0));
        std::uint32_t const middle = 2;
        inner.updatekey(0, leaf, middle);
        EXPECT_EQ(leaf.getkey(middle).getdata(), inner.getkey(0).getdata());
        // Each key against the separator, the int4_t key below every string.
        for (std::uint32_t j = 0; j < 4; ++j) {
            std::uint32_t i = 9;
            bias_t const b = inner.bsearch(order, leaf.getkey(j), i);
            EXPECT_EQ(0u, i);
            EXPECT_EQ(j < middle ? cmp_lt : j == middle ? cmp_eq : cmp_gt, b.getcmp()) << up << " " << j;
        }
        std::uint32_t i = 9;
        EXPECT_TRUE(inner.bsearch(order, iv(7), i).lt());
        EXPECT_RAISES(err_index, inner.updatekey(0, leaf, 4));
    }
}

TEST(MapNode, DeleteDataOfSeveralRemovesTheOneAtTheSlotWhateverTheOption) {
    for (keyopt_t opt : {kop_keepkey, kop_purgekey, kop_raise, kop_ignore, kop_refuse, keyopt_t(9)}) {
        mapnode_t n = leafof({{5, {1, 2, 3}}});
        bool removed = false, counted = true, changed = false;
        EXPECT_TRUE(n.deletedata(pos_t(0, 1), opt, removed, counted, changed)) << opt;
        EXPECT_TRUE(removed && changed && !counted) << opt;
        EXPECT_EQ((ints_t{1, 3}), dataof(n, 0)) << opt;
    }
}

TEST(MapNode, DeleteTheLastDatumByOption) {
    struct row_t {
        keyopt_t opt;
        std::uint32_t raised;
        bool answer;
        ints_t data;
    };
    row_t const rows[] = {
        {kop_keepkey, 0, true, {}}, {kop_purgekey, err_range, false, {7}}, {kop_raise, err_state, false, {7}},
        {kop_ignore, 0, true, {7}}, {kop_refuse, 0, false, {7}},           {keyopt_t(9), err_range, false, {7}},
    };
    for (row_t const & r : rows) {
        mapnode_t n = leafof({{5, {7}}});
        bool removed = false, counted = false, changed = false;
        bool answer = false;
        EXPECT_EQ(r.raised,
                  kvntest::raisedcode([&] { answer = n.deletedata(pos_t(0, 0), r.opt, removed, counted, changed); }))
            << r.opt;
        EXPECT_EQ(r.answer, answer) << r.opt;
        EXPECT_EQ(r.data, dataof(n, 0)) << r.opt;
        EXPECT_EQ(1u, n.getct()) << r.opt;
    }
    mapnode_t n = leafof({{5, {7}}});
    bool removed, counted, changed;
    EXPECT_FALSE(n.deletedata(pos_t(0, 1), kop_keepkey, removed, counted, changed));
}

TEST(MapNode, QueryPurgeSaysWhetherTheKeyGoes) {
    union_t key;
    mapnode_t const one = leafof({{5, {7}}, {6, {1, 2}}, {8, {}}});
    EXPECT_FALSE(one.querypurge(pos_t(0, 0), kop_keepkey, key));
    EXPECT_TRUE(one.querypurge(pos_t(0, 0), kop_purgekey, key));
    EXPECT_EQ(5, intof(key));
    EXPECT_FALSE(one.querypurge(pos_t(1, 0), kop_purgekey, key));
    EXPECT_TRUE(one.querypurge(pos_t(2, nodatum), kop_purgekey, key));
    EXPECT_EQ(8, intof(key));
    EXPECT_TRUE(one.querypurge(pos_t(0, 3), kop_purgekey, key));
    EXPECT_FALSE(key.hasdata());
}

TEST(MapNode, ReleaseTakesADatumOrTheKey) {
    mapnode_t n = leafof({{5, {1, 2, 3}}, {6, {4}}});
    bool gone = true;
    std::uint32_t count = 0;
    n.release(0, true, gone, count);
    EXPECT_FALSE(gone);
    EXPECT_EQ(3u, count);
    EXPECT_EQ((ints_t{2, 3}), dataof(n, 0));
    n.release(0, false, gone, count);
    EXPECT_EQ((ints_t{2}), dataof(n, 0));
    n.release(1, false, gone, count);
    EXPECT_TRUE(gone);
    EXPECT_EQ(1u, n.getct());
    n.release(0, count);
    EXPECT_EQ(1u, count);
    EXPECT_TRUE(n.isempty());
}

TEST(MapNode, WalksInsideTheNodeVisitAKeyWithoutDataOnce) {
    mapnode_t const n = leafof({{1, {}}, {2, {5, 6}}, {3, {}}});
    union_t key, datum;
    pos_t s = n.keyfirst(key);
    EXPECT_EQ(pos_t(0, nodatum), s);
    EXPECT_FALSE(mapnode_t::isnilslot(s));
    s = n.movenext(s, key, datum);
    EXPECT_EQ(pos_t(1, 0), s);
    EXPECT_EQ(5, intof(datum));
    s = n.movenext(s, key, datum);
    EXPECT_EQ(pos_t(1, 1), s);
    s = n.movenext(s, key, datum);
    EXPECT_EQ(pos_t(2, nodatum), s);
    EXPECT_FALSE(datum.hasdata());
    EXPECT_TRUE(mapnode_t::isnilslot(n.movenext(s, key, datum)));
    s = n.moveprev(s, key, datum);
    EXPECT_EQ(pos_t(1, 1), s);
    EXPECT_EQ(6, intof(datum));
    EXPECT_EQ(pos_t(2, nodatum), n.keylast(key));
    EXPECT_EQ(pos_t(1, 1), n.keyprev(pos_t(2, nodatum), key));
    EXPECT_TRUE(mapnode_t::isnilslot(n.fetchnext(pos_t(1, 1), datum)));
    EXPECT_EQ(pos_t(1, 0), n.fetchprev(pos_t(1, 1), datum));
    EXPECT_EQ(pos_t(2, nodatum), n.getlastd(2));
    EXPECT_TRUE(mapnode_t::isnilslot(n.getfirstd(3)));
    EXPECT_TRUE(n.hascursor(pos_t(1, 1)));
    EXPECT_FALSE(n.hascursor(pos_t(1, 2)));
    EXPECT_FALSE(n.hascursor(pos_t(3, 0)));
}

TEST(MapNode, ASlotWithoutDatumOnAKeyWithDataIsRefused) {
    mapnode_t const n = leafof({{2, {5}}});
    union_t key, datum;
    EXPECT_RAISES(err_state, n.fetchdata(pos_t(0, nodatum), key, datum));
    EXPECT_RAISES(err_index, n.fetchdata(pos_t(0, 1), key, datum));
    EXPECT_TRUE(mapnode_t::nulldata(vector_t(), nodatum));
}

TEST(MapNode, TheLeftChildSetterStopsBeforeTheLastChild) {
    mapnode_t n(7, pos_t(0, 0));
    n.insertat(0, iv(10));
    n.insertat(1, iv(20));
    n.setlchild(0, pos_t(0, 4));
    n.setlchild(1, pos_t(0, 5));
    EXPECT_RAISES(err_index, n.setlchild(2, pos_t(0, 6)));
    n.setrchild(1, pos_t(0, 6));
    EXPECT_EQ(pos_t(0, 4), n.getlchild(0));
    EXPECT_EQ(pos_t(0, 5), n.getlchild(1));
    EXPECT_EQ(pos_t(0, 6), n.getlchild(2));
    EXPECT_TRUE(n.getrchild(2).isnil());
    EXPECT_RAISES(err_index, n.setrchild(2, pos_t(0, 7)));
}

TEST(MapNode, EveryChangeMarksTheNodeDirty) {
    mapnode_t n(7, pos_t(0, 1));
    EXPECT_FALSE(n.isdirty());
    n.setnextn(pos_t(0, 3));
    EXPECT_TRUE(n.isdirty());
    EXPECT_EQ(pos_t(0, 3), n.getnextn());
    EXPECT_TRUE(n.getprevn().isnil());
}

TEST(MapNode, ComparesByPositionThenRank) {
    EXPECT_TRUE(mapnode_t::compare(mapnode_t(9, pos_t(0, 1)), mapnode_t(7, pos_t(0, 2))).lt());
    EXPECT_TRUE(mapnode_t::compare(mapnode_t(9, pos_t(0, 1)), mapnode_t(7, pos_t(0, 1))).gt());
    EXPECT_TRUE(mapnode_t::compare(mapnode_t(7, pos_t(0, 1)), mapnode_t(7, pos_t(0, 1))).eq());
}

TEST(MapNode, AppendAndUpdateMoveWholeTuples) {
    mapnode_t a = leafof({{1, {10}}, {2, {20}}});
    mapnode_t const b = leafof({{3, {30}}, {4, {}}});
    EXPECT_EQ(2u, a.append(b));
    EXPECT_EQ(4u, a.getct());
    EXPECT_EQ((ints_t{30}), dataof(a, 2));
    EXPECT_EQ(4u, a.append(b, 1));
    EXPECT_EQ(mapnode_t::nodatum, a.append(b, 2));
    mapnode_t const big = leafof({{5, {}}, {6, {}}});
    EXPECT_EQ(mapnode_t::nodatum, a.append(big));
    a.update(0, b, 0, 2);
    EXPECT_EQ(3, static_cast<std::int32_t const &>(a.getkey(0)));
    a.remove(1, 2);
    EXPECT_EQ(3u, a.getct());
    EXPECT_EQ(4, static_cast<std::int32_t const &>(a.getkey(1)));
    EXPECT_EQ(1u, a.truncate(2));
}

TEST(MapNode, SerialisingOutsideAppendModeWritesNothing) {
    packetbuf_t pb(bo_native, true);
    EXPECT_FALSE(leafof({{1, {2}}}).serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
}

TEST(MapNode, ALeafReadsBackWithItsDataAndAnInnerNodeWithoutThem) {
    for (byteorder_t order : {bo_native, bo_big, bo_little}) {
        mapnode_t leaf = leafof({{1, {2, 3}}, {4, {}}, {5, {6}}});
        leaf.setnextn(pos_t(0, 9));
        packetbuf_t pb(order, true);
        ASSERT_TRUE(leaf.serialize(pb, true));
        mapnode_t back;
        std::uint32_t pos = 0;
        ASSERT_TRUE(back.deserialize(pb, pos));
        EXPECT_EQ(pb.getsize(), pos);
        EXPECT_EQ(leaf.getflags(), back.getflags());
        EXPECT_EQ(3u, back.getct());
        EXPECT_EQ((ints_t{2, 3}), dataof(back, 0));
        EXPECT_EQ((ints_t{}), dataof(back, 1));
        EXPECT_EQ(9u, back.getnextnum());
        EXPECT_EQ(leaf.getvnode(), back.getvnode());

        // The same tuples in an inner node lose their data counts and data.
        mapnode_t inner = leaf;
        inner.setleaf(false);
        packetbuf_t ib(order, true);
        ASSERT_TRUE(inner.serialize(ib, true));
        EXPECT_EQ(pb.getsize() - 3 * 4 - 3 * 8, ib.getsize());
        pos = 0;
        ASSERT_TRUE(back.deserialize(ib, pos));
        EXPECT_EQ(0u, back.getndata(0));
    }
}

TEST(MapNode, AReadCutShortChangesNothing) {
    packetbuf_t pb(bo_native, true);
    ASSERT_TRUE(leafof({{1, {2, 3}}, {4, {}}}).serialize(pb, true));
    for (std::uint32_t n = 0; n < pb.getsize(); ++n) {
        packetbuf_t cut(bo_native, true);
        cut.copydata(pb, 0, n);
        mapnode_t target = leafof({{7, {8}}});
        std::uint32_t pos = 0;
        EXPECT_FALSE(target.deserialize(cut, pos)) << n;
        EXPECT_EQ(0u, pos);
        EXPECT_EQ(1u, target.getct());
        EXPECT_EQ((ints_t{8}), dataof(target, 0));
    }
}

TEST(MapNode, ReadingRefusesCountsPastTheDataAndStrangeTypes) {
    packetbuf_t pb(bo_native, true);
    ASSERT_TRUE(leafof({{1, {2}}}).serialize(pb, true));
    // The count word follows the position (8 bytes) and the rank.
    packetbuf_t big(pb);
    std::uint32_t const huge = 0x10000000;
    std::memcpy(static_cast<unsigned char *>(big.getptr()) + 12, &huge, 4);
    mapnode_t target;
    std::uint32_t pos = 0;
    EXPECT_FALSE(target.deserialize(big, pos));
    // The key's type: an unregistered number raises, leaving everything.
    packetbuf_t bad(pb);
    std::int32_t const none = 1512;
    std::memcpy(static_cast<unsigned char *>(bad.getptr()) + 28, &none, 4);
    EXPECT_RAISES(err_typeid, target.deserialize(bad, pos));
    EXPECT_EQ(0u, pos);
    // The tail's type must be xword_t: the last eight bytes are its type
    // and the child number.
    packetbuf_t tail(pb);
    std::int32_t const other = tid_word4;
    std::memcpy(static_cast<unsigned char *>(tail.getptr()) + tail.getsize() - 8, &other, 4);
    EXPECT_FALSE(target.deserialize(tail, pos));
    EXPECT_EQ(0u, pos);
}

namespace {

// Two strings' prefixes against their order: equal strings have one
// prefix, only a prefix that leaves some of its string out ties two
// strings, and differing prefixes order the strings as their codes do.
void checkprefixpair(string_t const & a, string_t const & b) {
    std::uint64_t const pa = maptuple_t::prefixof(a), pb = maptuple_t::prefixof(b);
    bias_t const c = a.comparewith(b);
    if (c.eq()) {
        ASSERT_EQ(pa, pb);
    } else if (pa == pb) {
        ASSERT_FALSE(maptuple_t::prefixwhole(pa)) << std::hex << pa;
    } else {
        ASSERT_EQ(pa < pb, c.lt()) << std::hex << pa << " " << pb;
    }
}

}  // namespace

// Strings of codes from every length of UTF-8 and past it, of each width,
// from none to eleven characters: wherever two prefixes differ, they order
// the strings as their codes do, equal strings have one prefix, and a
// prefix that holds its string whole ties it with no other.
TEST(MapTuple, AStringsPrefixOrdersItAsItsCodesDo) {
    std::uint32_t const codes[] = {0,         1,         'a',      'b',        0x7F,        0x80,       0xFF,
                                   0x7FF,     0x800,     0xFFFF,   0x10000,    0x10FFFF,    0x1FFFFF,   0x200000,
                                   0x3FFFFFF, 0x4000000, 0xFFFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    std::mt19937 rng(5);
    std::vector<string_t> strings;
    for (std::uint32_t width : {1u, 2u, 3u, 4u}) {
        std::uint32_t const top = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
        for (std::uint32_t n = 0; n < 160; ++n) {
            std::uint32_t const length = n % 12;
            std::vector<unsigned char> bytes;
            for (std::uint32_t i = 0; i < length; ++i) {
                // Mostly one code, so that long heads tie.
                std::uint32_t c = rng() % 3 == 0 ? codes[rng() % std::size(codes)] : 'a';
                if (c > top) c = top;
                for (std::uint32_t b = 0; b < width; ++b) bytes.push_back(static_cast<unsigned char>(c >> (8 * b)));
            }
            strings.push_back(bytes.empty() ? string_t()
                                            : strhdl_t::init(bytes.data(), width, std::uint32_t(bytes.size())));
        }
    }
    std::uint32_t decided = 0;
    for (string_t const & a : strings)
        for (string_t const & b : strings) {
            ASSERT_NO_FATAL_FAILURE(checkprefixpair(a, b));
            if (maptuple_t::prefixof(a) != maptuple_t::prefixof(b)) ++decided;
        }
    // The prefixes decided most pairs.
    EXPECT_GT(decided, strings.size() * strings.size() / 2);
}

// Strings whose first seven bytes are one and whose eighth differ: every
// eighth byte below 0xF7 has a prefix of its own, so numbered keys of eight
// bytes are told apart without their strings, and the prefixes still order
// the strings (or tie those of the highest eighth bytes, which are not
// whole) as their codes do.
TEST(MapTuple, StringsThatDifferFirstInTheirEighthByteOrderByTheirPrefixes) {
    std::vector<std::string> texts;
    for (std::uint32_t c = 0; c < 0x80; ++c) texts.push_back("key1234" + std::string(1, char(c)));
    for (std::uint32_t c = 0; c < 0x80; ++c) texts.push_back("key1234" + std::string(1, char(c)) + "9");
    texts.push_back("key1234");
    std::vector<string_t> strings;
    for (std::string const & t : texts) strings.push_back(strhdl_t::init(t.data(), 1, std::uint32_t(t.size())));
    // Codes past seven bits write two bytes of UTF-8, whose lead is the
    // eighth: 0xC2 and 0xC3, and 0xF4 for a code of four bytes.
    for (std::uint32_t code : {0x80u, 0xFFu, 0x100000u, 0x10FFFFu, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        std::uint32_t const wide[] = {'k', 'e', 'y', '1', '2', '3', '4', code};
        strings.push_back(strhdl_t::init(wide, 4, std::uint32_t(sizeof wide)));
    }
    std::size_t const sevenbit = texts.size();
    for (std::size_t i = 0; i < strings.size(); ++i)
        for (std::size_t j = 0; j < strings.size(); ++j) {
            string_t const & a = strings[i];
            string_t const & b = strings[j];
            ASSERT_NO_FATAL_FAILURE(checkprefixpair(a, b));
            // Seven-bit strings tie only on one eighth character.
            if (i < sevenbit && j < sevenbit && !a.comparewith(b).eq() &&
                maptuple_t::prefixof(a) == maptuple_t::prefixof(b)) {
                EXPECT_EQ(a.getord(7), b.getord(7)) << std::hex << maptuple_t::prefixof(a);
            }
        }
    // The seven-bit keys of eight bytes each have a prefix of their own.
    std::set<std::uint64_t> distinct;
    for (std::size_t i = 0; i < 0x80; ++i) distinct.insert(maptuple_t::prefixof(strings[i]));
    EXPECT_EQ(0x80u, distinct.size());
}

TEST(MapValue, AMoveCarriesAPlainOrABoxedValueAndAMoveOntoItselfKeepsIt) {
    std::int32_t const number = -123456;
    string_t const s(strhdl_t::init("more than eight bytes", 1, 0));
    for (rvalue_t const & v : {rvalue_t(number), rvalue_t(s)}) {
        mapvalue_t a;
        a.set(v);
        mapvalue_t b(std::move(a));
        ASSERT_TRUE(b.hasdata());
        EXPECT_TRUE(mapnode_t::bcompare(sod_increasing, v, b.getvalue()).eq());
        mapvalue_t c;
        c.set(iv(1));
        c = std::move(b);
        EXPECT_TRUE(mapnode_t::bcompare(sod_increasing, v, c.getvalue()).eq());
        mapvalue_t & same = c;
        c = std::move(same);
        ASSERT_TRUE(c.hasdata());
        EXPECT_EQ(v.gettypeid(), c.gettypeid());
        EXPECT_TRUE(mapnode_t::bcompare(sod_increasing, v, c.getvalue()).eq());
    }
}

// ---- the run of a node's tuples ----

namespace {

string_t textof(std::string const & s) { return string_t(strhdl_t::init(s.c_str(), 1, 0)); }

// The tuple of a tag: a key of a string too long to lie in place, three data (a
// number, a boxed string, a number) and the tag as its tail.
maptuple_t tupleof(std::uint32_t tag) {
    maptuple_t t;
    t.setkey(rvalue_t(textof("key number " + std::to_string(tag) + " of the run")));
    t.data.insertat(0, iv(std::int32_t(tag)));
    t.data.insertat(1, rvalue_t(textof("a datum held in a union, " + std::to_string(tag))));
    t.data.insertat(2, iv(std::int32_t(tag) + 1));
    t.tail = tag;
    return t;
}

// Whether the run holds the tuples of these tags in this order, every key
// and datum intact.
::testing::AssertionResult holdstags(maprun_t const & run, std::vector<std::uint32_t> const & tags) {
    if (run.size() != tags.size()) return ::testing::AssertionFailure() << "size " << run.size();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        maptuple_t const & t = run[i];
        maptuple_t const want = tupleof(tags[i]);
        bool const same =
            t.tail == want.tail && t.data.getcount() == 3 &&
            mapnode_t::bcompare(sod_increasing, t.key.getvalue(), want.key.getvalue()).eq() &&
            mapnode_t::bcompare(sod_increasing, t.data.at(1).getvalue(), want.data.at(1).getvalue()).eq() &&
            intof(union_t(t.data.at(2).getvalue())) == std::int32_t(tags[i]) + 1;
        if (!same) return ::testing::AssertionFailure() << "tuple " << i << " is not tag " << tags[i];
    }
    return ::testing::AssertionSuccess();
}

// A run of the tuples tagged 0 to n - 1 to move from, and a full run of the
// two tagged 10 and 11 to move into, which grows as it takes them.
void tworuns(std::uint32_t n, maprun_t & left, maprun_t & right) {
    for (std::uint32_t tag = 0; tag < n; ++tag) left.push_back(tupleof(tag));
    right.reserve(2);
    right.push_back(tupleof(10));
    right.push_back(tupleof(11));
}

// Whether a run's storage starts on its tuples' alignment (a cache line),
// which the run's own allocation keeps without the aligned allocator.
bool aligned(maprun_t const & run) { return std::uintptr_t(run.data()) % alignof(maptuple_t) == 0; }

}  // namespace

TEST(MapRun, InsertsAndErasesAnywhereWhileItGrows) {
    maprun_t run;
    std::vector<std::uint32_t> model;
    // At the front, the end and the middle, from no storage at all, so
    // that several insertions grow the run while they shift it.
    for (std::uint32_t tag = 0; tag < 20; ++tag) {
        std::size_t const at = tag % 3 == 0 ? 0 : tag % 3 == 1 ? run.size() : run.size() / 2;
        run.insert(run.begin() + at, tupleof(tag));
        model.insert(model.begin() + std::ptrdiff_t(at), tag);
        ASSERT_TRUE(holdstags(run, model));
        ASSERT_TRUE(aligned(run)) << run.capacity();
    }
    run.erase(run.begin() + 3, run.begin() + 9);
    model.erase(model.begin() + 3, model.begin() + 9);
    run.erase(run.begin());
    model.erase(model.begin());
    run.pop_back();
    model.pop_back();
    EXPECT_TRUE(holdstags(run, model));
    maptuple_t const copied = tupleof(40);
    run.insert(run.begin() + 2, 3, copied);
    model.insert(model.begin() + 2, 3, 40);
    run.push_back(copied);
    model.push_back(40);
    EXPECT_TRUE(holdstags(run, model));
    // Copies of another run's range, and copies of a tuple of the run itself
    // while the run is full, so the copy is taken before the run grows.
    maprun_t other;
    for (std::uint32_t tag = 50; tag < 53; ++tag) other.push_back(tupleof(tag));
    run.insert(run.begin() + 1, other.begin(), other.end());
    model.insert(model.begin() + 1, {50, 51, 52});
    EXPECT_TRUE(holdstags(run, model));
    while (run.size() < run.capacity()) {
        run.push_back(tupleof(60));
        model.push_back(60);
    }
    run.insert(run.begin(), run[run.size() - 1]);
    model.insert(model.begin(), model.back());
    // The tuple moved from stays behind emptied, one slot further on.
    run.insert(run.begin() + 1, std::move(run[4]));
    model.insert(model.begin() + 1, std::uint32_t(model[4]));
    EXPECT_FALSE(run[5].key.hasdata());
    run.erase(run.begin() + 5);
    model.erase(model.begin() + 5);
    EXPECT_TRUE(holdstags(run, model));
    run.resize(4);
    model.resize(4);
    EXPECT_TRUE(holdstags(run, model));
    run.resize(6);
    EXPECT_EQ(6u, run.size());
    EXPECT_FALSE(run[5].key.hasdata());
    EXPECT_EQ(0u, run[5].data.getcount());
    run.clear();
    EXPECT_TRUE(run.empty());
}

TEST(MapRun, MovesRangesBetweenTwoRuns) {
    maprun_t left, right;
    tworuns(6, left, right);
    // The last tuples to the front of a full run, which grows while it
    // shifts its own; none, all and back again.
    left.movetail(right, 3);
    EXPECT_TRUE(holdstags(left, {0, 1, 2}));
    EXPECT_TRUE(holdstags(right, {3, 4, 5, 10, 11}));
    left.movetail(right, 0);
    right.movehead(left, 0);
    EXPECT_TRUE(holdstags(left, {0, 1, 2}));
    right.movehead(left, 4);
    EXPECT_TRUE(holdstags(left, {0, 1, 2, 3, 4, 5, 10}));
    EXPECT_TRUE(holdstags(right, {11}));
    left.movetail(right, left.size());
    EXPECT_TRUE(left.empty());
    EXPECT_TRUE(holdstags(right, {0, 1, 2, 3, 4, 5, 10, 11}));
    // A range moved out leaves empty tuples in its slots.
    maprun_t taken;
    right.moverange(taken, 2, 3);
    EXPECT_TRUE(holdstags(taken, {2, 3, 4}));
    ASSERT_EQ(8u, right.size());
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_FALSE(right[i].key.hasdata());
        EXPECT_EQ(0u, right[i].data.getcount());
    }
    EXPECT_TRUE(mapnode_t::bcompare(sod_increasing, right[5].key.getvalue(), tupleof(5).key.getvalue()).eq());
}

TEST(MapRun, PassesTuplesThroughASeparatorEitherWay) {
    maprun_t left, right;
    tworuns(5, left, right);
    maptuple_t sep = tupleof(7);
    auto holdssep = [&](std::uint32_t tag) {
        maprun_t one;
        one.push_back(static_cast<maptuple_t const &>(sep));
        return holdstags(one, {tag});
    };
    // Three to the front of a full run, which grows while it shifts its
    // own: the separator goes down after the two that follow the one that
    // comes up.
    left.rotatetail(right, 3, sep);
    EXPECT_TRUE(holdstags(left, {0, 1}));
    EXPECT_TRUE(holdstags(right, {3, 4, 7, 10, 11}));
    EXPECT_TRUE(holdssep(2));
    // One back, the separator alone going down; then every tuple of a run.
    right.rotatehead(left, 1, sep);
    EXPECT_TRUE(holdstags(left, {0, 1, 2}));
    EXPECT_TRUE(holdstags(right, {4, 7, 10, 11}));
    EXPECT_TRUE(holdssep(3));
    right.rotatehead(left, right.size(), sep);
    EXPECT_TRUE(right.empty());
    EXPECT_TRUE(holdstags(left, {0, 1, 2, 3, 4, 7, 10}));
    EXPECT_TRUE(holdssep(11));
    // One tuple from the middle to the end of another run.
    left.moveone(right, 2);
    EXPECT_TRUE(holdstags(left, {0, 1, 3, 4, 7, 10}));
    EXPECT_TRUE(holdstags(right, {2}));
}

TEST(MapRun, ACopyOwnsItsOwnTuples) {
    maprun_t run;
    for (std::uint32_t tag = 0; tag < 5; ++tag) run.push_back(tupleof(tag));
    maprun_t copy(run);
    maprun_t assigned;
    assigned.push_back(tupleof(9));
    assigned = run;
    run[0].setkey(iv(1));
    run[1].data.clear();
    run.erase(run.begin() + 2);
    EXPECT_TRUE(holdstags(copy, {0, 1, 2, 3, 4}));
    EXPECT_TRUE(holdstags(assigned, {0, 1, 2, 3, 4}));
    EXPECT_TRUE(aligned(copy) && aligned(assigned));
    maprun_t & same = assigned;
    assigned = same;
    assigned = std::move(same);
    EXPECT_TRUE(holdstags(assigned, {0, 1, 2, 3, 4}));
    maprun_t moved(std::move(copy));
    EXPECT_TRUE(copy.empty());
    EXPECT_TRUE(holdstags(moved, {0, 1, 2, 3, 4}));
    copy = std::move(moved);
    EXPECT_TRUE(holdstags(copy, {0, 1, 2, 3, 4}));
    // A node copied copies its tuples too.
    mapnode_t node(7, pos_t(0, 1));
    node.setleaf(true);
    node.validate();
    for (std::int32_t k = 0; k < 4; ++k) {
        node.insertat(std::uint32_t(k), rvalue_t(textof("a node's key, long enough " + std::to_string(k))));
        node.insertdata(std::uint32_t(k), iv(k), seq_newestlast, false);
        node.insertdata(std::uint32_t(k), rvalue_t(textof("and a datum, long enough " + std::to_string(k))),
                        seq_newestlast, false);
    }
    mapnode_t const kept(node);
    node.remove(0, 2);
    node.insertdata(0, iv(3), seq_newestlast, false);
    ASSERT_EQ(4u, kept.getct());
    for (std::uint32_t k = 0; k < 4; ++k) {
        string_t const key = textof("a node's key, long enough " + std::to_string(k));
        EXPECT_TRUE(mapnode_t::bcompare(sod_increasing, kept.getkey(k), rvalue_t(key)).eq());
        EXPECT_EQ(2u, kept.getndata(k));
    }
}

TEST(MapRun, ANodeTakesAKeyHeldInItsOwnTuples) {
    // A number lies in place in its tuple, which the opened slot moves; four
    // tuples built one by one fill the run's storage, so the insertion also
    // grows it.
    mapnode_t node = leafof({{10, {1}}, {20, {2}}, {30, {3}}, {40, {4}}});
    node.insertat(0, node.getkey(2), node.getkey(1));
    ASSERT_EQ(5u, node.getct());
    EXPECT_EQ(30, intof(union_t(node.getkey(0))));
    EXPECT_EQ(ints_t({20}), dataof(node, 0));
    EXPECT_EQ(10, intof(union_t(node.getkey(1))));
    node.insertat(5, node.getkey(0));
    EXPECT_EQ(30, intof(union_t(node.getkey(5))));
    EXPECT_EQ(0u, node.getndata(5));
}
