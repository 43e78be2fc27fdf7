// Schedules: the instance test, the forward and backward searches against a
// minute-by-minute scan, the last-day and last-week rules, counts and
// n-th instances, the hooks, the set operations and their range checks, and
// the bound on searches that have no stop date or admit nothing.
#include <gtest/gtest.h>

#include <vector>

#include "adt/text/adtsch.h"
#include "adt/types/adtddt.h"
#include "support/datekit.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

using kvntest::utcat;

// A schedule between the two dates admitting every field but those the
// caller then narrows.
schedule_t everything(date_t const & start, date_t const & stop) {
    schedule_t s(start, stop);
    s.addall();
    return s;
}

// Failed searches hand back a marked date, so the last check makes sure that an instance was
// found. Backward searches often end on second 59, hence the separate argument for seconds.
void expectdate(date_t const & d, std::int32_t y, std::uint32_t mo, std::uint32_t day, std::uint32_t h,
                std::uint32_t mi, std::uint32_t sec = 0) {
    EXPECT_EQ(y, d.getyear());
    EXPECT_EQ(mo, d.getmonth());
    EXPECT_EQ(day, d.getdom());
    EXPECT_EQ(h, d.gethour());
    EXPECT_EQ(mi, d.getminute());
    EXPECT_EQ(sec, d.getsecond());
    EXPECT_FALSE(d.ismarked());
}

// The first (last) whole minute after (before) from that isinstance
// accepts, scanning every minute up to limit minutes away (those whose hour
// and minute the sets hold).
bool scanafter(schedule_t const & s, date_t const & from, std::int32_t limit, date_t & out) {
    date_t m(from);
    // This form of settime leaves the hour alone. The minute is added before the first test, so
    // the minute of from itself is never a candidate, which matches the searches under test.
    m.settime(m.getminute(), 0, 0);
    for (std::int32_t i = 0; i < limit; ++i) {
        m.addinterval(1, itv_minute);
        if (s.gethours().hasmember(m.gethour()) && s.getminutes().hasmember(m.getminute()) && s.isinstance(m)) {
            out = m;
            return true;
        }
    }
    return false;
}

bool scanbefore(schedule_t const & s, date_t const & from, std::int32_t limit, date_t & out) {
    date_t m(from);
    // Second 59 puts each candidate at the end of its minute, where a backward search that had to
    // move lands too. The minute in which the schedule starts thus still lies after the start.
    m.settime(m.getminute(), 59, 0);
    for (std::int32_t i = 0; i < limit; ++i) {
        m.addinterval(-1, itv_minute);
        if (s.gethours().hasmember(m.gethour()) && s.getminutes().hasmember(m.getminute()) && s.isinstance(m)) {
            out = m;
            return true;
        }
    }
    return false;
}

// Seconds are left out because the scans fix them at 0 or 59, while a search can keep those of its
// starting date.
bool sameminute(date_t const & a, date_t const & b) {
    return a.getyear() == b.getyear() && a.getmonth() == b.getmonth() && a.getdom() == b.getdom() &&
           a.gethour() == b.gethour() && a.getminute() == b.getminute();
}

}  // namespace

TEST(Schedule, ADefaultScheduleHasNoInstance) {
    schedule_t const s;
    date_t r = utcat(2000, 1, 1);
    // A failed search overwrites the date passed in with a marked one, so r does not keep its old
    // value.
    EXPECT_FALSE(s.first(r));
    EXPECT_TRUE(r.ismarked());
    date_t const d = s.first();
    EXPECT_TRUE(d.ismarked());
    EXPECT_EQ(0, d.getyear());
    EXPECT_EQ(0u, s.getcount());
    EXPECT_TRUE(schedule_t::sample().last().ismarked());
}

