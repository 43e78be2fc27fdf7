// The read side of the map: exact-key searches, cursors, the walks over keys
// and data in the map's order, and the searches in natural order.
#include "adt/containers/adtmap.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

constexpr std::uint32_t nilword = pos_t::nilword;

pospos_t cursorof(mapnode_t const & leaf, pos_t const & slot) {
    if (mapnode_t::isnilslot(slot)) return pospos_t();
    return pospos_t(leaf.getvnode(), slot);
}

// c, unless the key found there lies past bound: above it, or below it for
// a lower bound; then nil, found emptied.
template <bool lower>
[[gnu::always_inline]] inline pospos_t within(pospos_t const & c, union_t & found, rvalue_t const & bound) {
    if (c.isnil()) return c;
    bias_t const b = mapnode_t::bcompare(sod_increasing, found.getvalue(), bound);
    if (lower ? b.ge() : b.le()) return c;
    found.destroy();
    return pospos_t();
}

}  // namespace

mapnode_t const & map_t::viewnode(std::uint32_t n) const {
    if (n >= nodecount_) bailout();
    mapnode_t const & node = nodeat(n);
    if (!node.isvalid()) bailout();
    return node;
}

mapnode_t const * map_t::findleaf(rvalue_t const & key) const {
    if (!hasdata() || root_.isempty()) return nullptr;
    return &findleaf(mapprobe_t(getsortorder(), key));
}

// The store's storage is read once for the whole walk down; each level is
// one search inline (child gives the number of the child it leads to) and
// one child link checked against the store.
template <class Child>
inline mapnode_t const & map_t::walkdown(Child child) const {
    assert(hasdata() && !root_.isempty());
    // The store's pitch is the size of a node (see storeat).
    arrayimpl_t const * const store = getimpl();
    assert(store == nullptr || arrayimpl_t::getpitch(store) == sizeof(mapnode_t));
    mapnode_t const * const nodes = static_cast<mapnode_t const *>(arrayimpl_t::getaddr(store));
    std::uint32_t const count = nodecount_;
    mapnode_t const * node = &root_;
    while (!node->isleaf()) {
        std::uint32_t const n = child(*node);
        if (n >= count) bailout();
        node = n == 0 ? &root_ : nodes + n;
        if (!node->isvalid()) bailout();
    }
    return *node;
}

mapnode_t const & map_t::findleaf(mapprobe_t const & probe) const {
    if (probe.numeric)
        return probe.flip ? numericleaf<true>(probe.type, probe.number) : numericleaf<false>(probe.type, probe.number);
    return walkdown([&](mapnode_t const & node) {
        std::uint32_t i = 0;
        bias_t const b = node.bsearch(probe, i);
        if (b.nd()) bailout();
        return node.childnumof(b, i);
    });
}

// The walk of findleaf with the number and order held in registers for the
// whole walk: each level reads the node's count and tuples once.
template <bool flip>
inline mapnode_t const & map_t::numericleaf(typeid_t t, std::int64_t number) const {
    // An empty node leads left of tuple 0, as its search answers less at 0.
    return walkdown([&](mapnode_t const & node) { return node.nchildof<flip>(t, number); });
}

template <bool flip>
inline mapnode_t const * map_t::numericexact(typeid_t t, std::int64_t number, std::uint32_t & i) const {
    mapnode_t const & leaf = numericleaf<flip>(t, number);
    std::uint32_t const k = leaf.nsearchto<flip, true>(t, number);
    if (k == mapnode_t::nokey) return nullptr;
    i = k;
    return &leaf;
}

inline mapnode_t const * map_t::findexact(rvalue_t const & key, std::uint32_t & i) const {
    i = 0;
    if (!hasdata() || root_.isempty()) return nullptr;
    // A number needs no probe: its type and value are all the walk reads.
    std::int64_t number = 0;
    if (!maptuple_t::numberof(key, number)) return findexactany(key, i);
    return isdecr() ? numericexact<true>(key.gettypeid(), number, i) : numericexact<false>(key.gettypeid(), number, i);
}

mapnode_t const * map_t::findexactany(rvalue_t const & key, std::uint32_t & i) const {
    mapprobe_t const probe(getsortorder(), key);
    mapnode_t const & leaf = findleaf(probe);
    return leaf.bsearch(probe, i).eq() ? &leaf : nullptr;
}

