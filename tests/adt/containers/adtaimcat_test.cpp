// The store's catenation and element moves: annex, append, patch, latch,
// stitch, overlay and laminate; inserting and removing slices; reversing,
// rotating, shifting, swapping and moving elements.
#include <gtest/gtest.h>

#include "adt/containers/adtarr.h"
#include "arraykit.h"
#include "support/kvntest.h"
#include "support/valuekit.h"

using namespace kvn;
using kvntest::arrayof;
using kvntest::bounds_t;
using kvntest::boundsof;
using kvntest::countsof;
using kvntest::intarray;
using kvntest::ints_t;
using kvntest::intsof;

namespace {

using kvntest::nil;

// ---- joins -----------------------------------------------------------------------

TEST(ArrayJoin, AnnexAddsItemsOfTheGrade) {
    array_t a = intarray({{0, 1}, {0, 1}}, {1, 2, 3, 4});
    // Five elements in rows of two need three more rows, and the last place is filled with 0. The
    // other array gives only its elements in storage order, not its shape.
    a.annex(intarray({{0, 4}}, {5, 6, 7, 8, 9}));
    EXPECT_EQ((bounds_t{{0, 4}, {0, 1}}), boundsof(a));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}), intsof(a));
    // The lower bound 3 stays and the upper one grows by the two elements taken from the
    // two-dimensional array.
    array_t line = intarray({{3, 4}}, {1, 2});
    line.annex(intarray({{0, 0}, {0, 1}}, {3, 4}));
    EXPECT_EQ((bounds_t{{3, 6}}), boundsof(line));
    EXPECT_EQ((ints_t{1, 2, 3, 4}), intsof(line));
}

TEST(ArrayJoin, AppendFitsEachItem) {
    array_t a = intarray({{0, 1}, {0, 1}}, {1, 2, 3, 4});
    // Here each row of the other array becomes one row, cut to two columns, so 7 and 10 are
    // dropped. annex() would have kept them and let the rows run on.
    a.append(intarray({{0, 1}, {0, 2}}, {5, 6, 7, 8, 9, 10}));
    EXPECT_EQ((bounds_t{{0, 3}, {0, 1}}), boundsof(a));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 6, 8, 9}), intsof(a));
    array_t wide = intarray({{0, 0}, {0, 2}}, {1, 2, 3});
    // Each element of a one-dimensional array is an item of its own, padded to a full row: 4
    // becomes 4, 0, 0.
    wide.append(intarray({{0, 1}}, {4, 5}));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 0, 0, 5, 0, 0}), intsof(wide));
}

TEST(ArrayJoin, PatchAddsColumnsAndRowsLatchKeepsRows) {
    array_t b = intarray({{0, 2}, {0, 0}}, {5, 6, 7});
    array_t p = intarray({{0, 1}, {0, 1}}, {1, 2, 3, 4});
    // l is taken before patch() changes p, so both joins start from the same array.
    array_t l(p);
    // b has one row more than p. patch() adds a row of defaults to p to hold the 7, while latch()
    // below keeps p's two rows and drops it.
    p.patch(b);
    EXPECT_EQ((bounds_t{{0, 2}, {0, 2}}), boundsof(p));
    EXPECT_EQ((ints_t{1, 2, 5, 3, 4, 6, 0, 0, 7}), intsof(p));
    l.latch(b);
    EXPECT_EQ((bounds_t{{0, 1}, {0, 2}}), boundsof(l));
    EXPECT_EQ((ints_t{1, 2, 5, 3, 4, 6}), intsof(l));
    // A one-dimensional array becomes a column first.
    array_t v = intarray({{0, 1}}, {1, 2});
    v.patch(intarray({{0, 1}}, {3, 4}));
    EXPECT_EQ((bounds_t{{0, 1}, {0, 1}}), boundsof(v));
    EXPECT_EQ((ints_t{1, 3, 2, 4}), intsof(v));
}

TEST(ArrayJoin, StitchAddsPositionsToEveryLine) {
    array_t a = intarray({{0, 1}, {0, 1}}, {1, 2, 3, 4});
    // Three elements over two lines make two new positions in each, rounded up. They are dealt out
    // line by line: 5 and 6 go to the first, 7 and a default to the second.
    a.stitch(intarray({{0, 2}}, {5, 6, 7}));
    EXPECT_EQ((bounds_t{{0, 1}, {0, 3}}), boundsof(a));
    EXPECT_EQ((ints_t{1, 2, 5, 6, 3, 4, 7, 0}), intsof(a));
}

