// The nested array store: creation and its checks of bounds and sizes, the
// nil range, offsets and indices, sharing and copy on write, bounds and shape
// changes, clearing and filling slabs, comparison, the argument tests,
// strides, and that every element is built and destroyed exactly once.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <optional>

#include "adt/containers/adtaim.h"
#include "adt/containers/adtarr.h"
#include "adt/containers/adtvec.h"
#include "arraykit.h"
#include "probe.h"
#include "support/kvntest.h"
#include "support/valuekit.h"

using namespace kvn;
using kvntest::arrayof;
using kvntest::bounds_t;
using kvntest::boundsof;
using kvntest::intarray;
using kvntest::ints_t;
using kvntest::intsof;
using kvntest::words_t;

namespace {

using kvntest::nil;

// ---- creation ------------------------------------------------------------------

TEST(ArrayStore, TheNilRangeHasScopeZero) {
    // A scope is upper minus lower plus one in 32 bits, so 0 to 0xFFFFFFFF gives 2^32, which wraps
    // to 0.
    array_t a = arrayof({{0, nil}}, tid_int4);
    EXPECT_EQ(0u, a.getscope(1));
    EXPECT_EQ(0u, a.getcapacity());
    EXPECT_EQ(nil, a.getubound(1));
    EXPECT_EQ(0u, a.getlbound(1));
    // Any bound pair one apart is empty, wherever it lies.
    array_t b = arrayof({{7, 6}, {0, 3}}, tid_int4);
    // The first pair gives 6 - 7 + 1 = 0, and one scope of 0 empties the whole array although the
    // second dimension has scope 4.
    EXPECT_EQ(0u, b.getcapacity());
    EXPECT_EQ(0u, b.getgrade() * b.getvolume());
}

TEST(ArrayStore, CreationChecksDimensionsBoundsAndSizes) {
    std::uint32_t const none[2] = {0, 0};
    EXPECT_RAISES(err_index, arrayimpl_t::makearray(0, none, tid_int4));
    // A scope that would wrap past zero describes no array.
    EXPECT_RAISES(err_bounds, arrayof({{5, 2}}, tid_int4));
    // Products past 32 bits, of elements or of bytes, are refused before
    // anything is allocated.
    EXPECT_RAISES(err_noroom, arrayof({{0, 0xFFFFFFFEu}, {0, 1}}, tid_int4));
    // 0x10000 times 0x10000 is 2^32, which wraps to 0 and stays 0 when doubled. A test of the
    // final 32-bit product alone would take this for an empty array, so each step of the product
    // has to be checked.
    EXPECT_RAISES(err_noroom, arrayof({{0, 0xFFFF}, {0, 0xFFFF}, {0, 1}}, tid_word1));
    // Here the count of 2^31 elements still fits in 32 bits, but at four bytes each the block
    // would need 2^33 bytes.
    EXPECT_RAISES(err_noroom, arrayof({{0, 0x7FFFFFFF}}, tid_int4));
    EXPECT_RAISES(err_typeid, arrayof({{0, 1}}, typeid_t(3500)));
}

TEST(ArrayStore, FromRangeShapesTheSeries) {
    std::int32_t const v[7] = {1, 2, 3, 4, 5, 6, 7};
    array_t line(rseries_t(v, 7));
    EXPECT_EQ((bounds_t{{0, 6}}), boundsof(line));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 6, 7}), intsof(line));

    // Seven elements in rows of three need three rows, rounded up. The two places left over in the
    // last row hold the default value 0.
    array_t rows(rseries_t(v, 7), 3);
    EXPECT_EQ((bounds_t{{0, 2}, {0, 2}}), boundsof(rows));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 6, 7, 0, 0}), intsof(rows));

    // Each layer is 2 by 2, so seven elements need two layers of four, and one place is left at 0.
    array_t cube(rseries_t(v, 7), 2, 2);
    EXPECT_EQ((bounds_t{{0, 1}, {0, 1}, {0, 1}}), boundsof(cube));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 6, 7, 0}), intsof(cube));

    // An empty series still makes an array: it has data and one dimension, only no elements. That
    // differs from the holders without data below.
    array_t empty(rseries_t(v, 0));
    EXPECT_TRUE(empty.hasdata());
    EXPECT_EQ(0u, empty.getcapacity());
    EXPECT_EQ(1u, empty.getamplitude());

    // A width or height of 0 could never hold the seven elements. The constructor answers with a
    // holder without data and raises nothing.
    EXPECT_FALSE(array_t(rseries_t(v, 7), 0).hasdata());
    EXPECT_FALSE(array_t(rseries_t(v, 7), 2, 0).hasdata());
    EXPECT_RAISES(err_noroom, array_t(rseries_t(v, 7), 0x10000, 0x10000));
}

