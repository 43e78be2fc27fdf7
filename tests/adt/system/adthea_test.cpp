// Memory heaps: the layout of a new heap, size classes, cells and blocks,
// the free ring with its merging, trimming and the moving legend,
// reallocation, ranges, roots and attributes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

#include "adt/system/adthea.h"
#include "adt/system/adtthd.h"
#include "faultkit.h"
#include "kvntest.h"

namespace {

using kvn::heap_t;
using kvn::heapleg_t;

constexpr std::uint32_t page = heap_t::pagesz;

class HeapTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(heap.create(1 << 20, false, false)); }

    std::uint32_t npages() const { return heap.getheader()->npages; }
    std::uint32_t extentpages() const {
        std::uint32_t size = 0;
        EXPECT_TRUE(heap.getextent(size));
        return size / page;
    }
    std::uint32_t pageof(void const * p) const { return heap.h2w(p) / page; }
    heapleg_t const & leg(std::uint32_t n) const { return *heap.getlegend(n); }
    static bool allzero(void const * p, std::uint32_t n) {
        unsigned char const * b = static_cast<unsigned char const *>(p);
        for (std::uint32_t i = 0; i < n; ++i)
            if (b[i] != 0) return false;
        return true;
    }

    heap_t heap;
};

TEST_F(HeapTest, NewHeapHoldsHeaderAndFirstLegend) {
    kvn::heaphdr_t const & h = *heap.getheader();
    EXPECT_EQ(23u, h.npages);
    EXPECT_EQ(23u, extentpages());
    EXPECT_EQ(8u, h.cellsize);
    EXPECT_EQ(4096u, h.hdrsize);
    EXPECT_EQ(88u, h.legsize);
    EXPECT_EQ(1024u, h.legcapacity);
    EXPECT_EQ(4096u, h.legheap);
    EXPECT_EQ(12u, h.classcount);
    EXPECT_EQ(((1u << 20) + 94208 + 4095) / 4096, h.maxpages);
    EXPECT_EQ(0u, h.freerover);
    EXPECT_EQ(0u, h.watchhead);
    EXPECT_EQ(975u, heap.getnroots());
    EXPECT_EQ(heap_t::leg_legend, leg(1).flags);
    EXPECT_EQ(22u, leg(1).getblockpages());
    EXPECT_EQ(heap_t::leg_legend, leg(22).flags);
    EXPECT_EQ(0u, leg(22).getblockpages());
    EXPECT_EQ(0u, leg(0).getringprev());
    EXPECT_EQ(0u, leg(0).getringnext());
}

TEST(HeapCreate, SizesThatCannotBeHeaps) {
    heap_t heap;
    EXPECT_FALSE(heap.create(0, false, false));
    EXPECT_FALSE(heap.iscreated());
    EXPECT_RAISES(kvn::err_noroom, heap.create(0xFFFFFFFFu - 94207u, false, false));
    EXPECT_FALSE(heap.iscreated());
}

