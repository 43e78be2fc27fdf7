// The daily log: the line's parts and the file's name by date, the level
// words, control characters from outside text, the private folder, nothing
// written while the web host is this computer, and lines of several threads
// kept whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "adt/files/adtfsy.h"
#include "adt/time/adtdte.h"
#include "dbalog.h"
#include "dbautl.h"
#include "kvnthread.h"
#include "ledrakit.h"

namespace {

using kvn::date_t;
using kvn::string_t;
using ledrakit::s8;
using ledrakit::text;

// Renders one line through makelogline and hands it back as plain bytes. The expectation inside
// means it suits only input that makelogline accepts; the refusal test below calls makelogline
// itself.
std::string lineof(std::uint32_t level, string_t const & source, string_t const & t, date_t const & when) {
    string_t line;
    EXPECT_TRUE(makelogline(level, source, t, when, line));
    return text(line);
}

// Finds the log the way the writer's result is laid out: the folder from getlogpath, the name from
// the local date. The date is taken at the moment of reading, so a run that passes midnight
// between writing and reading looks in the next day's file.
std::string todayslog() {
    kvn::path_t folder;
    EXPECT_TRUE(getlogpath(folder));
    return kvntest::getfile(text(folder.getnorm(false)) + text(makelogname(date_t::getlocalnow())));
}

TEST(LogLine, HoldsTimeLevelSourceAndText) {
    date_t const when(2007, 3, 3, 14, 5, 59);
    // The stamp takes 15 characters and the level ten. The 59 seconds are dropped, not rounded up
    // to 14:06. Three blanks part the source from the text.
    EXPECT_EQ("03Mar2007@14:05 error    session   bad request\r\n",
              lineof(log_error, s8("session"), s8("bad request"), when));
    // With an empty source its three blanks go as well, so the text follows the level field
    // directly.
    EXPECT_EQ("03Mar2007@14:05 info     started\r\n", lineof(log_info, string_t(), s8("started"), when));
    EXPECT_EQ("20070303.log", text(makelogname(when)));
}

// The level field is a blank, the word, and blanks up to ten characters, which keeps the texts in
// one column. Only 0, 1 and 2 have words of their own; 3, 7 and the largest 32-bit value all give
// "unknown".
TEST(LogLine, WritesEachLevelInTenCharacters) {
    struct row_t {
        std::uint32_t level;
        char const * word;
    } const rows[] = {
        {0, " info     "}, {1, " error    "}, {2, " warning  "},
        {3, " unknown  "}, {7, " unknown  "}, {0xFFFFFFFFu, " unknown  "},
    };
    date_t const when(2026, 12, 31, 23, 59);
    for (auto const & r : rows)
        EXPECT_EQ(std::string("31Dec2026@23:59") + r.word + "x\r\n", lineof(r.level, string_t(), s8("x"), when))
            << r.level;
}

TEST(LogLine, NamesTheFileByTheLocalDate) {
    // Two lines either side of midnight go to two files.
    EXPECT_EQ("20261231.log", text(makelogname(date_t(2026, 12, 31, 23, 59, 59, 999))));
    // One millisecond after the time above, the name already carries the next day, month and year.
    EXPECT_EQ("20270101.log", text(makelogname(date_t(2027, 1, 1, 0, 0, 0, 0))));
    EXPECT_EQ("20070709.log", text(makelogname(date_t(2007, 7, 9))));
}

TEST(LogLine, TurnsControlCharactersIntoBlanks) {
    date_t const when(2007, 3, 3, 14, 5);
    // Each control character becomes exactly one blank: "b\n\tc" gives two blanks between b and c,
    // and U+007F gives one before d. The characters 0x7E, 0xA0 and 0xFF pass through as they are.
    EXPECT_EQ("03Mar2007@14:05 warning  a b  c   x  y d\x7e\xa0\xff\r\n",
              lineof(log_warning, netkit::fromcodes(U"a\rb\n\tc", 1),
                     netkit::fromcodes(U"x\u0001\u001by\u007fd~\u00a0\u00ff", 2), when));
    // A forged second line cannot start in the text.
    std::string const forged = lineof(log_info, string_t(), s8("ok\r\n03Mar2007@14:05 error    forged"), when);
    // One LF in all, and the first CR LF at the very end, together show that the CR LF inside the
    // text was blanked and the line stayed one line.
    EXPECT_EQ(1u, std::count(forged.begin(), forged.end(), '\n'));
    EXPECT_EQ(forged.size() - 2, forged.find("\r\n"));
    // C1 control codes are control characters of 8-bit text too.
    EXPECT_EQ("03Mar2007@14:05 info     a b\r\n",
              lineof(log_info, string_t(), netkit::fromcodes(U"a\u0085b", 1), when));
}

// A character above U+00FF in either the text or the source refuses the whole line. The output
// string must then still hold what it held before the call.
TEST(LogLine, RefusesTextThatIsNotEightBit) {
    string_t line = s8("before");
    EXPECT_FALSE(makelogline(log_info, string_t(), netkit::fromcodes(U"a\u0100", 2), date_t(2007, 1, 1), line));
    EXPECT_FALSE(makelogline(log_info, netkit::fromcodes(U"\u20ac", 2), s8("a"), date_t(2007, 1, 1), line));
    EXPECT_EQ("before", text(line));
}

TEST(DailyLog, AppendsLinesToTodaysFile) {
    ledrakit::home_t home("qa.example.net");
    writelog(log_info, s8("first"));
    writelog(log_error, s8("session"), s8("second"));
    // Level 9 has no word, the source is only CR LF, and the text ends in LF. The source turns
    // into two blanks and still counts as a source, so three more follow it.
    writelog(9, s8("\r\n"), s8("third\n"));
    std::string const log = todayslog();
    std::vector<std::string> lines;
    // Cuts the log at each CR LF and steps over both characters. A tail without CR LF fails the
    // assertion, so a half-written last line is noticed.
    for (std::size_t at = 0; at < log.size();) {
        std::size_t const end = log.find("\r\n", at);
        ASSERT_NE(std::string::npos, end);
        lines.push_back(log.substr(at, end - at));
        at = end + 2;
    }
    ASSERT_EQ(3u, lines.size());
    // The first 15 characters are the time of the run, which can't be foretold, so the comparisons
    // start behind them.
    EXPECT_EQ(" info     first", lines[0].substr(15));
    EXPECT_EQ(" error    session   second", lines[1].substr(15));
    EXPECT_EQ(" unknown       third ", lines[2].substr(15));
    // The @ stands behind two digits of day, three letters of month and four digits of year: 2 + 3
    // + 4 = 9.
    EXPECT_EQ('@', lines[0][9]);
}

TEST(DailyLog, LiesInAFolderOnlyTheUserCanReach) {
    ledrakit::home_t home("qa.example.net");
    writelog(log_info, s8("x"));
    kvn::path_t folder;
    ASSERT_TRUE(getlogpath(folder));
    std::string norm = text(folder.getnorm(false));
    // With a slash at the end, filename() would be empty and parent_path() would only take the
    // slash off, so the checks below would look one level too low.
    if (!norm.empty() && norm.back() == '/') norm.pop_back();
    std::filesystem::path const dir(norm);
    EXPECT_EQ(home.tmp(), dir.parent_path().parent_path().string());
    EXPECT_EQ("kvntk", dir.parent_path().filename().string());
    EXPECT_EQ("tempfiles", dir.filename().string());
    namespace fs = std::filesystem;
    fs::perms const others = fs::perms::group_all | fs::perms::others_all;
    // The library's private folder keeps everyone else out of what lies
    // below it.
    EXPECT_EQ(fs::perms::none, fs::status(dir.parent_path()).permissions() & others);
    EXPECT_TRUE(fs::exists(dir / text(makelogname(date_t::getlocalnow()))));
}

// The host name is compared without regard to case, and the loopback address counts as this
// computer too.
TEST(DailyLog, WritesNothingWhileTheWebHostIsThisComputer) {
    char const * const hosts[] = {"localhost", "LocalHost", "127.0.0.1"};
    for (char const * host : hosts) {
        ledrakit::home_t home(host);
        writelog(log_error, s8("session"), s8("bad request"));
        writelog(log_info, s8("x"));
        std::error_code ec;
        // The log folder may be there as long as it is empty; what must not appear is a file in
        // it.
        EXPECT_FALSE(std::filesystem::exists(home.tmp() + "/kvntk/tempfiles", ec) &&
                     !std::filesystem::is_empty(home.tmp() + "/kvntk/tempfiles", ec))
            << host;
        kvntest::tempdir_t dir;
        kvn::file_t const file(kvn::path_t(s8(dir.path().c_str()), false), s8("given.log"));
        // A file named by the caller makes no exception: the host decides for this form of
        // writelog as well.
        writelog(log_info, s8("src"), s8("x"), file);
        EXPECT_FALSE(std::filesystem::exists(dir.path() + "/given.log")) << host;
    }
}

TEST(DailyLog, AppendsToAGivenFileAfterWhatItHolds) {
    ledrakit::home_t home("qa.example.net");
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/given.log", "old\r\n");
    kvn::file_t const file(kvn::path_t(s8(dir.path().c_str()), false), s8("given.log"));
    writelog(log_warning, s8("src"), s8("one"), file);
    writelog(log_warning, string_t(), s8("two"), file);
    std::string const log = kvntest::getfile(dir.path() + "/given.log");
    // "old", then the time, the level word, "src", three blanks, "one"; then
    // the time, the level word and "two"; each line with CR LF.
    ASSERT_EQ(5u + (15 + 10 + 3 + 3 + 3 + 2) + (15 + 10 + 3 + 2), log.size()) << log;
    EXPECT_EQ(0u, log.find("old\r\n"));
    EXPECT_NE(std::string::npos, log.find(" warning  src   one\r\n"));
    // The tail " warning  two" with CR LF is 10 + 3 + 2 = 15 bytes, so finding it there proves
    // that the second line ends the file.
    EXPECT_EQ(log.size() - 15, log.find(" warning  two\r\n"));
}

TEST(DailyLog, DropsALineItCannotWrite) {
    ledrakit::home_t home("qa.example.net");
    // A folder that does not exist, and a name that is a folder.
    writelog(log_info, s8("src"), s8("x"), kvn::file_t(kvn::path_t(s8("/nonexistent/kvn"), false), s8("a.log")));
    kvntest::tempdir_t dir;
    std::filesystem::create_directory(dir.path() + "/sub");
    // The name given is that of an existing folder, so no file can be opened under it. The call
    // must come back and leave the folder a folder.
    writelog(log_info, s8("src"), s8("x"), kvn::file_t(kvn::path_t(s8(dir.path().c_str()), false), s8("sub")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/sub"));
}

TEST(DailyLog, KeepsTheLinesOfSeveralThreadsWhole) {
    ledrakit::home_t home("qa.example.net");
    std::uint32_t const threads = 4, lines = kvntest::scaled(200);
    std::vector<std::unique_ptr<kvntest::threadrun_t>> runs;
    for (std::uint32_t t = 0; t < threads; ++t) {
        // The thread number and the line count are captured by value, since t changes with the
        // next turn of the loop while the worker may still be running.
        runs.push_back(std::make_unique<kvntest::threadrun_t>([t, lines] {
            std::string const body = "thread " + std::to_string(t) + " " + std::string(200, char('a' + t));
            for (std::uint32_t i = 0; i < lines; ++i) writelog(log_info, s8("worker"), s8(body.c_str()));
        }));
        ASSERT_TRUE(runs.back()->start());
    }
    // The runs have to be over before the log is read: the count at the end is right only once
    // each worker has written its last line.
    runs.clear();
    std::string const log = todayslog();
    std::uint32_t count = 0;
    for (std::size_t at = 0; at < log.size(); ++count) {
        std::size_t const end = log.find("\r\n", at);
        ASSERT_NE(std::string::npos, end);
        std::string const line = log.substr(at, end - at);
        // Behind the stamp and level come "worker" with three blanks (9), "thread N " (9) and 200
        // letters: 243 characters without the CR LF. A line broken into by another thread would
        // have a different length.
        ASSERT_EQ(15u + 10 + 9 + 9 + 200, line.size()) << line;
        // The thread's digit stands at 15 + 10 + 9 + 7 = 41. It must agree with the 200 letters at
        // the end, 'a' for thread 0 up to 'd' for thread 3, so a head and a tail from different
        // threads are told apart even at the right length.
        char const t = line[15 + 10 + 9 + 7];
        EXPECT_EQ(std::string(200, char('a' + (t - '0'))), line.substr(line.size() - 200));
        at = end + 2;
    }
    EXPECT_EQ(threads * lines, count);
}

}  // namespace
