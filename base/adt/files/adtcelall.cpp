// cellar_t: the allocator. It places cells and blocks on the pages of the
// file, frees them, merges free pages into runs and gives free pages at the
// end of the file back. The scheme is the memory heap's engine (pageheap_t)
// run on a space of the file's pages: 65536-byte pages, cells of 16 to 32768
// bytes, the file grown and cut at its end. It works on the header and
// legend in memory and on the file's size; the file sees the result at the
// next save. Freed space is never zero-filled.
//
// A free is queued, not made: the cell or block stays in use in the legend
// until the next save records it free, so nothing the committed generation
// still shows holding data is handed out before the next commit holds.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "adt/files/adtcel.h"
#include "adt/system/adtheaeng.h"

namespace kvn {

// The file's space: the pages of the file, grown and cut at its end; the
// header and legend live in the cellar's buffers. The legend block of the
// last commit is kept until the next commit has replaced it.
class cellarspace_t {
public:
    using hdr_t = cellarhdr_t;
    using leg_t = cellarleg_t;
    using pos_t = ucard_t;
    static constexpr std::uint32_t pagesz = cellar_t::pagesz;
    static constexpr std::uint32_t mincellorder = 4;
    static constexpr std::uint32_t emptiedflags = 0;
    // The file is grown to the length it needs, whatever its length now.
    static constexpr bool growsatend = false;

    // The engine's const members only read through the view, through the
    // const forms of hdr() and leg(): a read marks nothing changed.
    explicit cellarspace_t(cellar_t const * cellar) noexcept : c_(const_cast<cellar_t *>(cellar)) {}

    cellarhdr_t * hdr() { return c_->hdr(); }
    cellarhdr_t const * hdr() const { return static_cast<cellar_t const *>(c_)->hdr(); }
    cellarleg_t * leg(std::uint32_t page) { return c_->leg(page); }
    cellarleg_t const * leg(std::uint32_t page) const { return static_cast<cellar_t const *>(c_)->leg(page); }
    std::uint32_t legpage() const { return std::uint32_t(hdr()->legspot / pagesz); }
    static constexpr std::uint32_t maxpages() noexcept { return 0xFFFFFFFFu; }
    bool atend() const { return c_->filetoend(); }
    [[noreturn]] static void overflow() { KVN_RAISE(err_index); }

