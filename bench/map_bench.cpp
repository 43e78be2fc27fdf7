// The ordered map against std::map of int4_t keys to int4_t data, from 10^3
// to 10^6 keys: inserting them all in a shuffled order into a new map,
// finding each (with its datum), erasing each in another shuffled order, and
// walking every key with its datum in order. The map is measured at its
// default rank 7 (what the configuration and the other tables use) and at
// rank 32; keys and data go through unions and their types' descriptors.
// The run ends with the ratio of each of the map's times to std::map's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "adt/containers/adtmap.h"
#include "benchmain.h"

using namespace kvn;

namespace {

std::vector<std::int32_t> shuffled(std::int64_t n, std::uint32_t seed) {
    std::vector<std::int32_t> keys(static_cast<std::size_t>(n));
    std::iota(keys.begin(), keys.end(), 0);
    std::mt19937 rng(seed);
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

map_t mapof(std::vector<std::int32_t> const & keys, std::uint32_t rank) {
    map_t m(sod_increasing, seq_unique, rank);
    for (std::int32_t k : keys) m.insert(rvalue_t(k), rvalue_t(k), false);
    return m;
}

std::map<std::int32_t, std::int32_t> stdof(std::vector<std::int32_t> const & keys) {
    std::map<std::int32_t, std::int32_t> m;
    for (std::int32_t k : keys) m.emplace(k, k);
    return m;
}

// ---- the library's map ----

void kvn_insert(benchmark::State & state, std::uint32_t rank) {
    std::vector<std::int32_t> const keys = shuffled(state.range(0), 1);
    for (auto _ : state) {
        map_t m(sod_increasing, seq_unique, rank);
        for (std::int32_t k : keys) m.insert(rvalue_t(k), rvalue_t(k), false);
        benchmark::DoNotOptimize(m.getkeycount());
        state.PauseTiming();
        m.purgemap();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void kvn_find(benchmark::State & state, std::uint32_t rank) {
    map_t const m = mapof(shuffled(state.range(0), 1), rank);
    std::vector<std::int32_t> const keys = shuffled(state.range(0), 2);
    union_t datum;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t k : keys) {
            m.findfirst(rvalue_t(k), datum);
            sum += static_cast<std::int32_t const &>(datum.getvalue());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void kvn_erase(benchmark::State & state, std::uint32_t rank) {
    std::vector<std::int32_t> const keys = shuffled(state.range(0), 1);
    std::vector<std::int32_t> const order = shuffled(state.range(0), 3);
    for (auto _ : state) {
        state.PauseTiming();
        map_t m = mapof(keys, rank);
        state.ResumeTiming();
        for (std::int32_t k : order) m.removekey(rvalue_t(k));
        benchmark::DoNotOptimize(m.getkeycount());
        state.PauseTiming();
        m.purgemap();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void kvn_walk(benchmark::State & state, std::uint32_t rank) {
    map_t const m = mapof(shuffled(state.range(0), 1), rank);
    union_t key, datum;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (pospos_t c = m.movefirst(key, datum); c.isnotnil(); m.movenext(c, key, datum))
            sum += static_cast<std::int32_t const &>(datum.getvalue());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- std::map ----

void std_insert(benchmark::State & state) {
    std::vector<std::int32_t> const keys = shuffled(state.range(0), 1);
    for (auto _ : state) {
        std::map<std::int32_t, std::int32_t> m;
        for (std::int32_t k : keys) m.emplace(k, k);
        benchmark::DoNotOptimize(m.size());
        state.PauseTiming();
        m.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void std_find(benchmark::State & state) {
    auto const m = stdof(shuffled(state.range(0), 1));
    std::vector<std::int32_t> const keys = shuffled(state.range(0), 2);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t k : keys) sum += m.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void std_erase(benchmark::State & state) {
    std::vector<std::int32_t> const keys = shuffled(state.range(0), 1);
    std::vector<std::int32_t> const order = shuffled(state.range(0), 3);
    for (auto _ : state) {
        state.PauseTiming();
        auto m = stdof(keys);
        state.ResumeTiming();
        for (std::int32_t k : order) m.erase(k);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void std_walk(benchmark::State & state) {
    auto const m = stdof(shuffled(state.range(0), 1));
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (auto const & [k, v] : m) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void sizes(benchmark::internal::Benchmark * b) {
    for (std::int64_t n : {1000, 10000, 100000, 1000000}) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK_CAPTURE(kvn_insert, rank7, 7)->Apply(sizes);
BENCHMARK_CAPTURE(kvn_insert, rank32, 32)->Apply(sizes);
BENCHMARK(std_insert)->Apply(sizes);
BENCHMARK_CAPTURE(kvn_find, rank7, 7)->Apply(sizes);
BENCHMARK_CAPTURE(kvn_find, rank32, 32)->Apply(sizes);
BENCHMARK(std_find)->Apply(sizes);
BENCHMARK_CAPTURE(kvn_erase, rank7, 7)->Apply(sizes);
BENCHMARK_CAPTURE(kvn_erase, rank32, 32)->Apply(sizes);
BENCHMARK(std_erase)->Apply(sizes);
BENCHMARK_CAPTURE(kvn_walk, rank7, 7)->Apply(sizes);
BENCHMARK_CAPTURE(kvn_walk, rank32, 32)->Apply(sizes);
BENCHMARK(std_walk)->Apply(sizes);

// One ratio per rank, operation and size; several to a line, so each is
// named by a counter rather than by its line.
#define KVN_MAP_PEER(ours, peer) \
    static kvnbench::ratio_t const KVN_BENCH_PEER_JOIN(kvnmappeer, __COUNTER__)(ours, ours, peer)
#define KVN_MAP_PEERS(op, n)                                  \
    KVN_MAP_PEER("kvn_" #op "/rank7/" #n, "std_" #op "/" #n); \
    KVN_MAP_PEER("kvn_" #op "/rank32/" #n, "std_" #op "/" #n)
#define KVN_MAP_SIZES(op)      \
    KVN_MAP_PEERS(op, 1000);   \
    KVN_MAP_PEERS(op, 10000);  \
    KVN_MAP_PEERS(op, 100000); \
    KVN_MAP_PEERS(op, 1000000)
KVN_MAP_SIZES(insert);
KVN_MAP_SIZES(find);
KVN_MAP_SIZES(erase);
KVN_MAP_SIZES(walk);

KVN_BENCH_MAIN();
