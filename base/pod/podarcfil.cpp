// The depot's files: blobs in the slots of archive nodes, their cache, and
// whole disk folders imported into an archive and exported from it.
#include <string>
#include <utility>
#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/files/adtdir.h"
#include "adt/files/adtfsy.h"
#include "adt/time/adtclk.h"
#include "adt/time/adtdte.h"
#include "adt/types/adterr.h"
#include "pod/podarc.h"
#include "pod/poddbs.h"
#include "pod/podrcs.h"

namespace kvn {

namespace {

// A registered blob class: blob_t or a class derived from it. Type numbers
// read from a slot come from the file, so they are tested before anything
// is built from them.
bool isblobtid(typeid_t t) {
    if (t == tid_blob) return true;
    return curator_t::isvalid(t) && curator_t::lookup(tid_blob).isbaseof(t);
}

// A new object of a blob class, or nil.
blob_p makeblob(typeid_t t) {
    if (!isblobtid(t)) return blob_p();
    return blob_p::upcast(curator_t::lookup(t).makeinstance(true), true);
}

std::uint64_t chunklimit(std::uint32_t maxchunks) {
    return maxchunks == depot_t::nolimit ? blob_t::nolimit : std::uint64_t(maxchunks);
}

// Every chunk of the blob is empty: the file it holds has no bytes.
// The bytes of all the blob's chunks together.
std::uint64_t bytesheld(blob_t & b) {
    ucard_t key = 0;
    buffer_t bytes;
    std::uint64_t total = 0;
    for (pospos_t at = b.movefirst(key, bytes); at.isnotnil(); at = b.movenext(at, key, bytes))
        total += bytes.getsize();
    return total;
}

}  // namespace

bool depot_t::isplainname(string_t const & name) {
    std::string bytes;
    if (name.isempty() || !sysenv_t::toutf8(name, bytes)) return false;
    if (bytes == "." || bytes == "..") return false;
    return bytes.find('/') == std::string::npos && bytes.find('\0') == std::string::npos;
}

// ---- the blob cache ---------------------------------------------------------------------

depot_t::blobkey_t depot_t::keyof(blob_t const & blob) {
    return blobkey_t(blob.getdbaseid(), blob.getname(), std::uint32_t(blob.getvt()));
}

// A full cache is emptied first: the blobs released close by their
// settings.
void depot_t::encache(blob_p const & blob) const {
    if (blob.isnil()) return;
    if (cache_.size() >= cachelimit) cache_.clear();
    cache_[keyof(blob.getobj())] = blob;
}

void depot_t::decache(blob_p const & blob) const {
    if (blob.isnil()) return;
    cache_.erase(keyof(blob.getobj()));
}

bool depot_t::fetchcached(archnodesl_t const & loc, oid_t const & oid, blob_p & blob) const {
    archive_t const & a = harch(loc.archid);
    auto const it = cache_.find(blobkey_t(a.getdbaseid(), oid.getname(), std::uint32_t(oid.gettypeid())));
    if (it == cache_.end()) return false;
    blob = it->second;
    return true;
}

bool depot_t::slotoid(archive_t const & arch, archnodesl_t const & loc, oid_t & oid) {
    archive_t & a = const_cast<archive_t &>(arch);
    if (loc.slot >= a.getnslots(loc.node)) return false;
    union_t item;
    if (!a.getitem(loc.node, loc.slot, item) || !item.hastype(tid_oid)) return false;
    return item.getvalue(lvalue_t(oid), true);
}

// ---- single files -----------------------------------------------------------------------

// The slot is looked at before anything is made, so a refused create
// leaves no table behind.
bool depot_t::create(archnodesl_t const & loc, string_t const & label, tablecinfo_t const & ci, blob_p & blob) {
    archive_t & a = parch(loc.archid);
    if (loc.slot >= a.getnslots(loc.node)) KVN_RAISE(err_index);
    union_t held;
    if (a.getitem(loc.node, loc.slot, held) && held.hasdata()) return false;
    typeid_t const t = blob.isnil() ? tid_blob : blob->getvt();
    blob = makeblob(t);
    if (blob.isnil()) return false;
    blob_t & b = blob.getobjref();
    dbase_p const & db = a.getdbase();
    if (db.isnil() || !db->isopened()) return false;
    // The table naming rule of the database: "tmp$", the time stamp and
    // "$xxx" while the catalogue holds a table of the class so named.
    b.setdbase(db);
    string_t const name = b.gettempname();
    if (!b.setnamedb(name, db) || !b.create(ci)) return false;
    b.setautoclose(true);
    b.setlabel(label);
    encache(blob);
    a.setvalue(loc.node, loc.slot, rvalue_t(b.getoid()));
    return true;
}

bool depot_t::maketemp(archnodesl_t const & loc, tablecinfo_t const & ci, blob_p & blob) {
    if (!create(loc, date_t::gettimestamp(), ci, blob)) return false;
    blob->setautopurge(true);
    return true;
}

bool depot_t::fetch(archnodesl_t const & loc, blob_p & blob) const {
    archive_t const & a = harch(loc.archid);
    oid_t oid;
    if (!slotoid(a, loc, oid)) return false;
    tableoinfo_t const oi = getarchoinfo(loc.archid, writable(), sharemode());
    if (fetchcached(loc, oid, blob)) {
        if (blob->isopened()) return true;
        blob_t & b = blob.getobjref();
        if (b.open(oi)) {
            b.setautoclose(true);
            return true;
        }
        decache(blob);
        return false;
    }
    blob = makeblob(oid.gettypeid());
    if (blob.isnil()) return false;
    blob_t & b = blob.getobjref();
    if (!b.setnamedb(oid.getname(), a.getdbase()) || !b.open(oi)) return false;
    encache(blob);
    b.setautoclose(true);
    return true;
}

bool depot_t::purge(archnodesl_t const & loc) {
    blob_p blob;
    if (!fetch(loc, blob) || blob.isnil()) return false;
    decache(blob);
    if (!blob->purge()) return false;
    return parch(loc.archid).removeslots(loc.node, loc.slot, 1);
}

bool depot_t::findslot(archnodesl_t const & loc, string_t const & label, archnodesl_t & found) const {
    std::uint32_t const count = rarch(loc.archid).getnslots(loc.node);
    for (std::uint32_t s = loc.slot; s < count; ++s) {
        archnodesl_t const at(loc.archid, loc.node, s);
        blob_p blob;
        if (!fetch(at, blob) || blob.isnil()) continue;
        if (blob->getlabel() == label) {
            found = at;
            return true;
        }
    }
    return false;
}

bool depot_t::findnode(archnodesl_t const & loc, string_t const & label, archnodesl_t & found) const {
    if (findslot(loc, label, found)) return true;
    archive_t const & a = harch(loc.archid);
    queue_t q = a.bfstart(loc.node);
    a.bfnext(q, nolimit);
    for (pospos_t x = a.bfnext(q, nolimit); x.isnotnil(); x = a.bfnext(q, nolimit))
        if (findslot(archnodesl_t(loc.archid, x, 0), label, found)) return true;
    return false;
}

bool depot_t::maplabel(std::uint32_t id, path_t const & path, string_t const & label, archnodesl_t & found) const {
    pospos_t const node = harch(id).mappath(path);
    if (node.isnil()) return false;
    return findslot(archnodesl_t(id, node, 0), label, found);
}

bool depot_t::locate(std::uint32_t id, path_t const & path, string_t const & label, blob_p & blob) const {
    archnodesl_t found;
    return maplabel(id, path, label, found) && fetch(found, blob);
}

// ---- export -----------------------------------------------------------------------------

std::uint32_t depot_t::countfiles(archive_t & arch, pospos_t const & node) const {
    std::uint32_t files = 0;
    queue_t q = arch.bfstart(node);
    for (pospos_t x = arch.bfnext(q, nolimit); x.isnotnil(); x = arch.bfnext(q, nolimit)) {
        std::uint32_t const count = arch.getnslots(x);
        for (std::uint32_t s = 0; s < count; ++s) {
            oid_t oid;
            if (slotoid(arch, archnodesl_t(0, x, s), oid)) ++files;
        }
    }
    return files;
}

// Names come from the depot, which came from anywhere: each must be one
// plain name before it joins the folder's path.
std::uint32_t depot_t::exportfiles(archive_t & arch, archnodesl_t const & loc, diskfs_t const & fs,
                                   path_t const & folder, bool descending) {
    std::uint32_t failed = 0;
    std::uint32_t const count = arch.getnslots(loc.node);
    for (std::uint32_t s = 0; s < count; ++s) {
        blob_p blob;
        if (!fetch(archnodesl_t(loc.archid, loc.node, s), blob) || blob.isnil()) continue;
        blob_t & b = blob.getobjref();
        if (!isplainname(b.getlabel())) {
            ++failed;
            continue;
        }
        file_t const file(folder, b.getlabel());
        if (!fs.create(file, true)) {
            ++failed;
            continue;
        }
        // A file is exported when all its bytes are written: one cut short
        // by a failed write counts as failed and goes.
        if (b.saveto(file, descending) != bytesheld(b)) {
            ++failed;
            fs.trash(file);
        }
    }
    return failed;
}

std::uint32_t depot_t::exportpath(archnodesl_t const & loc, path_t const & folder, bool descending) {
    archive_t & a = parch(loc.archid);
    a.chkisallocd(loc.node);
    diskfs_t const fs;
    std::uint32_t failed = 0;
    std::vector<std::pair<pospos_t, path_t>> stack{{loc.node, folder}};
    while (!stack.empty()) {
        auto const [node, path] = stack.back();
        stack.pop_back();
        // Every node is a folder, one without files too.
        fs.create(path, false);
        failed += exportfiles(a, archnodesl_t(loc.archid, node, 0), fs, path, descending);
        for (pospos_t c = a.firstchild(node); c.isnotnil(); c = a.nextchild(c)) {
            string_t const name = a.getnodename(c);
            path_t sub(path);
            if (!isplainname(name) || !sub.appendconfined(name)) {
                failed += countfiles(a, c);
                continue;
            }
            stack.emplace_back(c, sub);
        }
    }
    return failed;
}

// ---- import -----------------------------------------------------------------------------

// Each file's table is written when its load is done and committed with
// the whole import: one commit, so a crash leaves the depot as it was
// before the import, and the file is synced once, not once a file.
std::uint32_t depot_t::importfiles(diskfs_t const & fs, path_t const & folder, archive_t & arch,
                                   archnodesl_t const & loc, std::uint32_t chunksize, std::uint32_t maxchunks) {
    folder_t const listing = fs.explore(folder);
    std::uint32_t const n = listing.getcount();
    if (n == 0) return 0;
    std::uint32_t const first = arch.insertslots(loc.node, n);
    std::uint32_t failed = 0;
    std::uint32_t i = 0;
    dlist_t const & files = listing.getlist();
    for (pos_t p = files.gethead(); p.isnotnil() && i < n; files.movenext(p, true), ++i) {
        file_t const & file = static_cast<file_t const &>(files.getelt(p, 0));
        archnodesl_t const at(loc.archid, loc.node, first + i);
        blob_p blob;
        if (!create(at, file.getname(), getblobcinfo(sharemode()), blob)) {
            ++failed;
            continue;
        }
        blob_t & b = blob.getobjref();
        decache(blob);
        b.setautoclose(false);
        std::uint64_t const loaded = b.loadfrom(file, chunksize, chunklimit(maxchunks));
        // An empty file leaves one empty chunk; one that could not be read
        // leaves none.
        bool const empty = loaded == 0 && b.loadcomplete() && b.getnsegments() == 1;
        if (((loaded > 0 && b.loadcomplete()) || empty) && b.closetable()) {
            arch.setvalue(at.node, at.slot, rvalue_t(b.getoid()));
            continue;
        }
        ++failed;
        b.purge();
    }
    return failed;
}

// The files of every folder of the tree: what an import that could not be
// committed failed to store.
std::uint32_t depot_t::importedcount(diskfs_t const & fs, dir_t const & tree) {
    std::uint32_t files = 0;
    std::vector<pos_t> todo{tree.getroot()};
    for (std::size_t i = 0; i < todo.size(); ++i) {
        files += fs.explore(tree.getfolder(todo[i], 0).getfullpath()).getcount();
        for (pos_t sub = tree.getchild(todo[i]); sub.isnotnil(); sub = tree.getnext(sub)) todo.push_back(sub);
    }
    return files;
}

std::uint32_t depot_t::importpath(archnodesl_t const & loc, path_t const & folder, std::uint32_t chunksize,
                                  std::uint32_t maxchunks) {
    archive_t & a = parch(loc.archid);
    a.chkisallocd(loc.node);
    diskfs_t const fs;
    dir_t const tree = fs.discover(folder, nolimit);
    pos_t const top = tree.getroot();
    if (top.isnil()) return 0;
    if (!a.isroot(loc.node)) a.setnodename(loc.node, tree.getfolder(top, 0).getname());
    std::uint32_t failed = importfiles(fs, tree.getfolder(top, 0).getfullpath(), a, loc, chunksize, maxchunks);
    std::vector<std::pair<pos_t, pospos_t>> stack{{top, loc.node}};
    while (!stack.empty()) {
        auto const [dir, node] = stack.back();
        stack.pop_back();
        pospos_t previous;
        for (pos_t sub = tree.getchild(dir); sub.isnotnil(); sub = tree.getnext(sub)) {
            folder_t const & f = tree.getfolder(sub, 0);
            pospos_t const made = previous.isnil() ? a.adddown(node, 1) : a.addnext(previous, 1);
            a.setnodename(made, f.getname());
            failed += importfiles(fs, f.getfullpath(), a, archnodesl_t(loc.archid, made, 0), chunksize, maxchunks);
            stack.emplace_back(sub, made);
            previous = made;
        }
    }
    // Nothing of the import lasts unless the commit does.
    if (!a.commitupdates()) return importedcount(fs, tree);
    return failed;
}

}  // namespace kvn
