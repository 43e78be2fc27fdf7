// Pump threads: the controls in every state, their acknowledgements, the
// loop framing and the state word.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <random>
#include <vector>

#include "adt/handles/adtref.h"
#include "adt/system/adtpmp.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "kvntest.h"
#include "locktest.h"

using namespace kvn;
using locktest::eventually;
using locktest::ms;
using locktest::runner_t;

namespace {

// A pump whose cycle waits a moment on a tick gate (or, while holding, on a
// hold gate that only the test opens), counting its runs and cycles.
class testpump_t : public pump_t {
public:
    testpump_t() : pump_t(0, 0, false) { setackperiod(ms(5000)); }
    ~testpump_t() override { finish(); }

    void finish() {
        holding.store(false);
        hold.setopen();
        if (ishot()) {
            control(ctl_kill, true);
            join();
        }
    }

    void threadproc() override {
        runs.fetch_add(1);
        if (isstopping()) stoppingruns.fetch_add(1);
        selfcontrol.store(control(ctl_stop, false) ? 1 : 0);
        // With holdinit set, the run opens atinit and waits for initgo
        // before its loop; with skiploop set it leaves without one, as a
        // procedure whose set-up failed.
        if (holdinit.exchange(false)) {
            atinit.setopen();
            initgo.awaitopen();
        }
        while (!skiploop.load() && loopstart()) {
            cycles.fetch_add(1);
            if (holding.load())
                hold.awaitopen();
            else
                tick.awaitopen(ms(cyclems.load()));
            // The run leaves its loop on its own after this cycle.
            if (leaves.load() > 0) {
                leaves.fetch_sub(1);
                break;
            }
        }
        loopend();
        ended.fetch_add(1);
    }
    // With looklate set, the next control looks for its acknowledgement
    // only once the thread has ended.
    bool awaitack(bool nowait) override {
        if (looklate.exchange(false)) join();
        return pump_t::awaitack(nowait);
    }
    using pump_t::awaitack;
    bool permitrest() override { return rest.load(); }
    // With holdrest set, the next cycle stops between the loop's test of
    // the stop condition and its test of the pause condition, opens atrest
    // and goes on once the test opens restgate.
    bool dorest() override {
        if (holdrest.exchange(false)) {
            atrest.setopen();
            restgate.awaitopen();
        }
        return pump_t::dorest();
    }

    // Until the loop has run n more cycles than now.
    bool cyclesmore(int n) {
        int const from = cycles.load();
        return eventually([&] { return cycles.load() >= from + n; });
    }
    // Until the loop is held at its top by a pause.
    bool heldpaused() { return locktest::sleeping(getpausecond(), 1); }

    using pump_t::getackgate;
    using pump_t::getctlstate;
    using pump_t::getpausecond;
    using pump_t::getstopcond;
    using pump_t::setctlonoff;
    using pump_t::setctlstate;

    std::atomic<int> runs{0};
    std::atomic<int> cycles{0};
    std::atomic<int> ended{0};
    std::atomic<int> selfcontrol{-1};
    std::atomic<bool> holding{false};
    std::atomic<bool> rest{false};
    std::atomic<double> cyclems{1};
    std::atomic<bool> holdrest{false};
    std::atomic<bool> holdinit{false};
    std::atomic<bool> skiploop{false};
    std::atomic<bool> looklate{false};
    std::atomic<int> leaves{0};
    // Runs that read a stop under way as they began.
    std::atomic<int> stoppingruns{0};
    gate_t atinit;
    gate_t initgo;
    gate_t atrest;
    gate_t restgate;
    gate_t hold;
    gate_t tick;
};

// The states a test can bring a pump to.
enum class state_t { cold, started, paused };

bool bringto(testpump_t & p, state_t s) {
    if (s == state_t::cold) return true;
    if (!p.control(ctl_start, false) || !p.cyclesmore(1)) return false;
    if (s == state_t::started) return true;
    return p.control(ctl_pause, false) && p.heldpaused();
}

char const * nameof(state_t s) {
    switch (s) {
        case state_t::cold:
            return "cold";
        case state_t::started:
            return "started";
        case state_t::paused:
            return "paused";
    }
    return "";
}

}  // namespace

