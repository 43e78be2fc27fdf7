// The block compressor against bzip2 and zlib: compress and decompress
// speed and the compressed size, on 16 KiB blocks of a text, on the whole
// 10 MiB text at bzip2's largest block size (900,000 bytes), and on the text
// as a file on disk through the zipper against bzip2's and gzip's files. The text
// is English-like prose made from a fixed word list by a fixed-seed
// generator, so every run measures the same bytes. After the runs the
// library's speeds and sizes over bzip2's are printed.
#include <bzlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "adt/containers/adtzip.h"
#include "adt/types/adtbuf.h"
#include "benchmain.h"

namespace {

using namespace kvn;

// 10 * 2^20 = 10,485,760 bytes, which is exactly 640 of the small blocks.
constexpr std::size_t textsize = std::size_t(10) << 20;
constexpr std::size_t smallblock = 16384;
// The library cuts the text into 12 blocks of this size, the last one of 585,760 bytes. packall
// also takes it as the size from which bzip2 and zlib get the text in one piece.
constexpr std::size_t largeblock = 900000;

// Words in rough order of frequency; a word is drawn with a weight that
// falls with its rank, as in natural text.
char const * const vocabulary[] = {
    "the",     "of",      "and",      "to",       "a",        "in",        "that",   "is",       "was",     "he",
    "for",     "it",      "with",     "as",       "his",      "on",        "be",     "at",       "by",      "i",
    "this",    "had",     "not",      "are",      "but",      "from",      "or",     "have",     "an",      "they",
    "which",   "one",     "you",      "were",     "her",      "all",       "she",    "there",    "would",   "their",
    "we",      "him",     "been",     "has",      "when",     "who",       "will",   "more",     "no",      "if",
    "out",     "so",      "said",     "what",     "up",       "its",       "about",  "into",     "than",    "them",
    "can",     "only",    "other",    "new",      "some",     "could",     "time",   "these",    "two",     "may",
    "then",    "do",      "first",    "any",      "my",       "now",       "such",   "like",     "our",     "over",
    "man",     "me",      "even",     "most",     "made",     "after",     "also",   "did",      "many",    "before",
    "must",    "through", "back",     "years",    "where",    "much",      "your",   "way",      "well",    "down",
    "should",  "because", "each",     "just",     "those",    "people",    "how",    "too",      "little",  "state",
    "good",    "very",    "make",     "world",    "still",    "own",       "see",    "men",      "work",    "long",
    "get",     "here",    "between",  "both",     "life",     "being",     "under",  "never",    "day",     "same",
    "another", "know",    "while",    "last",     "might",    "us",        "great",  "old",      "year",    "off",
    "come",    "since",   "against",  "go",       "came",     "right",     "used",   "take",     "three",   "house",
    "number",  "line",    "call",     "campaign", "operator", "telephone", "dialer", "list",     "record",  "answer",
    "ring",    "busy",    "schedule", "morning",  "evening",  "office",    "report", "customer", "message", "voice",
    "machine", "hour",    "minute",   "country",  "city",     "water",     "small",  "large",    "place",   "night",
    "thought", "head",    "hand",     "eyes",     "door",     "light",     "found",  "asked",    "went",    "told",
    "seemed",  "looked",  "turned",   "began",    "heard",    "across",
};
constexpr std::size_t nwords = sizeof vocabulary / sizeof vocabulary[0];

// The text is built once, on the first call, and then shared. The raw output of mt19937 is fixed
// by the C++ standard while that of the standard distributions is not, so the draws are made from
// gen() directly.
std::string const & corpus() {
    static std::string const text = [] {
        std::mt19937 gen(20240601);
        // Cumulative weights 1/(rank + 1).
        std::vector<double> cum(nwords);
        double total = 0;
        // The running sums begin 1, 1.5, 1.833, so the first word is drawn twice as often as the
        // second and three times as often as the third.
        for (std::size_t i = 0; i < nwords; ++i) cum[i] = total += 1.0 / double(i + 1);
        auto const word = [&] {
            // Dividing by 2^32 gives a number from 0 up to but not including 1, scaled here to the
            // sum of the weights. For r = 1.2 the search passes 1 and stops at 1.5, which picks
            // "of"; its bound keeps the index inside the list.
            double const r = double(gen()) / 4294967296.0 * total;
            std::size_t i = 0;
            while (i + 1 < nwords && cum[i] < r) ++i;
            return std::string(vocabulary[i]);
        };
        std::string s;
        while (s.size() < textsize) {
            // 2 to 7 sentences make a paragraph, and each has 4 to 19 words.
            std::size_t const sentences = 2 + gen() % 6;
            for (std::size_t k = 0; k < sentences; ++k) {
                std::size_t const n = 4 + gen() % 16;
                for (std::size_t w = 0; w < n; ++w) {
                    std::string t = word();
                    // Turns the first letter into a capital, which relies on every word in the
                    // list starting with a lower-case letter.
                    if (w == 0) t[0] = char(t[0] - 'a' + 'A');
                    s += t;
                    // No separator follows the last word, as the end of the sentence brings its
                    // own; about one gap in eleven gets a comma.
                    if (w + 1 < n) s += (gen() % 11 == 0) ? ", " : " ";
                }
                s += (gen() % 9 == 0) ? "? " : ". ";
            }
            s += "\n\n";
        }
        // The last paragraph usually runs past the target, so the text is cut to the exact size
        // that the rates and checks count on.
        s.resize(textsize);
        return s;
    }();
    return text;
}

// ---- the three codecs over one block --------------------------------------

using bytes_t = std::vector<char>;

// The buffer is compressed in place, so the packed bytes and their size are read from the same
// object afterwards and copied out.
bytes_t librarypack(char const * p, std::size_t n) {
    buffer_t b(p, std::uint32_t(n));
    b.compress();
    auto const * q = static_cast<char const *>(b.gethdl());
    return bytes_t(q, q + b.getsize());
}
// Here n is the room for the result and not its exact length, as the last block of a text may be
// shorter. A failure returns 0, which makes the caller's total come out wrong.
std::size_t libraryunpack(bytes_t const & packed, std::size_t n, bytes_t & out) {
    buffer_t b(packed.data(), std::uint32_t(packed.size()));
    if (!b.decompress(std::uint32_t(n))) return 0;
    auto const * q = static_cast<char const *>(b.gethdl());
    out.assign(q, q + b.getsize());
    return out.size();
}

// bzip2 at the level whose block holds the input (100,000 bytes a level).
int bzlevel(std::size_t block) { return int(std::min<std::size_t>(9, (block + 99999) / 100000)); }

bytes_t bzpack(char const * p, std::size_t n, std::size_t block) {
    // bzip2 promises that its output fits in the input's size plus one percent plus 600 bytes.
    // size goes in as the room and comes back as the length used.
    bytes_t out(n + n / 100 + 600);
    unsigned size = unsigned(out.size());
    // The level follows the block size: 16,384 bytes gives level 1 and 900,000 gives level 9,
    // bzip2's highest.
    BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char *>(p), unsigned(n), bzlevel(block), 0, 0);
    out.resize(size);
    return out;
}
std::size_t bzunpack(bytes_t const & packed, std::size_t n, bytes_t & out) {
    out.resize(n);
    unsigned size = unsigned(n);
    if (BZ2_bzBuffToBuffDecompress(out.data(), &size, const_cast<char *>(packed.data()), unsigned(packed.size()), 0,
                                   0) != BZ_OK)
        return 0;
    return size;
}

