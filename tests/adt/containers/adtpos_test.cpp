// Positions and offsets: the nil rules, the two-word and card forms, the
// orders, the serialised forms and their refusal of short data, and the
// descriptors that carry them through containers and packets.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "adt/containers/adtpos.h"
#include "adt/handles/adttpl.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "bytekit.h"
#include "support/kvntest.h"
#include "support/valuekit.h"

using namespace kvn;

namespace {

using kvntest::allones;
using kvntest::bytes_t;
using kvntest::bytesof;
using kvntest::packetof;

// Turns a plain number into an address that need not belong to any object. The tests here add to,
// compare, print and serialise such values but never read through them.
hdl_t address(std::uintptr_t n) { return reinterpret_cast<hdl_t>(n); }
ptr_t waddress(std::uintptr_t n) { return reinterpret_cast<ptr_t>(n); }

// ---- pos_t ---------------------------------------------------------------------------

TEST(Pos, NilWhenEitherWordIsAllOnes) {
    // One all-ones word is enough to make a position nil, whichever word it is. Zero is an
    // ordinary value in both words, and 0xFFFFFFFE is still usable, so only the very last number
    // of each word is reserved.
    struct nilcase_t {
        std::uint32_t segment, offset;
        bool nil;
    };
    nilcase_t const cases[] = {
        {5, allones, true}, {allones, 0, true},     {allones, allones, true},
        {0, 0, false},      {5, 0xFFFFFFFE, false}, {0xFFFFFFFE, 7, false},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(testing::Message() << c.segment << ":" << c.offset);
        pos_t const p(c.segment, c.offset);
        EXPECT_EQ(c.nil, p.isnil());
        EXPECT_EQ(!c.nil, p.isnotnil());
        // The two checks are exact opposites: on each row one raises err_position and the other
        // must pass, which the expected code 0 stands for.
        if (c.nil) {
            EXPECT_RAISES(err_position, p.chkisnotnil());
            EXPECT_RAISES(0, p.chkisnil());
        } else {
            EXPECT_RAISES(err_position, p.chkisnil());
            EXPECT_RAISES(0, p.chkisnotnil());
        }
    }
    // A position that is nil through one word keeps the other: segment 5 shifted up 32 bits plus
    // the all-ones offset gives 0x5FFFFFFFF. Many different values are therefore nil, and
    // comparing with one nil value is no substitute for isnil.
    EXPECT_EQ(0x5FFFFFFFFull, pos_t(5, allones).getascard());
    pos_t const def;
    EXPECT_EQ(allones, def.getsegment());
    EXPECT_EQ(allones, def.getoffset());
    EXPECT_TRUE(pos_t::nil().isnil());
    EXPECT_TRUE(pos_t::sample() == def);
}

TEST(Pos, CardHoldsTheSegmentInItsHighHalf) {
    // The card is the segment times 2^32 plus the offset, so 0x100000002 splits into segment 1 and
    // offset 2.
    pos_t const p(0x100000002ull);
    EXPECT_EQ(1u, p.getsegment());
    EXPECT_EQ(2u, p.getoffset());
    std::uint32_t off = 0;
    // This overload returns the segment and hands back the offset through its argument; off starts
    // at 0 so that the 2 can only come from the call.
    EXPECT_EQ(1u, p.getsegment(off));
    EXPECT_EQ(2u, off);
    EXPECT_EQ(0x100000002ull, p.getascard());

    pos_t q;
    // The segment 0xABCD0000 has its top bit set, so a split that went through signed arithmetic
    // and widened the sign would show here.
    q.setascard(0xABCD000012345678ull);
    EXPECT_EQ(0xABCD0000u, q.getsegment());
    EXPECT_EQ(0x12345678u, q.getoffset());
    // Setting one word must leave the other alone: the offset 0x12345678 from the card survives
    // until setoffset replaces it.
    q.setsegment(9);
    EXPECT_EQ(pos_t(9, 0x12345678), q);
    q.setoffset(4);
    EXPECT_EQ(pos_t(9, 4), q);
    q.setsegment(3, 8);
    EXPECT_EQ(pos_t(3, 8), q);
    // nilify fills both words, although one would be enough for isnil, so that a cleared position
    // equals a default one.
    q.nilify();
    EXPECT_EQ(pos_t(allones, allones), q);
}

TEST(Pos, OrdersTheSegmentsThenTheOffsetsAsUnsigned) {
    struct ordercase_t {
        pos_t a, b;
        cmp_t want;
    };
    // The second row sets segment 1 with offset 2 against segment 0 with the largest offset: the
    // segment decides, and the offset counts only when the segments are equal.
    ordercase_t const cases[] = {
        {pos_t(0x100000002ull), pos_t(1, 3), cmp_lt},
        {pos_t(0x100000002ull), pos_t(0, allones), cmp_gt},
        {pos_t(1, 2), pos_t(1, 2), cmp_eq},
        {pos_t(0x80000000u, 0), pos_t(1, 0), cmp_gt},  // unsigned, not signed
        {pos_t(0, 0x80000000u), pos_t(0, 1), cmp_gt},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.getascard() << " vs " << c.b.getascard());
        EXPECT_EQ(c.want, pos_t::compare(c.a, c.b).getcmp());
        // Swapping the operands and reversing the result with ~ must give the first answer again;
        // cmp_eq has to stay cmp_eq under the reversal.
        EXPECT_EQ(c.want, (~pos_t::compare(c.b, c.a)).getcmp());
        // The operators must agree with compare, so that equality and ordering never give two
        // answers for one pair.
        EXPECT_EQ(c.want == cmp_eq, c.a == c.b);
        EXPECT_EQ(c.want != cmp_eq, c.a != c.b);
    }
}

