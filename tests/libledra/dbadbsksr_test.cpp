// Keyed search over small listing collections made by the tests: which file
// of a collection is used, expansion and rebuilding, the keyed questions,
// index lookups with their removal of stale entries, the listing date, the
// cache and parallel questions on two collections.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adt/containers/adtvnt.h"
#include "adt/files/adtdfs.h"
#include "dbadbs.h"
#include "dbautl.h"
#include "kvntest.h"
#include "kvnthread.h"
#include "ledrakit.h"
#include "listkit.h"

namespace {

namespace fs = std::filesystem;
using kvn::path_t;
using kvn::pospos_t;
using kvn::rvalue_t;
using kvn::string_t;
using kvn::union_t;
using kvn::variant_t;
using ledrakit::entry;
using ledrakit::s8;
using ledrakit::text;
using listkit::probe_t;
using listkit::t8;

listid_t const toronto(s8("toronto"), s8("bus"), s8("416"), s8("on"));
listid_t const montreal(s8("montreal"), s8("res"), s8("514"), s8("qc"));

rvalue_t rv(string_t const & s) { return static_cast<rvalue_t>(s); }

std::string textof(union_t const & u) {
    if (!u.hastype(kvn::tid_string)) return "<not a text>";
    return text(static_cast<string_t const &>(u.getvalue()));
}

std::vector<std::string> textsof(variant_t const & v) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < v.getcount(); ++i) out.push_back(textof(v[i]));
    return out;
}

// Three listings and an index of them; the marker names the copy of the
// collection a test reads.
listkit::tables_t listings(std::string const & marker) {
    return {
        {"416busdata",
         {{"Adams", {"12 Elm St", "13 Elm St", "14 Elm St"}}, {"Baker", {"1 Oak Ave"}}, {"Clark", {marker}}}},
        {"416busname", {{"k", {"Adams", "Bakr", "Clrk"}}, {"j", {"Baker"}}}},
    };
}

class KeyedTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dba());
        fs::create_directories(dbx());
        engine = std::make_unique<probe_t>();
        ASSERT_TRUE(engine->setdbpaths(
            listkit::configof(cfgdir.path(), entry("path", "dba=" + dba() + "\r\n      &dbx=" + dbx()))));
    }
    std::string dba() const { return home.path("dba"); }
    std::string dbx() const { return home.path("dbx"); }
    // The collection as shipped in dba, its marker given.
    void ship(listid_t const & list, std::string const & marker) {
        std::string const name = text(probe_t::getdwksname(list));
        ASSERT_TRUE(listkit::writecollection(scratch.path(), name + ".raw", listings(marker)));
        ASSERT_TRUE(listkit::ship(scratch.path() + "/" + name + ".raw", dba() + "/" + name + ".dba"));
        fs::remove(scratch.path() + "/" + name + ".raw");
    }
    void expanded(std::string const & dir, listid_t const & list, std::string const & marker) {
        ASSERT_TRUE(listkit::writecollection(dir, text(probe_t::getdwksname(list)) + ".dbx", listings(marker)));
    }
    dsetname_t data(listid_t const & list = toronto) const { return dsetname_t(list, s8("litedb"), s8("416busdata")); }
    dsetname_t index(listid_t const & list = toronto) const { return dsetname_t(list, s8("litedb"), s8("416busname")); }
    // The one value under Clark: which copy of the collection answers.
    std::string marker(listid_t const & list = toronto) {
        variant_t v;
        if (!engine->dnldata(data(list), rv(s8("Clark")), dbadbs_t::allvalues, v)) return "<none>";
        return textsof(v).at(0);
    }
    std::vector<std::string> values(dsetname_t const & dset, char const * key) {
        variant_t v;
        engine->dnldata(dset, rv(s8(key)), dbadbs_t::allvalues, v);
        return textsof(v);
    }
    static void age(std::string const & file, int hours) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(hours));
    }

    ledrakit::home_t home;
    kvntest::tempdir_t cfgdir;
    kvntest::tempdir_t scratch;
    std::unique_ptr<probe_t> engine;
};

