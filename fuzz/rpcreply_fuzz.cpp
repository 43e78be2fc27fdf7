// The RPC reply reader: a client makes one call and reads whatever bytes the
// server sends back, plain and enciphered. It writes its request first, as
// exactly that request's packet; a call that succeeds has read a reply of
// its code and number, of phase succeeded (or failed, when it accepts
// that), whose result is the one the reply carried as a generic peer reads
// it; a call that fails leaves the caller's result as it was; requests of
// the server met on the way are answered with well-formed replies only.
//
// Head: byte 0 (bit 0 enciphered, bit 1 failed replies accepted, bit 2 the
// peer has closed after its bytes), byte 1 the verb (modulo 5), byte 2 the
// code, byte 3 the nesting bound (modulo 24). The rest is what the server
// sends.
#include "fuzzkit.h"
#include "rpcfuzz.h"

using namespace kvn;
using kvnfuzz::bytes_t;
using kvnfuzz::bytesof;
using kvnfuzz::require;

namespace {

constexpr std::uint32_t headsize = 4;

class fuzzcli_t : public rpccli_t {
public:
    fuzzcli_t(stream_p const & s, string_t const & phrase) : rpccli_t(s, phrase) {
        for (rpcfuzz::func_t const & fn : rpcfuzz::funcs) addfunction(fn.verb, fn.code, fn.arg);
    }
    using rpccli_t::getnextseq;
    using rpccli_t::sendrecv;
    using rpccli_t::takes;

protected:
    bool onexecute(std::uint32_t code, union_t const & arg, union_t & result) override {
        rpcfuzz::checkcall(*this, rpv_execute, code, &arg);
        result = arg;
        return true;
    }
    bool onnotify(std::uint32_t code, union_t const & arg) override {
        rpcfuzz::checkcall(*this, rpv_notify, code, &arg);
        return true;
    }
};

// The request of the call, with an argument when its verb carries one.
rpcmsg_t requestof(std::uint32_t verb, std::uint32_t code, std::uint64_t seq) {
    rpcmsg_t m(verb, rph_request, seq, code);
    if (rpcmsg_t::carriesarg(verb)) m.arg = union_t(rvalue_t(int4_t(42)));
    return m;
}

// The numbers of a message at the head of a deciphered body, read apart
// from the library: the count 5 and the three numbers with their type tags.
bool headof(packetbuf_t const & body, rpcmsg_t & m) {
    if (body.getsize() < 40) return false;
    unsigned char const * p = static_cast<unsigned char const *>(body.gethdl());
    auto const word = [p](std::size_t at) { return system_t::b2xw(p + at, 4); };
    if (word(0) != 5 || word(4) != 17 || word(16) != 17 || word(28) != 9) return false;
    m.phase = word(8);
    m.verb = word(12);
    m.seq = std::uint64_t(word(20)) << 32 | word(24);
    m.code = word(32);
    return true;
}

// Whether some packet of the server's bytes is the reply read: one that
// answers request with its verb and phase and, for a verb that carries a
// result, that result as a generic peer reads it (a verb that carries none
// has its result left unread).
bool sentresult(rpcfuzz::duplexterm_t const & term, bool keyed, rpcmsg_t const & request, rpcmsg_t const & reply) {
    std::size_t at = 0;
    while (term.in.size() - at >= 8) {
        std::uint32_t const n = system_t::b2xw(term.in.data() + at + 4, 4);
        if (term.in.size() - at - 8 < n) return false;
        std::size_t const start = at;
        at += 8 + n;
        packetbuf_t body(bo_big, true);
        if (n != 0) body.loadfrom(term.in.data() + start + 8, n);
        cipher_t key(rpcfuzz::phraseof(keyed));
        key.decrypt(body, false);
        rpcmsg_t head;
        if (!headof(body, head) || !head.answers(request) || head.phase != reply.phase || head.verb != reply.verb)
            continue;
        if (!rpcmsg_t::carriesresult(head.verb)) return !reply.result.hasdata();
        std::size_t from = start;
        rpcmsg_t m;
        if (rpcfuzz::decode(term.in, from, cipher_t(rpcfuzz::phraseof(keyed)), m) &&
            rpcfuzz::formof(m.result) == rpcfuzz::formof(reply.result))
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < headsize) return 0;
    bool const keyed = (data[0] & 1) != 0;
    bool const acceptfailed = (data[0] & 2) != 0;
    bool const closed = (data[0] & 4) != 0;
    std::uint32_t const verb = data[1] % 5;
    std::uint32_t const code = data[2];
    rpcfuzz::duplexterm_t * term = nullptr;
    stream_p const stream = rpcfuzz::makestream(data + headsize, size - headsize, closed, term);
    fuzzcli_t client(stream, rpcfuzz::phraseof(keyed));
    client.setrtimeo(period_t(1.0, itv_second));
    client.setmaxnesting(data[3] % 24);
    client.setmaxpacket(1u << 16);

    rpcmsg_t const request = requestof(verb, code, client.getnextseq());
    rpcmsg_t reply;
    reply.result = union_t(rvalue_t(int4_t(-5)));
    bool const answered = client.sendrecv(acceptfailed, request, reply);

    // The request went out first, exactly as its packet.
    cipher_t key(rpcfuzz::phraseof(keyed));
    buffer_t packet;
    require(rpcwire_t::encode(request, key, packet), "the request does not encode");
    bytes_t const sent = bytesof(packet);
    require(
        term->out.size() >= sent.size() && bytes_t(term->out.begin(), term->out.begin() + long(sent.size())) == sent,
        "the request did not go out first as its packet");
    // Then only replies to the server's requests.
    std::size_t at = sent.size();
    while (at < term->out.size()) {
        rpcmsg_t m;
        require(rpcfuzz::decode(term->out, at, key, m), "the client wrote a packet that is no message");
        require(m.isreply() && !m.arg.hasdata(), "the client answered with something else than a reply");
    }
    if (answered) {
        require(reply.answers(request), "a call ended on a reply that does not answer it");
        require(acceptfailed || reply.phase == rph_succeeded, "a call succeeded on a failed reply");
        require(sentresult(*term, keyed, request, reply), "the reply read is not one the server sent");
    } else if (reply.result.gettypeid() != tid_int4 || reply.isreply()) {
        // A failed call leaves the reply as it was, but for a failed reply
        // that answers it, which a caller that accepts none drops.
        require(!acceptfailed && reply.answers(request) && reply.phase == rph_failed,
                "a failed call changed the caller's reply");
    }
    return 0;
}

// Replies to the call among others: of another number, of another code,
// failed, with results of several types, nested; requests of the server
// in between; plain and enciphered.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    using rpcfuzz::message;
    std::vector<bytes_t> out;
    string_t const text = strhdl_t::init("a result", 1, 0);
    for (int mode = 0; mode < 8; ++mode) {
        bool const keyed = (mode & 1) != 0;
        for (std::uint32_t verb = 0; verb < 5; ++verb) {
            std::uint32_t const code = 3 + verb;
            bytes_t seed = {static_cast<unsigned char>(mode), static_cast<unsigned char>(verb),
                            static_cast<unsigned char>(code), 16};
            std::vector<rpcmsg_t> const msgs = {
                message(verb, rph_succeeded, 1, code, {}, union_t(rvalue_t(int4_t(1)))),
                message(verb, rph_succeeded, 0, code + 1, {}, union_t(rvalue_t(int4_t(2)))),
                message(rpv_execute, rph_request, 50, 1, union_t(rvalue_t(text))),
                message(rpv_notify, rph_request, 51, 9, union_t(rvalue_t(ucard_t(9)))),
                message(rpv_execute, rph_request, 52, 77, union_t(rvalue_t(int4_t(3)))),
                message(verb, (mode & 2) != 0 ? rph_failed : rph_succeeded, 0, code, {},
                        union_t(rvalue_t(rpcfuzz::nestedvariant(verb + 1)))),
                message(verb, rph_succeeded, 0, code, {}, union_t(rvalue_t(text))),
            };
            for (rpcmsg_t const & msg : msgs) {
                bytes_t const p = rpcfuzz::packetof(msg, keyed);
                seed.insert(seed.end(), p.begin(), p.end());
            }
            out.push_back(seed);
        }
    }
    return out;
}
