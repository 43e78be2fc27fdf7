// The stream buffer: the window's positions, the mark that follows count and
// the cursor, flags by number and bytes below the mark.
#include <gtest/gtest.h>

#include "adt/files/adtsbf.h"
#include "adt/types/adtpkt.h"
#include "kvntest.h"

namespace {

using kvn::strmbuf_t;

// Moves a small window of bytes over file positions and checks its three inner positions: the
// cursor, the count of loaded bytes and the mark, which rises with either of them. The constructor
// takes the window size, or a buffer to wrap, and then the file position. Setters for the cursor
// and count answer false and change nothing when the value lies past the window, while a bad byte
// or flag number raises.
TEST(Strmbuf, CursorStaysInsideTheWindow) {
    strmbuf_t w(8, 0);
    // The cursor may stand at the end of the window, 8, but not beyond it.
    EXPECT_TRUE(w.setbpos(8));
    EXPECT_FALSE(w.setbpos(9));
    EXPECT_EQ(8u, w.getbpos());
    EXPECT_FALSE(w.forward(1));
    EXPECT_EQ(8u, w.getbpos());
    EXPECT_TRUE(w.backward(8));
    EXPECT_FALSE(w.backward(1));
    EXPECT_EQ(0u, w.getbpos());
    EXPECT_FALSE(w.setcount(9));
    EXPECT_EQ(0u, w.getcount());
}

TEST(Strmbuf, MarkFollowsCountAndCursor) {
    strmbuf_t w(8, 100);
    ASSERT_TRUE(w.setcount(5));
    ASSERT_TRUE(w.setbpos(7));
    // The mark is the higher of count 5 and cursor 7. That leaves 7 - 7 = 0 bytes available and 8
    // - 7 = 1 of room, and the file position is 100 + 7.
    EXPECT_EQ(7u, w.getmark());
    EXPECT_EQ(0u, w.getavail());
    EXPECT_EQ(1u, w.getroom());
    EXPECT_EQ(107u, w.getpos());
    EXPECT_EQ(107u, w.getendp());
    // Moving the cursor back keeps the mark where it was.
    ASSERT_TRUE(w.setbpos(2));
    EXPECT_EQ(7u, w.getmark());
    // From cursor 2 up to mark 7 there are 5 bytes.
    EXPECT_EQ(5u, w.getavail());
}

TEST(Strmbuf, NewFilePositionDropsMarkToCountOrCursor) {
    strmbuf_t w(8, 0);
    ASSERT_TRUE(w.setcount(5));
    ASSERT_TRUE(w.setbpos(7));
    ASSERT_TRUE(w.setbpos(2));
    // Setting the same file position again is no move, so the mark stays at 7.
    w.setfpos(0);
    EXPECT_EQ(7u, w.getmark());
    w.setfpos(40);
    // After a real move the mark falls to the higher of count 5 and cursor 2.
    EXPECT_EQ(5u, w.getmark());
    EXPECT_EQ(40u, w.getfpos());
}

TEST(Strmbuf, SetfbposRefusedPastTheWindowKeepsTheFilePosition) {
    strmbuf_t w(8, 3);
    // Window position 9 is refused before the file position is touched, so neither half of the
    // call takes effect.
    EXPECT_FALSE(w.setfbpos(50, 9));
    EXPECT_EQ(3u, w.getfpos());
    EXPECT_TRUE(w.setfbpos(50, 4));
    EXPECT_EQ(54u, w.getpos());
}

TEST(Strmbuf, BytesAndFlagsAreChecked) {
    strmbuf_t w(8, 0);
    ASSERT_TRUE(w.setcount(3));
    w.setbyte(2, 0x7E);
    EXPECT_EQ(0x7E, w.getbyte(2));
    // With count 3 and the cursor at 0 the mark is 3, so only bytes 0 to 2 can be read or written.
    EXPECT_RAISES(kvn::err_index, w.getbyte(w.getmark()));
    EXPECT_RAISES(kvn::err_index, w.setbyte(3, 1));
    EXPECT_RAISES(kvn::err_index, w.getflag(32));
    EXPECT_RAISES(kvn::err_index, strmbuf_t::getmask(32));
    w.setflag(31, true);
    w.setflag(3, true);
    EXPECT_TRUE(w.getflag(31));
    // Flag 31 is 0x80000000 and flag 3 is 0x8; clearing flag 31 leaves 8.
    EXPECT_EQ(0x80000008u, w.getflags());
    w.setflag(31, false);
    EXPECT_EQ(8u, w.getflags());
}

TEST(Strmbuf, StretchOnlyRaises) {
    strmbuf_t w(8, 0);
    ASSERT_TRUE(w.setbpos(4));
    // A lower target is already met: the call succeeds and the cursor stays at 4.
    EXPECT_TRUE(w.stretchbpos(2));
    EXPECT_EQ(4u, w.getbpos());
    EXPECT_TRUE(w.stretchbpos(6));
    EXPECT_EQ(6u, w.getbpos());
    EXPECT_FALSE(w.stretchcount(9));
    EXPECT_TRUE(w.stretchcount(3));
    EXPECT_EQ(3u, w.getcount());
}

TEST(Strmbuf, ABufferBecomesAWholeLoadedWindow) {
    kvn::buffer_t bytes("abc", 3);
    strmbuf_t w(bytes, 9);
    EXPECT_EQ(3u, w.getcount());
    EXPECT_EQ(3u, w.getmark());
    // The cursor starts at 0, so the 3 wrapped bytes are waiting to be read.
    EXPECT_EQ(3u, w.getavail());
    EXPECT_EQ('b', w.getbyte(1));
}

TEST(Strmbuf, ShrinkingKeepsPositionsInTheWindow) {
    strmbuf_t w(8, 0);
    ASSERT_TRUE(w.setcount(8));
    ASSERT_TRUE(w.setbpos(6));
    // Cursor 6, count 8 and mark 8 would lie outside the smaller window, so each is cut to 4.
    w.setsize(4);
    EXPECT_EQ(4u, w.getwindow());
    EXPECT_EQ(4u, w.getbpos());
    EXPECT_EQ(4u, w.getcount());
    EXPECT_EQ(4u, w.getmark());
}

TEST(Strmbuf, ComparesBytesNotPositions) {
    strmbuf_t a(kvn::buffer_t("ab", 2), 0), b(kvn::buffer_t("ab", 2), 77), c(kvn::buffer_t("ac", 2), 0);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(strmbuf_t::compare(a, c).lt());
    kvn::packetbuf_t pb;
    // Stream buffers do not serialise; the call answers false.
    EXPECT_FALSE(a.serialize(pb, true));
}

}  // namespace
