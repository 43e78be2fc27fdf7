// The dictionary tree, the red-black map and the catalog: descent on the
// record's key field, extraction that moves nodes and never copies records,
// the red-black repairs after insertion and removal, and the two-level
// catalog of named values.
#include "adt/containers/adtcat.h"

#include <vector>

#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"

namespace kvn {

// ---- dicotree_t ------------------------------------------------------------------------

dicotree_t const & dicotree_t::sample() {
    static dicotree_t const empty;
    return empty;
}

// Each node has one slot, and that slot holds a whole tuple. The key is field 0 of the tuple, so
// the tree's own type is tid_tuple and the key type has to be kept apart in keytid_.
dicotree_t::dicotree_t(typeid_t key, std::uint32_t extent) : bintree_t(tid_tuple, 1, extent), keytid_(key) {}

dicotree_t::dicotree_t(dicotree_t const & d, pos_t const & p) : bintree_t(d, p), keytid_(d.keytid_) {}

// Starts as a copy of d, so where both trees hold a key d's record stays and e's is passed over.
// An empty e is skipped because insertt demands an allocated start node, which an empty tree's
// root is not.
dicotree_t::dicotree_t(dicotree_t const & d, dicotree_t const & e) : dicotree_t(d) {
    if (!e.isempty()) insertt(e, e.getroot(), nolimit);
}

dicotree_t::~dicotree_t() = default;

dicotree_t & dicotree_t::operator=(dicotree_t const & other) noexcept {
    assigntree(other);
    keytid_ = other.keytid_;
    return *this;
}

void dicotree_t::create(typeid_t key, std::uint32_t extent) {
    bintree_t::create(tid_tuple, 1, extent);
    keytid_ = key;
}

void dicotree_t::chkhaskeytid(typeid_t t) const {
    if (keytid_ != t) KVN_RAISE(err_type);
}

void dicotree_t::chkhastraits(dicotree_t const & d) const {
    if (!hastraits(d)) KVN_RAISE(err_traits);
}

// Field 0 is the key that fixes a node's place. Writing it in place would leave the node where
// searches no longer look, so getlval and setval both pass through here first.
void dicotree_t::chkisfield(std::uint32_t f) {
    if (f == 0) KVN_RAISE(err_nofield);
}

tuple_t dicotree_t::getelt(pos_t const & p) const { return recordof(p); }

lvalue_t dicotree_t::getlval(pos_t const & p, std::uint32_t f) {
    chkisfield(f);
    return geteltref(p).getrefat(f);
}

void dicotree_t::setval(pos_t const & p, rvalue_t const & v, std::uint32_t f) {
    chkisfield(f);
    geteltref(p).seteltat(f, v);
}

// ---- search ----------------------------------------------------------------------------

pos_t dicotree_t::bsearch(rvalue_t const & k, bias_t & b) const {
    // REQUIRES a tree that is not empty, since the root's record is read at once; the callers test
    // for that. The answer is the equal node, or the last node before a missing child, with b
    // telling how k stands to it. With root 5 and right child 8, key 6 goes right at 5, finds no
    // left child at 8, and gives 8 with b less: exactly where 6 would be hung.
    pos_t at = root_;
    for (;;) {
        b = testvalues(sod_increasing, k, recordof(at).geteltat(0), keytid_);
        if (b.nd()) KVN_RAISE(err_unordered);
        if (b.eq()) return at;
        pos_t const next = b.gt() ? rightof(at) : leftof(at);
        if (next.isnil()) return at;
        at = next;
    }
}

pos_t dicotree_t::findkey(rvalue_t const & k) const {
    // The type is checked before the empty test, so a key of another type raises even on an empty
    // tree.
    k.chkhastype(keytid_);
    if (isempty()) return pos_t();
    bias_t b;
    pos_t const at = bsearch(k, b);
    return b.eq() ? at : pos_t();
}

pos_t dicotree_t::findpred(rvalue_t const & k) const {
    // Only a key that is present has a neighbour here: an absent key gives nil, not the nearest
    // smaller one. A nil answer can therefore also mean that k is the least key.
    pos_t const at = findkey(k);
    return at.isnil() ? at : predof(at);
}

pos_t dicotree_t::findsucc(rvalue_t const & k) const {
    pos_t const at = findkey(k);
    return at.isnil() ? at : succof(at);
}

// ---- insertion -------------------------------------------------------------------------

bool dicotree_t::inserta(tuple_t const & r, dup_t d, pos_t & where) {
    chkhasdata();
    if (!r.hastype(0, keytid_)) KVN_RAISE(err_type);
    rvalue_t const k = r.geteltat(0);
    if (isempty()) {
        where = makeroot(rvalue_t(r), 0);
        return true;
    }
    bias_t b;
    pos_t const at = bsearch(k, b);
    where = at;
    // An equal key reaches the insertion below only with dup_allow, and then goes to the right,
    // since b is not less. With 2 or 3 the caller gets false and where names the node that already
    // holds the key.
    if (b.eq()) {
        if (d == dup_raise) KVN_RAISE(err_duplicate);
        if (d == 2 || d == 3) return false;
        if (d != dup_allow) KVN_RAISE(err_range);
    }
    where = (b.lt() ? addvleft(rvalue_t(r), at, 0) : addvright(rvalue_t(r), at, 0));
    return true;
}

// Inserts only when the key is absent; otherwise where names the node holding it and its record is
// left alone. The dup_allow passed on at the end never meets an equal key, because the search here
// has just ruled that out. inserta then descends a second time to find the place.
bool dicotree_t::inserte(tuple_t const & r, pos_t & where) {
    chkhasdata();
    if (!r.hastype(0, keytid_)) KVN_RAISE(err_type);
    if (!isempty()) {
        bias_t b;
        pos_t const at = bsearch(r.geteltat(0), b);
        if (b.eq()) {
            where = at;
            return false;
        }
    }
    return inserta(r, dup_allow, where);
}

pos_t dicotree_t::inserte(tuple_t const & r) {
    pos_t where;
    inserte(r, where);
    return where;
}

pos_t dicotree_t::inserta(tuple_t const & r, dup_t d) {
    pos_t where;
    inserta(r, d, where);
    return where;
}

std::uint32_t dicotree_t::insertt(dicotree_t const & d, pos_t const & p, std::uint32_t max) {
    chkhastraits(d);
    d.chkisallocd(p);
    // A snapshot: d may be this tree.
    dicotree_t const source(d);
    std::vector<pos_t> nodes;
    // The nodes are listed before the first insertion, so the walk does not depend on how this
    // tree changes. A record whose key is already here is not counted.
    source.breadthfirst(p, max, nodes);
    std::uint32_t n = 0;
    for (pos_t const & q : nodes) {
        pos_t where;
        if (inserte(source.recordof(q), where)) ++n;
    }
    return n;
}

// ---- removal and rotation --------------------------------------------------------------

bool dicotree_t::extractn(pos_t & p) {
    chkisallocd(p);
    // A node with two children cannot be shaved, so it first trades places with its in-order
    // predecessor, which has no right child. Taking out 5 with left child 3, whose right child is
    // 4, puts 4 in 5's place and 5 where 4 was. The keys are out of order until shave removes p,
    // so nothing may search between the two steps.
    if (leftof(p).isnotnil() && rightof(p).isnotnil()) swap(p, getrightmost(leftof(p)));
    shave(p);
    return true;
}

bool dicotree_t::extractk(rvalue_t const & k) {
    pos_t p = findkey(k);
    return p.isnotnil() && extractn(p);
}

bool dicotree_t::lrotate(pos_t const & x) {
    chkisallocd(x);
    // The course names the side x hangs on now, not the way it moves: a right child rises by a
    // left rotation. rotateup answers false for a left child or the root.
    return rotateup(x, rightlink);
}

bool dicotree_t::rrotate(pos_t const & x) {
    chkisallocd(x);
    return rotateup(x, leftlink);
}

// ---- serialised form -------------------------------------------------------------------

bool dicotree_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    // Everything is packed into a side buffer first, so a failure halfway leaves pb as it was. The
    // key type follows the tree, and deserialize reads the two in the same order.
    packetbuf_t out(pb.getorder(), pb.isvalid());
    if (!bintree_t::serialize(out, true)) return false;
    if (!out.packfrom(rvalue_t(keytid_), true)) return false;
    pb.append(out, true);
    return true;
}