TEST_F(KeyedTest, KeyedQuestionsAnswerFromTheTable) {
    expanded(dba(), toronto, "direct");
    std::uint32_t count = 0;
    ASSERT_TRUE(engine->keycount(data(), count));
    EXPECT_EQ(3u, count);
    union_t key;
    EXPECT_TRUE(engine->keymin(data(), key).isnotnil());
    EXPECT_EQ("Adams", textof(key));
    union_t next;
    EXPECT_TRUE(engine->keysucc(data(), rv(s8("Adams")), next).isnotnil());
    EXPECT_EQ("Baker", textof(next));
    union_t untouched(rv(s8("kept")));
    EXPECT_TRUE(engine->keysucc(data(), rv(s8("Clark")), untouched).isnil());
    EXPECT_EQ("kept", textof(untouched));
    union_t found;
    EXPECT_TRUE(engine->searchmin(data(), rv(s8("Baker")), found).isnotnil());
    EXPECT_EQ("Baker", textof(found));
    EXPECT_TRUE(engine->searchmin(data(), rv(s8("Bb")), found).isnotnil());
    EXPECT_EQ("Clark", textof(found));
    EXPECT_TRUE(engine->searchmin(data(), rv(s8("Zed")), untouched).isnil());
    EXPECT_EQ("kept", textof(untouched));
}

TEST_F(KeyedTest, DownloadsGiveAtMostTheCountAskedFor) {
    expanded(dba(), toronto, "direct");
    struct countcase_t {
        std::uint32_t count;
        bool answer;
        std::vector<std::string> values;
    };
    countcase_t const cases[] = {
        {0, false, {}},
        {1, true, {"12 Elm St"}},
        {2, true, {"12 Elm St", "13 Elm St"}},
        {dbadbs_t::allvalues, true, {"12 Elm St", "13 Elm St", "14 Elm St"}},
    };
    for (countcase_t const & c : cases) {
        variant_t v;
        v += rv(s8("stale"));
        EXPECT_EQ(c.answer, engine->dnldata(data(), rv(s8("Adams")), c.count, v)) << c.count;
        EXPECT_EQ(c.values, textsof(v)) << c.count;
    }
    variant_t v;
    EXPECT_FALSE(engine->dnldata(data(), rv(s8("Nobody")), dbadbs_t::allvalues, v));
    EXPECT_TRUE(textsof(v).empty());
}

TEST_F(KeyedTest, AnExpandedFileInTheShippedFolderIsUsedDirectly) {
    ship(toronto, "shipped");
    expanded(dba(), toronto, "direct");
    EXPECT_EQ("direct", marker());
    EXPECT_FALSE(fs::exists(dbx() + "/on.tor416bus.dbx"));
}

TEST_F(KeyedTest, AShippedFileIsExpandedOnceAndThenReused) {
    ship(toronto, "shipped");
    kvn::file_t file;
    ASSERT_TRUE(engine->getdwksfile(false, toronto, file));
    EXPECT_EQ(dba() + "/on.tor416bus.dba", text(file.getfullname(false)));
    EXPECT_EQ("shipped", marker());
    EXPECT_TRUE(fs::exists(dbx() + "/on.tor416bus.dbx"));
    EXPECT_FALSE(fs::exists(dbx() + "/on.tor416bus.dbx.part"));
    ASSERT_TRUE(engine->getdwksfile(false, toronto, file));
    EXPECT_EQ(dbx() + "/on.tor416bus.dbx", text(file.getfullname(false)));
}

// An expansion older than its shipped file is rebuilt on the next opening;
// until then the listing date is the shipped file's.
TEST_F(KeyedTest, AnExpansionOlderThanItsShippedFileIsRebuilt) {
    expanded(dbx(), toronto, "stale");
    age(dbx() + "/on.tor416bus.dbx", 48);
    ship(toronto, "fresh");
    age(dba() + "/on.tor416bus.dba", 24);
    kvn::date_t const shipped = engine->getlistingdate(toronto);
    ASSERT_FALSE(dbadbs_t::isunknowndate(shipped));
    kvn::date_t const now = kvn::date_t::getlocalnow();
    EXPECT_LT(shipped, kvn::date_t(now, -0.9));
    EXPECT_GT(shipped, kvn::date_t(now, -1.1));
    EXPECT_EQ("fresh", marker());
    kvn::date_t const rebuilt = engine->getlistingdate(toronto);
    EXPECT_GT(rebuilt, kvn::date_t(now, -0.01));
}

TEST_F(KeyedTest, AnExpansionNotOlderThanItsShippedFileIsKept) {
    ship(toronto, "shipped");
    age(dba() + "/on.tor416bus.dba", 24);
    expanded(dbx(), toronto, "kept");
    EXPECT_EQ("kept", marker());
}

