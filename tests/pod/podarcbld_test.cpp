// Archives changed: paths with ".." inside the archive and the nodes they
// make, building at every place and the refusals at the root, moves among
// siblings, removal, pruning and isolating, searching, sorting and
// shuffling slot values, and copies within and between archives.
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

TEST_F(ArchiveTest, PathsMapInsideTheArchiveOnly) {
    buildsample();
    EXPECT_EQ("/R/A/A1/", kvntest::stdtext(a.mapnode(a1).gettrack()));
    // A track relative to a start still begins with the name of the start, and this is the form
    // that mappath takes back with the same start.
    EXPECT_EQ("A/A1/", kvntest::stdtext(a.mapnode(a1, an).gettrack()));
    // A1 is not below B, so no track leads from one to the other.
    EXPECT_THROW(a.mapnode(a1, bn), kvn::error_t);
    struct row_t {
        char const * path;
        // Rows name the fixture's positions by member pointer, and the loop resolves them against
        // this; that leaves nullptr free to mean that no node is expected.
        pospos_t ArchiveTest::*from;
        pospos_t ArchiveTest::*expected;  // null: nil
    };
    // The first name must match the start: "A/A1" maps from A, but "/A/A1" fails because the root
    // is R. Extra ".." at the top of an absolute path are dropped, so "/R/../../R/B" comes down to
    // "/R/B". A relative path can't leave its start: "A/../B" comes down to "B", which is not A,
    // and gives nil.
    row_t const rows[] = {
        {"/R/A/A1", &ArchiveTest::r, &ArchiveTest::a1},
        {"R/A/A1", &ArchiveTest::r, &ArchiveTest::a1},
        {"/A/A1", &ArchiveTest::an, nullptr},
        {"A/A1", &ArchiveTest::an, &ArchiveTest::a1},
        {"/R/A/../B", &ArchiveTest::r, &ArchiveTest::bn},
        {"/R/A/A1/../../B", &ArchiveTest::r, &ArchiveTest::bn},
        {"/R/./A", &ArchiveTest::r, &ArchiveTest::an},
        {"/X/A", &ArchiveTest::r, nullptr},
        {"/R/..", &ArchiveTest::r, nullptr},
        {"/R/../../R/B", &ArchiveTest::r, &ArchiveTest::bn},
        {"A/../../R/B", &ArchiveTest::an, nullptr},
        {"A/../B", &ArchiveTest::an, nullptr},
        {"/R/C", &ArchiveTest::r, nullptr},
        {"", &ArchiveTest::r, nullptr},
    };
    for (row_t const & row : rows) {
        SCOPED_TRACE(row.path);
        pospos_t const expected = row.expected == nullptr ? pospos_t() : this->*row.expected;
        EXPECT_EQ(expected, a.mappath(path(row.path), this->*row.from));
    }
}

TEST_F(ArchiveTest, CreatePathAddsWhatIsMissingOnce) {
    buildsample();
    // The node count is compared after each step, so a node made needlessly or left behind by a
    // refusal is noticed.
    std::uint32_t const before = a.nallocdnodes();
    pospos_t const d = a.createpath(path("/R/C/D"));
    ASSERT_TRUE(d.isnotnil());
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), children(r));
    EXPECT_EQ("D", name(d));
    // Nodes made for a path get one slot each, the missing parent C as well as D.
    EXPECT_EQ(1u, a.getnslots(d));
    EXPECT_EQ(1u, a.getnslots(a.up(d)));
    EXPECT_EQ(before + 2, a.nallocdnodes());
    // The second call finds D and makes nothing, so the count stays at two more than before.
    EXPECT_EQ(d, a.createpath(path("/R/C/D")));
    EXPECT_EQ(before + 2, a.nallocdnodes());
    // A path that does not begin at the root's name, or is empty, is refused before any node is
    // made for it.
    EXPECT_TRUE(a.createpath(path("/X/C"), r).isnil());
    EXPECT_TRUE(a.createpath(path("/A/Q"), an).isnil());
    EXPECT_TRUE(a.createpath(path(""), r).isnil());
    EXPECT_EQ(before + 2, a.nallocdnodes());
}

TEST_F(ArchiveTest, TheRootRefusesSiblingsAndTakesANewParent) {
    buildsample();
    std::uint32_t const before = a.nallocdnodes();
    // A sibling of the root or a copied tree above it would give the archive two tops. Each call
    // answers nil, and the count shows that no node is left over.
    EXPECT_TRUE(a.addnext(r, 1).isnil());
    EXPECT_TRUE(a.addprev(r, 1).isnil());
    EXPECT_TRUE(a.addsup(a, an, r).isnil());
    EXPECT_EQ(before, a.nallocdnodes());
    // A single new node above the root is allowed, and getroot then has to follow it.
    pospos_t const top = a.addup(r, 1);
    EXPECT_EQ(top, a.getroot());
    EXPECT_EQ(r, a.down(top));
    EXPECT_EQ(top, a.up(r));
}