TEST(ArrayJoin, OverlayAndLaminateAddLayers) {
    array_t a = intarray({{0, 1}, {0, 2}}, {1, 2, 3, 4, 5, 6});
    array_t lam(a);
    // The old array becomes layer 0 of a new first dimension. The four elements fill layer 1 in
    // storage order and two defaults complete it.
    lam.laminate(intarray({{0, 3}}, {7, 8, 9, 10}));
    EXPECT_EQ((bounds_t{{0, 1}, {0, 1}, {0, 2}}), boundsof(lam));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 0}), intsof(lam));
    array_t over = intarray({{0, 1}}, {1, 2});
    // Three elements need two layers of two, so overlay() adds both and pads the last.
    over.overlay(intarray({{0, 2}}, {3, 4, 5}));
    EXPECT_EQ((bounds_t{{0, 2}, {0, 1}}), boundsof(over));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 0}), intsof(over));
    array_t cut = intarray({{0, 1}}, {1, 2});
    // laminate() adds exactly one layer, so the 5 that does not fit is dropped.
    cut.laminate(intarray({{0, 2}}, {3, 4, 5}));
    EXPECT_EQ((ints_t{1, 2, 3, 4}), intsof(cut));
}

TEST(ArrayJoin, JoinsNeedOneElementType) {
    array_t a = intarray({{0, 1}}, {1, 2});
    array_t w = arrayof({{0, 1}}, tid_word4);
    EXPECT_RAISES(err_type, a.annex(w));
    EXPECT_RAISES(err_type, a.append(w));
    EXPECT_RAISES(err_type, a.patch(w));
    EXPECT_RAISES(err_type, a.latch(w));
    EXPECT_RAISES(err_type, a.stitch(w));
    EXPECT_RAISES(err_type, a.overlay(w));
    EXPECT_RAISES(err_type, a.laminate(w));
    // None of the refused joins may have changed the bounds.
    EXPECT_EQ((bounds_t{{0, 1}}), boundsof(a));
}

TEST(ArrayJoin, AnArrayJoinsItself) {
    array_t a = intarray({{0, 2}}, {1, 2, 3});
    // Source and target are the same block, so the join must read the three old elements and their
    // count unaffected by its own growth.
    a.annex(a);
    EXPECT_EQ((ints_t{1, 2, 3, 1, 2, 3}), intsof(a));
    array_t m = intarray({{0, 1}, {0, 1}}, {1, 2, 3, 4});
    m.patch(m);
    EXPECT_EQ((ints_t{1, 2, 1, 2, 3, 4, 3, 4}), intsof(m));
}

TEST(ArrayJoin, EmptyOperandsAndArraysWithoutRoom) {
    array_t a;
    array_t b = intarray({{0, 1}}, {1, 2});
    // A holder without data takes over b's block by sharing it, hence the equal addresses.
    a.append(b);
    EXPECT_EQ(b.getaddr(), a.getaddr());
    b.append(array_t());
    EXPECT_EQ((ints_t{1, 2}), intsof(b));
    // Items of no elements leave no room for b's elements.
    array_t flat = arrayof({{0, 1}, {0, nil}}, tid_int4);
    // With a grade of 0 no number of added rows could hold the two elements.
    EXPECT_RAISES(err_bounds, flat.annex(b));
    EXPECT_RAISES(err_bounds, arrayof({{0, nil}}, tid_int4).overlay(b));
    // Without elements to join nothing changes.
    flat.annex(arrayof({{0, nil}}, tid_int4));
    EXPECT_EQ((bounds_t{{0, 1}, {0, nil}}), boundsof(flat));
    // An upper bound that would pass 0xFFFFFFFF is refused.
    array_t high = intarray({{0xFFFFFFFEu, 0xFFFFFFFFu}}, {1, 2});
    // The array already ends at 0xFFFFFFFF, so two more elements would wrap the upper bound to 1.
    EXPECT_RAISES(err_bounds, high.annex(b));
    EXPECT_EQ((ints_t{1, 2}), intsof(high));
}

// ---- slices ----------------------------------------------------------------------

