// Memory pages (reserve, commit, decommit, the committed-range query) and
// process-heap blocks, with the byte fill, copy and compare of both.
#include <cstring>
#include <vector>

#include "adt/containers/adtbuf.h"
#include "adt/system/adtmem.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

constexpr std::uint32_t page = 4096;

unsigned char * at(void * base, std::uint32_t offset) { return static_cast<unsigned char *>(base) + offset; }

// A reservation released at the end of the test.
struct reserved_t {
    void * base;
    explicit reserved_t(std::uint32_t size) : base(memoryimpl_t::osreserve(size)) {}
    ~reserved_t() {
        if (base) memoryimpl_t::osrelease(base);
    }
};

}  // namespace

TEST(MemoryPages, PageSizeIs4096) { EXPECT_EQ(page, memoryimpl_t::osgetpagesize()); }

TEST(MemoryPages, ReservationIsRoundedToWholePages) {
    EXPECT_EQ(nullptr, memoryimpl_t::osreserve(0));

    reserved_t one(1);
    ASSERT_NE(nullptr, one.base);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(one.base) % page);
    // All of the one page can be committed, and not a byte more.
    EXPECT_EQ(one.base, memoryimpl_t::oscommit(one.base, page));
    EXPECT_EQ(nullptr, memoryimpl_t::oscommit(one.base, page + 1));
    std::uint32_t size = 0;
    ASSERT_TRUE(memoryimpl_t::osgetcrange(one.base, size));
    EXPECT_EQ(page, size);
}

TEST(MemoryPages, CommittedRangeQueryFollowsTheCommittedRun) {
    reserved_t r(4 * page);
    ASSERT_NE(nullptr, r.base);
    std::uint32_t size = 99;
    ASSERT_TRUE(memoryimpl_t::osgetcrange(r.base, size));
    EXPECT_EQ(0u, size);

    // Committing 10 bytes that straddle pages 1 and 2 commits both pages.
    EXPECT_EQ(at(r.base, 2 * page - 5), memoryimpl_t::oscommit(at(r.base, 2 * page - 5), 10));
    ASSERT_TRUE(memoryimpl_t::osgetcrange(at(r.base, page), size));
    EXPECT_EQ(2 * page, size);
    ASSERT_TRUE(memoryimpl_t::osgetcrange(at(r.base, page + 100), size));
    EXPECT_EQ(2 * page, size);
    ASSERT_TRUE(memoryimpl_t::osgetcrange(at(r.base, 2 * page), size));
    EXPECT_EQ(page, size);
    ASSERT_TRUE(memoryimpl_t::osgetcrange(r.base, size));
    EXPECT_EQ(0u, size);
    ASSERT_TRUE(memoryimpl_t::osgetcrange(at(r.base, 3 * page), size));
    EXPECT_EQ(0u, size);

    EXPECT_TRUE(memoryimpl_t::osdecommit(at(r.base, 2 * page), 1));
    ASSERT_TRUE(memoryimpl_t::osgetcrange(at(r.base, page), size));
    EXPECT_EQ(page, size);
}

TEST(MemoryPages, AddressOutsideEveryReservationIsNotCommitted) {
    int local = 0;
    std::uint32_t size = 99;
    ASSERT_TRUE(memoryimpl_t::osgetcrange(&local, size));
    EXPECT_EQ(0u, size);
}

TEST(MemoryPages, CommittedPagesAreWritableAndDecommitDiscardsThem) {
    reserved_t r(2 * page);
    ASSERT_NE(nullptr, r.base);
    ASSERT_NE(nullptr, memoryimpl_t::oscommit(r.base, 2 * page));
    EXPECT_EQ(0, *at(r.base, 10));
    std::memset(r.base, 0x5A, 2 * page);
    ASSERT_TRUE(memoryimpl_t::osdecommit(r.base, page));
    ASSERT_NE(nullptr, memoryimpl_t::oscommit(r.base, page));
    EXPECT_EQ(0, *at(r.base, 10));
    EXPECT_EQ(0x5A, *at(r.base, page + 10));  // the other page kept its bytes
}

TEST(MemoryPages, ZeroSizesAndForeignRanges) {
    reserved_t r(page);
    ASSERT_NE(nullptr, r.base);
    void * inside = at(r.base, 17);
    EXPECT_EQ(inside, memoryimpl_t::oscommit(inside, 0));
    EXPECT_TRUE(memoryimpl_t::osdecommit(inside, 0));

    int local = 0;
    EXPECT_EQ(nullptr, memoryimpl_t::oscommit(&local, 4));
    EXPECT_FALSE(memoryimpl_t::osdecommit(&local, 4));
    EXPECT_FALSE(memoryimpl_t::osrelease(&local));
    EXPECT_FALSE(memoryimpl_t::osrelease(inside));
}

TEST(MemoryPages, ReleaseEndsTheReservation) {
    void * base = memoryimpl_t::osreserve(3 * page);
    ASSERT_NE(nullptr, base);
    ASSERT_NE(nullptr, memoryimpl_t::oscommit(base, page));
    EXPECT_TRUE(memoryimpl_t::osrelease(base));
    EXPECT_FALSE(memoryimpl_t::osrelease(base));
    EXPECT_EQ(nullptr, memoryimpl_t::oscommit(base, page));
    std::uint32_t size = 99;
    ASSERT_TRUE(memoryimpl_t::osgetcrange(base, size));
    EXPECT_EQ(0u, size);
}

