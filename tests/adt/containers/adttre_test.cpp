// General trees: the two walks with their levels and depth limits, the
// breadth-first numbering, counts and levels, the building operations and
// their refusals at the root, copies of subtrees (also from the tree itself),
// sibling moves, pruning and removal, sorting, the exchange of values, and
// the serialised form with its refusal of link structures that are no tree.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adt/containers/adttre.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"
#include "bytekit.h"
#include "support/kvntest.h"
#include "support/valuekit.h"

using namespace kvn;

namespace {

using kvntest::allones;
using ints_t = std::vector<std::int32_t>;

using kvntest::iv;

// Reads slot 0 as a 32-bit integer, so the tree must hold tid_int4 elements and p must be one of
// its nodes.
std::int32_t treeval(tree_t const & t, pos_t const & p) { return static_cast<std::int32_t const &>(t.getelt(p, 0)); }

// The tree in bracket form: value, then the children in order.
std::string shape(tree_t const & t, pos_t const & p) {
    // Recurses once per level, which suits the small trees here but not the very deep chain in the
    // pruning test. A leaf is its bare value, so the sample tree reads 1(2(4,5),3).
    std::string s = std::to_string(treeval(t, p));
    pos_t c = t.down(p);
    if (c.isnil()) return s;
    s += "(";
    for (bool firstone = true; c.isnotnil(); c = t.next(c), firstone = false) s += (firstone ? "" : ",") + shape(t, c);
    return s + ")";
}
std::string shape(tree_t const & t) { return t.isempty() ? "" : shape(t, t.getroot()); }

// The link invariants, checked from the outside: the root has no parent or
// siblings, every child chain starts with a nil previous link and names its
// parent, and the walk meets every allocated node once.
bool treeconsistent(tree_t const & t) {
    if (t.isempty()) return t.countnodes() == 0;
    pos_t const r = t.getroot();
    if (t.up(r).isnotnil() || t.next(r).isnotnil() || t.prev(r).isnotnil()) return false;
    // The vector is both the list of nodes still to visit and the record of those found. It grows
    // during the loop, hence the walk by index: an iterator would be invalidated by push_back.
    std::vector<pos_t> queue{r};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        pos_t before;
        for (pos_t c = t.down(queue[i]); c.isnotnil(); c = t.next(c)) {
            // The size test ends the walk when links form a ring, which would otherwise add nodes
            // forever. The link before the first child is compared with a nil position, since
            // before starts out nil for each parent.
            if (t.up(c) != queue[i] || t.prev(c) != before || queue.size() > t.countnodes()) return false;
            queue.push_back(c);
            before = c;
        }
    }
    // A smaller number here means that some allocated node cannot be reached from the root.
    return queue.size() == t.countnodes();
}

// R(A(A1, A2), B) with the values 1, 2, 3, 4, 5.
struct treesample_t {
    tree_t t{tid_int4, 1, 4};
    pos_t r, a, b, a1, a2;
    // addvdown puts a node first among the children and addvdownl puts it last, so 5 follows 4.
    // The tests use these positions directly and rely on them staying valid while the tree
    // changes.
    treesample_t() {
        r = t.makeroot(iv(1), 0);
        a = t.addvdown(iv(2), r, 0);
        b = t.addvnext(iv(3), a, 0);
        a1 = t.addvdown(iv(4), a, 0);
        a2 = t.addvdownl(iv(5), a, 0);
    }
};

ints_t treevalues(dlist_t const & l) {
    ints_t out;
    // movenext leaves p nil after the tail, which ends the loop; an empty list gives no values.
    for (pos_t p = l.gethead(); p.isnotnil(); l.movenext(p, true))
        out.push_back(static_cast<std::int32_t const &>(l.getelt(p, 0)));
    return out;
}

}  // namespace

// ---- walks and numbering ----------------------------------------------------------------

