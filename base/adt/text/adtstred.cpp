// The string's searches and edits: finding characters and strings, tests at
// a position, substrings, insertion, removal, both kinds of replacement,
// bulk replacement and removal, tokenising, reversal and accent folding.
//
// Searches of two strings of one width compare bytes; strings of different
// widths are compared code by code, so no search allocates. Edits that
// combine strings of different widths widen the narrower first, and a
// changed string that was the narrower becomes the wider width itself.
#include <algorithm>
#include <array>
#include <cassert>
#include <cstring>

#include "adt/containers/adtsdl.h"
#include "adt/containers/adtvec.h"
#include "adt/text/adtstrkit.h"
#include "adt/types/adtstr.h"

namespace kvn {

namespace {

// Searches read each string through a small view of pointer, width and length, clip the range to
// an inclusive last index, and return a character index or notfound. Beneath them, findfwd and
// findbwd count in bytes, so their callers multiply by the width going in and divide coming out.
// The edits that combine strings keep one order: bring this string to the common width, hold the
// other operand at that width, then ask for a writable buffer and move characters. Bulk edits that
// cannot lengthen the text work in place; growing replacement and accent folding build a second
// string and assign it at the end.
constexpr std::uint32_t notfound = string_t::npos;

using strkit::chars_t;
using strkit::charsof;
using strkit::window;

// k characters of b from bi equal those of a from ai, code by code.
bool samecodes(chars_t const & a, std::uint32_t ai, chars_t const & b, std::uint32_t bi, std::uint32_t k) noexcept {
    // At equal widths a character fills the same number of bytes in both strings, so one memcmp
    // settles it. The caller must already have checked that k characters exist from ai and from
    // bi.
    if (a.w == b.w)
        return std::memcmp(a.p + std::size_t(ai) * a.w, b.p + std::size_t(bi) * b.w, std::size_t(k) * a.w) == 0;
    for (std::uint32_t i = 0; i < k; ++i) {
        if (a.code(ai + i) != b.code(bi + i)) return false;
    }
    return true;
}

}  // namespace

// ---- raw searches ---------------------------------------------------------------

std::uint32_t string_t::findfwd(void const * pattern, std::uint32_t pbytes, void const * text, std::uint32_t tbytes,
                                std::uint32_t start, std::uint32_t width) noexcept {
    // start, both lengths and the result are byte offsets. start has to be a multiple of width, or
    // the steps below would look between characters.
    assert(pbytes > 0 && width > 0);
    unsigned char const * t = static_cast<unsigned char const *>(text);
    unsigned char const * q = static_cast<unsigned char const *>(pattern);
    // The test of start comes first so that tbytes - start cannot wrap below zero.
    if (start > tbytes || pbytes > tbytes - start) return notfound;
    // The last offset where the whole pattern still fits: 10 bytes of text and 3 of pattern give
    // 7.
    std::uint32_t const lastoff = tbytes - pbytes;
    if (width == 1) {
        // The first byte is found by the library's fastest scan, the rest
        // compared at once.
        for (std::uint32_t o = start; o <= lastoff;) {
            // The scan ends at lastoff, so after any hit the remaining pbytes - 1 bytes are still
            // inside the text. For a one-byte pattern the memcmp covers zero bytes and the hit
            // stands.
            void const * hit = std::memchr(t + o, q[0], lastoff - o + 1);
            if (hit == nullptr) return notfound;
            o = std::uint32_t(static_cast<unsigned char const *>(hit) - t);
            if (std::memcmp(t + o + 1, q + 1, pbytes - 1) == 0) return o;
            ++o;
        }
        return notfound;
    }
    // Stepping by whole characters rejects a byte match that begins in the middle of one.
    for (std::uint32_t o = start; o <= lastoff; o += width) {
        if (std::memcmp(t + o, q, pbytes) == 0) return o;
    }
    return notfound;
}

// start is an exclusive end: the result is the last match that ends at or before it. Passing the
// previous hit as the next start therefore walks backwards over matches that do not overlap. In
// "aaa" the pattern "aa" is found at 1, and a second call with start 1 finds nothing.
std::uint32_t string_t::findbwd(void const * pattern, std::uint32_t pbytes, void const * text, std::uint32_t tbytes,
                                std::uint32_t start, std::uint32_t width) noexcept {
    assert(pbytes > 0 && width > 0);
    unsigned char const * t = static_cast<unsigned char const *>(text);
    start = std::min(start, tbytes);
    if (pbytes > start) return notfound;
    // The loop has no condition of its own; the test of o against width leaves before the unsigned
    // offset could step below zero.
    for (std::uint32_t o = start - pbytes;; o -= width) {
        if (t[o] == *static_cast<unsigned char const *>(pattern) && std::memcmp(t + o, pattern, pbytes) == 0) return o;
        if (o < width) return notfound;
    }
}

// ---- searches -------------------------------------------------------------------

std::uint32_t string_t::findch(std::uint32_t code, std::uint32_t from, std::uint32_t to) const noexcept {
    chars_t const c = charsof(*this, chars());
    std::uint32_t last;
    // A code above the mask cannot occur at this width. The test also matters for memchr, which
    // looks only at the low byte: without it 0x141 would match 0x41 in an 8-bit string.
    if (!window(c.n, from, to, last) || code > c.mask) return notfound;
    if (c.w == 1) {
        void const * hit = std::memchr(c.p + from, int(code), last - from + 1);
        return hit ? std::uint32_t(static_cast<char const *>(hit) - c.p) : notfound;
    }
    for (std::uint32_t i = from; i <= last; ++i) {
        if (c.code(i) == code) return i;
    }
    return notfound;
}

std::uint32_t string_t::rfindch(std::uint32_t code, std::uint32_t from, std::uint32_t to) const noexcept {
    chars_t const c = charsof(*this, chars());
    std::uint32_t last;
    if (!window(c.n, from, to, last) || code > c.mask) return notfound;
    // Counting from last + 1 with the decrement inside the test visits last down to from, both
    // included, and ends properly when from is 0. With from 3 and last 5 it tests 5, 4, 3.
    for (std::uint32_t i = last + 1; i-- > from;) {
        if (c.code(i) == code) return i;
    }
    return notfound;
}

std::uint32_t string_t::find(string_t const & s, std::uint32_t from, std::uint32_t to) const noexcept {
    chars_t const c = charsof(*this, chars()), p = charsof(s, s.chars());
    std::uint32_t last;
    // An empty pattern is never found. Once the pattern is known to fit the window, the sums in
    // the loops below cannot wrap.
    if (!window(c.n, from, to, last) || p.n == 0 || p.n > last - from + 1) return notfound;
    if (c.w == p.w) {
        // The text is cut off after character last, so a match must lie wholly inside the window,
        // not merely begin there.
        std::uint32_t const o = findfwd(p.p, p.n * p.w, c.p, (last + 1) * c.w, from * c.w, c.w);
        return o == notfound ? notfound : o / c.w;
    }
    for (std::uint32_t i = from; i + p.n - 1 <= last; ++i) {
        if (samecodes(c, i, p, 0, p.n)) return i;
    }
    return notfound;
}

std::uint32_t string_t::rfind(string_t const & s, std::uint32_t from, std::uint32_t to) const noexcept {
    chars_t const c = charsof(*this, chars()), p = charsof(s, s.chars());
    std::uint32_t last;
    if (!window(c.n, from, to, last) || p.n == 0 || p.n > last - from + 1) return notfound;
    // The highest possible start is last - p.n + 1, and the loop begins one above it because i
    // drops before use. With last 9 and 3 characters the first start tried is 7, covering 7 to 9.
    for (std::uint32_t i = last - p.n + 2; i-- > from;) {
        if (samecodes(c, i, p, 0, p.n)) return i;
    }
    return notfound;
}

// Tests whether up to count characters of s, taken from index from, stand at pos. count is cut to
// what s has left, but a piece running past the end of this string fails instead of being compared
// in part. An empty s gives false, as from is then never below its length.
bool string_t::at(std::uint32_t pos, string_t const & s, std::uint32_t from, std::uint32_t count) const noexcept {
    chars_t const c = charsof(*this, chars()), p = charsof(s, s.chars());
    if (pos >= c.n || from >= p.n) return false;
    std::uint32_t const k = std::min(count, p.n - from);
    if (k > c.n - pos) return false;
    return samecodes(c, pos, p, from, k);
}

bool string_t::atend(string_t const & s) const noexcept {
    // Only an empty string ends with an empty string; for a string with characters an empty s
    // gives false.
    if (isempty()) return s.isempty();
    std::uint32_t const n = getlength(), m = s.getlength();
    if (m == 0 || m > n) return false;
    return at(n - m, s, 0, npos);
}

std::uint32_t string_t::counteach(string_t const & s) const noexcept {
    if (isempty() || s.isempty()) return 0;
    std::uint32_t count = 0;
    // The next search starts one character after the hit, so overlapping occurrences count: "aa"
    // occurs twice in "aaa". The number can thus exceed what removeach takes out, and it serves
    // tokenize as an upper limit.
    for (std::uint32_t i = find(s, 0, npos); i != notfound; i = find(s, i + 1, npos)) ++count;
    return count;
}

// ---- substrings -----------------------------------------------------------------

string_t string_t::mid(std::uint32_t from) const {
    if (from >= getlength()) return string_t();
    if (from == 0) return *this;
    return makefrom(*this, from, npos);
}

string_t string_t::mid(std::uint32_t from, std::uint32_t count) const {
    if (count == 0 || from >= getlength()) return string_t();
    return makefrom(*this, from, count);
}

string_t string_t::left(std::uint32_t count) const {
    if (count == 0 || isempty()) return string_t();
    return makefrom(*this, 0, std::min(count, getlength()));
}

string_t string_t::right(std::uint32_t count) const {
    std::uint32_t const n = getlength();
    if (count == 0 || n == 0) return string_t();
    // Cutting count to the length first keeps n - count from wrapping.
    count = std::min(count, n);
    return makefrom(*this, n - count, count);
}

// ---- editing --------------------------------------------------------------------

void string_t::widenself(std::uint32_t width) {
    // A string is never narrowed here. The wide copy is built apart and assigned only after widen
    // succeeded.
    if (isempty() || getwidth() >= width) return;
    string_t wide;
    if (!widen(width, wide)) KVN_RAISE(err_type);
    assign(wide);
}

namespace {

// s at width w: shared when it has that width already. REQUIRES: s has
// characters and is not wider than w.
string_t atwidth(string_t const & s, std::uint32_t w) {
    string_t out;
    if (!s.widen(w, out)) KVN_RAISE(err_type);
    return out;
}

}  // namespace

string_t & string_t::ltrim(std::uint32_t count) {
    remove(0, count);
    return *this;
}

string_t & string_t::rtrim(std::uint32_t count) {
    std::uint32_t const n = getlength();
    if (count == 0) return *this;
    // This also covers an empty string, and leaves n - count above zero for truncate.
    if (count >= n) return empty();
    return truncate(n - count);
}

// Returns the new length. The tail slides down over the gap before the string is cut: with 10
// characters, removing 3 from index 2 moves the 5 characters at index 5 to index 2 and leaves 7.
std::uint32_t string_t::remove(std::uint32_t from, std::uint32_t count) {
    std::uint32_t const n = getlength();
    if (n == 0 || count == 0) return n;
    chkrange(n, from, count);
    if (count == n) {
        empty();
        return 0;
    }
    std::uint32_t const w = getwidth();
    char * d = static_cast<char *>(access());
    // Source and target can overlap, hence memmove.
    std::memmove(d + std::size_t(from) * w, d + std::size_t(from + count) * w, std::size_t(n - from - count) * w);
    truncate(n - count);
    return n - count;
}

// Gives a writable buffer of at least n characters; a string that is already longer keeps its
// length. The width comes from the existing block, so a string without one raises err_empty.
void * string_t::expand(std::uint32_t n) {
    if (!hasdata()) KVN_RAISE(err_empty);
    std::uint32_t const w = getconstdata()->width;
    if (getlength() < n) return makebuffer(w, n);
    return access();
}

std::uint32_t string_t::insert(std::uint32_t pos, string_t const & s) {
    std::uint32_t const n = getlength();
    // The end is a valid place to insert but not a valid index, so it is served before chkisindex.
    // An empty string with pos 0 goes this way too.
    if (pos == n) {
        append(s);
        return getlength();
    }
    chkisindex(pos);
    if (s.isempty()) return n;
    std::uint32_t const w = std::max(getwidth(), s.getwidth());
    widenself(w);
    string_t const part = atwidth(s, w);  // also holds s when it is this string
    std::uint32_t const m = part.getlength();
    // The sum is made in 64 bits, so a total too large for 32 bits is caught before the buffer is
    // touched.
    if (std::uint64_t(n + std::uint64_t(m)) * w >= 0xFFFFFFF4u) KVN_RAISE(err_noroom);
    char * d = static_cast<char *>(makebuffer(w, n + m));
    // The tail must move up before the new part is copied, or it would be overwritten. Inserting
    // "XY" at 1 in "abcd" moves "bcd" to index 3, then fills 1 and 2, giving "aXYbcd".
    std::memmove(d + std::size_t(pos + m) * w, d + std::size_t(pos) * w, std::size_t(n - pos) * w);
    std::memcpy(d + std::size_t(pos) * w, part.chars(), std::size_t(m) * w);
    return n + m;
}

std::uint32_t string_t::prepend(strhdl_t const & h) { return insert(0, string_t(h)); }

std::uint32_t string_t::prepend(buffer_t const & b, std::uint32_t bytes, std::uint32_t width) {
    return insert(0, string_t(b, bytes, width));
}

std::uint32_t string_t::prepend(buffer_t const & b, std::uint32_t width) { return insert(0, string_t(b, width)); }

// Overwrites characters in place, so the length stays the same, except that an empty s removes the
// range instead. Use replacei when the replacement may differ in length from what it replaces.
string_t & string_t::replace(std::uint32_t pos, std::uint32_t count, string_t const & s) {
    if (s.isempty()) {
        remove(pos, count);
        return *this;
    }
    std::uint32_t const n = getlength();
    if (n == 0 || count == 0) return *this;
    chkisindex(pos);
    std::uint32_t const w = std::max(getwidth(), s.getwidth());
    widenself(w);
    string_t const part = atwidth(s, w);
    // The shortest of the three limits wins: in "abcdef" with pos 4, count 5 and "XYZ", only 2
    // characters are written, giving "abcdXY".
    std::uint32_t const k = std::min({count, part.getlength(), n - pos});
    char * d = static_cast<char *>(access());
    std::memcpy(d + std::size_t(pos) * w, part.chars(), std::size_t(k) * w);
    return *this;
}

string_t & string_t::replacei(std::uint32_t pos, std::uint32_t count, string_t const & s) {
    string_t const keep(s);  // s may share this string's block
    remove(pos, count);
    // An originally empty string also ends here whatever pos is, because remove returns at once
    // for it.
    if (isempty()) return assign(keep);
    if (pos < getlength()) {
        insert(pos, keep);
    } else {
        append(keep);
    }
    return *this;
}

string_t & string_t::setord(std::uint32_t i, std::uint32_t code) {
    // An index outside the string changes nothing and raises nothing. Otherwise the code is
    // written at the present width; the string is not widened for it.
    if (!isindex(i)) return *this;
    std::uint32_t const w = getwidth();
    setordfrom(static_cast<char *>(access()) + std::size_t(i) * w, code, getwdmask(w));
    return *this;
}

string_t & string_t::reverse() {
    std::uint32_t const n = getlength();
    if (n < 2) return *this;
    std::uint32_t const w = getwidth();
    char * d = static_cast<char *>(access());
    for (std::uint32_t i = 0, j = n - 1; i < j; ++i, --j) {
        // Whole characters are swapped, so the bytes inside each keep their order. With an odd
        // length the middle one stays put.
        std::swap_ranges(d + std::size_t(i) * w, d + std::size_t(i + 1) * w, d + std::size_t(j) * w);
    }
    return *this;
}

// Compacts the text in place and returns its new length in bytes; the caller still has to cut the
// string to it. hit must be the offset of a real first match, and pat and rep must have this
// string's width.
std::uint32_t string_t::replacefwd(string_t const & pat, string_t const & rep, std::uint32_t hit,
                                   std::uint32_t & count) {
    std::uint32_t const w = getwidth(), nb = getarea(), pb = pat.getarea(), rb = rep.getarea();
    assert(rb <= pb);
    char * d = static_cast<char *>(access());
    // in is the read offset and out the write offset. As rep is no longer than pat, out never
    // passes in, so the text still to be searched is intact. Replacing "ab" by "x" in "abcab"
    // writes x, moves c to 1, writes x at 2 and returns 3.
    std::uint32_t out = hit, in = hit;
    count = 0;
    while (hit != notfound) {
        std::memmove(d + out, d + in, hit - in);
        out += hit - in;
        std::memcpy(d + out, rep.chars(), rb);
        out += rb;
        in = hit + pb;
        ++count;
        hit = findfwd(pat.chars(), pb, d, nb, in, w);
    }
    std::memmove(d + out, d + in, nb - in);
    return out + nb - in;
}

std::uint32_t string_t::removeach(string_t const & s) {
    if (isempty() || s.isempty()) return 0;
    std::uint32_t const w = std::max(getwidth(), s.getwidth());
    widenself(w);
    string_t const pat = atwidth(s, w);
    std::uint32_t const hit = findfwd(pat.chars(), pat.getarea(), chars(), getarea(), 0, w);
    if (hit == notfound) return 0;
    std::uint32_t count = 0;
    // An empty replacement makes replacefwd close the gaps only. kept is in bytes, hence the
    // division by the width below.
    std::uint32_t const kept = replacefwd(pat, string_t(), hit, count);
    if (kept == 0) {
        empty();
    } else {
        truncate(kept / w);
    }
    return count;
}

std::uint32_t string_t::replaceach(string_t const & from, string_t const & to) {
    if (isempty() || from.isempty()) return 0;
    if (to.isempty()) return removeach(from);
    // All three strings are brought to one width, as the raw searches and copies below work on
    // bytes.
    std::uint32_t const w = std::max({getwidth(), from.getwidth(), to.getwidth()});
    widenself(w);
    string_t const f = atwidth(from, w), t = atwidth(to, w);
    std::uint32_t const nb = getarea(), fb = f.getarea(), tb = t.getarea();
    if (tb <= fb) {
        std::uint32_t const hit = findfwd(f.chars(), fb, chars(), nb, 0, w);
        if (hit == notfound) return 0;
        std::uint32_t count = 0;
        // The result cannot be empty here: there was a match, and to has characters.
        truncate(replacefwd(f, t, hit, count) / w);
        return count;
    }
    // Growing: the occurrences are taken from the end, counted once, and the
    // result is sized once and written from its end backwards.
    std::uint32_t count = 0;
    // Each search ends where the previous hit began, so matches do not overlap. The writing loop
    // repeats the same walk and so meets exactly the matches counted here.
    for (std::uint32_t hit = findbwd(f.chars(), fb, chars(), nb, nb, w); hit != notfound;
         hit = findbwd(f.chars(), fb, chars(), nb, hit, w)) {
        ++count;
    }
    if (count == 0) return 0;
    // Each match adds tb - fb bytes: "ab" to "xyz" in "abcab" gives 5 + 2 * 1 = 7.
    std::uint64_t const total = nb + std::uint64_t(count) * (tb - fb);
    if (total >= 0xFFFFFFF4u) KVN_RAISE(err_noroom);
    string_t const text(*this);
    string_t r;
    char * d = static_cast<char *>(r.makebuffer(w, std::uint32_t(total / w)));
    char const * s = text.chars();
    // out is the start of what is written in the result, end the start of what is used up in the
    // source. In "abcab" the hit at 3 puts "xyz" at 4; the hit at 0 puts "c" at 3 and "xyz" at 0,
    // giving "xyzcxyz".
    std::uint32_t out = std::uint32_t(total), end = nb;
    for (std::uint32_t hit = findbwd(f.chars(), fb, s, nb, nb, w); hit != notfound;
         hit = findbwd(f.chars(), fb, s, nb, hit, w)) {
        std::uint32_t const tail = end - (hit + fb);
        out -= tail;
        std::memcpy(d + out, s + hit + fb, tail);
        out -= tb;
        std::memcpy(d + out, t.chars(), tb);
        end = hit;
    }
    // With every match written, the two offsets have met, and the text before the first match goes
    // over unchanged.
    assert(out == end);
    std::memcpy(d, s, end);
    assign(r);
    return count;
}

namespace {

// The plain letter of every 8-bit code; codes without one map to themselves.
// Æ and æ are handled apart, as they become two letters.
struct foldtable_t {
    std::array<unsigned char, 256> to{};
    foldtable_t() {
        static unsigned char const codes[] = {0xC0, 0xE0, 0xC1, 0xE1, 0xC2, 0xE2, 0xC3, 0xE3, 0xC4, 0xE4, 0xC5,
                                              0xE5, 0xC7, 0xE7, 0xC8, 0xE8, 0xC9, 0xE9, 0xCA, 0xEA, 0xCB, 0xEB,
                                              0xCC, 0xEC, 0xCD, 0xED, 0xCE, 0xEE, 0xCF, 0xEF, 0xB5, 0xD1, 0xF1,
                                              0xD2, 0xF2, 0xD3, 0xF3, 0xD4, 0xF4, 0xD5, 0xF5, 0xD6, 0xF6, 0xD8,
                                              0xF8, 0xDF, 0xD9, 0xF9, 0xDA, 0xFA, 0xDB, 0xFB, 0xDC, 0xFC, 0xFF};
        static char const letters[] = "AaAaAaAaAaAaCcEeEeEeEeIiIiIiIiuNnOoOoOoOoOoOobUuUuUuUuy";
        // Codes and letters are paired by index, so both lists must change together; the 56
        // includes the terminating zero.
        static_assert(sizeof(codes) == 55 && sizeof(letters) == 56);
        // The identity mapping has to be filled in first, as the pairs then overwrite their own
        // entries.
        for (std::uint32_t i = 0; i < 256; ++i) to[i] = static_cast<unsigned char>(i);
        for (std::uint32_t i = 0; i < sizeof(codes); ++i) to[codes[i]] = static_cast<unsigned char>(letters[i]);
    }
};

foldtable_t const & foldtable() {
    // Built on the first call and shared afterwards; the language makes this initialisation happen
    // once even with several threads.
    static foldtable_t const table;
    return table;
}

}  // namespace

string_t & string_t::denationalize() {
    if (isempty()) return *this;
    chars_t const c = charsof(*this, chars());
    // A first pass counts the letters that become two, so the buffer is sized exactly once: "Æon"
    // needs 3 + 1 characters.
    std::uint32_t pairs = 0;
    for (std::uint32_t i = 0; i < c.n; ++i) {
        std::uint32_t const k = c.code(i);
        if (k == 0xC6 || k == 0xE6) ++pairs;
    }
    if (std::uint64_t(c.n + std::uint64_t(pairs)) * c.w >= 0xFFFFFFF4u) KVN_RAISE(err_noroom);
    foldtable_t const & table = foldtable();
    string_t r;
    char * d = static_cast<char *>(r.makebuffer(c.w, c.n + pairs));
    std::uint32_t o = 0;
    for (std::uint32_t i = 0; i < c.n; ++i) {
        std::uint32_t const k = c.code(i);
        if (k == 0xC6 || k == 0xE6) {
            setordfrom(d + std::size_t(o++) * c.w, k == 0xC6 ? 'A' : 'a', c.mask);
            setordfrom(d + std::size_t(o++) * c.w, k == 0xC6 ? 'E' : 'e', c.mask);
        } else {
            // The table has 256 entries, so larger codes in wide strings bypass it and are copied
            // as they are.
            setordfrom(d + std::size_t(o++) * c.w, k < 256 ? table.to[k] : k, c.mask);
        }
    }
    // c points into this string's own characters, so the string may be replaced only after the
    // last one is read.
    return assign(r);
}

// ---- tokens ---------------------------------------------------------------------

namespace {

// The tokenising walk. add(token) appends a new token; redo(token)
// replaces the last one.
template <class Add, class Redo>
void tokens(string_t const & text, string_t const & sep, bool undouble, Add && add, Redo && redo) {
    std::uint32_t const n = text.getlength(), m = sep.getlength();
    if (n == 0) return;
    // p is where the current piece starts, q where it ends, r the length of the current run of
    // separators, and acc the text of the last token, kept so that redo can extend it.
    std::uint32_t p = 0, r = 1, q;
    string_t acc;
    do {
        // At p == n no search is made and q becomes n. A separator at the very end therefore
        // yields one last empty token, unless the run before it was even and undoubled.
        q = p < n ? text.find(sep, p, string_t::npos) : string_t::npos;
        if (q == string_t::npos) q = n;
        // p > 0 leaves out a separator at the very start, which follows no other and simply ends
        // an empty first token.
        if (undouble && q == p && p > 0 && p < n) {
            // A separator right after a separator: every second one is a
            // literal separator of the token.
            if (++r % 2 == 0) {
                acc.append(sep);
                redo(acc);
            }
        } else if (r > 1 && r % 2 == 0) {
            if (q > p) acc.append(text.mid(p, q - p));
            redo(acc);
            r = 1;
        } else {
            r = 1;
            acc = text.mid(p, q - p);
            add(acc);
        }
        p = q + m;
    } while (q < n);
}

}  // namespace

dlist_t string_t::tokenize(string_t const & sep, bool undouble) const {
    // There is at most one token more than there are separators: "a,b,c" has 2 and gives 3. The
    // walk's first round always adds, so redo finds a tail to replace.
    dlist_t out(tid_string, 1, counteach(sep) + 1, false);
    tokens(
        *this, sep, undouble, [&](string_t const & t) { out.addtail(rvalue_t(t), 0); },
        [&](string_t const & t) { out.setelt(out.gettail(), rvalue_t(t), 0); });
    return out;
}

std::uint32_t string_t::tokenize(string_t const & sep, bool undouble, vector_t & out) const {
    // The highest index equals the number of separators, enough for one token more. Undoubling can
    // leave elements unused, so the returned count, which is 0 for an empty string, tells how many
    // hold tokens.
    out.create(0, counteach(sep), tid_string);
    std::uint32_t count = 0;
    tokens(
        *this, sep, undouble, [&](string_t const & t) { out.seteltat(count++, rvalue_t(t)); },
        [&](string_t const & t) { out.seteltat(count - 1, rvalue_t(t)); });
    return count;
}

}  // namespace kvn
