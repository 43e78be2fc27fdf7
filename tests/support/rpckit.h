// What the RPC tests share: loopback links whose far end the test drives by
// hand, a codec of messages written the way any peer of the format would
// (the stream's typed packet of a five-element variant, through the
// library's generic variant and union forms, not the RPC's own code), a
// test server and service, and a client that opens up its protected
// members. The server reports through counters the tests wait on.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "adt/containers/adtcip.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvnt.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "adt/services/adtrpc.h"
#include "adt/types/adtpkt.h"
#include "datekit.h"
#include "fskit.h"
#include "kvnensure.h"
#include "kvnthread.h"
#include "probesvc.h"
#include "registry/adtgen.h"
#include "svckit.h"

namespace rpckit {

using namespace std::chrono_literals;
using svckit::text;

using kvntest::rw;

using kvntest::millis;

inline kvn::stream_t * objof(kvn::stream_p const & s) { return const_cast<kvn::stream_t *>(s.getobjhdl()); }

// A stream to 127.0.0.1 at port, not yet open.
inline kvn::stream_p dialer(std::uint16_t port) {
    return kvn::stream_p(
        kvn::stream_t(kvn::terminal_p(kvn::csockterm_t(svckit::loopback(port), kvn::skt_stream), true), 0), true);
}

// A listening socket; each connect() gives an open client stream and the
// stream of the connection it accepted.
class links_t {
public:
    links_t() : listener_(kvn::socket_t(svckit::loopback(), kvn::skt_stream, 8), true) {
        EXPECT_TRUE(listener_->open());
    }
    std::uint16_t port() const { return svckit::portof(*listener_); }

