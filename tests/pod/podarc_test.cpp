// Archives: the empty and the one-node tree, the old root under a new one,
// walks depth- and breadth-first with their levels and limits, index
// access, paths with ".." inside the archive, building at every place and
// the refusals at the root, moves among siblings, removal, slot values,
// copies between archives, walks that pass over nodes freed meanwhile, the
// tree across versions and across a close, and trees whose stored links
// loop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/types/adterr.h"
#include "fskit.h"
#include "kvntest.h"
#include "pod/podarc.h"
#include "pod/poddbs.h"
#include "tablekit.h"

namespace {

using namespace kvn;

string_t text(std::string const & t) { return strhdl_t::init(t.c_str(), 1, 0); }

std::uint32_t code(kvn::error_t const & e) { return e.geterrcode(); }

wattlecinfo_t wattlerecord(std::uint32_t rank) {
    wattlecinfo_t ci{};
    ci.rank = rank;
    return ci;
}

class ArchiveTest : public ::testing::Test {
public:
    void SetUp() override {
        w = workspace_p(workspace_t(diskfs_t(), kvntest::fileat(dir.path(), "w"), 0), true);
        db = dbase_p(dbase_t(w, text("db"), text("Secret")), true);
        ASSERT_EQ(10u, db->createdbase(kvntest::tablerecord(0, 0, 0)));
        a = archive_t(text("a"), db);
        ASSERT_TRUE(a.create(wattlerecord(4)));
    }
    // R with children A then B, A with the child A1.
    void buildsample() {
        r = a.makeroot(text("R"));
        an = a.adddownl(r, 1);
        bn = a.adddownl(r, 1);
        a1 = a.adddown(an, 1);
        a.setnodename(an, text("A"));
        a.setnodename(bn, text("B"));
        a.setnodename(a1, text("A1"));
    }
    std::string name(pospos_t const & n) { return kvntest::stdtext(a.getnodename(n)); }
    // The children of n by name, first to last, checked both ways.
    std::vector<std::string> children(pospos_t const & n) {
        std::vector<std::string> out;
        pospos_t previous;
        for (pospos_t c = a.down(n); c.isnotnil(); c = a.next(c)) {
            EXPECT_EQ(n, a.up(c));
            EXPECT_EQ(previous, a.prev(c));
            out.push_back(name(c));
            previous = c;
        }
        EXPECT_EQ(previous, a.downl(n));
        return out;
    }
    path_t path(std::string const & t) { return path_t(text(t), true); }

    kvntest::tempdir_t dir;
    workspace_p w;
    dbase_p db;
    archive_t a;
    pospos_t r, an, bn, a1;
};

TEST_F(ArchiveTest, ANewArchiveIsEmpty) {
    EXPECT_TRUE(a.isempty());
    EXPECT_TRUE(a.getroot().isnil());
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
    EXPECT_EQ(0u, a.countlevel(root));
    EXPECT_TRUE(a.first(root).isnil());
    EXPECT_EQ(root, a.last(root));
    EXPECT_TRUE(a.isroot(root));
    EXPECT_FALSE(a.isdown(root));
    EXPECT_FALSE(a.islast(root));
    EXPECT_EQ(1u, a.countdown(root, archive_t::nolimit));
}

TEST_F(ArchiveTest, ANewRootTakesTheOldOneAsItsFirstChild) {
    pospos_t const old = a.makeroot(text("old"));
    pospos_t const fresh = a.makeroot(text("new"));
    EXPECT_EQ(fresh, a.getroot());
    EXPECT_EQ(old, a.down(fresh));
    EXPECT_EQ(fresh, a.up(old));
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
    EXPECT_EQ(a1, a.getnodeat(1, an));
    EXPECT_EQ(2u, a.getoffsetof(bn));
    EXPECT_EQ(0u, a.getoffsetof(an, an));
    EXPECT_EQ(1u, a.getoffsetof(a1, an));
    EXPECT_EQ(archive_t::nolimit, a.getoffsetof(bn, an));
    EXPECT_EQ(archive_t::nolimit, a.getoffsetof(r, an));
    EXPECT_TRUE(a.setvalueat(3, 0, rvalue_t(xword_t(42))));
    xword_t v;
    EXPECT_TRUE(a.getvalueat(1, an, 0, lvalue_t(v)));
    EXPECT_EQ(42u, std::uint32_t(v));
}

TEST_F(ArchiveTest, PathsMapInsideTheArchiveOnly) {
    buildsample();
    EXPECT_EQ("/R/A/A1/", kvntest::stdtext(a.mapnode(a1).gettrack()));
    EXPECT_EQ("A/A1/", kvntest::stdtext(a.mapnode(a1, an).gettrack()));
    EXPECT_THROW(a.mapnode(a1, bn), kvn::error_t);
    struct row_t {
        char const * path;
        pospos_t ArchiveTest::*from;
        pospos_t ArchiveTest::*expected;  // null: nil
    };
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
    std::uint32_t const before = a.nallocdnodes();
    pospos_t const d = a.createpath(path("/R/C/D"));
    ASSERT_TRUE(d.isnotnil());
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), children(r));
    EXPECT_EQ("D", name(d));
    EXPECT_EQ(1u, a.getnslots(d));
    EXPECT_EQ(1u, a.getnslots(a.up(d)));
    EXPECT_EQ(before + 2, a.nallocdnodes());
    EXPECT_EQ(d, a.createpath(path("/R/C/D")));
    EXPECT_EQ(before + 2, a.nallocdnodes());
    EXPECT_TRUE(a.createpath(path("/X/C"), r).isnil());
    EXPECT_TRUE(a.createpath(path("/A/Q"), an).isnil());
    EXPECT_TRUE(a.createpath(path(""), r).isnil());
    EXPECT_EQ(before + 2, a.nallocdnodes());
}

