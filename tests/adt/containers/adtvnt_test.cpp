// Variants: growth in steps of nine slots, items and their checks, inserting
// and removing, equality of the used items, searching, and the serialised
// form with its checks of data from outside.
#include <gtest/gtest.h>

#include <vector>

#include "adt/containers/adtvnt.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "arraykit.h"
#include "bytekit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;
using kvntest::packetof;
using kvntest::str;

namespace {

using ints_t = std::vector<std::int32_t>;

variant_t varof(ints_t const & v) {
    variant_t x;
    for (std::int32_t i : v) x.appendval(rvalue_t(i));
    return x;
}

// The items as integers; an empty item reads 0.
ints_t variantints(variant_t const & v) {
    ints_t out;
    for (std::uint32_t i = 0; i < v.getcount(); ++i)
        out.push_back(v.gettypeof(i) == tid_none ? 0 : static_cast<std::int32_t const &>(v.getvalueat(i)));
    return out;
}

std::uint32_t slotsof(variant_t const & v) { return v.hasdata() ? v.getubound() + 1 : 0; }

// ---- growth ----------------------------------------------------------------------

TEST(Variant, GrowsByNineSlotsAfterItsFirstTen) {
    variant_t v;
    v.appendval(rvalue_t(std::int32_t(1)));
    EXPECT_EQ(10u, slotsof(v));
    for (std::int32_t i = 2; i <= 10; ++i) v.appendval(rvalue_t(i));
    EXPECT_EQ(10u, slotsof(v));
    v.appendval(rvalue_t(std::int32_t(11)));
    EXPECT_EQ(18u, v.getubound());
    EXPECT_EQ(11u, v.getcount());
    for (std::int32_t i = 12; i <= 19; ++i) v.appendval(rvalue_t(i));
    EXPECT_EQ(18u, v.getubound());
    v.appendval(rvalue_t(std::int32_t(20)));
    EXPECT_EQ(27u, v.getubound());
}

TEST(Variant, CreateMakesRoomForTwentySixItems) {
    variant_t v;
    std::int32_t const x = 3;
    v.create(rvalue_t(x));
    EXPECT_EQ(1u, v.getcount());
    EXPECT_EQ(26u, slotsof(v));
    EXPECT_EQ((ints_t{3}), variantints(v));
    // From one of its own items.
    v.create(v.getvalueat(0));
    EXPECT_EQ((ints_t{3}), variantints(v));
    std::int32_t const run[3] = {4, 5, 6};
    variant_t s{rseries_t(run, 3)};
    EXPECT_EQ((ints_t{4, 5, 6}), variantints(s));
    EXPECT_EQ(3u, slotsof(s));
    EXPECT_FALSE(variant_t(rseries_t(run, 0)).hasdata());
    variant_t n(4);
    EXPECT_EQ(4u, n.getcount());
    EXPECT_EQ(tid_none, n.gettypeof(3));
    EXPECT_FALSE(variant_t(0).hasdata());
}

// ---- items ---------------------------------------------------------------------

TEST(Variant, ItemsAreCheckedAgainstTheArrayOrTheCount) {
    variant_t v = varof({1, 2});
    EXPECT_EQ(tid_int4, v[1].gettypeid());
    // Spare slots are in the array: readable, but empty.
    EXPECT_EQ(tid_none, v[5].gettypeid());
    EXPECT_RAISES(err_bounds, v[10]);
    EXPECT_RAISES(err_bounds, variant_t()[0]);
    EXPECT_RAISES(err_empty, v.getvalueat(5));
    EXPECT_RAISES(err_index, v.setvalueat(2, rvalue_t(std::int32_t(0)), false));
    word4_t const w = 1;
    EXPECT_RAISES(err_type, v.setvalueat(0, rvalue_t(w), true));
    v.setvalueat(0, rvalue_t(w), false);
    EXPECT_EQ(tid_word4, v.gettypeof(0));
    union_t const s{rvalue_t(str("x"))};
    EXPECT_RAISES(err_type, v.setitemat(0, s, true));
    v.setitemat(0, s, false);
    EXPECT_EQ(2u, s.getrefc());
    word4_t out = 0;
    EXPECT_FALSE(v.getvalueat(1, lvalue_t(out), true));
    EXPECT_RAISES(err_type, v.getvalueat(1, lvalue_t(out), false));
    std::int32_t x = 0;
    EXPECT_TRUE(v.getvalueat(1, lvalue_t(x), true));
    EXPECT_EQ(2, x);
    EXPECT_RAISES(err_index, v.chkisvalid(2));
    EXPECT_RAISES(err_empty, variant_t().chknotempty());
}

TEST(Variant, WritingAnItemCopiesTheSharedArrayAndBlock) {
    variant_t a = varof({1, 2});
    variant_t b(a);
    static_cast<std::int32_t &>(b.getrefat(1)) = 9;
    EXPECT_EQ((ints_t{1, 2}), variantints(a));
    EXPECT_EQ((ints_t{1, 9}), variantints(b));
    EXPECT_RAISES(err_empty, b.getrefat(4));
}

TEST(Variant, TypeListsMatchItemByItem) {
    variant_t v = varof({1});
    v.appendnil();
    typeid_t const types[2] = {tid_int4, tid_none};
    EXPECT_TRUE(v.hastids(rseries_t(types, 2)));
    EXPECT_FALSE(v.hastids(rseries_t(types, 1)));
    std::uint32_t const words[2] = {4, 0};
    EXPECT_RAISES(err_type, v.hastids(rseries_t(words, 2)));
    EXPECT_RAISES(err_empty, v.hastids(rseries_t(static_cast<typeid_t const *>(nullptr), 0)));
}

// ---- inserting and removing -----------------------------------------------------------

TEST(Variant, RemoveAtTable) {
    struct {
        std::uint32_t at, n;
        ints_t want;
    } const cases[] = {{1, 2, {1, 4, 5}}, {3, 2, {1, 2, 3}}, {4, 1, {1, 2, 3, 4}}, {0, 5, {}}, {2, 0, {1, 2, 3, 4, 5}}};
    for (auto const & c : cases) {
        variant_t v = varof({1, 2, 3, 4, 5});
        v.removeat(c.at, c.n);
        EXPECT_EQ(c.want, variantints(v)) << c.at << "," << c.n;
    }
    variant_t v = varof({1, 2, 3, 4, 5});
    EXPECT_RAISES(err_index, v.removeat(5, 1));
}

TEST(Variant, RemovedTailItemsStayAsSpareSlots) {
    variant_t v = varof({1, 2, 3});
    v.removetail(1);
    EXPECT_EQ((ints_t{1, 2}), variantints(v));
    v.appendnil();
    EXPECT_EQ((ints_t{1, 2, 3}), variantints(v));
    v.removehead(1);
    EXPECT_EQ((ints_t{2, 3}), variantints(v));
    v.removehead(2);
    EXPECT_FALSE(v.hasdata());
    EXPECT_EQ(0u, v.getcount());
}

TEST(Variant, InsertedItemsAreEmpty) {
    variant_t v = varof({1, 2, 3});
    v.insertat(1, 2);
    EXPECT_EQ((ints_t{1, 0, 0, 2, 3}), variantints(v));
    EXPECT_EQ(5u, slotsof(v));
    variant_t t = varof({1, 2, 3});
    t.removetail(1);
    // A slot left behind by removetail does not come back through an insert.
    t.inserttail(1);
    EXPECT_EQ(tid_none, t.gettypeof(2));
    t.inserthead(1);
    EXPECT_EQ((ints_t{0, 1, 2, 0}), variantints(t));
    EXPECT_RAISES(err_index, t.insertat(5, 1));
}

TEST(Variant, CountAndCapacity) {
    variant_t v = varof({1, 2, 3});
    v.setcount(5);
    EXPECT_EQ(5u, v.getcount());
    EXPECT_EQ(5u, slotsof(v));
    v.setcapacity(2);
    EXPECT_EQ((ints_t{1, 2}), variantints(v));
    v.setcount(1);
    EXPECT_EQ(2u, slotsof(v));
    v.setcount(0);
    EXPECT_FALSE(v.hasdata());
}

TEST(Variant, AppendJoinsTheOtherAfterTheCount) {
    variant_t other = varof({7, 8});
    variant_t v;
    v.setcapacity(20);
    v.append(other);
    EXPECT_EQ((ints_t{7, 8}), variantints(v));
    EXPECT_EQ(slotsof(other), slotsof(v));
    variant_t w = varof({1});
    w += other;
    EXPECT_EQ((ints_t{1, 7, 8}), variantints(w));
    w += w;
    EXPECT_EQ((ints_t{1, 7, 8, 1, 7, 8}), variantints(w));
    std::int32_t const nine = 9;
    w += rvalue_t(nine);
    EXPECT_EQ(7u, w.getcount());
}

TEST(Variant, SwapAndShiftWorkOnTheItemArray) {
    variant_t v = varof({1, 2, 3});
    v.swap(0, 2);
    EXPECT_EQ((ints_t{3, 2, 1}), variantints(v));
    v.lshift(1, 1);
    EXPECT_EQ((ints_t{2, 1, 0}), variantints(v));
    v.rshift(0, 1);
    EXPECT_EQ((ints_t{0, 2, 1}), variantints(v));
}

// ---- equality and search ---------------------------------------------------------------

TEST(Variant, EqualityLooksAtTheUsedItemsOnly) {
    variant_t a = varof({1, 2});
    variant_t b = varof({1, 2});
    b.setcapacity(2);
    EXPECT_NE(slotsof(a), slotsof(b));
    EXPECT_TRUE(a == b);
    b.setvalueat(1, rvalue_t(std::int32_t(3)), false);
    EXPECT_TRUE(a != b);
    // An empty item equals itself: a variant equals a copy of itself.
    variant_t e = varof({1});
    e.appendnil();
    variant_t copy(e);
    EXPECT_TRUE(e == copy);
    variant_t same = varof({1});
    same.appendnil();
    EXPECT_TRUE(e == same);
    EXPECT_FALSE(e == varof({1, 0}));
    EXPECT_TRUE(variant_t() == variant_t(0));
    // The descriptor does not order variants.
    curator_t & c = curator_t::lookup(tid_variant);
    EXPECT_FALSE(c.comparable());
    EXPECT_EQ(cmp_nd, c.testelts(sod_increasing, &a, &a).getcmp());
    EXPECT_EQ(tid_vector, c.getbt(0));
}

TEST(Variant, LookupComparesItemsAsUnions) {
    variant_t v = varof({4, 5, 4});
    union_t const four{rvalue_t(std::int32_t(4))};
    std::uint32_t pos = 1;
    EXPECT_TRUE(v.lookup(four, sod_none, pos));
    EXPECT_EQ(2u, pos);
    pos = 0;
    EXPECT_TRUE(v.lookup(four, sod_none, 1, pos) == false);
    EXPECT_RAISES(err_index, v.lookup(four, sod_none, pos = 3));
    std::uint32_t at = 0;
    EXPECT_RAISES(err_index, v.lookup(four, sod_none, 0, at = 5));
}

// ---- serialised form --------------------------------------------------------------

TEST(VariantSerial, CountThenItemsAsUnions) {
    variant_t v = varof({5});
    v.appendnil();
    packetbuf_t pb(bo_big, true);
    EXPECT_FALSE(v.serialize(pb, false));
    ASSERT_TRUE(v.serialize(pb, true));
    EXPECT_EQ((bytes_t{0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0}), bytesof(pb));
    variant_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(16u, pos);
    EXPECT_TRUE(back == v);
    EXPECT_EQ(3u, slotsof(back));
}

TEST(VariantSerial, RefusesDataThatCannotBeAVariant) {
    struct {
        char const * what;
        bytes_t bytes;
    } const cases[] = {
        {"a cut count", {0, 0}},
        {"a count larger than the buffer", {0, 0, 1, 0, 0, 0, 0, 4}},
        {"more items than bytes", {0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a cut item", {0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 4, 0, 0}},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.what);
        variant_t v = varof({7, 8});
        std::uint32_t pos = 0;
        EXPECT_FALSE(v.deserialize(packetof(c.bytes, bo_big), pos));
        EXPECT_EQ(0u, pos);
        EXPECT_EQ((ints_t{7, 8}), variantints(v));
    }
    variant_t v = varof({7, 8});
    std::uint32_t pos = 0;
    EXPECT_RAISES(err_typeid, v.deserialize(packetof({0, 0, 0, 1, 0, 0, 0x0B, 0xB8}, bo_big), pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ((ints_t{7, 8}), variantints(v));
    EXPECT_TRUE(v.deserialize(packetof({0, 0, 0, 0}, bo_big), pos));
    EXPECT_FALSE(v.hasdata());
}

TEST(VariantSerial, NestedVariantsRoundTripThroughUnions) {
    variant_t inner = varof({1, 2});
    variant_t outer;
    outer.appendval(rvalue_t(inner));
    outer.appendval(rvalue_t(str("s")));
    packetbuf_t pb(bo_little, true);
    ASSERT_TRUE(outer.serialize(pb, true));
    variant_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    ASSERT_EQ(tid_variant, back.gettypeof(0));
    variant_t const & got = back.getvalueat(0);
    EXPECT_TRUE(got == inner);
}

}  // namespace
