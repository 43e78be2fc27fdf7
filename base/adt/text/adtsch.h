// schedule_t: a calendar recurrence rule with a resolution of one minute. It
// names the minutes, hours, days of the month, weekdays, weeks of the month,
// months and years at which it fires, between a start and a stop date, and
// answers whether a date is an instance, finds the first, last, next and
// previous instances and the n-th from either end, counts them, and can fix
// its stop date after a number of instances. A derived class accepts or
// refuses each candidate through acceptafter and acceptbefore.
//
// Instances lie strictly between the start and the stop date. A search
// moves by minutes from the date it starts at: an instance in that date's
// own minute keeps its seconds and milliseconds, a later one forward starts
// at second 0, an earlier one backward at second 59 (millisecond 0).
//
// Every search and count is bounded. A schedule with a year set ends where
// its last (first) member year does; one that admits every year (the
// no-years flag) looks at most getmaxspan() years away from where the
// search or count begins. The calendar repeats itself every 400 years, so
// the default span of 400 years loses no instance: a schedule that has
// none within it has none at all. A search that finds nothing answers false
// and marks its result date; nothing is raised.
#pragma once

#include "adt/containers/adtset.h"
#include "adt/time/adtdte.h"

namespace kvn {

// What a candidate hook answers.
enum schedhook_t : std::uint32_t {
    sch_accept = 0,    // the candidate is the instance
    sch_end = 1,       // the search ends without an instance
    sch_continue = 2,  // the search goes on from the candidate (which the hook may move on)
};

class KVN_API schedule_t : public object_t {
    KVN_ROOT_IDENTITY(tid_schedule)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    // A shared default schedule, built on first use.
    static schedule_t const & sample();
    // Schedules have no order: undetermined.
    static bias_t compare(schedule_t const &, schedule_t const &) noexcept { return bias_t(); }

    // The no-years flag: the year set is ignored and every year qualifies.
    static constexpr std::uint32_t noyearsflag = 1;
    // How many years a search or count of a schedule without a year set
    // looks ahead or back, unless set otherwise: the calendar's cycle.
    static constexpr std::uint32_t defaultspan = 400;
    // The most years a year set spans.
    static constexpr std::uint32_t maxyearspan = 65536;

    // ---- the fields' ranges ----
    static constexpr std::uint32_t getminminute() noexcept { return 0; }
    static constexpr std::uint32_t getmaxminute() noexcept { return 59; }
    static constexpr std::uint32_t getminhour() noexcept { return 0; }
    static constexpr std::uint32_t getmaxhour() noexcept { return 23; }
    // Member 32 stands for the last day of the month.
    static constexpr std::uint32_t getmindom() noexcept { return 1; }
    static constexpr std::uint32_t getmaxdom() noexcept { return 32; }
    // Weekday d (dow_t) is held as d and as d + 7.
    static constexpr std::uint32_t getmindow() noexcept { return 0; }
    static constexpr std::uint32_t getmaxdow() noexcept { return 13; }
    // Blocks of seven days from the first; member 5 also stands for the last
    // occurrence of a weekday in the month.
    static constexpr std::uint32_t getminweek() noexcept { return 1; }
    static constexpr std::uint32_t getmaxweek() noexcept { return 5; }
    static constexpr std::uint32_t getminmonth() noexcept { return 1; }
    static constexpr std::uint32_t getmaxmonth() noexcept { return 12; }
    // The step by which searches move off their starting date.
    static constexpr interval_t getprecision() noexcept { return itv_minute; }

