// hostsvc_t: the program's HTTP listening service, one per process, held by
// the program's start-up for the life of the process. It loads "qorvtel.cfg"
// from the base folder at every start, powers the process's database client
// up and down with its thread, starts and stops the phone-line service with
// itself when the configuration asks for it, listens on the configured host
// and port (127.0.0.1 when the entry names no host) and gives every client
// host an HTTP connection server of its own (hostsvr_t), which reads the
// requests and hands them to the browser sessions.
#pragma once

#include <atomic>
#include <cstdint>

#include "adt/files/adtadr.h"
#include "adt/files/adtcfg.h"
#include "adt/system/adtatm.h"
#include "adt/system/adtlck.h"
#include "adt/time/adtprd.h"
#include "net/netweb.h"
#include "rphsvr.h"

namespace kvn {
class file_t;
}

inline constexpr kvn::typeid_t tid_hostsvc = kvn::typeid_t(3029);

class hostsvc_t : public kvn::websvc_t {
    KVN_IDENTITY(tid_hostsvc)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static hostsvc_t const & sample();
    // As the library's services compare.
    static kvn::bias_t compare(hostsvc_t const & a, hostsvc_t const & b) { return a.comparewith(b); }

    // Bit of the flags: the phone-line service runs with this service (the
    // item "rphsvr" of the entry "http" is not 0).
    static constexpr std::uint32_t hf_rphsvr = 2;

    // Flags 0, an empty configuration, the connection servers of type
    // hostsvr_t told apart by the client's host.
    hostsvc_t();
    // The base, the flags, the configuration and the limits handed to the
    // servers; the phone-line service is a fresh one.
    hostsvc_t(hostsvc_t const & other);
    // The same, the phone-line service left alone.
    hostsvc_t & operator=(hostsvc_t const & other);
    // Kills and joins a thread still running, then the members go.
    ~hostsvc_t() noexcept(false) override;

    // ---- configuration and flags ----
    // Reloads "qorvtel.cfg" from the base folder (the library's cached
    // folders and host read again first) and sets or clears hf_rphsvr from
    // the item "rphsvr" of the entry "http". False when the base folder, the
    // file or the entry is missing; the flags are then as they were.
    // REQUIRES: the service thread is not running (start and restart call it
    // before they start it).
    bool loadconfig();
    kvn::config_t const & getconfig() const noexcept { return configuration; }
    std::uint32_t getflags() const noexcept { return flags.echo(); }
    bool hasflag(std::uint32_t bits) const noexcept { return (flags.echo() & bits) != 0; }
    // Sets (on) or clears the bits by one exchange, keeping the other bits.
    void setflag(std::uint32_t bits, bool on) noexcept;

    // The port the listening socket is bound to, known once a start has
    // opened it (0 before); a configured port 0 lets the system choose one.
    std::uint16_t getport() const noexcept { return port_.load(); }
    // The listening socket's address as bound by the last start; empty
    // before one.
    kvn::address_t getlistenaddress() const;

    // ---- what every connection server it makes is given ----
    // How long a session without a logged-in user may stay idle before its
    // server ends it (120 seconds by default).
    void setguestidle(kvn::period_t const & p);
    kvn::period_t getguestidle() const;
    // How long a server without an open connection waits for another one of
    // its client (120 seconds by default).
    void setclientwait(kvn::period_t const & p);
    kvn::period_t getclientwait() const;
    // How long a server that reads no request, and a session of a logged-in
    // user, may stay idle (30 minutes by default).
    void setuseridle(kvn::period_t const & p);
    kvn::period_t getuseridle() const;

    rphsvc_t & getphoneservice() noexcept { return phone; }

protected:
    // ---- the controls ----
    // Loads the configuration, starts the phone-line service when
    // hf_rphsvr is set, then the service thread, which acknowledges once
    // the database client has powered up and the socket listens.
    bool start(bool nowait) override;
    // The phone-line service first (stopped and joined) when the last start
    // started it, then the service thread (stopped and joined).
    bool stop(bool nowait) override;
    bool pause(bool nowait) override;
    bool resume(bool nowait) override;
    // Stop, join, start: the configuration is read again.
    bool restart(bool nowait) override;

    // ---- the service thread ----
    // The listening socket from the entry "http": its service, host (the
    // loopback address when none is named) and port, a backlog of 10, no
    // pass phrase; then the database client powers up with the whole
    // configuration, and the answer is whether it did.
    bool renewsocket(kvn::socket_t & socket, kvn::string_t & phrase) override;
    bool serviceinit() override;
    // Closes the socket, then shuts the database client down.
    void servicetini() override;
    bool serviceidle() override { return websvc_t::serviceidle(); }
    // Every server stays listed until its thread has ended.
    bool trackstatus(kvn::server_p const &) override { return true; }
    // "Http connection botched." with the server's peer, and the service
    // goes on.
    bool trackbotched(kvn::server_p const & server) override;
    // "Http connection denied." with the peer's host.
    void trackdenied(kvn::address_t const & peer, kvn::stream_p const & stream) override;
    // The configuration goes with the server information; the new server
    // gets the service's limits before it starts.
    bool createserver(kvn::serverinfo_t & info, kvn::server_p & server) override;
    void serverlisted(kvn::pos_t const & pos, kvn::server_p const & server) override {
        websvc_t::serverlisted(pos, server);
    }
    void serverdelisted(kvn::pos_t const & pos, kvn::server_p const & server) override {
        websvc_t::serverdelisted(pos, server);
    }

private:
    // On the service thread, once the socket listens: the configuration the
    // servers get, whose entry "http" names the host and port the socket
    // took where the file names none (an empty host, port 0).
    void settleserverconfig(std::uint16_t port);

    kvn::atomval_t flags;
    kvn::config_t configuration;
    kvn::config_t serverconfig_;
    rphsvc_t phone;
    std::atomic<std::uint16_t> port_{0};
    // Guards listen_, which the service thread sets as it opens the socket.
    mutable kvn::mutex_t listenlock_;
    kvn::address_t listen_;
    std::atomic<std::uint64_t> guestidlems_;
    std::atomic<std::uint64_t> clientwaitms_;
    std::atomic<std::uint64_t> useridlems_;
};

// Points file at name in the program's home folder; false when the home
// folder cannot be told.
bool gethomefile(kvn::string_t const & name, kvn::file_t & file);