    struct pair_t {
        kvn::stream_p client;
        kvn::stream_p accepted;
    };
    pair_t connect() {
        pair_t p;
        p.client = dialer(port());
        EXPECT_TRUE(objof(p.client)->open(rw, 0));
        p.accepted = accept();
        return p;
    }
    // The next connection that comes, accepted.
    kvn::stream_p accept() {
        EXPECT_NE(0u, listener_->poll(kvn::skr_read, kvn::period_t(10.0, kvn::itv_second)));
        kvn::stream_p s(kvn::stream_t(kvn::terminal_p(kvn::asockterm_t(listener_), true), 0), true);
        EXPECT_TRUE(objof(s)->open(rw, 0));
        return s;
    }

private:
    kvn::socket_p listener_;
};

// ---- the generic codec --------------------------------------------------------------------

inline kvn::variant_t variantof(kvn::rpcmsg_t const & m) {
    kvn::variant_t v;
    v += kvn::rvalue_t(kvn::ucard_t(std::uint64_t(m.phase) << 32 | m.verb));
    v += kvn::rvalue_t(kvn::ucard_t(m.seq));
    v += kvn::rvalue_t(kvn::xword_t(m.code));
    v += kvn::rvalue_t(m.arg);
    v += kvn::rvalue_t(m.result);
    return v;
}

// The packet bytes of m as the stream writes a variant value.
inline std::vector<unsigned char> genericbytes(kvn::rpcmsg_t const & m, char const * phrase = "") {
    kvn::cipher_t key(text(phrase));
    kvn::packetbuf_t body(kvn::bo_big, true);
    EXPECT_TRUE(body.packfrom(kvn::rvalue_t(variantof(m)), true));
    key.encrypt(body, false);
    std::vector<unsigned char> out(8);
    kvn::system_t::xw2b(std::uint32_t(kvn::tid_variant), out.data(), 4);
    kvn::system_t::xw2b(body.getsize(), out.data() + 4, 4);
    auto const * p = static_cast<unsigned char const *>(body.gethdl());
    out.insert(out.end(), p, p + body.getsize());
    return out;
}

inline bool putbytes(kvn::stream_p const & s, std::vector<unsigned char> const & bytes) {
    kvn::buffer_t b(bytes.data(), std::uint32_t(bytes.size()));
    kvn::ucard_t n = bytes.size();
    return objof(s)->writebuf(b, n) && n == bytes.size();
}

inline bool putmsg(kvn::stream_p const & s, kvn::rpcmsg_t const & m, char const * phrase = "") {
    return putbytes(s, genericbytes(m, phrase));
}

// What reaches the stream within the wait, up to n bytes.
inline std::vector<unsigned char> takebytes(kvn::stream_p const & s, std::size_t n,
                                            std::chrono::milliseconds limit = 10s) {
    std::vector<unsigned char> got;
    auto const end = std::chrono::steady_clock::now() + limit;
    while (got.size() < n) {
        auto const now = std::chrono::steady_clock::now();
        if (now >= end) break;
        double const ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        if (objof(s)->poll(kvn::skr_read, millis(ms)) == 0) break;
        kvn::buffer_t b;
        kvn::ucard_t count = n - got.size();
        if (!objof(s)->readbuf(b, count)) break;
        if (count == 0) continue;
        auto const * p = static_cast<unsigned char const *>(b.gethdl());
        got.insert(got.end(), p, p + count);
    }
    return got;
}

// One message as a generic peer reads it: the packet's variant, element by
// element. False when none comes within the wait or it is no message.
inline bool getmsg(kvn::stream_p const & s, kvn::rpcmsg_t & m, char const * phrase = "",
                   std::chrono::milliseconds limit = 10s) {
    std::vector<unsigned char> const head = takebytes(s, 8, limit);
    if (head.size() != 8) return false;
    std::uint32_t const n = kvn::system_t::b2xw(head.data() + 4, 4);
    std::vector<unsigned char> const body = takebytes(s, n, limit);
    if (head[3] != 60 || body.size() != n) return false;
    kvn::packetbuf_t pb(kvn::buffer_t(body.data(), n), kvn::bo_big);
    kvn::cipher_t key(text(phrase));
    key.decrypt(pb, false);
    kvn::variant_t v;
    std::uint32_t pos = 0;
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
    return true;
}

// The reply a peer gives to request.
inline kvn::rpcmsg_t replyto(kvn::rpcmsg_t const & request, std::uint32_t phase, kvn::union_t const & result = {}) {
    kvn::rpcmsg_t r(request.verb, phase, request.seq, request.code);
    r.result = result;
    return r;
}

template <class T>
T heldas(kvn::union_t const & u) {
    T v{};
    EXPECT_TRUE(u.getvalue(kvn::lvalue_t(v), true)) << "holds type " << u.gettypeid();
    return v;
}

// Whether the peer has closed the connection within the wait: the stream
// reads as ended, with no byte first.
inline bool peerclosed(kvn::stream_p const & s, std::chrono::milliseconds limit = 10s) {
    auto const end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto const now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        double const ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
        if (objof(s)->poll(kvn::skr_read, millis(ms)) == 0) return false;
        kvn::buffer_t b;
        kvn::ucard_t count = 1;
        if (!objof(s)->readbuf(b, count)) return true;
        if (count != 0) return false;
    }
}

// An RC4 of the tests' own: the key schedule over the key's bytes, then the
// key stream from indexes 0.
inline std::vector<unsigned char> rc4(std::vector<unsigned char> data, std::string const & key) {
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + static_cast<unsigned char>(key[std::size_t(i) % key.size()])) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (std::size_t k = 0, i = 0, j = 0; k < data.size(); ++k) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[k] ^= s[(s[i] + s[j]) & 0xFF];
    }
    return data;
}

// A perform request with code 7 and sequence number 0.
inline std::vector<unsigned char> const worked = {
    0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x34,                          // type 60, length 52
    0x00, 0x00, 0x00, 0x05,                                                  // five elements
    0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03,  // phase 0, verb 3
    0x00, 0x00, 0x00, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // seq 0
    0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x07,                          // code 7
    0x00, 0x00, 0x00, 0x3B, 0x00, 0x00, 0x00, 0x00,                          // no argument
    0x00, 0x00, 0x00, 0x3B, 0x00, 0x00, 0x00, 0x00,                          // no result
};

