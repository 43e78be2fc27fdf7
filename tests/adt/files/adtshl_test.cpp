// The shared wait objects: the engine's waits and releases, and mutexes,
// conditions, gates, guards, semaphores and barriers shared by name between
// this process and a child of it.
#include "adt/files/adtshl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "adt/time/adtprd.h"
#include "kvntest.h"
#include "locktest.h"
#include "shmkit.h"

using namespace kvn;
using locktest::ms;
using locktest::runner_t;
using shmkit::freshname;

// Drives the wait objects that are shared by name. A test makes an object under a fresh name, and
// other threads or a child process attach by constructing one with the same name, so what one side
// sets the other must see. Refusals and time-outs come back as false, and waits without a time end
// by release or by cancel. A child body returns 0 for success and another number for the step that
// failed. Results written by a thread are read only after it was joined.
TEST(Shmlock, WaitsAndReleasesFollowTheEngineRules) {
    shmlock_t l(freshname("lock"), 3, hdloff_t());
    EXPECT_TRUE(l.await(3u, 2u));
    // A numbswap whose comparand is not its want exchanges and goes on.
    EXPECT_FALSE(l.await(3u, 5u, 9u, 8u, ms(20)));
    EXPECT_EQ(5u, l.getnumb());
    EXPECT_FALSE(l.await(7u, 2u, ms(0)));
    // The new number comes first and the expected one second: 5 becomes 6. The repeat succeeds
    // because the number is 6 already, while unwait(1, 0) finds neither 0 nor 1 and fails.
    EXPECT_TRUE(l.unwait(6u, 5u));
    EXPECT_TRUE(l.unwait(6u, 5u));
    EXPECT_FALSE(l.unwait(1u, 0u));
    hdloff_t const me = thread_t::getcurrentid();
    // The owner handle follows the same pattern: nil becomes me, the repeat finds me in place, and
    // a different handle is refused while me is set.
    EXPECT_TRUE(l.unwait(false, false, me, hdloff_t()));
    EXPECT_TRUE(l.unwait(false, false, me, hdloff_t()));
    EXPECT_FALSE(l.unwait(false, false, hdloff_t(nullptr, 1), hdloff_t()));
    EXPECT_TRUE(l.unwait(false, true, hdloff_t(), me));
    EXPECT_TRUE(l.await(hdloff_t(), me, me));
    EXPECT_EQ(45, l.getvt());
}

TEST(Shmutex, OwnerRulesAndCancel) {
    string_t const name = freshname("mutex");
    shmutex_t m(name);
    EXPECT_TRUE(m.trylock());
    // The owner may lock again, and each lock needs an unlock of its own.
    EXPECT_TRUE(m.trylock());
    bool other = true;
    ASSERT_TRUE(kvntest::runonthread([&] {
        shmutex_t n(name);
        // The calls are joined with ||, so as long as each is refused the next one is tried too;
        // one success would end the chain and set other.
        other = n.trylock() || n.unlock() || n.cancel() || n.awaitlock(ms(30));
    }));
    EXPECT_FALSE(other);
    EXPECT_TRUE(m.unlock());
    EXPECT_TRUE(m.unlock());
    // Cancelling takes ownership: both locks were given back, so it is refused until the mutex is
    // locked again.
    EXPECT_FALSE(m.cancel());
    EXPECT_TRUE(m.awaitlock());
    EXPECT_TRUE(m.cancel());
    EXPECT_TRUE(m.iscancelled());
    EXPECT_TRUE(m.cancel());
    // Cancelling is final: even the thread that did it cannot lock any more.
    EXPECT_FALSE(m.trylock());
    EXPECT_FALSE(m.awaitlock(ms(10)));
    EXPECT_EQ(160, m.getvt());
}

