// HTML documents: elements in the tree's nodes, the document type and the
// nesting rules that every change is held to, counts, name paths, searches
// and the whole-subtree walks.
#include "adt/text/adtpthtre.h"
#include "adt/types/adtsys.h"
#include "net/nethtm.h"

namespace kvn {

htmldoc_t const & htmldoc_t::sample() {
    static htmldoc_t const d;
    return d;
}

htmldoc_t::htmldoc_t(std::uint32_t grade, std::uint32_t extent) { create(grade, extent); }

htmldoc_t::htmldoc_t(std::uint32_t grade, std::uint32_t extent, htmlelem_p const & e, std::uint32_t slot) {
    create(grade, extent);
    newroot(e, slot);
}

htmldoc_t::htmldoc_t(htmldoc_t const & d, pos_t const & p) : tree_t(d, p), dtd_(d.dtd_) {}

// A plain tree carries no document type, so the caller names it. chkelems() is asked only when the
// tree has data, so an empty tree is taken as it stands.
htmldoc_t::htmldoc_t(tree_t const & t, htmldtd_t dtd) : tree_t(t), dtd_(dtd) {
    if (hasdata()) chkelems();
}

// Tree and type are replaced together, because chkelemdtd() judges each later element by dtd_ and
// the tree must not be left with the old type.
htmldoc_t & htmldoc_t::operator=(htmldoc_t const & o) {
    if (&o == this) return *this;
    tree_t::operator=(o);
    dtd_ = o.dtd_;
    return *this;
}

htmldoc_t::~htmldoc_t() = default;

// The direction matters: this document's type must subsume d, not the other way round.
bool htmldoc_t::canaccept(htmldtd_t d) const { return htmlinfo_t(dtd_).subsumes(d); }

void htmldoc_t::chkcanaccept(htmldtd_t d) const {
    if (!canaccept(d)) system_t::raise("nethtmdoc", __LINE__, err_state);
}

// The nil check has to come first, since the next step reads the element's type through e.
void htmldoc_t::chkelemdtd(htmlelem_p const & e) const {
    e.chkisnotnil();
    chkcanaccept(e->getdtd());
}

// ---- elements ----------------------------------------------------------------------

htmlelem_t const & htmldoc_t::getelem(pos_t const & at, std::uint32_t slot) const {
    // The tree hands out untyped entries and static_cast tests nothing at run time, so chkelems()
    // must pass before the cast. The other element accessors keep the same order.
    chkelems();
    return static_cast<htmlelem_p const &>(getelt(at, slot)).getobj();
}

htmlelem_t const & htmldoc_t::getelemat(std::uint32_t n, pos_t const & at, std::uint32_t slot) const {
    chkelems();
    return static_cast<htmlelem_p const &>(getval(n, at, slot)).getobj();
}

// This returns the handle in the tree, not the element, so a caller can put another element in its
// place. No type or nesting check runs then; setelem() is the way to replace an element with both
// checks made.
htmlelem_p & htmldoc_t::getelemref(pos_t const & at, std::uint32_t slot) {
    chkelems();
    return static_cast<htmlelem_p &>(geteltref(at, slot));
}

htmlelem_p & htmldoc_t::getelemrefat(std::uint32_t n, pos_t const & at, std::uint32_t slot) {
    chkelems();
    return static_cast<htmlelem_p &>(getrefval(n, at, slot));
}

htmlelem_t const * htmldoc_t::elemat(pos_t const & at, std::uint32_t slot) const {
    // A nil position is an ordinary answer here, not an error: chkplace() passes pos_t() for a
    // side that has no neighbour, and chkholds() skips a null element.
    if (at.isnil()) return nullptr;
    chkelems();
    return static_cast<htmlelem_p const &>(getelt(at, slot)).getobjhdl(true);
}

// ---- counts ------------------------------------------------------------------------

std::vector<pos_t> htmldoc_t::walk(pos_t const & at, std::uint32_t depth) const {
    chkisallocd(at);
    // The vector is both the result and the queue, which makes the walk breadth-first, and levels
    // runs parallel to it. For A with children B and C, and D below B, depth 1 gives A, B, C and
    // depth 2 gives A, B, C, D. A parent always stands before its children, which repath() needs.
    std::vector<pos_t> nodes{at};
    std::vector<std::uint32_t> levels{0};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (levels[i] >= depth) continue;
        for (pos_t c = down(nodes[i]); c.isnotnil(); c = next(c)) {
            nodes.push_back(c);
            levels.push_back(levels[i] + 1);
        }
    }
    return nodes;
}

