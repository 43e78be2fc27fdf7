// The zipper on stream handles and file entries: round trips through files,
// a source that is missing, a file entry on no file system, block sizes in
// records, handles that were open, and writes that fail at the system.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>
#include <string>

#include "adt/containers/adtzip.h"
#include "adt/files/adtstm.h"
#include "faultkit.h"
#include "filekit.h"
#include "fskit.h"
#include "kvntest.h"

namespace {

using kvn::streak_t;
using kvn::zipper_t;

std::string mixed(std::size_t text, std::size_t noise) {
    std::string b;
    while (b.size() < text) b += "Blocks of a stream, each a length word and a compressed buffer. ";
    b.resize(text);
    std::mt19937 gen(7);
    for (std::size_t i = 0; i < noise; ++i) b += char(gen());
    return b;
}

// The compressed form the zipper gives for bytes in memory.
std::string zippedform(std::string const & data, std::uint32_t blocksize = 0) {
    kvn::zipbuffer_t src(kvn::buffer_t(data.data(), std::uint32_t(data.size()))), dst;
    EXPECT_TRUE(zipper_t().zip(src, dst, blocksize));
    kvn::buffer_t const & b = dst.getbytes();
    return b.hasdata() ? std::string(static_cast<char const *>(b.gethdl()), b.getsize()) : std::string();
}

class ZipStreams : public kvntest::faulttest_t {
protected:
    std::string path(std::string const & name) const { return dir.path() + "/" + name; }
    kvn::file_t entry(std::string const & name) const { return kvntest::fileat(dir.path(), name); }
    streak_t handle(std::string const & name, std::uint32_t recsz = 1, std::uint32_t bufsize = 0) const {
        return streak_t(kvn::diskfs_t(), entry(name), recsz, bufsize);
    }
    bool exists(std::string const & name) const { return kvn::diskfs_t().doesexist(entry(name)); }
    kvntest::tempdir_t dir;
};

TEST_F(ZipStreams, FileEntriesRoundTrip) {
    std::string const data = mixed(100000, 40000);
    kvntest::putfile(path("plain"), data);
    // The destination held more before: it is cut to what is written.
    kvntest::putfile(path("back"), std::string(300000, 'x'));
    zipper_t z;
    ASSERT_TRUE(z.zip(entry("plain"), entry("packed")));
    EXPECT_EQ(zippedform(data), kvntest::getfile(path("packed")));
    ASSERT_TRUE(z.unzip(entry("packed"), entry("back")));
    EXPECT_EQ(data, kvntest::getfile(path("back")));

    // Empty files both ways.
    kvntest::putfile(path("empty"), "");
    ASSERT_TRUE(z.zip(entry("empty"), entry("packed")));
    EXPECT_EQ("", kvntest::getfile(path("packed")));
    ASSERT_TRUE(z.unzip(entry("packed"), entry("back")));
    EXPECT_EQ("", kvntest::getfile(path("back")));
}

TEST_F(ZipStreams, MissingSourcesAndFileSystemsFail) {
    zipper_t z;
    // The source cannot be opened: the destination is not made.
    EXPECT_FALSE(z.zip(entry("missing"), entry("out")));
    EXPECT_FALSE(z.unzip(entry("missing"), entry("out")));
    EXPECT_FALSE(exists("out"));
    // A drive that has no file system here holds no file.
    kvntest::putfile(path("plain"), "abc");
    kvn::file_t const nowhere(kvn::path_t(kvntest::u8text("C:/x"), true), kvntest::u8text("f"));
    EXPECT_FALSE(z.zip(entry("plain"), nowhere));
    EXPECT_FALSE(z.unzip(nowhere, entry("out")));
    EXPECT_FALSE(exists("out"));
}

TEST_F(ZipStreams, BlockSizeCountsRecordsOfTheSource) {
    std::string const data = mixed(1000, 24);
    kvntest::putfile(path("plain"), data);
    streak_t src = handle("plain", 4), dst = handle("packed");
    ASSERT_TRUE(zipper_t().zip(src, dst, 3));
    EXPECT_EQ(zippedform(data, 12), kvntest::getfile(path("packed")));
    // A block of 2^32 bytes or more cannot be held.
    streak_t wide = handle("plain", 65536), out = handle("wide");
    EXPECT_FALSE(zipper_t().zip(wide, out, 65536));
    EXPECT_FALSE(exists("wide"));
}

TEST_F(ZipStreams, OpenHandlesStayOpenWhereTheCallLeftThem) {
    std::string const data = mixed(5000, 0);
    kvntest::putfile(path("plain"), data);
    kvntest::putfile(path("packed"), "old");
    streak_t src = handle("plain", 1, 256), dst = handle("packed", 1, 256);
    ASSERT_TRUE(src.open(kvn::acc_read, 0));
    ASSERT_TRUE(dst.open(kvn::acc_read | kvn::acc_write, 0));
    ASSERT_TRUE(zipper_t().zip(src, dst));
    EXPECT_TRUE(src.isopened());
    EXPECT_TRUE(dst.isopened());
    EXPECT_TRUE(src.ateof());
    EXPECT_TRUE(dst.ateof());
    // What the destination holds has reached the file already.
    EXPECT_EQ(zippedform(data), kvntest::getfile(path("packed")));

    ASSERT_TRUE(dst.rewind());
    streak_t back = handle("back");
    ASSERT_TRUE(zipper_t().unzip(dst, back));
    EXPECT_TRUE(dst.isopened());
    EXPECT_FALSE(back.isopened());
    EXPECT_EQ(data, kvntest::getfile(path("back")));
}

TEST_F(ZipStreams, AWriteThatFailsIsAFailure) {
    std::string const data = mixed(20000, 200000);
    std::string const whole = zippedform(data);
    kvntest::putfile(path("plain"), data);
    zipper_t z;
    {
        // The file handles write in windows of 64 KiB: the first reaches
        // the file, the second fails. What was written before stays.
        kvntest::syscallfault_t const fault("write", EIO, kvntest::syscallfault_t::always, 1);
        EXPECT_FALSE(z.zip(entry("plain"), entry("packed")));
    }
    std::string const part = kvntest::getfile(path("packed"));
    EXPECT_LT(part.size(), whole.size());
    EXPECT_EQ(whole.substr(0, part.size()), part);
    {
        // Everything fits the window and only the last flush fails: that is
        // a failure too, never a success with the bytes lost.
        kvntest::putfile(path("small"), "a few bytes");
        kvntest::syscallfault_t const fault("write", ENOSPC);
        EXPECT_FALSE(z.zip(entry("small"), entry("packed")));
    }
    ASSERT_TRUE(z.zip(entry("plain"), entry("packed")));
    EXPECT_EQ(whole, kvntest::getfile(path("packed")));
    {
        kvntest::syscallfault_t const fault("write", EIO);
        EXPECT_FALSE(z.unzip(entry("packed"), entry("back")));
    }
    ASSERT_TRUE(z.unzip(entry("packed"), entry("back")));
    EXPECT_EQ(data, kvntest::getfile(path("back")));
}

}  // namespace
