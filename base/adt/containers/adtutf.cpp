// Unicode strings: strict conversion between UTF-8, UTF-16 and UTF-32 by the
// Unicode Consortium's reference method, with its tables of trailing-byte
// counts, offsets and first-byte marks.
#include "adt/containers/adtutf.h"

#include <cassert>
#include <cstring>
#include <vector>

#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

using units_t = std::vector<std::uint32_t>;

constexpr std::uint32_t maxlegal = 0x10FFFF;
constexpr std::uint32_t surrogatehigh = 0xD800, surrogatehighend = 0xDBFF;
constexpr std::uint32_t surrogatelow = 0xDC00, surrogatelowend = 0xDFFF;

// The trailing bytes a first byte announces.
constexpr std::uint32_t trailing(unsigned char b) noexcept {
    return b < 0xC0 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : b < 0xF8 ? 3 : b < 0xFC ? 4 : 5;
}
// What accumulating the bytes of a character adds beyond its code point.
constexpr std::uint32_t offsets[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};
// The mark of the first byte of a character of 1 to 4 bytes.
constexpr unsigned char firstmark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};

bool issurrogate(std::uint32_t c) noexcept { return c >= surrogatehigh && c <= surrogatelowend; }

// The characters of s as code units; false when one is above most.
bool unitsof(string_t const & s, std::uint32_t most, units_t & units) {
    std::uint32_t const n = s.getlength();
    units.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        units[i] = s.getord(i);
        if (units[i] > most) return false;
    }
    return true;
}

// A string of width-byte characters holding the units.
string_t stringof(units_t const & units, std::uint32_t width) {
    string_t s;
    if (units.empty()) return s;
    unsigned char * p = static_cast<unsigned char *>(s.makebuffer(width, std::uint32_t(units.size())));
    for (std::uint32_t u : units) {
        std::memcpy(p, &u, width);  // little-endian: the low bytes first
        p += width;
    }
    return s;
}

// ---- code points from and to each form ----------------------------------------

bool encode8(units_t const & points, units_t & out) {
    out.clear();
    for (std::uint32_t c : points) {
        std::uint32_t const n = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        unsigned char bytes[4];
        for (std::uint32_t k = n; k-- > 1;) {
            bytes[k] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            c >>= 6;
        }
        bytes[0] = static_cast<unsigned char>(c | firstmark[n]);
        out.insert(out.end(), bytes, bytes + n);
    }
    return true;
}

bool encode16(units_t const & points, units_t & out) {
    out.clear();
    for (std::uint32_t c : points) {
        if (c > 0xFFFF) {
            c -= 0x10000;
            out.push_back(surrogatehigh + (c >> 10));
            out.push_back(surrogatelow + (c & 0x3FF));
        } else {
            out.push_back(c);
        }
    }
    return true;
}

bool decode16(units_t const & units, bool strict, units_t & points) {
    points.clear();
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t c = units[i];
        if (c >= surrogatehigh && c <= surrogatehighend) {
            // A high surrogate at the end of the text never converts.
            if (i + 1 == units.size()) return false;
            std::uint32_t const low = units[i + 1];
            if (low >= surrogatelow && low <= surrogatelowend) {
                c = ((c - surrogatehigh) << 10) + (low - surrogatelow) + 0x10000;
                ++i;
            } else if (strict) {
                return false;
            }
        } else if (strict && c >= surrogatelow && c <= surrogatelowend) {
            return false;
        }
        points.push_back(c);
    }
    return true;
}

bool decode32(units_t const & units, bool strict, units_t & points) {
    for (std::uint32_t c : units)
        if (c > maxlegal || (strict && issurrogate(c))) return false;
    points = units;
    return true;
}

}  // namespace

// ---- the UTF-8 helpers --------------------------------------------------------

