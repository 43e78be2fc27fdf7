// Buffered files: reading a 100 MiB text file line by line against
// std::getline, reading it in 64 KiB blocks and writing 100 MiB in 4 KiB
// pieces against fread and fwrite on a FILE* and std::fstream, and writing
// typed packets to a file against fwrite of the same bytes packed by hand.
// The run ends with the ratio of each library time to its peer's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "adt/files/adtdfs.h"
#include "adt/files/adtstm.h"
#include "benchmain.h"

using namespace kvn;

namespace {

constexpr std::size_t mib = 1 << 20;
constexpr std::size_t filesize = 100 * mib;
// Given to every streak_t and stream_t below, and also the block size in readblock_lib and
// readblock_fread, so both peers ask for 65536 bytes at a time.
constexpr std::uint32_t window = 1 << 16;
// Divides filesize evenly, 104857600 / 4096 = 25600 calls, so the write loops stop at exactly
// filesize; a size that does not divide it would write more than the reported figure.
constexpr std::size_t piece = 4096;

// A private folder with the 100 MiB text file, removed at the end.
class fixture_t {
public:
    fixture_t() {
        std::random_device rd;
        // The random number makes it unlikely that two runs share one folder, which the first to
        // finish would remove under the other.
        dir_ = std::filesystem::temp_directory_path() / ("kvnbench-" + std::to_string(rd()));
        std::filesystem::create_directory(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
        std::ofstream out(text(), std::ios::binary);
        // The fixed seed gives the same lines in every run, so times from different runs compare.
        std::mt19937 gen(7);
        std::string line;
        std::size_t written = 0;
        // Lines are written whole, so the file may pass filesize: a line is 20 to 119 letters and
        // a newline, and the last one starts below filesize, which leaves the file at most 119
        // bytes longer.
        while (written < filesize) {
            line.assign(20 + gen() % 100, 'a');
            for (char & c : line) c = char('a' + gen() % 26);
            // Added after the letters are drawn, or the loop above would overwrite it; its code is
            // the 10 that readln_lib passes to readln.
            line += '\n';
            out << line;
            written += line.size();
        }
    }
    // Runs at program exit for the static fixture. The error_code overload stores a failed removal
    // in ec instead of throwing, which from a destructor would end the program.
    ~fixture_t() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string text() const { return (dir_ / "text.txt").string(); }
    std::string scratch() const { return (dir_ / "scratch.bin").string(); }
    // Splits a full path into its folder and its name, the two parts file_t is built from.
    file_t fileof(std::string const & path) const {
        std::filesystem::path const p(path);
        return file_t(path_t(strhdl_t::init(p.parent_path().c_str(), 1, 0), true),
                      strhdl_t::init(p.filename().c_str(), 1, 0));
    }

private:
    std::filesystem::path dir_;
};

// Built by the first call and kept until exit, so the benchmarks share one text file: they may
// only read text() and must write to scratch().
fixture_t const & fixture() {
    static fixture_t const f;
    return f;
}

void readln_lib(benchmark::State & state) {
    // The file is made before the first measurement.
    fixture();
    for (auto _ : state) {
        streak_t s(diskfs_t(), fixture().fileof(fixture().text()), 1, window);
        if (!s.open(acc_read, 0)) state.SkipWithError("open");
        string_t line;
        // Only the all-ones ucard_t ends the count; any other result of readln, zero included,
        // counts as a line.
        std::uint64_t lines = 0;
        while (s.readln(line, 10, true) != ~ucard_t(0)) ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * filesize));
}

void readln_getline(benchmark::State & state) {
    fixture();
    for (auto _ : state) {
        std::ifstream in(fixture().text(), std::ios::binary);
        std::string line;
        std::uint64_t lines = 0;
        while (std::getline(in, line)) ++lines;
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * filesize));
}

void readblock_lib(benchmark::State & state) {
    for (auto _ : state) {
        streak_t s(diskfs_t(), fixture().fileof(fixture().text()), 1, window);
        if (!s.open(acc_read, 0)) state.SkipWithError("open");
        buffer_t b;
        std::uint64_t total = 0;
        for (;;) {
            // Carries the wanted size into readbuf and the count read out of it, so it is set
            // again before each call; otherwise a short read would shrink the next request.
            ucard_t n = window;
            if (!s.readbuf(b, n) || n == 0) break;
            total += n;
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * filesize));
}

