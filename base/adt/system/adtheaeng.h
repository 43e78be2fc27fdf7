// pageheap_t: the allocator both heaps run. The memory heap (heap_t) and the
// cell-heap file (cellar_t) place power-of-two cells inside cell pages and
// larger requests in blocks of whole pages, keep free pages as runs in a
// ring ordered by page, link cell pages by class and handed-out blocks in a
// watch list, move the legend down into a free run that holds it and give
// free runs at the end back. That scheme is written here once.
//
// What differs is the space: the header and legend types (their sizes fix
// the page and cell sizes), where the pages live and how the space grows and
// shrinks (committed memory or the file's length), where the legend lies,
// and what happens to freed bytes. Space supplies these as members; the
// engine derives from it, so a space is a small view made on each call and
// everything inlines into the heap that uses it. Positions count bytes from
// page 0; position 0 is metadata in both heaps, so 0 answers "none".
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>

namespace kvn {

// What a reallocation has to do with an allocation of a given size.
enum class refit_t { keep, cut, move, refuse };

template <class Space>
class pageheap_t : public Space {
public:
    using hdr_t = typename Space::hdr_t;
    using leg_t = typename Space::leg_t;
    using pos_t = typename Space::pos_t;

    static constexpr std::uint32_t pagesz = Space::pagesz;
    static constexpr std::uint32_t mincellorder = Space::mincellorder;
    static constexpr std::uint32_t maxcellorder = std::uint32_t(std::countr_zero(pagesz)) - 1;
    static constexpr std::uint32_t maxcellsz = 1u << maxcellorder;
    static constexpr std::uint64_t wordmax = 0xFFFFFFFFu;
    static constexpr std::uint32_t leg_busy = 1;
    static constexpr std::uint32_t leg_kept = 2;
    static constexpr std::uint32_t leg_legend = 8;

    // A cell page's in-use bitmap: cell i is bit i % 32 of the word counted
    // i / 32 from the last, so the words hold the cells from the last word on.
    static constexpr std::uint32_t wordbits = 32;
    static constexpr std::uint32_t inusewords = sizeof(leg_t::inuse) / sizeof(std::uint32_t);
    static_assert(inusewords * wordbits == pagesz >> mincellorder);
    static_assert(maxcellorder < hdr_t::nclasses);

    using Space::Space;

    using Space::hdr;
    using Space::leg;

    // ---- sizes and places ----

    static constexpr std::uint32_t pagesfor(std::uint64_t bytes) noexcept {
        return std::uint32_t((bytes + pagesz - 1) / pagesz);
    }
    static constexpr std::uint32_t cellsof(std::uint32_t order) noexcept { return pagesz >> order; }
    static constexpr pos_t pagepos(std::uint32_t page) noexcept { return pos_t(page) * pagesz; }
    static constexpr pos_t cellpos(std::uint32_t page, std::uint32_t cell, std::uint32_t order) noexcept {
        return pagepos(page) + (pos_t(cell) << order);
    }
    // The class of a cell that holds size bytes. REQUIRES: size is a cell size.
    static std::uint32_t orderfor(std::uint32_t size) noexcept {
        assert(size >= 1u << mincellorder && size <= maxcellsz);
        return std::uint32_t(std::bit_width(size - 1));
    }

    std::uint32_t legpages() const noexcept { return pagesfor(std::uint64_t(hdr()->legcapacity) * sizeof(leg_t)); }
    // The last run of the free ring, 0 when the ring is empty.
    std::uint32_t lastrun() const noexcept { return leg(0)->getringprev(); }

    // ---- the in-use bitmap ----

    static constexpr std::uint32_t inuseword(std::uint32_t cell) noexcept { return inusewords - 1 - cell / wordbits; }

    static bool cellused(leg_t const & e, std::uint32_t cell) noexcept {
        return (e.inuse[inuseword(cell)] >> (cell % wordbits) & 1u) != 0;
    }

