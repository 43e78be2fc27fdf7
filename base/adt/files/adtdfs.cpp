// The file-system object: resolving paths, queries, changes of files and
// directories, listings, and the library's own folders.
#include "adt/files/adtdfs.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "adt/system/adttok.h"
#include "adt/time/adtclk.h"
#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

std::string nameof(path_t const & p) {
    std::string n;
    diskfs_t::getosname(p, n);
    return n;
}

std::string nameof(file_t const & f) {
    std::string n;
    diskfs_t::getosname(f, n);
    return n;
}

std::string join(std::string const & dir, std::string const & name) {
    if (!dir.empty() && dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// A single name that cannot climb out of the folder it is meant for.
bool issinglename(string_t const & name, string_t const & sep) {
    if (name.isempty() || name.find(sep) != string_t::npos || name.findch(0) != string_t::npos) return false;
    return name != path_t::getstddot() && name != path_t::getstdcut();
}

bool listfiles(std::string const & dir, std::vector<os::fsentry_t> & entries) { return os::fslist(dir, entries); }

// Copies the tree at from into to (made when missing), never following a
// symbolic link: a link is copied as a link. False when anything did not
// arrive.
bool copytree(std::string const & from, std::string const & to) {
    if (!os::fsmkdir(to, true)) return false;
    std::vector<os::fsentry_t> entries;
    if (!os::fslist(from, entries)) return false;
    bool ok = true;
    for (os::fsentry_t const & e : entries) {
        std::string const a = join(from, e.name), b = join(to, e.name);
        if (e.kind == ent_dir)
            ok = copytree(a, b) && ok;
        else if (e.link)
            ok = (os::fsunlink(b) && os::fscopylink(a, b)) && ok;
        else
            ok = os::fscopy(a, b) && ok;
    }
    return ok;
}

// Removes the tree at path, links as names; false when any of it stays.
bool removetree(std::string const & path) {
    std::vector<os::fsentry_t> entries;
    if (!os::fslist(path, entries)) return false;
    bool ok = true;
    for (os::fsentry_t const & e : entries) {
        std::string const a = join(path, e.name);
        ok = (e.kind == ent_dir ? removetree(a) : os::fsunlink(a)) && ok;
    }
    return os::fsrmdir(path) && ok;
}

bool cleanfiles(std::string const & dir) {
    std::vector<os::fsentry_t> entries;
    if (!os::fslist(dir, entries)) return false;
    bool ok = true;
    for (os::fsentry_t const & e : entries)
        if (e.kind != ent_dir) ok = os::fsunlink(join(dir, e.name)) && ok;
    return ok;
}

bool copyfiles(std::string const & from, std::string const & to) {
    std::vector<os::fsentry_t> entries;
    if (!os::fslist(from, entries)) return false;
    bool ok = true;
    for (os::fsentry_t const & e : entries) {
        if (e.kind == ent_dir) continue;
        std::string const a = join(from, e.name), b = join(to, e.name);
        ok = (e.link ? os::fsunlink(b) && os::fscopylink(a, b) : os::fscopy(a, b)) && ok;
    }
    return ok;
}

bool statof(std::string const & name, os::fsstat_t & st) { return os::fsstat(name, false, st); }

// The attribute set of a name as loadattr reads it.
bool attrsof(std::string const & name, bitset_t & attrs) {
    os::fsstat_t st;
    if (!os::fsstat(name, true, st)) return false;
    bitset_t set;
    set.include(iat_readable);
    if ((st.mode & 0222) == 0) set.include(iat_readonly);
    std::size_t const slash = name.rfind('/');
    std::string const last = slash == std::string::npos ? name : name.substr(slash + 1);
    if (!last.empty() && last[0] == '.' && last != "." && last != "..") set.include(iat_hidden);
    if (st.kind == ent_dir)
        set.include(iat_directory);
    else if (!st.regular)
        set.include(iat_system);
    if (st.regular && !set.hasmember(iat_readonly) && !set.hasmember(iat_hidden)) set.include(iat_normal);
    attrs = set;
    return true;
}

bool saveattrsof(std::string const & name, bitset_t const & attrs) {
    if (!attrs.hasmember(iat_readable)) return false;
    os::fsstat_t st;
    if (!os::fsstat(name, true, st)) return false;
    std::uint32_t mode = st.mode & 07777;
    mode = attrs.hasmember(iat_readonly) ? mode & ~std::uint32_t(0222) : mode | 0200;
    return os::fschmod(name, mode);
}

// File times are whole milliseconds since 1970-01-01 00:00 UTC. Both
// conversions go through whole days and milliseconds of the day, so no
// millisecond is lost on the way.
constexpr std::int64_t msperday = 86400000;

date_t const & unixepoch() {
    static date_t const epoch = [] {
        date_t d(1970, 1, 1);
        d.setutcbias();
        return d;
    }();
    return epoch;
}

// The instant ms as a local date with the system zone's current bias.
date_t dateofms(std::int64_t ms) {
    std::int64_t const days = ms / msperday - (ms % msperday < 0 ? 1 : 0);
    date_t d(unixepoch());
    d.adddays(static_cast<double>(days));
    d.addinterval(static_cast<std::int32_t>(ms - days * msperday), itv_millisec);
    d.makelocal();
    return d;
}

// The instant the date names; false when it lies too far from 1970 for a
// 64-bit count of milliseconds.
bool msofdate(date_t const & date, std::int64_t & ms) {
    date_t const utc = date.asutc();
    date_t midnight(utc.getyear(), utc.getmonth(), utc.getdom());
    midnight.setutcbias();
    // Both dates are midnights: their difference is a whole number of days.
    double const days = std::round(midnight - unixepoch());
    double const limit = static_cast<double>(std::numeric_limits<std::int64_t>::max() / msperday) - 1;
    if (!(std::fabs(days) <= limit)) return false;
    std::int64_t const ofday =
        ((std::int64_t(utc.gethour()) * 60 + utc.getminute()) * 60 + utc.getsecond()) * 1000 + utc.getmisec();
    ms = static_cast<std::int64_t>(days) * msperday + ofday;
    return true;
}

bool timeof(std::string const & name, when_t when, date_t & date) {
    os::fsstat_t st;
    if (!os::fsstat(name, true, st)) return false;
    switch (when) {
        case when_created:
            if (st.created == 0) return false;
            date = dateofms(st.created);
            return true;
        case when_accessed:
            date = dateofms(st.accessed);
            return true;
        case when_modified:
            date = dateofms(st.modified);
            return true;
    }
    return false;
}

bool settimeof(std::string const & name, when_t when, date_t const & date) {
    if (when != when_accessed && when != when_modified) return false;
    std::int64_t ms = 0;
    return msofdate(date, ms) && os::fssettime(name, when == when_modified, ms);
}

}  // namespace

// ---- construction and identity ------------------------------------------------------

diskfs_t const & diskfs_t::sample() {
    static diskfs_t const fs;
    return fs;
}

diskfs_t::diskfs_t() : cpath_(path_t::rootof(string_t())) {}

diskfs_t::diskfs_t(path_t const & path) : diskfs_t() {
    drive_t const drive(path);
    diskfs_t fs(drive, 0, 0);
    if (fs.isnamed())
        *this = fs;
    else
        cpath_.empty();
}

bool diskfs_t::lookup(path_t const & path, diskfs_t & fs) {
    try {
        fs = diskfs_t(path);
    } catch (error_t const &) {
        return false;
    }
    return fs.isnamed();
}

diskfs_t::diskfs_t(string_t const & name, disk_t const & disk) : disk_(disk), name_(name) {
    cpath_ = fspath(disk.getroot());
}

diskfs_t::diskfs_t(drive_t const & drive, std::uint32_t bay, std::uint32_t index) : diskfs_t() {
    disk_t disk;
    if (drive.getdisk(bay, disk)) disk.getfilesys(index, *this);
}

diskfs_t::~diskfs_t() = default;

bias_t diskfs_t::comparewith(diskfs_t const & fs) const {
    if (this == &fs) return bias_t(cmp_eq);
    bias_t const b = disk_.comparewith(fs.disk_);
    return b.eq() ? name_.comparewith(fs.name_) : b;
}

void diskfs_t::setdisk(disk_t const & disk) {
    bool const moved = disk.getdrive() != disk_.getdrive();
    disk_ = disk;
    if (moved) cpath_ = fspath(disk.getroot());
}

path_t diskfs_t::getcpath() const { return cpath_.getstd(); }

bool diskfs_t::setcpath(path_t const & path) {
    cpath_ = fspath(path);
    return true;
}

// ---- resolving ------------------------------------------------------------------------

path_t diskfs_t::format(path_t const & path) const {
    path_t p(path);
    string_t hive(p.gethive());
    hive.replaceach(p.getsep(), getsep());
    p.sethive(hive);
    p.settraits(getsep(), getdot(), getcut());
    if (!p.isrelative()) return p;
    path_t joined(cpath_);
    joined.append(p.gettrack());
    return joined;
}

file_t diskfs_t::format(file_t const & file) const { return file_t(file, format(file.getpath())); }

void diskfs_t::verify(path_t const & path) const {
    string_t drive, label;
    disk_t::splithive(path.gethive(), drive, label);
    // Only a mount point can name a drive here.
    if (!drive.isempty() && drive[0] != '/') system_t::raise("adtfsy", __LINE__, err_state);
    // The default object answers for the whole machine.
    if (disk_.getdrive().getname().isempty() && name_.isempty()) return;
    if (!name_.isempty() && disk_.getfstype() != name_) system_t::raise("adtdsk", __LINE__, err_notfound);
    if (!disk_.isloaded()) system_t::raise("adtdsk", __LINE__, err_notfound);
    disk_t const own(path);
    if (own.getdrive() != disk_.getdrive()) system_t::raise("adtfsy", __LINE__, err_state);
    if (!label.isempty() && own != disk_) system_t::raise("adtfsy", __LINE__, err_state);
}

path_t diskfs_t::fspath(path_t const & path) const {
    path_t p = format(path);
    verify(p);
    return p;
}

file_t diskfs_t::fsfile(file_t const & file) const {
    file_t f = format(file);
    verify(f);
    return f;
}

bool diskfs_t::getosname(path_t const & path, std::string & name) {
    string_t drive, label;
    disk_t::splithive(path.gethive(), drive, label);
    path_t p(path);
    p.standardize();
    string_t text = drive;
    // A root hive already ends where the track begins.
    if (!text.isempty() && text.atend(p.getsep()) && p.gettrack().at(0, p.getsep())) text.rtrim(1);
    text.append(p.gettrack());
    return sysenv_t::toutf8(text, name) && !name.empty();
}

bool diskfs_t::getosname(file_t const & file, std::string & name) {
    std::string dir;
    if (!getosname(file.getpath(), dir)) return false;
    std::string own;
    if (!sysenv_t::toutf8(file.getname(), own) || own.empty()) return false;
    name = join(dir, own);
    return true;
}

bool diskfs_t::getenvpath(epathid_t id, path_t & path) {
    static char const * const names[] = {"",          "desktop",   "runmenu",   "appdata",   "progmenu",  "startmenu",
                                         "adminmenu", "documents", "favorites", "templates", "tempfiles", "altrunmenu"};
    if (id > epi_altrunmenu) return false;
    string_t tmp;
    if (!sysenv_t::getvar(s8("TMPDIR"), tmp) || tmp.isempty() || tmp[0] != '/') tmp = s8("/tmp");
    std::string base;
    if (!sysenv_t::toutf8(tmp, base)) return false;
    std::string folder = join(base, "kvntk");
    if (!os::fsprivatedir(folder)) {
        folder = join(base, "kvntk-" + std::to_string(os::fsuid()));
        if (!os::fsprivatedir(folder)) return false;
    }
    path_t p(sysenv_t::fromutf8(folder), false);
    if (id != epi_root) p.append(s8(names[id]));
    path = p;
    return true;
}

bool diskfs_t::getsyspath(spathid_t id, path_t & path) {
    if (id != spi_windows) return false;
    string_t data;
    if (sysenv_t::getvar(s8("XDG_DATA_HOME"), data) && !data.isempty() && data[0] == '/') {
        path = path_t(data, false).append(s8("qorvtel"));
        return true;
    }
    string_t home;
    if (!sysenv_t::getvar(s8("HOME"), home) || home.isempty() || home[0] != '/') return false;
    path = path_t(home, false).append(s8(".local/share/qorvtel"));
    return true;
}

// ---- queries ----------------------------------------------------------------------------

bool diskfs_t::doesexist(file_t const & file) const {
    os::fsstat_t st;
    return os::fsstat(nameof(fsfile(file)), true, st) && st.kind == ent_file;
}

bool diskfs_t::doesexist(path_t const & path) const {
    os::fsstat_t st;
    return os::fsstat(nameof(fspath(path)), true, st) && st.kind == ent_dir;
}

bool diskfs_t::isempty(file_t const & file) const {
    os::fsstat_t st;
    return os::fsstat(nameof(fsfile(file)), true, st) && st.kind == ent_file && st.size == 0;
}

bool diskfs_t::isempty(path_t const & path) const {
    std::vector<os::fsentry_t> entries;
    if (!listfiles(nameof(fspath(path)), entries)) return false;
    for (os::fsentry_t const & e : entries)
        if (e.kind != ent_dir) return false;
    return true;
}

entry_t diskfs_t::getdirent(path_t const & path) const {
    os::fsstat_t st;
    if (!os::fsstat(nameof(fspath(path)), true, st)) return ent_none;
    return st.kind == ent_dir ? ent_dir : ent_file;
}

std::uint64_t diskfs_t::getsizeof(file_t const & file) const {
    os::fsstat_t st;
    return os::fsstat(nameof(fsfile(file)), true, st) && st.kind == ent_file ? st.size : 0;
}

std::uint64_t diskfs_t::getsizeof(path_t const & path) const {
    std::string const dir = nameof(fspath(path));
    std::vector<os::fsentry_t> entries;
    if (!listfiles(dir, entries)) return 0;
    std::uint64_t sum = 0;
    for (os::fsentry_t const & e : entries) {
        os::fsstat_t st;
        if (e.kind != ent_dir && os::fsstat(join(dir, e.name), true, st) && st.kind == ent_file) sum += st.size;
    }
    return sum;
}

bool diskfs_t::getdate(file_t const & file, when_t when, date_t & date) const {
    return timeof(nameof(fsfile(file)), when, date);
}

bool diskfs_t::getdate(path_t const & path, when_t when, date_t & date) const {
    return timeof(nameof(fspath(path)), when, date);
}

bool diskfs_t::loadattr(file_t const & file, bitset_t & attrs) const { return attrsof(nameof(fsfile(file)), attrs); }

bool diskfs_t::loadattr(path_t const & path, bitset_t & attrs) const { return attrsof(nameof(fspath(path)), attrs); }

// ---- changes of files ---------------------------------------------------------------------

bool diskfs_t::setdate(file_t const & file, when_t when, date_t const & date) const {
    return settimeof(nameof(fsfile(file)), when, date);
}

bool diskfs_t::setdate(path_t const & path, when_t when, date_t const & date) const {
    return settimeof(nameof(fspath(path)), when, date);
}

bool diskfs_t::saveattr(file_t const & file, bitset_t const & attrs) const {
    return saveattrsof(nameof(fsfile(file)), attrs);
}

bool diskfs_t::saveattr(path_t const & path, bitset_t const & attrs) const {
    return saveattrsof(nameof(fspath(path)), attrs);
}

bool diskfs_t::clean(file_t const & file) const { return os::fstruncate(nameof(fsfile(file))); }

bool diskfs_t::trash(file_t const & file) const {
    std::string const name = nameof(fsfile(file));
    os::fsstat_t st;
    // A directory of that name is no file of it.
    if (statof(name, st) && st.kind == ent_dir) return false;
    return os::fsunlink(name);
}

bool diskfs_t::replace(file_t const & fresh, file_t const & file, bool * placed) const {
    if (placed != nullptr) *placed = false;
    std::string from, to;
    if (!getosname(fresh, from) || !getosname(file, to)) {
        trash(fresh);
        return false;
    }
    os::fsstat_t old;
    if (os::fsstat(to, true, old) && old.regular) os::fschmod(from, old.mode & 07777u);
    bool xdev = false;
    if (!os::fsrename(from, to, true, xdev)) {
        trash(fresh);
        return false;
    }
    if (placed != nullptr) *placed = true;
    return os::fssyncfolder(to);
}

bool diskfs_t::docreatepath(path_t const & path) const {
    std::string const name = nameof(path);
    if (name.empty()) return false;
    // Each level from the root down, made unless it exists.
    std::string at = name[0] == '/' ? "" : ".";
    std::size_t from = 0;
    while (from <= name.size()) {
        std::size_t to = name.find('/', from);
        if (to == std::string::npos) to = name.size();
        std::string const part = name.substr(from, to - from);
        from = to + 1;
        if (part.empty() || part == ".") continue;
        at += "/" + part;
        if (!os::fsmkdir(at, true)) return false;
    }
    return true;
}

bool diskfs_t::docreatefile(file_t const & file, bool truncate) const {
    std::string const name = nameof(file);
    if (os::fscreate(name)) return true;
    os::fsstat_t st;
    if (!os::fsstat(name, true, st) || st.kind != ent_file) return false;
    return !truncate || os::fstruncate(name);
}

bool diskfs_t::recreate(file_t const & file) const {
    file_t const f = fsfile(file);
    return trash(f) && docreatepath(f.getpath()) && os::fscreate(nameof(f));
}

bool diskfs_t::createnew(file_t const & file) const {
    file_t const f = fsfile(file);
    return docreatepath(f.getpath()) && os::fscreate(nameof(f));
}

bool diskfs_t::create(file_t const & file, bool truncate) const {
    file_t const f = fsfile(file);
    return docreatepath(f.getpath()) && docreatefile(f, truncate);
}

bool diskfs_t::dofilecopymove(file_t const & file, path_t const & folder, diskfs_t const & dest, bool overwrite,
                              bool move) const {
    file_t const src = fsfile(file);
    path_t const there = dest.fspath(folder);
    file_t const to(src, there);
    std::string const a = nameof(src), b = nameof(to);
    os::fsstat_t st;
    bool const srcfile = os::fsstat(a, true, st) && st.kind == ent_file;
    if (!srcfile) return false;
    os::fsstat_t dt;
    bool const exists = statof(b, dt);
    if (exists && dt.kind == ent_dir) return false;
    // Without overwrite an existing destination stays: a copy is then done
    // already, a move has moved nothing.
    if (exists && !overwrite) return !move;
    if (!exists && !dest.docreatepath(there)) return false;
    if (a == b) return true;
    if (!move) return os::fscopy(a, b);
    bool xdev = false;
    if (os::fsrename(a, b, true, xdev)) return true;
    if (!xdev) return false;
    // Another file system: the copy first, the source removed only once
    // the copy is whole, and the copy taken back when it cannot be.
    if (!os::fscopy(a, b)) return false;
    if (os::fsunlink(a)) return true;
    os::fsunlink(b);
    return false;
}

bool diskfs_t::copy(file_t const & file, path_t const & folder, bool overwrite) const {
    return dofilecopymove(file, folder, *this, overwrite, false);
}

bool diskfs_t::xcopy(file_t const & file, path_t const & folder, diskfs_t const & other, bool overwrite) const {
    return dofilecopymove(file, folder, other, overwrite, false);
}

bool diskfs_t::move(file_t & file, path_t const & folder, bool overwrite) const {
    if (!dofilecopymove(file, folder, *this, overwrite, true)) return false;
    file.setpath(folder);
    return true;
}

bool diskfs_t::xmove(file_t & file, path_t const & folder, diskfs_t const & other, bool overwrite) const {
    if (!dofilecopymove(file, folder, other, overwrite, true)) return false;
    file.setpath(folder);
    return true;
}

bool diskfs_t::rename(file_t & file, string_t const & name) const {
    file_t const src = fsfile(file);
    if (!issinglename(name, src.getsep())) return false;
    file_t const to(src.getpath(), name);
    bool xdev = false;
    os::fsstat_t st;
    if (!os::fsstat(nameof(src), true, st) || st.kind != ent_file) return false;
    if (!os::fsrename(nameof(src), nameof(to), false, xdev)) return false;
    file.setname(name);
    return true;
}

// ---- changes of directories ---------------------------------------------------------------

bool diskfs_t::clean(path_t const & path) const { return cleanfiles(nameof(fspath(path))); }

bool diskfs_t::trash(path_t const & path) const {
    std::string const name = nameof(fspath(path));
    return cleanfiles(name) && os::fsrmdir(name);
}

bool diskfs_t::recreate(path_t const & path) const {
    path_t const p = fspath(path);
    std::string const name = nameof(p);
    os::fsstat_t st;
    if (statof(name, st) && st.kind == ent_dir && !(cleanfiles(name) && os::fsrmdir(name))) return false;
    return docreatepath(p);
}

bool diskfs_t::createnew(path_t const & path) const {
    path_t const p = fspath(path);
    os::fsstat_t st;
    if (statof(nameof(p), st)) return false;
    return docreatepath(p);
}

bool diskfs_t::create(path_t const & path, bool clean) const {
    path_t const p = fspath(path);
    std::string const name = nameof(p);
    os::fsstat_t st;
    if (os::fsstat(name, true, st) && st.kind == ent_dir) return !clean || cleanfiles(name);
    return docreatepath(p);
}

bool diskfs_t::dopathcopymove(path_t const & dir, path_t const & parent, diskfs_t const & dest, bool overwrite,
                              bool move) const {
    path_t const src = fspath(dir);
    string_t const last = src.getnonterm().gettrail();
    if (!issinglename(last, src.getsep())) return false;
    path_t there = dest.fspath(parent);
    there.append(last);
    std::string const a = nameof(src), b = nameof(there);
    os::fsstat_t st;
    if (!os::fsstat(a, true, st) || st.kind != ent_dir) return false;
    os::fsstat_t dt;
    bool const exists = statof(b, dt);
    if (exists && dt.kind != ent_dir) return false;
    if (exists && !overwrite) return !move;
    if (a == b) return true;
    // The destination must not lie inside the source.
    if (b.compare(0, a.size() + 1, a + "/") == 0) return false;
    if (exists && !cleanfiles(b)) return false;
    if (!exists && !dest.docreatepath(there.getnonterm().getprefix())) return false;
    if (!move) {
        if (!exists && !os::fsmkdir(b, true)) return false;
        return copyfiles(a, b);
    }
    bool xdev = false;
    if (!exists && os::fsrename(a, b, false, xdev)) return true;
    // The whole tree is copied first; the source goes only when all of it
    // arrived, and a copy that failed is taken back if it was new.
    if (!copytree(a, b)) {
        if (!exists) removetree(b);
        return false;
    }
    return removetree(a);
}

bool diskfs_t::copy(path_t const & dir, path_t const & parent, bool overwrite) const {
    return dopathcopymove(dir, parent, *this, overwrite, false);
}

bool diskfs_t::xcopy(path_t const & dir, path_t const & parent, diskfs_t const & other, bool overwrite) const {
    return dopathcopymove(dir, parent, other, overwrite, false);
}

namespace {

path_t below(path_t const & parent, path_t const & dir) {
    path_t p(parent);
    p.append(dir.getnonterm().gettrail());
    return p;
}

}  // namespace

bool diskfs_t::move(path_t & path, path_t const & parent, bool overwrite) const {
    if (!dopathcopymove(path, parent, *this, overwrite, true)) return false;
    path = below(parent, path);
    return true;
}

bool diskfs_t::xmove(path_t & path, path_t const & parent, diskfs_t const & other, bool overwrite) const {
    if (!dopathcopymove(path, parent, other, overwrite, true)) return false;
    path = below(parent, path);
    return true;
}

bool diskfs_t::rename(path_t & path, string_t const & name) const {
    path_t const src = fspath(path);
    if (!issinglename(name, src.getsep())) return false;
    path_t to = src.getnonterm().getprefix();
    to.append(name);
    os::fsstat_t st;
    if (!os::fsstat(nameof(src), true, st) || st.kind != ent_dir) return false;
    bool xdev = false;
    if (!os::fsrename(nameof(src), nameof(to), false, xdev)) return false;
    path.settrail(name);
    return true;
}

bool diskfs_t::lock(token_t &) const { return false; }

bool diskfs_t::unlock(token_t &) const { return false; }

// ---- listings -------------------------------------------------------------------------------

folder_t diskfs_t::explore(path_t const & path) const {
    path_t const p = fspath(path);
    string_t trail;
    path_t const prefix = p.getnonterm().getprefix(trail);
    folder_t f(prefix, trail, 1);
    std::vector<os::fsentry_t> entries;
    if (!listfiles(nameof(p), entries)) return f;
    // One entry renamed for each name: its path is shared, not built anew.
    file_t entry(p);
    for (os::fsentry_t const & e : entries) {
        if (e.kind == ent_dir) continue;
        entry.setname(sysenv_t::fromutf8(e.name));
        f.addfile(entry, 0);
    }
    return f;
}

dir_t diskfs_t::discover(path_t const & path, std::uint32_t depth) const {
    path_t const p = fspath(path);
    string_t trail;
    path_t const prefix = p.getnonterm().getprefix(trail);
    dir_t tree(1, 10, folder_t(prefix, trail, 0), 0);
    if (depth == 0) return tree;
    // Breadth-first, each node's sub-directories as its children in the
    // system's order, down to depth levels. Links are not followed: a
    // link to a directory is listed as a file and never entered.
    std::vector<std::pair<pos_t, std::uint32_t>> todo{{tree.getroot(), 0}};
    std::vector<os::fsentry_t> entries;
    for (std::size_t i = 0; i < todo.size(); ++i) {
        if (todo[i].second >= depth) continue;
        pos_t const node = todo[i].first;
        path_t const full = tree.getfolder(node, 0).getfullpath();
        if (!listfiles(nameof(full), entries)) continue;
        pos_t last;
        for (os::fsentry_t const & e : entries) {
            if (e.kind != ent_dir) continue;
            folder_t const sub(full, sysenv_t::fromutf8(e.name), 0);
            last = last.isnil() ? tree.putfdownl(sub, node, 0) : tree.putfnext(sub, last, 0);
            todo.emplace_back(last, todo[i].second + 1);
        }
    }
    return tree;
}

}  // namespace kvn
