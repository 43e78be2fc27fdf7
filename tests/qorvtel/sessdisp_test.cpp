// The dispatch of a request: the Host and origin checks, the choice of
// answer by method, path, page and login, the public set outside the
// maker's folder, the pages whose handlers the program lacks, and the
// replies a session writes for them on its connection.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ledrakit.h"
#include "replykit.h"
#include "session.h"
#include "sessionkit.h"
#include "textkit.h"

using namespace kvn;
using sessionkit::configof;
using sessionkit::link_t;
using sessionkit::request;
using textkit::s8;
using textkit::std8;
using answer_t = session_t::answer_t;

namespace {

// What selectroute makes of a request with the given method and URI, the
// host and origin checks passed unless told otherwise.
session_t::route_t route(webreq_t method, std::string const & uri, bool loggedin, bool fromown = true,
                         bool hostok = true) {
    session_t::reqinfo_t info;
    info.method = method;
    info.uri = s8(uri);
    string_t path;
    EXPECT_TRUE(session_t::mappath(info.uri, path, info.docpath, info.outside)) << uri;
    info.loggedin = loggedin;
    info.fromown = fromown;
    info.hostok = hostok;
    return session_t::selectroute(info);
}

std::string const doc = "/velmoran/documents/";

// The answer's name, for messages.
char const * nameof(answer_t a) {
    switch (a) {
        case answer_t::notimpl:
            return "notimpl";
        case answer_t::badrequest:
            return "badrequest";
        case answer_t::forbidden:
            return "forbidden";
        case answer_t::nocontent:
            return "nocontent";
        case answer_t::gotoindex:
            return "gotoindex";
        case answer_t::gologin:
            return "gologin";
        case answer_t::document:
            return "document";
        case answer_t::image:
            return "image";
        case answer_t::style:
            return "style";
        case answer_t::script:
            return "script";
        case answer_t::page:
            return "page";
        case answer_t::nosuchpage:
            return "nosuchpage";
    }
    return "?";
}

// A session opened from a configuration whose web host is 127.0.0.1:8080,
// that serves requests on the test's thread.
class Dispatch : public ::testing::Test {
protected:
    // The reply to the request, served as the session thread serves it.
    std::string serve(std::string const & bytes, bool * result = nullptr) {
        return sessionkit::serve(session, bytes, result);
    }
    static std::string statusline(std::string const & reply) { return sessionkit::statusline(reply); }
    static std::string own() { return "origin: http://127.0.0.1:8080\r\n"; }
    bool logged(std::string const & text) const {
        std::vector<std::string> const lines = replykit::loglines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](std::string const & l) { return l.find(text) != std::string::npos; });
    }

    ledrakit::home_t home{"qa.example.net"};
    // Held by pointer: its destructor may raise, which a fixture's may not.
    std::unique_ptr<session_t> held = std::make_unique<session_t>(configof({{"http", "host=127.0.0.1&port=8080"}}));
    session_t & session = *held;
};

}  // namespace

TEST(DispatchChoice, AnswersMethodsItDoesNotServeWith501) {
    for (webreq_t m : {wrq_put, wrq_trace, wrq_delete, wrq_options, wrq_connect, wrq_extension}) {
        for (std::string const & uri : {doc + "dhtml/resulthtm", std::string("/robots.txt"), std::string("/")}) {
            EXPECT_EQ(answer_t::notimpl, route(m, uri, true).answer) << m << " " << uri;
            EXPECT_EQ(answer_t::notimpl, route(m, uri, false, false, false).answer) << m << " " << uri;
        }
    }
    // POST outside the maker's folder is not served either.
    EXPECT_EQ(answer_t::notimpl, route(wrq_post, "/robots.txt", true).answer);
}

TEST(DispatchChoice, RefusesARequestForAnotherHost) {
    for (webreq_t m : {wrq_get, wrq_head, wrq_post})
        for (std::string const & uri : {doc + "dhtml/resulthtm", std::string("/favicon.ico")})
            EXPECT_EQ(answer_t::badrequest, route(m, uri, true, true, false).answer) << m << " " << uri;
}

