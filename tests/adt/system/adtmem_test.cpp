// Memory pages (reserve, commit, decommit, the committed-range query) and
// process-heap blocks, with the byte fill, copy and compare of both; the
// memory block value over them.
#include <cerrno>
#include <cstring>
#include <vector>

#include "adt/system/adtmem.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtddt.h"
#include "faultkit.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

constexpr std::uint32_t mempage = 4096;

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

TEST(MemoryPages, PageSizeIs4096) { EXPECT_EQ(mempage, memoryimpl_t::osgetpagesize()); }

TEST(MemoryPages, ReservationIsRoundedToWholePages) {
    EXPECT_EQ(nullptr, memoryimpl_t::osreserve(0));

    reserved_t one(1);
    ASSERT_NE(nullptr, one.base);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(one.base) % mempage);
    // All of the one page can be committed, and not a byte more.
    EXPECT_EQ(one.base, memoryimpl_t::oscommit(one.base, mempage));
    EXPECT_EQ(nullptr, memoryimpl_t::oscommit(one.base, mempage + 1));
    std::uint32_t size = 0;
    ASSERT_TRUE(memoryimpl_t::osgetcrange(one.base, size));
    EXPECT_EQ(mempage, size);
}

TEST(MemoryPages, CommittedRangeQueryFollowsTheCommittedRun) {
    reserved_t r(4 * mempage);
    ASSERT_NE(nullptr, r.base);
    std::uint32_t size = 99;
    ASSERT_TRUE(memoryimpl_t::osgetcrange(r.base, size));
    EXPECT_EQ(0u, size);

    // Committing 10 bytes that straddle pages 1 and 2 commits both pages.
    EXPECT_EQ(at(r.base, 2 * mempage - 5), memoryimpl_t::oscommit(at(r.base, 2 * mempage - 5), 10));
    ASSERT_TRUE(memoryimpl_t::osgetcrange(at(r.base, mempage), size));
    EXPECT_EQ(2 * mempage, size);
    ASSERT_TRUE(memoryimpl_t::osgetcrange(at(r.base, mempage + 100), size));
    EXPECT_EQ(2 * mempage, size);
    ASSERT_TRUE(memoryimpl_t::osgetcrange(at(r.base, 2 * mempage), size));
    EXPECT_EQ(mempage, size);
    ASSERT_TRUE(memoryimpl_t::osgetcrange(r.base, size));
    EXPECT_EQ(0u, size);
    ASSERT_TRUE(memoryimpl_t::osgetcrange(at(r.base, 3 * mempage), size));
    EXPECT_EQ(0u, size);

    EXPECT_TRUE(memoryimpl_t::osdecommit(at(r.base, 2 * mempage), 1));
    ASSERT_TRUE(memoryimpl_t::osgetcrange(at(r.base, mempage), size));
    EXPECT_EQ(mempage, size);
}

TEST(MemoryPages, AddressOutsideEveryReservationIsNotCommitted) {
    int local = 0;
    std::uint32_t size = 99;
    ASSERT_TRUE(memoryimpl_t::osgetcrange(&local, size));
    EXPECT_EQ(0u, size);
}

TEST(MemoryPages, CommittedPagesAreWritableAndDecommitDiscardsThem) {
    reserved_t r(2 * mempage);
    ASSERT_NE(nullptr, r.base);
    ASSERT_NE(nullptr, memoryimpl_t::oscommit(r.base, 2 * mempage));
    EXPECT_EQ(0, *at(r.base, 10));
    std::memset(r.base, 0x5A, 2 * mempage);
    ASSERT_TRUE(memoryimpl_t::osdecommit(r.base, mempage));
    ASSERT_NE(nullptr, memoryimpl_t::oscommit(r.base, mempage));
    EXPECT_EQ(0, *at(r.base, 10));
    EXPECT_EQ(0x5A, *at(r.base, mempage + 10));  // the other page kept its bytes
}

