// Byte buffers: the shared block, copy on write, sizing, copying, comparison
// and the serialised form.
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "adt/types/adtbuf.h"
#include "adt/types/adtpkt.h"
#include "bytekit.h"
#include "support/bytekit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::bytesof;

namespace {

// The length stops at the first zero byte, so contents with zeros inside cannot be built with this
// helper.
buffer_t bytes(char const * text) { return buffer_t(text, std::uint32_t(std::strlen(text))); }

std::string textof(buffer_t const & b) {
    // gethdl raises err_empty when there is no block, so emptiness is tested first. The size is
    // passed on below, which keeps zero bytes in the result.
    if (!b.hasdata()) return std::string();
    return std::string(static_cast<char const *>(b.gethdl()), b.getsize());
}

// text appended one byte at a time, so the block keeps room beyond its size.
buffer_t grown(std::string const & text) {
    buffer_t b;
    for (char c : text) b += buffer_t(&c, 1);
    return b;
}

using kvntest::serialised;

}  // namespace

// A zero length given to the constructor, allocate, loadfrom or copydata leaves no block at all,
// and a buffer that held "abc" gives its block up. Code can thus test hasdata instead of also
// looking for blocks of size 0.
TEST(Buffer, EveryEmptyFormHoldsNoBlock) {
    unsigned char const some[3] = {1, 2, 3};
    buffer_t sized(0);
    EXPECT_FALSE(sized.hasdata());

    buffer_t a = bytes("abc");
    EXPECT_EQ(nullptr, a.allocate(0));
    EXPECT_FALSE(a.hasdata());

    buffer_t b = bytes("abc");
    EXPECT_TRUE(b.loadfrom(some, 0));
    EXPECT_FALSE(b.hasdata());

    buffer_t c = bytes("abc");
    c.copydata(bytes("xyz"), 1, 0);
    EXPECT_FALSE(c.hasdata());

    // Questions about an empty buffer answer with zero, null or false, whereas asking for its
    // bytes raises err_empty.
    EXPECT_EQ(0u, sized.getsize());
    EXPECT_EQ(0u, sized.getrefc());
    EXPECT_EQ(nullptr, sized.getunsafeptr());
    EXPECT_FALSE(sized.ishosting(some));
}

TEST(Buffer, AccessToAnEmptyBufferRaises) {
    buffer_t b;
    EXPECT_RAISES(err_empty, b.gethdl());
    EXPECT_RAISES(err_empty, b.getptr());
    EXPECT_RAISES(err_empty, b.chkhasdata());
    EXPECT_RAISES(err_empty, b.fill(7));
    // Unlike fill, reversing nothing is accepted silently and creates no block.
    b.reverse();
    EXPECT_FALSE(b.hasdata());
}

TEST(Buffer, NewBlockIsZeroFilled) {
    buffer_t b(5);
    EXPECT_EQ(std::vector<unsigned char>(5, 0), bytesof(b));
    EXPECT_EQ(1u, b.getrefc());
}

TEST(Buffer, CopyOnWriteLeavesTheOtherHolderAlone) {
    buffer_t a = bytes("abc");
    buffer_t b;
    b = a;
    EXPECT_EQ(2u, a.getrefc());
    EXPECT_EQ(2u, b.getrefc());
    // The addresses are compared through gethdl, which leaves the sharing as it is; getptr would
    // already give b a block of its own.
    EXPECT_EQ(a.gethdl(), b.gethdl());

    // Asking for the writable pointer is what separates the holders, before the write happens. A
    // pointer from gethdl must not be written through, as the block may have other holders.
    static_cast<char *>(b.getptr())[0] = 'x';
    EXPECT_EQ("abc", textof(a));
    EXPECT_EQ("xbc", textof(b));
    EXPECT_EQ(1u, a.getrefc());
    EXPECT_EQ(1u, b.getrefc());
}

TEST(Buffer, SelfAssignmentKeepsTheBlock) {
    buffer_t a = bytes("abc");
    buffer_t const & same = a;
    // The count is 1 here, so an assignment that released its own block before taking the other's
    // would free the very bytes it is about to hold.
    a = same;
    EXPECT_EQ(1u, a.getrefc());
    EXPECT_EQ("abc", textof(a));
}