// The bits of what add up in one number. In a document of grade 2, cnt_nodes with cnt_slots gives
// 1 + 2 = 3 for a node. With cnt_props, an element whose count is 3 and grade 2 adds 6.
std::uint32_t htmldoc_t::countent(pos_t const & at, std::uint32_t what) const {
    chkisallocd(at);
    std::uint32_t const grade = getgrade();
    std::uint32_t n = 0;
    if (what & cnt_nodes) n += 1;
    if (what & cnt_slots) n += grade;
    if (what & cnt_props) {
        for (std::uint32_t k = 0; k < grade; ++k) {
            htmlelem_t const & e = getelem(at, k);
            n += e.getcount() * e.getgrade();
        }
    }
    return n;
}

std::uint32_t htmldoc_t::countsib(pos_t const & at, std::uint32_t what) const {
    chkisallocd(at);
    std::uint32_t n = 0;
    // The count starts at the first sibling, so nodes before `at` are included, but nothing below
    // them is. The root ends the loop after one step without next() being asked.
    for (pos_t p = first(at); p.isnotnil(); p = isroot(p) ? pos_t() : next(p)) n += countent(p, what);
    return n;
}

std::uint32_t htmldoc_t::countdesce(pos_t const & at, std::uint32_t what, std::uint32_t depth) const {
    if (depth == 0) return countent(at, what);
    std::uint32_t n = 0;
    for (pos_t const & p : walk(at, depth)) n += countent(p, what);
    return n;
}

// The node itself is counted whatever the depth. Depth 0 stops there, depth 2 adds the parent and
// the grandparent, and the loop ends early where up() gives nil.
std::uint32_t htmldoc_t::countances(pos_t const & at, std::uint32_t what, std::uint32_t depth) const {
    std::uint32_t n = countent(at, what);
    pos_t p = up(at);
    for (std::uint32_t h = 0; h < depth && p.isnotnil(); ++h, p = up(p)) n += countent(p, what);
    return n;
}

std::uint32_t htmldoc_t::count(std::uint32_t what, std::uint32_t depth) const {
    return isempty() ? 0 : countdesce(getroot(), what, depth);
}

// ---- name paths --------------------------------------------------------------------

path_t htmldoc_t::getnpath(pos_t const & top, pos_t const & node, std::uint32_t slot) const {
    return treepath::pathof(
        *this, top, node, [&](pos_t const & n) -> auto const & { return getelem(n, slot); });
}

pos_t htmldoc_t::getpnode(pos_t const & start, path_t const & path, std::uint32_t slot) const {
    chkisallocd(start);
    // A path that has no top left after reduce() names no node, so the answer is nil without a
    // search. The start position is checked before that, even for such a path.
    if (path.reduce(false).gettop().isnil()) return pos_t();
    return treepath::nodeof(
        *this, start, path, [&](pos_t const & n) -> auto const & { return getelem(n, slot); });
}

// Gives p the name and path that follow from its place under the root, then hands the new track
// down through its subtree. Only elements in the given slot change.
void htmldoc_t::repath(pos_t const & p, std::uint32_t slot) {
    path_t const way = getnpath(getroot(), p, slot);
    getelemref(p, slot)->decompose(way.getnonterm());
    std::vector<pos_t> const nodes = walk(p, nolimit);
    // Entry 0 is p itself, which is already done. Since walk() lists parents first, getfullpath()
    // of the parent is the new one by the time a child reads it; in another order a child would
    // take over an old track.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        path_t const above = getelem(up(nodes[i]), slot).getfullpath();
        htmlelem_p & e = getelemref(nodes[i], slot);
        path_t q(e->getpath());
        // Only the track is replaced in a copy of the element's path, so the other parts of that
        // path survive.
        q.settrack(above.gettrack());
        e->setpath(q);
    }
}

// ---- searches ----------------------------------------------------------------------

