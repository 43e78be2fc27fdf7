// Conditions, gates, guards and watches.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "adt/system/adtsyc.h"
#include "adt/time/adtdte.h"
#include "locktest.h"

using namespace kvn;
using locktest::ms;
using locktest::runner_t;

namespace {

// Counts, under a mutex, how many of several threads got a true answer.
struct tally_t {
    // Guards both counters. getyes takes it because waiters may still be adding; the tests that
    // read yes and no directly do so after joining every runner.
    mutex_t lock;
    int yes = 0;
    int no = 0;
    void add(bool r) {
        lock.awaitlock();
        // The conditional gives the counter itself and not a copy of it, so add(false) raises no
        // and leaves yes alone.
        ++(r ? yes : no);
        lock.unlock();
    }
    int getyes() {
        lock.awaitlock();
        // Copied while locked, so the answer no longer depends on the field once the lock is
        // released.
        int const n = yes;
        lock.unlock();
        return n;
    }
};

// ---- conditions -------------------------------------------------------------

TEST(Cond, SetAndTestAnswerTheValue) {
    cond_t c;
    EXPECT_TRUE(c.testfalse());
    EXPECT_FALSE(c.testtrue());
    EXPECT_TRUE(c.awaitfalse());  // a new condition is false
    EXPECT_TRUE(c.settrue());
    EXPECT_TRUE(c.settrue());  // already true
    EXPECT_TRUE(c.testtrue());
    EXPECT_TRUE(c.awaittrue());
    EXPECT_TRUE(c.awaittrue());  // waiting does not change it
    EXPECT_TRUE(c.setfalse());
    EXPECT_TRUE(c.setfalse());
    EXPECT_EQ(cond_t::isfalse, c.getnumb());
    // A pulse on a false condition with no waiter succeeds and leaves the value false.
    EXPECT_TRUE(c.pulse());
    EXPECT_EQ(cond_t::isfalse, c.getnumb());
    EXPECT_EQ(87, c.getvt());
    // The first argument asks for an owner, the second gives the starting value.
    EXPECT_TRUE(cond_t(false, true).testtrue());
}

TEST(Cond, OwnedIsChangedOnlyByItsOwner) {
    cond_t c(true, false);
    EXPECT_EQ(thread_t::getcurrent(), c.getowner());
    // Each flag starts as the opposite of what is expected, so a runner that never wrote its
    // answers would fail the test.
    bool set = true, cancelled = true, tested = false, waited = true;
    runner_t other([&] {
        set = c.settrue();
        cancelled = c.cancel();
        tested = c.testfalse() && !c.testtrue();
        // Needs a limit: the value stays false until the owner sets it after the join, so an
        // untimed wait here would never end.
        waited = c.awaittrue(ms(1));
    });
    ASSERT_TRUE(other.start());
    other.join();
    EXPECT_FALSE(set);
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(tested);
    EXPECT_FALSE(waited);
    EXPECT_EQ(cond_t::isfalse, c.getnumb());
    EXPECT_TRUE(c.settrue());
}

TEST(Cond, CancelIsFinal) {
    // Starts true, so the false answers of awaittrue and testtrue below come from the cancel and
    // not from the value.
    cond_t c(false, true);
    EXPECT_TRUE(c.cancel());
    EXPECT_TRUE(c.iscancelled());
    EXPECT_TRUE(c.cancel());
    EXPECT_FALSE(c.awaittrue());
    EXPECT_FALSE(c.awaitfalse());
    EXPECT_FALSE(c.settrue());
    EXPECT_FALSE(c.setfalse());
    EXPECT_FALSE(c.testtrue());
    // After a cancel testtrue and testfalse both answer false, so a false from one of them does
    // not mean that the other holds.
    EXPECT_FALSE(c.testfalse());
    EXPECT_FALSE(c.pulse());
    // The same from a condition that starts false, so cancel is tried on both values.
    cond_t f;
    EXPECT_TRUE(f.cancel());
    EXPECT_TRUE(f.iscancelled());
}

TEST(Cond, EveryWaiterPassesWhileTrue) {
    cond_t c;
    tally_t t;
    std::vector<std::unique_ptr<runner_t>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_unique<runner_t>([&] { t.add(c.awaittrue()); }));
        ASSERT_TRUE(waiters.back()->start());
    }
    // All three must be asleep before the set. A waiter arriving later would find the value true
    // and pass without having been woken.
    ASSERT_TRUE(locktest::sleeping(c, 3));
    EXPECT_TRUE(c.settrue());
    for (auto & w : waiters) w->join();
    EXPECT_EQ(3, t.yes);
    // Passing a condition does not use it up, unlike a gate, which its waiter closes behind it.
    EXPECT_TRUE(c.testtrue());
}

