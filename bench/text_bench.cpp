// Text: finding a word at the end of 1 MiB of text and tokenising 1 MiB of
// comma-separated text, against std::string_view::find; formatting integers
// and floats, against snprintf and std::to_chars. The run ends with the ratio
// of each library operation's time to its standard alternative's.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/types/adtnst.h"
#include "benchmain.h"

using namespace kvn;

namespace {

// 2^20 = 1048576 bytes, used both to size the text and to report the throughput.
constexpr std::size_t mib = 1 << 20;

std::string const & haystack() {
    static std::string const h = [] {
        std::string s;
        s.reserve(mib + 16);
        while (s.size() < mib) s += "lorem ipsum dolor sit amet, ";
        // The phrase has 28 characters, so the loop stops at 37450 copies, or 1048600 bytes. The
        // cut to 1048576 leaves 37449 whole phrases and "lore", and the word then starts exactly
        // at offset 1048576, its only occurrence.
        s.resize(mib);
        s += "needle";
        return s;
    }();
    return h;
}

void find_lib(benchmark::State & state) {
    // With one-byte characters the length in bytes, 1048582 here, is also the number of
    // characters.
    string_t const h(strhdl_t(haystack().data(), 1, std::uint32_t(haystack().size())));
    string_t const n = strhdl_t::init("needle", 1, 0);
    for (auto _ : state) benchmark::DoNotOptimize(h.find(n));
    state.SetBytesProcessed(state.iterations() * std::int64_t(mib));
}

void find_std(benchmark::State & state) {
    // A view on the static string, which outlives the benchmark; nothing is copied.
    std::string_view const h = haystack();
    for (auto _ : state) benchmark::DoNotOptimize(h.find("needle"));
    state.SetBytesProcessed(state.iterations() * std::int64_t(mib));
}

void tokenize_lib(benchmark::State & state) {
    string_t const h(strhdl_t(haystack().data(), 1, std::uint32_t(haystack().size())));
    string_t const sep = strhdl_t::init(",", 1, 0);
    for (auto _ : state) {
        // The list is made and destroyed in every iteration, so both are timed, as with the vector
        // in tokenize_std.
        dlist_t const l = h.tokenize(sep, false);
        benchmark::DoNotOptimize(l.getcount());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(mib));
}

void tokenize_std(benchmark::State & state) {
    std::string_view const h = haystack();
    for (auto _ : state) {
        std::vector<std::string> tokens;
        // Splits at every comma and keeps the rest as the last token: "a,b" gives "a" with p = 0
        // and q = 1, then "b" with p = 2 and no further comma. The haystack's 37449 commas give
        // 37450 tokens, each copied into its own std::string.
        for (std::size_t p = 0;;) {
            std::size_t const q = h.find(',', p);
            tokens.emplace_back(h.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p));
            // Must come before the next line: npos + 1 wraps to 0, and the search would start over
            // from the beginning.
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
    // The value changes with each iteration (7919, 15838, 23757), so every call has a different
    // number to format. The snprintf and to_chars runs use the same sequence.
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
    // Steps through 1.75, 3, 4.25 and so on. Six decimals match the default precision of "%f" in
    // float_snprintf and the explicit 6 in float_tochars.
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

// Name() replaces the function's name in the results, so the peer entries below use these strings.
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

KVN_BENCH_PEER("find/string_t", "find/string_view");
KVN_BENCH_PEER("tokenize/string_t", "tokenize/string_view");
// The integer and float runs of the library are each paired twice, with snprintf and with
// to_chars.
KVN_BENCH_PEER("int/nstring_t", "int/snprintf");
KVN_BENCH_PEER("int/nstring_t", "int/to_chars");
KVN_BENCH_PEER("float/nstring_t", "float/snprintf");
KVN_BENCH_PEER("float/nstring_t", "float/to_chars");

}  // namespace

KVN_BENCH_MAIN()
