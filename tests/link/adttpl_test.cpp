// Every typed handle of the type table, used from a program that links
// libkorvane.so alone. The plain handles and their descriptors are compiled
// once, in the library, so each test here that names one links against the
// library's exported copy; the class handles are built from their headers
// over the classes the library exports, in classhandle.h, instantiated in
// slices by adttpl_classes*_test.cpp. The lists come from the type table, so
// a type joins these tests when it joins the table.
#include "linkkit.h"

using namespace kvn;
using linkkit::raised;
using linkkit::samebytes;

namespace {

// ---------------------------------------------------------------------------
// The table against the registry: what the public headers define is what the
// library's start registered, with its handle.

struct tablerow_t {
    typeid_t number;
    char const * name;
    bool defined;
};

constexpr tablerow_t tablerows[] = {
#define KVN_PLAIN(n, name) {typeid_t(n), #name, linkkit::defined<kvn::name##_t>},
#define KVN_CLASS(n, name) {typeid_t(n), #name, linkkit::defined<kvn::name##_t>},
#include "adt/types/adttid.def"
};

TEST(TypeTable, WhatTheHeadersDefineIsWhatTheLibraryRegistered) {
    std::uint32_t defined = 0;
    for (tablerow_t const & row : tablerows) {
        EXPECT_EQ(row.defined, curator_t::isvalid(row.number)) << row.name << "_t";
        EXPECT_EQ(row.defined, curator_t::isvalid(handlenumof(row.number))) << row.name << "_p";
        if (row.defined) ++defined;
    }
    // Each defined type has a value and a handle descriptor, and the start
    // built nothing else.
    EXPECT_EQ(2 * defined, builtdescriptors().size());
}

// ---------------------------------------------------------------------------
// The plain handles, bool1_p to ucard_p.

using plaintypes = linkkit::testtypes<linkkit::plainrow>::type;

// The value numbered k of a plain type: 0 is the type's zero, 1 lies above it.
template <class T>
T valueof(int k) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(std::uintptr_t(16 * k));
    else
        return static_cast<T>(k);
}

// A plain type other than T, for the conversions that must refuse.
template <class T>
using otherof = std::conditional_t<std::is_same_v<T, int4_t>, word4_t, int4_t>;

template <class T>
class PlainHandle : public ::testing::Test {
protected:
    using handle = handle_t<T>;
    static constexpr typeid_t number = typenum_v<T>;
};
TYPED_TEST_SUITE(PlainHandle, plaintypes, linkkit::tablename);

TYPED_TEST(PlainHandle, AnswersItsNumbers) {
    using P = typename TestFixture::handle;
    constexpr typeid_t n = TestFixture::number;
    static_assert(P::isplainhandle);
    EXPECT_EQ(n, P::getct());
    EXPECT_EQ(n + tid_handle_offset, P::getdt());
    P h(valueof<TypeParam>(1), false);
    EXPECT_EQ(P::getdt(), h.getvt());
    EXPECT_EQ(n, h.getsupt());
    EXPECT_EQ(n, h.getsubt());
    EXPECT_EQ(P::getdt(), rvalue_t(h).gettypeid());
    EXPECT_EQ(P::getdt(), lvalue_t(h).gettypeid());
}

TYPED_TEST(PlainHandle, HoldsACopyOfItsValue) {
    using P = typename TestFixture::handle;
    TypeParam value = valueof<TypeParam>(1);
    P h(value, false);
    ASSERT_TRUE(h.isnotnil());
    EXPECT_FALSE(h.hashandle(&value));
    EXPECT_TRUE(samebytes(value, h.getobj()));
    EXPECT_TRUE(samebytes(value, *h.getobjhdl()));
    TypeParam const & read = h;
    EXPECT_TRUE(samebytes(value, read));
    h = valueof<TypeParam>(0);
    EXPECT_TRUE(samebytes(valueof<TypeParam>(0), h.getobj()));
}

TYPED_TEST(PlainHandle, CopiesShareAndWritesDivorceUnlessAliased) {
    using P = typename TestFixture::handle;
    TypeParam const zero = valueof<TypeParam>(0), one = valueof<TypeParam>(1);
    P a(zero, false);
    P b(a);
    EXPECT_EQ(2u, a.getrefc());
    b.getobjref() = one;
    EXPECT_EQ(1u, a.getrefc());
    EXPECT_TRUE(samebytes(zero, a.getobj()));
    EXPECT_TRUE(samebytes(one, b.getobj()));

    P c(zero, true);
    P d(c);
    *d.getobjptr() = one;
    EXPECT_EQ(2u, c.getrefc());
    EXPECT_TRUE(samebytes(one, c.getobj()));
}

