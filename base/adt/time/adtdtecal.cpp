// The calendar members of date_t: leap years and lengths, weekdays, blocks of
// seven days, week rows and the setters that move a date to a boundary. All
// of them read the fields as they stand, in whole days: the zone and the
// time of day never enter a calendar question.
#include <algorithm>

#include "adt/time/adtdte.h"

namespace kvn {

namespace {

// Turns year, month and day into a running day index through dayindex and answers most questions
// with arithmetic modulo 7 on it. Weekdays are numbers from 0 to 6, and the row functions measure
// them from a first weekday that the caller picks. A row query steps back to the start of the row
// with rowstartindex and counts from row 1 of the year; getrowdate goes the other way, from year,
// row and weekday to a date. The setters that move to a neighbouring year, month or block shift
// the date first and then snap it to the boundary.
constexpr std::uint32_t weekday(dow_t d) noexcept { return static_cast<std::uint32_t>(d); }

}  // namespace

void date_t::chkdow(dow_t dow) {
    // The modulo 7 formulas below add 7 and then subtract a weekday in unsigned arithmetic, so a
    // value above 7 could wrap below zero; public entry points check their weekdays here first.
    if (weekday(dow) > 6) KVN_RAISE(err_range);
}

// ---- lengths and counts ---------------------------------------------------------

std::int32_t date_t::getleapdays() const noexcept { return static_cast<std::int32_t>(leapdaysto(year_)); }

std::uint32_t date_t::getdayofyear() const noexcept {
    // The + 1 makes 1 January day 1. 1 March comes out as 60 in a common year and 61 in a leap
    // year.
    return static_cast<std::uint32_t>(dayindex(year_, month_, day_) - dayindex(year_, 1, 1) + 1);
}

double date_t::getdayage() const noexcept {
    // floor(jd + 0.5): the day index plus the day number of its midnight
    // plus a half.
    return static_cast<double>(dayindex(year_, month_, day_) + 1721119);
}

// ---- weekdays -----------------------------------------------------------------------

dow_t date_t::getdow() const noexcept { return dowofindex(dayindex(year_, month_, day_)); }
dow_t date_t::getyearstartdow() const noexcept { return dowofindex(dayindex(year_, 1, 1)); }
dow_t date_t::getyearenddow() const noexcept { return dowofindex(dayindex(year_, 12, 31)); }
dow_t date_t::getmonthstartdow() const noexcept { return dowofindex(dayindex(year_, month_, 1)); }
dow_t date_t::getmonthenddow() const noexcept { return dowofindex(dayindex(year_, month_, getdaysinmonth())); }

std::uint32_t date_t::getordbydow(dow_t first, dow_t dow) {
    chkdow(first);
    chkdow(dow);
    // Adding 7 before subtracting keeps the unsigned difference from wrapping. With first 1 and
    // dow 0 this is (0 + 7 - 1) % 7 + 1 = 7, the last place in the row.
    return (weekday(dow) + 7 - weekday(first)) % 7 + 1;
}

dow_t date_t::getdowbyord(dow_t first, std::uint32_t ord) {
    chkdow(first);
    if (ord < 1 || ord > 7) KVN_RAISE(err_index);
    // Inverse of getordbydow: first 1 and ord 7 give (7 + 1 - 1) % 7 = 0.
    return static_cast<dow_t>((ord + weekday(first) - 1) % 7);
}

namespace {

// How many days of weekday dow a run of length days holds whose first day
// is the weekday start.
std::uint32_t countdows(std::uint32_t length, std::uint32_t start, std::uint32_t dow) noexcept {
    // Day number, from 1, of the first match in the run. For length 31, start 3 and dow 1 it is 6,
    // and the next line gives (31 - 6) / 7 + 1 = 4: days 6, 13, 20 and 27. The run must hold at
    // least seven days, or length - first could wrap.
    std::uint32_t const first = (dow + 7 - start) % 7 + 1;
    return (length - first) / 7 + 1;
}

}  // namespace

std::uint32_t date_t::getdowsinyear(dow_t dow) const {
    chkdow(dow);
    return countdows(getdaysinyear(), weekday(getyearstartdow()), weekday(dow));
}

std::uint32_t date_t::getdowsinmonth(dow_t dow) const {
    chkdow(dow);
    return countdows(getdaysinmonth(), weekday(getmonthstartdow()), weekday(dow));
}

// ---- blocks -----------------------------------------------------------------------------

std::uint32_t date_t::getweekenddom() const noexcept { return std::min(getweekstartdom() + 6, getdaysinmonth()); }

std::uint32_t date_t::getweekstartdom(std::uint32_t week) const {
    if (week < 1 || week > 5) KVN_RAISE(err_index);
    std::uint32_t const start = 7 * week - 6;
    // Blocks start on days 1, 8, 15, 22 and 29. A February of 28 days has no day 29, so week 5
    // falls back to 22 and means the same block as week 4.
    return start > getdaysinmonth() ? start - 7 : start;
}

std::uint32_t date_t::getweekenddom(std::uint32_t week) const {
    if (week < 1 || week > 5) KVN_RAISE(err_index);
    return std::min(7 * week, getdaysinmonth());
}

double date_t::getweekjdno(double & offset) const noexcept {
    std::uint32_t const start = getweekstartdom();
    // Whole days from the start of the block to this date; the returned Julian date is that of the
    // block's first day at time zero, so the time of day is in neither result.
    offset = static_cast<double>(day_ - start);
    return julian(year_, month_, static_cast<std::uint8_t>(start), 0, 0, 0, 0);
}

// ---- rows ---------------------------------------------------------------------------------

std::uint32_t date_t::getrowsingrid(dow_t first, std::int32_t year) {
    chkdow(first);
    std::uint32_t const ord = getordbydow(first, dowofindex(dayindex(year, 1, 1)));
    // A year has 53 rows when 1 January is the fourth day of its row, or the third in a leap year.
    // With rows starting on Monday, these are years that begin on Thursday, and leap years that
    // begin on Wednesday.
    return ord == 4 || (ord == 3 && isleapyear(year)) ? 53 : 52;
}

std::int64_t date_t::rowstartindex(dow_t first, std::int64_t i) noexcept {
    // Steps back 0 to 6 days to the nearest day whose weekday is first; a day that already starts
    // a row stays put.
    return i - (weekday(dowofindex(i)) + 7 - weekday(first)) % 7;
}

std::int64_t date_t::firstrowindex(dow_t first, std::int32_t year) noexcept {
    // Row 1 can begin in the old year: if 1 January is fourth in its row, the row starts on 29
    // December. If it is fifth, row 1 starts on 4 January itself.
    return rowstartindex(first, dayindex(year, 1, 4));
}

// Row 1 is the row holding 4 January; the days before it lie in the last
// row of the year before, the rows past the year's count are row 1 of the
// next. The years a row belongs to wrap at the ends of the 32-bit range.
std::uint32_t date_t::rowof(dow_t first, std::int64_t i, std::int32_t & year) noexcept {
    // On entry, year must be the calendar year of day i; on return it is the year the row belongs
    // to, which can differ by one.
    std::int64_t const r1 = firstrowindex(first, year);
    if (i < r1) {
        year = static_cast<std::int32_t>(std::int64_t(year) - 1);
        return getrowsingrid(first, year);
    }
    // Both indexes are row starts, so their difference is a multiple of 7. A day 364 days after r1
    // gets row 53, which in a year of 52 rows becomes row 1 of the next year.
    std::uint32_t const row = static_cast<std::uint32_t>((rowstartindex(first, i) - r1) / 7 + 1);
    if (row > getrowsingrid(first, year)) {
        year = static_cast<std::int32_t>(std::int64_t(year) + 1);
        return 1;
    }
    return row;
}

std::uint32_t date_t::getrow(dow_t first, std::int32_t & year) const {
    chkdow(first);
    // rowof reads year as well as writing it, so it must hold this date's own year before the
    // call.
    year = year_;
    return rowof(first, dayindex(year_, month_, day_), year);
}

date_t date_t::getrowstart(dow_t first) const {
    chkdow(first);
    std::int64_t const i = dayindex(year_, month_, day_);
    date_t d(*this);
    d.shiftms(rowstartindex(first, i) - i, 0);
    return d;
}

date_t date_t::getrowend(dow_t first) const {
    chkdow(first);
    std::int64_t const i = dayindex(year_, month_, day_);
    date_t d(*this);
    d.shiftms(rowstartindex(first, i) + 6 - i, 0);
    return d;
}

date_t date_t::getrowstart(dow_t first, std::int32_t year, std::uint32_t row) {
    return getrowdate(first, year, row, first);
}

date_t date_t::getrowend(dow_t first, std::int32_t year, std::uint32_t row) {
    return getrowdate(first, year, row, getdowbyord(first, 7));
}

date_t date_t::getrowdate(dow_t first, std::int32_t year, std::uint32_t row, dow_t dow) {
    // getordbydow checks both weekdays, which is why the static getrowstart can pass first on
    // unchecked. It must run before getrowsingrid and firstrowindex use first.
    std::uint32_t const ord = getordbydow(first, dow);
    if (row < 1 || row > getrowsingrid(first, year)) KVN_RAISE(err_index);
    date_t d(unbiased_t{}, getsystz(), 0, 1, 1, 0, 0, 0, 0);
    // Row 2 and ord 3 land 7 + 2 = 9 days after the start of row 1, so a date in row 1 or in the
    // last row may lie in a neighbouring calendar year.
    if (!d.setmoment({firstrowindex(first, year) + 7 * (std::int64_t(row) - 1) + (ord - 1), 0})) KVN_RAISE(err_range);
    return d;
}

std::int32_t date_t::getrowdiff(dow_t first, date_t const & other) const {
    chkdow(first);
    std::int64_t const a = rowstartindex(first, dayindex(year_, month_, day_));
    std::int64_t const b = rowstartindex(first, dayindex(other.year_, other.month_, other.day_));
    // Compares rows rather than days: two neighbouring days on either side of a row boundary
    // differ by 1, two days of one row by 0. The result is positive when this date is in the later
    // row.
    return static_cast<std::int32_t>((a - b) / 7);
}

// ---- boundary setters ---------------------------------------------------------------------

void date_t::setyearstart(std::int32_t year) noexcept {
    year_ = year;
    setyearstart();
}

void date_t::setyearend(std::int32_t year) noexcept {
    year_ = year;
    setyearend();
}

void date_t::setprioryearend() {
    addinterval(-1, itv_year);
    setyearend();
}

void date_t::setnextyearstart() {
    addinterval(1, itv_year);
    setyearstart();
}

void date_t::setmonthstart(std::uint8_t month) noexcept {
    // With the day at 1 before ensurevalid runs, a day such as 31 cannot clash with a shorter new
    // month.
    day_ = 1;
    month_ = month;
    ensurevalid();
}

void date_t::setmonthend(std::uint8_t month) noexcept {
    setvalid(month_, month);
    setmonthend();
}

void date_t::setpriormonthend() {
    // Months differ in length, so the last day has to be looked up after the shift.
    addinterval(-1, itv_month);
    setmonthend();
}

void date_t::setnextmonthstart() {
    addinterval(1, itv_month);
    setmonthstart();
}

// getweekstartdom raises before the assignment, so a bad week number leaves the day as it was.
void date_t::setweekstart(std::uint32_t week) { day_ = static_cast<std::uint8_t>(getweekstartdom(week)); }

void date_t::setweekend(std::uint32_t week) { day_ = static_cast<std::uint8_t>(getweekenddom(week)); }

void date_t::setpriorweekend() {
    addinterval(-1, itv_week);
    setweekend();
}

void date_t::setnextweekstart() {
    addinterval(1, itv_week);
    setweekstart();
}

// ---- weekday setters ----------------------------------------------------------------------

void date_t::setnext(dow_t dow, bool strict) {
    chkdow(dow);
    // Days forward to dow: from weekday 5 to weekday 1 it is (1 + 7 - 5) % 7 = 3. A result of 0
    // means the date is already on dow, and strict then moves it a full week.
    std::uint32_t n = (weekday(dow) + 7 - weekday(getdow())) % 7;
    if (n == 0) {
        if (!strict) return;
        n = 7;
    }
    shiftms(n, 0);
}

void date_t::setprior(dow_t dow, bool strict) {
    chkdow(dow);
    std::uint32_t n = (weekday(getdow()) + 7 - weekday(dow)) % 7;
    if (n == 0) {
        if (!strict) return;
        n = 7;
    }
    // The cast comes before the minus because negating the unsigned n would give a huge positive
    // count.
    shiftms(-std::int64_t(n), 0);
}

void date_t::setdate(std::int32_t year, std::uint8_t month, std::uint8_t nth, dow_t dow) {
    chkdow(dow);
    std::uint32_t const n = std::clamp<std::uint32_t>(nth, 1, 5);
    // The new month must be in place before its first weekday and its length are read below.
    setdate(year, month, 1);
    // For a month starting on weekday 3, dow 1 and nth 2, this is 5 + 14 - 6 = 13. With nth 5 it
    // is 34, past the end, and one step back gives 27, so 5 means the last such weekday. The
    // largest value is 35, so a single step is enough for a month of any length.
    std::uint32_t day = (weekday(dow) + 7 - weekday(getmonthstartdow())) % 7 + 7 * n - 6;
    if (day > getdaysinmonth()) day -= 7;
    day_ = static_cast<std::uint8_t>(day);
}

void date_t::setdatetime(std::int32_t year, std::uint8_t month, std::uint8_t nth, dow_t dow, std::uint8_t hour,
                         std::uint8_t minute, std::uint8_t second, std::uint16_t ms) {
    setdate(year, month, nth, dow);
    settime(hour, minute, second, ms);
}

}  // namespace kvn
