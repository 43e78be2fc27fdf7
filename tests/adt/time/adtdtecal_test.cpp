// The calendar members of dates: leap years, lengths, weekdays, blocks, week
// rows and the boundary and weekday setters.
#include <gtest/gtest.h>

#include <cstdint>

#include "adt/time/adtdte.h"
#include "support/datekit.h"
#include "support/kvntest.h"
#include "support/zonekit.h"

using namespace kvn;
using kvntest::scopedzone_t;

namespace {

using kvntest::utcat;

// A date without its time, so that one comparison covers year, month and day. The members are
// unsigned because a byte would be printed as a character.
struct ymd_t {
    std::int32_t y;
    unsigned m, d;
    bool operator==(ymd_t const & o) const { return y == o.y && m == o.m && d == o.d; }
};

std::ostream & operator<<(std::ostream & o, ymd_t const & v) { return o << v.y << "-" << v.m << "-" << v.d; }

// Takes the fields as the date shows them in its own zone; the order must follow the members of
// ymd_t.
ymd_t ymd(date_t const & t) { return {t.getyear(), t.getmonth(), t.getdom()}; }

// The ISO 8601 week of a date and the year it belongs to, from the day of
// the year and the weekday alone: an independent count for the rows that
// start on Monday.
struct isoweek_t {
    // Near New Year this can differ from the calendar year: 1 January 2005 lies in week 53 of
    // 2004.
    std::int32_t year;
    unsigned week;
};

using kvntest::isleap;

unsigned isoweeks(std::int32_t y) {
    // A year has 53 weeks when it starts on a Thursday, or is a leap year
    // starting on a Wednesday; p(y) is the weekday of 31 December.
    auto p = [](std::int32_t x) { return (x + x / 4 - x / 100 + x / 400) % 7; };
    // The second test asks whether the year before ended on a Wednesday, which makes this one
    // start on a Thursday. For 2004, p(2003) = 2488 % 7 = 3, so the year has 53 weeks. The
    // remainders are meant for positive years.
    return p(y) == 4 || p(y - 1) == 3 ? 53 : 52;
}

// The weekday runs from 1 for Monday to 7 for Sunday, and doy starts at 1. Saturday 1 January 2005
// gives (1 - 6 + 10) / 7 = 0, so it belongs to the last week of 2004. Monday 31 December 2007
// gives 374 / 7 = 53, more than the 52 weeks of 2007, so it is week 1 of 2008.
isoweek_t isoweekof(std::int32_t y, unsigned doy, unsigned isodow) {
    // Without the casts 1 - 6 would wrap round in unsigned arithmetic and the test for a week
    // below 1 could not work.
    int const w = (int(doy) - int(isodow) + 10) / 7;
    if (w < 1) return {y - 1, isoweeks(y - 1)};
    if (unsigned(w) > isoweeks(y)) return {y + 1, 1};
    return {y, unsigned(w)};
}

}  // namespace

// ---- lengths and counts --------------------------------------------------------

TEST(Calendar, LeapYears) {
    struct {
        std::int32_t year;
        bool leap;
    } const cases[] = {{2000, true},  {2004, true},  {0, true},     {-4, true},  {-400, true},
                       {1900, false}, {2007, false}, {-100, false}, {-1, false}, {2100, false}};
    for (auto const & c : cases) {
        date_t const d = utcat(c.year, 3, 1);
        EXPECT_EQ(c.leap, d.hasleapyear()) << c.year;
        EXPECT_EQ(c.leap ? 366u : 365u, d.getdaysinyear()) << c.year;
        EXPECT_EQ(c.leap ? 29u : 28u, utcat(c.year, 2, 1).getdaysinmonth()) << c.year;
    }
    // 2000 / 4 - 2000 / 100 + 2000 / 400 = 500 - 20 + 5. For year -1 the divisions must round
    // down, giving -1 + 1 - 1 = -1; rounding towards zero would give 0.
    EXPECT_EQ(485, utcat(2000, 1, 1).getleapdays());
    EXPECT_EQ(-1, utcat(-1, 1, 1).getleapdays());
    EXPECT_EQ(0, utcat(0, 1, 1).getleapdays());
    // Counts blocks of seven days from 1 January: 52 of them cover 364 days, and the one or two
    // days left over form a short block 53.
    EXPECT_EQ(53u, date_t::getweeksinyear());
}

