// Slot buffers and pools: the free chain through the slots' first bytes, the
// used set, and the pool's walk over its slot buffers.
#include "adt/files/adtpbf.h"

namespace kvn {

// ---- poolbuf_t ---------------------------------------------------------------

poolbuf_t const & poolbuf_t::sample() {
    static poolbuf_t const s;
    return s;
}

poolbuf_t::poolbuf_t(bool sharable)
    : flags_(sharable ? sharablebit : 0), slotsize_(1), extent_(255), avail_(255), hand_(0), usedset_(255) {}

poolbuf_t::poolbuf_t(std::uint32_t slotsize, std::uint32_t extent, bool sharable)
    : flags_(sharable ? sharablebit : 0), slotsize_(0), extent_(0), avail_(0), hand_(0), usedset_(255) {
    if (extent == 0) extent = getmaxext();
    chkparams(slotsize, extent);
    slotsize_ = slotsize;
    extent_ = extent;
    avail_ = extent;
}

poolbuf_t::poolbuf_t(poolbuf_t const & other) : buffer_t() { copyfrom(other, other.issharable()); }

poolbuf_t::poolbuf_t(poolbuf_t const & other, bool sharable) : buffer_t() { copyfrom(other, sharable); }

poolbuf_t & poolbuf_t::operator=(poolbuf_t const & other) {
    if (this != &other) copyfrom(other, other.issharable());
    return *this;
}

poolbuf_t::~poolbuf_t() = default;

void poolbuf_t::copyfrom(poolbuf_t const & other, bool sharable) {
    buffer_t::operator=(other);
    // Memory with slots out stays with the one object that handed them out.
    if (!(sharable && other.issharable() && other.isempty())) divorce();
    flags_ = sharable ? (other.flags_ | sharablebit) : (other.flags_ & ~sharablebit);
    slotsize_ = other.slotsize_;
    extent_ = other.extent_;
    avail_ = other.avail_;
    hand_ = other.hand_;
    usedset_ = other.usedset_;
}

void poolbuf_t::chkparams(std::uint32_t slotsize, std::uint32_t extent) {
    if (slotsize == 0 || extent > getmaxext()) KVN_RAISE(err_index);
}

void poolbuf_t::reset(std::uint32_t slotsize, std::uint32_t extent) {
    if (slotsize == 0) slotsize = slotsize_;
    if (extent == 0) extent = extent_;
    chkparams(slotsize, extent);
    deallocate();
    slotsize_ = slotsize;
    extent_ = extent;
    avail_ = extent;
    hand_ = 0;
    usedset_.exclude();
}

void poolbuf_t::initialise(bool zero) {
    auto * p = static_cast<unsigned char *>(getptr());
    if (zero) fillmem(p, getsize(), 0);
    usedset_.exclude();
    hand_ = 0;
    avail_ = extent_;
    for (std::uint32_t i = 0; i < extent_; ++i) p[i * slotsize_] = static_cast<unsigned char>((i + 1) % 256);
}

void * poolbuf_t::acquire() {
    if (!hasdata()) {
        allocate(getnbytes());
        initialise(false);
    }
    if (isfull()) return nullptr;
    auto * p = static_cast<unsigned char *>(getptr());
    std::uint32_t const slot = hand_;
    unsigned char * at = p + std::size_t(slot) * slotsize_;
    setused(slot, true);
    hand_ = *at;
    --avail_;
    *at = 0;
    return at;
}

bool poolbuf_t::release(void *& address) {
    if (!ishosting(address) || isempty()) return false;
    auto * p = static_cast<unsigned char *>(getptr());
    std::uint32_t const slot = std::uint32_t((static_cast<unsigned char *>(address) - p) / slotsize_);
    if (slot >= extent_ || !isslotused(slot)) return false;
    address = nullptr;
    unsigned char * at = p + std::size_t(slot) * slotsize_;
    fillmem(at, slotsize_, 0);
    *at = static_cast<unsigned char>(hand_);
    setused(slot, false);
    ++avail_;
    hand_ = slot;
    if (!getliberal() && isempty()) {
        deallocate();
        hand_ = 0;
    }
    return true;
}

void poolbuf_t::releaseall() {
    if (hasdata()) initialise(true);
}

void const * poolbuf_t::gethead(void const *& end) const noexcept {
    if (!hasdata()) {
        end = nullptr;
        return nullptr;
    }
    auto const * p = static_cast<unsigned char const *>(gethdl());
    end = p + getsize();
    return p;
}

bias_t poolbuf_t::testhandle(void const * address) const noexcept {
    void const * end = nullptr;
    void const * head = gethead(end);
    if (head == nullptr) return bias_t(cmp_lt);
    auto const a = reinterpret_cast<std::uintptr_t>(address);
    if (a < reinterpret_cast<std::uintptr_t>(head)) return bias_t(cmp_lt);
    if (a > reinterpret_cast<std::uintptr_t>(end)) return bias_t(cmp_gt);
    return bias_t(cmp_eq);
}

bias_t poolbuf_t::comparewith(poolbuf_t const & other) const noexcept {
    if (this == &other) return bias_t(cmp_eq);
    void const * e = nullptr;
    auto const a = reinterpret_cast<std::uintptr_t>(gethead(e));
    auto const b = reinterpret_cast<std::uintptr_t>(other.gethead(e));
    return bias_t::order(a, b);
}

// ---- pool_t --------------------------------------------------------------------

pool_t const & pool_t::sample() {
    static pool_t const s;
    return s;
}

pool_t::pool_t(std::uint32_t itemsize, std::uint32_t step, bool sharable)
    : dlist_t(tid_poolbuf, 1, step, false), flags_(sharable ? sharablebit : 0), itemsize_(itemsize) {
    if (itemsize == 0) KVN_RAISE(err_index);
}

pool_t::pool_t(pool_t const & other) : dlist_t(), flags_(0), itemsize_(4) { copyfrom(other, other.issharable()); }

pool_t::pool_t(pool_t const & other, bool sharable) : dlist_t(), flags_(0), itemsize_(4) { copyfrom(other, sharable); }

pool_t & pool_t::operator=(pool_t const & other) {
    if (this != &other) copyfrom(other, other.issharable());
    return *this;
}

pool_t::~pool_t() = default;

poolbuf_t & pool_t::bufat(pos_t const & pos) { return geteltref(pos, 0); }

poolbuf_t const & pool_t::bufat(pos_t const & pos) const { return getelt(pos, 0); }

void pool_t::copyfrom(pool_t const & other, bool sharable) {
    std::uint32_t free = 0, used = 0;
    other.getstats(free, used);
    if (sharable && other.issharable() && used == 0) {
        dlist_t::operator=(other);
    } else if (other.gettypeid() == tid_none) {
        dlist_t::operator=(dlist_t());
    } else {
        // A list of its own, each slot buffer with memory of its own.
        dlist_t own(tid_poolbuf, 1, defaultstep, false);
        for (pos_t p = other.gethead(); p.isnotnil(); other.movenext(p, true)) {
            poolbuf_t const copy(other.bufat(p), false);
            own.addtail(rvalue_t(copy), 0);
        }
        dlist_t::operator=(own);
    }
    flags_ = sharable ? (other.flags_ | sharablebit) : (other.flags_ & ~sharablebit);
    itemsize_ = other.itemsize_;
}

void * pool_t::acquire() {
    for (pos_t p = gethead(); p.isnotnil(); movenext(p, true)) {
        if (void * a = bufat(p).acquire()) return a;
    }
    if (gettypeid() == tid_none) create(tid_poolbuf, 1, defaultstep, false);
    poolbuf_t const fresh(itemsize_, poolbuf_t::getmaxext(), issharable());
    pos_t const p = addtail(rvalue_t(fresh), 0);
    return bufat(p).acquire();
}

bool pool_t::release(void *& address) {
    for (pos_t p = gethead(); p.isnotnil(); movenext(p, true)) {
        if (!bufat(p).testhandle(address).eq()) continue;
        if (bufat(p).release(address)) return true;
    }
    return false;
}

void pool_t::releaseall() {
    for (pos_t p = gethead(); p.isnotnil(); movenext(p, true)) bufat(p).releaseall();
}

void pool_t::reset(std::uint32_t itemsize) {
    if (itemsize != 0) itemsize_ = itemsize;
    for (pos_t p = gethead(); p.isnotnil(); movenext(p, true)) bufat(p).reset(itemsize_, 0);
}

void pool_t::getstats(std::uint32_t & free, std::uint32_t & used) const {
    free = 0;
    used = 0;
    for (pos_t p = gethead(); p.isnotnil(); movenext(p, true)) {
        free += bufat(p).getavail();
        used += bufat(p).getused();
    }
}

}  // namespace kvn