// ---- poslot_t ------------------------------------------------------------------------

TEST(Poslot, DefaultAndNilifiedAreBothNilButDiffer) {
    // A default poslot has slot 0 while nilify sets the slot to all ones. Equality includes the
    // slot, so the two nil values differ, and only isnil recognises both.
    poslot_t const def;
    EXPECT_TRUE(def.isnil());
    EXPECT_EQ(0u, def.getslot());
    poslot_t cleared(1, 2, 3);
    EXPECT_TRUE(cleared.isnotnil());
    cleared.nilify();
    EXPECT_TRUE(cleared.isnil());
    EXPECT_EQ(allones, cleared.getslot());
    EXPECT_TRUE(cleared != def);
    EXPECT_TRUE(poslot_t::nil() == def);
    EXPECT_TRUE(poslot_t::sample() == def);
    // The nil rule looks at the position and ignores the slot: 4:4 with slot 0 is not nil, while
    // an all-ones offset makes the value nil with the same slot.
    EXPECT_RAISES(err_position, poslot_t(pos_t(4, 4), 0).chkisnil());
    EXPECT_RAISES(err_position, poslot_t(pos_t(4, allones), 0).chkisnotnil());
}

TEST(Poslot, SettersAndEquality) {
    poslot_t p;
    p.setposlot(pos_t(7, 8), 2);
    EXPECT_EQ(pos_t(7, 8), p.getpos());
    EXPECT_EQ(2u, p.getslot());
    p.setslot(5);
    EXPECT_TRUE(p == poslot_t(7, 8, 5));
    p.setposlot(1, 1, 1);
    EXPECT_TRUE(p == poslot_t(pos_t(1, 1), 1));
    // Equality needs both parts to match; this line varies only the slot and the next only the
    // offset.
    EXPECT_TRUE(p != poslot_t(pos_t(1, 1), 2));
    EXPECT_TRUE(p != poslot_t(pos_t(1, 2), 1));
}

// Poslots are only partly ordered: positions are ranked within one slot, and values of different
// slots have no order at all. Code that sorts or searches them must keep to a single slot or
// handle the undetermined result.
TEST(Poslot, DifferentSlotsCompareUndetermined) {
    EXPECT_TRUE(poslot_t::compare(poslot_t(3, 3, 1), poslot_t(3, 3, 2)).nd());
    // The slots decide before the positions are considered: 0:0 would come before 9:9, yet slots 1
    // and 2 leave the result undetermined.
    EXPECT_TRUE(poslot_t::compare(poslot_t(0, 0, 1), poslot_t(9, 9, 2)).nd());
    EXPECT_TRUE(poslot_t::compare(poslot_t(1, 2, 4), poslot_t(1, 3, 4)).lt());
    EXPECT_TRUE(poslot_t::compare(poslot_t(2, 0, 4), poslot_t(1, 3, 4)).gt());
    EXPECT_TRUE(poslot_t::compare(poslot_t(1, 2, 4), poslot_t(1, 2, 4)).eq());
}

