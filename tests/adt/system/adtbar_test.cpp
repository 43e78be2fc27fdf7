// Barriers: rounds of n parties, reuse, time-outs that leave the round,
// cancellation, owned releases and rounds run by many threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "adt/handles/adtref.h"
#include "adt/system/adtbar.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtddt.h"
#include "kvntest.h"
#include "locktest.h"

using namespace kvn;
using locktest::ms;
using locktest::runner_t;

TEST(Barr, TwoPartiesMeetAndTheBarrierIsReadyAgain) {
    barr_t b;
    EXPECT_EQ(2u, b.getparties());
    EXPECT_EQ(89, b.getvt());
    for (int round = 0; round < 3; ++round) {
        bool first = false;
        runner_t waiter([&] { first = b.awaitopen(); });
        ASSERT_TRUE(waiter.start());
        ASSERT_TRUE(locktest::sleeping(b, 1));
        EXPECT_EQ(1u, b.countinside());
        EXPECT_TRUE(b.awaitopen());
        waiter.join();
        EXPECT_TRUE(first);
        EXPECT_EQ(0u, b.countinside());
    }
}

TEST(Barr, PartiesOfOneNeverWaitAndZeroMeansTwo) {
    barr_t one(false, 1);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(one.awaitopen(ms(1)));
    EXPECT_EQ(2u, barr_t(false, 0).getparties());
    EXPECT_EQ(barr_t::maxparties, barr_t(false, 0xFFFFFFFFu).getparties());
}

// Each thread checks, after every round, that all the round's parties had
// arrived before any was let go.
TEST(Barr, RoundsOfFourParties) {
    constexpr int parties = 4, rounds = 200;
    barr_t b(false, parties);
    std::vector<std::atomic<int>> arrived(rounds);
    std::vector<std::unique_ptr<runner_t>> threads;
    for (int t = 0; t < parties; ++t) {
        threads.push_back(std::make_unique<runner_t>([&] {
            for (int r = 0; r < rounds; ++r) {
                arrived[std::size_t(r)].fetch_add(1);
                ASSERT_TRUE(b.awaitopen());
                ASSERT_EQ(parties, arrived[std::size_t(r)].load()) << r;
            }
        }));
        ASSERT_TRUE(threads.back()->start());
    }
    for (auto & t : threads) t->join();
    EXPECT_EQ(0u, b.countinside());
}