TEST(DispatchChoice, ServesTheSmallPublicSetOutsideTheFolder) {
    struct {
        char const * uri;
        answer_t answer;
        char const * path;
    } const cases[] = {
        {"/", answer_t::gotoindex, ""},
        {"/favicon.ico", answer_t::image, "lite/documents/images/favicon.ico"},
        {"/robots.txt", answer_t::document, "lite/documents/default/robots.txt"},
        {"/qorvtelpad.xml", answer_t::document, "lite/documents/default/qorvtelpad.xml"},
        {"/qorvtelicon.gif", answer_t::image, "lite/documents/default/images/qorvtelicon.gif"},
        {"/qorvtelshot1.png", answer_t::image, "lite/documents/default/images/qorvtelshot1.png"},
        {"/qorvtelshot2.png?x=1", answer_t::image, "lite/documents/default/images/qorvtelshot2.png"},
        // Paths built from the URI stay in their folder.
        {"/qorvtelshot/../../../secret", answer_t::badrequest, ""},
        {"/qorvtelshot%2f..%2f..%2fsecret", answer_t::badrequest, ""},
        {"/qorvtelshot\\..\\x", answer_t::badrequest, ""},
        {"/anything-else", answer_t::badrequest, ""},
        {"/robots.txt?x", answer_t::badrequest, ""},
        {"/Favicon.ico", answer_t::badrequest, ""},
        {"/lite/documents/index.htm", answer_t::badrequest, ""},
    };
    for (auto const & c : cases) {
        for (bool loggedin : {false, true}) {
            session_t::route_t const r = route(wrq_get, c.uri, loggedin, false);
            EXPECT_EQ(c.answer, r.answer) << c.uri << ": " << nameof(r.answer);
            if (*c.path != 0) {
                EXPECT_EQ(c.path, std8(r.path)) << c.uri;
            }
            EXPECT_FALSE(r.seconddepot);
            EXPECT_FALSE(r.headonly);
        }
    }
}

TEST(DispatchChoice, HeadNeverCarriesABodyInsideOrOutside) {
    for (std::string const & uri : {std::string("/robots.txt"), std::string("/favicon.ico"), doc + "css/a.css",
                                    doc + "privacy.htm", doc + "dhtml/resulthtm", std::string("/nothing")}) {
        EXPECT_TRUE(route(wrq_head, uri, true).headonly) << uri;
        EXPECT_FALSE(route(wrq_get, uri, true).headonly) << uri;
    }
}

TEST(DispatchChoice, ServesTheDocumentFoldersWithOrWithoutLogin) {
    struct {
        std::string uri;
        answer_t answer;
        bool second;
    } const cases[] = {
        {doc + "default/images/a.gif", answer_t::image, false},
        {doc + "default/css/a.css", answer_t::style, false},
        {doc + "default/robots.txt", answer_t::document, false},
        {doc + "images/a.gif", answer_t::image, false},
        {doc + "adverts/adimages/a.gif", answer_t::image, true},
        {doc + "css/qorvtel.css", answer_t::style, false},
        {doc + "scripts/a.js", answer_t::script, false},
        // A page name inside a folder is a document of that folder.
        {doc + "default/resulthtm", answer_t::document, false},
        {doc + "images/quit", answer_t::image, false},
    };
    for (auto const & c : cases) {
        for (bool loggedin : {false, true}) {
            session_t::route_t const r = route(wrq_get, c.uri, loggedin, false);
            EXPECT_EQ(c.answer, r.answer) << c.uri << ": " << nameof(r.answer);
            EXPECT_EQ(c.second, r.seconddepot) << c.uri;
            EXPECT_EQ("lite" + c.uri.substr(9), std8(r.path)) << c.uri;
        }
    }
}

TEST(DispatchChoice, ConfinesDocumentPathsToTheTree) {
    for (std::string const & uri :
         {doc + "../../x", doc + "css/../../../etc/passwd", doc + "%2e%2e/%2e%2e/x", doc + "css%2f..%2f..%2fx",
          doc + "a\\..\\b", std::string("/velmoran/x.htm"), std::string("/velmoran/documents"), doc + "a%00b"}) {
        for (webreq_t m : {wrq_get, wrq_head, wrq_post}) {
            session_t::route_t const r = route(m, uri, true);
            EXPECT_EQ(answer_t::badrequest, r.answer) << m << " " << uri << ": " << nameof(r.answer);
        }
    }
    // Empty and "." segments go before the folder is told.
    session_t::route_t const r = route(wrq_get, doc + "./css//qorvtel.css", true);
    EXPECT_EQ(answer_t::style, r.answer);
    EXPECT_EQ("lite/documents/css/qorvtel.css", std8(r.path));
}

