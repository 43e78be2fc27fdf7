// Lists over the node store: a list without a store, copy on write through
// the handle, the element operations handed to the jar (and so to a derived
// list's own descriptor), the checks, and the descriptor rows of the list
// family.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "adt/containers/adtlst.h"
#include "adt/containers/adtsqd.h"
#include "adt/handles/adttpl.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "bytekit.h"
#include "probe.h"
#include "support/kvntest.h"
#include "support/listkit.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;

namespace {

constexpr typeid_t tid_looseprobe = typeid_t(3111);  // neither comparable nor serialisable

using kvntest::intof;

// Big-endian bytes of the whole list, so two calls can be compared to show that nothing in the
// store changed. The check is an EXPECT because gtest's ASSERT macros return without a value and
// don't compile in a function that returns one.
bytes_t formof(list_t const & l) {
    packetbuf_t pb(bo_big, true);
    EXPECT_TRUE(l.serialize(pb, true));
    return bytesof(pb);
}

// Opens the protected forms, and counts how often the jar is asked for a
// descriptor.
class openlist_t : public list_t {
public:
    using list_t::findeltnochks;
    using list_t::list_t;
    // Mutable since getcurator() is const. It only grows, so a test takes the value beforehand and
    // compares the difference.
    mutable int asked = 0;

protected:
    // Counts and then hands on to the base, so elements are treated just as in a plain list_t. The
    // count moves only where the list's own methods reach their descriptor through this virtual
    // call.
    curator_t & getcurator(typeid_t t) const override {
        ++asked;
        return list_t::getcurator(t);
    }
};

}  // namespace

TEST(List, WithoutAStoreAnswersEmptyAndRefusesToAdd) {
    // No type and no store. Questions get a neutral answer (nil, 0, false, or all bits set for an
    // id), while calls that need a store raise err_empty.
    list_t l;
    EXPECT_FALSE(l.hasdata());
    EXPECT_EQ(tid_none, l.gettypeid());
    EXPECT_EQ(0xFFFFFFFFu, l.getid(pos_t(0, 0)));
    EXPECT_TRUE(l.getnode(0).isnil());
    EXPECT_TRUE(l.pickfirst().isnil());
    EXPECT_TRUE(l.isunallocd(pos_t(0, 0)));
    EXPECT_FALSE(l.isvalid(pos_t(0, 0)));
    EXPECT_EQ(0u, l.getgrade());
    EXPECT_EQ(0u, l.getcapacity());
    EXPECT_EQ(0u, l.nrangenodes(pos_t(0, 0), 0, pos_t(0, 0), pos_t(), 5));
    EXPECT_RAISES(err_empty, l.allocnode());
    EXPECT_RAISES(err_empty, l.getelt(pos_t(0, 0), 0));
    EXPECT_RAISES(err_empty, l.chkhasdata());
    EXPECT_RAISES(err_empty, l.setcapacity(10));
    // An expected error of 0 means that the call must not raise: freeing everything in a list
    // without a store is allowed.
    EXPECT_RAISES(0, l.freeall());
    // The caller's position becomes nil even though there was no node to free, so it can't be used
    // again by mistake.
    pos_t p(0, 0);
    l.freenode(p);
    EXPECT_TRUE(p.isnil());
    EXPECT_TRUE(l.hastraits(list_t()));
    std::int32_t d = 5;
    // The last argument decides how a missing store is reported: true gives a false return, false
    // raises err_empty.
    EXPECT_FALSE(l.getelt(pos_t(0, 0), 0, lvalue_t(d), true));
    EXPECT_RAISES(err_empty, l.getelt(pos_t(0, 0), 0, lvalue_t(d), false));
    EXPECT_TRUE(list_t::sample().getrefc() == 0);
}