TEST_F(ArchiveTest, TheRootRefusesSiblingsAndTakesANewParent) {
    buildsample();
    std::uint32_t const before = a.nallocdnodes();
    EXPECT_TRUE(a.addnext(r, 1).isnil());
    EXPECT_TRUE(a.addprev(r, 1).isnil());
    EXPECT_TRUE(a.addsup(a, an, r).isnil());
    EXPECT_EQ(before, a.nallocdnodes());
    pospos_t const top = a.addup(r, 1);
    EXPECT_EQ(top, a.getroot());
    EXPECT_EQ(r, a.down(top));
    EXPECT_EQ(top, a.up(r));
}

TEST_F(ArchiveTest, NodesGoInAtEveryPlace) {
    buildsample();
    a.setnodename(a.addprev(an, 1), text("P"));
    a.setnodename(a.addnext(an, 1), text("N"));
    a.setnodename(a.adddown(r, 1), text("F"));
    a.setnodename(a.adddownl(r, 1), text("L"));
    EXPECT_EQ((std::vector<std::string>{"F", "P", "A", "N", "B", "L"}), children(r));
    // A new parent takes A's place; A then leads the new node's children.
    pospos_t const u = a.addup(an, 1);
    a.setnodename(u, text("U"));
    EXPECT_EQ((std::vector<std::string>{"F", "P", "U", "N", "B", "L"}), children(r));
    EXPECT_EQ((std::vector<std::string>{"A"}), children(u));
    EXPECT_EQ((std::vector<std::string>{"A1"}), children(an));
    pospos_t const v = a.addvdownl(rvalue_t(xword_t(7)), bn, 2);
    EXPECT_EQ(3u, a.getnslots(v));
    xword_t got;
    EXPECT_TRUE(a.getvalue(v, 2, lvalue_t(got)));
    EXPECT_EQ(7u, std::uint32_t(got));
    EXPECT_THROW(a.adddown(pospos_t(), 1), kvn::error_t);
}

TEST_F(ArchiveTest, SiblingsMoveAndKeepTheirLinks) {
    pospos_t const p = a.makeroot(text("P"));
    std::vector<pospos_t> k;
    for (char const * n : {"a", "b", "c", "d"}) {
        k.push_back(a.adddownl(p, 1));
        a.setnodename(k.back(), text(n));
    }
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
    a.setnext(k[0], k[2]);
    EXPECT_EQ((std::vector<std::string>{"b", "c", "a", "d"}), children(p));
    a.setprev(k[3], k[1]);
    EXPECT_EQ((std::vector<std::string>{"d", "b", "c", "a"}), children(p));
    EXPECT_TRUE(a.isdown(k[3]));
    EXPECT_THROW(a.setnext(k[0], k[0]), kvn::error_t);
    EXPECT_THROW(a.setnext(k[0], p), kvn::error_t);
}

