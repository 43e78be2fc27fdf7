// The wattle's nodes: allocation in rank order page by page, freeing that
// shrinks and frees pages, links with both ends counted, the refusal to free
// a node that links end at, the walks over allocated nodes that never reach
// a freed page slot, and the counts of chains.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kvntest.h"
#include "pod/poddbs.h"
#include "pod/podwtl.h"
#include "support/valuekit.h"
#include "tablekit.h"

namespace {

using namespace kvn;

using kvntest::allones;

// w is declared after db, so it is destroyed first, while it can still write to its database. It
// is built with a name alone and handed the database once that is open. Rank 4 puts four nodes on
// a page, and the positions in these tests rest on that.
class WattleNodes : public ::testing::Test {
protected:
    void SetUp() override {
        db = kvntest::opendb(dir.path(), "w", true);
        ASSERT_TRUE(db.isnotnil());
        w.setdbase(db);
        ASSERT_TRUE(w.createwattle(wattlecinfo_t{4, 0, 0, tid_none}));
    }
    // The position carries the current version's id, so after beginupdates the same page and index
    // give a different one.
    pospos_t node(std::uint32_t page, std::uint32_t index) {
        return wattle_t::makenode(w.getverid(), watpage_t::makevnode(page, index));
    }
    kvntest::tempdir_t dir;
    dbase_p db;
    wattle_t w{kvntest::tabletext("nodes")};
};

TEST_F(WattleNodes, NodesComeInIndexOrderAndAFullPageStartsTheNext) {
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(node(0, i), w.allocnode(1, 0));
    EXPECT_EQ(1u, w.getcurd().getnpages());
    EXPECT_EQ(node(1, 0), w.allocnode(1, 0));
    EXPECT_EQ(2u, w.getcurd().getnpages());
    // A new page brings its four records at once: two pages make 8 nodes in total, 5 allocated and
    // 3 available. None has a link, so all five are loose.
    EXPECT_EQ(8u, w.ntotalnodes());
    EXPECT_EQ(3u, w.navailnodes());
    EXPECT_EQ(5u, w.nallocdnodes());
    EXPECT_EQ(5u, w.nloosenodes());
    // The most recently freed node comes back first.
    pospos_t freed = node(0, 1);
    // freenode sets its argument to nil, so the lines below build the position again with node(0,
    // 1).
    w.freenode(freed);
    EXPECT_TRUE(freed.isnil());
    EXPECT_FALSE(w.isallocd(node(0, 1)));
    // The record keeps its place but not its shape: it had one edge and no slot and now has two
    // edges and three slots.
    EXPECT_EQ(node(0, 1), w.allocnode(2, 3));
    EXPECT_EQ(2u, w.getnedges(node(0, 1)));
    EXPECT_EQ(3u, w.getnslots(node(0, 1)));
}

TEST_F(WattleNodes, RefusedShapesGiveTheNilNode) {
    // A node needs at least one edge. The longer form takes a value, the slot for it, the edges
    // and the slots: slot 5 of five is one past the end, and slot 4 is the last that works.
    EXPECT_TRUE(w.allocnode(0, 5).isnil());
    EXPECT_TRUE(w.allocnode(rvalue_t(xword_t(1)), 5, 2, 5).isnil());
    pospos_t const made = w.allocnode(rvalue_t(xword_t(9)), 4, 2, 5);
    xword_t v;
    EXPECT_TRUE(w.getvalue(made, 4, lvalue_t(v)));
    EXPECT_EQ(9u, std::uint32_t(v));
    EXPECT_FALSE(w.getvalue(made, 5, lvalue_t(v)));
    wattle_t closed(kvntest::tabletext("closed"), db);
    // On a closed wattle the calls that would change it raise, while the queries answer as they do
    // for an empty one.
    EXPECT_RAISES(err_notopen, closed.allocnode(1, 0));
    EXPECT_RAISES(err_notopen, closed.setcapacity(10, false));
    EXPECT_FALSE(closed.isallocd(made));
    EXPECT_TRUE(closed.pickfirst().isnil());
}

TEST_F(WattleNodes, StrictOperationsRaiseOnNodesThatAreNotAllocated) {
    pospos_t const a = w.allocnode(1, 1);
    pospos_t const gone = node(0, 3);
    // Record 3 of page 0 exists but is merely available, page 7 does not exist, the third is the
    // nil node, and the last has page 0 in its page part while its node part names page 1.
    for (pospos_t const & bad : {gone, node(7, 0), wattle_t::nilnode(),
                                 wattle_t::makenode(pos_t(w.getverid(), 0), watpage_t::makevnode(1, 0))}) {
        // Queries answer false, 0 or an empty name for such a node; the calls that change or
        // follow it raise. link checks its target as well as its source.
        EXPECT_FALSE(w.isallocd(bad));
        EXPECT_EQ(0u, w.getnedges(bad));
        EXPECT_TRUE(w.getnodename(bad).isempty());
        EXPECT_RAISES(err_position, w.setnodename(bad, string_t()));
        EXPECT_RAISES(err_position, w.peep(bad, 0));
        EXPECT_RAISES(err_position, w.link(a, 0, bad));
        EXPECT_RAISES(err_position, w.pickafter(bad));
    }
    // a has one edge and one slot, so index 1 is the first past the end of both. Edge 0 is in
    // range and just has no link, for which peep gives nil and does not raise.
    EXPECT_RAISES(err_index, w.setitem(a, 1, union_t()));
    EXPECT_RAISES(err_index, w.peep(a, 1));
    EXPECT_TRUE(w.peep(a, 0).isnil());
    EXPECT_RAISES(err_index, w.link(a, 1, a));
}

TEST_F(WattleNodes, LinksCountBothEndsAndSelfLinksOnce) {
    pospos_t const a = w.allocnode(2, 0);
    pospos_t const b = w.allocnode(1, 0);
    pospos_t const c = w.allocnode(1, 0);
    w.link(a, 0, b);
    // nlinkdnodes counts the nodes that have a link at either end, not the links: one link between
    // two nodes makes 2.
    EXPECT_EQ(2u, w.nlinkdnodes());
    EXPECT_TRUE(w.haslink(a, 0, b));
    EXPECT_TRUE(w.issource(a));
    EXPECT_TRUE(w.issink(b));
    EXPECT_EQ(b, w.peep(a, 0));
    EXPECT_EQ(0u, w.findedge(a, b));
    w.sink(a, 0);
    EXPECT_EQ(0u, w.nlinkdnodes());
    EXPECT_TRUE(w.isloose(a));
    // A self link raises the degree of c by two, one for each end, yet c is still one linked node.
    w.link(c, 0, c);
    EXPECT_EQ(1u, w.nlinkdnodes());
    EXPECT_EQ(2u, w.getdegree(c));
    // Relinking an edge first lets go of its old target.
    w.link(a, 1, b);
    // If the old target kept its count, b would go on looking linked and freenode would refuse it.
    // The two linked nodes left are a and c.
    w.link(a, 1, c);
    EXPECT_TRUE(w.isloose(b));
    EXPECT_EQ(2u, w.nlinkdnodes());
    // Through another node's edge.
    w.link(a, 0, c, 0);
    EXPECT_EQ(c, w.peep(a, 0));
    w.link(a, 0, b, 0);
    EXPECT_TRUE(w.peep(a, 0).isnil());
}

TEST_F(WattleNodes, ANodeThatLinksEndAtIsNotFreedUntilItIsSourced) {
    pospos_t const a = w.allocnode(1, 0);
    pospos_t b = w.allocnode(2, 0);
    w.link(a, 0, b);
    std::uint32_t const total = w.nallocdnodes();
    // The refusal changes nothing: the count stays, and b is not set to nil, so the lines below
    // can go on using it.
    EXPECT_RAISES(err_inuse, w.freenode(b));
    EXPECT_TRUE(w.isallocd(b));
    EXPECT_EQ(total, w.nallocdnodes());
    // source clears the edges that end at b. This was the one link of a, which becomes loose, and
    // b can now be freed.
    w.source(b);
    EXPECT_TRUE(w.isloose(a));
    w.freenode(b);
    EXPECT_FALSE(w.isallocd(node(0, 1)));
    EXPECT_EQ(0u, w.nlinkdnodes());
}

TEST_F(WattleNodes, SourceClearsEveryEdgeOfOneRecordThatEndsAtTheNode) {
    pospos_t const a = w.allocnode(3, 0);
    pospos_t const b = w.allocnode(1, 0);
    w.link(a, 0, b);
    // Two edges of a and one of b itself end at b, hence three sources. An unlinking that moved on
    // to the next node after its first match in a would leave edge 2 pointing at b.
    w.link(a, 2, b);
    w.link(b, 0, b);
    EXPECT_EQ(3u, w.getnsources(b));
    w.source(b);
    EXPECT_EQ(0u, w.getnsources(b));
    EXPECT_TRUE(w.isloose(a));
    EXPECT_TRUE(w.isloose(b));
    EXPECT_EQ(0u, w.nlinkdnodes());
}

TEST_F(WattleNodes, RemovingEdgesLetsGoOfTheirLinks) {
    pospos_t const a = w.allocnode(3, 0);
    pospos_t b = w.allocnode(1, 0);
    w.link(a, 1, b);
    // Taking all three edges would leave a node without any, so the call is refused and the link
    // at edge 1 survives.
    EXPECT_FALSE(w.removeedges(a, 0, 3));
    EXPECT_TRUE(w.haslink(a, 1, b));
    // Edges 1 and 2 go. The link at edge 1 has to be let go with them, or b would still count a
    // source and the freenode below would raise.
    EXPECT_TRUE(w.removeedges(a, 1, 2));
    EXPECT_EQ(1u, w.getnedges(a));
    EXPECT_EQ(0u, w.nlinkdnodes());
    w.freenode(b);
    EXPECT_TRUE(b.isnil());
}

TEST_F(WattleNodes, FreeingTheLastRecordsShrinksAndFreesThePage) {
    for (std::uint32_t i = 0; i < 6; ++i) w.allocnode(1, 0);
    pospos_t last = node(0, 3);
    w.freenode(last);
    // Six nodes fill page 0 and take records 0 and 1 of page 1. Record 3 is the last of page 0, so
    // freeing it cuts it off: the page keeps three records and the total falls from 8 to 7.
    EXPECT_EQ(7u, w.ntotalnodes());
    EXPECT_EQ(3u, w.getnnodes(pos_t(w.getverid(), 0)));
    // Page 1's records 0 and 1 are all it holds: freeing them frees it.
    for (std::uint32_t i : {1u, 0u}) {
        pospos_t n = node(1, i);
        w.freenode(n);
    }
    // Page 1 held two more records, available: it stays.
    EXPECT_EQ(2u, w.getcurd().getnpages());
    // The records cut from page 0 come back before any new page.
    w.setcapacity(8, true);
    EXPECT_EQ(8u, w.ntotalnodes());
    EXPECT_EQ(2u, w.getcurd().getnpages());
    // Thirteen nodes need two more pages of four beyond the eight there are, which makes 16.
    w.setcapacity(13, false);
    EXPECT_EQ(16u, w.ntotalnodes());
    EXPECT_EQ(4u, w.getcurd().getnpages());
}

TEST_F(WattleNodes, AFreedPageIsNeverWrittenAndWalksPassOverItsSlot) {
    // Pages 0 and 1 full, page 2 with one node; empty page 0 entirely.
    std::vector<pospos_t> made;
    for (std::uint32_t i = 0; i < 9; ++i) made.push_back(w.allocnode(1, 0));
    ASSERT_TRUE(w.commitupdates());
    std::uint32_t const writes = w.getinfo().nwrites;
    // Freed from the last record down, each leaves the page.
    for (std::uint32_t i = 4; i-- > 0;) w.freenode(made[i]);
    // Page 0 is empty and its slot is free, but pages 1 and 2 come after it, so npages stays 3.
    EXPECT_TRUE(w.getcurd().isfree(0));
    EXPECT_EQ(3u, w.getcurd().getnpages());
    ASSERT_TRUE(w.commitupdates());
    // Pages 1 and 2 have not changed since the first commit, and page 0 no longer has a cell to be
    // written to, so the second commit writes no page.
    EXPECT_EQ(writes, w.getinfo().nwrites);
    EXPECT_EQ(node(1, 0), w.pickfirst());
    std::vector<pospos_t> walked;
    for (pospos_t n = w.pickfirst(); n.isnotnil(); n = w.pickafter(n)) walked.push_back(n);
    EXPECT_EQ((std::vector<pospos_t>{node(1, 0), node(1, 1), node(1, 2), node(1, 3), node(2, 0)}), walked);
    // Ids run on from page to page, so each names one node.
    EXPECT_EQ(8u, w.getidofnode(node(2, 0)));
    EXPECT_EQ(node(2, 0), w.getnodebyid(8));
    EXPECT_EQ(node(1, 1), w.getnodebyid(5));
    EXPECT_TRUE(w.getnodebyid(1).isnil());
    w.freeall();
    EXPECT_EQ(0u, w.nallocdnodes());
    EXPECT_TRUE(w.pickfirst().isnil());
    // Page 2 keeps its records, available; the most recently freed comes
    // back first.
    EXPECT_EQ(node(2, 0), w.allocnode(1, 0));
}

TEST_F(WattleNodes, ChainsAreAllocatedFreedAndCounted) {
    pospos_t const a = w.allocnode(1, 1);
    // allocnodes adds two nodes along edge 0 and returns the last one, so the chain runs a, b, c.
    pospos_t const c = w.allocnodes(a, 0, 2, false);
    pospos_t const b = w.peep(a, 0);
    EXPECT_EQ(c, w.peep(b, 0));
    // Both ends are counted, so a to c is 3, and a to a is 1. A max of 2 stops the count there.
    // The answer is 0 when the chain meets the node given third, when it does not lead to the end,
    // or when the nodes lack the edge, as with edge 1.
    EXPECT_EQ(3u, w.getnodecount(a, c, wattle_t::nilnode(), 0, 10));
    EXPECT_EQ(2u, w.getnodecount(a, c, wattle_t::nilnode(), 0, 2));
    EXPECT_EQ(0u, w.getnodecount(a, c, b, 0, 10));
    EXPECT_EQ(0u, w.getnodecount(c, a, wattle_t::nilnode(), 0, 10));
    EXPECT_EQ(1u, w.getnodecount(a, a, wattle_t::nilnode(), 0, 10));
    EXPECT_EQ(0u, w.getnodecount(a, c, wattle_t::nilnode(), 1, 10));
    // A loop that never meets its end answers 0, however large max is.
    pospos_t const d = w.allocnode(1, 0);
    w.link(c, 0, b);
    // With max at all ones the limit is no help, so the walk itself has to notice that b and c
    // come round again.
    EXPECT_EQ(0u, w.getnodecount(a, d, wattle_t::nilnode(), 0, allones));
    w.sink(c, 0);
    // Backward chains, each with a value.
    pospos_t const z = w.allocnodes(rvalue_t(xword_t(4)), 0, a, 0, 2, true);
    EXPECT_EQ(node(1, 1), z);
    EXPECT_EQ(node(1, 0), w.peep(z, 0));
    xword_t v;
    EXPECT_TRUE(w.getvalue(z, 0, lvalue_t(v)));
    EXPECT_EQ(4u, std::uint32_t(v));
    pospos_t from = a;
    // The link from (1, 0) still ends at a, so the free is refused until source has cleared it.
    EXPECT_RAISES(err_inuse, w.freenodes(from, 0, 3));
    w.source(a);
    from = a;
    // Five are asked for, but the chain a, b, c ends after three, because the edge of c was
    // cleared above. Of six nodes, d and the two backward ones remain.
    EXPECT_EQ(3u, w.freenodes(from, 0, 5));
    EXPECT_TRUE(from.isnil());
    EXPECT_EQ(3u, w.nallocdnodes());
}

// A forward chain whose first node needs a new page while the start node's
// edge still holds a link: the old link goes, the new one is made.
TEST_F(WattleNodes, AForwardChainOverANewPageRelinksTheStartNode) {
    std::vector<pospos_t> made;
    for (std::uint32_t i = 0; i < 4; ++i) made.push_back(w.allocnode(1, 0));
    w.link(made[0], 0, made[1]);
    // The four nodes fill page 0, so the new one lies on page 1 and the relinking works on two
    // pages at once. made[1] ends loose, as the replaced link was its only one.
    pospos_t const next = w.allocnodes(made[0], 0, 1, false);
    EXPECT_EQ(node(1, 0), next);
    EXPECT_EQ(next, w.peep(made[0], 0));
    EXPECT_TRUE(w.isloose(made[1]));
}

TEST_F(WattleNodes, NamesSlotsAndSlotListsOfTwoWattles) {
    pospos_t const a = w.allocnode(1, 2);
    w.setnodename(a, kvntest::tabletext("alpha"));
    EXPECT_EQ("alpha", kvntest::stdtext(w.getnodename(a)));
    w.setvalue(a, 0, rvalue_t(xword_t(1)));
    w.setitem(a, 1, union_t(rvalue_t(ucard_t(2))));
    EXPECT_EQ(1u, w.findslot(a, 0, rvalue_t(ucard_t(2))));
    EXPECT_EQ(allones, w.findslot(a, 0, rvalue_t(ucard_t(3))));
    // The insertion brings a to four slots. removeslots then asks for five from slot 2, drops the
    // two that are there and answers true.
    EXPECT_EQ(2u, w.insertslots(a, 2));
    EXPECT_TRUE(w.removeslots(a, 2, 5));
    union_t item;
    EXPECT_TRUE(w.getitem(a, 1, item));
    EXPECT_EQ(tid_ucard, item.gettypeid());

    wattle_t other(kvntest::tabletext("other"), db);
    ASSERT_TRUE(other.createwattle(wattlecinfo_t{2, 0, 0, tid_none}));
    pospos_t const b = other.allocnode(1, 1);
    other.setvalue(b, 0, rvalue_t(xword_t(7)));
    // The swap exchanges all slots, so a is left with one and b gets two. copydata then takes from
    // b and leaves b as it is. The value 1 has therefore been to the other wattle and back when it
    // is read from c. The wattles have ranks 4 and 2, so the data moves between pages of different
    // rank.
    w.swapdata(a, other, b);
    EXPECT_EQ(1u, w.getnslots(a));
    EXPECT_EQ(2u, other.getnslots(b));
    w.copydata(a, other, b);
    EXPECT_EQ(2u, w.getnslots(a));
    pospos_t const c = w.allocnode(1, 0);
    w.copydata(c, w, a);
    EXPECT_EQ(2u, w.getnslots(c));
    xword_t v;
    EXPECT_TRUE(w.getvalue(c, 0, lvalue_t(v)));
    EXPECT_EQ(1u, std::uint32_t(v));
}

TEST_F(WattleNodes, NodesOfTheOldVersionAreNotAllocatedAfterBeginUpdates) {
    pospos_t const a = w.allocnode(1, 0);
    w.setnodename(a, kvntest::tabletext("kept"));
    ASSERT_TRUE(w.beginupdates());
    EXPECT_FALSE(w.isallocd(a));
    // a carries the id of the parent version, which is no longer the current one; the same node
    // part with the new id is the child's copy.
    pospos_t const again = wattle_t::makenode(w.getverid(), wattle_t::xtvnode(a));
    EXPECT_TRUE(w.isallocd(again));
    EXPECT_EQ("kept", kvntest::stdtext(w.getnodename(again)));
    // The child's page 0 has its available records too, so the next node takes index 1 there and
    // no new page is begun.
    EXPECT_EQ(node(0, 1), w.allocnode(1, 0));
}

// A long mix of allocations, links, unlinks and frees over more pages than
// the cache holds matches a plain model at every check, and again after a
// commit, a close and an open.
struct nodeorder_t {
    // std::map needs a strict order, and two positions of which neither is less count as one key.
    bool operator()(pospos_t const & a, pospos_t const & b) const { return a.comparewith(b).lt(); }
};

TEST(WattleModel, AMixOfOperationsMatchesAModelAcrossEvictionsAndReopening) {
    kvntest::tempdir_t dir;
    dbase_p db = kvntest::opendb(dir.path(), "w", true);
    ASSERT_TRUE(db.isnotnil());
    struct model_t {
        std::uint32_t value;
        pospos_t edges[2];
    };
    std::map<pospos_t, model_t, nodeorder_t> live;
    // A link adds one to the degree of its source and one to that of its target. A self link gives
    // a single node degree 2 and still adds one node to the count.
    auto linkd = [&] {
        std::map<pospos_t, std::uint32_t, nodeorder_t> deg;
        for (auto const & [n, m] : live)
            for (pospos_t const & t : m.edges)
                if (t.isnotnil()) {
                    ++deg[n];
                    ++deg[t];
                }
        std::uint32_t count = 0;
        for (auto const & [n, d] : deg) count += d != 0 ? 1 : 0;
        return count;
    };
    // An ASSERT inside a lambda returns from the lambda alone: a mismatch skips the rest of this
    // check and the mix of operations runs on.
    auto check = [&](wattle_t & w) {
        ASSERT_EQ(live.size(), w.nallocdnodes());
        ASSERT_EQ(linkd(), w.nlinkdnodes());
        for (auto const & [n, m] : live) {
            xword_t v;
            ASSERT_TRUE(w.getvalue(n, 0, lvalue_t(v)));
            ASSERT_EQ(m.value, std::uint32_t(v));
            ASSERT_EQ("n" + std::to_string(m.value), kvntest::stdtext(w.getnodename(n)));
            for (std::uint32_t e = 0; e < 2; ++e) ASSERT_EQ(m.edges[e], w.peep(n, e));
        }
    };
    wattle_t w(kvntest::tabletext("model"), db);
    // At two nodes a page the eight cache pages hold 16 nodes. The mix allocates more often than
    // it frees, so pages have to be evicted and read back.
    ASSERT_TRUE(w.createwattle(wattlecinfo_t{2, 0, 0, tid_none}));
    std::uint32_t seed = 11;
    auto next = [&](std::uint32_t n) {
        // The start is fixed and the product wraps at 32 bits, so each run draws the same
        // sequence. The low eight bits are dropped because they repeat after at most 256 draws.
        // The first draw turns 11 into 3548745448, shifted down to 13862286, which for n = 10
        // gives 6.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    auto pick = [&] {
        auto at = live.begin();
        // live must not be empty, since next(0) would divide by zero. The choice of op below sees
        // to that by allocating until four nodes are there.
        std::advance(at, next(std::uint32_t(live.size())));
        return at->first;
    };
    std::uint32_t const steps = kvntest::scaled(20000);
    for (std::uint32_t k = 0; k < steps; ++k) {
        // With fewer than four nodes the step is an allocation. Otherwise four draws in ten
        // allocate, three link, one unlinks and two free, so the graph grows by about one node in
        // five steps.
        std::uint32_t const op = live.size() < 4 ? 0 : next(10);
        if (op < 4) {
            pospos_t const n = w.allocnode(rvalue_t(xword_t(k)), 0, 2, 1);
            w.setnodename(n, kvntest::tabletext(("n" + std::to_string(k)).c_str()));
            // A position still in the model would mean that a record in use had been handed out
            // again.
            ASSERT_EQ(0u, live.count(n));
            live[n] = model_t{k, {pospos_t(), pospos_t()}};
        } else if (op < 7) {
            pospos_t const a = pick();
            pospos_t const b = pick();
            std::uint32_t const e = next(2);
            // a and b may be the same node, and the edge may already have a link, so self links
            // and relinking are part of the mix. The model simply overwrites its entry.
            w.link(a, e, b);
            live[a].edges[e] = b;
        } else if (op < 8) {
            pospos_t const a = pick();
            std::uint32_t const e = next(2);
            w.sink(a, e);
            live[a].edges[e] = pospos_t();
        } else {
            pospos_t a = pick();
            // freenode sets a to nil, so gone keeps the position for the model. source has to go
            // first, because a node that links end at is refused.
            pospos_t const gone = a;
            w.source(a);
            w.freenode(a);
            live.erase(gone);
            for (auto & [n, m] : live)
                for (pospos_t & t : m.edges)
                    if (t == gone) t = pospos_t();
        }
        if (k % 500 == 0) check(w);
        if (k % 700 == 0) {
            ASSERT_TRUE(w.commitupdates());
        }
        if (k % 900 == 450) {
            // A child version: every position is rebuilt for it. Every other
            // time it is cancelled, and the parent's graph comes back.
            auto const saved = live;
            ASSERT_TRUE(w.beginupdates());
            auto rebuild = [&](pospos_t const & n) {
                // nil stays nil, or an empty edge joined to the new version id would look like a
                // link to a node.
                return n.isnil() ? n : wattle_t::makenode(w.getverid(), wattle_t::xtvnode(n));
            };
            decltype(live) moved;
            for (auto const & [n, m] : live)
                moved[rebuild(n)] = model_t{m.value, {rebuild(m.edges[0]), rebuild(m.edges[1])}};
            live = moved;
            check(w);
            // At k = 450 the quotient is 0, even, and the child is cancelled; at 1350 it is 1, and
            // the parent is deleted instead.
            if ((k / 900) % 2 == 0) {
                // This node is not in the model, so the check after the cancel fails if it
                // outlives the child.
                w.allocnode(1, 1);
                ASSERT_TRUE(w.cancelupdates());
                live = saved;
                check(w);
            } else {
                // Version 0 is the parent, so one version is left again. live goes on with the
                // child's positions, which stay valid because they carry the version's id and not
                // its number.
                ASSERT_TRUE(w.deleteversion(0));
            }
        }
    }
    check(w);
    // With no more pages than the eight in the cache, the run would have said nothing about
    // eviction.
    ASSERT_GT(w.getcurd().getnpages(), 8u);
    ASSERT_TRUE(w.commitupdates());
    ASSERT_TRUE(w.closewattle());
    ASSERT_TRUE(w.openwattle(wattleoinfo_t{0, 0, 0, 0, 0}));
    // The positions in live are used unchanged after the reopening, so page slots, indexes and the
    // version id all have to come back from the file as they were.
    check(w);
}

}  // namespace