TEST(Schedule, MondaysFromASunday) {
    date_t const sunday = utcat(2007, 3, 4, 10);
    ASSERT_EQ(dow_sun, sunday.getdow());
    schedule_t s = everything(utcat(2007, 1, 1), utcat(2008, 1, 1));
    s.delalldows();
    s.adddow(dow_mon);
    expectdate(s.after(sunday), 2007, 3, 5, 0, 0);
    s.delallhours();
    s.addhour(9);
    s.delallminutes();
    s.addminute(0);
    expectdate(s.after(sunday), 2007, 3, 5, 9, 0);
    // The Monday before 4 March is 26 February. Searching backward gives the last second of the
    // admitted minute, not its first.
    expectdate(s.before(sunday), 2007, 2, 26, 9, 0, 59);
}

TEST(Schedule, ALaterHourOfTheSameDayIsFound) {
    // From 10:20, the first instance with hour 11 and minute 5 is 11:05 of
    // the same day, not of the next.
    schedule_t s = everything(utcat(2007, 1, 1), utcat(2008, 1, 1));
    s.delallhours();
    s.addhour(11);
    s.delallminutes();
    s.addminute(5);
    // Once the hour moves from 10 to 11, the minute has to be sought from 0 again. Going on from
    // 20 would pass over minute 5 and end on the next day.
    expectdate(s.after(utcat(2007, 3, 5, 10, 20, 30)), 2007, 3, 5, 11, 5);
    expectdate(s.before(utcat(2007, 3, 5, 12, 0)), 2007, 3, 5, 11, 5, 59);
}

TEST(Schedule, AnInstanceInTheStartingMinuteKeepsItsSeconds) {
    schedule_t const s = everything(utcat(2007, 1, 1), utcat(2008, 1, 1));
    // The search first steps one minute, from 10:00:30 to 10:01:30. That minute is admitted as it
    // stands, so nothing resets the seconds; they become 0, or 59 going backward, only when the
    // search has to move further.
    expectdate(s.after(utcat(2007, 3, 5, 10, 0, 30)), 2007, 3, 5, 10, 1, 30);
    expectdate(s.before(utcat(2007, 3, 5, 10, 5, 30)), 2007, 3, 5, 10, 4, 30);
}

TEST(Schedule, LastDayOfEachMonth) {
    schedule_t s = everything(utcat(2007, 1, 1), utcat(2009, 1, 1));
    s.delalldoms();
    // Day 32 stands for the last day of the month, whatever its number: 28 February in 2007 but 29
    // February in 2008. For the last case, December's instance at 00:00 is already a minute past,
    // so the answer is 31 January.
    s.adddom(32);
    s.delallhours();
    s.addhour(0);
    s.delallminutes();
    s.addminute(0);
    struct case_t {
        date_t from;
        std::int32_t y;
        std::uint32_t mo, d;
    };
    case_t const cases[] = {
        {utcat(2007, 2, 1), 2007, 2, 28},
        {utcat(2008, 2, 1), 2008, 2, 29},
        {utcat(2007, 4, 10), 2007, 4, 30},
        {utcat(2007, 12, 31, 0, 1), 2008, 1, 31},
    };
    for (case_t const & k : cases) expectdate(s.after(k.from), k.y, k.mo, k.d, 0, 0);
    EXPECT_TRUE(s.isinstance(utcat(2008, 2, 29)));
    EXPECT_FALSE(s.isinstance(utcat(2008, 2, 28)));
}

