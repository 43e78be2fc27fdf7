// Date text: the name table and the %-codes of datestr_t.
#include "adt/text/adtdst.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "adt/types/adtnst.h"

namespace kvn {

namespace {

// The names and number formats of date text, indexed from 0.
constexpr char const * names[] = {
    "",        "Sun",       "Mon",      "Tue",    "Wed",      "Thu",       "Fri",     "Sat",      "Sunday",   "Monday",
    "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Jan",       "Feb",     "Mar",      "Apr",      "May",
    "Jun",     "Jul",       "Aug",      "Sep",    "Oct",      "Nov",       "Dec",     "January",  "February", "March",
    "April",   "May",       "June",     "July",   "August",   "September", "October", "November", "December", "AM",
    "PM",      " ",         "%2d",      "%02d",   "%d",       "%03d",      ":",       "-",        " GMT",     "%+02d",
};
constexpr std::uint32_t namecount = sizeof(names) / sizeof(names[0]);
static_assert(namecount == 50);

// The entry at index i; an index past the table gives entry 0.
char const * entry(std::uint32_t i) noexcept { return i < namecount ? names[i] : names[0]; }

// The entries the codes name beside the weekdays and months, and the number
// formats of the table, read once by the number formatter.
enum nameidx_t : std::uint32_t { ni_am = 39, ni_pm = 40, ni_blank = 41, ni_colon = 46, ni_gmt = 48 };
enum numfmt_t : std::uint32_t { nf_blank2 = 42, nf_zero2 = 43, nf_plain = 44, nf_zero3 = 45 };

struct parsedfmt_t {
    std::uint32_t flags = 0, width = 0, precision = 0;
    nstrmod_t mod = nsm_int;
    nstrout_t out = nso_dec;
};

struct parsedtable_t {
    parsedfmt_t at[4];
    parsedtable_t() {
        for (std::uint32_t i = 0; i < 4; ++i) {
            nstrfmt_t const text(strhdl_t::init(entry(nf_blank2 + i), 1, 0));
            text.parse(at[i].flags, at[i].width, at[i].precision, at[i].mod, at[i].out);
        }
    }
};

parsedfmt_t const & parsed(numfmt_t f) {
    static parsedtable_t const table;
    return table.at[f - nf_blank2];
}

// The text being built, on the stack while it is short, and the number
// formatter it shares.
class textbuf_t {
public:
    void put(char c) {
        if (n_ < sizeof local_) {
            local_[n_++] = c;
        } else {
            spill(&c, 1);
        }
    }
    void put(char const * s) {
        std::size_t const n = std::strlen(s);
        if (n <= sizeof local_ - n_) {
            std::memcpy(local_ + n_, s, n);
            n_ += std::uint32_t(n);
        } else {
            spill(s, n);
        }
    }
    void put(std::int32_t v, numfmt_t f) {
        parsedfmt_t const & p = parsed(f);
        // The fields of a date are small whole numbers: their decimal digits,
        // padded to the format's width as the formatter pads them, are
        // written here; anything else goes to the formatter.
        if (v >= 0 && p.out == nso_dec && (p.flags & ~std::uint32_t(nsf_zeros)) == 0) {
            char digits[10];
            std::uint32_t n = 0;
            do {
                digits[n++] = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v != 0);
            for (std::uint32_t k = n; k < p.width; ++k) put((p.flags & nsf_zeros) != 0 ? '0' : ' ');
            while (n != 0) put(digits[--n]);
            return;
        }
        string_t const s = num_.fmti(v, p.flags, p.width, p.precision, p.mod, p.out);
        for (std::uint32_t i = 0, n = s.getlength(); i < n; ++i) put(static_cast<char>(s.getord(i)));
    }
    std::string_view text() const noexcept { return spilt_ ? std::string_view(big_) : std::string_view(local_, n_); }

private:
    // Past the stack room the text moves to the heap and grows there; the
    // stack room is then marked full.
    void spill(char const * s, std::size_t n) {
        if (!spilt_) big_.assign(local_, n_);
        spilt_ = true;
        n_ = sizeof local_;
        big_.append(s, n);
    }

    char local_[96];
    std::uint32_t n_ = 0;
    bool spilt_ = false;
    std::string big_;
    nstring_t num_;
};

}  // namespace

datestr_t const & datestr_t::sample() {
    static datestr_t const shared;
    return shared;
}

datestr_t::datestr_t() : date_(date_t::sample()) {}

datestr_t::datestr_t(string_t const & fmt, date_t const & date) : date_(date), fmt_(fmt) {}

datestr_t::~datestr_t() = default;

std::uint32_t datestr_t::xlate(dow_t dow, bool abbreviated) {
    if (static_cast<std::uint32_t>(dow) > 6) KVN_RAISE(err_range);
    return static_cast<std::uint32_t>(dow) + (abbreviated ? 1 : 8);
}

std::uint32_t datestr_t::xlate(std::uint32_t month, bool abbreviated) {
    if (month < 1 || month > 12) KVN_RAISE(err_range);
    return month + (abbreviated ? 14 : 26);
}

string_t datestr_t::getbias() const {
    double const minutes = std::trunc(date_.getbias() * 1440.0);
    std::int32_t const m = static_cast<std::int32_t>(minutes);
    std::int32_t const a = m < 0 ? -m : m;
    textbuf_t b;
    b.put(m < 0 ? '-' : '+');
    b.put(a / 60, nf_zero2);
    b.put(a % 60, nf_zero2);
    return string_t(strhdl_t(b.text().data(), 1, static_cast<std::uint32_t>(b.text().size())));
}

namespace {

// The format as 1-byte characters: an 8-bit one in place, a wider one
// copied to wide; false when it holds a character above 0xFF (or none at
// all).
bool narrowformat(string_t const & fmt, std::string & wide, std::string_view & out) {
    std::uint32_t const n = fmt.getlength();
    if (n == 0) return false;
    if (fmt.getwidth() == 1) {
        strhdl_t const h = fmt.getstrhdl();
        out = std::string_view(static_cast<char const *>(h.getptr()), h.getbytes());
        return true;
    }
    wide.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const c = fmt.getord(i);
        if (c > 0xFF) return false;
        wide[i] = static_cast<char>(c);
    }
    out = wide;
    return true;
}

}  // namespace

