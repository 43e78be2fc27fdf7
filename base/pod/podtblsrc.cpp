// The reading side of the table: descents, exact and nearest keys, walks
// over keys and tuples along the leaf chain, reads at a cursor and the bulk
// reads into lists. Every descent and every crossing of the leaf chain is
// bounded and checked, so a tree whose links loop or go back is refused
// (err_range) instead of walked for ever.
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "pod/poddbs.h"
#include "pod/podtbl.h"

namespace kvn {

namespace {

// As the segment of a position returned by a leaf, this value means that the leaf has no further
// entry, and the walks below then stop or go to the neighbouring leaf.
constexpr std::uint32_t noentry = tblnode_t::noentry;

}  // namespace

// ---- descents -------------------------------------------------------------------------------

tblnode_t & table_t::descend(rvalue_t const & key, std::uint32_t & index, bias_t & bias) {
    // Goes from the root to the leaf where the key belongs. On return index and bias come from the
    // search in the leaf: eq means the key is entry index, lt or gt that it sorts before or after
    // that entry.
    initassign();
    tblnode_t * node = &rootnode();
    std::uint32_t const bound = levelbound();
    for (std::uint32_t steps = 0; !node->isleaf(); ++steps) {
        if (steps >= bound) KVN_RAISE(err_range);
        bias = node->bsearch(getsortorder(), key, index);
        // A key equal to a separator goes right, so a separator is the lower limit of its right
        // child. With separators 10 and 20, the key 20 is looked for to the right of 20.
        pos_t const child = bias.lt() ? node->getlchild(index) : bias.ge() ? node->getrchild(index) : pos_t();
        initassign();
        node = &loadnode(child);
    }
    // This search overwrites the index and bias left by the inner nodes, so callers see the
    // position in the leaf and nothing of the path.
    bias = node->bsearch(getsortorder(), key, index);
    return *node;
}

// Reaches the outermost leaf without comparing keys. The leaf may be empty, which callers must
// test before they read an entry.
tblnode_t & table_t::descendedge(bool first) {
    initassign();
    tblnode_t * node = &rootnode();
    std::uint32_t const bound = levelbound();
    for (std::uint32_t steps = 0; !node->isleaf(); ++steps) {
        if (steps >= bound) KVN_RAISE(err_range);
        // Children are numbered one further than entries: with 3 entries, child 0 is the leftmost
        // and getlchild(3) the one to the right of the last entry.
        pos_t const child = node->getlchild(first ? 0 : node->getct());
        initassign();
        node = &loadnode(child);
    }
    return *node;
}

// Finds the nearest leaf with entries on one side, passing over empty ones, or gives nullptr at
// the end of the chain. Callers may therefore read entry 0 or getct() - 1 of the result unchecked.
tblnode_t * table_t::nextleaf(tblnode_t const & leaf, bool forward) {
    // What the walk checks the next leaf against; the leaf itself may be
    // recycled by the loads below.
    pos_t const from = leaf.getvnode();
    union_t edge;
    // An empty starting leaf has no edge key, so from there only the links are checked and not the
    // key order.
    bool const hasedge = !leaf.isempty();
    if (hasedge) edge.create(leaf.getkey(forward ? leaf.getct() - 1 : 0));
    pos_t back = from;
    pos_t link = forward ? leaf.getnextn() : leaf.getprevn();
    // The used count of the current version limits the leaves loaded: with 3 in use, a fourth link
    // raises err_range, which ends a chain that runs in a circle.
    std::uint32_t const bound = curdir_->getused();
    for (std::uint32_t steps = 0; link.isnotnil(); ++steps) {
        if (steps >= bound) KVN_RAISE(err_range);
        initassign();
        tblnode_t & next = loadnode(link);
        // The chain runs both ways through leaves of one level.
        if (!next.isleaf() || (forward ? next.getprevn() : next.getnextn()) != back) KVN_RAISE(err_range);
        if (!next.isempty()) {
            if (hasedge) {
                // Going forward, the first key of the next leaf must sort strictly after the last
                // key left behind; going back, its last key must sort strictly before the first.
                // An equal key is refused too, since a key lives in one leaf only.
                bias_t const b =
                    tblnode_t::bcompare(getsortorder(), next.getkey(forward ? 0 : next.getct() - 1), edge.getvalue());
                if (forward ? !b.gt() : !b.lt()) KVN_RAISE(err_range);
            }
            return &next;
        }
        // The link back is checked against the direct neighbour, empty or not, so back must move
        // along with link even when a leaf is passed over.
        back = link;
        link = forward ? next.getnextn() : next.getprevn();
    }
    return nullptr;
}

// Turns the high half of a cursor into its leaf. The position is tested against the directory of
// the current version before the load, and an inner node is refused because the low half only has
// meaning as a place in a leaf.
tblnode_t * table_t::leafof(pospos_t const & cursor) {
    if (!isopened() || cursor.gethi().isnil() || !curdir_->isvalid(cursor.gethi())) return nullptr;
    initassign();
    tblnode_t & leaf = loadnode(cursor.gethi());
    return leaf.isleaf() ? &leaf : nullptr;
}

// A key needs a known type and a value, and must match the key type of the table unless that is
// tid_none, which leaves the type open. It must be comparable as well as serializable, because the
// descents order by it.
bool table_t::acceptkey(rvalue_t const & key) const {
    typeid_t const t = key.gettypeid();
    if (t == tid_none || key.getdata() == nullptr || !curator_t::isvalid(t)) return false;
    if (hdr_.keytid != tid_none && t != hdr_.keytid) return false;
    curator_t const & c = curator_t::lookup(t);
    return c.serializable() && c.comparable();
}

// Follows acceptkey but does not ask for a comparable type, so data that can be stored and not
// ordered is accepted.
bool table_t::acceptdata(rvalue_t const & data) const {
    typeid_t const t = data.gettypeid();
    if (t == tid_none || data.getdata() == nullptr || !curator_t::isvalid(t)) return false;
    if (hdr_.datatid != tid_none && t != hdr_.datatid) return false;
    return curator_t::lookup(t).serializable();
}

// ---- exact keys -------------------------------------------------------------------------------

bool table_t::findkey(rvalue_t const & key) {
    // A closed table answers false here, as in the other searches, before a node is touched.
    if (!isopened()) return false;
    std::uint32_t i = 0;
    bias_t b;
    descend(key, i, b);
    return b.eq();
}

bool table_t::finddups(rvalue_t const & key, std::uint32_t & count) {
    if (!isopened()) return false;
    std::uint32_t i = 0;
    bias_t b;
    tblnode_t & leaf = descend(key, i, b);
    if (!b.eq()) return false;
    // Written only when the key is found; on false the caller's count keeps its old value.
    count = leaf.getndata(i);
    return true;
}

pospos_t table_t::findfirst(rvalue_t const & key, union_t & data) {
    if (!isopened()) return pospos_t();
    std::uint32_t i = 0;
    bias_t b;
    tblnode_t & leaf = descend(key, i, b);
    if (!b.eq()) return pospos_t();
    // The leaf supplies the position within itself and cursorof joins it to the node, giving the
    // two halves that leafof and getlo() take apart again.
    return cursorof(leaf, leaf.fetchfirst(i, data));
}

pospos_t table_t::findlast(rvalue_t const & key, union_t & data) {
    if (!isopened()) return pospos_t();
    std::uint32_t i = 0;
    bias_t b;
    tblnode_t & leaf = descend(key, i, b);
    if (!b.eq()) return pospos_t();
    return cursorof(leaf, leaf.fetchlast(i, data));
}

// Steps to the next value inside the same leaf and never follows the chain. The cursor is both the
// input and the result.
pospos_t table_t::findnext(pospos_t & cursor, union_t & data) {
    tblnode_t * leaf = leafof(cursor);
    pos_t lo = cursor.getlo();
    // The low half is saved first and the cursor made nil at once, so each early return reports
    // the end without further work.
    cursor.nilify();
    if (leaf == nullptr) return cursor;
    pos_t const p = leaf->fetchnext(lo, data);
    if (p.getsegment() != noentry) cursor = cursorof(*leaf, p);
    return cursor;
}

pospos_t table_t::findprev(pospos_t & cursor, union_t & data) {
    tblnode_t * leaf = leafof(cursor);
    pos_t lo = cursor.getlo();
    cursor.nilify();
    if (leaf == nullptr) return cursor;
    pos_t const p = leaf->fetchprev(lo, data);
    if (p.getsegment() != noentry) cursor = cursorof(*leaf, p);
    return cursor;
}

// Gives the cursor of the first or last value without reading the value. The cursor is left as it
// was when the key is missing.
bool table_t::locate(rvalue_t const & key, bool first, pospos_t & cursor) {
    if (!isopened()) return false;
    std::uint32_t i = 0;
    bias_t b;
    tblnode_t & leaf = descend(key, i, b);
    if (!b.eq()) return false;
    cursor = cursorof(leaf, first ? leaf.getfirstd(i) : leaf.getlastd(i));
    return true;
}

bool table_t::findcursor(pospos_t const & cursor) {
    tblnode_t * leaf = leafof(cursor);
    // Both halves must hold: leafof tests the node and hascursor the place inside it.
    return leaf != nullptr && leaf->hascursor(cursor.getlo());
}

// ---- nearest keys -----------------------------------------------------------------------------

pospos_t table_t::stepkey(tblnode_t & leaf, std::uint32_t i, bool up, union_t & found) {
    // Up means towards greater keys, forward means along the leaf order, and the two agree only in
    // an increasing table. In a decreasing leaf 30, 20, 10, a step up from 20 at index 1 goes back
    // to index 0 and finds 30.
    bool const forward = up == isincr();
    if (forward && i + 1 < leaf.getct()) return cursorof(leaf, leaf.gettuplekey(i + 1, found));
    if (!forward && i > 0 && i - 1 < leaf.getct()) return cursorof(leaf, leaf.gettuplekey(i - 1, found));
    // The neighbour of the entry lies in another leaf. The step enters at the near end: entry 0
    // going forward, the last entry going back.
    tblnode_t * next = nextleaf(leaf, forward);
    if (next == nullptr) return pospos_t();
    return cursorof(*next, next->gettuplekey(forward ? 0 : next->getct() - 1, found));
}

pospos_t table_t::searchmin(rvalue_t const & key, union_t & found) {
    if (!isopened()) return pospos_t();
    std::uint32_t i = 0;
    bias_t b;
    tblnode_t & leaf = descend(key, i, b);
    if (b.nd()) return pospos_t();
    // The search may stop on either side of a missing key. With 10, 20, 30 and the key 25,
    // stopping at 30 gives it directly, while stopping at 20 needs the step up. An equal key is
    // its own answer.
    if (natural(b).le()) return cursorof(leaf, leaf.gettuplekey(i, found));
    return stepkey(leaf, i, true, found);
}

pospos_t table_t::searchmax(rvalue_t const & key, union_t & found) {
    if (!isopened()) return pospos_t();
    std::uint32_t i = 0;
    bias_t b;
    tblnode_t & leaf = descend(key, i, b);
    if (b.nd()) return pospos_t();
    // The mirror of searchmin: the greatest key not above the given one, so 25 among 10, 20, 30
    // gives 20.
    if (natural(b).ge()) return cursorof(leaf, leaf.gettuplekey(i, found));
    return stepkey(leaf, i, false, found);
}

pospos_t table_t::keysucc(rvalue_t const & key, union_t & found) {
    if (!isopened()) return pospos_t();
    std::uint32_t i = 0;
    bias_t b;
    tblnode_t & leaf = descend(key, i, b);
    if (b.nd()) return pospos_t();
    // Strict, unlike searchmin: an equal entry does not count and the step goes past it, so 20
    // among 10, 20, 30 gives 30. The key itself need not be in the table, which lets fetchnext go
    // on from a removed key.
    if (natural(b).lt()) return cursorof(leaf, leaf.gettuplekey(i, found));
    return stepkey(leaf, i, true, found);
}

pospos_t table_t::keypred(rvalue_t const & key, union_t & found) {
    if (!isopened()) return pospos_t();
    std::uint32_t i = 0;
    bias_t b;
    tblnode_t & leaf = descend(key, i, b);
    if (b.nd()) return pospos_t();
    // The strict counterpart of searchmax: 20 among 10, 20, 30 gives 10.
    if (natural(b).gt()) return cursorof(leaf, leaf.gettuplekey(i, found));
    return stepkey(leaf, i, false, found);
}

pospos_t table_t::searchmin(rvalue_t const & lo, rvalue_t const & hi, union_t & found) {
    union_t key;
    pospos_t const c = searchmin(lo, key);
    // The limits are compared in increasing order whatever the order of the table, so lo must be
    // the smaller one. With keys 10 and 40 and the range 15 to 30, the search finds 40, which is
    // above 30, and the result is nil with found untouched.
    if (c.isnil() || tblnode_t::bcompare(sod_increasing, key.getvalue(), hi).gt()) return pospos_t();
    found = key;
    return c;
}

pospos_t table_t::searchmax(rvalue_t const & lo, rvalue_t const & hi, union_t & found) {
    union_t key;
    pospos_t const c = searchmax(hi, key);
    // Here the search starts from hi and the result is tested against lo.
    if (c.isnil() || tblnode_t::bcompare(sod_increasing, key.getvalue(), lo).lt()) return pospos_t();
    found = key;
    return c;
}

// ---- walks ----------------------------------------------------------------------------------------

pospos_t table_t::keyfirst(union_t & key) {
    if (!isopened()) return pospos_t();
    tblnode_t * leaf = &descendedge(true);
    // First means first in the order of the table, so a decreasing table starts with its greatest
    // key. An empty edge leaf is passed over, and the table counts as empty only when the chain
    // has no filled leaf.
    if (leaf->isempty() && (leaf = nextleaf(*leaf, true)) == nullptr) return pospos_t();
    return cursorof(*leaf, leaf->keyfirst(key));
}

pospos_t table_t::keylast(union_t & key) {
    if (!isopened()) return pospos_t();
    tblnode_t * leaf = &descendedge(false);
    if (leaf->isempty() && (leaf = nextleaf(*leaf, false)) == nullptr) return pospos_t();
    return cursorof(*leaf, leaf->keylast(key));
}

pospos_t table_t::keynext(pospos_t & cursor, union_t & key) {
    tblnode_t * leaf = leafof(cursor);
    pos_t lo = cursor.getlo();
    cursor.nilify();
    // The cursor may be older than the last change of the leaf, so its entry index is tested
    // against the present count before it is used.
    if (leaf == nullptr || lo.getsegment() >= leaf->getct()) return cursor;
    pos_t const p = leaf->keynext(lo, key);
    if (p.getsegment() != noentry) return cursor = cursorof(*leaf, p);
    // At the end of the leaf the walk goes on with the first key of the next filled one; without
    // such a leaf the cursor stays nil.
    if (tblnode_t * next = nextleaf(*leaf, true)) cursor = cursorof(*next, next->keyfirst(key));
    return cursor;
}

pospos_t table_t::keyprev(pospos_t & cursor, union_t & key) {
    tblnode_t * leaf = leafof(cursor);
    pos_t lo = cursor.getlo();
    cursor.nilify();
    if (leaf == nullptr || lo.getsegment() >= leaf->getct()) return cursor;
    pos_t const p = leaf->keyprev(lo, key);
    if (p.getsegment() != noentry) return cursor = cursorof(*leaf, p);
    // Going back enters the previous leaf at its last key.
    if (tblnode_t * prev = nextleaf(*leaf, false)) cursor = cursorof(*prev, prev->keylast(key));
    return cursor;
}

pospos_t table_t::movefirst(union_t & key, union_t & data) {
    if (!isopened()) return pospos_t();
    tblnode_t * leaf = &descendedge(true);
    if (leaf->isempty() && (leaf = nextleaf(*leaf, true)) == nullptr) return pospos_t();
    return cursorof(*leaf, leaf->movefirst(key, data));
}

pospos_t table_t::movelast(union_t & key, union_t & data) {
    if (!isopened()) return pospos_t();
    tblnode_t * leaf = &descendedge(false);
    if (leaf->isempty() && (leaf = nextleaf(*leaf, false)) == nullptr) return pospos_t();
    return cursorof(*leaf, leaf->movelast(key, data));
}

// Works like keynext but steps over tuples, so a key with several values is met once for each
// value.
pospos_t table_t::movenext(pospos_t & cursor, union_t & key, union_t & data) {
    tblnode_t * leaf = leafof(cursor);
    pos_t lo = cursor.getlo();
    cursor.nilify();
    if (leaf == nullptr || lo.getsegment() >= leaf->getct()) return cursor;
    pos_t const p = leaf->movenext(lo, key, data);
    if (p.getsegment() != noentry) return cursor = cursorof(*leaf, p);
    if (tblnode_t * next = nextleaf(*leaf, true)) cursor = cursorof(*next, next->movefirst(key, data));
    return cursor;
}

pospos_t table_t::moveprev(pospos_t & cursor, union_t & key, union_t & data) {
    tblnode_t * leaf = leafof(cursor);
    pos_t lo = cursor.getlo();
    cursor.nilify();
    if (leaf == nullptr || lo.getsegment() >= leaf->getct()) return cursor;
    pos_t const p = leaf->moveprev(lo, key, data);
    if (p.getsegment() != noentry) return cursor = cursorof(*leaf, p);
    if (tblnode_t * prev = nextleaf(*leaf, false)) cursor = cursorof(*prev, prev->movelast(key, data));
    return cursor;
}

// ---- at a cursor ------------------------------------------------------------------------------------

bool table_t::lkpkey(pospos_t const & cursor, union_t & key) {
    // lookup fills both halves of the tuple, so the half not asked for goes into a local and is
    // dropped.
    union_t data;
    return lookup(cursor, key, data);
}

bool table_t::lkpdata(pospos_t const & cursor, union_t & data) {
    union_t key;
    return lookup(cursor, key, data);
}

bool table_t::lookup(pospos_t const & cursor, union_t & key, union_t & data) {
    tblnode_t * leaf = leafof(cursor);
    if (leaf == nullptr) return false;
    leaf->fetchdata(cursor.getlo(), key, data);
    return true;
}

// ---- bulk reads -------------------------------------------------------------------------------------

bool table_t::dnldata(rvalue_t const & key, bool withkey, std::uint32_t count, variant_t & out) {
    out.destroy();
    if (!isopened() || count == 0) return false;
    union_t data;
    pospos_t c = findfirst(key, data);
    if (c.isnil()) return false;
    union_t const held(key);
    // A key without data gives one tuple, its data item empty.
    for (std::uint32_t n = 0; c.isnotnil() && n < count; ++n) {
        // With withkey each tuple adds two items: a key k with values a, b, c and a count of 2
        // gives k, a, k, b. This is the layout that upload reads.
        if (withkey) out.appenditem(held);
        out.appenditem(data);
        if (c.getlo().getoffset() == tblnode_t::novalue) break;
        findnext(c, data);
    }
    return out.getcount() != 0;
}

bool table_t::download(bool ascending, std::uint32_t count, variant_t & out) {
    out.destroy();
    if (!isopened() || count == 0) return false;
    std::uint32_t remaining = count;
    union_t key, data;
    // Removing the key is what moves this loop on, since each round asks again for the outermost
    // tuple and would otherwise meet the same key.
    for (pospos_t c = ascending ? movemin(key, data) : movemax(key, data); c.isnotnil();
         c = ascending ? movemin(key, data) : movemax(key, data)) {
        variant_t part;
        if (!dnldata(key.getvalue(), true, allcount, part)) break;
        // The part is appended only after the removal succeeds, so out does not list a key that is
        // still in the table.
        if (!removekey(key.getvalue())) break;
        out.append(part);
        // The count is in items, a key and its value being two, and a key is never split. With a
        // count of 5 and two values per key, the first part has 4 items, 1 remains, and the second
        // part is still taken whole.
        if (part.getcount() >= remaining) break;
        remaining -= part.getcount();
    }
    return out.getcount() != 0;
}

bool table_t::fetchfirst(bool ascending, bool remove, std::uint32_t count, variant_t & out) {
    if (!isopened()) return false;
    out.destroy();
    if (count == 0) return true;
    union_t key;
    pospos_t const c = ascending ? keymin(key) : keymax(key);
    // An empty table is no failure: out is empty and the result true. False is kept for a closed
    // table.
    if (c.isnil()) return true;
    variant_t part;
    if (!dnldata(key.getvalue(), true, allcount, part)) return true;
    if (remove && !removekey(key.getvalue())) return true;
    out.append(part);
    if (part.getcount() >= count) return true;
    variant_t rest;
    // The difference is at least 1 because of the test above, so the unsigned subtraction cannot
    // wrap. The rest is found from the key and not from a cursor, so it works after the key is
    // removed.
    fetchnext(ascending, remove, count - part.getcount(), key.getvalue(), rest);
    out.append(rest);
    return true;
}

bool table_t::fetchnext(bool ascending, bool remove, std::uint32_t count, rvalue_t const & key, variant_t & out) {
    if (!isopened()) return false;
    out.destroy();
    if (count == 0) return true;
    std::uint32_t remaining = count;
    union_t at(key);
    union_t next;
    for (pospos_t c = ascending ? keysucc(at.getvalue(), next) : keypred(at.getvalue(), next); c.isnotnil();
         c = ascending ? keysucc(at.getvalue(), next) : keypred(at.getvalue(), next)) {
        variant_t part;
        if (!dnldata(next.getvalue(), true, allcount, part)) break;
        if (remove && !removekey(next.getvalue())) break;
        out.append(part);
        if (part.getcount() >= remaining) break;
        remaining -= part.getcount();
        // Must follow the uses of next: the search of the next round starts strictly beyond this
        // key, whether it was removed or not.
        at = next;
    }
    return true;
}

}  // namespace kvn
