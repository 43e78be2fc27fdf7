// The store's reshaping and nesting: shape queries, transposition and axis
// permutation, windows (take, drop), fences and partitions, enclosing,
// disclosing and razing, and adding or removing dimensions.
#include <gtest/gtest.h>

#include "adt/containers/adtarr.h"
#include "adt/containers/adtuni.h"
#include "arraykit.h"
#include "support/kvntest.h"
#include "support/valuekit.h"

using namespace kvn;
using kvntest::arrayof;
using kvntest::bounds_t;
using kvntest::boundsof;
using kvntest::cellat;
using kvntest::intarray;
using kvntest::ints_t;
using kvntest::intsof;
using kvntest::shapeof;
using kvntest::words_t;

namespace {

using kvntest::nil;

// The rows of a shape as bound pairs.
bounds_t rowsof(array_t const & shape) {
    bounds_t rows;
    // A shape is read here as pairs of words in storage order. getaddr raises err_empty on an
    // array without data, so the shape passed in must hold at least one row.
    auto const * w = static_cast<xword_t const *>(shape.getaddr());
    // Row i sits at words 2i (lower bound) and 2i + 1 (upper bound); i counts storage positions,
    // so the lower bound of the shape array itself does not matter.
    for (std::uint32_t i = 0; i < shape.getscope(1); ++i) rows.push_back({w[2 * i], w[2 * i + 1]});
    return rows;
}

// A one-dimensional nested array holding the given arrays (an empty one for
// an empty element).
array_t nestof(std::vector<array_t> const & cells) {
    // The upper bound is the count less one, so an empty list would wrap it to 0xFFFFFFFF. Callers
    // pass at least one cell, using array_t() where an empty element is wanted.
    array_t n = arrayof({{0, std::uint32_t(cells.size()) - 1}}, tid_array);
    // setelt reads one index for each dimension through the pointer; with a single dimension
    // starting at 0, the address of the loop counter is enough.
    for (std::uint32_t i = 0; i < cells.size(); ++i) n.setelt(rvalue_t(cells[i]), &i);
    return n;
}

// The numbers 1 to n. Filled in storage order, the element at position p holds p + 1, so an
// expected list shows directly which source element landed where.
ints_t iota(int n) {
    ints_t v;
    for (int i = 1; i <= n; ++i) v.push_back(i);
    return v;
}

// ---- shape queries ---------------------------------------------------------------

TEST(ArrayShape, ShapeAndFrameListBounds) {
    array_t a = intarray({{1, 2}, {0, 3}, {5, 5}});
    // getshape(k) leaves out the first k dimensions and getframe(k) keeps the first k, so the two
    // split the bounds at the same point: getshape(1) starts at {0, 3}, getframe(2) ends with it.
    EXPECT_EQ((bounds_t{{0, 3}, {5, 5}}), rowsof(a.getshape(1)));
    EXPECT_EQ((bounds_t{{1, 2}, {0, 3}, {5, 5}}), rowsof(a.getshape(0)));
    // With the whole list skipped, or a frame of 0, the answer is one row {0, 0} and not an empty
    // shape. A frame count past the last dimension is cut to the three there are.
    EXPECT_EQ((bounds_t{{0, 0}}), rowsof(a.getshape(3)));
    EXPECT_EQ((bounds_t{{1, 2}, {0, 3}}), rowsof(a.getframe(2)));
    EXPECT_EQ((bounds_t{{1, 2}, {0, 3}, {5, 5}}), rowsof(a.getframe(9)));
    EXPECT_EQ((bounds_t{{0, 0}}), rowsof(a.getframe(0)));
    EXPECT_RAISES(err_empty, array_t().getshape(0));
}

TEST(ArrayShape, ShadeEnvelopesTheElements) {
    // Each dimension takes the bounds of the element with the largest scope there. In dimension 1
    // the scopes are 2, 3 and 2, so {3, 5} wins; in dimension 2 only {0, 0} and {2, 4} compete,
    // and {2, 4} wins with scope 3. The empty element adds nothing.
    array_t n = nestof({intarray({{0, 1}}), intarray({{3, 5}, {0, 0}}), array_t(), intarray({{1, 2}, {2, 4}})});
    // Ties keep the earlier element; scopes of 1 keep {0, 0}.
    EXPECT_EQ((bounds_t{{3, 5}, {2, 4}}), rowsof(n.getshade()));
    // With no element holding data there are no bounds to report. The result still has the two
    // columns of a shape, with nil as the upper bound of its rows.
    array_t none = nestof({array_t(), array_t()});
    array_t shade = none.getshade();
    EXPECT_EQ((bounds_t{{0, nil}, {0, 1}}), boundsof(shade));
    // An array that is not nested has no elements to envelope, so the shade is an empty array and
    // nothing is raised.
    EXPECT_FALSE(intarray({{0, 1}}).getshade().hasdata());
}

TEST(ArrayShape, PacketIsOneItemAlongDimensionOne) {
    array_t a = intarray({{2, 4}, {0, 1}}, iota(6));
    // The argument is an offset from the lower bound, not an index: offset 1 in {2, 4} is index 3,
    // the row holding 3 and 4. The first dimension then falls away.
    array_t p = a.getpacket(1);
    EXPECT_EQ((bounds_t{{0, 1}}), boundsof(p));
    EXPECT_EQ((ints_t{3, 4}), intsof(p));
    array_t line = intarray({{2, 4}}, {7, 8, 9});
    // A line has no second dimension to fall back on, so the packet keeps its own index as bounds:
    // lower bound 2 plus offset 2 gives {4, 4}. Offset 3 equals the scope and is refused.
    array_t one = line.getpacket(2);
    EXPECT_EQ((bounds_t{{4, 4}}), boundsof(one));
    EXPECT_EQ((ints_t{9}), intsof(one));
    EXPECT_RAISES(err_bounds, line.getpacket(3));
    EXPECT_RAISES(err_bounds, intarray({{nil, nil}}).getpacket(1));
}

// ---- transposition ---------------------------------------------------------------

TEST(ArrayShape, TransposeReversesDimensions) {
    array_t a = intarray({{0, 1}, {1, 3}}, iota(6));
    // The rows 1 2 3 and 4 5 6 become the columns of the result, and each dimension carries its
    // bounds along, so {1, 3} now comes first. The source is left as it was.
    array_t t = a.transpose();
    EXPECT_EQ((bounds_t{{1, 3}, {0, 1}}), boundsof(t));
    EXPECT_EQ((ints_t{1, 4, 2, 5, 3, 6}), intsof(t));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 6}), intsof(a));
    EXPECT_FALSE(array_t().transpose().hasdata());
}