// ---- offsets -------------------------------------------------------------------

TEST(ArrayStore, OffsetsAreRowMajorAndChecked) {
    // The scopes are 3 and 4, so index (2, 7) lies at (2 - 1) * 4 + (7 - 5) = 6.
    array_t a = intarray({{1, 3}, {5, 8}});
    arrayimpl_t const * p = kvntest::blockof(a);
    std::uint32_t const idx[2] = {2, 7};
    EXPECT_EQ(6u, arrayimpl_t::calcoffset(p, idx));
    std::uint32_t back[2] = {0, 0};
    arrayimpl_t::calcindices(p, 6, back);
    EXPECT_EQ(2u, back[0]);
    EXPECT_EQ(7u, back[1]);
    // Offset 11 is the last of the twelve elements: 11 / 4 is 2 with remainder 3, which gives the
    // indices 1 + 2 = 3 and 5 + 3 = 8.
    arrayimpl_t::calcindices(p, 11, back);
    EXPECT_EQ(3u, back[0]);
    EXPECT_EQ(8u, back[1]);
    // One below the lower bound wraps to the largest index: outside too.
    struct {
        std::uint32_t i, j;
    } const outside[] = {{0, 5}, {4, 5}, {1, 4}, {1, 9}, {nil, 5}};
    // The pair (1, 9) would compute to offset 4, which lies inside the block. Each index must
    // therefore be checked against its own dimension, not just the final offset against the
    // capacity.
    for (auto const & o : outside) {
        std::uint32_t const at[2] = {o.i, o.j};
        EXPECT_RAISES(err_bounds, arrayimpl_t::calcoffset(p, at)) << o.i << "," << o.j;
    }
}

TEST(ArrayStore, ReleaseClearsTheHolder) {
    // The block starts with one reference and reference() adds another to the same block, so each
    // of p and q needs its own freearray(). That call takes the pointer by reference and sets it
    // to null, and the block outlives the first release because p still counts.
    arrayimpl_t * p = arrayimpl_t::makearray(1, std::vector<std::uint32_t>{0, 3}.data(), tid_int4);
    arrayimpl_t * q = arrayimpl_t::reference(p);
    EXPECT_EQ(2u, arrayimpl_t::getrefc(p));
    arrayimpl_t::freearray(q);
    EXPECT_EQ(nullptr, q);
    EXPECT_EQ(1u, arrayimpl_t::getrefc(p));
    arrayimpl_t::freearray(p);
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(nullptr, arrayimpl_t::reference(nullptr));
}

TEST(ArrayStore, NoIndexLiesInADimensionOfScopeZero) {
    array_t a = arrayof({{0, nil}, {0, 2}}, tid_int4);
    std::uint32_t const idx[2] = {5, 1};
    EXPECT_RAISES(err_bounds, a.getelt(idx));
    // Even the lower bounds themselves are refused, since a scope of 0 leaves no valid index in
    // dimension 1.
    std::uint32_t const zero[2] = {0, 0};
    EXPECT_RAISES(err_bounds, a.getelt(zero));
}

// ---- sharing -----------------------------------------------------------------

TEST(ArrayStore, CopiesShareUntilOneChanges) {
    array_t a = intarray({{0, 2}}, {1, 2, 3});
    array_t b(a);
    EXPECT_EQ(2u, a.getrefc());
    EXPECT_EQ(a.getaddr(), b.getaddr());
    std::int32_t const nine = 9;
    // For one dimension the address of a single word serves as the whole index list.
    std::uint32_t const at = 1;
    // The write gives b a block of its own first, which is why a keeps its 2 and both counts fall
    // back to 1.
    b.setelt(rvalue_t(nine), &at);
    EXPECT_EQ((ints_t{1, 2, 3}), intsof(a));
    EXPECT_EQ((ints_t{1, 9, 3}), intsof(b));
    EXPECT_EQ(1u, a.getrefc());
    EXPECT_EQ(1u, b.getrefc());
    // Reading never makes a copy.
    array_t c(a);
    (void)c.getelt(&at);
    EXPECT_EQ(2u, a.getrefc());
}

