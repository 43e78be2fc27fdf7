// Linked lists: adding, removing and walking at both ends and in the middle,
// circular lists, copies of sections, sorting (and the order of equal keys),
// inserting and merging, the reversal operations, the moves of a doubly
// linked list, a failing value that leaves the list as it was, and the
// serialised form with its refusal of lists that data cannot be.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/containers/adtsqd.h"
#include "adt/types/adtpkt.h"
#include "bytekit.h"
#include "listkit.h"
#include "probe.h"
#include "support/kvntest.h"
#include "support/valuekit.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;
using kvntest::consistent;
using kvntest::intof;
using kvntest::ints_t;
using kvntest::listof;
using kvntest::valuesof;

namespace {

// Type id of the probe values. Each test that stores them first makes a probe_tt with this id.
constexpr typeid_t tid_sdlprobe = typeid_t(3112);
using kvntest::allones;
using kvntest::iv;

// A list of (key, tag) pairs in slots 0 and 1.
template <class T>
T pairsof(std::vector<std::pair<std::int32_t, std::int32_t>> const & pairs) {
    // An open list in pages of four nodes. addtail fills one slot only, so the tag follows through
    // the position it gives back.
    T l(tid_int4, 2, 4, false);
    for (auto const & [key, tag] : pairs) {
        pos_t const p = l.addtail(iv(key), 0);
        l.setelt(p, iv(tag), 1);
    }
    return l;
}

// Lists of both kinds run the same case.
template <class T>
class BothLists : public testing::Test {};
using listkinds_t = testing::Types<slist_t, dlist_t>;
TYPED_TEST_SUITE(BothLists, listkinds_t);

}  // namespace

// ---- building and walking ------------------------------------------------------------

TYPED_TEST(BothLists, EmptyListsAnswerNothing) {
    // Made without a store. Most calls answer with false, zero or nil, while those that need a
    // store raise err_empty.
    TypeParam l;
    EXPECT_TRUE(l.isempty());
    EXPECT_FALSE(l.isodd());
    EXPECT_FALSE(l.removehead());
    EXPECT_EQ(0u, l.removehead(3));
    EXPECT_FALSE(l.reverse());
    EXPECT_FALSE(l.sort(sod_increasing, 0));
    EXPECT_FALSE(l.shuffle());
    EXPECT_TRUE(l.getnodeat(0).isnil());
    // The largest unsigned value stands for no index, since 0 would name the head.
    EXPECT_EQ(allones, l.getindexof(pos_t(0, 0)));
    EXPECT_RAISES(err_empty, l.chknotempty());
    EXPECT_RAISES(err_empty, l.addtail());
    // Asking for no nodes needs no store, so this gives nil where the call above raises.
    EXPECT_TRUE(l.addtail(0u).isnil());
    slist_t out;
    EXPECT_FALSE(l.duphead(2, out));
    EXPECT_TRUE(consistent(l));
}

TYPED_TEST(BothLists, AddsAtBothEndsAndAfterANode) {
    TypeParam l(tid_int4, 1, 4, false);
    pos_t const first = l.addtail(iv(2), 0);
    EXPECT_EQ(first, l.gethead());
    EXPECT_TRUE(l.isodd());
    EXPECT_EQ(l.gethead(), l.addhead(iv(1), 0));
    // The position given back is that of the first new node: the list is now 1, 2, 5, 5 and more
    // has index 2.
    pos_t const more = l.addtail(2, iv(5), 0);
    EXPECT_EQ(more, l.getnodeat(2));
    l.addafter(first, iv(3), 0);
    l.addafter(l.gettail(), iv(6), 0);
    EXPECT_EQ(ints_t({1, 2, 3, 5, 5, 6}), valuesof(l));
    // A position without a node gives nil and adds nothing, as the count of 8 below confirms: six
    // values and two blanks.
    EXPECT_TRUE(l.addafter(pos_t(5, 5), iv(9), 0).isnil());
    pos_t const blank = l.addafter(first, 2);
    // Nodes added without a value hold zero.
    EXPECT_EQ(0, intof(l.getelt(blank, 0)));
    EXPECT_EQ(8u, l.getcount());
    EXPECT_TRUE(l.addhead(0u) == l.gethead());
    EXPECT_TRUE(consistent(l));
}

TYPED_TEST(BothLists, WalksAndCountsRanges) {
    TypeParam l = listof<TypeParam>({10, 11, 12, 13});
    pos_t const a = l.getnodeat(1), b = l.getnodeat(3);
    EXPECT_TRUE(l.getnodeat(4).isnil());
    EXPECT_EQ(12, intof(l.getvalueat(2, 0)));
    EXPECT_EQ(3u, l.getindexof(b));
    EXPECT_EQ(allones, l.getindexof(pos_t(1, 0)));  // no node there
    // Both ends count, so indices 1 to 3 make three nodes. The last argument caps the count, and
    // allones leaves it open.
    EXPECT_EQ(3u, l.getrangecount(a, b, true, allones));
    EXPECT_EQ(2u, l.getrangecount(a, b, true, 2));
    // The walk starts behind its goal and stops at the tail without meeting it, which counts as no
    // range and not as a partial count.
    EXPECT_EQ(0u, l.getrangecount(b, a, true, allones));
    EXPECT_TRUE(l.haslink(a, l.getnodeat(2)));
    EXPECT_TRUE(l.haslink(3u, l.getnodeat(2)));
    EXPECT_FALSE(l.haslink(4u, l.getnodeat(2)));
    pos_t p = l.gethead();
    EXPECT_TRUE(l.movenext(p, 2u, true));
    EXPECT_EQ(l.getnodeat(2), p);
    // Five steps from index 2 run off a list of four. The position is then nil and does not rest
    // on the last node reached.
    EXPECT_FALSE(l.movenext(p, 5u, true));
    EXPECT_TRUE(p.isnil());
    EXPECT_TRUE(l.peepnext(b, true).isnil());
    EXPECT_EQ(b, l.peepnext(a, 2u, false));
    EXPECT_TRUE(l.isodd(l.getnodeat(1)));
    EXPECT_FALSE(l.isodd(l.getnodeat(2)));
}

