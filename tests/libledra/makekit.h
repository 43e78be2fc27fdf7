// Helpers of the listing builder's tests: texts of one byte a character,
// the sample collection's names, a collection's tables read back through
// the storage classes, and an engine whose listing folders come from a
// configuration, as power-up sets them.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "adt/containers/adtuni.h"
#include "adt/containers/adtvnt.h"
#include "adt/files/adtcfg.h"
#include "adt/files/adtfsy.h"
#include "adt/text/adtpth.h"
#include "adt/types/adtstr.h"
#include "dbadbs.h"
#include "dbamak.h"
#include "filekit.h"
#include "ledrakit.h"
#include "pod/poddbs.h"
#include "pod/podtbl.h"

namespace makekit {

using namespace kvn;

inline string_t text(std::string const & t) {
    return t.empty() ? string_t() : strhdl_t::init(t.data(), 1, std::uint32_t(t.size()));
}
inline std::string bytes(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i));
    return out;
}
inline path_t folder(std::string const & p) { return path_t(text(p), true); }

inline listid_t sampleid() {
    listid_t l;
    l.province = text("on");
    l.community = text("toronto");
    l.npa = text("416");
    l.category = text("bus");
    return l;
}

// The collection's database and tables in a file, opened read-only.
struct reader_t {
    workspace_p w;
    dbase_p db;

    bool open(std::string const & dir, std::string const & name, std::string const & key = "quibdot") {
        w = workspace_p(workspace_t(folder(dir), text(name), 0), true);
        db = dbase_p(dbase_t(w, text("litedb"), text(key)), true);
        tableoinfo_t oi{};
        oi.location = 10;
        oi.cachereq = 5;
        oi.sharemode = 3;
        oi.writable = false;
        return db->open(oi);
    }
    // Every key of the table with its values, in the table's order.
    std::vector<std::pair<std::string, std::vector<union_t>>> entries(std::string const & table) {
        std::vector<std::pair<std::string, std::vector<union_t>>> out;
        table_t t(text(table), db);
        tableoinfo_t oi{};
        oi.cachereq = 5;
        oi.sharemode = 3;
        oi.writable = false;
        if (!t.opentable(oi)) {
            ADD_FAILURE() << "no table " << table;
            return out;
        }
        union_t key, data;
        for (pospos_t c = t.movefirst(key, data); c.isnotnil(); t.movenext(c, key, data)) {
            string_t k;
            EXPECT_TRUE(key.getvalue(lvalue_t(k), true));
            if (out.empty() || out.back().first != bytes(k)) out.push_back({bytes(k), {}});
            out.back().second.push_back(data);
        }
        t.closetable();
        return out;
    }
};

inline std::string stringof(union_t const & u) {
    string_t s;
    EXPECT_TRUE(u.getvalue(lvalue_t(s), true));
    return bytes(s);
}

// The engine with its folders set from a configuration, as power-up sets
// them.
class folderengine_t : public dbadbs_t {
public:
    using dbadbs_t::setdbpaths;
};

// The distinct stored texts of a field with the keys of their listings, in
// the order of the set.
inline std::map<std::string, std::vector<std::string>> indexof(listingset_t const & set, listfield_t field) {
    std::map<std::string, std::vector<std::string>> out;
    for (listing_t const & l : set.listings) {
        std::string const f = storedfield(field, l.fields[field]);
        if (!f.empty()) out[f].push_back(l.key);
    }
    return out;
}

inline std::vector<std::string> textsof(variant_t const & values) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < values.getcount(); ++i) {
        string_t s;
        EXPECT_TRUE(values.getvalueat(i, lvalue_t(s), true));
        out.push_back(bytes(s));
    }
    return out;
}

// The engine's listing folders: shipped files in dba, expansions in dbx.
inline bool setfolders(folderengine_t & engine, ledrakit::home_t const & home, std::string const & dba,
                       std::string const & dbx) {
    kvntest::putfile(home.path("engine.cfg"),
                     ledrakit::settings(ledrakit::entry("path", "dba=" + dba + "&dbx=" + dbx)));
    config_t config;
    return config.loadfrom(file_t(folder(home.folder()), text("engine.cfg"))) && engine.setdbpaths(config);
}

}  // namespace makekit
