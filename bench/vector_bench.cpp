// Appending to a vector_t (one default element at the tail, then its value)
// and to a variant_t (one value at a time) against std::vector, at 10^5, 10^6
// and 2 x 10^6 elements. After the runs the program prints, per size, each
// container's time against std::vector<std::int32_t> (and the variant's
// against std::vector<std::any>, its closer kin), and the time per element
// at each size: when growth is linear it stays about the same as the size
// grows.
#include <any>
#include <cinttypes>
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

void withsizes(benchmark::internal::Benchmark * b) {
    for (std::int64_t n : sizes) b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(vector_append)->Apply(withsizes);
BENCHMARK(variant_append)->Apply(withsizes);
BENCHMARK(stdvector_append)->Apply(withsizes);
BENCHMARK(stdanyvector_append)->Apply(withsizes);

// Keeps each run's real time (in the benchmarks' unit, milliseconds) by name,
// then prints the ratios this program is for.
class ratioreporter_t : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const & runs) override {
        for (Run const & r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }

    void printratios() const {
        std::printf("\n%-10s %14s %14s %16s\n", "elements", "vector_t/std", "variant_t/std", "variant_t/any");
        for (std::int64_t n : sizes) {
            double const v = timeof("vector_append", n);
            double const w = timeof("variant_append", n);
            double const s = timeof("stdvector_append", n);
            double const a = timeof("stdanyvector_append", n);
            if (v <= 0 || w <= 0 || s <= 0 || a <= 0) continue;
            std::printf("%-10" PRId64 " %14.1f %14.1f %16.1f\n", n, v / s, w / s, w / a);
        }
        std::printf("\n%-10s %18s %18s %18s\n", "elements", "vector_t ns/elt", "variant_t ns/elt", "std ns/elt");
        for (std::int64_t n : sizes) {
            double const scale = 1e6 / double(n);
            std::printf("%-10" PRId64 " %18.1f %18.1f %18.1f\n", n, timeof("vector_append", n) * scale,
                        timeof("variant_append", n) * scale, timeof("stdvector_append", n) * scale);
        }
    }

private:
    double timeof(char const * name, std::int64_t n) const {
        auto const it = times_.find(std::string(name) + "/" + std::to_string(n));
        return it == times_.end() ? 0 : it->second;
    }

    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char ** argv) {
    if (!kvn::initregistry()) {
        std::fprintf(stderr, "the registry did not start\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratioreporter_t reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printratios();
    benchmark::Shutdown();
    return 0;
}
