// The listing engine's life cycle: power-up from the configuration, the
// listing folders, search modes, flags, the names derived from a collection
// and the refusal of fields that are not confined names.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dbadbs.h"
#include "dbautl.h"
#include "kvntest.h"
#include "ledrakit.h"
#include "listkit.h"

namespace {

namespace fs = std::filesystem;
using kvn::path_t;
using kvn::string_t;
using ledrakit::entry;
using ledrakit::s8;
using ledrakit::text;
using listkit::probe_t;
using listkit::t8;

// The tests compare folders as normalised text, so a folder named without a closing slash still
// equals the engine's own form: "/mnt/b" comes out as "/mnt/b/".
std::string track(path_t const & p) { return text(p.getnorm(false)); }

// A home folder with a site depot, and the folders the configuration names.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only docs is made on disk, and the depot is written from it into the home folder, where
        // the configuration's "file=site.dpt" finds it. The dba and dbx folders are named by
        // paths() but not created, so these tests check which folders the engine chooses and not
        // what lies in them.
        fs::create_directories(home.path("docs"));
        kvntest::putfile(home.path("docs/index.html"), "<p>hello</p>");
        ASSERT_TRUE(listkit::writedepot(home.folder(), "site.dpt", home.path("docs"), 1000));
    }
    // Both folders go into one "path" entry; the second field stands on a continuation line that
    // begins with "&".
    std::string paths() const {
        return entry("path", "dba=" + home.path("dba") + "\r\n      &dbx=" + home.path("dbx"));
    }
    kvn::config_t config(std::string const & entries) const { return listkit::configof(cfgdir.path(), entries); }

    ledrakit::home_t home;
    kvntest::tempdir_t cfgdir;
};

// A workspace name is the province, a dot, at most three letters of the community, the area code
// and the category. "toronto" is cut to "tor" and gives on.tor416bus, "to" is kept whole, and an
// empty community or category adds nothing. The table name is the area code and category alone, so
// communities that share those two share a table name too.
TEST(EngineNames, NamesComeFromTheCollection) {
    struct namecase_t {
        char const *province, *community, *npa, *category, *workspace, *table;
    };
    namecase_t const cases[] = {
        {"on", "toronto", "416", "bus", "on.tor416bus", "416bus"},
        {"on", "to", "416", "bus", "on.to416bus", "416bus"},
        {"on", "", "416", "bus", "on.416bus", "416bus"},
        {"qc", "montreal", "514", "", "qc.mon514", "514"},
    };
    for (namecase_t const & c : cases) {
        // The constructor takes community, category, area code and province, an order that differs
        // from the columns of the table above.
        listid_t const list(s8(c.community), s8(c.category), s8(c.npa), s8(c.province));
        EXPECT_EQ(c.workspace, text(probe_t::getdwksname(list)));
        // The database and table names of the data set leave no trace in this name: with "litedb"
        // and "x" it still equals the workspace name.
        EXPECT_EQ(c.workspace, text(probe_t::getcsname(dsetname_t(list, s8("litedb"), s8("x")))));
        EXPECT_EQ(c.table, text(dbadbs_t::gettblname(list)));
        EXPECT_EQ(std::string(c.table) + "data", text(dbadbs_t::gettblname(list, s8("data"))));
    }
    EXPECT_EQ("2007Q1G", text(dbadbs_t::getversion()));
}

// A field is confined when it could not change the folder or hide the file it becomes part of.
// Separators of both kinds, control characters, a leading dot and two dots in a row are refused,
// while a single dot inside a name passes.
TEST(EngineNames, OnlyConfinedNamesMayBecomePartOfAFileName) {
    struct fieldcase_t {
        std::string field;
        bool confined;
    };
    // The last row gives its length, since a plain literal would end at the zero byte and test
    // only "a".
    fieldcase_t const cases[] = {
        {"", true},      {"toronto", true},  {"416", true},   {"a.b", true},    {"..", false},
        {".", false},    {".hidden", false}, {"a..b", false}, {"a/b", false},   {"/etc", false},
        {"a\\b", false}, {"a\nb", false},    {"a\tb", false}, {"a\x7f", false}, {std::string("a\0b", 3), false},
    };
    for (fieldcase_t const & c : cases) EXPECT_EQ(c.confined, probe_t::isconfinedfield(t8(c.field))) << c.field;
    path_t p;
    // An empty field counts as confined, because a collection may lack a community or a category,
    // but a folder path needs its group: the third call is refused for the empty name alone.
    EXPECT_FALSE(probe_t::getdncpath(s8("../g"), s8("list"), p));
    EXPECT_FALSE(probe_t::getdncpath(s8("g"), s8("a/b"), p));
    EXPECT_FALSE(probe_t::getdncpath(s8(""), s8("list"), p));
}

