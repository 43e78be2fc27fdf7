// The balanced set: AVL insertion and removal over the search tree with
// balances in a bit string, the universe, order queries, the set algebra
// over the unified universe, and a serialised form checked whole.
#include "adt/containers/adtbns.h"

#include <cstring>
#include <vector>

#include "adt/containers/adtset.h"
#include "adt/containers/adtvec.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"

namespace kvn {

namespace {

// Balance values.
constexpr std::uint32_t even = 1;
// Each balance fits the two bits a node has in bits_. 0 is none of the three, so zero bits added
// by expandbf do not read as a balance, and isbalanced can use 0 for heights too far apart.
constexpr std::uint32_t lefttall = 2;
constexpr std::uint32_t righttall = 3;

// The balance leaning towards the child along course.
constexpr std::uint32_t tallto(std::uint32_t course) noexcept {
    return course == bintree_t::leftlink ? lefttall : righttall;
}

// The store extent of a set of the numbers a .. b: their count, 0 (the
// store's default) for the whole range.
std::uint32_t spanof(std::uint32_t a, std::uint32_t b) noexcept { return (a < b ? b - a : a - b) + 1; }

}  // namespace

binset_t const & binset_t::sample() {
    static binset_t const empty;
    return empty;
}

binset_t::binset_t() : srchtree_t(tid_xword, 1, defaultextent) {}

binset_t::binset_t(typeid_t t, std::uint32_t extent) : srchtree_t(t, 1, extent) {}

// The bounds may come in either order: 5 and 3 give lo 3, hi 5 and an extent of 3.
binset_t::binset_t(std::uint32_t a, std::uint32_t b) : srchtree_t(tid_xword, 1, spanof(a, b)) {
    std::uint32_t const lo = a < b ? a : b, hi = a < b ? b : a;
    for (std::uint32_t v = lo;; ++v) {
        doinsert(rvalue_t(xword_t(v)), true);
        // The end test stands before the increment because hi may be 0xFFFFFFFF, where a loop on v
        // <= hi would wrap to 0 and run on.
        if (v == hi) break;
    }
}

binset_t::binset_t(rvalue_t const & v, std::uint32_t extent) : srchtree_t(v.gettypeid(), 1, extent) {
    doinsert(v, true);
}

binset_t::binset_t(binset_t const & s, bool flip) : srchtree_t(s), bits_(s.bits_) {
    copyuniverse(s);
    // this-> is needed because the parameter hides the method of the same name.
    if (flip) this->flip();
}

binset_t::binset_t(rseries_t const & r) : srchtree_t(r.gettypeid(), 1, r.getextent()) { setelements(r); }

binset_t::binset_t(rseries_t const & r, binset_t const & u) : srchtree_t(r.gettypeid(), 1, r.getextent()) {
    // The universe must stand before include runs, so that ishosting skips the values of r outside
    // u. Dropping the copy's own universe keeps the nesting at one level, which copyuniverse and
    // readset build on.
    universe_ = std::make_unique<binset_t>(u, false);
    universe_->universe_.reset();
    include(r, true);
}

binset_t::binset_t(bitset_t const & b, bool members) : srchtree_t(tid_xword, 1, b.getcapacity()) {
    for (std::uint32_t v = b.getminval();; ++v) {
        if (!members || b.hasmember(v)) doinsert(rvalue_t(xword_t(v)), true);
        if (v == b.getmaxval()) break;
    }
}

binset_t::binset_t(string_t const & s) : srchtree_t(tid_xword, 1, s.getlength()) { s.shatter(*this); }

// Gives an empty set whose universe is the union of the two universes. The values go in by
// doinsert, which does not ask ishosting.
binset_t::binset_t(binset_t const & a, binset_t const & b) : srchtree_t(a.gettypeid(), 1, a.getextent()) {
    auto u = std::make_unique<binset_t>(a.getuniverse(), false);
    u->universe_.reset();
    binset_t const & other = b.getuniverse();
    other.eachmember([&](pos_t const & p) { u->doinsert(other.getelt(p, 0), true); });
    universe_ = std::move(u);
}

binset_t::~binset_t() = default;

binset_t & binset_t::operator=(binset_t const & other) {
    if (&other == this) return *this;
    copyuniverse(other);
    assgndata(other);
    return *this;
}

void binset_t::create(typeid_t t, std::uint32_t extent) {
    srchtree_t::create(t, 1, extent);
    // Balances are found by node id, so those of the old tree mean nothing in the new one.
    bits_ = bitstr_t();
}

void binset_t::chkhastraits(binset_t const & s) const {
    if (!hastraits(s)) KVN_RAISE(err_traits);
}

void binset_t::copyuniverse(binset_t const & s) {
    if (&s == this) return;
    if (s.isuniversal()) {
        universe_.reset();
        return;
    }
    // assgndata leaves out the source's universe, which loses nothing here because a universe has
    // none of its own.
    if (universe_)
        universe_->assgndata(*s.universe_);
    else
        universe_ = std::make_unique<binset_t>(*s.universe_, false);
}

// Takes over tree and balances but leaves universe_ alone, as flip and include() need. The two go
// together because bits_ is indexed by the tree's node ids.
void binset_t::assgndata(binset_t const & s) {
    if (&s == this) return;
    assigntree(s);
    bits_ = s.bits_;
}

template <class F>
void binset_t::eachmember(F && f) const {
    if (isempty()) return;
    // The successor is looked up after f returns, so f must not change the walked tree;
    // removewhere walks a copy for this reason.
    for (pos_t p = getleftmost(root_); p.isnotnil(); p = succof(p)) f(p);
}

// ---- balances -------------------------------------------------------------------------

std::uint32_t binset_t::readbf(pos_t const & p) const { return bits_.getval(2 * getid(p), 2); }

// Sized by the store's capacity, as a node id can exceed the number of members. The default 32
// bits serve 16 nodes; a capacity of 20 asks for 40 bits.
void binset_t::expandbf() {
    std::uint32_t const need = 2 * list_t::getcapacity();
    if (bits_.getsize() < need) bits_.setsize(need);
}

void binset_t::writebf(pos_t const & p, std::uint32_t value) {
    expandbf();
    bits_.setval(value, 2 * getid(p), 2);
}

// Lifts c, p's child on the taller side, above p. An even c comes up only on removal: with p's
// short side at height h-1 and both of c's subtrees at h, p ends with h-1 and h, still leaning to
// side, and c with h+1 and h, leaning to other. Otherwise both end even.
bool binset_t::rotate1(pos_t const & p, std::uint32_t side) {
    std::uint32_t const other = side == leftlink ? rightlink : leftlink;
    pos_t const c = linkof(p, side);
    std::uint32_t const cb = readbf(c);
    if (!rotateup(c, side)) return false;
    writebf(p, cb == even ? tallto(side) : even);
    writebf(c, cb == even ? tallto(other) : even);
    return true;
}

// Serves a c that leans away from side: its inner child x is lifted over c, then over p, and its
// subtrees are shared out between them. Whichever gets the shorter one leans the other way. With
// side right and x righttall, p gets x's shorter left subtree and becomes lefttall, while c
// becomes even.
bool binset_t::rotate2(pos_t const & p, std::uint32_t side) {
    std::uint32_t const other = side == leftlink ? rightlink : leftlink;
    pos_t const c = linkof(p, side);
    pos_t const x = linkof(c, other);
    std::uint32_t const xb = readbf(x);
    if (!rotateup(x, other) || !rotateup(x, side)) return false;
    writebf(p, xb == tallto(side) ? tallto(other) : even);
    writebf(c, xb == tallto(other) ? tallto(side) : even);
    writebf(x, even);
    return true;
}

// Climbs from the new leaf; at each step the subtree at c has grown one level. An even p leans to
// that side and passes the growth on, a p leaning the other way becomes even and absorbs it, and a
// p already leaning this way is rotated back to its old height. Inserting 1, 2, 3 finds 2
// righttall below 1 and takes rotate1; 1, 3, 2 finds 3 lefttall and takes rotate2.
bool binset_t::balinsert(pos_t const & n) {
    pos_t c = n;
    while (!isroot(c)) {
        pos_t const p = up(c);
        std::uint32_t const b = readbf(p);
        bool const left = leftof(p) == c;
        if (b == even) {
            writebf(p, left ? lefttall : righttall);
            c = p;
            continue;
        }
        if ((b == righttall && left) || (b == lefttall && !left)) {
            writebf(p, even);
            return true;
        }
        if (b == righttall) return readbf(c) == lefttall ? rotate2(p, rightlink) : rotate1(p, rightlink);
        return readbf(c) == righttall ? rotate2(p, leftlink) : rotate1(p, leftlink);
    }
    return true;
}

// Climbs from the parent of the removed node; at each step p's subtree on the side told by
// fromleft has lost a level. Unlike in balinsert, a rotation may shorten the whole subtree, so
// several can be needed on the way up.
bool binset_t::balremove(pos_t const & start, bool fromleft) {
    pos_t p = start;
    while (p.isnotnil()) {
        std::uint32_t const b = readbf(p);
        if (b == even) {
            // The other subtree still sets p's height, so nothing above is affected.
            writebf(p, fromleft ? righttall : lefttall);
            return true;
        }
        pos_t rose = p;
        if ((fromleft && b == lefttall) || (!fromleft && b == righttall)) {
            // The taller side shrank, so p's own height drops by one and the climb goes on.
            writebf(p, even);
        } else if (fromleft) {
            pos_t const r = rightof(p);
            bool const twice = readbf(r) == lefttall;
            // The node that will head the subtree is picked before the rotation changes the links:
            // r for a single one, its left child for a double one.
            rose = twice ? leftof(r) : r;
            if (!(twice ? rotate2(p, rightlink) : rotate1(p, rightlink))) return false;
            // rose is lefttall here only when r was even; the subtree then keeps its height and
            // the climb can stop. Otherwise rose is even and a level was lost.
            if (readbf(rose) == lefttall) return true;
        } else {
            pos_t const l = leftof(p);
            bool const twice = readbf(l) == righttall;
            rose = twice ? rightof(l) : l;
            if (!(twice ? rotate2(p, leftlink) : rotate1(p, leftlink))) return false;
            if (readbf(rose) == righttall) return true;
        }
        // The subtree at rose shrank: go on at its parent.
        pos_t const q = up(rose);
        fromleft = q.isnotnil() && leftof(q) == rose;
        p = q;
    }
    return true;
}

bool binset_t::doinsert(rvalue_t const & v, bool tolerant) {
    pos_t where;
    // When insertv adds nothing the answer is tolerant itself, so a tolerant caller gets true for
    // a value already present.
    if (!srchtree_t::insertv(v, where)) return tolerant;
    // The bits at this id may still hold the balance of a removed node, and balinsert starts from
    // an even leaf.
    writebf(where, even);
    if (!balinsert(where)) KVN_RAISE(err_range);
    return true;
}

void binset_t::dorelocate(pos_t const & p, pos_t const & q) {
    // A balance belongs to the place in the tree, not to the node. After swap, p and q name the
    // same nodes in each other's places, so the balances must change over too.
    std::uint32_t const pb = readbf(p), qb = readbf(q);
    swap(p, q);
    writebf(p, qb);
    writebf(q, pb);
}

void binset_t::doremoven(pos_t & p) {
    // A node with two children first trades places with its predecessor, which has no right child,
    // so shave takes out a node with at most one child.
    if (haslrof(p)) dorelocate(p, getrightmost(leftof(p)));
    // Parent and side must be read while p is still linked. A nil q means the root goes, and what
    // is left below it is already balanced.
    pos_t const q = up(p);
    bool const left = q.isnotnil() && leftof(q) == p;
    shave(p);
    if (q.isnotnil() && !balremove(q, left)) KVN_RAISE(err_range);
}

bool binset_t::doremovev(rvalue_t const & v) {
    pos_t p = find(v);
    if (p.isnil()) return false;
    doremoven(p);
    return true;
}

bool binset_t::isbalanced() const {
    if (isempty()) return true;
    std::vector<pos_t> nodes;
    // Postorder puts children before parents, so both heights are known at each node. Heights 2
    // and 1 want lefttall; 3 and 1 want 0, which fails.
    postorder(root_, nodes);
    std::vector<std::uint32_t> heights(list_t::getcapacity(), 0);
    std::uint32_t const bitcount = bits_.getsize();
    for (pos_t const & n : nodes) {
        std::uint32_t const id = getid(n);
        // readbf would raise err_index past the end of the bits. The sum is taken in 64 bits so
        // that a large id cannot wrap.
        if (2 * std::uint64_t(id) + 2 > bitcount) return false;
        pos_t const l = leftof(n), r = rightof(n);
        std::uint32_t const lh = l.isnil() ? 0 : heights[getid(l)];
        std::uint32_t const rh = r.isnil() ? 0 : heights[getid(r)];
        std::uint32_t const want = lh == rh ? even : lh == rh + 1 ? lefttall : rh == lh + 1 ? righttall : 0;
        if (want == 0 || readbf(n) != want) return false;
        heights[id] = 1 + (lh > rh ? lh : rh);
    }
    return true;
}

// ---- universe -------------------------------------------------------------------------

bool binset_t::setuniverse(binset_t const & s, bool full) {
    if (universe_ && &s == universe_.get()) return true;
    // Given itself, the set drops its universe and keeps its members only when full.
    if (&s == this) {
        universe_.reset();
        if (!full) exclude();
        return true;
    }
    if (!s.hasdata() || s.gettypeid() != gettypeid()) KVN_RAISE(err_traits);
    auto u = std::make_unique<binset_t>(s, false);
    u->universe_.reset();
    universe_ = std::move(u);
    if (full)
        assgndata(*universe_);
    else
        exclude();
    return true;
}

bool binset_t::ishosting(rvalue_t const & v) const {
    if (universe_) return universe_->hasmember(v);
    return hasdata() && v.hastype(gettypeid());
}

// ---- members --------------------------------------------------------------------------

bool binset_t::hasmember(rvalue_t const & v) const {
    if (!hasdata() || !v.hastype(gettypeid())) return false;
    return find(v).isnotnil();
}

bool binset_t::include(rvalue_t const & v, bool tolerant) {
    // A value outside the universe gives false or err_index. One already present gives true when
    // tolerant and false when not, which the counting overloads pass on in their sums.
    if (!ishosting(v)) {
        if (tolerant) return false;
        KVN_RAISE(err_index);
    }
    return doinsert(v, tolerant);
}

std::uint32_t binset_t::include(binset_t const & s, bool tolerant) {
    // Avoids inserting into the tree being walked; the answer is what the walk would have counted.
    if (&s == this) return tolerant ? getsize() : 0;
    std::uint32_t n = 0;
    s.eachmember([&](pos_t const & p) {
        if (include(s.getelt(p, 0), tolerant)) ++n;
    });
    return n;
}

std::uint32_t binset_t::include(rseries_t const & r, bool tolerant) {
    if (!r.hastype(gettypeid())) KVN_RAISE(err_type);
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < r.getextent(); ++i)
        if (include(r.getvalueat(i), tolerant)) ++n;
    return n;
}

