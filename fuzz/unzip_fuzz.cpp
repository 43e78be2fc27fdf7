// Unzipping a compressed file from outside: any bytes either expand or are
// refused without a crash, and what the zipper holds follows the bytes that
// arrive and the block limit, never a length word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "adt/containers/adtzip.h"
#include "fuzzkit.h"

namespace {

constexpr std::uint32_t maxblock = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    kvn::zipbuffer_t src(kvn::buffer_t(data, std::uint32_t(size))), dst;
    kvn::zipper_t zipper;
    zipper.setmaxblock(maxblock);
    bool const ok = zipper.unzip(src, dst);
    if (src.isopen() || dst.isopen()) std::abort();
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
