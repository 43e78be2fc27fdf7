// The session's request queue and thread: the identity and the cookie, the
// queue's limit and its cancellation, binding a request and mapping its
// path, opening the session from its configuration, the logout, and the
// thread that a wake starts and that serves one request at a time.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <set>
#include <thread>

#include "kvntest.h"
#include "kvnthread.h"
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

// The http entry is the one that open() cannot do without. The thread tests use this configuration
// because the session's thread opens the session itself.
config_t hostconfig() { return configof({{"http", "host=127.0.0.1&port=8080"}}); }

// An empty text passes, because the loop finds nothing to object to. A caller has to check the
// length as well, as the cookie test does.
bool isupperhex(std::string const & t) {
    for (char c : t)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

}  // namespace

// The cookie's name comes from the session's identity and its value from the key, so setcookie()
// is given the key alone.
TEST(SessionCookie, NamesTheCookieByTheIdentityAndCarriesTheKey) {
    session_t s;
    s.setcookie(s8("0000000100000002"));
    std::string const name = std8(s.getcookiename());
    EXPECT_EQ(8u, name.size());
    EXPECT_TRUE(isupperhex(name)) << name;
    // Eight digits and the terminating null. The format pads with zeros on the left, so an
    // identity of 0x2F would be expected as "0000002F".
    char expect[9];
    std::snprintf(expect, sizeof expect, "%08X", unsigned(s.getidentity()));
    EXPECT_EQ(expect, name);
    EXPECT_EQ("0000000100000002", std8(s.getsessionkey()));
    // HttpOnly keeps the key from scripts in the page, and SameSite=Strict keeps the browser from
    // sending it with requests that come from other sites.
    EXPECT_EQ(name + "=0000000100000002; path=/; HttpOnly; SameSite=Strict", std8(s.getsetcookie()));
}

// A good key is set first, so that each refusal can be shown to leave it in place: the key must be
// checked before it is stored.
TEST(SessionCookie, RefusesAKeyThatIsNotSixteenUpperCaseDigits) {
    session_t s;
    s.setcookie(s8("00000001000000AB"));
    // The first three have 0, 17 and 15 characters. The other three have exactly 16, so a check of
    // the length alone would let them through, and with them a line break or a semicolon into the
    // cookie's header.
    for (char const * bad :
         {"", "0000000100000002A", "000000010000000", "00000001000000ab", "0000000100000\r\n2", "00000001;path=/x"}) {
        EXPECT_THROW(s.setcookie(s8(bad)), kvn::error_t) << bad;
        EXPECT_EQ("00000001000000AB", std8(s.getsessionkey())) << bad;
    }
}

// The sessions stay in the vector until the end, so all 64 identities are in use at once. The set
// reports a repeated one by returning false from its insertion.
TEST(SessionCookie, EveryLiveSessionHasItsOwnIdentity) {
    std::vector<std::unique_ptr<session_t>> live;
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 64; ++i) {
        live.push_back(std::make_unique<session_t>());
        EXPECT_TRUE(seen.insert(live.back()->getidentity()).second);
    }
    // A copy is another session object: it gets an identity of its own.
    session_t const copy(*live.front());
    // The cookie's name is made from the identity, so a copy that kept the number would share its
    // cookie name with the session it was copied from.
    EXPECT_NE(live.front()->getidentity(), copy.getidentity());
}

// A successful enqueue() takes the connection over, and a refused one must leave both request and
// connection untouched, or the caller could not tell the client that the queue is full.
TEST(SessionQueue, RefusesTheEleventhRequestAndLeavesItWithTheCaller) {
    session_t s;
    std::vector<std::unique_ptr<link_t>> links;
    for (std::uint32_t i = 0; i < session_t::queuelimit; ++i) {
        links.push_back(std::make_unique<link_t>());
        link_t & l = *links.back();
        ASSERT_TRUE(l.ok());
        ASSERT_TRUE(l.ask(request("GET", "/velmoran/documents/index.htm")));
        EXPECT_TRUE(s.enqueue(l.request(), l.server())) << i;
        // The queue owns the connection now.
        EXPECT_FALSE(l.server().isopened());
    }
    EXPECT_EQ(session_t::queuelimit, s.countrequests());
    link_t eleventh;
    ASSERT_TRUE(eleventh.ok());
    ASSERT_TRUE(eleventh.ask(request("GET", "/velmoran/documents/index.htm")));
    EXPECT_FALSE(s.enqueue(eleventh.request(), eleventh.server()));
    EXPECT_EQ(session_t::queuelimit, s.countrequests());
    // The refused connection is still the caller's, open, to answer on.
    EXPECT_TRUE(eleventh.server().isopened());
    EXPECT_EQ("/velmoran/documents/index.htm", std8(eleventh.request().getrequri()));

    // A request taken makes room for one more.
    webmsg_p msg;
    stream_p conn;
    // Taking one request brings the count one below the limit, which is what lets the eleventh in
    // further down.
    ASSERT_TRUE(s.nextrequest(msg, conn, true));
    EXPECT_TRUE(conn->isopened());
    EXPECT_EQ("/velmoran/documents/index.htm", std8(msg->getrequri()));
    // The very objects that were refused are accepted now, so the refusal used up nothing of them.
    EXPECT_TRUE(s.enqueue(eleventh.request(), eleventh.server()));
    s.cancelqueue();
}