// Checks what the binary tree's own reading cannot know: one tuple per node with a key of the
// right type in field 0. Passing 0 for fields or tid_none for data skips that test, as the plain
// dictionary tree does because its records may have any shape. A tree without a store passes only
// if it is empty.
bool dicotree_t::recordsok(std::uint32_t fields, typeid_t data) const {
    if (!hasdata()) return isempty();
    if (gettypeid() != tid_tuple || getgrade() != 1) return false;
    for (pos_t p = pickfirst(); p.isnotnil(); p = pickafter(p)) {
        tuple_t const & r = recordof(p);
        if (!r.hastype(0, keytid_)) return false;
        if (fields != 0 && r.getcount() != fields) return false;
        if (data != tid_none && !r.hastype(1, data)) return false;
    }
    return true;
}

// Comparing each key with the one before it in the in-order walk is enough, since order between
// neighbours gives order throughout. Keys 1, 3, 3 pass when strict is false and fail when it is
// true. A pair that cannot be compared fails in both cases.
bool dicotree_t::orderok(bool strict) const {
    if (isempty()) return true;
    stack_t s = instart(root_, nolimit);
    pos_t before;
    for (pos_t p = innext(s, nolimit); p.isnotnil(); p = innext(s, nolimit)) {
        if (before.isnotnil()) {
            bias_t const b = testvalues(sod_increasing, getkey(before), getkey(p), keytid_);
            if (b.nd() || b.gt() || (strict && b.eq())) return false;
        }
        before = p;
    }
    return true;
}

