// Thread objects: starting and wrapping, the rerun rules, the current
// object, joins, ends of threads, priorities, the per-thread heap, and the
// races between threads that use one object at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "adt/system/adthea.h"
#include "adt/system/adtlck.h"
#include "adt/system/adtsyc.h"
#include "adt/system/adtthd.h"
#include "adt/time/adtprd.h"
#include "adt/types/adterr.h"
#include "kvntest.h"
#include "kvnthread.h"
#include "posix/osbody.h"

namespace {

using kvn::cond_t;
using kvn::error_t;
using kvn::hdloff_t;
using kvn::period_t;
using kvn::thread_t;

// An unowned latch: once set, every wait on it passes.
struct latch_t {
    cond_t cond{false, false};
    void set() { ASSERT_TRUE(cond.settrue()); }
    void wait() { ASSERT_TRUE(cond.awaittrue()); }
};

// A thread object whose procedure is a function of the test, with the
// knobs the rules depend on.
class threadprobe_t : public thread_t {
public:
    explicit threadprobe_t(std::function<void(threadprobe_t &)> f, bool real = true, bool resilient = false,
                           bool noreturn = false)
        : thread_t(0, 0, !real), f_(std::move(f)), resilient_(resilient), noreturn_(noreturn) {}
    ~threadprobe_t() override {
        if (isreal()) join();
    }

    std::atomic<int> runs{0};
    std::atomic<thread_t *> seen{nullptr};

    void threadproc() override {
        ++runs;
        seen = thread_t::getcurrent();
        f_(*this);
    }
    bool resilient() const override { return resilient_; }
    bool noreturn() const override { return noreturn_; }

