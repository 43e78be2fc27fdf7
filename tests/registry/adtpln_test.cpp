// The descriptors of the plain types, reached as every caller reaches them:
// through the registry by number. Widths and names, the element operations
// at every width, the three-way tests of every comparison kind, the type
// checks of typed arguments, and packing through the packet buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "adt/handles/adtref.h"
#include "adt/handles/adttpl.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "bytekit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;

namespace {

struct plainrow_t {
    typeid_t t;
    std::uint32_t width;
    char const * name;
};

// The widths reach packets. Addresses are 8 bytes on this platform.
plainrow_t const plains[] = {
    {tid_bool1, 1, "bool1_t"}, {tid_int1, 1, "int1_t"},     {tid_int2, 2, "int2_t"},     {tid_int4, 4, "int4_t"},
    {tid_xint, 4, "xint_t"},   {tid_word1, 1, "word1_t"},   {tid_word2, 2, "word2_t"},   {tid_word4, 4, "word4_t"},
    {tid_xword, 4, "xword_t"}, {tid_float4, 4, "float4_t"}, {tid_float8, 8, "float8_t"}, {tid_xfloat, 8, "xfloat_t"},
    {tid_hdl, 8, "hdl_t"},     {tid_ptr, 8, "ptr_t"},       {tid_typeid, 4, "typeid_t"}, {tid_card, 8, "card_t"},
    {tid_ucard, 8, "ucard_t"},
};

// Sixteen bytes of a pattern: an element at the front and guard bytes after.
bytes_t patterned(unsigned char fill) { return bytes_t(16, fill); }

template <class T>
bytes_t rawof(T const & v) {
    bytes_t b(sizeof(T));
    std::memcpy(b.data(), &v, sizeof(T));
    return b;
}

}  // namespace

TEST(PlainDescriptor, WidthsNamesAndFlags) {
    for (auto const & r : plains) {
        curator_t const & d = curator_t::lookup(r.t);
        EXPECT_EQ(r.width, d.geteltsz()) << r.name;
        string_t const name = d.gettypename();
        EXPECT_EQ(2u, name.getwidth()) << r.name;
        EXPECT_TRUE(name == string_t(strhdl_t(r.name, 1, 0))) << r.name;
        EXPECT_TRUE(d.memsetable()) << r.name;
        EXPECT_TRUE(d.comparable()) << r.name;
        EXPECT_TRUE(d.serializable()) << r.name;
        for (std::uint32_t i : {0u, 1u, 100u}) EXPECT_EQ(tid_none, d.getbt(i)) << r.name;
    }
}

TEST(PlainDescriptor, ElementReferencesCarryTheOwnNumber) {
    for (auto const & r : plains) {
        std::uint64_t e = 0;
        lvalue_t const l = curator_t::lookup(r.t).geteltref(&e);
        rvalue_t const v = curator_t::lookup(r.t).geteltval(&e);
        EXPECT_EQ(&e, l.getdata()) << r.name;
        EXPECT_EQ(r.t, l.gettypeid()) << r.name;
        EXPECT_EQ(&e, v.getdata()) << r.name;
        EXPECT_EQ(r.t, v.gettypeid()) << r.name;
    }
}

// Each of these writes exactly the type's width: the guard bytes after the
// element keep their pattern.
TEST(PlainDescriptor, ZeroingWritesTheWidthAndNoMore) {
    for (auto const & r : plains) {
        for (auto op : {&curator_t::zeroelt, &curator_t::ctorelt, &curator_t::dtorelt}) {
            bytes_t e = patterned(0xAB);
            (curator_t::lookup(r.t).*op)(e.data());
            for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(i < r.width ? 0 : 0xAB, e[i]) << r.name << " " << i;
        }
    }
    double f = -1.5;
    curator_t::lookup(tid_float8).dtorelt(&f);
    EXPECT_EQ(0.0, f);
    EXPECT_FALSE(std::signbit(f));
}

TEST(PlainDescriptor, CopiesAndSwapsMoveTheWidthAndNoMore) {
    for (auto const & r : plains) {
        curator_t & d = curator_t::lookup(r.t);
        bytes_t const source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        for (auto op : {&curator_t::asgnelt, &curator_t::clonelt}) {
            bytes_t target = patterned(0xEE);
            (d.*op)(target.data(), source.data());
            for (std::uint32_t i = 0; i < 16; ++i) EXPECT_EQ(i < r.width ? source[i] : 0xEE, target[i]) << r.name;
        }
        bytes_t a = source, b = patterned(0x77);
        d.swapelts(a.data(), b.data());
        for (std::uint32_t i = 0; i < 16; ++i) {
            EXPECT_EQ(i < r.width ? 0x77 : source[i], a[i]) << r.name;
            EXPECT_EQ(i < r.width ? source[i] : 0x77, b[i]) << r.name;
        }
        d.swapelts(a.data(), a.data());  // with itself: unchanged
        EXPECT_EQ(0x77, a[0]) << r.name;
        d.clonelt(nullptr, source.data());  // a null target: nothing happens
    }
}

