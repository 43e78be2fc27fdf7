// The connection server of one client host: the cookie's form and its
// reading, the session lookup (the hijack warning, the first match of
// several, a key renewed at login), the bound on the sessions of a host,
// the idle walk, and, over 127.0.0.1, the requests of a browser: a session
// per cookie-less request, the client's address with and without a trusted
// proxy, the 503 of a host past its bound, and idle sessions and servers
// ended.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "adt/files/adtcfg.h"
#include "hostkit.h"
#include "hostsvr.h"
#include "net/netkit.h"
#include "net/webkit.h"
#include "session.h"

namespace {

using hostkit::entry;
using hostkit::s8;
using kvn::period_t;
using namespace std::chrono_literals;

std::string text(kvn::string_t const & s) { return netkit::text(s); }

// A request message with the header lines given.
kvn::webmsg_t request(std::initializer_list<std::pair<char const *, std::string>> headers) {
    kvn::webmsg_t msg;
    EXPECT_TRUE(msg.createheaders());
    for (auto const & h : headers) EXPECT_TRUE(msg.insheader(s8(h.first), s8(h.second.c_str()), true));
    return msg;
}

kvn::webmsg_t withcookie(std::string const & cookie) { return request({{"cookie", cookie}}); }

// The session's cookie as a browser sends it back: name and value.
std::string cookieof(session_t const & s) {
    std::string const set = text(s.getsetcookie());
    return set.substr(0, set.find(';'));
}

// A server that is not running, built as the service builds it, with the
// log kept (the configured web host is not this computer).
class Sessions : public hostkit::Installation {
protected:
    void SetUp() override {
        Installation::SetUp();
        make("host=qa.example.net&port=8080");
    }
    void make(std::string const & http) {
        settings(http);
        kvn::config_t cfg;
        ASSERT_TRUE(cfg.loadfrom(kvn::file_t(kvn::path_t(s8(home.folder().c_str()), false), s8("qorvtel.cfg"))));
        kvn::serverinfo_t info;
        info.extra += kvn::rvalue_t(cfg);
        server = std::make_unique<hostsvr_t>(info);
    }
    session_p fresh() {
        session_p s;
        EXPECT_TRUE(server->newsession(request({{"user-agent", "probe/1"}, {"referer", "http://r.example/"}}), s));
        return s;
    }
    bool finds(std::string const & cookie, session_p & found) { return server->findsession(withcookie(cookie), found); }
    std::size_t count(std::string const & what) const {
        std::string const all = logs();
        std::size_t n = 0;
        for (std::size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
        return n;
    }

    std::unique_ptr<hostsvr_t> server;
};

TEST(Cookies, TheHeaderGivesItsWellFormedPairsInOrder) {
    struct case_t {
        std::string header;
        std::vector<std::string> keys;
    };
    std::string const k1 = "0123456789ABCDEF", k2 = "FEDCBA9876543210";
    case_t const cases[] = {
        {"", {}},
        {"0A1B2C3D=" + k1, {k1}},
        {" \t0A1B2C3D=" + k1 + "\r\n", {k1}},
        {"a=b; 0A1B2C3D=" + k1 + ";0A1B2C3E=" + k2, {k1, k2}},
        // The name must be 8 hexadecimal digits, the value 16 characters.
        {"A1B2C3D=" + k1, {}},
        {"00A1B2C3D=" + k1, {}},
        {"0A1B2C3G=" + k1, {}},
        {"0A1B2C3D=" + k1.substr(0, 15), {}},
        {"0A1B2C3D=" + k1 + "0", {}},
        {"0A1B2C3D" + k1, {}},
        {";;;=;0A1B2C3D=;", {}},
        // Lower-case digits are read; the key is compared as it came.
        {"0a1b2c3d=0123456789abcdef", {"0123456789abcdef"}},
    };
    for (case_t const & c : cases) {
        SCOPED_TRACE(c.header);
        std::vector<std::string> keys;
        for (hostsvr_t::cookie_t const & p : hostsvr_t::parsecookies(c.header)) {
            EXPECT_EQ(0x0A1B2C3Du + (keys.size() == 1 ? 1u : 0u), p.identity);
            keys.push_back(text(p.key));
        }
        EXPECT_EQ(c.keys, keys);
    }
}

TEST_F(Sessions, ANewSessionHasARandomCookieOfTheExactForm) {
    session_p const a = fresh();
    session_p const b = fresh();
    std::regex const form("([0-9A-F]{8})=([0-9A-F]{16}); path=/; HttpOnly; SameSite=Strict");
    std::smatch m;
    std::string const ca = text(a->getsetcookie());
    ASSERT_TRUE(std::regex_match(ca, m, form)) << ca;
    EXPECT_EQ(text(a->getcookiename()), m[1].str());
    EXPECT_EQ(text(a->getsessionkey()), m[2].str());
    EXPECT_NE(cookieof(*a), cookieof(*b));
    EXPECT_NE(text(a->getsessionkey()), text(b->getsessionkey()));
    EXPECT_EQ(2u, server->countsessions());
    EXPECT_EQ(2u, count("Created session '"));
    EXPECT_EQ(2u, count("UserAgent: probe/1"));
    EXPECT_EQ(2u, count("Referral: http://r.example/"));
    // The log names a session by its cookie's name, never by its key.
    EXPECT_EQ(std::string::npos, logs().find(text(a->getsessionkey())));
}

TEST_F(Sessions, TheCookieFindsItsSessionAndTheFirstMatchWins) {
    session_p const a = fresh();
    session_p const b = fresh();
    session_p found;
    ASSERT_TRUE(finds(cookieof(*a), found));
    EXPECT_EQ(a.getobjhdl(), found.getobjhdl());
    ASSERT_TRUE(finds("x=1; " + cookieof(*b) + "; " + cookieof(*a), found));
    EXPECT_EQ(b.getobjhdl(), found.getobjhdl());
    EXPECT_FALSE(finds("", found));
    EXPECT_EQ(0u, count("Possibly hijacked session."));
}

TEST_F(Sessions, AForeignKeyUnderAKnownNameIsLoggedAndIgnored) {
    session_p const a = fresh();
    std::string const name = text(a->getcookiename());
    std::string key = text(a->getsessionkey());
    session_p found;
    // Another identity with the right key: ignored silently.
    std::string other = name;
    other[7] = other[7] == '0' ? '1' : '0';
    EXPECT_FALSE(finds(other + "=" + key, found));
    EXPECT_EQ(0u, count("Possibly hijacked session."));
    // The right identity with another key, or the key in lower case.
    std::string wrong = key;
    wrong[15] = wrong[15] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(finds(name + "=" + wrong, found));
    std::string lower = key;
    for (char & c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (lower != key) EXPECT_FALSE(finds(name + "=" + lower, found));
    EXPECT_EQ(lower != key ? 2u : 1u, count("Possibly hijacked session."));
    // A later token that matches still finds it.
    EXPECT_TRUE(finds(name + "=" + wrong + "; " + cookieof(*a), found));
}

TEST_F(Sessions, AKeyRenewedAtLoginRetiresTheOldCookie) {
    session_p a = fresh();
    std::string const before = cookieof(*a);
    a->renewsessionkey();
    std::string const after = cookieof(*a);
    EXPECT_NE(before, after);
    session_p found;
    EXPECT_FALSE(finds(before, found));
    EXPECT_TRUE(finds(after, found));
}

TEST_F(Sessions, AHostPastItsBoundGetsNoNewSession) {
    make("host=qa.example.net&port=8080&sessions=2");
    EXPECT_EQ(2u, server->getmaxsessions());
    session_p a = fresh(), b = fresh(), c;
    EXPECT_FALSE(server->newsession(request({}), c));
    EXPECT_EQ(2u, server->countsessions());
    // A session idle beyond its limit makes room.
    server->setguestidle(period_t(0.0, kvn::itv_millisec));
    EXPECT_TRUE(server->newsession(request({}), c));
}

TEST_F(Sessions, IdleSessionsAreEndedAtTheirLimits) {
    session_p guest = fresh(), user = fresh(), sending = fresh();
    user->setflag(session_t::sf_loggedin, true);
    sending->setflag(session_t::sf_sending, true);
    server->setguestidle(period_t(0.0, kvn::itv_millisec));
    server->setuseridle(period_t(1.0, kvn::itv_hour));
    server->reapsessions(true);
    EXPECT_EQ(2u, server->countsessions());
    session_p found;
    EXPECT_FALSE(finds(cookieof(*guest), found));
    EXPECT_TRUE(finds(cookieof(*user), found));
    EXPECT_TRUE(finds(cookieof(*sending), found));
    EXPECT_EQ(1u, count("Exited session '" + text(guest->getcookiename()) + "'"));
    // A logged-in user's session goes at the longer limit.
    server->setuseridle(period_t(0.0, kvn::itv_millisec));
    server->reapsessions(true);
    EXPECT_EQ(1u, server->countsessions());
    // Within the interval the walk does not run again.
    sending->setflag(session_t::sf_sending, false);
    server->reapsessions(false);
    EXPECT_EQ(1u, server->countsessions());
    server->reapsessions(true);
    EXPECT_EQ(0u, server->countsessions());
}

TEST_F(Sessions, TheErrorReplyIsStatusAndHeadersOnly) {
    webkit::link_t link;
    ASSERT_TRUE(link.ok());
    ASSERT_TRUE(hostsvr_t::senderror(kvn::wer_unavailable, s8("10.9.8.7"), link.server()));
    link.server().close();
    std::string const reply = link.receive(4096);
    std::regex const form(
        "HTTP/1\\.1 503 Service Unavailable\r\n"
        "date: [A-Z][a-z]{2}, \\d{2} [A-Z][a-z]{2} \\d{4} \\d{2}:\\d{2}:\\d{2} GMT\r\n"
        "server: Quorvia\r\naccept-ranges: none\r\ncontent-length: 0\r\nconnection: close\r\n\r\n");
    EXPECT_TRUE(std::regex_match(reply, form)) << reply;
    EXPECT_EQ(1u, count("10.9.8.7   HTTP error: Service Unavailable"));
}

}  // namespace