    // ---- predefined sets, over their field's range ----
    static bitset_t const & alldows();
    static bitset_t const & alldoms();
    static bitset_t const & allhours();
    static bitset_t const & allweeks();
    static bitset_t const & allmonths();
    static bitset_t const & allminutes();
    static bitset_t const & summers();    // 6, 7, 8
    static bitset_t const & winters();    // 12, 1, 2
    static bitset_t const & springs();    // 3, 4, 5
    static bitset_t const & autumns();    // 9, 10, 11
    static bitset_t const & quarter1();   // 1 to 3
    static bitset_t const & quarter2();   // 4 to 6
    static bitset_t const & quarter3();   // 7 to 9
    static bitset_t const & quarter4();   // 10 to 12
    static bitset_t const & midseason();  // 1, 4, 7, 10
    static bitset_t const & amhours();    // 0 to 11
    static bitset_t const & pmhours();    // 12 to 23
    static bitset_t const & nine2five();  // 9 to 17
    static bitset_t const & weekdays();   // Monday to Friday: 1 to 5 and 8 to 12
    static bitset_t const & weekends();   // 0, 6, 7, 13

    // ---- construction; the sets not named are empty. Years are 0 or later
    // (err_range before), and a year set spans at most maxyearspan years ----
    // Start 1 January of year 0, stop 1 January of year 1; years over 0 to
    // 0 holding 0; flags 0.
    schedule_t();
    // Start 1 January of first, stop 1 January of last + 1; years over
    // first to last, every one a member. err_range for last before first or
    // a span past maxyearspan.
    schedule_t(std::int32_t first, std::int32_t last);
    // Start d, no stop date; years over d's year, holding it.
    explicit schedule_t(date_t const & d);
    // Years over the two dates' years, every one a member. Dates further
    // apart than maxyearspan years keep a year set over the start's year
    // alone and admit every year (the no-years flag) instead.
    schedule_t(date_t const & start, date_t const & stop);
    schedule_t(schedule_t const & other);
    schedule_t & operator=(schedule_t const & other);
    virtual ~schedule_t();

    // ---- dates and flags ----
    date_t const & getstartdate() const noexcept { return start_; }
    date_t const & getstopdate() const noexcept { return stop_; }
    void setstartdate(date_t const & d) noexcept { start_ = d; }
    void setstopdate(date_t const & d) noexcept { stop_ = d; }
    // The stop date becomes the end of time and every year qualifies.
    void setnostopdate();
    bool getnoyears() const noexcept { return (flags_ & noyearsflag) != 0; }
    void setnoyears(bool on) noexcept;
    // The years a search of a schedule without a year set looks at, at
    // least 1.
    std::uint32_t getmaxspan() const noexcept { return span_; }
    void setmaxspan(std::uint32_t years) noexcept { span_ = years == 0 ? 1 : years; }

    // ---- the sets ----
    bitset_t const & getminutes() const noexcept { return minutes_; }
    bitset_t const & gethours() const noexcept { return hours_; }
    bitset_t const & getdoms() const noexcept { return doms_; }
    bitset_t const & getdows() const noexcept { return dows_; }
    bitset_t const & getweeks() const noexcept { return weeks_; }
    bitset_t const & getmonths() const noexcept { return months_; }
    bitset_t const & getyears() const noexcept { return years_; }

    // Each field's operations. The forms taking a bitset_t raise
    // err_schedule when its range differs from the field's; the range and
    // member forms pass over numbers outside the field's range; a series
    // (xword_t) makes the set hold exactly its values over the field's
    // range.
    void setminutes(bitset_t const & s);
    void setminutes(rseries_t const & values);
    void addminutes(bitset_t const & s);
    void delminutes(bitset_t const & s);
    void addminutes(std::uint32_t a, std::uint32_t b) { minutes_.include(a, b); }
    void delminutes(std::uint32_t a, std::uint32_t b) { minutes_.exclude(a, b); }
    void addminute(std::uint32_t v) { minutes_.include(v); }
    void delminute(std::uint32_t v) { minutes_.exclude(v); }
    void addallminutes() { minutes_.include(); }
    void delallminutes() { minutes_.exclude(); }

    void sethours(bitset_t const & s);
    void sethours(rseries_t const & values);
    void addhours(bitset_t const & s);
    void delhours(bitset_t const & s);
    void addhours(std::uint32_t a, std::uint32_t b) { hours_.include(a, b); }
    void delhours(std::uint32_t a, std::uint32_t b) { hours_.exclude(a, b); }
    void addhour(std::uint32_t v) { hours_.include(v); }
    void delhour(std::uint32_t v) { hours_.exclude(v); }
    void addallhours() { hours_.include(); }
    void delallhours() { hours_.exclude(); }

