// Dictionary trees, red-black maps and catalogs: order, search and
// extraction by key, the refusal of key-field writes and of keys of another
// type, the red-black colour cases of insertion and removal, a randomised
// run against std::map that checks the colours after every step, partition,
// the catalog's exchange of values, and the serialised forms with their
// refusal of records, orders and colours that break the tree.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "adt/containers/adtcat.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"
#include "bytekit.h"
#include "support/kvntest.h"
#include "support/textkit.h"
#include "support/valuekit.h"

using namespace kvn;

namespace {

using ints_t = std::vector<std::int32_t>;

using kvntest::iv;
using textkit::s8;

std::int32_t dicokey(dicotree_t const & t, pos_t const & p) { return static_cast<std::int32_t const &>(t.getkey(p)); }

tuple_t record(std::int32_t key, std::int32_t value) {
    tuple_t r(2, tid_int4);
    r.seteltat(0, iv(key));
    r.seteltat(1, iv(value));
    return r;
}

ints_t dicoinorder(dicotree_t const & t) {
    ints_t out;
    if (t.isempty()) return out;
    kvn::stack_t s = t.instart(t.getroot(), bintree_t::nolimit);
    for (pos_t p = t.innext(s, bintree_t::nolimit); p.isnotnil(); p = t.innext(s, bintree_t::nolimit))
        out.push_back(dicokey(t, p));
    return out;
}

// The keys in increasing order (each within the bounds its ancestors set),
// parent links that match, and the red-black rules: a black root, no red
// node with a red child, one black height. Answers the black height, -1 when
// a rule is broken; counts the nodes met.
int blackheight(binmap_t const & m, pos_t const & p, std::int64_t lo, std::int64_t hi, std::uint32_t & n) {
    if (p.isnil()) return 0;
    ++n;
    std::int32_t const k = dicokey(m, p);
    if (k <= lo || k >= hi) return -1;
    for (pos_t c : {m.leftof(p), m.rightof(p)})
        if (c.isnotnil() && (m.up(c) != p || (m.isred(p) && m.isred(c)))) return -1;
    int const l = blackheight(m, m.leftof(p), lo, k, n), r = blackheight(m, m.rightof(p), k, hi, n);
    if (l < 0 || l != r) return -1;
    return l + (m.isred(p) ? 0 : 1);
}

bool redblack(binmap_t const & m) {
    if (m.isempty()) return m.getsize() == 0;
    if (m.isred(m.getroot())) return false;
    std::uint32_t n = 0;
    int const h = blackheight(m, m.getroot(), INT64_MIN, INT64_MAX, n);
    return h > 0 && n == m.getsize();
}

binmap_t mapof(ints_t const & keys) {
    binmap_t m(tid_int4, tid_int4);
    for (std::int32_t k : keys) m.include(iv(k), iv(k * 10));
    return m;
}

// The colours of the keys, in increasing key order: 'r' or 'b'.
std::string colours(binmap_t const & m) {
    std::string out;
    kvn::stack_t s = m.incrstart();
    for (pos_t p = m.innext(s, bintree_t::nolimit); p.isnotnil(); p = m.innext(s, bintree_t::nolimit))
        out += m.isred(p) ? 'r' : 'b';
    return out;
}

}  // namespace

// ---- dictionary trees ------------------------------------------------------------------

TEST(Dicotree, OrdersFindsAndExtractsByKey) {
    dicotree_t t(tid_int4, 8);
    for (std::int32_t k : {5, 3, 8}) EXPECT_TRUE(t.inserte(record(k, -k)).isnotnil());
    EXPECT_EQ((ints_t{3, 5, 8}), dicoinorder(t));
    EXPECT_EQ(3, dicokey(t, t.findpred(iv(5))));
    EXPECT_TRUE(t.findsucc(iv(8)).isnil());
    EXPECT_TRUE(t.findpred(iv(4)).isnil());
    EXPECT_EQ(3, dicokey(t, t.findmin()));
    EXPECT_EQ(8, dicokey(t, t.findmax()));
    pos_t where;
    EXPECT_FALSE(t.inserte(record(5, 0), where));
    EXPECT_EQ(t.findkey(iv(5)), where);
    EXPECT_TRUE(t.extractk(iv(5)));
    EXPECT_EQ(3, dicokey(t, t.getroot()));
    EXPECT_EQ(8, dicokey(t, t.rightof(t.getroot())));
    EXPECT_FALSE(t.extractk(iv(5)));
    EXPECT_EQ(-8, static_cast<std::int32_t const &>(t.getrval(t.findkey(iv(8)), 1)));
}

