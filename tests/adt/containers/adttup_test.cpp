// Tuples, pairs and triples: building from type lists, slot access and copy
// on write, exchanging slots, comparison, the serialised form with its checks
// of data from outside, and the descriptor rows.
#include <gtest/gtest.h>

#include "adt/containers/adttup.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"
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

// Because the tuple arrives as a const reference, the read-only geteltat is chosen and the cast
// yields a const number. The caller must name a slot that holds an int4 value.
std::int32_t tupleint(tuple_t const & t, std::uint32_t i) { return static_cast<std::int32_t const &>(t.geteltat(i)); }

pair_t intpair(std::int32_t a, std::int32_t b) { return pair_t(rvalue_t(a), rvalue_t(b)); }

// The vector is given its first and last index, not a count, so three types give the bounds 0 to
// 2. An empty list would wrap the upper bound to 0xFFFFFFFF, so callers pass at least one type.
vector_t typesof(std::initializer_list<typeid_t> types) {
    vector_t v(0, std::uint32_t(types.size()) - 1, tid_typeid);
    std::uint32_t i = 0;
    for (typeid_t t : types) v.seteltat(i++, rvalue_t(t));
    return v;
}

// ---- building ------------------------------------------------------------------

TEST(Tuple, BuildsDefaultsOfTheListedTypes) {
    tuple_t t(typesof({tid_int4, tid_string, tid_union}));
    EXPECT_EQ(3u, t.getcount());
    EXPECT_EQ(tid_string, t.gettypeof(1));
    // One past the last slot, gettypeof answers tid_none, while geteltat raises err_index for such
    // an index.
    EXPECT_EQ(tid_none, t.gettypeof(3));
    EXPECT_EQ(0, tupleint(t, 0));
    EXPECT_TRUE(static_cast<string_t const &>(t.geteltat(1)).isempty());
    typeid_t const run[2] = {tid_int4, tid_int4};
    // A run of length zero must not match a tuple of three slots, even though no type in it
    // differs.
    EXPECT_TRUE(t.hastids(rseries_t(run, 0)) == false);
    tuple_t s{rseries_t(run, 2)};
    EXPECT_TRUE(s.hastids(rseries_t(run, 2)));
    // These words carry the same number as tid_int4, but the series is one of words and not of
    // type numbers, so it is refused with err_type before any match is answered.
    std::uint32_t const words[2] = {4, 4};
    EXPECT_RAISES(err_type, s.hastids(rseries_t(words, 2)));
    // A count with a single type gives each slot that type.
    tuple_t n(3, tid_float8);
    EXPECT_EQ(3u, n.getcount());
    vector_t back;
    EXPECT_EQ(3u, n.gettids(back));
    EXPECT_EQ(tid_float8, static_cast<typeid_t const &>(back.geteltat(2)));
}

TEST(Tuple, RefusesListsThatNameNoType) {
    // A count of zero gives an empty tuple without raising, whereas the type lists without
    // elements below raise err_index.
    EXPECT_FALSE(tuple_t(0, tid_int4).hasdata());
    // The upper bound is 0 - 1 in 32 bits, the same pair of bounds typesof would form from an
    // empty list.
    EXPECT_RAISES(err_index, tuple_t(vector_t(0, 0xFFFFFFFFu, tid_typeid)));
    EXPECT_RAISES(err_index, tuple_t t{vector_t()});
    EXPECT_RAISES(err_format, tuple_t(vector_t(0, 1, tid_word4)));
    // The same number raises different codes by route: as the one type for all slots it is
    // err_format, as an element of a type list it is err_typeid.
    EXPECT_RAISES(err_format, tuple_t(2, typeid_t(3500)));
    EXPECT_RAISES(err_typeid, tuple_t(typesof({tid_int4, typeid_t(3500)})));
    std::uint32_t const words[1] = {4};
    EXPECT_RAISES(err_format, tuple_t(rseries_t(words, 1)));
}

