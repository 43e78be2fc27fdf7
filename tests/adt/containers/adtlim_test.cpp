// The list node store: page arithmetic (extent, pages, capacity, identifiers
// and the position of the n-th node), the free chain, link counting and the
// refusal to free a linked node, range counts, copy on write, the life of the
// slot values, and the serialised form with its checks of data from outside.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adt/containers/adtlim.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "bytekit.h"
#include "probe.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;
using kvntest::packetof;

namespace {

// The id under which the fixture's `probe_tt` registers its element type, so a store of it can
// only be made while that fixture object exists.
constexpr typeid_t tid_listprobe = typeid_t(3110);

// A store pointer that is released at the end of the test.
struct held_t {
    // Public and passed on by reference: a store call that changes a shared store may put a fresh
    // copy here, and the destructor then has to release that copy and not the pointer first given.
    listimpl_t * p = nullptr;
    held_t() = default;
    explicit held_t(listimpl_t * q) : p(q) {}
    held_t(held_t const &) = delete;
    held_t & operator=(held_t const &) = delete;
    // Runs with null too, for a holder that was never filled or one that a form without a store
    // has emptied.
    ~held_t() { listimpl_t::unmake(p); }
    listimpl_t * operator->() const { return p; }
};

// The extent comes first here because most tests vary only that, while `make` takes type, grade,
// dimension, extent. The grade is the number of slots in a node and the dimension the number of
// links, so ints(4, 2, 3) gives pages of four nodes with two links and three slots each.
listimpl_t * ints(std::uint32_t extent, std::uint32_t dimen = 1, std::uint32_t grade = 1) {
    return listimpl_t::make(tid_int4, grade, dimen, extent);
}

// The cast is unchecked, so this is for stores of int4_t alone; the position and slot are checked
// by `getslotof`, which raises for a free node.
std::int32_t intat(listimpl_t const * p, pos_t const & at, std::uint32_t slot = 0) {
    return *static_cast<std::int32_t const *>(listimpl_t::getslotof(p, at, slot));
}

// Fills slot 0 and leaves the node without links. The store pointer goes by reference because the
// store may be replaced on a change.
pos_t allocint(listimpl_t *& p, std::int32_t v) { return listimpl_t::allocnode(p, rvalue_t(v), 0); }

// Also serves as a snapshot of the whole state: the form holds counts, link words, links, values
// and the free chain, so equal bytes before and after a call show that the call changed none of
// them. EXPECT is used because ASSERT cannot stand in a function that returns a value.
bytes_t implform(listimpl_t const * p, byteorder_t order = bo_big) {
    packetbuf_t pb(order, true);
    EXPECT_TRUE(listimpl_t::serialize(p, pb, true));
    return bytesof(pb);
}

// Writes the high byte first, whatever the machine's order, so the patched data must be read as
// bo_big. For example 0xFFFFFFF0 becomes FF FF FF F0 at `at` to `at` + 3.
void putword(bytes_t & b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

}  // namespace

// ---- pages and positions ---------------------------------------------------------------

TEST(ListStore, ExtentZeroMakesOnePageOf32FreeNodes) {
    // Zero asks for the default extent, which then also shows as the store's own extent, not as
    // zero.
    held_t s(ints(0));
    EXPECT_EQ(32u, listimpl_t::getcapacity(s.p));
    EXPECT_EQ(32u, listimpl_t::getextent(s.p));
    EXPECT_EQ(32u, listimpl_t::navailnodes(s.p));
    EXPECT_EQ(1u, listimpl_t::getpagecount(s.p));
    EXPECT_EQ(0u, listimpl_t::nallocnodes(s.p));
    EXPECT_EQ(1u, listimpl_t::getrefc(s.p));
}

TEST(ListStore, GrowsByWholePagesOfTheExtent) {
    // With ten nodes a page, 33 nodes need four pages: capacity 40, of which 7 stay free. The 33rd
    // node has identifier 32 = 3 * 10 + 2 and so lies at (3, 2).
    held_t s(ints(10));
    pos_t last;
    for (int i = 0; i < 33; ++i) last = listimpl_t::allocnode(s.p);
    EXPECT_EQ(4u, listimpl_t::getpagecount(s.p));
    EXPECT_EQ(40u, listimpl_t::getcapacity(s.p));
    EXPECT_EQ(7u, listimpl_t::navailnodes(s.p));
    EXPECT_EQ(33u, listimpl_t::nallocnodes(s.p));
    EXPECT_EQ(pos_t(3, 2), last);
    // Identifiers are dense across pages.
    EXPECT_EQ(32u, listimpl_t::getnodeid(s.p, last));
    // The way back from identifier to position: 10 is the first node of page 1, and 39 = 3 * 10 +
    // 9 is the last that exists.
    EXPECT_EQ(pos_t(3, 2), listimpl_t::getnodepos(s.p, 32));
    EXPECT_EQ(pos_t(1, 0), listimpl_t::getnodepos(s.p, 10));
    EXPECT_EQ(pos_t(3, 9), listimpl_t::getnodepos(s.p, 39));
    // The first identifier past the capacity gives nil instead of raising, as does `nilid`, and a
    // position on a page that is not there gives `nilid` in turn.
    EXPECT_TRUE(listimpl_t::getnodepos(s.p, 40).isnil());
    EXPECT_TRUE(listimpl_t::getnodepos(s.p, listimpl_t::nilid).isnil());
    EXPECT_EQ(listimpl_t::nilid, listimpl_t::getnodeid(s.p, pos_t(4, 0)));
}

TEST(ListStore, AFreshStoreHandsOutItsNodesInOrder) {
    held_t s(ints(4));
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(pos_t(0, i), listimpl_t::allocnode(s.p));
    // The page of four is used up, so this call adds page 1 and takes its first node.
    EXPECT_EQ(pos_t(1, 0), listimpl_t::allocnode(s.p));
}

TEST(ListStore, FreedNodesComeBackLastFreedFirst) {
    held_t s(ints(8));
    pos_t a = listimpl_t::allocnode(s.p);
    pos_t b = listimpl_t::allocnode(s.p);
    // `freenode` sets the position it is given to nil, so copies are needed to compare with later.
    pos_t const a0 = a, b0 = b;
    listimpl_t::freenode(s.p, a);
    listimpl_t::freenode(s.p, b);
    EXPECT_TRUE(a.isnil());
    // Freeing puts a node at the front of the free chain, so b, freed last, comes back before a,
    // and both come before the nodes never used.
    EXPECT_EQ(b0, listimpl_t::allocnode(s.p));
    EXPECT_EQ(a0, listimpl_t::allocnode(s.p));
}

TEST(ListStore, ValidPositionsLieInsideAPage) {
    held_t s(ints(5));
    // Five nodes have offsets 0 to 4. Valid means only that the place exists: (0, 0) is valid here
    // although no node has been allocated yet.
    EXPECT_TRUE(listimpl_t::isvalid(s.p, pos_t(0, 4)));
    EXPECT_FALSE(listimpl_t::isvalid(s.p, pos_t(0, 5)));
    EXPECT_FALSE(listimpl_t::isvalid(s.p, pos_t(1, 0)));
    EXPECT_FALSE(listimpl_t::isvalid(s.p, pos_t()));
    EXPECT_FALSE(listimpl_t::isallocd(s.p, pos_t(0, 0)));
    EXPECT_TRUE(listimpl_t::isunallocd(s.p, pos_t(0, 0)));
    // A free node is not loose; a position outside every page is.
    EXPECT_FALSE(listimpl_t::isloose(s.p, pos_t(0, 0)));
    EXPECT_TRUE(listimpl_t::isloose(s.p, pos_t(9, 9)));
    pos_t const a = listimpl_t::allocnode(s.p);
    EXPECT_TRUE(listimpl_t::isallocd(s.p, a));
    // An allocated node without links is loose, so looseness alone does not tell an allocated node
    // from a position outside the store.
    EXPECT_TRUE(listimpl_t::isloose(s.p, a));
}

TEST(ListStore, PickWalksAllocatedNodesInPageOrder) {
    held_t s(ints(4));
    // Six nodes fill page 0 and take (1, 0) and (1, 1). Freeing the last two of page 0 leaves a
    // gap that the walk has to step over.
    for (int i = 0; i < 6; ++i) listimpl_t::allocnode(s.p);
    pos_t p22 = pos_t(0, 2), p23 = pos_t(0, 3);
    listimpl_t::freenode(s.p, p22);
    listimpl_t::freenode(s.p, p23);
    EXPECT_EQ(pos_t(0, 0), listimpl_t::pick(s.p));
    // The position given need not be allocated: the loop below starts from the freed (0, 2) and
    // (0, 3) as well.
    EXPECT_EQ(pos_t(0, 1), listimpl_t::pick(s.p, pos_t(0, 0)));
    // After the last allocated node of page 0, from any offset of it, the
    // first allocated node of page 1.
    for (std::uint32_t off : {1u, 2u, 3u}) EXPECT_EQ(pos_t(1, 0), listimpl_t::pick(s.p, pos_t(0, off))) << off;
    EXPECT_EQ(pos_t(1, 1), listimpl_t::pick(s.p, pos_t(1, 0)));
    // Nil ends the walk. It must not be handed back in to go on, since nil as a starting point
    // raises, like a page that is not there.
    EXPECT_TRUE(listimpl_t::pick(s.p, pos_t(1, 1)).isnil());
    EXPECT_RAISES(err_position, listimpl_t::pick(s.p, pos_t(2, 0)));
    EXPECT_RAISES(err_position, listimpl_t::pick(s.p, pos_t()));
}

TEST(ListStore, SetCapacityAddsOnePageOfAtLeast32) {
    held_t s(ints(4));
    // Four nodes are there already, so no page is added.
    listimpl_t::setcapacity(s.p, 4);
    EXPECT_EQ(1u, listimpl_t::getpagecount(s.p));
    // Six nodes are lacking, but an added page has at least 32: 4 + 32 = 36.
    listimpl_t::setcapacity(s.p, 10);
    EXPECT_EQ(36u, listimpl_t::getcapacity(s.p));
    // Here 136 - 36 = 100 nodes are lacking, more than 32, so a single page of exactly 100 is
    // added.
    listimpl_t::setcapacity(s.p, 136);
    EXPECT_EQ(136u, listimpl_t::getcapacity(s.p));
    EXPECT_EQ(3u, listimpl_t::getpagecount(s.p));
    // Growth when nothing is free is still by the extent.
    for (int i = 0; i < 137; ++i) listimpl_t::allocnode(s.p);
    // The first 136 allocations use up what is there; the 137th adds a page of four, the extent,
    // and not another of 32.
    EXPECT_EQ(140u, listimpl_t::getcapacity(s.p));
}

// The sizes refused for lack of room each reach 2^32 bytes, which 32 bits cannot hold: 0x40000000
// slots of four bytes, 0x20000000 links of eight, and 0x00100000 nodes with 1024 slots of four
// bytes, that is 2^20 * 2^12. Cut to 32 bits, such a product would look small.
TEST(ListStore, RefusesWhatItCannotMake) {
    EXPECT_RAISES(err_typeid, listimpl_t::make(typeid_t(18), 1, 1, 4));
    EXPECT_RAISES(err_range, listimpl_t::make(tid_int4, 1, 0, 4));
    // A node larger than the store can address.
    EXPECT_RAISES(err_noroom, listimpl_t::make(tid_int4, 0x40000000u, 1, 4));
    EXPECT_RAISES(err_noroom, listimpl_t::make(tid_int4, 1, 0x20000000u, 4));
    // A page larger than the store can address.
    EXPECT_RAISES(err_noroom, listimpl_t::make(tid_int4, 1024, 1, 0x00100000u));
}

// ---- links -----------------------------------------------------------------------------

TEST(ListStore, ALinkCountsAtBothEndsAndHoldsItsTarget) {
    held_t s(ints(8));
    pos_t a = allocint(s.p, 1);
    pos_t b = allocint(s.p, 2);
    listimpl_t::link(s.p, a, 0, b);
    // A node counts as linked if a link starts or ends at it, so one link makes two linked nodes
    // and leaves none loose.
    EXPECT_EQ(2u, listimpl_t::nlinkdnodes(s.p));
    EXPECT_EQ(0u, listimpl_t::nloosenodes(s.p));
    EXPECT_TRUE(listimpl_t::ishead(s.p, a));
    EXPECT_TRUE(listimpl_t::issource(s.p, a));
    EXPECT_TRUE(listimpl_t::istail(s.p, b));
    EXPECT_TRUE(listimpl_t::issink(s.p, b));
    EXPECT_FALSE(listimpl_t::ishead(s.p, b));
    EXPECT_TRUE(listimpl_t::querylink(s.p, a, 0, b));
    EXPECT_FALSE(listimpl_t::querylink(s.p, b, 0, a));
    EXPECT_EQ(b, listimpl_t::peep(s.p, a, 0));
    // The degree adds the links that start at a node and those that end there; a has one target
    // and no source.
    EXPECT_EQ(1u, listimpl_t::getdegree(s.p, a));
    EXPECT_EQ(1u, listimpl_t::ntargets(s.p, a));
    EXPECT_EQ(1u, listimpl_t::nsources(s.p, b));
    // b is held by a's link: refused, nothing changed.
    pos_t held = b;
    // Freeing b would leave a's link pointing at a free node. The position is set to nil only when
    // the node is really freed, so `held` still names b afterwards.
    EXPECT_RAISES(err_inuse, listimpl_t::freenode(s.p, held));
    EXPECT_EQ(b, held);
    EXPECT_TRUE(listimpl_t::isallocd(s.p, b));
    EXPECT_EQ(2, intat(s.p, b));
    EXPECT_EQ(2u, listimpl_t::nlinkdnodes(s.p));
    // Freeing a cuts a's own links, and then b can go.
    listimpl_t::freenode(s.p, a);
    // Cutting a's link also takes one off b's count. With nothing pointing at b any more, b is no
    // longer linked and may be freed.
    EXPECT_EQ(0u, listimpl_t::nlinkdnodes(s.p));
    EXPECT_EQ(0u, listimpl_t::nsources(s.p, b));
    listimpl_t::freenode(s.p, held);
    EXPECT_EQ(0u, listimpl_t::nallocnodes(s.p));
}

TEST(ListStore, RelinkingMovesTheCountsAndSelfLinksCountTwice) {
    held_t s(ints(8, 2));
    pos_t a = listimpl_t::allocnode(s.p);
    pos_t const b = listimpl_t::allocnode(s.p);
    pos_t const c = listimpl_t::allocnode(s.p);
    listimpl_t::link(s.p, a, 0, b);
    listimpl_t::link(s.p, a, 0, c);
    // Setting a link that already has a target first gives up the old one: b falls back to no
    // links, c gains one, and two nodes stay linked, now a and c.
    EXPECT_EQ(0u, listimpl_t::getdegree(s.p, b));
    EXPECT_EQ(1u, listimpl_t::getdegree(s.p, c));
    EXPECT_EQ(2u, listimpl_t::nlinkdnodes(s.p));
    // a's second link where c's first points (nowhere), then to b's.
    listimpl_t::link(s.p, c, 0, b);
    // With a course as last argument the target is not c itself but the node that c's course 0
    // points to, here b.
    listimpl_t::link(s.p, a, 1, c, 0);
    EXPECT_TRUE(listimpl_t::querylink(s.p, a, 1, b));
    EXPECT_EQ(3u, listimpl_t::nlinkdnodes(s.p));
    // Linking to nil cuts the link, and the course then reads as nil.
    listimpl_t::link(s.p, a, 1, pos_t());
    EXPECT_EQ(pos_t(), listimpl_t::peep(s.p, a, 1));
    // A link to itself counts at both ends; it does not hold the node.
    listimpl_t::sink(s.p, a, listimpl_t::allcourses);
    // One link that both starts and ends at a gives degree 2 but a single source. Since a link
    // starts there, the node is no sink.
    listimpl_t::link(s.p, a, 0, a);
    EXPECT_EQ(2u, listimpl_t::getdegree(s.p, a));
    EXPECT_EQ(1u, listimpl_t::nsources(s.p, a));
    EXPECT_TRUE(listimpl_t::issink(s.p, a) == false);
    // Allowed although a link ends at a, because that link is a's own; only links from other nodes
    // make `freenode` refuse.
    listimpl_t::freenode(s.p, a);
    // The link from c to b is left, with its two ends.
    EXPECT_EQ(2u, listimpl_t::nlinkdnodes(s.p));
}

TEST(ListStore, SourceCutsEveryLinkToANodeAndLooseAlsoItsOwn) {
    held_t s(ints(8, 2));
    pos_t const a = listimpl_t::allocnode(s.p);
    pos_t const b = listimpl_t::allocnode(s.p);
    pos_t const c = listimpl_t::allocnode(s.p);
    listimpl_t::link(s.p, a, 0, c);
    listimpl_t::link(s.p, b, 1, c);
    listimpl_t::link(s.p, c, 0, a);
    // The links to c come from different nodes and courses, course 0 of a and course 1 of b, and
    // both are cut; c's own link to a stays.
    listimpl_t::source(s.p, c);
    EXPECT_EQ(0u, listimpl_t::nsources(s.p, c));
    EXPECT_TRUE(listimpl_t::querylink(s.p, c, 0, a));
    // Gives c a link in each direction again, so that `loose` has both kinds to cut. The link from
    // a stays cut from before, hence no linked node at the end.
    listimpl_t::link(s.p, b, 1, c);
    listimpl_t::loose(s.p, c);
    EXPECT_TRUE(listimpl_t::isloose(s.p, c));
    EXPECT_EQ(0u, listimpl_t::nlinkdnodes(s.p));
}

TEST(ListStore, ChainsHangForwardOrBackward) {
    held_t s(ints(8, 1));
    pos_t const a = allocint(s.p, 5);
    // Three new nodes, each holding 6 in slot 0, are hung after a along course 0, and the last of
    // them is returned. With a itself the range has four nodes.
    pos_t const last = listimpl_t::allocnodes(s.p, rvalue_t(std::int32_t(6)), 0, a, 0, 3, false);
    EXPECT_EQ(4u, listimpl_t::nrangenodes(s.p, a, last, pos_t(), 0, 100));
    EXPECT_EQ(6, intat(s.p, last));
    // A count of zero adds nothing and returns the starting node.
    EXPECT_EQ(a, listimpl_t::allocnodes(s.p, a, 0, 0, false));
    // Backwards, the new nodes lead to a, and the one returned is the farthest from it; the range
    // then runs from it through the second new node to a. Course 0 of a still leads forward to the
    // earlier chain.
    pos_t const back = listimpl_t::allocnodes(s.p, a, 0, 2, true);
    EXPECT_EQ(3u, listimpl_t::nrangenodes(s.p, back, a, pos_t(), 0, 100));
    // Six nodes are allocated, offsets 0 to 5, so (0, 7) is free and nothing can be hung on it.
    EXPECT_RAISES(err_position, listimpl_t::allocnodes(s.p, pos_t(0, 7), 0, 1, false));
}

TEST(ListStore, FreeingAlongAChain) {
    held_t s(ints(8, 1));
    pos_t a = allocint(s.p, 1);
    pos_t const end = listimpl_t::allocnodes(s.p, a, 0, 4, false);
    pos_t second = listimpl_t::peep(s.p, a, 0);
    pos_t first = a;
    // Given a course, `freenode` returns the node that the course led to, read before the link is
    // cut, so the caller can go on along the chain.
    EXPECT_EQ(second, listimpl_t::freenode(s.p, first, 0));
    EXPECT_TRUE(first.isnil());
    // Of the five nodes one is gone; three more go from `second` on and the count comes back. The
    // position becomes nil and does not move on to the node left over, so a caller who still needs
    // `end` must have kept it.
    EXPECT_EQ(3u, listimpl_t::freenodes(s.p, second, 0, 3));
    EXPECT_TRUE(second.isnil());
    EXPECT_EQ(1u, listimpl_t::nallocnodes(s.p));
    EXPECT_TRUE(listimpl_t::isallocd(s.p, end));
}

TEST(ListStore, FreeAllChainsFromTheLastAllocatedNodeBackwards) {
    held_t s(ints(4, 1));
    pos_t const a = listimpl_t::allocnode(s.p);
    pos_t const b = listimpl_t::allocnode(s.p);
    pos_t const c = listimpl_t::allocnode(s.p);
    listimpl_t::link(s.p, a, 0, b);
    // a's link to b does not stop this, unlike `freenode` on b: all links go together with the
    // nodes.
    listimpl_t::freeall(s.p);
    EXPECT_EQ(0u, listimpl_t::nallocnodes(s.p));
    EXPECT_EQ(0u, listimpl_t::nlinkdnodes(s.p));
    EXPECT_EQ(c, listimpl_t::allocnode(s.p));
    EXPECT_EQ(b, listimpl_t::allocnode(s.p));
    EXPECT_EQ(a, listimpl_t::allocnode(s.p));
    // (0, 3), which was free before, follows after the three nodes put in front of it.
    EXPECT_EQ(pos_t(0, 3), listimpl_t::allocnode(s.p));
    // a is allocated anew and its old link to b has not come back with it.
    EXPECT_EQ(0u, listimpl_t::getdegree(s.p, a));
}

TEST(ListStore, RangeCounts) {
    held_t s(ints(16, 1));
    // The main chain is a, x, b, tail at offsets 0 to 3, all along course 0; `loner` at offset 4
    // has no links.
    pos_t const a = listimpl_t::allocnode(s.p);
    pos_t const x = listimpl_t::allocnodes(s.p, a, 0, 1, false);
    pos_t const b = listimpl_t::allocnodes(s.p, x, 0, 1, false);
    pos_t const tail = listimpl_t::allocnodes(s.p, b, 0, 1, false);
    pos_t const loner = listimpl_t::allocnode(s.p);
    // A ring that never meets b.
    pos_t const r1 = listimpl_t::allocnode(s.p);
    pos_t const r2 = listimpl_t::allocnodes(s.p, r1, 0, 1, false);
    listimpl_t::link(s.p, r2, 0, r1);
    // Leads into the ring of r1 and r2 from outside, so that a walk from r0 goes round without
    // ever coming back to its own start.
    pos_t const r0 = listimpl_t::allocnode(s.p);
    listimpl_t::link(s.p, r0, 0, r1);
    struct rangecase_t {
        // The count runs from `a` to `b`, both included; `c` is a node the chain must not meet on
        // the way, or the count is zero. Nil means there is no such node.
        pos_t a, b, c;
        // `max` caps the count, and a capped walk returns the cap without knowing whether b would
        // follow: from a to `loner` it gives 2 for a cap of 2, but 0 for a cap of 5, as the chain
        // ends after four nodes. With 0xFFFFFFFF the cap is no practical end for a ring, so the
        // walk has to notice the ring by itself.
        std::uint32_t course, max, count;
    } const cases[] = {
        {a, b, pos_t(), 0, 5, 3},
        {a, b, pos_t(), 0, 2, 2},
        {a, b, pos_t(), 0, 1, 1},
        {a, b, pos_t(), 0, 0, 0},
        {a, a, pos_t(), 0, 5, 1},
        {a, tail, pos_t(), 0, 0xFFFFFFFFu, 4},
        {a, b, x, 0, 5, 0},  // the chain meets c
        {a, b, a, 0, 5, 0},
        {b, a, pos_t(), 0, 5, 0},      // the chain ends first
        {a, loner, pos_t(), 0, 2, 2},  // capped before the end is seen
        {a, loner, pos_t(), 0, 5, 0},
        {a, b, pos_t(), 1, 5, 0},  // no such course
        {a, pos_t(0, 15), pos_t(), 0, 5, 0},
        {r1, r0, pos_t(), 0, 0xFFFFFFFFu, 0},  // a ring back to a
        {r0, b, pos_t(), 0, 0xFFFFFFFFu, 0},   // a ring that never reaches b
        {r0, b, pos_t(), 0, 3, 3},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.getoffset() << ".." << c.b.getoffset() << " max " << c.max);
        EXPECT_EQ(c.count, listimpl_t::nrangenodes(s.p, c.a, c.b, c.c, c.course, c.max));
    }
}

