// heap_t: the page, cell and block allocator of one reserved range.
//
// The range is one reservation: its first page holds the range record (and,
// for the per-thread block, the block object itself), the heap's memory
// starts at the page after it. Offsets count from that start, so the heap's
// page 0, its header, lies at offset 0. The reservation never moves:
// addresses handed out stay valid while the heap grows and shrinks.
#include "adt/system/adthea.h"

#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>

#include "adt/system/adtheaeng.h"
#include "posix/osbody.h"

namespace kvn {

// The record of one range, shared by the heap_t handles copied from one another. refs counts those
// handles, and the one that brings it to zero gives the reservation back.
struct heapmem_t {
    unsigned char * base;   // the reservation; this record lies at its start
    unsigned char * data;   // base + one page: offset 0 of the heap
    std::size_t capacity;   // reserved bytes from data on
    // One length measured from data, so the committed pages must stay contiguous: they are added
    // and removed at the end only.
    std::size_t committed;  // committed bytes from data on
    std::atomic<std::uint32_t> refs;
    std::uint32_t flags;  // mem_sharable, mem_growable
    std::uint32_t cloak;  // bytes carved after the record
};

namespace {

constexpr std::uint32_t pagesz = heap_t::pagesz;
// A cloaked object starts this many bytes into the record page, so the record must not grow past
// it.
constexpr std::size_t cloakstart = 64;
static_assert(sizeof(heapmem_t) <= cloakstart);

// The largest 32-bit value: sizes, offsets and page counts stay at or below it.
constexpr std::uint64_t wordmax = 0xFFFFFFFFu;

// Flags of a range.
constexpr std::uint32_t mem_sharable = 1;
constexpr std::uint32_t mem_growable = 2;

// The first legend has 1024 entries and fills 22 pages. With the header page that makes the 23
// pages of basebytes, which the assertion below ties to the public constant.
constexpr std::uint32_t firstlegend = 1024;
constexpr std::uint32_t firstlegpages = (firstlegend * sizeof(heapleg_t) + pagesz - 1) / pagesz;
static_assert(firstlegpages == 22 && heap_t::basebytes == (1 + firstlegpages) * pagesz);

// Rounds up, and adds in 64 bits so that a size close to 2^32 does not wrap. 0 bytes give 0 pages,
// 1 byte gives 1 page.
constexpr std::uint32_t pagesfor(std::uint64_t bytes) noexcept { return std::uint32_t((bytes + pagesz - 1) / pagesz); }

constexpr std::size_t pagebytes(std::uint64_t pages) noexcept { return std::size_t(pages) * pagesz; }

// A new range of capacity bytes (whole pages) after its record page.
heapmem_t * makemem(std::size_t capacity, std::uint32_t flags) noexcept {
    void * const base = os::pagereserve(capacity + pagesz);
    if (base == nullptr) return nullptr;
    // Only the record page is committed here. The heap's own pages stay reserved until initialize
    // or extend commits them.
    if (os::pagecommit(base, pagesz) != base) {
        os::pagerelease(base);
        return nullptr;
    }
    heapmem_t * const mem = new (base) heapmem_t;
    mem->base = static_cast<unsigned char *>(base);
    mem->data = mem->base + pagesz;
    mem->capacity = capacity;
    mem->committed = 0;
    // No other thread can know the record yet, so the first count needs no ordering.
    mem->refs.store(1, std::memory_order_relaxed);
    mem->flags = flags;
    mem->cloak = 0;
    return mem;
}

// Zero-fills a cell of class order. The small classes, the most common,
// get fills of a size known here, which take a few stores and no call.
void zerocell(unsigned char * cell, std::uint32_t order) noexcept {
    switch (order) {
        case 3:
            std::memset(cell, 0, 8);
            break;
        case 4:
            std::memset(cell, 0, 16);
            break;
        case 5:
            std::memset(cell, 0, 32);
            break;
        case 6:
            std::memset(cell, 0, 64);
            break;
        default:
            // The class order is the binary logarithm of the cell size: order 11 clears 2048
            // bytes.
            std::memset(cell, 0, std::size_t(1) << order);
            break;
    }
}

// The memory heap's space: the committed part of one reserved range, which
// grows by committing pages at its end and shrinks by giving them back.
// Freed bytes are zero-filled, so every allocation starts zeroed.
class heapspace_t {
public:
    using hdr_t = heaphdr_t;
    using leg_t = heapleg_t;
    using pos_t = std::uint32_t;
    static constexpr std::uint32_t pagesz = heap_t::pagesz;
    static constexpr std::uint32_t mincellorder = 3;
    // An emptied cell page is already zero.
    static constexpr std::uint32_t emptiedflags = heap_t::leg_zeroed;
    // The last run is lengthened only while the committed memory ends with it.
    static constexpr bool growsatend = true;