TEST(DispatchChoice, PagesNeedALoginExceptThePublicOnes) {
    struct {
        char const * name;
        answer_t before;
        answer_t after;
    } const cases[] = {
        {"dhtml/resulthtm", answer_t::gologin, answer_t::page},
        {"index.htm", answer_t::gologin, answer_t::page},
        {"dhtml/statusdata", answer_t::gologin, answer_t::page},
        {"setup.exe", answer_t::page, answer_t::page},
        {"setup.zip", answer_t::page, answer_t::page},
        {"expired.htm", answer_t::page, answer_t::page},
        {"install.htm", answer_t::page, answer_t::page},
        {"privacy.htm", answer_t::page, answer_t::page},
        // Not a page: 204 under dhtml, the template is never sent raw;
        // elsewhere the document.
        {"dhtml/search.htm", answer_t::gologin, answer_t::nocontent},
        {"help/search.htm", answer_t::gologin, answer_t::document},
        // A page that takes POST alone.
        {"dhtml/search", answer_t::gologin, answer_t::nocontent},
        {"", answer_t::gologin, answer_t::document},
    };
    for (auto const & c : cases) {
        EXPECT_EQ(c.before, route(wrq_get, doc + c.name, false).answer) << c.name;
        EXPECT_EQ(c.after, route(wrq_get, doc + c.name, true).answer) << c.name;
    }
    EXPECT_EQ(10u, route(wrq_get, doc + "dhtml/resulthtm", true).page);
    EXPECT_EQ("getresulthtm", std::string(route(wrq_get, doc + "dhtml/resulthtm", true).op->handler));
}

TEST(DispatchChoice, AGetThatActsMustComeFromTheProgramsPages) {
    for (char const * name : {"makecall", "blockhtm", "unblockhtm", "nishtm", "unnishtm", "markhtm", "unmarkhtm"}) {
        EXPECT_EQ(answer_t::forbidden, route(wrq_get, doc + "dhtml/" + name, true, false).answer) << name;
        EXPECT_EQ(answer_t::page, route(wrq_get, doc + "dhtml/" + name, true, true).answer) << name;
    }
    // A page that only shows needs no origin.
    EXPECT_EQ(answer_t::page, route(wrq_get, doc + "dhtml/resulthtm", true, false).answer);
}

TEST(DispatchChoice, PostsNeedTheProgramsPagesAndALogin) {
    // Before login: the three public commands, else the redirect.
    for (char const * name : {"dologin", "download", "update"})
        EXPECT_EQ(answer_t::page, route(wrq_post, doc + "dhtml/" + name, false).answer) << name;
    EXPECT_EQ(answer_t::gotoindex, route(wrq_post, doc + "dhtml/search", false).answer);
    EXPECT_EQ(answer_t::gotoindex, route(wrq_post, doc + "dhtml/nothing", false).answer);
    // After login: the table, else 204.
    session_t::route_t const search = route(wrq_post, doc + "dhtml/search", true);
    EXPECT_EQ(answer_t::page, search.answer);
    EXPECT_TRUE(search.op->nocontent);
    EXPECT_FALSE(route(wrq_post, doc + "dhtml/quit", true).op->nocontent);
    EXPECT_EQ(answer_t::nocontent, route(wrq_post, doc + "dhtml/resulthtm", true).answer);
    EXPECT_EQ(answer_t::nocontent, route(wrq_post, doc + "dhtml/nothing", true).answer);
    // From elsewhere: refused, the login included.
    for (char const * name : {"dologin", "download", "update", "search", "quit", "nothing"}) {
        EXPECT_EQ(answer_t::forbidden, route(wrq_post, doc + "dhtml/" + name, false, false).answer) << name;
        EXPECT_EQ(answer_t::forbidden, route(wrq_post, doc + "dhtml/" + name, true, false).answer) << name;
    }
}

