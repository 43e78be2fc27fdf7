// What the list tests share: the values of a list from its head, lists built
// from values, and the check of a linked list's invariants (head, tail, the
// one chain through every node, the circular link, previous links and the
// store's link counts).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adt/containers/adtsdl.h"

namespace kvntest {

using ints_t = std::vector<std::int32_t>;

inline std::int32_t intof(kvn::rvalue_t const & v) { return static_cast<std::int32_t const &>(v); }

// The int4_t values at slot of every node from the head to the tail.
inline ints_t valuesof(kvn::slist_t const & l, std::uint32_t slot = 0) {
    ints_t out;
    if (l.isempty()) return out;
    kvn::pos_t p = l.gethead();
    for (std::uint32_t n = 0; n <= l.getcount(); ++n) {
        out.push_back(intof(l.getelt(p, slot)));
        if (p == l.gettail()) break;
        p = l.peep(p, 0);
        if (p.isnil()) break;
    }
    return out;
}

// A list of T (an slist_t, dlist_t or a view) holding the values in order at
// slot 0 of grade-1 nodes.
template <class T>
T listof(ints_t const & values, bool circular = false, std::uint32_t extent = 4) {
    T l;
    l.create(kvn::tid_int4, 1, extent, circular);
    for (std::int32_t v : values) l.addtail(kvn::rvalue_t(v), 0);
    return l;
}

// The node i steps from the head.
inline kvn::pos_t nodeat(kvn::slist_t const & l, std::uint32_t i) { return l.getnodeat(i); }

// Every invariant of a linked list, with the first one broken named.
inline testing::AssertionResult consistent(kvn::slist_t const & l) {
    using kvn::pos_t;
    pos_t const head = l.gethead(), tail = l.gettail();
    std::uint32_t const count = l.getcount();
    bool const twoway = l.getdimen() == 2;
    if (head.isnil() != tail.isnil()) return testing::AssertionFailure() << "one end nil";
    if (head.isnil()) {
        if (count != 0) return testing::AssertionFailure() << "empty with " << count << " nodes";
        if (l.hasdata() && l.nlinkdnodes() != 0) return testing::AssertionFailure() << "links in an empty list";
        return testing::AssertionSuccess();
    }
    if (!l.isallocd(head) || !l.isallocd(tail)) return testing::AssertionFailure() << "an end not allocated";
    bool const circular = l.getcircular();
    pos_t prev = circular ? tail : pos_t();
    pos_t p = head;
    std::uint32_t seen = 1;
    for (;;) {
        if (twoway && l.peep(p, 1) != prev)
            return testing::AssertionFailure() << "previous link of node " << seen - 1 << " wrong";
        // Link words: a next and a previous link at each end of each link.
        std::uint32_t const perlink = twoway ? 2 : 1;
        std::uint32_t links = 0;
        if (p != tail || circular) links += perlink;
        if (p != head || circular) links += perlink;
        if (l.getdegree(p) != links)
            return testing::AssertionFailure()
                   << "node " << seen - 1 << " has degree " << l.getdegree(p) << ", expected " << links;
        if (p == tail) break;
        pos_t const next = l.peep(p, 0);
        if (next.isnil()) return testing::AssertionFailure() << "chain ends before the tail";
        if (++seen > count) return testing::AssertionFailure() << "chain longer than the count";
        prev = p;
        p = next;
    }
    if (seen != count) return testing::AssertionFailure() << "chain of " << seen << " for " << count << " nodes";
    if (l.peep(tail, 0) != (circular ? head : pos_t())) return testing::AssertionFailure() << "tail's next link";
    std::uint32_t const linked = count > 1 || circular ? count : 0;
    if (l.nlinkdnodes() != linked)
        return testing::AssertionFailure() << l.nlinkdnodes() << " linked nodes, expected " << linked;
    return testing::AssertionSuccess();
}

}  // namespace kvntest