TEST(Calendar, DaysOfTheYearAndAges) {
    EXPECT_EQ(366u, utcat(2004, 12, 31, 23, 59).getdayofyear());
    EXPECT_EQ(365u, utcat(2007, 12, 31).getdayofyear());
    EXPECT_EQ(1u, utcat(2007, 1, 1, 23).getdayofyear());
    // 31 + 28 + 15. The time of day plays no part in the count, which starts at 1.
    EXPECT_EQ(74u, utcat(2007, 3, 15).getdayofyear());
    EXPECT_EQ(60u, utcat(-4, 2, 29).getdayofyear());
    // The age is a whole number that holds for the entire day, unlike getjdno(), which is
    // 2451544.5 at this midnight and grows with the time.
    EXPECT_EQ(2451545.0, utcat(2000, 1, 1).getdayage());
    EXPECT_EQ(2451545.0, utcat(2000, 1, 1, 23, 59).getdayage());
    EXPECT_EQ(2451546.0, utcat(2000, 1, 2).getdayage());
}

// ---- weekdays -----------------------------------------------------------------------

TEST(CalendarWeekday, KnownDays) {
    EXPECT_EQ(dow_sat, utcat(2000, 1, 1).getdow());
    EXPECT_EQ(dow_thu, utcat(2007, 3, 15).getdow());
    EXPECT_EQ(dow_mon, date_t(0.0, 0).getdow());
    EXPECT_EQ(dow_mon, utcat(2007, 1, 1).getyearstartdow());
    // A common year is 52 weeks and a day, so it ends on the weekday it started on.
    EXPECT_EQ(dow_mon, utcat(2007, 6, 1).getyearenddow());
    EXPECT_EQ(dow_thu, utcat(2007, 3, 20).getmonthstartdow());
    EXPECT_EQ(dow_sat, utcat(2007, 3, 20).getmonthenddow());
}

TEST(CalendarWeekday, OrdinalsInAWeek) {
    // The first argument is the weekday that opens the week and gets ordinal 1; the count wraps
    // past Saturday, so with Saturday first, Sunday is 2.
    EXPECT_EQ(1u, date_t::getordbydow(dow_mon, dow_mon));
    EXPECT_EQ(7u, date_t::getordbydow(dow_mon, dow_sun));
    EXPECT_EQ(4u, date_t::getordbydow(dow_sun, dow_wed));
    EXPECT_EQ(2u, date_t::getordbydow(dow_sat, dow_sun));
    EXPECT_EQ(4u, utcat(2007, 3, 15).getordinal(dow_mon));
    // Goes through all 49 pairs of first day and ordinal to show that the two functions undo each
    // other.
    for (std::uint32_t first = 0; first < 7; ++first)
        for (std::uint32_t ord = 1; ord <= 7; ++ord)
            EXPECT_EQ(ord, date_t::getordbydow(dow_t(first), date_t::getdowbyord(dow_t(first), ord)));
    // A bad ordinal raises err_index and a bad weekday raises err_range, so a caller can tell the
    // two apart.
    EXPECT_RAISES(err_index, date_t::getdowbyord(dow_mon, 0));
    EXPECT_RAISES(err_index, date_t::getdowbyord(dow_mon, 8));
    EXPECT_RAISES(err_range, date_t::getordbydow(dow_t(7), dow_mon));
    EXPECT_RAISES(err_range, date_t::getordbydow(dow_mon, dow_t(9)));
}

TEST(CalendarWeekday, CountsInMonthsAndYears) {
    // March 2007 starts on a Thursday and has 31 days, three more than four weeks. Thursday,
    // Friday and Saturday therefore occur five times and the other weekdays four.
    EXPECT_EQ(5u, utcat(2007, 3, 1).getdowsinmonth(dow_thu));
    EXPECT_EQ(4u, utcat(2007, 3, 1).getdowsinmonth(dow_sun));
    EXPECT_EQ(4u, utcat(2007, 2, 1).getdowsinmonth(dow_thu));
    EXPECT_EQ(5u, utcat(2008, 2, 1).getdowsinmonth(dow_fri));
    EXPECT_EQ(53u, utcat(2007, 5, 1).getdowsinyear(dow_mon));
    EXPECT_EQ(52u, utcat(2007, 5, 1).getdowsinyear(dow_tue));
    // 2004 is a leap year that starts on a Thursday, so its two days beyond 52 weeks are a
    // Thursday and a Friday.
    EXPECT_EQ(53u, utcat(2004, 5, 1).getdowsinyear(dow_fri));
    EXPECT_RAISES(err_range, utcat(2007, 1, 1).getdowsinyear(dow_t(7)));
}