TEST(DispatchHost, NamesTheConfiguredHostOnly) {
    struct {
        char const * value;
        char const * host;
        char const * port;
        bool same;
    } const cases[] = {
        {"127.0.0.1:8080", "127.0.0.1", "8080", true},
        {"LOCALHOST:8080", "127.0.0.1", "8080", true},
        {"[::1]:8080", "127.0.0.1", "8080", true},
        {"127.0.0.1:8080", "", "8080", true},
        {"localhost:8080", "localhost", "8080", true},
        {"dialer.example.net", "Dialer.Example.Net", "80", true},
        {"dialer.example.net:80", "dialer.example.net", "", true},
        {"dialer.example.net", "dialer.example.net", "", true},
        // A name that an attacker's site points at this computer.
        {"attacker.example.com:8080", "127.0.0.1", "8080", false},
        {"localhost.attacker.example.com:8080", "127.0.0.1", "8080", false},
        {"127.0.0.1:8081", "127.0.0.1", "8080", false},
        {"127.0.0.1", "127.0.0.1", "8080", false},
        {"localhost:8080", "dialer.example.net", "8080", false},
        {"", "127.0.0.1", "8080", false},
        {"127.0.0.1:", "127.0.0.1", "8080", false},
        {"127.0.0.1:8080:8080", "127.0.0.1", "8080", false},
        {"user@127.0.0.1:8080", "127.0.0.1", "8080", false},
        {"127.0.0.1:8080/x", "127.0.0.1", "8080", false},
        {"127.0.0.1 :8080", "127.0.0.1", "8080", false},
        {"[::1:8080", "127.0.0.1", "8080", false},
        {"127.0.0.1:80a", "127.0.0.1", "8080", false},
    };
    for (auto const & c : cases)
        EXPECT_EQ(c.same, session_t::ishostof(s8(c.value), s8(c.host), s8(c.port))) << c.value << " / " << c.host;
}

TEST(DispatchHost, TellsTheProgramsOwnPagesByOriginOrReferer) {
    struct {
        char const * origin;
        char const * referer;
        bool own;
    } const cases[] = {
        {"http://127.0.0.1:8080", "", true},
        {"", "http://127.0.0.1:8080/velmoran/documents/dhtml/mainhtm", true},
        {"", "HTTP://localhost:8080/velmoran/documents/index.htm", true},
        {"http://127.0.0.1:8080", "http://attacker.example.com/", true},
        // The origin decides when there is one.
        {"http://attacker.example.com", "http://127.0.0.1:8080/velmoran/documents/index.htm", false},
        {"null", "http://127.0.0.1:8080/", false},
        {"http://127.0.0.1:8080/", "", false},
        {"https://127.0.0.1:8080", "", false},
        {"http://127.0.0.1:9090", "", false},
        {"", "http://127.0.0.1:8080.attacker.example.com/", false},
        {"", "http://127.0.0.1:8080@attacker.example.com/", false},
        {"", "//127.0.0.1:8080/", false},
        {"", "", false},
    };
    for (auto const & c : cases)
        EXPECT_EQ(c.own, session_t::isfromown(s8(c.origin), s8(c.referer), s8("127.0.0.1"), s8("8080")))
            << c.origin << " / " << c.referer;
}

TEST(DispatchTables, ListThePagesWhoseHandlersTheProgramLacks) {
    // Each answers "no such page"; a handler written for one takes it off.
    std::vector<std::string> const absent = {
        "getsetupzip(false)",
        "getsetupzip(true)",
        "getexpiredhtm",
        "getinstallhtm",
        "getstatusdata",
        "getprogresshtm(false)",
        "getsearchhtm(mode)",
        "getsearchhtm(2)",
        "getsearchhtm(0)",
        "getsearchhtm(1)",
        "getresulthtm",
        "getmakecall",
        "getreporthtm",
        "sendadvert",
        "getmainhtm",
        "getmainindexhtm",
        "getcountlist(false)",
        "getprogresshtm(true)",
        "getrecordhtm",
        "getpinhtm",
        "getblockhtm(true, true)",
        "getblockhtm(true, false)",
        "getlocatehtm",
        "getfilterhtm",
        "getprintlist",
        "getbaskethtm",
        "gethelpindexhtm",
        "getcalendarhtm",
        "getdiaryhtm",
        "getseteyear",
        "getnewdevent",
        "geteventshtm",
        "getsetuphtm",
        "getexporthtm",
        "getimporthtm",
        "getsampletxt(path)",
        "getblockhtm(false, true)",
        "getblockhtm(false, false)",
        "getzoomhtm",
        "getmarkhtm(true)",
        "getmarkhtm(false)",
        "getinquirehtm",
        "geteventhtm",
        "getnoadverthtm",
        "postdologin",
        "postdownload",
        "postupdate",
        "postsearch",
        "postsearchctl",
        "postbrowsectl",
        "postfindreport",
        "postcallreport",
        "postgotopage",
        "postchangecomm",
        "postdobasket",
        "postdoexport",
        "postdoimport",
        "postdofilter",
        "poststartup",
        "postsaverecord",
        "postprintlist",
        "postplayrecd",
        "postqdial",
        "postplayhold",
        "postrexport",
        "postrimport",
        "postcalldrop",
        "postadddevent",
        "postdeldevent",
        "postdefercall",
        "postenquiry",
        "postfindevent",
        "posteexport",
        "posteimport",
        "postimpexevent",
    };
    std::vector<std::string> lacking, present;
    for (auto const * table : {&session_t::getpublicgets(), &session_t::getgettable(), &session_t::getpublicposts(),
                               &session_t::getposttable()}) {
        for (session_t::pageop_t const & op : *table) (op.run == nullptr ? lacking : present).push_back(op.handler);
    }
    EXPECT_EQ(absent, lacking);
    // What the dispatch serves itself (documents of the tree) and the
    // handlers the program has.
    EXPECT_EQ((std::vector<std::string>{"senddocument", "senddocument", "getindexhtm", "getbusydhtm", "getclosedlghtm",
                                        "postquit"}),
              present);
}