TEST(ArrayShape, OneDimensionalArraysAreSharedNotCopied) {
    array_t a = intarray({{0, 2}}, {1, 2, 3});
    array_t t = a.transpose();
    EXPECT_EQ(a.getaddr(), t.getaddr());
    // Dimension 7 does not exist, yet nothing is raised: with one dimension there is nothing to
    // permute, and the array is shared whatever the permutation says.
    array_t c = a.commutate(words_t{7}.series());
    EXPECT_EQ(a.getaddr(), c.getaddr());
    array_t f = a.fence(1, false);
    EXPECT_EQ(a.getaddr(), f.getaddr());
    // The four holders of the block are a, t, c and f.
    EXPECT_EQ(4u, a.getrefc());
}

TEST(ArrayShape, CommutatePermutesDimensions) {
    // With scopes 2, 3 and 4, the element at (i, j, k) holds 12i + 4j + k + 1, which gives the
    // expected values below: (1, 2, 3) holds 24 and (0, 2, 1) holds 10.
    array_t a = intarray({{0, 1}, {0, 2}, {0, 3}}, iota(24));
    // Result dimension j takes source dimension perm[j].
    array_t c = a.commutate(words_t{3, 1, 2}.series());
    EXPECT_EQ((bounds_t{{0, 3}, {0, 1}, {0, 2}}), boundsof(c));
    // Source (i, j, k) lands at (k, i, j).
    std::uint32_t const at[3] = {3, 1, 2};
    EXPECT_EQ(24, static_cast<std::int32_t const &>(c.getelt(at)));
    std::uint32_t const at2[3] = {1, 0, 2};
    EXPECT_EQ(10, static_cast<std::int32_t const &>(c.getelt(at2)));
    // The list must name each dimension once: a repeated 1 is refused, and so is a list of two for
    // three dimensions.
    EXPECT_RAISES(err_shape, a.commutate(words_t{1, 1, 2}.series()));
    EXPECT_RAISES(err_shape, a.commutate(words_t{1, 2}.series()));
    // The reversed order is the transpose.
    ints_t const reversed = intsof(a.commutate(words_t{3, 2, 1}.series()));
    EXPECT_EQ(intsof(a.transpose()), reversed);
    // In the reversed order i moves fastest, then j. Steps of 12 and 4 give 1, 13, then 5, 17,
    // then 9, 21.
    EXPECT_EQ((ints_t{1, 13, 5, 17, 9, 21}), ints_t(reversed.begin(), reversed.begin() + 6));
}

