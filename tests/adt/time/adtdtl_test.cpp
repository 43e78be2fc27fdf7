// Date lines: the three dates, their comparisons and the serialised form.
#include <gtest/gtest.h>

#include "adt/time/adtdtl.h"
#include "adt/types/adtpkt.h"
#include "support/datekit.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

using kvntest::utcat;

}  // namespace

TEST(DateLine, ANewLineHoldsOneReadingOfTheClock) {
    date_t const before = date_t::getnow(true);
    dateline_t const l;
    date_t const after = date_t::getnow(true);
    EXPECT_TRUE(l.getcdate() == l.getadate());
    EXPECT_TRUE(l.getadate() == l.getmdate());
    EXPECT_TRUE(l.comparedate(when_created, when_modified).eq());
    EXPECT_TRUE(before <= l.getcdate() && l.getcdate() <= after);
    EXPECT_TRUE(l.getcdate().isutc());
    EXPECT_EQ(166, l.getvt());
}

TEST(DateLine, ALaterModificationComparesGreater) {
    dateline_t l;
    l.setcdate(date_t(date_t::getnow(true), -1.0 / 86400));
    l.setmodifiednow();
    EXPECT_TRUE(l.hasbias(when_modified, when_created, bias_t(cmp_gt)));
    EXPECT_TRUE(&l.getmaximum(false, true) == &l.getmdate());
    l.chkhasbias(when_created, when_modified, bias_t(cmp_lt));
    EXPECT_RAISES(err_traits, l.chkhasbias(when_created, when_modified, bias_t(cmp_gt)));
    l.setaccessedbot();
    EXPECT_TRUE(l.getadate().isbot());
    l.setcreatedbot();
    l.setmodifiedbot();
    EXPECT_TRUE(l.getmdate().isbot());
    l.setcreatednow();
    l.setaccessednow();
    EXPECT_FALSE(l.getcdate().isbot());
}

TEST(DateLine, MaximumAndMinimum) {
    date_t const c = utcat(2007, 1, 1), a = utcat(2007, 6, 1), m = utcat(2007, 3, 1);
    dateline_t const l(c, a, m);
    EXPECT_EQ(&l.getcdate(), &l.getmaximum(false, false));
    EXPECT_EQ(&l.getcdate(), &l.getminimum(false, false));
    EXPECT_EQ(&l.getadate(), &l.getmaximum(true, false));
    EXPECT_EQ(&l.getmdate(), &l.getmaximum(false, true));
    EXPECT_EQ(&l.getadate(), &l.getmaximum(true, true));
    EXPECT_EQ(&l.getmdate(), &l.getminimum(true, true));
    // The created date is the earliest, yet takes no part unless both
    // flags are false.
    dateline_t const same(m, a, a);
    EXPECT_EQ(&same.getadate(), &same.getmaximum(true, true));
    EXPECT_EQ(&same.getadate(), &same.getminimum(true, true));
}

TEST(DateLine, SelectorsAndCopies) {
    date_t const c = utcat(2007, 1, 1), a = utcat(2007, 6, 1), m = utcat(2007, 3, 1);
    dateline_t l(c, a, m);
    EXPECT_TRUE(l.getdate(when_accessed) == a);
    l.setdate(c, when_modified);
    EXPECT_TRUE(l.getmdate() == c);
    EXPECT_RAISES(err_range, l.getdate(when_t(3)));
    EXPECT_RAISES(err_range, l.setdate(a, when_t(3)));
    EXPECT_RAISES(err_range, l.comparedate(when_t(3), when_created));
    EXPECT_TRUE(l.getmdate() == c);
    l.setdates(m, c, a);
    date_t x(0u), y(0u), z(0u);
    l.getdates(x, y, z);
    EXPECT_TRUE(x == m && y == c && z == a);
    l.setadate(m);
    EXPECT_TRUE(l.getadate() == m);
}

TEST(DateLine, ComparesModifiedThenAccessedThenCreated) {
    date_t const d1 = utcat(2007, 1, 1), d2 = utcat(2007, 2, 1), d3 = utcat(2007, 3, 1);
    EXPECT_TRUE(dateline_t(d3, d1, d2) < dateline_t(d1, d1, d3));
    EXPECT_TRUE(dateline_t(d1, d1, d2) < dateline_t(d1, d3, d2));
    EXPECT_TRUE(dateline_t(d2, d1, d2) > dateline_t(d1, d1, d2));
    EXPECT_TRUE(dateline_t(d1, d2, d3) == dateline_t(d1, d2, d3));
    EXPECT_EQ(cmp_lt, dateline_t::compare(dateline_t(d1, d1, d1), dateline_t(d1, d1, d2)).getcmp());
}

TEST(DateLine, SerialisedFormRoundTrips) {
    date_t c = utcat(2007, 1, 1, 5), a = utcat(2007, 6, 1, 6), m = utcat(2007, 3, 1, 7);
    a.setbias(-5.0 / 24);
    m.setflags(2);
    dateline_t const l(c, a, m);
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(l.serialize(pb, true));
    EXPECT_EQ(60u, pb.getsize());
    dateline_t back(m, m, m);
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(60u, pos);
    EXPECT_TRUE(back == l);
    EXPECT_TRUE(back.getcdate() == c);
    EXPECT_EQ(-5.0 / 24, back.getadate().getbias());
    EXPECT_TRUE(back.getmdate().ismarked());
    packetbuf_t none(bo_big, true);
    EXPECT_FALSE(l.serialize(none, false));
    EXPECT_EQ(0u, none.getsize());
}

TEST(DateLine, TwoDatesAreNotALine) {
    date_t const d = utcat(2007, 1, 1);
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(d.serialize(pb, true));
    ASSERT_TRUE(d.serialize(pb, true));
    date_t const m = utcat(1999, 9, 9);
    dateline_t l(m, m, m);
    std::uint32_t pos = 0;
    EXPECT_FALSE(l.deserialize(pb, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_TRUE(l.getcdate() == m && l.getadate() == m && l.getmdate() == m);
}
