// The kit of the string's searches and edits in this folder: read access to
// a string's characters code by code, and the window a search looks in.
// Private to those sources.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "adt/types/adtstr.h"

namespace kvn::strkit {

// Read access to the characters of a string.
struct chars_t {
    char const * p;
    std::uint32_t n;
    std::uint32_t w;
    std::uint32_t mask;

    std::uint32_t code(std::uint32_t i) const noexcept {
        std::uint32_t v = 0;
        std::memcpy(&v, p + std::size_t(i) * w, w);
        return v & mask;
    }
};

// The characters of s at p (its own or a copy of them, at its width).
inline chars_t charsof(string_t const & s, char const * p) noexcept {
    std::uint32_t const w = s.isempty() ? 1 : s.getwidth();
    return chars_t{p, s.getlength(), w, system_t::getwdmask(w)};
}

// The search window [from, last] of a string of n characters, or false
// when it holds nothing.
inline bool window(std::uint32_t n, std::uint32_t from, std::uint32_t to, std::uint32_t & last) noexcept {
    if (n == 0 || from >= n) return false;
    last = std::min(to, n - 1);
    return last >= from;
}

}  // namespace kvn::strkit
