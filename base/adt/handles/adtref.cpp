// The shared blocks of handles and the untyped handle. A block is one
// zero-filled heap allocation: the record below, then the object's storage
// (exactly the element size of the object's type). The count is an atomic
// word, so copies and releases on different threads need no lock; the
// block's re-entrant lock is made the first time someone asks for it.
#include "adt/handles/adtref.h"

#include <cassert>
#include <cstddef>
#include <new>

#include "adt/system/adtsyc.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

// The object's storage starts this far into the allocation, so that it has
// the strictest alignment the heap gives.
constexpr std::size_t objectalign = alignof(std::max_align_t);

}  // namespace

// ---- making and freeing blocks -------------------------------------------

// The record lives at the start of the allocation, the object's storage
// right after it.
constexpr std::size_t headsize = (sizeof(refimpl_t) + objectalign - 1) / objectalign * objectalign;

refimpl_t * refimpl_t::allocimpl(std::uint32_t eltsz) {
    std::size_t const total = headsize + std::size_t(eltsz);
    if (total > 0xFFFFFFFFu) KVN_RAISE(err_noroom);
    void * raw = bufferimpl_t::osallocblock(std::uint32_t(total), true);
    return ::new (raw) refimpl_t(static_cast<unsigned char *>(raw) + headsize);
}

void refimpl_t::initimpl(refimpl_t * block, typeid_t subt, typeid_t supt, std::uint32_t flags) noexcept {
    block->subt_ = subt;
    block->supt_ = supt;
    block->flags_ = flags;
    block->refc_.store(1, std::memory_order_relaxed);
}

// Frees an allocation that holds no object (yet, or any more).
void refimpl_t::freeraw(refimpl_t * block) noexcept {
    block->~refimpl_t();
    void * raw = block;
    bufferimpl_t::osfreeblock(raw);
}

void refimpl_t::freeimpl(refimpl_t * block) noexcept {
    // A block that outlives its type's descriptor (a handle in a static
    // object torn down after the registry) can only give its memory back.
    if (curator_t::isvalid(block->subt_)) {
        try {
            curator_t::lookup(block->subt_).dtorelt(block->object_);
        } catch (...) {}
    }
    delete block->lock_.load(std::memory_order_acquire);
    freeraw(block);
}

refimpl_t * refimpl_t::makeimpl(void const * object, typeid_t subt, typeid_t supt, std::uint32_t flags) {
    curator_t & d = curator_t::lookup(subt);
    refimpl_t * b = allocimpl(d.geteltsz());
    try {
        d.clonelt(b->object_, object);
    } catch (...) {
        freeraw(b);
        throw;
    }
    initimpl(b, subt, supt, flags);
    return b;
}

refimpl_t * refimpl_t::cloneimpl(refimpl_t const * block) {
    return makeimpl(block->object_, block->subt_, block->supt_, block->flags_);
}

refimpl_t * refimpl_t::make(void const * object, typeid_t subt, typeid_t supt, bool alias) {
    return makeimpl(object, subt, supt, alias ? aliasflag : 0);
}

// ---- counting --------------------------------------------------------------

guard_t & refimpl_t::getlock(refimpl_t const * block) {
    assert(block != nullptr);
    guard_t * g = block->lock_.load(std::memory_order_acquire);
    if (g != nullptr) return *g;
    guard_t * fresh = new guard_t();
    if (block->lock_.compare_exchange_strong(g, fresh, std::memory_order_acq_rel, std::memory_order_acquire))
        return *fresh;
    delete fresh;
    return *g;
}

// The lock is waited for, not required: a thread that cannot take it (no
// library thread object, a cancelled guard, no memory for it) still changes
// the count, so no copy goes uncounted and no block is leaked or freed early.
bool refimpl_t::takeforcount(refimpl_t const * block) noexcept {
    if (!isautolock(block)) return false;
    try {
        return getlock(block).awaitup();
    } catch (...) {
        return false;
    }
}

refimpl_t * refimpl_t::addref(refimpl_t * block) noexcept {
    if (block == nullptr) return nullptr;
    bool const locked = takeforcount(block);
    block->refc_.fetch_add(1, std::memory_order_relaxed);
    if (locked) getlock(block).down();
    return block;
}

void refimpl_t::subref(refimpl_t *& block) noexcept {
    refimpl_t * b = block;
    block = nullptr;
    if (b == nullptr) return;
    bool const locked = takeforcount(b);
    bool const last = b->refc_.fetch_sub(1, std::memory_order_acq_rel) == 1;
    // The lock is given back before the block (and the lock with it) ends.
    if (locked) getlock(b).down();
    if (last) freeimpl(b);
}