TEST(DispatchTables, NameOnlyPagesOfThePageNameTable) {
    std::set<std::uint32_t> pages;
    for (auto const * table : {&session_t::getpublicgets(), &session_t::getgettable(), &session_t::getpublicposts(),
                               &session_t::getposttable()}) {
        std::set<std::uint32_t> inthis;
        for (session_t::pageop_t const & op : *table) {
            EXPECT_NE(0u, op.page);
            EXPECT_TRUE(inthis.insert(op.page).second) << op.page << " twice";
            pages.insert(op.page);
        }
    }
    // Every page of the tables has a name in the page-name table.
    for (char const * name :
         {"dblank.htm",    "search",       "statusdata",    "progresshtm", "searchctl",  "searchhtm0",   "searchhtm1",
          "searchhtm2",    "searchhtm3",   "resulthtm",     "browsectl",   "makecall",   "reporthtm",    "findreport",
          "callreport",    "advert",       "gotopage",      "quit",        "mainhtm",    "index.htm",    "dologin",
          "mainindex.htm", "changecomm",   "countlist",     "dobasket",    "pausehtm",   "doexport",     "doimport",
          "dofilter",      "startup",      "recordhtm",     "pinhtm",      "saverecord", "blockhtm",     "unblockhtm",
          "locatehtm",     "filter.htm",   "printlist",     "basket.htm",  "playrecd",   "qdial",        "playhold",
          "rexport",       "rimport",      "helpindex.htm", "busydhtm",    "calldrop",   "calendar.htm", "diaryhtm",
          "seteyear",      "newdevent",    "adddevent",     "eventshtm",   "deldevent",  "setup.htm",    "export.htm",
          "import.htm",    "sample.txt",   "nishtm",        "unnishtm",    "zoomhtm",    "defercall",    "markhtm",
          "unmarkhtm",     "inquire.htm",  "expired.htm",   "install.htm", "download",   "update",       "privacy.htm",
          "setup.exe",     "setup.zip",    "enquiry",       "eventhtm",    "findevent",  "eexport",      "eimport",
          "impexevent",    "noadvert.htm", "closedlghtm"})
        pages.erase(session_t::getpageno(s8(name)));
    EXPECT_TRUE(pages.empty()) << *pages.begin();
}

TEST_F(Dispatch, AnswersPutAndAnExtensionMethodWith501) {
    for (char const * method : {"PUT", "DELETE", "OPTIONS", "BREW"}) {
        for (std::string const & uri : {doc + "dhtml/resulthtm", std::string("/robots.txt")}) {
            bool done = false;
            std::string const reply = serve(request(method, uri), &done);
            EXPECT_EQ(
                "HTTP/1.1 501 Not Implemented\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\n"
                "content-length: 0\r\nconnection: close\r\n\r\n",
                reply)
                << method << " " << uri;
            EXPECT_TRUE(done);
        }
    }
    // Logged with the client's address, marked while the session has no key.
    EXPECT_TRUE(logged(" info     %127.0.0.1   EXTENSN /robots.txt"));
    EXPECT_TRUE(logged(" warning  %127.0.0.1   HTTP error: Not Implemented"));
    EXPECT_FALSE(logged("Failed Request"));
}

