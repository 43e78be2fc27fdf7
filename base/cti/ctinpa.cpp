// The zone database: the zone depot opened and closed, its configuration
// files read from the archive once and kept, and the questions on the
// indexes and on one exchange; packing a zone folder into a depot file and
// unpacking it again.
#include "cti/ctinpa.h"

#include <string>

#include "adt/files/adtdfs.h"
#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

string_t const & tok(std::uint32_t i) { return npazone_t::gettoken(i); }

// The share mode the zone depot is built with.
constexpr std::uint32_t buildshare = 3;
// The archive's creation settings: nodes per page, cache pages added.
constexpr std::uint32_t archrank = 10;
constexpr std::uint32_t archcacheadd = 3;
// The chunks files are imported in.
constexpr std::uint32_t importchunk = 16384;
// The cache pages an opened archive asks for.
constexpr std::uint32_t openbufct = 10;
// A configuration file of the archive larger than this is refused.
constexpr std::uint64_t maxconfigbytes = 64u << 20;

// The archive's open record: location 0, cache request, share mode, read
// only.
wattleoinfo_t archoinfo(std::uint32_t share) {
    wattleoinfo_t oi{};
    oi.location = 0;
    oi.bufct = openbufct;
    oi.sharemode = share;
    oi.writable = 0;
    return oi;
}

// The whole bytes of a blob, chunk by chunk in key order; false past the
// bound.
bool readblob(blob_t & blob, std::string & bytes) {
    bytes.clear();
    ucard_t key = 0;
    buffer_t chunk;
    for (pospos_t at = blob.movefirst(key, chunk); at.isnotnil(); blob.movenext(at, key, chunk)) {
        std::uint32_t const n = chunk.getsize();
        if (bytes.size() + n > maxconfigbytes) return false;
        if (n != 0) bytes.append(static_cast<char const *>(chunk.gethdl()), n);
    }
    return true;
}

// The fields of a calling-area line, at most four, stripped.
void fieldsof(string_t const & line, string_t (&fields)[4]) {
    dlist_t const parts = line.tokenize(tok(19), false);
    std::uint32_t n = 0;
    for (pos_t q = parts.gethead(); q.isnotnil() && n < 4; parts.movenext(q, true), ++n) {
        fields[n] = parts.getelt(q, 0);
        fields[n].trimin(tok(18));
    }
}

}  // namespace

npazone_t const & npazone_t::sample() {
    static npazone_t const empty;
    return empty;
}

bias_t npazone_t::comparewith(npazone_t const & other) const {
    if (this == &other) return bias_t(cmp_eq);
    if (archid_ != other.archid_) return bias_t::order(archid_, other.archid_);
    return depot_.comparewith(other.depot_);
}

npazone_t::npazone_t() : rbase_(tok(32), tok(31)) { emptycache(); }

npazone_t::npazone_t(strstr_t const & root) : rbase_(root) { emptycache(); }

npazone_t::npazone_t(std::uint32_t share, strstr_t const & root, file_t const & file, string_t const & key)
    : rbase_(root) {
    emptycache();
    open(share, file, key);
}

// The depot closes with its last holder, so a copy that goes leaves the
// database open for the others.
npazone_t::~npazone_t() = default;

void npazone_t::emptycache() { xchgcache_.recreatemap(sod_increasing, seq_unique, 0); }

bool npazone_t::setrbase(strstr_t const & root) {
    if (isopened()) return false;
    rbase_ = root;
    return true;
}

// ---- opening and closing ----

bool npazone_t::openparts(std::uint32_t share, file_t const & file, string_t const & key) {
    if (!depot_.open(false, share, file.getpath(), file.getname(), key)) return false;
    std::uint32_t id = 0;
    if (!depot_.openarch(tok(33), archoinfo(share), id)) return false;
    archid_ = id;
    return loadconfig(true, tok(22), zonecfg_) && loadconfig(true, tok(20), npacfg_) &&
           loadconfig(true, tok(21), regcfg_);
}

bool npazone_t::open(std::uint32_t share, file_t const & file, string_t const & key) {
    if (!close()) return false;
    bool ok = false;
    try {
        ok = openparts(share, file, key);
    } catch (error_t const &) {
        ok = false;
    }
    if (!ok) close();
    return ok;
}

bool npazone_t::close() {
    bool ok = true;
    if (depot_.isopened()) {
        if (archid_ != 0 && !depot_.closearch(archid_)) ok = false;
        archid_ = 0;
        if (!depot_.close()) ok = false;
    }
    archid_ = 0;
    npacfg_.reset();
    regcfg_.reset();
    zonecfg_.reset();
    emptycache();
    return ok;
}

// ---- the indexes ----

void npazone_t::chkhasnpa(string_t const & npa) const {
    if (!hasnpa(npa)) system_t::raise("ctinpa", __LINE__, err_notfound);
}

void npazone_t::chkhasregion(string_t const & region) const {
    if (!hasregion(region)) system_t::raise("ctinpa", __LINE__, err_notfound);
}

