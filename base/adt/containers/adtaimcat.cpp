// The store's catenation and element moves: joining a second array onto an
// array, inserting and removing slices, and reversing, rotating, shifting,
// swapping and moving elements. Every operation makes the holder's block
// private first; elements that only change place move as raw bytes, joined
// elements are copies and new ones defaults.
#include <vector>

#include "adt/containers/adtaim.h"
#include "adt/containers/adtaimkit.h"

namespace kvn {

namespace {

using dims_t = std::vector<arrayinfo_t>;
using src_t = aimkit_t::eltsrc_t;

curator_t & curatorof(arrayimpl_t const * p) { return curator_t::lookup(arrayimpl_t::gettypeid(p)); }

void const * eltof(arrayimpl_t const * p, std::uint32_t off) noexcept { return aimkit_t::eltat(p, off); }

// The element at head run h, index i along the dimension and tail position
// t, for a dimension of the given scope and tail capacity.
constexpr std::uint32_t slabat(std::uint32_t h, std::uint32_t i, std::uint32_t t, std::uint32_t scope,
                               std::uint32_t tail) noexcept {
    return (h * scope + i) * tail + t;
}

// The other way round: the head run h, index i and tail position t of
// element j.
struct slab_t {
    std::uint32_t h, i, t;
};

constexpr slab_t slabof(std::uint32_t j, std::uint32_t scope, std::uint32_t tail) noexcept {
    return {j / (scope * tail), (j / tail) % scope, j % tail};
}

// A one-dimensional array seen as [l, u] x [0, 0], as the joins that add
// columns or positions need.
dims_t asmatrix(arrayimpl_t const * p) {
    dims_t d = aimkit_t::dimsof(p);
    if (d.size() == 1) d.push_back({0, 0});
    return d;
}

std::uint32_t scopeat(dims_t const & d, std::uint32_t k) noexcept { return aimkit_t::scopeof(d[k - 1]); }

std::uint32_t tailof(dims_t const & d, std::uint32_t k) noexcept {
    std::uint32_t t = 1;
    for (std::size_t i = k; i < d.size(); ++i) t *= aimkit_t::scopeof(d[i]);
    return t;
}

std::uint32_t headof(dims_t const & d, std::uint32_t k) noexcept {
    std::uint32_t h = 1;
    for (std::uint32_t i = 0; i + 1 < k; ++i) h *= aimkit_t::scopeof(d[i]);
    return h;
}

// Dimension k grown or shrunk by a number of indices at its upper end.
dims_t growndim(dims_t d, std::uint32_t k, std::uint64_t scope) {
    d[k - 1].ubound = aimkit_t::growbound(d[k - 1].lbound, scope);
    return d;
}

// The rotation of n positions by c single steps: the element at new
// position q came from the old position answered.
std::uint32_t rotatedfrom(std::uint32_t q, std::uint32_t n, std::int32_t c) noexcept {
    std::int64_t const wide = c;
    std::uint32_t const r = std::uint32_t(std::uint64_t(wide < 0 ? -wide : wide) % n);
    return c >= 0 ? (q + n - r) % n : (q + r) % n;
}

// The count of position m, taken cyclically from an array of xint_t.
std::int32_t countat(arrayimpl_t const * counts, std::uint32_t m) noexcept {
    std::uint32_t const n = arrayimpl_t::getcapacity(counts);
    return static_cast<xint_t const *>(eltof(counts, m % n))->v;
}

void chkcounts(arrayimpl_t const * counts) {
    if (counts == nullptr || arrayimpl_t::gettypeid(counts) != tid_xint || arrayimpl_t::getcapacity(counts) == 0)
        KVN_RAISE(err_shape);
}

// A run of count slices from index at along dimension k of an array,
// checked (err_index for k, err_bounds for the run): the array's
// dimensions, the run's first index relative to the dimension's lower
// bound, and the lines along k.
struct slices_t {
    dims_t dims;
    std::uint32_t rel, head, scope, tail;
};

slices_t slicesof(arrayimpl_t const * p, std::uint32_t k, std::uint32_t at, std::uint32_t count) {
    aimkit_t::chkdim(p, k);
    slices_t s{aimkit_t::dimsof(p), 0, 0, 0, 0};
    s.rel = aimkit_t::slabstart(p, k, at, count);
    aimkit_t::resolvelines(p, k, s.head, s.scope, s.tail);
    return s;
}

}  // namespace

// ---- catenation ---------------------------------------------------------------

void arrayimpl_t::annex(arrayimpl_t *& holder, arrayimpl_t const * b) {
    aimkit_t::joinref_t held(holder, b);
    arrayimpl_t * const a = holder;
    std::uint32_t const m = getcapacity(b);
    if (m == 0) return;
    std::uint32_t const g = getgrade(a);
    if (g == 0) KVN_RAISE(err_bounds);
    std::uint32_t const items = ceiling(m, g);
    std::uint32_t const oldcap = getcapacity(a);
    std::uint32_t const newcap = aimkit_t::checkcapacity(oldcap + std::uint64_t(items) * g, a->pitch_);
    aimkit_t::newinfo_t ni(growndim(aimkit_t::dimsof(a), 1, std::uint64_t(getscope(a, 1)) + items));
    aimkit_t::growtail(a, curatorof(a), newcap, [&](std::uint32_t j) {
        std::uint32_t const rel = j - oldcap;
        return rel < m ? src_t::cloned(eltof(b, rel)) : src_t::fresh();
    });
    ni.install(a);
}

void arrayimpl_t::append(arrayimpl_t *& holder, arrayimpl_t const * b) {
    aimkit_t::joinref_t held(holder, b);
    arrayimpl_t * const a = holder;
    std::uint32_t const v = getscope(b, 1);
    if (v == 0) return;
    std::uint32_t const g = getgrade(a);
    std::uint32_t const h = getgrade(b);
    std::uint32_t const kept = g < h ? g : h;
    std::uint32_t const oldcap = getcapacity(a);
    std::uint32_t const newcap = aimkit_t::checkcapacity(oldcap + std::uint64_t(v) * g, a->pitch_);
    aimkit_t::newinfo_t ni(growndim(aimkit_t::dimsof(a), 1, std::uint64_t(getscope(a, 1)) + v));
    aimkit_t::growtail(a, curatorof(a), newcap, [&](std::uint32_t j) {
        std::uint32_t const rel = j - oldcap;
        std::uint32_t const item = rel / g;
        std::uint32_t const pos = rel % g;
        return pos < kept ? src_t::cloned(eltof(b, item * h + pos)) : src_t::fresh();
    });
    ni.install(a);
}

namespace {

// b's items as new columns of the holder: rows of a kept (or defaults for
// rows a did not have), then b's item of that row and defaults. Patch takes
// as many rows as either has, latch the holder's.
void addcolumns(arrayimpl_t *& holder, arrayimpl_t const * b, bool morerows) {
    aimkit_t::joinref_t held(holder, b);
    arrayimpl_t * const a = holder;
    dims_t dims = asmatrix(a);
    std::uint32_t const s = scopeat(dims, 2);
    std::uint32_t const ra = scopeat(dims, 1);
    std::uint32_t const rb = arrayimpl_t::getscope(b, 1);
    std::uint32_t const h = arrayimpl_t::getgrade(b);
    std::uint32_t const t = tailof(dims, 2);
    if (t == 0 && h != 0 && rb != 0) KVN_RAISE(err_bounds);
    std::uint32_t const c = t == 0 ? 0 : arrayimpl_t::ceiling(h, t);
    std::uint32_t const rows = morerows && rb > ra ? rb : ra;
    std::uint64_t const rowsize = (std::uint64_t(s) + c) * t;
    std::uint32_t const newcap = aimkit_t::checkcapacity(std::uint64_t(rows) * rowsize, arrayimpl_t::getpitch(a));
    dims = growndim(dims, 2, std::uint64_t(s) + c);
    if (morerows) dims = growndim(dims, 1, rows);
    aimkit_t::newinfo_t ni(dims);
    std::uint32_t const row = std::uint32_t(rowsize);
    std::uint32_t const own = s * t;
    aimkit_t::rebuild(a, curatorof(a), newcap, [&](std::uint32_t j) {
        std::uint32_t const i = j / row;
        std::uint32_t const rem = j % row;
        if (rem < own) return i < ra ? src_t::kept(i * own + rem) : src_t::fresh();
        std::uint32_t const q = rem - own;
        return i < rb && q < h ? src_t::cloned(eltof(b, i * h + q)) : src_t::fresh();
    });
    ni.install(a);
}

}  // namespace

void arrayimpl_t::patch(arrayimpl_t *& holder, arrayimpl_t const * b) { addcolumns(holder, b, true); }

void arrayimpl_t::latch(arrayimpl_t *& holder, arrayimpl_t const * b) { addcolumns(holder, b, false); }

void arrayimpl_t::stitch(arrayimpl_t *& holder, arrayimpl_t const * b) {
    aimkit_t::joinref_t held(holder, b);
    arrayimpl_t * const a = holder;
    dims_t dims = asmatrix(a);
    std::uint32_t const n = std::uint32_t(dims.size());
    std::uint32_t const lines = headof(dims, n);
    std::uint32_t const sn = scopeat(dims, n);
    std::uint32_t const m = getcapacity(b);
    if (lines == 0 && m != 0) KVN_RAISE(err_bounds);
    std::uint32_t const c = m == 0 ? 0 : ceiling(m, lines);
    std::uint64_t const line = std::uint64_t(sn) + c;
    std::uint32_t const newcap = aimkit_t::checkcapacity(std::uint64_t(lines) * line, a->pitch_);
    aimkit_t::newinfo_t ni(growndim(dims, n, line));
    aimkit_t::rebuild(a, curatorof(a), newcap, [&](std::uint32_t j) {
        std::uint32_t const l = j / std::uint32_t(line);
        std::uint32_t const pos = j % std::uint32_t(line);
        if (pos < sn) return src_t::kept(l * sn + pos);
        std::uint32_t const q = l * c + (pos - sn);
        return q < m ? src_t::cloned(eltof(b, q)) : src_t::fresh();
    });
    ni.install(a);
}

namespace {

// b's elements as new layers of the holder under a new first dimension
// [0, layers]; the rest of the new layers are defaults.
void addlayers(arrayimpl_t *& holder, arrayimpl_t const * b, bool exactlyone) {
    aimkit_t::joinref_t held(holder, b);
    arrayimpl_t * const a = holder;
    std::uint32_t const cap = arrayimpl_t::getcapacity(a);
    std::uint32_t const m = arrayimpl_t::getcapacity(b);
    std::uint32_t layers = 1;
    if (!exactlyone) {
        if (cap == 0 && m != 0) KVN_RAISE(err_bounds);
        layers = cap == 0 ? 0 : arrayimpl_t::ceiling(m, cap);
    }
    std::uint32_t const newcap =
        aimkit_t::checkcapacity(std::uint64_t(layers + std::uint64_t(1)) * cap, arrayimpl_t::getpitch(a));
    std::uint32_t const taken = exactlyone && m > cap ? cap : m;
    dims_t dims = aimkit_t::dimsof(a);
    dims.insert(dims.begin(), arrayinfo_t{0, layers});
    aimkit_t::newinfo_t ni(dims);
    aimkit_t::growtail(a, curatorof(a), newcap, [&](std::uint32_t j) {
        std::uint32_t const rel = j - cap;
        return rel < taken ? src_t::cloned(eltof(b, rel)) : src_t::fresh();
    });
    ni.install(a);
}

}  // namespace

void arrayimpl_t::overlay(arrayimpl_t *& holder, arrayimpl_t const * b) { addlayers(holder, b, false); }

void arrayimpl_t::laminate(arrayimpl_t *& holder, arrayimpl_t const * b) { addlayers(holder, b, true); }

// ---- slices -------------------------------------------------------------------

void arrayimpl_t::insert(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t at, std::uint32_t count) {
    assert(holder != nullptr);
    slices_t const run = slicesof(holder, k, at, count);
    std::uint32_t const ns = run.scope + count;
    std::uint32_t const newcap = aimkit_t::checkcapacity(std::uint64_t(run.head) * ns * run.tail, holder->pitch_);
    aimkit_t::newinfo_t ni(growndim(run.dims, k, ns));
    divorce(holder);
    aimkit_t::rebuild(holder, curatorof(holder), newcap, [&](std::uint32_t j) {
        auto const [h, i, t] = slabof(j, ns, run.tail);
        if (i < run.rel) return src_t::kept(slabat(h, i, t, run.scope, run.tail));
        if (i < run.rel + count) return src_t::fresh();
        return src_t::kept(slabat(h, i - count, t, run.scope, run.tail));
    });
    ni.install(holder);
}

void arrayimpl_t::remove(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t at, std::uint32_t count) {
    assert(holder != nullptr);
    slices_t const run = slicesof(holder, k, at, count);
    if (count == run.scope) {
        dereference(holder);
        return;
    }
    std::uint32_t const ns = run.scope - count;
    aimkit_t::newinfo_t ni(growndim(run.dims, k, ns));
    divorce(holder);
    aimkit_t::rebuild(holder, curatorof(holder), run.head * ns * run.tail, [&](std::uint32_t j) {
        auto const [h, i, t] = slabof(j, ns, run.tail);
        return src_t::kept(slabat(h, i < run.rel ? i : i + count, t, run.scope, run.tail));
    });
    ni.install(holder);
}

// ---- element moves --------------------------------------------------------------

namespace {

// The holder's elements along dimension k put in a new order: the element
// at (h, i, t) of the new order comes from (h, from(h, i, t), t).
template <class F>
void permutealong(arrayimpl_t *& holder, std::uint32_t k, F && from) {
    aimkit_t::chkdim(holder, k);
    arrayimpl_t::divorce(holder);
    std::uint32_t head, scope, tail;
    aimkit_t::resolvelines(holder, k, head, scope, tail);
    aimkit_t::permute(holder, curatorof(holder), [&](std::uint32_t j) {
        auto const [h, i, t] = slabof(j, scope, tail);
        return from(h, i, t, head, scope, tail);
    });
}

}  // namespace

void arrayimpl_t::reversevert(arrayimpl_t *& holder, std::uint32_t k) {
    assert(holder != nullptr);
    permutealong(holder, k,
                 [](std::uint32_t h, std::uint32_t i, std::uint32_t t, std::uint32_t, std::uint32_t s,
                    std::uint32_t tail) { return slabat(h, s - 1 - i, t, s, tail); });
}

void arrayimpl_t::reversehorz(arrayimpl_t *& holder, std::uint32_t k) {
    assert(holder != nullptr);
    permutealong(
        holder, k,
        [](std::uint32_t h, std::uint32_t i, std::uint32_t t, std::uint32_t head, std::uint32_t s, std::uint32_t tail) {
            std::uint32_t const q = head * tail - 1 - (h * tail + t);
            return slabat(q / tail, i, q % tail, s, tail);
        });
}

void arrayimpl_t::rotatevert(arrayimpl_t *& holder, std::uint32_t k, arrayimpl_t const * counts) {
    assert(holder != nullptr);
    chkcounts(counts);
    permutealong(
        holder, k,
        [&](std::uint32_t h, std::uint32_t i, std::uint32_t t, std::uint32_t, std::uint32_t s, std::uint32_t tail) {
            std::int32_t const c = countat(counts, h * tail + t);
            return slabat(h, rotatedfrom(i, s, c), t, s, tail);
        });
}

void arrayimpl_t::rotatehorz(arrayimpl_t *& holder, std::uint32_t k, arrayimpl_t const * counts) {
    assert(holder != nullptr);
    chkcounts(counts);
    permutealong(holder, k,
                 [&](std::uint32_t h, std::uint32_t i, std::uint32_t t, std::uint32_t head, std::uint32_t s,
                     std::uint32_t tail) {
                     std::int32_t const c = countat(counts, i);
                     std::uint32_t const q = rotatedfrom(h * tail + t, head * tail, c);
                     return slabat(q / tail, i, q % tail, s, tail);
                 });
}

void arrayimpl_t::shiftleft(arrayimpl_t *& holder, std::uint32_t n, std::uint32_t const idx[]) {
    assert(holder != nullptr);
    std::uint32_t const p = calcoffset(holder, idx);
    std::uint32_t const cap = getcapacity(holder);
    if (n == 0 || n > cap || p < n) KVN_RAISE(err_index);
    divorce(holder);
    aimkit_t::rebuild(holder, curatorof(holder), cap, [&](std::uint32_t j) {
        if (j < p - n) return src_t::kept(j);
        if (j < cap - n) return src_t::kept(j + n);
        return src_t::fresh();
    });
}

void arrayimpl_t::shiftright(arrayimpl_t *& holder, std::uint32_t n, std::uint32_t const idx[]) {
    assert(holder != nullptr);
    std::uint32_t const p = calcoffset(holder, idx);
    std::uint32_t const cap = getcapacity(holder);
    if (n == 0 || n > cap || std::uint64_t(p) + n > std::uint64_t(cap) - 1) KVN_RAISE(err_index);
    divorce(holder);
    aimkit_t::rebuild(holder, curatorof(holder), cap, [&](std::uint32_t j) {
        if (j < p) return src_t::kept(j);
        if (j < p + n) return src_t::fresh();
        return src_t::kept(j - n);
    });
}

void arrayimpl_t::swap(arrayimpl_t *& holder, std::uint32_t const idx1[], std::uint32_t const idx2[]) {
    assert(holder != nullptr);
    std::uint32_t const a = calcoffset(holder, idx1);
    std::uint32_t const b = calcoffset(holder, idx2);
    divorce(holder);
    if (a == b) return;
    curatorof(holder).swapelts(aimkit_t::eltat(holder, a), aimkit_t::eltat(holder, b));
}

void arrayimpl_t::swap(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t first1, std::uint32_t first2,
                       std::uint32_t count) {
    assert(holder != nullptr);
    aimkit_t::chkdim(holder, k);
    std::uint32_t const r1 = aimkit_t::slabstart(holder, k, first1, count);
    std::uint32_t const r2 = aimkit_t::slabstart(holder, k, first2, count);
    bool const overlap = (r1 >= r2 && r1 - r2 < count) || (r2 >= r1 && r2 - r1 < count);
    if (overlap) KVN_RAISE(err_bounds);
    permutealong(
        holder, k,
        [&](std::uint32_t h, std::uint32_t i, std::uint32_t t, std::uint32_t, std::uint32_t s, std::uint32_t tail) {
            std::uint32_t from = i;
            if (i >= r1 && i - r1 < count)
                from = i - r1 + r2;
            else if (i >= r2 && i - r2 < count)
                from = i - r2 + r1;
            return slabat(h, from, t, s, tail);
        });
}

void arrayimpl_t::move(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t to, std::uint32_t from,
                       std::uint32_t count) {
    assert(holder != nullptr);
    aimkit_t::chkdim(holder, k);
    std::uint32_t const rt = aimkit_t::slabstart(holder, k, to, count);
    std::uint32_t const rf = aimkit_t::slabstart(holder, k, from, count);
    // The run is taken out of the order of indices and put back at rt.
    permutealong(
        holder, k,
        [&](std::uint32_t h, std::uint32_t i, std::uint32_t t, std::uint32_t, std::uint32_t s, std::uint32_t tail) {
            std::uint32_t old;
            if (i >= rt && i - rt < count) {
                old = rf + (i - rt);
            } else {
                std::uint32_t const rest = i < rt ? i : i - count;
                old = rest < rf ? rest : rest + count;
            }
            return slabat(h, old, t, s, tail);
        });
}

}  // namespace kvn