namespace {

// The positions and values a cursor from `from` visits, at most max of them.
template <class T>
std::vector<std::pair<pos_t, std::int32_t>> cursorwalk(T const & l, pos_t from, bool stop, std::uint32_t max,
                                                       bool back = false) {
    std::vector<std::pair<pos_t, std::int32_t>> seen;
    listimpl_t::cursor_t c;
    if constexpr (std::is_same_v<T, dlist_t>)
        c = back ? l.walkbackfrom(from, stop) : l.walkfrom(from, stop);
    else
        c = l.walkfrom(from, stop);
    // A cursor that wraps round a ring never becomes nil, so max is what ends the walk there.
    for (; c.isnotnil() && seen.size() < max; c.step()) seen.emplace_back(c.getpos(), intof(l.getelt(c, 0)));
    return seen;
}

// The same visited by movenext (moveprev when back) and getelt by position.
template <class T>
std::vector<std::pair<pos_t, std::int32_t>> poswalk(T const & l, pos_t from, bool stop, std::uint32_t max,
                                                    bool back = false) {
    std::vector<std::pair<pos_t, std::int32_t>> seen;
    // A position that is no allocated node starts the walk at nil and gives an empty result, as
    // walkfrom does with its nil cursor.
    pos_t p = l.isallocd(from) ? from : pos_t();
    for (; p.isnotnil() && seen.size() < max;) {
        seen.emplace_back(p, intof(l.getelt(p, 0)));
        if constexpr (std::is_same_v<T, dlist_t>) {
            if (back) {
                l.moveprev(p, stop);
                // Skips the forward step below, which would undo the step back.
                continue;
            }
        }
        l.movenext(p, stop);
    }
    return seen;
}

// The same read through the store's checked operations alone: each link
// from peep, each value from list_t::getelt, which find every node through
// the page table.
template <class T>
std::vector<std::pair<pos_t, std::int32_t>> linkwalk(T const & l, pos_t from, bool stop, std::uint32_t max,
                                                     bool back = false) {
    std::vector<std::pair<pos_t, std::int32_t>> seen;
    // The node after which a walk that does not wrap has to end, the head when going back.
    pos_t const last = back ? l.gethead() : l.gettail();
    bool const open = stop || !l.getcircular();
    for (pos_t p = l.isallocd(from) ? from : pos_t(); p.isnotnil() && seen.size() < max;) {
        seen.emplace_back(p, intof(l.list_t::getelt(p, 0)));
        // Link 0 leads to the next node and link 1 to the previous one. In a ring the tail's link
        // leads on to the head, so the end is told by comparing positions and not by a nil link.
        p = open && p == last ? pos_t() : l.peep(p, back ? 1 : 0);
    }
    return seen;
}

// How the list walked is held: alone, sharing its store with a copy, or
// read back from its serialised form into a new store.
enum class holding_t { alone, shared, readback };

// Alone and shared both give back a copy that shares the store of l; the caller makes the first
// one alone by destroying its own list. Only readback builds a new store here, by way of a packet.
template <class T>
T heldas(T const & l, holding_t how) {
    if (how != holding_t::readback) return l;
    packetbuf_t pb(bo_little, true);
    EXPECT_TRUE(l.serialize(pb, true));
    T r;
    std::uint32_t at = 0;
    EXPECT_TRUE(r.deserialize(pb, at));
    return r;
}

}  // namespace

// Walks by positions and by cursors visit the nodes and values the links
// and the store say, from every node of open and circular lists whose
// nodes lie in page order, against it and out of it, across pages of one
// and of three nodes, stopping at the tail or wrapping round, on a store of
// their own, shared with a copy and read back.
TYPED_TEST(BothLists, CursorsVisitWhatTheWalkByPositionsVisits) {
    for (bool const circular : {false, true}) {
        for (bool const reversed : {false, true}) {
            for (std::uint32_t const extent : {1u, 3u, 64u}) {
                for (holding_t const how : {holding_t::alone, holding_t::shared, holding_t::readback}) {
                    SCOPED_TRACE(testing::Message() << "circular " << circular << " reversed " << reversed << " extent "
                                                    << extent << " held " << int(how));
                    // The freed nodes come back out of page order.
                    TypeParam built = listof<TypeParam>({1, 2, 3, 4, 5, 6, 7}, circular, extent);
                    // Two nodes leave the front and two come back, so the list ends as 0, 3, 4, 5,
                    // 6, 7, 8.
                    built.removehead();
                    built.removehead();
                    built.addtail(iv(8), 0);
                    built.addhead(iv(0), 0);
                    if (reversed) built.reverse();
                    TypeParam const l = heldas(built, how);
                    // Drops the first holder of the store. Without this the copy made for alone
                    // would still share it, and the reference count below would be 2.
                    if (how != holding_t::shared) built.destroy();
                    ASSERT_TRUE(consistent(l));
                    ASSERT_EQ(how == holding_t::shared ? 2u : 1u, l.getrefc());
                    // Three times round a ring of seven gives 21 entries, enough to see the step
                    // from tail to head more than once. Walks that stop end before that.
                    std::uint32_t const max = 3 * l.getcount();
                    for (pos_t from = l.gethead(); from.isnotnil(); l.movenext(from, true)) {
                        for (bool const stop : {true, false}) {
                            // This walk is the yardstick: it reads links and values through the
                            // store's own checked calls, so the two faster kinds of walk are both
                            // compared with it and not only with each other.
                            auto const seen = linkwalk(l, from, stop, max);
                            EXPECT_EQ(seen, poswalk(l, from, stop, max));
                            EXPECT_EQ(seen, cursorwalk(l, from, stop, max));
                            if constexpr (std::is_same_v<TypeParam, dlist_t>) {
                                auto const back = linkwalk(l, from, stop, max, true);
                                EXPECT_EQ(back, poswalk(l, from, stop, max, true));
                                EXPECT_EQ(back, cursorwalk(l, from, stop, max, true));
                            }
                        }
                    }
                }
            }
        }
    }
}

// A step by positions leaves the node it reached for the read and the step
// that follow; once that node is freed both refuse it, and once it is
// taken again, at the same position, both see what it holds now. The same
// holds with a copy that shares the store and then changes its own.
TYPED_TEST(BothLists, AWalkByPositionsSeesANodeFreedAndTakenAgain) {
    for (bool const copied : {false, true}) {
        SCOPED_TRACE(testing::Message() << "copied " << copied);
        TypeParam l = listof<TypeParam>({1, 2, 3});
        pos_t second = l.gethead();
        ASSERT_TRUE(l.movenext(second, true));
        EXPECT_EQ(2, intof(l.getelt(second, 0)));
        TypeParam copy;
        if (copied) {
            // The copy walks on the shared store first and then removes its nodes. The list must
            // still hold all three of its own, or the next removehead would have nothing to free.
            copy = l;
            pos_t p = copy.gethead();
            ASSERT_TRUE(copy.movenext(p, true));
            EXPECT_EQ(2, intof(copy.getelt(p, 0)));
            copy.removehead(3);
        }
        l.removehead(3);
        // The position was reached by movenext and read before, so anything kept from that step
        // must not answer for a node that is free now.
        EXPECT_RAISES(err_position, l.getelt(second, 0));
        // A copy, because the failing step sets its position to nil and second is still needed
        // below.
        pos_t p = second;
        EXPECT_FALSE(l.movenext(p, true));
        EXPECT_TRUE(p.isnil());
        // The last freed comes back first: the third node, then the second.
        l.addtail(iv(7), 0);
        l.addtail(iv(8), 0);
        // Freed in the order 1, 2, 3, the nodes come back from the last: 7 takes the third and 8
        // the second, so second names the tail.
        EXPECT_EQ(second, l.gettail());
        EXPECT_EQ(8, intof(l.getelt(second, 0)));
        p = l.gethead();
        ASSERT_TRUE(l.movenext(p, true));
        EXPECT_EQ(second, p);
        EXPECT_EQ(8, intof(l.getelt(p, 0)));
        EXPECT_FALSE(l.movenext(p, true));
        // The nodes added to the list must not turn up in the copy, which was emptied earlier.
        if (copied) {
            EXPECT_TRUE(copy.isempty());
        }
    }
}