mapnode_t const * map_t::firstleaf() const {
    mapnode_t const * node = &root_;
    while (!node->isleaf()) node = &viewnode(node->prevn_);
    return node;
}

mapnode_t const * map_t::lastleaf() const {
    mapnode_t const * node = &root_;
    while (!node->isleaf()) node = &viewnode(node->getlchild(node->ct_).getoffset());
    return node;
}

// ---- exact-key searches ---------------------------------------------------------

bool map_t::findkey(rvalue_t const & key) const {
    std::uint32_t n = 0;
    return finddups(key, n);
}

bool map_t::finddups(rvalue_t const & key, std::uint32_t & n) const {
    std::uint32_t i = 0;
    mapnode_t const * const leaf = findexact(key, i);
    if (leaf == nullptr) return false;
    n = leaf->getndata(i);
    return true;
}

// The key found is in its leaf, so its first or last datum is read here in
// place (what fetchfirst and fetchlast do once they have checked the index).
pospos_t map_t::findfirst(rvalue_t const & key, union_t & datum) const {
    std::uint32_t i = 0;
    mapnode_t const * const leaf = findexact(key, i);
    if (leaf == nullptr) return pospos_t();
    mapdata_t const & data = leaf->at(i).data;
    pos_t const slot = mapnode_t::firstof(i, data.getcount());
    data.copyout(slot.getoffset(), datum);
    return pospos_t(leaf->getvnode(), slot);
}

pospos_t map_t::findlast(rvalue_t const & key, union_t & datum) const {
    std::uint32_t i = 0;
    mapnode_t const * const leaf = findexact(key, i);
    if (leaf == nullptr) return pospos_t();
    mapdata_t const & data = leaf->at(i).data;
    pos_t const slot = mapnode_t::lastof(i, data.getcount());
    data.copyout(slot.getoffset(), datum);
    return pospos_t(leaf->getvnode(), slot);
}

bool map_t::locate(rvalue_t const & key, bool first, pospos_t & cursor) const {
    std::uint32_t i = 0;
    mapnode_t const * const leaf = findexact(key, i);
    if (leaf == nullptr) return false;
    cursor = cursorof(*leaf, first ? leaf->getfirstd(i) : leaf->getlastd(i));
    return true;
}

inline mapnode_t const * map_t::stepleaf(pospos_t & cursor, pospos_t & from) const {
    from = cursor;
    cursor.nilify();
    mapnode_t const * node = cursornode(from);
    return node != nullptr && node->isleaf() ? node : nullptr;
}

bool map_t::findnext(pospos_t & cursor, union_t & datum) const {
    pospos_t c;
    mapnode_t const * node = stepleaf(cursor, c);
    if (node == nullptr) return false;
    cursor = cursorof(*node, node->fetchnext(c.getlo(), datum));
    return cursor.isnotnil();
}

bool map_t::findprev(pospos_t & cursor, union_t & datum) const {
    pospos_t c;
    mapnode_t const * node = stepleaf(cursor, c);
    if (node == nullptr) return false;
    cursor = cursorof(*node, node->fetchprev(c.getlo(), datum));
    return cursor.isnotnil();
}

bool map_t::lkpkey(pospos_t const & cursor, union_t & key) const {
    mapnode_t const * node = cursornode(cursor);
    if (node == nullptr) return false;
    mapvalue_t const & k = node->at(node->gettupleid(cursor.getlo())).key;
    // A fresh copy, but for a plain key written over a union of its type.
    if (!k.overwrite(key)) key.create(k.getvalue());
    return true;
}

bool map_t::lkpdata(pospos_t const & cursor, union_t & datum) const {
    union_t key;
    return lookup(cursor, key, datum);
}

bool map_t::lookup(pospos_t const & cursor, union_t & key, union_t & datum) const {
    mapnode_t const * node = cursornode(cursor);
    if (node == nullptr) return false;
    node->fetchdata(cursor.getlo(), key, datum);
    return true;
}

bool map_t::findcursor(pospos_t const & cursor) const {
    mapnode_t const * node = cursornode(cursor);
    return node != nullptr && node->hascursor(cursor.getlo());
}

