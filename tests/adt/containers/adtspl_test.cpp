// Splay caches: the shapes after insertion, lookup and extraction, the
// option that splays unsuccessful lookups, imports, walks that leave the
// shape alone, and no serialised form.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <utility>

#include "adt/containers/adtspl.h"
#include "adt/types/adtpkt.h"
#include "listkit.h"
#include "support/kvntest.h"
#include "support/valuekit.h"

using namespace kvn;
using kvntest::intof;
using kvntest::ints_t;

namespace {

using kvntest::iv;

// The order of the keys matters: each insertion splays its node, so the last key ends at the root
// and the order fixes the shape the tests look at.
cache_t cacheof(ints_t const & keys, std::uint32_t options = 0) {
    cache_t c(tid_int4, 1, 8, options);
    for (std::int32_t k : keys) c.insertv(iv(k));
    return c;
}

// A nil position reads as -1, so a child that is not there fails a comparison instead of being
// accessed. Keys in these tests are therefore not negative.
std::int32_t cachekey(cache_t const & c, pos_t const & p) { return p.isnil() ? -1 : intof(c.getelt(p, 0)); }

ints_t increasing(cache_t const & c) {
    ints_t out;
    // Qualified because the platform's signal headers may declare a stack_t of their own at global
    // scope.
    kvn::stack_t s = c.incrstart();
    for (pos_t p = c.incrnext(s); p.isnotnil(); p = c.incrnext(s)) out.push_back(cachekey(c, p));
    return out;
}

}  // namespace

TEST(Cache, InsertionAndLookupSplayToTheRoot) {
    cache_t c = cacheof({1, 2, 3});
    pos_t const r = c.getroot();
    EXPECT_EQ(3, cachekey(c, r));
    EXPECT_EQ(2, cachekey(c, c.leftof(r)));
    EXPECT_EQ(1, cachekey(c, c.leftof(c.leftof(r))));
    pos_t const one = c.find(iv(1));
    EXPECT_EQ(one, c.getroot());
    // Tells the double step from plain rotations. Lifting 1 by single rotations would put 3 at its
    // right with 2 below; turning 2 over 3 first gives the chain 1, 2, 3.
    EXPECT_EQ(2, cachekey(c, c.rightof(one)));
    EXPECT_EQ(3, cachekey(c, c.rightof(c.rightof(one))));
    EXPECT_EQ(ints_t({1, 2, 3}), increasing(c));
}

TEST(Cache, ZigZagStepsLiftAnInnerNode) {
    // After 1 and 3 the root is 3 with 1 at its left. 2 goes in at the right of 1, a bend, and is
    // lifted between the two.
    cache_t c = cacheof({1, 3, 2});
    EXPECT_EQ(2, cachekey(c, c.getroot()));
    EXPECT_EQ(1, cachekey(c, c.leftof(c.getroot())));
    EXPECT_EQ(3, cachekey(c, c.rightof(c.getroot())));
}

TEST(Cache, AnUnsuccessfulLookupSplaysOnlyWithTheOption) {
    cache_t plain = cacheof({1, 2, 3});
    EXPECT_TRUE(plain.find(iv(5)).isnil());
    EXPECT_EQ(3, cachekey(plain, plain.getroot()));
    // 3 was the root already, so the first failed lookup proves little. With 1 at the root, a
    // splay of the last node reached would show.
    plain.find(iv(1));
    EXPECT_TRUE(plain.find(iv(5)).isnil());
    EXPECT_EQ(1, cachekey(plain, plain.getroot()));
    cache_t optim = cacheof({1, 2, 3}, cop_optim);
    EXPECT_TRUE(optim.isoptim());
    optim.find(iv(1));
    EXPECT_TRUE(optim.find(iv(5)).isnil());
    // The search for 5 runs from 1 through 2 to 3, and 3, the last node reached, is splayed.
    EXPECT_EQ(3, cachekey(optim, optim.getroot()));
    EXPECT_TRUE(optim.setoption(cop_optim, false));
    EXPECT_EQ(0u, optim.getoptions());
}

TEST(Cache, AnEqualKeyIsSplayedAndRefused) {
    cache_t c = cacheof({1, 2, 3});
    pos_t where;
    // Although nothing is inserted, where is set to the node that already holds the key.
    EXPECT_FALSE(c.insertv(iv(2), where));
    EXPECT_EQ(where, c.getroot());
    EXPECT_EQ(2, cachekey(c, where));
    EXPECT_EQ(3u, c.getcount());
}

TEST(Cache, ExtractsJoiningTheSubtrees) {
    cache_t c = cacheof({1, 2, 3});
    c.find(iv(2));
    EXPECT_TRUE(c.extractv(iv(2)));
    // 2 stood at the root between 1 and 3. The join takes 1, the largest key at the left, as the
    // root and hangs 3 at its right.
    EXPECT_EQ(1, cachekey(c, c.getroot()));
    EXPECT_EQ(3, cachekey(c, c.rightof(c.getroot())));
    EXPECT_FALSE(c.extractv(iv(2)));
    pos_t one = c.find(iv(1));
    // The position is set to nil by the call, as its node is gone. With no left subtree, the right
    // one becomes the whole tree.
    EXPECT_TRUE(c.extractn(one));
    EXPECT_TRUE(one.isnil());
    EXPECT_EQ(3, cachekey(c, c.getroot()));
    EXPECT_TRUE(c.extractv(iv(3)));
    EXPECT_TRUE(c.isempty());
}

