// The general tree over its node store: the four-link discipline, the
// walks, the numbering and the copies. Every walk keeps its own queue or
// stack, so no operation recurses.
#include "adt/containers/adttre.h"

#include <utility>

#include "adt/containers/adttup.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"

namespace kvn {

// ---- construction ----------------------------------------------------------------------

tree_t const & tree_t::sample() {
    // A function-local static is built on the first call and then shared by later callers, so the
    // reference stays valid for the rest of the program.
    static tree_t const empty;
    return empty;
}

tree_t::tree_t(typeid_t type, std::uint32_t grade, std::uint32_t extent) : rootedlist_t(type, grade, 4, extent) {}

// The new tree starts with a nil root and a store with t's traits, so insroot merely records the
// copied top and hangs nothing below it. p is checked against t before the store is created.
tree_t::tree_t(tree_t const & t, pos_t const & p) {
    t.chkhasdata();
    t.chkisallocd(p);
    list_t::create(t.gettypeid(), t.getgrade(), 4, t.getextent());
    insroot(copy(p, t));
}

// The base copy shares t's store, and supertree then works on this tree alone: t keeps its shape.
// With an empty u nothing more happens and the two go on sharing; with an empty t the result is a
// copy of u.
tree_t::tree_t(tree_t const & t, tree_t const & u) : rootedlist_t(t) { supertree(u); }

tree_t::~tree_t() = default;

tree_t & tree_t::operator=(tree_t const & other) noexcept {
    assigntree(other);
    return *this;
}

void tree_t::create(typeid_t type, std::uint32_t grade, std::uint32_t extent) {
    // The old root names a node of the store about to be replaced, so it is nilled before the new
    // store is made.
    root_.nilify();
    list_t::create(type, grade, 4, extent);
}

void tree_t::setelts(pos_t const & dst, pos_t const & src, tree_t const & t) {
    chkisallocd(dst);
    t.chkisallocd(src);
    list_t::setelts(dst, src, t);
}

// ---- tests and checks ------------------------------------------------------------------

bool tree_t::hassiblings(pos_t const & a, pos_t const & b) const noexcept {
    // The root is ruled out before the parents are compared, so two nodes that pass have real
    // parents and two nil links can't count as a match.
    if (a == b || !isallocd(a) || !isallocd(b) || isroot(a) || isroot(b)) return false;
    return linkof(a, toparent) == linkof(b, toparent);
}

bool tree_t::hasmindepth(pos_t const & p, std::uint32_t n) const {
    chkisallocd(p);
    if (n == 0) return true;
    std::vector<pos_t> nodes;
    std::vector<std::uint32_t> levels;
    // The collection stops at level n, so deeper nodes cost nothing. Breadth-first order puts the
    // deepest level last, which makes the last entry decide: with n 2 and only children below p it
    // is 1, and the answer is false.
    collect(p, n, nodes, &levels);
    return levels.back() >= n;
}

bool tree_t::hasrelation(pos_t const & a, std::uint32_t family, pos_t const & b) const {
    // Nil comes before the range check, so a nil position answers false even with a family outside
    // the range, while a non-nil pair with such a family raises.
    if (a.isnil() || b.isnil()) return false;
    if (family < fam_parent || family > fam_descendant) KVN_RAISE(err_range);
    if (!isallocd(a) || !isallocd(b)) return false;
    // Whether x is y or an ancestor of y; the climb is bounded by the node
    // count, so no chain of links can hold it.
    auto climbs = [this](pos_t const & x, pos_t y) {
        // The climb starts at y itself, so a node counts as its own ancestor and descendant. In a
        // tree of 5 nodes the longest path holds 5 nodes, so 5 comparisons always reach the root.
        for (std::uint32_t n = nallocnodes(); y.isnotnil() && n != 0; --n) {
            if (y == x) return true;
            y = linkof(y, toparent);
        }
        return false;
    };
    switch (family) {
        case fam_parent:
            return linkof(a, toparent) == b;
        case fam_child:
            return linkof(b, toparent) == a;
        case fam_sibling:
            return a == b || hassiblings(a, b);
        case fam_ancestor:
            return climbs(a, b);
        default:
            return climbs(b, a);
    }
}

void tree_t::chkisleaf(pos_t const & p) const {
    if (!isleaf(p)) KVN_RAISE(err_position);
}

void tree_t::chkisroot(pos_t const & p) const {
    // isroot is a bare comparison with root_, so a nil p would match the nil root of an empty
    // tree. The allocation test closes that case here.
    if (!isallocd(p) || !isroot(p)) KVN_RAISE(err_position);
}

void tree_t::chkisdown(pos_t const & p) const {
    if (!isdown(p)) KVN_RAISE(err_position);
}

void tree_t::chkislast(pos_t const & p) const {
    if (!islast(p)) KVN_RAISE(err_position);
}

void tree_t::chkisnotleaf(pos_t const & p) const {
    if (!isallocd(p) || isleaf(p)) KVN_RAISE(err_position);
}

void tree_t::chkisnotroot(pos_t const & p) const {
    // A position that is no node differs from the root as well, so it has to be refused
    // separately; otherwise it would pass as "not the root".
    if (!isallocd(p) || isroot(p)) KVN_RAISE(err_position);
}

void tree_t::chkhassiblings(pos_t const & a, pos_t const & b) const {
    if (!hassiblings(a, b)) KVN_RAISE(err_position);
}

// ---- counts and measures ---------------------------------------------------------------

void tree_t::collect(pos_t const & p, std::uint32_t max, std::vector<pos_t> & out,
                     std::vector<std::uint32_t> * levels) const {
    // The vector serves as result and work queue at once: index i reads the next node to expand
    // while its children go on at the end. With children A and B below p, and C below A, out
    // becomes p, A, B, C with levels 0, 1, 1, 2. prune, sort and the measures rely on this order.
    // max takes effect only when levels is given; without it the whole subtree is collected.
    assert(isallocd(p));
    out.clear();
    out.push_back(p);
    if (levels != nullptr) {
        levels->clear();
        levels->push_back(0);
    }
    // The loop goes by index and reads the size anew because push_back may move the vector's
    // storage, which would invalidate iterators and references into it.
    for (std::size_t i = 0; i < out.size(); ++i) {
        std::uint32_t const level = levels != nullptr ? (*levels)[i] : 0;
        if (levels != nullptr && level >= max) continue;
        for (pos_t c = linkof(out[i], tochild); c.isnotnil(); c = linkof(c, tonext)) {
            out.push_back(c);
            if (levels != nullptr) levels->push_back(level + 1);
        }
    }
}

std::uint32_t tree_t::countleaves(pos_t const & p) const {
    chkisallocd(p);
    std::vector<pos_t> nodes;
    collect(p, nolimit, nodes, nullptr);
    std::uint32_t n = 0;
    // Starting at 1 leaves out p itself, which is why a leaf counts 0 and not 1.
    for (std::size_t i = 1; i < nodes.size(); ++i)
        if (linkof(nodes[i], tochild).isnil()) ++n;
    return n;
}

std::uint32_t tree_t::countup(pos_t const & p, std::uint32_t max) const {
    chkisallocd(p);
    std::uint32_t n = 0;
    // The limit is tested before each step, so the climb ends after max ancestors: at level 5 with
    // max 2 the answer is 2, and with max 0 it is 0.
    for (pos_t a = linkof(p, toparent); a.isnotnil() && n < max; a = linkof(a, toparent)) ++n;
    return n;
}

std::uint32_t tree_t::countdown(pos_t const & p, std::uint32_t max) const {
    chkisallocd(p);
    // Every allocated node belongs to the tree, so the store's own count is the answer for the
    // whole tree and no walk is needed.
    if (isroot(p) && max == nolimit) return nallocnodes();
    std::vector<pos_t> nodes;
    std::vector<std::uint32_t> levels;
    collect(p, max, nodes, &levels);
    return std::uint32_t(nodes.size());
}

std::uint32_t tree_t::getdepth(pos_t const & p) const {
    chkisallocd(p);
    std::vector<pos_t> nodes;
    std::vector<std::uint32_t> levels;
    collect(p, nolimit, nodes, &levels);
    // The last node in breadth-first order lies on the deepest level, and p alone gives 0.
    return levels.back();
}

std::uint32_t tree_t::getlevel(pos_t const & p) const noexcept {
    // This method is noexcept, so a position that is no node is answered with nolimit and not with
    // an error.
    if (isempty() || !isallocd(p)) return nolimit;
    std::uint32_t level = 0;
    for (pos_t a = linkof(p, toparent); a.isnotnil(); a = linkof(a, toparent)) ++level;
    return level;
}

// ---- navigation ------------------------------------------------------------------------

pos_t tree_t::downl(pos_t const & p) const {
    pos_t c = down(p);
    // last raises for a position that is no node, so a leaf's nil child is handed back before it
    // gets there.
    if (c.isnil()) return c;
    return last(c);
}

pos_t tree_t::first(pos_t const & p) const {
    pos_t const parent = up(p);
    return parent.isnil() ? p : linkof(parent, tochild);
}

pos_t tree_t::last(pos_t const & p) const {
    chkisallocd(p);
    pos_t q = p;
    // The walk only goes forward from p, so its cost is the number of siblings behind p. Passing a
    // first child therefore finds the end of the whole chain, as downl and insdownl do.
    for (pos_t n = linkof(q, tonext); n.isnotnil(); n = linkof(n, tonext)) q = n;
    return q;
}

pos_t tree_t::uptop(pos_t const & p) const {
    chkisallocd(p);
    if (isroot(p)) return pos_t();
    pos_t q = p;
    // q trails one step behind a, so when a reaches the root, q is the node just below it. For a
    // child of the root the loop never runs its body and p itself is the answer.
    for (pos_t a = linkof(q, toparent); a.isnotnil() && a != root_; a = linkof(a, toparent)) q = a;
    return q;
}

// ---- walks -----------------------------------------------------------------------------

queue_t tree_t::bfstart(pos_t const & p) const {
    chkisallocd(p);
    queue_t q(tid_poslot, 1, getextent());
    q.enqueue(rvalue_t(poslot_t(p, 0)), 0);
    return q;
}

pos_t tree_t::bfnext(queue_t & q, std::uint32_t & level, std::uint32_t max) const {
    if (q.isempty()) return pos_t();
    // The entry is copied out, not referenced, since dequeue removes it from the queue before its
    // node and level are used.
    poslot_t const top = static_cast<poslot_t const &>(q.inspect(0));
    q.dequeue();
    pos_t const node = top.getpos();
    level = top.getslot();
    if (!isallocd(node)) return pos_t();
    // Children are queued before the node is handed out, so links the caller changes below it
    // afterwards don't alter what was queued for it. With max 0 nothing is queued and the walk
    // yields the start alone.
    if (level < max)
        for (pos_t c = linkof(node, tochild); c.isnotnil(); c = linkof(c, tonext))
            q.enqueue(rvalue_t(poslot_t(c, level + 1)), 0);
    return node;
}

namespace {

// One entry of the depth-first stack: {node, depth, done}.
triple_t dfentry(pos_t const & node, std::uint32_t depth) {
    return triple_t(rvalue_t(node), rvalue_t(xword_t(depth)), rvalue_t(bool1_t(false)));
}

}  // namespace

stack_t tree_t::dfstart(pos_t const & p) const {
    chkisallocd(p);
    stack_t s(tid_triple, 1, getextent());
    s.push(rvalue_t(dfentry(p, 0)), 0);
    return s;
}

// A node stays on the stack while its children are worked off above it, and is answered when it
// comes to the top again with its done flag set. With children A and B below p, and C below A, the
// walk gives B, C, A, p at depths 1, 2, 1, 0.
pos_t tree_t::dfnext(stack_t & s, std::uint32_t & depth, std::uint32_t max) const {
    for (;;) {
        if (s.isempty()) return pos_t();
        triple_t const & top = static_cast<triple_t const &>(s.inspect(0));
        // Node, depth and flag are copied here because top refers into the stack, and the pop and
        // push calls below change it.
        pos_t const node = static_cast<pos_t const &>(top.getheadval());
        std::uint32_t const d = std::uint32_t(static_cast<xword_t const &>(top.getbodyval()));
        bool const done = bool(static_cast<bool1_t const &>(top.gettailval()));
        depth = d;
        if (!isallocd(node)) {
            s.pop();
            continue;
        }
        pos_t const child = linkof(node, tochild);
        // A leaf, a node at the depth limit and a node marked done all skip the expansion and are
        // answered at once. Without the done test a parent would push its children again each time
        // it surfaced.
        if (!done && child.isnotnil() && d < max) {
            // The children go on first to last, so the last ends on top.
            for (pos_t c = child; c.isnotnil(); c = linkof(c, tonext)) s.push(rvalue_t(dfentry(c, d + 1)), 0);
            continue;
        }
        s.pop();
        // The first child lies lowest among its siblings, so it is the last of them to be answered
        // and its parent is then on top. Marking the parent at that moment, before the node is
        // returned, lets the caller remove the node without disturbing the walk. The start node
        // has no entry below it, hence the empty test.
        if (!s.isempty() && isdown(node)) {
            triple_t & parent = static_cast<triple_t &>(s.probe(0));
            static_cast<bool1_t &>(parent.gettailref()) = bool1_t(true);
        }
        return node;
    }
}

dlist_t tree_t::getbfdata(pos_t const & p, std::uint32_t max) const {
    return copywalk(bfstart(p), [&](queue_t & q) { return bfnext(q, max); });
}

dlist_t tree_t::getdfdata(pos_t const & p, std::uint32_t max) const {
    return copywalk(dfstart(p), [&](stack_t & s) { return dfnext(s, max); });
}

// ---- numbering -------------------------------------------------------------------------

pos_t tree_t::getnodeat(std::uint32_t n, pos_t const & p) const {
    chkisallocd(p);
    if (n == 0) return p;
    std::vector<pos_t> queue{p};
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < queue.size(); ++i)
        for (pos_t c = linkof(queue[i], tochild); c.isnotnil(); c = linkof(c, tonext)) {
            // Nodes are numbered as they are met, so the walk ends at the wanted one without
            // queueing the rest. With children A and B below p, and C below A, they are A 1, B 2,
            // C 3. getoffsetof must number in the same order, as the two are inverses.
            if (++number == n) return c;
            queue.push_back(c);
        }
    return pos_t();
}