TEST(Tuple, DataSizeIsTheSumOfTheElementSizes) {
    // The data sizes decide before the types: 4 + 4 bytes against 4 + 2.
    EXPECT_EQ(cmp_gt, pair_t(tid_int4, tid_xint).comparewith(pair_t(tid_int4, tid_word2)).getcmp());
    // However the values are laid out, 1 + 4 and 4 + 1 bytes are the same
    // size, so the types decide.
    EXPECT_EQ(cmp_lt, pair_t(tid_int1, tid_int4).comparewith(pair_t(tid_int4, tid_int1)).getcmp());
    pair_t p(tid_int4, tid_string);
    // Same counts and types: same traits; another type list: other traits.
    EXPECT_TRUE(p.hastraits(pair_t(tid_int4, tid_string)));
    EXPECT_FALSE(p.hastraits(pair_t(tid_int4, tid_int4)));
    // The same two types in the other order are different traits, so a match needs each slot to
    // agree in its place.
    EXPECT_RAISES(err_traits, p.chkhastraits(pair_t(tid_string, tid_int4)));
    EXPECT_TRUE(tuple_t().hastraits(tuple_t()));
}

// ---- slots ---------------------------------------------------------------------

TEST(Tuple, SlotAccessChecksIndexTypeAndData) {
    pair_t p = intpair(1, 2);
    word4_t w = 0;
    std::int32_t x = 0;
    // The last argument chooses how a type mismatch is reported: true answers false, false raises
    // err_type. A word4 is as wide as the int4 in the slot and is refused all the same.
    EXPECT_FALSE(p.geteltat(0, lvalue_t(w), true));
    EXPECT_RAISES(err_type, p.geteltat(0, lvalue_t(w), false));
    EXPECT_TRUE(p.geteltat(1, lvalue_t(x), false));
    EXPECT_EQ(2, x);
    EXPECT_RAISES(err_index, p.geteltat(2));
    EXPECT_RAISES(err_index, p.seteltat(2, rvalue_t(x)));
    EXPECT_RAISES(err_type, p.seteltat(0, rvalue_t(w)));
    // An empty tuple answers err_empty, not err_index, although it has no slot 0 either.
    EXPECT_RAISES(err_empty, tuple_t().getrefat(0));
    EXPECT_RAISES(err_empty, tuple_t().geteltat(0));
    EXPECT_RAISES(err_type, p.chkhastype(0, tid_word4));
}

TEST(Tuple, CopiesShareUntilAWrite) {
    pair_t a = intpair(1, 2);
    pair_t b(a);
    EXPECT_EQ(2u, a.getrefc());
    std::int32_t const nine = 9;
    // The write has to give b a block of its own first; afterwards a still reads 2 in its tail and
    // its count has dropped from 2 to 1.
    b.settailval(rvalue_t(nine));
    EXPECT_EQ(2, tupleint(a, 1));
    EXPECT_EQ(9, tupleint(b, 1));
    EXPECT_EQ(1u, a.getrefc());
    static_cast<std::int32_t &>(b.getheadref()) = 7;
    EXPECT_EQ(1, tupleint(a, 0));
    EXPECT_EQ(7, tupleint(b, 0));
}

TEST(Tuple, ExchangeMovesSlotsWithTheirTypes) {
    string_t const s = str("tail");
    std::int32_t const four = 4;
    pair_t p{rvalue_t(four), rvalue_t(s)};
    pair_t before(p);
    // The block is shared with the copy made above, so it must be split before the slots move.
    // Otherwise the copy would see its types change places too.
    p.exchange(0, 1);
    EXPECT_TRUE(p.hastypes(tid_string, tid_int4));
    EXPECT_TRUE(static_cast<string_t const &>(p.getheadval()) == s);
    EXPECT_EQ(4, tupleint(p, 1));
    EXPECT_TRUE(before.hastypes(tid_int4, tid_string));
    EXPECT_EQ(4, tupleint(before, 0));
    // On a pair, swap exchanges the only two slots, so it undoes the exchange above.
    p.swap();
    EXPECT_TRUE(p.hastypes(tid_int4, tid_string));
    EXPECT_RAISES(err_index, p.exchange(0, 2));
}

