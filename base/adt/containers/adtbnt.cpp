// The binary tree over its node store: link primitives, the five walks with
// their cursors, numbering, building by the insertion rule, pruning, swaps,
// sorting and the checked serialised form.
#include "adt/containers/adtbnt.h"

#include <algorithm>
#include <utility>

#include "adt/containers/adttup.h"
#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

// A walk entry {node, level} of the breadth-first, pre-order and in-order
// cursors.
poslot_t entryof(rvalue_t const & v) { return static_cast<poslot_t const &>(v); }

// The post-order entry's flags: the node's children are done; the node is
// the last of its parent's children to be walked.
constexpr std::uint32_t childrendone = 1;
// Separate bits, since one entry may carry both: a last child with children of its own starts with
// 2 and stands at 3 (2 | 1) by the time ponext returns it.
constexpr std::uint32_t lastchild = 2;

}  // namespace

// One empty tree shared by all callers, built on the first call and handed out const.
bintree_t const & bintree_t::sample() {
    static bintree_t const empty;
    return empty;
}

// The 3 is the number of links a node has: up, left and right. isconsistent refuses a store with
// any other count, so the value here, in create and in the subtree constructor must stay the same.
bintree_t::bintree_t(typeid_t t, std::uint32_t grade, std::uint32_t extent) : rootedlist_t(t, grade, 3, extent) {}

// Makes a tree of its own from the subtree of t at p. The new store takes t's type, grade and
// extent, which is what lets copy pass its traits check; the loose copy it returns becomes the
// root as it is.
bintree_t::bintree_t(bintree_t const & t, pos_t const & p) {
    t.chkisallocd(p);
    list_t::create(t.gettypeid(), t.getgrade(), 3, t.getextent());
    root_ = copy(p, t);
}

// Copies t and then joins u to it by getsuptree, so two non-empty trees end up under a new common
// root, t on the left and u on the right.
bintree_t::bintree_t(bintree_t const & t, bintree_t const & u) : bintree_t(t) { getsuptree(u); }

bintree_t::~bintree_t() = default;

bintree_t & bintree_t::operator=(bintree_t const & other) noexcept {
    if (&other != this) assigntree(other);
    return *this;
}

void bintree_t::create(typeid_t t, std::uint32_t grade, std::uint32_t extent) {
    // A root position means something only within the store it came from, so it is dropped before
    // the store is set up anew.
    root_.nilify();
    list_t::create(t, grade, 3, extent);
}

// ---- tests and checks ---------------------------------------------------------------

bool bintree_t::isleft(pos_t const & p) const noexcept {
    // A root has no parent and so is neither a left nor a right child. predof and succof rely on
    // that to end their climb.
    pos_t const q = up(p);
    return q.isnotnil() && leftof(q) == p;
}

bool bintree_t::isright(pos_t const & p) const noexcept {
    pos_t const q = up(p);
    return q.isnotnil() && rightof(q) == p;
}

void bintree_t::chkisleaf(pos_t const & p) const {
    if (!isleaf(p)) KVN_RAISE(err_position);
}

void bintree_t::chkisroot(pos_t const & p) const {
    if (!isroot(p)) KVN_RAISE(err_position);
}

void bintree_t::chkisnotleaf(pos_t const & p) const {
    if (isleaf(p)) KVN_RAISE(err_position);
}

void bintree_t::chkisnotroot(pos_t const & p) const {
    if (isroot(p)) KVN_RAISE(err_position);
}

// ---- navigation ---------------------------------------------------------------------

pos_t bintree_t::sibof(pos_t const & p) const noexcept {
    // Nil has two meanings here: p has no parent, or p is an only child.
    pos_t const q = up(p);
    if (q.isnil()) return pos_t();
    return leftof(q) == p ? rightof(q) : leftof(q);
}

// Follows left links down from p, and gives p itself when it has no left child. In order, the
// result is the first node of p's subtree, which is also the free place where insleft and insup
// hang a displaced subtree.
pos_t bintree_t::getleftmost(pos_t const & p) const noexcept {
    if (!isnode(p)) return pos_t();
    pos_t n = p;
    for (pos_t l = leftof(n); l.isnotnil(); l = leftof(n)) n = l;
    return n;
}

pos_t bintree_t::getrightmost(pos_t const & p) const noexcept {
    if (!isnode(p)) return pos_t();
    pos_t n = p;
    for (pos_t r = rightof(n); r.isnotnil(); r = rightof(n)) n = r;
    return n;
}

// In-order predecessor. With a left child it is the last node of the left subtree. Without one,
// the climb goes on while the node is a left child, and the parent reached next is the answer. For
// the first node in order the climb ends at the root, whose parent is nil, so nil is returned.
pos_t bintree_t::predof(pos_t const & p) const noexcept {
    if (!isnode(p)) return pos_t();
    if (haslof(p)) return getrightmost(leftof(p));
    pos_t n = p;
    while (isleft(n)) n = up(n);
    return up(n);
}

// Mirror of predof. For example, with 10 at the root, 5 on its left and 7 on the right of 5, the
// successor of 7 is found by climbing to 5, which is no right child, and then taking its parent
// 10.
pos_t bintree_t::succof(pos_t const & p) const noexcept {
    if (!isnode(p)) return pos_t();
    if (hasrof(p)) return getleftmost(rightof(p));
    pos_t n = p;
    while (isright(n)) n = up(n);
    return up(n);
}

// ---- internal orders ----------------------------------------------------------------

