// Bit strings: the record on the buffer (a count, then the bits), the bit
// movers that every operation is made of, and the operations themselves.
//
// The movers work on runs of up to 56 bits at a time, read from and written
// to the bytes they touch, so a run starting anywhere in a byte costs the
// same as an aligned one; aligned runs of whole bytes go byte by byte.
// Every check of an operation comes before its first change.
#include "adt/containers/adtbit.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <vector>

#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"

namespace kvn {

namespace {

constexpr std::uint32_t notfound = bitstr_t::npos;
// The widest run the movers take at once: with up to 7 bits of offset it
// still fits one 64-bit word.
constexpr std::uint32_t runbits = 56;

constexpr std::uint64_t lowmask(std::uint32_t k) noexcept {
    return k >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << k) - 1;
}

std::uint64_t combine(std::uint64_t x, std::uint64_t y, bitstr_t::bitop_t op) noexcept {
    switch (op) {
        case bitstr_t::bitop_t::bor:
            return x | y;
        case bitstr_t::bitop_t::band:
            return x & y;
        case bitstr_t::bitop_t::bxor:
            return x ^ y;
        case bitstr_t::bitop_t::bandnot:
            return x & ~y;
    }
    return x;
}

// A run read or written as one 64-bit word, where the 64 bits from the
// run's start byte lie among the bits in hand (left of them from the run's
// start), on a machine whose words hold their bytes low first; otherwise
// byte by byte.
constexpr bool littleend = std::endian::native == std::endian::little;

std::uint64_t loadrun(unsigned char const * p, std::uint32_t s, std::uint32_t k, std::uint64_t left) noexcept {
    if (!littleend || left < 64) return bitstr_t::loadbits(p, s, k);
    std::uint64_t w;
    std::memcpy(&w, p + (s >> 3), 8);
    return (w >> (s & 7)) & lowmask(k);
}

void storerun(unsigned char * p, std::uint32_t d, std::uint32_t k, std::uint64_t v, std::uint64_t left) noexcept {
    if (!littleend || left < 64) return bitstr_t::storebits(p, d, k, v);
    std::uint64_t w;
    std::memcpy(&w, p + (d >> 3), 8);
    std::uint64_t const mask = lowmask(k) << (d & 7);
    w = (w & ~mask) | ((v << (d & 7)) & mask);
    std::memcpy(p + (d >> 3), &w, 8);
}

// The 64 bits from s, reading only the bytes that hold them, and 64 bits
// written at d, a byte boundary. REQUIRES: littleend.
std::uint64_t loadword(unsigned char const * p, std::uint32_t s) noexcept {
    unsigned char const * q = p + (s >> 3);
    std::uint32_t const o = s & 7;
    std::uint64_t w;
    std::memcpy(&w, q, 8);
    return o == 0 ? w : (w >> o) | (std::uint64_t(q[8]) << (64 - o));
}

void storeword(unsigned char * p, std::uint32_t d, std::uint64_t v) noexcept {
    assert((d & 7) == 0);
    std::memcpy(p + (d >> 3), &v, 8);
}

// Whole bytes of x combined with y's by f, a word at a time.
template <class F>
void combinebytes(unsigned char * x, unsigned char const * y, std::uint32_t bytes, F f) noexcept {
    std::uint32_t j = 0;
    for (; j + 8 <= bytes; j += 8) {
        std::uint64_t a, b;
        std::memcpy(&a, x + j, 8);
        std::memcpy(&b, y + j, 8);
        a = f(a, b);
        std::memcpy(x + j, &a, 8);
    }
    for (; j < bytes; ++j) x[j] = (unsigned char)f(std::uint64_t(x[j]), std::uint64_t(y[j]));
}

// The lowest and highest p in [from, last] where the m bits of q occur in
// the bits of t; notfound when none. REQUIRES: m >= 1 and last + m within t.
std::uint32_t findpat(unsigned char const * t, unsigned char const * q, std::uint32_t m, std::uint32_t from,
                      std::uint32_t last) noexcept {
    assert(m >= 1);
    if (from > last) return notfound;
    // A window over the first k bits of the pattern slides one place at a
    // time; the rest is compared only where the window matches.
    std::uint32_t const k = std::min(m, runbits);
    std::uint64_t const head = bitstr_t::loadbits(q, 0, k);
    std::uint64_t w = bitstr_t::loadbits(t, from, k);
    for (std::uint32_t p = from;; ++p) {
        if (w == head && (m == k || bitstr_t::samebits(t, p + k, q, k, m - k))) return p;
        if (p == last) return notfound;
        w = (w >> 1) | (std::uint64_t(bitstr_t::getbitof(t, p + k)) << (k - 1));
    }
}

std::uint32_t rfindpat(unsigned char const * t, unsigned char const * q, std::uint32_t m, std::uint32_t from,
                       std::uint32_t last) noexcept {
    assert(m >= 1);
    if (from > last) return notfound;
    std::uint32_t const k = std::min(m, runbits);
    std::uint64_t const head = bitstr_t::loadbits(q, 0, k);
    std::uint64_t const mask = lowmask(k);
    std::uint64_t w = bitstr_t::loadbits(t, last, k);
    for (std::uint32_t p = last;; --p) {
        if (w == head && (m == k || bitstr_t::samebits(t, p + k, q, k, m - k))) return p;
        if (p == from) return notfound;
        w = ((w << 1) & mask) | std::uint64_t(bitstr_t::getbitof(t, p - 1));
    }
}

}  // namespace

