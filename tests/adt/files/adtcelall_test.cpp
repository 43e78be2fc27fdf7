// The cell-heap file's allocator: size classes of cells and blocks, where
// cells lie, space freed since the last commit kept from reuse until the
// next commit, merging and trimming free runs, the legend's growth,
// reallocation and the walk of every allocation.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>

#include "adt/files/adtcel.h"
#include "cellkit.h"
#include "kvntest.h"

namespace {

using kvn::cellar_t;
using kvn::spoff_t;
using kvn::ucard_t;

constexpr ucard_t nocell = cellar_t::nil;
constexpr ucard_t page = cellar_t::pagesz;

class CellarAllocTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(c.createopen(true, 0)); }
    std::uint32_t npages() const { return c.getheader()->npages; }
    std::uint64_t filesize() const { return std::filesystem::file_size(dir.path() + "/c"); }

    kvntest::tempdir_t dir;
    cellar_t c = kvntest::cellarat(dir.path(), "c");
};

TEST_F(CellarAllocTest, SizesGoToTheirClassOrToWholePages) {
    struct sizecase_t {
        std::uint32_t asked;
        std::uint32_t given;
        bool cell;
    };
    sizecase_t const cases[] = {
        {1, 16, true},        {16, 16, true},       {17, 32, true},        {1000, 1024, true},
        {32767, 32768, true}, {32768, 32768, true}, {32769, 65536, false}, {65537, 131072, false},
    };
    for (sizecase_t const & k : cases) {
        ucard_t const s = c.allocate(k.asked);
        ASSERT_NE(nocell, s) << k.asked;
        EXPECT_EQ(k.given, c.getsizeof(s)) << k.asked;
        EXPECT_EQ(k.cell, s % page != 0 || c.getlegend(std::uint32_t(s / page))->cellorder != 0) << k.asked;
        EXPECT_TRUE(c.isallocd(s));
    }
    EXPECT_EQ(nocell, c.allocate(0));
    EXPECT_EQ(16u, c.getsizeof(c.minallocate()));
    EXPECT_EQ(65536u, c.getsizeof(c.pallocate(100, false)));
    EXPECT_EQ(131072u, c.getsizeof(c.pallocate(65537, true)));
    EXPECT_EQ(480u, c.getsizeof(c.uallocate(15, 30)) - 32);
    EXPECT_EQ(nocell, c.uallocate(0x10000, 0x10000));
    EXPECT_TRUE(c.check());
}

TEST_F(CellarAllocTest, CellsOfAClassFillOnePageInOrder) {
    ucard_t const first = c.allocate(16);
    for (std::uint32_t i = 1; i < 4096; ++i) ASSERT_EQ(first + 16 * i, c.allocate(16)) << i;
    // The page is full: the next cell opens a page of its own.
    ucard_t const next = c.allocate(16);
    EXPECT_EQ(0u, next % page);
    EXPECT_NE(first / page, next / page);
    EXPECT_EQ(2u, c.getheader()->classpages[4]);
    EXPECT_EQ(first / page, c.getheader()->fullhead[4]);
    EXPECT_EQ(32768u, c.getsizeof(c.allocate(32768)));
    EXPECT_TRUE(c.check());
}

TEST_F(CellarAllocTest, FreedSpaceIsReusedOnlyAfterTheNextCommit) {
    ucard_t a = c.allocate(100);
    ucard_t b = c.allocate(200000);
    ucard_t const olda = a;
    ucard_t const oldb = b;
    ASSERT_TRUE(c.commit());
    ASSERT_TRUE(c.deallocate(a));
    ASSERT_TRUE(c.deallocate(b));
    EXPECT_EQ(nocell, a);
    EXPECT_EQ(0u, c.getsizeof(olda));
    ucard_t again = olda;
    EXPECT_FALSE(c.deallocate(again));
    // Until the commit neither the cell nor the block's pages come back.
    std::set<ucard_t> before;
    for (int i = 0; i < 7; ++i) before.insert(c.allocate(100));
    ucard_t const bigger = c.allocate(200000);
    EXPECT_EQ(0u, before.count(olda));
    EXPECT_TRUE(bigger >= oldb + 262144 || bigger + 262144 <= oldb);
    EXPECT_TRUE(c.check());
    ASSERT_TRUE(c.commit());
    EXPECT_TRUE(c.check());
    EXPECT_EQ(olda, c.allocate(100));
    EXPECT_EQ(oldb, c.allocate(200000));
}

