// Lock and unlock of the library's mutex and guard against the standard
// library's mutexes, alone on one thread and shared by several threads.
// The library's locks work only on library threads, so each benchmark
// thread runs its loop inside a wrapping thread object.
#include <mutex>
#include <thread>

#include "adt/system/adtsyc.h"
#include "adt/system/adtthd.h"
#include "benchmain.h"

namespace {

using kvnbench::aslibthread;

// The C library takes a mutex without atomic operations while the process
// has never had a second thread; a program that needs locks has threads, so
// one is started and joined before any benchmark runs.
bool const threaded = [] {
    std::thread([] {}).join();
    return true;
}();

// Each lock on a cache line of its own, so that the sizes of the lock
// classes and the layout of these globals do not decide the figures.
alignas(64) kvn::mutex_t sharedmutex;
alignas(64) kvn::guard_t sharedguard;
alignas(64) std::mutex sharedstd;
alignas(64) std::recursive_mutex sharedrecursive;

// A short critical section, the same for every lock.
alignas(64) std::uint64_t counted = 0;

void BM_MutexT(benchmark::State & state) {
    aslibthread([&] {
        for (auto _ : state) {
            sharedmutex.awaitlock();
            benchmark::DoNotOptimize(++counted);
            sharedmutex.unlock();
        }
    });
}

void BM_MutexTTry(benchmark::State & state) {
    aslibthread([&] {
        for (auto _ : state) {
            while (!sharedmutex.trylock()) {}
            benchmark::DoNotOptimize(++counted);
            sharedmutex.unlock();
        }
    });
}

void BM_GuardT(benchmark::State & state) {
    aslibthread([&] {
        for (auto _ : state) {
            sharedguard.awaitup();
            benchmark::DoNotOptimize(++counted);
            sharedguard.down();
        }
    });
}

// The guard taken again while held: the re-entry costs only the depth.
void BM_GuardTNested(benchmark::State & state) {
    aslibthread([&] {
        sharedguard.awaitup();
        for (auto _ : state) {
            sharedguard.awaitup();
            benchmark::DoNotOptimize(++counted);
            sharedguard.down();
        }
        sharedguard.down();
    });
}

void BM_StdMutex(benchmark::State & state) {
    for (auto _ : state) {
        sharedstd.lock();
        benchmark::DoNotOptimize(++counted);
        sharedstd.unlock();
    }
}

void BM_StdRecursiveMutex(benchmark::State & state) {
    for (auto _ : state) {
        sharedrecursive.lock();
        benchmark::DoNotOptimize(++counted);
        sharedrecursive.unlock();
    }
}

void BM_StdRecursiveMutexNested(benchmark::State & state) {
    sharedrecursive.lock();
    for (auto _ : state) {
        sharedrecursive.lock();
        benchmark::DoNotOptimize(++counted);
        sharedrecursive.unlock();
    }
    sharedrecursive.unlock();
}

}  // namespace

// Uncontended: one thread. Contended: two, four and eight threads on one
// lock.
#define KVN_LOCK_BENCH(fn)                    \
    BENCHMARK(fn);                            \
    BENCHMARK(fn)->Threads(2)->UseRealTime(); \
    BENCHMARK(fn)->Threads(4)->UseRealTime(); \
    BENCHMARK(fn)->Threads(8)->UseRealTime()

KVN_LOCK_BENCH(BM_MutexT);
BENCHMARK(BM_MutexTTry);
KVN_LOCK_BENCH(BM_GuardT);
BENCHMARK(BM_GuardTNested);
KVN_LOCK_BENCH(BM_StdMutex);
KVN_LOCK_BENCH(BM_StdRecursiveMutex);
BENCHMARK(BM_StdRecursiveMutexNested);

KVN_BENCH_PEER("BM_MutexT", "BM_StdMutex");
KVN_BENCH_PEER("BM_MutexT/real_time/threads:2", "BM_StdMutex/real_time/threads:2");
KVN_BENCH_PEER("BM_MutexT/real_time/threads:4", "BM_StdMutex/real_time/threads:4");
KVN_BENCH_PEER("BM_MutexT/real_time/threads:8", "BM_StdMutex/real_time/threads:8");
KVN_BENCH_PEER("BM_MutexTTry", "BM_StdMutex");
KVN_BENCH_PEER("BM_GuardT", "BM_StdRecursiveMutex");
KVN_BENCH_PEER("BM_GuardT/real_time/threads:2", "BM_StdRecursiveMutex/real_time/threads:2");
KVN_BENCH_PEER("BM_GuardT/real_time/threads:4", "BM_StdRecursiveMutex/real_time/threads:4");
KVN_BENCH_PEER("BM_GuardT/real_time/threads:8", "BM_StdRecursiveMutex/real_time/threads:8");
KVN_BENCH_PEER("BM_GuardTNested", "BM_StdRecursiveMutexNested");

KVN_BENCH_MAIN();
