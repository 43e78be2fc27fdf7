// State-machine scripts: editing, queries, checks and constructions.
#include <gtest/gtest.h>

#include "adt/text/adtfsm.h"
#include "adt/types/adtpkt.h"
#include "fsmkit.h"
#include "kvntest.h"

using namespace kvn;
using namespace kvntest;

using nums = std::vector<std::uint32_t>;
using texts = std::vector<std::string>;

namespace {

// A script of the rules given, with start and final states.
fmscript_t script(std::vector<fmrule_t> const & rs, nums const & starts, nums const & finals) {
    fmscript_t s;
    s.reset();
    for (fmrule_t const & r : rs) s.addrule(r);
    for (std::uint32_t n : starts) s.addsstate(st(n));
    for (std::uint32_t n : finals) s.addfstate(st(n));
    return s;
}

}  // namespace

TEST(FsmScript, CreatesItsSetsAtTheFirstAdd) {
    fmscript_t s(strhdl_t::init("name", 1, 0));
    EXPECT_EQ(0u, s.countrules());
    EXPECT_RAISES(err_empty, s.getmaxstateno());
    // An add answers true only when it changes the set, so the same rule given twice answers true
    // and then false. Deletes answer the same way, and after the first one the rule set is empty
    // again.
    EXPECT_TRUE(s.addrule(rule(0, 1, 'x')));
    EXPECT_FALSE(s.addrule(rule(0, 1, 'x')));
    EXPECT_TRUE(s.addsstate(st(0)));
    EXPECT_FALSE(s.addsstate(st(0)));
    EXPECT_TRUE(s.delrule(rule(0, 1, 'x')));
    EXPECT_FALSE(s.delrule(rule(0, 1, 'x')));
    EXPECT_TRUE(s.addrules(binset_t(tid_fmrule, 5)));
    EXPECT_RAISES(err_type, s.setrules(binset_t(tid_fmstate, 5)));
    EXPECT_RAISES(err_type, s.setsstates(binset_t(tid_fmrule, 5)));
    // The checked forms store nothing when one set is of the wrong kind.
    EXPECT_RAISES(err_type, s.setdetail(binset_t(tid_fmstate, 5), binset_t(tid_fmstate, 5), binset_t()));
    // Still 1, from state 0 added above. The refused setdetail also carried an empty set of
    // states, and the count would be 0 had that been stored before the wrong kind was noticed.
    EXPECT_EQ(1u, s.countsstates());
    // A reset empties the sets but keeps the name given to the constructor.
    s.reset();
    EXPECT_EQ(0u, s.countsstates());
    EXPECT_TRUE(s.getname() == strhdl_t::init("name", 1, 0));
}

TEST(FsmScript, SingleAndDummyScripts) {
    fmscript_t const x = single('x');
    EXPECT_EQ(1u, x.countrules());
    EXPECT_EQ(2u, x.countallstates());
    EXPECT_EQ(1u, x.countlabels());
    EXPECT_TRUE(x.isfinite());
    EXPECT_FALSE(x.hasjointstates());
    fmscript_t d;
    // The dummy has one state that is both start and final, so it accepts the empty input without
    // a rule.
    d.makedummy();
    EXPECT_TRUE(d.hasjointstates());
    EXPECT_EQ(0u, d.countrules());
    EXPECT_EQ(1u, d.countallstates());
}

TEST(FsmScript, Union) {
    fmscript_t s = single('x');
    // The second script's states move past the highest number of the first: with 0 and 1 in use,
    // 0>1:y becomes 2>3:y. Without the shift both scripts would share states 0 and 1.
    s.makeunion(single('y'));
    EXPECT_EQ((texts{"0>1:x", "2>3:y"}), rules(s));
    EXPECT_EQ((nums{0, 2}), numbers(s.getsstates()));
    EXPECT_EQ((nums{1, 3}), numbers(s.getfstates()));
    EXPECT_EQ(4u, s.countallstates());
}

TEST(FsmScript, Concatenation) {
    fmscript_t s = single('x');
    // After the shift the second part is 2>3:y. The rule leaving its start state 2 is repeated
    // from the first part's final state 1, which gives 1>3:y. The shifted rule stays, although
    // state 2 is no start state and no rule leads to it.
    s.makecatn(single('y'));
    EXPECT_EQ((texts{"0>1:x", "1>3:y", "2>3:y"}), rules(s));
    EXPECT_EQ((nums{0}), numbers(s.getsstates()));
    EXPECT_EQ((nums{3}), numbers(s.getfstates()));
    // A second part that accepts the empty input keeps the first part's
    // final states.
    fmscript_t t = single('x');
    fmscript_t d;
    d.makedummy();
    t.makecatn(d);
    EXPECT_EQ((nums{1, 2}), numbers(t.getfstates()));
}

