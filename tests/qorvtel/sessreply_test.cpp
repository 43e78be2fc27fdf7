// The session's reply writers on a real connection: the exact bytes of the
// status-only replies, the redirect and the two header blocks, with and
// without the session's cookie; the log lines they leave; a client that went
// away; text cut to one byte a character; headers that would split.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "adt/types/adterr.h"
#include "dbautl.h"
#include "net/netkit.h"
#include "replykit.h"

using namespace kvn;
using replykit::s8;
using replykit::served_t;
using replykit::steady;

namespace {

// Ends with its own line break, so that it can be set between two header lines of an expected
// reply. It matches sessions given the name 0A1B2C3D and the key 0123456789ABCDEF.
char const cookie[] = "set-cookie: 0A1B2C3D=0123456789ABCDEF; path=/; HttpOnly; SameSite=Strict\r\n";

// The whole line is compared, so the severity, the spacing and the mark before the address are
// tested along with the message.
bool replylogged(std::string const & line) {
    for (std::string const & l : replykit::loglines())
        if (l == line) return true;
    return false;
}

// Each reply has no body and must say so with a content length of 0. The date is the one part that
// changes from run to run, and steady() puts a fixed word in its place.
TEST(SessionReply, StatusOnlyRepliesWithoutTheCookie) {
    struct row_t {
        bool (session_t::*send)();
        char const * status;
        char const * reason;
    } const rows[] = {
        {&session_t::sendnocontent, "204 No Content", "No Content"},
        {&session_t::sendbadrequest, "400 Bad Request", "Bad Request"},
        {&session_t::sendnotimplemented, "501 Not Implemented", "Not Implemented"},
    };
    for (row_t const & r : rows) {
        // Declared before the served session, so it is destroyed after it and is there for as long
        // as the session can write to the log.
        ledrakit::home_t home;
        served_t s;
        ASSERT_TRUE(s.ok());
        // The parentheses around the member pointer expression are needed, because a call binds
        // more tightly than the .* operator.
        EXPECT_TRUE((s.session.*r.send)()) << r.status;
        EXPECT_EQ(std::string("HTTP/1.1 ") + r.status +
                      "\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\ncontent-length: 0\r\n"
                      "connection: close\r\n\r\n",
                  steady(s.link.finish()));
        // The session has no key yet: its address is marked.
        EXPECT_TRUE(replylogged(std::string(" warning  %10.1.2.3   HTTP error: ") + r.reason)) << r.status;
    }
}

// The cookie's line belongs after the general headers and before the content length. With a key
// set, the address in the log loses its percent sign.
TEST(SessionReply, StatusOnlyReplyCarriesTheCookieOnceSet) {
    ledrakit::home_t home;
    served_t s;
    ASSERT_TRUE(s.ok());
    s.session.setsessionkey(s8("0A1B2C3D"), s8("0123456789ABCDEF"));
    EXPECT_TRUE(s.session.sendstatus(wer_notmodified));
    EXPECT_EQ(std::string("HTTP/1.1 304 Not Modified\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\n") +
                  cookie + "content-length: 0\r\nconnection: close\r\n\r\n",
              steady(s.link.finish()));
    EXPECT_TRUE(replylogged(" warning  10.1.2.3   HTTP error: Not Modified"));
}

// The request names a foreign host, another local one, or none, and the reply is the same each
// time. The location is built from the session's own settings, so a client cannot choose where the
// redirect leads.
TEST(SessionReply, RedirectGoesToTheConfiguredHostWhateverTheRequestSays) {
    for (char const * host : {"host: evil.example:81\r\n", "host: 127.0.0.1:8080\r\n", ""}) {
        ledrakit::home_t home;
        served_t s(std::string("GET /velmoran/documents/x.htm HTTP/1.1\r\n") + host + "x-peer: 10.1.2.3\r\n\r\n");
        ASSERT_TRUE(s.ok());
        EXPECT_TRUE(s.session.redirect(s8("index.htm")));
        EXPECT_EQ(
            "HTTP/1.1 302 Found\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\n"
            "location: http://qa.example.net:8080/velmoran/documents/index.htm\r\nconnection: close\r\n\r\n",
            steady(s.link.finish()))
            << host;
        // A redirect is no error.
        for (std::string const & l : replykit::loglines()) EXPECT_EQ(std::string::npos, l.find("HTTP error")) << l;
    }
}

TEST(SessionReply, RedirectCarriesTheCookieAndAConfiguredPortInTheHost) {
    ledrakit::home_t home;
    served_t s;
    ASSERT_TRUE(s.ok());
    s.session.webhost = s8("10.0.0.5:9000");
    s.session.setsessionkey(s8("0A1B2C3D"), s8("0123456789ABCDEF"));
    EXPECT_TRUE(s.session.redirect(s8("main.htm?x=1")));
    EXPECT_EQ(std::string("HTTP/1.1 302 Found\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\n") + cookie +
                  "location: http://10.0.0.5:9000/velmoran/documents/main.htm?x=1\r\nconnection: close\r\n\r\n",
              steady(s.link.finish()));
}

// The second target has no line feed among its characters, but text goes out as the low byte of
// each character, and U+010A becomes 0x0A. A check for line breaks must therefore look at what
// will be sent.
TEST(SessionReply, RedirectRefusesATargetThatWouldSplitTheHeader) {
    // A line break, also one hidden in a character whose low byte is LF.
    for (string_t const & target :
         {s8("a.htm\r\nset-cookie: X=1"), netkit::fromcodes(U"a.htm\u010Aset-cookie: X=1", 2)}) {
        ledrakit::home_t home;
        served_t s;
        ASSERT_TRUE(s.ok());
        EXPECT_FALSE(s.session.redirect(target));
        std::string const got = s.link.finish();
        EXPECT_EQ(std::string::npos, got.find("set-cookie")) << got;
        // The header is refused as a whole: not even its name may be written. The test does not
        // require that the reply be empty.
        EXPECT_EQ(std::string::npos, got.find("location")) << got;
    }
}

// Pages carry three headers against caching and static content carries none. In both blocks the
// cookie follows the content type, and an empty line ends the headers.
TEST(SessionReply, HeaderBlocksOfPagesAndOfStaticContent) {
    {
        ledrakit::home_t home;
        served_t s;
        ASSERT_TRUE(s.ok());
        EXPECT_TRUE(s.session.sendnocacheheaders());
        EXPECT_EQ(
            "HTTP/1.1 200 OK\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\nconnection: close\r\n"
            "content-type: text/html; charset=ISO-8859-1\r\nexpires: 0\r\npragma: no-cache\r\n"
            "cache-control: no-cache\r\n\r\n",
            steady(s.link.finish()));
        // A page is no error.
        EXPECT_TRUE(replykit::loglines().empty());
    }
    {
        ledrakit::home_t home;
        served_t s;
        ASSERT_TRUE(s.ok());
        s.session.setsessionkey(s8("0A1B2C3D"), s8("0123456789ABCDEF"));
        EXPECT_TRUE(s.session.sendnocacheheaders(s8("text/css; charset=ISO-8859-1")));
        EXPECT_EQ(std::string("HTTP/1.1 200 OK\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\n"
                              "connection: close\r\ncontent-type: text/css; charset=ISO-8859-1\r\n") +
                      cookie + "expires: 0\r\npragma: no-cache\r\ncache-control: no-cache\r\n\r\n",
                  steady(s.link.finish()));
    }
    // The same block with and without a key: the two replies may differ in nothing but the
    // cookie's line.
    for (bool withcookie : {false, true}) {
        ledrakit::home_t home;
        served_t s;
        ASSERT_TRUE(s.ok());
        if (withcookie) s.session.setsessionkey(s8("0A1B2C3D"), s8("0123456789ABCDEF"));
        EXPECT_TRUE(s.session.sendcacheheaders(s8("image/gif")));
        EXPECT_EQ(std::string("HTTP/1.1 200 OK\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\n"
                              "connection: close\r\ncontent-type: image/gif\r\n") +
                      (withcookie ? cookie : "") + "\r\n",
                  steady(s.link.finish()));
    }
}

TEST(SessionReply, DateIsTheCurrentTimeAsAnHttpDate) {
    ledrakit::home_t home;
    served_t s;
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.session.sendstdheaders());
    std::string const got = s.link.finish();
    // sendstdheaders() writes no status line, so the date has to be the very first thing sent.
    ASSERT_EQ(0u, got.find("date: ")) << got;
    date_t when;
    // The name with its colon and blank takes 6 characters. An HTTP date has 29, so the line break
    // is found at 35, and 35 - 6 gives the length of the value.
    ASSERT_TRUE(httpstr2date(replykit::t8(got.substr(6, got.find("\r\n") - 6)), when)) << got;
    // Both times are turned into UTC first, or the local time zone would count as a difference.
    // The numbers are in days, so the limit of one minute is written as 60/86400.
    double const apart = date_t::getnow(true).asutc().getjdno() - when.asutc().getjdno();
    EXPECT_LT(std::abs(apart), 60.0 / 86400.0) << got;
}

