// The zone database over a small zone folder packed into a depot file:
// the indexes, exchanges found by whole area codes, exchanges, regions and
// cities, an exchange's lists and information, the zone's information, the
// closed database, the root pair, the folder unpacked again equal to the
// one packed, and the calling-area text read as a map.
#include "cti/ctinpa.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/types/adtsys.h"
#include "filekit.h"
#include "kvntest.h"
#include "npakit.h"
#include "textkit.h"

using namespace kvn;

namespace {

namespace fs = std::filesystem;

using textkit::s8;
using textkit::std8;

path_t folderof(std::string const & p) { return path_t(s8(p), false); }
strstr_t pair(char const * a, char const * b) { return strstr_t(s8(a), s8(b)); }

// Every file below the folder, by its path relative to it, with its bytes.
std::map<std::string, std::string> treeof(std::string const & root) {
    std::map<std::string, std::string> out;
    for (auto const & e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) out[fs::relative(e.path(), root).string()] = kvntest::getfile(e.path().string());
    return out;
}

class ZoneDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        npakit::writezone(source());
        ASSERT_TRUE(npazone_t().importpath(folderof(source()), depotfile(), key));
        ASSERT_TRUE(zone.open(0, depotfile(), key));
    }
    std::string source() const { return dir.path() + "/zone"; }
    file_t depotfile() const { return file_t(folderof(dir.path()), s8("canada.zdb")); }

    // Any key: the zone's key is the caller's.
    string_t const key = s8("test-zone-key");
    kvntest::tempdir_t dir;
    npazone_t zone;
};

TEST_F(ZoneDatabase, AnswersFromItsIndexes) {
    EXPECT_TRUE(zone.isopened());
    EXPECT_EQ(6u, zone.countnpas());
    EXPECT_EQ(3u, zone.countregions());
    EXPECT_TRUE(zone.hasnpa(s8("416")));
    EXPECT_FALSE(zone.hasnpa(s8("41")));
    EXPECT_TRUE(zone.hasnxx(s8("416"), s8("555")));
    EXPECT_FALSE(zone.hasnxx(s8("416"), s8("55")));
    EXPECT_FALSE(zone.hasnxx(s8("416"), s8("558")));
    EXPECT_TRUE(zone.hasregion(s8("quebec")));
    EXPECT_TRUE(zone.hascity(s8("ontario"), s8("Toronto")));
    EXPECT_FALSE(zone.hascity(s8("ontario"), s8("toronto")));
    EXPECT_EQ(5u, zone.countnxxs(s8("416")));
    EXPECT_EQ(0u, zone.countnxxs(s8("999")));
    EXPECT_EQ(3u, zone.countcities(s8("ontario")));
    dlist_t list;
    ASSERT_TRUE(zone.findnxxs(s8("819"), list));
    EXPECT_EQ(3u, list.getcount());
    ASSERT_TRUE(zone.findcities(s8("nowhere"), list));
    EXPECT_EQ(0u, list.getcount());
    ASSERT_TRUE(zone.findregions(list));
    EXPECT_EQ("deep", std8(list.getelt(list.gethead(), 0)));
    EXPECT_RAISES(err_notfound, zone.chkhasnpa(s8("999")));
    EXPECT_RAISES(err_notfound, zone.chkhasnxx(s8("416"), s8("558")));
    EXPECT_RAISES(err_notfound, zone.chkhasregion(s8("alberta")));
    EXPECT_RAISES(err_notfound, zone.chkhascity(s8("quebec"), s8("Toronto")));
    EXPECT_RAISES(0, zone.chkhascity(s8("quebec"), s8("Hull")));
}

