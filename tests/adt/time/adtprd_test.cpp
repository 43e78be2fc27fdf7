// Periods: unit conversion, days, arithmetic, comparison, wait lengths and
// the serialised form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "adt/time/adtprd.h"
#include "adt/types/adtpkt.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

constexpr interval_t badunit = static_cast<interval_t>(8);

struct cvtcase {
    double value;
    interval_t from;
    interval_t to;
    double expected;
};

}  // namespace

// Fixed units convert with a single rounding: each result is the double
// nearest to the exact quotient or product. Going through a day count
// rounds twice and misses several of these (3 ms is not 0.003 s that way).
TEST(PeriodConversion, FixedUnitsConvertWithOneRounding) {
    cvtcase const cases[] = {
        {90, itv_minute, itv_hour, 1.5},
        {2, itv_hour, itv_second, 7200},
        {1, itv_week, itv_day, 7},
        {1, itv_week, itv_hour, 168},
        {1, itv_week, itv_minute, 10080},
        {1, itv_week, itv_second, 604800},
        {1, itv_week, itv_millisec, 604800000},
        {1, itv_day, itv_millisec, 86400000},
        {1, itv_second, itv_millisec, 1000},
        {1500, itv_millisec, itv_second, 1.5},
        {36, itv_hour, itv_day, 1.5},
        {3, itv_day, itv_week, 3.0 / 7.0},
        {1, itv_millisec, itv_day, 1.0 / 86400000.0},
        {3, itv_millisec, itv_second, 0.003},
        {90, itv_millisec, itv_second, 0.09},
        {10, itv_second, itv_minute, 1.0 / 6.0},
        {7, itv_hour, itv_week, 1.0 / 24.0},
        {0.57, itv_hour, itv_second, 2052},
        {0.57, itv_second, itv_millisec, 570},
        {-90, itv_minute, itv_hour, -1.5},
        {0, itv_week, itv_millisec, 0},
        {42, itv_minute, itv_minute, 42},
    };
    for (cvtcase const & c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in unit " << c.from << " to unit " << c.to);
        EXPECT_EQ(c.expected, period_t(c.value, c.from).getvalueas(c.to));
        period_t p(c.value, c.from);
        p.cvt(c.to);
        EXPECT_EQ(c.expected, p.getvalue());
        EXPECT_EQ(c.to, p.getinterval());
        EXPECT_EQ(c.expected, period_t(period_t(c.value, c.from), c.to).getvalue());
    }
}

// Years and months have no length in days; days become them by the
// calendar decomposition; a year is twelve months.
TEST(PeriodConversion, CalendarUnits) {
    cvtcase const cases[] = {
        {365, itv_day, itv_year, 0},
        {365, itv_day, itv_month, 11},
        {366, itv_day, itv_year, 1},
        {366, itv_day, itv_month, 12},
        {30, itv_day, itv_month, 0},
        {31, itv_day, itv_month, 1},
        {-10, itv_day, itv_year, -1},
        {-10, itv_day, itv_month, -1},
        {8760, itv_hour, itv_month, 11},
        {1, itv_year, itv_month, 12},
        {18, itv_month, itv_year, 1.5},
        {5, itv_year, itv_year, 5},
        {7, itv_month, itv_month, 7},
        {1, itv_year, itv_day, 0},
        {5, itv_month, itv_hour, 0},
        {3, itv_year, itv_millisec, 0},
        // A span from 0 to a quarter day is no year, not minus one.
        {0, itv_day, itv_year, 0},
        {0.1, itv_day, itv_year, 0},
        {0, itv_day, itv_month, 0},
        {-0.1, itv_day, itv_year, -1},
    };
    for (cvtcase const & c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in unit " << c.from << " to unit " << c.to);
        EXPECT_EQ(c.expected, period_t(c.value, c.from).getvalueas(c.to));
    }
}

TEST(PeriodConversion, DaysInAPeriodFollowTheUnitTable) {
    cvtcase const cases[] = {
        {3, itv_day, itv_day, 3},           {12, itv_hour, itv_day, 0.5},           {2, itv_week, itv_day, 14},
        {4, itv_year, itv_day, 0},          {43200000, itv_millisec, itv_day, 0.5}, {9, itv_month, itv_day, 0},
        {21600, itv_second, itv_day, 0.25}, {360, itv_minute, itv_day, 0.25},
    };
    for (cvtcase const & c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " in unit " << c.from);
        EXPECT_EQ(c.expected, period_t::getdaysinperiod(period_t(c.value, c.from)));
    }
    period_t p = period_t::getperiodindays(1.5, itv_hour);
    EXPECT_EQ(36.0, p.getvalue());
    EXPECT_EQ(itv_hour, p.getinterval());
    EXPECT_EQ(11.0, period_t::getperiodindays(365, itv_month).getvalue());
}

