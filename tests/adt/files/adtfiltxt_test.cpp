// Text of the buffered file: characters of 1 and 2 bytes stored big-endian,
// lines over LF and CR LF, long lines, strings, the end-of-file mark, heap
// transfers, comparing and moving records between two cursors.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "adt/files/adtfil.h"
#include "adt/system/adthea.h"
#include "faultkit.h"
#include "filekit.h"
#include "kvntest.h"
#include "support/fskit.h"
#include "support/textkit.h"
#include "termkit.h"

namespace {

using kvn::buffer_t;
using kvn::filer_t;
using kvn::finger_t;
using kvn::string_t;
using kvn::ucard_t;
using kvntest::rw;
constexpr ucard_t eofmark = ~ucard_t(0);

using textkit::s8;

std::string bytesof(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i));
    return out;
}

class TextTest : public kvntest::faulttest_t {
protected:
    std::string path(std::string const & name = "t.txt") const { return dir.path() + "/" + name; }
    filer_t openwith(std::string const & bytes, std::uint32_t recsz = 1, bool buffered = true) {
        kvntest::putfile(path(), bytes);
        filer_t f(kvntest::makepath(path()), recsz, buffered);
        EXPECT_TRUE(f.open(rw, 0));
        return f;
    }
    kvntest::tempdir_t dir;
};

TEST_F(TextTest, CharactersAreStoredBigEndianInTheRecordSize) {
    filer_t f = openwith(std::string("\x00\x41", 2), 2);
    finger_t c(8, true, true);
    std::uint32_t ch = 0;
    ASSERT_TRUE(f.readch(c, ch));
    EXPECT_EQ(0x41u, ch);
    ASSERT_TRUE(f.writech(c, 0x263A));
    ASSERT_TRUE(f.flush(c, false));
    EXPECT_EQ(std::string("\x00\x41\x26\x3A", 4), kvntest::getfile(path()));
    EXPECT_FALSE(f.readch(c, ch));
}

TEST_F(TextTest, OneByteRecordsKeepTheLowByte) {
    filer_t f = openwith("");
    finger_t c(0, true, true);
    ASSERT_TRUE(f.writech(c, 0x141));
    EXPECT_EQ("A", kvntest::getfile(path()));
    EXPECT_EQ(3u, f.writech(c, 3, 'z'));
    EXPECT_EQ("Azzz", kvntest::getfile(path()));
}

TEST_F(TextTest, WideRecordsAreNotText) {
    filer_t f = openwith("", 5);
    finger_t c(8, true, true);
    std::uint32_t ch = 0;
    EXPECT_RAISES(kvn::err_filemode, f.readch(c, ch));
    string_t s;
    EXPECT_RAISES(kvn::err_filemode, f.readln(c, s, 10, true));
    filer_t zero = openwith("", 0);
    EXPECT_RAISES(kvn::err_narrow, zero.writeln(c, s8("a"), 10));
}

TEST_F(TextTest, LinesOverLfThenTheEndMark) {
    for (bool buffered : {true, false}) {
        filer_t f = openwith("ab\ncd", 1, buffered);
        finger_t c(buffered ? 16 : 0, true, true);
        string_t s;
        EXPECT_EQ(3u, f.readln(c, s, 10, true));
        EXPECT_EQ("ab\n", bytesof(s));
        EXPECT_EQ(1u, s.getwidth());
        EXPECT_EQ(2u, f.readln(c, s, 10, true));
        EXPECT_EQ("cd", bytesof(s));
        EXPECT_EQ(eofmark, f.readln(c, s, 10, true));
        EXPECT_TRUE(s.isempty());
        EXPECT_EQ(0u, f.readln(c, s, 10, false));
    }
}

TEST_F(TextTest, CrLfLinesKeepBothEndCharacters) {
    filer_t f = openwith("one\r\ntwo\r\n\r\n");
    finger_t c(4, true, true);
    string_t s;
    std::string const want[] = {"one\r\n", "two\r\n", "\r\n"};
    for (std::string const & w : want) {
        EXPECT_EQ(w.size(), f.readln(c, s, 10, true));
        EXPECT_EQ(w, bytesof(s));
    }
    EXPECT_EQ(eofmark, f.readln(c, s, 10, true));
}