// All reading and checking is done on a local tree, and this one is assigned only once the links,
// records and order have passed. Equal neighbouring keys are accepted because inserta can admit
// duplicates.
bool dicotree_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    return readwhole(pos, [&](std::uint32_t & at) {
        dicotree_t read;
        if (!read.bintree_t::deserialize(pb, at)) return false;
        typeid_t key = tid_none;
        if (!pb.unpackinto(lvalue_t(key), at)) return false;
        read.keytid_ = key;
        if (!read.recordsok(0, tid_none) || !read.orderok(false)) return false;
        *this = read;
        return true;
    });
}

// ---- binmap_t --------------------------------------------------------------------------

binmap_t const & binmap_t::sample() {
    static binmap_t const empty;
    return empty;
}

binmap_t::binmap_t(typeid_t key, typeid_t data) : dicotree_t(key, mapextent), datatid_(data) {}

binmap_t::binmap_t(pair_t const & p) : binmap_t(p.getheadtype(), p.gettailtype()) { include(p); }

binmap_t::binmap_t(rvalue_t const & k, rvalue_t const & d) : binmap_t(k.gettypeid(), d.gettypeid()) { include(k, d); }

binmap_t::~binmap_t() = default;

binmap_t & binmap_t::operator=(binmap_t const & other) {
    dicotree_t::operator=(other);
    // Colours are looked up by node id, so they mean something only together with the store they
    // were written for. The two must be copied together.
    colours_ = other.colours_;
    datatid_ = other.datatid_;
    return *this;
}

void binmap_t::create(typeid_t key, typeid_t data) {
    dicotree_t::create(key, mapextent);
    // The old colours belong to ids of the former store. Left in place, they would colour the new
    // nodes that receive the same ids.
    colours_ = bitstr_t();
    datatid_ = data;
}

