// Spin locks, the basic lock engine and mutexes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "adt/system/adtlck.h"
#include "locktest.h"
#include "posix/osbody.h"
#include "support/kvntest.h"

using namespace kvn;
using locktest::ms;
using locktest::runner_t;

namespace {

std::string text(string_t const & s) {
    strhdl_t const h = s.getstrhdl();
    return std::string(static_cast<char const *>(h.getptr()), h.getbytes());
}

// The engine's protected members, for the cases only they reach.
class lockprobe_t : public basiclock_t {
public:
    using basiclock_t::basiclock_t;
    using basiclock_t::dounwait;
    using basiclock_t::dowait;
    using basiclock_t::getstdname;
    using basiclock_t::setnumb;
};

// ---- spin locks -------------------------------------------------------------

TEST(SpinLock, HasNoOwnerAndCancelsOnlyWhenLocked) {
    spinlock_t s;
    EXPECT_TRUE(s.trylock());
    EXPECT_TRUE(s.trylock());  // held by anyone counts as taken
    EXPECT_TRUE(s.unlock());
    EXPECT_TRUE(s.unlock());  // already unlocked
    EXPECT_FALSE(s.cancel());
    EXPECT_EQ(spinlock_t::unlocked, s.echo());
    EXPECT_FALSE(s.iscancelled());
}

TEST(SpinLock, CancelledStaysCancelled) {
    spinlock_t s(true);
    EXPECT_EQ(spinlock_t::locked, s.echo());
    EXPECT_TRUE(s.cancel());
    EXPECT_TRUE(s.iscancelled());
    EXPECT_TRUE(s.cancel());
    EXPECT_FALSE(s.trylock());
    EXPECT_FALSE(s.unlock());
    EXPECT_FALSE(s.awaitlock());
    EXPECT_FALSE(s.awaitunlock());
    EXPECT_FALSE(s.awaitlock(ms(50)));
    EXPECT_EQ(spinlock_t::cancelled, s.echo());
}

TEST(SpinLock, AwaitUnlockDoesNotTake) {
    spinlock_t s;
    EXPECT_TRUE(s.awaitunlock());
    EXPECT_EQ(spinlock_t::unlocked, s.echo());
    EXPECT_TRUE(s.awaitlock());
    EXPECT_EQ(spinlock_t::locked, s.echo());
}

TEST(SpinLock, TimedWaitsEndOnTime) {
    spinlock_t s(true);
    EXPECT_FALSE(s.awaitlock(ms(0)));
    double const took = locktest::timed([&] { EXPECT_FALSE(s.awaitlock(ms(5))); });
    EXPECT_GE(took, 4.9);
    EXPECT_FALSE(s.awaitunlock(ms(3)));
    EXPECT_EQ(spinlock_t::locked, s.echo());
}

// A waiter sleeps while the lock is taken and wakes on the unlock.
TEST(SpinLock, WaiterSleepsUntilUnlock) {
    spinlock_t s(true);
    bool got = false;
    std::thread t([&] { got = s.awaitlock(); });
    ASSERT_TRUE(locktest::eventually([&] { return s.countsleepers() == 1; }));
    EXPECT_TRUE(s.unlock());
    t.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(spinlock_t::locked, s.echo());
}

TEST(SpinLock, CancelWakesWaiterWithFalse) {
    spinlock_t s(true);
    bool got = true;
    std::thread t([&] { got = s.awaitunlock(); });
    ASSERT_TRUE(locktest::eventually([&] { return s.countsleepers() == 1; }));
    EXPECT_TRUE(s.cancel());
    t.join();
    EXPECT_FALSE(got);
}

// A sleeper wakes when the word is changed through the lock's own offset,
// exchange, test or assignment, not only through an unlock. Its wait is
// bounded, so a missing wake fails the case instead of hanging it.
TEST(SpinLock, DirectChangesWakeSleepers) {
    struct row_t {
        char const * name;
        void (*change)(spinlock_t &);
    } const rows[] = {
        {"offset", [](spinlock_t & s) { s.offset(-1); }},
        {"decrement", [](spinlock_t & s) { s.decrement(); }},
        {"exchange", [](spinlock_t & s) { s.exchange(spinlock_t::unlocked); }},
        {"test", [](spinlock_t & s) { s.test(spinlock_t::locked, spinlock_t::unlocked); }},
        {"assignment", [](spinlock_t & s) { s = spinlock_t(); }},
    };
    for (auto const & r : rows) {
        spinlock_t s(true);
        bool got = false;
        std::thread t([&] { got = s.awaitlock(period_t(10, itv_second)); });
        ASSERT_TRUE(locktest::eventually([&] { return s.countsleepers() == 1; })) << r.name;
        r.change(s);
        t.join();
        EXPECT_TRUE(got) << r.name;
        EXPECT_EQ(spinlock_t::locked, s.echo()) << r.name;
    }
}

TEST(SpinLock, ExcludesOtherThreads) {
    spinlock_t s;
    std::uint32_t plain = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 5000; ++i) {
                ASSERT_TRUE(s.awaitlock());
                ++plain;
                ASSERT_TRUE(s.unlock());
            }
        });
    for (auto & t : threads) t.join();
    EXPECT_EQ(20000u, plain);
}