TEST(Shmutex, TwoProcessesShareOneMutexByName) {
    string_t const name = freshname("pmutex");
    string_t const ready = freshname("ready");
    shmutex_t m(name);
    shmcond_t waiting(ready, false, false);
    // Locked before the child runs, so the child's three attempts all meet a mutex held by another
    // process.
    ASSERT_TRUE(m.trylock());
    EXPECT_INCHILD([&] {
        shmutex_t c(name);
        if (c.trylock() || c.unlock()) return 1;
        if (c.awaitlock(ms(30))) return 2;
        return 0;
    });
    ASSERT_TRUE(m.unlock());
    // The child takes the mutex and holds it until a thread here is on its
    // way to wait for it; that wait ends when the child lets go.
    string_t const held = freshname("held");
    // Never used again by this variable; it makes the condition, starting false, that the waiter
    // and the child attach to by name.
    shmcond_t isheld(held, false, false);
    bool got = false;
    runner_t waiter([&] {
        shmutex_t w(name);
        // Only when the child says it holds the mutex does this thread announce itself; otherwise
        // it could lock first and the child's trylock would fail.
        if (!shmcond_t(held).awaittrue(ms(10000))) return;
        shmcond_t(ready).settrue();
        got = w.awaitlock(ms(10000));
        if (got) w.unlock();
    });
    ASSERT_TRUE(waiter.start());
    EXPECT_INCHILD([&] {
        shmutex_t c(name);
        if (!c.trylock()) return 1;
        if (!shmcond_t(held).settrue()) return 2;
        // Holds the mutex until the waiter is about to ask for it, so the lock there depends on
        // this process letting go.
        if (!waiting.awaittrue(ms(10000))) return 3;
        return c.unlock() ? 0 : 4;
    });
    // got is a plain bool written by the waiter, so it may be read only after the join.
    waiter.join();
    EXPECT_TRUE(got);
}

TEST(Shmcond, AnotherProcessReleasesTheWaiters) {
    string_t const name = freshname("cond");
    shmcond_t c(name, false, false);
    EXPECT_TRUE(c.awaitfalse());
    EXPECT_FALSE(c.awaittrue(ms(20)));
    std::atomic<int> passed{0};
    std::vector<std::unique_ptr<runner_t>> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.push_back(std::make_unique<runner_t>([&] {
            shmcond_t w(name);
            // Waits without a time, so if the child's settrue did not reach this process the joins
            // below would hang. A waiter that comes late passes as well, because the condition
            // stays true.
            if (w.awaittrue()) ++passed;
        }));
        ASSERT_TRUE(waiters.back()->start());
    }
    EXPECT_INCHILD([&] {
        shmcond_t s(name);
        return s.settrue() ? 0 : 1;
    });
    for (auto & w : waiters) w->join();
    EXPECT_EQ(2, passed.load());
    EXPECT_TRUE(c.testtrue());
    EXPECT_TRUE(c.cancel());
    EXPECT_TRUE(c.cancel());
    // The condition was true when it was cancelled, yet waiting for true now fails: the cancel
    // outweighs the state.
    EXPECT_FALSE(c.awaittrue());
    EXPECT_FALSE(c.settrue());
    EXPECT_TRUE(c.iscancelled());
}

TEST(Shmcond, AnOwnedConditionIsChangedOnlyByItsOwner) {
    string_t const name = freshname("owned");
    // The second argument makes the condition owned by the thread that creates it.
    shmcond_t c(name, true, false);
    bool set = true, tested = false;
    ASSERT_TRUE(kvntest::runonthread([&] {
        shmcond_t o(name);
        set = o.settrue() || o.cancel();
        // Only changing is kept for the owner; another thread may still test.
        tested = o.testfalse();
    }));
    EXPECT_FALSE(set);
    EXPECT_TRUE(tested);
    EXPECT_TRUE(c.settrue());
    // A pulse leaves the condition false, although it was true just before.
    EXPECT_TRUE(c.pulse());
    EXPECT_TRUE(c.testfalse());
}