// ---- pospos_t ------------------------------------------------------------------------

TEST(Pospos, NilByItsHighPosition) {
    pospos_t const def;
    EXPECT_TRUE(def.isnil());
    EXPECT_TRUE(def.gethi().isnil());
    EXPECT_TRUE(def.getlo().isnil());
    // A nil low half does not make the pair nil. The next line is the reverse case: the high half
    // is nil by its offset alone, and a usable low half of 2:2 does not rescue it.
    EXPECT_TRUE(pospos_t(pos_t(1, 1), pos_t()).isnotnil());
    EXPECT_TRUE(pospos_t(pos_t(1, allones), pos_t(2, 2)).isnil());
    pospos_t p(1, 2, 3, 4);
    pos_t lo;
    EXPECT_EQ(pos_t(1, 2), p.gethilo(lo));
    EXPECT_EQ(pos_t(3, 4), lo);
    // Equality counts the low half too, so this comparison would fail if nilify cleared only the
    // high half that isnil looks at and left 3:4 behind.
    p.nilify();
    EXPECT_TRUE(p == pospos_t::nil());
    EXPECT_TRUE(pospos_t::sample() == def);
}

TEST(Pospos, SettersReachEachHalf) {
    pospos_t p;
    // Starting from a default pair, sethi must not touch the low half, which is still nil until
    // setlo fills it.
    p.sethi(5, 6);
    EXPECT_EQ(pos_t(5, 6), p.gethi());
    EXPECT_TRUE(p.getlo().isnil());
    p.setlo(pos_t(7, 8));
    EXPECT_TRUE(p == pospos_t(5, 6, 7, 8));
    p.sethi(pos_t(1, 1));
    p.setlo(2, 2);
    EXPECT_TRUE(p == pospos_t(1, 1, 2, 2));
    p.sethilo(pos_t(3, 3), pos_t(4, 4));
    EXPECT_TRUE(p == pospos_t(3, 3, 4, 4));
    // The four words run high segment, high offset, low segment, low offset, the same order as in
    // the constructor.
    p.sethilo(9, 8, 7, 6);
    EXPECT_TRUE(p == pospos_t(pos_t(9, 8), pos_t(7, 6)));
    EXPECT_TRUE(p != pospos_t(9, 8, 7, 5));
}

TEST(Pospos, OrdersTheHighThenTheLow) {
    // The high positions 1:0 and 2:0 settle the order, although the low halves 9:9 and 0:0 would
    // give the opposite one. The low half matters only when the high halves are equal, as in the
    // last two lines.
    EXPECT_TRUE(pospos_t::compare(pospos_t(1, 0, 9, 9), pospos_t(2, 0, 0, 0)).lt());
    EXPECT_TRUE(pospos_t::compare(pospos_t(2, 0, 0, 0), pospos_t(1, 0, 9, 9)).gt());
    EXPECT_TRUE(pospos_t::compare(pospos_t(1, 0, 0, 1), pospos_t(1, 0, 0, 2)).lt());
    EXPECT_TRUE(pospos_t::compare(pospos_t(1, 0, 0, 2), pospos_t(1, 0, 0, 2)).eq());
}

// ---- spoff_t -------------------------------------------------------------------------

