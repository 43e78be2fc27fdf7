// URL-encoded text: the encoder and decoder of cgitext_t.
#include <cstring>
#include <vector>

#include "adt/types/adtpkt.h"
#include "net/netcgi.h"

namespace kvn {

namespace {

using codes_t = std::vector<std::uint32_t>;

// The characters of the pool's plain entry, as a set over 0 to 127.
class plainset_t {
public:
    plainset_t() {
        string_t const & plain = cgiword(cgw_plain);
        for (std::uint32_t i = 0; i < plain.getlength(); ++i) {
            std::uint32_t const c = plain.getord(i);
            if (c < 128) bits_[c / 64] |= std::uint64_t(1) << (c % 64);
        }
    }
    bool has(std::uint32_t c) const noexcept { return c < 128 && ((bits_[c / 64] >> (c % 64)) & 1u) != 0; }

private:
    std::uint64_t bits_[2] = {};
};

plainset_t const & plainset() {
    static plainset_t const set;
    return set;
}

// The characters of a string, read straight from its storage.
class chars_t {
public:
    explicit chars_t(string_t const & s) noexcept
        : p_(static_cast<unsigned char const *>(s.getstrhdl().getptr())), width_(s.getwidth()), n_(s.getlength()) {}
    std::uint32_t size() const noexcept { return n_; }
    std::uint32_t width() const noexcept { return width_; }
    std::uint32_t operator[](std::uint32_t i) const noexcept {
        std::uint32_t c = 0;
        std::memcpy(&c, p_ + std::size_t(i) * width_, width_);  // little-endian: the low bytes first
        return c;
    }

private:
    unsigned char const * p_;
    std::uint32_t width_;
    std::uint32_t n_;
};

// A string of the codes, at least width bytes a character and wide enough
// for the largest code.
string_t makestring(codes_t const & codes, std::uint32_t width) {
    if (codes.empty()) return string_t();
    std::uint32_t top = 0;
    for (std::uint32_t c : codes) top = c > top ? c : top;
    std::uint32_t const needed = top <= 0xFFu ? 1 : top <= 0xFFFFu ? 2 : top <= 0xFFFFFFu && width == 3 ? 3 : 4;
    if (width < needed) width = needed;
    void * room = nullptr;
    string_t out(width, std::uint32_t(codes.size()), room);
    auto * q = static_cast<unsigned char *>(room);
    for (std::uint32_t c : codes) {
        std::memcpy(q, &c, width);
        q += width;
    }
    return out;
}

bool ishex(std::uint32_t c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

constexpr char hexdigits[] = "0123456789ABCDEF";

void putescape(codes_t & out, std::uint32_t byte) {
    out.push_back('%');
    out.push_back(std::uint32_t(hexdigits[byte >> 4]));
    out.push_back(std::uint32_t(hexdigits[byte & 15]));
}

// The UTF-8 bytes of a code of up to 32 bits, each escaped: the usual forms
// up to U+10FFFF (surrogates included) and the long forms of the original
// definition beyond, up to seven bytes for the top of the 32 bits.
void pututf8(codes_t & out, std::uint32_t code) {
    std::uint32_t n = code < 0x800u        ? 2
                      : code < 0x10000u    ? 3
                      : code < 0x200000u   ? 4
                      : code < 0x4000000u  ? 5
                      : code < 0x80000000u ? 6
                                           : 7;
    std::uint32_t bytes[7];
    std::uint64_t rest = code;
    for (std::uint32_t k = n - 1; k > 0; --k) {
        bytes[k] = 0x80u | std::uint32_t(rest & 0x3Fu);
        rest >>= 6;
    }
    bytes[0] = ((0xFF00u >> n) & 0xFFu) | std::uint32_t(rest);
    for (std::uint32_t k = 0; k < n; ++k) putescape(out, bytes[k]);
}

// The least code that a sequence of n bytes may carry: anything less has
// a shorter form, and its long form is no sequence.
constexpr std::uint64_t leastcode[8] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000, 0x80000000};

// The escaped bytes of one run as characters: each UTF-8 sequence one
// character, every other byte the character of its code.
void putbytes(codes_t & out, std::vector<unsigned char> const & run) {
    std::size_t const m = run.size();
    std::size_t i = 0;
    while (i < m) {
        std::uint32_t const b0 = run[i];
        std::uint32_t n = 0;
        while (n < 8 && ((b0 << n) & 0x80u) != 0) ++n;
        if (n >= 2 && n <= 7 && i + n <= m) {
            std::uint64_t code = n == 7 ? 0 : b0 & (0x7Fu >> n);
            std::uint32_t k = 1;
            for (; k < n && (run[i + k] & 0xC0u) == 0x80u; ++k) code = (code << 6) | (run[i + k] & 0x3Fu);
            if (k == n && code >= leastcode[n] && code <= 0xFFFFFFFFu) {
                out.push_back(std::uint32_t(code));
                i += n;
                continue;
            }
        }
        out.push_back(b0);
        ++i;
    }
}

}  // namespace

cgitext_t const & cgitext_t::sample() {
    static cgitext_t const s;
    return s;
}

cgitext_t::~cgitext_t() = default;

std::uint32_t cgitext_t::makeord(std::uint32_t hi, std::uint32_t lo, std::uint32_t width) {
    if (width == 0) KVN_RAISE(err_range);
    assert(ishex(hi) && ishex(lo));
    auto const value = [](std::uint32_t c) { return c < 'A' ? c - '0' : (c & ~0x20u) - 'A' + 10; };
    return 16 * value(hi) + value(lo);
}

string_t cgitext_t::encodetext(string_t const & text, string_t const & more) {
    chars_t const in(text);
    if (in.size() == 0) return string_t();
    plainset_t const & plain = plainset();
    codes_t out;
    out.reserve(in.size() * 3);
    for (std::uint32_t i = 0; i < in.size(); ++i) {
        std::uint32_t const c = in[i];
        if (c >= 0x80)
            pututf8(out, c);
        else if (plain.has(c) && more.findch(c) == string_t::npos)
            out.push_back(c);
        else
            putescape(out, c);
    }
    return makestring(out, in.width());
}

string_t cgitext_t::decodetext(string_t const & text) {
    chars_t const in(text);
    std::uint32_t const n = in.size();
    if (n == 0) return string_t();
    codes_t out;
    out.reserve(n);
    std::vector<unsigned char> run;
    auto escapeat = [&](std::uint32_t i) { return in[i] == '%' && i + 2 < n && ishex(in[i + 1]) && ishex(in[i + 2]); };
    std::uint32_t i = 0;
    while (i < n) {
        std::uint32_t const c = in[i];
        if (escapeat(i)) {
            run.clear();
            for (; i < n && escapeat(i); i += 3)
                run.push_back(static_cast<unsigned char>(makeord(in[i + 1], in[i + 2], in.width())));
            putbytes(out, run);
            continue;
        }
        // "+" is a blank; any other character, a "%" without two digits
        // after it too, stands for itself.
        out.push_back(c == '+' ? std::uint32_t(' ') : c);
        ++i;
    }
    return makestring(out, in.width());
}

string_t & cgitext_t::encode() {
    if (!encoded_) {
        string_t::operator=(encodetext(*this));
        encoded_ = true;
    }
    return *this;
}

string_t & cgitext_t::decode() {
    if (encoded_) {
        string_t::operator=(decodetext(*this));
        encoded_ = false;
    }
    return *this;
}

string_t cgitext_t::getencoded() const { return encoded_ ? string_t(*this) : encodetext(*this); }

string_t cgitext_t::getdecoded() const { return encoded_ ? decodetext(*this) : string_t(*this); }

std::uint32_t cgitext_t::writeto(cgiweb_t & cgi) const {
    string_t const text = getencoded();
    ucard_t const written = cgi.writestr(text, string_t::npos);
    std::uint32_t const n = text.getlength();
    return written >= n ? 0 : n - std::uint32_t(written);
}

std::uint32_t cgitext_t::readfrom(cgiweb_t & cgi, std::uint32_t count) {
    string_t read;
    ucard_t const n = cgi.readstr(read, count, false);
    if (n != 0) settext(read, true);
    return std::uint32_t(n);
}

bias_t cgitext_t::comparewith(cgitext_t const & other) const {
    if (this == &other) return bias_t(cmp_eq);
    return string_t::compare(getdecoded(), other.getdecoded());
}

bool cgitext_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    word1_t const flag = encoded_ ? 1 : 0;
    return string_t::serialize(pb, true) && pb.packfrom(rvalue_t(flag), true);
}

bool cgitext_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    string_t text;
    word1_t flag = 0;
    if (!text.deserialize(pb, at) || !pb.unpackinto(lvalue_t(flag), at) || flag > 1) return false;
    settext(text, flag == 1);
    pos = at;
    return true;
}

}  // namespace kvn
