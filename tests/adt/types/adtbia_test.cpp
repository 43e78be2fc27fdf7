// Comparison results and object identifiers: their tests, ordering and
// serialised forms.
#include <gtest/gtest.h>

#include <vector>

#include "adt/containers/adtoid.h"
#include "adt/types/adtbia.h"
#include "adt/types/adtpkt.h"
#include "bytekit.h"
#include "support/kvntest.h"
#include "support/textkit.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;
using kvntest::packetof;

namespace {

using textkit::s8;

// ---- bias_t --------------------------------------------------------------------

TEST(Bias, IntegersGiveTheirSign) {
    // The size of the number is dropped and its sign kept: -5 ends up as the same cmp_lt that
    // setint(-1) gives below.
    EXPECT_TRUE(bias_t(-5).lt());
    EXPECT_TRUE(bias_t(0).eq());
    EXPECT_TRUE(bias_t(7).gt());
    bias_t b;
    b.setint(-1);
    EXPECT_EQ(b.getcmp(), cmp_lt);
    // The largest 32-bit int still has to read as cmp_gt, so the sign must not be worked out by
    // arithmetic that could overflow.
    b.setint(0x7FFFFFFF);
    EXPECT_EQ(b.getcmp(), cmp_gt);
}

TEST(Bias, TestsOfEachResult) {
    struct testcase_t {
        cmp_t c;
        bool nd, lt, eq, gt, le, ge, ne;
    };
    // The cmp_nd row is the one to watch: it answers true to nd and ne and false to lt, eq, gt, le
    // and ge. So ne means "not cmp_eq" rather than "less or greater", and a caller that branches
    // on ne also takes cmp_nd.
    testcase_t const cases[] = {
        {cmp_nd, true, false, false, false, false, false, true},
        {cmp_lt, false, true, false, false, true, false, true},
        {cmp_eq, false, false, true, false, true, true, false},
        {cmp_gt, false, false, false, true, false, true, true},
    };
    for (auto const & t : cases) {
        SCOPED_TRACE(int(t.c));
        bias_t const b(t.c);
        EXPECT_EQ(b.nd(), t.nd);
        EXPECT_EQ(b.lt(), t.lt);
        EXPECT_EQ(b.eq(), t.eq);
        EXPECT_EQ(b.gt(), t.gt);
        EXPECT_EQ(b.le(), t.le);
        EXPECT_EQ(b.ge(), t.ge);
        EXPECT_EQ(b.ne(), t.ne);
    }
}

// Inverting a result gives the answer for the swapped operands. Equality reads the same both ways,
// and cmp_nd has no opposite, so both come back unchanged.
TEST(Bias, InversionSwapsLessAndGreaterOnly) {
    EXPECT_EQ((~bias_t(cmp_lt)).getcmp(), cmp_gt);
    EXPECT_EQ((~bias_t(cmp_gt)).getcmp(), cmp_lt);
    EXPECT_EQ((~bias_t(cmp_eq)).getcmp(), cmp_eq);
    EXPECT_EQ((~bias_t(cmp_nd)).getcmp(), cmp_nd);
}

TEST(Bias, ComparisonOrdersTheWords) {
    // The index in this array is the expected rank, so i < j must compare as cmp_lt. For i = 0 and
    // j = 1, cmp_nd against cmp_lt gives cmp_lt; cmp_nd against itself gives cmp_eq.
    cmp_t const order[] = {cmp_nd, cmp_lt, cmp_eq, cmp_gt};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // The trace reads as two digits, row then column: 13 means order[1] against order[3].
            SCOPED_TRACE(i * 10 + j);
            bias_t const r = bias_t::compare(bias_t(order[i]), bias_t(order[j]));
            EXPECT_EQ(r.getcmp(), i < j ? cmp_lt : i > j ? cmp_gt : cmp_eq);
        }
    EXPECT_TRUE(bias_t::sample().nd());
}

TEST(Bias, SerialisesAsOneBigOrLittleWord) {
    packetbuf_t big(bo_big, true), little(bo_little, true);
    ASSERT_TRUE(bias_t(cmp_eq).serialize(big, true));
    ASSERT_TRUE(bias_t(cmp_gt).serialize(little, true));
    // The serialised values are fixed here: cmp_eq is the word 2 and cmp_gt the word 3, four bytes
    // long, with the byte order taken from the packet. Renumbering cmp_t would break stored data
    // as well as this test.
    EXPECT_EQ(bytesof(big), (bytes_t{0, 0, 0, 2}));
    EXPECT_EQ(bytesof(little), (bytes_t{3, 0, 0, 0}));
    // With false as the second argument the call is refused and adds nothing, so the size stays at
    // the four bytes of the first word.
    EXPECT_FALSE(bias_t(cmp_lt).serialize(big, false));
    EXPECT_EQ(big.getsize(), 4u);

    bias_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(little, pos));
    EXPECT_TRUE(back.gt());
    EXPECT_EQ(pos, 4u);
}

