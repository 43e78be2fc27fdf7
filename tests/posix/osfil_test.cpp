// File bodies when the system refuses or interrupts: an open, read, write,
// rewind or cut the system refuses is reported, an interrupted call goes on,
// and a write cut short reports what it wrote.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "faultkit.h"
#include "posix/osbody.h"
#include "support/filekit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::syscallfault_t;

namespace {

using FileFault = kvntest::faulttest_t;

using kvntest::getfile;

}  // namespace

TEST(FileBodies, WriteCleanAndReadBack) {
    kvntest::tempdir_t dir;
    std::string const path = dir.path() + "/f";
    // Opening for reading does not create the file, so the missing name fails here; the writing
    // open below makes it.
    EXPECT_EQ(-1, os::fileopen(path, false));
    int const w = os::fileopen(path, true);
    ASSERT_GE(w, 0);
    EXPECT_EQ(5, os::filewrite(w, "hello", 5));
    EXPECT_TRUE(os::fileclean(w));
    // These bytes land at offset 0 because fileclean both cuts and rewinds. Without the cut the
    // file would read "abclo"; without the rewind "abc" would follow a hole of five zero bytes.
    EXPECT_EQ(3, os::filewrite(w, "abc", 3));
    EXPECT_TRUE(os::fileclose(w));
    EXPECT_EQ("abc", getfile(path));

    // Opening for writing keeps what is there.
    int const again = os::fileopen(path, true);
    ASSERT_GE(again, 0);
    EXPECT_TRUE(os::fileclose(again));
    EXPECT_EQ("abc", getfile(path));

    int const r = os::fileopen(path, false);
    ASSERT_GE(r, 0);
    char buf[8] = {};
    EXPECT_EQ(3, os::fileread(r, buf, sizeof buf));
    EXPECT_EQ(0, os::fileread(r, buf, sizeof buf));
    EXPECT_EQ(-1, os::filewrite(r, "x", 1));
    EXPECT_TRUE(os::fileclose(r));

    EXPECT_EQ(-1, os::fileopen("", false));
    // The explicit length keeps the zero byte inside the string. Passed on as a C string, the name
    // would end at "a" and this writing open would create that file.
    EXPECT_EQ(-1, os::fileopen(std::string("a\0b", 3), true));
}

TEST(FileBodies, TwoOpensOfOneFileShareItsIdAndOtherFilesDoNot) {
    kvntest::tempdir_t dir;
    std::string const path = dir.path() + "/f";
    int const a = os::fileopen(path, true);
    int const b = os::fileopen(path, false);
    int const c = os::fileopen(dir.path() + "/g", true);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(c, 0);
    std::uint64_t deva = 0, inoa = 0, devb = 0, inob = 0, devc = 0, inoc = 0;
    ASSERT_TRUE(os::termfileid(a, deva, inoa));
    ASSERT_TRUE(os::termfileid(b, devb, inob));
    ASSERT_TRUE(os::termfileid(c, devc, inoc));
    EXPECT_EQ(deva, devb);
    EXPECT_EQ(inoa, inob);
    // Device and inode identify a file as a pair: two files on one file system share the device,
    // so a difference in either number is enough.
    EXPECT_TRUE(deva != devc || inoa != inoc);
    EXPECT_TRUE(os::fileclose(a));
    EXPECT_TRUE(os::fileclose(b));
    EXPECT_TRUE(os::fileclose(c));
    EXPECT_FALSE(os::termfileid(-1, deva, inoa));
}

TEST_F(FileFault, RefusedCallsAreReportedAndInterruptedOnesGoOn) {
    kvntest::tempdir_t dir;
    std::string const path = dir.path() + "/f";
    {
        // No count is given, so each open fails while this object lives; with a count of 1, as
        // below, just the first does.
        syscallfault_t const refuse("open", EACCES);
        EXPECT_EQ(-1, os::fileopen(path, true));
    }
    {
        syscallfault_t const interrupt("open", EINTR, 1);
        int const fd = os::fileopen(path, true);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(2u, interrupt.calls());
        os::fileclose(fd);
    }
    int const fd = os::fileopen(path, true);
    ASSERT_GE(fd, 0);
    {
        syscallfault_t const interrupt("write", EINTR, 1);
        EXPECT_EQ(4, os::filewrite(fd, "data", 4));
    }
    {
        syscallfault_t const full("write", ENOSPC);
        EXPECT_EQ(-1, os::filewrite(fd, "more", 4));
    }
    {
        syscallfault_t const seek("lseek", EBADF);
        EXPECT_FALSE(os::fileclean(fd));
    }
    {
        syscallfault_t const cut("ftruncate", EIO);
        EXPECT_FALSE(os::fileclean(fd));
    }
    // Neither the refused write nor the two refused cleans touched the bytes. A fileclean that cut
    // the file before a refused rewind would leave it empty here.
    EXPECT_EQ("data", getfile(path));
    {
        // An interrupted close counts as closed: Linux has released the descriptor by then, and
        // closing again could hit one that another thread just opened. This fault has no count, so
        // a loop that retried would not end.
        syscallfault_t const interrupt("close", EINTR);
        EXPECT_TRUE(os::fileclose(fd));
    }

    int const r = os::fileopen(path, false);
    ASSERT_GE(r, 0);
    char buf[8];
    {
        syscallfault_t const interrupt("read", EINTR, 1);
        EXPECT_EQ(4, os::fileread(r, buf, sizeof buf));
    }
    {
        // The data was read to its end above, so a plain read would give 0; -1 shows that the
        // error is not mistaken for the end.
        syscallfault_t const refuse("read", EIO);
        EXPECT_EQ(-1, os::fileread(r, buf, sizeof buf));
    }
    {
        syscallfault_t const refuse("close", EIO);
        EXPECT_FALSE(os::fileclose(r));
    }
}

// Which descriptors can hold a transfer: a pipe opened blocking does, a
// disk file, a non-blocking pipe end and a closed descriptor do not. Flags
// the system will not tell count as blocking; a kind it will not tell is no
// open descriptor.
TEST_F(FileFault, OnlyAnOpenBlockingDescriptorThatIsNoDiskFileBlocks) {
    kvntest::tempdir_t dir;
    int const disk = os::fileopen(dir.path() + "/f", true);
    ASSERT_GE(disk, 0);
    int readfd = -1, writefd = -1;
    ASSERT_TRUE(os::pipemake(readfd, writefd));
    // Opening the pipe through /proc makes a new open file description with its own flags, so this
    // end blocks while readfd, on the same pipe, stays non-blocking.
    int const blocking = os::fileopen("/proc/self/fd/" + std::to_string(readfd), false);
    ASSERT_GE(blocking, 0);
    EXPECT_TRUE(os::termblocks(blocking));
    EXPECT_FALSE(os::termblocks(readfd));
    EXPECT_FALSE(os::termblocks(disk));
    EXPECT_FALSE(os::termblocks(-1));
    {
        syscallfault_t const refuse("fcntl", EINVAL);
        // The same descriptor answered false while its flags could be read. The disk file stays
        // false below, because its kind decides whatever the flags.
        EXPECT_TRUE(os::termblocks(readfd));
        EXPECT_FALSE(os::termblocks(disk));
    }
    {
        syscallfault_t const refuse("fstat", EIO);
        EXPECT_FALSE(os::termblocks(blocking));
    }
    for (int fd : {disk, readfd, writefd, blocking}) os::fileclose(fd);
}
