// heap_t: an allocator inside one reserved range of address space whose
// committed part grows and shrinks at its end. Pages are 4096 bytes; page 0
// holds the header (client roots and attributes among it), a legend block
// holds one entry per page; requests up to 2048 bytes get power-of-two cells
// (8 to 2048) inside cell pages, larger ones blocks of whole pages. Freed
// memory is zero-filled, so every allocation starts zeroed.
//
// The thread layer keeps one heap per thread (thread_t::osgetlocal); the
// child-program pipes, the stream handles and the cell-heap file move bytes
// between a heap allocation and their medium after isvalid has checked the
// range. A heap takes no lock: one thread uses it at a time.
#pragma once

#include <cstddef>

#include "adt/containers/adtpos.h"
#include "adt/system/adthealeg.h"
#include "adt/system/adtmem.h"
#include "adt/types/adtbia.h"

namespace kvn {

struct heapmem_t;

// The header at offset 0; it fills its page exactly.
struct heaphdr_t {
    static constexpr std::uint32_t nclasses = 12;
    static constexpr std::uint32_t nroots = 975;
    std::uint32_t cellsize;               // smallest cell, 8
    std::uint32_t hdrsize;                // size of the header page, 4096
    std::uint32_t legsize;                // size of a legend entry, 88
    std::uint32_t attrs;                  // 32 attribute bits for the client
    std::uint32_t keeppages;              // emptied cell pages of a class are kept up to this many pages
    std::uint32_t trailpages;             // a free run at the end is given back only when longer
    std::uint32_t maxpages;               // pages the reserved range can hold
    std::uint32_t npages;                 // pages in use, page 0 included
    std::uint32_t freerover;              // page of the free run where searches start; 0 none
    std::uint32_t watchhead;              // head page of the blocks handed out by allocate
    std::uint32_t legcapacity;            // legend entries there is room for
    std::uint32_t legheap;                // offset of the legend block
    std::uint32_t classcount;             // number of size classes, 12
    std::uint32_t classpages[nclasses];   // cell pages per class
    std::uint32_t partialhead[nclasses];  // pages of a class with a free cell
    std::uint32_t fullhead[nclasses];     // full pages of a class
    std::uint32_t roots[nroots];          // client roots
};
static_assert(sizeof(heaphdr_t) == 4096);

// A legend entry: 22 words describing one page; entry 0 is the sentinel of
// the ring of free runs. A page in use holds cells (class 3 to 11); a used
// block has class 0.
struct heapleg_t : pageleg_t<16> {
    bool iscellpage() const noexcept { return cellorder != 0; }
};
static_assert(sizeof(heapleg_t) == 88);
static_assert(offsetof(heapleg_t, cellorder) == 4 && offsetof(heapleg_t, prevpage) == 8 &&
              offsetof(heapleg_t, nextpage) == 12 && offsetof(heapleg_t, freecells) == 16 &&
              offsetof(heapleg_t, nexthint) == 20 && offsetof(heapleg_t, inuse) == 24);

// A memory block by type; its range is still its own record (heapmem_t),
// so the memory_t it derives from holds no block.
class KVN_API heap_t : public memory_t {
    KVN_IDENTITY(tid_heap)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // A shared heap that is not created.
    static heap_t const & sample();

    static constexpr std::uint32_t pagesz = 4096;
    // Requests up to this many bytes get cells; larger ones whole pages.
    static constexpr std::uint32_t maxcellsz = 2048;
    static constexpr std::uint32_t nil = 0xFFFFFFFFu;
    // Header page and the pages of the first legend (1024 entries).
    static constexpr std::uint32_t basebytes = 94208;

    // Legend flags.
    static constexpr std::uint32_t leg_busy = 1;
    static constexpr std::uint32_t leg_kept = 2;
    static constexpr std::uint32_t leg_legend = 8;
    static constexpr std::uint32_t leg_zeroed = 16;

