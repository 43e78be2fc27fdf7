// The split and merge of a rank-7 tree with the node sizes they must give:
// a full root split into four leaves, a full leaf shared with its two
// neighbours over three, a sparse leaf merged with them into three and then
// two, and a root over three leaves that fit back into it collapsing a
// level; after each the tree checks clean, its leaf chain included.
#include <gtest/gtest.h>

#include <vector>

#include "kvntest.h"
#include "tablekit.h"

namespace {

using namespace kvn;
using splitsizes_t = std::vector<std::uint32_t>;

std::uint32_t wordat(tblnode_t const & n, std::uint32_t i) {
    return *static_cast<xword_t const *>(n.getkey(i).getdata());
}

class SplitTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = kvntest::opendb(dir.path(), "w", true);
        ASSERT_TRUE(db.isnotnil());
        t.setdbase(db);
        ASSERT_TRUE(t.createtable(kvntest::tablerecord(0, 0, 0), tid_xword, tid_xword));
    }
    bool put(std::uint32_t k) { return t.insert(rvalue_t(xword_t(k)), rvalue_t(xword_t(k)), false); }
    bool drop(std::uint32_t k) { return t.removekey(rvalue_t(xword_t(k))); }
    // Keys 0, 10, ... 170: a full root leaf of 18.
    void fillroot() {
        for (std::uint32_t k = 0; k < 18; ++k) ASSERT_TRUE(put(k * 10));
        ASSERT_TRUE(t.getrootref().isleaf());
        ASSERT_TRUE(t.getrootref().isfull());
    }
    // The root split of fillroot's keys, then a key into the last leaf.
    void splitroot() {
        ASSERT_NO_FATAL_FAILURE(fillroot());
        ASSERT_TRUE(put(175));
    }
    kvntest::tempdir_t dir;
    dbase_p db;
    kvntest::probetable_t t{kvntest::tabletext("t"), dbase_p()};
};

TEST_F(SplitTest, AFullRootLeafSplitsIntoFourLeavesUnderAnInnerRoot) {
    ASSERT_NO_FATAL_FAILURE(fillroot());
    tableinfo_t const before = t.getinfo();
    EXPECT_EQ(1u, before.depth);
    ASSERT_TRUE(put(175));
    tableinfo_t const after = t.getinfo();
    EXPECT_FALSE(t.getrootref().isleaf());
    EXPECT_EQ(3u, t.getrootref().getct());
    // 4, 5, 5, 4, the new key in the last.
    EXPECT_EQ((splitsizes_t{4, 5, 5, 5}), t.childsizes());
    EXPECT_EQ(before.depth + 1, after.depth);
    EXPECT_EQ(before.maxdepth + 1, after.maxdepth);
    EXPECT_EQ(before.nodesalloc + 4, after.nodesalloc);
    EXPECT_EQ(40u, wordat(t.getrootref(), 0));
    EXPECT_EQ(90u, wordat(t.getrootref(), 1));
    EXPECT_EQ(140u, wordat(t.getrootref(), 2));
    EXPECT_EQ(treecheck_t::clean, t.checktree());
}

TEST_F(SplitTest, AFullLeafIsSharedWithItsTwoNeighboursOverThree) {
    ASSERT_NO_FATAL_FAILURE(splitroot());
    ASSERT_TRUE(put(45));    // the second leaf full: 6
    ASSERT_TRUE(drop(130));  // the third down to 4
    EXPECT_EQ((splitsizes_t{4, 6, 4, 5}), t.childsizes());
    std::uint32_t const nodes = t.getinfo().nodesalloc;
    // 4 + 6 + 4 gathered go out as 4, 5, 5; the key lands in the second.
    ASSERT_TRUE(put(46));
    EXPECT_EQ((splitsizes_t{4, 6, 5, 5}), t.childsizes());
    EXPECT_EQ(nodes, t.getinfo().nodesalloc);
    // The separators are the first keys of the second and third leaves.
    EXPECT_EQ(40u, wordat(t.getrootref(), 0));
    EXPECT_EQ(80u, wordat(t.getrootref(), 1));
    EXPECT_EQ(40u, wordat(t.childofroot(1), 0));
    EXPECT_EQ(80u, wordat(t.childofroot(2), 0));
    EXPECT_EQ(treecheck_t::clean, t.checktree());
}