TEST(ListStore, ChecksPositionsSlotsAndCourses) {
    // Two links and three slots: courses 0 and 1 and slots 0 to 2 exist, so course 2 and slot 3
    // are the first ones refused.
    held_t s(ints(4, 2, 3));
    pos_t const a = listimpl_t::allocnode(s.p);
    pos_t freepos(0, 3);
    EXPECT_RAISES(err_position, listimpl_t::getslotof(s.p, freepos, 0));
    EXPECT_RAISES(err_position, listimpl_t::getslotof(s.p, pos_t(), 0));
    EXPECT_RAISES(err_index, listimpl_t::getslotof(s.p, a, 3));
    // The largest index is tried as well because a check that adds one to it would wrap round to 0
    // and let it through.
    EXPECT_RAISES(err_index, listimpl_t::getslotof(s.p, a, 0xFFFFFFFFu));
    EXPECT_RAISES(err_index, listimpl_t::peep(s.p, a, 2));
    EXPECT_RAISES(err_index, listimpl_t::link(s.p, a, 2, a));
    EXPECT_RAISES(err_position, listimpl_t::link(s.p, a, 0, freepos));
    EXPECT_RAISES(err_position, listimpl_t::freenode(s.p, freepos));
    EXPECT_RAISES(err_position, listimpl_t::sink(s.p, freepos, 0));
    EXPECT_RAISES(err_position, listimpl_t::querylink(s.p, a, 0, pos_t(7, 0)));
    // A free node inside a page is a place that exists and merely has no link to it, so the answer
    // is false; (7, 0) lies outside every page and raises.
    EXPECT_FALSE(listimpl_t::querylink(s.p, a, 0, freepos));
    // Both types are four bytes wide, so this is refused for the type and not for the size. The
    // next line shows that no node was used up.
    EXPECT_RAISES(err_type, listimpl_t::allocnode(s.p, rvalue_t(std::uint32_t(1)), 0));
    EXPECT_EQ(1u, listimpl_t::nallocnodes(s.p));
    // The plain counts do not raise: a free node and even nil simply have no links.
    EXPECT_EQ(0u, listimpl_t::getdegree(s.p, freepos));
    EXPECT_EQ(0u, listimpl_t::ntargets(s.p, pos_t()));
}