std::uint32_t tree_t::getoffsetof(pos_t const & q, pos_t const & p) const {
    chkisallocd(p);
    if (q == p) return 0;
    // The root can lie below no other node, so the search is spared. The test for q equal to p
    // comes first, so the root measured from itself still gives 0.
    if (q == root_ || !isallocd(q)) return nolimit;
    std::vector<pos_t> queue{p};
    std::uint32_t number = 0;
    for (std::size_t i = 0; i < queue.size(); ++i)
        for (pos_t c = linkof(queue[i], tochild); c.isnotnil(); c = linkof(c, tonext)) {
            ++number;
            if (c == q) return number;
            queue.push_back(c);
        }
    return nolimit;
}

// ---- link primitives -------------------------------------------------------------------

void tree_t::insroot(pos_t const & n) {
    pos_t const old = root_;
    root_ = n;
    if (old.isnotnil()) insdown(n, old);
}

bool tree_t::insup(pos_t const & p, pos_t const & n) {
    // The root has no parent whose child link could name n, so the case is refused and addup goes
    // through makeroot instead.
    if (isroot(p)) return false;
    pos_t const parent = linkof(p, toparent);
    pos_t const before = linkof(p, toprev);
    pos_t const after = linkof(p, tonext);
    // All four neighbours are read before the first link is written, since the steps below
    // overwrite the links they come from. n may bring children of its own, as the top of a copy
    // does.
    pos_t const formerchild = linkof(n, tochild);
    // n takes p's place among its siblings.
    setlink(n, toparent, parent);
    setlink(n, toprev, before);
    setlink(n, tonext, after);
    // A node with no previous sibling is the one its parent's child link names, so that link must
    // move to n; otherwise the previous sibling's next link does.
    if (before.isnotnil())
        setlink(before, tonext, n);
    else
        setlink(parent, tochild, n);
    if (after.isnotnil()) setlink(after, toprev, n);
    // p heads n's children, the former ones behind it.
    setlink(p, toparent, n);
    setlink(p, toprev, pos_t());
    setlink(p, tonext, formerchild);
    if (formerchild.isnotnil()) setlink(formerchild, toprev, p);
    setlink(n, tochild, p);
    return true;
}