// A cursor is nil without a store and at a position that is no allocated
// node; its value raises as getelt by position does.
TYPED_TEST(BothLists, CursorsRefuseWhatPositionsRefuse) {
    TypeParam none;
    EXPECT_TRUE(none.walkfrom(pos_t(0, 0), true).isnil());
    TypeParam l = listof<TypeParam>({1, 2});
    // The position is kept while its node is freed in the next line: it is the node's state that
    // makes walkfrom refuse it, since the same position was good a moment before.
    pos_t freed = l.gethead();
    l.removehead();
    EXPECT_TRUE(l.walkfrom(freed, true).isnil());
    EXPECT_TRUE(l.walkfrom(pos_t(9, 0), true).isnil());
    EXPECT_TRUE(l.walkfrom(pos_t(), true).isnil());
    listimpl_t::cursor_t const c = l.walkfrom(l.gethead(), true);
    ASSERT_TRUE(c.isnotnil());
    EXPECT_EQ(l.gethead(), c.getpos());
    // The cursor is good, but the list has a single slot, so it is the slot that is refused. The
    // nil cursor below fails on its position.
    EXPECT_RAISES(err_index, l.getelt(c, 1));
    EXPECT_RAISES(err_position, l.getelt(listimpl_t::cursor_t(), 0));
}

// Values of a type that is not plain come through the type's descriptor.
TYPED_TEST(BothLists, CursorsReadValuesThatAreNotPlain) {
    // Declared before the list and so destroyed after it, which keeps the type's descriptor there
    // while the list still has values to destroy.
    kvntest::probe_tt const probes{tid_sdlprobe, true, true};
    TypeParam l(tid_sdlprobe, 1, 2, false);
    for (std::int32_t v : {4, 5, 6}) {
        kvntest::probe_t const one(v);
        l.addtail(rvalue_t(&one, tid_sdlprobe), 0);
    }
    std::vector<std::int32_t> seen;
    for (auto c = l.walkfrom(l.gethead(), true); c.isnotnil(); c.step())
        seen.push_back(static_cast<kvntest::probe_t const *>(l.getelt(c, 0).getdata())->v);
    EXPECT_EQ(std::vector<std::int32_t>({4, 5, 6}), seen);
}

TYPED_TEST(BothLists, CircularListsWrapAndKeepTheirLink) {
    TypeParam l = listof<TypeParam>({1, 2, 3}, true);
    EXPECT_TRUE(consistent(l));
    pos_t p = l.gettail();
    EXPECT_TRUE(l.movenext(p, false));
    EXPECT_EQ(l.gethead(), p);
    p = l.gettail();
    EXPECT_FALSE(l.movenext(p, true));
    // Index 2 is the tail, so a walk that stops there never comes to index 1. The same pair
    // without the stop wraps and counts 3, 1 and 2.
    EXPECT_EQ(0u, l.getrangecount(l.getnodeat(2), l.getnodeat(1), true, allones));
    EXPECT_EQ(3u, l.getrangecount(l.getnodeat(2), l.getnodeat(1), false, allones));
    // Each addition at an end of a ring has to renew the tail's link to the head, which consistent
    // checks after both.
    l.addhead(iv(0), 0);
    l.addtail(iv(4), 0);
    EXPECT_TRUE(consistent(l));
    l.setcircular(false);
    EXPECT_TRUE(consistent(l));
    l.setcircular(true);
    EXPECT_TRUE(consistent(l));
    EXPECT_EQ(ints_t({0, 1, 2, 3, 4}), valuesof(l));
    // In a ring of one the head is also the tail, so the removal has no other node to relink and
    // must leave a well-formed empty list.
    TypeParam one = listof<TypeParam>({7}, true);
    EXPECT_TRUE(consistent(one));
    EXPECT_TRUE(one.removehead());
    EXPECT_TRUE(consistent(one));
}

TYPED_TEST(BothLists, RemoveHeadOfACircularListRelinksTheTail) {
    TypeParam l = listof<TypeParam>({1, 2, 3, 4}, true);
    EXPECT_EQ(2u, l.removehead(2));
    EXPECT_EQ(ints_t({3, 4}), valuesof(l));
    // Reads the tail's link itself. Left as it was, it would lead to a node that has been freed.
    EXPECT_EQ(l.gethead(), l.peep(l.gettail(), 0));
    EXPECT_TRUE(consistent(l));
}

TYPED_TEST(BothLists, RemovesFromTheHead) {
    TypeParam l = listof<TypeParam>({1, 2, 3, 4, 5, 6});
    EXPECT_TRUE(l.removehead());
    // The list is 2 to 6 by now, and the node at index 1 goes along with those in front of it, so
    // 2 and 3 are removed.
    EXPECT_EQ(2u, l.removehinc(l.getnodeat(1)));
    EXPECT_EQ(ints_t({4, 5, 6}), valuesof(l));
    EXPECT_EQ(1u, l.removehinc(l.gethead()));
    EXPECT_EQ(0u, l.removehinc(pos_t(3, 3)));
    EXPECT_EQ(0u, l.removehead(0));
    EXPECT_EQ(2u, l.removehinc(l.gettail()));
    EXPECT_TRUE(l.isempty());
    TypeParam m = listof<TypeParam>({1, 2, 3});
    // Asking for seven removes the three there are and reports that number.
    EXPECT_EQ(3u, m.removehead(7));
    EXPECT_TRUE(consistent(m));
    // True exactly when every node of the capacity is free, so the three removed nodes went back
    // to the store.
    EXPECT_EQ(3u, m.getcapacity() - m.nfreenodes() + 3);
}

TYPED_TEST(BothLists, FindsTheFirstNodeWithAnEqualValue) {
    TypeParam l(tid_int4, 2, 4, false);
    pos_t const a = l.addtail(iv(1), 0);
    l.setelt(a, iv(2), 1);
    pos_t const b = l.addtail(iv(2), 1);
    // Every slot of a node is looked at before the next node: the 2 in slot 1 of the first node is
    // found ahead of the one in the second.
    EXPECT_EQ(poslot_t(a, 1), l.findelt(iv(2)));
    // The search includes the node it starts from.
    EXPECT_EQ(poslot_t(b, 1), l.findelt(b, iv(2)));
    EXPECT_TRUE(l.findelt(iv(9)).isnil());
    EXPECT_TRUE(l.findelt(pos_t(0, 3), iv(2)).isnil());
    // The same number in an unsigned type is no match but an error: the value's type must be that
    // of the list.
    EXPECT_RAISES(err_type, l.findelt(rvalue_t(std::uint32_t(2))));
}