TEST(Pump, ANewPumpReadsStopped) {
    testpump_t p;
    EXPECT_TRUE(p.hasstopped());
    EXPECT_FALSE(p.hasstarted());
    EXPECT_FALSE(p.haspaused());
    EXPECT_TRUE(p.hasbroken());
    EXPECT_FALSE(p.isbreaking());
    EXPECT_EQ(ctl_stop, p.getstate());
    EXPECT_TRUE(p.iscold());
    EXPECT_EQ(155, p.getvt());
    EXPECT_EQ(pump_t::defaultackms, pump_t().getackms());
    EXPECT_RAISES(err_notopen, p.chkhasstarted());
    EXPECT_RAISES(err_notopen, p.chkhaspaused());
    EXPECT_RAISES(0, p.chkhasstopped());
    EXPECT_RAISES(err_active, p.chknotstopped());
    EXPECT_RAISES(0, p.chknotstarted());
    EXPECT_RAISES(0, p.chknotpaused());
}

TEST(Pump, AColdThreadReadsStoppedWhateverTheWordHolds) {
    testpump_t p;
    p.setctlonoff(pump_t::st_started, pump_t::st_stopped);
    EXPECT_TRUE(p.hasstopped());
    EXPECT_FALSE(p.hasstarted());
    p.setctlonoff(0, pump_t::st_settled);
    EXPECT_EQ(ctl_stop, p.getstate());
}

TEST(Pump, GetstateRaisesWhenNothingIsSettled) {
    testpump_t p;
    ASSERT_TRUE(p.control(ctl_start, false));
    p.setctlonoff(0, pump_t::st_settled);
    EXPECT_RAISES(err_range, p.getstate());
    p.setctlonoff(pump_t::st_started, 0);
    EXPECT_EQ(ctl_start, p.getstate());
}

// Every control in every state a controller meets: its answer, the state
// it leaves, and whether the procedure has ended (cold) afterwards.
TEST(Pump, EveryControlInEveryState) {
    struct row_t {
        state_t from;
        ctl_t code;
        bool result;
        ctl_t after;
    } const rows[] = {
        {state_t::cold, ctl_kill, true, ctl_stop},
        {state_t::cold, ctl_wake, true, ctl_start},
        {state_t::cold, ctl_stop, true, ctl_stop},
        {state_t::cold, ctl_start, true, ctl_start},
        {state_t::cold, ctl_pause, false, ctl_stop},
        {state_t::cold, ctl_resume, false, ctl_stop},
        {state_t::cold, ctl_restart, true, ctl_start},
        {state_t::started, ctl_kill, true, ctl_stop},
        {state_t::started, ctl_wake, true, ctl_start},
        {state_t::started, ctl_stop, true, ctl_stop},
        {state_t::started, ctl_start, true, ctl_start},
        {state_t::started, ctl_pause, true, ctl_pause},
        {state_t::started, ctl_resume, false, ctl_start},
        {state_t::started, ctl_restart, true, ctl_start},
        {state_t::paused, ctl_kill, true, ctl_stop},
        {state_t::paused, ctl_wake, true, ctl_start},
        {state_t::paused, ctl_stop, false, ctl_pause},
        {state_t::paused, ctl_start, false, ctl_pause},
        // The loop is held at its top, so no opening is sure to come: the
        // pause answers at once, as the state already reads paused.
        {state_t::paused, ctl_pause, true, ctl_pause},
        {state_t::paused, ctl_resume, true, ctl_start},
        {state_t::paused, ctl_restart, false, ctl_pause},
    };
    for (row_t const & r : rows) {
        testpump_t p;
        ASSERT_TRUE(bringto(p, r.from)) << nameof(r.from);
        EXPECT_EQ(r.result, p.control(r.code, false)) << nameof(r.from) << " " << r.code;
        EXPECT_EQ(r.after, p.getstate()) << nameof(r.from) << " " << r.code;
        EXPECT_EQ(0u, p.getctlstate() & pump_t::st_requests) << nameof(r.from) << " " << r.code;
        if (r.after == ctl_stop) {
            EXPECT_TRUE(p.join());
            EXPECT_EQ(ctl_stop, p.getstate());
        }
        if (r.after == ctl_start) {
            EXPECT_TRUE(p.cyclesmore(2)) << nameof(r.from) << " " << r.code;
        }
    }
}