void binmap_t::chkhasdtype(typeid_t t) const {
    if (datatid_ != t) KVN_RAISE(err_type);
}

void binmap_t::chkhastraits(binmap_t const & m) const {
    if (!hastraits(m)) KVN_RAISE(err_traits);
}

// ---- colours ---------------------------------------------------------------------------

bool binmap_t::readcl(pos_t const & p) const noexcept {
    // A missing child counts as black, and so does a node whose id lies past the end of the bits.
    // The repairs rely on this and ask for the colour of uncles, siblings and children without
    // testing for nil.
    if (!isallocd(p)) return false;
    std::uint32_t const id = getid(p);
    return id < colours_.getsize() && colours_.getbit(id);
}

void binmap_t::expandcl() {
    // The bits are sized by the store's capacity and not by the number of nodes, because they are
    // indexed by node id.
    std::uint32_t const capacity = getcapacity();
    if (colours_.getsize() < capacity) colours_.extend(capacity - colours_.getsize(), false);
}

void binmap_t::writecl(pos_t const & p, bool red) {
    if (p.isnil()) return;
    expandcl();
    colours_.setbit(red, getid(p));
}

void binmap_t::mustrotate(bool done) {
    // A consistent tree never refuses a rotation.
    if (!done) KVN_RAISE(err_range);
}

// ---- records ---------------------------------------------------------------------------

bool binmap_t::maketuple(rvalue_t const & k, tuple_t & out) const {
    // Here only the key is filled in; the data field stays as create leaves it. findkeyex uses
    // this form to make a record for a key that has no data yet.
    if (!k.hastype(keytid_)) return false;
    typeid_t const types[2] = {keytid_, datatid_};
    out.create(rseries_t(types, 2));
    out.seteltat(0, k);
    return true;
}

bool binmap_t::maketuple(rvalue_t const & k, rvalue_t const & d, tuple_t & out) const {
    if (!d.hastype(datatid_) || !maketuple(k, out)) return false;
    out.seteltat(1, d);
    return true;
}

// ---- insertion -------------------------------------------------------------------------

bool binmap_t::doinsert(tuple_t const & r, pos_t & where) {
    // A key already present also answers true, with its old record and colours untouched, so true
    // means that the key is in the map and not that it was added. A new node starts red: that
    // leaves the black count of every path unchanged and can only break the rule against a red
    // child under a red parent.
    if (!inserte(r, where)) return true;
    writecl(where, true);
    balinsert(where);
    return true;
}

void binmap_t::balinsert(pos_t x) {
    // Since the root is black between operations, a red parent is never the root, so g exists.
    // Inserting 1, 2, 3 in turn hangs red 3 under red 2 with no uncle: 2 turns black, 1 turns red
    // and 2 rises over 1, which ends the repair.
    while (!isroot(x) && readcl(up(x))) {
        pos_t p = up(x);
        pos_t const g = up(p);
        bool const pisleft = leftof(g) == p;
        pos_t const u = pisleft ? rightof(g) : leftof(g);
        // With a red uncle no rotation is needed. Blackening p and u and reddening g keeps the
        // black count of each path, but g may now clash with its own parent, so the loop goes on
        // from there.
        if (readcl(u)) {
            writecl(p, false);
            writecl(u, false);
            writecl(g, true);
            x = g;
            continue;
        }
        // An inner x is turned outward first; x and p exchange roles.
        if (pisleft && rightof(p) == x) {
            mustrotate(lrotate(x));
            std::swap(x, p);
        } else if (!pisleft && leftof(p) == x) {
            mustrotate(rrotate(x));
            std::swap(x, p);
        }
        writecl(p, false);
        writecl(g, true);
        mustrotate(pisleft ? rrotate(p) : lrotate(p));
        break;
    }
    // The recolouring step can climb to the root and leave it red. Turning it black adds one black
    // node to every path alike, so the paths stay equal.
    writecl(root_, false);
}