// ---- copies of nodes --------------------------------------------------------------------

TYPED_TEST(BothLists, PushesCopiesOfARange) {
    TypeParam src = listof<TypeParam>({1, 2, 3, 4});
    TypeParam l;
    // The source has nothing to copy, so the answer is nil even though the target has no store
    // either.
    EXPECT_TRUE(l.pushhead(TypeParam(), pos_t(), pos_t()).isnil());
    EXPECT_EQ(l.gethead(), l.pushhead(src, src.getnodeat(1), src.getnodeat(2)));
    EXPECT_EQ(ints_t({2, 3}), valuesof(l));
    EXPECT_EQ(2u, l.getextent());
    // A nil start means the source's head, so the range is the single node 1.
    pos_t const t = l.pushtail(src, pos_t(), src.getnodeat(0));
    EXPECT_EQ(1, intof(l.getelt(t, 0)));
    // A nil end means the source's tail: only the 4 is copied, in behind the 2.
    l.pushafter(l.gethead(), src, src.getnodeat(3), pos_t());
    EXPECT_EQ(ints_t({2, 4, 3, 1}), valuesof(l));
    EXPECT_TRUE(l.pushtail(src, src.getnodeat(3), src.getnodeat(1)).isnil());  // a range that is not there
    EXPECT_EQ(ints_t({1, 2, 3, 4}), valuesof(src));
    // Pushing a list onto itself copies what it held before.
    l.pushtail(l, pos_t(), pos_t());
    // The source range is fixed before nodes are added, or the push would run on into its own
    // copies.
    EXPECT_EQ(ints_t({2, 4, 3, 1, 2, 4, 3, 1}), valuesof(l));
    EXPECT_TRUE(consistent(l));
    // Two slots against one: the traits differ, and both directions refuse. The count at the end
    // shows that the refusal added nothing.
    TypeParam other(tid_int4, 2, 4, false);
    other.addtail();
    EXPECT_RAISES(err_traits, l.pushtail(other, pos_t(), pos_t()));
    pos_t const w = other.gethead();
    EXPECT_RAISES(err_traits, other.pushafter(w, src, pos_t(), pos_t()));
    EXPECT_EQ(1u, other.getcount());
}

TYPED_TEST(BothLists, AListWithoutAStoreTakesTheSourcesTraits) {
    TypeParam src = listof<TypeParam>({5, 6}, true);
    TypeParam l;
    l.pushtail(src, pos_t(), pos_t());
    // Whether the list is a ring comes over from the source along with the type and the slots.
    EXPECT_TRUE(l.getcircular());
    EXPECT_TRUE(l.hastraits(src));
    EXPECT_TRUE(consistent(l));
    kvn::stack_t s;
    s.prepend(src, pos_t(), pos_t());
    // A stack takes the values but not the ring and stays open.
    EXPECT_FALSE(s.getcircular());
    EXPECT_TRUE(consistent(s));
}

TYPED_TEST(BothLists, DuplicatesSections) {
    TypeParam l = listof<TypeParam>({1, 2, 3, 4, 5});
    TypeParam out;
    EXPECT_TRUE(l.duphead(2, out));
    EXPECT_EQ(ints_t({1, 2}), valuesof(out));
    EXPECT_TRUE(l.duphead(9, out));
    // Asking for at least as many nodes as there are shares the store instead of copying nodes,
    // hence the second reference.
    EXPECT_EQ(2u, l.getrefc());
    EXPECT_EQ(ints_t({1, 2, 3, 4, 5}), valuesof(out));
    EXPECT_EQ(2u, l.dupheadex(l.getnodeat(2), out));
    EXPECT_EQ(ints_t({1, 2}), valuesof(out));
    // Nothing lies in front of the head. The answer is 0 and the target keeps what it had.
    EXPECT_EQ(0u, l.dupheadex(l.gethead(), out));
    EXPECT_EQ(ints_t({1, 2}), valuesof(out));
    // The named node is left out, so from index 2 the copy starts with the 4.
    EXPECT_EQ(2u, l.duptailex(l.getnodeat(2), out));
    EXPECT_EQ(ints_t({4, 5}), valuesof(out));
    EXPECT_EQ(0u, l.duptailex(l.gettail(), out));
    // Into itself.
    EXPECT_TRUE(l.duphead(3, l));
    EXPECT_EQ(ints_t({1, 2, 3}), valuesof(l));
    EXPECT_TRUE(consistent(l));
    EXPECT_TRUE(consistent(out));
}

TYPED_TEST(BothLists, SplicesMoveNodesOutOfTheSource) {
    TypeParam l = listof<TypeParam>({1, 2});
    TypeParam src = listof<TypeParam>({7, 8, 9});
    // Moves the source's nodes from its head through index 1, and gives back the first of them.
    pos_t const first = l.splicaft(l.gethead(), src, src.getnodeat(1));
    EXPECT_EQ(7, intof(l.getelt(first, 0)));
    EXPECT_EQ(ints_t({1, 7, 8, 2}), valuesof(l));
    EXPECT_EQ(ints_t({9}), valuesof(src));
    // Without an end node everything the source has left is moved.
    l.splicaft(l.gettail(), src);
    EXPECT_EQ(ints_t({1, 7, 8, 2, 9}), valuesof(l));
    EXPECT_TRUE(src.isempty());
    // A list cannot be moved into itself, and the answer is nil.
    EXPECT_TRUE(l.splicaft(l.gethead(), l).isnil());
    EXPECT_TRUE(consistent(l));
    EXPECT_TRUE(consistent(src));
}

TYPED_TEST(BothLists, CopiesValuesNodeByNode) {
    TypeParam l = listof<TypeParam>({1, 2, 3});
    TypeParam src = listof<TypeParam>({7, 8});
    pos_t from = src.gethead(), to = l.getnodeat(1);
    // Asks for five, but from index 1 the target has two nodes and the source has two. Both
    // positions have run off their ends afterwards, which is why they are nil below.
    EXPECT_EQ(2u, l.setvalues(5, src, from, to));
    EXPECT_EQ(ints_t({1, 7, 8}), valuesof(l));
    EXPECT_TRUE(from.isnil());
    EXPECT_TRUE(to.isnil());
}

// ---- reordering ---------------------------------------------------------------------------

