// The library string: layout, construction, conversion, comparison, hashing
// and the serialised form.
//
// Block layout: {width, byte length} header, the characters, then 4 zero
// bytes, so every string is zero-terminated in memory whatever its width.
// The buffer may be longer than that: shortening only rewrites the header
// and the terminator.
#include "adt/types/adtstr.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "adt/types/adtpkt.h"

namespace kvn {

// The handle of every string without characters.
std::uint32_t const string_t::zeroword = 0;

// ---- handles ----------------------------------------------------------------

string_t strhdl_t::init(void const * p, std::uint32_t width, std::uint32_t bytes) {
    return string_t(strhdl_t(p, width, bytes));
}

// ---- building blocks ----------------------------------------------------------

string_t const & string_t::sample() {
    static string_t const empty;
    return empty;
}

string_t::strinfo_t * string_t::getrefdata() { return hasdata() ? static_cast<strinfo_t *>(getptr()) : nullptr; }

void string_t::chkwidthlim(std::uint32_t width) {
    if (width > 4) KVN_RAISE(err_index);
}

void string_t::chkrange(std::uint32_t n, std::uint32_t from, std::uint32_t & count) {
    if (from >= n) KVN_RAISE(err_index);
    if (count > n - from) count = n - from;
}

string_t::strinfo_t * string_t::allocate(strinfo_t const & info) {
    if (info.bytes >= 0xFFFFFFF4u) KVN_RAISE(err_noroom);
    unsigned char * p = static_cast<unsigned char *>(buffer_t::allocmin(headsize + info.bytes + trailsize, true));
    strinfo_t * h = reinterpret_cast<strinfo_t *>(p);
    h->width = info.width;
    h->bytes = info.bytes;
    settrail(p + headsize + info.bytes);
    return h;
}

void * string_t::makebuffer(std::uint32_t width, std::uint32_t count) {
    chkwidthlim(width);
    // A character needs at least one byte; a zero width would make every
    // length query divide by zero.
    if (width == 0) KVN_RAISE(err_index);
    std::uint64_t const bytes = std::uint64_t(width) * count;
    if (bytes >= 0xFFFFFFF4u) KVN_RAISE(err_noroom);
    return allocate(strinfo_t{width, std::uint32_t(bytes)}) + 1;
}

std::uint32_t string_t::lengthof(void const * p, std::uint32_t width) noexcept {
    std::uint32_t const mask = getwdmask(width);
    unsigned char const * q = static_cast<unsigned char const *>(p);
    std::uint32_t count = 0;
    while (getordfrom(q + std::size_t(count) * width, mask) != 0) ++count;
    return count;
}

void string_t::copy(void const * p, std::uint32_t width) { copy(p, lengthof(p, width), width); }

void string_t::copy(void const * p, std::uint32_t count, std::uint32_t width) {
    if (count == 0) {
        empty();
        return;
    }
    // Characters of this very block stay readable through the extra hold
    // while the block is resized.
    buffer_t const keep(ishosting(p) ? static_cast<buffer_t const &>(*this) : buffer_t());
    void * d = makebuffer(width, count);
    copymem(d, p, count * width);
}

// ---- construction -------------------------------------------------------------

string_t::string_t(std::uint32_t width, std::uint32_t count) { makebuffer(width, count); }

string_t::string_t(std::uint32_t width, std::uint32_t count, std::uint32_t ch) { replicate(width, count, ch); }

string_t::string_t(std::uint32_t width, std::uint32_t count, void *& chars) { chars = makebuffer(width, count); }

string_t::string_t(string_t const & s, std::uint32_t times) : buffer_t(s) {
    if (times != 1) replicate(s, times);
}

string_t::string_t(string_t const & a, string_t const & b) : buffer_t(a) { append(b); }

string_t::string_t(string_t const & s, std::uint32_t from, std::uint32_t count) { assign(makefrom(s, from, count)); }

string_t::string_t(strhdl_t const & h) { assign(h); }

string_t::string_t(string_t const & s, strhdl_t const & h) : buffer_t(s) { append(h); }

string_t::string_t(buffer_t const & b, std::uint32_t width) { assign(b, width); }

string_t::string_t(buffer_t const & b, std::uint32_t bytes, std::uint32_t width) { assign(b, bytes, width); }

string_t::string_t(string_t const & s, buffer_t const & b, std::uint32_t bytes, std::uint32_t width) : buffer_t(s) {
    append(b, bytes, width);
}

string_t::~string_t() { empty(); }

// ---- assignment and concatenation -------------------------------------------

string_t & string_t::assign(string_t const & s) noexcept {
    buffer_t::operator=(s);
    return *this;
}

string_t & string_t::assign(strhdl_t const & h) {
    if (h.getwidth() == 0 || h.getptr() == nullptr) return empty();
    chkwidthlim(h.getwidth());
    if (h.getbytes() != 0) {
        copy(h.getptr(), h.getbytes() / h.getwidth(), h.getwidth());
    } else {
        copy(h.getptr(), h.getwidth());
    }
    return *this;
}

string_t & string_t::assign(buffer_t const & b, std::uint32_t bytes, std::uint32_t width) {
    if (width == 0 || !b.hasdata()) return empty();
    chkwidthlim(width);
    buffer_t const keep(b);
    copy(keep.gethdl(), std::min(bytes, keep.getsize()) / width, width);
    return *this;
}

string_t & string_t::assign(buffer_t const & b, std::uint32_t width) { return assign(b, b.getsize(), width); }

void string_t::joinstring(string_t const & s) {
    strinfo_t const * hs = s.getconstdata();
    if (!hascharacters(hs)) return;
    strinfo_t const * h = getconstdata();
    if (!hascharacters(h)) {
        assign(s);
        return;
    }
    std::uint32_t const w = h->width, ws = hs->width;
    if (w == ws && &s != this) {
        // A string that shares this block keeps it while this one is
        // resized into a copy of its own, so its characters stay put.
        doappend(hs + 1, hs->bytes);
    } else if (w == ws) {
        doappend(s);
    } else if (w < ws) {
        string_t wide;
        if (!widen(ws, wide)) KVN_RAISE(err_type);
        wide.doappend(s);
        assign(wide);
    } else {
        string_t wide;
        if (!s.widen(w, wide)) KVN_RAISE(err_type);
        doappend(wide);
    }
}

void string_t::joinhandle(strhdl_t const & h) {
    // Characters of this string's width that lie outside its block go
    // straight in; every other handle is made a string first.
    std::uint32_t const w = h.getwidth();
    strinfo_t const * mine = getconstdata();
    if (!hascharacters(mine) || w != mine->width || h.getptr() == nullptr || ishosting(h.getptr())) {
        append(string_t(h));
        return;
    }
    std::uint32_t const m = h.getbytes() != 0 ? h.getbytes() / w * w : lengthof(h.getptr(), w) * w;
    if (m != 0) doappend(h.getptr(), m);
}

string_t & string_t::append(buffer_t const & b, std::uint32_t bytes, std::uint32_t width) {
    return append(string_t(b, bytes, width));
}

string_t & string_t::append(buffer_t const & b, std::uint32_t width) { return append(string_t(b, width)); }

void string_t::doappend(string_t const & s) {
    if (&s == this) {
        // Its own characters are held apart while the block is resized.
        string_t const keep(s);
        doappend(keep.chars(), keep.getarea());
        return;
    }
    doappend(s.chars(), s.getarea());
}

void string_t::doappend(void const * p, std::uint32_t m) {
    assert(!isempty() && (!ishosting(p) || getrefc() > 1));
    strinfo_t const & h = *getconstdata();
    std::uint32_t const w = h.width, n = h.bytes;
    if (m >= 0xFFFFFFF4u - n) KVN_RAISE(err_noroom);
    // A block of this string alone with room for the characters grows in
    // place, and only the length and the terminator move.
    auto * g = reinterpret_cast<strinfo_t *>(buffer_t::growinroom(headsize + n + m + trailsize));
    if (g != nullptr) {
        g->bytes = n + m;
        settrail(reinterpret_cast<char *>(g + 1) + n + m);
    } else {
        g = allocate(strinfo_t{w, n + m});
    }
    copyapart(reinterpret_cast<char *>(g + 1) + n, p, m);
}

string_t string_t::makefrom(string_t const & a, string_t const & b) { return string_t(a, b); }

string_t string_t::makefrom(string_t const & s, std::uint32_t from, std::uint32_t count) {
    string_t r;
    if (s.isempty() || count == 0) return r;
    chkrange(s.getlength(), from, count);
    std::uint32_t const w = s.getconstdata()->width;
    r.copy(s.chars() + std::size_t(from) * w, count, w);
    return r;
}

string_t operator+(string_t const & a, string_t const & b) { return string_t(a, b); }

string_t & operator<<(string_t & a, string_t const & s) { return a.append(s); }

string_t & string_t::empty() noexcept {
    deallocate();
    return *this;
}

string_t & string_t::truncate(std::uint32_t n) {
    if (n == 0) return empty();
    if (n >= getlength()) return *this;
    strinfo_t * h = getrefdata();
    h->bytes = n * h->width;
    settrail(reinterpret_cast<char *>(h + 1) + h->bytes);
    return *this;
}

string_t & string_t::replicate(string_t const & s, std::uint32_t times) {
    if (times == 0) return empty();
    if (s.isempty() || times == 1) return assign(s);
    std::uint32_t const w = s.getconstdata()->width, n = s.getlength(), m = s.getarea();
    if (std::uint64_t(m) * times >= 0xFFFFFFF4u) KVN_RAISE(err_noroom);
    string_t r;
    char * d = static_cast<char *>(r.makebuffer(w, n * times));
    for (std::uint32_t i = 0; i < times; ++i) copymem(d + std::size_t(i) * m, s.chars(), m);
    return assign(r);
}

string_t & string_t::replicate(std::uint32_t width, std::uint32_t count, std::uint32_t ch) {
    if (std::uint64_t(width) * count == 0) return empty();
    chkwidthlim(width);
    std::uint32_t const mask = getwdmask(width);
    char * d = static_cast<char *>(makebuffer(width, count));
    for (std::uint32_t i = 0; i < count; ++i) setordfrom(d + std::size_t(i) * width, ch, mask);
    return *this;
}

// ---- queries ------------------------------------------------------------------

void string_t::chkisindex(std::uint32_t i) const {
    if (!isindex(i)) KVN_RAISE(err_index);
}

std::uint32_t string_t::getord(std::uint32_t i, std::uint32_t width) const {
    chkisindex(i);
    std::uint32_t const w = getconstdata()->width;
    std::uint32_t code = getordfrom(chars() + std::size_t(i) * w, getwdmask(w));
    if (width != 0 && width != w) {
        chkwidthlim(width);
        if (width > w) {
            widen(w, width, code);
        } else {
            narrow(w, width, code);
        }
    }
    return code;
}

std::uint32_t string_t::getminmax(std::uint32_t & min, std::uint32_t & max) const {
    min = max = 0;
    std::uint32_t const n = getlength();
    if (n == 0) return 0;
    std::uint32_t const w = getconstdata()->width, mask = getwdmask(w);
    char const * p = chars();
    min = max = getordfrom(p, mask);
    for (std::uint32_t i = 1; i < n; ++i) {
        std::uint32_t const c = getordfrom(p + std::size_t(i) * w, mask);
        min = std::min(min, c);
        max = std::max(max, c);
    }
    return n;
}

strhdl_t string_t::getstrhdl() const noexcept {
    if (isempty()) return strhdl_t(&zeroword, 1, 0);
    return strhdl_t(chars(), getconstdata()->width, getarea());
}

buffer_t string_t::getdata() const {
    if (isempty()) return buffer_t();
    return buffer_t(chars(), getarea());
}

string_t string_t::getchat(std::uint32_t i) const {
    if (isempty()) return string_t();
    chkisindex(i);
    return makefrom(*this, i, 1);
}

namespace {

// The mixing step of Bob Jenkins' 1996 hash.
void mix(std::uint32_t & a, std::uint32_t & b, std::uint32_t & c) noexcept {
    a -= b;
    a -= c;
    a ^= (c >> 13);
    b -= c;
    b -= a;
    b ^= (a << 8);
    c -= a;
    c -= b;
    c ^= (b >> 13);
    a -= b;
    a -= c;
    a ^= (c >> 12);
    b -= c;
    b -= a;
    b ^= (a << 16);
    c -= a;
    c -= b;
    c ^= (b >> 5);
    a -= b;
    a -= c;
    a ^= (c >> 3);
    b -= c;
    b -= a;
    b ^= (a << 10);
    c -= a;
    c -= b;
    c ^= (b >> 15);
}

std::uint32_t word(unsigned char const * k) noexcept {
    return std::uint32_t(k[0]) | std::uint32_t(k[1]) << 8 | std::uint32_t(k[2]) << 16 | std::uint32_t(k[3]) << 24;
}

// The 0 to 11 bytes left after the 12-byte steps, from offset 0 up to n.
std::uint32_t tail(unsigned char const * k, std::uint32_t from, std::uint32_t n, std::uint32_t shift0) noexcept {
    std::uint32_t v = 0;
    for (std::uint32_t i = from; i < n; ++i) v += std::uint32_t(k[i]) << (shift0 + 8 * (i - from));
    return v;
}

std::uint32_t lookup2(unsigned char const * k, std::uint32_t length, std::uint32_t seed) noexcept {
    std::uint32_t a = 0x9E3779B9u, b = 0x9E3779B9u, c = seed;
    std::uint32_t len = length;
    for (; len >= 12; len -= 12, k += 12) {
        a += word(k);
        b += word(k + 4);
        c += word(k + 8);
        mix(a, b, c);
    }
    c += length;
    // The low byte of c is taken by the length: bytes 8 to 10 go in from bit 8.
    c += tail(k, std::min(len, 8u), std::min(len, 11u), 8);
    b += tail(k, std::min(len, 4u), std::min(len, 8u), 0);
    a += tail(k, 0, std::min(len, 4u), 0);
    mix(a, b, c);
    return c;
}

}  // namespace

std::uint32_t string_t::gethash(std::uint32_t seed) const noexcept {
    return lookup2(reinterpret_cast<unsigned char const *>(chars()), getarea(), seed);
}

// ---- raw access -------------------------------------------------------------

void * string_t::access() {
    if (!hasdata()) KVN_RAISE(err_empty);
    return getrefdata() + 1;
}

// ---- width conversion ---------------------------------------------------------

bool string_t::widen(std::uint32_t from, std::uint32_t to, std::uint32_t & code) noexcept {
    if (from > to) return false;
    code &= getwdmask(from);
    return true;
}

bool string_t::narrow(std::uint32_t from, std::uint32_t to, std::uint32_t & code) noexcept {
    if (from < to) return false;
    code &= getwdmask(to);
    return true;
}

bool string_t::widen(std::uint32_t width, string_t & out) const {
    strinfo_t const * h = getconstdata();
    if (h == nullptr || h->width > width) return false;
    recode(width, out);
    return true;
}

bool string_t::narrow(std::uint32_t width, string_t & out) const {
    std::uint32_t const w = getwidth();
    if (width == 0 || w < width) return false;
    recode(width, out);
    return true;
}

void string_t::recode(std::uint32_t width, string_t & out) const {
    assert(hasdata());
    std::uint32_t const w = getconstdata()->width;
    if (w == width) {
        out.assign(*this);
        return;
    }
    std::uint32_t const n = getlength(), mask = getwdmask(w), outmask = getwdmask(width);
    string_t r;
    char * d = static_cast<char *>(r.makebuffer(width, n));
    char const * p = chars();
    for (std::uint32_t i = 0; i < n; ++i) {
        setordfrom(d + std::size_t(i) * width, getordfrom(p + std::size_t(i) * w, mask), outmask);
    }
    out.assign(r);
}

// ---- comparison ---------------------------------------------------------------

namespace {

// The code of the character of W bytes at p.
template <std::uint32_t W>
std::uint32_t codeat(unsigned char const * p) noexcept {
    std::uint32_t v = 0;
    std::memcpy(&v, p, W);  // little-endian: the low bytes come first
    return v;
}

// The index of the first byte in which a and b differ, n when none does.
// Stretches that agree are passed over by memcmp; the one that differs is
// searched eight bytes at a time.
std::size_t firstdiff(unsigned char const * a, unsigned char const * b, std::size_t n) noexcept {
    constexpr std::size_t stretch = 256;
    std::size_t i = 0;
    while (n - i >= stretch && std::memcmp(a + i, b + i, stretch) == 0) i += stretch;
    for (; n - i >= 8; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return i + std::size_t(__builtin_ctzll(x ^ y)) / 8;  // little-endian
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return i;
    return n;
}

// The first k characters of two texts of one width W in code order. Codes
// lie little-endian, so the first byte that differs lies in the first
// character that differs.
template <std::uint32_t W>
bias_t comparesame(unsigned char const * p, unsigned char const * q, std::uint32_t k) noexcept {
    if constexpr (W == 1) {
        return bias_t(std::int32_t(std::memcmp(p, q, k)));
    } else {
        std::size_t const bytes = std::size_t(k) * W;
        std::size_t const d = firstdiff(p, q, bytes);
        if (d == bytes) return bias_t(cmp_eq);
        std::size_t const at = d / W * W;
        return bias_t::order(codeat<W>(p + at), codeat<W>(q + at));
    }
}

// The same for widths A and B that differ: code by code.
template <std::uint32_t A, std::uint32_t B>
bias_t comparecodes(unsigned char const * p, unsigned char const * q, std::uint32_t k) noexcept {
    for (std::uint32_t i = 0; i < k; ++i, p += A, q += B) {
        std::uint32_t const a = codeat<A>(p), b = codeat<B>(q);
        if (a != b) return bias_t::order(a, b);
    }
    return bias_t(cmp_eq);
}

template <std::uint32_t A>
bias_t comparewidths(unsigned char const * p, unsigned char const * q, std::uint32_t b, std::uint32_t k) noexcept {
    switch (b) {
        case 1:
            return A == 1 ? comparesame<1>(p, q, k) : comparecodes<A, 1>(p, q, k);
        case 2:
            return A == 2 ? comparesame<2>(p, q, k) : comparecodes<A, 2>(p, q, k);
        case 3:
            return A == 3 ? comparesame<3>(p, q, k) : comparecodes<A, 3>(p, q, k);
        default:
            return A == 4 ? comparesame<4>(p, q, k) : comparecodes<A, 4>(p, q, k);
    }
}

}  // namespace

bias_t string_t::docompare(strinfo_t const & a, strinfo_t const & b) noexcept {
    std::uint32_t const n = countof(a), m = countof(b), k = std::min(n, m);
    assert(n != 0 && m != 0);
    auto const * p = reinterpret_cast<unsigned char const *>(&a + 1);
    auto const * q = reinterpret_cast<unsigned char const *>(&b + 1);
    bias_t r;
    switch (a.width) {
        case 1:
            r = comparewidths<1>(p, q, b.width, k);
            break;
        case 2:
            r = comparewidths<2>(p, q, b.width, k);
            break;
        case 3:
            r = comparewidths<3>(p, q, b.width, k);
            break;
        default:
            r = comparewidths<4>(p, q, b.width, k);
            break;
    }
    return r.eq() ? bias_t::order(n, m) : r;
}

// ---- serialised form ----------------------------------------------------------

bool string_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    xword_t const width = getwidth();
    if (!pb.packfrom(rvalue_t(width), true)) return false;
    if (width == 0) return true;
    xword_t const bytes = getarea();
    if (!pb.packfrom(rvalue_t(bytes), true)) return false;
    // The characters as single bytes, as they lie in memory: never swapped.
    pb.injectbuf(*this, headsize, bytes, true);
    return true;
}

bool string_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    xword_t width;
    if (!pb.unpackinto(lvalue_t(width), at)) return false;
    if (width == 0) {
        empty();
        pos = at;
        return true;
    }
    chkwidthlim(width);
    xword_t bytes;
    if (!pb.unpackinto(lvalue_t(bytes), at)) return false;
    // The length comes from outside: it is checked against the bytes the
    // packet still holds before anything is allocated.
    if (bytes == 0 || bytes % width != 0 || bytes > pb.getsize() - at) return false;
    buffer_t raw(bytes);
    if (!pb.ejectbuf(raw, at)) return false;
    string_t r;
    copymem(r.makebuffer(width, bytes / width), raw.gethdl(), bytes);
    assign(r);
    pos = at;
    return true;
}

}  // namespace kvn