TEST(Schedule, LastFridayOfEveryMonth) {
    schedule_t s = everything(utcat(2007, 1, 1), utcat(2009, 1, 1));
    s.delallweeks();
    // Week 5 means the last seven days of the month, not a fifth week. With Friday as the only
    // weekday it gives the last Friday even in months with four: in February 2007 these days are
    // the 22nd to the 28th, and the Friday is the 23rd.
    s.addweek(5);
    s.delalldows();
    s.adddow(dow_fri);
    s.delallhours();
    s.addhour(12);
    s.delallminutes();
    s.addminute(0);
    // 2007: the last Fridays, several of them on the 22nd to the 28th.
    std::uint32_t const last[] = {26, 23, 30, 27, 25, 29, 27, 31, 28, 26, 30, 28};
    date_t from = utcat(2007, 1, 1);
    for (std::uint32_t mo = 1; mo <= 12; ++mo) {
        date_t const d = utcat(2007, std::uint8_t(mo), std::uint8_t(last[mo - 1]), 12);
        EXPECT_TRUE(s.isinstance(d)) << mo;
        // The Friday a week earlier must be refused, also in months with five Fridays.
        EXPECT_FALSE(s.isinstance(utcat(2007, std::uint8_t(mo), std::uint8_t(last[mo - 1] - 7), 12))) << mo;
        date_t found = s.after(from);
        expectdate(found, 2007, mo, last[mo - 1], 12, 0);
        expectdate(s.before(utcat(2007, std::uint8_t(mo), std::uint8_t(last[mo - 1]), 13)), 2007, mo, last[mo - 1], 12,
                   0, 59);
        // The next search starts on the instance just found. As it first steps a minute, it cannot
        // return the same one and goes on to the next month.
        from = found;
    }
    // A 28-day February whose last Friday is the 23rd.
    expectdate(s.after(utcat(2007, 2, 1)), 2007, 2, 23, 12, 0);
}

TEST(Schedule, PredefinedSets) {
    // Weekdays are numbered 0 to 13, each held twice and seven apart: Monday is 1 and 8, Friday 5
    // and 12. So five weekdays give ten members, and the two weekend days give the four counted
    // below.
    std::vector<std::uint32_t> members;
    for (std::uint32_t v = 0; v <= 13; ++v)
        if (schedule_t::weekdays().hasmember(v)) members.push_back(v);
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3, 4, 5, 8, 9, 10, 11, 12}), members);
    members.clear();
    for (std::uint32_t v = 1; v <= 12; ++v)
        if (schedule_t::summers().hasmember(v)) members.push_back(v);
    EXPECT_EQ((std::vector<std::uint32_t>{6, 7, 8}), members);
    EXPECT_TRUE(schedule_t::winters().hasmember(12) && schedule_t::winters().hasmember(1));
    EXPECT_EQ(4u, schedule_t::weekends().getsize());
    // Nine hours, as many as 9 to 17 with both ends counted.
    EXPECT_EQ(9u, schedule_t::nine2five().getsize());
    EXPECT_EQ(12u, schedule_t::allmonths().getsize());
    EXPECT_EQ(60u, schedule_t::allminutes().getsize());
    EXPECT_TRUE(schedule_t::midseason().hasmember(10));
}

TEST(Schedule, CountsAndNthInstances) {
    schedule_t s = everything(utcat(2007, 3, 5, 9, 59), utcat(2007, 3, 5, 10, 5));
    s.delallhours();
    s.addhour(10);
    // Stepping a minute on from 9:59 reaches 10:00, the first instance. 10:05 is the stop date and
    // does not count, which leaves 10:00 to 10:04.
    EXPECT_EQ(5u, s.getcount());
    EXPECT_TRUE(s.instance(0) == s.first());
    expectdate(s.instance(4), 2007, 3, 5, 10, 4);
    // Instances are numbered from 0, so with five of them number 5 does not exist and comes back
    // marked.
    EXPECT_TRUE(s.instance(5).ismarked());
    // Backward from the stop date, whose own minute is the first looked at.
    expectdate(s.rinstance(0), 2007, 3, 5, 10, 4);
    expectdate(s.rinstance(4), 2007, 3, 5, 10, 0);
    EXPECT_TRUE(s.rinstance(5).ismarked());
    expectdate(s.last(), 2007, 3, 5, 10, 4);
}

// The forward walks begin a minute after the start, so a schedule whose
// only admitted minute is the start's own counts nothing and has no first
// instance; the backward search still finds that minute, at its last second.
TEST(Schedule, TheStartsOwnMinuteIsFoundOnlyBackward) {
    schedule_t s = everything(utcat(2000, 2, 20), utcat(2000, 2, 20, 2, 49));
    s.delallhours();
    s.addhour(0);
    s.delallminutes();
    s.addminute(0);
    EXPECT_EQ(0u, s.getcount());
    EXPECT_TRUE(s.first().ismarked());
    EXPECT_TRUE(s.instance(0).ismarked());
    expectdate(s.last(), 2000, 2, 20, 0, 0, 59);
}

