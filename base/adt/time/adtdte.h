// date_t: a calendar date and time of day with millisecond resolution and the
// offset (bias) of its time zone. Call records, diary events, log names, file
// dates and stored records carry dates; they are compared, shifted, converted
// between zones, serialised as a Julian day number and turned into text by
// datestr_t. The calendar is the Gregorian one for every year, year 0 and the
// years before it included.
//
// The fields are the wall-clock time in the date's zone; the bias is local
// time minus UTC in days. The calendar members (weekdays, weeks, boundaries,
// week rows, adtdtecal.cpp) read the fields as they stand and never convert.
// Arithmetic, comparisons and differences work in whole milliseconds, so a
// date built from whole milliseconds keeps them through every conversion,
// a shift and a serialised form.
#pragma once

#include "adt/time/adtprd.h"
#include "adt/types/adtbia.h"

namespace kvn {

// The day of the week.
enum dow_t : std::uint32_t {
    dow_sun = 0,
    dow_mon = 1,
    dow_tue = 2,
    dow_wed = 3,
    dow_thu = 4,
    dow_fri = 5,
    dow_sat = 6,
};

class KVN_API date_t : public object_t {
    KVN_ROOT_IDENTITY(tid_date)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared default date, built on first use.
    static date_t const & sample();

    // The flag that ismarked reads, and the two bits the serialised form
    // uses, which no date ever holds.
    static constexpr std::uint32_t markedflag = 2;
    static constexpr std::uint32_t sysbiasflag = 1;
    static constexpr std::uint32_t hasbiasflag = 4;
    static constexpr std::uint32_t formflags = sysbiasflag | hasbiasflag;
    // The largest bias a date takes, in days either way: no zone lies a
    // whole day away from UTC.
    static constexpr double maxbias = 1.0;

    // ---- construction ----
    // Every constructor that does not copy a date reads the system zone's
    // bias and raises err_range when it cannot be read.
    //
    // 1 January of year 0, 00:00:00.000, the flags given (less bits 0 and 2)
    // and the system zone's current bias.
    explicit date_t(std::uint32_t flags = 0);
    date_t(date_t const & other) noexcept = default;
    // The fields given, validated (clamped, never carried); flags 0.
    date_t(std::int32_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour = 0, std::uint8_t minute = 0,
           std::uint8_t second = 0, std::uint16_t ms = 0);
    // The default date with the flags, then setjdno(jdno).
    date_t(double jdno, std::uint32_t flags);
    // The default date, then setdate(year, month, nth, dow).
    date_t(std::int32_t year, std::uint8_t month, std::uint8_t nth, dow_t dow);
    // A copy of d, then adddays(days), addperiod(p) or addinterval(n, unit).
    date_t(date_t const & d, double days);
    date_t(date_t const & d, period_t const & p);
    date_t(date_t const & d, std::int32_t n, interval_t unit);
    virtual ~date_t();

    date_t & operator=(date_t const & other) noexcept = default;

    // ---- fields ----
    std::int32_t getyear() const noexcept { return year_; }
    std::uint8_t getmonth() const noexcept { return month_; }
    std::uint8_t getdom() const noexcept { return day_; }
    std::uint8_t gethour() const noexcept { return hour_; }
    std::uint8_t getminute() const noexcept { return minute_; }
    std::uint8_t getsecond() const noexcept { return second_; }
    std::uint16_t getmisec() const noexcept { return ms_; }

    // Each stores what it is given, then validates every field.
    void setyear(std::int32_t year) noexcept;
    void setmonth(std::uint8_t month) noexcept;
    void setdom(std::uint8_t day) noexcept;
    void sethour(std::uint8_t hour) noexcept;
    void setminute(std::uint8_t minute) noexcept;
    void setsecond(std::uint8_t second) noexcept;
    void setmisec(std::uint16_t ms) noexcept;
    void setdate(std::int32_t year, std::uint8_t month, std::uint8_t day) noexcept;
    // The hour stays.
    void settime(std::uint8_t minute, std::uint8_t second, std::uint16_t ms) noexcept;
    void settime(std::uint8_t hour, std::uint8_t minute, std::uint8_t second, std::uint16_t ms) noexcept;
    void setdatetime(std::int32_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
                     std::uint8_t second, std::uint16_t ms) noexcept;