TEST(Tree, WalksBreadthFirstWithLevels) {
    treesample_t s;
    EXPECT_EQ("1(2(4,5),3)", shape(s.t));
    // bfstart fills the queue with the starting node, and each bfnext takes one node out, writes
    // its level and returns nil once the queue is drained. The limit allones lets the walk go to
    // any depth.
    queue_t q = s.t.bfstart(s.r);
    std::vector<pos_t> nodes;
    std::vector<std::uint32_t> levels;
    std::uint32_t level = 0;
    for (pos_t p = s.t.bfnext(q, level, allones); p.isnotnil(); p = s.t.bfnext(q, level, allones)) {
        nodes.push_back(p);
        levels.push_back(level);
    }
    EXPECT_EQ((std::vector<pos_t>{s.r, s.a, s.b, s.a1, s.a2}), nodes);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 1, 1, 2, 2}), levels);
    // The limit counts levels from the starting node, which is included: limit 1 from the root
    // gives the root and its children.
    EXPECT_EQ((ints_t{1, 2, 3}), treevalues(s.t.getbfdata(s.r, 1)));
    EXPECT_EQ((ints_t{2, 4, 5}), treevalues(s.t.getbfdata(s.a, allones)));
}

TEST(Tree, WalksDepthFirstDescendantsFirstLastSiblingFirst) {
    treesample_t s;
    // A node comes out after all its descendants, and the last sibling's branch comes before the
    // first's. The sample is therefore read 3, 5, 4, 2, 1, with the root last.
    kvn::stack_t st = s.t.dfstart(s.r);
    std::vector<pos_t> nodes;
    std::vector<std::uint32_t> depths;
    std::uint32_t depth = 0;
    for (pos_t p = s.t.dfnext(st, depth, allones); p.isnotnil(); p = s.t.dfnext(st, depth, allones)) {
        nodes.push_back(p);
        depths.push_back(depth);
    }
    EXPECT_EQ((std::vector<pos_t>{s.b, s.a2, s.a1, s.a, s.r}), nodes);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 2, 1, 0}), depths);
    EXPECT_EQ((ints_t{3, 2, 1}), treevalues(s.t.getdfdata(s.r, 1)));
    // Limit 0 leaves just the starting node.
    EXPECT_EQ((ints_t{1}), treevalues(s.t.getdfdata(s.r, 0)));
}

TEST(Tree, WalkStartsRefuseAPositionThatIsNoNode) {
    treesample_t s;
    // The sample has five nodes and this position names none of them, so each start must raise and
    // not return an empty walk.
    pos_t const stray(7, 7);
    EXPECT_RAISES(err_position, s.t.bfstart(stray));
    EXPECT_RAISES(err_position, s.t.dfstart(stray));
    EXPECT_RAISES(err_position, s.t.getoffsetof(s.a, stray));
    // Reading a value by a number past the last node raises, whereas getnodeat answers such a
    // number with nil.
    EXPECT_RAISES(err_position, s.t.getval(9, 0));
}

TEST(Tree, NumbersNodesBreadthFirstBothWays) {
    treesample_t s;
    std::vector<pos_t> const order{s.r, s.a, s.b, s.a1, s.a2};
    for (std::uint32_t n = 0; n < order.size(); ++n) {
        EXPECT_EQ(order[n], s.t.getnodeat(n)) << n;
        EXPECT_EQ(n, s.t.getoffsetof(order[n])) << n;
    }
    EXPECT_TRUE(s.t.getnodeat(5).isnil());
    // Numbering restarts at the given subtree root: A is 0, A1 is 1, A2 is 2.
    EXPECT_EQ(s.a2, s.t.getnodeat(2, s.a));
    // A node outside the subtree has no number there. That covers a sibling of the subtree root
    // and also its parent.
    EXPECT_EQ(allones, s.t.getoffsetof(s.b, s.a));
    EXPECT_EQ(allones, s.t.getoffsetof(s.r, s.a));
    EXPECT_EQ(4, static_cast<std::int32_t const &>(s.t.getval(3, 0)));
    std::int32_t out = 0;
    EXPECT_TRUE(s.t.getval(1, s.a, 0, lvalue_t(out)));
    EXPECT_EQ(4, out);
    // getrefval gives a writable reference into the tree. Number 4 is A2, so the change shows at
    // that position.
    static_cast<std::int32_t &>(s.t.getrefval(4, 0)) = 50;
    EXPECT_EQ(50, treeval(s.t, s.a2));
    tree_t empty;
    EXPECT_TRUE(empty.getnodeat(0).isnil());
    // An empty tree answers allones for any node asked about here, without the position error
    // raised above.
    EXPECT_EQ(allones, empty.getoffsetof(s.a));
}

// ---- counts, measures, tests -------------------------------------------------------------

