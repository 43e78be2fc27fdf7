// Helpers of the network and web tests: strings from literals and back, so
// that expectations read as text and failures print it.
#pragma once

#include <cstdio>
#include <string>

#include "adt/types/adtstr.h"
#include "support/textkit.h"

namespace netkit {

// 1-byte and 2-byte strings from literals.
using textkit::s8;
inline kvn::string_t s16(char16_t const * text) { return kvn::strhdl_t::init(text, 2, 0); }

// A string of the given width holding the codes (width 4 for any code).
inline kvn::string_t fromcodes(std::u32string const & codes, std::uint32_t width) {
    if (codes.empty()) return kvn::string_t();
    kvn::string_t out(width, std::uint32_t(codes.size()));
    for (std::uint32_t i = 0; i < codes.size(); ++i) out.setord(i, codes[i]);
    return out;
}

// The codes of a string.
inline std::u32string codesof(kvn::string_t const & s) {
    std::u32string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char32_t(s.getord(i));
    return out;
}

// The text of a string whose codes are below 256, one byte a code; a code
// above shows as "<U+hex>".
inline std::string text(kvn::string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) {
        std::uint32_t const c = s.getord(i);
        if (c < 256) {
            out += static_cast<char>(c);
        } else {
            char buf[16];
            std::snprintf(buf, sizeof buf, "<U+%X>", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace netkit