// ---- bounds and shape ----------------------------------------------------------

TEST(ArrayStore, SetBoundsKeepsElementsByRelativePosition) {
    ints_t const ten{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    array_t a = intarray({{0, 9}}, ten);
    // The scope stays 10, so only the bounds change: the element that was at index 0 is now at
    // index 5.
    a.setbounds(1, 5, 14);
    EXPECT_EQ((bounds_t{{5, 14}}), boundsof(a));
    EXPECT_EQ(ten, intsof(a));

    array_t cut = intarray({{0, 9}}, ten);
    cut.setbounds(1, 0, 4);
    EXPECT_EQ((ints_t{0, 1, 2, 3, 4}), intsof(cut));

    array_t grown = intarray({{0, 9}}, ten);
    // The scope grows from 10 to 15, and the five new places at the end take the default value.
    grown.setbounds(1, 0, 14);
    EXPECT_EQ((ints_t{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0}), intsof(grown));

    // The pair 6 to 5 is refused here, although creation accepts a pair one apart such as 7 to 6
    // as an empty range. To empty an array through setbounds() the test below uses 0 to nil.
    EXPECT_RAISES(err_bounds, a.setbounds(1, 6, 5));
    // Dimensions are numbered from 1, so a one-dimensional array has no dimension 2.
    EXPECT_RAISES(err_index, a.setbounds(2, 0, 1));
    // The whole 32-bit range wraps to the nil range: every element goes.
    grown.setbounds(1, 0, nil);
    EXPECT_EQ(0u, grown.getcapacity());
}

TEST(ArrayStore, SetBoundsOfAnInnerDimensionWorksRowByRow) {
    array_t a = intarray({{0, 1}, {0, 2}}, {1, 2, 3, 4, 5, 6});
    array_t b(a);
    // Each row loses its own last element, 3 and 6. Cutting the block at its end would wrongly
    // drop 5 and 6 instead.
    a.setbounds(2, 0, 1);
    EXPECT_EQ((ints_t{1, 2, 4, 5}), intsof(a));
    // The new scope is 4: the two elements of each row keep the first two positions, now indices 3
    // and 4, and two defaults follow in each row.
    a.setbounds(2, 3, 6);
    EXPECT_EQ((bounds_t{{0, 1}, {3, 6}}), boundsof(a));
    EXPECT_EQ((ints_t{1, 2, 0, 0, 4, 5, 0, 0}), intsof(a));
    // b shared the block before the first change and must still show the old elements.
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 6}), intsof(b));
}

TEST(ArrayStore, SetShapeKeepsLinearOffsets) {
    array_t a = intarray({{0, 5}}, {1, 2, 3, 4, 5, 6});
    // A shape lists a lower and an upper bound for each dimension in turn: here 0 to 1, then 0 to
    // 2.
    std::uint32_t const two[4] = {0, 1, 0, 2};
    a.setshape(2, two);
    EXPECT_EQ((bounds_t{{0, 1}, {0, 2}}), boundsof(a));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 6}), intsof(a));
    // The elements stay in storage order and the two new places come last. setbounds() on
    // dimension 2 would instead have put one 0 at the end of each row.
    a.setshape(kvntest::shapeof({{0, 1}, {0, 3}}));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 6, 0, 0}), intsof(a));
    a.setshape(kvntest::shapeof({{1, 3}}));
    EXPECT_EQ((ints_t{1, 2, 3}), intsof(a));
    std::uint32_t const bad[2] = {3, 1};
    EXPECT_RAISES(err_bounds, a.setshape(1, bad));
    EXPECT_RAISES(err_shape, a.setshape(intarray({{0, 1}})));
    EXPECT_RAISES(err_noroom, a.setshape(kvntest::shapeof({{0, 0xFFFF}, {0, 0xFFFF}, {0, 1}})));
    // The three refused shapes above must leave both the elements and the bounds in use as they
    // were.
    EXPECT_EQ((ints_t{1, 2, 3}), intsof(a));
}

