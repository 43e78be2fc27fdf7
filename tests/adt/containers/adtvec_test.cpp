// Vectors, matrices and lattices: the insert and remove tables of vectors,
// bounds changes, rows, columns and pages, walking a lattix by position, and
// the serialised forms with their checks of data from outside.
#include <gtest/gtest.h>

#include <vector>

#include "adt/containers/adtvec.h"
#include "adt/types/adtpkt.h"
#include "arraykit.h"
#include "bytekit.h"
#include "support/kvntest.h"
#include "support/listkit.h"
#include "support/valuekit.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;
using kvntest::ints_t;
using kvntest::intsof;
using kvntest::packetof;

namespace {

using kvntest::nil;

vector_t vecof(std::uint32_t lower, ints_t const & v) {
    vector_t x(lower, std::uint32_t(lower + v.size() - 1), tid_int4);
    for (std::uint32_t i = 0; i < v.size(); ++i) x.seteltat(lower + i, rvalue_t(v[i]));
    return x;
}

// a b c d e as 1 .. 5; a default is 0.
vector_t abcde() { return vecof(0, {1, 2, 3, 4, 5}); }

matrix_t matof(std::uint32_t rows, std::uint32_t cols) {
    matrix_t m(rows, cols, tid_int4);
    std::int32_t n = 0;
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c) m.seteltat(r, c, rvalue_t(++n));
    return m;
}

using kvntest::intof;

// ---- vectors ---------------------------------------------------------------------

TEST(Vector, RemoveAtTable) {
    struct {
        std::uint32_t at, n;
        ints_t want;
    } const cases[] = {
        {4, 1, {1, 2, 3, 4}}, {3, 1, {1, 2, 3, 5}}, {1, 2, {1, 4, 5}}, {0, 9, {}}, {0, 0, {1, 2, 3, 4, 5}}};
    for (auto const & c : cases) {
        vector_t v = abcde();
        v.removeat(c.at, c.n, false);
        EXPECT_EQ(c.want, intsof(v)) << c.at << "," << c.n;
    }
    vector_t kept = abcde();
    kept.removeat(1, 2, true);
    EXPECT_EQ((ints_t{1, 4, 5, 0, 0}), intsof(kept));
    kept.removeat(3, 9, true);
    EXPECT_EQ((ints_t{1, 4, 5, 0, 0}), intsof(kept));
    EXPECT_RAISES(err_index, kept.removeat(5, 1, false));
    EXPECT_RAISES(err_index, vecof(3, {1}).removeat(2, 1, false));
}

TEST(Vector, InsertAtTable) {
    struct {
        std::uint32_t at, n;
        bool keep;
        ints_t want;
    } const cases[] = {
        {2, 2, false, {1, 2, 0, 0, 3, 4, 5}}, {2, 2, true, {1, 2, 0, 0, 3}},     {5, 1, false, {1, 2, 3, 4, 5, 0}},
        {5, 1, true, {1, 2, 3, 4, 5}},        {0, 1, false, {0, 1, 2, 3, 4, 5}}, {0, 0, false, {1, 2, 3, 4, 5}},
    };
    for (auto const & c : cases) {
        vector_t v = abcde();
        v.insertat(c.at, c.n, c.keep);
        EXPECT_EQ(c.want, intsof(v)) << c.at << "," << c.n << "," << c.keep;
        EXPECT_EQ(0u, v.getlbound());
    }
    vector_t v = abcde();
    EXPECT_RAISES(err_index, v.insertat(6, 1, false));
    EXPECT_RAISES(err_index, v.insertat(4, 2, true));
    v.inserttail(1, false);
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 0}), intsof(v));
}

TEST(Vector, AnInsertBelowTheLowerBoundChangesNothing) {
    vector_t v = vecof(5, {1, 2, 3});
    EXPECT_RAISES(err_bounds, v.insertat(4, 2, false));
    EXPECT_EQ(3u, v.getcount());
    EXPECT_EQ(5u, v.getlbound());
    v.inserthead(1, false);
    EXPECT_EQ(5u, v.getlbound());
    EXPECT_EQ(8u, v.getubound());
    EXPECT_EQ((ints_t{0, 1, 2, 3}), intsof(v));
}

TEST(Vector, RemoveFromEitherEnd) {
    vector_t a = abcde();
    a.removehead(2, false);
    EXPECT_EQ((ints_t{3, 4, 5}), intsof(a));
    vector_t b = abcde();
    b.removehead(2, true);
    EXPECT_EQ((ints_t{3, 4, 5, 0, 0}), intsof(b));
    vector_t c = abcde();
    c.removetail(2, true);
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5}), intsof(c));
    c.removetail(2, false);
    EXPECT_EQ((ints_t{1, 2, 3}), intsof(c));
    c.remexcltail(false);
    EXPECT_EQ((ints_t{3}), intsof(c));
    vector_t d = abcde();
    d.remexclhead(false);
    EXPECT_EQ((ints_t{1}), intsof(d));
    d.removehead(5, false);
    EXPECT_FALSE(d.hasdata());
    vector_t e = abcde();
    e.removehead(5, true);
    EXPECT_EQ(5u, e.getcount());
}

