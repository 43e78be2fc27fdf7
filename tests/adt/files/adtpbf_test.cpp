// Slot buffers and pools: slots handed out in order and back zero-filled,
// the free chain, memory freed with the last slot, bad parameters, address
// tests, the pool growing by slot buffers, and copies that never share
// memory with addresses out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adt/files/adtpbf.h"
#include "kvntest.h"

namespace {

using kvn::pool_t;
using kvn::poolbuf_t;

// Exercises slot buffers and the pools built on them: acquire hands out a slot address, release
// takes that address by reference and sets it to null on success, and the counters tell how many
// slots are free and used. The buffer tests settle the rules for one block of memory: slot order,
// zero filling, when the memory goes and when copies share it. The pool tests then check growth,
// reset and copying across slot buffers. rawbytes turns an address into a byte pointer so that
// tests can compare distances and read slot contents.
unsigned char const * rawbytes(void const * p) { return static_cast<unsigned char const *>(p); }

TEST(Poolbuf, HandsOutSlotsInOrderThenNull) {
    poolbuf_t b(8, 3, false);
    void * a0 = b.acquire();
    void * a1 = b.acquire();
    void * a2 = b.acquire();
    ASSERT_NE(nullptr, a0);
    // Slots lie one pitch apart: with pitch 8 they start at bytes 0, 8 and 16, and three of them
    // make 24 bytes.
    EXPECT_EQ(rawbytes(a0) + 8, rawbytes(a1));
    EXPECT_EQ(rawbytes(a0) + 16, rawbytes(a2));
    EXPECT_EQ(nullptr, b.acquire());
    EXPECT_EQ(0u, b.getavail());
    EXPECT_EQ(3u, b.getused());
    EXPECT_EQ(24u, b.getnbytes());
}

TEST(Poolbuf, ReleasedSlotComesBackZeroFilled) {
    poolbuf_t b(8, 3, false);
    // a0 stays out for the whole test. Were a1 the last slot in use, its release would free the
    // memory and comparing addresses afterwards would prove nothing.
    void * a0 = b.acquire();
    void * a1 = b.acquire();
    std::memset(a1, 0x5A, 8);
    // release sets a1 to null, so its address is kept here for the comparison.
    void * held = a1;
    ASSERT_TRUE(b.release(a1));
    EXPECT_EQ(nullptr, a1);
    void * again = b.acquire();
    // The slot just given back is handed out before the third one, which was never used.
    EXPECT_EQ(held, again);
    for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(0, rawbytes(again)[i]);
    (void)a0;
}

TEST(Poolbuf, ReleaseRefusesWhatItDidNotHandOut) {
    poolbuf_t b(8, 3, false);
    void * a0 = b.acquire();
    void * a1 = b.acquire();
    void * saved = a0;
    ASSERT_TRUE(b.release(a0));
    // a1 is still out, so the memory is still there; the refusal comes from the slot being free
    // already.
    EXPECT_FALSE(b.release(saved));
    int outside = 0;
    void * foreign = &outside;
    EXPECT_FALSE(b.release(foreign));
    // A refused release leaves the caller's pointer as it was.
    EXPECT_EQ(&outside, foreign);
    // An address inside a used slot releases that slot; inside a free slot
    // nothing.
    void * inner = static_cast<unsigned char *>(a1) + 3;
    // a1 + 3 is byte 11 of the buffer, which lies in slot 1 (bytes 8 to 15), the last slot in use.
    EXPECT_TRUE(b.release(inner));
    EXPECT_EQ(0u, b.getused());
}

TEST(Poolbuf, LastSlotBackFreesMemoryUnlessLiberal) {
    poolbuf_t b(4, 5, false);
    void * a0 = b.acquire();
    void * a1 = b.acquire();
    ASSERT_TRUE(b.release(a0));
    ASSERT_TRUE(b.release(a1));
    // Slots in use decide, not the extent: two of five were out and both are back.
    EXPECT_FALSE(b.hasdata());
    void * fresh = b.acquire();
    ASSERT_NE(nullptr, fresh);
    void const * end = nullptr;
    // peek_t adds no data; its using declaration only makes gethead callable from the test.
    struct peek_t : poolbuf_t {
        using poolbuf_t::gethead;
    };
    EXPECT_EQ(static_cast<peek_t &>(b).gethead(end), fresh);

    poolbuf_t keep(4, 5, false);
    // A liberal buffer keeps its memory when the last slot comes back, ready for the next acquire.
    keep.setliberal(true);
    void * k = keep.acquire();
    ASSERT_TRUE(keep.release(k));
    EXPECT_TRUE(keep.hasdata());
    // The first release set k to null, so this one passes a null address and is refused.
    EXPECT_FALSE(keep.release(k));
}

TEST(Poolbuf, BadParametersRaise) {
    EXPECT_RAISES(kvn::err_index, poolbuf_t(4, 256, false));
    EXPECT_RAISES(kvn::err_index, poolbuf_t(0, 10, false));
    // An extent of 0 asks for the largest one, 255, which is also why 256 is refused above.
    poolbuf_t b(4, 0, false);
    EXPECT_EQ(255u, b.getextent());
    EXPECT_RAISES(kvn::err_index, b.reset(0, 300));
    b.reset(16, 0);
    EXPECT_EQ(16u, b.getpitch());
    EXPECT_EQ(255u, b.getextent());
}

TEST(Poolbuf, TesthandleCountsOnePastTheEndAsInside) {
    poolbuf_t b(4, 2, false);
    // Before the first acquire an address tests as below.
    EXPECT_TRUE(b.testhandle(&b).lt());
    auto * first = static_cast<unsigned char *>(b.acquire());
    EXPECT_TRUE(b.testhandle(first).eq());
    // Two slots of 4 bytes end at first + 8. That address still counts as inside, and first + 9 is
    // the first one above.
    EXPECT_TRUE(b.testhandle(first + 8).eq());
    EXPECT_TRUE(b.testhandle(first + 9).gt());
    EXPECT_TRUE(b.testhandle(first - 1).lt());
}

TEST(Poolbuf, ReleaseallFreesEverySlotAndKeepsMemory) {
    poolbuf_t b(2, 3, false);
    void * a = b.acquire();
    std::memset(a, 9, 2);
    b.acquire();
    b.releaseall();
    EXPECT_EQ(3u, b.getavail());
    // Giving back the last slot by release would have freed the memory of this buffer, which is
    // not liberal; releaseall does not.
    EXPECT_TRUE(b.hasdata());
    void * again = b.acquire();
    // Hand-out starts again at the first slot, and the 9 written there is gone.
    EXPECT_EQ(a, again);
    EXPECT_EQ(0, rawbytes(again)[1]);
}

TEST(Poolbuf, CopyWithSlotsOutNeverSharesTheMemory) {
    poolbuf_t b(8, 4, true);
    void * a = b.acquire();
    poolbuf_t copy(b);
    // With a still out, shared memory would let both buffers hand out the same slots, so the copy
    // gets its own although both are sharable.
    EXPECT_NE(b.gethdl(), copy.gethdl());
    // Both go on independently; the source's address still releases there.
    EXPECT_NE(nullptr, copy.acquire());
    EXPECT_TRUE(b.release(a));
    // Without slots out, two sharable buffers share the memory; a copy that
    // asks not to gets its own.
    poolbuf_t idle(8, 4, true);
    // Being liberal keeps the memory after the release below, so there is something left to share.
    idle.setliberal(true);
    void * x = idle.acquire();
    ASSERT_TRUE(idle.release(x));
    poolbuf_t shared(idle, true);
    EXPECT_EQ(idle.gethdl(), shared.gethdl());
    poolbuf_t own(idle, false);
    EXPECT_FALSE(own.issharable());
    EXPECT_NE(idle.gethdl(), own.gethdl());
}

TEST(Pool, GrowsByASecondSlotBuffer) {
    pool_t p;
    std::vector<void *> items;
    // One item more than the 255 slots of one slot buffer. Two buffers have 510 slots, which
    // leaves 254 free with 256 used.
    for (int i = 0; i < 256; ++i) {
        void * a = p.acquire();
        ASSERT_NE(nullptr, a);
        items.push_back(a);
    }
    EXPECT_EQ(2u, p.getcount());
    std::uint32_t free = 0, used = 0;
    p.getstats(free, used);
    EXPECT_EQ(254u, free);
    EXPECT_EQ(256u, used);
    void * last = items.back();
    EXPECT_TRUE(p.release(last));
    EXPECT_EQ(nullptr, last);
    // release sets the vector's element to null, so the address is saved for the second try.
    void * saved = items.front();
    EXPECT_TRUE(p.release(items.front()));
    EXPECT_FALSE(p.release(saved));
}

TEST(Pool, ResetAndReleaseall) {
    pool_t p(16, 8, false);
    EXPECT_EQ(16u, p.getitemsize());
    void * a = p.acquire();
    ASSERT_NE(nullptr, a);
    p.releaseall();
    std::uint32_t free = 0, used = 0;
    p.getstats(free, used);
    EXPECT_EQ(0u, used);
    // One slot buffer of 255 slots is left, so the 8 given to the constructor is not the number of
    // slots.
    EXPECT_EQ(255u, free);
    p.acquire();
    // The reset comes while an item is out; that item is dropped and no longer counted.
    p.reset(32);
    EXPECT_EQ(32u, p.getitemsize());
    p.getstats(free, used);
    EXPECT_EQ(0u, used);
    void * b = p.acquire();
    ASSERT_NE(nullptr, b);
    // Fills all 32 bytes of the new item size; a slot still 16 bytes wide would be overrun.
    std::memset(b, 1, 32);
    EXPECT_RAISES(kvn::err_index, pool_t(0, 8, false));
}

TEST(Pool, CopyKeepsItsOwnItems) {
    pool_t p(8, 4, true);
    void * a = p.acquire();
    pool_t copy(p);
    std::uint32_t free = 0, used = 0;
    copy.getstats(free, used);
    // The copy counts one used item as the source does, but in memory of its own, so the source's
    // address is refused there.
    EXPECT_EQ(1u, used);
    // The source's address is not the copy's to take back.
    void * held = a;
    EXPECT_FALSE(copy.release(held));
    EXPECT_TRUE(p.release(a));
    pool_t assigned;
    assigned = p;
    assigned.getstats(free, used);
    // a went back to p before the assignment, so there is no used item to copy.
    EXPECT_EQ(0u, used);
}

}  // namespace
