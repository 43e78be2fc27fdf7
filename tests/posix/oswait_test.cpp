// The waits of the platform layer that have a time limit: under a storm of
// handled signals every one of them still ends at its limit, neither
// restarting it after each interruption nor cutting it short; a clock or a
// wait the system refuses ends the wait at once as a failure.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <thread>

#include "faultkit.h"
#include "kvnthread.h"
#include "posix/osbody.h"

using namespace kvn;
using kvntest::syscallfault_t;

namespace {

constexpr std::uint64_t millisecond = 1000000u;

std::atomic<std::uint32_t> handled{0};

extern "C" void onstorm(int) { handled.fetch_add(1, std::memory_order_relaxed); }

// Milliseconds that f takes.
double timed(std::function<void()> const & f) {
    auto const start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// While it lives, another thread sends the calling thread a handled,
// harmless signal every fifth of a millisecond, for at most a few seconds:
// a wait that began its limit again after each one would outlast the storm.
class storm_t {
public:
    static constexpr int number = SIGUSR2;
    static constexpr auto longest = std::chrono::seconds(5);

    storm_t()
        : target_(os::threadid()), before_(std::signal(number, onstorm)), sender_([this] {
              auto const until = std::chrono::steady_clock::now() + longest;
              while (!stop_ && std::chrono::steady_clock::now() < until) {
                  if (os::threadsignal(target_, number)) sent_.fetch_add(1, std::memory_order_relaxed);
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          }) {
        EXPECT_NE(SIG_ERR, before_);
        handled = 0;
        EXPECT_TRUE(sender_.start());
    }
    ~storm_t() {
        stop_ = true;
        sender_.join();
        std::signal(number, before_);
    }
    storm_t(storm_t const &) = delete;
    storm_t & operator=(storm_t const &) = delete;

    std::uint32_t sent() const { return sent_.load(); }

private:
    std::uint32_t const target_;
    void (*const before_)(int);
    std::atomic<bool> stop_{false};
    std::atomic<std::uint32_t> sent_{0};
    kvntest::threadrun_t sender_;
};

// A pipe with nothing in it and its writer still there: nothing it waits
// for ever comes.
class QuietPipe : public kvntest::faulttest_t {
protected:
    void SetUp() override { ASSERT_TRUE(os::pipemake(readfd_, writefd_)); }
    void TearDown() override {
        kvntest::faulttest_t::TearDown();
        os::fileclose(readfd_);
        os::fileclose(writefd_);
    }
    int readfd_ = -1;
    int writefd_ = -1;
};

// A child that outlives every wait of these tests, killed and reaped at the
// end.
class sleeper_t {
public:
    sleeper_t() {
        os::spawnreq_t req;
        req.file = "/bin/sleep";
        req.args = {"sleep", "30"};
        req.nullstdio = true;
        EXPECT_EQ(0, os::procspawn(req, out_));
    }
    ~sleeper_t() {
        if (out_.pidfd < 0) return;
        os::prockill(out_.pidfd);
        os::procend_t end;
        os::procwait(out_.pidfd, ~std::uint64_t(0), end);
        os::fileclose(out_.pidfd);
    }
    sleeper_t(sleeper_t const &) = delete;
    sleeper_t & operator=(sleeper_t const &) = delete;
    int pidfd() const { return out_.pidfd; }

private:
    os::spawnout_t out_;
};

}  // namespace

TEST_F(QuietPipe, EveryWaitEndsAtItsLimitUnderAStormOfSignals) {
    sleeper_t const child;
    ASSERT_GE(child.pidfd(), 0);
    constexpr std::uint64_t limitms = 300;
    constexpr std::uint64_t limit = limitms * millisecond;
    struct row_t {
        char const * name;
        std::function<bool()> wait;  // true when it found what it waited for
    } const rows[] = {
        {"pipe", [&] { return os::pipewaitread(readfd_, limit); }},
        {"process",
         [&] {
             os::procend_t end;
             return os::procwait(child.pidfd(), limit, end) != 0;
         }},
        {"terminal", [&] { return os::termwait(readfd_, false, limit); }},
        {"socket", [&] { return os::sockwait(readfd_, 1, limit) != 0; }},
        {"console", [&] { return os::conwait(readfd_, limit); }},
        {"console signals", [&] { return os::sigready(limit); }},
        {"nap",
         [&] {
             os::threadnap(limit);
             return false;
         }},
    };
    for (row_t const & row : rows) {
        SCOPED_TRACE(row.name);
        storm_t const storm;
        bool found = true;
        double const took = timed([&] { found = row.wait(); });
        EXPECT_FALSE(found);
        EXPECT_GE(took, double(limitms) - 1);
        // Well short of the storm's length: the limit was not begun again.
        EXPECT_LT(took, double(limitms) + 2000);
        // The wait was interrupted, often.
        EXPECT_GT(handled.load(), 10u) << storm.sent() << " sent";
    }
}

// What the wait looks for still ends it at once under the storm.
TEST_F(QuietPipe, AWaitUnderAStormOfSignalsStillSeesItsDescriptor) {
    ASSERT_EQ(1, os::pipewrite(writefd_, "x", 1));
    storm_t const storm;
    EXPECT_TRUE(os::pipewaitread(readfd_, 30000 * millisecond));
    EXPECT_TRUE(os::termwait(readfd_, false, 30000 * millisecond));
    EXPECT_EQ(1u, os::sockwait(readfd_, 1, 30000 * millisecond));
}

// A clock that cannot be read leaves no deadline to keep, and a wait the
// system refuses ends: either fails the wait at once rather than waiting
// out a limit it cannot keep. An interruption and a clock refused after it
// end the wait the same way.
TEST_F(QuietPipe, ARefusedClockOrWaitFailsTheWaitAtOnce) {
    struct row_t {
        char const * call;
        int error;
        std::uint32_t fail;
        std::uint32_t pass;
    } const rows[] = {
        {"clock_gettime", EINVAL, syscallfault_t::always, 0},
        {"ppoll", EBADF, syscallfault_t::always, 0},
    };
    for (row_t const & row : rows) {
        SCOPED_TRACE(row.call);
        syscallfault_t const refuse(row.call, row.error, row.fail, row.pass);
        double const took = timed([&] { EXPECT_FALSE(os::pipewaitread(readfd_, 20000 * millisecond)); });
        EXPECT_LT(took, 10000.0);
        EXPECT_EQ(1u, refuse.calls());
    }
    syscallfault_t const interrupt("ppoll", EINTR, 1);
    syscallfault_t const noclock("clock_gettime", EINVAL, syscallfault_t::always, 1);
    EXPECT_FALSE(os::termwait(readfd_, false, 20000 * millisecond));
    EXPECT_EQ(1u, interrupt.calls());
    EXPECT_EQ(2u, noclock.calls());
}

// A wait with no limit has no deadline and never reads the clock; an
// interruption only makes it look again.
TEST_F(QuietPipe, AWaitWithoutALimitNeedsNoClock) {
    ASSERT_EQ(1, os::pipewrite(writefd_, "x", 1));
    syscallfault_t const noclock("clock_gettime", EINVAL);
    syscallfault_t const interrupt("ppoll", EINTR, 3);
    EXPECT_TRUE(os::pipewaitread(readfd_, ~std::uint64_t(0)));
    EXPECT_EQ(4u, interrupt.calls());
    EXPECT_EQ(0u, noclock.calls());
}
