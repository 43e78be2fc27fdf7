// The static helpers of system_t: the one raise path, big-endian packing,
// the width mask, the power-of-two, range and count helpers, and the
// validators of enumeration codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"
#include "faultkit.h"
#include "kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

// The error raised by f; fails the test when f raises nothing. (kvn::error_t
// in full: <cerrno> declares an error_t of the C library.)
template <class F>
kvn::error_t caught(F && f) {
    try {
        f();
    } catch (kvn::error_t const & e) {
        return e;
    }
    ADD_FAILURE() << "nothing was raised";
    return kvn::error_t();
}

using textkit::s8;

std::vector<unsigned> bytesat(unsigned char const * p, std::size_t n) { return {p, p + n}; }

using Uint32 = std::numeric_limits<std::uint32_t>;
using Int32 = std::numeric_limits<std::int32_t>;
using Uint64 = std::numeric_limits<ucard_t>;

}  // namespace

// ---- raise ------------------------------------------------------------------------

TEST(SystemRaise, CarriesFileLineCodeAndMessage) {
    kvn::error_t const e = caught([] { system_t::raise("adtfoo.cpp", 42, err_range, 7); });
    EXPECT_EQ(std::uint32_t(err_range), e.geterrcode());
    EXPECT_EQ(42u, e.getfilectx());
    EXPECT_EQ(7u, e.getmsgid());
    EXPECT_TRUE(e.getfilename() == s8("adtfoo.cpp"));
    EXPECT_EQ(1u, e.getfilename().getwidth());

    std::uint32_t const line = __LINE__ + 1;
    kvn::error_t const viamacro = caught([] { KVN_RAISE(err_index); });
    EXPECT_EQ(std::uint32_t(err_index), viamacro.geterrcode());
    EXPECT_EQ(line, viamacro.getfilectx());
    EXPECT_EQ(0u, viamacro.getmsgid());
    EXPECT_TRUE(viamacro.getfilename() == s8(__FILE__));

    kvn::error_t const nameless = caught([] { system_t::raise(nullptr, 3, err_state); });
    EXPECT_EQ(std::uint32_t(err_state), nameless.geterrcode());
    EXPECT_TRUE(nameless.getfilename().isempty());
}

// The file name takes memory; when the heap refuses it (the very error being
// raised may be that refusal) the error goes without a name, its code and
// line intact.
TEST(SystemRaise, WithNoRoomForTheNameTheErrorStillGoes) {
    kvntest::syscallfault_t const refuse("calloc", ENOMEM);
    kvntest::syscallfault_t const refusemore("malloc", ENOMEM);
    kvn::error_t const e = caught([] { system_t::raise("adtfoo.cpp", 9, err_noroom); });
    EXPECT_EQ(std::uint32_t(err_noroom), e.geterrcode());
    EXPECT_EQ(9u, e.getfilectx());
    EXPECT_TRUE(e.getfilename().isempty());
}

// ---- packing ------------------------------------------------------------------------

TEST(SystemPacking, ReadsMostSignificantByteFirst) {
    unsigned char const bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF};
    struct row_t {
        std::uint32_t n;
        std::uint32_t word;  // b2xw, for n up to 4
        ucard_t card;        // b2uc
    } const rows[] = {
        {0, 0, 0},
        {1, 0x01, 0x01},
        {2, 0x0102, 0x0102},
        {3, 0x010203, 0x010203},
        {4, 0x01020304, 0x01020304},
        {5, 0, 0x0102030405ull},
        {8, 0, 0x0102030405060708ull},
    };
    for (auto const & row : rows) {
        if (row.n <= 4) {
            EXPECT_EQ(row.word, system_t::b2xw(bytes, row.n)) << row.n;
        }
        EXPECT_EQ(row.card, system_t::b2uc(bytes, row.n)) << row.n;
    }
    unsigned char const high[] = {0xFF, 0xFE, 0xFD, 0xFC, 0xFB, 0xFA, 0xF9, 0xF8};
    EXPECT_EQ(0xFFFEFDFCu, system_t::b2xw(high, 4));
    EXPECT_EQ(0xFFFEFDFCFBFAF9F8ull, system_t::b2uc(high, 8));
}

