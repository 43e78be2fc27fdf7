// Moving many entries of a map at once: copying maps, loading entries from a
// variant and unloading them into one, and the serialised form of the whole
// map with the checks of its structure that data from outside must pass.
#include <vector>

#include "adt/containers/adtmap.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

constexpr std::uint32_t nilword = pos_t::nilword;
// As a count given to dnldata, this value means no limit.
constexpr std::uint32_t all = 0xFFFFFFFFu;
// The fewest bytes a serialised node takes: its position and five words.
constexpr std::uint32_t nodebytes = 28;
// No tree of rank 7 or more gets this tall within 32-bit node numbers.
constexpr std::uint32_t maxheight = 32;

}  // namespace

// ---- copying --------------------------------------------------------------------

bool map_t::copydata(map_t const & src, bool replace) {
    // The walk below reads src while the inserts change this map, so the two must be different
    // maps.
    if (&src == this) return false;
    union_t key, datum;
    pospos_t c = src.movefirst(key, datum);
    while (c.isnotnil()) {
        // A key without a datum is carried over by insertkey, so that it exists in the copy too.
        // What the inserts answer is not looked at: a refused entry does not stop the walk, and an
        // empty source still gives true.
        if (datum.hasdata())
            insert(key.getvalue(), datum.getvalue(), replace);
        else
            insertkey(key.getvalue(), replace);
        if (!src.movenext(c, key, datum)) break;
    }
    return true;
}

bool map_t::copymap(map_t const & src, bool replace) {
    // Both maps must have data here, and one that already compares equal is left alone, so false
    // means that nothing was copied.
    if (&src == this || !hasdata() || !src.hasdata() || comparewith(src).eq()) return false;
    return copydata(src, replace);
}

bool map_t::clonemap(map_t const & src) {
    // Unlike copymap, this does not ask that this map has data: createmap sets it up below with
    // the sort order, sequence order and rank of the source.
    if (&src == this || !src.hasdata() || comparewith(src).eq()) return false;
    if (!createmap(src.getsortorder(), src.getseqorder(), src.rank_)) return false;
    if (!copydata(src, src.getseqorder() == seq_unique)) {
        purgemap();
        return false;
    }
    return true;
}

// ---- bulk transfer -----------------------------------------------------------------

bool map_t::upload(variant_t & items, bool replace) {
    // The variant holds keys and data in turn, the layout that dnldata writes when asked for the
    // keys.
    if (!hasdata() || items.isempty()) return false;
    variant_t refused;
    std::uint32_t const n = items.getcount();
    for (std::uint32_t i = 0; i < n; i += 2) {
        union_t const key = items[i];
        // With an odd count the last key stands alone: of 5 items, i takes 0, 2 and 4, and at 4
        // there is no datum, so the key goes in through insertkey.
        bool const pair = i + 1 < n;
        union_t const datum = pair ? items[i + 1] : union_t();
        bool taken;
        if (!key.hasdata())
            taken = false;
        else if (datum.hasdata())
            taken = insert(key.getvalue(), datum.getvalue(), replace);
        else
            taken = insertkey(key.getvalue(), replace);
        if (taken) continue;
        // Refused entries keep their order and their pairing; a datum is added only where the
        // items had one, so the remainder can be passed to upload again.
        refused.appenditem(key);
        if (pair) refused.appenditem(datum);
    }
    // The caller gets back just what was not taken. The result is true even if every entry was
    // refused, so items must be looked at to tell.
    items = refused;
    return true;
}

bool map_t::upldata(rvalue_t const & key, variant_t & data, bool replace) {
    if (!hasdata() || data.isempty()) return false;
    variant_t refused;
    std::uint32_t const n = data.getcount();
    for (std::uint32_t i = 0; i < n; ++i) {
        union_t const datum = data[i];
        // Each element is one datum for the same key; an empty element asks for the key alone.
        bool const taken = datum.hasdata() ? insert(key, datum.getvalue(), replace) : insertkey(key, replace);
        if (!taken) refused.appenditem(datum);
    }
    data = refused;
    return true;
}

