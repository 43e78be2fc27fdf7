// Serial ports over a pseudo-terminal: moving 1 MiB through the port in
// blocks of 256 bytes and 4 KiB, each block sent and then read whole before
// the next (received from the host side, and sent to it), through the
// serial terminal against plain unbuffered fread and fwrite on the same
// device; and the processor time a reader spends while it waits 20 ms for a
// byte, waiting on the port's line events against retrying a plain read.
// The run ends with the ratios: times, and the processor share while
// waiting.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "adt/files/adttty.h"
#include "adt/time/adtclk.h"
#include "benchmain.h"

using namespace kvn;

namespace {

constexpr std::size_t total = 1 << 20;
constexpr std::uint32_t devno = 8;  // QORVTEL_COM9
period_t const patience(5, itv_second);

// The pseudo-terminal, its port side set as port devno and put in raw mode
// once, so that the plain peers read it as the terminal does.
class rig_t {
public:
    rig_t() {
        host.open();
        sysenv_t::setvar(sysenv_t::fromutf8("QORVTEL_COM9"), sysenv_t::fromutf8(host.getportpath()));
        ttyterm_t t(devno, info());
        std::uint32_t access = acc_read | acc_write, share = shr_exclusive;
        if (t.open(access, share)) t.close();
    }
    static ttyinfo_t info() {
        ttyinfo_t i = ttyterm_t::getstdinfo();
        i.baudrate = 115200;
        return i;
    }
    static ttyterm_t port();