TEST_F(ArchiveTest, RemovalKeepsTheSiblingListWhole) {
    pospos_t const p = a.makeroot(text("P"));
    std::vector<pospos_t> k;
    for (char const * n : {"a", "b", "c"}) {
        k.push_back(a.adddownl(p, 1));
        a.setnodename(k.back(), text(n));
    }
    a.adddown(k[1], 1);
    std::uint32_t const before = a.nallocdnodes();
    pospos_t middle = k[1];
    a.remove(middle);
    EXPECT_TRUE(middle.isnil());
    EXPECT_EQ(before - 2, a.nallocdnodes());
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), children(p));
    pospos_t front = k[0];
    a.remove(front);
    EXPECT_EQ((std::vector<std::string>{"c"}), children(p));
    EXPECT_EQ(k[2], a.down(p));
    EXPECT_THROW(a.up(k[1]), kvn::error_t);
    pospos_t root = p;
    a.remove(root);
    EXPECT_TRUE(a.isempty());
    EXPECT_EQ(0u, a.nallocdnodes());
}

TEST_F(ArchiveTest, PruneAndIsolateLeaveTheNodeItself) {
    buildsample();
    a.adddown(a1, 1);
    a.prune(an);
    EXPECT_TRUE(a.isleaf(an));
    EXPECT_EQ(3u, a.nallocdnodes());
    a.isolate(bn);
    EXPECT_EQ((std::vector<std::string>{"B"}), children(r));
    EXPECT_EQ(2u, a.nallocdnodes());
    a.isolate(r);
    EXPECT_EQ(2u, a.nallocdnodes());
}

TEST_F(ArchiveTest, AWalkPassesOverANodeFreedAfterItWasQueued) {
    buildsample();
    queue_t q = a.bfstart(r);
    EXPECT_EQ(r, a.bfnext(q, archive_t::nolimit));
    pospos_t gone = an;
    a.remove(gone);
    EXPECT_EQ(bn, a.bfnext(q, archive_t::nolimit));
    EXPECT_TRUE(a.bfnext(q, archive_t::nolimit).isnil());
    kvn::stack_t s = a.dfstart(r);
    EXPECT_EQ(bn, a.dfnext(s, archive_t::nolimit));
    pospos_t again = bn;
    a.remove(again);
    EXPECT_EQ(r, a.dfnext(s, archive_t::nolimit));
}

TEST_F(ArchiveTest, SearchLooksFromTheSlotInTheStartAndFromZeroBelow) {
    buildsample();
    a.setvalue(r, 0, rvalue_t(xword_t(5)));
    a.setvalue(a1, 0, rvalue_t(xword_t(5)));
    a.insertslots(r, 1);
    pospos_t found = bn;
    EXPECT_EQ(0u, a.search(r, 0, rvalue_t(xword_t(5)), found));
    EXPECT_EQ(r, found);
    EXPECT_EQ(0u, a.search(r, 1, rvalue_t(xword_t(5)), found));
    EXPECT_EQ(a1, found);
    found = bn;
    EXPECT_EQ(archive_t::nolimit, a.search(r, 0, rvalue_t(xword_t(6)), found));
    EXPECT_EQ(bn, found);
}

TEST_F(ArchiveTest, SortingAndShufflingMoveValuesOnly) {
    pospos_t const p = a.makeroot(rvalue_t(xword_t(4)), 0);
    for (std::uint32_t v : {3u, 1u, 2u}) a.addvdownl(rvalue_t(xword_t(v)), p, 0);
    ASSERT_TRUE(a.sortdata(p, sod_increasing, archive_t::nolimit));
    std::vector<std::uint32_t> values;
    dlist_t const data = a.getbfdata(p, archive_t::nolimit);
    for (pos_t at = data.gethead(); at.isnotnil(); data.movenext(at, true))
        values.push_back(
            std::uint32_t(static_cast<xword_t const &>(static_cast<union_t const &>(data.getelt(at, 0)).getvalue())));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4}), values);
    EXPECT_TRUE(a.shuffle(1));
    EXPECT_EQ(4u, a.getbfdata(p, archive_t::nolimit).getcount());
    archive_t empty(text("e"), db);
    ASSERT_TRUE(empty.create(wattlerecord(4)));
    EXPECT_FALSE(empty.shuffle(1));
}