bool map_t::dnldata(rvalue_t const & key, bool withkey, std::uint32_t count, variant_t & out) const {
    // The output is emptied before any check, so after a failure it holds nothing from an earlier
    // call.
    out.destroy();
    if (!hasdata() || count == 0) return false;
    union_t datum;
    pospos_t c = findfirst(key, datum);
    if (c.isnil()) return false;
    union_t const k(key);
    std::uint32_t taken = 0;
    for (;;) {
        // The key is repeated before each datum, not written once, which keeps the list in pairs.
        if (withkey) out.appenditem(k);
        out.appenditem(datum);
        ++taken;
        // The limit counts data, not items: a count of 3 with keys gives up to 6 items.
        if (count != all && taken >= count) break;
        if (!findnext(c, datum)) break;
    }
    return !out.isempty();
}

bool map_t::download(bool fromlow, std::uint32_t count, variant_t & out) {
    out.destroy();
    if (!hasdata() || count == 0) return false;
    std::uint32_t left = count;
    for (;;) {
        union_t key, datum;
        // No cursor is kept between turns: the key found is removed below, so the next turn's
        // lowest or highest key is the following one.
        pospos_t const c = fromlow ? movemin(key, datum) : movemax(key, datum);
        if (c.isnil()) break;
        variant_t items;
        if (!dnldata(key.getvalue(), true, all, items)) break;
        // Removal comes before the append, so a key that could not be removed stays in the map and
        // is not handed out as well.
        if (!removekey(key.getvalue())) break;
        out.append(items);
        // Here the count is in items, keys included, and a key's data are never split, so the
        // output may exceed it. With count 5 and one datum a key, left goes 5, 3, 1 and the third
        // key ends the loop with 6 items. Stopping at equality also keeps the subtraction from
        // reaching zero or wrapping.
        if (items.getcount() >= left) break;
        left -= items.getcount();
    }
    return !out.isempty();
}

bool map_t::fetchfrom(bool up, bool remove, std::uint32_t count, union_t key, bool inclusive, variant_t & out) {
    out.destroy();
    if (!hasdata() || count == 0) return false;
    std::uint32_t left = count;
    for (bool first = true;; first = false) {
        union_t next;
        pospos_t c;
        // Only the first turn may use the inclusive search; the later ones must step past the key
        // just taken, or they would return it again.
        if (first && inclusive)
            c = up ? searchmin(key.getvalue(), next) : searchmax(key.getvalue(), next);
        else
            c = up ? keysucc(key.getvalue(), next) : keypred(key.getvalue(), next);
        if (c.isnil()) break;
        variant_t items;
        if (!dnldata(next.getvalue(), true, all, items)) break;
        // The next turn searches by the key's value, held in the union, and not by a position, so
        // the walk goes on even though this key has left the map.
        if (remove && !removekey(next.getvalue())) break;
        out.append(items);
        key = next;
        if (items.getcount() >= left) break;
        left -= items.getcount();
    }
    return !out.isempty();
}

bool map_t::fetchnext(bool up, bool remove, std::uint32_t count, rvalue_t const & key, variant_t & out) {
    if (!hasdata()) {
        out.destroy();
        return false;
    }
    // The given key itself is not fetched: the walk starts with its neighbour in the chosen
    // direction.
    return fetchfrom(up, remove, count, union_t(key), false, out);
}

bool map_t::fetchfirst(bool up, bool remove, std::uint32_t count, variant_t & out) {
    union_t key;
    if ((up ? keymin(key) : keymax(key)).isnil()) {
        out.destroy();
        return false;
    }
    // The key passed is the end key just found, so the search must be inclusive or that key would
    // be skipped.
    return fetchfrom(up, remove, count, key, true, out);
}

// ---- serialised form ------------------------------------------------------------------

bool map_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    // The map is packed into a buffer of its own, in the byte order of pb, and joined on at the
    // end, so a failure midway leaves pb as it was.
    packetbuf_t out(pb.getorder(), true);
    if (!out.packfrom(rvalue_t(name_), true)) return false;
    if (!root_.serialize(out, true) || !gb_.serialize(out, true)) return false;
    // These four words and the eight counters after them are read back by position as w[0] to
    // w[11] in deserialize; a change of order must be made in both.
    std::uint32_t const words[4] = {attributes_, nodecount_, freenode_, rank_};
    for (std::uint32_t w : words)
        if (!out.packfrom(rvalue_t(xword_t(w)), true)) return false;
    std::uint32_t const counters[8] = {info_.depth,   info_.maxdepth,   info_.nodeallocs, info_.nodefrees,
                                       info_.keyadds, info_.keyremoves, info_.dataedits,  info_.datacount};
    for (std::uint32_t w : counters)
        if (!out.packfrom(rvalue_t(xword_t(w)), true)) return false;
    // Nodes on the free chain are written too: links are node numbers, and leaving a node out
    // would shift the ones after it.
    for (std::uint32_t n = 0; n < nodecount_; ++n)
        if (!static_cast<mapnode_t const *>(eltaddr(n))->serialize(out, true)) return false;
    pb.append(out);
    return true;
}

