// Allocating and freeing cells and page blocks: a memory heap against the C
// library's malloc and free (and calloc, since every heap allocation starts
// zeroed); the per-thread heap at 1, 2, 4 and 8 threads, each thread on its
// own heap, against the same calls of the C library on the same threads.
#include <cstdlib>
#include <vector>

#include "adt/system/adthea.h"
#include "adt/system/adtthd.h"
#include "benchmain.h"

namespace {

using kvnbench::aslibthread;

constexpr std::size_t batch = 256;
constexpr std::size_t blockbatch = 64;

// A batch of cells taken and then given back, so that pages fill and empty.
// With no trailing pages kept (a new heap's setting) the emptied pages at
// the end go back to the system and are committed again in the next round;
// the second argument keeps that many trailing pages instead.
void BM_HeapCells(benchmark::State & state) {
    kvn::heap_t heap(64u << 20, false, false);
    heap.settrailpages(std::uint32_t(state.range(1)));
    std::uint32_t const size = std::uint32_t(state.range(0));
    std::vector<void *> held(batch);
    for (auto _ : state) {
        for (void *& p : held) p = heap.allocate(size);
        benchmark::DoNotOptimize(held.data());
        for (void *& p : held) heap.deallocate(p);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(batch));
}

void BM_MallocCells(benchmark::State & state) {
    std::size_t const size = std::size_t(state.range(0));
    std::vector<void *> held(batch);
    for (auto _ : state) {
        for (void *& p : held) p = std::malloc(size);
        benchmark::DoNotOptimize(held.data());
        for (void * p : held) std::free(p);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(batch));
}

void BM_CallocCells(benchmark::State & state) {
    std::size_t const size = std::size_t(state.range(0));
    std::vector<void *> held(batch);
    for (auto _ : state) {
        for (void *& p : held) p = std::calloc(1, size);
        benchmark::DoNotOptimize(held.data());
        for (void * p : held) std::free(p);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(batch));
}

// The same batch on each thread's own per-thread heap, as the library's
// code on that thread allocates.
void BM_LocalHeapCells(benchmark::State & state) {
    aslibthread([&] {
        kvn::heap_t * const heap = kvn::thread_t::osgetlocal();
        if (heap == nullptr) {
            state.SkipWithError("the thread has no per-thread heap");
            return;
        }
        std::uint32_t const size = std::uint32_t(state.range(0));
        std::vector<void *> held(batch);
        for (auto _ : state) {
            for (void *& p : held) p = heap->allocate(size);
            benchmark::DoNotOptimize(held.data());
            for (void *& p : held) heap->deallocate(p);
        }
        state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(batch));
    });
}

// One cell taken and given back at a time: the list-head and bitmap path.
void BM_HeapOneCell(benchmark::State & state) {
    kvn::heap_t heap(1u << 20, false, false);
    void * anchor = heap.allocate(std::uint32_t(state.range(0)));  // keeps the cell page alive
    std::uint32_t const size = std::uint32_t(state.range(0));
    for (auto _ : state) {
        void * p = heap.allocate(size);
        benchmark::DoNotOptimize(p);
        heap.deallocate(p);
    }
    heap.deallocate(anchor);
}