TEST(Spoff, ZeroByDefaultAndTheSpotAsItsNumber) {
    // Unlike a position, whose default is all ones, this record starts with zero in both fields.
    spoff_t const def;
    EXPECT_EQ(0u, def.getspot());
    EXPECT_EQ(0u, def.getoffset());
    EXPECT_TRUE(spoff_t::sample() == def);
    spoff_t s(0x123456789ull, 10);
    // The conversion gives the whole 64-bit spot and leaves out the offset; 0x123456789 does not
    // fit in 32 bits, so a narrowing on the way would lose the leading 1.
    EXPECT_EQ(0x123456789ull, static_cast<ucard_t>(s));
    std::uint32_t off = 0;
    EXPECT_EQ(0x123456789ull, s.getspoff(off));
    EXPECT_EQ(10u, off);
    s.setspot(~0ull);
    s.setoffset(3);
    EXPECT_TRUE(s == spoff_t(~0ull, 3));
    s.setspoff(1, 2);
    EXPECT_TRUE(s == spoff_t(1, 2));
    EXPECT_TRUE(s != spoff_t(1, 3));
    // Cut to 32 bits, the spot 0x100000001 would be 1 and the two values would look equal.
    EXPECT_TRUE(s != spoff_t(0x100000001ull, 2));  // the spot's high half counts
}

TEST(Spoff, OrdersTheSpotsAs64BitsThenTheOffsets) {
    // A comparison of the low halves alone would see 0 against 0xFFFFFFFF and answer the other
    // way. The next line does the same for the sign: 0x8000000000000000 read as signed would be
    // negative and fall below 1.
    EXPECT_TRUE(spoff_t::compare(spoff_t(0x100000000ull, 0), spoff_t(0xFFFFFFFFull, 9)).gt());
    EXPECT_TRUE(spoff_t::compare(spoff_t(0x8000000000000000ull, 0), spoff_t(1, 0)).gt());
    EXPECT_TRUE(spoff_t::compare(spoff_t(5, 1), spoff_t(5, 2)).lt());
    EXPECT_TRUE(spoff_t::compare(spoff_t(5, 2), spoff_t(5, 2)).eq());
}

// ---- hdloff_t and ptroff_t -----------------------------------------------------------

// Both share one body yet stay plain records of an address and an offset:
// no virtual table, copied word by word, and the size the heaps and the
// shared locks lay out.
static_assert(sizeof(hdloff_t) == 16 && sizeof(ptroff_t) == 16);
// The 16 bytes hold an 8-byte address, a 4-byte offset and 4 bytes of padding. A virtual function
// would add a table pointer and break the size as well as the trivial copy asserted below.
static_assert(!std::is_polymorphic_v<hdloff_t> && !std::is_polymorphic_v<ptroff_t>);
static_assert(std::is_trivially_copyable_v<hdloff_t> && std::is_trivially_copyable_v<ptroff_t>);

TEST(Hdloff, NilAndOddValues) {
    struct nilcase_t {
        std::uintptr_t address;
        std::uint32_t offset;
        bool nil, odd;
    };
    // Nil needs both a null address and a zero offset. A null address with offset 16 is odd: it is
    // not nil and passes chkisnotnil, so that check alone does not prove that the base address is
    // non-null.
    nilcase_t const cases[] = {
        {0, 0, true, false},
        {0, 16, false, true},
        {0x1000, 0, false, false},
        {0x1000, 16, false, false},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(testing::Message() << c.address << "+" << c.offset);
        hdloff_t const h(address(c.address), c.offset);
        EXPECT_EQ(c.nil, h.isnil());
        EXPECT_EQ(!c.nil, h.isnotnil());
        EXPECT_EQ(c.odd, h.isodd());
        // getloc adds the offset to the address without regard to the kind of value: 0x1000 and 16
        // give 0x1010, and the odd row gives plain 16.
        EXPECT_EQ(c.address + c.offset, reinterpret_cast<std::uintptr_t>(h.getloc()));
        EXPECT_RAISES(c.nil ? 0u : std::uint32_t(err_position), h.chkisnil());
        EXPECT_RAISES(c.nil ? std::uint32_t(err_position) : 0u, h.chkisnotnil());

        ptroff_t const p(waddress(c.address), c.offset);
        EXPECT_EQ(c.nil, p.isnil());
        EXPECT_EQ(c.odd, p.isodd());
        EXPECT_EQ(c.address + c.offset, reinterpret_cast<std::uintptr_t>(p.getloc()));
        EXPECT_RAISES(c.nil ? 0u : std::uint32_t(err_position), p.chkisnil());
        EXPECT_RAISES(c.nil ? std::uint32_t(err_position) : 0u, p.chkisnotnil());
    }
    EXPECT_TRUE(hdloff_t::nil().isnil());
    EXPECT_TRUE(hdloff_t::sample() == hdloff_t());
    EXPECT_TRUE(ptroff_t::nil().isnil());
    EXPECT_TRUE(ptroff_t::sample() == ptroff_t());
}

