// pageleg_t: the legend entry both heaps keep for each of their pages, with
// an in-use bitmap of words words (a bit for each smallest cell of a page).
// Words 1 to 4 mean different things in different states of the page; the
// accessors name each meaning over the stored words, and the heaps read and
// write those words only through them.
#pragma once

#include <cstdint>

namespace kvn {

template <std::uint32_t words>
struct pageleg_t {
    std::uint32_t flags;         // busy, kept, and the heap's own page kinds
    std::uint32_t cellorder;     // cell page: class; free run: its length
    std::uint32_t prevpage;      // class list, free ring; a used block: its length
    std::uint32_t nextpage;      // class list, free ring; a used block: previous watched
    std::uint32_t freecells;     // cell page; a used block: next watched
    std::uint32_t nexthint;      // cell page: lowest free cell
    std::uint32_t inuse[words];  // cell page: cell i is bit i % 32 of word words - 1 - i / 32

    // A cell page: its links in its class's partial or full list.
    std::uint32_t getclassprev() const noexcept { return prevpage; }
    void setclassprev(std::uint32_t page) noexcept { prevpage = page; }
    std::uint32_t getclassnext() const noexcept { return nextpage; }
    void setclassnext(std::uint32_t page) noexcept { nextpage = page; }

    // The first page of a used block (the legend block too): its length in
    // pages, and its links in the watch list.
    std::uint32_t getblockpages() const noexcept { return prevpage; }
    void setblockpages(std::uint32_t pages) noexcept { prevpage = pages; }
    std::uint32_t getwatchprev() const noexcept { return nextpage; }
    void setwatchprev(std::uint32_t page) noexcept { nextpage = page; }
    std::uint32_t getwatchnext() const noexcept { return freecells; }
    void setwatchnext(std::uint32_t page) noexcept { freecells = page; }

    // The first page of a free run: its length in pages, and its links in
    // the ring of free runs. On the sentinel (entry 0) the links are the
    // last and the first run of the ring.
    std::uint32_t getrunpages() const noexcept { return cellorder; }
    void setrunpages(std::uint32_t pages) noexcept { cellorder = pages; }
    std::uint32_t getringprev() const noexcept { return prevpage; }
    void setringprev(std::uint32_t page) noexcept { prevpage = page; }
    std::uint32_t getringnext() const noexcept { return nextpage; }
    void setringnext(std::uint32_t page) noexcept { nextpage = page; }
};

}  // namespace kvn
