// The ordered map against std::map of int4_t keys to int4_t data, from 10^3
// to 10^6 keys: inserting them all in a shuffled order into a new map,
// finding each (with its datum), erasing each in another shuffled order, and
// walking every key with its datum in order. The map is measured at its
// default rank 7 (what the configuration and the other tables use) and at
// rank 32; keys and data go through unions and their types' descriptors.
// The same four operations run at rank 7 on the keys the system's tables
// mostly hold, strings ("key" and the number, against std::map of
// std::string), and on mixed keys (every other one a string, the others
// numbers, against std::map of a std::variant of both).
// Where absl is found (KVN_BENCH_ABSL), the four operations on int4_t keys
// also run on absl::btree_map, a B-tree of small plain keys kept in arrays,
// the yardstick for the map's finds and walks among B-trees.
// The run ends with the ratio of each of the map's times to std::map's, and
// to absl::btree_map's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "adt/containers/adtmap.h"
#include "benchmain.h"

#if KVN_BENCH_ABSL
#include <absl/container/btree_map.h>
#endif

using namespace kvn;

namespace {

std::vector<std::int32_t> shuffled(std::int64_t n, std::uint32_t seed) {
    std::vector<std::int32_t> keys(static_cast<std::size_t>(n));
    std::iota(keys.begin(), keys.end(), 0);
    std::mt19937 rng(seed);
    std::shuffle(keys.begin(), keys.end(), rng);
    return keys;
}

map_t mapof(std::vector<std::int32_t> const & keys, std::uint32_t rank) {
    map_t m(sod_increasing, seq_unique, rank);
    for (std::int32_t k : keys) m.insert(rvalue_t(k), rvalue_t(k), false);
    return m;
}

using stdmap_t = std::map<std::int32_t, std::int32_t>;

template <class Map = stdmap_t>
Map stdof(std::vector<std::int32_t> const & keys) {
    Map m;
    for (std::int32_t k : keys) m.emplace(k, k);
    return m;
}

// ---- the library's map ----

// The end of one round over map m: its count kept from being optimised
// away, then the map emptied outside the timing.
void endround(benchmark::State & state, map_t & m) {
    benchmark::DoNotOptimize(m.getkeycount());
    state.PauseTiming();
    m.purgemap();
    state.ResumeTiming();
}

void kvn_insert(benchmark::State & state, std::uint32_t rank) {
    std::vector<std::int32_t> const keys = shuffled(state.range(0), 1);
    for (auto _ : state) {
        map_t m(sod_increasing, seq_unique, rank);
        for (std::int32_t k : keys) m.insert(rvalue_t(k), rvalue_t(k), false);
        endround(state, m);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void kvn_find(benchmark::State & state, std::uint32_t rank) {
    map_t const m = mapof(shuffled(state.range(0), 1), rank);
    std::vector<std::int32_t> const keys = shuffled(state.range(0), 2);
    union_t datum;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t k : keys) {
            m.findfirst(rvalue_t(k), datum);
            sum += static_cast<std::int32_t const &>(datum.getvalue());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void kvn_erase(benchmark::State & state, std::uint32_t rank) {
    std::vector<std::int32_t> const keys = shuffled(state.range(0), 1);
    std::vector<std::int32_t> const order = shuffled(state.range(0), 3);
    for (auto _ : state) {
        state.PauseTiming();
        map_t m = mapof(keys, rank);
        state.ResumeTiming();
        for (std::int32_t k : order) m.removekey(rvalue_t(k));
        endround(state, m);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The sum of the data of one walk over every key of m.
std::int64_t walksum(map_t const & m, union_t & key, union_t & datum) {
    std::int64_t sum = 0;
    for (pospos_t c = m.movefirst(key, datum); c.isnotnil(); m.movenext(c, key, datum))
        sum += static_cast<std::int32_t const &>(datum.getvalue());
    return sum;
}

void kvn_walk(benchmark::State & state, std::uint32_t rank) {
    map_t const m = mapof(shuffled(state.range(0), 1), rank);
    union_t key, datum;
    for (auto _ : state) benchmark::DoNotOptimize(walksum(m, key, datum));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The walk of a map that no walk has crossed yet: a copy shares the store but
// not the order of the leaves, which this walk records as it goes, so the
// row shows what the first walk after a change costs.
void kvn_walkfresh(benchmark::State & state, std::uint32_t rank) {
    map_t const m = mapof(shuffled(state.range(0), 1), rank);
    union_t key, datum;
    for (auto _ : state) {
        map_t const fresh = m;
        benchmark::DoNotOptimize(walksum(fresh, key, datum));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- keys that are strings or of mixed types, held in unions ----

enum class kind_t { strings, mixed };

std::string textof(std::int32_t k) { return "key" + std::to_string(k); }

std::vector<union_t> unionsof(std::vector<std::int32_t> const & ks, kind_t kind) {
    std::vector<union_t> out(ks.size());
    for (std::size_t i = 0; i < ks.size(); ++i) {
        std::int32_t const k = ks[i];
        if (kind == kind_t::mixed && k % 2 == 0) {
            out[i].setvalue(rvalue_t(k));
        } else {
            std::string const t = textof(k);
            out[i].setvalue(rvalue_t(strhdl_t::init(t.data(), 1, std::uint32_t(t.size()))));
        }
    }
    return out;
}

map_t mapof(std::vector<union_t> const & keys) {
    map_t m(sod_increasing, seq_unique, 7);
    std::int32_t datum = 0;
    for (union_t const & k : keys) m.insert(k.getvalue(), rvalue_t(datum++), false);
    return m;
}

void kvnkeys_insert(benchmark::State & state, kind_t kind) {
    std::vector<union_t> const keys = unionsof(shuffled(state.range(0), 1), kind);
    for (auto _ : state) {
        map_t m(sod_increasing, seq_unique, 7);
        std::int32_t datum = 0;
        for (union_t const & k : keys) m.insert(k.getvalue(), rvalue_t(datum++), false);
        endround(state, m);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void kvnkeys_find(benchmark::State & state, kind_t kind) {
    map_t const m = mapof(unionsof(shuffled(state.range(0), 1), kind));
    std::vector<union_t> const keys = unionsof(shuffled(state.range(0), 2), kind);
    union_t datum;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (union_t const & k : keys) {
            m.findfirst(k.getvalue(), datum);
            sum += static_cast<std::int32_t const &>(datum.getvalue());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void kvnkeys_erase(benchmark::State & state, kind_t kind) {
    std::vector<union_t> const keys = unionsof(shuffled(state.range(0), 1), kind);
    std::vector<union_t> const order = unionsof(shuffled(state.range(0), 3), kind);
    for (auto _ : state) {
        state.PauseTiming();
        map_t m = mapof(keys);
        state.ResumeTiming();
        for (union_t const & k : order) m.removekey(k.getvalue());
        endround(state, m);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void kvnkeys_walk(benchmark::State & state, kind_t kind) {
    map_t const m = mapof(unionsof(shuffled(state.range(0), 1), kind));
    union_t key, datum;
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (pospos_t c = m.movefirst(key, datum); c.isnotnil(); m.movenext(c, key, datum))
            sum += static_cast<std::int32_t const &>(datum.getvalue());
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- std::map, and absl::btree_map, of the same keys ----

template <class Map>
void std_insert(benchmark::State & state) {
    std::vector<std::int32_t> const keys = shuffled(state.range(0), 1);
    for (auto _ : state) {
        Map m;
        for (std::int32_t k : keys) m.emplace(k, k);
        benchmark::DoNotOptimize(m.size());
        state.PauseTiming();
        m.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class Map>
void std_find(benchmark::State & state) {
    auto const m = stdof<Map>(shuffled(state.range(0), 1));
    std::vector<std::int32_t> const keys = shuffled(state.range(0), 2);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::int32_t k : keys) sum += m.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class Map>
void std_erase(benchmark::State & state) {
    std::vector<std::int32_t> const keys = shuffled(state.range(0), 1);
    std::vector<std::int32_t> const order = shuffled(state.range(0), 3);
    for (auto _ : state) {
        state.PauseTiming();
        auto m = stdof<Map>(keys);
        state.ResumeTiming();
        for (std::int32_t k : order) m.erase(k);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class Map>
void std_walk(benchmark::State & state) {
    auto const m = stdof<Map>(shuffled(state.range(0), 1));
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (auto const & [k, v] : m) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- std::map of strings, and of a variant of numbers and strings ----

using mixed_t = std::variant<std::int32_t, std::string>;

template <class Key>
std::vector<Key> keysof(std::vector<std::int32_t> const & ks) {
    std::vector<Key> out;
    out.reserve(ks.size());
    for (std::int32_t k : ks) {
        if constexpr (std::is_same_v<Key, mixed_t>) {
            if (k % 2 == 0) {
                out.emplace_back(k);
                continue;
            }
        }
        out.emplace_back(textof(k));
    }
    return out;
}

template <class Key>
std::map<Key, std::int32_t> stdof(std::vector<Key> const & keys) {
    std::map<Key, std::int32_t> m;
    std::int32_t datum = 0;
    for (Key const & k : keys) m.emplace(k, datum++);
    return m;
}

template <class Key>
void stdkeys_insert(benchmark::State & state) {
    std::vector<Key> const keys = keysof<Key>(shuffled(state.range(0), 1));
    for (auto _ : state) {
        std::map<Key, std::int32_t> m;
        std::int32_t datum = 0;
        for (Key const & k : keys) m.emplace(k, datum++);
        benchmark::DoNotOptimize(m.size());
        state.PauseTiming();
        m.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class Key>
void stdkeys_find(benchmark::State & state) {
    auto const m = stdof(keysof<Key>(shuffled(state.range(0), 1)));
    std::vector<Key> const keys = keysof<Key>(shuffled(state.range(0), 2));
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (Key const & k : keys) sum += m.find(k)->second;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class Key>
void stdkeys_erase(benchmark::State & state) {
    std::vector<Key> const keys = keysof<Key>(shuffled(state.range(0), 1));
    std::vector<Key> const order = keysof<Key>(shuffled(state.range(0), 3));
    for (auto _ : state) {
        state.PauseTiming();
        auto m = stdof(keys);
        state.ResumeTiming();
        for (Key const & k : order) m.erase(k);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

template <class Key>
void stdkeys_walk(benchmark::State & state) {
    auto const m = stdof(keysof<Key>(shuffled(state.range(0), 1)));
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (auto const & [k, v] : m) sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void sizes(benchmark::internal::Benchmark * b) {
    for (std::int64_t n : {1000, 10000, 100000, 1000000}) b->Arg(n);
    b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK_CAPTURE(kvn_insert, rank7, 7)->Apply(sizes);
BENCHMARK_CAPTURE(kvn_insert, rank32, 32)->Apply(sizes);
BENCHMARK_TEMPLATE(std_insert, stdmap_t)->Name("std_insert")->Apply(sizes);
BENCHMARK_CAPTURE(kvn_find, rank7, 7)->Apply(sizes);
BENCHMARK_CAPTURE(kvn_find, rank32, 32)->Apply(sizes);
BENCHMARK_TEMPLATE(std_find, stdmap_t)->Name("std_find")->Apply(sizes);
BENCHMARK_CAPTURE(kvn_erase, rank7, 7)->Apply(sizes);
BENCHMARK_CAPTURE(kvn_erase, rank32, 32)->Apply(sizes);
BENCHMARK_TEMPLATE(std_erase, stdmap_t)->Name("std_erase")->Apply(sizes);
BENCHMARK_CAPTURE(kvn_walk, rank7, 7)->Apply(sizes);
BENCHMARK_CAPTURE(kvn_walk, rank32, 32)->Apply(sizes);
BENCHMARK_CAPTURE(kvn_walkfresh, rank7, 7)->Apply(sizes);
BENCHMARK_TEMPLATE(std_walk, stdmap_t)->Name("std_walk")->Apply(sizes);
#if KVN_BENCH_ABSL
using abslmap_t = absl::btree_map<std::int32_t, std::int32_t>;
BENCHMARK_TEMPLATE(std_insert, abslmap_t)->Name("absl_insert")->Apply(sizes);
BENCHMARK_TEMPLATE(std_find, abslmap_t)->Name("absl_find")->Apply(sizes);
BENCHMARK_TEMPLATE(std_erase, abslmap_t)->Name("absl_erase")->Apply(sizes);
BENCHMARK_TEMPLATE(std_walk, abslmap_t)->Name("absl_walk")->Apply(sizes);
#endif
BENCHMARK_CAPTURE(kvnkeys_insert, strings, kind_t::strings)->Apply(sizes);
BENCHMARK_CAPTURE(kvnkeys_insert, mixed, kind_t::mixed)->Apply(sizes);
BENCHMARK_TEMPLATE(stdkeys_insert, std::string)->Name("std_insert/strings")->Apply(sizes);
BENCHMARK_TEMPLATE(stdkeys_insert, mixed_t)->Name("std_insert/mixed")->Apply(sizes);
BENCHMARK_CAPTURE(kvnkeys_find, strings, kind_t::strings)->Apply(sizes);
BENCHMARK_CAPTURE(kvnkeys_find, mixed, kind_t::mixed)->Apply(sizes);
BENCHMARK_TEMPLATE(stdkeys_find, std::string)->Name("std_find/strings")->Apply(sizes);
BENCHMARK_TEMPLATE(stdkeys_find, mixed_t)->Name("std_find/mixed")->Apply(sizes);
BENCHMARK_CAPTURE(kvnkeys_erase, strings, kind_t::strings)->Apply(sizes);
BENCHMARK_CAPTURE(kvnkeys_erase, mixed, kind_t::mixed)->Apply(sizes);
BENCHMARK_TEMPLATE(stdkeys_erase, std::string)->Name("std_erase/strings")->Apply(sizes);
BENCHMARK_TEMPLATE(stdkeys_erase, mixed_t)->Name("std_erase/mixed")->Apply(sizes);
BENCHMARK_CAPTURE(kvnkeys_walk, strings, kind_t::strings)->Apply(sizes);
BENCHMARK_CAPTURE(kvnkeys_walk, mixed, kind_t::mixed)->Apply(sizes);
BENCHMARK_TEMPLATE(stdkeys_walk, std::string)->Name("std_walk/strings")->Apply(sizes);
BENCHMARK_TEMPLATE(stdkeys_walk, mixed_t)->Name("std_walk/mixed")->Apply(sizes);

// One ratio per rank, operation and size; several to a line, so each is
// named by a counter rather than by its line.
#define KVN_MAP_LABELLED(label, ours, peer) \
    static kvnbench::ratio_t const KVN_BENCH_PEER_JOIN(kvnmappeer, __COUNTER__)(label, ours, peer)
#define KVN_MAP_PEER(ours, peer) KVN_MAP_LABELLED(ours, ours, peer)
// One row macro over the four sizes.
#define KVN_MAP_SIZES(rows, op) \
    rows(op, 1000);             \
    rows(op, 10000);            \
    rows(op, 100000);           \
    rows(op, 1000000)
#define KVN_MAP_PEERS(op, n)                                  \
    KVN_MAP_PEER("kvn_" #op "/rank7/" #n, "std_" #op "/" #n); \
    KVN_MAP_PEER("kvn_" #op "/rank32/" #n, "std_" #op "/" #n)
KVN_MAP_SIZES(KVN_MAP_PEERS, insert);
KVN_MAP_SIZES(KVN_MAP_PEERS, find);
KVN_MAP_SIZES(KVN_MAP_PEERS, erase);
KVN_MAP_SIZES(KVN_MAP_PEERS, walk);
#if KVN_BENCH_ABSL
// Against absl::btree_map; each label ends in "vs absl".
#define KVN_MAP_ABSL(op, n)                                                                            \
    KVN_MAP_LABELLED("kvn_" #op "/rank7/" #n " vs absl", "kvn_" #op "/rank7/" #n, "absl_" #op "/" #n); \
    KVN_MAP_LABELLED("kvn_" #op "/rank32/" #n " vs absl", "kvn_" #op "/rank32/" #n, "absl_" #op "/" #n)
KVN_MAP_SIZES(KVN_MAP_ABSL, insert);
KVN_MAP_SIZES(KVN_MAP_ABSL, find);
KVN_MAP_SIZES(KVN_MAP_ABSL, erase);
KVN_MAP_SIZES(KVN_MAP_ABSL, walk);
#define KVN_MAP_FRESH(op, n) \
    KVN_MAP_LABELLED("kvn_" #op "fresh/rank7/" #n " vs absl", "kvn_" #op "fresh/rank7/" #n, "absl_" #op "/" #n)
KVN_MAP_SIZES(KVN_MAP_FRESH, walk);
#endif
#define KVN_MAP_KEYROW(op, keys, n) KVN_MAP_PEER("kvnkeys_" #op "/" #keys "/" #n, "std_" #op "/" #keys "/" #n)
#define KVN_MAP_KEYS(op, keys)        \
    KVN_MAP_KEYROW(op, keys, 1000);   \
    KVN_MAP_KEYROW(op, keys, 10000);  \
    KVN_MAP_KEYROW(op, keys, 100000); \
    KVN_MAP_KEYROW(op, keys, 1000000)
KVN_MAP_KEYS(insert, strings);
KVN_MAP_KEYS(find, strings);
KVN_MAP_KEYS(erase, strings);
KVN_MAP_KEYS(walk, strings);
KVN_MAP_KEYS(insert, mixed);
KVN_MAP_KEYS(find, mixed);
KVN_MAP_KEYS(erase, mixed);
KVN_MAP_KEYS(walk, mixed);

KVN_BENCH_MAIN();