TEST(Tuple, TriplesNameTheirThreeSlots) {
    std::int32_t const a = 1, b = 2, c = 3;
    triple_t t{rvalue_t(a), rvalue_t(b), rvalue_t(c)};
    EXPECT_TRUE(t.hastypes(tid_int4, tid_int4, tid_int4));
    // Each call exchanges two named slots. From (1, 2, 3), head with body gives (2, 1, 3), head
    // with tail gives (3, 1, 2), and body with tail gives (3, 2, 1).
    t.shwbody();
    EXPECT_EQ(2, tupleint(t, 0));
    t.shwtail();
    EXPECT_EQ(3, tupleint(t, 0));
    t.sbwtail();
    EXPECT_EQ((std::vector<std::int32_t>{3, 2, 1}),
              (std::vector<std::int32_t>{tupleint(t, 0), tupleint(t, 1), tupleint(t, 2)}));
    t.setval(rvalue_t(c), rvalue_t(c), rvalue_t(c));
    EXPECT_EQ(3, static_cast<std::int32_t const &>(t.getbodyval()));
    EXPECT_RAISES(err_type, t.chkhastypes(tid_int4, tid_int4, tid_word4));
    triple_t empty(tid_string, tid_int4, tid_union);
    EXPECT_EQ(tid_union, empty.gettailtype());
}

// ---- comparison ------------------------------------------------------------------

TEST(Tuple, ComparesCountsSizesTypesThenValues) {
    EXPECT_EQ(cmp_eq, tuple_t().comparewith(tuple_t()).getcmp());
    EXPECT_EQ(cmp_lt, tuple_t().comparewith(intpair(0, 0)).getcmp());
    EXPECT_EQ(cmp_gt, intpair(0, 0).comparewith(tuple_t()).getcmp());
    std::int32_t const z = 0;
    triple_t t{rvalue_t(z), rvalue_t(z), rvalue_t(z)};
    // Three zeros rank above two nines: the count, 3 against 2, and the data size, 12 against 8
    // bytes, are settled before a slot is looked at.
    EXPECT_EQ(cmp_gt, t.comparewith(intpair(9, 9)).getcmp());
    EXPECT_EQ(cmp_gt, pair_t(tid_int4, tid_string).comparewith(pair_t(tid_int4, tid_word4)).getcmp());
    // The heads are equal, so the order comes from the tails, 2 against 3.
    EXPECT_EQ(cmp_lt, intpair(1, 2).comparewith(intpair(1, 3)).getcmp());
    EXPECT_EQ(cmp_eq, pair_t::compare(intpair(1, 2), intpair(1, 2)).getcmp());
    EXPECT_TRUE(intpair(1, 2) == intpair(1, 2));
    // Equal sizes, other types: the first type that differs decides.
    EXPECT_EQ(cmp_lt, pair_t(tid_int4, tid_int4).comparewith(pair_t(tid_word4, tid_int4)).getcmp());
    // A slot of a type that is not comparable leaves the order open.
    EXPECT_EQ(cmp_nd, pair_t(tid_array, tid_int4).comparewith(pair_t(tid_array, tid_int4)).getcmp());
}

// ---- serialised form ---------------------------------------------------------------

TEST(TupleSerial, TypesComeBeforeValues) {
    packetbuf_t pb(bo_big, true);
    // Without append mode the tuple refuses by answering false, and the packet must stay empty, or
    // the exact bytes below would not match.
    EXPECT_FALSE(intpair(1, 2).serialize(pb, false));
    ASSERT_TRUE(intpair(1, 2).serialize(pb, true));
    // Five big-endian words: the count 2, the type number 4 for each slot, then the values 1 and
    // 2.
    EXPECT_EQ((bytes_t{0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 2}), bytesof(pb));
    packetbuf_t none(bo_big, true);
    // An empty tuple is written as its count of zero alone, four bytes.
    ASSERT_TRUE(tuple_t().serialize(none, true));
    EXPECT_EQ((bytes_t{0, 0, 0, 0}), bytesof(none));
    // A slot that is not serialisable cannot be written; nothing is added.
    packetbuf_t kept(bo_big, true);
    EXPECT_RAISES(err_noserial, pair_t(tid_int4, tid_array).serialize(kept, true));
    EXPECT_EQ(0u, kept.getsize());
}

