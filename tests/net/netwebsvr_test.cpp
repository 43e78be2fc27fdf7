// The HTTP service and server over loopback connections: the base server's
// one reply, the exact bytes of the writers, connections kept across
// requests and closed when a reply cannot say where it ends or the client
// asks, requests that cannot be read refused with their error reply while
// other clients are served, the peer's address in place of the client's
// claims, and servers made through the registry.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "kvnensure.h"
#include "kvntest.h"
#include "net/netweb.h"
#include "netkit.h"
#include "probesvc.h"
#include "registry/adtgen.h"
#include "svckit.h"
#include "webkit.h"

namespace {

using namespace std::chrono_literals;
using kvn::string_t;
using kvn::webmsg_t;
using netkit::text;
using svckit::client_t;
using svckit::signal_t;
using webkit::webtext;

// What the test servers do and report. Reset for every test.
struct webknobs_t {
    // Zero leaves the server's own setting untouched, because the constructor of pathsvr_t applies
    // only nonzero values.
    std::atomic<std::uint32_t> hdrbytes{0};
    std::atomic<std::uint32_t> rtimeoms{0};
    std::atomic<std::uint32_t> ackms{0};
    // Counters that the servers raise and a test waits for or reads: requests that could not be
    // read, dispatches that returned false, and dispatches that have returned from answer.
    signal_t badmsg;
    signal_t badisp;
    signal_t served;
    void reset() {
        hdrbytes = 0;
        rtimeoms = 0;
        ackms = 0;
        badmsg.reset();
        badisp.reset();
        served.reset();
    }
};

// The service makes the servers itself, so a test cannot hand them arguments; this one object
// carries settings in and counts out. It outlives each test, hence the reset in SetUp.
webknobs_t & knobs() {
    static webknobs_t k;
    return k;
}

// A server that answers by the path of each request.
class pathsvr_t : public kvn::websvr_t {
    KVN_IDENTITY(3100)

public:
    static pathsvr_t const & sample() {
        static pathsvr_t const s;
        return s;
    }
    pathsvr_t() = default;
    // The knobs are read once, here, so a test must set them before the service makes a server; a
    // later change does not reach a server that exists.
    explicit pathsvr_t(kvn::serverinfo_t const & info) : kvn::websvr_t(info) {
        if (knobs().hdrbytes != 0) sethdrbytes(knobs().hdrbytes);
        if (knobs().rtimeoms != 0) setrtimeo(kvn::period_t(double(knobs().rtimeoms.load()), kvn::itv_millisec));
        if (knobs().ackms != 0) setackperiod(kvn::period_t(double(knobs().ackms.load()), kvn::itv_millisec));
    }
    pathsvr_t(pathsvr_t const &) = default;
    pathsvr_t & operator=(pathsvr_t const &) = default;
    // Called in this destructor's body because the object is still a whole pathsvr_t here, with
    // its overrides in force; in the base destructor they would be gone. noexcept(false) lets an
    // exception out.
    ~pathsvr_t() noexcept(false) override { probekit::endnow(*this); }
    kvn::server_p createinstance(kvn::serverinfo_t const & info) override {
        return kvn::server_p(pathsvr_t(info), true);
    }

protected:
    // The length counts bytes of body, so "path /a" announces 7. The chain stops at the first
    // writer that fails, and that false becomes the result of dispatch.
    bool ok(std::string const & body) {
        return sendstatus(kvn::wer_ok, string_t()) &&
               sendheader(kvn::whd_contentlength, webtext(std::to_string(body.size()))) && sendheaderend() &&
               writetext(webtext(body));
    }
    bool dispatch(webmsg_t & msg) override {
        std::string const path = text(msg.getrequri());
        bool const done = answer(path, msg);
        // Counted after the answer is written, so a client can hold its reply a moment before the
        // count rises. Tests therefore await the count instead of reading it.
        knobs().served.add();
        return done;
    }
    bool answer(std::string const & path, webmsg_t & msg) {
        if (path == "/status404")
            return sendstatus(kvn::wer_notfound, string_t()) && sendheader(kvn::whd_contentlength, webtext("0")) &&
                   sendheaderend();
        if (path == "/status10")
            return sendstatus(kvn::wer_ok, webtext("HTTP/1.0")) && sendheader(kvn::whd_contentlength, webtext("0")) &&
                   sendheaderend();
        if (path == "/type")
            return sendstatus(kvn::wer_ok, string_t()) && sendheader(kvn::whd_contenttype, webtext("text/html")) &&
                   sendheader(kvn::whd_contentlength, webtext("2")) && sendheaderend() && writetext(webtext("hi"));
        if (path == "/redirect") return sendredirect(webtext("/there"));
        if (path == "/redirectempty") return sendredirect(string_t());
        if (path == "/nocontent") return sendnocontent();
        if (path == "/nocache")
            return sendnocacheheaders() && sendheader(kvn::whd_contentlength, webtext("0")) && sendheaderend();
        if (path == "/wide") {
            // U+0141 does not fit in a byte. Its low 8 bits are 0x41, so the one byte that goes
            // out is "A", matching the announced length of 1.
            std::u32string const wide = {0x141};
            return sendstatus(kvn::wer_ok, string_t()) && sendheader(kvn::whd_contentlength, webtext("1")) &&
                   sendheaderend() && writetext(netkit::fromcodes(wide, 2));
        }
        // With no length announced, only the end of the connection can mark the end of this body.
        if (path == "/nolength")
            return sendstatus(kvn::wer_ok, string_t()) && sendheaderend() && writetext(webtext("streamed"));
        if (path == "/inject") {
            // Neither a line break nor a character whose low 8 bits are one
            // gets into a header.
            bool const crlf = sendheader(kvn::whd_location, webtext("/a\r\nset-cookie: x=1"));
            // 0x10A has the low byte 0x0A, a line feed. The literal is split because a hex escape
            // takes every hex digit that follows: joined, it would read as the single escape
            // 0x10AB.
            bool const cut = sendheader(kvn::whd_location, netkit::fromcodes(U"/a\x10a"
                                                                             U"b",
                                                                             2));
            // Both headers were tried before any status line. The exact reply the test expects
            // also shows that a refused header leaves no bytes behind and does not spoil the reply
            // that follows.
            return ok(crlf || cut ? "taken" : "refused");
        }
        if (path == "/peer")
            return ok(text(msg.getxhdrvalue(webtext("x-peer"))) + "|" +
                      text(msg.getxhdrvalue(webtext("x-forwarded-for"))));
        // The claim is asked of the server, not of the message, so it could outlast a request. The
        // brackets make an empty claim visible as "[]".
        if (path == "/claimed") return ok("[" + text(getclaimedfor()) + "]");
        if (path == "/echo") return ok(webkit::rest(msg));
        // Returns false with nothing written, so the client gets no reply at all, only the close.
        if (path == "/refuse") return false;
        // Hands over to the base dispatch, which writes the 204 and ends the server, unlike
        // /nocontent, which writes the same bytes and keeps the connection.
        if (path == "/done") return kvn::websvr_t::dispatch(msg);
        return ok("path " + path);
    }
    void trackbadmsg(webmsg_t const &) override { knobs().badmsg.add(); }
    void trackbadisp(webmsg_t const &) override { knobs().badisp.add(); }
};

// A service on 127.0.0.1 that makes servers of the type given.
class testsvc_t : public kvn::websvc_t {
public:
    explicit testsvc_t(kvn::typeid_t servertype, std::uint32_t peermode = kvn::pmd_none)
        : kvn::websvc_t(servertype, infoof(peermode)) {
        setackperiod(kvn::period_t(2000.0, kvn::itv_millisec));
    }
    // Static because it runs while the base class is being constructed, before there is a
    // testsvc_t to call it on.
    static kvn::serviceinfo_t infoof(std::uint32_t peermode) {
        kvn::serviceinfo_t info;
        info.peermode = peermode;
        return info;
    }
    // Stops the service here, while port_ and the overrides of this class still exist for a
    // running service to use.
    ~testsvc_t() noexcept(false) override { finish(); }
    bool begin() { return control(kvn::ctl_start, false); }
    // A cold service returns true with no stop sent and no join. Otherwise join runs whatever
    // control returned, so the thread has ended before the caller goes on; the result tells only
    // whether the stop succeeded.
    bool finish() {
        if (iscold()) return true;
        bool const stopped = control(kvn::ctl_stop, false);
        join();
        return stopped;
    }
    // Zero until serviceinit has succeeded, which is why start checks for a port other than 0.
    std::uint16_t port() const { return port_.load(); }
    using kvn::websvc_t::createserver;

protected:
    bool renewsocket(kvn::socket_t & socket, string_t & phrase) override {
        socket = kvn::socket_t(kvn::address_t(), kvn::skt_stream, 16);
        phrase = string_t();
        return true;
    }
    // The base must go first: the socket whose port is read here is dereferenced without a check,
    // which holds only after its init succeeded. On failure the port stays 0.
    bool serviceinit() override {
        bool const ok = kvn::websvc_t::serviceinit();
        if (ok) port_.store(svckit::portof(*getsockhdl(false)));
        return ok;
    }

private:
    std::atomic<std::uint16_t> port_{0};
};

class WebServer : public ::testing::Test {
protected:
    void SetUp() override { knobs().reset(); }
    // A started service of path servers, or of the type given.
    void start(kvn::typeid_t type = pathsvr_t::getdt(), std::uint32_t peermode = kvn::pmd_none) {
        service = std::make_unique<testsvc_t>(type, peermode);
        ASSERT_TRUE(service->begin());
        ASSERT_NE(0, service->port());
    }
    // A request and its whole reply of n bytes.
    static std::string exchange(client_t & c, std::string const & request, std::size_t n) {
        // n must be the exact length of the expected reply. Bytes beyond it are not compared here,
        // but on a kept connection they would spoil the reply that the next exchange reads.
        EXPECT_TRUE(c.send(request));
        return c.receive(n, 10s);
    }
    // Each header line in more must bring its own line end, since the last one added here is the
    // blank line that closes the header block. A line without it would run into that end.
    static std::string get(std::string const & path, std::string const & more = "") {
        return "GET " + path + " HTTP/1.1\r\nHost: x\r\n" + more + "\r\n";
    }

