// Secrets: bytes from the system's random source, and the comparison of two
// secret texts in a time that does not depend on where they differ. The
// session keys and identities of the web host are drawn and compared here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adt/types/adtstr.h"

namespace kvn {

// Fills count bytes at to from the system's random source; false when the
// source fails (to may then hold part of a draw and must not be used).
KVN_API bool drawrandom(void * to, std::size_t count) noexcept;

// A random 32-bit number; raises err_state when the source fails.
KVN_API std::uint32_t drawrandom32();

// Whether the two texts hold the same characters. The time taken depends on
// their lengths alone, never on the position of the first difference, so a
// peer that guesses a secret learns nothing from the answer's delay.
KVN_API bool equalsecret(string_t const & a, string_t const & b) noexcept;

}  // namespace kvn
