// Secrets: draws from the system's random source, a failing source reported
// as such, and the comparison of secret texts.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "adt/system/adtrnd.h"
#include "adt/types/adterr.h"
#include "faultkit.h"
#include "textkit.h"

using namespace kvn;
using textkit::s8;

namespace {

using RandomSource = kvntest::faulttest_t;

TEST_F(RandomSource, FillsEveryByteAskedFor) {
    // 4096 bytes all zero (or all of one value) would be a source that
    // filled nothing: the chance of it from a working one is nil.
    unsigned char block[4096];
    std::memset(block, 0, sizeof block);
    ASSERT_TRUE(drawrandom(block, sizeof block));
    std::set<unsigned char> values(block, block + sizeof block);
    EXPECT_GT(values.size(), 200u);
    EXPECT_TRUE(drawrandom(nullptr, 0));
}

TEST_F(RandomSource, DrawsDifferentNumbers) {
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 32; ++i) seen.insert(drawrandom32());
    EXPECT_GT(seen.size(), 30u);
}

TEST_F(RandomSource, ReportsAFailingSource) {
    ASSERT_TRUE(os::failsyscall("getrandom", EIO));
    unsigned char block[16];
    EXPECT_FALSE(drawrandom(block, sizeof block));
    EXPECT_THROW(drawrandom32(), kvn::error_t);
}

TEST_F(RandomSource, GoesOnAfterAnInterruption) {
    ASSERT_TRUE(os::failsyscall("getrandom", EINTR, 1));
    unsigned char block[16];
    EXPECT_TRUE(drawrandom(block, sizeof block));
    EXPECT_EQ(2u, os::syscallcount("getrandom"));
}

TEST(EqualSecret, IsTrueOnlyForTheSameCharacters) {
    struct {
        char const * a;
        char const * b;
        bool same;
    } const cases[] = {
        {"0000000100000002", "0000000100000002", true},
        {"0000000100000002", "0000000100000003", false},
        {"0000000100000002", "1000000100000002", false},
        {"0000000100000002", "000000010000000", false},
        {"000000010000000", "0000000100000002", false},
        {"0000000100000002", "0000000100000002\x01", false},
        {"", "", true},
        {"", "A", false},
        {"A", "", false},
    };
    for (auto const & c : cases) EXPECT_EQ(c.same, equalsecret(s8(c.a), s8(c.b))) << c.a << " / " << c.b;
}

}  // namespace