void bintree_t::postorder(pos_t const & p, std::vector<pos_t> & out) const {
    // The output vector is cleared before the node test, so a p that is no node leaves an empty
    // list and not the contents of an earlier call.
    out.clear();
    if (!isnode(p)) return;
    // Reversed pre-order with the right child first is post-order read
    // backwards.
    std::vector<pos_t> pending{p};
    while (!pending.empty()) {
        pos_t const n = pending.back();
        pending.pop_back();
        out.push_back(n);
        // The left child is pushed first, so the right one is popped first. For a root 1 with
        // children 2 and 3 the list grows as 1, 3, 2 and is reversed to 2, 3, 1.
        pos_t const l = leftof(n), r = rightof(n);
        if (l.isnotnil()) pending.push_back(l);
        if (r.isnotnil()) pending.push_back(r);
    }
    std::reverse(out.begin(), out.end());
}

void bintree_t::breadthfirst(pos_t const & p, std::uint32_t max, std::vector<pos_t> & out) const {
    out.clear();
    if (!isnode(p)) return;
    // out serves as result and queue at once: i is the read end and push_back the write end.
    // levels runs parallel to it, so levels[i] is the distance of out[i] from p.
    std::vector<std::uint32_t> levels{0};
    out.push_back(p);
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint32_t const level = levels[i];
        // A node at level max is listed but not expanded. With max 0 the list is p alone.
        if (level >= max) continue;
        pos_t const n = out[i];
        for (pos_t c : {leftof(n), rightof(n)}) {
            if (c.isnil()) continue;
            out.push_back(c);
            levels.push_back(level + 1);
        }
    }
}

// ---- counts and measures ------------------------------------------------------------

std::uint32_t bintree_t::countleaves(pos_t const & p) const {
    std::vector<pos_t> nodes;
    breadthfirst(p, nolimit, nodes);
    std::uint32_t n = 0;
    // Index 0 is p itself, so the loop looks at the nodes below p: a p without children gives 0.
    for (std::size_t i = 1; i < nodes.size(); ++i)
        if (!haselrof(nodes[i])) ++n;
    return n;
}

std::uint32_t bintree_t::countdown(pos_t const & p, std::uint32_t max) const {
    // The whole tree is counted from the store without a walk. That is right only while every
    // allocated node hangs below the root, so a node must not be left allocated and unlinked.
    if (isroot(p) && max == nolimit) return countnodes();
    std::vector<pos_t> nodes;
    breadthfirst(p, max, nodes);
    return std::uint32_t(nodes.size());
}

std::uint32_t bintree_t::countup(pos_t const & p, std::uint32_t max) const {
    std::uint32_t n = 0;
    // Counts the ancestors of p, at most max of them; the root has 0.
    for (pos_t q = up(p); q.isnotnil() && n < max; q = up(q)) ++n;
    return n;
}

std::uint32_t bintree_t::getdepth(pos_t const & p) const {
    // Depth is counted in links, not nodes: a lone node has depth 0, so nolimit stands for a p
    // that is no node. getheight counts nodes instead and gives 1 and 0 in these two cases.
    if (!isnode(p)) return nolimit;
    std::uint32_t deepest = 0;
    std::vector<std::pair<pos_t, std::uint32_t>> pending{{p, 0}};
    while (!pending.empty()) {
        auto const [n, level] = pending.back();
        pending.pop_back();
        if (level > deepest) deepest = level;
        for (pos_t c : {leftof(n), rightof(n)})
            if (c.isnotnil()) pending.push_back({c, level + 1});
    }
    return deepest;
}

// Computes the height bottom up and checks the balance of each node on the way. leftlimit bounds
// how far the left subtree may be higher than the right one, rightlimit the reverse; the first
// node beyond its limit raises err_index.
std::uint32_t bintree_t::getheight(pos_t const & p, std::uint32_t leftlimit, std::uint32_t rightlimit) const {
    if (!isnode(p)) return 0;
    std::vector<pos_t> nodes;
    postorder(p, nodes);
    // Heights by node identifier; children come before their parent.
    std::vector<std::uint32_t> heights(getcapacity(), 0);
    auto heightof = [&](pos_t const & c) { return c.isnil() ? 0u : heights[getid(c)]; };
    for (pos_t const & n : nodes) {
        std::uint32_t const l = heightof(leftof(n)), r = heightof(rightof(n));
        // The heights are unsigned, so each difference is taken only after the comparison that
        // keeps it from wrapping. With l = 3, r = 1 and leftlimit 1 the difference 2 exceeds the
        // limit and raises.
        if ((l > r && l - r > leftlimit) || (r > l && r - l > rightlimit)) KVN_RAISE(err_index);
        heights[getid(n)] = 1 + (l > r ? l : r);
    }
    return heights[getid(p)];
}

// ---- walks --------------------------------------------------------------------------

queue_t bintree_t::bfstart(pos_t const & p) const {
    // A p that is no node gives an empty cursor, on which the first bfnext returns nil. The walk
    // then ends at once without a special case in the caller.
    if (!isnode(p)) return queue_t::sample();
    queue_t q(tid_poslot, 1, getextent());
    q.enqueue(rvalue_t(poslot_t(p, 0)), 0);
    return q;
}

stack_t bintree_t::prstart(pos_t const & p) const {
    if (!isnode(p)) return stack_t::sample();
    stack_t s(tid_poslot, 1, getextent());
    s.push(rvalue_t(poslot_t(p, 0)), 0);
    return s;
}

stack_t bintree_t::postart(pos_t const & p) const {
    if (!isnode(p)) return stack_t::sample();
    stack_t s(tid_triple, 1, getextent());
    // Entry {node, level, flags}. The start node carries neither flag: its children are still to
    // be walked, and no entry lies beneath it that would have to be told when they are done.
    s.push(rvalue_t(triple_t(rvalue_t(p), rvalue_t(xword_t(0)), rvalue_t(xword_t(0)))), 0);
    return s;
}

// Pushes p at level and then the spine below it along course while the
// level stays at most max; reached is the last level pushed.
pos_t bintree_t::spinein(stack_t & s, pos_t p, std::uint32_t level, std::uint32_t max, std::uint32_t course,
                         std::uint32_t & reached) const {
    // Each pushed node waits on the stack until its spine below has been returned. From level 0
    // with max 1, p and one child are pushed and the loop stops there, even if the spine goes on.
    for (;;) {
        s.push(rvalue_t(poslot_t(p, level)), 0);
        reached = level;
        pos_t const next = peepnochks(p, course);
        if (next.isnil() || level >= max) return p;
        p = next;
        ++level;
    }
}