TEST(MemoryPages, ZeroSizesAndForeignRanges) {
    reserved_t r(mempage);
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
    void * base = memoryimpl_t::osreserve(3 * mempage);
    ASSERT_NE(nullptr, base);
    ASSERT_NE(nullptr, memoryimpl_t::oscommit(base, mempage));
    EXPECT_TRUE(memoryimpl_t::osrelease(base));
    EXPECT_FALSE(memoryimpl_t::osrelease(base));
    EXPECT_EQ(nullptr, memoryimpl_t::oscommit(base, mempage));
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
        {"abc", "abd", 3, -1}, {"abc", "abd", 2, 0},   {"abd", "abc", 3, 1},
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
    reserved_t r(2 * mempage), other(mempage);
    ASSERT_NE(nullptr, r.base);
    ASSERT_NE(nullptr, other.base);
    EXPECT_EQ(at(r.base, 10), memoryimpl_t::oscommit(r.base, at(r.base, 10), 20, 0));
    EXPECT_EQ(nullptr, memoryimpl_t::oscommit(r.base, other.base, 20, 0));
    EXPECT_EQ(nullptr, memoryimpl_t::oscommit(r.base, at(r.base, mempage), mempage + 1, 0));
    std::uint32_t size = 0;
    ASSERT_TRUE(memoryimpl_t::osgetcrange(r.base, at(r.base, 5), size));
    EXPECT_EQ(mempage, size);
    ASSERT_TRUE(memoryimpl_t::osgetcrange(other.base, at(r.base, 5), size));
    EXPECT_EQ(0u, size);
    EXPECT_FALSE(memoryimpl_t::osdecommit(other.base, r.base, 1));
    EXPECT_TRUE(memoryimpl_t::osdecommit(r.base, r.base, 1));
    ASSERT_TRUE(memoryimpl_t::osgetcrange(r.base, r.base, size));
    EXPECT_EQ(0u, size);
}

// ---- memory blocks -------------------------------------------------------------

namespace {

unsigned char * dataof(memory_t & m) { return static_cast<unsigned char *>(m.getptr(0)); }
unsigned char const * cdataof(memory_t const & m) { return static_cast<unsigned char const *>(m.gethdl(0)); }

// A block of capacity bytes, the first n committed and holding b.
memory_t filled(std::uint32_t capacity, std::uint32_t n, unsigned char b, bool sharable = true) {
    memory_t m(capacity, false, sharable, false);
    if (n != 0) {
        EXPECT_NE(nullptr, m.commit(n));
        EXPECT_TRUE(m.filldata(dataof(m), n, b));
    }
    return m;
}

}  // namespace

TEST(MemoryBlock, ReservesTheCapacityAndCommitsNothing) {
    memory_t m(10000, false, true, false);
    ASSERT_TRUE(m.hasdata());
    EXPECT_EQ(10000u, m.getcapacity());
    EXPECT_EQ(0u, m.getcrange());
    unsigned char const * d = cdataof(m);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(d) % mempage);
    EXPECT_TRUE(m.ishandle(d + 9999));
    EXPECT_FALSE(m.ishandle(d + 10000));
    EXPECT_FALSE(m.ishandle(d - 1));
    EXPECT_TRUE(m.isrange(d, 10000));
    EXPECT_FALSE(m.isrange(d, 10001));
    EXPECT_FALSE(m.isrange(d, 0));
    EXPECT_FALSE(m.ischandle(d));
    EXPECT_TRUE(m.issharable());
    EXPECT_FALSE(m.isgrowable());
    EXPECT_EQ(1u, m.getrefc());
    EXPECT_EQ(9999u, m.getspot(d + 9999));
    EXPECT_RAISES(err_index, m.getspot(d + 10000));

    memory_t none(0, true, true, true);
    EXPECT_FALSE(none.hasdata());
    EXPECT_TRUE(none.issharable());
    EXPECT_FALSE(none.isgrowable());
    EXPECT_EQ(0u, none.getcrange());
    EXPECT_RAISES(err_empty, none.gethdl());
    EXPECT_RAISES(err_empty, none.getptr());
    EXPECT_RAISES(err_empty, none.getspot(d));
    EXPECT_EQ(nullptr, none.commit());
    EXPECT_FALSE(none.filldata(1));
}