// A shipped file that does not expand leaves nothing in the expansion
// folder that a later opening could take for a current expansion.
TEST_F(KeyedTest, AShippedFileThatDoesNotExpandLeavesNoExpansion) {
    kvntest::putfile(dba() + "/on.tor416bus.dba", std::string("\x00\x00\x10\x00garbage", 11));
    std::uint32_t count = 0;
    EXPECT_FALSE(engine->keycount(data(), count));
    EXPECT_FALSE(fs::exists(dbx() + "/on.tor416bus.dbx"));
    EXPECT_FALSE(fs::exists(dbx() + "/on.tor416bus.dbx.part"));
}

TEST_F(KeyedTest, AMissingCollectionAndItsDateAreUnknown) {
    std::uint32_t count = 7;
    EXPECT_FALSE(engine->keycount(data(), count));
    EXPECT_EQ(7u, count);
    EXPECT_TRUE(dbadbs_t::isunknowndate(engine->getlistingdate(toronto)));
    EXPECT_FALSE(dbadbs_t::isunknowndate(kvn::date_t::getlocalnow()));
    // A folder never set names no listing folder, even where the working
    // folder holds the file.
    probe_t unset;
    EXPECT_FALSE(unset.keycount(data(), count));
}

// Each field of the collection becomes part of a file name: one that is
// not a confined name finds nothing and never reaches outside the folders.
TEST_F(KeyedTest, FieldsThatAreNotConfinedNamesFindNoCollection) {
    expanded(home.folder(), toronto, "outside");
    expanded(dba(), listid_t(s8(""), s8("bus"), s8("416"), s8("on")), "empty community");
    std::uint32_t count = 0;
    EXPECT_TRUE(engine->keycount(
        dsetname_t(listid_t(s8(""), s8("bus"), s8("416"), s8("on")), s8("litedb"), s8("416busdata")), count));
    listid_t const bad[] = {
        listid_t(s8("toronto"), s8("bus"), s8("416"), s8("../on")),
        listid_t(s8("../x"), s8("bus"), s8("416"), s8("on")),
        listid_t(s8("toronto"), s8("bus/../../on"), s8("416"), s8("on")),
        listid_t(s8("toronto"), s8("bus"), s8(".."), s8("on")),
        listid_t(s8("toronto"), s8("b\\s"), s8("416"), s8("on")),
        listid_t(s8("toronto"), s8("b\rs"), s8("416"), s8("on")),
        listid_t(s8("toronto"), s8("bus"), s8("416"), s8(".on")),
    };
    for (listid_t const & list : bad) {
        SCOPED_TRACE(text(probe_t::getdwksname(list)));
        kvn::file_t file;
        EXPECT_FALSE(engine->getdwksfile(true, list, file));
        EXPECT_FALSE(engine->keycount(dsetname_t(list, s8("litedb"), s8("416busdata")), count));
        EXPECT_TRUE(dbadbs_t::isunknowndate(engine->getlistingdate(list)));
    }
    EXPECT_EQ(1, std::distance(fs::directory_iterator(dba()), fs::directory_iterator()));
    EXPECT_TRUE(fs::is_empty(dbx()));
}

// With the values Adams, Bakr and Clrk under one index key, a data key that
// the data set lacks is removed from that index key, and nothing else.
TEST_F(KeyedTest, AnIndexLosesOnlyTheEntryThatIsMissing) {
    struct indexcase_t {
        char const * datakey;
        bool found;
        std::vector<std::string> left;
    };
    indexcase_t const cases[] = {
        {"Adams", true, {"Adams", "Bakr", "Clrk"}},
        {"Bakr", false, {"Adams", "Clrk"}},
        {"Clrk", false, {"Adams", "Bakr"}},
    };
    for (indexcase_t const & c : cases) {
        SCOPED_TRACE(c.datakey);
        fs::remove_all(dba());
        expanded(dba(), toronto, "direct");
        engine = std::make_unique<probe_t>();
        ASSERT_TRUE(engine->setdbpaths(
            listkit::configof(cfgdir.path(), entry("path", "dba=" + dba() + "\r\n      &dbx=" + dbx()))));
        union_t value;
        EXPECT_EQ(c.found, engine->findindex(index(), rv(s8("k")), data(), rv(s8(c.datakey)), value));
        if (c.found) {
            EXPECT_EQ("12 Elm St", textof(value));
        }
        EXPECT_EQ(c.left, values(index(), "k"));
        EXPECT_EQ(std::vector<std::string>{"Baker"}, values(index(), "j"));
        // The removal was written: another engine reads it back.
        engine->shutdown();
        probe_t again;
        ASSERT_TRUE(again.setdbpaths(
            listkit::configof(cfgdir.path(), entry("path", "dba=" + dba() + "\r\n      &dbx=" + dbx()))));
        variant_t v;
        again.dnldata(index(), rv(s8("k")), dbadbs_t::allvalues, v);
        EXPECT_EQ(c.left, textsof(v));
    }
}

