// The session's files and downloads: the attachment text and the names it
// will not carry into a header, the not-modified test against outside
// dates, the header blocks of disk files and attachments, and the file
// reply record's hold on the session.
#include <gtest/gtest.h>

#include <string>

#include "dbautl.h"
#include "session.h"
#include "textkit.h"

using namespace kvn;
using textkit::s8;
using textkit::std8;

namespace {

// The header block with its "date" line's value replaced by "D", so that
// blocks made at different moments compare.
std::string withoutdate(std::string block) {
    std::size_t const at = block.find("date: ");
    if (at == std::string::npos) return block;
    std::size_t const end = block.find("\r\n", at);
    return block.replace(at + 6, end - at - 6, "D");
}

date_t utc(std::int32_t y, std::uint8_t mo, std::uint8_t d, std::uint8_t h, std::uint8_t mi, std::uint8_t s,
           std::uint16_t ms) {
    date_t t(y, mo, d, h, mi, s, ms);
    t.setutcbias();
    return t;
}

}  // namespace

TEST(SessionFile, AttachmentTextQuotesTheName) {
    EXPECT_EQ(" attachment; filename=\"setup.zip\"", std8(session_t::makeattachment(s8("setup.zip"))));
    EXPECT_EQ(" attachment; filename=\"\"", std8(session_t::makeattachment(s8(""))));
    // A depot name keeps its folder and its blanks.
    EXPECT_EQ(" attachment; filename=\"samples/my list.csv\"",
              std8(session_t::makeattachment(s8("samples/my list.csv"))));
}

TEST(SessionFile, AttachmentNameCarriesNoBreakQuoteOrControlCharacter) {
    struct {
        std::string name;
        char const * shown;
    } const cases[] = {
        {"a\r\nset-cookie: x=1", "a__set-cookie: x=1"},
        {"evil\".exe", "evil_.exe"},
        {"back\\slash", "back_slash"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"tab\there", "tab_here"},
        {"del\x7F", "del_"},
        {"Qu\xE9"
         "bec.dat",
         "Qu_bec.dat"},
    };
    for (auto const & c : cases) {
        std::string const text = std8(session_t::makeattachment(s8(c.name)));
        EXPECT_EQ(std::string(" attachment; filename=\"") + c.shown + "\"", text) << c.shown;
    }
    // Characters wider than a byte are replaced whole, not cut to a byte
    // that could be a quote or a line break.
    string_t wide(2, 3);
    wide.setord(0, 'a');
    wide.setord(1, 0x010A);  // its low byte is LF
    wide.setord(2, 0x0122);  // its low byte is the double quote
    EXPECT_EQ(" attachment; filename=\"a__\"", std8(session_t::makeattachment(wide)));
}

TEST(SessionFile, NotModifiedWhenTheDateIsTheFilesOrLater) {
    date_t const written = utc(2024, 3, 5, 10, 20, 30, 0);
    EXPECT_TRUE(session_t::isnotmodified(s8("Tue, 05 Mar 2024 10:20:30 GMT"), written));
    EXPECT_TRUE(session_t::isnotmodified(s8("Tue, 05 Mar 2024 10:20:31 GMT"), written));
    EXPECT_TRUE(session_t::isnotmodified(s8("Tuesday, 05-Mar-24 10:20:30 GMT"), written));
    EXPECT_FALSE(session_t::isnotmodified(s8("Tue, 05 Mar 2024 10:20:29 GMT"), written));
    EXPECT_FALSE(session_t::isnotmodified(s8("Mon, 04 Mar 2024 23:59:59 GMT"), written));
}

TEST(SessionFile, NotModifiedComparesAtTheGrainOfAnHttpDate) {
    // The browser sends back the "last-modified" it got, which has no
    // fraction of a second.
    date_t const written = utc(2024, 3, 5, 10, 20, 30, 750);
    EXPECT_EQ("Tue, 05 Mar 2024 10:20:30 GMT", std8(httpdate2str(written)));
    EXPECT_TRUE(session_t::isnotmodified(httpdate2str(written), written));
    EXPECT_FALSE(session_t::isnotmodified(s8("Tue, 05 Mar 2024 10:20:29 GMT"), written));
}

