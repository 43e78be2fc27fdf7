// Calendar recurrence rules: the sets, the instance test and the searches.
//
// A search walks the calendar from the date it starts at, a month, then a
// day, then an hour at a time, and takes the first minute the sets admit.
// The sets are read once per search into plain masks, so a day costs a few
// bit tests; a month or year the sets refuse is passed over whole.
#include "adt/text/adtsch.h"

#include <bit>
#include <cassert>
#include <initializer_list>
#include <limits>
#include <typeinfo>
#include <utility>

#include "adt/types/adterr.h"

namespace kvn {

namespace {

// Turns a schedule's member sets into concrete dates in layers. A public search gives up at once
// when a set it needs is empty, moves one minute off the given date and inside the start and stop
// dates, and fixes the furthest year to look at. searchforward and searchbackward then take
// candidates from seekforward and seekbackward and show each to a virtual hook, which accepts it,
// ends the search or sends it on. Counting and n-th instance lookups repeat this, resuming one
// minute beyond each instance under the same limit. Six sets are read through a mask copy, while
// the year set is consulted directly during the walk.
constexpr std::int32_t maxyear = std::numeric_limits<std::int32_t>::max();
// The earliest year a date holds.
constexpr std::int32_t minyear = -maxyear;

// The smallest member of mask at or above from (below 64), or -1.
int nextbit(std::uint64_t mask, std::uint32_t from) noexcept {
    // Shifting a 64-bit value by 64 or more is undefined, so such a start answers -1 before the
    // shift.
    if (from > 63) return -1;
    std::uint64_t const rest = mask >> from;
    return rest == 0 ? -1 : int(from) + std::countr_zero(rest);
}

// The largest member of mask at or below from, or -1.
int prevbit(std::uint64_t mask, std::uint32_t from) noexcept {
    // Keeps bits 0 to from: for from 3, (2 << 3) - 1 is 15, which is bits 0 to 3. At 63 and above
    // the whole mask is taken, which also keeps the shift count in range.
    std::uint64_t const rest = from >= 63 ? mask : mask & ((std::uint64_t(2) << from) - 1);
    return rest == 0 ? -1 : 63 - std::countl_zero(rest);
}

bool hasbit(std::uint64_t mask, std::uint32_t v) noexcept { return v < 64 && ((mask >> v) & 1) != 0; }

// The range matters as much as the members, because the bitset setters refuse a set whose range
// differs from the field's.
bitset_t makeset(std::uint32_t min, std::uint32_t max, std::initializer_list<std::uint32_t> members) {
    bitset_t s(min, max, false);
    for (std::uint32_t v : members) s.include(v);
    return s;
}

// Adds in 64 bits and clamps, so the span never wraps: 2000 plus 400 gives 2400, while a year
// within 400 of maxyear gives maxyear.
std::int32_t yearsfrom(std::int32_t year, std::int64_t years) noexcept {
    std::int64_t const y = std::int64_t(year) + years;
    return y > maxyear ? maxyear : y < minyear ? minyear : std::int32_t(y);
}

// d shifted by n units; false when that leaves the years a date holds.
bool shifted(date_t const & d, std::int32_t n, interval_t unit, date_t & out) noexcept {
    // Turns the error raised at the edge of the calendar into a plain false, so a search running
    // off the end reports no instance instead of raising. Being noexcept, the function would
    // terminate the program on an exception of any type other than error_t.
    try {
        // d and out may be the same object; findafter and findbefore shift their jump date in
        // place this way.
        out = d;
        out.addinterval(n, unit);
        return true;
    } catch (error_t const &) {
        return false;
    }
}

}  // namespace

// The sets as masks: bit v for member v; the weekdays folded so that either
// copy of a weekday admits it.
struct schedule_t::masks_t {
    std::uint64_t minutes;
    std::uint64_t hours;
    // Bits 1 to 31 are days and bit 32 is the last day of the month, so 32 bits would not hold
    // this mask.
    std::uint64_t doms;
    std::uint64_t dows;
    std::uint64_t weeks;
    std::uint64_t months;

    // The sets are read by position counted from their smallest member. Sets that begin at 1 are
    // shifted left once so that bit and member agree: June sits at position 5 and lands on bit 6.
    // Bit 0 of those masks stays clear, which seekbackward relies on when it treats a month below
    // 1 as none. Years are absent, as their set may span far more than 64 members.
    explicit masks_t(schedule_t const & s)
        : minutes(std::uint64_t(s.minutes_.getval(0, 32)) | std::uint64_t(s.minutes_.getval(32, 28)) << 32),
          hours(s.hours_.getval(0, 24)),
          doms(std::uint64_t(s.doms_.getval(0, 32)) << 1),
          dows(foldweek(s.dows_.getval(0, 14))),
          weeks(std::uint64_t(s.weeks_.getval(0, 5)) << 1),
          months(std::uint64_t(s.months_.getval(0, 12)) << 1) {}

    // Monday held only as member 8 still sets bit 1, since 8 - 7 = 1; the final mask drops the
    // upper copies.
    static std::uint64_t foldweek(std::uint32_t v) noexcept { return (v | v >> 7) & 0x7F; }

