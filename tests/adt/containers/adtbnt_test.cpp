// Binary trees: the five walks with their levels and depth limits, numbering,
// in-order neighbours, the insertion rule of every add, swaps, pruning and
// removal, plant, sort and shuffle, the checks, deep trees walked without
// recursion and the serialised form, which refuses links that break the tree.
// Search trees: order, duplicate policies, extraction, rotations, the key
// slot, rebuilding on another key, and keys read out of order refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "adt/containers/adtbnt.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "listkit.h"
#include "support/kvntest.h"
#include "support/valuekit.h"

using namespace kvn;
using kvntest::intof;
using kvntest::ints_t;
using kvntest::valuesof;

namespace {

using kvntest::iv;

// R(1) with left child A(2) (children A1(4), A2(5)) and right child B(3).
struct bintsample_t {
    bintree_t t{tid_int4, 1, 8};
    pos_t r, a, b, a1, a2;
    // Each parent is added before its children. The positions are kept so that tests can still
    // name a node after its links or value have changed.
    bintsample_t() {
        r = t.makeroot(iv(1), 0);
        a = t.addvleft(iv(2), r, 0);
        b = t.addvright(iv(3), r, 0);
        a1 = t.addvleft(iv(4), a, 0);
        a2 = t.addvright(iv(5), a, 0);
    }
};

std::int32_t bintval(bintree_t const & t, pos_t const & p) { return intof(t.getelt(p, 0)); }

// The values in in-order, read through the in-order cursor.
ints_t inorder(bintree_t const & t) {
    // A nil position ends the walk. An empty tree gives an empty list.
    ints_t out;
    kvn::stack_t s = t.instart(t.getroot(), bintree_t::nolimit);
    for (pos_t p = t.innext(s, bintree_t::nolimit); p.isnotnil(); p = t.innext(s, bintree_t::nolimit))
        out.push_back(bintval(t, p));
    return out;
}

// Every parent link agrees with its child links and every node hangs below
// the root.
testing::AssertionResult wellformed(bintree_t const & t) {
    // Without a root no node may be stored either, as nothing could reach it.
    if (t.isempty()) {
        if (t.countnodes() != 0) return testing::AssertionFailure() << "nodes without a root";
        return testing::AssertionSuccess();
    }
    if (t.up(t.getroot()).isnotnil()) return testing::AssertionFailure() << "the root has a parent";
    // The list grows while it is walked, hence the index: push_back may move the elements and
    // would invalidate an iterator. Children are queued behind their parents, so the nodes come
    // out breadth first.
    std::vector<pos_t> nodes{t.getroot()};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (pos_t c : {t.leftof(nodes[i]), t.rightof(nodes[i])}) {
            if (c.isnil()) continue;
            // This check also ends the loop on links that lead back up. A child link to the root
            // fails because the root has no parent, and a node reached from a second parent fails
            // because it names the first.
            if (t.up(c) != nodes[i]) return testing::AssertionFailure() << "a parent link disagrees";
            nodes.push_back(c);
        }
    }
    // The nodes reached must be as many as the nodes stored; a surplus in the store is not linked
    // to the root.
    if (nodes.size() != t.countnodes()) return testing::AssertionFailure() << "loose nodes";
    return testing::AssertionSuccess();
}

}  // namespace

TEST(Bintree, WalksInFiveOrders) {
    bintsample_t s;
    std::uint32_t const all = bintree_t::nolimit;
    EXPECT_EQ(ints_t({1, 2, 3, 4, 5}), valuesof(s.t.getbfdata(s.r, all)));
    EXPECT_EQ(ints_t({1, 2, 4, 5, 3}), valuesof(s.t.getprdata(s.r, all)));
    EXPECT_EQ(ints_t({4, 2, 5, 1, 3}), valuesof(s.t.getindata(s.r, all)));
    EXPECT_EQ(ints_t({4, 2, 5, 1, 3}), inorder(s.t));
    EXPECT_EQ(ints_t({1, 2, 3, 4, 5}), valuesof(s.t.getbfdata(s.r, all)));
    ints_t rtl;
    // The mirror of the in-order walk: right side, node, left side, so the values are those of the
    // in-order walk reversed.
    kvn::stack_t c = s.t.rtlinstart(s.r, all);
    for (pos_t p = s.t.rtlinnext(c, all); p.isnotnil(); p = s.t.rtlinnext(c, all)) rtl.push_back(bintval(s.t, p));
    EXPECT_EQ(ints_t({3, 1, 5, 2, 4}), rtl);
    EXPECT_EQ(ints_t({4, 5, 2, 3, 1}), valuesof(s.t.getpodata(s.r, all)));
}

TEST(Bintree, PostOrderReportsEachNodesLevel) {
    bintsample_t s;
    kvn::stack_t c = s.t.postart(s.r);
    std::vector<std::uint32_t> levels;
    // A value no node has, so a level that was not written would be noticed.
    std::uint32_t level = 99;
    while (s.t.ponext(c, level, bintree_t::nolimit).isnotnil()) levels.push_back(level);
    // The nodes come as 4, 5, 2, 3, 1, and levels count from the start node, which is 0.
    EXPECT_EQ(std::vector<std::uint32_t>({2, 2, 1, 1, 0}), levels);
}