TEST(MemoryBlock, CommitsWholePagesAtTheTrail) {
    memory_t m(10000, false, true, false);
    unsigned char const * d = cdataof(m);
    EXPECT_EQ(d, m.commit(5000, false));
    EXPECT_EQ(8192u, m.getcrange());
    EXPECT_TRUE(m.iscrange(d, 8192));
    EXPECT_FALSE(m.iscrange(d, 8193));
    EXPECT_EQ(8092u, m.getcrange(d + 100));
    // The rest of the data area; the committed range stops at its end.
    EXPECT_EQ(d + 8192, m.commit(1808));
    EXPECT_EQ(10000u, m.getcrange());
    EXPECT_EQ(nullptr, m.commit(1));
    EXPECT_EQ(nullptr, m.commit(const_cast<unsigned char *>(d) + 9000, 1001));
}

TEST(MemoryBlock, DecommitsFromTheEndOfTheCommittedRun) {
    memory_t m(5 * mempage, false, true, false);
    unsigned char const * d = cdataof(m);
    ASSERT_NE(nullptr, m.commit(4 * mempage));
    EXPECT_TRUE(m.decommit(mempage));
    EXPECT_EQ(3 * mempage, m.getcrange());
    // The pages holding the last 5000 bytes: two of them.
    EXPECT_TRUE(m.decommit(5000));
    EXPECT_EQ(mempage, m.getcrange());
    EXPECT_FALSE(m.decommit(mempage + 1));
    EXPECT_FALSE(m.decommit(0u));
    EXPECT_EQ(mempage, m.getcrange());
    EXPECT_TRUE(m.decommit(1));
    EXPECT_EQ(0u, m.getcrange());
    EXPECT_FALSE(m.decommit(1));

    // Committed again, the pages read as zero.
    ASSERT_NE(nullptr, m.commit(mempage));
    EXPECT_EQ(0, d[10]);
}

TEST(MemoryBlock, WholeAreaOperationsNeedAllOfItCommitted) {
    memory_t m(3 * mempage, false, true, false);
    unsigned char * d = dataof(m);
    ASSERT_NE(nullptr, m.commit(mempage));
    d[0] = 5;
    EXPECT_FALSE(m.filldata(7));
    EXPECT_EQ(5, d[0]);
    EXPECT_FALSE(m.reverse());
    EXPECT_FALSE(m.decommit());
    ASSERT_EQ(d, m.commit());
    EXPECT_TRUE(m.filldata(7));
    EXPECT_EQ(7, d[3 * mempage - 1]);
    EXPECT_TRUE(m.decommit());
    EXPECT_EQ(0u, m.getcrange());
}

TEST(MemoryBlock, FlipsEachUnitOfTheCommittedRun) {
    memory_t m(2 * mempage, true, true, false);
    unsigned char * d = dataof(m);
    for (std::uint32_t i = 0; i < 2 * mempage; ++i) d[i] = static_cast<unsigned char>(i);
    EXPECT_TRUE(m.flip(4));
    EXPECT_EQ((std::vector<unsigned char>{3, 2, 1, 0, 7, 6, 5, 4}), std::vector<unsigned char>(d, d + 8));
    EXPECT_FALSE(m.flip(3));
    EXPECT_FALSE(m.flip(0u));
    EXPECT_TRUE(m.flip(d + 8, 2, 2));
    EXPECT_EQ((std::vector<unsigned char>{10, 11, 8, 9}), std::vector<unsigned char>(d + 8, d + 12));
    EXPECT_TRUE(m.flip(d, 4, 0));
    EXPECT_FALSE(m.flip(d, 0, 1));
    EXPECT_FALSE(m.flip(d + 1, 4, 2048));
    EXPECT_TRUE(m.flip(d + 4096, 4096));
    // After the first flip the last byte of the page held 8188 % 256.
    EXPECT_EQ(0xFC, d[4096]);
}

