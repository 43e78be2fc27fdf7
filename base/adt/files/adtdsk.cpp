// Drives and disks over the mount table.
#include "adt/files/adtdsk.h"

#include <string>
#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/time/adtclk.h"
#include "adt/types/adtsys.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// Gives the UTF-8 form of a text, which the os calls and the fields of the mount table use;
// results from there come back through fromutf8.
std::string bytes(string_t const & s) {
    std::string out;
    sysenv_t::toutf8(s, out);
    return out;
}

// The mount table entry whose point is name; false when none.
bool mountat(std::string const & name, os::fsmount_t & found) {
    std::vector<os::fsmount_t> mounts;
    // An empty name is refused before the table is read, and an unreadable table answers false as
    // well, so callers treat both like a drive that is not mounted.
    if (name.empty() || !os::fsmounts(mounts)) return false;
    bool hit = false;
    // A later mount on the same point hides the earlier ones.
    for (os::fsmount_t const & m : mounts)
        if (m.point == name) found = m, hit = true;
    return hit;
}

// The longest mount point that holds the absolute text, component by
// component; "/" when the table cannot be read.
std::string mountholding(std::string const & text) {
    std::vector<os::fsmount_t> mounts;
    std::string best = "/";
    if (!os::fsmounts(mounts)) return best;
    for (os::fsmount_t const & m : mounts) {
        std::string const & p = m.point;
        // The prefix must end where a path component ends: "/media/cd" holds "/media/cd/x" but not
        // "/media/cdrom", where text[9] is 'r'. The root is tested apart, because the character
        // after its slash already belongs to a name. compare comes first, so text[p.size()] is
        // read only when text is at least as long as p.
        bool const holds =
            p == "/" || (text.compare(0, p.size(), p) == 0 && (text.size() == p.size() || text[p.size()] == '/'));
        if (holds && p.size() > best.size()) best = p;
    }
    return best;
}

}  // namespace

// ---- drive_t ----------------------------------------------------------------------

drive_t const & drive_t::sample() {
    static drive_t const d;
    return d;
}

drive_t::drive_t(path_t const & path) { setfrom(path); }

drive_t::~drive_t() {
    // The flags come from open and jam called with restore set. They are copied along with the
    // drive, so the destructor of a copy acts on them too; setfrom clears them.
    if (getflag(drf_reload)) close();
    if (getflag(drf_unjam)) unjam();
}

void drive_t::setfrom(path_t const & path) {
    flags_ = 0;
    // A hive settles the drive by itself and the rest of the path is not looked at. The label part
    // is dropped here; disk_t::setfrom splits the hive a second time to keep it.
    if (!path.gethive().isempty()) {
        string_t label;
        disk_t::splithive(path.gethive(), name_, label);
        return;
    }
    path_t p(path);
    p.standardize();
    std::string text = bytes(p.getnorm(false));
    // mountholding compares absolute text, so a relative path gets the working directory in front
    // before the lookup.
    if (p.isrelative()) {
        std::string cwd;
        if (!os::fsgetcwd(cwd)) cwd.assign(1, '/');
        cwd.push_back('/');
        cwd.append(text);
        text.swap(cwd);
    }
    name_ = sysenv_t::fromutf8(mountholding(text));
}

bias_t drive_t::comparewith(drive_t const & d) const {
    if (this == &d) return bias_t(cmp_eq);
    return name_.comparewith(d.name_);
}

void drive_t::chkvalid(std::uint32_t bay) const {
    if (!isvalid(bay)) system_t::raise("adtdsk", __LINE__, err_index);
}

bool drive_t::isready(std::uint32_t bay) const {
    if (!isvalid(bay)) return false;
    std::uint64_t total = 0, avail = 0, id = 0;
    std::string const name = bytes(name_);
    // The space query serves as the probe of the file system. A name without a leading slash, such
    // as "C:" taken from a hive, is refused without asking the system.
    return !name.empty() && name[0] == '/' && os::fsspace(name, total, avail, id);
}

