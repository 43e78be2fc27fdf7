// The clock, the local zone and the process environment.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "adt/time/adtclk.h"
#include "posix/osbody.h"
#include "support/datekit.h"
#include "support/kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

using textkit::s8;

// The 2-byte string of the given code units.
string_t units(std::vector<std::uint16_t> const & u) {
    void * chars = nullptr;
    string_t s(2, static_cast<std::uint32_t>(u.size()), chars);
    for (std::size_t i = 0; i < u.size(); ++i) static_cast<std::uint16_t *>(chars)[i] = u[i];
    return s;
}

std::vector<std::uint32_t> codes(string_t const & s) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out.push_back(s.getord(i));
    return out;
}

using kvntest::daysfromcivil;

// Sets a variable for one test and puts the old state back afterwards.
class scopedvar_t {
public:
    scopedvar_t(char const * name, char const * value) : name_(name) {
        had_ = os::envget(name_, old_);
        EXPECT_TRUE(os::envset(name_, value));
    }
    ~scopedvar_t() {
        if (had_)
            os::envset(name_, old_);
        else
            os::envunset(name_);
    }

private:
    std::string name_;
    std::string old_;
    bool had_;
};

}  // namespace

TEST(ClockZone, BiasAtAMomentFollowsTheZoneRules) {
    std::int64_t const summer = 1625140800;  // 2021-07-01 12:00 UTC
    std::int64_t const winter = 1610712000;  // 2021-01-15 12:00 UTC
    struct {
        char const * tz;
        std::int64_t at;
        double minutes;
    } const cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3", summer, 120},
        {"CET-1CEST,M3.5.0,M10.5.0/3", winter, 60},
        {"EST5EDT,M3.2.0,M11.1.0", winter, -300},
        {"EST5EDT,M3.2.0,M11.1.0", summer, -240},
        {"UTC0", summer, 0},
        {"IST-5:30", winter, 330},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.tz);
        scopedvar_t tz("TZ", c.tz);
        double bias = 99;
        ASSERT_TRUE(sysclock_t::getzonebias(c.at, bias));
        EXPECT_EQ(c.minutes / 1440.0, bias);
    }
}

TEST(ClockZone, SystemBiasNow) {
    {
        scopedvar_t tz("TZ", "XYZ-3");
        double bias = 0;
        ASSERT_TRUE(sysclock_t::getsystz(bias));
        EXPECT_EQ(180.0 / 1440.0, bias);
        EXPECT_EQ(0.125, sysclock_t::getsystz());
    }
    {
        scopedvar_t tz("TZ", "UTC0");
        EXPECT_EQ(0.0, sysclock_t::getsystz());
    }
}

// The broken-down UTC time lies between two readings of the clock taken
// around it.
TEST(ClockTime, UtcTimeMatchesTheClock) {
    std::int64_t const before = os::utcmillisec();
    std::int32_t year = 0;
    std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint16_t ms = 0;
    ASSERT_TRUE(sysclock_t::getutctime(year, month, day, hour, minute, second, ms));
    std::int64_t const after = os::utcmillisec();

    EXPECT_TRUE(month >= 1 && month <= 12);
    EXPECT_TRUE(day >= 1 && day <= 31);
    EXPECT_TRUE(hour < 24 && minute < 60 && second <= 60 && ms < 1000);
    std::int64_t const at =
        ((daysfromcivil(year, month, day) * 24 + hour) * 60 + minute) * 60000 + std::int64_t(second) * 1000 + ms;
    EXPECT_LE(before, at);
    EXPECT_LE(at, after);
}

TEST(ClockEnvironment, SetGetAndRemove) {
    string_t const name = s8("KVNTEST_CLOCK_VAR");
    ASSERT_TRUE(sysenv_t::setvar(name, s8("alpha beta")));
    string_t value;
    ASSERT_TRUE(sysenv_t::getvar(name, value));
    EXPECT_EQ(2u, value.getwidth());
    EXPECT_TRUE(value == s8("alpha beta"));
    std::string raw;
    ASSERT_TRUE(os::envget("KVNTEST_CLOCK_VAR", raw));
    EXPECT_EQ("alpha beta", raw);

    // Saving an empty value removes the variable.
    ASSERT_TRUE(sysenv_t::setvar(name, string_t()));
    string_t kept = s8("untouched");
    EXPECT_FALSE(sysenv_t::getvar(name, kept));
    EXPECT_TRUE(kept == s8("untouched"));
    EXPECT_FALSE(os::envget("KVNTEST_CLOCK_VAR", raw));

    ASSERT_TRUE(sysenv_t::setvar(name, s8("x")));
    EXPECT_TRUE(sysenv_t::delvar(name));
    EXPECT_FALSE(sysenv_t::getvar(name, kept));
    EXPECT_TRUE(sysenv_t::delvar(name));
}

