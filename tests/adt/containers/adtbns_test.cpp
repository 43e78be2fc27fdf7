// Balanced sets: AVL rotations with their balances, removal, universes and
// the set algebra within them, order queries, walks, the inclusion order,
// the character sets of strings and the serialised form, which refuses
// balances, orders and universes that do not hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "adt/containers/adtbns.h"
#include "adt/containers/adtset.h"
#include "adt/containers/adtvec.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

using binwords_t = std::vector<std::uint32_t>;

// Members go in as xword_t, the type a default-built set proves to hold. A plain int32 run raises
// err_type below, so literals must not bypass this wrapper.
rvalue_t xv(xword_t const & v) { return rvalue_t(v); }

std::uint32_t binword(rvalue_t const & v) { return static_cast<xword_t const &>(v); }

// Insertion follows the order of values, which decides the rotations and thus the shape. The flag
// true makes a repeated value harmless.
binset_t binsetof(binwords_t const & values) {
    binset_t s;
    for (std::uint32_t v : values) s.include(xv(xword_t(v)), true);
    return s;
}

// A set within the universe u holding values.
binset_t within(binwords_t const & values, binwords_t const & u) {
    // The universe has to be in place before the members: a value outside it is then turned away
    // by the tolerant include without an error, so within({1, 9}, {1, 2}) holds just 1.
    binset_t s;
    s.setuniverse(binsetof(u), false);
    for (std::uint32_t v : values) s.include(xv(xword_t(v)), true);
    return s;
}

// Walks upwards from the smallest member, so expected lists are written in ascending order however
// the set was filled.
binwords_t binmembers(binset_t const & s) {
    binwords_t out;
    kvn::stack_t c = s.incrstart();
    rvalue_t v;
    while (s.incrnext(c, v)) out.push_back(binword(v));
    return out;
}

std::uint32_t keyat(binset_t const & s, pos_t const & p) { return binword(s.getelt(p, 0)); }

}  // namespace

TEST(Binset, RotatesOnceOrTwiceToABalancedShape) {
    // Ascending 1, 2, 3 and descending 3, 2, 1 each need one rotation; 3, 1, 2 and 1, 3, 2 bend at
    // the second node and need two. All four must end as 2 above 1 and 3.
    for (binwords_t const & order :
         {binwords_t{1, 2, 3}, binwords_t{3, 1, 2}, binwords_t{3, 2, 1}, binwords_t{1, 3, 2}}) {
        binset_t const s = binsetof(order);
        pos_t const r = s.getroot();
        EXPECT_EQ(2u, keyat(s, r));
        EXPECT_EQ(1u, keyat(s, s.leftof(r)));
        EXPECT_EQ(3u, keyat(s, s.rightof(r)));
        // Balance 1 means both sides are equally high, which holds for the root and for both
        // leaves here.
        for (pos_t p : {r, s.leftof(r), s.rightof(r)}) EXPECT_EQ(1u, s.readbf(p));
        EXPECT_TRUE(s.isbalanced());
    }
}

TEST(Binset, RemovingTheRootKeepsTheLeftChildOnTop) {
    binset_t s = binsetof({1, 2, 3});
    // The removed root had two children, and 1, its in-order predecessor, moves up with 3 still on
    // its right. The right side is then one higher, which readbf reports as 3.
    EXPECT_TRUE(s.exclude(xv(xword_t(2))));
    pos_t const r = s.getroot();
    EXPECT_EQ(1u, keyat(s, r));
    EXPECT_EQ(3u, keyat(s, s.rightof(r)));
    EXPECT_EQ(3u, s.readbf(r));
    EXPECT_FALSE(s.exclude(xv(xword_t(2))));
}

TEST(Binset, StaysBalancedUnderRandomOperations) {
    std::set<std::uint32_t> model;
    binset_t s(tid_xword, 64);
    // The seed is fixed, so a failing run repeats exactly. The first step gives 3429651764: key
    // 52332 % 2000 = 332, and 13397077 % 3 = 1, hence an insertion.
    std::uint32_t seed = 7;
    for (int i = 0; i < 100000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Taken from the upper half of the seed because the low bits of such a generator repeat
        // after short periods.
        std::uint32_t const k = (seed >> 16) % 2000;
        // About one step in three removes. Both branches compare return values with the model:
        // exclude is true when the key was there, and the strict include is true when it was new.
        if ((seed >> 8) % 3 == 0)
            EXPECT_EQ(model.erase(k) == 1, s.exclude(xv(xword_t(k))));
        else
            EXPECT_EQ(model.insert(k).second, s.include(xv(xword_t(k)), false));
        // The whole-tree checks cost time in proportion to the set, so they run at 21 of the
        // steps. getheight raises when the two sides of a node differ by more than its limits,
        // which is why its result is not looked at.
        if (i % 4999 == 0) {
            ASSERT_TRUE(s.isbalanced()) << i;
            ASSERT_EQ(binwords_t(model.begin(), model.end()), binmembers(s));
            // The height bound of a balanced tree.
            if (!s.isempty()) s.getheight(s.getroot(), 1, 1);
        }
    }
    EXPECT_TRUE(s.isbalanced());
    EXPECT_EQ(binwords_t(model.begin(), model.end()), binmembers(s));
}