bytes_t zpack(char const * p, std::size_t n) {
    // compressBound gives the largest size the output can have, so the buffer cannot be too small;
    // compress2 then sets size to the real length.
    uLongf size = compressBound(uLong(n));
    bytes_t out(size);
    compress2(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<Bytef const *>(p), uLong(n), 6);
    out.resize(size);
    return out;
}
std::size_t zunpack(bytes_t const & packed, std::size_t n, bytes_t & out) {
    out.resize(n);
    uLongf size = uLongf(n);
    // size enters as the room in out and leaves as the number of bytes expanded; any error is
    // returned as 0 bytes.
    if (uncompress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<Bytef const *>(packed.data()),
                   uLong(packed.size())) != Z_OK)
        return 0;
    return size;
}

enum codec_t { lib, bz, zl };

// Only bzip2 makes use of block, to choose its level; the library and zlib take the n bytes as
// they are given.
bytes_t pack(codec_t c, char const * p, std::size_t n, std::size_t block) {
    return c == lib ? librarypack(p, n) : c == bz ? bzpack(p, n, block) : zpack(p, n);
}
std::size_t unpack(codec_t c, bytes_t const & packed, std::size_t n, bytes_t & out) {
    return c == lib ? libraryunpack(packed, n, out) : c == bz ? bzunpack(packed, n, out) : zunpack(packed, n, out);
}