TEST_F(ArchiveTest, CopiesCarryStructureAndValuesButNoNames) {
    buildsample();
    a.setvalue(a1, 0, rvalue_t(xword_t(11)));
    archive_t sub = a.subarchive(text("sub"), an);
    ASSERT_TRUE(sub.isopened());
    pospos_t const top = sub.getroot();
    ASSERT_TRUE(top.isnotnil());
    EXPECT_EQ(2u, sub.nallocdnodes());
    EXPECT_TRUE(sub.getnodename(top).isempty());
    xword_t v;
    EXPECT_TRUE(sub.getvalue(sub.down(top), 0, lvalue_t(v)));
    EXPECT_EQ(11u, std::uint32_t(v));
    pospos_t const joined = a.superarchive(sub);
    EXPECT_EQ(joined, a.getroot());
    EXPECT_EQ(r, a.down(joined));
    EXPECT_EQ(2u, a.countlevel(joined));
    EXPECT_EQ(7u, a.nallocdnodes());
    // A copy within one archive, placed inside the subtree it copies.
    pospos_t const inside = a.addsdown(a, an, a1);
    EXPECT_EQ(2u, a.countdown(inside, archive_t::nolimit));
    a.plant(bn, an, a, false);
    EXPECT_EQ(4u, a.countdown(bn, archive_t::nolimit));
}

TEST_F(ArchiveTest, TheTreeFollowsItsVersion) {
    buildsample();
    ASSERT_TRUE(a.beginupdates());
    pospos_t const root = a.getroot();
    ASSERT_TRUE(root.isnotnil());
    EXPECT_EQ(a.getverid(), root.gethi().getsegment());
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), children(root));
    a.adddownl(root, 1);
    EXPECT_EQ(3u, a.countlevel(root));
    ASSERT_TRUE(a.cancelupdates());
    EXPECT_EQ(2u, a.countlevel(a.getroot()));
}

TEST_F(ArchiveTest, TheTreeOutlivesAClose) {
    buildsample();
    a.setautoclose(true);
    ASSERT_TRUE(a.close());
    archive_t again(text("a"), db);
    wattleoinfo_t oi{};
    ASSERT_TRUE(again.open(oi));
    pospos_t const root = again.getroot();
    ASSERT_TRUE(root.isnotnil());
    EXPECT_EQ("R", kvntest::stdtext(again.getnodename(root)));
    EXPECT_EQ(again.getnodeat(3), again.mappath(path("/R/A/A1")));
}

TEST_F(ArchiveTest, AStoredSiblingLoopIsRefused) {
    buildsample();
    // B's next made to lead back to A: a sibling list that never ends.
    a.link(bn, archive_t::edge_next, an);
    try {
        a.last(an);
        FAIL() << "a looping list has no last";
    } catch (kvn::error_t const & e) {
        EXPECT_EQ(std::uint32_t(err_range), code(e));
    }
    EXPECT_THROW(a.countdown(r, 5), kvn::error_t);
    EXPECT_THROW(a.getnodeat(9), kvn::error_t);
}

TEST(ArchiveLocator, ComparesByArchiveThenNodeThenSlot) {
    archnodesl_t const none;
    EXPECT_EQ(0u, none.archid);
    EXPECT_EQ(0u, none.slot);
    EXPECT_TRUE(none.node.isnil());
    pospos_t const n1(1, 0, 0, 0), n2(1, 0, 0, 1);
    archnodesl_t const l(11, n1, 3);
    EXPECT_EQ(3u, l.slot);
    EXPECT_TRUE(l.comparewith(l).eq());
    EXPECT_TRUE(archnodesl_t(10, n2, 9).comparewith(l).lt());
    EXPECT_TRUE(archnodesl_t(11, n2, 0).comparewith(l).gt());
    EXPECT_TRUE(archnodesl_t(11, n1, 2).comparewith(l).lt());
    EXPECT_TRUE(archnodesl_t(11, n1, 3) == l);
}

}  // namespace