// The first spine is pushed here, before any step is taken, so max has to be known already. Pass
// the same max to innext, or the spines will be cut at different levels.
stack_t bintree_t::instart(pos_t const & p, std::uint32_t max) const {
    if (!isnode(p)) return stack_t::sample();
    stack_t s(tid_poslot, 1, getextent());
    std::uint32_t reached = 0;
    spinein(s, p, 0, max, leftlink, reached);
    return s;
}

stack_t bintree_t::rtlinstart(pos_t const & p, std::uint32_t max) const {
    if (!isnode(p)) return stack_t::sample();
    stack_t s(tid_poslot, 1, getextent());
    std::uint32_t reached = 0;
    spinein(s, p, 0, max, rightlink, reached);
    return s;
}

pos_t bintree_t::bfnext(queue_t & q, std::uint32_t max) const {
    std::uint32_t level = 0;
    return bfnext(q, level, max);
}

pos_t bintree_t::bfnext(queue_t & q, std::uint32_t & level, std::uint32_t max) const {
    if (q.isempty()) return pos_t();
    poslot_t const e = entryof(q.inspect(0));
    // The entry is copied out before it is dequeued, and the children are looked up only now.
    // Links changed below a waiting node are therefore seen when its turn comes.
    q.dequeue();
    pos_t const n = e.getpos();
    level = e.getslot();
    // The limit is tested before the children are queued, so a node at level max is returned and
    // ends its branch. A position that is no node is returned too, but not expanded.
    if (level < max && isnode(n)) {
        std::uint32_t const below = level + 1;
        level = below;
        for (pos_t c : {leftof(n), rightof(n)})
            if (c.isnotnil()) q.enqueue(rvalue_t(poslot_t(c, below)), 0);
    }
    return n;
}

pos_t bintree_t::prnext(stack_t & s, std::uint32_t max) const {
    std::uint32_t level = 0;
    return prnext(s, level, max);
}

pos_t bintree_t::prnext(stack_t & s, std::uint32_t & level, std::uint32_t max) const {
    if (s.isempty()) return pos_t();
    poslot_t const e = entryof(s.inspect(0));
    s.pop();
    pos_t const n = e.getpos();
    level = e.getslot();
    if (level < max && isnode(n)) {
        std::uint32_t const below = level + 1;
        level = below;
        // The right child is pushed first so that the left one lies on top and comes out next; the
        // other order would give the mirrored walk.
        for (pos_t c : {rightof(n), leftof(n)})
            if (c.isnotnil()) s.push(rvalue_t(poslot_t(c, below)), 0);
    }
    return n;
}

// One in-order step: down is the course of the spines (left for the walk
// from left to right), across the course taken after a node is returned.
pos_t bintree_t::innextside(stack_t & s, std::uint32_t & level, std::uint32_t max, std::uint32_t down,
                            std::uint32_t across) const {
    if (s.isempty()) return pos_t();
    poslot_t const e = entryof(s.inspect(0));
    // Popped before the spine across is pushed. Everything in the down direction of n has been
    // returned by now, so n itself is due, and the nodes on the new spine come before the entries
    // still beneath.
    s.pop();
    pos_t const n = e.getpos();
    level = e.getslot();
    if (!isnode(n)) return n;
    pos_t const next = peepnochks(n, across);
    // The across child lies one level below n, so it is entered only if n is above the limit.
    // level + 1 is passed by value, so spinein may write to level through its reached reference.
    if (next.isnotnil() && level < max) spinein(s, next, level + 1, max, down, level);
    return n;
}

pos_t bintree_t::innext(stack_t & s, std::uint32_t max) const {
    std::uint32_t level = 0;
    return innext(s, level, max);
}

pos_t bintree_t::innext(stack_t & s, std::uint32_t & level, std::uint32_t max) const {
    return innextside(s, level, max, leftlink, rightlink);
}

pos_t bintree_t::rtlinnext(stack_t & s, std::uint32_t max) const {
    std::uint32_t level = 0;
    return rtlinnext(s, level, max);
}

pos_t bintree_t::rtlinnext(stack_t & s, std::uint32_t & level, std::uint32_t max) const {
    return innextside(s, level, max, rightlink, leftlink);
}

pos_t bintree_t::ponext(stack_t & s, std::uint32_t max) const {
    std::uint32_t level = 0;
    return ponext(s, level, max);
}

pos_t bintree_t::ponext(stack_t & s, std::uint32_t & level, std::uint32_t max) const {
    if (s.isempty()) return pos_t();
    // Each round either returns the top node or pushes its children above it. A node with children
    // thus stays on the stack while they are walked and is met a second time with childrendone
    // set.
    for (;;) {
        triple_t const & top = s.inspect(0);
        // Node, level and flags are taken as values because the pop or pushes below change the
        // stack that top refers into.
        pos_t const n = static_cast<pos_t const &>(top.getheadval());
        std::uint32_t const l = static_cast<xword_t const &>(top.getbodyval());
        std::uint32_t const flags = static_cast<xword_t const &>(top.gettailval());
        level = l;
        bool const descend = (flags & childrendone) == 0 && l < max && isnode(n) && haselrof(n);
        if (!descend) {
            s.pop();
            // When the last child leaves, the entry now on top is its parent. Marking it keeps the
            // next call from descending again. Example: root with children a and b. The pushes are
            // b (flag 2), then a (flag 0); a is returned, then b, which marks the root, and the
            // third call returns the root.
            if ((flags & lastchild) != 0 && !s.isempty()) {
                triple_t & parent = s.probe(0);
                std::uint32_t const pf = static_cast<xword_t const &>(parent.gettailval());
                parent.settailval(rvalue_t(xword_t(pf | childrendone)));
            }
            return n;
        }
        pos_t const l1 = leftof(n), r1 = rightof(n);
        if (r1.isnotnil())
            s.push(rvalue_t(triple_t(rvalue_t(r1), rvalue_t(xword_t(l + 1)), rvalue_t(xword_t(lastchild)))), 0);
        if (l1.isnotnil()) {
            // The left child is the last one walked only if there is no right child. Without the
            // flag here such a parent would never be marked and its children would be pushed again
            // and again.
            std::uint32_t const lf = r1.isnil() ? lastchild : 0;
            s.push(rvalue_t(triple_t(rvalue_t(l1), rvalue_t(xword_t(l + 1)), rvalue_t(xword_t(lf)))), 0);
        }
    }
}