TEST(Pump, AnUnknownCodeIsRefusedAndChangesNothing) {
    testpump_t p;
    ASSERT_TRUE(bringto(p, state_t::started));
    EXPECT_FALSE(p.control(ctl_t(7), false));
    EXPECT_EQ(ctl_start, p.getstate());
    EXPECT_TRUE(p.cyclesmore(1));
}

TEST(Pump, StopEndsTheLoopThroughLoopend) {
    testpump_t p;
    ASSERT_TRUE(p.control(ctl_start, false));
    EXPECT_TRUE(p.cyclesmore(1));
    EXPECT_TRUE(p.control(ctl_stop, false));
    EXPECT_TRUE(p.join());
    EXPECT_EQ(1, p.runs.load());
    EXPECT_EQ(1, p.ended.load());
    EXPECT_TRUE(p.getstopcond().testtrue());
}

// A copy made while the pump runs shares its thread but does not own it:
// the copy going leaves the thread running.
TEST(Pump, ACopyGoingLeavesTheRunningThreadAlone) {
    testpump_t p;
    ASSERT_TRUE(p.control(ctl_start, false));
    EXPECT_TRUE(p.cyclesmore(1));
    {
        pump_t const copy(p);
        EXPECT_TRUE(copy.ishot());
        EXPECT_FALSE(copy.ownsthread());
    }
    EXPECT_TRUE(p.ownsthread());
    EXPECT_TRUE(p.cyclesmore(1));
    EXPECT_TRUE(p.control(ctl_stop, false));
    EXPECT_TRUE(p.join());
    EXPECT_EQ(1, p.runs.load());
}

TEST(Pump, PauseHoldsTheLoopUntilResume) {
    testpump_t p;
    ASSERT_TRUE(bringto(p, state_t::paused));
    EXPECT_TRUE(p.haspaused());
    EXPECT_FALSE(p.control(ctl_stop, false));
    EXPECT_TRUE(p.control(ctl_resume, false));
    EXPECT_TRUE(p.cyclesmore(2));
    EXPECT_FALSE(p.control(ctl_resume, false));
    EXPECT_TRUE(p.control(ctl_wake, false));
    EXPECT_TRUE(p.hasstarted());
}

TEST(Pump, KillReleasesAPausedLoop) {
    testpump_t p;
    ASSERT_TRUE(bringto(p, state_t::paused));
    EXPECT_TRUE(p.control(ctl_kill, false));
    EXPECT_TRUE(p.join());
    EXPECT_EQ(1, p.ended.load());
    EXPECT_TRUE(p.hasstopped());
}

TEST(Pump, RestartRunsTheProcedureAfresh) {
    testpump_t p;
    ASSERT_TRUE(bringto(p, state_t::started));
    EXPECT_TRUE(p.control(ctl_restart, false));
    EXPECT_EQ(2, p.runs.load());
    EXPECT_EQ(1, p.ended.load());
    EXPECT_TRUE(p.hasstarted());
    EXPECT_TRUE(p.cyclesmore(1));
}

// A start right after a stop that has settled while the old run was still
// leaving its loop waits for that run and starts a fresh one, instead of
// taking the old run's last acknowledgement and finding it gone.
TEST(Pump, AStartAfterAStopRunsAFreshLoop) {
    for (int round = 0; round < 50; ++round) {
        testpump_t p;
        ASSERT_TRUE(p.control(ctl_start, false));
        ASSERT_TRUE(p.control(ctl_stop, true));
        ASSERT_TRUE(p.control(ctl_start, false)) << round;
        EXPECT_TRUE(p.hasstarted()) << round;
        EXPECT_TRUE(p.cyclesmore(2)) << round;
    }
}

