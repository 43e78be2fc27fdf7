// The front pages a session answers before and at login: the index page
// that leads to the update page, the release page or the login form; the
// login form's pairs, escaped, and its alert; the answer to any page before
// login; the logout; and the page that closes a dialog window.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "kvntest.h"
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

namespace {

std::string const frontdoc = "/velmoran/documents/";
std::string const location = "\r\nlocation: http://127.0.0.1:8080/velmoran/documents/";

// A login form that shows every pair it is given, the footnote verbatim
// and the others escaped, and a placeholder of no pair.
std::string const loginform =
    "<form action=\"dologin\">\r\n"
    "id=[{prodid}]|tag=[{tagline}]|foot=[(footnote)]|ver=[{prodver}]|proj=[{project}]|none=[{nothing}]\r\n"
    "</form>\r\n";
std::string const closepage = "<script>window.close();</script>\r\n";

// A session of a configuration whose web host is 127.0.0.1:8080 and whose
// computer is named with markup, on a site depot holding the two front
// documents; the home's settings name webhost as the program's host.
class FrontPage : public ::testing::Test {
protected:
    explicit FrontPage(std::string const & webhost = "qa.example.net")
        : site({{"login.htm", loginform}, {"close.htm", closepage}}, 64, webhost) {}

    void SetUp() override {
        ASSERT_TRUE(site.ok());
        // The release is known and current: nothing asks the service.
        session.servertag = s8("2007Q1G");
    }
    // The reply to the request, served as the session thread serves it.
    std::string serve(std::string const & bytes, bool * result = nullptr) {
        return sessionkit::serve(session, bytes, result);
    }
    static std::string statusline(std::string const & reply) { return sessionkit::statusline(reply); }
    static std::string body(std::string const & reply) {
        std::size_t const end = reply.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : reply.substr(end + 4);
    }
    static std::string own() { return "origin: http://127.0.0.1:8080\r\n"; }
    bool logged(std::string const & text) const {
        std::vector<std::string> const lines = replykit::loglines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](std::string const & l) { return l.find(text) != std::string::npos; });
    }
    // The login form's body with the given pairs filled in.
    std::string form(std::string const & project = std::string()) const {
        return "<form action=\"dologin\">\r\nid=&lt;pc&quot;1&gt;|tag=" + std8(session.gettagline()) +
               "|foot=" + std8(session.getfootnote()) + "|ver=2007Q1G|proj=" + project + "|none=\r\n</form>\r\n";
    }

    replykit::site_t site;
    std::unique_ptr<session_t> held =
        std::make_unique<session_t>(configof({{"http", "host=127.0.0.1&port=8080"}, {"rdbcli", "hostid=<pc\"1>"}}));
    session_t & session = *held;
};

// The same on a program that serves this computer alone, where an update
// can wait to be installed.
class LocalFrontPage : public FrontPage {
protected:
    LocalFrontPage() : FrontPage("127.0.0.1") {}
};

}  // namespace

TEST_F(FrontPage, TheIndexPageIsTheLoginFormWithItsPairsEscaped) {
    bool done = false;
    std::string const r = serve(request("GET", frontdoc + "index.htm"), &done);
    EXPECT_TRUE(done);
    EXPECT_EQ("HTTP/1.1 200 OK", statusline(r));
    EXPECT_NE(std::string::npos, r.find("\r\ncontent-type: text/html; charset=ISO-8859-1\r\n")) << r;
    // Without a message there is no alert.
    EXPECT_EQ(form(), body(r));
    EXPECT_EQ(std::string::npos, r.find("<script>"));
}

TEST_F(FrontPage, TheHostIdentifierDefaultsWhenTheSettingsNameNone) {
    session.config = configof({{"http", "host=127.0.0.1&port=8080"}});
    std::string const r = serve(request("GET", frontdoc + "index.htm"));
    EXPECT_NE(std::string::npos, body(r).find("id=qorvtel|")) << r;
    // A copy of the session names the computer as it does.
    session_t const copy(session);
    EXPECT_EQ("qorvtel", std8(copy.hostident));
}

TEST_F(FrontPage, AMessageComesAsAnAlertAfterTheForm) {
    ASSERT_TRUE(session.open());
    link_t l;
    ASSERT_TRUE(l.ok());
    ASSERT_TRUE(l.ask(request("GET", frontdoc + "index.htm")));
    ASSERT_TRUE(session.beginrequest(l.request(), l.server()));
    EXPECT_TRUE(session.sendlogin(s8("It's </script><b>wrong")));
    session.current = reqstate_t();
    std::string const r = l.finish();
    // The apostrophe cannot end the script's string, nor the text the
    // script.
    EXPECT_EQ(form() + "<script>alert('It\"s \\x3C/script>\\x3Cb>wrong'); </script>", body(r));
}

TEST_F(FrontPage, HeadAnswersTheIndexPagesHeadersAlone) {
    std::string const r = serve(request("HEAD", frontdoc + "index.htm"));
    EXPECT_EQ("HTTP/1.1 200 OK", statusline(r));
    EXPECT_EQ("", body(r));
}

