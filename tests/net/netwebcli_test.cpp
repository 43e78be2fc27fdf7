// The HTTP client over loopback connections: the bytes of its writers and
// what they refuse, a client without a stream, a peer that sends a request
// instead of a response, an exchange with sendrecv, and fetch against a
// server of the test's own, a closed port and a period of nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "fskit.h"
#include "kvntest.h"
#include "net/netweb.h"
#include "netkit.h"
#include "svckit.h"
#include "webkit.h"

namespace {

using namespace std::chrono_literals;
using kvn::string_t;
using kvn::webcli_t;
using kvn::webmsg_t;
using netkit::text;
using webkit::webtext;

using kvntest::rw;

// A client whose own operations the tests reach, counting the requests it
// is sent.
class probecli_t : public webcli_t {
public:
    using webcli_t::webcli_t;
    // Counts calls of the hook below, so a test can tell a refused request from a read that failed
    // for another reason.
    std::uint32_t badisp = 0;

protected:
    // The client calls this when input has read a request where a response belongs; the message
    // itself is not looked at here.
    void trackbadisp(webmsg_t const &) override { ++badisp; }
};

// A listening socket, a client on a connection to it and the accepted end.
class WebClient : public ::testing::Test {
protected:
    void SetUp() override {
        // The address names no port, so the number is asked of the socket after it is open, and
        // the client's address is made from that.
        listener = kvn::socket_p(kvn::socket_t(svckit::loopback(), kvn::skt_stream, 8), true);
        ASSERT_TRUE(listener->open());
        port = svckit::portof(*listener);
        kvn::stream_p const stream(
            kvn::stream_t(kvn::terminal_p(kvn::csockterm_t(svckit::loopback(port), kvn::skt_stream), true), 0), true);
        client = probecli_t(stream, kvn::period_t(10.0, kvn::itv_second));
        // The system completes a connection to a listening socket before it is accepted, so one
        // thread can connect first and accept afterwards. The poll keeps the accept from blocking
        // if no connection came.
        ASSERT_TRUE(client.connect());
        ASSERT_NE(0u, listener->poll(kvn::skr_read, kvn::period_t(5.0, kvn::itv_second)));
        accepted = kvn::stream_t(kvn::terminal_p(kvn::asockterm_t(listener), true), 0);
        ASSERT_TRUE(accepted.open(rw, 0));
    }

    // What reaches the accepted end within the wait, up to n bytes.
    std::string drain(std::size_t n) {
        // A stream may deliver the bytes in pieces, so the loop reads until n are there. A wait
        // that runs out, a failed read or a read of nothing ends it early, and the caller's
        // comparison then shows what is missing. The five seconds apply to each wait, not to the
        // whole call.
        std::string got;
        while (got.size() < n) {
            if (accepted.poll(kvn::skr_read, kvn::period_t(5.0, kvn::itv_second)) == 0) break;
            kvn::buffer_t b;
            // The count goes in as the number of bytes wanted and comes out as the number read, so
            // it is set anew for each round.
            kvn::ucard_t count = n - got.size();
            if (!accepted.readbuf(b, count) || count == 0) break;
            got.append(static_cast<char const *>(b.gethdl()), std::size_t(count));
        }
        return got;
    }
    bool put(std::string const & bytes) {
        kvn::buffer_t const b(bytes.data(), std::uint32_t(bytes.size()));
        // writebuf changes the count as well; comparing it afterwards makes a partial write a
        // failure.
        kvn::ucard_t n = bytes.size();
        return accepted.writebuf(b, n) && n == bytes.size();
    }