    using thread_t::chkiscold;
    using thread_t::exitcurrent;
    using thread_t::shutdown;
    using thread_t::synchronize;
    using thread_t::unsynchronize;

private:
    std::function<void(threadprobe_t &)> f_;
    bool resilient_;
    bool noreturn_;
};

// ---- the main thread and foreign threads ------------------------------------

TEST(ThreadCurrent, TestsRunUnderAWrappingObject) {
    thread_t * const main = thread_t::getcurrent();
    ASSERT_NE(nullptr, main);
    EXPECT_TRUE(main->isfake());
    EXPECT_TRUE(main->ishot());
    EXPECT_TRUE(main->iscurrent());
    EXPECT_TRUE(main->hasctx());
    EXPECT_NE(nullptr, thread_t::osgetlocal());
}

TEST(ThreadCurrent, IsNullOnAThreadWithoutAnObject) {
    thread_t * seen = reinterpret_cast<thread_t *>(1);
    kvn::heap_t * local = reinterpret_cast<kvn::heap_t *>(1);
    std::thread other([&] {
        seen = thread_t::getcurrent();
        local = thread_t::osgetlocal();
    });
    other.join();
    EXPECT_EQ(nullptr, seen);
    EXPECT_EQ(nullptr, local);
}

TEST(ThreadCurrent, NestedWrappingRestoresTheOuterObject) {
    thread_t * innerseen = nullptr;
    thread_t * afterinner = nullptr;
    threadprobe_t inner(
        [&](threadprobe_t & self) {
            innerseen = thread_t::getcurrent();
            (void)self;
        },
        false);
    threadprobe_t outer(
        [&](threadprobe_t &) {
            EXPECT_TRUE(inner.execute());
            afterinner = thread_t::getcurrent();
        },
        false);
    thread_t * const before = thread_t::getcurrent();
    EXPECT_TRUE(outer.execute());
    EXPECT_EQ(&inner, innerseen);
    EXPECT_EQ(&outer, afterinner);
    EXPECT_EQ(before, thread_t::getcurrent());
    EXPECT_TRUE(inner.iscold());
    EXPECT_TRUE(outer.iscold());
}

TEST(ThreadCurrent, ReenteringAWrappingObjectKeepsItRunning) {
    thread_t * afterinner = nullptr;
    bool hotafter = false;
    threadprobe_t self(
        [&](threadprobe_t & p) {
            if (p.runs == 1) {
                EXPECT_TRUE(p.execute());
                afterinner = thread_t::getcurrent();
                hotafter = p.ishot();
            }
        },
        false);
    EXPECT_TRUE(self.execute());
    EXPECT_EQ(2, self.runs);
    EXPECT_EQ(&self, afterinner);
    EXPECT_TRUE(hotafter);
    EXPECT_TRUE(self.iscold());
    EXPECT_NE(nullptr, thread_t::getcurrent());
}

// An object run again on its own thread from inside another object's
// procedure: when that inner run ends, the outer one still holds the object,
// which stays hot with its block and guard, and other threads are refused.
TEST(ThreadCurrent, ANestedRunOfARunningObjectLeavesTheOuterRunItsHold) {
    struct after_t {
        bool hot = false, ctx = false, guarded = false, refused = false;
    } after;
    threadprobe_t * outerp = nullptr;
    threadprobe_t middle(
        [&](threadprobe_t &) {
            EXPECT_TRUE(outerp->execute());
            EXPECT_EQ(&middle, thread_t::getcurrent());
        },
        false);
    threadprobe_t outer(
        [&](threadprobe_t & self) {
            if (self.runs > 1) return;  // the nested run
            EXPECT_TRUE(middle.execute());
            after.hot = self.ishot() && self.iscurrent();
            after.ctx = self.hasctx();
            after.guarded = self.synchronize(true) && self.unsynchronize();
            std::atomic<bool> other{true};
            EXPECT_TRUE(kvntest::runonthread([&] { other = self.execute(); }));
            after.refused = !other;
        },
        false);
    outerp = &outer;
    EXPECT_TRUE(outer.execute());
    EXPECT_EQ(2, outer.runs.load());
    EXPECT_TRUE(after.hot);
    EXPECT_TRUE(after.ctx);
    EXPECT_TRUE(after.guarded);
    EXPECT_TRUE(after.refused);
    EXPECT_TRUE(outer.iscold());
    EXPECT_FALSE(outer.hasctx());
}

// ---- starting real threads -------------------------------------------------------

TEST(ThreadStart, RunsTheProcedureOnANewThread) {
    latch_t go;
    std::atomic<bool> wascurrent{false};
    std::atomic<bool> hadctx{false};
    std::atomic<bool> hadlocal{false};
    threadprobe_t t([&](threadprobe_t & self) {
        wascurrent = self.iscurrent();
        hadctx = self.hasctx();
        hadlocal = thread_t::osgetlocal() != nullptr;
        go.wait();
    });
    EXPECT_TRUE(t.iscold());
    ASSERT_TRUE(t.execute());
    EXPECT_TRUE(t.ishot());
    EXPECT_FALSE(t.iscurrent());
    EXPECT_NE(0u, t.getosid());
    EXPECT_NE(thread_t::getcurrentosid(), t.getosid());
    // Started and running: a second execute from here starts nothing.
    EXPECT_FALSE(t.execute());
    go.set();
    EXPECT_TRUE(t.join());
    EXPECT_TRUE(t.iscold());
    EXPECT_EQ(1, t.runs);
    EXPECT_EQ(&t, t.seen.load());
    EXPECT_TRUE(wascurrent);
    EXPECT_TRUE(hadctx);
    EXPECT_TRUE(hadlocal);
    EXPECT_FALSE(t.hasctx());
}

TEST(ThreadStart, AColdObjectStartsAgain) {
    threadprobe_t t([](threadprobe_t &) {});
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(t.execute());
        ASSERT_TRUE(t.join());
        EXPECT_EQ(round, t.runs);
    }
}

TEST(ThreadStart, TinyStackSizeIsRaisedToTheMinimum) {
    std::atomic<int> runs{0};
    class small_t : public thread_t {
    public:
        explicit small_t(std::atomic<int> & r) : thread_t(1, 7, false), runs_(r) {}
        ~small_t() override { join(); }
        void threadproc() override { ++runs_; }
        std::atomic<int> & runs_;
    } t(runs);
    EXPECT_EQ(1u, t.getstacksize());
    EXPECT_EQ(7u, t.getthreadno());
    ASSERT_TRUE(t.execute());
    ASSERT_TRUE(t.join());
    EXPECT_EQ(1, runs);
}

TEST(ThreadStart, HelperRunsAFunctionOnALibraryThread) {
    std::atomic<bool> ran{false};
    std::atomic<thread_t *> seen{nullptr};
    thread_t * const main = thread_t::getcurrent();
    ASSERT_TRUE(kvntest::runonthread([&] {
        seen = thread_t::getcurrent();
        ran = true;
    }));
    EXPECT_TRUE(ran);
    EXPECT_NE(nullptr, seen.load());
    EXPECT_NE(main, seen.load());
}

// ---- the rerun rules ---------------------------------------------------------------

struct rerunrow_t {
    char const * name;
    bool real;
    bool resilient;
    std::function<void()> raise;  // what the first two runs raise
    int runs;                     // runs in all
};