TEST(SessionFile, NotModifiedComparesInstantsWhateverTheFilesZone) {
    // 12:20:30 two hours east of UTC is 10:20:30 UTC.
    date_t local(2024, 3, 5, 12, 20, 30, 0);
    local.setbias(2.0 / 24.0);
    EXPECT_TRUE(session_t::isnotmodified(s8("Tue, 05 Mar 2024 10:20:30 GMT"), local));
    EXPECT_FALSE(session_t::isnotmodified(s8("Tue, 05 Mar 2024 10:20:29 GMT"), local));
}

TEST(SessionFile, AnUnreadableDateMeansModified) {
    date_t const written = utc(2000, 1, 1, 0, 0, 0, 0);
    for (char const * text :
         {"", "yesterday", "Sun Nov  6 08:49:37 1994", "Tue, 05 Mar 2024 10:20:30", "Tue, 32 Mar 2024 10:20:30 GMT",
          "Tue, 05 Mar 2024 25:20:30 GMT", "Tue, 05 Mar 99999 10:20:30 GMT"}) {
        EXPECT_FALSE(session_t::isnotmodified(s8(text), written)) << text;
    }
}

TEST(SessionFile, FileHeaderBlockLinesInOrder) {
    session_t s;
    filereply_t const reply(s, s8("application/x-zip"), utc(2024, 3, 5, 10, 20, 30, 0), s8("setup.zip"), 1234);
    std::string const block = std8(s.makefileheaders(reply));
    EXPECT_EQ(
        "HTTP/1.1 200 OK\r\n"
        "date: D\r\n"
        "server: Quorvia\r\n"
        "accept-ranges: none\r\n"
        "connection: close\r\n"
        "content-type: application/x-zip\r\n"
        "content-length: 1234\r\n"
        "last-modified: Tue, 05 Mar 2024 10:20:30 GMT\r\n"
        "content-disposition:  attachment; filename=\"setup.zip\"\r\n"
        "content-transfer-encoding: binary\r\n"
        "\r\n",
        withoutdate(block));
    // The date is the current time as an HTTP date.
    std::size_t const at = block.find("date: ") + 6;
    date_t sent;
    EXPECT_TRUE(httpstr2date(s8(block.substr(at, block.find("\r\n", at) - at)), sent));
}

TEST(SessionFile, HeaderBlocksCarryTheSessionsCookie) {
    session_t s;
    s.setsessionkey(s8("0000ABCD"), s8("0123456789ABCDEF"));
    filereply_t const reply(s, s8("application/x-winexe"), utc(2024, 3, 5, 10, 20, 30, 0), s8("setup.exe"),
                            0xFFFFFFFEu);
    std::string const file = withoutdate(std8(s.makefileheaders(reply)));
    EXPECT_NE(std::string::npos, file.find("connection: close\r\n"
                                           "set-cookie: 0000ABCD=0123456789ABCDEF; path=/; HttpOnly\r\n"
                                           "content-type: application/x-winexe\r\n"
                                           "content-length: 4294967294\r\n"));
    std::string const attached = withoutdate(std8(s.makeattachmentheaders(s8("a.rpt"), s8("text/plain"), 0)));
    EXPECT_EQ(
        "HTTP/1.1 200 OK\r\n"
        "date: D\r\n"
        "server: Quorvia\r\n"
        "accept-ranges: none\r\n"
        "connection: close\r\n"
        "set-cookie: 0000ABCD=0123456789ABCDEF; path=/; HttpOnly\r\n"
        "content-type: text/plain\r\n"
        "content-length: 0\r\n"
        "content-disposition:  attachment; filename=\"a.rpt\"\r\n"
        "content-transfer-encoding: binary\r\n"
        "\r\n",
        attached);
}

TEST(SessionFile, AReplyRecordHoldsTheSessionBusyForItsLife) {
    session_t s;
    s.setflag(session_t::sf_open, true);
    {
        filereply_t const reply(s, s8("text/plain"), date_t(), s8("x"), 0);
        EXPECT_TRUE(s.hasflag(session_t::sf_sending));
        // Never idle while it sends, however long ago it was last active.
        EXPECT_FALSE(s.isidle(period_t(0.0, itv_second)));
    }
    EXPECT_FALSE(s.hasflag(session_t::sf_sending));
    EXPECT_TRUE(s.hasflag(session_t::sf_open));
}