// The cancellation is lasting: it ends a wait that is under way, and it also makes enqueue()
// refuse from then on, with the connection left open for the caller.
TEST(SessionQueue, CancelReleasesAWaitingTakerAndRefusesLaterRequests) {
    session_t s;
    // The value -1 means that the taker has not returned yet, so a thread that never finished its
    // call cannot be mistaken for one that got false.
    std::atomic<int> result{-1};
    kvntest::threadrun_t taker([&] {
        webmsg_p msg;
        stream_p conn;
        result = s.nextrequest(msg, conn, false) ? 1 : 0;
    });
    ASSERT_TRUE(taker.start());
    // Nothing makes sure that the taker is already waiting at this point. The result must be the
    // same if the cancellation comes first, because nextrequest() then finds the queue cancelled.
    ASSERT_TRUE(s.cancelqueue());
    ASSERT_TRUE(taker.join());
    // Read after the join, when the taker can no longer change it.
    EXPECT_EQ(0, result.load());
    link_t l;
    ASSERT_TRUE(l.ok());
    ASSERT_TRUE(l.ask(request("GET", "/")));
    EXPECT_FALSE(s.enqueue(l.request(), l.server()));
    EXPECT_TRUE(l.server().isopened());
}

// The first folder decides: "velmoran" is replaced by "lite" in the document path, and a request
// for anything else is marked outside and gets no document path. The "velmoranx" row shows that
// the whole folder name is compared and not just its beginning. The query is not part of either
// path.
TEST(SessionRequest, MapsTheMakersFolderOntoTheDocumentTree) {
    struct {
        char const * uri;
        bool outside;
        char const * path;
        char const * docpath;
    } const cases[] = {
        {"/velmoran/documents/dhtml/index.htm", false, "velmoran/documents/dhtml/index.htm",
         "lite/documents/dhtml/index.htm"},
        {"/velmoran/documents/dhtml/resulthtm?page=2", false, "velmoran/documents/dhtml/resulthtm",
         "lite/documents/dhtml/resulthtm"},
        {"/favicon.ico", true, "favicon.ico", ""},
        {"/velmoranx/documents/index.htm", true, "velmoranx/documents/index.htm", ""},
    };
    for (auto const & c : cases) {
        // A new session for each row, so that no path is left over from the row before.
        session_t s;
        link_t l;
        ASSERT_TRUE(l.ok());
        ASSERT_TRUE(l.ask(request("GET", c.uri)));
        ASSERT_TRUE(s.beginrequest(l.request(), l.server())) << c.uri;
        EXPECT_EQ(c.outside, s.current.outside) << c.uri;
        EXPECT_FALSE(s.current.headonly);
        // The session keeps the addresses of the caller's objects and not copies, so both must
        // live for as long as the current request is in use.
        EXPECT_EQ(&l.request(), s.current.msg);
        EXPECT_EQ(&l.server(), s.current.conn);
        string_t path;
        EXPECT_TRUE(s.current.url.retrieve(adi_path, path));
        EXPECT_EQ(c.path, std8(path)) << c.uri;
        string_t doc;
        // The result is not tested because the outside rows have no document path to retrieve. The
        // text must simply stay empty for them.
        s.current.docurl.retrieve(adi_path, doc);
        EXPECT_EQ(c.docpath, std8(doc)) << c.uri;
        EXPECT_EQ("127.0.0.1:8080", std8(s.reqhost));
    }
}

// Without its leading slash the path "/" is empty, so there is no folder to compare, and the
// request counts as outside.
TEST(SessionRequest, TheRootIsBoundOutsideWithoutAPath) {
    session_t s;
    link_t l;
    ASSERT_TRUE(l.ok());
    ASSERT_TRUE(l.ask(request("GET", "/")));
    ASSERT_TRUE(s.beginrequest(l.request(), l.server()));
    EXPECT_TRUE(s.current.outside);
    string_t path;
    s.current.url.retrieve(adi_path, path);
    EXPECT_TRUE(path.isempty());
}

