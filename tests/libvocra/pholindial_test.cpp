// The dialling rules: cleaning, keypad letters, local and long-distance
// calls, refusals, prefixes and the calling-card digits.
#include <gtest/gtest.h>

#include "pholin.h"
#include "vocrakit.h"

namespace {

using namespace vocrakit;

}  // namespace
