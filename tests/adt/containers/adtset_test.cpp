// Bit sets: universes, members, ranges, series and other sets, the algebra
// over two universes, the relations, the nearest-member searches, the member
// lists and the serialised form.
#include <cstdint>
#include <initializer_list>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "adt/containers/adtset.h"
#include "adt/containers/adtvec.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "bytekit.h"
#include "support/kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

using textkit::std8;

// The set over lo ... hi holding the members.
bitset_t setof(std::uint32_t lo, std::uint32_t hi, std::initializer_list<std::uint32_t> members) {
    // Every listed member has to lie inside lo ... hi. One outside makes include return false,
    // which fails the calling test, though the set is still returned.
    bitset_t s(lo, hi, false);
    for (std::uint32_t v : members) EXPECT_TRUE(s.include(v));
    return s;
}

// Reads the members back through the vector form of getmembers, indexing from 0. The result keeps
// the order the set lists them in, which is ascending.
std::vector<std::uint32_t> membersof(bitset_t const & s) {
    vector_t v;
    std::uint32_t const n = s.getmembers(v);
    std::vector<std::uint32_t> r;
    for (std::uint32_t i = 0; i < n; ++i) {
        xword_t x;
        EXPECT_TRUE(v.geteltat(i, lvalue_t(x), true));
        r.push_back(x);
    }
    return r;
}

// The comparison is element by element, so expected members must be written in ascending order.
// The capacity is the count of numbers in the universe: 0 ... 9 gives 10.
void expectset(bitset_t const & s, std::uint32_t lo, std::uint32_t hi, std::vector<std::uint32_t> const & members) {
    EXPECT_EQ(lo, s.getminval());
    EXPECT_EQ(hi, s.getmaxval());
    EXPECT_EQ(hi - lo + 1, s.getcapacity());
    EXPECT_EQ(members, membersof(s));
}

}  // namespace

TEST(BitSet, HoldsOnlyTheNumbersOfItsUniverse) {
    bitset_t s(31);
    EXPECT_TRUE(s.isempty());
    EXPECT_FALSE(s.include(32));
    EXPECT_TRUE(s.include(31));
    EXPECT_EQ(1u, s.getsize());
    EXPECT_TRUE(s.hasmember(31));
    EXPECT_FALSE(s.hasmember(32));
    EXPECT_FALSE(s.exclude(40));
    EXPECT_TRUE(s.flip(3));
    EXPECT_FALSE(s.flip(99));
    // 31 was included above and flop with false takes it out again, so only the flipped 3 is left.
    EXPECT_TRUE(s.flop(31, false));
    expectset(s, 0, 31, {3});

    // Bounds may come in either order: 10, 5 gives the universe 5 ... 10. The flag fills the set.
    bitset_t const full(10, 5, true);
    expectset(full, 5, 10, {5, 6, 7, 8, 9, 10});
    EXPECT_TRUE(full.isfull());
    EXPECT_TRUE(full.ishosting(5));
    EXPECT_FALSE(full.ishosting(4));
    EXPECT_TRUE(full.hasrange(10, 5));
    EXPECT_RAISES(err_index, full.chkrange(5, 11));
    expectset(bitset_t(), 0, 31, {});
    // Four numbers give a universe and then a range to include, here 7 down to 4, again in either
    // order.
    expectset(bitset_t(2, 9, 7, 4), 2, 9, {4, 5, 6, 7});
    // With the second argument true only the universe is taken over from the other set, not its
    // members.
    expectset(bitset_t(full, true), 5, 10, {});
    expectset(~setof(0, 3, {1}), 0, 3, {0, 2, 3});
}

TEST(BitSet, RefusesTheUniverseOfEveryNumber) {
    // The universe 0 ... 0xFFFFFFFF holds 2^32 numbers, a count that wraps to 0 in 32 bits, so it
    // is refused however it is asked for.
    EXPECT_RAISES(err_index, bitset_t(0xFFFFFFFFu));
    EXPECT_RAISES(err_index, bitset_t(0xFFFFFFFFu, 0, false));
    bitset_t s = setof(0, 3, {1});
    EXPECT_RAISES(err_index, s.setuniverse(0, 0xFFFFFFFFu, true));
    // The right operand is a valid set of 16 numbers. It is the union with 0 ... 3 that would span
    // every number, and the refusal must leave s as it was.
    EXPECT_RAISES(err_index, s |= setof(0xFFFFFFF0u, 0xFFFFFFFFu, {}));
    expectset(s, 0, 3, {1});
    // The top of the numbers is reachable all the same.
    bitset_t top(0xFFFFFFFFu, 0xFFFFFFF0u, false);
    EXPECT_TRUE(top.include(0xFFFFFFFFu));
    std::uint32_t v = 0;
    EXPECT_TRUE(top.getlargest(1, v));
    EXPECT_EQ(0xFFFFFFFFu, v);
}