TEST(List, ACopySharesUntilItIsChanged) {
    list_t a(tid_int4, 1, 1, 4);
    pos_t const p = a.allocnode(rvalue_t(std::int32_t(1)), 0);
    list_t b(a);
    EXPECT_EQ(2u, a.getrefc());
    // The write gives b a store of its own, so the shared count of 2 becomes 1 and 1. Position p
    // stays good in both stores: a still reads 1 there and b reads 2.
    b.setelt(p, rvalue_t(std::int32_t(2)), 0);
    EXPECT_EQ(1u, a.getrefc());
    EXPECT_EQ(1u, b.getrefc());
    EXPECT_EQ(1, intof(a.getelt(p, 0)));
    EXPECT_EQ(2, intof(b.getelt(p, 0)));
    // Reading never copies; a writable slot does.
    list_t c(a);
    EXPECT_EQ(1, intof(c.getelt(p, 0)));
    EXPECT_EQ(2u, a.getrefc());
    // The store must be made private before the reference is handed out, since the list can't see
    // the later assignment through it. Otherwise the 3 would show up in a as well.
    static_cast<std::int32_t &>(c.geteltref(p, 0)) = 3;
    EXPECT_EQ(1u, a.getrefc());
    EXPECT_EQ(1, intof(a.getelt(p, 0)));
    // A refused write copies nothing.
    list_t d(a);
    // An unsigned value doesn't fit a tid_int4 slot. The type has to be checked before the store
    // is copied, or the count would drop from 2 to 1 for a write that never happens.
    EXPECT_RAISES(err_type, d.setelt(p, rvalue_t(std::uint32_t(9)), 0));
    EXPECT_EQ(2u, a.getrefc());
    // Self-assignment must neither gain nor lose a holder: a and d still make 2.
    a = a;
    EXPECT_EQ(2u, a.getrefc());
}

// A store's count is shared by copies that live on several threads; lost
// updates would free the store under a holder or never free it. Each thread
// also changes a copy of its own, which makes that copy private.
TEST(List, CopiesOnManyThreadsKeepTheCount) {
    list_t shared(tid_int4, 1, 1, 4);
    pos_t const p = shared.allocnode(rvalue_t(std::int32_t(77)), 0);
    constexpr int threads = 8;
    constexpr int rounds = 5000;
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i) {
        // The index i is captured by value because the loop goes on changing it while the threads
        // run. The list is captured by reference, which holds only because the threads are joined
        // before it goes out of scope.
        workers.emplace_back([&shared, p, i] {
            for (int r = 0; r < rounds; ++r) {
                list_t a(shared);
                list_t b;
                b = a;
                // A wrong value ends the whole process, so a failure in a worker appears as an
                // aborted run and not as a failed expectation.
                if (intof(b.getelt(p, 0)) != 77) std::abort();
                // Taken in 50 of the 5000 rounds of each thread. Here b shares its store with a
                // and shared, so the write must detach it and leave its own count at exactly 1.
                if (r % 100 == 0) {
                    b.setelt(p, rvalue_t(std::int32_t(i)), 0);
                    if (intof(b.getelt(p, 0)) != i || b.getrefc() != 1) std::abort();
                }
            }
        });
    }
    // The count can be judged only after every worker's copies are destroyed; before that it may
    // rightly be above 1.
    for (std::thread & t : workers) t.join();
    EXPECT_EQ(1u, shared.getrefc());
    EXPECT_EQ(77, intof(shared.getelt(p, 0)));
}

TEST(List, CopiesOutOnlyIntoAPlaceOfItsType) {
    list_t l(tid_int4, 2, 1, 4);
    pos_t const p = l.allocnode(rvalue_t(std::int32_t(7)), 1);
    std::int32_t d = 5;
    EXPECT_TRUE(l.getelt(p, 1, lvalue_t(d), false));
    EXPECT_EQ(7, d);
    // A place of another type is left untouched at 5 and reported by false under both flags,
    // unlike a missing store, which raises when the flag is false.
    std::uint32_t other = 5;
    EXPECT_FALSE(l.getelt(p, 1, lvalue_t(other), true));
    EXPECT_FALSE(l.getelt(p, 1, lvalue_t(other), false));
    EXPECT_EQ(5u, other);
    // Two elements per node make 0 and 1 the only slots, so 2 is the first index refused.
    EXPECT_RAISES(err_index, l.getelt(p, 2));
    EXPECT_RAISES(err_position, l.getelt(pos_t(0, 3), 0));
}