TEST(Bintree, DepthLimitsCutEveryWalk) {
    bintsample_t s;
    // The limit is the number of levels below the start node: 1 gives the node and its children, 0
    // the node alone.
    EXPECT_EQ(ints_t({2, 3, 1}), valuesof(s.t.getpodata(s.r, 1)));
    EXPECT_EQ(ints_t({1}), valuesof(s.t.getindata(s.r, 0)));
    EXPECT_EQ(ints_t({2, 1, 3}), valuesof(s.t.getindata(s.r, 1)));
    EXPECT_EQ(ints_t({1, 2, 3}), valuesof(s.t.getbfdata(s.r, 1)));
    EXPECT_EQ(ints_t({1, 2, 3}), valuesof(s.t.getprdata(s.r, 1)));
    // Counted from A, not from the root, so A's children at tree level 2 are still inside a limit
    // of 1.
    EXPECT_EQ(ints_t({2, 4, 5}), valuesof(s.t.getprdata(s.a, 1)));
    EXPECT_EQ(3u, s.t.countdown(s.r, 1));
    EXPECT_EQ(5u, s.t.countdown(s.r, bintree_t::nolimit));
}

TEST(Bintree, WalksReportLevels) {
    bintsample_t s;
    // Breadth first and pre-order report the level of the children when
    // they descend, the node's own where the limit stops them.
    queue_t q = s.t.bfstart(s.r);
    std::uint32_t level = 0;
    std::vector<std::uint32_t> bf;
    while (s.t.bfnext(q, level, 1).isnotnil()) bf.push_back(level);
    // The root is at level 0 but descends and reports 1 for its children. A and B sit at the limit
    // and report their own level, also 1.
    EXPECT_EQ(std::vector<std::uint32_t>({1, 1, 1}), bf);
    // In-order: the node's own level unless the step pushed a spine.
    kvn::stack_t c = s.t.instart(s.r, bintree_t::nolimit);
    std::vector<std::uint32_t> in;
    while (s.t.innext(c, level, bintree_t::nolimit).isnotnil()) in.push_back(level);
    // In order of the values: 4 reports its own 2; 2 has just pushed 5 and reports 2 instead of 1;
    // 5 reports 2; 1 has pushed 3 and reports 1 instead of 0; 3 reports 1.
    EXPECT_EQ(std::vector<std::uint32_t>({2, 2, 2, 1, 1}), in);
}

TEST(Bintree, AStartThatIsNoNodeWalksNothing) {
    bintsample_t s;
    // A position that no node of the sample has. The walks end at once instead of raising, unlike
    // getnodeat further down.
    pos_t const nowhere(7, 7);
    queue_t q = s.t.bfstart(nowhere);
    EXPECT_TRUE(s.t.bfnext(q, bintree_t::nolimit).isnil());
    kvn::stack_t p = s.t.postart(nowhere);
    EXPECT_TRUE(s.t.ponext(p, bintree_t::nolimit).isnil());
    EXPECT_EQ(0u, s.t.getbfdata(nowhere, bintree_t::nolimit).getcount());
}

TEST(Bintree, NumbersNodesBreadthFirst) {
    bintsample_t s;
    // Numbers start at 0 and run level by level, so R, A, B are 0 to 2 and A1 is 3. Number 5 is
    // past the last node and gives nil.
    EXPECT_EQ(s.a1, s.t.getnodeat(3));
    EXPECT_EQ(3u, s.t.getoffsetof(s.a1));
    EXPECT_EQ(s.r, s.t.getnodeat(0));
    EXPECT_TRUE(s.t.getnodeat(5).isnil());
    // With a start node the numbering restarts there: A is 0, A1 is 1, A2 is 2. B and R are not
    // below A, and nolimit stands for not found.
    EXPECT_EQ(2u, s.t.getoffsetof(s.a2, s.a));
    EXPECT_EQ(bintree_t::nolimit, s.t.getoffsetof(s.b, s.a));
    EXPECT_EQ(bintree_t::nolimit, s.t.getoffsetof(s.r, s.a));
    for (std::uint32_t n = 0; n < 5; ++n) EXPECT_EQ(n, s.t.getoffsetof(s.t.getnodeat(n)));
    EXPECT_EQ(4, intof(s.t.getoffrval(3, 0)));
    // Writes through the reference: number 1 counted from A is A1, whose value becomes 40.
    static_cast<std::int32_t &>(s.t.getofflval(1, s.a, 0)) = 40;
    EXPECT_EQ(40, bintval(s.t, s.a1));
    EXPECT_RAISES(err_position, s.t.getnodeat(1, pos_t(9, 9)));
}

TEST(Bintree, FindsInOrderNeighbours) {
    bintsample_t s;
    // A2 has no children, so both neighbours are ancestors: its parent A before it, and R after
    // it, the first node above that has A2 in its left side.
    EXPECT_EQ(s.a, s.t.predof(s.a2));
    EXPECT_EQ(s.r, s.t.succof(s.a2));
    EXPECT_TRUE(s.t.predof(s.a1).isnil());
    EXPECT_TRUE(s.t.succof(s.b).isnil());
    // With two children the neighbours lie below: the rightmost node of the left side and the
    // leftmost node of the right side.
    EXPECT_EQ(s.a2, s.t.predof(s.r));
    EXPECT_EQ(s.b, s.t.succof(s.r));
}