bool drive_t::isready() const {
    for (std::uint32_t b = 0; b < nbays(); ++b)
        if (!isready(b)) return false;
    return true;
}

void drive_t::chkready(std::uint32_t bay) const {
    if (!isready(bay)) system_t::raise("adtdsk", __LINE__, err_notopen);
}

std::uint32_t drive_t::ndisks() const {
    std::uint32_t n = 0;
    for (std::uint32_t b = 0; b < nbays(); ++b) n += isready(b) ? 1 : 0;
    return n;
}

media_t drive_t::getmedia(std::uint32_t bay) const {
    os::fsmount_t m;
    if (!isvalid(bay) || !mountat(bytes(name_), m)) return med_other;
    std::string const & t = m.type;
    if (t == "tmpfs" || t == "ramfs") return med_ramdisk;
    if (t == "iso9660" || t == "udf") return med_cdrom;
    // rfind starting at 0 can match only at the beginning, so this is a prefix test and also takes
    // longer type names that begin the same way.
    if (t == "nfs" || t == "nfs4" || t == "cifs" || t == "smb3" || t == "9p" || t.rfind("fuse.sshfs", 0) == 0)
        return med_remote;
    if (t == "vfat" || t == "exfat") return med_removable;
    // A file system on a block device is taken as fixed; the kernel's own
    // views (proc, sysfs, cgroups) are no media.
    return m.device.rfind("/dev/", 0) == 0 ? med_fixed : med_other;
}

bool drive_t::getlabel(std::uint32_t bay, string_t & label) const {
    if (!isvalid(bay)) return false;
    os::fsmount_t m;
    // A drive missing from the table gives an empty label and still the answer true; false is kept
    // for an invalid bay. Callers must not read true as a sign that something is mounted.
    label = mountat(bytes(name_), m) ? sysenv_t::fromutf8(os::fslabel(m.device)) : string_t();
    return true;
}

std::uint32_t drive_t::getbay(disk_t const & disk) const {
    for (std::uint32_t b = 0; b < nbays(); ++b) {
        string_t label;
        // Labels must be equal here, unlike in disk_t::haslabelmatch: a disk without a label is
        // found only in a bay whose label is empty too.
        if (getlabel(b, label) && label == disk.getlabel()) return b;
    }
    return nobay;
}

bool drive_t::getdisk(std::uint32_t bay, disk_t & disk) const {
    string_t label;
    if (!getlabel(bay, label)) return false;
    disk = disk_t(label, *this);
    return true;
}

bool drive_t::open(bool restore) {
    setflag(drf_reload, restore);
    return false;
}

bool drive_t::close() { return false; }

bool drive_t::jam(bool restore) {
    setflag(drf_unjam, restore);
    return false;
}

bool drive_t::unjam() { return false; }

bool drive_t::makecurrent() const { return os::fschdir(bytes(name_)); }

drive_t drive_t::getcurrent() {
    std::string cwd;
    // Without a readable working directory the drive has an empty name, which isready refuses and
    // mountat does not find.
    if (!os::fsgetcwd(cwd)) return drive_t();
    return drive_t(sysenv_t::fromutf8(mountholding(cwd)));
}

dlist_t drive_t::getlist() {
    dlist_t list(tid_drive, 1, 12, false);
    std::vector<os::fsmount_t> mounts;
    if (!os::fsmounts(mounts)) return list;
    std::vector<std::string> seen;
    for (os::fsmount_t const & m : mounts) {
        bool dup = false;
        // Points are compared as bytes, before conversion, and the first occurrence fixes the
        // place in the list.
        for (std::string const & s : seen) dup = dup || s == m.point;
        if (dup) continue;
        seen.push_back(m.point);
        list.addtail(rvalue_t(drive_t(sysenv_t::fromutf8(m.point))), 0);
    }
    return list;
}

// ---- disk_t -----------------------------------------------------------------------

disk_t const & disk_t::sample() {
    static disk_t const d;
    return d;
}

disk_t::disk_t(path_t const & path) { setfrom(path); }