TEST(List, NodeContentsMoveBetweenListsOfEqualTraits) {
    list_t a(tid_int4, 2, 1, 4);
    list_t b(tid_int4, 2, 1, 4);
    pos_t const x = a.allocnode(rvalue_t(std::int32_t(1)), 0);
    a.setelt(x, rvalue_t(std::int32_t(2)), 1);
    pos_t const y = b.allocnode(rvalue_t(std::int32_t(3)), 0);
    // Node y takes both slots of x and becomes {1, 2}. Its first slot is then set to 9, and the
    // swap leaves x as {9, 2} and y as {1, 2}.
    b.setelts(y, x, a);
    EXPECT_EQ(2, intof(b.getelt(y, 1)));
    b.setelt(y, rvalue_t(std::int32_t(9)), 0);
    a.swapcontent(x, y, b);
    EXPECT_EQ(9, intof(a.getelt(x, 0)));
    EXPECT_EQ(1, intof(b.getelt(y, 0)));
    pos_t const z = a.allocnode();
    // The other list may be the list itself, in which case two of its own nodes trade contents.
    a.swapcontent(x, z, a);
    EXPECT_EQ(9, intof(a.getelt(z, 0)));
    list_t other(tid_int4, 1, 1, 4);
    // The traits are compared before the positions: y names no node in other, which has none
    // allocated, yet the error is err_traits.
    EXPECT_RAISES(err_traits, a.setelts(x, y, other));
    EXPECT_RAISES(err_traits, a.swapcontent(x, y, other));
    // Same type and same number of elements, but two links per node instead of one, which is
    // enough to make the traits differ.
    EXPECT_RAISES(err_traits, a.chkhastraits(list_t(tid_int4, 2, 2, 4)));
    EXPECT_RAISES(err_type, a.chkhastype(tid_word4));
    EXPECT_RAISES(0, a.chkhastype(tid_int4));
    EXPECT_RAISES(err_position, a.chkisallocd(pos_t(0, 3)));
}

TEST(List, NodesAndLinksThroughTheList) {
    list_t l(tid_int4, 1, 2, 4);
    pos_t const a = l.allocnode();
    // A count of zero allocates nothing and returns the starting node, so the number of nodes
    // stays at 1.
    EXPECT_EQ(a, l.allocnodes(a, 0, 0, false));
    EXPECT_EQ(1u, l.nallocnodes());
    // Two nodes are chained after a on course 0 and the last one is returned. The range from a to
    // b therefore counts 3: a, the middle node and b.
    pos_t const b = l.allocnodes(rvalue_t(std::int32_t(4)), 0, a, 0, 2, false);
    EXPECT_EQ(3u, l.nrangenodes(a, 0, b, pos_t(), 10));
    EXPECT_EQ(4, intof(l.getelt(b, 0)));
    l.link(b, 1, a);
    EXPECT_TRUE(l.haslink(b, 1, a));
    // This form copies a link: a's course 1 gets the target of b's course 1. That target is a, so
    // a now links to itself.
    l.link(a, 1, b, 1);
    EXPECT_TRUE(l.haslink(a, 1, a));
    // Removes a's link to itself; source() then cuts the links that still point at a, such as the
    // one from b, leaving no sources.
    l.sink(a, 1);
    l.source(a);
    EXPECT_EQ(0u, l.nsources(a));
    l.loose(b);
    EXPECT_TRUE(l.isloose(b));
    EXPECT_EQ(l.peep(a, 0), l.pickafter(a));
    pos_t m = l.peep(a, 0);
    // A count of zero frees nothing, so m can still be expected as the follower below.
    EXPECT_EQ(0u, l.freenodes(m, 0, 0));
    pos_t first = a;
    // Returns the node that followed the freed one on course 0, here the middle node m.
    EXPECT_EQ(m, l.freenode(first, 0));
    l.setcapacity(100);
    EXPECT_EQ(100u, l.getcapacity());
    l.freeall();
    EXPECT_EQ(0u, l.nallocnodes());
    // Index and position convert into each other without an allocated node, since everything has
    // just been freed.
    EXPECT_EQ(l.getid(l.getnode(5)), 5u);
}

