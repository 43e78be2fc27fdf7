// States, rules and actions of state-machine scripts.
#include <gtest/gtest.h>

#include <limits>

#include "adt/text/adtfsm.h"
#include "adt/types/adtpkt.h"
#include "fsmkit.h"
#include "kvntest.h"
#include "support/textkit.h"

using namespace kvn;
using namespace kvntest;

namespace {

using textkit::s8;

}  // namespace

TEST(FsmState, OrdersByNumberThenName) {
    fmstate_t const a(3, s8("a")), b(3, s8("b")), two(2, s8("zz"));
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(two < a);
    EXPECT_TRUE(two < b);
    // The number is compared as unsigned: read as signed, all ones would be -1 and sort first.
    EXPECT_TRUE(fmstate_t(0xFFFFFFFFu, s8("")) > fmstate_t(1, s8("z")));
    fmstate_t withdata(3, s8("a"));
    withdata.setdata(union_t(rvalue_t(int4_t(1))));
    // Data takes no part in the comparison; only the number and the name do.
    EXPECT_TRUE(withdata == a);
    EXPECT_TRUE(a.comparewith(a).eq());
}

TEST(FsmState, MovesItsNumberWithinRange) {
    fmstate_t s(4, s8("q"));
    // 4 - 5 would pass below zero. The state keeps its number after the raise, and the error
    // differs from the err_range of pluseq.
    EXPECT_RAISES(err_state, s.minuseq(5));
    EXPECT_EQ(4u, s.getstateno());
    EXPECT_EQ(4u, s.pluseq(0).getstateno());
    EXPECT_EQ(1u, s.minuseq(3).getstateno());
    // Past all ones the number would wrap onto another state.
    fmstate_t top(0xFFFFFFFEu, s8(""));
    EXPECT_RAISES(err_range, top.pluseq(2));
    EXPECT_EQ(0xFFFFFFFEu, top.getstateno());
}

TEST(FsmRule, OrdersBySourceSinkAndLabel) {
    fmrule_t const x01 = rule(0, 1, 'x'), y01 = rule(0, 1, 'y'), x02 = rule(0, 2, 'x'), x10 = rule(1, 0, 'x');
    EXPECT_TRUE(x01.comparewith(y01).lt());
    // The sink outweighs the label: y is above x, yet the rule to state 1 comes before the one to
    // state 2. The source in turn outweighs the sink in the next check.
    EXPECT_TRUE(y01.comparewith(x02).lt());
    EXPECT_TRUE(x02.comparewith(x10).lt());
    // The empty label is one symbol, less than any other.
    EXPECT_TRUE(rule(0, 1, 0) == rule(0, 1, 0));
    EXPECT_TRUE(rule(0, 1, 0).comparewith(x01).lt());
    EXPECT_TRUE(rule(0, 1, 0).hasemptylabel());
    // A default union_t is the empty label, so asking for it matches only a rule without a symbol.
    EXPECT_TRUE(rule(0, 1, 0).haslabel(union_t()));
    EXPECT_FALSE(x01.haslabel(union_t()));
    EXPECT_TRUE(x01.haslabel(sym('x')));
}

TEST(FsmRule, ALabelNotEqualToItselfComparesAlikeWithTheRuleAndItsCopy) {
    fmrule_t const nan(fmstate_t(0, s8("")), fmstate_t(1, s8("")),
                       union_t(rvalue_t(std::numeric_limits<float>::quiet_NaN())));
    fmrule_t const copy(nan);
    EXPECT_FALSE(nan.comparewith(copy).eq());
    // Comparing a rule with itself must still look at the label. A shortcut on equal addresses
    // would call it equal, while its copy is not.
    EXPECT_FALSE(nan.comparewith(nan).eq());
}

TEST_F(FsmActions, RulesDifferingInActionOrDataAreEqual) {
    fmrule_t a = rule(0, 1, 'x');
    fmrule_t b = acting(0, 1, 'x');
    // b now differs from a in both its action and its data.
    b.setdata(union_t(rvalue_t(int4_t(9))));
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(b.getaction().isnotnil());
    EXPECT_TRUE(a.getaction().isnil());
}