    heap_t() noexcept;
    // Shares the other's range and copies its flags.
    heap_t(heap_t const & other) noexcept;
    // create(size, sharable, growable).
    heap_t(std::uint32_t size, bool sharable, bool growable);
    heap_t & operator=(heap_t const & other) noexcept;
    virtual ~heap_t();

    // Destroys, then reserves room for size bytes of allocations (plus the
    // header and first legend) and sets the heap up. False for size 0 or
    // when the first pages cannot be committed; raises err_noroom when the
    // size overflows and err_noblock when the range cannot be reserved. The
    // two flags are kept with the range.
    bool create(std::uint32_t size, bool sharable, bool growable);
    // Clears the created bit and lets go of the range (the last holder
    // releases it, with everything allocated in it).
    void destroy() noexcept;
    bool iscreated() const noexcept { return (flags_ & flag_created) != 0; }

    // ---- allocation ----

    // A zeroed allocation of at least size bytes; null for size 0, a heap
    // not created, or memory that cannot be committed (the heap stays
    // usable). Raises err_index when a page count no longer fits 32 bits.
    void * allocate(std::uint32_t size);
    void * minallocate() { return allocate(getcellsz()); }
    // count x size bytes; null when the product overflows.
    void * uallocate(std::uint32_t count, std::uint32_t size);
    // max(4096, size) bytes, or with whole size raised to whole pages.
    void * pallocate(std::uint32_t size, bool whole);
    // Frees the cell or block that starts at address, zero-filling it, and
    // sets address to null; true for null. False for an address of the
    // header or legend, beyond the pages in use, or not starting an
    // allocation.
    bool deallocate(void *& address);
    // Frees every allocation; with trim gives the free pages at the end back.
    void deallocate(bool trim);
    // Null address: allocate(size), true even when that is null. Size 0:
    // deallocate, then null. Otherwise true when the allocation already fits
    // size (a shorter block is cut); else with move a new allocation takes a
    // copy of the bytes and the old one is freed; false without move, or
    // when memory runs out (the old allocation is kept then).
    bool reallocate(void *& address, std::uint32_t size, bool move);

    // ---- queries ----

    // The address lies in the committed memory.
    bool isallocd(void const * address) const noexcept;
    // 2^k for a cell, pages x 4096 for a block, 0 when address starts no
    // allocation.
    std::uint32_t getsize(void const * address) const noexcept;
    // base starts an allocation and offset lies inside it; count is cut to
    // the room left from offset (true even when that is 0).
    bool isvalid(void const * base, std::uint32_t offset, std::uint32_t & count) const noexcept;
    // Fills count bytes (cut to the room) at base + offset; the count
    // filled, 0 when the place is not valid.
    std::uint32_t filldata(void * base, std::uint32_t offset, std::uint32_t count, unsigned char byte) noexcept;
    // Copies min(count, source room, target room) bytes; that count, 0 when
    // either place is not valid.
    std::uint32_t copydata(void * target, std::uint32_t toffset, void const * source, std::uint32_t soffset,
                           std::uint32_t count) noexcept;
    // Compares a against b over min(count, room of a, room of b); equal
    // bytes are decided by the two clipped counts. Undetermined when either
    // place is not valid.
    bias_t comparedata(void const * a, std::uint32_t aoffset, void const * b, std::uint32_t boffset,
                       std::uint32_t count) const noexcept;

    // The same four calls on places named by an address with an offset into
    // the allocation that starts there; a ptroff_t serves as a source too.
    bool isvalid(hdloff_t const & place, std::uint32_t & count) const noexcept {
        return isvalid(place.gethdl(), place.getoffset(), count);
    }
    std::uint32_t filldata(ptroff_t const & place, std::uint32_t count, unsigned char byte) noexcept {
        return filldata(place.getptr(), place.getoffset(), count, byte);
    }
    std::uint32_t copydata(ptroff_t const & target, hdloff_t const & source, std::uint32_t count) noexcept {
        return copydata(target.getptr(), target.getoffset(), source.gethdl(), source.getoffset(), count);
    }
    bias_t comparedata(hdloff_t const & a, hdloff_t const & b, std::uint32_t count) const noexcept {
        return comparedata(a.gethdl(), a.getoffset(), b.gethdl(), b.getoffset(), count);
    }