TEST_F(FrontPage, AnyPageBeforeLoginLeadsToTheIndexPage) {
    // Every name ending in "index.htm" answers the index page itself.
    for (std::string const page : {"index.htm", "mainindex.htm", "dhtml/helpindex.htm", "dhtml/index.htm"}) {
        std::string const r = serve(request("GET", frontdoc + page + "?x=1"));
        EXPECT_EQ("HTTP/1.1 200 OK", statusline(r)) << page;
        EXPECT_EQ(form(), body(r)) << page;
    }
    // Every other page is sent there, the document folder itself and the
    // pages the program has a handler for included.
    for (std::string const page : {"dhtml/resulthtm", "closedlghtm", "", "index.htm.bak", "dhtml/setup.htm"}) {
        std::string const r = serve(request("GET", frontdoc + page));
        EXPECT_EQ("HTTP/1.1 302 Found", statusline(r)) << page;
        EXPECT_NE(std::string::npos, r.find(location + "index.htm\r\n")) << page << "\n" << r;
        EXPECT_EQ("", body(r)) << page;
    }
    // The bare root too.
    std::string const root = serve(request("GET", "/"));
    EXPECT_NE(std::string::npos, root.find(location + "index.htm\r\n")) << root;
    EXPECT_FALSE(session.hasflag(session_t::sf_loggedin));
}

TEST_F(FrontPage, TheIndexPageIsServedAfterLoginToo) {
    ASSERT_TRUE(session.open());
    session.setflag(session_t::sf_loggedin, true);
    std::string const r = serve(request("GET", frontdoc + "index.htm"));
    EXPECT_EQ(form(), body(r));
    EXPECT_TRUE(session.hasflag(session_t::sf_loggedin));
}

TEST_F(FrontPage, TheDialogClosingPageIsTheDocumentUnchanged) {
    ASSERT_TRUE(session.open());
    session.setflag(session_t::sf_loggedin, true);
    std::string const r = serve(request("GET", frontdoc + "dhtml/closedlghtm"));
    EXPECT_EQ("HTTP/1.1 200 OK", statusline(r));
    EXPECT_EQ(closepage, body(r));
}

TEST_F(FrontPage, QuitRedirectsThenLogsOut) {
    ASSERT_TRUE(session.open());
    session.setflag(session_t::sf_loggedin, true);
    session.setcookie(s8("0000000100000002"));
    bool done = false;
    std::string const r = serve(request("POST", frontdoc + "dhtml/quit", own(), "x=1"), &done);
    EXPECT_TRUE(done);
    EXPECT_EQ("HTTP/1.1 302 Found", statusline(r));
    EXPECT_NE(std::string::npos, r.find(location + "index.htm\r\n")) << r;
    EXPECT_FALSE(session.hasflag(session_t::sf_loggedin));
    EXPECT_FALSE(session.hasflag(session_t::sf_open));
    EXPECT_TRUE(session.hasflag(session_t::sf_fresh));
    EXPECT_TRUE(logged(" info     127.0.0.1   Logout successful for user '' in project ''"));
    // Logged out: the next page leads to the index page again.
    EXPECT_EQ("HTTP/1.1 302 Found", statusline(serve(request("GET", frontdoc + "dhtml/resulthtm"))));
    // Before login a quit is not run: it is sent to the index page, and
    // nothing is logged out.
    EXPECT_EQ("HTTP/1.1 302 Found", statusline(serve(request("POST", frontdoc + "dhtml/quit", own(), "x=1"))));
}

TEST_F(FrontPage, AQuitWhoseRedirectFailsStaysLoggedIn) {
    ASSERT_TRUE(session.open());
    session.setflag(session_t::sf_loggedin, true);
    link_t l;
    ASSERT_TRUE(l.ok());
    ASSERT_TRUE(l.ask(request("POST", frontdoc + "dhtml/quit", own(), "x=1")));
    // A request bound without its path: the redirect cannot be chosen.
    session.current.msg = &l.request();
    session.current.conn = &l.server();
    EXPECT_FALSE(session.postquit());
    EXPECT_FALSE(session.gologin());
    session.current = reqstate_t();
    EXPECT_TRUE(session.hasflag(session_t::sf_loggedin));
    EXPECT_TRUE(session.hasflag(session_t::sf_open));
    EXPECT_EQ("", l.finish());
}

TEST_F(LocalFrontPage, AnUpdateWaitingLeadsToTheUpdatePage) {
    // No update: the login form.
    EXPECT_EQ(form(), body(serve(request("GET", frontdoc + "index.htm"))));
    kvntest::putfile(site.home.path("setup.new"), "package");
    std::string const r = serve(request("GET", frontdoc + "index.htm"));
    EXPECT_EQ("HTTP/1.1 302 Found", statusline(r));
    EXPECT_NE(std::string::npos, r.find(location + "install.htm\r\n")) << r;
    // Before login, by any name ending in "index.htm", and ahead of an
    // outdated release.
    session.setflag(session_t::sf_outdated, true);
    EXPECT_NE(std::string::npos, serve(request("GET", frontdoc + "mainindex.htm")).find(location + "install.htm\r\n"));
}

TEST_F(LocalFrontPage, AnOutdatedReleaseLeadsToTheReleasePage) {
    session.servertag = s8("2007Q2A");
    session.setflag(session_t::sf_outdated, true);
    std::string const r = serve(request("GET", frontdoc + "index.htm"));
    EXPECT_EQ("HTTP/1.1 302 Found", statusline(r));
    EXPECT_NE(std::string::npos, r.find(location + "expired.htm\r\n")) << r;
}

TEST_F(FrontPage, AProgramServingOtherMachinesNeverCountsAsOutdated) {
    // Neither the update nor the release page: those are this computer's.
    session.servertag = s8("2007Q2A");
    session.setflag(session_t::sf_outdated, true);
    kvntest::putfile(site.home.path("setup.new"), "package");
    EXPECT_EQ(form(), body(serve(request("GET", frontdoc + "index.htm"))));
}