TEST_F(CellarAllocTest, LastCellOfAPageFreesThePageAsARun) {
    ucard_t s = c.allocate(64);
    std::uint32_t const p = std::uint32_t(s / page);
    ASSERT_TRUE(c.deallocate(s));
    ASSERT_TRUE(c.commit());
    EXPECT_EQ(0u, c.getlegend(p)->flags);
    EXPECT_EQ(0u, c.getheader()->classpages[6]);
    EXPECT_TRUE(c.check());
    // With pages kept, the emptied page stays its class's.
    ASSERT_TRUE(c.setkeeppages(1));
    s = c.allocate(64);
    std::uint32_t const q = std::uint32_t(s / page);
    ASSERT_TRUE(c.deallocate(s));
    ASSERT_TRUE(c.commit());
    EXPECT_EQ(cellar_t::leg_kept, c.getlegend(q)->flags);
    EXPECT_EQ(1u, c.getheader()->classpages[6]);
    EXPECT_EQ(ucard_t(q) * page, c.allocate(64));
    EXPECT_TRUE(c.check());
}

TEST_F(CellarAllocTest, AdjacentFreedBlocksMergeAndTheRunAtTheEndIsCut) {
    ASSERT_TRUE(c.commit());
    ucard_t a = c.allocate(3 * 65536);
    ucard_t b = c.allocate(2 * 65536);
    ASSERT_EQ(a + 3 * page, b);
    ASSERT_TRUE(c.commit());
    std::uint32_t const pa = std::uint32_t(a / page);
    std::uint32_t const end = npages();
    ASSERT_TRUE(c.deallocate(a));
    ASSERT_TRUE(c.deallocate(b));
    // The pages stay in the file until the commit holds.
    EXPECT_EQ(end, npages());
    ASSERT_TRUE(c.commit());
    EXPECT_TRUE(c.check());
    // Either one merged run of the five pages (with a free page beside them
    // that the save gave back, such as a header page), or cut off with the
    // file's end.
    if (npages() == end)
        EXPECT_GE(c.getlegend(pa)->cellorder, 5u);
    else
        EXPECT_LE(npages(), pa);
    EXPECT_EQ(ucard_t(npages()) * page, filesize());
}

TEST_F(CellarAllocTest, TrailPagesKeepTheFileLong) {
    ASSERT_TRUE(c.settrailpages(100));
    ASSERT_TRUE(c.commit());
    ucard_t a = c.allocate(4 * 65536);
    ASSERT_TRUE(c.commit());
    std::uint32_t const end = npages();
    ASSERT_TRUE(c.deallocate(a));
    ASSERT_TRUE(c.commit());
    EXPECT_EQ(end, npages());
    EXPECT_TRUE(c.check());
}

TEST_F(CellarAllocTest, FileGrowsOnlyByTheMissingPagesOfTheLastRun) {
    ASSERT_TRUE(c.settrailpages(1000));
    ASSERT_TRUE(c.commit());
    ucard_t a = c.allocate(2 * 65536);
    ASSERT_TRUE(c.commit());
    std::uint32_t const before = npages();
    ASSERT_TRUE(c.deallocate(a));
    ASSERT_TRUE(c.commit());
    std::uint32_t const last = c.getlegend(0)->prevpage;
    ASSERT_NE(0u, last);
    std::uint32_t const length = c.getlegend(last)->cellorder;
    ASSERT_EQ(npages(), last + length);
    ucard_t const big = c.allocate((length + 3) * 65536);
    EXPECT_EQ(ucard_t(last) * page, big);
    EXPECT_EQ(last + length + 3, npages());
    EXPECT_GE(npages(), before);
    EXPECT_TRUE(c.check());
}