TEST(MemoryBytes, CompareIsUnsignedFromTheFirstByte) {
    struct case_t {
        char const * a;
        char const * b;
        std::uint32_t n;
        std::int32_t want;
    };
    case_t const cases[] = {
        {"abc", "abd", 3, -1}, {"abc", "abd", 2, 0}, {"abd", "abc", 3, 1},
        {"x", "y", 0, 0},      {"\x80", "\x01", 1, 1}, {"a\x01", "b\x00", 2, -1},
    };
    for (case_t const & c : cases) {
        SCOPED_TRACE(c.a);
        EXPECT_EQ(c.want, memoryimpl_t::oscomparedata(c.a, c.b, c.n));
        EXPECT_EQ(c.want, bufferimpl_t::oscomparedata(c.a, c.b, c.n));
    }
}

TEST(MemoryBytes, FillWritesExactlyNBytes) {
    for (std::uint32_t n : {0u, 1u, 3u, 4u, 7u, 8u, 13u}) {
        SCOPED_TRACE(n);
        std::vector<unsigned char> a(n + 2, 0x11), b(n + 2, 0x11);
        memoryimpl_t::osfilldata(a.data() + 1, n, 0xAB);
        bufferimpl_t::osfilldata(b.data() + 1, n, 0xAB);
        std::vector<unsigned char> want(n + 2, 0xAB);
        want.front() = want.back() = 0x11;
        EXPECT_EQ(want, a);
        EXPECT_EQ(want, b);
    }
}

TEST(MemoryBytes, CopyAllowsOverlap) {
    char up[] = "abcdef";
    memoryimpl_t::oscopydata(up + 2, up, 3);
    EXPECT_STREQ("ababcf", up);
    char down[] = "abcdef";
    bufferimpl_t::oscopydata(down, down + 2, 3);
    EXPECT_STREQ("cdedef", down);
}

TEST(HeapBlocks, AllocationZeroFillsWhenAsked) {
    void * p = bufferimpl_t::osallocblock(100, true);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(std::vector<unsigned char>(100, 0), std::vector<unsigned char>(at(p, 0), at(p, 100)));
    EXPECT_TRUE(bufferimpl_t::osfreeblock(p));
    EXPECT_EQ(nullptr, p);
}

TEST(HeapBlocks, GrowingZeroFillsExactlyTheAddedBytes) {
    void * p = bufferimpl_t::osallocblock(64, false);
    std::memset(p, 0x77, 64);
    // Shrink, then grow back in place: the bytes that came back must be zero
    // although the block held 0x77 there before.
    bufferimpl_t::osreallocblock(p, 8, false, true);
    bufferimpl_t::osreallocblock(p, 64, false, true);
    EXPECT_EQ(std::vector<unsigned char>(8, 0x77), std::vector<unsigned char>(at(p, 0), at(p, 8)));
    EXPECT_EQ(std::vector<unsigned char>(56, 0), std::vector<unsigned char>(at(p, 8), at(p, 64)));

    bufferimpl_t::osreallocblock(p, 1u << 20, true, true);
    EXPECT_EQ(0x77, *at(p, 7));
    EXPECT_EQ(0, *at(p, 8));
    EXPECT_EQ(0, *at(p, (1u << 20) - 1));
    bufferimpl_t::osfreeblock(p);
}

TEST(HeapBlocks, AnInPlaceResizeThatCannotBeDoneRaisesAndKeepsTheBlock) {
    void * p = bufferimpl_t::osallocblock(16, true);
    void * const before = p;
    std::memset(p, 0x42, 16);
    EXPECT_RAISES(err_noroom, bufferimpl_t::osreallocblock(p, 1u << 24, false, true));
    EXPECT_EQ(before, p);
    EXPECT_EQ(0x42, *at(p, 15));
    bufferimpl_t::osfreeblock(p);
}

TEST(MemoryPages, FormsThatNameTheBaseStayInsideItsReservation) {
    reserved_t r(2 * page), other(page);
    ASSERT_NE(nullptr, r.base);
    ASSERT_NE(nullptr, other.base);
    EXPECT_EQ(at(r.base, 10), memoryimpl_t::oscommit(r.base, at(r.base, 10), 20, 0));
    EXPECT_EQ(nullptr, memoryimpl_t::oscommit(r.base, other.base, 20, 0));
    EXPECT_EQ(nullptr, memoryimpl_t::oscommit(r.base, at(r.base, page), page + 1, 0));
    std::uint32_t size = 0;
    ASSERT_TRUE(memoryimpl_t::osgetcrange(r.base, at(r.base, 5), size));
    EXPECT_EQ(page, size);
    ASSERT_TRUE(memoryimpl_t::osgetcrange(other.base, at(r.base, 5), size));
    EXPECT_EQ(0u, size);
    EXPECT_FALSE(memoryimpl_t::osdecommit(other.base, r.base, 1));
    EXPECT_TRUE(memoryimpl_t::osdecommit(r.base, r.base, 1));
    ASSERT_TRUE(memoryimpl_t::osgetcrange(r.base, r.base, size));
    EXPECT_EQ(0u, size);
}