// ---- blocks -------------------------------------------------------------------------

TEST(CalendarBlock, WeeksFromTheFirst) {
    // These weeks are blocks of seven days counted from the first of the year or month, whatever
    // its weekday: day 366 gives (366 - 1) / 7 + 1 = 53.
    EXPECT_EQ(53u, utcat(2004, 12, 31).getweekofyear());
    EXPECT_EQ(1u, utcat(2004, 1, 7).getweekofyear());
    EXPECT_EQ(2u, utcat(2004, 1, 8).getweekofyear());
    EXPECT_EQ(5u, utcat(2007, 3, 29).getweekofmonth());
    EXPECT_EQ(4u, utcat(2007, 3, 28).getweekofmonth());
    date_t const d = utcat(2007, 3, 17);
    EXPECT_EQ(15u, d.getweekstartdom());
    EXPECT_EQ(21u, d.getweekenddom());
    // The fifth block of a month is cut off at the end of the month, so here it covers only 29 to
    // 31.
    EXPECT_EQ(31u, utcat(2007, 3, 30).getweekenddom());
    // Starts at a value that cannot be right, which shows that the call writes it. The result is
    // the distance from the start of the block: 17 - 15 = 2 days.
    double offset = -1;
    EXPECT_EQ(utcat(2007, 3, 15).getjdno(), d.getweekjdno(offset));
    EXPECT_EQ(2.0, offset);
}

TEST(CalendarBlock, NumberedWeeks) {
    date_t const feb = utcat(2007, 2, 10), mar = utcat(2007, 3, 10), apr = utcat(2007, 4, 10);
    // February 2007 has exactly four blocks, so week 5 falls back to the last one, 22 to 28. In a
    // month with a fifth block the number is taken as it stands.
    EXPECT_EQ(22u, feb.getweekstartdom(5));
    EXPECT_EQ(28u, feb.getweekenddom(5));
    EXPECT_EQ(29u, mar.getweekstartdom(5));
    EXPECT_EQ(31u, mar.getweekenddom(5));
    EXPECT_EQ(29u, apr.getweekstartdom(5));
    EXPECT_EQ(30u, apr.getweekenddom(5));
    EXPECT_EQ(1u, mar.getweekstartdom(1));
    EXPECT_EQ(14u, mar.getweekenddom(2));
    for (std::uint32_t week : {0u, 6u}) {
        EXPECT_RAISES(err_index, mar.getweekstartdom(week));
        EXPECT_RAISES(err_index, mar.getweekenddom(week));
        date_t d = mar;
        EXPECT_RAISES(err_index, d.setweekstart(week));
        EXPECT_RAISES(err_index, d.setweekend(week));
        // A week number outside 1 to 5 raises before the day is changed.
        EXPECT_EQ(10, d.getdom());
    }
}

// ---- rows -----------------------------------------------------------------------------

TEST(CalendarRow, MondayRows) {
    // A row belongs to the year whose 4 January or later rows it continues, so days around New
    // Year can count to the neighbouring year. Each entry gives the day, its row and the year that
    // row belongs to.
    struct {
        ymd_t day;
        std::uint32_t row;
        std::int32_t year;
    } const cases[] = {
        {{2005, 1, 1}, 53, 2004},   {{2007, 12, 31}, 1, 2008}, {{2009, 1, 1}, 1, 2009},  {{2008, 12, 29}, 1, 2009},
        {{2008, 12, 28}, 52, 2008}, {{2007, 3, 15}, 11, 2007}, {{2010, 1, 3}, 53, 2009}, {{2010, 1, 4}, 1, 2010},
    };
    for (auto const & c : cases) {
        // getrow returns the row and writes the year through its second argument. It is reset for
        // each case so that a value left from the last one cannot pass.
        std::int32_t year = 0;
        EXPECT_EQ(c.row, utcat(c.day.y, std::uint8_t(c.day.m), std::uint8_t(c.day.d)).getrow(dow_mon, year)) << c.day;
        EXPECT_EQ(c.year, year) << c.day;
    }
    EXPECT_EQ(53u, date_t::getrowsingrid(dow_mon, 2004));
    EXPECT_EQ(53u, date_t::getrowsingrid(dow_mon, 2009));
    EXPECT_EQ(52u, date_t::getrowsingrid(dow_mon, 2007));
    EXPECT_RAISES(err_range, date_t::getrowsingrid(dow_t(7), 2007));
}

