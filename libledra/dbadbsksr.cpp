// Keyed search over listing data sets: finding a collection's file (shipped
// compressed, expanded on first use), opening and caching its workspace,
// databases and tables, and the keyed questions the search engine asks. The
// same opening steps on a file the caller names serve the do-not-call and
// not-in-service lists.
#include <string>
#include <utility>

#include "adt/containers/adtzip.h"
#include "adt/files/adtdfs.h"
#include "adt/process/adtnam.h"
#include "adt/types/adterr.h"
#include "dbadbs.h"
#include "dbautl.h"

using namespace kvn;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

// The folder lies on a file system that answers and is a directory there.
// A folder never set is the relative ".", which names no listing folder.
// The machine's file systems answer through one file-system object that
// names no drive, so no question reads the mount table.
bool isreachable(path_t const & folder) {
    if (folder.isrelative()) return false;
    return diskfs_t().getdirent(folder) == ent_dir;
}

// A file (not a directory) of that name exists.
bool exists(file_t const & file) { return diskfs_t().getdirent(path_t(file.getfullname(false), false)) == ent_file; }

// The last change of the file's bytes; false when it cannot be read.
bool modified(file_t const & file, date_t & date) { return diskfs_t().getdate(file, when_modified, date); }

// The cache keys: a database's and a table's names follow the file's name
// with the database name's length in front, so no two pairs of names give
// one key.
string_t dbkey(string_t const & filekey, string_t const & dbsname) {
    return filekey + s8("\t") + s8(std::to_string(dbsname.getlength()).c_str()) + s8(":") + dbsname;
}

string_t tblkey(string_t const & filekey, string_t const & dbsname, string_t const & tblname) {
    return dbkey(filekey, dbsname) + s8("\t") + tblname;
}

// A handle read back from a cached value; false when the value holds
// another type.
template <class P>
bool handleof(union_t const & value, P & handle) {
    if (!value.hastype(P::getdt())) return false;
    P found;
    if (!value.getvalue(static_cast<lvalue_t>(found), true) || found.isnil()) return false;
    handle = found;
    return true;
}

template <class P>
union_t valueof(P const & handle) {
    return union_t(static_cast<rvalue_t>(handle));
}

// Expands the shipped file into a new file beside target and puts it in
// target's place only when the whole expansion succeeded, so a failure
// never leaves a partial file that would look current.
bool expandinto(file_t const & shipped, file_t const & target) {
    diskfs_t const fs;
    file_t const part(target.getpath(), target.getname() + s8(".part"));
    if (!fs.recreate(part)) return false;
    zipper_t zipper;
    bool ok = false;
    try {
        ok = zipper.unzip(shipped.getfullname(false), part.getfullname(false));
    } catch (kvn::error_t const &) {
        ok = false;
    }
    if (ok) ok = fs.replace(part, target);
    if (!ok) fs.trash(part);
    return ok;
}

}  // namespace

// ---- the cache --------------------------------------------------------------------------

bool dbadbs_t::ddbfirst(string_t const & key, union_t & value) {
    std::lock_guard<std::mutex> hold(cachelock);
    if (!ddbcache.hasdata()) return false;
    union_t found;
    if (ddbcache.findfirst(static_cast<rvalue_t>(key), found).isnil()) return false;
    value = found;
    return true;
}

bool dbadbs_t::ddbmap(string_t const & key, union_t const & value, bool replace) {
    if (!value.hasdata()) return false;
    std::lock_guard<std::mutex> hold(cachelock);
    if (!ddbcache.hasdata() && !ddbcache.createmap(sod_increasing, seq_unique, 0)) return false;
    return ddbcache.insert(static_cast<rvalue_t>(key), value.getvalue(), replace);
}

// The handles are let go outside the lock: the tables and databases they
// close write their changes.
void dbadbs_t::ddbempty() {
    map_t held;
    {
        std::lock_guard<std::mutex> hold(cachelock);
        held = std::move(ddbcache);
        ddbcache = map_t();
    }
    held.purgemap();
}

// ---- settings of new and opened storage -------------------------------------------------