void binset_t::include() {
    // A universal set has no list of further values to take in, so it stays as it is.
    if (universe_) assgndata(*universe_);
}

bool binset_t::reinclude(rvalue_t const & v) { return exclude(v) && include(v, true); }

// One shared value is enough to let in all of r that the universe admits: a universal {1, 2} with
// r = 2, 5 becomes {1, 2, 5}, and the answer is 2.
std::uint32_t binset_t::reinclude(rseries_t const & r) { return exclude(r) != 0 ? include(r, true) : 0; }

bool binset_t::exclude(rvalue_t const & v) {
    // hasmember also turns away values of another type before doremovev searches for them.
    if (!hasmember(v)) return false;
    return doremovev(v);
}

std::uint32_t binset_t::exclude(binset_t const & s) {
    if (&s == this) {
        std::uint32_t const n = getsize();
        exclude();
        return n;
    }
    std::uint32_t n = 0;
    s.eachmember([&](pos_t const & p) {
        if (exclude(s.getelt(p, 0))) ++n;
    });
    return n;
}

// A value repeated in r counts once, as it is gone the second time; a tolerant include counts it
// each time.
std::uint32_t binset_t::exclude(rseries_t const & r) {
    if (!r.hastype(gettypeid())) KVN_RAISE(err_type);
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < r.getextent(); ++i)
        if (exclude(r.getvalueat(i))) ++n;
    return n;
}