TEST(Hdloff, PartsAndConversions) {
    unsigned char bytes[32] = {};
    hdloff_t h;
    h.sethdloff(bytes, 4);
    std::uint32_t off = 0;
    EXPECT_EQ(bytes, h.gethdloff(off));
    EXPECT_EQ(4u, off);
    EXPECT_EQ(bytes + 4, h.getloc());
    EXPECT_EQ(static_cast<hdl_t>(bytes), static_cast<hdl_t>(h));  // the base, not the place
    // sethdl replaces only the base, so the offset is still 4 until the next line sets it to 2.
    h.sethdl(bytes + 8);
    h.setoffset(2);
    EXPECT_TRUE(h == hdloff_t(bytes + 8, 2));
    h.nilify();
    EXPECT_TRUE(h.isnil());

    ptroff_t p(bytes, 6);
    EXPECT_EQ(static_cast<ptr_t>(bytes), static_cast<ptr_t>(p));
    EXPECT_EQ(static_cast<ptr_t>(bytes + 6), p.getloc());
    // The conversion goes from the writable form to the read-only one and carries both the address
    // and the offset.
    hdloff_t const same = p;
    EXPECT_TRUE(same == hdloff_t(bytes, 6));
    EXPECT_TRUE(same == p);  // a writable value compares as its read-only form
    // The base is now bytes + 1 with offset 1; getptroff must return that base and not the place
    // bytes + 2. off still holds 4 from above, so reading 1 shows that the call wrote it.
    p.setptroff(bytes + 1, 1);
    EXPECT_EQ(static_cast<ptr_t>(bytes + 1), p.getptroff(off));
    EXPECT_EQ(1u, off);
    p.setptr(bytes + 2);
    p.setoffset(0);
    EXPECT_TRUE(p == ptroff_t(bytes + 2, 0));
    EXPECT_EQ(static_cast<ptr_t>(bytes + 2), p.getptr());
    p.nilify();
    EXPECT_TRUE(p.isnil());
}

TEST(Hdloff, OrdersAddressesAsUnsignedNumbersThenOffsets) {
    // Only the top bit of the address is set, which as a signed number would be negative and order
    // below 1.
    std::uintptr_t const high = std::uintptr_t(1) << (sizeof(std::uintptr_t) * 8 - 1);
    EXPECT_TRUE(hdloff_t::compare(hdloff_t(address(high), 0), hdloff_t(address(1), 9)).gt());
    EXPECT_TRUE(hdloff_t::compare(hdloff_t(address(0x1000), 1), hdloff_t(address(0x1000), 2)).lt());
    // The two addresses are both null, so the offsets 0 and 1 decide, and nil comes before every
    // odd value.
    EXPECT_TRUE(hdloff_t::compare(hdloff_t(), hdloff_t(address(0), 1)).lt());
    EXPECT_TRUE(hdloff_t::compare(hdloff_t(address(8), 8), hdloff_t(address(8), 8)).eq());
    EXPECT_TRUE(ptroff_t::compare(ptroff_t(waddress(high), 0), ptroff_t(waddress(1), 9)).gt());
    EXPECT_TRUE(ptroff_t::compare(ptroff_t(waddress(4), 1), ptroff_t(waddress(4), 0)).gt());
    EXPECT_TRUE(ptroff_t::compare(ptroff_t(waddress(4), 1), ptroff_t(waddress(4), 1)).eq());
}

// ---- serialised forms ----------------------------------------------------------------

TEST(Posform, PositionWordsInTheBuffersOrder) {
    packetbuf_t big(bo_big, true), little(bo_little, true);
    // The true passed to serialize asks for append mode, the only mode in which these classes
    // write.
    ASSERT_TRUE(pos_t(1, 2).serialize(big, true));
    ASSERT_TRUE(pos_t(1, 2).serialize(little, true));
    EXPECT_EQ(bytesof(big), (bytes_t{0, 0, 0, 1, 0, 0, 0, 2}));
    EXPECT_EQ(bytesof(little), (bytes_t{1, 0, 0, 0, 2, 0, 0, 0}));
}