TEST(Cond, CancelWakesWaitersWithFalse) {
    cond_t c;
    tally_t t;
    runner_t a([&] { t.add(c.awaittrue()); });
    // One waiter has no limit and one has a long limit, so the cancel has to reach both kinds of
    // wait.
    runner_t b([&] { t.add(c.awaittrue(period_t(20, itv_second))); });
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(locktest::sleeping(c, 2));
    EXPECT_TRUE(c.cancel());
    a.join();
    b.join();
    EXPECT_EQ(0, t.yes);
    EXPECT_EQ(2, t.no);
}

TEST(Cond, TimedWaitEndsOnTime) {
    cond_t c;
    double const took = locktest::timed([&] { EXPECT_FALSE(c.awaittrue(ms(5))); });
    // A tenth of a millisecond is allowed for differences between the clocks and their rounding.
    EXPECT_GE(took, 4.9);
    // The condition is false here, yet a wait with a zero limit answers false. To poll the value,
    // use testfalse.
    EXPECT_FALSE(c.awaitfalse(ms(0)));
}

// A waiter that has passed may end the condition at once: the change that
// let it pass (a set, or a cancel for a waiter that then answers false) must
// be done with the condition by then.
TEST(Cond, PassedWaiterMayEndItAtOnce) {
    // change runs on one thread while the other waits; passes is the answer the waiter must get.
    // The lambdas capture nothing, so they convert to plain function pointers.
    struct row_t {
        char const * name;
        bool (*change)(cond_t &);
        bool passes;
    } const rows[] = {
        {"settrue", [](cond_t & c) { return c.settrue(); }, true},
        {"cancel", [](cond_t & c) { return c.cancel(); }, false},
    };
    for (auto const & r : rows) {
        // The object is built by placement new in storage that the helper hands over. The role
        // that answers true is the one after which the object may end.
        auto const touched = locktest::ended<cond_t>(
            2, 3000, [](void * at) { new (at) cond_t(); },
            [&](cond_t & c, int role, std::atomic<std::uint32_t> &) {
                if (role == 0) {
                    EXPECT_TRUE(r.change(c)) << r.name;
                    // The changing thread answers false: it does not end the condition, and the
                    // waiter may do so while this thread is still returning from the change.
                    return false;
                }
                // Holds in either order. If the change comes before the wait, the waiter finds the
                // condition already true or already cancelled and gets the same answer.
                EXPECT_EQ(r.passes, c.awaittrue()) << r.name;
                return true;
            });
        EXPECT_EQ(0u, touched) << r.name;
    }
}