TEST(Tree, CountsAndMeasures) {
    treesample_t s;
    EXPECT_EQ(3u, s.t.countleaves());
    EXPECT_EQ(2u, s.t.countleaves(s.a));
    // The starting node is not counted even when it is a leaf itself, so a leaf gives 0, and so
    // does a tree that is just a root.
    EXPECT_EQ(0u, s.t.countleaves(s.b));
    EXPECT_EQ(2u, s.t.countlevel(s.r));
    EXPECT_EQ(0u, s.t.countlevel(s.a1));
    // Counts ancestors without the node itself: A and the root. The second argument limits how
    // many steps up are taken.
    EXPECT_EQ(2u, s.t.countup(s.a1, allones));
    EXPECT_EQ(1u, s.t.countup(s.a1, 1));
    // countdown, unlike countup, includes the starting node: all five from the root, and three
    // when limited to one level.
    EXPECT_EQ(5u, s.t.countdown(s.r, allones));
    EXPECT_EQ(3u, s.t.countdown(s.r, 1));
    EXPECT_EQ(3u, s.t.countdown(s.a, allones));
    EXPECT_EQ(2u, s.t.getdepth());
    EXPECT_EQ(1u, s.t.getdepth(s.a));
    EXPECT_EQ(0u, s.t.getlevel(s.r));
    EXPECT_EQ(2u, s.t.getlevel(s.a1));
    // A position that is no node yields allones here, while navigating from it with up raises.
    EXPECT_EQ(allones, s.t.getlevel(pos_t(9, 9)));
    EXPECT_TRUE(s.t.hasmindepth(s.r, 2));
    EXPECT_FALSE(s.t.hasmindepth(s.r, 3));
    EXPECT_TRUE(s.t.hasmindepth(s.b, 0));

    tree_t one(tid_int4, 1, 4);
    // allones tells an empty tree from a lone root, whose depth is 0.
    EXPECT_EQ(allones, one.getdepth());
    EXPECT_EQ(0u, one.countleaves());
    pos_t const r = one.makeroot();
    EXPECT_EQ(0u, one.getdepth());
    EXPECT_EQ(0u, one.countleaves());
    EXPECT_TRUE(one.isodd());
    // The sample has five nodes, so isodd does not ask whether the count is odd; it holds for the
    // lone root above and not for this tree.
    EXPECT_FALSE(s.t.isodd());
    EXPECT_EQ(0u, one.getlevel(r));
}

TEST(Tree, TestsAndNavigation) {
    treesample_t s;
    EXPECT_TRUE(s.t.isdown(s.a));
    // The root is neither a first nor a last child, and isintern excludes it although it has
    // children.
    EXPECT_FALSE(s.t.isdown(s.r));
    EXPECT_TRUE(s.t.islast(s.b));
    EXPECT_FALSE(s.t.islast(s.r));
    EXPECT_TRUE(s.t.isintern(s.a));
    EXPECT_FALSE(s.t.isintern(s.r));
    EXPECT_TRUE(s.t.isleaf(s.a2));
    EXPECT_TRUE(s.t.hassiblings(s.a1, s.a2));
    // Siblings here must be two different nodes under one parent. hasrelation is looser and counts
    // a node as its own sibling.
    EXPECT_FALSE(s.t.hassiblings(s.a1, s.a1));
    EXPECT_FALSE(s.t.hassiblings(s.a1, s.b));
    EXPECT_EQ(s.a2, s.t.downl(s.a));
    // Without a position, down and downl start from the root.
    EXPECT_EQ(s.b, s.t.downl());
    EXPECT_EQ(s.a, s.t.down());
    EXPECT_EQ(s.a1, s.t.first(s.a2));
    EXPECT_EQ(s.r, s.t.first(s.r));
    EXPECT_EQ(s.a2, s.t.last(s.a1));
    // uptop climbs to the ancestor directly below the root. A child of the root is its own answer,
    // and the root has none.
    EXPECT_EQ(s.a, s.t.uptop(s.a2));
    EXPECT_EQ(s.b, s.t.uptop(s.b));
    EXPECT_TRUE(s.t.uptop(s.r).isnil());
    EXPECT_TRUE(s.t.next(s.a2).isnil());
    EXPECT_RAISES(err_position, s.t.up(pos_t(9, 9)));
}

