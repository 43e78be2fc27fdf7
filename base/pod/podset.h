// What record sets and data sets share: the partition of two sets, the
// tests that follow from its counts, the operations that fill a result set
// R from A and B, the walks to the n-th and nearest items, and the copying
// of entries out of and into the table. A set class S of items I offers
// movefirst / movenext (and the other moves) over its items, contains (the
// item's key is held), insert, removeall, createempty (empty, with A's
// traits and create info), createcurrent, hastraits, chkhastraits and
// issetcompat. Failures of the inserts and removals inside the walks are
// ignored, as the set operations promise.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "adt/containers/adtpos.h"
#include "adt/containers/adtuni.h"
#include "adt/types/adtbia.h"
#include "adt/types/adterr.h"
#include "adt/types/adtval.h"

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

// The counts into three outputs, each cleared first.
template <class S, class I>
void partition(S & a, S & b, std::uint32_t & onlya, std::uint32_t & both, std::uint32_t & onlyb) {
    onlya = both = onlyb = 0;
    counts_t const c = partition<S, I>(a, b);
    onlya = c.onlya;
    both = c.both;
    onlyb = c.onlyb;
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

template <class S, class I>
bool issubseq(S & a, S & b) {
    return &a == &b || partition<S, I>(a, b).onlya == 0;
}

template <class S, class I>
bool issuperseq(S & a, S & b) {
    return &a == &b || partition<S, I>(a, b).onlyb == 0;
}

template <class S, class I>
bool isdisjoint(S & a, S & b) {
    return &a != &b && partition<S, I>(a, b).both == 0;
}

// Each holds an item the other lacks; joint (both != 0) or not as asked.
template <class S, class I>
bool isapart(S & a, S & b, bool joint) {
    if (&a == &b) return false;
    counts_t const c = partition<S, I>(a, b);
    return c.onlya != 0 && c.onlyb != 0 && (c.both != 0) == joint;
}

// R is neither A nor B, A holds an item, B is open.
template <class S>
bool issetcompat(S const & r, S const & a, S const & b) {
    return &r != &a && &r != &b && a.isopened() && !a.isempty() && b.isopened();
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

// The n-th largest (downward from the greatest) or smallest (upward from
// the least), n from 1; nil, item untouched, for n 0 or past the end.
template <class S, class I>
pospos_t moventh(S & s, std::uint32_t n, I & item, bool largest) {
    if (n == 0 || !s.isopened() || s.isempty()) return pospos_t();
    I r;
    pospos_t at = largest ? s.movemax(r) : s.movemin(r);
    for (std::uint32_t i = 1; i < n && at.isnotnil(); ++i) at = largest ? s.movedown(at, r) : s.moveup(at, r);
    if (at.isnotnil()) item = r;
    return at;
}

// The nearest item on one side of key: below, the greatest item not above
// it (nil when the least is above it or does not compare); else the least
// item not below it (nil when the greatest is below it or does not
// compare). The caller checks key's type first.
template <class S, class I>
pospos_t movenearest(S & s, I const & key, I & item, bool below) {
    if (s.isempty()) return pospos_t();
    I r;
    pospos_t at = below ? s.movemin(r) : s.movemax(r);
    if (at.isnil()) return at;
    bias_t const edge = below ? I::compare(r, key) : I::compare(key, r);
    if (edge.gt() || edge.nd()) return pospos_t();
    if (edge.eq()) {
        item = r;
        return at;
    }
    for (at = below ? s.movemax(r) : s.movemin(r); at.isnotnil(); at = below ? s.movedown(at, r) : s.moveup(at, r)) {
        bias_t const d = I::compare(r, key);
        if (below ? d.le() : d.ge()) {
            item = r;
            return at;
        }
    }
    return pospos_t();
}

// A stored entry's data copied into item; err_type for data of another
// type than tid.
template <class I>
void copyout(union_t const & data, typeid_t tid, I & item) {
    if (data.gettypeid() != tid) KVN_RAISE(err_type);
    item = *static_cast<I const *>(data.getvalue().getdata());
}

// Each item of a series of items of type tid inserted (err_type for a
// series of another type); the number NOT inserted.
template <class S, class I>
std::uint32_t insertall(S & s, rseries_t const & items, typeid_t tid, bool replace) {
    if (items.getextent() != 0 && items.gettypeid() != tid) KVN_RAISE(err_type);
    auto const * p = static_cast<I const *>(items.getdata());
    std::uint32_t refused = 0;
    for (std::uint32_t i = 0; i < items.getextent(); ++i)
        if (!s.insert(p[i], replace)) ++refused;
    return refused;
}

// temp, closed (purged with autopurge) first, made by make(temp) under a
// fresh temporary name in s's database, purging itself when it goes.
template <class S, class M>
bool gettemp(S & s, S & temp, M && make) {
    if (&temp == &s || !s.isopened()) return false;
    bool const let = temp.isopened() && temp.getautopurge() ? temp.purge() : temp.close();
    if (!let || temp.isopened()) return false;
    temp.setname(s.gettempname());
    temp.setdbase(s.getdbase());
    if (!make(temp)) return false;
    temp.setautopurge(true);
    return true;
}

}  // namespace kvn::setalgebra