// A value too large for the target unit becomes infinite, never a wrapped
// or garbage number.
TEST(PeriodConversion, OverflowBecomesInfinite) {
    double v = period_t(1e305, itv_week).getvalueas(itv_millisec);
    EXPECT_TRUE(std::isinf(v) && v > 0);
    double w = period_t(-1e305, itv_week).getvalueas(itv_millisec);
    EXPECT_TRUE(std::isinf(w) && w < 0);
    double y = period_t(std::numeric_limits<double>::infinity(), itv_day).getvalueas(itv_year);
    EXPECT_TRUE(std::isinf(y) && y > 0);
}

TEST(PeriodConversion, GetValueAsLeavesThePeriod) {
    period_t p(2, itv_hour);
    EXPECT_EQ(7200.0, p.getvalueas(itv_second));
    EXPECT_EQ(2.0, p.getvalue());
    EXPECT_EQ(itv_hour, p.getinterval());
}

TEST(PeriodConversion, UnknownUnitRaisesAndChangesNothing) {
    period_t p(3, itv_hour);
    EXPECT_RAISES(err_range, p.cvt(badunit));
    EXPECT_EQ(3.0, p.getvalue());
    EXPECT_EQ(itv_hour, p.getinterval());
    EXPECT_RAISES(err_range, p.getvalueas(badunit));
    EXPECT_RAISES(err_range, period_t::getdaysinperiod(period_t(1, badunit)));
    EXPECT_RAISES(err_range, period_t::getperiodindays(1, badunit));
    EXPECT_RAISES(err_range, period_t(p, badunit));
    EXPECT_RAISES(err_range, p.add(period_t(1, badunit)));
    EXPECT_RAISES(err_range, p.sub(period_t(1, badunit)));
    EXPECT_RAISES(err_range, p.comparewith(period_t(1, badunit)));
    EXPECT_RAISES(err_range, period_t(1, badunit).comparewith(p));
    EXPECT_EQ(3.0, p.getvalue());
    // Equal units need no conversion, so the copy is made as it stands.
    period_t same(period_t(4, badunit), badunit);
    EXPECT_EQ(4.0, same.getvalue());
    EXPECT_EQ(badunit, same.getinterval());
}

TEST(PeriodValue, DefaultSettersAndSample) {
    period_t p;
    EXPECT_EQ(0.0, p.getvalue());
    EXPECT_EQ(itv_day, p.getinterval());
    EXPECT_EQ(0.0, period_t::sample().getvalue());
    EXPECT_EQ(itv_day, period_t::sample().getinterval());
    EXPECT_EQ(&period_t::sample(), &period_t::sample());
    EXPECT_EQ(tid_period, period_t::getdt());
    EXPECT_EQ(tid_period, p.getvt());
    EXPECT_FALSE(period_t::memsetable());
    EXPECT_TRUE(period_t::comparable() && period_t::serializable());

    period_t d(2, itv_day);
    d.setinterval(itv_hour);
    EXPECT_EQ(2.0, d.getvalue());
    EXPECT_EQ(itv_hour, d.getinterval());
    d.setvalue(5);
    EXPECT_EQ(5.0, d.getvalue());
    d.setperiod(7, itv_week);
    EXPECT_EQ(7.0, d.getvalue());
    EXPECT_EQ(itv_week, d.getinterval());
    d.negate();
    EXPECT_EQ(-7.0, d.getvalue());
}

TEST(PeriodArithmetic, TheRightOperandTakesTheLeftUnit) {
    period_t s = period_t(1, itv_week) + period_t(2, itv_day);
    EXPECT_EQ(itv_week, s.getinterval());
    EXPECT_EQ(1.2857142857142856, s.getvalue());

    period_t d = period_t(2, itv_hour) - period_t(30, itv_minute);
    EXPECT_EQ(itv_hour, d.getinterval());
    EXPECT_EQ(1.5, d.getvalue());

    period_t p(1, itv_second);
    p += period_t(250, itv_millisec);
    EXPECT_EQ(1.25, p.getvalue());
    p -= period_t(1, itv_minute);
    EXPECT_EQ(-58.75, p.getvalue());
    EXPECT_EQ(itv_second, p.getinterval());
    EXPECT_EQ(&p, &p.add(period_t()));
}