// Four lines are the default, and only "ndevs" in the ldev entry changes it: "other=2" leaves 4.
// The phones are taken over only with enable=1. A missing "enable" has the same effect as 0.
TEST(SessionOpen, ReadsTheWebHostTheLinesAndTheDemonstrationPhones) {
    struct {
        config_t cfg;
        std::uint32_t lines;
        char const * phones;
    } const cases[] = {
        {configof({{"http", "host=10.0.0.5&port=81"}}), 4, ""},
        {configof({{"http", "host=10.0.0.5&port=81"}, {"ldev", "ndevs=2"}}), 2, ""},
        {configof({{"http", "host=10.0.0.5&port=81"}, {"ldev", "other=2"}}), 4, ""},
        {configof({{"http", "host=10.0.0.5&port=81"}, {"demo", "enable=0&phones=5551234"}}), 4, ""},
        {configof({{"http", "host=10.0.0.5&port=81"}, {"demo", "phones=5551234"}}), 4, ""},
        {configof({{"http", "host=10.0.0.5&port=81"}, {"demo", "enable=1&phones=5551234"}}), 4, "5551234"},
    };
    for (auto const & c : cases) {
        session_t s(c.cfg);
        ASSERT_TRUE(s.open());
        EXPECT_EQ("10.0.0.5", std8(s.webhost));
        EXPECT_EQ("81", std8(s.webport));
        EXPECT_EQ(c.lines, s.user.getdevcount());
        EXPECT_EQ(c.phones, std8(s.user.getdevphones()));
        EXPECT_TRUE(s.hasflag(session_t::sf_open));
        EXPECT_TRUE(s.hasflag(session_t::sf_fresh));
    }
}

// Both flags are set beforehand to show that a failed open() does not leave the session looking
// open or logged in from an earlier time.
TEST(SessionOpen, FailsWithoutTheHttpEntry) {
    session_t s(configof({{"ldev", "ndevs=2"}}));
    s.setflag(session_t::sf_open | session_t::sf_loggedin, true);
    EXPECT_FALSE(s.open());
    EXPECT_FALSE(s.hasflag(session_t::sf_open | session_t::sf_loggedin));
}

// All flags named here are set except sf_fresh, so its presence afterwards is the work of reset().
// The flags are compared as a whole, and one that was wrongly kept would fail the test too.
TEST(SessionOpen, ResetLogsOutAndKeepsTheOutdatedAndSendingFlags) {
    session_t s;
    std::uint32_t const all = session_t::sf_open | session_t::sf_loggedin | session_t::sf_waitsent |
                              session_t::sf_outdated | session_t::sf_recorda | session_t::sf_recordb |
                              session_t::sf_sending;
    s.setflag(all, true);
    s.reset();
    EXPECT_EQ(session_t::sf_fresh | session_t::sf_outdated | session_t::sf_sending, s.getflags());
}

TEST(SessionThread, AWakeStartsTheThreadWhichServesAndClosesTheConnection) {
    session_t s(hostconfig());
    s.setcookie(s8("0000000100000002"));
    link_t l;
    ASSERT_TRUE(l.ok());
    ASSERT_TRUE(l.ask(request("GET", "/velmoran/documents/index.htm")));
    ASSERT_TRUE(s.enqueue(l.request(), l.server()));
    // Queueing alone does not start the thread. The request waits until the wake.
    EXPECT_TRUE(s.iscold());
    ASSERT_TRUE(s.control(ctl_wake, false));
    // The connection closes once the request has been served.
    l.reply();
    EXPECT_TRUE(l.closed());
    // Looked at after the connection has closed, when the thread has taken the request off the
    // queue and finished with it.
    EXPECT_EQ(0u, s.countrequests());
    // Served on an opened session.
    EXPECT_TRUE(s.hasflag(session_t::sf_open));
    EXPECT_TRUE(s.hasflag(session_t::sf_fresh));
    // Stopping: the queue cancelled, the thread killed and joined, the
    // session logged out.
    s.cancelqueue();
    // The cancellation before this releases the thread if it is waiting for a request. The flag is
    // read only after the join, because the logout happens as the thread ends.
    EXPECT_TRUE(s.control(ctl_kill, false));
    EXPECT_TRUE(s.join());
    EXPECT_FALSE(s.hasflag(session_t::sf_open));
}