TEST(CalendarRow, RowDaysOfAYear) {
    scopedzone_t zone("XYZ-3");
    // 1 January 2009 is a Thursday, so row 1 already starts on the Monday before, in 2008. Called
    // without a date, the function gives midnight in the machine's zone.
    date_t const start = date_t::getrowstart(dow_mon, 2009, 1);
    EXPECT_EQ((ymd_t{2008, 12, 29}), ymd(start));
    EXPECT_EQ(0, start.gethour());
    EXPECT_TRUE(start.islocal());
    EXPECT_EQ((ymd_t{2009, 1, 4}), ymd(start.getrowend(dow_mon)));
    EXPECT_EQ((ymd_t{2009, 1, 4}), ymd(date_t::getrowend(dow_mon, 2009, 1)));
    EXPECT_EQ((ymd_t{2009, 12, 28}), ymd(date_t::getrowstart(dow_mon, 2009, 53)));
    EXPECT_EQ((ymd_t{2009, 12, 31}), ymd(date_t::getrowdate(dow_mon, 2009, 53, dow_thu)));
    // With Sunday first, row 1 of 2007 (a Monday) starts the day before.
    EXPECT_EQ((ymd_t{2006, 12, 31}), ymd(date_t::getrowdate(dow_sun, 2007, 1, dow_sun)));
    EXPECT_EQ((ymd_t{2007, 1, 6}), ymd(date_t::getrowend(dow_sun, 2007, 1)));
    // Rows count from 1 to the number in that year's grid. 53 is valid for 2009 and refused for
    // 2007, which has 52.
    EXPECT_RAISES(err_index, date_t::getrowstart(dow_mon, 2009, 0));
    EXPECT_RAISES(err_index, date_t::getrowstart(dow_mon, 2009, 54));
    EXPECT_RAISES(err_index, date_t::getrowend(dow_mon, 2007, 53));
    EXPECT_RAISES(err_index, date_t::getrowdate(dow_mon, 2007, 53, dow_mon));
    EXPECT_RAISES(err_range, date_t::getrowdate(dow_mon, 2007, 1, dow_t(8)));
}

TEST(CalendarRow, RowStartAndEndOfADateKeepTheTime) {
    date_t const d = utcat(2007, 3, 15, 9, 30);
    date_t const s = d.getrowstart(dow_mon), e = d.getrowend(dow_mon);
    EXPECT_EQ((ymd_t{2007, 3, 12}), ymd(s));
    EXPECT_EQ((ymd_t{2007, 3, 18}), ymd(e));
    EXPECT_EQ(9, s.gethour());
    EXPECT_EQ(30, e.getminute());
    // When the date falls on the chosen first weekday, it opens its own row and the end is six
    // days later.
    EXPECT_EQ((ymd_t{2007, 3, 15}), ymd(d.getrowstart(dow_thu)));
    EXPECT_EQ((ymd_t{2007, 3, 21}), ymd(d.getrowend(dow_thu)));
}