TEST(Shmgate, OneOpeningLetsOneWaiterThrough) {
    string_t const name = freshname("gate");
    shmgate_t g(name, false, false);
    std::atomic<int> passed{0};
    std::vector<std::unique_ptr<runner_t>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_unique<runner_t>([&] {
            shmgate_t w(name);
            if (w.awaitopen(ms(5000))) ++passed;
        }));
        ASSERT_TRUE(waiters.back()->start());
    }
    EXPECT_TRUE(g.setopen());
    // Three threads wait and one opening must let exactly one through. It closes the gate behind
    // itself, so the next needs another setopen.
    EXPECT_TRUE(locktest::eventually([&] { return passed.load() == 1; }));
    EXPECT_TRUE(g.testclose());
    EXPECT_TRUE(g.setopen());
    EXPECT_TRUE(locktest::eventually([&] { return passed.load() == 2; }));
    // Ends the wait of the third thread with false, so passed stays at 2 and the joins return.
    EXPECT_TRUE(g.cancel());
    for (auto & w : waiters) w->join();
    EXPECT_EQ(2, passed.load());

    // This gate starts open: the first awaitopen passes at once and shuts it. awaitclose takes
    // nothing and leaves it closed.
    shmgate_t h(freshname("gate2"), false, true);
    EXPECT_TRUE(h.awaitopen());
    EXPECT_TRUE(h.testclose());
    EXPECT_TRUE(h.awaitclose());
    EXPECT_TRUE(h.testclose());
}

TEST(Shmguard, DepthCountsHoldsAndOnlyTheOwnerGivesThemBack) {
    string_t const name = freshname("guard");
    shmguard_t g(name);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(g.tryup());
    EXPECT_EQ(3u, g.getdepth());
    bool other = true;
    ASSERT_TRUE(kvntest::runonthread([&] {
        shmguard_t o(name);
        other = o.tryup() || o.down() || o.awaitup(ms(20));
    }));
    EXPECT_FALSE(other);
    // The refused attempts of the other thread did not change the depth.
    EXPECT_EQ(3u, g.getdepth());
    EXPECT_INCHILD([&] {
        shmguard_t o(name);
        return o.tryup() ? 1 : 0;
    });
    EXPECT_TRUE(g.down());
    EXPECT_TRUE(g.down());
    EXPECT_TRUE(g.down());
    // Three holds were given back, so a fourth down finds nothing held and fails. Only now can the
    // child take the guard.
    EXPECT_FALSE(g.down());
    EXPECT_INCHILD([&] {
        shmguard_t o(name);
        if (!o.tryup()) return 1;
        return o.down() ? 0 : 2;
    });
    EXPECT_TRUE(g.awaitup());
    EXPECT_TRUE(g.cancel());
    EXPECT_TRUE(g.iscancelled());
    EXPECT_FALSE(g.tryup());
}

TEST(Shmsema, CountsUnitsAndAnotherProcessLeaves) {
    string_t const name = freshname("sema");
    // At most 3 units with 2 free at the start: two entries bring the count to 0, and the third
    // runs into its time-out.
    shmsema_t s(name, false, 3, 2);
    EXPECT_EQ(3u, s.getmax());
    EXPECT_TRUE(s.enter());
    EXPECT_TRUE(s.enter());
    EXPECT_FALSE(s.enter(ms(20)));
    EXPECT_EQ(0u, s.getcount());
    bool entered = false;
    runner_t waiter([&] {
        shmsema_t w(name);
        entered = w.enter();
    });
    ASSERT_TRUE(waiter.start());
    EXPECT_INCHILD([&] {
        shmsema_t c(name);
        // Gives back a unit that this process did not take itself; a semaphore has no owner. If it
        // comes before the waiter asks, the unit stays for it, so either order works.
        return c.leave(1) ? 0 : 1;
    });
    waiter.join();
    EXPECT_TRUE(entered);
    // The waiter used the child's unit, so the count is 0 again; leaving 5 fills it only up to the
    // maximum of 3.
    EXPECT_TRUE(s.leave(5));
    EXPECT_EQ(3u, s.getcount());
    EXPECT_TRUE(s.leave(0));
    EXPECT_EQ(3u, s.getcount());
    // A maximum of 0 is raised to 1.
    EXPECT_EQ(1u, shmsema_t(freshname("sema0"), false, 0, 0).getmax());
    EXPECT_EQ(164, s.getvt());
}

