// Archives read: the empty and the one-node tree, the old root under a new
// one, walks depth- and breadth-first with their levels and limits, index
// access, walks that pass over nodes freed meanwhile, the tree across
// versions and across a close, stored links that loop or cross, and the
// locator of a file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archkit.h"
#include "kvntest.h"
#include "pod/podarc.h"

namespace {

using namespace kvn;

using kvntest::archtext;

using ArchiveTest = kvntest::archivefixture_t;

// Lets a test compare the exact error code, which EXPECT_THROW can't do because it looks at the
// type alone.
std::uint32_t code(kvn::error_t const & e) { return e.geterrcode(); }

TEST_F(ArchiveTest, ANewArchiveIsEmpty) {
    EXPECT_TRUE(a.isempty());
    EXPECT_TRUE(a.getroot().isnil());
    // The value nolimit doubles as "no answer" for depths and offsets, because 0 is a real result
    // for both: a lone root has depth 0 and offset 0.
    EXPECT_EQ(archive_t::nolimit, a.getdepth());
    EXPECT_EQ(0u, a.countleaves());
    EXPECT_TRUE(a.getnodeat(0).isnil());
    EXPECT_EQ(archive_t::nolimit, a.getoffsetof(pospos_t()));
    EXPECT_THROW(a.chknotempty(), kvn::error_t);
    EXPECT_NO_THROW(a.chkisempty());
}

TEST_F(ArchiveTest, ALoneRootIsOddAndCountsNoLeaf) {
    pospos_t const root = a.makeroot(1);
    EXPECT_TRUE(a.isodd());
    EXPECT_EQ(0u, a.countleaves());
    EXPECT_EQ(0u, a.getdepth());
    // A level counts the children of the node given, so a lone root has 0, while countdown below
    // includes the node itself and gives 1.
    EXPECT_EQ(0u, a.countlevel(root));
    EXPECT_TRUE(a.first(root).isnil());
    // The root is not a sibling list of one: last answers the root itself, but first answers nil
    // and islast is false.
    EXPECT_EQ(root, a.last(root));
    EXPECT_TRUE(a.isroot(root));
    EXPECT_FALSE(a.isdown(root));
    EXPECT_FALSE(a.islast(root));
    EXPECT_EQ(1u, a.countdown(root, archive_t::nolimit));
}

TEST_F(ArchiveTest, ANewRootTakesTheOldOneAsItsFirstChild) {
    pospos_t const old = a.makeroot(archtext("old"));
    pospos_t const fresh = a.makeroot(archtext("new"));
    EXPECT_EQ(fresh, a.getroot());
    EXPECT_EQ(old, a.down(fresh));
    EXPECT_EQ(fresh, a.up(old));
    // Both names are read again because putting a node above the old root must leave that root's
    // own slots as they were.
    EXPECT_EQ("old", name(old));
    EXPECT_EQ("new", name(fresh));
    EXPECT_TRUE(a.isdown(old));
    EXPECT_TRUE(a.islast(old));
}

TEST_F(ArchiveTest, WalksGiveTheirOrdersAndLevels) {
    buildsample();
    struct row_t {
        bool depthfirst;
        std::uint32_t max;
        std::vector<std::string> names;
        std::vector<std::uint32_t> levels;
    };
    // The sample is R over A and B, with A1 below A. Depth-first gives children before their
    // parent and the later sibling first, so B comes before A1 and A, and R ends the walk. The
    // limit counts levels below the start: 1 drops A1 but keeps A, and 0 leaves R alone.
    row_t const rows[] = {
        {true, archive_t::nolimit, {"B", "A1", "A", "R"}, {1, 2, 1, 0}},
        {true, 1, {"B", "A", "R"}, {1, 1, 0}},
        {true, 0, {"R"}, {0}},
        {false, archive_t::nolimit, {"R", "A", "B", "A1"}, {0, 1, 1, 2}},
        {false, 1, {"R", "A", "B"}, {0, 1, 1}},
    };
    for (row_t const & row : rows) {
        SCOPED_TRACE(std::to_string(row.depthfirst) + "/" + std::to_string(row.max));
        std::vector<std::string> names;
        std::vector<std::uint32_t> levels;
        // No row expects level 99, so a walk that fails to set the level shows up in the
        // comparison.
        std::uint32_t level = 99;
        if (row.depthfirst) {
            kvn::stack_t s = a.dfstart(r);
            for (pospos_t n = a.dfnext(s, level, row.max); n.isnotnil(); n = a.dfnext(s, level, row.max)) {
                names.push_back(name(n));
                levels.push_back(level);
            }
        } else {
            queue_t q = a.bfstart(r);
            for (pospos_t n = a.bfnext(q, level, row.max); n.isnotnil(); n = a.bfnext(q, level, row.max)) {
                names.push_back(name(n));
                levels.push_back(level);
            }
        }
        EXPECT_EQ(row.names, names);
        EXPECT_EQ(row.levels, levels);
    }
    EXPECT_EQ(2u, a.getdepth());
    EXPECT_EQ(2u, a.countleaves());
    EXPECT_EQ(2u, a.countlevel(r));
    // The start counts on the way down (R, A and B make 3) but not on the way up: from A1 only A
    // and R count, and a limit of 1 stops at A.
    EXPECT_EQ(3u, a.countdown(r, 1));
    EXPECT_EQ(2u, a.countup(a1, archive_t::nolimit));
    EXPECT_EQ(1u, a.countup(a1, 1));
}

TEST_F(ArchiveTest, IndexesCountBreadthFirstBelowTheStart) {
    buildsample();
    EXPECT_EQ(r, a.getnodeat(0));
    EXPECT_EQ(an, a.getnodeat(1));
    EXPECT_EQ(bn, a.getnodeat(2));
    EXPECT_EQ(a1, a.getnodeat(3));
    EXPECT_TRUE(a.getnodeat(4).isnil());
    // With a start node the numbering begins anew there: A is 0 and A1 is 1, although A1 is 3 when
    // counted from the root.
    EXPECT_EQ(a1, a.getnodeat(1, an));
    EXPECT_EQ(2u, a.getoffsetof(bn));
    EXPECT_EQ(0u, a.getoffsetof(an, an));
    EXPECT_EQ(1u, a.getoffsetof(a1, an));
    // B and R lie outside A's subtree, so they have no offset from A.
    EXPECT_EQ(archive_t::nolimit, a.getoffsetof(bn, an));
    EXPECT_EQ(archive_t::nolimit, a.getoffsetof(r, an));
    // Index 3 from the root and index 1 from A are the same node, so a value stored by one must be
    // read back by the other.
    EXPECT_TRUE(a.setvalueat(3, 0, rvalue_t(xword_t(42))));
    xword_t v;
    EXPECT_TRUE(a.getvalueat(1, an, 0, lvalue_t(v)));
    EXPECT_EQ(42u, std::uint32_t(v));
}

TEST_F(ArchiveTest, AWalkPassesOverANodeFreedAfterItWasQueued) {
    buildsample();
    queue_t q = a.bfstart(r);
    EXPECT_EQ(r, a.bfnext(q, archive_t::nolimit));
    // The argument of remove is set to nil, so a copy goes in and the fixture's own position
    // stays.
    pospos_t gone = an;
    a.remove(gone);
    // A1 went with A, so only B is left for the walk to give before it ends.
    EXPECT_EQ(bn, a.bfnext(q, archive_t::nolimit));
    EXPECT_TRUE(a.bfnext(q, archive_t::nolimit).isnil());
    kvn::stack_t s = a.dfstart(r);
    EXPECT_EQ(bn, a.dfnext(s, archive_t::nolimit));
    pospos_t again = bn;
    // This time the node freed is the one the walk has just returned, and its parent R must still
    // follow.
    a.remove(again);
    EXPECT_EQ(r, a.dfnext(s, archive_t::nolimit));
}

TEST_F(ArchiveTest, TheTreeFollowsItsVersion) {
    buildsample();
    ASSERT_TRUE(a.beginupdates());
    // The root is asked for again after the update begins, because its position carries the
    // version in its segment and the positions taken by buildsample are from before.
    pospos_t const root = a.getroot();
    ASSERT_TRUE(root.isnotnil());
    EXPECT_EQ(a.getverid(), root.gethi().getsegment());
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), children(root));
    a.adddownl(root, 1);
    EXPECT_EQ(3u, a.countlevel(root));
    ASSERT_TRUE(a.cancelupdates());
    // Cancelling takes back the third child; the root is fetched anew because the version has
    // changed again.
    EXPECT_EQ(2u, a.countlevel(a.getroot()));
}

