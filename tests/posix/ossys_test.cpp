// The time since the system started when its clocks are refused: the
// monotonic clock stands in for the boot-time clock, and with neither the
// answer is 0, still answered as true by the library.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>

#include "adt/types/adtsys.h"
#include "faultkit.h"
#include "posix/osbody.h"

using namespace kvn;
using kvntest::syscallfault_t;

using UptimeFault = kvntest::faulttest_t;

TEST_F(UptimeFault, TheMonotonicClockStandsInForTheBootClock) {
    std::uint64_t const before = os::uptimems();
    {
        syscallfault_t const refuse("clock_gettime", EINVAL, 1);
        std::uint64_t const standin = os::uptimems();
        EXPECT_EQ(2u, refuse.calls());
        // The monotonic clock does not count a suspended system, so it may
        // lag the boot clock, never lead it.
        EXPECT_LT(0u, standin);
        EXPECT_GE(os::uptimems(), standin);
    }
    EXPECT_LE(before, os::uptimems());
}

TEST_F(UptimeFault, WithNoClockTheUptimeIsZero) {
    syscallfault_t const refuse("clock_gettime", EINVAL);
    EXPECT_EQ(0u, os::uptimems());
    ucard_t ms = 77;
    EXPECT_TRUE(system_t::getuptime(ms));
    EXPECT_EQ(0u, ms);
}
