// The HTTP client: connecting its stream, the request writers, reading a
// response with the message's parser while waiting on the connection, and
// fetch, a whole GET in one call.
#include <string>

#include "adt/services/adtsvccli.h"
#include "adt/types/adterr.h"
#include "net/netweb.h"
#include "net/netwebkit.h"

namespace kvn {

namespace {

std::string const crlf = "\r\n";

using webtext::hasbreak;
using webtext::millisof;
using webtext::nowms;
using webtext::textbytes;

}  // namespace

webcli_t const & webcli_t::sample() {
    static webcli_t const s;
    return s;
}

webcli_t::webcli_t() : rtimeo_(getstdrtimeo()) {}

webcli_t::webcli_t(stream_p const & stream, period_t const & rtimeo) : rtimeo_(rtimeo), stream_(stream) {}

webcli_t::~webcli_t() = default;

// The stream is one connection whoever holds it: it is reached without a
// copy on write.
stream_t * webcli_t::getstrmptr(bool nilok) {
    if (stream_.isnil()) return stream_.getobjptr(nilok);
    return const_cast<stream_t *>(stream_.getobjhdl(true));
}

stream_t const * webcli_t::getstrmhdl(bool nilok) const { return stream_.getobjhdl(nilok); }

bool webcli_t::isconnected() const { return clientlink::isalive(stream_.getobjhdl(true)); }

void webcli_t::chkisconn() const {
    if (!isconnected()) KVN_RAISE(err_notopen);
}

void webcli_t::chknotconn() const {
    if (isconnected()) KVN_RAISE(err_inuse);
}

bool webcli_t::connect() { return clientlink::reopen(getstrmptr(true)); }

bool webcli_t::disconnect() {
    stream_t * s = getstrmptr(true);
    return s != nullptr && s->close();
}

bool webcli_t::input(webmsg_t & msg) {
    stream_t * s = getstrmptr(false);
    if (!msg.parse(*s)) {
        if (msg.getfault() != wft_nothing) trackbadmsg(msg);
        return false;
    }
    if (msg.isrequest()) {
        if (!dispatch(msg)) trackbadisp(msg);
        return false;
    }
    return true;
}

bool webcli_t::output(webmsg_t & msg) { return getstrmptr(false)->dumpfrom(msg, 0) != 0; }

bool webcli_t::pollrecv() {
    webmsg_t msg;
    return input(msg);
}

bool webcli_t::awaitresponse(webmsg_t & response, std::uint64_t deadline) {
    for (;;) {
        if (input(response)) return true;
        // Nothing more comes on a connection that has gone.
        if (!isconnected()) return false;
        std::uint64_t const now = nowms();
        if (now >= deadline) return false;
        getstrmptr(false)->poll(skr_read, period_t(double(deadline - now), itv_millisec));
        if (!onidle()) return false;
    }
}

bool webcli_t::sendrecv(bool, webmsg_t & request, webmsg_t & response) {
    if (request.isresponse() || !output(request)) return false;
    if (request.getreqtype() == wrq_head) response.setnobody(true);
    return awaitresponse(response, nowms() + millisof(rtimeo_));
}

bool webcli_t::textout(string_t const & text) {
    if (text.isempty()) return true;
    std::string const bytes = textbytes(text);
    buffer_t const b(bytes.data(), std::uint32_t(bytes.size()));
    ucard_t count = bytes.size();
    return getstrmptr(false)->writebuf(b, count) && count == bytes.size();
}

bool webcli_t::sendrequest(webreq_t method, string_t const & uri, string_t const & version) {
    std::string const name = textbytes(webmsg_t::getreqname(method));
    std::string const u = textbytes(uri);
    std::string const v = version.isempty() ? std::string("HTTP/1.1") : textbytes(version);
    if (hasbreak(u) || hasbreak(v)) return false;
    std::string const line = name + " " + u + " " + v + crlf;
    return textout(string_t(strhdl_t(line.data(), 1, std::uint32_t(line.size()))));
}

bool webcli_t::sendheader(webhdr_t id, string_t const & value) {
    std::string const name = textbytes(webmsg_t::gethdrname(id));
    std::string const v = textbytes(value);
    if (hasbreak(v)) return false;
    std::string const line = name + ": " + v + crlf;
    return textout(string_t(strhdl_t(line.data(), 1, std::uint32_t(line.size()))));
}

bool webcli_t::sendheaderend() { return textout(strhdl_t::init("\r\n", 1, 0)); }

bool webcli_t::fetch(string_t const & uri, period_t const & period, string_t const & host, std::uint32_t port,
                     webmsg_t & response) {
    std::uint64_t const ms = millisof(period);
    if (ms == 0 || port > 65535) return false;
    std::uint64_t const deadline = nowms() + ms;
    csockterm_t term(address_t(string_t(), host, std::int32_t(port), asp_ipv4, 0), skt_stream);
    // The connection is made within the period as well.
    if (ms < term.getconnectwait()) term.setconnectwait(ms);
    webcli_t client(stream_p(stream_t(terminal_p(term, true), 0), true), getstdrtimeo());
    if (!client.connect()) return false;
    client.sendrequest(wrq_get, uri, strhdl_t::init("HTTP/1.0", 1, 0));
    client.sendheader(whd_host, host);
    client.sendheader(whd_connection, strhdl_t::init("close", 1, 0));
    client.sendheaderend();
    bool const got = client.awaitresponse(response, deadline);
    client.disconnect();
    return got;
}

}  // namespace kvn