// Floating values are copied as bit patterns: a NaN keeps its payload.
TEST(PlainDescriptor, FloatsCopyAsBitPatterns) {
    std::uint64_t const payload = 0x7FF0000000000001ull;  // a signalling NaN
    double source, target = 0;
    std::memcpy(&source, &payload, 8);
    curator_t::lookup(tid_float8).asgnelt(&target, &source);
    EXPECT_EQ(rawof(source), rawof(target));
    xfloat_t x;
    curator_t::lookup(tid_xfloat).seteltval(&x, rvalue_t(&source, tid_xfloat));
    EXPECT_EQ(rawof(source), rawof(x));
}

TEST(PlainDescriptor, TypedArgumentsMustCarryTheOwnNumber) {
    curator_t & d = curator_t::lookup(tid_int4);
    std::int32_t e = 7;
    xint_t const other = 9;
    EXPECT_RAISES(err_type, d.seteltval(&e, other));
    EXPECT_RAISES(err_type, d.initelt(&e, other));
    EXPECT_RAISES(err_type, d.testvalue(sod_increasing, &e, other));
    EXPECT_EQ(7, e);
    std::int32_t const same = 9;
    EXPECT_RAISES(err_type, d.testvalues(sod_increasing, other, same));
    EXPECT_RAISES(err_type, d.testvalues(sod_increasing, same, other));
    EXPECT_RAISES(err_type, d.seteltval(&e, rvalue_t(&same, tid_int4_p)));  // the handle's number
    d.seteltval(&e, same);
    EXPECT_EQ(9, e);
}

// A typed argument with the right number but no data has nothing to read:
// refused before the element is touched.
TEST(PlainDescriptor, TypedArgumentsWithoutDataAreRefused) {
    curator_t & d = curator_t::lookup(tid_card);
    card_t e = 5;
    rvalue_t const none(nullptr, tid_card);
    EXPECT_RAISES(err_empty, d.seteltval(&e, none));
    EXPECT_RAISES(err_empty, d.initelt(&e, none));
    EXPECT_RAISES(err_empty, d.testvalue(sod_none, &e, none));
    EXPECT_RAISES(err_empty, d.testvalues(sod_none, card_t(1), none));
    EXPECT_EQ(5, e);
}

TEST(PlainDescriptor, InitCopiesIntoRawStorageAndSkipsANullElement) {
    curator_t & d = curator_t::lookup(tid_word2);
    word2_t const v = 0xBEEF;
    word2_t e = 0;
    d.initelt(&e, v);
    EXPECT_EQ(0xBEEF, e);
    d.initelt(nullptr, v);  // nothing happens
    EXPECT_RAISES(err_type, d.initelt(nullptr, std::int16_t(1)));
}

// ---- three-way tests ---------------------------------------------------------