namespace {

// Looks breadth-first from `from` and tries all slots of a node before the next node. The first
// hit wins, and out is written only then. An empty document or an unallocated start gives false.
template <class F>
bool search(htmldoc_t const & d, pos_t const & from, poslot_t & out, F && hit) {
    if (d.isempty() || !d.isallocd(from)) return false;
    std::vector<pos_t> todo{from};
    for (std::size_t i = 0; i < todo.size(); ++i) {
        for (std::uint32_t k = 0; k < d.getgrade(); ++k) {
            // The raw entry is read so that a nil handle can be skipped. This goes without a type
            // check of its own, so callers run chkelems() first.
            htmlelem_p const & h = d.getelt(todo[i], k);
            if (h.isnotnil() && hit(h.getobj())) {
                out = poslot_t(todo[i], k);
                return true;
            }
        }
        for (pos_t c = d.down(todo[i]); c.isnotnil(); c = d.next(c)) todo.push_back(c);
    }
    return false;
}

}  // namespace

bool htmldoc_t::findelem(pos_t const & from, path_t const & p, poslot_t & out) const {
    if (hasdata()) chkelems();
    // The comparison is with getpath() alone, so the element's own name, which decompose() keeps
    // apart from the path, plays no part.
    return search(*this, from, out, [&](htmlelem_t const & e) { return e.getpath() == p; });
}

bool htmldoc_t::findelem(pos_t const & from, string_t const & name, poslot_t & out) const {
    if (hasdata()) chkelems();
    return search(*this, from, out, [&](htmlelem_t const & e) { return e.getname() == name; });
}

bool htmldoc_t::findelem(pos_t const & from, htmlelem_t const & e, poslot_t & out) const {
    if (isempty() || !isallocd(from)) return false;
    chkelems();
    // The tree's search fills a local position, so the caller's out stays as it was when nothing
    // is found.
    poslot_t found;
    if (!findelt(from, rvalue_t(htmlelem_p(e, false)), found)) return false;
    out = found;
    return true;
}

// ---- changes -----------------------------------------------------------------------

void htmldoc_t::chkholds(htmlelem_t const * parent, htmlelem_t const * child) {
    // A missing neighbour sets no rule, and a parent of hte_none takes any child. The child's own
    // tag is not excused: an hte_none child must still pass cannestin().
    if (parent == nullptr || child == nullptr || parent->gettagid() == hte_none) return;
    if (!child->cannestin(*parent)) system_t::raise("nethtmdoc", __LINE__, err_state);
}

// Tests e as the link between two neighbours: parent must be able to hold e, and e must be able to
// hold child. A nil position drops that half of the test.
void htmldoc_t::chkplace(htmlelem_t const & e, pos_t const & parent, pos_t const & child, std::uint32_t slot) const {
    chkholds(elemat(parent, slot), &e);
    chkholds(&e, elemat(child, slot));
}

void htmldoc_t::chkplace(htmldoc_t const & d, pos_t const & src, pos_t const & parent, pos_t const & child) const {
    chkhastraits(d);
    d.chkisallocd(src);
    // Each slot is a separate nesting chain, so slot k of the source is compared only with slot k
    // of the neighbours. The source element comes from d, the neighbours from this document.
    for (std::uint32_t k = 0; k < getgrade(); ++k) {
        htmlelem_t const * e = d.elemat(src, k);
        chkholds(elemat(parent, k), e);
        chkholds(e, elemat(child, k));
    }
}

pos_t htmldoc_t::newroot(htmlelem_p const & e, std::uint32_t slot) {
    chkelemdtd(e);
    // The present root would become a child of e, so it must be able to nest in it. As in the put
    // methods, the check runs before the tree is touched, so a refusal leaves the document
    // unchanged.
    if (!isempty()) chkplace(*e, pos_t(), getroot(), slot);
    return makeroot(rvalue_t(e), slot);
}

pos_t htmldoc_t::newroot(htmldoc_t const & d, pos_t const & p) {
    chkdocdtd(d);
    if (!isempty()) chkplace(d, p, pos_t(), getroot());
    return makeroot(d, p);
}

pos_t htmldoc_t::puteup(htmlelem_p const & e, pos_t const & at, std::uint32_t slot) {
    chkelemdtd(e);
    // The new node goes between `at` and its parent, so both sides are tested. Where up(at) is
    // nil, only the lower side remains.
    chkplace(*e, up(at), at, slot);
    return addvup(rvalue_t(e), at, slot);
}

