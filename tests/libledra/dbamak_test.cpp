// The listing builder: a collection written from listings reads back
// through the storage classes (the main table's keys and values, index
// entries that name main keys, the compressed file expanding to the same
// workspace), a listing text refused at its first bad line by number, the
// generator the same for one seed and its fields of the shapes the search
// expects, and the site depot holding the folder's files under their names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "adt/containers/adttup.h"
#include "adt/containers/adtzip.h"
#include "adt/files/adtcfg.h"
#include "adt/files/adtfsy.h"
#include "adt/time/adtclk.h"
#include "dbadbs.h"
#include "dbamak.h"
#include "dbautl.h"
#include "filekit.h"
#include "kvntest.h"
#include "ledrakit.h"
#include "makekit.h"
#include "pod/podarc.h"
#include "pod/poddbs.h"
#include "pod/podrcs.h"
#include "pod/podtbl.h"
#include "tablekit.h"
#include "treekit.h"

namespace {

using namespace kvn;
using namespace makekit;
namespace fs = std::filesystem;

// Gives each test a folder of its own, in which write() builds a collection that the test then
// opens again with a reader. The last refusal text stays in why, for the assertion messages.
class DbaMakeTest : public ::testing::Test {
protected:
    std::string at(std::string const & name) const { return dir.path() + "/" + name; }
    // The listings depend only on the count and the seed, so two calls with the same arguments
    // give equal sets. Tests use this to spoil one copy and keep the other good.
    listingset_t sample(std::uint32_t n, std::uint32_t seed = 7) {
        listingset_t set;
        generatelistings(sampleid(), n, seed, set);
        return set;
    }
    // Builds under the key "quibdot", the one reader_t::open takes when no key is named. With
    // records false a listing is stored as one text, with records true as a tuple. The old message
    // is cleared first so that a refusal is seen to give its own.
    bool write(listingset_t const & set, std::uint32_t forms, bool records = false) {
        why.clear();
        return writecollection(set, folder(dir.path()), forms, makekit::text("quibdot"), records, why);
    }
    kvntest::tempdir_t dir;
    std::string why;
};

TEST_F(DbaMakeTest, TheMainTableHoldsEveryListingUnderItsKey) {
    listingset_t set = sample(120);
    ASSERT_TRUE(write(set, cf_dbx)) << why;
    EXPECT_FALSE(fs::exists(at("on.tor416bus.dba")));
    reader_t r;
    ASSERT_TRUE(r.open(dir.path(), "on.tor416bus.dbx"));
    auto const main = r.entries("416busdata");
    ASSERT_EQ(set.listings.size(), main.size());
    std::map<std::string, listing_t const *> bykey;
    // The pointers go into set.listings, so the set must not grow or shrink while the map is in
    // use.
    for (listing_t const & l : set.listings) bykey[l.key] = &l;
    for (auto const & [key, values] : main) {
        // A main key has one value only. The equal sizes above, together with each key being found
        // in the map, mean that no listing is missing and none is foreign.
        ASSERT_EQ(1u, values.size()) << key;
        ASSERT_TRUE(bykey.count(key)) << key;
        std::string const stored = stringof(values[0]);
        EXPECT_EQ(listingtext(*bykey[key], set.list), stored);
        // 17 pieces separated by the character 0.
        EXPECT_EQ(16, std::count(stored.begin(), stored.end(), '\0'));
    }
}

TEST_F(DbaMakeTest, EachIndexNamesTheMainKeysOfTheListingsThatCarryItsText) {
    listingset_t set = sample(200);
    set.listings[3].fields[lf_street] = "";  // no entry for an empty field
    // Given in lower case on purpose: the index must hold it as LOWER TOWN, which the last check
    // of this test looks for.
    set.listings[5].fields[lf_city] = "lower town";
    ASSERT_TRUE(write(set, cf_dbx)) << why;
    reader_t r;
    ASSERT_TRUE(r.open(dir.path(), "on.tor416bus.dbx"));
    // Collected first, so that each value of an index can be checked to lead to a listing that
    // exists.
    std::set<std::string> mainkeys;
    for (auto const & e : r.entries("416busdata")) mainkeys.insert(e.first);
    for (listindex_t const & ix : listindexes()) {
        SCOPED_TRACE(ix.suffix);
        // What the index must hold: every non-empty stored field, the keys
        // in the order of the set.
        std::map<std::string, std::vector<std::string>> expected;
        // Listings with the same stored text share one index key, and their main keys gather under
        // it in the order of the set. The vectors are compared as they stand, so a different order
        // fails too.
        for (listing_t const & l : set.listings) {
            std::string const f = storedfield(ix.field, l.fields[ix.field]);
            if (!f.empty()) expected[f].push_back(l.key);
        }
        std::map<std::string, std::vector<std::string>> got;
        for (auto const & [key, values] : r.entries("416bus" + std::string(ix.suffix))) {
            // storedfield turns a name into upper case, so a key that comes back unchanged had no
            // small letters left. The rule for names is used here for the keys of all the indexes.
            EXPECT_EQ(key, storedfield(lf_fullname, key)) << "an index key is not in upper case";
            for (union_t const & v : values) {
                EXPECT_TRUE(mainkeys.count(stringof(v)));
                got[key].push_back(stringof(v));
            }
        }
        EXPECT_EQ(expected, got);
    }
    auto const city = r.entries("416buscity");
    EXPECT_TRUE(std::any_of(city.begin(), city.end(), [](auto const & e) { return e.first == "LOWER TOWN"; }));
}

TEST_F(DbaMakeTest, TheCompressedFileExpandsToTheSameWorkspace) {
    ASSERT_TRUE(write(sample(150), cf_dba | cf_dbx)) << why;
    zipper_t zip;
    // The compressed file is expanded under another name so that it can be compared byte for byte
    // with the plain one written in the same call.
    ASSERT_TRUE(zip.unzip(makekit::text(at("on.tor416bus.dba")), makekit::text(at("expanded"))));
    EXPECT_EQ(kvntest::getfile(at("on.tor416bus.dbx")), kvntest::getfile(at("expanded")));
    EXPECT_LT(fs::file_size(at("on.tor416bus.dba")), fs::file_size(at("on.tor416bus.dbx")));
    // Only the two files: nothing of the build is left beside them.
    std::set<std::string> names;
    // The file "expanded" comes from the test itself; the other two are the only ones the build
    // may leave.
    for (auto const & e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    EXPECT_EQ((std::set<std::string>{"expanded", "on.tor416bus.dba", "on.tor416bus.dbx"}), names);
}

TEST_F(DbaMakeTest, OnlyTheListingKeyOpensTheDatabase) {
    ASSERT_TRUE(write(sample(10), cf_dbx)) << why;
    {
        reader_t wrong;
        // The wrong key differs from the right one in its last letter alone, and the open itself
        // fails, before any table is read.
        EXPECT_FALSE(wrong.open(dir.path(), "on.tor416bus.dbx", "quibdou"));
    }
    std::string why2;
    // The same listings are written again over the first files, now under "brisk". The key that
    // opened the collection before must no longer do so.
    ASSERT_TRUE(writecollection(sample(10), folder(dir.path()), cf_dbx, makekit::text("brisk"), false, why2)) << why2;
    {
        reader_t r;
        EXPECT_FALSE(r.open(dir.path(), "on.tor416bus.dbx"));
    }
    reader_t k;
    EXPECT_TRUE(k.open(dir.path(), "on.tor416bus.dbx", "brisk"));
}

TEST_F(DbaMakeTest, RecordsCarryTheFieldsInTheirSlots) {
    listingset_t set = sample(20);
    // A reference into the set, so the changes below are what gets written, and l.key later finds
    // the same listing among the entries.
    listing_t & l = set.listings[0];
    l.fields[lf_fullname] = "smith, ann";
    l.fields[lf_phoneno] = "(416) 555-01.23";
    l.fields[lf_zipcode] = "m5v 2t6";
    l.fields[lf_flags] = "1f";
    l.fields[lf_contact] = "Ann";
    // Left empty to reach the rule that slot 21 then takes the community of the collection.
    l.fields[lf_source] = "";
    ASSERT_TRUE(write(set, cf_dbx, true)) << why;
    reader_t r;
    ASSERT_TRUE(r.open(dir.path(), "on.tor416bus.dbx"));
    auto const main = r.entries("416busdata");
    auto const it = std::find_if(main.begin(), main.end(), [&](auto const & e) { return e.first == l.key; });
    ASSERT_NE(main.end(), it);
    tuple_t record;
    ASSERT_TRUE(it->second[0].getvalue(lvalue_t(record), true));
    // The record must have the layout of inittuple() before its slots are read by number; the
    // numbers below mean nothing on another layout.
    EXPECT_TRUE(inittuple().hastraits(record));
    // Reads one slot as text. A slot that can't be had as a string fails with its number in the
    // message.
    auto slot = [&](std::uint32_t i) {
        string_t s;
        EXPECT_TRUE(record.geteltat(i, lvalue_t(s), true)) << i;
        return bytes(s);
    };
    EXPECT_EQ("SMITH, ANN", slot(1));
    EXPECT_EQ("Ann", slot(2));
    // Brackets, blank, hyphen and full stop are gone: "(416) 555-01.23" leaves its ten digits.
    EXPECT_EQ("4165550123", slot(10));
    EXPECT_EQ("M5V2T6", slot(8));
    EXPECT_EQ("toronto", slot(21));  // an empty source takes the community
    EXPECT_EQ(l.fields[lf_occupatn], slot(16));
    xword_t flags;
    ASSERT_TRUE(record.geteltat(0, lvalue_t(flags), true));
    // The flags are hexadecimal text in the listing and a number in the record: "1f" is 1 * 16 +
    // 15 = 31.
    EXPECT_EQ(0x1Fu, std::uint32_t(flags));
}

TEST_F(DbaMakeTest, ARebuildReplacesTheOldFiles) {
    ASSERT_TRUE(write(sample(30, 1), cf_dba | cf_dbx)) << why;
    // Fewer listings than before, and from another seed. The count of 5 at the end would be higher
    // if the rebuild added to the old table instead of replacing it.
    listingset_t second = sample(5, 2);
    ASSERT_TRUE(write(second, cf_dba | cf_dbx)) << why;
    reader_t r;
    ASSERT_TRUE(r.open(dir.path(), "on.tor416bus.dbx"));
    EXPECT_EQ(5u, r.entries("416busdata").size());
}

TEST_F(DbaMakeTest, ARefusedCollectionLeavesTheOldFilesAndNothingElse) {
    ASSERT_TRUE(write(sample(8), cf_dba | cf_dbx)) << why;
    // The bytes of the good file are kept here and compared again after the refused builds, down
    // to the end of the test.
    std::string const before = kvntest::getfile(at("on.tor416bus.dbx"));
    listingset_t twice = sample(8);
    // Two listings under one key can't both have a place in the main table, so the whole set is
    // refused rather than one of them dropped.
    twice.listings[6].key = twice.listings[2].key;
    EXPECT_FALSE(write(twice, cf_dba | cf_dbx));
    EXPECT_NE(std::string::npos, why.find("used twice")) << why;
    EXPECT_EQ(before, kvntest::getfile(at("on.tor416bus.dbx")));
    std::set<std::string> names;
    for (auto const & e : fs::directory_iterator(dir.path())) names.insert(e.path().filename().string());
    // A refused build must not leave a half-made file beside the old ones either.
    EXPECT_EQ((std::set<std::string>{"on.tor416bus.dba", "on.tor416bus.dbx"}), names);

    // Each row spoils a fresh sample in one place, so a refusal can come from that one fault only.
    // The lambdas capture nothing, which is what lets them stand as plain function pointers.
    struct row_t {
        char const * what;
        void (*spoil)(listingset_t &);
    } const rows[] = {
        {"a community that climbs out", [](listingset_t & s) { s.list.community = makekit::text("../x"); }},
        {"a province with a separator", [](listingset_t & s) { s.list.province = makekit::text("o/n"); }},
        {"an empty area code", [](listingset_t & s) { s.list.npa = string_t(); }},
        {"an empty listing key", [](listingset_t & s) { s.listings[0].key.clear(); }},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.what);
        listingset_t s = sample(4);
        r.spoil(s);
        EXPECT_FALSE(write(s, cf_dbx));
        EXPECT_FALSE(why.empty());
    }
    // No form asked for is a refusal too, not a build that succeeds without writing.
    EXPECT_FALSE(write(sample(3), 0));
    // The folder must already exist; the writer doesn't make it.
    EXPECT_FALSE(writecollection(sample(3), folder(at("missing")), cf_dbx, makekit::text("quibdot"), false, why));
    EXPECT_EQ(before, kvntest::getfile(at("on.tor416bus.dbx")));
}

TEST(DbaMakeNames, TheWorkspaceAndTableNamesComeFromTheCollection) {
    listid_t l = sampleid();
    // The workspace name is the province, a dot, the first three letters of the community, the
    // area code and the category: on, tor, 416, bus. The table name leaves out province and
    // community.
    EXPECT_EQ("on.tor416bus", bytes(listwksname(l)));
    EXPECT_EQ("416busdata", bytes(listtblname(l, "data")));
    l.community = makekit::text("ab");
    // A community shorter than three letters goes in whole, without filling.
    EXPECT_EQ("on.ab416bus", bytes(listwksname(l)));
    EXPECT_EQ("litedb", bytes(listdbsname()));
}

TEST(DbaMakeFields, StoredFieldsAreTheTextsTheSearchCompares) {
    struct row_t {
        listfield_t field;
        char const * in;
        char const * out;
    } const rows[] = {
        {lf_fullname, "Smith, Ann", "SMITH, ANN"},
        {lf_street, "king st w", "KING ST W"},
        {lf_city, "Rivera\xe9", "RIVERA\xe9"},
        {lf_zipcode, "m5v 2t6", "M5V2T6"},
        {lf_phoneno, "+1 (416) 555-0123.", "14165550123"},
        {lf_faxno, "416.555.0199", "4165550199"},
        {lf_occupatn, "plumber", "PLUMBER"},
        {lf_contact, "Ann", "Ann"},
        {lf_houseno, "12a", "12a"},
    };
    // Names, streets, cities and occupations go to upper case, but the byte 0xE9 stays as it is.
    // The postal code also loses its blank. Telephone and fax numbers keep their digits only, so a
    // leading +1 makes eleven of them. Contact and house number are left alone.
    for (row_t const & r : rows) EXPECT_EQ(r.out, storedfield(r.field, r.in)) << r.in;
}

// ---- the text ----

std::string header() { return "listings\ton\ttoronto\t416\tbus\n"; }
// Makes a listing line with the key, the name and the remaining fields empty, except the flags if
// given. The key and lf_count fields make the 18 that a good line has, so a test can spoil one
// thing and leave the rest right.
std::string line(std::string const & key, std::string const & name = "SMITH ANN", std::string const & flags = "") {
    std::string l = key + "\t" + name;
    for (std::uint32_t f = 1; f < lf_count; ++f) l += "\t" + (f == lf_flags ? flags : std::string());
    return l + "\n";
}

TEST(DbaMakeText, ALineThatCannotBeReadIsRefusedByItsNumber) {
    struct row_t {
        char const * what;
        std::string text;
        std::string why;
    } const rows[] = {
        {"too few fields", header() + line("1") + "2\tJONES\n", "line 3: 2 fields where a listing has 18"},
        {"too many fields", header() + line("1").substr(0, line("1").size() - 1) + "\tx\n",
         "line 2: 19 fields where a listing has 18"},
        {"a key used twice", header() + "# note\n\n" + line("a") + line("b") + line("a"),
         "line 6: the listing key a is already the key of line 4"},
        {"no header", line("1"), "line 1: the header must be"},
        {"a header of four fields", "listings\ton\ttoronto\t416\n", "line 1: the header must be"},
        {"a province with a separator", "listings\to/n\ttoronto\t416\tbus\n", "line 1: the province code"},
        {"a community that climbs out", "listings\ton\t../up\t416\tbus\n", "line 1: the community"},
        {"a long category", "listings\ton\ttoronto\t416\tbusinessesofthecity\n", "line 1: the category"},
        {"an empty name", header() + line("1", ""), "line 2: the field FULLNAME is empty"},
        {"flags that are not hexadecimal", header() + line("1", "A", "1g"), "line 2: the field FLAGS"},
        {"nine flag digits", header() + line("1", "A", "123456789"), "line 2: the field FLAGS"},
        {"a control character", header() + line("1", "A\x01"), "line 2: the field FULLNAME holds a control"},
        {"the character 0", header() + line("1", std::string("A\0B", 3)), "line 2: the field FULLNAME holds a"},
        {"a character beyond U+00FF", header() + line("1", "\xe2\x82\xac"), "line 2: not UTF-8 text"},
        {"a broken sequence", header() + line("1", "\xc3"), "line 2: not UTF-8 text"},
        {"an empty key", header() + line(""), "line 2: the listing key must be"},
        {"a long line", header() + line("1", std::string(9000, 'A')), "line 2: longer than 8192 bytes"},
        {"only comments", "# nothing\n", "line 1: the text ends before its header line"},
        {"nothing", "", "line 0: the text ends before its header line"},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.what);
        listingset_t set;
        std::string why;
        EXPECT_FALSE(parselistings(r.text, set, why));
        // The message must begin with the expected text, so the line number can't be wrong; what
        // follows may be worded freely.
        EXPECT_EQ(0u, why.find(r.why)) << why;
    }
}

