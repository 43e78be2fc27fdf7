// Unzipping a compressed file from outside: any bytes either expand or are
// refused without a crash, and what the zipper holds follows the bytes that
// arrive and the block limit, never a length word.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "adt/containers/adtzip.h"
#include "adt/types/adtini.h"

namespace {

constexpr std::uint32_t maxblock = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!kvn::initregistry()) {
        std::fprintf(stderr, "the registry did not start\n");
        std::abort();
    }
    return 0;
}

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
