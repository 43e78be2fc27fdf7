// The number formatting engine. Formatting runs twice over one conversion
// record: a length pass that only counts, then a writing pass into an 8-bit
// block of exactly that length.
//
// Floats are normalised into [1, 10) by repeated scaling and their digits
// taken one at a time, 16 at most; rounding adds half a unit of the last
// digit, so ties go away from zero.
#include "adt/types/adtnst.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kvn {

namespace {

constexpr std::uint32_t none = nstrfmt_t::noprecision;

// The letters a format is read with, looked up by code.
constexpr char letters[] = " -+#.%09bdoufxXeEgG";

struct format_t {
    std::uint32_t flags;
    std::uint32_t width;
    std::uint32_t precision;
    nstrmod_t mod;
    nstrout_t out;
};

bool isfloatout(nstrout_t out) noexcept {
    return out == nso_exp || out == nso_fix || out == nso_gen || out == nso_uexp || out == nso_ugen;
}

void chkformat(format_t const & f) {
    if (f.out < nso_dec || f.out > nso_ugen) KVN_RAISE(err_format);
    if (f.width > nstrfmt_t::maxfield || (f.precision != none && f.precision > nstrfmt_t::maxfield)) {
        KVN_RAISE(err_format);
    }
}

// Counts, and writes the first room characters into to (none without to).
class sink_t {
public:
    explicit sink_t(char * to, std::uint32_t room = 0xFFFFFFFFu) noexcept : to_(to), room_(to ? room : 0) {}
    void put(char c) noexcept {
        if (n_ < room_) to_[n_] = c;
        ++n_;
    }
    void put(char c, std::uint32_t times) noexcept {
        for (std::uint32_t i = 0; i < times; ++i) put(c);
    }
    void put(char const * s) noexcept {
        while (*s) put(*s++);
    }
    std::uint32_t size() const noexcept { return n_; }

private:
    char * to_;
    std::uint32_t room_;
    std::uint32_t n_ = 0;
};

// ---- integers ----

// The digits of m in base B, lowest first, into buf; answers how many. The
// base is a constant, so that dividing by it costs a multiply or a shift.
template <std::uint32_t B>
std::uint32_t lowdigits(std::uint32_t m, char const * digits, char * buf) noexcept {
    std::uint32_t count = 0;
    for (; m != 0; m /= B) buf[count++] = digits[m % B];
    return count;
}

void cvtint(std::int32_t value, format_t const & f, sink_t & out) {
    bool const sign = f.out == nso_dec;
    std::uint32_t mag;
    char signch = 0;
    // The cut value: signed for d, unsigned for every other conversion.
    std::int32_t cut;
    switch (f.mod) {
        case nsm_int1:
            cut = sign ? std::int32_t(std::int8_t(value)) : std::int32_t(std::uint8_t(value));
            break;
        case nsm_int2:
            cut = sign ? std::int32_t(std::int16_t(value)) : std::int32_t(std::uint16_t(value));
            break;
        case nsm_int4:
        case nsm_int:
            cut = value;
            break;
        default:
            KVN_RAISE(err_format);
    }
    if (sign && cut < 0) {
        mag = std::uint32_t(-std::int64_t(cut));
        signch = '-';
    } else {
        mag = std::uint32_t(cut);
        if (sign) signch = f.flags & nsf_plus ? '+' : f.flags & nsf_blank ? ' ' : 0;
    }
    std::uint32_t const min = f.precision != none                              ? f.precision
                              : (f.flags & nsf_zeros) && !(f.flags & nsf_left) ? f.width
                                                                               : 1;
    char buf[32];
    std::uint32_t count;
    switch (f.out) {
        case nso_oct:
            count = lowdigits<8>(mag, "01234567", buf);
            break;
        case nso_bin:
            count = lowdigits<2>(mag, "01", buf);
            break;
        case nso_hex:
            count = lowdigits<16>(mag, "0123456789abcdef", buf);
            break;
        case nso_uhex:
            count = lowdigits<16>(mag, "0123456789ABCDEF", buf);
            break;
        default:
            count = lowdigits<10>(mag, "0123456789", buf);
            break;
    }
    if (mag == 0 && min > 0) buf[count++] = '0';
    std::uint32_t const zeros = min > count ? min - count : 0;
    char const * prefix = "";
    if (f.flags & nsf_prefix) {
        if (f.out == nso_hex) prefix = "0x";
        if (f.out == nso_uhex) prefix = "0X";
        if (f.out == nso_bin) prefix = "0b";
        if (f.out == nso_oct && zeros == 0 && mag != 0) prefix = "0";
    }
    std::uint32_t const body = (signch ? 1 : 0) + std::uint32_t(std::char_traits<char>::length(prefix)) + zeros + count;
    std::uint32_t const blanks = f.width > body ? f.width - body : 0;
    if (!(f.flags & nsf_left)) out.put(' ', blanks);
    if (signch) out.put(signch);
    out.put(prefix);
    out.put('0', zeros);
    while (count) out.put(buf[--count]);
    if (f.flags & nsf_left) out.put(' ', blanks);
}

// ---- floats ----

// The digits of a value normalised into [0, 10), one at a time.
class digits_t {
public:
    explicit digits_t(double v) noexcept : v_(v) {}
    char next() noexcept {
        if (taken_++ >= 16) return '0';
        int d = int(v_);
        d = d < 0 ? 0 : d > 9 ? 9 : d;
        v_ = (v_ - d) * 10;
        return char('0' + d);
    }

private:
    double v_;
    std::uint32_t taken_ = 0;
};

// Scales v into [1, 10), counting the decimal exponent; false after more
// than 100 steps (an infinite value).
bool fnormalize(double & v, std::int32_t & exponent) noexcept {
    exponent = 0;
    if (v == 0) return true;
    for (std::uint32_t steps = 0;; ++steps) {
        if (steps > 100) return false;
        if (v >= 1e8) {
            v *= 1e-8, exponent += 8;
        } else if (v >= 10) {
            v *= 0.1, exponent += 1;
        } else if (v < 1e-8) {
            v *= 1e8, exponent -= 8;
        } else if (v < 1) {
            v *= 10, exponent -= 1;
        } else {
            return true;
        }
    }
}

// The mantissa text (digits, point, fraction) of a float in fixed or
// exponent form, held before it is written so zeros can be stripped.
struct floattext_t {
    char sign = 0;
    std::string mantissa;
    char exponent[8] = {};
};

bool cvtfloat(double value, format_t const & f, floattext_t & t) {
    switch (f.mod) {
        case nsm_float4:
            value = double(float(value));
            break;
        case nsm_float8:
        case nsm_float:
        case nsm_int1:
        case nsm_int2:
        case nsm_int4:
        case nsm_int:
            break;
        default:
            KVN_RAISE(err_format);
    }
    // Not a number has no digits to give: it formats as infinity does.
    if (std::isnan(value)) return false;
    bool const general = f.out == nso_gen || f.out == nso_ugen;
    bool const upper = f.out == nso_uexp || f.out == nso_ugen;
    std::uint32_t precision = f.precision == none ? 6 : f.precision;
    if (general && precision > 0) --precision;
    if (!(value >= 0)) {
        value = -value;
        t.sign = '-';
    } else {
        t.sign = f.flags & nsf_plus ? '+' : f.flags & nsf_blank ? ' ' : 0;
    }
    double r = 0.5;
    for (std::uint32_t i = 0; i < precision; ++i) r *= 0.1;
    if (f.out == nso_fix) value += r;
    std::int32_t exponent;
    if (!fnormalize(value, exponent)) return false;
    if (f.out != nso_fix) {
        value += r;
        if (value >= 10) value *= 0.1, exponent += 1;
    }
    bool expform = f.out == nso_exp || f.out == nso_uexp;
    std::uint32_t fraction = precision;
    if (general) {
        expform = exponent < -4 || std::uint32_t(std::abs(exponent)) > precision;
        // In the fixed form the precision counts significant digits: fewer
        // fraction digits for a large number, more for a small one, so that
        // 0.001234 keeps its four significant digits.
        if (!expform) fraction = std::uint32_t(std::int32_t(precision) - exponent);
    }
    bool const point = fraction != 0 || (f.flags & nsf_point);
    digits_t d(value);
    std::string & m = t.mantissa;
    m.reserve(fraction + 24);
    if (expform) {
        m += d.next();
        if (point) m += '.';
        for (std::uint32_t i = 0; i < fraction; ++i) m += d.next();
        std::uint32_t const e = std::uint32_t(std::abs(exponent));
        t.exponent[0] = upper ? 'E' : 'e';
        t.exponent[1] = exponent < 0 ? '-' : '+';
        t.exponent[2] = char('0' + e / 100 % 10);
        t.exponent[3] = char('0' + e / 10 % 10);
        t.exponent[4] = char('0' + e % 10);
    } else {
        if (exponent >= 0) {
            for (std::int32_t i = 0; i <= exponent; ++i) m += d.next();
        } else {
            m += '0';
        }
        if (point) m += '.';
        std::uint32_t lead = exponent < 0 ? std::uint32_t(-(exponent + 1)) : 0;
        for (std::uint32_t i = 0; i < fraction; ++i) m += i < lead ? '0' : d.next();
    }
    return true;
}

void writefloat(floattext_t & t, format_t const & f, sink_t & out) {
    std::uint32_t const exp = t.exponent[0] ? 5 : 0;
    std::uint32_t const body = (t.sign ? 1 : 0) + std::uint32_t(t.mantissa.size()) + exp;
    std::uint32_t const pad = f.width > body ? f.width - body : 0;
    // The padding is decided on the whole text; stripping comes after it.
    if (f.flags & nsf_strip && t.mantissa.find('.') != std::string::npos) {
        while (t.mantissa.back() == '0') t.mantissa.pop_back();
        if (t.mantissa.back() == '.') t.mantissa.pop_back();
    }
    if (t.sign) out.put(t.sign);
    if (!(f.flags & nsf_left)) out.put(f.flags & nsf_zeros ? '0' : ' ', pad);
    out.put(t.mantissa.c_str());
    out.put(t.exponent);
    if (f.flags & nsf_left) out.put(' ', pad);
}

// One pass over a value: counts, writing the first room characters to to
// (none when it is null); false when a float cannot be normalised.
bool render(bool isint, std::int32_t i, double v, format_t const & f, char * to, std::uint32_t & n,
            std::uint32_t room = 0xFFFFFFFFu) {
    chkformat(f);
    sink_t out(to, room);
    if (isfloatout(f.out)) {
        floattext_t t;
        if (!cvtfloat(isint ? double(i) : v, f, t)) return false;
        writefloat(t, f, out);
    } else {
        // A float read as an integer is truncated toward zero.
        std::int32_t x = i;
        if (!isint)
            x = std::isnan(v)        ? 0
                : v >= 2147483647.0  ? 2147483647
                : v <= -2147483648.0 ? std::int32_t(-2147483647 - 1)
                                     : std::int32_t(v);
        cvtint(x, f, out);
    }
    n = out.size();
    return true;
}

}  // namespace

