// The block compressor of buffer_t: run-length coding, a Burrows-Wheeler
// transform, move-to-front coding, run-length coding again and an adaptive
// arithmetic coder, each a stage from one whole buffer into another. The
// compressed form is a storage format (the blocks of compressed files), so
// every stage writes exactly the bytes its description gives; only the
// order of work inside a stage (how the suffixes are sorted, how output
// grows) is this file's own.
#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "adt/types/adtbuf.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

constexpr std::uint64_t maxbytes = 0xFFFFFFFFu;

// The longest run-length form of n bytes: a run of r >= 2 bytes takes at
// most 3 bytes per 2, a single byte one.
constexpr std::uint64_t rlebound(std::uint64_t n) noexcept { return std::min(maxbytes, n + n / 2); }

// Writes bytes into a new buffer: the allotment starts at a guess and grows
// by half (at least 4096 bytes) when a byte does not fit; finish() cuts the
// buffer to the bytes written and hands it over. A writer never passes its
// limit: put answers false instead.
class writer_t {
public:
    writer_t(std::uint64_t guess, std::uint64_t most) : most_(std::min(most, maxbytes)) {
        room_ = std::uint32_t(std::min<std::uint64_t>(std::max<std::uint64_t>(guess, 16), most_));
        if (room_ != 0) at_ = static_cast<unsigned char *>(out_.allocate(room_));
    }

    bool put(unsigned char b) {
        if (count_ == room_ && !grow(1)) return false;
        at_[count_++] = b;
        return true;
    }
    bool putrun(unsigned char b, std::uint32_t k) {
        if (k > room_ - count_ && !grow(k)) return false;
        std::memset(at_ + count_, b, k);
        count_ += k;
        return true;
    }
    // A 32-bit value, most significant byte first.
    bool putword(std::uint32_t w) {
        if (4 > room_ - count_ && !grow(4)) return false;
        system_t::xw2b(w, at_ + count_, 4);
        count_ += 4;
        return true;
    }
    std::uint32_t count() const noexcept { return count_; }

    void finish(buffer_t & dst) {
        out_.allocate(count_);
        dst = out_;
    }

private:
    bool grow(std::uint64_t need) {
        std::uint64_t const want = std::uint64_t(count_) + need;
        if (want > most_) return false;
        std::uint64_t const next =
            std::min(most_, std::max<std::uint64_t>(want, room_ + std::max<std::uint32_t>(room_ / 2, 4096)));
        room_ = std::uint32_t(next);
        at_ = static_cast<unsigned char *>(out_.allocate(room_));
        return true;
    }

    buffer_t out_;
    unsigned char * at_ = nullptr;
    std::uint32_t count_ = 0;
    std::uint32_t room_ = 0;
    std::uint64_t most_;
};

// The bytes of a buffer held for reading while its holder may change.
struct source_t {
    explicit source_t(buffer_t const & b) : keep(b) {
        size = keep.getsize();
        at = size != 0 ? static_cast<unsigned char const *>(keep.gethdl()) : nullptr;
    }
    buffer_t const keep;
    unsigned char const * at;
    std::uint32_t size;
};

// A zero-filled table of n 32-bit words; err_noroom when it cannot be had.
std::unique_ptr<std::uint32_t[]> words(std::uint64_t n) {
    if (n > (std::uint64_t(1) << 40)) KVN_RAISE(err_noroom);
    std::uint32_t * p = new (std::nothrow) std::uint32_t[std::size_t(n)]();
    if (p == nullptr) KVN_RAISE(err_noroom);
    return std::unique_ptr<std::uint32_t[]>(p);
}

// ---- run-length coding ------------------------------------------------------

// "aab" gives a a 0 b: the second of two equal bytes is followed by the
// count of further equal bytes, a count of 255 by another count.
void encoderle(source_t const & in, writer_t & out) {
    std::uint32_t i = 0;
    std::uint32_t const n = in.size;
    std::int32_t previous = -1;
    while (i < n) {
        unsigned char const b = in.at[i++];
        if (!out.put(b)) KVN_RAISE(err_noroom);
        if (b != previous) {
            previous = b;
            continue;
        }
        // The run's further bytes, counted 255 at a time. The byte that ends
        // it differs from b, so the loop takes it as a new literal.
        for (;;) {
            std::uint32_t const most = std::min<std::uint32_t>(255, n - i);
            std::uint32_t c = 0;
            while (c < most && in.at[i + c] == b) ++c;
            i += c;
            if (!out.put(static_cast<unsigned char>(c))) KVN_RAISE(err_noroom);
            if (c < 255) break;
        }
    }
}