TEST(ArraySlices, InsertOpensDefaultSlices) {
    array_t a = intarray({{0, 4}}, {1, 2, 3, 4, 5});
    // A count of 5 at index 2 is refused although 3 is accepted there below. A count of 0 and a
    // start just past the last element are refused too, so insert() cannot add at the very end.
    EXPECT_RAISES(err_bounds, a.insert(1, 2, 5));
    EXPECT_RAISES(err_bounds, a.insert(1, 2, 0));
    EXPECT_RAISES(err_bounds, a.insert(1, 5, 1));
    // The new slices open before index 2, and the 3 that stood there moves to index 5.
    a.insert(1, 2, 3);
    EXPECT_EQ((bounds_t{{0, 7}}), boundsof(a));
    EXPECT_EQ((ints_t{1, 2, 0, 0, 0, 3, 4, 5}), intsof(a));
    array_t m = intarray({{0, 1}, {1, 3}}, {1, 2, 3, 4, 5, 6});
    // Each row gets a 0 before its old column 2. The lower bound stays 1 and the upper one grows
    // to 4.
    m.insert(2, 2, 1);
    EXPECT_EQ((bounds_t{{0, 1}, {1, 4}}), boundsof(m));
    EXPECT_EQ((ints_t{1, 0, 2, 3, 4, 0, 5, 6}), intsof(m));
}

TEST(ArraySlices, RemoveDropsSlices) {
    array_t m = intarray({{0, 1}, {1, 3}}, {1, 2, 3, 4, 5, 6});
    // Columns 1 and 2 go and the remaining one moves down to index 1, because the lower bound is
    // kept.
    m.remove(2, 1, 2);
    EXPECT_EQ((bounds_t{{0, 1}, {1, 1}}), boundsof(m));
    EXPECT_EQ((ints_t{3, 6}), intsof(m));
    EXPECT_RAISES(err_bounds, m.remove(2, 1, 2));
    // Removing every row leaves a holder without data, not an array with an empty dimension.
    m.remove(1, 0, 2);
    EXPECT_FALSE(m.hasdata());
}

// ---- element moves ------------------------------------------------------------------

TEST(ArrayMoves, ReverseLinesAndSlices) {
    array_t a = intarray({{0, 1}, {0, 2}}, {1, 2, 3, 4, 5, 6});
    array_t b(a);
    // reversevert(2) turns the elements within each row, while reversehorz(2) on b turns the order
    // of the rows. In two dimensions reversevert(1) does the latter too and so restores b.
    a.reversevert(2);
    EXPECT_EQ((ints_t{3, 2, 1, 6, 5, 4}), intsof(a));
    b.reversehorz(2);
    EXPECT_EQ((ints_t{4, 5, 6, 1, 2, 3}), intsof(b));
    b.reversevert(1);
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 6}), intsof(b));
}

TEST(ArrayMoves, RotateByEachLinesCount) {
    struct {
        std::int32_t by;
        ints_t want;
    } const cases[] = {
        {1, {4, 1, 2, 3}}, {-5, {2, 3, 4, 1}}, {0, {1, 2, 3, 4}}, {8, {1, 2, 3, 4}}, {INT32_MIN, {1, 2, 3, 4}}};
    for (auto const & c : cases) {
        array_t a = intarray({{0, 3}}, {1, 2, 3, 4});
        // A positive count moves elements toward higher indices, and counts work modulo the
        // length: -5 acts as -1. INT32_MIN is a multiple of 4 and changes nothing, but its
        // negation does not fit in 32 bits.
        a.rotatevert(1, countsof({c.by}));
        EXPECT_EQ(c.want, intsof(a)) << c.by;
    }
    array_t m = intarray({{0, 1}, {0, 2}}, {1, 2, 3, 4, 5, 6});
    // The first row turns right by one, the second left by one.
    m.rotatevert(2, countsof({1, -1}));
    EXPECT_EQ((ints_t{3, 1, 2, 5, 6, 4}), intsof(m));
    array_t h = intarray({{0, 2}, {0, 1}}, {1, 2, 3, 4, 5, 6});
    // Slice i along dimension 1 takes count i mod 2: rows 0 and 2 turn by 1.
    h.rotatehorz(1, countsof({1, 0}));
    EXPECT_EQ((ints_t{2, 1, 3, 4, 6, 5}), intsof(h));
    EXPECT_RAISES(err_shape, m.rotatevert(2, intarray({{0, 0}})));
    EXPECT_RAISES(err_shape, m.rotatevert(2, array_t()));
    // Counts are reused modulo their number, so an array of no counts has nothing to offer.
    EXPECT_RAISES(err_shape, m.rotatevert(2, arrayof({{0, nil}}, tid_xint)));
}