    // Day d (weekday dow) of a month of dim days.
    bool admitsday(std::uint32_t d, std::uint32_t dow, std::uint32_t dim) const noexcept {
        // Member 32 admits a day only when it equals dim, so it means 28, 29, 30 or 31 depending
        // on the month.
        if (!hasbit(doms, d) && !(hasbit(doms, 32) && d == dim)) return false;
        if (!hasbit(dows, dow)) return false;
        // Weeks are counted from the first of the month, not from a weekday: days 1 to 7 are week
        // 1 and day 8 gives 7 / 7 + 1 = 2.
        std::uint32_t const week = (d - 1) / 7 + 1;
        // Member 5 also admits the last seven days. In a month of 30 days these are 24 to 30, so
        // day 24, which is in week 4, passes with member 5 alone.
        return hasbit(weeks, week) || (hasbit(weeks, 5) && d + 7 > dim);
    }
};

// ---- the predefined sets --------------------------------------------------------------

bitset_t const & schedule_t::alldows() {
    // Like the other predefined sets, this is built on the first call and shared by all callers
    // through a const reference. The range includes both copies of each weekday, as the weekday
    // field's does.
    static bitset_t const s(0, 13, true);
    return s;
}
bitset_t const & schedule_t::alldoms() {
    static bitset_t const s(1, 32, true);
    return s;
}
bitset_t const & schedule_t::allhours() {
    static bitset_t const s(0, 23, true);
    return s;
}
bitset_t const & schedule_t::allweeks() {
    static bitset_t const s(1, 5, true);
    return s;
}
bitset_t const & schedule_t::allmonths() {
    static bitset_t const s(1, 12, true);
    return s;
}
bitset_t const & schedule_t::allminutes() {
    static bitset_t const s(0, 59, true);
    return s;
}
bitset_t const & schedule_t::summers() {
    static bitset_t const s = makeset(1, 12, {6, 7, 8});
    return s;
}
bitset_t const & schedule_t::winters() {
    static bitset_t const s = makeset(1, 12, {12, 1, 2});
    return s;
}
bitset_t const & schedule_t::springs() {
    static bitset_t const s = makeset(1, 12, {3, 4, 5});
    return s;
}
bitset_t const & schedule_t::autumns() {
    static bitset_t const s = makeset(1, 12, {9, 10, 11});
    return s;
}
bitset_t const & schedule_t::quarter1() {
    static bitset_t const s = makeset(1, 12, {1, 2, 3});
    return s;
}
bitset_t const & schedule_t::quarter2() {
    static bitset_t const s = makeset(1, 12, {4, 5, 6});
    return s;
}
bitset_t const & schedule_t::quarter3() {
    static bitset_t const s = makeset(1, 12, {7, 8, 9});
    return s;
}
bitset_t const & schedule_t::quarter4() {
    static bitset_t const s = makeset(1, 12, {10, 11, 12});
    return s;
}
bitset_t const & schedule_t::midseason() {
    static bitset_t const s = makeset(1, 12, {1, 4, 7, 10});
    return s;
}
bitset_t const & schedule_t::amhours() {
    static bitset_t const s(0, 23, 0, 11);
    return s;
}
bitset_t const & schedule_t::pmhours() {
    static bitset_t const s(0, 23, 12, 23);
    return s;
}
bitset_t const & schedule_t::nine2five() {
    // Hour 17 is a member, so with all minutes set the last instance of a day is at 17:59, not
    // 17:00.
    static bitset_t const s(0, 23, 9, 17);
    return s;
}
bitset_t const & schedule_t::weekdays() {
    // Both copies are listed, 1 to 5 and the same days plus 7, so that removing this set through
    // deldows or the plain bitset exclude clears either copy.
    static bitset_t const s = makeset(0, 13, {1, 2, 3, 4, 5, 8, 9, 10, 11, 12});
    return s;
}
bitset_t const & schedule_t::weekends() {
    static bitset_t const s = makeset(0, 13, {0, 6, 7, 13});
    return s;
}

// ---- construction -------------------------------------------------------------------

schedule_t const & schedule_t::sample() {
    static schedule_t const s;
    return s;
}

// With all sets but the years empty, a default schedule has no instance until the minutes, hours,
// days, weekdays, weeks and months are filled. The other constructors delegate here and then
// replace the dates and the year set only. The ranges given here are the ones chkfield compares
// against and the masks assume.
schedule_t::schedule_t()
    : stop_(1, 1, 1),
      start_(),
      flags_(0),
      minutes_(0, 59, false),
      hours_(0, 23, false),
      doms_(1, 32, false),
      dows_(0, 13, false),
      weeks_(1, 5, false),
      months_(1, 12, false),
      years_(0, 0, true),
      span_(defaultspan) {}

schedule_t::schedule_t(std::int32_t first, std::int32_t last) : schedule_t() {
    // chkyears would swap a reversed pair rather than refuse it, so the order is tested here,
    // before the casts to unsigned.
    if (last < first || first < 0) KVN_RAISE(err_range);
    chkyears(std::uint32_t(first), std::uint32_t(last));
    start_ = date_t(first, 1, 1);
    // last + 1 would overflow for the largest year, so the end of time stands in for the following
    // 1 January.
    stop_ = last == maxyear ? date_t::geteot() : date_t(last + 1, 1, 1);
    years_ = bitset_t(std::uint32_t(first), std::uint32_t(last), true);
}

schedule_t::schedule_t(date_t const & d) : schedule_t() {
    start_ = d;
    // A year set cannot hold a negative year, so such a date gets an empty one. setnostopdate
    // raises the no-years flag below, so neither set is consulted until that flag is cleared.
    years_ = d.getyear() < 0 ? bitset_t(0, 0, false)
                             : bitset_t(std::uint32_t(d.getyear()), std::uint32_t(d.getyear()), true);
    setnostopdate();
}

schedule_t::schedule_t(date_t const & start, date_t const & stop) : schedule_t() {
    start_ = start;
    stop_ = stop;
    std::int32_t const a = start.getyear(), b = stop.getyear();
    // Only the year range is put in order; the dates stay as given. With stop before start the
    // searches find nothing, because forwardstart and backwardstart need a date after one and
    // before the other.
    std::int32_t const lo = a < b ? a : b, hi = a < b ? b : a;
    // A difference below maxyearspan allows exactly that many years: 0 to 65535 differ by 65535
    // and count 65536.
    if (lo >= 0 && std::int64_t(hi) - lo < std::int64_t(maxyearspan)) {
        years_ = bitset_t(std::uint32_t(lo), std::uint32_t(hi), true);
    } else {
        // No year set can hold them: every year qualifies, which is what a
        // set of all their years means.
        years_ = bitset_t(0, 0, false);
        flags_ |= noyearsflag;
    }
}

schedule_t::schedule_t(schedule_t const & other) = default;
schedule_t & schedule_t::operator=(schedule_t const & other) = default;
schedule_t::~schedule_t() = default;

// ---- settings ------------------------------------------------------------------------

void schedule_t::setnostopdate() {
    // The year set keeps its members and is merely ignored. Setting a stop date later does not
    // clear the flag; setnoyears(false) brings the year set back into force.
    stop_ = date_t::geteot();
    flags_ |= noyearsflag;
}

void schedule_t::setnoyears(bool on) noexcept {
    if (on)
        flags_ |= noyearsflag;
    else
        flags_ &= ~noyearsflag;
}

void schedule_t::chkfield(bitset_t const & field, bitset_t const & s) {
    // Compares the range alone, never the members, so an empty set over the right range passes.
    if (!field.hasrange(s)) KVN_RAISE(err_schedule);
}

void schedule_t::chkyears(std::uint32_t min, std::uint32_t max) {
    if (max < min) std::swap(min, max);
    // The difference is one less than the number of years, hence >= here: 0 to 65535 passes and 0
    // to 65536 is refused.
    if (max > std::uint32_t(maxyear) || max - min >= maxyearspan) KVN_RAISE(err_range);
}

// The bitset forms of every field but the years and weekdays.
#define KVN_SCHEDULE_FIELD(name, field, lo, hi)                                                \
    void schedule_t::set##name(bitset_t const & s) {                                           \
        chkfield(field, s);                                                                    \
        field = s;                                                                             \
    }                                                                                          \
    void schedule_t::set##name(rseries_t const & values) { field = bitset_t(lo, hi, values); } \
    void schedule_t::add##name(bitset_t const & s) {                                           \
        chkfield(field, s);                                                                    \
        field.include(s);                                                                      \
    }                                                                                          \
    void schedule_t::del##name(bitset_t const & s) {                                           \
        chkfield(field, s);                                                                    \
        field.exclude(s);                                                                      \
    }