// ---- bit movers -------------------------------------------------------------------

std::uint64_t bitstr_t::loadbits(unsigned char const * p, std::uint32_t s, std::uint32_t k) noexcept {
    assert(k <= runbits);
    if (k == 0) return 0;
    unsigned char const * q = p + (s >> 3);
    std::uint32_t const o = s & 7;
    std::uint32_t const nb = (o + k + 7) >> 3;
    std::uint64_t w = 0;
    for (std::uint32_t j = 0; j < nb; ++j) w |= std::uint64_t(q[j]) << (8 * j);
    return (w >> o) & lowmask(k);
}

void bitstr_t::storebits(unsigned char * p, std::uint32_t d, std::uint32_t k, std::uint64_t v) noexcept {
    assert(k <= runbits);
    if (k == 0) return;
    unsigned char * q = p + (d >> 3);
    std::uint32_t const o = d & 7;
    std::uint32_t const nb = (o + k + 7) >> 3;
    std::uint64_t w = 0;
    for (std::uint32_t j = 0; j < nb; ++j) w |= std::uint64_t(q[j]) << (8 * j);
    std::uint64_t const mask = lowmask(k) << o;
    w = (w & ~mask) | ((v << o) & mask);
    for (std::uint32_t j = 0; j < nb; ++j) q[j] = (unsigned char)(w >> (8 * j));
}

void bitstr_t::copybits(unsigned char * dst, std::uint32_t d, unsigned char const * src, std::uint32_t s,
                        std::uint32_t count) noexcept {
    if (count == 0 || (dst == src && d == s)) return;
    if ((d & 7) == 0 && (s & 7) == 0) {
        // Whole bytes move at once; the tail is read before they move, as
        // the move may overwrite its byte.
        std::uint32_t const whole = count >> 3, tail = count & 7;
        std::uint64_t const last = loadbits(src, s + (whole << 3), tail);
        std::memmove(dst + (d >> 3), src + (s >> 3), whole);
        storebits(dst, d + (whole << 3), tail, last);
        return;
    }
    if (dst == src && d > s && d - s < count) {
        // Moving up over itself: from the top down. The top bits first, so
        // that the rest ends on a byte boundary of the target, then whole
        // target words, then what is left below them.
        std::uint32_t const top = std::min(count, (d + count) & 7);
        storebits(dst, d + count - top, top, loadbits(src, s + count - top, top));
        std::uint32_t end = count - top;
        if (littleend) {
            for (; end >= 64; end -= 64) storeword(dst, d + end - 64, loadword(src, s + end - 64));
        }
        for (std::uint32_t i = end; i > 0;) {
            std::uint32_t const k = std::min(i, runbits);
            i -= k;
            storerun(dst, d + i, k, loadrun(src, s + i, k, end - i), end - i);
        }
        return;
    }
    // Upwards: the bits up to a byte boundary of the target, then whole
    // target words, then the rest.
    std::uint32_t i = std::min(count, (8 - (d & 7)) & 7);
    storebits(dst, d, i, loadbits(src, s, i));
    if (littleend) {
        for (; count - i >= 64; i += 64) storeword(dst, d + i, loadword(src, s + i));
    }
    while (i < count) {
        std::uint32_t const k = std::min(count - i, runbits);
        storerun(dst, d + i, k, loadrun(src, s + i, k, count - i), count - i);
        i += k;
    }
}

