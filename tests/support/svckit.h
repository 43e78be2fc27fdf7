// Loopback clients, an echo servlet and a listening service for the tests of
// the services, their servers and servlets. The servlet and the service
// report what happens to them through counters the tests wait on, so no
// test sleeps to let a thread get on.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "adt/files/adtskt.h"
#include "adt/services/adtsvc.h"
#include "adt/types/adtddt.h"
#include "kvnensure.h"
#include "probesvc.h"
#include "registry/adtgen.h"

namespace svckit {

using namespace std::chrono_literals;

inline kvn::string_t text(char const * s) { return kvn::strhdl_t::init(s, 1, 0); }

inline std::string narrow(kvn::string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s[i]);
    return out;
}

// 127.0.0.1 on the port (0: one the system chooses).
inline kvn::address_t loopback(std::uint16_t port = 0, char const * host = "127.0.0.1") {
    kvn::address_t a(text(""), text(host), port, kvn::asp_ipv4, port == 0 ? std::uint32_t(kvn::adf_port0) : 0u);
    if (port != 0) a.update(kvn::adi_port, text(std::to_string(port).c_str()));
    return a;
}

inline std::uint16_t portof(kvn::socket_t const & s) {
    std::uint16_t port = 0;
    return kvn::sock::portof(s.getaddress(), port) ? port : 0;
}

// A count that other threads raise and a test waits on.
class signal_t {
public:
    void add() {
        {
            std::lock_guard<std::mutex> hold(m_);
            ++n_;
        }
        cv_.notify_all();
    }
    std::uint32_t count() const {
        std::lock_guard<std::mutex> hold(m_);
        return n_;
    }
    void reset() {
        std::lock_guard<std::mutex> hold(m_);
        n_ = 0;
    }
    // Until the count is at least n; false when the wait runs out.
    bool await(std::uint32_t n, std::chrono::milliseconds limit = 20s) const {
        std::unique_lock<std::mutex> hold(m_);
        return cv_.wait_for(hold, limit, [&] { return n_ >= n; });
    }

private:
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::uint32_t n_ = 0;
};

// A client connection to 127.0.0.1.
class client_t {
public:
    explicit client_t(std::uint16_t port, std::uint64_t connectms = 5000, char const * host = "127.0.0.1")
        : term_(loopback(port, host), kvn::skt_stream) {
        term_.setconnectwait(connectms);
        std::uint32_t access = kvn::acc_read | kvn::acc_write, share = 0;
        open_ = port != 0 && term_.open(access, share);
    }
    ~client_t() { close(); }
    client_t(client_t const &) = delete;
    client_t & operator=(client_t const &) = delete;

    bool connected() const { return open_; }

    bool send(std::string const & s) {
        kvn::ucard_t n = s.size();
        return open_ && term_.write(s.data(), n) && n == s.size();
    }
    // What comes until n bytes came, the peer closed or the wait ran out.
    std::string receive(std::size_t n, std::chrono::milliseconds limit = 20s) {
        std::string got;
        char buf[4096];
        auto const end = std::chrono::steady_clock::now() + limit;
        while (open_ && got.size() < n) {
            auto const now = std::chrono::steady_clock::now();
            if (now >= end) break;
            double const ms = double(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count());
            if (term_.poll(kvn::skr_read, kvn::period_t(ms, kvn::itv_millisec)) == 0) break;
            kvn::ucard_t count = n - got.size() < sizeof buf ? n - got.size() : sizeof buf;
            if (!term_.read(buf, count)) {
                closed_ = true;
                break;
            }
            got.append(buf, std::size_t(count));
        }
        return got;
    }
    // Sends the text and reads back as many bytes: true when they are it.
    bool echoes(std::string const & s, std::chrono::milliseconds limit = 20s) {
        return send(s) && receive(s.size(), limit) == s;
    }
    // Until the peer closes the connection; false when the wait runs out or
    // bytes come instead.
    bool awaitclose(std::chrono::milliseconds limit = 20s) {
        std::string const more = receive(1, limit);
        return more.empty() && closed_;
    }
    void close() {
        if (open_) term_.close();
        open_ = false;
    }

private:
    kvn::csockterm_t term_;
    bool open_ = false;
    bool closed_ = false;
};