// A count missing at the end counts as 0. False when the output would pass
// the writer's limit.
bool decoderle(source_t const & in, writer_t & out) {
    std::uint32_t i = 0;
    std::uint32_t const n = in.size;
    std::int32_t previous = -1;
    while (i < n) {
        unsigned char const b = in.at[i++];
        if (!out.put(b)) return false;
        if (b == previous) {
            for (;;) {
                std::uint32_t const c = i < n ? in.at[i++] : 0;
                if (!out.putrun(b, c)) return false;
                if (c < 255) break;
            }
        }
        previous = b;
    }
    return true;
}

// ---- the suffix array (Kärkkäinen and Sanders' skew algorithm) --------------

// Stable counting sort of the n positions of a by the symbol key[a[i]]
// (symbols 0 to k) into b.
void radixpass(std::uint32_t const * a, std::uint32_t * b, std::uint32_t const * key, std::uint32_t n,
               std::uint32_t k) {
    std::unique_ptr<std::uint32_t[]> const count = words(std::uint64_t(k) + 1);
    for (std::uint32_t i = 0; i < n; ++i) ++count[key[a[i]]];
    std::uint32_t sum = 0;
    for (std::uint32_t c = 0; c <= k; ++c) {
        std::uint32_t const t = count[c];
        count[c] = sum;
        sum += t;
    }
    for (std::uint32_t i = 0; i < n; ++i) b[count[key[a[i]]]++] = a[i];
}

bool leq(std::uint32_t a1, std::uint32_t a2, std::uint32_t b1, std::uint32_t b2) noexcept {
    return a1 < b1 || (a1 == b1 && a2 <= b2);
}
bool leq(std::uint32_t a1, std::uint32_t a2, std::uint32_t a3, std::uint32_t b1, std::uint32_t b2,
         std::uint32_t b3) noexcept {
    return a1 < b1 || (a1 == b1 && leq(a2, a3, b2, b3));
}

// sa receives the starts of the n suffixes of s in increasing order; s holds
// n >= 2 symbols from 1 to k followed by three 0 symbols.
void suffixarray(std::uint32_t const * s, std::uint32_t * sa, std::uint32_t n, std::uint32_t k) {
    std::uint32_t const n0 = (n + 2) / 3, n1 = (n + 1) / 3, n2 = n / 3, n02 = n0 + n2;
    std::unique_ptr<std::uint32_t[]> const s12 = words(std::uint64_t(n02) + 3);
    std::unique_ptr<std::uint32_t[]> const sa12 = words(std::uint64_t(n02) + 3);
    std::unique_ptr<std::uint32_t[]> const s0 = words(n0);
    std::unique_ptr<std::uint32_t[]> const sa0 = words(n0);

    // The suffixes at positions not divisible by 3 (with one dummy at n
    // when n % 3 is 1), sorted by their first three symbols.
    for (std::uint32_t i = 0, j = 0; i < n + (n0 - n1); ++i)
        if (i % 3 != 0) s12[j++] = i;
    radixpass(s12.get(), sa12.get(), s + 2, n02, k);
    radixpass(sa12.get(), s12.get(), s + 1, n02, k);
    radixpass(s12.get(), sa12.get(), s, n02, k);

    // Names of the triples; equal triples share one.
    std::uint32_t name = 0;
    std::uint32_t c0 = 0xFFFFFFFFu, c1 = 0xFFFFFFFFu, c2 = 0xFFFFFFFFu;
    for (std::uint32_t i = 0; i < n02; ++i) {
        std::uint32_t const p = sa12[i];
        if (s[p] != c0 || s[p + 1] != c1 || s[p + 2] != c2) {
            ++name;
            c0 = s[p];
            c1 = s[p + 1];
            c2 = s[p + 2];
        }
        if (p % 3 == 1)
            s12[p / 3] = name;
        else
            s12[p / 3 + n0] = name;
    }

    // Names that are not yet unique are sorted by recursion.
    if (name < n02) {
        suffixarray(s12.get(), sa12.get(), n02, name);
        for (std::uint32_t i = 0; i < n02; ++i) s12[sa12[i]] = i + 1;
    } else {
        for (std::uint32_t i = 0; i < n02; ++i) sa12[s12[i] - 1] = i;
    }

    // The suffixes at positions divisible by 3, by their first symbol and
    // the rank of the suffix after it.
    for (std::uint32_t i = 0, j = 0; i < n02; ++i)
        if (sa12[i] < n0) s0[j++] = 3 * sa12[i];
    radixpass(s0.get(), sa0.get(), s, n0, k);

    // Both sorted lists merged.
    auto const at12 = [&](std::uint32_t t) { return sa12[t] < n0 ? sa12[t] * 3 + 1 : (sa12[t] - n0) * 3 + 2; };
    std::uint32_t p = 0, t = n0 - n1, o = 0;
    while (o < n) {
        std::uint32_t const i = at12(t);
        std::uint32_t const j = sa0[p];
        bool const first = sa12[t] < n0 ? leq(s[i], s12[sa12[t] + n0], s[j], s12[j / 3])
                                        : leq(s[i], s[i + 1], s12[sa12[t] - n0 + 1], s[j], s[j + 1], s12[j / 3 + n0]);
        if (first) {
            sa[o++] = i;
            if (++t == n02)
                while (p < n0) sa[o++] = sa0[p++];
        } else {
            sa[o++] = j;
            if (++p == n0)
                while (t < n02) sa[o++] = at12(t++);
        }
    }
}