TEST_F(ZoneDatabase, FindsAnExchangeByWholeFields) {
    struct row_t {
        bool byregion;
        char const * name;
        char const * value;
        char const * file;  // null: not found
        char const * exch;
    } const rows[] = {
        {false, "416", "555", "ontario/toronto1", "toronto"},
        {false, "416", "554", "quebec/rival1", "rival"},  // before the duplicate
        {false, "416", "558", nullptr, nullptr},          // after it
        {false, "416", "55", nullptr, nullptr},
        {false, "16", "555", nullptr, nullptr},
        {false, "819", "500", "ontario/ottawa1", "ottawa"},
        {false, "450", "700", "deep/inner1", "inner"},
        {true, "ontario", "Toronto", "ontario/toronto1", "toronto"},
        {true, "quebec", "Hull", "quebec/hull1", "hull"},
        {true, "quebec", "Hul", nullptr, nullptr},
        {true, "ontario", "555", nullptr, nullptr},
    };
    for (auto const & r : rows) {
        strstr_t entry = pair("before", "before");
        bool const found = zone.findxchg(r.byregion, pair(r.name, r.value), entry);
        ASSERT_EQ(r.file != nullptr, found) << r.name << " " << r.value;
        if (found) {
            EXPECT_EQ(r.file, std8(entry.getname())) << r.name << " " << r.value;
            EXPECT_EQ(r.exch, std8(entry.getvalue())) << r.name << " " << r.value;
        }
    }
}

TEST_F(ZoneDatabase, ReadsAnExchangesListsAndInformation) {
    strstr_t entry;
    ASSERT_TRUE(zone.findxchg(false, pair("416", "556"), entry));
    string_t text;
    ASSERT_TRUE(zone.getxchginfo(nxi_city, entry, text));
    EXPECT_EQ("Toronto", std8(text));
    ASSERT_TRUE(zone.getxchginfo(nxi_state, entry, text));
    EXPECT_EQ("ON", std8(text));
    ASSERT_TRUE(zone.getxchginfo(nxi_country, entry, text));
    EXPECT_EQ("CA", std8(text));
    ASSERT_TRUE(zone.getrlcatext(entry, text));
    EXPECT_EQ("613;100;ottawa;ottawa1", std8(text));
    map_t npas;
    ASSERT_TRUE(zone.getnpamap(entry, npas));
    EXPECT_TRUE(config_t::getmapitem(s8("647"), npas, text));
    EXPECT_EQ("200", std8(text));

    map_t lca;
    ASSERT_TRUE(zone.getlcamap(entry, lca));
    EXPECT_EQ(3u, lca.getkeycount());
    union_t value;
    ASSERT_TRUE(lca.findfirst(strstr_t(pair("905", "300")), value).isnotnil());
    EXPECT_EQ("ontario/mississauga1", std8(static_cast<strstr_t const &>(value.getvalue()).getname()));
    ASSERT_TRUE(lca.findfirst(strstr_t(pair("819", "400")), value).isnotnil());
    EXPECT_EQ("quebec/hull1", std8(static_cast<strstr_t const &>(value.getvalue()).getname()));
    map_t rlca;
    ASSERT_TRUE(zone.getrlcamap(entry, rlca));
    EXPECT_EQ(1u, rlca.getkeycount());
}

TEST_F(ZoneDatabase, CallingAreasMatchWholeAreaCodesAndExchanges) {
    strstr_t entry;
    ASSERT_TRUE(zone.findxchg(true, pair("ontario", "Toronto"), entry));
    struct row_t {
        char const * npa;
        char const * nxx;
        bool local;
    } const rows[] = {
        {"416", "555", true},      {"905", "300", true},  {"819", "400", true},
        {"416", "55", false},      {"16", "555", false},  {"41", "555", false},
        {"555", "toronto", false}, {"613", "100", false}, {"", "", false},
    };
    for (auto const & r : rows) {
        bool found = !r.local;
        ASSERT_TRUE(zone.findlca(entry, pair(r.npa, r.nxx), found)) << r.npa << ";" << r.nxx;
        EXPECT_EQ(r.local, found) << r.npa << ";" << r.nxx;
    }
    bool found = false;
    ASSERT_TRUE(zone.findrlca(entry, pair("613", "100"), found));
    EXPECT_TRUE(found);
    // Mississauga lists no second calling area.
    ASSERT_TRUE(zone.findxchg(false, pair("905", "301"), entry));
    EXPECT_FALSE(zone.findrlca(entry, pair("613", "100"), found));
}