// ---- values and copy on write ------------------------------------------------------------

TEST(ListStore, ValuesAreCopiedExchangedAndResetWhenFreed) {
    held_t s(ints(4, 1, 2));
    pos_t a = listimpl_t::allocnode(s.p);
    pos_t const b = listimpl_t::allocnode(s.p);
    *static_cast<std::int32_t *>(listimpl_t::getrefslotof(s.p, a, 0)) = 10;
    *static_cast<std::int32_t *>(listimpl_t::getrefslotof(s.p, a, 1)) = 11;
    // Copies all the slots of the node, not just the first. Both arguments may name the same
    // store.
    listimpl_t::copydata(s.p, b, s.p, a);
    EXPECT_EQ(10, intat(s.p, b, 0));
    EXPECT_EQ(11, intat(s.p, b, 1));
    *static_cast<std::int32_t *>(listimpl_t::getrefslotof(s.p, b, 1)) = 21;
    // Before this a holds 10, 21's counterpart 11, and b holds 10, 21; afterwards the second slots
    // have changed places.
    listimpl_t::xchg(s.p, a, s.p, b);
    EXPECT_EQ(21, intat(s.p, a, 1));
    EXPECT_EQ(11, intat(s.p, b, 1));
    pos_t const a0 = a;
    listimpl_t::freenode(s.p, a);
    EXPECT_EQ(a0, listimpl_t::allocnode(s.p));
    // It is the same node as before, being the last one freed, yet its old values 10 and 21 are
    // gone.
    EXPECT_EQ(0, intat(s.p, a0, 0));
    EXPECT_EQ(0, intat(s.p, a0, 1));
}

