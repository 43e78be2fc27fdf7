// Series of any type number, as the array implementation presents its
// storage: the library keeps these constructors to itself, and the value
// tests build series over their own elements.
#pragma once

#include <cstdint>

#include "adt/types/adtval.h"

namespace kvntest {

struct anylseries_t : kvn::lseries_t {
    anylseries_t(kvn::typeid_t t, void * data, std::uint32_t n) : kvn::lseries_t(t, data, n) {}
};

struct anyrseries_t : kvn::rseries_t {
    anyrseries_t(kvn::typeid_t t, void const * data, std::uint32_t n) : kvn::rseries_t(t, data, n) {}
};

}  // namespace kvntest