string_t const & datestr_t::format() {
    // The text is written over the last one, in its block when that is held
    // once and has room: a log that stamps every line makes no allocation.
    std::string wide;
    std::string_view fmt;
    if (!narrowformat(fmt_, wide, fmt)) return empty();
    if (fmt.find('%') == std::string_view::npos) {
        assign(strhdl_t(fmt.data(), 1, static_cast<std::uint32_t>(fmt.size())));
        return *this;
    }
    date_t const & d = date_;
    textbuf_t b;
    auto weekday = [&](bool abbreviated) { b.put(entry(xlate(d.getdow(), abbreviated))); };
    auto month = [&](bool abbreviated) { b.put(entry(xlate(std::uint32_t(d.getmonth()), abbreviated))); };
    auto clock = [&] {
        b.put(d.gethour(), nf_zero2);
        b.put(entry(ni_colon));
        b.put(d.getminute(), nf_zero2);
        b.put(entry(ni_colon));
        b.put(d.getsecond(), nf_zero2);
    };
    // The weekday, the month and the day, as %c and %x open.
    auto daypart = [&] {
        weekday(true);
        b.put(entry(ni_blank));
        month(true);
        b.put(entry(ni_blank));
        b.put(d.getdom(), nf_blank2);
        b.put(entry(ni_blank));
    };
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        char const c = fmt[i];
        if (c != '%') {
            b.put(c);
            continue;
        }
        if (i + 1 == fmt.size()) {
            b.put(c);
            break;
        }
        char const code = fmt[++i];
        switch (code) {
            case 'a':
                weekday(true);
                break;
            case 'A':
                weekday(false);
                break;
            case 'b':
            case 'h':
                month(true);
                break;
            case 'B':
                month(false);
                break;
            case 'c':
                daypart();
                clock();
                b.put(entry(ni_blank));
                b.put(d.getyear(), nf_plain);
                break;
            case 'd':
                b.put(d.getdom(), nf_zero2);
                break;
            case 'e':
                b.put(d.getdom(), nf_blank2);
                break;
            case 'H':
                b.put(d.gethour(), nf_zero2);
                break;
            case 'I': {
                std::int32_t const h = d.gethour() % 12;
                b.put(h == 0 ? 12 : h, nf_zero2);
                break;
            }
            case 'j':
                b.put(static_cast<std::int32_t>(d.getdayofyear()), nf_zero3);
                break;
            case 'm':
                b.put(d.getmonth(), nf_zero2);
                break;
            case 'M':
                b.put(d.getminute(), nf_zero2);
                break;
            case 'p':
                b.put(entry(d.gethour() < 12 ? ni_am : ni_pm));
                break;
            case 'S':
                b.put(d.getsecond(), nf_zero2);
                break;
            case 'U':
                b.put(static_cast<std::int32_t>(d.getweekofyear()), nf_plain);
                break;
            case 'w':
                b.put(static_cast<std::int32_t>(d.getdow()), nf_plain);
                break;
            case 'W': {
                std::int32_t year = 0;
                b.put(static_cast<std::int32_t>(d.getrow(dow_mon, year)), nf_plain);
                break;
            }
            case 'x':
                daypart();
                b.put(d.getyear(), nf_plain);
                break;
            case 'X':
                clock();
                break;
            case 'y':
                b.put(d.getyear() % 100, nf_plain);
                break;
            case 'Y':
                b.put(d.getyear(), nf_plain);
                break;
            case 'Z':
                b.put(entry(ni_gmt));
                [[fallthrough]];
            case 'z': {
                string_t const z = getbias();
                for (std::uint32_t k = 0, n = z.getlength(); k < n; ++k) b.put(static_cast<char>(z.getord(k)));
                break;
            }
            default:
                b.put(code);
                break;
        }
    }
    if (b.text().empty()) return empty();
    return assign(strhdl_t(b.text().data(), 1, static_cast<std::uint32_t>(b.text().size())));
}

string_t const & datestr_t::format(date_t const & date) {
    date_ = date;
    return format();
}

string_t const & datestr_t::format(string_t const & fmt, date_t const & date) {
    fmt_ = fmt;
    date_ = date;
    return format();
}

bias_t datestr_t::comparewith(datestr_t const & other) const noexcept {
    if (this == &other) return bias_t(cmp_eq);
    bias_t const r = date_.comparewith(other.date_);
    return r.eq() ? fmt_.comparewith(other.fmt_) : r;
}

}  // namespace kvn
