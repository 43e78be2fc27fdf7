// The RPC client: its stream, connected again before a call when the
// connection has gone; the packets it reads and writes through that
// stream, with its cipher, recorded on its date line; its settings and its
// handlers of the server's call-backs.
#include "adt/files/adtskt.h"
#include "adt/services/adtrpc.h"
#include "adt/services/adtsvccli.h"
#include "adt/system/adtthd.h"
#include "adt/types/adterr.h"

namespace kvn {

namespace {

// The stream a handle holds, reached without a copy on write: the copies of
// a client share one connection.
stream_t * objof(stream_p const & s) noexcept { return const_cast<stream_t *>(s.getobjhdl(true)); }

}  // namespace

rpccli_t const & rpccli_t::sample() {
    static rpccli_t const s;
    return s;
}

rpccli_t::rpccli_t() : rtimeo_(getstdrtimeo()) {}

rpccli_t::rpccli_t(stream_p const & stream, string_t const & phrase)
    : cipher_(phrase), rtimeo_(getstdrtimeo()), stream_(stream) {}

rpccli_t::rpccli_t(rpccli_t const & other)
    : cipher_(other.cipher_),
      rtimeo_(other.rtimeo_),
      stream_(other.stream_),
      dateline_(other.dateline_),
      maxpacket_(other.maxpacket_),
      maxnesting_(other.maxnesting_),
      funcs_(other.funcs_) {}

rpccli_t & rpccli_t::operator=(rpccli_t const & other) {
    if (this == &other) return *this;
    cipher_ = other.cipher_;
    rtimeo_ = other.rtimeo_;
    stream_ = other.stream_;
    dateline_ = other.dateline_;
    maxpacket_ = other.maxpacket_;
    maxnesting_ = other.maxnesting_;
    funcs_ = other.funcs_;
    return *this;
}

rpccli_t::~rpccli_t() = default;

void rpccli_t::setphrase(string_t const & phrase) {
    string_t own(phrase);
    own.divorce();
    cipher_.setseed(own);
}

// ---- the stream ---------------------------------------------------------------------------

stream_t * rpccli_t::getstrmptr(bool quiet) { return stream_.isnil() ? stream_.getobjptr(quiet) : objof(stream_); }

stream_t const * rpccli_t::getstrmhdl(bool quiet) const { return stream_.getobjhdl(quiet); }

bool rpccli_t::connect() {
    // A connected client is always dropped and opened again.
    try {
        return clientlink::reopen(getstrmptr(true));
    } catch (error_t const &) {
        return false;
    }
}

bool rpccli_t::disconnect() {
    stream_t * s = getstrmptr(true);
    if (s == nullptr) return false;
    try {
        return s->close();
    } catch (error_t const &) {
        return false;
    }
}

bool rpccli_t::isconnected() const { return clientlink::isalive(objof(stream_)); }

void rpccli_t::chkisconn() const {
    if (!isconnected()) system_t::raise("adtrpc", 900, err_notopen);
}

void rpccli_t::chknotconn() const {
    if (isconnected()) system_t::raise("adtrpc", 905, err_inuse);
}

bool rpccli_t::ensureconnected() { return isconnected() || connect(); }

// ---- typed transfers ------------------------------------------------------------------------

bool rpccli_t::readvalue(lvalue_t const & value) {
    try {
        if (!getstrmptr(false)->readvalue(cipher_, value)) return false;
    } catch (error_t const &) {
        return false;
    }
    dateline_.setaccessednow();
    return true;
}

bool rpccli_t::writevalue(rvalue_t const & value) {
    try {
        if (!getstrmptr(false)->writevalue(cipher_, value)) return false;
    } catch (error_t const &) {
        return false;
    }
    dateline_.setmodifiednow();
    return true;
}

bool rpccli_t::readunion(union_t & u) {
    try {
        if (!getstrmptr(false)->readunion(cipher_, u)) return false;
    } catch (error_t const &) {
        return false;
    }
    dateline_.setaccessednow();
    return true;
}

bool rpccli_t::writeunion(union_t const & u) {
    try {
        if (!getstrmptr(false)->writeunion(cipher_, u)) return false;
    } catch (error_t const &) {
        return false;
    }
    dateline_.setmodifiednow();
    return true;
}

// ---- what the protocol reads and writes through -------------------------------------------

rpcwire_t::readres_t rpccli_t::readport(packetbuf_t & body, std::uint64_t deadline, bool) {
    stream_t * s = getstrmptr(true);
    if (s == nullptr) return rpcwire_t::rd_gone;
    rpcwire_t::readres_t r = rpcwire_t::rd_broken;
    try {
        r = rpcwire_t::readpacket(*s, deadline, maxpacket_, nullptr, body);
    } catch (error_t const &) {
        r = rpcwire_t::rd_broken;
    }
    if (r == rpcwire_t::rd_packet) dateline_.setaccessednow();
    return r;
}

bool rpccli_t::writeport(buffer_t const & packet) {
    stream_t * s = getstrmptr(true);
    if (s == nullptr) return false;
    try {
        ucard_t n = packet.getsize();
        if (!s->writebuf(packet, n) || n != packet.getsize() || !s->flush(false)) return false;
    } catch (error_t const &) {
        return false;
    }
    dateline_.setmodifiednow();
    return true;
}

void rpccli_t::dropport() { disconnect(); }

// ---- the call-backs -------------------------------------------------------------------------

bool rpccli_t::oncontrol(std::uint32_t, union_t const &, union_t & result) {
    result.destroy();
    return true;
}

bool rpccli_t::onperform(std::uint32_t) { return true; }

bool rpccli_t::onquery(std::uint32_t, union_t & result) {
    result.destroy();
    return true;
}

bool rpccli_t::onnotify(std::uint32_t, union_t const &) { return true; }

bool rpccli_t::onexecute(std::uint32_t, union_t const &, union_t & result) {
    result.destroy();
    return true;
}

bool rpccli_t::onidle() { return thread_t::yieldcurrent(); }

bool rpccli_t::takes(std::uint32_t verb, std::uint32_t code, typeid_t argtype) const {
    if (verb == rpv_control) return rpcfuncs_t::takescontrol(argtype);
    return funcs_.takes(verb, code, argtype);
}

}  // namespace kvn
