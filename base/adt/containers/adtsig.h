// Ed25519 signatures: the public key of a 32-byte seed, the signature of a
// message and its check. The update download checks the publisher's
// signature of a package with it; the signing tool of the tests signs with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adt/containers/adtsha.h"
#include "adt/types/adtdef.h"

namespace kvn {

// The sizes in bytes of a seed (the secret key), a public key and a
// signature.
inline constexpr std::size_t sigseedbytes = 32;
inline constexpr std::size_t sigkeybytes = 32;
inline constexpr std::size_t sigbytes = 64;

// Writes the public key of the seed (sigseedbytes) to key (sigkeybytes).
KVN_API void sigpublickey(std::uint8_t const * seed, std::uint8_t * key) noexcept;

// Writes the signature (sigbytes) of the size bytes at message made with the
// seed's key. The time taken depends on the message's size alone, never on
// the seed.
// REQUIRES: message is not null unless size is 0.
KVN_API void sigsign(std::uint8_t const * seed, std::uint8_t const * message, std::size_t size,
                     std::uint8_t * signature) noexcept;

// True when signature (signaturesize bytes) is a valid signature of the size
// bytes at message by the public key (keysize bytes). False for a key or a
// signature of the wrong size, a key or a first half of the signature that
// is not the canonical encoding of a curve point, a second half not below
// the group order, and a signature of anything else or by another key.
// REQUIRES: message is not null unless size is 0.
KVN_API bool sigverify(std::uint8_t const * key, std::size_t keysize, std::uint8_t const * signature,
                       std::size_t signaturesize, std::uint8_t const * message, std::size_t size) noexcept;

// The same check of a message given by a reader (see sha512), read once
// and never held whole; false also when a read fails. An exception of the
// reader passes on.
KVN_API bool sigverify(std::uint8_t const * key, std::size_t keysize, std::uint8_t const * signature,
                       std::size_t signaturesize, bytereader_t reader, void * context);

}  // namespace kvn