// ---- parsing ------------------------------------------------------------------

std::uint32_t nstrfmt_t::ch2idx(std::uint32_t code) noexcept {
    for (std::uint32_t i = 0; letters[i]; ++i) {
        if (std::uint32_t(static_cast<unsigned char>(letters[i])) == code) return i;
    }
    return npos;
}

namespace {

// Decimal digits from i on, held at all ones when they overflow.
std::uint32_t scannumber(string_t const & s, std::uint32_t & i) {
    std::uint64_t v = 0;
    std::uint32_t const n = s.getlength();
    while (i < n && s[i] >= '0' && s[i] <= '9') {
        v = v * 10 + (s[i] - '0');
        if (v > 0xFFFFFFFFu) v = 0xFFFFFFFFu;
        ++i;
    }
    return std::uint32_t(v);
}

}  // namespace

bool nstrfmt_t::parse(std::uint32_t & flags, std::uint32_t & width, std::uint32_t & precision, nstrmod_t & mod,
                      nstrout_t & out) const {
    std::uint32_t const n = getlength();
    if (n < 2 || (*this)[0] != '%') return false;
    std::uint32_t i = 1, fl = 0;
    bool alternate = false;
    for (; i < n; ++i) {
        std::uint32_t const c = (*this)[i];
        if (c == ' ')
            fl |= nsf_blank;
        else if (c == '-')
            fl |= nsf_left;
        else if (c == '+')
            fl |= nsf_plus;
        else if (c == '0')
            fl |= nsf_zeros;
        else if (c == '#')
            alternate = true;
        else
            break;
    }
    std::uint32_t const w = scannumber(*this, i);
    std::uint32_t p = noprecision, size = 0;
    if (i < n && (*this)[i] == '.') {
        ++i;
        p = scannumber(*this, i);
        if (i < n && (*this)[i] == '.') {
            ++i;
            size = scannumber(*this, i);
        }
    }
    if (i >= n) KVN_RAISE(err_format);
    std::uint32_t const idx = ch2idx((*this)[i]);
    // The conversion letters are the table's entries from "b" on.
    if (idx == npos || idx < 8) KVN_RAISE(err_format);
    static nstrout_t const outs[] = {nso_bin,  nso_dec, nso_oct,  nso_udec, nso_fix, nso_hex,
                                     nso_uhex, nso_exp, nso_uexp, nso_gen,  nso_ugen};
    nstrout_t const o = outs[idx - 8];
    if (w > maxfield || (p != noprecision && p > maxfield)) KVN_RAISE(err_format);
    nstrmod_t m;
    if (isfloatout(o)) {
        m = size == 4 ? nsm_float4 : size == 8 ? nsm_float8 : nsm_float;
        if (o == nso_gen || o == nso_ugen) {
            fl |= alternate ? nsf_point : nsf_strip;
        } else if (alternate) {
            fl |= nsf_point;
        }
    } else {
        m = size == 1 ? nsm_int1 : size == 2 ? nsm_int2 : size == 4 ? nsm_int4 : nsm_int;
        if (alternate && o != nso_dec && o != nso_udec) fl |= nsf_prefix;
    }
    flags = fl;
    width = w;
    precision = p;
    mod = m;
    out = o;
    return true;
}