void binset_t::exclude() {
    removeall();
    bits_ = bitstr_t();
}

std::uint32_t binset_t::setelements(rseries_t const & r) {
    // Checked before the set is emptied, so a wrong type leaves the members in place.
    if (!r.hastype(gettypeid())) KVN_RAISE(err_type);
    exclude();
    return include(r, true);
}

std::uint32_t binset_t::setelements(rseries_t const & r, binset_t const & s) {
    setuniverse(s, false);
    return setelements(r);
}

void binset_t::flip(rvalue_t const & v) {
    if (!exclude(v)) include(v, true);
}

void binset_t::flip() {
    if (!universe_) {
        exclude();
        return;
    }
    // Built aside because hasmember must see the old members during the whole walk. With universe
    // {1, 2, 3, 4, 5}, {2, 4} becomes {1, 3, 5}.
    binset_t out(gettypeid(), getextent());
    universe_->eachmember([&](pos_t const & p) {
        rvalue_t const v = universe_->getelt(p, 0);
        if (!hasmember(v)) out.doinsert(v, true);
    });
    assgndata(out);
}

// ---- order queries --------------------------------------------------------------------

rvalue_t binset_t::getminm() const {
    if (isempty()) KVN_RAISE(err_position);
    return getelt(findmin(), 0);
}