TEST(Schedule, SetCountFixesTheStopDate) {
    schedule_t s = everything(utcat(2007, 3, 5, 8), utcat(2007, 3, 5, 8));
    s.delallhours();
    s.addhour(9);
    s.delallminutes();
    s.addminute(0);
    s.setcount(3);
    // The instances are 09:00 on 5, 6 and 7 March. The stop date is set a minute after the third,
    // because a minute equal to the stop date is not counted.
    EXPECT_TRUE(s.getstopdate() == utcat(2007, 3, 7, 9, 1));
    EXPECT_EQ(3u, s.getcount());
    s.setcount(0);
    // For a count of 0 the stop date is a minute after the start, a range in which a forward
    // search finds nothing.
    EXPECT_TRUE(s.getstopdate() == utcat(2007, 3, 5, 8, 1));
    EXPECT_EQ(0u, s.getcount());
}

TEST(Schedule, FindAfterPassesOverNearInstances) {
    schedule_t s = everything(utcat(2007, 1, 1), utcat(2008, 1, 1));
    s.delallhours();
    s.addhour(9);
    s.delallminutes();
    s.addminute(0);
    s.delalldoms();
    s.adddom(6);
    s.adddom(7);
    s.adddom(9);
    date_t r = utcat(2000, 1, 1);
    // 6 March 09:00 lies under a day after 5 March 10:00.
    ASSERT_TRUE(s.findafter(utcat(2007, 3, 5, 10), 2, itv_day, r));
    expectdate(r, 2007, 3, 6, 9, 0);
    // From 08:00 it lies one to two days away and is passed over.
    ASSERT_TRUE(s.findafter(utcat(2007, 3, 5, 8), 2, itv_day, r));
    // 7 March 09:00 is 49 hours from 5 March 08:00 and so beyond the two days asked for.
    expectdate(r, 2007, 3, 7, 9, 0);
    // The same two cases backward. 9 March 09:00:59 is about 23 hours before the first date and is
    // taken. It is almost 25 hours before the second, so it is passed over, and the 7th follows
    // because day 8 is not in the set.
    ASSERT_TRUE(s.findbefore(utcat(2007, 3, 10, 8), 2, itv_day, r));
    expectdate(r, 2007, 3, 9, 9, 0, 59);
    ASSERT_TRUE(s.findbefore(utcat(2007, 3, 10, 10), 2, itv_day, r));
    expectdate(r, 2007, 3, 7, 9, 0, 59);
    // Far distances in months.
    s.delalldoms();
    s.adddom(1);
    // Months are counted by the calendar, not by elapsed time: 1 July is six months on from
    // January, although six full months from the 15th would end on 15 July.
    ASSERT_TRUE(s.findafter(utcat(2007, 1, 15, 10), 6, itv_month, r));
    expectdate(r, 2007, 7, 1, 9, 0);
    ASSERT_TRUE(s.findbefore(utcat(2007, 12, 1, 8), 6, itv_month, r));
    expectdate(r, 2007, 6, 1, 9, 0, 59);
    // Thirteen months from January 2007 lead to February 2008, past the stop date, so the search
    // fails and marks r.
    EXPECT_FALSE(s.findafter(utcat(2007, 1, 15, 10), 13, itv_month, r));
    EXPECT_TRUE(r.ismarked());
}

TEST(Schedule, ExtremaAroundADate) {
    schedule_t s = everything(utcat(2007, 1, 1), utcat(2008, 1, 1));
    s.delallminutes();
    s.addminutes(0, 0);
    s.addminute(30);
    date_t prev = utcat(2000, 1, 1), next = utcat(2000, 1, 1);
    // With true the minute of the date itself is left out and the neighbours on both sides are
    // returned. With false, below, a date that is itself an instance is the answer for both.
    ASSERT_TRUE(s.findextrema(true, utcat(2007, 3, 5, 10, 30), prev, next));
    expectdate(prev, 2007, 3, 5, 10, 0, 59);
    expectdate(next, 2007, 3, 5, 11, 0);
    ASSERT_TRUE(s.findextrema(false, utcat(2007, 3, 5, 10, 30), prev, next));
    expectdate(prev, 2007, 3, 5, 10, 30);
    expectdate(next, 2007, 3, 5, 10, 30);
    // Nothing lies before the start date, and one missing side is enough for the whole call to
    // fail.
    EXPECT_FALSE(s.findextrema(true, utcat(2007, 1, 1), prev, next));
    EXPECT_TRUE(prev.ismarked());
}

