// Dates: Julian day numbers, validation, arithmetic, differences, zones,
// comparison, the current time, shared dates and the serialised form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "adt/time/adtdte.h"
#include "adt/types/adtpkt.h"
#include "posix/osbody.h"
#include "support/datekit.h"
#include "support/kvntest.h"
#include "support/zonekit.h"

using namespace kvn;
using kvntest::scopedzone_t;

namespace {

using kvntest::daysfromcivil;
using kvntest::isleap;

// The zero at index 0 lets months index the table directly from 1, so monthlength(y, 4) reads
// days[4], 30. February of a leap year takes 29 before the table is read. The index has no check,
// so m must lie in 1 to 12.
unsigned monthlength(std::int64_t y, unsigned m) {
    static unsigned const days[] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isleap(y) ? 29 : days[m];
}

// A date of the fields in the zone of bias.
date_t at(std::int32_t y, std::uint8_t mo, std::uint8_t d, std::uint8_t h = 0, std::uint8_t mi = 0, std::uint8_t s = 0,
          std::uint16_t ms = 0, double bias = 0.0) {
    // The fields go in first and setbias then only names the zone they are read in; it does not
    // move them. A bias is a fraction of a day, positive to the east: 13:00 with bias 1.0 / 24 is
    // the instant 12:00 UTC.
    date_t t(y, mo, d, h, mi, s, ms);
    t.setbias(bias);
    return t;
}

// The calendar and clock fields of a date as one value, so that a single EXPECT_EQ covers them
// together. The members are unsigned rather than bytes because a byte would go to a stream as a
// character. Bias and flags are not part of it and need checks of their own.
struct fields_t {
    std::int32_t y;
    unsigned mo, d, h, mi, s, ms;
};

// The result is filled by position, so the getters must stay in the order of the members of
// fields_t. No zone conversion takes place: the fields are those the date shows in its own zone.
fields_t fieldsof(date_t const & t) {
    return {t.getyear(), t.getmonth(), t.getdom(), t.gethour(), t.getminute(), t.getsecond(), t.getmisec()};
}

// Equal fields do not mean equal instants, since the zone is left out; the tests compare the dates
// themselves for that.
bool operator==(fields_t const & a, fields_t const & b) {
    return a.y == b.y && a.mo == b.mo && a.d == b.d && a.h == b.h && a.mi == b.mi && a.s == b.s && a.ms == b.ms;
}

// Standing in the same namespace as fields_t lets gtest find it and print readable failures.
// Nothing is padded, so 7 milliseconds appear as .7 and must not be read as 700.
std::ostream & operator<<(std::ostream & o, fields_t const & f) {
    return o << f.y << "-" << f.mo << "-" << f.d << " " << f.h << ":" << f.mi << ":" << f.s << "." << f.ms;
}

// An exposed date, for the protected statics.
struct opendate_t : date_t {
    using date_t::getdiff;
    using date_t::getmodulus;
    using date_t::julian;
};

// The expectation is not fatal: when serialize fails, the failure is recorded and the buffer is
// still returned, so a caller may go on with a packet that is empty or incomplete.
packetbuf_t packetof(date_t const & d) {
    packetbuf_t pb(bo_big, true);
    EXPECT_TRUE(d.serialize(pb, true));
    return pb;
}

}  // namespace

// ---- Julian day numbers -----------------------------------------------------

TEST(DateJulian, CheckValues) {
    // Julian days turn over at noon, so midnight carries a half: 2451544.5 at 00:00 becomes
    // 2451545.0 twelve hours later.
    EXPECT_EQ(2451544.5, at(2000, 1, 1).getjdno());
    EXPECT_EQ(2440587.5, at(1970, 1, 1).getjdno());
    EXPECT_EQ(2451545.0, at(2000, 1, 1, 12).getjdno());
    // Day number 0 falls at noon, which is why the epoch shows hour 12. The year is -4713 because
    // years are counted with a year 0 and the Gregorian rules are carried back before their
    // introduction.
    date_t const epoch(0.0, 0);
    EXPECT_EQ((fields_t{-4713, 11, 24, 12, 0, 0, 0}), fieldsof(epoch));
    EXPECT_EQ(0.0, epoch.getjdno());
    EXPECT_EQ(0.0, opendate_t::julian(-4713, 11, 24, 12, 0, 0, 0));
}

// Every day of the years 1 to 9999 has the day number and the weekday of an
// independent calendar, and the day number gives the day back.
TEST(DateJulian, EveryDayAgreesWithAnIndependentCalendar) {
    date_t d(2000, 1, 1);
    date_t back(2000, 1, 1);
    std::uint64_t wrong = 0;
    for (std::int32_t y = 1; y <= 9999; ++y) {
        for (unsigned m = 1; m <= 12; ++m) {
            for (unsigned day = 1, n = monthlength(y, m); day <= n; ++day) {
                // Only the date part is set here. The time stays at the midnight d was built with,
                // so the expected day number ends in .5.
                d.setdate(y, std::uint8_t(m), std::uint8_t(day));
                // The count is negative before 1970, hence the second remainder in the weekday
                // below: for days = -5 the first gives -1, and (-1 + 7) % 7 = 6, a Saturday.
                // Without it the cast to unsigned would yield a huge number.
                std::int64_t const days = daysfromcivil(y, m, day);
                // 2440587.5 is the day number of 1970-01-01 at midnight, where the count of days
                // is 0. Whole days plus a half are exact in a double of this size, so the
                // comparison below can demand equality without a tolerance.
                double const jd = static_cast<double>(days) + 2440587.5;
                // 1970-01-01 was a Thursday.
                unsigned const dow = static_cast<unsigned>(((days + 4) % 7 + 7) % 7);
                // The opposite direction: back is built from the expected number alone, so an
                // error in reading day numbers cannot be hidden by the same error in writing them.
                back.setjdno(jd);
                if (d.getjdno() != jd || unsigned(d.getdow()) != dow || d.getyear() != y || d.getmonth() != m ||
                    d.getdom() != day || !(fieldsof(back) == fieldsof(d))) {
                    // The first four mismatches are reported one by one. Later ones are only
                    // counted, which keeps a systematic error over millions of days from flooding
                    // the log, and the total check after the loops still fails.
                    if (++wrong < 5) ADD_FAILURE() << y << "-" << m << "-" << day;
                }
            }
        }
    }
    EXPECT_EQ(0u, wrong);
}