// The last of several threads to hold a spin lock ends it as soon as it has
// unlocked it; the unlock of the thread before must be done with the lock by
// the time its word lets the next one in.
TEST(SpinLock, LastUserMayEndItAtOnce) {
    auto const touched = locktest::ended<spinlock_t>(
        4, 3000, [](void * at) { new (at) spinlock_t(); },
        [](spinlock_t & s, int, std::atomic<std::uint32_t> & users) {
            EXPECT_TRUE(s.awaitlock());
            bool const last = users.fetch_add(1) + 1 == 4;
            EXPECT_TRUE(s.unlock());
            return last;
        });
    EXPECT_EQ(0u, touched);
}

TEST(SpinLock, ComparesByState) {
    spinlock_t a, b(true);
    EXPECT_TRUE(a.comparewith(b).lt());
    EXPECT_TRUE(spinlock_t::compare(b, a).gt());
    spinlock_t c(b);
    EXPECT_TRUE(c.comparewith(b).eq());
}

// ---- the engine -------------------------------------------------------------

TEST(LockName, FollowsThePatternAndCountsUp) {
    std::string const pid = text(basiclock_t::makestdname(0)).substr(9, 8);
    char expect[16];
    std::snprintf(expect, sizeof expect, "%08X", unsigned(os::threadpid()));
    EXPECT_EQ(std::string(expect), pid);
    EXPECT_EQ("KVN$LOCK$" + pid + "00000000", text(basiclock_t::makestdname(0)));
    EXPECT_EQ("KVN$LOCK$" + pid + "1A2C00FF", text(basiclock_t::makestdname(0x1A2C00FF)));

    basiclock_t const a;
    basiclock_t const b;
    std::string const na = text(a.getname()), nb = text(b.getname());
    ASSERT_EQ(25u, na.size());
    ASSERT_EQ(25u, nb.size());
    EXPECT_EQ(na.substr(0, 17), nb.substr(0, 17));
    EXPECT_EQ("KVN$LOCK$" + pid, na.substr(0, 17));
    std::uint32_t const sa = std::uint32_t(std::strtoul(na.substr(17).c_str(), nullptr, 16));
    std::uint32_t const sb = std::uint32_t(std::strtoul(nb.substr(17).c_str(), nullptr, 16));
    EXPECT_EQ(sa + 1, sb);
    for (char c : na.substr(9)) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << na;

    // Every call takes a new serial number; a copy shares the name.
    std::string const n1 = text(lockprobe_t::getstdname()), n2 = text(lockprobe_t::getstdname());
    EXPECT_NE(n1, n2);
    basiclock_t const c(a);
    EXPECT_EQ(na, text(c.getname()));
}

TEST(LockName, SetOnlyBeforeAnyoneSlept) {
    lockprobe_t lock;
    lock.setname(string_t(strhdl_t("mine", 1, 0)));
    EXPECT_EQ("mine", text(lock.getname()));

    bool got = false;
    runner_t waiter([&] { got = lock.await(1u, 2u); });
    ASSERT_TRUE(waiter.start());
    ASSERT_TRUE(locktest::sleeping(lock, 1));
    EXPECT_TRUE(lock.unwait(1u, 0u));
    waiter.join();
    EXPECT_TRUE(got);
    EXPECT_RAISES(err_state, lock.setname(string_t(strhdl_t("other", 1, 0))));
    EXPECT_EQ("mine", text(lock.getname()));
}

