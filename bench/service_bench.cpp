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
#include "plainpeer.h"
#include "registry/adtgen.h"

using namespace kvn;

namespace {

using kvnbench::aslibthread;

using kvnbench::dial;
using kvnbench::exchange;
using kvnbench::plainecho_t;

constexpr std::size_t messagesize = 64;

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