std::uint32_t refimpl_t::getrefc(refimpl_t const * block) noexcept {
    assert(block != nullptr);
    bool const locked = takeforcount(block);
    std::uint32_t const n = block->refc_.load(std::memory_order_acquire);
    if (locked) getlock(block).down();
    return n;
}

void refimpl_t::assign(refimpl_t *& block, refimpl_t * other) noexcept {
    if (block == other) return;
    refimpl_t * old = block;
    block = addref(other);
    subref(old);
}

// ---- copy on write -----------------------------------------------------------

void refimpl_t::dealias(refimpl_t *& block) {
    if (getrefc(block) <= 1) return;
    refimpl_t * old = block;
    block = cloneimpl(old);
    subref(old);
}

void refimpl_t::divorce(refimpl_t *& block) {
    if (isaliased(block)) return;
    dealias(block);
}

void refimpl_t::recreate(refimpl_t *& block, void const * object, typeid_t subt, typeid_t supt, bool alias) {
    if (block != nullptr && block->subt_ == subt && block->supt_ == supt &&
        block->refc_.load(std::memory_order_acquire) <= 1) {
        curator_t::lookup(subt).asgnelt(block->object_, object);
        setflags(block, aliasflag, alias);
        return;
    }
    refimpl_t * fresh = nullptr;
    try {
        fresh = makeimpl(object, subt, supt, alias ? aliasflag : 0);
    } catch (...) {
        subref(block);
        throw;
    }
    refimpl_t * old = block;
    block = fresh;
    subref(old);
}

// ---- access ------------------------------------------------------------------

std::uint32_t refimpl_t::getsubtsize(refimpl_t const * block) {
    assert(block != nullptr);
    return curator_t::lookup(block->subt_).geteltsz();
}

std::uint32_t refimpl_t::getsuptsize(refimpl_t const * block) {
    assert(block != nullptr);
    return curator_t::lookup(block->supt_).geteltsz();
}

void * refimpl_t::getobjptr(refimpl_t *& block) {
    divorce(block);
    return block->object_;
}

lvalue_t refimpl_t::getlvalue(refimpl_t *& block) {
    divorce(block);
    return lvalue_t(block->object_, block->subt_);
}

lvalue_t refimpl_t::getsuptlv(refimpl_t *& block) {
    divorce(block);
    return lvalue_t(block->object_, block->supt_);
}

bias_t refimpl_t::compare(refimpl_t const * a, refimpl_t const * b) {
    assert(a != nullptr && b != nullptr);
    if (a->supt_ != b->supt_) return bias_t(a->supt_ < b->supt_ ? cmp_lt : cmp_gt);
    if (a->subt_ != b->subt_) return bias_t(a->subt_ < b->subt_ ? cmp_lt : cmp_gt);
    curator_t const & d = curator_t::lookup(a->subt_);
    if (!d.comparable()) return bias_t();
    return d.testelts(sod_increasing, a->object_, b->object_);
}

// ---- the record in packets ---------------------------------------------------

bool refimpl_t::serialize(refimpl_t const * block, packetbuf_t & pb, bool append) {
    if (!append) return false;
    if (block == nullptr) {
        typeid_t const none = tid_none;
        return pb.packfrom(rvalue_t(none), true);
    }
    curator_t::lookup(block->subt_).chkserializable();
    typeid_t const subt = block->subt_;
    typeid_t const supt = block->supt_;
    xword_t const flags = block->flags_;
    // The packet buffer builds all four fields apart and adds them only
    // when every one was packed.
    rvalue_t const fields[] = {rvalue_t(subt), rvalue_t(supt), rvalue_t(flags), getrvalue(block)};
    return pb.packfrom(fields, 4, true);
}

// The checks of a record's numbers, before anything is built from them.
static curator_t & chkrecordtypes(typeid_t subt, typeid_t supt, typeid_t base) {
    curator_t & d = curator_t::lookup(subt);
    d.chkserializable();
    curator_t & declared = curator_t::lookup(supt);
    if (supt != subt && !declared.isbaseof(subt)) KVN_RAISE(err_type);
    if (base != tid_none && supt != base && !curator_t::lookup(base).isbaseof(supt)) KVN_RAISE(err_type);
    return d;
}

