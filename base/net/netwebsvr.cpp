// The HTTP service and server: making servers through the registry; reading
// each request with the server's bounds, refusing what cannot be read with
// the error reply that fits and closing; the peer's address in place of the
// client's own claims; dispatch; and the writers, which gather a reply's
// header block and send it with the first body bytes, closing the
// connection after a reply that cannot say where it ends.
#include <cstring>
#include <string>

#include "adt/types/adterr.h"
#include "net/netweb.h"
#include "net/netwebkit.h"

namespace kvn {

namespace {

std::string const crlf = "\r\n";

using webtext::hasbreak;
using webtext::lit;
using webtext::millisof;
using webtext::nowms;
using webtext::textbytes;

// The error reply that a fault of a request's parse gets; 0 for none (the
// peer has gone, or the server is ending).
weberr_t replyto(webfault_t fault) noexcept {
    switch (fault) {
        case wft_firstline:
        case wft_hdrsize:
        case wft_lengths:
            return wer_badrequest;
        case wft_linelong:
            return wer_uritoolong;
        case wft_hdrtime:
        case wft_bodytime:
            return wer_requesttimeout;
        case wft_length:
            return wer_entitytoolarge;
        case wft_storage:
            return wer_internalerror;
        default:
            return weberr_t(0);
    }
}

// Whether the client asks the connection to close after the reply: it says
// so, or speaks HTTP/1.0 without asking to keep it, or another version.
bool wantsclose(webmsg_t const & msg) {
    if (msg.hashdrtoken(whd_connection, lit("close"))) return true;
    std::string version = textbytes(msg.getversn());
    while (!version.empty() && (version.back() == '\r' || version.back() == '\n')) version.pop_back();
    if (version == "HTTP/1.1") return false;
    if (version == "HTTP/1.0") return !msg.hashdrtoken(whd_connection, lit("keep-alive"));
    return true;
}

}  // namespace

// ---- the service -------------------------------------------------------------------------

websvc_t const & websvc_t::sample() {
    static websvc_t const s;
    return s;
}

websvc_t::websvc_t() = default;

websvc_t::websvc_t(typeid_t servertype, serviceinfo_t const & info) : service_t(servertype, info) {}

websvc_t::websvc_t(websvc_t const & other) = default;

websvc_t & websvc_t::operator=(websvc_t const & other) {
    if (this != &other) service_t::operator=(other);
    return *this;
}

websvc_t::~websvc_t() noexcept(false) {
    // The loop calls this class's members: it ends before they go.
    haltownloop();
}

bool websvc_t::createserver(serverinfo_t & info, server_p & server) {
    return makeserver(getservertype(), info, server, tid_websvr);
}

// ---- the server ---------------------------------------------------------------------------

// The server as the parses of its requests see it: its wake line, and
// whether it is told to end.
class websvr_t::waiter_t : public webwait_t {
public:
    explicit waiter_t(websvr_t & server) noexcept : server_(server) {}
    sockwake_t * getwake() const override { return server_.readywake() ? &server_.getwake() : nullptr; }
    bool isover() const override { return server_.getdone() || server_.getstopcond().testtrue(); }

private:
    websvr_t & server_;
};

websvr_t const & websvr_t::sample() {
    static websvr_t const s;
    return s;
}

websvr_t::websvr_t() : webflags_(0), bodyidlems_(millisof(webmsg_t::getstdbodyidle())) {}

websvr_t::websvr_t(serverinfo_t const & info)
    : servlet_t(info), webflags_(0), bodyidlems_(millisof(webmsg_t::getstdbodyidle())) {}

websvr_t::websvr_t(websvr_t const & other)
    : servlet_t(other),
      webflags_(other.webflags_.echo()),
      hdrbytes_(other.hdrbytes_.load()),
      bodyidlems_(other.bodyidlems_.load()) {}

websvr_t & websvr_t::operator=(websvr_t const & other) {
    if (this == &other) return *this;
    servlet_t::operator=(other);
    webflags_.exchange(other.webflags_.echo());
    hdrbytes_.store(other.hdrbytes_.load());
    bodyidlems_.store(other.bodyidlems_.load());
    return *this;
}

websvr_t::~websvr_t() noexcept(false) {
    // The loop calls this class's members: it ends before they go.
    haltownloop();
}

server_p websvr_t::createinstance(serverinfo_t const & info) { return server_p(websvr_t(info), true); }

period_t websvr_t::getbodyidle() const { return period_t(double(bodyidlems_.load()), itv_millisec); }
void websvr_t::setbodyidle(period_t const & p) { bodyidlems_.store(millisof(p)); }

void websvr_t::setflags(std::uint32_t mask, bool on) noexcept { setflagsonoff(on ? mask : 0u, on ? 0u : mask); }

void websvr_t::setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept {
    std::uint32_t now = webflags_.echo();
    for (;;) {
        std::uint32_t const was = webflags_.test(now, (now | on) & ~off);
        if (was == now) return;
        now = was;
    }
}

string_t websvr_t::peertext() {
    // The peer is the server's for its life.
    if (!peer_.isempty()) return peer_;
    string_t text = getpeerad(adi_host).getfulltext();
    while (!text.isempty() && text.getord(0) == '/') text.ltrim(1);
    peer_ = text;
    return text;
}

// ---- a request ----------------------------------------------------------------------------

bool websvr_t::pullrequest() {
    webmsg_t msg;
    bool const served = input(msg);
    // A further request that came with this one is read at once.
    return served || carrying();
}

bool websvr_t::pullclient() {
    // The bytes in hand belong to the present connection: another one taken
    // now would drop them.
    if (carrying()) return false;
    return servlet_t::pullclient();
}

bool websvr_t::carrying() { return carry_.getsize() != 0 && carryfrom_ == getstrmhdl(true); }

bool websvr_t::input(webmsg_t & msg) {
    stream_t * conn = getstrmptr(true);
    if (conn == nullptr) return false;
    if (conn != carryfrom_) {
        carry_ = buffer_t();
        carryfrom_ = conn;
    }
    lines_.clear();
    reply_ = reply_t{};
    claimedfor_ = string_t();
    msg.sethdrbytes(gethdrbytes());
    msg.sethdrtimeo(getrtimeo());
    msg.setbodyidle(getbodyidle());
    waiter_t const waiter(*this);
    if (!msg.parse(*conn, carry_, &waiter)) {
        if (msg.getfault() != wft_nothing) refuse(msg);
        return false;
    }
    setdateline(true, false);
    if (msg.isresponse()) return true;

    // A transfer coding is not read here, so the request's end is unknown.
    if (!msg.gethdrvalue(whd_transferencoding).isempty()) {
        if (isconnected()) senderror(wer_notimplemented);
        trackbadmsg(msg);
        closestream();
        carry_ = buffer_t();
        return false;
    }
    // The client's address is the one the server knows.
    string_t const peer = peertext();
    // Kept only when it came once: two lines would run together here.
    if (msg.counthdrvalues(lit("x-forwarded-for")) == 1) claimedfor_ = msg.getxhdrvalue(lit("x-forwarded-for"));
    msg.insheader(lit("x-peer"), peer, true);
    msg.insheader(lit("x-forwarded-for"), peer, true);

    reply_.asked = wantsclose(msg);
    reply_.head = msg.getreqtype() == wrq_head;
    bool const handled = dispatch(msg);
    if (!handled) trackbadisp(msg);
    endrequest();
    // Nothing was said to a request that was not dealt with: the client
    // learns it from the close.
    if (!handled && !reply_.started) closestream();
    return false;
}

void websvr_t::refuse(webmsg_t const & msg) {
    lines_.clear();
    reply_ = reply_t{};
    weberr_t const code = replyto(msg.getfault());
    if (code != 0 && isconnected()) {
        try {
            senderror(code);
        } catch (error_t const &) {}
    }
    trackbadmsg(msg);
    closestream();
    carry_ = buffer_t();
}

void websvr_t::endrequest() {
    flushlines();
    // A reply that cannot say where it ends, a header block left open, a
    // client that asked, a server that is done: the connection closes.
    if (reply_.close || (reply_.started && !reply_.ended) || getdone()) {
        closestream();
        carry_ = buffer_t();
    }
}

bool websvr_t::dispatch(webmsg_t &) {
    sendnocontent();
    setdone(true);
    return true;
}

bool websvr_t::output(webmsg_t & msg) {
    if (!flushlines()) return false;
    return dumpfrom(msg, 0) != 0;
}

bool websvr_t::sendrecv(bool, webmsg_t & request, webmsg_t & response) {
    if (request.isresponse() || !output(request)) return false;
    if (request.getreqtype() == wrq_head) response.setnobody(true);
    std::uint64_t const deadline = nowms() + millisof(getrtimeo());
    waiter_t const waiter(*this);
    for (;;) {
        if (input(response)) return response.isresponse();
        if (!serveridle() || !isconnected()) return false;
        std::uint64_t const now = nowms();
        if (now >= deadline) return false;
        stream_t * conn = getstrmptr(true);
        auto * sock = conn == nullptr ? nullptr : dynamic_cast<sockterm_t *>(conn->getterminal(true));
        sockwake_t * wake = waiter.getwake();
        if (sock == nullptr) return false;
        period_t const left(double(deadline - now), itv_millisec);
        std::uint32_t const ready = wake != nullptr ? sock->poll(skr_read, left, *wake) : sock->poll(skr_read, left);
        if ((ready & skr_wake) != 0) {
            wake->clear();
            if (waiter.isover()) return false;
        }
    }
}

void websvr_t::closestream() {
    try {
        flushlines();
    } catch (error_t const &) {}
    lines_.clear();
    servlet_t::closestream();
}

void websvr_t::deferstream(stream_t & target) {
    try {
        flushlines();
    } catch (error_t const &) {}
    lines_.clear();
    servlet_t::deferstream(target);
}

// ---- the writers -------------------------------------------------------------------------------

bool websvr_t::headonly() const noexcept { return reply_.head && reply_.started && reply_.ended; }

bool websvr_t::putline(std::string const & line) {
    if (getstrmref().isnil()) KVN_RAISE(err_nilhdl);
    lines_ += line;
    return true;
}

bool websvr_t::sendbytes(void const * p, std::size_t n) {
    if (n == 0) return true;
    buffer_t const bytes(p, std::uint32_t(n));
    ucard_t count = n;
    return servlet_t::writebuf(bytes, count) && count == n;
}

bool websvr_t::flushlines() {
    if (lines_.empty()) return true;
    std::string lines;
    lines.swap(lines_);
    return sendbytes(lines.data(), lines.size());
}

bool websvr_t::writebuf(buffer_t const & buffer, ucard_t & count) {
    if (getstrmref().isnil()) KVN_RAISE(err_nilhdl);
    if (count > buffer.getsize()) count = buffer.getsize();
    ucard_t const want = count;
    if (headonly()) return flushlines();
    // A small body goes in one write with the header lines before it.
    if (!lines_.empty() && want <= webmsg_t::block) {
        std::string whole;
        whole.swap(lines_);
        if (want != 0) whole.append(static_cast<char const *>(buffer.gethdl()), std::size_t(want));
        bool const sent = sendbytes(whole.data(), whole.size());
        count = sent ? want : 0;
        return sent;
    }
    if (!flushlines()) {
        count = 0;
        return false;
    }
    if (want == 0) return true;
    return servlet_t::writebuf(buffer, count) && count == want;
}

bool websvr_t::writetext(string_t const & text) {
    if (text.isempty()) return true;
    std::string const bytes = textbytes(text);
    buffer_t const b(bytes.data(), std::uint32_t(bytes.size()));
    ucard_t count = bytes.size();
    return writebuf(b, count) && count == bytes.size();
}

ucard_t websvr_t::dumpfrom(streak_t & source, std::uint32_t block) {
    if (getstrmref().isnil()) KVN_RAISE(err_nilhdl);
    if (!flushlines()) return 0;
    if (headonly()) {
        ucard_t size = 0;
        if (!source.getcapacity(size) || size < source.getfinger().getpos()) return 0;
        return size - source.getfinger().getpos();
    }
    stream_t * conn = nullptr;
    if (!lockstream(conn)) return 0;
    ucard_t copied = 0;
    try {
        copied = conn->dumpfrom(source, block);
    } catch (...) {
        unlockstream();
        throw;
    }
    unlockstream();
    if (copied != 0) setdateline(false, true);
    return copied;
}

bool websvr_t::sendstatus(weberr_t code, string_t const & version) {
    std::string const text = textbytes(webmsg_t::geterrtext(code));
    std::uint32_t const number = webmsg_t::geterrcode(code);
    std::string const v = version.isempty() ? std::string("HTTP/1.1") : textbytes(version);
    if (hasbreak(v)) return false;
    reply_.started = true;
    reply_.bodyless = number < 200 || number == 204 || number == 304;
    reply_.length = false;
    reply_.closing = false;
    reply_.ended = number < 200;
    return putline(v + " " + std::to_string(number) + " " + text + crlf);
}

bool websvr_t::sendheader(webhdr_t id, string_t const & value) {
    std::string const name = textbytes(webmsg_t::gethdrname(id));
    std::string const v = textbytes(value);
    if (hasbreak(v)) return false;
    if (id == whd_contentlength) reply_.length = true;
    if (id == whd_connection && webtext::hastoken(v, "close")) {
        reply_.closing = true;
        reply_.close = true;
    }
    return putline(name + ": " + v + crlf);
}

bool websvr_t::sendheaderend() {
    if (reply_.started && !reply_.ended) {
        // Without a length a body ends only where the connection does.
        bool const framed = reply_.length || reply_.bodyless || reply_.head;
        if (reply_.asked || !framed) {
            if (!reply_.closing && !putline("connection: close" + crlf)) return false;
            reply_.closing = true;
            reply_.close = true;
        }
        reply_.ended = true;
    }
    return putline(crlf);
}

bool websvr_t::sendnocontent() { return sendstatus(wer_nocontent, string_t()) && sendheaderend(); }

bool websvr_t::sendredirect(string_t const & location) {
    if (hasbreak(textbytes(location))) return false;
    return sendstatus(wer_found, string_t()) && sendheader(whd_location, location) &&
           sendheader(whd_contentlength, lit("0")) && sendheaderend();
}

bool websvr_t::sendnocacheheaders() {
    return sendstatus(wer_ok, string_t()) && sendheader(whd_expires, lit("0")) &&
           sendheader(whd_pragma, lit("no-cache")) && sendheader(whd_cachecontrol, lit("no-cache"));
}

bool websvr_t::senderror(weberr_t code) {
    lines_.clear();
    return sendstatus(code, string_t()) && sendheader(whd_contentlength, lit("0")) &&
           sendheader(whd_connection, lit("close")) && sendheaderend() && flushlines();
}

}  // namespace kvn