TYPED_TEST(PlainHandle, ComparesNilThenValues) {
    using P = typename TestFixture::handle;
    P nil, low(valueof<TypeParam>(0), false), high(valueof<TypeParam>(1), false), same(low);
    EXPECT_TRUE(P::compare(low, high).lt());
    EXPECT_TRUE(P::compare(high, low).gt());
    EXPECT_TRUE(P::compare(low, same).eq());
    EXPECT_TRUE(P::compare(low, P(valueof<TypeParam>(0), true)).eq());
    EXPECT_TRUE(P::compare(nil, low).lt());
    EXPECT_TRUE(P::compare(nil, P()).eq());
    EXPECT_TRUE(low == same);
    EXPECT_TRUE(low != high);
}

TYPED_TEST(PlainHandle, ConvertsOnlyFromItsOwnType) {
    using P = typename TestFixture::handle;
    using O = handle_t<otherof<TypeParam>>;
    P h(valueof<TypeParam>(1), false);
    ref_t r = h.asref();
    P back(r);
    EXPECT_EQ(3u, h.getrefc());
    EXPECT_TRUE(back.hashandle(h.getobjhdl()));
    EXPECT_TRUE(P::upcast(r).hashandle(h.getobjhdl()));
    EXPECT_TRUE(P::downcast(r).hashandle(h.getobjhdl()));

    ref_t other = O(valueof<otherof<TypeParam>>(1), false).asref();
    EXPECT_EQ(err_type, raised([&] { P p(other); }));
    EXPECT_EQ(err_type, raised([&] { P::upcast(other); }));
    EXPECT_EQ(err_type, raised([&] { P::downcast(other); }));
    EXPECT_TRUE(P::upcast(other, true).isnil());
    EXPECT_TRUE(P::downcast(other, true).isnil());
    EXPECT_EQ(err_type, raised([&] { P p{ref_t()}; }));
}

TYPED_TEST(PlainHandle, NilRefusesAccessAndInitGivesZero) {
    using P = typename TestFixture::handle;
    P h;
    EXPECT_TRUE(h.isnil());
    EXPECT_TRUE(P::sample().isnil());
    EXPECT_EQ(nullptr, h.getobjhdl(true));
    EXPECT_EQ(nullptr, h.getobjptr(true));
    EXPECT_EQ(err_nilread, raised([&] { h.getobjhdl(); }));
    EXPECT_EQ(err_nilhdl, raised([&] { h.getobjptr(); }));
    h.init();
    ASSERT_TRUE(h.isnotnil());
    EXPECT_TRUE(samebytes(valueof<TypeParam>(0), h.getobj()));
    h.deinit();
    EXPECT_TRUE(h.isnil());
}

TYPED_TEST(PlainHandle, TravelsThroughAPacketAsItsOwnType) {
    using P = typename TestFixture::handle;
    using O = handle_t<otherof<TypeParam>>;
    P h(valueof<TypeParam>(1), false);
    packetbuf_t pb(bo_native, true);
    ASSERT_TRUE(h.serialize(pb, true));
    P back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_TRUE(P::compare(h, back).eq());

    O other;
    pos = 0;
    EXPECT_EQ(err_type, raised([&] { other.deserialize(pb, pos); }));
    EXPECT_EQ(0u, pos);
    EXPECT_TRUE(other.isnil());
}

TYPED_TEST(PlainHandle, DescriptorsAreTheLibrarys) {
    using P = typename TestFixture::handle;
    constexpr typeid_t n = TestFixture::number;
    curator_t & value = curator_t::lookup(n);
    curator_t & handle = curator_t::lookup(P::getdt());
    EXPECT_NE(nullptr, dynamic_cast<plain_tt<TypeParam> *>(&value));
    EXPECT_NE(nullptr, dynamic_cast<handledesc_t<P> *>(&handle));
    EXPECT_EQ(sizeof(TypeParam), value.geteltsz());
    EXPECT_EQ(sizeof(P), handle.geteltsz());
    EXPECT_TRUE(value.gettypename() == descname(n, false));
    EXPECT_TRUE(handle.gettypename() == descname(n, true));
    EXPECT_EQ(tid_ref, handle.getbt(0));
    P made(value.makeinstance(false));
    EXPECT_TRUE(samebytes(valueof<TypeParam>(0), made.getobj()));
    EXPECT_EQ(1u, made.getrefc());
    EXPECT_FALSE(made.isaliased());
    P plain(makeplaininstance<TypeParam>(true));
    EXPECT_TRUE(samebytes(valueof<TypeParam>(0), plain.getobj()));
    EXPECT_TRUE(plain.isaliased());
}

}  // namespace
