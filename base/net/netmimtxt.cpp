// The MIME transfer encodings of mimetext_t: quoted-printable with every
// octet escaped and soft breaks after 25 of them, and base64 in lines of 76
// characters, with their decoders, which take any input.
#include <string>

#include "adt/types/adterr.h"
#include "net/netmim.h"
#include "net/netwebkit.h"

namespace kvn {

namespace {

using webtext::bytestext;
using webtext::textbytes;

constexpr char hexdigits[] = "0123456789ABCDEF";
constexpr char b64alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a hexadecimal digit of a quoted-printable escape; other
// characters give what the same arithmetic gives, unchecked.
std::uint32_t hexvalue(unsigned char c) noexcept {
    return c < 'A' ? std::uint32_t(c) - 48u : (std::uint32_t(c) & 0xDFu) - 55u;
}

// The 6-bit value of an alphabet character, 0x40 for "=", 0xFF for others.
constexpr std::uint32_t b64rank(unsigned char c) noexcept {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    if (c == '=') return 0x40;
    return 0xFF;
}

bool isidentity(mimencod_t e) noexcept { return e <= mec_identity; }

}  // namespace

mimetext_t const & mimetext_t::sample() {
    static mimetext_t const s;
    return s;
}

mimetext_t::~mimetext_t() = default;

mimetext_t & mimetext_t::operator=(mimetext_t const & other) {
    if (this == &other) return *this;
    string_t::operator=(other);
    decoded_ = other.decoded_;
    column_ = other.column_;
    encoding_ = other.encoding_;
    return *this;
}

void mimetext_t::settext(string_t const & text, mimencod_t encoding, bool decoded) {
    string_t::operator=(text);
    encoding_ = encoding;
    decoded_ = decoded;
}

void mimetext_t::setencoding(mimencod_t encoding, bool convert) {
    if (convert) {
        string_t const plain = getdecoded();
        string_t::operator=(plain);
        decoded_ = true;
    }
    encoding_ = encoding;
}

string_t & mimetext_t::converted(std::string const & result) {
    string_t::operator=(bytestext(result));
    encoding_ = mec_8bit;
    decoded_ = true;
    column_ = 0;
    return *this;
}

string_t & mimetext_t::encode() {
    if (!decoded_ || isempty()) return *this;
    if (encoding_ > mec_last) KVN_RAISE(err_range);
    if (isidentity(encoding_)) return *this;
    std::string const in = textbytes(*this);
    return converted(encoding_ == mec_quoted ? encodeqp(in) : encodeb64(in));
}

string_t & mimetext_t::decode() {
    if (decoded_ || isempty()) return *this;
    if (encoding_ > mec_last) KVN_RAISE(err_range);
    if (isidentity(encoding_)) return *this;
    std::string const in = textbytes(*this);
    return converted(encoding_ == mec_quoted ? decodeqp(in) : decodeb64(in));
}

string_t mimetext_t::getencoded() const {
    mimetext_t copy(*this);
    return copy.encode();
}

string_t mimetext_t::getdecoded() const {
    mimetext_t copy(*this);
    return copy.decode();
}

bias_t mimetext_t::comparewith(mimetext_t const & other) const {
    if (encoding_ != other.encoding_) return bias_t::order(std::uint32_t(encoding_), std::uint32_t(other.encoding_));
    string_t const theirs = decoded_ ? other.getdecoded() : other.getencoded();
    return string_t::comparewith(theirs);
}

// ---- quoted-printable ------------------------------------------------------------------

std::string mimetext_t::encodeqp(std::string const & in) {
    std::string out;
    out.reserve((3 * in.size() + 75) / 76 * 79);
    std::uint32_t column = 0;
    for (unsigned char c : in) {
        if (column == 75) {
            out += "=\r\n";
            column = 0;
        }
        out += '=';
        out += hexdigits[c >> 4];
        out += hexdigits[c & 15];
        column += 3;
    }
    return out;
}

std::string mimetext_t::decodeqp(std::string const & in) {
    std::string out;
    out.reserve(in.size());
    std::size_t from = 0;
    for (;;) {
        std::size_t const crlf = in.find("\r\n", from);
        bool const last = crlf == std::string::npos;
        std::size_t end = last ? in.size() : crlf;
        std::size_t const next = last ? in.size() : crlf + 2;
        while (end > from && (in[end - 1] == ' ' || in[end - 1] == '\t')) --end;
        bool const soft = end > from && in[end - 1] == '=';
        while (end > from && in[end - 1] == '=') --end;
        for (std::size_t i = from; i < end; ++i) {
            if (in[i] != '=') {
                out += in[i];
                continue;
            }
            std::uint32_t const high = i + 1 < end ? hexvalue(static_cast<unsigned char>(in[i + 1])) : 0;
            std::uint32_t const low = i + 2 < end ? hexvalue(static_cast<unsigned char>(in[i + 2])) : 0;
            out += char((high * 16 + low) & 0xFFu);
            i += 2;
        }
        if (last) break;
        if (!soft) out += "\r\n";
        from = next;
    }
    return out;
}

// ---- base64 ------------------------------------------------------------------------------

std::string mimetext_t::encodeb64(std::string const & in) {
    std::size_t const n = in.size();
    std::size_t const m = 8 * n / 6;
    std::string out;
    out.reserve((m + 75) / 76 * 78);
    std::uint32_t column = 0;
    auto at = [&in](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(in[i])); };
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        if (column >= 73) {
            out += "\r\n";
            column = 0;
        }
        std::uint32_t const v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
        out += b64alphabet[v >> 18 & 63];
        out += b64alphabet[v >> 12 & 63];
        out += b64alphabet[v >> 6 & 63];
        out += b64alphabet[v & 63];
        column += 4;
    }
    if (column >= 73) out += "\r\n";
    if (n - i == 1) {
        std::uint32_t const v = at(i);
        out += b64alphabet[v >> 2];
        out += b64alphabet[(v & 3) << 4];
        out += "==\r\n";
    } else if (n - i == 2) {
        std::uint32_t const v = at(i) << 8 | at(i + 1);
        out += b64alphabet[v >> 10];
        out += b64alphabet[v >> 4 & 63];
        out += b64alphabet[(v & 15) << 2];
        out += "=\r\n";
    }
    return out;
}

