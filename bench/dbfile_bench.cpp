// Lookups in a constant-database file of 10^4 and 10^5 keys, through its
// mapping, against the same keys in a std::unordered_map in memory.
#include <filesystem>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "adt/files/adtdbf.h"
#include "adt/time/adtclk.h"
#include "benchmain.h"

namespace {

using namespace kvn;

// The product wraps modulo 2^32. The factor is odd, so different i never give the same key, while
// the numbers jump about: 1 gives 2654435761 and 2 gives 1013904226.
std::string keyof(std::uint32_t i) { return "key-" + std::to_string(i * 2654435761u); }

std::vector<std::string> const & keys(std::uint32_t n) {
    // One list is kept per size. References to elements of an unordered_map survive a rehash, so a
    // list handed out earlier stays valid when another size is added.
    static std::unordered_map<std::uint32_t, std::vector<std::string>> made;
    auto & k = made[n];
    if (k.empty())
        for (std::uint32_t i = 0; i < n; ++i) k.push_back(keyof(i));
    return k;
}

// The file of n keys, each with a 16-byte value, written once per size.
dbfile_t & database(std::uint32_t n) {
    static std::unordered_map<std::uint32_t, std::unique_ptr<dbfile_t>> open;
    auto & db = open[n];
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count; later calls get the database already open.
    if (db) return *db;
    std::string const folder = std::filesystem::temp_directory_path().string();
    // The random number keeps runs that share the temporary folder from using the same file name.
    std::string const name = "kvnbench-dbf-" + std::to_string(n) + "-" + std::to_string(std::random_device{}());
    db = std::make_unique<dbfile_t>(file_t(path_t(sysenv_t::fromutf8(folder), true), sysenv_t::fromutf8(name)));
    db->writeopen();
    for (auto const & k : keys(n)) db->insertd(0, buffer_t(k.data(), std::uint32_t(k.size())), buffer_t(16));
    // Writing has to be finished before the file is opened for reading, and the name may go only
    // after that.
    db->writeclose();
    db->readopen();
    // On POSIX systems an open or mapped file stays readable after its name is removed, so nothing
    // is left in the folder after the run.
    std::filesystem::remove(folder + "/" + name);
    return *db;
}

void BM_DbfileFind(benchmark::State & state) {
    auto const n = std::uint32_t(state.range(0));
    dbfile_t & db = database(n);
    auto const & k = keys(n);
    std::vector<buffer_t> probes;
    // Probes are made ahead of the loop, in insertion order, and each is a key that was stored, so
    // the benchmark measures hits and not misses.
    for (auto const & s : k) probes.emplace_back(s.data(), std::uint32_t(s.size()));
    std::uint32_t i = 0;
    pospos_t c;
    for (auto _ : state) {
        bool const hit = db.find(0, probes[i], c);
        benchmark::DoNotOptimize(hit);
        // Wrapping by comparison keeps the index below n without a division in the timed loop.
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_UnorderedMapFind(benchmark::State & state) {
    auto const n = std::uint32_t(state.range(0));
    auto const & k = keys(n);
    std::unordered_map<std::string, std::string> map;
    for (auto const & s : k) map.emplace(s, std::string(16, '\0'));
    std::uint32_t i = 0;
    for (auto _ : state) {
        auto it = map.find(k[i]);
        benchmark::DoNotOptimize(it);
        if (++i == n) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// The argument reaches the function as state.range(0) and is appended to the benchmark's name,
// hence the "/10000" in the pairs below.
BENCHMARK(BM_DbfileFind)->Arg(10000)->Arg(100000);
BENCHMARK(BM_UnorderedMapFind)->Arg(10000)->Arg(100000);

KVN_BENCH_PEER("BM_DbfileFind/10000", "BM_UnorderedMapFind/10000");
KVN_BENCH_PEER("BM_DbfileFind/100000", "BM_UnorderedMapFind/100000");

}  // namespace

KVN_BENCH_MAIN();
