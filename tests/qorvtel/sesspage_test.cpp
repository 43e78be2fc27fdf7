// The page-name table: the last component of a path to its page number.
#include <gtest/gtest.h>

#include "session.h"
#include "textkit.h"

using namespace kvn;
using textkit::s8;

// The whole text after the last slash has to match a name in the table, and 0 means that no page
// was found. "mainhtm/" gives 0 because nothing follows its slash, "eventshtmx" because a longer
// name is not matched by its beginning.
TEST(PageName, TheLastComponentNamesThePage) {
    struct {
        char const * path;
        std::uint32_t page;
    } const cases[] = {
        {"mainhtm", 66},
        {"/lite/mainhtm", 66},
        {"lite/documents/dhtml/mainhtm", 66},
        {"dologin", 82},
        {"export.htm", 119},
        {"/lite/documents/dblank.htm", 1},
        {"statusdata", 3},
        {"closedlghtm", 155},
        // The extension is part of the name.
        {"eexport", 148},
        {"eexport.htm", 1},
        {"rexport", 105},
        {"rexport.htm", 1},
        // Letter case counts.
        {"MAINHTM", 0},
        {"Mainhtm", 0},
        // Names of no page go to the document tree.
        {"", 0},
        {"/", 0},
        {"lite/documents/css/style.css", 0},
        {"mainhtm/", 0},
        {"mainhtm.htm", 0},
        {"eventshtmx", 0},
    };
    // The path is printed in quotes when a row fails, so that the empty path can still be told
    // from "/".
    for (auto const & c : cases) EXPECT_EQ(c.page, session_t::getpageno(s8(c.path))) << '"' << c.path << '"';
}

// The lookup has to work on the characters, not on the raw bytes, since here each letter takes 16
// bits.
TEST(PageName, WideCharactersNameTheSamePages) {
    EXPECT_EQ(66u, session_t::getpageno(strhdl_t::init(u"/lite/mainhtm", 2, 0)));
    // A single letter outside ASCII makes the name unknown: the a with two dots is not folded to a
    // plain "a".
    EXPECT_EQ(0u, session_t::getpageno(strhdl_t::init(u"/lite/m\u00E4inhtm", 2, 0)));
}

// The two lists are read in parallel, so names[k] must be a name of page named[k]. At index 20,
// for example, "mainhtm" stands against 66. A new page needs an entry at the same place in both.
TEST(PageName, EachNameGivesItsNumber) {
    // One name of every number the pages use, typed apart from the table.
    std::uint32_t const named[] = {
        1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  21,  22,  48,  49,  64,  66,  80,
        82,  84,  85,  86,  87,  88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104,
        105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 117, 118, 119, 120, 121, 122, 123, 125, 126, 127, 128,
        129, 130, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 145, 146, 147, 148, 149, 150, 154, 155};
    char const * const names[] = {
        "menubar.htm",  "search",     "statusdata",    "progresshtm", "searchctl",     "searchhtm0",  "searchhtm1",
        "searchhtm2",   "searchhtm3", "resulthtm",     "browsectl",   "makecall",      "reporthtm",   "findreport",
        "callreport",   "bcast",      "bcasthtm",      "advert",      "gotopage",      "quit",        "mainhtm",
        "index.htm",    "dologin",    "mainindex.htm", "changecomm",  "countlist",     "dobasket",    "pausehtm",
        "doexport",     "doimport",   "dofilter",      "startup",     "recordhtm",     "pinhtm",      "saverecord",
        "blockhtm",     "unblockhtm", "locatehtm",     "filter.htm",  "printlist",     "basket.htm",  "playrecd",
        "qdial",        "playhold",   "rexport",       "rimport",     "helpindex.htm", "busydhtm",    "calldrop",
        "calendar.htm", "diaryhtm",   "seteyear",      "newdevent",   "adddevent",     "eventshtm",   "deldevent",
        "setup.htm",    "export.htm", "import.htm",    "sample.txt",  "nishtm",        "unnishtm",    "zoomhtm",
        "defercall",    "markhtm",    "unmarkhtm",     "email",       "emailhtm",      "inquire.htm", "expired.htm",
        "install.htm",  "download",   "update",        "makelabel",   "label.htm",     "privacy.htm", "setup.exe",
        "setup.zip",    "enquiry",    "eventhtm",      "findevent",   "eexport",       "eimport",     "impexevent",
        "noadvert.htm", "closedlghtm"};
    // The loop is bounded by the length of the first list alone, so a shorter second list would be
    // read past its end. Unequal lengths therefore stop the build, while two swapped entries show
    // up only when the test runs.
    static_assert(sizeof named / sizeof named[0] == sizeof names / sizeof names[0]);
    for (std::size_t k = 0; k < sizeof named / sizeof named[0]; ++k)
        EXPECT_EQ(named[k], session_t::getpageno(s8(names[k]))) << names[k];
}