TEST(PeriodArithmetic, CalendarPeriods) {
    struct {
        period_t left;
        period_t right;
        double expected;
    } const cases[] = {
        {period_t(3, itv_day), period_t(2, itv_month), 3},    {period_t(3, itv_hour), period_t(1, itv_year), 3},
        {period_t(3, itv_week), period_t(1, itv_year), 3},    {period_t(3, itv_second), period_t(1, itv_month), 3},
        {period_t(3, itv_minute), period_t(1, itv_month), 3}, {period_t(3, itv_millisec), period_t(1, itv_year), 3},
        {period_t(2, itv_month), period_t(30, itv_day), 2},   {period_t(2, itv_month), period_t(31, itv_day), 3},
        {period_t(2, itv_month), period_t(1, itv_year), 14},  {period_t(1, itv_year), period_t(6, itv_month), 1.5},
    };
    for (auto const & c : cases) {
        period_t sum = c.left + c.right;
        EXPECT_EQ(c.expected, sum.getvalue());
        EXPECT_EQ(c.left.getinterval(), sum.getinterval());
    }
}

// Periods compare exactly after the conversion: a fraction of a unit still
// counts, and the result does not depend on which side is on the left.
TEST(PeriodComparison, ExactAndSymmetric) {
    period_t hour(1, itv_hour);
    period_t ninety(90, itv_minute);
    EXPECT_TRUE(hour.comparewith(ninety).lt());
    EXPECT_TRUE(ninety.comparewith(hour).gt());
    EXPECT_TRUE(period_t::compare(hour, ninety).lt());
    EXPECT_TRUE(hour < ninety);
    EXPECT_TRUE(ninety > hour);
    EXPECT_TRUE(hour <= ninety);
    EXPECT_FALSE(hour >= ninety);
    EXPECT_TRUE(hour != ninety);
    EXPECT_FALSE(hour == ninety);

    period_t sixty(60, itv_minute);
    EXPECT_TRUE(hour == sixty);
    EXPECT_TRUE(sixty == hour);
    EXPECT_TRUE(hour <= sixty && hour >= sixty);
    EXPECT_TRUE(period_t(1, itv_second) == period_t(1000, itv_millisec));
    EXPECT_TRUE(period_t(1, itv_week) > period_t(6.5, itv_day));
    EXPECT_TRUE(period_t(-1, itv_day) < period_t(0, itv_millisec));
    // A difference far beyond 32 bits orders as it should.
    EXPECT_TRUE(period_t(1e12, itv_day) > period_t(1, itv_day));
    EXPECT_TRUE(period_t(1, itv_day) < period_t(1e12, itv_day));
}

TEST(PeriodComparison, NaNIsUndetermined) {
    period_t nan(std::numeric_limits<double>::quiet_NaN(), itv_day);
    EXPECT_TRUE(nan.comparewith(period_t(1, itv_day)).nd());
    EXPECT_TRUE(period_t(1, itv_day).comparewith(nan).nd());
    EXPECT_FALSE(nan == nan);
    EXPECT_FALSE(nan < period_t());
}

TEST(PeriodWait, MillisecondsAndNanoseconds) {
    struct {
        period_t p;
        std::uint64_t ms;
        std::uint64_t ns;
    } const cases[] = {
        {period_t(1.5, itv_second), 1500, 1500000000},
        {period_t(0.57, itv_second), 570, 570000000},
        {period_t(2, itv_minute), 120000, 120000000000ull},
        {period_t(1, itv_day), 86400000, 86400000000000ull},
        {period_t(0.3, itv_millisec), 1, 300000},
        {period_t(1.0000001, itv_millisec), 2, 1000001},
        {period_t(0, itv_second), 0, 0},
        {period_t(-5, itv_second), 0, 0},
        {period_t(std::numeric_limits<double>::quiet_NaN(), itv_second), 0, 0},
        {period_t(2, itv_month), 0, 0},
        {period_t(1e300, itv_day), ~0ull, ~0ull},
        {period_t(std::numeric_limits<double>::infinity(), itv_second), ~0ull, ~0ull},
        {period_t(60000, itv_week), 36288000000000ull, ~0ull},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.getvalue() << " in unit " << c.p.getinterval());
        EXPECT_EQ(c.ms, c.p.getmillisec());
        EXPECT_EQ(c.ns, c.p.getnanosec());
        EXPECT_EQ(c.ns, c.p.getwaitnanos());
    }
    EXPECT_RAISES(err_range, period_t(1, badunit).getmillisec());
    EXPECT_EQ(0u, period_t(1, badunit).getwaitnanos());
}