rvalue_t binset_t::getmaxm() const {
    if (isempty()) KVN_RAISE(err_position);
    return getelt(findmax(), 0);
}

bool binset_t::readkey(pos_t const & p, rvalue_t & out) const {
    if (p.isnil()) return false;
    out = getelt(p, 0);
    return true;
}

bool binset_t::getnth(std::uint32_t n, bool down, rvalue_t & out) const {
    // n counts from 1, and the walk takes n - 1 steps: in {2, 5, 9}, n = 1 with down gives 9 and n
    // = 3 gives 2.
    if (n == 0 || n > getsize()) return false;
    pos_t p = down ? findmax() : findmin();
    for (std::uint32_t i = 1; i < n; ++i) p = neighbour(p, down);
    return readkey(p, out);
}

bool binset_t::getsmallest(std::uint32_t n, rvalue_t & out) const { return getnth(n, false, out); }

bool binset_t::getlargest(std::uint32_t n, rvalue_t & out) const { return getnth(n, true, out); }

// Finds v itself or, failing that, the closest member below or above it; nil when there is none or
// the values do not compare.
pos_t binset_t::nearest(rvalue_t const & v, bool below) const {
    if (isempty() || !v.hastype(gettypeid())) return pos_t();
    pos_t best;
    typeid_t const t = gettypeid();
    for (pos_t n = root_; n.isnotnil();) {
        bias_t const b = testvalue(sod_decreasing, getslotof(n, 0), v, t);
        if (b.nd()) return pos_t();
        if (b.eq()) return n;
        // gt means the node's key is less than v. A later candidate lies closer to v, so it may
        // replace best. With root 5 over 2 and 9 and v = 7, below keeps 5, and above ends with 9.
        if (b.gt() == below) best = n;
        n = peepnochks(n, b.gt() ? rightlink : leftlink);
    }
    return best;
}