void BM_MallocOneCell(benchmark::State & state) {
    std::size_t const size = std::size_t(state.range(0));
    for (auto _ : state) {
        void * p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// A batch of page blocks taken and given back: the free ring's search,
// split and merge, the watch list and the zero-fill of whole pages. The
// second argument keeps that many trailing pages, as for the cells.
void BM_HeapBlocks(benchmark::State & state) {
    kvn::heap_t heap(64u << 20, false, false);
    heap.settrailpages(std::uint32_t(state.range(1)));
    std::uint32_t const size = std::uint32_t(state.range(0));
    std::vector<void *> held(blockbatch);
    for (auto _ : state) {
        for (void *& p : held) p = heap.allocate(size);
        benchmark::DoNotOptimize(held.data());
        for (void *& p : held) heap.deallocate(p);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(blockbatch));
}

void BM_CallocBlocks(benchmark::State & state) {
    std::size_t const size = std::size_t(state.range(0));
    std::vector<void *> held(blockbatch);
    for (auto _ : state) {
        for (void *& p : held) p = std::calloc(1, size);
        benchmark::DoNotOptimize(held.data());
        for (void * p : held) std::free(p);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * std::int64_t(blockbatch));
}

// A block that grows page by page and is cut back: the block paths of
// reallocate, moving, cutting and freeing the tail.
void BM_HeapReallocBlock(benchmark::State & state) {
    kvn::heap_t heap(64u << 20, false, false);
    heap.settrailpages(1024);
    for (auto _ : state) {
        void * p = heap.allocate(3000);
        for (std::uint32_t pages = 2; pages <= 16; ++pages) heap.reallocate(p, pages * kvn::heap_t::pagesz, true);
        for (std::uint32_t pages = 15; pages >= 1; --pages) heap.reallocate(p, pages * kvn::heap_t::pagesz, false);
        benchmark::DoNotOptimize(p);
        heap.deallocate(p);
    }
}

void BM_ReallocBlock(benchmark::State & state) {
    for (auto _ : state) {
        void * p = std::malloc(3000);
        for (std::size_t pages = 2; pages <= 16; ++pages) p = std::realloc(p, pages * 4096);
        for (std::size_t pages = 15; pages >= 1; --pages) p = std::realloc(p, pages * 4096);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

}  // namespace

BENCHMARK(BM_HeapCells)->ArgsProduct({{8, 64, 512}, {0, 64}});
BENCHMARK(BM_MallocCells)->Arg(8)->Arg(64)->Arg(512);
BENCHMARK(BM_CallocCells)->Arg(8)->Arg(64)->Arg(512);
// Each thread runs the batch on its own heap; the time is the wall time per
// batch of all threads together, so it falls as the work spreads.
BENCHMARK(BM_LocalHeapCells)->Arg(64)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_MallocCells)->Arg(64)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_CallocCells)->Arg(64)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(BM_HeapOneCell)->Arg(8)->Arg(64);
BENCHMARK(BM_MallocOneCell)->Arg(8)->Arg(64);
BENCHMARK(BM_HeapBlocks)->ArgsProduct({{4096, 20000}, {0, 1024}});
BENCHMARK(BM_CallocBlocks)->Arg(4096)->Arg(20000);
BENCHMARK(BM_HeapReallocBlock);
BENCHMARK(BM_ReallocBlock);

kvnbench::ratio_t const ratios[] = {
    {"per-thread heap, 256 x 64 B, 1 thread / calloc", "BM_LocalHeapCells/64/real_time/threads:1",
     "BM_CallocCells/64/real_time/threads:1"},
    {"per-thread heap, 256 x 64 B, 2 threads / calloc", "BM_LocalHeapCells/64/real_time/threads:2",
     "BM_CallocCells/64/real_time/threads:2"},
    {"per-thread heap, 256 x 64 B, 4 threads / calloc", "BM_LocalHeapCells/64/real_time/threads:4",
     "BM_CallocCells/64/real_time/threads:4"},
    {"per-thread heap, 256 x 64 B, 8 threads / calloc", "BM_LocalHeapCells/64/real_time/threads:8",
     "BM_CallocCells/64/real_time/threads:8"},
    {"per-thread heap, 256 x 64 B, 1 thread / malloc", "BM_LocalHeapCells/64/real_time/threads:1",
     "BM_MallocCells/64/real_time/threads:1"},
    {"per-thread heap, 256 x 64 B, 2 threads / malloc", "BM_LocalHeapCells/64/real_time/threads:2",
     "BM_MallocCells/64/real_time/threads:2"},
    {"per-thread heap, 256 x 64 B, 4 threads / malloc", "BM_LocalHeapCells/64/real_time/threads:4",
     "BM_MallocCells/64/real_time/threads:4"},
    {"per-thread heap, 256 x 64 B, 8 threads / malloc", "BM_LocalHeapCells/64/real_time/threads:8",
     "BM_MallocCells/64/real_time/threads:8"},
    {"heap cells 8 B, no trailing pages / calloc", "BM_HeapCells/8/0", "BM_CallocCells/8"},
    {"heap cells 64 B, no trailing pages / calloc", "BM_HeapCells/64/0", "BM_CallocCells/64"},
    {"heap cells 512 B, no trailing pages / calloc", "BM_HeapCells/512/0", "BM_CallocCells/512"},
    {"heap cells 8 B, 64 trailing pages / calloc", "BM_HeapCells/8/64", "BM_CallocCells/8"},
    {"heap cells 64 B, 64 trailing pages / calloc", "BM_HeapCells/64/64", "BM_CallocCells/64"},
    {"heap cells 512 B, 64 trailing pages / calloc", "BM_HeapCells/512/64", "BM_CallocCells/512"},
    {"one heap cell 8 B / malloc", "BM_HeapOneCell/8", "BM_MallocOneCell/8"},
    {"one heap cell 64 B / malloc", "BM_HeapOneCell/64", "BM_MallocOneCell/64"},
    {"heap blocks 4096 B, no trailing pages / calloc", "BM_HeapBlocks/4096/0", "BM_CallocBlocks/4096"},
    {"heap blocks 20000 B, no trailing pages / calloc", "BM_HeapBlocks/20000/0", "BM_CallocBlocks/20000"},
    {"heap blocks 4096 B, 1024 trailing pages / calloc", "BM_HeapBlocks/4096/1024", "BM_CallocBlocks/4096"},
    {"heap blocks 20000 B, 1024 trailing pages / calloc", "BM_HeapBlocks/20000/1024", "BM_CallocBlocks/20000"},
    {"heap block grown and cut / realloc", "BM_HeapReallocBlock", "BM_ReallocBlock"},
};

KVN_BENCH_MAIN();
