// The registry's start and end, run by the tests themselves on a process
// where nothing has started: the conditions of the start, what it builds,
// that it builds once, that a failed start leaves nothing, and that the end
// frees every number.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adt/adtddt.h"
#include "adt/adtini.h"
#include "adt/adtpln.h"
#include "posix/osbody.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

// The numbers with a descriptor right now.
std::vector<std::int32_t> registered() {
    std::vector<std::int32_t> found;
    for (std::int32_t t = -1; t <= 3540; ++t)
        if (curator_t::isvalid(typeid_t(t))) found.push_back(t);
    return found;
}

// The plain types and their handles.
std::vector<std::int32_t> plainnumbers() {
    std::vector<std::int32_t> v;
    for (std::int32_t t = 1; t <= 17; ++t) v.push_back(t);
    for (std::int32_t t = 1513; t <= 1529; ++t) v.push_back(t);
    return v;
}

// Every test ends with the registry torn down, whatever it did.
class Startup : public testing::Test {
protected:
    void TearDown() override { finiregistry(); }
};

}  // namespace

TEST_F(Startup, RefusesAnyPageSizeBut4096AndBuildsNothing) {
    for (std::uint32_t size : {0u, 4095u, 8192u, 16384u, 65536u}) {
        EXPECT_FALSE(initregistry(size)) << size;
        EXPECT_FALSE(curator_t::isvalid(tid_bool1)) << size;
        EXPECT_TRUE(registered().empty()) << size;
    }
}

TEST_F(Startup, TheSystemPageSizeDecides) {
    EXPECT_EQ(os::pagesize() == 4096, initregistry());
}

TEST_F(Startup, RegistersThePlainTypesAndTheirHandlesAndNothingElse) {
    ASSERT_TRUE(initregistry(4096));
    EXPECT_EQ(plainnumbers(), registered());
    for (std::int32_t t : plainnumbers()) {
        curator_t const & d = curator_t::lookup(typeid_t(t));
        EXPECT_EQ(t, d.gettypeid());
        EXPECT_EQ(1u, d.getlockcount());
    }
}

TEST_F(Startup, ASecondStartBuildsNothingNew) {
    ASSERT_TRUE(initregistry(4096));
    std::vector<curator_t const *> first;
    for (std::int32_t t : plainnumbers()) first.push_back(&curator_t::lookup(typeid_t(t)));
    ASSERT_TRUE(initregistry(4096));
    auto const numbers = plainnumbers();
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        curator_t const & d = curator_t::lookup(typeid_t(numbers[i]));
        EXPECT_EQ(first[i], &d) << numbers[i];
        EXPECT_EQ(1u, d.getlockcount()) << numbers[i];
    }
    EXPECT_EQ(plainnumbers(), registered());
}

TEST_F(Startup, TheEndFreesEveryNumberAndAllowsANewStart) {
    ASSERT_TRUE(initregistry(4096));
    EXPECT_TRUE(finiregistry());
    EXPECT_TRUE(registered().empty());
    EXPECT_RAISES(err_typeid, curator_t::lookup(tid_int4));
    ASSERT_TRUE(initregistry(4096));
    EXPECT_EQ(plainnumbers(), registered());
}

TEST_F(Startup, EndingWhatNeverStartedIsHarmless) {
    EXPECT_TRUE(finiregistry());
    EXPECT_TRUE(finiregistry());
    EXPECT_TRUE(registered().empty());
}

// A number taken before the start makes its registration fail: the error
// passes on, and what the start had built already (the types before it and
// their handles) is gone again.
TEST_F(Startup, AFailedStartLeavesNothingBehind) {
    xword_tt early;
    EXPECT_RAISES(err_inuse, initregistry(4096));
    EXPECT_EQ(std::vector<std::int32_t>{tid_xword}, registered());
    EXPECT_EQ(&early, &curator_t::lookup(tid_xword));
    EXPECT_EQ(1u, early.getlockcount());
}