TEST(PeriodSerialised, ValueThenUnit) {
    packetbuf_t pb(bo_big, true);
    period_t p(1.5, itv_hour);
    ASSERT_TRUE(p.serialize(pb, true));
    unsigned char const expected[12] = {0x3F, 0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_EQ(12u, pb.getsize());
    EXPECT_EQ(0, std::memcmp(expected, pb.getash(0), 12));

    period_t q;
    std::uint32_t pos = 0;
    ASSERT_TRUE(q.deserialize(pb, pos));
    EXPECT_EQ(12u, pos);
    EXPECT_EQ(1.5, q.getvalue());
    EXPECT_EQ(itv_hour, q.getinterval());
}

TEST(PeriodSerialised, RoundTripsInBothOrders) {
    for (byteorder_t order : {bo_big, bo_little, bo_native}) {
        packetbuf_t pb(order, true);
        period_t const p(-0.1, itv_minute);
        ASSERT_TRUE(p.serialize(pb, true));
        ASSERT_TRUE(period_t(7, itv_week).serialize(pb, true));
        period_t a, b;
        std::uint32_t pos = 0;
        ASSERT_TRUE(a.deserialize(pb, pos));
        ASSERT_TRUE(b.deserialize(pb, pos));
        EXPECT_EQ(-0.1, a.getvalue());
        EXPECT_EQ(itv_minute, a.getinterval());
        EXPECT_EQ(7.0, b.getvalue());
        EXPECT_EQ(itv_week, b.getinterval());
        EXPECT_EQ(24u, pos);
    }
}

TEST(PeriodSerialised, WritesOnlyInAppendMode) {
    packetbuf_t pb(bo_big, true);
    EXPECT_FALSE(period_t(1, itv_day).serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
}

TEST(PeriodSerialised, ShortDataChangesNothing) {
    packetbuf_t full(bo_big, true);
    ASSERT_TRUE(period_t(2.5, itv_second).serialize(full, true));
    // Only the value, no unit.
    packetbuf_t shortpb(full, 0, 8);
    shortpb.setorder(bo_big);
    period_t p(9, itv_week);
    std::uint32_t pos = 0;
    EXPECT_FALSE(p.deserialize(shortpb, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(9.0, p.getvalue());
    EXPECT_EQ(itv_week, p.getinterval());
    packetbuf_t empty(bo_big, true);
    EXPECT_FALSE(p.deserialize(empty, pos));
    EXPECT_EQ(9.0, p.getvalue());
}

// A unit number outside the eight is refused where it is read, so no period
// that every later use would refuse comes out of a packet.
TEST(PeriodSerialised, AnUnknownUnitIsRefused) {
    struct unitcase_t {
        unsigned char unit[4];
        bool accepted;
    };
    unitcase_t const cases[] = {
        {{0, 0, 0, 0}, true},  {{0, 0, 0, 7}, true},     {{0, 0, 0, 8}, false},
        {{0, 0, 0, 9}, false}, {{0x80, 0, 0, 0}, false}, {{0xFF, 0xFF, 0xFF, 0xFF}, false},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(int(c.unit[3]) + 256 * int(c.unit[0]));
        // 1.0 as a big-endian float8_t, then the unit.
        unsigned char const bytes[12] = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0, c.unit[0], c.unit[1], c.unit[2], c.unit[3]};
        packetbuf_t pb(bytes, 12);
        pb.setorder(bo_big);
        period_t p(9, itv_week);
        std::uint32_t pos = 0;
        EXPECT_EQ(c.accepted, p.deserialize(pb, pos));
        EXPECT_EQ(c.accepted ? 12u : 0u, pos);
        EXPECT_EQ(c.accepted ? 1.0 : 9.0, p.getvalue());
        EXPECT_EQ(c.accepted ? interval_t(c.unit[3]) : itv_week, p.getinterval());
        EXPECT_NO_THROW(p.getvalueas(itv_day));
    }
}