// What the echo servlets of a test do and report. Reset for every test.
struct echoknobs_t {
    // The input time-out and the acknowledgement time of each new server, in
    // milliseconds (0: the defaults), and the limit of its queue.
    std::atomic<std::uint32_t> itimeoms{0};
    std::atomic<std::uint32_t> ackms{0};
    std::atomic<std::uint32_t> queuelimit{kvn::mqueue_t::nolimit};
    // Whether a server takes further connections of its client from its
    // queue (a server that does not keeps its first one current).
    std::atomic<bool> rotate{true};
    // Whether a server waits for a whole packet in its request, a read that
    // a stop does not end.
    std::atomic<bool> stubborn{false};
    // The number of the making of a server that raises (0: none).
    std::atomic<std::uint32_t> failmaking{0};
    std::atomic<std::uint32_t> makings{0};
    // The number of the making of a server whose set-up waits for setupgo
    // (0: none), reporting atsetup as it starts to wait, and the number of
    // one whose set-up then fails (0: none); and of one whose set-up waits
    // until the server is told to stop, also reporting atsetup.
    std::atomic<std::uint32_t> holdsetup{0};
    std::atomic<std::uint32_t> failsetup{0};
    std::atomic<std::uint32_t> stallsetup{0};
    signal_t atsetup;
    signal_t setupgo;
    signal_t ended;
    signal_t served;

    void reset() {
        itimeoms = 0;
        ackms = 0;
        queuelimit = kvn::mqueue_t::nolimit;
        rotate = true;
        stubborn = false;
        failmaking = 0;
        makings = 0;
        holdsetup = 0;
        failsetup = 0;
        stallsetup = 0;
        atsetup.reset();
        setupgo.reset();
        ended.reset();
        served.reset();
    }
};

inline echoknobs_t & knobs() {
    static echoknobs_t k;
    return k;
}

// A servlet that sends back what it reads, until its client goes.
class echolet_t : public kvn::servlet_t {
    KVN_IDENTITY(3030)

public:
    static echolet_t const & sample() {
        static echolet_t const s;
        return s;
    }
    echolet_t() = default;
    explicit echolet_t(kvn::serverinfo_t const & info) : kvn::servlet_t(info) {
        if (knobs().itimeoms != 0) setitimeo(kvn::period_t(double(knobs().itimeoms.load()), kvn::itv_millisec));
        if (knobs().ackms != 0) setackperiod(kvn::period_t(double(knobs().ackms.load()), kvn::itv_millisec));
        setqueuelimit(knobs().queuelimit);
    }
    echolet_t(echolet_t const &) = default;
    echolet_t & operator=(echolet_t const &) = default;
    ~echolet_t() noexcept(false) override { probekit::endnow(*this); }

    kvn::server_p createinstance(kvn::serverinfo_t const & info) override {
        std::uint32_t const n = ++knobs().makings;
        if (n == knobs().failmaking) KVN_RAISE(kvn::err_state);
        echolet_t made(info);
        made.making_ = n;
        return kvn::server_p(made, true);
    }

protected:
    bool serverinit() override {
        if (making_ != 0 && making_ == knobs().holdsetup) {
            knobs().atsetup.add();
            knobs().setupgo.await(1, 60s);
        }
        if (making_ != 0 && making_ == knobs().stallsetup) {
            knobs().atsetup.add();
            getstopcond().awaittrue(kvn::period_t(60.0, kvn::itv_second));
        }
        return making_ == 0 || making_ != knobs().failsetup;
    }
    bool pullclient() override { return knobs().rotate ? kvn::servlet_t::pullclient() : false; }
    bool pullrequest() override {
        if (knobs().stubborn) {
            kvn::union_t u;
            readunion(u);
            return true;
        }
        if (pollstream(kvn::skr_read, kvn::period_t(0.0, kvn::itv_millisec)) == 0) return false;
        kvn::string_t t;
        if (!readtext(t)) {
            closestream();
            return false;
        }
        bool const sent = writetext(t);
        knobs().served.add();
        return sent;
    }
    void servertini() override { knobs().ended.add(); }

private:
    // Which making of the test made this server (0: not one).
    std::uint32_t making_ = 0;
};