dlist_t bintree_t::getbfdata(pos_t const & p, std::uint32_t max) const {
    return copywalk(bfstart(p), [&](queue_t & q) { return bfnext(q, max); });
}

dlist_t bintree_t::getprdata(pos_t const & p, std::uint32_t max) const {
    return copywalk(prstart(p), [&](stack_t & s) { return prnext(s, max); });
}

dlist_t bintree_t::getindata(pos_t const & p, std::uint32_t max) const {
    // max goes to the start as well as to each step, because instart already pushes a whole spine.
    return copywalk(instart(p, max), [&](stack_t & s) { return innext(s, max); });
}

dlist_t bintree_t::getpodata(pos_t const & p, std::uint32_t max) const {
    return copywalk(postart(p), [&](stack_t & s) { return ponext(s, max); });
}

// ---- numbering ----------------------------------------------------------------------

pos_t bintree_t::getnodeat(std::uint32_t n, pos_t const & p) const {
    // Offsets run breadth-first from p, which has offset 0. Missing children take no number, so an
    // offset tells a node's rank in the walk and says nothing about its level or side by
    // arithmetic.
    chkisallocd(p);
    if (n == 0) return p;
    std::vector<pos_t> nodes{p};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (pos_t c : {leftof(nodes[i]), rightof(nodes[i])}) {
            if (c.isnil()) continue;
            // nodes.size() is the offset the next node found will get. With n = 2 and two children
            // of p, the left one meets size 1 and is stored, the right one meets size 2 and is
            // returned. An n past the last node falls through to nil.
            if (nodes.size() == n) return c;
            nodes.push_back(c);
        }
    }
    return pos_t();
}

// Inverse of getnodeat with the same numbering; nolimit means that q does not lie in the subtree
// of p.
std::uint32_t bintree_t::getoffsetof(pos_t const & q, pos_t const & p) const {
    chkisallocd(p);
    if (q == p) return 0;
    // The root lies below no node, so once q differs from p no search is needed.
    if (q == root_) return nolimit;
    std::vector<pos_t> nodes{p};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (pos_t c : {leftof(nodes[i]), rightof(nodes[i])}) {
            if (c.isnil()) continue;
            if (c == q) return std::uint32_t(nodes.size());
            nodes.push_back(c);
        }
    }
    return nolimit;
}

// ---- link primitives ----------------------------------------------------------------

void bintree_t::llink(pos_t const & p, pos_t const & c) { relinkside(p, leftlink, c); }

void bintree_t::rlink(pos_t const & p, pos_t const & c) { relinkside(p, rightlink, c); }

void bintree_t::lunlink(pos_t const & p, pos_t const & c) { unlinkside(p, leftlink, c); }

void bintree_t::runlink(pos_t const & p, pos_t const & c) { unlinkside(p, rightlink, c); }

void bintree_t::relinkside(pos_t const & parent, std::uint32_t course, pos_t const & child) {
    // Sets both ends of one link. A child that was at this place before keeps its uplink to the
    // parent, so callers must detach or move it themselves. A nil child just clears the place.
    linknochks(parent, course, child);
    if (child.isnotnil()) linknochks(child, uplink, parent);
}

void bintree_t::unlinkside(pos_t const & parent, std::uint32_t course, pos_t const & child) {
    linknochks(parent, course, pos_t());
    if (child.isnotnil()) linknochks(child, uplink, pos_t());
}

// Puts n, which may be nil, where p hangs, at the root or under p's parent. Only the link above p
// changes: p keeps its own children, and callers that want them elsewhere move them separately.
void bintree_t::takeplace(pos_t const & p, pos_t const & n) {
    pos_t const q = up(p);
    if (q.isnil()) {
        setroot(n);
        return;
    }
    // The side is read from the parent while it still points to p; after the relink p could no
    // longer be told apart as left or right.
    relinkside(q, leftof(q) == p ? leftlink : rightlink, n);
    linknochks(p, uplink, pos_t());
}

// Lifts x above its parent q, where side is the side of q on which x must hang; otherwise nothing
// is changed and the result is false. In-order sequence is kept. Example: q = 10, its right child
// x = 20 and x's left child 15. Afterwards 20 is on top, 10 is its left child and 15 the right
// child of 10, still read as 10, 15, 20.
bool bintree_t::rotateup(pos_t const & x, std::uint32_t side) {
    pos_t const q = up(x);
    if (q.isnil() || linkof(q, side) != x) return false;
    std::uint32_t const other = side == leftlink ? rightlink : leftlink;
    // x's inner subtree moves over to q, into x's place.
    pos_t const inner = linkof(x, other);
    unlinkside(x, other, inner);
    unlinkside(q, side, x);
    relinkside(q, side, inner);
    // x must take over q's place before q is hung below x, since q's uplink is what leads to that
    // place.
    takeplace(q, x);
    relinkside(x, other, q);
    return true;
}