// Each expansion defines the bitset forms of set, add and del and the series form of set for one
// field. The check comes before the change, so a refused set leaves the field as it was. The
// bounds must equal those in the default constructor: the series form builds a new set from them,
// and the masks read members by position from the lower bound.
KVN_SCHEDULE_FIELD(minutes, minutes_, 0, 59)
KVN_SCHEDULE_FIELD(hours, hours_, 0, 23)
KVN_SCHEDULE_FIELD(doms, doms_, 1, 32)
KVN_SCHEDULE_FIELD(weeks, weeks_, 1, 5)
KVN_SCHEDULE_FIELD(months, months_, 1, 12)
#undef KVN_SCHEDULE_FIELD

void schedule_t::setyears(bitset_t const & s) {
    // Unlike the other fields, the years take over the range of s along with its members, and
    // later additions are confined to that range.
    chkyears(s.getminval(), s.getmaxval());
    years_ = s;
}

void schedule_t::setyears(rseries_t const & values) {
    // There is no first value to start the minimum and maximum from. The resulting set has no
    // member, so no year qualifies unless the no-years flag is set.
    if (values.getextent() == 0) {
        years_ = bitset_t(0, 0, false);
        return;
    }
    // The span is checked before a set of it is made.
    xword_t const * v = static_cast<xword_t const *>(values.getas(tid_xword));
    std::uint32_t lo = v[0], hi = v[0];
    for (std::uint32_t i = 1; i < values.getextent(); ++i) {
        lo = std::uint32_t(v[i]) < lo ? std::uint32_t(v[i]) : lo;
        hi = std::uint32_t(v[i]) > hi ? std::uint32_t(v[i]) : hi;
    }
    // The range becomes the smallest that holds the values: 2030, 2024 and 2026 give a set over
    // 2024 to 2030 with three members.
    chkyears(lo, hi);
    years_ = bitset_t(lo, hi, values);
}