// Rounds in which one thread toggles a value while another cancels it: the
// cancel must land whatever value it meets. Answers the rounds in which it
// answered false or left the object uncancelled.
template <class T>
int cancelsmissed(bool (T::*on)(), bool (T::*off)()) {
    constexpr int rounds = 2000;
    // Cancelling is final, so each round needs an object of its own. All are built before the
    // threads start, and the vector does not change size while both index into it.
    std::vector<T> objects(rounds);
    // Starts at -1 so that round 0 also makes the canceller wait for its first toggles.
    std::atomic<int> toggling{-1};  // the round whose toggles have begun
    std::atomic<int> missed{0};
    // Brings both threads to the same round. When meet answers false, as after a breakoff, their
    // loops end.
    locktest::lockstep_t step(2);
    runner_t toggler([&] {
        for (int r = 0; r < rounds && step.meet(r); ++r) {
            T & o = objects[r];
            bool first = true;
            // Has no exit but a refused change, which is what a cancel brings about. An object
            // left uncancelled would keep the toggler here for good.
            while ((o.*on)() && (o.*off)()) {
                // Stored once a round, after the first full on and off, so the cancel is aimed at
                // a value already in motion and not at an untouched object.
                if (first) toggling.store(r);
                first = false;
            }
        }
    });
    runner_t canceller([&] {
        for (int r = 0; r < rounds && step.meet(r); ++r) {
            T & o = objects[r];
            while (toggling.load() < r) std::this_thread::yield();
            // Both halves count: a cancel that answers true but leaves the object uncancelled is a
            // miss as well.
            if (!o.cancel() || !o.iscancelled()) {
                ++missed;
                // Stop this round's toggler all the same.
                while (!o.iscancelled()) o.cancel();
            }
        }
    });
    // The toggler may already be waiting for its partner when the canceller fails to start, so the
    // meeting is broken off. Answering 2000 makes the caller's comparison with 0 fail.
    if (!toggler.start() || !canceller.start()) {
        step.breakoff();
        return rounds;
    }
    toggler.join();
    canceller.join();
    return missed.load();
}

TEST(Cond, CancelLandsWhileTheValueToggles) {
    // The member that turns the value on comes first, the one that turns it off second; the
    // toggler calls them in that order.
    EXPECT_EQ(0, cancelsmissed<cond_t>(&cond_t::settrue, &cond_t::setfalse));
}

// ---- gates ------------------------------------------------------------------

TEST(Gate, OneOpeningLetsOneWaiterThrough) {
    gate_t g;
    tally_t t;
    std::vector<std::unique_ptr<runner_t>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_unique<runner_t>([&] { t.add(g.awaitopen()); }));
        ASSERT_TRUE(waiters.back()->start());
    }
    // With three known sleepers, a later count of two together with one yes shows that exactly one
    // got through.
    ASSERT_TRUE(locktest::sleeping(g, 3));
    EXPECT_TRUE(g.setopen());
    // One passes, closing the gate; the other two sleep again.
    ASSERT_TRUE(locktest::eventually([&] { return t.getyes() == 1 && g.countsleepers() == 2; }));
    // Closed by the waiter that passed; the test itself has not called setclose.
    EXPECT_EQ(gate_t::closed, g.getnumb());
    EXPECT_EQ(1, t.getyes());
    EXPECT_TRUE(g.setopen());
    ASSERT_TRUE(locktest::eventually([&] { return t.getyes() == 2 && g.countsleepers() == 1; }));
    EXPECT_EQ(gate_t::closed, g.getnumb());
    // Releases the last sleeper with a false answer, which makes two yes and one no out of three
    // waiters.
    EXPECT_TRUE(g.cancel());
    for (auto & w : waiters) w->join();
    EXPECT_EQ(2, t.yes);
    EXPECT_EQ(1, t.no);
}

TEST(Gate, AwaitOpenPassesAnOpenGateAndClosesIt) {
    gate_t g(false, true);
    EXPECT_TRUE(g.testopen());
    EXPECT_TRUE(g.awaitopen());
    EXPECT_TRUE(g.testclose());
    // The pass above used up the one opening, so this wait needs a limit to come back.
    EXPECT_FALSE(g.awaitopen(ms(2)));
}

TEST(Gate, AwaitCloseNeverOpens) {
    gate_t g;
    EXPECT_TRUE(g.awaitclose());
    EXPECT_EQ(gate_t::closed, g.getnumb());
    EXPECT_TRUE(g.setopen());
    EXPECT_TRUE(g.awaitclose());  // closes it itself, no one else releases
    EXPECT_EQ(gate_t::closed, g.getnumb());
    EXPECT_TRUE(g.setopen());
    // The same for the timed form. The 20 seconds are only a ceiling, as the gate is open and can
    // be closed at once.
    EXPECT_TRUE(g.awaitclose(period_t(20, itv_second)));
    EXPECT_EQ(gate_t::closed, g.getnumb());
}