// The low n bytes of the value go to the first n bytes, the lowest last;
// the bytes after them are not touched.
TEST(SystemPacking, WritesTheLowBytesMostSignificantFirst) {
    struct row_t {
        ucard_t value;
        std::uint32_t n;
        bool word;  // xw2b as well as uc2b
        std::vector<unsigned> want;
    } const rows[] = {
        {0x12345678, 0, true, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0x12345678, 2, true, {0x56, 0x78, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0x12345678, 4, true, {0x12, 0x34, 0x56, 0x78, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0xAB, 3, true, {0x00, 0x00, 0xAB, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
        {0x0102030405060708ull, 8, false, {1, 2, 3, 4, 5, 6, 7, 8, 0xEE}},
        {0x0102030405060708ull, 5, false, {4, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE}},
    };
    for (auto const & row : rows) {
        unsigned char out[9];
        std::fill(std::begin(out), std::end(out), 0xEE);
        EXPECT_EQ(out, system_t::uc2b(row.value, out, row.n)) << row.n;
        EXPECT_EQ(row.want, bytesat(out, 9)) << "uc2b " << row.n;
        if (!row.word) continue;
        std::fill(std::begin(out), std::end(out), 0xEE);
        EXPECT_EQ(out, system_t::xw2b(std::uint32_t(row.value), out, row.n)) << row.n;
        EXPECT_EQ(row.want, bytesat(out, 9)) << "xw2b " << row.n;
    }
}

// Packing then unpacking with the same n gives back the low 8n bits.
TEST(SystemPacking, RoundTripKeepsTheLowBytes) {
    ucard_t const value = 0xF1E2D3C4B5A69788ull;
    for (std::uint32_t n = 0; n <= 8; ++n) {
        unsigned char out[8] = {};
        system_t::uc2b(value, out, n);
        ucard_t const low = n == 8 ? value : value & ((ucard_t(1) << (8 * n)) - 1);
        EXPECT_EQ(low, system_t::b2uc(out, n)) << n;
        if (n <= 4) {
            system_t::xw2b(std::uint32_t(value), out, n);
            EXPECT_EQ(std::uint32_t(low), system_t::b2xw(out, n)) << n;
        }
    }
}

// A null byte pointer or a count past the width raises err_index and writes
// nothing.
TEST(SystemPacking, RefusesNullBytesAndCountsPastTheWidth) {
    unsigned char buf[9] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    std::vector<unsigned> const untouched = bytesat(buf, 9);
    for (std::uint32_t n : {5u, 9u, 100u, Uint32::max()}) {
        EXPECT_RAISES(err_index, system_t::b2xw(buf, n)) << n;
        EXPECT_RAISES(err_index, system_t::xw2b(0x01020304, buf, n)) << n;
    }
    for (std::uint32_t n : {9u, 100u, Uint32::max()}) {
        EXPECT_RAISES(err_index, system_t::b2uc(buf, n)) << n;
        EXPECT_RAISES(err_index, system_t::uc2b(0x0102030405060708ull, buf, n)) << n;
    }
    for (std::uint32_t n : {0u, 1u, 4u}) {
        EXPECT_RAISES(err_index, system_t::b2xw(nullptr, n)) << n;
        EXPECT_RAISES(err_index, system_t::xw2b(1, nullptr, n)) << n;
        EXPECT_RAISES(err_index, system_t::b2uc(nullptr, n)) << n;
        EXPECT_RAISES(err_index, system_t::uc2b(1, nullptr, n)) << n;
    }
    EXPECT_EQ(untouched, bytesat(buf, 9));
    EXPECT_EQ(bo_little, system_t::getbyteorder());
}

TEST(SystemPacking, WidthMaskOfZeroToFourBytes) {
    std::uint32_t const want[] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
    for (std::uint32_t n = 0; n <= 4; ++n) EXPECT_EQ(want[n], system_t::getwdmask(n)) << n;
}

// ---- numbers ----------------------------------------------------------------------------

TEST(SystemNumbers, PowerOfTwoMeansAtMostOneBit) {
    struct xwrow_t {
        std::uint32_t v;
        bool want;
    } const xw[] = {{0, true},
                    {1, true},
                    {2, true},
                    {3, false},
                    {6, false},
                    {64, true},
                    {0x80000000u, true},
                    {0x80000001u, false},
                    {Uint32::max(), false}};
    for (auto const & r : xw) EXPECT_EQ(r.want, system_t::powotxw(r.v)) << r.v;

    struct xirow_t {
        std::int32_t v;
        bool want;
    } const xi[] = {{0, true},
                    {1, true},
                    {-1, true},
                    {-8, true},
                    {8, true},
                    {-6, false},
                    {6, false},
                    {Int32::min(), true},
                    {Int32::max(), false},
                    {Int32::min() + 1, false}};
    for (auto const & r : xi) EXPECT_EQ(r.want, system_t::powotxi(r.v)) << r.v;

    struct cardrow_t {
        ucard_t v;
        bool want;
    } const card[] = {{0, true},
                      {1, true},
                      {0x100000000ull, true},
                      {0x100000001ull, false},
                      {ucard_t(1) << 63, true},
                      {(ucard_t(1) << 63) + 1, false},
                      {Uint64::max(), false}};
    for (auto const & r : card) EXPECT_EQ(r.want, system_t::powotcard(r.v)) << r.v;
}

TEST(SystemNumbers, LargerAndSmallerInEveryFamily) {
    struct xwrow_t {
        std::uint32_t a, b, larger, smaller;
    } const xw[] = {{3, 7, 7, 3}, {7, 3, 7, 3}, {5, 5, 5, 5}, {0, Uint32::max(), Uint32::max(), 0}};
    for (auto const & r : xw) {
        EXPECT_EQ(r.larger, system_t::largerxw(r.a, r.b)) << r.a << " " << r.b;
        EXPECT_EQ(r.smaller, system_t::smallerxw(r.a, r.b)) << r.a << " " << r.b;
    }
    struct xirow_t {
        std::int32_t a, b, larger, smaller;
    } const xi[] = {
        {-3, 2, 2, -3}, {2, -3, 2, -3}, {-1, -1, -1, -1}, {Int32::min(), Int32::max(), Int32::max(), Int32::min()}};
    for (auto const & r : xi) {
        EXPECT_EQ(r.larger, system_t::largerxi(r.a, r.b)) << r.a << " " << r.b;
        EXPECT_EQ(r.smaller, system_t::smallerxi(r.a, r.b)) << r.a << " " << r.b;
    }
    struct cardrow_t {
        ucard_t a, b, larger, smaller;
    } const card[] = {
        {1ull << 40, 5, 1ull << 40, 5}, {5, 1ull << 40, 1ull << 40, 5}, {0, Uint64::max(), Uint64::max(), 0}};
    for (auto const & r : card) {
        EXPECT_EQ(r.larger, system_t::largercard(r.a, r.b)) << r.a << " " << r.b;
        EXPECT_EQ(r.smaller, system_t::smallercard(r.a, r.b)) << r.a << " " << r.b;
    }
}

// Distance plus 1 in either order, in unsigned arithmetic: the whole range
// wraps to 0.
TEST(SystemNumbers, CountsBetweenBothIncluded) {
    struct xwrow_t {
        std::uint32_t a, b, want;
    } const xw[] = {{7, 3, 5}, {3, 7, 5}, {4, 4, 1}, {0, Uint32::max(), 0}, {Uint32::max(), 1, Uint32::max()}};
    for (auto const & r : xw) EXPECT_EQ(r.want, system_t::abscountxw(r.a, r.b)) << r.a << " " << r.b;

    struct xirow_t {
        std::int32_t a, b;
        std::uint32_t want;
    } const xi[] = {{-1, 1, 3},
                    {1, -1, 3},
                    {-5, -5, 1},
                    {Int32::min(), Int32::max(), 0},
                    {Int32::max(), Int32::min(), 0},
                    {Int32::min(), 0, 0x80000001u}};
    for (auto const & r : xi) EXPECT_EQ(r.want, system_t::abscountxi(r.a, r.b)) << r.a << " " << r.b;

    struct cardrow_t {
        ucard_t a, b, want;
    } const card[] = {{5, 2, 4}, {2, 5, 4}, {0, 0xFFFFFFFFull, 0x100000000ull}, {0, Uint64::max(), 0}};
    for (auto const & r : card) EXPECT_EQ(r.want, system_t::abscountcard(r.a, r.b)) << r.a << " " << r.b;
}

TEST(SystemNumbers, HugeMeansNoRoomBelowAllOnes) {
    struct row_t {
        ucard_t v;
        bool want;
    } const rows[] = {
        {0, false}, {0xFFFFFFFEull, false}, {0xFFFFFFFFull, true}, {0x100000000ull, true}, {Uint64::max(), true}};
    for (auto const & r : rows) EXPECT_EQ(r.want, system_t::hugecard(r.v)) << r.v;
}

// ---- validators and the rest ------------------------------------------------------------

TEST(SystemValidators, EachTakesExactlyTheCodesBelowItsLimit) {
    struct row_t {
        char const * name;
        bool (*test)(std::uint32_t) noexcept;
        std::uint32_t limit;  // the first code refused
    } const rows[] = {
        {"isbyteo", &system_t::isbyteo, 3}, {"isutf", &system_t::isutf, 3}, {"issqo", &system_t::issqo, 3},
        {"issod", &system_t::issod, 3},     {"iscmp", &system_t::iscmp, 4}, {"isupa", &system_t::isupa, 21},
        {"isepa", &system_t::isepa, 12},    {"isspa", &system_t::isspa, 7},
    };
    for (auto const & row : rows) {
        for (std::uint32_t v = 0; v < row.limit + 3; ++v) EXPECT_EQ(v < row.limit, row.test(v)) << row.name << " " << v;
        EXPECT_FALSE(row.test(0x80000000u)) << row.name;
        EXPECT_FALSE(row.test(Uint32::max())) << row.name;
    }
}

TEST(SystemValidators, RootsHaveNoTypeAndUptimeNeverGoesBack) {
    EXPECT_EQ(tid_none, system_t::getdt());
    EXPECT_EQ(tid_none, rtti_t::getdt());
    EXPECT_EQ(tid_none, storage_t::getdt());
    EXPECT_EQ(tid_none, object_t::getdt());
    system_t::skip();
    ucard_t first = 0, second = 0;
    ASSERT_TRUE(system_t::getuptime(first));
    ASSERT_TRUE(system_t::getuptime(second));
    EXPECT_LT(0u, first);
    EXPECT_LE(first, second);
}