// Frees a node that has at most one child and closes the gap with that child, or with nil for a
// leaf. Both links to the child are cut first, so the freed node no longer takes part in the tree.
// If p is the root, the child becomes the root, and a lone root leaves the tree empty.
void bintree_t::shave(pos_t & p) {
    pos_t const l = leftof(p), r = rightof(p);
    assert(l.isnil() || r.isnil());
    pos_t const child = l.isnotnil() ? l : r;
    if (l.isnotnil()) unlinkside(p, leftlink, l);
    if (r.isnotnil()) unlinkside(p, rightlink, r);
    takeplace(p, child);
    freenode(p);
}

void bintree_t::setroot(pos_t const & p) {
    // A root must have no uplink: climbs end on it, and isconsistent rejects a tree whose root has
    // one. The previous root is not touched, so the caller decides where it goes.
    if (p.isnotnil()) linknochks(p, uplink, pos_t());
    root_ = p;
}

// ---- insertion rule -----------------------------------------------------------------

void bintree_t::insroot(pos_t const & n) {
    pos_t const old = root_;
    setroot(n);
    if (old.isnotnil()) insleft(n, old);
}

bool bintree_t::insup(pos_t const & p, pos_t const & n) {
    if (isroot(p)) return false;
    // takeplace also clears p's uplink, so p is loose for a moment and can then be hung, with its
    // whole subtree, below the leftmost node of n.
    takeplace(p, n);
    llink(getleftmost(n), p);
    return true;
}

// No node is lost when the left place is taken: n goes between p and the old left subtree, which
// moves below n's leftmost node. The in-order sequence then reads old subtree, n's subtree, p.
void bintree_t::insleft(pos_t const & p, pos_t const & n) {
    pos_t const old = leftof(p);
    if (old.isnotnil()) lunlink(p, old);
    llink(p, n);
    if (old.isnotnil()) llink(getleftmost(n), old);
}

// Mirror of insleft: in order p, n's subtree and then the old right subtree. srchtree_t::addchild
// depends on this when it adds an equal value.
void bintree_t::insright(pos_t const & p, pos_t const & n) {
    pos_t const old = rightof(p);
    if (old.isnotnil()) runlink(p, old);
    rlink(p, n);
    if (old.isnotnil()) rlink(getrightmost(n), old);
}

// ---- copies -------------------------------------------------------------------------

void bintree_t::copynochks(pos_t const & dst, pos_t const & src, bintree_t const & t) {
    // An explicit stack of {source node, its copy} pairs stands in for recursion, so the depth of
    // the tree does not load the call stack. Children dst already has are kept: each insertion
    // pushes them one node further down, to the end of the copied left or right spine.
    std::vector<std::pair<pos_t, pos_t>> pending{{src, dst}};
    while (!pending.empty()) {
        auto const [from, to] = pending.back();
        pending.pop_back();
        pos_t const l = t.leftof(from), r = t.rightof(from);
        if (l.isnotnil()) {
            pos_t const c = allocnode();
            // The new node is hung in before its elements are copied. If that copying throws, the
            // node can be reached from the top, and the cleanup in copy frees it with the rest.
            insleft(to, c);
            seteltnochks(c, l, t);
            pending.push_back({l, c});
        }
        if (r.isnotnil()) {
            pos_t const c = allocnode();
            insright(to, c);
            seteltnochks(c, r, t);
            pending.push_back({r, c});
        }
    }
}

pos_t bintree_t::copy(pos_t const & src, bintree_t const & t) {
    chkhasdata();
    chkhastraits(t);
    t.chkisallocd(src);
    // The copy is loose while it is made, so even a copy from this very
    // tree never meets its own new nodes.
    pos_t const top = allocnode();
    try {
        seteltnochks(top, src, t);
        copynochks(top, src, t);
    } catch (...) {
        freesubtree(top);
        throw;
    }
    return top;
}

void bintree_t::copy(pos_t const & dst, pos_t const & src, bintree_t const & t, bool keep) {
    chkhasdata();
    chkhastraits(t);
    t.chkisallocd(src);
    chkisallocd(dst);
    if (&t == this) {
        // dst may lie below src: copy from a snapshot of the source.
        bintree_t const aside(t, src);
        copy(dst, aside.root_, aside, keep);
        return;
    }
    // keep leaves the elements of dst as they are and adds only the subtrees below src.
    if (!keep) seteltnochks(dst, src, t);
    copynochks(dst, src, t);
}

// ---- building -----------------------------------------------------------------------

pos_t bintree_t::makeroot() {
    pos_t const n = allocnode();
    insroot(n);
    return n;
}

pos_t bintree_t::makeroot(bintree_t const & t, pos_t const & p) {
    pos_t const n = copy(p, t);
    insroot(n);
    return n;
}

pos_t bintree_t::makeroot(rvalue_t const & v, std::uint32_t slot) {
    pos_t const n = allocnode(v, slot);
    insroot(n);
    return n;
}

// Common path of the add functions. The new node or subtree is made before a link is touched, so
// if make throws the tree is as it was. For the up course a root needs insroot, because insup has
// no parent to work with and declines.
template <class Make>
pos_t bintree_t::hangnew(pos_t const & p, std::uint32_t course, Make && make) {
    chkhasdata();
    chkisallocd(p);
    pos_t const n = make();
    if (course == leftlink)
        insleft(p, n);
    else if (course == rightlink)
        insright(p, n);
    else if (isroot(p))
        insroot(n);
    else
        insup(p, n);
    return n;
}

pos_t bintree_t::addup(pos_t const & p) {
    return hangnew(p, uplink, [this] { return allocnode(); });
}

pos_t bintree_t::addleft(pos_t const & p) {
    return hangnew(p, leftlink, [this] { return allocnode(); });
}

pos_t bintree_t::addright(pos_t const & p) {
    return hangnew(p, rightlink, [this] { return allocnode(); });
}

pos_t bintree_t::addvup(rvalue_t const & v, pos_t const & p, std::uint32_t slot) {
    return hangnew(p, uplink, [&] { return allocnode(v, slot); });
}