TEST(Tree, TellsRelations) {
    treesample_t s;
    struct row_t {
        pos_t a;
        std::uint32_t family;
        pos_t b;
        bool expected;
    };
    // Read each row as "a is the family of b". Sibling and ancestor include the node itself, and a
    // nil position on either side is false.
    row_t const rows[] = {
        {s.a1, fam_parent, s.a, true},     {s.a, fam_parent, s.a1, false},    {s.a, fam_child, s.a1, true},
        {s.a2, fam_sibling, s.a1, true},   {s.a, fam_sibling, s.a, true},     {s.r, fam_sibling, s.r, true},
        {s.a1, fam_sibling, s.b, false},   {s.r, fam_ancestor, s.a2, true},   {s.a, fam_ancestor, s.a, true},
        {s.b, fam_ancestor, s.a2, false},  {s.a2, fam_descendant, s.r, true}, {s.r, fam_descendant, s.a, false},
        {pos_t(), fam_parent, s.a, false}, {s.a, fam_child, pos_t(), false},
    };
    for (row_t const & r : rows) EXPECT_EQ(r.expected, s.t.hasrelation(r.a, r.family, r.b)) << r.family;
    // The nil position is answered before the family is checked, so even the unknown family 9
    // gives false here and raises nothing.
    EXPECT_FALSE(s.t.hasrelation(pos_t(), 9, s.a));
    // 0 and 6 are both refused, so a family number must lie between them.
    EXPECT_RAISES(err_range, s.t.hasrelation(s.a, 0, s.b));
    EXPECT_RAISES(err_range, s.t.hasrelation(s.a, 6, s.b));
}

TEST(Tree, ChecksRaiseTheirCodes) {
    treesample_t s;
    tree_t empty(tid_int4, 1, 4);
    EXPECT_RAISES(err_state, empty.chkisempty());
    // An expected code of 0 means that the check must pass without raising.
    EXPECT_RAISES(0u, s.t.chkisempty());
    EXPECT_RAISES(err_empty, empty.chknotempty());
    EXPECT_RAISES(err_position, s.t.chkisleaf(s.a));
    EXPECT_RAISES(0u, s.t.chkisleaf(s.a1));
    EXPECT_RAISES(err_position, s.t.chkisroot(s.a));
    EXPECT_RAISES(err_position, s.t.chkisdown(s.b));
    EXPECT_RAISES(err_position, s.t.chkislast(s.a));
    EXPECT_RAISES(err_position, s.t.chkisnotleaf(s.b));
    EXPECT_RAISES(err_position, s.t.chkisnotroot(s.r));
    EXPECT_RAISES(err_position, s.t.chkhassiblings(s.a, s.a1));
    EXPECT_RAISES(0u, s.t.chkhassiblings(s.a, s.b));
}

// ---- building ------------------------------------------------------------------------

TEST(Tree, RefusesSiblingsOfTheRootAndRerootsAbove) {
    treesample_t s;
    // Without a value the refusal is a nil result; with a value the same request raises a position
    // error. Neither may leave an extra node allocated, hence the counts.
    EXPECT_TRUE(s.t.addnext(s.r).isnil());
    EXPECT_TRUE(s.t.addprev(s.r).isnil());
    EXPECT_EQ(5u, s.t.countnodes());
    EXPECT_RAISES(err_position, s.t.addvnext(iv(9), s.r, 0));
    EXPECT_EQ(5u, s.t.countnodes());
    // The place above the root is allowed: the new node becomes the root and the old root its
    // child.
    pos_t const top = s.t.addvup(iv(0), s.r, 0);
    EXPECT_EQ(top, s.t.getroot());
    EXPECT_EQ("0(1(2(4,5),3))", shape(s.t));
    EXPECT_TRUE(treeconsistent(s.t));
    // On a tree that already has nodes, makeroot adds a root above the old one and discards
    // nothing.
    s.t.makeroot(iv(-1), 0);
    EXPECT_EQ("-1(0(1(2(4,5),3)))", shape(s.t));
    EXPECT_TRUE(treeconsistent(s.t));
}

TEST(Tree, AddsInEveryPlace) {
    treesample_t s;
    // addvup takes over A2's place among the siblings and keeps A2 as its child, so A's children
    // become 4, 6(5).
    s.t.addvup(iv(6), s.a2, 0);
    s.t.addvprev(iv(7), s.a1, 0);
    s.t.addvnext(iv(8), s.a, 0);
    s.t.addvdownl(iv(9), s.b, 0);
    s.t.addvdown(iv(10), s.b, 0);
    EXPECT_EQ("1(2(7,4,6(5)),8,3(10,9))", shape(s.t));
    EXPECT_TRUE(treeconsistent(s.t));
    // The 8 went in behind A, so the root's first child is still A.
    EXPECT_EQ(s.a, s.t.down(s.r));
}

