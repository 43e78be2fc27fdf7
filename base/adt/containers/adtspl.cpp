// The splay cache: bottom-up splaying after the search tree's descent, and
// extraction that joins the two subtrees under the greatest key on the left.
#include "adt/containers/adtspl.h"

#include <vector>

namespace kvn {

cache_t const & cache_t::sample() {
    static cache_t const empty;
    return empty;
}

// The options are a's, unless a is empty: import then assigns b whole, options included.
cache_t::cache_t(cache_t const & a, cache_t const & b) : cache_t(a) { import(b); }

cache_t::~cache_t() = default;

cache_t & cache_t::operator=(cache_t const & other) noexcept {
    if (&other == this) return *this;
    assigntree(other);
    options_ = other.options_;
    return *this;
}

// Answers false for a node that is nil or already the root, which is what ends splay's loop.
bool cache_t::zigzag(pos_t const & x) {
    if (!isnode(x) || isroot(x)) return false;
    pos_t const q = up(x);
    if (isroot(q)) return rotateup(x);
    // x and its parent lie on the same side. Lifting x twice instead would bring it up too, but
    // leave a long chain nearly as deep as before.
    if (isleft(x) == isleft(q)) {
        // Zig-zig: the parent rises first, then x.
        rotateup(q);
        return rotateup(x);
    }
    // On opposite sides the first rotation puts x directly under its former grandparent, so the
    // second lifts it over that one.
    rotateup(x);
    return rotateup(x);
}

// Each step lifts x two levels, or one when its parent is the root: from depth 5 it goes to 3, 1
// and 0.
void cache_t::splay(pos_t const & x) {
    while (zigzag(x)) {}
}

pos_t cache_t::splaysearch(rvalue_t const & v, std::uint32_t slot, bias_t & b) {
    b = bias_t();
    if (isempty()) return pos_t();
    pos_t const n = bsearch(v, slot, b);
    if (b.eq() || isoptim()) splay(n);
    return n;
}

pos_t cache_t::splaymin(pos_t const & p) {
    pos_t const n = locatemin(p);
    splay(n);
    return n;
}

// p may be root_ itself, which the splay changes, so p is not read after the descent.
pos_t cache_t::splaymax(pos_t const & p) {
    pos_t const n = locatemax(p);
    splay(n);
    return n;
}

bool cache_t::insertv(rvalue_t const & v, pos_t & where) {
    bias_t b;
    pos_t const last = insertplace(v, b);
    if (last.isnil()) {
        where = makeroot(v, 0);
        return true;
    }
    // where then names the node already present, whose record stays as it was; only the false
    // result tells this from an insertion.
    if (b.eq()) {
        splay(last);
        where = last;
        return false;
    }
    where = addchild(v, last, b);
    splay(where);
    return true;
}

pos_t cache_t::find(rvalue_t const & v) {
    bias_t b;
    pos_t const n = splaysearch(v, 0, b);
    return b.eq() ? n : pos_t();
}

// With p at the root, its two subtrees are all that remains. Extracting 3 from 1 to 5 leaves 1, 2
// and 4, 5; 2 is splayed up and takes the right subtree as its right child.
bool cache_t::extractn(pos_t & p) {
    chkhasdata();
    chkisallocd(p);
    splay(p);
    pos_t const l = leftof(p), r = rightof(p);
    if (r.isnotnil()) runlink(p, r);
    if (l.isnil()) {
        // r may be nil too, when p was the only node; the cache is then empty.
        setroot(r);
        freenode(p);
        return true;
    }
    lunlink(p, l);
    setroot(l);
    freenode(p);
    // The greatest key on the left, at the root, has no right child.
    pos_t const top = splaymax(root_);
    if (r.isnotnil()) rlink(top, r);
    return true;
}

bool cache_t::extractv(rvalue_t const & v) {
    pos_t n = find(v);
    if (n.isnil()) return false;
    // find has already splayed n, so the splay in extractn does nothing.
    return extractn(n);
}

std::uint32_t cache_t::import(cache_t const & other) {
    chkhastraits(other);
    if (other.isempty()) return 0;
    if (isempty()) {
        *this = other;
        return getcount();
    }
    cache_t const source(other);
    return source.copykeyedon(*this, source.root_, 0);
}

std::uint32_t cache_t::import(cache_t const & other, std::uint32_t slot) {
    if (!other.hasdata() || other.gettypeid() != gettypeid()) KVN_RAISE(err_type);
    cache_t const source(other);
    return source.copykeys(*this, source.root_, slot, nolimit);
}

cache_t cache_t::getaltcache(std::uint32_t k) const {
    std::uint32_t const grade = getgrade();
    // Slot 0 already holds the keys, so a plain copy serves.
    if (isempty() || k == 0 || grade == 1) return *this;
    cache_t out(gettypeid(), grade, getextent(), options_);
    copykeyedon(out, root_, k);
    return out;
}

// An n beyond the count ends at the nil position; n = 0 gives an empty cache with the same
// options.
cache_t cache_t::ordered(std::uint32_t n, bool increasing) const {
    if (isempty()) return *this;
    cache_t out(gettypeid(), getgrade(), getextent(), options_);
    kvn::stack_t s = increasing ? incrstart() : decrstart();
    for (std::uint32_t i = 0; i < n; ++i) {
        pos_t const p = increasing ? incrnext(s) : decrnext(s);
        if (p.isnil()) break;
        copyrecord(out, p, 0);
    }
    return out;
}

cache_t cache_t::getsmallest(std::uint32_t n) const { return ordered(n, true); }

cache_t cache_t::getlargest(std::uint32_t n) const { return ordered(n, false); }

}  // namespace kvn
