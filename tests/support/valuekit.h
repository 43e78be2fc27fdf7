// What the container and storage tests share to build values: an int4_t as
// a value to insert, and the word of all ones the containers and their
// stored forms use where a position or a link is none.
#pragma once

#include <cstdint>

#include "adt/types/adtval.h"

namespace kvntest {

inline kvn::rvalue_t iv(std::int32_t const & v) { return kvn::rvalue_t(v); }

// No item: the index or link a container answers or stores for none.
inline constexpr std::uint32_t nil = 0xFFFFFFFFu;

// The word with every bit set, as the stored forms hold it.
inline constexpr std::uint32_t allones = 0xFFFFFFFFu;

}  // namespace kvntest