TEST(Schedule, SearchesMoveAWholeMinuteOffTheirDates) {
    // Searches look a minute on from the start and back from the stop, so
    // a schedule a minute long has no instance the searches find.
    schedule_t const s = everything(utcat(2000, 1, 1), utcat(2000, 1, 1, 0, 1));
    EXPECT_TRUE(s.first().ismarked());
    // A minute back from the stop date is 00:00:00, the very instant of the start, and a backward
    // search does not accept that. The test above this group of searches found the start's minute
    // only because the search had moved to second 59.
    EXPECT_TRUE(s.last().ismarked());
    EXPECT_TRUE(s.before(utcat(2000, 1, 31)).ismarked());
    EXPECT_EQ(0u, s.getcount());
}

TEST(Schedule, SearchesFromOutsideTheDatesStartAtThem) {
    schedule_t const s = everything(utcat(2007, 3, 5, 10), utcat(2007, 3, 5, 11));
    // The search begins at the start date, not in 2006, and still steps a minute first, hence
    // 10:01 and not 10:00. Backward from 2009 it begins at the stop date in the same way.
    expectdate(s.after(utcat(2006, 1, 1)), 2007, 3, 5, 10, 1);
    expectdate(s.before(utcat(2009, 1, 1)), 2007, 3, 5, 10, 59);
    // The step from 10:59 lands on 11:00, the stop date, which is outside the schedule. Backward
    // from 10:01 it lands on the start itself.
    EXPECT_TRUE(s.after(utcat(2007, 3, 5, 10, 59)).ismarked());
    EXPECT_TRUE(s.before(utcat(2007, 3, 5, 10, 1)).ismarked());
}

TEST(Schedule, SearchesAgreeWithAScanOfEveryMinute) {
    struct rule_t {
        std::uint32_t minute, hour, dom, week;
        dow_t dow;
        std::uint32_t month;
    };
    // 99 leaves a field whole.
    rule_t const rules[] = {
        {15, 99, 99, 99, dow_t(7), 99}, {0, 23, 99, 99, dow_sat, 99}, {59, 0, 1, 99, dow_t(7), 99},
        {30, 12, 32, 99, dow_t(7), 2},  {5, 7, 99, 5, dow_sun, 99},   {0, 0, 31, 99, dow_t(7), 99},
        {45, 18, 99, 2, dow_wed, 99},   {0, 6, 29, 99, dow_t(7), 2},  {10, 10, 13, 99, dow_fri, 99},
    };
    // Forty days, or 57600 minutes, around the leap day of 2008. The scans below look 60000
    // minutes away, so they cover the whole range and can tell when there is no instance.
    date_t const start = utcat(2008, 1, 25), stop = utcat(2008, 3, 5);
    for (rule_t const & r : rules) {
        schedule_t s = everything(start, stop);
        if (r.minute != 99) s.delallminutes(), s.addminute(r.minute);
        if (r.hour != 99) s.delallhours(), s.addhour(r.hour);
        if (r.dom != 99) s.delalldoms(), s.adddom(r.dom);
        if (r.week != 99) s.delallweeks(), s.addweek(r.week);
        // The value dow_t(7) does for the weekday what 99 does for the other fields. The comma
        // joins the delete and the add, so both depend on the condition.
        if (r.dow != dow_t(7)) s.delalldows(), s.adddow(r.dow);
        if (r.month != 99) s.delallmonths(), s.addmonth(r.month);
        // The start itself, a date in the middle, and the last minute of 28 February, from which a
        // step forward enters the leap day.
        date_t const froms[] = {utcat(2008, 1, 25, 0, 0), utcat(2008, 2, 10, 13, 40), utcat(2008, 2, 28, 23, 59)};
        for (date_t const & from : froms) {
            // Both begin as valid dates. When neither the scan nor the search finds anything they
            // are not compared; only the two answers have to agree.
            date_t want = from, got = from;
            bool const hasnext = scanafter(s, from, 60000, want);
            ASSERT_EQ(hasnext, s.after(from, got)) << r.minute << " " << r.hour << " " << r.dom;
            if (hasnext) {
                EXPECT_TRUE(sameminute(want, got)) << r.minute << " " << r.hour << " " << r.dom;
            }
            bool const hasprev = scanbefore(s, from, 60000, want);
            ASSERT_EQ(hasprev, s.before(from, got)) << r.minute << " " << r.hour << " " << r.dom;
            if (hasprev) {
                EXPECT_TRUE(sameminute(want, got)) << r.minute << " " << r.hour << " " << r.dom;
            }
        }
    }
}