// Takes the bounds in either order and cuts off negative years: -5 to 3 becomes 0 to 3, and a
// range wholly below zero changes nothing. The set's own range does not grow.
void schedule_t::addyears(std::int32_t a, std::int32_t b) {
    std::int32_t const lo = a < b ? a : b, hi = a < b ? b : a;
    if (hi >= 0) years_.include(std::uint32_t(lo < 0 ? 0 : lo), std::uint32_t(hi));
}

void schedule_t::delyears(std::int32_t a, std::int32_t b) {
    std::int32_t const lo = a < b ? a : b, hi = a < b ? b : a;
    if (hi >= 0) years_.exclude(std::uint32_t(lo < 0 ? 0 : lo), std::uint32_t(hi));
}

void schedule_t::addyear(std::int32_t y) {
    // A negative year converted to unsigned would become a huge member number, so it is dropped
    // first.
    if (y >= 0) years_.include(std::uint32_t(y));
}

void schedule_t::delyear(std::int32_t y) {
    if (y >= 0) years_.exclude(std::uint32_t(y));
}

namespace {

void chkdow(dow_t d) {
    // Weekday 7 would otherwise be taken for the second copy of weekday 0.
    if (std::uint32_t(d) > 6) KVN_RAISE(err_range);
}

}  // namespace

void schedule_t::adddow(dow_t d) {
    chkdow(d);
    dows_.include(d);
    dows_.include(d + 7);
}

void schedule_t::deldow(dow_t d) {
    chkdow(d);
    dows_.exclude(d);
    dows_.exclude(d + 7);
}

void schedule_t::adddows(dow_t a, dow_t b) {
    // Both ends are checked before either copy is touched, so a refused call leaves the weekdays
    // unchanged.
    chkdow(a);
    chkdow(b);
    dows_.include(a, b);
    dows_.include(a + 7, b + 7);
}

void schedule_t::deldows(dow_t a, dow_t b) {
    chkdow(a);
    chkdow(b);
    dows_.exclude(a, b);
    dows_.exclude(a + 7, b + 7);
}

void schedule_t::setdows(bitset_t const & s) {
    // Checked here as well as in adddows, because the set is emptied in between; a refused
    // argument must not cost the weekdays already held.
    chkfield(dows_, s);
    dows_.exclude();
    adddows(s);
}

void schedule_t::adddows(bitset_t const & s) {
    chkfield(dows_, s);
    for (std::uint32_t m = 0; m <= getmaxdow(); ++m)
        if (s.hasmember(m)) {
            dows_.include(m);
            // Finds the other copy from either one: 3 gives 10, and 10 gives 17 mod 14 = 3.
            dows_.include((m + 7) % 14);
        }
}

void schedule_t::deldows(bitset_t const & s) {
    chkfield(dows_, s);
    for (std::uint32_t m = 0; m <= getmaxdow(); ++m)
        if (s.hasmember(m)) {
            dows_.exclude(m);
            dows_.exclude((m + 7) % 14);
        }
}

void schedule_t::setdows(rseries_t const & values) { dows_ = bitset_t(0, 13, values); }

void schedule_t::addall() {
    minutes_.include();
    hours_.include();
    doms_.include();
    dows_.include();
    weeks_.include();
    months_.include();
    // Fills the year set's present range only and leaves the no-years flag alone; a default
    // schedule still gets just year 0.
    years_.include();
}

void schedule_t::delall() {
    minutes_.exclude();
    hours_.exclude();
    doms_.exclude();
    dows_.exclude();
    weeks_.exclude();
    months_.exclude();
    years_.exclude();
}

// ---- the instance test -------------------------------------------------------------

bool schedule_t::yearadmits(std::int32_t year) const {
    // Negative years pass only under the no-years flag, since the set has no members for them.
    return getnoyears() || (year >= 0 && years_.hasmember(std::uint32_t(year)));
}

bool schedule_t::admitsany() const {
    // Spares the searches a walk through the whole span that could not succeed. It does not
    // promise an instance: day 30 with February alone passes here and still never occurs.
    if (minutes_.isempty() || hours_.isempty() || doms_.isempty() || dows_.isempty() || weeks_.isempty() ||
        months_.isempty())
        return false;
    return getnoyears() || !years_.isempty();
}

// Tests the sets and dates only. The hooks are not called, so a date that a derived class would
// refuse in a search can still be an instance here.
bool schedule_t::isinstance(date_t const & d) const {
    if (!yearadmits(d.getyear())) return false;
    masks_t const m(*this);
    if (!m.admitsday(d.getdom(), d.getdow(), d.getdaysinmonth())) return false;
    if (!d.isbetween(start_, stop_, true)) return false;
    return hasbit(m.hours, d.gethour()) && hasbit(m.months, d.getmonth()) && hasbit(m.minutes, d.getminute());
}

// ---- the walks -------------------------------------------------------------------