// ---- the Burrows-Wheeler transform -----------------------------------------

constexpr std::uint32_t endsymbol = 257;
constexpr unsigned char placeholder = 0x3F;  // "?"

// n >= 1 bytes: the n + 1 transformed bytes, then the row of the whole
// string and the row whose byte is the first input byte (the suffix that
// starts after it).
void encodebwt(source_t const & in, writer_t & out) {
    std::uint32_t const n = in.size;
    std::unique_ptr<std::uint32_t[]> const s = words(std::uint64_t(n) + 4);
    std::unique_ptr<std::uint32_t[]> const sa = words(std::uint64_t(n) + 4);
    for (std::uint32_t i = 0; i < n; ++i) s[i] = std::uint32_t(in.at[i]) + 1;
    s[n] = endsymbol;
    suffixarray(s.get(), sa.get(), n + 1, endsymbol);
    std::uint32_t row0 = 0, row1 = 0;
    for (std::uint32_t j = 0; j <= n; ++j) {
        std::uint32_t const p = sa[j];
        if (p == 0) row0 = j;
        if (p == 1) row1 = j;
        if (!out.put(p == 0 ? placeholder : in.at[p - 1])) KVN_RAISE(err_noroom);
    }
    if (!out.putword(row0) || !out.putword(row1)) KVN_RAISE(err_noroom);
}

// False when the form is shorter than 9 bytes or a row lies outside its data.
bool decodebwt(source_t const & in, writer_t & out) {
    if (in.size < 9) return false;
    std::uint32_t const l = in.size - 8;
    std::uint32_t const row0 = system_t::b2xw(in.at + l, 4);
    std::uint32_t const row1 = system_t::b2xw(in.at + l + 4, 4);
    if (row0 >= l || row1 >= l) return false;

    // The byte at row0 stands for the end symbol, above every byte.
    std::uint32_t start[258] = {};
    for (std::uint32_t i = 0; i < l; ++i) ++start[(i == row0 ? 256 : in.at[i]) + 1];
    for (std::uint32_t c = 1; c < 258; ++c) start[c] += start[c - 1];
    // next[r] is the row of the suffix one after row r's. Below 2^24 rows
    // the byte of each row rides in the same word, so each step of the walk
    // reads one word.
    std::unique_ptr<std::uint32_t[]> const next = words(l);
    std::uint32_t r = row1;
    if (l <= (1u << 24)) {
        for (std::uint32_t i = 0; i < l; ++i) next[start[i == row0 ? 256 : in.at[i]]++] |= i << 8;
        for (std::uint32_t i = 0; i < l; ++i) next[i] |= in.at[i];
        for (std::uint32_t k = 0; k + 1 < l; ++k) {
            std::uint32_t const w = next[r];
            if (!out.put(static_cast<unsigned char>(w))) return false;
            r = w >> 8;
        }
        return true;
    }
    for (std::uint32_t i = 0; i < l; ++i) next[start[i == row0 ? 256 : in.at[i]]++] = i;
    for (std::uint32_t k = 0; k + 1 < l; ++k) {
        if (!out.put(in.at[r])) return false;
        r = next[r];
    }
    return true;
}