TYPED_TEST(BothLists, SortsByTheSlot) {
    TypeParam l = listof<TypeParam>({3, 1, 2});
    EXPECT_TRUE(l.sort(sod_increasing, 0));
    EXPECT_EQ(ints_t({1, 2, 3}), valuesof(l));
    EXPECT_TRUE(consistent(l));
    TypeParam sorted = listof<TypeParam>({1, 2, 2, 5});
    pos_t const last = sorted.gettail();
    std::vector<pos_t> before;
    // Positions are recorded and not values: sorting a list that is in order already must leave
    // every node where it is, equal keys included.
    for (std::uint32_t i = 0; i < 4; ++i) before.push_back(sorted.getnodeat(i));
    EXPECT_TRUE(sorted.sort(sod_increasing, 0));
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(before[i], sorted.getnodeat(i));
    EXPECT_EQ(last, sorted.gettail());
    EXPECT_TRUE(sorted.sort(sod_decreasing, 0));
    EXPECT_EQ(ints_t({5, 2, 2, 1}), valuesof(sorted));
    TypeParam one = listof<TypeParam>({4});
    EXPECT_FALSE(one.sort(sod_increasing, 0));
    // The list has one slot, so slot 1 is refused.
    EXPECT_RAISES(err_index, l.sort(sod_increasing, 1));
    // Sorting relinks the nodes, so the ring has to be closed again from the new tail to the new
    // head.
    TypeParam ring = listof<TypeParam>({9, 8, 7, 1, 5}, true);
    EXPECT_TRUE(ring.sort(sod_increasing, 0));
    EXPECT_EQ(ints_t({1, 5, 7, 8, 9}), valuesof(ring));
    EXPECT_TRUE(ring.getcircular());
    EXPECT_TRUE(consistent(ring));
}

// Runs are merged first with first: the merged run starts with the first run's
// node when it is not greater, and afterwards takes the first run's node only
// when it is strictly smaller, so equal keys of the second run can come first.
TYPED_TEST(BothLists, EqualKeysFollowTheMergeRule) {
    TypeParam l = pairsof<TypeParam>({{1, 'a'}, {2, 'b'}, {0, 'c'}, {2, 'd'}});
    ASSERT_TRUE(l.sort(sod_increasing, 0));
    EXPECT_EQ(ints_t({0, 1, 2, 2}), valuesof(l, 0));
    // The runs are 1a, 2b and 0c, 2d. The second starts because 0 is below 1; then 1a is strictly
    // below 2d and goes in; 2b is not, so 2d comes before it.
    EXPECT_EQ(ints_t({'c', 'a', 'd', 'b'}), valuesof(l, 1));
    // Within one run equal keys keep their order, and a node that the next
    // key undercuts in a run of one moves behind it.
    TypeParam m = pairsof<TypeParam>({{2, 'a'}, {1, 'b'}, {2, 'c'}, {2, 'd'}});
    ASSERT_TRUE(m.sort(sod_increasing, 0));
    EXPECT_EQ(ints_t({'b', 'a', 'c', 'd'}), valuesof(m, 1));
    EXPECT_TRUE(consistent(m));
}

TYPED_TEST(BothLists, InsertsAfterEveryEqualKey) {
    TypeParam l = pairsof<TypeParam>({{1, 'a'}, {2, 'b'}, {2, 'c'}, {4, 'd'}});
    pos_t const p = l.insert(sod_increasing, iv(2), 0);
    l.setelt(p, iv('n'), 1);
    // The new 2 goes behind both nodes with that key and in front of the 4.
    EXPECT_EQ(3u, l.getindexof(p));
    EXPECT_EQ(ints_t({'a', 'b', 'c', 'n', 'd'}), valuesof(l, 1));
    EXPECT_EQ(l.gethead(), l.insert(sod_increasing, iv(0), 0));
    EXPECT_EQ(l.gettail(), l.insert(sod_increasing, iv(9), 0));
    TypeParam empty(tid_int4, 1, 4, false);
    EXPECT_EQ(empty.gethead(), empty.insert(sod_increasing, iv(3), 0));
    EXPECT_TRUE(consistent(l));
    // A list without a store has no type or slots for the new node, unlike the empty list above,
    // which has a store.
    EXPECT_RAISES(err_empty, TypeParam().insert(sod_increasing, iv(3), 0));
}

TYPED_TEST(BothLists, MergesASortedRangeKeepingItsOwnNodesFirst) {
    TypeParam l = pairsof<TypeParam>({{1, 'a'}, {3, 'b'}, {5, 'c'}});
    TypeParam src = pairsof<TypeParam>({{2, 'x'}, {3, 'y'}, {4, 'z'}, {8, 'w'}});
    // The nil start is the source's head, so 2x, 3y and 4z are merged in. Of the equal keys 3b
    // comes before 3y because it is the list's own.
    EXPECT_TRUE(l.merge(sod_increasing, 0, src, pos_t(), src.getnodeat(2)));
    EXPECT_EQ(ints_t({1, 2, 3, 3, 4, 5}), valuesof(l, 0));
    EXPECT_EQ(ints_t({'a', 'x', 'b', 'y', 'z', 'c'}), valuesof(l, 1));
    // The merge copies the range, so the source keeps its four nodes.
    EXPECT_EQ(4u, src.getcount());
    EXPECT_TRUE(l.merge(sod_increasing, 0, src, src.gettail(), pos_t()));
    EXPECT_EQ(8, intof(l.getelt(l.gettail(), 0)));
    // A list without a store takes its traits from the source and ends up as a copy of the range.
    TypeParam empty;
    EXPECT_TRUE(empty.merge(sod_increasing, 0, src, pos_t(), pos_t()));
    EXPECT_EQ(ints_t({2, 3, 4, 8}), valuesof(empty, 0));
    EXPECT_FALSE(l.merge(sod_increasing, 0, TypeParam(), pos_t(), pos_t()));
    // From the tail to the head there is no range in an open list, so nothing is merged.
    EXPECT_FALSE(l.merge(sod_increasing, 0, src, src.gettail(), src.gethead()));
    // Merging a list with itself must finish with each of its seven nodes doubled, so the copies
    // it adds are not taken as further input.
    l.merge(sod_increasing, 0, l, pos_t(), pos_t());
    EXPECT_EQ(ints_t({1, 1, 2, 2, 3, 3, 3, 3, 4, 4, 5, 5, 8, 8}), valuesof(l, 0));
    EXPECT_TRUE(consistent(l));
}

TYPED_TEST(BothLists, ReversesWholeAndInFront) {
    TypeParam l = listof<TypeParam>({1, 2, 3, 4, 5});
    EXPECT_TRUE(l.reverse());
    EXPECT_EQ(ints_t({5, 4, 3, 2, 1}), valuesof(l));
    EXPECT_TRUE(consistent(l));
    TypeParam m = listof<TypeParam>({1, 2, 3, 4, 5});
    // Only one node lies in front of index 1, and none in front of the head, so there is nothing
    // to turn round.
    EXPECT_FALSE(m.reversex(m.getnodeat(1)));
    EXPECT_FALSE(m.reversex(m.gethead()));
    // The node at index 3 stays in its place and the three in front of it are reversed.
    EXPECT_TRUE(m.reversex(m.getnodeat(3)));
    EXPECT_EQ(ints_t({3, 2, 1, 4, 5}), valuesof(m));
    EXPECT_TRUE(consistent(m));
    TypeParam one = listof<TypeParam>({1});
    EXPECT_FALSE(one.reverse());
    TypeParam ring = listof<TypeParam>({1, 2, 3}, true);
    EXPECT_TRUE(ring.reverse());
    EXPECT_EQ(ints_t({3, 2, 1}), valuesof(ring));
    EXPECT_TRUE(consistent(ring));
}

