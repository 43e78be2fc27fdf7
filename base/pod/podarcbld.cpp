// The archive's changes: building nodes in, moving them among their
// siblings, removing them, their slot values, copies of subtrees, and the
// paths between names and nodes.
#include <utility>
#include <vector>

#include "adt/types/adterr.h"
#include "pod/podarc.h"

namespace kvn {

namespace {

// Edge e of x names y, or nothing when y is nil.
void setedge(wattle_t & w, pospos_t const & x, std::uint32_t e, pospos_t const & y) {
    if (y.isnil())
        w.sink(x, e);
    else
        w.link(x, e, y);
}

}  // namespace

// ---- new nodes and insertion ------------------------------------------------------------

pospos_t archive_t::newnode(std::uint32_t nslots) { return allocnode(nedges, nslots); }

pospos_t archive_t::newnode(rvalue_t const & value, std::uint32_t slot) {
    return allocnode(value, slot, nedges, slot + 1);
}

bool archive_t::insroot(pospos_t const & m) {
    pospos_t const old = getroot();
    setroot(m);
    if (old.isnotnil()) insdown(m, old);
    return true;
}

bool archive_t::insdown(pospos_t const & p, pospos_t const & m) {
    pospos_t const c = down(p);
    link(m, edge_up, p);
    link(p, edge_down, m);
    if (c.isnotnil()) {
        link(m, edge_next, c);
        link(c, edge_prev, m);
    }
    return true;
}

bool archive_t::insdownl(pospos_t const & p, pospos_t const & m) {
    pospos_t const c = down(p);
    link(m, edge_up, p);
    if (c.isnil()) {
        link(p, edge_down, m);
        return true;
    }
    pospos_t const l = last(c);
    link(m, edge_prev, l);
    link(l, edge_next, m);
    return true;
}

bool archive_t::insnext(pospos_t const & n, pospos_t const & m) {
    if (isroot(n)) return false;
    pospos_t const u = up(n);
    pospos_t const x = next(n);
    linkbetween(u, n, m, x);
    return true;
}

bool archive_t::insprev(pospos_t const & n, pospos_t const & m) {
    if (isroot(n)) return false;
    pospos_t const u = up(n);
    pospos_t const v = prev(n);
    linkbetween(u, v, m, n);
    return true;
}

bool archive_t::insup(pospos_t const & n, pospos_t const & m) {
    if (isroot(n)) return false;
    pospos_t const u = up(n);
    pospos_t const v = prev(n);
    pospos_t const x = next(n);
    pospos_t const d = down(m);
    // m takes n's place among the siblings ...
    linkbetween(u, v, m, x);
    // ... and n becomes m's first child, before m's former children.
    link(m, edge_down, n);
    link(n, edge_up, m);
    sink(n, edge_prev);
    setedge(*this, n, edge_next, d);
    if (d.isnotnil()) link(d, edge_prev, n);
    return true;
}

void archive_t::linkbetween(pospos_t const & u, pospos_t const & v, pospos_t const & n, pospos_t const & x) {
    setedge(*this, n, edge_up, u);
    setedge(*this, n, edge_prev, v);
    setedge(*this, n, edge_next, x);
    if (v.isnotnil())
        link(v, edge_next, n);
    else if (u.isnotnil())
        link(u, edge_down, n);
    if (x.isnotnil()) link(x, edge_prev, n);
}

bool archive_t::insert(place_t where, pospos_t const & n, pospos_t const & m) {
    switch (where) {
        case place_t::up:
            return isroot(n) ? insroot(m) : insup(n, m);
        case place_t::next:
            return insnext(n, m);
        case place_t::prev:
            return insprev(n, m);
        case place_t::down:
            return insdown(n, m);
        case place_t::downl:
            return insdownl(n, m);
    }
    return false;
}

pospos_t archive_t::addnode(place_t where, pospos_t const & n, pospos_t const & m) {
    if (insert(where, n, m)) return m;
    pospos_t gone = m;
    freenode(gone);
    return pospos_t();
}

// ---- building ---------------------------------------------------------------------------

pospos_t archive_t::makeroot(std::uint32_t nslots) {
    pospos_t const m = newnode(nslots);
    insroot(m);
    return m;
}

pospos_t archive_t::makeroot(string_t const & name) {
    pospos_t const m = makeroot(1);
    setnodename(m, name);
    return m;
}

pospos_t archive_t::makeroot(rvalue_t const & value, std::uint32_t slot) {
    pospos_t const m = newnode(value, slot);
    insroot(m);
    return m;
}

pospos_t archive_t::makeroot(archive_t const & source, pospos_t const & node) {
    pospos_t const m = copy(node, source);
    insroot(m);
    return m;
}

pospos_t archive_t::addup(pospos_t const & n, std::uint32_t nslots) {
    chkallocd(n);
    return addnode(place_t::up, n, newnode(nslots));
}

pospos_t archive_t::addnext(pospos_t const & n, std::uint32_t nslots) {
    chkallocd(n);
    return addnode(place_t::next, n, newnode(nslots));
}

pospos_t archive_t::addprev(pospos_t const & n, std::uint32_t nslots) {
    chkallocd(n);
    return addnode(place_t::prev, n, newnode(nslots));
}

pospos_t archive_t::adddown(pospos_t const & n, std::uint32_t nslots) {
    chkallocd(n);
    return addnode(place_t::down, n, newnode(nslots));
}

pospos_t archive_t::adddownl(pospos_t const & n, std::uint32_t nslots) {
    chkallocd(n);
    return addnode(place_t::downl, n, newnode(nslots));
}

pospos_t archive_t::addvup(rvalue_t const & value, pospos_t const & n, std::uint32_t slot) {
    chkallocd(n);
    return addnode(place_t::up, n, newnode(value, slot));
}

pospos_t archive_t::addvnext(rvalue_t const & value, pospos_t const & n, std::uint32_t slot) {
    chkallocd(n);
    return addnode(place_t::next, n, newnode(value, slot));
}

pospos_t archive_t::addvprev(rvalue_t const & value, pospos_t const & n, std::uint32_t slot) {
    chkallocd(n);
    return addnode(place_t::prev, n, newnode(value, slot));
}

pospos_t archive_t::addvdown(rvalue_t const & value, pospos_t const & n, std::uint32_t slot) {
    chkallocd(n);
    return addnode(place_t::down, n, newnode(value, slot));
}

pospos_t archive_t::addvdownl(rvalue_t const & value, pospos_t const & n, std::uint32_t slot) {
    chkallocd(n);
    return addnode(place_t::downl, n, newnode(value, slot));
}

// A copy cannot go above the root: it is removed again.
pospos_t archive_t::addcopy(place_t where, archive_t const & source, pospos_t const & srcnode, pospos_t const & n) {
    chkallocd(n);
    pospos_t m = copy(srcnode, source);
    bool const placed = where == place_t::up ? insup(n, m) : insert(where, n, m);
    if (placed) return m;
    prune(m);
    freenode(m);
    return pospos_t();
}

pospos_t archive_t::addsup(archive_t const & source, pospos_t const & srcnode, pospos_t const & n) {
    return addcopy(place_t::up, source, srcnode, n);
}

pospos_t archive_t::addsnext(archive_t const & source, pospos_t const & srcnode, pospos_t const & n) {
    return addcopy(place_t::next, source, srcnode, n);
}

pospos_t archive_t::addsprev(archive_t const & source, pospos_t const & srcnode, pospos_t const & n) {
    return addcopy(place_t::prev, source, srcnode, n);
}

pospos_t archive_t::addsdown(archive_t const & source, pospos_t const & srcnode, pospos_t const & n) {
    return addcopy(place_t::down, source, srcnode, n);
}

pospos_t archive_t::addsdownl(archive_t const & source, pospos_t const & srcnode, pospos_t const & n) {
    return addcopy(place_t::downl, source, srcnode, n);
}

// ---- moving among siblings --------------------------------------------------------------

void archive_t::unlinksibling(pospos_t const & n) {
    pospos_t const u = up(n);
    pospos_t const v = prev(n);
    pospos_t const x = next(n);
    if (v.isnotnil())
        setedge(*this, v, edge_next, x);
    else if (u.isnotnil())
        setedge(*this, u, edge_down, x);
    if (x.isnotnil()) setedge(*this, x, edge_prev, v);
    sink(n, edge_up);
    sink(n, edge_next);
    sink(n, edge_prev);
}

void archive_t::setfwd(pospos_t const & n) {
    pospos_t const x = next(n);
    if (x.isnil()) return;
    pospos_t const u = up(n);
    pospos_t const after = next(x);
    unlinksibling(n);
    linkbetween(u, x, n, after);
}

void archive_t::setbwd(pospos_t const & n) {
    pospos_t const v = prev(n);
    if (v.isnil()) return;
    pospos_t const u = up(n);
    pospos_t const before = prev(v);
    unlinksibling(n);
    linkbetween(u, before, n, v);
}

void archive_t::setlast(pospos_t const & n) {
    if (next(n).isnil()) return;
    pospos_t const u = up(n);
    pospos_t const l = last(n);
    unlinksibling(n);
    linkbetween(u, l, n, pospos_t());
}

void archive_t::setfirst(pospos_t const & n) {
    if (prev(n).isnil()) return;
    pospos_t const u = up(n);
    pospos_t const f = first(n);
    unlinksibling(n);
    linkbetween(u, pospos_t(), n, f);
}

void archive_t::setnext(pospos_t const & a, pospos_t const & b) {
    chkhassiblings(a, b);
    if (next(b) == a) return;
    pospos_t const u = up(a);
    unlinksibling(a);
    linkbetween(u, b, a, next(b));
}

void archive_t::setprev(pospos_t const & a, pospos_t const & b) {
    chkhassiblings(a, b);
    if (prev(b) == a) return;
    pospos_t const u = up(a);
    unlinksibling(a);
    linkbetween(u, prev(b), a, b);
}

// ---- removing ---------------------------------------------------------------------------

// The links that end at a leaf are its parent's down (when first), and its
// siblings' next and prev; with those joined round it nothing links to it,
// so freeing it costs no walk over the version.
void archive_t::dropnode(pospos_t const & n) {
    unlinksibling(n);
    sink(n, edge_down);
    pospos_t gone = n;
    freenode(gone);
}

void archive_t::removeall() {
    if (isempty()) return;
    freeall();
    setroot(pospos_t());
}

void archive_t::remove(pospos_t & n) {
    if (isroot(n)) {
        removeall();
        n = pospos_t();
        return;
    }
    prune(n);
    dropnode(n);
    n = pospos_t();
}

// The depth-first walk gives every node after its descendants, so each is
// a leaf when its turn comes.
void archive_t::prune(pospos_t const & n) {
    std::vector<pospos_t> order;
    walknodes(n, order);
    for (pospos_t const & x : order)
        if (x != n) dropnode(x);
}

void archive_t::walknodes(pospos_t const & n, std::vector<pospos_t> & order) const {
    stack_t s = dfstart(n);
    std::uint32_t const bound = nallocdnodes();
    for (pospos_t x = dfnext(s, nolimit); x.isnotnil(); x = dfnext(s, nolimit)) {
        if (order.size() >= bound) KVN_RAISE(err_range);
        order.push_back(x);
    }
}

void archive_t::isolate(pospos_t const & n) {
    if (isroot(n)) return;
    pospos_t x = first(n);
    while (x.isnotnil()) {
        pospos_t const after = next(x);
        if (x != n) remove(x);
        x = after;
    }
}

// ---- data of nodes ----------------------------------------------------------------------

void archive_t::copydata(pospos_t const & dst, archive_t const & source, pospos_t const & src) {
    wattle_t::copydata(dst, source.graph(), src);
}

void archive_t::swapdata(pospos_t const & a, archive_t & other, pospos_t const & b) { wattle_t::swapdata(a, other, b); }

namespace {

template <class Walk>
dlist_t gatherdata(archive_t const & a, std::uint32_t rank, Walk const & walk) {
    dlist_t out;
    out.create(tid_union, 1, rank, false);
    wattle_t & w = const_cast<archive_t &>(a);
    walk([&](pospos_t const & x) {
        std::uint32_t const n = w.getnslots(x);
        for (std::uint32_t i = 0; i < n; ++i) {
            union_t item;
            if (w.getitem(x, i, item) && item.hasdata()) out.addtail(rvalue_t(item), 0);
        }
    });
    return out;
}

}  // namespace

dlist_t archive_t::getbfdata(pospos_t const & n, std::uint32_t max) const {
    return gatherdata(*this, getrank(), [&](auto const & visit) {
        queue_t q = bfstart(n);
        for (pospos_t x = bfnext(q, max); x.isnotnil(); x = bfnext(q, max)) visit(x);
    });
}

dlist_t archive_t::getdfdata(pospos_t const & n, std::uint32_t max) const {
    return gatherdata(*this, getrank(), [&](auto const & visit) {
        stack_t s = dfstart(n);
        for (pospos_t x = dfnext(s, max); x.isnotnil(); x = dfnext(s, max)) visit(x);
    });
}

// The values go back into the slots they were gathered from, in the same
// walk order: every filled slot takes the next sorted value, so no value is
// lost or doubled whatever the slot counts.
bool archive_t::sortdata(pospos_t const & n, srtorder_t order, std::uint32_t max) {
    dlist_t values = getbfdata(n, max);
    if (values.isempty()) return true;
    if (!values.sort(order, 0)) return false;
    pos_t at = values.gethead();
    queue_t q = bfstart(n);
    for (pospos_t x = bfnext(q, max); x.isnotnil() && at.isnotnil(); x = bfnext(q, max)) {
        std::uint32_t const count = getnslots(x);
        for (std::uint32_t i = 0; i < count && at.isnotnil(); ++i) {
            union_t item;
            if (!getitem(x, i, item) || !item.hasdata()) continue;
            setitem(x, i, static_cast<union_t const &>(values.getelt(at, 0)));
            if (!values.movenext(at, true)) at = pos_t();
        }
    }
    return true;
}

// With one allocated node there is no pair to exchange: nothing changes.
bool archive_t::shuffle(std::uint32_t k) {
    if (isempty()) return false;
    pospos_t a = pickfirst();
    pospos_t b = a.isnil() ? pospos_t() : pickafter(a);
    for (std::uint32_t done = 0; b.isnotnil() && done <= k; ++done) {
        swapdata(a, *this, b);
        a = pickafter(b);
        b = a.isnil() ? pospos_t() : pickafter(a);
    }
    return true;
}

std::uint32_t archive_t::search(pospos_t const & n, std::uint32_t slot, rvalue_t const & value,
                                pospos_t & found) const {
    chkallocd(n);
    wattle_t & w = graph();
    std::uint32_t i = slot < w.getnslots(n) ? w.findslot(n, slot, value) : nolimit;
    if (i != nolimit) {
        found = n;
        return i;
    }
    queue_t q = bfstart(n);
    bfnext(q, nolimit);
    for (pospos_t x = bfnext(q, nolimit); x.isnotnil(); x = bfnext(q, nolimit)) {
        i = w.getnslots(x) == 0 ? nolimit : w.findslot(x, 0, value);
        if (i != nolimit) {
            found = x;
            return i;
        }
    }
    return nolimit;
}

// ---- copying and grafting ---------------------------------------------------------------

pospos_t archive_t::copy(pospos_t const & srcnode, archive_t const & source) {
    source.chkallocd(srcnode);
    pospos_t const m = newnode(1);
    copydata(m, source, srcnode);
    copynochks(m, srcnode, source);
    return m;
}

pospos_t archive_t::copy(pospos_t const & dst, pospos_t const & srcnode, archive_t const & source, bool nodata) {
    source.chkallocd(srcnode);
    if (!nodata) copydata(dst, source, srcnode);
    copynochks(dst, srcnode, source);
    return dst;
}

// The copies go below dst, which is not inside the subtree being copied
// (copy makes dst a node of its own first), so the walk of the source
// never meets them.
void archive_t::copynochks(pospos_t const & dst, pospos_t const & srcnode, archive_t const & source) {
    std::vector<std::pair<pospos_t, pospos_t>> stack{{srcnode, dst}};
    std::uint32_t const bound = source.nallocdnodes();
    std::uint32_t made = 0;
    while (!stack.empty()) {
        auto const [s, d] = stack.back();
        stack.pop_back();
        pospos_t previous;
        for (pospos_t c = source.down(s); c.isnotnil(); c = source.next(c)) {
            if (++made > bound) KVN_RAISE(err_range);
            pospos_t const made1 = previous.isnil() ? adddown(d, 1) : addnext(previous, 1);
            copydata(made1, source, c);
            stack.emplace_back(c, made1);
            previous = made1;
        }
    }
}

// Within one archive the subtree is first copied aside as a node of its
// own, so pruning n cannot take what is being copied; its children then
// move below n.
void archive_t::plant(pospos_t const & n, pospos_t const & srcnode, archive_t const & source, bool nodata) {
    chkallocd(n);
    if (&source != this) {
        prune(n);
        copy(n, srcnode, source, nodata);
        return;
    }
    pospos_t aside = copy(srcnode, source);
    prune(n);
    if (!nodata) copydata(n, aside);
    for (pospos_t c = down(aside); c.isnotnil(); c = down(aside)) {
        unlinksibling(c);
        insdownl(n, c);
    }
    freenode(aside);
}

archive_t archive_t::subarchive(string_t const & name, pospos_t const & n) const { return archive_t(name, *this, n); }

pospos_t archive_t::superarchive(archive_t const & other) {
    if (other.isempty()) return getroot();
    if (isempty()) return makeroot(other, other.getroot());
    pospos_t const old = getroot();
    pospos_t const root = makeroot(1);
    addsnext(other, other.getroot(), old);
    return root;
}

// ---- paths ------------------------------------------------------------------------------

path_t archive_t::mapnode(pospos_t const & n, pospos_t const & upper) const {
    string_t const & sep = path_t::getstdsep();
    string_t text;
    std::uint32_t const bound = nallocdnodes();
    std::uint32_t steps = 0;
    for (pospos_t x = n;; x = up(x)) {
        if (x.isnil() || steps++ > bound) KVN_RAISE(err_position);
        text = graph().getnodename(x) + sep + text;
        if (x == upper) break;
    }
    if (isroot(upper)) text = sep + text;
    path_t path;
    path.settrack(text);
    return path;
}

namespace {

// The reduced elements of a path, first to last.
std::vector<string_t> elementsof(path_t const & path) {
    std::vector<string_t> out;
    stack_t s = path.reduce(false);
    while (!s.isempty()) {
        out.push_back(static_cast<string_t const &>(s.inspect(0)));
        s.pop();
    }
    return out;
}

}  // namespace

pospos_t archive_t::mappath(path_t const & path, pospos_t const & from) const {
    if (from.isnil() || !graph().isallocd(from)) return pospos_t();
    if (!path.isrelative() && !isroot(from)) return pospos_t();
    std::vector<string_t> const elements = elementsof(path);
    if (elements.empty() || elements.front() != graph().getnodename(from)) return pospos_t();
    pospos_t at = from;
    for (std::size_t i = 1; i < elements.size() && at.isnotnil(); ++i) at = childnamed(at, elements[i]);
    return at;
}

pospos_t archive_t::childnamed(pospos_t const & at, string_t const & name) const {
    std::uint32_t const bound = nallocdnodes();
    std::uint32_t steps = 0;
    for (pospos_t c = down(at); c.isnotnil(); c = next(c)) {
        if (++steps > bound) KVN_RAISE(err_range);
        if (graph().getnodename(c) == name) return c;
    }
    return pospos_t();
}

pospos_t archive_t::createpath(path_t const & path, pospos_t const & from) {
    if (from.isnil() || !isallocd(from)) return pospos_t();
    if (!path.isrelative() && !isroot(from)) return pospos_t();
    std::vector<string_t> const elements = elementsof(path);
    if (elements.empty() || elements.front() != getnodename(from)) return pospos_t();
    pospos_t at = from;
    for (std::size_t i = 1; i < elements.size(); ++i) {
        pospos_t c = childnamed(at, elements[i]);
        if (c.isnil()) {
            c = adddownl(at, 1);
            setnodename(c, elements[i]);
        }
        at = c;
    }
    return at;
}

}  // namespace kvn