bool binmap_t::include(rvalue_t const & k, rvalue_t const & d) {
    chkhasdata();
    tuple_t r;
    if (!maketuple(k, d, r)) return false;
    return doinsert(r);
}

bool binmap_t::include(pair_t const & p) { return include(p.getheadval(), p.gettailval()); }

template <class F>
std::uint32_t binmap_t::counteach(binmap_t const & m, F && f) {
    chkhastraits(m);
    std::uint32_t n = 0;
    // The walk runs over a copy, so changes that f makes to this map cannot disturb it, even when
    // the two maps share a store.
    binmap_t const source(m);
    stack_t s = source.incrstart();
    for (pos_t p = source.innext(s, nolimit); p.isnotnil(); p = source.innext(s, nolimit))
        if (f(source, p)) ++n;
    return n;
}

std::uint32_t binmap_t::include(binmap_t const & m) {
    // Each key of m is already present, and doinsert would answer true for each of them, so the
    // count is the whole size.
    if (&m == this) return getsize();
    return counteach(m, [this](binmap_t const & source, pos_t const & p) { return doinsert(source.recordof(p)); });
}

pos_t binmap_t::findkeyex(rvalue_t const & k, bool create) {
    pos_t const at = findkey(k);
    if (at.isnotnil() || !create) return at;
    tuple_t r;
    pos_t where;
    if (!maketuple(k, r) || !doinsert(r, where) || where.isnil()) KVN_RAISE(err_range);
    return where;
}

bool binmap_t::lookup(rvalue_t const & k, rvalue_t & out) const {
    pos_t const at = findkey(k);
    if (at.isnil()) return false;
    out = lookup(at);
    return true;
}

bool binmap_t::locate(rvalue_t const & k, lvalue_t & out) {
    pos_t const at = findkey(k);
    if (at.isnil()) return false;
    out = locate(at);
    return true;
}

// ---- removal ---------------------------------------------------------------------------

void binmap_t::balreloc(pos_t const & p) {
    // The nodes change places but the colours must stay with the places, or the black counts would
    // shift. Each node therefore takes over the other's colour before the swap.
    pos_t const pred = getrightmost(leftof(p));
    bool const pc = readcl(p), qc = readcl(pred);
    writecl(p, qc);
    writecl(pred, pc);
    swap(p, pred);
}

void binmap_t::doremoven(pos_t & p) {
    chkisallocd(p);
    if (leftof(p).isnotnil() && rightof(p).isnotnil()) balreloc(p);
    // The parent and the side are read after balreloc has moved p and before shave unlinks it. If
    // x is nil, they are the only record of where the black node is now short.
    pos_t const q = up(p);
    bool const wasleft = q.isnotnil() && leftof(q) == p;
    bool const wasred = readcl(p);
    pos_t const x = leftof(p).isnotnil() ? leftof(p) : rightof(p);
    // Clears the bit while p still has its id, so a later node given the same id does not begin
    // with an old red mark.
    writecl(p, false);
    shave(p);
    // Removing a red node shortens no path. For a black one, a red child can make up the loss by
    // turning black; otherwise the whole subtree is one black short and balremove has to repair
    // it.
    if (!wasred) {
        if (readcl(x))
            writecl(x, false);
        else if (q.isnotnil())
            balremove(x, q, wasleft);
    }
    writecl(root_, false);
}

// Each round either settles the shortage or moves it one level up. At the root it vanishes, since
// every path is then short by the same one. With black 2 over black 1 and 3, removing 1 reddens 3,
// moves up to 2 and stops there because 2 has no parent.
void binmap_t::balremove(pos_t x, pos_t parent, bool xisleft) {
    for (;;) {
        bool const done = balremside(x, parent, xisleft ? leftlink : rightlink);
        if (done || parent.isnil()) return;
        xisleft = leftof(parent) == x;
    }
}

