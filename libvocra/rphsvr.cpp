// The phone-line service and its per-connection servers: the socket, pass
// phrase and served peers of the configuration, and the decoding of each
// numbered request into an operation of the server's own phone line.
#include "rphsvr.h"

#include <memory>

#include "adt/containers/adtmap.h"
#include "adt/files/adtadr.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "adt/handles/adttpl.h"
#include "adt/text/adtpth.h"
#include "adt/types/adterr.h"
#include "dbalog.h"
#include "dbautl.h"
#include "net/netcgi.h"
#include "rdbrpc.h"
#include "registry/adtgen.h"
#include "rphcli.h"

using namespace kvn;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

typeset_t<typepair_t<rphsvc_t, rpcsvc_t>, typepair_t<rphserver_t, rpcsvr_t>> const servicetypes([] {
    writelog(log_error, s8("rphsvr"), s8("the phone-line service's types are not registered"));
});

bool aslist(union_t const & arg, variant_t & list) { return rdbrpc::aslist(arg, list); }

template <class T>
bool itemof(variant_t const & list, std::uint32_t i, T & out) {
    return rdbrpc::getitem(list, i, lvalue_t(out));
}

template <class T>
bool single(union_t const & arg, T & out) {
    return rdbrpc::readsingle(arg, lvalue_t(out));
}

void answer(union_t & result, bool value) { result.setvalue(rvalue_t(bool1_t(value))); }

}  // namespace

// ---- the service -----------------------------------------------------------------------------

rphsvc_t const & rphsvc_t::sample() {
    static rphsvc_t const s;
    return s;
}

rphsvc_t::rphsvc_t() : rpcsvc_t(rphserver_t::getdt(), serviceinfo_t()), config_() {}

rphsvc_t::rphsvc_t(rphsvc_t const & other) : rpcsvc_t(other), config_(other.config_), peers_(other.peers_) {}

rphsvc_t & rphsvc_t::operator=(rphsvc_t const & other) {
    if (this == &other) return *this;
    rpcsvc_t::operator=(other);
    config_ = other.config_;
    peers_ = other.peers_;
    return *this;
}

rphsvc_t::~rphsvc_t() noexcept(false) { haltownloop(); }

bool rphsvc_t::readsocketinfo(socket_t & socket, string_t & phrase) {
    path_t base;
    if (!getbasepath(base)) return false;
    config_ = config_t();
    if (!config_.loadfrom(file_t(base, s8("qorvtel.cfg")))) return false;
    map_t items;
    if (!config_.getentmap(s8("main"), s8("rphsvr"), s8("="), s8("&"), false, items)) return false;
    string_t const service = rdbrpc::configitem(items, "service");
    // Without a host the socket listens on the loopback address alone.
    string_t const host = rdbrpc::configitem(items, "host");
    std::uint32_t const port = str2num(rdbrpc::configitem(items, "port"));
    // Port 0 asks the system for a free one.
    std::uint32_t const portflags = (port & 0xFFFFu) == 0 ? std::uint32_t(adf_port0) : 0u;
    address_t where(service, host, std::int32_t(port & 0xFFFFu), asp_ipv4, portflags);
    where.setflag(adf_reuse, true);
    socket = socket_t(where, skt_stream, 10);
    // A peer can dial and record on the line and sends calling-card
    // numbers: every connection is enciphered.
    string_t const given = rdbrpc::configitem(items, "phrase");
    phrase = given.isempty() ? rphclient_t::getstdphrase() : given;
    string_t peers = rdbrpc::configitem(items, "peers");
    if (peers.isempty()) peers = s8("127.0.0.1");
    vector_t list;
    peers.tokenize(s8(","), false, list);
    peers_ = list;
    return true;
}

bool rphsvc_t::renewsocket(socket_t & socket, string_t & phrase) { return readsocketinfo(socket, phrase); }

bool rphsvc_t::ispeerallowed(address_t const & peer) const {
    // The host part comes as "//" and the host.
    string_t host = peer.getpath(adi_host).getfulltext();
    host.ltrimin(s8("/"));
    if (host.isempty()) return false;
    for (std::uint32_t i = 0; i < peers_.getcount(); ++i) {
        string_t one;
        if (!peers_.geteltat(i, lvalue_t(one), true)) continue;
        one.ltrimin(s8(" \t"));
        one.rtrimin(s8(" \t"));
        if (one == host) return true;
    }
    return false;
}

bool rphsvc_t::createserver(serverinfo_t & info, server_p & server) {
    if (!ispeerallowed(info.peer)) return false;
    return rpcsvc_t::createserver(info, server);
}

bool rphsvc_t::serviceidle() {
    // The base waits for a client, a control or a server that ended.
    return rpcsvc_t::serviceidle();
}

void rphsvc_t::trackdenied(address_t const & peer, stream_p const &) {
    writelog(log_warning, s8("Denying rph connection to ") + peer.getpath(adi_host | adi_port).getfulltext());
}

// ---- the server ------------------------------------------------------------------------------

rphserver_t const & rphserver_t::sample() {
    static rphserver_t const s;
    return s;
}

rphserver_t::rphserver_t() : rpcsvr_t(), phone_() { declare(); }

rphserver_t::rphserver_t(serverinfo_t const & info) : rpcsvr_t(info), phone_() { declare(); }

