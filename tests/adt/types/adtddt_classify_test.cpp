// Classification of type numbers: every boundary of every range, the
// reserved numbers, negative numbers and the registry's own forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "adt/types/adtddt.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

// One bit stands for one predicate, so a single comparison checks the ten answers together, those
// that must be false as well as those that must be true.
enum : unsigned {
    plain = 1u << 0,
    klass = 1u << 1,
    sdt = 1u << 2,
    udt = 1u << 3,
    managed = 1u << 4,
    reserved = 1u << 5,
    floating = 1u << 6,
    integer = 1u << 7,
    numeric = 1u << 8,
    pointer = 1u << 9,
};

struct classcase_t {
    std::int32_t t;
    unsigned expected;
};

// The rows sit on both sides of where an answer changes: 25 is the last plain number and 26 the
// first class, while 1512, 3024 and 3537 separate the ranges and belong to none of them. Moving a
// range means moving its rows here.
classcase_t const cases[] = {
    {INT32_MIN, 0},
    {-1, 0},
    {0, reserved},
    {1, plain | sdt},  // bool1_t is no integer
    {2, plain | sdt | integer | numeric},
    {9, plain | sdt | integer | numeric},
    {10, plain | sdt | floating | numeric},
    {12, plain | sdt | floating | numeric},
    {13, plain | sdt | pointer},
    {14, plain | sdt | pointer},
    {15, plain | sdt},  // typeid_t is no integer
    {16, plain | sdt | integer | numeric},
    {17, plain | sdt | integer | numeric},
    {18, plain | sdt},
    {25, plain | sdt},
    {26, klass | sdt},
    {1511, klass | sdt},
    {1512, reserved},
    {1513, sdt | managed},
    {3023, sdt | managed},
    {3024, reserved},
    {3025, udt},
    {3280, udt},
    {3281, udt | managed},
    {3536, udt | managed},
    {3537, reserved},
    {3538, 0},
    {INT32_MAX, 0},
};

// Type 10 yields 1 + 4 + 64 + 256 = 325, which is plain, sdt, floating and numeric. A failed check
// prints such sums, to be read back bit by bit.
unsigned classify(typeid_t t) {
    unsigned f = 0;
    if (curator_t::isplain(t)) f |= plain;
    if (curator_t::isclass(t)) f |= klass;
    if (curator_t::issdt(t)) f |= sdt;
    if (curator_t::isudt(t)) f |= udt;
    if (curator_t::ismanaged(t)) f |= managed;
    if (curator_t::isreserved(t)) f |= reserved;
    if (curator_t::isfloat(t)) f |= floating;
    if (curator_t::isinteger(t)) f |= integer;
    if (curator_t::isnumeric(t)) f |= numeric;
    if (curator_t::ispointer(t)) f |= pointer;
    return f;
}

}  // namespace

TEST(Classify, EveryBoundaryNumber) {
    for (auto const & c : cases) EXPECT_EQ(c.expected, classify(typeid_t(c.t))) << c.t;
}

TEST(Classify, TheRegistryAnswersAsTheStaticForms) {
    // Nothing is registered in this vault, which shows that classification depends on the number
    // alone while isvalid needs a registered descriptor.
    auto const v = std::make_unique<vault_t>();
    for (auto const & c : cases) {
        typeid_t const t = typeid_t(c.t);
        EXPECT_EQ(curator_t::issdt(t), v->issdt(t)) << c.t;
        EXPECT_EQ(curator_t::isudt(t), v->isudt(t)) << c.t;
        EXPECT_EQ(curator_t::isreserved(t), v->isreserved(t)) << c.t;
        EXPECT_FALSE(v->isvalid(t)) << c.t;  // an empty registry
    }
}

// A reserved number is defined without being valid; a free number is
// neither; a registered one is both.
TEST(Classify, ValidAndDefined) {
    EXPECT_FALSE(curator_t::isvalid(tid_none));
    EXPECT_TRUE(curator_t::isdefined(tid_none));
    EXPECT_TRUE(curator_t::isdefined(tid_reserved_sys));
    EXPECT_FALSE(curator_t::isvalid(tid_reserved_end));
    // 18 lies in the plain range, yet no descriptor is registered for it, so classification says
    // nothing about validity. The negative number below is answered with false as well, without an
    // error.
    EXPECT_FALSE(curator_t::isvalid(typeid_t(18)));
    EXPECT_FALSE(curator_t::isdefined(typeid_t(18)));
    EXPECT_FALSE(curator_t::isvalid(typeid_t(-1)));
    EXPECT_FALSE(curator_t::isdefined(typeid_t(-1)));
    // The static form asks the process registry, so tid_int4 has to be registered before this test
    // runs.
    EXPECT_TRUE(curator_t::isvalid(tid_int4));
    EXPECT_TRUE(curator_t::isdefined(tid_int4));
}