TEST(ListStore, CopyOnWriteKeepsPositionsValuesAndLinks) {
    held_t s(ints(4, 1));
    pos_t const a = allocint(s.p, 1);
    pos_t const b = allocint(s.p, 2);
    pos_t c = allocint(s.p, 3);
    listimpl_t::link(s.p, a, 0, b);
    // Leaves a used node at the front of the free chain, ahead of (0, 3), which was never used.
    // That order is what the copy below does not keep.
    listimpl_t::freenode(s.p, c);
    held_t t(listimpl_t::make(s.p));
    // Making a store from a store only adds a reference; both pointers are the same until one side
    // changes something.
    EXPECT_EQ(2u, listimpl_t::getrefc(s.p));
    EXPECT_EQ(s.p, t.p);
    *static_cast<std::int32_t *>(listimpl_t::getrefslotof(t.p, b, 0)) = 20;
    // Asking for a slot to write has given t a store of its own and put the new pointer in t.p. A
    // slot pointer taken from the shared store earlier would still belong to s.
    EXPECT_NE(s.p, t.p);
    EXPECT_EQ(1u, listimpl_t::getrefc(s.p));
    EXPECT_EQ(2, intat(s.p, b));
    EXPECT_EQ(20, intat(t.p, b));
    EXPECT_EQ(1, intat(t.p, a));
    EXPECT_TRUE(listimpl_t::querylink(t.p, a, 0, b));
    EXPECT_EQ(2u, listimpl_t::nlinkdnodes(t.p));
    EXPECT_EQ(2u, listimpl_t::navailnodes(t.p));
    // The copy's free chain runs in reverse page order.
    EXPECT_EQ(pos_t(0, 3), listimpl_t::allocnode(t.p));
    // In s itself the order is the other way round, (0, 2) first. Code must therefore not count on
    // which free node it gets after a copy.
    EXPECT_EQ(pos_t(0, 2), listimpl_t::allocnode(t.p));
    // A refused change copies nothing.
    held_t u(listimpl_t::make(s.p));
    // (0, 3) is free in s. The position is checked before the copy is made, so u still shares the
    // store.
    EXPECT_RAISES(err_position, listimpl_t::getrefslotof(u.p, pos_t(0, 3), 0));
    EXPECT_EQ(s.p, u.p);
}