bool tree_t::insnext(pos_t const & p, pos_t const & n) {
    if (isroot(p)) return false;
    pos_t const after = linkof(p, tonext);
    // p's own links stay as they are except for its next link, and the parent's child link needs
    // no change because n never becomes the first child here.
    setlink(n, toparent, linkof(p, toparent));
    setlink(n, toprev, p);
    setlink(n, tonext, after);
    setlink(p, tonext, n);
    if (after.isnotnil()) setlink(after, toprev, n);
    return true;
}

bool tree_t::insprev(pos_t const & p, pos_t const & n) {
    if (isroot(p)) return false;
    pos_t const parent = linkof(p, toparent);
    pos_t const before = linkof(p, toprev);
    setlink(n, toparent, parent);
    setlink(n, tonext, p);
    setlink(n, toprev, before);
    setlink(p, toprev, n);
    if (before.isnotnil())
        setlink(before, tonext, n);
    else
        setlink(parent, tochild, n);
    return true;
}

void tree_t::insdown(pos_t const & p, pos_t const & n) {
    // n's previous link is not written: it must already be nil, which a fresh node, an unhooked
    // one or the top of a loose copy satisfies.
    pos_t const formerfirst = linkof(p, tochild);
    setlink(n, toparent, p);
    setlink(n, tonext, formerfirst);
    if (formerfirst.isnotnil()) setlink(formerfirst, toprev, n);
    setlink(p, tochild, n);
}

