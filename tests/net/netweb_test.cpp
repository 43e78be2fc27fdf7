// The HTTP vocabulary: methods, header names and status texts by number and
// by name, in 1-byte characters, and the numbers outside the tables.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "kvntest.h"
#include "net/netweb.h"
#include "netkit.h"

using namespace kvn;
using netkit::text;

TEST(WebVocabulary, MethodsByNumber) {
    // The index is the method's number, so the order here must follow webreq_t. Ten names serve 0
    // to 9, and 10 is the first number refused.
    char const * const names[] = {"GET",    "PUT",     "HEAD",    "POST",    "TRACE",
                                  "DELETE", "OPTIONS", "CONNECT", "EXTENSN", "NOTAREQ"};
    for (std::uint32_t id = 0; id <= wrq_last; ++id) {
        string_t const name = webmsg_t::getreqname(webreq_t(id));
        EXPECT_EQ(names[id], text(name)) << id;
        // The width is the size of a character in bytes; the names stay narrow until a caller
        // widens them.
        EXPECT_EQ(1u, name.getwidth()) << id;
    }
    EXPECT_RAISES(err_range, webmsg_t::getreqname(webreq_t(10)));
}

TEST(WebVocabulary, HeadersByNumber) {
    // A choice of numbers with their exact names. The loop further down visits the whole range but
    // checks only the form of a name and that it does not repeat.
    struct {
        webhdr_t id;
        char const * name;
    } const cases[] = {
        {whd_accept, "accept"},
        {whd_connection, "connection"},
        {whd_contentencoding, "content-encoding"},
        {whd_contentlength, "content-length"},
        {whd_contenttype, "content-type"},
        {whd_expect, "expect"},
        {whd_expires, "expires"},
        {whd_host, "host"},
        {whd_location, "location"},
        {whd_maxforwards, "max-forwards"},
        {whd_pragma, "pragma"},
        {whd_trailer, "trailer"},
        {whd_transferencoding, "transfer-encoding"},
        {whd_wwwauthenticate, "www-authenticate"},
        {whd_cookie, "cookie"},
        {whd_setcookie, "set-cookie"},
        {whd_setcookie2, "set-cookie2"},
        {whd_contenttransferencoding, "content-transfer-encoding"},
        {whd_contentdisposition, "content-disposition"},
    };
    for (auto const & c : cases) EXPECT_EQ(c.name, text(webmsg_t::gethdrname(c.id))) << c.id;
    // Every name is lower case and found once.
    std::vector<std::string> seen;
    // Header numbers start at 1, so 0 names no header and is refused below like the number past
    // the end.
    for (std::uint32_t id = 1; id <= whd_last; ++id) {
        std::string const name = text(webmsg_t::gethdrname(webhdr_t(id)));
        ASSERT_FALSE(name.empty()) << id;
        for (char ch : name) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << name;
        // Comparing with the names seen so far finds a repeat at its second number, and the
        // message shows the name.
        for (std::string const & s : seen) EXPECT_NE(s, name);
        seen.push_back(name);
    }
    EXPECT_RAISES(err_range, webmsg_t::gethdrname(webhdr_t(0)));
    EXPECT_RAISES(err_range, webmsg_t::gethdrname(webhdr_t(57)));
}

TEST(WebVocabulary, StatusTextsByCode) {
    struct {
        std::uint32_t code;
        char const * reason;
    } const cases[] = {
        {100, "continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {203, "Non-Authoritative Information"},
        {204, "No Content"},
        {206, "Partial Content"},
        {302, "Found"},
        {306, "Unused"},
        {307, "Temporary Redirect"},
        {400, "Bad Request"},
        {404, "Not Found"},
        {407, "Proxy Authentication Required"},
        {413, "Request Entity Too Large"},
        {414, "Request-URI Too Long"},
        {416, "Requested Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {500, "Internal Server Error"},
        {505, "HTTP Version Not Supported"},
    };
    // A known code gives both its text and its own number back. The texts are compared exactly, so
    // the small c of "continue" counts.
    for (auto const & c : cases) {
        EXPECT_EQ(c.reason, text(webmsg_t::geterrtext(weberr_t(c.code)))) << c.code;
        EXPECT_EQ(c.code, webmsg_t::geterrcode(weberr_t(c.code)));
    }
    std::uint32_t known = 0;
    // Counting over 0 to 999 notices a code added or lost that the rows above do not list. The
    // groups 100-101, 200-206, 300-307, 400-417 and 500-505 come to 2 + 7 + 8 + 18 + 6 = 41.
    for (std::uint32_t code = 0; code < 1000; ++code) known += webmsg_t::iserrcode(code) ? 1 : 0;
    EXPECT_EQ(41u, known);
    // 99, 102, 207, 308, 418 and 506 lie directly beside those groups, where a wrong bound would
    // show first. geterrcode has to refuse them too, not hand the number back.
    for (std::uint32_t code : {0u, 99u, 102u, 207u, 208u, 308u, 418u, 451u, 506u, 600u}) {
        EXPECT_RAISES(err_range, webmsg_t::geterrtext(weberr_t(code))) << code;
        EXPECT_RAISES(err_range, webmsg_t::geterrcode(weberr_t(code))) << code;
    }
}

// The tables are made once for every thread: threads that ask at once all
// read the same names.
TEST(WebVocabulary, ThreadsReadTheSameTables) {
    std::vector<std::thread> threads;
    // The vector has its full size before a thread starts, so no element moves while the threads
    // write. Each thread writes its own element, which needs no lock.
    std::vector<std::string> got(8);
    for (std::size_t i = 0; i < got.size(); ++i)
        threads.emplace_back([&got, i] {
            // The index is captured by value because the loop goes on changing its own. The text
            // is built locally and stored once.
            std::string all;
            for (std::uint32_t id = 1; id <= whd_last; ++id) all += text(webmsg_t::gethdrname(webhdr_t(id)));
            all += text(webmsg_t::geterrtext(wer_notfound));
            got[i] = all;
        });
    // The results may be read only after the joins, which order the writes of the threads before
    // the comparison.
    for (std::thread & t : threads) t.join();
    for (std::string const & g : got) EXPECT_EQ(got[0], g);
}
