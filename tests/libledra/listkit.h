// Small listing collections for the engine's tests, made with the storage
// classes: a workspace file whose first database holds tables of text keys,
// each key with its text values in order, and the same file compressed as a
// shipped ".dba". Also an engine whose protected members the tests reach, a
// site depot made from a folder, and a zone depot made from the zone
// fixture.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../cti/npakit.h"
#include "adt/containers/adtzip.h"
#include "adt/files/adtcfg.h"
#include "adt/files/adtfsy.h"
#include "cti/ctinpa.h"
#include "dbadbs.h"
#include "filekit.h"
#include "ledrakit.h"
#include "pod/podarc.h"
#include "pod/poddbs.h"
#include "pod/podtbl.h"
#include "tablekit.h"

namespace listkit {

using ledrakit::s8;
using ledrakit::text;

inline kvn::string_t t8(std::string const & t) { return kvn::strhdl_t::init(t.data(), 1, std::uint32_t(t.size())); }
inline kvn::path_t folderof(std::string const & dir) { return kvn::path_t(t8(dir), true); }

// A table: each key with its values, in the order they are stored.
using rows_t = std::vector<std::pair<std::string, std::vector<std::string>>>;
using tables_t = std::map<std::string, rows_t>;

// Writes the workspace file name in dir: database dbsname enciphered with
// key, one table of text keys (several values a key kept in order) per
// entry. False when a step fails.
inline bool writecollection(std::string const & dir, std::string const & name, tables_t const & tables,
                            std::string const & dbsname = "litedb", std::string const & key = "quibdot") {
    std::filesystem::create_directories(dir);
    kvn::workspace_p w(kvn::workspace_t(folderof(dir), t8(name), 0), true);
    bool fresh = false;
    if (!w->createopen(true, 0, fresh) || !fresh) return false;
    kvn::dbase_p db(kvn::dbase_t(w, t8(dbsname), t8(key)), true);
    if (db->createdbase(kvntest::tablerecord(0, 0, 0)) != kvn::workspace_t::zdbaseid) return false;
    if (!db->commitupdates()) return false;
    for (auto const & [tblname, rows] : tables) {
        kvn::table_p t(kvn::table_t(t8(tblname), db), true);
        if (!t->createtable(kvntest::tablerecord(0, 0, 2), kvn::tid_none, kvn::tid_none)) return false;
        for (auto const & [k, values] : rows) {
            kvn::string_t const ks = t8(k);
            if (values.empty() && !t->insertkey(static_cast<kvn::rvalue_t>(ks), false)) return false;
            for (std::string const & v : values) {
                kvn::string_t const vs = t8(v);
                if (!t->insert(static_cast<kvn::rvalue_t>(ks), static_cast<kvn::rvalue_t>(vs), false)) return false;
            }
        }
        if (!t->commitupdates() || !t->closetable()) return false;
    }
    return db->close() && w->close();
}

// The file compressed as a shipped file.
inline bool ship(std::string const & from, std::string const & to) {
    kvn::zipper_t z;
    return z.zip(t8(from), t8(to), 4096);
}

// The engine with its protected members open to the tests.
class probe_t : public dbadbs_t {
public:
    using dbadbs_t::ddbfirst;
    using dbadbs_t::ddbmap;
    using dbadbs_t::getcsname;
    using dbadbs_t::getdbfolders;
    using dbadbs_t::getdncpath;
    using dbadbs_t::getdtable;
    using dbadbs_t::getdwks;
    using dbadbs_t::getdwksfile;
    using dbadbs_t::getdwksname;
    using dbadbs_t::getflags;
    using dbadbs_t::gethdfolders;
    using dbadbs_t::getutable;
    using dbadbs_t::getzonepath;
    using dbadbs_t::isconfinedfield;
    using dbadbs_t::lockdepot;
    using dbadbs_t::openddb;
    using dbadbs_t::permitwrite;
    using dbadbs_t::setdbpaths;
    using dbadbs_t::setdiscpaths;
    using dbadbs_t::setflagonoff;
    using dbadbs_t::setflags;
    using dbadbs_t::unlockdepot;
    using dbadbs_t::updateindex;

    // The site depot's lock made one that can no longer be taken.
    void cancelsitelock() {
        sitelock.awaitlock();
        sitelock.cancel();
    }
    std::uint32_t cached() {
        std::lock_guard<std::mutex> hold(cachelock);
        return ddbcache.hasdata() ? ddbcache.getkeycount() : 0;
    }
};

// A configuration held in memory, read from the text of a settings file.
inline kvn::config_t configof(std::string const & dir, std::string const & entries) {
    std::string const path = dir + "/engine.cfg";
    kvntest::putfile(path, ledrakit::settings(entries));
    kvn::config_t cfg;
    EXPECT_TRUE(cfg.loadfrom(kvn::file_t(folderof(dir), s8("engine.cfg"))));
    return cfg;
}

// A site depot file in dir made from the folder: its archive "documents"
// with a root node (by default "site") holding the folder's files and
// subfolders, files stored in chunks of chunk bytes.
inline bool writedepot(std::string const & dir, std::string const & name, std::string const & from, std::uint32_t chunk,
                       char const * rootname = "site") {
    kvn::depot_t d;
    bool fresh = false;
    if (!d.createopen(true, 0, folderof(dir), t8(name), kvn::string_t(), fresh)) return false;
    kvn::wattlecinfo_t ci{};
    ci.rank = 16;
    std::uint32_t id = 0;
    if (!d.createarch(s8("documents"), ci, id)) return false;
    kvn::pospos_t const root = d.makeroot(id, s8(rootname));
    if (d.importpath(kvn::archnodesl_t(id, root, 0), folderof(from), chunk, kvn::depot_t::nolimit) != 0) return false;
    return d.close();
}

// The zone fixture packed as "canada.zdb" in dir under the engine's root
// pair, enciphered with key.
inline bool writezonedepot(std::string const & dir, std::string const & scratch, std::string const & key = "brisk") {
    npakit::writezone(scratch);
    kvn::npazone_t z(kvn::strstr_t(s8("root"), s8("can")));
    return z.importpath(folderof(scratch), kvn::file_t(folderof(dir), s8("canada.zdb")), t8(key));
}

}  // namespace listkit
