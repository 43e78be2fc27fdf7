// heap_t: the page, cell and block allocator of one reserved range.
//
// The range is one reservation: its first page holds the range record (and,
// for the per-thread block, the block object itself), the heap's memory
// starts at the page after it. Offsets count from that start, so the heap's
// page 0, its header, lies at offset 0. The reservation never moves:
// addresses handed out stay valid while the heap grows and shrinks.
#include "adt/files/adthea.h"

#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>

#include "posix/osbody.h"

namespace kvn {

// Serves small requests from pages cut into equal cells and larger ones from runs of whole pages.
// An array of page entries, the legend, holds the state of each page and the links of the lists:
// free runs in page order, blocks in use, and partial and full cell pages by class. Freed memory
// is zeroed, merged with free neighbours and perhaps decommitted. The legend is itself a block
// that can move, so entry pointers go stale across calls that take or free pages. Copied heaps
// share one range, counted in its record.
struct heapmem_t {
    unsigned char * base;   // the reservation; this record lies at its start
    unsigned char * data;   // base + one page: offset 0 of the heap
    std::size_t capacity;   // reserved bytes from data on
    std::size_t committed;  // committed bytes from data on
    // Starts at 1 for the maker; each copy of a heap adds one, and releasemem gives the
    // reservation back when the last one goes.
    std::atomic<std::uint32_t> refs;
    std::uint32_t flags;  // mem_sharable, mem_growable
    std::uint32_t cloak;  // bytes carved after the record
};

namespace {

constexpr std::uint32_t pagesz = heap_t::pagesz;
// A cloaked object starts at this distance from the base; the assertion keeps the record from
// growing into it.
constexpr std::size_t cloakstart = 64;
static_assert(sizeof(heapmem_t) <= cloakstart);

// The largest 32-bit value: sizes, offsets and page counts stay at or below it.
constexpr std::uint64_t wordmax = 0xFFFFFFFFu;

// Flags of a range.
constexpr std::uint32_t mem_sharable = 1;
constexpr std::uint32_t mem_growable = 2;

constexpr std::uint32_t firstlegend = 1024;
// An entry takes 88 bytes, so 1024 of them fill 90112 bytes, exactly 22 pages of 4096. With the
// header page, 23 pages are in use before the first allocation.
constexpr std::uint32_t firstlegpages = (firstlegend * sizeof(heapleg_t) + pagesz - 1) / pagesz;
static_assert(firstlegpages == 22 && heap_t::basebytes == (1 + firstlegpages) * pagesz);

// Cell classes run from the smallest cell to the largest.
constexpr std::uint32_t mincellorder = std::uint32_t(std::countr_zero(heap_t::getcellsz()));
constexpr std::uint32_t maxcellorder = std::uint32_t(std::countr_zero(heap_t::maxcellsz));
static_assert(mincellorder == 3 && maxcellorder == 11 && maxcellorder < heaphdr_t::nclasses);

// A cell page's in-use bitmap: cell i is bit i % 32 of word 15 - i / 32, so
// the words hold the page's cells from the last word to the first.
constexpr std::uint32_t wordbits = 32;
constexpr std::uint32_t inusewords = sizeof(heapleg_t::inuse) / sizeof(std::uint32_t);
static_assert(inusewords * wordbits == pagesz >> mincellorder);

// Cell 0 lies in word 15 and cell 40 in word 14, where it is bit 8.
constexpr std::uint32_t inuseword(std::uint32_t cell) noexcept { return inusewords - 1 - cell / wordbits; }

// Rounds up, so 4097 bytes take 2 pages. The sum is made in 64 bits, so a size near the 32-bit
// limit does not wrap to a few pages.
constexpr std::uint32_t pagesfor(std::uint64_t bytes) noexcept { return std::uint32_t((bytes + pagesz - 1) / pagesz); }

constexpr std::size_t pagebytes(std::uint64_t pages) noexcept { return std::size_t(pages) * pagesz; }

// A new range of capacity bytes (whole pages) after its record page.
heapmem_t * makemem(std::size_t capacity, std::uint32_t flags) noexcept {
    void * const base = os::pagereserve(capacity + pagesz);
    if (base == nullptr) return nullptr;
    // Only the record page is committed here; the heap's own pages stay reserved until initialize
    // and grow commit them.
    if (os::pagecommit(base, pagesz) != base) {
        os::pagerelease(base);
        return nullptr;
    }
    heapmem_t * const mem = new (base) heapmem_t;
    mem->base = static_cast<unsigned char *>(base);
    mem->data = mem->base + pagesz;
    mem->capacity = capacity;
    mem->committed = 0;
    mem->refs.store(1, std::memory_order_relaxed);
    mem->flags = flags;
    mem->cloak = 0;
    return mem;
}

// A page holds 512 cells of 8 bytes down to 2 of 2048. There are never fewer than two, and
// createcell and releasecell rely on it.
std::uint32_t cellsof(std::uint32_t order) noexcept { return pagesz >> order; }

bool cellused(heapleg_t const & e, std::uint32_t cell) noexcept {
    return (e.inuse[inuseword(cell)] >> (cell % wordbits) & 1u) != 0;
}

void setcell(heapleg_t & e, std::uint32_t cell, bool on) noexcept {
    std::uint32_t const bit = 1u << (cell % wordbits);
    if (on)
        e.inuse[inuseword(cell)] |= bit;
    else
        e.inuse[inuseword(cell)] &= ~bit;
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
            std::memset(cell, 0, std::size_t(1) << order);
            break;
    }
}

// The lowest free cell at or above from of a page of n cells, n when there
// is none.
std::uint32_t lowestfree(heapleg_t const & e, std::uint32_t n, std::uint32_t from) noexcept {
    // The scan starts at the word that holds from and goes on word by word in cell order.
    for (std::uint32_t first = from / wordbits * wordbits; first < n; first += wordbits) {
        std::uint32_t freebits = ~e.inuse[inuseword(first)];
        // Bits past the last cell would read as free once inverted, so they are masked off: of a
        // page of 2 cells only bits 0 and 1 remain.
        if (n - first < wordbits) freebits &= (1u << (n - first)) - 1;
        // Cells below from are hidden in the first word: from 35 starts at cell 32 and clears bits
        // 0 to 2.
        if (first < from) freebits &= ~((1u << (from - first)) - 1);
        if (freebits != 0) return first + std::uint32_t(std::countr_zero(freebits));
    }
    return n;
}

}  // namespace

