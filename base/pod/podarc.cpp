// The archive: the tree on the wattle's nodes, its tests, navigation,
// counts, walks and index access.
#include "pod/podarc.h"

#include <vector>

#include "adt/containers/adttup.h"
#include "adt/types/adterr.h"
#include "pod/poddbs.h"

namespace kvn {

// ---- the locator ------------------------------------------------------------------------

bias_t archnodesl_t::comparewith(archnodesl_t const & other) const noexcept {
    if (this == &other) return bias_t(cmp_eq);
    if (archid != other.archid) return bias_t::order(archid, other.archid);
    bias_t const b = node.comparewith(other.node);
    if (!b.eq()) return b;
    return bias_t::order(slot, other.slot);
}

// ---- construction -----------------------------------------------------------------------

archive_t const & archive_t::sample() {
    // The static is built on the first call and lives until the program ends, so the reference may
    // be kept. The object has no name and no database given to it.
    static archive_t const empty;
    return empty;
}

archive_t::archive_t() = default;

archive_t::archive_t(archive_t const & other) = default;

archive_t::archive_t(archive_t const & other, bool autoclose, bool autopurge) : wattle_t(other, autoclose, autopurge) {}

archive_t::archive_t(string_t const & name) : wattle_t(name) {}

archive_t::archive_t(string_t const & name, dbase_p const & db) : wattle_t(name, db) {}

archive_t::archive_t(string_t const & name, path_t const & folder, string_t const & filename, string_t const & dbname,
                     string_t const & key)
    : wattle_t(name, folder, filename, dbname, key) {}

// The copy goes into the database source lives in, and its root is built only once the creation
// has succeeded.
archive_t::archive_t(string_t const & name, archive_t const & source, pospos_t const & node)
    : wattle_t(name, source.getdbase()) {
    if (create(source.getcreateinfo())) makeroot(source, node);
}

archive_t::archive_t(string_t const & name, dbase_p const & db, archive_t const & a, archive_t const & b)
    : wattle_t(name, db) {
    if (!create(a.getcreateinfo())) return;
    // An empty a has a nil root and so nothing to copy; the new archive then reaches
    // superarchive(b) still empty.
    if (!a.isempty()) makeroot(a, a.getroot());
    superarchive(b);
}

archive_t & archive_t::operator=(archive_t const & other) {
    if (this == &other) return *this;
    // The root is read before the wattle part is assigned and stored again afterwards. It may
    // carry another version id, which does no harm, since getroot keeps the node part and puts in
    // the current version's id. A nil root is stored too and makes the result read as empty.
    pospos_t const root = other.getroot();
    wattle_t::operator=(other);
    if (isopened()) setroot(root);
    return *this;
}

// The wattle's destructor would call only its own close and purge; the
// archive's are the same, so it closes or purges itself first.
archive_t::~archive_t() {
    try {
        closepurge();
    } catch (...) {
        // A destructor must not throw; the database keeps its last commit.
    }
}

bias_t archive_t::comparewith(archive_t const & other) const {
    if (this == &other) return bias_t(cmp_eq);
    return wattle_t::comparewith(other);
}

bool archive_t::maketemp(archive_t & out) const {
    // Assigning to out would replace the very archive whose create record is needed two lines
    // later, so an archive cannot be its own temporary. When create fails, out has already been
    // assigned and does not keep what it held before.
    if (&out == this) return false;
    out = archive_t(graph().gettempname(), getdbase());
    if (!out.create(getcreateinfo())) return false;
    out.setautopurge(true);
    return true;
}

// ---- the root ---------------------------------------------------------------------------

// The root is stored with the version id of the version that set it; a new
// version starts with its parent's items, so the position is rebuilt for
// the current version, whose pages hold the same nodes.
pospos_t archive_t::getroot() const {
    // A closed archive, a version without the item, an item that does not read as a position and a
    // stored nil all answer nil, which isempty takes as empty.
    if (!isopened() || !hasdls(rootitem)) return pospos_t();
    pospos_t root;
    if (!getdlsvalue(rootitem, lvalue_t(root)) || root.isnil()) return pospos_t();
    return makenode(getverid(), xtvnode(root));
}

// Storing nil empties the archive as far as getroot and isempty can tell; the nodes themselves are
// not touched here.
void archive_t::setroot(pospos_t const & node) { setdlsvalue(rootitem, rvalue_t(node)); }

// ---- tests and checks -------------------------------------------------------------------

pospos_t archive_t::edge(pospos_t const & n, std::uint32_t e) const { return graph().peep(n, e); }

// True for a tree of exactly one node, the root without children. An empty archive answers false.
bool archive_t::isodd() const {
    pospos_t const root = getroot();
    return root.isnotnil() && isleaf(root);
}

bool archive_t::isdown(pospos_t const & n) const {
    // prev runs before the root test so that an unallocated n raises err_position; isroot merely
    // compares and would let it through. The root has no previous sibling either, which is why it
    // is excluded by name.
    pospos_t const p = prev(n);
    return !isroot(n) && p.isnil();
}

bool archive_t::islast(pospos_t const & n) const {
    pospos_t const x = next(n);
    return !isroot(n) && x.isnil();
}

bool archive_t::hassiblings(pospos_t const & a, pospos_t const & b) const {
    // Equal nodes answer false before the allocation checks, so the same unallocated node passed
    // twice does not raise.
    if (a == b) return false;
    chkallocd(a);
    chkallocd(b);
    // The root's up is nil, and nil equals nil: without this test the root would count as a
    // sibling of a node not yet linked to a parent.
    if (isroot(a) || isroot(b)) return false;
    return up(a) == up(b);
}

void archive_t::chkisempty() const {
    if (!isempty()) KVN_RAISE(err_state);
}

void archive_t::chknotempty() const {
    if (isempty()) KVN_RAISE(err_empty);
}

// isleaf follows an edge, so an unallocated n raises the same err_position from there.
void archive_t::chkisleaf(pospos_t const & n) const {
    if (!isleaf(n)) KVN_RAISE(err_position);
}

void archive_t::chkisroot(pospos_t const & n) const {
    if (!isroot(n)) KVN_RAISE(err_position);
}

void archive_t::chkisdown(pospos_t const & n) const {
    if (!isdown(n)) KVN_RAISE(err_position);
}

void archive_t::chkislast(pospos_t const & n) const {
    if (!islast(n)) KVN_RAISE(err_position);
}

void archive_t::chkisnotleaf(pospos_t const & n) const {
    if (isleaf(n)) KVN_RAISE(err_position);
}

void archive_t::chkisnotroot(pospos_t const & n) const {
    // isroot answers false for a nil or unallocated node, which would let such a node pass as "not
    // the root"; the allocation check has to come first.
    chkallocd(n);
    if (isroot(n)) KVN_RAISE(err_position);
}

void archive_t::chkhassiblings(pospos_t const & a, pospos_t const & b) const {
    if (!hassiblings(a, b)) KVN_RAISE(err_position);
}

// ---- navigation -------------------------------------------------------------------------

pospos_t archive_t::down() const {
    pospos_t const root = getroot();
    return root.isnil() ? pospos_t() : down(root);
}

pospos_t archive_t::downl() const {
    pospos_t const root = getroot();
    return root.isnil() ? pospos_t() : downl(root);
}

// There is no edge to the last child, so it is reached from the first child along the next edges,
// at a cost that grows with the number of children.
pospos_t archive_t::downl(pospos_t const & n) const {
    pospos_t const c = down(n);
    return c.isnil() ? pospos_t() : last(c);
}

pospos_t archive_t::first(pospos_t const & n) const {
    // Going up and down again avoids walking the prev edges. The root has no parent and gives nil;
    // a first child gives itself.
    pospos_t const u = up(n);
    return u.isnil() ? pospos_t() : down(u);
}

// A sibling list longer than the archive's nodes loops: the stored tree
// does not hold together.
pospos_t archive_t::last(pospos_t const & n) const {
    chkallocd(n);
    std::uint32_t const bound = nallocdnodes();
    pospos_t x = n;
    for (std::uint32_t steps = 0;; ++steps) {
        pospos_t const y = next(x);
        if (y.isnil()) return x;
        // Three siblings under a root make four nodes: the walk moves twice and returns, far below
        // the bound of 4. In a looping list the fifth move is refused.
        if (steps >= bound) KVN_RAISE(err_range);
        x = y;
    }
}

// ---- walks ------------------------------------------------------------------------------

namespace {

// One entry of the breadth-first queue: {node, level}.
pair_t bfentry(pospos_t const & node, std::uint32_t level) { return pair_t(rvalue_t(node), rvalue_t(xword_t(level))); }

// One entry of the depth-first stack: {node, level, children done}.
triple_t dfentry(pospos_t const & node, std::uint32_t level) {
    return triple_t(rvalue_t(node), rvalue_t(xword_t(level)), rvalue_t(bool1_t(false)));
}

}  // namespace

queue_t archive_t::bfstart(pospos_t const & n) const {
    chkallocd(n);
    queue_t q(tid_pair, 1, getrank());
    q.enqueue(rvalue_t(bfentry(n, 0)), 0);
    return q;
}

// Takes the front entry, queues its children while its level is below max, then returns it. For a
// root r with children a and b, and c under a, max 1 gives r, a, b at levels 0, 1, 1, and c is not
// queued. The children are queued before the return, so relinking the returned node does not
// change which of them follow. At the end level keeps its last value.
pospos_t archive_t::bfnext(queue_t & q, std::uint32_t & level, std::uint32_t max) const {
    for (;;) {
        if (q.isempty()) return pospos_t();
        pair_t const & top = static_cast<pair_t const &>(q.inspect(0));
        // Node and level are copied out here because top refers into the queue and must not be
        // used after dequeue.
        pospos_t const node = static_cast<pospos_t const &>(top.getheadval());
        std::uint32_t const l = std::uint32_t(static_cast<xword_t const &>(top.gettailval()));
        q.dequeue();
        // A node freed since it was queued is passed over.
        if (!graph().isallocd(node)) continue;
        level = l;
        if (l < max) {
            std::uint32_t const bound = nallocdnodes();
            std::uint32_t count = 0;
            for (pospos_t c = down(node); c.isnotnil(); c = next(c)) {
                // Stops a sibling list that loops, which would otherwise fill the queue without
                // end.
                if (++count > bound) KVN_RAISE(err_range);
                q.enqueue(rvalue_t(bfentry(c, l + 1)), 0);
            }
        }
        return node;
    }
}

stack_t archive_t::dfstart(pospos_t const & n) const {
    chkallocd(n);
    stack_t s(tid_triple, 1, getrank());
    s.push(rvalue_t(dfentry(n, 0)), 0);
    return s;
}

// An entry with children comes to the top twice: first it is marked and its children are pushed
// over it, later it is popped and returned. For a root r with children a and b, and c under a, the
// order is b, c, a, r at levels 1, 2, 1, 0. Each node comes after its descendants, so a caller may
// free what it is handed.
pospos_t archive_t::dfnext(stack_t & s, std::uint32_t & level, std::uint32_t max) const {
    for (;;) {
        if (s.isempty()) return pospos_t();
        triple_t const & top = static_cast<triple_t const &>(s.inspect(0));
        pospos_t const node = static_cast<pospos_t const &>(top.getheadval());
        std::uint32_t const l = std::uint32_t(static_cast<xword_t const &>(top.getbodyval()));
        bool const done = bool(static_cast<bool1_t const &>(top.gettailval()));
        if (!graph().isallocd(node)) {
            s.pop();
            continue;
        }
        level = l;
        pospos_t const child = down(node);
        // A node at level max is returned without looking below it, as is one whose children were
        // freed before its turn.
        if (!done && child.isnotnil() && l < max) {
            // The children go on first to last, so the last ends on top;
            // a node whose children are pushed is marked, so a stored tree
            // whose first child cannot be told never pushes them twice.
            static_cast<bool1_t &>(static_cast<triple_t &>(s.probe(0)).gettailref()) = bool1_t(true);
            // The mark is set before the pushes, because afterwards entry 0 is a child and no
            // longer this node.
            std::uint32_t const bound = nallocdnodes();
            std::uint32_t count = 0;
            for (pospos_t c = child; c.isnotnil(); c = next(c)) {
                // The count catches a sibling list that loops. The stack height catches a down
                // edge leading back to an ancestor, which would push fresh, unmarked entries again
                // and again.
                if (++count > bound || s.getcount() > bound) KVN_RAISE(err_range);
                s.push(rvalue_t(dfentry(c, l + 1)), 0);
            }
            continue;
        }
        s.pop();
        return node;
    }
}

// ---- counts and depth -------------------------------------------------------------------

namespace {

// Every node of a breadth-first walk of a down to max, in walk order, with
// its level; err_range when the walk returns more nodes than the archive
// holds (a stored tree whose links loop).
template <class Visit>
void walkbf(archive_t const & a, pospos_t const & n, std::uint32_t max, Visit const & visit) {
    // bfnext bounds one sibling list at a time; a loop through the down edges shows up only in the
    // total, hence the separate count here.
    queue_t q = a.bfstart(n);
    std::uint32_t const bound = a.nallocdnodes();
    std::uint32_t level = 0;
    std::uint32_t seen = 0;
    for (pospos_t x = a.bfnext(q, level, max); x.isnotnil(); x = a.bfnext(q, level, max)) {
        if (++seen > bound) KVN_RAISE(err_range);
        visit(x, level);
    }
}

// The same guard over the post-order walk: n is visited last, and levels count from n, which is 0.
template <class Visit>
void walkdf(archive_t const & a, pospos_t const & n, std::uint32_t max, Visit const & visit) {
    stack_t s = a.dfstart(n);
    std::uint32_t const bound = a.nallocdnodes();
    std::uint32_t level = 0;
    std::uint32_t seen = 0;
    for (pospos_t x = a.dfnext(s, level, max); x.isnotnil(); x = a.dfnext(s, level, max)) {
        if (++seen > bound) KVN_RAISE(err_range);
        visit(x, level);
    }
}

}  // namespace

std::uint32_t archive_t::countleaves() const {
    pospos_t const root = getroot();
    return root.isnil() ? 0 : countleaves(root);
}

std::uint32_t archive_t::countleaves(pospos_t const & n) const {
    // Leaves are counted below n, so a leaf has none and a root standing alone gives 0, not 1.
    if (isleaf(n)) return 0;
    std::uint32_t leaves = 0;
    walkbf(*this, n, nolimit, [&](pospos_t const & x, std::uint32_t) {
        if (isleaf(x)) ++leaves;
    });
    return leaves;
}

std::uint32_t archive_t::countdown(pospos_t const & n, std::uint32_t max) const {
    // The whole tree is answered from the wattle's node count without a walk, which relies on
    // every allocated node hanging from the root.
    if (max == nolimit && isroot(n)) return nallocdnodes();
    std::uint32_t count = 0;
    // n itself is counted, so the result is at least 1 and countlevel can subtract 1 without
    // wrapping: three children give 4, then 3.
    walkbf(*this, n, max, [&](pospos_t const &, std::uint32_t) { ++count; });
    return count;
}

// With nolimit this is n's level below the root: a grandchild of the root gives 2, the root 0. A
// max of 0 gives 0.
std::uint32_t archive_t::countup(pospos_t const & n, std::uint32_t max) const {
    chkallocd(n);
    std::uint32_t const bound = nallocdnodes();
    std::uint32_t count = 0;
    for (pospos_t u = up(n); u.isnotnil() && count < max; u = up(u)) {
        // A node has fewer ancestors than the archive has nodes, so reaching the bound means the
        // up edges loop.
        if (count >= bound) KVN_RAISE(err_range);
        ++count;
    }
    return count;
}

std::uint32_t archive_t::getdepth() const {
    pospos_t const root = getroot();
    // An empty archive answers nolimit to stay distinct from a lone root, whose depth is 0.
    return root.isnil() ? nolimit : getdepth(root);
}

std::uint32_t archive_t::getdepth(pospos_t const & n) const {
    std::uint32_t depth = 0;
    walkdf(*this, n, nolimit, [&](pospos_t const &, std::uint32_t level) {
        if (level > depth) depth = level;
    });
    return depth;
}

// ---- index access -----------------------------------------------------------------------

namespace {

// The breadth-first numbering below n: visit answers true to stop.
template <class Visit>
void numberbf(archive_t const & a, pospos_t const & n, Visit const & visit) {
    // n starts the queue but gets no number; its callers treat it as 0. With children a and b of
    // n, c under a and d under b, the numbers are a 1, b 2, c 3, d 4.
    std::vector<pospos_t> queue{n};
    std::uint32_t const bound = a.nallocdnodes();
    std::uint32_t number = 0;
    // The vector grows inside the loop, so it is walked by index; an iterator could be left
    // dangling by push_back.
    for (std::size_t i = 0; i < queue.size(); ++i)
        for (pospos_t c = a.down(queue[i]); c.isnotnil(); c = a.next(c)) {
            if (++number > bound) KVN_RAISE(err_range);
            if (visit(c, number)) return;
            queue.push_back(c);
        }
}

}  // namespace

pospos_t archive_t::getnodeat(std::uint32_t k) const {
    pospos_t const root = getroot();
    return root.isnil() ? pospos_t() : getnodeat(k, root);
}

pospos_t archive_t::getnodeat(std::uint32_t k, pospos_t const & n) const {
    // A nil n raises err_position here, while the overload without a start node answers nil for an
    // empty archive.
    chkallocd(n);
    if (k == 0) return n;
    pospos_t found;
    numberbf(*this, n, [&](pospos_t const & c, std::uint32_t number) {
        if (number != k) return false;
        found = c;
        return true;
    });
    // Still nil when k is larger than the number of nodes below n.
    return found;
}

std::uint32_t archive_t::getoffsetof(pospos_t const & x) const {
    pospos_t const root = getroot();
    return root.isnil() ? nolimit : getoffsetof(x, root);
}

std::uint32_t archive_t::getoffsetof(pospos_t const & x, pospos_t const & n) const {
    chkallocd(n);
    // This comes before the root test so that the root measured from itself gives 0. x is not
    // checked for allocation: one that is not found simply gives nolimit.
    if (x == n) return 0;
    // The root lies below no other node, so the walk is spared.
    if (isroot(x)) return nolimit;
    std::uint32_t offset = nolimit;
    numberbf(*this, n, [&](pospos_t const & c, std::uint32_t number) {
        if (c != x) return false;
        offset = number;
        return true;
    });
    return offset;
}

bool archive_t::getitemat(std::uint32_t k, std::uint32_t slot, union_t & item) const {
    // In an empty archive the nil root goes on to getnodeat, which raises err_position instead of
    // returning false. The other forms without a start node do the same.
    return getitemat(k, getroot(), slot, item);
}

bool archive_t::getitemat(std::uint32_t k, pospos_t const & n, std::uint32_t slot, union_t & item) const {
    return graph().getitem(getnodeat(k, n), slot, item);
}

bool archive_t::getvalueat(std::uint32_t k, std::uint32_t slot, lvalue_t const & value) const {
    return getvalueat(k, getroot(), slot, value);
}

bool archive_t::getvalueat(std::uint32_t k, pospos_t const & n, std::uint32_t slot, lvalue_t const & value) const {
    return graph().getvalue(getnodeat(k, n), slot, value);
}

bool archive_t::setitemat(std::uint32_t k, std::uint32_t slot, union_t const & item) {
    return setitemat(k, getroot(), slot, item);
}

bool archive_t::setitemat(std::uint32_t k, pospos_t const & n, std::uint32_t slot, union_t const & item) {
    // k is turned into a node by a new walk on each call. Adding or removing nodes can shift the
    // numbers, so a k found earlier may then name another node; for repeated access, keep the
    // position from getnodeat.
    return setitem(getnodeat(k, n), slot, item);
}

bool archive_t::setvalueat(std::uint32_t k, std::uint32_t slot, rvalue_t const & value) {
    return setvalueat(k, getroot(), slot, value);
}

bool archive_t::setvalueat(std::uint32_t k, pospos_t const & n, std::uint32_t slot, rvalue_t const & value) {
    return setvalue(getnodeat(k, n), slot, value);
}

}  // namespace kvn