TEST_F(TextTest, LongLinesComeWhole) {
    std::string line(200, 'q');
    line += '\n';
    for (std::uint32_t recsz : {1u, 2u}) {
        std::string stored;
        for (char ch : line) stored += recsz == 1 ? std::string(1, ch) : std::string{'\0', ch};
        filer_t f = openwith(stored + stored, recsz);
        finger_t c(64, true, true);
        string_t s;
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(201u, f.readln(c, s, 10, true));
            EXPECT_EQ(line, bytesof(s));
            EXPECT_EQ(recsz, s.getwidth());
        }
    }
}

TEST_F(TextTest, TwoByteLinesEndAtTheMaskedEndCharacter) {
    filer_t f = openwith(std::string("\x26\x3A\x01\x0A\x00\x0Ax", 7), 2);
    finger_t c(16, true, true);
    string_t s;
    // 0x010A is not the end 10; 0x000A is.
    EXPECT_EQ(3u, f.readln(c, s, 10, true));
    EXPECT_EQ(0x263Au, s.getord(0));
    EXPECT_EQ(0x010Au, s.getord(1));
    EXPECT_EQ(10u, s.getord(2));
    // A lone byte is not a whole character.
    EXPECT_EQ(eofmark, f.readln(c, s, 10, true));
}

TEST_F(TextTest, WritelnStopsAfterTheEndCharacter) {
    filer_t f = openwith("");
    finger_t c(8, true, true);
    EXPECT_EQ(3u, f.writeln(c, s8("ab\ncd"), 10));
    EXPECT_EQ(3u, f.writeln(c, s8("xyz"), 10));
    EXPECT_EQ(3u, f.writestrnch(c, s8("ab"), 10));
    EXPECT_EQ(2u, f.writestr(c, s8("klmn"), 2));
    EXPECT_EQ(0u, f.writeln(c, string_t(), 10));
    ASSERT_TRUE(f.flush(c, false));
    EXPECT_EQ("ab\nxyzab\nkl", kvntest::getfile(path()));
}

TEST_F(TextTest, WideStringsAreNarrowedAndNarrowOnesWidened) {
    filer_t f = openwith("", 2);
    finger_t c(8, true, true);
    string_t wide(4, 2, 0x00010041);
    EXPECT_EQ(2u, f.writestr(c, wide, string_t::npos));
    EXPECT_EQ(1u, f.writestr(c, s8("b"), string_t::npos));
    ASSERT_TRUE(f.flush(c, false));
    EXPECT_EQ(std::string("\x00\x41\x00\x41\x00\x62", 6), kvntest::getfile(path()));
}

TEST_F(TextTest, ReadstrTakesAtMostN) {
    filer_t f = openwith("abc\ndef");
    finger_t c(4, true, true);
    string_t s;
    EXPECT_EQ(5u, f.readstr(c, s, 5, true));
    EXPECT_EQ("abc\nd", bytesof(s));
    EXPECT_EQ(eofmark, f.readstr(c, s, 0, true));
    EXPECT_EQ(2u, f.readstr(c, s, 9, true));
    EXPECT_EQ(eofmark, f.readstr(c, s, 9, true));
}

TEST_F(TextTest, RewritechReplacesTheCharacterBeforeTheCursor) {
    filer_t f = openwith("abc");
    {
        finger_t c(8, true, true);
        std::uint32_t ch = 0;
        ASSERT_TRUE(f.readch(c, ch));
        ASSERT_TRUE(f.readch(c, ch));
        ASSERT_TRUE(f.rewritech(c, 'B'));
        EXPECT_EQ(1u, c.getpos());
        ASSERT_TRUE(f.readch(c, ch));
        EXPECT_EQ(std::uint32_t('B'), ch);
    }
    EXPECT_EQ("aBc", kvntest::getfile(path()));
}

