// The red-black map against std::map: including 10^5 int4_t keys (with
// int4_t data) in a shuffled order into a new map, then finding each of them
// in another shuffled order, and erasing each of them from a full map. The map compares its keys through the element
// type's descriptor and keeps each record as a tuple; the run ends with the
// ratio of the map's time to std::map's for each operation.
#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "adt/containers/adtcat.h"
#include "benchmain.h"

using namespace kvn;

namespace {

constexpr std::int32_t count = 100000;

std::vector<std::int32_t> shuffled(std::uint32_t seed) {
    std::vector<std::int32_t> keys(count);
    for (std::int32_t i = 0; i < count; ++i) keys[std::size_t(i)] = i;
    std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
    return keys;
}

std::vector<std::int32_t> const & insertorder() {
    static std::vector<std::int32_t> const keys = shuffled(1);
    return keys;
}

std::vector<std::int32_t> const & findorder() {
    static std::vector<std::int32_t> const keys = shuffled(2);
    return keys;
}

binmap_t filledmap() {
    binmap_t m(tid_int4, tid_int4);
    for (std::int32_t k : insertorder()) m.include(rvalue_t(k), rvalue_t(k));
    return m;
}

std::map<std::int32_t, std::int32_t> filledstd() {
    std::map<std::int32_t, std::int32_t> m;
    for (std::int32_t k : insertorder()) m.emplace(k, k);
    return m;
}

void kvn_insert(benchmark::State & state) {
    for (auto _ : state) {
        binmap_t m = filledmap();
        benchmark::DoNotOptimize(m.getsize());
    }
}

void std_insert(benchmark::State & state) {
    for (auto _ : state) {
        auto m = filledstd();
        benchmark::DoNotOptimize(m.size());
    }
}

void kvn_find(benchmark::State & state) {
    binmap_t const m = filledmap();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t k : findorder()) sum += static_cast<std::int32_t const &>(m.lookup(m.findkey(rvalue_t(k))));
        benchmark::DoNotOptimize(sum);
    }
}

void std_find(benchmark::State & state) {
    auto const m = filledstd();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t k : findorder()) sum += m.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
}

// Each iteration fills a map untimed, then erases every key.
void kvn_erase(benchmark::State & state) {
    for (auto _ : state) {
        state.PauseTiming();
        binmap_t m = filledmap();
        state.ResumeTiming();
        std::int32_t dropped = 0;
        for (std::int32_t k : findorder()) dropped += m.exclude(rvalue_t(k)) ? 1 : 0;
        if (dropped != count) state.SkipWithError("a key was not erased");
        benchmark::DoNotOptimize(m.getsize());
    }
}

void std_erase(benchmark::State & state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto m = filledstd();
        state.ResumeTiming();
        for (std::int32_t k : findorder()) m.erase(k);
        benchmark::DoNotOptimize(m.size());
    }
}

BENCHMARK(kvn_insert)->Name("insert/binmap_t")->Unit(benchmark::kMillisecond);
BENCHMARK(std_insert)->Name("insert/std::map")->Unit(benchmark::kMillisecond);
BENCHMARK(kvn_find)->Name("find/binmap_t")->Unit(benchmark::kMillisecond);
BENCHMARK(std_find)->Name("find/std::map")->Unit(benchmark::kMillisecond);
BENCHMARK(kvn_erase)->Name("erase/binmap_t")->Unit(benchmark::kMillisecond);
BENCHMARK(std_erase)->Name("erase/std::map")->Unit(benchmark::kMillisecond);

KVN_BENCH_PEER("insert/binmap_t", "insert/std::map");
KVN_BENCH_PEER("find/binmap_t", "find/std::map");
KVN_BENCH_PEER("erase/binmap_t", "erase/std::map");

}  // namespace

KVN_BENCH_MAIN()