    // ---- header ----

    std::uint32_t getnroots() const noexcept { return iscreated() ? heaphdr_t::nroots : 0; }
    // Raises err_index when i is not below getnroots().
    std::uint32_t getroot(std::uint32_t i) const;
    bool setroot(std::uint32_t i, std::uint32_t value) noexcept;
    // Raises err_index when bit is 32 or more; false for a heap not created.
    bool getattr(std::uint32_t bit) const;
    bool setattr(std::uint32_t bit, bool on) noexcept;
    // Tunables of the header: emptied cell pages kept per class, and the
    // free pages at the end that are never given back. False when not created.
    bool setkeeppages(std::uint32_t pages) noexcept;
    bool settrailpages(std::uint32_t pages) noexcept;
    static constexpr std::uint32_t getcellsz() noexcept { return 8; }
    // The committed size in bytes; false (0) for a heap not created.
    bool getextent(std::uint32_t & size) const noexcept;
    // A read-only view of the header, null when not created.
    heaphdr_t const * getheader() const noexcept;
    // The legend entry of page n, null beyond the pages in use.
    heapleg_t const * getlegend(std::uint32_t n) const noexcept;

    // Raises err_nilhdl when address is null; answers it.
    static void * verify(void * address);

    // ---- offsets ----

    // The writable and read-only address of an offset (null for nil or
    // without a range), and the offset of an address (nil for null or an
    // address outside the range).
    void * w2p(std::uint32_t offset) const noexcept;
    void const * w2h(std::uint32_t offset) const noexcept;
    std::uint32_t h2w(void const * address) const noexcept;

    // Same range, or both without: equal; otherwise by where the ranges lie.
    bias_t comparewith(heap_t const & other) const noexcept;
    static bias_t compare(heap_t const & a, heap_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(heap_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(heap_t const & o) const noexcept { return !comparewith(o).eq(); }

protected:
    // For an object that lives in the header page of its own heap's range
    // (the per-thread block): reserves a range of size bytes and carves n
    // zeroed bytes from its header page. Answers the place, null when the
    // range cannot be made or n does not fit; mem receives the range.
    static void * makecloaked(std::uint32_t size, std::uint32_t n, heapmem_t *& mem) noexcept;
    // A heap over the whole of range mem, taking the maker's hold on it;
    // not created when its first pages cannot be committed. It is one the
    // library makes for itself (the per-thread block), so its free pages at
    // the end stay committed up to owntrailpages of them (128 KiB): taking
    // and giving back memory over and over then makes no system call.
    explicit heap_t(heapmem_t * mem) noexcept;
    static constexpr std::uint32_t owntrailpages = 32;
    // Lets go of the range without releasing it, and answers it.
    heapmem_t * detachmem() noexcept;
    // Releases a hold on a range; the last one gives the range back.
    static void releasemem(heapmem_t * mem) noexcept;

private:
    static constexpr std::uint32_t flag_created = 1;

    bool initialize(std::uint32_t maxpages) noexcept;
    heaphdr_t * hdr() const noexcept;
    heapleg_t * leg(std::uint32_t page) const noexcept;
    unsigned char * at(std::uint32_t offset) const noexcept;
    bool ismeta(std::uint32_t offset) const noexcept;
    // REQUIRES: address starts an allocation of oldsize bytes.
    bool moveto(void *& address, std::uint32_t oldsize, std::uint32_t size);
    std::uint32_t sizeat(std::uint32_t offset) const noexcept;
    bool freeat(std::uint32_t offset, bool trim) noexcept;

    heapmem_t * mem_;
    std::uint32_t flags_;
};

}  // namespace kvn