// ---- windows -------------------------------------------------------------------

TEST(ArrayShape, TakeCopiesByIndexAndPads) {
    array_t a = intarray({{0, 2}, {0, 2}}, iota(9));
    // The window may reach past the source. Rows 0 to 2 give their first two columns, and rows 3
    // and 4, which the source lacks, are filled with zeros.
    array_t t = a.take(shapeof({{0, 4}, {0, 1}}));
    EXPECT_EQ((bounds_t{{0, 4}, {0, 1}}), boundsof(t));
    EXPECT_EQ((ints_t{1, 2, 4, 5, 7, 8, 0, 0, 0, 0}), intsof(t));
    array_t offsets = arrayof({{0, 0}}, tid_xword);
    xword_t const one = 1;
    std::uint32_t const at = 0;
    offsets.setelt(rvalue_t(one), &at);
    // The offset moves the source down one row: result row r takes source row r - 1. Rows 0 and 4
    // then have no source and are zero. The offset list covers the first dimension only, so the
    // columns do not move.
    array_t moved = a.take(shapeof({{0, 4}, {0, 1}}), offsets);
    EXPECT_EQ((ints_t{0, 0, 1, 2, 4, 5, 7, 8, 0, 0}), intsof(moved));
    // Only the dimensions the shape names change; the others keep theirs.
    array_t rows = a.take(shapeof({{1, 1}}));
    EXPECT_EQ((bounds_t{{1, 1}, {0, 2}}), boundsof(rows));
    EXPECT_EQ((ints_t{4, 5, 6}), intsof(rows));
    // Three rows for a two-dimensional array name a dimension that is not there. In the next two
    // checks the bounds or offsets are int4 elements, and a list that is not of xword elements is
    // refused.
    EXPECT_RAISES(err_index, a.take(shapeof({{0, 1}, {0, 1}, {0, 1}})));
    EXPECT_RAISES(err_shape, a.take(intarray({{0, 1}})));
    EXPECT_RAISES(err_shape, a.take(shapeof({{0, 1}}), intarray({{0, 0}})));
}