// The status is logged even though it could not be delivered. The line about the lost client shows
// the address without the mark for a missing key, while the error line has it.
TEST(SessionReply, ClientGoneFailsAndLogsBothLines) {
    ledrakit::home_t home;
    served_t s;
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.link.reset());
    EXPECT_FALSE(s.session.sendnocontent());
    EXPECT_TRUE(replylogged(" warning  10.1.2.3   Lost connection to client."));
    EXPECT_TRUE(replylogged(" warning  %10.1.2.3   HTTP error: No Content"));
    EXPECT_FALSE(s.session.checkconnection());
    // Text writes fail the same way.
    EXPECT_FALSE(s.session.writetext(s8("more")));
    EXPECT_FALSE(s.session.writebuf(buffer_t("ab", 2)));
}

TEST(SessionReply, ConnectionPresentPassesTheCheckSilently) {
    ledrakit::home_t home;
    served_t s;
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.session.checkconnection());
    EXPECT_TRUE(replykit::loglines().empty());
}

// A null connection is handled like a client that has gone: the write returns false and logs the
// loss instead of using the pointer.
TEST(SessionReply, NoConnectionIsALostClient) {
    ledrakit::home_t home;
    served_t s;
    ASSERT_TRUE(s.ok());
    s.session.current.conn = nullptr;
    EXPECT_FALSE(s.session.writetext(s8("x")));
    EXPECT_TRUE(replylogged(" warning  10.1.2.3   Lost connection to client."));
}