    static void setcell(leg_t & e, std::uint32_t cell, bool on) noexcept {
        std::uint32_t const bit = 1u << (cell % wordbits);
        if (on)
            e.inuse[inuseword(cell)] |= bit;
        else
            e.inuse[inuseword(cell)] &= ~bit;
    }

    // The lowest cell at or above from of a page of n cells whose bit is
    // used (or free), n when there is none.
    static std::uint32_t lowestcell(leg_t const & e, std::uint32_t n, std::uint32_t from, bool used) noexcept {
        for (std::uint32_t first = from / wordbits * wordbits; first < n; first += wordbits) {
            std::uint32_t bits = used ? e.inuse[inuseword(first)] : ~e.inuse[inuseword(first)];
            if (n - first < wordbits) bits &= (1u << (n - first)) - 1;
            if (first < from) bits &= ~((1u << (from - first)) - 1);
            if (bits != 0) return first + std::uint32_t(std::countr_zero(bits));
        }
        return n;
    }
    static std::uint32_t lowestfree(leg_t const & e, std::uint32_t n, std::uint32_t from) noexcept {
        return lowestcell(e, n, from, false);
    }
    static std::uint32_t lowestused(leg_t const & e, std::uint32_t n, std::uint32_t from) noexcept {
        return lowestcell(e, n, from, true);
    }

    // ---- legend entries ----

    // Clears the legend entries of pages pages from page on and gives them
    // flags. Each entry is reached through leg(), so a space that keeps
    // track of the entries it hands out for writing sees every one.
    void resetlegs(std::uint32_t page, std::uint32_t pages, std::uint32_t flags) noexcept {
        for (std::uint32_t p = 0; p < pages; ++p) {
            leg_t * const e = leg(page + p);
            std::memset(static_cast<void *>(e), 0, sizeof(leg_t));
            e->flags = flags;
        }
    }

    // Makes pages pages from page on a block with flags, its length in its
    // first entry. REQUIRES: pages > 0 and the pages lie in the pages in use.
    void markblock(std::uint32_t page, std::uint32_t pages, std::uint32_t flags) noexcept {
        assert(page != 0 && pages > 0 && std::uint64_t(page) + pages <= hdr()->npages);
        resetlegs(page, pages, flags);
        leg(page)->setblockpages(pages);
    }

    // No page of the pages from page on is in use, and none is header or legend.
    bool pagesfree(std::uint32_t page, std::uint32_t pages) const noexcept {
        std::uint64_t const end = std::uint64_t(page) + pages;
        std::uint32_t const legpage = Space::legpage();
        if (page == 0 || end > hdr()->npages || (end > legpage && page < legpage + legpages())) return false;
        leg_t const * const first = leg(page);
        for (std::uint32_t p = 0; p < pages; ++p)
            if ((first[p].flags & (leg_busy | leg_kept | leg_legend)) != 0) return false;
        return true;
    }

    // The size of the allocation that starts at pos, 0 when none does.
    // REQUIRES: pos is no metadata.
    std::uint32_t sizeat(pos_t pos) const noexcept {
        pos_t const page = pos / pagesz;
        if (page >= hdr()->npages) return 0;
        leg_t const * const e = leg(std::uint32_t(page));
        if ((e->flags & leg_busy) == 0) return 0;
        if (e->iscellpage()) {
            std::uint32_t const inpage = std::uint32_t(pos % pagesz);
            if (inpage % (1u << e->cellorder) != 0 || !cellused(*e, inpage >> e->cellorder)) return 0;
            return 1u << e->cellorder;
        }
        if (pos % pagesz != 0 || e->getblockpages() == 0) return 0;
        std::uint64_t const bytes = std::uint64_t(e->getblockpages()) * pagesz;
        return bytes > wordmax ? std::uint32_t(wordmax) : std::uint32_t(bytes);
    }

    // ---- growth ----

