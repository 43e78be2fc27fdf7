// period_t: a length of time, a signed double count of one of eight units.
// The library passes periods as waiting times and time-outs (lock, condition,
// gate and queue waits, terminal polls, read limits) and adds them to dates.
//
// Hours, minutes, seconds, milliseconds, days and weeks have fixed lengths
// and convert into one another exactly up to one double rounding. Years and
// months have no fixed length: a period counted in them is worth 0 days, and
// a number of days becomes years or months by the calendar decomposition.
#pragma once

#include "adt/types/adtbia.h"

namespace kvn {

// The unit of a period. The numbers are written into serialised periods.
enum interval_t : std::uint32_t {
    itv_day = 0,
    itv_hour = 1,
    itv_week = 2,
    itv_year = 3,
    itv_millisec = 4,
    itv_month = 5,
    itv_second = 6,
    itv_minute = 7,
};

class KVN_API period_t : public object_t {
    KVN_ROOT_IDENTITY(tid_period)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared default period (0 days).
    static period_t const & sample();

    // True for the eight unit numbers.
    static constexpr bool isinterval(std::uint32_t u) noexcept { return u <= itv_minute; }

    // ---- construction ----
    // 0 days.
    period_t() noexcept : value_(0.0), unit_(itv_day) {}
    period_t(period_t const & other) noexcept = default;
    period_t(double value, interval_t unit) noexcept : value_(value), unit_(unit) {}
    // A copy of p converted to unit; no conversion (and no check) when the
    // units are equal. Raises err_range for a unit outside the eight.
    period_t(period_t const & p, interval_t unit);
    virtual ~period_t();

    period_t & operator=(period_t const & other) noexcept = default;

    // ---- reading ----
    double getvalue() const noexcept { return value_; }
    interval_t getinterval() const noexcept { return unit_; }
    // The value this period has in unit; the period is unchanged. Raises
    // err_range when either unit lies outside the eight.
    double getvalueas(interval_t unit) const;

    // The period as whole milliseconds and nanoseconds for a wait: rounded
    // up (so a short wait never becomes a zero-time poll), 0 for a negative
    // or undefined (NaN) length, and saturated at the largest value for a
    // length beyond it (an infinite wait). A period in years or months is 0.
    // Raises err_range for a unit outside the eight.
    std::uint64_t getmillisec() const;
    std::uint64_t getnanosec() const;
    // getnanosec for a wait that must not raise: 0, no wait at all, for a
    // unit outside the eight.
    std::uint64_t getwaitnanos() const noexcept;

    // ---- writing ----
    void setvalue(double value) noexcept { value_ = value; }
    // Replaces the unit; the value is kept as it is (no conversion).
    void setinterval(interval_t unit) noexcept { unit_ = unit; }
    void setperiod(double value, interval_t unit) noexcept {
        value_ = value;
        unit_ = unit;
    }
    void negate() noexcept { value_ = -value_; }
    // Converts this period to unit in place. Raises err_range for a unit
    // outside the eight (this period's or the target), changing nothing.
    void cvt(interval_t unit);

    // ---- arithmetic: p is converted to this unit; this unit stays ----
    // Raise err_range as cvt.
    period_t & add(period_t const & p);
    period_t & sub(period_t const & p);
    period_t & operator+=(period_t const & p) { return add(p); }
    period_t & operator-=(period_t const & p) { return sub(p); }

    // ---- comparison: other is converted to this unit, then the two values
    // compare exactly; undetermined when either is NaN. Raise err_range as cvt.
    bias_t comparewith(period_t const & other) const;
    static bias_t compare(period_t const & a, period_t const & b) { return a.comparewith(b); }
    bool operator<(period_t const & o) const { return comparewith(o).lt(); }
    bool operator>(period_t const & o) const { return comparewith(o).gt(); }
    bool operator<=(period_t const & o) const { return comparewith(o).le(); }
    bool operator>=(period_t const & o) const { return comparewith(o).ge(); }
    bool operator==(period_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(period_t const & o) const { return comparewith(o).ne(); }

    // ---- days (the statics the date class answers with) ----
    // p as a number of days: years and months count 0. Raises err_range for
    // a unit outside the eight.
    static double getdaysinperiod(period_t const & p);
    // A period in unit equal to days; years and months by the calendar
    // decomposition (365 days are 0 years and 11 months, 366 days 1 year).
    // Raises err_range for a unit outside the eight.
    static period_t getperiodindays(double days, interval_t unit);

    // ---- serialised form: the value as a float8_t, then the unit as an
    // xword_t. serialize writes only in append mode. deserialize changes the
    // period and pos only when both parts were read and the unit is one of
    // the eight; any other unit number is refused (false).
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    double value_;
    interval_t unit_;
};

// A copy of a, then add or sub of b: the result has a's unit.
KVN_API period_t operator+(period_t const & a, period_t const & b);
KVN_API period_t operator-(period_t const & a, period_t const & b);

}  // namespace kvn
