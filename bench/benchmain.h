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

// The console's report, keeping each benchmark's real time per iteration.
class ratioreporter_t : public benchmark::ConsoleReporter {
public:
    void ReportRuns(std::vector<Run> const & report) override {
        ConsoleReporter::ReportRuns(report);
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
        ConsoleReporter::Finalize();
        if (ratio_t::all().empty()) return;
        char line[160];
        std::snprintf(line, sizeof line, "\n%-50s %12s %12s %8s\n", "ratio: time over the peer's", "subject", "peer",
                      "ratio");
        GetOutputStream() << line;
        for (ratio_t::entry_t const & r : ratio_t::all()) {
            double s = 0, p = 0;
            if (!timeof(r.subject, s) || !timeof(r.peer, p) || p <= 0)
                std::snprintf(line, sizeof line, "%-50s %12s %12s %8s\n", r.label.c_str(), "-", "-", "not run");
            else
                std::snprintf(line, sizeof line, "%-50s %12.1f %12.1f %7.2fx\n", r.label.c_str(), s, p, s / p);
            GetOutputStream() << line;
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

    std::map<std::string, double> medians_;
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace kvnbench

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