// A start takes the opening at the top of the loop; a control posted
// before the loop tests its conditions again is still acknowledged: the
// loop opens the gate before it blocks on the pause, and when it leaves.
TEST(Pump, AControlPostedBeforeTheLoopTestsAgainIsAcknowledged) {
    constexpr double ackms = 3000;
    struct row_t {
        ctl_t code;
        ctl_t after;
    } const rows[] = {{ctl_pause, ctl_pause}, {ctl_stop, ctl_stop}, {ctl_kill, ctl_stop}};
    for (row_t const & r : rows) {
        testpump_t p;
        p.setackperiod(ms(ackms));
        p.holdrest.store(true);
        ASSERT_TRUE(p.control(ctl_start, false)) << r.code;
        ASSERT_TRUE(p.atrest.awaitopen(ms(20000))) << r.code;
        bool got = false;
        double took = 0;
        runner_t controller([&] { took = locktest::timed([&] { got = p.control(r.code, false); }); });
        ASSERT_TRUE(controller.start());
        // Posted, and waiting for its acknowledgement: only now does the
        // loop go on.
        ASSERT_TRUE(locktest::sleeping(p.getackgate(), 1)) << r.code;
        p.restgate.setopen();
        controller.join();
        EXPECT_TRUE(got) << r.code;
        EXPECT_LT(took, ackms) << r.code;
        EXPECT_EQ(r.after, p.getstate()) << r.code;
        if (r.after == ctl_pause) {
            EXPECT_TRUE(p.heldpaused()) << r.code;
        }
        EXPECT_TRUE(p.control(ctl_kill, false)) << r.code;
        EXPECT_TRUE(p.join());
    }
}

// A control waits for the loop to have looked at its request: an opening
// that the loop made before the request was posted, and that nobody took,
// does not acknowledge it. Here the first top's opening goes to the start,
// and the loop then runs into a cycle that the test holds.
TEST(Pump, AnOpeningMadeBeforeARequestDoesNotAcknowledgeIt) {
    struct row_t {
        ctl_t code;
        ctl_t after;
    } const rows[] = {{ctl_pause, ctl_pause}, {ctl_stop, ctl_stop}, {ctl_kill, ctl_stop}};
    for (row_t const & r : rows) {
        testpump_t p;
        p.holdrest.store(true);
        ASSERT_TRUE(p.control(ctl_start, false)) << r.code;
        ASSERT_TRUE(p.atrest.awaitopen(ms(20000))) << r.code;
        p.holding.store(true);
        p.restgate.setopen();
        ASSERT_TRUE(locktest::sleeping(p.hold, 1)) << r.code;
        std::atomic<bool> answered{false};
        bool got = false;
        runner_t controller([&] {
            got = p.control(r.code, false);
            answered.store(true);
        });
        ASSERT_TRUE(controller.start());
        ASSERT_TRUE(eventually([&] { return answered.load() || p.getackgate().countsleepers() >= 1; }));
        EXPECT_FALSE(answered.load()) << r.code << " answered while the loop was held in its cycle";
        p.holding.store(false);
        p.hold.setopen();
        controller.join();
        EXPECT_TRUE(got) << r.code;
        EXPECT_EQ(r.after, p.getstate()) << r.code;
        if (r.after == ctl_pause) {
            EXPECT_TRUE(p.heldpaused()) << r.code;
        }
        EXPECT_TRUE(p.control(ctl_kill, false)) << r.code;
        EXPECT_TRUE(p.join());
    }
}

// A run whose procedure leaves before its loop (its set-up failed) answers
// the start that launched it at once: false, and nothing left running. The
// controller waits for it, or looks only once the thread has ended.
TEST(Pump, AStartWhoseRunLeavesBeforeItsLoopFailsAtOnce) {
    constexpr double ackms = 5000;
    for (bool const late : {false, true}) {
        testpump_t p;
        p.setackperiod(ms(ackms));
        p.skiploop.store(true);
        p.holdinit.store(!late);
        p.looklate.store(late);
        bool got = true;
        double took = 0;
        runner_t controller([&] { took = locktest::timed([&] { got = p.control(ctl_start, false); }); });
        ASSERT_TRUE(controller.start());
        if (!late) {
            ASSERT_TRUE(p.atinit.awaitopen(ms(20000)));
            ASSERT_TRUE(locktest::sleeping(p.getackgate(), 1));
            p.initgo.setopen();
        }
        controller.join();
        EXPECT_FALSE(got) << late;
        EXPECT_LT(took, ackms) << late;
        EXPECT_TRUE(p.join());
        EXPECT_TRUE(p.hasstopped());
        EXPECT_EQ(0, p.cycles.load());
        EXPECT_EQ(0u, p.getctlstate() & pump_t::st_requests);
    }
}

