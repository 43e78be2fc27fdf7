// The element jar: every element operation reaches the element type's
// descriptor, an unknown number is refused, copying out into a live place
// assigns over it, and a jar that overrides getcurator redirects all of its
// element handling.
#include <gtest/gtest.h>

#include <cstring>

#include "adt/containers/adtjar.h"
#include "adt/types/adtddt.h"
#include "probe.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::probe_t;
using kvntest::probe_tt;

namespace {

constexpr typeid_t tid_jarprobe = typeid_t(3110);

// A concrete jar that lets the tests call the element operations.
class openjar_t : public jar_t {
public:
    using jar_t::asgnelt;
    using jar_t::clonelt;
    using jar_t::clonval;
    using jar_t::ctorelt;
    using jar_t::dtorelt;
    using jar_t::getcurator;
    using jar_t::geteltref;
    using jar_t::geteltsz;
    using jar_t::geteltval;
    using jar_t::seteltval;
    using jar_t::swapelts;
    using jar_t::testelts;
    using jar_t::testvalue;
    using jar_t::testvalues;
    using jar_t::zeroelt;
};

// A jar whose elements are always probes, whatever number it is handed.
class probejar_t : public openjar_t {
public:
    explicit probejar_t(curator_t & c) : c_(c) {}
    curator_t & getcurator(typeid_t) const override { return c_; }

private:
    curator_t & c_;
};

class JarProbe : public testing::Test {
protected:
    void SetUp() override { livebefore_ = probe_t::live; }
    void TearDown() override { EXPECT_EQ(livebefore_, probe_t::live) << "a probe was leaked or destroyed twice"; }

    probe_tt probes_{tid_jarprobe, true, true};
    openjar_t jar_;
    int livebefore_ = 0;
};

TEST(Jar, HasNoNumberOfItsOwn) { EXPECT_EQ(0, jar_t::getdt()); }

TEST(Jar, PlainElements) {
    openjar_t jar;
    std::int32_t a = 7, b = 0;
    EXPECT_EQ(4u, jar.geteltsz(tid_int4));
    EXPECT_EQ(&curator_t::lookup(tid_int4), &jar.getcurator(tid_int4));
    lvalue_t l = jar.geteltref(&a, tid_int4);
    EXPECT_EQ(&a, l.getdata());
    EXPECT_EQ(tid_int4, l.gettypeid());
    EXPECT_EQ(tid_int4, jar.geteltval(&a, tid_int4).gettypeid());
    jar.asgnelt(&b, &a, tid_int4);
    EXPECT_EQ(7, b);
    jar.zeroelt(&b, tid_int4);
    EXPECT_EQ(0, b);
    std::int32_t c = 99;
    jar.seteltval(&b, rvalue_t(c), tid_int4);
    EXPECT_EQ(99, b);
    jar.swapelts(&a, &b, tid_int4);
    EXPECT_EQ(99, a);
    EXPECT_EQ(7, b);
}

TEST(Jar, ThreeWayTestsFollowTheOrder) {
    openjar_t jar;
    std::int32_t one = 1, two = 2, other = 2;
    struct row_t {
        srtorder_t order;
        std::int32_t const *a, *b;
        cmp_t expect;
    };
    row_t const rows[] = {
        {sod_increasing, &one, &two, cmp_lt},   {sod_decreasing, &one, &two, cmp_gt}, {sod_none, &one, &two, cmp_lt},
        {sod_decreasing, &two, &other, cmp_eq}, {sod_increasing, &two, &one, cmp_gt},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.order);
        EXPECT_EQ(r.expect, jar.testelts(r.order, r.a, r.b, tid_int4).getcmp());
        EXPECT_EQ(r.expect, jar.testvalue(r.order, r.a, rvalue_t(*r.b), tid_int4).getcmp());
        EXPECT_EQ(r.expect, jar.testvalues(r.order, rvalue_t(*r.a), rvalue_t(*r.b), tid_int4).getcmp());
    }
}