TEST(MemoryBlock, ReversesCopiesAndComparesCommittedRanges) {
    memory_t m(2 * mempage, false, true, false);
    ASSERT_NE(nullptr, m.commit(mempage));
    unsigned char * d = dataof(m);
    for (std::uint32_t i = 0; i < mempage; ++i) d[i] = static_cast<unsigned char>(i % 251);
    EXPECT_TRUE(m.reverse(d, 4));
    EXPECT_EQ((std::vector<unsigned char>{3, 2, 1, 0}), std::vector<unsigned char>(d, d + 4));
    EXPECT_TRUE(m.reverse(d + mempage - 2));
    EXPECT_EQ(mempage % 251 - 2 + 1u, d[mempage - 2]);
    EXPECT_FALSE(m.reverse(d + mempage, 1));

    // Overlapping ranges of one block.
    EXPECT_TRUE(m.copydata(d + 1, d, 3));
    EXPECT_EQ((std::vector<unsigned char>{3, 3, 2, 1}), std::vector<unsigned char>(d, d + 4));
    EXPECT_FALSE(m.copydata(d + mempage - 1, d, 2));

    memory_t other = filled(mempage, mempage, 9);
    EXPECT_TRUE(m.copydata(d + 100, other, cdataof(other), 10));
    EXPECT_EQ(9, d[109]);
    EXPECT_FALSE(m.copydata(d, other, cdataof(other) + mempage - 5, 10));

    EXPECT_TRUE(m.comparedata(d + 100, other, cdataof(other), 10).eq());
    EXPECT_TRUE(m.comparedata(d, other, cdataof(other), 10).lt());
    EXPECT_TRUE(m.comparedata(d + 1, d, 1).eq());
    EXPECT_TRUE(m.comparedata(d, d + mempage, 1).nd());
    EXPECT_TRUE(m.comparedata(d, other, cdataof(other), mempage + 1).nd());
}

TEST(MemoryBlock, CopiesShareOnlySharableBlocks) {
    memory_t shared = filled(mempage, mempage, 1, true);
    memory_t a(shared);
    EXPECT_EQ(2u, shared.getrefc());
    EXPECT_TRUE(memory_t::compare(a, shared).eq());
    // The first write gives the writer a private block with the same bytes.
    dataof(a)[0] = 2;
    EXPECT_EQ(1u, shared.getrefc());
    EXPECT_EQ(1u, a.getrefc());
    EXPECT_EQ(1, cdataof(shared)[0]);
    EXPECT_EQ(2, cdataof(a)[0]);
    EXPECT_EQ(mempage, a.getcrange());

    memory_t single = filled(mempage, mempage, 3, false);
    memory_t b(single);
    EXPECT_EQ(1u, single.getrefc());
    EXPECT_EQ(1u, b.getrefc());
    EXPECT_NE(cdataof(single), cdataof(b));
    EXPECT_EQ(3, cdataof(b)[mempage - 1]);
    EXPECT_FALSE(b.issharable());
    memory_t c;
    c = single;
    EXPECT_NE(cdataof(single), cdataof(c));
}

TEST(MemoryBlock, ACopyKeepsEveryCommittedPage) {
    memory_t m(4 * mempage, false, false, false);
    unsigned char * d = dataof(m);
    ASSERT_NE(nullptr, m.commit(mempage));
    ASSERT_NE(nullptr, m.commit(d + 2 * mempage + 10, 5));
    d[0] = 1;
    d[2 * mempage + 12] = 2;
    memory_t const copy(m);
    EXPECT_NE(cdataof(m), cdataof(copy));
    EXPECT_EQ(mempage, copy.getcrange());
    EXPECT_EQ(1, cdataof(copy)[0]);
    EXPECT_TRUE(copy.ischandle(cdataof(copy) + 2 * mempage));
    EXPECT_FALSE(copy.ischandle(cdataof(copy) + mempage));
    EXPECT_EQ(2, cdataof(copy)[2 * mempage + 12]);
}

