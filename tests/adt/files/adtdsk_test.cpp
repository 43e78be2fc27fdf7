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

using namespace kvn;
namespace fs = std::filesystem;

namespace {

string_t s8(std::string const & t) { return sysenv_t::fromutf8(t); }

std::string text(string_t const & s) {
    std::string r;
    sysenv_t::toutf8(s, r);
    return r;
}

path_t pth(std::string const & t) { return path_t(s8(t), true); }

// A folder on a second file system (tmpfs), removed at the end; empty when
// the machine has none that can be written.
class tmpfsdir_t {
public:
    tmpfsdir_t() {
        std::error_code ec;
        for (char const * base : {"/dev/shm", "/run/shm"}) {
            fs::path const p = fs::path(base) / ("kvntest-" + std::to_string(os::threadpid()));
            if (fs::create_directory(p, ec)) {
                path_ = p.string();
                return;
            }
        }
    }
    ~tmpfsdir_t() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    std::string const & path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

TEST(Drive, OneBay) {
    drive_t const root(s8("/"));
    EXPECT_EQ(1u, root.nbays());
    EXPECT_TRUE(root.isvalid(0));
    EXPECT_FALSE(root.isvalid(1));
    EXPECT_EQ(med_other, root.getmedia(1));
    string_t label;
    EXPECT_FALSE(root.getlabel(1, label));
    EXPECT_TRUE(root.getlabel(0, label));
    EXPECT_RAISES(err_index, root.chkvalid(1));
    EXPECT_TRUE(root.isready(0));
    EXPECT_TRUE(root.isready());
    EXPECT_EQ(1u, root.ndisks());
    EXPECT_FALSE(drive_t(s8("C:")).isready(0));
    EXPECT_RAISES(err_notopen, drive_t(s8("C:")).chkready(0));
    EXPECT_EQ(0u, drive_t(s8("C:")).ndisks());
}

TEST(Drive, OfAPath) {
    EXPECT_EQ("/", text(drive_t(pth("/usr/bin")).getname()));
    EXPECT_EQ("/proc", text(drive_t(pth("/proc/self/../version")).getname()));
    EXPECT_EQ("/proc", text(drive_t(pth("/proc")).getname()));
    // A hive names its drive; a label after ":" is the disk's.
    EXPECT_EQ("C:", text(drive_t(pth("C:/x")).getname()));
    drive_t d(s8("x"));
    d.setflag(drf_reload, true);
    d.setfrom(pth("/"));
    EXPECT_FALSE(d.getflag(drf_reload));
    EXPECT_TRUE(drive_t::compare(drive_t(s8("/a")), drive_t(s8("/b"))).lt());
    EXPECT_TRUE(drive_t(s8("/a")) == drive_t(s8("/a")));
}

TEST(Drive, TheListFollowsTheMountTable) {
    std::vector<os::fsmount_t> mounts;
    ASSERT_TRUE(os::fsmounts(mounts));
    std::vector<std::string> expected;
    for (os::fsmount_t const & m : mounts) {
        bool seen = false;
        for (std::string const & e : expected) seen = seen || e == m.point;
        if (!seen) expected.push_back(m.point);
    }
    dlist_t const list = drive_t::getlist();
    std::vector<std::string> got;
    for (pos_t p = list.gethead(); p.isnotnil(); list.movenext(p, true))
        got.push_back(text(static_cast<drive_t const &>(list.getelt(p, 0)).getname()));
    EXPECT_EQ(expected, got);
    {
        kvntest::syscallfault_t const fault("open", EACCES);
        EXPECT_TRUE(drive_t::getlist().isempty());
    }
}

TEST(Drive, MediaAndCurrent) {
    EXPECT_EQ(med_other, drive_t(s8("/proc")).getmedia(0));
    tmpfsdir_t shm;
    if (shm.path().empty()) GTEST_SKIP() << "no tmpfs to write";
    EXPECT_EQ(med_ramdisk, drive_t(pth(shm.path())).getmedia(0));
    std::string const before = fs::current_path().string();
    EXPECT_EQ(text(drive_t(pth(before)).getname()), text(drive_t::getcurrent().getname()));
    drive_t const shmdrive(pth(shm.path()));
    EXPECT_TRUE(shmdrive.makecurrent());
    EXPECT_EQ(text(shmdrive.getname()), text(drive_t::getcurrent().getname()));
    fs::current_path(before);
    EXPECT_FALSE(drive_t(s8("C:")).makecurrent());
}

TEST(Drive, MediaCannotBeMoved) {
    drive_t d(s8("/"));
    EXPECT_FALSE(d.open(true));
    EXPECT_TRUE(d.getflag(drf_reload));
    EXPECT_FALSE(d.close());
    EXPECT_FALSE(d.jam(false));
    EXPECT_FALSE(d.getflag(drf_unjam));
    EXPECT_FALSE(d.unjam());
}

TEST(Disk, HiveSplit) {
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
        disk_t::splithive(s8(r.hive), drive, label);
        EXPECT_EQ(r.drive, text(drive)) << r.hive;
        EXPECT_EQ(r.label, text(label)) << r.hive;
    }
    path_t labelled = path_t::rootof(s8("/mnt/cd:DATA"));
    disk_t const d(labelled);
    EXPECT_EQ("/mnt/cd", text(d.getdrive().getname()));
    EXPECT_EQ("DATA", text(d.getlabel()));
    EXPECT_EQ("X", text(disk_t(s8("X"), labelled).getlabel()));
}

TEST(Disk, LoadedByLabel) {
    disk_t const any(drive_t(s8("/")));
    EXPECT_FALSE(any.haslabel());
    EXPECT_TRUE(any.haslabelmatch(s8("whatever")));
    EXPECT_TRUE(any.isloaded());
    EXPECT_EQ(1u, any.nfilesys());
    EXPECT_TRUE(any.isfilesys(0u));
    EXPECT_FALSE(any.isfilesys(1u));
    EXPECT_TRUE(any.isfilesys(string_t()));
    EXPECT_TRUE(any.isfilesys(any.getfstype()));
    EXPECT_FALSE(any.isfilesys(s8("no-such-type")));
    EXPECT_RAISES(err_index, any.chkfilesys(1u));
    EXPECT_RAISES(err_notfound, any.chkfilesys(s8("no-such-type")));
    // A disk of no label is loaded whenever its drive has the bay, mounted
    // or not; it matches only a bay whose volume has no label.
    EXPECT_TRUE(disk_t(drive_t(s8("C:"))).isloaded());
    EXPECT_EQ(0u, drive_t(s8("C:")).getbay(disk_t(drive_t(s8("C:")))));
    // A label no volume of the drive carries.
    string_t own;
    ASSERT_TRUE(drive_t(s8("/")).getlabel(0, own));
    disk_t const other(s8("kvn-no-such-label"), drive_t(s8("/")));
    EXPECT_FALSE(other.isloaded());
    EXPECT_EQ(0u, other.nfilesys());
    EXPECT_RAISES(err_notfound, other.chkloaded());
    EXPECT_EQ(drive_t::nobay, drive_t(s8("/")).getbay(other));
    // A disk of the drive's own label is found in its bay.
    disk_t const same(own, drive_t(s8("/")));
    EXPECT_EQ(0u, drive_t(s8("/")).getbay(same));
    drive_t where(s8("unchanged"));
    EXPECT_EQ(drive_t::nobay, other.find(where));
    EXPECT_EQ("unchanged", text(where.getname()));
    diskfs_t fs;
    EXPECT_FALSE(other.getfilesys(0, fs));
    EXPECT_TRUE(any.getfilesys(0, fs));
    EXPECT_TRUE(fs.isnamed());
    EXPECT_EQ(text(any.getfstype()), text(fs.getname()));
}

TEST(Disk, SpaceAndSerial) {
    std::uint64_t total = 0, avail = 0, id = 0;
    ASSERT_TRUE(os::fsspace("/", total, avail, id));
    disk_t const d(drive_t(s8("/")));
    EXPECT_EQ(total >> 16, d.getcapacity());
    // Free space moves while the test runs; a 64 KiB unit is close enough.
    EXPECT_NEAR(double(avail >> 16), double(d.getspace()), 1024.0);
    EXPECT_EQ(id & 0xFFFFFFFFu, d.getserial());
    EXPECT_EQ(0u, disk_t(drive_t(s8("C:"))).getcapacity());
    EXPECT_TRUE(disk_t(drive_t(s8("C:"))).comparesize(d).lt());
    {
        kvntest::syscallfault_t const fault("statvfs", EIO);
        EXPECT_EQ(0u, d.getspace());
        EXPECT_EQ(0u, d.getserial());
    }
}

TEST(Disk, RootsAndGeometry) {
    path_t const r = disk_t(drive_t(s8("C:"))).getroot();
    EXPECT_EQ("C:", text(r.gethive()));
    EXPECT_EQ("/", text(r.gettrack()));
    std::uint64_t c = 7;
    std::uint32_t t = 7, s = 7;
    disk_t d(drive_t(s8("/")));
    EXPECT_EQ(0u, d.geometry(c, t, s));
    EXPECT_EQ(0u, d.cylind(1000, t, s));
    EXPECT_EQ(0u, d.offset(1, 1, 1));
    EXPECT_EQ(7u, t);
    EXPECT_FALSE(d.changelabel(s8("NEW")));
    EXPECT_FALSE(d.clearlabel());
    EXPECT_EQ("", text(d.getlabel()));
    // The arithmetic on a given geometry: 100 cylinders, 16 tracks, 63
    // sectors.
    struct row_t {
        std::uint64_t cyl;
        std::uint32_t track, sector;
    } const rows[] = {{0, 0, 0}, {0, 0, 62}, {0, 15, 0}, {99, 15, 62}, {42, 7, 3}};
    for (row_t const & r : rows) {
        std::uint64_t const o = disk_t::offseton(100, 16, 63, r.cyl, r.track, r.sector);
        std::uint32_t t2 = 0, s2 = 0;
        EXPECT_EQ(r.cyl, disk_t::cylindon(o, 16, 63, t2, s2));
        EXPECT_EQ(r.track, t2);
        EXPECT_EQ(r.sector, s2);
    }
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
    diskfs_t const onshm(pth(shm.path()));
    diskfs_t const ontmp(pth(here.path()));
    ASSERT_TRUE(onshm.isnamed());
    EXPECT_EQ("tmpfs", text(onshm.getname()));
    if (onshm.getdisk().getdrive() == ontmp.getdisk().getdrive()) GTEST_SKIP() << "one file system only";
    std::ofstream(here.path() + "/f") << "abc";
    EXPECT_TRUE(ontmp.doesexist(file_t(pth(here.path()), s8("f"))));
    EXPECT_RAISES(err_state, onshm.doesexist(file_t(pth(here.path()), s8("f"))));
    // The current path is the disk's root.
    EXPECT_EQ(text(onshm.getdisk().getdrive().getname()) + "/", text(onshm.getcpath().getfulltext()));
    // A type the volume does not carry.
    diskfs_t wrong(onshm);
    wrong.setname(s8("ext4-not"));
    EXPECT_RAISES(err_notfound, wrong.doesexist(file_t(pth(shm.path()), s8("f"))));
    EXPECT_TRUE(onshm != ontmp);
}

TEST(Disk, MovesBetweenFileSystems) {
    tmpfsdir_t shm;
    if (shm.path().empty()) GTEST_SKIP() << "no tmpfs to write";
    kvntest::tempdir_t here;
    diskfs_t const onshm(pth(shm.path()));
    diskfs_t const ontmp(pth(here.path()));
    if (onshm.getdisk().getdrive() == ontmp.getdisk().getdrive()) GTEST_SKIP() << "one file system only";
    std::ofstream(here.path() + "/f") << "abc";
    file_t f(pth(here.path()), s8("f"));
    EXPECT_TRUE(ontmp.xcopy(f, pth(shm.path() + "/c"), onshm, false));
    EXPECT_TRUE(fs::exists(shm.path() + "/c/f"));
    EXPECT_TRUE(ontmp.xmove(f, pth(shm.path() + "/m"), onshm, false));
    EXPECT_FALSE(fs::exists(here.path() + "/f"));
    EXPECT_TRUE(fs::exists(shm.path() + "/m/f"));
    // A tree across file systems: copied whole, then the source removed.
    fs::create_directories(here.path() + "/tree/sub");
    std::ofstream(here.path() + "/tree/sub/g") << "deep";
    path_t tree = pth(here.path() + "/tree");
    EXPECT_TRUE(ontmp.xmove(tree, pth(shm.path()), onshm, false));
    EXPECT_FALSE(fs::exists(here.path() + "/tree"));
    EXPECT_TRUE(fs::exists(shm.path() + "/tree/sub/g"));
    EXPECT_EQ(shm.path() + "/tree", text(tree.getfulltext()));
}