TYPED_TEST(BothLists, ShuffleExchangesPairsInStoreOrder) {
    TypeParam two = listof<TypeParam>({1, 2});
    pos_t const head = two.gethead();
    EXPECT_TRUE(two.shuffle());
    EXPECT_EQ(ints_t({2, 1}), valuesof(two));
    // The values change places while the nodes stay, so the head has the same position as before.
    EXPECT_EQ(head, two.gethead());
    TypeParam three = listof<TypeParam>({1, 2, 3});
    EXPECT_TRUE(three.shuffle());
    // Without a partner the third node keeps its value.
    EXPECT_EQ(ints_t({2, 1, 3}), valuesof(three));
    TypeParam one = listof<TypeParam>({1});
    EXPECT_FALSE(one.shuffle());
}

TYPED_TEST(BothLists, AValueThatCannotBeCopiedLeavesTheListAsItWas) {
    kvntest::probe_tt const probes{tid_sdlprobe, true, true};
    // Compared again after the block, when the list and both probes are gone: a value left behind
    // by a failed copy would show as a higher count.
    int const live = kvntest::probe_t::live;
    {
        TypeParam l(tid_sdlprobe, 1, 2, true);
        kvntest::probe_t const one(1), bad(13);
        l.addtail(rvalue_t(&one, tid_sdlprobe), 0);
        l.addtail(rvalue_t(&one, tid_sdlprobe), 0);
        // From here on copying a probe that holds 13 throws, as the addition of bad below relies
        // on; copies of 1 still work.
        kvntest::probe_t::throwon = 13;
        EXPECT_ANY_THROW(l.addtail(5, rvalue_t(&bad, tid_sdlprobe), 0));
        EXPECT_ANY_THROW(l.addhead(rvalue_t(&bad, tid_sdlprobe), 0));
        // No probe here holds this value, so copying works again and the bad one can be added
        // below.
        kvntest::probe_t::throwon = INT_MIN;
        EXPECT_EQ(2u, l.getcount());
        EXPECT_TRUE(consistent(l));
        // A copy into the list itself that fails gives it back whole.
        l.addhead(rvalue_t(&bad, tid_sdlprobe), 0);
        kvntest::probe_t::throwon = 13;
        // The source is also the target. The copy of the head throws, so the list's old contents
        // must not have been given up before the copies were complete.
        EXPECT_ANY_THROW(l.duphead(2, l));
        kvntest::probe_t::throwon = INT_MIN;
        EXPECT_EQ(3u, l.getcount());
        EXPECT_EQ(13, static_cast<kvntest::probe_t const *>(l.getelt(l.gethead(), 0).getdata())->v);
        EXPECT_TRUE(consistent(l));
    }
    EXPECT_EQ(live, kvntest::probe_t::live);
}

// ---- the doubly linked list --------------------------------------------------------------

TEST(DoubleList, WalksBackFromTheTail) {
    dlist_t l = listof<dlist_t>({1, 2, 3, 4});
    // Counts from the tail, which is 0: one step back from the end of four nodes is index 2.
    EXPECT_EQ(l.getnodeat(2), l.getrearat(1));
    EXPECT_TRUE(l.getrearat(4).isnil());
    pos_t p;
    EXPECT_TRUE(l.getrearat(3, p));
    EXPECT_EQ(l.gethead(), p);
    // With a number as second argument this form gives the value in that slot, where the form
    // above fills in a position.
    EXPECT_EQ(2, intof(l.getrearat(2, 0)));
    p = l.gettail();
    EXPECT_TRUE(l.moveprev(p, 3u, true));
    EXPECT_EQ(l.gethead(), p);
    EXPECT_FALSE(l.moveprev(p, true));
    dlist_t ring = listof<dlist_t>({1, 2}, true);
    p = ring.gethead();
    EXPECT_EQ(ring.gettail(), ring.peepprev(p, false));
    EXPECT_TRUE(ring.peepprev(p, true).isnil());
    dlist_t src = listof<dlist_t>({7, 8});
    pos_t from = src.gettail(), to = l.gettail();
    // Both positions walk backwards: 8 goes over the 4 and 7 over the 3. The source then has no
    // more nodes, so two are copied though three were asked for.
    EXPECT_EQ(2u, l.setrvalues(3, src, from, to));
    EXPECT_EQ(ints_t({1, 2, 7, 8}), valuesof(l));
}

TEST(DoubleList, RemovesAtTheTailAndInTheMiddle) {
    dlist_t l = listof<dlist_t>({1, 2, 3, 4, 5, 6, 7});
    EXPECT_TRUE(l.removetail());
    EXPECT_EQ(2u, l.removetail(2));
    EXPECT_EQ(ints_t({1, 2, 3, 4}), valuesof(l));
    // Removes the named node and all behind it, here the 3 and the 4.
    EXPECT_EQ(2u, l.removetinc(l.getnodeat(2)));
    EXPECT_EQ(ints_t({1, 2}), valuesof(l));
    EXPECT_TRUE(consistent(l));
    dlist_t m = listof<dlist_t>({1, 2, 3, 4, 5});
    pos_t p = m.getnodeat(1);
    EXPECT_TRUE(m.remove(p));
    // remove moves p on to the node that followed, so a caller can go on from it; the old index 1
    // now holds the 3.
    EXPECT_EQ(m.getnodeat(1), p);
    EXPECT_EQ(3, intof(m.getelt(p, 0)));
    // Both ends are removed too. The list is 1, 3, 4, 5 at this point and loses the 3 and the 4.
    EXPECT_EQ(2u, m.remove(m.getnodeat(1), m.getnodeat(2)));
    EXPECT_EQ(ints_t({1, 5}), valuesof(m));
    EXPECT_EQ(0u, m.remove(m.gettail(), m.gethead()));
    p = m.gettail();
    EXPECT_TRUE(m.remove(p));
    EXPECT_TRUE(p.isnil());
    pos_t gone(0, 9);
    EXPECT_FALSE(m.remove(gone));
    // A removal that fails leaves the position as it was, so nil after a successful one does mean
    // that the tail was removed.
    EXPECT_EQ(pos_t(0, 9), gone);
    EXPECT_TRUE(consistent(m));
    dlist_t ring = listof<dlist_t>({1, 2, 3}, true);
    p = ring.gettail();
    EXPECT_TRUE(ring.remove(p));
    // In a ring the node after the tail is the head, so p goes there instead of becoming nil.
    EXPECT_EQ(ring.gethead(), p);
    EXPECT_EQ(2u, ring.remove(ring.gethead(), ring.gettail()));
    EXPECT_TRUE(ring.isempty());
    EXPECT_TRUE(consistent(ring));
}

