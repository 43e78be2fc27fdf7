// Threads when the system refuses: a start that fails starts nothing and
// leaves the thread object cold and able to start later; priorities the
// system will not tell or set are answered as failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <functional>

#include "adt/system/adtthd.h"
#include "faultkit.h"
#include "posix/osbody.h"

using namespace kvn;
using kvntest::syscallfault_t;

namespace {

using ThreadFault = kvntest::faulttest_t;

// A library thread that runs one function.
class worker_t : public thread_t {
public:
    worker_t(std::uint32_t stacksize, std::function<void()> f) : thread_t(stacksize, 0, false), f_(std::move(f)) {}
    ~worker_t() override { join(); }
    void threadproc() override { f_(); }

private:
    std::function<void()> f_;
};

std::atomic<int> ran{0};
void countrun(void *) { ++ran; }

}  // namespace

// Each step of a start can be refused; none starts a thread, and the
// attributes made on the way are given back.
TEST_F(ThreadFault, AStartTheSystemRefusesStartsNothing) {
    struct row_t {
        char const * call;
        int error;
        std::uint32_t stacksize;  // 0 leaves the stack size unset
        std::uint32_t destroys;   // attribute objects destroyed afterwards
    } const rows[] = {
        {"pthread_attr_init", ENOMEM, 0, 0},
        {"pthread_attr_setstacksize", EINVAL, 1 << 20, 1},
        {"pthread_create", EAGAIN, 0, 1},
        {"pthread_create", EAGAIN, 1 << 20, 1},
    };
    for (auto const & row : rows) {
        ran = 0;
        syscallfault_t const destroyed("pthread_attr_destroy", 0, 0);
        {
            syscallfault_t const refuse(row.call, row.error);
            EXPECT_FALSE(os::threadstart(row.stacksize, &countrun, nullptr)) << row.call;
            EXPECT_EQ(1u, refuse.calls()) << row.call;
        }
        EXPECT_EQ(row.destroys, destroyed.calls()) << row.call;
        EXPECT_EQ(0, ran.load()) << row.call;
    }
}

// execute() answers false when its thread cannot be started; the object is
// cold, runs nothing, and starts once the system allows it.
TEST_F(ThreadFault, ExecuteAnswersFalseWhenTheThreadCannotStart) {
    for (char const * call : {"pthread_create", "pthread_attr_init", "pthread_attr_setstacksize"}) {
        std::atomic<int> runs{0};
        worker_t w(64 * 1024, [&runs] { ++runs; });
        {
            syscallfault_t const refuse(call, EAGAIN);
            EXPECT_FALSE(w.execute()) << call;
        }
        EXPECT_TRUE(w.iscold()) << call;
        EXPECT_EQ(0u, w.getosid()) << call;
        EXPECT_TRUE(w.join()) << call;
        EXPECT_EQ(0, runs.load()) << call;
        ASSERT_TRUE(w.execute()) << call;
        ASSERT_TRUE(w.join()) << call;
        EXPECT_EQ(1, runs.load()) << call;
    }
}

// The priority the system cannot tell reads as 0 (and the body says false);
// one the system refuses to set is false and changes nothing.
TEST_F(ThreadFault, APriorityTheSystemRefusesIsAFailure) {
    bool lowered = false, told = true, set = true;
    std::int32_t before = 0, untold = -1, after = 0;
    std::int32_t priority = 99;
    worker_t w(0, [&] {
        // A lower priority (a higher nice value) needs no privilege.
        lowered = w.setpriority(5);
        before = w.getpriority();
        {
            syscallfault_t const tell("getpriority", ESRCH);
            told = os::threadgetpriority(os::threadid(), priority);
            untold = w.getpriority();
        }
        {
            syscallfault_t const change("setpriority", EACCES);
            set = w.setpriority(7);
        }
        after = w.getpriority();
    });
    ASSERT_TRUE(w.execute());
    ASSERT_TRUE(w.join());
    ASSERT_TRUE(lowered);
    EXPECT_EQ(5, before);
    EXPECT_FALSE(told);
    EXPECT_EQ(99, priority);
    EXPECT_EQ(0, untold);
    EXPECT_FALSE(set);
    EXPECT_EQ(5, after);
}
