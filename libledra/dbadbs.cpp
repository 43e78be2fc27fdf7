// The engine's life cycle, its folders and search mode, flags and locks, and
// the names derived from a listing collection.
#include "dbadbs.h"

#include "adt/files/adtdfs.h"
#include "adt/types/adterr.h"
#include "dbalog.h"
#include "dbautl.h"

using namespace kvn;

char const * ledraversion() { return "0.1.0"; }

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

// The entry of section "main" read as a map of names and values.
bool getentry(config_t const & cfg, char const * entry, map_t & items) {
    return cfg.getentmap(s8("main"), s8(entry), s8("="), s8("&"), false, items);
}

string_t getitem(map_t const & items, char const * name) {
    string_t value;
    if (!config_t::getmapitem(s8(name), items, value)) value.empty();
    return value;
}

// The folder followed by the names, each one confined name.
bool below(path_t & path, std::initializer_list<string_t> names) {
    for (string_t const & n : names) {
        if (!path.appendconfined(n)) return false;
    }
    return true;
}

}  // namespace

char const * const dbadbs_t::sitearchname = "documents";

// ---- life cycle -----------------------------------------------------------------------

dbadbs_t::dbadbs_t() : sitearch(0), auxarch(0), zonedb(strstr_t(s8("root"), s8("can"))) {}

dbadbs_t::dbadbs_t(dbadbs_t const & other)
    : auxlock(other.auxlock),
      sitelock(other.sitelock),
      zonelock(other.zonelock),
      flags(other.flags),
      sitearch(other.sitearch),
      sitedepot(other.sitedepot),
      auxdepot(other.auxdepot),
      auxarch(other.auxarch),
      zonedb(other.zonedb) {
    std::lock_guard<std::mutex> hold(other.cachelock);
    ddbcache = other.ddbcache;
    dbapath = other.dbapath;
    dbxpath = other.dbxpath;
    hddbapath = other.hddbapath;
    hddbxpath = other.hddbxpath;
}

dbadbs_t & dbadbs_t::operator=(dbadbs_t const & other) {
    if (this == &other) return *this;
    map_t cache;
    path_t dba, dbx, hddba, hddbx;
    {
        std::lock_guard<std::mutex> hold(other.cachelock);
        cache = other.ddbcache;
        dba = other.dbapath;
        dbx = other.dbxpath;
        hddba = other.hddbapath;
        hddbx = other.hddbxpath;
    }
    {
        std::lock_guard<std::mutex> hold(cachelock);
        ddbcache = cache;
    }
    auxlock = other.auxlock;
    sitelock = other.sitelock;
    zonelock = other.zonelock;
    flags = other.flags;
    sitearch = other.sitearch;
    sitedepot = other.sitedepot;
    auxdepot = other.auxdepot;
    auxarch = other.auxarch;
    {
        std::lock_guard<std::mutex> hold(cachelock);
        dbapath = dba;
        dbxpath = dbx;
        hddbapath = hddba;
        hddbxpath = hddbx;
    }
    zonedb = other.zonedb;
    return *this;
}

dbadbs_t::~dbadbs_t() = default;

dbadbs_t const & dbadbs_t::sample() {
    static dbadbs_t const * const one = new dbadbs_t;
    return *one;
}

bool dbadbs_t::powerup(config_t const & config) {
    if (!lockzone()) return false;
    bool ok = false;
    try {
        ok = getflags(dbf_powered) || opendepots(config);
    } catch (kvn::error_t const &) {
        ok = false;
    }
    setflags(dbf_powered, ok);
    unlockzone();
    return ok;
}

void dbadbs_t::shutdown() {
    if (!lockzone()) return;
    try {
        ddbempty();
        closedepots();
        setflagonoff(0, 0xFFFFFFFFu);
        zonedb.close();
    } catch (...) {
        unlockzone();
        throw;
    }
    unlockzone();
}

string_t dbadbs_t::getversion() { return s8("2007Q1G"); }

string_t dbadbs_t::gettblname(listid_t const & list) { return list.npa + list.category; }

string_t dbadbs_t::gettblname(listid_t const & list, string_t const & suffix) {
    return list.npa + list.category + suffix;
}

// ---- folders and search mode ----------------------------------------------------------

bool dbadbs_t::setdbpaths(config_t const & config) {
    map_t items;
    if (!getentry(config, "path", items)) return false;
    path_t hddba, hddbx;
    bool hasdba = false, hasdbx = false;
    string_t const dba = getitem(items, "dba");
    if (!dba.isempty()) {
        hddba = path_t(dba, false);
        hasdba = true;
    } else if (gethomepath(hddba)) {
        hasdba = hddba.appendconfined(s8("data"));
    }
    string_t const dbx = getitem(items, "dbx");
    if (!dbx.isempty()) {
        hddbx = path_t(dbx, false);
        hasdbx = true;
    } else if (getbasepath(hddbx)) {
        hasdbx = hddbx.appendconfined(s8("data"));
    }
    std::lock_guard<std::mutex> hold(cachelock);
    if (hasdba) hddbapath = hddba;
    if (hasdbx) hddbxpath = hddbx;
    dbapath = hddbapath;
    dbxpath = hddbxpath;
    return true;
}