void npazone_t::chkhasnxx(string_t const & npa, string_t const & nxx) const {
    if (!hasnxx(npa, nxx)) system_t::raise("ctinpa", __LINE__, err_notfound);
}

void npazone_t::chkhascity(string_t const & region, string_t const & city) const {
    if (!hascity(region, city)) system_t::raise("ctinpa", __LINE__, err_notfound);
}

bool npazone_t::findnxxs(string_t const & npa, dlist_t & list) const {
    if (npacfg_.listentries(npa, list)) return true;
    list.create(tid_string, 1, 25, false);
    return true;
}

bool npazone_t::findcities(string_t const & region, dlist_t & list) const {
    if (regcfg_.listentries(region, list)) return true;
    list.create(tid_string, 1, 25, false);
    return true;
}

// ---- files of the archive ----

bool npazone_t::loadconfig(bool keep, string_t const & name, config_t & config) {
    string_t const key = getbasestr(rbase_) + name;
    union_t held;
    if (xchgcache_.hasdata() && xchgcache_.findfirst(key, held).isnotnil()) {
        if (!held.hastype(tid_config)) return false;
        config = static_cast<config_t const &>(held.getvalue());
        return true;
    }
    // The folder part of the name below the root pair's folder, and its
    // last component, the file's label.
    std::uint32_t const slash = name.rfindch('/');
    string_t const folder = slash == string_t::npos ? string_t() : name.left(slash + 1);
    string_t const label = slash == string_t::npos ? name : name.mid(slash + 1);
    if (label.isempty()) return false;
    path_t const where(string_t(), getbasestr(rbase_) + folder, tok(14), path_t::getstddot(), path_t::getstdcut());
    blob_p blob;
    if (!depot_.locate(archid_, where, label, blob) || blob.isnil()) return false;
    std::string bytes;
    if (!readblob(blob.getobjref(), bytes)) return false;
    config_t read;
    if (!bytes.empty() && !read.loadtext(string_t(buffer_t(bytes.data(), std::uint32_t(bytes.size())), 1)))
        return false;
    if (!keep) xchgcache_.insert(key, read, false);
    config = read;
    return true;
}

bool npazone_t::findxchg(string_t const & name, config_t & config) { return loadconfig(false, name, config); }

// ---- one exchange ----

bool npazone_t::findxchg(bool byregion, strstr_t const & query, strstr_t & entry) const {
    config_t const & index = byregion ? regcfg_ : npacfg_;
    map_t items;
    if (!index.getentmap(query.getname(), query.getvalue(), tok(1), tok(2), false, items)) return false;
    string_t region, file, exch;
    if (byregion)
        region = query.getname();
    else if (!config_t::getmapitem(tok(26), items, region))
        return false;
    if (!config_t::getmapitem(tok(24), items, file) || !config_t::getmapitem(tok(25), items, exch)) return false;
    entry = strstr_t(region + tok(14) + file, exch);
    return true;
}

bool npazone_t::getxchgtext(strstr_t const & entry, std::uint32_t ent, string_t & text) {
    config_t xcfg;
    return findxchg(entry.getname(), xcfg) && xcfg.fetchentry(entry.getvalue(), tok(ent), text);
}

bool npazone_t::getxchgmap(strstr_t const & entry, std::uint32_t ent, map_t & map) {
    config_t xcfg;
    return findxchg(entry.getname(), xcfg) && xcfg.getentmap(entry.getvalue(), tok(ent), tok(1), tok(2), false, map);
}

bool npazone_t::getnpatext(strstr_t const & entry, string_t & text) { return getxchgtext(entry, 4, text); }
bool npazone_t::getlcatext(strstr_t const & entry, string_t & text) { return getxchgtext(entry, 5, text); }
bool npazone_t::getrlcatext(strstr_t const & entry, string_t & text) { return getxchgtext(entry, 6, text); }
bool npazone_t::getnpamap(strstr_t const & entry, map_t & map) { return getxchgmap(entry, 4, map); }

bool npazone_t::getlcamap(strstr_t const & entry, map_t & map) {
    string_t text;
    return getlcatext(entry, text) && gettextmap(entry, text, map);
}

bool npazone_t::getrlcamap(strstr_t const & entry, map_t & map) {
    string_t text;
    return getrlcatext(entry, text) && gettextmap(entry, text, map);
}

bool npazone_t::findin(strstr_t const & entry, std::uint32_t ent, strstr_t const & npanxx, bool & found) {
    string_t text;
    if (!getxchgtext(entry, ent, text)) return false;
    found = haslca(text, npanxx);
    return true;
}

