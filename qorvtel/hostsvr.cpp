// The program's HTTP server of one client host: the session a request's
// cookie names (or a new one), the client's address, the hand-over of the
// request and its connection to the session's queue, the direct 503 reply
// when a session cannot take it, and the walk that ends idle sessions.
#include "hostsvr.h"

#include <cstdio>
#include <string>

#include "adt/containers/adtmap.h"
#include "adt/files/adtstm.h"
#include "adt/types/adterr.h"
#include "dbalog.h"
#include "dbautl.h"
#include "hosttext.h"
#include "rdbrpc.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

bool isin(char c, char const * set) { return c != '\0' && std::string(set).find(c) != std::string::npos; }

std::string trimmed(std::string const & s, char const * set) {
    std::size_t a = 0, b = s.size();
    while (a < b && isin(s[a], set)) ++a;
    while (b > a && isin(s[b - 1], set)) --b;
    return s.substr(a, b - a);
}

bool ishex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

std::uint32_t hexword(std::string const & digits) {
    std::uint32_t v = 0;
    for (char c : digits) {
        std::uint32_t const d = c <= '9' ? std::uint32_t(c - '0') : std::uint32_t((c | 0x20) - 'a' + 10);
        v = (v << 4) | d;
    }
    return v;
}

// A host address as a proxy may name it: digits, letters, ".", ":", "-",
// "[" and "]", not longer than an IPv6 address with a zone.
bool isaddresstext(std::string const & s) {
    if (s.empty() || s.size() > 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || isin(c, ".:-[]"))) return false;
    return true;
}

constexpr std::uint64_t twominutes = 120000;
constexpr std::uint64_t halfhour = 1800000;

period_t ofmillis(std::uint64_t ms) { return period_t(double(ms), itv_millisec); }

}  // namespace

// ---- construction ------------------------------------------------------------------------

hostsvr_t const & hostsvr_t::sample() {
    static hostsvr_t const s;
    return s;
}

hostsvr_t::hostsvr_t() : guestidlems_(twominutes), clientwaitms_(twominutes), useridlems_(halfhour) {}

hostsvr_t::hostsvr_t(serverinfo_t const & info)
    : websvr_t(info), guestidlems_(twominutes), clientwaitms_(twominutes), useridlems_(halfhour) {
    info.extra.chkisvalid(0);
    if (info.extra.gettypeof(0) != tid_config) KVN_RAISE(err_type);
    info.extra.getvalueat(0, lvalue_t(configuration), true);
    readsettings();
}

hostsvr_t::hostsvr_t(hostsvr_t const & other)
    : websvr_t(other),
      configuration(other.configuration),
      maxsessions_(other.maxsessions_),
      proxy_(other.proxy_),
      guestidlems_(other.guestidlems_.load()),
      clientwaitms_(other.clientwaitms_.load()),
      useridlems_(other.useridlems_.load()) {}

hostsvr_t & hostsvr_t::operator=(hostsvr_t const & other) {
    if (this == &other) return *this;
    websvr_t::operator=(other);
    configuration = other.configuration;
    maxsessions_ = other.maxsessions_;
    proxy_ = other.proxy_;
    guestidlems_.store(other.guestidlems_.load());
    clientwaitms_.store(other.clientwaitms_.load());
    useridlems_.store(other.useridlems_.load());
    return *this;
}

hostsvr_t::~hostsvr_t() noexcept(false) {
    // The loop calls this class's members and stops the sessions: it ends
    // before they go.
    haltownloop();
}

server_p hostsvr_t::createinstance(serverinfo_t const & info) {
    server_p made(hostsvr_t(info), true);
    made->setqueuelimit(connectionlimit);
    return made;
}

std::uint64_t hostsvr_t::millis(period_t const & p) {
    double const ms = p.getvalueas(itv_millisec);
    return ms <= 0 ? 0 : std::uint64_t(ms);
}

void hostsvr_t::readsettings() {
    map_t items;
    if (!configuration.getentmap(s8("main"), s8("http"), s8("="), s8("&"), false, items)) return;
    string_t const most = rdbrpc::configitem(items, "sessions");
    if (!most.isempty() && str2num(most) != 0) maxsessions_ = str2num(most);
    proxy_ = textof(asciilower(trimmed(bytesof(rdbrpc::configitem(items, "proxy")), " \t")));
}

// ---- texts -----------------------------------------------------------------------------------

string_t hostsvr_t::getpeertext() {
    string_t text = getpeerad(adi_host).getfulltext();
    text.ltrimin(s8("/"));
    return text;
}

string_t hostsvr_t::getserverid() const {
    char text[16];
    std::snprintf(text, sizeof text, "%u", unsigned(getsvrid()));
    return s8(text);
}