    void setdoms(bitset_t const & s);
    void setdoms(rseries_t const & values);
    void adddoms(bitset_t const & s);
    void deldoms(bitset_t const & s);
    void adddoms(std::uint32_t a, std::uint32_t b) { doms_.include(a, b); }
    void deldoms(std::uint32_t a, std::uint32_t b) { doms_.exclude(a, b); }
    void adddom(std::uint32_t v) { doms_.include(v); }
    void deldom(std::uint32_t v) { doms_.exclude(v); }
    void addalldoms() { doms_.include(); }
    void delalldoms() { doms_.exclude(); }

    void setweeks(bitset_t const & s);
    void setweeks(rseries_t const & values);
    void addweeks(bitset_t const & s);
    void delweeks(bitset_t const & s);
    void addweeks(std::uint32_t a, std::uint32_t b) { weeks_.include(a, b); }
    void delweeks(std::uint32_t a, std::uint32_t b) { weeks_.exclude(a, b); }
    void addweek(std::uint32_t v) { weeks_.include(v); }
    void delweek(std::uint32_t v) { weeks_.exclude(v); }
    void addallweeks() { weeks_.include(); }
    void delallweeks() { weeks_.exclude(); }

    void setmonths(bitset_t const & s);
    void setmonths(rseries_t const & values);
    void addmonths(bitset_t const & s);
    void delmonths(bitset_t const & s);
    void addmonths(std::uint32_t a, std::uint32_t b) { months_.include(a, b); }
    void delmonths(std::uint32_t a, std::uint32_t b) { months_.exclude(a, b); }
    void addmonth(std::uint32_t v) { months_.include(v); }
    void delmonth(std::uint32_t v) { months_.exclude(v); }
    void addallmonths() { months_.include(); }
    void delallmonths() { months_.exclude(); }

    // Years: the set forms take any range of years (err_range past
    // 2147483647 or maxyearspan years); add and del take the members that
    // lie in this set's range.
    void setyears(bitset_t const & s);
    void setyears(rseries_t const & values);
    void addyears(bitset_t const & s) { years_.include(s); }
    void delyears(bitset_t const & s) { years_.exclude(s); }
    void addyears(std::int32_t a, std::int32_t b);
    void delyears(std::int32_t a, std::int32_t b);
    void addyear(std::int32_t y);
    void delyear(std::int32_t y);
    void addallyears() { years_.include(); }
    void delallyears() { years_.exclude(); }

    // Weekdays, each kept as d and d + 7; err_range for a weekday above 6.
    void adddow(dow_t d);
    void deldow(dow_t d);
    void adddows(dow_t a, dow_t b);
    void deldows(dow_t a, dow_t b);
    // Each member m of s and (m + 7) mod 14; setdows empties first.
    void setdows(bitset_t const & s);
    void adddows(bitset_t const & s);
    void deldows(bitset_t const & s);
    // Exactly the values given. Either copy of a weekday admits it, so a
    // series holding one copy only still means that weekday.
    void setdows(rseries_t const & values);
    void addalldows() { dows_.include(); }
    void delalldows() { dows_.exclude(); }

    // All seven sets at once.
    void addall();
    void delall();

    // ---- instances ----
    // d's year (unless every year qualifies), day of the month, weekday,
    // week of the month, hour, month and minute belong to their sets, and d
    // lies strictly between the start and the stop date. Seconds and
    // milliseconds are not tested.
    bool isinstance(date_t const & d) const;

