// Appending to a vector_t (one default element at the tail, then its value)
// and to a variant_t (one value at a time) against std::vector, at 10^5, 10^6
// and 2 x 10^6 elements, and walking a vector_t by index reading each value
// against the same walk of a std::vector. After the runs the program prints,
// per size, each container's time against std::vector<std::int32_t> (and the
// variant's against std::vector<std::any>, its closer kin). The items a
// second of each run stay about the same as the size grows when growth is
// linear.
#include <any>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "adt/containers/adtvec.h"
#include "adt/containers/adtvnt.h"
#include "benchmain.h"

namespace {

using namespace kvn;

constexpr std::int64_t sizes[] = {100000, 1000000, 2000000};

void vector_append(benchmark::State & state) {
    std::uint32_t const n = std::uint32_t(state.range(0));
    for (auto _ : state) {
        vector_t v(0, 0xFFFFFFFFu, tid_int4);
        for (std::uint32_t i = 0; i < n; ++i) {
            v.inserttail(1, false);
            v.seteltat(i, rvalue_t(std::int32_t(i)));
        }
        benchmark::DoNotOptimize(v.getaddr());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void variant_append(benchmark::State & state) {
    std::uint32_t const n = std::uint32_t(state.range(0));
    for (auto _ : state) {
        variant_t v;
        for (std::uint32_t i = 0; i < n; ++i) v.appendval(rvalue_t(std::int32_t(i)));
        benchmark::DoNotOptimize(v.getaddr());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void stdvector_append(benchmark::State & state) {
    std::uint32_t const n = std::uint32_t(state.range(0));
    for (auto _ : state) {
        std::vector<std::int32_t> v;
        for (std::uint32_t i = 0; i < n; ++i) v.push_back(std::int32_t(i));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void stdanyvector_append(benchmark::State & state) {
    std::uint32_t const n = std::uint32_t(state.range(0));
    for (auto _ : state) {
        std::vector<std::any> v;
        for (std::uint32_t i = 0; i < n; ++i) v.emplace_back(std::int32_t(i));
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void vector_walk(benchmark::State & state) {
    std::uint32_t const n = std::uint32_t(state.range(0));
    vector_t v(0, n - 1, tid_int4);
    for (std::uint32_t i = 0; i < n; ++i) v.seteltat(i, rvalue_t(std::int32_t(i)));
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::uint32_t i = 0; i < n; ++i) sum += static_cast<std::int32_t const &>(v.geteltat(i));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void stdvector_walk(benchmark::State & state) {
    std::uint32_t const n = std::uint32_t(state.range(0));
    std::vector<std::int32_t> v(n);
    for (std::uint32_t i = 0; i < n; ++i) v[i] = std::int32_t(i);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::uint32_t i = 0; i < n; ++i) sum += v[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Microseconds, so that the shortest runs (a walk of 10^5 takes tens of
// them) print with enough figures to be judged.
void withsizes(benchmark::internal::Benchmark * b) {
    for (std::int64_t n : sizes) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(vector_append)->Apply(withsizes);
BENCHMARK(variant_append)->Apply(withsizes);
BENCHMARK(stdvector_append)->Apply(withsizes);
BENCHMARK(stdanyvector_append)->Apply(withsizes);
BENCHMARK(vector_walk)->Apply(withsizes);
BENCHMARK(stdvector_walk)->Apply(withsizes);

// Per size, each container's time over std::vector<std::int32_t>'s, and the
// variant's over std::vector<std::any>'s.
int const ratios = [] {
    for (std::int64_t n : sizes) {
        std::string const at = "/" + std::to_string(n);
        kvnbench::ratio_t::add("vector_t : std::vector" + at, "vector_append" + at, "stdvector_append" + at);
        kvnbench::ratio_t::add("variant_t : std::vector" + at, "variant_append" + at, "stdvector_append" + at);
        kvnbench::ratio_t::add("variant_t : std::vector<any>" + at, "variant_append" + at, "stdanyvector_append" + at);
        kvnbench::ratio_t::add("walk vector_t : std::vector" + at, "vector_walk" + at, "stdvector_walk" + at);
    }
    return 0;
}();

}  // namespace

KVN_BENCH_MAIN()