tablecinfo_t tablecreateinfo(std::uint32_t share, bool dups) {
    tablecinfo_t ci;
    ci.rankadd = 200;
    ci.cacheadd = 20;
    ci.sharemode = share;
    ci.nodetid = tid_none;
    ci.keyorder = 1;
    ci.valueorder = dups ? 2 : 0;
    return ci;
}

tablecinfo_t dbadbs_t::getcreateinfo(std::uint32_t share, bool dups) { return tablecreateinfo(share, dups); }

tableoinfo_t dbadbs_t::getopeninfo(std::uint32_t share, bool writable) {
    tableoinfo_t oi;
    oi.location = ucard_t(workspace_t::zdbaseid);
    oi.cachereq = 5;
    oi.sharemode = share;
    oi.writable = writable;
    return oi;
}

bool dbadbs_t::initxdb(string_t const & dbsname, string_t const & key, workspace_p const & ws, std::uint32_t share,
                       dbase_p & db) {
    dbase_p made(dbase_t(ws, dbsname, key), true);
    if (made->createdbase(getcreateinfo(share, false)) != workspace_t::zdbaseid) {
        if (made->isopened()) made->purge();
        return false;
    }
    made->setautoclose(true);
    if (!made->commitupdates() || !made->getwkspref().commit()) return false;
    db = made;
    return true;
}

bool dbadbs_t::openxdb(string_t const & dbsname, string_t const & key, workspace_p const & ws, std::uint32_t share,
                       bool writable, dbase_p & db) {
    dbase_p made(dbase_t(ws, dbsname, key), true);
    if (!made->open(getopeninfo(share, writable))) return false;
    made->setautoclose(true);
    db = made;
    return true;
}

// ---- the collection's file --------------------------------------------------------------

bool dbadbs_t::getdwksfile(bool expand, listid_t const & list, file_t & file) {
    if (!isconfinedlist(list)) return false;
    path_t dba, dbx;
    getdbfolders(dba, dbx);
    if (!isreachable(dba) || !isreachable(dbx)) return false;
    string_t const name = getdwksname(list);
    file_t const direct(dba, name + s8(".dbx"));
    if (exists(direct)) {
        file = direct;
        return true;
    }
    file_t const shipped(dba, name + s8(".dba"));
    if (!exists(shipped)) return false;
    file_t const expanded(dbx, name + s8(".dbx"));
    if (exists(expanded)) {
        date_t made, came;
        if (!modified(shipped, came) || !modified(expanded, made)) return false;
        if (!(made < came)) {
            file = expanded;
            return true;
        }
    }
    if (!expand) {
        file = shipped;
        return true;
    }
    if (!expandinto(shipped, expanded)) return false;
    file = expanded;
    return true;
}

// ---- workspaces, databases and tables of a collection -----------------------------------

bool dbadbs_t::getdwks(listid_t const & list, workspace_p & ws, bool & fresh) {
    fresh = false;
    file_t file;
    if (!getdwksfile(true, list, file)) return false;
    string_t const key = file.getfullname(true);
    union_t cached;
    if (ddbfirst(key, cached)) return handleof(cached, ws);
    if (!isreachable(file.getpath())) return false;
    workspace_p made(workspace_t(file.getpath(), file.getname(), 0), true);
    bool isnew = false;
    if (!permitwrite()) {
        if (!made->open(false, sharemode)) return false;
    } else if (!made->createopen(true, sharemode, isnew)) {
        return false;
    }
    if (!ddbmap(key, valueof(made), false)) {
        if (isnew)
            made->closetrash();
        else
            made->close();
        return false;
    }
    fresh = isnew;
    ws = made;
    return true;
}

// The cache is looked up under the file found without expansion; a first
// opening may expand that file, so the handle is entered under the name of
// the file it was opened on, and looked up there first, so that one
// database is never opened twice.
bool dbadbs_t::getddbs(listid_t const & list, string_t const & dbsname, dbase_p & db) {
    file_t file;
    if (!getdwksfile(false, list, file)) return false;
    union_t cached;
    if (ddbfirst(dbkey(file.getfullname(true), dbsname), cached)) return handleof(cached, db);
    workspace_p ws;
    bool fresh = false;
    if (!getdwks(list, ws, fresh)) return false;
    if (!getdwksfile(false, list, file)) return false;
    string_t const key = dbkey(file.getfullname(true), dbsname);
    if (ddbfirst(key, cached)) return handleof(cached, db);
    dbase_p made;
    bool const opened = fresh ? initxdb(dbsname, getlistkey(), ws, sharemode, made)
                              : openxdb(dbsname, getlistkey(), ws, sharemode, permitwrite(), made);
    if (!opened) return false;
    made->setautoclose(true);
    if (!ddbmap(key, valueof(made), false)) {
        made->close();
        return false;
    }
    db = made;
    return true;
}