TEST_F(ZoneDatabase, AnExchangeFileOutsideItsRegionFolderIsNotFound) {
    // The file lies two levels down (quebec/deep), the index names it deep.
    strstr_t entry;
    ASSERT_TRUE(zone.findxchg(false, pair("450", "700"), entry));
    string_t text;
    EXPECT_FALSE(zone.getxchginfo(nxi_city, entry, text));
    EXPECT_FALSE(zone.getlcatext(entry, text));
    EXPECT_FALSE(zone.getxchginfo(nxi_city, pair("ontario/nofile", "x"), text));
    EXPECT_FALSE(zone.getxchginfo(nxi_city, pair("ontario/toronto1", "nokey"), text));
}

TEST_F(ZoneDatabase, GivesTheZonesInformation) {
    string_t text;
    ASSERT_TRUE(zone.getzoneinfo(nzi_icode, text));
    EXPECT_EQ("1", std8(text));
    ASSERT_TRUE(zone.getzoneinfo(nzi_iaccess, text));
    EXPECT_EQ("011", std8(text));
    ASSERT_TRUE(zone.getzoneinfo(nzi_country, text));
    EXPECT_EQ("CA", std8(text));
    EXPECT_RAISES(err_range, zone.getzoneinfo(npazonei_t(3), text));
    strstr_t entry;
    ASSERT_TRUE(zone.findxchg(false, pair("416", "555"), entry));
    EXPECT_RAISES(err_range, zone.getxchginfo(npaxchgi_t(3), entry, text));
}

TEST_F(ZoneDatabase, TheRootPairChangesOnlyWhileClosed) {
    strstr_t const root = zone.getrbase();
    EXPECT_EQ("root", std8(root.getname()));
    EXPECT_EQ("files", std8(root.getvalue()));
    EXPECT_FALSE(zone.setrbase(pair("root", "can")));
    EXPECT_EQ("files", std8(zone.getrbase().getvalue()));
    ASSERT_TRUE(zone.close());
    EXPECT_TRUE(zone.setrbase(pair("root", "can")));
    // The files lie under root/files/, not root/can/.
    EXPECT_FALSE(zone.open(0, depotfile(), key));
    EXPECT_FALSE(zone.isopened());
}

TEST_F(ZoneDatabase, AnotherRootPairPacksAndOpensUnderItsOwnFolder) {
    npazone_t can(pair("root", "can"));
    file_t const other(folderof(dir.path()), s8("can.zdb"));
    ASSERT_TRUE(can.importpath(folderof(source()), other, key));
    ASSERT_TRUE(can.open(0, other, key));
    strstr_t entry;
    ASSERT_TRUE(can.findxchg(false, pair("819", "401"), entry));
    string_t city;
    ASSERT_TRUE(can.getxchginfo(nxi_city, entry, city));
    EXPECT_EQ("Hull", std8(city));
    npazone_t const opened(0, pair("root", "can"), other, key);
    EXPECT_TRUE(opened.isopened());
}

TEST_F(ZoneDatabase, AClosedDatabaseHasEmptyIndexesAndRaisesOnExchanges) {
    ASSERT_TRUE(zone.close());
    EXPECT_FALSE(zone.isopened());
    EXPECT_EQ(0u, zone.countnpas());
    EXPECT_FALSE(zone.hasnxx(s8("416"), s8("555")));
    strstr_t entry;
    EXPECT_FALSE(zone.findxchg(false, pair("416", "555"), entry));
    string_t text;
    EXPECT_FALSE(zone.getzoneinfo(nzi_icode, text));
    EXPECT_RAISES(err_nilread, zone.getlcatext(pair("ontario/toronto1", "toronto"), text));
    EXPECT_RAISES(err_notopen, zone.chkisopened());
    EXPECT_TRUE(zone.close());
    // A reopened database reads its files again.
    ASSERT_TRUE(zone.open(0, depotfile(), key));
    ASSERT_TRUE(zone.getlcatext(pair("ontario/toronto1", "toronto"), text));
}

