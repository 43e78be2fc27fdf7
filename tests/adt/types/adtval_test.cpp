// Typed value references: which built-in types have them (checked at
// compile time), the exact type test of the conversions, and the value copy
// through the target's descriptor.
#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

#include "adt/handles/adttpl.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtstr.h"
#include "support/kvntest.h"

using namespace kvn;

// ---- which types have typed references ---------------------------------------

// The built-in types whose width differs across platforms have no number,
// and plain char is neither signed nor unsigned: none of them converts.
template <class T>
constexpr bool notyped =
    !std::is_constructible_v<lvalue_t, T &> && !std::is_constructible_v<rvalue_t, T const &> &&
    !std::is_convertible_v<lvalue_t const &, T &> && !std::is_convertible_v<rvalue_t const &, T const &>;
static_assert(notyped<long>);
static_assert(notyped<unsigned long>);
static_assert(notyped<long double>);
static_assert(notyped<char>);
static_assert(notyped<wchar_t>);
static_assert(notyped<int *>);

// Every plain type has both, each by its own number.
template <class T>
constexpr bool typed = std::is_constructible_v<lvalue_t, T &> && std::is_constructible_v<rvalue_t, T const &> &&
    std::is_convertible_v<lvalue_t const &, T &> && std::is_convertible_v<rvalue_t const &, T const &>;
static_assert(typed<bool> && typed<signed char> && typed<unsigned char> && typed<short> && typed<unsigned short>);
static_assert(typed<int> && typed<unsigned int> && typed<long long> && typed<unsigned long long>);
static_assert(typed<float> && typed<double> && typed<xint_t> && typed<xword_t> && typed<xfloat_t>);
static_assert(typed<void *> && typed<void const *> && typed<typeid_t>);
static_assert(typenum_v<int> == 4 && typenum_v<xint_t> == 5 && typenum_v<unsigned> == 8 && typenum_v<xword_t> == 9);
static_assert(typenum_v<double> == 11 && typenum_v<xfloat_t> == 12 && typenum_v<hdl_t> == 13 && typenum_v<ptr_t> == 14);

// A writable reference needs writable storage; a read-only one converts
// only to read-only access.
static_assert(!std::is_constructible_v<lvalue_t, int const &>);
static_assert(!std::is_convertible_v<rvalue_t const &, int &>);
// There is no reference of one kind made from the other.
static_assert(!std::is_constructible_v<rvalue_t, lvalue_t const &>);
static_assert(!std::is_constructible_v<lvalue_t, rvalue_t const &>);

namespace {

// A type of another deliverable: it has a number, but no typed conversion.
struct usertype_t {
    static constexpr typeid_t getdt() noexcept { return typeid_t(3025); }
};
static_assert(numbered<usertype_t> && !systyped<usertype_t>);
static_assert(!std::is_convertible_v<lvalue_t const &, usertype_t &>);

}  // namespace

// ---- the references themselves ---------------------------------------------------

TEST(ValueRef, DefaultIsNone) {
    lvalue_t const l;
    rvalue_t const r;
    EXPECT_TRUE(l.isnone());
    EXPECT_EQ(tid_none, l.gettypeid());
    EXPECT_EQ(nullptr, l.getdata());
    EXPECT_TRUE(l.hastype(tid_none));
    EXPECT_RAISES(0, l.chkhastype(tid_none));
    EXPECT_EQ(nullptr, l.getas(tid_none));
    EXPECT_RAISES(err_type, (void)static_cast<int &>(l));
    EXPECT_TRUE(r.isnone());
    EXPECT_RAISES(err_type, (void)static_cast<double const &>(r));
}

// None means number 0, whatever the pointer.
TEST(ValueRef, NoneDependsOnTheNumberAlone) {
    int x = 0;
    EXPECT_TRUE(lvalue_t(&x, tid_none).isnone());
    EXPECT_FALSE(lvalue_t(nullptr, tid_int4).isnone());
    EXPECT_EQ(tid_reserved_sys, rvalue_t(&x, tid_reserved_sys).gettypeid());  // taken as it comes
}

TEST(ValueRef, TypedConstructionAndConversion) {
    int x = 5;
    lvalue_t const l = x;
    EXPECT_EQ(&x, l.getdata());
    EXPECT_EQ(tid_int4, l.gettypeid());
    static_cast<int &>(l) = 6;  // a constant lvalue_t still writes
    EXPECT_EQ(6, x);
    rvalue_t const r = l.getrvalue();
    EXPECT_EQ(&x, r.getdata());
    EXPECT_EQ(6, static_cast<int const &>(r));
}