pos_t htmldoc_t::putenext(htmlelem_p const & e, pos_t const & at, std::uint32_t slot) {
    chkelemdtd(e);
    // A sibling shares the parent of `at` and takes no existing node as its child, hence up(at)
    // and a nil child.
    chkplace(*e, up(at), pos_t(), slot);
    return addvnext(rvalue_t(e), at, slot);
}

pos_t htmldoc_t::puteprev(htmlelem_p const & e, pos_t const & at, std::uint32_t slot) {
    chkelemdtd(e);
    chkplace(*e, up(at), pos_t(), slot);
    return addvprev(rvalue_t(e), at, slot);
}

pos_t htmldoc_t::putedown(htmlelem_p const & e, pos_t const & at, std::uint32_t slot) {
    chkelemdtd(e);
    // Here `at` itself is the parent, so it is tested in place of up(at).
    chkplace(*e, at, pos_t(), slot);
    return addvdown(rvalue_t(e), at, slot);
}

pos_t htmldoc_t::putedownl(htmlelem_p const & e, pos_t const & at, std::uint32_t slot) {
    chkelemdtd(e);
    chkplace(*e, at, pos_t(), slot);
    return addvdownl(rvalue_t(e), at, slot);
}

pos_t htmldoc_t::putdup(htmldoc_t const & d, pos_t const & src, pos_t const & at) {
    chkdocdtd(d);
    chkplace(d, src, up(at), at);
    return addsup(d, src, at);
}

pos_t htmldoc_t::putdnext(htmldoc_t const & d, pos_t const & src, pos_t const & at) {
    chkdocdtd(d);
    chkplace(d, src, up(at), pos_t());
    return addsnext(d, src, at);
}

pos_t htmldoc_t::putdprev(htmldoc_t const & d, pos_t const & src, pos_t const & at) {
    chkdocdtd(d);
    chkplace(d, src, up(at), pos_t());
    return addsprev(d, src, at);
}

pos_t htmldoc_t::putddown(htmldoc_t const & d, pos_t const & src, pos_t const & at) {
    chkdocdtd(d);
    chkplace(d, src, at, pos_t());
    return addsdown(d, src, at);
}

pos_t htmldoc_t::putddownl(htmldoc_t const & d, pos_t const & src, pos_t const & at) {
    chkdocdtd(d);
    chkplace(d, src, at, pos_t());
    return addsdownl(d, src, at);
}

void htmldoc_t::setelem(pos_t const & at, htmlelem_p const & e, std::uint32_t slot) {
    chkelemdtd(e);
    chkisallocd(at);
    chkholds(elemat(up(at), slot), &*e);
    // The node keeps its children, so every one of them must fit the new element, not just the
    // first as in chkplace(). With three children that makes three tests here, besides the
    // parent's above.
    for (pos_t c = down(at); c.isnotnil(); c = next(c)) chkholds(&*e, elemat(c, slot));
    chkelems();
    setelt(at, rvalue_t(e), slot);
}

void htmldoc_t::setnode(pos_t const & dst, pos_t const & src, htmldoc_t const & d) {
    chkdocdtd(d);
    setelts(dst, src, d);
}

pos_t htmldoc_t::supertree(htmldoc_t const & d) {
    chkdocdtd(d);
    return tree_t::supertree(d);
}

void htmldoc_t::plant(pos_t const & dst, pos_t const & src, htmldoc_t const & d, bool keep) {
    chkdocdtd(d);
    tree_t::plant(dst, src, d, keep);
}

// ---- the walks ---------------------------------------------------------------------

pospos_t htmldoc_t::analyse(poslot_t const & at, std::uint32_t n) const {
    // The nil answer is the same one that the element's walk gives when it finds nothing to
    // report.
    if (isempty()) return pospos_t();
    return getelem(at.getpos(), at.getslot()).analyse(at, *this, n);
}

string_t htmldoc_t::textify(poslot_t const & at, std::uint32_t n) const {
    if (isempty()) return string_t();
    return getelem(at.getpos(), at.getslot()).textify(at, *this, n);
}

ucard_t htmldoc_t::shipout(poslot_t const & at, std::uint32_t n, streak_t & s) const {
    // For an empty document the count is 0 and nothing is written to s. Otherwise `at` picks the
    // element and the slot its subtree is followed in, while n picks the slot of the attribute
    // lists.
    if (isempty()) return 0;
    return getelem(at.getpos(), at.getslot()).shipout(at, *this, n, s);
}

}  // namespace kvn