TEST(MemoryBlock, AWriteThroughAnAddressOfASharedBlockLandsInThePrivateCopy) {
    memory_t m = filled(mempage, mempage, 4);
    memory_t copy(m);
    unsigned char const * old = cdataof(copy);
    ASSERT_TRUE(copy.filldata(const_cast<unsigned char *>(old) + 10, 5, 8));
    EXPECT_NE(old, cdataof(copy));
    EXPECT_EQ(8, cdataof(copy)[10]);
    EXPECT_EQ(4, cdataof(m)[10]);
}

TEST(MemoryBlock, ComparesByWhereTheDataLies) {
    memory_t none, a(mempage, false, true, false), b(mempage, false, true, false);
    memory_t const a2(a);
    EXPECT_TRUE(memory_t::compare(none, memory_t()).eq());
    EXPECT_TRUE(memory_t::compare(none, a).lt());
    EXPECT_TRUE(memory_t::compare(a, none).gt());
    EXPECT_TRUE(memory_t::compare(a, a2).eq());
    bool const below = cdataof(a) < cdataof(b);
    EXPECT_EQ(below, memory_t::compare(a, b).lt());
    EXPECT_EQ(!below, memory_t::compare(a, b).gt());
}

TEST(MemoryBlock, AppendsAndPrependsCommittedRuns) {
    memory_t a = filled(4 * mempage, mempage, 'a');
    memory_t const b = filled(2 * mempage, mempage, 'b');
    ASSERT_TRUE(a.append(b));
    EXPECT_EQ(2 * mempage, a.getcrange());
    EXPECT_EQ('a', cdataof(a)[mempage - 1]);
    EXPECT_EQ('b', cdataof(a)[mempage]);
    ASSERT_TRUE(a.prepend(b, cdataof(b), 10));
    EXPECT_EQ(3 * mempage, a.getcrange());
    EXPECT_EQ('b', cdataof(a)[9]);
    EXPECT_EQ('a', cdataof(a)[10]);
    EXPECT_EQ('b', cdataof(a)[mempage + 10]);
    // Its own run, prepended: the source moves up with the run.
    memory_t self = filled(3 * mempage, mempage, 's');
    dataof(self)[0] = 'x';
    ASSERT_TRUE(self.prepend(self, cdataof(self), 2));
    EXPECT_EQ('x', cdataof(self)[0]);
    EXPECT_EQ('s', cdataof(self)[1]);
    EXPECT_EQ('x', cdataof(self)[2]);
    // No room left: false, nothing changed.
    EXPECT_FALSE(a.append(b, cdataof(b), mempage + 1));
    EXPECT_FALSE(a.append(filled(2 * mempage, 2 * mempage, 'c')));
    EXPECT_EQ(3 * mempage, a.getcrange());

    memory_t empty;
    EXPECT_TRUE(empty.append(b));
    EXPECT_EQ(cdataof(b), cdataof(empty));
    EXPECT_TRUE(a.append(memory_t()));
    EXPECT_EQ(3 * mempage, a.getcrange());
}

TEST(MemoryBlock, MakeDataCopiesWhatIsCommittedFromTheAddress) {
    memory_t const src = filled(3 * mempage, mempage, 'm', false);
    memory_t m(src, cdataof(src) + 100, 50);
    ASSERT_TRUE(m.hasdata());
    EXPECT_EQ(50u, m.getcapacity());
    EXPECT_EQ(50u, m.getcrange());
    EXPECT_EQ('m', cdataof(m)[49]);
    EXPECT_FALSE(m.issharable());
    // Cut at the committed range, and nothing at all outside it.
    EXPECT_NE(nullptr, m.makedata(src, cdataof(src) + mempage - 10, 100));
    EXPECT_EQ(10u, m.getcapacity());
    EXPECT_EQ(nullptr, m.makedata(src, cdataof(src) + mempage, 100));
    EXPECT_FALSE(m.hasdata());
    // From its own block.
    memory_t self = filled(mempage, mempage, 'q');
    EXPECT_NE(nullptr, self.makedata(self, cdataof(self) + 1, 20));
    EXPECT_EQ('q', cdataof(self)[19]);
}