TEST(Bintree, NavigatesAndTests) {
    bintsample_t s;
    EXPECT_TRUE(s.t.istop(s.a));
    EXPECT_FALSE(s.t.istop(s.a1));
    EXPECT_TRUE(s.t.isleft(s.a1));
    EXPECT_TRUE(s.t.isright(s.a2));
    EXPECT_FALSE(s.t.isleft(s.r));
    EXPECT_TRUE(s.t.istopleft(s.a));
    EXPECT_TRUE(s.t.istopright(s.b));
    // R has no sibling, while A has B.
    EXPECT_TRUE(s.t.islone(s.r));
    EXPECT_FALSE(s.t.islone(s.a));
    // A has both a parent and children; the root does not count as internal.
    EXPECT_TRUE(s.t.isintern(s.a));
    EXPECT_FALSE(s.t.isintern(s.r));
    EXPECT_TRUE(s.t.haslrof(s.a));
    EXPECT_EQ(s.a2, s.t.sibof(s.a1));
    EXPECT_EQ(s.a1, s.t.upleftof(s.a2));
    EXPECT_EQ(s.a1, s.t.getleftmost(s.r));
    EXPECT_EQ(s.b, s.t.getrightmost(s.r));
    EXPECT_EQ(s.b, s.t.getleftmost(s.b));
    // Counts the steps up to the root, A1 to A to R, and stops early at the limit.
    EXPECT_EQ(2u, s.t.countup(s.a1, bintree_t::nolimit));
    EXPECT_EQ(1u, s.t.countup(s.a1, 1));
    EXPECT_EQ(3u, s.t.countleaves());
    EXPECT_EQ(2u, s.t.countleaves(s.a));
    EXPECT_EQ(2u, s.t.countlevel(s.r));
    EXPECT_EQ(2u, s.t.getdepth());
    // Depth counts links and height counts nodes, so the sample has 2 and 3. The last two
    // arguments limit how much higher the left and the right side may be; at R the left side is
    // one higher, which is allowed.
    EXPECT_EQ(3u, s.t.getheight(s.r, 1, 1));
}

TEST(Bintree, MeasuresSmallTrees) {
    bintree_t t(tid_int4, 1, 4);
    // An empty tree has no depth, and nolimit marks that, since 0 is the depth of a lone root.
    EXPECT_EQ(bintree_t::nolimit, t.getdepth());
    EXPECT_EQ(0u, t.countleaves());
    pos_t const r = t.makeroot();
    EXPECT_TRUE(t.isodd());
    // A lone root is not counted as a leaf, although chkisleaf accepts one.
    EXPECT_EQ(0u, t.countleaves());
    EXPECT_EQ(0u, t.countlevel(r));
    EXPECT_EQ(0u, t.getdepth());
    EXPECT_EQ(1u, t.getheight(r, 0, 0));
    // A left side two nodes deep and no right child is out of balance.
    t.addleft(t.addleft(r));
    // At R the left side is two nodes high and the right side empty: a difference of 2 breaks the
    // limit of 1. With a left limit of 2 the same tree measures 3.
    EXPECT_RAISES(err_index, t.getheight(r, 1, 1));
    EXPECT_EQ(3u, t.getheight(r, 2, 0));
}

TEST(Bintree, AddsFollowTheInsertionRule) {
    {
        bintsample_t s;
        // The left place is taken, so the new node moves in between: it becomes R's left child and
        // the whole old subtree hangs on its own left. Nothing is replaced or lost.
        pos_t const n = s.t.addvleft(iv(9), s.r, 0);
        EXPECT_EQ(n, s.t.leftof(s.r));
        EXPECT_EQ(s.a, s.t.leftof(n));
        EXPECT_EQ(s.a1, s.t.leftof(s.a));
        EXPECT_EQ(ints_t({4, 2, 5, 9, 1, 3}), inorder(s.t));
        EXPECT_TRUE(wellformed(s.t));
    }
    {
        bintsample_t s;
        // The same on the right, where the old child B goes to the new node's right.
        pos_t const m = s.t.addvright(iv(9), s.r, 0);
        EXPECT_EQ(s.b, s.t.rightof(m));
        EXPECT_EQ(ints_t({4, 2, 5, 1, 9, 3}), inorder(s.t));
        EXPECT_TRUE(wellformed(s.t));
    }
    {
        bintsample_t s;
        // The new node takes A's place under R and keeps A as its left child.
        pos_t const n = s.t.addvup(iv(9), s.a, 0);
        EXPECT_EQ(n, s.t.leftof(s.r));
        EXPECT_EQ(s.a, s.t.leftof(n));
        // Above the root the new node becomes the root itself, with the old tree on its left.
        pos_t const top = s.t.addup(s.r);
        EXPECT_EQ(top, s.t.getroot());
        EXPECT_EQ(s.r, s.t.leftof(top));
        EXPECT_TRUE(wellformed(s.t));
    }
}

TEST(Bintree, AddsCopiedSubtrees) {
    bintsample_t s;
    bintsample_t other;
    std::uint32_t const before = s.t.countnodes();
    // A subtree cannot be pushed above the root this way: the call returns nil and adds no node.
    EXPECT_TRUE(s.t.addsup(other.t, other.a, s.r).isnil());
    EXPECT_EQ(before, s.t.countnodes());
    // A copy of A(A1, A2) as B's right child.
    pos_t const c = s.t.addsright(other.t, other.a, s.b);
    EXPECT_EQ(8u, s.t.countnodes());
    EXPECT_EQ(ints_t({4, 2, 5, 1, 3, 4, 2, 5}), inorder(s.t));
    EXPECT_EQ(c, s.t.rightof(s.b));
    // A copy pushed above A keeps A below the copy's leftmost node.
    pos_t const u = s.t.addsup(other.t, other.a, s.a);
    EXPECT_EQ(u, s.t.leftof(s.r));
    // The copy's 4, 2, 5 comes right after A's own 4, 2, 5, because A now hangs left of the copy's
    // first node.
    EXPECT_EQ(ints_t({4, 2, 5, 4, 2, 5, 1, 3, 4, 2, 5}), inorder(s.t));
    EXPECT_TRUE(wellformed(s.t));
    // A copy made root keeps the old tree on its left.
    pos_t const top = s.t.makeroot(other.t, other.b);
    EXPECT_EQ(top, s.t.getroot());
    EXPECT_EQ(s.r, s.t.leftof(top));
    EXPECT_TRUE(wellformed(s.t));
    bintree_t strings(tid_string, 1, 4);
    strings.makeroot();
    EXPECT_RAISES(err_traits, s.t.addsleft(strings, strings.getroot(), s.r));
    // A position without a node raises here, so a stale position cannot silently add anything.
    EXPECT_RAISES(err_position, s.t.addleft(pos_t(9, 9)));
    // A default tree has no element type yet, so it cannot make a node.
    bintree_t none;
    EXPECT_RAISES(err_empty, none.makeroot());
}