bool map_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    unpacknest_t nest;
    if (!nest.ok()) return false;
    // Reading goes through a local position into a separate map, so neither pos nor this map
    // changes until everything has been read and checked.
    std::uint32_t at = pos;
    map_t fresh;
    if (!pb.unpackinto(static_cast<lvalue_t>(fresh.name_), at)) return false;
    if (!fresh.root_.deserialize(pb, at) || !fresh.gb_.deserialize(pb, at)) return false;
    xword_t w[12];
    for (xword_t & x : w)
        if (!pb.unpackinto(lvalue_t(&x, tid_xword), at)) return false;
    fresh.attributes_ = w[0];
    fresh.nodecount_ = w[1];
    fresh.freenode_ = w[2];
    fresh.rank_ = w[3];
    fresh.info_ = mapinfo_t{w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]};
    std::uint32_t const count = fresh.nodecount_;
    if (count != 0) {
        std::uint32_t const size = pb.getsize();
        // The count is held against the bytes left before any store is made for it: 1000 nodes
        // need at least 28000. Testing at first keeps size - at from wrapping, and the product is
        // taken in 64 bits because a large count would overflow 32.
        if (at > size || std::uint64_t(count) * nodebytes > size - at) return false;
        fresh.vector_t::create(0, count, tid_mapnode);
        for (std::uint32_t n = 0; n < count; ++n)
            if (!static_cast<mapnode_t *>(fresh.refeltaddr(n))->deserialize(pb, at)) return false;
    }
    // The links just read serve as indices into the store in later walks, so the map is taken over
    // only after they have been checked.
    if (!fresh.checkstructure()) return false;
    *this = std::move(fresh);
    pos = at;
    return true;
}

// ---- the structure's checks -------------------------------------------------------------

struct map_t::checkctx_t {
    // Indexed by node number: the nodes reached from the root, without the root itself.
    std::vector<bool> live;
    // Filled by a walk from left to right, hence in key order.
    std::vector<std::uint32_t> leaves;
    std::uint32_t leaflevel = 0;
    // The sums are 64 bits wide so that they cannot wrap round to match a 32-bit counter.
    std::uint64_t keys = 0;
    std::uint64_t data = 0;
};

// Checks the subtree of node n, whose keys must lie from lo, included, up to hi, excluded; a null
// bound is open. The leaf level must be set in ctx beforehand.
bool map_t::checknode(checkctx_t & ctx, std::uint32_t n, std::uint32_t level, rvalue_t const * lo,
                      rvalue_t const * hi) const {
    mapnode_t const & node = nodeat(n);
    if (n != 0) {
        // A node already marked has been reached by another path, so a shared child or a cycle
        // ends here. The root, number 0, has its own checks in checkstructure.
        if (n >= nodecount_ || ctx.live[n]) return false;
        ctx.live[n] = true;
        if (!node.isvalid() || node.isroot() || node.vnode_ != pos_t(0, n) || node.rank_ != rank_) return false;
        // With an even rank a removal may leave an inner node it passed one
        // tuple short of its minimum (the merge thresholds round down); the
        // next walk that needs the node merges it again.
        std::uint32_t const least = node.getminct() - (node.isleaf() ? 0 : 1);
        if (node.ct_ < least || node.ct_ > node.getmaxct()) return false;
    }
    // This must come before the key loop, which reads as many tuples as ct_ says.
    if (node.ct_ > node.tuples_.size()) return false;
    bool const leaf = node.isleaf();
    // An inner node at the leaf level is refused as well as a leaf above it, which bounds the
    // depth of the recursion.
    if (leaf != (level == ctx.leaflevel)) return false;
    srtorder_t const order = getsortorder();
    for (std::uint32_t j = 0; j < node.ct_; ++j) {
        rvalue_t const key = node.getkey(j);
        if (j > 0 && !mapnode_t::bcompare(order, node.getkey(j - 1), key).lt()) return false;
        // The lower bound may be equal because a separator can also be the first key to its right:
        // between separators 10 and 20, integer keys 10 to 19 are allowed.
        if (lo != nullptr && !mapnode_t::bcompare(order, *lo, key).le()) return false;
        if (hi != nullptr && !mapnode_t::bcompare(order, key, *hi).lt()) return false;
    }
    if (leaf) {
        ctx.leaves.push_back(n);
        ctx.keys += node.ct_;
        for (std::uint32_t j = 0; j < node.ct_; ++j) ctx.data += node.getndata(j);
        return true;
    }
    if (node.ct_ == 0) return false;
    for (std::uint32_t c = 0; c <= node.ct_; ++c) {
        rvalue_t const sepl = c > 0 ? node.getkey(c - 1) : rvalue_t();
        rvalue_t const seph = c < node.ct_ ? node.getkey(c) : rvalue_t();
        // A node of ct_ keys has ct_ + 1 children. With two keys, prevn_ leads below the first,
        // tailof(0) from the first up to the second, and tailof(1) from the second on.
        std::uint32_t const child = c == 0 ? node.prevn_ : node.tailof(c - 1);
        if (child == 0) return false;
        // The outermost children inherit the bounds of this node on their open side, so a key deep
        // down is held to the separators of all its ancestors.
        if (!checknode(ctx, child, level + 1, c > 0 ? &sepl : lo, c < node.ct_ ? &seph : hi)) return false;
    }
    return true;
}