// ---- nstring_t ----------------------------------------------------------------

nstring_t const & nstring_t::sample() {
    static nstring_t const zero;
    return zero;
}

nstring_t::nstring_t() noexcept : fvalue_(0) { ivalue_ = 0; }

nstring_t::nstring_t(std::int32_t v, std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
                     nstrout_t out)
    : nstring_t() {
    fmti(v, flags, width, precision, mod, out);
}

nstring_t::nstring_t(double v, std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
                     nstrout_t out)
    : nstring_t() {
    fmtf(v, flags, width, precision, mod, out);
}

nstring_t::nstring_t(nstrfmt_t const & f, std::int32_t v) : nstring_t() { fmti(f, v); }

nstring_t::nstring_t(nstrfmt_t const & f, double v) : nstring_t() {
    setfmt(0, 0, 0, nsm_float, nso_fix);
    fmtf(f, v);
}

nstring_t::~nstring_t() = default;

void nstring_t::setfmt(std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
                       nstrout_t out) noexcept {
    flags_ = flags, width_ = width, precision_ = precision, mod_ = mod, out_ = out;
}

string_t nstring_t::format(std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
                           nstrout_t out) {
    format_t const f{flags, width, precision, mod, out};
    // Only the member of the value that was written is read: reading the
    // double over an integer just stored would wait for the store.
    bool const isint = isint_;
    std::int32_t const i = isint ? ivalue_ : 0;
    double const v = isint ? 0.0 : fvalue_;
    // The usual short text is written once to the stack and copied; a longer
    // one is written again into a block of its counted length.
    char local[128];
    std::uint32_t n = 0;
    if (!render(isint, i, v, f, local, n, sizeof local) || n == 0) {
        empty();
        return *this;
    }
    char * d = static_cast<char *>(makebuffer(1, n));
    if (n <= sizeof local) {
        copyapart(d, local, n);
        return *this;
    }
    std::uint32_t written = 0;
    render(isint, i, v, f, d, written);
    assert(written == n);
    truncate(written);
    return *this;
}