bool npazone_t::gettextmap(strstr_t const & entry, string_t const & text, map_t & map) {
    if (!map.recreatemap(sod_increasing, seq_newestlast, 0)) return false;
    string_t const & name = entry.getname();
    std::uint32_t const slash = name.rfindch('/');
    bool const hasregion = slash != string_t::npos;
    string_t const region = hasregion ? name.left(slash) : string_t();
    dlist_t const lines = text.tokenize(tok(17), false);
    for (pos_t p = lines.gethead(); p.isnotnil(); lines.movenext(p, true)) {
        string_t fields[4];
        fieldsof(lines.getelt(p, 0), fields);
        // A blank line names no exchange.
        if (fields[0].isempty() && fields[1].isempty() && fields[2].isempty() && fields[3].isempty()) continue;
        string_t file = fields[3];
        if (hasregion && file.findch('/') == string_t::npos) file = region + tok(14) + file;
        map.insert(strstr_t(fields[0], fields[1]), strstr_t(file, fields[2]), false);
    }
    return true;
}

bool npazone_t::haslca(string_t const & text, strstr_t const & npanxx) {
    // The area code and the exchange are whole fields of a line: "16;555;"
    // is no part of "416;555;".
    if (npanxx.getname().isempty()) return false;
    dlist_t const lines = text.tokenize(tok(17), false);
    for (pos_t p = lines.gethead(); p.isnotnil(); lines.movenext(p, true)) {
        string_t fields[4];
        fieldsof(lines.getelt(p, 0), fields);
        if (fields[0] == npanxx.getname() && fields[1] == npanxx.getvalue()) return true;
    }
    return false;
}

bool npazone_t::findlca(strstr_t const & entry, strstr_t const & npanxx, bool & found) {
    return findin(entry, 5, npanxx, found);
}

bool npazone_t::findrlca(strstr_t const & entry, strstr_t const & npanxx, bool & found) {
    return findin(entry, 6, npanxx, found);
}

bool npazone_t::getxchginfo(npaxchgi_t item, strstr_t const & entry, string_t & text) {
    std::uint32_t name = 0;
    switch (item) {
        case nxi_city:
            name = 7;
            break;
        case nxi_state:
            name = 8;
            break;
        case nxi_country:
            name = 9;
            break;
        default:
            system_t::raise("ctinpa", __LINE__, err_range);
    }
    map_t info;
    return getxchgmap(entry, 3, info) && config_t::getmapitem(tok(name), info, text);
}

bool npazone_t::getzoneinfo(npazonei_t item, string_t & text) const {
    std::uint32_t name = 0;
    switch (item) {
        case nzi_icode:
            name = 12;
            break;
        case nzi_iaccess:
            name = 13;
            break;
        case nzi_country:
            name = 9;
            break;
        default:
            system_t::raise("ctinpa", __LINE__, err_range);
    }
    map_t info;
    return zonecfg_.getentmap(tok(10), tok(11), tok(1), tok(2), false, info) &&
           config_t::getmapitem(tok(name), info, text);
}

// ---- packing and unpacking ----

bool npazone_t::importpath(path_t const & source, file_t const & file, string_t const & key) {
    if (!reindex(source)) return false;
    depot_t depot;
    bool fresh = false;
    // The depot is always new: a file that held one is discarded first.
    if (!depot.createopen(true, buildshare, file.getpath(), file.getname(), key, fresh)) return false;
    if (!fresh) {
        depot.closetrash();
        if (!depot.createopen(true, buildshare, file.getpath(), file.getname(), key, fresh) || !fresh) {
            if (depot.isopened()) depot.closetrash();
            return false;
        }
    }
    bool ok = false;
    try {
        wattlecinfo_t ci{};
        ci.rank = archrank;
        ci.cacheadd = archcacheadd;
        std::uint32_t id = 0;
        if (depot.createarch(tok(33), ci, id)) {
            pospos_t const root = depot.makeroot(id, rbase_.getname());
            pospos_t const base = root.isnil() ? root : depot.createpath(id, getbasepath(rbase_), root);
            // The import names the node after the source folder; the files
            // belong under the root pair's folder, so it takes that name
            // again.
            ok = base.isnotnil() &&
                 depot.importpath(archnodesl_t(id, base, 0), source, importchunk, depot_t::nolimit) == 0 &&
                 depot.setnodename(id, base, rbase_.getvalue()) && depot.closearch(id);
        }
        ok = depot.close() && ok;
    } catch (error_t const &) {
        ok = false;
    }
    if (!ok) {
        if (depot.isopened()) depot.closetrash();
        diskfs_t fs;
        if (diskfs_t::lookup(file.getpath(), fs) && fs.isnamed()) fs.trash(file);
    }
    return ok;
}

bool npazone_t::exportpath(file_t const & file, string_t const & key, path_t const & target) {
    depot_t depot;
    if (!depot.open(false, 0, file.getpath(), file.getname(), key)) return false;
    bool ok = false;
    try {
        std::uint32_t id = 0;
        if (depot.openarch(tok(33), archoinfo(0), id)) {
            // The zone folder's files, in the layout they were imported from.
            pospos_t const base = depot.mappath(id, getbasepath(rbase_));
            ok = base.isnotnil() && depot.exportpath(archnodesl_t(id, base, 0), target, false) == 0 &&
                 depot.closearch(id);
        }
    } catch (error_t const &) {
        ok = false;
    }
    return depot.close() && ok;
}

}  // namespace kvn
