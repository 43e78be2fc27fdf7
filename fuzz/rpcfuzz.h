// What the RPC harnesses share: a duplex terminal in memory (it reads the
// peer's bytes from the input and keeps what the end writes apart), the
// functions the ends under test declare, handlers that check every call
// that reaches them, a decoder of written packets through the library's
// generic variant form, and the seeds' packets.
#pragma once

#include <cstring>
#include <vector>

#include "adt/containers/adtmap.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvnt.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "adt/files/adttrm.h"
#include "adt/services/adtrpc.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "fuzzkit.h"
#include "registry/adtgen.h"

namespace rpcfuzz {

// Reads come from in, writes go to out. At the end of in a read brings
// nothing (a peer that is quiet) or fails (a peer that has closed). It
// never waits: a poll answers at once whether bytes are left.
class duplexterm_t : public kvn::terminal_t {
    KVN_IDENTITY(kvn::typeid_t(3301))

public:
    static duplexterm_t const & sample() {
        static duplexterm_t const s;
        return s;
    }
    static kvn::bias_t compare(duplexterm_t const &, duplexterm_t const &) noexcept { return kvn::bias_t(); }

    std::vector<unsigned char> in;
    std::vector<unsigned char> out;
    std::size_t pos = 0;
    bool closedatend = false;
    bool open_ = false;

    bool isopened() const override { return open_; }
    bool open(std::uint32_t &, std::uint32_t &) override { return open_ = true; }
    bool close() override {
        open_ = false;
        return true;
    }
    bool read(void * to, kvn::ucard_t & n) override {
        if (!open_ || n >= maxtransfer) return false;
        std::size_t const left = in.size() - pos;
        if (left == 0 && closedatend) return false;
        if (n > left) n = left;
        if (n != 0) std::memcpy(to, in.data() + pos, std::size_t(n));
        pos += std::size_t(n);
        return true;
    }
    bool write(void const * from, kvn::ucard_t & n) override {
        if (!open_ || n >= maxtransfer) return false;
        auto const * p = static_cast<unsigned char const *>(from);
        out.insert(out.end(), p, p + n);
        return true;
    }
    bool fseek(kvn::ucard_t const & p, kvn::ucard_t & result) override {
        result = p;
        return true;
    }
    bool rseek(kvn::ucard_t const &, kvn::ucard_t &) override { return false; }
    bool resize(kvn::ucard_t const &, bool) override { return true; }
    bool awaitio(bool, kvn::period_t const &) override { return false; }
    std::uint32_t poll(std::uint32_t events, kvn::period_t const &) override {
        return (events & kvn::skr_read) != 0 && open_ && pos < in.size() ? kvn::skr_read : 0;
    }
    bool ioctlget(std::uint32_t code, kvn::lvalue_t const & value) override {
        if (code != kvn::sko_alive) return false;
        static_cast<kvn::bool1_t &>(value) = open_;
        return true;
    }

