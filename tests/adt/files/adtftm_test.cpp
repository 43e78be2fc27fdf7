// The file terminal: creating, opening existing and missing files, share
// modes kept by locks, closing by the opener, deleting, settings refused
// while open, and comparison by file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "adt/files/adtftm.h"
#include "faultkit.h"
#include "filekit.h"
#include "fskit.h"
#include "kvntest.h"
#include "support/fskit.h"

namespace {

using kvn::fileterm_t;
using kvn::ucard_t;
using kvntest::rw;

class FiletermTest : public kvntest::faulttest_t {
protected:
    std::string path(std::string const & name) const { return dir.path() + "/" + name; }
    fileterm_t term(std::string const & name) const { return fileterm_t(fs, kvntest::fileat(dir.path(), name)); }
    kvntest::tempdir_t dir;
    kvn::diskfs_t fs;
};

TEST_F(FiletermTest, OpenNeedsTheFileCreateopenMakesIt) {
    fileterm_t t = term("a.bin");
    EXPECT_FALSE(t.iscreated());
    std::uint32_t access = rw, share = 0;
    EXPECT_FALSE(t.open(access, share));
    ASSERT_TRUE(t.createopen(access, share));
    EXPECT_TRUE(t.iscreated());
    EXPECT_TRUE(t.isopened());
    ucard_t n = 2;
    ASSERT_TRUE(t.write("hi", n));
    EXPECT_FALSE(t.diverted());
    ASSERT_TRUE(t.close());
    EXPECT_EQ("hi", kvntest::getfile(path("a.bin")));
    ASSERT_TRUE(t.open(access, share));
    char b[4];
    n = 4;
    ASSERT_TRUE(t.read(b, n));
    EXPECT_EQ(2u, n);
    ASSERT_TRUE(t.closetrash());
    EXPECT_FALSE(std::filesystem::exists(path("a.bin")));
}

TEST_F(FiletermTest, CreateMakesFoldersAndKeepsAnExistingFile) {
    fileterm_t t(fs, kvntest::fileat(dir.path() + "/x/y", "f"));
    ASSERT_TRUE(t.create());
    EXPECT_TRUE(t.iscreated());
    kvntest::putfile(path("x/y/f"), "keep");
    ASSERT_TRUE(t.create());
    EXPECT_EQ("keep", kvntest::getfile(path("x/y/f")));
    fileterm_t folder(fs, kvntest::fileat(dir.path(), "x"));
    EXPECT_FALSE(folder.iscreated());
}

TEST_F(FiletermTest, DenyingOpensKeepOthersOut) {
    kvntest::putfile(path("s"), "");
    fileterm_t a = term("s"), b = term("s");
    std::uint32_t access = rw, deny = kvn::shr_denywrite, none = 0;
    ASSERT_TRUE(a.open(access, deny));
    EXPECT_FALSE(b.open(access, none));
    ASSERT_TRUE(a.close());
    ASSERT_TRUE(a.open(access, none));
    EXPECT_TRUE(b.open(access, none));
    fileterm_t c = term("s");
    std::uint32_t exclusive = kvn::shr_exclusive;
    EXPECT_FALSE(c.open(access, exclusive));
}

TEST_F(FiletermTest, SettingsAreRefusedWhileOpen) {
    fileterm_t t = term("a");
    std::uint32_t access = rw, share = 0;
    ASSERT_TRUE(t.createopen(access, share));
    EXPECT_FALSE(t.setfile(kvntest::fileat(dir.path(), "b")));
    EXPECT_EQ(kvntest::u8text("a"), t.getfile().getname());
    EXPECT_FALSE(t.setfilesys(fs));
    EXPECT_FALSE(t.setfileinfo(fs, kvntest::fileat(dir.path(), "b")));
    fileterm_t copy(t);
    EXPECT_FALSE(copy.close());
    ASSERT_TRUE(t.close());
    EXPECT_TRUE(t.setfile(kvntest::fileat(dir.path(), "b")));
}

TEST_F(FiletermTest, ComparesFilesAndRefusesOtherTerminals) {
    fileterm_t a = term("a"), b = term("b");
    EXPECT_TRUE(a.compareterm(b).lt());
    EXPECT_TRUE(a.compareterm(term("a")).eq());
    EXPECT_TRUE(a.compareterm(kvn::terminal_t(kvn::ioc_input)).nd());
    EXPECT_TRUE(a == term("a"));
}

TEST_F(FiletermTest, FailingSystemCallsFailTheOpen) {
    fileterm_t t = term("a");
    std::uint32_t access = rw, share = 0;
    {
        kvntest::syscallfault_t f("open", EACCES);
        EXPECT_FALSE(t.createopen(access, share));
    }
    {
        kvntest::syscallfault_t f("flock", EWOULDBLOCK);
        EXPECT_FALSE(t.createopen(access, share));
        EXPECT_FALSE(t.isopened());
    }
    EXPECT_TRUE(t.createopen(access, share));
}

// A file opened by name may be a named pipe: once its reader has gone, a
// write fails and the process goes on (SIGPIPE would have ended it).
TEST_F(FiletermTest, AWriteToANamedPipeWithoutAReaderFails) {
    std::string const fifo = path("pipe");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    int const reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fileterm_t t = term("pipe");
    std::uint32_t access = kvn::acc_write, share = kvn::acc_read | kvn::acc_write;
    ASSERT_TRUE(t.open(access, share));
    ucard_t n = 2;
    ASSERT_TRUE(t.write("hi", n));
    EXPECT_EQ(2u, n);
    ::close(reader);
    n = 2;
    EXPECT_FALSE(t.write("hi", n));
    EXPECT_TRUE(t.close());
}

}  // namespace