TEST(DoubleList, AddsAndPushesBeforeANode) {
    dlist_t l = listof<dlist_t>({2, 4});
    l.addbefore(l.gettail(), iv(3), 0);
    // A node in front of the head has to become the new head.
    l.addbefore(l.gethead(), iv(1), 0);
    EXPECT_EQ(ints_t({1, 2, 3, 4}), valuesof(l));
    dlist_t src = listof<dlist_t>({8, 9});
    EXPECT_EQ(l.gethead(), l.pushbefore(l.gethead(), src, pos_t(), pos_t()));
    // From the source's tail to a nil end is one node, so only the 9 is copied.
    l.pushbefore(l.gettail(), src, src.gettail(), pos_t());
    EXPECT_EQ(ints_t({8, 9, 1, 2, 3, 9, 4}), valuesof(l));
    EXPECT_TRUE(l.addbefore(pos_t(7, 7)).isnil());
    EXPECT_TRUE(consistent(l));
}

TEST(DoubleList, MovesNodes) {
    dlist_t l = listof<dlist_t>({1, 2, 3, 4, 5});
    EXPECT_TRUE(l.tohead(l.getnodeat(3)));
    EXPECT_EQ(ints_t({4, 1, 2, 3, 5}), valuesof(l));
    EXPECT_TRUE(l.totail(l.gethead()));
    EXPECT_EQ(ints_t({1, 2, 3, 5, 4}), valuesof(l));
    // A node that is at the head already counts as success and changes nothing; only a position
    // without a node gives false.
    EXPECT_TRUE(l.tohead(l.gethead()));
    EXPECT_FALSE(l.tohead(pos_t(4, 4)));
    EXPECT_TRUE(consistent(l));
    // Indices of the two nodes to exchange in 1, 2, 3, 4, and the values expected afterwards.
    // Neighbours are listed both ways round because their links refer to each other.
    struct xcase_t {
        std::uint32_t a, b;
        ints_t after;
    } const cases[] = {
        {0, 1, {2, 1, 3, 4}},                        // neighbours
        {1, 0, {2, 1, 3, 4}}, {0, 3, {4, 2, 3, 1}},  // head and tail
        {1, 2, {1, 3, 2, 4}}, {0, 2, {3, 2, 1, 4}}, {2, 2, {1, 2, 3, 4}},
    };
    // In a ring of four, indices 0 and 3 are neighbours as well, through the link from tail to
    // head, so that case differs from the open one.
    for (bool circular : {false, true}) {
        for (auto const & c : cases) {
            SCOPED_TRACE(testing::Message() << c.a << "<->" << c.b << (circular ? " circular" : ""));
            dlist_t x = listof<dlist_t>({1, 2, 3, 4}, circular);
            EXPECT_TRUE(x.xchange(x.getnodeat(c.a), x.getnodeat(c.b)));
            EXPECT_EQ(c.after, valuesof(x));
            EXPECT_TRUE(consistent(x));
        }
    }
    dlist_t t = listof<dlist_t>({1, 2, 3, 4});
    // The last argument says on which side of the second node the first is put: true for behind,
    // false for in front.
    EXPECT_TRUE(t.transfer(t.gethead(), t.gettail(), true));
    EXPECT_EQ(ints_t({2, 3, 4, 1}), valuesof(t));
    EXPECT_TRUE(t.transfer(t.gettail(), t.gethead(), false));
    EXPECT_EQ(ints_t({1, 2, 3, 4}), valuesof(t));
    EXPECT_TRUE(t.transfer(t.getnodeat(1), t.getnodeat(2), true));  // neighbours exchange
    EXPECT_EQ(ints_t({1, 3, 2, 4}), valuesof(t));
    EXPECT_TRUE(t.transfer(t.getnodeat(1), t.getnodeat(2), false));  // already there
    EXPECT_EQ(ints_t({1, 3, 2, 4}), valuesof(t));
    EXPECT_TRUE(consistent(t));
}

TEST(DoubleList, DuplicatesFromTheTailAndBetweenNodes) {
    dlist_t l = listof<dlist_t>({1, 2, 3, 4, 5});
    dlist_t out;
    EXPECT_TRUE(l.duptail(2, out));
    EXPECT_EQ(ints_t({4, 5}), valuesof(out));
    // Both named nodes are left out, so the ends of a list of five leave the three in the middle.
    EXPECT_EQ(3u, l.dupxrange(l.gethead(), l.gettail(), out));
    EXPECT_EQ(ints_t({2, 3, 4}), valuesof(out));
    // Neighbours have nothing between them. The answer is 0, and out keeps the copy made before.
    EXPECT_EQ(0u, l.dupxrange(l.gethead(), l.getnodeat(1), out));
    EXPECT_EQ(ints_t({2, 3, 4}), valuesof(out));
    EXPECT_EQ(0u, l.dupxrange(l.gettail(), l.gethead(), out));
    EXPECT_TRUE(consistent(out));
}

TEST(DoubleList, SplicesARangeOutOfTheSource) {
    dlist_t l = listof<dlist_t>({1, 2});
    dlist_t src = listof<dlist_t>({7, 8, 9});
    // Both ends of the range move with it, so the source is left with its first node.
    l.splicaft(l.gethead(), src, src.getnodeat(1), src.gettail());
    EXPECT_EQ(ints_t({1, 8, 9, 2}), valuesof(l));
    EXPECT_EQ(ints_t({7}), valuesof(src));
    // The source has one node by now, so its tail and its head are the same node and form a range
    // of one, which moves.
    EXPECT_TRUE(l.splicaft(l.gethead(), src, src.gettail(), src.gethead()).isnil() == false);
    EXPECT_TRUE(consistent(l));
    EXPECT_TRUE(consistent(src));
}

TEST(DoubleList, ReversesARangeInPlace) {
    dlist_t l = listof<dlist_t>({1, 2, 3, 4, 5});
    // The first node belongs to the range and the second does not: 2, 3 and 4 are turned round
    // while the 5 stays.
    EXPECT_TRUE(l.rreverse(l.getnodeat(1), l.getnodeat(4)));
    EXPECT_EQ(ints_t({1, 4, 3, 2, 5}), valuesof(l));
    EXPECT_TRUE(consistent(l));
    EXPECT_FALSE(l.rreverse(l.getnodeat(1), l.getnodeat(2)));  // one node between
    EXPECT_FALSE(l.rreverse(l.getnodeat(3), l.getnodeat(1)));  // b before a
    // With a nil end the range runs through the tail, so from the head this reverses the whole
    // list.
    EXPECT_TRUE(l.rreverse(l.gethead(), pos_t()));
    EXPECT_EQ(ints_t({5, 2, 3, 4, 1}), valuesof(l));
    // Index 3 holds the 4 and the last node the 1. They change places, and the list gets a new
    // tail.
    EXPECT_TRUE(l.rreverse(l.getnodeat(3), pos_t()));
    EXPECT_EQ(ints_t({5, 2, 3, 1, 4}), valuesof(l));
    EXPECT_TRUE(consistent(l));
}