void PrintTo(rerunrow_t const & row, std::ostream * os) { *os << row.name; }

class ThreadRerun : public testing::TestWithParam<rerunrow_t> {};

TEST_P(ThreadRerun, RaisingRunsTheProcedureAgain) {
    rerunrow_t const & row = GetParam();
    threadprobe_t t(
        [&](threadprobe_t & self) {
            if (self.runs <= 2) row.raise();
        },
        row.real, row.resilient);
    ASSERT_TRUE(t.execute());
    if (row.real) {
        ASSERT_TRUE(t.join());
    }
    EXPECT_EQ(row.runs, t.runs);
    EXPECT_TRUE(t.iscold());
}

INSTANTIATE_TEST_SUITE_P(
    Thread, ThreadRerun,
    testing::Values(rerunrow_t{"RerunWrapping", false, false, [] { KVN_RAISE(kvn::err_rerun); }, 3},
                    rerunrow_t{"RerunReal", true, false, [] { KVN_RAISE(kvn::err_rerun); }, 3},
                    rerunrow_t{"RaiseWithoutCode", false, false, [] { error_t::raise(); }, 3},
                    rerunrow_t{"QuietWrapping", false, false, [] { KVN_RAISE(kvn::err_quiet); }, 1},
                    rerunrow_t{"QuietReal", true, false, [] { KVN_RAISE(kvn::err_quiet); }, 1},
                    rerunrow_t{"ResilientError", false, true, [] { KVN_RAISE(kvn::err_state); }, 3},
                    rerunrow_t{"ResilientErrorReal", true, true, [] { KVN_RAISE(kvn::err_range); }, 3},
                    rerunrow_t{"ResilientForeign", false, true, [] { throw 42; }, 3}),
    [](testing::TestParamInfo<rerunrow_t> const & info) { return std::string(info.param.name); });

TEST(ThreadRerunPassing, AnErrorOfAPlainThreadLeavesExecute) {
    threadprobe_t t([](threadprobe_t &) { KVN_RAISE(kvn::err_state); }, false);
    EXPECT_RAISES(kvn::err_state, t.execute());
    EXPECT_EQ(1, t.runs);
    EXPECT_TRUE(t.iscold());
    EXPECT_FALSE(t.hasctx());
    // The main thread's object is current again.
    EXPECT_NE(&t, thread_t::getcurrent());
    EXPECT_NE(nullptr, thread_t::getcurrent());
}

TEST(ThreadRerunPassing, AForeignExceptionOfAPlainThreadLeavesExecute) {
    threadprobe_t t([](threadprobe_t &) { throw 7; }, false);
    EXPECT_THROW(t.execute(), int);
    EXPECT_EQ(1, t.runs);
    EXPECT_TRUE(t.iscold());
}

// ---- joins ----------------------------------------------------------------------

TEST(ThreadJoin, OnTheObjectsOwnThreadIsRefused) {
    std::atomic<bool> realjoin{true};
    threadprobe_t real([&](threadprobe_t & self) { realjoin = self.join(); });
    ASSERT_TRUE(real.execute());
    ASSERT_TRUE(real.join());
    EXPECT_FALSE(realjoin);

    bool fakejoin = true;
    threadprobe_t fake([&](threadprobe_t & self) { fakejoin = self.join(); }, false);
    EXPECT_TRUE(fake.execute());
    EXPECT_FALSE(fakejoin);
}

TEST(ThreadJoin, TimedJoinGivesUpOnARunningThread) {
    latch_t go;
    threadprobe_t t([&](threadprobe_t &) { go.wait(); });
    ASSERT_TRUE(t.execute());
    EXPECT_FALSE(t.join(period_t(2, kvn::itv_millisec)));
    EXPECT_TRUE(t.ishot());
    go.set();
    EXPECT_TRUE(t.join(period_t(1, kvn::itv_hour)));
    EXPECT_TRUE(t.iscold());
}

TEST(ThreadJoin, JoinOfAColdObjectReturnsAtOnce) {
    thread_t t(0, 0, false);
    EXPECT_TRUE(t.join());
    EXPECT_TRUE(t.join(period_t(0, kvn::itv_millisec)));
}

