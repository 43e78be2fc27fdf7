// Periods: unit conversion, arithmetic, comparison and the serialised form.
#include "adt/time/adtprd.h"

#include <cmath>
#include <limits>

#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

// The fixed length of a unit in milliseconds; 0 for the calendar units,
// which have none. Each fixed length is a whole multiple of every shorter
// one, so a conversion between fixed units is one multiplication or one
// division by a whole number and rounds once.
constexpr double fixedms(interval_t unit) noexcept {
    switch (unit) {
        case itv_day:
            return 86400000.0;
        case itv_hour:
            return 3600000.0;
        case itv_week:
            return 604800000.0;
        case itv_millisec:
            return 1.0;
        case itv_second:
            return 1000.0;
        case itv_minute:
            return 60000.0;
        default:
            return 0.0;
    }
}

constexpr bool iscalendar(interval_t unit) noexcept { return unit == itv_year || unit == itv_month; }

void chkinterval(interval_t unit) {
    if (!period_t::isinterval(unit)) KVN_RAISE(err_range);
}

// Whole years in a number of days, and the days left over, by the steps of
// the calendar conversion: the century correction, then Julian years.
struct yearsplit_t {
    double years;
    double rest;
};

yearsplit_t splityears(double days) noexcept {
    double g = days - 0.25;
    double a = std::floor(g / 36524.25);
    double b = a - std::floor(a / 4.0);
    double y = std::floor((b + g) / 365.25);
    // The quarter-day shift makes spans from 0 up to a quarter day come out
    // as -1 years; a span that is not negative is never a negative number
    // of years.
    if (days >= 0.0 && y < 0.0) y = 0.0;
    return {y, (b + days) - std::floor(365.25 * y)};
}

double calendarvalue(double days, interval_t unit) noexcept {
    if (!std::isfinite(days)) return days;
    yearsplit_t s = splityears(days);
    if (unit == itv_year) return s.years;
    return 12.0 * s.years + std::floor((s.rest / 365.25) * 12.0);
}

// value counted in from, expressed in to. Both units are valid.
double convert(double value, interval_t from, interval_t to) noexcept {
    if (from == to) return value;
    if (iscalendar(from)) {
        // A year is twelve months exactly; otherwise a calendar period has
        // no length in days and is worth 0 of any fixed unit.
        if (to == itv_month) return value * 12.0;
        if (to == itv_year) return value / 12.0;
        return 0.0;
    }
    if (iscalendar(to)) return calendarvalue(period_t::getdaysinperiod(period_t(value, from)), to);
    double lf = fixedms(from);
    double lt = fixedms(to);
    return lf >= lt ? value * (lf / lt) : value / (lt / lf);
}

// x rounded up to a whole count for a wait, saturated to the 64-bit range.
// A product such as 0.57 s x 1000 lands a hair above the whole number it
// stands for; such a hair is not rounded up to one more unit.
std::uint64_t waitcount(double x) noexcept {
    if (!(x > 0.0)) return 0;
    constexpr double top = 18446744073709551616.0;  // 2 to the 64
    if (x >= top) return std::numeric_limits<std::uint64_t>::max();
    double near = std::nearbyint(x);
    double up = std::fabs(x - near) <= 1e-9 * (near > 1.0 ? near : 1.0) ? near : std::ceil(x);
    if (up >= top) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(up);
}

}  // namespace

period_t const & period_t::sample() {
    static period_t const shared;
    return shared;
}

period_t::period_t(period_t const & p, interval_t unit) : value_(p.value_), unit_(p.unit_) {
    if (unit != unit_) cvt(unit);
}

period_t::~period_t() = default;

double period_t::getvalueas(interval_t unit) const {
    chkinterval(unit_);
    chkinterval(unit);
    return convert(value_, unit_, unit);
}

std::uint64_t period_t::getmillisec() const { return waitcount(getvalueas(itv_millisec)); }

std::uint64_t period_t::getnanosec() const { return waitcount(getvalueas(itv_millisec) * 1e6); }

std::uint64_t period_t::getwaitnanos() const noexcept {
    try {
        return getnanosec();
    } catch (...) {
        return 0;
    }
}

void period_t::cvt(interval_t unit) {
    value_ = getvalueas(unit);
    unit_ = unit;
}

period_t & period_t::add(period_t const & p) {
    value_ += p.getvalueas(unit_);
    return *this;
}

period_t & period_t::sub(period_t const & p) {
    value_ -= p.getvalueas(unit_);
    return *this;
}

bias_t period_t::comparewith(period_t const & other) const {
    chkinterval(unit_);
    double ov = other.getvalueas(unit_);
    if (std::isnan(value_) || std::isnan(ov)) return bias_t(cmp_nd);
    if (value_ < ov) return bias_t(cmp_lt);
    if (value_ > ov) return bias_t(cmp_gt);
    return bias_t(cmp_eq);
}

double period_t::getdaysinperiod(period_t const & p) {
    double v = p.value_;
    switch (p.unit_) {
        case itv_day:
            return v;
        case itv_hour:
            return v / 24.0;
        case itv_week:
            return v * 7.0;
        case itv_year:
        case itv_month:
            return 0.0;
        case itv_millisec:
            return v / 86400000.0;
        case itv_second:
            return v / 86400.0;
        case itv_minute:
            return v / 1440.0;
    }
    KVN_RAISE(err_range);
}

period_t period_t::getperiodindays(double days, interval_t unit) {
    switch (unit) {
        case itv_day:
            return period_t(days, unit);
        case itv_hour:
            return period_t(days * 24.0, unit);
        case itv_week:
            return period_t(days / 7.0, unit);
        case itv_millisec:
            return period_t(days * 86400000.0, unit);
        case itv_second:
            return period_t(days * 86400.0, unit);
        case itv_minute:
            return period_t(days * 1440.0, unit);
        case itv_year:
        case itv_month:
            return period_t(calendarvalue(days, unit), unit);
    }
    KVN_RAISE(err_range);
}

bool period_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    double value = value_;
    xword_t unit = static_cast<std::uint32_t>(unit_);
    return pb.packfrom(rvalue_t(value), true) && pb.packfrom(rvalue_t(unit), true);
}

bool period_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    double value = 0.0;
    xword_t unit;
    std::uint32_t at = pos;
    if (!pb.unpackinto(lvalue_t(value), at) || !pb.unpackinto(lvalue_t(unit), at)) return false;
    // A unit outside the eight would make every later use of the period
    // raise: it is refused here, where the data comes in.
    if (!isinterval(unit)) return false;
    value_ = value;
    unit_ = static_cast<interval_t>(static_cast<std::uint32_t>(unit));
    pos = at;
    return true;
}

period_t operator+(period_t const & a, period_t const & b) { return period_t(a) += b; }

period_t operator-(period_t const & a, period_t const & b) { return period_t(a) -= b; }

}  // namespace kvn
