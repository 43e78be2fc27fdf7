// The session's files and downloads: the attachment text and the names it
// will not carry into a header, the not-modified test against outside
// dates, the header blocks of disk files and attachments, and the file
// reply record's hold on the session.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "dbautl.h"
#include "filekit.h"
#include "fskit.h"
#include "kvntest.h"
#include "ledrakit.h"
#include "net/netweb.h"
#include "posix/osbody.h"
#include "replykit.h"
#include "session.h"
#include "svckit.h"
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
    EXPECT_NE(std::string::npos,
              file.find("connection: close\r\n"
                        "set-cookie: 0000ABCD=0123456789ABCDEF; path=/; HttpOnly; SameSite=Strict\r\n"
                        "content-type: application/x-winexe\r\n"
                        "content-length: 4294967294\r\n"));
    std::string const attached = withoutdate(std8(s.makeattachmentheaders(s8("a.rpt"), s8("text/plain"), 0)));
    EXPECT_EQ(
        "HTTP/1.1 200 OK\r\n"
        "date: D\r\n"
        "server: Quorvia\r\n"
        "accept-ranges: none\r\n"
        "connection: close\r\n"
        "set-cookie: 0000ABCD=0123456789ABCDEF; path=/; HttpOnly; SameSite=Strict\r\n"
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

// ---- the senders on a real connection ----

namespace {

// A session serving one request that came on a loopback connection, whose
// client end the test reads while the session writes, in a home whose
// settings name another computer as the web host, so that the daily log is
// written.
class fileserved_t {
public:
    explicit fileserved_t(std::string const & filerequest =
                              "GET /velmoran/documents/setup.zip HTTP/1.1\r\n"
                              "host: 127.0.0.1:8080\r\nx-peer: 10.1.2.3\r\n\r\n") {
        listener_ = socket_p(socket_t(svckit::loopback(), skt_stream, 8), true);
        if (!listener_->open()) return;
        client_ = csockterm_t(svckit::loopback(svckit::portof(*listener_)), skt_stream);
        std::uint32_t access = acc_read | acc_write, share = 0;
        if (!client_.open(access, share) || listener_->poll(skr_read, wait()) == 0) return;
        conn_ = stream_t(terminal_p(asockterm_t(listener_), true), 0);
        if (!conn_.open(acc_read | acc_write, 0)) return;
        ucard_t n = filerequest.size();
        if (!client_.write(filerequest.data(), n) || conn_.poll(skr_read, wait()) == 0 || !msg.parse(conn_)) return;
        session.webhost = s8("qa.example.net");
        session.webport = s8("8080");
        session.current.msg = &msg;
        session.current.conn = &conn_;
        session.current.headonly = msg.getreqtype() == wrq_head;
        ok_ = true;
    }
    bool ok() const { return ok_; }

    // Up to n bytes, fewer when the session's end closes first.
    std::string receive(std::size_t n) {
        std::string got;
        std::vector<char> buf(65536);
        while (got.size() < n) {
            if (client_.poll(skr_read, wait()) == 0) break;
            ucard_t count = std::min(buf.size(), n - got.size());
            if (!client_.read(buf.data(), count) || count == 0) break;
            got.append(buf.data(), std::size_t(count));
        }
        return got;
    }
    // The session's end closes, as the session thread does after a reply.
    void close() { conn_.close(); }
    // That, and what the client has not read yet.
    std::string finish() {
        close();
        return receive(std::size_t(-1));
    }
    // Runs send on a thread of its own while the client reads the header
    // block, which must be expected, and then the whole body; send must
    // succeed and nothing follow once the session's end closes.
    void expectwhole(std::function<bool()> const & send, std::string const & expected, std::string const & body);
    // The client goes away with a reset, seen by the session's end.
    bool reset() {
        if (!client_.ioctlset(sko_linger, rvalue_t(ucard_t(1) << 32))) return false;
        client_.close();
        return conn_.poll(skr_read, wait()) != 0;
    }

    ledrakit::home_t home{"qa.example.net"};
    webmsg_t msg;
    session_t session;

private:
    static period_t wait() { return period_t(5.0, itv_second); }

    socket_p listener_;
    csockterm_t client_;
    stream_t conn_;
    bool ok_ = false;
};

std::string filerequest(char const * method, std::string const & extra = "") {
    return std::string(method) + " /velmoran/documents/setup.zip HTTP/1.1\r\nhost: 127.0.0.1:8080\r\n" +
           "x-peer: 10.1.2.3\r\n" + extra + "\r\n";
}

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 131 + i / 7) & 0xFF);
    return s;
}