TEST(ThreadJoin, SeveralJoinersAllReturn) {
    latch_t go;
    threadprobe_t t([&](threadprobe_t &) { go.wait(); });
    ASSERT_TRUE(t.execute());
    std::atomic<int> joined{0};
    kvntest::threadrun_t a([&] { joined += t.join() ? 1 : 0; });
    kvntest::threadrun_t b([&] { joined += t.join() ? 1 : 0; });
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    go.set();
    ASSERT_TRUE(a.join());
    ASSERT_TRUE(b.join());
    EXPECT_EQ(2, joined);
}

// ---- ends of threads --------------------------------------------------------------

TEST(ThreadEnd, ExitCodeOfStillActiveDoesNotLookAlive) {
    latch_t go;
    threadprobe_t t([&](threadprobe_t & self) {
        go.wait();
        self.exitcurrent(259);
    });
    ASSERT_TRUE(t.execute());
    thread_t copy(t);  // names the thread beyond the object's end
    go.set();
    ASSERT_TRUE(t.join());
    EXPECT_TRUE(t.iscold());
    ASSERT_TRUE(copy.join());
    EXPECT_TRUE(copy.iscold());
    std::uint32_t code = 0;
    ASSERT_TRUE(copy.getexitcode(code));
    EXPECT_EQ(259u, code);
    EXPECT_EQ(1, t.runs);
}

TEST(ThreadEnd, ThreadExitUnwindsThroughAResilientProcedure) {
    latch_t go;
    threadprobe_t t(
        [&](threadprobe_t & self) {
            go.wait();
            self.exitcurrent(7);
        },
        true, true);
    ASSERT_TRUE(t.execute());
    thread_t copy(t);
    go.set();
    ASSERT_TRUE(t.join());
    ASSERT_TRUE(copy.join());
    std::uint32_t code = 0;
    ASSERT_TRUE(copy.getexitcode(code));
    EXPECT_EQ(7u, code);
    EXPECT_EQ(1, t.runs);
    EXPECT_FALSE(t.hasctx());
}

TEST(ThreadEnd, NoreturnThreadEndsAfterItsProcedure) {
    latch_t go;
    threadprobe_t t([&](threadprobe_t &) { go.wait(); }, true, false, true);
    ASSERT_TRUE(t.execute());
    thread_t copy(t);
    go.set();
    ASSERT_TRUE(t.join());
    ASSERT_TRUE(copy.join());
    std::uint32_t code = 1;
    ASSERT_TRUE(copy.getexitcode(code));
    EXPECT_EQ(0u, code);
    EXPECT_TRUE(t.iscold());
}

TEST(ThreadEnd, ExitingAThreadTheLibraryDidNotStartRaises) {
    EXPECT_RAISES(kvn::err_state, threadprobe_t::exitcurrent(0));
    EXPECT_NE(nullptr, thread_t::getcurrent());
}

TEST(ThreadEnd, ShutdownOfANoreturnCopyRaises) {
    // A noreturn object whose token another object opened may not end the
    // thread it names.
    threadprobe_t * copyseen = nullptr;
    threadprobe_t outer(
        [&](threadprobe_t & self) {
            threadprobe_t copy([](threadprobe_t &) {}, false, false, true);
            static_cast<thread_t &>(copy) = self;
            copyseen = &copy;
            EXPECT_RAISES(kvn::err_range, copy.shutdown());
        },
        false);
    EXPECT_TRUE(outer.execute());
    EXPECT_NE(nullptr, copyseen);
}

TEST(ThreadEnd, AHotObjectMayNotBeDestroyed) {
    latch_t go;
    threadprobe_t t([&](threadprobe_t &) { go.wait(); });
    EXPECT_RAISES(0u, t.chkiscold());
    ASSERT_TRUE(t.execute());
    // The destructor's check: destroying the object now would raise.
    EXPECT_RAISES(kvn::err_active, t.chkiscold());
    go.set();
    ASSERT_TRUE(t.join());
    EXPECT_RAISES(0u, t.chkiscold());
}

// While another exception unwinds the stack, the destructor of an object
// whose thread still runs does not raise: a raise there would end the
// process. The child exits as soon as the exception is caught, while the
// thread still waits.
TEST(ThreadEndDeathTest, AHotObjectDestroyedWhileAnExceptionUnwindsDoesNotRaise) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            static latch_t never;
            try {
                struct waiting_t : thread_t {
                    waiting_t() : thread_t(0, 0, false) {}
                    void threadproc() override { never.wait(); }
                } t;
                if (!t.execute()) std::_Exit(2);
                throw 7;
            } catch (int) {
                std::_Exit(0);
            }
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ThreadEnd, DestroyingACopyOfAHotObjectIsAllowed) {
    latch_t go;
    threadprobe_t t([&](threadprobe_t &) { go.wait(); });
    ASSERT_TRUE(t.execute());
    {
        thread_t copy(t);
        EXPECT_TRUE(copy.ishot());
        EXPECT_TRUE(copy == t);
    }  // a raise here would fail the test
    go.set();
    EXPECT_TRUE(t.join());
}