// When the web host is this computer nothing is written: stale index
// entries stay and a missing table is not created.
TEST_F(KeyedTest, NothingIsWrittenWhenTheWebHostIsThisComputer) {
    expanded(dba(), toronto, "direct");
    home.sethost("localhost");
    ASSERT_FALSE(probe_t::permitwrite());
    union_t value;
    EXPECT_FALSE(engine->findindex(index(), rv(s8("k")), data(), rv(s8("Bakr")), value));
    EXPECT_EQ((std::vector<std::string>{"Adams", "Bakr", "Clrk"}), values(index(), "k"));
    EXPECT_FALSE(engine->updateindex(index(), rv(s8("k")), rv(s8("Bakr"))));
    kvn::table_p table;
    EXPECT_FALSE(engine->getdtable(dsetname_t(toronto, s8("litedb"), s8("416busmissing")), table));
}

TEST_F(KeyedTest, AMissingTableIsCreatedWhenWritingIsPermitted) {
    expanded(dba(), toronto, "direct");
    ASSERT_TRUE(probe_t::permitwrite());
    std::uint32_t count = 9;
    EXPECT_TRUE(engine->keycount(dsetname_t(toronto, s8("litedb"), s8("416busnew")), count));
    EXPECT_EQ(0u, count);
}

// Handles stay cached from their first opening until shut-down, under
// names that no other pair of database and table names gives.
TEST_F(KeyedTest, TheCacheHoldsHandlesUntilShutDown) {
    expanded(dba(), toronto, "direct");
    EXPECT_EQ(0u, engine->cached());
    std::uint32_t count = 0;
    ASSERT_TRUE(engine->keycount(data(), count));
    EXPECT_EQ(3u, engine->cached());  // workspace, database, table
    ASSERT_TRUE(engine->keycount(index(), count));
    EXPECT_EQ(4u, engine->cached());
    kvn::table_p a, b;
    ASSERT_TRUE(engine->getdtable(data(), a));
    ASSERT_TRUE(engine->getdtable(data(), b));
    EXPECT_EQ(&a.getobj(), &b.getobj());
    a = kvn::table_p();
    b = kvn::table_p();
    EXPECT_FALSE(engine->ddbmap(s8("key"), union_t(), false));
    ASSERT_TRUE(engine->ddbmap(s8("key"), union_t(rv(s8("one"))), false));
    EXPECT_FALSE(engine->ddbmap(s8("key"), union_t(rv(s8("two"))), false));
    union_t got;
    ASSERT_TRUE(engine->ddbfirst(s8("key"), got));
    EXPECT_EQ("one", textof(got));
    engine->shutdown();
    EXPECT_EQ(0u, engine->cached());
    EXPECT_FALSE(engine->ddbfirst(s8("key"), got));
    EXPECT_TRUE(engine->keycount(data(), count));
    EXPECT_EQ(3u, engine->cached());
}

// A file the caller names is opened for writing and created when missing,
// whatever the web host; it is never added to the cache.
TEST_F(KeyedTest, AUserFileIsCreatedAndNotCached) {
    home.sethost("localhost");
    kvn::file_t const file(listkit::folderof(home.path("grp/sales")), s8("list.dnc"));
    kvn::table_p table;
    ASSERT_TRUE(engine->getutable(file, kvn::strstr_t(s8("dncdb"), s8("numbers")), table));
    ASSERT_TRUE(table->insert(rv(s8("4165551234")), rv(s8("x")), false));
    ASSERT_TRUE(table->commitupdates());
    table = kvn::table_p();
    EXPECT_EQ(0u, engine->cached());
    kvn::table_p again;
    ASSERT_TRUE(engine->getutable(file, kvn::strstr_t(s8("dncdb"), s8("numbers")), again));
    EXPECT_EQ(1u, again->getkeycount());
}