bool haslog(std::string const & line) {
    for (std::string const & l : replykit::loglines())
        if (l == line) return true;
    return false;
}

// The file's last-write time as the reply states it.
std::string lastwrite(kvntest::tempdir_t const & dir, char const * name) {
    date_t when;
    EXPECT_TRUE(diskfs_t().getdate(kvntest::fileat(dir.path(), name), when_modified, when));
    return std8(httpdate2str(when));
}

std::string fileblock(std::string const & type, std::uint64_t size, std::string const & modified,
                      std::string const & name) {
    return "HTTP/1.1 200 OK\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\nconnection: close\r\n"
           "content-type: " +
           type + "\r\ncontent-length: " + std::to_string(size) + "\r\nlast-modified: " + modified +
           "\r\ncontent-disposition:  attachment; filename=\"" + name +
           "\"\r\ncontent-transfer-encoding: binary\r\n\r\n";
}

// The length of a block on the wire: "<date>" stands for an HTTP date of 29
// characters.
std::size_t wiresize(std::string const & block) { return block.size() - 6 + 29; }

void fileserved_t::expectwhole(std::function<bool()> const & send, std::string const & expected,
                               std::string const & body) {
    bool sent = false;
    std::thread sender([&] { sent = send(); });
    std::string const head = replykit::steady(receive(wiresize(expected)));
    std::string const got = receive(body.size());
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(expected, head);
    EXPECT_EQ(body.size(), got.size());
    EXPECT_TRUE(got == body);
    EXPECT_EQ("", finish());
}

std::string attachmentblock(std::string const & type, std::uint64_t size, std::string const & name) {
    return "HTTP/1.1 200 OK\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\nconnection: close\r\n"
           "content-type: " +
           type + "\r\ncontent-length: " + std::to_string(size) + "\r\ncontent-disposition:  attachment; filename=\"" +
           name + "\"\r\ncontent-transfer-encoding: binary\r\n\r\n";
}

}  // namespace

TEST(SessionDiskFile, SendsTheHeaderBlockAndTheWholeFile) {
    kvntest::tempdir_t dir;
    // Larger than a block of the transmit-file control and than what the
    // connection takes before its reader reads.
    std::string const body = pattern(2 * os::sendfileblock + 333);
    kvntest::putfile(dir.path() + "/setup.zip", body);
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    s.expectwhole(
        [&] { return s.session.senddiskfile(kvntest::fileat(dir.path(), "setup.zip"), s8("application/x-zip")); },
        fileblock("application/x-zip", body.size(), lastwrite(dir, "setup.zip"), "setup.zip"), body);
    EXPECT_FALSE(s.session.hasflag(session_t::sf_sending));
}

TEST(SessionDiskFile, HeadGetsTheHeaderBlockAlone) {
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/setup.exe", pattern(5000));
    fileserved_t s(filerequest("HEAD"));
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.session.current.headonly);
    EXPECT_TRUE(s.session.senddiskfile(kvntest::fileat(dir.path(), "setup.exe"), s8("application/x-winexe")));
    EXPECT_EQ(fileblock("application/x-winexe", 5000, lastwrite(dir, "setup.exe"), "setup.exe"),
              replykit::steady(s.finish()));
}

TEST(SessionDiskFile, CarriesTheSessionsCookie) {
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/setup.zip", "zip");
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    s.session.setsessionkey(s8("0A1B2C3D"), s8("0123456789ABCDEF"));
    EXPECT_TRUE(s.session.senddiskfile(kvntest::fileat(dir.path(), "setup.zip"), s8("application/x-zip")));
    std::string const got = s.finish();
    EXPECT_NE(std::string::npos, got.find("connection: close\r\nset-cookie: 0A1B2C3D=0123456789ABCDEF; path=/; "
                                          "HttpOnly; SameSite=Strict\r\ncontent-type: application/x-zip\r\n"));
    EXPECT_EQ("zip", got.substr(got.size() - 3));
}