pos_t bintree_t::addvleft(rvalue_t const & v, pos_t const & p, std::uint32_t slot) {
    return hangnew(p, leftlink, [&] { return allocnode(v, slot); });
}

pos_t bintree_t::addvright(rvalue_t const & v, pos_t const & p, std::uint32_t slot) {
    return hangnew(p, rightlink, [&] { return allocnode(v, slot); });
}

pos_t bintree_t::addsup(bintree_t const & t, pos_t const & src, pos_t const & p) {
    chkhasdata();
    chkisallocd(p);
    pos_t const n = copy(src, t);
    // Unlike addup, nothing is put above the root here: insup declines, and the finished copy is
    // freed so that it does not stay allocated outside the tree.
    if (!insup(p, n)) {
        freesubtree(n);
        return pos_t();
    }
    return n;
}

pos_t bintree_t::addsleft(bintree_t const & t, pos_t const & src, pos_t const & p) {
    return hangnew(p, leftlink, [&] { return copy(src, t); });
}

pos_t bintree_t::addsright(bintree_t const & t, pos_t const & src, pos_t const & p) {
    return hangnew(p, rightlink, [&] { return copy(src, t); });
}

// Joins u to this tree. Only when both hold nodes is a new root made, which is given no value;
// otherwise the non-empty one simply becomes the result.
pos_t bintree_t::getsuptree(bintree_t const & u) {
    if (u.isempty()) return root_;
    if (!hasdata()) {
        // A tree without a store takes u as it stands (shared until either
        // changes).
        assigntree(u);
        return root_;
    }
    chkhastraits(u);
    if (isempty()) {
        root_ = copy(u.root_, u);
        return root_;
    }
    // Copied while root_ is still the old root, so passing the tree to itself copies just the
    // nodes it had before.
    pos_t const copied = copy(u.root_, u);
    pos_t const top = allocnode();
    pos_t const old = root_;
    setroot(top);
    llink(top, old);
    rlink(top, copied);
    return top;
}

void bintree_t::plant(pos_t const & dst, pos_t const & src, bintree_t const & t, bool keep) {
    chkhasdata();
    chkisallocd(dst);
    chkhastraits(t);
    t.chkisallocd(src);
    // Copied aside first, so a source below dst (or dst itself) survives
    // the pruning.
    bintree_t const aside(t, src);
    // The checks and the snapshot come first, so a failure in them leaves the subtrees of dst in
    // place. prune removes what is below dst but keeps dst itself, which the copy then needs.
    prune(dst);
    copy(dst, aside.getroot(), aside, keep);
}

// ---- removing -----------------------------------------------------------------------

void bintree_t::freesubtree(pos_t const & top) {
    std::vector<pos_t> nodes;
    postorder(top, nodes);
    for (pos_t n : nodes) {
        pos_t const q = up(n);
        if (q.isnotnil()) {
            // The parent's link is cleared before the node is freed, or the parent of top, which
            // stays in the tree, would point to a freed place.
            if (leftof(q) == n) linknochks(q, leftlink, pos_t());
            if (rightof(q) == n) linknochks(q, rightlink, pos_t());
        }
        if (n == root_) root_.nilify();
        freenode(n);
    }
}

// Removes both subtrees of p and leaves p with its elements as a leaf.
void bintree_t::prune(pos_t const & p) {
    chkhasdata();
    chkisallocd(p);
    pos_t const l = leftof(p), r = rightof(p);
    if (l.isnotnil()) freesubtree(l);
    if (r.isnotnil()) freesubtree(r);
}

void bintree_t::remove(pos_t & p) {
    chkhasdata();
    chkisallocd(p);
    if (isroot(p)) {
        removeall();
        return;
    }
    freesubtree(p);
    p.nilify();
}

// ---- rearranging --------------------------------------------------------------------

void bintree_t::flip(pos_t const & p) {
    chkhasdata();
    chkisallocd(p);
    pos_t const l = leftof(p), r = rightof(p);
    // Mirrors p alone; the nodes below keep their own sides. The children's uplinks need no
    // change, since their parent is the same.
    linknochks(p, leftlink, r);
    linknochks(p, rightlink, l);
}

// Exchanges the places of two nodes, not their elements, so a position held elsewhere still names
// the same data afterwards. All six neighbours are read before the first write.
void bintree_t::swap(pos_t const & p, pos_t const & q) {
    chkhasdata();
    chkisallocd(p);
    chkisallocd(q);
    if (p == q) return;
    pos_t const pp = up(p), pl = leftof(p), pr = rightof(p);
    pos_t const qp = up(q), ql = leftof(q), qr = rightof(q);
    // The side under each parent is also noted beforehand, because it can no longer be derived
    // once the links are rewritten.
    std::uint32_t const pside = pp.isnotnil() && leftof(pp) == p ? leftlink : rightlink;
    std::uint32_t const qside = qp.isnotnil() && leftof(qp) == q ? leftlink : rightlink;
    // A remembered neighbour that is the partner itself becomes the node.
    auto swapped = [&](pos_t const & x) { return x == p ? q : x == q ? p : x; };
    linknochks(p, uplink, swapped(qp));
    linknochks(p, leftlink, swapped(ql));
    linknochks(p, rightlink, swapped(qr));
    linknochks(q, uplink, swapped(pp));
    linknochks(q, leftlink, swapped(pl));
    linknochks(q, rightlink, swapped(pr));
    for (pos_t const & n : {p, q})
        for (pos_t c : {leftof(n), rightof(n)})
            if (c.isnotnil()) linknochks(c, uplink, n);
    // If one node was the other's parent, that link has been set above already. Writing it again
    // through the old side would make a node point to itself.
    if (qp.isnotnil() && qp != p) linknochks(qp, qside, p);
    if (pp.isnotnil() && pp != q) linknochks(pp, pside, q);
    if (up(p).isnil()) root_ = p;
    if (up(q).isnil()) root_ = q;
}