std::uint32_t mimetext_t::b64fetch(char const * data, std::size_t length, std::size_t & pos) noexcept {
    while (pos < length) {
        std::uint32_t const r = b64rank(static_cast<unsigned char>(data[pos++]));
        if (r != 0xFF) return r == 0x40 ? b64pad : r;
    }
    return b64end;
}

std::string mimetext_t::decodeb64(std::string const & in) {
    std::string out;
    std::size_t const n = in.size();
    if (n <= 3) return out;
    out.reserve(n);
    auto isvalue = [](std::uint32_t s) { return s < 64; };
    std::size_t pos = 0;
    do {
        std::uint32_t const a = b64fetch(in.data(), n, pos);
        std::uint32_t const b = b64fetch(in.data(), n, pos);
        std::uint32_t const c = b64fetch(in.data(), n, pos);
        std::uint32_t const d = b64fetch(in.data(), n, pos);
        if (!isvalue(a) || !isvalue(b)) continue;
        char const one = char((a * 4 + b / 16) & 0xFFu);
        if (isvalue(c) && isvalue(d)) {
            out += one;
            out += char(((b % 16) * 16 + c / 4) & 0xFFu);
            out += char(((c % 4) * 64 + d) & 0xFFu);
        } else if (isvalue(c) && d == b64pad) {
            out += one;
            out += char(((b % 16) * 16 + c / 4) & 0xFFu);
            break;
        } else if (c == b64pad && d == b64pad) {
            out += one;
            break;
        }
    } while (pos + 3 < n);
    return out;
}

}  // namespace kvn