// The mark that fixes a name travels with the name: a copy of a lock someone
// slept on, and a lock assigned from it, refuse a new name; a lock assigned
// from one nobody slept on takes names again.
TEST(LockName, CopiesAndAssignmentsTakeTheFixedMarkOfTheirSource) {
    lockprobe_t slept;
    bool got = false;
    runner_t waiter([&] { got = slept.await(1u, 2u); });
    ASSERT_TRUE(waiter.start());
    ASSERT_TRUE(locktest::sleeping(slept, 1));
    EXPECT_TRUE(slept.unwait(1u, 0u));
    waiter.join();
    ASSERT_TRUE(got);
    string_t const fixed = slept.getname();

    basiclock_t copy(slept);
    EXPECT_EQ(text(fixed), text(copy.getname()));
    EXPECT_RAISES(err_state, copy.setname(string_t(strhdl_t("copy", 1, 0))));
    basiclock_t assigned;
    assigned = slept;
    EXPECT_EQ(text(fixed), text(assigned.getname()));
    EXPECT_RAISES(err_state, assigned.setname(string_t(strhdl_t("assigned", 1, 0))));

    basiclock_t const fresh;
    assigned = fresh;
    EXPECT_EQ(text(fresh.getname()), text(assigned.getname()));
    assigned.setname(string_t(strhdl_t("free again", 1, 0)));
    EXPECT_EQ("free again", text(assigned.getname()));
    // The name's guard is free after each of them: the source still names.
    EXPECT_EQ(text(fixed), text(slept.getname()));
    EXPECT_RAISES(err_state, slept.setname(string_t(strhdl_t("late", 1, 0))));
}

// Renames race the first sleep on a lock, round after round, with waiters
// that time out, waiters that a cancel ends and readers of the name: a
// rename lands whole before the name is fixed or raises after it, never
// both; once one has raised, every later one raises and the name stays.
TEST(LockName, RenamesRacingTheFirstSleepLandOrRaise) {
    int const rounds = int(kvntest::scaled(400));
    char const * const names[] = {"a name", "another name"};
    for (int r = 0; r < rounds; ++r) {
        lockprobe_t lock;
        std::string const first = text(lock.getname());
        std::atomic<bool> raised{false}, wrong{false};
        std::atomic<int> landed{0};
        locktest::lockstep_t step(3);
        bool waited = true;
        runner_t renamer([&] {
            if (!step.meet(0)) return;
            for (int i = 0; i < 40; ++i) {
                std::uint32_t const code =
                    kvntest::raisedcode([&] { lock.setname(string_t(strhdl_t(names[i % 2], 1, 0))); });
                if (code == std::uint32_t(err_state)) {
                    raised.store(true);
                } else if (code != 0 || raised.load()) {
                    wrong.store(true);  // raised something else, or landed after a refusal
                } else {
                    landed.fetch_add(1);
                }
            }
        });
        runner_t waiter([&] {
            if (!step.meet(0)) return;
            // Every third round the wait ends by its time-out; the others
            // sleep until the cancel below.
            waited = r % 3 == 0 ? lock.await(1u, 2u, ms(1)) : lock.await(1u, 2u);
        });
        ASSERT_TRUE(renamer.start());
        ASSERT_TRUE(waiter.start());
        ASSERT_TRUE(step.meet(0));
        std::string const seen = text(lock.getname());
        EXPECT_TRUE(seen == first || seen == names[0] || seen == names[1]) << seen;
        if (r % 3 != 0) {
            ASSERT_TRUE(locktest::sleeping(lock, 1));
            lock.exchange(2u);
        }
        waiter.join();
        renamer.join();
        EXPECT_FALSE(waited);
        EXPECT_FALSE(wrong.load()) << r;
        // A waiter that slept fixed the name: no rename lands any more.
        std::string const kept = text(lock.getname());
        if (r % 3 != 0 || raised.load()) {
            EXPECT_RAISES(err_state, lock.setname(string_t(strhdl_t("late", 1, 0))));
            EXPECT_EQ(kept, text(lock.getname()));
        }
        if (!raised.load()) {
            EXPECT_EQ(40, landed.load());
        }
    }
}