    // Members are destroyed in reverse order, so both ends of the connection go before the
    // listener.
    kvn::socket_p listener;
    std::uint16_t port = 0;
    probecli_t client;
    kvn::stream_t accepted;
};

TEST_F(WebClient, WritesRequestLinesAndHeaders) {
    EXPECT_TRUE(client.isconnected());
    // An empty version stands for HTTP/1.1; the next call gives its own.
    EXPECT_TRUE(client.sendrequest(kvn::wrq_post, webtext("/x"), string_t()));
    EXPECT_TRUE(client.sendrequest(kvn::wrq_get, webtext("/y?q=1"), webtext("HTTP/1.0")));
    EXPECT_TRUE(client.sendheader(kvn::whd_contenttype, webtext("text/html")));
    EXPECT_TRUE(client.sendheaderend());
    // textout sends the low 8 bits of a wide character: 0x142 goes out as 0x42, which is B.
    std::u32string const wide = {'a', 0x142, 'b'};
    EXPECT_TRUE(client.textout(netkit::fromcodes(wide, 2)));
    std::string const want = "POST /x HTTP/1.1\r\nGET /y?q=1 HTTP/1.0\r\ncontent-type: text/html\r\n\r\naBb";
    EXPECT_EQ(want, drain(want.size()));
}

// No line break gets into a request line or a header line, nor a character
// whose low 8 bits are one.
TEST_F(WebClient, RefusesLineBreaksInWhatItWrites) {
    EXPECT_FALSE(client.sendrequest(kvn::wrq_get, webtext("/a\r\nX-Evil: 1"), string_t()));
    EXPECT_FALSE(client.sendrequest(kvn::wrq_get, webtext("/a"), webtext("HTTP/1.1\nX: y")));
    EXPECT_FALSE(client.sendheader(kvn::whd_host, webtext("h\r\nset-cookie: a=1")));
    // Cut to 8 bits, 0x10d and 0x10a would be a carriage return and a line feed.
    EXPECT_FALSE(client.sendheader(kvn::whd_host, netkit::fromcodes(U"h\x10d\x10a", 2)));
    EXPECT_TRUE(client.sendheaderend());
    // These two bytes are the first to arrive, so the four refused calls wrote nothing, not even
    // the part before the break.
    EXPECT_EQ("\r\n", drain(2));
    // A number outside the tables raises, while unfit text only returns false.
    EXPECT_RAISES(kvn::err_range, client.sendrequest(kvn::webreq_t(10), webtext("/"), string_t()));
    EXPECT_RAISES(kvn::err_range, client.sendheader(kvn::webhdr_t(0), webtext("v")));
}

TEST_F(WebClient, ReadsAResponseAndRefusesARequest) {
    ASSERT_TRUE(put("GET /back HTTP/1.1\r\n\r\n"));
    webmsg_t msg;
    // The message is filled although input fails, so a caller can see what came. The connection
    // stays usable, and the response sent next is read from it.
    EXPECT_FALSE(client.input(msg));
    EXPECT_TRUE(msg.isrequest());
    EXPECT_EQ(1u, client.badisp);
    ASSERT_TRUE(put("HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok"));
    EXPECT_TRUE(client.input(msg));
    EXPECT_EQ("200", text(msg.getrespcode()));
    EXPECT_EQ("ok", webkit::rest(msg));
}

TEST_F(WebClient, SendsARequestAndReadsItsResponse) {
    // The request to send, read as a server reads one.
    webkit::link_t source;
    ASSERT_TRUE(source.ok());
    ASSERT_TRUE(source.send("POST /echo HTTP/1.1\r\ncontent-length: 3\r\n\r\nabc"));
    webmsg_t request;
    ASSERT_TRUE(request.parse(source.server()));
    // Parsing has moved on from the first line; the peer expects the request from there, line and
    // header included.
    ASSERT_TRUE(request.seektoline());
    std::string const bytes = "POST /echo HTTP/1.1\r\ncontent-length: 3\r\n\r\nabc";
    // sendrecv does not return before the answer is read, so the other end has to answer from a
    // thread of its own. Until the join only that thread uses the accepted stream.
    std::thread peer([&] {
        EXPECT_EQ(bytes, drain(bytes.size()));
        EXPECT_TRUE(put("HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc"));
    });
    webmsg_t response;
    EXPECT_TRUE(client.sendrecv(true, request, response));
    peer.join();
    EXPECT_EQ("abc", webkit::rest(response));
    // A response is not sent.
    EXPECT_FALSE(client.sendrecv(true, response, request));
}

TEST(WebClientAlone, WithoutAStreamNothingIsConnected) {
    webcli_t c;
    EXPECT_FALSE(c.isconnected());
    EXPECT_FALSE(c.connect());
    EXPECT_FALSE(c.disconnect());
    // The two checks are opposites: without a connection chkisconn raises and chknotconn raises
    // nothing.
    EXPECT_RAISES(kvn::err_notopen, c.chkisconn());
    EXPECT_EQ(0u, kvntest::raisedcode([&] { c.chknotconn(); }));
    webmsg_t msg;
    // Connecting without a stream just returns false, but reading or writing without one raises.
    EXPECT_RAISES(kvn::err_nilhdl, c.input(msg));
    EXPECT_RAISES(kvn::err_nilhdl, c.textout(webtext("x")));
    EXPECT_TRUE(webcli_t::getstdrtimeo().getvalueas(kvn::itv_second) == 30.0);
    // Clients have equality but no order: two without a stream are equal, while compare gives
    // cmp_nd even for a client and itself.
    EXPECT_TRUE(c == webcli_t());
    EXPECT_EQ(kvn::cmp_nd, webcli_t::compare(c, c).getcmp());
}

// fetch against a server of the test's own: the request it sends and the
// response it reads.
TEST(WebClientAlone, FetchesAPage) {
    kvn::socket_p listener(kvn::socket_t(svckit::loopback(), kvn::skt_stream, 8), true);
    ASSERT_TRUE(listener->open());
    std::uint16_t const port = svckit::portof(*listener);
    std::string request;
    // fetch returns only when it has its answer, so the server runs beside it. Its waits are
    // bounded and the early returns end the thread, so the join below cannot hang on a request
    // that never comes.
    std::thread server([&] {
        if (listener->poll(kvn::skr_read, kvn::period_t(10.0, kvn::itv_second)) == 0) return;
        kvn::stream_t conn(kvn::terminal_p(kvn::asockterm_t(listener), true), 0);
        if (!conn.open(rw, 0)) return;
        // The empty line may arrive split over two reads, so the search covers the text gathered
        // so far and not just the last piece.
        while (request.find("\r\n\r\n") == std::string::npos) {
            if (conn.poll(kvn::skr_read, kvn::period_t(10.0, kvn::itv_second)) == 0) return;
            kvn::buffer_t b;
            kvn::ucard_t n = 4096;
            if (!conn.readbuf(b, n) || n == 0) return;
            request.append(static_cast<char const *>(b.gethdl()), std::size_t(n));
        }
        std::string const reply = "HTTP/1.0 200 OK\r\ncontent-length: 13\r\n\r\n<html></html>";
        kvn::buffer_t const b(reply.data(), std::uint32_t(reply.size()));
        kvn::ucard_t n = reply.size();
        conn.writebuf(b, n);
        conn.close();
    });
    webmsg_t response;
    EXPECT_TRUE(webcli_t::fetch(webtext("/index.htm"), kvn::period_t(10.0, kvn::itv_second), webtext("127.0.0.1"), port,
                                response));
    // The thread writes the request without a lock, so it may be compared only after the join.
    server.join();
    // The host line carries the address as given, without the port.
    EXPECT_EQ("GET /index.htm HTTP/1.0\r\nhost: 127.0.0.1\r\nconnection: close\r\n\r\n", request);
    EXPECT_TRUE(response.isresponse());
    EXPECT_EQ("200", text(response.getrespcode()));
    EXPECT_EQ("<html></html>", webkit::rest(response));
}

TEST(WebClientAlone, FetchesNothingFromAClosedPortOrInNoTime) {
    std::uint16_t port = 0;
    {
        // The socket is closed at the end of this block, which leaves a port number that was free
        // a moment ago and has no listener.
        kvn::socket_t s(svckit::loopback(), kvn::skt_stream, 1);
        ASSERT_TRUE(s.open());
        port = svckit::portof(s);
    }
    webmsg_t response;
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(webcli_t::fetch(webtext("/index.htm"), kvn::period_t(20.0, kvn::itv_second), webtext("127.0.0.1"),
                                 port, response));
    // A refused connection must fail at once; half the period given is a wide margin for a slow
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_FALSE(webcli_t::fetch(webtext("/index.htm"), kvn::period_t(0.0, kvn::itv_second), webtext("127.0.0.1"), port,
                                 response));
}

}  // namespace
