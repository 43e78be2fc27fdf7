// What the HTTP sources share inside the library: text as the bytes it goes
// out as (each character's low 8 bits) and back, the tests of header text,
// and times in milliseconds on the waiting clock. Not for the library's
// users.
#pragma once

#include <cstring>
#include <string>

#include "adt/time/adtprd.h"
#include "adt/types/adtstr.h"
#include "posix/osbody.h"

namespace kvn::webtext {

// The low 8 bits of every character of the text.
inline std::string textbytes(string_t const & s) {
    std::uint32_t const n = s.getlength();
    if (n == 0) return std::string();
    if (s.getwidth() == 1) return std::string(static_cast<char const *>(s.getstrhdl().getptr()), n);
    std::string out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) out += char(s.getord(i) & 0xFFu);
    return out;
}

// The n bytes at p as 1-byte text (an empty text for none).
inline string_t bytestext(char const * p, std::size_t n) {
    return n == 0 ? string_t() : string_t(strhdl_t(p, 1, std::uint32_t(n)));
}
inline string_t bytestext(std::string const & s) { return bytestext(s.data(), s.size()); }

inline string_t lit(char const * s) { return strhdl_t::init(s, 1, 0); }

// A CR or an LF, which would end a header line.
inline bool hasbreak(std::string const & s) noexcept { return s.find_first_of("\r\n") != std::string::npos; }

// The text with the letters A to Z in lower case.
inline std::string lowered(std::string s) {
    for (char & c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

inline bool isin(char c, char const * set) noexcept { return c != '\0' && std::strchr(set, c) != nullptr; }

// s without the characters of set at either end.
inline std::string trimmed(std::string const & s, char const * set) {
    std::size_t a = 0, b = s.size();
    while (a < b && isin(s[a], set)) ++a;
    while (b > a && isin(s[b - 1], set)) --b;
    return s.substr(a, b - a);
}

// Whether the comma-parted text holds the token (already in lower case)
// in any case.
inline bool hastoken(std::string const & text, std::string const & token) {
    std::string const t = lowered(text);
    std::size_t from = 0;
    for (;;) {
        std::size_t const comma = t.find(',', from);
        if (trimmed(t.substr(from, comma == std::string::npos ? std::string::npos : comma - from), " \t") == token)
            return true;
        if (comma == std::string::npos) return false;
        from = comma + 1;
    }
}

inline std::uint64_t millisof(period_t const & p) {
    double const ms = p.getvalueas(itv_millisec);
    if (!(ms > 0)) return 0;
    return ms >= 1e15 ? std::uint64_t(1e15) : std::uint64_t(ms);
}

inline std::uint64_t nowms() noexcept { return os::waitclockns() / 1000000u; }

}  // namespace kvn::webtext
