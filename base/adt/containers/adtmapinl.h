// The map's in-line fast paths, apart from its classes (adtmap.h, which
// includes this header at its end): reading a key of a plain integer type as
// a number, the searches of a node for such a number, and the walks' steps
// that stay in a leaf or reach its neighbour. Each is small and taken once
// a key or once a level, so a call would cost as much as the work.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

#include "adt/containers/adtmap.h"

namespace kvn {

// ---- keys as numbers ----

inline bool maptuple_t::numberof(rvalue_t const & k, std::int64_t & out) noexcept {
    void const * p = k.getdata();
    if (p == nullptr) return false;
    typeid_t const t = k.gettypeid();
    // The commonest key type first, ahead of the switch's table.
    if (t == tid_int4) {
        std::int32_t v;
        std::memcpy(&v, p, sizeof v);
        out = v;
        return true;
    }
    // Each type as the plain descriptors order it: a truth value as its
    // stored byte, the others as their own numbers.
    switch (t) {
        case tid_bool1:
        case tid_word1:
            out = *static_cast<unsigned char const *>(p);
            return true;
        case tid_int1:
            out = *static_cast<signed char const *>(p);
            return true;
        case tid_int2:
            out = *static_cast<std::int16_t const *>(p);
            return true;
        case tid_word2:
            out = *static_cast<std::uint16_t const *>(p);
            return true;
        case tid_xint:
        case tid_typeid: {
            std::int32_t v;
            std::memcpy(&v, p, sizeof v);
            out = v;
            return true;
        }
        case tid_word4:
        case tid_xword: {
            std::uint32_t v;
            std::memcpy(&v, p, sizeof v);
            out = v;
            return true;
        }
        case tid_card: {
            std::int64_t v;
            std::memcpy(&v, p, sizeof v);
            out = v;
            return true;
        }
        default:
            return false;
    }
}

inline void maptuple_t::setkey(rvalue_t const & k, mapprobe_t const & probe) {
    assert(probe.type == k.gettypeid());
    key.set(k);
    // What setnumber finds: the probe read the same value.
    numeric = probe.numeric;
    number = probe.number;
}

// ---- the searches of a node for a number ----

// The bounds are signed, so that a step left of index 0 ends the loop by
// itself. The probes are the ones of the search through the descriptor, so
// the index and bias are too. The steps stay branches: the predicted branch
// lets the next probe's load start early, which a selection without branch
// would hold back until the comparison is known, and the nodes are mostly
// outside the nearest cache. The order is a template argument, so that a
// probe is one test of the type and one of the number.
template <class Probe>
[[gnu::always_inline]] inline cmp_t mapnode_t::searchloop(std::uint32_t & index, Probe probe) const noexcept {
    maptuple_t const * const tuples = tuples_.data();
    std::int32_t lo = 0;
    std::int32_t hi = std::int32_t(ct_ - 1);
    std::int32_t mid = 0;
    cmp_t c = cmp_lt;
    while (lo <= hi) {
        mid = std::int32_t(std::uint32_t(lo + hi) >> 1);
        maptuple_t const & other = tuples[mid];
        bool more;
        if (probe(other, more)) {
            c = cmp_eq;
            break;
        }
        if (more) {
            c = cmp_gt;
            lo = mid + 1;
        } else {
            c = cmp_lt;
            hi = mid - 1;
        }
    }
    index = std::uint32_t(mid);
    return c;
}

template <bool flip>
[[gnu::always_inline]] inline cmp_t mapnode_t::nsearchin(typeid_t t, std::int64_t number,
                                                         std::uint32_t & index) const noexcept {
    assert(ct_ > 0);
    return searchloop(index, [&](maptuple_t const & other, bool & more) {
        typeid_t const to = other.key.gettypeid();
        // Each outcome is its own branch: the number's tests are the
        // only ones taken either way in a map of keys of one type.
        if (to != t) [[unlikely]] {
            more = to < t;
            return false;
        }
        std::int64_t const a = flip ? number : other.number;
        std::int64_t const b = flip ? other.number : number;
        if (!(a < b) && !(b < a)) return true;
        more = a < b;
        return false;
    });
}

// The probes of nsearchin, for what the walk down and the exact searches
// need: the child the search leads to (left of the key where it ends, right
// of an equal key), or the equal key itself. The bounds are byte offsets
// into the tuples, so that a probe's tuple is the run's address plus its
// offset: the middle of two bounds is their mean rounded down to a whole
// tuple, the same index as the mean of the indices.
template <bool flip>
[[gnu::always_inline]] inline mapnode_t::nprobed_t mapnode_t::nprobes(typeid_t t, std::int64_t number) const noexcept {
    unsigned char const * const tuples = reinterpret_cast<unsigned char const *>(tuples_.data());
    std::ptrdiff_t lo = 0;
    std::ptrdiff_t hi = (std::ptrdiff_t(ct_) - 1) * tuplesize;
    while (lo <= hi) {
        std::ptrdiff_t const mid = ((lo + hi) >> 1) & -tuplesize;
        maptuple_t const & other = *reinterpret_cast<maptuple_t const *>(tuples + mid);
        typeid_t const to = other.key.gettypeid();
        // Each outcome is its own branch: the number's tests are the only
        // ones taken either way in a map of keys of one type.
        if (to != t) [[unlikely]] {
            if (to < t)
                lo = mid + tuplesize;
            else
                hi = mid - tuplesize;
            continue;
        }
        std::int64_t const a = flip ? number : other.number;
        std::int64_t const b = flip ? other.number : number;
        if (a < b) {
            lo = mid + tuplesize;
        } else if (b < a) {
            hi = mid - tuplesize;
        } else {
            return {mid, &other};
        }
    }
    return {lo, nullptr};
}

template <bool flip, bool exact>
inline std::uint32_t mapnode_t::nsearchto(typeid_t t, std::int64_t number) const noexcept {
    nprobed_t const at = nprobes<flip>(t, number);
    if (at.equal != nullptr) return tupleindex(exact ? at.offset : at.offset + tuplesize);
    return exact ? nokey : tupleindex(at.offset);
}

// A tuple of another type is before the key when its type number is lower;
// one of the key's type when its number is not past the key's in the order.
template <bool flip>
inline std::uint32_t mapnode_t::nrightof(typeid_t t, std::int64_t number, std::uint32_t j,
                                         std::uint32_t n) const noexcept {
    assert(j + n <= ct_);
    maptuple_t const * const tuples = tuples_.data() + j;
    std::uint32_t k = 0;
    for (std::uint32_t s = 0; s < n; ++s) {
        maptuple_t const & other = tuples[s];
        typeid_t const to = other.key.gettypeid();
        bool const right = to != t ? to < t : (flip ? number <= other.number : other.number <= number);
        k += right ? 1 : 0;
    }
    return k;
}

// The child left of the search's place is the tail of the key just before
// it (the last one a binary search stepped right of), prevn at index 0.
template <bool flip>
inline std::uint32_t mapnode_t::nchildof(typeid_t t, std::int64_t number) const noexcept {
    nprobed_t const at = nprobes<flip>(t, number);
    if (at.equal != nullptr) return at.equal->tail;
    return at.offset == 0 ? prevn_ : tuples_[tupleindex(at.offset) - 1].tail;
}

inline bias_t mapnode_t::nsearch(bool flip, typeid_t t, std::int64_t number, std::uint32_t & index) const noexcept {
    return bias_t(flip ? nsearchin<true>(t, number, index) : nsearchin<false>(t, number, index));
}

// ---- the walks' steps ----

inline mapnode_t const * map_t::walkleaf(pospos_t const & cursor) const noexcept {
    assert(hasdata() || nodecount_ == 0);
    // The position as one word, the offset in its low half.
    std::uint64_t hi = std::bit_cast<std::uint64_t>(cursor.gethi());
    if constexpr (std::endian::native == std::endian::little) hi = std::rotr(hi, 32);
    if (hi >= nodecount_) return nullptr;
    mapnode_t const & node = hi == 0 ? root_ : storeat(std::uint32_t(hi));
    constexpr std::uint32_t validleaf = mapnode_t::validflag | mapnode_t::leafflag;
    return (node.flags_ & validleaf) == validleaf ? &node : nullptr;
}

inline mapnode_t const * map_t::linkednode(std::uint32_t n) const noexcept {
    if (n == 0 || n >= nodecount_) return nullptr;
    mapnode_t const & node = storeat(n);
    return node.isvalid() && node.ct_ != 0 ? &node : nullptr;
}

template <bool forward>
[[gnu::always_inline]] inline void map_t::lookahead(mapnode_t const & leaf) const noexcept {
    // A store too small for an order keeps none: its walks make no call.
    if (nodecount_ >= mapleaforder_t::minnodes) {
        std::uint32_t const place = forward ? leaves_.crossed(leaf.prevn_, leaf.getnumber(), leaf.nextn_ == 0, true)
                                            : leaves_.crossed(leaf.nextn_, leaf.getnumber(), leaf.prevn_ == 0, false);
        if (place != mapleaforder_t::noplace) {
            orderahead<forward>(place);
            return;
        }
    }
    std::uint32_t const n = forward ? leaf.nextn_ : leaf.prevn_;
    if (n == 0 || n >= nodecount_) return;
    mapnode_t const & next = storeat(n);
    std::uint32_t const after = forward ? next.nextn_ : next.prevn_;
    if (after == 0 || after >= nodecount_) return;
    // The leaf after next, whose node the crossing before asked for.
    mapnode_t const & later = storeat(after);
    asktuples(later);
    std::uint32_t const last = forward ? later.nextn_ : later.prevn_;
    if (last != 0 && last < nodecount_) asknode(storeat(last));
}

template <bool forward>
[[gnu::always_inline]] inline void map_t::orderahead(std::uint32_t place) const noexcept {
    std::int64_t const step = forward ? 1 : -1;
    std::uint32_t const far = leaves_.leafat(place + step * std::int64_t(nodeahead));
    if (far != 0 && far < nodecount_) asknode(storeat(far));
    // Its node asked for nodeahead - tupleahead crossings before.
    std::uint32_t const near = leaves_.leafat(place + step * std::int64_t(tupleahead));
    if (near != 0 && near < nodecount_) asktuples(storeat(near));
}

// Every tuple of a leaf of up to walkahead, the first walkahead of a larger
// one, which the hardware's own prefetch follows on from.
[[gnu::always_inline]] inline void map_t::asktuples(mapnode_t const & leaf) noexcept {
    maptuple_t const * const tuples = leaf.tuples_.data();
    std::uint32_t const ct = leaf.ct_ < walkahead ? leaf.ct_ : walkahead;
    for (std::uint32_t k = 0; k < ct; ++k) __builtin_prefetch(tuples + k);
}

// What a crossing reads of a node, from the tuples' address to the links,
// spans two cache lines in some of the store's alignments: the lines of both
// ends are asked for.
[[gnu::always_inline]] inline void map_t::asknode(mapnode_t const & node) noexcept {
    __builtin_prefetch(&node.tuples_);
    __builtin_prefetch(&node.nextn_);
}

[[gnu::always_inline]] inline bool map_t::landin(maptuple_t const & t, std::uint32_t k, std::uint32_t d,
                                                 pospos_t & cursor, union_t & key, union_t * datum) noexcept {
    if (!t.key.copyquick(key)) return false;
    if (datum != nullptr && !t.data.at(d).copyquick(*datum)) return false;
    cursor.setlo(k, d);
    return true;
}

[[gnu::always_inline]] inline bool map_t::landon(mapnode_t const & leaf, maptuple_t const & t, std::uint32_t k,
                                                 std::uint32_t d, pospos_t & cursor, union_t & key,
                                                 union_t * datum) noexcept {
    assert(&t == &leaf.at(k));
    if (!landin(t, k, d, cursor, key, datum)) return false;
    cursor.sethi(leaf.getvnode());
    return true;
}

// A walk's step mostly stays in the leaf, or goes to the first or last key
// of the neighbour leaf, and copies a plain key and datum into unions
// already of their types, or makes the unions shares of values that are not
// plain: keynextstep, movenextstep and their mirrors take that step, reading
// one tuple and writing the bytes over the unions (or counting a share), and
// leave every other step (and every error) to stepnext and stepprev, which
// make it again from the start. They are called, not copied into each walk:
// keynext, movenext and their mirrors, made in the walk's own loop, take in
// line only the commonest step, to the key beside in the same leaf with
// plain values written over the unions in place. Values the unions cannot
// take so go to landshared, and every other step to the steps above, with
// the cursor as they found it (a key written over already is written again).

[[gnu::noinline]] inline bool map_t::keynextstep(pospos_t & cursor, union_t & key) const {
    mapnode_t const * leaf = walkleaf(cursor);
    std::uint32_t k = cursor.getlo().getsegment();
    if (leaf == nullptr || k >= leaf->ct_) return stepnext(cursor, key, nullptr);
    // The cursor's leaf is the store's node of its position: a step that
    // stays in it leaves the position as it is.
    assert(leaf->getvnode() == cursor.gethi());
    // The next key in this leaf, else the first of the next leaf.
    if (++k < leaf->ct_) {
        maptuple_t const & t = leaf->at(k);
        if (k + 1 < leaf->ct_) leaf->at(k + 1).key.aheadshare();
        std::uint32_t const d = mapnode_t::firstof(k, t.data.getcount()).getoffset();
        return landin(t, k, d, cursor, key, nullptr) || stepnext(cursor, key, nullptr);
    }
    leaf = linkednode(leaf->nextn_);
    if (leaf == nullptr) return stepnext(cursor, key, nullptr);
    lookahead<true>(*leaf);
    maptuple_t const & t = leaf->at(0);
    std::uint32_t const d = mapnode_t::firstof(0, t.data.getcount()).getoffset();
    if (!landon(*leaf, t, 0, d, cursor, key, nullptr)) return stepnext(cursor, key, nullptr);
    return cursor.isnotnil();
}

[[gnu::noinline]] inline bool map_t::keyprevstep(pospos_t & cursor, union_t & key) const {
    mapnode_t const * leaf = walkleaf(cursor);
    std::uint32_t k = cursor.getlo().getsegment();
    if (leaf == nullptr || k >= leaf->ct_) return stepprev(cursor, key, nullptr);
    assert(leaf->getvnode() == cursor.gethi());
    // The key before in this leaf, else the last of the leaf before.
    if (k != 0) {
        maptuple_t const & t = leaf->at(--k);
        if (k != 0) leaf->at(k - 1).key.aheadshare();
        std::uint32_t const d = mapnode_t::lastof(k, t.data.getcount()).getoffset();
        return landin(t, k, d, cursor, key, nullptr) || stepprev(cursor, key, nullptr);
    }
    leaf = linkednode(leaf->prevn_);
    if (leaf == nullptr) return stepprev(cursor, key, nullptr);
    lookahead<false>(*leaf);
    k = leaf->ct_ - 1;
    maptuple_t const & t = leaf->at(k);
    std::uint32_t const d = mapnode_t::lastof(k, t.data.getcount()).getoffset();
    if (!landon(*leaf, t, k, d, cursor, key, nullptr)) return stepprev(cursor, key, nullptr);
    return cursor.isnotnil();
}

[[gnu::noinline]] inline bool map_t::movenextstep(pospos_t & cursor, union_t & key, union_t & datum) const {
    mapnode_t const * leaf = walkleaf(cursor);
    std::uint32_t k = cursor.getlo().getsegment();
    std::uint32_t const j = cursor.getlo().getoffset();
    if (leaf == nullptr || k >= leaf->ct_) return stepnext(cursor, key, &datum);
    assert(leaf->getvnode() == cursor.gethi());
    // The key's next datum, else the first datum of the next key in this
    // leaf, else of the first key of the next leaf.
    maptuple_t const * t = &leaf->at(k);
    // In 64 bits the slot without datum, all ones, has no next one either.
    if (std::uint64_t(j) + 1 < t->data.getcount())
        return landin(*t, k, j + 1, cursor, key, &datum) || stepnext(cursor, key, &datum);
    if (++k < leaf->ct_) {
        ++t;
        if (k + 1 < leaf->ct_) t[1].key.aheadshare();
        return (t->data.getcount() != 0 && landin(*t, k, 0, cursor, key, &datum)) || stepnext(cursor, key, &datum);
    }
    leaf = linkednode(leaf->nextn_);
    if (leaf == nullptr) return stepnext(cursor, key, &datum);
    lookahead<true>(*leaf);
    t = &leaf->at(0);
    if (t->data.getcount() == 0 || !landon(*leaf, *t, 0, 0, cursor, key, &datum)) return stepnext(cursor, key, &datum);
    return cursor.isnotnil();
}

[[gnu::noinline]] inline bool map_t::moveprevstep(pospos_t & cursor, union_t & key, union_t & datum) const {
    mapnode_t const * leaf = walkleaf(cursor);
    std::uint32_t k = cursor.getlo().getsegment();
    std::uint32_t const j = cursor.getlo().getoffset();
    if (leaf == nullptr || k >= leaf->ct_) return stepprev(cursor, key, &datum);
    assert(leaf->getvnode() == cursor.gethi());
    // The key's datum before, else the last datum of the key before in this
    // leaf, else of the last key of the leaf before.
    maptuple_t const * t = &leaf->at(k);
    // Slot 0 has no datum before it: j - 1 wraps to all ones.
    std::uint32_t const d = j - 1;
    if (j != mapnode_t::nodatum && d < t->data.getcount())
        return landin(*t, k, d, cursor, key, &datum) || stepprev(cursor, key, &datum);
    if (k != 0) {
        t = &leaf->at(--k);
        if (k != 0) t[-1].key.aheadshare();
        std::uint32_t const n = t->data.getcount();
        return (n != 0 && landin(*t, k, n - 1, cursor, key, &datum)) || stepprev(cursor, key, &datum);
    }
    leaf = linkednode(leaf->prevn_);
    if (leaf == nullptr) return stepprev(cursor, key, &datum);
    lookahead<false>(*leaf);
    k = leaf->ct_ - 1;
    t = &leaf->at(k);
    std::uint32_t const n = t->data.getcount();
    if (n == 0 || !landon(*leaf, *t, k, n - 1, cursor, key, &datum)) return stepprev(cursor, key, &datum);
    return cursor.isnotnil();
}

// The end of an in-line step onto key k of the cursor's own leaf, datum d,
// that the unions could not take in place: the values are shared (the key
// beside asked for, in the step's course), else the step is made again.
template <bool forward>
[[gnu::noinline]] inline bool map_t::landshared(mapnode_t const & leaf, std::uint32_t k, std::uint32_t d,
                                                pospos_t & cursor, union_t & key, union_t * datum) const {
    if (forward ? k + 1 < leaf.ct_ : k != 0) leaf.at(forward ? k + 1 : k - 1).key.aheadshare();
    if (landin(leaf.at(k), k, d, cursor, key, datum)) return true;
    return forward ? stepnext(cursor, key, datum) : stepprev(cursor, key, datum);
}

[[gnu::always_inline]] inline bool map_t::keynext(pospos_t & cursor, union_t & key) const {
    mapnode_t const * const leaf = walkleaf(cursor);
    std::uint32_t const k = cursor.getlo().getsegment();
    // In 64 bits the key index all ones has no key after it either.
    if (leaf != nullptr && std::uint64_t(k) + 1 < leaf->ct_) [[likely]] {
        maptuple_t const & t = leaf->at(k + 1);
        std::uint32_t const d = mapnode_t::firstof(k + 1, t.data.getcount()).getoffset();
        if (!t.key.overwrite(key)) return landshared<true>(*leaf, k + 1, d, cursor, key, nullptr);
        if (k + 2 < leaf->ct_) leaf->at(k + 2).key.aheadshare();
        cursor.setlo(k + 1, d);
        return true;
    }
    return keynextstep(cursor, key);
}

[[gnu::always_inline]] inline bool map_t::keyprev(pospos_t & cursor, union_t & key) const {
    mapnode_t const * const leaf = walkleaf(cursor);
    std::uint32_t const k = cursor.getlo().getsegment();
    if (leaf != nullptr && k != 0 && k < leaf->ct_) [[likely]] {
        maptuple_t const & t = leaf->at(k - 1);
        std::uint32_t const d = mapnode_t::lastof(k - 1, t.data.getcount()).getoffset();
        if (!t.key.overwrite(key)) return landshared<false>(*leaf, k - 1, d, cursor, key, nullptr);
        if (k != 1) leaf->at(k - 2).key.aheadshare();
        cursor.setlo(k - 1, d);
        return true;
    }
    return keyprevstep(cursor, key);
}

[[gnu::always_inline]] inline bool map_t::movenext(pospos_t & cursor, union_t & key, union_t & datum) const {
    mapnode_t const * const leaf = walkleaf(cursor);
    std::uint32_t const k = cursor.getlo().getsegment();
    std::uint32_t const j = cursor.getlo().getoffset();
    if (leaf != nullptr && std::uint64_t(k) + 1 < leaf->ct_) [[likely]] {
        // From the key's last datum (or its slot without datum) to the first
        // datum of the next key.
        maptuple_t const * const t = &leaf->at(k);
        if (std::uint64_t(j) + 1 >= t->data.getcount() && t[1].data.getcount() != 0) {
            if (!t[1].key.overwrite(key) || !t[1].data.at(0).overwrite(datum))
                return landshared<true>(*leaf, k + 1, 0, cursor, key, &datum);
            if (k + 2 < leaf->ct_) t[2].key.aheadshare();
            cursor.setlo(k + 1, 0);
            return true;
        }
    }
    return movenextstep(cursor, key, datum);
}

[[gnu::always_inline]] inline bool map_t::moveprev(pospos_t & cursor, union_t & key, union_t & datum) const {
    mapnode_t const * const leaf = walkleaf(cursor);
    std::uint32_t const k = cursor.getlo().getsegment();
    std::uint32_t const j = cursor.getlo().getoffset();
    if (leaf != nullptr && k != 0 && k < leaf->ct_) [[likely]] {
        // From the key's first datum (or its slot without datum) to the last
        // datum of the key before.
        maptuple_t const * const t = &leaf->at(k);
        std::uint32_t const n = t[-1].data.getcount();
        if ((j == mapnode_t::nodatum || j - 1 >= t->data.getcount()) && n != 0) {
            if (!t[-1].key.overwrite(key) || !t[-1].data.at(n - 1).overwrite(datum))
                return landshared<false>(*leaf, k - 1, n - 1, cursor, key, &datum);
            if (k != 1) t[-2].key.aheadshare();
            cursor.setlo(k - 1, n - 1);
            return true;
        }
    }
    return moveprevstep(cursor, key, datum);
}

}  // namespace kvn