TEST(Binset, RangesAndNthMembers) {
    // The two bounds are inclusive and may come in either order.
    binset_t const a(3, 7), b(7, 3);
    EXPECT_EQ(binwords_t({3, 4, 5, 6, 7}), binmembers(a));
    EXPECT_EQ(binmembers(a), binmembers(b));
    rvalue_t out;
    // Ranks count from 1: the second smallest of 3 to 7 is 4. Rank 0 and rank 6 of five members
    // give false instead of raising.
    EXPECT_TRUE(a.getsmallest(2, out));
    EXPECT_EQ(4u, binword(out));
    EXPECT_TRUE(a.getlargest(1, out));
    EXPECT_EQ(7u, binword(out));
    EXPECT_FALSE(a.getlargest(6, out));
    EXPECT_FALSE(a.getsmallest(0, out));
    EXPECT_EQ(3u, binword(a.getminm()));
    EXPECT_EQ(7u, binword(a.getmaxm()));
    EXPECT_RAISES(err_position, binset_t().getminm());
}

TEST(Binset, WorksWithinAUniverse) {
    // Members 2 and 4 leave 1 and 3 as the nonmembers that the calls below look for.
    binset_t s = within({2, 4}, {1, 2, 3, 4});
    EXPECT_FALSE(s.isfull());
    EXPECT_EQ(4u, s.getcapacity());
    rvalue_t out;
    // The last argument picks what is searched: false looks among the nonmembers, so the largest
    // up to 4 is 3; true looks among the members, so the smallest from 3 on is 4.
    EXPECT_TRUE(s.getmaxle(xv(xword_t(4)), out, false));
    EXPECT_EQ(3u, binword(out));
    EXPECT_TRUE(s.getminge(xv(xword_t(3)), out, true));
    EXPECT_EQ(4u, binword(out));
    EXPECT_FALSE(s.getminge(xv(xword_t(5)), out, true));
    EXPECT_TRUE(s.getmaxle(xv(xword_t(3)), out, true));
    EXPECT_EQ(2u, binword(out));
    vector_t v;
    EXPECT_EQ(2u, s.getnonmembers(v));
    EXPECT_EQ(1u, binword(v.geteltat(0)));
    EXPECT_EQ(3u, binword(v.geteltat(1)));
    EXPECT_EQ(2u, s.getmembers(v));
    // The flag changes two answers. Outside the universe, tolerant gives false and strict raises;
    // for a member already present, tolerant gives true and strict false.
    EXPECT_FALSE(s.include(xv(xword_t(9)), true));
    EXPECT_RAISES(err_index, s.include(xv(xword_t(9)), false));
    EXPECT_TRUE(s.include(xv(xword_t(2)), true));
    EXPECT_FALSE(s.include(xv(xword_t(2)), false));
    s.flip();
    EXPECT_EQ(binwords_t({1, 3}), binmembers(s));
    // Without an argument, include takes in the whole universe, so the complement taken below is
    // empty.
    s.include();
    EXPECT_TRUE(s.isfull());
    EXPECT_EQ(1u, binword(s.getminval()));
    EXPECT_EQ(4u, binword(s.getmaxval()));
    EXPECT_EQ(0u, s.getnonmembers(v));
    EXPECT_FALSE((~s).hasmember(xv(xword_t(1))));
    // The set is handed to itself as its universe, so the call must cope with source and target
    // being one object. The four members survive and the set ends up universal.
    s.setuniverse(s, true);
    EXPECT_TRUE(s.isuniversal());
    EXPECT_EQ(4u, s.getsize());
}