// The worked request enciphered by the phrase: the body padded to 56 bytes.
inline std::vector<unsigned char> workedwith(std::string const & phrase) {
    std::vector<unsigned char> body(worked.begin() + 8, worked.end());
    body.resize(56, 0);
    std::vector<unsigned char> out = {0x00, 0x00, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x38};
    std::vector<unsigned char> const ciphered = rc4(body, phrase);
    out.insert(out.end(), ciphered.begin(), ciphered.end());
    return out;
}

// A call made on a library thread of its own while the test plays the peer.
class call_t {
public:
    explicit call_t(std::function<bool()> f)
        : run_([this, f] {
              auto const start = std::chrono::steady_clock::now();
              answer_ = f();
              spent_ = std::chrono::steady_clock::now() - start;
          }) {
        EXPECT_TRUE(run_.start());
    }
    // What the call answered, once it has ended.
    bool result() {
        run_.join();
        return answer_;
    }
    // How long it took, once it has ended.
    std::chrono::steady_clock::duration spent() {
        run_.join();
        return spent_;
    }

private:
    std::atomic<bool> answer_{false};
    std::chrono::steady_clock::duration spent_{};
    kvntest::threadrun_t run_;
};

// ---- a test server --------------------------------------------------------------------------

// What the test servers do and report. Reset for every test.
struct rpcknobs_t {
    std::atomic<std::uint32_t> rtimeoms{0};  // the servers' read time-out (0: the default)
    std::atomic<std::uint32_t> maxnesting{0};
    std::atomic<std::uint32_t> maxpacket{0};
    std::atomic<std::int32_t> lastnote{0};
    std::atomic<std::uint32_t> pulls{0};  // turns of the pull loop that looked for a request
    svckit::signal_t handled;             // requests a handler answered
    svckit::signal_t pokes;
    svckit::signal_t badpackets;
    svckit::signal_t ended;
    // The hold function waits here until released.
    std::mutex m;
    std::condition_variable cv;
    bool released = false;

    void release() {
        {
            std::lock_guard<std::mutex> hold(m);
            released = true;
        }
        cv.notify_all();
    }
    void reset() {
        rtimeoms = 0;
        maxnesting = 0;
        maxpacket = 0;
        lastnote = 0;
        pulls = 0;
        handled.reset();
        pokes.reset();
        badpackets.reset();
        ended.reset();
        std::lock_guard<std::mutex> hold(m);
        released = false;
    }
};

inline rpcknobs_t & knobs() {
    static rpcknobs_t k;
    return k;
}

// The functions of the test server and of the test client's call-backs.
enum testfn_t : std::uint32_t {
    fn_echo = 1,      // execute, a string: the same string
    fn_callback = 2,  // execute, an int4 n: what the client's fn_double answers for n + 1
    fn_count = 3,     // query: the requests answered so far, as an xword
    fn_note = 4,      // notify, an int4: kept as the last note
    fn_poke = 5,      // perform
    fn_hold = 6,      // perform: answers once released
    fn_depth = 7,     // execute, a variant: its item count as an xword
    fn_refuse = 8,    // perform: the handler answers false
    fn_double = 10,   // the client's: execute, an int4 n: 2n
};

class testsvr_t : public kvn::rpcsvr_t {
    KVN_IDENTITY(3040)

public:
    static testsvr_t const & sample() {
        static testsvr_t const s;
        return s;
    }
    testsvr_t() { declare(); }
    explicit testsvr_t(kvn::serverinfo_t const & info) : kvn::rpcsvr_t(info) {
        declare();
        if (knobs().rtimeoms != 0) setrtimeo(millis(knobs().rtimeoms.load()));
        if (knobs().maxnesting != 0) setmaxnesting(knobs().maxnesting);
        if (knobs().maxpacket != 0) setmaxpacket(knobs().maxpacket);
    }
    testsvr_t(testsvr_t const &) = default;
    testsvr_t & operator=(testsvr_t const &) = default;
    ~testsvr_t() noexcept(false) override { probekit::endnow(*this); }