schedule_t::limit_t schedule_t::forwardlimit(date_t const & origin, bool bydate) const noexcept {
    // With a year set the limit can stay at maxyear, because seekforward stops by itself once no
    // member year is left.
    return {bydate, getnoyears() ? yearsfrom(origin.getyear(), span_) : maxyear};
}

schedule_t::limit_t schedule_t::backwardlimit(date_t const & origin, bool bydate) const noexcept {
    return {bydate, getnoyears() ? yearsfrom(origin.getyear(), -std::int64_t(span_)) : minyear};
}

// Year, month, day, hour and minute form a cursor that starts at c and only moves forward.
// Whenever a larger unit advances, the smaller ones go back to their lowest values, so the first
// minute the sets admit is also the earliest. The masks must have at least one month, hour and
// minute, which callers ensure through admitsany.
bool schedule_t::seekforward(masks_t const & m, date_t const & c, limit_t const & lim, date_t & n) const {
    std::int32_t y = c.getyear();
    std::uint32_t mo = c.getmonth(), d = c.getdom(), h = c.gethour(), mi = c.getminute();
    // Still in c's own minute, whose seconds a candidate there keeps.
    bool own = true;
    auto restart = [&](std::uint32_t month) {
        mo = month;
        d = 1;
        h = 0;
        mi = 0;
        own = false;
    };
    date_t probe(c);
    for (;;) {
        if (!getnoyears()) {
            std::uint32_t v = 0;
            // Jumps straight to the next member year. With 2024 and 2028 in the set, a cursor in
            // 2025 moves to 1 January 2028.
            if (!years_.getminge(y < 0 ? 0u : std::uint32_t(y), v)) return false;
            if (std::int32_t(v) != y) {
                y = std::int32_t(v);
                restart(1);
            }
        }
        if (y > lim.year) return false;
        int const nm = nextbit(m.months, mo);
        if (nm < 0) {
            // Incrementing the largest year would overflow a signed integer, so the walk ends
            // before it.
            if (y == maxyear) return false;
            ++y;
            restart(1);
            continue;
        }
        if (std::uint32_t(nm) != mo) restart(std::uint32_t(nm));
        probe.setdatetime(y, std::uint8_t(mo), 1, 0, 0, 0, 0);
        std::uint32_t const dim = probe.getdaysinmonth();
        // The weekday is computed once per month and then stepped with the day. If the first is a
        // Wednesday (3), day 15 gives (3 + 14) mod 7 = 3, a Wednesday again.
        std::uint32_t dow = (std::uint32_t(probe.getdow()) + d - 1) % 7;
        if (lim.bydate) {
            probe.setdatetime(y, std::uint8_t(mo), std::uint8_t(d), std::uint8_t(h), std::uint8_t(mi), 0, 0);
            // The probe is the earliest moment the cursor can still yield, so once it reaches the
            // stop date the remaining days need no look. The candidate itself is tested again
            // below, as the stop date may fall within the month.
            if (probe >= stop_) return false;
        }
        for (; d <= dim; ++d, dow = (dow + 1) % 7) {
            if (m.admitsday(d, dow, dim)) {
                for (int hh = nextbit(m.hours, h); hh >= 0 && hh <= 23; hh = nextbit(m.hours, std::uint32_t(hh) + 1)) {
                    // The minute bound holds only in the cursor's own hour; later hours begin at
                    // minute 0. From 10:45 with minutes 0 and 30, hour 10 has nothing left and
                    // hour 11 yields 11:00.
                    int const mm = nextbit(m.minutes, std::uint32_t(hh) == h ? mi : 0);
                    if (mm < 0 || mm > 59) continue;
                    // Equal hour and minute are not enough, since a later day can match them too;
                    // own tells whether the cursor has left the starting day.
                    bool const same = own && std::uint32_t(hh) == h && std::uint32_t(mm) == mi;
                    n = c;
                    n.setdatetime(y, std::uint8_t(mo), std::uint8_t(d), std::uint8_t(hh), std::uint8_t(mm),
                                  same ? c.getsecond() : 0, same ? c.getmisec() : 0);
                    // Candidates come in ascending order, so if this one is not before the stop
                    // date, no later one is.
                    return !(lim.bydate && n >= stop_);
                }
            }
            h = 0;
            mi = 0;
            own = false;
        }
        if (mo == 12) {
            if (y == maxyear) return false;
            ++y;
            restart(1);
        } else {
            restart(mo + 1);
        }
    }
}