TEST(Binset, AUniversalSetHasNoComplement) {
    binset_t s = binsetof({1, 2});
    // Without a universe the capacity is the largest 32-bit number, so two members do not make the
    // set full.
    EXPECT_EQ(0xFFFFFFFFu, s.getcapacity());
    EXPECT_FALSE(s.isfull());
    vector_t v(0, 1, tid_xword);
    EXPECT_EQ(0u, s.getnonmembers(v));
    EXPECT_TRUE(v.isempty());
    rvalue_t out;
    // A universal set has no nonmembers to list or search, and flipping it empties it.
    EXPECT_FALSE(s.getmaxle(xv(xword_t(5)), out, false));
    s.flip();
    EXPECT_TRUE(s.isempty());
    binset_t strings(tid_string, 4);
    EXPECT_FALSE(strings.include(xv(xword_t(1)), true));
    EXPECT_RAISES(err_index, strings.include(xv(xword_t(1)), false));
    EXPECT_RAISES(err_traits, s.setuniverse(strings, false));
}

TEST(Binset, ComparesByInclusion) {
    binset_t const a = binsetof({1, 2});
    // Inclusion is a partial order: {1, 2} and {2, 3} do not contain each other, so the result is
    // the empty bias_t().
    EXPECT_EQ(bias_t(cmp_lt), a.comparewith(binsetof({1, 2, 3})));
    EXPECT_EQ(bias_t(), a.comparewith(binsetof({2, 3})));
    EXPECT_EQ(bias_t(cmp_eq), a.comparewith(a));
    EXPECT_EQ(bias_t(cmp_gt), a.comparewith(binsetof({1})));
    EXPECT_TRUE(a == binsetof({2, 1}));
    EXPECT_TRUE(a < binsetof({1, 2, 3}));
    EXPECT_TRUE(a <= a);
    EXPECT_TRUE(a >= a);
    EXPECT_TRUE(binsetof({1}).isloose(binsetof({2})));
    EXPECT_TRUE(binsetof({1, 2}).iscouple(binsetof({2, 3})));
    EXPECT_FALSE(a.isloose(a));
    EXPECT_FALSE(a.iscouple(a));
    binset_t const empty;
    // An empty set compared with its own object is not disjoint, while a separate empty set is.
    EXPECT_FALSE(empty.isdisjoint(empty));
    EXPECT_TRUE(empty.isdisjoint(binset_t()));
    EXPECT_TRUE(a.isjoint(binsetof({2, 9})));
}

TEST(Binset, AlgebraUnifiesUniverses) {
    // Operands without a universe bring their own members as one, so the result has the universe
    // {1, 2} and is no longer universal.
    binset_t const u = binsetof({1}) | binsetof({2});
    EXPECT_EQ(binwords_t({1, 2}), binmembers(u));
    EXPECT_FALSE(u.isuniversal());
    EXPECT_EQ(binwords_t({1, 2}), binmembers(u.getuniverse()));
    EXPECT_EQ(binwords_t({1, 3}), binmembers(binsetof({1, 2}) ^ binsetof({2, 3})));
    EXPECT_EQ(binwords_t({2}), binmembers(binsetof({1, 2}) & binsetof({2, 3})));
    EXPECT_EQ(binwords_t({1}), binmembers(binsetof({1, 2}) - binsetof({2, 3})));
    EXPECT_TRUE((binsetof({1, 2}) & binset_t()).isempty());
    EXPECT_EQ(binwords_t({1, 2}), binmembers(binsetof({1, 2}) - binset_t()));
    binset_t const a = within({1, 2}, {1, 2, 3}), b = within({4}, {4, 5});
    // Universes are joined along with the members: {1, 2, 3} and {4, 5} give 1 to 5, and the
    // complement of {1, 2, 4} within that is {3, 5}.
    binset_t const both = a | b;
    EXPECT_EQ(binwords_t({1, 2, 4}), binmembers(both));
    EXPECT_EQ(binwords_t({1, 2, 3, 4, 5}), binmembers(both.getuniverse()));
    EXPECT_EQ(binwords_t({3, 5}), binmembers(~both));
    std::uint32_t mine, shared, theirs;
    // This overload only counts: 1 is on the left alone, 2 in both, 3 on the right alone. The one
    // taking sets returns the members themselves.
    within({1, 2}, {1, 2, 3}).partition(within({2, 3}, {2, 3, 4}), mine, shared, theirs);
    EXPECT_EQ(1u, mine);
    EXPECT_EQ(1u, shared);
    EXPECT_EQ(1u, theirs);
    binset_t m, s, t;
    binsetof({1, 2}).partition(binsetof({2, 3}), m, s, t);
    EXPECT_EQ(binwords_t({1}), binmembers(m));
    EXPECT_EQ(binwords_t({2}), binmembers(s));
    EXPECT_EQ(binwords_t({3}), binmembers(t));
    binset_t strings(tid_string, 4);
    binset_t x = binsetof({1});
    EXPECT_RAISES(err_traits, x |= strings);
    EXPECT_RAISES(err_traits, x.partition(strings, mine, shared, theirs));
}