TEST(Tree, AddsAValueOnlyOfItsType) {
    treesample_t s;
    // The element type must match exactly, and the slot must exist: slot 1 is refused in a tree
    // with one slot per node. In both cases no half-built node may remain.
    EXPECT_RAISES(err_type, s.t.addvdown(rvalue_t(std::uint32_t(1)), s.a, 0));
    EXPECT_RAISES(err_index, s.t.addvdown(iv(1), s.a, 1));
    EXPECT_EQ(5u, s.t.countnodes());
    // A tree made without an element type cannot allocate any node, not even a root.
    tree_t none;
    EXPECT_RAISES(err_empty, none.makeroot());
}

TEST(Tree, InsertsACopyWithChildrenAboveANode) {
    treesample_t s;
    treesample_t other;
    // A copy of A (children A1, A2) goes above B: B becomes its first
    // child, the copied children follow it.
    pos_t const top = s.t.addsup(other.t, other.a, s.b);
    EXPECT_EQ("1(2(4,5),2(3,4,5))", shape(s.t));
    EXPECT_EQ(top, s.t.up(s.b));
    EXPECT_TRUE(s.t.isdown(s.b));
    EXPECT_TRUE(treeconsistent(s.t));
    std::uint32_t const before = s.t.countnodes();
    // addvup can place a single node above the root, but a copied subtree is refused there. The
    // node count shows that nothing copied was left behind.
    EXPECT_TRUE(s.t.addsup(other.t, other.a, s.r).isnil());
    EXPECT_TRUE(s.t.addsnext(other.t, other.a, s.r).isnil());
    EXPECT_EQ(before, s.t.countnodes());
    EXPECT_TRUE(treeconsistent(s.t));
}

TEST(Tree, CopiesSubtreesFromItselfAndFromOthers) {
    treesample_t s;
    // The destination lies inside the subtree being copied. The copy must hold A as it was before
    // the insertion, 2(4,5); reading it while it is being attached would make it meet its own new
    // nodes.
    s.t.addsdownl(s.t, s.a, s.a1);
    EXPECT_EQ("1(2(4(2(4,5)),5),3)", shape(s.t));
    EXPECT_TRUE(treeconsistent(s.t));
    tree_t const sub = s.t.subtree(s.a1);
    EXPECT_EQ("4(2(4,5))", shape(sub));
    EXPECT_TRUE(treeconsistent(sub));
    tree_t other(tid_int4, 2, 4);
    other.makeroot();
    // Both trees hold integers, but one has two slots per node and the other one, and that is
    // enough to refuse the copy.
    EXPECT_RAISES(err_traits, other.addsdown(s.t, s.a, other.getroot()));
    EXPECT_RAISES(err_position, s.t.addsdown(s.t, pos_t(9, 9), s.a));
    EXPECT_EQ(1u, other.countnodes());
}

TEST(Tree, SuperTreeJoinsTwoTrees) {
    treesample_t s;
    tree_t u(tid_int4, 1, 4);
    // With nothing to join, no new root is made and the present root is returned.
    EXPECT_EQ(s.r, s.t.supertree(u));
    u.makeroot(iv(7), 0);
    u.addvdown(iv(8), u.getroot(), 0);
    // The joining constructor adds a root with the default value 0, then the first tree and the
    // second as its children. Both are copied, so s.t keeps its shape.
    tree_t joined(s.t, u);
    EXPECT_EQ("0(1(2(4,5),3),7(8))", shape(joined));
    EXPECT_TRUE(treeconsistent(joined));
    EXPECT_EQ("1(2(4,5),3)", shape(s.t));
    tree_t none;
    // When this tree is empty, the other one is taken over as it stands, without an extra root.
    none.supertree(u);
    EXPECT_EQ("7(8)", shape(none));
}

