// The connection server of one client host: the cookie's form and its
// reading, the session lookup (the hijack warning, the first match of
// several, a key renewed at login), the bound on the sessions of a host,
// the idle walk, and, over 127.0.0.1, the requests of a browser: a session
// per cookie-less request, the client's address with and without a trusted
// proxy, the 503 of a host past its bound, and idle sessions and servers
// ended.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <regex>
#include <string>
#include <thread>

#include "adt/files/adtcfg.h"
#include "faultkit.h"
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
kvn::webmsg_t hostrequest(std::initializer_list<std::pair<char const *, std::string>> headers) {
    kvn::webmsg_t msg;
    EXPECT_TRUE(msg.createheaders());
    for (auto const & h : headers) EXPECT_TRUE(msg.insheader(s8(h.first), s8(h.second.c_str()), true));
    return msg;
}

kvn::webmsg_t withcookie(std::string const & cookie) { return hostrequest({{"cookie", cookie}}); }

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
        EXPECT_TRUE(server->newsession(hostrequest({{"user-agent", "probe/1"}, {"referer", "http://r.example/"}}), s));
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
    if (lower != key) {
        EXPECT_FALSE(finds(name + "=" + lower, found));
    }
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
    EXPECT_FALSE(server->newsession(hostrequest({}), c));
    EXPECT_EQ(2u, server->countsessions());
    // A session idle beyond its limit makes room.
    server->setguestidle(period_t(0.0, kvn::itv_millisec));
    EXPECT_TRUE(server->newsession(hostrequest({}), c));
}