// What the in-line read of a one-dimensional block of a plain type finds
// at i, or nothing where it leaves the read to the general path.
std::optional<std::int32_t> plainread(array_t const & a, std::uint32_t i) {
    // The local type only makes getimpl() reachable. Its copy of the array shares the block, so
    // the read looks at the very block that a holds.
    struct open_t : array_t {
        explicit open_t(array_t const & a) : array_t(a) {}
        using array_t::getimpl;
    } const o(a);
    void const * e = nullptr;
    // e may be used only after plaineltat() has returned true.
    if (!arrayimpl_t::plaineltat(o.getimpl(), i, e)) return std::nullopt;
    std::int32_t v;
    // Four bytes are copied whatever the element type is, so the caller must pass int4 arrays, or
    // arrays the in-line read refuses. The value is taken out while o still holds the block.
    std::memcpy(&v, e, sizeof v);
    return v;
}

// The block holds the bounds of one dimension itself: the in-line read
// follows every change of shape into more dimensions and back, a bounds
// change (of the lower bound alone too), a private copy, and refuses a type
// that is not plain.
TEST(ArrayStore, TheInLineReadFollowsShapeAndBoundsChanges) {
    using read_t = std::optional<std::int32_t>;
    array_t a = intarray({{2, 4}}, {1, 2, 3});
    EXPECT_EQ(read_t(1), plainread(a, 2));
    EXPECT_EQ(read_t(3), plainread(a, 4));
    for (std::uint32_t i : {1u, 5u}) EXPECT_EQ(std::nullopt, plainread(a, i)) << i;
    // The same three elements now lie in one row of two dimensions. A single index no longer names
    // an element, so even index 0 must be left to the general path.
    std::uint32_t const two[4] = {0, 0, 0, 2};
    a.setshape(2, two);
    EXPECT_EQ(std::nullopt, plainread(a, 0));
    // Back in one dimension the bounds are 5 to 7. Index 2 was valid at the start of the test, so
    // bounds left over from then would show up in the read of 2 below.
    a.setshape(kvntest::shapeof({{5, 7}}));
    EXPECT_EQ(read_t(1), plainread(a, 5));
    EXPECT_EQ(read_t(3), plainread(a, 7));
    EXPECT_EQ(std::nullopt, plainread(a, 2));
    a.setbounds(1, 5, 9);
    EXPECT_EQ(read_t(0), plainread(a, 9));
    EXPECT_EQ(std::nullopt, plainread(a, 10));
    // b shares a's block until divorce() gives it a private one. The cut of a to 5 to 5 must then
    // not reach b, which still reads 3 at index 7, while a finds nothing at index 6.
    array_t b(a);
    b.divorce();
    a.setbounds(1, 5, 5);
    EXPECT_EQ(read_t(3), plainread(b, 7));
    EXPECT_EQ(std::nullopt, plainread(a, 6));
    EXPECT_EQ((bounds_t{{5, 9}}), boundsof(b));
    // Only the lower bound moves, so the scope grows from 5 to 7. Elements keep their relative
    // positions: the first is now found at 3, and index 9 is a new place holding 0.
    b.setbounds(1, 3, 9);
    EXPECT_EQ(read_t(1), plainread(b, 3));
    EXPECT_EQ(read_t(0), plainread(b, 9));
    EXPECT_EQ(std::nullopt, plainread(b, 2));
    EXPECT_EQ(std::nullopt, plainread(arrayof({{0, 1}}, tid_string), 0));
}