    // The space grows by pages at its end; npages becomes the page after them
    // (and after a new legend, when the legend has to grow). Raises err_index
    // when the page count no longer fits 32 bits.
    bool grow(std::uint32_t pages) {
        hdr_t * const h = hdr();
        std::uint64_t const want = std::uint64_t(h->npages) + pages;
        if (want > wordmax) Space::overflow();
        if (want > Space::maxpages()) return false;
        if (want > h->legcapacity) return growlegend(std::uint32_t(want));
        if (!Space::extend(h->npages, std::uint32_t(want))) return false;
        hdr()->npages = std::uint32_t(want);
        return true;
    }

    // The pages up to want, then a legend block of doubled capacity after
    // them; the old legend block is then freed (unless the space keeps it).
    bool growlegend(std::uint32_t want) {
        std::uint64_t capacity = hdr()->legcapacity;
        std::uint64_t pages = 0;
        do {
            capacity *= 2;
            pages = pagesfor(capacity * sizeof(leg_t));
        } while (want + pages > capacity);
        if (capacity * sizeof(leg_t) > wordmax || want + pages > wordmax) Space::overflow();
        if (want + pages > Space::maxpages()) return false;
        if (!Space::extend(hdr()->npages, std::uint32_t(want + pages))) return false;
        std::uint32_t const old = Space::legpage();
        // The space carries the entries over to the legend's new place.
        Space::relocatelegend(want, std::uint32_t(capacity));
        hdr_t * const h = hdr();
        h->legcapacity = std::uint32_t(capacity);
        h->npages = std::uint32_t(want + pages);
        markblock(want, std::uint32_t(pages), leg_legend);
        freelegend(old);
        return true;
    }

    void freelegend(std::uint32_t page) {
        if (!Space::keepslegend(page)) releaseblock(page, false, false, true);
    }

    // ---- the ring of free runs ----

    // REQUIRES: run is in the ring.
    void unlinkring(std::uint32_t run) noexcept {
        leg_t * const e = leg(run);
        std::uint32_t const prev = e->getringprev();
        std::uint32_t const next = e->getringnext();
        assert(run != 0 && leg(prev)->getringnext() == run && leg(next)->getringprev() == run);
        leg(prev)->setringnext(next);
        leg(next)->setringprev(prev);
        if (hdr()->freerover == run) hdr()->freerover = prev != 0 ? prev : next;
        e->setringprev(0);
        e->setringnext(0);
    }

    // Puts a run of free pages into the ring in page order, merged with the
    // run before and the run after when they touch it; answers the run it is
    // now in. REQUIRES: the pages are free, in no run, with cleared entries.
    std::uint32_t insertrun(std::uint32_t page, std::uint32_t pages) noexcept {
        hdr_t * const h = hdr();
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
            leg_t * const n = leg(next);
            leg(run)->setrunpages(leg(run)->getrunpages() + n->getrunpages());
            leg(run)->setringnext(n->getringnext());
            leg(n->getringnext())->setringprev(run);
            if (h->freerover == next) h->freerover = run;
            n->setrunpages(0);
            n->setringprev(0);
            n->setringnext(0);
        }
        // Merged: the run touches neither of its neighbours.
        assert(leg(run)->getringprev() == 0 ||
               leg(run)->getringprev() + leg(leg(run)->getringprev())->getrunpages() < run);
        assert(leg(run)->getringnext() == 0 || run + leg(run)->getrunpages() < leg(run)->getringnext());
        return run;
    }