TEST(FsmRule, ReversesAndRenumbers) {
    fmrule_t r = rule(0, 1, 'x');
    r.reverse();
    EXPECT_EQ(1u, r.getsource().getstateno());
    EXPECT_EQ(0u, r.getsink().getstateno());
    r.reverse();
    EXPECT_TRUE(r == rule(0, 1, 'x'));
    // The number is added to both ends: 0 becomes 7 and 1 becomes 8.
    r.renumber(7);
    EXPECT_TRUE(r == rule(7, 8, 'x'));
    fmrule_t high = rule(1, 0xFFFFFFFFu, 'x');
    // The sink would wrap past all ones. The source could have moved to 2, but it must stay too,
    // so a failed call never leaves a rule half renumbered.
    EXPECT_RAISES(err_range, high.renumber(1));
    EXPECT_TRUE(high == rule(1, 0xFFFFFFFFu, 'x'));
    r.setdetail(st(2), st(3), sym('y'));
    EXPECT_TRUE(r == rule(2, 3, 'y'));
}

TEST_F(FsmActions, StatesAndRulesCallTheirOwnActions) {
    fmstate_t const plain = st(1);
    // Without an action, entering, leaving and transit succeed and log nothing.
    EXPECT_TRUE(plain.enter());
    EXPECT_TRUE(plain.leave());
    EXPECT_TRUE(rule(0, 1, 'x').transit());
    EXPECT_TRUE(logaction_t::log.empty());
    fmstate_t const s = acting(4);
    EXPECT_TRUE(s.enter());
    EXPECT_TRUE(s.leave());
    EXPECT_TRUE(acting(2, 3, 'x').transit());
    EXPECT_EQ("e4 l4 t23 ", logaction_t::log);
    // The log names a call by a letter and its state numbers. A call matching refuse returns
    // false; leaving the same state is not affected.
    logaction_t::refuse = "e4";
    EXPECT_FALSE(s.enter());
    EXPECT_TRUE(s.leave());
}

TEST_F(FsmActions, SerialisedFormsRoundTrip) {
    fmstate_t s = acting(5);
    s.setname(s8("five"));
    s.setdata(union_t(rvalue_t(int4_t(-3))));
    fmrule_t r = acting(5, 6, 'z');
    r.setdata(union_t(rvalue_t(int4_t(12))));
    packetbuf_t pb(bo_little, true);
    // With false the call declines and adds nothing, since the first form is then read from
    // position 0.
    EXPECT_FALSE(s.serialize(pb, false));
    ASSERT_TRUE(s.serialize(pb, true));
    ASSERT_TRUE(r.serialize(pb, true));
    std::uint32_t pos = 0;
    fmstate_t t;
    ASSERT_TRUE(t.deserialize(pb, pos));
    // Equality covers only number and name, so the data and the action are checked on their own.
    EXPECT_TRUE(t == s);
    EXPECT_TRUE(t.getname() == s8("five"));
    // The type has to be asserted before the cast below, which reads the value as an int4_t.
    ASSERT_TRUE(t.getdata().hastype(tid_int4));
    EXPECT_EQ(-3, *static_cast<int4_t const *>(t.getdata().getvalue().getdata()));
    EXPECT_TRUE(t.getaction().isnotnil());
    fmrule_t q;
    ASSERT_TRUE(q.deserialize(pb, pos));
    // Each read moves pos past its own form, so after both it must stand exactly at the end.
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_TRUE(q == r);
    EXPECT_TRUE(q.getdata().hastype(tid_int4));
    // The action read back still acts.
    EXPECT_TRUE(q.transit());
    EXPECT_EQ("t56 ", logaction_t::log);
    // A cut form is refused, the state as it was.
    packetbuf_t cut(bo_little, true);
    // Only the first 6 bytes are copied, less than a whole state. A failed read must also leave
    // the position alone, so that the caller is not left in the middle of a form.
    cut.injectbuf(pb, 0, 6, true);
    std::uint32_t at = 0;
    fmstate_t keep = st(9);
    EXPECT_FALSE(keep.deserialize(cut, at));
    EXPECT_EQ(0u, at);
    EXPECT_EQ(9u, keep.getstateno());
}