TEST(ArrayShape, DropResetsOrRefillsAWindow) {
    array_t a = intarray({{0, 2}, {0, 2}}, iota(9));
    // The copy shares the block with a, so the check on keep shows that drop writes to a private
    // block.
    array_t keep(a);
    a.drop(shapeof({{1, 1}}));
    EXPECT_EQ((ints_t{1, 2, 3, 0, 0, 0, 7, 8, 9}), intsof(a));
    EXPECT_EQ(iota(9), intsof(keep));
    array_t b = intarray({{0, 2}, {0, 2}}, iota(9));
    // The two fill values are used over and over in storage order: the window has 3 x 2 cells, and
    // each row receives -1 and -2.
    b.drop(shapeof({{0, 2}, {1, 2}}), intarray({{0, 1}}, {-1, -2}));
    EXPECT_EQ((ints_t{1, -1, -2, 4, -1, -2, 7, -1, -2}), intsof(b));
    // A row whose upper bound is below its lower bound selects nothing.
    b.drop(shapeof({{2, 1}}));
    EXPECT_EQ((ints_t{1, -1, -2, 4, -1, -2, 7, -1, -2}), intsof(b));
    // The refill must have the element type of the target.
    EXPECT_RAISES(err_type, b.drop(shapeof({{0, 0}}), arrayof({{0, 0}}, tid_word4)));
    array_t empty;
    // Dropping from an empty array does nothing and raises nothing, and the array stays empty.
    empty.drop(shapeof({{0, 0}}));
    EXPECT_FALSE(empty.hasdata());
}

// ---- fences and partitions ---------------------------------------------------------

TEST(ArrayShape, FencesSplitIntoSlicesOrLines) {
    array_t a = intarray({{0, 1}, {1, 3}}, iota(6));
    // Without lines, the result has one cell for each index of dimension 2, and a cell keeps the
    // other dimension. cellat counts by storage position, so position 1 is index 2, the column 2,
    // 5.
    array_t slices = a.fence(2, false);
    EXPECT_EQ(tid_array, slices.gettypeid());
    EXPECT_EQ((bounds_t{{1, 3}}), boundsof(slices));
    EXPECT_EQ((ints_t{2, 5}), intsof(cellat(slices, 1)));
    EXPECT_EQ((bounds_t{{0, 1}}), boundsof(cellat(slices, 1)));
    // With lines the roles swap: a cell runs along dimension 2, and the outer array keeps
    // dimension 1.
    array_t lines = a.fence(2, true);
    EXPECT_EQ((bounds_t{{0, 1}}), boundsof(lines));
    EXPECT_EQ((ints_t{4, 5, 6}), intsof(cellat(lines, 1)));
    EXPECT_EQ((bounds_t{{1, 3}}), boundsof(cellat(lines, 1)));
    EXPECT_EQ(1u, lines.getdepth());
    EXPECT_EQ(tid_int4, lines.getencltypeid());
    EXPECT_RAISES(err_index, a.fence(3, true));
}

TEST(ArrayShape, PartitionsFollowTheMask) {
    array_t a = intarray({{0, 1}, {0, 5}}, iota(12));
    // A cell goes on while the mask does not fall, and a zero leaves its column out. Here 1, 1, 2
    // keep columns 0 to 2 together, 0 drops the 4, 3 opens a cell for the 5, and the fall to 1
    // opens another for the 6. The second row is cut the same way.
    array_t p = a.partvert(2, words_t{1, 1, 2, 0, 3, 1}.series());
    EXPECT_EQ((bounds_t{{0, 1}, {0, 2}}), boundsof(p));
    EXPECT_EQ((ints_t{1, 2, 3}), intsof(cellat(p, 0)));
    EXPECT_EQ((ints_t{5}), intsof(cellat(p, 1)));
    EXPECT_EQ((ints_t{6}), intsof(cellat(p, 2)));
    EXPECT_EQ((ints_t{7, 8, 9}), intsof(cellat(p, 3)));
    EXPECT_EQ((ints_t{12}), intsof(cellat(p, 5)));

    // This mask has one entry for each index of dimension 1, not of dimension 2. Row 0 is kept and
    // row 1 dropped, so the six columns come first in the result, each with a single cell of one
    // element.
    array_t h = a.parthorz(2, words_t{1, 0}.series());
    EXPECT_EQ((bounds_t{{0, 5}, {0, 0}}), boundsof(h));
    EXPECT_EQ((ints_t{3}), intsof(cellat(h, 2)));

    // A mask of zeros would leave no partition at all, which is an error and not an empty result.
    // The other two masks have the wrong length for the dimension they run over.
    EXPECT_RAISES(err_shape, a.partvert(2, words_t{0, 0, 0, 0, 0, 0}.series()));
    EXPECT_RAISES(err_shape, a.partvert(2, words_t{1, 2}.series()));
    EXPECT_RAISES(err_shape, a.parthorz(2, words_t{1, 2, 3}.series()));
}

