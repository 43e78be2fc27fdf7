// Dates: fields and validation, the Julian day conversions, zones, the
// current time, arithmetic, differences, comparison and the serialised form.
#include "adt/time/adtdte.h"

#include <cmath>
#include <limits>

#include "adt/time/adtclk.h"
#include "adt/types/adtnst.h"
#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

constexpr std::int64_t msperday = 86400000;
constexpr double msperdayf = 86400000.0;
// The Julian day number of midnight that starts day index 0 (1 March of
// year 0 less the days of the years before it, as the day index counts).
constexpr double jdorigin = 1721118.5;

// The days from 1 March to the first of each month, January first.
constexpr std::uint32_t frommarch[13] = {0, 306, 337, 0, 31, 61, 92, 122, 153, 184, 214, 245, 275};
// The days from 1 March to the first of the n-th month counted from March.
constexpr std::uint32_t marchstart[12] = {0, 31, 61, 92, 122, 153, 184, 214, 245, 275, 306, 337};
constexpr std::uint8_t monthdays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

constexpr std::int64_t floordiv(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days from the calendar's origin to a date: 1 March of year 0 is day 1.
constexpr std::int64_t civilindex(std::int64_t year, std::uint32_t month, std::uint32_t day) noexcept {
    std::int64_t const y = month <= 2 ? year - 1 : year;
    return 365 * y + frommarch[month] + day + floordiv(y, 4) - floordiv(y, 100) + floordiv(y, 400);
}

// The day indexes of the first and the last day a date holds: 1 January of
// the smallest 32-bit year and 31 December of the largest.
constexpr std::int64_t lowestindex = civilindex(std::numeric_limits<std::int32_t>::min(), 1, 1);
constexpr std::int64_t highestindex = civilindex(std::numeric_limits<std::int32_t>::max(), 12, 31);

}  // namespace

// ---- calendar arithmetic -----------------------------------------------------

