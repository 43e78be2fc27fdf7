// Stream handles: the cursor operations on the handle's own cursor, closing
// with and without the pending bytes, replacing the cursor, dumping whole
// streams in rounds of the chunk, and compressing and expanding streams.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adt/files/adtstm.h"
#include "faultkit.h"
#include "filekit.h"
#include "fskit.h"
#include "kvntest.h"
#include "support/fskit.h"
#include "termkit.h"

namespace {

using kvn::buffer_t;
using kvn::streak_t;
using kvn::ucard_t;
using kvntest::rw;

std::string chars(kvn::string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s[i]);
    return out;
}

class StreakTest : public kvntest::faulttest_t {
protected:
    std::string path(std::string const & name) const { return dir.path() + "/" + name; }
    streak_t handle(std::string const & name, std::uint32_t bufsize = 16) const {
        return streak_t(kvn::diskfs_t(), kvntest::fileat(dir.path(), name), 1, bufsize);
    }
    kvntest::tempdir_t dir;
};

TEST_F(StreakTest, CloseWritesPendingBytesClosetrashDropsThem) {
    {
        streak_t s = handle("a");
        ASSERT_TRUE(s.createopen(rw, 0));
        EXPECT_EQ(3u, s.writestr(kvntest::u8text("abc"), 3));
        EXPECT_EQ("", kvntest::getfile(path("a")));
        ASSERT_TRUE(s.close());
        EXPECT_EQ("abc", kvntest::getfile(path("a")));
        EXPECT_TRUE(s.getfinger().getpos() == 0);
    }
    streak_t t = handle("a");
    ASSERT_TRUE(t.open(rw, 0));
    ASSERT_TRUE(t.roll());
    EXPECT_EQ(1u, t.writestr(kvntest::u8text("d"), 1));
    ASSERT_TRUE(t.closetrash());
    EXPECT_FALSE(kvn::diskfs_t().doesexist(kvntest::fileat(dir.path(), "a")));
}

TEST_F(StreakTest, ANewFileAfterCloseReadsNothingOfTheOldOne) {
    streak_t s(4096);
    ASSERT_TRUE(s.setioflags(kvn::filer_t::iof_trash, true));
    for (char const * bytes : {"the old file", "new"}) {
        ASSERT_TRUE(s.createtempfile());
        kvn::string_t all;
        s.readstr(all, 100, false);
        EXPECT_EQ("", chars(all));
        EXPECT_EQ(std::strlen(bytes), s.writestr(kvntest::u8text(bytes), 100));
        ASSERT_TRUE(s.flush(false));
        ASSERT_TRUE(s.rewind());
        s.readstr(all, 100, false);
        EXPECT_EQ(bytes, chars(all));
        ASSERT_TRUE(s.close());
    }
}

TEST_F(StreakTest, DestructionFlushes) {
    {
        streak_t s = handle("d");
        ASSERT_TRUE(s.createopen(rw, 0));
        EXPECT_EQ(3u, s.writeln(kvntest::u8text("ok\n"), 10));
        std::uint32_t ch = 0;
        ASSERT_TRUE(s.rewind());
        ASSERT_TRUE(s.readch(ch));
        ASSERT_TRUE(s.rewritech('O'));
    }
    EXPECT_EQ("Ok\n", kvntest::getfile(path("d")));
}

TEST_F(StreakTest, CopiesShareTheFileWithCursorsOfTheirOwn) {
    kvntest::putfile(path("c"), "0123456789");
    streak_t s = handle("c", 4);
    ASSERT_TRUE(s.open(rw, 0));
    streak_t copy(s);
    ASSERT_TRUE(s.fseek(5));
    std::uint32_t ch = 0;
    ASSERT_TRUE(copy.readch(ch));
    EXPECT_EQ(std::uint32_t('0'), ch);
    ASSERT_TRUE(s.readch(ch));
    EXPECT_EQ(std::uint32_t('5'), ch);
    EXPECT_TRUE(s == copy);
    streak_t other(static_cast<kvn::filer_t const &>(s), 0);
    EXPECT_TRUE(other.isopened());
    EXPECT_EQ(0u, other.getfinger().getwindow());
}

TEST_F(StreakTest, SetfingerReplacesTheCursorAndSeeksIt) {
    streak_t closed = handle("none");
    kvn::finger_t f(32, true, true);
    EXPECT_FALSE(closed.setfinger(f));
    EXPECT_EQ(32u, closed.getfinger().getwindow());
    kvntest::putfile(path("s"), "xyz");
    streak_t s = handle("s");
    ASSERT_TRUE(s.open(rw, 0));
    EXPECT_TRUE(s.setfinger(f));
    ASSERT_TRUE(s.clean());
    EXPECT_TRUE(s.isempty());
    EXPECT_TRUE(s.atbof());
}

TEST_F(StreakTest, DumptoCopiesInRoundsOfTheChunkAndLeavesTheTargetClosed) {
    std::string data(100000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 7);
    kvntest::putfile(path("src"), data);
    kvntest::putfile(path("dst"), "");
    streak_t src = handle("src", 0);
    ASSERT_TRUE(src.open(kvn::acc_read, 0));
    streak_t dst = handle("dst", 0);
    {
        kvntest::syscallfault_t count("write", 0, 0);
        EXPECT_EQ(100000u, src.dumpto(dst, 0));
        EXPECT_EQ(2u, count.calls());
    }
    EXPECT_FALSE(dst.isopened());
    EXPECT_EQ(data, kvntest::getfile(path("dst")));
    // From the end nothing is left to copy.
    EXPECT_EQ(0u, src.dumpto(dst, 0));
    // dumpfrom is the mirror.
    ASSERT_TRUE(src.rewind());
    kvntest::putfile(path("back"), "");
    streak_t back = handle("back", 64);
    ASSERT_TRUE(back.open(rw, 0));
    src.close();
    EXPECT_EQ(100000u, back.dumpfrom(src, 4096));
    EXPECT_FALSE(src.isopened());
    ASSERT_TRUE(back.close());
    EXPECT_EQ(data, kvntest::getfile(path("back")));
    streak_t missing = handle("nope");
    EXPECT_EQ(0u, back.dumpto(missing, 0));
}

TEST_F(StreakTest, ZipAndUnzipRoundTrip) {
    std::string data;
    for (int i = 0; i < 50000; ++i) data += char('a' + i % 7);
    kvntest::putfile(path("plain"), data);
    streak_t plain = handle("plain", 0), zipped = handle("zipped", 256), back = handle("back", 64);
    ASSERT_TRUE(plain.zipinto(zipped, 0));
    EXPECT_FALSE(plain.isopened());
    EXPECT_FALSE(zipped.isopened());
    std::string const z = kvntest::getfile(path("zipped"));
    EXPECT_LT(z.size(), data.size());
    ASSERT_TRUE(zipped.unzipinto(back));
    EXPECT_EQ(data, kvntest::getfile(path("back")));
    kvntest::putfile(path("empty"), "");
    streak_t empty = handle("empty"), out = handle("out");
    EXPECT_TRUE(empty.unzipinto(out));
    EXPECT_EQ("", kvntest::getfile(path("out")));
    kvntest::putfile(path("bad"), std::string("\x00\x00\x00\x09xx", 6));
    streak_t bad = handle("bad"), sink = handle("sink");
    EXPECT_FALSE(bad.unzipinto(sink));
}

}  // namespace