TEST(Buffer, EveryWritingOperationDivorcesASharedBlock) {
    struct op_t {
        char const * name;
        void (*run)(buffer_t &);
        char const * after;
    };
    // The allocmin and allocmax rows leave the length at 3, since 3 already meets both limits, and
    // must still separate the holders. A shortcut that returns early when the size fits would
    // leave a shared block in the caller's hands.
    op_t const ops[] = {
        {"reverse", [](buffer_t & b) { b.reverse(); }, "cba"},
        {"fill", [](buffer_t & b) { b.fill('z'); }, "zzz"},
        {"allocate", [](buffer_t & b) { b.allocate(2); }, "ab"},
        {"allocmin", [](buffer_t & b) { b.allocmin(2); }, "abc"},
        {"allocmax", [](buffer_t & b) { b.allocmax(5); }, "abc"},
        {"divorce", [](buffer_t & b) { b.divorce(); }, "abc"},
        {"append", [](buffer_t & b) { b.append(bytes("d")); }, "abcd"},
        {"prepend", [](buffer_t & b) { b.prepend(bytes("d")); }, "dabc"},
    };
    for (op_t const & op : ops) {
        SCOPED_TRACE(op.name);
        buffer_t a = bytes("abc");
        buffer_t b(a);
        op.run(b);
        EXPECT_EQ("abc", textof(a));
        EXPECT_EQ(op.after, textof(b));
        EXPECT_EQ(1u, a.getrefc());
        EXPECT_EQ(1u, b.getrefc());
    }
}

TEST(Buffer, AllocminAndAllocmaxKeepALengthThatFits) {
    buffer_t a = bytes("abcdef");
    // allocmin sets a lower bound and allocmax an upper one: six bytes stay six for a minimum of 3
    // and become eight for a minimum of 8.
    a.allocmin(3);
    EXPECT_EQ("abcdef", textof(a));
    a.allocmin(8);
    EXPECT_EQ(8u, a.getsize());

    buffer_t b = bytes("ab");
    b.allocmax(5);
    EXPECT_EQ("ab", textof(b));
    b.allocmax(1);
    EXPECT_EQ("a", textof(b));

    buffer_t c;
    // With no block to limit, allocmax makes one of the full size instead of leaving the buffer
    // empty.
    EXPECT_NE(nullptr, c.allocmax(4));
    EXPECT_EQ(4u, c.getsize());
}

TEST(Buffer, GrowingKeepsTheBytesAndZeroFillsTheRest) {
    buffer_t b = bytes("abcdefgh");
    // Shrinking to 3 first matters: bytes 3 to 7 once held "defgh", and after the growth they must
    // read as zeros rather than as the old text.
    b.allocate(3);
    b.allocate(4096);
    auto const got = bytesof(b);
    ASSERT_EQ(4096u, got.size());
    EXPECT_EQ('a', got[0]);
    EXPECT_EQ('c', got[2]);
    for (std::size_t i = 3; i < got.size(); ++i) ASSERT_EQ(0, got[i]) << "byte " << i;
}

TEST(Buffer, AppendsKeepRoomThatNothingElseSees) {
    std::string const text(1000, 'q');
    buffer_t const fresh = bytes(text.c_str());
    buffer_t const b = grown(text);
    // Room is the capacity of the block, size included. The checks that follow depend on it
    // differing from the size here.
    ASSERT_GT(b.getroom(), b.getsize()) << "appends in steps should leave room";
    EXPECT_EQ(fresh.getroom(), fresh.getsize()) << "a buffer made at once has no room";

    EXPECT_EQ(fresh.getsize(), b.getsize());
    EXPECT_EQ(text, textof(b));
    // Comparison and serialising must go by the size: two buffers with the same 1000 bytes are
    // equal although their blocks have different capacities.
    EXPECT_TRUE(buffer_t::compare(fresh, b).eq());
    EXPECT_TRUE(buffer_t::compare(b, fresh).eq());
    EXPECT_TRUE(buffer_t::compare(b, bytes((text + "q").c_str())).lt());
    EXPECT_EQ(serialised(fresh), serialised(b));

    buffer_t copied;
    b.copyto(copied);
    EXPECT_EQ(text, textof(copied));
    EXPECT_EQ(copied.getsize(), copied.getroom()) << "a private copy takes the size alone";
    buffer_t shared(b);
    shared.divorce();
    EXPECT_EQ(text, textof(shared));
    EXPECT_EQ(shared.getsize(), shared.getroom());
}