TEST_F(Dispatch, RefusesAHostOtherThanTheConfiguredOne) {
    std::string const r = serve(
        "GET /velmoran/documents/dhtml/resulthtm HTTP/1.1\r\nhost: rebound.example.com:8080\r\nx-peer: "
        "127.0.0.1\r\n\r\n");
    EXPECT_EQ("HTTP/1.1 400 Bad Request", statusline(r));
    std::string const none = serve("GET /velmoran/documents/dhtml/resulthtm HTTP/1.1\r\nx-peer: 127.0.0.1\r\n\r\n");
    EXPECT_EQ("HTTP/1.1 400 Bad Request", statusline(none));
}

TEST_F(Dispatch, RedirectsPagesToTheLoginBeforeLogin) {
    session.setcookie(s8("0000000100000002"));
    std::string const r = serve(request("GET", doc + "dhtml/resulthtm"));
    EXPECT_EQ("HTTP/1.1 302 Found", statusline(r));
    EXPECT_NE(std::string::npos, r.find("\r\nlocation: http://127.0.0.1:8080/velmoran/documents/index.htm\r\n")) << r;
    EXPECT_NE(std::string::npos, r.find("\r\nset-cookie: " + std8(session.getsetcookie()) + "\r\n")) << r;
    // The first request opened the session.
    EXPECT_TRUE(session.hasflag(session_t::sf_open));
    std::string const post = serve(request("POST", doc + "dhtml/search", own(), "a=1"));
    EXPECT_EQ("HTTP/1.1 302 Found", statusline(post));
    EXPECT_EQ("HTTP/1.1 302 Found", statusline(serve(request("GET", "/"))));
}

TEST_F(Dispatch, AnswersAPageWithoutItsHandler404AndLogsNoFailure) {
    ASSERT_TRUE(session.open());
    session.setflag(session_t::sf_loggedin, true);
    bool done = false;
    std::string const r = serve(request("GET", doc + "dhtml/resulthtm"), &done);
    EXPECT_EQ(
        "HTTP/1.1 404 Not Found\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\ncontent-length: "
        "0\r\nconnection: close\r\n\r\n",
        r);
    EXPECT_TRUE(done);
    EXPECT_TRUE(logged("HTTP error: Not Found"));
    EXPECT_FALSE(logged("Failed Request"));
}

TEST_F(Dispatch, RefusesCommandsFromOtherSites) {
    ASSERT_TRUE(session.open());
    session.setflag(session_t::sf_loggedin, true);
    std::string const forged =
        serve(request("POST", doc + "dhtml/quit", "origin: http://attacker.example.com\r\n", "x=1"));
    EXPECT_EQ("HTTP/1.1 403 Forbidden", statusline(forged));
    EXPECT_EQ("HTTP/1.1 403 Forbidden", statusline(serve(request("POST", doc + "dhtml/dologin", "", "u=a"))));
    EXPECT_EQ("HTTP/1.1 403 Forbidden", statusline(serve(request("GET", doc + "dhtml/makecall?id=3"))));
    // From the program's own pages the request goes on to its page.
    EXPECT_EQ("HTTP/1.1 404 Not Found",
              statusline(serve(request("GET", doc + "dhtml/makecall?id=3",
                                       "referer: http://127.0.0.1:8080/velmoran/documents/dhtml/resulthtm\r\n"))));
    EXPECT_EQ("HTTP/1.1 204 No Content", statusline(serve(request("POST", doc + "dhtml/nothing", own(), "x=1"))));
    EXPECT_TRUE(session.hasflag(session_t::sf_loggedin));
}

TEST_F(Dispatch, AnswersOtherPathsOutsideTheFolder400) {
    EXPECT_EQ("HTTP/1.1 400 Bad Request", statusline(serve(request("GET", "/anything-else"))));
    EXPECT_EQ("HTTP/1.1 400 Bad Request", statusline(serve(request("GET", doc + "../../etc/passwd"))));
    EXPECT_EQ("HTTP/1.1 400 Bad Request", statusline(serve(request("GET", "/qorvtelshot/../../x"))));
}

