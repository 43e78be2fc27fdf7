// The listening service over loopback, against a plain blocking socket loop
// on one thread: connections accepted and served one after the other (the
// client connects, sends a byte, reads it back and closes), and the round
// trip of a 64-byte message on one open connection. Both sides' clients are
// the same plain blocking sockets; the run ends with the ratios of the real
// times.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "adt/services/adtsvc.h"
#include "benchmain.h"
#include "registry/adtgen.h"

using namespace kvn;

namespace {

constexpr std::size_t messagesize = 64;

// Runs f on the calling thread under a wrapping thread object: controls
// need a library thread to come from.
template <class F>
void aslibthread(F && f) {
    struct wrap_t : thread_t {
        explicit wrap_t(F & body) : body_(body) {}
        void threadproc() override { body_(); }
        F & body_;
    } wrap(f);
    wrap.execute();
}

// A servlet that sends back what it reads, registered under a number of
// its own as the servers of the other deliverables are, so that the service
// makes it through the registry.
class echolet_t : public servlet_t {
    KVN_IDENTITY(3031)

public:
    static echolet_t const & sample() {
        static echolet_t const s;
        return s;
    }
    echolet_t() = default;
    explicit echolet_t(serverinfo_t const & info) : servlet_t(info) {}
    server_p createinstance(serverinfo_t const & info) override { return server_p(echolet_t(info), true); }

protected:
    bool pullrequest() override {
        if (pollstream(skr_read, period_t(0.0, itv_millisec)) == 0) return false;
        string_t t;
        if (!readtext(t)) {
            closestream();
            return false;
        }
        return writetext(t);
    }
};

valuedesc_t<echolet_t, servlet_t> const echoletdesc;

// A service of echo servlets on 127.0.0.1, a port the system chooses.
class echosvc_t : public service_t {
public:
    echosvc_t() : service_t(echolet_t::getdt(), serviceinfo_t()) { setmaxservers(1024); }
    ~echosvc_t() noexcept(false) override {
        if (ishot()) {
            control(ctl_stop, false);
            join();
        }
    }
    std::uint16_t port() const { return port_.load(); }

protected:
    bool renewsocket(socket_t & socket, string_t &) override {
        address_t a;
        a.setflag(adf_reuse, true);
        socket = socket_t(a, skt_stream, 128);
        return true;
    }
    bool serviceinit() override {
        if (!service_t::serviceinit()) return false;
        std::uint16_t p = 0;
        sock::portof(getsockhdl(false)->getaddress(), p);
        port_.store(p);
        return true;
    }

private:
    std::atomic<std::uint16_t> port_{0};
};

sockaddr_in loopbackat(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

int dial(std::uint16_t port) {
    int const fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a = loopbackat(port);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends n bytes and reads n back; false on a short exchange.
bool exchange(int fd, char const * out, char * in, std::size_t n) {
    if (::send(fd, out, n, MSG_NOSIGNAL) != ssize_t(n)) return false;
    std::size_t got = 0;
    while (got < n) {
        ssize_t const r = ::recv(fd, in + got, n - got, 0);
        if (r <= 0) return false;
        got += std::size_t(r);
    }
    return true;
}

// The plain peer: one thread that accepts a connection at a time and echoes
// what it reads until the client closes.
class plainecho_t {
public:
    plainecho_t() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a = loopbackat(0);
        socklen_t len = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr *>(&a), len);
        ::listen(listener_, 128);
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~plainecho_t() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }

private:
    void run() {
        for (;;) {
            int const fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char buf[4096];
            for (;;) {
                ssize_t const n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0 || ::send(fd, buf, std::size_t(n), MSG_NOSIGNAL) != n) break;
            }
            ::close(fd);
        }
    }

    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

void accept_service(benchmark::State & state) {
    aslibthread([&] {
        echosvc_t svc;
        if (!svc.control(ctl_start, false)) {
            state.SkipWithError("start");
            return;
        }
        char in = 0;
        for (auto _ : state) {
            int const fd = dial(svc.port());
            if (fd < 0 || !exchange(fd, "x", &in, 1)) state.SkipWithError("exchange");
            ::close(fd);
        }
        state.SetItemsProcessed(state.iterations());
    });
}
BENCHMARK(accept_service)->Unit(benchmark::kMicrosecond)->UseRealTime();

void accept_plain(benchmark::State & state) {
    plainecho_t peer;
    char in = 0;
    for (auto _ : state) {
        int const fd = dial(peer.port());
        if (fd < 0 || !exchange(fd, "x", &in, 1)) state.SkipWithError("exchange");
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(accept_plain)->Unit(benchmark::kMicrosecond)->UseRealTime();

KVN_BENCH_PEER("accept_service/real_time", "accept_plain/real_time");

void roundtrip_service(benchmark::State & state) {
    aslibthread([&] {
        echosvc_t svc;
        if (!svc.control(ctl_start, false)) {
            state.SkipWithError("start");
            return;
        }
        int const fd = dial(svc.port());
        std::string const out(messagesize, 'm');
        std::string in(messagesize, '\0');
        for (auto _ : state)
            if (!exchange(fd, out.data(), in.data(), messagesize)) state.SkipWithError("exchange");
        ::close(fd);
    });
}
BENCHMARK(roundtrip_service)->Unit(benchmark::kMicrosecond)->UseRealTime();

void roundtrip_plain(benchmark::State & state) {
    plainecho_t peer;
    int const fd = dial(peer.port());
    std::string const out(messagesize, 'm');
    std::string in(messagesize, '\0');
    for (auto _ : state)
        if (!exchange(fd, out.data(), in.data(), messagesize)) state.SkipWithError("exchange");
    ::close(fd);
}
BENCHMARK(roundtrip_plain)->Unit(benchmark::kMicrosecond)->UseRealTime();

KVN_BENCH_PEER("roundtrip_service/real_time", "roundtrip_plain/real_time");

}  // namespace

KVN_BENCH_MAIN()
