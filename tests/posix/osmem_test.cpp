// Memory pages and process-heap blocks when the system refuses: what the
// bodies answer, what they undo, and what the library's operations directly
// over them report.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "adt/system/adthea.h"
#include "adt/system/adtmem.h"
#include "adt/types/adtbuf.h"
#include "faultkit.h"
#include "kvntest.h"
#include "posix/osbody.h"

using namespace kvn;
using kvntest::syscallfault_t;

namespace {

using PageFault = kvntest::faulttest_t;
using HeapBlockFault = kvntest::faulttest_t;

constexpr std::size_t page = 4096;

// The committed run from addr on, as the layer reports it.
std::size_t committedfrom(void const * addr) {
    std::size_t n = 0;
    EXPECT_TRUE(os::pagecrange(addr, n));
    return n;
}

// Gives up the processor until done() is true; false when that takes longer
// than a generous bound (a fault: the state never came).
template <class F>
bool eventually(F && done) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// A stand-in for mprotect (int(void *, size_t, int)) that holds a call on
// the range [stallfrom, stallto) inside itself until stallgo is set, then
// hands every call on to the system's function.
using mprotectfn_t = int (*)(void *, std::size_t, int) noexcept;
mprotectfn_t systemmprotect = nullptr;
std::atomic<unsigned char const *> stallfrom{nullptr};
std::atomic<unsigned char const *> stallto{nullptr};
std::atomic<bool> stalled{false};
std::atomic<bool> stallgo{false};

int stallingmprotect(void * addr, std::size_t length, int prot) noexcept {
    unsigned char const * const p = static_cast<unsigned char const *>(addr);
    if (p >= stallfrom.load() && p < stallto.load()) {
        stalled = true;
        eventually([] { return stallgo.load(); });
    }
    return systemmprotect(addr, length, prot);
}

}  // namespace

// ---- pages -----------------------------------------------------------------------

TEST_F(PageFault, AReservationTheSystemRefusesIsNull) {
    syscallfault_t const refuse("mmap", ENOMEM);
    EXPECT_EQ(nullptr, os::pagereserve(page));
    EXPECT_EQ(nullptr, memoryimpl_t::osreserve(16 * page));
    EXPECT_EQ(2u, refuse.calls());
}

TEST_F(PageFault, ACommitTheSystemRefusesLeavesThePagesReserved) {
    unsigned char * const base = static_cast<unsigned char *>(os::pagereserve(4 * page));
    ASSERT_NE(nullptr, base);
    {
        syscallfault_t const refuse("mprotect", ENOMEM);
        EXPECT_EQ(nullptr, os::pagecommit(base, 2 * page));
        EXPECT_EQ(nullptr, memoryimpl_t::oscommit(base, base + page, page, 0));
    }
    EXPECT_EQ(0u, committedfrom(base));
    EXPECT_EQ(base, os::pagecommit(base, 2 * page));
    EXPECT_EQ(2 * page, committedfrom(base));
    EXPECT_TRUE(os::pagerelease(base));
}

// Taking pages back is two steps (discard, then no access); when either is
// refused the pages stay committed and the table says so.
TEST_F(PageFault, ADecommitTheSystemRefusesKeepsThePagesCommitted) {
    struct row_t {
        char const * call;
        bool keepsbytes;  // the discard was refused, so the bytes are still there
    } const rows[] = {
        {"madvise", true},
        {"mprotect", false},
    };
    for (auto const & row : rows) {
        unsigned char * const base = static_cast<unsigned char *>(os::pagereserve(4 * page));
        ASSERT_NE(nullptr, base) << row.call;
        ASSERT_EQ(base, os::pagecommit(base, 3 * page)) << row.call;
        std::memset(base, 0x5A, 3 * page);
        {
            syscallfault_t const refuse(row.call, EINVAL, 1);
            EXPECT_FALSE(os::pagedecommit(base, 3 * page)) << row.call;
            EXPECT_EQ(1u, refuse.calls()) << row.call;
        }
        EXPECT_EQ(3 * page, committedfrom(base)) << row.call;
        // Still read-write: the bytes can be read and written.
        EXPECT_EQ(row.keepsbytes ? 0x5A : 0, base[2 * page]) << row.call;
        base[2 * page] = 1;
        EXPECT_TRUE(os::pagedecommit(base, 3 * page)) << row.call;
        EXPECT_EQ(0u, committedfrom(base)) << row.call;
        EXPECT_TRUE(os::pagerelease(base)) << row.call;
    }
}