// The pushes and pops in line act only on the node at the end they are
// given and turn away, changing nothing, any position that is not one:
// nil in a fresh store, a place outside every page, a free node (among
// them the one just popped), an allocated node that is not an end of an
// open chain, a store of another dimension or shared with a copy.
TEST(ListStore, PathsInLineTurnAwayWhatIsNotAnEnd) {
    held_t s(ints(4));
    pos_t head, tail;
    std::int32_t const one = 1;
    EXPECT_FALSE(listimpl_t::plainpop(s.p, 1, true, head, tail));
    // Each push goes in front of the head, so the values 3, 2, 1 run from head to tail. The nodes
    // come in page order, which puts the head at (0, 2), the tail at (0, 0) and leaves (0, 3)
    // free.
    for (std::int32_t v = 1; v <= 3; ++v) ASSERT_TRUE(listimpl_t::plainpush(s.p, 1, rvalue_t(v), 0, true, head, tail));
    ASSERT_EQ(pos_t(0, 2), head);
    ASSERT_EQ(pos_t(0, 0), tail);
    bytes_t const form = implform(s.p);
    struct refused_t {
        char const * name;
        // The number of links the caller takes the store to have; 2 is wrong here, since the store
        // was made with one.
        std::uint32_t links;
        pos_t head;
        pos_t tail;
        // A push before a singly linked head cannot see links to it.
        bool pushtoo;
    };
    refused_t const refused[] = {
        {"outside every page", 1, pos_t(7, 0), pos_t(0, 0), true},
        {"past the page's last node", 1, pos_t(0, 4), pos_t(0, 0), true},
        {"a free node", 1, pos_t(0, 3), pos_t(0, 0), true},
        {"the tail, which a link reaches", 1, pos_t(0, 0), pos_t(0, 0), false},
        {"another dimension", 2, pos_t(0, 2), pos_t(0, 0), true},
    };
    for (refused_t const & r : refused) {
        SCOPED_TRACE(r.name);
        // Copies, because a successful call moves the ends it is given; the comparisons below show
        // that a refused one leaves them.
        pos_t h = r.head, t = r.tail;
        EXPECT_FALSE(listimpl_t::plainpop(s.p, r.links, true, h, t));
        if (r.pushtoo) {
            EXPECT_FALSE(listimpl_t::plainpush(s.p, r.links, rvalue_t(one), 0, true, h, t));
        }
        EXPECT_EQ(r.head, h);
        EXPECT_EQ(r.tail, t);
        EXPECT_EQ(form, implform(s.p));
    }
    {
        // A second reference is enough for the refusal: these paths do not copy a shared store
        // themselves.
        held_t copy(listimpl_t::make(s.p));
        EXPECT_FALSE(listimpl_t::plainpop(s.p, 1, true, head, tail));
        EXPECT_FALSE(listimpl_t::plainpush(s.p, 1, rvalue_t(one), 0, true, head, tail));
        EXPECT_EQ(form, implform(s.p));
    }
    // The copy has gone out of scope and the store has one owner again, so the very same call now
    // succeeds and takes off the 3.
    ASSERT_TRUE(listimpl_t::plainpop(s.p, 1, true, head, tail));
    EXPECT_EQ(pos_t(0, 1), head);
    EXPECT_EQ(2, intat(s.p, head));
    // The node just popped is free now.
    pos_t popped(0, 2), t = tail;
    EXPECT_FALSE(listimpl_t::plainpop(s.p, 1, true, popped, t));
    EXPECT_FALSE(listimpl_t::plainpush(s.p, 1, rvalue_t(one), 0, true, popped, t));
    EXPECT_EQ(pos_t(0, 2), popped);
    ASSERT_TRUE(listimpl_t::plainpop(s.p, 1, true, head, tail));
    // Taking the last node sets both ends to nil, not just the head, so an empty list looks like
    // one in a fresh store.
    ASSERT_TRUE(listimpl_t::plainpop(s.p, 1, true, head, tail));
    EXPECT_TRUE(head.isnil());
    EXPECT_TRUE(tail.isnil());
    EXPECT_FALSE(listimpl_t::plainpop(s.p, 1, true, head, tail));
    EXPECT_EQ(4u, listimpl_t::navailnodes(s.p));
    EXPECT_EQ(0u, listimpl_t::nlinkdnodes(s.p));
}

// Ends bent by a link made through the store are no ends of an open chain:
// the pops in line turn them away, changing nothing, and leave them to the
// list operations.
TEST(ListStore, PathsInLineTurnAwayEndsWithStrayLinks) {
    using bend_t = void (*)(listimpl_t * &p, pos_t const & head, pos_t const & second, pos_t const & tail);
    struct stray_t {
        char const * name;
        std::uint32_t links;
        // Which end the pop is tried at; the link is bent near that end.
        bool athead;
        // A plain function pointer is enough because the lambdas below capture nothing.
        bend_t bend;
    };
    stray_t const strays[] = {
        {"the tail links to the head", 1, true,
         [](listimpl_t *& p, pos_t const & h, pos_t const &, pos_t const & t) { listimpl_t::link(p, t, 0, h); }},
        {"the second links to the head", 1, true,
         [](listimpl_t *& p, pos_t const & h, pos_t const & s, pos_t const &) { listimpl_t::link(p, s, 0, h); }},
        {"the head links to itself", 1, true,
         [](listimpl_t *& p, pos_t const & h, pos_t const &, pos_t const &) { listimpl_t::link(p, h, 0, h); }},
        {"the head's previous link to the tail", 2, true,
         [](listimpl_t *& p, pos_t const & h, pos_t const &, pos_t const & t) { listimpl_t::link(p, h, 1, t); }},
        {"the second's link back cut", 2, true,
         [](listimpl_t *& p, pos_t const &, pos_t const & s, pos_t const &) { listimpl_t::sink(p, s, 1); }},
        {"the head links to itself both ways", 2, true,
         [](listimpl_t *& p, pos_t const & h, pos_t const &, pos_t const &) { listimpl_t::link(p, h, 0, h); }},
        {"the tail's next link to the head", 2, false,
         [](listimpl_t *& p, pos_t const & h, pos_t const &, pos_t const & t) { listimpl_t::link(p, t, 0, h); }},
        {"the tail's previous link to itself", 2, false,
         [](listimpl_t *& p, pos_t const &, pos_t const &, pos_t const & t) { listimpl_t::link(p, t, 1, t); }},
        {"the link to the tail from its predecessor cut", 2, false,
         [](listimpl_t *& p, pos_t const &, pos_t const &, pos_t const & t) {
             // The predecessor is found through the tail's course 1, the link back; its course 0,
             // the link on, is then cut. The tail still points back to a node that no longer
             // points to it.
             listimpl_t::sink(p, listimpl_t::peep(p, t, 1), 0);
         }},
    };
    for (stray_t const & stray : strays) {
        SCOPED_TRACE(stray.name);
        held_t s(ints(8, stray.links));
        pos_t head, tail;
        // Pushes at the tail, so the nodes lie in page order: head (0, 0), second (0, 1), tail (0,
        // 3). In a store with two links, course 0 leads on and course 1 leads back.
        for (std::int32_t v = 1; v <= 4; ++v)
            ASSERT_TRUE(listimpl_t::plainpush(s.p, stray.links, rvalue_t(v), 0, false, head, tail));
        pos_t const h = head, t = tail;
        stray.bend(s.p, h, pos_t(0, 1), t);
        // Taken after the link is bent, so that only a change made by the pop would show.
        bytes_t const form = implform(s.p);
        EXPECT_FALSE(listimpl_t::plainpop(s.p, stray.links, stray.athead, head, tail));
        EXPECT_EQ(h, head);
        EXPECT_EQ(t, tail);
        EXPECT_EQ(form, implform(s.p));
    }
}