TEST_F(ArchiveTest, NodesGoInAtEveryPlace) {
    buildsample();
    // The children of R grow from A, B to P, A, B, then P, A, N, B; adddown then puts F in front
    // and adddownl puts L at the end.
    a.setnodename(a.addprev(an, 1), archtext("P"));
    a.setnodename(a.addnext(an, 1), archtext("N"));
    a.setnodename(a.adddown(r, 1), archtext("F"));
    a.setnodename(a.adddownl(r, 1), archtext("L"));
    EXPECT_EQ((std::vector<std::string>{"F", "P", "A", "N", "B", "L"}), children(r));
    // A new parent takes A's place; A then leads the new node's children.
    pospos_t const u = a.addup(an, 1);
    a.setnodename(u, archtext("U"));
    EXPECT_EQ((std::vector<std::string>{"F", "P", "U", "N", "B", "L"}), children(r));
    EXPECT_EQ((std::vector<std::string>{"A"}), children(u));
    // A keeps its own child although its parent and siblings have changed.
    EXPECT_EQ((std::vector<std::string>{"A1"}), children(an));
    pospos_t const v = a.addvdownl(rvalue_t(xword_t(7)), bn, 2);
    // The value goes to slot 2, so the node is made with slots 0 to 2.
    EXPECT_EQ(3u, a.getnslots(v));
    xword_t got;
    EXPECT_TRUE(a.getvalue(v, 2, lvalue_t(got)));
    EXPECT_EQ(7u, std::uint32_t(got));
    // A nil parent raises, unlike the refusals at the root, which answer nil.
    EXPECT_THROW(a.adddown(pospos_t(), 1), kvn::error_t);
}

TEST_F(ArchiveTest, SiblingsMoveAndKeepTheirLinks) {
    pospos_t const p = a.makeroot(archtext("P"));
    std::vector<pospos_t> k;
    for (char const * n : {"a", "b", "c", "d"}) {
        k.push_back(a.adddownl(p, 1));
        a.setnodename(k.back(), archtext(n));
    }
    // One step towards the end, and setbwd takes the same step back, so the list returns to its
    // first order.
    a.setfwd(k[0]);
    EXPECT_EQ((std::vector<std::string>{"b", "a", "c", "d"}), children(p));
    a.setbwd(k[0]);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), children(p));
    a.setlast(k[0]);
    EXPECT_EQ((std::vector<std::string>{"b", "c", "d", "a"}), children(p));
    a.setfirst(k[0]);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), children(p));
    a.setnext(k[1], k[0]);  // already there
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c", "d"}), children(p));
    // The first argument moves and the second stays: a is taken out of the front and put right
    // after c.
    a.setnext(k[0], k[2]);
    EXPECT_EQ((std::vector<std::string>{"b", "c", "a", "d"}), children(p));
    // Putting d before the first child also changes which child the parent points to, and isdown
    // checks that below.
    a.setprev(k[3], k[1]);
    EXPECT_EQ((std::vector<std::string>{"d", "b", "c", "a"}), children(p));
    EXPECT_TRUE(a.isdown(k[3]));
    // A node can't stand beside itself, and the parent is no sibling, so both raise.
    EXPECT_THROW(a.setnext(k[0], k[0]), kvn::error_t);
    EXPECT_THROW(a.setnext(k[0], p), kvn::error_t);
}

TEST_F(ArchiveTest, RemovalKeepsTheSiblingListWhole) {
    pospos_t const p = a.makeroot(archtext("P"));
    std::vector<pospos_t> k;
    for (char const * n : {"a", "b", "c"}) {
        k.push_back(a.adddownl(p, 1));
        a.setnodename(k.back(), archtext(n));
    }
    // With a child below b, removing b must free two nodes.
    a.adddown(k[1], 1);
    std::uint32_t const before = a.nallocdnodes();
    // The position passed to remove becomes nil, so a copy is used and k[1] still holds the old
    // position for the check further down.
    pospos_t middle = k[1];
    a.remove(middle);
    EXPECT_TRUE(middle.isnil());
    EXPECT_EQ(before - 2, a.nallocdnodes());
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), children(p));
    pospos_t front = k[0];
    a.remove(front);
    EXPECT_EQ((std::vector<std::string>{"c"}), children(p));
    // The first child is gone, so the parent's down link must have moved on to c.
    EXPECT_EQ(k[2], a.down(p));
    // The old position of b is recognised as freed and raises.
    EXPECT_THROW(a.up(k[1]), kvn::error_t);
    pospos_t root = p;
    a.remove(root);
    EXPECT_TRUE(a.isempty());
    EXPECT_EQ(0u, a.nallocdnodes());
}