    // Takes the first pages pages of run out of the ring; a longer run leaves
    // its tail in the ring in its place. Answers the tail's first page, 0 for
    // an exact fit. REQUIRES: run is in the ring, 0 < pages <= its length.
    std::uint32_t splitrun(std::uint32_t run, std::uint32_t pages) noexcept {
        leg_t * const e = leg(run);
        std::uint32_t const length = e->getrunpages();
        assert(run != 0 && pages > 0 && pages <= length);
        std::uint32_t rest = 0;
        if (length > pages) {
            rest = run + pages;
            leg_t * const r = leg(rest);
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

    // A free run below the legend that can hold it takes the legend at once;
    // answers what is left of the run (0 when nothing).
    std::uint32_t movelegend(std::uint32_t run) {
        std::uint32_t const lp = legpages();
        std::uint32_t const old = Space::legpage();
        if (run == 0 || run >= old || leg(run)->getrunpages() < lp) return run;
        // A free run never reaches into the legend, so the two do not overlap.
        assert(run + lp <= old);
        std::uint32_t const rest = splitrun(run, lp);
        markblock(run, lp, leg_legend);
        Space::relocatelegend(run, hdr()->legcapacity);
        freelegend(old);
        return rest;
    }

    // Gives a free run at the end of the space back.
    bool trimrun(std::uint32_t run) {
        if (run == 0) return false;
        hdr_t * const h = hdr();
        std::uint32_t const length = leg(run)->getrunpages();
        if (length == 0 || length <= h->trailpages || run + length != h->npages || !Space::atend()) return false;
        if (!Space::shrink(run, length)) return false;
        unlinkring(run);
        resetlegs(run, 1, 0);
        hdr()->npages -= length;
        // A run lies above the legend when it ends the pages in use.
        assert(Space::atend() && Space::legpage() + legpages() <= hdr()->npages);
        return true;
    }

    // ---- the class lists and the watch list ----

    // REQUIRES: page is on no class list.
    void linkclass(std::uint32_t * head, std::uint32_t page) noexcept {
        leg_t * const e = leg(page);
        assert(page != 0 && page != *head && e->getclassprev() == 0 && e->getclassnext() == 0);
        e->setclassprev(0);
        e->setclassnext(*head);
        if (*head != 0) leg(*head)->setclassprev(page);
        *head = page;
    }

    // REQUIRES: page is on the list of head.
    void unlinkclass(std::uint32_t * head, std::uint32_t page) noexcept {
        leg_t * const e = leg(page);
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

    // REQUIRES: page starts a used block that is not watched.
    void linkwatch(std::uint32_t page) noexcept {
        hdr_t * const h = hdr();
        leg_t * const e = leg(page);
        assert(page != 0 && page != h->watchhead && (e->flags & leg_busy) != 0 && !e->iscellpage());
        assert(e->getwatchprev() == 0 && e->getwatchnext() == 0);
        e->setwatchprev(0);
        e->setwatchnext(h->watchhead);
        if (h->watchhead != 0) leg(h->watchhead)->setwatchprev(page);
        h->watchhead = page;
    }

    // REQUIRES: page starts a watched block.
    void unlinkwatch(std::uint32_t page) noexcept {
        leg_t * const e = leg(page);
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

    // ---- blocks ----

    // Takes pages from the first run of the ring, from the rover on, that
    // holds them; else lengthens the last run when it ends the space.
    // Answers the first page taken, 0 when no run serves.
    std::uint32_t findblock(std::uint32_t pages) {
        hdr_t * const h = hdr();
        std::uint32_t const rover = h->freerover;
        if (rover == 0) return 0;
        std::uint32_t run = rover;
        do {
            leg_t const * const e = leg(run);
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

    // The ring's last run, when it ends the pages in use, grows by the pages
    // it lacks and is taken whole; 0 when it does not end there or cannot grow.
    std::uint32_t lengthenlast(std::uint32_t pages) {
        std::uint32_t const last = lastrun();
        if (last == 0) return 0;
        std::uint32_t const length = leg(last)->getrunpages();
        if (last + length != hdr()->npages || (Space::growsatend && !Space::atend())) return 0;
        assert(length < pages);
        std::uint32_t const rover = hdr()->freerover;
        splitrun(last, length);
        if (!grow(pages - length)) {
            // The run goes back as it was, and so does the rover: taking the
            // ring's only run out had cleared it, which would hide the run
            // from every later search.
            insertrun(last, length);
            hdr()->freerover = rover;
            return 0;
        }
        return last;
    }

    std::uint32_t createblock(std::uint32_t pages) {
        std::uint32_t const page = hdr()->npages;
        return grow(pages) ? page : 0;
    }

    // A busy block of pages pages, on the watch list with watch; its first
    // page, 0 when the space cannot hold it. REQUIRES: pages > 0.
    std::uint32_t allocblock(std::uint32_t pages, bool watch) {
        assert(pages > 0);
        std::uint32_t page = findblock(pages);
        if (page == 0) page = createblock(pages);
        if (page == 0) return 0;
        assert(pagesfree(page, pages));
        markblock(page, pages, leg_busy);
        if (watch) linkwatch(page);
        return page;
    }

    // Frees the used block that starts at page (off the watch list with
    // unwatch); with movable the legend may move into the freed run, with
    // trim the run may go back. False when page starts no block.
    bool releaseblock(std::uint32_t page, bool unwatch, bool trim, bool movable) {
        leg_t * const e = leg(page);
        std::uint32_t const pages = e->getblockpages();
        if (page == 0 || pages == 0 || std::uint64_t(page) + pages > hdr()->npages) return false;
        assert(!e->iscellpage());
        if (unwatch) unlinkwatch(page);
        Space::clearblock(page, pages, e->flags);
        resetlegs(page, pages, 0);

        std::uint32_t run = insertrun(page, pages);
        std::uint32_t const legbefore = Space::legpage();
        if (movable) run = movelegend(run);
        if (trim) {
            if (run != 0 && trimrun(run)) run = 0;
            // A legend that moved down leaves its old pages free, perhaps at the end.
            if (Space::legpage() != legbefore) trimrun(lastrun());
        }
        if (run != 0) hdr()->freerover = run;
        return true;
    }

    // Cuts the used block at page to keep pages; the pages after them become
    // a block of their own, not watched, with the flags of the block, and
    // their first page is answered. REQUIRES: 0 < keep < the block's pages.
    std::uint32_t splitblock(std::uint32_t page, std::uint32_t keep) noexcept {
        leg_t * const e = leg(page);
        std::uint32_t const pages = e->getblockpages();
        assert((e->flags & leg_busy) != 0 && !e->iscellpage() && keep > 0 && keep < pages);
        e->setblockpages(keep);
        markblock(page + keep, pages - keep, e->flags);
        return page + keep;
    }

    // ---- cells ----

    // A free cell of class order from the head of its partial list, 0 when
    // the class has none.
    pos_t findcell(std::uint32_t order) noexcept {
        hdr_t * const h = hdr();
        std::uint32_t const page = h->partialhead[order];
        if (page == 0) return 0;
        leg_t * const e = leg(page);
        std::uint32_t const cell = e->nexthint;
        assert(e->cellorder == order && e->freecells > 0 && cell < cellsof(order) && !cellused(*e, cell));
        setcell(*e, cell, true);
        if ((e->flags & leg_kept) != 0) e->flags = (e->flags & ~leg_kept) | leg_busy;
        if (--e->freecells == 0) {
            unlinkclass(&h->partialhead[order], page);
            linkclass(&h->fullhead[order], page);
            e->nexthint = cellsof(order);
        } else {
            // Every cell below the one just taken is in use.
            e->nexthint = lowestfree(*e, cellsof(order), cell + 1);
            assert(e->nexthint < cellsof(order));
        }
        return cellpos(page, cell, order);
    }

    // The first cell of a new cell page of class order, 0 when no page is had.
    pos_t createcell(std::uint32_t order) {
        std::uint32_t const page = allocblock(1, false);
        if (page == 0) return 0;
        hdr_t * const h = hdr();
        // A cell page has no block length.
        resetlegs(page, 1, leg_busy);
        leg_t * const e = leg(page);
        e->cellorder = order;
        setcell(*e, 0, true);
        e->nexthint = 1;
        e->freecells = cellsof(order) - 1;
        ++h->classpages[order];
        linkclass(&h->partialhead[order], page);
        return pagepos(page);
    }

    // REQUIRES: order is a cell class.
    pos_t allocell(std::uint32_t order) {
        assert(order >= mincellorder && order <= maxcellorder);
        pos_t const pos = findcell(order);
        return pos != 0 ? pos : createcell(order);
    }

    // Frees the cell at pos; false when pos is off a cell boundary or the
    // cell is free. A page left empty goes back as a one-page block once its
    // class holds more than keeppages pages. REQUIRES: pos lies in a cell page.
    bool releasecell(pos_t pos, bool trim, bool movable) {
        hdr_t * const h = hdr();
        std::uint32_t const page = std::uint32_t(pos / pagesz);
        leg_t * const e = leg(page);
        std::uint32_t const order = e->cellorder;
        assert(order >= mincellorder && order <= maxcellorder && (e->flags & (leg_busy | leg_kept)) != 0);
        std::uint32_t const inpage = std::uint32_t(pos % pagesz);
        if (inpage % (1u << order) != 0) return false;
        std::uint32_t const cell = inpage >> order;
        if (!cellused(*e, cell)) return false;
        std::uint32_t const cells = cellsof(order);
        assert(e->freecells < cells && h->classpages[order] > 0);
        setcell(*e, cell, false);
        Space::clearcell(pos, order);

        if (e->freecells == cells - 1 && h->classpages[order] > h->keeppages) {
            // The page's last cell: the page goes back as a one-page block.
            unlinkclass(&h->partialhead[order], page);
            --h->classpages[order];
            markblock(page, 1, leg_busy | Space::emptiedflags);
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

    // ---- allocation ----

    // A cell for a size up to the largest cell, else a block of whole pages
    // (watched); 0 when the space cannot hold it. REQUIRES: size > 0.
    pos_t allocate(std::uint32_t size) {
        assert(size > 0);
        std::uint32_t const smallest = 1u << mincellorder;
        if (size < smallest) size = smallest;
        if (size > maxcellsz) return pagepos(allocblock(pagesfor(size), true));
        return allocell(orderfor(size));
    }

    // Frees the cell or block that starts at pos (a block taken off the watch
    // list with unwatch). REQUIRES: the page of pos is in use.
    bool release(pos_t pos, bool unwatch, bool trim, bool movable) {
        std::uint32_t const page = std::uint32_t(pos / pagesz);
        if (leg(page)->iscellpage()) return releasecell(pos, trim, movable);
        if (pos % pagesz != 0) return false;
        return releaseblock(page, unwatch, trim, movable);
    }

    // What reallocating the allocation of oldsize bytes at pos to size bytes
    // takes: it already fits, its block is cut to need pages, it moves (only
    // with move; a shorter block moves only to a cell), or it cannot.
    // REQUIRES: pos starts an allocation of oldsize bytes, size > 0.
    refit_t refit(pos_t pos, std::uint32_t oldsize, std::uint32_t size, bool move, std::uint32_t & need) const {
        assert(oldsize != 0 && size != 0);
        leg_t const * const e = leg(std::uint32_t(pos / pagesz));
        refit_t const moved = move ? refit_t::move : refit_t::refuse;
        if (!e->iscellpage()) {
            std::uint32_t const pages = e->getblockpages();
            need = pagesfor(size);
            if (need == pages) return refit_t::keep;
            if (need > pages) return moved;
            return move && size <= maxcellsz ? refit_t::move : refit_t::cut;
        }
        // Sizes below the smallest cell count as the smallest cell.
        std::uint32_t const smallest = 1u << mincellorder;
        std::uint32_t const want = size < smallest ? smallest : size;
        if (want <= oldsize && want > oldsize / 2) return refit_t::keep;
        return moved;
    }
};

}  // namespace kvn