// Slots of at most four bytes share the header's last word; larger ones
// follow the links. Either way every slot, link and link word keeps its
// bytes through links across a page border and back to the first node,
// freeing, a copy and a round trip through the serialised form.
TEST(ListStore, SlotsKeepTheirBytesBesideTheHeaderAndTheLinks) {
    struct layout_t {
        typeid_t type;
        // The sizes fit a header of sixteen bytes with the shared word in it, eight bytes a link,
        // and rounding up to eight. Three one-byte slots fit into the word: 16 + 8 = 24. Five do
        // not: 16 + 8 + 5 = 29, rounded to 32.
        std::uint32_t eltsize, grade, dimen, nodesize;
    };
    for (layout_t const & c :
         {layout_t{tid_int4, 4, 1, 1, 24}, layout_t{tid_int4, 4, 1, 2, 32}, layout_t{tid_int2, 2, 2, 2, 32},
          layout_t{tid_int1, 1, 3, 1, 24}, layout_t{tid_int1, 1, 0, 1, 24}, layout_t{tid_int1, 1, 5, 1, 32},
          layout_t{tid_int4, 4, 2, 3, 48}, layout_t{tid_float8, 8, 1, 1, 32}}) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", grade " << c.grade << ", dimension " << c.dimen);
        held_t s(listimpl_t::make(c.type, c.grade, c.dimen, 3));
        EXPECT_EQ(c.nodesize, listimpl_t::getnodesize(s.p));
        std::vector<pos_t> at;
        // With three nodes a page, five nodes take two pages, so links from the first three cross
        // the border.
        for (int i = 0; i < 5; ++i) at.push_back(listimpl_t::allocnode(s.p));
        auto fillbyte = [](std::size_t node, std::uint32_t slot, std::uint32_t b) {
            // The high bit is set in all of these bytes, so none can pass for the zero of a
            // default slot. Node 1, slot 2, byte 0 gives 0x80 + 16 + 8 = 0x98.
            return static_cast<unsigned char>(0x80 + node * 16 + slot * 4 + b);
        };
        for (std::size_t i = 0; i < at.size(); ++i)
            for (std::uint32_t k = 0; k < c.grade; ++k) {
                auto * e = static_cast<unsigned char *>(listimpl_t::getrefslotof(s.p, at[i], k));
                for (std::uint32_t b = 0; b < c.eltsize; ++b) e[b] = fillbyte(i, k, b);
            }
        // Course d of node i points d + 1 nodes on, round to the start.
        for (std::size_t i = 0; i < at.size(); ++i)
            for (std::uint32_t d = 0; d < c.dimen; ++d) listimpl_t::link(s.p, at[i], d, at[(i + d + 1) % at.size()]);
        // A copy, since freeing sets it to nil while `at[2]` is still needed to recognise the
        // node. The links into the node must be cut before it is freed, or `freenode` refuses.
        pos_t gone = at[2];
        listimpl_t::sink(s.p, gone, listimpl_t::allcourses);
        listimpl_t::source(s.p, gone);
        listimpl_t::freenode(s.p, gone);
        auto check = [&](listimpl_t const * p) {
            for (std::size_t i = 0; i < at.size(); ++i) {
                if (i == 2) continue;
                // The links that start or end at i, node 2's gone.
                std::uint32_t degree = 0;
                for (std::size_t j = 0; j < at.size(); ++j)
                    for (std::uint32_t d = 0; d < c.dimen; ++d) {
                        std::size_t const to = (j + d + 1) % at.size();
                        // One per link is right because no link here joins a node to itself: a
                        // course leads at most three nodes on among five. For dimension 1, node 0
                        // keeps the links from 4 and to 1, degree 2, while node 1 has lost its
                        // link to 2 and has degree 1.
                        degree += j != 2 && to != 2 && (j == i || to == i);
                    }
                EXPECT_EQ(degree, listimpl_t::getdegree(p, at[i])) << "node " << i;
                for (std::uint32_t d = 0; d < c.dimen; ++d) {
                    std::size_t const to = (i + d + 1) % at.size();
                    EXPECT_EQ(to == 2 ? pos_t() : at[to], listimpl_t::peep(p, at[i], d)) << "node " << i;
                }
                for (std::uint32_t k = 0; k < c.grade; ++k) {
                    auto const * e = static_cast<unsigned char const *>(listimpl_t::getslotof(p, at[i], k));
                    for (std::uint32_t b = 0; b < c.eltsize; ++b)
                        EXPECT_EQ(fillbyte(i, k, b), e[b]) << "node " << i << " slot " << k;
                }
            }
        };
        check(s.p);
        held_t t(listimpl_t::make(s.p));
        // Forces the separate copy without changing a value, so the same check can be run on the
        // copy.
        listimpl_t::divorce(t.p);
        check(t.p);
        packetbuf_t pb(bo_big, true);
        ASSERT_TRUE(listimpl_t::serialize(s.p, pb, true));
        held_t r;
        std::uint32_t pos = 0;
        ASSERT_TRUE(listimpl_t::deserialize(r.p, pb, pos));
        check(r.p);
        // Writing the store that was read gives the same bytes again, which covers the counts and
        // the free chain that the check does not look at.
        EXPECT_EQ(bytesof(pb), implform(r.p));
        // The freed node comes back with default slots and no links.
        EXPECT_EQ(at[2], listimpl_t::allocnode(s.p));
        EXPECT_TRUE(listimpl_t::isallocd(s.p, at[2]));
        EXPECT_EQ(0u, listimpl_t::getdegree(s.p, at[2]));
        for (std::uint32_t k = 0; k < c.grade; ++k) {
            auto const * e = static_cast<unsigned char const *>(listimpl_t::getslotof(s.p, at[2], k));
            for (std::uint32_t b = 0; b < c.eltsize; ++b) EXPECT_EQ(0, e[b]);
        }
        // Taking node 2 into use again must not have touched its neighbours; the check skips that
        // node, which now has no links or values of its own.
        check(s.p);
    }
}

class ListStoreProbe : public testing::Test {
protected:
    void SetUp() override {
        // INT_MIN stands for no throwing at all here: no probe in these tests has that value.
        kvntest::probe_t::throwon = INT_MIN;
        // Counts are compared with this starting point, since `live` is shared by all probes in
        // the program.
        before_ = kvntest::probe_t::live;
    }
    void TearDown() override {
        kvntest::probe_t::throwon = INT_MIN;
        // By now the body's holders have gone out of scope and released their stores, so every
        // slot value should have been destroyed exactly once.
        EXPECT_EQ(before_, kvntest::probe_t::live) << "a slot value was leaked or destroyed twice";
    }
    kvntest::probe_tt probes_{tid_listprobe, true, true};
    int before_ = 0;
};

TEST_F(ListStoreProbe, EverySlotHoldsOneValueFromPageToRelease) {
    held_t s(listimpl_t::make(tid_listprobe, 2, 1, 3));
    // Three nodes of two slots: the values are built with the page, before any node is allocated.
    EXPECT_EQ(before_ + 6, kvntest::probe_t::live);
    kvntest::probe_t const seven(7);
    // Puts 7 in slot 1. The source value `seven` stays alive beside it and accounts for the extra
    // 1 in the counts that follow.
    pos_t a = listimpl_t::allocnode(s.p, rvalue_t(&seven, tid_listprobe), 1);
    for (int i = 0; i < 3; ++i) listimpl_t::allocnode(s.p);
    // The fourth node adds a second page, so there are 2 * 3 * 2 = 12 slot values. Allocating a
    // node builds none beyond those of its page.
    EXPECT_EQ(before_ + 1 + 12, kvntest::probe_t::live);
    {
        held_t t(listimpl_t::make(s.p));
        listimpl_t::divorce(t.p);
        // The separate copy has twelve values of its own, free nodes included: 12 + 12 = 24.
        EXPECT_EQ(before_ + 1 + 24, kvntest::probe_t::live);
        EXPECT_EQ(7, static_cast<kvntest::probe_t const *>(listimpl_t::getslotof(t.p, a, 1))->v);
    }
    listimpl_t::freenode(s.p, a);
    listimpl_t::freeall(s.p);
    // Freeing nodes keeps their slot values in being, and the copy's twelve went with it at the
    // end of the block.
    EXPECT_EQ(before_ + 1 + 12, kvntest::probe_t::live);
}

