// A 100 MB file stored as a blob in chunks of 16384 bytes and committed, and
// the blob written back out to a file, each against `cp` copying the file.
// The run ends with the ratio of each library time to cp's.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/text/adtpth.h"
#include "benchmain.h"
#include "pod/poddbs.h"
#include "pod/podrcs.h"

namespace {

using namespace kvn;

// 100 * 2^20 = 104,857,600 bytes. The results of loadfrom and saveto are both checked against this
// count, so a blob stored or read short counts as a failure.
constexpr std::size_t filesize = std::size_t(100) << 20;

string_t text(std::string const & t) { return strhdl_t::init(t.c_str(), 1, 0); }

class folder_t {
public:
    folder_t() {
        std::random_device rd;
        dir_ = std::filesystem::temp_directory_path() / ("kvnbench-blob-" + std::to_string(rd()));
        std::filesystem::create_directory(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
        std::vector<char> bytes(filesize);
        // The fixed seed gives the same input bytes on every run.
        std::mt19937 gen(7);
        for (char & c : bytes) c = char(gen());
        std::ofstream(path("in"), std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    ~folder_t() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string path() const { return dir_.string(); }
    std::string path(char const * name) const { return (dir_ / name).string(); }
    file_t file(char const * name) const { return file_t(path_t(text(path()), true), text(name)); }

private:
    std::filesystem::path dir_;
};

// The folder is made on the first call and shared by all four benchmarks; at normal exit it is
// removed with its files.
folder_t const & folder() {
    static folder_t const f;
    return f;
}

tablecinfo_t record() {
    tablecinfo_t ci;
    ci.rankadd = 0;
    ci.cacheadd = 0;
    ci.sharemode = 0;
    ci.nodetid = tid_none;
    ci.keyorder = 1;
    ci.valueorder = 0;
    return ci;
}

// A fresh file holding one database with the blob of the input file.
struct stored_t {
    // Declared before blob, so that the blob, which is built on this handle, is destroyed first.
    dbase_p db;
    std::unique_ptr<blob_t> blob;
    // Starts from no file, so that every store does the same work, then creates the database,
    // creates the blob in it, loads the input and commits. The blob needs its database, so the
    // order is fixed; the first step to fail returns false.
    bool make(char const * name) {
        std::filesystem::remove(folder().path(name));
        db = dbase_p(dbase_t(path_t(text(folder().path()), true), text(name), text("db"), text("")), true);
        if (db->createdbase(record()) == dbase_t::noid) return false;
        blob = std::make_unique<blob_t>(text("b"), db);
        if (!blob->create(record())) return false;
        if (blob->loadfrom(folder().file("in"), blob_t::defaultchunk, blob_t::nolimit) != filesize) return false;
        return blob->commitupdates();
    }
};

// The copy goes through a shell, so its time includes starting the processes. The quotes keep a
// path with spaces in one argument.
void cp(char const * from, char const * to) {
    std::string const command = "cp '" + folder().path(from) + "' '" + folder().path(to) + "'";
    if (std::system(command.c_str()) != 0) std::abort();
}

void store_blob(benchmark::State & state) {
    for (auto _ : state) {
        stored_t s;
        if (!s.make("w")) state.SkipWithError("the blob was not stored");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * filesize));
}

void store_cp(benchmark::State & state) {
    for (auto _ : state) cp("in", "copy");
    state.SetBytesProcessed(std::int64_t(state.iterations() * filesize));
}

void read_blob(benchmark::State & state) {
    stored_t s;
    if (!s.make("r")) state.SkipWithError("the blob was not stored");
    for (auto _ : state) {
        // The temporary creates or empties the output file and closes it at once, so saveto finds
        // an empty file in every iteration.
        std::ofstream(folder().path("out"), std::ios::trunc);
        if (s.blob->saveto(folder().file("out"), false) != filesize) state.SkipWithError("the blob was not read");
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * filesize));
}

void read_cp(benchmark::State & state) {
    // Reads the file that store_cp left behind, so that benchmark has to run first, as the order
    // of registration below has it.
    for (auto _ : state) cp("copy", "out");
    state.SetBytesProcessed(std::int64_t(state.iterations() * filesize));
}

// A fixed count adds /iterations:3 to the benchmark's name, and the peer lines below must spell
// that suffix alike.
BENCHMARK(store_blob)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(store_cp)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(read_blob)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(read_cp)->Unit(benchmark::kMillisecond)->Iterations(3);

KVN_BENCH_PEER("store_blob/iterations:3", "store_cp/iterations:3");
KVN_BENCH_PEER("read_blob/iterations:3", "read_cp/iterations:3");

}  // namespace

KVN_BENCH_MAIN()