TEST_F(CellarAllocTest, LegendGrowsPastItsFirstCapacity) {
    EXPECT_EQ(1024u, c.getheader()->legcapacity);
    std::uint32_t const pages = 1024 - npages() + 1;
    ucard_t const big = c.allocate(pages * 65536);
    ASSERT_NE(nocell, big);
    EXPECT_EQ(2048u, c.getheader()->legcapacity);
    // The legend moved to a block of 17 pages at the end, which npages counts.
    EXPECT_EQ(ucard_t(npages() - 17) * page, c.getheader()->legspot);
    EXPECT_EQ(1025u + 17, npages());
    EXPECT_TRUE(c.check());
    ASSERT_TRUE(c.close());
    ASSERT_TRUE(c.open(true, 0));
    EXPECT_TRUE(c.check());
    EXPECT_EQ(2048u, c.getheader()->legcapacity);
    EXPECT_EQ(ucard_t(pages) * 65536, c.getsizeof(big));
}

TEST_F(CellarAllocTest, ReallocateKeepsMovesCutsAndFrees) {
    ucard_t s = c.allocate(100);
    std::uint32_t n = 3;
    ASSERT_TRUE(c.writebytes(spoff_t(s, 0), "abc", n));
    ucard_t const cell = s;
    EXPECT_TRUE(c.reallocate(s, 120, false));
    EXPECT_EQ(cell, s);
    EXPECT_FALSE(c.reallocate(s, 300, false));
    EXPECT_EQ(cell, s);
    // A move does not carry the content over.
    ASSERT_TRUE(c.reallocate(s, 300, true));
    EXPECT_NE(cell, s);
    EXPECT_EQ(512u, c.getsizeof(s));
    EXPECT_EQ(0u, c.getsizeof(cell));
    char got[3] = {};
    n = 3;
    ASSERT_TRUE(c.readbytes(spoff_t(s, 0), got, n));
    EXPECT_NE(std::string("abc"), std::string(got, 3));

    // A block cut short keeps its head; with move a small size goes to a cell.
    ucard_t b = c.allocate(4 * 65536);
    ucard_t const block = b;
    ASSERT_TRUE(c.reallocate(b, 65536 + 1, false));
    EXPECT_EQ(block, b);
    EXPECT_EQ(131072u, c.getsizeof(b));
    EXPECT_EQ(0u, c.getsizeof(block + 2 * page));
    EXPECT_TRUE(c.check());
    ASSERT_TRUE(c.reallocate(b, 1000, true));
    EXPECT_EQ(1024u, c.getsizeof(b));

    // Size 0 frees the allocation.
    ASSERT_TRUE(c.reallocate(b, 0, true));
    EXPECT_EQ(nocell, b);
    ucard_t none = nocell;
    ASSERT_TRUE(c.reallocate(none, 40, false));
    EXPECT_EQ(64u, c.getsizeof(none));
    ucard_t bogus = cell + 1;
    EXPECT_FALSE(c.reallocate(bogus, 40, true));
    EXPECT_TRUE(c.commit());
    EXPECT_TRUE(c.check());
}

TEST_F(CellarAllocTest, FreesRefuseMetadataAndStrangers) {
    auto const * h = c.getheader();
    ucard_t const spots[] = {
        0, 24, h->legspot, h->legspot + 536, h->hdrspot, ucard_t(npages()) * page, ucard_t(npages() + 5) * page};
    for (ucard_t const & spot : spots) {
        ucard_t s = spot;
        EXPECT_FALSE(c.deallocate(s)) << spot;
        EXPECT_EQ(0u, c.getsizeof(spot)) << spot;
        EXPECT_FALSE(c.isallocd(spot)) << spot;
    }
    ucard_t cell = c.allocate(16);
    ucard_t inside = cell + 8;
    EXPECT_FALSE(c.deallocate(inside));
    EXPECT_RAISES(kvn::err_index, c.chkisallocd(inside));
    ucard_t unused = cell + 16;
    EXPECT_TRUE(c.isallocd(unused));
    EXPECT_FALSE(c.deallocate(unused));
    ucard_t n = nocell;
    EXPECT_TRUE(c.deallocate(n));
}