// ---- serialised form ------------------------------------------------------------------------

namespace {

using kvntest::serialised;

// Writes a big-endian word.
void putbigword(bytes_t & b, std::size_t at, std::uint32_t v) {
    // The highest byte comes first: the shifts are 24, 16, 8 and 0, so 3 is written as 0, 0, 0, 3.
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

template <class T>
void expectrefused(bytes_t const & data) {
    T target = listof<T>({42});
    // A second holder of the target's store. The count of 2 at the end shows that the target still
    // has this store and not another with equal contents.
    slist_t const before(target);
    packetbuf_t const pb = kvntest::packetof(data, bo_big);
    std::uint32_t pos = 0;
    EXPECT_FALSE(target.deserialize(pb, pos));
    // The reading position must not move either, so a caller can tell where the refused data
    // began.
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(ints_t({42}), valuesof(target));
    EXPECT_EQ(before.gethead(), target.gethead());
    EXPECT_EQ(2u, target.getrefc());
}

}  // namespace

TYPED_TEST(BothLists, RoundTripsThroughAPacket) {
    for (bool circular : {false, true}) {
        TypeParam l = listof<TypeParam>({5, 3, 8, 1}, circular);
        // Removing and adding again before writing gives the store a history, so more than a
        // freshly built chain is read back.
        l.removehead();
        l.addhead(iv(9), 0);
        packetbuf_t pb(bo_little, true);
        ASSERT_TRUE(l.serialize(pb, true));
        TypeParam r;
        std::uint32_t pos = 0;
        ASSERT_TRUE(r.deserialize(pb, pos));
        EXPECT_EQ(pb.getsize(), pos);
        EXPECT_EQ(valuesof(l), valuesof(r));
        EXPECT_EQ(l.gethead(), r.gethead());
        EXPECT_EQ(circular, r.getcircular());
        EXPECT_TRUE(consistent(r));
        // Both lists take the same position for their next node, so the free nodes came back in
        // the same order too.
        EXPECT_EQ(l.addtail(), r.addtail());
    }
    TypeParam none;
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(none.serialize(pb, true));
    // Four bytes in place of the store, then head and tail of eight bytes each and the flag.
    EXPECT_EQ(4u + 8 + 8 + 1, pb.getsize());
    // With false as the second argument a list without a store is not written.
    EXPECT_FALSE(none.serialize(pb, false));
    TypeParam r = listof<TypeParam>({1});
    std::uint32_t pos = 0;
    ASSERT_TRUE(r.deserialize(pb, pos));
    // Reading such a form is a success, and the list gives up the store it had.
    EXPECT_FALSE(r.hasdata());
    EXPECT_TRUE(r.isempty());
}

TEST(ListRead, RefusesChainsThatAreNotOneList) {
    // {1, 2, 3} of one page of 4 nodes; the store is 40 + 4 * 16 bytes,
    // then head, tail and the flag.
    slist_t const l = listof<slist_t>({1, 2, 3});
    bytes_t const good = serialised(l);
    // A node takes a word, one link of eight bytes and an int4 value, 16 bytes in all. A position
    // is written as page and then node, so the node numbers of head and tail lie at store + 4 and
    // store + 12.
    std::size_t const store = 40 + 4 * 16, node = 16;
    ASSERT_EQ(store + 17, good.size());
    // Each entry changes one word of good data. Nodes 0, 1 and 2 are linked in that order and node
    // 3 is free, so each value names a head or tail that does not fit the chain.
    struct patch_t {
        char const * what;
        std::size_t at;
        std::uint32_t value;
    } const patches[] = {
        {"head on a free node", store + 4, 3},
        {"tail before the end of the chain", store + 12, 1},
        {"head past the start of the chain", store + 4, 1},
        {"head past the page", store + 4, 9},
    };
    for (auto const & p : patches) {
        SCOPED_TRACE(p.what);
        // A new copy for each case, so that one change is not hidden by the one before.
        bytes_t data = good;
        putbigword(data, p.at, p.value);
        expectrefused<slist_t>(data);
    }
    {
        SCOPED_TRACE("circular without the tail's link to the head");
        bytes_t data = good;
        // The flag now says ring, while the tail's link is still that of an open list.
        data.at(store + 16) = 1;
        expectrefused<slist_t>(data);
    }
    {
        SCOPED_TRACE("a flag that is not a flag");
        bytes_t data = good;
        data.at(store + 16) = 2;
        expectrefused<slist_t>(data);
    }
    {
        SCOPED_TRACE("head and tail nil over nodes");
        bytes_t data = good;
        // Sixteen bytes of 0xFF make both positions nil, as in an empty list, while the store
        // still holds three nodes in use.
        for (std::size_t i = store; i < store + 16; ++i) data[i] = 0xFF;
        expectrefused<slist_t>(data);
    }
    {
        // The tail's link back to the second node: a cycle in a list that is
        // not circular (its link words made to match).
        bytes_t data = good;
        // The third node's link now names page 0, node 1. Following the links from the head gives
        // 0, 1, 2, 1, 2 and so on, so the read must notice that it does not end.
        putbigword(data, 40 + 2 * node + 4, 0);
        putbigword(data, 40 + 2 * node + 8, 1);
        putbigword(data, 40 + 2 * node, 2);
        putbigword(data, 40 + 1 * node, 3);
        SCOPED_TRACE("a cycle");
        expectrefused<slist_t>(data);
    }
    // The same data read as a list of two links per node.
    expectrefused<dlist_t>(good);
    // A list of one link read where two are needed, and the reverse.
    expectrefused<slist_t>(serialised(listof<dlist_t>({1, 2})));
}

TEST(ListRead, RefusesPreviousLinksThatDoNotMatch) {
    dlist_t const l = listof<dlist_t>({1, 2, 3});
    bytes_t good = serialised(l);
    std::size_t const node = 4 + 16 + 4;
    // The third node's previous link turned to the first node.
    bytes_t data = good;
    putbigword(data, 40 + 2 * node + 12, 0);
    putbigword(data, 40 + 1 * node, 2);
    putbigword(data, 40 + 0 * node, 3);
    expectrefused<dlist_t>(data);
    // Every truncation.
    for (std::size_t n = 0; n < good.size(); ++n) {
        SCOPED_TRACE(n);
        // Runs from no data at all to all but the last byte; the whole form is left out because it
        // is a good list.
        expectrefused<dlist_t>(bytes_t(good.begin(), good.begin() + std::ptrdiff_t(n)));
    }
}