// Fields built from whole milliseconds come back unchanged from their day
// number, for times all over the day and for years far before and after.
TEST(DateJulian, WholeMillisecondsSurviveTheDayNumber) {
    date_t d(2000, 1, 1);
    date_t back(2000, 1, 1);
    std::uint64_t wrong = 0;
    std::int32_t const years[] = {-4713, -1, 0, 1, 1582, 1969, 1970, 2007, 2038, 9999, 20000};
    for (std::int32_t y : years) {
        for (std::uint32_t i = 0; i < 200000; ++i) {
            // The largest product, 199999 * 7919 = 1583792081, fits in 32 bits, so nothing wraps
            // before the remainder. The products run through the length of a day about 18 times,
            // which spreads the times over all hours.
            std::uint32_t const ms = (i * 7919u) % 86400000u;
            // Worked for i = 5000: ms is 39595000, giving 10:59:55.000, on day 17 of month 9. Days
            // stop at 28 so that each month has them and no clamping blurs the comparison.
            d.setdatetime(y, std::uint8_t(1 + i % 12), std::uint8_t(1 + i % 28), std::uint8_t(ms / 3600000),
                          std::uint8_t(ms / 60000 % 60), std::uint8_t(ms / 1000 % 60), std::uint16_t(ms % 1000));
            back.setjdno(d.getjdno());
            if (!(fieldsof(back) == fieldsof(d)) && ++wrong < 5) ADD_FAILURE() << fieldsof(d) << " " << fieldsof(back);
        }
    }
    EXPECT_EQ(0u, wrong);
}

TEST(DateJulian, ALastMillisecondRoundsIntoTheNextDay) {
    date_t d(2000, 1, 1);
    d.setjdno(2451545.5 - 1e-10);
    EXPECT_EQ((fields_t{2000, 1, 2, 0, 0, 0, 0}), fieldsof(d));
    // Near this day number doubles lie 2^-31 day apart, about 0.04 milliseconds. One millisecond
    // before midnight is therefore still a distinct number and must not be rounded up into the
    // next day.
    d.setjdno(2451545.5 - 1.0 / 86400000.0);
    EXPECT_EQ((fields_t{2000, 1, 1, 23, 59, 59, 999}), fieldsof(d));
}

TEST(DateJulian, RefusesNumbersNoDateHolds) {
    date_t d = at(2007, 3, 15, 14, 5, 9, 123);
    // NaN needs its own entry because it compares false with both ends of a range, so a check
    // written as "below or above" would let it pass. 1e13 days is some 27 thousand million years,
    // far more than a 32-bit year can count.
    double const bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e300,
                          1e13,
                          -1e13};
    for (double jd : bad) {
        EXPECT_RAISES(err_range, d.setjdno(jd));
        EXPECT_RAISES(err_range, date_t(jd, 0));
    }
    // The refused calls must leave no trace: the fields are still those set before the loop.
    EXPECT_EQ((fields_t{2007, 3, 15, 14, 5, 9, 123}), fieldsof(d));
}

// ---- validation ---------------------------------------------------------------

TEST(DateFields, SettersClampAndNeverCarry) {
    date_t d = at(2007, 4, 15, 10, 20, 30, 400);
    // Month 13 is held at December and does not become January of the next year.
    d.setmonth(13);
    EXPECT_EQ(12, d.getmonth());
    d.setmonth(0);
    EXPECT_EQ(1, d.getmonth());
    // The month has to be set before the day, because the limit for the day depends on it: in
    // April, 31 is held at 30.
    d.setmonth(4);
    d.setdom(31);
    EXPECT_EQ(30, d.getdom());
    d.setdom(0);
    EXPECT_EQ(1, d.getdom());
    d.sethour(25);
    EXPECT_EQ((fields_t{2007, 4, 1, 23, 20, 30, 400}), fieldsof(d));
    d.setminute(60);
    d.setsecond(75);
    d.setmisec(1500);
    EXPECT_EQ((fields_t{2007, 4, 1, 23, 59, 59, 999}), fieldsof(d));
    // The day is limited by the new month and year, not by those the date had before: 29 February
    // becomes 28 in 2007, while 30 February becomes 29 in 2008.
    d.setdate(2007, 2, 29);
    EXPECT_EQ(28, d.getdom());
    d.setdate(2008, 2, 30);
    EXPECT_EQ(29, d.getdom());
    // With three arguments settime takes minute, second and millisecond and leaves the hour alone,
    // so 23 stays. The form with four arguments starts with the hour.
    d.settime(1, 2, 3);
    EXPECT_EQ((fields_t{2008, 2, 29, 23, 1, 2, 3}), fieldsof(d));
    d.settime(99, 1, 2, 3);
    EXPECT_EQ(23, d.gethour());
    // Changing only the year can still change the day: the date stands on 29 February and -7 is
    // not a leap year, so it drops to the 28th.
    d.setyear(-7);
    EXPECT_EQ((fields_t{-7, 2, 28, 23, 1, 2, 3}), fieldsof(d));
    EXPECT_EQ((fields_t{2001, 12, 31, 23, 59, 59, 999}), fieldsof(date_t(2001, 14, 40, 30, 70, 80, 5000)));
}

TEST(DateFields, DefaultDateAndFlags) {
    // POSIX zone strings count the hours to add to local time to reach UTC, so a minus sign means
    // east. "XYZ-3" is three hours ahead of UTC, a bias of 3 / 24 = 0.125.
    scopedzone_t zone("XYZ-3");
    // Bits 1 and 4 are not kept as flags, so 0xFF reads back as 0xFA. Later calls show the same:
    // setflag(5u, true) changes nothing, and setflags(7u) stores 2.
    date_t d(0xFFu);
    EXPECT_EQ((fields_t{0, 1, 1, 0, 0, 0, 0}), fieldsof(d));
    EXPECT_EQ(0xFAu, d.getflags());
    EXPECT_EQ(0.125, d.getbias());
    EXPECT_TRUE(d.islocal());
    EXPECT_TRUE(d.ismarked());
    d.setflag(date_t::markedflag | 1u, false);
    EXPECT_FALSE(d.ismarked());
    EXPECT_EQ(0xF8u, d.getflags());
    d.setflag(5u, true);
    EXPECT_EQ(0xF8u, d.getflags());
    d.setflags(7u);
    EXPECT_EQ(2u, d.getflags());
    // One matching bit is enough: only bit 2 is set, and the mask 3 still answers true.
    EXPECT_TRUE(d.getflag(3u));
    EXPECT_FALSE(d.getflag(1u));
    EXPECT_EQ(90, d.getvt());
    EXPECT_EQ(tid_date, date_t::getdt());
}