TEST_F(ArchiveTest, TheTreeOutlivesAClose) {
    buildsample();
    a.setautoclose(true);
    ASSERT_TRUE(a.close());
    // A second object under the same name and database has only the stored data to go by.
    archive_t again(archtext("a"), db);
    wattleoinfo_t oi{};
    ASSERT_TRUE(again.open(oi));
    pospos_t const root = again.getroot();
    ASSERT_TRUE(root.isnotnil());
    EXPECT_EQ("R", kvntest::stdtext(again.getnodename(root)));
    // Reaching A1 both by index and by path shows that the links and the names were both stored.
    EXPECT_EQ(again.getnodeat(3), again.mappath(path("/R/A/A1")));
}

TEST_F(ArchiveTest, StoredLinksThatLoopOrCrossAreRefused) {
    buildsample();
    // B's next made to lead back to A: a sibling list that never ends.
    a.link(bn, archive_t::edge_next, an);
    try {
        a.last(an);
        FAIL() << "a looping list has no last";
    } catch (kvn::error_t const & e) {
        EXPECT_EQ(std::uint32_t(err_range), code(e));
    }
    // A limit on levels does not end this walk, since A and B follow each other for ever on the
    // same level.
    EXPECT_THROW(a.countdown(r, 5), kvn::error_t);
    // The sample has four nodes, so index 9 forces the walk on into the loop.
    EXPECT_THROW(a.getnodeat(9), kvn::error_t);
    a.sink(bn, archive_t::edge_next);
    // The link is cut again, and the depth of 2 shows that the tree is sound before the next
    // damage is done.
    EXPECT_EQ(2u, a.getdepth());
    // A1's down made to lead back to the root, and its up to B.
    a.link(a1, archive_t::edge_down, r);
    // Here the loop runs downwards, from R through A and A1 back to R, so the depth would grow
    // without end.
    EXPECT_THROW(a.getdepth(), kvn::error_t);
    a.sink(a1, archive_t::edge_down);
    a.link(a1, archive_t::edge_up, bn);
    // A1 is still A's child while its up names B. Parent and child disagree, so both calls that
    // climb from A1 must refuse.
    EXPECT_THROW(a.mapnode(a1), kvn::error_t);
    EXPECT_THROW(a.countup(a1, archive_t::nolimit), kvn::error_t);
}

TEST(ArchiveLocator, ComparesByArchiveThenNodeThenSlot) {
    archnodesl_t const none;
    EXPECT_EQ(0u, none.archid);
    EXPECT_EQ(0u, none.slot);
    EXPECT_TRUE(none.node.isnil());
    // The two nodes differ only in their last part, which makes n1 the smaller.
    pospos_t const n1(1, 0, 0, 0), n2(1, 0, 0, 1);
    archnodesl_t const l(11, n1, 3);
    EXPECT_EQ(3u, l.slot);
    EXPECT_TRUE(l.comparewith(l).eq());
    // In this line and the next the later fields point the other way: archive 10 is less in spite
    // of the greater node and slot 9, and node n2 is greater in spite of slot 0.
    EXPECT_TRUE(archnodesl_t(10, n2, 9).comparewith(l).lt());
    EXPECT_TRUE(archnodesl_t(11, n2, 0).comparewith(l).gt());
    EXPECT_TRUE(archnodesl_t(11, n1, 2).comparewith(l).lt());
    EXPECT_TRUE(archnodesl_t(11, n1, 3) == l);
}

}  // namespace