bool refimpl_t::deserialize(refimpl_t *& block, packetbuf_t const & pb, std::uint32_t & pos, typeid_t base) {
    unpacknest_t nest;
    if (!nest.ok()) return false;
    std::uint32_t at = pos;
    typeid_t subt = tid_none;
    if (!pb.unpackinto(lvalue_t(subt), at)) return false;
    if (subt == tid_none) {
        subref(block);
        pos = at;
        return true;
    }
    typeid_t supt = tid_none;
    xword_t flags = 0;
    if (!pb.unpackinto(lvalue_t(supt), at) || !pb.unpackinto(lvalue_t(flags), at)) return false;
    curator_t & d = chkrecordtypes(subt, supt, base);

    refimpl_t * fresh = allocimpl(d.geteltsz());
    try {
        d.ctorelt(fresh->object_);
    } catch (...) {
        freeraw(fresh);
        throw;
    }
    initimpl(fresh, subt, supt, flags);
    bool read = false;
    try {
        read = pb.unpackinto(lvalue_t(fresh->object_, subt), at);
    } catch (...) {
        subref(fresh);
        throw;
    }
    if (!read) {
        subref(fresh);
        return false;
    }
    refimpl_t * old = block;
    block = fresh;
    subref(old);
    pos = at;
    return true;
}

// ---- the lock ----------------------------------------------------------------

bool refimpl_t::trylock(refimpl_t const * block) noexcept {
    try {
        return getlock(block).tryup();
    } catch (...) {
        return false;
    }
}

bool refimpl_t::awaitlock(refimpl_t const * block) noexcept {
    try {
        return getlock(block).awaitup();
    } catch (...) {
        return false;
    }
}

bool refimpl_t::awaitlock(refimpl_t const * block, period_t const & limit) { return getlock(block).awaitup(limit); }

bool refimpl_t::unlock(refimpl_t const * block) noexcept {
    assert(block != nullptr);
    guard_t * g = block->lock_.load(std::memory_order_acquire);
    return g != nullptr && g->down();
}

// ---- ref_t ---------------------------------------------------------------------

ref_t const & ref_t::sample() {
    static ref_t const nil;
    return nil;
}

ref_t::~ref_t() { refimpl_t::unmake(block_); }

ref_t & ref_t::operator=(ref_t && other) noexcept {
    if (this != &other) {
        refimpl_t * old = block_;
        block_ = other.block_;
        other.block_ = nullptr;
        refimpl_t::unmake(old);
    }
    return *this;
}

bool ref_t::hasbase(typeid_t id, bool declared) const noexcept {
    typeid_t const t = declared ? getsupt() : getsubt();
    if (!curator_t::isvalid(id) || !curator_t::isvalid(t)) return false;
    if (t == id) return true;
    try {
        return curator_t::lookup(id).isbaseof(t);
    } catch (...) {
        // A base on the way that is not registered: no relation can be shown.
        return false;
    }
}

void ref_t::chkisnil() const {
    if (block_ != nullptr) KVN_RAISE(err_nilhdl);
}

void ref_t::chkisnotnil() const {
    if (block_ == nullptr) KVN_RAISE(err_nilhdl);
}

void ref_t::chkhashandle(void const * h) const {
    if (!hashandle(h)) KVN_RAISE(err_nilread);
}

void ref_t::chkhassubt(typeid_t t) const {
    if (!hassubt(t)) KVN_RAISE(err_type);
}

void ref_t::chkhassupt(typeid_t t) const {
    if (!hassupt(t)) KVN_RAISE(err_type);
}

void ref_t::chkhasbase(typeid_t id, bool declared) const {
    if (!hasbase(id, declared)) KVN_RAISE(err_type);
}

bool ref_t::trylock() const {
    chkisnotnil();
    return refimpl_t::trylock(block_);
}

bool ref_t::awaitlock() const {
    chkisnotnil();
    return refimpl_t::awaitlock(block_);
}

bool ref_t::awaitlock(period_t const & limit) const {
    chkisnotnil();
    return refimpl_t::awaitlock(block_, limit);
}

bool ref_t::unlock() const {
    chkisnotnil();
    return refimpl_t::unlock(block_);
}

bias_t ref_t::comparewith(ref_t const & other) const {
    if (block_ == nullptr) return bias_t(other.block_ == nullptr ? cmp_eq : cmp_lt);
    if (other.block_ == nullptr) return bias_t(cmp_gt);
    return refimpl_t::compare(block_, other.block_);
}

void ref_t::divorce() {
    if (block_ != nullptr) refimpl_t::dealias(block_);
}

void * ref_t::getptr() {
    chkisnotnil();
    return refimpl_t::getobjptr(block_);
}

void const * ref_t::gethdl() const {
    chkisnotnil();
    return refimpl_t::getobjhdl(block_);
}

lvalue_t ref_t::getlvalue() {
    chkisnotnil();
    return refimpl_t::getlvalue(block_);
}

lvalue_t ref_t::getsuptlv() {
    chkisnotnil();
    return refimpl_t::getsuptlv(block_);
}

rvalue_t ref_t::getrvalue() const {
    chkisnotnil();
    return refimpl_t::getrvalue(block_);
}

rvalue_t ref_t::getsuptrv() const {
    chkisnotnil();
    return refimpl_t::getsuptrv(block_);
}

}  // namespace kvn
