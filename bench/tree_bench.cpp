// Search trees, balanced sets and splay caches of 10^5 int4_t keys against
// std::set and std::map: inserting every key into a new container (in a
// shuffled order, so the unbalanced search tree stays shallow as well),
// finding every key in a full one, erasing every key from a full one, and
// pruning a full tree's whole 10^5-node subtree at its root (against clearing
// the standard container). Keys are compared through the element
// type's descriptor and nodes come from pages of 1024; the run ends with the
// ratio of each tree's time to each standard container's.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "adt/containers/adtbns.h"
#include "adt/containers/adtbnt.h"
#include "adt/containers/adtspl.h"
#include "benchmain.h"

using namespace kvn;

namespace {

// Keys are the distinct values 0 to count - 1, so count is also the exact number of finds or
// erases that one full pass must score. It is signed to match the loop indices and the tallies
// compared with it.
constexpr std::int32_t count = 100000;
constexpr std::uint32_t extent = 1024;

// The keys 0 .. count - 1 in a fixed shuffled order.
std::vector<std::int32_t> const & keys() {
    // Built on the first call and shared afterwards, so every container meets the same order in
    // filling, finding and erasing.
    static std::vector<std::int32_t> const k = [] {
        std::vector<std::int32_t> v(count);
        for (std::int32_t i = 0; i < count; ++i) v[i] = i;
        // A constant seed repeats the same shuffle in each run. The arithmetic is unsigned, so it
        // wraps modulo 2^32 by definition.
        std::uint32_t seed = 2026;
        // Fisher-Yates from the top: position i swaps with one in 0 .. i, so v stays a permutation
        // with no key lost or doubled.
        for (std::int32_t i = count - 1; i > 0; --i) {
            seed = seed * 1103515245u + 12345u;
            // The low bits of such a generator repeat after short periods, so the shift drops
            // eight of them. In the first step seed becomes 2338904795, shifted 9136346, and
            // modulo 100000 this gives 36346, so v[99999] and v[36346] trade places.
            std::swap(v[i], v[(seed >> 8) % std::uint32_t(i + 1)]);
        }
        return v;
    }();
    return k;
}

// Declared without a body: a container type needs its own specialization below before the
// benchmark templates can build it.
template <class T>
T make();
template <>
srchtree_t make() {
    return srchtree_t(tid_int4, 1, extent);
}
template <>
binset_t make() {
    return binset_t(tid_int4, extent);
}
template <>
cache_t make() {
    return cache_t(tid_int4, 1, extent, 0);
}

// The put, has and drop overloads hide the containers' differing method names, so one benchmark
// template serves all three.
void put(srchtree_t & t, std::int32_t k) { t.insertv(rvalue_t(k)); }
void put(binset_t & t, std::int32_t k) { t.include(rvalue_t(k), true); }
void put(cache_t & t, std::int32_t k) { t.insertv(rvalue_t(k)); }
bool has(srchtree_t const & t, std::int32_t k) { return t.find(rvalue_t(k)).isnotnil(); }
bool has(binset_t const & t, std::int32_t k) { return t.hasmember(rvalue_t(k)); }
// Takes a non-const cache, unlike the two overloads above, because a splay tree reshapes itself on
// lookup.
bool has(cache_t & t, std::int32_t k) { return t.find(rvalue_t(k)).isnotnil(); }
bool drop(srchtree_t & t, std::int32_t k) { return t.extractv(rvalue_t(k)); }
bool drop(binset_t & t, std::int32_t k) { return t.exclude(rvalue_t(k)); }
bool drop(cache_t & t, std::int32_t k) { return t.extractv(rvalue_t(k)); }

template <class T>
void kvn_insert(benchmark::State & state) {
    // The container is built and destroyed inside the timed body, so its teardown counts as well;
    // std_insert does the same, which keeps the ratio like for like.
    for (auto _ : state) {
        T t = make<T>();
        for (std::int32_t k : keys()) put(t, k);
        benchmark::DoNotOptimize(t.getroot());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <class T>
void kvn_find(benchmark::State & state) {
    // Filled once before the loop, outside the timing. All iterations share this container, so a
    // cache starts each pass in the shape the last one left.
    T t = make<T>();
    for (std::int32_t k : keys()) put(t, k);
    for (auto _ : state) {
        // The tally gives the lookups a visible result, without which the compiler could drop
        // them.
        std::int32_t found = 0;
        for (std::int32_t k : keys()) found += has(t, k) ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Each iteration fills a tree untimed, then erases every key.
template <class T>
void kvn_erase(benchmark::State & state) {
    for (auto _ : state) {
        state.PauseTiming();
        // Declared inside the loop body, so it is destroyed after timing has resumed, when its
        // keys are already gone.
        T t = make<T>();
        for (std::int32_t k : keys()) put(t, k);
        state.ResumeTiming();
        std::int32_t dropped = 0;
        for (std::int32_t k : keys()) dropped += drop(t, k) ? 1 : 0;
        // Each key is present once, so a full pass must drop exactly 100000; any other tally
        // reports the run as an error.
        if (dropped != count) state.SkipWithError("a key was not erased");
        benchmark::DoNotOptimize(t.getroot());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// Each iteration fills a search tree untimed, then prunes it at its root.
void kvn_prune(benchmark::State & state) {
    for (auto _ : state) {
        state.PauseTiming();
        srchtree_t t = make<srchtree_t>();
        for (std::int32_t k : keys()) put(t, k);
        state.ResumeTiming();
        t.prune(t.getroot());
        benchmark::DoNotOptimize(t.getroot());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// A set's value_type is its key_type, while a map's is a pair. std::map<int32_t, int32_t>
// therefore still counts as a map, although its key and mapped types are equal.
template <class S>
constexpr bool isamap = !std::is_same_v<typename S::key_type, typename S::value_type>;

template <class S>
void std_insert(benchmark::State & state) {
    for (auto _ : state) {
        S s;
        for (std::int32_t k : keys()) {
            // The untaken branch must be discarded at compile time: a map cannot insert a bare
            // int, and a set of ints cannot emplace two.
            if constexpr (isamap<S>)
                s.emplace(k, k);
            else
                s.insert(k);
        }
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <class S>
void std_find(benchmark::State & state) {
    S s;
    for (std::int32_t k : keys()) {
        if constexpr (isamap<S>)
            s.emplace(k, k);
        else
            s.insert(k);
    }
    for (auto _ : state) {
        std::int32_t found = 0;
        for (std::int32_t k : keys()) found += s.find(k) != s.end() ? 1 : 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

template <class S>
void std_fill(S & s) {
    for (std::int32_t k : keys()) {
        if constexpr (isamap<S>)
            s.emplace(k, k);
        else
            s.insert(k);
    }
}

template <class S>
void std_erase(benchmark::State & state) {
    for (auto _ : state) {
        state.PauseTiming();
        S s;
        std_fill(s);
        state.ResumeTiming();
        for (std::int32_t k : keys()) s.erase(k);
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

// The standard side of kvn_prune: the fill is untimed and the clear is timed.
template <class S>
void std_clear(benchmark::State & state) {
    for (auto _ : state) {
        state.PauseTiming();
        S s;
        std_fill(s);
        state.ResumeTiming();
        s.clear();
        benchmark::DoNotOptimize(s.size());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

using intmap_t = std::map<std::int32_t, std::int32_t>;

// The names follow "operation/container" and are the keys by which the ratios below find their
// runs, so a renamed benchmark needs the same change there.
BENCHMARK(kvn_insert<srchtree_t>)->Name("insert/srchtree_t")->Unit(benchmark::kMillisecond);
BENCHMARK(kvn_insert<binset_t>)->Name("insert/binset_t")->Unit(benchmark::kMillisecond);
BENCHMARK(kvn_insert<cache_t>)->Name("insert/cache_t")->Unit(benchmark::kMillisecond);
BENCHMARK(std_insert<std::set<std::int32_t>>)->Name("insert/std::set")->Unit(benchmark::kMillisecond);
BENCHMARK(std_insert<intmap_t>)->Name("insert/std::map")->Unit(benchmark::kMillisecond);
BENCHMARK(kvn_find<srchtree_t>)->Name("find/srchtree_t")->Unit(benchmark::kMillisecond);
BENCHMARK(kvn_find<binset_t>)->Name("find/binset_t")->Unit(benchmark::kMillisecond);
BENCHMARK(kvn_find<cache_t>)->Name("find/cache_t")->Unit(benchmark::kMillisecond);
BENCHMARK(std_find<std::set<std::int32_t>>)->Name("find/std::set")->Unit(benchmark::kMillisecond);
BENCHMARK(std_find<intmap_t>)->Name("find/std::map")->Unit(benchmark::kMillisecond);
BENCHMARK(kvn_erase<srchtree_t>)->Name("erase/srchtree_t")->Unit(benchmark::kMillisecond);
BENCHMARK(kvn_erase<binset_t>)->Name("erase/binset_t")->Unit(benchmark::kMillisecond);
BENCHMARK(kvn_erase<cache_t>)->Name("erase/cache_t")->Unit(benchmark::kMillisecond);
BENCHMARK(std_erase<std::set<std::int32_t>>)->Name("erase/std::set")->Unit(benchmark::kMillisecond);
BENCHMARK(std_erase<intmap_t>)->Name("erase/std::map")->Unit(benchmark::kMillisecond);
BENCHMARK(kvn_prune)->Name("prune/srchtree_t")->Unit(benchmark::kMillisecond);
BENCHMARK(std_clear<std::set<std::int32_t>>)->Name("prune/std::set")->Unit(benchmark::kMillisecond);
BENCHMARK(std_clear<intmap_t>)->Name("prune/std::map")->Unit(benchmark::kMillisecond);

// Each tree's time over each standard container's, per operation.
int const ratios = [] {
    // Adds 3 x 3 x 2 = 18 ratios, such as "insert srchtree_t : std::set" from "insert/srchtree_t"
    // over "insert/std::set". The loop variables are std::string because + cannot join two
    // character pointers.
    for (std::string const op : {"insert", "find", "erase"})
        for (std::string const mine : {"srchtree_t", "binset_t", "cache_t"})
            for (std::string const theirs : {"std::set", "std::map"})
                kvnbench::ratio_t::add(op + " " + mine + " : " + theirs, op + "/" + mine, op + "/" + theirs);
    // Pruning is measured for the search tree alone, so its two ratios stand outside the loops
    // above.
    for (std::string const theirs : {"std::set", "std::map"})
        kvnbench::ratio_t::add("prune srchtree_t : " + theirs, "prune/srchtree_t", "prune/" + theirs);
    // The value is unused; initializing the constant is what runs the lambda and registers the
    // ratios.
    return 0;
}();

}  // namespace

KVN_BENCH_MAIN()