bool binset_t::getmaxle(rvalue_t const & v, rvalue_t & out, bool member) const {
    return member ? readkey(nearest(v, true), out) : getmaxnle(v, out);
}

bool binset_t::getminge(rvalue_t const & v, rvalue_t & out, bool member) const {
    return member ? readkey(nearest(v, false), out) : getminnge(v, out);
}

bool binset_t::nearestnonmember(rvalue_t const & v, bool below, rvalue_t & out) const {
    if (!universe_) return false;
    // Starts at v or its nearest neighbour in the universe and steps away from v past the members.
    // With universe 1 to 6, members 3 and 4 and v = 4, going below gives 2.
    for (pos_t p = universe_->nearest(v, below); p.isnotnil(); p = universe_->neighbour(p, below)) {
        rvalue_t const u = universe_->getelt(p, 0);
        if (!hasmember(u)) {
            out = u;
            return true;
        }
    }
    return false;
}

bool binset_t::getmaxnle(rvalue_t const & v, rvalue_t & out) const { return nearestnonmember(v, true, out); }

bool binset_t::getminnge(rvalue_t const & v, rvalue_t & out) const { return nearestnonmember(v, false, out); }

std::uint32_t binset_t::getmembers(vector_t & out) const {
    std::uint32_t const n = getsize();
    out.destroy();
    if (n == 0) return 0;
    out.create(0, n - 1, gettypeid());
    std::uint32_t i = 0;
    eachmember([&](pos_t const & p) { out.seteltat(i++, getelt(p, 0)); });
    return n;
}