TEST(BitSet, ChangesRangesAndUniverses) {
    bitset_t s(9);
    // Ranges are clipped to the universe and raise nothing: 20 ... 30 misses 0 ... 9 altogether,
    // while 30, 5 below is put in order and cut to 5 ... 9.
    s.include(20, 30);
    EXPECT_TRUE(s.isempty());
    s.include(30, 5);
    expectset(s, 0, 9, {5, 6, 7, 8, 9});
    s.exclude(7, 100);
    expectset(s, 0, 9, {5, 6});
    s.include();
    EXPECT_TRUE(s.isfull());
    s.flip();
    EXPECT_TRUE(s.isempty());
    s.include(3);
    // Setting a universe discards the members even when the bounds stay the same, so the 3 just
    // included is gone. The flag alone decides between empty and full.
    s.setuniverse(0, 9, false);
    expectset(s, 0, 9, {});
    s.setuniverse(9, 0, true);
    EXPECT_TRUE(s.isfull());
    // Moving a single bound empties the set too: it was full, and 4 ... 9 starts without members.
    s.setminval(4);
    expectset(s, 4, 9, {});
    s.setmaxval(200);
    expectset(s, 4, 200, {});
    std::uint32_t lo = 0, hi = 0;
    s.getuniverse(lo, hi);
    EXPECT_EQ(4u, lo);
    EXPECT_EQ(200u, hi);
}

TEST(BitSet, TakesSeriesOfWords) {
    xword_t const values[] = {9, 3, 40, 3, 7};
    rseries_t const series(values, 5);
    bitset_t s(0, 9, series);
    expectset(s, 0, 9, {3, 7, 9});
    // Without bounds the universe runs from the smallest to the largest value of the series, here
    // 3 ... 40.
    expectset(bitset_t(series), 3, 40, {3, 7, 9, 40});
    // The count is of series elements inside the universe, not of members changed: 9, 3, 3 and 7
    // count, the repeated 3 twice, and 40 does not.
    EXPECT_EQ(4u, s.exclude(series));
    EXPECT_TRUE(s.isempty());
    EXPECT_EQ(4u, s.include(series));
    s.setelements(5, 8, series);
    expectset(s, 5, 8, {7});
    // A series of length 0 over a real array is accepted and leaves the universe 0 ... 0 without
    // members.
    s.setelements(rseries_t(values, 0));
    expectset(s, 0, 0, {});
    std::uint32_t const words[] = {1, 2};
    EXPECT_RAISES(err_type, s.include(rseries_t(words, 2)));
    // The element type is refused before anything changes, so the universe does not become 0 ...
    // 40.
    EXPECT_RAISES(err_type, s.setelements(0, 40, rseries_t(words, 2)));
    expectset(s, 0, 0, {});
    EXPECT_RAISES(err_empty, s.include(rseries_t(static_cast<xword_t const *>(nullptr), 0)));
}

TEST(BitSet, IncludesAndExcludesOtherSets) {
    bitset_t s = setof(0, 9, {1, 2});
    // Unlike |=, include keeps the universe of s: 5 and 9 are taken and counted, 15 falls outside
    // 0 ... 9.
    EXPECT_EQ(2u, s.include(setof(5, 20, {5, 9, 15})));
    expectset(s, 0, 9, {1, 2, 5, 9});
    EXPECT_EQ(1u, s.exclude(setof(2, 3, {2})));
    expectset(s, 0, 9, {1, 5, 9});
    EXPECT_EQ(0u, s.include(setof(50, 60, {55})));
    // Members already present count as well, so including a set in itself returns its size.
    // Excluding it from itself must also count all 3 while clearing the very bits it reads.
    EXPECT_EQ(3u, s.include(s));
    EXPECT_EQ(3u, s.exclude(s));
    EXPECT_TRUE(s.isempty());
}