// One thread renames a lock over and over while others read its name, copy
// it and assign it: each reader gets one whole name, and nothing of a name
// is freed while someone still reads it.
TEST(LockName, RenamingWhileOthersReadKeepsEveryNameWhole) {
    constexpr int threads = 3;
    constexpr int rounds = 3000;
    char const * const names[] = {"first name", "the second name"};
    auto const known = [&](string_t const & n) {
        std::string const t = text(n);
        return t == names[0] || t == names[1];
    };
    basiclock_t lock;
    lock.setname(string_t(strhdl_t(names[0], 1, 0)));
    std::atomic<int> torn{0};
    locktest::lockstep_t step(threads);
    std::vector<std::unique_ptr<runner_t>> players;
    for (int t = 0; t < threads; ++t) {
        players.push_back(std::make_unique<runner_t>([&, t] {
            if (!step.meet(0)) return;
            basiclock_t other;
            for (int r = 0; r < rounds; ++r) {
                if (t == 0) {
                    // A name of its own each time, so the one it replaces is freed.
                    lock.setname(string_t(strhdl_t(names[r % 2], 1, 0)));
                } else if (t == 1) {
                    if (!known(lock.getname())) ++torn;
                } else {
                    basiclock_t const copy(lock);
                    other = lock;
                    if (!known(copy.getname()) || !known(other.getname())) ++torn;
                }
            }
        }));
        if (!players.back()->start()) {
            step.breakoff();
            FAIL() << "a thread did not start";
        }
    }
    for (auto & p : players) p->join();
    EXPECT_EQ(0, torn.load());
}

TEST(LockEngine, ReleaseResults) {
    struct row_t {
        std::uint32_t word, exchange, comparand;
        bool want;
        std::uint32_t after;
    } const rows[] = {
        {3, 5, 3, true, 5},   // exchanged
        {5, 5, 3, true, 5},   // already the new value
        {1, 5, 3, false, 1},  // neither: nothing changes
        {4, 4, 4, true, 4},   // a test that only wakes
    };
    for (auto const & r : rows) {
        basiclock_t lock(r.word, nullptr);
        EXPECT_EQ(r.want, lock.unwait(r.exchange, r.comparand)) << r.word;
        EXPECT_EQ(r.after, lock.getnumb());
    }
    int x = 0, y = 0;
    basiclock_t lock(0, &x);
    EXPECT_FALSE(lock.unwait(static_cast<void const *>(&y), static_cast<void const *>(nullptr)));
    EXPECT_EQ(&x, lock.getaddr());
    EXPECT_TRUE(lock.unwait(static_cast<void const *>(&y), &x));
    EXPECT_EQ(&y, lock.getaddr());
}

TEST(LockEngine, UnknownKindsFail) {
    lockprobe_t lock;
    for (std::uint32_t kind : {0u, 8u, 9u, 12u}) {
        waitinfo_t w{};
        w.kind = waitkind_t(kind);
        EXPECT_FALSE(lock.dowait(w)) << kind;
    }
    for (std::uint32_t kind : {0u, 1u, 7u, 10u, 11u}) {
        waitinfo_t w{};
        w.kind = waitkind_t(kind);
        EXPECT_FALSE(lock.dounwait(w)) << kind;
    }
}

TEST(LockEngine, WaitsDecideOnTheirFirstRound) {
    int x = 0;
    basiclock_t lock(1, nullptr);
    EXPECT_TRUE(lock.await(1u, 2u));  // numbwant: the wanted value
    lock.unwait(2u, 1u);
    EXPECT_FALSE(lock.await(1u, 2u));  // the cancel value
    // addrswap: the exchange took place (comparand seen), or want was there.
    basiclock_t a(0, nullptr);
    EXPECT_TRUE(a.await(static_cast<void const *>(nullptr), &x, &lock, &a));
    EXPECT_EQ(&x, a.getaddr());
    EXPECT_TRUE(a.await(static_cast<void const *>(nullptr), &lock, &x, &a));
    EXPECT_EQ(&x, a.getaddr());
    a.unwait(static_cast<void const *>(&a), &x);
    EXPECT_FALSE(a.await(static_cast<void const *>(nullptr), &lock, &lock, &a));
    // numbswap: only the wanted value succeeds.
    basiclock_t b(7, nullptr);
    EXPECT_TRUE(b.await(3u, 4u, 7u, 9u));
    EXPECT_EQ(7u, b.getnumb());
    // numbleave: the bits under the mask differ, or the cancel value.
    basiclock_t c(0x10005u, nullptr);
    EXPECT_TRUE(c.awaitleave(0x00005u, 0xFFFF0000u, ~0u));
    EXPECT_TRUE(c.awaitleave(0x20000u, 0xFFFF0000u, ~0u, ms(1000)));
    EXPECT_FALSE(c.awaitleave(0x10000u, 0xFFFF0000u, ~0u, ms(1)));
    c.exchange(~0u);
    EXPECT_FALSE(c.awaitleave(0x10000u, 0xFFFF0000u, ~0u));
}

