// Tables in a file of a test's temporary folder. The database is a bare
// catalogue: the location of its header lives in one root of the workspace
// (catroot), where the catalogue keeps it up to date as the header moves, so
// tables are made, committed and opened again without database ids. Shared
// by the tests, the table benchmark and the table fuzz harness.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "adt/text/adtpth.h"
#include "pod/poddbs.h"
#include "pod/podtbl.h"
#include "testcurator.h"

namespace kvntest {

class bardb_t : public kvn::dbase_t {
public:
    static constexpr kvn::typeid_t number = kvn::typeid_t(3401);
    // The workspace root that leads to the catalogue's header.
    static constexpr std::uint32_t catroot = 5;

    bardb_t() = default;
    bardb_t(kvn::workspace_p const & w, kvn::string_t const & name, kvn::string_t const & key)
        : dbase_t(w, name, key) {}
    kvn::typeid_t getvt() const override { return number; }

    bool haslivedb() const override { return hasworkspace(false) && getwksp().isopened(); }
    kvn::dbase_t & getdbsref() override { return *this; }
    kvn::dbase_t const & getdbs() const override { return *this; }
    bool findspot(kvn::tableoinfo_t const & oinfo, kvn::ucard_t & spot) override {
        spot = oinfo.location;
        return true;
    }
    bool docommit() override { return getwkspref().commit(); }
    bool deregist() override { return getwkspref().setroot(catroot, 0); }
    bool regist(kvn::ucard_t const & spot) override { return getwkspref().setroot(catroot, spot); }
    bool reregist(kvn::string_t const &) override { return true; }
};

// bardb_t's descriptor, registered once, so handles copy it whole.
inline void describebardb() {
    static auto * d = [] {
        auto * c = new registeredof_t<bardb_t>(bardb_t::number, false, true);
        c->setbases({kvn::tid_dbase});
        return c;
    }();
    (void)d;
}

inline kvn::string_t tabletext(std::string const & t) { return kvn::strhdl_t::init(t.c_str(), 1, 0); }

// The string's characters, one byte each.
inline std::string stdtext(kvn::string_t const & s) {
    kvn::string_t narrow;
    if (!s.narrow(1, narrow)) return std::string();
    kvn::strhdl_t const h = narrow.getstrhdl();
    return h.getptr() == nullptr ? std::string() : std::string(static_cast<char const *>(h.getptr()), h.getbytes());
}

// The create record of a table: rank 7 + rankadd, ring 8 + cacheadd, keys
// ascending unless keyorder says otherwise, the value order given.
inline kvn::tablecinfo_t tablerecord(std::uint32_t rankadd, std::uint32_t cacheadd, std::uint32_t valueorder,
                                     std::uint32_t keyorder = 1, kvn::typeid_t node = kvn::tid_none) {
    kvn::tablecinfo_t ci;
    ci.rankadd = rankadd;
    ci.cacheadd = cacheadd;
    ci.sharemode = 0;
    ci.nodetid = node;
    ci.keyorder = keyorder;
    ci.valueorder = valueorder;
    return ci;
}

inline kvn::tableoinfo_t openrecord(kvn::ucard_t location, std::uint32_t cachereq = 0, bool writable = true) {
    kvn::tableoinfo_t oi;
    oi.location = location;
    oi.cachereq = cachereq;
    oi.sharemode = 0;
    oi.writable = writable;
    return oi;
}

// A table with its node plumbing open to the test, to look at and damage
// the nodes it holds.
class probetable_t : public kvn::table_t {
public:
    using table_t::initassign;
    using table_t::loadnode;
    using table_t::table_t;

    // Node c of the root's children, loaded.
    kvn::tblnode_t & childofroot(std::uint32_t c) {
        initassign();
        return loadnode(getrootref().getlchild(c));
    }
    // The entry counts of the root's children, in order.
    std::vector<std::uint32_t> childsizes() {
        std::vector<std::uint32_t> sizes;
        if (getrootref().isleaf()) return sizes;
        for (std::uint32_t c = 0; c <= getrootref().getct(); ++c) sizes.push_back(childofroot(c).getct());
        return sizes;
    }
};

// How many cells the database's workspace holds allocated: a purge that
// gives back every cell it took brings the count back to where it was.
inline std::uint32_t allocations(kvn::dbase_t const & db) {
    std::uint32_t n = 0;
    kvn::spoff_t cursor;
    kvn::workspace_t const & ws = db.getwksp();
    for (kvn::ucard_t s = ws.firstalloc(cursor); s != kvn::cellar_t::nil; s = ws.nextalloc(cursor)) ++n;
    return n;
}

// The database of the file name in dir: with create, the file and its
// catalogue made when missing (and committed); otherwise both opened, for
// writing or only for reading. Nil when any step fails.
inline kvn::dbase_p opendb(std::string const & dir, std::string const & name, bool create, bool writable = true,
                           std::string const & key = "tulip") {
    describebardb();
    kvn::workspace_p w(kvn::workspace_t(kvn::path_t(tabletext(dir), true), tabletext(name), 0), true);
    kvn::dbase_p db(bardb_t(w, tabletext("catalogue"), tabletext(key)), true);
    kvn::workspace_t & ws = db->getwkspref();
    bool fresh = false;
    if (create ? !ws.createopen(true, 0, fresh) : !ws.open(writable, 0)) return kvn::dbase_p();
    kvn::ucard_t const spot = ws.getroot(bardb_t::catroot);
    if (spot == 0) {
        if (!create || !db->createtable(tablerecord(0, 0, 0), kvn::tid_none, kvn::tid_none) || !db->commitupdates())
            return kvn::dbase_p();
        return db;
    }
    if (!db->opentable(openrecord(spot, 0, writable))) return kvn::dbase_p();
    return db;
}

}  // namespace kvntest
