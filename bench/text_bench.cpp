// Text: finding a word at the end of 1 MiB of text and tokenising 1 MiB of
// comma-separated text, against std::string_view::find; formatting integers
// and floats, against snprintf and std::to_chars. The run ends with the ratio
// of each library operation's time to its standard alternative's.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/text/adtnst.h"
#include "adt/types/adtini.h"

using namespace kvn;

namespace {

constexpr std::size_t mib = 1 << 20;

std::string const & haystack() {
    static std::string const h = [] {
        std::string s;
        s.reserve(mib + 16);
        while (s.size() < mib) s += "lorem ipsum dolor sit amet, ";
        s.resize(mib);
        s += "needle";
        return s;
    }();
    return h;
}

void find_lib(benchmark::State & state) {
    string_t const h(strhdl_t(haystack().data(), 1, std::uint32_t(haystack().size())));
    string_t const n = strhdl_t::init("needle", 1, 0);
    for (auto _ : state) benchmark::DoNotOptimize(h.find(n));
    state.SetBytesProcessed(state.iterations() * std::int64_t(mib));
}

void find_std(benchmark::State & state) {
    std::string_view const h = haystack();
    for (auto _ : state) benchmark::DoNotOptimize(h.find("needle"));
    state.SetBytesProcessed(state.iterations() * std::int64_t(mib));
}

void tokenize_lib(benchmark::State & state) {
    string_t const h(strhdl_t(haystack().data(), 1, std::uint32_t(haystack().size())));
    string_t const sep = strhdl_t::init(",", 1, 0);
    for (auto _ : state) {
        dlist_t const l = h.tokenize(sep, false);
        benchmark::DoNotOptimize(l.getcount());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(mib));
}

void tokenize_std(benchmark::State & state) {
    std::string_view const h = haystack();
    for (auto _ : state) {
        std::vector<std::string> tokens;
        for (std::size_t p = 0;;) {
            std::size_t const q = h.find(',', p);
            tokens.emplace_back(h.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p));
            if (q == std::string_view::npos) break;
            p = q + 1;
        }
        benchmark::DoNotOptimize(tokens.size());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(mib));
}

void int_lib(benchmark::State & state) {
    nstring_t n;
    std::int32_t v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(n.fmti(v += 7919, nso_dec, nstrfmt_t::noprecision));
}

void int_snprintf(benchmark::State & state) {
    char buf[32];
    std::int32_t v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%d", v += 7919));
}

void int_tochars(benchmark::State & state) {
    char buf[32];
    std::int32_t v = 0;
    for (auto _ : state) benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, v += 7919).ptr);
}

void float_lib(benchmark::State & state) {
    nstring_t n;
    double v = 0.5;
    for (auto _ : state) benchmark::DoNotOptimize(n.fmtf(v += 1.25, nso_fix, 6));
}

void float_snprintf(benchmark::State & state) {
    char buf[64];
    double v = 0.5;
    for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(buf, sizeof buf, "%f", v += 1.25));
}

void float_tochars(benchmark::State & state) {
    char buf[64];
    double v = 0.5;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::to_chars(buf, buf + sizeof buf, v += 1.25, std::chars_format::fixed, 6).ptr);
    }
}

BENCHMARK(find_lib)->Name("find/string_t");
BENCHMARK(find_std)->Name("find/string_view");
BENCHMARK(tokenize_lib)->Name("tokenize/string_t")->Unit(benchmark::kMillisecond);
BENCHMARK(tokenize_std)->Name("tokenize/string_view")->Unit(benchmark::kMillisecond);
BENCHMARK(int_lib)->Name("int/nstring_t");
BENCHMARK(int_snprintf)->Name("int/snprintf");
BENCHMARK(int_tochars)->Name("int/to_chars");
BENCHMARK(float_lib)->Name("float/nstring_t");
BENCHMARK(float_snprintf)->Name("float/snprintf");
BENCHMARK(float_tochars)->Name("float/to_chars");

class ratioreporter_t : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const & runs) override {
        for (Run const & r : runs) {
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times_[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printratios() const {
        std::printf("\nratio of time (library / standard; below 1 is faster)\n");
        ratio("find", "string_t", "string_view");
        ratio("tokenize", "string_t", "string_view");
        ratio("int", "nstring_t", "snprintf");
        ratio("int", "nstring_t", "to_chars");
        ratio("float", "nstring_t", "snprintf");
        ratio("float", "nstring_t", "to_chars");
    }

private:
    void ratio(char const * op, char const * mine, char const * theirs) const {
        double const a = timeof(op, mine), b = timeof(op, theirs);
        if (a > 0 && b > 0) std::printf("%-9s %-10s vs %-12s %6.2f\n", op, mine, theirs, a / b);
    }
    double timeof(char const * op, char const * kind) const {
        auto const it = times_.find(std::string(op) + "/" + kind);
        return it == times_.end() ? 0 : it->second;
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char ** argv) {
    if (!initregistry()) {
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
