// cellar_t: the allocator. It places cells and blocks on the pages of the
// file, frees them, merges free pages into runs and gives free pages at the
// end of the file back: the memory heap's scheme run on the file's pages,
// with the file's values (65536-byte pages, cells of 16 to 32768 bytes). It
// works on the header and legend in memory and on the file's size; the file
// sees the result at the next save. Freed space is never zero-filled.
//
// A free is queued, not made: the cell or block stays in use in the legend
// until the next save records it free, so nothing the committed generation
// still shows holding data is handed out before the next commit holds.
#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>

#include "adt/files/adtcel.h"

namespace kvn {

namespace {

constexpr std::uint32_t pagesz = cellar_t::pagesz;
constexpr std::uint32_t wordbits = 32;
constexpr std::uint32_t inusewords = 128;
constexpr std::uint64_t wordmax = 0xFFFFFFFFu;
constexpr std::uint32_t mincellorder = 4;
constexpr std::uint32_t maxcellorder = 15;
static_assert(inusewords * wordbits == pagesz >> mincellorder);

constexpr std::uint32_t pagesfor(std::uint64_t bytes) noexcept { return std::uint32_t((bytes + pagesz - 1) / pagesz); }
constexpr std::uint32_t cellsof(std::uint32_t order) noexcept { return pagesz >> order; }
constexpr std::uint32_t inuseword(std::uint32_t cell) noexcept { return inusewords - 1 - cell / wordbits; }

bool cellused(cellarleg_t const & e, std::uint32_t cell) noexcept {
    return (e.inuse[inuseword(cell)] >> (cell % wordbits) & 1u) != 0;
}

void setcell(cellarleg_t & e, std::uint32_t cell, bool on) noexcept {
    std::uint32_t const bit = 1u << (cell % wordbits);
    if (on)
        e.inuse[inuseword(cell)] |= bit;
    else
        e.inuse[inuseword(cell)] &= ~bit;
}

// The lowest free cell from cell `from` on, `cells` when none.
std::uint32_t lowestfree(cellarleg_t const & e, std::uint32_t cells, std::uint32_t from) noexcept {
    for (std::uint32_t c = from; c < cells;) {
        std::uint32_t const word = ~e.inuse[inuseword(c)] >> (c % wordbits);
        if (word != 0) {
            std::uint32_t const found = c + std::uint32_t(std::countr_zero(word));
            return found < cells ? found : cells;
        }
        c = (c / wordbits + 1) * wordbits;
    }
    return cells;
}

// The lowest used cell from cell `from` on, `cells` when none.
std::uint32_t lowestused(cellarleg_t const & e, std::uint32_t cells, std::uint32_t from) noexcept {
    for (std::uint32_t c = from; c < cells;) {
        std::uint32_t const word = e.inuse[inuseword(c)] >> (c % wordbits);
        if (word != 0) {
            std::uint32_t const found = c + std::uint32_t(std::countr_zero(word));
            return found < cells ? found : cells;
        }
        c = (c / wordbits + 1) * wordbits;
    }
    return cells;
}

}  // namespace

// ---- places ------------------------------------------------------------------------

bool cellar_t::ismeta(ucard_t const & spot) const {
    cellarhdr_t const * const h = hdr();
    if (spot < pagesz) return true;
    if (h->hdrspot != 0 && spot >= h->hdrspot && spot - h->hdrspot < hdrbytes) return true;
    return spot >= h->legspot && spot - h->legspot < std::uint64_t(h->legcapacity) * legbytes;
}

bool cellar_t::ispending(ucard_t const & spot) const { return pendingset_.count(spot) != 0; }

void cellar_t::queuefree(ucard_t const & spot, bool unwatch) {
    pendingset_.insert(spot);
    pending_.push_back(pending_t{spot, unwatch});
}

std::uint32_t cellar_t::lastrun() const { return leg(0)->getringprev(); }

void cellar_t::resetlegs(std::uint32_t page, std::uint32_t pages, std::uint32_t flags) {
    cellarleg_t * const first = leg(page);
    std::memset(static_cast<void *>(first), 0, std::size_t(pages) * sizeof(cellarleg_t));
    if (flags != 0)
        for (std::uint32_t p = 0; p < pages; ++p) first[p].flags = flags;
}

void cellar_t::markblock(std::uint32_t page, std::uint32_t pages, std::uint32_t flags) {
    assert(page != 0 && pages > 0 && std::uint64_t(page) + pages <= hdr()->npages);
    resetlegs(page, pages, flags);
    leg(page)->setblockpages(pages);
}

// The size of the allocation that starts at spot; 0 when none does, or when
// its free waits for the next commit.
std::uint32_t cellar_t::sizeat(ucard_t const & spot) const {
    if (!isopened() || spot == nil || ismeta(spot)) return 0;
    ucard_t const page = spot / pagesz;
    if (page >= hdr()->npages) return 0;
    cellarleg_t const * const e = leg(std::uint32_t(page));
    if ((e->flags & leg_busy) == 0) return 0;
    std::uint32_t size = 0;
    if (e->iscellpage()) {
        std::uint32_t const inpage = std::uint32_t(spot % pagesz);
        if (inpage % (1u << e->cellorder) != 0 || !cellused(*e, inpage >> e->cellorder)) return 0;
        size = 1u << e->cellorder;
    } else {
        if (spot % pagesz != 0 || e->getblockpages() == 0) return 0;
        std::uint64_t const bytes = std::uint64_t(e->getblockpages()) * pagesz;
        size = bytes > wordmax ? std::uint32_t(wordmax) : std::uint32_t(bytes);
    }
    return pending_.empty() || !ispending(spot) ? size : 0;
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

// ---- growth ------------------------------------------------------------------------

// The file grows by pages at its end; npages becomes the page after them (and
// after a new legend, when the legend has to grow).
bool cellar_t::grow(std::uint32_t pages) {
    cellarhdr_t * const h = hdr();
    std::uint64_t const want = std::uint64_t(h->npages) + pages;
    if (want > wordmax) KVN_RAISE(err_index);
    if (want > h->legcapacity) return growlegend(std::uint32_t(want));
    if (!resizefile(std::uint32_t(want))) return false;
    hdr()->npages = std::uint32_t(want);
    return true;
}

// The pages up to want, then a legend block of doubled capacity after them;
// the old legend block is freed unless the last commit's legend lies there.
bool cellar_t::growlegend(std::uint32_t want) {
    cellarhdr_t * h = hdr();
    std::uint64_t capacity = h->legcapacity;
    std::uint64_t pages = 0;
    do {
        capacity *= 2;
        pages = pagesfor(capacity * legbytes);
    } while (want + pages > capacity);
    if (capacity * legbytes > wordmax || want + pages > wordmax) KVN_RAISE(err_index);
    std::uint32_t const before = h->npages;
    if (!resizefile(std::uint32_t(want + pages))) {
        resizefile(before);
        return false;
    }
    legend_.allocate(std::uint32_t(capacity * legbytes));
    h = hdr();
    ucard_t const old = h->legspot;
    h->legcapacity = std::uint32_t(capacity);
    h->npages = std::uint32_t(want + pages);
    markblock(want, std::uint32_t(pages), leg_legend);
    hdr()->legspot = ucard_t(want) * pagesz;
    freelegend(old);
    return true;
}

void cellar_t::freelegend(ucard_t const & spot) {
    if (spot == hdr()->savedlegspot) return;
    releaseblock(std::uint32_t(spot / pagesz), false, false, true);
}

// ---- the ring of free runs --------------------------------------------------------

void cellar_t::unlinkring(std::uint32_t run) {
    cellarleg_t * const e = leg(run);
    std::uint32_t const prev = e->getringprev();
    std::uint32_t const next = e->getringnext();
    assert(run != 0 && leg(prev)->getringnext() == run && leg(next)->getringprev() == run);
    leg(prev)->setringnext(next);
    leg(next)->setringprev(prev);
    if (hdr()->freerover == run) hdr()->freerover = prev != 0 ? prev : next;
    e->setringprev(0);
    e->setringnext(0);
}

std::uint32_t cellar_t::insertrun(std::uint32_t page, std::uint32_t pages) {
    cellarhdr_t * const h = hdr();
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
    assert(page != 0 && pages > 0 && leg(page)->flags == 0 && leg(page)->getrunpages() == 0);
    assert(prev == 0 || std::uint64_t(prev) + leg(prev)->getrunpages() <= page);
    assert(next == 0 || std::uint64_t(page) + pages <= next);

    std::uint32_t run = page;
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
    if (next != 0 && run + leg(run)->getrunpages() == next) {
        cellarleg_t * const n = leg(next);
        leg(run)->setrunpages(leg(run)->getrunpages() + n->getrunpages());
        leg(run)->setringnext(n->getringnext());
        leg(n->getringnext())->setringprev(run);
        if (h->freerover == next) h->freerover = run;
        n->setrunpages(0);
        n->setringprev(0);
        n->setringnext(0);
    }
    return run;
}

std::uint32_t cellar_t::splitrun(std::uint32_t run, std::uint32_t pages) {
    cellarleg_t * const e = leg(run);
    std::uint32_t const length = e->getrunpages();
    assert(run != 0 && pages > 0 && pages <= length);
    std::uint32_t rest = 0;
    if (length > pages) {
        rest = run + pages;
        cellarleg_t * const r = leg(rest);
        r->setrunpages(length - pages);
        r->setringprev(e->getringprev());
        r->setringnext(e->getringnext());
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

// A free run below the legend block that can hold it takes the legend (which
// lives in memory and reaches its new block at the next save); answers what
// is left of the run.
std::uint32_t cellar_t::movelegend(std::uint32_t run) {
    cellarhdr_t * const h = hdr();
    std::uint32_t const lp = legpages();
    if (run == 0 || run >= h->legspot / pagesz || leg(run)->getrunpages() < lp) return run;
    std::uint32_t const rest = splitrun(run, lp);
    markblock(run, lp, leg_legend);
    ucard_t const old = hdr()->legspot;
    hdr()->legspot = ucard_t(run) * pagesz;
    freelegend(old);
    return rest;
}

// Gives a free run at the end of the file back.
bool cellar_t::trimrun(std::uint32_t run) {
    if (run == 0) return false;
    cellarhdr_t * const h = hdr();
    std::uint32_t const length = leg(run)->getrunpages();
    if (length == 0 || length <= h->trailpages || run + length != h->npages || !filetoend()) return false;
    if (!resizefile(run)) return false;
    unlinkring(run);
    resetlegs(run, 1, 0);
    hdr()->npages -= length;
    return true;
}

// ---- blocks ------------------------------------------------------------------------

void cellar_t::linkwatch(std::uint32_t page) {
    cellarhdr_t * const h = hdr();
    cellarleg_t * const e = leg(page);
    assert(page != 0 && page != h->watchhead && e->getwatchprev() == 0 && e->getwatchnext() == 0);
    e->setwatchprev(0);
    e->setwatchnext(h->watchhead);
    if (h->watchhead != 0) leg(h->watchhead)->setwatchprev(page);
    h->watchhead = page;
}

void cellar_t::unlinkwatch(std::uint32_t page) {
    cellarleg_t * const e = leg(page);
    std::uint32_t const prev = e->getwatchprev();
    std::uint32_t const next = e->getwatchnext();
    assert(prev != 0 ? leg(prev)->getwatchnext() == page : hdr()->watchhead == page);
    if (prev != 0)
        leg(prev)->setwatchnext(next);
    else
        hdr()->watchhead = next;
    if (next != 0) leg(next)->setwatchprev(prev);
    e->setwatchprev(0);
    e->setwatchnext(0);
}

std::uint32_t cellar_t::findblock(std::uint32_t pages) {
    cellarhdr_t * const h = hdr();
    std::uint32_t const rover = h->freerover;
    if (rover == 0) return 0;
    std::uint32_t run = rover;
    do {
        cellarleg_t const * const e = leg(run);
        if (run != 0 && e->getrunpages() >= pages) {
            std::uint32_t const prev = e->getringprev();
            std::uint32_t const next = e->getringnext();
            std::uint32_t const rest = splitrun(run, pages);
            hdr()->freerover = rest != 0 ? rest : prev != 0 ? prev : next;
            return run;
        }
        run = e->getringnext();
    } while (run != rover);
    return lengthenlast(pages);
}

// The ring's last run, when it ends the file, grows by the pages it lacks.
std::uint32_t cellar_t::lengthenlast(std::uint32_t pages) {
    std::uint32_t const last = lastrun();
    if (last == 0) return 0;
    std::uint32_t const length = leg(last)->getrunpages();
    if (last + length != hdr()->npages) return 0;
    assert(length < pages);
    std::uint32_t const rover = hdr()->freerover;
    splitrun(last, length);
    if (!grow(pages - length)) {
        insertrun(last, length);
        hdr()->freerover = rover;
        return 0;
    }
    return last;
}

std::uint32_t cellar_t::createblock(std::uint32_t pages) {
    std::uint32_t const page = hdr()->npages;
    return grow(pages) ? page : 0;
}

std::uint32_t cellar_t::allocblock(std::uint32_t pages, bool watch) {
    assert(pages > 0);
    std::uint32_t page = findblock(pages);
    if (page == 0) page = createblock(pages);
    if (page == 0) return 0;
    markblock(page, pages, leg_busy);
    if (watch) linkwatch(page);
    return page;
}

bool cellar_t::releaseblock(std::uint32_t page, bool unwatch, bool trim, bool movable) {
    cellarleg_t * const e = leg(page);
    std::uint32_t const pages = e->getblockpages();
    if (page == 0 || pages == 0 || std::uint64_t(page) + pages > hdr()->npages) return false;
    if (unwatch) unlinkwatch(page);
    resetlegs(page, pages, 0);
    std::uint32_t run = insertrun(page, pages);
    ucard_t const legbefore = hdr()->legspot;
    if (movable) run = movelegend(run);
    if (trim) {
        if (run != 0 && trimrun(run)) run = 0;
        if (hdr()->legspot != legbefore) trimrun(lastrun());
    }
    if (run != 0) hdr()->freerover = run;
    return true;
}

// ---- cells -------------------------------------------------------------------------

void cellar_t::linkclass(std::uint32_t * head, std::uint32_t page) {
    cellarleg_t * const e = leg(page);
    assert(page != 0 && page != *head && e->getclassprev() == 0 && e->getclassnext() == 0);
    e->setclassprev(0);
    e->setclassnext(*head);
    if (*head != 0) leg(*head)->setclassprev(page);
    *head = page;
}

void cellar_t::unlinkclass(std::uint32_t * head, std::uint32_t page) {
    cellarleg_t * const e = leg(page);
    std::uint32_t const prev = e->getclassprev();
    std::uint32_t const next = e->getclassnext();
    assert(prev != 0 ? leg(prev)->getclassnext() == page : *head == page);
    if (prev != 0)
        leg(prev)->setclassnext(next);
    else
        *head = next;
    if (next != 0) leg(next)->setclassprev(prev);
    e->setclassprev(0);
    e->setclassnext(0);
}

ucard_t cellar_t::findcell(std::uint32_t order) {
    cellarhdr_t * const h = hdr();
    std::uint32_t const page = h->partialhead[order];
    if (page == 0) return nil;
    cellarleg_t * const e = leg(page);
    std::uint32_t const cell = e->nexthint;
    assert(e->cellorder == order && e->freecells > 0 && cell < cellsof(order) && !cellused(*e, cell));
    setcell(*e, cell, true);
    if ((e->flags & leg_kept) != 0) e->flags = (e->flags & ~leg_kept) | leg_busy;
    if (--e->freecells == 0) {
        unlinkclass(&h->partialhead[order], page);
        linkclass(&h->fullhead[order], page);
        e->nexthint = cellsof(order);
    } else {
        e->nexthint = lowestfree(*e, cellsof(order), cell + 1);
    }
    return ucard_t(page) * pagesz + (ucard_t(cell) << order);
}

ucard_t cellar_t::createcell(std::uint32_t order) {
    std::uint32_t const page = allocblock(1, false);
    if (page == 0) return nil;
    cellarhdr_t * const h = hdr();
    resetlegs(page, 1, leg_busy);
    cellarleg_t * const e = leg(page);
    e->cellorder = order;
    setcell(*e, 0, true);
    e->nexthint = 1;
    e->freecells = cellsof(order) - 1;
    ++h->classpages[order];
    linkclass(&h->partialhead[order], page);
    return ucard_t(page) * pagesz;
}

ucard_t cellar_t::allocell(std::uint32_t order) {
    assert(order >= mincellorder && order <= maxcellorder);
    ucard_t const spot = findcell(order);
    return spot != nil ? spot : createcell(order);
}

bool cellar_t::releasecell(ucard_t const & spot, bool trim, bool movable) {
    cellarhdr_t * const h = hdr();
    std::uint32_t const page = std::uint32_t(spot / pagesz);
    cellarleg_t * const e = leg(page);
    std::uint32_t const order = e->cellorder;
    std::uint32_t const inpage = std::uint32_t(spot % pagesz);
    if (inpage % (1u << order) != 0) return false;
    std::uint32_t const cell = inpage >> order;
    if (!cellused(*e, cell)) return false;
    std::uint32_t const cells = cellsof(order);
    setcell(*e, cell, false);
    if (e->freecells == cells - 1 && h->classpages[order] > h->keeppages) {
        // The page's last cell: the page goes back as a one-page block.
        unlinkclass(&h->partialhead[order], page);
        --h->classpages[order];
        markblock(page, 1, leg_busy);
        return releaseblock(page, false, trim, movable);
    }
    if (e->freecells > 0) {
        ++e->freecells;
        if (cell < e->nexthint) e->nexthint = cell;
        if (e->freecells == cells) e->flags = (e->flags & ~leg_busy) | leg_kept;
        return true;
    }
    e->nexthint = cell;
    e->freecells = 1;
    unlinkclass(&h->fullhead[order], page);
    linkclass(&h->partialhead[order], page);
    return true;
}

// ---- allocation --------------------------------------------------------------------

ucard_t cellar_t::allocate(std::uint32_t size) {
    if (size == 0) return nil;
    if (!isopened() && !createopen(true, 0)) return nil;
    if (!writable_) return nil;
    if (size < getcellsz()) size = getcellsz();
    if (size > maxcellsz) {
        std::uint32_t const page = allocblock(pagesfor(size), true);
        return page != 0 ? ucard_t(page) * pagesz : nil;
    }
    return allocell(std::uint32_t(std::bit_width(size - 1)));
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
    for (pending_t const & p : pending_) {
        std::uint32_t const page = std::uint32_t(p.spot / pagesz);
        if (leg(page)->iscellpage())
            releasecell(p.spot, false, false);
        else
            releaseblock(page, p.unwatch, false, false);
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
    auto moveto = [&]() {
        ucard_t moved = allocate(size);
        if (moved == nil) return false;
        ucard_t old = spot;
        if (!deallocate(old)) {
            deallocate(moved);
            return false;
        }
        spot = moved;
        return true;
    };
    std::uint32_t const page = std::uint32_t(spot / pagesz);
    cellarleg_t * const e = leg(page);
    if (!e->iscellpage()) {
        std::uint32_t const pages = e->getblockpages();
        std::uint32_t const need = pagesfor(size);
        if (need == pages) return true;
        if (need > pages) return move && moveto();
        if (move && size <= maxcellsz) return moveto();
        // The tail becomes a block of its own, off the watch list, whose
        // free waits for the next commit like any other.
        e->setblockpages(need);
        markblock(page + need, pages - need, leg_busy);
        queuefree(ucard_t(page + need) * pagesz, false);
        return true;
    }
    std::uint32_t const want = size < getcellsz() ? getcellsz() : size;
    if (want <= oldsize && want > oldsize / 2) return true;
    return move && moveto();
}

// ---- the walk ----------------------------------------------------------------------

namespace {

constexpr ucard_t cursorspot(std::uint32_t page, std::uint32_t order) noexcept { return ucard_t(page) << 32 | order; }

}  // namespace

ucard_t cellar_t::firstalloc(spoff_t & cursor) const {
    cursor = spoff_t(nil, 0);
    if (!isopened()) return nil;
    for (std::uint32_t page = hdr()->watchhead; page != 0 && page < hdr()->npages; page = leg(page)->getwatchnext()) {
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
            for (cell = lowestused(*e, cells, cell); cell < cells; cell = lowestused(*e, cells, cell + 1)) {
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
