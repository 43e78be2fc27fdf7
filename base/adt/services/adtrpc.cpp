// The RPC protocol that both ends run: the message's packet written whole
// in one buffer, the packet read by a deadline with its length bounded, the
// body read head first so that a request is judged by its function and the
// type of its argument before the argument is built, and a reply's result
// built only when it answers the call that waits. Then the engine, written
// once for both ends: reading and answering a message, the wait for a
// reply with its deadline fixed at the send, and the calls by verb.
#include <algorithm>
#include <cstring>

#include "adt/containers/adtvnt.h"
#include "adt/files/adtskt.h"
#include "adt/services/adtrpc.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// The elements of a message, and the type tags of its body.
constexpr std::uint32_t elementcount = 5;
constexpr std::uint32_t tagucard = std::uint32_t(tid_ucard);
constexpr std::uint32_t tagxword = std::uint32_t(tid_xword);
constexpr std::uint32_t tagunion = std::uint32_t(tid_union);
constexpr std::uint32_t packettype = std::uint32_t(tid_variant);

// The most bytes one read of a body asks for: a body grows as it arrives.
constexpr std::uint32_t readpiece = 1u << 16;

void put32(unsigned char * p, std::uint32_t v) noexcept {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

void put64(unsigned char * p, std::uint64_t v) noexcept {
    put32(p, std::uint32_t(v >> 32));
    put32(p + 4, std::uint32_t(v));
}

std::uint32_t get32(unsigned char const * p) noexcept {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

std::uint64_t get64(unsigned char const * p) noexcept { return std::uint64_t(get32(p)) << 32 | get32(p + 4); }

// The n bytes of body at pos, or null when fewer remain.
unsigned char const * bytesat(packetbuf_t const & body, std::uint32_t pos, std::uint32_t n) {
    std::uint32_t const size = body.getsize();
    if (pos > size || size - pos < n || size == 0) return nullptr;
    return static_cast<unsigned char const *>(body.gethdl()) + pos;
}

// The bytes of one packet as they come off a stream: waits for the rest by
// the deadline, on the wake line while nothing has come.
class pull_t {
public:
    pull_t(stream_t & s, std::uint64_t deadline, sockwake_t const * wake) : s_(s), deadline_(deadline), wake_(wake) {
        if (wake_ != nullptr) sock_ = dynamic_cast<sockterm_t *>(s.getterminal(true));
    }

    bool started() const noexcept { return started_; }

    // Appends bytes to into until it holds want.
    rpcwire_t::readres_t fill(std::vector<unsigned char> & into, std::size_t want) {
        while (into.size() < want) {
            std::size_t const missing = want - into.size();
            ucard_t n = missing < readpiece ? missing : readpiece;
            buffer_t chunk;
            if (!s_.readbuf(chunk, n)) return started_ ? rpcwire_t::rd_broken : rpcwire_t::rd_gone;
            if (n != 0) {
                started_ = true;
                auto const * p = static_cast<unsigned char const *>(chunk.gethdl());
                into.insert(into.end(), p, p + n);
                continue;
            }
            rpcwire_t::readres_t const waited = await();
            if (waited != rpcwire_t::rd_packet) return waited;
        }
        return rpcwire_t::rd_packet;
    }

private:
    // Waits for more bytes: rd_packet when there may be some.
    rpcwire_t::readres_t await() {
        std::uint64_t const now = rpcwire_t::clockns();
        if (now >= deadline_) return started_ ? rpcwire_t::rd_broken : rpcwire_t::rd_timeout;
        period_t const left(double(deadline_ - now) / 1e6, itv_millisec);
        std::uint32_t ready = 0;
        if (!started_ && sock_ != nullptr)
            ready = sock_->poll(skr_read, left, *wake_);
        else
            ready = s_.poll(skr_read, left);
        if ((ready & skr_wake) != 0 && !started_) return rpcwire_t::rd_woken;
        if ((ready & skr_read) != 0) return rpcwire_t::rd_packet;
        // The time is up, or the terminal cannot wait for bytes: none will
        // come before the deadline either way.
        return started_ ? rpcwire_t::rd_broken : rpcwire_t::rd_timeout;
    }

    stream_t & s_;
    std::uint64_t deadline_;
    sockwake_t const * wake_;
    sockterm_t * sock_ = nullptr;
    bool started_ = false;
};

}  // namespace

// ---- the function table ---------------------------------------------------------------

void rpcfuncs_t::add(std::uint32_t verb, std::uint32_t code, typeid_t argtype) {
    for (entry_t const & e : entries_)
        if (e.verb == verb && e.code == code && e.argtype == argtype) return;
    entries_.push_back({verb, code, argtype});
}

bool rpcfuncs_t::knows(std::uint32_t verb, std::uint32_t code) const noexcept {
    for (entry_t const & e : entries_)
        if (e.verb == verb && e.code == code) return true;
    return false;
}

bool rpcfuncs_t::takes(std::uint32_t verb, std::uint32_t code, typeid_t argtype) const {
    for (entry_t const & e : entries_) {
        if (e.verb != verb || e.code != code) continue;
        if (e.argtype == argtype) return true;
        if (e.argtype == tid_none || argtype == tid_none || !curator_t::isvalid(argtype)) continue;
        try {
            if (curator_t::lookup(argtype).isdescof(e.argtype)) return true;
        } catch (error_t const &) {
            // A class whose bases the registry cannot climb is no subclass.
        }
    }
    return false;
}

bool rpcfuncs_t::takescontrol(typeid_t argtype) noexcept {
    return argtype == tid_none || (curator_t::isplain(argtype) && curator_t::isvalid(argtype));
}

// ---- the wire --------------------------------------------------------------------------

std::uint64_t rpcwire_t::clockns() noexcept { return os::waitclockns(); }

std::uint64_t rpcwire_t::deadlineof(period_t const & wait) noexcept {
    std::uint64_t const now = clockns();
    std::uint64_t const nanos = wait.getwaitnanos();
    return nanos > ~std::uint64_t(0) - now ? ~std::uint64_t(0) : now + nanos;
}

bool rpcwire_t::encode(rpcmsg_t const & msg, cipher_t & cipher, buffer_t & packet) {
    // The head of the body: the count and the three numbers, each with its
    // type, then the tag of the argument's union.
    unsigned char head[4 + 12 + 12 + 8 + 4];
    put32(head, elementcount);
    put32(head + 4, tagucard);
    put64(head + 8, std::uint64_t(msg.phase) << 32 | msg.verb);
    put32(head + 16, tagucard);
    put64(head + 20, msg.seq);
    put32(head + 28, tagxword);
    put32(head + 32, msg.code);
    put32(head + 36, tagunion);
    packetbuf_t body(bo_big, true);
    body.loadfrom(head, sizeof head);
    unsigned char tag[4];
    put32(tag, tagunion);
    try {
        if (!msg.arg.serialize(body, true)) return false;
        body.injectbuf(buffer_t(tag, 4), true);
        if (!msg.result.serialize(body, true)) return false;
        cipher.encrypt(body, false);
    } catch (error_t const &) {
        return false;
    }
    std::uint32_t const n = body.getsize();
    if (n > ~std::uint32_t(0) - headsize) return false;
    buffer_t whole;
    auto * p = static_cast<unsigned char *>(whole.allocate(headsize + n));
    put32(p, packettype);
    put32(p + 4, n);
    std::memcpy(p + headsize, body.gethdl(), n);
    packet = whole;
    return true;
}

rpcwire_t::readres_t rpcwire_t::readpacket(stream_t & s, std::uint64_t deadline, std::uint32_t maxpacket,
                                           sockwake_t const * wake, packetbuf_t & body) {
    pull_t pull(s, deadline, wake);
    std::vector<unsigned char> bytes;
    bytes.reserve(headsize);
    readres_t const r = pull.fill(bytes, headsize);
    if (r != rd_packet) return r;
    std::uint32_t const type = get32(bytes.data());
    std::uint32_t const n = get32(bytes.data() + 4);
    // Both words are the peer's: judged before any byte of the body is read.
    if (type != packettype || n > maxpacket) return rd_broken;
    bytes.clear();
    bytes.reserve(std::min<std::uint32_t>(n, readpiece));
    readres_t const b = pull.fill(bytes, n);
    if (b != rd_packet) return rd_broken;
    packetbuf_t got(bo_big, true);
    if (n != 0) got.loadfrom(bytes.data(), n);
    body = got;
    return rd_packet;
}

bool rpcwire_t::readhead(packetbuf_t const & body, rpcmsg_t & msg, std::uint32_t & pos) {
    unsigned char const * p = bytesat(body, 0, 40);
    if (p == nullptr) return false;
    if (get32(p) != elementcount || get32(p + 4) != tagucard || get32(p + 16) != tagucard ||
        get32(p + 28) != tagxword || get32(p + 36) != tagunion)
        return false;
    std::uint64_t const word = get64(p + 8);
    std::uint32_t const phase = std::uint32_t(word >> 32);
    std::uint32_t const verb = std::uint32_t(word);
    msg.verb = verb;
    msg.phase = phase;
    msg.seq = get64(p + 20);
    msg.code = get32(p + 32);
    pos = 40;
    return phase <= rph_failed && verb <= rpv_execute;
}

bool rpcwire_t::peektype(packetbuf_t const & body, std::uint32_t pos, typeid_t & type) {
    unsigned char const * p = bytesat(body, pos, 4);
    if (p == nullptr) return false;
    type = typeid_t(std::int32_t(get32(p)));
    return true;
}

bool rpcwire_t::readtag(packetbuf_t const & body, std::uint32_t & pos) {
    unsigned char const * p = bytesat(body, pos, 4);
    if (p == nullptr || get32(p) != tagunion) return false;
    pos += 4;
    return true;
}

bool rpcwire_t::readunion(packetbuf_t const & body, std::uint32_t & pos, std::uint32_t maxnesting, union_t & u) {
    union_t fresh;
    std::uint32_t at = pos;
    try {
        unpackcap_t const cap(maxnesting);
        if (!fresh.deserialize(body, at)) return false;
    } catch (error_t const &) {
        return false;
    }
    u.swap(fresh);
    pos = at;
    return true;
}

// ---- the engine ---------------------------------------------------------------------------

// The protocol over an end E (rpccli_t or rpcsvr_t): what E reads and
// writes through, its handlers and hooks are its own.
template <class E>
class rpcengine_t {
public:
    // What one reading came to.
    enum got_t {
        got_reply,    // a reply, in msg
        got_handled,  // a request of the peer, answered
        got_timeout,  // nothing by the deadline
        got_woken,    // nothing before the wake line was posted
        got_broken,   // the connection is gone, or closed for a bad packet
    };

    static bool output(E & e, rpcmsg_t const & msg) {
        buffer_t packet;
        cipher_t cipher(e.portcipher());
        if (!rpcwire_t::encode(msg, cipher, packet)) return false;
        if (e.writeport(packet)) return true;
        // A packet that went out in part leaves the peer out of step.
        e.dropport();
        return false;
    }

    // Reads one message by the deadline. A reply's result is built only when
    // the reply answers waiting; any other reply comes back without it.
    static got_t receive(E & e, rpcmsg_t & msg, rpcmsg_t const * waiting, std::uint64_t deadline, bool wakeable) {
        packetbuf_t body(bo_big, true);
        switch (e.readport(body, deadline, wakeable)) {
            case rpcwire_t::rd_packet:
                break;
            case rpcwire_t::rd_timeout:
                return got_timeout;
            case rpcwire_t::rd_woken:
                return got_woken;
            case rpcwire_t::rd_gone:
                e.dropport();
                return got_broken;
            default:
                return refusepacket(e, body);
        }
        try {
            cipher_t cipher(e.portcipher());
            cipher.decrypt(body, false);
        } catch (error_t const &) {
            return refusepacket(e, body);
        }
        rpcmsg_t got;
        std::uint32_t pos = 0;
        if (!rpcwire_t::readhead(body, got, pos)) return refusepacket(e, body);
        if (got.isrequest()) return takerequest(e, got, body, pos, msg);
        return takereply(e, got, body, pos, waiting, msg);
    }

    static bool dispatch(E & e, rpcmsg_t & msg) {
        union_t local;
        bool done = false;
        if (msg.isrequest() && accepts(e, msg.verb, msg.code, msg.arg.gettypeid())) {
            try {
                done = answer(e, msg, local);
            } catch (...) {
                // A handler that raises has failed the call; the reply still
                // goes, so the peer stays in step.
                done = false;
                local.destroy();
            }
        }
        msg.arg.destroy();
        msg.result.destroy();
        if (done && rpcmsg_t::carriesresult(msg.verb)) msg.result = local;
        msg.phase = done ? rph_succeeded : rph_failed;
        return e.output(msg);
    }

    static bool sendrecv(E & e, bool acceptfailed, rpcmsg_t const & request, rpcmsg_t & reply, bool wakeable) {
        if (!request.isrequest()) return false;
        if (!e.output(request)) return false;
        // The deadline is fixed here: nothing the peer sends moves it.
        period_t const limit = e.getrtimeo();
        if (limit.getwaitnanos() == 0) return false;
        std::uint64_t const deadline = rpcwire_t::deadlineof(limit);
        for (;;) {
            rpcmsg_t got;
            got_t const g = receive(e, got, &request, deadline, wakeable);
            if (g == got_reply && got.answers(request)) {
                reply = got;
                break;
            }
            if (g == got_broken || g == got_timeout) return false;
            if (!e.idlehook()) return false;
            if (rpcwire_t::clockns() >= deadline) return false;
        }
        return acceptfailed || reply.phase != rph_failed;
    }

    // One call by verb: arg null for a verb that carries none, result null
    // for one whose result the caller does not take. The calls by verb
    // never accept a failed reply.
    static bool call(E & e, std::uint32_t verb, std::uint32_t code, rvalue_t const * arg, union_t * result) {
        rpcmsg_t request(verb, rph_request, e.getnextseq(), code);
        if (arg != nullptr && arg->gettypeid() != tid_none) {
            try {
                request.arg = union_t(*arg);
            } catch (error_t const &) {
                return false;
            }
        }
        rpcmsg_t reply;
        if (!e.sendrecv(false, request, reply)) return false;
        if (result != nullptr) *result = reply.result;
        return true;
    }

private:
    // A hook that raises takes nothing.
    static bool accepts(E & e, std::uint32_t verb, std::uint32_t code, typeid_t argtype) noexcept {
        try {
            return e.takes(verb, code, argtype);
        } catch (...) {
            return false;
        }
    }

    static got_t refusepacket(E & e, packetbuf_t const & body) {
        try {
            e.trackbadpkt(body);
        } catch (...) {
            // The hook's failure changes nothing: the connection goes.
        }
        e.dropport();
        return got_broken;
    }

    // A request: judged by its function and the type of its argument first;
    // one the end does not take is answered failed with nothing built.
    static got_t takerequest(E & e, rpcmsg_t & got, packetbuf_t const & body, std::uint32_t pos, rpcmsg_t & msg) {
        typeid_t argtype = tid_none;
        if (!rpcwire_t::peektype(body, pos, argtype)) return refusepacket(e, body);
        bool taken = accepts(e, got.verb, got.code, argtype);
        if (taken) {
            if (!rpcwire_t::readunion(body, pos, e.getmaxnesting(), got.arg)) return refusepacket(e, body);
            typeid_t resulttype = tid_none;
            if (!rpcwire_t::readtag(body, pos) || !rpcwire_t::peektype(body, pos, resulttype))
                return refusepacket(e, body);
            // A request carries no result; one that does is no call of ours.
            taken = resulttype == tid_none;
        }
        msg = got;
        bool written = false;
        if (taken) {
            written = e.dispatch(msg);
        } else {
            msg.arg.destroy();
            msg.phase = rph_failed;
            written = e.output(msg);
        }
        if (!written) {
            try {
                e.trackbadisp(msg);
            } catch (...) {}
        }
        return got_handled;
    }

    static got_t takereply(E & e, rpcmsg_t & got, packetbuf_t const & body, std::uint32_t pos, rpcmsg_t const * waiting,
                           rpcmsg_t & msg) {
        typeid_t argtype = tid_none;
        if (!rpcwire_t::peektype(body, pos, argtype) || argtype != tid_none) return refusepacket(e, body);
        pos += 4;
        if (!rpcwire_t::readtag(body, pos)) return refusepacket(e, body);
        if (waiting != nullptr && got.answers(*waiting) && rpcmsg_t::carriesresult(got.verb)) {
            if (!rpcwire_t::readunion(body, pos, e.getmaxnesting(), got.result)) return refusepacket(e, body);
        }
        msg = got;
        return got_reply;
    }

    static bool answer(E & e, rpcmsg_t & msg, union_t & local) {
        switch (msg.verb) {
            case rpv_control:
                return e.oncontrol(msg.code, msg.arg, local);
            case rpv_query:
                return e.onquery(msg.code, local);
            case rpv_notify:
                return e.onnotify(msg.code, msg.arg);
            case rpv_perform:
                return e.onperform(msg.code);
            case rpv_execute:
                return e.onexecute(msg.code, msg.arg, local);
            default:
                return false;
        }
    }
};

// ---- the client's protocol -------------------------------------------------------------------

using clientengine_t = rpcengine_t<rpccli_t>;

bool rpccli_t::output(rpcmsg_t const & msg) {
    if (!ensureconnected()) return false;
    return clientengine_t::output(*this, msg);
}

bool rpccli_t::input(rpcmsg_t & msg) {
    if (getstrmhdl(true) == nullptr) return false;
    rpcmsg_t got;
    std::uint64_t const deadline = rpcwire_t::deadlineof(rtimeo_);
    if (clientengine_t::receive(*this, got, nullptr, deadline, false) != clientengine_t::got_reply) return false;
    msg = got;
    return true;
}

bool rpccli_t::pollrecv() {
    rpcmsg_t msg;
    return input(msg);
}

bool rpccli_t::dispatch(rpcmsg_t & msg) { return clientengine_t::dispatch(*this, msg); }

bool rpccli_t::sendrecv(bool acceptfailed, rpcmsg_t const & request, rpcmsg_t & reply) {
    if (getstrmhdl(true) == nullptr) return false;
    return clientengine_t::sendrecv(*this, acceptfailed, request, reply, false);
}

bool rpccli_t::docontrol(std::uint32_t code, rvalue_t const & arg, union_t & result) {
    return clientengine_t::call(*this, rpv_control, code, &arg, &result);
}

bool rpccli_t::doquery(std::uint32_t code, union_t & result) {
    return clientengine_t::call(*this, rpv_query, code, nullptr, &result);
}

bool rpccli_t::donotify(std::uint32_t code, rvalue_t const & arg) {
    return clientengine_t::call(*this, rpv_notify, code, &arg, nullptr);
}

bool rpccli_t::doperform(std::uint32_t code) {
    return clientengine_t::call(*this, rpv_perform, code, nullptr, nullptr);
}

bool rpccli_t::doexecute(std::uint32_t code, rvalue_t const & arg, union_t & result) {
    return clientengine_t::call(*this, rpv_execute, code, &arg, &result);
}

// ---- the server's protocol -------------------------------------------------------------------

using serverengine_t = rpcengine_t<rpcsvr_t>;

bool rpcsvr_t::output(rpcmsg_t const & msg) { return serverengine_t::output(*this, msg); }

bool rpcsvr_t::input(rpcmsg_t & msg) {
    rpcmsg_t got;
    std::uint64_t const deadline = rpcwire_t::deadlineof(getrtimeo());
    if (serverengine_t::receive(*this, got, nullptr, deadline, false) != serverengine_t::got_reply) return false;
    msg = got;
    return true;
}

bool rpcsvr_t::dispatch(rpcmsg_t & msg) { return serverengine_t::dispatch(*this, msg); }

bool rpcsvr_t::pullrequest() {
    // Nothing waiting: the pull loop waits on the connection.
    if (pollstream(skr_read, period_t(0.0, itv_millisec)) == 0) return false;
    rpcmsg_t msg;
    return input(msg);
}

bool rpcsvr_t::sendrecv(bool acceptfailed, rpcmsg_t const & request, rpcmsg_t & reply) {
    // On the server's own thread its wake line, which every control posts,
    // ends a wait between messages, so a stop is seen at once.
    bool const wakeable = iscurrent() && readywake();
    return serverengine_t::sendrecv(*this, acceptfailed, request, reply, wakeable);
}

bool rpcsvr_t::docontrol(std::uint32_t code, rvalue_t const & arg, union_t & result) {
    return serverengine_t::call(*this, rpv_control, code, &arg, &result);
}

bool rpcsvr_t::doquery(std::uint32_t code, union_t & result) {
    return serverengine_t::call(*this, rpv_query, code, nullptr, &result);
}

bool rpcsvr_t::donotify(std::uint32_t code, rvalue_t const & arg) {
    return serverengine_t::call(*this, rpv_notify, code, &arg, nullptr);
}

bool rpcsvr_t::doperform(std::uint32_t code) {
    return serverengine_t::call(*this, rpv_perform, code, nullptr, nullptr);
}

bool rpcsvr_t::doexecute(std::uint32_t code, rvalue_t const & arg, union_t & result) {
    return serverengine_t::call(*this, rpv_execute, code, &arg, &result);
}

}  // namespace kvn