void bitstr_t::fillbits(unsigned char * p, std::uint32_t d, std::uint32_t count, bool v) noexcept {
    std::uint64_t const all = v ? ~std::uint64_t(0) : 0;
    // The bits up to the next byte boundary, the whole bytes, the rest.
    std::uint32_t const head = std::min(count, (8 - (d & 7)) & 7);
    storebits(p, d, head, all);
    d += head;
    count -= head;
    std::memset(p + (d >> 3), v ? 0xFF : 0, count >> 3);
    storebits(p, d + (count & ~7u), count & 7, all);
}

std::uint32_t bitstr_t::findbit(unsigned char const * p, bool v, std::uint32_t from, std::uint32_t to) noexcept {
    for (std::uint64_t i = from; i <= to;) {
        std::uint32_t const k = std::uint32_t(std::min<std::uint64_t>(to - i + 1, runbits));
        std::uint64_t w = loadrun(p, std::uint32_t(i), k, to - i + 1);
        if (!v) w = ~w & lowmask(k);
        if (w != 0) return std::uint32_t(i) + std::uint32_t(std::countr_zero(w));
        i += k;
    }
    return notfound;
}

std::uint32_t bitstr_t::rfindbit(unsigned char const * p, bool v, std::uint32_t from, std::uint32_t to) noexcept {
    if (from > to) return notfound;
    for (std::uint32_t hi = to;;) {
        std::uint32_t const k = std::min(hi - from + 1, runbits);
        std::uint32_t const lo = hi - k + 1;
        std::uint64_t w = loadrun(p, lo, k, std::uint64_t(to) - lo + 1);
        if (!v) w = ~w & lowmask(k);
        if (w != 0) return lo + 63 - std::uint32_t(std::countl_zero(w));
        if (lo == from) return notfound;
        hi = lo - 1;
    }
}

std::uint32_t bitstr_t::countbits(unsigned char const * p, std::uint32_t s, std::uint32_t count, bool v) noexcept {
    std::uint32_t ones = 0, i = 0;
    if ((s & 7) == 0) {
        unsigned char const * q = p + (s >> 3);
        for (; count - i >= 64; i += 64) {
            std::uint64_t w;
            std::memcpy(&w, q + (i >> 3), 8);
            ones += std::uint32_t(std::popcount(w));
        }
    }
    while (i < count) {
        std::uint32_t const k = std::min(count - i, runbits);
        ones += std::uint32_t(std::popcount(loadrun(p, s + i, k, count - i)));
        i += k;
    }
    return v ? ones : count - ones;
}

bool bitstr_t::samebits(unsigned char const * a, std::uint32_t sa, unsigned char const * b, std::uint32_t sb,
                        std::uint32_t count) noexcept {
    for (std::uint32_t i = 0; i < count;) {
        std::uint32_t const k = std::min(count - i, runbits);
        if (loadrun(a, sa + i, k, count - i) != loadrun(b, sb + i, k, count - i)) return false;
        i += k;
    }
    return true;
}

void bitstr_t::combinebits(unsigned char * dst, std::uint32_t d, unsigned char const * src, std::uint32_t s,
                           std::uint32_t count, bitop_t op) noexcept {
    std::uint32_t i = 0;
    if ((d & 7) == 0 && (s & 7) == 0) {
        // Whole bytes a word at a time, with the operation chosen once.
        unsigned char * x = dst + (d >> 3);
        unsigned char const * y = src + (s >> 3);
        std::uint32_t const whole = count >> 3;
        switch (op) {
            case bitop_t::bor:
                combinebytes(x, y, whole, [](std::uint64_t a, std::uint64_t b) { return a | b; });
                break;
            case bitop_t::band:
                combinebytes(x, y, whole, [](std::uint64_t a, std::uint64_t b) { return a & b; });
                break;
            case bitop_t::bxor:
                combinebytes(x, y, whole, [](std::uint64_t a, std::uint64_t b) { return a ^ b; });
                break;
            case bitop_t::bandnot:
                combinebytes(x, y, whole, [](std::uint64_t a, std::uint64_t b) { return a & ~b; });
                break;
        }
        i = whole << 3;
    }
    while (i < count) {
        std::uint32_t const k = std::min(count - i, runbits);
        std::uint64_t const x = loadrun(dst, d + i, k, count - i), y = loadrun(src, s + i, k, count - i);
        storerun(dst, d + i, k, combine(x, y, op), count - i);
        i += k;
    }
}

