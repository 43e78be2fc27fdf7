// Unzipping a compressed file from outside: any bytes either expand or are
// refused without a crash, and what the zipper holds follows the bytes that
// arrive and the block limit, never a length word. The same bytes in a file
// unzip through stream handles to the same answer and the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "adt/containers/adtzip.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtstm.h"
#include "fuzzkit.h"

namespace {

constexpr std::uint32_t maxblock = 1u << 20;

// A folder of this run's own for the files, removed when the run ends.
class scratch_t {
public:
    scratch_t() {
        std::random_device random;
        folder_ = std::filesystem::temp_directory_path() /
                  ("kvn-unzipfuzz-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directory(folder_);
        std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    }
    ~scratch_t() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    std::string path(char const * name) const { return (folder_ / name).string(); }
    kvn::file_t entry(char const * name) const {
        return kvn::file_t(kvn::path_t(kvn::strhdl_t::init(folder_.c_str(), 1, 0), true),
                           kvn::strhdl_t::init(name, 1, 0));
    }

private:
    std::filesystem::path folder_;
};

scratch_t const & scratch() {
    static scratch_t const s;
    return s;
}

// The stream form agrees with the buffer form on the bytes of the input.
// The handles are on the machine's file system as it is, so no input pays
// for a look at the mount table. The files cost a few system calls, so
// inputs whose length is a multiple of 8 take this check and the others
// keep the buffer form's pace; an input always takes the same path.
void checkstreams(kvn::zipper_t & zipper, std::uint8_t const * data, std::size_t size, bool ok,
                  kvn::buffer_t const & expanded) {
    scratch_t const & s = scratch();
    {
        std::ofstream in(s.path("in"), std::ios::binary | std::ios::trunc);
        in.write(reinterpret_cast<char const *>(data), std::streamsize(size));
        if (!in) kvnfuzz::finding("the input file could not be written");
    }
    kvn::diskfs_t const fs;
    kvn::streak_t in(fs, s.entry("in"), 1, 4096), out(fs, s.entry("out"), 1, 4096);
    if (zipper.unzip(in, out) != ok) kvnfuzz::finding("the stream form answered otherwise");
    if (!ok) return;
    std::ifstream back(s.path("out"), std::ios::binary);
    std::string const got((std::istreambuf_iterator<char>(back)), std::istreambuf_iterator<char>());
    std::string const want = expanded.hasdata()
                                 ? std::string(static_cast<char const *>(expanded.gethdl()), expanded.getsize())
                                 : std::string();
    if (got != want) kvnfuzz::finding("the stream form expanded to other bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    kvn::zipbuffer_t src(kvn::buffer_t(data, std::uint32_t(size))), dst;
    kvn::zipper_t zipper;
    zipper.setmaxblock(maxblock);
    bool const ok = zipper.unzip(src, dst);
    if (src.isopen() || dst.isopen()) std::abort();
    if (size % 8 == 0) checkstreams(zipper, data, size, ok, dst.getbytes());
    if (!ok) return 0;
    // What expanded zips and expands again to the same bytes.
    kvn::zipbuffer_t plain(dst.getbytes()), packed, back;
    if (!zipper.zip(plain, packed) || !zipper.unzip(packed, back)) std::abort();
    if (back.getbytes().comparewith(dst.getbytes()).getcmp() != kvn::cmp_eq) std::abort();
    return 0;
}

// The small buffers zipped in one block and in blocks of 64 bytes, and the
// zipped form of nothing.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    kvn::zipper_t zipper;
    std::vector<bytes_t> sources = kvnfuzz::plaintexts();
    sources.emplace_back();
    for (bytes_t const & plain : sources)
        for (std::uint32_t block : {0u, 64u}) {
            kvn::zipbuffer_t src(plain.empty() ? kvn::buffer_t()
                                               : kvn::buffer_t(plain.data(), std::uint32_t(plain.size())));
            kvn::zipbuffer_t dst;
            if (!zipper.zip(src, dst, block)) finding("a small buffer did not zip");
            out.push_back(bytesof(dst.getbytes()));
        }
    return out;
}