// x (perhaps missing) is short of one black on parent's side; w, its
// sibling, lies on the other.
bool binmap_t::balremside(pos_t & x, pos_t & parent, std::uint32_t side) {
    std::uint32_t const other = side == leftlink ? rightlink : leftlink;
    // n, the child along course of its parent, rises over it.
    auto const rise = [this](pos_t const & n, std::uint32_t course) {
        mustrotate(course == rightlink ? lrotate(n) : rrotate(n));
    };
    pos_t w = linkof(parent, other);
    // A red sibling has black children and a black parent. Raising it over the parent gives x a
    // black sibling without changing any black count, and the cases below all need a black w.
    if (readcl(w)) {
        writecl(w, false);
        writecl(parent, true);
        rise(w, other);
        w = linkof(parent, other);
    }
    // With no red child to borrow, reddening w makes its side one short as well. A red parent can
    // turn black and make up for both sides. A black one cannot, so the shortage passes to the
    // parent, and x and parent are moved up for the caller's next round.
    if (!readcl(leftof(w)) && !readcl(rightof(w))) {
        writecl(w, true);
        if (readcl(parent)) {
            writecl(parent, false);
            return true;
        }
        x = parent;
        parent = up(x);
        return false;
    }
    // The inner child is raised whenever it is red, even if the outer one is red too. The former w
    // is then red over a red child for a moment, until it is blackened below as the new w's outer
    // child.
    if (readcl(linkof(w, side))) {
        pos_t const inner = linkof(w, side);
        writecl(inner, false);
        writecl(w, true);
        rise(inner, side);
        w = inner;
    }
    // w takes the parent's place and so its colour, which leaves everything above unaffected. The
    // parent turns black and sinks to x's side, giving that side the black node it lacked, and the
    // blackened outer child replaces w on the other side.
    writecl(w, readcl(parent));
    writecl(parent, false);
    writecl(linkof(w, other), false);
    rise(w, other);
    return true;
}

bool binmap_t::exclude(rvalue_t const & k) {
    pos_t p = findkey(k);
    if (p.isnil()) return false;
    doremoven(p);
    return true;
}

// Only the key decides; the pair's data value is not compared with the stored one.
bool binmap_t::exclude(pair_t const & p) { return exclude(p.getheadval()); }

void binmap_t::exclude(pos_t & p) { doremoven(p); }

std::uint32_t binmap_t::exclude(binmap_t const & m) {
    if (&m == this) {
        std::uint32_t const n = getsize();
        removeall();
        // With no nodes left, old bits would only colour later nodes that receive the same ids.
        colours_ = bitstr_t();
        return n;
    }
    return counteach(m, [this](binmap_t const & source, pos_t const & p) { return exclude(source.getkey(p)); });
}

// ---- walks -----------------------------------------------------------------------------

stack_t binmap_t::incrstart(rvalue_t const & k) const {
    pos_t const at = findkey(k);
    return at.isnil() ? stack_t() : instart(at, nolimit);
}

stack_t binmap_t::decrstart(rvalue_t const & k) const {
    pos_t const at = findkey(k);
    return at.isnil() ? stack_t() : rtlinstart(at, nolimit);
}

bool binmap_t::incrnext(stack_t & s, rvalue_t & key) const {
    pos_t const p = innext(s, nolimit);
    if (p.isnil()) return false;
    key = getkey(p);
    return true;
}

bool binmap_t::decrnext(stack_t & s, rvalue_t & key) const {
    pos_t const p = rtlinnext(s, nolimit);
    if (p.isnil()) return false;
    key = getkey(p);
    return true;
}

// ---- partition -------------------------------------------------------------------------

void binmap_t::partition(binmap_t const & m, std::uint32_t & mine, std::uint32_t & both, std::uint32_t & theirs) const {
    chkhastraits(m);
    mine = both = theirs = 0;
    stack_t s = incrstart();
    for (pos_t p = innext(s, nolimit); p.isnotnil(); p = innext(s, nolimit))
        ++(m.findkey(getkey(p)).isnil() ? mine : both);
    stack_t t = m.incrstart();
    for (pos_t p = m.innext(t, nolimit); p.isnotnil(); p = m.innext(t, nolimit))
        if (findkey(m.getkey(p)).isnil()) ++theirs;
}