// ---- identity, copies and priorities ----------------------------------------------

TEST(ThreadIdentity, FakecurrentIsAColdWrappingObject) {
    thread_t const t = thread_t::fakecurrent();
    EXPECT_TRUE(t.isfake());
    EXPECT_TRUE(t.iscold());
    EXPECT_FALSE(t.iscurrent());
    EXPECT_EQ(0u, t.getstacksize());
    EXPECT_EQ(0u, t.getthreadno());
    EXPECT_EQ(0u, t.getosid());
    EXPECT_EQ(kvn::tid_thread, t.getvt());
}

TEST(ThreadIdentity, CopiesCompareByTheirTokens) {
    latch_t go;
    threadprobe_t t([&](threadprobe_t &) { go.wait(); });
    thread_t const cold(0, 5, false);
    EXPECT_TRUE(cold == thread_t(0, 9, true));
    ASSERT_TRUE(t.execute());
    thread_t const copy(t, 3, true);
    EXPECT_TRUE(copy.isfake());
    EXPECT_EQ(3u, copy.getthreadno());
    EXPECT_TRUE(copy == t);
    EXPECT_TRUE(cold != t);
    EXPECT_TRUE(thread_t::compare(cold, t).lt());
    go.set();
    EXPECT_TRUE(t.join());
    EXPECT_TRUE(cold == t);
}

TEST(ThreadIdentity, IdIsTheObjectsAddressAndTheProcess) {
    thread_t const cold(0, 0, false);
    thread_t const copy(cold);
    std::uint32_t const pid = kvn::os::threadpid();
    EXPECT_TRUE(cold.getid() == hdloff_t(&cold, pid));
    EXPECT_TRUE(cold.getid().isnotnil());
    EXPECT_FALSE(cold.getid().isodd());
    // Equal tokens, yet two objects: two identities.
    EXPECT_TRUE(copy == cold);
    EXPECT_TRUE(copy.getid() != cold.getid());
}

TEST(ThreadIdentity, CurrentIdNamesTheRunningObjectOfEachThread) {
    thread_t const * const main = thread_t::getcurrent();
    ASSERT_NE(nullptr, main);
    EXPECT_TRUE(thread_t::getcurrentid() == main->getid());
    EXPECT_TRUE(thread_t::getcurrentid() == thread_t::getcurrentid());

    // Two library threads alive at once, each reading its identity twice.
    struct seen_t {
        hdloff_t first, second;
    } seen[2];
    latch_t read[2];
    latch_t go;
    auto reader = [&](int i) {
        return [&, i](threadprobe_t &) {
            seen[i].first = thread_t::getcurrentid();
            thread_t::yieldcurrent();
            seen[i].second = thread_t::getcurrentid();
            read[i].set();
            go.wait();
        };
    };
    threadprobe_t a(reader(0));
    threadprobe_t b(reader(1));
    ASSERT_TRUE(a.execute());
    ASSERT_TRUE(b.execute());
    read[0].wait();
    read[1].wait();
    EXPECT_TRUE(seen[0].first == a.getid());
    EXPECT_TRUE(seen[0].second == a.getid());
    EXPECT_TRUE(seen[1].first == b.getid());
    EXPECT_TRUE(seen[1].second == b.getid());
    EXPECT_TRUE(seen[0].first != seen[1].first);
    EXPECT_TRUE(seen[0].first != main->getid());
    go.set();
    EXPECT_TRUE(a.join());
    EXPECT_TRUE(b.join());
    EXPECT_TRUE(thread_t::getcurrentid() == main->getid());
}

TEST(ThreadIdentity, CurrentIdFollowsNestedWrappingAndIsNilWithoutAnObject) {
    hdloff_t innerid, afterinner;
    threadprobe_t inner([&](threadprobe_t &) { innerid = thread_t::getcurrentid(); }, false);
    threadprobe_t outer(
        [&](threadprobe_t &) {
            EXPECT_TRUE(inner.execute());
            afterinner = thread_t::getcurrentid();
        },
        false);
    ASSERT_TRUE(outer.execute());
    EXPECT_TRUE(innerid == inner.getid());
    EXPECT_TRUE(afterinner == outer.getid());

    hdloff_t foreign(&outer, 1);
    std::thread other([&] { foreign = thread_t::getcurrentid(); });
    other.join();
    EXPECT_TRUE(foreign.isnil());
}