TEST(Binset, IncludesAndExcludesRuns) {
    std::uint32_t const raw[] = {5, 1, 5, 3};
    xword_t values[4];
    for (int i = 0; i < 4; ++i) values[i] = raw[i];
    rseries_t const run(values, 4);
    binset_t s(run);
    EXPECT_EQ(binwords_t({1, 3, 5}), binmembers(s));
    // The run has four values but 5 occurs twice, and its second removal finds nothing, so three
    // are counted.
    EXPECT_EQ(3u, s.exclude(run));
    EXPECT_TRUE(s.isempty());
    // A tolerant inclusion of a member already there counts as true.
    EXPECT_EQ(4u, s.setelements(run));
    // reinclude succeeds just for values already present. All four count here, the repeated 5
    // twice, while 9 is refused and not added.
    EXPECT_EQ(4u, s.reinclude(run));
    EXPECT_TRUE(s.reinclude(xv(xword_t(1))));
    EXPECT_FALSE(s.reinclude(xv(xword_t(9))));
    // Flipping one value toggles it: 9 was absent and comes in, 1 was present and goes out.
    s.flip(xv(xword_t(9)));
    s.flip(xv(xword_t(1)));
    EXPECT_EQ(binwords_t({3, 5, 9}), binmembers(s));
    // The 5 lies outside the universe {1, 2, 3} and is dropped.
    binset_t const inside(run, binsetof({1, 2, 3}));
    EXPECT_EQ(binwords_t({1, 3}), binmembers(inside));
    std::int32_t ints[1] = {1};
    EXPECT_RAISES(err_type, s.include(rseries_t(ints, 1), true));
    // The set is both source and target. The inclusion counts each member already present, and the
    // exclusion must visit all three although it empties what it reads.
    EXPECT_EQ(3u, s.include(s, true));
    EXPECT_EQ(3u, s.exclude(s));
    EXPECT_TRUE(s.isempty());
}

TEST(Binset, BuildsFromBitSets) {
    bitset_t b(10, 14, false);
    b.include(12);
    // With false the whole range of the bit set, 10 to 14, is taken; with true just the bits that
    // are on.
    EXPECT_EQ(binwords_t({10, 11, 12, 13, 14}), binmembers(binset_t(b, false)));
    EXPECT_EQ(binwords_t({12}), binmembers(binset_t(b, true)));
}

TEST(Binset, WalksFromAMember) {
    binset_t const s = binsetof({1, 2, 3, 4, 5, 6, 7});
    binwords_t seen;
    // Inserting 1 to 7 in order gives 4 above 2 and 6. The walk covers the subtree of the node
    // found, so starting at 2 yields 3, 2, 1, including the larger 3.
    kvn::stack_t c = s.decrstart(xv(xword_t(2)));
    rvalue_t v;
    while (s.decrnext(c, v)) seen.push_back(binword(v));
    EXPECT_EQ(binwords_t({3, 2, 1}), seen);
    kvn::stack_t none = s.incrstart(xv(xword_t(9)));
    EXPECT_FALSE(s.incrnext(none, v));
}

TEST(Binset, ShattersStringsIntoTheirCharacters) {
    binset_t s = binsetof({99});
    // The old member 99 is replaced and repeated characters collapse: banana leaves a, b and n. A
    // default string_t returns false and leaves these three untouched.
    EXPECT_TRUE(string_t(strhdl_t::init("banana", 1, 0)).shatter(s));
    EXPECT_EQ(binwords_t({0x61, 0x62, 0x6E}), binmembers(s));
    EXPECT_FALSE(string_t().shatter(s));
    EXPECT_EQ(3u, s.getsize());
    binset_t const empty{string_t()};
    EXPECT_TRUE(empty.isempty());
    EXPECT_TRUE(empty.isuniversal());
    EXPECT_EQ(tid_xword, empty.gettypeid());
    EXPECT_EQ(binwords_t({0x61, 0x62}), binmembers(binset_t(string_t(strhdl_t::init("abba", 1, 0)))));
}

TEST(Binset, RoundTripsMembersBalancesAndUniverse) {
    for (binset_t const & s : {within({2, 4}, {1, 2, 3, 4}), binsetof({5, 1, 9, 7, 3}), binset_t()}) {
        packetbuf_t pb;
        EXPECT_FALSE(s.serialize(pb, false));
        ASSERT_TRUE(s.serialize(pb, true));
        // Starts with a member of its own, so anything left over from before the read would show.
        binset_t back = binsetof({42});
        std::uint32_t at = 0;
        ASSERT_TRUE(back.deserialize(pb, at));
        EXPECT_EQ(pb.getsize(), at);
        EXPECT_EQ(binmembers(s), binmembers(back));
        EXPECT_EQ(s.isuniversal(), back.isuniversal());
        EXPECT_EQ(binmembers(s.getuniverse()), binmembers(back.getuniverse()));
        EXPECT_TRUE(back.isbalanced());
    }
}