void binmap_t::partition(binmap_t const & m, binmap_t & mine, binmap_t & both, binmap_t & theirs) const {
    chkhastraits(m);
    // The outputs may be this map or m: the walks read snapshots.
    binmap_t const self(*this), other(m);
    // The outputs are emptied only after the snapshots are taken. Records in mine and both come
    // from this map, so for a shared key the data in m is not carried over; theirs takes its
    // records from m.
    for (binmap_t * out : {&mine, &both, &theirs}) out->create(keytid_, datatid_);
    stack_t s = self.incrstart();
    for (pos_t p = self.innext(s, nolimit); p.isnotnil(); p = self.innext(s, nolimit))
        (other.findkey(self.getkey(p)).isnil() ? mine : both).doinsert(self.recordof(p));
    stack_t t = other.incrstart();
    for (pos_t p = other.innext(t, nolimit); p.isnotnil(); p = other.innext(t, nolimit))
        if (self.findkey(other.getkey(p)).isnil()) theirs.doinsert(other.recordof(p));
}

// ---- serialised form -------------------------------------------------------------------

bool binmap_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    packetbuf_t out(pb.getorder(), pb.isvalid());
    if (!dicotree_t::serialize(out, true)) return false;
    // The colours and the data type follow the dictionary tree's part in this order, and
    // deserialize unpacks them in the same order.
    rvalue_t const fields[2] = {rvalue_t(colours_), rvalue_t(datatid_)};
    if (!out.packfrom(fields, 2, true)) return false;
    pb.append(out, true);
    return true;
}

// Root black, no red node with a red child, the same number of black nodes
// on every path down to a missing child; walked without recursion.
bool binmap_t::coloursok(dicotree_t const & t, bitstr_t const & colours) {
    auto red = [&](pos_t const & p) {
        if (p.isnil()) return false;
        std::uint32_t const id = t.getid(p);
        return id < colours.getsize() && colours.getbit(id);
    };
    if (t.isempty()) return true;
    if (red(t.getroot())) return false;
    std::vector<pos_t> order;
    std::vector<std::uint32_t> blacks;
    // Post-order, so both children's black heights are known at their parent.
    stack_t s = t.postart(t.getroot());
    std::vector<std::pair<pos_t, std::uint32_t>> heights;
    for (pos_t p = t.ponext(s, nolimit); p.isnotnil(); p = t.ponext(s, nolimit)) {
        // A missing child has black height 0. The right child was visited last, so its entry lies
        // on top of the stack and must be taken off before the left one.
        std::uint32_t hl = 0, hr = 0;
        pos_t const l = t.leftof(p), r = t.rightof(p);
        if (r.isnotnil()) {
            if (heights.empty() || heights.back().first != r) return false;
            hr = heights.back().second;
            heights.pop_back();
        }
        if (l.isnotnil()) {
            if (heights.empty() || heights.back().first != l) return false;
            hl = heights.back().second;
            heights.pop_back();
        }
        if (hl != hr) return false;
        if (red(p) && (red(l) || red(r))) return false;
        // Counts p itself when it is black. A red leaf gives 0 and a black leaf 1, so a black node
        // over two red leaves gives 1, while a black node with a single black child fails the test
        // above with 1 against 0.
        heights.emplace_back(p, hl + (red(p) ? 0 : 1));
    }
    return heights.size() == 1;
}

bool binmap_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    return readwhole(pos, [&](std::uint32_t & at) {
        binmap_t read;
        if (!read.dicotree_t::deserialize(pb, at)) return false;
        bitstr_t colours;
        typeid_t data = tid_none;
        lvalue_t const fields[2] = {lvalue_t(colours), lvalue_t(data)};
        if (!pb.unpackinto(fields, 2, at, false)) return false;
        read.datatid_ = data;
        // Stricter than the dictionary tree's reading: exactly two fields, the data type in field
        // 1 and no equal keys. The colours are tested before they are adopted, because the repairs
        // assume a balanced tree, for example that a short side has a sibling.
        if (!read.recordsok(2, data) || !read.orderok(true) || !coloursok(read, colours)) return false;
        read.colours_ = colours;
        *this = read;
        return true;
    });
}