TEST_F(ArchiveTest, PruneAndIsolateLeaveTheNodeItself) {
    buildsample();
    // This makes five nodes. Pruning A takes A1 and its new child away and leaves three.
    a.adddown(a1, 1);
    a.prune(an);
    EXPECT_TRUE(a.isleaf(an));
    EXPECT_EQ(3u, a.nallocdnodes());
    // Isolating removes the siblings: A goes, and R and B remain. The root has none, so the last
    // call changes nothing.
    a.isolate(bn);
    EXPECT_EQ((std::vector<std::string>{"B"}), children(r));
    EXPECT_EQ(2u, a.nallocdnodes());
    a.isolate(r);
    EXPECT_EQ(2u, a.nallocdnodes());
}

TEST_F(ArchiveTest, SearchLooksFromTheSlotInTheStartAndFromZeroBelow) {
    buildsample();
    a.setvalue(r, 0, rvalue_t(xword_t(5)));
    a.setvalue(a1, 0, rvalue_t(xword_t(5)));
    // A second slot makes 1 a valid starting slot in R, past the 5 in its slot 0. The search from
    // there has to go on to A1, where it looks from slot 0 again.
    a.insertslots(r, 1);
    pospos_t found = bn;
    EXPECT_EQ(0u, a.search(r, 0, rvalue_t(xword_t(5)), found));
    EXPECT_EQ(r, found);
    EXPECT_EQ(0u, a.search(r, 1, rvalue_t(xword_t(5)), found));
    EXPECT_EQ(a1, found);
    // Set back to a node that does not hold the value, to show that a miss leaves the caller's
    // position alone.
    found = bn;
    EXPECT_EQ(archive_t::nolimit, a.search(r, 0, rvalue_t(xword_t(6)), found));
    EXPECT_EQ(bn, found);
}

TEST_F(ArchiveTest, SortingAndShufflingMoveValuesOnly) {
    pospos_t const p = a.makeroot(rvalue_t(xword_t(4)), 0);
    // Breadth-first the values now read 4, 3, 1, 2. After sorting they read 1, 2, 3, 4, so the
    // root holds 1 while the nodes stay where they are.
    for (std::uint32_t v : {3u, 1u, 2u}) a.addvdownl(rvalue_t(xword_t(v)), p, 0);
    ASSERT_TRUE(a.sortdata(p, sod_increasing, archive_t::nolimit));
    std::vector<std::uint32_t> values;
    dlist_t const data = a.getbfdata(p, archive_t::nolimit);
    for (pos_t at = data.gethead(); at.isnotnil(); data.movenext(at, true))
        values.push_back(
            std::uint32_t(static_cast<xword_t const &>(static_cast<union_t const &>(data.getelt(at, 0)).getvalue())));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4}), values);
    EXPECT_TRUE(a.shuffle(1));
    // The order after a shuffle is not fixed here, only that all four values are still there.
    EXPECT_EQ(4u, a.getbfdata(p, archive_t::nolimit).getcount());
    archive_t empty(archtext("e"), db);
    ASSERT_TRUE(empty.create(kvntest::wattlerecord(4)));
    // An archive without nodes has nothing to shuffle and answers false.
    EXPECT_FALSE(empty.shuffle(1));
}

TEST_F(ArchiveTest, CopiesCarryStructureAndValuesButNoNames) {
    buildsample();
    a.setvalue(a1, 0, rvalue_t(xword_t(11)));
    archive_t sub = a.subarchive(archtext("sub"), an);
    ASSERT_TRUE(sub.isopened());
    pospos_t const top = sub.getroot();
    ASSERT_TRUE(top.isnotnil());
    EXPECT_EQ(2u, sub.nallocdnodes());
    EXPECT_TRUE(sub.getnodename(top).isempty());
    xword_t v;
    // The value in A1 came along, although the name of the copied top is empty.
    EXPECT_TRUE(sub.getvalue(sub.down(top), 0, lvalue_t(v)));
    EXPECT_EQ(11u, std::uint32_t(v));
    pospos_t const joined = a.superarchive(sub);
    EXPECT_EQ(joined, a.getroot());
    EXPECT_EQ(r, a.down(joined));
    EXPECT_EQ(2u, a.countlevel(joined));
    // Four nodes of the sample, two copied from sub and the new root above them make seven.
    EXPECT_EQ(7u, a.nallocdnodes());
    // A copy within one archive, placed inside the subtree it copies.
    pospos_t const inside = a.addsdown(a, an, a1);
    // Only A and A1 as they stood before are copied. If the copy also took in the nodes it was
    // adding, it would never end.
    EXPECT_EQ(2u, a.countdown(inside, archive_t::nolimit));
    a.plant(bn, an, a, false);
    // A's subtree now has four nodes because of the copy inside it. B takes the place of the
    // copied A, so B and three nodes below it make four.
    EXPECT_EQ(4u, a.countdown(bn, archive_t::nolimit));
}

}  // namespace