TEST_F(SplitTest, ThreeFullLeavesGoOutOverFour) {
    ASSERT_NO_FATAL_FAILURE(splitroot());
    for (std::uint32_t k : {1u, 2u, 41u, 91u}) ASSERT_TRUE(put(k));
    EXPECT_EQ((splitsizes_t{6, 6, 6, 5}), t.childsizes());
    std::uint32_t const nodes = t.getinfo().nodesalloc;
    // 6 + 6 + 6 gathered need four: 4, 5, 5, 4, the key in the first.
    ASSERT_TRUE(put(3));
    EXPECT_EQ((splitsizes_t{5, 5, 5, 4, 5}), t.childsizes());
    EXPECT_EQ(nodes + 1, t.getinfo().nodesalloc);
    std::vector<std::uint32_t> seps;
    for (std::uint32_t i = 0; i < t.getrootref().getct(); ++i) seps.push_back(wordat(t.getrootref(), i));
    EXPECT_EQ((splitsizes_t{20, 60, 100, 140}), seps);
    EXPECT_EQ(treecheck_t::clean, t.checktree());
}

TEST_F(SplitTest, ASparseLeafMergesIntoThreeAndThenTwo) {
    ASSERT_NO_FATAL_FAILURE(splitroot());
    ASSERT_TRUE(drop(40));
    ASSERT_TRUE(drop(90));
    ASSERT_TRUE(drop(175));
    EXPECT_EQ((splitsizes_t{4, 4, 4, 4}), t.childsizes());
    std::uint32_t const freed = t.getinfo().nodesfree;
    // 4 + 4 + 4 gathered stay in three leaves of 4; the key goes from the
    // first.
    ASSERT_TRUE(drop(0));
    EXPECT_EQ((splitsizes_t{3, 4, 4, 4}), t.childsizes());
    EXPECT_EQ(freed, t.getinfo().nodesfree);
    // 3 + 4 + 4 = 11: two leaves of 5 and 6, one node released.
    ASSERT_TRUE(drop(10));
    EXPECT_EQ((splitsizes_t{4, 6, 4}), t.childsizes());
    EXPECT_EQ(freed + 1, t.getinfo().nodesfree);
    EXPECT_EQ(2u, t.getrootref().getct());
    EXPECT_EQ(treecheck_t::clean, t.checktree());
}

TEST_F(SplitTest, ARootOverThreeLeavesThatFitCollapsesALevel) {
    ASSERT_NO_FATAL_FAILURE(splitroot());
    for (std::uint32_t k : {40u, 90u, 175u, 0u, 10u}) ASSERT_TRUE(drop(k));
    EXPECT_EQ((splitsizes_t{4, 6, 4}), t.childsizes());
    ASSERT_TRUE(drop(100));
    EXPECT_EQ((splitsizes_t{4, 5, 4}), t.childsizes());
    tableinfo_t const before = t.getinfo();
    // 13 gathered, below 18 x 3 / 4 + 2 = 15: the root takes them.
    ASSERT_TRUE(drop(20));
    EXPECT_TRUE(t.getrootref().isleaf());
    EXPECT_EQ(12u, t.getrootref().getct());
    EXPECT_EQ(before.depth - 1, t.getinfo().depth);
    EXPECT_EQ(before.nodesfree + 3, t.getinfo().nodesfree);
    EXPECT_EQ(treecheck_t::clean, t.checktree());
    // The leaf root has no neighbours.
    EXPECT_EQ(0u, t.getrootref().getprevnum());
    EXPECT_EQ(0u, t.getrootref().getnextnum());
}

// Long runs in and out, in order and against it, at ranks odd and even:
// after each the tree checks clean and every key is found.
TEST_F(SplitTest, LongRunsKeepTheTreeSoundAtOddAndEvenRanks) {
    for (std::uint32_t rankadd : {0u, 1u, 8u}) {
        kvntest::probetable_t u(kvntest::tabletext("r" + std::to_string(rankadd)), db);
        ASSERT_TRUE(u.createtable(kvntest::tablerecord(rankadd, 0, 0), tid_xword, tid_xword));
        std::uint32_t const n = 1500;
        for (std::uint32_t k = 0; k < n; ++k) ASSERT_TRUE(u.insert(rvalue_t(xword_t(k)), rvalue_t(xword_t(k)), false));
        ASSERT_EQ(treecheck_t::clean, u.checktree()) << rankadd;
        for (std::uint32_t k = n; k-- > 0;)
            if (k % 3 != 0) {
                ASSERT_TRUE(u.removekey(rvalue_t(xword_t(k)))) << k;
            }
        ASSERT_EQ(treecheck_t::clean, u.checktree()) << rankadd;
        for (std::uint32_t k = 0; k < n; ++k) ASSERT_EQ(k % 3 == 0, u.findkey(rvalue_t(xword_t(k)))) << k;
        ASSERT_TRUE(u.commitupdates());
        ASSERT_TRUE(u.closetable());
        ASSERT_TRUE(u.opentable(kvntest::openrecord(0)));
        ASSERT_EQ(treecheck_t::clean, u.checktree()) << rankadd;
        ASSERT_TRUE(u.removeall());
        ASSERT_EQ(treecheck_t::clean, u.checktree()) << rankadd;
        EXPECT_EQ(0u, u.getkeycount());
        EXPECT_TRUE(u.getrootref().isleaf());
    }
}

}  // namespace