std::uint32_t binset_t::getnonmembers(vector_t & out) const {
    out.destroy();
    if (!universe_) return 0;
    // The positions are gathered first because create needs the count; they stay valid as the
    // universe does not change in between.
    std::vector<pos_t> found;
    universe_->eachmember([&](pos_t const & p) {
        if (!hasmember(universe_->getelt(p, 0))) found.push_back(p);
    });
    if (found.empty()) return 0;
    out.create(0, std::uint32_t(found.size()) - 1, gettypeid());
    for (std::uint32_t i = 0; i < found.size(); ++i) out.seteltat(i, universe_->getelt(found[i], 0));
    return std::uint32_t(found.size());
}

// ---- walks ----------------------------------------------------------------------------

kvn::stack_t binset_t::incrstart(rvalue_t const & v) const { return instart(memberat(v), nolimit); }

kvn::stack_t binset_t::decrstart(rvalue_t const & v) const { return rtlinstart(memberat(v), nolimit); }

// s must come from incrstart, as it carries the walk from call to call. At the end the answer is
// false and out stays unchanged.
bool binset_t::incrnext(kvn::stack_t & s, rvalue_t & out) const { return readkey(innext(s, nolimit), out); }

bool binset_t::decrnext(kvn::stack_t & s, rvalue_t & out) const { return readkey(rtlinnext(s, nolimit), out); }

// ---- set algebra ----------------------------------------------------------------------

binset_t binset_t::unify(binset_t const & a, binset_t const & b) { return binset_t(a, b); }

template <class F>
void binset_t::eachunified(binset_t const & s, F && f) const {
    // u is an empty set used for its universe alone; membership is asked of the two operands
    // themselves.
    binset_t const u = unify(*this, s);
    u.universe_->eachmember([&](pos_t const & p) {
        rvalue_t const v = u.universe_->getelt(p, 0);
        f(v, hasmember(v), s.hasmember(v));
    });
}

