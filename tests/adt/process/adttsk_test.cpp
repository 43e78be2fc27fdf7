// Cooperative tasks on a job: stack rounding, the order that priorities,
// yields and sleeps give, suspending, aborting and ending tasks, job-local
// storage, and copies (only a task that has not started can be copied).
#include "adt/process/adttsk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "adt/containers/adtuni.h"
#include "fskit.h"
#include "kvnensure.h"
#include "kvntest.h"
#include "registry/adtgen.h"

namespace {

using kvn::job_t;
using kvn::pos_t;
using kvn::task_t;

// What the tasks of one test write, one letter a turn.
std::string journal;

// A job that lets the tests reach a task by its position.
class testjob_t : public job_t {
public:
    using job_t::gettask;
    using job_t::gettaskref;
    using job_t::job_t;
};

testjob_t & thejob() { return *static_cast<testjob_t *>(job_t::lookup()); }

// Writes its letter, then yields, turns times; 'x' when a yield refuses.
class steptask_t : public task_t {
    KVN_IDENTITY(3101)

public:
    static steptask_t const & sample() {
        static steptask_t const s;
        return s;
    }
    steptask_t() = default;
    steptask_t(char letter, std::uint32_t priority, std::uint32_t turns, std::uint32_t stack = 0)
        : task_t(stack, priority), letter(letter), turns(turns) {}
    void taskproc() override {
        for (std::uint32_t i = 0; i < turns; ++i) {
            journal += letter;
            if (!yield()) {
                journal += 'x';
                return;
            }
        }
    }
    char letter = '?';
    std::uint32_t turns = 0;
};

// One task of a scripted test: runs the script's step function.
class scripttask_t : public task_t {
    KVN_IDENTITY(3102)

public:
    static scripttask_t const & sample() {
        static scripttask_t const s;
        return s;
    }
    scripttask_t() = default;
    explicit scripttask_t(void (*body)(scripttask_t &)) : task_t(0, 1), body(body) {}
    void taskproc() override {
        if (body != nullptr) body(*this);
    }
    using task_t::chkstackspace;
    using task_t::getrobin;
    using task_t::jlsalloc;
    using task_t::jlsfree;
    using task_t::jlsget;
    using task_t::jlshas;
    using task_t::jlsset;
    using task_t::sleepfor;
    using task_t::yield;
    void (*body)(scripttask_t &) = nullptr;
};

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override { journal.clear(); }
    kvntest::ensured_t<kvn::valuedesc_t<steptask_t, task_t>> const step;
    kvntest::ensured_t<kvn::valuedesc_t<scripttask_t, task_t>> const script;
};

// Runs the job on the calling thread, as a wrapping object.
void runhere(testjob_t & job) { ASSERT_TRUE(job.execute()); }

TEST(Task, StackSizesAreRoundedUp) {
    struct {
        std::uint32_t asked, got;
    } const cases[] = {{0, 262144}, {1000, 262144}, {262144, 262144}, {262145, 262176}, {300000, 300000}};
    for (auto const & c : cases) EXPECT_EQ(c.got, task_t::roundstack(c.asked)) << c.asked;
    EXPECT_RAISES(kvn::err_noroom, task_t::roundstack(0xFFFFFFF0u));
}

TEST(Task, StatusChangesOutsideAJob) {
    task_t made;
    EXPECT_EQ(kvn::tks_made, made.getstatus());
    EXPECT_FALSE(made.istickable());
    EXPECT_FALSE(made.suspend());
    task_t ready(0, 1);
    EXPECT_FALSE(ready.resume());
    EXPECT_TRUE(ready.suspend());
    EXPECT_TRUE(ready.issuspd());
    EXPECT_TRUE(ready.resume());
    EXPECT_EQ(kvn::tks_ready, ready.getstatus());
    EXPECT_EQ(0u, ready.getstackspace());
}