TEST_F(PageFault, AReleaseTheSystemRefusesKeepsTheReservation) {
    void * const base = os::pagereserve(2 * page);
    ASSERT_NE(nullptr, base);
    {
        syscallfault_t const refuse("munmap", EINVAL);
        EXPECT_FALSE(os::pagerelease(base));
        EXPECT_FALSE(memoryimpl_t::osrelease(base));
    }
    std::size_t length = 0;
    EXPECT_TRUE(os::pagespan(base, length));
    EXPECT_EQ(2 * page, length);
    EXPECT_TRUE(os::pagerelease(base));
    EXPECT_FALSE(os::pagespan(base, length));
}

// ---- the heaps over pages ----------------------------------------------------------

// A heap whose range cannot be reserved raises err_noblock; one whose first
// pages cannot be committed answers false. Either way it is not created and
// every range mapped on the way is unmapped again.
TEST_F(PageFault, AHeapThatCannotGetItsRangeIsNotCreated) {
    struct row_t {
        char const * call;
        std::uint32_t pass;  // calls of it that succeed first
        std::uint32_t code;  // raised, or 0 for an answer of false
    } const rows[] = {
        {"mmap", 0, err_noblock},
        {"mprotect", 0, err_noblock},  // the record page
        {"mprotect", 1, 0},            // the heap's own first page
        {"mprotect", 2, 0},            // the first legend
    };
    for (auto const & row : rows) {
        std::string const what = std::string(row.call) + " after " + std::to_string(row.pass);
        bool const refusesmap = std::string(row.call) == "mmap";
        heap_t heap;
        // Counts what is mapped and unmapped, failing nothing.
        std::optional<syscallfault_t> maps;
        if (!refusesmap) maps.emplace("mmap", 0, 0);
        syscallfault_t const unmaps("munmap", 0, 0);
        {
            syscallfault_t const refuse(row.call, ENOMEM, 1, row.pass);
            bool created = false;
            EXPECT_RAISES(row.code, created = heap.create(1 << 20, false, true)) << what;
            EXPECT_FALSE(created) << what;
        }
        EXPECT_FALSE(heap.iscreated()) << what;
        EXPECT_EQ(nullptr, heap.allocate(64)) << what;
        EXPECT_EQ(refusesmap ? 0u : 1u, unmaps.calls()) << what;
        if (maps) {
            EXPECT_EQ(1u, maps->calls()) << what;
        }
    }
    EXPECT_RAISES(err_noblock, {
        syscallfault_t const refuse("mmap", ENOMEM);
        heap_t const raised(1 << 20, false, false);
    });
}

// Memory the heap cannot commit is an allocation of null; the heap stays as
// it was and serves the same request once the system gives pages again.
TEST_F(PageFault, AHeapThatCannotGrowAnswersNullAndStaysUsable) {
    heap_t heap(1 << 22, false, true);
    ASSERT_TRUE(heap.iscreated());
    void * const first = heap.allocate(100);
    ASSERT_NE(nullptr, first);
    {
        syscallfault_t const refuse("mprotect", ENOMEM);
        EXPECT_EQ(nullptr, heap.allocate(1 << 20));
        EXPECT_LE(1u, refuse.calls());
    }
    void * big = heap.allocate(1 << 20);
    ASSERT_NE(nullptr, big);
    std::memset(big, 7, 1 << 20);
    EXPECT_TRUE(heap.deallocate(big));
    void * keep = first;
    EXPECT_TRUE(heap.deallocate(keep));
}

