// The file-system object, in a fresh temporary folder per test.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

#include "adt/files/adtdfs.h"
#include "adt/system/adttok.h"
#include "adt/time/adtclk.h"
#include "faultkit.h"
#include "kvntest.h"
#include "posix/osbody.h"
#include "support/fskit.h"

using namespace kvn;
namespace fs = std::filesystem;

namespace {

// Checks diskfs_t against the real disk: a test sets up files with the standard library, runs an
// operation, and then looks at both the returned answer and what std::filesystem finds. The small
// helpers build the library's strings, paths and files and read bytes and times past the library.
// DiskFs tests share a fixture with a folder and an object of its own per test, while DiskFsStatic
// tests need no such fixture and, where they change an environment variable, put it back at the
// end. Faults last for the block that holds them, so checks after it see working system calls.
string_t fstext(char const * t) { return strhdl_t::init(t, 1, 0); }
// Taken for std::string arguments, such as temporary paths, which are decoded as UTF-8; plain
// literals pick the overload above.
string_t fstext(std::string const & t) { return sysenv_t::fromutf8(t); }

using kvntest::utf8of;

path_t pth(std::string const & t) { return path_t(fstext(t), true); }

// Replaces the whole content of an existing file but creates no folders, so the parent must exist.
// The stream closes on return, so the bytes are there for the next check.
void write(std::string const & name, std::string const & bytes) {
    std::ofstream out(name, std::ios::binary);
    out << bytes;
}

// A missing file also reads as "", so a check for emptiness says nothing about existence by
// itself.
std::string read(std::string const & name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bitset_t members(std::initializer_list<itemattr_t> list) {
    bitset_t set;
    for (itemattr_t a : list) set.include(a);
    return set;
}

// The file's modification time in milliseconds since 1970 UTC, read past
// the library.
std::int64_t mtimems(std::string const & path) {
    // The file clock may count from a different epoch, hence the conversion to system time. floor
    // rounds towards the past, which keeps times before 1970 right: -998.5 ms becomes -999, not
    // -998.
    auto const sys = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    return std::chrono::floor<std::chrono::milliseconds>(sys).time_since_epoch().count();
}

// A fresh folder and the default file system over it.
class DiskFs : public kvntest::faulttest_t {
protected:
    std::string at(std::string const & rel) const { return dir_.path() + "/" + rel; }
    // An empty name stands for the test's folder itself, without a trailing slash.
    path_t dirp(std::string const & rel) const { return pth(rel.empty() ? dir_.path() : at(rel)); }
    file_t filep(std::string const & folder, std::string const & name) const {
        return file_t(dirp(folder), fstext(name));
    }

    kvntest::tempdir_t dir_;
    // The object under test. In the tests fs_ is the library and fs:: is std::filesystem, which
    // provides the independent view.
    diskfs_t fs_;
};

}  // namespace

TEST_F(DiskFs, ExistsAndKinds) {
    write(at("f"), "abc");
    fs::create_directory(at("d"));
    // The argument's type picks the question: a file_t asks for a file, a path_t for a directory.
    // The same name can therefore exist as one and not as the other, and getdirent tells which it
    // is.
    EXPECT_TRUE(fs_.doesexist(filep("", "f")));
    EXPECT_FALSE(fs_.doesexist(filep("", "d")));
    EXPECT_FALSE(fs_.doesexist(filep("", "none")));
    EXPECT_TRUE(fs_.doesexist(dirp("d")));
    EXPECT_FALSE(fs_.doesexist(dirp("f")));
    EXPECT_EQ(ent_file, fs_.getdirent(dirp("f")));
    EXPECT_EQ(ent_dir, fs_.getdirent(dirp("d")));
    EXPECT_EQ(ent_none, fs_.getdirent(dirp("none")));
}

TEST_F(DiskFs, SizesAndEmptiness) {
    write(at("f"), "abcde");
    write(at("e"), "");
    fs::create_directory(at("d"));
    fs::create_directory(at("d/sub"));
    write(at("d/sub/deep"), "1234567");
    EXPECT_EQ(5u, fs_.getsizeof(filep("", "f")));
    // A missing file has size 0 just like an empty one; isempty is what tells them apart.
    EXPECT_EQ(0u, fs_.getsizeof(filep("", "none")));
    EXPECT_FALSE(fs_.isempty(filep("", "f")));
    EXPECT_TRUE(fs_.isempty(filep("", "e")));
    // A missing file is not an empty one.
    EXPECT_FALSE(fs_.isempty(filep("", "none")));
    // Sub-directories do not count; a folder that cannot be listed is not
    // empty.
    EXPECT_TRUE(fs_.isempty(dirp("d")));
    EXPECT_FALSE(fs_.isempty(dirp("none")));
    EXPECT_FALSE(fs_.isempty(dirp("")));
    // Sums the files directly in the folder, 5 bytes of f and 0 of e. The 7 bytes of d/sub/deep
    // are not included.
    EXPECT_EQ(5u, fs_.getsizeof(dirp("")));
    EXPECT_EQ(0u, fs_.getsizeof(dirp("none")));
}

TEST_F(DiskFs, SizeOfAFileOpenForWritingIsItsRealSize) {
    std::ofstream out(at("busy"), std::ios::binary);
    out << std::string(1000, 'x');
    // Hands the bytes to the system while the stream stays open, so the size is asked for in the
    // middle of writing.
    out.flush();
    EXPECT_EQ(1000u, fs_.getsizeof(filep("", "busy")));
}

TEST_F(DiskFs, CreateFiles) {
    // None of the three folders exists yet; creating the file has to make them.
    file_t const f = filep("a/b/c", "new");
    EXPECT_TRUE(fs_.createnew(f));
    EXPECT_TRUE(fs::is_regular_file(at("a/b/c/new")));
    EXPECT_FALSE(fs_.createnew(f));
    // Known content makes the next answers distinguishable: create succeeds both times, but it
    // empties the file only when the flag is true.
    write(at("a/b/c/new"), "kept");
    EXPECT_TRUE(fs_.create(f, false));
    EXPECT_EQ("kept", read(at("a/b/c/new")));
    EXPECT_TRUE(fs_.create(f, true));
    EXPECT_EQ("", read(at("a/b/c/new")));
    write(at("a/b/c/new"), "gone");
    EXPECT_TRUE(fs_.recreate(f));
    EXPECT_EQ("", read(at("a/b/c/new")));
    // A directory of the file's name is no file.
    fs::create_directory(at("dirname"));
    EXPECT_FALSE(fs_.create(filep("", "dirname"), false));
}

TEST_F(DiskFs, CleanAndTrashFiles) {
    write(at("f"), "abc");
    EXPECT_TRUE(fs_.clean(filep("", "f")));
    EXPECT_EQ("", read(at("f")));
    // clean empties a file that is there and does not create one.
    EXPECT_FALSE(fs_.clean(filep("", "none")));
    EXPECT_TRUE(fs_.trash(filep("", "f")));
    EXPECT_FALSE(fs::exists(at("f")));
    // A missing file, or a missing folder, is trashed already.
    EXPECT_TRUE(fs_.trash(filep("", "f")));
    EXPECT_TRUE(fs_.trash(filep("nofolder", "f")));
    fs::create_directory(at("d"));
    // A file_t that names a directory is refused, and the directory stays.
    EXPECT_FALSE(fs_.trash(filep("", "d")));
    EXPECT_TRUE(fs::exists(at("d")));
}

TEST_F(DiskFs, FailedSystemCallsAnswerFalse) {
    write(at("f"), "abc");
    {
        kvntest::syscallfault_t const fault("unlink", EACCES);
        EXPECT_FALSE(fs_.trash(filep("", "f")));
    }
    EXPECT_TRUE(fs::exists(at("f")));
    {
        kvntest::syscallfault_t const fault("mkdir", EACCES);
        // The parents x and x/y are missing, so creating the file needs mkdir and fails with it.
        EXPECT_FALSE(fs_.create(filep("x/y", "f"), false));
    }
    {
        // A failing stat cannot be told from a missing file by these answers: false for existence
        // and 0 for the size.
        kvntest::syscallfault_t const fault("stat", EIO);
        EXPECT_FALSE(fs_.doesexist(filep("", "f")));
        EXPECT_EQ(0u, fs_.getsizeof(filep("", "f")));
    }
    {
        kvntest::syscallfault_t const fault("opendir", EACCES);
        EXPECT_FALSE(fs_.isempty(dirp("")));
        // explore gives back an empty folder on failure, the same as for a folder with no files,
        // whereas isempty answers false. The caller needs isempty to notice the difference.
        EXPECT_TRUE(fs_.explore(dirp("")).isempty());
    }
    {
        kvntest::syscallfault_t const fault("ftruncate", EIO);
        // The content is still "abc" below, so the emptying hangs on ftruncate and does not happen
        // earlier, when the file is opened.
        EXPECT_FALSE(fs_.clean(filep("", "f")));
    }
    EXPECT_EQ("abc", read(at("f")));
}

TEST_F(DiskFs, RelativePathsResolveAgainstTheCurrentPath) {
    write(at("f"), "abc");
    // Makes the test's folder the base for the relative paths below; "." and "sub" are resolved
    // against it, and sub is created there.
    EXPECT_TRUE(fs_.setcpath(dirp("")));
    EXPECT_TRUE(fs_.doesexist(file_t(pth("."), fstext("f"))));
    EXPECT_TRUE(fs_.createnew(file_t(pth("sub"), fstext("g"))));
    EXPECT_TRUE(fs::exists(at("sub/g")));
    EXPECT_EQ(dir_.path(), utf8of(fs_.getcpath().getnonterm().getfulltext()));
    path_t const f = fs_.format(pth("x/../y"));
    EXPECT_FALSE(f.isrelative());
}

TEST_F(DiskFs, ADriveThatIsNoMountPointIsRefused) {
    // The file exists under the same folder without the "C:", so an implementation that dropped
    // the drive would find it. The bad drive raises err_state instead of answering false.
    write(at("f"), "abc");
    // Only a mount point names a drive here.
    EXPECT_RAISES(err_state, fs_.doesexist(file_t(pth("C:" + dir_.path()), fstext("f"))));
}

TEST_F(DiskFs, CopyFiles) {
    write(at("f"), "abc");
    fs::permissions(at("f"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The destination is a folder: the file keeps its own name in it, and the missing levels
    // to/deep are created.
    EXPECT_TRUE(fs_.copy(filep("", "f"), dirp("to/deep"), false));
    EXPECT_EQ("abc", read(at("to/deep/f")));
    EXPECT_EQ(fs::status(at("f")).permissions(), fs::status(at("to/deep/f")).permissions());
    // An existing destination stays without overwrite; the answer says
    // whether the source exists.
    write(at("f"), "new");
    // True here does not mean that bytes were copied, since the old content "abc" remains. A
    // caller who needs the new content must ask for overwrite.
    EXPECT_TRUE(fs_.copy(filep("", "f"), dirp("to/deep"), false));
    EXPECT_EQ("abc", read(at("to/deep/f")));
    EXPECT_TRUE(fs_.copy(filep("", "f"), dirp("to/deep"), true));
    EXPECT_EQ("new", read(at("to/deep/f")));
    EXPECT_FALSE(fs_.copy(filep("", "none"), dirp("to"), false));
}

TEST_F(DiskFs, AFailedCopyLeavesTheDestination) {
    write(at("f"), "new");
    fs::create_directory(at("to"));
    write(at("to/f"), "old");
    {
        // Copying syncs the new bytes before they replace the old ones, so a failed sync leaves
        // "old" untouched.
        kvntest::syscallfault_t const fault("fsync", EIO);
        EXPECT_FALSE(fs_.copy(filep("", "f"), dirp("to"), true));
    }
    EXPECT_EQ("old", read(at("to/f")));
    // No temporary file stays behind.
    std::size_t n = 0;
    for (auto const & e : fs::directory_iterator(at("to"))) n += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(1u, n);
}

TEST_F(DiskFs, MoveAndRenameFiles) {
    write(at("f"), "abc");
    // Not const, because move and rename update the entry to name the file's new place.
    file_t f = filep("", "f");
    path_t const to = dirp("m");
    EXPECT_TRUE(fs_.move(f, to, false));
    EXPECT_TRUE(f.getpath() == to);
    EXPECT_EQ("abc", read(at("m/f")));
    EXPECT_FALSE(fs::exists(at("f")));
    EXPECT_TRUE(fs_.rename(f, fstext("g")));
    EXPECT_EQ("g", utf8of(f.getname()));
    EXPECT_TRUE(fs::exists(at("m/g")));
    // Renaming never replaces an existing file, nor takes a name that is
    // more than one name.
    write(at("m/h"), "other");
    EXPECT_FALSE(fs_.rename(f, fstext("h")));
    EXPECT_EQ("other", read(at("m/h")));
    // A new name must be a single plain name. "../up", for one, would otherwise put the file in
    // the folder above, which the check on "up" rules out, and the entry must keep the name "g"
    // after a refusal.
    for (char const * bad : {"", ".", "..", "../up", "a/b"}) {
        EXPECT_FALSE(fs_.rename(f, fstext(bad))) << bad;
        EXPECT_EQ("g", utf8of(f.getname()));
    }
    EXPECT_FALSE(fs::exists(at("up")));
    // A move onto an existing file needs overwrite: without it nothing
    // moves and the entry keeps naming the source.
    write(at("g"), "top");
    // Another file named g sits in the upper folder while m/g already holds "abc", so the move
    // collides.
    file_t top = filep("", "g");
    EXPECT_FALSE(fs_.move(top, dirp("m"), false));
    EXPECT_EQ("abc", read(at("m/g")));
    EXPECT_TRUE(fs::exists(at("g")));
    EXPECT_TRUE(top.getpath() == dirp(""));
    EXPECT_TRUE(fs_.move(top, dirp("m"), true));
    EXPECT_EQ("top", read(at("m/g")));
    EXPECT_FALSE(fs::exists(at("g")));
}

TEST_F(DiskFs, AMoveAcrossFileSystemsKeepsTheSourceWhenItCannotBeRemoved) {
    write(at("f"), "abc");
    fs::create_directory(at("to"));
    file_t f = filep("", "f");
    {
        // EXDEV is the answer for a rename between file systems, and makes move fall back to
        // copying the file and then removing the source.
        kvntest::syscallfault_t const rename("rename", EXDEV);
        // Limited to one failure, so a later unlink can succeed. The file must end up in one
        // place, the old one, with no copy under "to".
        kvntest::syscallfault_t const unlink("unlink", EACCES, 1);
        EXPECT_FALSE(fs_.move(f, dirp("to"), false));
    }
    EXPECT_EQ("abc", read(at("f")));
    EXPECT_FALSE(fs::exists(at("to/f")));
    {
        // Just the first rename fails; renames after it go through and the fallback can finish.
        kvntest::syscallfault_t const rename("rename", EXDEV, 1);
        EXPECT_TRUE(fs_.move(f, dirp("to"), false));
    }
    EXPECT_FALSE(fs::exists(at("f")));
    EXPECT_EQ("abc", read(at("to/f")));
}

TEST_F(DiskFs, Directories) {
    path_t const d = dirp("a/b");
    // Creates the missing parent a as well as b. A second call is refused because createnew wants
    // a directory that was not there.
    EXPECT_TRUE(fs_.createnew(d));
    EXPECT_FALSE(fs_.createnew(d));
    write(at("a/b/f"), "1");
    EXPECT_TRUE(fs_.create(d, false));
    EXPECT_TRUE(fs::exists(at("a/b/f")));
    // With the flag true an existing directory is emptied; recreate and clean below leave it empty
    // in the same way, while trash removes the directory itself.
    EXPECT_TRUE(fs_.create(d, true));
    EXPECT_FALSE(fs::exists(at("a/b/f")));
    write(at("a/b/f"), "1");
    EXPECT_TRUE(fs_.recreate(d));
    EXPECT_TRUE(fs::is_empty(at("a/b")));
    write(at("a/b/f"), "1");
    EXPECT_TRUE(fs_.clean(d));
    EXPECT_TRUE(fs::is_empty(at("a/b")));
    EXPECT_TRUE(fs_.trash(d));
    EXPECT_FALSE(fs::exists(at("a/b")));
    // A missing directory cannot be listed; one with a sub-directory loses
    // its files and then stays.
    EXPECT_FALSE(fs_.trash(d));
    fs::create_directories(at("a/b/sub"));
    write(at("a/b/f"), "1");
    // The answer is false, but f is already gone: a failed trash of a directory is not undone.
    EXPECT_FALSE(fs_.trash(d));
    EXPECT_FALSE(fs::exists(at("a/b/f")));
    EXPECT_TRUE(fs::exists(at("a/b/sub")));
}

TEST_F(DiskFs, CopyDirectoryTakesOnlyItsFiles) {
    fs::create_directories(at("src/sub"));
    write(at("src/f"), "1");
    write(at("src/sub/g"), "2");
    // The link leads to a directory, so following it would pull foreign files into the copy.
    fs::create_symlink("/etc", at("src/link"));
    // The source's own name is appended to the destination, giving dst/src. The answer is true
    // although sub is left out.
    EXPECT_TRUE(fs_.copy(dirp("src"), dirp("dst"), false));
    EXPECT_EQ("1", read(at("dst/src/f")));
    EXPECT_FALSE(fs::exists(at("dst/src/sub")));
    // A link is copied as a link, never followed.
    EXPECT_TRUE(fs::is_symlink(at("dst/src/link")));
    write(at("src/f"), "new");
    // As with single files, an existing target is kept without overwrite and the answer is still
    // true.
    EXPECT_TRUE(fs_.copy(dirp("src"), dirp("dst"), false));
    EXPECT_EQ("1", read(at("dst/src/f")));
    EXPECT_TRUE(fs_.copy(dirp("src"), dirp("dst"), true));
    EXPECT_EQ("new", read(at("dst/src/f")));
    EXPECT_FALSE(fs_.copy(dirp("none"), dirp("dst"), false));
}

TEST_F(DiskFs, MoveAndRenameDirectories) {
    fs::create_directories(at("src/sub"));
    write(at("src/sub/g"), "2");
    path_t p = dirp("src");
    // Unlike copy, move takes the whole tree, subfolders included. It creates dst, and p then
    // names the directory's new place, dst/src.
    EXPECT_TRUE(fs_.move(p, dirp("dst"), false));
    EXPECT_EQ(dir_.path() + "/dst/src", utf8of(p.getfulltext()));
    EXPECT_EQ("2", read(at("dst/src/sub/g")));
    EXPECT_TRUE(fs_.rename(p, fstext("renamed")));
    EXPECT_EQ("2", read(at("dst/renamed/sub/g")));
    EXPECT_EQ("renamed", utf8of(p.getnonterm().gettrail()));
    EXPECT_FALSE(fs_.rename(p, fstext("../out")));
    // Never into itself.
    path_t q = dirp("dst");
    // dst/renamed lies inside dst, so the move would make the directory its own descendant.
    EXPECT_FALSE(fs_.move(q, dirp("dst/renamed"), false));
}

TEST_F(DiskFs, AFallbackDirectoryMoveCopiesTheWholeTreeFirst) {
    fs::create_directories(at("src/sub"));
    write(at("src/f"), "1");
    write(at("src/sub/g"), "2");
    path_t p = dirp("src");
    {
        // The rename cannot be done, and the copy of the last file fails:
        // the source stays whole and the half copy goes again.
        kvntest::syscallfault_t const rename("renameat2", EXDEV);
        // Lets one sync pass and fails the second. The tree holds two files, so one copy is
        // complete when the other breaks off.
        kvntest::syscallfault_t const fsync("fsync", EIO, 1, 1);
        EXPECT_FALSE(fs_.move(p, dirp("dst"), false));
    }
    EXPECT_EQ("1", read(at("src/f")));
    EXPECT_EQ("2", read(at("src/sub/g")));
    EXPECT_FALSE(fs::exists(at("dst/src")));
    {
        // The rename fault has no limit here, so the success has to come from copying the tree and
        // then removing the source.
        kvntest::syscallfault_t const rename("renameat2", EXDEV);
        EXPECT_TRUE(fs_.move(p, dirp("dst"), false));
    }
    EXPECT_FALSE(fs::exists(at("src")));
    EXPECT_EQ("1", read(at("dst/src/f")));
    EXPECT_EQ("2", read(at("dst/src/sub/g")));
}

TEST_F(DiskFs, ExploreListsFilesOnly) {
    fs::create_directories(at("d/sub"));
    write(at("d/a"), "");
    write(at("d/b"), "");
    // A link to a directory is listed among the files, which makes three entries with a and b; the
    // real directory sub is left out.
    fs::create_symlink(at("d/sub"), at("d/linked"));
    folder_t const f = fs_.explore(dirp("d"));
    EXPECT_EQ("d", utf8of(f.getname()));
    EXPECT_EQ(3u, f.getcount());
    EXPECT_TRUE(f.findfile(fstext("a"), false).getpos().isnotnil());
    EXPECT_TRUE(f.findfile(fstext("linked"), false).getpos().isnotnil());
    EXPECT_TRUE(f.findfile(fstext("sub"), false).getpos().isnil());
    EXPECT_TRUE(f.ispathof(f.getfileat(0, 0)));
    // A missing folder gives an empty result and raises nothing.
    EXPECT_TRUE(fs_.explore(dirp("none")).isempty());
}

TEST_F(DiskFs, DiscoverByDepth) {
    fs::create_directories(at("r/a/x/deep"));
    fs::create_directories(at("r/b"));
    write(at("r/file"), "");
    // Points back to a sibling branch. If links were followed, the folders below a would be
    // counted a second time under b.
    fs::create_symlink(at("r/a"), at("r/b/loop"));
    // The depth is the number of levels below the start: 0 gives r alone, 1 adds a and b for 3
    // nodes, 2 adds x for 4, and a large depth adds deep for 5. The plain file in r is no node.
    dir_t const d0 = fs_.discover(dirp("r"), 0);
    EXPECT_EQ(1u, d0.count(dir_t::cnt_nodes, 9));
    EXPECT_EQ("r", utf8of(d0.getfolder(d0.getroot(), 0).getname()));
    EXPECT_EQ(3u, fs_.discover(dirp("r"), 1).count(dir_t::cnt_nodes, 9));
    EXPECT_EQ(4u, fs_.discover(dirp("r"), 2).count(dir_t::cnt_nodes, 9));
    // The link to a directory is never entered.
    dir_t const all = fs_.discover(dirp("r"), 100);
    EXPECT_EQ(5u, all.count(dir_t::cnt_nodes, 100));
    poslot_t found;
    EXPECT_TRUE(all.findfolder(all.getroot(), fstext("deep"), found));
    EXPECT_EQ(at("r/a/x/deep"), utf8of(all.getfolder(found.getpos(), 0).getfullpath().getfulltext()));
    EXPECT_FALSE(all.findfolder(all.getroot(), fstext("loop"), found));
}

TEST_F(DiskFs, Attributes) {
    write(at("f"), "abc");
    write(at(".hidden"), "");
    bitset_t a;
    EXPECT_TRUE(fs_.loadattr(filep("", "f"), a));
    EXPECT_TRUE(a == members({iat_readable, iat_normal}));
    EXPECT_TRUE(a.hasrange(0, 31));
    EXPECT_TRUE(fs_.loadattr(filep("", ".hidden"), a));
    // A leading dot in the name makes a file hidden, and a hidden file is not marked as normal.
    EXPECT_TRUE(a.hasmember(iat_hidden));
    EXPECT_FALSE(a.hasmember(iat_normal));
    EXPECT_TRUE(fs_.loadattr(dirp(""), a));
    EXPECT_TRUE(a.hasmember(iat_directory));
    // Remembers the directory's attributes to show that a failed loadattr leaves the caller's set
    // unchanged.
    bitset_t const kept = a;
    EXPECT_FALSE(fs_.loadattr(filep("", "none"), a));
    EXPECT_TRUE(a == kept);
    // A set without iat_readable is refused, so a request for read-only has to name both members.
    EXPECT_FALSE(fs_.saveattr(filep("", "f"), members({iat_readonly})));
    EXPECT_TRUE(fs_.saveattr(filep("", "f"), members({iat_readable, iat_readonly})));
    EXPECT_TRUE(fs_.loadattr(filep("", "f"), a));
    EXPECT_TRUE(a.hasmember(iat_readonly));
    // Read-only is stored by taking away the owner's write permission; saving without the member
    // gives it back.
    EXPECT_EQ(fs::perms::none, fs::status(at("f")).permissions() & fs::perms::owner_write);
    EXPECT_TRUE(fs_.saveattr(filep("", "f"), members({iat_readable})));
    EXPECT_NE(fs::perms::none, fs::status(at("f")).permissions() & fs::perms::owner_write);
}

TEST_F(DiskFs, DatesAreLocalDatesOfTheFileTimes) {
    write(at("f"), "abc");
    date_t d;
    ASSERT_TRUE(fs_.getdate(filep("", "f"), when_modified, d));
    EXPECT_TRUE(d.islocal());
    std::int64_t const before = mtimems(at("f"));
    // Reading the time and writing it back leaves it as it was.
    EXPECT_TRUE(fs_.setdate(filep("", "f"), when_modified, d));
    EXPECT_EQ(before, mtimems(at("f")));
    date_t again;
    ASSERT_TRUE(fs_.getdate(filep("", "f"), when_modified, again));
    EXPECT_TRUE(again == d);

    // A date in any zone sets the instant it names, milliseconds kept.
    date_t past(2001, 9, 9, 1, 46, 40, 123);
    past.setutcbias();
    date_t east(past);
    // The bias is a fraction of a day: 5.5 / 24 is five and a half hours ahead, which turns 01:46
    // into 07:16 and explains the hour 7 below.
    east.setbias(5.5 / 24);
    east = past.aszoneof(east);
    ASSERT_EQ(7u, east.gethour());
    EXPECT_TRUE(fs_.setdate(filep("", "f"), when_modified, east));
    EXPECT_EQ(1000000000123, mtimems(at("f")));
    ASSERT_TRUE(fs_.getdate(filep("", "f"), when_modified, again));
    // Equality goes by the instant: one date is local and the other UTC, yet they compare equal.
    EXPECT_TRUE(again == past);
    EXPECT_TRUE(again.islocal());
    EXPECT_EQ(123u, again.getmisec());

    EXPECT_TRUE(fs_.setdate(filep("", "f"), when_accessed, past));
    ASSERT_TRUE(fs_.getdate(filep("", "f"), when_accessed, again));
    EXPECT_TRUE(again == past);
    // Before 1970 as well.
    date_t early(1969, 12, 31, 23, 59, 59, 1);
    early.setutcbias();
    EXPECT_TRUE(fs_.setdate(filep("", "f"), when_modified, early));
    EXPECT_EQ(-999, mtimems(at("f")));
    ASSERT_TRUE(fs_.getdate(filep("", "f"), when_modified, again));
    EXPECT_TRUE(again == early);
    EXPECT_EQ(1u, again.getmisec());

    EXPECT_TRUE(fs_.setdate(dirp(""), when_modified, past));
    ASSERT_TRUE(fs_.getdate(dirp(""), when_modified, again));
    EXPECT_TRUE(again == past);
}

TEST_F(DiskFs, DatesThatCannotBeReadOrSet) {
    write(at("f"), "abc");
    date_t const past(2001, 9, 9);
    // The creation time is read only where the file system keeps it, and
    // can never be set.
    EXPECT_FALSE(fs_.setdate(filep("", "f"), when_created, past));
    // Starts from a known date so that the else branch can show that a failed getdate leaves it
    // alone.
    date_t d(past);
    // Either answer is accepted, because it depends on the file system under the temporary folder.
    // Where a creation time is given, it may not lie after the modification.
    if (fs_.getdate(filep("", "f"), when_created, d)) {
        EXPECT_TRUE(d.islocal());
        date_t modified;
        ASSERT_TRUE(fs_.getdate(filep("", "f"), when_modified, modified));
        EXPECT_TRUE(d <= modified);
    } else {
        EXPECT_TRUE(d == past);
    }
    // 5 is outside the known kinds of time and is refused for setting and for reading.
    EXPECT_FALSE(fs_.setdate(filep("", "f"), when_t(5), past));
    EXPECT_FALSE(fs_.getdate(filep("", "f"), when_t(5), d));
    EXPECT_FALSE(fs_.getdate(filep("", "none"), when_modified, d));
    EXPECT_FALSE(fs_.setdate(filep("", "none"), when_modified, past));
    // Too far from 1970 for a count of milliseconds: refused, file unchanged.
    std::int64_t const before = mtimems(at("f"));
    // The two ends of the date range must be refused before the file's time is touched, as the
    // unchanged value below confirms.
    EXPECT_FALSE(fs_.setdate(filep("", "f"), when_modified, date_t::geteot()));
    EXPECT_FALSE(fs_.setdate(filep("", "f"), when_modified, date_t::getbot()));
    EXPECT_EQ(before, mtimems(at("f")));
}

TEST_F(DiskFs, AFileSystemBoundToADiskRefusesOtherDrives) {
    // Built from a path, the object is tied to the drive that holds the temporary folder. Files on
    // that drive work as usual, while a path on another drive raises an error instead of answering
    // false.
    diskfs_t const here(dirp(""));
    ASSERT_TRUE(here.isnamed());
    EXPECT_FALSE(here.getdisk().getdrive().getname().isempty());
    write(at("f"), "abc");
    EXPECT_TRUE(here.doesexist(filep("", "f")));
    // /proc is a drive of its own on Linux.
    EXPECT_RAISES(err_state, here.doesexist(file_t(pth("/proc"), fstext("version"))));
}

TEST(DiskFsStatic, LibraryFolders) {
    kvntest::tempdir_t tmp;
    string_t old;
    // Records whether the variable was set at all, since an unset variable has to be deleted again
    // at the end, not set to some text.
    bool const had = sysenv_t::getvar(fstext("TMPDIR"), old);
    ASSERT_TRUE(sysenv_t::setvar(fstext("TMPDIR"), fstext(tmp.path())));
    path_t root, temp;
    // The library's folder is placed under TMPDIR, and the other folders lie inside it.
    ASSERT_TRUE(diskfs_t::getenvpath(epi_root, root));
    ASSERT_TRUE(diskfs_t::getenvpath(epi_tempfiles, temp));
    std::string const r = utf8of(root.getfulltext());
    EXPECT_EQ(tmp.path() + "/kvntk", r);
    EXPECT_EQ(r + "/tempfiles", utf8of(temp.getfulltext()));
    EXPECT_FALSE(diskfs_t::getenvpath(epathid_t(12), root));
    // Nothing in the test creates this folder, so getenvpath has made it, open to its owner alone.
    EXPECT_EQ(fs::perms::owner_all, fs::status(r).permissions());
    path_t sys;
    EXPECT_FALSE(diskfs_t::getsyspath(spathid_t(3), sys));
    EXPECT_FALSE(diskfs_t::getusrpath(upi_none, sys));
    EXPECT_FALSE(diskfs_t::getusrpath(upathid_t(7), sys));
    if (had)
        sysenv_t::setvar(fstext("TMPDIR"), old);
    else
        sysenv_t::delvar(fstext("TMPDIR"));
}

TEST(DiskFsStatic, TheLibraryFolderMustBePrivate) {
    kvntest::tempdir_t tmp;
    string_t old;
    bool const had = sysenv_t::getvar(fstext("TMPDIR"), old);
    ASSERT_TRUE(sysenv_t::setvar(fstext("TMPDIR"), fstext(tmp.path())));
    // Someone else's or an open folder is passed by for one of the user's
    // own.
    fs::create_directory(tmp.path() + "/kvntk");
    // Rights for everybody make the folder unacceptable even though this user owns it.
    fs::permissions(tmp.path() + "/kvntk", fs::perms::all);
    path_t root;
    EXPECT_TRUE(diskfs_t::getenvpath(epi_root, root));
    // The second choice carries the user's number in its name.
    EXPECT_EQ(tmp.path() + "/kvntk-" + std::to_string(kvn::os::fsuid()), utf8of(root.getfulltext()));
    fs::permissions(tmp.path() + "/kvntk-" + std::to_string(kvn::os::fsuid()), fs::perms::all);
    // Once the second folder is open to everybody too, there is no further choice and the call
    // fails.
    EXPECT_FALSE(diskfs_t::getenvpath(epi_root, root));
    if (had)
        sysenv_t::setvar(fstext("TMPDIR"), old);
    else
        sysenv_t::delvar(fstext("TMPDIR"));
}

TEST(DiskFsStatic, TheProgramsDataFolder) {
    string_t old;
    bool const had = sysenv_t::getvar(fstext("XDG_DATA_HOME"), old);
    ASSERT_TRUE(sysenv_t::setvar(fstext("XDG_DATA_HOME"), fstext("/data/home")));
    path_t p;
    // The path is formed from XDG_DATA_HOME and a fixed folder name; the test never creates
    // /data/home.
    EXPECT_TRUE(diskfs_t::getsyspath(spi_windows, p));
    EXPECT_EQ("/data/home/qorvtel", utf8of(p.getfulltext()));
    if (had)
        sysenv_t::setvar(fstext("XDG_DATA_HOME"), old);
    else
        sysenv_t::delvar(fstext("XDG_DATA_HOME"));
}

TEST(DiskFsStatic, VolumesCannotBeLocked) {
    diskfs_t const fs;
    token_t t;
    // Both calls answer false and raise nothing, so callers must check the result before relying
    // on a lock.
    EXPECT_FALSE(fs.lock(t));
    EXPECT_FALSE(fs.unlock(t));
}

TEST(DiskFsStatic, TheClassesAreRegistered) {
    // Values held by type number go through each class's descriptor.
    file_t const f(pth("/a"), fstext("b"));
    // The union keeps the value together with its type number. The cast below is valid only for
    // the type that number names, so the number is checked first.
    union_t const u{rvalue_t(f)};
    EXPECT_EQ(tid_file, u.gettypeid());
    EXPECT_TRUE(static_cast<file_t const &>(u.getvalue()) == f);
    folder_t const d(pth("/a"), fstext("d"), 1);
    EXPECT_EQ(tid_folder, union_t(rvalue_t(d)).gettypeid());
    EXPECT_EQ(tid_dir, union_t(rvalue_t(dir_t(1, 4))).gettypeid());
    EXPECT_EQ(tid_diskfs, union_t(rvalue_t(diskfs_t())).gettypeid());
    EXPECT_EQ(tid_drive, union_t(rvalue_t(drive_t(fstext("/")))).gettypeid());
    EXPECT_EQ(tid_disk, union_t(rvalue_t(disk_t())).gettypeid());
}

TEST(DiskFsStatic, SettingADiskOfAnotherDriveMovesTheCurrentPath) {
    diskfs_t fs;
    EXPECT_EQ("/", utf8of(fs.getcpath().getfulltext()));
    EXPECT_FALSE(fs.isnamed());
    // /proc is a mount point apart from "/", so the old current path does not lie on the new drive
    // and is replaced by that drive's root.
    fs.setdisk(disk_t(drive_t(fstext("/proc"))));
    EXPECT_EQ("/proc/", utf8of(fs.getcpath().getfulltext()));
    // The same drive keeps it.
    fs.setcpath(pth("/proc/self"));
    // A different disk object with the same drive leaves /proc/self in place: the drive decides,
    // not the disk.
    fs.setdisk(disk_t(fstext(""), drive_t(fstext("/proc"))));
    EXPECT_EQ("/proc/self", utf8of(fs.getcpath().getfulltext()));
    // The drive of a path is the mount point above it, here /proc for /proc/1.
    EXPECT_EQ("/proc", utf8of(diskfs_t::getdiskof(pth("/proc/1")).getdrive().getname()));
    EXPECT_EQ(".", utf8of(diskfs_t::getdot()));
    EXPECT_EQ("..", utf8of(diskfs_t::getcut()));
    EXPECT_EQ("/", utf8of(diskfs_t::getsep()));
    // A drive with no file system leaves the object empty.
    diskfs_t const none(pth("C:/x"));
    EXPECT_FALSE(none.isnamed());
}