TEST(Bias, AWordThatIsNotAResultIsRefused) {
    // The first word, 4, is one past the 3 written for cmp_gt; the second has its bits all set;
    // the third packet is a byte short of a word.
    for (bytes_t const & bytes : {bytes_t{0, 0, 0, 4}, bytes_t{0xFF, 0xFF, 0xFF, 0xFF}, bytes_t{0, 0, 1}}) {
        packetbuf_t const pb = packetof(bytes, bo_big);
        // The target starts as cmp_lt so that a refused reading which still stored something would
        // show.
        bias_t b(cmp_lt);
        std::uint32_t pos = 0;
        EXPECT_FALSE(b.deserialize(pb, pos));
        EXPECT_TRUE(b.lt());
        EXPECT_EQ(pos, 0u);
    }
}

// ---- oid_t ---------------------------------------------------------------------

TEST(Oid, TypeNumberFirstThenName) {
    struct ordercase_t {
        std::int32_t ta;
        char const * na;
        std::int32_t tb;
        char const * nb;
        cmp_t expect;
    };
    // The name decides when the numbers are equal: 5 with "z" comes before 6 with "a", although
    // "z" sorts after "a".
    ordercase_t const cases[] = {
        {5, "z", 6, "a", cmp_lt},
        {6, "a", 5, "z", cmp_gt},
        {7, "a", 7, "b", cmp_lt},
        {7, "abc", 7, "abc", cmp_eq},
        // The numbers compare unsigned: all ones is the largest.
        {-1, "a", 1, "a", cmp_gt},
        {1, "z", std::int32_t(0x80000000u), "a", cmp_lt},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::to_string(c.ta) + c.na + " vs " + std::to_string(c.tb) + c.nb);
        oid_t const a(s8(c.na), typeid_t(c.ta)), b(s8(c.nb), typeid_t(c.tb));
        // The member, the static form and the operators must agree on one order; >= is expected
        // wherever the result is not cmp_lt.
        EXPECT_EQ(a.comparewith(b).getcmp(), c.expect);
        EXPECT_EQ(oid_t::compare(a, b).getcmp(), c.expect);
        EXPECT_EQ(a < b, c.expect == cmp_lt);
        EXPECT_EQ(a == b, c.expect == cmp_eq);
        EXPECT_EQ(a >= b, c.expect != cmp_lt);
    }
}

TEST(Oid, CopiesShareTheNameAndSettersReplace) {
    oid_t const sample = oid_t::sample();
    EXPECT_TRUE(sample.getname().isempty());
    EXPECT_EQ(sample.gettypeid(), tid_none);

    oid_t a(s8("line"), tid_string);
    oid_t b(a);
    // A count of 2 shows that the copy holds the same name block as a. The setter below must
    // therefore give b another name rather than write into the shared one.
    EXPECT_EQ(b.getname().getrefc(), 2u);
    EXPECT_EQ(b.gettypeid(), tid_string);
    b.setnametid(s8("port"), tid_buffer);
    EXPECT_TRUE(b.getname() == s8("port"));
    EXPECT_EQ(b.gettypeid(), tid_buffer);
    EXPECT_TRUE(a.getname() == s8("line"));
    oid_t c;
    c = a;
    EXPECT_TRUE(c == a);
    c.settypeid(tid_oid);
    c.setname(s8("x"));
    EXPECT_TRUE(c.getname() == s8("x"));
    EXPECT_EQ(c.gettypeid(), tid_oid);
}

TEST(Oid, SerialisesTheNumberThenTheName) {
    oid_t const id(s8("modem"), typeid_t(0x01020304));
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(id.serialize(pb, true));

    packetbuf_t name(bo_big, true);
    ASSERT_TRUE(s8("modem").serialize(name, true));
    // The number's four bytes differ from one another, so a swapped order would show. The tail
    // comes from serialising the name by itself, which keeps this test independent of how a string
    // is laid out.
    bytes_t expect = {1, 2, 3, 4};
    bytes_t const tail = bytesof(name);
    expect.insert(expect.end(), tail.begin(), tail.end());
    EXPECT_EQ(bytesof(pb), expect);

    oid_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(pos, pb.getsize());
    EXPECT_TRUE(back == id);

    EXPECT_FALSE(id.serialize(pb, false));
    EXPECT_EQ(bytesof(pb), expect);
}

TEST(Oid, AFailedReadingKeepsNumberNameAndPosition) {
    oid_t const id(s8("modem"), typeid_t(42));
    packetbuf_t whole(bo_big, true);
    ASSERT_TRUE(id.serialize(whole, true));
    // The number alone, and the number with the name cut by one byte.
    for (std::uint32_t keep : {2u, 4u, whole.getsize() - 1}) {
        // A keep of 2 cuts inside the number, 4 ends right after it, and the last size loses the
        // final byte of the name. In the last two cases 42 can be read, yet the target must keep 7
        // until the name has been read too.
        SCOPED_TRACE(keep);
        packetbuf_t cut(whole, 0, keep);
        cut.setorder(bo_big);
        oid_t target(s8("old"), typeid_t(7));
        std::uint32_t pos = 0;
        EXPECT_FALSE(target.deserialize(cut, pos));
        EXPECT_EQ(pos, 0u);
        EXPECT_EQ(target.gettypeid(), typeid_t(7));
        EXPECT_TRUE(target.getname() == s8("old"));
    }
}

}  // namespace
