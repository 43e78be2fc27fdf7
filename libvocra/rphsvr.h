// The phone-line service: lends this computer's phone lines to the
// phone-line clients of others. rphsvc_t listens on the socket of the entry
// "rphsvr" of the configuration and makes one rphserver_t per accepted
// connection; each server owns a phone line of its own and drives it by the
// numbered functions of rphcli.h.
//
// The service listens on the loopback address unless the entry names a
// host, enciphers every connection with the configured pass phrase, and
// serves only the peers the entry lists (by default this computer alone),
// since a peer can dial out and play and record sound on the line.
#pragma once

#include <cstdint>

#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"
#include "adt/containers/adtvnt.h"
#include "adt/files/adtcfg.h"
#include "adt/services/adtrpc.h"
#include "pholin.h"
#include "vocdef.h"

class VOCRA_API rphsvc_t : public kvn::rpcsvc_t {
    KVN_IDENTITY(kvn::typeid_t(3036))

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static rphsvc_t const & sample();
    static kvn::bias_t compare(rphsvc_t const & a, rphsvc_t const & b) { return a.comparewith(b); }

    rphsvc_t();
    rphsvc_t(rphsvc_t const & other);
    rphsvc_t & operator=(rphsvc_t const & other);
    ~rphsvc_t() noexcept(false) override;

    // The listening socket and the pass phrase from "qorvtel.cfg" of the
    // base folder; false when the folder, the file or the entry is missing.
    bool readsocketinfo(kvn::socket_t & socket, kvn::string_t & phrase);
    // Whether the peer's host is one the service was told to serve.
    bool ispeerallowed(kvn::address_t const & peer) const;

protected:
    bool renewsocket(kvn::socket_t & socket, kvn::string_t & phrase) override;
    void servicetini() override { rpcsvc_t::servicetini(); }
    bool serviceinit() override { return rpcsvc_t::serviceinit(); }
    bool serviceidle() override;
    bool trackstatus(kvn::server_p const &) override { return true; }
    bool trackbotched(kvn::server_p const &) override { return true; }
    void trackdenied(kvn::address_t const & peer, kvn::stream_p const & stream) override;
    // A peer not served is refused before a server is made.
    bool createserver(kvn::serverinfo_t & info, kvn::server_p & server) override;

private:
    kvn::config_t config_;
    // The hosts served, read with the socket.
    kvn::vector_t peers_;
};

class VOCRA_API rphserver_t : public kvn::rpcsvr_t {
    KVN_IDENTITY(kvn::typeid_t(3037))

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static rphserver_t const & sample();
    static kvn::bias_t compare(rphserver_t const &, rphserver_t const &) noexcept { return kvn::bias_t(); }

    // The longest wait for the device a peer may ask of one poll.
    static constexpr std::uint32_t maxpollsecs = 300;

    rphserver_t();
    explicit rphserver_t(kvn::serverinfo_t const & info);
    // The server part; a fresh phone line.
    rphserver_t(rphserver_t const & other);
    // The server part only.
    rphserver_t & operator=(rphserver_t const & other);
    // Stops the phone line.
    ~rphserver_t() noexcept(false) override;

    kvn::server_p createinstance(kvn::serverinfo_t const & info) override;

    static bool getparams(kvn::union_t const & argument, kvn::variant_t & list);

    // The request decoder, open to the tests and the fuzz harness.
    bool execute(std::uint32_t code, kvn::union_t const & arg, kvn::union_t & result) {
        return onexecute(code, arg, result);
    }
    pholin_t & getphone() noexcept { return phone_; }

protected:
    void servertini() override { rpcsvr_t::servertini(); }
    bool serverinit() override { return rpcsvr_t::serverinit(); }
    bool serveridle() override;
    bool onperform(std::uint32_t) override { return false; }
    bool onquery(std::uint32_t, kvn::union_t &) override { return false; }
    bool onnotify(std::uint32_t, kvn::union_t const &) override { return false; }
    bool onexecute(std::uint32_t code, kvn::union_t const & arg, kvn::union_t & result) override;

private:
    void declare();

    pholin_t phone_;
};