TEST_F(KeyedTest, OpeningAListingFileChecksItsListingDatabase) {
    expanded(dba(), toronto, "direct");
    ASSERT_TRUE(listkit::writecollection(dba(), "other.dbx", listings("x"), "otherdb"));
    kvn::diskfs_t const fs;
    EXPECT_TRUE(engine->openddb(kvn::file_t(listkit::folderof(dba()), s8("on.tor416bus.dbx")), fs));
    EXPECT_FALSE(engine->openddb(kvn::file_t(listkit::folderof(dba()), s8("other.dbx")), fs));
    EXPECT_FALSE(engine->openddb(kvn::file_t(listkit::folderof(dba()), s8("missing.dbx")), fs));
    EXPECT_FALSE(fs::exists(dba() + "/missing.dbx"));
}

// Questions on two collections from several threads at once: each thread
// walks the keys of both and checks what it reads.
TEST_F(KeyedTest, ParallelQuestionsOnTwoCollections) {
    listkit::rows_t rows;
    for (int i = 0; i < 60; ++i) {
        char key[8];
        std::snprintf(key, sizeof key, "k%03d", i);
        rows.push_back({key, {std::string(key) + "a", std::string(key) + "b"}});
    }
    ASSERT_TRUE(listkit::writecollection(dba(), "on.tor416bus.dbx", {{"416busdata", rows}}));
    ASSERT_TRUE(listkit::writecollection(dba(), "qc.mon514res.dbx", {{"514resdata", rows}}));
    dsetname_t const sets[] = {data(toronto), dsetname_t(montreal, s8("litedb"), s8("514resdata"))};
    std::uint32_t const rounds = kvntest::scaled(16);
    std::vector<std::unique_ptr<kvntest::threadrun_t>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<kvntest::threadrun_t>([&, t] {
            for (std::uint32_t r = 0; r < rounds; ++r) {
                dsetname_t const & dset = sets[(t + r) % 2];
                std::uint32_t count = 0;
                EXPECT_TRUE(engine->keycount(dset, count));
                EXPECT_EQ(60u, count);
                union_t key;
                std::uint32_t walked = 0;
                for (pospos_t at = engine->keymin(dset, key); at.isnotnil();) {
                    ++walked;
                    variant_t v;
                    EXPECT_TRUE(engine->dnldata(dset, key.getvalue(), dbadbs_t::allvalues, v));
                    EXPECT_EQ(2u, v.getcount());
                    union_t next;
                    at = engine->keysucc(dset, key.getvalue(), next);
                    key = next;
                }
                EXPECT_EQ(60u, walked);
            }
        }));
    }
    for (auto & t : threads) ASSERT_TRUE(t->start());
    threads.clear();
    EXPECT_EQ(6u, engine->cached());
}

// Shut-down empties the cache while questions run on other threads: a
// question may then find its file still held by a handle being let go and
// answer false, but what it answers is right and the cache stays whole.
TEST_F(KeyedTest, ShutDownEmptiesTheCacheWhileQuestionsRun) {
    home.sethost("localhost");
    expanded(dba(), toronto, "direct");
    expanded(dba(), montreal, "direct");
    dsetname_t const sets[] = {data(toronto), dsetname_t(montreal, s8("litedb"), s8("416busdata"))};
    std::uint32_t const rounds = kvntest::scaled(200);
    std::vector<std::unique_ptr<kvntest::threadrun_t>> threads;
    for (int t = 0; t < 3; ++t) {
        threads.push_back(std::make_unique<kvntest::threadrun_t>([&, t] {
            for (std::uint32_t r = 0; r < rounds; ++r) {
                std::uint32_t count = 0;
                if (engine->keycount(sets[(t + r) % 2], count)) {
                    EXPECT_EQ(3u, count);
                }
            }
        }));
    }
    for (auto & t : threads) ASSERT_TRUE(t->start());
    for (std::uint32_t r = 0; r < rounds / 4; ++r) engine->shutdown();
    threads.clear();
    engine->shutdown();
    std::uint32_t count = 0;
    EXPECT_TRUE(engine->keycount(sets[0], count));
    EXPECT_EQ(3u, count);
    EXPECT_EQ(3u, engine->cached());
}

}  // namespace