bool map_t::checkstructure() const {
    // A map without a valid root passes only if it is wholly empty.
    if (!root_.isvalid()) return nodecount_ == 0 && root_.ct_ == 0;
    if (rank_ < defaultrank || rank_ > maxrank || nodecount_ == 0) return false;
    if (!array_t::hasdata() || vector_t::getcount() < nodecount_) return false;
    if (root_.vnode_ != pos_t(0, 0) || root_.rank_ != rank_ || !root_.isroot() || root_.ct_ > root_.getmaxct())
        return false;
    if (gb_.rank_ != rank_ + 1 || !gb_.isroot() || gb_.ct_ != 0) return false;
    if (!root_.isleaf() && root_.ct_ < 2) return false;
    checkctx_t ctx;
    ctx.live.assign(nodecount_, false);
    // The height comes from the leftmost path; every other leaf must lie as
    // deep, and no path is followed deeper.
    std::uint32_t h = 0;
    for (std::uint32_t n = 0; !nodeat(n).isleaf(); ++h) {
        // A cycle along the leftmost links would never come to a leaf; the height limit ends it.
        if (h >= maxheight) return false;
        n = nodeat(n).prevn_;
        // The number is tested before the loop's condition uses it as an index.
        if (n == 0 || n >= nodecount_ || !nodeat(n).isvalid()) return false;
    }
    ctx.leaflevel = h;
    if (!checknode(ctx, 0, 0, nullptr, nullptr)) return false;
    // The leaf chain follows the leaves in key order.
    std::vector<std::uint32_t> const & leaves = ctx.leaves;
    for (std::size_t k = 0; k < leaves.size(); ++k) {
        mapnode_t const & leaf = nodeat(leaves[k]);
        // In a leaf prevn_ is the leaf before, not a first child, and 0 ends the chain on either
        // side. A root that is itself a leaf is the single entry and must have 0 in both links.
        std::uint32_t const before = k == 0 ? 0 : leaves[k - 1];
        std::uint32_t const after = k + 1 == leaves.size() ? 0 : leaves[k + 1];
        if (leaf.prevn_ != before || leaf.nextn_ != after) return false;
        if (k > 0) {
            mapnode_t const & prev = nodeat(before);
            if (!mapnode_t::bcompare(getsortorder(), prev.getkey(prev.ct_ - 1), leaf.getkey(0)).lt()) return false;
        }
    }
    // The free chain ends, inside the store, without meeting a live node or
    // itself.
    std::vector<bool> freed(nodecount_, false);
    // Free nodes are linked through nextn_, and this chain ends with nilword, not with 0 as the
    // leaf chain does.
    for (std::uint32_t f = freenode_; f != nilword; f = nodeat(f).nextn_) {
        if (f == 0 || f >= nodecount_ || ctx.live[f] || freed[f]) return false;
        freed[f] = true;
    }
    // The totals kept with the map must agree with the keys and data counted in the leaves.
    return ctx.keys == getkeycount() && ctx.data == info_.datacount;
}

}  // namespace kvn