// A service of echo servlets on 127.0.0.1. Its first run listens where a
// default socket asks, on every address (which the service confines to the
// loopback address); later runs take the same port again, so a restarted
// service is found where it was.
class echosvc_t : public kvn::service_t {
public:
    static kvn::serviceinfo_t infoof(std::uint32_t peermode) {
        kvn::serviceinfo_t info;
        info.peermode = peermode;
        return info;
    }

    // The tests keep the acknowledgement time short, so that a fault that
    // left a control unacknowledged shows as a quick failure, not a hang.
    explicit echosvc_t(std::uint32_t peermode = kvn::pmd_none, kvn::typeid_t servertype = echolet_t::getdt())
        : kvn::service_t(servertype, infoof(peermode)) {
        setackperiod(kvn::period_t(2000.0, kvn::itv_millisec));
    }
    ~echosvc_t() noexcept(false) override { finish(); }

    bool begin() { return control(kvn::ctl_start, false); }
    // Stops the service and waits for its thread.
    bool finish() {
        if (iscold()) return true;
        bool const stopped = control(kvn::ctl_stop, false);
        join();
        return stopped;
    }
    std::uint16_t port() const { return port_.load(); }
    // The host the last run bound.
    std::string host() const {
        std::lock_guard<std::mutex> hold(m_);
        return host_;
    }
    std::vector<std::uint32_t> numbers() const {
        std::lock_guard<std::mutex> hold(m_);
        return numbers_;
    }

    using kvn::service_t::createserver;

    std::atomic<std::uint32_t> backlog{16};
    // The next status asked raises once.
    std::atomic<bool> raisestatus{false};
    signal_t runs;
    signal_t listed;
    signal_t delisted;
    signal_t denied;

protected:
    bool renewsocket(kvn::socket_t & socket, kvn::string_t & phrase) override {
        std::uint16_t const p = port_.load();
        // Every run asks for the reuse of the address: the connections a run
        // leaves waiting out their close carry its setting, and they let a
        // later run bind the port only when both ask.
        kvn::address_t a = p == 0 ? kvn::address_t() : loopback(p);
        a.setflag(kvn::adf_reuse, true);
        socket = kvn::socket_t(a, kvn::skt_stream, backlog.load());
        phrase = text("tulip@moss");
        return true;
    }
    bool serviceinit() override {
        bool const ok = kvn::service_t::serviceinit();
        if (ok) {
            port_.store(portof(*getsockhdl(false)));
            kvn::string_t host;
            getsockhdl(false)->getaddress().retrieve(kvn::adi_host, host);
            {
                std::lock_guard<std::mutex> hold(m_);
                host_ = narrow(host);
            }
            runs.add();
        }
        return ok;
    }
    bool trackstatus(kvn::server_p const &) override {
        if (raisestatus.exchange(false)) KVN_RAISE(kvn::err_state);
        return true;
    }
    void trackdenied(kvn::address_t const &, kvn::stream_p const &) override { denied.add(); }
    void serverlisted(kvn::pos_t const &, kvn::server_p const & s) override {
        {
            std::lock_guard<std::mutex> hold(m_);
            numbers_.push_back(s->getsvrid());
        }
        listed.add();
    }
    void serverdelisted(kvn::pos_t const &, kvn::server_p const &) override { delisted.add(); }

private:
    std::atomic<std::uint16_t> port_{0};
    mutable std::mutex m_;
    std::vector<std::uint32_t> numbers_;
    std::string host_;
};

// The echo servlet's descriptor for the test's life, and fresh knobs.
class servicetest_t : public ::testing::Test {
protected:
    void SetUp() override { knobs().reset(); }
    kvntest::ensured_t<kvn::valuedesc_t<echolet_t, kvn::servlet_t>> const echo;
};

}  // namespace svckit