TEST(FsmScript, PlusAndStarClosures) {
    fmscript_t p = single('x');
    // The rule entering final state 1 is repeated into start state 0: 0>1:x adds 0>0:x, after
    // which another x can follow.
    p.makeplusloop();
    EXPECT_EQ((texts{"0>0:x", "0>1:x"}), rules(p));
    fmscript_t s = single('x');
    // On top of the plus loop comes a new state 2, both start and final, so that the empty input
    // is accepted. The rules leaving 0 are repeated from 2, and 2>2:- is a rule with the empty
    // label.
    s.makestarloop();
    EXPECT_TRUE(s.hasjointstates());
    EXPECT_EQ((nums{2}), numbers(s.getsstates()));
    EXPECT_EQ((nums{1, 2}), numbers(s.getfstates()));
    EXPECT_EQ((texts{"0>0:x", "0>1:x", "2>0:x", "2>1:x", "2>2:-"}), rules(s));
    // Nothing to loop on: no start state gives no new rule.
    fmscript_t none = script({rule(0, 1, 'x')}, {}, {1});
    EXPECT_RAISES(err_range, none.makeplusloop());
}

TEST(FsmScript, Product) {
    fmscript_t s = single('x');
    // Pairs of states are numbered as a * 2 + b would do it: the two starts give 0 and the two
    // finals 3. A pair of rules yields a rule only when the labels agree, so x with y below leaves
    // no rules but still has its start and final states.
    s.makeproduct(single('x'));
    EXPECT_EQ((texts{"0>3:x"}), rules(s));
    EXPECT_EQ((nums{0}), numbers(s.getsstates()));
    EXPECT_EQ((nums{3}), numbers(s.getfstates()));
    fmscript_t t = single('x');
    t.makeproduct(single('y'));
    EXPECT_TRUE(rules(t).empty());
    EXPECT_EQ((nums{0}), numbers(t.getsstates()));
    EXPECT_EQ((nums{3}), numbers(t.getfstates()));
}

TEST(FsmScript, FinitenessFindsReachableCycles) {
    EXPECT_FALSE(script({rule(0, 0, 'x')}, {0}, {0}).isfinite());
    EXPECT_FALSE(script({rule(0, 1, 'x'), rule(1, 2, 'x'), rule(2, 1, 'y')}, {0}, {2}).isfinite());
    // A cycle no start state reaches, and a diamond, are finite.
    EXPECT_TRUE(script({rule(0, 1, 'x'), rule(5, 6, 'x'), rule(6, 5, 'x')}, {0}, {1}).isfinite());
    // State 3 is reached twice, by way of 1 and of 2. Meeting a state again is not yet a cycle; it
    // must be met again on the path that leads to it.
    EXPECT_TRUE(script({rule(0, 1, 'x'), rule(0, 2, 'y'), rule(1, 3, 'x'), rule(2, 3, 'x')}, {0}, {3}).isfinite());
    EXPECT_TRUE(script({rule(0, 0, 'x')}, {}, {0}).isfinite());
}

TEST(FsmScript, CompletenessAndAmbiguityAnswerFromTheRules) {
    // Both scripts have a start state; the answers come from their rules.
    fmscript_t const x = single('x');
    // State 1 has no rule for x, the only label, so the script is incomplete. In the loop below,
    // state 0 has one and is final too.
    EXPECT_FALSE(x.iscomplete());
    EXPECT_FALSE(x.isambiguous());
    EXPECT_FALSE(x.isuniversal());
    fmscript_t const loop = script({rule(0, 0, 'x')}, {0}, {0});
    EXPECT_TRUE(loop.iscomplete());
    EXPECT_TRUE(loop.isuniversal());
    // Two rules leave state 0 by the same label x; with x and y, as in the last check, the choice
    // is clear.
    fmscript_t const twice = script({rule(0, 1, 'x'), rule(0, 2, 'x')}, {0}, {2});
    EXPECT_TRUE(twice.isambiguous());
    EXPECT_FALSE(script({rule(0, 1, 'x'), rule(0, 2, 'y')}, {0}, {2}).isambiguous());
}