// A pulse opens and closes at once: nothing of it stays for a later waiter.
TEST(Gate, PulseLeavesItClosed) {
    gate_t g;
    EXPECT_TRUE(g.pulse());
    EXPECT_EQ(gate_t::closed, g.getnumb());
    EXPECT_FALSE(g.awaitopen(ms(1)));
}

TEST(Gate, OwnedAndCancelled) {
    gate_t g(true, false);
    bool opened = true, tested = false;
    runner_t other([&] {
        opened = g.setopen();
        // Ownership restricts changes, not tests: another thread may still ask whether the gate is
        // closed.
        tested = g.testclose();
    });
    ASSERT_TRUE(other.start());
    other.join();
    EXPECT_FALSE(opened);
    EXPECT_TRUE(tested);
    EXPECT_TRUE(g.setopen());
    EXPECT_TRUE(g.cancel());
    EXPECT_TRUE(g.iscancelled());
    EXPECT_TRUE(g.cancel());
    EXPECT_FALSE(g.awaitopen());
    EXPECT_FALSE(g.awaitclose());
    EXPECT_FALSE(g.setopen());
    EXPECT_FALSE(g.setclose());
    EXPECT_EQ(88, g.getvt());
}

// Two threads hand a token back and forth through two gates, many times: a
// lost wake-up hangs the test, a double pass breaks the count.
TEST(Gate, PingPongLosesNoOpening) {
    // Both gates start closed, so neither thread can run ahead: each waits for the opening that
    // the other one makes.
    gate_t ping, pong;
    constexpr int rounds = 2000;
    // A plain int with no lock. The gates order its use: the other thread writes between passing
    // ping and opening pong, and this thread reads after passing pong and before opening ping
    // again.
    int seen = 0;
    runner_t other([&] {
        for (int i = 0; i < rounds; ++i) {
            ASSERT_TRUE(ping.awaitopen());
            ++seen;
            ASSERT_TRUE(pong.setopen());
        }
    });
    ASSERT_TRUE(other.start());
    for (int i = 0; i < rounds; ++i) {
        ASSERT_TRUE(ping.setopen());
        ASSERT_TRUE(pong.awaitopen());
        // In round 0 ping opens, seen goes from 0 to 1, pong opens, and 1 is compared with 1. A
        // second pass on one opening would put seen ahead of i + 1.
        ASSERT_EQ(i + 1, seen);
    }
    other.join();
}

TEST(Gate, CancelLandsWhileTheValueToggles) {
    EXPECT_EQ(0, cancelsmissed<gate_t>(&gate_t::setopen, &gate_t::setclose));
}

// As for conditions: the waiter let through (or turned away by a cancel)
// may end the gate at once.
TEST(Gate, PassedWaiterMayEndItAtOnce) {
    struct row_t {
        char const * name;
        bool (*change)(gate_t &);
        bool passes;
    } const rows[] = {
        {"setopen", [](gate_t & g) { return g.setopen(); }, true},
        {"cancel", [](gate_t & g) { return g.cancel(); }, false},
    };
    for (auto const & r : rows) {
        auto const touched = locktest::ended<gate_t>(
            2, 3000, [](void * at) { new (at) gate_t(); },
            [&](gate_t & g, int role, std::atomic<std::uint32_t> &) {
                if (role == 0) {
                    EXPECT_TRUE(r.change(g)) << r.name;
                    return false;
                }
                // With a single waiter the opening cannot go to anyone else, so it passes whether
                // it arrives before or after setopen.
                EXPECT_EQ(r.passes, g.awaitopen()) << r.name;
                return true;
            });
        EXPECT_EQ(0u, touched) << r.name;
    }
}

// ---- guards -----------------------------------------------------------------