TEST(Schedule, SearchesWithoutAStopDateAreBounded) {
    // Every set empty, no stop date: nothing to find, at once.
    schedule_t const empty(utcat(2007, 1, 1));
    EXPECT_TRUE(empty.getnoyears());
    EXPECT_TRUE(empty.getstopdate().iseot());
    EXPECT_TRUE(empty.first().ismarked());
    EXPECT_EQ(0u, empty.getcount());

    // Sets that admit nothing together: 30 February.
    schedule_t never(utcat(2007, 1, 1));
    never.addall();
    never.delalldoms();
    never.adddom(30);
    never.delallmonths();
    never.addmonth(2);
    EXPECT_TRUE(never.first().ismarked());
    EXPECT_TRUE(never.last().ismarked());
    EXPECT_EQ(0u, never.getcount());
    // With no instance to count, the stop date falls a minute after the start, just as for a count
    // of 0.
    never.setcount(5);
    EXPECT_TRUE(never.getstopdate() == utcat(2007, 1, 1, 0, 1));

    // A daily schedule without a stop date counts within its span.
    schedule_t daily(utcat(2007, 1, 1));
    daily.addall();
    daily.delallhours();
    daily.addhour(9);
    daily.delallminutes();
    daily.addminute(0);
    // A span of 1 covers the year in which the search begins and the one after it, here 365 days
    // of 2007 and 366 of 2008.
    daily.setmaxspan(1);
    EXPECT_EQ(365u + 366u, daily.getcount());
    EXPECT_EQ(400u, schedule_t(utcat(2007, 1, 1)).getmaxspan());
    // Every minute of 2007 to 2407 but the first.
    schedule_t always(utcat(2007, 1, 1));
    always.addall();
    // The default span of 400 takes in 401 calendar years. 400 years of the Gregorian calendar
    // have 146097 days, and 2407 adds 365, which makes 146462 days of 1440 minutes. One is taken
    // off because the walk starts a minute after the start date.
    EXPECT_EQ(146462u * 1440 - 1, always.getcount());
    // The span counts from where each search begins.
    expectdate(daily.after(utcat(2500, 6, 1, 10)), 2500, 6, 2, 9, 0);
}

