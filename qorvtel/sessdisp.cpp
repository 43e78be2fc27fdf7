// The dispatch of a bound request: the checks that every request passes
// (the configured host, and for requests that act the program's own pages
// as their origin), the mapping of request paths onto the document tree,
// the choice of answer by method, path, page and login, and the answers.
#include <exception>
#include <string>

#include "adt/files/adtstm.h"
#include "adt/text/adtpth.h"
#include "adt/types/adterr.h"
#include "dbalog.h"
#include "hosttext.h"
#include "net/netweb.h"
#include "session.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }
string_t s8(std::string const & text) { return textof(text); }

// The text as 8-bit characters; false for a character above 255.
bool narrowed(string_t const & text, std::string & out) {
    out.clear();
    std::uint32_t const n = text.getlength();
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const c = text[i];
        if (c > 0xFF) return false;
        out.push_back(char(c));
    }
    return true;
}

bool beginswith(std::string const & text, std::string const & head) { return text.compare(0, head.size(), head) == 0; }

// The host part and the port of a Host header value (brackets of an IPv6
// host taken off); false for a value that is not a plain host and port.
bool splithost(std::string const & value, std::string & host, std::string & port) {
    if (value.empty()) return false;
    for (char c : value) {
        unsigned char const u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || c == '/' || c == '@' || c == '\\' || c == '?' || c == '#') return false;
    }
    std::string rest;
    if (value[0] == '[') {
        std::size_t const close = value.find(']');
        if (close == std::string::npos) return false;
        host = value.substr(1, close - 1);
        rest = value.substr(close + 1);
    } else {
        std::size_t const colon = value.find(':');
        host = value.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : value.substr(colon);
        if (host.find(':') != std::string::npos) return false;
    }
    if (host.empty()) return false;
    if (rest.empty()) {
        port = "80";
        return true;
    }
    if (rest[0] != ':' || rest.size() == 1) return false;
    port = rest.substr(1);
    for (char c : port)
        if (c < '0' || c > '9') return false;
    return true;
}

bool isloopback(std::string const & host) { return host == "localhost" || host == "127.0.0.1" || host == "::1"; }

// The configured host in the form splithost gives: lower case, without
// brackets, 127.0.0.1 when empty.
std::string confighost(string_t const & host) {
    std::string h;
    if (!narrowed(host, h)) return std::string();
    h = asciilower(h);
    if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
    return h.empty() ? std::string("127.0.0.1") : h;
}

std::string configport(string_t const & port) {
    std::string p;
    if (!narrowed(port, p)) return std::string();
    return p.empty() ? std::string("80") : p;
}

// ---- the tables ----

bool senddoc(session_t & s) {
    string_t path;
    s.current.docurl.retrieve(adi_path, path);
    return s.senddocument(path, false);
}

bool sendbusypage(session_t & s) { return s.getbusydhtm(); }
bool sendindexpage(session_t & s) { return s.getindexhtm(); }
bool sendclosedlg(session_t & s) { return s.getclosedlghtm(); }
bool runquit(session_t & s) { return s.postquit(); }

using pageop_t = session_t::pageop_t;

}  // namespace

// Served before login, ahead of the document folders.
std::vector<pageop_t> const & session_t::getpublicgets() {
    static std::vector<pageop_t> const table = {
        {140, "getsetupzip(false)", nullptr, false, false}, {141, "getsetupzip(true)", nullptr, false, false},
        {133, "getexpiredhtm", nullptr, false, false},      {134, "getinstallhtm", nullptr, false, false},
        {139, "senddocument", senddoc, false, false},
    };
    return table;
}