TEST(Buffer, HoldersOfABlockWithRoomStayApart) {
    buffer_t a = grown("abcdef");
    ASSERT_GT(a.getroom(), a.getsize());
    buffer_t b(a);
    // The size belongs to the shared block, so b may not use the free room while a holds it too;
    // it has to move to a block of its own first.
    b += bytes("g");
    EXPECT_EQ("abcdef", textof(a)) << "growing one holder in the room would grow both";
    EXPECT_EQ("abcdefg", textof(b));
    EXPECT_NE(a.gethdl(), b.gethdl());

    buffer_t c(a);
    // The same rule from the other side: the holder that made the block must also leave it when c
    // shares it.
    a += bytes("h");
    EXPECT_EQ("abcdef", textof(c));
    EXPECT_EQ("abcdefh", textof(a));

    buffer_t d(a);
    static_cast<char *>(d.getptr())[0] = 'x';
    EXPECT_EQ("abcdefh", textof(a));
    EXPECT_EQ("xbcdefh", textof(d));
}

TEST(Buffer, BytesTakenFromTheRoomAreZero) {
    buffer_t b = grown("abcdefgh");
    ASSERT_GT(b.getroom(), b.getsize());
    std::uint32_t const room = b.getroom();
    // This takes up the block's whole capacity, so bytes 8 up to the room become visible and have
    // to be zero.
    b.allocate(room);
    EXPECT_EQ(room, b.getsize());
    EXPECT_EQ("abcdefgh" + std::string(room - 8, '\0'), textof(b));

    // Bytes cut off come back as zeros, not as what they held.
    buffer_t c = grown("abcdefgh");
    // The sizes go 8, 2, 6: "cdef" is cut off, and the four bytes gained later are zeros. The
    // final allocmin(5) changes nothing, as 6 is enough.
    c.allocate(2);
    EXPECT_EQ(2u, c.getroom()) << "shrinking gives the room back";
    c.allocate(6);
    EXPECT_EQ(std::string("ab\0\0\0\0", 6), textof(c));
    c.allocmin(5);
    EXPECT_EQ(6u, c.getsize());
}

TEST(Buffer, AnUnmovableResizeFitsInTheRoom) {
    buffer_t b = grown("abcdefgh");
    void const * at = b.gethdl();
    std::uint32_t const room = b.getroom();
    ASSERT_GT(room, 8u);
    // False as the second argument forbids moving the block. The request equals the room, so it
    // can be met at the same address, and pointers taken earlier stay good.
    EXPECT_EQ(at, b.allocate(room, false));
    EXPECT_EQ(room, b.getsize());
    EXPECT_EQ("abcdefgh", textof(b).substr(0, 8));
}

TEST(Buffer, AResizeThatCannotBeDoneRaisesAndKeepsTheBuffer) {
    buffer_t b = bytes("abcdefgh");
    // A buffer made at once has no spare room, so growing to 16777216 bytes in place is
    // impossible. The error must come before any change; the same request succeeds below once
    // moving is allowed.
    EXPECT_RAISES(err_noroom, b.allocate(1u << 24, false));
    EXPECT_EQ("abcdefgh", textof(b));
    EXPECT_NE(nullptr, b.allocate(1u << 24, true));
    EXPECT_EQ(1u << 24, b.getsize());
}

TEST(Buffer, LoadAndSave) {
    buffer_t b = bytes("abc");
    // A null source with a length is refused and keeps the old bytes, unlike a zero length, which
    // empties the buffer.
    EXPECT_FALSE(b.loadfrom(nullptr, 3));
    EXPECT_EQ("abc", textof(b));

    char out[8] = {};
    // n goes in as the space at the target and comes back as the number of bytes written: 8
    // becomes 3. The array starts zeroed, which ends the string for the comparison.
    std::uint32_t n = 8;
    EXPECT_TRUE(b.saveto(out, n));
    EXPECT_EQ(3u, n);
    EXPECT_STREQ("abc", out);

    // Too little space is no failure: the copy is cut to two bytes, and n tells how many arrived.
    // Callers that need the whole must compare n with the size.
    n = 2;
    char two[3] = {};
    EXPECT_TRUE(b.saveto(two, n));
    EXPECT_EQ(2u, n);
    EXPECT_STREQ("ab", two);

    n = 0;
    EXPECT_TRUE(b.saveto(out, n));
    // A null target fails even for zero bytes, and so does saving from an empty buffer; zero bytes
    // to a real address succeeds.
    EXPECT_FALSE(b.saveto(nullptr, n));
    EXPECT_FALSE(buffer_t().saveto(out, n));
}