string_t hostsvr_t::getclientaddr(webmsg_t const &) {
    string_t const peer = getpeertext();
    // Only the proxy the configuration trusts names another client; what
    // any other peer claims is ignored.
    if (proxy_.isempty() || asciilower(bytesof(peer)) != bytesof(proxy_)) return peer;
    std::string const claimed = bytesof(getclaimedfor());
    // The proxy appends the address it saw: the last of the list.
    std::size_t const comma = claimed.rfind(',');
    std::string const last =
        asciilower(trimmed(comma == std::string::npos ? claimed : claimed.substr(comma + 1), " \t\r\n"));
    if (last.empty() || last == "unknown" || !isaddresstext(last)) return peer;
    return textof(last);
}

// ---- cookies -----------------------------------------------------------------------------------

std::list<hostsvr_t::cookie_t> hostsvr_t::parsecookies(std::string const & header) {
    std::list<cookie_t> found;
    std::size_t from = 0;
    while (from <= header.size()) {
        std::size_t end = header.find(';', from);
        if (end == std::string::npos) end = header.size();
        std::string const token = trimmed(header.substr(from, end - from), " \t\r\n");
        from = end + 1;
        std::size_t const eq = token.find('=');
        // The name: exactly 8 hexadecimal digits; the value: 16 characters.
        if (eq != 8 || token.size() != 8 + 1 + 16) continue;
        bool digits = true;
        for (std::size_t i = 0; i < 8; ++i) digits = digits && ishex(token[i]);
        if (!digits) continue;
        cookie_t c;
        c.identity = hexword(token.substr(0, 8));
        c.key = textof(token.substr(9, 16));
        found.push_back(c);
    }
    return found;
}

bool hostsvr_t::findsession(webmsg_t const & request, session_p & session) {
    std::string const header = bytesof(request.gethdrvalue(whd_cookie));
    if (header.empty() || sessions_.empty()) return false;
    for (cookie_t const & c : parsecookies(header)) {
        bool named = false;
        for (entry_t const & e : sessions_) {
            session_t const * s = e.session.getobjhdl(true);
            bool keymatch = false;
            if (s == nullptr || !s->hasidentity(c.identity, c.key, keymatch)) continue;
            if (keymatch) {
                session = e.session;
                return true;
            }
            named = true;
        }
        if (named) writelog(log_warning, getclientaddr(request), s8("Possibly hijacked session."));
    }
    return false;
}

bool hostsvr_t::newsession(webmsg_t const & request, session_p & session) {
    if (sessions_.size() >= maxsessions_) {
        // Sessions idle beyond their limit make room first.
        reapsessions(true);
        if (sessions_.size() >= maxsessions_) return false;
    }
    string_t const client = getclientaddr(request);
    session_p made;
    try {
        made = session_p(session_t(configuration), true);
        // The handle holds a copy, which must start as a new session does:
        // its own empty request queue with the queue's limit.
        made->initstate();
        // Without a key from the random source there is no session.
        made->renewsessionkey();
    } catch (kvn::error_t const &) {
        return false;
    }
    sessions_.push_back(entry_t{made});
    session = made;
    string_t const name = made->getcookiename();
    writelog(log_info, client, s8("Created session '") + name + s8("' in server '") + getserverid() + s8("'"));
    writelog(log_info, client, s8("UserAgent: ") + request.gethdrvalue(whd_useragent));
    writelog(log_info, client, s8("Referral: ") + request.gethdrvalue(whd_referer));
    return true;
}

// ---- the sessions' lives -----------------------------------------------------------------------

bool hostsvr_t::isexpired(session_t const & session) const {
    std::uint64_t const limit = session.hasflag(session_t::sf_loggedin) ? useridlems_.load() : guestidlems_.load();
    return session.isidle(ofmillis(limit));
}

void hostsvr_t::reapsessions(bool force) {
    ucard_t now = 0;
    system_t::getuptime(now);
    if (!force && lastreapms_ != 0 && now - lastreapms_ < reapintervalms) return;
    lastreapms_ = now == 0 ? 1 : now;
    for (auto at = sessions_.begin(); at != sessions_.end();) {
        session_t const * s = at->session.getobjhdl(true);
        if (s != nullptr && !isexpired(*s)) {
            ++at;
            continue;
        }
        string_t const name = s == nullptr ? string_t() : s->getcookiename();
        writelog(log_info, getpeertext(),
                 s8("Exited session '") + name + s8("' in server '") + getserverid() + s8("'"));
        if (s != nullptr) stopsession(at->session);
        at = sessions_.erase(at);
    }
}

bool hostsvr_t::wakesession(session_p const & session) {
    session_t * s = const_cast<session_p &>(session).getobjptr(true);
    // A running thread is not waited for: it may be busy with an earlier
    // request of the session, and this server serves the other sessions
    // meanwhile. A thread that does not run is started and waited for.
    if (s != nullptr && s->control(ctl_wake, !s->iscold())) return true;
    string_t const name = s == nullptr ? string_t() : s->getcookiename();
    writelog(log_warning, s8("Failed to start session ") + name);
    return false;
}

