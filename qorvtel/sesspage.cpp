// The page-name table: the last component of a request path to the number of
// its page. The dispatch and the page handlers share the numbers; the HTML
// templates link to the names.
#include <array>

#include "adt/text/adtpth.h"
#include "session.h"

using namespace kvn;

namespace {

struct pagename_t {
    char const * name;
    std::uint32_t page;
};

// Page 1: documents sent unchanged on GET; page 3: the engine's status data.
constexpr pagename_t pagenames[] = {
    {"dblank.htm", 1},     {"menubar.htm", 1},    {"gopage.htm", 1},    {"partners.htm", 1},    {"rexport.htm", 1},
    {"rimport.htm", 1},    {"eexport.htm", 1},    {"eimport.htm", 1},   {"search", 2},          {"statusdata", 3},
    {"progresshtm", 4},    {"searchctl", 5},      {"searchhtm0", 6},    {"searchhtm1", 7},      {"searchhtm2", 8},
    {"searchhtm3", 9},     {"resulthtm", 10},     {"browsectl", 11},    {"makecall", 12},       {"reporthtm", 13},
    {"findreport", 14},    {"callreport", 15},    {"bcast", 21},        {"bcasthtm", 22},       {"advert", 48},
    {"gotopage", 49},      {"quit", 64},          {"mainhtm", 66},      {"index.htm", 80},      {"dologin", 82},
    {"mainindex.htm", 84}, {"changecomm", 85},    {"countlist", 86},    {"dobasket", 87},       {"pausehtm", 88},
    {"doexport", 89},      {"doimport", 90},      {"dofilter", 91},     {"startup", 92},        {"recordhtm", 93},
    {"pinhtm", 94},        {"saverecord", 95},    {"blockhtm", 96},     {"unblockhtm", 97},     {"locatehtm", 98},
    {"filter.htm", 99},    {"printlist", 100},    {"basket.htm", 101},  {"playrecd", 102},      {"qdial", 103},
    {"playhold", 104},     {"rexport", 105},      {"rimport", 106},     {"helpindex.htm", 107}, {"busydhtm", 108},
    {"calldrop", 109},     {"calendar.htm", 110}, {"diaryhtm", 111},    {"seteyear", 112},      {"newdevent", 113},
    {"adddevent", 114},    {"eventshtm", 115},    {"deldevent", 117},   {"setup.htm", 118},     {"export.htm", 119},
    {"import.htm", 120},   {"sample.txt", 121},   {"nishtm", 122},      {"unnishtm", 123},      {"zoomhtm", 125},
    {"defercall", 126},    {"markhtm", 127},      {"unmarkhtm", 128},   {"email", 129},         {"emailhtm", 130},
    {"inquire.htm", 132},  {"expired.htm", 133},  {"install.htm", 134}, {"download", 135},      {"update", 136},
    {"makelabel", 137},    {"label.htm", 138},    {"privacy.htm", 139}, {"setup.exe", 140},     {"setup.zip", 141},
    {"enquiry", 145},      {"eventhtm", 146},     {"findevent", 147},   {"eexport", 148},       {"eimport", 149},
    {"impexevent", 150},   {"noadvert.htm", 154}, {"closedlghtm", 155},
};

constexpr std::size_t pagecount = sizeof pagenames / sizeof pagenames[0];

struct pageentry_t {
    string_t name;
    std::uint32_t page;
};

using pagetable_t = std::array<pageentry_t, pagecount>;

pagetable_t makepagetable() {
    pagetable_t t;
    for (std::size_t k = 0; k < pagecount; ++k) t[k] = {strhdl_t::init(pagenames[k].name, 1, 0), pagenames[k].page};
    return t;
}

}  // namespace

std::uint32_t session_t::getpageno(string_t const & path) {
    // Built once, on first use, whichever session thread comes first.
    static pagetable_t const table = makepagetable();
    string_t const trail = path_t(path, 0, path_t::getstdsep(), path_t::getstddot(), path_t::getstdcut()).gettrail();
    for (pageentry_t const & e : table) {
        if (e.name == trail) return e.page;
    }
    return 0;
}