// ---- arithmetic ---------------------------------------------------------------

TEST(DateArithmetic, CalendarUnits) {
    // Month and year shifts keep the day where they can and otherwise take the last day of the
    // target month. For 31 May 2007 plus 25 months, the zero-based month 4 + 25 = 29 is two years
    // and month 5, so June 2009, and day 31 becomes 30. Before year 0 the division has to round
    // down: month 0 of year 0 less one is December of year -1.
    struct {
        fields_t from;
        std::int32_t n;
        interval_t unit;
        fields_t to;
    } const cases[] = {
        {{2004, 2, 29, 0, 0, 0, 0}, 1, itv_year, {2005, 2, 28, 0, 0, 0, 0}},
        {{2004, 2, 29, 0, 0, 0, 0}, 4, itv_year, {2008, 2, 29, 0, 0, 0, 0}},
        {{2004, 2, 29, 0, 0, 0, 0}, -2004, itv_year, {0, 2, 29, 0, 0, 0, 0}},
        {{2007, 1, 31, 8, 0, 0, 0}, 1, itv_month, {2007, 2, 28, 8, 0, 0, 0}},
        {{2007, 2, 28, 8, 0, 0, 0}, 1, itv_month, {2007, 3, 28, 8, 0, 0, 0}},
        {{2008, 1, 31, 0, 0, 0, 0}, 1, itv_month, {2008, 2, 29, 0, 0, 0, 0}},
        {{2007, 3, 31, 0, 0, 0, 0}, -1, itv_month, {2007, 2, 28, 0, 0, 0, 0}},
        {{2007, 5, 31, 0, 0, 0, 0}, 25, itv_month, {2009, 6, 30, 0, 0, 0, 0}},
        {{0, 1, 15, 0, 0, 0, 0}, -1, itv_month, {-1, 12, 15, 0, 0, 0, 0}},
        {{-1, 1, 15, 0, 0, 0, 0}, -1, itv_month, {-2, 12, 15, 0, 0, 0, 0}},
        {{-1, 1, 15, 0, 0, 0, 0}, -13, itv_month, {-3, 12, 15, 0, 0, 0, 0}},
        {{2007, 1, 1, 23, 30, 0, 0}, 45, itv_minute, {2007, 1, 2, 0, 15, 0, 0}},
        {{2007, 1, 1, 0, 10, 0, 0}, -20, itv_minute, {2006, 12, 31, 23, 50, 0, 0}},
        {{2007, 12, 31, 23, 0, 0, 0}, 1, itv_hour, {2008, 1, 1, 0, 0, 0, 0}},
        {{2007, 3, 1, 1, 0, 0, 0}, -50, itv_hour, {2007, 2, 26, 23, 0, 0, 0}},
        {{2007, 1, 1, 0, 0, 59, 999}, 1, itv_millisec, {2007, 1, 1, 0, 1, 0, 0}},
        {{2007, 1, 1, 0, 0, 0, 0}, -1, itv_millisec, {2006, 12, 31, 23, 59, 59, 999}},
        {{2007, 1, 1, 0, 0, 0, 0}, 86400, itv_second, {2007, 1, 2, 0, 0, 0, 0}},
        {{2007, 2, 27, 6, 0, 0, 0}, 2, itv_day, {2007, 3, 1, 6, 0, 0, 0}},
        {{2008, 2, 27, 6, 0, 0, 0}, 2, itv_day, {2008, 2, 29, 6, 0, 0, 0}},
        {{2007, 12, 27, 6, 0, 0, 0}, 1, itv_week, {2008, 1, 3, 6, 0, 0, 0}},
        {{0, 3, 1, 0, 0, 0, 0}, -1, itv_day, {0, 2, 29, 0, 0, 0, 0}},
        {{-100, 3, 1, 0, 0, 0, 0}, -1, itv_day, {-100, 2, 28, 0, 0, 0, 0}},
    };
    for (auto const & c : cases) {
        // A bias other than zero shows that the shift works on the fields as they stand and leaves
        // the zone alone.
        date_t d = at(c.from.y, c.from.mo, c.from.d, c.from.h, c.from.mi, c.from.s, c.from.ms, -5.0 / 24);
        SCOPED_TRACE(testing::Message() << c.from << " plus " << c.n << " of unit " << c.unit);
        EXPECT_TRUE(d.addinterval(c.n, c.unit));
        EXPECT_EQ(c.to, fieldsof(d));
        EXPECT_EQ(-5.0 / 24, d.getbias());
        // The constructor that takes a shift must agree with addinterval. Here the bias is zero,
        // so the same result also shows that the zone has no influence on it.
        EXPECT_EQ(c.to, fieldsof(date_t(at(c.from.y, c.from.mo, c.from.d, c.from.h, c.from.mi, c.from.s, c.from.ms),
                                        c.n, c.unit)));
    }
}