TEST(Guard, IsReentrantWithOwnerAndDepth) {
    guard_t g;
    EXPECT_EQ(nullptr, g.getowner());
    EXPECT_TRUE(g.tryup());
    EXPECT_TRUE(g.tryup());
    EXPECT_TRUE(g.awaitup());
    // tryup and awaitup both raise the same depth when the caller already owns the guard, so three
    // raises need three downs.
    EXPECT_EQ(3u, g.getdepth());
    EXPECT_EQ(thread_t::getcurrent(), g.getowner());
    EXPECT_TRUE(g.isowner());
    EXPECT_TRUE(g.down());
    EXPECT_TRUE(g.down());
    EXPECT_EQ(1u, g.getdepth());
    // The owner stays until the depth reaches 0; the two downs so far leave one hold.
    EXPECT_EQ(thread_t::getcurrent(), g.getowner());
    EXPECT_TRUE(g.down());
    EXPECT_EQ(0u, g.getdepth());
    EXPECT_EQ(nullptr, g.getowner());
    // A down without a hold is refused, and the depth does not wrap below 0.
    EXPECT_FALSE(g.down());
    EXPECT_EQ(86, g.getvt());
}

TEST(Guard, AnotherThreadIsRefusedWhileHeld) {
    // Constructed with true, the guard starts out held once by the constructing thread, so the
    // down at the end has no tryup to match it.
    guard_t g(true);
    ASSERT_EQ(1u, g.getdepth());
    bool up = true, down = true, cancelled = true, waited = true;
    runner_t other([&] {
        up = g.tryup();
        down = g.down();
        cancelled = g.cancel();
        // The guard is not given back until after the join, so this wait must have a limit.
        waited = g.awaitup(ms(2));
    });
    ASSERT_TRUE(other.start());
    other.join();
    EXPECT_FALSE(up);
    EXPECT_FALSE(down);
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(waited);
    EXPECT_EQ(1u, g.getdepth());
    EXPECT_EQ(thread_t::getcurrent(), g.getowner());
    EXPECT_TRUE(g.down());
}

TEST(Guard, WaiterTakesItAfterTheLastDown) {
    guard_t g;
    ASSERT_TRUE(g.tryup());
    ASSERT_TRUE(g.tryup());
    std::uint32_t depth = 0;
    void const * owner = nullptr;
    runner_t other([&] {
        if (g.awaitup()) {
            // Read while holding the guard, so depth and owner are this thread's own and cannot
            // change between the two reads.
            depth = g.getdepth();
            owner = g.getowner();
            g.down();
        }
    });
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(locktest::sleeping(g, 1));
    EXPECT_TRUE(g.down());
    // Still held once: the waiter sleeps on.
    ASSERT_TRUE(locktest::sleeping(g, 1));
    EXPECT_EQ(thread_t::getcurrent(), g.getowner());
    EXPECT_TRUE(g.down());
    other.join();
    // The new owner starts at depth 1; the two holds of the previous owner are not carried over.
    EXPECT_EQ(1u, depth);
    EXPECT_EQ(static_cast<thread_t const *>(&other), owner);
    EXPECT_EQ(nullptr, g.getowner());
}

TEST(Guard, OwnerCancelWakesWaitersAndEndsEverything) {
    guard_t g(true);
    // Depth is now 2. The single cancel below clears both holds, and the downs that would have
    // matched them are then refused.
    ASSERT_TRUE(g.tryup());
    bool waited = true;
    runner_t other([&] { waited = g.awaitup(); });
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(locktest::sleeping(g, 1));
    EXPECT_TRUE(g.cancel());
    other.join();
    EXPECT_FALSE(waited);
    EXPECT_TRUE(g.iscancelled());
    EXPECT_EQ(0u, g.getdepth());
    EXPECT_EQ(nullptr, g.getowner());
    EXPECT_FALSE(g.tryup());
    EXPECT_FALSE(g.awaitup());
    EXPECT_FALSE(g.awaitup(ms(1)));
    EXPECT_FALSE(g.down());
    EXPECT_TRUE(g.cancel());
    // A copy takes the cancelled state with it and is refused in the same way.
    guard_t copy(g);
    EXPECT_TRUE(copy.iscancelled());
    EXPECT_FALSE(copy.tryup());
}