bool ustring_t::utf8char(unsigned char const * p, std::uint32_t n) noexcept {
    if (n < 1 || n > 4) return false;
    // The bytes after the second, then the second by the first byte.
    for (std::uint32_t k = 2; k < n; ++k)
        if (p[k] < 0x80 || p[k] > 0xBF) return false;
    if (n >= 2) {
        unsigned char const a = p[1];
        if (a > 0xBF) return false;
        switch (p[0]) {
            case 0xE0:
                if (a < 0xA0) return false;
                break;
            case 0xED:
                if (a < 0x80 || a > 0x9F) return false;
                break;
            case 0xF0:
                if (a < 0x90) return false;
                break;
            case 0xF4:
                if (a < 0x80 || a > 0x8F) return false;
                break;
            default:
                if (a < 0x80) return false;
        }
    }
    return !(p[0] >= 0x80 && p[0] <= 0xC1) && p[0] <= 0xF4;
}

bool ustring_t::utf8str(unsigned char const * p, std::uint32_t n) noexcept {
    if (n == 0) return false;
    for (std::uint32_t i = 0; i < n;) {
        std::uint32_t const k = 1 + trailing(p[i]);
        if (k > n - i || !utf8char(p + i, k)) return false;
        i += k;
    }
    return true;
}

std::uint32_t ustring_t::utf8grab(unsigned char const *& p, std::uint32_t extra) noexcept {
    // REQUIRES: extra <= 5
    assert(extra <= 5);
    std::uint32_t c = 0;
    for (std::uint32_t k = 0; k <= extra; ++k) c = (c << 6) + *p++;
    return c - offsets[extra];
}

namespace {

// The code points of UTF-8 bytes given as units.
bool decode8(units_t const & units, bool strict, units_t & points) {
    std::vector<unsigned char> bytes(units.begin(), units.end());
    points.clear();
    struct reach_t : ustring_t {
        using ustring_t::utf8char;
        using ustring_t::utf8grab;
    };
    unsigned char const * p = bytes.data();
    unsigned char const * const end = p + bytes.size();
    while (p != end) {
        std::uint32_t const extra = trailing(*p);
        // A character whose announced length runs past the end, or that is
        // not legal, fails the conversion.
        if (extra >= std::uint32_t(end - p) || !reach_t::utf8char(p, extra + 1)) return false;
        std::uint32_t const c = reach_t::utf8grab(p, extra);
        if (strict && (issurrogate(c) || c > maxlegal)) return false;
        points.push_back(c);
    }
    return true;
}

using decoder_t = bool (*)(units_t const &, bool, units_t &);
using encoder_t = bool (*)(units_t const &, units_t &);

bool encode32(units_t const & points, units_t & out) {
    out = points;
    return true;
}

// One conversion: the characters of in as units of at most most, decoded,
// encoded and stored at width; out is untouched on failure.
bool convert(string_t const & in, std::uint32_t most, decoder_t decode, encoder_t encode, std::uint32_t width,
             bool strict, string_t & out) {
    units_t units, points, coded;
    if (!unitsof(in, most, units) || !decode(units, strict, points) || !encode(points, coded)) return false;
    out = stringof(coded, width);
    return true;
}

}  // namespace

// ---- the six conversions -------------------------------------------------------

bool ustring_t::utf8to16(string_t const & in, string_t & out, bool strict) {
    return convert(in, 0xFF, decode8, encode16, 2, strict, out);
}
bool ustring_t::utf8to32(string_t const & in, string_t & out, bool strict) {
    return convert(in, 0xFF, decode8, encode32, 4, strict, out);
}
bool ustring_t::utf16to8(string_t const & in, string_t & out, bool strict) {
    return convert(in, 0xFFFF, decode16, encode8, 1, strict, out);
}
bool ustring_t::utf16to32(string_t const & in, string_t & out, bool strict) {
    return convert(in, 0xFFFF, decode16, encode32, 4, strict, out);
}
bool ustring_t::utf32to8(string_t const & in, string_t & out, bool strict) {
    return convert(in, 0xFFFFFFFFu, decode32, encode8, 1, strict, out);
}
bool ustring_t::utf32to16(string_t const & in, string_t & out, bool strict) {
    return convert(in, 0xFFFFFFFFu, decode32, encode16, 2, strict, out);
}