disk_t::disk_t(string_t const & label, path_t const & path) {
    // The order matters: setfrom overwrites label_ with the label of the hive, so the label given
    // by the caller has to be stored after it.
    setfrom(path);
    label_ = label;
}

disk_t::~disk_t() = default;

void disk_t::splithive(string_t const & hive, string_t & drive, string_t & label) {
    std::uint32_t const colon = hive.rfindch(':');
    // Only the last colon is examined. For "/media/cd:DATA" it is at 9, which gives drive
    // "/media/cd" and label "DATA". For "C:" it is at 1 and 1 + 1 equals the length 2, so the
    // whole hive is the drive and the label is cleared.
    if (colon == string_t::npos || colon + 1 == hive.getlength()) {
        drive = hive;
        label.empty();
        return;
    }
    // The hive is copied because the caller may pass the same string as hive and as an output;
    // writing drive first would then spoil the text the label is cut from.
    string_t const whole(hive);
    drive = colon == 0 ? string_t() : whole.left(colon);
    label = whole.mid(colon + 1);
}

void disk_t::setfrom(path_t const & path) {
    // The drive takes its own part of the hive, or looks up the mount point when there is no hive.
    // In the latter case the label stays empty, so the disk matches whatever volume is there.
    drive_.setfrom(path);
    label_.empty();
    if (!path.gethive().isempty()) {
        string_t drive;
        splithive(path.gethive(), drive, label_);
    }
}

bias_t disk_t::comparesize(disk_t const & d) const {
    std::uint64_t const a = getcapacity(), b = d.getcapacity();
    // The unsigned sizes are ordered rather than subtracted, since a difference could wrap. A disk
    // whose size cannot be read counts as 0, and sizes that fall in the same 64 KiB step compare
    // equal.
    return bias_t::order(a, b);
}

bool disk_t::isloadedat(std::uint32_t bay) const {
    string_t label;
    return drive_.getlabel(bay, label) && haslabelmatch(label);
}

bool disk_t::isloaded() const {
    for (std::uint32_t b = 0; b < drive_.nbays(); ++b)
        if (isloadedat(b)) return true;
    return false;
}

void disk_t::chkloaded() const {
    if (!isloaded()) system_t::raise("adtdsk", __LINE__, err_notfound);
}

void disk_t::chkloadedat(std::uint32_t bay) const {
    if (!isloadedat(bay)) system_t::raise("adtdsk", __LINE__, err_notfound);
}

string_t disk_t::getfstype() const {
    os::fsmount_t m;
    return mountat(bytes(drive_.getname()), m) ? sysenv_t::fromutf8(m.type) : string_t();
}

bool disk_t::isfilesys(string_t const & name) const {
    if (name.isempty()) return nfilesys() > 0;
    return nfilesys() > 0 && getfstype() == name;
}

void disk_t::chkfilesys(std::uint32_t index) const {
    if (!isfilesys(index)) system_t::raise("adtdsk", __LINE__, err_index);
}

void disk_t::chkfilesys(string_t const & name) const {
    if (!isfilesys(name)) system_t::raise("adtdsk", __LINE__, err_notfound);
}

bool disk_t::getfilesys(std::uint32_t index, diskfs_t & fs) const {
    if (!isfilesys(index)) return false;
    string_t const type = getfstype();
    // isfilesys can accept index 0 for a drive that is not mounted, because an unlabelled disk
    // matches the empty label getlabel then gives. The type is empty in that case, and fs is left
    // unchanged.
    if (type.isempty()) return false;
    fs = diskfs_t(type, *this);
    return true;
}

namespace {

bool spaceof(drive_t const & d, std::uint64_t & total, std::uint64_t & avail, std::uint64_t & id) {
    std::string const name = bytes(d.getname());
    // The outputs count only when this answers true; the callers below turn false into 0.
    return !name.empty() && name[0] == '/' && os::fsspace(name, total, avail, id);
}

}  // namespace

