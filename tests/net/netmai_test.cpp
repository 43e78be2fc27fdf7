// The mail message read from a loopback connection: commands and their
// words in any case, replies with their lines joined, code-only lines,
// header lines and bodies by content length, the limit, the bounds on lines
// and replies, silence, nothing read beyond the message, the vocabulary;
// and the client waiting for a reply past a command from its peer.
#include <gtest/gtest.h>

#include <string>

#include "adt/types/adterr.h"
#include "kvntest.h"
#include "net/netmai.h"
#include "netkit.h"
#include "support/datekit.h"
#include "webkit.h"

namespace {

using kvn::mailmsg_t;
using kvntest::millis;
using netkit::text;
using webkit::webtext;

class MailParse : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(link.ok());
        msg.setlineidle(millis(300));
    }
    bool parsed(std::string const & bytes) {
        EXPECT_TRUE(link.send(bytes));
        return msg.parse(link.server());
    }

    webkit::link_t link;
    mailmsg_t msg;
};

TEST_F(MailParse, SplitsCommands) {
    ASSERT_TRUE(parsed("MAIL FROM:<a>\r\n"));
    EXPECT_TRUE(msg.iscommand());
    EXPECT_EQ("MAIL", text(msg.getcommand()));
    EXPECT_EQ("FROM:<a>", text(msg.getargument()));
    EXPECT_EQ(kvn::mcm_mail, msg.getcmdtype());

    struct row_t {
        char const * line;
        kvn::mailcmd_t type;
    } const rows[] = {
        {"QUIT\r\n", kvn::mcm_quit},      {"quit\r\n", kvn::mcm_quit}, {"Ehlo host\r\n", kvn::mcm_ehlo},
        {"XYZZY\r\n", kvn::mcm_unknown},  {"\r\n", kvn::mcm_unknown},  {"NOOPS\r\n", kvn::mcm_unknown},
        {"250 OK\r\n", kvn::mcm_notacmd},
    };
    for (auto const & r : rows) {
        ASSERT_TRUE(parsed(r.line)) << r.line;
        EXPECT_EQ(r.type, msg.getcmdtype()) << r.line;
    }
}

TEST_F(MailParse, JoinsTheLinesOfAReply) {
    ASSERT_TRUE(parsed("250-First\r\n250-Second\r\n250 Last\r\n"));
    EXPECT_TRUE(msg.isresponse());
    EXPECT_EQ("250", text(msg.getrespcode()));
    EXPECT_EQ(250u, msg.getcode());
    EXPECT_EQ("First\r\nSecond\r\nLast", text(msg.getresptext()));

    struct row_t {
        std::string bytes;
        char const * code;
        char const * text;
    } const rows[] = {
        {"220\r\n", "220", ""},
        {"250-OK\r\n250 done\r\n", "250", "OK\r\ndone"},
        {"250-a\r\n250-b\r\n250\r\n", "250", "a\r\nb"},
        {"550 no-such user\r\n", "550", "no-such user"},
    };
    for (auto const & r : rows) {
        ASSERT_TRUE(parsed(r.bytes)) << r.bytes;
        EXPECT_EQ(r.code, text(msg.getrespcode())) << r.bytes;
        EXPECT_EQ(r.text, text(msg.getresptext())) << r.bytes;
    }
}

TEST_F(MailParse, ReadsNothingBeyondItsMessage) {
    ASSERT_TRUE(link.send("250 one\r\nHELO two\r\n"));
    ASSERT_TRUE(msg.parse(link.server()));
    EXPECT_EQ("one", text(msg.getresptext()));
    mailmsg_t next;
    ASSERT_TRUE(next.parse(link.server()));
    EXPECT_EQ(kvn::mcm_helo, next.getcmdtype());
    EXPECT_EQ("two", text(next.getargument()));
}

TEST_F(MailParse, ReadsHeadersAndABodyWhenExpected) {
    msg.setxpectation(mailmsg_t::xpect_headers, true);
    ASSERT_TRUE(
        parsed("DATA\r\nSubject: hi\r\n\tthere\r\nContent-Type: text/plain\r\ncontent-length: 00012\r\n\r\n"
               "0123456789ab"));
    EXPECT_FALSE(msg.isbad());
    EXPECT_EQ("hithere", text(msg.gethdrvalue(kvn::mhr_subject)));
    EXPECT_EQ("text/plain", text(msg.gethdrvalue(kvn::mhr_contenttype)));
    kvn::string_t body;
    ASSERT_TRUE(msg.parsebody(100, body));
    EXPECT_EQ("0123456789ab", text(body));
    EXPECT_TRUE(msg.seektobody());

    mailmsg_t plain;
    plain.setlineidle(millis(300));
    ASSERT_TRUE(link.send("NOOP\r\nSubject: x\r\n\r\n"));
    ASSERT_TRUE(plain.parse(link.server()));
    EXPECT_TRUE(plain.gethdrvalue(kvn::mhr_subject).isempty());
}