// ---- move-to-front ----------------------------------------------------------

// Moves the value at position j of the list to its front.
inline void tofront(unsigned char * list, std::uint32_t j) noexcept {
    unsigned char const b = list[j];
    if (j < 16) {
        for (; j > 0; --j) list[j] = list[j - 1];
    } else {
        std::memmove(list + 1, list, j);
    }
    list[0] = b;
}

// Both write one byte per input byte, straight into out's allotment.
void encodemtf(source_t const & in, unsigned char * out) noexcept {
    unsigned char list[256];
    for (std::uint32_t i = 0; i < 256; ++i) list[i] = static_cast<unsigned char>(i);
    for (std::uint32_t k = 0; k < in.size; ++k) {
        unsigned char const b = in.at[k];
        std::uint32_t j = 0;
        while (list[j] != b) ++j;
        tofront(list, j);
        out[k] = static_cast<unsigned char>(j);
    }
}

void decodemtf(source_t const & in, unsigned char * out) noexcept {
    unsigned char list[256];
    for (std::uint32_t i = 0; i < 256; ++i) list[i] = static_cast<unsigned char>(i);
    for (std::uint32_t k = 0; k < in.size; ++k) {
        std::uint32_t const j = in.at[k];
        out[k] = list[j];
        tofront(list, j);
    }
}

// ---- the arithmetic coder (Witten, Neal and Cleary, 16-bit code values) ----
//
// The published coder renormalises one bit at a time. Its steps come in two
// runs, and each run is taken here at once: while low and high agree in
// their top bit, that bit is output (after the first, without the owed
// bits) and both shift; then, while low is 01... and high 10..., the second
// bit is dropped and one more opposite bit is owed. The bits come out in
// the same order, so the stream is the published coder's bit for bit.

constexpr std::uint32_t topvalue = 65535;
constexpr std::uint32_t firstqtr = 16384;
constexpr std::uint32_t nsymbols = 257;  // 256 bytes and the end symbol
constexpr std::uint32_t maxfrequency = 16383;
// The decoder reads filler bytes past the end of its input, at most this many.
constexpr std::uint32_t maxfillers = 14;

// Each byte with its bits in the opposite order.
struct reversed_t {
    unsigned char of[256];
    constexpr reversed_t() noexcept : of() {
        for (std::uint32_t b = 0; b < 256; ++b) {
            std::uint32_t r = 0;
            for (std::uint32_t i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
            of[b] = static_cast<unsigned char>(r);
        }
    }
};
constexpr reversed_t reversed;

// The low k bits of v (k <= 16) in the opposite order.
constexpr std::uint32_t reversebits(std::uint32_t v, std::uint32_t k) noexcept {
    std::uint32_t const r = std::uint32_t(reversed.of[v & 0xFF]) << 8 | reversed.of[(v >> 8) & 0xFF];
    return r >> (16 - k);
}

// The leading bits in which low and high agree (E1 and E2 steps), 0 to 16.
std::uint32_t agreeing(std::uint32_t low, std::uint32_t high) noexcept {
    return std::uint32_t(std::countl_zero(((low ^ high) << 16) | 0x8000u));
}
// The E3 steps that follow: low 01..., high 10... from bit 14 down, 0 to 15.
std::uint32_t straddling(std::uint32_t low, std::uint32_t high) noexcept {
    return std::uint32_t(std::countl_one(((low & ~high) << 17) & 0xFFFE0000u));
}
// The shifts themselves: bits leave at the top (at bit 14 for the E3 steps,
// bit 15 staying), the bits come in at the bottom.
std::uint32_t shiftout(std::uint32_t v, std::uint32_t k, std::uint32_t in) noexcept { return ((v << k) | in) & 0xFFFF; }
std::uint32_t dropsecond(std::uint32_t v, std::uint32_t k, std::uint32_t in) noexcept {
    return (v & 0x8000) | (((v << k) | in) & 0x7FFF);
}

// x / t for x < 2^30 and 0 < t <= maxfrequency, by a multiplication: with
// m = floor(2^32 / t) + 1 the product x * m / 2^32 exceeds x / t by less
// than x / 2^32 < 1/4, so it is the quotient or one above.
struct reciprocals_t {
    std::uint32_t of[maxfrequency + 1];
    constexpr reciprocals_t() noexcept : of() {
        for (std::uint32_t t = 1; t <= maxfrequency; ++t) of[t] = std::uint32_t((std::uint64_t(1) << 32) / t + 1);
    }
};
constexpr reciprocals_t reciprocals;

inline std::uint32_t divide(std::uint32_t x, std::uint32_t t) noexcept {
    std::uint32_t q = std::uint32_t((std::uint64_t(x) * reciprocals.of[t]) >> 32);
    if (q * t > x) --q;
    return q;
}

// The adaptive model: 256 bytes and the end symbol as indexes 1 to 257 in
// decreasing order of frequency.
struct model_t {
    std::uint32_t bytetoindex[256];
    unsigned char indextobyte[nsymbols + 1];
    std::uint32_t freq[nsymbols + 1];
    // cum[i]: the counts of the indexes above i; cum[0] is the total.
    std::uint32_t cum[nsymbols + 1];

