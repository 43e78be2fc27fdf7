// The RPC service, which makes its servers through the registry, and the
// RPC server: its construction, the packets it reads and writes on its
// current connection under the stream lock, recorded as activity, and its
// handlers.
#include "adt/files/adtskt.h"
#include "adt/services/adtrpc.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"

namespace kvn {

// ---- the service ------------------------------------------------------------------------

rpcsvc_t const & rpcsvc_t::sample() {
    static rpcsvc_t const s;
    return s;
}

rpcsvc_t::rpcsvc_t() = default;

rpcsvc_t::rpcsvc_t(typeid_t servertype, serviceinfo_t const & info) : service_t(servertype, info) {}

rpcsvc_t::rpcsvc_t(rpcsvc_t const & other) = default;

rpcsvc_t & rpcsvc_t::operator=(rpcsvc_t const & other) {
    service_t::operator=(other);
    return *this;
}

rpcsvc_t::~rpcsvc_t() noexcept(false) {
    // The loop calls this class's createserver: it ends while that is here.
    haltownloop();
}

bool rpcsvc_t::createserver(serverinfo_t & info, server_p & server) {
    return makeserver(getservertype(), info, server, tid_rpcsvr);
}

// ---- the server -------------------------------------------------------------------------

rpcsvr_t const & rpcsvr_t::sample() {
    static rpcsvr_t const s;
    return s;
}

rpcsvr_t::rpcsvr_t() = default;

rpcsvr_t::rpcsvr_t(serverinfo_t const & info) : servlet_t(info) {}

rpcsvr_t::rpcsvr_t(rpcsvr_t const & other)
    : servlet_t(other),
      seq_(other.seq_),
      maxpacket_(other.maxpacket_),
      maxnesting_(other.maxnesting_),
      funcs_(other.funcs_) {}

rpcsvr_t & rpcsvr_t::operator=(rpcsvr_t const & other) {
    if (this == &other) return *this;
    servlet_t::operator=(other);
    seq_ = other.seq_;
    maxpacket_ = other.maxpacket_;
    maxnesting_ = other.maxnesting_;
    funcs_ = other.funcs_;
    return *this;
}

rpcsvr_t::~rpcsvr_t() noexcept(false) {
    // The loop calls this class's members: it ends while they are here.
    haltownloop();
}

server_p rpcsvr_t::createinstance(serverinfo_t const & info) { return server_p(rpcsvr_t(info), true); }

rpcwire_t::readres_t rpcsvr_t::readport(packetbuf_t & body, std::uint64_t deadline, bool wakeable) {
    stream_t * current = nullptr;
    if (!lockstream(current)) return rpcwire_t::rd_gone;
    rpcwire_t::readres_t r = rpcwire_t::rd_broken;
    try {
        r = rpcwire_t::readpacket(*current, deadline, maxpacket_, wakeable ? &getwake() : nullptr, body);
    } catch (error_t const &) {
        r = rpcwire_t::rd_broken;
    }
    unlockstream();
    if (r == rpcwire_t::rd_packet) setdateline(true, false);
    // What woke the wait is looked at by the caller and the loop: the post
    // goes, so the next wait waits again.
    if (r == rpcwire_t::rd_woken) getwake().clear();
    return r;
}

bool rpcsvr_t::writeport(buffer_t const & packet) {
    stream_t * current = nullptr;
    if (!lockstream(current)) return false;
    bool written = false;
    try {
        ucard_t n = packet.getsize();
        written = current->writebuf(packet, n) && n == packet.getsize() && current->flush(false);
    } catch (error_t const &) {
        written = false;
    }
    unlockstream();
    if (written) setdateline(false, true);
    return written;
}

bool rpcsvr_t::oncontrol(std::uint32_t, union_t const &, union_t & result) {
    result.destroy();
    return true;
}

bool rpcsvr_t::onperform(std::uint32_t) { return true; }

bool rpcsvr_t::onquery(std::uint32_t, union_t & result) {
    result.destroy();
    return true;
}

bool rpcsvr_t::onnotify(std::uint32_t, union_t const &) { return true; }

bool rpcsvr_t::onexecute(std::uint32_t, union_t const &, union_t & result) {
    result.destroy();
    return true;
}

bool rpcsvr_t::takes(std::uint32_t verb, std::uint32_t code, typeid_t argtype) const {
    if (verb == rpv_control) return rpcfuncs_t::takescontrol(argtype);
    return funcs_.takes(verb, code, argtype);
}

}  // namespace kvn