// ---- the range ---------------------------------------------------------------

void * heap_t::makecloaked(std::uint32_t size, std::uint32_t n, heapmem_t *& mem) noexcept {
    mem = nullptr;
    // The object must fit into the rest of the record page, at most 4096 - 64 = 4032 bytes.
    if (size == 0 || n == 0 || n > pagesz - cloakstart) return nullptr;
    heapmem_t * const made = makemem(pagebytes(pagesfor(size)), 0);
    if (made == nullptr) return nullptr;
    made->cloak = n;
    unsigned char * const place = made->base + cloakstart;
    std::memset(place, 0, n);
    mem = made;
    return place;
}

void heap_t::releasemem(heapmem_t * mem) noexcept {
    // The release half publishes this holder's writes and the acquire half lets the last holder
    // see those of the others before the range goes.
    if (mem == nullptr || mem->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // The record lies inside the reservation, so the base is read out before the record ends.
    void * const base = mem->base;
    mem->~heapmem_t();
    os::pagerelease(base);
}

// The count is not touched: this heap's reference passes to the caller, who owes one releasemem
// for it.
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

// The copy works on the same pages, header and lists. A relaxed increment is enough because other
// already holds a reference, so the range cannot vanish meanwhile.
heap_t::heap_t(heap_t const & other) noexcept : memory_t(), mem_(other.mem_), flags_(other.flags_) {
    if (mem_ != nullptr) mem_->refs.fetch_add(1, std::memory_order_relaxed);
}

heap_t::heap_t(std::uint32_t size, bool sharable, bool growable) : mem_(nullptr), flags_(0) {
    create(size, sharable, growable);
}

// Takes over the caller's reference without adding one. When initialize fails the range is still
// held, without the created flag, until destroy.
heap_t::heap_t(heapmem_t * mem) noexcept : mem_(mem), flags_(0) {
    if (mem_ != nullptr && initialize(std::uint32_t(mem_->capacity / pagesz))) hdr()->trailpages = owntrailpages;
}

heap_t & heap_t::operator=(heap_t const & other) noexcept {
    if (mem_ != other.mem_) {
        // The new range is counted before the old one is dropped, and the test above keeps
        // self-assignment from touching either count.
        if (other.mem_ != nullptr) other.mem_->refs.fetch_add(1, std::memory_order_relaxed);
        releasemem(mem_);
        mem_ = other.mem_;
    }
    flags_ = other.flags_;
    return *this;
}

heap_t::~heap_t() { destroy(); }

// The bookkeeping comes on top of size: 1 byte asks for 94209 in all, which makes 24 pages, one of
// them for allocations. Any former range is dropped first, even if the new one then fails.
bool heap_t::create(std::uint32_t size, bool sharable, bool growable) {
    destroy();
    if (size == 0) return false;
    // Keeps size plus bookkeeping within 32 bits, so the range has at most 2^20 pages and any
    // offset in it fits a word.
    if (size > wordmax - basebytes) KVN_RAISE(err_noroom);
    std::uint32_t const pages = pagesfor(std::uint64_t(size) + basebytes);
    mem_ = makemem(pagebytes(pages), (sharable ? mem_sharable : 0) | (growable ? mem_growable : 0));
    if (mem_ == nullptr) KVN_RAISE(err_noblock);
    if (!initialize(pages)) {
        destroy();
        return false;
    }
    return true;
}

// Drops only this heap's reference; the memory and its allocations live on while another heap
// shares the range.
void heap_t::destroy() noexcept {
    flags_ &= ~flag_created;
    releasemem(mem_);
    mem_ = nullptr;
}

// The header page must be committed and filled before the legend, since leg finds its array
// through it. The created flag comes last, so a failure halfway leaves a heap that is not created.
bool heap_t::initialize(std::uint32_t maxpages) noexcept {
    if (maxpages < 1 + firstlegpages) return false;
    if (os::pagecommit(mem_->data, pagesz) != mem_->data) return false;
    mem_->committed = pagesz;
    heaphdr_t * const h = hdr();
    std::memset(h, 0, sizeof(heaphdr_t));
    h->cellsize = getcellsz();
    h->hdrsize = pagesz;
    h->legsize = sizeof(heapleg_t);
    h->maxpages = maxpages;
    h->npages = 1;
    h->legcapacity = firstlegend;
    h->legheap = pagesz;
    h->classcount = heaphdr_t::nclasses;

    if (os::pagecommit(mem_->data + pagesz, pagebytes(firstlegpages)) == nullptr) return false;
    mem_->committed += pagebytes(firstlegpages);
    // Raised before markblock, which asserts that the block lies below npages.
    h->npages = 1 + firstlegpages;
    // The legend's first block records itself. Entry 0, the anchor of the ring of free runs, is
    // not written here: the ring is empty only because its links read zero.
    markblock(1, firstlegpages, leg_legend);
    flags_ |= flag_created;
    return true;
}

// ---- plumbing ------------------------------------------------------------------

heaphdr_t * heap_t::hdr() const noexcept { return reinterpret_cast<heaphdr_t *>(mem_->data); }

// The array's place is read from the header on each call because the legend moves. A pointer kept
// across grow, movelegend or releaseblock may point into the old legend, which has been zeroed.
heapleg_t * heap_t::leg(std::uint32_t page) const noexcept {
    return reinterpret_cast<heapleg_t *>(mem_->data + hdr()->legheap) + page;
}

unsigned char * heap_t::at(std::uint32_t offset) const noexcept { return mem_->data + offset; }

std::uint32_t heap_t::legpages() const noexcept {
    return pagesfor(std::uint64_t(hdr()->legcapacity) * sizeof(heapleg_t));
}

// Entry 0 closes the ring: its next link is the first free run and its previous link the last, 0
// when there is none.
std::uint32_t heap_t::lastrun() const noexcept { return leg(0)->getringprev(); }

// Holds between calls because grow and trimrun change both counts together; without it the next
// commit would start at the wrong page.
bool heap_t::committedtoend() const noexcept { return mem_->committed == pagebytes(hdr()->npages); }

bool heap_t::pagesfree(std::uint32_t page, std::uint32_t pages) const noexcept {
    std::uint64_t const end = std::uint64_t(page) + pages;
    std::uint32_t const legpage = hdr()->legheap / pagesz;
    // The two bounds test for overlap with the legend: while it fills pages 1 to 22, page 23
    // passes and page 22 does not.
    if (page == 0 || end > hdr()->npages || (end > legpage && page < legpage + legpages())) return false;
    heapleg_t const * const first = leg(page);
    for (std::uint32_t p = 0; p < pages; ++p)
        if ((first[p].flags & (leg_busy | leg_kept | leg_legend)) != 0) return false;
    return true;
}

// The links of all the lists are wiped as well, so a page must be taken out of its list before
// this is called.
void heap_t::resetlegs(std::uint32_t page, std::uint32_t pages, std::uint32_t flags) noexcept {
    heapleg_t * const first = leg(page);
    std::memset(first, 0, std::size_t(pages) * sizeof(heapleg_t));
    if (flags != 0)
        for (std::uint32_t p = 0; p < pages; ++p) first[p].flags = flags;
}

bool heap_t::ismeta(std::uint32_t offset) const noexcept {
    heaphdr_t const * const h = hdr();
    if (offset < pagesz) return true;
    return offset >= h->legheap &&
           std::uint64_t(offset) < std::uint64_t(h->legheap) + std::uint64_t(h->legcapacity) * sizeof(heapleg_t);
}

heaphdr_t const * heap_t::getheader() const noexcept { return iscreated() ? hdr() : nullptr; }

heapleg_t const * heap_t::getlegend(std::uint32_t n) const noexcept {
    // The pointer is good only until the legend next moves.
    return iscreated() && n < hdr()->npages ? leg(n) : nullptr;
}

// ---- growth ----------------------------------------------------------------------

// Commits pages more at the end; npages becomes the page after them (and
// after a new legend, when the legend has to grow).
bool heap_t::grow(std::uint32_t pages) {
    heaphdr_t * const h = hdr();
    assert(committedtoend());
    std::uint64_t const want = std::uint64_t(h->npages) + pages;
    if (want > wordmax) KVN_RAISE(err_index);
    // The end of the reservation is a plain false, which reaches the caller of allocate as a null
    // address.
    if (want > h->maxpages) return false;
    // Pages 0 to 1023 need 1024 entries, so 1024 pages still fit the first legend and the next one
    // calls for a larger.
    if (want > h->legcapacity) return growlegend(std::uint32_t(want));
    std::size_t const from = pagebytes(h->npages);
    if (os::pagecommit(mem_->data + from, pagebytes(pages)) == nullptr) return false;
    mem_->committed = from + pagebytes(pages);
    h->npages = std::uint32_t(want);
    assert(committedtoend());
    return true;
}

// The pages up to want are committed together with a legend of doubled
// capacity after them; the old legend is then freed.
bool heap_t::growlegend(std::uint32_t want) {
    heaphdr_t * const h = hdr();
    std::uint64_t capacity = h->legcapacity;
    std::uint64_t pages = 0;
    // The new legend must describe its own pages too. For 1025 pages it doubles to 2048 entries in
    // 44 pages, and 1025 + 44 = 1069 fits; otherwise it would double again.
    do {
        capacity *= 2;
        pages = pagesfor(capacity * sizeof(heapleg_t));
    } while (want + pages > capacity);
    if (capacity > wordmax) KVN_RAISE(err_index);
    if (want + pages > h->maxpages) return false;

    std::size_t const from = pagebytes(h->npages);
    std::size_t const to = pagebytes(want + pages);
    if (os::pagecommit(mem_->data + from, to - from) == nullptr) return false;
    mem_->committed = to;

    std::uint32_t const oldleg = h->legheap;
    std::uint32_t const newpage = want;
    // The entries are copied before legheap switches, so that the lists and the old legend's own
    // block length can be read in the new place.
    std::memcpy(at(newpage * pagesz), at(oldleg), std::size_t(h->legcapacity) * sizeof(heapleg_t));
    h->legheap = newpage * pagesz;
    h->legcapacity = std::uint32_t(capacity);
    h->npages = std::uint32_t(want + pages);
    assert(committedtoend() && h->npages <= h->legcapacity);
    // Marked only in the new array, because the old one may have no entry for this page, and only
    // after npages covers it.
    markblock(newpage, std::uint32_t(pages), leg_legend);
    // The old legend is on no watch list, hence no unwatching. The pages below want that the
    // caller is about to take are in no run, so this release cannot merge with them.
    releaseblock(oldleg, false, false);
    return true;
}

// ---- the ring of free runs --------------------------------------------------------

void heap_t::unlinkring(std::uint32_t run) noexcept {
    heapleg_t * const e = leg(run);
    std::uint32_t const prev = e->getringprev();
    std::uint32_t const next = e->getringnext();
    assert(run != 0 && leg(prev)->getringnext() == run && leg(next)->getringprev() == run);
    leg(prev)->setringnext(next);
    leg(next)->setringprev(prev);
    if (hdr()->freerover == run) hdr()->freerover = prev != 0 ? prev : next;
    e->setringprev(0);
    e->setringnext(0);
}

// Puts a run of free pages into the ring in page order, merged with the run
// before and the run after when they touch it; answers the run it is now in.
std::uint32_t heap_t::insertrun(std::uint32_t page, std::uint32_t pages) noexcept {
    heaphdr_t * const h = hdr();
    // The search for the place starts at the rover, forward or backward, as frees tend to fall
    // near it; without a rover it starts at the last run. It ends at the nearest run below page,
    // or at 0.
    std::uint32_t const rover = h->freerover;
    std::uint32_t prev = 0;
    if (rover != 0 && rover < page) {
        prev = rover;
        while (leg(prev)->getringnext() != 0 && leg(prev)->getringnext() < page) prev = leg(prev)->getringnext();
    } else {
        prev = rover != 0 ? rover : lastrun();
        while (prev != 0 && prev > page) prev = leg(prev)->getringprev();
    }
    std::uint32_t const next = leg(prev)->getringnext();
    // The pages overlap neither neighbour.
    assert(page != 0 && pages > 0 && leg(page)->flags == 0 && leg(page)->getrunpages() == 0);
    assert(prev == 0 || std::uint64_t(prev) + leg(prev)->getrunpages() <= page);
    assert(next == 0 || std::uint64_t(page) + pages <= next);

    std::uint32_t run = page;
    // With runs 30 of 4 pages and 36 of 5, freeing pages 34 and 35 first lengthens run 30 to 6
    // pages. It keeps its links, as its first page is unchanged.
    if (prev != 0 && prev + leg(prev)->getrunpages() == page) {
        leg(prev)->setrunpages(leg(prev)->getrunpages() + pages);
        leg(page)->setrunpages(0);
        run = prev;
    } else {
        leg(page)->setrunpages(pages);
        leg(page)->setringprev(prev);
        leg(page)->setringnext(next);
        leg(prev)->setringnext(page);
        leg(next)->setringprev(page);
    }
    // Tested from run rather than page, so a gap that closes joins all three: 30 + 6 = 36, and run
    // 30 ends with 11 pages.
    if (next != 0 && run + leg(run)->getrunpages() == next) {
        heapleg_t * const n = leg(next);
        leg(run)->setrunpages(leg(run)->getrunpages() + n->getrunpages());
        leg(run)->setringnext(n->getringnext());
        leg(n->getringnext())->setringprev(run);
        // The swallowed run leaves the ring, so a rover on it would point at a page that no longer
        // starts one.
        if (h->freerover == next) h->freerover = run;
        n->setrunpages(0);
        n->setringprev(0);
        n->setringnext(0);
    }
    // Merged: the run touches neither of its neighbours.
    assert(leg(run)->getringprev() == 0 || leg(run)->getringprev() + leg(leg(run)->getringprev())->getrunpages() < run);
    assert(leg(run)->getringnext() == 0 || run + leg(run)->getrunpages() < leg(run)->getringnext());
    return run;
}

// Takes pages from the front of the run and answers the first page of what is left, 0 when it is
// used up. Taking 3 from run 40 of 10 leaves run 43 of 7.
std::uint32_t heap_t::splitrun(std::uint32_t run, std::uint32_t pages) noexcept {
    heapleg_t * const e = leg(run);
    std::uint32_t const length = e->getrunpages();
    assert(run != 0 && pages > 0 && pages <= length);
    std::uint32_t rest = 0;
    if (length > pages) {
        rest = run + pages;
        heapleg_t * const r = leg(rest);
        r->setrunpages(length - pages);
        r->setringprev(e->getringprev());
        r->setringnext(e->getringnext());
        // The rest takes over the run's place between the same neighbours, which keeps the ring in
        // page order without a search.
        leg(e->getringprev())->setringnext(rest);
        leg(e->getringnext())->setringprev(rest);
        if (hdr()->freerover == run) hdr()->freerover = rest;
        e->setringprev(0);
        e->setringnext(0);
    } else {
        unlinkring(run);
    }
    e->setrunpages(0);
    return rest;
}

// A free run below the legend that can hold it takes the legend at once;
// answers what is left of the run (0 when nothing).
std::uint32_t heap_t::movelegend(std::uint32_t run) noexcept {
    heaphdr_t * const h = hdr();
    std::uint32_t const lp = legpages();
    assert(run != 0 && leg(leg(run)->getringprev())->getringnext() == run);
    // The legend only ever moves down, so the moves come to an end, and the top of the heap
    // becomes free for trimming.
    if (run >= h->legheap / pagesz || leg(run)->getrunpages() < lp) return run;
    // A free run never reaches into the legend, so the copy does not overlap.
    assert(run + lp <= h->legheap / pagesz);

    std::uint32_t const rest = splitrun(run, lp);
    // Marked while the old array is still in force, so the copy below carries the mark with it.
    markblock(run, lp, leg_legend);

    std::uint32_t const oldleg = h->legheap;
    std::memcpy(at(run * pagesz), at(oldleg), std::size_t(h->legcapacity) * sizeof(heapleg_t));
    h->legheap = run * pagesz;
    // The freed pages lie above rest. If they merge with it, the joined run still starts at rest,
    // so the number answered stays right.
    releaseblock(oldleg, false, false);
    return rest;
}

// Gives a free run at the end of the committed memory back to the system.
bool heap_t::trimrun(std::uint32_t run) noexcept {
    heaphdr_t * const h = hdr();
    std::uint32_t const length = leg(run)->getrunpages();
    // A trailing run is kept up to trailpages and given back whole beyond it: with 16, a run of 16
    // stays and one of 17 goes entirely. Length 0 also turns away page 0, which an empty ring
    // gives as its last run.
    if (length == 0 || length <= h->trailpages || run + length != h->npages) return false;
    if (!committedtoend()) return false;
    // Decommitting comes before any change of the ring, so a refusal leaves the run usable as it
    // was.
    if (!os::pagedecommit(at(run * pagesz), pagebytes(length))) return false;
    unlinkring(run);
    resetlegs(run, 1, 0);
    h->npages -= length;
    mem_->committed -= pagebytes(length);
    // A run lies above the legend when it ends the pages in use.
    assert(committedtoend() && h->legheap / pagesz + legpages() <= h->npages);
    return true;
}

// ---- blocks ------------------------------------------------------------------------

void heap_t::linkwatch(std::uint32_t page) noexcept {
    heaphdr_t * const h = hdr();
    heapleg_t * const e = leg(page);
    assert(page != 0 && page != h->watchhead && (e->flags & leg_busy) != 0 && !e->iscellpage());
    assert(e->getwatchprev() == 0 && e->getwatchnext() == 0);
    e->setwatchprev(0);
    // New blocks go in at the head. The list exists so that deallocate can find the blocks in use
    // without scanning the legend.
    e->setwatchnext(h->watchhead);
    if (h->watchhead != 0) leg(h->watchhead)->setwatchprev(page);
    h->watchhead = page;
}

// Runs before the block's entries are reset, since they hold the links. A previous link of 0 means
// the block is the head.
void heap_t::unlinkwatch(std::uint32_t page) noexcept {
    heapleg_t * const e = leg(page);
    std::uint32_t const prev = e->getwatchprev();
    std::uint32_t const next = e->getwatchnext();
    assert(prev != 0 ? leg(prev)->getwatchnext() == page : hdr()->watchhead == page);
    assert(next == 0 || leg(next)->getwatchprev() == page);
    if (prev != 0)
        leg(prev)->setwatchnext(next);
    else
        hdr()->watchhead = next;
    if (next != 0) leg(next)->setwatchprev(prev);
    e->setwatchprev(0);
    e->setwatchnext(0);
}

// Only the first page carries the length. The others read 0, which is how sizeat and releaseblock
// refuse an address in the middle of a block.
void heap_t::markblock(std::uint32_t page, std::uint32_t pages, std::uint32_t flags) noexcept {
    assert(page != 0 && pages > 0 && std::uint64_t(page) + pages <= hdr()->npages);
    resetlegs(page, pages, flags);
    leg(page)->setblockpages(pages);
}

// Takes pages from the first run of the ring, from the rover on, that holds
// them; else lengthens the last run when it ends the committed memory.
// Answers the first page taken, 0 when no run serves.
std::uint32_t heap_t::findblock(std::uint32_t pages) {
    heaphdr_t * const h = hdr();
    std::uint32_t const rover = h->freerover;
    if (rover == 0) return 0;
    std::uint32_t run = rover;
    do {
        heapleg_t const * const e = leg(run);
        // The circle passes through entry 0, the ring's anchor, which is no run and must not be
        // taken.
        if (run != 0 && e->getrunpages() >= pages) {
            // The neighbours are read now because splitrun clears the run's links.
            std::uint32_t const prev = e->getringprev();
            std::uint32_t const next = e->getringnext();
            std::uint32_t const rest = splitrun(run, pages);
            // The next search goes on where this one ended. Taking 4 pages of run 50 with 8 leaves
            // the rover at 54; a run used up sends it to a neighbour.
            h->freerover = rest != 0 ? rest : prev != 0 ? prev : next;
            return run;
        }
        run = e->getringnext();
    } while (run != rover);
    return lengthenlast(pages);
}

// The ring's last run, when it ends the committed memory, grows by the pages
// it lacks and is taken whole; 0 when it does not end there or cannot grow.
std::uint32_t heap_t::lengthenlast(std::uint32_t pages) {
    heaphdr_t * const h = hdr();
    std::uint32_t const last = lastrun();
    std::uint32_t const length = leg(last)->getrunpages();
    if (last == 0 || last + length != h->npages || !committedtoend()) return 0;
    assert(length < pages);
    std::uint32_t const rover = h->freerover;
    // The run leaves the ring before growing, because grow may free an old legend, and that
    // release could merge with the run or move the legend into it.
    splitrun(last, length);
    // A last run of 4 pages at 96, asked for 10, needs only 6 more from the range, and the block
    // starts at 96.
    if (!grow(pages - length)) {
        // The run goes back as it was, and so does the rover: taking the
        // ring's only run out had cleared it, which would hide the run from
        // every later search.
        insertrun(last, length);
        h->freerover = rover;
        return 0;
    }
    return last;
}

std::uint32_t heap_t::createblock(std::uint32_t pages) {
    // Read before growing: a legend that grows is placed behind the new pages, so the block still
    // starts at the former end.
    std::uint32_t const page = hdr()->npages;
    return grow(pages) ? page : 0;
}

// Page 0 is the header, so offset 0 can stand for failure. Blocks of allocate are watched; a page
// meant for cells is not, since its class list tracks it.
std::uint32_t heap_t::allocblock(std::uint32_t pages, bool watch) {
    assert(pages > 0);
    std::uint32_t page = findblock(pages);
    if (page == 0) page = createblock(pages);
    if (page == 0) return 0;
    assert(pagesfree(page, pages));
    markblock(page, pages, leg_busy);
    if (watch) linkwatch(page);
    return page * pagesz;
}

bool heap_t::releaseblock(std::uint32_t offset, bool unwatch, bool trim) noexcept {
    if (offset % pagesz != 0) return false;
    std::uint32_t const page = offset / pagesz;
    heapleg_t * const e = leg(page);
    // Read before the entries are reset. A zero length means offset is not a block's first page,
    // and nothing has been changed yet.
    std::uint32_t const pages = e->getblockpages();
    if (pages == 0 || std::uint64_t(page) + pages > hdr()->npages) return false;
    assert(page != 0 && (e->flags & (leg_busy | leg_legend)) != 0 && !e->iscellpage());
    if (unwatch) unlinkwatch(page);
    // Free pages are kept zeroed, so the allocating side never clears them. A page marked
    // leg_zeroed was wiped cell by cell and is spared a second fill.
    if ((e->flags & leg_zeroed) == 0) std::memset(at(offset), 0, pagebytes(pages));
    resetlegs(page, pages, 0);

    std::uint32_t run = insertrun(page, pages);
    std::uint32_t const legbefore = hdr()->legheap;
    // The answer can differ from the run put in: the legend may have taken its front, or all of
    // it, which gives 0.
    run = movelegend(run);
    if (trim) {
        if (run != 0 && trimrun(run)) run = 0;
        // A legend that moved down leaves its old pages free, perhaps at the end.
        if (hdr()->legheap != legbefore) trimrun(lastrun());
    }
    // The next search begins at the run just freed. A run given back to the system must not become
    // the rover, hence the 0 above.
    if (run != 0) hdr()->freerover = run;
    return true;
}

// Cuts a block to keep pages; the tail becomes a block of its own and is
// freed.
bool heap_t::cutblock(std::uint32_t page, std::uint32_t keep) noexcept {
    heapleg_t * const e = leg(page);
    std::uint32_t const pages = e->getblockpages();
    assert((e->flags & leg_busy) != 0 && !e->iscellpage() && keep > 0 && keep < pages);
    // The kept part starts at the same page and so stays on the watch list. Of 10 pages with keep
    // 6, the last 4 become a block that was never watched, so it is freed without unwatching.
    e->setblockpages(keep);
    std::uint32_t const tail = page + keep;
    markblock(tail, pages - keep, e->flags);
    return releaseblock(tail * pagesz, false, true);
}

// ---- cells -------------------------------------------------------------------------

void heap_t::linkclass(std::uint32_t * head, std::uint32_t page) noexcept {
    heapleg_t * const e = leg(page);
    assert(page != 0 && page != *head && e->iscellpage() && e->getclassprev() == 0 && e->getclassnext() == 0);
    e->setclassprev(0);
    // The head is a field of the header, which stays at page 0, so the pointer to it holds even
    // when the legend moves.
    e->setclassnext(*head);
    if (*head != 0) leg(*head)->setclassprev(page);
    *head = page;
}

// The caller must pass the head of the list the page is on, partial or full; a first page is
// replaced in that head.
void heap_t::unlinkclass(std::uint32_t * head, std::uint32_t page) noexcept {
    heapleg_t * const e = leg(page);
    std::uint32_t const prev = e->getclassprev();
    std::uint32_t const next = e->getclassnext();
    assert(prev != 0 ? leg(prev)->getclassnext() == page : *head == page);
    assert(next == 0 || leg(next)->getclassprev() == page);
    if (prev != 0)
        leg(prev)->setclassnext(next);
    else
        *head = next;
    if (next != 0) leg(next)->setclassprev(prev);
    e->setclassprev(0);
    e->setclassnext(0);
}

std::uint32_t heap_t::findcell(std::uint32_t order) noexcept {
    heaphdr_t * const h = hdr();
    std::uint32_t const page = h->partialhead[order];
    if (page == 0) return 0;
    heapleg_t * const e = leg(page);
    // The hint is kept at the page's lowest free cell, so taking one needs no search beforehand.
    std::uint32_t const cell = e->nexthint;
    assert(e->cellorder == order && e->freecells > 0 && cell < cellsof(order) && !cellused(*e, cell));
    setcell(*e, cell, true);
    // An empty page held in reserve comes back into use, so that sizeat and freeat accept its
    // cells again.
    if ((e->flags & leg_kept) != 0) e->flags = (e->flags & ~leg_kept) | leg_busy;
    // With its last free cell gone the page moves to the full list, so the head of the partial
    // list can serve a cell without looking further.
    if (--e->freecells == 0) {
        unlinkclass(&h->partialhead[order], page);
        linkclass(&h->fullhead[order], page);
        e->nexthint = cellsof(order);
    } else {
        // Every cell below the one just taken is in use.
        e->nexthint = lowestfree(*e, cellsof(order), cell + 1);
        assert(e->nexthint < cellsof(order));
    }
    return page * pagesz + (cell << order);
}

std::uint32_t heap_t::createcell(std::uint32_t order) {
    std::uint32_t const offset = allocblock(1, false);
    if (offset == 0) return 0;
    std::uint32_t const page = offset / pagesz;
    heaphdr_t * const h = hdr();
    // Fetched after allocblock, which may have moved the legend.
    heapleg_t * const e = leg(page);
    // A cell page has no block length.
    resetlegs(page, 1, leg_busy);
    e->cellorder = order;
    setcell(*e, 0, true);
    // Cell 0 is handed out at once, so the page's own offset is the answer. Even the largest class
    // has a cell 1 for the hint to name.
    e->nexthint = 1;
    e->freecells = cellsof(order) - 1;
    ++h->classpages[order];
    linkclass(&h->partialhead[order], page);
    return offset;
}

std::uint32_t heap_t::allocell(std::uint32_t order) {
    assert(order >= mincellorder && order <= maxcellorder);
    std::uint32_t const offset = findcell(order);
    return offset != 0 ? offset : createcell(order);
}

bool heap_t::releasecell(std::uint32_t offset, bool trim) noexcept {
    heaphdr_t * const h = hdr();
    std::uint32_t const page = offset / pagesz;
    heapleg_t * const e = leg(page);
    std::uint32_t const order = e->cellorder;
    assert(order >= mincellorder && order <= maxcellorder && (e->flags & (leg_busy | leg_kept)) != 0);
    std::uint32_t const inpage = offset % pagesz;
    // An address inside a cell is refused: in class 64, offset 96 of a page is no cell boundary.
    if (inpage % (1u << order) != 0) return false;
    std::uint32_t const cell = inpage >> order;
    // A cell that is already free is refused here, before any count or list changes.
    if (!cellused(*e, cell)) return false;
    std::uint32_t const cells = cellsof(order);
    assert(e->freecells < cells && h->classpages[order] > 0);
    setcell(*e, cell, false);
    // Cells are zeroed when freed, so findcell can hand them out again without a fill.
    zerocell(at(offset), order);

    // The count still lacks the cell being freed, so cells - 1 means it was the last in use. With
    // keeppages 0 each emptied page is released; with 1 the class keeps its only page.
    if (e->freecells == cells - 1 && h->classpages[order] > h->keeppages) {
        // The page's last cell: the page goes back as a zeroed one-page block.
        unlinkclass(&h->partialhead[order], page);
        --h->classpages[order];
        // The page becomes an ordinary block so that releaseblock can take it. It is marked zeroed
        // because each of its cells was wiped when freed.
        markblock(page, 1, leg_busy | leg_zeroed);
        return releaseblock(page * pagesz, false, trim);
    }
    if (e->freecells > 0) {
        ++e->freecells;
        // Keeps the hint at the lowest free cell, which findcell and its scan upward depend on.
        if (cell < e->nexthint) e->nexthint = cell;
        // An empty page in reserve loses the busy flag, so addresses in it no longer count as
        // allocations, but it stays on the partial list for findcell.
        if (e->freecells == cells) e->flags = (e->flags & ~leg_busy) | leg_kept;
        return true;
    }
    // The page was full, so this cell is its only free one and the page can serve its class again.
    e->nexthint = cell;
    e->freecells = 1;
    unlinkclass(&h->fullhead[order], page);
    linkclass(&h->partialhead[order], page);
    return true;
}

// ---- allocation --------------------------------------------------------------------

void * heap_t::allocate(std::uint32_t size) {
    if (size == 0 || !iscreated()) return nullptr;
    if (size < getcellsz()) size = getcellsz();
    std::uint32_t offset = 0;
    if (size > maxcellsz)
        offset = allocblock(pagesfor(size), true);
    else
        offset = allocell(std::uint32_t(std::bit_width(size - 1)));
    assert(offset == 0 || sizeat(offset) >= size);
    return offset != 0 ? at(offset) : nullptr;
}

void * heap_t::uallocate(std::uint32_t count, std::uint32_t size) {
    // The product is made in 64 bits: 65536 times 65536 is refused instead of wrapping to 0.
    std::uint64_t const bytes = std::uint64_t(count) * size;
    return bytes > wordmax ? nullptr : allocate(std::uint32_t(bytes));
}

void * heap_t::pallocate(std::uint32_t size, bool whole) {
    // At least a page is asked for, so the request passes the largest cell class and gets a block,
    // which starts on a page boundary.
    if (!whole) return allocate(size < pagesz ? pagesz : size);
    // Rounds the size itself up, 5000 to 8192. A size in the last partial page below 2^32 would
    // round past a word and gives null.
    std::uint64_t const bytes = pagebytes(pagesfor(size));
    return bytes > wordmax ? nullptr : allocate(std::uint32_t(bytes));
}

// The size of the allocation that starts at offset, 0 when none does.
std::uint32_t heap_t::sizeat(std::uint32_t offset) const noexcept {
    if (!iscreated() || offset == nil || ismeta(offset)) return 0;
    std::uint32_t const page = offset / pagesz;
    if (page >= hdr()->npages) return 0;
    heapleg_t const * const e = leg(page);
    if ((e->flags & leg_busy) == 0) return 0;
    if (e->iscellpage()) {
        std::uint32_t const inpage = offset % pagesz;
        // The address must be the start of a cell that is in use; a free cell or an inner address
        // answers 0.
        if (inpage % (1u << e->cellorder) != 0 || !cellused(*e, inpage >> e->cellorder)) return 0;
        return 1u << e->cellorder;
    }
    if (offset % pagesz != 0 || e->getblockpages() == 0) return 0;
    std::uint64_t const bytes = pagebytes(e->getblockpages());
    return bytes > wordmax ? std::uint32_t(wordmax) : std::uint32_t(bytes);
}

// The checks of sizeat before the page is known to be in use; the cell or
// block release makes the rest (a cell boundary and its bit, a block's
// first page), so each is made once.
bool heap_t::freeat(std::uint32_t offset, bool trim) noexcept {
    if (!iscreated() || offset == nil || ismeta(offset)) return false;
    std::uint32_t const page = offset / pagesz;
    if (page >= hdr()->npages) return false;
    heapleg_t const * const e = leg(page);
    if ((e->flags & leg_busy) == 0) return false;
    if (e->iscellpage()) return releasecell(offset, trim);
    // A busy block that is no cell page was watched by allocate, so it is unwatched here. The
    // legend lacks the busy flag and was turned away above.
    return releaseblock(offset, true, trim);
}

// A null address counts as freed. When the address is not the start of an allocation here, it is
// left as it was.
bool heap_t::deallocate(void *& address) {
    if (address == nullptr) return true;
    if (!freeat(h2w(address), true)) return false;
    address = nullptr;
    return true;
}

void heap_t::deallocate(bool trim) {
    if (!iscreated()) return;
    heaphdr_t * const h = hdr();
    // Each release takes the head off the list, so the loop reads it anew; a refused release ends
    // it rather than repeating forever.
    while (h->watchhead != 0) {
        if (!releaseblock(h->watchhead * pagesz, true, false)) break;
    }
    for (std::uint32_t order = 0; order < heaphdr_t::nclasses; ++order) {
        for (std::uint32_t * head : {&h->fullhead[order], &h->partialhead[order]}) {
            while (*head != 0) {
                std::uint32_t const page = *head;
                // The links must go before markblock wipes the entry, or the head would keep
                // naming the freed page.
                unlinkclass(head, page);
                --h->classpages[order];
                // Not marked zeroed: cells still in use hold data, so releaseblock wipes the whole
                // page.
                markblock(page, 1, leg_busy);
                releaseblock(page * pagesz, false, false);
            }
        }
    }
    assert(h->watchhead == 0);
    // Trimming waits until everything is free and merged, so the end is decommitted once instead
    // of block by block.
    if (trim) {
        std::uint32_t const last = lastrun();
        if (last != 0) trimrun(last);
    }
}

bool heap_t::moveto(void *& address, std::uint32_t oldsize, std::uint32_t size) {
    assert(sizeat(h2w(address)) == oldsize && oldsize != 0);
    // Old and new exist together for a while, so a move needs room for both. When it fails, the
    // address and its content are as before.
    void * moved = allocate(size);
    if (moved == nullptr) return false;
    // The old size is that of the whole cell or block, so bytes beyond the size once asked for are
    // carried along too.
    std::memcpy(moved, address, oldsize < size ? oldsize : size);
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
    if (oldsize == 0) return false;
    heapleg_t const * const e = leg(offset / pagesz);
    if (!e->iscellpage()) {
        std::uint32_t const pages = e->getblockpages();
        std::uint32_t const need = pagesfor(size);
        if (need == pages) return true;
        if (need < pages) {
            // A block shrinks in place unless it may move and now fits a cell: 3 pages cut to 5000
            // bytes keep 2, while 100 bytes move to a cell of 128.
            if (move && size <= maxcellsz) return moveto(address, oldsize, size);
            return cutblock(offset / pagesz, need);
        }
        // Blocks are not lengthened in place, so growing needs leave to move.
        return move && moveto(address, oldsize, size);
    }
    // Sizes below the smallest cell count as the smallest cell.
    std::uint32_t const want = size < getcellsz() ? getcellsz() : size;
    // The cell is kept while the size is still of its class: 33 to 64 bytes stay in a cell of 64,
    // while 32 or 65 must move.
    if (want <= oldsize && want > oldsize / 2) return true;
    return move && moveto(address, oldsize, size);
}

// ---- queries -----------------------------------------------------------------------

bool heap_t::isallocd(void const * address) const noexcept {
    // Tests only that the address lies in committed memory, so the header, the legend and free
    // cells pass too. getsize tells whether an allocation starts there.
    std::uint32_t const offset = h2w(address);
    return offset != nil && offset < mem_->committed;
}

std::uint32_t heap_t::getsize(void const * address) const noexcept { return sizeat(h2w(address)); }

// base must be the start of an allocation. The count is cut to what lies behind offset: in 64
// bytes, offset 60 with count 10 leaves 4.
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
    // Each side is cut on its own, room by the target and count by the source, and the smaller one
    // is copied. The answer tells how many bytes went over.
    std::uint32_t room = count;
    if (!isvalid(target, toffset, room) || !isvalid(source, soffset, count)) return 0;
    if (count > room) count = room;
    // Both ranges may lie in one allocation and overlap, which memcpy does not allow.
    std::memmove(static_cast<unsigned char *>(target) + toffset, static_cast<unsigned char const *>(source) + soffset,
                 count);
    return count;
}