TEST_F(TextTest, FailingReadEndsTheLine) {
    filer_t f = openwith("abc\n");
    finger_t c(0, true, true);
    string_t s;
    kvntest::syscallfault_t fault("read", EIO, 1, 1);
    EXPECT_EQ(1u, f.readln(c, s, 10, true));
    EXPECT_EQ("a", bytesof(s));
}

TEST_F(TextTest, TransferCopiesOverlappingRangesBackwards) {
    std::string recs;
    for (int i = 0; i < 15; ++i) recs += char('a' + i);
    filer_t f = openwith(recs);
    finger_t to(4, true, true), from(4, true, true);
    ASSERT_TRUE(f.fseek(to, 5));
    ASSERT_TRUE(f.transfer(to, from, 10, 3));
    ASSERT_TRUE(f.flush(to, false));
    EXPECT_EQ("abcdeabcdefghij", kvntest::getfile(path()));
}

TEST_F(TextTest, TransferCopiesForwardWhenTheTargetLiesBefore) {
    filer_t f = openwith("0123456789");
    finger_t to(4, true, true), from(4, true, true);
    ASSERT_TRUE(f.fseek(from, 3));
    ASSERT_TRUE(f.transfer(to, from, 6, 4));
    ASSERT_TRUE(f.flush(to, false));
    EXPECT_EQ("3456786789", kvntest::getfile(path()));
    EXPECT_TRUE(f.transfer(to, from, 0, 4));
}

TEST_F(TextTest, TransferPastTheEndFailsAfterMovingWhatThereIs) {
    filer_t f = openwith(std::string(100, '.') + std::string(0, 'x'));
    finger_t to(0, true, true), from(0, true, true);
    ASSERT_TRUE(f.fseek(from, 95));
    EXPECT_FALSE(f.transfer(to, from, 10, 1));
    EXPECT_EQ(5u, to.getpos());
}

TEST_F(TextTest, CompdataComparesChunkByChunk) {
    filer_t f = openwith("abcabdab");
    finger_t x(4, true, true), y(4, true, true);
    EXPECT_TRUE(f.compdata(x, y, 0, 3).eq());
    EXPECT_TRUE(f.compdata(x, y, 2, 3).eq());
    ASSERT_TRUE(f.rewind(x));
    ASSERT_TRUE(f.fseek(y, 3));
    EXPECT_TRUE(f.compdata(x, y, 1, 3).lt());
    ASSERT_TRUE(f.rewind(x));
    ASSERT_TRUE(f.fseek(y, 3));
    EXPECT_TRUE(f.compdata(y, x, 1, 3).gt());
    // The second round of y finds only "ab": a proper prefix is less.
    ASSERT_TRUE(f.rewind(x));
    ASSERT_TRUE(f.fseek(y, 6));
    EXPECT_TRUE(f.compdata(y, x, 1, 3).lt());
    filer_t closed;
    EXPECT_TRUE(closed.compdata(x, y, 1, 3).nd());
}

TEST_F(TextTest, HeapTransfersAreCutToTheAllocation) {
    kvn::heap_t heap;
    ASSERT_TRUE(heap.create(1 << 20, false, false));
    void * block = heap.allocate(16);
    ASSERT_NE(nullptr, block);
    filer_t f = openwith("0123456789abcdefXYZ");
    finger_t c(8, true, true);
    ucard_t n = 40;
    ASSERT_TRUE(f.readheap(c, heap, kvn::ptroff_t(block, 4), n));
    EXPECT_EQ(12u, n);
    EXPECT_EQ(0, std::memcmp(static_cast<char *>(block) + 4, "0123456789ab", 12));
    n = 3;
    ASSERT_TRUE(f.writeheap(c, heap, kvn::hdloff_t(block, 4), n));
    ASSERT_TRUE(f.flush(c, false));
    EXPECT_EQ("0123456789ab012fXYZ", kvntest::getfile(path()));
    int outside = 0;
    n = 1;
    EXPECT_FALSE(f.readheap(c, heap, kvn::ptroff_t(&outside, 0), n));
    n = 0xFFFFFFFFu;
    EXPECT_FALSE(f.readheap(c, heap, kvn::ptroff_t(block, 0), n));
}

}  // namespace