    kvn::server_p createinstance(kvn::serverinfo_t const & info) override {
        return kvn::server_p(testsvr_t(info), true);
    }

    // The protocol, opened up for the tests that drive a server by hand.
    using kvn::rpcsvr_t::doexecute;
    using kvn::rpcsvr_t::getnextseq;
    using kvn::rpcsvr_t::pullrequest;
    using kvn::rpcsvr_t::setrtimeo;

protected:
    bool pullrequest() override {
        ++knobs().pulls;
        return kvn::rpcsvr_t::pullrequest();
    }
    bool onexecute(std::uint32_t code, kvn::union_t const & arg, kvn::union_t & result) override {
        knobs().handled.add();
        switch (code) {
            case fn_echo:
                result = arg;
                return true;
            case fn_callback: {
                kvn::int4_t const n = heldas<kvn::int4_t>(arg) + 1;
                return doexecute(fn_double, kvn::rvalue_t(n), result);
            }
            case fn_depth: {
                kvn::variant_t const v = heldas<kvn::variant_t>(arg);
                result = kvn::union_t(kvn::rvalue_t(kvn::xword_t(v.getcount())));
                return true;
            }
            default:
                return false;
        }
    }
    bool onquery(std::uint32_t, kvn::union_t & result) override {
        result = kvn::union_t(kvn::rvalue_t(kvn::xword_t(knobs().handled.count())));
        knobs().handled.add();
        return true;
    }
    bool onnotify(std::uint32_t, kvn::union_t const & arg) override {
        knobs().lastnote = heldas<kvn::int4_t>(arg);
        knobs().handled.add();
        return true;
    }
    bool onperform(std::uint32_t code) override {
        knobs().handled.add();
        if (code == fn_poke) {
            knobs().pokes.add();
            return true;
        }
        if (code == fn_hold) {
            std::unique_lock<std::mutex> hold(knobs().m);
            return knobs().cv.wait_for(hold, 20s, [] { return knobs().released; });
        }
        return false;
    }
    void trackbadpkt(kvn::packetbuf_t const &) override { knobs().badpackets.add(); }
    void servertini() override { knobs().ended.add(); }

private:
    void declare() {
        addfunction(kvn::rpv_execute, fn_echo, kvn::tid_string);
        addfunction(kvn::rpv_execute, fn_callback, kvn::tid_int4);
        addfunction(kvn::rpv_query, fn_count, kvn::tid_none);
        addfunction(kvn::rpv_notify, fn_note, kvn::tid_int4);
        addfunction(kvn::rpv_perform, fn_poke, kvn::tid_none);
        addfunction(kvn::rpv_perform, fn_hold, kvn::tid_none);
        addfunction(kvn::rpv_execute, fn_depth, kvn::tid_variant);
        addfunction(kvn::rpv_perform, fn_refuse, kvn::tid_none);
    }
};

// A service of test servers on the loopback address. The first run listens
// where a default socket asks, on every address (the service confines it to
// the loopback address); later runs take the same port again.
class testsvc_t : public kvn::rpcsvc_t {
public:
    explicit testsvc_t(char const * phrase = "", kvn::typeid_t servertype = testsvr_t::getdt())
        : kvn::rpcsvc_t(servertype, kvn::serviceinfo_t()), phrase_(text(phrase)) {
        setackperiod(kvn::period_t(2000.0, kvn::itv_millisec));
    }
    ~testsvc_t() noexcept(false) override { finish(); }