bool dbadbs_t::getdtable(bool dups, dsetname_t const & dset, table_p & table) {
    file_t file;
    if (!getdwksfile(false, dset.list, file)) return false;
    union_t cached;
    if (ddbfirst(tblkey(file.getfullname(true), dset.dbsname, dset.tblname), cached)) return handleof(cached, table);
    dbase_p db;
    if (!getddbs(dset.list, dset.dbsname, db)) return false;
    if (!getdwksfile(false, dset.list, file)) return false;
    string_t const key = tblkey(file.getfullname(true), dset.dbsname, dset.tblname);
    if (ddbfirst(key, cached)) return handleof(cached, table);
    bool const writable = permitwrite();
    std::uint32_t const share = db->getsharemode();
    table_p made(table_t(dset.tblname, db), true);
    bool created = false;
    if (!made->opentable(getopeninfo(share, writable))) {
        if (!writable) return false;
        if (!made->createtable(getcreateinfo(share, dups), tid_none, tid_none)) return false;
        created = true;
        made->setautoclose(true);
        if (!made->commitupdates()) {
            made->purge();
            return false;
        }
    }
    made->setautoclose(true);
    if (!ddbmap(key, valueof(made), false)) {
        if (created)
            made->purge();
        else
            made->close();
        return false;
    }
    table = made;
    return true;
}

// ---- the same on a file the caller names ------------------------------------------------

bool dbadbs_t::getuwks(file_t const & file, workspace_p & ws, bool & fresh) {
    fresh = false;
    union_t cached;
    if (ddbfirst(file.getfullname(false), cached)) return handleof(cached, ws);
    diskfs_t const fs;
    if (file.getpath().isrelative()) return false;
    if (fs.getdirent(file.getpath()) != ent_dir && !fs.create(file.getpath(), false)) return false;
    workspace_p made(workspace_t(file.getpath(), file.getname(), 0), true);
    bool isnew = false;
    if (!made->createopen(true, sharemode, isnew)) return false;
    fresh = isnew;
    ws = made;
    return true;
}

bool dbadbs_t::getudbs(file_t const & file, string_t const & dbsname, dbase_p & db, workspace_p & ws, bool & fresh) {
    fresh = false;
    union_t cached;
    if (ddbfirst(dbkey(file.getfullname(false), dbsname), cached)) return handleof(cached, db);
    workspace_p w;
    bool isnew = false;
    if (!getuwks(file, w, isnew)) return false;
    dbase_p made;
    bool const opened = isnew ? initxdb(dbsname, getlistkey(), w, sharemode, made)
                              : openxdb(dbsname, getlistkey(), w, sharemode, true, made);
    if (!opened) {
        if (isnew) w->closetrash();
        return false;
    }
    made->setautoclose(true);
    db = made;
    ws = w;
    fresh = isnew;
    return true;
}

bool dbadbs_t::getutable(bool dups, file_t const & file, strstr_t const & names, table_p & table) {
    union_t cached;
    if (ddbfirst(tblkey(file.getfullname(false), names.getname(), names.getvalue()), cached))
        return handleof(cached, table);
    dbase_p db;
    workspace_p ws;
    bool fresh = false;
    if (!getudbs(file, names.getname(), db, ws, fresh)) return false;
    std::uint32_t const share = db->getsharemode();
    table_p made(table_t(names.getvalue(), db), true);
    if (!made->opentable(getopeninfo(share, true))) {
        if (!made->createtable(getcreateinfo(share, dups), tid_none, tid_none)) return false;
        made->setautoclose(true);
        if (!made->commitupdates()) {
            made->purge();
            return false;
        }
    }
    made->setautoclose(true);
    table = made;
    return true;
}

