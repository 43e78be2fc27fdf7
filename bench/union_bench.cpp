// Unions and callbacks against their standard counterparts: copying a union
// (a shared block, so only a count changes) against copying a std::any, a
// union built from a value against std::any's, and a call through a stdcbk_t
// (which copies its cookie and guards the handler) against a std::function.
#include <any>
#include <cstdint>
#include <functional>
#include <string>

#include "adt/types/adtcbk.h"
#include "adt/containers/adtuni.h"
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

void union_copy_shared_block(benchmark::State & state) {
    std::int32_t x = 42;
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

void union_write_after_copy(benchmark::State & state) {
    std::int32_t x = 42;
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

KVN_BENCH_PEER("union_copy_int", "any_copy_int");
KVN_BENCH_PEER("union_make_int", "any_make_int");
KVN_BENCH_PEER("stdcbk_perform", "function_call");

}  // namespace

KVN_BENCH_MAIN();