// The shortcuts for an empty side hold only when keep accepts a value found on just one side, as |
// and ^ do; &= and -= go through removewhere instead. The result also takes over the unified
// universe.
template <class Keep>
binset_t & binset_t::combine(binset_t const & s, Keep && keep) {
    chkhastraits(s);
    binset_t r = unify(*this, s);
    if (isempty())
        r.assgndata(s);
    else if (s.isempty())
        r.assgndata(*this);
    else if (keep(true, true) && isuniversal() && s.isuniversal())
        r.include();
    else
        eachunified(s, [&](rvalue_t const & v, bool mine, bool theirs) {
            if (keep(mine, theirs)) r.doinsert(v, true);
        });
    *this = r;
    return *this;
}

binset_t & binset_t::operator|=(binset_t const & s) {
    return combine(s, [](bool mine, bool theirs) { return mine || theirs; });
}

binset_t & binset_t::operator^=(binset_t const & s) {
    return combine(s, [](bool mine, bool theirs) { return mine != theirs; });
}

void binset_t::removewhere(binset_t const & s, bool theirs) {
    // The walk runs over a copy because doremovev relinks this set's own tree.
    binset_t const copy(*this, false);
    copy.eachmember([&](pos_t const & p) {
        rvalue_t const v = copy.getelt(p, 0);
        if (s.hasmember(v) == theirs) doremovev(v);
    });
}

binset_t & binset_t::operator&=(binset_t const & s) {
    chkhastraits(s);
    if (&s != this) removewhere(s, false);
    return *this;
}

binset_t & binset_t::operator-=(binset_t const & s) {
    chkhastraits(s);
    if (&s == this)
        exclude();
    else
        removewhere(s, true);
    return *this;
}

// The copy leaves a untouched. | and ^ answer a set over the unified universe, while & and - keep
// a's universe.
binset_t operator|(binset_t const & a, binset_t const & b) { return binset_t(a) |= b; }
binset_t operator&(binset_t const & a, binset_t const & b) { return binset_t(a) &= b; }
binset_t operator^(binset_t const & a, binset_t const & b) { return binset_t(a) ^= b; }
binset_t operator-(binset_t const & a, binset_t const & b) { return binset_t(a) -= b; }

void binset_t::partition(binset_t const & s, std::uint32_t & mine, std::uint32_t & both, std::uint32_t & theirs) const {
    chkhastraits(s);
    mine = both = theirs = 0;
    eachunified(s, [&](rvalue_t const &, bool a, bool b) {
        if (a && b)
            ++both;
        else if (a)
            ++mine;
        else if (b)
            ++theirs;
    });
}

void binset_t::partition(binset_t const & s, binset_t & mine, binset_t & both, binset_t & theirs) const {
    chkhastraits(s);
    binset_t const u = unify(*this, s);
    // Filled aside and assigned at the end, so an output may be this set or s. All three carry the
    // unified universe.
    binset_t m(u), b(u), t(u);
    eachunified(s, [&](rvalue_t const & v, bool a, bool c) {
        if (a && c)
            b.doinsert(v, true);
        else if (a)
            m.doinsert(v, true);
        else if (c)
            t.doinsert(v, true);
    });
    mine = m;
    both = b;
    theirs = t;
}

// Orders by inclusion, so two sets may be unordered: {1, 2} against {1, 2, 3} is lt, but against
// {2, 3} both sides have a value of their own and the result is undefined. Unlike partition,
// differing traits do not raise.
bias_t binset_t::comparewith(binset_t const & s) const {
    if (&s == this) return bias_t(cmp_eq);
    if (!hastraits(s)) return bias_t();
    std::uint32_t mine, both, theirs;
    partition(s, mine, both, theirs);
    if (mine == 0 && theirs == 0) return bias_t(cmp_eq);
    if (mine == 0) return bias_t(cmp_lt);
    if (theirs == 0) return bias_t(cmp_gt);
    return bias_t();
}

bool binset_t::issubseq(binset_t const & s) const {
    if (&s == this) return true;
    bool inside = true;
    eachmember([&](pos_t const & p) {
        // The walk cannot be cut short, so the flag spares the remaining lookups. An empty set is
        // inside every other.
        if (inside && !s.hasmember(getelt(p, 0))) inside = false;
    });
    return inside;
}