TEST(DbaMakeText, CommentsBlankLinesAndCarriageReturnsAreSkipped) {
    std::string const t = "# sample\n" + header() + "\n" + line("k1", "ANN") + "# more\n" + line("k2", "BOB");
    std::string crlf;
    // Each LF becomes CR LF, so the same text is read as a file with the other line ends. A CR
    // left behind would show up in the last field or in the header.
    for (char c : t) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    listingset_t set;
    std::string why;
    ASSERT_TRUE(parselistings(crlf, set, why)) << why;
    ASSERT_EQ(2u, set.listings.size());
    EXPECT_EQ("k2", set.listings[1].key);
    EXPECT_EQ("BOB", set.listings[1].fields[lf_fullname]);
    EXPECT_EQ("toronto", bytes(set.list.community));
    // The last line may lack its LF.
    ASSERT_TRUE(parselistings(header() + "k\tX" + std::string(16, '\t'), set, why)) << why;
    // The set held two listings from the call before. One now shows that parselistings starts the
    // set afresh and doesn't add to it.
    EXPECT_EQ(1u, set.listings.size());
}

TEST(DbaMakeText, AFormattedSetReadsBackTheSame) {
    listingset_t set;
    generatelistings(sampleid(), 40, 3, set);
    // The literal is split because the escape takes in all hexadecimal digits that follow: written
    // in one piece, the a of "al" would belong to the number.
    set.listings[1].fields[lf_city] =
        "Montr\xe9"
        "al";  // one byte a character, UTF-8 in the text
    // A # starts a comment only at the beginning of a line, so inside a field it has to survive
    // the round trip.
    set.listings[2].fields[lf_comment] = "a # inside";
    std::string const t = formatlistings(set);
    EXPECT_NE(std::string::npos, t.find("Montr\xc3\xa9"
                                        "al"));
    listingset_t back;
    std::string why;
    ASSERT_TRUE(parselistings(t, back, why)) << why;
    // Comparing the two texts compares every field at once; the count and the accented city are
    // checked separately below.
    EXPECT_EQ(formatlistings(back), t);
    ASSERT_EQ(40u, back.listings.size());
    EXPECT_EQ(
        "Montr\xe9"
        "al",
        back.listings[1].fields[lf_city]);
}