void tree_t::insdownl(pos_t const & p, pos_t const & n) {
    pos_t const formerfirst = linkof(p, tochild);
    // With no child yet there is no tail to append to, and insdown also sets the parent's child
    // link. Below, n's next link is left alone and must already be nil.
    if (formerfirst.isnil()) return insdown(p, n);
    pos_t const lastchild = last(formerfirst);
    setlink(n, toparent, p);
    setlink(lastchild, tonext, n);
    setlink(n, toprev, lastchild);
}

void tree_t::unhook(pos_t const & p) {
    assert(!isroot(p));
    pos_t const parent = linkof(p, toparent);
    pos_t const before = linkof(p, toprev);
    pos_t const after = linkof(p, tonext);
    // p's own links are cleared so that it meets the precondition of the ins primitives, which the
    // sibling moves call right afterwards. Its child link is untouched, so the subtree moves
    // along.
    setlink(p, toparent, pos_t());
    setlink(p, toprev, pos_t());
    setlink(p, tonext, pos_t());
    if (before.isnotnil())
        setlink(before, tonext, after);
    else
        setlink(parent, tochild, after);
    if (after.isnotnil()) setlink(after, toprev, before);
}

// ---- sibling order ---------------------------------------------------------------------

void tree_t::setfwd(pos_t const & p) {
    // next checks p and gives nil for the root and for a last sibling, so unhook is never reached
    // with the root. From A, B, C, moving A gives B, A, C.
    pos_t const after = next(p);
    if (after.isnil()) return;
    unhook(p);
    insnext(after, p);
}

