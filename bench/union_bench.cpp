// Unions and callbacks against their standard counterparts: copying a union
// against copying a std::any, a union built from a value against std::any's
// (an int is held in the union's own field, a double and a wide value in a
// block), and a call through a stdcbk_t (which hands the handler its own copy
// of the cookie, a share the calling thread keeps between calls, and guards
// the handler) against a std::function, with a cookie held in place and with
// one held in a block.
#include <any>
#include <cstdint>
#include <functional>
#include <string>

#include "adt/containers/adtuni.h"
#include "adt/handles/adtcbk.h"
#include "adt/types/adtstr.h"
#include "benchmain.h"

using namespace kvn;

namespace {

void union_copy_int(benchmark::State & state) {
    std::int32_t x = 42;
    union_t u{rvalue_t(x)};
    for (auto _ : state) {
        union_t copy(u);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(union_copy_int);

void any_copy_int(benchmark::State & state) {
    std::any a = std::int32_t(42);
    for (auto _ : state) {
        std::any copy(a);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(any_copy_int);

// A value too large for std::any's inline storage, so its copy allocates.
struct wide_t {
    std::int64_t v[8] = {};
};

// A double needs a block: the copy shares it and counts.
void union_copy_shared_block(benchmark::State & state) {
    double x = 42;
    union_t u{rvalue_t(x)};
    union_t held(u);
    for (auto _ : state) {
        union_t copy(u);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(union_copy_shared_block);

void any_copy_wide(benchmark::State & state) {
    std::any a = wide_t();
    for (auto _ : state) {
        std::any copy(a);
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(any_copy_wide);

void union_make_int(benchmark::State & state) {
    std::int32_t x = 42;
    for (auto _ : state) {
        union_t u{rvalue_t(x)};
        benchmark::DoNotOptimize(u);
    }
}
BENCHMARK(union_make_int);

void any_make_int(benchmark::State & state) {
    std::int32_t x = 42;
    for (auto _ : state) {
        std::any a = x;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(any_make_int);

void union_make_double(benchmark::State & state) {
    double x = 42;
    for (auto _ : state) {
        union_t u{rvalue_t(x)};
        benchmark::DoNotOptimize(u);
    }
}
BENCHMARK(union_make_double);

void any_make_double(benchmark::State & state) {
    double x = 42;
    for (auto _ : state) {
        std::any a = x;
        benchmark::DoNotOptimize(a);
    }
}
BENCHMARK(any_make_double);

void union_write_after_copy(benchmark::State & state) {
    double x = 42;
    union_t u{rvalue_t(x)};
    for (auto _ : state) {
        union_t copy(u);
        benchmark::DoNotOptimize(copy.grabvalue().getdata());
    }
}
BENCHMARK(union_write_after_copy);

std::uint32_t calls = 0;

bool onperform(std::uint32_t id, union_t & cookie) {
    calls += id + std::uint32_t(cookie.hasdata());
    return true;
}

void stdcbk_perform(benchmark::State & state) {
    stdcbk_t cb;
    std::int32_t x = 1;
    union_t cookie{rvalue_t(x)};
    cb.setonperform(onperform, &cookie);
    callback_t & base = cb;
    for (auto _ : state) benchmark::DoNotOptimize(base(1));
}
BENCHMARK(stdcbk_perform);

void function_call(benchmark::State & state) {
    std::int32_t x = 1;
    union_t cookie{rvalue_t(x)};
    std::function<bool(std::uint32_t)> f = [cookie](std::uint32_t id) mutable { return onperform(id, cookie); };
    for (auto _ : state) benchmark::DoNotOptimize(f(1));
}
BENCHMARK(function_call);

// A cookie that needs a block: a string.
void stdcbk_perform_string(benchmark::State & state) {
    stdcbk_t cb;
    union_t cookie{rvalue_t(strhdl_t::init("cookie", 1, 0))};
    cb.setonperform(onperform, &cookie);
    callback_t & base = cb;
    for (auto _ : state) benchmark::DoNotOptimize(base(1));
}
BENCHMARK(stdcbk_perform_string);

void function_call_string(benchmark::State & state) {
    union_t cookie{rvalue_t(strhdl_t::init("cookie", 1, 0))};
    std::function<bool(std::uint32_t)> f = [cookie](std::uint32_t id) mutable { return onperform(id, cookie); };
    for (auto _ : state) benchmark::DoNotOptimize(f(1));
}
BENCHMARK(function_call_string);

// An eight-byte cookie: a double needs a block too.
void stdcbk_perform_double(benchmark::State & state) {
    stdcbk_t cb;
    double x = 1;
    union_t cookie{rvalue_t(x)};
    cb.setonperform(onperform, &cookie);
    callback_t & base = cb;
    for (auto _ : state) benchmark::DoNotOptimize(base(1));
}
BENCHMARK(stdcbk_perform_double);

void function_call_double(benchmark::State & state) {
    double x = 1;
    union_t cookie{rvalue_t(x)};
    std::function<bool(std::uint32_t)> f = [cookie](std::uint32_t id) mutable { return onperform(id, cookie); };
    for (auto _ : state) benchmark::DoNotOptimize(f(1));
}
BENCHMARK(function_call_double);

KVN_BENCH_PEER("union_copy_int", "any_copy_int");
KVN_BENCH_PEER("union_make_double", "any_make_double");
KVN_BENCH_PEER("stdcbk_perform_string", "function_call_string");
KVN_BENCH_PEER("union_make_int", "any_make_int");
KVN_BENCH_PEER("stdcbk_perform", "function_call");
KVN_BENCH_PEER("stdcbk_perform_double", "function_call_double");

}  // namespace

KVN_BENCH_MAIN();
