// The HTTP message read from a loopback connection: first lines and
// versions, header lines (trimmed, folded, repeated, in pieces), content
// lengths and the limit, bodies that come late, short or never, the bounds of
// the header block, requests that follow one another, the body as form
// fields, positions and sizes in the message's file, the file's privacy and
// handing a message over.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include "adt/files/adtdfs.h"
#include "kvntest.h"
#include "net/netcgi.h"
#include "net/netweb.h"
#include "netkit.h"
#include "support/datekit.h"
#include "webkit.h"

namespace {

using namespace std::chrono_literals;
using kvn::webmsg_t;
using kvntest::millis;
using netkit::text;
using webkit::webtext;

// Drives a message over a pair of connected ends: link sends as the client, and msg parses at the
// server end. The carry receives bytes that came behind a message and is offered to the next
// parse, so several requests can follow on one link.
class WebParse : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link.ok()); }

    // Sends the bytes and parses one message from them.
    bool parsed(std::string const & bytes) {
        EXPECT_TRUE(link.send(bytes));
        return msg.parse(link.server(), carry, nullptr);
    }
    // Looks the name up exactly as given. Parsing stores names in lower case, so a test has to ask
    // in lower case.
    std::string header(char const * name) { return text(msg.getxhdrvalue(webtext(name))); }
    std::string body() { return webkit::rest(msg); }
    // An empty carry is answered apart, so that no string is built from the handle of a buffer
    // without bytes.
    std::string carried() const {
        return carry.getsize() == 0 ? std::string()
                                    : std::string(static_cast<char const *>(carry.gethdl()), carry.getsize());
    }

    webkit::link_t link;
    webmsg_t msg;
    kvn::buffer_t carry;
};