TEST(DateArithmetic, DaysAndPeriods) {
    date_t d = at(2007, 3, 15, 14, 5, 9, 123);
    d.adddays(0.5);
    EXPECT_EQ((fields_t{2007, 3, 16, 2, 5, 9, 123}), fieldsof(d));
    // This fraction is one millisecond. Most such fractions have no exact double, so the result
    // must be rounded to the nearest millisecond; cutting it off could lose one.
    d -= 1.0 / 86400000.0;
    EXPECT_EQ((fields_t{2007, 3, 16, 2, 5, 9, 122}), fieldsof(d));
    d += 365000.0;
    EXPECT_EQ(3006, d.getyear());
    // The operators return a new date and leave d as it was, which the next line relies on when it
    // subtracts from d again.
    EXPECT_EQ((fields_t{2007, 3, 16, 2, 5, 9, 122}), fieldsof(d - 365000.0));
    EXPECT_EQ((fields_t{2007, 3, 17, 2, 5, 9, 122}), fieldsof(1.0 + (d - 365000.0)));
    date_t p(at(2007, 1, 1), period_t(90, itv_minute));
    EXPECT_EQ((fields_t{2007, 1, 1, 1, 30, 0, 0}), fieldsof(p));
    // Periods of months and years are accepted and return true, yet the date stays where it is.
    // Shifts by those units go through addinterval; a period moves the date by units such as
    // minutes or weeks.
    EXPECT_TRUE(p.addperiod(period_t(3, itv_month)));
    EXPECT_TRUE(p.addperiod(period_t(2, itv_year)));
    EXPECT_EQ((fields_t{2007, 1, 1, 1, 30, 0, 0}), fieldsof(p));
    EXPECT_EQ((fields_t{2007, 1, 15, 1, 30, 0, 0}), fieldsof(date_t(p, period_t(2, itv_week))));
    EXPECT_EQ((fields_t{2007, 1, 1, 1, 30, 1, 500}), fieldsof(date_t(p, period_t(1500, itv_millisec))));
}

// A whole-day shift far from year 0 keeps the time of day to the
// millisecond, where a shift through the day number would lose it.
TEST(DateArithmetic, FarShiftsKeepTheTime) {
    date_t d = at(2007, 3, 15, 14, 5, 9, 123);
    // Around 700 million days a double moves in steps of 2^-23 day, about 10 milliseconds. Going
    // there and back through the day number would blur the 123 milliseconds that must survive
    // here.
    d.adddays(700000000.0);
    d.adddays(-700000000.0);
    EXPECT_EQ((fields_t{2007, 3, 15, 14, 5, 9, 123}), fieldsof(d));
    d.addinterval(2000000000, itv_year);
    EXPECT_EQ((fields_t{2000002007, 3, 15, 14, 5, 9, 123}), fieldsof(d));
    // Two thousand million years out, the steps of a day number are about ten seconds wide, so the
    // hour has to be shifted in the fields to come out as exactly 15.
    d.addinterval(1, itv_hour);
    EXPECT_EQ(15, d.gethour());
}

