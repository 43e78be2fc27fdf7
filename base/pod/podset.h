// The algebra of sets shared by record sets and data sets: the partition of
// two sets, the tests that follow from its counts, and the operations that
// fill a result set R from A and B. A set class S of items I offers
// movefirst / movenext over its items, contains (the item's key is held),
// insert, removeall, createempty (empty, with A's traits and create info),
// createcurrent, hastraits, chkhastraits and issetcompat. Failures of the
// inserts and removals inside the walks are ignored, as the set operations
// promise.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "adt/containers/adtpos.h"
#include "adt/types/adtbia.h"

namespace kvn::setalgebra {

struct counts_t {
    std::uint32_t onlya = 0;
    std::uint32_t both = 0;
    std::uint32_t onlyb = 0;
};

// Each item of s in turn.
template <class S, class I, class F>
void walk(S & s, F && each) {
    I item;
    for (pospos_t at = s.movefirst(item); at.isnotnil(); at = s.movenext(at, item)) each(item);
}

template <class S, class I>
counts_t partition(S & a, S & b) {
    counts_t c;
    a.chkhastraits(b);
    walk<S, I>(a, [&](I const & i) { ++(b.contains(i) ? c.both : c.onlya); });
    walk<S, I>(b, [&](I const & i) { ++(a.contains(i) ? c.both : c.onlyb); });
    return c;
}

template <class S, class I>
bool partition(S & a, S & b, S & onlya, S & both, S & onlyb, bool replace) {
    a.chkhastraits(b);
    if (&a == &b) return false;
    for (S const * o : {&onlya, &both, &onlyb})
        if (o == &a || o == &b) return false;
    if (!onlya.isopened() && !both.isopened() && !onlyb.isopened()) return false;
    if (onlya.isopened() || both.isopened()) {
        walk<S, I>(a, [&](I const & i) {
            S & to = b.contains(i) ? both : onlya;
            if (to.isopened()) to.insert(i, replace);
        });
    }
    if (onlyb.isopened())
        walk<S, I>(b, [&](I const & i) {
            if (!a.contains(i)) onlyb.insert(i, replace);
        });
    return true;
}

template <class S, class I>
bias_t versus(S & a, S & b) {
    if (&a == &b) return bias_t(cmp_eq);
    if (!a.hastraits(b)) return bias_t();
    counts_t const c = partition<S, I>(a, b);
    if (c.onlya == 0 && c.onlyb == 0) return bias_t(cmp_eq);
    if (c.onlya == 0) return bias_t(cmp_lt);
    if (c.onlyb == 0) return bias_t(cmp_gt);
    return bias_t();
}

// The same set, or one naming the same stored table.
template <class S>
bool issame(S const & a, S const & b) {
    return &a == &b || a.comparewith(b).eq();
}

template <class S, class I>
bool subtract(S & r, S & a, S & b) {
    a.chkhastraits(b);
    if (!r.issetcompat(a, b)) return false;
    if (issame(a, b)) return r.createempty(a);
    if (!r.createcurrent(a)) return false;
    walk<S, I>(b, [&](I const & i) { r.removeall(i); });
    return true;
}

template <class S, class I>
bool intersect(S & r, S & a, S & b) {
    a.chkhastraits(b);
    if (!r.issetcompat(a, b)) return false;
    if (issame(a, b)) return r.createcurrent(a);
    if (!r.createempty(a)) return false;
    walk<S, I>(a, [&](I const & i) {
        if (b.contains(i)) r.insert(i, false);
    });
    return true;
}

template <class S, class I>
bool unify(S & r, S & a, S & b, bool replace) {
    a.chkhastraits(b);
    if (!r.issetcompat(a, b)) return false;
    bool const same = issame(a, b);
    if (!r.createcurrent(a)) return false;
    if (!same) walk<S, I>(b, [&](I const & i) { r.insert(i, replace); });
    return true;
}

// R is not made afresh: it must be open, and what it held stays.
template <class S, class I>
bool symdiff(S & r, S & a, S & b, bool replace) {
    a.chkhastraits(b);
    if (!r.issetcompat(a, b)) return false;
    if (issame(a, b)) return r.createempty(a);
    if (!r.isopened()) return false;
    walk<S, I>(a, [&](I const & i) {
        if (!b.contains(i)) r.insert(i, replace);
    });
    walk<S, I>(b, [&](I const & i) {
        if (!a.contains(i)) r.insert(i, replace);
    });
    return true;
}

}  // namespace kvn::setalgebra