// The mirror of seekforward: the cursor only moves back, and smaller units go to their highest
// values when a larger one changes, so the first minute admitted is the latest.
bool schedule_t::seekbackward(masks_t const & m, date_t const & c, limit_t const & lim, date_t & n) const {
    std::int32_t y = c.getyear();
    std::uint32_t mo = c.getmonth(), d = c.getdom(), h = c.gethour(), mi = c.getminute();
    bool own = true;
    // Day 31 stands for the month's last day until the month is known.
    auto restart = [&](std::uint32_t month) {
        mo = month;
        d = 31;
        h = 23;
        mi = 59;
        own = false;
    };
    date_t probe(c);
    for (;;) {
        if (!getnoyears()) {
            std::uint32_t v = 0;
            // The year set has no members below 0, so a negative year ends the walk here.
            if (y < 0 || !years_.getmaxle(std::uint32_t(y), v)) return false;
            if (std::int32_t(v) != y) {
                y = std::int32_t(v);
                restart(12);
            }
        }
        if (y < lim.year) return false;
        int const nm = prevbit(m.months, mo);
        if (nm < 1) {
            if (y == minyear) return false;
            --y;
            restart(12);
            continue;
        }
        if (std::uint32_t(nm) != mo) restart(std::uint32_t(nm));
        probe.setdatetime(y, std::uint8_t(mo), 1, 0, 0, 0, 0);
        std::uint32_t const dim = probe.getdaysinmonth();
        // Turns the placeholder 31 into the real last day, for example 28 in a February of 28
        // days, before the weekday is derived from d.
        if (d > dim) d = dim;
        std::uint32_t dow = (std::uint32_t(probe.getdow()) + d - 1) % 7;
        if (lim.bydate) {
            // Uses the very end of the cursor's minute, the latest moment it could yield. If even
            // that is not after the start date, nothing earlier can be.
            probe.setdatetime(y, std::uint8_t(mo), std::uint8_t(d), std::uint8_t(h), std::uint8_t(mi), 59, 999);
            if (probe <= start_) return false;
        }
        // d is unsigned, but the loop ends when it reaches 0 and so never wraps. Adding 6 modulo 7
        // steps the weekday back one without going below zero.
        for (; d >= 1; --d, dow = (dow + 6) % 7) {
            if (m.admitsday(d, dow, dim)) {
                // Hour 0 must end the loop explicitly: 0 - 1 in unsigned arithmetic is huge,
                // prevbit would take the whole mask for it, and the hours would start over from
                // the latest.
                for (int hh = prevbit(m.hours, h); hh >= 0;
                     hh = hh > 0 ? prevbit(m.hours, std::uint32_t(hh) - 1) : -1) {
                    int const mm = prevbit(m.minutes, std::uint32_t(hh) == h ? mi : 59);
                    if (mm < 0) continue;
                    bool const same = own && std::uint32_t(hh) == h && std::uint32_t(mm) == mi;
                    n = c;
                    n.setdatetime(y, std::uint8_t(mo), std::uint8_t(d), std::uint8_t(hh), std::uint8_t(mm),
                                  same ? c.getsecond() : 59, same ? c.getmisec() : 0);
                    return !(lim.bydate && n <= start_);
                }
            }
            h = 23;
            mi = 59;
            own = false;
        }
        if (mo == 1) {
            if (y == minyear) return false;
            --y;
            restart(12);
        } else {
            restart(mo - 1);
        }
    }
}

// ---- the searches ---------------------------------------------------------------------

schedhook_t schedule_t::acceptafter(date_t const &, date_t &) const { return sch_accept; }

// Both base hooks accept unconditionally and leave the candidate as it is. getcount depends on
// this when it adds up the rest of a day for a plain schedule_t without asking the hook.
schedhook_t schedule_t::acceptbefore(date_t const &, date_t &) const { return sch_accept; }

// c is taken by value because it moves on after each candidate the hook passes over.
bool schedule_t::searchforward(date_t c, limit_t const & lim, date_t & result) const {
    masks_t const m(*this);
    for (;;) {
        date_t n(c);
        if (!seekforward(m, c, lim, n)) break;
        // The hook works on a copy, so that comparing it with n afterwards shows whether the
        // candidate was moved.
        date_t hooked(n);
        schedhook_t const answer = acceptafter(c, hooked);
        if (answer == sch_accept) {
            // The result is the date as the hook left it, which may differ from the candidate the
            // sets produced.
            result = hooked;
            result.setflag(date_t::markedflag, false);
            return true;
        }
        // sch_end, like any value other than sch_accept and sch_continue, ends the search without
        // an instance.
        if (answer != sch_continue) break;
        // Go on from where the hook moved the candidate, or past it.
        if (hooked > n)
            c = hooked;
        else if (!shifted(n, 1, itv_minute, c))
            break;
    }
    fail(result);
    return false;
}

bool schedule_t::searchbackward(date_t c, limit_t const & lim, date_t & result) const {
    masks_t const m(*this);
    for (;;) {
        date_t n(c);
        if (!seekbackward(m, c, lim, n)) break;
        date_t hooked(n);
        schedhook_t const answer = acceptbefore(c, hooked);
        if (answer == sch_accept) {
            result = hooked;
            result.setflag(date_t::markedflag, false);
            return true;
        }
        if (answer != sch_continue) break;
        // Only an earlier date is followed. A hook that leaves the candidate alone or moves it
        // later makes the search step back one minute, so the walk always progresses.
        if (hooked < n)
            c = hooked;
        else if (!shifted(n, -1, itv_minute, c))
            break;
    }
    fail(result);
    return false;
}

bool schedule_t::forwardstart(date_t const & from, date_t & c) const {
    // A search from before the start looks from the start, as first does.
    if (!shifted(from, 1, itv_minute, c)) return false;
    // With the start at 10:00 and from at 09:00, c is first 09:01 and then becomes 10:01. The
    // minute added keeps the search strictly after the start date.
    if (c <= start_ && !shifted(start_, 1, itv_minute, c)) return false;
    return c > start_ && c < stop_;
}