// The text cut into blocks of the given size, each compressed by the codec;
// the whole text (bzip2 and zlib) when the block is the text's size, as
// their streams cut it into blocks of their own.
std::vector<bytes_t> packall(codec_t c, std::size_t block) {
    std::string const & t = corpus();
    std::vector<bytes_t> packed;
    if (c != lib && block >= largeblock) {
        packed.push_back(pack(c, t.data(), t.size(), block));
        return packed;
    }
    // The last piece is whatever is left. At 16,384 bytes the text divides evenly, at 900,000 it
    // does not.
    for (std::size_t off = 0; off < t.size(); off += block)
        packed.push_back(pack(c, t.data() + off, std::min(block, t.size() - off), block));
    return packed;
}

std::size_t sizeofall(std::vector<bytes_t> const & packed) {
    std::size_t n = 0;
    for (bytes_t const & b : packed) n += b.size();
    return n;
}

void compressblocks(benchmark::State & state, codec_t c, std::size_t block) {
    std::size_t size = 0;
    for (auto _ : state) {
        std::vector<bytes_t> const packed = packall(c, block);
        size = sizeofall(packed);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(textsize));
    // The packed size as a fraction of the text, so 0.25 would mean a quarter of it. The input is
    // the same in every iteration, so the last size stands for all of them.
    state.counters["size"] = double(size) / double(textsize);
}

void decompressblocks(benchmark::State & state, codec_t c, std::size_t block) {
    // Packing is done before the loop, so only the expansion is timed.
    std::vector<bytes_t> const packed = packall(c, block);
    // A single piece means that packall kept the text whole, so room for all of it is needed:
    // bzip2_900k gets 10,485,760 bytes, while library_900k, with its 12 pieces, gets 900,000 for
    // each.
    std::size_t const whole = packed.size() == 1 ? textsize : block;
    bytes_t out;
    bool same = true;
    for (auto _ : state) {
        std::size_t got = 0;
        for (bytes_t const & b : packed) got += unpack(c, b, whole, out);
        // Once false this stays false, so one bad iteration is enough to fail the row. It compares
        // the total length of the blocks.
        same = same && got == textsize;
        benchmark::DoNotOptimize(out.data());
    }
    if (!same) state.SkipWithError("the text did not come back whole");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(textsize));
    state.counters["size"] = double(sizeofall(packed)) / double(textsize);
}

// The second argument ends the row's name, as in compressblocks/library_16k; the ratios at the end
// of the file put these names together again and must match them.
BENCHMARK_CAPTURE(compressblocks, library_16k, lib, smallblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressblocks, bzip2_16k, bz, smallblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressblocks, zlib_16k, zl, smallblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressblocks, library_16k, lib, smallblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressblocks, bzip2_16k, bz, smallblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressblocks, zlib_16k, zl, smallblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressblocks, library_900k, lib, largeblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressblocks, bzip2_900k, bz, largeblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressblocks, zlib_whole, zl, largeblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressblocks, library_900k, lib, largeblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressblocks, bzip2_900k, bz, largeblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressblocks, zlib_whole, zl, largeblock)->Unit(benchmark::kMillisecond);