// Linking and cutting through the list check what the caller names: a
// position without an allocated node (a free node of a page, a page past the
// store, nil for the node linked from) or a course past the node's links
// raises, and the store keeps every byte. Unchecked, each of these wrote
// into a free node or past a node's links.
TEST(List, LinksNamingNoNodeOrCourseRaiseAndChangeNothing) {
    list_t l(tid_int4, 1, 2, 4);
    pos_t const a = l.allocnode();
    pos_t const b = l.allocnode();
    l.link(a, 0, b);
    pos_t const freed = l.allocnode();
    // freenode() sets its argument to nil, so a copy is passed and freed keeps the position that
    // the rows below need.
    pos_t gone = freed;
    l.freenode(gone);
    // Lambdas without captures convert to this plain function pointer, so the list and both
    // positions come in as parameters.
    struct bad_t {
        char const * name;
        errcode_t err;
        void (*call)(list_t & l, pos_t const & a, pos_t const & freed);
    };
    bad_t const bads[] = {
        {"sink at a free node", err_position, [](list_t & l, pos_t const &, pos_t const & f) { l.sink(f, 0); }},
        {"sink past the pages", err_position, [](list_t & l, pos_t const &, pos_t const &) { l.sink(pos_t(9, 0), 0); }},
        {"sink at nil", err_position, [](list_t & l, pos_t const &, pos_t const &) { l.sink(pos_t(), 0); }},
        {"sink past the links", err_index, [](list_t & l, pos_t const & a, pos_t const &) { l.sink(a, 2); }},
        {"link from a free node", err_position, [](list_t & l, pos_t const & a, pos_t const & f) { l.link(f, 0, a); }},
        {"link to a free node", err_position, [](list_t & l, pos_t const & a, pos_t const & f) { l.link(a, 1, f); }},
        {"link from nil", err_position, [](list_t & l, pos_t const & a, pos_t const &) { l.link(pos_t(), 0, a); }},
        {"link past the pages", err_position,
         [](list_t & l, pos_t const & a, pos_t const &) { l.link(a, 1, pos_t(0, 40)); }},
        {"link past the links", err_index, [](list_t & l, pos_t const & a, pos_t const &) { l.link(a, 5, a); }},
    };
    // All rows run on the same list, so a new row must also leave it unchanged or it disturbs
    // those after it.
    for (bad_t const & bad : bads) {
        SCOPED_TRACE(bad.name);
        bytes_t const before = formof(l);
        EXPECT_RAISES(bad.err, bad.call(l, a, freed));
        EXPECT_EQ(before, formof(l));
        EXPECT_TRUE(l.haslink(a, 0, b));
        EXPECT_FALSE(l.isallocd(freed));
    }
}

TEST(List, FindsTheFirstEqualSlot) {
    openlist_t l(tid_int4, 3, 1, 4);
    pos_t const p = l.allocnode(rvalue_t(std::int32_t(5)), 0);
    l.setelt(p, rvalue_t(std::int32_t(7)), 1);
    l.setelt(p, rvalue_t(std::int32_t(7)), 2);
    // The slots hold 5, 7, 7, so the search answers 1 and not 2. The sort order passed along
    // doesn't affect which slot is equal.
    EXPECT_EQ(1u, l.findeltnochks(p, rvalue_t(std::int32_t(7)), sod_increasing));
    EXPECT_EQ(0u, l.findeltnochks(p, rvalue_t(std::int32_t(5)), sod_decreasing));
    EXPECT_EQ(0xFFFFFFFFu, l.findeltnochks(p, rvalue_t(std::int32_t(9)), sod_increasing));
    // With no elements per node there is nothing to compare, and the answer must be "not found"
    // without reading a slot.
    openlist_t none(tid_int4, 0, 1, 4);
    EXPECT_EQ(0xFFFFFFFFu, none.findeltnochks(none.allocnode(), rvalue_t(std::int32_t(0)), sod_increasing));
}