bool schedule_t::backwardstart(date_t const & from, date_t & c) const {
    if (!shifted(from, -1, itv_minute, c)) return false;
    // A from beyond the stop date is brought back to one minute before it, which also lets last
    // search from the stop date itself.
    if (c >= stop_ && !shifted(stop_, -1, itv_minute, c)) return false;
    return c > start_ && c < stop_;
}

bool schedule_t::after(date_t const & from, date_t & result) const {
    date_t c(from);
    if (!admitsany() || !forwardstart(from, c)) {
        fail(result);
        return false;
    }
    // The span is measured from the adjusted start c, so a from long before the start date uses up
    // none of it. from is no longer read once result is written, so both may be the same date.
    return searchforward(c, forwardlimit(c, true), result);
}

bool schedule_t::before(date_t const & from, date_t & result) const {
    date_t c(from);
    if (!admitsany() || !backwardstart(from, c)) {
        fail(result);
        return false;
    }
    return searchbackward(c, backwardlimit(c, true), result);
}

date_t schedule_t::found(bool ok, date_t const & result) { return ok ? result : date_t(date_t::markedflag); }

date_t schedule_t::after(date_t const & from) const {
    date_t r(from);
    bool const ok = after(from, r);
    return found(ok, r);
}

date_t schedule_t::before(date_t const & from) const {
    date_t r(from);
    bool const ok = before(from, r);
    return found(ok, r);
}

bool schedule_t::first(date_t & result) const { return after(start_, result); }
bool schedule_t::last(date_t & result) const { return before(stop_, result); }
date_t schedule_t::first() const { return after(start_); }
date_t schedule_t::last() const { return before(stop_); }
bool schedule_t::nextinstance(date_t & result) const { return after(date_t::getnow(true), result); }
bool schedule_t::previnstance(date_t & result) const { return before(date_t::getnow(true), result); }
date_t schedule_t::nextinstance() const { return after(date_t::getnow(true)); }
date_t schedule_t::previnstance() const { return before(date_t::getnow(true)); }

// Finds instances one after another, n + 1 searches in all, so the cost grows with n. Each search
// resumes one minute after the previous instance.
bool schedule_t::instance(std::uint32_t n, date_t & result) const {
    date_t c(start_);
    if (!admitsany() || !forwardstart(start_, c)) {
        fail(result);
        return false;
    }
    // One span for the whole walk, from the start.
    limit_t const lim = forwardlimit(c, true);
    date_t x(c);
    for (std::uint32_t i = 0;; ++i) {
        // The step to the next minute is skipped for the wanted instance, which may lie in the
        // last minute a date can hold and must not fail because of it.
        if (!searchforward(c, lim, x) || (i < n && !shifted(x, 1, itv_minute, c))) {
            fail(result);
            return false;
        }
        if (i == n) break;
    }
    // Written only on success; intermediate instances stay in x, so a failed lookup changes
    // nothing but the marked flag.
    result = x;
    return true;
}

bool schedule_t::rinstance(std::uint32_t n, date_t & result) const {
    date_t c(start_);
    if (!admitsany() || !backwardstart(stop_, c)) {
        fail(result);
        return false;
    }
    limit_t const lim = backwardlimit(c, true);
    date_t x(c);
    for (std::uint32_t i = 0;; ++i) {
        // As in instance, the limit stays fixed over the whole walk and no step is taken past the
        // wanted instance.
        if (!searchbackward(c, lim, x) || (i < n && !shifted(x, -1, itv_minute, c))) {
            fail(result);
            return false;
        }
        if (i == n) break;
    }
    result = x;
    return true;
}

date_t schedule_t::instance(std::uint32_t n) const {
    date_t r(start_);
    bool const ok = instance(n, r);
    return found(ok, r);
}

date_t schedule_t::rinstance(std::uint32_t n) const {
    date_t r(start_);
    bool const ok = rinstance(n, r);
    return found(ok, r);
}

std::uint32_t schedule_t::getcount() const {
    date_t c(start_);
    if (!admitsany() || !forwardstart(start_, c)) return 0;
    limit_t const lim = forwardlimit(c, true);
    // Without hooks of a derived class every minute the sets admit on a
    // day that holds an instance is one, so the rest of such a day counts
    // at once when its last minute lies before the stop date.
    bool const wholedays = typeid(*this) == typeid(schedule_t);
    masks_t const m(*this);
    // Neither can be -1, since admitsany has found the hours and minutes non-empty.
    int const lasthour = prevbit(m.hours, 23), lastminute = prevbit(m.minutes, 59);
    std::uint64_t const perhour = std::uint64_t(std::popcount(m.minutes));
    constexpr std::uint64_t most = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t count = 0;
    date_t x(c);
    while (count < most && searchforward(c, lim, x)) {
        ++count;
        if (wholedays) {
            date_t end(x);
            end.settime(std::uint8_t(lasthour), std::uint8_t(lastminute), 0, 0);
            // When x already lies in or after the day's last admitted minute nothing remains to
            // add. When the stop date cuts the day short, the instances are counted one at a time
            // instead.
            if (end > x && end < stop_) {
                std::uint32_t const h = x.gethour(), mi = x.getminute();
                std::uint64_t const laterhours = h >= 23 ? 0 : std::uint64_t(std::popcount(m.hours >> (h + 1)));
                std::uint64_t const laterminutes = mi >= 59 ? 0 : std::uint64_t(std::popcount(m.minutes >> (mi + 1)));
                // With hours 9 to 17, minutes 0 and 30 and x at 10:00, one minute remains in the
                // hour and seven hours follow with two each: 1 + 7 * 2 = 15, besides x itself.
                // Moving x to 17:30 makes the search resume after them.
                count += laterminutes + laterhours * perhour;
                x = end;
            }
        }
        if (!shifted(x, 1, itv_minute, c)) break;
    }
    // The 64-bit counter may pass the 32-bit maximum by part of a day, so the answer is capped
    // there.
    return std::uint32_t(count < most ? count : most);
}