// Sorts the elements and leaves the shape alone: the records are copied out breadth-first, sorted,
// and dealt back in the same order. With 5 at the root and 2 and 9 as children, increasing order
// gives 2 at the root, then 5 and 9. If the sort fails, nothing has been written.
bool bintree_t::sort(pos_t const & p, srtorder_t order, std::uint32_t slot) {
    dlist_t records = getbfdata(p, nolimit);
    if (!records.sort(order, slot)) return false;
    std::vector<pos_t> nodes;
    breadthfirst(p, nolimit, nodes);
    std::uint32_t const grade = getgrade();
    pos_t r = records.gethead();
    for (pos_t const & n : nodes) {
        // All slots of a record move together, so alternative values stay with the value they
        // belong to.
        for (std::uint32_t s = 0; s < grade; ++s) list_t::setelt(n, records.getelt(r, s), s);
        records.movenext(r, true);
    }
    return true;
}

// Breadth-first, so of several matches one nearest to p is found. where is written only on
// success.
bool bintree_t::findelt(pos_t const & p, rvalue_t const & v, poslot_t & where) const {
    chkisallocd(p);
    std::vector<pos_t> nodes;
    breadthfirst(p, nolimit, nodes);
    for (pos_t const & n : nodes) {
        std::uint32_t const slot = findeltnochks(n, v, sod_increasing);
        if (slot != nolimit) {
            where.setposlot(n, slot);
            return true;
        }
    }
    return false;
}

// ---- serialised form ----------------------------------------------------------------

bool bintree_t::isconsistent(listimpl_t const * store, pos_t const & root) {
    if (store == nullptr) return root.isnil();
    if (listimpl_t::getdimen(store) != 3) return false;
    std::uint32_t const count = listimpl_t::nallocnodes(store);
    // A store without nodes goes with a nil root, and a root that has an uplink is no root.
    if (count == 0) return root.isnil();
    if (!listimpl_t::isallocd(store, root) || listimpl_t::peepnochk(store, root, uplink).isnotnil()) return false;
    std::vector<bool> seen(listimpl_t::getcapacity(store), false);
    std::vector<pos_t> nodes{root};
    seen[listimpl_t::getnodeid(store, root)] = true;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        pos_t const n = nodes[i];
        for (std::uint32_t course : {leftlink, rightlink}) {
            pos_t const c = listimpl_t::peepnochk(store, n, course);
            if (c.isnil()) continue;
            if (!listimpl_t::isallocd(store, c)) return false;
            std::uint32_t const id = listimpl_t::getnodeid(store, c);
            // Both tests are needed. The uplink test finds a child that belongs to another parent;
            // it would pass a child named as both left and right of the same node, which only seen
            // catches. As no node is entered twice, the loop also ends on cyclic links.
            if (seen[id] || listimpl_t::peepnochk(store, c, uplink) != n) return false;
            seen[id] = true;
            nodes.push_back(c);
        }
    }
    // Finds nodes that are allocated but not reachable: with 5 allocated and 4 reached the answer
    // is false.
    return nodes.size() == count;
}

bool bintree_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    return deserializerooted(pb, pos, root_, &isconsistent);
}

// ---- srchtree_t ---------------------------------------------------------------------

srchtree_t const & srchtree_t::sample() {
    static srchtree_t const empty;
    return empty;
}

srchtree_t::srchtree_t(srchtree_t const & t, srchtree_t const & u) : srchtree_t(t) {
    if (!u.isempty()) insertt(u, u.getroot());
}

srchtree_t::~srchtree_t() = default;

srchtree_t & srchtree_t::operator=(srchtree_t const & other) noexcept {
    if (&other != this) assigntree(other);
    return *this;
}

// Descends by the key in the given slot and returns the last node looked at, with b telling how v
// stands to it. Example: 10 with right child 20, searching 15. It is greater than 10, goes right,
// is less than 20 and finds no left child, so the result is 20 with b less. Nil is returned only
// for an empty tree.
pos_t srchtree_t::bsearch(rvalue_t const & v, std::uint32_t slot, bias_t & b) const {
    b = bias_t();
    pos_t last;
    typeid_t const t = gettypeid();
    for (pos_t n = root_; n.isnotnil();) {
        last = n;
        // Decreasing order puts v on the left: b tells how v stands to the
        // node's value.
        b = testvalue(sod_decreasing, getslotof(n, slot), v, t);
        // Values that cannot be compared have no side to go to, so the search raises instead of
        // picking one.
        if (b.nd()) KVN_RAISE(err_unordered);
        if (b.eq()) break;
        n = peepnochks(n, b.gt() ? rightlink : leftlink);
    }
    return last;
}

pos_t srchtree_t::find(rvalue_t const & v) const {
    if (isempty()) return pos_t();
    bias_t b;
    pos_t const n = bsearch(v, 0, b);
    // bsearch returns a node even when v is absent, so b decides whether it is a hit.
    return b.eq() ? n : pos_t();
}

pos_t srchtree_t::insertplace(rvalue_t const & v, bias_t & b) const {
    chkhasdata();
    v.chkhastype(gettypeid());
    return bsearch(v, 0, b);
}

pos_t srchtree_t::addchild(rvalue_t const & v, pos_t const & last, bias_t const & b) {
    // Takes the node and b as bsearch left them. For less and greater that side is free. For equal
    // the node may have a right subtree: addvright puts the new node in between, and the old
    // subtree follows it, so the order holds with equal values side by side.
    return b.lt() ? addvleft(v, last, 0) : addvright(v, last, 0);
}