TEST(DbaMakeText, AFileReadsBackAndABadOneNamesItsLine) {
    kvntest::tempdir_t dir;
    listingset_t set;
    generatelistings(sampleid(), 25, 4, set);
    std::string why;
    ASSERT_TRUE(savelistings(set, folder(dir.path()), makekit::text("l.txt"), why)) << why;
    listingset_t back;
    ASSERT_TRUE(readlistings(folder(dir.path()), makekit::text("l.txt"), back, why)) << why;
    EXPECT_EQ(formatlistings(set), formatlistings(back));
    kvntest::putfile(dir.path() + "/bad.txt", header() + line("1") + line("2") + "3\tX\n" + line("4"));
    EXPECT_FALSE(readlistings(folder(dir.path()), makekit::text("bad.txt"), back, why));
    EXPECT_EQ(0u, why.find("line 4: 2 fields")) << why;
    // A file that isn't there has no line to name, so only the presence of a message is asked for.
    EXPECT_FALSE(readlistings(folder(dir.path()), makekit::text("none.txt"), back, why));
    EXPECT_FALSE(why.empty());
}

// ---- the generator ----

TEST(DbaMakeGenerator, OneSeedMakesTheSameListingsAndAnotherOthers) {
    listingset_t a, b, c;
    generatelistings(sampleid(), 500, 11, a);
    generatelistings(sampleid(), 500, 11, b);
    generatelistings(sampleid(), 500, 12, c);
    // Sets are compared as formatted text, which takes in the collection's header and all fields
    // of each listing.
    EXPECT_EQ(formatlistings(a), formatlistings(b));
    EXPECT_NE(formatlistings(a), formatlistings(c));
}

