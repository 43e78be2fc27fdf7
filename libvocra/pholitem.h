// Reading the items of a line's parameter list, shared by the sources of
// pholin_t: the raising form for operations, which refuse a list that lacks
// what they need, and the quiet form for handlers, which run inside a step
// and must not raise out of the owner's loop.
#pragma once

#include <cstdint>

#include "adt/containers/adtvnt.h"
#include "adt/types/adterr.h"

namespace kvn::pholitem {

// Item i of the list, which must be of type tid: err_index when the list
// has no item i, err_type when it holds another type.
inline void chkitem(variant_t const & list, std::uint32_t i, typeid_t tid) {
    list.chkisvalid(i);
    if (list.gettypeof(i) != tid) KVN_RAISE(err_type);
}

// Item i as a word, raising as chkitem does.
inline std::uint32_t wordat(variant_t const & list, std::uint32_t i) {
    chkitem(list, i, tid_xword);
    xword_t w = 0;
    list.getvalueat(i, lvalue_t(w), true);
    return w;
}

// Item i as a word into value; false, value unchanged, when the list has no
// item i or it holds another type.
inline bool tryword(variant_t const & list, std::uint32_t i, std::uint32_t & value) {
    if (!list.isvalid(i) || list.gettypeof(i) != tid_xword) return false;
    xword_t w = 0;
    if (!list.getvalueat(i, lvalue_t(w), true)) return false;
    value = w;
    return true;
}

}  // namespace kvn::pholitem