// A wait for the word to leave a value under a mask sleeps through changes
// of the other bits and wakes at a change of its own.
TEST(LockEngine, ALeaveWaitSleepsThroughChangesOfOtherBits) {
    basiclock_t lock(0x10000u, nullptr);
    bool left = false;
    locktest::runner_t waiter([&] { left = lock.awaitleave(0x10000u, 0xFFFF0000u, ~0u); });
    ASSERT_TRUE(waiter.start());
    ASSERT_TRUE(locktest::sleeping(lock, 1));
    for (std::uint32_t n = 1; n < 4; ++n) lock.exchange(0x10000u + n);
    EXPECT_EQ(1u, lock.countsleepers());
    EXPECT_FALSE(left);
    lock.exchange(0x20000u);
    waiter.join();
    EXPECT_TRUE(left);
}

// A numbswap round that exchanges the word but does not see its wanted value
// goes on to the next round at once instead of sleeping: nobody else will
// release it.
TEST(LockEngine, OwnExchangeIsTestedAgainWithoutSleeping) {
    basiclock_t lock(1, nullptr);
    EXPECT_TRUE(lock.await(1u, 0u, 0u, 2u));
    EXPECT_EQ(0u, lock.getnumb());
    basiclock_t timed(1, nullptr);
    EXPECT_TRUE(timed.await(1u, 0u, 0u, 2u, period_t(10, itv_second)));
    EXPECT_EQ(0u, timed.getnumb());
}

TEST(LockEngine, ZeroPeriodTimesOutBeforeTesting) {
    int x = 0;
    basiclock_t lock(1, &x);
    EXPECT_FALSE(lock.await(1u, 2u, ms(0)));
    EXPECT_FALSE(lock.await(static_cast<void const *>(&x), &x, &x, nullptr, ms(0)));
    EXPECT_FALSE(lock.await(1u, 1u, 1u, 2u, ms(0)));
    EXPECT_FALSE(lock.await(1u, 2u, period_t(-5, itv_second)));
}

TEST(LockEngine, EndTimeWait) {
    basiclock_t lock(0, nullptr);
    EXPECT_TRUE(lock.awaituntil(2, os::waitclockns()));
    lock.unwait(2u, 0u);
    EXPECT_FALSE(lock.awaituntil(2, os::waitclockns()));
    basiclock_t later(0, nullptr);
    double const took = locktest::timed([&] { EXPECT_TRUE(later.awaituntil(2, os::waitclockns() + 4000000)); });
    EXPECT_GE(took, 3.9);
}

TEST(LockEngine, TimedWaitEndsOnTime) {
    basiclock_t lock(0, nullptr);
    for (double limit : {1.0, 5.0}) {
        double const took = locktest::timed([&] { EXPECT_FALSE(lock.await(1u, 2u, ms(limit))); });
        EXPECT_GE(took, limit - 0.1);
    }
}

// A sleeper wakes on a release that brings its value, and every release
// (a mismatched one too) makes every sleeper test again.
TEST(LockEngine, ReleaseWakesEverySleeper) {
    basiclock_t lock(0, nullptr);
    int passed = 0;
    mutex_t count;
    std::vector<std::unique_ptr<runner_t>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::make_unique<runner_t>([&] {
            if (lock.await(1u, 2u)) {
                count.awaitlock();
                ++passed;
                count.unlock();
            }
        }));
        ASSERT_TRUE(waiters.back()->start());
    }
    ASSERT_TRUE(locktest::sleeping(lock, 3));
    EXPECT_FALSE(lock.unwait(9u, 5u));
    ASSERT_TRUE(locktest::sleeping(lock, 3));
    EXPECT_TRUE(lock.unwait(1u, 0u));
    for (auto & w : waiters) w->join();
    EXPECT_EQ(3, passed);
}