// The run heard the start, ran its cycle and ended on its own before the
// controller looked for the acknowledgement: the start did start.
TEST(Pump, AStartWhoseRunEndedBeforeTheControllerLookedAnswersTrue) {
    testpump_t p;
    p.leaves.store(1);
    p.looklate.store(true);
    EXPECT_TRUE(p.control(ctl_start, false));
    EXPECT_EQ(1, p.runs.load());
    EXPECT_EQ(1, p.cycles.load());
    EXPECT_EQ(1, p.ended.load());
    EXPECT_TRUE(p.hasstopped());
}

// A start posted while the run leaves its loop on its own is heard only as
// the loop ends: it waits for that run and launches a fresh one, which then
// runs.
TEST(Pump, AStartThatMeetsARunLeavingOnItsOwnRunsAFreshOne) {
    testpump_t p;
    p.holding.store(true);
    ASSERT_TRUE(p.control(ctl_start, false));
    ASSERT_TRUE(locktest::sleeping(p.hold, 1));
    p.leaves.store(1);
    bool got = false;
    runner_t controller([&] { got = p.control(ctl_start, false); });
    ASSERT_TRUE(controller.start());
    ASSERT_TRUE(locktest::sleeping(p.getackgate(), 1));
    p.holding.store(false);
    p.hold.setopen();
    controller.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(2, p.runs.load());
    EXPECT_TRUE(p.hasstarted());
    EXPECT_TRUE(p.cyclesmore(2));
}

// The run a restart starts does not read the stop of the restart as one
// still under way, and goes on cycling.
TEST(Pump, TheRunOfARestartDoesNotReadItsStopAsUnderWay) {
    testpump_t p;
    ASSERT_TRUE(bringto(p, state_t::started));
    ASSERT_TRUE(p.control(ctl_restart, false));
    EXPECT_EQ(2, p.runs.load());
    EXPECT_EQ(0, p.stoppingruns.load());
    EXPECT_FALSE(p.isstopping());
    EXPECT_TRUE(p.cyclesmore(2));
    EXPECT_TRUE(p.hasstarted());
}

TEST(Pump, ASecondStartTakesTheNextOpening) {
    testpump_t p;
    ASSERT_TRUE(p.control(ctl_start, false));
    EXPECT_TRUE(p.control(ctl_start, false));
    EXPECT_TRUE(p.hasstarted());
    EXPECT_EQ(1, p.runs.load());
}

// The loop is held inside a cycle and the acknowledgement gate is closed:
// a start that waits fails after the acknowledgement time and leaves the
// stop condition true; one that does not wait answers true at once.
TEST(Pump, AnUnacknowledgedStartFailsAfterTheAcknowledgementTime) {
    testpump_t p;
    p.holding.store(true);
    ASSERT_TRUE(p.control(ctl_start, false));
    ASSERT_TRUE(locktest::sleeping(p.hold, 1));
    p.getackgate().setclose();
    p.setackperiod(ms(30));
    double const took = locktest::timed([&] { EXPECT_FALSE(p.control(ctl_start, false)); });
    EXPECT_GE(took, 29.0);
    EXPECT_TRUE(p.getstopcond().testtrue());
    EXPECT_TRUE(p.control(ctl_start, true));
    EXPECT_TRUE(p.getstopcond().testfalse());
    p.holding.store(false);
    p.hold.setopen();
    EXPECT_TRUE(p.cyclesmore(2));
}

TEST(Pump, ControlIsRefusedOnThePumpsOwnThreadAndOnAPlainThread) {
    testpump_t p;
    ASSERT_TRUE(p.control(ctl_start, false));
    EXPECT_TRUE(eventually([&] { return p.selfcontrol.load() != -1; }));
    EXPECT_EQ(0, p.selfcontrol.load());
    bool plain = true;
    locktest::onplainthread([&] { plain = p.control(ctl_stop, false); });
    EXPECT_FALSE(plain);
    EXPECT_TRUE(p.hasstarted());
}