// ---- catalog_t -------------------------------------------------------------------------

catalog_t const & catalog_t::sample() {
    static catalog_t const empty;
    return empty;
}

catalog_t::~catalog_t() = default;

catalog_t & catalog_t::operator=(catalog_t const & other) {
    binmap_t::operator=(other);
    return *this;
}

// Null stands both for a catalog without a store and for an unknown name, so readers need only one
// test. The store is tested first because the key type is set only when allocate first creates the
// catalog.
binmap_t const * catalog_t::innerof(string_t const & n) const {
    if (!hasdata()) return nullptr;
    pos_t const at = findkey(rvalue_t(n));
    return at.isnil() ? nullptr : &static_cast<binmap_t const &>(lookup(at));
}

// The outer map goes from name to inner map, and the inner one from type to value, so a name can
// hold one value of each type. u serves both ways: its type picks the entry, and if that entry
// exists u comes back with the value stored before, whether or not replace is set. For a new entry
// u is stored and stays as it is.
bool catalog_t::allocate(string_t const & n, union_t & u, bool replace) {
    if (!hasdata()) create(tid_string, tid_binmap);
    typeid_t const t = u.gettypeid();
    pos_t const at = findkey(rvalue_t(n));
    if (at.isnil()) {
        binmap_t inner(tid_typeid, tid_union);
        inner.include(rvalue_t(t), rvalue_t(u));
        return include(rvalue_t(n), rvalue_t(inner));
    }
    binmap_t & inner = static_cast<binmap_t &>(locate(at));
    pos_t const slot = inner.findkey(rvalue_t(t));
    if (slot.isnil()) return inner.include(rvalue_t(t), rvalue_t(u));
    // The stored value is copied out before it can be overwritten, and u is assigned last because
    // it is still the source for the replacement.
    union_t const former = static_cast<union_t const &>(inner.lookup(slot));
    if (replace) inner.replace(slot, rvalue_t(u));
    u = former;
    return true;
}

bool catalog_t::contains(string_t const & n, typeid_t t) const {
    binmap_t const * inner = innerof(n);
    return inner != nullptr && inner->findkey(rvalue_t(t)).isnotnil();
}

bool catalog_t::retrieve(string_t const & n, union_t & u) const {
    binmap_t const * inner = innerof(n);
    if (inner == nullptr) return false;
    // The type u has on entry selects the value to fetch. u is left unchanged when the answer is
    // false.
    pos_t const slot = inner->findkey(rvalue_t(u.gettypeid()));
    if (slot.isnil()) return false;
    u = static_cast<union_t const &>(inner->lookup(slot));
    return true;
}

// Unlike allocate, this never creates a name or a type entry; it overwrites an existing value or
// answers false.
bool catalog_t::replace(string_t const & n, union_t const & u) {
    if (!hasdata()) return false;
    pos_t const at = findkey(rvalue_t(n));
    if (at.isnil()) return false;
    binmap_t & inner = static_cast<binmap_t &>(locate(at));
    pos_t const slot = inner.findkey(rvalue_t(u.gettypeid()));
    if (slot.isnil()) return false;
    inner.replace(slot, rvalue_t(u));
    return true;
}

bool catalog_t::release(string_t const & n, typeid_t t) {
    if (!hasdata()) return false;
    pos_t const at = findkey(rvalue_t(n));
    if (at.isnil()) return false;
    binmap_t & inner = static_cast<binmap_t &>(locate(at));
    // Only the value of type t goes. The name keeps its inner map even when that becomes empty,
    // and a later allocate under the same name fills it again.
    return inner.exclude(rvalue_t(t));
}

}  // namespace kvn