TEST(Posform, EachClassWritesItsFieldsInOrder) {
    // Each case wraps its own serialize call in a function, so one loop can drive five different
    // classes.
    struct formcase_t {
        char const * name;
        std::function<bool(packetbuf_t &)> write;
        bytes_t bytes;
    };
    // An address is written as 8 bytes and its offset as 4, so hdloff and ptroff take 12 bytes
    // here against 16 in memory: the padding is not written.
    formcase_t const cases[] = {
        {"poslot",
         [](packetbuf_t & pb) { return poslot_t(1, 2, 3).serialize(pb, true); },
         {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}},
        {"pospos",
         [](packetbuf_t & pb) { return pospos_t(1, 2, 3, 4).serialize(pb, true); },
         {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4}},
        {"spoff",
         [](packetbuf_t & pb) { return spoff_t(0x0102030405060708ull, 9).serialize(pb, true); },
         {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 9}},
        {"hdloff",
         [](packetbuf_t & pb) { return hdloff_t(address(0x0A0B0C0D), 5).serialize(pb, true); },
         {0, 0, 0, 0, 0x0A, 0x0B, 0x0C, 0x0D, 0, 0, 0, 5}},
        {"ptroff",
         [](packetbuf_t & pb) { return ptroff_t(waddress(0x0E0F), 6).serialize(pb, true); },
         {0, 0, 0, 0, 0, 0, 0x0E, 0x0F, 0, 0, 0, 6}},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.name);
        packetbuf_t pb(bo_big, true);
        // Four marker bytes go in first, so a serialize that overwrote the buffer or started at
        // its beginning would spoil them.
        ASSERT_TRUE(pb.packfrom(rvalue_t(xword_t(0xEEEEEEEE)), true));
        ASSERT_TRUE(c.write(pb));
        bytes_t want{0xEE, 0xEE, 0xEE, 0xEE};
        want.insert(want.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(want, bytesof(pb));  // appended after what was there
    }
}

// The behaviour every class of this file shares: nothing but append mode,
// a faithful round trip through a packet buffer, and a read that is short
// by any number of bytes changing neither the value nor the position.
template <class T>
struct formrow_t;
template <>
struct formrow_t<pos_t> {
    // All eight bytes differ, so swapped words or bytes in the wrong order cannot pass for the
    // right value. In each of these rows value and other must also be unequal, or a read that did
    // nothing would look like a success.
    static pos_t value() { return pos_t(0x11223344, 0x55667788); }
    static pos_t other() { return pos_t(1, 1); }
};
template <>
struct formrow_t<poslot_t> {
    static poslot_t value() { return poslot_t(7, 8, 9); }
    static poslot_t other() { return poslot_t(1, 1, 1); }
};
template <>
struct formrow_t<pospos_t> {
    static pospos_t value() { return pospos_t(1, 2, 3, 4); }
    static pospos_t other() { return pospos_t(9, 9, 9, 9); }
};
template <>
struct formrow_t<spoff_t> {
    // The high half of the spot is all ones and the low half is 1, so losing or mixing up the
    // halves changes the value.
    static spoff_t value() { return spoff_t(0xFFFFFFFF00000001ull, 77); }
    static spoff_t other() { return spoff_t(5, 5); }
};
template <>
struct formrow_t<hdloff_t> {
    // The address needs 47 bits, so it survives only if more than its low 32 bits are written.
    static hdloff_t value() { return hdloff_t(address(0x7FFF12345678), 0xABCDEF01); }
    static hdloff_t other() { return hdloff_t(address(0x10), 1); }
};
template <>
struct formrow_t<ptroff_t> {
    static ptroff_t value() { return ptroff_t(waddress(0x7FFF12345678), 42); }
    static ptroff_t other() { return ptroff_t(waddress(0x10), 1); }
};

// Each test below runs once for each type in the list. A class added there also needs its own
// formrow_t, since the general template is only declared and using it would not compile.
template <class T>
class everyform : public testing::Test {};
using formtypes_t = testing::Types<pos_t, poslot_t, pospos_t, spoff_t, hdloff_t, ptroff_t>;
TYPED_TEST_SUITE(everyform, formtypes_t);