TEST(Dicotree, RefusesKeyWritesAndKeysOfAnotherType) {
    dicotree_t t(tid_int4, 8);
    pos_t const p = t.inserte(record(5, 1));
    EXPECT_RAISES(err_nofield, t.setval(p, iv(9), 0));
    EXPECT_RAISES(err_nofield, t.getlval(p, 0));
    t.setval(p, iv(7), 1);
    EXPECT_EQ(7, static_cast<std::int32_t const &>(t.getrval(p, 1)));
    EXPECT_EQ(5, dicokey(t, p));
    tuple_t other(2, tid_word4);
    EXPECT_RAISES(err_type, t.inserte(other));
    EXPECT_RAISES(err_type, t.findkey(rvalue_t(std::uint32_t(5))));
    EXPECT_EQ(1u, t.getsize());
}

TEST(Dicotree, FollowsTheDuplicatePolicies) {
    dicotree_t t(tid_int4, 8);
    for (std::int32_t k : {5, 3, 8}) t.inserte(record(k, 0));
    pos_t const five = t.findkey(iv(5));
    pos_t const dup = t.inserta(record(5, 1), dup_allow);
    EXPECT_EQ(dup, t.rightof(five));
    EXPECT_EQ(8, dicokey(t, t.rightof(dup)));
    EXPECT_EQ((ints_t{3, 5, 5, 8}), dicoinorder(t));
    pos_t where;
    EXPECT_FALSE(t.inserta(record(5, 2), 2, where));
    EXPECT_RAISES(err_duplicate, t.inserta(record(5, 2), dup_raise));
    EXPECT_RAISES(err_range, t.inserta(record(5, 2), 7));
    EXPECT_EQ(4u, t.getsize());
}

TEST(Dicotree, RotatesOnlyFromTheRightSide) {
    dicotree_t t(tid_int4, 8);
    for (std::int32_t k : {5, 3, 8, 7}) t.inserte(record(k, 0));
    pos_t const eight = t.findkey(iv(8));
    EXPECT_FALSE(t.lrotate(t.findkey(iv(3))));
    EXPECT_FALSE(t.rrotate(t.getroot()));
    EXPECT_TRUE(t.lrotate(eight));
    EXPECT_EQ(eight, t.getroot());
    EXPECT_EQ(7, dicokey(t, t.rightof(t.leftof(eight))));
    EXPECT_EQ((ints_t{3, 5, 7, 8}), dicoinorder(t));
}