TEST(Jar, ValuesOfAnotherTypeAreRefused) {
    openjar_t jar;
    std::int32_t a = 1;
    std::uint32_t w = 1;
    EXPECT_RAISES(err_type, jar.seteltval(&a, rvalue_t(w), tid_int4));
    EXPECT_RAISES(err_type, jar.testvalue(sod_increasing, &a, rvalue_t(w), tid_int4));
    EXPECT_RAISES(err_type, jar.testvalues(sod_increasing, rvalue_t(a), rvalue_t(w), tid_int4));
    EXPECT_RAISES(err_type, jar.clonval(lvalue_t(w), &a, tid_int4));
    EXPECT_EQ(1, a);
    EXPECT_EQ(1u, w);
}

TEST(Jar, UnknownNumbersAreRefused) {
    openjar_t jar;
    std::int32_t a = 0, b = 0;
    for (typeid_t t : {typeid_t(0), typeid_t(1512), typeid_t(3024), typeid_t(3537), typeid_t(18)}) {
        SCOPED_TRACE(t);
        EXPECT_RAISES(err_typeid, jar.geteltsz(t));
        EXPECT_RAISES(err_typeid, jar.getcurator(t));
        EXPECT_RAISES(err_typeid, jar.ctorelt(&a, t));
        EXPECT_RAISES(err_typeid, jar.asgnelt(&a, &b, t));
        EXPECT_RAISES(err_typeid, jar.testelts(sod_increasing, &a, &b, t));
    }
}

TEST_F(JarProbe, ClassElementsLiveAndEndOnce) {
    alignas(probe_t) unsigned char raw[sizeof(probe_t)];
    jar_.ctorelt(raw, tid_jarprobe);
    EXPECT_EQ(1, probe_t::live - livebefore_);
    probe_t source(17);
    jar_.asgnelt(raw, &source, tid_jarprobe);
    EXPECT_EQ(17, probe_tt::at(static_cast<void *>(raw)).v);
    jar_.dtorelt(raw, tid_jarprobe);
    EXPECT_EQ(1, probe_t::live - livebefore_);

    jar_.clonelt(raw, &source, tid_jarprobe);
    EXPECT_EQ(17, probe_tt::at(static_cast<void *>(raw)).v);
    jar_.dtorelt(raw, tid_jarprobe);
    jar_.clonelt(nullptr, &source, tid_jarprobe);
    EXPECT_EQ(1, probe_t::live - livebefore_);
}

TEST_F(JarProbe, ClonvalAssignsOverTheLivePlace) {
    probe_t element(23);
    probe_t place(5);
    int const made = probe_t::live;
    jar_.clonval(lvalue_t(&place, tid_jarprobe), &element, tid_jarprobe);
    EXPECT_EQ(23, place.v);
    EXPECT_EQ(made, probe_t::live) << "the place's value was overwritten, not assigned";
    jar_.clonval(lvalue_t(nullptr, tid_jarprobe), &element, tid_jarprobe);
    EXPECT_EQ(made, probe_t::live);
}

TEST_F(JarProbe, GetcuratorRedirectsEveryOperation) {
    probejar_t jar(probes_);
    EXPECT_EQ(sizeof(probe_t), jar.geteltsz(tid_int4));
    EXPECT_EQ(tid_jarprobe, jar.geteltref(nullptr, tid_int4).gettypeid());
    EXPECT_EQ(tid_jarprobe, jar.geteltval(nullptr, tid_int4).gettypeid());
    probe_t a(1), b(2);
    EXPECT_EQ(cmp_lt, jar.testelts(sod_increasing, &a, &b, tid_int4).getcmp());
    jar.swapelts(&a, &b, typeid_t(18));
    EXPECT_EQ(2, a.v);
    EXPECT_EQ(1, b.v);
    jar.zeroelt(&a, tid_word1);
    EXPECT_EQ(0, a.v);
}

}  // namespace