TEST_F(ListStoreProbe, AValueThatFailsGivesItsNodeBack) {
    held_t s(listimpl_t::make(tid_listprobe, 1, 1, 4));
    kvntest::probe_t const bad(13);
    kvntest::probe_t::throwon = 13;
    // The node is already taken off the free chain when copying 13 into it throws, so it has to be
    // put back; the next allocation gets (0, 0) again.
    EXPECT_ANY_THROW(listimpl_t::allocnode(s.p, rvalue_t(&bad, tid_listprobe), 0));
    EXPECT_EQ(0u, listimpl_t::nallocnodes(s.p));
    EXPECT_EQ(pos_t(0, 0), listimpl_t::allocnode(s.p));
    // A failing copy of a shared store leaves both as they were.
    *static_cast<kvntest::probe_t *>(listimpl_t::getrefslotof(s.p, pos_t(0, 0), 0)) = kvntest::probe_t(5);
    // Set only after the 5 is in its slot, as that assignment would otherwise be the one to throw.
    kvntest::probe_t::throwon = 5;
    // Shares the store and copies no values, so nothing throws yet; `divorce` is the first to copy
    // the 5.
    held_t t(listimpl_t::make(s.p));
    EXPECT_ANY_THROW(listimpl_t::divorce(t.p));
    EXPECT_EQ(s.p, t.p);
    // The reference must not be given up before the copy is complete. Otherwise the count would be
    // 1 with two holders, and the store would be released twice.
    EXPECT_EQ(2u, listimpl_t::getrefc(s.p));
}

// ---- serialised form ------------------------------------------------------------------------

TEST(ListStoreSerial, NoStoreIsFourZeroBytesAndOnlyInAppendMode) {
    EXPECT_EQ(bytes_t({0, 0, 0, 0}), implform(nullptr));
    held_t s(ints(2));
    packetbuf_t pb(bo_big, true);
    // Refused before anything is written: the buffer stays empty.
    EXPECT_FALSE(listimpl_t::serialize(s.p, pb, false));
    EXPECT_EQ(0u, pb.getsize());
}

TEST(ListStoreSerial, TheFieldsInOrder) {
    held_t s(ints(2));
    allocint(s.p, 7);
    // Forty bytes of header, then sixteen for each node: link word, page and offset of the link,
    // value. The link word is 0 for a free node and otherwise one more than its degree, so the
    // loose (0, 0) has 1.
    bytes_t const big = {
        0, 0, 0, 4, 0,    0,    0,    1,    0,    0,    0,    1,    0, 0, 0, 1,  // int4_t, grade, dimension, one page
        0, 0, 0, 2,                                                              // of two nodes
        0, 0, 0, 0, 0,    0,    0,    2,    0,    0,    0,    1,                 // linked, capacity, available
        0, 0, 0, 0, 0,    0,    0,    1,                                         // the free chain starts at (0, 1)
        0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 7,  // (0, 0) loose, 7
        0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0,  // (0, 1) free
    };
    EXPECT_EQ(big, implform(s.p, bo_big));
    bytes_t const little = implform(s.p, bo_little);
    ASSERT_EQ(big.size(), little.size());
    EXPECT_EQ(4, little[0]);
    // The form is 72 bytes long, so this is byte 52: 40 of header, 4 of link word and 8 of link
    // come before the value of (0, 0). The low byte of 7 comes first in this order.
    EXPECT_EQ(7, little[big.size() - 20]);
}

TEST(ListStoreSerial, RoundTripsNodesLinksValuesAndTheFreeChain) {
    for (byteorder_t order : {bo_big, bo_little, bo_native}) {
        held_t s(ints(3, 2, 2));
        std::vector<pos_t> at;
        for (int i = 0; i < 7; ++i) at.push_back(listimpl_t::allocnode(s.p));
        // Slot 0 keeps its default while slot 1 tells the nodes apart; node 6 holds 66, looked for
        // after reading.
        for (int i = 0; i < 7; ++i) *static_cast<std::int32_t *>(listimpl_t::getrefslotof(s.p, at[i], 1)) = i * 11;
        listimpl_t::link(s.p, at[0], 0, at[1]);
        listimpl_t::link(s.p, at[1], 1, at[0]);
        // A link to itself gives its node a link word of 3, a case the reader's own count of the
        // links has to agree with.
        listimpl_t::link(s.p, at[4], 0, at[4]);
        listimpl_t::link(s.p, at[6], 1, at[1]);
        // No link leads to nodes 2 and 5, so both can be freed. The free chain is then 5, 2, and
        // after them the two unused nodes of page 2.
        for (int i : {2, 5}) {
            pos_t p = at[i];
            listimpl_t::freenode(s.p, p);
        }
        packetbuf_t pb(order, true);
        ASSERT_TRUE(listimpl_t::serialize(s.p, pb, true));
        held_t r;
        std::uint32_t pos = 0;
        ASSERT_TRUE(listimpl_t::deserialize(r.p, pb, pos));
        // The reader stops exactly at the end of the form, so that whatever follows in a packet
        // can be read from there.
        EXPECT_EQ(pb.getsize(), pos);
        EXPECT_EQ(bytesof(pb), implform(r.p, order));
        EXPECT_EQ(listimpl_t::nlinkdnodes(s.p), listimpl_t::nlinkdnodes(r.p));
        EXPECT_EQ(66, intat(r.p, at[6], 1));
        EXPECT_TRUE(listimpl_t::querylink(r.p, at[6], 1, at[1]));
        // The free chain comes back as it was.
        EXPECT_EQ(at[5], listimpl_t::allocnode(r.p));
        EXPECT_EQ(at[2], listimpl_t::allocnode(r.p));
        // Node 6 is (2, 0), so the first node never used is (2, 1).
        EXPECT_EQ(pos_t(2, 1), listimpl_t::allocnode(r.p));
    }
}

TEST(ListStoreSerial, ClassValuesRoundTrip) {
    held_t s(listimpl_t::make(tid_string, 1, 1, 4));
    string_t const hello = strhdl_t::init("hello", 1, 0);
    // Only one of the four nodes is allocated. The form carries free nodes' slots too, so default
    // strings make the trip along with this one.
    pos_t const a = listimpl_t::allocnode(s.p, rvalue_t(hello), 0);
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(listimpl_t::serialize(s.p, pb, true));
    held_t r;
    std::uint32_t pos = 0;
    ASSERT_TRUE(listimpl_t::deserialize(r.p, pb, pos));
    EXPECT_TRUE(*static_cast<string_t const *>(listimpl_t::getslotof(r.p, a, 0)) == hello);
}

namespace {

// A store read from data: pos and the target stay as they were on a refusal.
class ListStoreRead : public testing::Test {
protected:
    // The target starts out holding a store with a known value, so that a refusal which had
    // already dropped or filled it would show.
    void SetUp() override {
        target_.p = ints(2);
        allocint(target_.p, 99);
    }

    // A refusal is a false return and not an exception. The pointer is compared as well as the
    // value, because an equal store in its place would still mean that the old one had been given
    // up.
    void expectrefused(bytes_t const & data) {
        packetbuf_t const pb = packetof(data, bo_big);
        listimpl_t * const before = target_.p;
        std::uint32_t pos = 0;
        EXPECT_FALSE(listimpl_t::deserialize(target_.p, pb, pos));
        EXPECT_EQ(0u, pos);
        EXPECT_EQ(before, target_.p);
        EXPECT_EQ(99, intat(target_.p, pos_t(0, 0)));
    }