std::uint32_t bitstr_t::countboth(unsigned char const * a, std::uint32_t sa, unsigned char const * b, std::uint32_t sb,
                                  std::uint32_t count) noexcept {
    std::uint32_t both = 0, i = 0;
    if ((sa & 7) == 0 && (sb & 7) == 0) {
        unsigned char const * x = a + (sa >> 3);
        unsigned char const * y = b + (sb >> 3);
        std::uint32_t const words = count >> 6;
        for (std::uint32_t j = 0; j < words; ++j) {
            std::uint64_t u, v;
            std::memcpy(&u, x + 8 * std::size_t(j), 8);
            std::memcpy(&v, y + 8 * std::size_t(j), 8);
            both += std::uint32_t(std::popcount(u & v));
        }
        i = words << 6;
    }
    while (i < count) {
        std::uint32_t const k = std::min(count - i, runbits);
        both += std::uint32_t(std::popcount(loadrun(a, sa + i, k, count - i) & loadrun(b, sb + i, k, count - i)));
        i += k;
    }
    return both;
}

// ---- the record -------------------------------------------------------------------

bitstr_t const & bitstr_t::sample() {
    static bitstr_t const s(32, false);
    return s;
}

bitstr_t::bitstr_t() noexcept : buffer_t(sample()) {}

bitstr_t::bitstr_t(std::uint32_t n, bool value) {
    unsigned char * p = makebuffer(n);
    if (value) fillbits(p, 0, n, true);
}

bitstr_t::bitstr_t(std::uint32_t n, bool value, void *& data) : bitstr_t(n, value) { data = bits(); }

bitstr_t::bitstr_t(std::uint32_t value) { storebits(makebuffer(32), 0, 32, value); }

bitstr_t::bitstr_t(bitstr_t const & src, std::uint32_t times) { replicate(src, times); }

bitstr_t::bitstr_t(bitstr_t const & a, bitstr_t const & b) { join(a, b); }

bitstr_t::bitstr_t(bitstr_t const & src, std::uint32_t start, std::uint32_t count) { extract(src, start, count); }

bitstr_t::bitstr_t(string_t const & text) {
    makebuffer(text.getlength());
    settext(text);
}

bitstr_t::~bitstr_t() = default;

unsigned char const * bitstr_t::getbitsdata() const { return static_cast<unsigned char const *>(gethdl()) + headsize; }

unsigned char * bitstr_t::bits() { return static_cast<unsigned char *>(getptr()) + headsize; }

void bitstr_t::chkindex(std::uint32_t k) const {
    chkhasdata();
    if (k >= getsize()) KVN_RAISE(err_index);
}

void bitstr_t::chkrange(std::uint32_t start, std::uint32_t & count) const {
    chkhasdata();
    std::uint32_t const n = getsize();
    if (start >= n || count == 0) KVN_RAISE(err_index);
    count = std::min(count, n - start);
}

unsigned char * bitstr_t::mallocate(bitinfo_t const & info) {
    std::uint32_t const need = headsize + getbasecap(info.count);
    unsigned char * p = static_cast<unsigned char *>(allocmin(need));
    std::memcpy(p, &info.count, sizeof info.count);
    return p + headsize;
}

unsigned char * bitstr_t::makebuffer(std::uint32_t n) {
    if (n == 0) KVN_RAISE(err_index);
    return mallocate(bitinfo_t{n});
}

unsigned char * bitstr_t::fresh(std::uint32_t n) {
    assert(n != 0);
    buffer_t::operator=(buffer_t(headsize + getbasecap(n)));
    return mallocate(bitinfo_t{n});
}

void bitstr_t::autoexpand(bitstr_t const & other) {
    std::uint32_t const n = getsize(), m = other.getsize();
    if (n >= m) return;
    unsigned char * p = makebuffer(m);
    fillbits(p, n, m - n, false);
}

// ---- queries ----------------------------------------------------------------------

bool bitstr_t::getbit(std::uint32_t k) const {
    chkindex(k);
    return getbitof(cbits(), k);
}

bool bitstr_t::isallone() const { return testrange(true, 0, getsize()); }

bool bitstr_t::isallzero() const { return testrange(false, 0, getsize()); }

