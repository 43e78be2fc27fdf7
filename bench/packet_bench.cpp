// Packing 100,000 plain values through the packet buffer, one at a time and
// as one series, in the native and the reversed order, against a plain
// memcpy loop into a byte array and against growing a std::vector one value
// at a time.
#include <cstring>
#include <vector>

#include "adt/types/adtpkt.h"
#include "benchmain.h"

namespace {

using namespace kvn;

constexpr std::uint32_t valuecount = 100000;

std::vector<word4_t> const & values() {
    static std::vector<word4_t> const v = [] {
        std::vector<word4_t> r(valuecount);
        for (std::uint32_t i = 0; i < valuecount; ++i) r[i] = i * 2654435761u;
        return r;
    }();
    return v;
}

void packonebyone(benchmark::State & state, byteorder_t order) {
    auto const & v = values();
    for (auto _ : state) {
        packetbuf_t pb(order, true);
        for (word4_t const & x : v) pb.packfrom(rvalue_t(x), true);
        benchmark::DoNotOptimize(pb.gethdl());
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
    state.SetBytesProcessed(state.iterations() * valuecount * sizeof(word4_t));
}

void packasseries(benchmark::State & state, byteorder_t order) {
    auto const & v = values();
    for (auto _ : state) {
        packetbuf_t pb(order, true);
        pb.packfrom(rseries_t(v.data(), valuecount), true);
        benchmark::DoNotOptimize(pb.gethdl());
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
    state.SetBytesProcessed(state.iterations() * valuecount * sizeof(word4_t));
}

void unpackonebyone(benchmark::State & state, byteorder_t order) {
    packetbuf_t pb(order, true);
    pb.packfrom(rseries_t(values().data(), valuecount), true);
    for (auto _ : state) {
        std::uint32_t pos = 0;
        word4_t x = 0, sum = 0;
        while (pb.unpackinto(lvalue_t(x), pos)) sum += x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
}

// The yardstick: the same bytes copied one value at a time into an array
// sized once, as a hand-written serialiser would.
void memcpyloop(benchmark::State & state) {
    auto const & v = values();
    for (auto _ : state) {
        std::vector<unsigned char> out(valuecount * sizeof(word4_t));
        unsigned char * p = out.data();
        for (word4_t const & x : v) {
            std::memcpy(p, &x, sizeof x);
            p += sizeof x;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
    state.SetBytesProcessed(state.iterations() * valuecount * sizeof(word4_t));
}

// The growing yardstick: a vector that starts empty and takes each value's
// bytes at its end, as packing one value at a time does.
void vectorinsert(benchmark::State & state) {
    auto const & v = values();
    for (auto _ : state) {
        std::vector<unsigned char> out;
        for (word4_t const & x : v) {
            auto const * p = reinterpret_cast<unsigned char const *>(&x);
            out.insert(out.end(), p, p + sizeof x);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
    state.SetBytesProcessed(state.iterations() * valuecount * sizeof(word4_t));
}

BENCHMARK_CAPTURE(packonebyone, native, bo_native);
BENCHMARK_CAPTURE(packonebyone, big, bo_big);
BENCHMARK_CAPTURE(packasseries, native, bo_native);
BENCHMARK_CAPTURE(packasseries, big, bo_big);
BENCHMARK_CAPTURE(unpackonebyone, native, bo_native);
BENCHMARK_CAPTURE(unpackonebyone, big, bo_big);
BENCHMARK(memcpyloop);
BENCHMARK(vectorinsert);

// Labelled by subject and peer, since one subject has two peers.
kvnbench::ratio_t const ratios[] = {
    {"packonebyone/native / memcpyloop", "packonebyone/native", "memcpyloop"},
    {"packonebyone/native / vectorinsert", "packonebyone/native", "vectorinsert"},
    {"packonebyone/big / vectorinsert", "packonebyone/big", "vectorinsert"},
    {"packasseries/native / memcpyloop", "packasseries/native", "memcpyloop"},
};

}  // namespace

KVN_BENCH_MAIN()
