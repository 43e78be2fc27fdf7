// buffer_t: the library's byte buffer, a value over a shared, reference-
// counted block of the process heap (bufferimpl_t). Copies share the block;
// the first writable access or resize of a shared block gives the writer a
// private copy. Strings, bit strings, packet buffers and many other classes
// build on it.
#pragma once

#include <atomic>
#include <cstring>

#include "adt/types/adtbia.h"
#include "adt/types/adtval.h"

namespace kvn {

// The shared block record: reference count, size (never 0) and the room
// the block has, with the bytes themselves right after it in the same heap
// block, so that a buffer reaches its bytes without a second pointer and a
// new buffer costs one allocation. A block that grows in steps gets room beyond
// its size, so that a run of appends moves its bytes only now and then; that
// room is never part of the size, so no comparison, copy or serialised form
// sees it, and a copy made for writing gets exactly the size. The room past
// the size is always zero: it is zero-filled when taken, and bytes leave the
// size only by a shrink, which gives them back to the heap. Every access of
// buffer_t to its block goes through these static operations, which take the
// holder's pointer; a resize of a block held once may move the record with
// its bytes, and writes the new address there.
class KVN_API bufferimpl_t {
public:
    // A new zero-filled record of size bytes with count 1; null for 0.
    // Raises err_noroom when the heap cannot give the bytes.
    static bufferimpl_t * make(std::uint32_t size);
    // Adds a holder to block; null stays null.
    static bufferimpl_t * make(bufferimpl_t * block) noexcept { return addref(block); }
    // Drops the holder's hold (the pointer becomes null).
    static void unmake(bufferimpl_t *& block) noexcept { subref(block); }
    // The holder lets go of its block and takes other's (nothing when equal).
    static void assign(bufferimpl_t *& block, bufferimpl_t * other) noexcept;
    // Copy on write: a shared block is replaced by a private copy.
    static void divorce(bufferimpl_t *& block);
    // Resizes to size bytes (0 releases); new bytes are zero. With movable
    // false the block may only be resized in place: err_noroom otherwise.
    static void alterbuf(bufferimpl_t *& block, std::uint32_t size, bool movable);
    // divorce, then the writable data address; null for a null block.
    static void * getrefaddr(bufferimpl_t *& block) {
        if (block != nullptr && block->refc_.load(std::memory_order_acquire) == 1) return block->bytes();
        return getrefaddrshared(block);
    }
    // Grows a block held once, within its room, to size bytes (the added
    // bytes are the room's zeros) and answers its data address; null,
    // changing nothing, for a null or shared block, a size below the present
    // one or beyond the room.
    static unsigned char * growinroom(bufferimpl_t * block, std::uint32_t size) noexcept {
        // The count first: what is read after it is read once.
        if (block == nullptr || block->refc_.load(std::memory_order_acquire) != 1) return nullptr;
        if (size < block->size_ || size > block->room_) return nullptr;
        block->size_ = size;
        return block->bytes();
    }
    // Grows a block held once by n bytes within its room (the added bytes
    // are the room's zeros) and answers the address of the first of them;
    // null, changing nothing, for a null or shared block or a room that
    // has fewer than n bytes to spare.
    static unsigned char * extendinroom(bufferimpl_t * block, std::uint32_t n) noexcept {
        // The count first: what is read after it is read once.
        if (block == nullptr || block->refc_.load(std::memory_order_acquire) != 1) return nullptr;
        std::uint32_t const size = block->size_;
        if (n > block->room_ - size) return nullptr;
        block->size_ = size + n;
        return block->bytes() + size;
    }
    // Makes sure a block held once spans size bytes within its room: a
    // shorter block grows to size (the added bytes are the room's zeros), a
    // longer one keeps its size. False, changing nothing, for a null or
    // shared block or a size beyond the room (any past 32 bits is).
    static bool spaninroom(bufferimpl_t * block, std::uint64_t size) noexcept {
        // The count first: what is read after it is read once.
        if (block == nullptr || block->refc_.load(std::memory_order_acquire) != 1) return false;
        if (size > block->room_) return false;
        std::uint32_t const had = block->size_;
        block->size_ = std::uint32_t(size) > had ? std::uint32_t(size) : had;
        return true;
    }
    static void const * getaddr(bufferimpl_t const * block) noexcept { return block ? block->bytes() : nullptr; }
    static std::uint32_t getsize(bufferimpl_t const * block) noexcept { return block ? block->size_ : 0; }
    // The bytes the heap block holds, size and room together; 0 for null.
    static std::uint32_t getroom(bufferimpl_t const * block) noexcept { return block ? block->room_ : 0; }
    static std::uint32_t getrefc(bufferimpl_t const * block) noexcept {
        return block ? block->refc_.load(std::memory_order_acquire) : 0;
    }
    // True when p lies inside block's bytes.
    static bool testhandle(bufferimpl_t const * block, void const * p) noexcept {
        if (block == nullptr || p == nullptr) return false;
        auto const a = reinterpret_cast<std::uintptr_t>(p);
        auto const d = reinterpret_cast<std::uintptr_t>(block->bytes());
        return a >= d && a - d < block->size_;
    }