TEST(Bintree, GetsSubtreesAndSuptrees) {
    bintsample_t s;
    bintree_t sub = s.t.getsubtree(s.a);
    EXPECT_EQ(3u, sub.countnodes());
    EXPECT_EQ(ints_t({4, 2, 5}), inorder(sub));
    // Joining makes a new root between copies of both trees: 3 + 1 + 5 nodes. The 0 in the middle
    // is the new root's own value.
    bintree_t joined(sub, s.t);
    EXPECT_EQ(9u, joined.countnodes());
    EXPECT_EQ(ints_t({4, 2, 5, 0, 4, 2, 5, 1, 3}), inorder(joined));
    EXPECT_TRUE(wellformed(joined));
    // The source is untouched by the copies.
    EXPECT_EQ(5u, s.t.countnodes());
    bintree_t empty(tid_int4, 1, 4);
    // On an empty tree the copy becomes the tree itself, without an extra root above it. An empty
    // source leaves the tree alone and returns its present root.
    EXPECT_EQ(empty.getsuptree(sub), empty.getroot());
    EXPECT_EQ(ints_t({4, 2, 5}), inorder(empty));
    EXPECT_EQ(s.r, s.t.getsuptree(bintree_t(tid_int4, 1, 4)));
}

TEST(Bintree, SwapsNodesWithTheirPlaces) {
    bintsample_t s;
    // Exchanges places, not values: a position keeps its value and takes over the other's links. R
    // and A are parent and child, where each would otherwise end up linked to itself.
    s.t.swap(s.r, s.a);
    EXPECT_EQ(s.a, s.t.getroot());
    EXPECT_EQ(s.r, s.t.leftof(s.a));
    EXPECT_EQ(s.b, s.t.rightof(s.a));
    EXPECT_EQ(s.a1, s.t.leftof(s.r));
    EXPECT_EQ(s.a2, s.t.rightof(s.r));
    EXPECT_TRUE(wellformed(s.t));
    // Siblings and distant nodes.
    bintsample_t u;
    u.t.swap(u.a1, u.a2);
    EXPECT_EQ(ints_t({5, 2, 4, 1, 3}), inorder(u.t));
    u.t.swap(u.a1, u.b);
    EXPECT_EQ(ints_t({5, 2, 3, 1, 4}), inorder(u.t));
    // The same pair twice, now naming the child first, must restore the tree.
    u.t.swap(u.a, u.r);
    u.t.swap(u.a, u.r);
    EXPECT_EQ(ints_t({5, 2, 3, 1, 4}), inorder(u.t));
    EXPECT_TRUE(wellformed(u.t));
    // The opposite of swap: the nodes stay where they are and their values change, so R now reads
    // 2.
    u.t.swapdata(u.r, u.a);
    EXPECT_EQ(2, bintval(u.t, u.r));
    // A1 had taken B's place as R's right child, so exchanging R's children brings it to the left.
    u.t.flip(u.r);
    EXPECT_EQ(u.a1, u.t.leftof(u.r));
    EXPECT_TRUE(wellformed(u.t));
}

TEST(Bintree, PrunesAndRemoves) {
    {
        bintsample_t s;
        // Takes away what is below A and keeps A itself, so two of the five nodes go.
        s.t.prune(s.a);
        EXPECT_TRUE(s.t.isleaf(s.a));
        EXPECT_EQ(3u, s.t.countnodes());
        EXPECT_TRUE(wellformed(s.t));
    }
    {
        bintsample_t s;
        // A separate copy, because remove sets the position it is given to nil.
        pos_t a = s.a;
        s.t.remove(a);
        EXPECT_TRUE(a.isnil());
        EXPECT_FALSE(s.t.haslof(s.r));
        EXPECT_EQ(s.b, s.t.rightof(s.r));
        EXPECT_EQ(2u, s.t.countnodes());
        EXPECT_TRUE(wellformed(s.t));
        pos_t r = s.r;
        s.t.remove(r);
        EXPECT_TRUE(s.t.isempty());
        EXPECT_EQ(0u, s.t.countnodes());
        // Removing the root empties the tree but leaves the caller's position unchanged, unlike
        // the removal of A above.
        EXPECT_EQ(s.r, r);
    }
}

TEST(Bintree, PlantsASourceThatLiesBelowTheDestination) {
    bintsample_t s;
    // Everything below R becomes a copy of everything below A; R takes A's
    // value.
    s.t.plant(s.r, s.a, s.t, false);
    // The source lies inside the part being replaced, so its contents have to outlive the pruning
    // of R. R, 4 and 5 remain.
    EXPECT_EQ(3u, s.t.countnodes());
    EXPECT_EQ(ints_t({4, 2, 5}), inorder(s.t));
    EXPECT_TRUE(wellformed(s.t));
    bintsample_t k;
    // With true the destination keeps its own value, so R stays 1 between the copied 4 and 5.
    k.t.plant(k.r, k.a, k.t, true);
    EXPECT_EQ(ints_t({4, 1, 5}), inorder(k.t));
}