TEST(Vector, CountsAndBounds) {
    vector_t v = abcde();
    v.setcount(0);
    EXPECT_EQ(0u, v.getcount());
    EXPECT_TRUE(v.isempty());
    EXPECT_RAISES(err_index, v.getlbound());
    EXPECT_RAISES(err_index, v.setcount(3));
    vector_t w = vecof(2, {1, 2, 3});
    w.setcount(5);
    EXPECT_EQ((ints_t{1, 2, 3, 0, 0}), intsof(w));
    EXPECT_EQ(6u, w.getubound());
    // Bounds keep elements by relative position.
    w.setlbound(0);
    EXPECT_EQ((ints_t{1, 2, 3, 0, 0, 0, 0}), intsof(w));
    w.setubound(1);
    EXPECT_EQ((ints_t{1, 2}), intsof(w));
    EXPECT_RAISES(err_bounds, w.setlbound(2));
    // A typed vector without elements.
    vector_t none(3, 2, tid_int4);
    EXPECT_TRUE(none.hasdata());
    EXPECT_EQ(0u, none.getcount());
    none.inserttail(2, false);
    EXPECT_EQ((ints_t{0, 0}), intsof(none));
    EXPECT_EQ(3u, none.getlbound());
}

TEST(Vector, ElementAccessChecksIndexAndType) {
    vector_t v = vecof(1, {7, 8});
    EXPECT_EQ(8, intof(v.geteltat(2)));
    EXPECT_RAISES(err_bounds, v.geteltat(0));
    EXPECT_RAISES(err_bounds, v.geteltat(3));
    EXPECT_RAISES(err_empty, vector_t().geteltat(0));
    word4_t w = 0;
    EXPECT_FALSE(v.geteltat(1, lvalue_t(w), true));
    EXPECT_RAISES(err_type, v.geteltat(1, lvalue_t(w), false));
    std::int32_t x = 0;
    EXPECT_TRUE(v.geteltat(1, lvalue_t(x), true));
    EXPECT_EQ(7, x);
    EXPECT_RAISES(err_type, v.seteltat(1, rvalue_t(w)));
    EXPECT_RAISES(err_index, v.chkindex(3));
    vector_t copy(v);
    static_cast<std::int32_t &>(v.geteltref(1)) = 5;
    EXPECT_EQ(5, intof(v.geteltat(1)));
    EXPECT_EQ(7, intof(copy.geteltat(1)));
}

// The in-line paths of a plain type: growth within the room and past it,
// room that held dropped elements, a shared block, refused values and
// widths of every plain size.
TEST(Vector, PlainAppendsAndAccessKeepTheGeneralResults) {
    vector_t v(0, 0xFFFFFFFFu, tid_int4);
    for (std::int32_t i = 0; i < 1000; ++i) {
        v.inserttail(1, false);
        v.seteltat(std::uint32_t(i), rvalue_t(i));
    }
    ASSERT_EQ(1000u, v.getcount());
    for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(std::int32_t(i), intof(v.geteltat(i))) << i;
    // Defaults added within the room after a drop are zero.
    v.removetail(10, false);
    v.inserttail(3, false);
    v.inserttail(1, false);
    EXPECT_EQ(994u, v.getcount());
    for (std::uint32_t i = 990; i < 994; ++i) EXPECT_EQ(0, intof(v.geteltat(i))) << i;
    EXPECT_EQ(989, intof(v.geteltat(989)));
    // A shared block is copied before it changes.
    vector_t copy(v);
    v.seteltat(0, rvalue_t(std::int32_t(-1)));
    v.inserttail(1, false);
    EXPECT_EQ(-1, intof(v.geteltat(0)));
    EXPECT_EQ(0, intof(copy.geteltat(0)));
    EXPECT_EQ(995u, v.getcount());
    EXPECT_EQ(994u, copy.getcount());
    // Refused: another type, a value without data, an index outside, an
    // upper bound that would pass 32 bits; each changes nothing.
    EXPECT_RAISES(err_type, v.seteltat(1, rvalue_t(word4_t(3))));
    EXPECT_RAISES(err_empty, v.seteltat(1, rvalue_t(nullptr, tid_int4)));
    EXPECT_RAISES(err_bounds, v.seteltat(995, rvalue_t(std::int32_t(3))));
    EXPECT_RAISES(err_bounds, v.geteltat(995));
    EXPECT_EQ(1, intof(v.geteltat(1)));
    // Sixteen elements' room, twelve of them up to the last index.
    vector_t top(0, 15, tid_int4);
    top.setbounds(0xFFFFFFF4u, 0xFFFFFFFFu);
    EXPECT_RAISES(err_bounds, top.inserttail(1, false));
    EXPECT_EQ(12u, top.getcount());
    // Every width of plain value.
    vector_t b(0, 1, tid_word1), h(0, 1, tid_int2), d(0, 1, tid_float8);
    b.seteltat(1, rvalue_t(word1_t(200)));
    h.seteltat(1, rvalue_t(std::int16_t(-300)));
    d.seteltat(1, rvalue_t(2.5));
    for (vector_t * x : {&b, &h, &d}) x->inserttail(1, false);
    EXPECT_EQ(200, static_cast<word1_t const &>(b.geteltat(1)));
    EXPECT_EQ(-300, static_cast<std::int16_t const &>(h.geteltat(1)));
    EXPECT_EQ(2.5, static_cast<double const &>(d.geteltat(1)));
    EXPECT_EQ(0.0, static_cast<double const &>(d.geteltat(2)));
    EXPECT_EQ(3u, b.getcount());
}