TEST_F(MailParse, RefusesBodiesOverTheLimitOrCutShort) {
    msg.setxpectation(mailmsg_t::xpect_headers, true);
    msg.setlimit(12);
    EXPECT_FALSE(parsed("DATA\r\ncontent-length: 00012\r\n\r\n0123456789ab"));
    EXPECT_EQ(kvn::mlf_length, msg.getfault());
    EXPECT_TRUE(msg.isbad());

    mailmsg_t cut;
    cut.setxpectation(mailmsg_t::xpect_headers, true);
    cut.setlineidle(millis(300));
    cut.setbodyidle(millis(300));
    ASSERT_TRUE(link.send("DATA\r\ncontent-length: 20\r\n\r\nshort"));
    EXPECT_FALSE(cut.parse(link.server()));
    EXPECT_EQ(kvn::mlf_bodytime, cut.getfault());
}

TEST(MailBounds, LinesRepliesAndSilence) {
    struct row_t {
        char const * name;
        std::string bytes;
        kvn::mailfault_t fault;
    } const rows[] = {
        {"a line too long", std::string(100, 'x') + "\r\n", kvn::mlf_linelong},
        {"a reply too long", "250-a\r\n250-b\r\n250-c\r\n250-d\r\n250 e\r\n", kvn::mlf_replylong},
        {"nothing", "", kvn::mlf_silence},
        {"a reply broken off", "250-half\r\n", kvn::mlf_silence},
        {"a reply with a command in it", "250-half\r\nQUIT\r\n", kvn::mlf_broken},
    };
    for (auto const & r : rows) {
        SCOPED_TRACE(r.name);
        webkit::link_t link;
        ASSERT_TRUE(link.ok());
        mailmsg_t msg;
        msg.setlineidle(millis(150));
        msg.setbounds(64, 3, 0);
        if (!r.bytes.empty()) {
            ASSERT_TRUE(link.send(r.bytes));
        }
        EXPECT_FALSE(msg.parse(link.server()));
        EXPECT_EQ(r.fault, msg.getfault());
        EXPECT_TRUE(msg.isbad());
    }
}

TEST_F(MailParse, ReportsThePeerClosing) {
    ASSERT_TRUE(link.send("HEL"));
    link.hangup();
    EXPECT_FALSE(msg.parse(link.server()));
    EXPECT_EQ(kvn::mlf_closed, msg.getfault());
}

TEST(MailWords, TheVocabularyAsWritten) {
    mailmsg_t const m;
    EXPECT_EQ("Nonlocal User [Will Foward]", text(m.geterrtext(kvn::mer_nonlocal)));
    EXPECT_EQ("Send Mail Data", text(m.geterrtext(kvn::mer_maildata)));
    EXPECT_EQ("Auth Mechanism Needs Encryption", text(m.geterrtext(kvn::mer_authencrypt)));
    EXPECT_EQ(2u, m.geterrtext(kvn::mer_ok).getwidth());
    EXPECT_EQ("AUTH", text(m.getcmdname(kvn::mcm_auth)));
    EXPECT_EQ("received:", text(m.gethdrname(kvn::mhr_received)));
    EXPECT_EQ("content-type", text(m.gethdrname(kvn::mhr_contenttype)));
    EXPECT_EQ(250u, m.geterrcode(kvn::mer_ok));
    EXPECT_THROW(m.geterrtext(kvn::mailerr_t(299)), kvn::error_t);
    EXPECT_THROW(m.getcmdname(kvn::mailcmd_t(12)), kvn::error_t);
    EXPECT_THROW(m.gethdrname(kvn::mailhdr_t(30)), kvn::error_t);
}

TEST(MailBuild, RefusesLineBreaksAndKnowsItsKind) {
    mailmsg_t m;
    EXPECT_FALSE(m.build(webtext("MAIL FROM:<a>\r\nRCPT TO:<b>")));
    ASSERT_TRUE(m.build(webtext("RCPT TO:<b>")));
    EXPECT_EQ(kvn::mcm_rcpt, m.getcmdtype());
    ASSERT_TRUE(m.build(webtext("250 fine")));
    EXPECT_TRUE(m.isresponse());
}

// A client whose peer speaks first with a command, then replies.
class MailClient : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link.ok()); }
    webkit::link_t link;
};

TEST_F(MailClient, DropsACommandAndWaitsForTheReply) {
    kvn::stream_p conn(link.server(), true);
    kvn::mailcli_t cli(conn, kvn::period_t(5.0, kvn::itv_second));
    ASSERT_TRUE(link.send("NOOP\r\n250-Hello\r\n250 there\r\n"));
    kvn::string_t raw;
    ASSERT_TRUE(cli.sendrecv(false, webtext("EHLO me\r\n"), raw));
    EXPECT_EQ("250-Hello\r\n250 there\r\n", text(raw));
    EXPECT_EQ("EHLO me\r\n", link.receive(9));

    kvn::mailmsg_t reply;
    ASSERT_TRUE(reply.build(webtext("250 a reply")));
    kvn::mailmsg_t answer;
    EXPECT_FALSE(cli.sendrecv(true, reply, answer));
    kvn::mailmsg_t never;
    EXPECT_FALSE(cli.sendrecv(true, never, answer));
}

TEST(MailClientAlone, WithoutAStream) {
    kvn::mailcli_t cli;
    EXPECT_FALSE(cli.connect());
    EXPECT_FALSE(cli.disconnect());
    EXPECT_FALSE(cli.isconnected());
    EXPECT_THROW(cli.textout(webtext("x")), kvn::error_t);
    EXPECT_THROW(cli.chkisconn(), kvn::error_t);
    EXPECT_NO_THROW(cli.chknotconn());
}

}  // namespace
