// Strings and buffers against the standard library: three-way comparison of
// two equal strings held in separate blocks (one-byte characters against
// std::string, four-byte ones and mixed widths against std::u32string), and
// growing a string or a buffer by one character 10^4 times against
// std::string::push_back (four-byte characters against
// std::u32string::push_back).
#include <cstdint>
#include <string>

#include "adt/types/adtstr.h"
#include "benchmain.h"

namespace {

using namespace kvn;

// Each append benchmark below, library or standard, adds this many characters or bytes per
// iteration and reports the same number as items, so their rates are per append and compare
// directly.
constexpr std::uint32_t appendcount = 10000;

// wa and wb are the bytes per character of the two strings, while n, the benchmark's argument,
// counts characters. As the strings are equal, there is no differing character at which a
// comparison could stop early.
void strcompare(benchmark::State & state, std::uint32_t wa, std::uint32_t wb) {
    std::uint32_t const n = std::uint32_t(state.range(0));
    // Both strings are built before the timed loop, so only the comparison is measured.
    string_t const a(wa, n, 'a');
    string_t const b(wb, n, 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.comparewith(b));
    }
    // Only the bytes of a are counted. With n = 4096 the one-byte against four-byte run reports
    // 4096 bytes per iteration, the four-byte run 16384.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * n * wa);
}

void string_compare8(benchmark::State & state) { strcompare(state, 1, 1); }
void string_compare32(benchmark::State & state) { strcompare(state, 4, 4); }
void string_compare16(benchmark::State & state) { strcompare(state, 2, 2); }
void string_compare8with32(benchmark::State & state) { strcompare(state, 1, 4); }

// Two separate std::string objects rather than one compared with itself, to match the separate
// blocks of strcompare.
void std_string_compare(benchmark::State & state) {
    std::size_t const n = std::size_t(state.range(0));
    std::string const a(n, 'a');
    std::string const b(n, 'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n));
}

void std_u32string_compare(benchmark::State & state) {
    std::size_t const n = std::size_t(state.range(0));
    std::u32string const a(n, U'a');
    std::u32string const b(n, U'a');
    for (auto _ : state) {
        benchmark::DoNotOptimize(a.compare(b));
    }
    // The factor 4 is the width of a char32_t, so 4096 characters count as 16384 bytes, the same
    // as strcompare reports for wa = 4.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(n) * 4);
}

BENCHMARK(string_compare8)->Arg(16)->Arg(4096);
BENCHMARK(std_string_compare)->Arg(16)->Arg(4096);
BENCHMARK(string_compare32)->Arg(16)->Arg(4096);
BENCHMARK(string_compare16)->Arg(16)->Arg(4096);
BENCHMARK(string_compare8with32)->Arg(16)->Arg(4096);
BENCHMARK(std_u32string_compare)->Arg(16)->Arg(4096);

// Google Benchmark names a run after its function, a slash and the argument, so string_compare8
// with Arg(16) is string_compare8/16. After a change to a function's name or its Arg values, these
// strings must be changed to match.
KVN_BENCH_PEER("string_compare8/16", "std_string_compare/16");
KVN_BENCH_PEER("string_compare8/4096", "std_string_compare/4096");
KVN_BENCH_PEER("string_compare32/16", "std_u32string_compare/16");
KVN_BENCH_PEER("string_compare32/4096", "std_u32string_compare/4096");
// Two-byte strings are paired with the four-byte standard string: the number of characters is
// equal, the number of bytes is not, so the times compare but the byte rates do not.
KVN_BENCH_PEER("string_compare16/16", "std_u32string_compare/16");
KVN_BENCH_PEER("string_compare16/4096", "std_u32string_compare/4096");
KVN_BENCH_PEER("string_compare8with32/16", "std_u32string_compare/16");
KVN_BENCH_PEER("string_compare8with32/4096", "std_u32string_compare/4096");

// One character at a time, as a one-character string.
void string_append_string(benchmark::State & state) {
    // Made once outside the timed loop, so that its construction is not part of the cost of an
    // append.
    string_t const one(1, 1, 'x');
    for (auto _ : state) {
        // A new string per iteration makes every iteration grow from empty; its construction and
        // destruction are timed along with the appends.
        string_t s;
        for (std::uint32_t i = 0; i < appendcount; ++i) s += one;
        benchmark::DoNotOptimize(s.gethdl());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * appendcount);
}

// One character at a time, through a handle on it.
void string_append_handle(benchmark::State & state) {
    char const x = 'x';
    for (auto _ : state) {
        string_t s;
        // A new handle is made for each append, and its cost is part of the measurement. It points
        // at x, which outlives the loop.
        for (std::uint32_t i = 0; i < appendcount; ++i) s += strhdl_t(&x, 1, 1);
        benchmark::DoNotOptimize(s.gethdl());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * appendcount);
}

// One four-byte character at a time, as a one-character string.
void string_append_wide(benchmark::State & state) {
    string_t const one(4, 1, 'x');
    for (auto _ : state) {
        string_t s;
        for (std::uint32_t i = 0; i < appendcount; ++i) s += one;
        benchmark::DoNotOptimize(s.gethdl());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * appendcount);
}

// One four-byte character at a time, through a handle on it.
void string_append_widehandle(benchmark::State & state) {
    std::uint32_t const x = 'x';
    for (auto _ : state) {
        string_t s;
        // The last two arguments are the character width and the length in bytes, so 4 and 4
        // describe one character, where 1 and 1 do so for a char.
        for (std::uint32_t i = 0; i < appendcount; ++i) s += strhdl_t(&x, 4, 4);
        benchmark::DoNotOptimize(s.gethdl());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * appendcount);
}

// One byte at a time onto a byte buffer.
void buffer_append(benchmark::State & state) {
    buffer_t const one(1);
    for (auto _ : state) {
        buffer_t b;
        for (std::uint32_t i = 0; i < appendcount; ++i) b += one;
        benchmark::DoNotOptimize(b.gethdl());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * appendcount);
}

void std_string_push_back(benchmark::State & state) {
    for (auto _ : state) {
        // Declared inside the loop because a string kept across iterations would also keep its
        // capacity, and later iterations would no longer measure growth.
        std::string s;
        for (std::uint32_t i = 0; i < appendcount; ++i) s.push_back('x');
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * appendcount);
}

void std_u32string_push_back(benchmark::State & state) {
    for (auto _ : state) {
        std::u32string s;
        for (std::uint32_t i = 0; i < appendcount; ++i) s.push_back(U'x');
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * appendcount);
}

BENCHMARK(string_append_string);
BENCHMARK(string_append_handle);
BENCHMARK(buffer_append);
BENCHMARK(std_string_push_back);
BENCHMARK(string_append_wide);
BENCHMARK(string_append_widehandle);
BENCHMARK(std_u32string_push_back);

// The three one-byte variants share one standard counterpart, and the two four-byte ones share the
// other.
KVN_BENCH_PEER("string_append_string", "std_string_push_back");
KVN_BENCH_PEER("string_append_handle", "std_string_push_back");
KVN_BENCH_PEER("buffer_append", "std_string_push_back");
KVN_BENCH_PEER("string_append_wide", "std_u32string_push_back");
KVN_BENCH_PEER("string_append_widehandle", "std_u32string_push_back");

}  // namespace

KVN_BENCH_MAIN()
