// Bit strings and bit sets of 10^6 bits against the standard library's bit
// containers: shifting a string by 13 places, finding a 24-bit pattern and a
// set bit near the end, and the set algebra (union and intersection in
// place, over one universe and over two offset by 3 numbers, and the subset
// test of one universe) against std::vector<bool> (the dynamic peer, one bit at a time
// through its iterators and algorithms) and std::bitset (the fixed-size
// peer, word at a time). The ratios follow the run.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

#include "adt/containers/adtbit.h"
#include "adt/containers/adtset.h"
#include "benchmain.h"

namespace {

using namespace kvn;

constexpr std::uint32_t nbits = 1000000;
constexpr std::uint32_t places = 13;
constexpr std::uint32_t patternbits = 24;
using fixed_t = std::bitset<nbits>;

// Every seventh bit set, and a pattern that occurs only at the top.
std::vector<bool> sparse() {
    std::vector<bool> v(nbits);
    for (std::uint32_t k = 0; k < nbits; k += 7) v[k] = true;
    return v;
}

std::vector<bool> withpattern() {
    std::vector<bool> v = sparse();
    for (std::uint32_t k = nbits - patternbits; k < nbits; ++k) v[k] = true;
    return v;
}

bitstr_t bitsof(std::vector<bool> const & v) {
    bitstr_t b(std::uint32_t(v.size()), false);
    for (std::uint32_t k = 0; k < v.size(); ++k)
        if (v[k]) b.setbit(true, k);
    return b;
}

std::unique_ptr<fixed_t> fixedof(std::vector<bool> const & v) {
    auto f = std::make_unique<fixed_t>();
    for (std::uint32_t k = 0; k < v.size(); ++k) f->set(k, v[k]);
    return f;
}

bitset_t setof(std::vector<bool> const & v, std::uint32_t lo) {
    bitset_t s(lo, lo + std::uint32_t(v.size()) - 1, false);
    for (std::uint32_t k = 0; k < v.size(); ++k)
        if (v[k]) s.include(lo + k);
    return s;
}

// ---- shifts ----

void bitstr_shift(benchmark::State & state) {
    bitstr_t b = bitsof(sparse());
    for (auto _ : state) {
        b.shiftlt(0, places, false);
        benchmark::DoNotOptimize(b.getbitsdata());
    }
}

void vectorbool_shift(benchmark::State & state) {
    std::vector<bool> v = sparse();
    for (auto _ : state) {
        std::copy_backward(v.begin(), v.end() - places, v.end());
        std::fill(v.begin(), v.begin() + places, false);
        benchmark::ClobberMemory();
    }
}

void stdbitset_shift(benchmark::State & state) {
    auto f = fixedof(sparse());
    for (auto _ : state) {
        *f <<= places;
        benchmark::DoNotOptimize(f.get());
    }
}

// ---- searches ----

void bitstr_findpattern(benchmark::State & state) {
    bitstr_t const b = bitsof(withpattern());
    bitstr_t const pattern(patternbits, true);
    for (auto _ : state) benchmark::DoNotOptimize(b.find(pattern));
}

void vectorbool_findpattern(benchmark::State & state) {
    std::vector<bool> const v = withpattern();
    std::vector<bool> const pattern(patternbits, true);
    for (auto _ : state) benchmark::DoNotOptimize(std::search(v.begin(), v.end(), pattern.begin(), pattern.end()));
}

void bitstr_findbit(benchmark::State & state) {
    bitstr_t b(nbits, false);
    b.setbit(true, nbits - 5);
    for (auto _ : state) benchmark::DoNotOptimize(b.find(true));
}

void vectorbool_findbit(benchmark::State & state) {
    std::vector<bool> v(nbits);
    v[nbits - 5] = true;
    for (auto _ : state) benchmark::DoNotOptimize(std::find(v.begin(), v.end(), true));
}

// ---- set algebra ----

void bitset_union(benchmark::State & state) {
    bitset_t a = setof(sparse(), 0);
    bitset_t const b = setof(withpattern(), std::uint32_t(state.range(0)));
    for (auto _ : state) {
        a |= b;
        benchmark::DoNotOptimize(a.getbitsdata());
    }
}

void bitset_intersection(benchmark::State & state) {
    bitset_t a = setof(withpattern(), 0);
    bitset_t const b = setof(withpattern(), std::uint32_t(state.range(0)));
    for (auto _ : state) {
        a &= b;
        benchmark::DoNotOptimize(a.getbitsdata());
    }
}

// Every member of the sparse set is one of the other's, so the test reads
// every bit.
void bitset_subset(benchmark::State & state) {
    bitset_t const a = setof(sparse(), 0);
    bitset_t const b = setof(withpattern(), 0);
    for (auto _ : state) benchmark::DoNotOptimize(a <= b);
}

// The peer over universes offset by `offset`: element k of b stands for
// number k + offset, so the bits meet with that shift.
void vectorbool_union(benchmark::State & state) {
    std::uint32_t const offset = std::uint32_t(state.range(0));
    std::vector<bool> a = sparse();
    std::vector<bool> const b = withpattern();
    for (auto _ : state) {
        for (std::uint32_t k = offset; k < nbits; ++k) a[k] = a[k] || b[k - offset];
        benchmark::ClobberMemory();
    }
}

void vectorbool_intersection(benchmark::State & state) {
    std::uint32_t const offset = std::uint32_t(state.range(0));
    std::vector<bool> a = withpattern();
    std::vector<bool> const b = withpattern();
    for (auto _ : state) {
        for (std::uint32_t k = 0; k < nbits; ++k) a[k] = a[k] && k >= offset && b[k - offset];
        benchmark::ClobberMemory();
    }
}

void vectorbool_subset(benchmark::State & state) {
    std::vector<bool> const a = sparse();
    std::vector<bool> const b = withpattern();
    for (auto _ : state) {
        bool sub = true;
        for (std::uint32_t k = 0; k < nbits && sub; ++k) sub = !a[k] || b[k];
        benchmark::DoNotOptimize(sub);
    }
}

void stdbitset_union(benchmark::State & state) {
    auto a = fixedof(sparse());
    auto const b = fixedof(withpattern());
    for (auto _ : state) {
        *a |= *b;
        benchmark::DoNotOptimize(a.get());
    }
}

void stdbitset_intersection(benchmark::State & state) {
    auto a = fixedof(withpattern());
    auto const b = fixedof(withpattern());
    for (auto _ : state) {
        *a &= *b;
        benchmark::DoNotOptimize(a.get());
    }
}

void stdbitset_subset(benchmark::State & state) {
    auto const a = fixedof(sparse());
    auto const b = fixedof(withpattern());
    fixed_t scratch;
    for (auto _ : state) {
        scratch = *a;
        scratch &= ~*b;
        benchmark::DoNotOptimize(scratch.none());
    }
}

BENCHMARK(bitstr_shift);
BENCHMARK(vectorbool_shift);
BENCHMARK(stdbitset_shift);
BENCHMARK(bitstr_findpattern);
BENCHMARK(vectorbool_findpattern);
BENCHMARK(bitstr_findbit);
BENCHMARK(vectorbool_findbit);
BENCHMARK(bitset_union)->Arg(0)->Arg(3);
BENCHMARK(vectorbool_union)->Arg(0)->Arg(3);
BENCHMARK(stdbitset_union);
BENCHMARK(bitset_intersection)->Arg(0)->Arg(3);
BENCHMARK(vectorbool_intersection)->Arg(0)->Arg(3);
BENCHMARK(stdbitset_intersection);
BENCHMARK(bitset_subset);
BENCHMARK(vectorbool_subset);
BENCHMARK(stdbitset_subset);

// Labelled by the pair, as one subject meets two peers.
kvnbench::ratio_t const ratios[] = {
    {"bitstr_shift / vector<bool>", "bitstr_shift", "vectorbool_shift"},
    {"bitstr_shift / bitset", "bitstr_shift", "stdbitset_shift"},
    {"bitstr_findpattern / vector<bool>", "bitstr_findpattern", "vectorbool_findpattern"},
    {"bitstr_findbit / vector<bool>", "bitstr_findbit", "vectorbool_findbit"},
    {"bitset_union/0 / vector<bool>", "bitset_union/0", "vectorbool_union/0"},
    {"bitset_union/0 / bitset", "bitset_union/0", "stdbitset_union"},
    {"bitset_union/3 / vector<bool>", "bitset_union/3", "vectorbool_union/3"},
    {"bitset_intersection/0 / vector<bool>", "bitset_intersection/0", "vectorbool_intersection/0"},
    {"bitset_intersection/0 / bitset", "bitset_intersection/0", "stdbitset_intersection"},
    {"bitset_intersection/3 / vector<bool>", "bitset_intersection/3", "vectorbool_intersection/3"},
    {"bitset_subset / vector<bool>", "bitset_subset", "vectorbool_subset"},
    {"bitset_subset / bitset", "bitset_subset", "stdbitset_subset"},
};

}  // namespace

KVN_BENCH_MAIN()