TEST(TupleSerial, RoundTripsMixedSlots) {
    std::int32_t const n = -5;
    union_t const u{rvalue_t(n)};
    triple_t t{rvalue_t(n), rvalue_t(str("mid")), rvalue_t(u)};
    packetbuf_t pb(bo_little, true);
    ASSERT_TRUE(t.serialize(pb, true));
    triple_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_EQ(cmp_eq, t.comparewith(back).getcmp());
    pair_t p;
    // Rewinding offers the same three-slot record to the pair, and after its refusal to a plain
    // tuple, which takes any count.
    pos = 0;
    // A pair reads only records of two slots.
    EXPECT_FALSE(p.deserialize(pb, pos));
    EXPECT_EQ(0u, pos);
    tuple_t any;
    EXPECT_TRUE(any.deserialize(pb, pos));
    EXPECT_EQ(3u, any.getcount());
}

TEST(TupleSerial, RefusesDataThatCannotBeATuple) {
    struct {
        char const * what;
        bytes_t bytes;
    } const cases[] = {
        {"a cut count", {0, 0, 0}},
        {"more types than bytes", {0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0, 4}},
        {"a huge count", {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 4}},
        {"a cut value", {0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0}},
        {"a cut string", {0, 0, 0, 1, 0, 0, 0, 68, 0, 0, 0, 1, 0, 0, 0, 9, 'a'}},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh values for each row, so that a read which fails halfway would show as a changed
        // slot.
        pair_t p = intpair(7, 8);
        std::uint32_t pos = 0;
        EXPECT_FALSE(p.deserialize(packetof(c.bytes, bo_big), pos));
        tuple_t t = intpair(7, 8);
        EXPECT_FALSE(t.deserialize(packetof(c.bytes, bo_big), pos));
        EXPECT_EQ(0u, pos);
        EXPECT_EQ(7, tupleint(t, 0));
        EXPECT_EQ(8, tupleint(p, 1));
    }
    tuple_t t = intpair(7, 8);
    std::uint32_t pos = 0;
    // The type number 0x0BB8 is 3000, which is not registered. Bad type numbers raise, where data
    // that is merely too short answers false.
    EXPECT_RAISES(err_typeid, t.deserialize(packetof({0, 0, 0, 1, 0, 0, 0x0B, 0xB8, 0, 0, 0, 0}, bo_big), pos));
    // Type 0 is refused for a slot, although a serialised union accepts it as the mark of an empty
    // union.
    EXPECT_RAISES(err_typeid, t.deserialize(packetof({0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, bo_big), pos));
    EXPECT_RAISES(err_noserial, t.deserialize(packetof({0, 0, 0, 1, 0, 0, 0, 58, 0, 0, 0, 0}, bo_big), pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(8, tupleint(t, 1));
    // A count of zero is a valid record, so the read succeeds and drops the values the tuple held.
    EXPECT_TRUE(t.deserialize(packetof({0, 0, 0, 0}, bo_big), pos));
    EXPECT_FALSE(t.hasdata());
}

// ---- descriptors ------------------------------------------------------------------

TEST(TupleDescriptors, RowsOfTupleClasses) {
    struct {
        typeid_t t;
        char const * name;
        typeid_t base;
    } const rows[] = {
        {tid_tuple, "tuple_t", tid_none}, {tid_pair, "pair_t", tid_tuple}, {tid_triple, "triple_t", tid_tuple}};
    for (auto const & r : rows) {
        SCOPED_TRACE(r.name);
        curator_t & c = curator_t::lookup(r.t);
        EXPECT_TRUE(c.comparable());
        EXPECT_TRUE(c.serializable());
        EXPECT_FALSE(c.memsetable());
        // Pair and triple name tuple_t as their base, and tuple_t names none.
        EXPECT_EQ(r.base, c.getbt(0));
        EXPECT_TRUE(c.gettypename() == str(r.name));
    }
    curator_t & c = curator_t::lookup(tid_pair);
    pair_t const a = intpair(1, 2);
    pair_t const b = intpair(1, 3);
    EXPECT_EQ(cmp_lt, c.testelts(sod_increasing, &a, &b).getcmp());
    // The same two elements in the same order: the direction turns the result round, from less to
    // greater.
    EXPECT_EQ(cmp_gt, c.testelts(sod_decreasing, &a, &b).getcmp());
    // A union reaches the pair through its type number alone, so holding, writing and reading it
    // back exercises the pair's registered descriptor.
    union_t held{rvalue_t(a)};
    EXPECT_EQ(tid_pair, held.gettypeid());
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(held.serialize(pb, true));
    union_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_TRUE(held == back);
}

}  // namespace