bias_t heap_t::comparedata(void const * a, std::uint32_t aoffset, void const * b, std::uint32_t boffset,
                           std::uint32_t count) const noexcept {
    std::uint32_t ca = count;
    std::uint32_t cb = count;
    // An invalid side makes the result undetermined, not unequal.
    if (!isvalid(a, aoffset, ca) || !isvalid(b, boffset, cb)) return bias_t();
    int const c = std::memcmp(static_cast<unsigned char const *>(a) + aoffset,
                              static_cast<unsigned char const *>(b) + boffset, ca < cb ? ca : cb);
    if (c != 0) return bias_t(c < 0 ? cmp_lt : cmp_gt);
    // When the common bytes agree, the side cut shorter is the lesser, as with texts where one is
    // the beginning of the other.
    return bias_t(ca < cb ? cmp_lt : ca > cb ? cmp_gt : cmp_eq);
}

// ---- header ------------------------------------------------------------------------

std::uint32_t heap_t::getroot(std::uint32_t i) const {
    // A bad index raises here, whereas setroot only answers false.
    if (i >= getnroots()) KVN_RAISE(err_index);
    return hdr()->roots[i];
}

bool heap_t::setroot(std::uint32_t i, std::uint32_t value) noexcept {
    if (i >= getnroots()) return false;
    hdr()->roots[i] = value;
    return true;
}