    // The library's byte helpers.
    static void filldata(void * p, std::uint32_t n, unsigned char b) noexcept { osfilldata(p, n, b); }
    static void copydata(void * dst, void const * src, std::uint32_t n) noexcept { oscopydata(dst, src, n); }
    // 1 less, 2 equal, 3 greater, comparing unsigned bytes from the first.
    static bias_t comparedata(void const * a, void const * b, std::uint32_t n) noexcept {
        return bias_t(oscomparedata(a, b, n));
    }

    // ---- process-heap blocks ----
    // A heap block of size bytes (zero-filled when asked); raises err_noroom
    // when the heap refuses.
    static void * osallocblock(std::uint32_t size, bool zero);
    // Resizes block to size bytes and stores the new address in block (the
    // added bytes zero when asked). With movable false only a resize in
    // place is allowed. Raises err_noroom when it cannot be done; block is
    // then unchanged and still valid.
    static void * osreallocblock(void *& block, std::uint32_t size, bool movable, bool zero);
    // Frees block and clears it; true (a free cannot fail here).
    static bool osfreeblock(void *& block) noexcept;
    static void osfilldata(void * p, std::uint32_t n, unsigned char b) noexcept;
    static void oscopydata(void * dst, void const * src, std::uint32_t n) noexcept;
    // 0 equal, -1 when a's first differing byte is lower, 1 when higher.
    static std::int32_t oscomparedata(void const * a, void const * b, std::uint32_t n) noexcept;

protected:
    // Frees the record with its bytes and clears the pointer.
    static void destroybuf(bufferimpl_t *& block) noexcept;
    // A private copy of block (count 1); null for null.
    static bufferimpl_t * cloneimpl(bufferimpl_t const * block);
    static bufferimpl_t * addref(bufferimpl_t * block) noexcept;
    static void subref(bufferimpl_t *& block) noexcept;

private:
    // getrefaddr for a null or shared block.
    static void * getrefaddrshared(bufferimpl_t *& block);
    // The room to give a block held once that must grow to size bytes.
    static std::uint32_t roomfor(bufferimpl_t const * block, std::uint32_t size, bool movable) noexcept;

    // The bytes, which follow the record.
    unsigned char * bytes() noexcept { return reinterpret_cast<unsigned char *>(this + 1); }
    unsigned char const * bytes() const noexcept { return reinterpret_cast<unsigned char const *>(this + 1); }

    std::atomic<std::uint32_t> refc_;
    std::uint32_t size_;
    std::uint32_t room_;
    // Unused: keeps the bytes after the record at the heap's alignment.
    std::uint32_t spare_;
};

class KVN_API buffer_t : public system_t {
    KVN_ROOT_IDENTITY(tid_buffer)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared empty buffer.
    static buffer_t const & sample();

    buffer_t() noexcept : block_(nullptr) {}
    // size zero-filled bytes; 0 gives an empty buffer.
    explicit buffer_t(std::uint32_t size);
    buffer_t(buffer_t const & other) noexcept : block_(bufferimpl_t::make(other.block_)) {}
    buffer_t(void const * p, std::uint32_t n);
    buffer_t(buffer_t const & src, std::uint32_t off, std::uint32_t len);
    virtual ~buffer_t();

    buffer_t & operator=(buffer_t const & other) noexcept;
    buffer_t & operator+=(buffer_t const & other) {
        append(other, true);
        return *this;
    }

