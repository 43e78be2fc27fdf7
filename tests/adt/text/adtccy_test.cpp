// Currency amounts: exact sums at the larger scale, products and quotients
// that are exact or flagged, overflow that traps, the order whatever the
// scales, and the descriptor row.
#include <gtest/gtest.h>

#include <limits>

#include "adt/text/adtccy.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

// The two ends of a 64-bit amount. They are not symmetric: minamount has no positive counterpart,
// which the tests of division by -1 and of getabs rely on.
constexpr std::int64_t maxamount = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t minamount = std::numeric_limits<std::int64_t>::min();

// Amount and scale.
void expectvalue(currency_t const & c, std::int64_t amount, std::uint32_t scale) {
    EXPECT_EQ(amount, c.getamount());
    EXPECT_EQ(scale, c.getscale());
    // An overflow or truncation flag makes isvalid false, so a flagged amount cannot pass here.
    // The tests of failing arithmetic read getamount themselves instead.
    EXPECT_TRUE(c.isvalid());
}

}  // namespace

TEST(Currency, DefaultIsZeroAtScaleFour) {
    currency_t const c;
    expectvalue(c, 0, 4);
    EXPECT_EQ(0u, c.getstatus());
    EXPECT_EQ(15u, c.getprecision());
    EXPECT_EQ(19u, currency_t::getrange());
    EXPECT_DOUBLE_EQ(12.34, currency_t(1234, 2).getasfloat());
    // Scale 19 is the top. This constructor raises past it, while the form with a whole part and a
    // fraction lowers the scale to 19.
    EXPECT_RAISES(err_range, currency_t(1, 20));
}

TEST(Currency, SetDataCountsTheFractionInTheLastPlace) {
    // The whole part is scaled up and the fraction added as a count of last places: 5 * 100 + 25 =
    // 525. A fraction above one unit carries over, so 250 gives 500 + 250 = 750, or 7.50.
    expectvalue(currency_t(5, 25, 2), 525, 2);
    expectvalue(currency_t(5, 250, 2), 750, 2);
    // The fraction brings its own sign: -500 + -25 = -525.
    expectvalue(currency_t(-5, -25, 2), -525, 2);
    // The scale is held at 19.
    expectvalue(currency_t(0, 7, 30), 7, 19);
    // Too many digits, and an amount past 63 bits although its digits fit.
    currency_t c(1, 0, 18);
    EXPECT_TRUE(c.isvalid());
    // 1 * 10^18 above has 19 digits and fits; 10 * 10^18 needs 20.
    currency_t d(10, 0, 18);
    EXPECT_TRUE(d.hasoverfd());
    // 9999999999 * 10^9 has 19 digits but lies above 2^63 - 1, about 9.22 * 10^18, so counting
    // digits alone would let it through.
    currency_t e(9999999999, 0, 9);
    EXPECT_TRUE(e.hasoverfd());
    currency_t f(0, 0, 0);
    // Scaling gives 9223372036854775800, which still fits. Adding 8 lands one past maxamount, so
    // the addition of the fraction has to be checked as well as the scaling.
    f.setdata(maxamount / 10, 8, 1);
    EXPECT_TRUE(f.hasoverfd());
    EXPECT_EQ(0, f.getamount());
}

TEST(Currency, SumsAreExactAtTheLargerScale) {
    struct case_t {
        std::int64_t a;
        std::uint32_t sa;
        std::int64_t b;
        std::uint32_t sb;
        bool subtract;
        std::int64_t amount;
        std::uint32_t scale;
    };
    // The operand with the smaller scale is brought up to the larger: 1.5 + 1.25 becomes 150 + 125
    // = 275 at scale 2. A zero on the right changes nothing, not even the scale, whereas a zero on
    // the left still takes part in the scaling.
    case_t const cases[] = {
        {0, 4, 1234, 2, false, 123400, 4},  // 0 + 12.34
        {1234, 2, 0, 4, false, 1234, 2},    // 12.34 + 0 stays
        {15, 1, 125, 2, false, 275, 2},     // 1.5 + 1.25
        {15, 1, 125, 2, true, 25, 2},       // 1.5 - 1.25
        {-15, 1, 125, 2, true, -275, 2},    // -1.5 - 1.25
        {5, 1, 125, 2, true, -75, 2},       // 0.5 - 1.25
        {15, 1, -125, 2, false, 25, 2},     // 1.5 + -1.25
    };
    for (case_t const & k : cases) {
        currency_t c(k.a, k.sa);
        if (k.subtract)
            c -= currency_t(k.b, k.sb);
        else
            c += currency_t(k.b, k.sb);
        expectvalue(c, k.amount, k.scale);
    }
    // 1 at scale 19 plus 1 would need 20 digits.
    currency_t tiny(1, 19);
    tiny += currency_t(1, 0);
    EXPECT_TRUE(tiny.hasoverfd());
    // A failed sum leaves the left operand as it was, with only its status changed.
    EXPECT_EQ(1, tiny.getamount());
    expectvalue(currency_t(15, 1) + currency_t(125, 2), 275, 2);
    expectvalue(currency_t(15, 1) - currency_t(125, 2), 25, 2);
    expectvalue(-currency_t(15, 1), -15, 1);
    expectvalue(+currency_t(15, 1), 15, 1);
}