TEST_F(TaskTest, SpawnMakesTheJobsOwnContextAndAStackPerTask) {
    testjob_t job(0, 0, true);
    EXPECT_FALSE(job.hastasks());
    pos_t const a = job.spawn(steptask_t('A', 1, 1, 1000));
    pos_t const b = job.spawn(steptask_t('B', 1, 1, 262145));
    ASSERT_FALSE(a.isnil());
    EXPECT_TRUE(job.hastasks());
    EXPECT_TRUE(job.getfirsttask() == job.getactivetask());
    EXPECT_EQ(0u, job.getstksize(job.getfirsttask()));
    EXPECT_EQ(262144u, job.getstksize(a));
    EXPECT_EQ(262176u, job.getstksize(b));
    EXPECT_GT(job.getstkspace(a), 262144u - 4096);
    EXPECT_LT(job.getstkspace(a), 262144u);
    EXPECT_EQ(kvn::tks_ready, job.getstatus(a));
    EXPECT_TRUE(job.gettaskafter(a) == b);
    EXPECT_TRUE(job.gettaskafter(b).isnil());
    EXPECT_TRUE(job.findtask(job.gettaskid(b)) == b);
    // The copy is of the task's own class.
    EXPECT_EQ(kvn::typeid_t(3101), job.gettaskhdl(a)->getvt());
    EXPECT_RAISES(kvn::err_position, job.gettaskref(pos_t(0, 9)));
    runhere(job);
    EXPECT_EQ("AB", journal);
    EXPECT_EQ(kvn::tks_ended, job.getstatus(a));
    EXPECT_EQ(kvn::tks_ended, job.getstatus(b));
}

TEST_F(TaskTest, PrioritiesGiveTurnsByTheirClocks) {
    struct {
        std::uint32_t pa, ta, pb, tb;
        char const * order;
    } const cases[] = {
        {1, 3, 1, 3, "ABABAB"},
        {1, 9, 3, 3, "AAABAAABAAAB"},
        {0, 2, 1, 2, "ABAB"},
    };
    for (auto const & c : cases) {
        journal.clear();
        testjob_t job(0, 0, true);
        job.spawn(steptask_t('A', c.pa, c.ta));
        job.spawn(steptask_t('B', c.pb, c.tb));
        runhere(job);
        EXPECT_EQ(c.order, journal) << c.pa << " " << c.pb;
        EXPECT_GT(job.getrobin(), 0u);
    }
}

TEST_F(TaskTest, ASleeperIsPassedOverUntilItsTimeWhileOthersRun) {
    using clock = std::chrono::steady_clock;
    static clock::time_point slept, woke;
    static int othersturns = 0;
    othersturns = 0;
    testjob_t job(0, 0, true);
    job.spawn(scripttask_t([](scripttask_t & t) {
        slept = clock::now();
        EXPECT_TRUE(t.sleepfor(kvn::period_t(50, kvn::itv_millisec)));
        woke = clock::now();
        journal += 'S';
    }));
    job.spawn(scripttask_t([](scripttask_t & t) {
        while (journal.empty() && t.yield()) ++othersturns;
    }));
    runhere(job);
    EXPECT_EQ("S", journal);
    EXPECT_GE(woke - slept, std::chrono::milliseconds(50));
    EXPECT_GT(othersturns, 0);

    // Alone, a sleeper still sleeps its time rather than going on at once.
    journal.clear();
    testjob_t alone(0, 0, true);
    alone.spawn(scripttask_t([](scripttask_t & t) {
        slept = clock::now();
        EXPECT_TRUE(t.sleepfor(kvn::period_t(20, kvn::itv_millisec)));
        woke = clock::now();
        journal += 's';
    }));
    runhere(alone);
    EXPECT_EQ("s", journal);
    EXPECT_GE(woke - slept, std::chrono::milliseconds(20));
}

TEST_F(TaskTest, SuspendedTasksArePassedOverAndEndedOnesStayEnded) {
    static pos_t b;
    testjob_t job(0, 0, true);
    job.spawn(scripttask_t([](scripttask_t & t) {
        EXPECT_TRUE(thejob().gettaskref(b).suspend());
        for (int i = 0; i < 3; ++i) {
            journal += 'A';
            t.yield();
        }
        EXPECT_TRUE(thejob().gettaskref(b).resume());
        EXPECT_FALSE(thejob().gettaskref(b).resume());
        t.yield();
    }));
    b = job.spawn(steptask_t('B', 1, 2));
    runhere(job);
    EXPECT_EQ("AAABB", journal);
    EXPECT_FALSE(job.gettaskref(b).suspend());
    EXPECT_FALSE(job.gettaskref(b).resume());
}