void readblock_fread(benchmark::State & state) {
    // Made once outside the timed loop, so its allocation is not measured.
    std::string b(window, '\0');
    for (auto _ : state) {
        std::FILE * f = std::fopen(fixture().text().c_str(), "rb");
        std::uint64_t total = 0;
        for (std::size_t n; (n = std::fread(b.data(), 1, b.size(), f)) != 0;) total += n;
        std::fclose(f);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * filesize));
}

void write_lib(benchmark::State & state) {
    buffer_t const chunk(piece);
    for (auto _ : state) {
        streak_t s(diskfs_t(), fixture().fileof(fixture().scratch()), 1, window);
        if (!s.createopen(acc_write, 0) || !s.clean()) state.SkipWithError("open");
        for (std::size_t done = 0; done < filesize; done += piece) {
            // Set afresh for each call, as for readbuf, so that nothing a call may leave in it
            // carries over to the next piece.
            ucard_t n = piece;
            s.writebuf(chunk, n);
        }
        // Closed inside the timed loop, as the peer does with fclose, which writes out what stdio
        // still buffers.
        s.close();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * filesize));
}

void write_fwrite(benchmark::State & state) {
    std::string const chunk(piece, '\0');
    for (auto _ : state) {
        std::FILE * f = std::fopen(fixture().scratch().c_str(), "wb");
        for (std::size_t done = 0; done < filesize; done += piece) std::fwrite(chunk.data(), 1, piece, f);
        std::fclose(f);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * filesize));
}

void write_fstream(benchmark::State & state) {
    std::string const chunk(piece, '\0');
    for (auto _ : state) {
        // The destructor flushes and closes the stream at the end of each pass, so that cost is
        // timed here too.
        std::ofstream out(fixture().scratch(), std::ios::binary | std::ios::trunc);
        for (std::size_t done = 0; done < filesize; done += piece) out.write(chunk.data(), std::streamsize(piece));
    }
    state.SetBytesProcessed(std::int64_t(state.iterations() * filesize));
}

// At the 12 bytes packets_fwrite builds for each, 1048576 packets make 12 MiB per iteration.
constexpr std::uint32_t packets = 1 << 20;

void packets_lib(benchmark::State & state) {
    for (auto _ : state) {
        stream_t s(diskfs_t(), fixture().fileof(fixture().scratch()), window);
        if (!s.createopen(acc_write, 0) || !s.clean()) state.SkipWithError("open");
        for (std::uint32_t i = 0; i < packets; ++i) {
            xword_t v = i;
            s.writevalue(rvalue_t(v));
        }
        s.close();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * packets));
}

void packets_fwrite(benchmark::State & state) {
    for (auto _ : state) {
        std::FILE * f = std::fopen(fixture().scratch().c_str(), "wb");
        for (std::uint32_t i = 0; i < packets; ++i) {
            // The first eight bytes are the same in every packet; the last four start as zero and
            // take i with its highest byte first, so i = 0x00012345 ends the packet with 00 01 23
            // 45.
            unsigned char p[12] = {0, 0, 0, 9, 0, 0, 0, 4};
            p[8] = static_cast<unsigned char>(i >> 24);
            p[9] = static_cast<unsigned char>(i >> 16);
            p[10] = static_cast<unsigned char>(i >> 8);
            p[11] = static_cast<unsigned char>(i);
            std::fwrite(p, 1, sizeof p, f);
        }
        std::fclose(f);
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * packets));
}

// Iterations(3) fixes the number of passes and also adds "/iterations:3" to the benchmark's name,
// so the names in the pairs below must change with it.
BENCHMARK(readln_lib)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(readln_getline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(readblock_lib)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(readblock_fread)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(write_lib)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(write_fwrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(write_fstream)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(packets_lib)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(packets_fwrite)->Unit(benchmark::kMillisecond)->Iterations(3);

KVN_BENCH_PEER("readln_lib/iterations:3", "readln_getline/iterations:3");
KVN_BENCH_PEER("readblock_lib/iterations:3", "readblock_fread/iterations:3");
KVN_BENCH_PEER("write_lib/iterations:3", "write_fwrite/iterations:3");
// write_lib already has write_fwrite as its peer, so this second ratio is built directly, with a
// label of its own.
static kvnbench::ratio_t const writefstream("write_lib vs fstream", "write_lib/iterations:3",
                                            "write_fstream/iterations:3");
KVN_BENCH_PEER("packets_lib/iterations:3", "packets_fwrite/iterations:3");

}  // namespace

KVN_BENCH_MAIN()
