// File-system bodies: names that cannot be names, listings cut short,
// renames that must not replace, copies that fail part way, times.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "faultkit.h"
#include "posix/osbody.h"
#include "support/filekit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::syscallfault_t;
namespace fs = std::filesystem;

namespace {

using FsBodies = kvntest::faulttest_t;

using kvntest::getfile;

}  // namespace

TEST_F(FsBodies, NamesThatAreNoNamesFail) {
    std::string const zero("a\0b", 3);
    os::fsstat_t st;
    std::vector<os::fsentry_t> entries;
    // Starts true so that the check after the loop shows fsrename lowers it even when the name
    // alone makes it fail.
    bool xdev = true;
    for (std::string const & bad : {std::string(), zero}) {
        EXPECT_FALSE(os::fsstat(bad, true, st));
        EXPECT_FALSE(os::fslist(bad, entries));
        EXPECT_FALSE(os::fscreate(bad));
        EXPECT_FALSE(os::fstruncate(bad));
        EXPECT_FALSE(os::fsunlink(bad));
        EXPECT_FALSE(os::fsmkdir(bad, true));
        EXPECT_FALSE(os::fsrmdir(bad));
        EXPECT_FALSE(os::fsrename(bad, "/tmp/x", true, xdev));
        EXPECT_FALSE(os::fscopy(bad, "/tmp/x"));
        EXPECT_FALSE(os::fschmod(bad, 0600));
        EXPECT_FALSE(os::fssettime(bad, true, 0));
        EXPECT_FALSE(os::fschdir(bad));
        EXPECT_FALSE(os::fsprivatedir(bad));
    }
    EXPECT_FALSE(xdev);
}

TEST_F(FsBodies, AListingThatFailsPartWayGivesNothing) {
    kvntest::tempdir_t dir;
    for (int i = 0; i < 5; ++i) std::ofstream(dir.path() + "/f" + std::to_string(i)) << i;
    std::vector<os::fsentry_t> entries;
    EXPECT_TRUE(os::fslist(dir.path(), entries));
    EXPECT_EQ(5u, entries.size());
    {
        // Two readdir calls pass and the third fails. The vector still holds the five entries of
        // the listing above, so finding it empty shows that old entries and those just read are
        // both dropped.
        syscallfault_t const fault("readdir", EIO, 1, 2);
        EXPECT_FALSE(os::fslist(dir.path(), entries));
        EXPECT_TRUE(entries.empty());
    }
    {
        syscallfault_t const fault("opendir", EMFILE);
        EXPECT_FALSE(os::fslist(dir.path(), entries));
    }
}

TEST_F(FsBodies, RenameWithoutReplace) {
    kvntest::tempdir_t dir;
    std::string const a = dir.path() + "/a", b = dir.path() + "/b";
    std::ofstream(a) << "A";
    std::ofstream(b) << "B";
    bool xdev = false;
    EXPECT_FALSE(os::fsrename(a, b, false, xdev));
    EXPECT_EQ("B", getfile(b));
    {
        // A file system without the no-replace rename still refuses.
        syscallfault_t const fault("renameat2", EINVAL);
        EXPECT_FALSE(os::fsrename(a, b, false, xdev));
        EXPECT_EQ("B", getfile(b));
        // The name c is free, so the way taken without renameat2 must succeed here. From now on a
        // is gone and c holds "A".
        EXPECT_TRUE(os::fsrename(a, dir.path() + "/c", false, xdev));
    }
    EXPECT_TRUE(os::fsrename(dir.path() + "/c", b, true, xdev));
    EXPECT_EQ("A", getfile(b));
    {
        // The flag lets the caller tell a rename across file systems from other failures.
        syscallfault_t const fault("rename", EXDEV);
        EXPECT_FALSE(os::fsrename(b, a, true, xdev));
        EXPECT_TRUE(xdev);
    }
}

TEST_F(FsBodies, ACopyThatFailsLeavesNoTrace) {
    kvntest::tempdir_t dir;
    std::string const a = dir.path() + "/a", b = dir.path() + "/b";
    std::ofstream(a) << std::string(200000, 'x');
    std::ofstream(b) << "old";
    // Each call breaks another step of the copy. That b keeps "old" even when rename is refused
    // means the bytes go to a separate file first, which is then renamed over b.
    for (char const * call : {"write", "read", "fchmod", "fsync", "rename"}) {
        syscallfault_t const fault(call, EIO);
        EXPECT_FALSE(os::fscopy(a, b)) << call;
        EXPECT_EQ("old", getfile(b)) << call;
    }
    std::size_t n = 0;
    for (auto const & e : fs::directory_iterator(dir.path())) n += e.is_regular_file() ? 1 : 0;
    // Just a and b: a temporary file left by one of the five failures would be counted too.
    EXPECT_EQ(2u, n);
    EXPECT_TRUE(os::fscopy(a, b));
    EXPECT_EQ(200000u, getfile(b).size());
    // Only regular files are copied.
    EXPECT_FALSE(os::fscopy(dir.path(), b));
}