TEST(ThreadIdentity, PriorityNeedsTheOpeningObject) {
    thread_t idle(0, 0, false);
    EXPECT_EQ(0, idle.getpriority());
    EXPECT_FALSE(idle.setpriority(1));

    latch_t go;
    threadprobe_t t([&](threadprobe_t &) { go.wait(); });
    ASSERT_TRUE(t.execute());
    // Lowering a thread's priority needs no privilege.
    std::int32_t const before = t.getpriority();
    std::int32_t const lower = before < 19 ? before + 1 : before;
    EXPECT_TRUE(t.setpriority(lower));
    EXPECT_EQ(lower, t.getpriority());
    thread_t copy(t);
    EXPECT_EQ(0, copy.getpriority());
    EXPECT_FALSE(copy.setpriority(lower));
    go.set();
    EXPECT_TRUE(t.join());
}

TEST(ThreadIdentity, YieldOnlyOnTheObjectsOwnThread) {
    std::atomic<bool> own{false};
    threadprobe_t t([&](threadprobe_t & self) { own = self.yield(); });
    EXPECT_FALSE(t.yield());
    ASSERT_TRUE(t.execute());
    ASSERT_TRUE(t.join());
    EXPECT_TRUE(own);
    EXPECT_TRUE(thread_t::yieldcurrent());
}

// ---- the per-thread block ---------------------------------------------------------

TEST(ThreadBlock, LocalHeapIsPrivateAndUsable) {
    std::atomic<kvn::heap_t *> theirs{nullptr};
    std::atomic<bool> ok{false};
    ASSERT_TRUE(kvntest::runonthread([&] {
        kvn::heap_t * const heap = thread_t::osgetlocal();
        theirs = heap;
        if (heap == nullptr) return;
        void * p = heap->allocate(72);
        ok = p != nullptr && heap->getsize(p) == 128 && heap->deallocate(p);
    }));
    EXPECT_TRUE(ok);
    EXPECT_NE(nullptr, theirs.load());
    EXPECT_NE(thread_t::osgetlocal(), theirs.load());
}

TEST(ThreadBlock, GuardIsTakenByOneThreadAtATime) {
    latch_t held;
    latch_t tried;
    latch_t go;
    std::atomic<bool> first{false};
    std::atomic<bool> again{false};
    std::atomic<bool> released{false};
    threadprobe_t t([&](threadprobe_t & self) {
        first = self.synchronize(true);
        again = self.synchronize(true);  // the guard re-enters for its owner
        held.set();
        tried.wait();
        released = self.unsynchronize() && self.unsynchronize();
        go.set();
    });
    ASSERT_TRUE(t.execute());
    held.wait();
    EXPECT_FALSE(t.synchronize(true));
    tried.set();
    go.wait();
    EXPECT_TRUE(first);
    EXPECT_TRUE(again);
    EXPECT_TRUE(released);
    ASSERT_TRUE(t.join());
    EXPECT_FALSE(t.synchronize(true));  // no block once the procedure is over
}

// ---- races between threads --------------------------------------------------------
//
// Each test runs hundreds of rounds of one interleaving and asserts what
// must hold in every round. A wait that ought to end at once and sleeps on
// instead is caught by a bound no honest wait comes near.

period_t const stuck(5, kvn::itv_second);

// True when f took the whole of the bound.
template <class F>
bool tookthebound(F && f) {
    auto const start = std::chrono::steady_clock::now();
    f();
    return std::chrono::steady_clock::now() - start >= std::chrono::seconds(5);
}