TEST(Buffer, LoadingFromItsOwnBytesIsSafe) {
    buffer_t b = bytes("abcdef");
    // The source lies inside the block being replaced, so the old bytes must stay readable until
    // "cde" has been taken from them.
    EXPECT_TRUE(b.loadfrom(static_cast<char const *>(b.gethdl()) + 2, 3));
    EXPECT_EQ("cde", textof(b));
}

TEST(Buffer, CopyDataCutsAtTheEnd) {
    struct case_t {
        std::uint32_t off, len;
        char const * want;
    };
    // For offset 4 and length 0xFFFFFFFF, a 32-bit sum of the two wraps to 3. The length has to be
    // cut against what remains, 6 - 4 = 2, which gives "ef". An offset at or past the end gives an
    // empty buffer.
    case_t const cases[] = {
        {0, 3, "abc"}, {1, 10, "bcdef"}, {4, 0xFFFFFFFFu, "ef"}, {6, 1, ""}, {9, 1, ""}, {2, 0, ""},
    };
    buffer_t const src = bytes("abcdef");
    for (case_t const & c : cases) {
        SCOPED_TRACE(std::to_string(c.off) + "," + std::to_string(c.len));
        buffer_t b = bytes("zz");
        b.copydata(src, c.off, c.len);
        EXPECT_EQ(c.want, textof(b));
        if (b.hasdata()) {
            EXPECT_EQ(1u, b.getrefc());
        }
        EXPECT_EQ(c.want, textof(buffer_t(src, c.off, c.len)));
    }
}

TEST(Buffer, CopyToGivesAPrivateCopy) {
    buffer_t const a = bytes("abc");
    buffer_t b = bytes("zz");
    a.copyto(b);
    EXPECT_EQ("abc", textof(b));
    EXPECT_NE(a.gethdl(), b.gethdl());
    // Copying from an empty buffer empties the target too, rather than leaving its old bytes.
    buffer_t().copyto(b);
    EXPECT_FALSE(b.hasdata());
}

TEST(Buffer, AppendSharesIntoAnEmptyBufferAndCopiesOtherwise) {
    buffer_t const src = bytes("abc");
    buffer_t whole;
    // Appending a whole buffer to an empty one takes a share of its block, hence the count of 2. A
    // part cannot be shared, so the next case gets a copy of its own.
    whole.append(src);
    EXPECT_EQ(2u, src.getrefc());

    buffer_t part;
    part.append(src, 1, 5);
    EXPECT_EQ("bc", textof(part));
    EXPECT_EQ(1u, part.getrefc());

    // From here on this local hides the helper function of the same name.
    buffer_t grown = bytes("xy");
    grown.append(src, 1, 1);
    EXPECT_EQ("xyb", textof(grown));
    // Offset 3 is the end of "abc", so there is nothing to add and the target stays as it was.
    grown.append(src, 3, 1);
    EXPECT_EQ("xyb", textof(grown));
    grown += src;
    EXPECT_EQ("xybabc", textof(grown));
    grown.append(buffer_t());
    EXPECT_EQ("xybabc", textof(grown));
}

TEST(Buffer, PrependPutsTheBytesInFront) {
    buffer_t b = bytes("xy");
    b.prepend(bytes("abc"));
    EXPECT_EQ("abcxy", textof(b));
    // The range is cut as for append: offset 1 and length 9 of "123" leave "23".
    b.prepend(bytes("123"), 1, 9);
    EXPECT_EQ("23abcxy", textof(b));
    buffer_t e;
    e.prepend(bytes("abc"), 2, 1);
    EXPECT_EQ("c", textof(e));
}

TEST(Buffer, AppendingOrPrependingItselfDoubles) {
    buffer_t a = bytes("ab");
    // Source and target are one object, so its length and bytes must be settled before it grows:
    // two bytes are added to two. Reading the length afterwards would copy too much.
    a.append(a);
    EXPECT_EQ("abab", textof(a));
    buffer_t b = bytes("ab");
    b.prepend(b);
    EXPECT_EQ("abab", textof(b));
    buffer_t c = bytes("abc");
    c.append(c, 1, 2);
    EXPECT_EQ("abcbc", textof(c));
}