// ---- enclosing and disclosing --------------------------------------------------------

TEST(ArrayShape, EncloseWholeThenDiscloseGivesTheElementsBack) {
    array_t a = intarray({{0, 1}, {0, 2}}, iota(6));
    // Kept to compare addresses after the enclosing; it is never read through.
    void const * storage = a.getaddr();
    a.enclose(0);
    EXPECT_EQ((bounds_t{{0, 0}}), boundsof(a));
    EXPECT_EQ(tid_array, a.gettypeid());
    // The block moved into the element; nothing was copied.
    EXPECT_EQ(storage, cellat(a, 0).getaddr());
    // The new dimensions go behind the outer one, so the {0, 0} of the enclosing array stays in
    // front and the result has three dimensions.
    a.disclose(shapeof({{0, 1}, {0, 2}}));
    EXPECT_EQ((bounds_t{{0, 0}, {0, 1}, {0, 2}}), boundsof(a));
    EXPECT_EQ(iota(6), intsof(a));
}

TEST(ArrayShape, EncloseAFrameOrEveryAtom) {
    array_t a = intarray({{0, 1}, {0, 2}}, iota(6));
    array_t f(a);
    // The argument is the number of leading dimensions that stay outside: 1 leaves the rows as the
    // frame with a line in each cell, 2 leaves one element in each cell, and 3 is more than the
    // array has.
    f.enclose(1);
    EXPECT_EQ((bounds_t{{0, 1}}), boundsof(f));
    EXPECT_EQ((ints_t{4, 5, 6}), intsof(cellat(f, 1)));
    EXPECT_EQ((bounds_t{{0, 2}}), boundsof(cellat(f, 1)));
    array_t atoms(a);
    atoms.enclose(2);
    EXPECT_EQ((bounds_t{{0, 1}, {0, 2}}), boundsof(atoms));
    EXPECT_EQ((ints_t{5}), intsof(cellat(atoms, 4)));
    EXPECT_EQ(iota(6), intsof(a));
    EXPECT_RAISES(err_index, a.enclose(3));
    // Encasing a nested array leaves it alone.
    atoms.encase(1);
    EXPECT_EQ((bounds_t{{0, 1}, {0, 2}}), boundsof(atoms));
    EXPECT_EQ(2u, atoms.getdepth() + 1);
}

TEST(ArrayShape, DiscloseCutsAndPadsCells) {
    array_t n = nestof({intarray({{0, 3}}, {1, 2, 3, 4}), array_t(), intarray({{0, 0}}, {9})});
    // Each cell is fitted to two elements: the first loses 3 and 4, the empty one becomes two
    // zeros, and the 9 is followed by a zero.
    n.disclose(shapeof({{0, 1}}));
    EXPECT_EQ((bounds_t{{0, 2}, {0, 1}}), boundsof(n));
    EXPECT_EQ((ints_t{1, 2, 0, 0, 9, 0}), intsof(n));
    EXPECT_RAISES(err_shape, nestof({intarray({{0, 0}})}).disclose(intarray({{0, 1}})));
    // An upper bound below its lower bound is an error here, while drop takes the same row as an
    // empty selection.
    EXPECT_RAISES(err_bounds, nestof({intarray({{0, 0}})}).disclose(shapeof({{2, 1}})));
    // Nothing to disclose: the array stays as it is.
    array_t plain = intarray({{0, 1}}, {1, 2});
    // An array that is not nested returns before the shape is looked at: this int4 shape was
    // refused above for a nested one.
    plain.disclose(intarray({{0, 1}}));
    EXPECT_EQ((ints_t{1, 2}), intsof(plain));
}