TEST(Bintree, PlantChecksTheSourceBeforePruning) {
    bintsample_t s;
    bintree_t strings(tid_string, 1, 4);
    strings.makeroot();
    EXPECT_RAISES(err_traits, s.t.plant(s.r, strings.getroot(), strings, false));
    EXPECT_RAISES(err_position, s.t.plant(s.r, pos_t(9, 9), s.t, false));
    // Still five nodes: both bad sources were turned down before anything below R was removed.
    EXPECT_EQ(5u, s.t.countnodes());
}

TEST(Bintree, SortsRecordsIntoBreadthFirstOrder) {
    // Two slots for each node: the sort compares slot 0, and slot 1 shows whether whole records
    // move.
    bintree_t t(tid_int4, 2, 4);
    pos_t const r = t.makeroot(iv(3), 0);
    t.setelt(r, iv(30), 1);
    pos_t const l = t.addvleft(iv(1), r, 0);
    t.setelt(l, iv(10), 1);
    pos_t const g = t.addvright(iv(2), r, 0);
    t.setelt(g, iv(20), 1);
    // A node without children has nothing to sort, which is reported as false.
    EXPECT_FALSE(t.sort(l, sod_increasing, 0));
    EXPECT_TRUE(t.sort(r, sod_increasing, 0));
    // Ascending values go to the nodes level by level, so the root gets 1. The result is not in
    // search order: in-order it reads 2, 1, 3.
    EXPECT_EQ(ints_t({1, 2, 3}), valuesof(t.getbfdata(r, bintree_t::nolimit)));
    EXPECT_EQ(ints_t({10, 20, 30}), valuesof(t.getbfdata(r, bintree_t::nolimit), 1));
    // The links are untouched; the records moved between the nodes.
    EXPECT_EQ(l, t.leftof(r));
}

TEST(Bintree, ShufflesPairsOfNodes) {
    bintree_t t(tid_int4, 1, 4);
    EXPECT_FALSE(t.shuffle());
    pos_t const r = t.makeroot(iv(1), 0);
    // A lone root has no partner to change with, but the call still succeeds; only the empty tree
    // gives false.
    EXPECT_TRUE(t.shuffle());
    EXPECT_EQ(1, bintval(t, r));
    pos_t const c = t.addvleft(iv(2), r, 0);
    // Two nodes form just one pair, so the outcome does not depend on chance: the values change
    // places.
    EXPECT_TRUE(t.shuffle());
    EXPECT_EQ(2, bintval(t, r));
    EXPECT_EQ(1, bintval(t, c));
}

TEST(Bintree, FindsAValueBreadthFirst) {
    bintsample_t s;
    poslot_t where;
    EXPECT_TRUE(s.t.findelt(s.r, iv(5), where));
    EXPECT_EQ(s.a2, where.getpos());
    EXPECT_EQ(0u, where.getslot());
    // The search stays below the start node, and 3 is in B, outside A.
    EXPECT_FALSE(s.t.findelt(s.a, iv(3), where));
}

TEST(Bintree, ChecksRaiseTheirCodes) {
    bintree_t t(tid_int4, 1, 4);
    // On a tree without nodes both checks raise, each with its own code. Once the root exists,
    // chkisempty passes.
    EXPECT_RAISES(err_state, t.chkisempty());
    EXPECT_RAISES(err_empty, t.chknotempty());
    pos_t const r = t.makeroot();
    t.chkisempty();
    // A lone root counts as leaf and root at once, so the two opposite checks below raise on it.
    t.chkisleaf(r);
    t.chkisroot(r);
    EXPECT_RAISES(err_position, t.chkisnotleaf(r));
    EXPECT_RAISES(err_position, t.chkisnotroot(r));
    EXPECT_RAISES(err_position, t.chkisleaf(pos_t(3, 3)));
    bintree_t none;
    EXPECT_RAISES(err_empty, none.getelt(r, 0));
}

TEST(Bintree, CopiesShareUntilTheFirstChange) {
    bintsample_t s;
    bintree_t c(s.t);
    // The first change to c has to part it from s.t, which must still show its five nodes.
    c.addvleft(iv(9), c.getroot(), 0);
    EXPECT_EQ(5u, s.t.countnodes());
    EXPECT_EQ(6u, c.countnodes());
    EXPECT_EQ(ints_t({4, 2, 5, 1, 3}), inorder(s.t));
}

TEST(Bintree, DeepTreesNeedNoCallStack) {
    // A chain of left children as deep as the tree is large.
    bintree_t t(tid_int4, 1, 1024);
    pos_t p = t.makeroot(iv(0), 0);
    pos_t const root = p;
    // Deep enough that a walk calling itself once for each level would be likely to exhaust the
    // call stack.
    std::uint32_t const depth = 200000;
    // Each add returns the new node, and the next one hangs below it, so every node but the last
    // has one left child.
    for (std::uint32_t i = 1; i < depth; ++i) p = t.addvleft(iv(std::int32_t(i)), p, 0);
    EXPECT_EQ(depth - 1, t.getdepth());
    // The left side of the root is 199999 nodes high and the right side empty, so the left limit
    // must be that large for the height to be measured.
    EXPECT_EQ(depth, t.getheight(root, depth, 0));
    EXPECT_EQ(depth, t.getindata(root, bintree_t::nolimit).getcount());
    // Frees 199999 nodes nested in one another, again without recursion.
    t.prune(root);
    EXPECT_EQ(1u, t.countnodes());
}

