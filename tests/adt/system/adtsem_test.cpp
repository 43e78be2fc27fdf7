// Semaphores: counts and maxima, waiting and timed enters, cancellation and
// many threads sharing a few units.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "adt/handles/adtref.h"
#include "adt/system/adtsem.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtddt.h"
#include "kvntest.h"
#include "locktest.h"

using namespace kvn;
using locktest::ms;
using locktest::runner_t;

TEST(Sema, ConstructionSetsCountMaximumAndGate) {
    struct row_t {
        std::uint32_t max, initial;
        std::uint32_t count, wantmax;
        bool open;
    } const rows[] = {
        {3, 2, 2, 3, true}, {3, 0, 0, 3, false}, {0, 0, 0, 1, false}, {2, 5, 5, 5, true}, {0, 1, 1, 1, true},
    };
    for (row_t const & r : rows) {
        sema_t s(false, r.max, r.initial);
        EXPECT_EQ(r.count, s.getcount()) << r.max << " " << r.initial;
        EXPECT_EQ(r.wantmax, s.getmax()) << r.max << " " << r.initial;
        EXPECT_EQ(r.open, s.testopen()) << r.max << " " << r.initial;
    }
    sema_t d;
    EXPECT_EQ(1u, d.getcount());
    EXPECT_EQ(1u, d.getmax());
    EXPECT_FALSE(d.testopen());
    EXPECT_EQ(91, d.getvt());
}

TEST(Sema, ATwoUnitSemaphoreHoldsTheThirdEnterUntilALeave) {
    sema_t s(false, 3, 2);
    EXPECT_TRUE(s.enter());
    EXPECT_TRUE(s.enter());
    EXPECT_EQ(0u, s.getcount());
    bool entered = false;
    runner_t third([&] { entered = s.enter(); });
    ASSERT_TRUE(third.start());
    ASSERT_TRUE(locktest::sleeping(s, 1));
    EXPECT_TRUE(s.leave(1));
    third.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(0u, s.getcount());
}

TEST(Sema, LeaveNeverCountsPastTheMaximum) {
    sema_t s(false, 3, 0);
    EXPECT_TRUE(s.leave(5));
    EXPECT_EQ(3u, s.getcount());
    sema_t t(false, 3, 0);
    EXPECT_TRUE(t.leave(0));
    EXPECT_EQ(1u, t.getcount());
    EXPECT_TRUE(t.enter());
    EXPECT_FALSE(t.enter(ms(1)));
}

TEST(Sema, ATimedEnterWithNoFreeUnitEndsOnTime) {
    sema_t s(false, 2, 0);
    double const took = locktest::timed([&] { EXPECT_FALSE(s.enter(ms(20))); });
    EXPECT_GE(took, 19.9);
    EXPECT_EQ(0u, s.getcount());
}

TEST(Sema, TheDefaultSemaphoreWaitsForALeaveFirst) {
    sema_t s;
    EXPECT_FALSE(s.enter(ms(1)));
    EXPECT_TRUE(s.leave(1));
    EXPECT_EQ(1u, s.getcount());
    EXPECT_TRUE(s.enter());
    EXPECT_EQ(0u, s.getcount());
}

TEST(Sema, CancelAnswersTrueWakesWaitersAndIsFinal) {
    sema_t s(false, 1, 0);
    bool entered = true;
    runner_t waiter([&] { entered = s.enter(); });
    ASSERT_TRUE(waiter.start());
    ASSERT_TRUE(locktest::sleeping(s, 1));
    EXPECT_TRUE(s.cancel());
    waiter.join();
    EXPECT_FALSE(entered);
    EXPECT_TRUE(s.iscancelled());
    EXPECT_TRUE(s.cancel());
    EXPECT_FALSE(s.enter(ms(1)));
    EXPECT_FALSE(s.leave(1));
}

TEST(Sema, OnlyTheOwnerCancelsAnOwnedSemaphore) {
    sema_t s(true, 1, 1);
    bool cancelled = true;
    runner_t other([&] { cancelled = s.cancel(); });
    ASSERT_TRUE(other.start());
    other.join();
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(s.iscancelled());
    EXPECT_TRUE(s.cancel());
}

TEST(Sema, CopiesComeWithAFreeMutex) {
    sema_t s(false, 4, 2);
    sema_t copy(s);
    EXPECT_EQ(2u, copy.getcount());
    EXPECT_EQ(4u, copy.getmax());
    EXPECT_TRUE(copy.enter());
    EXPECT_EQ(2u, s.getcount());
    s.cancel();
    sema_t dead(s);
    EXPECT_TRUE(dead.iscancelled());
    EXPECT_FALSE(dead.enter(ms(1)));
    EXPECT_FALSE(dead.leave(1));
    EXPECT_EQ(2u, dead.getcount());
    sema_t assigned(false, 4, 4);
    assigned = s;
    EXPECT_FALSE(assigned.enter(ms(1)));
    EXPECT_FALSE(assigned.leave(1));

    // A copy of a closed gate with a unit counted (the default semaphore)
    // waits for a leave first too, and then counts as any other.
    sema_t first;
    sema_t again(first);
    for (sema_t * t : {&first, &again}) {
        EXPECT_FALSE(t->enter(ms(1)));
        EXPECT_TRUE(t->leave(1));
        EXPECT_EQ(gate_t::open, t->getnumb());
        EXPECT_TRUE(t->enter());
        EXPECT_EQ(0u, t->getcount());
        EXPECT_EQ(gate_t::closed, t->getnumb());
        EXPECT_FALSE(t->enter(ms(1)));
        EXPECT_TRUE(t->leave(1));
        EXPECT_EQ(gate_t::open, t->getnumb());
        EXPECT_EQ(1u, t->getcount());
    }
}