TEST(Dicotree, RoundTripsAndRefusesRecordsOutOfOrder) {
    dicotree_t t(tid_int4, 8);
    for (std::int32_t k : {5, 3, 8}) t.inserte(record(k, k));
    packetbuf_t pb(bo_big, true);
    EXPECT_FALSE(t.serialize(pb, false));
    ASSERT_TRUE(t.serialize(pb, true));
    dicotree_t r;
    std::uint32_t pos = 0;
    ASSERT_TRUE(r.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_EQ(tid_int4, r.getkeytid());
    EXPECT_EQ(dicoinorder(t), dicoinorder(r));
    EXPECT_EQ(t.getroot(), r.getroot());

    // The same tree read with another key type, and with its keys out of
    // order, are refused.
    auto refused = [](dicotree_t const & bad, typeid_t key) {
        packetbuf_t out(bo_big, true);
        EXPECT_TRUE(bad.bintree_t::serialize(out, true));
        EXPECT_TRUE(out.packfrom(rvalue_t(key), true));
        dicotree_t target(tid_int4, 4);
        std::uint32_t at = 0;
        EXPECT_FALSE(target.deserialize(out, at));
        EXPECT_EQ(0u, at);
    };
    refused(t, tid_word4);
    t.swapdata(t.getroot(), t.findkey(iv(3)));
    refused(t, tid_int4);
}

// ---- red-black maps --------------------------------------------------------------------

TEST(Binmap, BalancesThroughBothInsertionCases) {
    for (ints_t const & keys : {ints_t{1, 2, 3}, ints_t{3, 1, 2}}) {
        binmap_t const m = mapof(keys);
        EXPECT_EQ(2, dicokey(m, m.getroot()));
        EXPECT_EQ("rbr", colours(m));
        EXPECT_TRUE(redblack(m));
    }
}

TEST(Binmap, KeepsTheColoursThroughRemovals) {
    binmap_t m = mapof({1, 2});
    EXPECT_TRUE(m.exclude(iv(1)));
    EXPECT_EQ(2, dicokey(m, m.getroot()));
    EXPECT_EQ("b", colours(m));
    m.include(iv(3), iv(30));
    EXPECT_EQ(3, dicokey(m, m.rightof(m.getroot())));
    EXPECT_EQ("br", colours(m));

    binmap_t n = mapof({1, 2, 3, 4});
    EXPECT_TRUE(n.exclude(iv(4)));
    EXPECT_EQ("bbb", colours(n));
    EXPECT_TRUE(n.exclude(iv(3)));
    EXPECT_EQ(2, dicokey(n, n.getroot()));
    EXPECT_EQ("rb", colours(n));
    EXPECT_FALSE(n.exclude(iv(3)));
    EXPECT_TRUE(redblack(n));
}

TEST(Binmap, IncludesKeepsOldDataAndCreatesOnDemand) {
    binmap_t m = mapof({1});
    EXPECT_TRUE(m.include(iv(1), iv(99)));
    EXPECT_EQ(10, static_cast<std::int32_t const &>(m.lookup(m.findkey(iv(1)))));
    EXPECT_FALSE(m.include(rvalue_t(std::uint32_t(2)), iv(1)));
    EXPECT_FALSE(m.include(iv(2), rvalue_t(std::uint32_t(1))));
    pos_t const made = m.findkeyex(iv(7), true);
    EXPECT_EQ(0, static_cast<std::int32_t const &>(m.lookup(made)));
    EXPECT_TRUE(m.findkeyex(iv(8), false).isnil());
    rvalue_t out;
    EXPECT_TRUE(m.lookup(iv(7), out));
    EXPECT_FALSE(m.lookup(iv(8), out));
    m.replace(made, iv(70));
    EXPECT_EQ(70, static_cast<std::int32_t const &>(m.lookup(made)));
    EXPECT_RAISES(err_type, m.findkey(rvalue_t(std::uint32_t(1))));
}

TEST(Binmap, IncludesAndExcludesWholeMaps) {
    binmap_t m = mapof({1, 2, 3});
    EXPECT_EQ(3u, m.include(m));
    EXPECT_EQ(3u, m.getsize());
    binmap_t other(tid_int4, tid_word4);
    EXPECT_RAISES(err_traits, m.include(other));
    EXPECT_EQ(3u, m.include(mapof({3, 4, 5})));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5}), dicoinorder(m));
    EXPECT_EQ(2u, m.exclude(mapof({2, 4, 9})));
    EXPECT_EQ((ints_t{1, 3, 5}), dicoinorder(m));
    EXPECT_TRUE(redblack(m));
    EXPECT_EQ(3u, m.exclude(m));
    EXPECT_TRUE(m.isempty());
}

TEST(Binmap, PartitionsAgainstAnotherMap) {
    binmap_t const a = mapof({1, 2});
    binmap_t b(tid_int4, tid_int4);
    b.include(iv(2), iv(-2));
    b.include(iv(3), iv(-3));
    std::uint32_t mine = 0, both = 0, theirs = 0;
    a.partition(b, mine, both, theirs);
    EXPECT_EQ(1u, mine);
    EXPECT_EQ(1u, both);
    EXPECT_EQ(1u, theirs);
    binmap_t onlya, common, onlyb;
    a.partition(b, onlya, common, onlyb);
    EXPECT_EQ((ints_t{1}), dicoinorder(onlya));
    EXPECT_EQ((ints_t{2}), dicoinorder(common));
    EXPECT_EQ(20, static_cast<std::int32_t const &>(common.lookup(common.findkey(iv(2)))));
    EXPECT_EQ((ints_t{3}), dicoinorder(onlyb));
    EXPECT_EQ(-3, static_cast<std::int32_t const &>(onlyb.lookup(onlyb.findkey(iv(3)))));
    binmap_t other(tid_int4, tid_word4);
    EXPECT_RAISES(err_traits, a.partition(other, mine, both, theirs));
}

TEST(Binmap, WalksKeysBothWays) {
    binmap_t const m = mapof({4, 2, 6, 1, 3});
    ints_t up, down;
    rvalue_t key;
    kvn::stack_t s = m.incrstart();
    while (m.incrnext(s, key)) up.push_back(static_cast<std::int32_t const &>(key));
    kvn::stack_t t = m.decrstart();
    while (m.decrnext(t, key)) down.push_back(static_cast<std::int32_t const &>(key));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 6}), up);
    EXPECT_EQ((ints_t{6, 4, 3, 2, 1}), down);
    kvn::stack_t none = m.incrstart(iv(5));
    EXPECT_FALSE(m.incrnext(none, key));
}

