// A tree of 10^4 files of 1 KiB (100 folders of 100 files, two levels
// deep) imported into a fresh depot and committed, and exported from it
// into an empty folder, each against `tar` run as a child process archiving
// the tree into one file and extracting it again. The run ends with the
// ratio of each library time to tar's.
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "adt/text/adtpth.h"
#include "adt/time/adtclk.h"
#include "benchmain.h"
#include "pod/podarc.h"
#include "treekit.h"

namespace {

using namespace kvn;
namespace fs = std::filesystem;

constexpr std::size_t nfiles = 10000;
constexpr std::size_t filesize = 1024;

string_t text(std::string const & t) { return sysenv_t::fromutf8(t); }

// Owns the temporary folder that holds the source tree, the depots, the tar files and the
// extracted copies. The tree is made once in the constructor, and everything goes with the folder
// in the destructor.
class work_t {
public:
    work_t() {
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("kvnbench-depot-" + std::to_string(rd()));
        fs::create_directory(dir_);
        // Replaces the default mode, so that only the owner can enter the folder, before anything
        // is put in it.
        fs::permissions(dir_, fs::perms::owner_all);
        kvntest::makelargetree(dir_ / "tree", nfiles, 10, filesize);
    }
    ~work_t() {
        // The error_code form reports a failure without throwing, which a destructor must not do.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path at(char const * name) const { return dir_ / name; }
    path_t pathat(char const * name) const { return path_t(text(at(name).string()), true); }
    path_t where() const { return path_t(text(dir_.string()), true); }

private:
    fs::path dir_;
};

work_t const & work() {
    // Made on first use and destroyed at normal program exit, so all benchmarks share one source
    // tree.
    static work_t const w;
    return w;
}

// A fresh depot file holding the tree in the archive "docs"; false when a
// step fails or a file does not store.
bool importtree(char const * file) {
    std::error_code ec;
    // Each call starts without the depot of the round before. The error is ignored because on the
    // first round there is no such file.
    fs::remove(work().at(file), ec);
    depot_t d;
    bool fresh = false;
    if (!d.createopen(true, 0, work().where(), text(file), text("quibdot"), fresh)) return false;
    wattlecinfo_t ci{};
    ci.rank = 64;
    std::uint32_t id = 0;
    if (!d.createarch(text("docs"), ci, id)) return false;
    pospos_t const root = d.makeroot(id, text("root"));
    // The steps depend on each other: createarch yields the id, makeroot needs that id, and the
    // import goes below that root. Any result but 0 counts as failure.
    if (d.importpath(archnodesl_t(id, root, 0), work().pathat("tree"), 16384, depot_t::nolimit) != 0) return false;
    return d.close();
}

bool exporttree(char const * file, char const * into) {
    depot_t d;
    if (!d.open(false, 0, work().where(), text(file), text("quibdot"))) return false;
    wattleoinfo_t oi{};
    std::uint32_t id = 0;
    if (!d.openarch(text("docs"), oi, id)) return false;
    std::uint32_t const failed = d.exportpath(archnodesl_t(id, d.getroot(id), 0), work().pathat(into), false);
    // close() stands first in the condition so that the depot is closed even when some files
    // failed to export.
    return d.close() && failed == 0;
}

void run(std::string const & command) {
    // A tar that failed would give a meaningless time to compare with, so the whole run stops.
    if (std::system(command.c_str()) != 0) std::abort();
}

// Leaves an existing, empty folder whether or not it was there before. tar's -C needs the folder
// to exist.
void clear(char const * name) {
    std::error_code ec;
    fs::remove_all(work().at(name), ec);
    fs::create_directory(work().at(name));
}

void import_depot(benchmark::State & state) {
    // The timed round covers removing the old depot, creating the new one, importing and closing.
    for (auto _ : state)
        if (!importtree("in.dpt")) {
            state.SkipWithError("the tree was not imported");
            break;
        }
    state.SetItemsProcessed(std::int64_t(state.iterations() * nfiles));
}

void import_tar(benchmark::State & state) {
    // With -C and "." the names in the archive are relative to the tree, so extraction puts its
    // contents straight into the target folder. The quotes keep a path with spaces as one shell
    // word.
    std::string const command =
        "tar cf '" + work().at("in.tar").string() + "' -C '" + work().at("tree").string() + "' .";
    for (auto _ : state) run(command);
    state.SetItemsProcessed(std::int64_t(state.iterations() * nfiles));
}

void export_depot(benchmark::State & state) {
    // The depot is written once before the loop, so only reading it back is timed.
    if (!importtree("out.dpt")) {
        state.SkipWithError("the tree was not imported");
        return;
    }
    for (auto _ : state) {
        // Emptying the target means deleting up to 10000 files, which is kept out of the export
        // time.
        state.PauseTiming();
        clear("out");
        state.ResumeTiming();
        if (!exporttree("out.dpt", "out")) {
            state.SkipWithError("the tree was not exported");
            break;
        }
    }
    // The target is cleared each round, so this compares the last export with the source, outside
    // the timed loop. It is passed over after an error, so that the earlier message stands.
    if (!state.error_occurred() && kvntest::treeof(work().at("tree")) != kvntest::treeof(work().at("out")))
        state.SkipWithError("the exported tree differs");
    state.SetItemsProcessed(std::int64_t(state.iterations() * nfiles));
}

void export_tar(benchmark::State & state) {
    run("tar cf '" + work().at("out.tar").string() + "' -C '" + work().at("tree").string() + "' .");
    std::string const command =
        "tar xf '" + work().at("out.tar").string() + "' -C '" + work().at("untar").string() + "'";
    for (auto _ : state) {
        state.PauseTiming();
        clear("untar");
        state.ResumeTiming();
        run(command);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * nfiles));
}

// tar does its work in a child process, whose CPU time does not count as this process's own, so
// wall-clock time is the measure both sides can share. The count is fixed at 3 because one round
// handles the whole tree.
BENCHMARK(import_depot)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(import_tar)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(export_depot)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(export_tar)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The library adds the iteration count and "real_time" to the names, so a change to Iterations or
// UseRealTime above must be repeated here.
KVN_BENCH_PEER("import_depot/iterations:3/real_time", "import_tar/iterations:3/real_time");
KVN_BENCH_PEER("export_depot/iterations:3/real_time", "export_tar/iterations:3/real_time");

}  // namespace

KVN_BENCH_MAIN()
