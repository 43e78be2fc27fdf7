// SHA-512: the 64-byte digest of a run of bytes, or of several runs taken as
// one. The signature check of downloaded packages hashes with it, and so do
// its tests and tools.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adt/types/adtdef.h"

namespace kvn {

// The size of a digest in bytes.
inline constexpr std::size_t sha512bytes = 64;

// Writes the digest of size bytes at data to digest (sha512bytes bytes).
// REQUIRES: data is not null unless size is 0.
KVN_API void sha512(std::uint8_t const * data, std::size_t size, std::uint8_t * digest) noexcept;

// Writes the digest of the count runs taken in order as one run: run k is
// sizes[k] bytes at parts[k].
// REQUIRES: parts[k] is not null unless sizes[k] is 0.
KVN_API void sha512(std::uint8_t const * const * parts, std::size_t const * sizes, std::size_t count,
                    std::uint8_t * digest) noexcept;

// A source of bytes read in turns: it writes up to size bytes at buffer and
// answers how many, 0 at the end, or readfailed.
using bytereader_t = std::size_t (*)(void * context, std::uint8_t * buffer, std::size_t size);
inline constexpr std::size_t readfailed = ~std::size_t(0);

// Writes the digest of the count runs followed by every byte the reader
// gives (called with context until it answers 0), without holding them all;
// false, digest unwritten, when a read fails. An exception of the reader
// passes on.
// REQUIRES: parts[k] is not null unless sizes[k] is 0.
KVN_API bool sha512(std::uint8_t const * const * parts, std::size_t const * sizes, std::size_t count,
                    bytereader_t reader, void * context, std::uint8_t * digest);

}  // namespace kvn