TYPED_TEST(everyform, writesonlyinappendmode) {
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(pb.packfrom(rvalue_t(xword_t(1)), true));
    EXPECT_FALSE(formrow_t<TypeParam>::value().serialize(pb, false));
    // The refused write must leave the buffer as it was, holding just the 4 bytes of the word
    // packed first.
    EXPECT_EQ(4u, pb.getsize());
}

TYPED_TEST(everyform, roundtripsineitherorder) {
    for (byteorder_t order : {bo_big, bo_little, bo_native}) {
        SCOPED_TRACE(int(order));
        TypeParam const v = formrow_t<TypeParam>::value();
        packetbuf_t pb(order, true);
        ASSERT_TRUE(v.serialize(pb, true));
        // The value is written twice so that the second read begins at a position other than zero.
        ASSERT_TRUE(v.serialize(pb, true));
        TypeParam back = formrow_t<TypeParam>::other();
        std::uint32_t pos = 0;
        ASSERT_TRUE(back.deserialize(pb, pos));
        EXPECT_TRUE(back == v);
        // A successful read moves pos past exactly one record: for pos_t the buffer holds 16
        // bytes, and pos goes from 0 to 8 and then to 16.
        EXPECT_EQ(pb.getsize() / 2, pos);
        // The target is reset to a different value, while pos carries on from the first read.
        back = formrow_t<TypeParam>::other();
        ASSERT_TRUE(back.deserialize(pb, pos));
        EXPECT_TRUE(back == v);
        EXPECT_EQ(pb.getsize(), pos);
        // Through the class's descriptor, as every container packs it.
        packetbuf_t viapacket(order, true);
        ASSERT_TRUE(viapacket.packfrom(rvalue_t(v), true));
        // Packing through the descriptor must add nothing to the record, so it takes half the size
        // of the buffer that holds two copies.
        EXPECT_EQ(bytesof(pb).size() / 2, bytesof(viapacket).size());
        back = formrow_t<TypeParam>::other();
        pos = 0;
        ASSERT_TRUE(viapacket.unpackinto(lvalue_t(back), pos));
        EXPECT_TRUE(back == v);
    }
}

TYPED_TEST(everyform, ashortreadchangesnothing) {
    packetbuf_t full(bo_little, true);
    ASSERT_TRUE(formrow_t<TypeParam>::value().serialize(full, true));
    bytes_t const bytes = bytesof(full);
    // The loop covers each length below the full record, the empty buffer included. For pos_t the
    // length 4 is the telling one: the segment can be read but the offset cannot, so the segment
    // must not be stored before the whole record is known to be there.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        // The cut copy has to keep the byte order of the full buffer, so that the length is the
        // only thing that differs.
        packetbuf_t const cut = packetof(bytes_t(bytes.begin(), bytes.begin() + n), bo_little);
        TypeParam v = formrow_t<TypeParam>::other();
        std::uint32_t pos = 0;
        EXPECT_FALSE(v.deserialize(cut, pos));
        EXPECT_EQ(0u, pos);
        EXPECT_TRUE(v == formrow_t<TypeParam>::other());
    }
    // A read that starts beyond the end.
    TypeParam v = formrow_t<TypeParam>::other();
    // For pos_t this is 9 in a buffer of 8 bytes. The bytes left, taken as an unsigned 8 minus 9,
    // would wrap to a huge number and seem to be enough.
    std::uint32_t pos = std::uint32_t(bytes.size()) + 1;
    EXPECT_FALSE(v.deserialize(full, pos));
    // The position is left where the caller put it and not pulled back to the end of the buffer.
    EXPECT_EQ(bytes.size() + 1, pos);
    EXPECT_TRUE(v == formrow_t<TypeParam>::other());
}

// ---- descriptors and handles ---------------------------------------------------------