TEST(Cache, NeighboursAndEnds) {
    cache_t c = cacheof({5, 3, 8, 4});
    EXPECT_EQ(4, cachekey(c, c.findpred(iv(5))));
    // The key asked for is splayed, not the neighbour found.
    EXPECT_EQ(5, cachekey(c, c.getroot()));
    EXPECT_EQ(8, cachekey(c, c.findsucc(iv(5))));
    // 7 is not in the cache, so it has no predecessor here, though 5 is smaller.
    EXPECT_TRUE(c.findpred(iv(7)).isnil());
    EXPECT_EQ(3, cachekey(c, c.findmin()));
    // The line above has already brought 3 to the root, so the order in which the two arguments
    // are evaluated does not matter.
    EXPECT_EQ(c.findmin(), c.getroot());
    EXPECT_EQ(8, cachekey(c, c.findmax()));
    EXPECT_EQ(ints_t({3, 4, 5, 8}), increasing(c));
    pos_t const root = c.getroot();
    kvn::stack_t s = c.decrstart();
    EXPECT_EQ(8, cachekey(c, c.decrnext(s)));
    EXPECT_EQ(root, c.getroot());
}

TEST(Cache, ImportsAnotherCache) {
    cache_t const other = cacheof({1, 2, 3}, cop_optim);
    cache_t empty(tid_int4, 1, 4, 0);
    EXPECT_EQ(3u, empty.import(other));
    // The empty cache was built with no options and takes over those of its source.
    EXPECT_TRUE(empty.isoptim());
    cache_t c = cacheof({2, 9});
    // The key 2 is present already and refused, so two of the three count.
    EXPECT_EQ(2u, c.import(other));
    EXPECT_EQ(ints_t({1, 2, 3, 9}), increasing(c));
    cache_t strings(tid_string, 1, 4, 0);
    // Without a slot the traits of the two caches are compared; with one, below, the error is that
    // of the value's type.
    EXPECT_RAISES(err_traits, c.import(strings));
    EXPECT_RAISES(err_type, c.import(strings, 0));
    c += cacheof({20});
    EXPECT_EQ(5u, c.getcount());
    cache_t joined(cacheof({7}), cacheof({8}));
    EXPECT_EQ(ints_t({7, 8}), increasing(joined));
}

TEST(Cache, RebuildsOnAnotherKeyAsACache) {
    cache_t c(tid_int4, 2, 4, cop_optim);
    for (auto [key, alt] : {std::pair{5, 20}, std::pair{3, 10}, std::pair{7, 20}}) {
        pos_t const p = c.insertv(iv(key));
        // Slot 1 is not the key of this cache, so writing it leaves the order intact.
        c.setelt(p, iv(alt), 1);
    }
    // Breadth first from the root, 7 (the last insertion splayed there):
    // 20 with 7, then 10 with 3, the 20 of 5 refused.
    cache_t alt = c.getaltcache(1);
    EXPECT_EQ(cop_optim, alt.getoptions());
    EXPECT_EQ(2u, alt.countnodes());
    EXPECT_EQ(ints_t({10, 20}), increasing(alt));
    // The second insertion splayed to the root of the new cache too.
    EXPECT_EQ(10, cachekey(alt, alt.getroot()));
    // The slots have changed places: the new key stands in slot 0 and the old key in slot 1.
    EXPECT_EQ(3, intof(alt.getelt(alt.getroot(), 1)));
    EXPECT_EQ(7, intof(alt.getelt(alt.find(iv(20)), 1)));
    EXPECT_EQ(3u, c.getaltcache(0).countnodes());
}

TEST(Cache, CutsTheSmallestAndLargest) {
    cache_t const c = cacheof({5, 1, 4, 2, 3});
    EXPECT_EQ(ints_t({1, 2}), increasing(c.getsmallest(2)));
    EXPECT_EQ(ints_t({3, 4, 5}), increasing(c.getlargest(3)));
    // Asking for more than there is gives the whole cache.
    EXPECT_EQ(5u, c.getsmallest(9).getcount());
}

TEST(Cache, IsNotSerialised) {
    cache_t const c = cacheof({1});
    packetbuf_t pb;
    EXPECT_FALSE(c.serialize(pb, true));
    EXPECT_EQ(0u, pb.getsize());
    cache_t back;
    std::uint32_t at = 0;
    EXPECT_FALSE(back.deserialize(pb, at));
}

TEST(Cache, MatchesASetUnderRandomOperations) {
    std::set<std::int32_t> model;
    cache_t c(tid_int4, 1, 64, 0);
    std::uint32_t seed = 99;
    for (int i = 0; i < 20000; ++i) {
        seed = seed * 1103515245u + 12345u;
        // The high bits are used because the low bits of such a generator repeat after short
        // periods. With 300 keys over 20000 steps, each operation meets keys both present and
        // absent.
        std::int32_t const k = std::int32_t((seed >> 16) % 300);
        switch (i % 3) {
            case 0: {
                pos_t where;
                EXPECT_EQ(model.insert(k).second, c.insertv(iv(k), where));
                // Holds for a new key and for a refused one, as both are splayed.
                EXPECT_EQ(where, c.getroot());
                break;
            }
            case 1:
                EXPECT_EQ(model.count(k) == 1, c.find(iv(k)).isnotnil());
                break;
            default:
                EXPECT_EQ(model.erase(k) == 1, c.extractv(iv(k)));
        }
    }
    EXPECT_EQ(ints_t(model.begin(), model.end()), increasing(c));
}