bool bitstr_t::testrange(bool value, std::uint32_t start, std::uint32_t count) const {
    chkrange(start, count);
    return findbit(cbits(), !value, start, start + count - 1) == notfound;
}

std::uint32_t bitstr_t::counteach(bool value) const {
    chkhasdata();
    return countbits(cbits(), 0, getsize(), value);
}

std::uint32_t bitstr_t::counteach(bitstr_t const & pattern) const {
    if (&pattern == this) return 1;
    std::uint32_t count = 0;
    for (std::uint32_t p = find(pattern, 0); p != notfound; p = p + 1 < getsize() ? find(pattern, p + 1) : notfound)
        ++count;
    return count;
}

std::uint32_t bitstr_t::find(bool value, std::uint32_t from) const noexcept {
    std::uint32_t const n = getsize();
    if (from >= n) return notfound;
    return findbit(cbits(), value, from, n - 1);
}

std::uint32_t bitstr_t::rfind(bool value, std::uint32_t from) const noexcept {
    std::uint32_t const n = getsize();
    if (from >= n) return notfound;
    return rfindbit(cbits(), value, from, n - 1);
}

std::uint32_t bitstr_t::find(bitstr_t const & pattern, std::uint32_t from) const noexcept {
    std::uint32_t const n = getsize(), m = pattern.getsize();
    if (m == 0 || m > n || from > n - m) return notfound;
    return findpat(cbits(), pattern.cbits(), m, from, n - m);
}

std::uint32_t bitstr_t::rfind(bitstr_t const & pattern, std::uint32_t from) const noexcept {
    std::uint32_t const n = getsize(), m = pattern.getsize();
    if (m == 0 || m > n || from > n - m) return notfound;
    return rfindpat(cbits(), pattern.cbits(), m, from, n - m);
}

// ---- numbers and text ---------------------------------------------------------------

std::uint32_t bitstr_t::getval(std::uint32_t start, std::uint32_t count) const {
    chkrange(start, count);
    if (count > 32) KVN_RAISE(err_index);
    return std::uint32_t(loadbits(cbits(), start, count));
}

bitstr_t & bitstr_t::setval(std::uint32_t value, std::uint32_t start, std::uint32_t count) {
    chkrange(start, count);
    if (count > 32) KVN_RAISE(err_index);
    storebits(bits(), start, count, value);
    return *this;
}

string_t bitstr_t::gettext(std::uint32_t start, std::uint32_t count) const {
    chkrange(start, count);
    void * chars = nullptr;
    string_t text(1, count, chars);
    char * c = static_cast<char *>(chars);
    unsigned char const * p = cbits();
    for (std::uint32_t i = 0; i < count; ++i) c[i] = getbitof(p, start + count - 1 - i) ? '1' : '0';
    return text;
}

string_t bitstr_t::gettext() const { return gettext(0, getsize()); }

bitstr_t & bitstr_t::settext(string_t const & text, std::uint32_t start, std::uint32_t count) {
    chkrange(start, count);
    std::uint32_t const len = text.getlength();
    count = std::min(count, len);
    if (count == 0) return *this;
    unsigned char * p = bits();
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t const digit = string_t::todigit(text.getord(len - 1 - i), 0);
        if (digit <= 1) setbitof(p, start + i, digit == 1);
    }
    return *this;
}

bitstr_t & bitstr_t::settext(string_t const & text) { return settext(text, 0, text.getlength()); }

// ---- editing ------------------------------------------------------------------------

bitstr_t & bitstr_t::setall(bool value) {
    chkhasdata();
    fillbits(bits(), 0, getsize(), value);
    return *this;
}

bitstr_t & bitstr_t::setbit(bool value, std::uint32_t start, std::uint32_t count) {
    chkrange(start, count);
    fillbits(bits(), start, count, value);
    return *this;
}

bitstr_t & bitstr_t::flip(std::uint32_t start, std::uint32_t count) {
    chkrange(start, count);
    unsigned char * p = bits();
    for (std::uint32_t i = 0; i < count;) {
        std::uint32_t const k = std::min(count - i, runbits);
        storerun(p, start + i, k, ~loadrun(p, start + i, k, count - i), count - i);
        i += k;
    }
    return *this;
}

bitstr_t & bitstr_t::flip() { return flip(0, getsize()); }

bitstr_t & bitstr_t::setsize(std::uint32_t n) {
    makebuffer(n);
    return *this;
}