TEST(Sema, WorksOnlyOnALibraryThread) {
    sema_t s(false, 1, 1);
    bool entered = true;
    locktest::onplainthread([&] { entered = s.enter(); });
    EXPECT_FALSE(entered);
    EXPECT_EQ(1u, s.getcount());
}

// The quick paths: a unit taken while others are left keeps the gate open,
// the last one closes it, and a leave opens it again; a semaphore with an
// owned gate keeps to the gate and its owner check; a cancelled semaphore and
// a thread without a thread object change nothing.
TEST(Sema, QuickEntersAndLeavesKeepTheGateWithTheCount) {
    sema_t s(false, 3, 3);
    EXPECT_TRUE(s.enter());
    EXPECT_EQ(2u, s.getcount());
    EXPECT_EQ(gate_t::open, s.getnumb());
    EXPECT_TRUE(s.enter());
    EXPECT_TRUE(s.enter());
    EXPECT_EQ(0u, s.getcount());
    EXPECT_EQ(gate_t::closed, s.getnumb());
    EXPECT_FALSE(s.enter(ms(20)));
    EXPECT_TRUE(s.leave(2));
    EXPECT_EQ(2u, s.getcount());
    EXPECT_EQ(gate_t::open, s.getnumb());
    EXPECT_TRUE(s.leave(7));
    EXPECT_EQ(3u, s.getcount());

    sema_t owned(true, 2, 2);
    bool first = false, second = true, left = true;
    runner_t other([&] {
        // The gate this enter passes stays closed: only its owner may open
        // it again, so the second enter waits though a unit is free, and a
        // leave adds its unit but may not open the gate.
        first = owned.enter();
        second = owned.enter(ms(20));
        left = owned.leave(1);
    });
    ASSERT_TRUE(other.start());
    other.join();
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(left);
    EXPECT_EQ(2u, owned.getcount());
    EXPECT_EQ(gate_t::closed, owned.getnumb());
    EXPECT_TRUE(owned.leave(1));
    EXPECT_EQ(gate_t::open, owned.getnumb());
    EXPECT_TRUE(owned.enter());
    EXPECT_EQ(1u, owned.getcount());

    sema_t ended(false, 2, 1);
    ASSERT_TRUE(ended.cancel());
    EXPECT_FALSE(ended.leave(1));
    EXPECT_FALSE(ended.enter());
    EXPECT_EQ(1u, ended.getcount());

    sema_t plain(false, 2, 1);
    bool done = true;
    locktest::onplainthread([&] { done = plain.leave(1); });
    EXPECT_FALSE(done);
    EXPECT_EQ(1u, plain.getcount());
}

// Threads share three units: never more than three are inside at once,
// every unit comes back, and the gate ends open, as it stays while units
// are free.
TEST(Sema, ManyThreadsShareAFewUnits) {
    constexpr int threads = 8, rounds = 1500;
    sema_t s(false, 3, 3);
    std::atomic<int> inside{0}, most{0};
    std::vector<std::unique_ptr<runner_t>> runners;
    for (int t = 0; t < threads; ++t) {
        runners.push_back(std::make_unique<runner_t>([&] {
            for (int i = 0; i < rounds; ++i) {
                ASSERT_TRUE(s.enter());
                int const now = inside.fetch_add(1) + 1;
                int seen = most.load();
                while (now > seen && !most.compare_exchange_weak(seen, now)) {}
                inside.fetch_sub(1);
                ASSERT_TRUE(s.leave(1));
            }
        }));
        ASSERT_TRUE(runners.back()->start());
    }
    for (auto & r : runners) r->join();
    EXPECT_LE(most.load(), 3);
    EXPECT_EQ(3u, s.getcount());
    EXPECT_EQ(gate_t::open, s.getnumb());
}

// A cancel while threads enter and leave: every thread ends.
TEST(Sema, CancelRacingEntersAndLeaves) {
    for (int round = 0; round < 20; ++round) {
        sema_t s(false, 2, 1);
        std::atomic<int> passes{0};
        std::vector<std::unique_ptr<runner_t>> runners;
        for (int t = 0; t < 4; ++t) {
            runners.push_back(std::make_unique<runner_t>([&] {
                while (s.enter() && s.leave(1)) passes.fetch_add(1);
            }));
            ASSERT_TRUE(runners.back()->start());
        }
        ASSERT_TRUE(locktest::eventually([&] { return passes.load() > 20; }));
        EXPECT_TRUE(s.cancel());
        for (auto & r : runners) r->join();
        EXPECT_TRUE(s.iscancelled());
    }
}

TEST(Sema, ItsDescriptorRow) {
    curator_t const & d = curator_t::lookup(tid_sema);
    EXPECT_EQ(tid_gate, d.getbt(0));
    EXPECT_FALSE(d.comparable());
    EXPECT_FALSE(d.serializable());
    sema_t a, b;
    for (srtorder_t order : {sod_increasing, sod_decreasing}) EXPECT_TRUE(d.testelts(order, &a, &a).nd()) << order;
    EXPECT_TRUE(d.testelts(sod_increasing, &a, &b).nd());
    EXPECT_EQ(tid_sema, d.makeinstance(true).getsubt());
    EXPECT_RAISES(err_nilread, curator_t::lookup(tid_sema_p).makeinstance(true));
}
