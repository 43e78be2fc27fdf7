// The typed tests of a class handle, for every class of the table the
// library defines. They take minutes to compile over every class at once, so
// each adttpl_classes<k>_test.cpp instantiates them over one slice.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

#include "classrows.h"
#include "linkkit.h"

namespace {

using namespace kvn;
using linkkit::raised;

// The number of slices, one a file.
constexpr std::size_t classhandleparts = 8;

template <class X>
class ClassHandle : public ::testing::Test {
protected:
    using handle = handle_t<X>;
    static constexpr typeid_t number = X::getdt();
    // The descriptor can make an instance: the class has a sample and can
    // be copied.
    static constexpr bool makeable = std::is_copy_constructible_v<X> && !std::is_abstract_v<X> && requires {
        X::sample();
    };
};
TYPED_TEST_SUITE_P(ClassHandle);

TYPED_TEST_P(ClassHandle, NilAnswersItsNumbersAndRefusesAccess) {
    using P = typename TestFixture::handle;
    constexpr typeid_t n = TestFixture::number;
    static_assert(!P::isplainhandle);
    EXPECT_EQ(n, P::getct());
    EXPECT_EQ(handlenumof(n), P::getdt());
    EXPECT_EQ(TypeParam::comparable(), P::comparable());
    P h;
    EXPECT_EQ(P::getdt(), h.getvt());
    EXPECT_TRUE(h.isnil());
    EXPECT_TRUE(P::sample().isnil());
    EXPECT_TRUE(P(h).isnil());
    EXPECT_TRUE(P::compare(h, P()).eq());
    EXPECT_EQ(nullptr, h.getobjhdl(true));
    EXPECT_EQ(nullptr, h.getobjptr(true));
    EXPECT_EQ(err_nilread, raised([&] { h.getobjhdl(); }));
    EXPECT_EQ(err_nilhdl, raised([&] { h.getobjptr(); }));
    EXPECT_EQ(err_type, raised([&] { P::upcast(ref_t()); }));
    EXPECT_TRUE(P::downcast(ref_t(), true).isnil());
}

TYPED_TEST_P(ClassHandle, DescriptorsAnswerForTheClass) {
    using P = typename TestFixture::handle;
    constexpr typeid_t n = TestFixture::number;
    curator_t & value = curator_t::lookup(n);
    curator_t & handle = curator_t::lookup(P::getdt());
    EXPECT_EQ(n, value.gettypeid());
    EXPECT_EQ(sizeof(TypeParam), value.geteltsz());
    EXPECT_EQ(TypeParam::comparable(), value.comparable());
    EXPECT_EQ(TypeParam::serializable(), value.serializable());
    EXPECT_EQ(TypeParam::memsetable(), value.memsetable());
    EXPECT_TRUE(value.gettypename() == descname(n, false));
    EXPECT_EQ(sizeof(P), handle.geteltsz());
    EXPECT_TRUE(handle.gettypename() == descname(n, true));
    EXPECT_EQ(tid_ref, handle.getbt(0));
    // An element is destroyed through a virtual destructor exactly where
    // the class's row says so.
    kvntest::classrow_t const * row = kvntest::classrowof(n);
    ASSERT_NE(nullptr, row);
    EXPECT_EQ(row->virtualdtor, std::has_virtual_destructor_v<TypeParam>);
}

TYPED_TEST_P(ClassHandle, InstanceIsMadeExactlyWhenTheClassCanBeCopied) {
    using P = typename TestFixture::handle;
    constexpr typeid_t n = TestFixture::number;
    ref_t made;
    std::uint32_t const code = raised([&] { made = curator_t::lookup(n).makeinstance(false); });
    if (!TestFixture::makeable) {
        EXPECT_EQ(err_notimpl, code);
        EXPECT_TRUE(made.isnil());
        return;
    }
    ASSERT_EQ(0u, code);
    P h(made);
    EXPECT_EQ(n, h.getsupt());
    EXPECT_EQ(n, h.getsubt());
    EXPECT_EQ(2u, h.getrefc());
    EXPECT_NE(nullptr, h.getobjhdl());
}

TYPED_TEST_P(ClassHandle, HoldsACopyOfTheSampleSharedUntilWritten) {
    using P = typename TestFixture::handle;
    if constexpr (!TestFixture::makeable) {
        GTEST_SKIP() << "the class has no sample to copy";
    } else {
        constexpr typeid_t n = TestFixture::number;
        TypeParam const & sample = TypeParam::sample();
        EXPECT_EQ(n, sample.getvt());
        P h(sample, false);
        ASSERT_TRUE(h.isnotnil());
        EXPECT_EQ(n, h.getsupt());
        EXPECT_FALSE(h.hashandle(&sample));
        EXPECT_EQ(h.getobjhdl(), &h.getobj());
        EXPECT_EQ(h.getobjhdl(), &*h);

        // Two handles of one type compare as their objects do (undetermined
        // for a class that is not comparable).
        auto const objects = [](P const & a, P const & b) {
            return TypeParam::comparable() ? TypeParam::compare(a.getobj(), b.getobj()).getcmp() : cmp_nd;
        };
        P c(h);
        EXPECT_EQ(2u, h.getrefc());
        EXPECT_TRUE(c.hashandle(h.getobjhdl()));
        EXPECT_EQ(objects(h, c), P::compare(h, c).getcmp());
        c.getobjptr();
        EXPECT_EQ(1u, h.getrefc());
        EXPECT_FALSE(c.hashandle(h.getobjhdl()));
        EXPECT_EQ(objects(h, c), P::compare(h, c).getcmp());

        P a(sample, true);
        P b(a);
        b.getobjptr();
        EXPECT_EQ(2u, a.getrefc());

        // Conversions from a plain ref_t, and the refusal of another type.
        EXPECT_TRUE(P::upcast(h.asref()).hashandle(h.getobjhdl()));
        EXPECT_TRUE(P::downcast(h.asref()).hashandle(h.getobjhdl()));
        ref_t other = int4_p(7, false).asref();
        EXPECT_EQ(err_type, raised([&] { P p(other); }));
        EXPECT_TRUE(P::upcast(other, true).isnil());

        c = sample;
        EXPECT_EQ(1u, c.getrefc());
        P fresh;
        fresh.init();
        EXPECT_TRUE(fresh.isnotnil());
        fresh.deinit();
        EXPECT_TRUE(fresh.isnil());
    }
}

// A record the handle writes is read back whole; a handle that writes none,
// or of a class that is not serialisable, leaves the packet empty.
TYPED_TEST_P(ClassHandle, TravelsThroughAPacketOrWritesNothing) {
    using P = typename TestFixture::handle;
    if constexpr (!TestFixture::makeable) {
        GTEST_SKIP() << "the class has no sample to copy";
    } else {
        P h(TypeParam::sample(), false);
        packetbuf_t pb(bo_native, true);
        if constexpr (!TypeParam::serializable()) {
            EXPECT_EQ(err_noserial, raised([&] { h.serialize(pb, true); }));
            EXPECT_EQ(0u, pb.getsize());
            return;
        }
        if (!h.serialize(pb, true)) {
            EXPECT_EQ(0u, pb.getsize());
            return;
        }
        P back;
        std::uint32_t pos = 0;
        ASSERT_TRUE(back.deserialize(pb, pos));
        EXPECT_EQ(pb.getsize(), pos);
        EXPECT_EQ(TestFixture::number, back.getsupt());
        if (TypeParam::comparable()) {
            EXPECT_EQ(TypeParam::compare(h.getobj(), back.getobj()).getcmp(), P::compare(h, back).getcmp());
            // The default object comes back equal, or as undetermined as
            // it was (two empty unions compare undetermined), never ordered.
            bias_t const b = TypeParam::compare(h.getobj(), back.getobj());
            EXPECT_FALSE(b.lt() || b.gt());
            EXPECT_EQ(TypeParam::compare(h.getobj(), h.getobj()).getcmp(), b.getcmp());
        }
        // What was read writes the same bytes again.
        packetbuf_t again(bo_native, true);
        ASSERT_TRUE(back.serialize(again, true));
        EXPECT_TRUE(again == pb);
    }
}

REGISTER_TYPED_TEST_SUITE_P(ClassHandle, NilAnswersItsNumbersAndRefusesAccess, DescriptorsAnswerForTheClass,
                            InstanceIsMadeExactlyWhenTheClassCanBeCopied, HoldsACopyOfTheSampleSharedUntilWritten,
                            TravelsThroughAPacketOrWritesNothing);

}  // namespace

// The slice part of classhandleparts of the classes the library defines.
template <std::size_t part>
using classhandleslice = linkkit::definedslice<linkkit::classrow, part, classhandleparts>::type;
#define KVN_CLASSHANDLE_SLICE(part) \
    INSTANTIATE_TYPED_TEST_SUITE_P(Slice##part, ClassHandle, classhandleslice<part>, linkkit::tablename)

// The number of types of a typed test's list.
template <class List>
struct typecount;
template <class... T>
struct typecount<::testing::Types<T...>> {
    static constexpr std::size_t value = sizeof...(T);
};

// The slices together hold every defined class once.
template <std::size_t... part>
constexpr std::size_t slicetotal(std::index_sequence<part...>) {
    return (typecount<classhandleslice<part>>::value + ...);
}
