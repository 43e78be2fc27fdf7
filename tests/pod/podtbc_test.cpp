// The node cache: the declared loads, the ring's order of recycling with the
// write-back of a dirty node, the root outside the ring, nodes new to the
// caller, flushes, discards and releases, shared handles, and the limits of
// the ring's size.
#include <gtest/gtest.h>

#include <vector>

#include "kvntest.h"
#include "tablekit.h"

namespace {

using namespace kvn;

// The cache with its protected access open to the test.
class probecache_t : public tblcache_t {
public:
    using tblcache_t::getnodeat;
};

// One directory object of version 1 serves as the source of vnodes for the cache. Its first index,
// vnodes[0], becomes the root given to cinit, so the ring is tested with the indexes from 1 up.
// The members are destroyed in reverse order, so the cache goes before the database and the
// directory on disk.
class CacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = kvntest::opendb(dir.path(), "w", true);
        ASSERT_TRUE(db.isnotnil());
        for (int i = 0; i < 20; ++i) vnodes.push_back(d.map(db.getobjref()));
        cache.cinit(7, tbntids_t{tid_tblnode, tid_xword, tid_xword}, vnodes[0]);
        cache.populate(7, 8);
    }
    // Spends one of the loads that initassign declared, so a test calls cache.initassign before it
    // comes here. The index is that of vnodes: 0 gives the root, 1 to 19 give ring nodes.
    tblnode_t & assign(std::uint32_t i, bool fresh = false) {
        return cache.assign(vnodes[i], fresh, db.getobjref(), d);
    }
    // Fills a node as a loaded leaf, dirty or not.
    static void fill(tblnode_t & n, std::uint32_t key, bool dirty) {
        // Not a root, but a leaf. The four keys run from key to key + 3, so fill(n, 10, true)
        // stores 10, 11, 12 and 13. The inserts leave the node dirty, which is why a clean one
        // needs makeclean at the end.
        n.setrootleaf(false, true);
        for (std::uint32_t k = 0; k < 4; ++k) n.insertat(k, rvalue_t(xword_t(key + k)), rvalue_t(xword_t(k)));
        n.validate();
        if (!dirty) n.makeclean();
    }
    kvntest::tempdir_t dir;
    dbase_p db;
    tbldir_t d{1, 0};
    std::vector<pos_t> vnodes;
    probecache_t cache;
};

TEST_F(CacheTest, ANinthLoadBeyondTheDeclaredEightRaises) {
    cache.initassign(8);
    for (std::uint32_t i = 1; i <= 8; ++i) assign(i);
    EXPECT_EQ(0u, cache.getbudget());
    // Node 1 is already in the ring, yet the call raises: the budget counts assignments, not reads
    // from the database.
    EXPECT_RAISES(err_noroom, assign(1));
    // The root is outside the ring and the budget.
    EXPECT_EQ(&cache.getrootref(), &assign(0));
}

TEST_F(CacheTest, AFullRingRecyclesTheNodeAssignedLongestAgoWritingItBackFirst) {
    cache.initassign(8);
    std::vector<tblnode_t *> nodes;
    for (std::uint32_t i = 1; i <= 8; ++i) {
        tblnode_t & n = assign(i);
        EXPECT_FALSE(n.isvalid());
        EXPECT_EQ(vnodes[i], n.getvnode());
        // Node 1 alone stays dirty, so a single write later on can be traced to its recycling.
        fill(n, i * 10, i == 1);
        nodes.push_back(&n);
    }
    // Assigned again, a node comes back as it was.
    cache.initassign(8);
    // The ring was filled from index 1, so vnode 4 sits at nodes[3].
    EXPECT_EQ(nodes[3], &assign(4));
    EXPECT_TRUE(nodes[3]->isvalid());
    std::uint32_t const writes = d.getinfo().nwrites;
    // This works because initassign began a new step after the eight loads. Within the same step
    // the eight nodes would still be held and the call would raise err_noroom.
    tblnode_t & n = assign(9);
    EXPECT_EQ(nodes[0], &n);
    EXPECT_EQ(vnodes[9], n.getvnode());
    EXPECT_FALSE(n.isvalid());
    EXPECT_EQ(writes + 1, d.getinfo().nwrites);
    // A node outside the cache, read through the directory, shows that the write-back put the four
    // keys under vnode 1.
    tblnode_t back(7, vnodes[1]);
    ASSERT_TRUE(d.readnode(tid_xword, tid_xword, back, db.getobjref()));
    EXPECT_EQ(4u, back.getct());
    // The next one recycled is the second assigned, clean: nothing written.
    EXPECT_EQ(nodes[1], &assign(10));
    EXPECT_EQ(writes + 1, d.getinfo().nwrites);
}

TEST_F(CacheTest, ANodeNewToTheCallerNeverMeetsOneInUse) {
    cache.initassign(8);
    tblnode_t & held = assign(3);
    fill(held, 30, true);
    // With fresh set, the cache gives a different node for the same vnode and drops the old one
    // unwritten, though it was dirty. From then on vnode 3 leads to the new node.
    tblnode_t & fresh = assign(3, true);
    EXPECT_NE(&held, &fresh);
    EXPECT_FALSE(fresh.isvalid());
    EXPECT_FALSE(held.isvalid());
    EXPECT_EQ(0u, d.getinfo().nwrites);
    EXPECT_EQ(&fresh, &assign(3));
}