bool dbadbs_t::setsearchmode(std::uint32_t mode) {
    if (mode == smd_disc) {
        path_t dba, dbx;
        if (!setdiscpaths(dba, dbx)) return false;
        std::lock_guard<std::mutex> hold(cachelock);
        dbapath = dba;
        dbxpath = dbx;
        return true;
    }
    if (mode == smd_hard) {
        std::lock_guard<std::mutex> hold(cachelock);
        dbapath = hddbapath;
        dbxpath = hddbxpath;
        return true;
    }
    return false;
}

std::vector<discdrive_t> dbadbs_t::listdrives() {
    std::vector<discdrive_t> drives;
    dlist_t const list = drive_t::getlist();
    for (pos_t p = list.gethead(); p.isnotnil(); list.movenext(p, true)) {
        drive_t const & d = static_cast<drive_t const &>(list.getelt(p, 0));
        discdrive_t one;
        one.root = path_t(d.getname(), false);
        one.media = d.getmedia(0);
        if (!d.getlabel(0, one.label)) one.label.empty();
        drives.push_back(one);
    }
    return drives;
}

bool dbadbs_t::setdiscpaths(path_t & dba, path_t & dbx) { return setdiscpaths(listdrives(), dba, dbx); }

bool dbadbs_t::setdiscpaths(std::vector<discdrive_t> const & drives, path_t & dba, path_t & dbx) {
    string_t const word = s8("qorvtel");
    for (discdrive_t const & d : drives) {
        if (d.media != med_cdrom) continue;
        string_t label = d.label;
        changecase(label, true);
        if (label.left(word.getlength()) != word) continue;
        dba = d.root;
        std::lock_guard<std::mutex> hold(cachelock);
        dbx = hddbxpath;
        return true;
    }
    return false;
}

void dbadbs_t::getdbfolders(path_t & dba, path_t & dbx) const {
    std::lock_guard<std::mutex> hold(cachelock);
    dba = dbapath;
    dbx = dbxpath;
}

void dbadbs_t::gethdfolders(path_t & dba, path_t & dbx) const {
    std::lock_guard<std::mutex> hold(cachelock);
    dba = hddbapath;
    dbx = hddbxpath;
}

// ---- flags, permission and locks ------------------------------------------------------

void dbadbs_t::setflags(std::uint32_t bits, bool on) noexcept {
    std::uint32_t old = flags.echo();
    for (;;) {
        std::uint32_t const want = on ? (old | bits) : (old & ~bits);
        std::uint32_t const seen = flags.test(old, want);
        if (seen == old) return;
        old = seen;
    }
}

void dbadbs_t::setflagonoff(std::uint32_t on, std::uint32_t off) noexcept {
    std::uint32_t old = flags.echo();
    for (;;) {
        std::uint32_t const want = (old | on) & ~off;
        std::uint32_t const seen = flags.test(old, want);
        if (seen == old) return;
        old = seen;
    }
}

bool dbadbs_t::permitwrite() { return !islocalhost() && !isoncd(); }

depot_t & dbadbs_t::lockdepot(bool second, std::uint32_t & id) {
    mutex_t & lock = second ? auxlock : sitelock;
    if (!lock.awaitlock()) system_t::raise("dbadbs", 1735, err_range);
    id = second ? auxarch : sitearch;
    return second ? auxdepot : sitedepot;
}

void dbadbs_t::unlockdepot(bool second) noexcept { (second ? auxlock : sitelock).unlock(); }

// ---- the program's folders ------------------------------------------------------------

bool dbadbs_t::getzonepath(path_t & path) { return isoncd() ? getbasepath(path) : gethomepath(path); }

bool dbadbs_t::getsyspath(path_t & path) {
    path_t p;
    if (!getenvipath(p) || !below(p, {s8("sys")})) return false;
    path = p;
    return true;
}

bool dbadbs_t::getnispath(path_t & path) {
    path_t p;
    if (!getenvipath(p) || !below(p, {s8("sys"), s8("nis")})) return false;
    path = p;
    return true;
}

bool dbadbs_t::getdncpath(string_t const & group, string_t const & list, path_t & path) {
    if (group.isempty() || list.isempty() || !isconfinedfield(group) || !isconfinedfield(list)) return false;
    path_t p;
    if (!getenvipath(p) || !below(p, {s8("grp"), group, list, s8("dnc")})) return false;
    path = p;
    return true;
}

// ---- names ----------------------------------------------------------------------------

string_t dbadbs_t::getdwksname(listid_t const & list) {
    return list.province + s8(".") + list.community.left(3) + list.npa + list.category;
}

string_t dbadbs_t::getcsname(dsetname_t const & dset) { return getdwksname(dset.list); }

// A field becomes part of a file name: it must stay one plain name there,
// so nothing in it may separate, climb, hide the file or end the name.
bool dbadbs_t::isconfinedfield(string_t const & field) {
    if (field.isempty()) return true;
    if (!depot_t::isplainname(field)) return false;
    if (field[0] == '.') return false;
    if (field.find(s8("..")) != string_t::npos) return false;
    for (std::uint32_t i = 0; i < field.getlength(); ++i) {
        std::uint32_t const c = field[i];
        if (c < 0x20 || c == 0x7F || c == '\\' || c == '/') return false;
    }
    return true;
}

bool dbadbs_t::isconfinedlist(listid_t const & list) {
    return isconfinedfield(list.province) && isconfinedfield(list.community) && isconfinedfield(list.npa) &&
           isconfinedfield(list.category);
}