TEST_F(Sessions, WithoutTheRandomSourceNoSessionIsMade) {
    {
        kvntest::syscallfault_t const fault("getrandom", EIO);
        session_p s;
        EXPECT_FALSE(server->newsession(hostrequest({}), s));
        EXPECT_TRUE(s.isnil());
        EXPECT_EQ(0u, server->countsessions());
    }
    EXPECT_TRUE(fresh().isnotnil());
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

namespace {

// The service on 127.0.0.1 and a browser's requests to it.
class Browser : public hostkit::Installation {
protected:
    void serve(std::string const & items = "") {
        settings("host=127.0.0.1&port=0" + items);
        ASSERT_TRUE(start());
        port = service().getport();
    }
    std::string fetch(std::string const & path, std::string const & headers = "") {
        hostkit::client_t c(port);
        EXPECT_TRUE(c.ok());
        EXPECT_TRUE(c.send(hostkit::get(path, headers, port)));
        return c.receiveall();
    }
    // From here on the log is kept: the file names another web host, while
    // the running service keeps the configuration of its start.
    void keeplog() { settings("host=qa.example.net&port=8080"); }
    static std::string cookie(std::string const & reply) {
        std::string const set = hostkit::header(reply, "set-cookie");
        return set.substr(0, set.find(';'));
    }
    static std::string status(std::string const & reply) { return reply.substr(0, reply.find("\r\n")); }
    std::size_t count(std::string const & what) const {
        std::string const all = logs();
        std::size_t n = 0;
        for (std::size_t at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
        return n;
    }
    // Until the log holds the text n times; the server writes it on its own
    // thread at a time the test does not know.
    bool awaitlog(std::string const & what, std::size_t n = 1) const {
        auto const end = std::chrono::steady_clock::now() + 60s;
        while (count(what) < n) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    std::uint16_t port = 0;
};

std::regex const cookieform("[0-9A-F]{8}=[0-9A-F]{16}; path=/; HttpOnly; SameSite=Strict");

TEST_F(Browser, EveryRequestWithoutACookieGetsASessionWhoseCookieComesBack) {
    serve();
    std::string const first = fetch("/");
    std::string const second = fetch("/");
    EXPECT_EQ("HTTP/1.1 302 Found", status(first));
    EXPECT_TRUE(std::regex_match(hostkit::header(first, "set-cookie"), cookieform)) << first;
    EXPECT_TRUE(std::regex_match(hostkit::header(second, "set-cookie"), cookieform)) << second;
    EXPECT_NE(cookie(first), cookie(second));
    // Sent back, the cookie names the same session.
    EXPECT_EQ(cookie(first), cookie(fetch("/", "cookie: " + cookie(first) + "\r\n")));
    EXPECT_EQ(cookie(second), cookie(fetch("/", "cookie: a=b; " + cookie(second) + "\r\n")));
}

TEST_F(Browser, AMalformedCookieStartsANewSession) {
    serve();
    std::string const known = cookie(fetch("/"));
    std::string const name = known.substr(0, 8), key = known.substr(9);
    std::string lower = key;
    for (char & c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (std::string const & sent :
         {name.substr(1) + "=" + key, name + "=" + key.substr(1), name + "=" + key + "0", name + key,
          name + "=" + key.substr(0, 8), "=" + key, name + "=", std::string("garbage"), name + "=" + lower}) {
        SCOPED_TRACE(sent);
        std::string const reply = fetch("/", "cookie: " + sent + "\r\n");
        EXPECT_TRUE(std::regex_match(hostkit::header(reply, "set-cookie"), cookieform)) << reply;
        EXPECT_NE(known, cookie(reply));
    }
}

TEST_F(Browser, AForeignKeyUnderAKnownNameIsLoggedAsAHijack) {
    serve();
    keeplog();
    std::string const known = cookie(fetch("/"));
    std::string forged = known;
    forged.back() = forged.back() == '0' ? '1' : '0';
    std::string const reply = fetch("/", "cookie: " + forged + "\r\n");
    EXPECT_NE(known, cookie(reply));
    EXPECT_EQ(1u, count("127.0.0.1   Possibly hijacked session."));
    EXPECT_EQ(2u, count("Created session '"));
}

TEST_F(Browser, TheClientsOwnAddressClaimsAreIgnored) {
    serve();
    keeplog();
    fetch("/", "x-forwarded-for: 10.1.2.3\r\nx-peer: 10.4.5.6\r\n");
    EXPECT_EQ(1u, count("127.0.0.1   Created session '"));
    EXPECT_EQ(std::string::npos, logs().find("10.1.2.3"));
    EXPECT_EQ(std::string::npos, logs().find("10.4.5.6"));
}

TEST_F(Browser, ATrustedProxyNamesTheClient) {
    serve("&proxy=127.0.0.1");
    keeplog();
    fetch("/", "x-forwarded-for: 10.9.9.9, 10.1.2.3\r\nx-peer: 10.4.5.6\r\n");
    EXPECT_EQ(1u, count("10.1.2.3   Created session '"));
    // What the proxy leaves unknown, or cannot be an address, is the peer's.
    fetch("/", "x-forwarded-for: unknown\r\n");
    fetch("/", "x-forwarded-for: 10.1.2.3\x01<b>\r\n");
    EXPECT_EQ(2u, count("127.0.0.1   Created session '"));
    EXPECT_EQ(std::string::npos, logs().find("10.4.5.6"));
}

TEST_F(Browser, ARequestThatCannotBeReadIsLoggedAndClosed) {
    serve();
    keeplog();
    hostkit::client_t c(port);
    ASSERT_TRUE(c.send("GET  /  HTTP/1.1\r\n\r\n"));
    EXPECT_EQ("HTTP/1.1 400 Bad Request", status(c.receiveall()));
    EXPECT_TRUE(awaitlog("127.0.0.1   Bad message format."));
    EXPECT_EQ(0u, count("Created session '"));
}

TEST_F(Browser, AHostPastItsBoundOfSessionsIsAnswered503) {
    serve("&sessions=2");
    std::string const first = cookie(fetch("/"));
    fetch("/");
    std::string const refused = fetch("/");
    EXPECT_EQ("HTTP/1.1 503 Service Unavailable", status(refused));
    EXPECT_EQ("0", hostkit::header(refused, "content-length"));
    EXPECT_EQ("", hostkit::header(refused, "set-cookie"));
    // A session that has its cookie goes on.
    EXPECT_EQ("HTTP/1.1 302 Found", status(fetch("/", "cookie: " + first + "\r\n")));
}

TEST_F(Browser, TheEleventhRequestQueuedToABusySessionIsAnswered503) {
    // A document larger than the connection's buffers: its reply holds the
    // session's thread until the browser reads it.
    std::string big(24u << 20, 'q');
    ASSERT_TRUE(writesite(big));
    serve();
    std::string const known = cookie(fetch("/"));
    std::string const withcookie = "cookie: " + known + "\r\n";
    hostkit::client_t busy(port);
    ASSERT_TRUE(busy.send(hostkit::get("/velmoran/documents/default/big.bin", withcookie, port)));
    // Once the reply begins, the thread is writing it.
    std::string const start = busy.receivesome();
    ASSERT_FALSE(start.empty());
    std::vector<std::unique_ptr<hostkit::client_t>> waiting;
    for (int k = 0; k < 11; ++k) {
        waiting.push_back(std::make_unique<hostkit::client_t>(port));
        ASSERT_TRUE(waiting.back()->send(hostkit::get("/", withcookie, port)));
    }
    // Ten wait in the session's queue; the eleventh is refused at once.
    std::string const refused = waiting.back()->receiveall();
    EXPECT_EQ("HTTP/1.1 503 Service Unavailable", status(refused));
    EXPECT_EQ("0", hostkit::header(refused, "content-length"));
    EXPECT_EQ("close", hostkit::header(refused, "connection"));
    EXPECT_EQ(refused.size(), refused.find("\r\n\r\n") + 4);
    // Read, the document lets the thread go on to the ten.
    EXPECT_EQ("HTTP/1.1 200 OK", status(start + busy.receiveall()));
    for (int k = 0; k < 10; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ("HTTP/1.1 302 Found", status(waiting[k]->receiveall()));
    }
}

TEST_F(Browser, IdleSessionsAndThenTheirServerEnd) {
    service().setguestidle(period_t(200.0, kvn::itv_millisec));
    service().setclientwait(period_t(400.0, kvn::itv_millisec));
    serve();
    keeplog();
    std::string const known = cookie(fetch("/"));
    ASSERT_TRUE(awaitlog("Exited session '" + known.substr(0, 8) + "'"));
    // Without a session or a connection of its client the server ends.
    ASSERT_TRUE(awaitlog("Http server exited..."));
    // The old cookie names nothing now: a new server, a new session.
    std::string const again = cookie(fetch("/", "cookie: " + known + "\r\n"));
    EXPECT_NE(known, again);
    EXPECT_EQ(2u, count("Http server started..."));
    EXPECT_TRUE(awaitlog("Created session '", 2));
}

}  // namespace