    // ---- queries (none copies the block) ----
    bool hasdata() const noexcept { return block_ != nullptr; }
    std::uint32_t getsize() const noexcept { return bufferimpl_t::getsize(block_); }
    // The bytes the block has room for: the size, and the room a buffer
    // grown in steps keeps beyond it for the next growth. 0 when empty.
    std::uint32_t getroom() const noexcept { return bufferimpl_t::getroom(block_); }
    std::uint32_t getrefc() const noexcept { return bufferimpl_t::getrefc(block_); }
    bool ishosting(void const * p) const noexcept { return bufferimpl_t::testhandle(block_, p); }
    // REQUIRES: a block; raises err_empty otherwise.
    void chkhasdata() const {
        if (block_ == nullptr) raiseempty();
    }
    // The bytes for reading; raises err_empty when empty.
    void const * gethdl() const {
        chkhasdata();
        return bufferimpl_t::getaddr(block_);
    }
    // The bytes for writing, made private first; raises err_empty when empty.
    void * getptr() {
        chkhasdata();
        void * p = bufferimpl_t::getrefaddr(block_);
        trackrefaddr(true);
        return p;
    }
    // Null when empty, else getptr().
    void * getunsafeptr();
    // Makes the block private; nothing when empty.
    void divorce();

    // ---- sizing ----
    // size 0 empties the buffer and answers null; otherwise the buffer
    // holds size bytes (old ones kept, new ones zero) and the writable
    // address is answered. With movable false the block is resized only in
    // place; err_noroom when that (or any allocation) cannot be done.
    void * allocate(std::uint32_t size, bool movable = true) {
        void * p = growinroom(size);
        return p != nullptr ? p : resize(size, movable);
    }
    // At least size bytes: a longer buffer keeps its length.
    void * allocmin(std::uint32_t size, bool movable = true) {
        if (block_ != nullptr && getsize() >= size) return getptr();
        return allocate(size, movable);
    }
    // At most size bytes: a buffer of 1 to size bytes keeps its length.
    void * allocmax(std::uint32_t size, bool movable = true);
    void deallocate() noexcept;

    // ---- copying in and out ----
    // False for a null p; n = 0 empties the buffer.
    bool loadfrom(void const * p, std::uint32_t n);
    // False when empty or p is null; n becomes min(n, size) bytes copied.
    bool saveto(void * p, std::uint32_t & n) const;
    void copyto(buffer_t & dst, bool movable = true) const;
    void copyfrom(buffer_t const & src, bool movable = true) { src.copyto(*this, movable); }
    // A private copy of src's range [off, off + len), cut at src's end;
    // empty when off is at or past the end.
    void copydata(buffer_t const & src, std::uint32_t off, std::uint32_t len, bool movable = true);
    // An empty src changes nothing; an empty buffer shares src's block;
    // otherwise src's bytes follow this buffer's. The usual case, a block
    // held once with room for them, is done in line.
    void append(buffer_t const & src, bool movable = true) {
        if (&src != this && src.block_ != nullptr) {
            std::uint32_t const k = bufferimpl_t::getsize(src.block_);
            if (unsigned char * p = extendinroom(k)) {
                copyapart(p, bufferimpl_t::getaddr(src.block_), k);
                return;
            }
        }
        joinafter(src, movable);
    }
    void append(buffer_t const & src, std::uint32_t off, std::uint32_t len, bool movable = true);
    void prepend(buffer_t const & src, bool movable = true);
    void prepend(buffer_t const & src, std::uint32_t off, std::uint32_t len, bool movable = true);

    // ---- editing ----
    void reverse();
    // REQUIRES: a block; raises err_empty otherwise.
    void fill(unsigned char b);

    // ---- byte helpers used by every class built on buffers ----
    static void copymem(void * dst, void const * src, std::uint32_t n) noexcept { bufferimpl_t::copydata(dst, src, n); }
    // copymem for ranges that do not overlap, as an append's are; the few
    // bytes of the usual append are copied in line.
    static void copyapart(void * dst, void const * src, std::uint32_t n) noexcept {
        auto * d = static_cast<unsigned char *>(dst);
        auto const * q = static_cast<unsigned char const *>(src);
        if (n > 16) {
            std::memcpy(d, q, n);
        } else if (n >= 8) {
            std::memcpy(d, q, 8);
            std::memcpy(d + n - 8, q + n - 8, 8);
        } else if (n >= 4) {
            std::memcpy(d, q, 4);
            std::memcpy(d + n - 4, q + n - 4, 4);
        } else if (n >= 2) {
            std::memcpy(d, q, 2);
            std::memcpy(d + n - 2, q + n - 2, 2);
        } else if (n != 0) {
            *d = *q;
        }
    }
    static void fillmem(void * dst, std::uint32_t n, unsigned char b) noexcept { bufferimpl_t::filldata(dst, n, b); }
    static bias_t comparemem(void const * a, void const * b, std::uint32_t n) noexcept {
        return bufferimpl_t::comparedata(a, b, n);
    }

