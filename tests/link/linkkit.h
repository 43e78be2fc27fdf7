// Helpers of the link tests: the type table as lists of types, and the code
// of the library error an action raises.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "kvnpublic.h"

namespace linkkit {

template <class... T>
struct typelist {};

// The plain types of the type table, in table order.
using plainrow = typelist<void
#define KVN_PLAIN(n, name) , kvn::name##_t
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"
                          >;

// The classes of the type table, in table order.
using classrow = typelist<void
#define KVN_PLAIN(n, name)
#define KVN_CLASS(n, name) , kvn::name##_t
#include "adt/types/adttid.def"
                          >;

// A class the public headers define. Every class of the table is declared
// (adttpl.h declares them for their handles); the library defines those it
// has built so far. Asked once per class, after every public header.
template <class T>
concept defined = requires {
    sizeof(T);
};

// The defined types of a row, as the type list of a typed test.
template <bool keep, class Kept, class T>
struct keepif {
    using type = Kept;
};
template <class... Kept, class T>
struct keepif<true, typelist<Kept...>, T> {
    using type = typelist<Kept..., T>;
};
template <class Kept, class... Rest>
struct keepdefined {
    using type = Kept;
};
template <class Kept, class T, class... Rest>
struct keepdefined<Kept, T, Rest...> : keepdefined<typename keepif<defined<T>, Kept, T>::type, Rest...> {};

template <class Row>
struct testtypes;
template <class... T>
struct testtypes<typelist<void, T...>> {
    using type = ::testing::Types<T...>;
};
template <class Row>
struct definedtypes;
template <class... T>
struct definedtypes<typelist<void, T...>> : testtypes<typename keepdefined<typelist<void>, T...>::type> {};

// The defined types of a row whose place among them is part modulo parts:
// one of parts slices of about equal size, so that the typed tests over
// every class compile in several files at once.
template <std::size_t part, std::size_t parts, std::size_t at, class Kept, class... Rest>
struct keepslice {
    using type = Kept;
};
template <std::size_t part, std::size_t parts, std::size_t at, class Kept, class T, class... Rest>
struct keepslice<part, parts, at, Kept, T, Rest...>
    : keepslice<part, parts, at + (defined<T> ? 1 : 0),
                typename keepif<defined<T> && at % parts == part, Kept, T>::type, Rest...> {};

template <class Row, std::size_t part, std::size_t parts>
struct definedslice;
template <class... T, std::size_t part, std::size_t parts>
struct definedslice<typelist<void, T...>, part, parts>
    : testtypes<typename keepslice<part, parts, 0, typelist<void>, T...>::type> {};

// A test's name for the type: its table name ("xint", "string").
struct tablename {
    template <class T>
    static std::string GetName(int) {
        return kvn::tidbasename(kvn::typenum_v<T>);
    }
};

// The code of the library error that f raises; 0 when it raises none.
template <class F>
std::uint32_t raised(F && f) {
    try {
        f();
    } catch (kvn::error_t const & e) {
        return e.geterrcode();
    }
    return 0;
}

// Two values hold the same bytes.
template <class T>
bool samebytes(T const & a, T const & b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

}  // namespace linkkit