TEST(Guard, ExcludesOtherThreadsAcrossNestedHolds) {
    guard_t g;
    // Deliberately not atomic: a gap in the guard's exclusion could lose an increment and leave
    // the sum short of 4 * 3000 = 12000.
    std::uint32_t plain = 0;
    std::vector<std::unique_ptr<runner_t>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(std::make_unique<runner_t>([&] {
            for (int n = 0; n < 3000; ++n) {
                ASSERT_TRUE(g.awaitup());
                ASSERT_TRUE(g.tryup());
                ++plain;
                // The inner down must not let anyone in; the guard is still held until the second
                // one.
                ASSERT_TRUE(g.down());
                ASSERT_TRUE(g.down());
            }
        }));
        ASSERT_TRUE(threads.back()->start());
    }
    for (auto & t : threads) t->join();
    EXPECT_EQ(12000u, plain);
    EXPECT_EQ(nullptr, g.getowner());
}

// The last of several threads to hold a guard ends it as soon as it has
// given it back: the down of the thread before must be done with the guard
// once it has let the next owner in. So must an owner's cancel, after which
// the turned-away waiter ends it.
// As for the mutex: the last down wakes one sleeper, and every waiter in
// turn must be brought in by the one before.
TEST(Guard, NoWakeIsLostWithOneWakerAndManyWaiters) {
    guard_t g;
    // The wait gets a limit, so a lost wake can end as a refused take instead of a hang.
    int const got = locktest::wakechain(
        g, 8, 20, [](guard_t & l, period_t const & limit) { return l.awaitup(limit); },
        [](guard_t & l) { EXPECT_TRUE(l.down()); });
    // Eight waiters with twenty takes each make 160; a smaller number means that some wait was not
    // served.
    EXPECT_EQ(8 * 20, got);
}

TEST(Guard, WaiterGivingUpPassesTheWakeOn) {
    guard_t g;
    // If a sleeper is woken just as its limit runs out and leaves with false, the wake must go on
    // to another sleeper, or the guard would stand free while others sleep.
    EXPECT_EQ(0, locktest::timedhandoff(
                     g, 25, [](guard_t & l, period_t const & limit) { return l.awaitup(limit); },
                     [](guard_t & l) { EXPECT_TRUE(l.down()); }));
}

TEST(Guard, LastUserMayEndItAtOnce) {
    auto const touched = locktest::ended<guard_t>(
        4, 3000, [](void * at) { new (at) guard_t(); },
        [](guard_t & g, int, std::atomic<std::uint32_t> & users) {
            EXPECT_TRUE(g.awaitup());
            EXPECT_TRUE(g.tryup());
            // Counted while the guard is held, so the order of counting is the order of holding
            // and the fourth is the final holder. Counting after the downs would prove the others
            // finished, and the race being tested would be gone.
            bool const last = users.fetch_add(1) + 1 == 4;
            EXPECT_TRUE(g.down());
            // From here on the guard may be gone for a thread that is not the last, so nothing
            // after this line touches it.
            EXPECT_TRUE(g.down());
            return last;
        });
    EXPECT_EQ(0u, touched);
    auto const cancelled = locktest::ended<guard_t>(
        2, 3000, [](void * at) { new (at) guard_t(); },
        [](guard_t & g, int role, std::atomic<std::uint32_t> &) {
            if (role == 0) {
                // The owner may cancel, so the guard is taken first. The other role may get in
                // before this one, which is why it keeps taking and giving back until it is
                // refused.
                EXPECT_TRUE(g.awaitup());
                EXPECT_TRUE(g.cancel());
                return false;
            }
            while (g.awaitup()) g.down();
            return true;
        });
    EXPECT_EQ(0u, cancelled);
}

// A derived guard can set the depth to its largest value to show that the
// raise past it is refused and undone.
class deepguard_t : public guard_t {
public:
    using guard_t::setnumb;
};