    // The searches. The bool forms answer false with the result's marked
    // flag set when there is no instance (the result is otherwise left as
    // it was); the date forms then answer 1 January of year 0, marked. A
    // found instance has the marked flag clear.
    //
    // after: the first instance after from (at least a minute later); a
    // from before the start searches from the start. before mirrors it.
    bool after(date_t const & from, date_t & result) const;
    bool before(date_t const & from, date_t & result) const;
    date_t after(date_t const & from) const;
    date_t before(date_t const & from) const;
    // after(start date), before(stop date).
    bool first(date_t & result) const;
    bool last(date_t & result) const;
    date_t first() const;
    date_t last() const;
    // after and before the current UTC time.
    bool nextinstance(date_t & result) const;
    bool previnstance(date_t & result) const;
    date_t nextinstance() const;
    date_t previnstance() const;
    // The n-th instance after the start (0 the first), or before the stop.
    bool instance(std::uint32_t n, date_t & result) const;
    bool rinstance(std::uint32_t n, date_t & result) const;
    date_t instance(std::uint32_t n) const;
    date_t rinstance(std::uint32_t n) const;
    // The forward (backward) search passing over every instance that lies
    // a positive distance from from below count units (subasinterval).
    bool findafter(date_t const & from, std::uint32_t count, interval_t unit, date_t & result) const;
    bool findbefore(date_t const & from, std::uint32_t count, interval_t unit, date_t & result) const;
    // The instances on either side of d: with strict, before(d) and
    // after(d); otherwise d's own minute counts on both sides. True when both
    // were found.
    bool findextrema(bool strict, date_t const & d, date_t & previous, date_t & next) const;
    // The number of instances after the start (within the span when every
    // year qualifies).
    std::uint32_t getcount() const;
    // The stop date becomes one minute after the n-th instance after the
    // start, or after the last one there is when there are fewer (one
    // minute after the start when there are none); so exactly those
    // instances lie before it.
    void setcount(std::uint32_t n);

    // Schedules are not stored: both answer false and touch nothing.
    bool serialize(packetbuf_t & pb, bool append) const noexcept;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) noexcept;

protected:
    // The hooks each candidate passes before it is the instance; the base
    // accepts it. from is where the search began looking; a hook that
    // answers sch_continue may move the candidate further on (forward for
    // acceptafter, back for acceptbefore), else the search passes over it.
    virtual schedhook_t acceptafter(date_t const & from, date_t & candidate) const;
    virtual schedhook_t acceptbefore(date_t const & from, date_t & candidate) const;

private:
    struct masks_t;
    // Where a search stops looking: the stop (start) date when bounded,
    // and the last (first) year it may reach.
    struct limit_t {
        bool bydate;
        std::int32_t year;
    };
    limit_t forwardlimit(date_t const & origin, bool bydate) const noexcept;
    limit_t backwardlimit(date_t const & origin, bool bydate) const noexcept;
    // True when no set is empty (the year set only counts without the
    // no-years flag).
    bool admitsany() const;
    bool yearadmits(std::int32_t year) const;
    // The first (last) candidate at or after (before) c that the sets admit
    // within the limit, before any hook.
    bool seekforward(masks_t const & m, date_t const & c, limit_t const & lim, date_t & n) const;
    bool seekbackward(masks_t const & m, date_t const & c, limit_t const & lim, date_t & n) const;
    // The searches proper: from c itself, hooks included.
    bool searchforward(date_t c, limit_t const & lim, date_t & result) const;
    bool searchbackward(date_t c, limit_t const & lim, date_t & result) const;
    // The date a forward (backward) search from from starts at, and whether
    // there is one inside the start and stop dates.
    bool forwardstart(date_t const & from, date_t & c) const;
    bool backwardstart(date_t const & from, date_t & c) const;
    static void fail(date_t & result) noexcept { result.setflag(date_t::markedflag, true); }
    static date_t found(bool ok, date_t const & result);
    // Checks that s spans the range of the field held by field.
    static void chkfield(bitset_t const & field, bitset_t const & s);
    static void chkyears(std::uint32_t min, std::uint32_t max);

    date_t stop_;
    date_t start_;
    std::uint32_t flags_;
    bitset_t minutes_;
    bitset_t hours_;
    bitset_t doms_;
    bitset_t dows_;
    bitset_t weeks_;
    bitset_t months_;
    bitset_t years_;
    std::uint32_t span_;
};

}  // namespace kvn