// A sleeper wakes when a word is changed through the lock's own offset,
// exchange, test or assignment, not only through a release. Its wait is
// bounded, so a missing wake fails the case instead of hanging it.
TEST(LockEngine, DirectChangesWakeSleepers) {
    static int const target = 0;
    static int const never = 0;
    struct row_t {
        char const * name;
        bool onaddress;
        std::uint32_t start;
        void (*change)(basiclock_t &);
    } const rows[] = {
        {"offset", false, 0, [](basiclock_t & l) { l.offset(5); }},
        {"increment", false, 4, [](basiclock_t & l) { l.increment(); }},
        {"decrement", false, 6, [](basiclock_t & l) { l.decrement(); }},
        {"exchange", false, 0, [](basiclock_t & l) { l.exchange(5u); }},
        {"test", false, 0, [](basiclock_t & l) { l.test(0u, 5u); }},
        {"assignment", false, 0, [](basiclock_t & l) { l = basiclock_t(5, nullptr); }},
        {"address exchange", true, 0, [](basiclock_t & l) { l.exchange(static_cast<void const *>(&target)); }},
        {"address test", true, 0,
         [](basiclock_t & l) { l.test(static_cast<void const *>(nullptr), static_cast<void const *>(&target)); }},
        {"address assignment", true, 0, [](basiclock_t & l) { l = basiclock_t(0, &target); }},
    };
    for (auto const & r : rows) {
        basiclock_t lock(r.start, nullptr);
        bool got = false;
        runner_t waiter([&] {
            period_t const limit(10, itv_second);
            // The address wait exchanges a value the word never holds, so
            // only the change brings what it wants.
            got = r.onaddress ? lock.await(static_cast<void const *>(&never), &never, &target, &lock, limit)
                              : lock.await(5u, 9u, limit);
        });
        ASSERT_TRUE(waiter.start()) << r.name;
        ASSERT_TRUE(locktest::sleeping(lock, 1)) << r.name;
        r.change(lock);
        waiter.join();
        EXPECT_TRUE(got) << r.name;
    }
}

// Many hand-offs between two threads, each waiting for the other's release:
// a wake lost between a test and a sleep hangs this test.
TEST(LockEngine, NoWakeIsLostBetweenTestAndSleep) {
    basiclock_t lock(0, nullptr);
    constexpr std::uint32_t rounds = 3000;
    runner_t other([&] {
        for (std::uint32_t i = 0; i < rounds; ++i) {
            ASSERT_TRUE(lock.await(2 * i + 1, 0xFFFFFFFFu));
            ASSERT_TRUE(lock.unwait(2 * i + 2, 2 * i + 1));
        }
    });
    ASSERT_TRUE(other.start());
    for (std::uint32_t i = 0; i < rounds; ++i) {
        ASSERT_TRUE(lock.unwait(2 * i + 1, 2 * i));
        ASSERT_TRUE(lock.await(2 * i + 2, 0xFFFFFFFFu));
    }
    other.join();
    EXPECT_EQ(2 * rounds, lock.getnumb());
}

// A thread that waits for a value may end the lock as soon as its wait has
// passed: every change that lets it pass (a release, the words' own
// operations, an assignment) must be done with the lock by then.
TEST(LockEngine, PassedWaiterMayEndTheLockAtOnce) {
    struct row_t {
        char const * name;
        void (*change)(basiclock_t &);
    } const rows[] = {
        {"release", [](basiclock_t & l) { l.unwait(5u, 0u); }},
        {"offset", [](basiclock_t & l) { l.offset(5); }},
        {"exchange", [](basiclock_t & l) { l.exchange(5u); }},
        {"test", [](basiclock_t & l) { l.test(0u, 5u); }},
        {"assignment", [](basiclock_t & l) { l = basiclock_t(5, nullptr); }},
    };
    for (auto const & r : rows) {
        auto const touched = locktest::ended<basiclock_t>(
            2, 3000, [](void * at) { new (at) basiclock_t(); },
            [&](basiclock_t & l, int role, std::atomic<std::uint32_t> &) {
                if (role == 0) {
                    r.change(l);
                    return false;
                }
                EXPECT_TRUE(l.await(5u, 9u));
                return true;
            });
        EXPECT_EQ(0u, touched) << r.name;
    }
}