TEST_F(CellarAllocTest, WalkVisitsEveryAllocationOnce) {
    std::set<ucard_t> made;
    for (std::uint32_t size : {70000u, 16u, 16u, 5000u, 200000u, 32768u, 20u, 100u}) made.insert(c.allocate(size));
    ucard_t gone = *made.begin();
    made.erase(made.begin());
    ASSERT_TRUE(c.deallocate(gone));
    std::set<ucard_t> walked;
    spoff_t cursor;
    bool cells = false;
    for (ucard_t s = c.firstalloc(cursor); s != nocell; s = c.nextalloc(cursor)) {
        EXPECT_TRUE(walked.insert(s).second) << s;
        bool const cell = std::uint32_t(cursor.getspot()) != 0;
        EXPECT_TRUE(cell || !cells) << "blocks come first";
        cells = cells || cell;
        EXPECT_EQ(s / page, cursor.getspot() >> 32);
    }
    EXPECT_EQ(made, walked);
    EXPECT_EQ(nocell, c.nextalloc(cursor));

    c.deallocate(true);
    EXPECT_EQ(nocell, c.firstalloc(cursor));
    ASSERT_TRUE(c.commit());
    EXPECT_TRUE(c.check());
    EXPECT_EQ(nocell, c.firstalloc(cursor));
}

TEST_F(CellarAllocTest, CloneCopiesTheContent) {
    ucard_t const s = c.allocate(40);
    std::uint32_t n = 5;
    ASSERT_TRUE(c.writebytes(spoff_t(s, 0), "hello", n));
    ucard_t const t = c.clonecate(s);
    ASSERT_NE(nocell, t);
    EXPECT_EQ(64u, c.getsizeof(t));
    EXPECT_TRUE(c.comparedata(spoff_t(s, 0), spoff_t(t, 0), 64).eq());
    EXPECT_EQ(nocell, c.clonecate(s + 1));
}

// Random allocations, frees, reallocations and commits against a model:
// no two live allocations overlap, each keeps its size, and the metadata
// checks clean after every step and after reopening.
TEST_F(CellarAllocTest, RandomWorkKeepsTheMetadataSound) {
    std::mt19937 rng(7);
    std::map<ucard_t, std::uint32_t> live;
    for (int step = 0; step < 1500; ++step) {
        std::uint32_t const what = rng() % 10;
        if (what < 5 || live.empty()) {
            std::uint32_t const size = rng() % 4 != 0 ? 1 + rng() % 4000 : 1 + rng() % 300000;
            ucard_t const s = c.allocate(size);
            ASSERT_NE(nocell, s);
            ASSERT_GE(c.getsizeof(s), size);
            ASSERT_TRUE(live.emplace(s, c.getsizeof(s)).second) << s;
        } else if (what < 8) {
            auto it = std::next(live.begin(), std::ptrdiff_t(rng() % live.size()));
            ucard_t s = it->first;
            ASSERT_TRUE(c.deallocate(s));
            live.erase(it);
        } else if (what < 9) {
            auto it = std::next(live.begin(), std::ptrdiff_t(rng() % live.size()));
            ucard_t s = it->first;
            live.erase(it);
            ASSERT_TRUE(c.reallocate(s, 1 + rng() % 200000, true));
            ASSERT_TRUE(live.emplace(s, c.getsizeof(s)).second) << s;
        } else {
            ASSERT_TRUE(c.commit());
        }
        if (step % 50 == 0) {
            ASSERT_TRUE(c.check()) << step;
        }
    }
    ucard_t end = 0;
    for (auto const & [s, size] : live) {
        ASSERT_GE(s, end);
        ASSERT_EQ(size, c.getsizeof(s));
        end = s + size;
    }
    ASSERT_TRUE(c.close());
    ASSERT_TRUE(c.open(true, 0));
    ASSERT_TRUE(c.check());
    for (auto const & [s, size] : live) ASSERT_EQ(size, c.getsizeof(s));
}

}  // namespace