TEST(SessionDiskFile, AnsweredNotModifiedWhenTheBrowserHoldsIt) {
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/setup.zip", pattern(100));
    file_t const file = kvntest::fileat(dir.path(), "setup.zip");
    date_t written;
    ASSERT_TRUE(diskfs_t().getdate(file, when_modified, written));
    written.makeutc();
    struct {
        std::string since;
        bool unchanged;
    } const cases[] = {
        {std8(httpdate2str(written)), true},
        {std8(httpdate2str(date_t(written, period_t(1.0, itv_day)))), true},
        {std8(httpdate2str(date_t(written, period_t(-1.0, itv_second)))), false},
        {"not a date", false},
        {"", false},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.since);
        fileserved_t s(filerequest("GET", c.since.empty() ? "" : "if-modified-since: " + c.since + "\r\n"));
        ASSERT_TRUE(s.ok());
        EXPECT_TRUE(s.session.senddiskfile(file, s8("application/x-zip")));
        std::string const got = replykit::steady(s.finish());
        if (c.unchanged) {
            EXPECT_EQ(
                "HTTP/1.1 304 Not Modified\r\ndate: <date>\r\nserver: Quorvia\r\naccept-ranges: none\r\n"
                "content-length: 0\r\nconnection: close\r\n\r\n",
                got);
            EXPECT_TRUE(haslog(" warning  %10.1.2.3   HTTP error: Not Modified"));
        } else {
            EXPECT_EQ(fileblock("application/x-zip", 100, std8(httpdate2str(written)), "setup.zip") + pattern(100),
                      got);
        }
    }
}

TEST(SessionDiskFile, RefusedBeforeAnythingIsWritten) {
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/setup.zip", "zip");
    // 4 GiB less a byte and more, as sparse files.
    std::filesystem::resize_file(dir.path() + "/setup.zip", 0xFFFFFFFFull);
    kvntest::putfile(dir.path() + "/huge.zip", "");
    std::filesystem::resize_file(dir.path() + "/huge.zip", 0x100000005ull);
    std::filesystem::create_directory(dir.path() + "/folder.zip");
    for (char const * method : {"HEAD", "GET"}) {
        for (char const * name : {"setup.zip", "huge.zip", "missing.zip", "folder.zip"}) {
            SCOPED_TRACE(std::string(method) + " " + name);
            fileserved_t s(filerequest(method));
            ASSERT_TRUE(s.ok());
            EXPECT_FALSE(s.session.senddiskfile(kvntest::fileat(dir.path(), name), s8("application/x-zip")));
            EXPECT_FALSE(s.session.hasflag(session_t::sf_sending));
            EXPECT_EQ("", s.finish());
        }
    }
    // A type that would split its header line.
    kvntest::putfile(dir.path() + "/small.zip", "zip");
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s.session.senddiskfile(kvntest::fileat(dir.path(), "small.zip"), s8("text/plain\r\nx-evil: 1")));
    EXPECT_EQ("", s.finish());
}

TEST(SessionDiskFile, TheLargestFileStatesItsSizeWhole) {
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/setup.zip", "");
    std::filesystem::resize_file(dir.path() + "/setup.zip", 0xFFFFFFFEull);
    fileserved_t s(filerequest("HEAD"));
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.session.senddiskfile(kvntest::fileat(dir.path(), "setup.zip"), s8("application/x-zip")));
    EXPECT_EQ(fileblock("application/x-zip", 0xFFFFFFFEull, lastwrite(dir, "setup.zip"), "setup.zip"),
              replykit::steady(s.finish()));
}

TEST(SessionDiskFile, TheSessionIsNeverIdleWhileTheFileGoes) {
    kvntest::tempdir_t dir;
    // Far more than the connection holds unread, as a sparse file.
    std::uint64_t const size = std::uint64_t(64) << 20;
    kvntest::putfile(dir.path() + "/setup.zip", "");
    std::filesystem::resize_file(dir.path() + "/setup.zip", size);
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    bool sent = false;
    std::thread sender(
        [&] { sent = s.session.senddiskfile(kvntest::fileat(dir.path(), "setup.zip"), s8("application/x-zip")); });
    // The header block has come, so the reply record stands, and the file
    // cannot have gone whole while nobody reads.
    std::string const head =
        s.receive(wiresize(fileblock("application/x-zip", size, lastwrite(dir, "setup.zip"), "setup.zip")));
    EXPECT_EQ(head.size() - 4, head.find("\r\n\r\n"));
    EXPECT_TRUE(s.session.hasflag(session_t::sf_sending));
    EXPECT_FALSE(s.session.isidle(period_t(0.0, itv_second)));
    EXPECT_EQ(size, s.receive(std::size_t(size)).size());
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_FALSE(s.session.hasflag(session_t::sf_sending));
    EXPECT_FALSE(s.session.isidle(period_t(1.0, itv_hour)));
}