void tree_t::setbwd(pos_t const & p) {
    pos_t const before = prev(p);
    if (before.isnil()) return;
    unhook(p);
    insprev(before, p);
}

void tree_t::setfirst(pos_t const & p) {
    // first answers p itself for the root as well as for a first child, so both cases end at the
    // comparison. The head is found before unhook, while p still has its parent link.
    pos_t const head = first(p);
    if (head == p) return;
    unhook(p);
    insprev(head, p);
}

void tree_t::setlast(pos_t const & p) {
    pos_t const tail = last(p);
    if (tail == p) return;
    unhook(p);
    insnext(tail, p);
}

void tree_t::setnext(pos_t const & a, pos_t const & b) {
    // The check also ensures that a and b differ and that neither is the root. Without it unhook
    // could take a out and insnext would then link it to itself.
    chkhassiblings(a, b);
    if (linkof(b, tonext) == a) return;
    unhook(a);
    insnext(b, a);
}

void tree_t::setprev(pos_t const & a, pos_t const & b) {
    chkhassiblings(a, b);
    if (linkof(b, toprev) == a) return;
    unhook(a);
    insprev(b, a);
}

// ---- copies ----------------------------------------------------------------------------

void tree_t::copynochks(pos_t const & dst, pos_t const & src, tree_t const & t) {
    // Pairs {new node, source node} whose children are still to be made;
    // the children of the node made last are made next.
    std::vector<std::pair<pos_t, pos_t>> pending{{dst, src}};
    while (!pending.empty()) {
        // The pair is taken by value, since pop_back destroys the entry and emplace_back may move
        // the others.
        auto const [made, from] = pending.back();
        pending.pop_back();
        pos_t prevmade;
        for (pos_t c = t.linkof(from, tochild); c.isnotnil(); c = t.linkof(c, tonext)) {
            pos_t const n = allocnode();
            seteltnochks(n, c, t);
            // The first copy goes in front of children the new node already has, and later copies
            // follow the one before, so source order is kept and existing children end up behind.
            // For dst with child X and source children A, B the chain becomes A, B, X.
            if (prevmade.isnil())
                insdown(made, n);
            else
                insnext(prevmade, n);
            prevmade = n;
            pending.emplace_back(n, c);
        }
    }
}

