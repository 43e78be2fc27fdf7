// The indexes of a zone folder, byte for byte: the area-code index keeps the
// first of two files that claim one area code and exchange and stops the
// later file there, the region index keeps a city's first exchange, a
// folder two levels down is a region of its own name, and "regnpa.txt"
// lists an area code under each region that has it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "adt/files/adtcfg.h"
#include "cti/ctinpa.h"
#include "filekit.h"
#include "kvntest.h"
#include "npakit.h"
#include "textkit.h"

using namespace kvn;

namespace {

using textkit::s8;
using textkit::std8;

path_t indexfolder(std::string const & p) { return path_t(s8(p), false); }

// The text of an index entry as the configuration writer puts it.
std::string indexentry(std::string const & name, std::string const & first, std::string const & file,
                       std::string const & exch) {
    return "   \r\n   entry " + name + "\r\n   {\r\n      " + first + "\r\n      &file=" + file +
           "\r\n      &exch=" + exch + "\r\n   }\r\n";
}

std::string const header =
    "//LCA 1.0\r\n//local calling area configuration\r\n//built from the exchange files by reindex\r\n//\r\n";

std::string npaentry(char const * nxx, char const * region, char const * file, char const * exch) {
    return indexentry(nxx, std::string("region=") + region, file, exch);
}
std::string regentry(char const * city, char const * state, char const * file, char const * exch) {
    return indexentry(city, std::string("state=") + state, file, exch);
}
std::string section(char const * name, std::string const & entries) {
    return std::string("\r\nsection ") + name + "\r\n{\r\n" + entries + "}\r\n";
}

class ZoneIndex : public ::testing::Test {
protected:
    void SetUp() override { npakit::writezone(dir.path()); }
    std::string file(char const * name) const { return kvntest::getfile(dir.path() + "/" + name); }
    kvntest::tempdir_t dir;
};

TEST_F(ZoneIndex, AreaCodesKeepTheFirstFileOfAPrefix) {
    ASSERT_TRUE(npazone_t::reindex(indexfolder(dir.path())));
    std::string const expected =
        header +
        section("416", npaentry("554", "quebec", "rival1", "rival") +
                           npaentry("555", "ontario", "toronto1", "toronto") +
                           npaentry("556", "ontario", "toronto1", "toronto") +
                           npaentry("557", "ontario", "toronto1", "toronto") +
                           npaentry("600", "ontario", "toronto2", "toronto2")) +
        section("450", npaentry("700", "deep", "inner1", "inner")) +
        section("613", npaentry("100", "ontario", "ottawa1", "ottawa")) +
        section("647", npaentry("200", "ontario", "toronto1", "toronto")) +
        section("819", npaentry("400", "quebec", "hull1", "hull") + npaentry("401", "quebec", "hull1", "hull") +
                           npaentry("500", "ontario", "ottawa1", "ottawa")) +
        section("905", npaentry("300", "ontario", "mississauga1", "mississauga") +
                           npaentry("301", "ontario", "mississauga1", "mississauga"));
    EXPECT_EQ(expected, file("npa.cfg"));
}

TEST_F(ZoneIndex, RegionsKeepTheFirstExchangeOfACity) {
    ASSERT_TRUE(npazone_t::reindex(indexfolder(dir.path())));
    std::string const expected =
        header + section("deep", regentry("Inner", "QC", "inner1", "inner")) +
        section("ontario", regentry("Mississauga", "ON", "mississauga1", "mississauga") +
                               regentry("Ottawa", "ON", "ottawa1", "ottawa") +
                               regentry("Toronto", "ON", "toronto1", "toronto")) +
        section("quebec", regentry("Hull", "QC", "hull1", "hull") + regentry("Rival", "QC", "rival1", "rival"));
    EXPECT_EQ(expected, file("reg.cfg"));
}

TEST_F(ZoneIndex, RegnpaListsEachRegionsAreaCodes) {
    ASSERT_TRUE(npazone_t::reindex(indexfolder(dir.path())));
    EXPECT_EQ(
        "\r\n[deep]\r\n450\r\n"
        "\r\n[ontario]\r\n416\r\n613\r\n647\r\n819\r\n905\r\n"
        "\r\n[quebec]\r\n416\r\n819\r\n",
        file("regnpa.txt"));
}

TEST_F(ZoneIndex, ReindexingAgainGivesTheSameFiles) {
    ASSERT_TRUE(npazone_t::reindex(indexfolder(dir.path())));
    std::string const npa = file("npa.cfg"), reg = file("reg.cfg"), cross = file("regnpa.txt");
    // The index files of the source folder itself are not read as exchanges.
    ASSERT_TRUE(npazone_t::reindex(indexfolder(dir.path())));
    EXPECT_EQ(npa, file("npa.cfg"));
    EXPECT_EQ(reg, file("reg.cfg"));
    EXPECT_EQ(cross, file("regnpa.txt"));
}

TEST_F(ZoneIndex, FailsWithoutExchangesAndLeavesNoIndex) {
    kvntest::tempdir_t bare;
    std::filesystem::create_directories(bare.path() + "/ontario");
    kvntest::putfile(bare.path() + "/zone.cfg", "");
    EXPECT_FALSE(npazone_t::reindex(indexfolder(bare.path())));
    EXPECT_FALSE(std::filesystem::exists(bare.path() + "/npa.cfg"));
    EXPECT_FALSE(std::filesystem::exists(bare.path() + "/reg.cfg"));
    EXPECT_FALSE(std::filesystem::exists(bare.path() + "/regnpa.txt"));
    EXPECT_FALSE(npazone_t::reindex(indexfolder(bare.path() + "/missing")));
    EXPECT_FALSE(std::filesystem::exists(bare.path() + "/missing"));
}

TEST(ZoneIndexUpdate, StopsAtAPrefixTheIndexHolds) {
    config_t xcfg, index;
    ASSERT_TRUE(xcfg.loadtext(
        s8(npakit::exchange("x", "city=A\r\n      &state=B", "416=100 200 300\r\n      &905=1", "", ""))));
    ASSERT_TRUE(index.addsection(s8("416"), false));
    ASSERT_TRUE(index.addentry(s8("416"), s8("200"), s8("first"), false));
    EXPECT_FALSE(npazone_t::updnpaindex(index, s8("r"), s8("x"), s8("f"), xcfg));
    string_t v;
    EXPECT_TRUE(index.fetchentry(s8("416"), s8("100"), v));
    EXPECT_EQ("region=r\r\n&file=f\r\n&exch=x", std8(v));
    EXPECT_TRUE(index.fetchentry(s8("416"), s8("200"), v));
    EXPECT_EQ("first", std8(v));
    EXPECT_FALSE(index.hasentry(s8("416"), s8("300")));
    EXPECT_FALSE(index.hassection(s8("905")));
    // No "1:npa", no "0:info" with both items.
    config_t bare;
    ASSERT_TRUE(bare.loadtext(s8(npakit::section("x", npakit::entry("0:info", "city=A")))));
    EXPECT_FALSE(npazone_t::updnpaindex(index, s8("r"), s8("x"), s8("f"), bare));
    EXPECT_FALSE(npazone_t::updregindex(index, s8("r"), s8("x"), s8("f"), bare));
}

TEST(ZoneIndexUpdate, RefusesNamesAnEntryCouldNotCarryBack) {
    // Found by the fuzz harness: an exchange key holding "&" read back cut.
    // The region is a section of the region index, so "&" may stand in it
    // there.
    struct row_t {
        char const * region;
        char const * exch;
        char const * file;
        char const * state;
        bool npa, reg;
    } const rows[] = {
        {"r", "to&ronto", "f", "ON", false, false}, {"r&x", "x", "f", "ON", false, true},
        {"r", "x", "f&g", "ON", false, false},      {"r", "x", "f ", "ON", false, false},
        {" r", "x", "f", "ON", false, false},       {"r", "x", "f", "ON", true, true},
    };
    for (auto const & r : rows) {
        config_t xcfg, npaindex, regindex;
        ASSERT_TRUE(xcfg.loadtext(
            s8(npakit::section(r.exch, npakit::entry("0:info", std::string("city=A\r\n      &state=") + r.state) +
                                           npakit::entry("1:npa", "416=100")))))
            << r.exch;
        EXPECT_EQ(r.npa, npazone_t::updnpaindex(npaindex, s8(r.region), s8(r.exch), s8(r.file), xcfg))
            << r.region << " " << r.exch << " " << r.file;
        EXPECT_EQ(r.npa ? 1u : 0u, npaindex.getnentries(s8("416")));
        EXPECT_EQ(r.reg, npazone_t::updregindex(regindex, s8(r.region), s8(r.exch), s8(r.file), xcfg))
            << r.region << " " << r.exch << " " << r.file;
        EXPECT_EQ(r.reg ? 1u : 0u, regindex.getnentries(s8(r.region)));
    }
}

TEST(ZoneIndexUpdate, CrossindexRefusesAnEmptyIndex) {
    kvntest::tempdir_t dir;
    EXPECT_FALSE(npazone_t::crossindex(indexfolder(dir.path()), config_t()));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/regnpa.txt"));
}

TEST(ZoneTexts, TheTableHoldsThirtySixTexts) {
    EXPECT_EQ("2:lca", std8(npazone_t::gettoken(5)));
    EXPECT_EQ("\r\n&exch=", std8(npazone_t::gettoken(30)));
    EXPECT_EQ("]", std8(npazone_t::gettoken(35)));
    EXPECT_TRUE(npazone_t::gettoken(36).isempty());
    EXPECT_TRUE(npazone_t::gettoken(0xFFFFFFFFu).isempty());
    EXPECT_EQ("416;55;", std8(npazone_t::getnpanxx(strstr_t(s8("416"), s8("55")))));
    EXPECT_EQ("root/can/", std8(npazone_t::getbasestr(strstr_t(s8("root"), s8("can")))));
    EXPECT_EQ("root/can/", std8(npazone_t::getbasepath(strstr_t(s8("root"), s8("can"))).gettrack()));
}

}  // namespace