void schedule_t::setcount(std::uint32_t n) {
    date_t c(start_);
    if (!shifted(start_, 1, itv_minute, c)) return;
    // Set before the early returns, so a count of zero, or a schedule without instances, ends one
    // minute after the start.
    stop_ = c;
    if (n == 0 || !admitsany()) return;
    // No stop date while the instances are counted: the span or the year
    // set bounds the walk.
    limit_t const lim = forwardlimit(c, false);
    date_t x(c);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!searchforward(c, lim, x) || !shifted(x, 1, itv_minute, c)) return;
        // Moved with each instance found, so when the walk ends early the stop date already sits
        // one minute after the last one. The search does not read it, as its limit ignores the
        // stop date.
        stop_ = c;
    }
}

bool schedule_t::findafter(date_t const & from, std::uint32_t count, interval_t unit, date_t & result) const {
    date_t c(from);
    if (!admitsany() || !forwardstart(from, c)) {
        fail(result);
        return false;
    }
    limit_t const lim = forwardlimit(c, true);
    // No instance lies count units after from before this date: the walk
    // may jump there once it has passed over a near one.
    date_t far(from);
    // The bound on count keeps the cast to a signed number from overflowing. If the jump date
    // cannot be formed, the walk still works, passing over the instances one by one.
    bool const canjump = count > 1 && count - 1 <= std::uint32_t(maxyear) &&
                         shifted(from, std::int32_t(count - 1), unit, far) &&
                         ((unit != itv_month && unit != itv_year) || shifted(far, -2, itv_day, far));
    date_t x(c);
    for (;;) {
        if (!searchforward(c, lim, x)) {
            fail(result);
            return false;
        }
        std::int32_t const dist = x.subasinterval(from, unit);
        // An instance at distance 0 is taken too. With count 3 in days, those at distance 1 and 2
        // are passed over and one at 3 or more is the result. The test for dist <= 0 comes first,
        // so the cast never sees a negative number.
        if (dist <= 0 || std::uint32_t(dist) >= count) break;
        if (!shifted(x, 1, itv_minute, c)) {
            fail(result);
            return false;
        }
        // Jumps only ahead; when c is already beyond far, going back would find the same instances
        // again.
        if (canjump && far > c) c = far;
    }
    result = x;
    return true;
}

bool schedule_t::findbefore(date_t const & from, std::uint32_t count, interval_t unit, date_t & result) const {
    date_t c(from);
    if (!admitsany() || !backwardstart(from, c)) {
        fail(result);
        return false;
    }
    limit_t const lim = backwardlimit(c, true);
    date_t far(from);
    bool const canjump = count > 1 && count - 1 <= std::uint32_t(maxyear) &&
                         shifted(from, -std::int32_t(count - 1), unit, far) &&
                         ((unit != itv_month && unit != itv_year) || shifted(far, 2, itv_day, far));
    date_t x(c);
    for (;;) {
        if (!searchbackward(c, lim, x)) {
            fail(result);
            return false;
        }
        // The operands are swapped compared with findafter, so that an earlier instance again has
        // a positive distance.
        std::int32_t const dist = from.subasinterval(x, unit);
        if (dist <= 0 || std::uint32_t(dist) >= count) break;
        if (!shifted(x, -1, itv_minute, c)) {
            fail(result);
            return false;
        }
        if (canjump && far < c) c = far;
    }
    result = x;
    return true;
}

bool schedule_t::findextrema(bool strict, date_t const & d, date_t & previous, date_t & next) const {
    date_t later(d), earlier(d);
    // The searches move a minute off their date, so starting a minute beyond d on each side brings
    // them back to d's own minute: for 10:00, before(10:01) looks from 10:00. An instance in that
    // minute is then both previous and next.
    if (!strict && (!shifted(d, 1, itv_minute, later) || !shifted(d, -1, itv_minute, earlier))) {
        fail(previous);
        fail(next);
        return false;
    }
    // Both searches run before the results are combined, so each output holds its own instance or
    // mark even when the other side has none.
    bool const p = before(later, previous);
    bool const n = after(earlier, next);
    return p && n;
}

bool schedule_t::serialize(packetbuf_t &, bool) const noexcept { return false; }

bool schedule_t::deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

}  // namespace kvn