// ---- walks in the map's order ----------------------------------------------------

pospos_t map_t::keyfirst(union_t & key) const {
    if (!hasdata() || root_.isempty()) return pospos_t();
    mapnode_t const * leaf = firstleaf();
    leaves_.startwalk(leaf->getnumber(), nodecount_, true);
    return cursorof(*leaf, leaf->keyfirst(key));
}

pospos_t map_t::keylast(union_t & key) const {
    if (!hasdata() || root_.isempty()) return pospos_t();
    mapnode_t const * leaf = lastleaf();
    leaves_.startwalk(leaf->getnumber(), nodecount_, false);
    return cursorof(*leaf, leaf->keylast(key));
}

pospos_t map_t::movefirst(union_t & key, union_t & datum) const {
    if (!hasdata() || root_.isempty()) return pospos_t();
    mapnode_t const * leaf = firstleaf();
    leaves_.startwalk(leaf->getnumber(), nodecount_, true);
    return cursorof(*leaf, leaf->movefirst(key, datum));
}

pospos_t map_t::movelast(union_t & key, union_t & datum) const {
    if (!hasdata() || root_.isempty()) return pospos_t();
    mapnode_t const * leaf = lastleaf();
    leaves_.startwalk(leaf->getnumber(), nodecount_, false);
    return cursorof(*leaf, leaf->movelast(key, datum));
}

// The node's own steps (keynext and movenext, keyprev and moveprev), made on
// the leaf's tuples here, then the step to the neighbour leaf when they
// leave this one. The cursor is nil until the step is made.
bool map_t::stepnext(pospos_t & cursor, union_t & key, union_t * datum) const {
    pospos_t c;
    mapnode_t const * node = stepleaf(cursor, c);
    if (node == nullptr) return false;
    std::uint32_t const i = c.getlo().getsegment();
    std::uint32_t const j = c.getlo().getoffset();
    pos_t slot;
    if (datum != nullptr && i < node->ct_ && j != nilword && j + 1 < node->at(i).data.getcount()) {
        // The key's next datum.
        maptuple_t const & t = node->at(i);
        t.key.copyout(key);
        t.data.copyout(j + 1, *datum);
        slot = pos_t(i, j + 1);
    } else if (i != nilword && i + 1 < node->ct_) {
        maptuple_t const & t = node->at(i + 1);
        t.key.copyout(key);
        slot = mapnode_t::firstof(i + 1, t.data.getcount());
        if (datum != nullptr) t.data.copyout(slot.getoffset(), *datum);
    } else {
        if (node->nextn_ == 0) return false;
        std::uint32_t const from = node->getnumber();
        node = &viewnode(node->nextn_);
        leaves_.crossed(from, node->getnumber(), node->nextn_ == 0, true);
        slot = datum != nullptr ? node->movefirst(key, *datum) : node->keyfirst(key);
    }
    cursor = cursorof(*node, slot);
    return cursor.isnotnil();
}

bool map_t::stepprev(pospos_t & cursor, union_t & key, union_t * datum) const {
    pospos_t c;
    mapnode_t const * node = stepleaf(cursor, c);
    if (node == nullptr) return false;
    std::uint32_t const i = c.getlo().getsegment();
    std::uint32_t const j = c.getlo().getoffset();
    pos_t slot;
    if (datum != nullptr && i < node->ct_ && j != nilword && j > 0 && j <= node->at(i).data.getcount()) {
        // The key's datum before.
        maptuple_t const & t = node->at(i);
        t.key.copyout(key);
        t.data.copyout(j - 1, *datum);
        slot = pos_t(i, j - 1);
    } else if (i != 0 && i != nilword && i <= node->ct_) {
        maptuple_t const & t = node->at(i - 1);
        t.key.copyout(key);
        slot = mapnode_t::lastof(i - 1, t.data.getcount());
        if (datum != nullptr) t.data.copyout(slot.getoffset(), *datum);
    } else {
        if (node->prevn_ == 0) return false;
        std::uint32_t const from = node->getnumber();
        node = &viewnode(node->prevn_);
        leaves_.crossed(from, node->getnumber(), node->prevn_ == 0, false);
        slot = datum != nullptr ? node->movelast(key, *datum) : node->keylast(key);
    }
    cursor = cursorof(*node, slot);
    return cursor.isnotnil();
}