TEST(FsmScript, SelectionsByLabelAndState) {
    fmscript_t const s = script({rule(0, 1, 'x'), rule(1, 0, 'y'), rule(1, 2, 'x')}, {0}, {2});
    EXPECT_EQ((texts{"0>1:x", "1>2:x"}), rules(s.select(sym('x'))));
    // The selector says which end of a rule must be the state: fms_sink the end it enters,
    // fms_source the end it leaves, fms_either one or the other.
    EXPECT_EQ((texts{"0>1:x"}), rules(s.select(fms_sink, st(1))));
    EXPECT_EQ((texts{"1>0:y", "1>2:x"}), rules(s.select(fms_source, st(1))));
    EXPECT_EQ((texts{"0>1:x", "1>0:y", "1>2:x"}), rules(s.select(fms_either, st(1))));
    EXPECT_EQ((texts{"1>2:x"}), rules(s.select(fms_source, st(1), sym('x'))));
    EXPECT_EQ((nums{2}), numbers(s.select(sym('x')).getfstates()));
    // The selector 3 raises err_range here, but a default script gives an empty result for it
    // instead of raising.
    EXPECT_RAISES(err_range, s.select(3, st(1)));
    EXPECT_TRUE(rules(fmscript_t().select(3, st(1))).empty());
}

TEST(FsmScript, StatesLabelsAndReachables) {
    // Rule 7>8 hangs off no start state, and 9 appears only as a final state. So 9 counts among
    // all states and as the maximum, yet is neither sink nor source, and 7, 8 and 9 are not
    // reachable.
    fmscript_t const s = script({rule(0, 1, 'x'), rule(1, 2, 'y'), rule(7, 8, 'x')}, {0}, {2, 9});
    EXPECT_EQ((nums{1, 2, 8}), numbers(s.getsinks()));
    EXPECT_EQ((nums{0, 1, 7}), numbers(s.getsources()));
    EXPECT_EQ((nums{0, 1, 2, 7, 8, 9}), numbers(s.getallstates()));
    EXPECT_EQ((nums{0, 1, 2}), numbers(s.getreachables()));
    EXPECT_EQ(2u, s.countlabels());
    EXPECT_EQ(9u, s.getmaxstateno());
    EXPECT_EQ(0u, s.getminstateno());
    // Without a final state this raises err_position, unlike the err_empty of the fresh script in
    // the first test.
    EXPECT_RAISES(err_position, script({rule(0, 1, 'x')}, {0}, {}).getmaxstateno());
}

TEST(FsmScript, PruneDropsWhatNoStartReaches) {
    fmscript_t s = script({rule(0, 1, 'x'), rule(5, 6, 'y')}, {0}, {1, 6});
    // State 6 is final but entered only from 5, which is no start state, so it leaves the final
    // set together with its rule.
    s.prune();
    EXPECT_EQ((texts{"0>1:x"}), rules(s));
    EXPECT_EQ((nums{1}), numbers(s.getfstates()));
    EXPECT_EQ((nums{0}), numbers(s.getsstates()));
}

TEST(FsmScript, EmptyLabelsAreOneLabel) {
    fmscript_t const s = script({rule(0, 1, 0), rule(1, 2, 0), rule(2, 2, 'x')}, {0}, {2});
    EXPECT_EQ(2u, s.countlabels());
    EXPECT_EQ((texts{"0>1:-", "1>2:-"}), rules(s.select(union_t())));
    EXPECT_FALSE(s.isambiguous());
}

TEST(FsmScript, CopiesCarryEveryField) {
    fmscript_t s = single('x');
    s.setname(strhdl_t::init("copy", 1, 0));
    fmscript_t const c(s);
    EXPECT_EQ(rules(s), rules(c));
    EXPECT_TRUE(c == s);
    EXPECT_TRUE(c.getname() == s.getname());
    // A rule added to the source after copying must not show up in the copy.
    s.addrule(rule(1, 1, 'y'));
    EXPECT_EQ(1u, c.countrules());
}

TEST(FsmScript, SerialisedFormRoundTrips) {
    fmscript_t s = single('x');
    s.makestarloop();
    s.setname(strhdl_t::init("star", 1, 0));
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(s.serialize(pb, true));
    ASSERT_TRUE(fmscript_t().serialize(pb, true));
    std::uint32_t pos = 0;
    fmscript_t t;
    ASSERT_TRUE(t.deserialize(pb, pos));
    EXPECT_EQ(rules(s), rules(t));
    EXPECT_EQ(numbers(s.getfstates()), numbers(t.getfstates()));
    EXPECT_TRUE(t.getname() == s.getname());
    // The second script in the buffer is a default one. Reading it into a script that holds a rule
    // must clear that rule, and pos carries on from where the first read ended.
    fmscript_t u = single('y');
    ASSERT_TRUE(u.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_EQ(0u, u.countrules());
}