TEST(ArrayShape, DiscloseOfMixedTypesGivesUnions) {
    array_t s = arrayof({{0, 0}}, tid_string);
    string_t const word = kvntest::str("ab");
    std::uint32_t const at = 0;
    s.setelt(rvalue_t(word), &at);
    array_t n = nestof({intarray({{0, 0}}, {5}), s});
    EXPECT_EQ(tid_union, n.getencltypeid());
    n.disclose(shapeof({{0, 0}}));
    EXPECT_EQ(tid_union, n.gettypeid());
    std::uint32_t const first[2] = {0, 0};
    std::uint32_t const second[2] = {1, 0};
    // The elements are now unions, so a value is reached in two steps: the element as a union_t,
    // then getvalue() for what it holds.
    union_t const & u0 = n.getelt(first);
    union_t const & u1 = n.getelt(second);
    EXPECT_EQ(5, static_cast<std::int32_t const &>(u0.getvalue()));
    EXPECT_TRUE(static_cast<string_t const &>(u1.getvalue()) == word);
}

TEST(ArrayShape, RazeRunsEveryAtomDepthFirst) {
    array_t inner = nestof({intarray({{0, 1}}, {3, 4})});
    // The inner array adds the second level of nesting. Razing takes 1, 2, then descends for 3, 4,
    // passes the empty element by, and ends with 5. The result starts at 0 whatever bounds the
    // cells had.
    array_t n = nestof({intarray({{0, 1}}, {1, 2}), inner, array_t(), intarray({{5, 5}}, {5})});
    EXPECT_EQ(2u, n.getdepth());
    n.raze();
    EXPECT_EQ((bounds_t{{0, 4}}), boundsof(n));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5}), intsof(n));

    array_t s = arrayof({{0, 0}}, tid_string);
    array_t mixed = nestof({intarray({{0, 0}}, {7}), s});
    mixed.raze();
    EXPECT_EQ(tid_union, mixed.gettypeid());
    // The string array was never assigned to, but its one element still counts as an atom.
    EXPECT_EQ(2u, mixed.getcapacity());

    array_t empties = nestof({array_t(), array_t()});
    empties.raze();
    EXPECT_FALSE(empties.hasdata());

    // Without nesting only the dimensions are flattened, and the lower bound of the first one
    // stays: four elements from 1 give {1, 4}.
    array_t flat = intarray({{1, 2}, {0, 1}}, iota(4));
    flat.raze();
    EXPECT_EQ((bounds_t{{1, 4}}), boundsof(flat));
}

// ---- dimensions ----------------------------------------------------------------