TYPED_TEST(everyform, registeredasaplainrecordwithnobase) {
    typeid_t const n = TypeParam::getdt();
    ASSERT_TRUE(curator_t::isvalid(n));
    curator_t & d = curator_t::lookup(n);
    EXPECT_FALSE(d.memsetable());
    EXPECT_TRUE(d.comparable());
    EXPECT_TRUE(d.serializable());
    EXPECT_EQ(tid_none, d.getbt(0));
    EXPECT_EQ(sizeof(TypeParam), d.geteltsz());
    EXPECT_EQ(n, TypeParam().getvt());
    // The descriptor of a handle is found 1512 above that of its value class, and it has tid_ref
    // as its base where the value class has none.
    curator_t & h = curator_t::lookup(typeid_t(n + 1512));
    EXPECT_TRUE(h.comparable());
    EXPECT_EQ(tid_ref, h.getbt(0));

    // An element built, compared both ways, assigned and destroyed in place.
    alignas(TypeParam) unsigned char a[sizeof(TypeParam)];
    alignas(TypeParam) unsigned char b[sizeof(TypeParam)];
    // Both arrays are raw storage, so the descriptor runs the whole life of the elements: ctorelt
    // and initelt build them, asgnelt needs two built elements, and dtorelt ends each one once.
    d.ctorelt(a);
    EXPECT_TRUE(*reinterpret_cast<TypeParam *>(a) == TypeParam::sample());
    TypeParam const v = formrow_t<TypeParam>::value();
    // b holds no object yet, so initelt has to construct the copy; asgnelt would be wrong before
    // this point.
    d.initelt(b, rvalue_t(v));
    EXPECT_TRUE(*reinterpret_cast<TypeParam *>(b) == v);
    // The expected result comes from the class's own compare, since it differs by type: a default
    // pos_t is above the value, while a default poslot_t has slot 0 against 9 and is undetermined.
    // The decreasing order must give the exact reverse.
    bias_t const up = TypeParam::compare(TypeParam(), v);
    EXPECT_EQ(up.getcmp(), d.testelts(sod_increasing, a, b).getcmp());
    EXPECT_EQ((~up).getcmp(), d.testelts(sod_decreasing, a, b).getcmp());
    d.asgnelt(a, b);
    EXPECT_TRUE(*reinterpret_cast<TypeParam *>(a) == v);
    d.dtorelt(a);
    d.dtorelt(b);
}

TYPED_TEST(everyform, ahandleholdsitsowncopy) {
    TypeParam v = formrow_t<TypeParam>::value();
    handle_t<TypeParam> const h(v, false);
    // v is changed after the handle is made; a handle that only referred to v would now show the
    // other value.
    v = formrow_t<TypeParam>::other();
    EXPECT_TRUE(h.getobj() == formrow_t<TypeParam>::value());
    EXPECT_EQ(TypeParam::getdt(), h.getsubt());
}

TEST(PosDescriptors, NamesOfTheSixClasses) {
    struct namecase_t {
        typeid_t n;
        char const * value;
        char const * handle;
    };
    namecase_t const cases[] = {
        {tid_pos, "pos_t", "pos_p"},          {tid_poslot, "poslot_t", "poslot_p"},
        {tid_spoff, "spoff_t", "spoff_p"},    {tid_ptroff, "ptroff_t", "ptroff_p"},
        {tid_hdloff, "hdloff_t", "hdloff_p"}, {tid_pospos, "pospos_t", "pospos_p"},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_TRUE(curator_t::lookup(c.n).gettypename() == strhdl_t::init(c.value, 1, 0));
        EXPECT_TRUE(curator_t::lookup(typeid_t(c.n + 1512)).gettypename() == strhdl_t::init(c.handle, 1, 0));
    }
}

TEST(PosDescriptors, UndeterminedSlotsReachTheDescriptor) {
    // The positions are equal and only the slots differ, so the descriptor must pass on the
    // undetermined result and not turn it into an order or an equality.
    poslot_t const a(3, 3, 1), b(3, 3, 2);
    EXPECT_TRUE(curator_t::lookup(tid_poslot).testvalues(sod_increasing, rvalue_t(a), rvalue_t(b)).nd());
    // testvalues checks the type of the values it is given: a pos_t handed to the poslot_t
    // descriptor raises err_type and is not compared.
    EXPECT_RAISES(err_type, curator_t::lookup(tid_poslot).testvalues(sod_increasing, rvalue_t(pos_t()), rvalue_t(b)));
}

}  // namespace