// Appends one at a time of every plain width, from an empty vector and
// from one whose room ends on a page border: the in-line growth stops at
// the room's last byte and the general growth takes over there.
template <class T>
void growsacrossapage(typeid_t t) {
    constexpr std::uint32_t page = 4096;
    constexpr std::uint32_t perpage = page / sizeof(T);
    auto valueat = [](std::uint32_t i) { return T(i % 97 + 1); };
    vector_t full(0, perpage - 1, t);
    for (std::uint32_t i = 0; i < perpage; ++i) full.seteltat(i, rvalue_t(valueat(i)));
    vector_t fresh(0, 0xFFFFFFFFu, t);
    for (vector_t * v : {&full, &fresh}) {
        std::uint32_t const from = v->getcount();
        for (std::uint32_t i = from; i < 3 * perpage + 5; ++i) {
            v->inserttail(1, false);
            ASSERT_EQ(T(0), static_cast<T const &>(v->geteltat(i))) << i;
            v->seteltat(i, rvalue_t(valueat(i)));
        }
        ASSERT_EQ(3 * perpage + 5, v->getcount());
        for (std::uint32_t i = 0; i < v->getcount(); ++i)
            ASSERT_EQ(valueat(i), static_cast<T const &>(v->geteltat(i))) << sizeof(T) << " " << i;
        EXPECT_RAISES(err_bounds, v->geteltat(3 * perpage + 5));
    }
}

TEST(Vector, PlainGrowthAcrossAPageBorderKeepsEveryElement) {
    growsacrossapage<word1_t>(tid_word1);
    growsacrossapage<std::int16_t>(tid_int2);
    growsacrossapage<std::int32_t>(tid_int4);
    growsacrossapage<double>(tid_float8);
}

// Reads by index at both ends of the 32-bit index range, where the
// relative index wraps, and on a shared block, which a read leaves shared
// and a refused write too.
TEST(Vector, ReadsByIndexCheckTheBoundsAndLeaveASharedBlockShared) {
    vector_t top = vecof(0xFFFFFFFDu, {4, 5, 6});
    EXPECT_EQ(4, intof(top.geteltat(0xFFFFFFFDu)));
    EXPECT_EQ(6, intof(top.geteltat(0xFFFFFFFFu)));
    for (std::uint32_t i : {0u, 1u, 0xFFFFFFFCu}) EXPECT_RAISES(err_bounds, top.geteltat(i)) << i;
    vector_t low = vecof(0, {1, 2});
    EXPECT_RAISES(err_bounds, low.geteltat(0xFFFFFFFFu));
    EXPECT_RAISES(err_bounds, low.geteltat(2));
    EXPECT_RAISES(err_type, static_cast<void>(static_cast<word4_t const &>(low.geteltat(0))));

    vector_t copy(low);
    std::int64_t sum = 0;
    for (std::uint32_t i = 0; i < 2; ++i) sum += intof(copy.geteltat(i));
    EXPECT_EQ(3, sum);
    EXPECT_EQ(2u, low.getrefc());
    EXPECT_RAISES(err_type, low.seteltat(0, rvalue_t(word4_t(9))));
    EXPECT_RAISES(err_bounds, low.seteltat(2, rvalue_t(std::int32_t(9))));
    EXPECT_EQ(2u, low.getrefc());
    low.seteltat(0, rvalue_t(std::int32_t(9)));
    EXPECT_EQ(1u, low.getrefc());
    EXPECT_EQ(1u, copy.getrefc());
    EXPECT_EQ(9, intof(low.geteltat(0)));
    EXPECT_EQ(1, intof(copy.geteltat(0)));
}