bool heap_t::getattr(std::uint32_t bit) const {
    // The index is checked first, so a bad one raises even without a heap, while a good one then
    // reads false.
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
    // Read at the next release of a cell; pages already held in reserve are not given up by
    // lowering it.
    hdr()->keeppages = pages;
    return true;
}

bool heap_t::settrailpages(std::uint32_t pages) noexcept {
    if (!iscreated()) return false;
    // Takes effect at the next trim; nothing is decommitted here.
    hdr()->trailpages = pages;
    return true;
}

bool heap_t::getextent(std::uint32_t & size) const noexcept {
    size = 0;
    if (!iscreated()) return false;
    std::size_t const committed = mem_->committed;
    // Counts the header and the legend as well as allocations and free pages, and stops at the
    // largest word where the bytes would not fit.
    size = committed > wordmax ? std::uint32_t(wordmax) : std::uint32_t(committed);
    return true;
}

void * heap_t::verify(void * address) {
    if (address == nullptr) KVN_RAISE(err_nilhdl);
    return address;
}

// ---- offsets -----------------------------------------------------------------------

void * heap_t::w2p(std::uint32_t offset) const noexcept {
    // The bound is the reserved range, not the committed part, so the address answered may not be
    // accessible yet.
    if (offset == nil || mem_ == nullptr || offset >= mem_->capacity) return nullptr;
    return mem_->data + offset;
}

void const * heap_t::w2h(std::uint32_t offset) const noexcept { return w2p(offset); }

std::uint32_t heap_t::h2w(void const * address) const noexcept {
    if (address == nullptr || mem_ == nullptr) return nil;
    unsigned char const * const p = static_cast<unsigned char const *>(address);
    // Anything outside the reservation becomes nil, which lets the freeing and size methods refuse
    // a foreign address without reading it.
    if (p < mem_->data || p >= mem_->data + mem_->capacity) return nil;
    return std::uint32_t(p - mem_->data);
}

// Heaps on one range are equal and a heap without a range comes first. Otherwise the address
// decides, an order that holds only while the ranges exist.
bias_t heap_t::comparewith(heap_t const & other) const noexcept {
    if (mem_ == other.mem_) return bias_t(cmp_eq);
    if (mem_ == nullptr) return bias_t(cmp_lt);
    if (other.mem_ == nullptr) return bias_t(cmp_gt);
    return bias_t(mem_->data < other.mem_->data ? cmp_lt : cmp_gt);
}

}  // namespace kvn