    ptyhost_t host;
};

rig_t & rig() {
    static rig_t r;
    return r;
}

ttyterm_t rig_t::port() {
    rig();
    return ttyterm_t(devno, info());
}

std::vector<unsigned char> pattern(std::size_t n) {
    std::vector<unsigned char> b(n);
    for (std::size_t k = 0; k < n; ++k) b[k] = static_cast<unsigned char>(k * 31 + 7);
    return b;
}

// Reads from the host side until want bytes came.
bool hostdrain(std::size_t want, std::vector<unsigned char> & into) {
    std::size_t got = 0;
    while (got < want) {
        ucard_t n = into.size();
        if (rig().host.read(into.data(), n)) {
            got += std::size_t(n);
            continue;
        }
        if (!rig().host.awaitinput(patience)) return false;
    }
    return true;
}

bool hostsend(std::vector<unsigned char> const & block) {
    ucard_t n = block.size();
    return rig().host.write(block.data(), n, patience) && n == block.size();
}

void receive_ttyterm(benchmark::State & state) {
    std::size_t const size = std::size_t(state.range(0));
    ttyterm_t t = rig_t::port();
    std::uint32_t access = acc_read | acc_write, share = shr_exclusive;
    if (!t.open(access, share)) return state.SkipWithError("open");
    std::vector<unsigned char> const block = pattern(size);
    std::vector<unsigned char> in(size);
    for (auto _ : state) {
        for (std::size_t done = 0; done < total; done += size) {
            if (!hostsend(block)) return state.SkipWithError("send");
            for (std::size_t got = 0; got < size;) {
                ucard_t n = size - got;
                std::uint32_t events = 0;
                if (t.read(in.data() + got, n))
                    got += std::size_t(n);
                else if (!t.awaitevents(ev_char, events))
                    return state.SkipWithError("wait");
            }
        }
    }
    t.close();
    state.SetBytesProcessed(std::int64_t(state.iterations() * total));
}

void receive_fread(benchmark::State & state) {
    std::size_t const size = std::size_t(state.range(0));
    std::FILE * f = std::fopen(rig().host.getportpath().c_str(), "rb");
    if (f == nullptr) return state.SkipWithError("fopen");
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::vector<unsigned char> const block = pattern(size);
    std::vector<unsigned char> in(size);
    for (auto _ : state) {
        for (std::size_t done = 0; done < total; done += size) {
            if (!hostsend(block)) return state.SkipWithError("send");
            // A plain read answers at once with what is there: it is asked
            // again until the block is in.
            for (std::size_t got = 0; got < size;) {
                std::size_t const n = std::fread(in.data() + got, 1, size - got, f);
                if (n == 0) std::clearerr(f);
                got += n;
            }
        }
    }
    std::fclose(f);
    state.SetBytesProcessed(std::int64_t(state.iterations() * total));
}

void send_ttyterm(benchmark::State & state) {
    std::size_t const size = std::size_t(state.range(0));
    ttyterm_t t = rig_t::port();
    std::uint32_t access = acc_read | acc_write, share = shr_exclusive;
    if (!t.open(access, share)) return state.SkipWithError("open");
    std::vector<unsigned char> const block = pattern(size);
    std::vector<unsigned char> in(4096);
    for (auto _ : state) {
        for (std::size_t done = 0; done < total; done += size) {
            ucard_t n = size;
            if (!t.write(block.data(), n) || n != size) return state.SkipWithError("write");
            if (!hostdrain(size, in)) return state.SkipWithError("drain");
        }
    }
    t.close();
    state.SetBytesProcessed(std::int64_t(state.iterations() * total));
}

void send_fwrite(benchmark::State & state) {
    std::size_t const size = std::size_t(state.range(0));
    std::FILE * f = std::fopen(rig().host.getportpath().c_str(), "wb");
    if (f == nullptr) return state.SkipWithError("fopen");
    std::setvbuf(f, nullptr, _IONBF, 0);
    std::vector<unsigned char> const block = pattern(size);
    std::vector<unsigned char> in(4096);
    for (auto _ : state) {
        for (std::size_t done = 0; done < total; done += size) {
            if (std::fwrite(block.data(), 1, size, f) != size) return state.SkipWithError("fwrite");
            if (!hostdrain(size, in)) return state.SkipWithError("drain");
        }
    }
    std::fclose(f);
    state.SetBytesProcessed(std::int64_t(state.iterations() * total));
}

// The processor share of a reader waiting for a byte that the host sends
// after 20 ms; wait() returns once the byte is in.
template <class W>
void measurewait(benchmark::State & state, W && wait) {
    double cpu = 0, wall = 0;
    std::vector<unsigned char> const one = pattern(1);
    for (auto _ : state) {
        std::thread sender([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            hostsend(one);
        });
        auto const w0 = std::chrono::steady_clock::now();
        std::clock_t const c0 = std::clock();
        bool const ok = wait();
        std::clock_t const c1 = std::clock();
        auto const w1 = std::chrono::steady_clock::now();
        sender.join();
        if (!ok) return state.SkipWithError("wait");
        cpu += double(c1 - c0) / CLOCKS_PER_SEC;
        wall += std::chrono::duration<double>(w1 - w0).count();
    }
    state.counters["cpu_share"] = wall > 0 ? cpu / wall : 0;
}

void wait_ttyterm(benchmark::State & state) {
    ttyterm_t t = rig_t::port();
    std::uint32_t access = acc_read | acc_write, share = shr_exclusive;
    if (!t.open(access, share)) return state.SkipWithError("open");
    measurewait(state, [&] {
        unsigned char b = 0;
        for (;;) {
            ucard_t n = 1;
            if (t.read(&b, n)) return true;
            std::uint32_t events = 0;
            if (!t.awaitevents(ev_char, events)) return false;
        }
    });
    t.close();
}

void wait_fread(benchmark::State & state) {
    std::FILE * f = std::fopen(rig().host.getportpath().c_str(), "rb");
    if (f == nullptr) return state.SkipWithError("fopen");
    std::setvbuf(f, nullptr, _IONBF, 0);
    measurewait(state, [&] {
        unsigned char b = 0;
        while (std::fread(&b, 1, 1, f) == 0) std::clearerr(f);
        return true;
    });
    std::fclose(f);
}

BENCHMARK(receive_ttyterm)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(receive_fread)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(send_ttyterm)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(send_fwrite)->Arg(256)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(wait_ttyterm)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(wait_fread)->Unit(benchmark::kMillisecond)->Iterations(20);

KVN_BENCH_PEER("receive_ttyterm/256/iterations:3", "receive_fread/256/iterations:3");
KVN_BENCH_PEER("receive_ttyterm/4096/iterations:3", "receive_fread/4096/iterations:3");
KVN_BENCH_PEER("send_ttyterm/256/iterations:3", "send_fwrite/256/iterations:3");
KVN_BENCH_PEER("send_ttyterm/4096/iterations:3", "send_fwrite/4096/iterations:3");
KVN_BENCH_COUNTER("wait_ttyterm/iterations:20", "wait_fread/iterations:20", "cpu_share");

}  // namespace

KVN_BENCH_MAIN()
