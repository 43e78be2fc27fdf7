// URL-encoded text from outside: a query string, a form field or a cookie
// value as the bytes arrived (one byte a character), or as 2-byte text. The
// decoder never grows the text and keeps every "%" it cannot read; what it
// gives encodes into plain ASCII of plain characters and escapes, which
// decodes back to the same text; the two forms compare equal either way
// round. The packed form of cgitext_t goes through the shared checks.
#include <cstddef>
#include <cstdint>

#include "fuzzkit.h"
#include "net/netcgi.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::uint32_t headsize = 3;

bool ishex(std::uint32_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Encoded text holds plain characters and escapes of two upper-case digits.
void checkencoded(string_t const & e) {
    string_t const & plain = cgiword(cgw_plain);
    for (std::uint32_t i = 0; i < e.getlength(); ++i) {
        std::uint32_t const c = e.getord(i);
        if (c == '%') {
            require(i + 2 < e.getlength() && ishex(e.getord(i + 1)) && ishex(e.getord(i + 2)), "a broken escape");
            require(e.getord(i + 1) < 'a' && e.getord(i + 2) < 'a', "an escape in lower case");
            i += 2;
            continue;
        }
        require(plain.findch(c) != string_t::npos, "a character encoding should have escaped");
    }
}

void checktext(string_t const & raw) {
    cgitext_t const text(raw, true);
    string_t const decoded = text.getdecoded();
    require(decoded.getlength() <= raw.getlength(), "decoding made the text longer");
    // No escape, no change: a text without a "%" or a "+" decodes to itself.
    if (raw.findch(std::uint32_t('%')) == string_t::npos && raw.findch(std::uint32_t('+')) == string_t::npos)
        require(decoded == raw, "a text without escapes changed");
    string_t const encoded = cgitext_t::encodetext(decoded);
    checkencoded(encoded);
    require(cgitext_t::decodetext(encoded) == decoded, "an encoded text does not decode back");
    // Encoding is decoding's inverse on what decoding gives, so encoding
    // the decoded text again is stable.
    require(cgitext_t::encodetext(cgitext_t::decodetext(encoded)) == encoded, "encoding is not stable");

    cgitext_t const plainform(decoded, false);
    require(cgitext_t::compare(text, plainform).eq() && cgitext_t::compare(plainform, text).eq(),
            "the two forms of one text differ");
    cgitext_t const other(encoded, true);
    bias_t const ab = cgitext_t::compare(text, other), ba = cgitext_t::compare(other, text);
    require(ab.getcmp() == (~ba).getcmp(), "a comparison that is not antisymmetric");

    cgitext_t moved(raw, true);
    moved.decode();
    require(moved.isdecoded() && string_t(moved) == decoded, "decode in place differs");
    moved.decode();
    require(string_t(moved) == decoded, "decoding a decoded text changed it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 8192) return 0;
    fuzzinput_t const in(data, size, headsize);
    switch (in.choice(0) % 3) {
        case 0:
            checktext(textof(data, std::uint32_t(size)));
            break;
        case 1:
            // The same bytes as 2-byte characters.
            if (size >= 2) checktext(string_t(strhdl_t(data, 2, std::uint32_t(size & ~std::size_t(1)))));
            break;
        default:
            checkreads(member<cgitext_t>(tid_cgitext), in.packet(), in.pos());
    }
    return 0;
}

std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (char const * s : {"a+b%20c", "q=caf%C3%A9+au+lait&x=%E2%82%AC", "100%", "%4a%4", "%F0%9F%98%80%ED%A0%80",
                           "%C0%80%E9%FE%83%BF%BF%BF%BF%BF", "%%41%G1+"}) {
        std::string const t(s);
        out.emplace_back(t.begin(), t.end());
    }
    for (byteorder_t order : orders) {
        out.push_back(fuzzinput_t::make(order, 0, {2}, packed(order, [](packetbuf_t & pb) {
                                            return cgitext_t(strhdl_t::init("a%20b", 1, 0), true).serialize(pb, true) &&
                                                   cgitext_t().serialize(pb, true);
                                        })));
    }
    return out;
}
