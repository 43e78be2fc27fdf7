// The nested array store: the block's creation, sharing and release, index
// arithmetic, bounds and shape changes, clearing, filling and comparison.
// Reshaping and nesting are in adtaimshp.cpp, catenation and element moves in
// adtaimcat.cpp; what the three share is aimkit_t (adtaimkit.h).
#include "adt/containers/adtaim.h"

#include <cassert>
#include <new>

#include "adt/containers/adtaimkit.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtddt.h"

namespace kvn {

// ---- aimkit_t ------------------------------------------------------------

std::uint64_t aimkit_t::capacityof(std::vector<arrayinfo_t> const & dims) noexcept {
    std::uint64_t cap = 1;
    for (arrayinfo_t const & d : dims) {
        cap *= scopeof(d);
        // Past 32 bits the product can only be refused; stop before it wraps.
        if (cap > arrayimpl_t::maxstorage) return cap;
    }
    return cap;
}

void aimkit_t::checkbounds(std::vector<arrayinfo_t> const & dims) {
    for (arrayinfo_t const & d : dims)
        if (d.ubound < d.lbound && d.ubound + 1 != d.lbound) KVN_RAISE(err_bounds);
}

std::uint32_t aimkit_t::checkcapacity(std::uint64_t cap, std::uint32_t pitch) {
    if (cap > arrayimpl_t::maxstorage) KVN_RAISE(err_noroom);
    if (cap * std::uint64_t(pitch) > arrayimpl_t::maxstorage) KVN_RAISE(err_noroom);
    return std::uint32_t(cap);
}

std::uint32_t aimkit_t::growbound(std::uint32_t lbound, std::uint64_t scope) {
    if (scope == 0) return lbound - 1;
    std::uint64_t const ub = std::uint64_t(lbound) + scope - 1;
    if (ub > 0xFFFFFFFFu) KVN_RAISE(err_bounds);
    return std::uint32_t(ub);
}

void aimkit_t::chkdim(arrayimpl_t const * p, std::uint32_t k) {
    if (k == 0 || k > p->amplitude_) KVN_RAISE(err_index);
}

std::uint32_t aimkit_t::slabstart(arrayimpl_t const * p, std::uint32_t k, std::uint32_t first, std::uint32_t count) {
    arrayinfo_t const & d = p->info_[k - 1];
    std::uint32_t const s = scopeof(d);
    std::uint32_t const rel = first - d.lbound;
    if (count == 0 || rel >= s || count > s - rel) KVN_RAISE(err_bounds);
    return rel;
}

void * aimkit_t::allocstorage(std::uint32_t cap, std::uint32_t pitch) {
    std::uint32_t const bytes = cap * pitch;
    // Even an array without elements has an address of its own.
    return bufferimpl_t::osallocblock(bytes == 0 ? 1 : bytes, true);
}

std::vector<arrayinfo_t> aimkit_t::dimsof(arrayimpl_t const * p) {
    return std::vector<arrayinfo_t>(p->info_, p->info_ + p->amplitude_);
}

aimkit_t::newinfo_t::newinfo_t(std::vector<arrayinfo_t> const & dims) : n_(std::uint32_t(dims.size())) {
    assert(n_ != 0);
    // One dimension goes into the block itself when installed.
    if (n_ == 1) {
        one_ = dims[0];
        return;
    }
    void * raw = bufferimpl_t::osallocblock(n_ * std::uint32_t(sizeof(arrayinfo_t)), true);
    mem_ = static_cast<arrayinfo_t *>(raw);
    for (std::uint32_t i = 0; i < n_; ++i) mem_[i] = dims[i];
}

aimkit_t::newinfo_t::~newinfo_t() {
    if (mem_ != nullptr) {
        void * raw = mem_;
        bufferimpl_t::osfreeblock(raw);
    }
}

void aimkit_t::newinfo_t::install(arrayimpl_t * p) noexcept {
    void * old = p->info_ == &p->single_ ? nullptr : p->info_;
    if (n_ == 1) {
        p->single_ = one_;
        p->info_ = &p->single_;
    } else {
        p->info_ = mem_;
    }
    p->amplitude_ = n_;
    mem_ = nullptr;
    arrayimpl_t::notecase(p);
    if (old != nullptr) bufferimpl_t::osfreeblock(old);
}

arrayimpl_t * aimkit_t::blockof(void const * elt) noexcept { return static_cast<array_t const *>(elt)->impl_; }

void aimkit_t::setblockof(void * elt, arrayimpl_t * b) noexcept {
    array_t * a = static_cast<array_t *>(elt);
    arrayimpl_t::dereference(a->impl_);
    a->impl_ = b;
}

arrayimpl_t * aimkit_t::makeblock(std::vector<arrayinfo_t> const & dims, typeid_t t) {
    return arrayimpl_t::makearray(std::uint32_t(dims.size()), dims.data(), t);
}

arrayimpl_t * aimkit_t::makeshape(std::vector<arrayinfo_t> const & rows) {
    std::uint32_t const r = std::uint32_t(rows.size());
    std::vector<arrayinfo_t> dims{{0, r - 1}, {0, 1}};
    arrayimpl_t * s = makeblock(dims, tid_xword);
    auto * words = static_cast<xword_t *>(s->addr_);
    for (std::uint32_t i = 0; i < r; ++i) {
        words[2 * i] = rows[i].lbound;
        words[2 * i + 1] = rows[i].ubound;
    }
    return s;
}

std::vector<arrayinfo_t> aimkit_t::rowsof(arrayimpl_t const * shape) {
    arrayimpl_t::chkisshape(shape);
    std::uint32_t const r = arrayimpl_t::getscope(shape, 1);
    auto const * words = static_cast<xword_t const *>(shape->addr_);
    std::vector<arrayinfo_t> rows(r);
    for (std::uint32_t i = 0; i < r; ++i) rows[i] = {words[2 * i], words[2 * i + 1]};
    return rows;
}

void aimkit_t::chkrowsordered(std::vector<arrayinfo_t> const & rows) {
    for (arrayinfo_t const & d : rows)
        if (d.lbound > d.ubound) KVN_RAISE(err_bounds);
}

void aimkit_t::resizetail(arrayimpl_t * p, curator_t & c, std::uint32_t newcap) {
    std::uint32_t const oldcap = arrayimpl_t::getcapacity(p);
    if (newcap > oldcap) {
        growtail(p, c, newcap, [](std::uint32_t) { return eltsrc_t::fresh(); });
        return;
    }
    shrinktail(p, c, newcap);
}

void aimkit_t::reserve(arrayimpl_t * p, std::uint32_t newcap) {
    if (newcap <= p->room_) return;
    std::uint64_t room = std::uint64_t(p->room_) + p->room_ / 2;
    if (room < newcap) room = newcap;
    std::uint64_t const most = p->pitch_ == 0 ? arrayimpl_t::maxstorage : arrayimpl_t::maxstorage / p->pitch_;
    if (room > most) room = most;
    std::uint32_t const bytes = std::uint32_t(room) * p->pitch_;
    // The new room is not zeroed: the caller builds each element it adds,
    // and room past the count is never read as an element before it is
    // built or zeroed (plaingrow zeroes what it takes).
    bufferimpl_t::osreallocblock(p->addr_, bytes == 0 ? 1 : bytes, true, false);
    p->room_ = std::uint32_t(room);
}

void aimkit_t::shrinktail(arrayimpl_t * p, curator_t & c, std::uint32_t newcap) noexcept {
    std::uint32_t const oldcap = arrayimpl_t::getcapacity(p);
    for (std::uint32_t i = newcap; i < oldcap; ++i) c.dtorelt(eltat(p, i));
    // Give memory back once most of the room is unused.
    if (newcap < p->room_ / 2) {
        std::uint32_t const bytes = newcap * p->pitch_;
        try {
            bufferimpl_t::osreallocblock(p->addr_, bytes == 0 ? 1 : bytes, true, false);
            p->room_ = newcap;
        } catch (...) {
            // Keeping the larger block loses nothing.
        }
    }
}

void aimkit_t::resolvelines(arrayimpl_t const * p, std::uint32_t k, std::uint32_t & head, std::uint32_t & scope,
                            std::uint32_t & tail) noexcept {
    head = arrayimpl_t::getheadcap(p, k);
    scope = arrayimpl_t::getscope(p, k);
    tail = arrayimpl_t::gettailcap(p, k);
}

aimkit_t::joinref_t::joinref_t(arrayimpl_t *& holder, arrayimpl_t const * b) {
    assert(holder != nullptr && b != nullptr);
    if (b->typeid_ != holder->typeid_) KVN_RAISE(err_type);
    // Held before the holder is made private, so that joining an array to
    // itself copies from a block the join does not change.
    b_ = arrayimpl_t::reference(const_cast<arrayimpl_t *>(b));
    try {
        arrayimpl_t::divorce(holder);
    } catch (...) {
        arrayimpl_t::dereference(b_);
        throw;
    }
}

aimkit_t::joinref_t::~joinref_t() { arrayimpl_t::dereference(b_); }

// ---- arrayimpl_t: creation ------------------------------------------------

arrayimpl_t::arrayimpl_t(arrayimpl_t const & other) noexcept
    : addr_(other.addr_),
      pitch_(other.pitch_),
      amplitude_(other.amplitude_),
      typeid_(other.typeid_),
      info_(other.info_ == &other.single_ ? &single_ : other.info_),
      room_(other.room_),
      single_(other.single_),
      plainpitch_(other.plainpitch_),
      plainspan_(other.plainspan_),
      plainupto_(other.plainupto_) {}

arrayimpl_t & arrayimpl_t::operator=(arrayimpl_t const & other) noexcept {
    addr_ = other.addr_;
    pitch_ = other.pitch_;
    amplitude_ = other.amplitude_;
    typeid_ = other.typeid_;
    info_ = other.info_ == &other.single_ ? &single_ : other.info_;
    room_ = other.room_;
    single_ = other.single_;
    plainpitch_ = other.plainpitch_;
    plainspan_ = other.plainspan_;
    plainupto_ = other.plainupto_;
    return *this;
}

arrayimpl_t * arrayimpl_t::createimpl() {
    void * raw = bufferimpl_t::osallocblock(sizeof(arrayimpl_t), true);
    return ::new (raw) arrayimpl_t();
}

std::uint32_t arrayimpl_t::createblock(arrayimpl_t * p, std::uint32_t n, arrayinfo_t const info[],
                                       curator_t const & c) {
    std::vector<arrayinfo_t> dims(info, info + n);
    aimkit_t::checkbounds(dims);
    std::uint32_t const pitch = c.geteltsz();
    std::uint32_t const cap = aimkit_t::checkcapacity(aimkit_t::capacityof(dims), pitch);
    aimkit_t::newinfo_t ni(dims);
    p->addr_ = aimkit_t::allocstorage(cap, pitch);
    ni.install(p);
    p->pitch_ = pitch;
    p->typeid_ = c.gettypeid();
    notecase(p);
    p->room_ = cap;
    return cap;
}

void arrayimpl_t::destroyblock(arrayimpl_t *& p) noexcept {
    if (p == nullptr) return;
    if (p->addr_ != nullptr) bufferimpl_t::osfreeblock(p->addr_);
    if (p->info_ != nullptr && p->info_ != &p->single_) {
        void * raw = p->info_;
        bufferimpl_t::osfreeblock(raw);
    }
    p->~arrayimpl_t();
    void * raw = p;
    p = nullptr;
    bufferimpl_t::osfreeblock(raw);
}

void arrayimpl_t::destroyimpl(arrayimpl_t *& p) noexcept {
    if (p == nullptr) return;
    // A descriptor revoked since the block was built leaves the elements as
    // they are rather than raising out of a release. Plain elements end with
    // their storage: there is nothing to destroy.
    if (!curator_t::isplain(p->typeid_) && curator_t::isvalid(p->typeid_)) {
        try {
            curator_t & c = curator_t::lookup(p->typeid_);
            std::uint32_t const cap = getcapacity(p);
            for (std::uint32_t i = 0; i < cap; ++i) c.dtorelt(aimkit_t::eltat(p, i));
        } catch (...) {}
    }
    destroyblock(p);
}

arrayimpl_t * arrayimpl_t::makearray(std::uint32_t n, arrayinfo_t const info[], typeid_t t) {
    if (n == 0) KVN_RAISE(err_index);
    curator_t & c = curator_t::lookup(t);
    arrayimpl_t * p = createimpl();
    std::uint32_t cap = 0;
    try {
        cap = createblock(p, n, info, c);
    } catch (...) {
        destroyblock(p);
        throw;
    }
    std::uint32_t built = 0;
    try {
        for (; built < cap; ++built) c.ctorelt(aimkit_t::eltat(p, built));
    } catch (...) {
        for (std::uint32_t i = 0; i < built; ++i) c.dtorelt(aimkit_t::eltat(p, i));
        destroyblock(p);
        throw;
    }
    p->refc_.store(1, std::memory_order_relaxed);
    return p;
}

arrayimpl_t * arrayimpl_t::makearray(std::uint32_t n, std::uint32_t const bounds[], typeid_t t) {
    if (n == 0) KVN_RAISE(err_index);
    std::vector<arrayinfo_t> dims(n);
    for (std::uint32_t i = 0; i < n; ++i) dims[i] = {bounds[2 * i], bounds[2 * i + 1]};
    return makearray(n, dims.data(), t);
}

void arrayimpl_t::rangefill(arrayimpl_t * p, rseries_t const & s) {
    curator_t & c = curator_t::lookup(p->typeid_);
    std::uint32_t const n = s.getextent();
    for (std::uint32_t i = 0; i < n; ++i) c.asgnelt(aimkit_t::eltat(p, i), s.getvalueat(i).getdata());
}

namespace {

// A block of the given dimensions of the series' type, filled from it; on a
// failure nothing is left.
arrayimpl_t * filledfrom(rseries_t const & s, std::vector<arrayinfo_t> const & dims) {
    arrayimpl_t * p = aimkit_t::makeblock(dims, s.gettypeid());
    try {
        aimkit_t::fillfrom(p, s);
    } catch (...) {
        arrayimpl_t::dereference(p);
        throw;
    }
    return p;
}

}  // namespace

void aimkit_t::fillfrom(arrayimpl_t * p, rseries_t const & s) { arrayimpl_t::rangefill(p, s); }

arrayimpl_t * arrayimpl_t::fromrange(rseries_t const & s) { return filledfrom(s, {{0, s.getextent() - 1}}); }

arrayimpl_t * arrayimpl_t::fromrange(rseries_t const & s, std::uint32_t cols) {
    if (cols == 0) return nullptr;
    return filledfrom(s, {{0, ceiling(s.getextent(), cols) - 1}, {0, cols - 1}});
}

arrayimpl_t * arrayimpl_t::fromrange(rseries_t const & s, std::uint32_t cols, std::uint32_t pages) {
    if (cols == 0 || pages == 0) return nullptr;
    std::uint64_t const item = std::uint64_t(cols) * pages;
    if (item > maxstorage) KVN_RAISE(err_noroom);
    return filledfrom(s, {{0, ceiling(s.getextent(), std::uint32_t(item)) - 1}, {0, cols - 1}, {0, pages - 1}});
}

// ---- sharing -------------------------------------------------------------

arrayimpl_t * arrayimpl_t::reference(arrayimpl_t * p) noexcept {
    if (p != nullptr) p->refc_.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void arrayimpl_t::dereference(arrayimpl_t *& holder) noexcept {
    arrayimpl_t * p = holder;
    holder = nullptr;
    if (p == nullptr) return;
    // The holder that takes the count from 1 to 0 is the last; its acquire
    // sees every write the others made before letting go.
    if (p->refc_.fetch_sub(1, std::memory_order_acq_rel) == 1) destroyimpl(p);
}

void arrayimpl_t::copyarray(arrayimpl_t *& holder, arrayimpl_t * p) noexcept {
    if (holder == p) return;
    reference(p);
    dereference(holder);
    holder = p;
}

void arrayimpl_t::divorce(arrayimpl_t *& holder) {
    arrayimpl_t * p = holder;
    if (p == nullptr || p->refc_.load(std::memory_order_acquire) == 1) return;
    curator_t & c = curator_t::lookup(p->typeid_);
    arrayimpl_t * q = createimpl();
    std::uint32_t cap = 0;
    try {
        cap = createblock(q, p->amplitude_, p->info_, c);
    } catch (...) {
        destroyblock(q);
        throw;
    }
    std::uint32_t built = 0;
    try {
        for (; built < cap; ++built) c.clonelt(aimkit_t::eltat(q, built), aimkit_t::eltat(p, built));
    } catch (...) {
        for (std::uint32_t i = 0; i < built; ++i) c.dtorelt(aimkit_t::eltat(q, i));
        destroyblock(q);
        throw;
    }
    q->refc_.store(1, std::memory_order_relaxed);
    dereference(holder);
    holder = q;
}

// ---- fields and derived quantities ------------------------------------------

std::uint32_t arrayimpl_t::getrefc(arrayimpl_t const * p) noexcept {
    return p ? p->refc_.load(std::memory_order_acquire) : 0;
}

std::uint32_t arrayimpl_t::getcapacity(arrayimpl_t const * p) noexcept {
    if (p == nullptr) return 0;
    std::uint32_t cap = 1;
    for (std::uint32_t k = 0; k < p->amplitude_; ++k) cap *= aimkit_t::scopeof(p->info_[k]);
    return cap;
}

std::uint32_t arrayimpl_t::getscope(arrayimpl_t const * p, std::uint32_t k) noexcept {
    assert(p != nullptr && k >= 1 && k <= p->amplitude_);
    return aimkit_t::scopeof(p->info_[k - 1]);
}

std::uint32_t arrayimpl_t::getlbound(arrayimpl_t const * p, std::uint32_t k) noexcept {
    assert(p != nullptr && k >= 1 && k <= p->amplitude_);
    return p->info_[k - 1].lbound;
}

std::uint32_t arrayimpl_t::getubound(arrayimpl_t const * p, std::uint32_t k) noexcept {
    assert(p != nullptr && k >= 1 && k <= p->amplitude_);
    return p->info_[k - 1].ubound;
}

std::uint32_t arrayimpl_t::getheadcap(arrayimpl_t const * p, std::uint32_t k) noexcept {
    assert(p != nullptr);
    std::uint32_t cap = 1;
    for (std::uint32_t d = 1; d < k && d <= p->amplitude_; ++d) cap *= aimkit_t::scopeof(p->info_[d - 1]);
    return cap;
}

std::uint32_t arrayimpl_t::gettailcap(arrayimpl_t const * p, std::uint32_t k) noexcept {
    assert(p != nullptr);
    std::uint32_t cap = 1;
    for (std::uint32_t d = k + 1; d <= p->amplitude_; ++d) cap *= aimkit_t::scopeof(p->info_[d - 1]);
    return cap;
}

std::uint32_t arrayimpl_t::getdepth(arrayimpl_t const * p) noexcept {
    if (p == nullptr || p->typeid_ != tid_array) return 0;
    std::uint32_t const cap = getcapacity(p);
    if (cap == 0) return 0;
    std::uint32_t deepest = 0;
    for (std::uint32_t i = 0; i < cap; ++i) {
        std::uint32_t const d = getdepth(aimkit_t::blockof(aimkit_t::eltat(p, i)));
        if (d > deepest) deepest = d;
    }
    return deepest + 1;
}

typeid_t arrayimpl_t::getencltypeid(arrayimpl_t const * p) noexcept {
    if (p == nullptr || p->typeid_ != tid_array) return tid_none;
    typeid_t common = tid_none;
    std::uint32_t const cap = getcapacity(p);
    for (std::uint32_t i = 0; i < cap; ++i) {
        arrayimpl_t const * e = aimkit_t::blockof(aimkit_t::eltat(p, i));
        if (e == nullptr) continue;
        if (common == tid_none)
            common = e->typeid_;
        else if (e->typeid_ != common)
            return tid_union;
    }
    return common;
}

// ---- indices and addresses ------------------------------------------------

std::uint32_t arrayimpl_t::calcoffset(arrayimpl_t const * p, std::uint32_t const idx[]) {
    assert(p != nullptr);
    std::uint32_t offset = 0;
    std::uint32_t mult = 1;
    for (std::uint32_t k = p->amplitude_; k-- > 0;) {
        arrayinfo_t const & d = p->info_[k];
        std::uint32_t const scope = aimkit_t::scopeof(d);
        std::uint32_t const rel = idx[k] - d.lbound;
        // A dimension of scope 0 holds no index at all.
        if (rel >= scope) KVN_RAISE(err_bounds);
        offset += rel * mult;
        mult *= scope;
    }
    return offset;
}

void arrayimpl_t::calcindices(arrayimpl_t const * p, std::uint32_t offset, std::uint32_t idx[]) noexcept {
    assert(p != nullptr && offset < getcapacity(p));
    for (std::uint32_t k = p->amplitude_; k-- > 0;) {
        arrayinfo_t const & d = p->info_[k];
        std::uint32_t const scope = aimkit_t::scopeof(d);
        idx[k] = offset % scope + d.lbound;
        offset /= scope;
    }
}

void const * arrayimpl_t::getaddrof(arrayimpl_t const * p, std::uint32_t const idx[]) {
    return aimkit_t::eltat(p, calcoffset(p, idx));
}

void * arrayimpl_t::getrefaddr(arrayimpl_t *& holder) {
    assert(holder != nullptr);
    divorce(holder);
    return holder->addr_;
}

void * arrayimpl_t::getrefaddrof(arrayimpl_t *& holder, std::uint32_t const idx[]) {
    assert(holder != nullptr);
    std::uint32_t const offset = calcoffset(holder, idx);
    divorce(holder);
    return aimkit_t::eltat(holder, offset);
}

namespace {

// The array's storage presented as a series of its own element type.
class storageseries_t : public rseries_t {
public:
    storageseries_t(typeid_t t, void const * data, std::uint32_t extent) noexcept : rseries_t(t, data, extent) {}
};

}  // namespace

rseries_t arrayimpl_t::getasrange(arrayimpl_t const * p) noexcept {
    if (p == nullptr) return rseries_t();
    return storageseries_t(p->typeid_, p->addr_, getcapacity(p));
}

stride_t arrayimpl_t::getstride(arrayimpl_t *& holder, std::uint32_t k, bool vertical) {
    assert(holder != nullptr);
    aimkit_t::chkdim(holder, k);
    divorce(holder);
    std::uint32_t head, scope, tail;
    aimkit_t::resolvelines(holder, k, head, scope, tail);
    return stride_t(vertical, holder->addr_, scope * tail, tail, head, holder->pitch_, scope);
}

// ---- bounds and shape -------------------------------------------------------

void arrayimpl_t::setbounds(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t l, std::uint32_t u) {
    assert(holder != nullptr);
    aimkit_t::chkdim(holder, k);
    if (l > u) KVN_RAISE(err_bounds);
    std::uint32_t head, scope, tail;
    aimkit_t::resolvelines(holder, k, head, scope, tail);
    std::uint32_t const newscope = u - l + 1;
    std::uint32_t newcap = 0;
    if (newscope != scope) newcap = aimkit_t::checkcapacity(std::uint64_t(head) * newscope * tail, holder->pitch_);
    divorce(holder);
    arrayimpl_t * p = holder;
    if (newscope != scope) {
        curator_t & c = curator_t::lookup(p->typeid_);
        if (k == 1) {
            // Dimension 1 is the outermost: its slices lie at the end.
            aimkit_t::resizetail(p, c, newcap);
        } else {
            aimkit_t::rebuild(p, c, newcap, [&](std::uint32_t j) {
                std::uint32_t const h = j / (newscope * tail);
                std::uint32_t const i = (j / tail) % newscope;
                std::uint32_t const t = j % tail;
                if (i >= scope) return aimkit_t::eltsrc_t::fresh();
                return aimkit_t::eltsrc_t::kept((h * scope + i) * tail + t);
            });
        }
    }
    // The number of dimensions stays: the bounds change in place, which
    // cannot fail, so growing one element at a time allocates no bounds.
    p->info_[k - 1] = {l, u};
    notecase(p);
}

namespace {

void shapebounds(arrayimpl_t *& holder, std::vector<arrayinfo_t> const & dims) {
    assert(holder != nullptr);
    if (dims.empty()) KVN_RAISE(err_index);
    aimkit_t::chkrowsordered(dims);
    std::uint32_t const newcap = aimkit_t::checkcapacity(aimkit_t::capacityof(dims), arrayimpl_t::getpitch(holder));
    aimkit_t::newinfo_t ni(dims);
    arrayimpl_t::divorce(holder);
    curator_t & c = curator_t::lookup(arrayimpl_t::gettypeid(holder));
    aimkit_t::resizetail(holder, c, newcap);
    ni.install(holder);
}

}  // namespace

void arrayimpl_t::setshape(arrayimpl_t *& holder, arrayimpl_t const * shape) {
    shapebounds(holder, aimkit_t::rowsof(shape));
}

void arrayimpl_t::setshape(arrayimpl_t *& holder, std::uint32_t n, std::uint32_t const bounds[]) {
    std::vector<arrayinfo_t> dims(n);
    for (std::uint32_t i = 0; i < n; ++i) dims[i] = {bounds[2 * i], bounds[2 * i + 1]};
    shapebounds(holder, dims);
}

// ---- clearing and filling -------------------------------------------------

void arrayimpl_t::clear(arrayimpl_t *& holder, std::uint32_t const idx[]) {
    assert(holder != nullptr);
    std::uint32_t const offset = calcoffset(holder, idx);
    divorce(holder);
    curator_t::lookup(holder->typeid_).zeroelt(aimkit_t::eltat(holder, offset));
}

void arrayimpl_t::fill(arrayimpl_t *& holder, std::uint32_t const idx[], rvalue_t const & value) {
    assert(holder != nullptr);
    std::uint32_t const offset = calcoffset(holder, idx);
    value.chkhastype(holder->typeid_);
    divorce(holder);
    curator_t::lookup(holder->typeid_).seteltval(aimkit_t::eltat(holder, offset), value);
}

namespace {

// Every element of the slab [first, first + count - 1] of dimension k, in
// head runs, given to f.
template <class F>
void eachofslab(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t first, std::uint32_t count, F && f) {
    aimkit_t::chkdim(holder, k);
    std::uint32_t const rel = aimkit_t::slabstart(holder, k, first, count);
    arrayimpl_t::divorce(holder);
    std::uint32_t head, scope, tail;
    aimkit_t::resolvelines(holder, k, head, scope, tail);
    for (std::uint32_t i = rel; i < rel + count; ++i)
        for (std::uint32_t h = 0; h < head; ++h)
            for (std::uint32_t t = 0; t < tail; ++t) f(aimkit_t::eltat(holder, (h * scope + i) * tail + t));
}

}  // namespace

void arrayimpl_t::clear(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t first, std::uint32_t count) {
    assert(holder != nullptr);
    curator_t & c = curator_t::lookup(holder->typeid_);
    eachofslab(holder, k, first, count, [&](void * e) { c.zeroelt(e); });
}

void arrayimpl_t::fill(arrayimpl_t *& holder, std::uint32_t k, std::uint32_t first, std::uint32_t count,
                       rvalue_t const & value) {
    assert(holder != nullptr);
    value.chkhastype(holder->typeid_);
    if (value.getdata() == nullptr) KVN_RAISE(err_empty);
    curator_t & c = curator_t::lookup(holder->typeid_);
    // The value may be one of the array's own elements: it is assigned to
    // itself once and stays what it was, and a divorce leaves it in the
    // block the other holders keep.
    void const * source = value.getdata();
    eachofslab(holder, k, first, count, [&](void * e) { c.asgnelt(e, source); });
}

// ---- comparison and argument tests -------------------------------------------

bool arrayimpl_t::equaltraits(arrayimpl_t const * a, arrayimpl_t const * b) noexcept {
    assert(a != nullptr && b != nullptr);
    if (a->amplitude_ != b->amplitude_ || a->typeid_ != b->typeid_) return false;
    for (std::uint32_t k = 1; k < a->amplitude_; ++k)
        if (a->info_[k].lbound != b->info_[k].lbound || a->info_[k].ubound != b->info_[k].ubound) return false;
    return true;
}

bias_t arrayimpl_t::compare(arrayimpl_t const * a, arrayimpl_t const * b) {
    assert(a != nullptr && b != nullptr);
    if (!equaltraits(a, b)) return bias_t();
    std::uint32_t const cap = getcapacity(a);
    if (cap != getcapacity(b)) return bias_t();
    curator_t const & c = curator_t::lookup(a->typeid_);
    for (std::uint32_t i = 0; i < cap; ++i) {
        bias_t const r = c.testelts(sod_increasing, aimkit_t::eltat(a, i), aimkit_t::eltat(b, i));
        if (!r.eq()) return r;
    }
    return bias_t(cmp_eq);
}

bool arrayimpl_t::isshape(arrayimpl_t const * b) noexcept {
    return b != nullptr && b->typeid_ == tid_xword && b->amplitude_ == 2 && getscope(b, 2) == 2;
}

void arrayimpl_t::chkisshape(arrayimpl_t const * b) {
    if (!isshape(b)) KVN_RAISE(err_shape);
}

bool arrayimpl_t::ispermutation(std::uint32_t n, rseries_t const & s) noexcept {
    if (!s.hastype(tid_xword) || s.getextent() != n) return false;
    if (n == 0) return true;
    auto const * v = static_cast<xword_t const *>(s.getdata());
    if (v == nullptr) return false;
    std::vector<bool> seen(n, false);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const x = v[i];
        if (x < 1 || x > n || seen[x - 1]) return false;
        seen[x - 1] = true;
    }
    return true;
}

std::vector<std::int64_t> aimkit_t::partitionsof(rseries_t const & s, std::uint32_t n, std::uint32_t & count) {
    if (!s.hastype(tid_xword) || s.getextent() != n) KVN_RAISE(err_shape);
    std::vector<std::int64_t> part(n, -1);
    count = 0;
    if (n == 0) return part;
    auto const * v = static_cast<xword_t const *>(s.getdata());
    if (v == nullptr) KVN_RAISE(err_shape);
    std::uint32_t prev = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const x = v[i];
        if (x == 0) {
            prev = 0;
            continue;
        }
        if (prev == 0 || x < prev) ++count;
        part[i] = count - 1;
        prev = x;
    }
    return part;
}

std::uint32_t arrayimpl_t::getpartitioncount(rseries_t const & s, std::uint32_t n) {
    std::uint32_t count = 0;
    aimkit_t::partitionsof(s, n, count);
    return count;
}

// ---- stride_t ---------------------------------------------------------------

void * stride_t::getdata(std::uint32_t row, std::uint32_t col) const {
    std::uint32_t const index = vertical_ ? col : row;
    std::uint32_t const pos = vertical_ ? row : col;
    if (index >= scope_) KVN_RAISE(err_index);
    auto * base = static_cast<unsigned char *>(data_) + std::size_t(index) * tail_ * pitch_;
    return getdata(pos, base);
}

void * stride_t::getdata(std::uint32_t pos, unsigned char * base) const {
    // A slice without positions (a dimension of scope 0 around k) holds none.
    if (tail_ == 0 || pos / tail_ >= head_) KVN_RAISE(err_index);
    return base + (std::size_t(block_) * (pos / tail_) + pos % tail_) * pitch_;
}

}  // namespace kvn