TEST(Schedule, YearSetsBoundTheSearch) {
    schedule_t s(2007, 2009);
    s.addall();
    s.delyear(2008);
    // The step into 2008 meets a year that is not in the set, so the search moves on to the first
    // minute of 2009.
    expectdate(s.after(utcat(2007, 12, 31, 23, 59)), 2009, 1, 1, 0, 0);
    expectdate(s.before(utcat(2009, 1, 1)), 2007, 12, 31, 23, 59, 59);
    EXPECT_FALSE(s.isinstance(utcat(2008, 6, 1)));
    // With this flag the year set is no longer asked, and 2008 is admitted although it was
    // deleted.
    s.setnoyears(true);
    EXPECT_TRUE(s.isinstance(utcat(2008, 6, 1)));
    EXPECT_RAISES(err_range, schedule_t(-1, 5));
    EXPECT_RAISES(err_range, schedule_t(0, 70000));
    EXPECT_RAISES(err_range, s.setyears(bitset_t(0, 100000, false)));
    xword_t const years[] = {2010, 2012};
    s.setyears(rseries_t(years, 2));
    // The year set takes its range from the smallest and largest value given, and 2011 lies within
    // it without being a member.
    EXPECT_TRUE(s.getyears().hasrange(2010, 2012));
    EXPECT_FALSE(s.getyears().hasmember(2011));
    // As the range follows the values, these two would call for a set of four billion years; the
    // range check has to refuse it.
    xword_t const far[] = {0, 4000000000u};
    EXPECT_RAISES(err_range, s.setyears(rseries_t(far, 2)));
    // Dates too far apart for a year set admit every year.
    schedule_t wide(utcat(2007, 1, 1), date_t::geteot());
    EXPECT_TRUE(wide.getnoyears());
}

TEST(Schedule, SetOperationsCheckTheirRanges) {
    schedule_t s;
    // Each field has one fixed range, such as 0 to 59 for minutes, and a bit set with another
    // range is refused whole, even if its members would be valid.
    EXPECT_RAISES(err_schedule, s.setminutes(bitset_t(0, 58, true)));
    EXPECT_RAISES(err_schedule, s.addhours(bitset_t(1, 24, true)));
    EXPECT_RAISES(err_schedule, s.deldoms(bitset_t(0, 31, true)));
    EXPECT_RAISES(err_schedule, s.setweeks(bitset_t(0, 5, true)));
    EXPECT_RAISES(err_schedule, s.addmonths(bitset_t(0, 12, true)));
    EXPECT_RAISES(err_schedule, s.setdows(bitset_t(0, 6, true)));
    EXPECT_RAISES(err_range, s.adddow(dow_t(7)));
    s.setmonths(schedule_t::summers());
    s.addmonths(schedule_t::winters());
    EXPECT_EQ(6u, s.getmonths().getsize());
    s.delmonths(schedule_t::summers());
    EXPECT_EQ(3u, s.getmonths().getsize());
    xword_t const hours[] = {9, 17, 30};
    // A series is treated differently from a bit set: the hour 30 is dropped without an error, 9
    // and 17 are kept, and the range stays 0 to 23.
    s.sethours(rseries_t(hours, 3));
    EXPECT_EQ(2u, s.gethours().getsize());
    EXPECT_TRUE(s.gethours().hasrange(0, 23));
    s.addminutes(10, 20);
    s.delminute(15);
    // 10 to 20 are eleven minutes, less the deleted 15.
    EXPECT_EQ(10u, s.getminutes().getsize());
}

TEST(Schedule, WeekdaysAreKeptTwice) {
    schedule_t s;
    // Each weekday enters under its number and again seven higher: Monday to Wednesday give 1, 2,
    // 3 and 8, 9, 10. A delete has to take out both, so removing Tuesday clears 2 and 9.
    s.adddows(dow_mon, dow_wed);
    EXPECT_EQ(6u, s.getdows().getsize());
    EXPECT_TRUE(s.getdows().hasmember(10));
    s.deldow(dow_tue);
    EXPECT_FALSE(s.getdows().hasmember(9));
    bitset_t one(0, 13, false);
    one.include(13);
    // Given only the upper copy of Saturday, 13, setdows adds the lower one, 6.
    s.setdows(one);
    EXPECT_EQ(2u, s.getdows().getsize());
    EXPECT_TRUE(s.getdows().hasmember(6));
    s.adddows(schedule_t::weekdays());
    // Ten members for Monday to Friday join the two of Saturday. Deleting the weekend then removes
    // Saturday's two and leaves ten.
    EXPECT_EQ(12u, s.getdows().getsize());
    s.deldows(schedule_t::weekends());
    EXPECT_EQ(10u, s.getdows().getsize());
    // One copy alone still admits the weekday.
    schedule_t t = everything(utcat(2007, 1, 1), utcat(2008, 1, 1));
    xword_t const monday[] = {8};
    // Set from a series, the weekday is not completed with its second copy, so 8 stays alone. The
    // instance test and the search must therefore look at both numbers of a weekday.
    t.setdows(rseries_t(monday, 1));
    EXPECT_EQ(1u, t.getdows().getsize());
    EXPECT_TRUE(t.isinstance(utcat(2007, 3, 5, 10)));
    expectdate(t.after(utcat(2007, 3, 3)), 2007, 3, 5, 0, 0);
}