TEST(Buffer, ComparisonOrdersBytesThenLength) {
    struct case_t {
        char const * a;
        char const * b;
        cmp_t want;
    };
    // The first differing byte decides before the length does, so "b" is greater than "abc". Bytes
    // compare unsigned: 0x80 is above 0x01, although it would be negative as a signed char.
    case_t const cases[] = {
        {"ab", "abc", cmp_lt}, {"b", "abc", cmp_gt},   {"", "", cmp_eq},         {"", "a", cmp_lt},
        {"a", "", cmp_gt},     {"abc", "abc", cmp_eq}, {"\x80", "\x01", cmp_gt},
    };
    for (case_t const & c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(c.want, buffer_t::compare(bytes(c.a), bytes(c.b)).getcmp());
    }
}

TEST(Buffer, ByteHelpers) {
    EXPECT_TRUE(buffer_t::comparemem("abc", "abd", 3).lt());
    EXPECT_TRUE(buffer_t::comparemem("abc", "abd", 2).eq());
    EXPECT_TRUE(buffer_t::comparemem("abd", "abc", 3).gt());
    EXPECT_TRUE(buffer_t::comparemem("x", "y", 0).eq());

    unsigned char area[9];
    std::memset(area, 0x11, sizeof area);
    // The area starts at an odd offset and is seven bytes long, so a fill that works in whole
    // words must still stop exactly; bytes 0 and 8 stand guard on either side.
    buffer_t::fillmem(area + 1, 7, 0xAB);
    EXPECT_EQ(0x11, area[0]);
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(0xAB, area[i]);
    EXPECT_EQ(0x11, area[8]);

    char move[] = "abcdef";
    // Source and target overlap by three bytes. A plain forward byte copy would read bytes it had
    // just written and spread the first 'a'; the right result is 'a', then "abcd", then the
    // untouched 'f'.
    buffer_t::copymem(move + 1, move, 4);
    EXPECT_STREQ("aabcdf", move);
}

// The copy apart takes each short length its own way (overlapping words
// of 2, 4 and 8 bytes): every length up to past the longest copies exactly
// its bytes, and not one beyond.
TEST(Buffer, CopyApartCopiesExactlyEachLength) {
    unsigned char from[40];
    // The source holds 1 to 40, none of which equals the guard value 0xEE, so a stray byte cannot
    // pass for an untouched one.
    for (unsigned i = 0; i < sizeof from; ++i) from[i] = static_cast<unsigned char>(i + 1);
    for (std::uint32_t n = 0; n <= 33; ++n) {
        unsigned char to[40];
        std::memset(to, 0xEE, sizeof to);
        // Writing from to + 1 leaves a guard byte in front, and a length of 33 ends at index 33,
        // which leaves guards behind as well.
        buffer_t::copyapart(to + 1, from, n);
        EXPECT_EQ(0xEE, to[0]) << n;
        for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(from[i], to[i + 1]) << n << " " << i;
        for (std::uint32_t i = n + 1; i < sizeof to; ++i) ASSERT_EQ(0xEE, to[i]) << n << " " << i;
    }
}

TEST(Buffer, TheHookHearsOfWritableAccessAndRelease) {
    struct watched_t : buffer_t {
        int given = 0, released = 0;
        using buffer_t::buffer_t;
        // The release has to happen in this destructor: once the base destructor runs, a virtual
        // call no longer reaches this class's hook.
        ~watched_t() override { deallocate(); }
        void trackrefaddr(bool handed) override { ++(handed ? given : released); }
    };
    watched_t w(4);
    w.getptr();
    w.fill(1);
    // getptr and fill report one access apiece; making the block reported none, and the read
    // through gethdl below adds none.
    EXPECT_EQ(2, w.given);
    w.gethdl();
    EXPECT_EQ(2, w.given);
    w.deallocate();
    EXPECT_EQ(1, w.released);
    // Nothing is held any more, so a second release must not be reported.
    w.deallocate();
    EXPECT_EQ(1, w.released);
}

// An append writes the bytes: a derived class hears of it through the hook,
// whether the block grows within its room or moves.
TEST(Buffer, TheHookHearsOfEveryAppend) {
    struct watched_t : buffer_t {
        int given = 0;
        using buffer_t::buffer_t;
        ~watched_t() override { deallocate(); }
        void trackrefaddr(bool handed) override { given += handed ? 1 : 0; }
    };
    watched_t w(1);
    for (int i = 0; i < 100; ++i) w += bytes("z");
    ASSERT_GT(w.getroom(), w.getsize());
    // One report per append, even for those that had to move the block: a move must not add a
    // second one.
    EXPECT_EQ(100, w.given);
    w += bytes("z");
    EXPECT_EQ(101, w.given);
}