TEST(Currency, OverflowKeepsTheValueOrTraps) {
    currency_t big(maxamount, 0);
    big += currency_t(1, 0);
    EXPECT_TRUE(big.hasoverfd());
    EXPECT_FALSE(big.isvalid());
    EXPECT_EQ(maxamount, big.getamount());
    // Further arithmetic on an invalid amount does nothing.
    big -= currency_t(5, 0);
    // maxamount - 5 would be in range, so the unchanged amount comes from the overflow flag and
    // not from a second overflow.
    EXPECT_EQ(maxamount, big.getamount());

    // Integer digits plus scale past 19.
    currency_t wide(5000000000000000000, 2);
    // The scales agree, so nothing is rescaled; the sum itself, 10^19, is past 63 bits.
    wide += currency_t(5000000000000000000, 2);
    EXPECT_TRUE(wide.hasoverfd());
    EXPECT_EQ(5000000000000000000, wide.getamount());

    currency_t trap(maxamount, 0);
    trap.settrapping(true);
    // Trapping adds the exception but does not replace the flag: after the raise the overflow can
    // still be read and the amount is the old one.
    EXPECT_RAISES(err_state, trap += currency_t(1, 0));
    EXPECT_TRUE(trap.hasoverfd());
    EXPECT_EQ(maxamount, trap.getamount());

    // An invalid operand passes its status on, trapping or not.
    currency_t sink(1, 0);
    sink += big;
    EXPECT_TRUE(sink.hasoverfd());
    currency_t trapsink(1, 0);
    trapsink.settrapping(true);
    EXPECT_RAISES(err_state, trapsink += big);

    sink.resetstatus();
    EXPECT_TRUE(sink.isvalid());
    EXPECT_FALSE(sink.istrapping());
    EXPECT_FALSE(sink.hasunderfd());
}

TEST(Currency, StepsMoveTheLastPlace) {
    currency_t c(10000, 4);
    ++c;
    expectvalue(c, 10001, 4);
    currency_t z(0, 2);
    // The postfix forms return the value from before the step, so before stays 0 while z moves to
    // -0.01.
    currency_t const before = z--;
    expectvalue(z, -1, 2);
    expectvalue(before, 0, 2);
    currency_t const old = z++;
    expectvalue(old, -1, 2);
    expectvalue(z, 0, 2);
    --z;
    expectvalue(z, -1, 2);
}

TEST(Currency, ProductsAreExactOrOverflow) {
    expectvalue(currency_t(725, 2) * 3, 2175, 2);
    expectvalue(3 * currency_t(725, 2), 2175, 2);
    expectvalue(currency_t(-725, 2) * 3, -2175, 2);
    expectvalue(currency_t(725, 2) * -3, -2175, 2);
    expectvalue(currency_t(725, 2) * 1, 725, 2);
    // A product with zero drops the scale as well, to 0 instead of 2.
    currency_t zero = currency_t(725, 2) * 0;
    expectvalue(zero, 0, 0);
    // Digits within 19 whose product still passes 63 bits.
    currency_t c(9999999999, 0);
    // The product is 9999999989000000001: 19 digits, yet above maxamount.
    c *= 999999999;
    EXPECT_TRUE(c.hasoverfd());
    EXPECT_EQ(9999999999, c.getamount());
    // maxamount / 2 + 1 is 2^62, and doubling it gives 2^63, one past the largest amount.
    currency_t t(maxamount / 2 + 1, 0);
    t.settrapping(true);
    EXPECT_RAISES(err_state, t *= 2);
}

TEST(Currency, QuotientsAreExactOrTruncated) {
    // 100 is not a multiple of 8, so the quotient moves to a finer scale: 0.125 is
    // 1250000000000000000 at scale 19. Where the amount divides evenly, as 1000 / 4 below, the
    // scale stays.
    currency_t eighth = currency_t(100, 2) / 8;
    expectvalue(eighth, 1250000000000000000, 19);
    currency_t neg = currency_t(-100, 2) / 8;
    expectvalue(neg, -1250000000000000000, 19);
    expectvalue(currency_t(100, 2) / -8, -1250000000000000000, 19);
    expectvalue(currency_t(1000, 2) / 4, 250, 2);
    expectvalue(currency_t(1000, 2) / 1, 1000, 2);

    currency_t third(1000, 2);
    // 10 / 3 has no finite decimal form. The amount is not cut to 3.33: it stays 1000 and only the
    // truncation flag tells of the failure.
    third /= 3;
    EXPECT_TRUE(third.hastruncd());
    EXPECT_FALSE(third.isvalid());
    EXPECT_EQ(1000, third.getamount());

    currency_t byzero(1000, 2);
    // Division by the integer zero reports overflow through the status, where dividing by a zero
    // currency amount raises err_range.
    byzero /= 0;
    EXPECT_TRUE(byzero.hasoverfd());
    EXPECT_EQ(1000, byzero.getamount());

    currency_t trap(1000, 2);
    trap.settrapping(true);
    EXPECT_RAISES(err_state, trap /= 3);
    // A quotient keeps trapping on.
    currency_t keeps(1000, 2);
    keeps.settrapping(true);
    keeps /= 4;
    EXPECT_TRUE(keeps.istrapping());
    expectvalue(keeps, 250, 2);
}