TEST(BitSet, CombinesOverTheUnionOfTheUniverses) {
    bitset_t const a = setof(0, 3, {1, 2});
    bitset_t const b = setof(0, 9, {2, 9});
    bitset_t u = a;
    u |= b;
    expectset(u, 0, 9, {1, 2, 9});
    // Intersection and difference keep the left universe, whereas union and symmetric difference
    // widen to cover both.
    bitset_t i = a;
    i &= b;
    expectset(i, 0, 3, {2});
    expectset(a - b, 0, 3, {1});
    expectset(a ^ b, 0, 9, {1, 9});
    expectset(a | b, 0, 9, {1, 2, 9});
    expectset(a & b, 0, 3, {2});
    // Universes that only touch, and ones that do not meet.
    expectset(setof(5, 8, {5, 8}) | setof(100, 102, {101}), 5, 102, {5, 8, 101});
    expectset(setof(5, 8, {5, 8}) & setof(100, 102, {101}), 5, 8, {});
    expectset(setof(5, 8, {5, 8}) & setof(8, 102, {8, 101}), 5, 8, {8});
    expectset(setof(10, 80, {10, 40, 80}) - setof(39, 41, {39, 40, 41}), 10, 80, {10, 80});
    bitset_t x = setof(0, 5, {1, 4});
    x ^= x;
    EXPECT_TRUE(x.isempty());
    bitset_t y = setof(0, 5, {1, 4});
    y |= y;
    y &= y;
    expectset(y, 0, 5, {1, 4});
}

TEST(BitSet, OrdersByMembersAlone) {
    bitset_t const s = setof(0, 3, {1, 2});
    EXPECT_TRUE(s.comparewith(setof(0, 9, {1, 2, 3})).lt());
    EXPECT_TRUE(s.comparewith(setof(0, 3, {2})).gt());
    EXPECT_TRUE(s.comparewith(setof(1, 40, {1, 2})).eq());
    // Sets where neither contains the other are unordered, so <= is false here without > being
    // true.
    EXPECT_TRUE(s.comparewith(setof(0, 3, {2, 3})).nd());
    EXPECT_TRUE(s.comparewith(s).eq());
    EXPECT_TRUE(s < setof(0, 9, {1, 2, 3}));
    EXPECT_TRUE(s > setof(0, 3, {}));
    EXPECT_TRUE(s == setof(1, 2, {1, 2}));
    EXPECT_TRUE(s != setof(0, 3, {1}));
    EXPECT_TRUE(s <= setof(1, 2, {1, 2}));
    EXPECT_TRUE(s >= setof(2, 2, {2}));
    EXPECT_FALSE(s <= setof(0, 3, {2, 3}));
    EXPECT_TRUE(s <= s);
    EXPECT_TRUE(s >= s);

    // Two sets are loose when they share nothing and neither is empty, and a couple when they
    // overlap but each has a member the other lacks. {1, 2} against {1, 2, 6} is neither, being a
    // subset.
    struct {
        bitset_t other;
        bool disjoint, loose, couple;
    } const cases[] = {
        {setof(0, 9, {5, 6}), true, true, false},
        {setof(0, 9, {2, 6}), false, false, true},
        {setof(0, 9, {1, 2, 6}), false, false, false},
        {setof(0, 9, {}), true, false, false},
    };
    for (auto const & c : cases) {
        EXPECT_EQ(c.disjoint, s.isdisjoint(c.other));
        EXPECT_EQ(!c.disjoint, s.isjoint(c.other));
        EXPECT_EQ(c.loose, s.isloose(c.other));
        EXPECT_EQ(c.couple, s.iscouple(c.other));
    }
    EXPECT_FALSE(s.isdisjoint(s));
    EXPECT_FALSE(s.isloose(s));
    EXPECT_FALSE(s.iscouple(s));
}

TEST(BitSet, PartitionsOverTheUnionUniverse) {
    bitset_t const a = setof(0, 5, {1, 2, 5});
    bitset_t const b = setof(4, 12, {5, 7, 12});
    std::uint32_t onlya = 0, both = 0, onlyb = 0;
    a.partition(b, onlya, both, onlyb);
    EXPECT_EQ(2u, onlya);
    EXPECT_EQ(1u, both);
    EXPECT_EQ(2u, onlyb);
    bitset_t x, y, z;
    a.partition(b, x, y, z);
    expectset(x, 0, 12, {1, 2});
    expectset(y, 0, 12, {5});
    expectset(z, 0, 12, {7, 12});
    // The targets may be the operands themselves.
    bitset_t p = a, q = b;
    // p and q are both read and overwritten, so no target may be written before the operands are
    // done with.
    p.partition(q, p, y, q);
    expectset(p, 0, 12, {1, 2});
    expectset(q, 0, 12, {7, 12});
}