TEST(List, AnUndeterminedComparisonEndsTheSearch) {
    kvntest::probe_tt const loose{tid_looseprobe, false, false};
    openlist_t l(tid_looseprobe, 3, 1, 2);
    pos_t const p = l.allocnode();
    kvntest::probe_t const zero;
    // The type can't be compared, so no test can say "equal". The search must give the not-found
    // value and not take slot 0 for a match.
    EXPECT_EQ(0xFFFFFFFFu, l.findeltnochks(p, rvalue_t(&zero, tid_looseprobe), sod_increasing));
    l.destroy();
}

TEST(List, ElementsGoThroughTheJarsDescriptor) {
    openlist_t l(tid_int4, 1, 1, 4);
    pos_t const p = l.allocnode();
    // Read after the allocation, so only the four element calls below count. The bound is "at
    // least 4" because a call may ask more than once.
    int const before = l.asked;
    l.setelt(p, rvalue_t(std::int32_t(3)), 0);
    EXPECT_EQ(3, intof(l.getelt(p, 0)));
    std::int32_t d = 0;
    l.getelt(p, 0, lvalue_t(d), false);
    l.geteltref(p, 0);
    EXPECT_GE(l.asked - before, 4);
}

TEST(List, SerialisedAsItsStore) {
    list_t none;
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(none.serialize(pb, true));
    // A list without a store is written as four zero bytes, and reading them back at the end of
    // this test takes the store away from r again.
    EXPECT_EQ(bytes_t({0, 0, 0, 0}), bytesof(pb));
    EXPECT_FALSE(none.serialize(pb, false));
    list_t l(tid_int4, 1, 3, 2);
    pos_t const a = l.allocnode(rvalue_t(std::int32_t(8)), 0);
    l.link(a, 2, a);
    packetbuf_t out(bo_little, true);
    ASSERT_TRUE(l.serialize(out, true));
    // Deliberately of another type and shape: reading must replace the traits as well as the
    // contents.
    list_t r(tid_word1, 1, 1, 1);
    std::uint32_t pos = 0;
    ASSERT_TRUE(r.deserialize(out, pos));
    // The position must stop exactly at the end of the buffer, or whatever is stored after a list
    // would be read from the wrong place.
    EXPECT_EQ(out.getsize(), pos);
    EXPECT_TRUE(r.hastraits(l));
    EXPECT_EQ(8, intof(r.getelt(a, 0)));
    EXPECT_TRUE(r.haslink(a, 2, a));
    pos = 0;
    ASSERT_TRUE(r.deserialize(pb, pos));
    EXPECT_FALSE(r.hasdata());
}

// ---- the descriptor rows -------------------------------------------------------------------