bool hostsvr_t::stopsession(session_p const & session) {
    session_t * s = const_cast<session_p &>(session).getobjptr(true);
    if (s == nullptr) return true;
    // A thread waiting for a request returns at the cancel.
    bool const cancelled = s->cancelqueue();
    bool const killed = s->iscold() || s->control(ctl_kill, false);
    bool const joined = killed && s->join();
    if (cancelled && killed && joined) return true;
    writelog(log_warning, s8("Failed to stop session ") + s->getcookiename());
    return false;
}

bool hostsvr_t::queuerequest(webmsg_t & request, session_p const & session) {
    string_t const client = getclientaddr(request);
    // From here on the request and its connection are these objects'; the
    // server takes its next connection from its queue.
    webmsg_t msg;
    request.delegate(msg);
    stream_t conn;
    deferstream(conn);
    session_t * s = const_cast<session_p &>(session).getobjptr();
    if (!s->enqueue(msg, conn)) {
        refuserequest(msg, conn, client);
        return true;
    }
    if (!wakesession(session)) {
        stopsession(session);
        return false;
    }
    return true;
}

void hostsvr_t::refuserequest(webmsg_t & request, stream_t & conn, string_t const & client) {
    senderror(wer_unavailable, client, conn);
    conn.close();
    request.close();
}

// ---- the error reply -------------------------------------------------------------------------

bool hostsvr_t::senderror(weberr_t code, string_t const & source, stream_t & conn) {
    string_t const reason = webmsg_t::geterrtext(code);
    writelog(log_warning, source, s8("HTTP error: ") + reason);
    std::string const crlf = "\r\n";
    auto line = [&](webhdr_t id, std::string const & value) {
        return bytesof(webmsg_t::gethdrname(id)) + ": " + value + crlf;
    };
    std::string text = "HTTP/1.1 " + std::to_string(webmsg_t::geterrcode(code)) + " " + bytesof(reason) + crlf;
    text += line(whd_date, bytesof(httpdate2str(date_t::getnow(true))));
    text += line(whd_server, "Quorvia");
    text += line(whd_acceptranges, "none");
    text += line(whd_contentlength, "0");
    text += line(whd_connection, "close");
    text += crlf;
    buffer_t const bytes(text.data(), std::uint32_t(text.size()));
    ucard_t count = text.size();
    return conn.writebuf(bytes, count) && count == text.size();
}

// ---- the loop ----------------------------------------------------------------------------------

bool hostsvr_t::serverinit() {
    if (!websvr_t::serverinit()) return false;
    writelog(log_info, getpeertext(), s8("Http server started...") + getserverid());
    setitimeo(ofmillis(useridlems_.load()));
    return true;
}

void hostsvr_t::servertini() {
    websvr_t::servertini();
    for (entry_t const & e : sessions_) stopsession(e.session);
    sessions_.clear();
    writelog(log_info, getpeertext(), s8("Http server exited...") + getserverid());
}

bool hostsvr_t::awaitack(period_t const &) { return websvr_t::awaitack(period_t(120.0, itv_second)); }

bool hostsvr_t::pull() {
    reapsessions(false);
    return websvr_t::pull();
}

bool hostsvr_t::endpull() {
    if (isconnected() || !getrejoin()) return websvr_t::endpull();
    // Idle sessions are looked at again when the wait ends, so it lasts no
    // longer than the shortest idle limit.
    std::uint64_t wait = clientwaitms_.load();
    if (!sessions_.empty() && guestidlems_.load() < wait) wait = guestidlems_.load();
    if (awaitclient(ofmillis(wait))) return false;
    // A control that ended the wait is taken at the top of the next turn.
    if (requestpending()) return false;
    if (!sessions_.empty()) return false;
    return true;
}

bool hostsvr_t::input(webmsg_t & msg) {
    msg.setlimit(requestlimit);
    return websvr_t::input(msg);
}

bool hostsvr_t::dispatch(webmsg_t & msg) {
    session_p session;
    if (!findsession(msg, session) && !newsession(msg, session)) {
        // No session can be had: the host holds the most it may, or none
        // can be made.
        string_t const client = getclientaddr(msg);
        webmsg_t held;
        msg.delegate(held);
        stream_t conn;
        deferstream(conn);
        refuserequest(held, conn, client);
        return true;
    }
    // The session reads the client's address from these; whatever the
    // client sent under these names is gone.
    string_t const client = getclientaddr(msg);
    msg.insheader(s8("x-peer"), client, true);
    msg.insheader(s8("x-forwarded-for"), client, true);
    return queuerequest(msg, session);
}

void hostsvr_t::trackbadisp(webmsg_t const & msg) {
    writelog(log_info, getclientaddr(msg), s8("Bad message dispatch."));
    closestream();
}

void hostsvr_t::trackbadmsg(webmsg_t const & msg) {
    writelog(log_info, getclientaddr(msg), s8("Bad message format."));
    closestream();
}