TEST(ArrayMoves, ShiftsInStorageOrder) {
    array_t a = intarray({{0, 4}}, {1, 2, 3, 4, 5});
    std::uint32_t const at2 = 2;
    // The elements from index 2 on move one place left, over the 2, and the last place is cleared.
    a.shiftleft(1, &at2);
    EXPECT_EQ((ints_t{1, 3, 4, 5, 0}), intsof(a));
    array_t b = intarray({{0, 4}}, {1, 2, 3, 4, 5});
    // Of the elements from index 2 on only the 3 still fits, at index 4; the 4 and 5 are pushed
    // out and the gap is cleared.
    b.shiftright(2, &at2);
    EXPECT_EQ((ints_t{1, 2, 0, 0, 3}), intsof(b));
    std::uint32_t const last = 4;
    EXPECT_RAISES(err_index, b.shiftright(1, &last));
    // Only two places lie before index 2, so a shift by three has nowhere to go. Bad counts raise
    // err_index, a bad position err_bounds.
    EXPECT_RAISES(err_index, b.shiftleft(3, &at2));
    EXPECT_RAISES(err_index, b.shiftleft(0, &at2));
    EXPECT_RAISES(err_index, b.shiftleft(6, &last));
    std::uint32_t const outside = 5;
    EXPECT_RAISES(err_bounds, b.shiftleft(1, &outside));
}

TEST(ArrayMoves, SwapElementsAndRuns) {
    array_t a = intarray({{0, 4}}, {0, 1, 2, 3, 4});
    std::uint32_t const i = 0, j = 4;
    a.swap(&i, &j);
    EXPECT_EQ((ints_t{4, 1, 2, 3, 0}), intsof(a));
    array_t r = intarray({{0, 4}}, {0, 1, 2, 3, 4});
    // The runs at 0 to 1 and 3 to 4 change places and the 2 between them stays.
    r.swap(1, 0, 3, 2);
    EXPECT_EQ((ints_t{3, 4, 2, 0, 1}), intsof(r));
    // The refused pairs are two runs that overlap at index 1, a run with itself, a run ending past
    // index 4, and empty runs.
    EXPECT_RAISES(err_bounds, r.swap(1, 0, 1, 2));
    EXPECT_RAISES(err_bounds, r.swap(1, 2, 2, 1));
    EXPECT_RAISES(err_bounds, r.swap(1, 0, 4, 2));
    EXPECT_RAISES(err_bounds, r.swap(1, 0, 3, 0));
}

TEST(ArrayMoves, MoveARunOfSlices) {
    array_t a = intarray({{0, 4}}, {0, 1, 2, 3, 4});
    // The arguments after the dimension are the target, the source and the count: the run at 3 to
    // 4 now starts at 0 and the others close up behind it.
    a.move(1, 0, 3, 2);
    EXPECT_EQ((ints_t{3, 4, 0, 1, 2}), intsof(a));
    array_t b = intarray({{0, 4}}, {0, 1, 2, 3, 4});
    // The target is where the run starts after the move: 0 and 1 end up at indices 3 and 4.
    b.move(1, 3, 0, 2);
    EXPECT_EQ((ints_t{2, 3, 4, 0, 1}), intsof(b));
    array_t c = intarray({{0, 4}}, {0, 1, 2, 3, 4});
    // Source 2 to 4 and target 1 to 3 overlap, which move() allows and swap() does not.
    c.move(1, 1, 2, 3);
    EXPECT_EQ((ints_t{0, 2, 3, 4, 1}), intsof(c));
    // Three slices starting at 3 would end at index 5, outside the array.
    EXPECT_RAISES(err_bounds, c.move(1, 3, 0, 3));
    EXPECT_RAISES(err_bounds, c.move(1, 0, 0, 0));
    array_t m = intarray({{0, 2}, {0, 1}}, {1, 2, 3, 4, 5, 6});
    // In two dimensions whole rows move, so 5 and 6 stay together.
    m.move(1, 0, 2, 1);
    EXPECT_EQ((ints_t{5, 6, 1, 2, 3, 4}), intsof(m));
}

}  // namespace