TEST(ListDescriptors, RowsOfTheListFamily) {
    // Expected values for each list type. The table spells out kvn::stack_t because POSIX headers
    // declare a global stack_t too.
    struct row_t {
        typeid_t t;
        typeid_t base;
        char const * name;
        std::uint32_t size;
    } const rows[] = {
        {tid_list, tid_none, "list_t", sizeof(list_t)},     {tid_slist, tid_list, "slist_t", sizeof(slist_t)},
        {tid_dlist, tid_slist, "dlist_t", sizeof(dlist_t)}, {tid_stack, tid_slist, "stack_t", sizeof(kvn::stack_t)},
        {tid_queue, tid_slist, "queue_t", sizeof(queue_t)}, {tid_deque, tid_dlist, "deque_t", sizeof(deque_t)},
    };
    for (auto const & r : rows) {
        SCOPED_TRACE(r.name);
        curator_t & d = curator_t::lookup(r.t);
        EXPECT_FALSE(d.memsetable());
        EXPECT_FALSE(d.comparable());
        EXPECT_TRUE(d.serializable());
        EXPECT_EQ(r.base, d.getbt(0));
        EXPECT_EQ(tid_none, d.getbt(1));
        EXPECT_EQ(r.size, d.geteltsz());
        EXPECT_TRUE(d.gettypename() == strhdl_t::init(r.name, 1, 0));
        curator_t & h = curator_t::lookup(typeid_t(r.t + 1512));
        EXPECT_EQ(tid_ref, h.getbt(0));
        EXPECT_FALSE(h.comparable());
        ref_t const fresh = d.makeinstance(false);
        EXPECT_EQ(r.t, fresh.getsupt());
        EXPECT_EQ(r.t, fresh.getsubt());
        if (r.t != tid_list) {
            // The relation reaches through several steps: tid_deque gets to tid_list by way of
            // tid_dlist and tid_slist.
            EXPECT_TRUE(curator_t::lookup(tid_list).isbaseof(r.t));
        }
    }
    EXPECT_TRUE(curator_t::lookup(tid_slist).isbaseof(tid_stack));
    EXPECT_TRUE(curator_t::lookup(tid_dlist).isbaseof(tid_deque));
    EXPECT_FALSE(curator_t::lookup(tid_dlist).isbaseof(tid_stack));
    EXPECT_FALSE(curator_t::lookup(tid_slist).isbaseof(tid_list));
}

TEST(ListDescriptors, ElementsOfListTypesLiveInOtherContainers) {
    curator_t & d = curator_t::lookup(tid_dlist);
    // Raw memory without a constructor or destructor of its own. The reference held is usable only
    // between ctorelt() and dtorelt(), and both must be called.
    alignas(dlist_t) unsigned char room[sizeof(dlist_t)];
    d.ctorelt(room);
    dlist_t & held = *reinterpret_cast<dlist_t *>(room);
    EXPECT_TRUE(held.isempty());
    dlist_t src(tid_int4, 1, 4, false);
    src.addtail(rvalue_t(std::int32_t(5)), 0);
    // Storing the list as an element shares its store instead of duplicating the nodes, hence a
    // count of 2 for src.
    d.seteltval(room, rvalue_t(src));
    EXPECT_EQ(1u, held.getcount());
    EXPECT_EQ(2u, src.getrefc());
    // Every test of a list type is undetermined, also for one list.
    EXPECT_TRUE(d.testelts(sod_increasing, room, room).nd());
    // The type must match exactly: even a list of the base type tid_slist is refused for a
    // tid_dlist element.
    EXPECT_RAISES(err_type, d.seteltval(room, rvalue_t(slist_t())));
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(d.serialize(pb, rvalue_t(held), true));
    // The bytes were written first, so the emptied element can be refilled from them and must show
    // the 5 again.
    d.zeroelt(room);
    EXPECT_TRUE(held.isempty());
    std::uint32_t pos = 0;
    ASSERT_TRUE(d.deserialize(pb, lvalue_t(held), pos));
    EXPECT_EQ(5, intof(held.getvalueat(0, 0)));
    d.dtorelt(room);
    // Neither the emptied and refilled element nor its destruction may leave a stale share behind,
    // so src is the only holder again.
    EXPECT_EQ(1u, src.getrefc());
    // A list of lists.
    list_t outer(tid_dlist, 1, 1, 2);
    pos_t const p = outer.allocnode(rvalue_t(src), 0);
    packetbuf_t nested(bo_big, true);
    ASSERT_TRUE(outer.serialize(nested, true));
    list_t back;
    pos = 0;
    ASSERT_TRUE(back.deserialize(nested, pos));
    // Position p was given out by outer but also finds the node in back, so positions survive the
    // round trip. The cast relies on the element type having been read back as tid_dlist.
    EXPECT_EQ(5, intof(static_cast<dlist_t const &>(back.getelt(p, 0)).getvalueat(0, 0)));
}