// The in-line read keeps its own copy of the lower bound beside the count
// of indices it reaches, and for a vector from 0 a count it tests the index
// against alone: after each change of the bounds, in line or by the general
// path, it reads what the general read gives at both ends and refuses one
// past each.
TEST(Vector, InLineReadsFollowEveryChangeOfTheBounds) {
    struct {
        char const * what;
        std::uint32_t from;
        void (*change)(vector_t &);
        std::uint32_t lower, upper;
        std::int32_t first;
    } const cases[] = {
        {"lower bound down", 3, [](vector_t & v) { v.setlbound(1); }, 1, 5, 1},
        {"lower bound up", 3, [](vector_t & v) { v.setlbound(4); }, 4, 5, 1},
        {"both bounds moved", 3, [](vector_t & v) { v.setbounds(7, 12); }, 7, 12, 1},
        {"growth in line", 3, [](vector_t & v) { v.inserttail(2, false); }, 3, 7, 1},
        {"growth past the room", 3, [](vector_t & v) { v.inserttail(5000, false); }, 3, 5005, 1},
        {"count cut", 3, [](vector_t & v) { v.setcount(1); }, 3, 3, 1},
        {"head removed", 3, [](vector_t & v) { v.removehead(1, false); }, 3, 4, 2},
        {"head inserted", 3, [](vector_t & v) { v.inserthead(2, false); }, 3, 7, 0},
        {"lower bound down to 0", 3, [](vector_t & v) { v.setlbound(0); }, 0, 5, 1},
        {"from 0, both bounds moved off 0", 0, [](vector_t & v) { v.setbounds(2, 4); }, 2, 4, 1},
        {"from 0, growth in line", 0, [](vector_t & v) { v.inserttail(2, false); }, 0, 4, 1},
        {"from 0, growth past the room", 0, [](vector_t & v) { v.inserttail(5000, false); }, 0, 5002, 1},
        {"from 0, count cut", 0, [](vector_t & v) { v.setcount(1); }, 0, 0, 1},
        {"from 0, head removed", 0, [](vector_t & v) { v.removehead(1, false); }, 0, 1, 2},
        {"from 0, head inserted", 0, [](vector_t & v) { v.inserthead(2, false); }, 0, 4, 0},
    };
    for (auto const & c : cases) {
        vector_t v = vecof(c.from, {1, 2, 3});
        c.change(v);
        ASSERT_EQ(c.lower, v.getlbound()) << c.what;
        ASSERT_EQ(c.upper, v.getubound()) << c.what;
        EXPECT_EQ(c.first, intof(v.geteltat(c.lower))) << c.what;
        for (std::uint32_t i : {c.lower, (c.lower + c.upper) / 2, c.upper}) {
            std::int32_t general = -1;
            ASSERT_TRUE(v.geteltat(i, lvalue_t(general), true));
            EXPECT_EQ(general, intof(v.geteltat(i))) << c.what << " " << i;
        }
        EXPECT_RAISES(err_bounds, v.geteltat(c.lower - 1)) << c.what;
        EXPECT_RAISES(err_bounds, v.geteltat(c.upper + 1)) << c.what;
    }
}

// Two vectors from 0 on one block: the one that grows, then moves its lower
// bound, gets a block of its own, and the in-line read of the other keeps to
// the bounds it had.
TEST(Vector, InLineReadsOfASharedBlockKeepToTheirHoldersBounds) {
    vector_t a = vecof(0, {1, 2, 3});
    vector_t b(a);
    b.inserttail(2, false);
    EXPECT_EQ(0, intof(b.geteltat(4)));
    EXPECT_RAISES(err_bounds, a.geteltat(3));
    b.setlbound(1);
    EXPECT_EQ(1, intof(b.geteltat(1)));
    EXPECT_RAISES(err_bounds, b.geteltat(0));
    EXPECT_EQ(1, intof(a.geteltat(0)));
    EXPECT_EQ(3, intof(a.geteltat(2)));
}

// A vector without elements raises on every read: err_empty without a
// block, err_bounds with a typed block of no elements, from 0 or not.
TEST(Vector, ReadsOfAVectorWithoutElementsRaise) {
    vector_t const fromzero(0, nil, tid_int4), fromthree(3, 2, tid_int4), none;
    for (std::uint32_t i : {0u, 3u, nil}) {
        EXPECT_RAISES(err_bounds, fromzero.geteltat(i)) << i;
        EXPECT_RAISES(err_bounds, fromthree.geteltat(i)) << i;
        EXPECT_RAISES(err_empty, none.geteltat(i)) << i;
    }
}