TEST(SessionDiskFile, AClientThatWentFailsTheReplyAndIsLogged) {
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/setup.zip", pattern(os::sendfileblock * 4));
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.reset());
    EXPECT_FALSE(s.session.senddiskfile(kvntest::fileat(dir.path(), "setup.zip"), s8("application/x-zip")));
    EXPECT_FALSE(s.session.hasflag(session_t::sf_sending));
    EXPECT_TRUE(haslog(" warning  10.1.2.3   Lost connection to client."));
}

// ---- open files as attachments ----

namespace {

// An open file of the test's folder holding bytes, read one byte a record.
class openfile_t {
public:
    explicit openfile_t(std::string const & bytes, std::uint64_t size = 0) {
        kvntest::putfile(dir.path() + "/export.dat", bytes);
        if (size != 0) std::filesystem::resize_file(dir.path() + "/export.dat", size);
        file = streak_t(diskfs_t(), kvntest::fileat(dir.path(), "export.dat"), 1, 4096);
        ok = file.open(acc_read, 0) && file.roll();
    }
    kvntest::tempdir_t dir;
    streak_t file;
    bool ok = false;
};

}  // namespace

TEST(SessionDownload, SendsTheWholeFileFromItsStart) {
    // More than two copy blocks; the file's cursor stands at its end.
    std::string const body = pattern(2 * 65536 + 1234);
    openfile_t f(body);
    ASSERT_TRUE(f.ok);
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    s.expectwhole([&] { return s.session.senddownload(s8("contacts.dat"), s8("application/x-qorvtel-data"), f.file); },
                  attachmentblock("application/x-qorvtel-data", body.size(), "contacts.dat"), body);
}

TEST(SessionDownload, AnEmptyExportHasItsHeaderBlockAlone) {
    openfile_t f("");
    ASSERT_TRUE(f.ok);
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.session.senddownload(s8("events.evt"), s8("application/x-qorvtel-evt"), f.file));
    EXPECT_EQ(attachmentblock("application/x-qorvtel-evt", 0, "events.evt"), replykit::steady(s.finish()));
}

TEST(SessionDownload, HeadGetsTheHeaderBlockAlone) {
    openfile_t f(pattern(300));
    ASSERT_TRUE(f.ok);
    fileserved_t s(filerequest("HEAD"));
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.session.senddownload(s8("calls.rpt"), s8("application/x-qorvtel-rpt"), f.file));
    EXPECT_EQ(attachmentblock("application/x-qorvtel-rpt", 300, "calls.rpt"), replykit::steady(s.finish()));
}

TEST(SessionDownload, TheNameCannotBreakTheHeader) {
    openfile_t f("x");
    ASSERT_TRUE(f.ok);
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.session.senddownload(s8("a\"b\r\nset-cookie: k=v.dat"), s8("application/x-qorvtel-data"), f.file));
    EXPECT_EQ(attachmentblock("application/x-qorvtel-data", 1, "a_b__set-cookie: k=v.dat") + "x",
              replykit::steady(s.finish()));
}

TEST(SessionDownload, RefusesAFileOfFourGigabytesOrOneNotOpen) {
    {
        openfile_t f("", std::uint64_t(1) << 32);
        ASSERT_TRUE(f.ok);
        fileserved_t s(filerequest("HEAD"));
        ASSERT_TRUE(s.ok());
        EXPECT_FALSE(s.session.senddownload(s8("big.dat"), s8("application/x-qorvtel-data"), f.file));
        EXPECT_EQ("", s.finish());
    }
    {
        // One byte less is the largest size a reply states.
        openfile_t f("", (std::uint64_t(1) << 32) - 1);
        ASSERT_TRUE(f.ok);
        fileserved_t s(filerequest("HEAD"));
        ASSERT_TRUE(s.ok());
        EXPECT_TRUE(s.session.senddownload(s8("big.dat"), s8("application/x-qorvtel-data"), f.file));
        EXPECT_EQ(attachmentblock("application/x-qorvtel-data", 0xFFFFFFFFull, "big.dat"),
                  replykit::steady(s.finish()));
    }
    {
        openfile_t f("abc");
        ASSERT_TRUE(f.file.close());
        fileserved_t s;
        ASSERT_TRUE(s.ok());
        EXPECT_FALSE(s.session.senddownload(s8("closed.dat"), s8("application/x-qorvtel-data"), f.file));
        EXPECT_EQ("", s.finish());
    }
}