    // The space is a view that holds nothing but the record's address, so methods build one, or a
    // heapcore_t over it, wherever they need it and drop it afterwards.
    explicit heapspace_t(heapmem_t * mem) noexcept : mem_(mem) {}

    heaphdr_t * hdr() const noexcept { return reinterpret_cast<heaphdr_t *>(mem_->data); }
    // The legend's place is read from the header each time because relocatelegend can move it. A
    // pointer obtained here must not be kept across a call that may grow the heap.
    heapleg_t * leg(std::uint32_t page) const noexcept {
        return reinterpret_cast<heapleg_t *>(mem_->data + hdr()->legheap) + page;
    }
    unsigned char * at(std::uint32_t offset) const noexcept { return mem_->data + offset; }
    std::uint32_t legpage() const noexcept { return hdr()->legheap / pagesz; }
    std::uint32_t maxpages() const noexcept { return hdr()->maxpages; }
    // The committed memory ends where the pages in use end.
    bool atend() const noexcept { return mem_->committed == pagebytes(hdr()->npages); }
    [[noreturn]] static void overflow() { KVN_RAISE(err_index); }

    // Commits the pages from page from up to page to.
    bool extend(std::uint32_t from, std::uint32_t to) noexcept {
        // committed is replaced by the new end rather than added to, which is right only if the
        // old end was exactly page from.
        assert(atend() && from < to);
        if (os::pagecommit(mem_->data + pagebytes(from), pagebytes(to - from)) == nullptr) return false;
        mem_->committed = pagebytes(to);
        return true;
    }
    bool shrink(std::uint32_t run, std::uint32_t pages) noexcept {
        // run must be the last run, since committed is simply shortened by its length. The 32-bit
        // product cannot wrap: create and makecloaked keep the start of the last page below 2^32.
        if (!os::pagedecommit(at(run * pagesz), pagebytes(pages))) return false;
        mem_->committed -= pagebytes(pages);
        return true;
    }
    // The legend's entries are copied to page; they fill less than the
    // pages there, and the new capacity's tail is still zero.
    void relocatelegend(std::uint32_t page, std::uint32_t) noexcept {
        heaphdr_t * const h = hdr();
        // The copy has to come before the new legheap is stored, because it finds the old entries
        // through that field. From the store on, leg answers from the new place.
        std::memcpy(at(page * pagesz), at(h->legheap), std::size_t(h->legcapacity) * sizeof(heapleg_t));
        h->legheap = page * pagesz;
    }
    static constexpr bool keepslegend(std::uint32_t) noexcept { return false; }
    void clearblock(std::uint32_t page, std::uint32_t pages, std::uint32_t flags) noexcept {
        // leg_zeroed is a promise that the pages hold only zeros. Setting it on a page with
        // leftover data would hand that data to the next allocation.
        if ((flags & heap_t::leg_zeroed) == 0) std::memset(at(page * pagesz), 0, pagebytes(pages));
    }
    void clearcell(std::uint32_t offset, std::uint32_t order) noexcept { zerocell(at(offset), order); }

private:
    heapmem_t * mem_;
};

using heapcore_t = pageheap_t<heapspace_t>;
// Orders 3 to 11 stand for cells of 8 to 2048 bytes. The public limit in heap_t and the engine's
// must agree.
static_assert(heapcore_t::maxcellsz == heap_t::maxcellsz && heapcore_t::mincellorder == 3 &&
              heapcore_t::maxcellorder == 11);

}  // namespace

// ---- the range ---------------------------------------------------------------

void * heap_t::makecloaked(std::uint32_t size, std::uint32_t n, heapmem_t *& mem) noexcept {
    mem = nullptr;
    // The object has to fit between cloakstart and the end of the record page, because the heap's
    // header begins right after that page. mem is already null here, so a refusal leaves no range
    // behind.
    if (size == 0 || n == 0 || n > pagesz - cloakstart) return nullptr;
    heapmem_t * const made = makemem(pagebytes(pagesfor(size)), 0);
    if (made == nullptr) return nullptr;
    made->cloak = n;
    unsigned char * const place = made->base + cloakstart;
    // The place is only zeroed. No constructor runs here, so making the object in it, and ending
    // its life before the range is released, is left to the caller.
    std::memset(place, 0, n);
    mem = made;
    return place;
}

void heap_t::releasemem(heapmem_t * mem) noexcept {
    // fetch_sub answers the count before the call: with two handles the first release sees 2 and
    // returns, the second sees 1 and goes on. The acquire-release order makes what other threads
    // wrote before their release visible to the one that frees the range.
    if (mem == nullptr || mem->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The record lies inside the memory being released, so its base is copied out first.
    void * const base = mem->base;
    mem->~heapmem_t();
    os::pagerelease(base);
}

// Hands this handle's count to the caller without lowering it. The heap is left empty, so its
// destructor no longer touches the range, and the caller must pass the result to releasemem in the
// end.
heapmem_t * heap_t::detachmem() noexcept {
    heapmem_t * const mem = mem_;
    mem_ = nullptr;
    flags_ = 0;
    return mem;
}

// ---- construction --------------------------------------------------------------

heap_t const & heap_t::sample() {
    static heap_t const s;
    return s;
}

heap_t::heap_t() noexcept : mem_(nullptr), flags_(0) {}

// A copy is a second handle on the same range, not a second heap: what one allocates or frees, the
// other sees. The source holds a count during the copy, so the relaxed increment cannot meet a
// range already released.
heap_t::heap_t(heap_t const & other) noexcept : memory_t(), mem_(other.mem_), flags_(other.flags_) {
    if (mem_ != nullptr) mem_->refs.fetch_add(1, std::memory_order_relaxed);
}

heap_t::heap_t(std::uint32_t size, bool sharable, bool growable) : mem_(nullptr), flags_(0) {
    create(size, sharable, growable);
}

heap_t::heap_t(heapmem_t * mem) noexcept : mem_(mem), flags_(0) {
    // Takes over the caller's count, so refs is not raised. When initialize fails mem_ is kept,
    // and the destructor still releases the range.
    if (mem_ != nullptr && initialize(std::uint32_t(mem_->capacity / pagesz))) hdr()->trailpages = owntrailpages;
}

heap_t & heap_t::operator=(heap_t const & other) noexcept {
    if (mem_ != other.mem_) {
        // The new range is counted before the old one is released, and handles on the same range
        // skip both steps, so self-assignment leaves the count alone.
        if (other.mem_ != nullptr) other.mem_->refs.fetch_add(1, std::memory_order_relaxed);
        releasemem(mem_);
        mem_ = other.mem_;
    }
    flags_ = other.flags_;
    return *this;
}

heap_t::~heap_t() { destroy(); }

bool heap_t::create(std::uint32_t size, bool sharable, bool growable) {
    // Only this handle's share of the former range is given up; copies made earlier go on using
    // it.
    destroy();
    if (size == 0) return false;
    // Keeps size plus basebytes within 32 bits, which offsets rely on.
    if (size > wordmax - basebytes) KVN_RAISE(err_noroom);
    // The header and the first legend come on top of the size asked for: a size of 1 reserves 24
    // pages, 23 for them and 1 for data.
    std::uint32_t const pages = pagesfor(std::uint64_t(size) + basebytes);
    mem_ = makemem(pagebytes(pages), (sharable ? mem_sharable : 0) | (growable ? mem_growable : 0));
    if (mem_ == nullptr) KVN_RAISE(err_noblock);
    if (!initialize(pages)) {
        destroy();
        return false;
    }
    return true;
}

// Clearing mem_ makes a second call harmless, which create and the destructor rely on, as both
// call this whatever state the heap is in.
void heap_t::destroy() noexcept {
    flags_ &= ~flag_created;
    releasemem(mem_);
    mem_ = nullptr;
}

bool heap_t::initialize(std::uint32_t maxpages) noexcept {
    // The header page and the 22 legend pages must fit, so fewer than 23 pages are refused before
    // anything is committed.
    if (maxpages < 1 + firstlegpages) return false;
    if (os::pagecommit(mem_->data, pagesz) != mem_->data) return false;
    mem_->committed = pagesz;
    heaphdr_t * const h = hdr();
    // Zero is the empty mark of the page lists: page 0 is the header and can never be a member of
    // one.
    std::memset(h, 0, sizeof(heaphdr_t));
    h->cellsize = getcellsz();
    h->hdrsize = pagesz;
    h->legsize = sizeof(heapleg_t);
    h->maxpages = maxpages;
    h->npages = 1;
    h->legcapacity = firstlegend;
    h->legheap = pagesz;
    h->classcount = heaphdr_t::nclasses;

    // On failure here the header page stays committed and flag_created stays unset; releasing the
    // range gives back both pages and record.
    if (os::pagecommit(mem_->data + pagesz, pagebytes(firstlegpages)) == nullptr) return false;
    mem_->committed += pagebytes(firstlegpages);
    h->npages = 1 + firstlegpages;
    // The legend describes its own pages too. markblock writes entries that lie in these very
    // pages, so they must be committed, and legheap set, before this call.
    heapcore_t(mem_).markblock(1, firstlegpages, leg_legend);
    // Set last, so a set-up that stopped halfway is never marked as created.
    flags_ |= flag_created;
    return true;
}

// ---- plumbing ------------------------------------------------------------------

heaphdr_t * heap_t::hdr() const noexcept { return reinterpret_cast<heaphdr_t *>(mem_->data); }

heapleg_t * heap_t::leg(std::uint32_t page) const noexcept {
    return reinterpret_cast<heapleg_t *>(mem_->data + hdr()->legheap) + page;
}

unsigned char * heap_t::at(std::uint32_t offset) const noexcept { return mem_->data + offset; }

// Tells whether offset lies in the header page or in the legend's entries, wherever the legend is
// now. Such offsets are refused by sizeat and freeat, so a caller cannot free the heap's own
// tables.
bool heap_t::ismeta(std::uint32_t offset) const noexcept {
    heaphdr_t const * const h = hdr();
    if (offset < pagesz) return true;
    return offset >= h->legheap &&
           std::uint64_t(offset) < std::uint64_t(h->legheap) + std::uint64_t(h->legcapacity) * sizeof(heapleg_t);
}

heaphdr_t const * heap_t::getheader() const noexcept { return iscreated() ? hdr() : nullptr; }

heapleg_t const * heap_t::getlegend(std::uint32_t n) const noexcept {
    // Entries exist only for pages in use. The pointer goes stale when the legend moves as the
    // heap grows.
    return iscreated() && n < hdr()->npages ? leg(n) : nullptr;
}

// ---- allocation --------------------------------------------------------------------

void * heap_t::allocate(std::uint32_t size) {
    if (size == 0 || !iscreated()) return nullptr;
    // Offset 0 is the header and never an allocation, so the engine can use it to report that
    // there was no room.
    std::uint32_t const offset = heapcore_t(mem_).allocate(size);
    assert(offset == 0 || sizeat(offset) >= size);
    return offset != 0 ? at(offset) : nullptr;
}

void * heap_t::uallocate(std::uint32_t count, std::uint32_t size) {
    // The product is formed in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32 bits, but
    // here exceed wordmax and give null.
    std::uint64_t const bytes = std::uint64_t(count) * size;
    return bytes > wordmax ? nullptr : allocate(std::uint32_t(bytes));
}

void * heap_t::pallocate(std::uint32_t size, bool whole) {
    // Without whole, a small size is raised to one page and a larger one is passed on as it is; 0
    // becomes a page too. With whole, 0 stays 0 and gives null.
    if (!whole) return allocate(size < pagesz ? pagesz : size);
    std::uint64_t const bytes = pagebytes(pagesfor(size));
    // Rounding up can push a size near the 32-bit limit to 2^32, which would be cut to 0 by the
    // conversion.
    return bytes > wordmax ? nullptr : allocate(std::uint32_t(bytes));
}

// The size of the allocation that starts at offset, 0 when none does.
std::uint32_t heap_t::sizeat(std::uint32_t offset) const noexcept {
    if (!iscreated() || offset == nil || ismeta(offset)) return 0;
    return heapcore_t(mem_).sizeat(offset);
}

// The checks of sizeat before the page is known to be in use; the cell or
// block release makes the rest (a cell boundary and its bit, a block's
// first page), so each is made once.
bool heap_t::freeat(std::uint32_t offset, bool trim) noexcept {
    if (!iscreated() || offset == nil || ismeta(offset)) return false;
    std::uint32_t const page = offset / pagesz;
    // The page number is checked first, because the legend entry of a page beyond npages says
    // nothing.
    if (page >= hdr()->npages || (leg(page)->flags & leg_busy) == 0) return false;
    return heapcore_t(mem_).release(offset, true, trim, true);
}

bool heap_t::deallocate(void *& address) {
    if (address == nullptr) return true;
    // address is cleared only after a successful release. A pointer into the middle of an
    // allocation, or from elsewhere, answers false and is left as it was.
    if (!freeat(h2w(address), true)) return false;
    address = nullptr;
    return true;
}

// Frees everything handed out while keeping the heap itself: first the blocks on the watch list,
// then the cell pages of each class. Addresses obtained earlier are all invalid afterwards.
void heap_t::deallocate(bool trim) {
    if (!iscreated()) return;
    heapcore_t core(mem_);
    heaphdr_t * const h = hdr();
    while (h->watchhead != 0) {
        // A refused release would leave the same page at the head, so going on would loop forever.
        if (!core.releaseblock(h->watchhead, true, false, true)) break;
    }
    for (std::uint32_t order = 0; order < heaphdr_t::nclasses; ++order) {
        // A cell page is on one of two lists, by whether it still has a free cell; both have to be
        // emptied.
        for (std::uint32_t * head : {&h->fullhead[order], &h->partialhead[order]}) {
            while (*head != 0) {
                std::uint32_t const page = *head;
                // The page leaves its class before it is marked anew, so no class list still leads
                // to it once it is a free block.
                core.unlinkclass(head, page);
                --h->classpages[order];
                // Turned into an ordinary one-page block, it can be freed whole instead of cell by
                // cell. leg_zeroed is left out because cells in use may still hold data.
                core.markblock(page, 1, leg_busy);
                core.releaseblock(page, false, false, true);
            }
        }
    }
    assert(h->watchhead == 0);
    // Trimming waits until everything is free, so that the last run is as long as it can get.
    if (trim) core.trimrun(core.lastrun());
}

bool heap_t::moveto(void *& address, std::uint32_t oldsize, std::uint32_t size) {
    assert(sizeat(h2w(address)) == oldsize && oldsize != 0);
    // The new place is obtained while the old one is still held, so a failure leaves address and
    // its data untouched. For a moment the heap needs room for both.
    void * moved = allocate(size);
    if (moved == nullptr) return false;
    // Copies the smaller of the two sizes: 64 to 200 bytes copies 64, 200 to 64 copies 64. When
    // growing, the bytes after the copied part are zero, as in any new allocation.
    std::memcpy(moved, address, oldsize < size ? oldsize : size);
    // deallocate clears the pointer it is given, so it works on a copy and address changes only
    // when the move is complete.
    void * old = address;
    if (!deallocate(old)) {
        deallocate(moved);
        return false;
    }
    address = moved;
    return true;
}

bool heap_t::reallocate(void *& address, std::uint32_t size, bool move) {
    if (address == nullptr) {
        address = allocate(size);
        return true;
    }
    if (size == 0) {
        if (!deallocate(address)) return false;
        address = nullptr;
        return true;
    }
    std::uint32_t const offset = h2w(address);
    std::uint32_t const oldsize = sizeat(offset);
    // No allocation starts at this address, so there is nothing to resize.
    if (oldsize == 0) return false;
    heapcore_t core(mem_);
    std::uint32_t need = 0;
    // The engine only decides here; need tells the cut case how many pages the block keeps. Only
    // the move case changes address.
    switch (core.refit(offset, oldsize, size, move, need)) {
        case refit_t::keep:
            return true;
        case refit_t::cut:
            // The tail becomes a block of its own and is freed at once.
            return core.releaseblock(core.splitblock(offset / pagesz, need), false, true, true);
        case refit_t::move:
            return moveto(address, oldsize, size);
        case refit_t::refuse:
            break;
    }
    return false;
}

// ---- queries -----------------------------------------------------------------------

bool heap_t::isallocd(void const * address) const noexcept {
    std::uint32_t const offset = h2w(address);
    // Says only that the address lies in committed memory, not that an allocation starts there.
    // h2w answers nil for an empty heap, so the nil test must come first to keep mem_ from being
    // read.
    return offset != nil && offset < mem_->committed;
}

std::uint32_t heap_t::getsize(void const * address) const noexcept { return sizeat(h2w(address)); }

// base must be the start of an allocation. count is cut to what lies behind offset: with 64 bytes,
// offset 48 and count 32 it becomes 16. An offset equal to the size is refused, even for a count
// of 0.
bool heap_t::isvalid(void const * base, std::uint32_t offset, std::uint32_t & count) const noexcept {
    std::uint32_t const size = getsize(base);
    if (size == 0 || offset >= size) return false;
    if (count > size - offset) count = size - offset;
    return true;
}

std::uint32_t heap_t::filldata(void * base, std::uint32_t offset, std::uint32_t count, unsigned char byte) noexcept {
    if (!isvalid(base, offset, count)) return 0;
    std::memset(static_cast<unsigned char *>(base) + offset, byte, count);
    return count;
}

std::uint32_t heap_t::copydata(void * target, std::uint32_t toffset, void const * source, std::uint32_t soffset,
                               std::uint32_t count) noexcept {
    // Target and source cut the count separately and the smaller result is used: asked for 100,
    // with 40 left in the target and 60 in the source, 40 bytes are copied.
    std::uint32_t room = count;
    if (!isvalid(target, toffset, room) || !isvalid(source, soffset, count)) return 0;
    if (count > room) count = room;
    // Both ranges may lie in the same allocation and overlap, which memcpy does not allow.
    std::memmove(static_cast<unsigned char *>(target) + toffset, static_cast<unsigned char const *>(source) + soffset,
                 count);
    return count;
}

bias_t heap_t::comparedata(void const * a, std::uint32_t aoffset, void const * b, std::uint32_t boffset,
                           std::uint32_t count) const noexcept {
    std::uint32_t ca = count;
    std::uint32_t cb = count;
    if (!isvalid(a, aoffset, ca) || !isvalid(b, boffset, cb)) return bias_t();
    int const c = std::memcmp(static_cast<unsigned char const *>(a) + aoffset,
                              static_cast<unsigned char const *>(b) + boffset, ca < cb ? ca : cb);
    if (c != 0) return bias_t(c < 0 ? cmp_lt : cmp_gt);
    // When the common part is equal, the side cut shorter orders first, as with strings: 4 bytes
    // against 8 with the same start give cmp_lt.
    return bias_t(ca < cb ? cmp_lt : ca > cb ? cmp_gt : cmp_eq);
}

// ---- header ------------------------------------------------------------------------

std::uint32_t heap_t::getroot(std::uint32_t i) const {
    if (i >= getnroots()) KVN_RAISE(err_index);
    return hdr()->roots[i];
}

bool heap_t::setroot(std::uint32_t i, std::uint32_t value) noexcept {
    if (i >= getnroots()) return false;
    hdr()->roots[i] = value;
    return true;
}

bool heap_t::getattr(std::uint32_t bit) const {
    // Checked before the shift, since shifting a 32-bit word by 32 or more is undefined. Here a
    // bad bit number raises; setattr answers false instead.
    if (bit >= 32) KVN_RAISE(err_index);
    return iscreated() && (hdr()->attrs >> bit & 1u) != 0;
}

bool heap_t::setattr(std::uint32_t bit, bool on) noexcept {
    if (bit >= 32 || !iscreated()) return false;
    if (on)
        hdr()->attrs |= 1u << bit;
    else
        hdr()->attrs &= ~(1u << bit);
    return true;
}

bool heap_t::setkeeppages(std::uint32_t pages) noexcept {
    if (!iscreated()) return false;
    hdr()->keeppages = pages;
    return true;
}

bool heap_t::settrailpages(std::uint32_t pages) noexcept {
    if (!iscreated()) return false;
    hdr()->trailpages = pages;
    return true;
}

bool heap_t::getextent(std::uint32_t & size) const noexcept {
    size = 0;
    if (!iscreated()) return false;
    std::size_t const committed = mem_->committed;
    // The largest range can have exactly 2^32 committed bytes, one more than the answer can hold,
    // so it is capped instead of wrapping to 0.
    size = committed > wordmax ? std::uint32_t(wordmax) : std::uint32_t(committed);
    return true;
}

void * heap_t::verify(void * address) {
    if (address == nullptr) KVN_RAISE(err_nilhdl);
    return address;
}

// ---- offsets -----------------------------------------------------------------------

void * heap_t::w2p(std::uint32_t offset) const noexcept {
    // The bound is the reserved capacity, not the committed part, so the result may point at a
    // page that cannot be accessed yet.
    if (offset == nil || mem_ == nullptr || offset >= mem_->capacity) return nullptr;
    return mem_->data + offset;
}

void const * heap_t::w2h(std::uint32_t offset) const noexcept { return w2p(offset); }

std::uint32_t heap_t::h2w(void const * address) const noexcept {
    if (address == nullptr || mem_ == nullptr) return nil;
    unsigned char const * const p = static_cast<unsigned char const *>(address);
    // Addresses outside this range become nil, which lets getsize and deallocate turn away foreign
    // pointers without reading through them.
    if (p < mem_->data || p >= mem_->data + mem_->capacity) return nil;
    return std::uint32_t(p - mem_->data);
}

// Compares which range the handles use, not what it holds: copies are equal, an empty heap comes
// before any other, and two different ranges are ordered by address.
bias_t heap_t::comparewith(heap_t const & other) const noexcept {
    if (mem_ == other.mem_) return bias_t(cmp_eq);
    if (mem_ == nullptr) return bias_t(cmp_lt);
    if (other.mem_ == nullptr) return bias_t(cmp_gt);
    return bias_t(mem_->data < other.mem_->data ? cmp_lt : cmp_gt);
}

}  // namespace kvn