TEST(Tree, PlantsASourceThatLiesBelowTheDestination) {
    treesample_t s;
    s.t.addvdown(iv(6), s.a1, 0);
    // Replaces A by the subtree of A1, which lies below A: 1(2(4(6),5),3) becomes 1(4(6),3). The
    // source has to be taken out before the destination is cleared, or it would be deleted with
    // it.
    s.t.plant(s.a, s.a1, s.t, false);
    EXPECT_EQ("1(4(6),3)", shape(s.t));
    EXPECT_TRUE(treeconsistent(s.t));
    treesample_t k;
    // True transfers only the source's children: B keeps its value 3 and receives copies of 4 and
    // 5. False above replaced the value too.
    k.t.plant(k.b, k.a, k.t, true);
    EXPECT_EQ("1(2(4,5),3(4,5))", shape(k.t));
    EXPECT_TRUE(treeconsistent(k.t));
}

// ---- sibling moves --------------------------------------------------------------------

TEST(Tree, MovesSiblingsByLinksOnly) {
    treesample_t s;
    s.t.addvdownl(iv(6), s.a, 0);  // A's children: 4, 5, 6
    pos_t const a3 = s.t.downl(s.a);
    // Moves the first node to just behind the second. A2 already follows A1, so nothing changes.
    s.t.setnext(s.a2, s.a1);
    EXPECT_EQ("1(2(4,5,6),3)", shape(s.t));
    s.t.setnext(s.a1, s.a2);
    EXPECT_EQ("1(2(5,4,6),3)", shape(s.t));
    // The parent's link to its first child must follow the move, since 5 now stands in front.
    EXPECT_EQ(s.a2, s.t.down(s.a));
    s.t.setprev(a3, s.a2);
    EXPECT_EQ("1(2(6,5,4),3)", shape(s.t));
    s.t.setfwd(a3);
    EXPECT_EQ("1(2(5,6,4),3)", shape(s.t));
    // A node already at the front stays there, without an error.
    s.t.setbwd(s.a2);
    EXPECT_EQ("1(2(5,6,4),3)", shape(s.t));
    s.t.setlast(s.a2);
    EXPECT_EQ("1(2(6,4,5),3)", shape(s.t));
    s.t.setfirst(s.a2);
    EXPECT_EQ("1(2(5,6,4),3)", shape(s.t));
    // The root has no siblings, so moving it does nothing and must leave the links intact.
    s.t.setfwd(s.r);
    EXPECT_TRUE(treeconsistent(s.t));
    EXPECT_RAISES(err_position, s.t.setnext(s.a1, s.b));
}

// ---- removing ------------------------------------------------------------------------

TEST(Tree, PrunesRemovesAndIsolates) {
    treesample_t s;
    // remove takes its position by reference and sets it to nil, so a copy is passed and s.a keeps
    // its value.
    pos_t a = s.a;
    s.t.remove(a);
    EXPECT_TRUE(a.isnil());
    EXPECT_EQ(s.b, s.t.down(s.r));
    EXPECT_EQ("1(3)", shape(s.t));
    EXPECT_EQ(2u, s.t.countnodes());
    EXPECT_TRUE(treeconsistent(s.t));

    treesample_t k;
    // prune deletes what is below the node and keeps the node itself.
    k.t.prune(k.a);
    EXPECT_TRUE(k.t.isleaf(k.a));
    EXPECT_EQ("1(2,3)", shape(k.t));
    // isolate removes the node's siblings: 1(2,3) becomes 1(3).
    k.t.isolate(k.b);
    EXPECT_EQ("1(3)", shape(k.t));
    EXPECT_TRUE(treeconsistent(k.t));
    pos_t r = k.t.getroot();
    k.t.remove(r);
    // Removing the root empties the tree but, unlike the removal above, does not set the passed
    // position to nil.
    EXPECT_FALSE(r.isnil());
    EXPECT_TRUE(k.t.isempty());
    EXPECT_EQ(0u, k.t.countnodes());
}

TEST(Tree, PrunesAChainTooDeepForTheCallStack) {
    tree_t t(tid_int4, 1, 1024);
    pos_t p = t.makeroot(iv(0), 0);
    // Each node gets one child, so 200000 nodes give a depth of 199999. Measuring, copying and
    // pruning must loop over the nodes; one nested call per level could exhaust the stack.
    for (std::int32_t i = 1; i < 200000; ++i) p = t.addvdown(iv(i), p, 0);
    EXPECT_EQ(199999u, t.getdepth());
    EXPECT_EQ(199999u, t.getlevel(p));
    tree_t const copied = t.subtree(t.getroot());
    EXPECT_EQ(200000u, copied.countnodes());
    t.prune(t.getroot());
    EXPECT_EQ(1u, t.countnodes());
}