bool binset_t::isdisjoint(binset_t const & s) const {
    if (&s == this) return false;
    bool shared = false;
    eachmember([&](pos_t const & p) {
        if (!shared && s.hasmember(getelt(p, 0))) shared = true;
    });
    return !shared;
}

bool binset_t::isloose(binset_t const & s) const {
    if (&s == this) return false;
    std::uint32_t mine, both, theirs;
    partition(s, mine, both, theirs);
    // Stricter than isdisjoint, which also accepts an empty side: both must have members. {1} and
    // {2} are loose; {1, 2} and {2, 3} are a couple.
    return mine != 0 && theirs != 0 && both == 0;
}

bool binset_t::iscouple(binset_t const & s) const {
    if (&s == this) return false;
    std::uint32_t mine, both, theirs;
    partition(s, mine, both, theirs);
    return mine != 0 && theirs != 0 && both != 0;
}

// ---- serialised form ------------------------------------------------------------------

bool binset_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    // Packed aside so that a failure halfway leaves pb as it was. Tree, balances, flag and
    // universe must keep the order in which readset takes them.
    packetbuf_t out(pb.getorder(), pb.isvalid());
    if (!bintree_t::serialize(out, true)) return false;
    if (!out.packfrom(rvalue_t(bits_), true)) return false;
    bool1_t const universal = isuniversal();
    if (!out.packfrom(rvalue_t(universal), true)) return false;
    if (!universal && !out.packfrom(rvalue_t(*universe_), true)) return false;
    pb.append(out, true);
    return true;
}

bool binset_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    // readset changes the set and pos only after its last check, so an error raised while reading
    // leaves both as they were.
    try {
        return readset(pb, pos, true);
    } catch (...) {
        return false;
    }
}

// A universe is read by this same reader with universes refused, so data
// cannot nest sets deeper than one universe (nor the reading recurse).
bool binset_t::readset(packetbuf_t const & pb, std::uint32_t & pos, bool withuniverse) {
    std::uint32_t at = pos;
    binset_t read;
    if (!read.bintree_t::deserialize(pb, at)) return false;
    // find and nearest choose one branch at each node, so in a tree out of order they would miss
    // members.
    if (!read.hasdata() || read.getgrade() != 1 || !read.isordered(true)) return false;
    if (!pb.unpackinto(lvalue_t(read.bits_), at)) return false;
    // The rotations follow the balances: a node marked lefttall without a left child would send
    // rotate1 to a nil position.
    if (!read.isbalanced()) return false;
    bool1_t universal = true;
    if (!pb.unpackinto(lvalue_t(universal), at)) return false;
    if (!universal) {
        if (!withuniverse) return false;
        auto u = std::make_unique<binset_t>();
        // The inner call moves at past the universe but skips the comparison of bytes below, which
        // covers those bytes in the outer call.
        if (!u->readset(pb, at, false) || !u->hastraits(read)) return false;
        bool inside = true;
        read.eachmember([&](pos_t const & p) {
            if (inside && !u->hasmember(read.getelt(p, 0))) inside = false;
        });
        if (!inside) return false;
        read.universe_ = std::move(u);
    }
    // Only the form this set writes itself is taken: bytes the reader lets
    // pass unseen (spare balance bits, the unused words of free nodes) would
    // otherwise change when the set is written again.
    if (withuniverse) {
        packetbuf_t again(pb.getorder(), pb.isvalid());
        // read must already own its universe here, as serialize writes that too. Comparing sizes
        // first keeps memcmp within both forms.
        if (!read.serialize(again, true) || again.getsize() != at - pos) return false;
        if (std::memcmp(again.getash(0), pb.getash(pos), at - pos) != 0) return false;
    }
    // Moving a null pointer is right as well: a universal set read here clears the old universe.
    universe_ = std::move(read.universe_);
    assgndata(read);
    pos = at;
    return true;
}

}  // namespace kvn
