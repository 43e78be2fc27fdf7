// Cell-heap files of a test's temporary folder: a cellar on a file, and the
// numbers of the file's own formats read straight from its bytes.
#pragma once

#include <cstdint>
#include <string>

#include "adt/files/adtcel.h"
#include "filekit.h"
#include "fskit.h"

namespace kvntest {

// A cellar on the file name in the folder dir, not opened.
inline kvn::cellar_t cellarat(std::string const & dir, std::string const & name) {
    return kvn::cellar_t(kvn::diskfs_t(), fileat(dir, name), 0);
}

// A big-endian (the prefix) or little-endian (header and legend) number of
// width bytes at offset in bytes.
inline std::uint64_t bigat(std::string const & bytes, std::size_t offset, std::uint32_t width) {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < width; ++i) v = v << 8 | std::uint8_t(bytes.at(offset + i));
    return v;
}
inline std::uint64_t littleat(std::string const & bytes, std::size_t offset, std::uint32_t width) {
    std::uint64_t v = 0;
    for (std::uint32_t i = width; i-- > 0;) v = v << 8 | std::uint8_t(bytes.at(offset + i));
    return v;
}

// A pattern byte of allocation content, from a tag, the spot and the index.
inline std::uint8_t patternbyte(std::uint32_t tag, std::uint64_t spot, std::uint32_t i) {
    std::uint64_t x = (std::uint64_t(tag) * 0x9E3779B97F4A7C15ull) ^ (spot * 0xBF58476D1CE4E5B9ull) ^ i;
    x ^= x >> 29;
    x *= 0x94D049BB133111EBull;
    return std::uint8_t(x >> 32);
}

}  // namespace kvntest
