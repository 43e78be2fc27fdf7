// Configuration files and streams: loading and saving byte for byte, and a
// failed save that leaves the old file as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "adt/files/adtcfg.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtstm.h"
#include "faultkit.h"
#include "filekit.h"
#include "fskit.h"
#include "kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

using textkit::s8;
using textkit::std8;

char const examplefile[] =
    "//a\r\n\r\nsection main\r\n{\r\n   //b\r\n   \r\n   entry http\r\n   {\r\n      //c\r\n      host=x\r\n"
    "      &port=80\r\n   }\r\n}\r\n";

class ConfigFile : public kvntest::faulttest_t {
protected:
    std::string path(std::string const & name) const { return dir.path() + "/" + name; }
    file_t file(std::string const & name) const { return kvntest::fileat(dir.path(), name); }
    // The names in the folder, to see that no new file was left behind.
    std::size_t namesinfolder() const {
        return diskfs_t().explore(kvntest::fileat(dir.path(), "x").getpath()).getcount();
    }
    kvntest::tempdir_t dir;
};

}  // namespace

TEST_F(ConfigFile, LoadsAndSavesByteForByte) {
    kvntest::putfile(path("qorvtel.cfg"), examplefile);
    config_t c;
    string_t why;
    ASSERT_TRUE(c.loadfrom(file("qorvtel.cfg"), why)) << std8(why);
    string_t v;
    EXPECT_TRUE(c.fetchentry(s8("main"), s8("http"), v));
    EXPECT_EQ("host=x\r\n&port=80", std8(v));
    ASSERT_TRUE(c.saveto(file("copy.cfg"), why)) << std8(why);
    EXPECT_EQ(examplefile, kvntest::getfile(path("copy.cfg")));
    // Saving over an existing file replaces it whole.
    kvntest::putfile(path("copy.cfg"), std::string(5000, 'x'));
    ASSERT_TRUE(c.saveto(file("copy.cfg")));
    EXPECT_EQ(examplefile, kvntest::getfile(path("copy.cfg")));
    EXPECT_EQ(2u, namesinfolder());
}

TEST_F(ConfigFile, ReadsAHandWrittenFileWithLineFeeds) {
    kvntest::putfile(path("lf.cfg"), "// hand\n\nsection main {\n  entry http {\n    host=x\n    &port=80\n  }\n}\n");
    config_t c;
    ASSERT_TRUE(c.loadfrom(file("lf.cfg")));
    EXPECT_EQ("// hand", std8(c.getheader()));
    map_t m;
    ASSERT_TRUE(c.getentmap(s8("main"), s8("http"), s8("="), s8("&"), false, m));
    string_t port;
    EXPECT_TRUE(config_t::getmapitem(s8("port"), m, port));
    EXPECT_EQ("80", std8(port));
}

TEST_F(ConfigFile, AMissingOrMalformedFileSaysWhy) {
    config_t c;
    string_t why;
    EXPECT_FALSE(c.loadfrom(file("missing.cfg"), why));
    EXPECT_EQ("the file cannot be opened for reading", std8(why));
    kvntest::putfile(path("twice.cfg"), "section a\n{\n}\nsection a\n{\n}\n");
    EXPECT_FALSE(c.loadfrom(file("twice.cfg"), why));
    EXPECT_EQ("line 4: section \"a\" appears twice", std8(why));
    EXPECT_TRUE(c.hassection(s8("a")));
}