TEST(Binmap, MatchesAStandardMapOverARandomRun) {
    binmap_t m(tid_int4, tid_int4);
    std::map<std::int32_t, std::int32_t> model;
    std::mt19937 rng(17);
    std::uint32_t const steps = kvntest::scaled(100000);
    for (std::uint32_t step = 0; step < steps; ++step) {
        std::int32_t const k = std::int32_t(rng() % 128);
        std::int32_t const d = std::int32_t(rng() % 1000);
        if (rng() % 3 != 0) {
            ASSERT_TRUE(m.include(iv(k), iv(d)));
            model.emplace(k, d);
        } else {
            ASSERT_EQ(model.erase(k) == 1, m.exclude(iv(k))) << step;
        }
        ASSERT_EQ(model.size(), m.getsize()) << step;
        ASSERT_TRUE(redblack(m)) << step;
        pos_t const at = m.findkey(iv(k));
        auto const it = model.find(k);
        ASSERT_EQ(it != model.end(), at.isnotnil()) << step;
        if (at.isnotnil()) {
            ASSERT_EQ(it->second, static_cast<std::int32_t const &>(m.lookup(at)));
        }
    }
}

TEST(Binmap, RoundTripsAndRefusesBrokenColours) {
    binmap_t const m = mapof({1, 2, 3, 4, 5, 6});
    packetbuf_t pb(bo_little, true);
    EXPECT_FALSE(m.serialize(pb, false));
    ASSERT_TRUE(m.serialize(pb, true));
    binmap_t r;
    std::uint32_t pos = 0;
    ASSERT_TRUE(r.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_EQ(dicoinorder(m), dicoinorder(r));
    EXPECT_EQ(colours(m), colours(r));
    EXPECT_EQ(tid_int4, r.getdtype());
    EXPECT_TRUE(redblack(r));
    r.include(iv(0), iv(0));
    EXPECT_TRUE(redblack(r));

    // The same tree with every node black, with every node red, or with the
    // wrong data type is refused, and the target stays as it was.
    auto refused = [&](bitstr_t const & cl, typeid_t data) {
        packetbuf_t out(bo_little, true);
        EXPECT_TRUE(m.dicotree_t::serialize(out, true));
        rvalue_t const fields[2] = {rvalue_t(cl), rvalue_t(data)};
        EXPECT_TRUE(out.packfrom(fields, 2, true));
        binmap_t target = mapof({9});
        std::uint32_t at = 0;
        EXPECT_FALSE(target.deserialize(out, at));
        EXPECT_EQ(0u, at);
        EXPECT_EQ((ints_t{9}), dicoinorder(target));
    };
    refused(bitstr_t(m.getcapacity(), false), tid_int4);
    refused(bitstr_t(m.getcapacity(), true), tid_int4);
    refused(bitstr_t(), tid_word4);
}

// ---- catalogs --------------------------------------------------------------------------

TEST(Catalog, ExchangesValuesOfOneTypeUnderAName) {
    catalog_t c;
    string_t const name = s8("line");
    union_t u(iv(5));
    EXPECT_TRUE(c.allocate(name, u, false));
    EXPECT_TRUE(c.contains(name, tid_int4));
    union_t v(iv(7));
    EXPECT_TRUE(c.allocate(name, v, false));
    EXPECT_EQ(5, static_cast<std::int32_t const &>(v.getvalue()));
    union_t w(iv(0));
    EXPECT_TRUE(c.retrieve(name, w));
    EXPECT_EQ(5, static_cast<std::int32_t const &>(w.getvalue()));
    union_t x(iv(7));
    EXPECT_TRUE(c.allocate(name, x, true));
    EXPECT_EQ(5, static_cast<std::int32_t const &>(x.getvalue()));
    EXPECT_TRUE(c.retrieve(name, w));
    EXPECT_EQ(7, static_cast<std::int32_t const &>(w.getvalue()));
    EXPECT_TRUE(c.release(name, tid_int4));
    EXPECT_FALSE(c.contains(name, tid_int4));
    EXPECT_FALSE(c.release(name, tid_int4));
}

TEST(Catalog, LeavesAUnionOfAnAbsentTypeAlone) {
    catalog_t c;
    union_t u(iv(5));
    EXPECT_FALSE(c.retrieve(s8("none"), u));
    c.allocate(s8("line"), u, false);
    union_t other(rvalue_t(std::uint32_t(3)));
    EXPECT_FALSE(c.retrieve(s8("line"), other));
    EXPECT_EQ(3u, static_cast<std::uint32_t const &>(other.getvalue()));
    EXPECT_FALSE(c.replace(s8("line"), other));
    EXPECT_TRUE(c.replace(s8("line"), union_t(iv(6))));
    EXPECT_FALSE(c.contains(s8("line"), tid_word4));
    packetbuf_t pb(bo_big, true);
    EXPECT_FALSE(c.serialize(pb, true));
}