    // ---- Julian day number: days since noon of 24 November -4713, the time
    // of day as the fraction, from the fields as they stand (the bias does
    // not enter it) ----
    double getjdno() const noexcept;
    // Every field from the day number, rounded to the nearest millisecond;
    // flags and bias stay. Raises err_range, changing nothing, for a number
    // that is not finite or lies outside the years a date holds.
    void setjdno(double jdno);
    // The same, then setflags(flags).
    void setjdno(double jdno, std::uint32_t flags);

    // ---- flags ----
    std::uint32_t getflags() const noexcept { return flags_; }
    // True when any bit of mask is set.
    bool getflag(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    // Store the word (the bits of mask), less bits 0 and 2.
    void setflags(std::uint32_t flags) noexcept { flags_ = flags & ~formflags; }
    void setflag(std::uint32_t mask, bool on) noexcept;
    bool ismarked() const noexcept { return getflag(markedflag); }

    // ---- zones ----
    double getbias() const noexcept { return bias_; }
    // None of the bias setters moves the fields. setbias raises err_range,
    // changing nothing, for a bias that is not finite or lies more than
    // maxbias days from 0; setlocalbias raises err_range when the zone
    // cannot be read.
    void setbias(double bias);
    void setlocalbias();
    void setutcbias() noexcept { bias_ = 0.0; }
    // UTC: a bias of exactly 0. Local: exactly the system zone's current
    // bias (islocal raises err_range when the zone cannot be read).
    bool isutc() const noexcept { return bias_ == 0.0; }
    bool islocal() const;
    // When other is local, whether this date is local; else whether it is UTC.
    bool haszoneof(date_t const & other) const;
    // Convert in place (the instant stays, the fields and bias change) and
    // answer this date. makelocal takes the system zone's current bias;
    // makezoneof takes other's bias. Raise err_range, changing nothing, when
    // the converted date falls outside the years a date holds (or, for
    // makelocal, when the zone cannot be read).
    date_t & makeutc();
    date_t & makelocal();
    date_t & makezoneof(date_t const & other);
    // Converted copies; a plain copy when already in that zone.
    date_t asutc() const;
    date_t aslocal() const;
    // A copy in other's zone, whatever its bias.
    date_t aszoneof(date_t const & other) const;
    // The system zone's current bias in days; raises err_range when the zone
    // cannot be read.
    static double getsystz();

    // ---- the current time (raise err_range when the clock cannot be read;
    // the local forms also when the zone cannot be read) ----
    static date_t getnow(bool utc);
    static date_t getutcnow();
    static date_t getlocalnow();
    // The current time as the wall-clock time of the zone with that bias
    // (err_range also for a bias setbias refuses).
    static date_t getbiasnow(double bias);
    // The current UTC time plus p.
    static date_t getnowplus(period_t const & p);
    void setnow(bool utc);
    // Milliseconds since the last UTC midnight.
    static std::uint32_t gettickcount();
    // The current UTC time as upper-case hexadecimal fields joined without
    // separators: year (4 digits at least), month, day, hour, minute, second
    // (2 each) and millisecond (3): 07D7030F0E050907B.
    static string_t gettimestamp();

    // ---- shared dates, built on first use with the zone's bias then ----
    // 1 January -2147483647, 00:00.
    static date_t const & getbot();
    // 31 December 2147483647, 00:00.
    static date_t const & geteot();
    // true: the date of Julian day number 0 (24 November -4713, 12:00);
    // false: the default date.
    static date_t const & getepoch(bool julian);
    void setbot() noexcept { *this = getbot(); }
    void seteot() noexcept { *this = geteot(); }
    // Whether this date names the same instant as the shared date.
    bool isbot() const { return *this == getbot(); }
    bool iseot() const { return *this == geteot(); }
    bool isepoch(bool julian) const { return *this == getepoch(julian); }

    // ---- arithmetic: flags and bias stay; each raises err_range, changing
    // nothing, when the result falls outside the years a date holds ----
    // days may be fractional; the shift is rounded to whole milliseconds.
    // Raises err_range for days that are not finite.
    void adddays(double const & days);
    date_t & operator+=(double const & days) {
        adddays(days);
        return *this;
    }
    date_t & operator-=(double const & days) {
        adddays(-days);
        return *this;
    }
    // The period's length in days (years and months add nothing); true.
    bool addperiod(period_t const & p);
    // n calendar units: hours, minutes, seconds and milliseconds carry into
    // the larger units; a year or month shift keeps the day unless the month
    // is shorter, when it becomes the month's last day. true. Raises
    // err_range for a unit outside the eight.
    bool addinterval(std::int32_t n, interval_t unit);
    // This date's day number becomes its difference from other, taken in
    // true instants: a span held as a date.
    date_t & operator-=(date_t const & other);

    // ---- differences (this date minus other), in true instants, whatever
    // the two zones ----
    double subasdays(date_t const & other) const noexcept;
    // Raises err_range for a unit outside the eight.
    period_t subasperiod(date_t const & other, interval_t unit) const;
    // getdiff(this, other, unit) truncated toward zero to 32 bits (held at
    // the 32-bit range); the second form is 0 for a negative difference.
    std::int32_t subasinterval(date_t const & other, interval_t unit) const;
    std::uint32_t subpastdate(date_t const & other, interval_t unit) const;

    // ---- comparison: by the instants the dates name, whatever their zones;
    // dates less than a millisecond apart are equal ----
    bias_t comparewith(date_t const & other) const noexcept;
    static bias_t compare(date_t const & a, date_t const & b) noexcept { return a.comparewith(b); }
    bool operator<(date_t const & o) const noexcept { return comparewith(o).lt(); }
    bool operator>(date_t const & o) const noexcept { return comparewith(o).gt(); }
    bool operator<=(date_t const & o) const noexcept { return comparewith(o).le(); }
    bool operator>=(date_t const & o) const noexcept { return comparewith(o).ge(); }
    bool operator==(date_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(date_t const & o) const noexcept { return comparewith(o).ne(); }
    // a < this < b when exclusive, a <= this <= b otherwise, in instants.
    bool isbetween(date_t const & a, date_t const & b, bool exclusive) const noexcept;
    // The current UTC time is later than this date.
    bool haspassed() const;
    // At least p has passed from this date to now (in p's unit).
    bool haselapsed(period_t const & p) const;

    // ---- periods and days (period_t's conversions) ----
    static double getdaysinperiod(period_t const & p) { return period_t::getdaysinperiod(p); }
    static period_t getperiodindays(double days, interval_t unit) { return period_t::getperiodindays(days, unit); }

    // ---- calendar: lengths and counts (adtdtecal.cpp) ----
    bool hasleapyear() const noexcept { return isleapyear(year_); }
    // floor(year / 4) - floor(year / 100) + floor(year / 400).
    std::int32_t getleapdays() const noexcept;
    std::uint32_t getdaysinyear() const noexcept { return hasleapyear() ? 366 : 365; }
    // The length of this date's month; 0 for a month outside 1 to 12.
    std::uint32_t getdaysinmonth() const noexcept { return getdaysinmonth(year_, month_); }
    // 1 to 366.
    std::uint32_t getdayofyear() const noexcept;
    // floor(Julian day number + 0.5): grows by one at every midnight.
    double getdayage() const noexcept;
    static constexpr std::uint32_t getweeksinyear() noexcept { return 53; }

    // ---- calendar: weekdays. Raise err_range for a weekday above 6 ----
    dow_t getdow() const noexcept;
    dow_t getyearstartdow() const noexcept;
    dow_t getyearenddow() const noexcept;
    dow_t getmonthstartdow() const noexcept;
    dow_t getmonthenddow() const noexcept;
    // The ordinal of dow in a week starting on first: 1 (first) to 7.
    static std::uint32_t getordbydow(dow_t first, dow_t dow);
    std::uint32_t getordinal(dow_t first) const { return getordbydow(first, getdow()); }
    // The weekday at ordinal ord; err_index for ord outside 1 to 7.
    static dow_t getdowbyord(dow_t first, std::uint32_t ord);
    // How many days of weekday dow the year (the month) holds.
    std::uint32_t getdowsinyear(dow_t dow) const;
    std::uint32_t getdowsinmonth(dow_t dow) const;

    // ---- calendar: blocks of seven days from 1 January or the first ----
    std::uint32_t getweekofyear() const noexcept { return (getdayofyear() - 1) / 7 + 1; }
    std::uint32_t getweekofmonth() const noexcept { return (day_ - 1u) / 7 + 1; }
    std::uint32_t getweekstartdom() const noexcept { return 7 * (getweekofmonth() - 1) + 1; }
    std::uint32_t getweekenddom() const noexcept;
    // Week 1 to 5 of this month (err_index otherwise); week 5 is the last
    // seven days when it would start past the month's end.
    std::uint32_t getweekstartdom(std::uint32_t week) const;
    std::uint32_t getweekenddom(std::uint32_t week) const;
    // The day number of 00:00 of getweekstartdom(); offset receives the days
    // from it to this date's day.
    double getweekjdno(double & offset) const noexcept;

    // ---- calendar: week rows, weeks starting on first numbered per year so
    // that row 1 holds 4 January (with Monday, the weeks of ISO 8601) ----
    static std::uint32_t getrowsingrid(dow_t first, std::int32_t year);
    // This date moved back (forward) to the first (last) day of its row;
    // the time of day stays.
    date_t getrowstart(dow_t first) const;
    date_t getrowend(dow_t first) const;
    // The row of this date, 1 to 53; year receives the year it belongs to.
    std::uint32_t getrow(dow_t first, std::int32_t & year) const;
    // The first and last day, and the day of weekday dow, of a row of year,
    // at 00:00 with the system zone's bias; err_index for a row outside 1
    // to getrowsingrid(first, year).
    static date_t getrowstart(dow_t first, std::int32_t year, std::uint32_t row);
    static date_t getrowend(dow_t first, std::int32_t year, std::uint32_t row);
    static date_t getrowdate(dow_t first, std::int32_t year, std::uint32_t row, dow_t dow);
    // Rows from other's row to this date's row, negative when this one's
    // comes first.
    std::int32_t getrowdiff(dow_t first, date_t const & other) const;

    // ---- calendar: boundary setters. They move the day, month or year; the
    // time of day, flags and bias stay ----
    void setyearstart() noexcept { setdaymonth(1, 1); }
    void setyearend() noexcept { setdaymonth(31, 12); }
    void setyearstart(std::int32_t year) noexcept;
    void setyearend(std::int32_t year) noexcept;
    void setprioryearend();
    void setnextyearstart();
    void setmonthstart() noexcept { day_ = 1; }
    void setmonthend() noexcept { day_ = std::uint8_t(getdaysinmonth()); }
    void setmonthstart(std::uint8_t month) noexcept;
    void setmonthend(std::uint8_t month) noexcept;
    void setpriormonthend();
    void setnextmonthstart();
    void setweekstart() noexcept { day_ = std::uint8_t(getweekstartdom()); }
    void setweekend() noexcept { day_ = std::uint8_t(getweekenddom()); }
    // err_index for a week outside 1 to 5.
    void setweekstart(std::uint32_t week);
    void setweekend(std::uint32_t week);
    void setpriorweekend();
    void setnextweekstart();

    // ---- calendar: weekday setters (err_range for a weekday above 6) ----
    // To the next (prior) day of weekday dow; a date already on it stays,
    // or moves a whole week when strict.
    void setnext(dow_t dow, bool strict);
    void setprior(dow_t dow, bool strict);
    // The nth (1 to 5, held to that range) weekday dow of the month; 5 is
    // the last one. The time of day stays.
    void setdate(std::int32_t year, std::uint8_t month, std::uint8_t nth, dow_t dow);
    void setdatetime(std::int32_t year, std::uint8_t month, std::uint8_t nth, dow_t dow, std::uint8_t hour,
                     std::uint8_t minute, std::uint8_t second, std::uint16_t ms);
    void setyearfirst(dow_t dow) { setdate(year_, 1, 1, dow); }
    void setyearlast(dow_t dow) { setdate(year_, 12, 5, dow); }
    void setmonthfirst(dow_t dow) { setdate(year_, month_, 1, dow); }
    void setmonthlast(dow_t dow) { setdate(year_, month_, 5, dow); }

    // ---- serialised form: the Julian day number (float8_t), the flags with
    // bit 2 set (xword_t), the bias (float8_t). serialize writes only in
    // append mode. deserialize reads the day number and the flags, then the
    // bias when bit 2 is set, none when bit 0 is set (the system zone's
    // bias) and none otherwise (0); it refuses (false, date and pos
    // unchanged) a short buffer, a day number or bias that setjdno or
    // setbias would refuse, and a system bias it cannot read.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // ---- calendar arithmetic ----
    static bool isleapyear(std::int32_t year) noexcept;
    static std::uint32_t getdaysinmonth(std::int32_t year, std::uint32_t month) noexcept;
    // The Julian day number of fields, and the fields of a day number
    // (rounded to the nearest millisecond; false, fields unchanged, for a
    // number outside the years a date holds).
    static double julian(std::int32_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                         std::uint8_t minute, std::uint8_t second, std::uint16_t ms) noexcept;
    static bool gregorian(double jdno, std::int32_t & year, std::uint8_t & month, std::uint8_t & day,
                          std::uint8_t & hour, std::uint8_t & minute, std::uint8_t & second,
                          std::uint16_t & ms) noexcept;
    // a modulo a positive b, 0 to b - 1 also for negative a.
    static std::int64_t getmodulus(std::int64_t a, std::int64_t b) noexcept;
    static dow_t getdowof(double jdno) noexcept;
    // Clamps every field into its range (never carries); the year stays.
    void ensurevalid() noexcept;
    // A difference of a and b in unit, both taken as UTC instants.
    static double getdiff(date_t const & a, date_t const & b, interval_t unit);
    // The current UTC fields of the system clock; raises err_range when it
    // cannot be read.
    static bool getutctime(std::int32_t & year, std::uint8_t & month, std::uint8_t & day, std::uint8_t & hour,
                           std::uint8_t & minute, std::uint8_t & second, std::uint16_t & ms);

private:
    struct unbiased_t {};
    // The fields given, validated, flags 0, the bias given; reads no zone.
    date_t(unbiased_t, double bias, std::int32_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
           std::uint8_t minute, std::uint8_t second, std::uint16_t ms) noexcept;

    // A moment as a day index (days from the calendar's origin, Julian day
    // number minus 1721118.5 at midnight) and milliseconds into the day.
    struct moment_t {
        std::int64_t day;
        std::int64_t ms;
    };
    moment_t getlocal() const noexcept;
    // The instant: the local moment less the bias, in whole milliseconds.
    moment_t getinstant() const noexcept;
    // The fields of a moment; false, nothing changed, outside the years.
    bool setmoment(moment_t m) noexcept;
    // This date shifted by whole milliseconds; raises err_range, nothing
    // changed, outside the years.
    void shiftms(std::int64_t days, std::int64_t ms);
    // The shift of a bias in whole milliseconds.
    static std::int64_t biasms(double bias) noexcept;
    // This date converted to the zone of bias (checked by the caller).
    date_t & tobias(double bias);
    static void chkbias(double bias);
    // One field set, then every field brought into its range.
    template <class Field>
    void setvalid(Field & field, Field value) noexcept {
        field = value;
        ensurevalid();
    }
    void setdaymonth(std::uint8_t day, std::uint8_t month) noexcept {
        day_ = day;
        month_ = month;
    }
    // floor(y / 4) - floor(y / 100) + floor(y / 400).
    static std::int64_t leapdaysto(std::int64_t y) noexcept;
    // The day index of a calendar date, and back (the year in 64 bits).
    static std::int64_t dayindex(std::int64_t year, std::uint32_t month, std::uint32_t day) noexcept;
    static void civil(std::int64_t index, std::int64_t & year, std::uint32_t & month, std::uint32_t & day) noexcept;
    static dow_t dowofindex(std::int64_t index) noexcept;
    static void chkdow(dow_t dow);
    // The start of the row holding day index i.
    static std::int64_t rowstartindex(dow_t first, std::int64_t i) noexcept;
    // The start of row 1 of year.
    static std::int64_t firstrowindex(dow_t first, std::int32_t year) noexcept;
    static std::uint32_t rowof(dow_t first, std::int64_t i, std::int32_t & year) noexcept;

    std::uint8_t day_;
    std::uint8_t hour_;
    std::uint8_t month_;
    std::uint8_t minute_;
    std::uint8_t second_;
    std::uint16_t ms_;
    std::int32_t year_;
    std::uint32_t flags_;
    double bias_;
};

// A copy plus or minus days.
KVN_API date_t operator+(double days, date_t const & d);
KVN_API date_t operator+(date_t const & d, double days);
KVN_API date_t operator-(date_t const & d, double days);
// a minus b in days, in true instants.
KVN_API double operator-(date_t const & a, date_t const & b) noexcept;

}  // namespace kvn