string_t nstring_t::fmt(std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
                        nstrout_t out) {
    setfmt(flags, width, precision, mod, out);
    return format(flags, width, precision, mod, out);
}

std::uint32_t nstring_t::getmaxbsz(std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
                                   nstrout_t out) const {
    std::uint32_t n = 0;
    if (!render(isint_, ivalue_, fvalue_, format_t{flags, width, precision, mod, out}, nullptr, n)) return 0;
    return n;
}

string_t nstring_t::fmti(std::int32_t v, std::uint32_t flags, std::uint32_t width, std::uint32_t precision,
                         nstrmod_t mod, nstrout_t out) {
    isint_ = true;
    fvalue_ = 0;
    ivalue_ = v;
    return fmt(flags, width, precision, mod, out);
}

string_t nstring_t::fmti(std::int32_t v) { return fmti(v, flags_, width_, precision_, mod_, out_); }

string_t nstring_t::fmti(std::int32_t v, nstrout_t out, std::uint32_t precision) {
    return fmti(v, 0, 0, precision, nsm_int, out);
}

string_t nstring_t::fmti(nstrfmt_t const & f, std::int32_t v) {
    std::uint32_t flags, width, precision;
    nstrmod_t mod;
    nstrout_t out;
    if (f.parse(flags, width, precision, mod, out)) return fmti(v, flags, width, precision, mod, out);
    return fmti(v);
}

