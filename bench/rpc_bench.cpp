// The round trip of a small RPC call over loopback (an execute of an int4
// that answers an int4), in the clear and with a pass phrase, against a
// plain blocking socket that sends a message of the same size and reads it
// back from an echo thread. The run ends with the ratios of the real times.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "adt/services/adtrpc.h"
#include "benchmain.h"
#include "plainpeer.h"
#include "registry/adtgen.h"

using namespace kvn;

namespace {

using kvnbench::aslibthread;

// The packet of the call: header and body of an execute with an int4,
// and of its reply.
constexpr std::size_t messagesize = 64;

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

// A server of one function: execute 1, an int4 n, answers n + 1.
class addsvr_t : public rpcsvr_t {
    KVN_IDENTITY(3042)

public:
    static addsvr_t const & sample() {
        static addsvr_t const s;
        return s;
    }
    addsvr_t() { addfunction(rpv_execute, 1, tid_int4); }
    explicit addsvr_t(serverinfo_t const & info) : rpcsvr_t(info) { addfunction(rpv_execute, 1, tid_int4); }
    server_p createinstance(serverinfo_t const & info) override { return server_p(addsvr_t(info), true); }

protected:
    bool onexecute(std::uint32_t, union_t const & arg, union_t & result) override {
        int4_t n = 0;
        if (!arg.getvalue(lvalue_t(n), true)) return false;
        result = union_t(rvalue_t(int4_t(n + 1)));
        return true;
    }
};

valuedesc_t<addsvr_t, rpcsvr_t> const adddesc;

class addsvc_t : public rpcsvc_t {
public:
    explicit addsvc_t(char const * phrase) : rpcsvc_t(addsvr_t::getdt(), serviceinfo_t()), phrase_(s8(phrase)) {}
    ~addsvc_t() noexcept(false) override {
        if (ishot()) {
            control(ctl_stop, false);
            join();
        }
    }
    std::uint16_t port() const { return port_.load(); }

protected:
    bool renewsocket(socket_t & socket, string_t & phrase) override {
        address_t a;
        a.setflag(adf_reuse, true);
        socket = socket_t(a, skt_stream, 16);
        phrase = phrase_;
        return true;
    }
    bool serviceinit() override {
        if (!rpcsvc_t::serviceinit()) return false;
        std::uint16_t p = 0;
        sock::portof(getsockhdl(false)->getaddress(), p);
        port_.store(p);
        return true;
    }

private:
    string_t phrase_;
    std::atomic<std::uint16_t> port_{0};
};

void roundtrip(benchmark::State & state, char const * phrase) {
    aslibthread([&] {
        addsvc_t svc(phrase);
        if (!svc.control(ctl_start, false)) {
            state.SkipWithError("start");
            return;
        }
        address_t peer(s8(""), s8("127.0.0.1"), svc.port(), asp_ipv4, 0);
        peer.update(adi_port, s8(std::to_string(svc.port()).c_str()));
        stream_p stream(stream_t(terminal_p(csockterm_t(peer, skt_stream), true), 0), true);
        rpccli_t client(stream, s8(phrase));
        int4_t n = 0;
        union_t result;
        for (auto _ : state) {
            if (!client.doexecute(1, rvalue_t(n), result)) {
                state.SkipWithError("call");
                break;
            }
            ++n;
        }
        client.disconnect();
    });
}

void roundtrip_rpc(benchmark::State & state) { roundtrip(state, ""); }
BENCHMARK(roundtrip_rpc)->Unit(benchmark::kMicrosecond)->UseRealTime();

void roundtrip_rpc_phrase(benchmark::State & state) { roundtrip(state, "quibdot"); }
BENCHMARK(roundtrip_rpc_phrase)->Unit(benchmark::kMicrosecond)->UseRealTime();

// ---- the plain peer ----------------------------------------------------------------------

void roundtrip_plain(benchmark::State & state) {
    kvnbench::plainecho_t peer;
    int const fd = kvnbench::dial(peer.port());
    if (fd < 0) {
        state.SkipWithError("connect");
        return;
    }
    std::string const out(messagesize, 'm');
    std::string in(messagesize, '\0');
    for (auto _ : state) {
        if (!kvnbench::exchange(fd, out.data(), in.data(), messagesize)) {
            state.SkipWithError("exchange");
            break;
        }
    }
    ::close(fd);
}
BENCHMARK(roundtrip_plain)->Unit(benchmark::kMicrosecond)->UseRealTime();

KVN_BENCH_PEER("roundtrip_rpc/real_time", "roundtrip_plain/real_time");
KVN_BENCH_PEER("roundtrip_rpc_phrase/real_time", "roundtrip_plain/real_time");

}  // namespace

KVN_BENCH_MAIN()