TEST(MemoryBlock, ReserveAndCreateReplaceTheBlock) {
    memory_t m;
    EXPECT_FALSE(m.reserve(0, true, false));
    EXPECT_TRUE(m.reserve(100, false, true));
    EXPECT_TRUE(m.isgrowable());
    EXPECT_FALSE(m.issharable());
    EXPECT_EQ(0u, m.getcrange());
    void * d = m.create(100, true, false);
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(100u, m.getcrange());
    EXPECT_EQ(nullptr, m.create(0, true, false));
    EXPECT_FALSE(m.hasdata());
}

TEST(MemoryBlock, CloakIsOnePrivateAreaOfTheHeaderPage) {
    memoryimpl_t * b = memoryimpl_t::make(mempage, true, false);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(nullptr, memoryimpl_t::cloak(b, 0, true));
    EXPECT_EQ(nullptr, memoryimpl_t::cloak(b, memoryimpl_t::cloakroom + 1, true));
    EXPECT_TRUE(memoryimpl_t::uncloak(b, nullptr, 0));
    auto * area = static_cast<unsigned char *>(memoryimpl_t::cloak(b, 60, true));
    ASSERT_NE(nullptr, area);
    EXPECT_EQ(static_cast<unsigned char const *>(memoryimpl_t::gethdl(b, 0)) - mempage + memoryimpl_t::cloakoffset,
              area);
    EXPECT_EQ(std::vector<unsigned char>(60, 0), std::vector<unsigned char>(area, area + 60));
    EXPECT_EQ(nullptr, memoryimpl_t::cloak(b, 60, true));
    EXPECT_FALSE(memoryimpl_t::uncloak(b, area, 59));
    EXPECT_FALSE(memoryimpl_t::uncloak(b, nullptr, 0));
    EXPECT_TRUE(memoryimpl_t::uncloak(b, area, 60));
    EXPECT_NE(nullptr, memoryimpl_t::cloak(b, memoryimpl_t::cloakroom, false));
    memoryimpl_t::unmake(b);
    EXPECT_EQ(nullptr, b);
}

TEST(MemoryBlock, HeapsDeriveFromMemoryBlocks) {
    curator_t const & memory = curator_t::lookup(tid_memory);
    EXPECT_EQ(tid_memory, curator_t::lookup(tid_heap).getbt(0));
    EXPECT_TRUE(memory.isbaseof(tid_heap));
    EXPECT_FALSE(curator_t::lookup(tid_heap).isbaseof(tid_memory));
    EXPECT_EQ(tid_none, memory.getbt(0));
    EXPECT_FALSE(memory.serializable());
    EXPECT_TRUE(memory.comparable());
}

using MemoryFaults = kvntest::faulttest_t;

TEST_F(MemoryFaults, ARefusedReservationOrHeaderPageRaises) {
    {
        kvntest::syscallfault_t const fault("mmap", ENOMEM);
        EXPECT_RAISES(err_noblock, memory_t(100, false, true, false));
    }
    {
        kvntest::syscallfault_t const fault("mprotect", ENOMEM);
        EXPECT_RAISES(err_noblock, memory_t(100, false, true, false));
    }
    // A clone whose pages are refused raises and leaves the source whole.
    memory_t single = filled(mempage, mempage, 6, false);
    {
        kvntest::syscallfault_t const fault("mprotect", ENOMEM, 1, 1);
        EXPECT_RAISES(err_noblock, memory_t copy(single));
    }
    EXPECT_EQ(6, cdataof(single)[0]);
}