// ---- the 10 MiB text as a file on disk -----------------------------------------
//
// The zipper compresses and expands the file at its default block size and
// at bzip2's; bzip2 and gzip do the same through their file interfaces.

class files_t {
public:
    files_t() {
        dir_ = std::filesystem::temp_directory_path() / ("kvnbench-" + std::to_string(std::random_device()()));
        std::filesystem::create_directory(dir_);
        // Binary mode keeps the newlines as they are, so the file has exactly textsize bytes.
        std::FILE * f = std::fopen(plain().c_str(), "wb");
        std::fwrite(corpus().data(), 1, corpus().size(), f);
        std::fclose(f);
    }
    ~files_t() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string plain() const { return (dir_ / "text.txt").string(); }
    std::string packed() const { return (dir_ / "text.packed").string(); }
    std::string back() const { return (dir_ / "text.back").string(); }

private:
    std::filesystem::path dir_;
};

// Made on first use and shared by all the file benchmarks, then removed with its contents at
// normal exit.
files_t const & files() {
    static files_t const f;
    return f;
}

// A file that is missing or cannot be read counts as 0 bytes, which the check in decompressfile
// then refuses.
std::size_t filesize(std::string const & path) {
    std::error_code ec;
    auto const n = std::filesystem::file_size(path, ec);
    return ec ? 0 : std::size_t(n);
}

string_t pathof(std::string const & p) { return strhdl_t::init(p.c_str(), 1, 0); }

// The library's zipper does its own reading and writing; for the other two the file is fed through
// in chunks of 64 KiB. The block size matters to the zipper and to bzip2, not to gzip.
bool zipfile(codec_t c, std::size_t block, std::string const & from, std::string const & to) {
    if (c == lib) return zipper_t().zip(pathof(from), pathof(to), std::uint32_t(block));
    std::vector<char> chunk(1 << 16);
    std::FILE * in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) return false;
    bool ok = true;
    if (c == bz) {
        std::FILE * out = std::fopen(to.c_str(), "wb");
        int error = BZ_OK;
        BZFILE * z = BZ2_bzWriteOpen(&error, out, bzlevel(block), 0, 0);
        for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), in)) != 0;)
            BZ2_bzWrite(&error, z, chunk.data(), int(n));
        // Taken before the close, which stores its own result in error.
        ok = error == BZ_OK;
        // The 0 asks bzip2 to finish the stream and not abandon it, so the data it still holds is
        // written out. The FILE stays open and is closed separately on the next line.
        BZ2_bzWriteClose(&error, z, 0, nullptr, nullptr);
        std::fclose(out);
    } else {
        // Level 6, as in zpack, so the block and file rows of zlib use the same setting.
        gzFile z = gzopen(to.c_str(), "wb6");
        for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), in)) != 0;)
            ok = ok && gzwrite(z, chunk.data(), unsigned(n)) == int(n);
        // Writes what is still buffered and the end of the gzip stream, then closes the file
        // itself, so no fclose follows.
        gzclose(z);
    }
    std::fclose(in);
    return ok;
}