// The edges of appending in the room: bytes that fill it exactly keep the
// block where it is, the next ones move it; a buffer with room appended to
// itself doubles.
TEST(Buffer, AppendingInTheRoomStopsAtItsEnd) {
    buffer_t b = grown("abcdefgh");
    std::uint32_t const room = b.getroom();
    ASSERT_GT(room, b.getsize());
    void const * at = b.gethdl();
    std::string text = "abcdefgh";
    // The loop stops with at most two bytes free, and the fill below takes up exactly those, so
    // the block is full without having moved.
    while (b.getsize() + 3 <= room) {
        b += bytes("xyz");
        text += "xyz";
    }
    std::string const fill(room - b.getsize(), 'f');
    if (!fill.empty()) b += bytes(fill.c_str());
    text += fill;
    EXPECT_EQ(room, b.getsize());
    EXPECT_EQ(at, b.gethdl()) << "growing within the room does not move the block";
    // With the room used up, even one byte needs a larger block, and that block again gets spare
    // room.
    b += bytes("!");
    text += "!";
    EXPECT_EQ(text, textof(b));
    EXPECT_GT(b.getroom(), b.getsize());

    buffer_t self = grown("abc");
    // Six bytes of capacity are needed for "abc" to double inside its own block, the case where
    // source and target share memory without a move.
    ASSERT_GE(self.getroom(), 6u);
    self += self;
    EXPECT_EQ("abcabc", textof(self));
    self.append(self, false);
    EXPECT_EQ("abcabcabcabc", textof(self));
}

// Spanning a size within the room: a shorter block grows to it with the
// room's zeros, a longer one keeps its size, and a null or shared block or a
// size past the room (or past 32 bits, which no room reaches) is refused
// with nothing changed.
TEST(Buffer, SpanningInTheRoomGrowsOnlyAShortBlockHeldOnce) {
    EXPECT_FALSE(bufferimpl_t::spaninroom(nullptr, 1));
    bufferimpl_t * b = bufferimpl_t::make(8);
    std::memset(bufferimpl_t::getrefaddr(b), 'a', 8);
    // A block made at once has no spare room; growing it from 8 to 9 creates some. The ninth byte
    // is one of the zeros checked below.
    bufferimpl_t::alterbuf(b, 9, true);
    std::uint32_t const room = bufferimpl_t::getroom(b);
    ASSERT_GT(room, 20u);
    void const * const at = bufferimpl_t::getaddr(b);

    EXPECT_TRUE(bufferimpl_t::spaninroom(b, 20));
    EXPECT_EQ(20u, bufferimpl_t::getsize(b));
    auto const * p = static_cast<unsigned char const *>(bufferimpl_t::getaddr(b));
    EXPECT_EQ(std::string(8, 'a'), std::string(reinterpret_cast<char const *>(p), 8));
    EXPECT_EQ(std::vector<unsigned char>(12, 0), std::vector<unsigned char>(p + 8, p + 20));
    EXPECT_TRUE(bufferimpl_t::spaninroom(b, 12));
    EXPECT_EQ(20u, bufferimpl_t::getsize(b)) << "a longer block keeps its size";
    EXPECT_TRUE(bufferimpl_t::spaninroom(b, room));
    EXPECT_EQ(room, bufferimpl_t::getsize(b));
    EXPECT_FALSE(bufferimpl_t::spaninroom(b, room + 1));
    // Cut to 32 bits this size would be 4 and would seem to fit, so the check has to be made on
    // the full 64-bit value.
    EXPECT_FALSE(bufferimpl_t::spaninroom(b, (std::uint64_t(1) << 32) + 4)) << "a size past 32 bits fits no room";
    EXPECT_EQ(room, bufferimpl_t::getsize(b));
    EXPECT_EQ(at, bufferimpl_t::getaddr(b)) << "the block never moves";

    bufferimpl_t::alterbuf(b, 9, true);  // a shrink: the room is given back
    bufferimpl_t * other = bufferimpl_t::make(b);
    ASSERT_EQ(2u, bufferimpl_t::getrefc(b));
    // The size 5 is below the current 9, so there would be nothing to write, yet a count of 2 is
    // enough to refuse.
    EXPECT_FALSE(bufferimpl_t::spaninroom(b, 5)) << "a shared block is never written";
    bufferimpl_t::unmake(other);
    EXPECT_TRUE(bufferimpl_t::spaninroom(b, 5));
    EXPECT_EQ(9u, bufferimpl_t::getsize(b));
    // These static functions work on a bare pointer with no destructor behind it, so every make,
    // the sharing one included, needs its own unmake.
    bufferimpl_t::unmake(b);
}

