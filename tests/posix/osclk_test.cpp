// The clock, the zone and the environment when the system refuses: the
// bodies answer false, and the library's clock raises or answers false as
// its header says, and a variable the system will not change keeps its
// value.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "adt/time/adtclk.h"
#include "faultkit.h"
#include "kvntest.h"
#include "posix/osbody.h"
#include "support/textkit.h"

using namespace kvn;
using kvntest::syscallfault_t;

namespace {

using ClockFault = kvntest::faulttest_t;

using textkit::s8;

constexpr char const * variable = "KVNTEST_OSCLK_VAR";

}  // namespace

// The time is read from the clock and then broken down; either step can be
// refused.
TEST_F(ClockFault, ATimeTheSystemCannotGiveRaisesRange) {
    for (char const * call : {"clock_gettime", "gmtime_r"}) {
        syscallfault_t const refuse(call, EOVERFLOW);
        os::utcparts_t parts{};
        EXPECT_FALSE(os::utcnow(parts)) << call;
        std::int32_t year = 0;
        std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
        std::uint16_t ms = 0;
        EXPECT_RAISES(err_range, sysclock_t::getutctime(year, month, day, hour, minute, second, ms)) << call;
        EXPECT_EQ(2u, refuse.calls()) << call;
    }
    std::int32_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint16_t ms = 0;
    EXPECT_TRUE(sysclock_t::getutctime(year, month, day, hour, minute, second, ms));
    EXPECT_LE(2024, year);
}

TEST_F(ClockFault, AZoneTheSystemCannotConvertIsRefused) {
    syscallfault_t const refuse("localtime_r", EOVERFLOW);
    std::int32_t offset = 12345;
    EXPECT_FALSE(os::zoneoffset(0, offset));
    EXPECT_EQ(12345, offset);
    double bias = 0.5;
    EXPECT_FALSE(sysclock_t::getzonebias(0, bias));
    EXPECT_FALSE(sysclock_t::getsystz(bias));
    EXPECT_EQ(0.5, bias);
    EXPECT_RAISES(err_range, sysclock_t::getsystz());
}

// A variable the system refuses to set or remove keeps the value it had.
TEST_F(ClockFault, AVariableTheSystemWillNotChangeKeepsItsValue) {
    ASSERT_TRUE(os::envset(variable, "before"));
    {
        syscallfault_t const refuse("setenv", ENOMEM);
        EXPECT_FALSE(os::envset(variable, "after"));
        EXPECT_FALSE(sysenv_t::setvar(s8(variable), s8("after")));
    }
    {
        syscallfault_t const refuse("unsetenv", EINVAL);
        EXPECT_FALSE(os::envunset(variable));
        EXPECT_FALSE(sysenv_t::delvar(s8(variable)));
        // An empty value removes the variable, through the same call.
        EXPECT_FALSE(sysenv_t::setvar(s8(variable), string_t()));
    }
    std::string value;
    ASSERT_TRUE(os::envget(variable, value));
    EXPECT_EQ("before", value);
    EXPECT_TRUE(os::envunset(variable));
    EXPECT_FALSE(os::envget(variable, value));
}