// A variable set to the empty text by another party reads as an empty value.
TEST(ClockEnvironment, EmptyValueIsAValue) {
    scopedvar_t v("KVNTEST_CLOCK_EMPTY", "");
    string_t value = s8("old");
    ASSERT_TRUE(sysenv_t::getvar(s8("KVNTEST_CLOCK_EMPTY"), value));
    EXPECT_TRUE(value.isempty());
}

TEST(ClockEnvironment, RefusesBadNamesAndValues) {
    string_t value;
    EXPECT_FALSE(sysenv_t::getvar(string_t(), value));
    EXPECT_FALSE(sysenv_t::setvar(string_t(), s8("v")));
    EXPECT_FALSE(sysenv_t::setvar(s8("KVN=BAD"), s8("v")));
    EXPECT_FALSE(sysenv_t::getvar(s8("KVN=BAD"), value));
    EXPECT_FALSE(sysenv_t::delvar(string_t()));
    // A zero character would cut the value short.
    EXPECT_FALSE(sysenv_t::setvar(s8("KVNTEST_CLOCK_NUL"), units({'a', 0, 'b'})));
    std::string raw;
    EXPECT_FALSE(os::envget("KVNTEST_CLOCK_NUL", raw));
}

TEST(ClockEnvironment, TextRoundTripsThroughUtf8) {
    // e acute, the euro sign and a character outside the basic plane.
    string_t const wide = units({'e', 0xE9, 0x20AC, 0xD83D, 0xDE00});
    ASSERT_TRUE(sysenv_t::setvar(s8("KVNTEST_CLOCK_UTF"), wide));
    std::string raw;
    ASSERT_TRUE(os::envget("KVNTEST_CLOCK_UTF", raw));
    EXPECT_EQ("e\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", raw);
    string_t back;
    ASSERT_TRUE(sysenv_t::getvar(s8("KVNTEST_CLOCK_UTF"), back));
    EXPECT_EQ(codes(wide), codes(back));
    sysenv_t::delvar(s8("KVNTEST_CLOCK_UTF"));
}

// Bytes that are not UTF-8 come back as they were after a read and a write.
TEST(ClockEnvironment, ForeignBytesSurvive) {
    std::string const bytes = "a\xFF\xC3(\xED\xA0\x80z\xE2\x82";
    scopedvar_t v("KVNTEST_CLOCK_RAW", bytes.c_str());
    string_t value;
    ASSERT_TRUE(sysenv_t::getvar(s8("KVNTEST_CLOCK_RAW"), value));
    ASSERT_TRUE(sysenv_t::setvar(s8("KVNTEST_CLOCK_RAW2"), value));
    std::string raw;
    ASSERT_TRUE(os::envget("KVNTEST_CLOCK_RAW2", raw));
    EXPECT_EQ(bytes, raw);
    EXPECT_EQ(0xDCFFu, value.getord(1));
    sysenv_t::delvar(s8("KVNTEST_CLOCK_RAW2"));
}

namespace {

struct collect_t : envsink_t {
    std::vector<std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> got;
    void onvar(string_t const & name, string_t const & value) override { got.emplace_back(codes(name), codes(value)); }
    bool has(char const * name, char const * value) const {
        for (auto const & g : got)
            if (g.first == codes(s8(name)) && g.second == codes(s8(value))) return true;
        return false;
    }
};

// Puts the whole environment back after a test that clears it.
class ClockEnvironmentBlock : public testing::Test {
protected:
    void SetUp() override { saved_ = os::envblock(); }
    void TearDown() override {
        for (std::string const & e : os::envblock()) {
            std::size_t eq = e.find('=', 1);
            os::envunset(e.substr(0, eq));
        }
        for (std::string const & e : saved_) {
            std::size_t eq = e.find('=', 1);
            if (eq != std::string::npos) os::envset(e.substr(0, eq), e.substr(eq + 1));
        }
    }
    std::vector<std::string> saved_;
};

}  // namespace

TEST_F(ClockEnvironmentBlock, BlockSplitsAtTheFirstEquals) {
    ASSERT_TRUE(os::envset("KVNTEST_CLOCK_EQ", "b=c"));
    collect_t all;
    std::uint32_t n = sysenv_t::getblock(all);
    EXPECT_EQ(os::envblock().size(), n);
    EXPECT_EQ(n, all.got.size());
    EXPECT_TRUE(all.has("KVNTEST_CLOCK_EQ", "b=c"));
}

TEST_F(ClockEnvironmentBlock, ClearRemovesEverything) {
    ASSERT_TRUE(os::envset("KVNTEST_CLOCK_A", "1"));
    ASSERT_TRUE(os::envset("KVNTEST_CLOCK_B", "2"));
    EXPECT_EQ(0u, sysenv_t::clearall());
    collect_t none;
    EXPECT_EQ(0u, sysenv_t::getblock(none));
    EXPECT_TRUE(none.got.empty());
    std::string raw;
    EXPECT_FALSE(os::envget("KVNTEST_CLOCK_A", raw));
}
