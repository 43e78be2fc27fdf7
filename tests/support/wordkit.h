// Lists of 32-bit words, as the device commands and events of the telephony
// tests carry them.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "adt/containers/adtvnt.h"
#include "adt/types/adtsys.h"

namespace wordkit {

// A list holding the words in order.
inline kvn::variant_t words(std::initializer_list<std::uint32_t> ws) {
    kvn::variant_t v;
    for (std::uint32_t w : ws) {
        kvn::xword_t const x = w;
        v.appendval(kvn::rvalue_t(x));
    }
    return v;
}

// The word at index i of the list; 0 when it holds none there.
inline std::uint32_t wordat(kvn::variant_t const & list, std::uint32_t i) {
    kvn::xword_t w = 0;
    list.getvalueat(i, kvn::lvalue_t(w), false);
    return w;
}

}  // namespace wordkit
