// Handles against std::shared_ptr: copying and releasing a handle on one
// block (alone and with several threads sharing the block), and making a new
// block from a value.
#include <memory>

#include "adt/handles/adttpl.h"
#include "benchmain.h"

namespace {

// One block shared by every thread of a run.
kvn::int4_p const & sharedhandle() {
    // Initialised once even when several benchmark threads arrive together, and held until exit,
    // so releasing a copy never frees the block.
    static kvn::int4_p const h(7, false);
    return h;
}

std::shared_ptr<std::int32_t> const & sharedpointer() {
    static std::shared_ptr<std::int32_t> const p = std::make_shared<std::int32_t>(7);
    return p;
}

// The copy is destroyed at the end of each pass, so one iteration is one copy and one release.
void handle_copy_release(benchmark::State & state) {
    kvn::int4_p const & h = sharedhandle();
    for (auto _ : state) {
        kvn::int4_p copy(h);
        benchmark::DoNotOptimize(copy);
    }
}

void sharedptr_copy_release(benchmark::State & state) {
    std::shared_ptr<std::int32_t> const & p = sharedpointer();
    for (auto _ : state) {
        std::shared_ptr<std::int32_t> copy(p);
        benchmark::DoNotOptimize(copy);
    }
}

void handle_assign(benchmark::State & state) {
    kvn::int4_p const & h = sharedhandle();
    // A second block, so that each assignment in the loop replaces a different block from the one
    // target holds; one iteration is two assignments.
    kvn::int4_p other(8, false);
    kvn::int4_p target;
    for (auto _ : state) {
        target = h;
        target = other;
        benchmark::DoNotOptimize(target);
    }
}

void sharedptr_assign(benchmark::State & state) {
    std::shared_ptr<std::int32_t> const & p = sharedpointer();
    auto other = std::make_shared<std::int32_t>(8);
    std::shared_ptr<std::int32_t> target;
    for (auto _ : state) {
        target = p;
        target = other;
        benchmark::DoNotOptimize(target);
    }
}

void handle_make(benchmark::State & state) {
    for (auto _ : state) {
        // Destroyed within the pass, so the time covers making the block and giving it up.
        kvn::int4_p h(5, false);
        benchmark::DoNotOptimize(h);
    }
}

void sharedptr_make(benchmark::State & state) {
    for (auto _ : state) {
        auto p = std::make_shared<std::int32_t>(5);
        benchmark::DoNotOptimize(p);
    }
}

}  // namespace

// Runs with 1, 2, 4 and 8 threads, all copying the same static handle, which shows the cost of
// contention on one block.
BENCHMARK(handle_copy_release)->ThreadRange(1, 8);
BENCHMARK(sharedptr_copy_release)->ThreadRange(1, 8);
BENCHMARK(handle_assign);
BENCHMARK(sharedptr_assign);
BENCHMARK(handle_make);
BENCHMARK(sharedptr_make);

KVN_BENCH_MAIN();
