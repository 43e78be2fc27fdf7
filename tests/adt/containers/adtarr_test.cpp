// array_t: the empty array and the checks in front of the store, joins with
// empty operands, element access, sorting and searching, comparison, and
// the descriptor row of the array classes.
#include <gtest/gtest.h>

#include <new>

#include "adt/containers/adtarr.h"
#include "adt/containers/adtvec.h"
#include "adt/handles/adtref.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "arraykit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::arrayof;
using kvntest::bounds_t;
using kvntest::intarray;
using kvntest::ints_t;
using kvntest::intsof;

namespace {

TEST(Array, AnEmptyArrayAnswersZeroAndRefusesBounds) {
    array_t a;
    EXPECT_FALSE(a.hasdata());
    EXPECT_EQ(0u, a.getcapacity());
    // On an empty array the scope of dimension 1 is 0, but its bounds raise err_index. An array
    // with data raises for the scope too when the dimension does not exist, as the last check
    // shows.
    EXPECT_EQ(0u, a.getscope(1));
    EXPECT_EQ(0u, a.getamplitude());
    EXPECT_EQ(tid_none, a.gettypeid());
    EXPECT_TRUE(a.hastype(tid_none));
    EXPECT_RAISES(err_index, a.getubound(1));
    EXPECT_RAISES(err_index, a.getlbound(1));
    EXPECT_RAISES(err_index, a.chkdimension(1));
    EXPECT_RAISES(err_empty, a.chkhasdata());
    EXPECT_RAISES(err_empty, a.getaddr());
    EXPECT_RAISES(err_empty, a.ravel());
    EXPECT_RAISES(err_index, a.insert(1, 0, 1));
    // Called bare because it returns nothing to compare; if it raised, the test would fail.
    a.chkhasnodata();
    EXPECT_RAISES(err_state, intarray({{0, 0}}).chkhasnodata());
    EXPECT_RAISES(err_index, intarray({{0, 0}}).getscope(2));
}

TEST(Array, TraitsCompareTypesAndInnerBounds) {
    array_t a = intarray({{0, 2}, {1, 2}});
    // The bounds of the first dimension do not count, so {5, 9} matches {0, 2}. The element type
    // and the bounds of the other dimensions must agree.
    EXPECT_TRUE(a.hastraits(intarray({{5, 9}, {1, 2}})));
    EXPECT_FALSE(a.hastraits(intarray({{0, 2}, {0, 1}})));
    EXPECT_FALSE(a.hastraits(array_t()));
    EXPECT_TRUE(array_t().hastraits(array_t()));
    EXPECT_RAISES(err_traits, a.chkhastraits(arrayof({{0, 2}, {1, 2}}, tid_word4)));
    EXPECT_TRUE(a.hasmoredim(intarray({{0, 0}})));
    // The comparison is strict: an array has no more dimensions than itself.
    EXPECT_FALSE(a.hasmoredim(a));
    EXPECT_RAISES(err_type, a.chkhastype(tid_word4));
}

TEST(Array, AJoinOnAnEmptyArraySharesTheOther) {
    array_t x = intarray({{0, 1}}, {1, 2});
    array_t a;
    // With nothing to join to, a takes over the block of x, as the equal addresses show. The
    // setelt below must then detach a first, or x would change as well.
    a.append(x);
    EXPECT_EQ(x.getaddr(), a.getaddr());
    std::int32_t const nine = 9;
    std::uint32_t const at = 0;
    a.setelt(rvalue_t(nine), &at);
    EXPECT_EQ((ints_t{1, 2}), intsof(x));
    EXPECT_EQ((ints_t{9, 2}), intsof(a));
    array_t b;
    b += x;
    EXPECT_EQ(x.getaddr(), b.getaddr());
}

TEST(Array, SetEltChecksTypeAndIndex) {
    array_t a = intarray({{1, 2}});
    word4_t const w = 1;
    std::uint32_t const in = 1;
    std::uint32_t const out = 3;
    // The index is valid here, so only the type can be at fault; the next check has the right type
    // and an index one past the upper bound.
    EXPECT_RAISES(err_type, a.setelt(rvalue_t(w), &in));
    std::int32_t const v = 4;
    EXPECT_RAISES(err_bounds, a.setelt(rvalue_t(v), &out));
    EXPECT_RAISES(err_empty, array_t().setelt(rvalue_t(v), &in));
    EXPECT_RAISES(err_empty, array_t().getelt(&in));
}

TEST(Array, SortIsAHeapSortInStorageOrder) {
    EXPECT_FALSE(array_t().sort(sod_increasing));
    array_t one = intarray({{0, 0}}, {3});
    // False means there was nothing to sort. Two equal elements still give true, so the result
    // tells that a sort ran, not that anything moved.
    EXPECT_FALSE(one.sort(sod_increasing));
    array_t two = intarray({{0, 1}}, {3, 3});
    EXPECT_TRUE(two.sort(sod_increasing));
    ints_t const v{5, 3, 9, 1, 1, 8, 2, 7, 0, 6};
    // Dimensions play no part: the ten elements are sorted as one run across both rows. keep
    // shares the block and must still show the old order at the end.
    array_t up = intarray({{0, 1}, {0, 4}}, v);
    array_t keep(up);
    EXPECT_TRUE(up.sort(sod_increasing));
    EXPECT_EQ((ints_t{0, 1, 1, 2, 3, 5, 6, 7, 8, 9}), intsof(up));
    array_t down = intarray({{0, 9}}, v);
    EXPECT_TRUE(down.sort(sod_decreasing));
    EXPECT_EQ((ints_t{9, 8, 7, 6, 5, 3, 2, 1, 1, 0}), intsof(down));
    EXPECT_EQ(v, intsof(keep));
    // Counted in 32 bits, the indices from 0 to 0xFFFFFFFF wrap to 0, and sort answers false.
    EXPECT_FALSE(arrayof({{0, 0xFFFFFFFFu}}, tid_int4).sort(sod_increasing));
}

TEST(Array, SearchOneByOneOrByHalves) {
    array_t a = intarray({{0, 1}, {1, 3}}, {4, 7, 2, 7, 9, 1});
    std::int32_t const seven = 7;
    std::uint32_t idx[2] = {0, 1};
    // The index is both input and output: the search starts at it and leaves the position found in
    // it. From (0, 1), which holds 4, the first 7 is at (0, 2).
    EXPECT_TRUE(a.search(rvalue_t(seven), sod_none, idx));
    EXPECT_EQ(0u, idx[0]);
    EXPECT_EQ(2u, idx[1]);
    std::uint32_t later[2] = {0, 3};
    // Starting at (0, 3), the last element of row 0, the search runs on in storage order and finds
    // the 7 at (1, 1).
    EXPECT_TRUE(a.search(rvalue_t(seven), sod_none, later));
    EXPECT_EQ(1u, later[0]);
    EXPECT_EQ(1u, later[1]);
    std::int32_t const absent = 5;
    std::uint32_t start[2] = {0, 1};
    // A search that fails leaves the start index unchanged.
    EXPECT_FALSE(a.search(rvalue_t(absent), sod_none, start));
    EXPECT_EQ(0u, start[0]);
    EXPECT_EQ(1u, start[1]);

    ints_t sorted;
    for (int i = 0; i < 50; ++i) sorted.push_back(i * 2);
    // Fifty even numbers lie at indices 10 to 59, so value v is at 10 + v / 2. The values looked
    // for include both ends.
    array_t up = intarray({{10, 59}}, sorted);
    for (std::int32_t want : {0, 2, 48, 98}) {
        std::uint32_t at = 10;
        EXPECT_TRUE(up.search(rvalue_t(want), sod_increasing, &at)) << want;
        EXPECT_EQ(10u + std::uint32_t(want / 2), at);
    }
    // One value below the first element, one between two elements and one above the last.
    for (std::int32_t miss : {-1, 3, 99}) {
        std::uint32_t at = 10;
        EXPECT_FALSE(up.search(rvalue_t(miss), sod_increasing, &at)) << miss;
    }
    array_t down(up);
    // Sorting detaches down from the block shared with up, which is searched again below in its
    // old order. In increasing order 10 is the sixth value, offset 5, so in decreasing order it
    // has offset 49 - 5 = 44.
    down.sort(sod_decreasing);
    std::uint32_t at = 10;
    std::int32_t const ten = 10;
    EXPECT_TRUE(down.search(rvalue_t(ten), sod_decreasing, &at));
    EXPECT_EQ(10u + 44u, at);
    // Between two positions.
    std::uint32_t from = 10, to = 12;
    std::int32_t const six = 6;
    // The value 6 is at index 13. An end of 12 stops just short of it and an end of 13 finds it,
    // so the end position is included.
    EXPECT_FALSE(up.search(rvalue_t(six), sod_none, &from, &to));
    to = 13;
    EXPECT_TRUE(up.search(rvalue_t(six), sod_none, &from, &to));
    EXPECT_EQ(13u, from);
    word4_t const w = 6;
    std::uint32_t pos = 10;
    EXPECT_RAISES(err_type, up.search(rvalue_t(w), sod_none, &pos));
    // One below the lower bound of 10, so the start itself is refused.
    std::uint32_t outside = 9;
    EXPECT_RAISES(err_bounds, up.search(rvalue_t(six), sod_none, &outside));
    // An empty array answers false without raising, whatever the start index is.
    EXPECT_FALSE(array_t().search(rvalue_t(six), sod_none, &pos));
}

TEST(Array, ComparisonPutsTheEmptyArrayFirst) {
    array_t a = intarray({{0, 1}}, {1, 2});
    EXPECT_EQ(cmp_lt, array_t().comparewith(a).getcmp());
    EXPECT_EQ(cmp_gt, a.comparewith(array_t()).getcmp());
    EXPECT_EQ(cmp_eq, array_t().comparewith(array_t()).getcmp());
    EXPECT_TRUE(array_t() == array_t());
    // The bounds differ but the elements agree, so the arrays are equal: equality does not look at
    // where the indices start.
    EXPECT_TRUE(a == intarray({{4, 5}}, {1, 2}));
    EXPECT_TRUE(a != intarray({{0, 1}}, {1, 3}));
    EXPECT_TRUE(a != array_t());
    // Through the descriptor arrays are not comparable.
    EXPECT_EQ(cmp_nd, array_t::compare(a, a).getcmp());
}

TEST(Array, NestedArraysKeepTheirElementsBlocks) {
    array_t cells = arrayof({{0, 1}}, tid_array);
    array_t x = intarray({{0, 2}}, {1, 2, 3});
    std::uint32_t const at = 1;
    // Storing an array in a cell shares its block and copies no elements, so the count of x goes
    // to 2.
    cells.setelt(rvalue_t(x), &at);
    EXPECT_EQ(2u, x.getrefc());
    array_t const & held = kvntest::cellat(cells, 1);
    EXPECT_EQ(x.getaddr(), held.getaddr());
    EXPECT_EQ(1u, cells.getdepth());
    // Destroying the outer array releases its cells, and the count of x falls back to 1. held
    // refers into cells and must not be used from here on.
    cells.destroy();
    EXPECT_EQ(1u, x.getrefc());
}

// ---- the descriptor rows -------------------------------------------------------------

TEST(ArrayDescriptors, RowsOfTheArrayClasses) {
    struct {
        typeid_t t;
        char const * name;
        typeid_t base;
        bool comparable;
        bool serializable;
    } const rows[] = {
        {tid_array, "array_t", tid_none, false, false},
        {tid_vector, "vector_t", tid_array, true, true},
        {tid_matrix, "matrix_t", tid_array, false, true},
        {tid_lattix, "lattix_t", tid_array, false, true},
    };
    for (auto const & r : rows) {
        SCOPED_TRACE(r.name);
        curator_t & c = curator_t::lookup(r.t);
        EXPECT_FALSE(c.memsetable());
        EXPECT_EQ(r.comparable, c.comparable());
        EXPECT_EQ(r.serializable, c.serializable());
        // The base types are listed from 0 and end with tid_none, so these two checks together say
        // that the class has one base or, for array_t, none.
        EXPECT_EQ(r.base, c.getbt(0));
        EXPECT_EQ(tid_none, c.getbt(1));
        EXPECT_TRUE(c.gettypename() == kvntest::str(r.name));
        // The handle type of a class has its id at a fixed distance from the class's own. Its base
        // is tid_ref, and it is serializable even where the class is not.
        curator_t & h = curator_t::lookup(typeid_t(r.t + tid_handle_offset));
        EXPECT_EQ(tid_ref, h.getbt(0));
        EXPECT_TRUE(h.serializable());
    }
    EXPECT_TRUE(curator_t::lookup(tid_array).isbaseof(tid_vector));
    EXPECT_TRUE(curator_t::lookup(tid_array).isbaseof(tid_lattix));
}

TEST(ArrayDescriptors, ElementsAreBuiltCopiedAndComparedByTheDescriptor) {
    curator_t & c = curator_t::lookup(tid_array);
    EXPECT_EQ(sizeof(array_t), c.geteltsz());
    // Raw bytes with the size and alignment of an array_t. No constructor or destructor runs for
    // them, so clonelt must build the element and dtorelt must end it.
    alignas(array_t) unsigned char raw[sizeof(array_t)];
    array_t const x = intarray({{0, 1}}, {1, 2});
    c.clonelt(raw, &x);
    // The object was built in a byte buffer, so std::launder is needed to get a pointer to it that
    // may be used.
    array_t & copy = *std::launder(reinterpret_cast<array_t *>(raw));
    EXPECT_EQ(x.getaddr(), copy.getaddr());
    // Arrays are not comparable through the descriptor, even to themselves.
    EXPECT_EQ(cmp_nd, c.testelts(sod_increasing, &copy, &x).getcmp());
    packetbuf_t pb(bo_big, true);
    // A type that is not serializable answers false and must leave the packet empty.
    EXPECT_FALSE(c.serialize(pb, rvalue_t(x), true));
    EXPECT_EQ(0u, pb.getsize());
    // This ends the copy's share of the block, which the count of x shows; copy must not be used
    // afterwards.
    c.dtorelt(raw);
    EXPECT_EQ(1u, x.getrefc());
    ref_t made = c.makeinstance(false);
    EXPECT_FALSE(made.isnil());
}

}  // namespace