TEST(HeapCreate, AHeapNotCreatedRefusesEverything) {
    heap_t heap;
    void * p = reinterpret_cast<void *>(&heap);
    std::uint32_t size = 1;
    EXPECT_EQ(nullptr, heap.allocate(8));
    EXPECT_FALSE(heap.deallocate(p));
    EXPECT_EQ(0u, heap.getnroots());
    EXPECT_RAISES(kvn::err_index, heap.getroot(0));
    EXPECT_FALSE(heap.setroot(0, 1));
    EXPECT_FALSE(heap.getattr(0));
    EXPECT_FALSE(heap.getextent(size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(nullptr, heap.getheader());
    EXPECT_EQ(nullptr, heap.getlegend(0));
    EXPECT_EQ(heap_t::nil, heap.h2w(p));
    EXPECT_EQ(nullptr, heap.w2p(0));
    EXPECT_FALSE(heap.isallocd(p));
    EXPECT_EQ(0u, heap.getsize(p));
    EXPECT_FALSE(heap.setattr(0, true));
    EXPECT_FALSE(heap.setkeeppages(1));
    EXPECT_FALSE(heap.settrailpages(1));
    heap.deallocate(true);
    void * none = nullptr;
    EXPECT_TRUE(heap.reallocate(none, 8, true));
    EXPECT_EQ(nullptr, none);
    EXPECT_TRUE(heap == heap_t::sample());
}

TEST(HeapCreate, ADestroyedHeapIsNoLongerCreated) {
    heap_t heap(1 << 16, false, false);
    void * p = heap.allocate(8);
    heap.destroy();
    EXPECT_FALSE(heap.iscreated());
    EXPECT_EQ(nullptr, heap.allocate(8));
    EXPECT_EQ(0u, heap.getsize(p));
    EXPECT_TRUE(heap == heap_t::sample());
    EXPECT_TRUE(heap.create(1 << 16, true, true));
    EXPECT_EQ(23u, heap.getheader()->npages);
}

// ---- size classes -------------------------------------------------------------

struct classrow_t {
    std::uint32_t request;
    std::uint32_t size;  // what getsize answers
};

class HeapClasses : public HeapTest, public testing::WithParamInterface<classrow_t> {};

TEST_P(HeapClasses, RequestGetsItsCellOrBlock) {
    classrow_t const row = GetParam();
    void * p = heap.allocate(row.request);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(row.size, heap.getsize(p));
    EXPECT_TRUE(allzero(p, row.size));
    if (row.size <= 2048) {
        EXPECT_EQ(std::uint32_t(std::countr_zero(row.size)), leg(pageof(p)).cellorder);
    } else {
        EXPECT_EQ(0u, heap.h2w(p) % page);
        EXPECT_EQ(row.size / page, leg(pageof(p)).getblockpages());
    }
    EXPECT_TRUE(heap.deallocate(p));
    EXPECT_EQ(nullptr, p);
}

// Each class's two edges: its largest request and the first one past it.
INSTANTIATE_TEST_SUITE_P(Heap, HeapClasses,
                         testing::Values(classrow_t{1, 8}, classrow_t{8, 8}, classrow_t{9, 16}, classrow_t{16, 16},
                                         classrow_t{17, 32}, classrow_t{32, 32}, classrow_t{33, 64}, classrow_t{64, 64},
                                         classrow_t{65, 128}, classrow_t{100, 128}, classrow_t{128, 128},
                                         classrow_t{129, 256}, classrow_t{256, 256}, classrow_t{257, 512},
                                         classrow_t{512, 512}, classrow_t{513, 1024}, classrow_t{1024, 1024},
                                         classrow_t{1025, 2048}, classrow_t{2048, 2048}, classrow_t{2049, 4096},
                                         classrow_t{4096, 4096}, classrow_t{4097, 8192}, classrow_t{8193, 12288}));

TEST_F(HeapTest, SizeZeroAndHelpers) {
    EXPECT_EQ(nullptr, heap.allocate(0));
    void * p = heap.minallocate();
    EXPECT_EQ(8u, heap.getsize(p));
    void * q = heap.uallocate(10, 30);
    EXPECT_EQ(512u, heap.getsize(q));
    EXPECT_EQ(nullptr, heap.uallocate(0x10000, 0x10000));
    void * r = heap.pallocate(10, false);
    EXPECT_EQ(4096u, heap.getsize(r));
    void * s = heap.pallocate(4097, true);
    EXPECT_EQ(8192u, heap.getsize(s));
    EXPECT_EQ(nullptr, heap.pallocate(0, true));
    void * t = heap.pallocate(5000, false);
    EXPECT_EQ(8192u, heap.getsize(t));
    EXPECT_EQ(nullptr, heap.pallocate(0xFFFFFFFFu, true));  // whole pages overflow 32 bits
    EXPECT_EQ(nullptr, heap.uallocate(0, 8));
}

TEST_F(HeapTest, CellPageOfTheSmallestClassHolds512Cells) {
    std::vector<void *> cells;
    for (int i = 0; i < 512; ++i) cells.push_back(heap.allocate(8));
    std::uint32_t const first = pageof(cells[0]);
    for (void * c : cells) EXPECT_EQ(first, pageof(c));
    EXPECT_EQ(0u, leg(first).freecells);
    EXPECT_EQ(first, heap.getheader()->fullhead[3]);
    EXPECT_EQ(0u, heap.getheader()->partialhead[3]);
    void * more = heap.allocate(8);
    EXPECT_NE(first, pageof(more));
    EXPECT_EQ(2u, heap.getheader()->classpages[3]);

    // A cell freed from the full page goes out again next.
    void * back = cells[100];
    ASSERT_TRUE(heap.deallocate(back));
    EXPECT_EQ(first, heap.getheader()->partialhead[3]);
    EXPECT_EQ(cells[100], heap.allocate(8));
}

// A cell page of class k holds 4096 >> k cells, handed out in order; freed
// cells go out again lowest first, wherever they lie in the bitmap (a page
// of 2 to 16 cells uses part of one bitmap word, one of 512 all sixteen).
class HeapCellPages : public HeapTest, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(HeapCellPages, HandOutEveryCellOnceAndFreedCellsLowestFirst) {
    std::uint32_t const order = GetParam();
    std::uint32_t const cellsz = 1u << order;
    std::uint32_t const cells = page >> order;
    std::vector<void *> held;
    for (std::uint32_t i = 0; i < cells; ++i) held.push_back(heap.allocate(cellsz));
    std::uint32_t const first = pageof(held[0]);
    for (std::uint32_t i = 0; i < cells; ++i) ASSERT_EQ(first * page + i * cellsz, heap.h2w(held[i])) << i;
    EXPECT_EQ(first, heap.getheader()->fullhead[order]);
    EXPECT_EQ(0u, heap.getheader()->partialhead[order]);

    // The last cell, one in the middle and the second, freed out of order;
    // of a page of two cells the first (freeing both would give the page back).
    std::vector<std::uint32_t> freed = {cells - 1, cells / 2, 1};
    if (cells == 2) freed = {0};
    for (std::uint32_t i : freed) {
        void * p = held[i];
        ASSERT_TRUE(heap.deallocate(p));
    }
    EXPECT_EQ(first, heap.getheader()->partialhead[order]);
    EXPECT_EQ(std::uint32_t(freed.size()), leg(first).freecells);
    std::sort(freed.begin(), freed.end());
    for (std::uint32_t i : freed) EXPECT_EQ(held[i], heap.allocate(cellsz)) << i;
    EXPECT_EQ(first, heap.getheader()->fullhead[order]);
    void * next = heap.allocate(cellsz);
    EXPECT_NE(first, pageof(next));
    EXPECT_EQ(2u, heap.getheader()->classpages[order]);
}

INSTANTIATE_TEST_SUITE_P(Heap, HeapCellPages, testing::Range(3u, 12u));

TEST_F(HeapTest, FreedMemoryReadsAsZeroWhenHandedOutAgain) {
    for (std::uint32_t size : {100u, 5000u}) {
        void * p = heap.allocate(size);
        void * const was = p;
        std::memset(p, 0xAB, size);
        ASSERT_TRUE(heap.deallocate(p));
        void * q = heap.allocate(size);
        EXPECT_EQ(was, q);
        EXPECT_TRUE(allzero(q, heap.getsize(q)));
        ASSERT_TRUE(heap.deallocate(q));
    }
}

// ---- freeing, the ring and trimming ---------------------------------------------------

TEST_F(HeapTest, LastCellOfAPageTurnsItIntoAZeroedFreeRun) {
    void * cell = heap.allocate(8);
    void * keep = heap.allocate(5000);  // so the page is not at the end
    std::uint32_t const cellpage = pageof(cell);
    std::memset(cell, 0x5A, 8);
    ASSERT_TRUE(heap.deallocate(cell));
    EXPECT_EQ(0u, heap.getheader()->classpages[3]);
    EXPECT_EQ(0u, heap.getheader()->partialhead[3]);
    EXPECT_EQ(0u, leg(cellpage).flags);
    EXPECT_EQ(1u, leg(cellpage).getrunpages());
    EXPECT_EQ(cellpage, heap.getheader()->freerover);
    EXPECT_TRUE(allzero(heap.w2h(cellpage * page), page));
    EXPECT_TRUE(heap.deallocate(keep));
}

TEST_F(HeapTest, KeptEmptyCellPageStaysForItsClass) {
    ASSERT_TRUE(heap.setkeeppages(1));
    void * cell = heap.allocate(16);
    void * const was = cell;
    std::uint32_t const cellpage = pageof(cell);
    ASSERT_TRUE(heap.deallocate(cell));
    EXPECT_EQ(heap_t::leg_kept, leg(cellpage).flags);
    EXPECT_EQ(cellpage, heap.getheader()->partialhead[4]);
    EXPECT_EQ(0u, heap.getsize(was));
    void * again = heap.allocate(16);
    EXPECT_EQ(was, again);
    EXPECT_EQ(heap_t::leg_busy, leg(cellpage).flags);
}

TEST_F(HeapTest, AdjacentFreedBlocksMergeAndTheEndIsTrimmed) {
    void * a = heap.allocate(page);
    void * b = heap.allocate(page);
    void * c = heap.allocate(page);
    std::uint32_t const pa = pageof(a);
    ASSERT_EQ(pa + 1, pageof(b));
    ASSERT_EQ(pa + 2, pageof(c));
    EXPECT_EQ(26u, extentpages());
    ASSERT_TRUE(heap.deallocate(a));
    ASSERT_TRUE(heap.deallocate(b));
    EXPECT_EQ(2u, leg(pa).getrunpages());
    EXPECT_EQ(0u, leg(pa + 1).getrunpages());
    EXPECT_EQ(pa, leg(0).getringnext());
    EXPECT_EQ(pa, leg(0).getringprev());
    ASSERT_TRUE(heap.deallocate(c));
    EXPECT_EQ(23u, npages());
    EXPECT_EQ(23u, extentpages());
    EXPECT_EQ(0u, leg(0).getringnext());
    EXPECT_EQ(0u, heap.getheader()->freerover);
}

// Three neighbouring blocks of 1, 2 and 3 pages, freed in every order, end
// as one run of 6 pages, whichever neighbours each free merges with.
class HeapMerging : public HeapTest, public testing::WithParamInterface<std::array<int, 3>> {};

TEST_P(HeapMerging, NeighbouringBlocksFreedInAnyOrderBecomeOneRun) {
    void * blocks[3] = {heap.allocate(page), heap.allocate(2 * page), heap.allocate(3 * page)};
    void * keep = heap.allocate(page);  // so the run is not trimmed away
    std::uint32_t const pa = pageof(blocks[0]);
    ASSERT_EQ(pa + 1, pageof(blocks[1]));
    ASSERT_EQ(pa + 3, pageof(blocks[2]));
    for (int i : GetParam()) ASSERT_TRUE(heap.deallocate(blocks[i]));
    EXPECT_EQ(6u, leg(pa).getrunpages());
    EXPECT_EQ(0u, leg(pa + 1).getrunpages());
    EXPECT_EQ(0u, leg(pa + 3).getrunpages());
    EXPECT_EQ(pa, leg(0).getringnext());
    EXPECT_EQ(pa, leg(0).getringprev());
    EXPECT_EQ(0u, leg(pa).getringprev());
    EXPECT_EQ(0u, leg(pa).getringnext());
    EXPECT_EQ(pa, heap.getheader()->freerover);
    EXPECT_EQ(heap.w2p(pa * page), heap.allocate(6 * page));
    EXPECT_TRUE(heap.deallocate(keep));
}

INSTANTIATE_TEST_SUITE_P(Heap, HeapMerging,
                         testing::Values(std::array<int, 3>{0, 1, 2}, std::array<int, 3>{0, 2, 1},
                                         std::array<int, 3>{1, 0, 2}, std::array<int, 3>{1, 2, 0},
                                         std::array<int, 3>{2, 0, 1}, std::array<int, 3>{2, 1, 0}));

// Runs on both sides of a freed block, with other runs further off, so the
// place is found walking forwards from a rover below and backwards from one above.
TEST_F(HeapTest, AFreedBlockFindsItsPlaceFromEitherSideOfTheRover) {
    std::vector<void *> blocks;
    for (int i = 0; i < 9; ++i) blocks.push_back(heap.allocate(page));
    std::uint32_t const pa = pageof(blocks[0]);
    // Runs at blocks 1, 3, 5 and 7; the rover is left at the last one freed.
    for (int i : {1, 3, 5, 7}) ASSERT_TRUE(heap.deallocate(blocks[i]));
    ASSERT_EQ(pa + 7, heap.getheader()->freerover);
    ASSERT_TRUE(heap.deallocate(blocks[2]));  // below the rover: merges 1 to 3
    EXPECT_EQ(3u, leg(pa + 1).getrunpages());
    EXPECT_EQ(pa + 1, heap.getheader()->freerover);
    ASSERT_TRUE(heap.deallocate(blocks[6]));  // above the rover: merges 5 to 7
    EXPECT_EQ(3u, leg(pa + 5).getrunpages());
    EXPECT_EQ(pa + 5, leg(pa + 1).getringnext());
    EXPECT_EQ(pa + 1, leg(pa + 5).getringprev());
    EXPECT_EQ(pa + 1, leg(0).getringnext());
    EXPECT_EQ(pa + 5, leg(0).getringprev());
    for (int i : {0, 4, 8}) ASSERT_TRUE(heap.deallocate(blocks[i]));
    EXPECT_EQ(23u, npages());
}

TEST_F(HeapTest, RunsAreFoundFromTheRoverAndSplit) {
    void * a = heap.allocate(3 * page);
    void * b = heap.allocate(page);
    std::uint32_t const pa = pageof(a);
    ASSERT_TRUE(heap.deallocate(a));
    void * c = heap.allocate(page);
    EXPECT_EQ(pa, pageof(c));
    EXPECT_EQ(pa + 1, heap.getheader()->freerover);
    EXPECT_EQ(2u, leg(pa + 1).getrunpages());
    void * d = heap.allocate(2 * page);
    EXPECT_EQ(pa + 1, pageof(d));
    EXPECT_EQ(0u, heap.getheader()->freerover);
    for (void * p : {b, c, d}) {
        void * q = p;
        EXPECT_TRUE(heap.deallocate(q));
    }
}

TEST_F(HeapTest, OnlyTheMissingPagesAreCommittedForTheLastRun) {
    ASSERT_TRUE(heap.settrailpages(8));
    void * a = heap.allocate(page);
    void * b = heap.allocate(2 * page);
    std::uint32_t const pb = pageof(b);
    ASSERT_TRUE(heap.deallocate(b));  // two free pages stay at the end
    EXPECT_EQ(26u, extentpages());
    void * c = heap.allocate(3 * page);
    EXPECT_EQ(pb, pageof(c));
    EXPECT_EQ(27u, npages());
    EXPECT_EQ(27u, extentpages());
    EXPECT_EQ(3u, leg(pb).getblockpages());
    EXPECT_TRUE(heap.deallocate(a));
}

TEST_F(HeapTest, DeallocateRefusesWhatStartsNoAllocation) {
    void * cell = heap.allocate(64);
    void * block = heap.allocate(2 * page);
    void * freed = heap.allocate(page);
    void * const freedwas = freed;
    ASSERT_TRUE(heap.deallocate(freed));
    heap_t other(1 << 16, false, false);
    void * foreign = other.allocate(64);

    std::vector<void *> refused = {
        heap.w2p(0),                                 // header
        heap.w2p(page + 88),                         // legend
        heap.w2p(npages() * page),                   // beyond the pages in use
        static_cast<unsigned char *>(cell) + 8,      // inside a cell
        static_cast<unsigned char *>(cell) + 64,     // a free cell
        static_cast<unsigned char *>(block) + 8,     // inside a block's first page
        static_cast<unsigned char *>(block) + page,  // second page of a block
        freedwas,                                    // a block freed already
        foreign,                                     // another heap's
    };
    for (void * p : refused) {
        void * q = p;
        EXPECT_FALSE(heap.deallocate(q)) << heap.h2w(p);
        EXPECT_EQ(p, q);
        EXPECT_EQ(0u, heap.getsize(p));
    }
    void * none = nullptr;
    EXPECT_TRUE(heap.deallocate(none));
    EXPECT_TRUE(heap.deallocate(cell));
    EXPECT_TRUE(heap.deallocate(block));
}

TEST_F(HeapTest, DeallocateEverythingEmptiesTheHeap) {
    std::vector<void *> held;
    for (std::uint32_t size : {8u, 8u, 24u, 300u, 2048u, 3000u, 20000u}) {
        void * p = heap.allocate(size);
        std::memset(p, 0xEE, size);
        held.push_back(p);
    }
    EXPECT_LT(23u, npages());
    heap.deallocate(true);
    EXPECT_EQ(23u, npages());
    EXPECT_EQ(23u, extentpages());
    EXPECT_EQ(0u, heap.getheader()->watchhead);
    for (std::uint32_t k = 0; k < 12; ++k) {
        EXPECT_EQ(0u, heap.getheader()->classpages[k]);
        EXPECT_EQ(0u, heap.getheader()->partialhead[k]);
        EXPECT_EQ(0u, heap.getheader()->fullhead[k]);
    }
    for (void * p : held) EXPECT_EQ(0u, heap.getsize(p));
    void * again = heap.allocate(20000);
    EXPECT_TRUE(allzero(again, 20000));
}

TEST_F(HeapTest, DeallocateEverythingWithoutTrimKeepsThePages) {
    void * cell = heap.allocate(8);
    void * block = heap.allocate(3 * page);
    ASSERT_NE(nullptr, cell);
    ASSERT_NE(nullptr, block);
    std::uint32_t const used = npages();
    heap.deallocate(false);
    EXPECT_EQ(used, npages());
    EXPECT_EQ(used, extentpages());
    EXPECT_EQ(0u, heap.getsize(block));
    EXPECT_EQ(0u, heap.getheader()->classpages[3]);
    // One run holds every freed page; trimming later gives it back.
    EXPECT_EQ(23u, leg(0).getringnext());
    EXPECT_EQ(used - 23, leg(23).getrunpages());
    heap.deallocate(true);
    EXPECT_EQ(23u, npages());
    EXPECT_EQ(23u, extentpages());
    heap.deallocate(true);  // nothing left to free or give back
    EXPECT_EQ(23u, npages());
}

TEST_F(HeapTest, MixedWorkKeepsAllocationsApartAndZeroed) {
    // A fixed pseudo-random run of allocations, frees and moves; every live
    // allocation keeps its own bytes and every new one starts zeroed.
    ASSERT_TRUE(heap.create(32u << 20, false, false));
    struct live_t {
        void * p;
        std::uint32_t size;
        unsigned char mark;
    };
    std::vector<live_t> live;
    std::uint32_t seed = 12345;
    auto const next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
    for (int step = 0; step < 4000; ++step) {
        std::uint32_t const r = next();
        if (live.empty() || r % 3 != 0) {
            std::uint32_t const size = 1 + next() % (r % 7 == 0 ? 60000 : 300);
            void * p = heap.allocate(size);
            ASSERT_NE(nullptr, p);
            ASSERT_TRUE(allzero(p, size));
            unsigned char const mark = static_cast<unsigned char>(1 + step % 250);
            std::memset(p, mark, size);
            live.push_back({p, size, mark});
        } else {
            std::size_t const i = next() % live.size();
            if (r % 2 == 0) {
                std::uint32_t const size = 1 + next() % 5000;
                ASSERT_TRUE(heap.reallocate(live[i].p, size, true)) << step;
                std::uint32_t const kept = size < live[i].size ? size : live[i].size;
                for (std::uint32_t b = 0; b < kept; ++b)
                    ASSERT_EQ(live[i].mark, static_cast<unsigned char *>(live[i].p)[b]);
                std::memset(live[i].p, live[i].mark, size);
                live[i].size = size;
            } else {
                ASSERT_TRUE(heap.deallocate(live[i].p));
                live[i] = live.back();
                live.pop_back();
            }
        }
    }
    for (live_t const & a : live) {
        ASSERT_GE(heap.getsize(a.p), a.size);
        for (std::uint32_t b = 0; b < a.size; ++b) ASSERT_EQ(a.mark, static_cast<unsigned char *>(a.p)[b]);
    }
    EXPECT_LT(1024u, heap.getheader()->legcapacity);  // the legend has grown on the way
    for (live_t & a : live) ASSERT_TRUE(heap.deallocate(a.p));
    // Only the header and the legend are left: the pages below the legend
    // are one free run, and nothing lies above it.
    kvn::heaphdr_t const & h = *heap.getheader();
    std::uint32_t const legpage = h.legheap / page;
    EXPECT_EQ(legpage + (h.legcapacity * 88 + page - 1) / page, npages());
    if (legpage > 1) {
        EXPECT_EQ(1u, leg(0).getringnext());
        EXPECT_EQ(1u, leg(0).getringprev());
        EXPECT_EQ(legpage - 1, leg(1).getrunpages());
    }
}

// ---- the legend grows and moves -------------------------------------------------------

TEST(HeapLegend, GrowsAtTheEndAndMovesDownWhenRoomIsFreed) {
    heap_t heap(8 << 20, false, false);
    ASSERT_TRUE(heap.iscreated());
    void * big = heap.allocate(1002 * page);  // npages would become 1025
    ASSERT_NE(nullptr, big);
    kvn::heaphdr_t const & h = *heap.getheader();
    EXPECT_EQ(2048u, h.legcapacity);
    EXPECT_EQ(1025u * page, h.legheap);
    EXPECT_EQ(1025u + 44u, h.npages);
    EXPECT_EQ(heap_t::leg_legend, heap.getlegend(1025)->flags);
    EXPECT_EQ(44u, heap.getlegend(1025)->getblockpages());
    // The first legend's pages are a free run now.
    EXPECT_EQ(0u, heap.getlegend(1)->flags);
    EXPECT_EQ(22u, heap.getlegend(1)->getrunpages());
    EXPECT_EQ(1002u, heap.getlegend(23)->getblockpages());

    // Freeing the block makes a run below the legend that can hold it.
    ASSERT_TRUE(heap.deallocate(big));
    EXPECT_EQ(page, h.legheap);
    EXPECT_EQ(2048u, h.legcapacity);
    EXPECT_EQ(1u + 44u, h.npages);
    std::uint32_t size = 0;
    ASSERT_TRUE(heap.getextent(size));
    EXPECT_EQ(45u * page, size);
    void * p = heap.allocate(100);
    EXPECT_EQ(45u, heap.h2w(p) / page);
}

// A run of exactly the legend's size below it takes the legend whole; the
// old legend at the end is then given back.
TEST(HeapLegend, MovesIntoARunOfExactlyItsSize) {
    heap_t heap(8 << 20, false, false);
    void * a = heap.allocate(44 * page);   // pages 23 to 66
    void * b = heap.allocate(958 * page);  // to page 1024: the legend grows to 1025
    void * c = heap.allocate(22 * page);   // the first legend's pages, 1 to 22
    ASSERT_NE(nullptr, b);
    kvn::heaphdr_t const & h = *heap.getheader();
    ASSERT_EQ(1025u * page, h.legheap);
    ASSERT_EQ(1u, heap.h2w(c) / page);
    ASSERT_EQ(0u, h.freerover);

    ASSERT_TRUE(heap.deallocate(a));
    EXPECT_EQ(23u * page, h.legheap);
    EXPECT_EQ(heap_t::leg_legend, heap.getlegend(23)->flags);
    EXPECT_EQ(44u, heap.getlegend(23)->getblockpages());
    EXPECT_EQ(1025u, h.npages);
    std::uint32_t size = 0;
    ASSERT_TRUE(heap.getextent(size));
    EXPECT_EQ(1025u * page, size);
    EXPECT_EQ(0u, h.freerover);
    EXPECT_EQ(0u, heap.getlegend(0)->getringnext());
    void * d = heap.allocate(page);
    EXPECT_EQ(1025u, heap.h2w(d) / page);
}

// One request far past the legend's capacity doubles it as often as needed.
TEST(HeapLegend, DoublesTwiceForOneLargeRequest) {
    heap_t heap(16 << 20, false, false);
    void * big = heap.allocate(2100 * page);  // 2123 pages and a legend of 2048 would not fit in 2048
    ASSERT_NE(nullptr, big);
    kvn::heaphdr_t const & h = *heap.getheader();
    EXPECT_EQ(4096u, h.legcapacity);
    EXPECT_EQ(2123u * page, h.legheap);
    EXPECT_EQ(2123u + 88u, h.npages);
    EXPECT_EQ(88u, heap.getlegend(2123)->getblockpages());
    EXPECT_EQ(2100u, heap.getlegend(23)->getblockpages());
}

// A request that would need a bigger legend than the range has room for
// fails and changes nothing; one that fits the present legend still works.
TEST(HeapLegend, ARequestThatLeavesNoRoomForTheLegendFails) {
    heap_t heap(1030 * page - heap_t::basebytes, false, false);
    kvn::heaphdr_t const & h = *heap.getheader();
    ASSERT_EQ(1030u, h.maxpages);
    EXPECT_EQ(nullptr, heap.allocate(1002 * page));
    EXPECT_EQ(23u, h.npages);
    EXPECT_EQ(1024u, h.legcapacity);
    std::uint32_t size = 0;
    ASSERT_TRUE(heap.getextent(size));
    EXPECT_EQ(23u * page, size);
    void * p = heap.allocate(1001 * page);  // npages 1024, the legend's capacity
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1024u, h.npages);
    EXPECT_EQ(page, h.legheap);
}

// ---- exhaustion -------------------------------------------------------------------------

TEST(HeapExhaustion, AFullHeapAnswersNullAndStaysUsable) {
    heap_t heap(2 * page, false, false);  // room for two pages after the legend
    ASSERT_TRUE(heap.iscreated());
    EXPECT_EQ(nullptr, heap.allocate(3 * page));
    void * a = heap.allocate(page);
    ASSERT_NE(nullptr, a);
    void * cell = heap.allocate(8);
    ASSERT_NE(nullptr, cell);
    EXPECT_EQ(nullptr, heap.allocate(page));
    std::memset(a, 0x11, 16);
    void * moved = a;
    EXPECT_FALSE(heap.reallocate(moved, 2 * page, true));
    EXPECT_EQ(a, moved);
    EXPECT_EQ(0x11, *static_cast<unsigned char *>(a));
    EXPECT_TRUE(heap.deallocate(a));
    EXPECT_NE(nullptr, heap.allocate(page));
}

// The last run at the end cannot be lengthened past the reserved range: the
// allocation fails and the run is still there for the next one.
TEST(HeapExhaustion, ARunThatCannotGrowStaysFindable) {
    heap_t heap(2 * page, false, false);  // pages 23 and 24 after the legend
    ASSERT_TRUE(heap.settrailpages(8));
    void * a = heap.allocate(page);
    void * b = heap.allocate(page);
    ASSERT_EQ(24u, heap.h2w(b) / page);
    ASSERT_TRUE(heap.deallocate(b));  // a one-page run at the end, kept
    EXPECT_EQ(nullptr, heap.allocate(2 * page));
    EXPECT_EQ(24u, heap.getheader()->freerover);
    EXPECT_EQ(24u, heap.getlegend(0)->getringprev());
    void * again = heap.allocate(page);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(24u, heap.h2w(again) / page);
    void * cell = heap.allocate(8);  // no page is left for a cell page
    EXPECT_EQ(nullptr, cell);
    EXPECT_TRUE(heap.deallocate(a));
}

// ---- reallocation -------------------------------------------------------------------------

TEST_F(HeapTest, ReallocateMovesACellAndKeepsItsBytes) {
    void * p = heap.allocate(100);
    for (int i = 0; i < 100; ++i) static_cast<unsigned char *>(p)[i] = static_cast<unsigned char>(i);
    void * const was = p;
    EXPECT_FALSE(heap.reallocate(p, 300, false));
    EXPECT_EQ(was, p);
    ASSERT_TRUE(heap.reallocate(p, 300, true));
    EXPECT_NE(was, p);
    EXPECT_EQ(512u, heap.getsize(p));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(i, static_cast<unsigned char *>(p)[i]);
    EXPECT_TRUE(allzero(static_cast<unsigned char *>(p) + 100, 412));
    EXPECT_EQ(0u, heap.getsize(was));
}

TEST_F(HeapTest, ReallocateWithinTheClassKeepsTheCell) {
    void * p = heap.allocate(100);
    void * const was = p;
    EXPECT_TRUE(heap.reallocate(p, 65, false));
    EXPECT_TRUE(heap.reallocate(p, 128, false));
    EXPECT_EQ(was, p);
    EXPECT_FALSE(heap.reallocate(p, 64, false));  // belongs in the class below
    void * small = heap.allocate(8);
    EXPECT_TRUE(heap.reallocate(small, 3, false));  // below the smallest cell
}

TEST_F(HeapTest, ReallocateCutsAndMovesBlocks) {
    void * p = heap.allocate(3 * page);
    void * keep = heap.allocate(page);  // so the cut tail is not trimmed away
    std::uint32_t const pp = pageof(p);
    void * const was = p;
    EXPECT_TRUE(heap.reallocate(p, 3 * page - 1, false));
    EXPECT_TRUE(heap.reallocate(p, 5000, false));
    EXPECT_EQ(was, p);
    EXPECT_EQ(2u * page, heap.getsize(p));
    EXPECT_EQ(1u, leg(pp + 2).getrunpages());  // the tail is a free run
    EXPECT_FALSE(heap.reallocate(p, 4 * page, false));
    static_cast<unsigned char *>(p)[0] = 9;
    ASSERT_TRUE(heap.reallocate(p, 1000, true));
    EXPECT_EQ(1024u, heap.getsize(p));
    EXPECT_EQ(9, static_cast<unsigned char *>(p)[0]);
    ASSERT_TRUE(heap.reallocate(p, 4 * page, true));
    EXPECT_EQ(4u * page, heap.getsize(p));
    EXPECT_EQ(9, static_cast<unsigned char *>(p)[0]);
    EXPECT_TRUE(heap.deallocate(keep));
}

TEST_F(HeapTest, ACutTailMergesWithTheRunAfterIt) {
    void * a = heap.allocate(4 * page);
    void * b = heap.allocate(2 * page);
    void * keep = heap.allocate(page);
    std::uint32_t const pa = pageof(a);
    ASSERT_TRUE(heap.deallocate(b));
    EXPECT_TRUE(heap.reallocate(a, page, false));
    EXPECT_EQ(page, heap.getsize(a));
    EXPECT_EQ(1u, leg(pa).getblockpages());
    EXPECT_EQ(5u, leg(pa + 1).getrunpages());
    EXPECT_EQ(0u, leg(pa + 4).getrunpages());
    EXPECT_EQ(pa + 1, leg(0).getringnext());
    EXPECT_EQ(pa + 1, leg(0).getringprev());
    EXPECT_TRUE(heap.deallocate(keep));
    EXPECT_TRUE(heap.deallocate(a));
}

TEST_F(HeapTest, ACutAtTheEndGivesTheTailBack) {
    void * a = heap.allocate(5 * page);
    std::memset(a, 0x77, 5 * page);
    EXPECT_EQ(28u, extentpages());
    EXPECT_TRUE(heap.reallocate(a, 2 * page - 1, false));
    EXPECT_EQ(25u, npages());
    EXPECT_EQ(25u, extentpages());
    EXPECT_EQ(0x77, static_cast<unsigned char *>(a)[2 * page - 1]);
    void * b = heap.allocate(3 * page);  // the tail's pages come back zeroed
    EXPECT_EQ(25u, pageof(b));
    EXPECT_TRUE(allzero(b, 3 * page));
}

// Shrinking moves a cell to the class of the new size, and a block into a
// cell only when the new size is a cell's; otherwise the block is cut in place.
TEST_F(HeapTest, ShrinkingMovesToTheSmallerClassOrCutsInPlace) {
    void * p = heap.allocate(100);
    for (int i = 0; i < 100; ++i) static_cast<unsigned char *>(p)[i] = static_cast<unsigned char>(i + 1);
    void * const was = p;
    EXPECT_FALSE(heap.reallocate(p, 10, false));
    EXPECT_EQ(was, p);
    ASSERT_TRUE(heap.reallocate(p, 10, true));
    EXPECT_NE(was, p);
    EXPECT_EQ(16u, heap.getsize(p));
    for (int i = 0; i < 10; ++i) EXPECT_EQ(i + 1, static_cast<unsigned char *>(p)[i]);
    EXPECT_TRUE(allzero(static_cast<unsigned char *>(p) + 10, 6));
    EXPECT_EQ(0u, heap.getsize(was));

    void * block = heap.allocate(3 * page);
    void * const blockwas = block;
    ASSERT_TRUE(heap.reallocate(block, 3000, true));
    EXPECT_EQ(blockwas, block);
    EXPECT_EQ(page, heap.getsize(block));
    // A block that already has the pages stays, even for a cell's size.
    ASSERT_TRUE(heap.reallocate(block, 2048, true));
    EXPECT_EQ(blockwas, block);
    EXPECT_EQ(page, heap.getsize(block));

    void * wide = heap.allocate(3 * page);
    void * const widewas = wide;
    ASSERT_TRUE(heap.reallocate(wide, 2048, true));
    EXPECT_NE(widewas, wide);
    EXPECT_EQ(2048u, heap.getsize(wide));
}

TEST_F(HeapTest, ReallocateOfNullAndToZero) {
    void * p = nullptr;
    EXPECT_TRUE(heap.reallocate(p, 40, false));
    EXPECT_EQ(64u, heap.getsize(p));
    EXPECT_TRUE(heap.reallocate(p, 0, false));
    EXPECT_EQ(nullptr, p);
    void * none = nullptr;
    EXPECT_TRUE(heap.reallocate(none, 0, false));
    EXPECT_EQ(nullptr, none);
    void * inside = heap.w2p(page * 23 + 8);
    EXPECT_FALSE(heap.reallocate(inside, 16, true));
    void * const was = inside;
    EXPECT_FALSE(heap.reallocate(inside, 0, true));
    EXPECT_EQ(was, inside);
}

// ---- ranges -----------------------------------------------------------------------------

TEST_F(HeapTest, ValidRangesAreCutToTheRoom) {
    void * p = heap.allocate(100);  // a 128-byte cell
    std::uint32_t count = 50;
    EXPECT_TRUE(heap.isvalid(p, 100, count));
    EXPECT_EQ(28u, count);
    count = 0;
    EXPECT_TRUE(heap.isvalid(p, 127, count));
    EXPECT_EQ(0u, count);
    count = 1;
    EXPECT_FALSE(heap.isvalid(p, 128, count));
    EXPECT_FALSE(heap.isvalid(static_cast<unsigned char *>(p) + 1, 0, count));
    EXPECT_FALSE(heap.isvalid(nullptr, 0, count));
}

TEST_F(HeapTest, FillCopyAndCompareStayInsideAllocations) {
    void * a = heap.allocate(16);
    void * b = heap.allocate(32);
    EXPECT_EQ(6u, heap.filldata(a, 10, 100, 0x41));
    EXPECT_EQ(0u, heap.filldata(a, 16, 1, 0x41));
    EXPECT_EQ(0x41, static_cast<unsigned char *>(a)[15]);
    EXPECT_EQ(0, static_cast<unsigned char *>(a)[9]);
    // min(count, source room 6, target room 32)
    EXPECT_EQ(6u, heap.copydata(b, 0, a, 10, 20));
    EXPECT_EQ(0x41, static_cast<unsigned char *>(b)[5]);
    EXPECT_EQ(0u, heap.copydata(b, 0, nullptr, 0, 4));
    EXPECT_TRUE(heap.comparedata(a, 10, b, 0, 6).eq());
    EXPECT_TRUE(heap.comparedata(a, 10, b, 0, 100).lt());  // 6 bytes against 32
    EXPECT_TRUE(heap.comparedata(b, 0, a, 10, 100).gt());
    EXPECT_TRUE(heap.comparedata(a, 0, b, 0, 16).lt());  // 0 against 0x41
    EXPECT_TRUE(heap.comparedata(b, 0, a, 0, 16).gt());
    EXPECT_TRUE(heap.comparedata(a, 0, nullptr, 0, 16).nd());
    EXPECT_TRUE(heap.comparedata(nullptr, 0, a, 0, 16).nd());
    // min(count, source room 32, target room 6)
    EXPECT_EQ(6u, heap.copydata(a, 10, b, 0, 32));
    EXPECT_EQ(0u, heap.copydata(nullptr, 0, b, 0, 4));
}

// The forms on an address with an offset answer as the two-argument forms.
TEST_F(HeapTest, RangeCallsOnAddressesWithOffsets) {
    using kvn::hdloff_t;
    using kvn::ptroff_t;
    void * a = heap.allocate(16);
    void * b = heap.allocate(32);
    std::uint32_t count = 50;
    EXPECT_TRUE(heap.isvalid(hdloff_t(a, 10), count));
    EXPECT_EQ(6u, count);
    count = 1;
    EXPECT_FALSE(heap.isvalid(hdloff_t(a, 16), count));
    EXPECT_FALSE(heap.isvalid(hdloff_t(nullptr, 16), count));  // an offset with no base
    EXPECT_FALSE(heap.isvalid(hdloff_t(), count));
    EXPECT_FALSE(heap.isvalid(hdloff_t(static_cast<unsigned char *>(a) + 1, 0), count));
    EXPECT_TRUE(heap.isvalid(ptroff_t(b, 31), count));
    EXPECT_EQ(1u, count);

    EXPECT_EQ(6u, heap.filldata(ptroff_t(a, 10), 100, 0x41));
    EXPECT_EQ(0u, heap.filldata(ptroff_t(a, 16), 1, 0x41));
    EXPECT_EQ(0u, heap.filldata(ptroff_t(), 1, 0x41));
    EXPECT_EQ(0x41, static_cast<unsigned char *>(a)[15]);
    EXPECT_EQ(0, static_cast<unsigned char *>(a)[9]);
    // min(count, source room 6, target room 30); a writable place serves as source.
    EXPECT_EQ(6u, heap.copydata(ptroff_t(b, 2), ptroff_t(a, 10), 20));
    EXPECT_EQ(0x41, static_cast<unsigned char *>(b)[7]);
    EXPECT_EQ(0, static_cast<unsigned char *>(b)[8]);
    EXPECT_EQ(0u, heap.copydata(ptroff_t(b, 0), hdloff_t(nullptr, 4), 4));
    EXPECT_EQ(0u, heap.copydata(ptroff_t(nullptr, 4), hdloff_t(a, 0), 4));
    EXPECT_TRUE(heap.comparedata(hdloff_t(a, 10), hdloff_t(b, 2), 6).eq());
    EXPECT_TRUE(heap.comparedata(hdloff_t(a, 10), hdloff_t(b, 2), 100).lt());  // 6 bytes against 30
    EXPECT_TRUE(heap.comparedata(hdloff_t(b, 2), hdloff_t(a, 10), 100).gt());
    EXPECT_TRUE(heap.comparedata(hdloff_t(a, 0), hdloff_t(b, 2), 6).lt());
    EXPECT_TRUE(heap.comparedata(hdloff_t(a, 0), hdloff_t(), 16).nd());
}

TEST_F(HeapTest, OffsetsAndAddressesConvert) {
    EXPECT_EQ(nullptr, heap.w2p(heap_t::nil));
    EXPECT_EQ(nullptr, heap.w2h(heap_t::nil));
    EXPECT_EQ(heap_t::nil, heap.h2w(nullptr));
    void * p = heap.allocate(8);
    EXPECT_EQ(p, heap.w2p(heap.h2w(p)));
    EXPECT_TRUE(heap.isallocd(p));
    EXPECT_FALSE(heap.isallocd(heap.w2p(npages() * page)));
    EXPECT_FALSE(heap.isallocd(nullptr));
    std::uint32_t const maxpages = heap.getheader()->maxpages;
    EXPECT_NE(nullptr, heap.w2p(maxpages * page - 1));
    EXPECT_EQ(nullptr, heap.w2p(maxpages * page));  // past the reserved range
    unsigned char const * const start = static_cast<unsigned char const *>(heap.w2h(0));
    EXPECT_EQ(heap_t::nil, heap.h2w(start - 1));  // the range's own record, before offset 0
    EXPECT_RAISES(kvn::err_nilhdl, heap_t::verify(nullptr));
    EXPECT_EQ(p, heap_t::verify(p));
}

// ---- header ------------------------------------------------------------------------------

TEST_F(HeapTest, RootsAndAttributesAreBounded) {
    EXPECT_TRUE(heap.setroot(974, 0xDEADBEEF));
    EXPECT_EQ(0xDEADBEEFu, heap.getroot(974));
    EXPECT_RAISES(kvn::err_index, heap.getroot(975));
    EXPECT_FALSE(heap.setroot(975, 1));
    EXPECT_TRUE(heap.setattr(31, true));
    EXPECT_TRUE(heap.getattr(31));
    EXPECT_FALSE(heap.getattr(30));
    EXPECT_TRUE(heap.setattr(31, false));
    EXPECT_FALSE(heap.getattr(31));
    EXPECT_RAISES(kvn::err_index, heap.getattr(32));
    EXPECT_FALSE(heap.setattr(32, true));
}

// ---- copies --------------------------------------------------------------------------------

TEST_F(HeapTest, CopiesShareTheRange) {
    void * p = heap.allocate(200);
    heap_t copy(heap);
    EXPECT_TRUE(copy == heap);
    EXPECT_EQ(256u, copy.getsize(p));
    heap.destroy();
    EXPECT_FALSE(heap.iscreated());
    // The copy still holds the range.
    EXPECT_EQ(256u, copy.getsize(p));
    std::memset(p, 1, 200);
    EXPECT_TRUE(copy.deallocate(p));
    heap_t other(1 << 16, false, false);
    EXPECT_TRUE(copy != other);
    EXPECT_TRUE(heap_t::compare(heap, copy).lt());
    EXPECT_TRUE(heap_t::compare(copy, heap).gt());
    EXPECT_EQ(heap_t::compare(copy, other).lt(), heap_t::compare(other, copy).gt());
    EXPECT_FALSE(heap_t::compare(copy, other).eq());
}

TEST_F(HeapTest, AssignmentSharesTheRangeAndLetsGoOfTheOld) {
    void * p = heap.allocate(200);
    heap_t other(1 << 16, false, false);
    void * q = other.allocate(8);
    heap_t copy;
    copy = heap;
    EXPECT_TRUE(copy == heap);
    EXPECT_TRUE(copy.iscreated());
    EXPECT_EQ(256u, copy.getsize(p));
    heap_t & same = copy;
    copy = same;
    EXPECT_TRUE(copy == heap);
    EXPECT_EQ(256u, copy.getsize(p));

    copy = other;
    EXPECT_TRUE(copy == other);
    EXPECT_EQ(0u, copy.getsize(p));
    other.destroy();
    EXPECT_EQ(8u, copy.getsize(q));  // the copy holds the range
    EXPECT_EQ(256u, heap.getsize(p));

    copy = heap_t();
    EXPECT_FALSE(copy.iscreated());
    EXPECT_TRUE(copy == heap_t::sample());
}

// ---- the per-thread block ------------------------------------------------------------------

// Reaches the calls a block object uses to live in its own heap's range.
struct cloaked_t : heap_t {
    explicit cloaked_t(kvn::heapmem_t * mem) noexcept : heap_t(mem) {}
    using heap_t::detachmem;
    using heap_t::makecloaked;
    using heap_t::owntrailpages;
    using heap_t::releasemem;
};

TEST(HeapCloak, RefusesWhatCannotBeCarved) {
    kvn::heapmem_t * mem = reinterpret_cast<kvn::heapmem_t *>(&mem);
    EXPECT_EQ(nullptr, cloaked_t::makecloaked(0, 16, mem));
    EXPECT_EQ(nullptr, mem);
    EXPECT_EQ(nullptr, cloaked_t::makecloaked(1 << 20, 0, mem));
    EXPECT_EQ(nullptr, cloaked_t::makecloaked(1 << 20, page, mem));  // more than the record's page holds
    EXPECT_EQ(nullptr, mem);
}

TEST(HeapCloak, AnObjectCarvedFromTheRangeRunsAHeapOverIt) {
    kvn::heapmem_t * mem = nullptr;
    void * const place = cloaked_t::makecloaked(1 << 20, 1024, mem);
    ASSERT_NE(nullptr, place);
    ASSERT_NE(nullptr, mem);
    unsigned char const * const b = static_cast<unsigned char const *>(place);
    EXPECT_TRUE(std::all_of(b, b + 1024, [](unsigned char c) { return c == 0; }));
    cloaked_t heap(mem);
    ASSERT_TRUE(heap.iscreated());
    EXPECT_EQ(256u, heap.getheader()->maxpages);
    EXPECT_EQ(heap_t::nil, heap.h2w(place));  // the object lies before offset 0
    void * p = heap.allocate(100);
    EXPECT_EQ(128u, heap.getsize(p));
    EXPECT_EQ(mem, heap.detachmem());
    EXPECT_FALSE(heap.iscreated());
    cloaked_t::releasemem(mem);
}

// The system calls that make and change a heap's pages, counted while the
// counter lives.
class pagecalls_t {
public:
    pagecalls_t() : calls_{{"mmap", 0, 0}, {"munmap", 0, 0}, {"mprotect", 0, 0}, {"madvise", 0, 0}} {}
    std::uint32_t count() const {
        std::uint32_t n = 0;
        for (kvntest::syscallfault_t const & c : calls_) n += c.calls();
        return n;
    }

private:
    kvntest::syscallfault_t calls_[4];
};

// A batch of cells taken and given back, then a block of five pages: the
// pages the cells fill empty again and fall free at the end of the heap.
void cycle(heap_t & heap) {
    std::vector<void *> held(256);
    for (void *& p : held) p = heap.allocate(64);
    void * block = heap.allocate(5 * page);
    for (void *& p : held) EXPECT_TRUE(heap.deallocate(p));
    EXPECT_TRUE(heap.deallocate(block));
}

std::uint32_t extentof(heap_t const & heap) {
    std::uint32_t size = 0;
    EXPECT_TRUE(heap.getextent(size));
    return size;
}

using HeapOwnTrail = kvntest::faulttest_t;

// A heap the library makes for itself (the per-thread heap is one) keeps
// the free pages at its end committed, so that a steady cycle of taking and
// giving back memory makes no system call; a heap a caller makes keeps its
// default of none, giving them back and committing them again each cycle,
// unless the caller asks for trailing pages too.
TEST_F(HeapOwnTrail, ALibraryHeapKeepsItsTrailingPagesAndACallersGivesThemBack) {
    kvn::heapmem_t * mem = nullptr;
    ASSERT_NE(nullptr, cloaked_t::makecloaked(1 << 20, 64, mem));
    cloaked_t own(mem);
    heap_t callers(1 << 20, false, false);
    heap_t asked(1 << 20, false, false);
    ASSERT_TRUE(own.iscreated() && callers.iscreated() && asked.iscreated());
    ASSERT_TRUE(asked.settrailpages(16));
    heap_t * const local = kvn::thread_t::osgetlocal();
    ASSERT_NE(nullptr, local);

    struct row_t {
        char const * name;
        heap_t * heap;
        std::uint32_t trailpages;  // the heap's setting
        bool givesback;
    } const rows[] = {
        {"a heap the library makes", &own, cloaked_t::owntrailpages, false},
        {"the per-thread heap", local, cloaked_t::owntrailpages, false},
        {"a heap a caller makes", &callers, 0, true},
        {"a caller's heap with trailing pages", &asked, 16, false},
    };
    for (row_t const & row : rows) {
        EXPECT_EQ(row.trailpages, row.heap->getheader()->trailpages) << row.name;
        std::uint32_t const before = extentof(*row.heap);
        cycle(*row.heap);  // the first cycle commits what the next ones use
        std::uint32_t const after = extentof(*row.heap);
        EXPECT_EQ(row.givesback, after == before) << row.name;
        pagecalls_t const calls;
        for (int i = 0; i < 8; ++i) {
            cycle(*row.heap);
            EXPECT_EQ(after, extentof(*row.heap)) << row.name;
        }
        if (row.givesback)
            EXPECT_LT(0u, calls.count()) << row.name;
        else
            EXPECT_EQ(0u, calls.count()) << row.name;
    }
}

// The trailing pages a library heap keeps are bounded: a free run at its
// end longer than that goes back to the system whole. Each block takes the
// run the one before it left at the end, and grows it.
TEST_F(HeapOwnTrail, ALibraryHeapGivesBackARunLongerThanItKeeps) {
    kvn::heapmem_t * mem = nullptr;
    ASSERT_NE(nullptr, cloaked_t::makecloaked(1 << 20, 64, mem));
    cloaked_t own(mem);
    ASSERT_TRUE(own.iscreated());
    std::uint32_t const base = extentof(own);
    struct row_t {
        std::uint32_t pages;
        std::uint32_t kept;  // committed pages left after the block is freed
    } const rows[] = {
        {cloaked_t::owntrailpages, cloaked_t::owntrailpages},
        {cloaked_t::owntrailpages + 1, 0},
        {4 * cloaked_t::owntrailpages, 0},
    };
    for (row_t const & row : rows) {
        void * block = own.allocate(row.pages * page);
        ASSERT_NE(nullptr, block) << row.pages;
        EXPECT_EQ(base + row.pages * page, extentof(own)) << row.pages;
        ASSERT_TRUE(own.deallocate(block)) << row.pages;
        EXPECT_EQ(base + row.kept * page, extentof(own)) << row.pages;
    }
}

TEST(HeapCloak, ARangeTooSmallForTheLegendMakesNoHeap) {
    kvn::heapmem_t * mem = nullptr;
    ASSERT_NE(nullptr, cloaked_t::makecloaked(10 * page, 64, mem));
    cloaked_t heap(mem);  // takes the hold and releases it when it goes
    EXPECT_FALSE(heap.iscreated());
    EXPECT_EQ(nullptr, heap.allocate(8));
}

// ---- invariants ----------------------------------------------------------------------------

#ifndef NDEBUG
// A stray write over the legend is caught at the next block boundary.
TEST(HeapDeathTest, ACorruptedWatchListStopsADebugBuild) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    heap_t heap(1 << 20, false, false);
    void * a = heap.allocate(2 * page);
    void * b = heap.allocate(2 * page);
    ASSERT_EQ(heap.h2w(b) / page, heap.getheader()->watchhead);
    heapleg_t * const legend = static_cast<heapleg_t *>(heap.w2p(heap.getheader()->legheap));
    legend[heap.h2w(b) / page].setwatchnext(1);  // b's successor should be a
    EXPECT_DEATH(heap.deallocate(b), "getwatchprev");
    legend[heap.h2w(b) / page].setwatchnext(heap.h2w(a) / page);
    EXPECT_TRUE(heap.deallocate(b));
    EXPECT_TRUE(heap.deallocate(a));
}
#endif

}  // namespace
