// The calling-area answer for a number, from the zone depot of the zone
// folder (the home folder here), built from the zone fixture.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "dbadbs.h"
#include "kvntest.h"
#include "ledrakit.h"
#include "listkit.h"

namespace {

namespace fs = std::filesystem;
using kvn::strstr_t;
using ledrakit::entry;
using ledrakit::s8;
using ledrakit::text;
using listkit::probe_t;

strstr_t const canada(s8("root"), s8("can"));

std::string pair(strstr_t const & p) { return text(p.getname()) + "|" + text(p.getvalue()); }

class CallingAreaTest : public ::testing::Test {
protected:
    ledrakit::home_t home;
    kvntest::tempdir_t scratch;
    probe_t engine;
};

TEST_F(CallingAreaTest, ANumberFindsItsExchangeAndLocalCallingArea) {
    ASSERT_TRUE(listkit::writezonedepot(home.folder(), scratch.path() + "/zone"));
    lcadata_t lca;
    ASSERT_TRUE(engine.getlcadata(canada, s8("4165551234"), lca));
    EXPECT_EQ("416|555", pair(lca.npanxx));
    EXPECT_EQ("ontario/toronto1|toronto", pair(lca.xchg));
    EXPECT_EQ("Toronto", text(lca.city));
    EXPECT_EQ(3u, lca.lcamap.getkeycount());
    kvn::union_t reached;
    EXPECT_TRUE(lca.lcamap.findfirst(static_cast<kvn::rvalue_t>(strstr_t(s8("905"), s8("300"))), reached).isnotnil());
}

// A number too short for a whole exchange asks with what it has; nothing is
// found, and the answer is still true while the zone database is open.
TEST_F(CallingAreaTest, AShortNumberFindsNothingButIsAnswered) {
    ASSERT_TRUE(listkit::writezonedepot(home.folder(), scratch.path() + "/zone"));
    struct shortcase_t {
        char const *number, *npanxx;
    };
    shortcase_t const cases[] = {{"41655", "416|55"}, {"416", "416|"}, {"", "|"}, {"9999999999", "999|999"}};
    for (shortcase_t const & c : cases) {
        lcadata_t lca;
        lca.city = s8("stale");
        EXPECT_TRUE(engine.getlcadata(canada, s8(c.number), lca)) << c.number;
        EXPECT_EQ(c.npanxx, pair(lca.npanxx));
        EXPECT_EQ("|", pair(lca.xchg));
        EXPECT_TRUE(lca.city.isempty());
        EXPECT_EQ(0u, lca.lcamap.getkeycount());
    }
}

TEST_F(CallingAreaTest, AMissingZoneDepotGivesOnlyTheNumbersParts) {
    lcadata_t lca;
    lca.city = s8("stale");
    EXPECT_FALSE(engine.getlcadata(canada, s8("4165551234"), lca));
    EXPECT_EQ("416|555", pair(lca.npanxx));
    EXPECT_EQ("|", pair(lca.xchg));
    EXPECT_TRUE(lca.city.isempty());
    // The next question tries again.
    ASSERT_TRUE(listkit::writezonedepot(home.folder(), scratch.path() + "/zone"));
    EXPECT_TRUE(engine.getlcadata(canada, s8("4165551234"), lca));
    EXPECT_EQ("Toronto", text(lca.city));
}

// Another root pair closes the zone database and opens it under the new
// pair: the fixture lies under the engine's own pair only.
TEST_F(CallingAreaTest, AnotherRootPairReopensTheZoneDatabase) {
    ASSERT_TRUE(listkit::writezonedepot(home.folder(), scratch.path() + "/zone"));
    lcadata_t lca;
    ASSERT_TRUE(engine.getlcadata(canada, s8("4165551234"), lca));
    EXPECT_FALSE(engine.getlcadata(strstr_t(s8("root"), s8("usa")), s8("4165551234"), lca));
    EXPECT_EQ("416|555", pair(lca.npanxx));
    EXPECT_TRUE(lca.city.isempty());
    EXPECT_TRUE(engine.getlcadata(canada, s8("6131001234"), lca));
    EXPECT_EQ("Ottawa", text(lca.city));
}

// The zone key is the setting's: a depot enciphered with another key opens
// only once the setting names it.
TEST_F(CallingAreaTest, TheZoneDepotOpensWithTheConfiguredKey) {
    ASSERT_TRUE(listkit::writezonedepot(home.folder(), scratch.path() + "/zone", "tulip"));
    lcadata_t lca;
    EXPECT_FALSE(engine.getlcadata(canada, s8("4165551234"), lca));
    home.rewrite(entry("path", "base=") + entry("http", "host=qa.example.net") + entry("zone", "key=tulip"));
    EXPECT_TRUE(engine.getlcadata(canada, s8("4165551234"), lca));
    EXPECT_EQ("Toronto", text(lca.city));
}

TEST_F(CallingAreaTest, ShutDownClosesTheZoneDatabase) {
    ASSERT_TRUE(listkit::writezonedepot(home.folder(), scratch.path() + "/zone"));
    lcadata_t lca;
    ASSERT_TRUE(engine.getlcadata(canada, s8("4165551234"), lca));
    engine.shutdown();
    fs::remove(home.path("canada.zdb"));
    EXPECT_FALSE(engine.getlcadata(canada, s8("4165551234"), lca));
}

}  // namespace
