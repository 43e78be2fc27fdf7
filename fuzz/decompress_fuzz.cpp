// Decompressing a block from outside: any bytes either decode or are
// refused, within a bound on what they may expand to, and whatever decodes
// compresses and decodes again to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "adt/types/adtbuf.h"
#include "fuzzkit.h"

namespace {

// Small enough that a run over many inputs stays fast and within a fuzzer's
// memory limit; the bound itself is what is under test.
constexpr std::uint32_t most = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    kvn::buffer_t block(data, std::uint32_t(size));
    kvn::buffer_t const original = block;
    if (!block.decompress(most)) {
        // A refused block is left as it was.
        if (block.comparewith(original).getcmp() != kvn::cmp_eq) std::abort();
        return 0;
    }
    if (block.getsize() > most) std::abort();
    kvn::buffer_t again = block;
    if (!again.compress() || !again.decompress(most) || again.comparewith(block).getcmp() != kvn::cmp_eq) std::abort();
    return 0;
}

// The compressed forms of the small buffers.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (bytes_t const & plain : kvnfuzz::plaintexts()) {
        kvn::buffer_t block(plain.data(), std::uint32_t(plain.size()));
        if (!block.compress()) finding("a small buffer did not compress");
        out.push_back(bytesof(block));
    }
    return out;
}
