// The main of every benchmark program: the program links libkorvane.so, whose
// load has started the registry; the main checks that start, then runs the
// benchmarks. A program may name ratios (kvnbench::ratio_t): the time of a
// benchmark of the library over the time of its standard peer, printed after
// the run from the medians when the run repeats, else from the one run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "adt/types/adtini.h"

namespace kvnbench {

// One ratio: the label printed, the full name of the benchmark measured
// (as the run prints it, "BM_X/64/real_time/threads:4") and of its peer.
class ratio_t {
public:
    ratio_t(char const * label, char const * subject, char const * peer) { all().push_back({label, subject, peer}); }

    struct entry_t {
        std::string label, subject, peer;
    };
    static std::vector<entry_t> & all() {
        static std::vector<entry_t> entries;
        return entries;
    }
};

// The report the command line asks for, keeping each benchmark's real time
// per iteration; the ratios follow it.
class ratioreporter_t : public benchmark::BenchmarkReporter {
public:
    ratioreporter_t() : shown_(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(Context const & context) override { return shown_->ReportContext(context); }

    void ReportRuns(std::vector<Run> const & report) override {
        shown_->ReportRuns(report);
        for (Run const & run : report) {
            if (run.error_occurred) continue;
            std::string const name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "median") medians_[name] = run.GetAdjustedRealTime();
            } else {
                times_[name].push_back(run.GetAdjustedRealTime());
            }
        }
    }

    void Finalize() override {
        shown_->Finalize();
        if (ratio_t::all().empty()) return;
        // The times are in each benchmark's own unit, the same for a pair.
        char line[160];
        std::snprintf(line, sizeof line, "\n%-50s %12s %12s %8s\n", "ratio: time over the peer's", "subject", "peer",
                      "ratio");
        shown_->GetOutputStream() << line;
        for (ratio_t::entry_t const & r : ratio_t::all()) {
            double s = 0, p = 0;
            // A ratio one of whose benchmarks the filter left out is not shown.
            if (!timeof(r.subject, s) || !timeof(r.peer, p) || p <= 0) continue;
            std::snprintf(line, sizeof line, "%-50s %12.1f %12.1f %7.2fx\n", r.label.c_str(), s, p, s / p);
            shown_->GetOutputStream() << line;
        }
    }

private:
    bool timeof(std::string const & name, double & t) {
        if (auto m = medians_.find(name); m != medians_.end()) {
            t = m->second;
            return true;
        }
        auto it = times_.find(name);
        if (it == times_.end() || it->second.empty()) return false;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        t = v[v.size() / 2];
        return true;
    }

    benchmark::BenchmarkReporter * shown_;  // the library's own, kept by it
    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace kvnbench

#define KVN_BENCH_PEER_JOIN2(a, b) a##b
#define KVN_BENCH_PEER_JOIN(a, b)  KVN_BENCH_PEER_JOIN2(a, b)
// Pairs two benchmarks by their printed names (with arguments, "name/16"):
// the ratio is labelled by the library's benchmark.
#define KVN_BENCH_PEER(ours, peer) \
    static kvnbench::ratio_t const KVN_BENCH_PEER_JOIN(kvnbenchpeer, __LINE__)(ours, ours, peer)

#define KVN_BENCH_MAIN()                                                                   \
    int main(int argc, char ** argv) {                                                     \
        if (!kvn::libstarted()) {                                                          \
            std::fprintf(stderr, "libkorvane did not start: %s\n", kvn::libstartreason()); \
            return 1;                                                                      \
        }                                                                                  \
        benchmark::Initialize(&argc, argv);                                                \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;                  \
        kvnbench::ratioreporter_t reporter;                                                \
        benchmark::RunSpecifiedBenchmarks(&reporter);                                      \
        benchmark::Shutdown();                                                             \
        return 0;                                                                          \
    }