TEST_F(FsBodies, KindsTimesAndLinks) {
    kvntest::tempdir_t dir;
    std::string const f = dir.path() + "/f", l = dir.path() + "/l";
    std::ofstream(f) << "abc";
    fs::create_symlink(dir.path(), l);
    os::fsstat_t st;
    ASSERT_TRUE(os::fsstat(f, true, st));
    EXPECT_EQ(2u, st.kind);
    EXPECT_TRUE(st.regular);
    EXPECT_EQ(3u, st.size);
    // With false the link itself is described: its kind is 2, as for a plain file, so the link
    // flag tells them apart. With true, below, it is followed to its folder, kind 4.
    ASSERT_TRUE(os::fsstat(l, false, st));
    EXPECT_EQ(2u, st.kind);
    EXPECT_TRUE(st.link);
    ASSERT_TRUE(os::fsstat(l, true, st));
    EXPECT_EQ(4u, st.kind);
    // A negative time must come back exact. A timespec holds nanoseconds from 0 up, so any
    // fraction of such a time counts forward from the next lower second.
    EXPECT_TRUE(os::fssettime(f, true, -1500));
    ASSERT_TRUE(os::fsstat(f, true, st));
    EXPECT_EQ(-1500, st.modified);
    std::vector<os::fsentry_t> entries;
    ASSERT_TRUE(os::fslist(dir.path(), entries));
    for (os::fsentry_t const & e : entries) {
        if (e.name == "l") {
            EXPECT_TRUE(e.link);
            EXPECT_EQ(2u, e.kind);
        }
    }
    EXPECT_TRUE(os::fscopylink(l, dir.path() + "/l2"));
    EXPECT_EQ(fs::read_symlink(l), fs::read_symlink(dir.path() + "/l2"));
    EXPECT_FALSE(os::fscopylink(f, dir.path() + "/l3"));
    // Removing what is not there counts as done, even when the parent folder is missing too.
    EXPECT_TRUE(os::fsunlink(dir.path() + "/missing/x"));
    EXPECT_TRUE(os::fsrmdir(dir.path() + "/missing"));
    // The second argument accepts a folder that exists already; a file under that name still
    // fails.
    EXPECT_FALSE(os::fsmkdir(dir.path(), false));
    EXPECT_TRUE(os::fsmkdir(dir.path(), true));
    EXPECT_FALSE(os::fsmkdir(f, true));
}

TEST(MountTable, ParsesLinesAndEscapes) {
    std::vector<os::fsmount_t> mounts;
    std::string const table =
        "/dev/sda1 / ext4 rw 0 0\n"
        "tmpfs /mnt/with\\040blank tmpfs rw 0 0\n"
        "short /x\n"
        "none relative proc rw 0 0\n"
        "\n"
        "a /b\\\\c t\n"
        "d /e\\777 t";
    // Four of the seven lines count: "short" has two fields, "relative" is no absolute path, and
    // one line is empty. Three fields are enough, and the last line needs no newline.
    ASSERT_TRUE(os::fsparsemounts(table, mounts));
    ASSERT_EQ(4u, mounts.size());
    EXPECT_EQ("/", mounts[0].point);
    EXPECT_EQ("ext4", mounts[0].type);
    // Octal 040 is 32, a blank, and is decoded. Octal 777 is 511, too large for a byte, so that
    // escape stays as written.
    EXPECT_EQ("/mnt/with blank", mounts[1].point);
    EXPECT_EQ("/b\\\\c", mounts[2].point);
    EXPECT_EQ("/e\\777", mounts[3].point);
    std::vector<os::fsmount_t> real;
    EXPECT_TRUE(os::fsmounts(real));
    EXPECT_FALSE(real.empty());
}

TEST_F(FsBodies, PrivateFolders) {
    kvntest::tempdir_t dir;
    std::string const p = dir.path() + "/mine";
    EXPECT_TRUE(os::fsprivatedir(p));
    EXPECT_EQ(fs::perms::owner_all, fs::status(p).permissions());
    fs::permissions(p, fs::perms::group_write, fs::perm_options::add);
    // The folder was accepted when made with owner rights alone; once the group may write to it,
    // the same call refuses it. A link is refused too, though it leads to a folder.
    EXPECT_FALSE(os::fsprivatedir(p));
    fs::create_symlink(dir.path(), dir.path() + "/link");
    EXPECT_FALSE(os::fsprivatedir(dir.path() + "/link"));
}