    // One page of three int4_t nodes: (0,0) -> (0,1), (0,2) free.
    bytes_t good() {
        // Gives 88 bytes: the header of 40 and three nodes of 16. The link words are 2, 2 and 0,
        // with two linked nodes and one available.
        held_t s(ints(3));
        pos_t const a = allocint(s.p, 1);
        pos_t const b = allocint(s.p, 2);
        listimpl_t::link(s.p, a, 0, b);
        return implform(s.p);
    }

    // Ten words, which holds only for a store of one page, since the form lists the node count of
    // each page.
    static constexpr std::size_t header = 40;  // type .. free chain head
    // Four bytes of link word, eight of link and four of value; this holds for one link and one
    // four-byte slot.
    static constexpr std::size_t node = 16;    // link word, link, value
    held_t target_;
};

}  // namespace

TEST_F(ListStoreRead, AcceptsTheGoodFormAndNoStore) {
    bytes_t const data = good();
    packetbuf_t const pb = packetof(data, bo_big);
    std::uint32_t pos = 0;
    // The store holding 99 is given up here and replaced by the one read.
    ASSERT_TRUE(listimpl_t::deserialize(target_.p, pb, pos));
    EXPECT_EQ(data.size(), pos);
    EXPECT_EQ(2, intat(target_.p, pos_t(0, 1)));
    pos = 0;
    // A form without a store is a success too: it empties the target and takes up its four bytes.
    ASSERT_TRUE(listimpl_t::deserialize(target_.p, packetof({0, 0, 0, 0}, bo_big), pos));
    EXPECT_EQ(nullptr, target_.p);
    EXPECT_EQ(4u, pos);
}

TEST_F(ListStoreRead, RefusesEveryTruncation) {
    bytes_t const data = good();
    // Stops one byte short of the whole form, so each of the lengths 0 to 87 must be refused.
    for (std::size_t n = 0; n < data.size(); ++n) {
        SCOPED_TRACE(n);
        expectrefused(bytes_t(data.begin(), data.begin() + std::ptrdiff_t(n)));
    }
}

TEST_F(ListStoreRead, RefusesCountsTheDataCannotHold) {
    struct patch_t {
        char const * what;
        // Offset of the word to change. In the good form the words from 0 on are type 4, grade 1,
        // dimension 1, one page, three nodes, then linked 2, capacity 3, available 1.
        std::size_t at;
        // The large ones are sizes to be weighed against the data: 0x7FFFFFFF pages would need
        // almost 8 GiB for their node counts alone, and a grade of 1000 needs 12000 bytes of
        // values for three nodes where the form has 88 in all.
        std::uint32_t value;
    } const patches[] = {
        {"unregistered type", 0, 18},
        {"type that is not serialisable", 0, tid_token},
        {"reserved type", 0, 1512},
        {"grade too large for a node", 4, 0x40000000u},
        {"grade the data cannot hold", 4, 1000},
        {"no links", 8, 0},
        {"links the data cannot hold", 8, 0x10000000u},
        {"no pages", 12, 0},
        {"pages the data cannot hold", 12, 0x7FFFFFFFu},
        {"nodes the data cannot hold", 16, 0xFFFFFFF0u},
        {"linked count", 20, 0},
        {"capacity", 24, 4},
        {"available count", 28, 2},
        {"available count beyond capacity", 28, 7},
    };
    for (auto const & p : patches) {
        SCOPED_TRACE(p.what);
        // Starts afresh from the good form, so just one word is wrong each time and no other check
        // can hide the one meant.
        bytes_t data = good();
        putword(data, p.at, p.value);
        expectrefused(data);
    }
}

TEST_F(ListStoreRead, RefusesLinksThatTheStoreDoesNotHold) {
    struct patch_t {
        char const * what;
        // Offset of the word to change: within a node, 0 is the link word, 4 the page and 8 the
        // offset of its link. In the good form (0, 0) links to (0, 1) with link word 2, and 32 and
        // 36 hold the free chain's head, (0, 2).
        std::size_t at;
        std::uint32_t value;
    } const patches[] = {
        {"link to a page that is not there", header + 4, 1},
        {"link past the page's end", header + 8, 3},
        {"link to a free node", header + 8, 2},
        {"link word too high", header, 3},
        {"link word too low", header, 1},
        {"target's link word too high", header + node, 3},
        {"free node marked allocated", header + 2 * node, 1},
        {"allocated node marked free", header + node, 0},
        {"free chain head on an allocated node", 36, 0},
        {"free chain head past the page", 36, 5},
    };
    for (auto const & p : patches) {
        SCOPED_TRACE(p.what);
        bytes_t data = good();
        putword(data, p.at, p.value);
        expectrefused(data);
    }
    // The free node's chain link to itself, or to an allocated node.
    for (std::uint32_t to : {2u, 0u}) {
        SCOPED_TRACE(to);
        bytes_t data = good();
        // The free node is the whole chain, so its link is nil in the good form. Both words are
        // needed to point it elsewhere: (0, 2) makes a ring of one, (0, 0) leads to an allocated
        // node.
        putword(data, header + 2 * node + 4, 0);
        putword(data, header + 2 * node + 8, to);
        expectrefused(data);
    }
    // The free chain head nil while a node is free.
    bytes_t data = good();
    // Page and offset together make nil. The available count still says 1, so the chain is one
    // node short.
    putword(data, 32, 0xFFFFFFFFu);
    putword(data, 36, 0xFFFFFFFFu);
    expectrefused(data);
}

TEST_F(ListStoreRead, RefusesAFreeChainThatLoopsOrMissesANode) {
    held_t s(ints(4));
    pos_t const a = allocint(s.p, 1);
    (void)a;
    bytes_t data = implform(s.p);  // free chain (0,1) -> (0,2) -> (0,3)
    bytes_t loop = data;
    // The chain is now a ring of three free nodes. The counts and link words are all still right,
    // so only following the chain can show it, and a walk that waited for nil would not end.
    putword(loop, header + 3 * node + 4, 0);  // (0,3) -> (0,1)
    putword(loop, header + 3 * node + 8, 1);
    expectrefused(loop);
    bytes_t shortchain = data;
    // The chain now holds two nodes while three are free; (0, 3) would be lost to later
    // allocations.
    putword(shortchain, header + 2 * node + 4, 0xFFFFFFFFu);  // (0,2) ends the chain
    putword(shortchain, header + 2 * node + 8, 0xFFFFFFFFu);
    expectrefused(shortchain);
}

TEST_F(ListStoreRead, FreeNodesReadBackHoldingTheDefault) {
    bytes_t data = good();
    // The value is the last word of the form, at 40 + 32 + 12 = 84. It does no harm to the
    // structure, so the form is accepted and the 55 is dropped.
    putword(data, header + 2 * node + 12, 55);  // a value in the free node
    packetbuf_t const pb = packetof(data, bo_big);
    std::uint32_t pos = 0;
    ASSERT_TRUE(listimpl_t::deserialize(target_.p, pb, pos));
    pos_t const c = listimpl_t::allocnode(target_.p);
    EXPECT_EQ(pos_t(0, 2), c);
    EXPECT_EQ(0, intat(target_.p, c));
}

TEST_F(ListStoreRead, AValueThatFailsToReadRefusesTheStore) {
    held_t s(listimpl_t::make(tid_bias, 1, 1, 2));
    // Takes (0, 0) into use, so that its value counts; a value in a free node would be replaced by
    // the default.
    listimpl_t::allocnode(s.p);
    bytes_t data = implform(s.p);
    // The form ends with node (0, 1), sixteen bytes, so the four bytes before that are the value
    // of (0, 0). The counts and links are all in order, and the refusal comes from the value
    // alone.
    putword(data, data.size() - 16 - 4, 9);  // (0, 0) holds no comparison result
    expectrefused(data);
}
