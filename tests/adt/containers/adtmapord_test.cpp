// The order of a map's leaves as its walks record and read it: what is
// recorded from which crossings, the places a thread's crossings are given,
// and what a change, a copy or a store too small leaves of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "adt/containers/adtmapord.h"

using namespace kvn;

namespace {

constexpr std::uint32_t nodes = mapleaforder_t::minnodes;
constexpr std::uint32_t noplace = mapleaforder_t::noplace;

// Leaf numbers in the order of the map's keys, as scattered over a store as
// splits leave them: 1 to count, each taken once.
std::vector<std::uint32_t> leavesof(std::uint32_t count) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t k = 0; k < count; ++k) out.push_back(1 + (k * 389) % count);
    return out;
}

// A walk forward over leaves from the first, crossing each; the places its
// crossings were given.
std::vector<std::uint32_t> walkforward(mapleaforder_t const & order, std::vector<std::uint32_t> const & leaves,
                                       std::uint32_t store = nodes) {
    order.startwalk(leaves.front(), store, true);
    std::vector<std::uint32_t> places;
    for (std::size_t i = 1; i < leaves.size(); ++i)
        places.push_back(order.crossed(leaves[i - 1], leaves[i], i + 1 == leaves.size(), true));
    return places;
}

std::vector<std::uint32_t> walkbackward(mapleaforder_t const & order, std::vector<std::uint32_t> const & leaves) {
    order.startwalk(leaves.back(), nodes, false);
    std::vector<std::uint32_t> places;
    for (std::size_t i = leaves.size() - 1; i > 0; --i)
        places.push_back(order.crossed(leaves[i], leaves[i - 1], i == 1, false));
    return places;
}

std::vector<std::uint32_t> keptof(mapleaforder_t const & order, std::size_t count) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(order.leafat(std::int64_t(i)));
    return out;
}

std::vector<std::uint32_t> upfrom(std::uint32_t first, std::size_t count) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(first + std::uint32_t(i));
    return out;
}

}  // namespace

TEST(MapLeafOrder, AWalkFromTheFirstLeafToTheLastRecordsEveryLeaf) {
    mapleaforder_t const order;
    std::vector<std::uint32_t> const leaves = leavesof(300);
    // The recording walk has no places yet: the order is whole only at
    // the last leaf.
    EXPECT_EQ(std::vector<std::uint32_t>(299, noplace), walkforward(order, leaves));
    ASSERT_TRUE(order.whole());
    EXPECT_EQ(leaves, keptof(order, leaves.size()));
    EXPECT_EQ(0u, order.leafat(-1));
    EXPECT_EQ(0u, order.leafat(300));
    // The walks after it are given each leaf's place, both ways.
    EXPECT_EQ(upfrom(1, 299), walkforward(order, leaves));
    std::vector<std::uint32_t> down;
    for (std::uint32_t i = 298; i + 1 > 0; --i) down.push_back(i);
    EXPECT_EQ(down, walkbackward(order, leaves));
}

TEST(MapLeafOrder, OnlyAForwardWalkFromTheFirstLeafRecords) {
    std::vector<std::uint32_t> const leaves = leavesof(50);
    struct row_t {
        char const * what;
        std::uint32_t from;
        std::uint32_t store;
        bool forward;
    };
    row_t const rows[] = {
        {"a walk backward", leaves.back(), nodes, false},
        {"a store below the smallest recorded", leaves.front(), nodes - 1, true},
        {"the root", 0, nodes, true},
        {"a leaf past the store", nodes, nodes, true},
    };
    for (row_t const & r : rows) {
        mapleaforder_t const order;
        order.startwalk(r.from, r.store, r.forward);
        for (std::size_t i = 1; i < leaves.size(); ++i)
            EXPECT_EQ(noplace, order.crossed(leaves[i - 1], leaves[i], i + 1 == leaves.size(), true)) << r.what;
        EXPECT_FALSE(order.whole()) << r.what;
    }
}

TEST(MapLeafOrder, OnlyACrossingFromTheLastLeafRecordedExtendsTheOrder) {
    mapleaforder_t const order;
    std::vector<std::uint32_t> const leaves = leavesof(40);
    order.startwalk(leaves[0], nodes, true);
    for (std::size_t i = 1; i < 20; ++i) order.crossed(leaves[i - 1], leaves[i], false, true);
    // A walk that went on from elsewhere, and one backward, add nothing;
    // a second walk crossing the leaves recorded already adds nothing
    // twice, and carries the recording on where the first one stopped.
    order.crossed(leaves[30], leaves[31], false, true);
    order.crossed(leaves[19], leaves[18], false, false);
    EXPECT_FALSE(order.whole());
    EXPECT_EQ(std::vector<std::uint32_t>(39, noplace), walkforward(order, leaves));
    ASSERT_TRUE(order.whole());
    EXPECT_EQ(leaves, keptof(order, leaves.size()));
    // A walk starting again from the first leaf does not record anew.
    EXPECT_EQ(upfrom(1, 39), walkforward(order, leaves));
}