// Nothing leaves the years a date holds: the shift raises and the date
// stays as it was.
TEST(DateArithmetic, RefusesToLeaveTheYears) {
    // The last hour of the last year a signed 32-bit number holds. Each unit tried below would
    // carry into year 2147483648.
    date_t d = at(2147483647, 12, 31, 23, 0, 0, 0);
    fields_t const was = fieldsof(d);
    EXPECT_RAISES(err_range, d.addinterval(1, itv_year));
    EXPECT_RAISES(err_range, d.addinterval(1, itv_month));
    EXPECT_RAISES(err_range, d.addinterval(1, itv_hour));
    EXPECT_RAISES(err_range, d.adddays(1));
    EXPECT_RAISES(err_range, d.adddays(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_RAISES(err_range, d.adddays(std::numeric_limits<double>::infinity()));
    EXPECT_RAISES(err_range, d.adddays(-1e300));
    // 8 and 9 are not units a shift knows. They must raise rather than be taken for some other
    // unit or ignored.
    EXPECT_RAISES(err_range, d.addinterval(1, interval_t(8)));
    EXPECT_RAISES(err_range, d.addperiod(period_t(1, interval_t(9))));
    EXPECT_EQ(was, fieldsof(d));
    // The lowest year is written as a subtraction because 2147483648 does not fit an int, so
    // negating it would not give an int constant.
    date_t low = at(-2147483647 - 1, 1, 1);
    EXPECT_RAISES(err_range, low.addinterval(-1, itv_millisec));
    EXPECT_RAISES(err_range, low.addinterval(-1, itv_year));
    // The edge itself is a valid date: a step inwards from it succeeds.
    EXPECT_TRUE(low.addinterval(1, itv_millisec));
}

// ---- differences ----------------------------------------------------------------

TEST(DateDifference, EachUnitCountsItsBoundaries) {
    // Hours, months and years count the boundaries crossed, not the time elapsed: 11:01 less 10:59
    // is 1 hour, while 11:59 less 11:01 is 0. Days keep their fraction, so noon less midnight of
    // the day before is 1.5.
    struct {
        fields_t a, b;
        interval_t unit;
        double expected;
    } const cases[] = {
        {{2007, 3, 15, 11, 1, 0, 0}, {2007, 3, 15, 10, 59, 0, 0}, itv_hour, 1},
        {{2007, 3, 15, 11, 59, 0, 0}, {2007, 3, 15, 11, 1, 0, 0}, itv_hour, 0},
        {{2007, 3, 15, 11, 0, 0, 0}, {2007, 3, 15, 10, 0, 0, 0}, itv_hour, 1},
        {{2007, 3, 15, 10, 0, 0, 0}, {2007, 3, 15, 11, 0, 0, 0}, itv_hour, -1},
        {{2007, 3, 16, 0, 0, 0, 0}, {2007, 3, 15, 23, 59, 59, 999}, itv_hour, 1},
        {{2007, 2, 1, 0, 0, 0, 0}, {2007, 1, 31, 0, 0, 0, 0}, itv_month, 1},
        {{2007, 1, 31, 0, 0, 0, 0}, {2007, 2, 1, 0, 0, 0, 0}, itv_month, -1},
        {{2008, 1, 1, 0, 0, 0, 0}, {2006, 12, 31, 0, 0, 0, 0}, itv_month, 13},
        {{2008, 1, 1, 0, 0, 0, 0}, {2007, 12, 31, 0, 0, 0, 0}, itv_year, 1},
        {{2007, 12, 31, 0, 0, 0, 0}, {2007, 1, 1, 0, 0, 0, 0}, itv_year, 0},
        {{2007, 3, 15, 12, 0, 0, 0}, {2007, 3, 14, 0, 0, 0, 0}, itv_day, 1.5},
        {{2007, 3, 29, 0, 0, 0, 0}, {2007, 3, 15, 0, 0, 0, 0}, itv_week, 2},
        {{2007, 3, 15, 10, 1, 0, 0}, {2007, 3, 15, 10, 0, 59, 999}, itv_minute, 1},
        {{2007, 3, 15, 10, 0, 1, 0}, {2007, 3, 15, 10, 0, 0, 999}, itv_second, 1},
        {{2007, 3, 15, 10, 0, 0, 1}, {2007, 3, 15, 10, 0, 0, 0}, itv_millisec, 1},
        {{2007, 3, 16, 0, 0, 0, 0}, {2007, 3, 15, 0, 0, 0, 0}, itv_millisec, 86400000},
        {{9999, 1, 1, 0, 0, 0, 0},
         {1, 1, 1, 0, 0, 0, 0},
         itv_millisec,
         double(daysfromcivil(9999, 1, 1) - daysfromcivil(1, 1, 1)) * 86400000},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " minus " << c.b << " in unit " << c.unit);
        date_t const a = at(c.a.y, c.a.mo, c.a.d, c.a.h, c.a.mi, c.a.s, c.a.ms);
        date_t const b = at(c.b.y, c.b.mo, c.b.d, c.b.h, c.b.mi, c.b.s, c.b.ms);
        EXPECT_EQ(c.expected, opendate_t::getdiff(a, b, c.unit));
        // Repeats what subasinterval has to do with the exact difference: drop the fraction
        // towards zero, then hold the result in 32 bits. The 1.5 days become 1, and the row from
        // year 1 to 9999 ends at 2147483647.
        double const held = std::max(-2147483648.0, std::min(2147483647.0, std::trunc(c.expected)));
        EXPECT_EQ(std::int32_t(held), a.subasinterval(b, c.unit));
    }
    date_t const early = at(2007, 1, 1), late = at(2007, 1, 3);
    // The result is unsigned, so a date that lies before the other gives 0 rather than a wrapped
    // negative count.
    EXPECT_EQ(0u, early.subpastdate(late, itv_day));
    EXPECT_EQ(2u, late.subpastdate(early, itv_day));
    EXPECT_EQ(48.0, late.subasperiod(early, itv_hour).getvalue());
    EXPECT_EQ(2.0, late.subasdays(early));
    EXPECT_EQ(-2.0, early - late);
    // Held at the 32-bit range, never wrapped.
    date_t const far = at(9999, 1, 1);
    EXPECT_EQ(std::numeric_limits<std::int32_t>::max(), far.subasinterval(early, itv_millisec));
    EXPECT_EQ(std::numeric_limits<std::int32_t>::min(), early.subasinterval(far, itv_millisec));
    EXPECT_EQ(std::numeric_limits<std::uint32_t>::max(), far.subpastdate(early, itv_millisec));
    EXPECT_RAISES(err_range, late.subasinterval(early, interval_t(8)));
    EXPECT_RAISES(err_range, late.subasperiod(early, interval_t(8)));
}

// Differences are taken between the instants the dates name: two dates in
// zones that are neither UTC nor local count each in its own zone.
TEST(DateDifference, TwoForeignZonesCountTrueInstants) {
    scopedzone_t zone("UTC0");
    date_t const tokyo = at(2007, 3, 15, 21, 0, 0, 0, 9.0 / 24);    // 12:00 UTC
    date_t const newyork = at(2007, 3, 15, 8, 0, 0, 0, -4.0 / 24);  // 12:00 UTC
    EXPECT_EQ(0.0, tokyo - newyork);
    EXPECT_EQ(0.0, tokyo.subasdays(newyork));
    EXPECT_TRUE(tokyo == newyork);
    date_t const later = at(2007, 3, 15, 10, 0, 0, 0, -4.0 / 24);  // 14:00 UTC
    // Subtracting the fields would give 10 - 21 = -11 hours. Each date is first taken to its own
    // instant, 14:00 and 12:00 UTC, which leaves 2.
    EXPECT_DOUBLE_EQ(2.0 / 24, later - tokyo);
    EXPECT_EQ(2, later.subasinterval(tokyo, itv_hour));
    EXPECT_EQ(-120, tokyo.subasinterval(later, itv_minute));
    // Converted into another foreign zone, a date keeps its instant.
    date_t const there = newyork.aszoneof(tokyo);
    EXPECT_EQ((fields_t{2007, 3, 15, 21, 0, 0, 0}), fieldsof(there));
    EXPECT_EQ(9.0 / 24, there.getbias());
    date_t span = later;
    // Subtracting a date in place leaves span a date still, whose day number is the difference in
    // days. It is meaningful only as a length, not as a point in time.
    span -= tokyo;
    EXPECT_NEAR(2.0 / 24, span.getjdno(), 1.0 / 86400000);
}

// ---- zones ------------------------------------------------------------------------

TEST(DateZone, EqualInstantsInDifferentZonesCompareEqual) {
    date_t const utc = at(2007, 3, 15, 12);
    date_t const plus1 = at(2007, 3, 15, 13, 0, 0, 0, 1.0 / 24);
    EXPECT_TRUE(utc == plus1);
    EXPECT_TRUE(utc.isutc());
    EXPECT_FALSE(plus1.isutc());
    EXPECT_TRUE(utc.comparewith(plus1).eq());
    // Despite its name this is the earlier instant: 12:00 in a zone one hour ahead is 11:00 UTC.
    date_t const later = at(2007, 3, 15, 12, 0, 0, 0, 1.0 / 24);
    EXPECT_TRUE(later < utc);
    EXPECT_TRUE(utc > later);
}

TEST(DateZone, ConversionsMoveFieldsAndKeepTheInstant) {
    scopedzone_t zone("EST5");
    double const est = -5.0 / 24;
    EXPECT_EQ(est, date_t::getsystz());
    date_t d = at(2007, 1, 1, 3, 30, 0, 7);
    EXPECT_FALSE(d.islocal());
    // The offset carries across day, month and year: 03:30 less five hours is 22:30 on 31 December
    // 2006.
    date_t const local = d.aslocal();
    EXPECT_EQ((fields_t{2006, 12, 31, 22, 30, 0, 7}), fieldsof(local));
    EXPECT_TRUE(local.islocal());
    EXPECT_TRUE(local == d);
    EXPECT_EQ((fields_t{2007, 1, 1, 3, 30, 0, 7}), fieldsof(local.asutc()));
    EXPECT_TRUE(local.asutc().isutc());
    EXPECT_TRUE(local.haszoneof(local));
    EXPECT_FALSE(d.haszoneof(local));
    EXPECT_TRUE(d.haszoneof(at(2000, 1, 1, 0, 0, 0, 0, 0.25)));
    d.makelocal();
    EXPECT_EQ(fieldsof(local), fieldsof(d));
    d.makeutc();
    EXPECT_EQ((fields_t{2007, 1, 1, 3, 30, 0, 7}), fieldsof(d));
    // The make calls move the fields and keep the instant: 03:30 UTC becomes 09:00 at five and a
    // half hours ahead.
    d.makezoneof(at(2000, 1, 1, 0, 0, 0, 0, 5.5 / 24));
    EXPECT_EQ((fields_t{2007, 1, 1, 9, 0, 0, 7}), fieldsof(d));
    // The set calls do the opposite of the make calls: the bias changes and the fields stay at
    // 09:00, so the date now names another instant.
    d.setlocalbias();
    EXPECT_EQ(est, d.getbias());
    EXPECT_EQ((fields_t{2007, 1, 1, 9, 0, 0, 7}), fieldsof(d));
    d.setutcbias();
    EXPECT_TRUE(d.isutc());
}

TEST(DateZone, RefusesABiasNoZoneHas) {
    date_t d = at(2007, 1, 1);
    // A bias is limited to one day either way. 1.5 and -2.0 exceed that, while -1.0, tried after
    // the loop, is just allowed.
    double const bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.5, -2.0};
    for (double b : bad) {
        EXPECT_RAISES(err_range, d.setbias(b));
        EXPECT_RAISES(err_range, date_t::getbiasnow(b));
    }
    EXPECT_TRUE(d.isutc());
    d.setbias(-1.0);
    EXPECT_EQ(-1.0, d.getbias());
}