TEST(LockEngine, CopyKeepsWordsAndComparesByThem) {
    int x = 0;
    basiclock_t const a(4, &x);
    basiclock_t b(a);
    EXPECT_TRUE(b.comparewith(a).eq());
    basiclock_t c(5, &x);
    EXPECT_TRUE(a.comparewith(c).lt());
    c = a;
    EXPECT_EQ(4u, c.getnumb());
    EXPECT_EQ(&x, c.getaddr());
    EXPECT_EQ(84, c.getvt());
}

// ---- mutexes ----------------------------------------------------------------

TEST(Mutex, IsNotCounted) {
    mutex_t m;
    EXPECT_TRUE(m.trylock());
    EXPECT_TRUE(m.trylock());
    EXPECT_EQ(thread_t::getcurrent(), m.getowner());
    EXPECT_TRUE(m.unlock());
    EXPECT_EQ(nullptr, m.getowner());
    EXPECT_TRUE(m.unlock());  // already free
    bool other = false;
    runner_t t([&] { other = m.trylock() && m.unlock(); });
    ASSERT_TRUE(t.start());
    t.join();
    EXPECT_TRUE(other);
}

TEST(Mutex, OnlyTheOwnerReleasesOrCancels) {
    mutex_t m(true);
    ASSERT_EQ(thread_t::getcurrent(), m.getowner());
    bool unlocked = true, cancelled = true, taken = true, waited = true;
    runner_t t([&] {
        unlocked = m.unlock();
        cancelled = m.cancel();
        taken = m.trylock();
        waited = m.awaitlock(ms(2));
    });
    ASSERT_TRUE(t.start());
    t.join();
    EXPECT_FALSE(unlocked);
    EXPECT_FALSE(cancelled);
    EXPECT_FALSE(taken);
    EXPECT_FALSE(waited);
    EXPECT_EQ(thread_t::getcurrent(), m.getowner());
    EXPECT_FALSE(m.iscancelled());
    EXPECT_TRUE(m.awaitlock());  // the owner passes at once
    EXPECT_TRUE(m.unlock());
}

TEST(Mutex, CancelOfAFreeMutexFails) {
    mutex_t m;
    EXPECT_FALSE(m.cancel());
    EXPECT_FALSE(m.iscancelled());
    EXPECT_TRUE(m.trylock());
}

TEST(Mutex, OwnerCancelWakesWaiterWithFalse) {
    mutex_t m(true);
    bool waited = true;
    runner_t t([&] { waited = m.awaitlock(); });
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(locktest::sleeping(m, 1));
    EXPECT_TRUE(m.cancel());
    t.join();
    EXPECT_FALSE(waited);
    EXPECT_TRUE(m.iscancelled());
    EXPECT_EQ(nullptr, m.getowner());
    EXPECT_FALSE(m.trylock());
    EXPECT_FALSE(m.unlock());
    EXPECT_FALSE(m.awaitlock());
    EXPECT_TRUE(m.cancel());  // reports the cancelled state
    bool other = true;
    runner_t u([&] { other = m.trylock() || m.awaitlock(ms(1)); });
    ASSERT_TRUE(u.start());
    u.join();
    EXPECT_FALSE(other);
}

TEST(Mutex, TimedWaitOnAHeldMutexEndsOnTime) {
    mutex_t m(true);
    bool waited = true;
    double took = 0;
    runner_t t([&] { took = locktest::timed([&] { waited = m.awaitlock(ms(5)); }); });
    ASSERT_TRUE(t.start());
    t.join();
    EXPECT_FALSE(waited);
    EXPECT_GE(took, 4.9);
    EXPECT_EQ(thread_t::getcurrent(), m.getowner());
}

TEST(Mutex, WaiterTakesItAfterUnlock) {
    mutex_t m(true);
    void const * owner = nullptr;
    runner_t t([&] {
        if (m.awaitlock(period_t(20, itv_second))) {
            owner = m.getowner();
            m.unlock();
        }
    });
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(locktest::sleeping(m, 1));
    EXPECT_TRUE(m.unlock());
    t.join();
    EXPECT_EQ(static_cast<thread_t const *>(&t), owner);
}

TEST(Mutex, ExcludesOtherThreads) {
    mutex_t m;
    std::uint32_t plain = 0;
    std::vector<std::unique_ptr<runner_t>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(std::make_unique<runner_t>([&] {
            for (int n = 0; n < 5000; ++n) {
                ASSERT_TRUE(m.awaitlock());
                ++plain;
                ASSERT_TRUE(m.unlock());
            }
        }));
        ASSERT_TRUE(threads.back()->start());
    }
    for (auto & t : threads) t->join();
    EXPECT_EQ(20000u, plain);
}