// One wake serves all three requests, since the thread goes on taking from the queue. The wake
// after the fourth request finds the thread started already and must still succeed.
TEST(SessionThread, ServesTheRequestsOfOneSessionInTurn) {
    session_t s(hostconfig());
    std::vector<std::unique_ptr<link_t>> links;
    for (int i = 0; i < 3; ++i) {
        links.push_back(std::make_unique<link_t>());
        ASSERT_TRUE(links.back()->ok());
        ASSERT_TRUE(links.back()->ask(request("GET", "/velmoran/documents/index.htm")));
        ASSERT_TRUE(s.enqueue(links.back()->request(), links.back()->server()));
    }
    ASSERT_TRUE(s.control(ctl_wake, false));
    for (auto & l : links) {
        l->reply();
        EXPECT_TRUE(l->closed());
    }
    // A request queued to the running thread is served too.
    link_t later;
    ASSERT_TRUE(later.ok());
    ASSERT_TRUE(later.ask(request("GET", "/velmoran/documents/index.htm")));
    ASSERT_TRUE(s.enqueue(later.request(), later.server()));
    ASSERT_TRUE(s.control(ctl_wake, false));
    later.reply();
    EXPECT_TRUE(later.closed());
    s.cancelqueue();
    EXPECT_TRUE(s.control(ctl_kill, false));
    EXPECT_TRUE(s.join());
}

TEST(SessionThread, AStopEndsTheThreadWhileItWaitsForARequest) {
    session_t s(hostconfig());
    ASSERT_TRUE(s.control(ctl_wake, false));
    EXPECT_TRUE(s.hasstarted());
    // The thread waits on its queue; the stop reaches it there at once.
    EXPECT_TRUE(s.control(ctl_stop, false));
    EXPECT_TRUE(s.join());
    // And the next wake starts it again.
    ASSERT_TRUE(s.control(ctl_wake, false));
    s.cancelqueue();
    // No stop or kill was sent this time: the cancelled queue is enough to end the thread.
    EXPECT_TRUE(s.join());
}

// The session is opened and logged in before the thread starts. The thread must not open it a
// second time, since a reset would clear the login that is checked below.
TEST(SessionThread, AFaultInAHandlerKeepsTheUserAndTheThread) {
    session_t s(hostconfig());
    ASSERT_TRUE(s.open());
    s.setflag(session_t::sf_loggedin, true);
    // No depot is open, so sending the document raises.
    link_t first;
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(first.ask(request("GET", "/velmoran/documents/privacy.htm")));
    ASSERT_TRUE(s.enqueue(first.request(), first.server()));
    ASSERT_TRUE(s.control(ctl_wake, false));
    first.reply();
    // The connection must be closed even though the handler raised, or the client would wait for
    // an answer that never comes.
    EXPECT_TRUE(first.closed());
    EXPECT_TRUE(s.hasflag(session_t::sf_loggedin));
    EXPECT_TRUE(s.hasstarted());
    // The next request is served by the same thread, still logged in.
    link_t second;
    ASSERT_TRUE(second.ok());
    // The same document as before, but the method is answered with 501 before any document is
    // needed, so this request succeeds without a depot.
    ASSERT_TRUE(second.ask(request("PUT", "/velmoran/documents/privacy.htm")));
    ASSERT_TRUE(s.enqueue(second.request(), second.server()));
    ASSERT_TRUE(s.control(ctl_wake, false));
    EXPECT_EQ(0u, second.reply().find("HTTP/1.1 501 Not Implemented\r\n"));
    EXPECT_TRUE(s.hasflag(session_t::sf_loggedin));
    s.cancelqueue();
    EXPECT_TRUE(s.join());
    // The thread's end logs the session out.
    EXPECT_FALSE(s.hasflag(session_t::sf_loggedin));
}

// The message and the connection are declared outside the inner block, so they outlive the link
// that they came from. The body is parsed only after the link is gone.
TEST(SessionQueue, TheQueuedRequestKeepsItsBodyAfterTheCallerLetsGo) {
    session_t s;
    webmsg_p msg;
    stream_p conn;
    {
        link_t l;
        ASSERT_TRUE(l.ok());
        ASSERT_TRUE(l.ask(request("POST", "/velmoran/documents/dhtml/search", "", "name=smith&city=york")));
        ASSERT_TRUE(s.enqueue(l.request(), l.server()));
        // The caller's objects go; the queued copies stay usable.
        ASSERT_TRUE(s.nextrequest(msg, conn, true));
        // The queue has taken the message's content over, and what the caller still holds is an
        // empty, closed request.
        EXPECT_FALSE(l.request().isopened());
    }
    cgienv_t fields;
    // The message has to stand at the start of its body before parsebody() reads the fields from
    // it.
    ASSERT_TRUE(msg->seektobody());
    ASSERT_TRUE(msg->parsebody(1000, fields));
    EXPECT_EQ("smith", std8(fields.getvalueof(s8("name"))));
    EXPECT_EQ("york", std8(fields.getvalueof(s8("city"))));
    EXPECT_TRUE(conn->isopened());
}
