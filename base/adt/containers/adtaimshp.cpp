// The store's reshaping and nesting: shape queries, transposition and axis
// permutation, windows, fences and partitions, enclosing and disclosing,
// razing, and adding or removing dimensions. Operations that answer a new
// block leave the source alone; the in-place ones make the holder's block
// private first. Elements of new blocks are defaults assigned from the
// source.
#include <vector>

#include "adt/containers/adtaim.h"
#include "adt/containers/adtaimkit.h"
#include "adt/containers/adtuni.h"

namespace kvn {

namespace {

using dims_t = std::vector<arrayinfo_t>;

curator_t & curatorof(arrayimpl_t const * p) { return curator_t::lookup(arrayimpl_t::gettypeid(p)); }

// The address is writable although the block is const, because the same helper serves sources and
// destinations. Callers write only to a block they have just built or made private.
void * eltof(arrayimpl_t const * p, std::uint32_t off) noexcept { return aimkit_t::eltat(p, off); }

// A new block of the dimensions and type, built by fill; nothing is left
// when fill raises.
template <class F>
arrayimpl_t * newblock(dims_t const & dims, typeid_t t, F && fill) {
    // The elements already exist as defaults when fill runs, so fill has to assign to them rather
    // than construct them. It also means the block can be dereferenced at any point of a partial
    // fill.
    arrayimpl_t * p = aimkit_t::makeblock(dims, t);
    try {
        fill(p);
    } catch (...) {
        arrayimpl_t::dereference(p);
        throw;
    }
    return p;
}

// A nested block of the dimensions whose element i is cell(i), a new block
// (or null for an empty element).
template <class F>
arrayimpl_t * nestedblock(dims_t const & dims, F && cell) {
    return newblock(dims, tid_array, [&](arrayimpl_t * n) {
        std::uint32_t const cap = arrayimpl_t::getcapacity(n);
        // Each cell belongs to its element as soon as it is stored. If a later cell(i) raises,
        // newblock dereferences n, and the cells stored so far go with it.
        for (std::uint32_t i = 0; i < cap; ++i) aimkit_t::setblockof(eltof(n, i), cell(i));
    });
}

// The holder's block replaced by a new one.
void replace(arrayimpl_t *& holder, arrayimpl_t * fresh) noexcept {
    // The old block goes only once fresh is complete. Callers build fresh by reading the old
    // block, so they must not dereference the holder earlier, and a raise during the build leaves
    // the holder as it was. The holder takes over the caller's reference to fresh.
    arrayimpl_t::dereference(holder);
    holder = fresh;
}

// Bounds of all dimensions except k, which counts from 1 and is not checked here. Callers deal
// with one-dimensional arrays first, since for those no dimension would be left.
dims_t dimsbut(arrayimpl_t const * b, std::uint32_t k) {
    dims_t d = aimkit_t::dimsof(b);
    d.erase(d.begin() + (k - 1));
    return d;
}

// A block over the given source elements, copied in order.
template <class F>
arrayimpl_t * gathered(dims_t const & dims, arrayimpl_t const * b, F && sourceof) {
    curator_t & c = curatorof(b);
    return newblock(dims, arrayimpl_t::gettypeid(b), [&](arrayimpl_t * p) {
        std::uint32_t const cap = arrayimpl_t::getcapacity(p);
        // sourceof maps a result offset to a source offset. Both are linear offsets in storage
        // order, so the caller does all the index arithmetic and must stay below the source's
        // capacity.
        for (std::uint32_t j = 0; j < cap; ++j) c.asgnelt(eltof(p, j), eltof(b, sourceof(j)));
    });
}

// Result dimension j has the bounds of source dimension perm0[j] (0-based);
// each element goes to the indices its own permute to.
arrayimpl_t * permuted(arrayimpl_t const * b, std::vector<std::uint32_t> const & perm0) {
    std::uint32_t const n = arrayimpl_t::getamplitude(b);
    dims_t const src = aimkit_t::dimsof(b);
    dims_t dims(n);
    for (std::uint32_t j = 0; j < n; ++j) dims[j] = src[perm0[j]];
    // srcmult[k] is how far the result offset moves when source index k grows by one. It is built
    // from the last result dimension, the fastest, backwards. For a 2 by 3 source and perm0 = {1,
    // 0}, the result is 3 by 2 and srcmult is {1, 2}, so source element (1, 2) lands at 1 * 1 + 2
    // * 2 = 5.
    std::vector<std::uint32_t> srcmult(n);
    std::uint32_t m = 1;
    for (std::uint32_t j = n; j-- > 0;) {
        srcmult[perm0[j]] = m;
        m *= aimkit_t::scopeof(dims[j]);
    }
    curator_t & c = curatorof(b);
    return newblock(dims, arrayimpl_t::gettypeid(b), [&](arrayimpl_t * p) {
        // The walker has to step in time with s: w holds the relative indices of source offset s,
        // and skipping a step would send every later element to a wrong place.
        aimkit_t::walker_t w(b);
        std::uint32_t const cap = arrayimpl_t::getcapacity(b);
        for (std::uint32_t s = 0; s < cap; ++s, w.next()) {
            std::uint32_t t = 0;
            for (std::uint32_t k = 0; k < n; ++k) t += w[k] * srcmult[k];
            c.asgnelt(eltof(p, t), eltof(b, s));
        }
    });
}

// One partition run per position of a mask: its partition (-1 for none).
struct partition_t {
    // Signed and wider than a position, so that -1 can stand beside every 32-bit partition number.
    std::vector<std::int64_t> of;
    // The inverse of the field above: the positions of each partition in ascending order. For of =
    // {0, 0, -1, 1} the members are {0, 1} and {3}.
    std::vector<std::vector<std::uint32_t>> members;
};

partition_t partitionmask(rseries_t const & mask, std::uint32_t n) {
    std::uint32_t count = 0;
    partition_t p;
    p.of = aimkit_t::partitionsof(mask, n, count);
    // A mask that selects nothing is refused, which lets the callers write count - 1 as an upper
    // bound without wrapping.
    if (count == 0) KVN_RAISE(err_shape);
    p.members.resize(count);
    for (std::uint32_t i = 0; i < n; ++i)
        if (p.of[i] >= 0) p.members[std::size_t(p.of[i])].push_back(i);
    return p;
}

// The elements of the cells of a mixed disclose or raze are unions: a union
// is copied as it is, any other value wrapped in a union of its type.
void asunion(curator_t & uc, void * dst, void const * src, typeid_t t) {
    // uc reads its source as a union element, so a bare value must first be put into a local
    // union; handing src over directly would make uc read the value's bytes as a union_t.
    if (t == tid_union) {
        uc.asgnelt(dst, src);
        return;
    }
    union_t u{rvalue_t(src, t)};
    uc.asgnelt(dst, &u);
}

}  // namespace

// ---- shape queries ----------------------------------------------------------

arrayimpl_t * arrayimpl_t::getshape(arrayimpl_t const * b, std::uint32_t k) {
    // The bounds of the dimensions after the first k, one row each. When k leaves none, the answer
    // is the single row [0, 0], the shape of one element. For a three-dimensional array, k = 1
    // gives the rows of dimensions 2 and 3.
    assert(b != nullptr);
    std::uint32_t const n = b->amplitude_;
    if (k >= n) return aimkit_t::makeshape({{0, 0}});
    dims_t const d = aimkit_t::dimsof(b);
    return aimkit_t::makeshape(dims_t(d.begin() + k, d.end()));
}

arrayimpl_t * arrayimpl_t::getframe(arrayimpl_t const * b, std::uint32_t k) {
    // The counterpart of getshape: the bounds of the first k dimensions, with k cut to the number
    // there are. Zero dimensions again answer the single row [0, 0].
    assert(b != nullptr);
    if (k == 0) return aimkit_t::makeshape({{0, 0}});
    dims_t const d = aimkit_t::dimsof(b);
    std::uint32_t const r = k < b->amplitude_ ? k : b->amplitude_;
    return aimkit_t::makeshape(dims_t(d.begin(), d.begin() + r));
}

arrayimpl_t * arrayimpl_t::getshade(arrayimpl_t const * b) {
    assert(b != nullptr);
    // The smallest common shape for the cells is found in two passes: first the largest number of
    // dimensions among them, then the widest bounds for each of those dimensions. An array that is
    // not nested has no cells and answers null.
    if (b->typeid_ != tid_array) return nullptr;
    std::uint32_t const cap = getcapacity(b);
    std::uint32_t most = 0;
    for (std::uint32_t i = 0; i < cap; ++i) {
        arrayimpl_t const * e = aimkit_t::blockof(eltof(b, i));
        if (e != nullptr && e->amplitude_ > most) most = e->amplitude_;
    }
    // Rows start with scope 1 and are replaced only by a strictly larger scope. Among equally wide
    // cells the first one's bounds therefore win, and a dimension that is empty or has one index
    // in every cell stays [0, 0].
    dims_t rows(most, arrayinfo_t{0, 0});
    for (std::uint32_t i = 0; i < cap; ++i) {
        arrayimpl_t const * e = aimkit_t::blockof(eltof(b, i));
        if (e == nullptr) continue;
        for (std::uint32_t d = 0; d < e->amplitude_; ++d)
            if (aimkit_t::scopeof(e->info_[d]) > aimkit_t::scopeof(rows[d])) rows[d] = e->info_[d];
    }
    return aimkit_t::makeshape(rows);
}

arrayimpl_t * arrayimpl_t::getpacket(arrayimpl_t const * b, std::uint32_t k) {
    assert(b != nullptr);
    arrayinfo_t const d1 = b->info_[0];
    // k counts from 0 relative to the lower bound. The sum is formed in 64 bits so that it cannot
    // wrap before it is compared.
    if (std::uint64_t(d1.lbound) + k > 0xFFFFFFFFu || k >= aimkit_t::scopeof(d1)) KVN_RAISE(err_bounds);
    std::uint32_t const i = d1.lbound + k;
    // One slice of a one-dimensional array is a single element, and its bounds keep the index it
    // had: from [5, 9], k = 2 gives [7, 7].
    if (b->amplitude_ == 1) return gathered({{i, i}}, b, [&](std::uint32_t) { return k; });
    // The grade is the number of elements per index of the first dimension, so slice k is one
    // contiguous run. In a 3 by 4 array, k = 2 covers offsets 8 to 11.
    std::uint32_t const grade = getgrade(b);
    return gathered(dimsbut(b, 1), b, [&](std::uint32_t j) { return k * grade + j; });
}

// ---- new arrays ---------------------------------------------------------------

arrayimpl_t * arrayimpl_t::transpose(arrayimpl_t const * b) {
    assert(b != nullptr);
    std::uint32_t const n = b->amplitude_;
    // Reversing one dimension changes nothing, so the caller gets another reference to the same
    // block instead of a copy. The const_cast is there because reference takes a non-const block.
    if (n == 1) return reference(const_cast<arrayimpl_t *>(b));
    std::vector<std::uint32_t> perm0(n);
    for (std::uint32_t j = 0; j < n; ++j) perm0[j] = n - 1 - j;
    return permuted(b, perm0);
}

arrayimpl_t * arrayimpl_t::commutate(arrayimpl_t const * b, rseries_t const & perm) {
    assert(b != nullptr);
    std::uint32_t const n = b->amplitude_;
    if (n == 1) return reference(const_cast<arrayimpl_t *>(b));
    // The check must come before the values are used: permuted indexes its vectors with them
    // unchecked, and an entry of 0 would wrap in the subtraction below.
    if (!ispermutation(n, perm)) KVN_RAISE(err_shape);
    auto const * v = static_cast<xword_t const *>(perm.getdata());
    std::vector<std::uint32_t> perm0(n);
    // perm counts dimensions from 1, perm0 from 0.
    for (std::uint32_t j = 0; j < n; ++j) perm0[j] = v[j] - 1;
    return permuted(b, perm0);
}

// Copies the elements of b whose indices fall inside the wanted bounds; result positions that b
// does not cover keep their defaults. Matching goes by index, not by offset: from [0, 4], the row
// [3, 6] receives the elements at 3 and 4 and leaves two defaults.
arrayimpl_t * arrayimpl_t::take(arrayimpl_t const * b, arrayimpl_t const * shape, arrayimpl_t const * offsets) {
    assert(b != nullptr);
    dims_t const rows = aimkit_t::rowsof(shape);
    std::uint32_t const n = b->amplitude_;
    if (rows.size() > n) KVN_RAISE(err_index);
    if (offsets != nullptr && offsets->typeid_ != tid_xword) KVN_RAISE(err_shape);
    std::uint32_t const noffsets = getcapacity(offsets);
    auto const * shifts = noffsets == 0 ? nullptr : static_cast<xword_t const *>(offsets->addr_);
    dims_t dims = aimkit_t::dimsof(b);
    // The rows replace the leading dimensions; those beyond the last row keep the bounds of b.
    for (std::size_t d = 0; d < rows.size(); ++d) dims[d] = rows[d];
    curator_t & c = curatorof(b);
    return newblock(dims, b->typeid_, [&](arrayimpl_t * p) {
        // Per dimension, the shift a smaller source is given inside a larger
        // result.
        std::vector<std::uint32_t> shift(n, 0), mult(n);
        std::uint32_t m = 1;
        for (std::uint32_t d = n; d-- > 0;) {
            mult[d] = m;
            m *= aimkit_t::scopeof(dims[d]);
            std::uint32_t const rs = aimkit_t::scopeof(dims[d]);
            std::uint32_t const ss = aimkit_t::scopeof(b->info_[d]);
            if (shifts != nullptr && rs > ss) {
                // Offsets are used cyclically when there are fewer of them than dimensions, and
                // each is limited to the spare room. With a source scope of 3, a result scope of 5
                // and an offset of 4, the shift is 2.
                std::uint32_t const want = shifts[d % noffsets];
                shift[d] = want < rs - ss ? want : rs - ss;
            }
        }
        aimkit_t::walker_t w(b);
        std::uint32_t const cap = getcapacity(b);
        for (std::uint32_t s = 0; s < cap; ++s, w.next()) {
            std::uint32_t t = 0;
            bool inside = true;
            for (std::uint32_t d = 0; d < n && inside; ++d) {
                // Formed in 64 bits because a bound near 0xFFFFFFFF plus a shift could wrap and
                // look like a low index inside the result.
                std::uint64_t const index = std::uint64_t(b->info_[d].lbound) + w[d];
                std::uint64_t const at = index + shift[d];
                std::uint32_t const rs = aimkit_t::scopeof(dims[d]);
                std::uint32_t const rl = dims[d].lbound;
                // The index must lie in the result before and after its shift.
                inside = index >= rl && index - rl < rs && at - rl < rs;
                // This also runs for a dimension that has just failed the test, where the value is
                // meaningless; t may be used only when inside is still true after the loop.
                t += std::uint32_t(at - rl) * mult[d];
            }
            if (inside) c.asgnelt(eltof(p, t), eltof(b, s));
        }
    });
}

arrayimpl_t * arrayimpl_t::fence(arrayimpl_t const * b, std::uint32_t k, bool vertical) {
    return vertical ? fencevert(b, k) : fencehorz(b, k);
}

arrayimpl_t * arrayimpl_t::fencehorz(arrayimpl_t const * b, std::uint32_t k) {
    assert(b != nullptr);
    // A one-dimensional array is answered as it is, sharing its block, whatever k is.
    if (b->amplitude_ == 1) return reference(const_cast<arrayimpl_t *>(b));
    aimkit_t::chkdim(b, k);
    std::uint32_t head, scope, tail;
    aimkit_t::resolvelines(b, k, head, scope, tail);
    dims_t const others = dimsbut(b, k);
    // One cell per index along k, each holding the whole slice at that index. Offset j within a
    // slice splits into head j / tail and tail position j % tail. For 2 by 3 by 4 with k = 2
    // (scope 3, tail 4), cell i = 1 takes its j = 5 from (1 * 3 + 1) * 4 + 1 = 17.
    return nestedblock({b->info_[k - 1]}, [&](std::uint32_t i) {
        return gathered(others, b, [&](std::uint32_t j) { return ((j / tail) * scope + i) * tail + j % tail; });
    });
}

arrayimpl_t * arrayimpl_t::fencevert(arrayimpl_t const * b, std::uint32_t k) {
    assert(b != nullptr);
    if (b->amplitude_ == 1) return reference(const_cast<arrayimpl_t *>(b));
    aimkit_t::chkdim(b, k);
    std::uint32_t head, scope, tail;
    aimkit_t::resolvelines(b, k, head, scope, tail);
    arrayinfo_t const along = b->info_[k - 1];
    // The other way to cut: one cell per line along k, arranged by the remaining dimensions, each
    // cell keeping the bounds of dimension k. Elements of a line lie tail apart, so in a 2 by 3
    // array with k = 1 the two elements of a column are 3 offsets apart.
    return nestedblock(dimsbut(b, k), [&](std::uint32_t m) {
        std::uint32_t const start = moddiv(scope * tail, m, tail);
        return gathered({along}, b, [&](std::uint32_t j) { return start + j * tail; });
    });
}

arrayimpl_t * arrayimpl_t::partvert(arrayimpl_t const * b, std::uint32_t k, rseries_t const & mask) {
    assert(b != nullptr);
    aimkit_t::chkdim(b, k);
    std::uint32_t head, scope, tail;
    aimkit_t::resolvelines(b, k, head, scope, tail);
    // The mask has one position per index along k, and its partitions cut every line in the same
    // places.
    partition_t const parts = partitionmask(mask, scope);
    std::uint32_t const count = std::uint32_t(parts.members.size());
    // A pitch of 1 makes this a plain test that the product fits 32 bits; the next call tests the
    // size of the nested block itself.
    std::uint32_t const lines = aimkit_t::checkcapacity(std::uint64_t(head) * tail, 1);
    aimkit_t::checkcapacity(std::uint64_t(lines) * count, sizeof(array_t));
    // Rows are lines and columns are partitions, so cell / count is the line and cell % count the
    // partition. With no lines, lines - 1 wraps to 0xFFFFFFFF, and scopeof turns [0, 0xFFFFFFFF]
    // back into 0.
    return nestedblock({{0, lines - 1}, {0, count - 1}}, [&](std::uint32_t cell) {
        std::uint32_t const m = cell / count;
        auto const & members = parts.members[cell % count];
        std::uint32_t const start = moddiv(scope * tail, m, tail);
        return gathered({{0, std::uint32_t(members.size()) - 1}}, b,
                        [&](std::uint32_t j) { return start + members[j] * tail; });
    });
}

arrayimpl_t * arrayimpl_t::parthorz(arrayimpl_t const * b, std::uint32_t k, rseries_t const & mask) {
    assert(b != nullptr);
    aimkit_t::chkdim(b, k);
    std::uint32_t head, scope, tail;
    aimkit_t::resolvelines(b, k, head, scope, tail);
    std::uint32_t const positions = aimkit_t::checkcapacity(std::uint64_t(head) * tail, 1);
    // Here the mask runs across the lines instead of along them: it needs one position for each of
    // the head * tail lines, and partitions collect whole lines.
    partition_t const parts = partitionmask(mask, positions);
    std::uint32_t const count = std::uint32_t(parts.members.size());
    aimkit_t::checkcapacity(std::uint64_t(scope) * count, sizeof(array_t));
    // Rows are indices along k, columns are partitions. Each cell holds the elements at index i of
    // the lines in its partition: the line's start plus i steps of tail.
    return nestedblock({{0, scope - 1}, {0, count - 1}}, [&](std::uint32_t cell) {
        std::uint32_t const i = cell / count;
        auto const & members = parts.members[cell % count];
        return gathered({{0, std::uint32_t(members.size()) - 1}}, b,
                        [&](std::uint32_t j) { return i * tail + moddiv(scope * tail, members[j], tail); });
    });
}

// ---- in-place reshaping and nesting ------------------------------------------

void arrayimpl_t::drop(arrayimpl_t *& holder, arrayimpl_t const * shape, arrayimpl_t const * fill) {
    assert(holder != nullptr);
    dims_t const rows = aimkit_t::rowsof(shape);
    std::uint32_t const n = holder->amplitude_;
    if (rows.size() > n) KVN_RAISE(err_index);
    if (fill != nullptr && fill->typeid_ != holder->typeid_) KVN_RAISE(err_type);
    // The fill may share the holder's block: hold it, so the holder's copy is
    // refilled from the values as they were.
    arrayimpl_t * source = reference(const_cast<arrayimpl_t *>(fill));
    // Gives the extra reference back on every way out, including a raise from divorce or an
    // assignment.
    struct release_t {
        arrayimpl_t *& p;
        ~release_t() { arrayimpl_t::dereference(p); }
    } release{source};
    divorce(holder);
    arrayimpl_t * p = holder;
    curator_t & c = curatorof(p);
    std::uint32_t const nfill = getcapacity(source);
    aimkit_t::walker_t w(p);
    std::uint32_t const cap = getcapacity(p);
    std::uint32_t visited = 0;
    for (std::uint32_t s = 0; s < cap; ++s, w.next()) {
        bool inside = true;
        // Only dimensions that have a row are tested; later ones are unrestricted, so one row on a
        // matrix selects whole rows of it.
        for (std::size_t d = 0; d < rows.size() && inside; ++d) {
            std::uint32_t const index = p->info_[d].lbound + w[std::uint32_t(d)];
            inside = index >= rows[d].lbound && index <= rows[d].ubound;
        }
        if (!inside) continue;
        if (nfill == 0)
            c.zeroelt(eltof(p, s));
        else
            c.asgnelt(eltof(p, s), eltof(source, visited % nfill));
        // Counts selected elements only, so the fill is used in sequence without gaps. Two fill
        // values over three selected elements are taken in the order 0, 1, 0.
        ++visited;
    }
}

void arrayimpl_t::enclose(arrayimpl_t *& holder, std::uint32_t k) {
    assert(holder != nullptr);
    arrayimpl_t * const b = holder;
    std::uint32_t const n = b->amplitude_;
    if (k > n) KVN_RAISE(err_index);
    if (k == 0) {
        // The whole array becomes the one element; its block moves there.
        arrayimpl_t * whole = aimkit_t::makeblock({{0, 0}}, tid_array);
        // The element takes over the holder's reference, which is why the holder is overwritten
        // here without a dereference; going through replace would drop the block that the new
        // element points to. The new block is made first, so a failure leaves the holder
        // unchanged.
        aimkit_t::setblockof(eltof(whole, 0), b);
        holder = whole;
        return;
    }
    dims_t const src = aimkit_t::dimsof(b);
    arrayimpl_t * fresh = nullptr;
    if (k < n) {
        dims_t const frame(src.begin(), src.begin() + k);
        dims_t const cell(src.begin() + k, src.end());
        // Number of elements per cell. Cells are contiguous runs because they cover the trailing
        // dimensions: in a 2 by 3 array with k = 1, cell 1 holds offsets 3 to 5.
        std::uint32_t const size = gettailcap(b, k);
        fresh = nestedblock(
            frame, [&](std::uint32_t i) { return gathered(cell, b, [&](std::uint32_t j) { return i * size + j; }); });
    } else {
        // With k equal to the number of dimensions nothing is left for a cell to span, so each
        // element goes into a one-element block of its own and the outer bounds stay.
        fresh = nestedblock(src, [&](std::uint32_t i) {
            return gathered({{0, 0}}, b, [&](std::uint32_t) { return i; });
        });
    }
    replace(holder, fresh);
}

void arrayimpl_t::encase(arrayimpl_t *& holder, std::uint32_t k) {
    assert(holder != nullptr);
    // An array that is already nested is left alone, so repeated calls add no further level.
    if (holder->typeid_ == tid_array) return;
    enclose(holder, k);
}

void arrayimpl_t::disclose(arrayimpl_t *& holder, arrayimpl_t const * shape) {
    assert(holder != nullptr);
    arrayimpl_t * const b = holder;
    typeid_t const t = getencltypeid(b);
    // Without a type for the disclosed elements there is nothing to open, and the holder stays as
    // it is.
    if (t == tid_none) return;
    dims_t const rows = aimkit_t::rowsof(shape);
    aimkit_t::chkrowsordered(rows);
    dims_t dims = aimkit_t::dimsof(b);
    dims.insert(dims.end(), rows.begin(), rows.end());
    std::uint64_t const cell64 = aimkit_t::capacityof(rows);
    curator_t & tc = curator_t::lookup(t);
    aimkit_t::checkcapacity(aimkit_t::capacityof(dims), tc.geteltsz());
    // Narrowing loses nothing that is used: if b has elements, the check of the full capacity
    // passed only because one cell also fits 32 bits, and if b has none, the loop below never
    // runs.
    std::uint32_t const cell = std::uint32_t(cell64);
    arrayimpl_t * fresh = newblock(dims, t, [&](arrayimpl_t * p) {
        std::uint32_t const cap = getcapacity(b);
        for (std::uint32_t i = 0; i < cap; ++i) {
            arrayimpl_t const * e = aimkit_t::blockof(eltof(b, i));
            if (e == nullptr) continue;
            std::uint32_t const ecap = getcapacity(e);
            // Elements are matched by storage order, not by index. With room for 4, a cell of 3
            // elements leaves one default and a cell of 6 loses its last two.
            std::uint32_t const n = ecap < cell ? ecap : cell;
            for (std::uint32_t j = 0; j < n; ++j) {
                void * dst = eltof(p, i * cell + j);
                if (t == tid_union)
                    asunion(tc, dst, eltof(e, j), e->typeid_);
                else
                    tc.asgnelt(dst, eltof(e, j));
            }
        }
    });
    replace(holder, fresh);
}

namespace {

// Every atom of a nested array, depth first in storage order: the blocks
// that are not nested, each with its elements.
template <class F>
void eachatomblock(arrayimpl_t const * b, F && f) {
    if (b == nullptr) return;
    if (arrayimpl_t::gettypeid(b) != tid_array) {
        f(b);
        return;
    }
    std::uint32_t const cap = arrayimpl_t::getcapacity(b);
    // f is handed down as the same object, so state it captures carries on across all levels.
    // Recursion goes as deep as the nesting.
    for (std::uint32_t i = 0; i < cap; ++i) eachatomblock(aimkit_t::blockof(eltof(b, i)), f);
}

}  // namespace

void arrayimpl_t::raze(arrayimpl_t *& holder) {
    assert(holder != nullptr);
    arrayimpl_t * const b = holder;
    if (b->typeid_ != tid_array) {
        ravel(holder);
        return;
    }
    // The count of atoms and their common type; an empty block brings no
    // atom, so it does not decide the type.
    std::uint64_t count = 0;
    // Once two types differ, t becomes tid_union and stays so: a later block either is a union
    // block or differs from it, and both lead to tid_union again.
    typeid_t t = tid_none;
    eachatomblock(b, [&](arrayimpl_t const * e) {
        std::uint32_t const cap = getcapacity(e);
        if (cap == 0) return;
        count += cap;
        if (t == tid_none)
            t = e->typeid_;
        else if (e->typeid_ != t)
            t = tid_union;
    });
    // No atoms at all: the holder gives up its block rather than keeping an empty array.
    if (count == 0 || t == tid_none) {
        dereference(holder);
        return;
    }
    curator_t & tc = curator_t::lookup(t);
    std::uint32_t const n = aimkit_t::checkcapacity(count, tc.geteltsz());
    // The second pass visits the blocks in the same order as the counting pass, and b is not
    // changed in between, so at ends exactly at n. The count is at least 1 here, which keeps n - 1
    // from wrapping.
    arrayimpl_t * fresh = newblock({{0, n - 1}}, t, [&](arrayimpl_t * p) {
        std::uint32_t at = 0;
        eachatomblock(b, [&](arrayimpl_t const * e) {
            std::uint32_t const cap = getcapacity(e);
            for (std::uint32_t j = 0; j < cap; ++j, ++at) {
                if (t == tid_union)
                    asunion(tc, eltof(p, at), eltof(e, j), e->typeid_);
                else
                    tc.asgnelt(eltof(p, at), eltof(e, j));
            }
        });
    });
    replace(holder, fresh);
}

namespace {

// New bounds for the same elements in the same order.
void redimension(arrayimpl_t *& holder, dims_t const & dims) {
    // The memory for the bounds is taken before the holder is touched. Capacity is not checked or
    // adjusted, so callers must pass dimensions whose scopes multiply to the present capacity.
    aimkit_t::newinfo_t ni(dims);
    arrayimpl_t::divorce(holder);
    ni.install(holder);
}

}  // namespace

void arrayimpl_t::ravel(arrayimpl_t *& holder) {
    assert(holder != nullptr);
    if (holder->amplitude_ <= 1) return;
    std::uint32_t const l = holder->info_[0].lbound;
    // The lower bound of the first dimension is kept: [1, 2] x [0, 2] has 6 elements and becomes
    // [1, 6]. An upper bound past 0xFFFFFFFF raises before the holder changes.
    redimension(holder, {{l, aimkit_t::growbound(l, getcapacity(holder))}});
}

void arrayimpl_t::waive(arrayimpl_t *& holder) {
    assert(holder != nullptr);
    std::uint32_t const n = holder->amplitude_;
    if (n == 2) return;
    if (n == 1) {
        // The bounds are copied into the argument before redimension calls divorce, so they do not
        // depend on the block that the holder may leave.
        redimension(holder, {holder->info_[0], {0, 0}});
        return;
    }
    // The dimensions after the first are merged into one that starts at the second's lower bound:
    // [0, 1] x [1, 3] x [0, 3] becomes [0, 1] x [1, 12].
    std::uint32_t const l = holder->info_[1].lbound;
    redimension(holder, {holder->info_[0], {l, aimkit_t::growbound(l, getgrade(holder))}});
}

void arrayimpl_t::atomize(arrayimpl_t *& holder) {
    assert(holder != nullptr);
    // The added first dimension has scope 1, so a second call stops here. An empty first dimension
    // is left alone too.
    if (getscope(holder, 1) <= 1) return;
    dims_t dims = aimkit_t::dimsof(holder);
    dims.insert(dims.begin(), arrayinfo_t{0, 0});
    redimension(holder, dims);
}

namespace {

// The dimensions put in place, the elements keeping their linear offsets:
// trailing elements are built or destroyed when the capacity changes.
void relaydims(arrayimpl_t *& holder, dims_t const & dims) {
    std::uint32_t const newcap = aimkit_t::checkcapacity(aimkit_t::capacityof(dims), arrayimpl_t::getpitch(holder));
    aimkit_t::newinfo_t ni(dims);
    arrayimpl_t::divorce(holder);
    // The bounds go in last, after the storage matches them; if building a trailing element
    // raises, the holder keeps its old dimensions.
    aimkit_t::resizetail(holder, curatorof(holder), newcap);
    ni.install(holder);
}

}  // namespace

void arrayimpl_t::amplify(arrayimpl_t *& holder, arrayimpl_t const * shape) {
    assert(holder != nullptr);
    // Places the new dimensions after the last one.
    amplify(holder, holder->amplitude_ + 1, shape);
}

void arrayimpl_t::amplify(arrayimpl_t *& holder, std::uint32_t k, arrayimpl_t const * shape) {
    assert(holder != nullptr);
    dims_t const rows = aimkit_t::rowsof(shape);
    aimkit_t::chkrowsordered(rows);
    // k is the position the first new dimension will have, so one past the last is allowed and
    // appends.
    if (k == 0 || k > holder->amplitude_ + 1) KVN_RAISE(err_index);
    dims_t dims = aimkit_t::dimsof(holder);
    dims.insert(dims.begin() + (k - 1), rows.begin(), rows.end());
    // Old elements stay at their offsets and are not spread over the new indices. Adding [0, 1]
    // behind [0, 2] grows 3 elements to 6, with the old ones at (0, 0), (0, 1) and (1, 0) and
    // defaults after them.
    relaydims(holder, dims);
}

void arrayimpl_t::abridge(arrayimpl_t *& holder, std::uint32_t first, std::uint32_t count) {
    assert(holder != nullptr);
    std::uint32_t const n = holder->amplitude_;
    // The sum is formed in 64 bits so that large arguments cannot wrap past the test. It also
    // means that count == n is possible only with first == 1.
    if (count == 0 || first == 0 || std::uint64_t(first) + count - 1 > n) KVN_RAISE(err_index);
    if (count == n) {
        dereference(holder);
        return;
    }
    dims_t dims = aimkit_t::dimsof(holder);
    dims.erase(dims.begin() + (first - 1), dims.begin() + (first - 1 + count));
    // Capacity shrinks by the scopes removed and the elements at the end are destroyed, whatever
    // their index was. Taking dimension 2 out of 2 by 3 by 4 keeps offsets 0 to 7, so the element
    // once at (0, 1, 0) is now at (1, 0).
    relaydims(holder, dims);
}

}  // namespace kvn