std::int64_t date_t::getmodulus(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

bool date_t::isleapyear(std::int32_t year) noexcept { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

std::uint32_t date_t::getdaysinmonth(std::int32_t year, std::uint32_t month) noexcept {
    if (month < 1 || month > 12) return 0;
    return month == 2 && isleapyear(year) ? 29 : monthdays[month];
}

std::int64_t date_t::leapdaysto(std::int64_t y) noexcept {
    return floordiv(y, 4) - floordiv(y, 100) + floordiv(y, 400);
}

std::int64_t date_t::dayindex(std::int64_t year, std::uint32_t month, std::uint32_t day) noexcept {
    return civilindex(year, month, day);
}

// The calendar decomposition of the day index Z, in whole numbers: the
// century correction A and B, the year Y counted from March and the day D
// of that year, from which the month and day follow.
void date_t::civil(std::int64_t z, std::int64_t & year, std::uint32_t & month, std::uint32_t & day) noexcept {
    std::int64_t const a = floordiv(4 * z - 1, 146097);
    std::int64_t const b = a - floordiv(a, 4);
    std::int64_t y = floordiv(4 * (b + z) - 1, 1461);
    std::int64_t const d = (b + z) - floordiv(1461 * y, 4);
    std::int64_t m = (5 * d + 456) / 153;
    day = static_cast<std::uint32_t>(d - marchstart[m - 3]);
    if (m > 12) {
        y += 1;
        m -= 12;
    }
    year = y;
    month = static_cast<std::uint32_t>(m);
}

double date_t::julian(std::int32_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
                      std::uint8_t second, std::uint16_t ms) noexcept {
    // The sums in the order the stored day numbers were made with, so that
    // a date writes the same number.
    std::int64_t const y = month <= 2 ? std::int64_t(year) - 1 : year;
    double const s = ms / 1000.0 + hour * 3600.0 + minute * 60.0 + second;
    std::int64_t const l = floordiv(y, 4) - floordiv(y, 100) + floordiv(y, 400);
    double jd = static_cast<double>(365 * y + frommarch[month <= 12 ? month : 0] + day);
    jd += s / 86400.0;
    jd += static_cast<double>(l);
    return jd + jdorigin;
}

namespace {

// A day number as a day index and milliseconds into the day, the fraction
// rounded to the nearest millisecond (a fraction that rounds up to a whole
// day starts the next one). False when it is not finite or lies past what
// 64 bits of days hold.
bool splitjd(double jdno, std::int64_t & day, std::int64_t & ms) noexcept {
    if (!std::isfinite(jdno)) return false;
    double const z = jdno - jdorigin;
    double const whole = std::floor(z);
    if (!(std::fabs(whole) < 4e15)) return false;
    day = static_cast<std::int64_t>(whole);
    ms = std::llround((z - whole) * msperdayf);
    if (ms >= msperday) {
        ms -= msperday;
        day += 1;
    }
    return true;
}

}  // namespace

bool date_t::gregorian(double jdno, std::int32_t & year, std::uint8_t & month, std::uint8_t & day, std::uint8_t & hour,
                       std::uint8_t & minute, std::uint8_t & second, std::uint16_t & ms) noexcept {
    date_t d(unbiased_t{}, 0.0, 0, 1, 1, 0, 0, 0, 0);
    moment_t m{};
    if (!splitjd(jdno, m.day, m.ms) || !d.setmoment(m)) return false;
    year = d.year_;
    month = d.month_;
    day = d.day_;
    hour = d.hour_;
    minute = d.minute_;
    second = d.second_;
    ms = d.ms_;
    return true;
}

dow_t date_t::dowofindex(std::int64_t index) noexcept {
    // floor(jd + 1.5) is index + 1721120 for any time of the day.
    return static_cast<dow_t>(getmodulus(index + 1721120, 7));
}

dow_t date_t::getdowof(double jdno) noexcept {
    double const f = std::floor(jdno + 1.5);
    if (!std::isfinite(f)) return dow_sun;
    return static_cast<dow_t>(getmodulus(static_cast<std::int64_t>(std::fmod(f, 7.0)), 7));
}

void date_t::ensurevalid() noexcept {
    if (month_ == 0) month_ = 1;
    if (month_ > 12) month_ = 12;
    std::uint32_t const last = getdaysinmonth(year_, month_);
    if (day_ == 0) day_ = 1;
    if (day_ > last) day_ = std::uint8_t(last);
    if (hour_ > 23) hour_ = 23;
    if (minute_ > 59) minute_ = 59;
    if (second_ > 59) second_ = 59;
    if (ms_ > 999) ms_ = 999;
}

// ---- moments -------------------------------------------------------------------

date_t::moment_t date_t::getlocal() const noexcept {
    std::int64_t const ms = ((std::int64_t(hour_) * 60 + minute_) * 60 + second_) * 1000 + ms_;
    return {dayindex(year_, month_, day_), ms};
}

std::int64_t date_t::biasms(double bias) noexcept { return std::llround(bias * msperdayf); }

date_t::moment_t date_t::getinstant() const noexcept {
    moment_t m = getlocal();
    std::int64_t const ms = m.ms - biasms(bias_);
    m.day += floordiv(ms, msperday);
    m.ms = getmodulus(ms, msperday);
    return m;
}

bool date_t::setmoment(moment_t m) noexcept {
    if (m.day < lowestindex || m.day > highestindex) return false;
    std::int64_t year = 0;
    std::uint32_t month = 0, day = 0;
    civil(m.day, year, month, day);
    year_ = static_cast<std::int32_t>(year);
    month_ = static_cast<std::uint8_t>(month);
    day_ = static_cast<std::uint8_t>(day);
    std::int64_t ms = m.ms;
    hour_ = static_cast<std::uint8_t>(ms / 3600000);
    ms %= 3600000;
    minute_ = static_cast<std::uint8_t>(ms / 60000);
    ms %= 60000;
    second_ = static_cast<std::uint8_t>(ms / 1000);
    ms_ = static_cast<std::uint16_t>(ms % 1000);
    return true;
}

void date_t::shiftms(std::int64_t days, std::int64_t ms) {
    moment_t m = getlocal();
    ms += m.ms;
    m.day += days + floordiv(ms, msperday);
    m.ms = getmodulus(ms, msperday);
    if (!setmoment(m)) KVN_RAISE(err_range);
}

void date_t::chkbias(double bias) {
    if (!std::isfinite(bias) || std::fabs(bias) > maxbias) KVN_RAISE(err_range);
}

// ---- construction --------------------------------------------------------------

date_t const & date_t::sample() {
    static date_t const shared;
    return shared;
}

date_t::date_t(unbiased_t, double bias, std::int32_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
               std::uint8_t minute, std::uint8_t second, std::uint16_t ms) noexcept
    : day_(day),
      hour_(hour),
      month_(month),
      minute_(minute),
      second_(second),
      ms_(ms),
      year_(year),
      flags_(0),
      bias_(bias) {
    ensurevalid();
}

date_t::date_t(std::uint32_t flags) : date_t(unbiased_t{}, getsystz(), 0, 1, 1, 0, 0, 0, 0) { setflags(flags); }

date_t::date_t(std::int32_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour, std::uint8_t minute,
               std::uint8_t second, std::uint16_t ms)
    : date_t(unbiased_t{}, getsystz(), year, month, day, hour, minute, second, ms) {}

date_t::date_t(double jdno, std::uint32_t flags) : date_t(flags) { setjdno(jdno); }

date_t::date_t(std::int32_t year, std::uint8_t month, std::uint8_t nth, dow_t dow) : date_t(0u) {
    setdate(year, month, nth, dow);
}

date_t::date_t(date_t const & d, double days) : date_t(d) { adddays(days); }

date_t::date_t(date_t const & d, period_t const & p) : date_t(d) { addperiod(p); }

date_t::date_t(date_t const & d, std::int32_t n, interval_t unit) : date_t(d) { addinterval(n, unit); }

date_t::~date_t() = default;

// ---- fields ----------------------------------------------------------------------

void date_t::setyear(std::int32_t year) noexcept { setvalid(year_, year); }

void date_t::setmonth(std::uint8_t month) noexcept { setvalid(month_, month); }

void date_t::setdom(std::uint8_t day) noexcept { setvalid(day_, day); }

void date_t::sethour(std::uint8_t hour) noexcept { setvalid(hour_, hour); }

void date_t::setminute(std::uint8_t minute) noexcept { setvalid(minute_, minute); }

void date_t::setsecond(std::uint8_t second) noexcept { setvalid(second_, second); }

void date_t::setmisec(std::uint16_t ms) noexcept { setvalid(ms_, ms); }

void date_t::setdate(std::int32_t year, std::uint8_t month, std::uint8_t day) noexcept {
    year_ = year;
    month_ = month;
    day_ = day;
    ensurevalid();
}

void date_t::settime(std::uint8_t minute, std::uint8_t second, std::uint16_t ms) noexcept {
    minute_ = minute;
    second_ = second;
    ms_ = ms;
    ensurevalid();
}

void date_t::settime(std::uint8_t hour, std::uint8_t minute, std::uint8_t second, std::uint16_t ms) noexcept {
    hour_ = hour;
    settime(minute, second, ms);
}

void date_t::setdatetime(std::int32_t year, std::uint8_t month, std::uint8_t day, std::uint8_t hour,
                         std::uint8_t minute, std::uint8_t second, std::uint16_t ms) noexcept {
    year_ = year;
    month_ = month;
    day_ = day;
    settime(hour, minute, second, ms);
}

double date_t::getjdno() const noexcept { return julian(year_, month_, day_, hour_, minute_, second_, ms_); }

void date_t::setjdno(double jdno) {
    moment_t m{};
    if (!splitjd(jdno, m.day, m.ms) || !setmoment(m)) KVN_RAISE(err_range);
}

void date_t::setjdno(double jdno, std::uint32_t flags) {
    setjdno(jdno);
    setflags(flags);
}

void date_t::setflag(std::uint32_t mask, bool on) noexcept {
    mask &= ~formflags;
    flags_ = on ? flags_ | mask : flags_ & ~mask;
}

// ---- zones -------------------------------------------------------------------------

double date_t::getsystz() { return sysclock_t::getsystz(); }

void date_t::setbias(double bias) {
    chkbias(bias);
    bias_ = bias;
}

void date_t::setlocalbias() { bias_ = getsystz(); }

bool date_t::islocal() const { return bias_ == getsystz(); }

bool date_t::haszoneof(date_t const & other) const { return other.islocal() ? islocal() : isutc(); }

date_t & date_t::makeutc() {
    if (bias_ != 0.0) {
        shiftms(0, -biasms(bias_));
        bias_ = 0.0;
    }
    return *this;
}

date_t & date_t::tobias(double bias) {
    if (bias == bias_) return *this;
    date_t d(*this);
    d.makeutc();
    d.shiftms(0, biasms(bias));
    d.bias_ = bias;
    *this = d;
    return *this;
}

// other's bias passed the checks of setbias when it was set.
date_t & date_t::makezoneof(date_t const & other) { return tobias(other.bias_); }

date_t & date_t::makelocal() { return tobias(getsystz()); }

date_t date_t::asutc() const {
    date_t d(*this);
    return d.makeutc();
}

date_t date_t::aslocal() const {
    date_t d(*this);
    return d.makelocal();
}

date_t date_t::aszoneof(date_t const & other) const {
    date_t d(*this);
    return d.makezoneof(other);
}

// ---- the current time ------------------------------------------------------------------

bool date_t::getutctime(std::int32_t & year, std::uint8_t & month, std::uint8_t & day, std::uint8_t & hour,
                        std::uint8_t & minute, std::uint8_t & second, std::uint16_t & ms) {
    return sysclock_t::getutctime(year, month, day, hour, minute, second, ms);
}

date_t date_t::getbiasnow(double bias) {
    chkbias(bias);
    std::int32_t year = 0;
    std::uint8_t month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::uint16_t ms = 0;
    getutctime(year, month, day, hour, minute, second, ms);
    // A leap second reads as second 59 (the fields are clamped).
    date_t d(unbiased_t{}, 0.0, year, month, day, hour, minute, second, ms);
    d.shiftms(0, biasms(bias));
    d.bias_ = bias;
    return d;
}

date_t date_t::getutcnow() { return getbiasnow(0.0); }

date_t date_t::getlocalnow() { return getbiasnow(getsystz()); }

date_t date_t::getnow(bool utc) { return utc ? getutcnow() : getlocalnow(); }

date_t date_t::getnowplus(period_t const & p) {
    date_t d = getnow(true);
    d.addperiod(p);
    return d;
}

void date_t::setnow(bool utc) { *this = getnow(utc); }

std::uint32_t date_t::gettickcount() { return static_cast<std::uint32_t>(getnow(true).getlocal().ms); }

string_t date_t::gettimestamp() {
    date_t const d = getnow(true);
    struct {
        std::int32_t value;
        std::uint32_t digits;
    } const parts[] = {{d.year_, 4},   {d.month_, 2},  {d.day_, 2}, {d.hour_, 2},
                       {d.minute_, 2}, {d.second_, 2}, {d.ms_, 3}};
    string_t out;
    nstring_t n;
    for (auto const & p : parts)
        out.append(n.fmti(p.value, nsf_zeros, p.digits, nstrfmt_t::noprecision, nsm_int, nso_uhex));
    return out;
}

// ---- shared dates ---------------------------------------------------------------------

date_t const & date_t::getbot() {
    static date_t const bot(std::numeric_limits<std::int32_t>::min() + 1, 1, 1);
    return bot;
}

date_t const & date_t::geteot() {
    static date_t const eot(std::numeric_limits<std::int32_t>::max(), 12, 31);
    return eot;
}

date_t const & date_t::getepoch(bool julian) {
    if (!julian) return sample();
    static date_t const epoch(0.0, 0);
    return epoch;
}

// ---- arithmetic --------------------------------------------------------------------------

void date_t::adddays(double const & days) {
    if (!std::isfinite(days)) KVN_RAISE(err_range);
    // Whole days move the day index alone, so a shift keeps the time of day
    // exactly however far it goes; the fraction is rounded to milliseconds.
    double const whole = std::trunc(days);
    if (std::fabs(whole) > 4e12) KVN_RAISE(err_range);
    shiftms(static_cast<std::int64_t>(whole), std::llround((days - whole) * msperdayf));
}

bool date_t::addperiod(period_t const & p) {
    adddays(getdaysinperiod(p));
    return true;
}

bool date_t::addinterval(std::int32_t n, interval_t unit) {
    switch (unit) {
        case itv_day:
            shiftms(n, 0);
            return true;
        case itv_week:
            shiftms(7 * std::int64_t(n), 0);
            return true;
        case itv_hour:
            shiftms(0, std::int64_t(n) * 3600000);
            return true;
        case itv_minute:
            shiftms(0, std::int64_t(n) * 60000);
            return true;
        case itv_second:
            shiftms(0, std::int64_t(n) * 1000);
            return true;
        case itv_millisec:
            shiftms(0, n);
            return true;
        case itv_year: {
            std::int64_t const year = std::int64_t(year_) + n;
            if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max())
                KVN_RAISE(err_range);
            year_ = static_cast<std::int32_t>(year);
            ensurevalid();
            return true;
        }
        case itv_month: {
            std::int64_t const t = 12 * std::int64_t(year_) + (month_ - 1) + n;
            std::int64_t const year = floordiv(t, 12);
            if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max())
                KVN_RAISE(err_range);
            year_ = static_cast<std::int32_t>(year);
            month_ = static_cast<std::uint8_t>(getmodulus(t, 12) + 1);
            ensurevalid();
            return true;
        }
    }
    KVN_RAISE(err_range);
}