TEST(CalendarRow, Differences) {
    date_t const a = utcat(2008, 1, 2);    // row 1 of 2008
    date_t const b = utcat(2007, 12, 27);  // row 52 of 2007
    EXPECT_EQ(1, a.getrowdiff(dow_mon, b));
    EXPECT_EQ(-1, b.getrowdiff(dow_mon, a));
    // 31 December 2007 already lies in row 1 of 2008, the row that holds 2 January.
    EXPECT_EQ(0, a.getrowdiff(dow_mon, utcat(2007, 12, 31)));
    // Across years: the 52 rows of 2008 and the 53 of 2009.
    EXPECT_EQ(52 + 53, utcat(2010, 1, 4).getrowdiff(dow_mon, a));
    // 10 January 2010 is the last day of the row that starts on the 4th, so the count is the same
    // as above with the sign turned.
    EXPECT_EQ(-(52 + 53), a.getrowdiff(dow_mon, utcat(2010, 1, 10)));
}

// Rows starting on Monday are the weeks of ISO 8601, every day of 1900 to
// 2100.
TEST(CalendarRow, MondayRowsAreIsoWeeks) {
    date_t d = utcat(1900, 1, 1);
    std::uint32_t wrong = 0;
    // 1 January 1900 was a Monday.
    unsigned isodow = 1;
    for (std::int32_t y = 1900; y <= 2100; ++y) {
        for (unsigned doy = 1, n = isleap(y) ? 366 : 365; doy <= n; ++doy) {
            std::int32_t year = 0;
            std::uint32_t const row = d.getrow(dow_mon, year);
            isoweek_t const iso = isoweekof(y, doy, isodow);
            // The increment is evaluated only for a wrong day, and only the first four are
            // reported.
            if ((row != iso.week || year != iso.year) && ++wrong < 5) ADD_FAILURE() << ymd(d);
            // The grid is a property of the year, so a mismatch is counted once, on 1 January.
            if (date_t::getrowsingrid(dow_mon, y) != isoweeks(y) && doy == 1 && ++wrong < 5) ADD_FAILURE() << y;
            d.addinterval(1, itv_day);
            // Kept by hand rather than taken from getdow(), so the expected weeks do not depend on
            // the code under test; 7 is followed by 1.
            isodow = isodow % 7 + 1;
        }
    }
    EXPECT_EQ(0u, wrong);
}

// For every first day, rows run on without a gap: a row ends on the day
// before first, a year's rows count as its grid says, and row 1 holds
// 4 January.
TEST(CalendarRow, RowsOfEveryFirstDayRunOn) {
    for (std::uint32_t f = 0; f < 7; ++f) {
        dow_t const first = dow_t(f);
        date_t d = utcat(1899, 12, 20);
        std::int32_t year = 0;
        // The row and year of the starting day are the state that the next day is judged against;
        // after each day they move on to its values.
        std::uint32_t row = d.getrow(first, year);
        std::uint32_t wrong = 0;
        while (d.getyear() < 2101) {
            d.addinterval(1, itv_day);
            std::int32_t y = 0;
            std::uint32_t const r = d.getrow(first, y);
            bool const starts = d.getdow() == first;
            // On the first weekday of a row the number goes up by one, or falls back to 1 with the
            // next year, but only after the last row of the old year's grid. On other days row and
            // year must not change.
            bool ok = starts ? (r == row + 1 && y == year) ||
                                   (r == 1 && row == date_t::getrowsingrid(first, year) && y == year + 1)
                             : r == row && y == year;
            if (d.getmonth() == 1 && d.getdom() == 4) ok = ok && r == 1 && y == d.getyear();
            if (!ok && ++wrong < 5) ADD_FAILURE() << "first " << f << " at " << ymd(d);
            row = r;
            year = y;
        }
        EXPECT_EQ(0u, wrong);
    }
}

// Rows read the fields as they stand: the machine's zone does not move a
// date into another row.
TEST(CalendarRow, TheMachineZoneDoesNotMoveARow) {
    // Fourteen hours ahead of UTC to twelve behind. The times below lie at the very start or end
    // of a row, where a conversion to local time would push the day across its edge.
    for (char const * tz : {"XYZ-14", "UTC0", "XYZ+12"}) {
        scopedzone_t zone(tz);
        std::int32_t year = 0;
        EXPECT_EQ(53u, utcat(2009, 12, 28, 0, 0).getrow(dow_mon, year)) << tz;
        EXPECT_EQ(1u, utcat(2008, 12, 29, 0, 0).getrow(dow_mon, year)) << tz;
        EXPECT_EQ(2009, year) << tz;
        EXPECT_EQ(52u, utcat(2008, 12, 28, 23, 59).getrow(dow_mon, year)) << tz;
        EXPECT_EQ(2008, year) << tz;
    }
}