std::vector<pageop_t> const & session_t::getgettable() {
    // Rows that act change the user's data or place a call.
    static std::vector<pageop_t> const table = {
        {1, "senddocument", senddoc, false, false},
        {3, "getstatusdata", nullptr, false, false},
        {4, "getprogresshtm(false)", nullptr, false, false},
        {6, "getsearchhtm(mode)", nullptr, false, false},
        {7, "getsearchhtm(2)", nullptr, false, false},
        {8, "getsearchhtm(0)", nullptr, false, false},
        {9, "getsearchhtm(1)", nullptr, false, false},
        {10, "getresulthtm", nullptr, false, false},
        {12, "getmakecall", nullptr, true, false},
        {13, "getreporthtm", nullptr, false, false},
        {48, "sendadvert", nullptr, false, false},
        {66, "getmainhtm", nullptr, false, false},
        {80, "getindexhtm", sendindexpage, false, false},
        {84, "getmainindexhtm", nullptr, false, false},
        {86, "getcountlist(false)", nullptr, false, false},
        {88, "getprogresshtm(true)", nullptr, false, false},
        {93, "getrecordhtm", nullptr, false, false},
        {94, "getpinhtm", nullptr, false, false},
        {96, "getblockhtm(true, true)", nullptr, true, false},
        {97, "getblockhtm(true, false)", nullptr, true, false},
        {98, "getlocatehtm", nullptr, false, false},
        {99, "getfilterhtm", nullptr, false, false},
        {100, "getprintlist", nullptr, false, false},
        {101, "getbaskethtm", nullptr, false, false},
        {107, "gethelpindexhtm", nullptr, false, false},
        {108, "getbusydhtm", sendbusypage, false, false},
        {110, "getcalendarhtm", nullptr, false, false},
        {111, "getdiaryhtm", nullptr, false, false},
        {112, "getseteyear", nullptr, false, false},
        {113, "getnewdevent", nullptr, false, false},
        {115, "geteventshtm", nullptr, false, false},
        {118, "getsetuphtm", nullptr, false, false},
        {119, "getexporthtm", nullptr, false, false},
        {120, "getimporthtm", nullptr, false, false},
        {121, "getsampletxt(path)", nullptr, false, false},
        {122, "getblockhtm(false, true)", nullptr, true, false},
        {123, "getblockhtm(false, false)", nullptr, true, false},
        {125, "getzoomhtm", nullptr, false, false},
        {127, "getmarkhtm(true)", nullptr, true, false},
        {128, "getmarkhtm(false)", nullptr, true, false},
        {132, "getinquirehtm", nullptr, false, false},
        {146, "geteventhtm", nullptr, false, false},
        {154, "getnoadverthtm", nullptr, false, false},
        {155, "getclosedlghtm", sendclosedlg, false, false},
    };
    return table;
}

// Served before login; a download or update that succeeds clears
// sf_outdated.
std::vector<pageop_t> const & session_t::getpublicposts() {
    static std::vector<pageop_t> const table = {
        {82, "postdologin", nullptr, true, false},
        {135, "postdownload", nullptr, true, false},
        {136, "postupdate", nullptr, true, false},
    };
    return table;
}

std::vector<pageop_t> const & session_t::getposttable() {
    static std::vector<pageop_t> const table = {
        {2, "postsearch", nullptr, true, true},        {5, "postsearchctl", nullptr, true, true},
        {11, "postbrowsectl", nullptr, true, false},   {14, "postfindreport", nullptr, true, false},
        {15, "postcallreport", nullptr, true, false},  {49, "postgotopage", nullptr, true, false},
        {64, "postquit", runquit, true, false},        {85, "postchangecomm", nullptr, true, true},
        {87, "postdobasket", nullptr, true, true},     {89, "postdoexport", nullptr, true, false},
        {90, "postdoimport", nullptr, true, false},    {91, "postdofilter", nullptr, true, false},
        {92, "poststartup", nullptr, true, true},      {95, "postsaverecord", nullptr, true, true},
        {100, "postprintlist", nullptr, true, true},   {102, "postplayrecd", nullptr, true, false},
        {103, "postqdial", nullptr, true, false},      {104, "postplayhold", nullptr, true, false},
        {105, "postrexport", nullptr, true, false},    {106, "postrimport", nullptr, true, false},
        {109, "postcalldrop", nullptr, true, true},    {114, "postadddevent", nullptr, true, false},
        {117, "postdeldevent", nullptr, true, false},  {126, "postdefercall", nullptr, true, false},
        {145, "postenquiry", nullptr, true, true},     {147, "postfindevent", nullptr, true, false},
        {148, "posteexport", nullptr, true, false},    {149, "posteimport", nullptr, true, false},
        {150, "postimpexevent", nullptr, true, false},
    };
    return table;
}

namespace {

pageop_t const * findop(std::vector<pageop_t> const & table, std::uint32_t page) {
    for (pageop_t const & op : table)
        if (op.page == page) return &op;
    return nullptr;
}

}  // namespace

// ---- paths and origins ----

bool session_t::mappath(string_t const & uri, string_t & path, string_t & docpath, bool & outside) {
    path.empty();
    docpath.empty();
    outside = true;
    address_t url;
    path_t const split(uri, 0, path_t::getstdsep(), path_t::getstddot(), path_t::getstdcut());
    if (!url.setpath(split, asp_ipv4)) return false;
    if (!url.retrieve(adi_path, path)) path.empty();
    static string_t const maker = getmakerfolder();
    if (path.isempty() || !path.at(0, maker)) return true;
    outside = false;
    mapdocpath(uri, docpath);
    return true;
}