// Growth in line within the room moves the reach of the in-line read with
// the upper bound, from a lower bound that is not 0 too.
TEST(ArrayStore, TheInLineReadReachesWhatGrowthInLineAdded) {
    using read_t = std::optional<std::int32_t>;
    // The vector runs from index 2 to 5. Removing two at the tail leaves 2 to 3, and adding two
    // brings the upper bound back to 5.
    vector_t v(2, 5, tid_int4);
    v.seteltat(2, rvalue_t(std::int32_t(7)));
    v.removetail(2, false);
    EXPECT_EQ(std::nullopt, plainread(v, 4));
    v.inserttail(2, false);
    EXPECT_EQ(read_t(7), plainread(v, 2));
    // The positions that came back read as default values, and the reach ends exactly at the
    // bounds: 6 and 1 are refused.
    EXPECT_EQ(read_t(0), plainread(v, 5));
    EXPECT_EQ(std::nullopt, plainread(v, 6));
    EXPECT_EQ(std::nullopt, plainread(v, 1));
}

// ---- clearing and filling ------------------------------------------------------

TEST(ArrayStore, ClearAndFillWorkOnSlabs) {
    array_t a = intarray({{0, 2}, {1, 3}}, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    // Dimension 2 runs from 1 to 3, so index 2 is the middle column, holding 2, 5 and 8.
    a.clear(2, 2, 1);
    EXPECT_EQ((ints_t{1, 0, 3, 4, 0, 6, 7, 0, 9}), intsof(a));
    std::int32_t const x = 7;
    // Rows 1 and 2 are overwritten whole, including the places just cleared.
    a.fill(1, 1, 2, rvalue_t(x));
    EXPECT_EQ((ints_t{1, 0, 3, 7, 7, 7, 7, 7, 7}), intsof(a));
    // The indices (0, 3) lie at offset 0 * 3 + (3 - 1) = 2, the place checked below.
    std::uint32_t const cell[2] = {0, 3};
    a.clear(cell);
    EXPECT_EQ(0, intsof(a)[2]);

    struct {
        // The cases are an empty run, a start past the end, a run past the end, and for dimension
        // 2 a start below its lower bound 1. In the last one first + count wraps to 1, so a plain
        // test of the sum would let it pass.
        std::uint32_t k, first, count;
    } const refused[] = {{1, 0, 0}, {1, 3, 1}, {1, 2, 2}, {2, 0, 1}, {2, 3, 2}, {1, nil, 2}};
    for (auto const & r : refused) EXPECT_RAISES(err_bounds, a.clear(r.k, r.first, r.count)) << r.k << r.first;
    EXPECT_RAISES(err_index, a.clear(3, 0, 1));
    word4_t const other = 1;
    // The value must have the array's own element type; a word is not converted to an integer.
    EXPECT_RAISES(err_type, a.fill(1, 0, 1, rvalue_t(other)));
}

TEST(ArrayStore, FillFromOneOfItsOwnElements) {
    array_t a = intarray({{0, 3}}, {5, 6, 7, 8});
    // keep holds the original block while a is filled in a private copy, so the value 7 read from
    // keep stays valid and unchanged during the whole fill.
    array_t keep(a);
    std::uint32_t const at = 2;
    a.fill(1, 0, 4, keep.getelt(&at));
    EXPECT_EQ((ints_t{7, 7, 7, 7}), intsof(a));
    EXPECT_EQ((ints_t{5, 6, 7, 8}), intsof(keep));
}

// ---- comparison and argument tests ---------------------------------------------

TEST(ArrayStore, CompareLooksAtScopesNotTheFirstBounds) {
    // Both first dimensions have scope 3, so the elements are compared although the bounds differ.
    array_t a = intarray({{0, 2}}, {1, 2, 3});
    array_t b = intarray({{10, 12}}, {1, 2, 3});
    EXPECT_EQ(cmp_eq, a.comparewith(b).getcmp());
    array_t c = intarray({{10, 12}}, {1, 2, 4});
    EXPECT_EQ(cmp_lt, a.comparewith(c).getcmp());
    // Scopes 4 and 3 differ, so the result is no order at all, not "less" or "greater".
    EXPECT_EQ(cmp_nd, a.comparewith(intarray({{0, 3}}, {1, 2, 3})).getcmp());
    // The other dimensions must have the same bounds.
    EXPECT_EQ(cmp_nd, intarray({{0, 0}, {0, 2}}).comparewith(intarray({{0, 0}, {1, 3}})).getcmp());
    EXPECT_EQ(cmp_nd, a.comparewith(arrayof({{0, 2}}, tid_word4)).getcmp());
}

TEST(ArrayStore, ShapePermutationAndPartitionTests) {
    // A permutation of n holds each number from 1 to n once. The failing lists below repeat a
    // number, go past n or are too short.
    EXPECT_TRUE(arrayimpl_t::ispermutation(3, words_t{3, 1, 2}.series()));
    EXPECT_TRUE(arrayimpl_t::ispermutation(0, words_t{}.series()));
    EXPECT_FALSE(arrayimpl_t::ispermutation(3, words_t{1, 1, 2}.series()));
    EXPECT_FALSE(arrayimpl_t::ispermutation(3, words_t{1, 2, 4}.series()));
    EXPECT_FALSE(arrayimpl_t::ispermutation(3, words_t{1, 2}.series()));
    // By value this is a permutation too; the series is refused for its element type.
    std::uint32_t const plain[3] = {1, 2, 3};
    EXPECT_FALSE(arrayimpl_t::ispermutation(3, rseries_t(plain, 3)));

    // The partitions are 1, 2 and 3. The 0 and the repeated 1s add nothing, and by the third case
    // falling numbers count as well.
    EXPECT_EQ(3u, arrayimpl_t::getpartitioncount(words_t{1, 1, 2, 0, 3, 1}.series(), 6));
    EXPECT_EQ(0u, arrayimpl_t::getpartitioncount(words_t{0, 0}.series(), 2));
    EXPECT_EQ(4u, arrayimpl_t::getpartitioncount(words_t{4, 3, 2, 1}.series(), 4));
    // The list must have exactly as many entries as the count given: two do not cover three.
    EXPECT_RAISES(err_shape, arrayimpl_t::getpartitioncount(words_t{1, 2}.series(), 3));
    EXPECT_RAISES(err_shape, arrayimpl_t::getpartitioncount(rseries_t(plain, 3), 3));
}

TEST(ArrayStore, ShapesAreTwoColumnArraysOfWords) {
    // A shape needs two dimensions, the second of scope 2, and elements of tid_xword. Where the
    // bounds lie does not matter, and a shape of no rows is still a shape.
    struct {
        bounds_t b;
        typeid_t t;
        bool shape;
    } const cases[] = {
        {{{0, 2}, {0, 1}}, tid_xword, true},          {{{0, nil}, {0, 1}}, tid_xword, true},
        {{{4, 4}, {7, 8}}, tid_xword, true},          {{{0, 2}, {0, 2}}, tid_xword, false},
        {{{0, 2}, {0, 1}}, tid_word4, false},         {{{0, 3}}, tid_xword, false},
        {{{0, 1}, {0, 1}, {0, 1}}, tid_xword, false},
    };
    for (auto const & c : cases) {
        array_t a = arrayof(c.b, c.t);
        EXPECT_EQ(c.shape, arrayimpl_t::isshape(kvntest::blockof(a))) << c.b.size() << " " << c.t;
    }
    // For null the test answers false while the checking form raises.
    EXPECT_FALSE(arrayimpl_t::isshape(nullptr));
    EXPECT_RAISES(err_shape, arrayimpl_t::chkisshape(nullptr));
}

// ---- strides -------------------------------------------------------------------

TEST(ArrayStore, StridesViewAnArrayAroundADimension) {
    ints_t v;
    // The element at row r and column c has the value 4 * r + c, so each value read below tells
    // its place.
    for (int i = 0; i < 12; ++i) v.push_back(i);
    array_t a = intarray({{0, 2}, {0, 3}}, v);
    stride_t rows = a.getstride(1, false);
    EXPECT_EQ(3u, rows.getrowcount());
    EXPECT_EQ(4u, rows.getcolcount());
    EXPECT_EQ(6, *static_cast<std::int32_t const *>(rows(1, 2)));

    stride_t cols = a.getstride(2, false);
    EXPECT_EQ(4u, cols.getrowcount());
    EXPECT_EQ(3u, cols.getcolcount());
    // Row 1 of the stride around dimension 2 is column 1; column 2 is row 2.
    EXPECT_EQ(9, *static_cast<std::int32_t const *>(cols(1, 2)));

    // With true the stride around dimension 2 keeps the array's rows as its rows, so down(2, 1) is
    // the same element as cols(1, 2).
    stride_t down = a.getstride(2, true);
    EXPECT_EQ(3u, down.getrowcount());
    EXPECT_EQ(4u, down.getcolcount());
    EXPECT_EQ(9, *static_cast<std::int32_t const *>(down(2, 1)));

    // Row 3 and column 4 are the first ones outside the 3 by 4 view.
    EXPECT_RAISES(err_index, rows(3, 0));
    EXPECT_RAISES(err_index, rows(0, 4));
    EXPECT_RAISES(err_index, a.getstride(3, false));
    EXPECT_TRUE(stride_t() == stride_t());
    EXPECT_FALSE(rows == cols);
}

// ---- element lifetimes -----------------------------------------------------------

constexpr typeid_t tid_aimprobe = typeid_t(3120);

// Every store operation builds and destroys each element exactly once: the
// probes alive before a test are alive after it.
class ArrayStoreProbe : public testing::Test {
protected:
    // Members are constructed before SetUp() runs, so probes that probes_ may hold are already
    // part of the number to return to.
    void SetUp() override { livebefore_ = kvntest::probe_t::live; }
    void TearDown() override {
        // throwon is shared by all probes and would outlast the test, so it is reset here even
        // when a test ends early.
        kvntest::probe_t::throwon = INT_MIN;
        EXPECT_EQ(livebefore_, kvntest::probe_t::live) << "a probe was leaked or destroyed twice";
    }
    kvntest::probe_tt probes_{tid_aimprobe, true, true};
    int livebefore_ = 0;
};

TEST_F(ArrayStoreProbe, ChangesAndCopiesKeepTheCount) {
    {
        array_t a = arrayof({{0, 3}, {0, 2}}, tid_aimprobe);
        EXPECT_EQ(livebefore_ + 12, kvntest::probe_t::live);
        array_t b(a);
        // b still holds the old block of 12, so a gets one of 4 by 5 and both are alive together.
        a.setbounds(2, 0, 4);
        EXPECT_EQ(livebefore_ + 12 + 20, kvntest::probe_t::live);
        // From here a's shape goes from 4 by 5 to 6 by 5, then to 6 by 2. annex() adds b's 12
        // elements as six rows, and stitch() adds one to each of the 12 rows, giving 12 by 3.
        a.insert(1, 1, 2);
        a.remove(2, 0, 3);
        a.reversevert(1);
        a.annex(b);
        a.stitch(b);
        std::uint32_t const at[2] = {2, 0};
        a.shiftleft(1, at);
        a.enclose(1);
        a.disclose(kvntest::shapeof({{0, 2}}));
        a.raze();
        a.setshape(kvntest::shapeof({{0, 1}, {0, 1}}));
    }
    // Both arrays have ended with the block above, so all their elements must be gone.
    EXPECT_EQ(livebefore_, kvntest::probe_t::live);
}

TEST_F(ArrayStoreProbe, AFailedConstructionLeavesNothing) {
    array_t a = arrayof({{0, 3}}, tid_aimprobe);
    kvntest::probe_t hot(7);
    std::uint32_t const at = 1;
    // The probe is stored before throwon is set, since copying a probe of value 7 raises from then
    // on.
    a.setelt(rvalue_t(&hot, tid_aimprobe), &at);
    kvntest::probe_t::throwon = 7;
    // Copying the holder only adds a reference and builds no probe, so this line does not raise.
    array_t b(a);
    // The shared block cannot be copied, so nothing changes.
    EXPECT_THROW(b.setbounds(1, 0, 5), std::runtime_error);
    EXPECT_EQ(a.getaddr(), b.getaddr());
    EXPECT_EQ(4u, b.getcapacity());
    kvntest::probe_t::throwon = INT_MIN;
    // Joining copies the other's elements: a copy that fails leaves the
    // holder's array as it was.
    array_t c = arrayof({{0, 1}}, tid_aimprobe);
    kvntest::probe_t::throwon = 7;
    EXPECT_THROW(c.annex(a), std::runtime_error);
    // The probe before the failing one may already have been copied; TearDown() finds it if it was
    // not destroyed again.
    EXPECT_EQ(2u, c.getcapacity());
}

}  // namespace
