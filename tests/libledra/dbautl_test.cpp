// The shared utility functions: the cache of folders and the web host read
// from "qorvtel.cfg", the host's identity, the conversions of numbers and
// dates (HTTP dates among them), the fields of multipart forms and the
// empty listing record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "adt/time/adtdte.h"
#include "dbalog.h"
#include "dbautl.h"
#include "ledrakit.h"
#include "net/mimekit.h"
#include "net/netcgi.h"
#include "net/netmim.h"
#include "zonekit.h"

namespace {

using kvn::date_t;
using kvn::path_t;
using kvn::string_t;
using ledrakit::entry;
using ledrakit::s8;
using ledrakit::text;

// Folders are compared as normalized text, so two spellings of one folder match.
std::string utltrack(path_t const & p) { return text(p.getnorm(false)); }

// ---- the cache ----

TEST(Globals, ReadTheWebHostAndTheBaseFolderFromTheSettings) {
    // The home's settings name this host; the port 8080 expected below comes from the fixture too.
    ledrakit::home_t home("qa.example.net");
    path_t folder;
    ASSERT_TRUE(gethomepath(folder));
    EXPECT_EQ(utltrack(path_t(s8(home.folder().c_str()), false)), utltrack(folder));
    ASSERT_TRUE(getbasepath(folder));
    EXPECT_EQ(utltrack(path_t(s8(home.folder().c_str()), false)), utltrack(folder));
    ASSERT_TRUE(getenvipath(folder));
    EXPECT_EQ(utltrack(path_t(s8((home.folder() + "/qorvtel").c_str()), false)), utltrack(folder));
    string_t web;
    ASSERT_TRUE(makewebhost(web));
    EXPECT_EQ("http://qa.example.net:8080/", text(web));
    EXPECT_EQ(std::uint32_t(hid_other), identhost());
    EXPECT_FALSE(islocalhost());
}

// Two settings files are in play: the home's file only leads to the other folder through "base",
// and the web host is then read from the file found there.
TEST(Globals, TheItemBaseNamesAnotherBaseFolder) {
    ledrakit::home_t home;
    kvntest::tempdir_t other;
    kvntest::putfile(other.path() + "/qorvtel.cfg",
                     ledrakit::settings(entry("http", "host=127.0.0.1\r\n      &port=81")));
    // This host must lose: were the home's own "http" entry used, the address below would name
    // qa.example.net.
    home.write(entry("path", "base=" + other.path()) + entry("http", "host=qa.example.net"));
    path_t base;
    ASSERT_TRUE(getbasepath(base));
    EXPECT_EQ(utltrack(path_t(s8(other.path().c_str()), false)), utltrack(base));
    // The web host comes from the base folder's settings, not the home's.
    string_t web;
    ASSERT_TRUE(makewebhost(web));
    EXPECT_EQ("http://127.0.0.1:81/", text(web));
    EXPECT_TRUE(islocalhost());
}

TEST(Globals, IdentifyTheHostInLowerCase) {
    struct row_t {
        char const * host;
        std::uint32_t identity;
    } const rows[] = {
        {"127.0.0.1", hid_local},       {"localhost", hid_local},   {"LocalHost", hid_local},
        {"www.qorvtel.com", hid_maker}, {"QORVTEL.COM", hid_maker}, {"localhost.example", hid_other},
        {"127.0.0.10", hid_other},      {"10.0.0.1", hid_other},
    };
    ledrakit::home_t home;
    for (auto const & r : rows) {
        // The identity has to be worked out anew for each row; one kept from the row before would
        // fail wherever the expected identity changes.
        home.sethost(r.host);
        EXPECT_EQ(r.identity, identhost()) << r.host;
        EXPECT_EQ(r.identity == hid_local, islocalhost()) << r.host;
    }
}

TEST(Globals, KeepWhatTheyReadUntilInitglobals) {
    ledrakit::home_t home("localhost");
    // This first call reads the settings and fills the cache that the next checks rely on.
    EXPECT_TRUE(islocalhost());
    // Changes the file but leaves the cached values in place, so the old host is still reported
    // until initglobals runs.
    home.rewrite(entry("path", "base=") + entry("http", "host=qa.example.net"));
    EXPECT_TRUE(islocalhost());
    string_t web;
    ASSERT_TRUE(makewebhost(web));
    EXPECT_EQ("http://localhost:8080/", text(web));
    initglobals();
    EXPECT_FALSE(islocalhost());
    ASSERT_TRUE(makewebhost(web));
    // The new entry has no port, and the colon is written all the same, with nothing between it
    // and the slash.
    EXPECT_EQ("http://qa.example.net:/", text(web));
}

// Works through the failures from the settings inwards: no "path" entry, then no "http" entry,
// then no file. Each value depends on the one before, as the web host is looked up by way of the
// base folder.
TEST(Globals, FailWithoutTheirEntries) {
    ledrakit::home_t home;
    path_t base;
    string_t web;
    // No entry "path": no base folder, so no web host either.
    home.write(entry("http", "host=qa.example.net"));
    EXPECT_FALSE(getbasepath(base));
    EXPECT_FALSE(getenvipath(base));
    EXPECT_FALSE(makewebhost(web));
    // A host that cannot be read is reported as hid_other, not as an error, so callers cannot tell
    // it from a foreign host.
    EXPECT_EQ(std::uint32_t(hid_other), identhost());
    // No entry "http".
    home.write(entry("path", "base="));
    // A "base" without a value still succeeds: the home folder itself serves as the base.
    EXPECT_TRUE(getbasepath(base));
    EXPECT_FALSE(makewebhost(web));
    EXPECT_FALSE(islocalhost());
    // No file at all; a value that failed is worked out again on its next
    // use, so the file is found once it is written.
    std::filesystem::remove(home.path("qorvtel.cfg"));
    // The base folder was read successfully above and would stay cached, so it must be dropped
    // before the missing file can be noticed.
    initglobals();
    EXPECT_FALSE(getbasepath(base));
    EXPECT_FALSE(islocalhost());
    home.rewrite(entry("path", "base=") + entry("http", "host=localhost"));
    // No initglobals is needed here, since only successful reads are kept.
    EXPECT_TRUE(islocalhost());
}

// The cipher keys of the shipped zone depot and listing files are settings
// whose defaults open the shipped files; one key's entry leaves the other.
TEST(Globals, TheCipherKeysAreSettingsWithDefaults) {
    // Each case pairs a key's own entry with the other key's entry, so the same steps prove that
    // neither reader picks up the other's setting.
    struct keycase_t {
        char const * entry;
        char const * other;
        kvn::string_t (*read)();
        char const * fallback;
    };
    keycase_t const cases[] = {{"zone", "listing", &getzonekey, "brisk"}, {"listing", "zone", &getlistkey, "quibdot"}};
    for (keycase_t const & c : cases) {
        SCOPED_TRACE(c.entry);
        ledrakit::home_t home;
        EXPECT_EQ(c.fallback, text(c.read()));
        // No initglobals stands between these rewrites, yet each read follows the file: unlike the
        // web host, the keys are not held in the cache.
        home.rewrite(entry("path", "base=") + entry(c.entry, "key=tulip"));
        EXPECT_EQ("tulip", text(c.read()));
        home.rewrite(entry("path", "base=") + entry(c.other, "key=tulip"));
        EXPECT_EQ(c.fallback, text(c.read()));
        // An entry whose key has no value counts as no setting, so the default applies again.
        home.rewrite(entry("path", "base=") + entry(c.entry, "key="));
        EXPECT_EQ(c.fallback, text(c.read()));
    }
}

TEST(Globals, TheExecutablesFolderIsTheHomeByDefault) {
    // An empty path takes away the set home folder, and gethomepath then falls back to the folder
    // of the running program.
    sethomepath(path_t());
    path_t home;
    ASSERT_TRUE(gethomepath(home));
    // On Linux /proc/self/exe is a link to the running program; resolving it gives the real folder
    // to compare with.
    EXPECT_EQ(utltrack(path_t(s8(std::filesystem::canonical("/proc/self/exe").parent_path().c_str()), false)),
              utltrack(home));
    EXPECT_FALSE(isoncd());
    EXPECT_EQ(15.0, getpolltimeo().getvalue());
    EXPECT_EQ(kvn::itv_second, getpolltimeo().getinterval());
}

// ---- numbers ----

TEST(Conversions, ChangeTheCaseOfAsciiLettersOnly) {
    // The characters @, [, ` and { stand right beside the ranges A-Z and a-z, so a bound that is
    // off by one would change them. U+0100 needs the two-byte width.
    string_t s = netkit::fromcodes(U"aZ09@[`{\u00e9\u00c9\u0100", 2);
    // True turns letters to lower case, false to upper case; the accented letters stay as they are
    // both ways.
    changecase(s, true);
    EXPECT_EQ(U"az09@[`{\u00e9\u00c9\u0100", netkit::codesof(s));
    changecase(s, false);
    EXPECT_EQ(U"AZ09@[`{\u00e9\u00c9\u0100", netkit::codesof(s));
}

// Zero parts are left out, except that zero seconds in all still gives "0 secs ". Every part ends
// in a blank. The last row needs 64 bits: 2^40 seconds are 12725829 days and 2176 seconds, which
// is 36 minutes and 16 seconds with no hours to write.
TEST(Conversions, TimespecWritesTheNonZeroParts) {
    struct row_t {
        std::uint64_t seconds;
        char const * text;
    } const rows[] = {
        {0, "0 secs "},
        {59, "59 secs "},
        {60, "1 mins "},
        {3661, "1 hrs 1 mins 1 secs "},
        {86400, "1 days "},
        {90061, "1 days 1 hrs 1 mins 1 secs "},
        {86400 + 59, "1 days 59 secs "},
        {7200, "2 hrs "},
        {std::uint64_t(1) << 40, "12725829 days 36 mins 16 secs "},
    };
    for (auto const & r : rows) EXPECT_EQ(r.text, text(timespec(r.seconds))) << r.seconds;
}

// Both readers skip leading blanks, the no-break space included, and stop at the first character
// that is not a digit of their base. Signs and the "0x" prefix are not understood, so "-5" reads
// as 0 and "0x1F" stops after its zero.
TEST(Conversions, NumbersReadTheLeadingDigits) {
    struct row_t {
        string_t text;
        // The decimal value; 4294967295 is the largest that fits, and one more reads as 0 instead
        // of wrapping.
        std::uint32_t num;
        // The hexadecimal value, which keeps the low 32 bits on overflow: of "123456789abc" the
        // last eight digits remain, 0x56789ABC.
        std::uint32_t hex;
    } const rows[] = {
        {s8("  007x"), 7, 7},
        {s8("abc"), 0, 0xABC},
        {s8("0x1F"), 0, 0},
        {s8("ff"), 0, 255},
        {s8("FF"), 0, 255},
        {s8(""), 0, 0},
        {s8("000"), 0, 0},
        {s8("\t\r\n 12 34"), 12, 0x12},
        {netkit::fromcodes(U"\u00a0\u00a042", 1), 42, 0x42},
        {s8("-5"), 0, 0},
        {s8("4294967295"), 4294967295u, 0x94967295u},
        {s8("4294967296"), 0, 0x94967296u},
        {s8("123456789abc"), 123456789u, 0x56789ABCu},
        // A text that cannot be narrowed to 8 bits reads as nothing.
        {netkit::fromcodes(U"12\u0100", 2), 0, 0},
        {netkit::fromcodes(U"12", 2), 12, 0x12},
    };
    for (auto const & r : rows) {
        EXPECT_EQ(r.num, str2num(r.text)) << text(r.text);
        EXPECT_EQ(r.hex, str2hex(r.text)) << text(r.text);
    }
}

// ---- dates ----

class Dates : public ::testing::Test {
protected:
    // Fixes local time at five hours behind GMT in winter, so the expected hours do not depend on
    // the machine's own zone.
    kvntest::scopedzone_t zone{"EST5EDT"};
};

TEST_F(Dates, Str2dateReadsALocalDate) {
    date_t d;
    ASSERT_TRUE(str2date(s8("05-Jan-2007 12:34:56"), d));
    EXPECT_EQ(date_t(2007, 1, 5, 12, 34, 56), d);
    EXPECT_EQ(2007, d.getyear());
    EXPECT_EQ(1, d.getmonth());
    EXPECT_EQ(5, d.getdom());
    EXPECT_EQ(12, d.gethour());
    EXPECT_EQ(56, d.getsecond());
    // The text has no milliseconds, so they must come out as zero and not keep an earlier value.
    EXPECT_EQ(0, d.getmisec());
    EXPECT_TRUE(d.islocal());
    // 2000 is a leap year because 400 divides it; 1900 is not, and its 29 February is refused in
    // the next test.
    ASSERT_TRUE(str2date(s8("29-Feb-2000 23:59:59"), d));
    EXPECT_EQ(29, d.getdom());
    // 1000 is the first year with four digits of its own, and so the lowest that reads back as
    // written.
    ASSERT_TRUE(str2date(s8("31-Dec-1000 00:00:00"), d));
    EXPECT_EQ(1000, d.getyear());
}

TEST_F(Dates, Str2dateRefusesWhatIsNotADateAndKeepsTheDate) {
    char const * const bad[] = {
        "5-Jan-2007 12:34:56",    // 19 characters
        "05-Jan-2007 12:34:56 ",  // 21
        "",
        "05-jan-2007 12:34:56",  // month names as written
        "05-Foo-2007 12:34:56",
        "00-Jan-2007 12:34:56",
        "32-Jan-2007 12:34:56",
        "29-Feb-2007 12:34:56",
        "29-Feb-1900 12:34:56",
        "05-Jan-2007 24:00:00",
        "05-Jan-2007 12:60:00",
        "05-Jan-2007 12:34:60",
        "05/Jan/2007 12:34:56",
        "05-Jan-2007T12:34:56",
        "05-Jan-2007 12.34.56",
        "0x-Jan-2007 12:34:56",
        " 5-Jan-2007 12:34:56",
        "05-Jan-20a7 12:34:56",
        "05-Jan-2007 1 :34:56",
        "2007-Jan-05 12:34:56",
        // A year date2str writes in fewer digits; found by the fuzz harness.
        "06-Nov-0997 08:49:37",
        "06-Nov-0000 08:49:37",
    };
    // A date unlike any in the table, so that a failed call which wrote even part of its result
    // would show.
    date_t const before(1999, 9, 9, 9, 9, 9);
    for (char const * b : bad) {
        date_t d = before;
        EXPECT_FALSE(str2date(s8(b), d)) << b;
        EXPECT_EQ(before, d) << b;
    }
    date_t d = before;
    // The length is right at 20 characters, so it is the wide character in the month that makes
    // this fail.
    EXPECT_FALSE(str2date(netkit::fromcodes(U"05-J\u0100n-2007 12:34:56", 2), d));
    EXPECT_EQ(before, d);
}

TEST_F(Dates, Date2strReadsBack) {
    // Day, minute and second are below ten to show that they are padded to two digits, which
    // str2date's fixed width needs.
    date_t const d(2007, 3, 3, 14, 5, 9);
    EXPECT_EQ("03-Mar-2007 14:05:09", text(date2str(d)));
    date_t back;
    ASSERT_TRUE(str2date(date2str(d), back));
    EXPECT_EQ(d, back);
}

TEST_F(Dates, Httpdate2strWritesTheInstantInGmt) {
    date_t utc(1994, 11, 6, 8, 49, 37);
    // Marks the fields as GMT without shifting them: the hour is still 8 in the text below.
    utc.setutcbias();
    EXPECT_EQ("Sun, 06 Nov 1994 08:49:37 GMT", text(httpdate2str(utc)));
    // The same instant as a local date of New York.
    date_t local = utc.aslocal();
    // 08:49 GMT less five hours is 03:49; httpdate2str must add them back to write the same text.
    EXPECT_EQ(3, local.gethour());
    EXPECT_EQ("Sun, 06 Nov 1994 08:49:37 GMT", text(httpdate2str(local)));
}

TEST_F(Dates, Httpstr2dateReadsRfc1123AndRfc850) {
    date_t expected(1994, 11, 6, 8, 49, 37);
    expected.setutcbias();
    // Blanks after the comma may be missing or repeated, those before the zone may be repeated,
    // and the zone may be in lower case.
    char const * const good[] = {
        "Sun, 06 Nov 1994 08:49:37 GMT",
        "Sun,06 Nov 1994 08:49:37 gmt",
        "Sun,   06 Nov 1994 08:49:37   GMT",
        "Sunday, 06-Nov-94 08:49:37 GMT",
    };
    for (char const * g : good) {
        date_t d;
        ASSERT_TRUE(httpstr2date(s8(g), d)) << g;
        EXPECT_TRUE(d.isutc()) << g;
        EXPECT_EQ(1994, d.getyear()) << g;
        EXPECT_EQ(8, d.gethour()) << g;
        EXPECT_EQ(expected, d) << g;
    }
}

// Two digits stand for a year from 49 back to 50 ahead, a window of exactly 100 years, so each
// pair has one reading. Were the current year 2000, "50" would mean 2050 and "51" would mean 1951.
TEST_F(Dates, Httpstr2dateTakesTwoDigitYearsWithinFiftyYears) {
    std::int32_t const now = date_t::getutcnow().getyear();
    struct row_t {
        std::int32_t offset;  // the year the two digits stand for, from now
    } const rows[] = {{0}, {1}, {10}, {50}, {-1}, {-30}, {-49}};
    for (auto const & r : rows) {
        std::int32_t const year = now + r.offset;
        char yy[8];
        // Padding matters when the year modulo 100 is below ten: 2005 must give "05", as the form
        // wants two digits.
        std::snprintf(yy, sizeof yy, "%02d", year % 100);
        // The same weekday is used for every year, so it passes only because it is not checked
        // against the date.
        std::string const t = std::string("Monday, 07-Jun-") + yy + " 01:02:03 GMT";
        date_t d;
        ASSERT_TRUE(httpstr2date(s8(t.c_str()), d)) << t;
        EXPECT_EQ(year, d.getyear()) << t;
    }
    // 51 years ahead is the year a century before it.
    std::int32_t const ahead = now + 51;
    char yy[8];
    std::snprintf(yy, sizeof yy, "%02d", ahead % 100);
    date_t d;
    ASSERT_TRUE(httpstr2date(s8((std::string("Monday, 07-Jun-") + yy + " 01:02:03 GMT").c_str()), d));
    EXPECT_EQ(ahead - 100, d.getyear());
}

TEST_F(Dates, Httpstr2dateRefusesOtherForms) {
    // The year's width must suit the form: four digits between blanks, two between hyphens. A
    // well-formed text with an impossible day, such as 31 November, is refused as well.
    char const * const bad[] = {
        "Sun Nov  6 08:49:37 1994",       // ANSI C
        "06-Nov-1994 08:49:37",           // no comma
        "Sun, 06 Nov 1994 08:49:37",      // no zone
        "Sun, 06 Nov 1994 08:49:37 UTC",  //
        "Sun, 6 Nov 1994 08:49:37 GMT",   // one-digit day
        "Sun, 06 Nov 94 08:49:37 GMT",    //
        "Sun, 06 Nov 1994 8:49:37 GMT",   //
        "Sunday, 06-Nov-1994 08:49:37 GMT",
        "Sunday, 06-Nov-9x 08:49:37 GMT",
        "Sun, 31 Nov 1994 08:49:37 GMT",
        "Sun, 06 nov 1994 08:49:37 GMT",
        "Sun,06 Nov 0997 08:49:37 GMT",
        "GMT, 06 Nov 1994 08:49:37",
        ",",
        "",
    };
    date_t const before(1999, 9, 9);
    for (char const * b : bad) {
        date_t d = before;
        EXPECT_FALSE(httpstr2date(s8(b), d)) << b;
        EXPECT_EQ(before, d) << b;
    }
}

TEST_F(Dates, TheAnsiFormLogsOneWarning) {
    // The settings home must exist before the call, as it decides where the log is written.
    ledrakit::home_t home("qa.example.net");
    date_t d;
    EXPECT_FALSE(httpstr2date(s8("Sun Nov  6 08:49:37 1994"), d));
    kvn::path_t folder;
    ASSERT_TRUE(getlogpath(folder));
    // The file name is appended directly, which relies on the normalized folder ending in a
    // separator.
    std::string const log = kvntest::getfile(text(folder.getnorm(false)) + text(makelogname(date_t::getlocalnow())));
    EXPECT_NE(std::string::npos, log.find(" warning  Ansi date format ignored.\r\n"));
    // Each log entry ends in one line feed, so a count of one proves that nothing else was logged.
    EXPECT_EQ(1u, std::count(log.begin(), log.end(), '\n'));
}

// ---- multipart forms ----

class FormData : public ::testing::Test {
protected:
    // The parts before "title" are decoys: the first holds name="title" inside its quoted file
    // name, and "titles" merely begins with the name. A plain text search would stop at either of
    // them.
    void SetUp() override {
        mimekit::fill(input,
                      "--XX\r\n"
                      "Content-Disposition: form-data; name=\"doc\"; filename=\"name=\\\"title\\\"\"\r\n"
                      "\r\n"
                      "file bytes\r\n"
                      "--XX\r\n"
                      "Content-Disposition: form-data; name=\"titles\"\r\n"
                      "\r\n"
                      "wrong\r\n"
                      "--XX\r\n"
                      "Content-Disposition: form-data; name=\"title\"\r\n"
                      "\r\n"
                      "Hello\r\nWorld\r\n"
                      "--XX\r\n"
                      "Content-Disposition: form-data; name=\"empty\"\r\n"
                      "\r\n"
                      "\r\n"
                      "--XX--\r\n");
        ASSERT_TRUE(tree.parse(s8("multipart/form-data; boundary=XX"), input));
    }
    // Declared before the tree, so it is destroyed after the tree parsed from it.
    kvn::streak_t input{4096};
    kvn::mime_t tree;
};

TEST_F(FormData, FindsAFieldByItsWholeName) {
    string_t value = s8("old");
    ASSERT_TRUE(getformdata(tree, s8("title"), value));
    // The line break inside the value is kept, while the one before the next boundary belongs to
    // the boundary.
    EXPECT_EQ("Hello\r\nWorld", text(value));
    kvn::mimepart_t part;
    ASSERT_TRUE(getformdata(tree, s8("doc"), part));
    EXPECT_EQ("file bytes", mimekit::body(part));
    // An empty field is still found; only the return value tells it from a missing one.
    ASSERT_TRUE(getformdata(tree, s8("empty"), value));
    EXPECT_EQ("", text(value));
    value = s8("old");
    // The beginning of a name is no match. Unlike the date readers, a failed lookup empties the
    // value.
    EXPECT_FALSE(getformdata(tree, s8("titl"), value));
    EXPECT_EQ("", text(value));
    EXPECT_FALSE(getformdata(tree, s8("missing"), part));
    EXPECT_FALSE(getformdata(kvn::mime_t(), s8("title"), value));
}

TEST_F(FormData, AddsTheFieldToAnEnvironment) {
    kvn::cgienv_t env;
    string_t value;
    // This overload also stores the field in the environment under its own name; a field that is
    // not found adds no name there.
    ASSERT_TRUE(getformdata(tree, s8("title"), value, env));
    EXPECT_EQ("Hello\r\nWorld", text(env.getvalueof(s8("title"))));
    EXPECT_FALSE(getformdata(tree, s8("nothing"), value, env));
    EXPECT_FALSE(env.hasname(s8("nothing")));
}

// The empty listing record: 29 slots of the listing layout, each at its
// type's default.
TEST(ListingRecord, HasTheTwentyNineSlotsOfTheLayout) {
    kvn::tuple_t const t = inittuple();
    // Stops the test on a wrong count, before the slots are looked at one by one.
    ASSERT_EQ(29u, t.getcount());
    for (std::uint32_t i = 0; i < 29; ++i) {
        // Slot 0 is the number, 20, 25 and 27 are dates and 28 is a nested record, which leaves 24
        // strings.
        kvn::typeid_t const want = i == 0                          ? kvn::tid_xword
                                   : i == 20 || i == 25 || i == 27 ? kvn::tid_date
                                   : i == 28                       ? kvn::tid_record
                                                                   : kvn::tid_string;
        EXPECT_EQ(want, t.gettypeof(i)) << i;
    }
    // An index just past the last slot is answered with tid_none.
    EXPECT_EQ(kvn::tid_none, t.gettypeof(29));
    // The cast is valid only because slot 1 holds a string, the type the loop above expects of it.
    EXPECT_TRUE(static_cast<string_t const &>(t.geteltat(1)).isempty());
}

}  // namespace