    model_t() noexcept {
        for (std::uint32_t c = 0; c < 256; ++c) {
            bytetoindex[c] = c + 1;
            indextobyte[c + 1] = static_cast<unsigned char>(c);
        }
        indextobyte[0] = 0;
        for (std::uint32_t i = 0; i <= nsymbols; ++i) {
            freq[i] = 1;
            cum[i] = nsymbols - i;
        }
        freq[0] = 0;
    }
};

// After a byte of index s: halve the counts at the limit, move s ahead of
// the indexes of the same count, and count it.
[[gnu::always_inline]] inline void updatemodel(std::uint32_t s, model_t & m) noexcept {
    if (m.cum[0] == maxfrequency) {
        std::uint32_t c = 0;
        for (std::uint32_t i = nsymbols + 1; i-- > 0;) {
            m.freq[i] = (m.freq[i] + 1) / 2;
            m.cum[i] = c;
            c += m.freq[i];
        }
    }
    std::uint32_t i = s;
    while (m.freq[i] == m.freq[i - 1]) --i;
    if (i < s) {
        unsigned char const bi = m.indextobyte[i], bs = m.indextobyte[s];
        m.indextobyte[i] = bs;
        m.indextobyte[s] = bi;
        m.bytetoindex[bi] = s;
        m.bytetoindex[bs] = i;
    }
    ++m.freq[i];
    for (std::uint32_t j = 0; j < i; ++j) ++m.cum[j];
}

// The encoder's state: the interval, the owed bits, and the output bits not
// yet written, the first of them in bit 0.
struct arictx_t {
    model_t model;
    std::uint32_t low = 0;
    std::uint32_t high = topvalue;
    std::uint32_t bitstofollow = 0;
    std::uint64_t pending = 0;
    std::uint32_t npending = 0;
};

// Appends k <= 32 bits, the first in bit 0 of bits.
bool putbits(std::uint64_t bits, std::uint32_t k, arictx_t & x, writer_t & out) {
    x.pending |= bits << x.npending;
    x.npending += k;
    for (; x.npending >= 8; x.npending -= 8, x.pending >>= 8)
        if (!out.put(static_cast<unsigned char>(x.pending))) return false;
    return true;
}

// The bit, then the opposite bits owed.
bool putfollow(std::uint32_t bit, arictx_t & x, writer_t & out) {
    if (!putbits(bit, 1, x, out)) return false;
    while (x.bitstofollow > 0) {
        std::uint32_t const k = std::min<std::uint32_t>(x.bitstofollow, 32);
        if (!putbits(bit != 0 ? 0 : (std::uint64_t(1) << k) - 1, k, x, out)) return false;
        x.bitstofollow -= k;
    }
    return true;
}

bool encodesymbol(std::uint32_t s, arictx_t & x, writer_t & out) {
    model_t const & m = x.model;
    std::uint32_t const range = x.high - x.low + 1;
    x.high = x.low + divide(range * m.cum[s - 1], m.cum[0]) - 1;
    x.low = x.low + divide(range * m.cum[s], m.cum[0]);
    if (std::uint32_t const k = agreeing(x.low, x.high); k != 0) {
        if (!putfollow(x.low >> 15, x, out)) return false;
        if (k > 1 && !putbits(reversebits(x.low >> (16 - k), k - 1), k - 1, x, out)) return false;
        x.low = shiftout(x.low, k, 0);
        x.high = shiftout(x.high, k, (1u << k) - 1);
    }
    if (std::uint32_t const k = straddling(x.low, x.high); k != 0) {
        x.bitstofollow += k;
        x.low = dropsecond(x.low, k, 0);
        x.high = dropsecond(x.high, k, (1u << k) - 1);
    }
    return true;
}

void encodeari(source_t const & in, writer_t & out) {
    arictx_t x;
    for (std::uint32_t k = 0; k < in.size; ++k) {
        std::uint32_t const s = x.model.bytetoindex[in.at[k]];
        if (!encodesymbol(s, x, out)) KVN_RAISE(err_noroom);
        updatemodel(s, x.model);
    }
    // The end symbol, the bits that close the interval, and one last byte
    // with the bits still pending at its low end (0 when none are).
    if (!encodesymbol(nsymbols, x, out)) KVN_RAISE(err_noroom);
    ++x.bitstofollow;
    if (!putfollow(x.low >= firstqtr ? 1 : 0, x, out)) KVN_RAISE(err_noroom);
    if (!out.put(static_cast<unsigned char>(x.pending))) KVN_RAISE(err_noroom);
}

// The decoder's state: the model, the interval, the 16 code bits in view,
// and the input bits not yet taken, the next one highest.
struct unarictx_t {
    model_t model;
    std::uint32_t low = 0;
    std::uint32_t high = topvalue;
    std::uint32_t value = 0;
    std::uint32_t fillers = 0;
    std::uint32_t inpos = 0;
    std::uint32_t insize = 0;
    unsigned char const * in = nullptr;
    std::uint64_t pending = 0;
    std::uint32_t npending = 0;
};

// The next k <= 31 input bits, the first most significant. Bytes are taken
// from bit 0 up, and only as their bits are needed; past the end the first
// byte stands in, at most maxfillers times.
[[gnu::always_inline]] inline bool inputbits(std::uint32_t & bits, std::uint32_t k, unarictx_t & x) noexcept {
    while (x.npending < k) {
        unsigned char b;
        if (x.inpos < x.insize) {
            b = x.in[x.inpos++];
        } else {
            if (++x.fillers > maxfillers) return false;
            b = x.in[0];
        }
        x.pending = (x.pending << 8) | reversed.of[b];
        x.npending += 8;
    }
    x.npending -= k;
    bits = std::uint32_t(x.pending >> x.npending) & ((1u << k) - 1);
    return true;
}

[[gnu::always_inline]] inline bool decodesymbol(std::uint32_t & s, unarictx_t & x) noexcept {
    model_t const & m = x.model;
    std::uint32_t const range = x.high - x.low + 1;
    std::uint32_t const cum = ((x.value - x.low + 1) * m.cum[0] - 1) / range;
    std::uint32_t i = 1;
    while (m.cum[i] > cum) ++i;
    s = i;
    x.high = x.low + divide(range * m.cum[i - 1], m.cum[0]) - 1;
    x.low = x.low + divide(range * m.cum[i], m.cum[0]);
    // Both runs, each of 0 or more steps; a run of none changes nothing.
    std::uint32_t bits;
    std::uint32_t k = agreeing(x.low, x.high);
    if (!inputbits(bits, k, x)) return false;
    x.low = shiftout(x.low, k, 0);
    x.high = shiftout(x.high, k, (1u << k) - 1);
    x.value = shiftout(x.value, k, bits);
    k = straddling(x.low, x.high);
    if (!inputbits(bits, k, x)) return false;
    x.low = dropsecond(x.low, k, 0);
    x.high = dropsecond(x.high, k, (1u << k) - 1);
    x.value = dropsecond(x.value, k, bits);
    return true;
}

// False when the stream needs a fifteenth filler byte before its end
// symbol, or its output would pass the writer's limit.
bool decodeari(source_t const & in, writer_t & out) {
    unarictx_t x;
    x.in = in.at;
    x.insize = in.size;
    if (!inputbits(x.value, 16, x)) return false;
    for (;;) {
        std::uint32_t s;
        if (!decodesymbol(s, x)) return false;
        if (s == nsymbols) return true;
        if (!out.put(x.model.indextobyte[s])) return false;
        updatemodel(s, x.model);
    }
}

// The most bytes each decoding stage may give when the whole may give most:
// every stage's output is the input of an encoding stage, so it is bounded
// by what that stage makes of the largest input the next stage allows.
struct stagelimits_t {
    explicit stagelimits_t(std::uint32_t most) noexcept
        : bwt(rlebound(most)), mtf(std::min(maxbytes, bwt + 9)), ari(rlebound(mtf)) {}
    std::uint64_t bwt;  // the transformed data
    std::uint64_t mtf;  // the transform with its rows, before move-to-front
    std::uint64_t ari;  // the arithmetic decoder's output
};

}  // namespace