pos_t tree_t::copy(pos_t const & src, tree_t const & t) {
    chkhasdata();
    chkhastraits(t);
    t.chkisallocd(src);
    // A copy from this tree's own store reads a snapshot: the store may be
    // divided or grown while the copy is made.
    tree_t const source(t);
    pos_t const top = allocnode();
    try {
        seteltnochks(top, src, source);
        copynochks(top, src, source);
    } catch (...) {
        // The half-made copy hangs from top alone and not yet from the tree, so freeing it
        // restores the rule that each allocated node is reachable from the root.
        dropcopy(top);
        throw;
    }
    return top;
}

void tree_t::copy(pos_t const & dst, pos_t const & src, tree_t const & t, bool keep) {
    chkhasdata();
    chkhastraits(t);
    chkisallocd(dst);
    t.chkisallocd(src);
    // With dst a child of src in the same tree, nodes made below dst would turn up again as source
    // children and the copy would never end. Reading from the snapshot keeps the source fixed.
    tree_t const source(t);
    if (!keep) seteltnochks(dst, src, source);
    copynochks(dst, src, source);
}

void tree_t::dropcopy(pos_t top) {
    // prune frees what lies below and leaves top in place, so top's own links are sunk and the
    // node freed separately.
    prune(top);
    sinknochks(top, listimpl_t::allcourses);
    freenode(top);
}

// ---- building --------------------------------------------------------------------------

pos_t tree_t::makeroot() {
    chkhasdata();
    pos_t const n = allocnode();
    insroot(n);
    return n;
}

pos_t tree_t::makeroot(tree_t const & t, pos_t const & p) {
    pos_t const n = copy(p, t);
    insroot(n);
    return n;
}

pos_t tree_t::makeroot(rvalue_t const & v, std::uint32_t slot) {
    chkhasdata();
    // Type and slot are checked before the new root is made, so a refused value leaves the old
    // root in place.
    v.chkhastype(gettypeid());
    if (slot >= getgrade()) KVN_RAISE(err_index);
    pos_t const n = makeroot();
    seteltnochks(n, v, slot);
    return n;
}

pos_t tree_t::addempty(pos_t const & p, primitive_t ins) {
    chkhasdata();
    chkisallocd(p);
    pos_t n = allocnode();
    if (!(this->*ins)(p, n)) {
        // The primitives refuse only at the root. The node is then still loose and is freed, since
        // an allocated node outside the tree would break counts that rely on the store.
        freenode(n);
        return pos_t();
    }
    return n;
}

pos_t tree_t::addup(pos_t const & p) {
    chkisallocd(p);
    return isroot(p) ? makeroot() : addempty(p, &tree_t::insup);
}

pos_t tree_t::addnext(pos_t const & p) { return addempty(p, &tree_t::insnext); }
pos_t tree_t::addprev(pos_t const & p) { return addempty(p, &tree_t::insprev); }
pos_t tree_t::adddown(pos_t const & p) { return addempty(p, &tree_t::insdownp); }
pos_t tree_t::adddownl(pos_t const & p) { return addempty(p, &tree_t::insdownlp); }

pos_t tree_t::addvalue(rvalue_t const & v, pos_t const & p, std::uint32_t slot, pos_t made) {
    (void)p;
    // A nil node means the add was refused. Here that can't be answered with nil as in the plain
    // adds, because there is no node to take the value.
    if (made.isnil()) KVN_RAISE(err_position);
    seteltnochks(made, v, slot);
    return made;
}