TEST(Guard, DepthDoesNotOverflow) {
    deepguard_t g;
    // Taken once by the normal way so that the guard has an owner; setting the depth alone would
    // not make this thread the holder.
    ASSERT_TRUE(g.tryup());
    // The largest 32-bit value: one more raise would wrap to 0, the depth of a free guard.
    g.setnumb(0xFFFFFFFFu);
    EXPECT_FALSE(g.tryup());
    // Answers false without sleeping: the caller is the owner itself, so there is no one else to
    // wait for.
    EXPECT_FALSE(g.awaitup());
    EXPECT_EQ(0xFFFFFFFFu, g.getdepth());
    EXPECT_EQ(thread_t::getcurrent(), g.getowner());
    // The refused raises left the count intact, so one down gives 0xFFFFFFFE.
    EXPECT_TRUE(g.down());
    EXPECT_EQ(0xFFFFFFFEu, g.getdepth());
}

// ---- watches ----------------------------------------------------------------

TEST(Watch, ZeroPeriodPassesAtOnce) {
    watch_t w;
    EXPECT_TRUE(w.waitfor(ms(0)));
    EXPECT_TRUE(w.waitfor(period_t(-1, itv_second)));
    // For a watch, true means that the whole period went by and false that the wait was refused or
    // cancelled. A timed wait on a condition or gate answers false when its limit runs out.
    double const took = locktest::timed([&] { EXPECT_TRUE(w.waitfor(ms(4))); });
    EXPECT_GE(took, 3.9);
    EXPECT_EQ(94, w.getvt());
}

TEST(Watch, CancelEndsALongWait) {
    watch_t w;
    bool waited = true;
    runner_t sleeper([&] { waited = w.waitfor(period_t(10, itv_second)); });
    ASSERT_TRUE(sleeper.start());
    ASSERT_TRUE(locktest::sleeping(w, 1));
    EXPECT_TRUE(w.cancel());
    sleeper.join();
    EXPECT_FALSE(waited);
    EXPECT_TRUE(w.iscancelled());
    EXPECT_TRUE(w.cancel());
    // A zero period passes at once on a live watch, but a cancel takes precedence.
    EXPECT_FALSE(w.waitfor(ms(0)));
}

TEST(Watch, OwnedCannotBeCancelledByAnother) {
    watch_t w(true);
    bool cancelled = true;
    runner_t other([&] { cancelled = w.cancel(); });
    ASSERT_TRUE(other.start());
    other.join();
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(w.iscancelled());
    EXPECT_TRUE(w.waitfor(ms(1)));
    EXPECT_TRUE(w.cancel());
}

// A sleeper turned away by a cancel may end the watch at once.
TEST(Watch, CancelledWaiterMayEndItAtOnce) {
    auto const touched = locktest::ended<watch_t>(
        2, 3000, [](void * at) { new (at) watch_t(); },
        [](watch_t & w, int role, std::atomic<std::uint32_t> &) {
            if (role == 0) {
                EXPECT_TRUE(w.cancel());
                return false;
            }
            // False in either order: the cancel wakes the sleeper, or the wait begins on a watch
            // already cancelled.
            EXPECT_FALSE(w.waitfor(period_t(20, itv_second)));
            return true;
        });
    EXPECT_EQ(0u, touched);
}