    static void registerit() { static kvn::valuedesc_t<duplexterm_t, kvn::terminal_t> const desc; }
};

// An open stream on a new duplex terminal holding the bytes, and the
// terminal.
inline kvn::stream_p makestream(unsigned char const * p, std::size_t n, bool closedatend, duplexterm_t *& term) {
    duplexterm_t::registerit();
    duplexterm_t t;
    t.in.assign(p, p + n);
    t.closedatend = closedatend;
    kvn::stream_p s(kvn::stream_t(kvn::terminal_p(t, true), 0), true);
    auto * stream = const_cast<kvn::stream_t *>(s.getobjhdl());
    if (!stream->open(kvn::acc_read | kvn::acc_write, 0)) kvnfuzz::finding("the duplex stream does not open");
    term = static_cast<duplexterm_t *>(const_cast<kvn::terminal_t *>(stream->getterminal(false)));
    return s;
}

// The functions the ends under test declare.
struct func_t {
    std::uint32_t verb;
    std::uint32_t code;
    kvn::typeid_t arg;
};
inline constexpr func_t funcs[] = {
    {kvn::rpv_execute, 1, kvn::tid_string}, {kvn::rpv_execute, 2, kvn::tid_variant},
    {kvn::rpv_execute, 3, kvn::tid_union},  {kvn::rpv_notify, 4, kvn::tid_int4},
    {kvn::rpv_query, 5, kvn::tid_none},     {kvn::rpv_perform, 6, kvn::tid_none},
    {kvn::rpv_execute, 7, kvn::tid_map},    {kvn::rpv_execute, 8, kvn::tid_buffer},
    {kvn::rpv_notify, 9, kvn::tid_ucard},
};

// How deeply unions and variants nest in u, counting u itself: a bound
// from below on how deeply its reading nested.
inline std::uint32_t depthof(kvn::union_t const & u) {
    if (!u.hasdata()) return 0;
    if (u.gettypeid() == kvn::tid_union) {
        kvn::union_t const & inner = *static_cast<kvn::union_t const *>(u.getvalue().getdata());
        return 1 + depthof(inner);
    }
    if (u.gettypeid() == kvn::tid_variant) {
        kvn::variant_t const & v = *static_cast<kvn::variant_t const *>(u.getvalue().getdata());
        std::uint32_t most = 0;
        for (std::uint32_t i = 0; i < v.getcount(); ++i) {
            std::uint32_t const d = depthof(v[i]);
            if (d > most) most = d;
        }
        return 2 + most;
    }
    return 1;
}

// Checks a call that reached a handler: the end takes its function and its
// argument's type, and the argument nests within the end's bound.
template <class E>
void checkcall(E const & end, std::uint32_t verb, std::uint32_t code, kvn::union_t const * arg) {
    kvn::typeid_t const type = arg == nullptr ? kvn::tid_none : arg->gettypeid();
    kvnfuzz::require(end.takes(verb, code, type), "a handler ran for a call the end does not take");
    if (arg != nullptr)
        kvnfuzz::require(depthof(*arg) <= end.getmaxnesting(), "an argument nests past the end's bound");
}

// One packet of bytes as the generic variant form reads it; false when it
// is no five-element message.
inline bool decode(std::vector<unsigned char> const & bytes, std::size_t & at, kvn::cipher_t key, kvn::rpcmsg_t & m) {
    if (bytes.size() - at < 8) return false;
    std::uint32_t const type = kvn::system_t::b2xw(bytes.data() + at, 4);
    std::uint32_t const n = kvn::system_t::b2xw(bytes.data() + at + 4, 4);
    if (type != 60 || bytes.size() - at - 8 < n) return false;
    kvn::packetbuf_t pb(kvn::bo_big, true);
    if (n != 0) pb.loadfrom(bytes.data() + at + 8, n);
    at += 8 + n;
    key.decrypt(pb, false);
    kvn::variant_t v;
    std::uint32_t pos = 0;
    try {
        if (!pb.unpackinto(kvn::lvalue_t(v), pos) || v.getcount() != 5) return false;
        kvn::ucard_t word = 0, seq = 0;
        kvn::xword_t code = 0u;
        if (!v.getvalueat(0, kvn::lvalue_t(word), true) || !v.getvalueat(1, kvn::lvalue_t(seq), true) ||
            !v.getvalueat(2, kvn::lvalue_t(code), true) || !v.getvalueat(3, kvn::lvalue_t(m.arg), true) ||
            !v.getvalueat(4, kvn::lvalue_t(m.result), true))
            return false;
        m.verb = std::uint32_t(word);
        m.phase = std::uint32_t(word >> 32);
        m.seq = seq;
        m.code = code;
    } catch (kvn::error_t const &) {
        return false;
    }
    return true;
}

// The serialised form of a union, to compare two by.
inline kvnfuzz::bytes_t formof(kvn::union_t const & u) {
    kvn::packetbuf_t pb(kvn::bo_big, true);
    if (!u.serialize(pb, true)) return {};
    return kvnfuzz::bytesof(pb);
}

inline kvn::string_t phraseof(bool keyed) { return keyed ? kvn::strhdl_t::init("quibdot", 1, 0) : kvn::string_t(); }

// The packet of a message, for the seeds.
inline kvnfuzz::bytes_t packetof(kvn::rpcmsg_t const & m, bool keyed) {
    kvn::cipher_t key(phraseof(keyed));
    kvn::buffer_t b;
    if (!kvn::rpcwire_t::encode(m, key, b)) kvnfuzz::finding("a seed message does not encode");
    return kvnfuzz::bytesof(b);
}

inline kvn::rpcmsg_t message(std::uint32_t verb, std::uint32_t phase, std::uint64_t seq, std::uint32_t code,
                             kvn::union_t const & arg = {}, kvn::union_t const & result = {}) {
    kvn::rpcmsg_t m(verb, phase, seq, code);
    m.arg = arg;
    m.result = result;
    return m;
}

// A variant nested depth deep, for the seeds.
inline kvn::variant_t nestedvariant(std::uint32_t depth) {
    kvn::variant_t v;
    v += kvn::rvalue_t(kvn::int4_t(1));
    for (std::uint32_t i = 1; i < depth; ++i) {
        kvn::variant_t outer;
        outer += kvn::rvalue_t(v);
        v = outer;
    }
    return v;
}

}  // namespace rpcfuzz