bool unzipfile(codec_t c, std::string const & from, std::string const & to) {
    if (c == lib) return zipper_t().unzip(pathof(from), pathof(to));
    std::vector<char> chunk(1 << 16);
    std::FILE * out = std::fopen(to.c_str(), "wb");
    if (out == nullptr) return false;
    bool ok = true;
    if (c == bz) {
        std::FILE * in = std::fopen(from.c_str(), "rb");
        int error = BZ_OK;
        BZFILE * z = BZ2_bzReadOpen(&error, in, 0, 0, nullptr, 0);
        // The read that reaches the end of the stream sets BZ_STREAM_END and may still return
        // bytes, so the bytes are written before error is tested again.
        while (error == BZ_OK) {
            int const n = BZ2_bzRead(&error, z, chunk.data(), int(chunk.size()));
            if (n > 0) std::fwrite(chunk.data(), 1, std::size_t(n), out);
        }
        // Any other code at this point means that the stream was damaged or broke off.
        ok = error == BZ_STREAM_END;
        BZ2_bzReadClose(&error, z);
        std::fclose(in);
    } else {
        gzFile z = gzopen(from.c_str(), "rb");
        // gzread returns 0 at the end and -1 on an error, and both end the loop. An output cut
        // short by an error is caught by the size check in decompressfile.
        for (int n; (n = gzread(z, chunk.data(), unsigned(chunk.size()))) > 0;)
            std::fwrite(chunk.data(), 1, std::size_t(n), out);
        gzclose(z);
    }
    std::fclose(out);
    return ok;
}

void compressfile(benchmark::State & state, codec_t c, std::size_t block) {
    files_t const & f = files();
    bool ok = true;
    // The call stands before && ok so that it runs in every iteration; the other way round, one
    // failure would leave the rest timing nothing.
    for (auto _ : state) ok = zipfile(c, block, f.plain(), f.packed()) && ok;
    if (!ok) state.SkipWithError("the file did not compress");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(textsize));
    state.counters["size"] = double(filesize(f.packed())) / double(textsize);
}

void decompressfile(benchmark::State & state, codec_t c, std::size_t block) {
    files_t const & f = files();
    // All codecs share one packed file name, so each row first makes the file afresh with its own
    // codec, outside the timing.
    zipfile(c, block, f.plain(), f.packed());
    bool ok = true;
    for (auto _ : state) ok = unzipfile(c, f.packed(), f.back()) && ok;
    if (!ok || filesize(f.back()) != textsize) state.SkipWithError("the file did not come back whole");
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(textsize));
    state.counters["size"] = double(filesize(f.packed())) / double(textsize);
}

BENCHMARK_CAPTURE(compressfile, library_16k, lib, smallblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressfile, library_900k, lib, largeblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(compressfile, bzip2_900k, bz, largeblock)->Unit(benchmark::kMillisecond);
// The block size given here has no effect, as zipfile does not use it for gzip.
BENCHMARK_CAPTURE(compressfile, gzip, zl, largeblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressfile, library_16k, lib, smallblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressfile, library_900k, lib, largeblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressfile, bzip2_900k, bz, largeblock)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decompressfile, gzip, zl, largeblock)->Unit(benchmark::kMillisecond);

// The library against bzip2: the speed (of the plain text) and the size (as a
// fraction of the plain text) of each operation; the file forms set the
// zipper's default block against bzip2's.
int const againstbzip2 = [] {
    for (std::string const size : {"16k", "900k"}) {
        for (std::string const op : {"compressblocks", "decompressblocks", "compressfile", "decompressfile"}) {
            std::string const ours = op + "/library_" + size;
            // The file forms have no bzip2_16k row, so compressfile/library_16k is set against
            // compressfile/bzip2_900k, while compressblocks/library_16k meets
            // compressblocks/bzip2_16k.
            std::string const theirs = op + "/bzip2_" + (op.ends_with("file") ? "900k" : size);
            kvnbench::ratio_t::add(ours + " : bzip2", ours, theirs, "bytes_per_second");
            // Reads the counter named size that the benchmarks set; here a ratio below 1 means
            // that the library's output is the smaller one.
            kvnbench::ratio_t::add(ours + " : bzip2", ours, theirs, "size");
        }
    }
    // The lambda is run for its effect, while the variable is initialised before main; the 0
    // itself is not used.
    return 0;
}();

}  // namespace

KVN_BENCH_MAIN()