    // Members are destroyed in reverse order, so standing before service keeps the registration of
    // pathsvr_t in place until the service and its servers are gone.
    kvntest::ensured_t<kvn::valuedesc_t<pathsvr_t, kvn::websvr_t>> const registered;
    std::unique_ptr<testsvc_t> service;
};

TEST_F(WebServer, TheBaseServerAnswersNoContentOnceAndEnds) {
    start(kvn::tid_websvr);
    client_t c(service->port());
    ASSERT_TRUE(c.connected());
    std::string const reply = "HTTP/1.1 204 No Content\r\n\r\n";
    EXPECT_EQ(reply, exchange(c, get("/anything"), reply.size()));
    EXPECT_TRUE(c.awaitclose());
}

// The exact bytes of each writer, one request after another on one
// connection that stays open.
TEST_F(WebServer, WritersSendTheirExactBytes) {
    start();
    struct {
        char const * path;
        std::string reply;
    } const cases[] = {
        {"/status404", "HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\n\r\n"},
        {"/status10", "HTTP/1.0 200 OK\r\ncontent-length: 0\r\n\r\n"},
        {"/type", "HTTP/1.1 200 OK\r\ncontent-type: text/html\r\ncontent-length: 2\r\n\r\nhi"},
        {"/redirect", "HTTP/1.1 302 Found\r\nlocation: /there\r\ncontent-length: 0\r\n\r\n"},
        {"/redirectempty", "HTTP/1.1 302 Found\r\nlocation: \r\ncontent-length: 0\r\n\r\n"},
        {"/nocontent", "HTTP/1.1 204 No Content\r\n\r\n"},
        {"/nocache",
         "HTTP/1.1 200 OK\r\nexpires: 0\r\npragma: no-cache\r\ncache-control: no-cache\r\ncontent-length: 0\r\n\r\n"},
        {"/wide", "HTTP/1.1 200 OK\r\ncontent-length: 1\r\n\r\nA"},
        {"/inject", "HTTP/1.1 200 OK\r\ncontent-length: 7\r\n\r\nrefused"},
    };
    // All cases share this connection, so a stray byte after one reply would show up as a mismatch
    // in the next.
    client_t c(service->port());
    ASSERT_TRUE(c.connected());
    for (auto const & k : cases) EXPECT_EQ(k.reply, exchange(c, get(k.path), k.reply.size())) << k.path;
    EXPECT_TRUE(knobs().served.await(std::uint32_t(std::size(cases))));
}

TEST_F(WebServer, AReplyWithoutALengthEndsWithTheConnection) {
    start();
    client_t c(service->port());
    ASSERT_TRUE(c.connected());
    // The answer to /nolength sends no connection header; the server adds this one because the
    // reply has no length.
    std::string const reply = "HTTP/1.1 200 OK\r\nconnection: close\r\n\r\nstreamed";
    EXPECT_EQ(reply, exchange(c, get("/nolength"), reply.size()));
    EXPECT_TRUE(c.awaitclose());
}

TEST_F(WebServer, ClosesWhenTheClientAsks) {
    start();
    // The option counts in any letter case and anywhere in the list, and close wins over
    // keep-alive beside it. HTTP/1.0 closes unless keep-alive is asked for; HTTP/1.1 stays open
    // unless close is.
    struct {
        std::string request;
        bool closes;
    } const cases[] = {
        {get("/type", "Connection: Keep-Alive, Close\r\n"), true},
        {"GET /type HTTP/1.0\r\n\r\n", true},
        {"GET /type HTTP/1.0\r\nconnection: keep-alive\r\n\r\n", false},
        {get("/type", "connection: keep-alive\r\n"), false},
    };
    for (auto const & k : cases) {
        client_t c(service->port());
        ASSERT_TRUE(c.connected());
        std::string const head = k.closes ? "HTTP/1.1 200 OK\r\ncontent-type: text/html\r\ncontent-length: 2\r\n"
                                            "connection: close\r\n\r\nhi"
                                          : "HTTP/1.1 200 OK\r\ncontent-type: text/html\r\ncontent-length: 2\r\n\r\nhi";
        EXPECT_EQ(head, exchange(c, k.request, head.size())) << k.request;
        if (k.closes) {
            EXPECT_TRUE(c.awaitclose()) << k.request;
        } else {
            // A second request with a different reply proves that the connection is still open and
            // that nothing of the first reply is left over.
            std::string const again = "HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\n\r\n";
            EXPECT_EQ(again, exchange(c, get("/status404"), again.size())) << k.request;
        }
    }
}

// The body a dispatch writes for HEAD does not go: the next reply would
// begin with it.
TEST_F(WebServer, AnswersHeadWithTheHeaderBlockAlone) {
    start();
    client_t c(service->port());
    ASSERT_TRUE(c.connected());
    // The length stays that of the body a GET would get: "path /abcd" has 10 bytes.
    std::string const reply = "HTTP/1.1 200 OK\r\ncontent-length: 10\r\n\r\n";
    std::string const next = "HTTP/1.1 404 Not Found\r\ncontent-length: 0\r\n\r\n";
    EXPECT_EQ(reply + next, exchange(c, "HEAD /abcd HTTP/1.1\r\n\r\n" + get("/status404"), reply.size() + next.size()));
}

TEST_F(WebServer, ReadsRequestsThatComeTogetherInTurn) {
    start();
    client_t c(service->port());
    ASSERT_TRUE(c.connected());
    std::string const a = "HTTP/1.1 200 OK\r\ncontent-length: 7\r\n\r\npath /a";
    std::string const b = "HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\nbody";
    // Both requests go out in one send, so the first must end exactly at its blank line and the
    // echo must take exactly 4 bytes as its body.
    EXPECT_EQ(a + b,
              exchange(c, get("/a") + "POST /echo HTTP/1.1\r\ncontent-length: 4\r\n\r\nbody", a.size() + b.size()));
}

// One server for every connection of a host serves them in turn, and a
// request that came behind another is read before the server turns to the
// next connection.
TEST_F(WebServer, ServesTheConnectionsOfAHostInTurn) {
    start(pathsvr_t::getdt(), kvn::pmd_host);
    client_t a(service->port()), b(service->port());
    ASSERT_TRUE(a.connected());
    ASSERT_TRUE(b.connected());
    std::string const one = "HTTP/1.1 200 OK\r\ncontent-length: 7\r\n\r\npath /1";
    std::string const two = "HTTP/1.1 200 OK\r\ncontent-length: 7\r\n\r\npath /2";
    std::string const three = "HTTP/1.1 200 OK\r\ncontent-length: 7\r\n\r\npath /3";
    EXPECT_TRUE(a.send(get("/1") + get("/2")));
    EXPECT_TRUE(b.send(get("/3")));
    EXPECT_EQ(three, b.receive(three.size(), 10s));
    EXPECT_EQ(one + two, a.receive(one.size() + two.size(), 10s));
    // The server must come back to b after it has served a, so a connection that had its turn is
    // not dropped.
    EXPECT_EQ(one, exchange(b, get("/1"), one.size()));
}

TEST_F(WebServer, TakesThePeersAddressOverTheClients) {
    start();
    client_t c(service->port());
    ASSERT_TRUE(c.connected());
    // Two addresses of 9 characters and the bar make 19. The forwarded list of two addresses is
    // replaced whole, not extended.
    std::string const reply = "HTTP/1.1 200 OK\r\ncontent-length: 19\r\n\r\n127.0.0.1|127.0.0.1";
    EXPECT_EQ(reply,
              exchange(c, get("/peer", "X-Peer: 10.1.2.3\r\nX-Forwarded-For: 10.4.5.6, 10.7.8.9\r\n"), reply.size()));
}

TEST_F(WebServer, KeepsWhatTheClientClaimedToForwardForOnceOnly) {
    start();
    client_t c(service->port());
    ASSERT_TRUE(c.connected());
    struct {
        std::string headers;
        std::string body;
    } const cases[] = {
        {"X-Forwarded-For: 10.4.5.6, 10.7.8.9\r\n", "[10.4.5.6, 10.7.8.9]"},
        // Nothing of one request is left for the next.
        {"", "[]"},
        // Two lines would run together: neither is kept.
        {"X-Forwarded-For: 10.4.5.6\r\nX-Forwarded-For: 10.7.8.9\r\n", "[]"},
    };
    // The order of the cases matters: the request without the header comes on the same connection
    // right after one that had it, so a claim left standing would appear in its body.
    for (auto const & k : cases) {
        std::string const reply =
            "HTTP/1.1 200 OK\r\ncontent-length: " + std::to_string(k.body.size()) + "\r\n\r\n" + k.body;
        EXPECT_EQ(reply, exchange(c, get("/claimed", k.headers), reply.size())) << k.headers;
    }
}

// Requests that cannot be read get their error reply and a close, each
// within its bound, while another client is served all along.
TEST_F(WebServer, RefusesWhatItCannotReadAndServesOthers) {
    // Both limits must be set before the first server is made. The 2000 byte fillers exceed the
    // 1024, and the 300 ms bound is what ends the last case, which never sends its line end.
    knobs().hdrbytes = 1024;
    knobs().rtimeoms = 300;
    start();
    std::string const close = "content-length: 0\r\nconnection: close\r\n\r\n";
    // The length 4294967296 is 2^32, one more than 32 bits hold; cut to 32 bits it would become 0
    // and pass as an empty body. Two lengths that disagree, 4 and 5, leave the end of the body
    // unknown.
    struct {
        std::string request;
        std::string reply;
    } const cases[] = {
        {"GARBAGE\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n" + close},
        {get("/", "x-fill: " + std::string(2000, 'f') + "\r\n"), "HTTP/1.1 400 Bad Request\r\n" + close},
        {"GET /" + std::string(2000, 'u') + " HTTP/1.1\r\n\r\n", "HTTP/1.1 414 Request-URI Too Long\r\n" + close},
        {"POST / HTTP/1.1\r\ncontent-length: 4294967296\r\n\r\n", "HTTP/1.1 413 Request Entity Too Large\r\n" + close},
        {"POST / HTTP/1.1\r\ncontent-length: 4\r\ncontent-length: 5\r\n\r\nabcd",
         "HTTP/1.1 400 Bad Request\r\n" + close},
        {"POST / HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented\r\n" + close},
        // A header line that never ends, from a client that never finishes.
        {"GET / HTTP/1.1\r\nHost: x", "HTTP/1.1 408 Request Timeout\r\n" + close},
    };
    // Opened before the first bad request and kept through all of them, so each round shows that a
    // refusal leaves this connection alone.
    client_t other(service->port());
    ASSERT_TRUE(other.connected());
    std::string const fine = "HTTP/1.1 200 OK\r\ncontent-type: text/html\r\ncontent-length: 2\r\n\r\nhi";
    std::uint32_t refused = 0;
    for (auto const & k : cases) {
        client_t c(service->port());
        ASSERT_TRUE(c.connected());
        EXPECT_EQ(k.reply, exchange(c, k.request, k.reply.size())) << k.request.substr(0, 40);
        EXPECT_TRUE(c.awaitclose(10s)) << k.request.substr(0, 40);
        // The count must reach 1 after the first case, 2 after the second and so on, so each bad
        // request has to be reported, not merely answered.
        EXPECT_TRUE(knobs().badmsg.await(++refused)) << k.request.substr(0, 40);
        EXPECT_EQ(fine, exchange(other, get("/type"), fine.size()));
    }
}

TEST_F(WebServer, ClosesAfterARequestThatDispatchRefusedUnanswered) {
    start();
    client_t c(service->port());
    ASSERT_TRUE(c.connected());
    EXPECT_TRUE(c.send(get("/refuse")));
    EXPECT_TRUE(c.awaitclose());
    // Read without waiting, so the test relies on the refusal being counted before the connection
    // closes.
    EXPECT_EQ(1u, knobs().badisp.count());
}

TEST_F(WebServer, WaitsForABodyThatComesAfterItsHeaders) {
    start();
    client_t c(service->port());
    ASSERT_TRUE(c.connected());
    // The body comes in two later sends, 5 bytes and then 6, so the server must go on reading
    // until it has all 11.
    EXPECT_TRUE(c.send("POST /echo HTTP/1.1\r\ncontent-length: 11\r\n\r\n"));
    EXPECT_TRUE(c.send("hello"));
    std::string const reply = "HTTP/1.1 200 OK\r\ncontent-length: 11\r\n\r\nhello world";
    EXPECT_EQ(reply, exchange(c, " world", reply.size()));
}

TEST_F(WebServer, ADispatchThatIsDoneEndsTheServer) {
    start();
    client_t c(service->port());
    ASSERT_TRUE(c.connected());
    std::string const reply = "HTTP/1.1 204 No Content\r\n\r\n";
    EXPECT_EQ(reply, exchange(c, get("/done"), reply.size()));
    EXPECT_TRUE(c.awaitclose());
}

// A stop ends a server that waits for the rest of a request at once, not
// after the read time-out.
TEST_F(WebServer, AStopEndsAWaitForASlowClient) {
    // Ten minutes for the read and one minute for the acknowledgement both lie well above the 30 s
    // allowed below, so a stop that merely waited for either to run out would fail the test.
    knobs().rtimeoms = 600000;
    knobs().ackms = 60000;
    start();
    client_t c(service->port());
    ASSERT_TRUE(c.connected());
    EXPECT_TRUE(c.send("GET / HTTP/1.1\r\nHost: x"));
    auto const start = std::chrono::steady_clock::now();
    // Called here, not left to the destructor, so that its result is checked and its time
    // measured.
    EXPECT_TRUE(service->finish());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
    EXPECT_TRUE(c.awaitclose());
}

TEST_F(WebServer, MakesOnlyServersOfItsKind) {
    // None of these services is started: createserver is called directly, so no connection takes
    // part.
    kvn::serverinfo_t info;
    kvn::server_p made;
    testsvc_t servlets(kvn::tid_servlet);
    // A registered type of another kind gives false and leaves made nil, while no type at all
    // raises, as the next service shows.
    EXPECT_FALSE(servlets.createserver(info, made));
    EXPECT_TRUE(made.isnil());
    testsvc_t none(kvn::tid_none);
    EXPECT_RAISES(kvn::err_typeid, none.createserver(info, made));
    testsvc_t paths(pathsvr_t::getdt());
    ASSERT_TRUE(paths.createserver(info, made));
    EXPECT_TRUE(made.hasbase(pathsvr_t::getdt(), false));
}

}  // namespace