// ---- natural order -----------------------------------------------------------------

pospos_t map_t::keymin(union_t & key) const { return isincr() ? keyfirst(key) : keylast(key); }
pospos_t map_t::keymax(union_t & key) const { return isincr() ? keylast(key) : keyfirst(key); }

pospos_t map_t::movemin(union_t & key, union_t & datum) const {
    return isincr() ? movefirst(key, datum) : movelast(key, datum);
}

pospos_t map_t::movemax(union_t & key, union_t & datum) const {
    return isincr() ? movelast(key, datum) : movefirst(key, datum);
}

bool map_t::moveup(pospos_t & cursor, union_t & key, union_t & datum) const {
    return isincr() ? movenext(cursor, key, datum) : moveprev(cursor, key, datum);
}

bool map_t::movedown(pospos_t & cursor, union_t & key, union_t & datum) const {
    return isincr() ? moveprev(cursor, key, datum) : movenext(cursor, key, datum);
}

// The next key names its first datum; the previous one within the leaf too,
// but the last key of the leaf before names its last datum.
pospos_t map_t::stepafter(mapnode_t const & leaf, std::uint32_t i, union_t & key) const {
    if (i + 1 < leaf.ct_) return cursorof(leaf, leaf.gettuplekey(i + 1, key));
    if (leaf.nextn_ == 0) return pospos_t();
    mapnode_t const & next = viewnode(leaf.nextn_);
    return cursorof(next, next.keyfirst(key));
}

pospos_t map_t::stepbefore(mapnode_t const & leaf, std::uint32_t i, union_t & key) const {
    if (i > 0 && i <= leaf.ct_) return cursorof(leaf, leaf.gettuplekey(i - 1, key));
    if (leaf.prevn_ == 0) return pospos_t();
    mapnode_t const & prev = viewnode(leaf.prevn_);
    return cursorof(prev, prev.keylast(key));
}

pospos_t map_t::mapafter(rvalue_t const & key, bool inclusive, union_t & found) const {
    mapnode_t const * leaf = findleaf(key);
    if (leaf == nullptr) return pospos_t();
    std::uint32_t i = 0;
    bias_t const b = leaf->bsearch(getsortorder(), key, i);
    if (b.nd()) return pospos_t();
    if (b.lt() || (inclusive && b.eq())) return cursorof(*leaf, leaf->gettuplekey(i, found));
    return stepafter(*leaf, i, found);
}

pospos_t map_t::mapbefore(rvalue_t const & key, bool inclusive, union_t & found) const {
    mapnode_t const * leaf = findleaf(key);
    if (leaf == nullptr) return pospos_t();
    std::uint32_t i = 0;
    bias_t const b = leaf->bsearch(getsortorder(), key, i);
    if (b.nd()) return pospos_t();
    if (b.gt() || (inclusive && b.eq())) return cursorof(*leaf, leaf->gettuplekey(i, found));
    return stepbefore(*leaf, i, found);
}

pospos_t map_t::keysucc(rvalue_t const & key, union_t & found) const {
    return isincr() ? mapafter(key, false, found) : mapbefore(key, false, found);
}

pospos_t map_t::keypred(rvalue_t const & key, union_t & found) const {
    return isincr() ? mapbefore(key, false, found) : mapafter(key, false, found);
}

pospos_t map_t::searchmin(rvalue_t const & key, union_t & found) const {
    return isincr() ? mapafter(key, true, found) : mapbefore(key, true, found);
}

pospos_t map_t::searchmax(rvalue_t const & key, union_t & found) const {
    return isincr() ? mapbefore(key, true, found) : mapafter(key, true, found);
}

pospos_t map_t::searchmin(rvalue_t const & lo, rvalue_t const & hi, union_t & found) const {
    return within<false>(searchmin(lo, found), found, hi);
}

pospos_t map_t::searchmax(rvalue_t const & lo, rvalue_t const & hi, union_t & found) const {
    return within<true>(searchmax(hi, found), found, lo);
}

}  // namespace kvn