TEST(Pump, APumpThatPermitsRestPausesItselfUntilResumed) {
    testpump_t p;
    ASSERT_TRUE(bringto(p, state_t::started));
    p.rest.store(true);
    ASSERT_TRUE(p.heldpaused());
    EXPECT_TRUE(p.haspaused());
    EXPECT_FALSE(p.ispausing());
    int const before = p.cycles.load();
    EXPECT_TRUE(p.control(ctl_resume, false));
    ASSERT_TRUE(eventually([&] { return p.cycles.load() > before; }));
    ASSERT_TRUE(p.heldpaused());
    EXPECT_TRUE(p.control(ctl_kill, false));
    EXPECT_TRUE(p.join());
}

TEST(Pump, AControlThatRaisesOpensTheGateAndClearsItsRequest) {
    struct raising_t : testpump_t {
        bool canstart() override { KVN_RAISE(err_state); }
    } p;
    EXPECT_RAISES(err_state, p.control(ctl_start, false));
    EXPECT_EQ(0u, p.getctlstate() & pump_t::st_requests);
    EXPECT_TRUE(p.control(ctl_stop, false));
}

TEST(Pump, HooksReceiveEachResult) {
    struct hooked_t : testpump_t {
        void onstarted(bool r, bool nowait) override { started.push_back(r && !nowait); }
        void onstopped(bool r, bool) override { stopped.push_back(r); }
        void onpaused(bool r, bool) override { paused.push_back(r); }
        void onresumed(bool r, bool) override { resumed.push_back(r); }
        std::vector<bool> started, stopped, paused, resumed;
    } p;
    EXPECT_FALSE(p.control(ctl_pause, false));
    EXPECT_TRUE(p.control(ctl_start, false));
    EXPECT_TRUE(p.control(ctl_restart, false));
    EXPECT_FALSE(p.control(ctl_resume, false));
    EXPECT_TRUE(p.control(ctl_kill, false));
    EXPECT_EQ((std::vector<bool>{true, true}), p.started);
    EXPECT_EQ((std::vector<bool>{true, true}), p.stopped);
    EXPECT_EQ((std::vector<bool>{false}), p.paused);
    EXPECT_EQ((std::vector<bool>{false}), p.resumed);
    EXPECT_TRUE(p.join());
}

// Bits that the pump thread and a controller change at once are all kept.
TEST(Pump, ConcurrentChangesOfTheStateWordAreKept) {
    testpump_t p;
    constexpr std::uint32_t mine = 0x100, theirs = 0x200;
    constexpr int rounds = 20000;
    runner_t other([&] {
        for (int i = 0; i < rounds; ++i) {
            p.setctlstate(theirs, true);
            p.setctlstate(theirs, false);
        }
        p.setctlstate(theirs, true);
    });
    ASSERT_TRUE(other.start());
    for (int i = 0; i < rounds; ++i) {
        p.setctlonoff(mine, 0);
        p.setctlonoff(0, mine);
    }
    p.setctlstate(mine, true);
    other.join();
    EXPECT_EQ(mine | theirs, p.getctlstate() & (mine | theirs));
}

// Several threads control one pump at once, with a random code each time,
// while the pump rests on its own now and then: every control answers, the
// state stays one settled state, and a kill at the end always stops it.
TEST(Pump, ControllersOnSeveralThreadsAtOnce) {
    testpump_t p;
    p.setackperiod(ms(30));
    constexpr int controllers = 4, controls = 100;
    std::atomic<int> answered{0};
    std::vector<std::unique_ptr<runner_t>> threads;
    for (int t = 0; t < controllers; ++t) {
        threads.push_back(std::make_unique<runner_t>([&, t] {
            std::minstd_rand random(std::uint32_t(t + 1));
            for (int i = 0; i < controls; ++i) {
                auto const code = ctl_t(random() % 7);
                p.rest.store(random() % 5 == 0);
                p.control(code, random() % 3 == 0);
                answered.fetch_add(1);
                std::uint32_t const settled = p.getctlstate() & pump_t::st_settled;
                EXPECT_TRUE(settled == pump_t::st_started || settled == pump_t::st_paused ||
                            settled == pump_t::st_stopped || settled == 0)
                    << settled;
            }
        }));
        ASSERT_TRUE(threads.back()->start());
    }
    for (auto & t : threads) t->join();
    EXPECT_EQ(controllers * controls, answered.load());
    p.setackperiod(ms(5000));
    EXPECT_TRUE(p.control(ctl_kill, false));
    EXPECT_TRUE(p.join());
    EXPECT_TRUE(p.hasstopped());
    EXPECT_EQ(p.runs.load(), p.ended.load());
}