TEST(Buffer, SharedCountSurvivesManyThreads) {
    buffer_t const shared = bytes("abc");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each round takes two more holds on the block and drops them. With a count that is not
        // atomic, updates from the eight threads would get lost and the final count would differ
        // from 1, or the block would be freed early.
        threads.emplace_back([&shared] {
            for (int i = 0; i < 20000; ++i) {
                buffer_t copy(shared);
                buffer_t other;
                other = copy;
            }
        });
    }
    // The count may be read once the threads are joined; before that, copies could still be alive.
    for (auto & t : threads) t.join();
    EXPECT_EQ(1u, shared.getrefc());
    EXPECT_EQ("abc", textof(shared));
}

TEST(Buffer, SerialisedFormIsLengthThenBytes) {
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(bytes("xyz").serialize(pb, true));
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 3, 'x', 'y', 'z'}), bytesof(pb));

    packetbuf_t empty(bo_big, true);
    ASSERT_TRUE(buffer_t().serialize(empty, true));
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0}), bytesof(empty));

    buffer_t back = bytes("old");
    std::uint32_t pos = 0;
    // A length of zero is a valid reading: it replaces "old" with an empty buffer and moves the
    // position past the four length bytes.
    ASSERT_TRUE(back.deserialize(empty, pos));
    EXPECT_FALSE(back.hasdata());
    EXPECT_EQ(4u, pos);

    pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ("xyz", textof(back));
    EXPECT_EQ(7u, pos);
}

TEST(Buffer, LittleEndianPacketsSwapTheLengthOnly) {
    packetbuf_t pb(bo_little, true);
    ASSERT_TRUE(bytes("ab").serialize(pb, true));
    // The packet's order applies to the length word; the contents are plain bytes and stay in
    // sequence.
    EXPECT_EQ((std::vector<unsigned char>{2, 0, 0, 0, 'a', 'b'}), bytesof(pb));
}

TEST(Buffer, SerialiseOnlyAppends) {
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(bytes("a").serialize(pb, true));
    EXPECT_FALSE(bytes("xyz").serialize(pb, false));
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 1, 'a'}), bytesof(pb));
}

TEST(Buffer, ShortPacketsAreRefusedAndChangeNothing) {
    struct case_t {
        char const * name;
        std::vector<unsigned char> packet;
    };
    // "bytes cut" announces four bytes and carries three. "huge length" must be refused by
    // comparing it with the single byte that remains, before the target is touched.
    case_t const cases[] = {
        {"length cut", {0, 0}},
        {"bytes cut", {0, 0, 0, 4, 'a', 'b', 'c'}},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xF0, 'a'}},
        {"nothing", {}},
    };
    for (case_t const & c : cases) {
        SCOPED_TRACE(c.name);
        packetbuf_t pb(bo_big, true);
        if (!c.packet.empty()) pb.loadfrom(c.packet.data(), std::uint32_t(c.packet.size()));
        buffer_t target = bytes("keep");
        std::uint32_t pos = 0;
        EXPECT_FALSE(target.deserialize(pb, pos));
        EXPECT_EQ(0u, pos);
        EXPECT_EQ("keep", textof(target));
    }
}

TEST(Buffer, ReadingStartsAtTheGivenPosition) {
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(bytes("ab").serialize(pb, true));
    ASSERT_TRUE(bytes("cde").serialize(pb, true));
    buffer_t first, second;
    // One position runs through the readings: "ab" takes 4 + 2 bytes and leaves it at 6, "cde"
    // takes 4 + 3 and leaves it at 13, the end. A third reading finds no length there and fails.
    std::uint32_t pos = 0;
    ASSERT_TRUE(first.deserialize(pb, pos));
    ASSERT_TRUE(second.deserialize(pb, pos));
    EXPECT_EQ("ab", textof(first));
    EXPECT_EQ("cde", textof(second));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_FALSE(second.deserialize(pb, pos));
    EXPECT_EQ("cde", textof(second));
}
