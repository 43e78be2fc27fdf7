// Decompressing a block from outside: any bytes either decode or are
// refused, within a bound on what they may expand to, and whatever decodes
// compresses and decodes again to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "adt/containers/adtbuf.h"
#include "fuzzkit.h"

namespace {

// Small enough that a run over many inputs stays fast and within a fuzzer's
// memory limit; the bound itself is what is under test.
constexpr std::uint32_t most = 1u << 20;

// Small real buffers: text, a run of one byte, a repeating pattern, every
// byte value once, and a single byte.
std::vector<kvnfuzz::bytes_t> plains() {
    std::vector<kvnfuzz::bytes_t> out;
    std::string const text = "The quick brown fox jumps over the lazy dog. The quick brown fox jumps again.\n";
    out.emplace_back(text.begin(), text.end());
    out.emplace_back(300, 'a');
    kvnfuzz::bytes_t pattern;
    for (int i = 0; i < 200; ++i) pattern.push_back(static_cast<unsigned char>("abcab"[i % 5]));
    out.push_back(pattern);
    kvnfuzz::bytes_t all;
    for (int i = 0; i < 256; ++i) all.push_back(static_cast<unsigned char>(i));
    out.push_back(all);
    out.push_back({0x42});
    return out;
}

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
    for (bytes_t const & plain : plains()) {
        kvn::buffer_t block(plain.data(), std::uint32_t(plain.size()));
        if (!block.compress()) finding("a small buffer did not compress");
        out.push_back(bytesof(block));
    }
    return out;
}