bool session_t::ishostof(string_t const & value, string_t const & host, string_t const & port) {
    std::string v, h, p;
    if (!narrowed(value, v) || !splithost(asciilower(v), h, p)) return false;
    std::string const want = confighost(host);
    if (p != configport(port)) return false;
    return h == want || (isloopback(want) && isloopback(h));
}

bool session_t::isfromown(string_t const & origin, string_t const & referer, string_t const & host,
                          string_t const & port) {
    std::string text;
    bool const fromorigin = !origin.isempty();
    if (!narrowed(fromorigin ? origin : referer, text) || text.empty()) return false;
    static std::string const scheme = "http://";
    if (!beginswith(asciilower(text.substr(0, scheme.size())), scheme)) return false;
    std::string const rest = text.substr(scheme.size());
    std::size_t const slash = rest.find('/');
    // An origin is the scheme and the host alone.
    if (fromorigin && slash != std::string::npos) return false;
    std::string const authority = rest.substr(0, slash);
    return ishostof(s8(authority), host, port);
}

// ---- the choice ----

session_t::route_t session_t::selectroute(reqinfo_t const & info) {
    route_t r;
    r.headonly = info.method == wrq_head;
    bool const known = info.method <= wrq_connect;
    bool const served = info.method == wrq_get || info.method == wrq_head || info.method == wrq_post;
    // Methods the program does not serve are refused before anything else
    // is read of the request.
    if (!served) {
        r.answer = known || info.method == wrq_extension ? answer_t::notimpl : answer_t::badrequest;
        return r;
    }
    if (!info.hostok) {
        r.answer = answer_t::badrequest;
        return r;
    }
    std::string uri;
    narrowed(info.uri, uri);
    string_t const root = getdocumentroot();
    if (info.outside) {
        if (info.method == wrq_post) {
            r.answer = answer_t::notimpl;
            return r;
        }
        // The URI without its query or fragment.
        std::string const bare = uri.substr(0, uri.find_first_of("?#"));
        if (uri == "/") {
            r.answer = answer_t::gotoindex;
        } else if (uri == "/favicon.ico") {
            r.answer = answer_t::image;
            r.path = root + s8("images/favicon.ico");
        } else if (uri == "/robots.txt") {
            r.answer = answer_t::document;
            r.path = root + s8("default/robots.txt");
        } else if (uri == "/qorvtelpad.xml") {
            r.answer = answer_t::document;
            r.path = root + s8("default/qorvtelpad.xml");
        } else if (uri == "/qorvtelicon.gif") {
            r.answer = answer_t::image;
            r.path = root + s8("default/images/qorvtelicon.gif");
        } else if (beginswith(bare, "/qorvtelshot")) {
            string_t confined;
            if (mapunder(root + s8("default/images"), info.uri, confined)) {
                r.answer = answer_t::image;
                r.path = confined;
            }
        }
        return r;
    }
    if (info.docpath.isempty()) return r;
    std::uint32_t const page = getpageno(info.docpath);
    r.page = page;
    r.path = info.docpath;
    if (info.method == wrq_post) {
        // Every command must come from the program's own pages, the login
        // included.
        if (!info.fromown) {
            r.answer = answer_t::forbidden;
            return r;
        }
        if (pageop_t const * op = findop(getpublicposts(), page)) {
            r.op = op;
            r.answer = answer_t::page;
            return r;
        }
        if (!info.loggedin) {
            r.answer = answer_t::gotoindex;
            return r;
        }
        r.op = findop(getposttable(), page);
        r.answer = r.op != nullptr ? answer_t::page : answer_t::nocontent;
        return r;
    }
    auto const publicop = [&](std::uint32_t n) {
        pageop_t const * op = page == n ? findop(getpublicgets(), n) : nullptr;
        if (op != nullptr) {
            r.op = op;
            r.answer = answer_t::page;
        }
        return op != nullptr;
    };
    if (publicop(140) || publicop(141)) return r;
    struct folder_t {
        char const * folder;
        answer_t answer;
        bool second;
    };
    static folder_t const folders[] = {
        {"default/images/", answer_t::image, false},  {"default/css/", answer_t::style, false},
        {"default/", answer_t::document, false},      {"images/", answer_t::image, false},
        {"adverts/adimages/", answer_t::image, true}, {"css/", answer_t::style, false},
        {"scripts/", answer_t::script, false},
    };
    for (folder_t const & f : folders) {
        if (info.docpath.at(0, root + s8(f.folder))) {
            r.answer = f.answer;
            r.seconddepot = f.second;
            return r;
        }
    }
    if (publicop(133) || publicop(134) || publicop(139)) return r;
    if (!info.loggedin) {
        r.answer = answer_t::gologin;
        return r;
    }
    if (pageop_t const * op = findop(getgettable(), page)) {
        r.op = op;
        r.answer = op->acts && !info.fromown ? answer_t::forbidden : answer_t::page;
        return r;
    }
    r.answer = info.docpath.at(0, root + s8("dhtml/")) ? answer_t::nocontent : answer_t::document;
    return r;
}