TEST(Currency, AnExactQuotientBesideManyIntegerDigitsStillFits) {
    // 1000001.00 / 8 is 125000.125: at scale 19 it would need 25 digits.
    expectvalue(currency_t(100000100, 2) / 8, 125000125, 3);
    // The smallest amount over -1 has no positive counterpart.
    currency_t m(minamount, 0);
    // The result would be 2^63, one more than maxamount.
    m /= -1;
    EXPECT_TRUE(m.hasoverfd());
    EXPECT_EQ(minamount, m.getamount());
}

TEST(Currency, QuotientOfTwoAmounts) {
    // The quotient of two amounts is a plain double, here 1.5 / 1.25. It has no status to carry a
    // failure, so a zero divisor or an invalid operand on either side raises.
    EXPECT_DOUBLE_EQ(1.2, currency_t(15, 1) / currency_t(125, 2));
    EXPECT_DOUBLE_EQ(0.5, currency_t(125, 2) / currency_t(25, 1));
    EXPECT_RAISES(err_range, currency_t(1, 0) / currency_t(0, 2));
    currency_t bad(1000, 2);
    bad /= 3;
    EXPECT_RAISES(err_range, bad / currency_t(1, 0));
    EXPECT_RAISES(err_range, currency_t(1, 0) / bad);
}

TEST(Currency, OrderIgnoresTheScale) {
    // 2.5 against 2.25: the bare amounts, 25 and 225, would give the opposite order.
    EXPECT_TRUE(currency_t(25, 1) > currency_t(225, 2));
    EXPECT_TRUE(currency_t(25, 1) == currency_t(250, 2));
    EXPECT_TRUE(currency_t(15, 1) > currency_t(125, 2));
    EXPECT_TRUE(currency_t(-15, 1) < currency_t(-125, 2));
    EXPECT_TRUE(currency_t(-1, 4) < currency_t(0, 0));
    EXPECT_TRUE(currency_t(0, 0) <= currency_t(0, 19));
    EXPECT_TRUE(currency_t(9, 19) < currency_t(1, 18));
    currency_t bad(1000, 2);
    bad /= 3;
    // An invalid amount sorts below even the smallest valid one. Two invalid amounts are equal
    // although their flags and amounts differ, here a truncated 10.00 and an overflowed 5.
    EXPECT_TRUE(bad < currency_t(minamount, 0));
    currency_t other(5, 0);
    other /= 0;
    EXPECT_TRUE(bad == other);
}

TEST(Currency, AbsoluteValueTakesOverTheStatus) {
    expectvalue(currency_t(-1234, 2).getabs(), 1234, 2);
    currency_t bad(-1000, 2);
    bad /= 3;
    EXPECT_TRUE(bad.getabs().hastruncd());
    EXPECT_TRUE(currency_t(minamount, 0).getabs().hasoverfd());
}

TEST(Currency, SettersClearTheStatus) {
    currency_t c(123400, 4);
    // setscale leaves the amount alone and so changes the value: 12.3400 becomes 1234.00.
    c.setscale(2);
    expectvalue(c, 123400, 2);
    c /= 3;
    EXPECT_FALSE(c.isvalid());
    c.setamount(5);
    expectvalue(c, 5, 2);
    c.settrapping(true);
    // Besides clearing the status, setdata turns trapping off, so a caller that wants traps must
    // switch them on again.
    c.setdata(7, 3u);
    expectvalue(c, 7, 3);
    EXPECT_FALSE(c.istrapping());
    EXPECT_RAISES(err_range, c.setscale(20));
    expectvalue(c, 7, 3);
}

TEST(Currency, DescriptorRow) {
    curator_t & d = curator_t::lookup(tid_currency);
    EXPECT_FALSE(d.memsetable());
    EXPECT_TRUE(d.comparable());
    EXPECT_FALSE(d.serializable());
    EXPECT_EQ(tid_none, d.getbt(0));
    currency_t const a(25, 1), b(225, 2);
    EXPECT_TRUE(d.testelts(sod_increasing, &a, &b).gt());
    // The same pair under a decreasing order gives the mirrored result.
    EXPECT_TRUE(d.testelts(sod_decreasing, &a, &b).lt());
    packetbuf_t pb(bo_native, true);
    EXPECT_RAISES(err_noserial, pb.packfrom(rvalue_t(a), true));
    // The refusal comes before anything is written to the packet.
    EXPECT_EQ(0u, pb.getsize());
    EXPECT_TRUE(curator_t::lookup(tid_currency_p).comparable());
}