date_t & date_t::operator-=(date_t const & other) {
    date_t d(*this);
    d.setjdno(getjdno() - other.aszoneof(*this).getjdno());
    *this = d;
    return *this;
}

date_t operator+(double days, date_t const & d) { return date_t(d, days); }
date_t operator+(date_t const & d, double days) { return date_t(d, days); }
date_t operator-(date_t const & d, double days) { return date_t(d, -days); }
double operator-(date_t const & a, date_t const & b) noexcept { return a.subasdays(b); }

// ---- differences -----------------------------------------------------------------------------

double date_t::subasdays(date_t const & other) const noexcept {
    moment_t const a = getinstant();
    moment_t const b = other.getinstant();
    return static_cast<double>(a.day - b.day) + static_cast<double>(a.ms - b.ms) / msperdayf;
}

period_t date_t::subasperiod(date_t const & other, interval_t unit) const {
    return getperiodindays(subasdays(other), unit);
}

namespace {

std::int32_t toint32(double v) noexcept {
    if (v >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::int32_t date_t::subasinterval(date_t const & other, interval_t unit) const {
    return toint32(getdiff(*this, other, unit));
}

std::uint32_t date_t::subpastdate(date_t const & other, interval_t unit) const {
    double const v = getdiff(*this, other, unit);
    if (!(v > 0.0)) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

double date_t::getdiff(date_t const & a, date_t const & b, interval_t unit) {
    moment_t const ma = a.getinstant();
    moment_t const mb = b.getinstant();
    double const days = static_cast<double>(ma.day - mb.day);
    // The boundaries of a unit crossed from b to a: whole days of units,
    // and the difference of the units begun inside the two days.
    auto crossed = [&](std::int64_t unitms) {
        return days * static_cast<double>(msperday / unitms) + static_cast<double>(ma.ms / unitms - mb.ms / unitms);
    };
    switch (unit) {
        case itv_day:
            return days + static_cast<double>(ma.ms - mb.ms) / msperdayf;
        case itv_week:
            return (days + static_cast<double>(ma.ms - mb.ms) / msperdayf) / 7.0;
        case itv_hour:
            return crossed(3600000);
        case itv_minute:
            return crossed(60000);
        case itv_second:
            return crossed(1000);
        case itv_millisec:
            return crossed(1);
        case itv_year:
        case itv_month: {
            std::int64_t ya = 0, yb = 0;
            std::uint32_t mona = 0, monb = 0, da = 0, db = 0;
            civil(ma.day, ya, mona, da);
            civil(mb.day, yb, monb, db);
            double const years = static_cast<double>(ya - yb);
            if (unit == itv_year) return years;
            return 12.0 * years + static_cast<double>(std::int64_t(mona) - std::int64_t(monb));
        }
    }
    KVN_RAISE(err_range);
}

// ---- comparison ----------------------------------------------------------------------------------

// Dates hold whole milliseconds and their instants are whole milliseconds,
// so dates less than a millisecond apart are the dates of one instant.
bias_t date_t::comparewith(date_t const & other) const noexcept {
    moment_t const a = getinstant();
    moment_t const b = other.getinstant();
    if (a.day != b.day) return bias_t(a.day < b.day ? cmp_lt : cmp_gt);
    return bias_t::order(a.ms, b.ms);
}

bool date_t::isbetween(date_t const & a, date_t const & b, bool exclusive) const noexcept {
    bias_t const fa = comparewith(a);
    bias_t const fb = comparewith(b);
    return exclusive ? fa.gt() && fb.lt() : fa.ge() && fb.le();
}

bool date_t::haspassed() const { return getnow(true) > *this; }

bool date_t::haselapsed(period_t const & p) const {
    return getnow(true).subasperiod(*this, p.getinterval()).getvalue() >= p.getvalue();
}

// ---- serialised form ---------------------------------------------------------------------------

bool date_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    double jd = getjdno();
    xword_t flags = flags_ | hasbiasflag;
    double bias = bias_;
    return pb.packfrom(rvalue_t(jd), true) && pb.packfrom(rvalue_t(flags), true) && pb.packfrom(rvalue_t(bias), true);
}

bool date_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    double jd = 0.0;
    xword_t flags;
    if (!pb.unpackinto(lvalue_t(jd), at) || !pb.unpackinto(lvalue_t(flags), at)) return false;
    double bias = 0.0;
    if ((flags & sysbiasflag) != 0) {
        if (!sysclock_t::getsystz(bias)) return false;
    } else if ((flags & hasbiasflag) != 0) {
        if (!pb.unpackinto(lvalue_t(bias), at)) return false;
    }
    if (!std::isfinite(bias) || std::fabs(bias) > maxbias) return false;
    date_t d(*this);
    moment_t m{};
    if (!splitjd(jd, m.day, m.ms) || !d.setmoment(m)) return false;
    d.setflags(flags);
    d.bias_ = bias;
    *this = d;
    pos = at;
    return true;
}

}  // namespace kvn