// An unlock wakes one sleeper: each waiter that gets in must bring in the
// next with its own unlock, and one that gives up on a time-out must not
// keep the wake meant for another.
TEST(Mutex, NoWakeIsLostWithOneWakerAndManyWaiters) {
    mutex_t m;
    int const got = locktest::wakechain(
        m, 8, 20, [](mutex_t & l, period_t const & limit) { return l.awaitlock(limit); },
        [](mutex_t & l) { EXPECT_TRUE(l.unlock()); });
    EXPECT_EQ(8 * 20, got);
}

// A timed waiter that a single wake reaches just as it gives up passes the
// wake on to the waiter that slept after it.
TEST(Mutex, WaiterGivingUpPassesTheWakeOn) {
    mutex_t m;
    EXPECT_EQ(0, locktest::timedhandoff(
                     m, 25, [](mutex_t & l, period_t const & limit) { return l.awaitlock(limit); },
                     [](mutex_t & l) { EXPECT_TRUE(l.unlock()); }));
}

// The last of several threads to hold a mutex ends it as soon as it has
// unlocked it, as a mutex of the system may be: the unlock of the thread
// before must be done with the mutex once it has let the next owner in.
TEST(Mutex, LastUserMayEndItAtOnce) {
    auto const touched = locktest::ended<mutex_t>(
        4, 3000, [](void * at) { new (at) mutex_t(); },
        [](mutex_t & m, int, std::atomic<std::uint32_t> & users) {
            EXPECT_TRUE(m.awaitlock());
            bool const last = users.fetch_add(1) + 1 == 4;
            EXPECT_TRUE(m.unlock());
            return last;
        });
    EXPECT_EQ(0u, touched);
    // The owner cancels; the waiter it turns away ends the mutex.
    auto const cancelled = locktest::ended<mutex_t>(
        2, 3000, [](void * at) { new (at) mutex_t(); },
        [](mutex_t & m, int role, std::atomic<std::uint32_t> &) {
            if (role == 0) {
                EXPECT_TRUE(m.awaitlock());
                EXPECT_TRUE(m.cancel());
                return false;
            }
            while (m.awaitlock()) m.unlock();
            return true;
        });
    EXPECT_EQ(0u, cancelled);
    // The owner frees it by assigning a free mutex over it; the waiter that
    // gets in ends it.
    auto const assigned = locktest::ended<mutex_t>(
        2, 3000, [](void * at) { new (at) mutex_t(); },
        [](mutex_t & m, int, std::atomic<std::uint32_t> & users) {
            EXPECT_TRUE(m.awaitlock());
            if (users.fetch_add(1) == 0) {
                m = mutex_t();
                return false;
            }
            EXPECT_TRUE(m.unlock());
            return true;
        });
    EXPECT_EQ(0u, assigned);
}

// The cancelled mark is the mutex's own address: a copy must carry its own,
// or it would read as held by a thread that does not exist.
TEST(Mutex, CopyOfACancelledMutexIsCancelled) {
    mutex_t m(true);
    ASSERT_TRUE(m.cancel());
    mutex_t copy(m);
    EXPECT_TRUE(copy.iscancelled());
    EXPECT_EQ(nullptr, copy.getowner());
    mutex_t assigned;
    assigned = m;
    EXPECT_TRUE(assigned.iscancelled());
    EXPECT_TRUE(assigned.cancel());
}

TEST(Mutex, RefusesAThreadWithoutThreadObject) {
    mutex_t m;
    mutex_t held(true);
    locktest::onplainthread([&] {
        EXPECT_EQ(nullptr, thread_t::getcurrent());
        EXPECT_FALSE(m.trylock());
        EXPECT_FALSE(m.awaitlock());
        EXPECT_FALSE(m.awaitlock(ms(1)));
        EXPECT_FALSE(m.unlock());
        EXPECT_FALSE(held.unlock());
        EXPECT_FALSE(held.cancel());
        EXPECT_FALSE(held.iscancelled());
    });
    EXPECT_EQ(nullptr, m.getowner());
    EXPECT_EQ(thread_t::getcurrent(), held.getowner());
    EXPECT_EQ(85, m.getvt());
}

}  // namespace
