// What the array tests share: arrays of 32-bit integers built from bounds and
// values in storage order, their elements and bounds read back, shapes and
// index series, and strings from literals.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "adt/containers/adtarr.h"
#include "adt/types/adtstr.h"

namespace kvntest {

using bounds_t = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using ints_t = std::vector<std::int32_t>;

// The absolute indices of linear offset off in an array of the given bounds.
inline std::vector<std::uint32_t> indicesof(bounds_t const & b, std::uint32_t off) {
    std::vector<std::uint32_t> idx(b.size());
    for (std::size_t k = b.size(); k-- > 0;) {
        std::uint32_t const scope = b[k].second - b[k].first + 1;
        idx[k] = off % scope + b[k].first;
        off /= scope;
    }
    return idx;
}

// An array of type t with the given bounds, every element its default.
inline kvn::array_t arrayof(bounds_t const & b, kvn::typeid_t t) {
    std::vector<std::uint32_t> flat;
    for (auto const & d : b) {
        flat.push_back(d.first);
        flat.push_back(d.second);
    }
    return kvn::array_t(std::uint32_t(b.size()), flat.data(), t);
}

// An int4_t array with the given bounds holding values in storage order.
inline kvn::array_t intarray(bounds_t const & b, ints_t const & values = {}) {
    kvn::array_t a = arrayof(b, kvn::tid_int4);
    for (std::size_t i = 0; i < values.size(); ++i)
        a.setelt(kvn::rvalue_t(values[i]), indicesof(b, std::uint32_t(i)).data());
    return a;
}

// The bounds of every dimension.
inline bounds_t boundsof(kvn::array_t const & a) {
    bounds_t b;
    for (std::uint32_t k = 1; k <= a.getamplitude(); ++k) b.push_back({a.getlbound(k), a.getubound(k)});
    return b;
}

// The elements of an int4_t array in storage order.
inline ints_t intsof(kvn::array_t const & a) {
    ints_t v;
    if (!a.hasdata()) return v;
    auto const * p = static_cast<std::int32_t const *>(a.getasrange().getas(kvn::tid_int4));
    v.assign(p, p + a.getcapacity());
    return v;
}

// A shape: one {lower, upper} row per dimension.
inline kvn::array_t shapeof(bounds_t const & rows) {
    bounds_t const b{{0, std::uint32_t(rows.size()) - 1}, {0, 1}};
    kvn::array_t s = arrayof(b, kvn::tid_xword);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        kvn::xword_t const l = rows[i].first;
        kvn::xword_t const u = rows[i].second;
        std::uint32_t const lo[2] = {std::uint32_t(i), 0};
        std::uint32_t const hi[2] = {std::uint32_t(i), 1};
        s.setelt(kvn::rvalue_t(l), lo);
        s.setelt(kvn::rvalue_t(u), hi);
    }
    return s;
}

// A run of xword_t values kept alive with its series.
struct words_t {
    std::vector<kvn::xword_t> v;
    words_t(std::initializer_list<std::uint32_t> w) {
        for (std::uint32_t x : w) v.push_back(x);
    }
    kvn::rseries_t series() const { return kvn::rseries_t(v.data(), std::uint32_t(v.size())); }
};

// An array of xint_t counts.
inline kvn::array_t countsof(std::vector<std::int32_t> const & c) {
    kvn::array_t a = arrayof({{0, std::uint32_t(c.size()) - 1}}, kvn::tid_xint);
    for (std::uint32_t i = 0; i < c.size(); ++i) {
        kvn::xint_t const x = c[i];
        a.setelt(kvn::rvalue_t(x), &i);
    }
    return a;
}

// The block an array holds, for the tests of the store itself.
struct blockview_t : kvn::array_t {
    static kvn::arrayimpl_t * of(kvn::array_t const & a) { return (a.*(&blockview_t::getimpl))(); }
};
inline kvn::arrayimpl_t * blockof(kvn::array_t const & a) { return blockview_t::of(a); }

inline kvn::string_t str(char const * text) { return kvn::strhdl_t::init(text, 1, 0); }

// The nested element at a linear offset of a nested array (type 58).
inline kvn::array_t const & cellat(kvn::array_t const & a, std::uint32_t off) {
    return *static_cast<kvn::array_t const *>(
        static_cast<void const *>(static_cast<unsigned char const *>(a.getaddr()) + std::size_t(off) * a.getpitch()));
}

}  // namespace kvntest