// ---- the answers ----

session_t::reqinfo_t session_t::getreqinfo() const {
    reqinfo_t info;
    webmsg_t const & msg = *current.msg;
    info.method = msg.getreqtype();
    info.uri = msg.getrequri();
    info.outside = current.outside;
    if (!current.outside) current.docurl.retrieve(adi_path, info.docpath);
    info.loggedin = hasflag(sf_loggedin);
    info.hostok = ishostof(msg.gethdrvalue(whd_host), webhost, webport);
    info.fromown = isfromown(msg.getxhdrvalue(s8("origin")), msg.gethdrvalue(whd_referer), webhost, webport);
    return info;
}

string_t session_t::gethandlertext() const { return s8("Message handler exception in ") + getsessionlabel(); }

bool session_t::answerfault(bool unanswered) {
    writelog(log_warning, gethandlertext());
    if (!unanswered) return false;
    current.headonly = true;
    return sendstatus(wer_internalerror);
}

bool session_t::runpage(pageop_t const & op) {
    if (op.run == nullptr) return sendstatus(wer_notfound);
    return op.run(*this);
}

bool session_t::answer(route_t const & route) {
    current.headonly = route.headonly;
    switch (route.answer) {
        case answer_t::notimpl:
            return sendnotimplemented();
        case answer_t::badrequest:
            return sendbadrequest();
        case answer_t::forbidden:
            return sendstatus(wer_forbidden);
        case answer_t::nocontent:
            return sendnocontent();
        case answer_t::gotoindex:
            return gotoindex();
        case answer_t::gologin:
            return gologin();
        case answer_t::document:
            return senddocument(route.path, route.seconddepot);
        case answer_t::image:
            return sendimage(route.path, route.seconddepot);
        case answer_t::style:
            return sendstyle(route.path, route.seconddepot);
        case answer_t::script:
            return sendscript(route.path, route.seconddepot);
        case answer_t::nosuchpage:
            return sendstatus(wer_notfound);
        case answer_t::page:
            break;
    }
    pageop_t const & op = *route.op;
    bool const done = runpage(op);
    if (current.msg->getreqtype() == wrq_post) {
        if (!done && op.nocontent) return sendnocontent();
        // A download or update under way: the release is no longer outdated.
        if (done && (op.page == 135 || op.page == 136)) setflag(sf_outdated, false);
    }
    return done;
}

bool session_t::doget() { return answer(selectroute(getreqinfo())); }

bool session_t::dohead() {
    current.headonly = true;
    return doget();
}

bool session_t::dopost() { return answer(selectroute(getreqinfo())); }

bool session_t::dopublic() { return answer(selectroute(getreqinfo())); }

bool session_t::dispatch() {
    webmsg_t const & msg = *current.msg;
    webreq_t const method = msg.getreqtype();
    string_t const line = webmsg_t::getreqname(method) + s8(" ") + msg.getrequri();
    string_t const source = getclientaddr(true);
    writelog(log_info, source, line);
    bool done = false;
    // Where the connection stood before the reply: a fault after part of
    // the reply went out can only end it.
    ucard_t const start = current.conn->getfinger().getpos();
    try {
        if (current.outside)
            done = dopublic();
        else if (method == wrq_get)
            done = doget();
        else if (method == wrq_head)
            done = dohead();
        else if (method == wrq_post)
            done = dopost();
        else
            done = answer(selectroute(getreqinfo()));
    } catch (kvn::error_t const &) {
        done = answerfault(current.conn->getfinger().getpos() == start);
    } catch (std::exception const &) {
        done = answerfault(current.conn->getfinger().getpos() == start);
    }
    if (!done) writelog(log_warning, source, s8("Failed Request: ") + line);
    return done;
}