TEST_F(EngineTest, TheProgramsFoldersLieBelowTheSharedOnes) {
    path_t p, envi, homefolder;
    ASSERT_TRUE(getenvipath(envi));
    ASSERT_TRUE(gethomepath(homefolder));
    // The group and the list become two nested folders with "dnc" below them, so two lists of one
    // group do not share files.
    ASSERT_TRUE(probe_t::getdncpath(s8("sales"), s8("east"), p));
    EXPECT_EQ(track(envi) + "grp/sales/east/dnc/", track(p));
    ASSERT_TRUE(probe_t::getzonepath(p));
    EXPECT_EQ(track(homefolder), track(p));
}

// A second power-up does not read the configuration again; after shut-down
// it does, and a configuration without a site depot then fails.
TEST_F(EngineTest, PowerUpIsReadOnceUntilShutDown) {
    probe_t engine;
    EXPECT_FALSE(engine.getflags(dbf_powered));
    ASSERT_TRUE(engine.powerup(config(paths() + entry("site", "file=site.dpt"))));
    EXPECT_TRUE(engine.getflags(dbf_powered));
    path_t dba, dbx;
    engine.getdbfolders(dba, dbx);
    EXPECT_EQ(track(path_t(t8(home.path("dba")), false)), track(dba));
    EXPECT_EQ(track(path_t(t8(home.path("dbx")), false)), track(dbx));

    kvn::config_t const nosite = config(paths());
    // The configuration without a site depot is accepted here only because the engine is powered
    // already and does not look at it. The same configuration fails after shutdown() below.
    EXPECT_TRUE(engine.powerup(nosite));
    engine.shutdown();
    // Shut-down clears the whole flag word, not just dbf_powered.
    EXPECT_EQ(0u, engine.getflags());
    EXPECT_FALSE(engine.powerup(nosite));
    EXPECT_FALSE(engine.getflags(dbf_powered));
    // The failed attempt just before must leave nothing behind that keeps a good configuration
    // from powering the engine up.
    EXPECT_TRUE(engine.powerup(config(paths() + entry("site", "file=site.dpt"))));
    engine.shutdown();
    // A second shut-down finds nothing left to close and must pass quietly.
    engine.shutdown();
}

TEST_F(EngineTest, ASiteDepotThatIsMissingOrNotOneNameFailsPowerUp) {
    // The rows are a file that does not exist, an empty name, a name that steps out of the home
    // folder although site.dpt does lie at home, and an entry without the "file" field.
    char const * const sites[] = {"file=missing.dpt", "file=", "file=../site.dpt", "other=1"};
    for (char const * site : sites) {
        probe_t engine;
        EXPECT_FALSE(engine.powerup(config(paths() + entry("site", site)))) << site;
        // The folders were set all the same.
        path_t dba, dbx;
        engine.gethdfolders(dba, dbx);
        EXPECT_EQ(track(path_t(t8(home.path("dba")), false)), track(dba));
    }
}

TEST_F(EngineTest, FoldersDefaultToTheDataFoldersOfHomeAndBase) {
    kvntest::tempdir_t base;
    // The base folder is written to the home folder's own configuration, not to the one handed to
    // setdbpaths(), so the default for dbx has to come from there.
    home.write(entry("path", "base=" + base.path()) + entry("http", "host=qa.example.net"));
    probe_t engine;
    // An empty "dba=" and a missing dbx both fall back: dba to data/ below the home folder, dbx to
    // data/ below the base folder. The entry itself must exist, as the last part of this test
    // shows.
    ASSERT_TRUE(engine.setdbpaths(config(entry("path", "dba=\r\n      &other=1"))));
    path_t dba, dbx;
    engine.gethdfolders(dba, dbx);
    EXPECT_EQ(track(path_t(t8(home.folder()), false)) + "data/", track(dba));
    EXPECT_EQ(track(path_t(t8(base.path()), false)) + "data/", track(dbx));
    engine.getdbfolders(dba, dbx);
    EXPECT_EQ(track(path_t(t8(home.folder()), false)) + "data/", track(dba));

    // Without the entry nothing changes.
    probe_t fresh;
    EXPECT_FALSE(fresh.setdbpaths(config(entry("site", "file=site.dpt"))));
    fresh.gethdfolders(dba, dbx);
    EXPECT_EQ(track(path_t()), track(dba));
    EXPECT_EQ(track(path_t()), track(dbx));
}