// A date wait ends at the instant the date names, whatever its zone.
TEST(Watch, DateWaitEndsAtTheInstant) {
    watch_t w;
    EXPECT_TRUE(w.waitfor(date_t::getbot()));
    EXPECT_TRUE(w.waitfor(date_t(date_t::getnow(true), -1.0)));
    // 30 ms from now, as the wall-clock time of a zone ten hours east.
    date_t const until(date_t::getnow(true), period_t(30, itv_millisec));
    date_t zone(until);
    // The bias is a fraction of a day, so 10.0 / 24 is ten hours.
    zone.setbias(10.0 / 24);
    date_t const east = until.aszoneof(zone);
    // Shows that the wall-clock hour really moved. The remainder covers midnight: hour 20 becomes
    // (20 + 10) % 24 = 6.
    ASSERT_EQ((until.gethour() + 10) % 24, east.gethour());
    double const took = locktest::timed([&] { EXPECT_TRUE(w.waitfor(east)); });
    // Less than the 30 ms asked for, because until was fixed before the timing began and the zone
    // work above uses up part of it.
    EXPECT_GE(took, 20.0);
    EXPECT_TRUE(date_t::getnow(true) >= until);
    // Taking the eastern hour for local time would make the wait about ten hours long, far beyond
    // this bound.
    EXPECT_LT(took, 10000.0);
}

TEST(Watch, CancelEndsADateWait) {
    watch_t w;
    bool waited = true;
    // The date lies so far ahead that the cancel is what ends this wait.
    runner_t sleeper([&] { waited = w.waitfor(date_t::geteot()); });
    ASSERT_TRUE(sleeper.start());
    ASSERT_TRUE(locktest::sleeping(w, 1));
    EXPECT_TRUE(w.cancel());
    sleeper.join();
    EXPECT_FALSE(waited);
    // Cancelled, even a date already past gives false.
    EXPECT_FALSE(w.waitfor(date_t::getbot()));
}

TEST(Watch, CopiesCompareByTheirWords) {
    watch_t a, b;
    EXPECT_TRUE(a == b);
    ASSERT_TRUE(b.cancel());
    // Cancelling changes what is compared, so a cancelled watch differs from a fresh one, while
    // the copy made below equals its source.
    EXPECT_TRUE(a != b);
    watch_t c(b);
    EXPECT_TRUE(c.iscancelled());
    EXPECT_TRUE(c == b);
}

// ---- no thread object -------------------------------------------------------

TEST(Guard, EveryWaitObjectRefusesAThreadWithoutThreadObject) {
    // The condition is true and the gate open, so their tests and waits would succeed on a library
    // thread. The refusals below therefore come from the missing thread object.
    cond_t c(false, true);
    gate_t g(false, true);
    guard_t held(true);
    guard_t freeg;
    watch_t w;
    locktest::onplainthread([&] {
        ASSERT_EQ(nullptr, thread_t::getcurrent());
        EXPECT_FALSE(c.settrue());
        EXPECT_FALSE(c.setfalse());
        EXPECT_FALSE(c.testtrue());
        EXPECT_FALSE(c.awaittrue());
        EXPECT_FALSE(c.awaittrue(ms(1)));
        EXPECT_FALSE(c.pulse());
        EXPECT_FALSE(c.cancel());
        EXPECT_FALSE(g.awaitopen());
        EXPECT_FALSE(g.awaitclose(ms(1)));
        EXPECT_FALSE(g.testopen());
        EXPECT_FALSE(g.setclose());
        EXPECT_FALSE(g.cancel());
        EXPECT_FALSE(freeg.tryup());
        // An untimed wait has to answer at once here; if it slept, nothing in this test would wake
        // it.
        EXPECT_FALSE(freeg.awaitup());
        EXPECT_FALSE(freeg.awaitup(ms(1)));
        EXPECT_FALSE(held.down());
        EXPECT_FALSE(held.cancel());
        EXPECT_FALSE(held.isowner());
        EXPECT_FALSE(w.waitfor(ms(0)));
        EXPECT_FALSE(w.waitfor(date_t::getbot()));
        EXPECT_FALSE(w.cancel());
    });
    // A refused call must leave no trace: value, gate, depth and owner are as they were, and none
    // of the refused cancels took effect.
    EXPECT_EQ(cond_t::istrue, c.getnumb());
    EXPECT_EQ(gate_t::open, g.getnumb());
    EXPECT_EQ(1u, held.getdepth());
    EXPECT_EQ(nullptr, freeg.getowner());
    EXPECT_FALSE(w.iscancelled());
    EXPECT_FALSE(c.iscancelled());
}

}  // namespace