TEST(SessionReply, TextGoesOutOneByteACharacterCutToItsLowByte) {
    ledrakit::home_t home;
    served_t s;
    ASSERT_TRUE(s.ok());
    // An empty text writes nothing, and succeeds.
    EXPECT_TRUE(s.session.writetext(string_t()));
    // Sends 61 E9 41 AC 7A: U+0141 is cut to 0x41, the letter A, and U+20AC to 0xAC.
    EXPECT_TRUE(s.session.write(netkit::fromcodes(U"a\u00E9\u0141\u20ACz", 2)));
    // U+1F600 does not fit into 16 bits, so this text is four bytes wide. Its low byte is 0, and
    // the null goes out like any other byte.
    EXPECT_TRUE(s.session.write(netkit::fromcodes(U"\U0001F600.", 4)));
    EXPECT_TRUE(s.session.writebuf(buffer_t("\0\xFF", 2)));
    EXPECT_TRUE(s.session.writebuf(buffer_t()));
    // The length of 9 must be given, because the text has nulls inside and would otherwise end at
    // the first one.
    EXPECT_EQ(std::string("a\xE9\x41\xACz\x00.\0\xFF", 9), s.link.finish());
}

TEST(SessionReply, WritesMarkTheSessionModified) {
    ledrakit::home_t home;
    served_t s;
    ASSERT_TRUE(s.ok());
    dateline_t const before = s.session.getactivity();
    // The clock moves past the session's last stamp first.
    while (!date_t::getnow(true).comparewith(before.getmdate()).gt()) {}
    EXPECT_TRUE(s.session.writetext(s8("x")));
    dateline_t const after = s.session.getactivity();
    EXPECT_TRUE(after.getmdate().comparewith(before.getmdate()).gt());
    // A write moves the second date of the activity only. The first one must stay as it was, or a
    // reply could not be told from whatever sets that date.
    EXPECT_TRUE(after.getadate().comparewith(before.getadate()).eq());
}

TEST(SessionReply, HeaderLinesWriteTheValueUnchangedOrNothing) {
    ledrakit::home_t home;
    served_t s;
    ASSERT_TRUE(s.ok());
    // The value's own leading blank is kept, which is why the expected line has two blanks after
    // the colon.
    EXPECT_TRUE(s.session.sendheader(whd_contentdisposition, s8(" attachment")));
    EXPECT_FALSE(s.session.sendheader(whd_location, s8("a\nb")));
    EXPECT_FALSE(s.session.sendheader(whd_location, s8("a\rb")));
    // A number that stands for no known header or status raises an exception, whereas a value with
    // a line break just returns false.
    EXPECT_THROW(s.session.sendheader(webhdr_t(57), s8("x")), kvn::error_t);
    EXPECT_THROW(s.session.sendstatusline(weberr_t(299)), kvn::error_t);
    EXPECT_TRUE(s.session.sendheaderend());
    // The accepted header and the empty line are all that arrived, so none of the four refused
    // calls wrote anything before it gave up.
    EXPECT_EQ("content-disposition:  attachment\r\n\r\n", s.link.finish());
}

// Only a dot in the last component counts, so "lite/documents.d/page" has no extension and is
// served as HTML. "a." does have one, though it is empty, and it gets the type for unknown
// extensions. Letter case makes no difference.
TEST(SessionReply, ContentTypeByTheNamesExtension) {
    struct row_t {
        char const * name;
        char const * type;
    } const rows[] = {
        {"lite/documents/index.htm", "text/html; charset=ISO-8859-1"},
        {"lite/documents/INDEX.HTML", "text/html; charset=ISO-8859-1"},
        {"lite/documents/noextension", "text/html; charset=ISO-8859-1"},
        {"lite/documents.d/page", "text/html; charset=ISO-8859-1"},
        {"lite/documents/css/qorvtel.css", "text/css; charset=ISO-8859-1"},
        {"lite/documents/scripts/a.js", "text/javascript; charset=ISO-8859-1"},
        {"robots.txt", "text/plain; charset=ISO-8859-1"},
        {"qorvtelpad.xml", "text/xml; charset=ISO-8859-1"},
        {"lite/documents/images/a.GIF", "image/gif"},
        {"a.jpg", "image/jpeg"},
        {"a.jpeg", "image/jpeg"},
        {"a.png", "image/png"},
        {"favicon.ico", "image/x-icon"},
        {"a.svg", "image/svg+xml"},
        {"setup.exe", "application/octet-stream"},
        {"a.", "application/octet-stream"},
    };
    for (row_t const & r : rows) EXPECT_EQ(r.type, netkit::text(session_t::getcontenttype(s8(r.name)))) << r.name;
}

}  // namespace