rphserver_t::rphserver_t(rphserver_t const & other) : rpcsvr_t(other), phone_() {}

rphserver_t & rphserver_t::operator=(rphserver_t const & other) {
    if (this == &other) return *this;
    rpcsvr_t::operator=(other);
    return *this;
}

rphserver_t::~rphserver_t() noexcept(false) {
    // The loop runs this class's handlers: it ends while they are here.
    haltownloop();
    phone_.stopphone();
}

void rphserver_t::declare() {
    for (std::uint32_t code :
         {rph_isready, rph_isbcasting, rph_hassupdev, rph_getrundemo, rph_getvolume, rph_getstate, rph_getdevname,
          rph_stopphone, rph_pausephone, rph_resumephone, rph_perform, rph_polldev})
        addfunction(rpv_execute, code, tid_xword);
    for (std::uint32_t code : {rph_setdevinfo, rph_setenv, rph_sendbcast, rph_performparams, rph_doxform})
        addfunction(rpv_execute, code, tid_variant);
    addfunction(rpv_execute, rph_islocalno, tid_string);
    addfunction(rpv_execute, rph_onestep, tid_bool1);
}

server_p rphserver_t::createinstance(serverinfo_t const & info) {
    server_p made(rphserver_t(info), true);
    made->setqueuelimit(100);
    return made;
}

bool rphserver_t::getparams(union_t const & argument, variant_t & list) { return aslist(argument, list); }

bool rphserver_t::serveridle() { return rpcsvr_t::serveridle(); }

bool rphserver_t::onexecute(std::uint32_t code, union_t const & arg, union_t & result) {
    switch (code) {
        case rph_isready:
            answer(result, phone_.isready());
            return true;
        case rph_isbcasting:
            answer(result, phone_.isbcasting());
            return true;
        case rph_hassupdev:
            answer(result, phone_.hassupdev());
            return true;
        case rph_getrundemo:
            answer(result, phone_.getrundemo());
            return true;
        case rph_stopphone:
            answer(result, phone_.stopphone());
            return true;
        case rph_pausephone:
            answer(result, phone_.pausephone());
            return true;
        case rph_resumephone:
            answer(result, phone_.resumephone());
            return true;
        case rph_getvolume:
            result = rphclient_t::wrap(phone_.getvolume());
            return true;
        case rph_getstate:
            result = rphclient_t::wrap(phone_.getstate());
            return true;
        case rph_getdevname:
            result.setvalue(rvalue_t(phone_.getdevname()));
            return true;
        case rph_islocalno: {
            string_t number;
            if (!single(arg, number)) return false;
            answer(result, phone_.islocalno(number));
            return true;
        }
        case rph_setdevinfo: {
            variant_t list;
            xword_t count = 0u;
            vector_t phones;
            if (!aslist(arg, list) || !itemof(list, 0, count) || !itemof(list, 1, phones)) return false;
            phone_.setdevinfo(count, phones);
            answer(result, true);
            return true;
        }
        case rph_setenv: {
            variant_t list;
            union_t packed;
            lcadata_t lca;
            cgienv_t form;
            bool1_t scan = false;
            if (!aslist(arg, list) || !rphclient_t::getnested(list, 0, packed) || !rphclient_t::unwrap(packed, lca) ||
                !itemof(list, 1, form) || !itemof(list, 2, scan))
                return false;
            answer(result, phone_.setenv(lca, form, scan));
            return true;
        }
        case rph_sendbcast: {
            variant_t list;
            bool1_t wait = false;
            string_t number;
            variant_t params;
            if (!aslist(arg, list) || !itemof(list, 0, wait) || !itemof(list, 1, number) || !itemof(list, 2, params))
                return false;
            answer(result, phone_.sendbcast(wait, number, params));
            return true;
        }
        case rph_perform: {
            xword_t op = 0u;
            if (!single(arg, op)) return false;
            answer(result, phone_.perform(lineop_t(std::uint32_t(op))));
            return true;
        }
        case rph_performparams: {
            variant_t list;
            xword_t op = 0u;
            variant_t params;
            if (!aslist(arg, list) || !itemof(list, 0, op) || !itemof(list, 1, params)) return false;
            answer(result, phone_.perform(lineop_t(std::uint32_t(op)), params));
            return true;
        }
        case rph_onestep: {
            bool1_t nowait = false;
            if (!single(arg, nowait)) return false;
            phone_.onestep(nowait);
            answer(result, true);
            return true;
        }
        case rph_polldev: {
            xword_t seconds = 0u;
            if (!single(arg, seconds)) return false;
            // A peer's count holds this server's thread: it is bounded.
            std::uint32_t const s = seconds;
            phone_.polldev(s < maxpollsecs ? s : maxpollsecs);
            answer(result, true);
            return true;
        }
        case rph_doxform: {
            variant_t list;
            string_t number;
            bool1_t rules = false;
            if (!aslist(arg, list) || !itemof(list, 0, number) || !itemof(list, 1, rules)) return false;
            bool const ok = phone_.doxform(number, rules);
            variant_t out;
            out += rvalue_t(bool1_t(ok));
            out += rvalue_t(number);
            result = union_t(rvalue_t(out));
            return true;
        }
        default:
            return false;
    }
}