TEST(BitSet, FindsTheNearestMembersAndNonMembers) {
    bitset_t const s = setof(0, 9, {2, 5, 9});
    std::uint32_t v = 0;
    struct {
        bool up, member;
        std::uint32_t from;
        bool found;
        std::uint32_t at;
    } const cases[] = {
        {false, true, 7, true, 5},  {true, true, 6, true, 9},   {true, true, 10, false, 0},  {false, false, 7, true, 7},
        {false, false, 5, true, 4}, {false, true, 1, false, 0}, {false, true, 100, true, 9}, {true, false, 9, false, 0},
        {true, true, 0, true, 2},   {true, false, 2, true, 3},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + (c.up ? " up" : " down") + (c.member ? "" : " non-member"));
        // The marker keeps an answer left by an earlier row from passing as this one's.
        v = 12345;
        // The start itself qualifies, and non-members are sought only inside the universe: going
        // up from 9, 9 is a member and 10 lies outside, so nothing is found.
        bool const found = c.up ? s.getminge(c.from, v, c.member) : s.getmaxle(c.from, v, c.member);
        EXPECT_EQ(c.found, found);
        if (c.found) {
            EXPECT_EQ(c.at, v);
        }
    }
    bitset_t const high = setof(100, 120, {110});
    EXPECT_FALSE(high.getmaxle(99, v));
    EXPECT_TRUE(high.getmaxnle(100, v));
    EXPECT_EQ(100u, v);
    EXPECT_TRUE(high.getminnge(110, v));
    EXPECT_EQ(111u, v);
    EXPECT_TRUE(high.getminge(3, v));
    EXPECT_EQ(110u, v);

    // Ranks count from 1, so the second largest of {2, 5, 9} is 5. Rank 0 and ranks above the
    // member count find nothing.
    EXPECT_TRUE(s.getlargest(2, v));
    EXPECT_EQ(5u, v);
    EXPECT_FALSE(s.getsmallest(4, v));
    EXPECT_FALSE(s.getsmallest(0, v));
    EXPECT_TRUE(s.getsmallest(3, v));
    EXPECT_EQ(9u, v);
    EXPECT_TRUE(s.getlargest(3, v));
    EXPECT_EQ(2u, v);
}

TEST(BitSet, ListsItsMembersAsTextAndAsAVector) {
    string_t t;
    EXPECT_EQ(3u, setof(0, 9, {1, 5, 7}).getmembers(t));
    EXPECT_EQ("{ 1, 5, 7 }", std8(t));
    EXPECT_EQ(2u, t.getwidth());
    EXPECT_EQ(0u, setof(0, 9, {}).getmembers(t));
    EXPECT_EQ("{  }", std8(t));
    EXPECT_EQ(1u, setof(0, 9, {3}).getmembers(t));
    EXPECT_EQ("{ 3 }", std8(t));
    EXPECT_EQ(2u, setof(0, 3, {1, 2}).getnonmembers(t));
    EXPECT_EQ("{ 0, 3 }", std8(t));
    // Numbers past 2^31 read as themselves.
    EXPECT_EQ(1u, setof(0xFFFFFFF0u, 0xFFFFFFFEu, {0xFFFFFFFEu}).getmembers(t));
    EXPECT_EQ("{ 4294967294 }", std8(t));

    vector_t v;
    EXPECT_EQ(3u, setof(4, 9, {4, 6, 9}).getmembers(v));
    EXPECT_EQ(0u, v.getlbound());
    EXPECT_EQ(2u, v.getubound());
    EXPECT_EQ(3u, setof(4, 9, {4, 6, 9}).getnonmembers(v));
    EXPECT_EQ(0u, setof(4, 9, {}).getmembers(v));
    EXPECT_TRUE(v.isempty());
}

