// The mail listening service, the server of one client and the client:
// reading and classifying messages, writing messages and texts, and
// waiting for a reply within the read time-out on the connection itself.
#include <string>

#include "adt/services/adtsvccli.h"
#include "adt/types/adterr.h"
#include "net/netmai.h"
#include "net/netweb.h"
#include "net/netwebkit.h"

namespace kvn {

namespace {

using webtext::millisof;
using webtext::nowms;
using webtext::textbytes;

// The raw lines of a reply as they came, line ends included.
bool rawreply(mailmsg_t & reply, string_t & text) {
    // The text is emptied first, so a failure before the read hands back an empty text. A reply of
    // no bytes is a success.
    text = string_t();
    if (!reply.rewind()) return false;
    ucard_t size = 0;
    if (!reply.getcapacity(size)) return false;
    if (size == 0) return true;
    // The size asked for is that of the whole message, so a shorter read counts as a failure,
    // although text may then hold the part that was read.
    ucard_t const n = reply.readstr(text, std::uint32_t(size), false);
    return n == size;
}

}  // namespace

// ---- the service -------------------------------------------------------------------------

mailsvc_t const & mailsvc_t::sample() {
    static mailsvc_t const s;
    return s;
}

mailsvc_t::mailsvc_t() = default;

mailsvc_t::mailsvc_t(typeid_t servertype, serviceinfo_t const & info) : service_t(servertype, info) {}

mailsvc_t::mailsvc_t(mailsvc_t const & other) = default;

mailsvc_t & mailsvc_t::operator=(mailsvc_t const & other) {
    if (this != &other) service_t::operator=(other);
    return *this;
}

// Declared noexcept(false), so an error raised while the loop is halted can leave the destructor;
// a destructor is noexcept by default and would end the program instead.
mailsvc_t::~mailsvc_t() noexcept(false) {
    // The loop calls this class's members: it ends before they go.
    haltownloop();
}

bool mailsvc_t::createserver(serverinfo_t & info, server_p & server) {
    return makeserver(getservertype(), info, server, tid_mailsvr);
}

// ---- the server ---------------------------------------------------------------------------

// The server as the parses of its messages see it: its wake line, and
// whether it is told to end.
class mailsvr_t::waiter_t : public webwait_t {
public:
    // Keeps a reference to the server and must not outlive it; input makes one on its stack for
    // the length of a single parse.
    explicit waiter_t(mailsvr_t & server) noexcept : server_(server) {}
    // The server's wake line is asked for only once readywake has succeeded; until then the parse
    // gets null and has no line to watch.
    sockwake_t * getwake() const override { return server_.readywake() ? &server_.getwake() : nullptr; }
    bool isover() const override { return server_.getdone() || server_.getstopcond().testtrue(); }

private:
    mailsvr_t & server_;
};

mailsvr_t const & mailsvr_t::sample() {
    static mailsvr_t const s;
    return s;
}

mailsvr_t::mailsvr_t() : mailflags_(0) {}

mailsvr_t::mailsvr_t(serverinfo_t const & info) : servlet_t(info), mailflags_(0) {}

mailsvr_t::mailsvr_t(mailsvr_t const & other) : servlet_t(other), mailflags_(other.mailflags_) {}

mailsvr_t & mailsvr_t::operator=(mailsvr_t const & other) {
    if (this == &other) return *this;
    servlet_t::operator=(other);
    mailflags_.exchange(other.mailflags_.echo());
    return *this;
}

mailsvr_t::~mailsvr_t() noexcept(false) {
    // The loop calls this class's members: it ends before they go.
    haltownloop();
}

server_p mailsvr_t::createinstance(serverinfo_t const & info) { return server_p(mailsvr_t(info), true); }

void mailsvr_t::setflags(std::uint32_t mask, bool on) noexcept { setflagsonoff(on ? mask : 0u, on ? 0u : mask); }

// A compare-and-swap loop: test returns the word it found, and a value equal to the expected one
// means the new word is in place. Otherwise the loop starts again from the word found, so a change
// made by another thread in between is kept.
void mailsvr_t::setflagsonoff(std::uint32_t on, std::uint32_t off) noexcept {
    std::uint32_t word = mailflags_.echo();
    for (;;) {
        // Clearing comes last, so a bit in both masks ends up clear. With word 5, on 2 and off 4
        // this gives 7 and then 3.
        std::uint32_t const want = (word | on) & ~off;
        std::uint32_t const seen = mailflags_.test(word, want);
        if (seen == word) return;
        word = seen;
    }
}

bool mailsvr_t::pullrequest() {
    mailmsg_t msg;
    return input(msg);
}

// Returns true for a response alone. A command is handed to dispatch and still gives false, so
// false does not by itself mean a failure, and awaitreply goes on waiting after it.
bool mailsvr_t::input(mailmsg_t & msg) {
    stream_t * conn = getstrmptr(true);
    bool parsed = false;
    if (conn != nullptr) {
        waiter_t const waiter(*this);
        parsed = msg.parse(*conn, &waiter);
    }
    setdateline(parsed, false);
    if (!parsed) {
        // A silent line or a halted wait is an ordinary way for a parse to end, so neither is
        // reported as a bad message.
        if (conn != nullptr && msg.getfault() != mlf_silence && msg.getfault() != mlf_halted) trackbadmsg(msg);
        return false;
    }
    if (msg.isbad()) {
        trackbadmsg(msg);
        return false;
    }
    if (msg.isresponse()) return true;
    if (!dispatch(msg)) trackbadisp(msg);
    return false;
}

bool mailsvr_t::output(mailmsg_t & msg) { return servlet_t::dumpfrom(msg, 0) != 0; }

// This dispatch answers a command by telling the server that it is done, which also ends a wait in
// awaitreply.
bool mailsvr_t::dispatch(mailmsg_t &) {
    setdone(true);
    return true;
}

bool mailsvr_t::textout(string_t const & text) {
    if (text.isempty()) return true;
    std::string const bytes = textbytes(text);
    buffer_t const b(bytes.data(), std::uint32_t(bytes.size()));
    // The count goes in as the bytes wanted and is compared afterwards, so a partial write is a
    // failure.
    ucard_t count = bytes.size();
    return writebuf(b, count) && count == bytes.size();
}

bool mailsvr_t::awaitreply(mailmsg_t & reply) {
    std::uint64_t const deadline = nowms() + millisof(getrtimeo());
    // Read once before the loop, because each pass overwrites the message's own line time-out with
    // the shortened one.
    std::uint64_t const idle = millisof(reply.getlineidle());
    for (;;) {
        // A wait for a line ends with the read time-out at the latest.
        std::uint64_t const now = nowms();
        if (now >= deadline) return false;
        // With a read time-out of 30000 ms and a line time-out of 20000, the first pass may wait
        // 20000; if it uses them up, the second gets the 10000 left. The test above keeps the
        // subtraction from wrapping below zero.
        reply.setlineidle(period_t(double(deadline - now < idle ? deadline - now : idle), itv_millisec));
        if (input(reply)) return true;
        // Reached when a pass brought no response: the idle hook may end the wait, and so may a
        // dispatch that has set done.
        if (!serveridle() || getdone()) return false;
        if (nowms() >= deadline) return false;
        // A closed connection brings no reply.
        stream_t * conn = getstrmptr(true);
        if (conn == nullptr || !conn->isopened()) return false;
    }
}

bool mailsvr_t::sendrecv(bool, mailmsg_t & request, mailmsg_t & reply) {
    // The tests run from left to right and stop at the first that fails, so nothing is sent unless
    // the request is an open command set back to its start.
    if (!request.iscommand() || !request.isopened() || !request.rewind() || !output(request)) return false;
    return awaitreply(reply);
}

bool mailsvr_t::sendrecv(bool, string_t const & request, mailmsg_t & reply) {
    if (!textout(request)) return false;
    return awaitreply(reply);
}

// Sends and waits through the overload for a message, then copies that message's raw lines into
// the reply text.
bool mailsvr_t::sendrecv(bool flag, string_t const & request, string_t & reply) {
    mailmsg_t msg;
    if (!sendrecv(flag, request, msg)) return false;
    return rawreply(msg, reply);
}

// ---- the client ---------------------------------------------------------------------------

mailcli_t const & mailcli_t::sample() {
    static mailcli_t const s;
    return s;
}

mailcli_t::mailcli_t() : rtimeo_(getstdrtimeo()) {}

mailcli_t::mailcli_t(stream_p const & stream, period_t const & rtimeo) : rtimeo_(rtimeo), stream_(stream) {}

mailcli_t::~mailcli_t() = default;

// The stream is one connection whoever holds it: it is reached without a
// copy on write.
stream_t * mailcli_t::getstrmptr(bool quiet) {
    // The quiet flag has an effect only for a handle that holds no stream; a held stream is
    // returned by the next line whatever the flag says.
    if (stream_.isnil()) return stream_.getobjptr(quiet);
    return const_cast<stream_t *>(stream_.getobjhdl(true));
}

stream_t const * mailcli_t::getstrmhdl(bool quiet) const { return stream_.getobjhdl(quiet); }

bool mailcli_t::isconnected() const { return clientlink::isalive(stream_.getobjhdl(true)); }

void mailcli_t::chkisconn() const {
    if (!isconnected()) KVN_RAISE(err_notopen);
}

void mailcli_t::chknotconn() const {
    if (isconnected()) KVN_RAISE(err_inuse);
}

bool mailcli_t::connect() { return clientlink::reopen(getstrmptr(true)); }

bool mailcli_t::disconnect() {
    stream_t * s = getstrmptr(true);
    return s != nullptr && s->close();
}

bool mailcli_t::input(mailmsg_t & msg) {
    stream_t * s = getstrmptr(false);
    if (!msg.parse(*s)) {
        // A line that stayed silent is not reported, since awaitreply meets that case whenever a
        // shortened wait runs out.
        if (msg.getfault() != mlf_silence) trackbadmsg(msg);
        return false;
    }
    if (msg.isresponse()) return true;
    if (!dispatch(msg)) trackbadisp(msg);
    return false;
}

bool mailcli_t::output(mailmsg_t & msg) { return getstrmptr(false)->dumpfrom(msg, 0) != 0; }

bool mailcli_t::textout(string_t const & text) {
    stream_t * s = getstrmptr(false);
    if (text.isempty()) return true;
    std::string const bytes = textbytes(text);
    buffer_t const b(bytes.data(), std::uint32_t(bytes.size()));
    ucard_t count = bytes.size();
    return s->writebuf(b, count) && count == bytes.size();
}

bool mailcli_t::pollrecv() {
    mailmsg_t msg;
    return input(msg);
}

bool mailcli_t::awaitreply(mailmsg_t & reply) {
    std::uint64_t const deadline = nowms() + millisof(rtimeo_);
    std::uint64_t const idle = millisof(reply.getlineidle());
    for (;;) {
        // A wait for a line ends with the read time-out at the latest.
        std::uint64_t const now = nowms();
        if (now >= deadline) return false;
        reply.setlineidle(period_t(double(deadline - now < idle ? deadline - now : idle), itv_millisec));
        if (input(reply)) return true;
        // The connection is tested before the idle hook, so onidle is not called once the stream
        // is gone.
        if (!isconnected() || !onidle()) return false;
        if (nowms() >= deadline) return false;
    }
}

bool mailcli_t::sendrecv(bool, mailmsg_t & request, mailmsg_t & reply) {
    if (!request.iscommand() || !request.isopened() || !request.rewind() || !output(request)) return false;
    return awaitreply(reply);
}

bool mailcli_t::sendrecv(bool, string_t const & request, mailmsg_t & reply) {
    if (!textout(request)) return false;
    return awaitreply(reply);
}

bool mailcli_t::sendrecv(bool flag, string_t const & request, string_t & reply) {
    mailmsg_t msg;
    if (!sendrecv(flag, request, msg)) return false;
    return rawreply(msg, reply);
}

}  // namespace kvn
