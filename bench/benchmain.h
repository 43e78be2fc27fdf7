// The main of every benchmark program: starts the registry as the library's
// load would, then runs the benchmarks. A benchmark paired with its standard
// peer by KVN_BENCH_PEER gets its ratio to the peer printed after the run,
// from the medians when the run was repeated.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "adt/types/adtini.h"

namespace kvnbench {

// One pair: the full names of two benchmarks as they print.
struct peerpair_t {
    std::string ours;
    std::string peer;
};

inline std::vector<peerpair_t> & peerpairs() {
    static std::vector<peerpair_t> pairs;
    return pairs;
}

struct addpeer_t {
    addpeer_t(char const * ours, char const * peer) { peerpairs().push_back({ours, peer}); }
};

// The console output, then one line per pair: ours / peer on wall time.
class ratioreporter_t : public benchmark::ConsoleReporter {
public:
    ratioreporter_t() : ConsoleReporter(OO_None) {}

    void ReportRuns(std::vector<Run> const & runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (Run const & r : runs) {
            if (r.error_occurred) continue;
            std::string const name = r.run_name.str();
            double const ns = r.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(r.time_unit);
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name != "median") continue;
                medians_.insert(name);
                times_[name] = ns;
            } else if (medians_.count(name) == 0) {
                times_[name] = ns;
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (peerpairs().empty()) return;
        std::ostream & out = GetOutputStream();
        out << "\nratio to the standard peer (wall time, median when repeated)\n";
        for (peerpair_t const & p : peerpairs()) {
            auto const a = times_.find(p.ours), b = times_.find(p.peer);
            if (a == times_.end() || b == times_.end() || b->second <= 0) continue;
            char line[256];
            std::snprintf(line, sizeof line, "  %-40s / %-36s %8.2fx\n", p.ours.c_str(), p.peer.c_str(),
                          a->second / b->second);
            out << line;
        }
    }

private:
    std::map<std::string, double> times_;
    std::set<std::string> medians_;
};

}  // namespace kvnbench

#define KVN_BENCH_PEER_JOIN2(a, b) a##b
#define KVN_BENCH_PEER_JOIN(a, b) KVN_BENCH_PEER_JOIN2(a, b)
// Pairs two benchmarks by their printed names (with arguments, "name/16").
#define KVN_BENCH_PEER(ours, peer) \
    static kvnbench::addpeer_t const KVN_BENCH_PEER_JOIN(kvnbenchpeer, __LINE__)(ours, peer)

#define KVN_BENCH_MAIN()                                            \
    int main(int argc, char ** argv) {                              \
        if (!kvn::initregistry()) {                                 \
            std::fprintf(stderr, "the registry did not start\n");   \
            return 1;                                               \
        }                                                           \
        benchmark::Initialize(&argc, argv);                         \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1; \
        kvnbench::ratioreporter_t reporter;                         \
        benchmark::RunSpecifiedBenchmarks(&reporter);               \
        benchmark::Shutdown();                                      \
        return 0;                                                   \
    }