// ---- the stages ---------------------------------------------------------------

bool buffer_t::dorle(buffer_t const & src, buffer_t & dst) {
    source_t const in(src);
    writer_t out(in.size, maxbytes);
    encoderle(in, out);
    out.finish(dst);
    return true;
}

bool buffer_t::unrle(buffer_t const & src, buffer_t & dst, std::uint32_t most) {
    source_t const in(src);
    writer_t out(in.size, most);
    if (!decoderle(in, out)) return false;
    out.finish(dst);
    return true;
}

bool buffer_t::dobwt(buffer_t & buf) {
    source_t const in(buf);
    if (in.size == 0) return true;
    if (in.size > maxbytes - 9) KVN_RAISE(err_noroom);
    writer_t out(std::uint64_t(in.size) + 9, maxbytes);
    encodebwt(in, out);
    out.finish(buf);
    return true;
}

bool buffer_t::unbwt(buffer_t & buf) {
    source_t const in(buf);
    writer_t out(in.size, in.size);
    if (!decodebwt(in, out)) return false;
    out.finish(buf);
    return true;
}

bool buffer_t::domtf(buffer_t const & src, buffer_t & dst) {
    source_t const in(src);
    buffer_t out(in.size);
    if (in.size != 0) encodemtf(in, static_cast<unsigned char *>(out.getptr()));
    dst = out;
    return true;
}

