// What the map tests share: int4_t keys and data in and out of unions and
// variants, the contents of a map as a list of keys with their data, and
// the sizes of the leaves under the root.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "adt/containers/adtmap.h"
#include "valuekit.h"

namespace kvntest {

using ints_t = std::vector<std::int32_t>;
using entries_t = std::vector<std::pair<std::int32_t, ints_t>>;

inline std::int32_t intof(kvn::union_t const & u) { return static_cast<std::int32_t const &>(u.getvalue()); }

// Every key in the map's order with its data, by the datum walk.
inline entries_t contentsof(kvn::map_t const & m) {
    entries_t out;
    kvn::union_t key, datum;
    kvn::pospos_t c = m.movefirst(key, datum);
    while (c.isnotnil()) {
        std::int32_t const k = intof(key);
        if (out.empty() || out.back().first != k) out.push_back({k, {}});
        if (datum.hasdata()) out.back().second.push_back(intof(datum));
        if (!m.movenext(c, key, datum)) break;
    }
    return out;
}

// The keys in the map's order, by the key walk.
inline ints_t keysof(kvn::map_t const & m) {
    ints_t out;
    kvn::union_t key;
    kvn::pospos_t c = m.keyfirst(key);
    while (c.isnotnil()) {
        out.push_back(intof(key));
        if (!m.keynext(c, key)) break;
    }
    return out;
}

// The tuple counts of the root's children.
inline ints_t childsizes(kvn::map_t const & m) {
    ints_t out;
    kvn::mapnode_t const & root = m.getroot();
    if (root.isleaf()) return out;
    for (std::uint32_t i = 0; i <= root.getct(); ++i) out.push_back(std::int32_t(m.getnode(root.getlchild(i)).getct()));
    return out;
}

// The items of a variant of int4_t values; -1 stands for an empty item.
inline ints_t itemsof(kvn::variant_t const & v) {
    ints_t out;
    for (std::uint32_t i = 0; i < v.getcount(); ++i) {
        kvn::union_t const u = v[i];
        out.push_back(u.hasdata() ? intof(u) : -1);
    }
    return out;
}

// A variant of int4_t items; -1 makes an empty item.
inline kvn::variant_t variantof(ints_t const & items) {
    kvn::variant_t v;
    for (std::int32_t x : items) {
        if (x == -1)
            v.appenditem(kvn::union_t());
        else
            v.appendval(kvn::rvalue_t(x));
    }
    return v;
}

}  // namespace kvntest