TEST(Bintree, SerialisesOnlyInAppendMode) {
    bintsample_t s;
    packetbuf_t pb;
    EXPECT_FALSE(s.t.serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
    ASSERT_TRUE(s.t.serialize(pb, true));
    bintree_t back;
    std::uint32_t at = 0;
    ASSERT_TRUE(back.deserialize(pb, at));
    EXPECT_EQ(pb.getsize(), at);
    // Positions survive the round trip, so the root is found at the same position as before.
    EXPECT_EQ(s.t.getroot(), back.getroot());
    EXPECT_EQ(ints_t({4, 2, 5, 1, 3}), inorder(back));
    EXPECT_TRUE(wellformed(back));
    bintree_t empty;
    packetbuf_t none;
    ASSERT_TRUE(empty.serialize(none, true));
    at = 0;
    // Reading an empty tree succeeds and clears what back held from the previous read.
    EXPECT_TRUE(back.deserialize(none, at));
    EXPECT_TRUE(back.isempty());
}

TEST(Bintree, RefusesLinksThatBreakTheTree) {
    // Each case breaks one link of the sample through the store's own link
    // operations, which know nothing of trees.
    struct breakage_t {
        char const * what;
        // A plain function pointer: the lambdas below may capture nothing and get the sample to
        // break as their argument.
        void (*apply)(bintsample_t &);
    };
    breakage_t const cases[] = {
        {"a child pointing back at the root", [](bintsample_t & s) { s.t.link(s.a1, bintree_t::leftlink, s.r); }},
        {"a parent link that disagrees", [](bintsample_t & s) { s.t.link(s.a1, bintree_t::uplink, s.b); }},
        {"a node reached twice", [](bintsample_t & s) { s.t.link(s.b, bintree_t::leftlink, s.a1); }},
        {"a loose node", [](bintsample_t & s) { s.t.allocnode(); }},
        {"a root with a parent", [](bintsample_t & s) { s.t.link(s.r, bintree_t::uplink, s.b); }},
    };
    for (breakage_t const & c : cases) {
        bintsample_t s;
        c.apply(s);
        packetbuf_t pb;
        // Writing does not check the links; the broken tree is written as it is and must be caught
        // on reading.
        ASSERT_TRUE(s.t.serialize(pb, true)) << c.what;
        // Holds a tree of its own, to show that a refused read changes neither the target nor the
        // offset.
        bintsample_t target;
        std::uint32_t at = 0;
        EXPECT_FALSE(target.t.deserialize(pb, at)) << c.what;
        EXPECT_EQ(0u, at) << c.what;
        EXPECT_EQ(ints_t({4, 2, 5, 1, 3}), inorder(target.t)) << c.what;
    }
    // A store of another link count.
    dlist_t list(tid_int4, 1, 4, false);
    list.addtail(iv(1), 0);
    packetbuf_t pb;
    // Qualified so that just the store is written. A root position is then packed behind it, as in
    // the form of a tree, which leaves the nodes' links as the thing to refuse.
    ASSERT_TRUE(list.list_t::serialize(pb, true));
    pos_t const root(0, 0);
    ASSERT_TRUE(pb.packfrom(rvalue_t(root), true));
    bintree_t t;
    std::uint32_t at = 0;
    EXPECT_FALSE(t.deserialize(pb, at));
}

// ---- search trees ------------------------------------------------------------------

namespace {

// 5, 3, 8, 4 inserted in that order: 5 with left child 3 (right child 4)
// and right child 8.
srchtree_t searchof(ints_t const & keys, std::uint32_t grade = 1) {
    // The grade is the number of slots for each node, and slot 0 holds the key. A repeated key is
    // dropped without an error.
    srchtree_t t(tid_int4, grade, 8);
    for (std::int32_t k : keys) t.insertv(iv(k));
    return t;
}

// Gives -1 for a nil position, so a missing child shows up as a wrong key instead of raising. Keys
// used with it should therefore not be negative.
std::int32_t bintkey(bintree_t const & t, pos_t const & p) { return p.isnil() ? -1 : bintval(t, p); }

}  // namespace

TEST(Srchtree, InsertsInOrder) {
    srchtree_t t = searchof({5, 3, 8, 4});
    pos_t const r = t.getroot();
    EXPECT_EQ(5, bintkey(t, r));
    EXPECT_EQ(3, bintkey(t, t.leftof(r)));
    EXPECT_EQ(4, bintkey(t, t.rightof(t.leftof(r))));
    EXPECT_EQ(8, bintkey(t, t.rightof(r)));
    EXPECT_EQ(ints_t({3, 4, 5, 8}), inorder(t));
    // The predecessor of 5 is the largest key on its left, 4, and the successor the smallest on
    // its right, 8. At either end of the order the answer is nil.
    EXPECT_EQ(4, bintkey(t, t.findpred(iv(5))));
    EXPECT_EQ(8, bintkey(t, t.findsucc(iv(5))));
    EXPECT_TRUE(t.findpred(iv(3)).isnil());
    EXPECT_TRUE(t.findsucc(iv(8)).isnil());
    EXPECT_TRUE(t.find(iv(7)).isnil());
    EXPECT_EQ(3, bintkey(t, t.findmin()));
    EXPECT_EQ(8, bintkey(t, t.findmax()));
    EXPECT_TRUE(srchtree_t(tid_int4, 1, 4).find(iv(1)).isnil());
}

TEST(Srchtree, DuplicatePoliciesDecideOnAnEqualKey) {
    {
        srchtree_t t = searchof({5, 3, 8, 4});
        pos_t where;
        // On a duplicate the call returns false, yet where is still set, to the node that already
        // has the key.
        EXPECT_FALSE(t.insertv(iv(5), where));
        EXPECT_EQ(t.getroot(), where);
        // Policies 2 and 3 turn an equal key down quietly, 1 raises, and an unknown number such as
        // 7 raises err_range. None of them adds a node.
        EXPECT_FALSE(t.inserta(iv(5), 2, where));
        EXPECT_FALSE(t.inserta(iv(5), 3, where));
        EXPECT_RAISES(err_duplicate, t.inserta(iv(5), 1, where));
        EXPECT_RAISES(err_range, t.inserta(iv(5), 7, where));
        EXPECT_EQ(4u, t.countnodes());
    }
    {
        srchtree_t t = searchof({5, 3, 8, 4});
        pos_t where;
        // Policy 0 admits equal keys. The new 5 goes directly right of the old one and pushes 8
        // down to its own right, which keeps the order.
        EXPECT_TRUE(t.inserta(iv(5), 0, where));
        EXPECT_EQ(where, t.rightof(t.getroot()));
        EXPECT_EQ(8, bintkey(t, t.rightof(where)));
        EXPECT_EQ(ints_t({3, 4, 5, 5, 8}), inorder(t));
        // A new key on the far side of an absent one is still placed by the
        // descent, whatever the policy.
        EXPECT_TRUE(t.inserta(iv(9), 7, where));
    }
}

TEST(Srchtree, ExtractsKeepingTheOrder) {
    srchtree_t t = searchof({5, 3, 8, 4});
    pos_t const four = t.find(iv(4));
    // The root has two children, so its predecessor 4 is moved into its place. The node itself
    // moves, not just its value, so the position four stays valid.
    EXPECT_TRUE(t.extractv(iv(5)));
    EXPECT_EQ(four, t.getroot());
    EXPECT_EQ(3, bintkey(t, t.leftof(four)));
    EXPECT_EQ(8, bintkey(t, t.rightof(four)));
    EXPECT_FALSE(t.extractv(iv(9)));
    EXPECT_TRUE(wellformed(t));
    // Every shape of node: a leaf, one child on either side, the root last.
    srchtree_t u = searchof({50, 30, 70, 20, 80, 60, 65, 10});
    // The order covers the cases: 10 and then 20 go as leaves, 70 with two children, 60 as a leaf
    // again, 50 as root with two children, 30 and 65 as roots with a right child only, 80 as the
    // last node.
    for (std::int32_t k : {10, 20, 70, 60, 50, 30, 65, 80}) {
        // Looked up anew for each key, since extractn sets the position to nil.
        pos_t p = u.find(iv(k));
        ASSERT_TRUE(p.isnotnil()) << k;
        EXPECT_TRUE(u.extractn(p)) << k;
        EXPECT_TRUE(p.isnil());
        EXPECT_TRUE(wellformed(u)) << k;
        ints_t const keys = inorder(u);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << k;
    }
    EXPECT_TRUE(u.isempty());
}

TEST(Srchtree, RotatesOnlyFromTheRightSide) {
    srchtree_t t = searchof({5, 3, 8, 4});
    pos_t const five = t.getroot(), eight = t.find(iv(8));
    // lrotate lifts a right child above its parent: 8 becomes the root with 5 on its left.
    EXPECT_TRUE(t.lrotate(eight));
    EXPECT_EQ(eight, t.getroot());
    EXPECT_EQ(five, t.leftof(eight));
    // 3 is a left child, so it cannot be lifted this way, and the root has no parent to be lifted
    // above. Both give false and change nothing.
    EXPECT_FALSE(t.lrotate(t.find(iv(3))));
    EXPECT_FALSE(t.rrotate(t.getroot()));
    EXPECT_EQ(ints_t({3, 4, 5, 8}), inorder(t));
    // The inverse: 5 is now a left child and goes back above 8.
    EXPECT_TRUE(t.rrotate(five));
    EXPECT_EQ(five, t.getroot());
    // An inner subtree changes sides: 4 moves from 3's right to 5's left.
    EXPECT_TRUE(t.rrotate(t.find(iv(3))));
    EXPECT_EQ(4, bintkey(t, t.leftof(five)));
    EXPECT_EQ(ints_t({3, 4, 5, 8}), inorder(t));
    EXPECT_TRUE(wellformed(t));
}

TEST(Srchtree, RefusesWritesIntoTheKeySlot) {
    srchtree_t t = searchof({5, 3}, 2);
    pos_t const p = t.getroot();
    // Slot 0 is the key, and a write there could break the order, so each way of changing it is
    // refused, including the writable references.
    EXPECT_RAISES(err_noalt, t.setelt(p, iv(9), 0));
    EXPECT_RAISES(err_noalt, t.geteltref(p, 0));
    EXPECT_RAISES(err_noalt, t.getofflval(0, 0));
    EXPECT_RAISES(err_noalt, t.setoffval(1, iv(9), 0));
    EXPECT_RAISES(err_noalt, t.setaltdata(p, 0, 1, false));
    t.setelt(p, iv(9), 1);
    EXPECT_EQ(9, intof(t.getelt(p, 1)));
    // Number 1 breadth first is the root's left child, the node with key 3.
    t.setoffval(1, iv(7), 1);
    EXPECT_EQ(7, intof(t.getelt(t.find(iv(3)), 1)));
    // Copies slot 0 into slot 1 at p and, with true, below it as well: the 5 and the 3 overwrite 9
    // and 7.
    t.setaltdata(p, 1, 0, true);
    EXPECT_EQ(5, intof(t.getelt(p, 1)));
    EXPECT_EQ(3, intof(t.getelt(t.find(iv(3)), 1)));
    srchtree_t strings(tid_string, 1, 4);
    string_t const a = strhdl_t::init("a", 1, 0);
    strings.insertv(rvalue_t(a));
    EXPECT_RAISES(err_type, strings.insertv(iv(1)));
}

TEST(Srchtree, RebuildsOnAnotherKey) {
    srchtree_t t(tid_int4, 2, 4);
    auto add = [&](std::int32_t key, std::int32_t alt) {
        // The second value needs its own step: the insertion takes the key, and setelt may then
        // write slot 1.
        pos_t const p = t.insertv(iv(key));
        t.setelt(p, iv(alt), 1);
    };
    add(5, 20);
    add(3, 10);
    add(7, 20);
    srchtree_t const alt = t.getalttree(1);
    // Slot 1 holds 20, 10, 20. As a key the second 20 is a duplicate, so the record of 7 is
    // dropped and two nodes remain.
    EXPECT_EQ(2u, alt.countnodes());
    EXPECT_EQ(20, bintkey(alt, alt.getroot()));
    // The former key moves to the slot the new key came from.
    EXPECT_EQ(5, intof(alt.getelt(alt.getroot(), 1)));
    pos_t const ten = alt.leftof(alt.getroot());
    EXPECT_EQ(10, bintkey(alt, ten));
    EXPECT_EQ(3, intof(alt.getelt(ten, 1)));
    EXPECT_EQ(3u, t.getalttree(0).countnodes());
}

TEST(Srchtree, InsertsTheNodesOfAnotherTree) {
    srchtree_t a = searchof({5, 3, 8});
    srchtree_t const b = searchof({4, 5, 9});
    // 4 and 9 are new and 5 is already there, so two are counted.
    EXPECT_EQ(2u, a.insertt(b, b.getroot()));
    EXPECT_EQ(ints_t({3, 4, 5, 8, 9}), inorder(a));
    srchtree_t const joined(searchof({1}), b);
    EXPECT_EQ(ints_t({1, 4, 5, 9}), inorder(joined));
    // The tree is its own source here; every key is a duplicate, so the walk adds nothing to what
    // it reads.
    EXPECT_EQ(0u, a.insertt(a, a.getroot()));
    srchtree_t strings(tid_string, 1, 4);
    EXPECT_RAISES(err_traits, a.insertt(strings, strings.getroot()));
    // By slot and depth: only the root's and its children's keys.
    srchtree_t c(tid_int4, 1, 4);
    // With a depth of 0 each call adds just the root's key, 5 and 6. The start position comes from
    // a second tree, which works because the same insertions give the same positions.
    EXPECT_EQ(2u, c.insertt(searchof({5, 3, 8, 4}), searchof({5, 3, 8, 4}).getroot(), 0, 0) +
                      c.insertt(searchof({6, 2}), searchof({6, 2}).getroot(), 0, 0));
    EXPECT_EQ(ints_t({5, 6}), inorder(c));
}

TEST(Srchtree, RefusesKeysOutOfOrderWhenRead) {
    srchtree_t t = searchof({5, 3, 8, 4});
    packetbuf_t good;
    ASSERT_TRUE(t.serialize(good, true));
    srchtree_t back;
    std::uint32_t at = 0;
    ASSERT_TRUE(back.deserialize(good, at));
    EXPECT_EQ(ints_t({3, 4, 5, 8}), inorder(back));
    // Exchanging two records (not the links) breaks the order.
    bintree_t broken(t);
    // Done on a bintree_t copy, since a search tree guards its key slot. 8 is now the root with 5
    // on its right: the links hold but the order does not.
    broken.swapdata(t.getroot(), t.find(iv(8)));
    packetbuf_t bad;
    ASSERT_TRUE(broken.serialize(bad, true));
    at = 0;
    // Refused with the offset still 0, and back keeps the tree it read before.
    EXPECT_FALSE(back.deserialize(bad, at));
    EXPECT_EQ(0u, at);
    EXPECT_EQ(ints_t({3, 4, 5, 8}), inorder(back));
}

TEST(Srchtree, KeepsOrderUnderRandomOperations) {
    std::set<std::int32_t> model;
    srchtree_t t(tid_int4, 1, 64);
    std::uint32_t seed = 12345;
    auto next = [&] {
        // The multiplication wraps at 32 bits, as intended for this generator. Keys run from 0 to
        // 499, few enough for repeated keys and successful removals to be frequent.
        seed = seed * 1103515245u + 12345u;
        return std::int32_t((seed >> 16) % 500);
    };
    for (int i = 0; i < 20000; ++i) {
        std::int32_t const k = next();
        // Every third step removes, so there are two insertions for each removal and the tree
        // fills up.
        if (i % 3 == 2) {
            EXPECT_EQ(model.erase(k) == 1, t.extractv(iv(k)));
        } else {
            pos_t where;
            EXPECT_EQ(model.insert(k).second, t.insertv(iv(k), where));
        }
        // Both checks walk the entire tree, so they run at 21 of the 20000 steps, with a last
        // comparison of keys and node count after the loop.
        if (i % 997 == 0) {
            ASSERT_TRUE(wellformed(t));
            EXPECT_EQ(ints_t(model.begin(), model.end()), inorder(t));
        }
    }
    EXPECT_EQ(model.size(), t.countnodes());
    EXPECT_EQ(ints_t(model.begin(), model.end()), inorder(t));
}