TEST(DateZone, ConversionOutsideTheYearsRaises) {
    // 23:00 at two hours behind UTC is 01:00 on the next day, which would fall in year 2147483648.
    date_t d = at(2147483647, 12, 31, 23, 0, 0, 0, -2.0 / 24);
    EXPECT_RAISES(err_range, d.makeutc());
    // The refused conversion must change neither half of the date. A new bias with old fields, or
    // the reverse, would silently name another instant.
    EXPECT_EQ(-2.0 / 24, d.getbias());
    EXPECT_EQ(23, d.gethour());
    // The comparison needs no conversion and never raises.
    EXPECT_TRUE(d > date_t::geteot());
}

// ---- comparison -----------------------------------------------------------------------

TEST(DateCompare, ByInstantToTheMillisecond) {
    date_t const a = at(2007, 3, 15, 14, 5, 9, 123);
    EXPECT_TRUE(a == at(2007, 3, 15, 14, 5, 9, 123));
    EXPECT_TRUE(a < at(2007, 3, 15, 14, 5, 9, 125));
    EXPECT_TRUE(at(2007, 3, 15, 14, 5, 9, 125) > a);
    EXPECT_TRUE(a < at(2007, 3, 15, 14, 5, 9, 124));
    EXPECT_TRUE(a <= a && a >= a && !(a != a));
    // A bias that is not a whole millisecond names the nearest instant.
    EXPECT_TRUE(a == at(2007, 3, 15, 14, 5, 9, 123, 1e-10));
    EXPECT_EQ(cmp_lt, date_t::compare(a, at(2007, 3, 16)).getcmp());
    EXPECT_TRUE(date_t::getbot() < date_t::geteot());
}

TEST(DateCompare, Between) {
    date_t const a = at(2007, 3, 15), b = at(2007, 3, 17);
    date_t const x = at(2007, 3, 16);
    // The last argument excludes the two ends: with true a date equal to a or b is not between
    // them, with false it is.
    EXPECT_TRUE(x.isbetween(a, b, true));
    EXPECT_TRUE(a.isbetween(a, b, false));
    EXPECT_TRUE(b.isbetween(a, b, false));
    EXPECT_FALSE(a.isbetween(a, b, true));
    EXPECT_FALSE(b.isbetween(a, b, true));
    EXPECT_FALSE(at(2007, 3, 18).isbetween(a, b, false));
    // By instants: 23:00 of the 14th at -2 hours is the 15th at 01:00 UTC.
    EXPECT_TRUE(at(2007, 3, 14, 23, 0, 0, 0, -2.0 / 24).isbetween(a, b, true));
}

// ---- the current time ---------------------------------------------------------------------

TEST(DateNow, ReadsTheClock) {
    scopedzone_t zone("XYZ-3");
    // The clock is read before and after getnow, so the date has to lie between the two readings
    // however long the call takes.
    std::int64_t const before = os::utcmillisec();
    date_t const now = date_t::getnow(true);
    std::int64_t const after = os::utcmillisec();
    // Turns the day number back into milliseconds since 1970. The comparisons below allow one
    // millisecond each way for rounding in the fraction of the day.
    double const unixms = (now.getjdno() - 2440587.5) * 86400000.0;
    EXPECT_LE(double(before) - 1, unixms);
    EXPECT_LE(unixms, double(after) + 1);
    EXPECT_TRUE(now.isutc());
    date_t const local = date_t::getnow(false);
    EXPECT_EQ(0.125, local.getbias());
    // The two dates show fields three hours apart, but the difference is taken between instants,
    // so it stays within the minute allowed (1 / 1440 of a day).
    EXPECT_LE(std::fabs(local.subasdays(now)), 1.0 / 1440);
    EXPECT_TRUE(date_t::getlocalnow().islocal());
    date_t const plus = date_t::getnowplus(period_t(1, itv_day));
    EXPECT_NEAR(1.0, plus.subasdays(now), 1.0 / 1440);
    EXPECT_TRUE(plus.isutc());
    date_t d = at(2000, 1, 1);
    d.setnow(false);
    EXPECT_TRUE(d.islocal());
    std::uint32_t const tick = date_t::gettickcount();
    EXPECT_LT(tick, 86400000u);
    EXPECT_TRUE(at(2000, 1, 1).haspassed());
    EXPECT_FALSE(date_t::getnowplus(period_t(1, itv_hour)).haspassed());
    // The date stands two days before now: a period of one day counted from it has run out, a
    // period of three days has not.
    EXPECT_TRUE(date_t(now, -2.0).haselapsed(period_t(1, itv_day)));
    EXPECT_FALSE(date_t(now, -2.0).haselapsed(period_t(3, itv_day)));
}