// Elements that are not plain take the general path for every access and
// give what the jar gives: the element in place, its type's checks, and a
// shared block copied before it changes.
TEST(Vector, NonPlainElementsKeepTheGeneralPath) {
    vector_t v(0, 0xFFFFFFFFu, tid_string);
    char const * const words[] = {"a", "bc", "def"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        v.inserttail(1, false);
        v.seteltat(i, rvalue_t(kvntest::str(words[i])));
    }
    ASSERT_EQ(3u, v.getcount());
    vector_t copy(v);
    v.seteltat(1, rvalue_t(kvntest::str("x")));
    for (std::uint32_t i = 0; i < 3; ++i) {
        rvalue_t const e = copy.geteltat(i);
        EXPECT_EQ(tid_string, e.gettypeid());
        EXPECT_EQ(static_cast<unsigned char const *>(copy.getaddr()) + std::size_t(i) * copy.getpitch(), e.getdata());
        EXPECT_TRUE(static_cast<string_t const &>(e) == kvntest::str(words[i])) << i;
    }
    EXPECT_TRUE(static_cast<string_t const &>(v.geteltat(1)) == kvntest::str("x"));
    EXPECT_RAISES(err_bounds, v.geteltat(3));
    EXPECT_RAISES(err_type, v.seteltat(0, rvalue_t(std::int32_t(1))));
    EXPECT_RAISES(err_empty, vector_t().seteltat(0, rvalue_t(kvntest::str("y"))));
    EXPECT_TRUE(static_cast<string_t const &>(v.geteltat(0)) == kvntest::str("a"));
}

// Every element a vector gains reads as the default, whichever way the
// room was made: a shrink that gives memory back leaves the old bytes in
// the heap block, a drop within the room leaves them in the room, and the
// room a growth adds past the count is not zeroed until it is taken.
template <class T>
void regrowsasdefaults(typeid_t t, T const & mark, T const & none) {
    auto fillall = [&](vector_t & v) {
        for (std::uint32_t i = 0; i < v.getcount(); ++i) v.seteltat(i, rvalue_t(mark));
    };
    auto expectfrom = [&](vector_t const & v, std::uint32_t from, char const * step) {
        for (std::uint32_t i = 0; i < v.getcount(); ++i) {
            bool const same = static_cast<T const &>(v.geteltat(i)) == (i < from ? mark : none);
            ASSERT_TRUE(same) << step << " " << i;
        }
    };
    vector_t v(0, 4099, t);
    fillall(v);
    // Memory given back, then general growth over the same heap block.
    v.setbounds(0, 9);
    v.setbounds(0, 4099);
    expectfrom(v, 10, "regrown");
    // A drop within the room, then growth one at a time and in one step
    // past the room, then one at a time into room no one zeroed.
    fillall(v);
    v.removetail(2000, false);
    for (std::uint32_t i = 0; i < 10; ++i) v.inserttail(1, false);
    v.inserttail(5000, false);
    for (std::uint32_t i = 0; i < 300; ++i) v.inserttail(1, false);
    ASSERT_EQ(7410u, v.getcount());
    expectfrom(v, 2100, "appended");
    // A shared block grows on a copy of its own; the other holder keeps
    // its count and elements.
    fillall(v);
    vector_t copy(v);
    v.insertat(3, 2, false);
    v.inserttail(4, false);
    EXPECT_EQ(7416u, v.getcount());
    for (std::uint32_t i : {3u, 4u, 7412u, 7415u}) EXPECT_TRUE(static_cast<T const &>(v.geteltat(i)) == none) << i;
    for (std::uint32_t i : {2u, 5u, 7411u}) EXPECT_TRUE(static_cast<T const &>(v.geteltat(i)) == mark) << i;
    ASSERT_EQ(7410u, copy.getcount());
    expectfrom(copy, 7410, "shared");
}

TEST(Vector, GrowthAfterAShrinkReadsDefaults) {
    regrowsasdefaults<std::int32_t>(tid_int4, -1, 0);
    regrowsasdefaults<double>(tid_float8, -2.5, 0.0);
    regrowsasdefaults<word1_t>(tid_word1, word1_t(0xFF), word1_t(0));
    regrowsasdefaults<string_t>(tid_string, kvntest::str("kept"), kvntest::str(""));
}

TEST(Vector, FindValueSearchesUpToAnIndex) {
    vector_t v = vecof(0, {4, 6, 4, 9});
    std::int32_t const four = 4;
    std::uint32_t pos = 1;
    EXPECT_TRUE(v.findvalue(rvalue_t(four), sod_none, pos));
    EXPECT_EQ(2u, pos);
    pos = 1;
    EXPECT_FALSE(v.findvalue(rvalue_t(four), sod_none, 1, pos));
    EXPECT_EQ(1u, pos);
    pos = 3;
    EXPECT_TRUE(v.findvalue(rvalue_t(four), sod_none, 1, pos));
    EXPECT_EQ(2u, pos);
}

TEST(Vector, ComparesElementByElement) {
    EXPECT_EQ(cmp_eq, vector_t::compare(vecof(0, {1, 2}), vecof(3, {1, 2})).getcmp());
    EXPECT_EQ(cmp_lt, vector_t::compare(vecof(0, {1, 2}), vecof(0, {1, 3})).getcmp());
    EXPECT_EQ(cmp_nd, vector_t::compare(vecof(0, {1, 2}), vecof(0, {1, 2, 3})).getcmp());
    EXPECT_EQ(cmp_lt, vector_t::compare(vector_t(), vecof(0, {1})).getcmp());
    vector_t a = vecof(0, {1, 2});
    a += vecof(7, {3});
    EXPECT_EQ((ints_t{1, 2, 3}), intsof(a));
}