TEST_F(TaskTest, AbortEndsATaskAtItsNextYieldOrAtOnce) {
    static pos_t b, c;
    testjob_t job(0, 0, true);
    job.spawn(scripttask_t([](scripttask_t & t) {
        journal += 'A';
        t.yield();
        EXPECT_TRUE(thejob().abort(b));
        journal += 'a';
        t.yield();
    }));
    b = job.spawn(steptask_t('B', 1, 10));
    c = job.spawn(scripttask_t([](scripttask_t &) {
        journal += 'c';
        thejob().abort(c);
        journal += 'C';
    }));
    pos_t first = job.getfirsttask();
    EXPECT_FALSE(job.abort(first));
    runhere(job);
    EXPECT_EQ("ABcaBx", journal);
    EXPECT_EQ(kvn::tks_ended, job.getstatus(b));
    EXPECT_EQ(kvn::tks_ended, job.getstatus(c));
}

// An ended task stays ended: aborting it, from one of the job's tasks or
// from another thread, answers false and changes nothing, and the job ends
// when its other tasks do.
TEST_F(TaskTest, AbortingAnEndedTaskAnswersFalseAndLeavesItEnded) {
    static pos_t a;
    static std::atomic<bool> ended{false};
    static std::atomic<bool> abortedoutside{false};
    ended.store(false);
    abortedoutside.store(false);
    auto * job = new testjob_t(0, 0, false);
    a = job->spawn(steptask_t('A', 1, 1));
    job->spawn(scripttask_t([](scripttask_t & t) {
        while (thejob().getstatus(a) != kvn::tks_ended && t.yield()) {}
        EXPECT_FALSE(thejob().abort(a));
        EXPECT_EQ(kvn::tks_ended, thejob().getstatus(a));
        ended.store(true);
        // The other thread's abort, while this task goes on.
        while (!abortedoutside.load() && t.yield()) {}
        EXPECT_EQ(kvn::tks_ended, thejob().getstatus(a));
        journal += 'b';
    }));
    ASSERT_TRUE(job->execute());
    while (!ended.load()) std::this_thread::yield();
    EXPECT_FALSE(job->abort(a));
    EXPECT_EQ(kvn::tks_ended, job->getstatus(a));
    abortedoutside.store(true);
    // A job that never ends is left as it is: destroying it would free the
    // stacks its thread still runs on.
    ASSERT_TRUE(job->join(kvn::period_t(30, kvn::itv_second))) << "the job's thread never ended";
    EXPECT_EQ("Ab", journal);
    delete job;
}

// Another thread suspends, resumes and aborts the tasks of a running job at
// random, racing their own ends: no task comes back once ended, and the job
// ends once every task has.
TEST_F(TaskTest, SuspendResumeAndAbortFromAnotherThreadNeverReviveAnEndedTask) {
    constexpr std::uint32_t tasks = 150;
    std::uint32_t const rounds = kvntest::scaled(20);
    for (std::uint32_t round = 0; round < rounds; ++round) {
        auto * job = new testjob_t(0, 0, false);
        std::vector<pos_t> at;
        for (std::uint32_t i = 0; i < tasks; ++i) at.push_back(job->spawn(steptask_t('t', 1 + i % 3, 1 + i % 40)));
        ASSERT_TRUE(job->execute());
        std::minstd_rand random(round + 1);
        std::vector<bool> seenended(tasks, false);
        auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (job->ishot() && std::chrono::steady_clock::now() < deadline) {
            std::uint32_t const i = std::uint32_t(random() % tasks);
            bool const wasended = job->getstatus(at[i]) == kvn::tks_ended;
            seenended[i] = seenended[i] || wasended;
            task_t & t = job->gettaskref(at[i]);
            std::uint32_t const op = std::uint32_t(random() % 4);
            bool const answer = op == 0 ? t.suspend() : op == 1 ? t.resume() : job->abort(at[i]);
            if (wasended) {
                EXPECT_FALSE(answer) << "task " << i << ", operation " << op;
            }
            if (seenended[i]) {
                EXPECT_EQ(kvn::tks_ended, job->getstatus(at[i])) << i;
            }
            // Now and then a pass lets every suspended task go on, so the
            // job can end.
            if (random() % 64 == 0) {
                for (pos_t const & p : at) job->gettaskref(p).resume();
            }
            std::this_thread::yield();
        }
        if (!job->join(kvn::period_t(10, kvn::itv_second))) {
            // Left as it is: destroying it would free the stacks its thread
            // still runs on.
            ADD_FAILURE() << "round " << round << ": the job's thread never ended";
            return;
        }
        delete job;
    }
}