bool srchtree_t::inserta(rvalue_t const & v, dup_t d, pos_t & where) {
    bias_t b;
    // Nil means that the tree is empty and the value becomes the root. Otherwise the duplicate
    // rule d is looked at only when an equal value was met, and a refused insertion leaves where
    // on the node that holds it.
    pos_t const last = insertplace(v, b);
    if (last.isnil()) {
        where = makeroot(v, 0);
        return true;
    }
    where = last;
    if (b.eq()) {
        switch (d) {
            case dup_allow:
                break;
            case dup_raise:
                KVN_RAISE(err_duplicate);
            case dup_refuse:
            case 3:
                return false;
            default:
                KVN_RAISE(err_range);
        }
    }
    where = addchild(v, last, b);
    return true;
}

std::uint32_t srchtree_t::insertt(srchtree_t const & t, pos_t const & p) {
    chkhastraits(t);
    // A snapshot, so inserting into this very tree reads what was there.
    srchtree_t const source(t);
    return source.copykeyedon(*this, p, 0);
}

std::uint32_t srchtree_t::insertt(srchtree_t const & t, pos_t const & p, std::uint32_t slot, std::uint32_t max) {
    // A copy of t again serves as source, as t may be the tree that receives the keys.
    srchtree_t const source(t);
    return source.copykeys(*this, p, slot, max);
}

bool srchtree_t::extractn(pos_t & p) {
    chkhasdata();
    chkisallocd(p);
    if (haslrof(p)) {
        // The in-order predecessor takes p's place; p, moved to the
        // predecessor's place, has no right child there.
        swap(p, getrightmost(leftof(p)));
    }
    // shave takes nodes with at most one child, which the swap has ensured. Example: 10 with 5 on
    // the left, 15 on the right and 7 right of 5. 7 and 10 change places, 10 is now a leaf out of
    // order for a moment, and shaving it leaves 5, 7, 15.
    shave(p);
    return true;
}

bool srchtree_t::extractv(rvalue_t const & v) {
    // Takes out one node, the first equal one on the way down; further equal values stay.
    pos_t n = find(v);
    if (n.isnil()) return false;
    return extractn(n);
}

// Turns x up over its parent to the left, so x must be a right child; otherwise the result is
// false. rrotate is the mirror for a left child.
bool srchtree_t::lrotate(pos_t const & x) { return rotateup(x, rightlink); }

bool srchtree_t::rrotate(pos_t const & x) { return rotateup(x, leftlink); }

// Slot 0 holds the key that the tree is ordered by. Writing it in place would break the order
// under which bsearch descends, so the setters and the functions giving out writable references
// refuse it. Changing a key means extracting and inserting.
void srchtree_t::chkaltslot(std::uint32_t slot) const {
    if (slot == 0) KVN_RAISE(err_noalt);
}

void srchtree_t::setelt(pos_t const & p, rvalue_t const & v, std::uint32_t slot) {
    chkaltslot(slot);
    list_t::setelt(p, v, slot);
}

void srchtree_t::setoffval(std::uint32_t n, rvalue_t const & v, std::uint32_t slot) {
    chkaltslot(slot);
    list_t::setelt(getnodeat(n), v, slot);
}

lvalue_t srchtree_t::geteltref(pos_t const & p, std::uint32_t slot) {
    chkaltslot(slot);
    return list_t::geteltref(p, slot);
}

lvalue_t srchtree_t::getofflval(std::uint32_t n, std::uint32_t slot) {
    chkaltslot(slot);
    return list_t::geteltref(getnodeat(n), slot);
}

lvalue_t srchtree_t::getofflval(std::uint32_t n, pos_t const & p, std::uint32_t slot) {
    chkaltslot(slot);
    return list_t::geteltref(getnodeat(n, p), slot);
}

// Only the target slot is guarded; src may be 0, which copies the keys into an alternative slot.
void srchtree_t::setaltdata(pos_t const & p, std::uint32_t dst, std::uint32_t src, bool all) {
    chkaltslot(dst);
    chkhasdata();
    chkisallocd(p);
    std::vector<pos_t> nodes;
    if (all)
        breadthfirst(p, nolimit, nodes);
    else
        nodes.push_back(p);
    for (pos_t const & n : nodes) {
        if (src == dst) continue;
        // Copied out first: the write may make the store private.
        lvalue_t const target = list_t::geteltref(n, dst);
        clonval(target, getslotof(n, src), gettypeid());
    }
}

srchtree_t srchtree_t::getalttree(std::uint32_t k) const {
    std::uint32_t const grade = getgrade();
    // With slot 0 or no alternative slot there is nothing to order anew, and a copy of the tree is
    // returned. Otherwise a new tree of the same traits is filled with this tree's records, keyed
    // on slot k.
    if (isempty() || k == 0 || grade == 1) return *this;
    srchtree_t out(gettypeid(), grade, getextent());
    copykeyedon(out, root_, k);
    return out;
}

bool srchtree_t::isordered(bool strict) const {
    if (isempty()) return true;
    typeid_t const t = gettypeid();
    pos_t prev = getleftmost(root_);
    // Comparing each node with its in-order successor is enough, since order carries over from
    // neighbour to neighbour. A child-with-parent test would miss a value misplaced deeper in a
    // subtree.
    for (pos_t n = succof(prev); n.isnotnil(); n = succof(n)) {
        bias_t const b = testelts(sod_increasing, getslotof(prev, 0), getslotof(n, 0), t);
        // Written as what is accepted, so a result that is neither less nor equal fails. 1, 3, 3
        // passes with strict false and fails with strict true.
        if (!(b.lt() || (!strict && b.eq()))) return false;
        prev = n;
    }
    return true;
}

bool srchtree_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    return readwhole(pos, [&](std::uint32_t & at) {
        // Read into a separate tree and taken over only after the order check as well, so a
        // refused input leaves this tree unchanged. The check is not strict because inserta can
        // store equal values under dup_allow.
        srchtree_t read;
        if (!read.bintree_t::deserialize(pb, at)) return false;
        if (!read.isordered(false)) return false;
        assigntree(read);
        return true;
    });
}

}  // namespace kvn
