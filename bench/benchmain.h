// The main of every benchmark program: starts the registry as the library's
// load would, then runs the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>

#include "adt/types/adtini.h"

#define KVN_BENCH_MAIN()                                            \
    int main(int argc, char ** argv) {                              \
        if (!kvn::initregistry()) {                                 \
            std::fprintf(stderr, "the registry did not start\n");   \
            return 1;                                               \
        }                                                           \
        benchmark::Initialize(&argc, argv);                         \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        benchmark::RunSpecifiedBenchmarks();                        \
        benchmark::Shutdown();                                      \
        return 0;                                                   \
    }