// ---- vector serialised form --------------------------------------------------------

TEST(VectorSerial, PacksTypeBoundsAndElements) {
    vector_t v = vecof(0, {1, 2, 3});
    packetbuf_t pb(bo_big, true);
    EXPECT_FALSE(v.serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
    ASSERT_TRUE(v.serialize(pb, true));
    EXPECT_EQ((bytes_t{0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}), bytesof(pb));
    packetbuf_t empty(bo_big, true);
    ASSERT_TRUE(vector_t().serialize(empty, true));
    EXPECT_EQ((bytes_t{0, 0, 0, 0}), bytesof(empty));
}

TEST(VectorSerial, RoundTripsIncludingATypedVectorWithoutElements) {
    vector_t const cases[] = {vecof(5, {-1, 7}), vector_t(3, 2, tid_int4), vector_t()};
    for (vector_t const & v : cases) {
        packetbuf_t pb(bo_little, true);
        ASSERT_TRUE(v.serialize(pb, true));
        vector_t back = vecof(0, {9});
        std::uint32_t pos = 0;
        ASSERT_TRUE(back.deserialize(pb, pos));
        EXPECT_EQ(pb.getsize(), pos);
        EXPECT_EQ(v.hasdata(), back.hasdata());
        EXPECT_EQ(v.gettypeid(), back.gettypeid());
        EXPECT_EQ(intsof(v), intsof(back));
        if (v.hasdata()) {
            EXPECT_EQ(v.getlbound(), back.getlbound());
            EXPECT_EQ(v.getubound(), back.getubound());
        }
    }
    vector_t strings(0, 1, tid_string);
    strings.seteltat(1, rvalue_t(kvntest::str("xy")));
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(strings.serialize(pb, true));
    vector_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(cmp_eq, strings.comparewith(back).getcmp());
}

// Data from outside: a read that fails answers false (or raises, for a type
// without descriptor) and leaves the vector and the position alone.
TEST(VectorSerial, RefusesDataThatCannotBeAVector) {
    struct {
        char const * what;
        bytes_t bytes;
    } const cases[] = {
        {"cut type", {0, 0, 0}},
        {"cut bounds", {0, 0, 0, 4, 0, 0, 0, 0, 0, 0}},
        {"bounds that wrap", {0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 2}},
        {"more elements than bytes", {0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 2}},
        {"a huge count", {0, 0, 0, 4, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xF0, 0, 0, 0, 1}},
        {"huge class elements", {0, 0, 0, 68, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}},
        {"a cut element", {0, 0, 0, 68, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 'a'}},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.what);
        vector_t v = vecof(0, {7, 8});
        void const * before = v.getaddr();
        std::uint32_t pos = 0;
        EXPECT_FALSE(v.deserialize(packetof(c.bytes, bo_big), pos));
        EXPECT_EQ(0u, pos);
        EXPECT_EQ(before, v.getaddr());
        EXPECT_EQ((ints_t{7, 8}), intsof(v));
    }
    vector_t v = vecof(0, {7, 8});
    std::uint32_t pos = 0;
    EXPECT_RAISES(err_typeid, v.deserialize(packetof({0, 0, 0x0B, 0xB8, 0, 0, 0, 0, 0, 0, 0, 0}, bo_big), pos));
    EXPECT_RAISES(err_typeid, v.deserialize(packetof({0, 0, 0x0B, 0xD0, 0, 0, 0, 0, 0, 0, 0, 0}, bo_big), pos));
    // Elements of a type that is not serialisable are never made from data.
    EXPECT_RAISES(err_noserial, v.deserialize(packetof({0, 0, 0, 58, 0, 0, 0, 0, 0, 0, 0, 3}, bo_big), pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ((ints_t{7, 8}), intsof(v));
    // Nor are elements whose values write nothing (callbacks): the data
    // would hold no trace of how many there are.
    EXPECT_RAISES(err_noserial,
                  v.deserialize(packetof({0, 0, 0, 152, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0, 1, 2}, bo_big), pos));
    EXPECT_RAISES(err_noserial,
                  matrix_t().deserialize(packetof({0, 0, 0, 152, 0, 0, 0, 1, 0, 0, 0, 1, 0}, bo_big), pos));
    EXPECT_EQ(0u, pos);
    array_t::chkreadable(tid_int4);
    array_t::chkreadable(tid_union);
    // Written, such a vector keeps its header alone.
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(vector_t(0, 2, tid_array).serialize(pb, true));
    EXPECT_EQ((bytes_t{0, 0, 0, 58, 0, 0, 0, 0, 0, 0, 0, 2}), bytesof(pb));
}

TEST(VectorSerial, TypeZeroEmptiesEveryFixedArray) {
    bytes_t const zero{0, 0, 0, 0};
    vector_t v = vecof(0, {1});
    matrix_t m = matof(2, 2);
    lattix_t l(2, 2, 2, tid_int4);
    std::uint32_t pos = 0;
    EXPECT_TRUE(v.deserialize(packetof(zero, bo_big), pos));
    EXPECT_EQ(4u, pos);
    pos = 0;
    EXPECT_TRUE(m.deserialize(packetof(zero, bo_big), pos));
    pos = 0;
    EXPECT_TRUE(l.deserialize(packetof(zero, bo_big), pos));
    EXPECT_FALSE(v.hasdata());
    EXPECT_FALSE(m.hasdata());
    EXPECT_FALSE(l.hasdata());
}

// ---- matrices ----------------------------------------------------------------------

TEST(Matrix, MadeWithCountsAndChecked) {
    matrix_t m = matof(3, 4);
    EXPECT_EQ(3u, m.getrowcount());
    EXPECT_EQ(4u, m.getcolcount());
    EXPECT_EQ(7, intof(m(1, 2)));
    EXPECT_FALSE(matrix_t(0, 4, tid_int4).hasdata());
    EXPECT_TRUE(matrix_t(0, 4, tid_int4).isempty());
    EXPECT_RAISES(err_noroom, matrix_t(0x10000, 0x10000, tid_word1));
    EXPECT_RAISES(err_noroom, matrix_t(0x8000, 0x10000, tid_int4));
    EXPECT_RAISES(err_index, m.chkhasrow(3));
    EXPECT_RAISES(err_index, m.chkisrowrange(2, 2));
    m.chkisrowrange(1, 2);
    EXPECT_RAISES(err_index, m.chkhasrange(0, 0, 2, 4));
    EXPECT_RAISES(err_bounds, m.geteltat(3, 0));
}

TEST(Matrix, RowAndColumnVectors) {
    matrix_t m = matof(3, 4);
    vector_t row = m.getrowvector(1);
    EXPECT_EQ(0u, row.getlbound());
    EXPECT_EQ(3u, row.getubound());
    EXPECT_EQ((ints_t{5, 6, 7, 8}), intsof(row));
    EXPECT_EQ((ints_t{2, 6, 10}), intsof(m.getcolvector(1)));
    EXPECT_RAISES(err_index, m.getrowvector(3));
    m.setrowvector(0, vecof(9, {-1, -2}));
    EXPECT_EQ((ints_t{-1, -2, 3, 4}), intsof(m.getrowvector(0)));
    m.setcolvector(3, vecof(0, {0, 0, 0, 0, 0}));
    EXPECT_EQ((ints_t{0, 0, 0}), intsof(m.getcolvector(3)));
    EXPECT_RAISES(err_type, m.setrowvector(0, vector_t(0, 1, tid_word4)));
}

TEST(Matrix, RowsAndColumnsGrowAndShrink) {
    matrix_t m = matof(2, 2);
    EXPECT_EQ(2u, m.addrows(1));
    EXPECT_EQ(2u, m.addcols(2));
    EXPECT_EQ((ints_t{1, 2, 0, 0, 3, 4, 0, 0, 0, 0, 0, 0}), intsof(m));
    m.dropcols(2);
    m.insertrows(0, 1);
    EXPECT_EQ((ints_t{0, 0, 1, 2, 3, 4, 0, 0}), intsof(m));
    m.removerows(0, 1);
    m.swaprows(0, 1, 1);
    EXPECT_EQ((ints_t{3, 4, 1, 2, 0, 0}), intsof(m));
    m.moverows(0, 2, 1);
    EXPECT_EQ((ints_t{0, 0, 3, 4, 1, 2}), intsof(m));
    EXPECT_RAISES(err_index, m.droprows(4));
    m.droprows(3);
    EXPECT_FALSE(m.hasdata());
    EXPECT_RAISES(err_index, m.addrows(1));
    m.clearall();
}

TEST(Matrix, ClearAndFill) {
    matrix_t m = matof(2, 3);
    std::int32_t const x = 9;
    m.fillcols(1, rvalue_t(x), 2);
    EXPECT_EQ((ints_t{1, 9, 9, 4, 9, 9}), intsof(m));
    m.clearrows(1, 1);
    EXPECT_EQ((ints_t{1, 9, 9, 0, 0, 0}), intsof(m));
    m.clearcell(0, 0);
    m.fillall(rvalue_t(x));
    EXPECT_EQ((ints_t{9, 9, 9, 9, 9, 9}), intsof(m));
    m.clearall();
    EXPECT_EQ((ints_t{0, 0, 0, 0, 0, 0}), intsof(m));
    word4_t const w = 1;
    EXPECT_RAISES(err_type, m.fillall(rvalue_t(w)));
}

TEST(Matrix, SerialisedFormAndItsChecks) {
    matrix_t m = matof(2, 3);
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(m.serialize(pb, true));
    bytes_t const b = bytesof(pb);
    EXPECT_EQ((bytes_t{0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1}), bytes_t(b.begin(), b.begin() + 16));
    matrix_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(intsof(m), intsof(back));
    EXPECT_EQ(3u, back.getcolcount());

    struct {
        char const * what;
        bytes_t bytes;
    } const cases[] = {
        {"counts whose product wraps", {0, 0, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 1}},
        {"more elements than bytes", {0, 0, 0, 4, 0, 0, 0x10, 0, 0, 0, 0x10, 0, 0, 0, 0, 1}},
        {"a cut count", {0, 0, 0, 4, 0, 0, 0, 2, 0, 0}},
        {"a cut element", {0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.what);
        matrix_t t = matof(1, 1);
        std::uint32_t at = 0;
        EXPECT_FALSE(t.deserialize(packetof(c.bytes, bo_big), at));
        EXPECT_EQ(0u, at);
        EXPECT_EQ((ints_t{1}), intsof(t));
    }
    matrix_t z = matof(1, 1);
    pos = 0;
    EXPECT_TRUE(z.deserialize(packetof({0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 5}, bo_big), pos));
    EXPECT_FALSE(z.hasdata());
}

// ---- lattices ----------------------------------------------------------------------

TEST(Lattix, WalksByPositionInStorageOrder) {
    lattix_t l(2, 2, 2, tid_int4);
    std::int32_t n = 0;
    pos_t at = l.getpos(0, 0, 0);
    for (int i = 0; i < 8; ++i) l.setnextelt(at, rvalue_t(++n));
    EXPECT_RAISES(err_index, l.setnextelt(at, rvalue_t(n)));
    at = l.getpos(0, 0, 0);
    EXPECT_EQ(0u, at.getsegment());
    ints_t seen;
    for (int i = 0; i < 8; ++i) seen.push_back(intof(l.getnextelt(at)));
    EXPECT_EQ((ints_t{1, 2, 3, 4, 5, 6, 7, 8}), seen);
    EXPECT_RAISES(err_index, l.getnextelt(at));
    EXPECT_EQ(6, intof(l(1, 0, 1)));
    EXPECT_EQ(5u, l.getpos(1, 0, 1).getoffset());
    EXPECT_RAISES(err_bounds, l.getpos(2, 0, 0));
    EXPECT_RAISES(err_empty, lattix_t().getpos(0, 0, 0));
    std::int32_t x = 0;
    word4_t w = 0;
    pos_t p = l.getpos(1, 1, 1);
    EXPECT_FALSE(l.getnextelt(p, lvalue_t(w), true));
    EXPECT_TRUE(l.getnextelt(p, lvalue_t(x), true));
    EXPECT_EQ(8, x);
}

TEST(Lattix, PagesRowsAndColumns) {
    lattix_t l(1, 2, 2, tid_int4);
    EXPECT_EQ(1u, l.addpages(1));
    EXPECT_EQ(2u, l.getpagecount());
    std::int32_t const x = 3;
    l.fillpages(1, rvalue_t(x), 1);
    EXPECT_EQ((ints_t{0, 0, 0, 0, 3, 3, 3, 3}), intsof(l));
    l.insertcols(0, 1);
    EXPECT_EQ(3u, l.getcolcount());
    l.removerows(0, 1);
    EXPECT_EQ((ints_t{0, 0, 0, 0, 3, 3}), intsof(l));
    l.swappages(0, 1, 1);
    EXPECT_EQ((ints_t{0, 3, 3, 0, 0, 0}), intsof(l));
    l.droppages(2);
    EXPECT_TRUE(l.isempty());
    EXPECT_RAISES(err_noroom, lattix_t(0x800, 0x800, 0x400, tid_int4));
    EXPECT_RAISES(err_index, lattix_t(1, 1, 1, tid_int4).chkhasregion(0, 0, 0, 1, 0, 0));
}

TEST(Lattix, SerialisedFormAndItsChecks) {
    lattix_t l(2, 1, 2, tid_int4);
    pos_t at = l.getpos(0, 0, 0);
    for (std::int32_t i = 1; i <= 4; ++i) l.setnextelt(at, rvalue_t(i));
    packetbuf_t pb(bo_little, true);
    ASSERT_TRUE(l.serialize(pb, true));
    EXPECT_EQ(4u * 4 + 16u, pb.getsize());
    lattix_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ((ints_t{1, 2, 3, 4}), intsof(back));
    EXPECT_EQ(2u, back.getpagecount());
    lattix_t t(1, 1, 1, tid_int4);
    pos = 0;
    // 0x10000 pages of 0x10000 one-element rows: the product passes 32 bits.
    EXPECT_FALSE(t.deserialize(packetof({4, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0}, bo_little), pos));
    EXPECT_FALSE(t.deserialize(packetof({4, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0}, bo_little), pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(1u, t.getpagecount());
}

}  // namespace