// Rounds of threads, as many as the parties or more, some of which stop
// for a moment (yield or sleep) between rounds, so that one is slow to wake
// while the next round is already under way. Each arrival takes a ticket
// first, and the tickets fill whole rounds, so every arrival is let go in
// the end. No thread may leave a round before the round's parties have all
// arrived: the threads let go never outnumber the parties of the rounds
// whose arrivals have all been seen.
TEST(Barr, ManyRoundsOfThreadsThatStopNowAndThen) {
    struct shape_t {
        int threads, parties;
    };
    for (shape_t const shape : {shape_t{2, 2}, shape_t{4, 4}, shape_t{6, 3}, shape_t{8, 2}}) {
        int const tickets = int(kvntest::scaled(2000)) * shape.threads;
        barr_t b(false, std::uint32_t(shape.parties));
        std::atomic<int> taken{0}, arrived{0}, passed{0}, early{0};
        std::vector<std::unique_ptr<runner_t>> threads;
        for (int t = 0; t < shape.threads; ++t) {
            threads.push_back(std::make_unique<runner_t>([&, t] {
                for (int r = 0; taken.fetch_add(1) < tickets; ++r) {
                    if ((r + t) % 7 == 0) std::this_thread::yield();
                    if ((r * 31 + t) % 197 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
                    arrived.fetch_add(1);
                    if (!b.awaitopen()) return;
                    int const let = passed.fetch_add(1) + 1;
                    if (let > arrived.load() / shape.parties * shape.parties) early.fetch_add(1);
                }
            }));
            ASSERT_TRUE(threads.back()->start());
        }
        for (auto & t : threads) t->join();
        EXPECT_EQ(0, early.load()) << shape.threads << " on " << shape.parties;
        EXPECT_EQ(tickets, passed.load()) << shape.threads << " on " << shape.parties;
        EXPECT_EQ(0u, b.countinside());
    }
}

// One party of three waits with short time-outs and tries again while two
// others run round after round: every time-out either leaves the round or
// goes with it, so each round still lets exactly three threads go and the
// restless party passes once per round.
TEST(Barr, APartyThatKeepsLeavingAndComingBack) {
    int const rounds = int(kvntest::scaled(2000));
    barr_t b(false, 3);
    std::atomic<bool> over{false};
    std::atomic<int> restless{0}, steady{0};
    runner_t leaver([&] {
        while (!over.load())
            if (b.awaitopen(ms(0.02))) restless.fetch_add(1);
    });
    ASSERT_TRUE(leaver.start());
    std::vector<std::unique_ptr<runner_t>> threads;
    for (int t = 0; t < 2; ++t) {
        threads.push_back(std::make_unique<runner_t>([&] {
            for (int r = 0; r < rounds; ++r)
                if (b.awaitopen()) steady.fetch_add(1);
        }));
        ASSERT_TRUE(threads.back()->start());
    }
    for (auto & t : threads) t->join();
    over.store(true);
    leaver.join();
    EXPECT_EQ(2 * rounds, steady.load());
    EXPECT_EQ(rounds, restless.load());
    EXPECT_EQ(0u, b.countinside());
}

// A party that times out leaves the round: the round still waits for as
// many parties as it needs, and lets them all go when they are there.
TEST(Barr, APartyThatTimesOutLeavesTheRound) {
    barr_t b(false, 3);
    double const took = locktest::timed([&] { EXPECT_FALSE(b.awaitopen(ms(20))); });
    EXPECT_GE(took, 19.9);
    EXPECT_EQ(0u, b.countinside());
    std::atomic<int> passed{0};
    runner_t x([&] { passed += b.awaitopen() ? 1 : 0; });
    runner_t y([&] { passed += b.awaitopen() ? 1 : 0; });
    ASSERT_TRUE(x.start());
    ASSERT_TRUE(y.start());
    ASSERT_TRUE(locktest::sleeping(b, 2));
    EXPECT_EQ(2u, b.countinside());
    EXPECT_EQ(0, passed.load());
    EXPECT_TRUE(b.awaitopen());
    x.join();
    y.join();
    EXPECT_EQ(2, passed.load());
}

// Two threads that wait with short time-outs and try again meet in pairs:
// a time-out that races the release either leaves the round or goes with
// it, so both threads pass equally often and nothing stays counted.
TEST(Barr, TimeOutsRacingTheRelease) {
    constexpr int passes = 300;
    barr_t b(false, 2);
    std::atomic<int> counts[2] = {{0}, {0}};
    std::vector<std::unique_ptr<runner_t>> threads;
    for (int t = 0; t < 2; ++t) {
        threads.push_back(std::make_unique<runner_t>([&, t] {
            for (int tries = 0; counts[t].load() < passes && tries < 200000; ++tries)
                if (b.awaitopen(ms(0.05))) counts[t].fetch_add(1);
        }));
        ASSERT_TRUE(threads.back()->start());
    }
    for (auto & t : threads) t->join();
    EXPECT_EQ(passes, counts[0].load());
    EXPECT_EQ(passes, counts[1].load());
    EXPECT_EQ(0u, b.countinside());
}

TEST(Barr, CancelWakesTheWaiterAndIsFinal) {
    barr_t b(false, 3);
    bool passed = true;
    runner_t waiter([&] { passed = b.awaitopen(); });
    ASSERT_TRUE(waiter.start());
    ASSERT_TRUE(locktest::sleeping(b, 1));
    EXPECT_TRUE(b.cancel());
    waiter.join();
    EXPECT_FALSE(passed);
    EXPECT_TRUE(b.iscancelled());
    EXPECT_FALSE(b.awaitopen());
    EXPECT_FALSE(b.awaitopen(ms(1)));
}

TEST(Barr, OnlyTheOwnerCompletesAnOwnedRound) {
    barr_t b(true, 2);
    bool completed = true, cancelled = true;
    runner_t other([&] {
        completed = b.awaitopen(ms(20));
        cancelled = b.cancel();
    });
    ASSERT_TRUE(other.start());
    other.join();
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(completed);
    EXPECT_EQ(0u, b.countinside());
    bool passed = false;
    runner_t waiter([&] { passed = b.awaitopen(); });
    ASSERT_TRUE(waiter.start());
    ASSERT_TRUE(locktest::sleeping(b, 1));
    bool refused = true;
    runner_t third([&] { refused = !b.awaitopen(); });
    ASSERT_TRUE(third.start());
    third.join();
    EXPECT_TRUE(refused);
    EXPECT_TRUE(b.awaitopen());
    waiter.join();
    EXPECT_TRUE(passed);
}

TEST(Barr, WorksOnlyOnALibraryThread) {
    barr_t b(false, 1);
    bool passed = true;
    locktest::onplainthread([&] { passed = b.awaitopen(); });
    EXPECT_FALSE(passed);
}

TEST(Barr, ItsDescriptorRow) {
    curator_t const & d = curator_t::lookup(tid_barr);
    EXPECT_EQ(tid_cond, d.getbt(0));
    EXPECT_FALSE(d.comparable());
    EXPECT_FALSE(d.serializable());
    barr_t a;
    EXPECT_TRUE(d.testelts(sod_decreasing, &a, &a).nd());
    EXPECT_EQ(tid_barr, d.makeinstance(true).getsubt());
}