namespace {

struct comparecase_t {
    char const * what;
    typeid_t t;
    bytes_t a, b;
    cmp_t increasing;  // the answer for a against b in increasing order
};

template <class T>
comparecase_t cmpcase(char const * what, typeid_t t, T a, T b, cmp_t c) {
    return {what, t, rawof(a), rawof(b), c};
}

std::vector<comparecase_t> comparecases() {
    unsigned char const stored255 = 255, stored2 = 2, stored1 = 1, stored0 = 0;
    return {
        cmpcase("int4 less", tid_int4, std::int32_t(1), std::int32_t(2), cmp_lt),
        cmpcase("int4 equal", tid_int4, std::int32_t(2), std::int32_t(2), cmp_eq),
        cmpcase("int4 negative", tid_int4, std::int32_t(-1), std::int32_t(1), cmp_lt),
        cmpcase("xint negative", tid_xint, std::int32_t(-1), std::int32_t(1), cmp_lt),
        cmpcase("typeid signed", tid_typeid, std::int32_t(-1), std::int32_t(1), cmp_lt),
        cmpcase("word1 unsigned", tid_word1, (unsigned char)255, (unsigned char)1, cmp_gt),
        cmpcase("int1 signed", tid_int1, (signed char)-1, (signed char)1, cmp_lt),
        cmpcase("int2 signed", tid_int2, std::int16_t(-1), std::int16_t(1), cmp_lt),
        cmpcase("word2 unsigned", tid_word2, std::uint16_t(0xFFFF), std::uint16_t(1), cmp_gt),
        cmpcase("word4 unsigned", tid_word4, std::uint32_t(0xFFFFFFFF), std::uint32_t(1), cmp_gt),
        cmpcase("xword unsigned", tid_xword, std::uint32_t(0x80000000), std::uint32_t(1), cmp_gt),
        cmpcase("card signed", tid_card, card_t(-1), card_t(0), cmp_lt),
        cmpcase("card low half unsigned", tid_card, card_t(0x80000000ll), card_t(1), cmp_gt),
        cmpcase("card high half first", tid_card, card_t(0x100000000ll), card_t(0xFFFFFFFFll), cmp_gt),
        cmpcase("ucard unsigned", tid_ucard, ~ucard_t(0), ucard_t(0), cmp_gt),
        cmpcase("hdl unsigned", tid_hdl, std::uintptr_t(1) << 63, std::uintptr_t(1), cmp_gt),
        cmpcase("ptr unsigned", tid_ptr, ~std::uintptr_t(0), std::uintptr_t(0), cmp_gt),
        cmpcase("bool false true", tid_bool1, stored0, stored1, cmp_lt),
        cmpcase("bool stored byte", tid_bool1, stored2, stored1, cmp_gt),
        cmpcase("bool stored byte unsigned", tid_bool1, stored255, stored1, cmp_gt),
        cmpcase("float4 less", tid_float4, 1.5f, 2.5f, cmp_lt),
        cmpcase("float4 negative", tid_float4, -2.0f, 1.0f, cmp_lt),
        cmpcase("float8 negative", tid_float8, -2.0, -1.0, cmp_lt),
        cmpcase("xfloat greater", tid_xfloat, 3.0, -1.0, cmp_gt),
        cmpcase("float8 signed zeros", tid_float8, -0.0, 0.0, cmp_eq),
        cmpcase("float4 signed zeros", tid_float4, -0.0f, 0.0f, cmp_eq),
    };
}

// A NaN on either side, or on both, is greater under every order.
std::vector<comparecase_t> nancases() {
    double const nan = std::numeric_limits<double>::quiet_NaN();
    float const nanf = std::numeric_limits<float>::quiet_NaN();
    std::vector<comparecase_t> cases;
    for (typeid_t t : {tid_float8, tid_xfloat}) {
        cases.push_back(cmpcase("nan left", t, nan, 1.0, cmp_gt));
        cases.push_back(cmpcase("nan right", t, 1.0, nan, cmp_gt));
        cases.push_back(cmpcase("nan both", t, nan, nan, cmp_gt));
    }
    cases.push_back(cmpcase("nanf left", tid_float4, nanf, 1.0f, cmp_gt));
    cases.push_back(cmpcase("nanf right", tid_float4, 1.0f, nanf, cmp_gt));
    cases.push_back(cmpcase("nanf both", tid_float4, nanf, nanf, cmp_gt));
    return cases;
}

cmp_t swapped(cmp_t c) { return c == cmp_lt ? cmp_gt : c == cmp_gt ? cmp_lt : c; }

}  // namespace

// Orders 0, 1 and anything but 2 keep the operands; 2 exchanges them. The
// element test, the element-against-value test and the value test agree.
TEST(PlainCompare, EveryKindUnderEveryOrder) {
    for (auto const & c : comparecases()) {
        curator_t const & d = curator_t::lookup(c.t);
        rvalue_t const a(c.a.data(), c.t), b(c.b.data(), c.t);
        for (std::uint32_t order : {0u, 1u, 2u, 7u}) {
            srtorder_t const o = srtorder_t(order);
            cmp_t const want = order == 2 ? swapped(c.increasing) : c.increasing;
            EXPECT_EQ(want, d.testelts(o, c.a.data(), c.b.data()).getcmp()) << c.what << " order " << order;
            EXPECT_EQ(want, d.testvalue(o, c.a.data(), b).getcmp()) << c.what << " order " << order;
            EXPECT_EQ(want, d.testvalues(o, a, b).getcmp()) << c.what << " order " << order;
        }
    }
}

TEST(PlainCompare, NanIsGreaterOnEitherSideUnderEveryOrder) {
    for (auto const & c : nancases()) {
        curator_t const & d = curator_t::lookup(c.t);
        rvalue_t const a(c.a.data(), c.t), b(c.b.data(), c.t);
        for (std::uint32_t order : {0u, 1u, 2u}) {
            srtorder_t const o = srtorder_t(order);
            EXPECT_EQ(cmp_gt, d.testelts(o, c.a.data(), c.b.data()).getcmp()) << c.what << " order " << order;
            EXPECT_EQ(cmp_gt, d.testvalue(o, c.a.data(), b).getcmp()) << c.what << " order " << order;
            EXPECT_EQ(cmp_gt, d.testvalues(o, a, b).getcmp()) << c.what << " order " << order;
        }
    }
}