TEST(ArrayShape, RavelWaiveAndAtomizeRelabelTheSameElements) {
    array_t a = intarray({{1, 2}, {0, 4}}, iota(10));
    // The single dimension that results keeps the first lower bound, so ten elements run from 1 to
    // 10.
    a.ravel();
    EXPECT_EQ((bounds_t{{1, 10}}), boundsof(a));
    EXPECT_EQ(iota(10), intsof(a));
    a.waive();
    EXPECT_EQ((bounds_t{{1, 10}, {0, 0}}), boundsof(a));
    array_t c = intarray({{0, 1}, {3, 4}, {0, 2}}, iota(12));
    // With a single dimension waive added {0, 0} at the end; with three it merges the last two.
    // Scopes 2 and 3 give six indices from lower bound 3, hence {3, 8}.
    c.waive();
    EXPECT_EQ((bounds_t{{0, 1}, {3, 8}}), boundsof(c));
    EXPECT_EQ(iota(12), intsof(c));
    c.atomize();
    EXPECT_EQ((bounds_t{{0, 0}, {0, 1}, {3, 8}}), boundsof(c));
    // atomize puts {0, 0} in front of an array of several elements, but an array of one element
    // stays as it is.
    array_t one = intarray({{4, 4}}, {1});
    one.atomize();
    EXPECT_EQ((bounds_t{{4, 4}}), boundsof(one));
    // A run of indices that would pass 0xFFFFFFFF is refused.
    array_t high = intarray({{0xFFFFFFF0u, 0xFFFFFFF1u}, {0, 9}});
    // Twenty elements from 0xFFFFFFF0 would end at 0x100000003, past the last 32-bit index. The
    // amplitude is still 2 afterwards, so the check comes before any change.
    EXPECT_RAISES(err_bounds, high.ravel());
    EXPECT_EQ(2u, high.getamplitude());
}

TEST(ArrayShape, AmplifyAddsDimensionsAtTheEndOrInside) {
    array_t a = intarray({{0, 1}}, {1, 2});
    // The block is extended at its end and the old elements keep their storage positions: 2 moves
    // from index 1 to (0, 1), not to (1, 0), and the second row is zero.
    a.amplify(shapeof({{0, 1}}));
    EXPECT_EQ((bounds_t{{0, 1}, {0, 1}}), boundsof(a));
    EXPECT_EQ((ints_t{1, 2, 0, 0}), intsof(a));
    // The position counts from 1 and names the dimension the new one goes in front of. With three
    // dimensions after this call, 4 and 0 are both refused.
    a.amplify(1, shapeof({{5, 5}}));
    EXPECT_EQ((bounds_t{{5, 5}, {0, 1}, {0, 1}}), boundsof(a));
    EXPECT_RAISES(err_index, a.amplify(4, shapeof({{0, 0}})));
    EXPECT_RAISES(err_index, a.amplify(0, shapeof({{0, 0}})));
    EXPECT_RAISES(err_bounds, a.amplify(shapeof({{1, 0}})));
    EXPECT_RAISES(err_shape, a.amplify(intarray({{0, 0}})));
}

TEST(ArrayShape, AbridgeRemovesDimensions) {
    array_t a = intarray({{0, 1}, {0, 2}, {0, 3}}, iota(24));
    array_t b(a);
    // Taking out the middle dimension leaves 2 x 4 elements. They are the first eight in storage
    // order, not a slice of the source.
    a.abridge(2, 1);
    EXPECT_EQ((bounds_t{{0, 1}, {0, 3}}), boundsof(a));
    EXPECT_EQ(iota(8), intsof(a));
    // The count must be at least 1, and the position and count together must stay within the two
    // dimensions left.
    EXPECT_RAISES(err_index, a.abridge(2, 0));
    EXPECT_RAISES(err_index, a.abridge(2, 2));
    EXPECT_RAISES(err_index, a.abridge(3, 1));
    // Removing all three dimensions leaves an empty array and raises nothing.
    b.abridge(1, 3);
    EXPECT_FALSE(b.hasdata());
}

TEST(ArrayShape, NestedValuesCannotHoldThemselves) {
    array_t n = nestof({intarray({{0, 0}}), intarray({{0, 0}})});
    std::uint32_t const at = 0;
    // Storing n in its own element would make its block hold itself, so it is refused with
    // err_state before anything is written.
    EXPECT_RAISES(err_state, n.setelt(rvalue_t(n), &at));
    array_t copy(n);
    // A copy shares the block; the change goes to a private one, which
    // then holds the shared original.
    n.setelt(rvalue_t(copy), &at);
    EXPECT_EQ(2u, n.getdepth());
    EXPECT_EQ(1u, copy.getdepth());
}

}  // namespace