TEST_F(ConfigFile, AFailedSaveLeavesTheOldFile) {
    kvntest::putfile(path("qorvtel.cfg"), "old contents");
    config_t c;
    ASSERT_TRUE(c.loadtext(s8(examplefile)));
    string_t why;
    {
        kvntest::syscallfault_t nospace("write", ENOSPC);
        EXPECT_FALSE(c.saveto(file("qorvtel.cfg"), why));
    }
    EXPECT_EQ("the new file cannot be written; the old file is left as it was", std8(why));
    EXPECT_EQ("old contents", kvntest::getfile(path("qorvtel.cfg")));
    {
        kvntest::syscallfault_t nosync("fsync", EIO);
        EXPECT_FALSE(c.saveto(file("qorvtel.cfg"), why));
    }
    EXPECT_EQ("old contents", kvntest::getfile(path("qorvtel.cfg")));
    {
        kvntest::syscallfault_t norename("rename", EACCES);
        EXPECT_FALSE(c.saveto(file("qorvtel.cfg"), why));
    }
    EXPECT_EQ("the new file cannot replace the file; the old file is left as it was", std8(why));
    EXPECT_EQ("old contents", kvntest::getfile(path("qorvtel.cfg")));
    EXPECT_EQ(1u, namesinfolder());
    ASSERT_TRUE(c.saveto(file("qorvtel.cfg")));
    EXPECT_EQ(examplefile, kvntest::getfile(path("qorvtel.cfg")));
}

TEST_F(ConfigFile, AFolderThatCannotBeSyncedAfterTheRenameIsNotCalledAnOldFileLeft) {
    kvntest::putfile(path("qorvtel.cfg"), "old contents");
    config_t c;
    ASSERT_TRUE(c.loadtext(s8(examplefile)));
    std::uint32_t syncs = 0;
    {
        kvntest::syscallfault_t counting("fsync", EIO, 0);
        ASSERT_TRUE(c.saveto(file("qorvtel.cfg")));
        syncs = counting.calls();
    }
    ASSERT_GE(syncs, 2u);
    kvntest::putfile(path("qorvtel.cfg"), "old contents");
    string_t why;
    {
        // Every sync passes but the last, the folder's after the rename.
        kvntest::syscallfault_t lastsync("fsync", EIO, kvntest::syscallfault_t::always, syncs - 1);
        EXPECT_FALSE(c.saveto(file("qorvtel.cfg"), why));
    }
    EXPECT_EQ(
        "the new file has replaced the file, but its folder cannot be synced; the change may not last through a crash",
        std8(why));
    EXPECT_EQ(examplefile, kvntest::getfile(path("qorvtel.cfg")));
    EXPECT_EQ(1u, namesinfolder());
}

TEST_F(ConfigFile, RefusesToSaveWhatWouldNotReadBackAndTouchesNothing) {
    kvntest::putfile(path("qorvtel.cfg"), "old contents");
    config_t c;
    ASSERT_TRUE(c.loadtext(s8(examplefile)));
    c.updatentry(s8("main"), s8("http"), strhdl_t::init(u"\u20ac", 2, 0));
    string_t why;
    EXPECT_FALSE(c.saveto(file("qorvtel.cfg"), why));
    EXPECT_EQ(0u, std8(why).find("entry \"http\" of section \"main\""));
    EXPECT_EQ("old contents", kvntest::getfile(path("qorvtel.cfg")));
    EXPECT_EQ(1u, namesinfolder());
}

TEST_F(ConfigFile, StreamsOpenAndCloseOnlyWhenClosed) {
    kvntest::putfile(path("s.cfg"), std::string("junk\n") + examplefile);
    streak_t s(diskfs_t(), file("s.cfg"), 1, 64);
    config_t c;
    ASSERT_TRUE(c.loadfrom(s));
    EXPECT_FALSE(s.isopened());
    EXPECT_TRUE(c.hasentry(s8("main"), s8("http")));

    streak_t out(diskfs_t(), file("out.cfg"), 1, 64);
    ASSERT_TRUE(out.createopen(acc_read | acc_write, 0));
    EXPECT_EQ(2u, out.writestr(s8("//"), 2));
    ASSERT_TRUE(c.saveto(out));
    EXPECT_TRUE(out.isopened());
    ASSERT_TRUE(out.close());
    EXPECT_EQ(std::string("//") + examplefile, kvntest::getfile(path("out.cfg")));

    // A closed stream is emptied before it is written.
    kvntest::putfile(path("out.cfg"), std::string(3000, 'z'));
    streak_t again(diskfs_t(), file("out.cfg"), 1, 64);
    ASSERT_TRUE(c.saveto(again));
    EXPECT_FALSE(again.isopened());
    EXPECT_EQ(examplefile, kvntest::getfile(path("out.cfg")));
}