// A copy of a thread object still names the thread after the object's own
// end; a join on it that begins while the thread ends must see the end.
// Every round three threads join their copies as the thread ends, and a
// fourth reads the exit code all the while, as a monitor would, which keeps
// the thread's record busy and the ending slow.
TEST(ThreadRace, JoinOfACopySeesAnEndThatComesDuringIt) {
    constexpr int rounds = 600;
    constexpr int joiners = 3;
    struct round_t {
        cond_t copied{false, false};
        std::optional<thread_t> copies[joiners];
        cond_t joined[joiners];
        std::atomic<bool> slept[joiners] = {};
    };
    auto const table = std::make_unique<round_t[]>(rounds);
    kvn::mutex_t watched;  // guards target
    thread_t const * target = nullptr;
    std::atomic<bool> stop{false};
    // Before the joins of the helpers, also when a round fails: the monitor
    // stops and every joiner still waiting for a round is let go.
    struct stopper_t {
        std::atomic<bool> & stop;
        round_t * table;
        ~stopper_t() {
            stop = true;
            for (int r = 0; r < rounds; ++r) table[r].copied.cancel();
        }
    };
    kvntest::threadrun_t monitor([&] {
        std::uint32_t code = 0;
        while (!stop) {
            ASSERT_TRUE(watched.awaitlock());
            if (target != nullptr) target->getexitcode(code);
            watched.unlock();
        }
    });
    std::vector<std::unique_ptr<kvntest::threadrun_t>> joining;
    for (int k = 0; k < joiners; ++k)
        joining.push_back(std::make_unique<kvntest::threadrun_t>([&, k] {
            for (int r = 0; r < rounds; ++r) {
                round_t & round = table[r];
                if (!round.copied.awaittrue()) return;
                bool joined = false;
                round.slept[k] = tookthebound([&] { joined = round.copies[k]->join(stuck); });
                EXPECT_TRUE(joined);
                round.joined[k].settrue();
            }
        }));
    stopper_t const stopping{stop, table.get()};
    ASSERT_TRUE(monitor.start());
    for (auto & j : joining) ASSERT_TRUE(j->start());
    for (int r = 0; r < rounds; ++r) {
        round_t & round = table[r];
        std::optional<thread_t> seen;
        threadprobe_t t([&](threadprobe_t & self) {
            for (auto & copy : round.copies) copy.emplace(self);
            seen.emplace(self);
            ASSERT_TRUE(watched.awaitlock());
            target = &*seen;
            watched.unlock();
            round.copied.settrue();
        });
        ASSERT_TRUE(t.execute());
        for (auto & joined : round.joined) ASSERT_TRUE(joined.awaittrue());
        ASSERT_TRUE(watched.awaitlock());
        target = nullptr;
        watched.unlock();
        for (int k = 0; k < joiners; ++k) {
            ASSERT_FALSE(round.slept[k]) << "a join slept through the end, round " << r;
            EXPECT_TRUE(round.copies[k]->iscold());
            round.copies[k].reset();  // the last hold on the thread settles it
        }
        ASSERT_TRUE(t.join());
    }
}

// The procedure ends holding its own guard while another thread asks for
// it, either already waiting or arriving as the thread ends: the asker is
// refused, neither left waiting nor reading the memory of a thread that has
// gone.
TEST(ThreadRace, SynchronizingWithAnEndingThreadIsRefused) {
    struct {
        bool waiting;  // the asker waits before the thread ends
        int rounds;
    } const cases[] = {{true, 100}, {false, 300}};
    for (auto const & c : cases) {
        bool const waiting = c.waiting;
        SCOPED_TRACE(waiting ? "waiting as it ends" : "arriving as it ends");
        for (int round = 0; round < c.rounds; ++round) {
            latch_t held;
            latch_t asking;
            threadprobe_t t([&](threadprobe_t & self) {
                EXPECT_TRUE(self.synchronize(true));
                held.set();
                if (waiting) asking.wait();
            });
            std::atomic<int> answer{-1};
            auto asker = std::make_unique<kvntest::threadrun_t>([&] {
                held.wait();
                asking.set();
                answer = t.synchronize(false) ? 1 : 0;
            });
            ASSERT_TRUE(asker->start());
            ASSERT_TRUE(t.execute());
            if (!asker->join(stuck)) {
                asker.release();  // asleep for good: it cannot be destroyed
                FAIL() << "the asker still waits for the guard of an ended thread, round " << round;
            }
            EXPECT_EQ(0, answer.load()) << "round " << round;
            ASSERT_TRUE(t.join());
            EXPECT_FALSE(t.synchronize(true));
            EXPECT_FALSE(t.unsynchronize());
        }
    }
}