bitstr_t & bitstr_t::truncate(std::uint32_t n) {
    if (n < getsize()) setsize(n);
    return *this;
}

bitstr_t & bitstr_t::extend(std::uint32_t count, bool value) {
    if (count == 0) return *this;
    std::uint32_t const n = getsize();
    if (count > maxbits - n) KVN_RAISE(err_index);
    fillbits(makebuffer(n + count), n, count, value);
    return *this;
}

std::uint32_t bitstr_t::insert(std::uint32_t k, bitstr_t const & other) {
    chkindex(k);
    bitstr_t const part(other);  // held while this block changes
    part.chkhasdata();
    std::uint32_t const n = getsize(), m = part.getsize();
    if (m > maxbits - n) KVN_RAISE(err_index);
    unsigned char * p = makebuffer(n + m);
    copybits(p, k + m, p, k, n - k);
    copybits(p, k, part.cbits(), 0, m);
    return n + m;
}

std::uint32_t bitstr_t::remove(std::uint32_t start, std::uint32_t count) {
    std::uint32_t const n = getsize();
    if (count == 0) return n;
    chkrange(start, count);
    if (count == n) KVN_RAISE(err_index);
    unsigned char * p = bits();
    copybits(p, start, p, start + count, n - start - count);
    mallocate(bitinfo_t{n - count});
    return n - count;
}

std::uint32_t bitstr_t::removeach(bitstr_t const & pattern) {
    bitstr_t const pat(pattern);
    std::uint32_t const n = getsize(), m = pat.getsize();
    // The occurrences that go, from bit 0 up without overlap: when they
    // cover every bit, nothing is removed (a string keeps at least one).
    std::uint32_t found = 0;
    for (std::uint32_t p = find(pat, 0); p != notfound; p = find(pat, p + m)) ++found;
    if (found == 0 || std::uint64_t(found) * m == n) return 0;
    // Compacting in place: what is written lies below what is still searched.
    unsigned char * b = bits();
    std::uint32_t w = 0, r = 0;
    for (std::uint32_t left = found; left > 0; --left) {
        std::uint32_t const p = find(pat, r);
        copybits(b, w, b, r, p - r);
        w += p - r;
        r = p + m;
    }
    copybits(b, w, b, r, n - r);
    mallocate(bitinfo_t{n - found * m});
    return found;
}

bitstr_t & bitstr_t::replace(std::uint32_t start, std::uint32_t count, bitstr_t const & other) {
    chkrange(start, count);
    bitstr_t const part(other);
    part.chkhasdata();
    count = std::min(count, part.getsize());
    copybits(bits(), start, part.cbits(), 0, count);
    return *this;
}

std::uint32_t bitstr_t::replaceach(bitstr_t const & pattern, bitstr_t const & replacement) {
    bitstr_t const pat(pattern), rep(replacement);
    std::uint32_t const n = getsize(), m = pat.getsize(), r = rep.getsize();
    if (m == 0 || find(pat, 0) == notfound) return 0;
    if (r == 0) return removeach(pat);
    unsigned char const * q = rep.cbits();
    bitstr_t const src(*this);
    unsigned char const * s = src.cbits();
    bitstr_t out;
    std::uint32_t found = 0;
    if (r <= m) {
        // From bit 0 up, each next search after the end of the one replaced.
        for (std::uint32_t p = find(pat, 0); p != notfound; p = find(pat, p + m)) ++found;
        unsigned char * o = out.fresh(n - found * (m - r));
        std::uint32_t w = 0, rd = 0;
        for (std::uint32_t left = found; left > 0; --left) {
            std::uint32_t const p = src.find(pat, rd);
            copybits(o, w, s, rd, p - rd);
            w += p - rd;
            copybits(o, w, q, 0, r);
            w += r;
            rd = p + m;
        }
        copybits(o, w, s, rd, n - rd);
    } else {
        // From the top down, each next search below the one replaced; the
        // result is sized by exactly the occurrences replaced.
        for (std::uint32_t p = rfind(pat, 0); p != notfound;
             p = p >= m ? rfindpat(s, pat.cbits(), m, 0, p - m) : notfound)
            ++found;
        if (std::uint64_t(found) * (r - m) > maxbits - n) KVN_RAISE(err_index);
        std::uint32_t const total = n + found * (r - m);
        unsigned char * o = out.fresh(total);
        std::uint32_t hi = n, top = total;
        for (std::uint32_t p = rfind(pat, 0), left = found; left > 0; --left) {
            std::uint32_t const gap = hi - p - m;
            copybits(o, top - gap, s, p + m, gap);
            top -= gap + r;
            copybits(o, top, q, 0, r);
            hi = p;
            if (left > 1) p = rfindpat(s, pat.cbits(), m, 0, p - m);
        }
        copybits(o, 0, s, 0, hi);
    }
    *this = out;
    return found;
}