// Two heaps in two reservations grow and shrink at once: while one heap's
// commit is held inside the system call, another heap on another thread
// commits, decommits and is queried to the end. One lock over every
// reservation's calls would keep the second waiting until the first let go.
TEST_F(PageFault, TwoHeapsCommitAtOnceFromTwoThreads) {
    heap_t held(1 << 22, false, true);
    heap_t other(1 << 22, false, true);
    ASSERT_TRUE(held.iscreated() && other.iscreated());
    unsigned char const * const start = static_cast<unsigned char const *>(held.w2p(0));
    stallfrom = start;
    stallto = start + (1 << 22);
    stalled = false;
    stallgo = false;
    systemmprotect = reinterpret_cast<mprotectfn_t>(os::getsyscall("mprotect"));
    ASSERT_TRUE(os::setsyscall("mprotect", reinterpret_cast<os::syscallfn_t>(&stallingmprotect)));

    void * heldblock = nullptr;
    std::thread first([&] { heldblock = held.allocate(1 << 20); });
    bool const firstinside = eventually([] { return stalled.load(); });

    std::atomic<bool> seconddone{false};
    std::uint32_t grown = 0, shrunk = 0;
    bool secondfreed = false;
    std::thread second([&] {
        void * block = other.allocate(1 << 20);
        if (block != nullptr) std::memset(block, 1, 1 << 20);
        other.getextent(grown);
        secondfreed = other.deallocate(block);
        other.getextent(shrunk);
        seconddone = true;
    });
    bool const secondranalongside = eventually([&] { return seconddone.load(); });
    stallgo = true;
    first.join();
    second.join();
    os::setsyscall("mprotect", nullptr);

    EXPECT_TRUE(firstinside);
    EXPECT_TRUE(secondranalongside);
    EXPECT_TRUE(secondfreed);
    EXPECT_EQ(heap_t::basebytes + (1u << 20), grown);
    EXPECT_EQ(heap_t::basebytes, shrunk);
    ASSERT_NE(nullptr, heldblock);
    EXPECT_EQ(1u << 20, held.getsize(heldblock));
    EXPECT_TRUE(held.deallocate(heldblock));
}

// ---- process-heap blocks ---------------------------------------------------------------

// A heap that refuses is the library error, never a silent end of the
// calling thread.
TEST_F(HeapBlockFault, ABlockTheHeapRefusesRaisesNoRoom) {
    for (bool zero : {false, true}) {
        char const * const call = zero ? "calloc" : "malloc";
        syscallfault_t const refuse(call, ENOMEM);
        EXPECT_EQ(nullptr, os::heapalloc(64, zero)) << call;
        EXPECT_RAISES(err_noroom, bufferimpl_t::osallocblock(64, zero)) << call;
    }
}

// A resize the heap refuses leaves the block where it was, whole and still
// the caller's.
TEST_F(HeapBlockFault, AResizeTheHeapRefusesKeepsTheBlock) {
    void * block = bufferimpl_t::osallocblock(16, false);
    std::memset(block, 0x33, 16);
    void * const at = block;
    {
        syscallfault_t const refuse("realloc", ENOMEM);
        EXPECT_FALSE(os::heaprealloc(block, 1 << 20, true, true));
        EXPECT_EQ(at, block);
        EXPECT_RAISES(err_noroom, bufferimpl_t::osreallocblock(block, 1 << 20, true, false));
        EXPECT_EQ(at, block);
        // Within the room the block has already, no call is needed.
        EXPECT_TRUE(os::heaprealloc(block, 8, true, false));
        EXPECT_EQ(2u, refuse.calls());
    }
    unsigned char const * const bytes = static_cast<unsigned char const *>(block);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(0x33, bytes[i]) << i;
    bufferimpl_t::osreallocblock(block, 1 << 20, true, true);
    EXPECT_EQ(0, static_cast<unsigned char const *>(block)[(1 << 20) - 1]);
    EXPECT_TRUE(bufferimpl_t::osfreeblock(block));
    EXPECT_EQ(nullptr, block);
}