std::uint64_t disk_t::getspace() const {
    std::uint64_t total = 0, avail = 0, id = 0;
    // Shifting by 16 divides the bytes by 65536 and rounds down: 1 GiB gives 16384, and less than
    // 64 KiB gives 0, the same answer as a failed query.
    return spaceof(drive_, total, avail, id) ? avail >> 16 : 0;
}

std::uint64_t disk_t::getcapacity() const {
    std::uint64_t total = 0, avail = 0, id = 0;
    return spaceof(drive_, total, avail, id) ? total >> 16 : 0;
}

std::uint64_t disk_t::getserial() const {
    std::uint64_t total = 0, avail = 0, id = 0;
    return spaceof(drive_, total, avail, id) ? id & 0xFFFFFFFFu : 0;
}

bool disk_t::changelabel(string_t const &) { return false; }

bool disk_t::clearlabel() { return false; }

std::uint32_t disk_t::geometry(std::uint64_t &, std::uint32_t &, std::uint32_t &) const { return 0; }

std::uint64_t disk_t::cylindon(std::uint64_t offset, std::uint32_t tracks, std::uint32_t sectors, std::uint32_t & track,
                               std::uint32_t & sector) noexcept {
    if (tracks == 0 || sectors == 0) return 0;
    // With 4 tracks of 63 sectors, offset 1000 gives sector 55 and q 15, then track 3 and cylinder
    // 3. Sectors run fastest, then tracks, and all three count from 0.
    sector = std::uint32_t(offset % sectors);
    std::uint64_t const q = offset / sectors;
    track = std::uint32_t(q % tracks);
    return q / tracks;
}

std::uint64_t disk_t::offseton(std::uint64_t cylinders, std::uint32_t tracks, std::uint32_t sectors,
                               std::uint64_t cylinder, std::uint32_t track, std::uint32_t sector) noexcept {
    // A place outside the geometry answers 0, which is also the offset of the very first sector,
    // so callers who must tell them apart check the ranges first.
    if (cylinder >= cylinders || track >= tracks || sector >= sectors) return 0;
    // The inverse of cylindon: (3 * 4 + 3) * 63 + 55 is 1000 again. The cylinder is 64 bits wide,
    // so the products are computed in 64 bits.
    return (cylinder * tracks + track) * sectors + sector;
}

std::uint64_t disk_t::cylind(std::uint64_t offset, std::uint32_t & track, std::uint32_t & sector) const {
    std::uint64_t cylinders = 0;
    std::uint32_t tracks = 0, sectors = 0;
    // geometry answers 0, so the call ends here with track and sector untouched.
    if (geometry(cylinders, tracks, sectors) == 0) return 0;
    return cylindon(offset, tracks, sectors, track, sector);
}

std::uint64_t disk_t::offset(std::uint64_t cylinder, std::uint32_t track, std::uint32_t sector) const {
    std::uint64_t cylinders = 0;
    std::uint32_t tracks = 0, sectors = 0;
    if (geometry(cylinders, tracks, sectors) == 0) return 0;
    return offseton(cylinders, tracks, sectors, cylinder, track, sector);
}

// A copy of the drive is passed, so that the other overload does not assign drive_ from a
// reference to itself.
bool disk_t::bind(std::uint32_t bay) { return bind(drive_t(drive_), bay); }

bool disk_t::bind(drive_t const & drive, std::uint32_t bay) {
    string_t label;
    // The label is read into a local first; a failed bind leaves both the drive and the label of
    // the disk as they were.
    if (!drive.getlabel(bay, label)) return false;
    drive_ = drive;
    label_ = label;
    return true;
}

std::uint32_t disk_t::find(drive_t & drive) const {
    dlist_t const list = drive_t::getlist();
    for (pos_t p = list.gethead(); p.isnotnil(); list.movenext(p, true)) {
        // d refers to an element inside list, so it is copied into drive before list goes out of
        // scope. The match is the exact one of getbay.
        drive_t const & d = static_cast<drive_t const &>(list.getelt(p, 0));
        std::uint32_t const bay = findwithin(d);
        if (bay != drive_t::nobay) {
            drive = d;
            return bay;
        }
    }
    return drive_t::nobay;
}

}  // namespace kvn
