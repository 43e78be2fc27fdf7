// The cost of reaching a value through the type system: a descriptor lookup
// by number, and a copy of a value through its descriptor (the path of every
// generic container, union and handle), against a direct assignment and
// against std::any.
#include <any>
#include <cstdint>
#include <vector>

#include "adt/types/adtddt.h"
#include "benchmain.h"

namespace {

using namespace kvn;

constexpr std::uint32_t valuecount = 1024;

// The numbers looked up in turn: every plain type, so the loads do not all
// hit one slot.
std::vector<typeid_t> const & numbers() {
    static std::vector<typeid_t> const v = [] {
        std::vector<typeid_t> r;
        for (std::uint32_t i = 0; i < valuecount; ++i) r.push_back(typeid_t(1 + i % 17));
        return r;
    }();
    return v;
}

std::vector<double> const & sources() {
    static std::vector<double> const v = [] {
        std::vector<double> r(valuecount);
        for (std::uint32_t i = 0; i < valuecount; ++i) r[i] = i * 0.5;
        return r;
    }();
    return v;
}

void lookupbynumber(benchmark::State & state) {
    auto const & t = numbers();
    for (auto _ : state) {
        for (typeid_t n : t) benchmark::DoNotOptimize(&curator_t::lookup(n));
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
}
BENCHMARK(lookupbynumber);

void isvalidbynumber(benchmark::State & state) {
    auto const & t = numbers();
    for (auto _ : state) {
        for (typeid_t n : t) benchmark::DoNotOptimize(curator_t::isvalid(n));
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
}
BENCHMARK(isvalidbynumber);

// A direct assignment of each value: the floor.
void copydirect(benchmark::State & state) {
    auto const & src = sources();
    std::vector<double> dst(valuecount);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < valuecount; ++i) dst[i] = src[i];
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
}
BENCHMARK(copydirect);

// The descriptor looked up once, then one virtual clonelt per value: what a
// container does for its elements.
void copythroughdescriptor(benchmark::State & state) {
    auto const & src = sources();
    std::vector<double> dst(valuecount);
    for (auto _ : state) {
        curator_t & d = curator_t::lookup(tid_float8);
        for (std::uint32_t i = 0; i < valuecount; ++i) d.clonelt(&dst[i], &src[i]);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
}
BENCHMARK(copythroughdescriptor);

// The typed reference's value copy: type test, lookup and clonelt per value,
// what a union or a single typed parameter does.
void copythroughreference(benchmark::State & state) {
    auto const & src = sources();
    std::vector<double> dst(valuecount);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < valuecount; ++i) lvalue_t(dst[i]).copyrvalue(src[i]);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
}
BENCHMARK(copythroughreference);

// The standard library's type-erased value: a copy of a held double.
void copythroughany(benchmark::State & state) {
    auto const & src = sources();
    std::vector<std::any> held(src.begin(), src.end());
    std::vector<std::any> dst(valuecount);
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < valuecount; ++i) dst[i] = held[i];
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
}
BENCHMARK(copythroughany);

// Reading a value back by its type: the reference's exact type test against
// std::any_cast.
void readbackreference(benchmark::State & state) {
    auto const & src = sources();
    for (auto _ : state) {
        double sum = 0;
        for (std::uint32_t i = 0; i < valuecount; ++i) sum += static_cast<double const &>(rvalue_t(src[i]));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
}
BENCHMARK(readbackreference);

void readbackany(benchmark::State & state) {
    auto const & src = sources();
    std::vector<std::any> held(src.begin(), src.end());
    for (auto _ : state) {
        double sum = 0;
        for (std::uint32_t i = 0; i < valuecount; ++i) sum += std::any_cast<double const &>(held[i]);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * valuecount);
}
BENCHMARK(readbackany);

}  // namespace

KVN_BENCH_MAIN();