namespace {

// Takes only candidates on even days; with stop set, ends at the first odd
// one.
class evendays_t : public schedule_t {
public:
    evendays_t(date_t const & start, date_t const & stop, bool stop1) : schedule_t(start, stop), stop_(stop1) {
        addall();
    }
    // Counts the hook calls. It is mutable because the hooks are const.
    mutable std::uint32_t asked = 0;

protected:
    schedhook_t acceptafter(date_t const &, date_t & candidate) const override { return judge(candidate, 1); }
    schedhook_t acceptbefore(date_t const &, date_t & candidate) const override { return judge(candidate, -1); }

private:
    // The answer decides how the search goes on: sch_accept takes the candidate, sch_end gives up,
    // and sch_continue goes on from the candidate, which may have been moved.
    schedhook_t judge(date_t & candidate, std::int32_t step) const {
        ++asked;
        if (candidate.getdom() % 2 == 0) return sch_accept;
        if (stop_) return sch_end;
        // Move straight to the start (end) of the next (previous) day.
        candidate.addinterval(step, itv_day);
        // Going backward the candidate is set to 23:59:00, not to second 59, and the search keeps
        // it that way: the test below expects second 0.
        candidate.settime(step > 0 ? 0 : 23, step > 0 ? 0 : 59, 0, 0);
        return sch_continue;
    }
    bool stop_;
};

}  // namespace

TEST(Schedule, HooksAcceptRefuseOrMoveCandidates) {
    evendays_t const moving(utcat(2007, 3, 1), utcat(2007, 4, 1), false);
    expectdate(moving.after(utcat(2007, 3, 3, 10)), 2007, 3, 4, 0, 0);
    // The first candidate, 3 March 10:01, is odd and is moved to 4 March 00:00, which the second
    // call accepts. Without the move the hook would be asked for each minute left of the 3rd.
    EXPECT_EQ(2u, moving.asked);
    expectdate(moving.before(utcat(2007, 3, 3, 10)), 2007, 3, 2, 23, 59);
    evendays_t const ending(utcat(2007, 3, 1), utcat(2007, 4, 1), true);
    // The first candidate already lies on an odd day, so the hook ends the search although the 4th
    // would have been accepted.
    EXPECT_TRUE(ending.after(utcat(2007, 3, 3, 10)).ismarked());
    // Every minute of the even days of March.
    EXPECT_EQ(15u * 24 * 60, moving.getcount());
}

TEST(Schedule, DescriptorRow) {
    curator_t & d = curator_t::lookup(tid_schedule);
    EXPECT_FALSE(d.memsetable());
    EXPECT_FALSE(d.comparable());
    EXPECT_FALSE(d.serializable());
    schedule_t const a, b(2007, 2008);
    // Schedules have no order, so comparing two of them through the descriptor answers nd.
    EXPECT_TRUE(d.testelts(sod_increasing, &a, &b).nd());
    // Raw storage with the size and alignment of a schedule. clonelt constructs the copy in it,
    // and since no destructor runs for a byte array, dtorelt has to be called at the end, after
    // the last use of copy.
    alignas(schedule_t) unsigned char raw[sizeof(schedule_t)];
    d.clonelt(raw, &b);
    auto & copy = *reinterpret_cast<schedule_t *>(raw);
    EXPECT_TRUE(copy.getstartdate() == b.getstartdate());
    EXPECT_TRUE(copy.getyears() == b.getyears());
    d.dtorelt(raw);
}