// ---- packing -------------------------------------------------------------------

TEST(PlainPacking, FourBytesInEachByteOrder) {
    std::int32_t const v = 0x01020304;
    curator_t const & d = curator_t::lookup(tid_int4);
    packetbuf_t big(bo_big, true), little(bo_little, true), native(bo_native, true);
    ASSERT_TRUE(d.serialize(big, v, true));
    ASSERT_TRUE(d.serialize(little, v, true));
    ASSERT_TRUE(d.serialize(native, v, true));
    EXPECT_EQ((bytes_t{1, 2, 3, 4}), bytesof(big));
    EXPECT_EQ((bytes_t{4, 3, 2, 1}), bytesof(little));
    EXPECT_EQ((bytes_t{4, 3, 2, 1}), bytesof(native));

    std::int32_t back = 0;
    std::uint32_t pos = 0;
    ASSERT_TRUE(d.deserialize(big, back, pos));
    EXPECT_EQ(v, back);
    EXPECT_EQ(4u, pos);
}

TEST(PlainPacking, OneByteIsNeverReversedAndReplacingKeepsOnlyIt) {
    bool const t = true;
    for (byteorder_t o : {bo_big, bo_little}) {
        packetbuf_t pb(o, true);
        ASSERT_TRUE(curator_t::lookup(tid_int4).serialize(pb, std::int32_t(-1), true));
        ASSERT_TRUE(curator_t::lookup(tid_bool1).serialize(pb, t, false));
        EXPECT_EQ((bytes_t{1}), bytesof(pb)) << o;
    }
}

// Every plain type packs exactly its width, addresses included.
TEST(PlainPacking, EachTypePacksItsWidth) {
    for (auto const & r : plains) {
        bytes_t const e = patterned(0x11);
        packetbuf_t pb(bo_big, true);
        ASSERT_TRUE(curator_t::lookup(r.t).serialize(pb, rvalue_t(e.data(), r.t), true)) << r.name;
        EXPECT_EQ(r.width, pb.getsize()) << r.name;
    }
}

TEST(PlainPacking, ShortOrEmptyPacketsReadNothing) {
    curator_t const & d = curator_t::lookup(tid_int2);
    std::int16_t e = 42;
    std::uint32_t pos = 2;
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(curator_t::lookup(tid_word1).serialize(pb, word1_t(9), true));
    ASSERT_TRUE(curator_t::lookup(tid_word1).serialize(pb, word1_t(8), true));
    ASSERT_TRUE(curator_t::lookup(tid_word1).serialize(pb, word1_t(7), true));
    EXPECT_FALSE(d.deserialize(pb, e, pos));  // one byte left at 2
    EXPECT_EQ(2u, pos);
    EXPECT_EQ(42, e);
    packetbuf_t const empty;
    pos = 0;
    EXPECT_FALSE(d.deserialize(empty, e, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(42, e);
}

TEST(PlainPacking, AValueWithoutDataPacksNothing) {
    packetbuf_t pb(bo_big, true);
    EXPECT_FALSE(curator_t::lookup(tid_int4).serialize(pb, rvalue_t(nullptr, tid_int4), true));
    EXPECT_EQ(0u, pb.getsize());
}

// Each instance is a new block of the zero value, held by the answer alone.
TEST(PlainDescriptor, MakingAnInstanceGivesAZeroValueInANewBlock) {
    for (auto const & r : plains) {
        for (bool alias : {false, true}) {
            ref_t const a = curator_t::lookup(r.t).makeinstance(alias);
            ASSERT_FALSE(a.isnil()) << r.name;
            EXPECT_EQ(r.t, a.getsubt()) << r.name;
            EXPECT_EQ(r.t, a.getsupt()) << r.name;
            EXPECT_EQ(1u, a.getrefc()) << r.name;
            EXPECT_EQ(alias, a.isaliased()) << r.name;
        }
    }
    ref_t const made = curator_t::lookup(tid_card).makeinstance(false);
    card_p const c(made);
    EXPECT_EQ(0, c.getobj());
    EXPECT_EQ(2u, made.getrefc());
    card_p const other(curator_t::lookup(tid_card).makeinstance(false));
    EXPECT_NE(&c.getobj(), &other.getobj());
}