TEST_F(CacheTest, AStepNeverRecyclesANodeItHolds) {
    // Twenty loads are declared, so the ninth assignment does not fail for lack of budget. It
    // fails because the eight ring nodes belong to the step under way.
    cache.initassign(20);
    for (std::uint32_t i = 1; i <= 8; ++i) assign(i);
    EXPECT_RAISES(err_noroom, assign(9));
}

TEST_F(CacheTest, AFlushWritesTheVersionAndDropsTheRingButNotTheRoot) {
    cache.initassign(8);
    for (std::uint32_t i = 1; i <= 3; ++i) fill(assign(i), i, true);
    // Three dirty ring nodes and the dirty root make the four writes expected below. The second
    // flush finds nothing dirty and leaves the count at four.
    cache.getrootref().makedirty();
    ASSERT_TRUE(cache.flush(d, db.getobjref()));
    EXPECT_EQ(4u, d.getinfo().nwrites);
    EXPECT_TRUE(cache.getroot().getobj().isvalid());
    EXPECT_EQ(0u, cache.countvalid(d));
    ASSERT_TRUE(cache.flush(d, db.getobjref()));
    EXPECT_EQ(4u, d.getinfo().nwrites);
    // A node of another version stays as it is.
    tbldir_t other(2, 0);
    cache.initassign(8);
    fill(assign(1), 1, true);
    ASSERT_TRUE(cache.flush(other, db.getobjref()));
    EXPECT_EQ(1u, cache.countvalid(d));
}

TEST_F(CacheTest, AWriteBackKeepsTheNodesAndADiscardDropsThemUnwritten) {
    cache.initassign(8);
    // Nodes 1 and 3 are dirty, node 2 is clean, and the root is made clean below, so the
    // write-back makes two writes.
    for (std::uint32_t i = 1; i <= 3; ++i) fill(assign(i), i, i != 2);
    cache.getrootref().makeclean();
    ASSERT_TRUE(cache.writeback(d, db.getobjref()));
    EXPECT_EQ(2u, d.getinfo().nwrites);
    EXPECT_EQ(3u, cache.countvalid(d));
    cache.initassign(8);
    fill(assign(4), 4, true);
    ASSERT_TRUE(cache.discard(d));
    EXPECT_EQ(0u, cache.countvalid(d));
    EXPECT_EQ(2u, d.getinfo().nwrites);
}

TEST_F(CacheTest, OnlyANodeInUseIsReleased) {
    cache.initassign(8);
    tblnode_t & n = assign(2);
    fill(n, 2, true);
    // Releasing a dirty node drops its changes: the write count stays 0. A second release raises,
    // as does a node that has a good vnode but is no part of the cache.
    cache.unassign(n);
    EXPECT_FALSE(n.isvalid());
    EXPECT_RAISES(err_index, cache.unassign(n));
    tblnode_t stranger(7, vnodes[5]);
    EXPECT_RAISES(err_index, cache.unassign(stranger));
    EXPECT_EQ(0u, d.getinfo().nwrites);
}

TEST_F(CacheTest, ARingNodeWhoseHandleIsHeldElsewhereIsNotHandedOut) {
    cache.initassign(8);
    assign(1);
    pos_t const head = cache.gethead();
    // Copying the handle out of the list's element makes a second holder of the node, and it must
    // live until getnodeat is called for the refusal to show.
    tblnode_p const held = *static_cast<tblnode_p const *>(cache.getelt(head, 0).getdata());
    EXPECT_RAISES(err_shared, cache.getnodeat(head));
}

TEST_F(CacheTest, TheRingHasItsLimitsAndItsNodesTheirClassAndRank) {
    tblcache_t c;
    c.cinit(9, tbntids_t{tid_tblnodex, tid_none, tid_none}, pos_t(1, 0));
    // A request for three nodes is raised to eight, and the largest 32-bit request further down is
    // cut to maxring.
    c.populate(9, 3);
    EXPECT_EQ(8u, c.getringsize());
    EXPECT_EQ(10u, c.getgb().getobj().getrank());
    EXPECT_TRUE(c.getgb().getobj().isroot());
    EXPECT_EQ(tid_tblnodex, c.getgb().getobj().getvt());
    EXPECT_EQ(tid_tblnodex, c.getroot().getobj().getvt());
    c.populate(9, 0xFFFFFFFFu);
    EXPECT_EQ(tblcache_t::maxring, c.getringsize());
    EXPECT_RAISES(err_type, c.makenode(tid_string, 7));
}

TEST_F(CacheTest, ACopyHoldsCopiesOfTheNodes) {
    cache.initassign(8);
    fill(assign(1), 10, true);
    tblcache_t copy(cache);
    EXPECT_EQ(1u, copy.countvalid(d));
    EXPECT_NE(cache.getroot().getobjhdl(), copy.getroot().getobjhdl());
    copy.initassign(8);
    tblnode_t & mine = copy.assign(vnodes[1], false, db.getobjref(), d);
    EXPECT_TRUE(mine.isvalid());
    // The original needs a step of its own, since the budget declared in the copy is not shared.
    cache.initassign(8);
    EXPECT_NE(&mine, &assign(1));
    curator_t & c = curator_t::lookup(tid_tblcache);
    EXPECT_EQ(tid_dlist, c.getbt(0));
    EXPECT_TRUE(c.testelts(sod_increasing, &cache, &copy).nd());
}

}  // namespace