TEST_F(TaskTest, JobLocalStorageIsSharedByTheTasksOfOneJob) {
    kvn::string_t const name = kvntest::u8text("count");
    static kvn::string_t key;
    key = name;
    testjob_t job(0, 0, true);
    job.spawn(scripttask_t([](scripttask_t & t) {
        EXPECT_FALSE(t.jlshas(key, kvn::tid_int4));
        kvn::union_t u(kvn::rvalue_t(std::int32_t(7)));
        EXPECT_TRUE(t.jlsalloc(key, u, false));
        t.yield();
        EXPECT_EQ(1u, t.getrobin());
        kvn::union_t w(kvn::rvalue_t(std::int32_t(0)));
        EXPECT_TRUE(t.jlsget(key, w));
        EXPECT_EQ(8, static_cast<std::int32_t const &>(w.getvalue()));
        EXPECT_TRUE(t.jlsfree(key, kvn::tid_int4));
    }));
    job.spawn(scripttask_t([](scripttask_t & t) {
        EXPECT_TRUE(t.jlshas(key, kvn::tid_int4));
        EXPECT_TRUE(t.jlsset(key, kvn::union_t(kvn::rvalue_t(std::int32_t(8)))));
        // No walk has passed the job's own context yet.
        EXPECT_EQ(0u, t.getrobin());
        t.yield();
    }));
    runhere(job);
    EXPECT_FALSE(job.lshas(name, kvn::tid_int4));
    // Outside a job there is no store.
    kvn::union_t u(kvn::rvalue_t(std::int32_t(1)));
    scripttask_t outside;
    EXPECT_FALSE(outside.jlsalloc(name, u, false));
    EXPECT_FALSE(outside.yield());
    EXPECT_EQ(0u, outside.getrobin());
}

TEST_F(TaskTest, OnlyATaskThatHasNotStartedCanBeCopied) {
    static pos_t me;
    testjob_t job(0, 0, true);
    me = job.spawn(scripttask_t([](scripttask_t & t) {
        EXPECT_RAISES(kvn::err_active, scripttask_t copy(t));
        // A second handle on the running task cannot make a private copy.
        kvn::task_p other = thejob().gettask(me);
        EXPECT_RAISES(kvn::err_active, other.getobjptr());
        EXPECT_GT(t.getstackspace(), 0u);
        EXPECT_NO_THROW(t.chkstackspace(1024));
        EXPECT_RAISES(kvn::err_noroom, t.chkstackspace(1u << 20));
        journal += 'r';
    }));
    // The job's own copy was made from an unstarted task with a context
    // of its own, so it can be copied.
    scripttask_t const & spawned = static_cast<scripttask_t const &>(*job.gettaskhdl(me));
    scripttask_t copy(spawned);
    EXPECT_EQ(spawned.getstackroom(), copy.getstackroom());
    runhere(job);
    EXPECT_EQ("r", journal);
}

TEST_F(TaskTest, ARealJobThreadRunsItsTasksAndEnds) {
    testjob_t job(0, 0, false);
    job.spawn(steptask_t('A', 1, 2));
    job.spawn(steptask_t('B', 1, 2));
    ASSERT_TRUE(job.execute());
    ASSERT_TRUE(job.join());
    EXPECT_EQ("ABAB", journal);
}

}  // namespace
