// The main of every benchmark program: the program links libkorvane.so, whose
// load has started the registry; the main checks that start, then runs the
// benchmarks. A program may name ratios (kvnbench::ratio_t): the time of a
// benchmark of the library over the time of its standard peer, or one of the
// counters both set (the speed "bytes_per_second", a compressed size), printed
// after the run from the medians when the run repeats, else from the one run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "registry/adtini.h"

namespace kvnbench {

// One ratio: the label printed, the full name of the benchmark measured
// (as the run prints it, "BM_X/64/real_time/threads:4") and of its peer, and
// the counter compared (none: the real time per iteration).
class ratio_t {
public:
    ratio_t(char const * label, char const * subject, char const * peer, char const * counter = "") {
        add(label, subject, peer, counter);
    }

    struct entry_t {
        std::string label, subject, peer, counter;
    };
    static void add(std::string label, std::string subject, std::string peer, std::string counter = {}) {
        all().push_back({std::move(label), std::move(subject), std::move(peer), std::move(counter)});
    }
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
                if (run.aggregate_name != "median") continue;
                medians_[name] = run.GetAdjustedRealTime();
                for (auto const & [counter, value] : run.counters) countermedians_[name][counter] = value.value;
            } else {
                times_[name].push_back(run.GetAdjustedRealTime());
                // A repeated run's counters stand until its median arrives.
                for (auto const & [counter, value] : run.counters) counters_[name][counter] = value.value;
            }
        }
    }

    void Finalize() override {
        shown_->Finalize();
        // One table for the times, then one a counter, in the order named.
        std::vector<std::string> kinds;
        for (ratio_t::entry_t const & r : ratio_t::all())
            if (std::find(kinds.begin(), kinds.end(), r.counter) == kinds.end()) kinds.push_back(r.counter);
        for (std::string const & kind : kinds) {
            // The times are in each benchmark's own unit, the same for a pair.
            std::string const title =
                kind.empty() ? "ratio: time over the peer's" : "ratio: " + kind + " over the peer's";
            char line[200];
            std::snprintf(line, sizeof line, "\n%-50s %12s %12s %8s\n", title.c_str(), "subject", "peer", "ratio");
            shown_->GetOutputStream() << line;
            for (ratio_t::entry_t const & r : ratio_t::all()) {
                if (r.counter != kind) continue;
                double s = 0, p = 0;
                // A ratio one of whose benchmarks the filter left out is not shown.
                if (!valueof(r.subject, kind, s) || !valueof(r.peer, kind, p) || p <= 0) continue;
                // Speeds in bytes a second print as MB/s.
                double const scale = kind == "bytes_per_second" ? 1e-6 : 1;
                std::snprintf(line, sizeof line,
                              kind.empty() ? "%-50s %12.1f %12.1f %7.2fx\n" : "%-50s %12.4g %12.4g %7.2fx\n",
                              r.label.c_str(), s * scale, p * scale, s / p);
                shown_->GetOutputStream() << line;
            }
        }
    }

private:
    bool valueof(std::string const & name, std::string const & counter, double & v) {
        if (counter.empty()) return timeof(name, v);
        for (auto const * from : {&countermedians_, &counters_}) {
            auto const it = from->find(name);
            if (it == from->end()) continue;
            auto const c = it->second.find(counter);
            if (c == it->second.end()) continue;
            v = c->second;
            return true;
        }
        return false;
    }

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
    std::map<std::string, std::map<std::string, double>> countermedians_, counters_;
};

}  // namespace kvnbench

#define KVN_BENCH_PEER_JOIN2(a, b) a##b
#define KVN_BENCH_PEER_JOIN(a, b)  KVN_BENCH_PEER_JOIN2(a, b)
// Pairs two benchmarks by their printed names (with arguments, "name/16"):
// the ratio is labelled by both names.
#define KVN_BENCH_PEER(ours, peer) \
    static kvnbench::ratio_t const KVN_BENCH_PEER_JOIN(kvnbenchpeer, __LINE__)(ours " : " peer, ours, peer)

// Pairs two benchmarks by a counter both set ("bytes_per_second", ...).
#define KVN_BENCH_COUNTER(ours, peer, counter) \
    static kvnbench::ratio_t const KVN_BENCH_PEER_JOIN(kvnbenchpeer, __LINE__)(ours " : " peer, ours, peer, counter)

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