// The value and slot are checked before the node is made, so a value that
// cannot be stored leaves no empty node behind.
#define KVN_TREE_ADDV(name, add)                                                  \
    pos_t tree_t::name(rvalue_t const & v, pos_t const & p, std::uint32_t slot) { \
        chkhasdata();                                                             \
        v.chkhastype(gettypeid());                                                \
        if (slot >= getgrade()) KVN_RAISE(err_index);                             \
        return addvalue(v, p, slot, add(p));                                      \
    }
KVN_TREE_ADDV(addvup, addup)
KVN_TREE_ADDV(addvnext, addnext)
KVN_TREE_ADDV(addvprev, addprev)
KVN_TREE_ADDV(addvdown, adddown)
KVN_TREE_ADDV(addvdownl, adddownl)
#undef KVN_TREE_ADDV

pos_t tree_t::addcopy(tree_t const & t, pos_t const & src, pos_t const & p, primitive_t ins) {
    chkisallocd(p);
    // The copy is finished before it is linked, so src may be p or an ancestor of p in the same
    // tree.
    pos_t const top = copy(src, t);
    if (!(this->*ins)(p, top)) {
        dropcopy(top);
        return pos_t();
    }
    return top;
}

pos_t tree_t::addsup(tree_t const & t, pos_t const & src, pos_t const & p) {
    return addcopy(t, src, p, &tree_t::insup);
}
pos_t tree_t::addsnext(tree_t const & t, pos_t const & src, pos_t const & p) {
    return addcopy(t, src, p, &tree_t::insnext);
}
pos_t tree_t::addsprev(tree_t const & t, pos_t const & src, pos_t const & p) {
    return addcopy(t, src, p, &tree_t::insprev);
}
pos_t tree_t::addsdown(tree_t const & t, pos_t const & src, pos_t const & p) {
    return addcopy(t, src, p, &tree_t::insdownp);
}
pos_t tree_t::addsdownl(tree_t const & t, pos_t const & src, pos_t const & p) {
    return addcopy(t, src, p, &tree_t::insdownlp);
}

pos_t tree_t::supertree(tree_t const & u) {
    if (u.isempty()) return root_;
    if (isempty()) {
        // An empty tree may still have a store. Then its traits stand and copy checks u against
        // them; only a tree without a store takes over u's traits.
        if (!hasdata()) list_t::create(u.gettypeid(), u.getgrade(), 4, u.getextent());
        insroot(copy(u.root_, u));
        return root_;
    }
    // u is copied before root_ changes, so u may be this tree itself. The new root then gets the
    // old tree as its first child and the copy as its last.
    pos_t const top = copy(u.root_, u);
    pos_t const old = root_;
    pos_t const n = allocnode();
    root_ = n;
    insdown(n, old);
    insdownl(n, top);
    return n;
}

void tree_t::plant(pos_t const & dst, pos_t const & src, tree_t const & t, bool keep) {
    chkhasdata();
    chkhastraits(t);
    chkisallocd(dst);
    t.chkisallocd(src);
    // The source is copied aside first: it may lie below dst.
    tree_t const aside(t, src);
    // dst is emptied after the source was copied aside, and the copy then finds no children to
    // stand in front of.
    prune(dst);
    copy(dst, aside.root_, aside, keep);
}

// ---- removing --------------------------------------------------------------------------

void tree_t::prune(pos_t const & p) {
    chkisallocd(p);
    std::vector<pos_t> nodes;
    collect(p, nolimit, nodes, nullptr);
    // Backwards through the breadth-first order every node's children and
    // later siblings are gone already; only its parent and its previous
    // sibling still link to it.
    for (std::size_t i = nodes.size(); i-- > 1;) {
        pos_t n = nodes[i];
        // Both neighbours are read first because sinking all courses of n clears the very links
        // that name them.
        pos_t const before = linkof(n, toprev);
        pos_t const parent = linkof(n, toparent);
        sinknochks(n, listimpl_t::allcourses);
        if (before.isnotnil())
            sinknochks(before, tonext);
        else
            sinknochks(parent, tochild);
        freenode(n);
    }
}

void tree_t::remove(pos_t & p) {
    chkisallocd(p);
    if (isroot(p)) {
        removeall();
        return;
    }
    // prune needs p still in the tree, and unhook needs its neighbour links; only when nothing
    // refers to the node any more is it freed.
    prune(p);
    unhook(p);
    freenode(p);
}

