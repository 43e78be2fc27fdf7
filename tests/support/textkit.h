// Strings of 8-bit characters to and from the library's strings, for tests
// that compare texts byte for byte.
#pragma once

#include <cstdint>
#include <string>

#include "adt/types/adtstr.h"

namespace textkit {

// The text as a string of 8-bit characters (a C string up to its zero byte).
inline kvn::string_t s8(char const * t) { return kvn::strhdl_t::init(t, 1, 0); }
inline kvn::string_t s8(std::string const & t) { return kvn::strhdl_t::init(t.data(), 1, std::uint32_t(t.size())); }

// The UTF-16 code units as a string of 16-bit characters.
inline kvn::string_t s16(std::u16string const & t) {
    return kvn::string_t(kvn::strhdl_t(t.data(), 2, std::uint32_t(t.size() * 2)));
}

// What a search answers when it finds nothing.
inline constexpr std::uint32_t notfound = kvn::string_t::npos;

// The characters of s, each cut to its low byte.
inline std::string std8(kvn::string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out.push_back(char(s.getord(i)));
    return out;
}

}  // namespace textkit