TEST(Shmbarr, TwoProcessesMeetAtABarrierRoundAfterRound) {
    string_t const name = freshname("barr");
    shmbarr_t b(name, false, 2);
    // The second round shows that the barrier closes again after letting both parties go.
    for (int round = 0; round < 2; ++round) {
        bool met = false;
        runner_t here([&] {
            shmbarr_t w(name);
            met = w.awaitopen(ms(10000));
        });
        ASSERT_TRUE(here.start());
        EXPECT_INCHILD([&] {
            shmbarr_t c(name);
            return c.awaitopen(ms(10000)) ? 0 : 1;
        });
        here.join();
        EXPECT_TRUE(met) << round;
    }
    // With one party the first arrival completes the round, so there is nothing to wait for. A
    // number of 0 parties becomes 2.
    EXPECT_TRUE(shmbarr_t(freshname("barr1"), false, 1).awaitopen());
    EXPECT_EQ(2u, shmbarr_t(freshname("barr0"), false, 0).getparties());
    EXPECT_EQ(165, b.getvt());
}

// Threads of one process, each attached to the barrier by name, more of
// them than the parties, one of which waits with short time-outs and tries
// again: each arrival takes a ticket first and the tickets fill whole
// rounds, so every arrival is let go in the end, and no thread leaves a
// round before the round's parties have all arrived.
TEST(Shmbarr, RoundsOfMoreThreadsThanPartiesWithOneThatKeepsLeaving) {
    string_t const name = freshname("barrm");
    shmbarr_t b(name, false, 2);
    // Always even, so the arrivals fill rounds of two; an odd number would leave the last one
    // waiting for ever.
    int const tickets = int(kvntest::scaled(800)) * 2;
    std::atomic<int> taken{0}, arrived{0}, passed{0}, early{0};
    std::vector<std::unique_ptr<runner_t>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.push_back(std::make_unique<runner_t>([&, t] {
            shmbarr_t mine(name, false, 2);
            while (taken.fetch_add(1) < tickets) {
                // Counted before the wait, so once a round is let go both of its arrivals are in
                // the counter.
                arrived.fetch_add(1);
                // The restless thread tries until its arrival is let go.
                while (!(t == 0 ? mine.awaitopen(ms(0.05)) : mine.awaitopen())) {
                    if (t != 0) return;
                }
                int const let = passed.fetch_add(1) + 1;
                // Dividing by 2 and multiplying back rounds down to whole rounds: with 5 arrived
                // at most 4 may have passed, so a fifth pass would count as early.
                if (let > arrived.load() / 2 * 2) early.fetch_add(1);
            }
        }));
        ASSERT_TRUE(threads.back()->start());
    }
    for (auto & t : threads) t->join();
    EXPECT_EQ(0, early.load());
    EXPECT_EQ(tickets, passed.load());
    // The low 16 bits of the number count the parties waiting; 0 means that no retry left an
    // arrival behind.
    EXPECT_EQ(0u, shmatom_t(shmbarr_t::nameatom(name)).getnumb() & 0xFFFFu);
}

TEST(Shmbarr, ATimedOutPartyLeavesTheRoundAndCancelEndsTheBarrier) {
    string_t const name = freshname("barrc");
    shmbarr_t b(name, false, 2);
    // Alone at a barrier for two, this party times out and must be taken off the count again.
    EXPECT_FALSE(b.awaitopen(ms(20)));
    bool met = true;
    runner_t waiter([&] {
        shmbarr_t w(name);
        met = w.awaitopen();
    });
    ASSERT_TRUE(waiter.start());
    // Exactly 1 means that the waiter is counted and the timed-out party is not; had that one
    // stayed, the waiter would have completed the round. Waiting for it also makes sure that the
    // cancel meets a thread already counted in.
    EXPECT_TRUE(locktest::eventually([&] { return shmatom_t(shmbarr_t::nameatom(name)).getnumb() == 1; }));
    EXPECT_TRUE(b.cancel());
    waiter.join();
    EXPECT_FALSE(met);
    EXPECT_TRUE(b.iscancelled());
    EXPECT_FALSE(b.awaitopen());
}

TEST(Shmlock, AThreadWithoutAThreadObjectGetsFalse) {
    string_t const name = freshname("plain");
    shmutex_t m(name);
    shmcond_t c(freshname("plainc"), false, false);
    bool any = true;
    // The chain goes on only while each call answers false, so all four are tried. Two of them
    // wait without a time and still have to return at once on such a thread.
    locktest::onplainthread([&] { any = m.trylock() || m.awaitlock() || c.settrue() || c.awaitfalse(); });
    EXPECT_FALSE(any);
}