// The stamp is the current UTC time in hexadecimal fields.
TEST(DateNow, TimeStamp) {
    date_t const before = date_t::getnow(true);
    string_t const s = date_t::gettimestamp();
    date_t const after = date_t::getnow(true);
    ASSERT_EQ(17u, s.getlength());
    // Reads n hexadecimal digits from position from. The year 2007 appears as 07D7: 7 * 256 + 13 *
    // 16 + 7. Lower-case digits count as a failure.
    auto field = [&](std::uint32_t from, std::uint32_t n) {
        std::uint32_t v = 0;
        for (std::uint32_t i = from; i < from + n; ++i) {
            std::uint32_t const c = s.getord(i);
            EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << char(c);
            v = v * 16 + (c <= '9' ? c - '0' : c - 'A' + 10);
        }
        return v;
    };
    // The 17 characters are four for the year, two each for month, day, hour, minute and second,
    // and three for the milliseconds, since 999 is 3E7.
    date_t const stamp =
        at(std::int32_t(field(0, 4)), std::uint8_t(field(4, 2)), std::uint8_t(field(6, 2)), std::uint8_t(field(8, 2)),
           std::uint8_t(field(10, 2)), std::uint8_t(field(12, 2)), std::uint16_t(field(14, 3)));
    EXPECT_TRUE(before <= stamp && stamp <= after);
}

// ---- shared dates ----------------------------------------------------------------------------

TEST(DateShared, BeginningEndAndEpoch) {
    // The beginning is one year above the lowest 32-bit year, and the end is midnight at the start
    // of the last day. Neither is the true limit: a later hour on that last day compares greater
    // than geteot().
    EXPECT_EQ((fields_t{-2147483647, 1, 1, 0, 0, 0, 0}), fieldsof(date_t::getbot()));
    EXPECT_EQ((fields_t{2147483647, 12, 31, 0, 0, 0, 0}), fieldsof(date_t::geteot()));
    EXPECT_EQ(0.0, date_t::getepoch(true).getjdno());
    // The addresses are compared, so this form has to return the shared sample object itself and
    // not an equal copy.
    EXPECT_EQ(&date_t::sample(), &date_t::getepoch(false));
    EXPECT_TRUE(date_t::geteot() > date_t::getbot());
    date_t d = at(2000, 1, 1);
    d.setbot();
    EXPECT_TRUE(d.isbot());
    EXPECT_FALSE(d.iseot());
    d.seteot();
    EXPECT_TRUE(d.iseot());
    EXPECT_TRUE(date_t(0.0, 0).isepoch(true));
    EXPECT_FALSE(at(2000, 1, 1).isepoch(true));
}

TEST(DateModulus, IsNeverNegative) {
    // The C++ remainder takes the sign of the dividend, so -1 % 4 is -1; the modulus wanted here
    // is 3.
    EXPECT_EQ(3, opendate_t::getmodulus(-1, 4));
    EXPECT_EQ(0, opendate_t::getmodulus(-8, 4));
    EXPECT_EQ(1, opendate_t::getmodulus(9, 4));
}

// ---- serialised form -------------------------------------------------------------------------

TEST(DateSerial, RoundTripKeepsFieldsFlagsAndBias) {
    date_t d = at(2007, 3, 15, 14, 5, 9, 123, -5.0 / 24);
    d.setflags(0x102);
    packetbuf_t const pb = packetof(d);
    // Eight bytes of day number, four of flags and eight of bias.
    EXPECT_EQ(20u, pb.getsize());
    date_t back = at(1999, 1, 1);
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(20u, pos);
    EXPECT_EQ(fieldsof(d), fieldsof(back));
    // The form says by a flag bit that a bias follows, but that bit must not turn up among the
    // flags of the date read back.
    EXPECT_EQ(0x102u, back.getflags());
    EXPECT_EQ(-5.0 / 24, back.getbias());
    packetbuf_t none(bo_big, true);
    EXPECT_FALSE(d.serialize(none, false));
    EXPECT_EQ(0u, none.getsize());
}

// Whole milliseconds survive every road through the day number: a shift,
// the zone conversions and the serialised form.
TEST(DateSerial, MillisecondsSurviveEveryConversion) {
    scopedzone_t zone("EST5");
    for (std::uint16_t ms = 0; ms < 1000; ms += 7) {
        // 5.5 / 24 has no exact double, so each conversion below brings in a small error that must
        // be rounded away before it grows to a millisecond.
        date_t d = at(2026, 12, 27, 1, 2, 3, ms, 5.5 / 24);
        date_t e(d);
        e.adddays(1.25);
        e.adddays(-1.25);
        e.makelocal();
        e.makeutc();
        // Takes the zone from d, so the fields can be compared directly again after the detours
        // through the machine's zone and UTC.
        e.makezoneof(d);
        date_t back = at(1999, 1, 1);
        std::uint32_t pos = 0;
        ASSERT_TRUE(back.deserialize(packetof(e), pos));
        EXPECT_EQ(fieldsof(d), fieldsof(back)) << ms;
    }
}

// Far from the origin a double's steps are wider than a millisecond: a
// date read from such a day number keeps its day, flags and bias and comes
// back from its own form within a step or so, and its form settles.
TEST(DateSerial, FarDatesComeBackWithinTheDayNumbersSteps) {
    double const numbers[] = {68202971.19288628, -25000000.731, 1e9 + 0.123456, 33554432.999999};
    for (double jd : numbers) {
        date_t d = at(1999, 1, 1);
        d.setjdno(jd, 0x400);
        date_t back = at(1999, 1, 1);
        std::uint32_t pos = 0;
        ASSERT_TRUE(back.deserialize(packetof(d), pos)) << jd;
        // The gap to the next double, in milliseconds. At 1e9 it is about 10.3, so the check below
        // allows roughly 42. The absolute value makes the gap point away from zero for negative
        // numbers too.
        double const step = (std::nextafter(std::fabs(jd), INFINITY) - std::fabs(jd)) * 86400000.0;
        EXPECT_LE(std::fabs(back.getjdno() - d.getjdno()) * 86400000.0, 4 * step + 1.0) << jd;
        EXPECT_EQ(d.getflags(), back.getflags());
        EXPECT_EQ(d.getbias(), back.getbias());
        date_t third = at(1999, 1, 1);
        pos = 0;
        ASSERT_TRUE(third.deserialize(packetof(back), pos));
        // The third date is held against the first one, not against back, so the allowance covers
        // two passes and a steady drift would show.
        EXPECT_LE(std::fabs(third.getjdno() - d.getjdno()) * 86400000.0, 8 * step + 2.0) << jd;
    }
}