// Two threads execute one idle object at once: one start wins, the other
// answers false, and the procedure runs once.
TEST(ThreadRace, OfTwoStartsOfAnIdleObjectOneWins) {
    int twice = 0;
    for (int round = 0; round < 200; ++round) {
        struct round_t {
            latch_t begin, go;
            std::atomic<bool> second{false};
            threadprobe_t t{[this](threadprobe_t &) { go.wait(); }};
        };
        auto r = std::make_unique<round_t>();
        kvntest::threadrun_t other([&] {
            r->begin.wait();
            r->second = r->t.execute();
        });
        ASSERT_TRUE(other.start());
        r->begin.set();
        bool const first = r->t.execute();
        ASSERT_TRUE(other.join());
        EXPECT_TRUE(first || r->second) << "round " << round;
        if (first && r->second) {
            // Two threads run the procedure; either may still use the round
            // after the object reads cold, so the round is never freed.
            ++twice;
            r->go.set();
            r.release();
            continue;
        }
        r->go.set();
        ASSERT_TRUE(r->t.join());
        EXPECT_EQ(1, r->t.runs.load());
    }
    EXPECT_EQ(0, twice) << "rounds in which both executes started a thread, of 200";
}

// Two threads execute one wrapping object at once: it runs on one of them at
// a time, reads hot and current there, and a mutex it takes inside is not
// handed to both by a shared identity.
TEST(ThreadRace, AWrappingObjectRunsOnOneThreadAtATime) {
    kvn::mutex_t m;
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> strays{0};
    std::atomic<int> trues{0};
    threadprobe_t w(
        [&](threadprobe_t & self) {
            if (!self.ishot() || !self.iscurrent() || thread_t::getcurrent() != &self) ++strays;
            if (!m.awaitlock()) return;
            if (inside.fetch_add(1) != 0) ++overlaps;
            for (int i = 0; i < 3; ++i) thread_t::yieldcurrent();
            inside.fetch_sub(1);
            m.unlock();
        },
        false);
    for (int round = 0; round < 300; ++round) {
        latch_t begin;
        auto const run = [&] {
            begin.wait();
            if (w.execute()) ++trues;
        };
        kvntest::threadrun_t a(run);
        kvntest::threadrun_t b(run);
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start());
        begin.set();
        ASSERT_TRUE(a.join());
        ASSERT_TRUE(b.join());
        ASSERT_TRUE(w.iscold());
    }
    EXPECT_EQ(0, overlaps.load());
    EXPECT_EQ(0, strays.load());
    EXPECT_EQ(trues.load(), w.runs.load());
    EXPECT_GE(trues.load(), 300);
}

// Changes of the thread flags from four threads at once each keep the
// others' bits.
class flagprobe_t : public thread_t {
public:
    flagprobe_t() : thread_t(0, 0, false) {}
    using thread_t::getthreadf;
    using thread_t::setthreadf;
};

struct flagrow_t {
    char const * name;
    void (*set)(flagprobe_t &, std::uint32_t mask, bool on);
};

void PrintTo(flagrow_t const & row, std::ostream * os) { *os << row.name; }

class ThreadFlags : public testing::TestWithParam<flagrow_t> {};

TEST_P(ThreadFlags, ChangesFromSeveralThreadsKeepEachOthersBits) {
    flagrow_t const & row = GetParam();
    flagprobe_t f;
    std::atomic<int> lost{0};
    latch_t begin;
    auto const toggler = [&](std::uint32_t bit) {
        return [&, bit] {
            begin.wait();
            for (int i = 0; i < 50000; ++i) {
                row.set(f, bit, true);
                if (!f.getthreadf(bit)) ++lost;
                row.set(f, bit, false);
                if (f.getthreadf(bit)) ++lost;
            }
            row.set(f, bit, true);
        };
    };
    std::vector<std::unique_ptr<kvntest::threadrun_t>> togglers;
    for (std::uint32_t bit = 0x100; bit <= 0x800; bit <<= 1)
        togglers.push_back(std::make_unique<kvntest::threadrun_t>(toggler(bit)));
    for (auto & t : togglers) ASSERT_TRUE(t->start());
    begin.set();
    for (auto & t : togglers) ASSERT_TRUE(t->join());
    EXPECT_EQ(0, lost.load());
    EXPECT_EQ(0xF00u, f.getthreadf());
    EXPECT_TRUE(f.isreal());
}

INSTANTIATE_TEST_SUITE_P(Thread, ThreadFlags,
                         testing::Values(flagrow_t{"MaskAndSwitch", [](flagprobe_t & f, std::uint32_t mask,
                                                                       bool on) { f.setthreadf(mask, on); }},
                                         flagrow_t{"OnAndOff",
                                                   [](flagprobe_t & f, std::uint32_t mask, bool on) {
                                                       f.setthreadf(on ? mask : 0u, on ? 0u : mask);
                                                   }}),
                         [](testing::TestParamInfo<flagrow_t> const & info) { return std::string(info.param.name); });

}  // namespace
