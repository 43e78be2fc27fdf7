// The depot: its file and directory, and its archives by name and id.
#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/time/adtdte.h"
#include "adt/types/adterr.h"
#include "pod/podarc.h"
#include "pod/poddbs.h"
#include "pod/podrcs.h"

namespace kvn {

namespace {

string_t text(char const * t) { return strhdl_t::init(t, 1, 0); }

}  // namespace

string_t const & depot_t::getdirname() {
    static string_t const name = text("ARCHDIR");
    return name;
}

depot_t const & depot_t::sample() {
    static depot_t const empty;
    return empty;
}

depot_t::depot_t() = default;

// The copies share one directory table object and one object per archive,
// so no two objects ever write the same cells.
depot_t::depot_t(depot_t const & other)
    : dirdb_(other.dirdb_), dir_(other.dir_), cache_(other.cache_), archs_(other.archs_), wksp_(other.wksp_) {}

depot_t & depot_t::operator=(depot_t const & other) {
    if (this == &other) return *this;
    if (dir_.getrefc() <= 1) close();
    dirdb_ = other.dirdb_;
    dir_ = other.dir_;
    cache_ = other.cache_;
    archs_ = other.archs_;
    wksp_ = other.wksp_;
    return *this;
}

// A copy that still shares the directory leaves it to the other holders.
depot_t::~depot_t() {
    try {
        if (dir_.getrefc() <= 1) close();
    } catch (...) {
        // A destructor must not throw; the file keeps its last commit.
    }
}

bias_t depot_t::comparewith(depot_t const & other) const {
    if (this == &other) return bias_t(cmp_eq);
    return wksp_.comparewith(other.wksp_);
}

// ---- records ----------------------------------------------------------------------------

tablecinfo_t depot_t::getarchcinfo(std::uint32_t sharemode) {
    tablecinfo_t ci;
    ci.rankadd = 100;
    ci.cacheadd = 30;
    ci.sharemode = sharemode;
    ci.nodetid = tid_none;
    ci.keyorder = 1;
    ci.valueorder = 0;
    return ci;
}

tableoinfo_t depot_t::getarchoinfo(std::uint32_t id, bool writable, std::uint32_t sharemode) {
    tableoinfo_t oi;
    oi.location = ucard_t(id);
    oi.cachereq = 10;
    oi.sharemode = sharemode;
    oi.writable = writable;
    return oi;
}

// ---- the depot file ---------------------------------------------------------------------

bool depot_t::isopened() const { return dir_.isnotnil() && dir_->isopened(); }

void depot_t::chkisopened() const {
    if (!isopened()) KVN_RAISE(err_notopen);
}

void depot_t::chknotopened() const {
    if (isopened()) KVN_RAISE(err_inuse);
}

std::uint32_t depot_t::sharemode() const { return wksp_.isnil() ? 0 : wksp_->getsharemode(); }

bool depot_t::writable() const { return wksp_.isnotnil() && wksp_->isopened() && wksp_->iswritable(); }

void depot_t::bind(path_t const & folder, string_t const & filename) {
    cache_.clear();
    archs_.clear();
    wksp_ = workspace_p(workspace_t(folder, filename, 0), true);
}

void depot_t::makedirobjects(string_t const & key) {
    dirdb_ = dbase_p(dbase_t(wksp_, getdirname(), key), true);
    dir_ = table_p(table_t(getdirname(), dirdb_), true);
}

// Only a file that exists is opened, and it is never changed or removed
// when it turns out to hold no depot: a name given by mistake costs the
// file nothing.
bool depot_t::open(bool writable, std::uint32_t sharemode, path_t const & folder, string_t const & filename,
                   string_t const & key) {
    if (isopened()) return false;
    if (!diskfs_t().doesexist(file_t(folder, filename))) return false;
    bind(folder, filename);
    workspace_t & w = wksp_.getobjref();
    if (!w.open(writable, sharemode)) return false;
    if (!w.isinitialised()) {
        w.close();
        return false;
    }
    makedirobjects(key);
    tableoinfo_t const oi = getarchoinfo(dirdbaseid, writable, w.getsharemode());
    if (!dirdb_->open(oi)) {
        w.close();
        return false;
    }
    if (!dir_->opentable(oi)) {
        dirdb_->close();
        w.close();
        return false;
    }
    return true;
}

bool depot_t::createopen(bool writable, std::uint32_t sharemode, path_t const & folder, string_t const & filename,
                         string_t const & key, bool & fresh) {
    if (isopened()) return false;
    bind(folder, filename);
    makedirobjects(key);
    workspace_t & w = wksp_.getobjref();
    bool made = false;
    if (!w.createopen(writable, sharemode, made)) return false;
    fresh = made;
    std::uint32_t const share = w.getsharemode();
    bool ok = false;
    if (made) {
        // The new depot is committed whole at once, so another process
        // that opens the file finds its directory.
        tablecinfo_t const ci = getarchcinfo(share);
        ok = dirdb_->createdbase(ci) != dbase_t::noid && dir_->createtable(ci, tid_none, tid_none) &&
             dir_->commitupdates();
    } else {
        tableoinfo_t const oi = getarchoinfo(dirdbaseid, writable, share);
        ok = dirdb_->open(oi) && dir_->opentable(oi);
    }
    if (ok) return true;
    if (dirdb_->isopened()) dirdb_->close();
    w.close();
    return false;
}

bool depot_t::close() {
    if (!isopened()) return true;
    if (writable()) {
        droptemps();
        if (!dir_->commitupdates()) return false;
    }
    shutdown();
    wksp_->close();
    return true;
}

bool depot_t::closetrash() {
    if (isopened()) shutdown();
    if (wksp_.isnotnil()) wksp_->closetrash();
    return true;
}

bool depot_t::clean() {
    if (!isopened()) return false;
    shutdown();
    wksp_->clean();
    wksp_->close();
    return true;
}

// The archives and blobs close by their settings (archives made or opened
// here commit when they close), then the directory.
void depot_t::shutdown() {
    cache_.clear();
    archs_.clear();
    if (dir_.isnotnil() && dir_->isopened()) dir_->closetable();
    if (dirdb_.isnotnil() && dirdb_->isopened()) dirdb_->close();
}

// Temporary archives go when the depot closes, and their names with them.
void depot_t::droptemps() {
    for (auto it = archs_.begin(); it != archs_.end();) {
        archive_t & a = it->second.getobjref();
        if (!a.getautopurge()) {
            ++it;
            continue;
        }
        string_t const name = a.getname();
        if (a.isopened()) a.purge();
        dir_->removekey(rvalue_t(name));
        it = archs_.erase(it);
    }
}

bool depot_t::finduname(string_t & name) const {
    if (!isopened()) return false;
    string_t candidate = text("$$$") + date_t::gettimestamp();
    while (dir_->findkey(rvalue_t(candidate))) candidate = candidate + text("$xxx");
    name = candidate;
    return true;
}

string_t depot_t::gettempname() const {
    string_t name;
    if (finduname(name)) return name;
    return text("arch") + date_t::gettimestamp();
}

// ---- archives ---------------------------------------------------------------------------

archive_p depot_t::getarchive(std::uint32_t id) const {
    auto const it = archs_.find(id);
    return it == archs_.end() ? archive_p() : it->second;
}

archive_t * depot_t::getparch(std::uint32_t id, bool nilallowed) {
    auto const it = archs_.find(id);
    if (it != archs_.end()) return it->second.getobjptr(false);
    if (!nilallowed) KVN_RAISE(err_nilhdl);
    return nullptr;
}

archive_t const * depot_t::getharch(std::uint32_t id, bool nilallowed) const {
    auto const it = archs_.find(id);
    if (it != archs_.end()) return it->second.getobjhdl(false);
    if (!nilallowed) KVN_RAISE(err_nilread);
    return nullptr;
}

bool depot_t::nameheld(string_t const & name) const { return dir_->findkey(rvalue_t(name)); }

// A name the directory holds is refused before anything is made, so a
// refused creation leaves no empty database behind.
bool depot_t::createarch(string_t const & name, wattlecinfo_t const & ci, std::uint32_t & id) {
    if (!isopened() || name.isempty() || nameheld(name)) return false;
    dbase_p db(dbase_t(wksp_, name, dirdb_->getcryptokey()), true);
    archive_p handle(archive_t(name, db), true);
    archive_t & a = handle.getobjref();
    if (!a.create(ci, getarchcinfo(sharemode()))) return false;
    std::uint32_t const made = a.getdbaseid();
    a.setautoclose(true);
    if (archs_.count(made) != 0) {
        a.purge();
        return false;
    }
    archs_.emplace(made, handle);
    if (!dir_->insert(rvalue_t(name), rvalue_t(xword_t(made)), false)) {
        archs_.erase(made);
        a.purge();
        return false;
    }
    id = made;
    return true;
}

bool depot_t::maketemparch(wattlecinfo_t const & ci, std::uint32_t & id) {
    std::uint32_t made = noid;
    if (!createarch(gettempname(), ci, made)) return false;
    getparch(made, false)->setautopurge(true);
    id = made;
    return true;
}

bool depot_t::openarch(string_t const & name, wattleoinfo_t const & oi, std::uint32_t & id) {
    if (!isopened()) return false;
    union_t data;
    if (dir_->findfirst(rvalue_t(name), data).isnil()) return false;
    xword_t stored;
    if (!data.getvalue(lvalue_t(stored), true)) return false;
    std::uint32_t const found = stored;
    // One object per stored archive: a second would write over the first's
    // pages and header when it closed.
    if (archs_.count(found) != 0) {
        id = found;
        return true;
    }
    dbase_p db(dbase_t(wksp_, name, dirdb_->getcryptokey()), true);
    bool const canwrite = (oi.writable & 0xFFu) != 0;
    if (!db->open(getarchoinfo(found, canwrite, sharemode()))) return false;
    archive_p handle(archive_t(name, db), true);
    archive_t & a = handle.getobjref();
    if (!a.open(oi)) {
        db->close();
        return false;
    }
    a.setautoclose(true);
    archs_.emplace(found, handle);
    id = found;
    return true;
}

// The id is released with the object, so the archive can be opened again
// and no later call reaches a closed object by mistake.
bool depot_t::closearch(std::uint32_t id) {
    archive_t & a = parch(id);
    if (a.isopened() && !a.close()) return false;
    archs_.erase(id);
    return true;
}

bool depot_t::purgearch(std::uint32_t id) {
    archive_t & a = parch(id);
    string_t const name = a.getname();
    if (a.isopened() && !a.purge()) return false;
    archs_.erase(id);
    if (!dir_->removekey(rvalue_t(name))) KVN_RAISE(err_range);
    return true;
}

// A name the directory holds already is refused: taking it would leave the
// other archive without a name and unreachable.
bool depot_t::renamearch(std::uint32_t id, string_t const & name) {
    archive_t & a = parch(id);
    string_t const old = a.getname();
    union_t data;
    if (name.isempty() || dir_->findfirst(rvalue_t(old), data).isnil() || !data.hasdata()) return false;
    if (name == old) return true;
    if (nameheld(name) || !a.renameto(name)) return false;
    if (!dir_->removekey(rvalue_t(old)) || !dir_->insert(rvalue_t(name), data.getvalue(), true)) KVN_RAISE(err_range);
    return true;
}

}  // namespace kvn