void tree_t::isolate(pos_t const & p) {
    chkisallocd(p);
    if (isroot(p)) return;
    for (pos_t s = first(p); s.isnotnil();) {
        // The next sibling is read before remove frees the node, and remove works on a copy
        // because it nils the position it is given.
        pos_t doomed = s;
        s = linkof(s, tonext);
        if (doomed != p) remove(doomed);
    }
}

// ---- whole-tree operations -------------------------------------------------------------

bool tree_t::sort(pos_t const & p, srtorder_t order, std::uint32_t slot) {
    chkisallocd(p);
    if (slot >= getgrade()) KVN_RAISE(err_index);
    // The records are copies, so writing values back can't disturb the sorted list. Both readings
    // are breadth-first, which pairs record i with node i: p 3, A 1, B 2 sorted in increasing
    // order becomes p 1, A 2, B 3. All slots of a record move together, while slot only decides
    // the order.
    dlist_t records = getbfdata(p, nolimit);
    if (!records.sort(order, slot)) return false;
    std::vector<pos_t> nodes;
    collect(p, nolimit, nodes, nullptr);
    std::uint32_t const grade = getgrade();
    pos_t r = records.gethead();
    for (pos_t const & n : nodes) {
        for (std::uint32_t s = 0; s < grade; ++s) seteltnochks(n, records.getelt(r, s), s);
        records.movenext(r, true);
    }
    return true;
}

bool tree_t::findelt(pos_t const & p, rvalue_t const & v, poslot_t & where) const {
    chkisallocd(p);
    std::vector<pos_t> queue{p};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        pos_t const n = queue[i];
        // Each node is searched before its children are queued, so a match nearer to p wins over a
        // deeper one, and where is left untouched when nothing is found.
        std::uint32_t const slot = findeltnochks(n, v, sod_increasing);
        if (slot != nolimit) {
            where = poslot_t(n, slot);
            return true;
        }
        for (pos_t c = linkof(n, tochild); c.isnotnil(); c = linkof(c, tonext)) queue.push_back(c);
    }
    return false;
}

// ---- serialised form -------------------------------------------------------------------

// Walks the child chains from the root once, marking each node: every node
// is met once, its parent and previous links name the node it was reached
// from, and the walk meets exactly the store's allocated nodes.
bool tree_t::isconsistent(listimpl_t const * store, pos_t const & root) {
    // Without a store, or with one that has no allocated nodes, the only acceptable root is nil.
    if (store == nullptr) return root.isnil();
    if (listimpl_t::getdimen(store) != 4) return false;
    std::uint32_t const count = listimpl_t::nallocnodes(store);
    if (count == 0) return root.isnil();
    if (!listimpl_t::isallocd(store, root)) return false;
    for (std::uint32_t course : {toparent, tonext, toprev})
        if (listimpl_t::peepnochk(store, root, course).isnotnil()) return false;
    std::vector<bool> seen(listimpl_t::getcapacity(store), false);
    std::vector<pos_t> queue{root};
    // Marking the root at the start makes a child chain that leads back to it fail the seen test.
    seen[listimpl_t::getnodeid(store, root)] = true;
    for (std::size_t i = 0; i < queue.size(); ++i) {
        pos_t before;
        for (pos_t c = listimpl_t::peepnochk(store, queue[i], tochild); c.isnotnil();
             c = listimpl_t::peepnochk(store, c, tonext)) {
            std::uint32_t const id = listimpl_t::getnodeid(store, c);
            // The queue holds every node met so far, so finding another when it already has count
            // entries can't be right. Together with the marks this ends the walk even when the
            // links form a ring.
            if (seen[id] || queue.size() >= count) return false;
            if (listimpl_t::peepnochk(store, c, toparent) != queue[i]) return false;
            // before starts out nil for each parent, so a first child must have a nil previous
            // link and each later one must name the sibling just passed.
            if (listimpl_t::peepnochk(store, c, toprev) != before) return false;
            seen[id] = true;
            queue.push_back(c);
            before = c;
        }
    }
    // A smaller number means that some allocated node can't be reached from the root, which the
    // counts and prune could not cope with.
    return queue.size() == count;
}

bool tree_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    // The tree test is handed to the rooted list's reader, which calls it on what was read, so the
    // shape rules stay in isconsistent.
    return deserializerooted(pb, pos, root_, &isconsistent);
}

}  // namespace kvn
