// The main of every benchmark program: the program links libkorvane.so, whose
// load has started the registry; the main checks that start, then runs the
// benchmarks. A program may name ratios (kvnbench::ratio_t): the real time of
// a benchmark of the library over the real time of its standard peer, or one
// of the counters both set (the speed "bytes_per_second", over real time; a
// compressed size), printed after the run from the medians when the run
// repeats, else from the one run.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "adt/system/adtthd.h"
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
// per iteration and its counters; the ratios follow it. Every ratio comes
// from real time: a speed the benchmark library computed over processor
// time (a rate counter of a benchmark without UseRealTime) is taken back to
// real time, and the medians of repeated runs are taken here, from the runs
// so corrected.
class ratioreporter_t : public benchmark::BenchmarkReporter {
public:
    ratioreporter_t() : shown_(benchmark::CreateDefaultDisplayReporter()) {}

    bool ReportContext(Context const & context) override { return shown_->ReportContext(context); }

    void ReportRuns(std::vector<Run> const & report) override {
        shown_->ReportRuns(report);
        for (Run const & run : report) {
            if (run.error_occurred) continue;
            std::string const name = run.run_name.str();
            sample_t & into = run.run_type == Run::RT_Aggregate ? aggregates_[name] : runs_[name];
            // Of the aggregates only the median stands in, for a report
            // that shows no single run.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            into.times.push_back(run.GetAdjustedRealTime());
            for (auto const & [counter, value] : run.counters) into.counters[counter].push_back(realvalue(run, value));
        }
    }

    void Finalize() override {
        shown_->Finalize();
        // One table for the times, then one a counter, in the order named.
        std::vector<std::string> kinds;
        for (ratio_t::entry_t const & r : ratio_t::all())
            if (std::find(kinds.begin(), kinds.end(), r.counter) == kinds.end()) kinds.push_back(r.counter);
        std::vector<std::string> missing;
        for (std::string const & kind : kinds) {
            // The times are in each benchmark's own unit, the same for a pair.
            std::string const title =
                kind.empty() ? "ratio: real time over the peer's" : "ratio: " + kind + " over the peer's (real time)";
            char line[240];
            std::snprintf(line, sizeof line, "\n%-50s %12s %12s %8s\n", title.c_str(), "subject", "peer", "ratio");
            shown_->GetOutputStream() << line;
            for (ratio_t::entry_t const & r : ratio_t::all()) {
                if (r.counter != kind) continue;
                double s = 0, p = 0;
                bool const hass = valueof(r.subject, kind, s);
                bool const hasp = valueof(r.peer, kind, p);
                // A ratio one of whose benchmarks the filter left out is not
                // shown; with no filter, a name that no benchmark ran is a
                // mistake of the program, and said so below.
                if (!hass || !hasp || p <= 0) {
                    if (unfiltered() && (!hass || !hasp))
                        missing.push_back(r.label + ": no run named " + (hass ? r.peer : r.subject));
                    continue;
                }
                // Speeds in bytes a second print as MB/s.
                double const scale = kind == "bytes_per_second" ? 1e-6 : 1;
                std::snprintf(line, sizeof line,
                              kind.empty() ? "%-50s %12.1f %12.1f %7.2fx\n" : "%-50s %12.4g %12.4g %7.2fx\n",
                              r.label.c_str(), s * scale, p * scale, s / p);
                shown_->GetOutputStream() << line;
            }
        }
        for (std::string const & m : missing) shown_->GetOutputStream() << "ratio not made: " << m << "\n";
    }

private:
    struct sample_t {
        std::vector<double> times;
        std::map<std::string, std::vector<double>> counters;
    };

    // A counter as a real-time figure: a rate over processor time becomes
    // one over real time.
    static double realvalue(Run const & run, benchmark::Counter const & c) {
        bool const rate = (c.flags & benchmark::Counter::kIsRate) != 0;
        bool const realtime = !run.run_name.time_type.empty();
        if (!rate || realtime || run.real_accumulated_time <= 0) return c.value;
        return c.value * run.cpu_accumulated_time / run.real_accumulated_time;
    }

    static bool unfiltered() {
        std::string const f = benchmark::GetBenchmarkFilter();
        return f.empty() || f == "." || f == ".*" || f == "all";
    }

    static double median(std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::size_t const n = v.size();
        return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    // The median of the runs, else the median the library reported.
    bool valueof(std::string const & name, std::string const & counter, double & v) const {
        for (auto const * from : {&runs_, &aggregates_}) {
            auto const it = from->find(name);
            if (it == from->end()) continue;
            std::vector<double> const * values = &it->second.times;
            if (!counter.empty()) {
                auto const c = it->second.counters.find(counter);
                if (c == it->second.counters.end()) continue;
                values = &c->second;
            }
            if (values->empty()) continue;
            v = median(*values);
            return true;
        }
        return false;
    }

    benchmark::BenchmarkReporter * shown_;  // the library's own, kept by it
    std::map<std::string, sample_t> runs_, aggregates_;
};

// Runs f on the calling thread wrapped in a library thread object, for the
// library's waits and per-thread heap, which want one.
template <class F>
void aslibthread(F && f) {
    struct wrap_t : kvn::thread_t {
        explicit wrap_t(F & body) : body_(body) {}
        void threadproc() override { body_(); }
        F & body_;
    } wrap(f);
    wrap.execute();
}

// A fresh folder of the owner's alone, "kvnbench-<tag>-<random>" under the
// temporary folder, removed with all it holds at the end.
class tempfolder_t {
public:
    explicit tempfolder_t(char const * tag) {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("kvnbench-" + std::string(tag) + "-" + std::to_string(rd()));
        std::filesystem::create_directory(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    }
    tempfolder_t(tempfolder_t const &) = delete;
    tempfolder_t & operator=(tempfolder_t const &) = delete;
    ~tempfolder_t() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path() const { return dir_.string(); }
    std::string path(char const * name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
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
