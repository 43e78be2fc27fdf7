// hostsvr_t: the program's HTTP server of one client host. The web service
// (hostsvc_t) makes one per client host, so every connection of that host
// reaches the same server. For each request the server finds the browser
// session its cookie names, or makes a new one, sets the client's address in
// "x-peer", and hands the request with its connection to the session's
// queue; the session's thread answers it and closes the connection. The
// server owns the list of its sessions and ends those that have been idle
// too long.
//
// A session is named by its cookie: the name is the session's identity (8
// upper-case hexadecimal digits), the value its key (16), both drawn from
// the system's random source; the key is compared in constant time.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <string>

#include "adt/files/adtcfg.h"
#include "adt/handles/adttpl.h"
#include "adt/time/adtprd.h"
#include "net/netweb.h"
#include "session.h"

inline constexpr kvn::typeid_t tid_hostsvr = kvn::typeid_t(3030);

class hostsvr_t : public kvn::websvr_t {
    KVN_IDENTITY(tid_hostsvr)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static hostsvr_t const & sample();
    static kvn::bias_t compare(hostsvr_t const &, hostsvr_t const &) noexcept { return kvn::bias_t(); }

    // The largest request body the server reads.
    static constexpr std::uint32_t requestlimit = 5242880;
    // The most connections that wait for the server.
    static constexpr std::uint32_t connectionlimit = 100;
    // The most sessions one client host may hold at once unless the item
    // "sessions" of the entry "http" says otherwise; a request that would
    // make one more is answered 503.
    static constexpr std::uint32_t defaultmaxsessions = 256;
    // The idle walk over the sessions runs at most this often.
    static constexpr std::uint32_t reapintervalms = 1000;

    hostsvr_t();
    // The server of info; the configuration is the first value of the
    // information's values, which must be a config_t (err_type otherwise,
    // err_index when there is none).
    explicit hostsvr_t(kvn::serverinfo_t const & info);
    // The server part, the configuration and the limits; no sessions.
    hostsvr_t(hostsvr_t const & other);
    hostsvr_t & operator=(hostsvr_t const & other);
    // Stops and joins a thread still running, which stops every session.
    ~hostsvr_t() noexcept(false) override;

    // A hostsvr_t of info on a new handle, with a queue of 100 connections.
    kvn::server_p createinstance(kvn::serverinfo_t const & info) override;

    kvn::config_t const & getconfig() const noexcept { return configuration; }
    std::uint32_t getmaxsessions() const noexcept { return maxsessions_; }
    // The proxy whose "x-forwarded-for" names the client (the item "proxy"
    // of the entry "http"); empty when none is trusted.
    kvn::string_t const & gettrustedproxy() const noexcept { return proxy_; }

    // ---- the limits; the service sets them before the server starts ----
    // A session without a logged-in user is ended after this long idle.
    void setguestidle(kvn::period_t const & p) { guestidlems_.store(millis(p)); }
    // A server without an open connection waits this long for another.
    void setclientwait(kvn::period_t const & p) { clientwaitms_.store(millis(p)); }
    // The server's own input idle time-out, and that of a session of a
    // logged-in user.
    void setuseridle(kvn::period_t const & p) { useridlems_.store(millis(p)); }

    // ---- the pieces of the request's way, open to the tests ----
    // The session that one of the request's cookies names; false when none
    // does. A cookie whose name is a session's identity but whose value is
    // not that session's key is logged as "Possibly hijacked session.".
    bool findsession(kvn::webmsg_t const & request, session_p & session);
    // A new session with a fresh identity and key, listed at the tail, and
    // its three log lines; false when the client host holds the most
    // sessions allowed already.
    bool newsession(kvn::webmsg_t const & request, session_p & session);
    // The client's address: the peer's host, or, when the peer is the
    // trusted proxy, the last address of the "x-forwarded-for" the proxy
    // sent (lower case), unless that is empty or "unknown".
    kvn::string_t getclientaddr(kvn::webmsg_t const & request);
    // The peer's host address, without its port.
    kvn::string_t getpeertext();
    // The server's number in decimal.
    kvn::string_t getserverid() const;
    // Ends the sessions that have ended or been idle beyond their limit;
    // with force false at most once in reapintervalms.
    void reapsessions(bool force);
    std::uint32_t countsessions() const noexcept { return std::uint32_t(sessions_.size()); }

    // The cookie pairs of a Cookie header value, in order: each token of
    // the value parted by ";", trimmed of blanks, TAB, CR and LF, whose name
    // is 8 hexadecimal digits followed by "=" and a value of exactly 16
    // characters. Tokens of any other form are skipped. The identity is the
    // name read as a number, the key the value as it came.
    struct cookie_t {
        std::uint32_t identity = 0;
        kvn::string_t key;
    };
    static std::list<cookie_t> parsecookies(std::string const & header);

    // The status-only error reply written straight to conn: the status
    // line, date, server, accept-ranges, content-length 0 and connection
    // close, after the warning "HTTP error: " and the reason, with source
    // as the line's source. True when it was all written.
    static bool senderror(kvn::weberr_t code, kvn::string_t const & source, kvn::stream_t & conn);

protected:
    void servertini() override;
    bool serverinit() override;
    bool serveridle() override { return websvr_t::serveridle(); }
    // 120 seconds, whatever is asked.
    bool awaitack(kvn::period_t const & p) override;
    using websvr_t::awaitack;
    bool awaitclient(kvn::period_t const & wait) override { return websvr_t::awaitclient(wait); }
    // The idle walk, then the base's turn.
    bool pull() override;
    // True (the server ends) once its client has had no open connection for
    // the client wait and it holds no session.
    bool endpull() override;
    // The request's body is read up to requestlimit.
    bool input(kvn::webmsg_t & msg) override;
    bool dispatch(kvn::webmsg_t & msg) override;
    void trackbadisp(kvn::webmsg_t const & msg) override;
    void trackbadmsg(kvn::webmsg_t const & msg) override;

private:
    struct entry_t {
        session_p session;
    };
    static std::uint64_t millis(kvn::period_t const & p);
    void readsettings();
    bool queuerequest(kvn::webmsg_t & request, session_p const & session);
    bool wakesession(session_p const & session);
    bool stopsession(session_p const & session);
    // Whether the session has been idle beyond the limit that fits it.
    bool isexpired(session_t const & session) const;
    // The 503 reply on a connection the server has let go of, which then
    // closes with the request.
    void refuserequest(kvn::webmsg_t & request, kvn::stream_t & conn, kvn::string_t const & client);

    kvn::config_t configuration;
    std::list<entry_t> sessions_;
    std::uint32_t maxsessions_ = defaultmaxsessions;
    kvn::string_t proxy_;
    std::uint64_t lastreapms_ = 0;
    std::atomic<std::uint64_t> guestidlems_;
    std::atomic<std::uint64_t> clientwaitms_;
    std::atomic<std::uint64_t> useridlems_;
};