TEST_F(EngineTest, SearchModesChooseTheFolders) {
    probe_t engine;
    ASSERT_TRUE(engine.setdbpaths(config(paths())));
    path_t dba, dbx;
    // A refused mode, whether named or out of range, returns false and leaves the folders in use
    // as they were.
    EXPECT_FALSE(engine.setsearchmode(smd_remote));
    EXPECT_FALSE(engine.setsearchmode(7));
    engine.getdbfolders(dba, dbx);
    EXPECT_EQ(track(path_t(t8(home.path("dba")), false)), track(dba));

    // A disc: the first CD drive whose label begins with the word, in the
    // drives' order; other media and labels that only hold the word pass.
    std::vector<discdrive_t> drives(5);
    // This label would match, but the drive is not a CD, so the search has to go on.
    drives[0] = {path_t(s8("/mnt/fixed"), false), kvn::med_fixed, s8("qorvtel")};
    drives[1] = {path_t(s8("/mnt/a"), false), kvn::med_cdrom, s8("my-qorvtel")};
    // The first match: the comparison ignores case and asks only that the label begin with the
    // word. The exact label on the next drive comes too late to be chosen.
    drives[2] = {path_t(s8("/mnt/b"), false), kvn::med_cdrom, s8("QORVTEL-A")};
    drives[3] = {path_t(s8("/mnt/c"), false), kvn::med_cdrom, s8("qorvtel")};
    drives[4] = {path_t(s8("/mnt/d"), false), kvn::med_removable, s8("qorvtel")};
    path_t disc, discx;
    ASSERT_TRUE(engine.setdiscpaths(drives, disc, discx));
    EXPECT_EQ("/mnt/b/", track(disc));
    // Only the first folder moves to the disc; the second stays the configured dbx folder.
    EXPECT_EQ(track(path_t(t8(home.path("dbx")), false)), track(discx));
    // The first two drives fail for different reasons, one by its medium and one because the word
    // is not at the start of its label. With no match the two output paths must keep the values
    // they came with.
    std::vector<discdrive_t> const none(drives.begin(), drives.begin() + 2);
    path_t untouched(s8("/kept"), false), untouchedx(s8("/keptx"), false);
    EXPECT_FALSE(engine.setdiscpaths(none, untouched, untouchedx));
    EXPECT_EQ("/kept/", track(untouched));
    EXPECT_EQ("/keptx/", track(untouchedx));

    // This machine has no listing disc: mode 0 fails and changes nothing.
    EXPECT_FALSE(engine.setsearchmode(smd_disc));
    engine.getdbfolders(dba, dbx);
    EXPECT_EQ(track(path_t(t8(home.path("dba")), false)), track(dba));
    EXPECT_TRUE(engine.setsearchmode(smd_hard));
}

// A copy keeps the folders, the flags and the open depot of its source.
TEST_F(EngineTest, ACopyKeepsTheStateOfItsSource) {
    probe_t engine;
    ASSERT_TRUE(engine.powerup(config(paths() + entry("site", "file=site.dpt"))));
    probe_t copy(engine);
    EXPECT_TRUE(copy.getflags(dbf_powered));
    path_t dba, dbx;
    copy.getdbfolders(dba, dbx);
    EXPECT_EQ(track(path_t(t8(home.path("dba")), false)), track(dba));
    // Finding "/site" through the copy shows that the copy can use the open depot, not merely that
    // it took over the flags.
    EXPECT_TRUE(copy.mappath(false, path_t(s8("/site"), true)).isnotnil());
    probe_t assigned;
    assigned = engine;
    assigned.gethdfolders(dba, dbx);
    EXPECT_EQ(track(path_t(t8(home.path("dbx")), false)), track(dbx));
    // Self-assignment must keep the state; an assignment that cleared its target before reading
    // the source would lose the flags here.
    assigned = assigned;
    EXPECT_TRUE(assigned.getflags(dbf_powered));
}

TEST(EngineFlags, FlagsChangeBitByBit) {
    probe_t engine;
    engine.setflags(1 | 4, true);
    EXPECT_EQ(5u, engine.getflags());
    // Asking with a mask is true when at least one of its bits is set: 5 and 12 share bit 4, while
    // 5 and 10 share none.
    EXPECT_TRUE(engine.getflags(4 | 8));
    EXPECT_FALSE(engine.getflags(2 | 8));
    engine.setflags(1, false);
    EXPECT_EQ(4u, engine.getflags());
    // The first mask is set and the second cleared, and a bit in both ends up cleared. From 4,
    // setting 10 gives 14 and clearing 6 leaves 8; the other order would leave 10.
    engine.setflagonoff(8 | 2, 4 | 2);
    EXPECT_EQ(8u, engine.getflags());
}

TEST(EngineFlags, TheEngineIsRegisteredWithItsHandle) {
    EXPECT_EQ(3045u, std::uint32_t(dbadbs_t::getdt()));
    EXPECT_EQ(3301u, std::uint32_t(kvn::handle_t<dbadbs_t>::getdt()));
    kvn::curator_t & d = kvn::curator_t::lookup(dbadbs_t::getdt());
    EXPECT_EQ("ST", text(d.gettypename()));
    EXPECT_FALSE(d.serializable());
    EXPECT_FALSE(d.comparable());
    EXPECT_EQ("ST", text(kvn::curator_t::lookup(kvn::handle_t<dbadbs_t>::getdt()).gettypename()));
    // The type is registered as not comparable, so comparing two engines gives just what a default
    // bias_t holds.
    dbadbs_t const a, b;
    EXPECT_EQ(kvn::bias_t().getcmp(), dbadbs_t::compare(a, b).getcmp());
}

}  // namespace