// ---- boundary setters -------------------------------------------------------------------

TEST(CalendarBoundary, SettersMoveTheDayAndKeepTheTime) {
    // Lambdas that capture nothing convert to plain function pointers, so one table can hold calls
    // with and without arguments. The weeks are the blocks of seven days: from 3 March 2007 the
    // prior one ends on 28 February, and from 30 March the next starts on 1 April, since block 5
    // stops with the month. Month 13 is held at December.
    struct {
        ymd_t from;
        void (*set)(date_t &);
        ymd_t to;
    } const cases[] = {
        {{2007, 3, 15}, [](date_t & d) { d.setyearstart(); }, {2007, 1, 1}},
        {{2007, 3, 15}, [](date_t & d) { d.setyearend(); }, {2007, 12, 31}},
        {{2007, 3, 15}, [](date_t & d) { d.setyearstart(1999); }, {1999, 1, 1}},
        {{2007, 3, 15}, [](date_t & d) { d.setyearend(-5); }, {-5, 12, 31}},
        {{2004, 2, 29}, [](date_t & d) { d.setprioryearend(); }, {2003, 12, 31}},
        {{2004, 2, 29}, [](date_t & d) { d.setnextyearstart(); }, {2005, 1, 1}},
        {{2007, 3, 15}, [](date_t & d) { d.setmonthstart(); }, {2007, 3, 1}},
        {{2008, 2, 15}, [](date_t & d) { d.setmonthend(); }, {2008, 2, 29}},
        {{2007, 3, 31}, [](date_t & d) { d.setmonthstart(4); }, {2007, 4, 1}},
        {{2007, 3, 31}, [](date_t & d) { d.setmonthend(2); }, {2007, 2, 28}},
        {{2007, 3, 15}, [](date_t & d) { d.setmonthend(13); }, {2007, 12, 31}},
        {{2007, 3, 31}, [](date_t & d) { d.setpriormonthend(); }, {2007, 2, 28}},
        {{2007, 1, 15}, [](date_t & d) { d.setpriormonthend(); }, {2006, 12, 31}},
        {{2007, 1, 31}, [](date_t & d) { d.setnextmonthstart(); }, {2007, 2, 1}},
        {{2007, 12, 31}, [](date_t & d) { d.setnextmonthstart(); }, {2008, 1, 1}},
        {{2007, 3, 17}, [](date_t & d) { d.setweekstart(); }, {2007, 3, 15}},
        {{2007, 3, 17}, [](date_t & d) { d.setweekend(); }, {2007, 3, 21}},
        {{2007, 3, 30}, [](date_t & d) { d.setweekend(); }, {2007, 3, 31}},
        {{2007, 2, 3}, [](date_t & d) { d.setweekstart(5); }, {2007, 2, 22}},
        {{2007, 2, 3}, [](date_t & d) { d.setweekend(3); }, {2007, 2, 21}},
        {{2007, 3, 3}, [](date_t & d) { d.setpriorweekend(); }, {2007, 2, 28}},
        {{2007, 3, 10}, [](date_t & d) { d.setpriorweekend(); }, {2007, 3, 7}},
        {{2007, 3, 30}, [](date_t & d) { d.setnextweekstart(); }, {2007, 4, 1}},
        {{2007, 3, 2}, [](date_t & d) { d.setnextweekstart(); }, {2007, 3, 8}},
    };
    for (auto const & c : cases) {
        // A time other than midnight and a set flag make it visible when a setter rebuilds the
        // date instead of moving only its day.
        date_t d = utcat(c.from.y, std::uint8_t(c.from.m), std::uint8_t(c.from.d), 9, 45);
        d.setflags(2);
        c.set(d);
        EXPECT_EQ(c.to, ymd(d)) << "from " << c.from;
        EXPECT_EQ(9, d.gethour());
        EXPECT_EQ(45, d.getminute());
        EXPECT_TRUE(d.ismarked());
        EXPECT_TRUE(d.isutc());
    }
}

// ---- weekday setters -------------------------------------------------------------------------