    // ---- the block compressor ----
    // The compressed form has no header and no length, so nothing in it
    // bounds what it expands to: decompressing is told the most bytes it
    // may give, by default maxexpand.
    static constexpr std::uint32_t maxexpand = 16u << 20;
    // The most bytes compress() gives for n bytes: each run-length stage
    // gives at most 3 bytes for 2, the transform adds 9, and the arithmetic
    // coder writes at most 16 bits a symbol and 4 bytes more.
    static constexpr std::uint64_t compbound(std::uint64_t n) noexcept {
        std::uint64_t const first = n + n / 2 + 9;
        return 2 * (first + first / 2) + 4;
    }
    // Replaces the bytes by their compressed form; an empty buffer stays
    // empty. True. Raises err_noroom when a stage's output would pass 32
    // bits.
    bool compress();
    // Replaces a compressed form by the bytes it was made from; an empty
    // buffer stays empty. False, with the buffer unchanged, when the bytes
    // do not decode or would decode to more than most bytes.
    bool decompress(std::uint32_t most = maxexpand);
    // dst becomes this buffer, then compress() or decompress() runs on dst.
    bool compinto(buffer_t & dst) const;
    bool decompinto(buffer_t & dst, std::uint32_t most = maxexpand) const;

    // ---- comparison ----
    // Unsigned bytes from the first; a proper prefix is less; an empty
    // buffer is less than one with data.
    bias_t comparewith(buffer_t const & other) const noexcept;
    static bias_t compare(buffer_t const & a, buffer_t const & b) noexcept { return a.comparewith(b); }

    // ---- serialised form: xword_t length, then the raw bytes ----
    // Only in append mode (false otherwise, nothing written).
    bool serialize(packetbuf_t & pb, bool append) const;
    // False when the length cannot be read or the packet holds fewer bytes
    // than it announces; the buffer and pos are then unchanged.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    void const * getaddr() const { return gethdl(); }
    void * getrefaddr() { return getptr(); }
    // The fast case of allocate: a block held once that grows to size bytes
    // within its room answers its writable bytes as allocate does; any
    // other case answers null and changes nothing.
    unsigned char * growinroom(std::uint32_t size) {
        unsigned char * p = bufferimpl_t::growinroom(block_, size);
        if (p != nullptr) trackrefaddr(true);
        return p;
    }
    // The fast case of growing by n bytes at the end: a block held once
    // with room for them grows within it and the address of the first added
    // byte is answered, as a writable address; any other case answers null
    // and changes nothing.
    unsigned char * extendinroom(std::uint32_t n) {
        unsigned char * p = bufferimpl_t::extendinroom(block_, n);
        if (p != nullptr) trackrefaddr(true);
        return p;
    }
    // The fast case of making a block held once span size bytes (kept
    // longer when it is): true, the bytes writable, when it fits the room;
    // false, nothing changed, in any other case.
    bool spaninroom(std::uint64_t size) {
        bool const done = bufferimpl_t::spaninroom(block_, size);
        if (done) trackrefaddr(true);
        return done;
    }
    // Called with true after each writable address handed out, with false
    // after the block was released. Nothing here.
    virtual void trackrefaddr(bool) {}

    // The compressor's stages, each from src into dst (src may be dst):
    // compress is ARI(RLE(MTF(BWT(RLE(data))))), decompress the inverse
    // stages in the opposite order. The decoding stages stop with false
    // when their output would pass most bytes; unbwt also when the form is
    // not a transform, unari when the stream ends before its end symbol.
    static bool dorle(buffer_t const & src, buffer_t & dst);
    static bool unrle(buffer_t const & src, buffer_t & dst, std::uint32_t most = 0xFFFFFFFFu);
    // In place: n bytes become n + 9 (the transformed bytes and two rows).
    static bool dobwt(buffer_t & buf);
    static bool unbwt(buffer_t & buf);
    static bool domtf(buffer_t const & src, buffer_t & dst);
    static bool unmtf(buffer_t const & src, buffer_t & dst);
    static bool doari(buffer_t const & src, buffer_t & dst);
    static bool unari(buffer_t const & src, buffer_t & dst, std::uint32_t most = 0xFFFFFFFFu);

private:
    [[noreturn]] static void raiseempty();
    // allocate beyond the fast case of a private block growing in its room.
    void * resize(std::uint32_t size, bool movable);
    // append beyond the fast case of a block held once with room.
    void joinafter(buffer_t const & src, bool movable);

    bufferimpl_t * block_;
};

}  // namespace kvn
