// Dates and periods of the tests: a moment on the UTC clock, the civil
// calendar counted apart from the library to check its dates against, and a
// period in milliseconds.
#pragma once

#include <cstdint>

#include "adt/time/adtdte.h"
#include "adt/types/adtdef.h"

namespace kvntest {

// The moment y-mo-d h:mi:s in UTC.
inline kvn::date_t utcat(std::int32_t y, std::uint8_t mo, std::uint8_t d, std::uint8_t h = 0, std::uint8_t mi = 0,
                         std::uint8_t s = 0) {
    kvn::date_t t(y, mo, d, h, mi, s, 0);
    t.setutcbias();
    return t;
}

// Days from 1970-01-01 to a Gregorian date, by eras of 400 years: an
// independent calendar to check the day numbers against.
inline std::int64_t daysfromcivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    std::int64_t const era = (y >= 0 ? y : y - 399) / 400;
    unsigned const yoe = static_cast<unsigned>(y - era * 400);
    unsigned const doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    unsigned const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

inline kvn::period_t millis(double ms) { return kvn::period_t(ms, kvn::itv_millisec); }

// How long a test waits for a device, a peer or a thread before it fails.
inline kvn::period_t const patience(20, kvn::itv_second);

inline bool isleap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

}  // namespace kvntest