// Same width, different types: the numbers differ and the test is exact.
TEST(ValueRef, ConversionTestsTheNumberExactly) {
    int i = 1;
    unsigned u = 2;
    double d = 3;
    signed char sc = 4;
    xint_t xi = 5;
    EXPECT_RAISES(err_type, (void)static_cast<xint_t &>(lvalue_t(i)));
    EXPECT_RAISES(err_type, (void)static_cast<int &>(lvalue_t(xi)));
    EXPECT_RAISES(err_type, (void)static_cast<xword_t &>(lvalue_t(u)));
    EXPECT_RAISES(err_type, (void)static_cast<xfloat_t const &>(rvalue_t(d)));
    EXPECT_RAISES(err_type, (void)static_cast<unsigned char const &>(rvalue_t(sc)));
    EXPECT_RAISES(err_type, (void)static_cast<unsigned &>(lvalue_t(i)));
    EXPECT_EQ(5, std::int32_t(static_cast<xint_t &>(lvalue_t(xi))));
    // A plain type's handle number is not the type's number.
    EXPECT_RAISES(err_type, (void)static_cast<bool const &>(rvalue_t(&i, tid_bool1_p)));
}

// A plain handle refers to itself under the handle's number; neither the
// handle nor the plain value converts to the other.
TEST(ValueRef, APlainHandleIsNotItsPlainType) {
    bool1_p h;
    lvalue_t const l = h;
    EXPECT_EQ(tid_bool1_p, l.gettypeid());
    EXPECT_EQ(static_cast<void *>(&h), l.getdata());
    EXPECT_RAISES(err_type, (void)static_cast<bool &>(l));
    bool b = true;
    EXPECT_RAISES(err_type, (void)static_cast<bool1_p &>(lvalue_t(b)));
    EXPECT_EQ(&h, &static_cast<bool1_p &>(l));
}

TEST(ValueRef, GetasChecksThenGivesThePointer) {
    double d = 0;
    rvalue_t const r = d;
    EXPECT_EQ(&d, r.getas(tid_float8));
    EXPECT_RAISES(err_type, r.getas(tid_xfloat));
    EXPECT_EQ(nullptr, rvalue_t(nullptr, tid_int4).getas(tid_int4));  // a null pointer passes
}

// ---- the value copy -----------------------------------------------------------------

TEST(ValueCopy, CopiesThroughTheTargetsDescriptor) {
    int source = 41, target = 0;
    lvalue_t(target).copyrvalue(source);
    EXPECT_EQ(41, target);
    card_t big = -7, into = 0;
    lvalue_t(into).copylvalue(lvalue_t(big));
    EXPECT_EQ(-7, into);
}

TEST(ValueCopy, TheSourceMustCarryTheTargetsNumber) {
    int source = 41;
    xint_t target = 3;
    EXPECT_RAISES(err_type, lvalue_t(target).copyrvalue(source));
    EXPECT_EQ(3, std::int32_t(target));
}

TEST(ValueCopy, NoneOrUnregisteredNumbersRaise) {
    EXPECT_RAISES(err_typeid, lvalue_t().copyrvalue(rvalue_t()));
    int a = 1, b = 2;
    EXPECT_RAISES(err_typeid, lvalue_t(&a, typeid_t(18)).copyrvalue(rvalue_t(&b, typeid_t(18))));
    EXPECT_EQ(1, a);
}

TEST(ValueCopy, ANullTargetIsSkipped) {
    int source = 41;
    EXPECT_RAISES(0, lvalue_t(nullptr, tid_int4).copyrvalue(source));
    EXPECT_RAISES(0, lvalue_t(nullptr, tid_int4).copyrvalue(rvalue_t(nullptr, tid_int4)));
}

// A source with the right number and no data has nothing to copy; the
// target keeps its value.
TEST(ValueCopy, ASourceWithoutDataIsRefused) {
    int target = 9;
    EXPECT_RAISES(err_empty, lvalue_t(target).copyrvalue(rvalue_t(nullptr, tid_int4)));
    EXPECT_EQ(9, target);
}

// The place holds a live value: the copy assigns it, so a class value that
// shared a block with another lets its share go.
TEST(ValueCopy, AssignsOverTheLiveValueOfAClass) {
    string_t const keep = strhdl_t::init("old", 1, 0);
    string_t target = keep;
    ASSERT_EQ(2u, keep.getrefc());
    string_t const source = strhdl_t::init("new", 1, 0);
    lvalue_t place = target;
    place.copyrvalue(source);
    EXPECT_TRUE(target == source);
    EXPECT_EQ(1u, keep.getrefc());
    EXPECT_TRUE(keep == strhdl_t::init("old", 1, 0));
    place.copyrvalue(place.getrvalue());  // onto itself: unchanged
    EXPECT_TRUE(target == source);
}