bitstr_t & bitstr_t::reverse() {
    std::uint32_t const n = getsize();
    if (n < 2) return *this;
    unsigned char * p = bits();
    for (std::uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
        bool const a = getbitof(p, i);
        setbitof(p, i, getbitof(p, j));
        setbitof(p, j, a);
    }
    return *this;
}

bitstr_t & bitstr_t::append(bitstr_t const & other) {
    bitstr_t const part(other);
    part.chkhasdata();
    std::uint32_t const n = getsize(), m = part.getsize();
    if (m > maxbits - n) KVN_RAISE(err_index);
    copybits(makebuffer(n + m), n, part.cbits(), 0, m);
    return *this;
}

bitstr_t & bitstr_t::join(bitstr_t const & a, bitstr_t const & b) {
    bitstr_t const high(a), low(b);
    high.chkhasdata();
    low.chkhasdata();
    std::uint32_t const na = high.getsize(), nb = low.getsize();
    if (na > maxbits - nb) KVN_RAISE(err_index);
    bitstr_t out;
    unsigned char * o = out.fresh(na + nb);
    copybits(o, 0, low.cbits(), 0, nb);
    copybits(o, nb, high.cbits(), 0, na);
    return *this = out;
}

bitstr_t & bitstr_t::replicate(bitstr_t const & src, std::uint32_t times) {
    if (times == 0) KVN_RAISE(err_index);
    bitstr_t const one(src);
    one.chkhasdata();
    if (times == 1) return *this = one;
    std::uint32_t const n = one.getsize();
    if (n > maxbits / times) KVN_RAISE(err_index);
    bitstr_t out;
    unsigned char * o = out.fresh(n * times);
    copybits(o, 0, one.cbits(), 0, n);
    // Doubling what is already there.
    for (std::uint32_t done = 1; done < times;) {
        std::uint32_t const more = std::min(done, times - done);
        copybits(o, done * n, o, 0, more * n);
        done += more;
    }
    return *this = out;
}

bitstr_t & bitstr_t::extract(bitstr_t const & src, std::uint32_t start, std::uint32_t count) {
    src.chkrange(start, count);
    bitstr_t out;
    copybits(out.fresh(count), 0, src.cbits(), start, count);
    return *this = out;
}

bitstr_t & bitstr_t::shiftlt(std::uint32_t start, std::uint32_t count, bool fill) {
    chkindex(start);
    if (count == 0) return *this;
    std::uint32_t const n = getsize();
    unsigned char * p = bits();
    if (count >= n - start) {
        fillbits(p, start, n - start, fill);
    } else {
        copybits(p, start + count, p, start, n - start - count);
        fillbits(p, start, count, fill);
    }
    return *this;
}

bitstr_t & bitstr_t::shiftrt(std::uint32_t start, std::uint32_t count, bool fill) {
    chkindex(start);
    if (count == 0) return *this;
    unsigned char * p = bits();
    if (count > start) {
        fillbits(p, 0, start + 1, fill);
    } else {
        copybits(p, 0, p, count, start - count + 1);
        fillbits(p, start - count + 1, count, fill);
    }
    return *this;
}

bitstr_t & bitstr_t::rotatelt(std::uint32_t start, std::uint32_t count) {
    chkindex(start);
    std::uint32_t const n = getsize(), len = n - start;
    if (count == 0 || len < 2) return *this;
    std::uint32_t const c = count % len;
    if (c == 0) return *this;
    // The top c bits wait aside while the rest moves up.
    std::vector<unsigned char> top(getbasecap(c));
    unsigned char * p = bits();
    copybits(top.data(), 0, p, n - c, c);
    copybits(p, start + c, p, start, len - c);
    copybits(p, start, top.data(), 0, c);
    return *this;
}