TEST(Pump, ItsDescriptorRow) {
    curator_t const & d = curator_t::lookup(tid_pump);
    EXPECT_EQ(tid_thread, d.getbt(0));
    EXPECT_EQ(tid_none, d.getbt(1));
    EXPECT_TRUE(d.comparable());
    EXPECT_FALSE(d.serializable());
    EXPECT_FALSE(d.memsetable());
    EXPECT_TRUE(d.gettypename() == strhdl_t::init("pump_t", 1, 0));
    pump_t a, b;
    EXPECT_TRUE(d.testelts(sod_increasing, &a, &b).eq());
    packetbuf_t pb;
    EXPECT_FALSE(d.serialize(pb, a, true));
    EXPECT_EQ(0u, pb.getsize());
    curator_t const & h = curator_t::lookup(tid_pump_p);
    EXPECT_EQ(tid_ref, h.getbt(0));
    EXPECT_RAISES(err_nilread, h.makeinstance(true));
    EXPECT_EQ(tid_pump, d.makeinstance(true).getsubt());
}

namespace {

// What a single controller expects of each control in each settled state:
// its answer and the state it leaves.
struct expect_t {
    bool result;
    ctl_t after;
};

expect_t expected(ctl_t state, ctl_t code) {
    bool const paused = state == ctl_pause, stopped = state == ctl_stop;
    switch (code) {
        case ctl_kill:
            return {true, ctl_stop};
        case ctl_wake:
            return {true, ctl_start};
        case ctl_stop:
            return paused ? expect_t{false, state} : expect_t{true, ctl_stop};
        case ctl_start:
        case ctl_restart:
            return paused ? expect_t{false, state} : expect_t{true, ctl_start};
        case ctl_pause:
            return stopped ? expect_t{false, state} : expect_t{true, ctl_pause};
        case ctl_resume:
            return paused ? expect_t{true, ctl_start} : expect_t{false, state};
    }
    return {false, state};
}

}  // namespace

// Every control is posted right after a start, and right after each
// other, in the orders of the seven: none may wait out the acknowledgement
// time (a healthy pump never needs to here, its cycle is a tenth of a
// millisecond), and each answers as it must in the state it finds. A
// control posted between two steps of the loop is acknowledged or refused.
TEST(Pump, EveryControlRightAfterAStartInEveryOrder) {
    constexpr double ackms = 4000;
    std::vector<ctl_t> order = {ctl_kill, ctl_wake, ctl_stop, ctl_start, ctl_pause, ctl_resume, ctl_restart};
    std::vector<std::vector<ctl_t>> orders;
    do orders.push_back(order);
    while (std::next_permutation(order.begin(), order.end()));
    // Every second order in an optimised build, and an even spread of
    // fewer in the slower builds.
    std::size_t const rounds = kvntest::scaled(std::uint32_t(orders.size() / 2));
    std::size_t const stride = orders.size() / rounds;
    testpump_t p;
    p.setackperiod(ms(ackms));
    p.cyclems.store(0.1);
    for (std::size_t round = 0; round < rounds; ++round) {
        std::vector<ctl_t> const & codes = orders[round * stride];
        ASSERT_TRUE(p.control(ctl_start, false)) << round;
        ctl_t state = ctl_start;
        for (ctl_t const code : codes) {
            expect_t const want = expected(state, code);
            bool got = false;
            double const took = locktest::timed([&] { got = p.control(code, false); });
            ASSERT_LT(took, ackms) << "round " << round << ": control " << code << " after state " << state
                                   << " waited out the acknowledgement time";
            ASSERT_EQ(want.result, got) << "round " << round << ": control " << code << " after state " << state;
            ASSERT_EQ(want.after, p.getstate()) << "round " << round << ": control " << code;
            state = want.after;
        }
        ASSERT_TRUE(p.control(ctl_kill, false)) << round;
        ASSERT_TRUE(p.join());
    }
    EXPECT_EQ(p.runs.load(), p.ended.load());
}