// ---- whole-tree operations ------------------------------------------------------------

TEST(Tree, SortsTheBreadthFirstReadingAndKeepsTheShape) {
    tree_t t(tid_int4, 2, 4);
    pos_t const r = t.makeroot(iv(3), 0);
    t.setelt(r, iv(30), 1);
    t.setelt(t.addvdown(iv(1), r, 0), iv(10), 1);
    t.setelt(t.addvdownl(iv(2), r, 0), iv(20), 1);
    // Slot 0 is the key, and slot 1 must travel with it. The tree 3(1,2) reads 1, 2, 3 after
    // sorting, so the root receives the value 1 together with its 10.
    ASSERT_TRUE(t.sort(r, sod_increasing, 0));
    EXPECT_EQ("1(2,3)", shape(t));
    EXPECT_EQ(10, static_cast<std::int32_t const &>(t.getelt(r, 1)));
    ASSERT_TRUE(t.sort(r, sod_decreasing, 0));
    EXPECT_EQ("3(2,1)", shape(t));
    // A subtree of one node gives false, as there is nothing to sort, whereas shuffle below
    // reports true for a lone root.
    EXPECT_FALSE(t.sort(t.down(r), sod_increasing, 0));
}

TEST(Tree, ShufflesValuesInStoreOrder) {
    tree_t t(tid_int4, 1, 4);
    EXPECT_FALSE(t.shuffle());
    pos_t const r = t.makeroot(iv(1), 0);
    EXPECT_TRUE(t.shuffle());
    EXPECT_EQ("1", shape(t));
    t.addvdown(iv(2), r, 0);
    // The values change places while the nodes and their links stay, so 1(2) becomes 2(1).
    EXPECT_TRUE(t.shuffle());
    EXPECT_EQ("2(1)", shape(t));
}

TEST(Tree, FindsAValueBreadthFirst) {
    treesample_t s;
    poslot_t where;
    EXPECT_TRUE(s.t.findelt(s.r, iv(5), where));
    EXPECT_EQ(s.a2, where.getpos());
    EXPECT_EQ(0u, where.getslot());
    // The starting node is searched too, but nothing outside its subtree: 3 belongs to B and is
    // not found from A.
    EXPECT_TRUE(s.t.findelt(s.a, iv(2), where));
    EXPECT_EQ(s.a, where.getpos());
    EXPECT_FALSE(s.t.findelt(s.a, iv(3), where));
}

TEST(Tree, CopiesShareUntilTheFirstChange) {
    treesample_t s;
    tree_t copy(s.t);
    // Both trees refer to the same storage until one is written. The change to the copy must give
    // it storage of its own, or the 9 would show up in s.t as well.
    EXPECT_EQ(2u, s.t.getrefc());
    copy.addvdown(iv(9), copy.getroot(), 0);
    EXPECT_EQ("1(2(4,5),3)", shape(s.t));
    EXPECT_EQ("1(9,2(4,5),3)", shape(copy));
}

// ---- serialised form ------------------------------------------------------------------