// True for an empty string as well, so a caller that needs at least one character must ask for it
// separately, as the house number check does.
bool allof(std::string const & s, char const * set) { return s.find_first_not_of(set) == std::string::npos; }

TEST(DbaMakeGenerator, FieldsHaveTheShapesTheSearchExpects) {
    std::uint32_t const n = kvntest::scaled(40000);
    listingset_t set;
    generatelistings(sampleid(), n, 5, set);
    std::set<std::string> phones, cities, names;
    for (std::uint32_t i = 0; i < n; ++i) {
        listing_t const & l = set.listings[i];
        SCOPED_TRACE(l.key);
        char key[16];
        // Keys are the running number from 1, filled with zeros to eight digits: the first listing
        // is 00000001. With a fixed width, the order as text is also the order as numbers.
        std::snprintf(key, sizeof key, "%08u", unsigned(i + 1));
        EXPECT_EQ(key, l.key);
        std::string const & name = l.fields[lf_fullname];
        // A blank is required in the name, so it consists of more than a single word.
        EXPECT_TRUE(allof(name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ ") && name.find(' ') != std::string::npos) << name;
        EXPECT_TRUE(allof(l.fields[lf_street], "ABCDEFGHIJKLMNOPQRSTUVWXYZ "));
        EXPECT_TRUE(allof(l.fields[lf_houseno], "0123456789") && !l.fields[lf_houseno].empty());
        std::string const & pc = l.fields[lf_zipcode];
        // An assertion rather than an expectation, because the loop below reads six characters by
        // position.
        ASSERT_EQ(6u, pc.size());
        for (std::size_t k = 0; k < 6; ++k)
            EXPECT_TRUE(k % 2 == 0 ? (pc[k] >= 'A' && pc[k] <= 'Z') : (pc[k] >= '0' && pc[k] <= '9')) << pc;
        std::string const & phone = l.fields[lf_phoneno];
        ASSERT_EQ(10u, phone.size());
        EXPECT_EQ("416", phone.substr(0, 3));
        EXPECT_TRUE(allof(phone, "0123456789"));
        // The first digit of the exchange is 2 or higher, so neither 0 nor 1 may follow the area
        // code.
        EXPECT_GE(phone[3], '2');
        EXPECT_EQ("ON", l.fields[lf_province]);
        EXPECT_FALSE(l.fields[lf_occupatn].empty());
        // What the writer stores is what was generated.
        for (std::uint32_t f = 0; f < lf_count; ++f)
            if (f != lf_source) {
                // The generated text is already in the form the writer stores, so a test may look
                // up a generated field without converting it. The source is left out of this
                // comparison.
                EXPECT_EQ(l.fields[f], storedfield(listfield_t(f), l.fields[f]));
            }
        phones.insert(phone);
        cities.insert(l.fields[lf_city]);
        names.insert(name);
    }
    // A set keeps each number once, so its size equals n only if no number came twice.
    EXPECT_EQ(n, phones.size()) << "a telephone number is given twice";
    // Cities must repeat, so that one index key leads to many listings, while more than half of
    // the names have to differ.
    EXPECT_LE(cities.size(), 40u);
    EXPECT_GT(names.size(), n / 2);
    listid_t people = sampleid();
    // A category other than bus: listings of people carry no occupation, whereas the business
    // listings above each had one.
    people.category = makekit::text("peo");
    listingset_t p;
    generatelistings(people, 50, 5, p);
    for (listing_t const & l : p.listings) EXPECT_TRUE(l.fields[lf_occupatn].empty());
}

// ---- the site depot ----

TEST(DbaMakeSite, TheDepotHoldsTheFolderTreeUnderItsName) {
    kvntest::tempdir_t dir;
    fs::path const root = fs::path(dir.path()) / "lite";
    kvntest::writefile(root / "documents" / "index.htm", "<html>hello</html>");
    kvntest::writefile(root / "documents" / "css" / "site.css", "body {}\n");
    // 70000 bytes of a pattern, so that a piece lost, doubled or out of place changes the content
    // read back.
    std::string const big = kvntest::patternof(70000, 9);
    kvntest::writefile(root / "documents" / "images" / "big.bin", big);
    std::string why;
    ASSERT_TRUE(writesitedepot(folder(root.string()), folder(dir.path()), makekit::text("site.dpt"), why)) << why;
    // The depot is finished under its own name, and no file with the ending .new may stay behind.
    EXPECT_FALSE(fs::exists(dir.path() + "/site.dpt.new"));

    depot_t d;
    ASSERT_TRUE(d.open(false, 3, folder(dir.path()), makekit::text("site.dpt"), string_t()));
    wattleoinfo_t oi{};
    oi.bufct = 10;
    oi.sharemode = 3;
    std::uint32_t id = 0;
    ASSERT_TRUE(d.openarch(makekit::text("documents"), oi, id));
    // The paths inside the depot begin with the name of the packed folder itself, here lite, and
    // not with the temporary folder above it. A folder that was never packed gives nil.
    EXPECT_TRUE(d.mappath(id, path_t(makekit::text("lite/documents/css"), true)).isnotnil());
    EXPECT_TRUE(d.mappath(id, path_t(makekit::text("lite/documents/none"), true)).isnil());
    auto content = [&](std::string const & path, std::string const & label) {
        blob_p b;
        if (!d.locate(id, path_t(makekit::text(path), true), makekit::text(label), b)) return std::string("<none>");
        std::string out;
        ucard_t key = 0;
        buffer_t chunk;
        for (pospos_t c = b->movefirst(key, chunk); c.isnotnil(); b->movenext(c, key, chunk))
            if (chunk.getsize() != 0) out.append(static_cast<char const *>(chunk.gethdl()), chunk.getsize());
        return out;
    };
    EXPECT_EQ("<html>hello</html>", content("lite/documents", "index.htm"));
    EXPECT_EQ("body {}\n", content("lite/documents/css", "site.css"));
    // Compared inside EXPECT_TRUE so that a failure doesn't print 70000 bytes twice.
    EXPECT_TRUE(big == content("lite/documents/images", "big.bin"));
    // The file is there, but one folder further down: a lookup covers the folder named and doesn't
    // go into those below it.
    EXPECT_EQ("<none>", content("lite/documents", "site.css"));
    EXPECT_TRUE(d.close());

    // A rebuild replaces the depot; a missing folder leaves it as it was.
    fs::remove(root / "documents" / "images" / "big.bin");
    ASSERT_TRUE(writesitedepot(folder(root.string()), folder(dir.path()), makekit::text("site.dpt"), why)) << why;
    // Taken after the rebuild, so the two failures that follow are measured against the newer
    // depot.
    std::string const before = kvntest::getfile(dir.path() + "/site.dpt");
    EXPECT_FALSE(writesitedepot(folder(dir.path() + "/missing"), folder(dir.path()), makekit::text("site.dpt"), why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(
        writesitedepot(folder(root.string()), folder(dir.path() + "/missing"), makekit::text("site.dpt"), why));
    EXPECT_EQ(before, kvntest::getfile(dir.path() + "/site.dpt"));
}

}  // namespace

// ---- a shipped collection through the engine ----

TEST(DbaMakeEngine, ExpandsAShippedCollectionAndReadsItsRecords) {
    ledrakit::home_t home;
    kvntest::tempdir_t shipped, expanded;
    listingset_t set;
    generatelistings(sampleid(), 300, 9, set);
    std::string why;
    // Only the compressed form is shipped, under the key that getlistkey() gives the engine, and
    // with records, since a tuple is read back below.
    ASSERT_TRUE(writecollection(set, folder(shipped.path()), cf_dba, getlistkey(), true, why)) << why;
    folderengine_t engine;
    ASSERT_TRUE(setfolders(engine, home, shipped.path(), expanded.path()));
    dsetname_t const mainset(set.list, listdbsname(), listtblname(set.list, "data"));
    dsetname_t const names(set.list, listdbsname(), listtblname(set.list, "name"));
    std::uint32_t n = 0;
    // The first question to the engine. The expanded folder is empty until then, and the file
    // checked for after the count must have come from this call.
    ASSERT_TRUE(engine.keycount(mainset, n));
    EXPECT_EQ(300u, n);
    EXPECT_TRUE(fs::exists(expanded.path() + "/on.tor416bus.dbx")) << "the shipped file was not expanded";
    listing_t const & l = set.listings[17];
    string_t const name = makekit::text(l.fields[lf_fullname]);
    string_t const key = makekit::text(l.key);
    union_t stored;
    // The name leads through the index, and the key says which listing is meant, since generated
    // names may repeat. What comes back is the record of the main table, not the index entry.
    ASSERT_TRUE(engine.findindex(names, rvalue_t(name), mainset, rvalue_t(key), stored));
    tuple_t record;
    ASSERT_TRUE(stored.getvalue(lvalue_t(record), true));
    // The record is made a second time from the listing itself, so the stored one can be compared
    // slot by slot with what should have been written.
    tuple_t const made = listingrecord(l, set.list);
    ASSERT_EQ(made.getcount(), record.getcount());
    // Slot 28, an empty record, has no key to compare by: its type only.
    for (std::uint32_t i = 0; i < made.getcount(); ++i) {
        // The type is compared before the value, so that a slot stored as another kind of value is
        // reported as such, with its number.
        EXPECT_EQ(made.gettypeof(i), record.gettypeof(i)) << i;
        if (i != 28) {
            EXPECT_TRUE(union_t(made.geteltat(i)) == union_t(record.geteltat(i))) << i;
        }
    }
    engine.shutdown();
}

// ---- the tool ----

// dbamake run with the arguments in dir: its exit status and what it wrote
// on standard error.
struct run_t {
    // The status of dbamake itself, taken from rc.txt and not from the shell that ran it.
    int status;
    std::string error;
};
run_t dbamake(std::string const & dir, std::string const & args) {
    // The closing echo makes the shell end with 0 whatever dbamake returned, so system() tells
    // only whether the command line could be run. The arguments stand without quotes, so the shell
    // splits them into words.
    std::string const cmd = "cd '" + dir + "' && '" KVN_DBAMAKE "' " + args + " 2> err.txt; echo $? > rc.txt";
    EXPECT_EQ(0, std::system(cmd.c_str()));
    return {std::stoi(kvntest::getfile(dir + "/rc.txt")), kvntest::getfile(dir + "/err.txt")};
}

TEST(DbaMakeTool, GeneratesBuildsAndPacksASite) {
    kvntest::tempdir_t dir;
    // The words on, toronto, 416 and bus spell out the collection of sampleid(), so the same count
    // and seed must give the same text as a direct call of the generator.
    run_t r = dbamake(dir.path(), "generate --count 40 --seed 3 on toronto 416 bus l.txt");
    ASSERT_EQ(0, r.status) << r.error;
    listingset_t set;
    std::string why;
    ASSERT_TRUE(readlistings(folder(dir.path()), makekit::text("l.txt"), set, why)) << why;
    listingset_t same;
    generatelistings(sampleid(), 40, 3, same);
    EXPECT_EQ(formatlistings(same), formatlistings(set));

    // The folder for the output is made by the test, since a build refuses one that doesn't exist.
    fs::create_directory(dir.path() + "/out");
    r = dbamake(dir.path(), "build --dba --dbx l.txt out");
    ASSERT_EQ(0, r.status) << r.error;
    EXPECT_TRUE(fs::exists(dir.path() + "/out/on.tor416bus.dba"));
    reader_t reader;
    // Built without --key, the file opens with the reader's own default key.
    ASSERT_TRUE(reader.open(dir.path() + "/out", "on.tor416bus.dbx"));
    EXPECT_EQ(40u, reader.entries("416busdata").size());

    // The same listings into the same folder, now under a key given on the command line; the
    // reader below has to name that key.
    r = dbamake(dir.path(), "build --dbx --key brisk l.txt out");
    ASSERT_EQ(0, r.status) << r.error;
    reader_t keyed;
    EXPECT_TRUE(keyed.open(dir.path() + "/out", "on.tor416bus.dbx", "brisk"));

    kvntest::writefile(fs::path(dir.path()) / "lite" / "documents" / "index.htm", "<p>x</p>");
    r = dbamake(dir.path(), "site lite site.dpt");
    ASSERT_EQ(0, r.status) << r.error;
    EXPECT_TRUE(fs::exists(dir.path() + "/site.dpt"));
}

TEST(DbaMakeTool, SaysWhatIsWrongAndExitsNonZero) {
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/bad.txt", header() + line("1") + "2\tJONES\n");
    // Status 1 stands for input that was understood but can't be used, such as a bad listing text,
    // a missing file or a refused name. Status 2 stands for a command line that is itself wrong:
    // an argument too few, a count that is no number, an unknown command or none.
    struct row_t {
        char const * args;
        int status;
        char const * says;
    } const rows[] = {
        {"build bad.txt .", 1, "bad.txt: line 3: 2 fields where a listing has 18"},
        {"build none.txt .", 1, "the listing text cannot be opened"},
        {"build bad.txt", 2, "usage:"},
        {"generate on ../x 416 bus l.txt", 1, "the community"},
        {"generate --count many on toronto 416 bus l.txt", 2, "--count"},
        {"site missing out.dpt", 1, "does not exist"},
        {"pack", 2, "unknown command"},
        {"", 2, "no command"},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.args);
        run_t const got = dbamake(dir.path(), r.args);
        EXPECT_EQ(r.status, got.status);
        EXPECT_NE(std::string::npos, got.error.find(r.says)) << got.error;
    }
    // Both generate rows name l.txt as their output, and neither may have left a file there.
    EXPECT_FALSE(fs::exists(dir.path() + "/l.txt"));
}

TEST(DbaMakeEngine, PowersUpOnTheSiteDepotAndReadsItsDocuments) {
    ledrakit::home_t home;
    kvntest::tempdir_t docs, shipped, expanded;
    fs::path const root = fs::path(docs.path()) / "lite";
    kvntest::writefile(root / "documents" / "index.htm", "<html>start</html>");
    kvntest::writefile(root / "documents" / "css" / "qorvtel.css", "body {}\n");
    std::string why;
    // The depot goes into the home folder, beside the settings that name it by file name only.
    ASSERT_TRUE(writesitedepot(folder(root.string()), folder(home.folder()), makekit::text("qorvsite.dpt"), why))
        << why;
    // Written before the config is loaded, because powerup takes its folders and the site file
    // from the config it is given.
    kvntest::putfile(home.path("engine.cfg"),
                     ledrakit::settings(ledrakit::entry("path", "dba=" + shipped.path() + "&dbx=" + expanded.path()) +
                                        ledrakit::entry("site", "file=qorvsite.dpt")));
    config_t config;
    ASSERT_TRUE(config.loadfrom(file_t(folder(home.folder()), makekit::text("engine.cfg"))));
    dbadbs_t engine;
    ASSERT_TRUE(engine.powerup(config));
    // The same walk as over an open depot, but through the engine: mapresource turns path and
    // label into a position, and a nil node means that there is no such document. Only with a real
    // node may the chunks be fetched.
    auto content = [&](std::string const & path, std::string const & label) {
        archnodesl_t const at = engine.mapresource(false, path_t(makekit::text(path), true), makekit::text(label));
        if (at.node.isnil()) return std::string("<none>");
        std::string out;
        ucard_t offset = 0;
        buffer_t chunk;
        for (pospos_t c = engine.movefirst(false, at, offset, chunk); c.isnotnil();
             engine.movenext(false, at, c, offset, chunk))
            if (chunk.getsize() != 0) out.append(static_cast<char const *>(chunk.gethdl()), chunk.getsize());
        return out;
    };
    EXPECT_EQ("<html>start</html>", content("lite/documents", "index.htm"));
    EXPECT_EQ("body {}\n", content("lite/documents/css", "qorvtel.css"));
    EXPECT_EQ("<none>", content("lite/documents", "missing.htm"));
    engine.shutdown();
}
