// The RPC packet reader of both ends, on whatever bytes a peer sends, plain
// and enciphered: each packet read moves the stream by exactly its header
// and the length it names, and nothing past a packet that breaks the form
// is read (its connection is closed); a handler runs only for a function
// the end declares with an argument of a type it takes, nested within the
// end's bound; everything the end writes back is a well-formed reply.
//
// Head: byte 0 (bit 0 enciphered, bit 1 the server end, else the client,
// bit 2 the peer has closed after its bytes), byte 1 the nesting bound
// (modulo 24), byte 2 the packet bound (one of four). The rest is what the
// peer sends.
#include <cstdio>
#include <cstdlib>

#include "fuzzkit.h"
#include "rpcfuzz.h"

using namespace kvn;

namespace {

constexpr std::uint32_t headsize = 3;
constexpr std::uint32_t packetbounds[] = {64, 256, 4096, 1u << 16};

// The handlers of both ends: each checks the call, then answers with what
// it was given.
template <class E>
struct handlers_t {
    static bool execute(E const & e, std::uint32_t code, union_t const & arg, union_t & result) {
        rpcfuzz::checkcall(e, rpv_execute, code, &arg);
        result = arg;
        return true;
    }
    static bool notify(E const & e, std::uint32_t code, union_t const & arg) {
        rpcfuzz::checkcall(e, rpv_notify, code, &arg);
        return true;
    }
    static bool query(E const & e, std::uint32_t code, union_t & result) {
        rpcfuzz::checkcall(e, rpv_query, code, nullptr);
        result = union_t(rvalue_t(xword_t(code)));
        return true;
    }
    static bool perform(E const & e, std::uint32_t code) {
        rpcfuzz::checkcall(e, rpv_perform, code, nullptr);
        return code % 2 == 0;
    }
};

class fuzzcli_t : public rpccli_t {
public:
    fuzzcli_t(stream_p const & s, string_t const & phrase) : rpccli_t(s, phrase) {
        for (rpcfuzz::func_t const & fn : rpcfuzz::funcs) addfunction(fn.verb, fn.code, fn.arg);
    }
    using rpccli_t::input;
    using rpccli_t::takes;

protected:
    bool onexecute(std::uint32_t c, union_t const & a, union_t & r) override {
        return handlers_t<fuzzcli_t>::execute(*this, c, a, r);
    }
    bool onnotify(std::uint32_t c, union_t const & a) override { return handlers_t<fuzzcli_t>::notify(*this, c, a); }
    bool onquery(std::uint32_t c, union_t & r) override { return handlers_t<fuzzcli_t>::query(*this, c, r); }
    bool onperform(std::uint32_t c) override { return handlers_t<fuzzcli_t>::perform(*this, c); }
};

class fuzzsvr_t : public rpcsvr_t {
public:
    explicit fuzzsvr_t(serverinfo_t const & info) : rpcsvr_t(info) {
        for (rpcfuzz::func_t const & fn : rpcfuzz::funcs) addfunction(fn.verb, fn.code, fn.arg);
    }
    using rpcsvr_t::input;
    using rpcsvr_t::takes;

protected:
    bool onexecute(std::uint32_t c, union_t const & a, union_t & r) override {
        return handlers_t<fuzzsvr_t>::execute(*this, c, a, r);
    }
    bool onnotify(std::uint32_t c, union_t const & a) override { return handlers_t<fuzzsvr_t>::notify(*this, c, a); }
    bool onquery(std::uint32_t c, union_t & r) override { return handlers_t<fuzzsvr_t>::query(*this, c, r); }
    bool onperform(std::uint32_t c) override { return handlers_t<fuzzsvr_t>::perform(*this, c); }
};

// The length the packet at pos names, when its header is there.
bool namedlength(rpcfuzz::duplexterm_t const & t, std::size_t pos, std::size_t & length) {
    if (t.in.size() - pos < 8) return false;
    length = 8 + std::size_t(system_t::b2xw(t.in.data() + pos + 4, 4));
    return true;
}

// Reads messages until the end reads no more, checking how far each read
// moved the stream.
template <class E>
void readall(E & end, rpcfuzz::duplexterm_t const & term) {
    for (int k = 0; k < 64; ++k) {
        std::size_t const before = term.pos;
        std::size_t length = 0;
        bool const headed = namedlength(term, before, length);
        bool const wasopen = term.open_;
        rpcmsg_t msg;
        end.input(msg);
        if (!wasopen && term.pos != before) kvnfuzz::finding("a closed connection was read from");
        if (term.open_ && term.pos != before) {
            // A packet the end took whole: exactly its header and length.
            if (!headed || term.pos - before != length) kvnfuzz::finding("a read left the stream out of step");
        }
        if (!term.open_ || term.pos == before) return;
    }
}

// What the end wrote: well-formed replies, one after another.
void checkwritten(rpcfuzz::duplexterm_t const & term, bool keyed) {
    std::size_t at = 0;
    while (at < term.out.size()) {
        rpcmsg_t m;
        if (!rpcfuzz::decode(term.out, at, cipher_t(rpcfuzz::phraseof(keyed)), m))
            kvnfuzz::finding("the end wrote a packet that is no message");
        if (!m.isreply()) kvnfuzz::finding("the end answered with something else than a reply");
        if (m.arg.hasdata()) kvnfuzz::finding("a reply carries an argument");
        if (m.phase == rph_failed && m.result.hasdata()) kvnfuzz::finding("a failed reply carries a result");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < headsize) return 0;
    bool const keyed = (data[0] & 1) != 0;
    bool const server = (data[0] & 2) != 0;
    bool const closed = (data[0] & 4) != 0;
    std::uint32_t const nesting = data[1] % 24;
    std::uint32_t const bound = packetbounds[data[2] % 4];
    rpcfuzz::duplexterm_t * term = nullptr;
    stream_p const stream = rpcfuzz::makestream(data + headsize, size - headsize, closed, term);
    period_t const wait(1.0, itv_second);
    if (server) {
        serverinfo_t info;
        info.id = 1;
        info.stream = stream;
        fuzzsvr_t end(info);
        end.setphrase(rpcfuzz::phraseof(keyed));
        end.setmaxnesting(nesting);
        end.setmaxpacket(bound);
        readall(end, *term);
    } else {
        fuzzcli_t end(stream, rpcfuzz::phraseof(keyed));
        end.setrtimeo(wait);
        end.setmaxnesting(nesting);
        end.setmaxpacket(bound);
        readall(end, *term);
    }
    checkwritten(*term, keyed);
    return 0;
}

// Requests of every declared function and of none, controls, replies, a
// nested variant, a packet cut short and one past the bound, plain and
// enciphered, for each end.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    using rpcfuzz::message;
    std::vector<bytes_t> out;
    string_t const text = strhdl_t::init("a line of text", 1, 0);
    map_t m;
    m.recreatemap(sod_increasing, seq_unique, 0);
    m.insert(rvalue_t(int4_t(1)), rvalue_t(text), true);
    std::vector<rpcmsg_t> const msgs = {
        message(rpv_execute, rph_request, 1, 1, union_t(rvalue_t(text))),
        message(rpv_execute, rph_request, 2, 2, union_t(rvalue_t(rpcfuzz::nestedvariant(3)))),
        message(rpv_execute, rph_request, 3, 3, union_t(rvalue_t(union_t(rvalue_t(int4_t(7)))))),
        message(rpv_notify, rph_request, 4, 4, union_t(rvalue_t(int4_t(-1)))),
        message(rpv_query, rph_request, 5, 5),
        message(rpv_perform, rph_request, 6, 6),
        message(rpv_execute, rph_request, 7, 7, union_t(rvalue_t(m))),
        message(rpv_execute, rph_request, 8, 8, union_t(rvalue_t(buffer_t("bytes", 5)))),
        message(rpv_execute, rph_request, 9, 1, union_t(rvalue_t(int4_t(3)))),
        message(rpv_perform, rph_request, 10, 99),
        message(rpv_control, rph_request, 11, 5, union_t(rvalue_t(ucard_t(5)))),
        message(rpv_execute, rph_succeeded, 12, 1, {}, union_t(rvalue_t(text))),
        message(rpv_execute, rph_request, 13, 2, union_t(rvalue_t(rpcfuzz::nestedvariant(12)))),
    };
    for (int mode = 0; mode < 8; ++mode) {
        bool const keyed = (mode & 1) != 0;
        bytes_t seed = {static_cast<unsigned char>(mode), 16, 3};
        for (rpcmsg_t const & msg : msgs) {
            bytes_t const p = rpcfuzz::packetof(msg, keyed);
            seed.insert(seed.end(), p.begin(), p.end());
        }
        out.push_back(seed);
        // One message a seed, too, with a cut-off copy after it.
        for (rpcmsg_t const & msg : msgs) {
            bytes_t one = {static_cast<unsigned char>(mode), 8, std::uint8_t(mode / 2)};
            bytes_t const p = rpcfuzz::packetof(msg, keyed);
            one.insert(one.end(), p.begin(), p.end());
            one.insert(one.end(), p.begin(), p.begin() + long(p.size() / 2));
            out.push_back(one);
        }
    }
    out.push_back({0, 16, 0, 0, 0, 0, 60, 0x7F, 0, 0, 0, 0, 0, 0, 5});
    return out;
}