TEST(Tree, RoundTripsThroughAPacket) {
    treesample_t s;
    packetbuf_t pb(bo_big, true);
    // When the second argument is false the tree refuses, and it must do so before writing
    // anything.
    EXPECT_FALSE(s.t.serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
    ASSERT_TRUE(s.t.serialize(pb, true));
    tree_t r;
    std::uint32_t pos = 0;
    ASSERT_TRUE(r.deserialize(pb, pos));
    // The read position ends exactly behind the data, so further values could follow in the same
    // packet.
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_EQ(shape(s.t), shape(r));
    // Positions survive the round trip: nodes return to the same places in the store, which is
    // what lets the root be written as a plain position.
    EXPECT_EQ(s.r, r.getroot());
    EXPECT_TRUE(treeconsistent(r));
}

namespace {

// A store of four links per node built link by link, then the root.
struct rawtree_t {
    list_t raw{tid_int4, 1, 4, 4};
    std::vector<pos_t> nodes;
    explicit rawtree_t(std::uint32_t n) {
        // Each node's value equals its index in the vector.
        for (std::uint32_t i = 0; i < n; ++i) nodes.push_back(raw.allocnode(iv(std::int32_t(i)), 0));
    }
    // Sets the links down and up but no sibling links. That makes a valid single child; further
    // children need their own links, which the cases below set wrongly on purpose.
    void child(std::uint32_t parent, std::uint32_t c) {
        raw.link(nodes[parent], tree_t::tochild, nodes[c]);
        raw.link(nodes[c], tree_t::toparent, nodes[parent]);
    }
    packetbuf_t packet(pos_t const & root) const {
        // The layout deserialize expects: the node store first, then the position of the root.
        packetbuf_t pb(bo_big, true);
        EXPECT_TRUE(raw.serialize(pb, true));
        EXPECT_TRUE(pb.packfrom(rvalue_t(root), true));
        return pb;
    }
};

void expecttreerefused(packetbuf_t const & pb) {
    treesample_t s;
    // Shares storage with s.t. If the count is still 2 after the refusal, the tree has neither
    // replaced nor detached its storage, and the read position must not have moved either.
    tree_t const before(s.t);
    std::uint32_t pos = 0;
    EXPECT_FALSE(s.t.deserialize(pb, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(before.getroot(), s.t.getroot());
    EXPECT_EQ(2u, s.t.getrefc());
}

}  // namespace

TEST(Tree, RefusesDataThatIsNoTree) {
    {
        rawtree_t w(2);
        w.child(0, 1);
        packetbuf_t const pb = w.packet(w.nodes[0]);
        tree_t accepted;
        std::uint32_t pos = 0;
        EXPECT_TRUE(accepted.deserialize(pb, pos));  // the well-formed base case
        // Same store as the accepted case with just the root position changed, so the refusal can
        // come from nothing else.
        expecttreerefused(w.packet(w.nodes[1]));     // a root with a parent
        expecttreerefused(w.packet(pos_t()));        // nodes but no root
    }
    {
        rawtree_t w(2);  // a child whose next sibling is itself
        w.child(0, 1);
        // A walk along the siblings would never end here, so the check must notice the repeat and
        // stop.
        w.raw.link(w.nodes[1], tree_t::tonext, w.nodes[1]);
        expecttreerefused(w.packet(w.nodes[0]));
    }
    {
        rawtree_t w(3);  // a child that names another parent
        w.child(0, 1);
        w.raw.link(w.nodes[1], tree_t::toparent, w.nodes[2]);
        expecttreerefused(w.packet(w.nodes[0]));
    }
    {
        rawtree_t w(3);  // an allocated node the root never reaches
        w.child(0, 1);
        // Nodes 0 and 1 form a proper tree by themselves; only comparing the nodes reached with
        // those allocated reveals node 2.
        expecttreerefused(w.packet(w.nodes[0]));
    }
    {
        rawtree_t w(3);  // a second child whose previous link is wrong
        w.child(0, 1);
        w.raw.link(w.nodes[1], tree_t::tonext, w.nodes[2]);
        // Node 2 names the right parent and node 1 leads to it, but its previous link is still nil
        // where node 1 is required.
        w.raw.link(w.nodes[2], tree_t::toparent, w.nodes[0]);
        expecttreerefused(w.packet(w.nodes[0]));
    }
    {
        rawtree_t w(2);  // a child that is its own parent's parent
        w.child(0, 1);
        w.raw.link(w.nodes[0], tree_t::toparent, w.nodes[1]);
        expecttreerefused(w.packet(w.nodes[0]));
    }
    {
        // A tree needs four links for each node, and this store has two. The refusal must come
        // before any tree link is followed.
        list_t two(tid_int4, 1, 2, 4);  // a store of another dimension
        pos_t const n = two.allocnode();
        packetbuf_t pb(bo_big, true);
        two.serialize(pb, true);
        pb.packfrom(rvalue_t(n), true);
        expecttreerefused(pb);
    }
    {
        treesample_t s;  // truncated data never succeeds
        packetbuf_t pb(bo_big, true);
        ASSERT_TRUE(s.t.serialize(pb, true));
        kvntest::bytes_t bytes = kvntest::bytesof(pb);
        // The root position comes last in the data, so dropping one byte leaves the store whole
        // and cuts the root short. Even then the tree must stay as it was.
        bytes.pop_back();
        expecttreerefused(kvntest::packetof(bytes, bo_big));
    }
}
