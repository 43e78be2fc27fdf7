// Drives and disks over the mount table, and file systems bound to them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/time/adtclk.h"
#include "faultkit.h"
#include "kvntest.h"
#include "posix/osbody.h"
#include "support/fskit.h"

using namespace kvn;
namespace fs = std::filesystem;

namespace {

using kvntest::utf8of;
using kvntest::utf8text;

path_t diskpath(std::string const & t) { return path_t(utf8text(t), true); }

// A folder on a second file system (tmpfs), removed at the end; empty when
// the machine has none that can be written.
class tmpfsdir_t {
public:
    tmpfsdir_t() {
        std::error_code ec;
        for (char const * base : {"/dev/shm", "/run/shm"}) {
            fs::path const p = fs::path(base) / ("kvntest-" + std::to_string(os::threadpid()));
            // create_directory returns true only when it made the folder itself. A folder that
            // already exists is therefore neither taken over nor removed by the destructor, and
            // the id in the name keeps test processes running side by side apart.
            if (fs::create_directory(p, ec)) {
                path_ = p.string();
                return;
            }
        }
    }
    ~tmpfsdir_t() {
        // The error code form of remove_all keeps a failed removal from throwing out of a
        // destructor. With an empty path there is nothing to remove.
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    std::string const & path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

TEST(Drive, OneBay) {
    drive_t const root(utf8text("/"));
    EXPECT_EQ(1u, root.nbays());
    EXPECT_TRUE(root.isvalid(0));
    // Bay numbers start at 0, so 1 is one past the end. The queries answer such a bay with
    // med_other or false, while chkvalid raises err_index.
    EXPECT_FALSE(root.isvalid(1));
    EXPECT_EQ(med_other, root.getmedia(1));
    string_t label;
    EXPECT_FALSE(root.getlabel(1, label));
    EXPECT_TRUE(root.getlabel(0, label));
    EXPECT_RAISES(err_index, root.chkvalid(1));
    EXPECT_TRUE(root.isready(0));
    EXPECT_TRUE(root.isready());
    EXPECT_EQ(1u, root.ndisks());
    // A drive can be made from a name that is not mounted. It is just not ready and has no disks,
    // and chkready turns that state into err_notopen.
    EXPECT_FALSE(drive_t(utf8text("C:")).isready(0));
    EXPECT_RAISES(err_notopen, drive_t(utf8text("C:")).chkready(0));
    EXPECT_EQ(0u, drive_t(utf8text("C:")).ndisks());
}

TEST(Drive, OfAPath) {
    // This expects that neither /usr nor /usr/bin is a mount point of its own on the machine.
    EXPECT_EQ("/", utf8of(drive_t(diskpath("/usr/bin")).getname()));
    // The path is reduced to /proc/version first, and the mount point above it gives the drive's
    // name.
    EXPECT_EQ("/proc", utf8of(drive_t(diskpath("/proc/self/../version")).getname()));
    EXPECT_EQ("/proc", utf8of(drive_t(diskpath("/proc")).getname()));
    // A hive names its drive; a label after ":" is the disk's.
    EXPECT_EQ("C:", utf8of(drive_t(diskpath("C:/x")).getname()));
    drive_t d(utf8text("x"));
    d.setflag(drf_reload, true);
    d.setfrom(diskpath("/"));
    // Taking a drive from a path starts afresh: the flag set before does not carry over.
    EXPECT_FALSE(d.getflag(drf_reload));
    EXPECT_TRUE(drive_t::compare(drive_t(utf8text("/a")), drive_t(utf8text("/b"))).lt());
    EXPECT_TRUE(drive_t(utf8text("/a")) == drive_t(utf8text("/a")));
}

TEST(Drive, TheListFollowsTheMountTable) {
    std::vector<os::fsmount_t> mounts;
    ASSERT_TRUE(os::fsmounts(mounts));
    std::vector<std::string> expected;
    for (os::fsmount_t const & m : mounts) {
        bool seen = false;
        // A mount point can appear more than once when file systems are mounted over each other.
        // The first appearance is kept and the order of the table is preserved, since the lists
        // are compared element by element.
        for (std::string const & e : expected) seen = seen || e == m.point;
        if (!seen) expected.push_back(m.point);
    }
    dlist_t const list = drive_t::getlist();
    std::vector<std::string> got;
    for (pos_t p = list.gethead(); p.isnotnil(); list.movenext(p, true))
        got.push_back(utf8of(static_cast<drive_t const &>(list.getelt(p, 0)).getname()));
    EXPECT_EQ(expected, got);
    {
        // The mount table is read through open, so this refusal makes it unreadable. The list is
        // then empty and nothing is raised. The block ends the fault's lifetime.
        kvntest::syscallfault_t const fault("open", EACCES);
        EXPECT_TRUE(drive_t::getlist().isempty());
    }
}

TEST(Drive, MediaAndCurrent) {
    EXPECT_EQ(med_other, drive_t(utf8text("/proc")).getmedia(0));
    tmpfsdir_t shm;
    if (shm.path().empty()) GTEST_SKIP() << "no tmpfs to write";
    EXPECT_EQ(med_ramdisk, drive_t(diskpath(shm.path())).getmedia(0));
    // makecurrent changes the working directory of the whole process, so it is noted here and put
    // back below. The checks in between are EXPECT and not ASSERT, so that a failed one does not
    // skip the way back.
    std::string const before = fs::current_path().string();
    EXPECT_EQ(utf8of(drive_t(diskpath(before)).getname()), utf8of(drive_t::getcurrent().getname()));
    drive_t const shmdrive(diskpath(shm.path()));
    EXPECT_TRUE(shmdrive.makecurrent());
    EXPECT_EQ(utf8of(shmdrive.getname()), utf8of(drive_t::getcurrent().getname()));
    fs::current_path(before);
    EXPECT_FALSE(drive_t(utf8text("C:")).makecurrent());
}

TEST(Drive, MediaCannotBeMoved) {
    drive_t d(utf8text("/"));
    EXPECT_FALSE(d.open(true));
    // The call fails, yet the flag reads as set afterwards. The result and the flag thus have to
    // be read separately.
    EXPECT_TRUE(d.getflag(drf_reload));
    EXPECT_FALSE(d.close());
    EXPECT_FALSE(d.jam(false));
    EXPECT_FALSE(d.getflag(drf_unjam));
    EXPECT_FALSE(d.unjam());
}

TEST(Disk, HiveSplit) {
    // The split is at the last ":", as "a:b:c" giving "a:b" and "c" shows. A ":" at the very end
    // belongs to the drive, so "C:" stays whole and has no label.
    struct row_t {
        char const * hive;
        char const * drive;
        char const * label;
    } const rows[] = {
        {"", "", ""},          {"C:", "C:", ""}, {"/mnt/cd:DATA", "/mnt/cd", "DATA"},
        {":DATA", "", "DATA"}, {"/", "/", ""},   {"a:b:c", "a:b", "c"},
    };
    for (row_t const & r : rows) {
        string_t drive, label;
        disk_t::splithive(utf8text(r.hive), drive, label);
        EXPECT_EQ(r.drive, utf8of(drive)) << r.hive;
        EXPECT_EQ(r.label, utf8of(label)) << r.hive;
    }
    path_t labelled = path_t::rootof(utf8text("/mnt/cd:DATA"));
    disk_t const d(labelled);
    EXPECT_EQ("/mnt/cd", utf8of(d.getdrive().getname()));
    EXPECT_EQ("DATA", utf8of(d.getlabel()));
    // A label given on its own wins over the one in the path's hive.
    EXPECT_EQ("X", utf8of(disk_t(utf8text("X"), labelled).getlabel()));
}

TEST(Disk, LoadedByLabel) {
    disk_t const any(drive_t(utf8text("/")));
    EXPECT_FALSE(any.haslabel());
    // Having no label means asking for none in particular, so any label matches.
    EXPECT_TRUE(any.haslabelmatch(utf8text("whatever")));
    EXPECT_TRUE(any.isloaded());
    EXPECT_EQ(1u, any.nfilesys());
    EXPECT_TRUE(any.isfilesys(0u));
    EXPECT_FALSE(any.isfilesys(1u));
    // An empty type name is a wildcard, whereas a name that is given must be the volume's type.
    // The chk forms raise for what the is forms answer with false, with err_index for a number and
    // err_notfound for a name.
    EXPECT_TRUE(any.isfilesys(string_t()));
    EXPECT_TRUE(any.isfilesys(any.getfstype()));
    EXPECT_FALSE(any.isfilesys(utf8text("no-such-type")));
    EXPECT_RAISES(err_index, any.chkfilesys(1u));
    EXPECT_RAISES(err_notfound, any.chkfilesys(utf8text("no-such-type")));
    // A disk of no label is loaded whenever its drive has the bay, mounted
    // or not; it matches only a bay whose volume has no label.
    EXPECT_TRUE(disk_t(drive_t(utf8text("C:"))).isloaded());
    EXPECT_EQ(0u, drive_t(utf8text("C:")).getbay(disk_t(drive_t(utf8text("C:")))));
    // A label no volume of the drive carries.
    string_t own;
    ASSERT_TRUE(drive_t(utf8text("/")).getlabel(0, own));
    disk_t const other(utf8text("kvn-no-such-label"), drive_t(utf8text("/")));
    EXPECT_FALSE(other.isloaded());
    // A disk that is not loaded has no file systems, so even index 0 is refused in getfilesys
    // below.
    EXPECT_EQ(0u, other.nfilesys());
    EXPECT_RAISES(err_notfound, other.chkloaded());
    EXPECT_EQ(drive_t::nobay, drive_t(utf8text("/")).getbay(other));
    // A disk of the drive's own label is found in its bay.
    disk_t const same(own, drive_t(utf8text("/")));
    EXPECT_EQ(0u, drive_t(utf8text("/")).getbay(same));
    drive_t where(utf8text("unchanged"));
    // On failure find returns nobay and leaves the drive passed in as it was, which the unusual
    // name makes visible.
    EXPECT_EQ(drive_t::nobay, other.find(where));
    EXPECT_EQ("unchanged", utf8of(where.getname()));
    diskfs_t fs;
    EXPECT_FALSE(other.getfilesys(0, fs));
    EXPECT_TRUE(any.getfilesys(0, fs));
    EXPECT_TRUE(fs.isnamed());
    EXPECT_EQ(utf8of(any.getfstype()), utf8of(fs.getname()));
}

TEST(Disk, SpaceAndSerial) {
    std::uint64_t total = 0, avail = 0, id = 0;
    ASSERT_TRUE(os::fsspace("/", total, avail, id));
    disk_t const d(drive_t(utf8text("/")));
    // Sizes are in units of 64 KiB, hence the shift by 16: a volume of 1 GiB reads as 16384. The
    // tolerance of 1024 units for the free space is 64 MiB.
    EXPECT_EQ(total >> 16, d.getcapacity());
    // Free space moves while the test runs; a 64 KiB unit is close enough.
    EXPECT_NEAR(double(avail >> 16), double(d.getspace()), 1024.0);
    // The file system's id has 64 bits, and the serial number keeps the lower 32.
    EXPECT_EQ(id & 0xFFFFFFFFu, d.getserial());
    EXPECT_EQ(0u, disk_t(drive_t(utf8text("C:"))).getcapacity());
    // An unmounted drive has capacity 0, so it sorts below a mounted one.
    EXPECT_TRUE(disk_t(drive_t(utf8text("C:"))).comparesize(d).lt());
    {
        // A failed statvfs gives zeros rather than an exception, so 0 can mean either nothing free
        // or not known.
        kvntest::syscallfault_t const fault("statvfs", EIO);
        EXPECT_EQ(0u, d.getspace());
        EXPECT_EQ(0u, d.getserial());
    }
}

TEST(Disk, RootsAndGeometry) {
    path_t const r = disk_t(drive_t(utf8text("C:"))).getroot();
    EXPECT_EQ("C:", utf8of(r.gethive()));
    EXPECT_EQ("/", utf8of(r.gettrack()));
    // The sevens are marks: after calls that return 0 the track still reads 7, so the outputs are
    // not written when there is no geometry.
    std::uint64_t c = 7;
    std::uint32_t t = 7, s = 7;
    disk_t d(drive_t(utf8text("/")));
    EXPECT_EQ(0u, d.geometry(c, t, s));
    EXPECT_EQ(0u, d.cylind(1000, t, s));
    EXPECT_EQ(0u, d.offset(1, 1, 1));
    EXPECT_EQ(7u, t);
    EXPECT_FALSE(d.changelabel(utf8text("NEW")));
    EXPECT_FALSE(d.clearlabel());
    EXPECT_EQ("", utf8of(d.getlabel()));
    // The arithmetic on a given geometry: 100 cylinders, 16 tracks, 63
    // sectors.
    struct row_t {
        std::uint64_t cyl;
        // The rows take the corners of the ranges, with 99, 15 and 62 as the last valid values,
        // and one place in the middle. What is checked is that cylindon undoes offseton, not the
        // offset itself.
        std::uint32_t track, sector;
    } const rows[] = {{0, 0, 0}, {0, 0, 62}, {0, 15, 0}, {99, 15, 62}, {42, 7, 3}};
    for (row_t const & r : rows) {
        std::uint64_t const o = disk_t::offseton(100, 16, 63, r.cyl, r.track, r.sector);
        std::uint32_t t2 = 0, s2 = 0;
        EXPECT_EQ(r.cyl, disk_t::cylindon(o, 16, 63, t2, s2));
        EXPECT_EQ(r.track, t2);
        EXPECT_EQ(r.sector, s2);
    }
    // Each call has one coordinate just past its range, and the answer is 0.
    EXPECT_EQ(0u, disk_t::offseton(100, 16, 63, 100, 0, 0));
    EXPECT_EQ(0u, disk_t::offseton(100, 16, 63, 0, 16, 0));
    EXPECT_EQ(0u, disk_t::offseton(100, 16, 63, 0, 0, 63));
    EXPECT_TRUE(d.bind(0));
    EXPECT_FALSE(d.bind(1));
}

TEST(Disk, FileSystemsOfAnotherDriveAreRefused) {
    tmpfsdir_t shm;
    if (shm.path().empty()) GTEST_SKIP() << "no tmpfs to write";
    kvntest::tempdir_t here;
    diskfs_t const onshm(diskpath(shm.path()));
    diskfs_t const ontmp(diskpath(here.path()));
    ASSERT_TRUE(onshm.isnamed());
    EXPECT_EQ("tmpfs", utf8of(onshm.getname()));
    // The folder for temporary files may itself be on the same mount, and then there is no second
    // drive to be refused.
    if (onshm.getdisk().getdrive() == ontmp.getdisk().getdrive()) GTEST_SKIP() << "one file system only";
    std::ofstream(here.path() + "/f") << "abc";
    EXPECT_TRUE(ontmp.doesexist(file_t(diskpath(here.path()), utf8text("f"))));
    // The file exists, as the line before shows; it is refused because its path belongs to another
    // drive than the one the file system is bound to.
    EXPECT_RAISES(err_state, onshm.doesexist(file_t(diskpath(here.path()), utf8text("f"))));
    // The current path is the disk's root.
    EXPECT_EQ(utf8of(onshm.getdisk().getdrive().getname()) + "/", utf8of(onshm.getcpath().getfulltext()));
    // A type the volume does not carry.
    diskfs_t wrong(onshm);
    // Setting the name checks nothing. The mismatch with the volume's type comes out when the file
    // system is next used.
    wrong.setname(utf8text("ext4-not"));
    EXPECT_RAISES(err_notfound, wrong.doesexist(file_t(diskpath(shm.path()), utf8text("f"))));
    EXPECT_TRUE(onshm != ontmp);
}

TEST(Disk, MovesBetweenFileSystems) {
    tmpfsdir_t shm;
    if (shm.path().empty()) GTEST_SKIP() << "no tmpfs to write";
    kvntest::tempdir_t here;
    diskfs_t const onshm(diskpath(shm.path()));
    diskfs_t const ontmp(diskpath(here.path()));
    if (onshm.getdisk().getdrive() == ontmp.getdisk().getdrive()) GTEST_SKIP() << "one file system only";
    std::ofstream(here.path() + "/f") << "abc";
    file_t f(diskpath(here.path()), utf8text("f"));
    // The target folder does not exist yet and is made on the way. The source must survive the
    // copy, since the same f is moved next.
    EXPECT_TRUE(ontmp.xcopy(f, diskpath(shm.path() + "/c"), onshm, false));
    EXPECT_TRUE(fs::exists(shm.path() + "/c/f"));
    EXPECT_TRUE(ontmp.xmove(f, diskpath(shm.path() + "/m"), onshm, false));
    EXPECT_FALSE(fs::exists(here.path() + "/f"));
    EXPECT_TRUE(fs::exists(shm.path() + "/m/f"));
    // A tree across file systems: copied whole, then the source removed.
    fs::create_directories(here.path() + "/tree/sub");
    std::ofstream(here.path() + "/tree/sub/g") << "deep";
    path_t tree = diskpath(here.path() + "/tree");
    EXPECT_TRUE(ontmp.xmove(tree, diskpath(shm.path()), onshm, false));
    EXPECT_FALSE(fs::exists(here.path() + "/tree"));
    EXPECT_TRUE(fs::exists(shm.path() + "/tree/sub/g"));
    // xmove also updates the path handed in, so it now names the tree at its new place.
    EXPECT_EQ(shm.path() + "/tree", utf8of(tree.getfulltext()));
}
