// Running state-machine scripts: whole runs, stepwise runs and the order in
// which the hooks are called.
#include <gtest/gtest.h>

#include <deque>

#include "adt/containers/adtvnt.h"
#include "adt/text/adtfsm.h"
#include "fsmkit.h"
#include "kvntest.h"

using namespace kvn;
using namespace kvntest;

namespace {

variant_t input(std::string const & symbols) {
    variant_t v;
    for (char c : symbols) {
        if (c == '-')
            v.appenditem(union_t());
        else
            v.appenditem(sym(c));
    }
    return v;
}

// A script fed by a queue of symbols through its nextlabel hook.
class fedscript_t : public fmscript_t {
public:
    explicit fedscript_t(fmscript_t const & s) : fmscript_t(s) {}
    std::deque<union_t> feed;

protected:
    bool nextlabel(union_t & x) override {
        if (feed.empty()) return false;
        x = feed.front();
        feed.pop_front();
        return true;
    }
};

// A script whose prepare hook records the rules it is shown.
class preparedscript_t : public fmscript_t {
public:
    explicit preparedscript_t(fmscript_t const & s) : fmscript_t(s) {}
    std::vector<std::string> shown;

protected:
    bool prepare(binset_t const &, fmscript_t const & r) override {
        shown = rules(r);
        return true;
    }
};

}  // namespace

TEST(FsmRun, RunsTheSingleSymbolScript) {
    fmscript_t x = single('x');
    EXPECT_TRUE(x.run(input("x")));
    EXPECT_FALSE(x.run(input("")));
    EXPECT_FALSE(x.run(input("xx")));
    EXPECT_FALSE(x.run(input("y")));
    fedscript_t fed(x);
    fed.feed = {sym('x'), union_t()};
    EXPECT_TRUE(fed.execute());
    fed.feed = {sym('x'), sym('x')};
    EXPECT_FALSE(fed.execute());
    // The default source yields nothing: accepted only when a start state
    // is final.
    EXPECT_FALSE(x.execute());
    fmscript_t d;
    d.makedummy();
    EXPECT_TRUE(d.execute());
}

TEST(FsmRun, StepsThroughTheSingleSymbolScript) {
    fmscript_t x = single('x');
    fmctx_t ctx;
    bool done = true;
    EXPECT_FALSE(x.step(sym('x'), ctx, done));  // not started
    EXPECT_TRUE(done);
    ASSERT_TRUE(x.stepstart(false, ctx));
    EXPECT_FALSE(x.stepstart(false, ctx));
    EXPECT_FALSE(x.step(sym('x'), ctx, done));
    EXPECT_FALSE(done);
    EXPECT_TRUE(x.step(union_t(), ctx, done));
    EXPECT_TRUE(done);
    // A symbol no rule reads ends the run and leaves the states.
    fmctx_t other;
    ASSERT_TRUE(x.stepstart(false, other));
    EXPECT_FALSE(x.step(sym('y'), other, done));
    EXPECT_TRUE(done);
    EXPECT_EQ((std::vector<std::uint32_t>{0}), numbers(other.current));
}

TEST(FsmRun, PrepareSeesTheRulesLeavingTheStart) {
    fmscript_t s = single('x');
    s.makeunion(single('y'));
    preparedscript_t p(s);
    fmctx_t ctx;
    ASSERT_TRUE(p.stepstart(true, ctx));
    EXPECT_EQ((std::vector<std::string>{"0>1:x", "2>3:y"}), p.shown);
}

TEST(FsmRun, AcceptsWhenAnyBranchEndsFinal) {
    fmscript_t s;
    s.reset();
    s.addrule(rule(0, 1, 'x'));
    s.addrule(rule(0, 2, 'x'));
    s.addsstate(st(0));
    s.addfstate(st(2));
    EXPECT_TRUE(s.run(input("x")));
    EXPECT_FALSE(s.run(input("xx")));
}

TEST(FsmRun, StarScriptTakesEmptyItemsThroughItsEmptyRule) {
    fmscript_t s = single('x');
    s.makestarloop();
    EXPECT_TRUE(s.run(input("")));
    EXPECT_TRUE(s.run(input("xx")));
    EXPECT_TRUE(s.run(input("-")));
    EXPECT_TRUE(s.run(input("--x")));
    EXPECT_FALSE(s.run(input("y")));
    // The same language as the union, concatenation and product build.
    fmscript_t xy = single('x');
    xy.makecatn(single('y'));
    EXPECT_TRUE(xy.run(input("xy")));
    EXPECT_FALSE(xy.run(input("x")));
    EXPECT_FALSE(xy.run(input("yx")));
    fmscript_t either = single('x');
    either.makeunion(single('y'));
    EXPECT_TRUE(either.run(input("y")));
    fmscript_t both = s;
    both.makeproduct(xy);
    EXPECT_FALSE(both.run(input("xy")));
}

TEST_F(FsmActions, HooksRunInLeaveTransitEnterOrder) {
    fmscript_t s;
    s.reset();
    s.addrule(acting(0, 1, 'x'));
    s.addrule(acting(0, 2, 'x'));
    s.addrule(acting(1, 3, 'y'));
    s.addrule(acting(2, 3, 'y'));
    s.addsstate(acting(0));
    s.addfstate(acting(3));
    ASSERT_TRUE(s.run(input("xy")));
    // A sink reached by two rules is entered once per rule.
    EXPECT_EQ("e0 l0 t01 t02 e1 e2 l1 l2 t13 t23 e3 e3 l3 ", logaction_t::log);
    logaction_t::log.clear();
    fmctx_t ctx;
    bool done = true;
    ASSERT_TRUE(s.stepstart(false, ctx));
    EXPECT_FALSE(s.step(sym('x'), ctx, done));
    EXPECT_FALSE(done);
    EXPECT_EQ("e0 l0 t01 t02 e1 e2 ", logaction_t::log);
}

TEST_F(FsmActions, AFailingEnterEndsEveryRunBeforeTheFirstSymbol) {
    fmscript_t s;
    s.reset();
    s.addrule(acting(0, 1, 'x'));
    s.addsstate(acting(0));
    s.addfstate(acting(1));
    logaction_t::refuse = "e0";
    EXPECT_FALSE(s.run(input("x")));
    EXPECT_EQ("e0 ", logaction_t::log);
    EXPECT_FALSE(s.execute());
    fmctx_t ctx;
    EXPECT_FALSE(s.stepstart(false, ctx));
    EXPECT_EQ(fmctx_t::started, ctx.flags);
    // A refused transit fails the run at that symbol.
    logaction_t::refuse = "t01";
    logaction_t::log.clear();
    EXPECT_FALSE(s.run(input("x")));
    EXPECT_EQ("e0 l0 t01 ", logaction_t::log);
}