TEST_F(ZoneDatabase, RefusesAnotherKeyAndAMissingFile) {
    npazone_t other;
    EXPECT_FALSE(other.open(0, depotfile(), s8("another-key")));
    EXPECT_FALSE(other.isopened());
    EXPECT_FALSE(other.open(0, file_t(folderof(dir.path()), s8("missing.zdb")), key));
    EXPECT_FALSE(fs::exists(dir.path() + "/missing.zdb"));
    // The first database is untouched.
    EXPECT_TRUE(zone.hasnpa(s8("416")));
}

TEST_F(ZoneDatabase, UnpacksTheFolderItPacked) {
    ASSERT_TRUE(zone.close());
    std::string const out = dir.path() + "/out";
    ASSERT_TRUE(npazone_t().exportpath(depotfile(), key, folderof(out)));
    // What was packed: the hand-written files and the three indexes.
    std::map<std::string, std::string> const packed = treeof(source()), unpacked = treeof(out);
    EXPECT_EQ(packed, unpacked);
    EXPECT_EQ(1u, unpacked.count("npa.cfg"));
    EXPECT_EQ(1u, unpacked.count("quebec/deep/inner1"));
    // Packing what was unpacked gives the same indexes.
    file_t const again(folderof(dir.path()), s8("again.zdb"));
    ASSERT_TRUE(npazone_t().importpath(folderof(out), again, key));
    EXPECT_EQ(packed, treeof(out));
    EXPECT_FALSE(npazone_t().exportpath(depotfile(), s8("another-key"), folderof(dir.path() + "/out2")));
}

TEST_F(ZoneDatabase, PackingIntoAnExistingFileReplacesIt) {
    ASSERT_TRUE(zone.close());
    kvntest::tempdir_t small;
    fs::create_directories(small.path() + "/yukon");
    kvntest::putfile(small.path() + "/zone.cfg", npakit::section("zone", npakit::entry("info", "icode=9")));
    kvntest::putfile(small.path() + "/yukon/whitehorse1",
                     npakit::exchange("whitehorse", "city=Whitehorse\r\n      &state=YT", "867=100", "", ""));
    ASSERT_TRUE(npazone_t().importpath(folderof(small.path()), depotfile(), key));
    ASSERT_TRUE(zone.open(0, depotfile(), key));
    EXPECT_EQ(1u, zone.countnpas());
    EXPECT_FALSE(zone.hasnpa(s8("416")));
    string_t text;
    ASSERT_TRUE(zone.getzoneinfo(nzi_icode, text));
    EXPECT_EQ("9", std8(text));
}

TEST_F(ZoneDatabase, AFolderThatDoesNotIndexPacksNothing) {
    kvntest::tempdir_t bare;
    file_t const none(folderof(dir.path()), s8("none.zdb"));
    EXPECT_FALSE(npazone_t().importpath(folderof(bare.path()), none, key));
    EXPECT_FALSE(fs::exists(dir.path() + "/none.zdb"));
}

TEST_F(ZoneDatabase, ACopyThatGoesLeavesTheDatabaseOpen) {
    {
        npazone_t const copy(zone);
        EXPECT_TRUE(copy.isopened());
        npazone_t assigned;
        assigned = zone;
        EXPECT_TRUE(assigned.isopened());
    }
    EXPECT_TRUE(zone.isopened());
    string_t text;
    EXPECT_TRUE(zone.getlcatext(pair("ontario/mississauga1", "mississauga"), text));
    // The last holder closes it; the file then opens again.
    {
        npazone_t last(0, pair("root", "files"), depotfile(), key);
        ASSERT_TRUE(last.isopened());
        ASSERT_TRUE(zone.close());
    }
    ASSERT_TRUE(zone.open(0, depotfile(), key));
}