string_t nstring_t::fmtf(double v, std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
                         nstrout_t out) {
    isint_ = false;
    fvalue_ = v;
    return fmt(flags, width, precision, mod, out);
}

string_t nstring_t::fmtf(double v) { return fmtf(v, flags_, width_, precision_, mod_, out_); }

string_t nstring_t::fmtf(double v, nstrout_t out, std::uint32_t precision) {
    return fmtf(v, 0, 0, precision, nsm_float, out);
}

string_t nstring_t::fmtf(nstrfmt_t const & f, double v) {
    std::uint32_t flags, width, precision;
    nstrmod_t mod;
    nstrout_t out;
    if (f.parse(flags, width, precision, mod, out)) return fmtf(v, flags, width, precision, mod, out);
    return fmtf(v);
}

string_t nstring_t::operator()(nstrfmt_t const & f, ucard_t x) {
    string_t const high = fmti(f, std::int32_t(std::uint32_t(x >> 32)));
    string_t const low = fmti(f, std::int32_t(std::uint32_t(x)));
    string_t::assign(string_t(high, low));
    return *this;
}

string_t nstring_t::operator()(nstrfmt_t const & f, void const * p) {
    return (*this)(f, ucard_t(reinterpret_cast<std::uintptr_t>(p)));
}

std::int32_t nstring_t::getasint() const noexcept {
    if (isint_) return ivalue_;
    if (std::isnan(fvalue_)) return 0;
    if (fvalue_ >= 2147483647.0) return 2147483647;
    if (fvalue_ <= -2147483648.0) return -2147483647 - 1;
    return std::int32_t(fvalue_);
}

bias_t nstring_t::compare(nstring_t const & other) const noexcept {
    double const a = getasfloat(), b = other.getasfloat();
    if (a < b) return bias_t(cmp_lt);
    if (a > b) return bias_t(cmp_gt);
    if (a == b) return bias_t(cmp_eq);
    return bias_t();
}

}  // namespace kvn
