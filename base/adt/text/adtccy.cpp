// Exact decimal amounts of money.
#include "adt/text/adtccy.h"

#include <cassert>
#include <limits>

namespace kvn {

namespace {

// Does exact arithmetic on decimal amounts in plain 64-bit integers, with no wider type to fall
// back on. The compound operators split an amount into integer part and remainder with modulus,
// join the pieces through checked helpers that answer false on overflow, and store the result only
// after the last check has passed. A failed check ends in setflag, which records the fault and
// raises when trapping is on. From then on the compound operators leave the amount alone until the
// status is cleared. The binary operators run the compound ones on a copy of an operand, so its
// status and trapping bit carry into the result.
constexpr std::int64_t maxamount = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minamount = std::numeric_limits<std::int64_t>::min();

// The checked forms of the arithmetic: false, r untouched, when the exact
// result does not fit 64 bits.
bool addto(std::int64_t a, std::int64_t b, std::int64_t & r) noexcept {
    // The limit is moved to the other side of the comparison, because signed overflow is undefined
    // and a + b must not be computed before it is known to fit.
    if ((b > 0 && a > maxamount - b) || (b < 0 && a < minamount - b)) return false;
    r = a + b;
    return true;
}

bool subfrom(std::int64_t a, std::int64_t b, std::int64_t & r) noexcept {
    if ((b < 0 && a > maxamount + b) || (b > 0 && a < minamount + b)) return false;
    r = a - b;
    return true;
}

// Negating in unsigned arithmetic keeps the lowest amount defined: -2^63 gives 2^63, which no
// signed 64-bit value holds.
std::uint64_t magnitude(std::int64_t x) noexcept {
    return x < 0 ? std::uint64_t(0) - std::uint64_t(x) : std::uint64_t(x);
}

// The signed value of magnitude m with the sign negative; false when it does
// not fit.
bool signedof(std::uint64_t m, bool negative, std::int64_t & r) noexcept {
    // The negative side reaches one further than the positive: a magnitude of 2^63 passes only
    // with a negative sign.
    if (m > (negative ? std::uint64_t(maxamount) + 1 : std::uint64_t(maxamount))) return false;
    r = negative ? std::int64_t(std::uint64_t(0) - m) : std::int64_t(m);
    return true;
}

bool mulby(std::int64_t a, std::int64_t b, std::int64_t & r) noexcept {
    std::uint64_t const ma = magnitude(a), mb = magnitude(b);
    // The zero test also guards the division. The product is checked against 64 unsigned bits
    // here, and signedof then applies the narrower signed limit.
    if (ma != 0 && mb > std::numeric_limits<std::uint64_t>::max() / ma) return false;
    return signedof(ma * mb, (a < 0) != (b < 0), r);
}

// 10^n for n up to 19, in 64 unsigned bits.
constexpr std::uint64_t upower10(std::uint32_t n) noexcept {
    std::uint64_t p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// x times 10^n, checked; n up to 19.
bool mulpow10(std::int64_t x, std::uint32_t n, std::int64_t & r) noexcept {
    // Zero must be answered before the limit on n: an amount at scale 0 has remainder 0, and
    // bringing that to scale 19 asks for 10^19, which a signed factor cannot hold.
    if (x == 0) {
        r = 0;
        return true;
    }
    if (n >= currency_t::maxscale) return false;
    return mulby(x, std::int64_t(upower10(n)), r);
}

void chkscale(std::uint32_t scale) {
    if (scale > currency_t::maxscale) KVN_RAISE(err_range);
}

}  // namespace

currency_t const & currency_t::sample() {
    static currency_t const s;
    return s;
}

currency_t::currency_t(std::int64_t amount, std::uint32_t scale) : amount_(amount), scale_(scale), status_(0) {
    // A scale above 19 would make upower10 wrap around, so no object comes into being with one.
    chkscale(scale);
}

currency_t::currency_t(std::int64_t units, std::int64_t fraction, std::uint32_t scale) : currency_t(0, 0) {
    setdata(units, fraction, scale);
}

currency_t::~currency_t() = default;

// ---- the helpers -------------------------------------------------------------------

std::int64_t currency_t::power10(std::uint32_t n) noexcept {
    // REQUIRES: n <= 18
    assert(n <= 18);
    return std::int64_t(upower10(n));
}

// Counts on the magnitude so that -2^63 gives 19 digits like its neighbours. Zero counts as no
// digits, which lets an integer part of 0 stand beside a scale of 19.
std::uint32_t currency_t::norm10(std::int64_t x) noexcept {
    std::uint64_t m = magnitude(x);
    std::uint32_t digits = 0;
    while (m != 0) {
        m /= 10;
        ++digits;
    }
    return digits;
}

std::int64_t currency_t::modulus(std::int64_t & x, std::uint32_t n) noexcept {
    // No 64-bit amount reaches 10^19: all of it is the remainder.
    if (n >= 19) {
        std::int64_t const r = x;
        x = 0;
        return r;
    }
    std::int64_t const p = power10(n);
    // The remainder has to be taken before x is overwritten. Both operators truncate toward zero,
    // so -125 with n = 2 leaves x = -1 and answers -25.
    std::int64_t const r = x % p;
    x /= p;
    return r;
}

void currency_t::setflag(std::uint32_t bits) {
    // The bit is stored before the raise, so a caller who catches the error still finds the cause
    // in the status.
    status_ |= bits;
    if (istrapping()) KVN_RAISE(err_state);
}

void currency_t::setflagfrom(currency_t const & other) {
    // The trapping bit is taken over too, so an amount that did not trap before can raise here
    // because of the other one's setting.
    status_ |= other.status_;
    if (istrapping() && !isvalid()) KVN_RAISE(err_state);
}

// ---- reading and writing -----------------------------------------------------------

double currency_t::getasfloat() const noexcept { return double(amount_) / double(upower10(scale_)); }

currency_t currency_t::getabs() const {
    currency_t r(0, scale_);
    if (amount_ == minamount) {
        // Status first, overflow second: the trapping bit copied from this amount decides whether
        // setflag raises. Without trapping the result is amount 0 with the overflow bit.
        r.setflagfrom(*this);
        r.setflag(overflowbit);
        return r;
    }
    r.amount_ = amount_ < 0 ? -amount_ : amount_;
    r.setflagfrom(*this);
    return r;
}

void currency_t::setamount(std::int64_t amount) noexcept {
    amount_ = amount;
    status_ = 0;
}

void currency_t::setscale(std::uint32_t scale) {
    chkscale(scale);
    scale_ = scale;
    status_ = 0;
}

void currency_t::setdata(std::int64_t amount, std::uint32_t scale) {
    // Checked before either field is written, so a raised error leaves the old value whole.
    chkscale(scale);
    amount_ = amount;
    scale_ = scale;
    status_ = 0;
}

void currency_t::setdata(std::int64_t units, std::int64_t fraction, std::uint32_t scale) {
    // The scale is replaced before the checks, so after an overflow the kept amount is read at the
    // new scale.
    scale_ = scale < maxscale ? scale : maxscale;
    std::int64_t whole = 0, sum = 0;
    // The fraction is added with its own sign and may exceed one unit: -5 and 25 at scale 2 give
    // -475, which is -4.75, while 5 and 250 give 7.50.
    if (scale_ + norm10(units) > maxscale || !mulpow10(units, scale_, whole) || !addto(whole, fraction, sum)) {
        setflag(overflowbit);
        return;
    }
    amount_ = sum;
}

void currency_t::settrapping(bool on) noexcept {
    if (on)
        status_ |= trappingbit;
    else
        status_ &= ~trappingbit;
}

// ---- sums and differences -----------------------------------------------------------

bool currency_t::addsub(currency_t const & other, bool subtract, std::int64_t & amount,
                        std::uint32_t & scale) const noexcept {
    // Integer parts and remainders are combined separately, then joined at the larger scale. For
    // 5.25 - 1.5 the parts are 5 and 1, the remainders 25 and 5; whole is 4 and p is 400, the
    // remainders become 25 and 50, f is -25, and the total 375 at scale 2 is 3.75.
    std::int64_t a = amount_, b = other.amount_;
    std::int64_t const ra = modulus(a, scale_), rb = modulus(b, other.scale_);
    std::uint32_t const s = scale_ > other.scale_ ? scale_ : other.scale_;
    std::int64_t whole = 0;
    if (!(subtract ? subfrom(a, b, whole) : addto(a, b, whole))) return false;
    if (norm10(whole) + s > maxscale) return false;
    std::int64_t p = 0, fa = 0, fb = 0, f = 0, t = 0;
    if (!mulpow10(whole, s, p)) return false;
    if (!mulpow10(ra, s - scale_, fa) || !mulpow10(rb, s - other.scale_, fb)) return false;
    if (!(subtract ? subfrom(fa, fb, f) : addto(fa, fb, f))) return false;
    if (!addto(p, f, t)) return false;
    // The outputs are written only on success, so the callers' fields survive a failure.
    amount = t;
    scale = s;
    return true;
}

void currency_t::addsubin(currency_t const & other, bool subtract) {
    if (!other.isvalid()) setflagfrom(other);
    // A zero operand returns before the scales are compared, so adding 0 at scale 4 to 1.5 at
    // scale 1 leaves the scale at 1.
    if (!isvalid() || other.iszero()) return;
    std::int64_t amount = 0;
    std::uint32_t scale = 0;
    if (!addsub(other, subtract, amount, scale)) {
        setflag(overflowbit);
        return;
    }
    amount_ = amount;
    scale_ = scale;
}

currency_t & currency_t::operator+=(currency_t const & other) {
    addsubin(other, false);
    return *this;
}

currency_t & currency_t::operator-=(currency_t const & other) {
    addsubin(other, true);
    return *this;
}

currency_t & currency_t::operator++() { return *this += currency_t(1, scale_); }

currency_t & currency_t::operator--() { return *this -= currency_t(1, scale_); }

currency_t currency_t::operator++(int) {
    currency_t const before(*this);
    ++*this;
    return before;
}

currency_t currency_t::operator--(int) {
    currency_t const before(*this);
    --*this;
    return before;
}

// ---- products and quotients -----------------------------------------------------------

currency_t & currency_t::operator*=(std::int64_t k) {
    if (!isvalid() || k == 1) return *this;
    if (k == 0) {
        // Clears the whole status, so trapping is off afterwards.
        setdata(0, 0u);
        return *this;
    }
    std::int64_t a = amount_;
    std::int64_t const r = modulus(a, scale_);
    std::int64_t whole = 0, p = 0, fraction = 0, t = 0;
    // The order matters, as each step uses the result of the one before it. For 1.25 * 3, a is 1
    // and r is 25; whole becomes 3, p 300, fraction 75 and t 375. Both partial products have the
    // sign of the result, so they never cancel.
    bool const fits = norm10(a) + norm10(k) <= maxscale && mulby(k, a, whole) && norm10(whole) + scale_ <= maxscale &&
                      mulpow10(whole, scale_, p) && mulby(k, r, fraction) && addto(p, fraction, t);
    if (!fits) {
        setflag(overflowbit);
        return *this;
    }
    amount_ = t;
    return *this;
}

currency_t & currency_t::operator/=(std::int64_t k) {
    if (!isvalid() || k == 1) return *this;
    if (k == 0) {
        setflag(overflowbit);
        return *this;
    }
    // The division runs on magnitudes and the sign is put back at the end, which keeps -2^63
    // usable as dividend or divisor.
    bool const negative = !samesign(amount_, k);
    std::uint64_t const a = magnitude(amount_), kk = magnitude(k);
    std::uint64_t const q = a / kk, m = a % kk;
    std::uint32_t const s = scale_;
    std::uint32_t d = 0;
    for (std::uint64_t x = m; x != 0; x /= 10) ++d;
    // The remainder m (in units of the last place) as a number of 19 digits
    // at most, and the scale that reads it as the same value.
    std::uint64_t x = 0;
    std::uint32_t t = 0;
    // Both branches scale m up as far as 64 unsigned bits surely allow, so one division yields the
    // fraction. For 1.00 / 8, q is 12 and m is 4 with d = 1 below s = 2: x is 4 * 10^17 at scale
    // 19, and dividing by 8 gives 5 * 10^16, which is 0.005 to add to 0.12.
    if (d < s) {
        x = m * upower10(maxscale - s);
        t = maxscale;
    } else {
        x = m * upower10(maxscale - d);
        t = maxscale + s - d;
    }
    if (x % kk != 0) {
        setflag(truncatedbit);
        return *this;
    }
    std::int64_t whole = 0;
    // Fails only for -2^63 divided by -1, whose quotient 2^63 has no positive signed form.
    if (!signedof(q, false, whole)) {
        setflag(overflowbit);
        return *this;
    }
    // The fraction is below 10^19 / 2, so it fits.
    std::int64_t fraction = std::int64_t(x / kk);
    currency_t sum(whole, s);
    currency_t part(fraction, t);
    std::int64_t amount = 0;
    std::uint32_t scale = 0;
    bool fits = part.iszero() || sum.addsub(part, false, amount, scale);
    if (!fits) {
        // The same fraction without its trailing zeros may still fit beside
        // the integer digits.
        while (t > 0 && fraction % 10 == 0) {
            fraction /= 10;
            --t;
        }
        part = currency_t(fraction, t);
        fits = sum.addsub(part, false, amount, scale);
    }
    if (!fits) {
        setflag(overflowbit);
        return *this;
    }
    // An even division skipped addsub, so amount and scale are still unset; the quotient keeps the
    // old scale, as 10.00 / 4 does with 250 at scale 2.
    if (part.iszero()) {
        amount = whole;
        scale = s;
    }
    amount_ = negative ? -amount : amount;
    scale_ = scale;
    return *this;
}

// ---- comparison -----------------------------------------------------------------

bias_t currency_t::comparewith(currency_t const & other) const noexcept {
    bool const va = isvalid(), vb = other.isvalid();
    if (!va || !vb) return bias_t::order(va, vb);
    bool const na = amount_ < 0, nb = other.amount_ < 0;
    // The operands are swapped because true orders after false, and the negative amount must come
    // first.
    if (na != nb) return bias_t::order(nb, na);
    if (scale_ == other.scale_) return bias_t::order(amount_, other.amount_);
    std::int64_t a = amount_, b = other.amount_;
    std::int64_t const ra = modulus(a, scale_), rb = modulus(b, other.scale_);
    if (a != b) return bias_t::order(a, b);
    // Both remainders carry the common sign: compare their magnitudes at the
    // larger scale, which may pass 63 bits but never 64.
    std::uint32_t const s = scale_ > other.scale_ ? scale_ : other.scale_;
    std::uint64_t const ma = magnitude(ra) * upower10(s - scale_);
    std::uint64_t const mb = magnitude(rb) * upower10(s - other.scale_);
    // Of two negative amounts the one with the larger magnitude is the smaller, hence the swap.
    return na ? bias_t::order(mb, ma) : bias_t::order(ma, mb);
}

bool currency_t::serialize(packetbuf_t &, bool) const noexcept { return false; }

bool currency_t::deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

// ---- free operators -----------------------------------------------------------------

currency_t operator+(currency_t const & c) { return c; }

currency_t operator-(currency_t const & c) {
    currency_t r(0, c.getscale());
    // An invalid c hands its status to r, whose amount then stays 0.
    r -= c;
    return r;
}

currency_t operator+(currency_t const & a, currency_t const & b) { return currency_t(a) += b; }

currency_t operator-(currency_t const & a, currency_t const & b) { return currency_t(a) -= b; }

currency_t operator*(currency_t const & c, std::int64_t k) { return currency_t(c) *= k; }

currency_t operator*(std::int64_t k, currency_t const & c) { return c * k; }

currency_t operator/(currency_t const & c, std::int64_t k) { return currency_t(c) /= k; }

double operator/(currency_t const & a, currency_t const & b) {
    if (b.iszero() || !a.isvalid() || !b.isvalid()) KVN_RAISE(err_range);
    double q = double(a.getamount()) / double(b.getamount());
    // The quotient of the raw amounts is corrected by the scale difference: 1.5 / 0.25 starts as
    // 15 / 25 = 0.6 and is multiplied by 10 to give 6.
    if (b.getscale() > a.getscale())
        q *= double(upower10(b.getscale() - a.getscale()));
    else if (a.getscale() > b.getscale())
        q /= double(upower10(a.getscale() - b.getscale()));
    return q;
}

bool operator<(currency_t const & a, currency_t const & b) noexcept { return a.comparewith(b).lt(); }
bool operator>(currency_t const & a, currency_t const & b) noexcept { return a.comparewith(b).gt(); }
bool operator<=(currency_t const & a, currency_t const & b) noexcept { return a.comparewith(b).le(); }
bool operator>=(currency_t const & a, currency_t const & b) noexcept { return a.comparewith(b).ge(); }
bool operator==(currency_t const & a, currency_t const & b) noexcept { return a.comparewith(b).eq(); }
bool operator!=(currency_t const & a, currency_t const & b) noexcept { return !a.comparewith(b).eq(); }

}  // namespace kvn