TEST(CalendarWeekday, NthWeekdayOfAMonth) {
    // The count is held between the first and the last such weekday: 0 acts as 1, and 5 or 9 gives
    // the last. March 2007 starts on a Thursday, so its first Wednesday is the 7th and the second
    // the 14th; February has only four Thursdays, so the fifth becomes the 22nd.
    struct {
        std::int32_t y;
        std::uint8_t m, nth;
        dow_t dow;
        ymd_t to;
    } const cases[] = {
        {2007, 2, 5, dow_thu, {2007, 2, 22}},  {2007, 3, 5, dow_thu, {2007, 3, 29}},
        {2007, 3, 1, dow_thu, {2007, 3, 1}},   {2007, 3, 0, dow_thu, {2007, 3, 1}},
        {2007, 3, 9, dow_thu, {2007, 3, 29}},  {2007, 3, 2, dow_wed, {2007, 3, 14}},
        {2007, 13, 1, dow_mon, {2007, 12, 3}}, {2008, 2, 5, dow_fri, {2008, 2, 29}},
    };
    for (auto const & c : cases) {
        date_t d = utcat(1999, 5, 5, 7, 8);
        d.setdate(c.y, c.m, c.nth, c.dow);
        EXPECT_EQ(c.to, ymd(d)) << c.y << "-" << int(c.m) << " nth " << int(c.nth);
        EXPECT_EQ(7, d.gethour());
        // The constructor with a weekday must choose the same day as the setter; only the day is
        // compared.
        EXPECT_EQ(c.to, ymd(date_t(c.y, c.m, c.nth, c.dow)));
    }
    date_t d = utcat(2007, 6, 6);
    // The time is clamped here as in the plain setters, so hour 25 becomes 23.
    d.setdatetime(2007, 3, 5, dow_thu, 25, 30, 0, 0);
    EXPECT_EQ((ymd_t{2007, 3, 29}), ymd(d));
    EXPECT_EQ(23, d.gethour());
    d.setyearfirst(dow_mon);
    EXPECT_EQ((ymd_t{2007, 1, 1}), ymd(d));
    d.setyearlast(dow_mon);
    EXPECT_EQ((ymd_t{2007, 12, 31}), ymd(d));
    // The month setters work on the month the date is in, which is December only because the call
    // before left it on the 31st.
    d.setmonthfirst(dow_sun);
    EXPECT_EQ((ymd_t{2007, 12, 2}), ymd(d));
    d.setmonthlast(dow_sun);
    EXPECT_EQ((ymd_t{2007, 12, 30}), ymd(d));
    EXPECT_RAISES(err_range, d.setdate(2007, 3, 1, dow_t(7)));
    // The refused weekday leaves the date where the last valid call put it.
    EXPECT_EQ((ymd_t{2007, 12, 30}), ymd(d));
}

TEST(CalendarWeekday, NextAndPrior) {
    date_t monday = utcat(2007, 3, 12, 6);
    date_t d = monday;
    // The flag decides what happens when the date already falls on the weekday: with false it
    // stays, with true it moves a full week, as the next call shows.
    d.setnext(dow_mon, false);
    EXPECT_EQ((ymd_t{2007, 3, 12}), ymd(d));
    d.setnext(dow_mon, true);
    EXPECT_EQ((ymd_t{2007, 3, 19}), ymd(d));
    d.setprior(dow_mon, true);
    EXPECT_EQ((ymd_t{2007, 3, 12}), ymd(d));
    d.setprior(dow_mon, false);
    EXPECT_EQ((ymd_t{2007, 3, 12}), ymd(d));
    date_t thursday = utcat(2007, 3, 15, 6);
    thursday.setprior(dow_fri, false);
    EXPECT_EQ((ymd_t{2007, 3, 9}), ymd(thursday));
    // Continues from the Friday just reached, the 9th, not from the Thursday in the variable's
    // name, so the next Sunday is the 11th.
    thursday.setnext(dow_sun, false);
    EXPECT_EQ((ymd_t{2007, 3, 11}), ymd(thursday));
    EXPECT_EQ(6, thursday.gethour());
    EXPECT_RAISES(err_range, thursday.setnext(dow_t(7), false));
    EXPECT_RAISES(err_range, thursday.setprior(dow_t(7), true));
}
