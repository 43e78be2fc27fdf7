// Helpers of the lock tests: a library thread that runs a function, a
// bounded wait for a state that another thread brings about, and rounds of
// threads that end a lock as soon as they are done with it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "adt/system/adtlck.h"
#include "adt/system/adtthd.h"
#include "adt/time/adtprd.h"
#include "support/kvntest.h"
#include "support/kvnthread.h"

namespace locktest {

// A library thread running a function: start() runs it, join() waits
// until it has ended, and the destructor joins.
using runner_t = kvntest::threadrun_t;

// Gives up the processor until done() is true; false when that takes longer
// than a generous bound (a fault: the state never came).
template <class F>
bool eventually(F && done) {
    auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// Until n threads sleep on the lock (or on the object whose countsleepers
// says where its waiters sleep).
template <class L>
bool sleeping(L const & lock, std::uint32_t n) {
    return eventually([&] { return lock.countsleepers() >= n; });
}

inline kvn::period_t ms(double n) { return kvn::period_t(n, kvn::itv_millisec); }

// Milliseconds that f takes.
template <class F>
double timed(F && f) {
    auto const start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Runs f on a thread that has no library thread object.
template <class F>
void onplainthread(F && f) {
    std::thread t(std::forward<F>(f));
    t.join();
}

// Threads that meet before each round, so that they run the round at the
// same moment. A thread that cannot join in breaks the meeting, and the
// others stop waiting for it.
class lockstep_t {
public:
    explicit lockstep_t(int threads) : threads_(std::uint32_t(threads)) {}

    // False once the meeting is broken.
    bool meet(int round) {
        arrived_.fetch_add(1);
        while (arrived_.load() < threads_ * std::uint32_t(round + 1)) {
            if (broken_.load()) return false;
            std::this_thread::yield();
        }
        return true;
    }
    void breakoff() { broken_.store(true); }

private:
    std::uint32_t const threads_;
    std::atomic<std::uint32_t> arrived_{0};
    std::atomic<bool> broken_{false};
};

// Rounds of several library threads on one object each. Before a round the
// threads meet, so that they run its plays at the same moment; each thread
// plays its role on the round's object, and the one whose play answers true
// is its last user: it ends the object at once. Every second round the
// memory then goes back to the heap (a sanitizer catches any later touch);
// in the others it is overwritten with a pattern, as a new owner of the
// memory would, and kept. A lock that its last user may end must not be
// touched by anyone after that, so ended() answers how many kept rounds
// found the pattern broken when all threads are done.
//
// make(memory) builds the object; play(object, role, users) plays one
// thread's role, the thread's index, with users a count of the round that
// starts at zero. The rounds are sized by build (kvntest::scaled): threads
// that meet before every round slow down most on a loaded machine.
template <class T, class Make, class Play>
std::size_t ended(int threads, int wanted, Make make, Play play) {
    int const rounds = int(kvntest::scaled(std::uint32_t(wanted)));
    constexpr unsigned char pattern = 0xA5;
    auto const freed = [](int r) { return r % 2 == 1; };
    std::vector<unsigned char *> cells(rounds);
    std::unique_ptr<std::atomic<std::uint32_t>[]> users(new std::atomic<std::uint32_t>[rounds]);
    for (int r = 0; r < rounds; ++r) {
        cells[r] = static_cast<unsigned char *>(::operator new(sizeof(T), std::align_val_t(alignof(T))));
        make(static_cast<void *>(cells[r]));
        users[r].store(0);
    }
    lockstep_t step(threads);
    std::vector<std::unique_ptr<runner_t>> players;
    for (int t = 0; t < threads; ++t) {
        players.push_back(std::make_unique<runner_t>([&, t] {
            for (int r = 0; r < rounds; ++r) {
                if (!step.meet(r)) return;
                T & object = *std::launder(reinterpret_cast<T *>(cells[r]));
                if (!play(object, t, users[r])) continue;
                object.~T();
                if (freed(r)) {
                    ::operator delete(cells[r], std::align_val_t(alignof(T)));
                    cells[r] = nullptr;
                } else {
                    std::memset(cells[r], pattern, sizeof(T));
                }
            }
        }));
        if (!players.back()->start()) {
            ADD_FAILURE() << "a player thread did not start";
            step.breakoff();
            break;
        }
    }
    for (auto & p : players) p->join();
    std::size_t touched = 0;
    for (int r = 0; r < rounds; ++r) {
        if (freed(r) && cells[r] == nullptr) continue;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            if (cells[r][i] != pattern) {
                ++touched;
                break;
            }
        ::operator delete(cells[r], std::align_val_t(alignof(T)));
    }
    return touched;
}

// Rounds of one waker and many waiters on one lock: the waker holds the
// lock while the waiters line up (every second round it waits until all of
// them sleep, in the others it lets go at once, while they are still on the
// way), then lets go once. Each waiter that gets in counts itself and lets
// go, which must bring in the next: a release wakes only one sleeper, so a
// wake lost on the way leaves the rest asleep. A third of the waiters (one
// at least when there are three) also wait with a short time-out each round
// first, and give up on it: a waiter that gives up must not take a wake
// with it. Every long wait is bounded, so a lost wake fails the case
// instead of hanging it. Answers how many of the long waits got the lock
// in all rounds together (waiters times rounds when none was lost); the
// rounds stop after the first that lost one.
//
// take(lock, limit) waits for the lock for at most limit; release(lock)
// lets it go.
template <class L, class Take, class Release>
int wakechain(L & lock, int waiters, int rounds, Take take, Release release) {
    std::atomic<int> got{0};
    for (int r = 0; r < rounds; ++r) {
        EXPECT_TRUE(take(lock, kvn::period_t(1, kvn::itv_second))) << "round " << r;
        lockstep_t step(waiters + 1);
        std::vector<std::unique_ptr<runner_t>> line;
        for (int w = 0; w < waiters; ++w) {
            line.push_back(std::make_unique<runner_t>([&, w] {
                if (w % 3 == 2) {
                    EXPECT_FALSE(take(lock, ms(0.2)));
                }
                step.meet(0);
                if (!take(lock, kvn::period_t(20, kvn::itv_second))) return;
                got.fetch_add(1);
                release(lock);
            }));
            if (!line.back()->start()) {
                ADD_FAILURE() << "a waiter did not start";
                step.breakoff();
                break;
            }
        }
        if (step.meet(0) && r % 2 == 0) {
            EXPECT_TRUE(sleeping(lock, std::uint32_t(line.size())));
        }
        release(lock);
        for (auto & t : line) t->join();
        // A round that lost a wake has shown the fault; the others would
        // only wait out their bounds too.
        if (got.load() != waiters * (r + 1)) break;
    }
    return got.load();
}

// Rounds of a holder and two waiters that sleep one after the other, a
// timed one first and an untimed one after it; the holder lets go just as
// the timed one's period ends, a little later each round, across that
// moment. A release wakes one sleeper, the first to sleep: when that is the
// timed waiter giving up on its period, the wake must go on to the other
// one, which otherwise sleeps on with the lock free. Answers how many
// rounds left the untimed waiter without the lock (0 when no wake was
// lost); its wait is bounded, so a lost wake fails instead of hanging.
//
// take(lock, limit) waits for the lock for at most limit; release(lock)
// lets it go.
template <class L, class Take, class Release>
int timedhandoff(L & lock, int rounds, Take take, Release release) {
    using clock_t = std::chrono::steady_clock;
    constexpr int period = 2000;  // microseconds the timed waiter waits
    int lost = 0;
    for (int r = 0; r < rounds; ++r) {
        if (!take(lock, kvn::period_t(1, kvn::itv_second))) {
            ADD_FAILURE() << "round " << r << ": the holder did not get the lock";
            return rounds;
        }
        clock_t::time_point started{};
        std::atomic<bool> begun{false}, over{false}, got{false};
        runner_t timed([&] {
            started = clock_t::now();
            begun.store(true);
            if (take(lock, ms(period / 1000.0))) release(lock);
            over.store(true);
        });
        runner_t plain([&] {
            if (take(lock, kvn::period_t(5, kvn::itv_second))) {
                got.store(true);
                release(lock);
            }
        });
        EXPECT_TRUE(timed.start());
        EXPECT_TRUE(eventually([&] { return over.load() || lock.countsleepers() >= 1; }));
        EXPECT_TRUE(plain.start());
        EXPECT_TRUE(eventually([&] { return over.load() || lock.countsleepers() >= 2; }));
        EXPECT_TRUE(begun.load());
        auto const at = started + std::chrono::microseconds(period - 20 + 4 * (r % 25));
        while (clock_t::now() < at) {}
        release(lock);
        timed.join();
        plain.join();
        if (!got.load()) ++lost;
    }
    return lost;
}

}  // namespace locktest