bool buffer_t::unmtf(buffer_t const & src, buffer_t & dst) {
    source_t const in(src);
    buffer_t out(in.size);
    if (in.size != 0) decodemtf(in, static_cast<unsigned char *>(out.getptr()));
    dst = out;
    return true;
}

bool buffer_t::doari(buffer_t const & src, buffer_t & dst) {
    source_t const in(src);
    writer_t out(in.size, maxbytes);
    encodeari(in, out);
    out.finish(dst);
    return true;
}

bool buffer_t::unari(buffer_t const & src, buffer_t & dst, std::uint32_t most) {
    source_t const in(src);
    // The empty stream has no first byte to stand in past its end.
    if (in.size == 0) return false;
    writer_t out(std::uint64_t(in.size) * 2, most);
    if (!decodeari(in, out)) return false;
    out.finish(dst);
    return true;
}

// ---- compress and decompress ------------------------------------------------

bool buffer_t::compress() {
    if (!hasdata()) return true;
    buffer_t work, out;
    dorle(*this, work);
    dobwt(work);
    domtf(work, out);
    dorle(out, work);
    doari(work, out);
    *this = out;
    return true;
}

bool buffer_t::decompress(std::uint32_t most) {
    if (!hasdata()) return true;
    stagelimits_t const limits(most);
    buffer_t work, out;
    if (!unari(*this, work, std::uint32_t(limits.ari))) return false;
    if (!unrle(work, out, std::uint32_t(limits.mtf))) return false;
    if (!unmtf(out, work)) return false;
    if (!unbwt(work)) return false;
    if (!unrle(work, out, most)) return false;
    *this = out;
    return true;
}

bool buffer_t::compinto(buffer_t & dst) const {
    dst = *this;
    return dst.compress();
}

bool buffer_t::decompinto(buffer_t & dst, std::uint32_t most) const {
    dst = *this;
    return dst.decompress(most);
}

}  // namespace kvn