// ---- the value ------------------------------------------------------------------

ustring_t const & ustring_t::sample() {
    static ustring_t const s;
    return s;
}

ustring_t & ustring_t::operator=(ustring_t const & other) noexcept {
    string_t::operator=(other);
    format_ = other.format_;
    return *this;
}

ustring_t::ustring_t(ustring_t const & other, utf_t format) : ustring_t(other) { setformat(format); }

ustring_t::ustring_t(string_t const & text, utf_t format) : format_(utf_8) { fromstring(text, format); }

ustring_t::~ustring_t() = default;

void ustring_t::setdetail(string_t const & text, utf_t format) noexcept {
    string_t::operator=(text);
    format_ = format;
}

bool ustring_t::transformto(utf_t format) {
    using conversion_t = bool (*)(string_t const &, string_t &, bool);
    conversion_t f = nullptr;
    if (format_ == utf_8 && format == utf_16) f = utf8to16;
    if (format_ == utf_8 && format == utf_32) f = utf8to32;
    if (format_ == utf_16 && format == utf_8) f = utf16to8;
    if (format_ == utf_16 && format == utf_32) f = utf16to32;
    if (format_ == utf_32 && format == utf_8) f = utf32to8;
    if (format_ == utf_32 && format == utf_16) f = utf32to16;
    if (f == nullptr) KVN_RAISE(err_range);
    string_t out;
    if (!f(*this, out, true)) return false;
    setdetail(out, format);
    return true;
}

bool ustring_t::setformat(utf_t format) {
    if (format_ == format) return true;
    if (!system_t::isutf(format)) KVN_RAISE(err_range);
    if (isempty()) {
        setdetail(string_t(), format);
        return true;
    }
    return transformto(format);
}

bool ustring_t::fromstring(string_t const & text) { return fromstring(text, wid2utf(text.getwidth())); }

bool ustring_t::fromstring(string_t const & text, utf_t format) {
    if (!system_t::isutf(format)) return false;
    if (text.isempty()) {
        setdetail(string_t(), format);
        return true;
    }
    string_t stored;
    if (format == utf_8) {
        units_t units;
        if (!unitsof(text, 0xFF, units)) return false;
        std::vector<unsigned char> const bytes(units.begin(), units.end());
        if (!utf8str(bytes.data(), std::uint32_t(bytes.size()))) return false;
        stored = text.getwidth() == 1 ? text : stringof(units, 1);
    } else if (!(format == utf_16 ? utf16to8(text, stored, true) : utf32to8(text, stored, true))) {
        return false;
    }
    setdetail(stored, utf_8);
    return true;
}

bool ustring_t::tostring(utf_t format, string_t & out) const {
    if (!system_t::isutf(format)) return false;
    if (format == format_ || isempty()) {
        out = isempty() ? string_t() : string_t(*this);
        return true;
    }
    ustring_t copy(*this);
    if (!copy.transformto(format)) return false;
    out = copy;
    return true;
}

string_t ustring_t::tostring(utf_t format) const {
    string_t out;
    tostring(format, out);
    return out;
}

bias_t ustring_t::comparewith(ustring_t const & other) const {
    string_t a, b;
    if (!tostring(utf_32, a) || !other.tostring(utf_32, b)) return bias_t();
    return a.comparewith(b);
}

bool ustring_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    if (!string_t::serialize(pb, true)) return false;
    xword_t const format = format_;
    return pb.packfrom(rvalue_t(format), true);
}

bool ustring_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    string_t text;
    if (!text.deserialize(pb, at)) return false;
    xword_t format;
    if (!pb.unpackinto(lvalue_t(format), at)) return false;
    if (!system_t::isutf(format)) return false;
    if (!text.isempty() && text.getwidth() != utf2wid(format)) return false;
    setdetail(text, static_cast<utf_t>(std::uint32_t(format)));
    pos = at;
    return true;
}

}  // namespace kvn