bitstr_t & bitstr_t::rotatert(std::uint32_t start, std::uint32_t count) {
    chkindex(start);
    std::uint32_t const len = start + 1;
    if (count == 0 || start == 0) return *this;
    std::uint32_t const c = count % len;
    if (c == 0) return *this;
    std::vector<unsigned char> low(getbasecap(c));
    unsigned char * p = bits();
    copybits(low.data(), 0, p, 0, c);
    copybits(p, 0, p, c, len - c);
    copybits(p, len - c, low.data(), 0, c);
    return *this;
}

// ---- parts and logic -------------------------------------------------------------------

bitstr_t bitstr_t::left(std::uint32_t n) const {
    chkhasdata();
    std::uint32_t const size = getsize();
    std::uint32_t const k = std::min(n, size);
    if (k == 0) KVN_RAISE(err_index);
    return bitstr_t(*this, size - k, k);
}

bitstr_t bitstr_t::right(std::uint32_t n) const { return bitstr_t(*this, 0, n); }

bitstr_t bitstr_t::mid(std::uint32_t start) const {
    chkhasdata();
    if (start >= getsize()) KVN_RAISE(err_index);
    return bitstr_t(*this, start, getsize() - start);
}

bitstr_t bitstr_t::operator~() const {
    bitstr_t r(*this);
    r.flip();
    return r;
}

bitstr_t & bitstr_t::operator|=(bitstr_t const & other) {
    bitstr_t const b(other);
    b.chkhasdata();
    autoexpand(b);
    combinebits(bits(), 0, b.cbits(), 0, b.getsize(), bitop_t::bor);
    return *this;
}

bitstr_t & bitstr_t::operator&=(bitstr_t const & other) {
    bitstr_t const b(other);
    b.chkhasdata();
    autoexpand(b);
    combinebits(bits(), 0, b.cbits(), 0, b.getsize(), bitop_t::band);
    return *this;
}

bitstr_t & bitstr_t::operator^=(bitstr_t const & other) {
    bitstr_t const b(other);
    b.chkhasdata();
    autoexpand(b);
    combinebits(bits(), 0, b.cbits(), 0, b.getsize(), bitop_t::bxor);
    return *this;
}

// Each combination as a value: a copy of a, combined with b in place.
bitstr_t operator|(bitstr_t const & a, bitstr_t const & b) { return bitstr_t(a) |= b; }
bitstr_t operator&(bitstr_t const & a, bitstr_t const & b) { return bitstr_t(a) &= b; }
bitstr_t operator^(bitstr_t const & a, bitstr_t const & b) { return bitstr_t(a) ^= b; }

bitstr_t operator+(bitstr_t const & a, bitstr_t const & b) { return bitstr_t(a, b); }

bias_t bitstr_t::comparewith(bitstr_t const & other) const {
    if (this == &other) return bias_t(cmp_eq);
    std::uint32_t const n = getsize(), m = other.getsize();
    std::uint32_t const common = std::min(n, m);
    // A set bit above the other's top makes the longer one greater.
    if (n > common && findbit(cbits(), true, common, n - 1) != notfound) return bias_t(cmp_gt);
    if (m > common && findbit(other.cbits(), true, common, m - 1) != notfound) return bias_t(cmp_lt);
    if (common == 0) return bias_t(cmp_eq);
    unsigned char const * a = cbits();
    unsigned char const * b = other.cbits();
    for (std::uint32_t hi = common; hi > 0;) {
        std::uint32_t const k = std::min(hi, runbits);
        hi -= k;
        std::uint64_t const x = loadrun(a, hi, k, common - hi), y = loadrun(b, hi, k, common - hi);
        if (x != y) return bias_t(x < y ? cmp_lt : cmp_gt);
    }
    return bias_t(cmp_eq);
}

// ---- serialised form ----------------------------------------------------------------------

bool bitstr_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    xword_t const count = getsize();
    if (!pb.packfrom(rvalue_t(count), true)) return false;
    if (count != 0) pb.injectbuf(*this, headsize, getbasecap(count), true);
    return true;
}

bool bitstr_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    xword_t count;
    if (!pb.unpackinto(lvalue_t(count), at)) return false;
    if (count == 0) KVN_RAISE(err_index);
    // The count comes from outside: its bytes must all be there before
    // anything is allocated.
    std::uint32_t const bytes = getbasecap(count);
    if (bytes > pb.getsize() - at) return false;
    bitstr_t r;
    copymem(r.fresh(count), pb.getash(at), bytes);
    *this = r;
    pos = at + bytes;
    return true;
}

}  // namespace kvn
