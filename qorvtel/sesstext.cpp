// The session's text helpers: the calendar options, the listings summary,
// the province and query labels, the do-not-call number, the advert frame,
// the tagline and footnote, the client's address for the log and the
// address of the program's own web service.
#include <array>
#include <cassert>
#include <string>

#include "adt/containers/adtsdl.h"
#include "dbautl.h"
#include "hosttext.h"
#include "net/nethtm.h"
#include "net/netweb.h"
#include "session.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

struct province_t {
    char const * code;
    char const * label;
};

// The label of "qc" is in the Latin-1 code page: 0xE9 is the accented e.
constexpr province_t provinces[] = {
    {"ab", "Alberta (Edmonton)"},
    {"bc", "British Columbia (Victoria)"},
    {"mb", "Manitoba (Winnipeg)"},
    {"nb", "New Brunswick (Fredericton)"},
    {"nl", "Newfoundland and Labrador (St. John's)"},
    {"ns", "Nova Scotia (Halifax)"},
    {"nt", "Northwest Territories (Yellowknife)"},
    {"nu", "Nunavut (Iqaluit)"},
    {"on", "Ontario (Toronto)"},
    {"pe", "Prince Edward Island (Charlottetown)"},
    {"qc",
     "Qu\xE9"
     "bec (Qu\xE9"
     "bec City)"},
    {"sk", "Saskatchewan (Regina)"},
    {"yt", "Yukon Territory (Whitehorse)"},
};

constexpr std::size_t provincecount = sizeof provinces / sizeof provinces[0];

std::array<strstr_t, provincecount> makeprovinces() {
    std::array<strstr_t, provincecount> t;
    for (std::size_t k = 0; k < provincecount; ++k) t[k] = strstr_t(s8(provinces[k].code), s8(provinces[k].label));
    return t;
}

char const privacynote[] =
    "Your data stays yours: read our <a href=\"privacy.htm\" target=\"_blank\">security and privacy policy</a>.";

// The label of the listing source by search mode.
char const * listingslabel(std::uint32_t mode) {
    switch (mode) {
        case session_t::sm_disc:
            return "My Disc Listings: ";
        case session_t::sm_internet:
            return "The Internet Listings: ";
        case session_t::sm_harddisk:
            return "My Computer Listings: ";
        default:
            return "Unknown Listings: ";
    }
}

// One OPTION element. The name goes into the attribute as it is, since the
// attribute writer makes any text safe there (so the value posted back is
// the name itself), and into the element text HTML-escaped.
string_t calendaroption(string_t const & value, string_t const & text, bool selected) {
    string_t attrs = htmlinfo_t::decl(htp_value, value);
    if (selected) attrs += s8(" selected ");
    string_t option = htmlinfo_t::begin(hte_option, attrs);
    option += text;
    option += htmlinfo_t::end(hte_option);
    return option;
}

}  // namespace

string_t session_t::makecalendarlist(string_t const & selected) {
    slist_t names;
    if (!user.listcalendars(names)) names = slist_t();
    return makecalendaroptions(names, selected);
}

string_t session_t::makecalendaroptions(slist_t const & names, string_t const & selected) {
    string_t list;
    for (pos_t p = names.gethead(); p.isnotnil(); names.movenext(p, true)) {
        rvalue_t const v = names.getelt(p, 0);
        if (!v.hastype(tid_string)) continue;
        string_t const & name = v;
        // The selected name is compared as the page keeps it, unescaped.
        list += calendaroption(name, htmlescape(name), name == selected);
    }
    if (list.isempty()) list = calendaroption(string_t(), s8("None"), true);
    return list;
}

string_t session_t::makelistingsinfo() const {
    std::uint32_t count = querylistingcount(dataset);
    if (count == 0xFFFFFFFFu) count = 0;
    date_t const date = user.getdatadate(dataset);
    string_t info = s8(listingslabel(searchmode));
    info += s8(std::to_string(count).c_str());
    info += s8("&nbsp;Date: ");
    info += user.formatdate(date, s8("%b %Y"));
    return info;
}

string_t session_t::getquerylabel() const {
    strstr_t const & query = user.getlastquery();
    string_t const & name = query.getname();
    string_t const & value = query.getvalue();
    string_t label;
    if (!name.isempty()) {
        label = value.isempty() ? name : value;
    } else if (!value.isempty()) {
        label = value.left(8);
        if (value.getlength() > 8) label += s8("...");
    }
    string_t text = s8(" [ ");
    text += htmlescape(label);
    text += s8(" ]");
    return text;
}

string_t session_t::getdncno() { return user.getdncno(); }

string_t session_t::getprovincelabel() const {
    // Built once, on first use, whichever session thread comes first.
    static std::array<strstr_t, provincecount> const table = makeprovinces();
    for (strstr_t const & p : table) {
        if (p.getname() == dataset.province) return p.getvalue();
    }
    return string_t();
}

string_t session_t::getadframe() const {
    return s8(
        "<iframe src=\"../adverts/noadvert.htm\" width=\"100%\" height=\"100%\" marginwidth=\"0\" "
        "marginheight=\"0\" frameborder=\"0\" scrolling=\"no\" name=\"adframe\" id=\"adframe\">"
        "<p>This website requires a browser that supports inlined frames.</p></iframe>");
}

string_t session_t::gettagline() const { return s8("Canadian business listings and an outbound dialer in one."); }

string_t session_t::getfootnote() const {
    string_t note;
    if (islocalhost()) {
        note =
            s8("Installation packages are available for download on our web site, "
               "<a href=\"http://www.velmoran.ca/\" target=\"_blank\">www.velmoran.ca</a>.<br>");
    } else {
        note =
            s8("Installation packages are available for download as a "
               "<a href=\"setup.exe\" target=\"blackhole\">program</a> or a "
               "<a href=\"setup.zip\" target=\"blackhole\">zip archive</a>.<br>");
    }
    note += s8(privacynote);
    return note;
}

string_t session_t::getclientaddr(bool mark) const {
    // REQUIRES: a request is being handled.
    assert(current.msg != nullptr);
    static string_t const unknown = s8("unknown");
    string_t addr = current.msg->getxhdrvalue(s8("x-forwarded-for"));
    changecase(addr, true);
    if (addr.isempty() || addr == unknown) addr = current.msg->getxhdrvalue(s8("x-peer"));
    if (mark && getsessionkey().isempty()) addr.prepend(s8("%"));
    return addr;
}

string_t session_t::makehosturl(bool usereqhost) const {
    string_t const & host = usereqhost && !reqhost.isempty() ? reqhost : webhost;
    string_t url = s8("http://");
    url += host;
    if (host.findch(std::uint32_t(':')) == string_t::npos) {
        url += s8(":");
        url += webport;
    }
    url += s8("/");
    return url;
}