TEST(MapLeafOrder, ACrossingOffTheOrderLeavesItsWalkWithoutPlacesUntilItStartsAgain) {
    mapleaforder_t const order;
    std::vector<std::uint32_t> const leaves = leavesof(30);
    walkforward(order, leaves);
    ASSERT_TRUE(order.whole());
    order.startwalk(leaves[0], nodes, true);
    EXPECT_EQ(1u, order.crossed(leaves[0], leaves[1], false, true));
    EXPECT_EQ(2u, order.crossed(leaves[1], leaves[2], false, true));
    // A step that starts over makes its crossing again.
    EXPECT_EQ(2u, order.crossed(leaves[1], leaves[2], false, true));
    EXPECT_EQ(3u, order.crossed(leaves[2], leaves[3], false, true));
    EXPECT_EQ(2u, order.crossed(leaves[3], leaves[2], false, false));
    // A leaf the order does not hold beside the last place: a walk from a
    // search, or an order the change did not forget.
    EXPECT_EQ(noplace, order.crossed(leaves[2], leaves[9], false, true));
    EXPECT_EQ(noplace, order.crossed(leaves[2], leaves[3], false, true));
    EXPECT_EQ(noplace, order.crossed(leaves[9], leaves[10], false, true));
    // Another order's walk on this thread takes the thread's crossing.
    mapleaforder_t const other;
    walkforward(other, leaves);
    order.startwalk(leaves[0], nodes, true);
    EXPECT_EQ(1u, order.crossed(leaves[0], leaves[1], false, true));
    other.startwalk(leaves[0], nodes, true);
    EXPECT_EQ(noplace, order.crossed(leaves[1], leaves[2], false, true));
    order.startwalk(leaves.back(), nodes, false);
    EXPECT_EQ(28u, order.crossed(leaves[29], leaves[28], false, false));
}

TEST(MapLeafOrder, AForgottenOrderIsRecordedAgainFromTheNextWalk) {
    mapleaforder_t order;
    walkforward(order, leavesof(100));
    ASSERT_TRUE(order.whole());
    order.forget();
    EXPECT_FALSE(order.whole());
    // Fewer leaves in the same storage, then more than it had room for.
    for (std::uint32_t count : {60u, 2 * nodes - 1}) {
        std::vector<std::uint32_t> leaves = leavesof(count);
        order.forget();
        EXPECT_EQ(std::vector<std::uint32_t>(count - 1, noplace), walkforward(order, leaves, 2 * nodes)) << count;
        ASSERT_TRUE(order.whole()) << count;
        EXPECT_EQ(leaves, keptof(order, count)) << count;
        EXPECT_EQ(0u, order.leafat(count)) << count;
        EXPECT_EQ(upfrom(1, count - 1), walkforward(order, leaves, 2 * nodes)) << count;
    }
}

TEST(MapLeafOrder, ACopyOrAnAssignmentStartsWithoutAnOrder) {
    mapleaforder_t order;
    std::vector<std::uint32_t> const leaves = leavesof(20);
    walkforward(order, leaves);
    ASSERT_TRUE(order.whole());
    mapleaforder_t const copy(order);
    EXPECT_FALSE(copy.whole());
    EXPECT_EQ(std::vector<std::uint32_t>(19, noplace), walkforward(copy, leaves));
    EXPECT_TRUE(copy.whole());
    order = copy;
    EXPECT_FALSE(order.whole());
    EXPECT_TRUE(copy.whole());
}

TEST(MapLeafOrder, MoreLeavesThanTheStoreHadNodesAreNeverWhole) {
    // Only a change that did not forget the order could show it more
    // leaves than its storage holds: it stops recording.
    mapleaforder_t const order;
    std::vector<std::uint32_t> const leaves = leavesof(nodes + 10);
    walkforward(order, leaves);
    EXPECT_FALSE(order.whole());
}

TEST(MapLeafOrder, WalksOnSeveralThreadsRecordOneOrderTogether) {
    mapleaforder_t const order;
    std::vector<std::uint32_t> const leaves = leavesof(nodes - 1);
    // Whichever walk moves the last leaf recorded on crosses from it next,
    // so the walk that claimed the recording finds the order whole at its
    // end, however the others overtake it.
    std::vector<std::thread> walkers;
    for (int t = 0; t < 4; ++t)
        walkers.emplace_back([&] {
            for (int round = 0; round < 3; ++round) walkforward(order, leaves);
        });
    for (std::thread & w : walkers) w.join();
    ASSERT_TRUE(order.whole());
    EXPECT_EQ(leaves, keptof(order, leaves.size()));
    EXPECT_EQ(upfrom(1, leaves.size() - 1), walkforward(order, leaves));
}