TEST_F(ZoneDatabase, ComparesByArchiveThenDepot) {
    npazone_t const closed;
    EXPECT_TRUE(zone == zone);
    EXPECT_TRUE(npazone_t::compare(closed, zone).lt());
    EXPECT_TRUE(npazone_t::compare(zone, closed).gt());
    npazone_t const copy(zone);
    EXPECT_TRUE(copy.isopened());
    EXPECT_TRUE(copy == zone);
}

// Reaches the protected text map.
struct textmap_t : npazone_t {
    using npazone_t::gettextmap;
    using npazone_t::haslca;
};

struct mapped_t {
    std::string npa, nxx, file, exch;
};

std::vector<mapped_t> mapof(char const * entryfile, std::string const & text) {
    map_t map;
    EXPECT_TRUE(textmap_t::gettextmap(strstr_t(s8(entryfile), s8("key")), s8(text), map));
    std::vector<mapped_t> out;
    union_t key, datum;
    if (!map.hasdata()) return out;
    for (pospos_t c = map.movefirst(key, datum); c.isnotnil(); map.movenext(c, key, datum)) {
        auto const & k = static_cast<strstr_t const &>(key.getvalue());
        auto const & d = static_cast<strstr_t const &>(datum.getvalue());
        out.push_back({std8(k.getname()), std8(k.getvalue()), std8(d.getname()), std8(d.getvalue())});
    }
    return out;
}

TEST(ZoneTextMap, FilesWithoutARegionLieInTheEntrysRegion) {
    auto const got = mapof("ontario/toronto1",
                           "416;555;toronto;toronto1\r\n"
                           " 819 ;\t400 ; hull ;quebec/hull1 \r\n"
                           "905;300\n"
                           "613;100;ottawa;ottawa1;extra;more");
    ASSERT_EQ(4u, got.size());
    EXPECT_EQ("416", got[0].npa);
    EXPECT_EQ("ontario/toronto1", got[0].file);
    EXPECT_EQ("toronto", got[0].exch);
    EXPECT_EQ("613", got[1].npa);
    EXPECT_EQ("ontario/ottawa1", got[1].file);
    EXPECT_EQ("819", got[2].npa);
    EXPECT_EQ("400", got[2].nxx);
    EXPECT_EQ("quebec/hull1", got[2].file);
    EXPECT_EQ("hull", got[2].exch);
    // Two fields still make an entry, with an empty exchange key.
    EXPECT_EQ("905", got[3].npa);
    EXPECT_EQ("300", got[3].nxx);
    EXPECT_EQ("ontario/", got[3].file);
    EXPECT_EQ("", got[3].exch);
    // Without a region in the entry's name the file stays as written.
    auto const bare = mapof("toronto1", "416;555;toronto;toronto1");
    ASSERT_EQ(1u, bare.size());
    EXPECT_EQ("toronto1", bare[0].file);
    // Blank lines name nothing; found by the fuzz harness.
    EXPECT_EQ(0u, mapof("r/f", "").size());
    EXPECT_EQ(1u, mapof("r/f", "\r\n ; ;\t;\n1;2\n;;;;x\n").size());
    // Duplicates are kept.
    EXPECT_EQ(2u, mapof("r/f", "1;2;a;b\n1;2;c;d").size());
}

TEST(ZoneTextMap, ACallingAreaHoldsWholeFieldsOnly) {
    std::string const text = "416;555;toronto;toronto1\r\n 905 ;\t300 ;x;y\n;;;\n819;4001";
    struct row_t {
        char const * npa;
        char const * nxx;
        bool held;
    } const rows[] = {
        {"416", "555", true}, {"905", "300", true},      {"819", "4001", true}, {"416", "55", false},
        {"16", "555", false}, {"555", "toronto", false}, {"819", "400", false}, {"", "", false},
    };
    for (auto const & r : rows)
        EXPECT_EQ(r.held, textmap_t::haslca(s8(text), strstr_t(s8(r.npa), s8(r.nxx)))) << r.npa << ";" << r.nxx;
}

}  // namespace