bool dbadbs_t::openddb(file_t const & file, diskfs_t const & fs) {
    if (!fs.doesexist(file)) return false;
    workspace_p ws(workspace_t(file.getpath(), file.getname(), 0), true);
    bool fresh = false;
    if (!ws->createopen(false, sharemode, fresh)) return false;
    dbase_p db;
    if (fresh || !openxdb(s8("litedb"), getlistkey(), ws, sharemode, false, db)) {
        ws->close();
        return false;
    }
    // The database opens by its id; the name it was stored under decides.
    bool const named = db->getname() == s8("litedb");
    db->close();
    ws->close();
    return named;
}

// ---- keyed questions --------------------------------------------------------------------

bool dbadbs_t::keycount(dsetname_t const & dset, std::uint32_t & count) {
    csect_t const lock(getcsname(dset), true);
    table_p table;
    if (!lock || !getdtable(dset, table)) return false;
    count = table->getkeycount();
    return true;
}

pospos_t dbadbs_t::keymin(dsetname_t const & dset, union_t & key) {
    csect_t const lock(getcsname(dset), true);
    table_p table;
    if (!lock || !getdtable(dset, table)) return pospos_t();
    union_t found;
    pospos_t const at = table->keymin(found);
    if (at.isnotnil()) key = found;
    return at;
}

pospos_t dbadbs_t::keysucc(dsetname_t const & dset, rvalue_t const & key, union_t & next) {
    csect_t const lock(getcsname(dset), true);
    table_p table;
    if (!lock || !getdtable(dset, table)) return pospos_t();
    union_t found;
    pospos_t const at = table->keysucc(key, found);
    if (at.isnotnil()) next = found;
    return at;
}

pospos_t dbadbs_t::searchmin(dsetname_t const & dset, rvalue_t const & key, union_t & found) {
    csect_t const lock(getcsname(dset), true);
    table_p table;
    if (!lock || !getdtable(dset, table)) return pospos_t();
    union_t got;
    pospos_t const at = table->searchmin(key, got);
    if (at.isnotnil()) found = got;
    return at;
}

bool dbadbs_t::dnldata(dsetname_t const & dset, rvalue_t const & key, std::uint32_t count, variant_t & values) {
    values.destroy();
    if (count == 0) return false;
    csect_t const lock(getcsname(dset), true);
    table_p table;
    if (!lock || !getdtable(dset, table)) return false;
    return table->dnldata(key, false, count, values);
}

bool dbadbs_t::findindex(dsetname_t const & dset, rvalue_t const & key, union_t & value) {
    csect_t const lock(getcsname(dset), true);
    table_p table;
    if (!lock || !getdtable(dset, table)) return false;
    union_t found;
    if (table->findfirst(key, found).isnil()) return false;
    value = found;
    return true;
}

bool dbadbs_t::findindex(dsetname_t const & idxset, rvalue_t const & idxkey, dsetname_t const & dataset,
                         rvalue_t const & datakey, union_t & value) {
    if (findindex(dataset, datakey, value)) return true;
    updateindex(idxset, idxkey, datakey);
    return false;
}

// Removing a value leaves the cursors of the key meaningless, so the walk
// from the last value starts again after each removal.
bool dbadbs_t::updateindex(dsetname_t const & dset, rvalue_t const & key, rvalue_t const & value) {
    if (!permitwrite()) return false;
    csect_t const lock(getcsname(dset), true);
    table_p table;
    if (!lock || !getdtable(dset, table)) return false;
    union_t const wanted(value);
    bool removed = false;
    for (;;) {
        union_t data;
        pospos_t at = table->findlast(key, data);
        while (at.isnotnil() && !(data.hastraits(wanted) && data.comparewith(wanted).eq()))
            at = table->findprev(at, data);
        if (at.isnil()) break;
        if (!table->removeat(at, kop_keepkey)) break;
        removed = true;
    }
    if (removed) table->commitupdates();
    return removed;
}

// ---- the listing date -------------------------------------------------------------------

date_t dbadbs_t::getlistingdate(listid_t const & list) {
    file_t file;
    date_t date = date_t::getepoch(false);
    date_t found;
    if (getdwksfile(false, list, file) && modified(file, found)) date = found;
    return date;
}

bool dbadbs_t::isunknowndate(date_t const & date) { return date.isepoch(false); }