TEST_F(WebParse, SplitsARequestLine) {
    ASSERT_TRUE(parsed("GET /index.htm HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(msg.isrequest());
    EXPECT_FALSE(msg.isbad());
    EXPECT_TRUE(msg.isbodyless());
    EXPECT_EQ(kvn::wrq_get, msg.getreqtype());
    EXPECT_EQ("GET", text(msg.getreqmethod()));
    EXPECT_EQ("/index.htm", text(msg.getrequri()));
    // The version is the last part of a request line and keeps the line break. In a status line
    // that is the reason text, and the version there is bare.
    EXPECT_EQ("HTTP/1.1\r\n", text(msg.getversn()));
    EXPECT_EQ("GET /index.htm HTTP/1.1\r\n", text(msg.getreqline()));
    EXPECT_EQ(kvn::wft_none, msg.getfault());
}

TEST_F(WebParse, NamesMethodsExactly) {
    struct {
        char const * method;
        kvn::webreq_t id;
    } const cases[] = {
        {"GET", kvn::wrq_get},         {"PUT", kvn::wrq_put},           {"HEAD", kvn::wrq_head},
        {"POST", kvn::wrq_post},       {"TRACE", kvn::wrq_trace},       {"DELETE", kvn::wrq_delete},
        {"OPTIONS", kvn::wrq_options}, {"CONNECT", kvn::wrq_connect},   {"get", kvn::wrq_extension},
        {"PATCH", kvn::wrq_extension}, {"EXTENSN", kvn::wrq_extension},
    };
    // One message and one connection serve for these requests in turn; a parse replaces what the
    // previous one left.
    for (auto const & c : cases) {
        ASSERT_TRUE(parsed(std::string(c.method) + " / HTTP/1.1\r\n\r\n")) << c.method;
        EXPECT_EQ(c.id, msg.getreqtype()) << c.method;
    }
}

TEST_F(WebParse, RefusesFirstLinesWithoutThreeParts) {
    // A missing part and a doubled blank are refused alike, since the second blank would make an
    // empty part. Each line gets its own link, so nothing unread of a refused one reaches the
    // next.
    for (char const * line : {"GET /\r\n\r\n", "GET  / HTTP/1.1\r\n\r\n", "GET\r\n\r\n", "HTTP/1.1  200\r\n\r\n"}) {
        webkit::link_t fresh;
        ASSERT_TRUE(fresh.ok());
        ASSERT_TRUE(fresh.send(line));
        webmsg_t m;
        EXPECT_FALSE(m.parse(fresh.server())) << line;
        EXPECT_TRUE(m.isbad()) << line;
        EXPECT_EQ(kvn::wft_firstline, m.getfault()) << line;
    }
}

TEST_F(WebParse, ReadsAStatusLine) {
    ASSERT_TRUE(parsed("HTTP/1.0 200 OK\r\ncontent-length: 0\r\n\r\n"));
    EXPECT_TRUE(msg.isresponse());
    EXPECT_EQ("HTTP/1.0", text(msg.getversn()));
    EXPECT_EQ("200", text(msg.getrespcode()));
    EXPECT_EQ("OK\r\n", text(msg.getresptext()));
    EXPECT_EQ(kvn::wrq_notareq, msg.getreqtype());
    EXPECT_EQ("HTTP/1.0 200 OK\r\n", text(msg.getreqline()));
}

TEST_F(WebParse, SkipsEmptyLinesBeforeARequest) {
    ASSERT_TRUE(parsed("\r\n\r\nGET /a HTTP/1.1\r\n\r\n"));
    EXPECT_EQ("/a", text(msg.getrequri()));
    // Only "GET /a HTTP/1.1" and its break count, 15 + 2 = 17; the two empty lines before it do
    // not.
    EXPECT_EQ(kvn::ucard_t(17), msg.getlinesize());
}

// The body is as long as the length says; what follows it is the next
// message's.
TEST_F(WebParse, ReadsContentLengths) {
    // Blanks, the octet 0xA0 among them, and zeros in front are passed over, and the number ends
    // at the first character that is no digit. Without digits it is 0. The literal with 0xA0 is
    // split because the escape would otherwise take in the 5.
    struct {
        char const * given;
        std::size_t length;
    } const cases[] = {
        {"0012", 12},
        {" 7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"\t007", 7},
        {"\xA0"
         "5",
         5},
        {"0", 0},
        {"", 0},
    };
    std::string const bytes = "abcdefghijklmnopqrstuvwxyz";
    for (auto const & c : cases) {
        webkit::link_t fresh;
        ASSERT_TRUE(fresh.ok());
        ASSERT_TRUE(fresh.send(std::string("POST /f HTTP/1.1\r\nContent-Length: ") + c.given + "\r\n\r\n" + bytes));
        webmsg_t m;
        kvn::buffer_t next;
        ASSERT_TRUE(m.parse(fresh.server(), next, nullptr)) << c.given;
        EXPECT_EQ(bytes.substr(0, c.length), webkit::rest(m).substr(0, c.length)) << c.given;
        // Of the 26 letters those beyond the length must be in the carry: "12abc" takes 12 and
        // hands on 14.
        EXPECT_EQ(bytes.size() - c.length, next.getsize()) << c.given;
    }
}

TEST_F(WebParse, RefusesLengthsAtTheLimitAndPastThirtyTwoBits) {
    // A length has to stay below the limit, so with 100 a length of 99 is taken and 100 is not. A
    // limit of 0 sets no bound but that of 32 bits: 4294967295 is the largest length taken.
    struct {
        std::uint32_t limit;
        char const * given;
        bool taken;
    } const cases[] = {
        {100, "100", false},        {100, "99", true},        {100, "0100", false},
        {0, "4294967295", true},    {0, "4294967296", false}, {0, "99999999999999999999", false},
        {100, "4294967396", false}, {1, "0", true},           {0, "5", true},
    };
    for (auto const & c : cases) {
        webkit::link_t fresh;
        ASSERT_TRUE(fresh.ok());
        ASSERT_TRUE(fresh.send(std::string("POST /f HTTP/1.1\r\ncontent-length: ") + c.given + "\r\n\r\n12345"));
        // A body that never comes whole ends with the client's close.
        fresh.hangup();
        webmsg_t m;
        // The limit is set before parse, which checks the length against it and reports
        // wft_length.
        m.setlimit(c.limit);
        EXPECT_EQ(c.taken, m.parse(fresh.server())) << c.given;
        if (!c.taken) {
            EXPECT_EQ(kvn::wft_length, m.getfault()) << c.given;
        }
    }
}

TEST_F(WebParse, RefusesTwoDifferentLengths) {
    // The lengths are compared as numbers, so 3 and 03 agree and three bytes are read. 3 and 30 do
    // not, and the message is refused.
    ASSERT_TRUE(parsed("POST / HTTP/1.1\r\ncontent-length: 3\r\nContent-Length: 03\r\n\r\nabc"));
    EXPECT_EQ("abc", body());
    webkit::link_t fresh;
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(fresh.send("POST / HTTP/1.1\r\ncontent-length: 3\r\ncontent-length: 30\r\n\r\nabc"));
    webmsg_t m;
    EXPECT_FALSE(m.parse(fresh.server()));
    EXPECT_EQ(kvn::wft_lengths, m.getfault());
}

// A body that the client sends after its header block is waited for.
TEST_F(WebParse, WaitsForABodyThatComesLater) {
    ASSERT_TRUE(link.send("POST /form HTTP/1.1\r\ncontent-length: 10\r\n\r\n"));
    // Counts how often parse has begun to wait. await(1) returns once the reader is waiting, so
    // the body surely comes after the header block was used up, with no sleep that might be too
    // short.
    webkit::waitcount_t waits;
    bool ok = false;
    std::thread reader([&] { ok = msg.parse(link.server(), carry, &waits); });
    EXPECT_TRUE(waits.await(1));
    EXPECT_TRUE(link.send("a=1&b=2345"));
    // The reader writes ok without a lock, so it is read only after the join.
    reader.join();
    ASSERT_TRUE(ok);
    EXPECT_FALSE(msg.isbodyless());
    kvn::cgienv_t fields;
    ASSERT_TRUE(msg.parsebody(8192, fields));
    EXPECT_EQ("2345", text(fields.getvalueof(webtext("b"))));
}

TEST_F(WebParse, AGetWithNothingAfterItsBlockHasNoBody) {
    ASSERT_TRUE(parsed("GET / HTTP/1.1\r\nconnection: close\r\n\r\n"));
    EXPECT_TRUE(msg.isbodyless());
    kvn::cgienv_t fields;
    EXPECT_FALSE(msg.parsebody(8192, fields));
}

TEST_F(WebParse, KeepsABodyCutShortByTheClose) {
    ASSERT_TRUE(link.send("POST / HTTP/1.1\r\ncontent-length: 10\r\n\r\nabcd"));
    link.hangup();
    // A close within the body ends it and the parse still succeeds with the four bytes that came.
    // A caller that needs the whole body has to compare its size with the length.
    ASSERT_TRUE(msg.parse(link.server()));
    EXPECT_EQ("abcd", body());
}

TEST_F(WebParse, GivesUpOnABodyThatStops) {
    // The client stays connected and silent here, so only the idle bound can end the wait, and
    // this time the parse fails.
    msg.setbodyidle(millis(150));
    ASSERT_TRUE(link.send("POST / HTTP/1.1\r\ncontent-length: 10\r\n\r\nab"));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(msg.parse(link.server()));
    EXPECT_EQ(kvn::wft_bodytime, msg.getfault());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // After a failure the headers already read are gone, so a caller has nothing but the fault to
    // go by.
    EXPECT_FALSE(msg.hasheaders());
}

TEST_F(WebParse, TrimsAndLowersHeaderLines) {
    // Only the value is trimmed: "Host : x" is stored under "host " with its blank, and "host"
    // finds nothing. A line without a colon becomes a name with an empty value. The lookup does
    // not lower the name it is given, so "MiXeD" misses "mixed".
    ASSERT_TRUE(parsed("GET / HTTP/1.1\r\nX-Test:   a b  \r\nFoo\r\nHost : x\r\nMiXeD: \tv\t\r\n\r\n"));
    EXPECT_EQ("a b", header("x-test"));
    EXPECT_EQ(1u, msg.counthdrvalues(webtext("foo")));
    EXPECT_EQ("", header("foo"));
    EXPECT_EQ("x", header("host "));
    EXPECT_EQ("", header("host"));
    EXPECT_EQ("v", header("mixed"));
    EXPECT_EQ("", header("MiXeD"));
}

TEST_F(WebParse, JoinsFoldedAndRepeatedHeaders) {
    // Pieces are joined with nothing between them: "a," and the folded "b" give "a,b", and two
    // cookie lines give "a=1b=2". The count still tells that there were two lines.
    ASSERT_TRUE(parsed("GET / HTTP/1.1\r\n \tstray\r\nAccept: a,\r\n b\r\nCookie: a=1\r\ncookie: b=2\r\n\r\n"));
    EXPECT_EQ("a,b", text(msg.gethdrvalue(kvn::whd_accept)));
    EXPECT_EQ("a=1b=2", text(msg.gethdrvalue(kvn::whd_cookie)));
    EXPECT_EQ(2u, msg.counthdrvalues(webtext("cookie")));
    // A folded line before any header continues the empty name.
    EXPECT_EQ("stray", text(msg.getxhdrvalue(kvn::string_t())));
}

TEST_F(WebParse, ReadsAHeaderLineThatComesInTwoPieces) {
    ASSERT_TRUE(link.send("GET / HTTP/1.1\r\nX-Long: abc"));
    webkit::waitcount_t waits;
    bool ok = false;
    std::thread reader([&] { ok = msg.parse(link.server(), carry, &waits); });
    EXPECT_TRUE(waits.await(1));
    EXPECT_TRUE(link.send("def\r\nHo"));
    // The second wait shows that the reader has taken in the piece ending in "Ho" before the rest
    // is sent, so the name is really cut in two.
    EXPECT_TRUE(waits.await(2));
    EXPECT_TRUE(link.send("st: h\r\n\r\n"));
    reader.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ("abcdef", header("x-long"));
    EXPECT_EQ("h", header("host"));
    // An unfinished line must be held back until its end comes; stored early, "abc" would count as
    // a value of its own.
    EXPECT_EQ(1u, msg.counthdrvalues(webtext("x-long")));
}

TEST_F(WebParse, NamesGivenToInsheaderKeepTheirCase) {
    // The last argument chooses between adding and replacing: false makes "v" and "w" into "vw",
    // true leaves only "z".
    EXPECT_TRUE(msg.insheader(webtext("X-Mixed"), webtext("v"), false));
    EXPECT_EQ("", header("x-mixed"));
    EXPECT_EQ("v", header("X-Mixed"));
    EXPECT_TRUE(msg.insheader(webtext("X-Mixed"), webtext("w"), false));
    EXPECT_EQ("vw", header("X-Mixed"));
    EXPECT_TRUE(msg.insheader(webtext("X-Mixed"), webtext("z"), true));
    EXPECT_EQ("z", header("X-Mixed"));
    EXPECT_TRUE(msg.delheader(webtext("X-Mixed")));
    // The first call took the name out whole, joined values included, so the second finds nothing
    // to delete.
    EXPECT_FALSE(msg.delheader(webtext("X-Mixed")));
}

TEST_F(WebParse, ABareLineFeedEndsTheBlockButNotTheSeek) {
    ASSERT_TRUE(parsed("GET / HTTP/1.1\nHost: x\n\nbody"));
    EXPECT_EQ("x", header("host"));
    EXPECT_FALSE(msg.seektobody());
}

TEST_F(WebParse, DecodesAtMostTheCharactersAsked) {
    // With "a=" in front the body is 10000 characters. The first call decodes 8192 of them, and
    // less the two of "a=" the value has 8190.
    std::string const value(9998, 'v');
    ASSERT_TRUE(parsed("POST / HTTP/1.1\r\ncontent-length: 10000\r\n\r\na=" + value));
    kvn::cgienv_t fields;
    ASSERT_TRUE(msg.parsebody(8192, fields));
    EXPECT_EQ(8190u, fields.getvalueof(webtext("a")).getlength());
    // The next call goes on where the first stopped.
    ASSERT_TRUE(msg.parsebody(8192, fields));
    EXPECT_EQ(1u, fields.getcount());
    // The second call used up the remaining 1808 characters, so nothing is left to decode; asking
    // for 0 characters fails too.
    EXPECT_FALSE(msg.parsebody(8192, fields));
    EXPECT_FALSE(msg.parsebody(0, fields));
}

// Requests that come together: a plain parse leaves the second in the first
// message's file, where the next parse does not see it; a parse with a carry
// hands it on.
TEST_F(WebParse, HandsOnARequestThatCameWithThePrevious) {
    std::string const two = "GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n";
    {
        webkit::link_t fresh;
        ASSERT_TRUE(fresh.ok());
        ASSERT_TRUE(fresh.send(two));
        webmsg_t first, second;
        ASSERT_TRUE(first.parse(fresh.server()));
        // The second request counts as content of the first, though the GET gave no length,
        // because its bytes lie behind the header block in the file.
        EXPECT_FALSE(first.isbodyless());
        EXPECT_EQ("GET /2 HTTP/1.1\r\n\r\n", webkit::rest(first));
        EXPECT_FALSE(second.parse(fresh.server()));
        EXPECT_EQ(kvn::wft_nothing, second.getfault());
    }
    ASSERT_TRUE(parsed(two));
    EXPECT_EQ("/1", text(msg.getrequri()));
    EXPECT_EQ("GET /2 HTTP/1.1\r\n\r\n", carried());
    webmsg_t second;
    // The connection has no more bytes to give; this parse lives from the carry alone and empties
    // it.
    ASSERT_TRUE(second.parse(link.server(), carry, nullptr));
    EXPECT_EQ("/2", text(second.getrequri()));
    EXPECT_EQ(0u, carry.getsize());
}

TEST_F(WebParse, BoundsTheHeaderBlockInBytes) {
    std::string const head = "GET / HTTP/1.1\r\nx: ";
    // The head has 19 bytes and the two breaks at the end 4, so 1001 letters bring the block to
    // exactly 1024. That is still taken, and one letter more is refused.
    std::string const fill(1024 - head.size() - 4, 'f');
    struct {
        std::string bytes;
        kvn::webfault_t fault;
    } const cases[] = {
        {head + fill + "\r\n\r\n", kvn::wft_none},
        {head + fill + "f\r\n\r\n", kvn::wft_hdrsize},
        {head + std::string(4000, 'g') + "\r\n\r\n", kvn::wft_hdrsize},
        {"GET /" + std::string(2000, 'u') + " HTTP/1.1\r\n\r\n", kvn::wft_linelong},
    };
    for (auto const & c : cases) {
        webkit::link_t fresh;
        ASSERT_TRUE(fresh.ok());
        ASSERT_TRUE(fresh.send(c.bytes));
        webmsg_t m;
        // The bound covers the first line too; a line that alone goes past it is reported as
        // wft_linelong instead of wft_hdrsize.
        m.sethdrbytes(1024);
        EXPECT_EQ(c.fault == kvn::wft_none, m.parse(fresh.server())) << c.bytes.size();
        EXPECT_EQ(c.fault, m.getfault()) << c.bytes.size();
    }
}

TEST_F(WebParse, BoundsTheHeaderBlockInTime) {
    // The block never ends and the client stays connected, so nothing but this bound stops the
    // parse.
    msg.sethdrtimeo(millis(150));
    ASSERT_TRUE(link.send("GET / HTTP/1.1\r\nHost: x"));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(msg.parse(link.server()));
    EXPECT_EQ(kvn::wft_hdrtime, msg.getfault());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(msg.isbad());
    EXPECT_FALSE(msg.hasheaders());
}

TEST_F(WebParse, WaitsForNoFirstByte) {
    // With nothing sent, parse returns at once and does not use its time for the block, or this
    // test would last an hour. A caller has to wait for the first byte itself.
    msg.sethdrtimeo(kvn::period_t(1.0, kvn::itv_hour));
    EXPECT_FALSE(msg.parse(link.server()));
    EXPECT_EQ(kvn::wft_nothing, msg.getfault());
    EXPECT_TRUE(msg.isbad());
}

TEST_F(WebParse, FailsWhenThePeerClosesInTheHeaderBlock) {
    ASSERT_TRUE(link.send("GET / HTTP/1.1\r\nHost: x\r\n"));
    link.hangup();
    EXPECT_FALSE(msg.parse(link.server()));
    // Unlike a close within the body, one before the empty line makes the message useless, and the
    // parse fails.
    EXPECT_EQ(kvn::wft_closed, msg.getfault());
}

// A response without a length runs to the close, to the limit when one is
// set; a status without a body has none whatever its length says.
TEST_F(WebParse, ReadsAResponseBodyToTheClose) {
    ASSERT_TRUE(link.send("HTTP/1.0 200 OK\r\nserver: x\r\n\r\nhello"));
    webkit::waitcount_t waits;
    bool ok = false;
    std::thread reader([&] { ok = msg.parse(link.server(), carry, &waits); });
    EXPECT_TRUE(waits.await(1));
    EXPECT_TRUE(link.send(" world"));
    link.hangup();
    reader.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ("hello world", body());

    // With a limit the body ends there, though the connection stays open.
    webkit::link_t fresh;
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(fresh.send("HTTP/1.1 200 OK\r\n\r\nhello"));
    webmsg_t limited;
    // Seven bytes are "hello" and the first two of " world". No hangup follows, so the parse has
    // to end by counting.
    limited.setlimit(7);
    webkit::waitcount_t more;
    std::thread second([&] { ok = limited.parse(fresh.server(), carry, &more); });
    EXPECT_TRUE(more.await(1));
    EXPECT_TRUE(fresh.send(" world"));
    second.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ("hello w", webkit::rest(limited));
}

TEST_F(WebParse, StatusesWithoutABodyTakeNone) {
    for (char const * line :
         {"HTTP/1.1 204 No Content\r\n", "HTTP/1.1 304 Not Modified\r\n", "HTTP/1.1 100 continue\r\n"}) {
        // The fifty bytes announced never come and the link stays open, so a parse that believed
        // the length would sit waiting for them.
        webkit::link_t fresh;
        ASSERT_TRUE(fresh.ok());
        ASSERT_TRUE(fresh.send(std::string(line) + "content-length: 50\r\n\r\n"));
        webmsg_t m;
        ASSERT_TRUE(m.parse(fresh.server())) << line;
        EXPECT_TRUE(m.isbodyless()) << line;
    }
    // In HTTP the answer to a HEAD request may carry a length and still has no body. The status
    // does not show this, so the caller says it before the parse.
    msg.setnobody(true);
    ASSERT_TRUE(parsed("HTTP/1.1 200 OK\r\ncontent-length: 50\r\n\r\n"));
    EXPECT_TRUE(msg.isbodyless());
}

TEST_F(WebParse, MeasuresLineHeaderAndBody) {
    ASSERT_TRUE(parsed("POST /x HTTP/1.1\r\nA: 1\r\nBb: 22\r\n\r\nbody!"));
    EXPECT_EQ(kvn::ucard_t(18), msg.getlinesize());
    // "A: 1" and "Bb: 22" with their breaks are 6 + 8 bytes, and the empty line adds 2.
    EXPECT_EQ(kvn::ucard_t(16), msg.gethdrsize());
    // Without a length a request has no body: what came after it is handed
    // on, and the file made for the sizes holds the header block alone.
    EXPECT_EQ(kvn::ucard_t(0), msg.getbodysize());
    EXPECT_EQ("body!", carried());
    EXPECT_EQ("a: 1\r\nbb: 22\r\n\r\n\r\n", text(msg.gethdrtext()));

    webmsg_t cut;
    // A message that was never read answers with all bits set, which differs from 0, the size of
    // an empty body. Test for it before calculating with a size.
    EXPECT_EQ(~kvn::ucard_t(0), cut.getlinesize());
    EXPECT_EQ(~kvn::ucard_t(0), cut.getbodysize());
}

TEST_F(WebParse, CopiesABodyIntoAnotherMessage) {
    ASSERT_TRUE(parsed("POST /x HTTP/1.1\r\ncontent-length: 5\r\n\r\nbody!"));
    EXPECT_EQ(kvn::ucard_t(5), msg.getbodysize());
    webkit::link_t fresh;
    ASSERT_TRUE(fresh.ok());
    ASSERT_TRUE(fresh.send("POST /y HTTP/1.1\r\ncontent-length: 3\r\n\r\nold"));
    webmsg_t target;
    ASSERT_TRUE(target.parse(fresh.server()));
    // The body put in replaces the old one: the target had "old" and reads "body!" afterwards,
    // with nothing left over from before.
    ASSERT_TRUE(msg.dumpbody(target));
    ASSERT_TRUE(target.seektobody());
    EXPECT_EQ("body!", webkit::rest(target));
}

TEST_F(WebParse, DelegateMovesEverything) {
    ASSERT_TRUE(parsed("POST /x HTTP/1.1\r\ncontent-length: 4\r\n\r\nabcd"));
    // Set after the parse, the limit does not affect this message; it only shows that settings
    // move along with the content.
    msg.setlimit(77);
    webmsg_t target;
    msg.delegate(target);
    EXPECT_FALSE(msg.hasheaders());
    EXPECT_FALSE(msg.isopened());
    EXPECT_EQ("", text(msg.getrequri()));
    EXPECT_TRUE(target.isrequest());
    EXPECT_EQ("/x", text(target.getrequri()));
    EXPECT_EQ(77u, target.getlimit());
    EXPECT_EQ("abcd", webkit::rest(target));
    // Copying, unlike delegate, leaves the source whole: both messages are equal and give the same
    // address.
    webmsg_t copy(target);
    EXPECT_TRUE(copy == target);
    EXPECT_EQ("/x", text(copy.getrequri()));
}

// The file a message keeps its bytes in is the user's alone and has no name
// from the start: nothing of a request is left once the message is gone.
TEST_F(WebParse, KeepsItsBytesInAPrivateFileWithoutAName) {
    namespace fs = std::filesystem;
    kvn::path_t folder;
    ASSERT_TRUE(kvn::diskfs_t::getenvpath(kvn::epi_tempfiles, folder));
    std::string const where = text(folder.getfulltext());
    // Lists this process's descriptors that lead into the temporary folder, from the links Linux
    // keeps under /proc/self/fd. A link that cannot be read is passed over by its error code,
    // since a descriptor may be gone by the time it is looked at.
    auto const opened = [&] {
        std::set<std::string> found;
        for (auto const & e : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            fs::path const target = fs::read_symlink(e.path(), ec);
            if (!ec && target.string().rfind(where, 0) == 0) found.insert(e.path().string());
        }
        return found;
    };
    // Descriptors already open there belong to something else, so the later checks compare with
    // this set and not with an empty one.
    std::set<std::string> const before = opened();
    {
        // A message without a body makes no file until one is asked for.
        webkit::link_t other;
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(other.send("GET /nothing HTTP/1.1\r\nCookie: k=v\r\n\r\n"));
        webmsg_t get;
        ASSERT_TRUE(get.parse(other.server()));
        EXPECT_EQ(before, opened());
        EXPECT_FALSE(get.isopened());
        // Asking for the size is what makes the file, so the checks that there is none must come
        // before it. The line is 21 characters and its break, 23 bytes.
        EXPECT_EQ(kvn::ucard_t(23), get.getlinesize());
        EXPECT_EQ(before.size() + 1, opened().size());
    }
    EXPECT_EQ(before, opened());
    {
        webmsg_t m;
        ASSERT_TRUE(link.send("POST / HTTP/1.1\r\ncontent-length: 6\r\n\r\nsecret"));
        ASSERT_TRUE(m.parse(link.server()));
        std::set<std::string> now = opened();
        for (std::string const & s : before) now.erase(s);
        ASSERT_EQ(1u, now.size());
        fs::path const fd = *now.begin();
        // Linux adds "(deleted)" to the link of an open file whose name has been removed. The
        // bytes stay readable through the descriptor until it is closed.
        EXPECT_NE(std::string::npos, fs::read_symlink(fd).string().find("(deleted)"));
        // status follows the link to the open file itself, so the permissions can be read without
        // a name. The mask leaves the nine permission bits, of which only the owner's read and
        // write may be set.
        EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write, fs::status(fd).permissions() & fs::perms::all);
        EXPECT_EQ("secret", webkit::rest(m));
    }
    // The message went out of scope with the block, which closed its file; as it had no name, the
    // content went with it.
    EXPECT_EQ(before, opened());
}

}  // namespace