TEST(DateSerial, TheFlagsSayWhereTheBiasComesFrom) {
    scopedzone_t zone("XYZ-3");
    auto packet = [](std::uint32_t flags, bool withbias) {
        packetbuf_t pb(bo_little, true);
        double jd = 2451544.5;
        xword_t f = flags;
        // Unlike the machine's 0.125 and the 0 of UTC, so the bias of the date read tells which
        // source it came from.
        double bias = 0.25;
        EXPECT_TRUE(pb.packfrom(rvalue_t(jd), true));
        EXPECT_TRUE(pb.packfrom(rvalue_t(f), true));
        if (withbias) {
            EXPECT_TRUE(pb.packfrom(rvalue_t(bias), true));
        }
        return pb;
    };
    // Bit 1 takes the machine's bias and wins over bit 4: with flags 5 reading stops at 12
    // although a bias follows. Bit 4 alone reads that bias and ends at 20. With neither bit the
    // date is in UTC.
    struct {
        std::uint32_t flags;
        bool withbias;
        double bias;
        std::uint32_t end;
    } const cases[] = {
        {1, false, 0.125, 12}, {5, true, 0.125, 12}, {4, true, 0.25, 20}, {0, true, 0.0, 12}, {0x10, false, 0.0, 12},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.flags);
        date_t d = at(1999, 1, 1);
        std::uint32_t pos = 0;
        ASSERT_TRUE(d.deserialize(packet(c.flags, c.withbias), pos));
        EXPECT_EQ(c.end, pos);
        EXPECT_EQ(c.bias, d.getbias());
        EXPECT_EQ(c.flags & ~5u, d.getflags());
        // The fields are the same for each source of the bias, so the day number in a packet
        // stands for the date's own clock, not for UTC.
        EXPECT_EQ((fields_t{2000, 1, 1, 0, 0, 0, 0}), fieldsof(d));
    }
}

// A short or malformed packet is refused and changes neither the date nor
// the position.
TEST(DateSerial, RefusesShortAndMalformedPackets) {
    auto packet = [](double jd, std::uint32_t flags, double bias) {
        packetbuf_t pb(bo_big, true);
        xword_t f = flags;
        EXPECT_TRUE(pb.packfrom(rvalue_t(jd), true));
        EXPECT_TRUE(pb.packfrom(rvalue_t(f), true));
        EXPECT_TRUE(pb.packfrom(rvalue_t(bias), true));
        return pb;
    };
    double const nan = std::numeric_limits<double>::quiet_NaN();
    packetbuf_t const good = packet(2451544.5, 4, 0.0);
    // Takes the first n bytes of the good packet and gives them its byte order, so a refusal is
    // due to the length alone.
    auto cut = [&good](std::uint32_t n) {
        packetbuf_t pb(good, 0, n);
        pb.setorder(bo_big);
        return pb;
    };
    // The cuts fall at nothing, inside the day number, before the flags, before the bias and one
    // byte short of the end. 12 bytes would do for a packet without a bias, but flags 4 promise
    // one. The other entries have full length and one unusable value.
    packetbuf_t const bad[] = {
        cut(0),
        cut(4),
        cut(8),
        cut(12),
        cut(19),
        packet(nan, 4, 0.0),
        packet(1e300, 4, 0.0),
        packet(-1e13, 4, 0.0),
        packet(2451544.5, 4, nan),
        packet(2451544.5, 4, 3.0),
        packet(2451544.5, 4, -std::numeric_limits<double>::infinity()),
    };
    for (packetbuf_t const & pb : bad) {
        date_t d = at(2007, 3, 15, 14, 5, 9, 123, 0.125);
        std::uint32_t pos = 0;
        // The parts have to be checked before the first of them is stored: a bad bias comes last
        // in the packet, yet the fields and the position must still be untouched.
        EXPECT_FALSE(d.deserialize(pb, pos));
        EXPECT_EQ(0u, pos);
        EXPECT_EQ((fields_t{2007, 3, 15, 14, 5, 9, 123}), fieldsof(d));
        EXPECT_EQ(0.125, d.getbias());
    }
}

// A date reads several forms of one value and writes its own: the short
// form without a bias, and a day number that rounds to the same
// millisecond, come back in the full form, which then reads back as it was
// written.
TEST(DateSerial, WritesItsOwnStableForm) {
    packetbuf_t pb(bo_little, true);
    double jd = 4.4e-322;  // rounds to day number 0
    xword_t flags = 0x80000000u;
    ASSERT_TRUE(pb.packfrom(rvalue_t(jd), true));
    ASSERT_TRUE(pb.packfrom(rvalue_t(flags), true));
    date_t d = at(1999, 1, 1);
    std::uint32_t pos = 0;
    ASSERT_TRUE(d.deserialize(pb, pos));
    // The flags have neither bit 1 nor bit 4, so the packet ends after them and the date is in
    // UTC.
    EXPECT_EQ(12u, pos);
    EXPECT_TRUE(d.isepoch(true));
    EXPECT_EQ(0x80000000u, d.getflags());
    packetbuf_t out(bo_little, true);
    ASSERT_TRUE(d.serialize(out, true));
    EXPECT_EQ(20u, out.getsize());
    date_t back = at(1999, 1, 1);
    pos = 0;
    ASSERT_TRUE(back.deserialize(out, pos));
    EXPECT_EQ(fieldsof(d), fieldsof(back));
    EXPECT_EQ(d.getflags(), back.getflags());
    // The second output is compared with the first and not with the input, which is 8 bytes
    // shorter and holds a slightly different day number.
    packetbuf_t again(bo_little, true);
    ASSERT_TRUE(back.serialize(again, true));
    EXPECT_TRUE(again == out);
}