TEST(BitSet, SerialisesBitsThenUniverse) {
    bitset_t const s = setof(10, 19, {10, 19});
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(s.serialize(pb, true));
    std::vector<unsigned char> const bytes = kvntest::bytesof(pb);
    // A four-byte bit count of 10, two bytes of bits, then both bounds. Bits count from the lower
    // bound, lowest bit first: 10 is bit 0, giving 0x01, and 19 is bit 9, giving 0x02 in the
    // second byte.
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 10, 0x01, 0x02, 0, 0, 0, 10, 0, 0, 0, 19}), bytes);
    bitset_t r;
    std::uint32_t pos = 0;
    ASSERT_TRUE(r.deserialize(pb, pos));
    EXPECT_EQ(14u, pos);
    expectset(r, 10, 19, {10, 19});
    EXPECT_FALSE(s.serialize(pb, false));
}

TEST(BitSet, RefusesAUniverseThatDoesNotSpanItsBits) {
    // The bounds must span exactly the stored bit count: 10 ... 20 is 11 numbers against 10 bits.
    // In the third row the span of every number wraps to 0.
    std::vector<std::vector<unsigned char>> const cases = {
        {0, 0, 0, 10, 0x01, 0x02, 0, 0, 0, 10, 0, 0, 0, 20},  // one number too many
        {0, 0, 0, 10, 0x01, 0x02, 0, 0, 0, 19, 0, 0, 0, 10},  // bounds the wrong way round
        {0, 0, 0, 1, 0x01, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
        {0, 0, 0, 10, 0x01, 0x02, 0, 0, 0, 10, 0, 0},  // max cut
    };
    for (auto const & bytes : cases) {
        bitset_t r = setof(0, 3, {2});
        std::uint32_t pos = 0;
        EXPECT_FALSE(r.deserialize(kvntest::packetof(bytes, bo_big), pos));
        // A failed read leaves both the position and the target set untouched.
        EXPECT_EQ(0u, pos);
        expectset(r, 0, 3, {2});
    }
}

// The algebra and relations over random sets of random universes, against
// a std::set of each.
TEST(BitSet, AgreesWithAModelOverRandomUniverses) {
    // The fixed seed gives the same sets on every run, so a failing round can be repeated.
    std::mt19937 rng(99);
    auto randomset = [&rng](std::set<std::uint32_t> & model) {
        std::uint32_t const lo = rng() % 300, hi = lo + rng() % 300;
        bitset_t s(lo, hi, false);
        model.clear();
        for (std::uint32_t v = lo; v <= hi; ++v) {
            if (rng() % 3 == 0) {
                s.include(v);
                model.insert(v);
            }
        }
        return s;
    };
    auto listed = [](std::set<std::uint32_t> const & m) { return std::vector<std::uint32_t>(m.begin(), m.end()); };
    for (int round = 0; round < 40; ++round) {
        std::set<std::uint32_t> ma, mb;
        bitset_t const a = randomset(ma), b = randomset(mb);
        std::set<std::uint32_t> u = ma, i, d, x;
        u.insert(mb.begin(), mb.end());
        // Each member of a goes to the intersection if b has it, otherwise to the difference. The
        // symmetric difference then adds what only b has.
        for (std::uint32_t v : ma) (mb.count(v) ? i : d).insert(v);
        x = d;
        for (std::uint32_t v : mb)
            if (!ma.count(v)) x.insert(v);
        EXPECT_EQ(listed(u), membersof(a | b));
        EXPECT_EQ(listed(i), membersof(a & b));
        EXPECT_EQ(listed(d), membersof(a - b));
        EXPECT_EQ(listed(x), membersof(a ^ b));
        // a is a subset of b when nothing is left in a - b, and a superset when the intersection
        // is as large as b.
        bool const sub = d.empty(), super = i.size() == mb.size();
        EXPECT_EQ(sub, a <= b);
        EXPECT_EQ(super, a >= b);
        EXPECT_EQ(i.empty(), a.isdisjoint(b));
        std::uint32_t v = 0;
        // Upper bounds reach at most 299 + 299 = 598, so probes of 0 ... 599 can fall below,
        // inside or above a universe.
        std::uint32_t const probe = rng() % 600;
        // upper_bound gives the first member above the probe, so the one before it is the largest
        // not above. At begin there is none, and std::prev must not be called.
        auto le = ma.upper_bound(probe);
        bool const hasle = le != ma.begin();
        EXPECT_EQ(hasle, a.getmaxle(probe, v));
        if (hasle) {
            EXPECT_EQ(*std::prev(le), v);
        }
        auto ge = ma.lower_bound(probe);
        EXPECT_EQ(ge != ma.end(), a.getminge(probe, v));
        if (ge != ma.end()) {
            EXPECT_EQ(*ge, v);
        }
    }
}
