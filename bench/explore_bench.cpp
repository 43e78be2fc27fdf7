// Exploring a directory tree of 10^4 files (10 folders of 10 folders of 100
// files each) against std::filesystem::recursive_directory_iterator:
// discovering the folders alone (the file system object's tree of folders
// against the iterator counting directories), and listing every file (the
// tree, then each folder explored, against the iterator visiting every
// entry). The tree lives in a fresh temporary folder for the run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "adt/files/adtdfs.h"
#include "adt/time/adtclk.h"
#include "benchmain.h"

using namespace kvn;
namespace fs = std::filesystem;

namespace {

constexpr int tops = 10, subs = 10, files = 100;

// The tree, made once and removed at the end of the program.
class tree_t {
public:
    tree_t() {
        std::random_device rd;
        root_ = fs::temp_directory_path() / ("kvnbench-" + std::to_string(rd()));
        for (int t = 0; t < tops; ++t) {
            for (int s = 0; s < subs; ++s) {
                fs::path const dir = root_ / ("top" + std::to_string(t)) / ("sub" + std::to_string(s));
                fs::create_directories(dir);
                for (int f = 0; f < files; ++f) std::ofstream(dir / ("file" + std::to_string(f) + ".dat"));
            }
        }
    }
    ~tree_t() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path const & root() const { return root_; }
    path_t path() const { return path_t(sysenv_t::fromutf8(root_.string()), true); }

private:
    fs::path root_;
};

tree_t const & tree() {
    static tree_t const t;
    return t;
}

void kvn_discover(benchmark::State & state) {
    diskfs_t const dfs;
    path_t const root = tree().path();
    std::uint32_t n = 0;
    for (auto _ : state) {
        dir_t const d = dfs.discover(root, 64);
        n = d.count(dir_t::cnt_nodes, 64);
        benchmark::DoNotOptimize(n);
    }
    if (n != 1 + tops + tops * subs) state.SkipWithError("wrong folder count");
}

void std_discover(benchmark::State & state) {
    std::uint32_t n = 0;
    for (auto _ : state) {
        n = 1;
        for (fs::recursive_directory_iterator it(tree().root()), end; it != end; ++it)
            if (it->is_directory()) ++n;
        benchmark::DoNotOptimize(n);
    }
    if (n != 1 + tops + tops * subs) state.SkipWithError("wrong folder count");
}

void kvn_list(benchmark::State & state) {
    diskfs_t const dfs;
    path_t const root = tree().path();
    std::uint32_t n = 0;
    for (auto _ : state) {
        n = 0;
        dir_t const d = dfs.discover(root, 64);
        std::uint32_t const nodes = d.count(dir_t::cnt_nodes, 64);
        for (std::uint32_t i = 0; i < nodes; ++i)
            n += dfs.explore(d.getfolderat(i, d.getroot(), 0).getfullpath()).getcount();
        benchmark::DoNotOptimize(n);
    }
    if (n != tops * subs * files) state.SkipWithError("wrong file count");
}

void std_list(benchmark::State & state) {
    std::uint32_t n = 0;
    for (auto _ : state) {
        n = 0;
        for (fs::recursive_directory_iterator it(tree().root()), end; it != end; ++it)
            if (!it->is_directory()) ++n;
        benchmark::DoNotOptimize(n);
    }
    if (n != tops * subs * files) state.SkipWithError("wrong file count");
}

}  // namespace

BENCHMARK(kvn_discover)->Name("discover/diskfs_t")->Unit(benchmark::kMillisecond);
BENCHMARK(std_discover)->Name("discover/recursive_directory_iterator")->Unit(benchmark::kMillisecond);
BENCHMARK(kvn_list)->Name("list/diskfs_t")->Unit(benchmark::kMillisecond);
BENCHMARK(std_list)->Name("list/recursive_directory_iterator")->Unit(benchmark::kMillisecond);

KVN_BENCH_PEER("discover/diskfs_t", "discover/recursive_directory_iterator");
KVN_BENCH_PEER("list/diskfs_t", "list/recursive_directory_iterator");

KVN_BENCH_MAIN()