    bool begin() { return control(kvn::ctl_start, false); }
    bool finish() {
        if (iscold()) return true;
        bool const stopped = control(kvn::ctl_stop, false);
        join();
        return stopped;
    }
    std::uint16_t port() const { return port_.load(); }
    // The server listed last, once listed has counted it.
    kvn::server_t * lastlisted() const {
        std::lock_guard<std::mutex> hold(m_);
        return const_cast<kvn::server_t *>(last_.getobjhdl(true));
    }
    std::string host() const {
        std::lock_guard<std::mutex> hold(m_);
        return host_;
    }

    using kvn::rpcsvc_t::createserver;

    svckit::signal_t listed;
    svckit::signal_t denied;

protected:
    bool renewsocket(kvn::socket_t & socket, kvn::string_t & phrase) override {
        std::uint16_t const p = port_.load();
        kvn::address_t a = p == 0 ? kvn::address_t() : svckit::loopback(p);
        a.setflag(kvn::adf_reuse, true);
        socket = kvn::socket_t(a, kvn::skt_stream, 16);
        phrase = phrase_;
        return true;
    }
    bool serviceinit() override {
        bool const ok = kvn::rpcsvc_t::serviceinit();
        if (ok) {
            port_.store(svckit::portof(*getsockhdl(false)));
            kvn::string_t host;
            getsockhdl(false)->getaddress().retrieve(kvn::adi_host, host);
            std::lock_guard<std::mutex> hold(m_);
            host_ = svckit::narrow(host);
        }
        return ok;
    }
    void serverlisted(kvn::pos_t const &, kvn::server_p const & server) override {
        {
            std::lock_guard<std::mutex> hold(m_);
            last_ = server;
        }
        listed.add();
    }
    void trackdenied(kvn::address_t const &, kvn::stream_p const &) override { denied.add(); }

private:
    kvn::string_t phrase_;
    std::atomic<std::uint16_t> port_{0};
    mutable std::mutex m_;
    std::string host_;
    // Held to the end of the service's run, which joins the server.
    kvn::server_p last_;
};

// ---- a test client --------------------------------------------------------------------------

// A client that answers fn_double and opens up its protected members.
class testcli_t : public kvn::rpccli_t {
public:
    testcli_t() { addfunction(kvn::rpv_execute, fn_double, kvn::tid_int4); }
    testcli_t(kvn::stream_p const & s, char const * phrase) : kvn::rpccli_t(s, text(phrase)) {
        addfunction(kvn::rpv_execute, fn_double, kvn::tid_int4);
    }
    // The client part; the counts start afresh.
    testcli_t(testcli_t const & other) : kvn::rpccli_t(other), idleanswer(other.idleanswer) {}

    using kvn::rpccli_t::dispatch;
    using kvn::rpccli_t::docontrol;
    using kvn::rpccli_t::getnextseq;
    using kvn::rpccli_t::input;
    using kvn::rpccli_t::output;
    using kvn::rpccli_t::pollrecv;
    using kvn::rpccli_t::readunion;
    using kvn::rpccli_t::sendrecv;
    using kvn::rpccli_t::writeunion;

    std::atomic<std::uint32_t> doubled{0};
    std::atomic<std::uint32_t> idles{0};
    bool idleanswer = true;

protected:
    bool onexecute(std::uint32_t code, kvn::union_t const & arg, kvn::union_t & result) override {
        if (code != fn_double) return false;
        ++doubled;
        result = kvn::union_t(kvn::rvalue_t(kvn::int4_t(2 * heldas<kvn::int4_t>(arg))));
        return true;
    }
    bool onidle() override {
        ++idles;
        return idleanswer;
    }
};

// The test server's descriptor for the test's life, and fresh knobs.
class rpctest_t : public ::testing::Test {
protected:
    void SetUp() override { knobs().reset(); }
    kvntest::ensured_t<kvn::valuedesc_t<testsvr_t, kvn::rpcsvr_t>> const server;
};

}  // namespace rpckit