    // The file grows to page to; when it cannot, it goes back to page from.
    bool extend(std::uint32_t from, std::uint32_t to) {
        if (c_->resizefile(to)) return true;
        c_->resizefile(from);
        return false;
    }
    bool shrink(std::uint32_t run, std::uint32_t) { return c_->resizefile(run); }
    // The legend stays in its buffer (grown to a new capacity); only its
    // spot moves, and the block there is written at the next save.
    void relocatelegend(std::uint32_t page, std::uint32_t capacity) {
        if (capacity != c_->hdr()->legcapacity) c_->legend_.allocate(capacity * cellar_t::legbytes);
        c_->hdr()->legspot = ucard_t(page) * pagesz;
    }
    bool keepslegend(std::uint32_t page) const { return ucard_t(page) * pagesz == hdr()->savedlegspot; }
    static constexpr void clearblock(std::uint32_t, std::uint32_t, std::uint32_t) noexcept {}
    static constexpr void clearcell(ucard_t, std::uint32_t) noexcept {}

private:
    cellar_t * c_;
};

namespace {

using cellarcore_t = pageheap_t<cellarspace_t>;
static_assert(cellarcore_t::maxcellsz == cellar_t::maxcellsz && cellarcore_t::inusewords == 128);
static_assert(sizeof(cellarleg_t) == cellar_t::legbytes);

constexpr std::uint32_t mincellorder = cellarcore_t::mincellorder;
constexpr std::uint32_t maxcellorder = cellarcore_t::maxcellorder;

constexpr std::uint64_t wordmax = 0xFFFFFFFFu;

constexpr std::uint32_t pagesfor(std::uint64_t bytes) noexcept { return cellarcore_t::pagesfor(bytes); }
constexpr std::uint32_t cellsof(std::uint32_t order) noexcept { return cellarcore_t::cellsof(order); }

}  // namespace

// ---- places ------------------------------------------------------------------------

bool cellar_t::ismeta(ucard_t const & spot) const {
    cellarhdr_t const * const h = hdr();
    if (spot < pagesz) return true;
    if (h->hdrspot != 0 && spot >= h->hdrspot && spot - h->hdrspot < hdrbytes) return true;
    return spot >= h->legspot && spot - h->legspot < std::uint64_t(h->legcapacity) * legbytes;
}

bool cellar_t::ispending(ucard_t const & spot) const { return pendingset_.count(spot) != 0; }

// REQUIRES: spot starts an allocation whose free is not queued yet (a
// queued spot reads as holding nothing, so no free finds it twice).
void cellar_t::queuefree(ucard_t const & spot, bool unwatch) {
    assert(spot % (1u << mincellorder) == 0 && !ismeta(spot) && pendingset_.count(spot) == 0);
    pendingset_.insert(spot);
    pending_.push_back(pending_t{spot, unwatch});
    assert(pendingset_.size() == pending_.size());
}

// The engine's calls that opening and saving make.
std::uint32_t cellar_t::lastrun() const { return cellarcore_t(this).lastrun(); }

void cellar_t::markblock(std::uint32_t page, std::uint32_t pages, std::uint32_t flags) {
    cellarcore_t(this).markblock(page, pages, flags);
}

std::uint32_t cellar_t::findblock(std::uint32_t pages) { return cellarcore_t(this).findblock(pages); }

std::uint32_t cellar_t::allocblock(std::uint32_t pages, bool watch) {
    return cellarcore_t(this).allocblock(pages, watch);
}

bool cellar_t::releaseblock(std::uint32_t page, bool unwatch, bool trim, bool movable) {
    return cellarcore_t(this).releaseblock(page, unwatch, trim, movable);
}

bool cellar_t::trimrun(std::uint32_t run) { return cellarcore_t(this).trimrun(run); }

// The size of the allocation that starts at spot; 0 when none does, or when
// its free waits for the next commit.
std::uint32_t cellar_t::sizeat(ucard_t const & spot) const {
    if (!isopened() || spot == nil || ismeta(spot)) return 0;
    std::uint32_t const size = cellarcore_t(this).sizeat(spot);
    return size == 0 || pending_.empty() || !ispending(spot) ? size : 0;
}

bool cellar_t::isallocd(ucard_t const & spot) const {
    if (!isopened() || spot == nil || ismeta(spot)) return false;
    ucard_t const page = spot / pagesz;
    if (page >= hdr()->npages) return false;
    cellarleg_t const * const e = leg(std::uint32_t(page));
    if ((e->flags & leg_busy) == 0) return false;
    if (e->iscellpage()) return spot % pagesz % (1u << e->cellorder) == 0;
    return spot % pagesz == 0 && e->getblockpages() != 0;
}

void cellar_t::chkisallocd(ucard_t const & spot) const {
    if (!isallocd(spot)) KVN_RAISE(err_index);
}

std::uint32_t cellar_t::getsizeof(ucard_t const & spot) const { return sizeat(spot); }

// ---- allocation --------------------------------------------------------------------

ucard_t cellar_t::allocate(std::uint32_t size) {
    if (size == 0) return nil;
    if (!isopened() && !createopen(true, 0)) return nil;
    if (!writable_) return nil;
    ucard_t const spot = cellarcore_t(this).allocate(size);
    return spot != 0 ? spot : nil;
}

ucard_t cellar_t::uallocate(std::uint32_t count, std::uint32_t size) {
    std::uint64_t const bytes = std::uint64_t(count) * size;
    return bytes > wordmax ? nil : allocate(std::uint32_t(bytes));
}

ucard_t cellar_t::pallocate(std::uint32_t size, bool whole) {
    if (!whole) return allocate(size < pagesz ? pagesz : size);
    std::uint64_t const bytes = std::uint64_t(pagesfor(size)) * pagesz;
    return bytes > wordmax ? nil : allocate(std::uint32_t(bytes));
}

ucard_t cellar_t::clonecate(ucard_t const & spot) {
    std::uint32_t const size = sizeat(spot);
    if (size == 0) return nil;
    ucard_t copy = allocate(size);
    if (copy == nil) return nil;
    if (copydata(spoff_t(copy, 0), spoff_t(spot, 0), size, pagesz) != size) {
        deallocate(copy);
        return nil;
    }
    return copy;
}

bool cellar_t::deferfree(ucard_t const & spot) {
    if (sizeat(spot) == 0) return false;
    cellarleg_t const * const e = leg(std::uint32_t(spot / pagesz));
    queuefree(spot, !e->iscellpage());
    return true;
}

bool cellar_t::deallocate(ucard_t & spot) {
    if (spot == nil) return true;
    if (!isopened() || !writable_ || !deferfree(spot)) return false;
    spot = nil;
    return true;
}

void cellar_t::deallocate(bool trim) {
    if (!isopened() || !writable_) return;
    std::vector<ucard_t> spots;
    spoff_t cursor;
    for (ucard_t s = firstalloc(cursor); s != nil; s = nextalloc(cursor)) spots.push_back(s);
    for (ucard_t const & s : spots) deferfree(s);
    if (trim) trimpending_ = true;
}

// Applied by a save after its own blocks are placed: the queued frees become
// free in the legend that the save writes. Nothing moves and nothing is cut
// here, since the committed generation may still use the space.
void cellar_t::applypending() {
    if (pending_.empty()) return;
    cellarcore_t core(this);
    for (pending_t const & p : pending_) {
        // A queued allocation stays in use in the legend until this save.
        assert(core.sizeat(p.spot) != 0);
        core.release(p.spot, p.unwatch, false, false);
    }
    trimpending_ = true;
}

bool cellar_t::reallocate(ucard_t & spot, std::uint32_t size, bool move) {
    if (spot == nil) {
        spot = allocate(size);
        return true;
    }
    // Size 0 frees the allocation: the spot becomes nil.
    if (size == 0) return deallocate(spot);
    std::uint32_t const oldsize = sizeat(spot);
    if (oldsize == 0 || !writable_) return false;
    std::uint32_t need = 0;
    switch (cellarcore_t(this).refit(spot, oldsize, size, move, need)) {
        case refit_t::keep:
            return true;
        case refit_t::cut: {
            // The tail becomes a block of its own, off the watch list, whose
            // free waits for the next commit like any other.
            std::uint32_t const tail = cellarcore_t(this).splitblock(std::uint32_t(spot / pagesz), need);
            queuefree(ucard_t(tail) * pagesz, false);
            return true;
        }
        case refit_t::move:
            break;
        case refit_t::refuse:
            return false;
    }
    // The content is not carried over: callers write the whole allocation.
    ucard_t moved = allocate(size);
    if (moved == nil) return false;
    ucard_t old = spot;
    if (!deallocate(old)) {
        deallocate(moved);
        return false;
    }
    spot = moved;
    return true;
}

// ---- the walk ----------------------------------------------------------------------

namespace {

constexpr ucard_t cursorspot(std::uint32_t page, std::uint32_t order) noexcept { return ucard_t(page) << 32 | order; }

}  // namespace

ucard_t cellar_t::firstalloc(spoff_t & cursor) const {
    cursor = spoff_t(nil, 0);
    if (!isopened()) return nil;
    for (std::uint32_t page = hdr()->watchhead; page != 0 && page < hdr()->npages; page = leg(page)->getwatchnext()) {
        // The watch list holds only blocks, never cell pages.
        assert(!leg(page)->iscellpage());
        ucard_t const spot = ucard_t(page) * pagesz;
        if ((leg(page)->flags & leg_busy) != 0 && sizeat(spot) != 0) {
            cursor = spoff_t(cursorspot(page, 0), 0);
            return spot;
        }
    }
    return walkcells(cursor, mincellorder, 0, 0, true);
}

ucard_t cellar_t::nextalloc(spoff_t & cursor) const {
    if (!isopened() || cursor.getspot() == nil) return nil;
    cellarhdr_t const * const h = hdr();
    std::uint32_t const page = std::uint32_t(cursor.getspot() >> 32);
    std::uint32_t const order = std::uint32_t(cursor.getspot());
    std::uint32_t const cell = cursor.getoffset();
    cursor = spoff_t(nil, 0);
    if (page == 0 || page >= h->npages || ismeta(ucard_t(page) * pagesz)) return nil;
    cellarleg_t const * const e = leg(page);
    if ((e->flags & leg_busy) == 0) return nil;
    if (order == 0) {
        // A block: the next one along the watch list, then the cells.
        if (e->iscellpage()) return nil;
        for (std::uint32_t p = e->getwatchnext(); p != 0 && p < h->npages; p = leg(p)->getwatchnext()) {
            ucard_t const spot = ucard_t(p) * pagesz;
            if ((leg(p)->flags & leg_busy) != 0 && sizeat(spot) != 0) {
                cursor = spoff_t(cursorspot(p, 0), 0);
                return spot;
            }
        }
        return walkcells(cursor, mincellorder, 0, 0, true);
    }
    if (e->cellorder != order || order > maxcellorder) return nil;
    return walkcells(cursor, order, page, cell + 1, false);
}

// Cells go by class; within a class the pages of the full list, then those
// of the partial list; within a page by cell.
ucard_t cellar_t::walkcells(spoff_t & cursor, std::uint32_t order, std::uint32_t page, std::uint32_t cell,
                            bool first) const {
    cellarhdr_t const * const h = hdr();
    cursor = spoff_t(nil, 0);
    for (; order <= maxcellorder; ++order, first = true) {
        if (first) {
            page = h->fullhead[order] != 0 ? h->fullhead[order] : h->partialhead[order];
            cell = 0;
        }
        std::uint32_t const cells = cellsof(order);
        while (page != 0) {
            cellarleg_t const * const e = leg(page);
            // The class lists hold only cell pages of their class.
            assert(page < h->npages && e->iscellpage() && e->cellorder == order);
            for (cell = cellarcore_t::lowestused(*e, cells, cell); cell < cells;
                 cell = cellarcore_t::lowestused(*e, cells, cell + 1)) {
                ucard_t const spot = ucard_t(page) * pagesz + (ucard_t(cell) << order);
                if (pending_.empty() || !ispending(spot)) {
                    cursor = spoff_t(cursorspot(page, order), cell);
                    return spot;
                }
            }
            std::uint32_t next = e->getclassnext();
            if (next == 0 && e->freecells == 0) next = h->partialhead[order];
            page = next;
            cell = 0;
        }
    }
    return nil;
}

}  // namespace kvn
