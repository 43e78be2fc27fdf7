// The shared block record and the byte buffer over it.
#include "adt/types/adtbuf.h"

#include <algorithm>
#include <new>

#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"
#include "posix/osbody.h"

namespace kvn {

// ---- the block record -------------------------------------------------------

// The bytes start 16 bytes into the heap block, at the heap's alignment.
static_assert(sizeof(bufferimpl_t) == 16, "the record is four words");

void bufferimpl_t::destroybuf(bufferimpl_t *& block) noexcept {
    if (block == nullptr) return;
    bufferimpl_t * const b = block;
    block = nullptr;
    b->refc_.~atomic();
    os::heapfree(b);
}

bufferimpl_t * bufferimpl_t::make(std::uint32_t size) {
    if (size == 0) return nullptr;
    // The record and its zero-filled bytes in one heap block.
    void * const p = os::heapalloc(sizeof(bufferimpl_t) + std::size_t(size), true);
    if (p == nullptr) KVN_RAISE(err_noroom);
    bufferimpl_t * const r = static_cast<bufferimpl_t *>(p);
    new (&r->refc_) std::atomic<std::uint32_t>(1);
    r->size_ = size;
    r->room_ = size;
    r->spare_ = 0;
    return r;
}

bufferimpl_t * bufferimpl_t::cloneimpl(bufferimpl_t const * block) {
    if (block == nullptr) return nullptr;
    bufferimpl_t * r = make(block->size_);
    copydata(r->bytes(), block->bytes(), block->size_);
    return r;
}

bufferimpl_t * bufferimpl_t::addref(bufferimpl_t * block) noexcept {
    if (block != nullptr) block->refc_.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void bufferimpl_t::subref(bufferimpl_t *& block) noexcept {
    bufferimpl_t * b = block;
    block = nullptr;
    if (b == nullptr) return;
    std::uint32_t c = b->refc_.load(std::memory_order_acquire);
    // The only holder: no other can take or drop a hold while this one
    // lets go, so the block goes without a locked decrement.
    if (c == 1) {
        destroybuf(b);
        return;
    }
    // A count that is already 0 stays 0 (and the record is left alone).
    while (c != 0 && !b->refc_.compare_exchange_weak(c, c - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {}
    if (c == 1) destroybuf(b);
}

void bufferimpl_t::assign(bufferimpl_t *& block, bufferimpl_t * other) noexcept {
    if (block == other) return;
    addref(other);
    subref(block);
    block = other;
}

void bufferimpl_t::divorce(bufferimpl_t *& block) {
    if (block == nullptr || block->refc_.load(std::memory_order_acquire) == 1) return;
    bufferimpl_t * own = cloneimpl(block);
    subref(block);
    block = own;
}

void bufferimpl_t::alterbuf(bufferimpl_t *& block, std::uint32_t size, bool movable) {
    if (size == 0) {
        unmake(block);
        return;
    }
    if (block == nullptr) {
        block = make(size);
        return;
    }
    if (block->refc_.load(std::memory_order_acquire) != 1) {
        // A shared block: the private copy is made at the new size at once,
        // so the bytes past the new end are never copied.
        bufferimpl_t * own = make(size);
        copydata(own->bytes(), block->bytes(), std::min(size, block->size_));
        subref(block);
        block = own;
        return;
    }
    if (growinroom(block, size) != nullptr) return;
    // Shrinking gives the bytes back; growing past the room takes more room
    // than asked, zero-filled like the new bytes, so the room stays zero.
    std::uint32_t const room = size < block->size_ ? size : roomfor(block, size, movable);
    // The record moves with its bytes when the heap moves them.
    void * p = block;
    if (!os::heaprealloc(p, sizeof(bufferimpl_t) + std::size_t(room), movable, true)) KVN_RAISE(err_noroom);
    block = static_cast<bufferimpl_t *>(p);
    block->room_ = room;
    block->size_ = size;
}

std::uint32_t bufferimpl_t::roomfor(bufferimpl_t const * block, std::uint32_t size, bool movable) noexcept {
    // A block that may not move gets only what is asked, so that a resize in
    // place is not refused for the sake of room nobody asked for. Otherwise
    // half as much again as the block had: a run of appends then copies each
    // byte a bounded number of times.
    if (!movable) return size;
    std::uint64_t const grown = std::uint64_t(block->room_) + block->room_ / 2 + 16;
    return grown <= size ? size : grown > 0xFFFFFFFFu ? 0xFFFFFFFFu : std::uint32_t(grown);
}

void * bufferimpl_t::getrefaddrshared(bufferimpl_t *& block) {
    divorce(block);
    return block ? block->bytes() : nullptr;
}

// ---- the buffer -------------------------------------------------------------

namespace {

// Raises err_noroom when a + b does not fit a 32-bit length.
std::uint32_t sumlength(std::uint32_t a, std::uint32_t b) {
    if (b > 0xFFFFFFFFu - a) KVN_RAISE(err_noroom);
    return a + b;
}

unsigned char const * bytesof(buffer_t const & b) { return static_cast<unsigned char const *>(b.gethdl()); }

// Puts k bytes of src from off before (front) or after the bytes of dst;
// both hold data and [off, off + k) lies within src. A src that shares
// dst's block keeps it while dst is resized into a copy of its own; dst
// joined to itself is held apart first, since its block may move.
void joinbytes(buffer_t & dst, buffer_t const & src, std::uint32_t off, std::uint32_t k, bool front, bool movable) {
    if (&src == &dst) {
        buffer_t const self(src);
        joinbytes(dst, self, off, k, front, movable);
        return;
    }
    std::uint32_t const n = dst.getsize();
    unsigned char * q = static_cast<unsigned char *>(dst.allocate(sumlength(n, k), movable));
    if (front) {
        buffer_t::copymem(q + k, q, n);
        buffer_t::copyapart(q, bytesof(src) + off, k);
    } else {
        buffer_t::copyapart(q + n, bytesof(src) + off, k);
    }
}

// The whole of src before or after dst's bytes; an empty dst shares src's
// block instead.
void joinall(buffer_t & dst, buffer_t const & src, bool front, bool movable) {
    if (!src.hasdata()) return;
    if (!dst.hasdata()) {
        dst = src;
        return;
    }
    joinbytes(dst, src, 0, src.getsize(), front, movable);
}

// src's range [off, off + len), cut at src's end, before or after dst's
// bytes; an empty dst becomes a private copy of the range.
void joinrange(buffer_t & dst, buffer_t const & src, std::uint32_t off, std::uint32_t len, bool front, bool movable) {
    if (!src.hasdata()) return;
    if (!dst.hasdata()) {
        dst.copydata(src, off, len, movable);
        return;
    }
    std::uint32_t const size = src.getsize();
    if (off >= size || len == 0) return;
    joinbytes(dst, src, off, std::min(len, size - off), front, movable);
}

}  // namespace

buffer_t const & buffer_t::sample() {
    static buffer_t const empty;
    return empty;
}

buffer_t::buffer_t(std::uint32_t size) : block_(bufferimpl_t::make(size)) {}

buffer_t::buffer_t(void const * p, std::uint32_t n) : block_(nullptr) { loadfrom(p, n); }

buffer_t::buffer_t(buffer_t const & src, std::uint32_t off, std::uint32_t len) : block_(nullptr) {
    copydata(src, off, len, true);
}

buffer_t::~buffer_t() { deallocate(); }

buffer_t & buffer_t::operator=(buffer_t const & other) noexcept {
    if (this != &other) bufferimpl_t::assign(block_, other.block_);
    return *this;
}

void buffer_t::raiseempty() { KVN_RAISE(err_empty); }

void * buffer_t::getunsafeptr() { return block_ ? getptr() : nullptr; }

void buffer_t::divorce() { bufferimpl_t::divorce(block_); }

void * buffer_t::resize(std::uint32_t size, bool movable) {
    if (size == 0) {
        deallocate();
        return nullptr;
    }
    bufferimpl_t::alterbuf(block_, size, movable);
    return getptr();
}

void * buffer_t::allocmax(std::uint32_t size, bool movable) {
    if (block_ != nullptr && getsize() <= size) return getptr();
    return allocate(size, movable);
}

void buffer_t::deallocate() noexcept {
    if (block_ == nullptr) return;
    bufferimpl_t::unmake(block_);
    trackrefaddr(false);
}

bool buffer_t::loadfrom(void const * p, std::uint32_t n) {
    if (p == nullptr) return false;
    if (n == 0) {
        deallocate();
        return true;
    }
    // Bytes of this very block stay readable through the extra hold while
    // the block is resized.
    buffer_t const keep(ishosting(p) ? *this : buffer_t());
    copymem(allocate(n, true), p, n);
    return true;
}

bool buffer_t::saveto(void * p, std::uint32_t & n) const {
    if (block_ == nullptr || p == nullptr) return false;
    if (n == 0) return true;
    n = std::min(n, getsize());
    copymem(p, gethdl(), n);
    return true;
}

void buffer_t::copyto(buffer_t & dst, bool movable) const {
    if (&dst == this) {
        dst.divorce();
        return;
    }
    if (block_ == nullptr) {
        dst.deallocate();
        return;
    }
    buffer_t const keep(*this);
    copymem(dst.allocate(getsize(), movable), bytesof(keep), getsize());
}

void buffer_t::copydata(buffer_t const & src, std::uint32_t off, std::uint32_t len, bool movable) {
    std::uint32_t const size = src.getsize();
    if (off >= size || len == 0) {
        deallocate();
        return;
    }
    std::uint32_t const k = std::min(len, size - off);
    buffer_t const keep(src);
    copymem(allocate(k, movable), bytesof(keep) + off, k);
}

void buffer_t::joinafter(buffer_t const & src, bool movable) { joinall(*this, src, false, movable); }

void buffer_t::append(buffer_t const & src, std::uint32_t off, std::uint32_t len, bool movable) {
    joinrange(*this, src, off, len, false, movable);
}

void buffer_t::prepend(buffer_t const & src, bool movable) { joinall(*this, src, true, movable); }

void buffer_t::prepend(buffer_t const & src, std::uint32_t off, std::uint32_t len, bool movable) {
    joinrange(*this, src, off, len, true, movable);
}

void buffer_t::reverse() {
    if (block_ == nullptr) return;
    unsigned char * p = static_cast<unsigned char *>(getptr());
    std::reverse(p, p + getsize());
}

void buffer_t::fill(unsigned char b) {
    void * p = getptr();
    fillmem(p, getsize(), b);
}

bias_t buffer_t::comparewith(buffer_t const & other) const noexcept {
    if (this == &other || block_ == other.block_) return bias_t(cmp_eq);
    if (block_ == nullptr) return bias_t(cmp_lt);
    if (other.block_ == nullptr) return bias_t(cmp_gt);
    std::uint32_t const n = getsize(), m = other.getsize();
    bias_t const r = comparemem(bufferimpl_t::getaddr(block_), bufferimpl_t::getaddr(other.block_), std::min(n, m));
    if (!r.eq()) return r;
    return n == m ? bias_t(cmp_eq) : n < m ? bias_t(cmp_lt) : bias_t(cmp_gt);
}

bool buffer_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    xword_t const length = getsize();
    if (!pb.packfrom(rvalue_t(length), true)) return false;
    if (length != 0) pb.injectbuf(*this, true);
    return true;
}

bool buffer_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    xword_t length;
    if (!pb.unpackinto(lvalue_t(length), at)) return false;
    if (length == 0) {
        deallocate();
        pos = at;
        return true;
    }
    // The length comes from outside: it is checked against the bytes the
    // packet still holds before anything is allocated.
    if (length > pb.getsize() - at) return false;
    buffer_t bytes(length);
    if (!pb.ejectbuf(bytes, at)) return false;
    *this = bytes;
    pos = at;
    return true;
}

}  // namespace kvn