TEST(SessionDownload, AFileThatShrinksMeanwhileEndsTheCopyWithFalse) {
    // Far more than the connection holds unread, as a sparse file.
    std::uint64_t const size = std::uint64_t(64) << 20;
    openfile_t f("", size);
    ASSERT_TRUE(f.ok);
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    bool sent = true;
    std::thread sender([&] {
        sent = s.session.senddownload(s8("big.dat"), s8("application/x-qorvtel-data"), f.file);
        s.close();
    });
    // Once the header block has come the copy runs, and it cannot have
    // ended while nobody reads; then the file loses its tail.
    std::string const expected = attachmentblock("application/x-qorvtel-data", size, "big.dat");
    EXPECT_EQ(expected, replykit::steady(s.receive(wiresize(expected))));
    std::filesystem::resize_file(f.dir.path() + "/export.dat", 0);
    std::size_t const got = s.receive(std::size_t(size)).size();
    sender.join();
    EXPECT_FALSE(sent);
    EXPECT_LT(got, size);
}

TEST(SessionDownload, AClientThatWentEndsTheCopyAndIsLogged) {
    openfile_t f(pattern(4 * 65536));
    ASSERT_TRUE(f.ok);
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    ASSERT_TRUE(s.reset());
    EXPECT_FALSE(s.session.senddownload(s8("contacts.dat"), s8("application/x-qorvtel-data"), f.file));
    EXPECT_TRUE(haslog(" warning  10.1.2.3   Lost connection to client."));
}

// ---- depot documents as attachments ----

namespace {

// A site depot whose document tree holds the sample texts: one of several
// depot blocks, an empty one, one whose name has a quote, and (from the
// kit) one without a block.
class SessionDepotText : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(site.ok()); }
    std::string const sample = pattern(3 * 1000 + 10);
    replykit::site_t site{{{"samples/sample.csv", sample}, {"samples/empty.csv", ""}, {"samples/odd\"name.csv", "odd"}},
                          1000};
};

}  // namespace

TEST_F(SessionDepotText, SendsTheDocumentWholeUnderItsNameAsGiven) {
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.session.sendtext(s8("lite/documents/samples/sample.csv"), s8("text/plain")));
    EXPECT_EQ(attachmentblock("text/plain", sample.size(), "lite/documents/samples/sample.csv") + sample,
              replykit::steady(s.finish()));
}

TEST_F(SessionDepotText, HeadGetsTheHeaderBlockWithTheDocumentsSize) {
    fileserved_t s(filerequest("HEAD"));
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.session.sendtext(s8("lite/documents/samples/sample.csv"), s8("text/plain")));
    EXPECT_EQ(attachmentblock("text/plain", sample.size(), "lite/documents/samples/sample.csv"),
              replykit::steady(s.finish()));
}

TEST_F(SessionDepotText, AMissingOrOutsideDocumentWritesNothing) {
    for (char const * name :
         {"lite/documents/samples/none.csv", "lite/documents/nofolder/sample.csv", "lite/documents/samples/",
          "lite/documents/samples/../samples/sample.csv", "lite/samples/sample.csv", "samples/sample.csv", ""}) {
        fileserved_t s;
        ASSERT_TRUE(s.ok());
        EXPECT_FALSE(s.session.sendtext(s8(name), s8("text/plain"))) << name;
        EXPECT_EQ("", s.finish()) << name;
    }
    EXPECT_TRUE(replykit::loglines().empty());
}

TEST_F(SessionDepotText, ADocumentWithoutABlockIsLoggedAndWritesNothing) {
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    EXPECT_FALSE(s.session.sendtext(s8("lite/documents/noblocks.htm"), s8("text/plain")));
    EXPECT_EQ("", s.finish());
    EXPECT_TRUE(haslog(" warning  %10.1.2.3   Unable to fetch depot blob data"));
}

TEST_F(SessionDepotText, AnEmptyDocumentIsAnEmptyAttachment) {
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.session.sendtext(s8("lite/documents/samples/empty.csv"), s8("text/plain")));
    EXPECT_EQ(attachmentblock("text/plain", 0, "lite/documents/samples/empty.csv"), replykit::steady(s.finish()));
}

TEST_F(SessionDepotText, TheNameCannotBreakTheHeader) {
    fileserved_t s;
    ASSERT_TRUE(s.ok());
    EXPECT_TRUE(s.session.sendtext(s8("lite/documents/samples/odd\"name.csv"), s8("text/plain")));
    EXPECT_EQ(attachmentblock("text/plain", 3, "lite/documents/samples/odd_name.csv") + "odd",
              replykit::steady(s.finish()));
}