TEST_F(Dispatch, AFaultAfterTheHeadersEndsTheReplyAndKeepsTheLogin) {
    // No depot: the document's lookup raises after its header block went.
    ASSERT_TRUE(session.open());
    session.setflag(session_t::sf_loggedin, true);
    bool done = true;
    std::string const r = serve(request("GET", doc + "privacy.htm"), &done);
    EXPECT_FALSE(done);
    EXPECT_EQ("HTTP/1.1 200 OK", statusline(r));
    // Nothing follows the header block: no second status line.
    EXPECT_EQ(std::string::npos, r.find("HTTP/1.1", 1)) << r;
    EXPECT_TRUE(logged("Message handler exception in global session"));
    EXPECT_TRUE(logged("Failed Request: GET /velmoran/documents/privacy.htm"));
    EXPECT_TRUE(session.hasflag(session_t::sf_loggedin));
    EXPECT_EQ("HTTP/1.1 501 Not Implemented", statusline(serve(request("PUT", doc + "privacy.htm"))));
}

TEST_F(Dispatch, AFaultOfASessionWithACookieLogsItsNameNotItsKey) {
    ASSERT_TRUE(session.open());
    session.setcookie(s8("0123456789ABCDEF"));
    bool done = true;
    serve(request("GET", doc + "privacy.htm"), &done);
    EXPECT_FALSE(done);
    EXPECT_TRUE(logged("Message handler exception in session: " + std8(session.getcookiename())));
    EXPECT_FALSE(logged("0123456789ABCDEF"));
}

TEST_F(Dispatch, ServesDocumentsAndHeadOnlyTheirHeaders) {
    replykit::site_t site({{"privacy.htm", "<p>private</p>"},
                           {"default/robots.txt", "User-agent: *\r\n"},
                           {"images/favicon.ico", "ICO"},
                           {"dhtml/search.htm", "[(x)]"}},
                          4096);
    ASSERT_TRUE(site.ok());
    std::string const head = serve(request("HEAD", doc + "privacy.htm"));
    EXPECT_EQ("HTTP/1.1 200 OK", statusline(head));
    EXPECT_EQ("\r\n\r\n", head.substr(head.size() - 4));
    EXPECT_EQ(std::string::npos, head.find("private"));
    // The next request of the same session has its body again.
    std::string const get = serve(request("GET", doc + "privacy.htm"));
    EXPECT_EQ("<p>private</p>", get.substr(get.find("\r\n\r\n") + 4));
    std::string const robots = serve(request("GET", "/robots.txt"));
    EXPECT_EQ("User-agent: *\r\n", robots.substr(robots.find("\r\n\r\n") + 4));
    // HEAD outside the folder is headers only too.
    std::string const icon = serve(request("HEAD", "/favicon.ico"));
    EXPECT_EQ("HTTP/1.1 200 OK", statusline(icon));
    EXPECT_EQ(std::string::npos, icon.find("ICO"));
    EXPECT_EQ("ICO", serve(request("GET", "/favicon.ico")).substr(icon.size()));
    // A template under dhtml that is not a page is never sent raw.
    ASSERT_TRUE(session.open());
    session.setflag(session_t::sf_loggedin, true);
    EXPECT_EQ("HTTP/1.1 204 No Content", statusline(serve(request("GET", doc + "dhtml/search.htm"))));
}

TEST_F(Dispatch, TheFirstRequestAfterALogoutOpensTheSessionAgain) {
    ASSERT_TRUE(session.open());
    session.setflag(session_t::sf_loggedin, true);
    session.webhost = s8("stale.example.net");
    session.reset();
    EXPECT_FALSE(session.hasflag(session_t::sf_open));
    // Opened again from the configuration before the dispatch reads the
    // host: the request is served, not refused as another host's.
    EXPECT_EQ("HTTP/1.1 302 Found", statusline(serve(request("GET", doc + "dhtml/resulthtm"))));
    EXPECT_TRUE(session.hasflag(session_t::sf_open));
    EXPECT_TRUE(session.hasflag(session_t::sf_fresh));
    EXPECT_FALSE(session.hasflag(session_t::sf_loggedin));
    EXPECT_EQ("127.0.0.1", std8(session.webhost));
}

TEST_F(Dispatch, ASessionWithoutTheHttpEntryAnswersNothing) {
    session_t bare(configof({{"ldev", "ndevs=2"}}));
    link_t l;
    ASSERT_TRUE(l.ok());
    ASSERT_TRUE(l.ask(request("GET", doc + "index.htm")));
    ASSERT_TRUE(bare.beginrequest(l.request(), l.server()));
    EXPECT_FALSE(bare.handlerequest());
    bare.current = reqstate_t();
    EXPECT_EQ("", l.finish());
    EXPECT_FALSE(bare.hasflag(session_t::sf_open));
}