// Every byte of a written set changed in turn: what is still read as a set
// writes exactly the bytes it was read from, or it is refused.
TEST(Binset, TakesOnlyTheFormItWritesItself) {
    for (binset_t const & s : {within({2, 4}, {1, 2, 3, 4}), binsetof({5, 1, 9, 7, 3})}) {
        packetbuf_t pb;
        ASSERT_TRUE(s.serialize(pb, true));
        for (std::uint32_t i = 0; i < pb.getsize(); ++i) {
            for (unsigned char b : {0x00, 0x01, 0x80, 0xF8, 0xFF}) {
                if (pb.getash(i)[0] == b) continue;
                std::vector<unsigned char> bytes(pb.getash(0), pb.getash(0) + pb.getsize());
                bytes[i] = b;
                // The copy keeps the byte order of the original packet, so the changed byte is the
                // sole difference.
                packetbuf_t mutated(buffer_t(bytes.data(), std::uint32_t(bytes.size())), pb.getorder());
                binset_t back;
                std::uint32_t at = 0;
                // Refusal is a valid outcome; the checks below apply to sets that were accepted.
                if (!back.deserialize(mutated, at)) continue;
                packetbuf_t again;
                ASSERT_TRUE(back.serialize(again, true));
                // Compares up to where reading stopped, since that is the part the set was built
                // from.
                ASSERT_EQ(at, again.getsize()) << i << " " << int(b);
                EXPECT_EQ(0, std::memcmp(again.getash(0), mutated.getash(0), at)) << i << " " << int(b);
            }
        }
    }
}

TEST(Binset, RefusesWhatIsNoBalancedSet) {
    binset_t const good = within({1, 2, 3}, {1, 2, 3, 4});
    packetbuf_t tree;
    ASSERT_TRUE(good.bintree_t::serialize(tree, true));
    bitstr_t evenbits(64, false);
    // Each node takes two bits, so this writes the even balance 1 for 32 nodes, more than any tree
    // here needs.
    for (std::uint32_t i = 0; i < 32; ++i) evenbits.setval(1, 2 * i, 2);
    struct case_t {
        char const * what;
        packetbuf_t bytes;
    };
    // Lays the parts out in the order a set is read: tree, balance bits, universal flag, universe.
    // Passing false with a null u announces a universe that never follows.
    auto build = [&](bintree_t const & t, bitstr_t const & bits, bool universal, binset_t const * u) {
        packetbuf_t pb;
        t.bintree_t::serialize(pb, true);
        pb.packfrom(rvalue_t(bits), true);
        bool1_t const flag = universal;
        pb.packfrom(rvalue_t(flag), true);
        if (u) pb.packfrom(rvalue_t(*u), true);
        return pb;
    };
    // A chain 1 - 2 - 3 with even balances everywhere.
    bintree_t chain(tid_xword, 1, 4);
    // Built as a plain bintree_t, which does not rotate, so the chain stays three nodes high.
    pos_t p = chain.makeroot(xv(xword_t(1)), 0);
    p = chain.addvright(xv(xword_t(2)), p, 0);
    chain.addvright(xv(xword_t(3)), p, 0);
    binset_t const outer = within({}, {1, 2});
    binset_t const withuniverse = within({1}, {1, 2});
    case_t const cases[] = {
        {"balances that disagree with the heights", build(chain, evenbits, true, nullptr)},
        {"a balance of 0", build(good, bitstr_t(64, false), true, nullptr)},
        {"too few balance bits", build(good, bitstr_t(2, false), true, nullptr)},
        {"a member outside the universe", build(good, evenbits, false, &outer)},
        {"a universe with a universe", build(good, evenbits, false, &withuniverse)},
        {"a truncated universe", build(good, evenbits, false, nullptr)},
    };
    for (case_t const & c : cases) {
        // A refused read must leave both the target and the read offset as they were.
        binset_t target = binsetof({42});
        std::uint32_t at = 0;
        EXPECT_FALSE(target.deserialize(c.bytes, at)) << c.what;
        EXPECT_EQ(0u, at) << c.what;
        EXPECT_EQ(binwords_t({42}), binmembers(target)) << c.what;
    }
}
