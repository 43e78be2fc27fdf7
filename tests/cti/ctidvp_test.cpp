// The worker frame that the line device and the wave device share, run on
// both: a worker whose device does not open, a copy that numbers on from
// the original and carries its queued commands, a device destroyed while
// its worker sleeps, a control that comes just before the idle wait, and a
// copy of a running device that goes.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "cti/ctildv.h"
#include "cti/ctiwav.h"
#include "kvntest.h"
#include "kvnthread.h"
#include "locktest.h"
#include "support/datekit.h"

using namespace kvn;

namespace {

using kvntest::patience;

// What the test devices share: an opening that can be made to fail, a count
// of their ends, and a hold of the worker just before its idle wait.
template <class Device>
class probe_t : public Device {
public:
    probe_t() : Device(0, 3) {}
    // The device part; the probe's own state starts afresh.
    probe_t(probe_t const & other) : Device(other) {}

    std::atomic<bool> initok{true};
    std::atomic<int> tinis{0};
    // Counts the ends too, for a test that outlives the device.
    std::atomic<int> * alsocount = nullptr;
    // When set, the worker's next idle wait opens atwait and holds until
    // release opens; woken opens at every wake of the worker.
    std::atomic<bool> holdnext{false};
    kvn::gate_t atwait, release, woken;
    // When set, the worker's thread stays on after its procedure has
    // returned, until endhold opens; heldtoend tells whether it was let go
    // rather than timed out.
    std::atomic<bool> holdend{false};
    std::atomic<bool> heldtoend{false};
    kvn::gate_t endhold;

    using Device::getnextcmdno;

protected:
    bool opened() { return initok.load(); }
    void ended() {
        ++tinis;
        if (alsocount != nullptr) ++*alsocount;
    }
    void holdhere() {
        if (!holdnext.exchange(false)) return;
        atwait.setopen();
        release.awaitopen(patience);
    }
    void wakeworker() noexcept override {
        Device::wakeworker();
        woken.setopen();
    }
    void threadproc() override {
        Device::threadproc();
        if (holdend.load()) heldtoend = endhold.awaitopen(patience);
    }
};

class linetest_t : public probe_t<linedev_t> {
public:
    linetest_t() = default;
    linetest_t(linetest_t const & other) = default;
    ~linetest_t() noexcept(false) override { haltworker(); }

protected:
    bool linedevinit() override { return opened(); }
    void linedevtini() override { ended(); }
    bool linedevproc(linecmdi_t const &, variant_t const &) override { return true; }
    bool linewaitproc(period_t const & period) override {
        holdhere();
        return linedev_t::linewaitproc(period);
    }
};

class wavetest_t : public probe_t<wavedev_t> {
public:
    wavetest_t() = default;
    wavetest_t(wavetest_t const & other) = default;
    ~wavetest_t() noexcept(false) override { haltworker(); }

protected:
    bool wavedevinit() override { return opened(); }
    void wavedevtini() override { ended(); }
    bool wavedevproc(wavecmd_t const &, variant_t const &) override { return true; }
    std::uint32_t waveidlewait() override {
        holdhere();
        return wavedev_t::waveidlewait();
    }
};

// What a test needs of each device: a command to post, and the number and
// code of each event.
struct lineway_t {
    using device_t = linetest_t;
    using event_t = lineevent_t;
    static constexpr std::uint32_t cmdbeg = lme_cmdbeg;
    static constexpr std::uint32_t ready = lme_ready;
    static bool ping(device_t & d, ucard_t & n) { return d.ping(lid_none, lvalue_t(n)); }
    static ucard_t numberof(event_t const & e) { return e.cmd.cmdno; }
    static bool isworker(event_t const & e) { return e.evclass == lec_message; }
};

struct waveway_t {
    using device_t = wavetest_t;
    using event_t = waveevent_t;
    static constexpr std::uint32_t cmdbeg = wme_cmdbeg;
    static constexpr std::uint32_t ready = wme_ready;
    static bool ping(device_t & d, ucard_t & n) { return d.ping(0, lvalue_t(n)); }
    static ucard_t numberof(event_t const & e) { return e.cmd.cmd.cmdno; }
    static bool isworker(event_t const & e) { return e.evclass == wec_message; }
};

template <class Way>
class DeviceFrame : public ::testing::Test {
protected:
    using device_t = typename Way::device_t;
    using event_t = typename Way::event_t;

    // The numbers of the commands begun up to the first ready.
    static std::vector<ucard_t> begununtilready(device_t & dev) {
        std::vector<ucard_t> begun;
        while (dev.awaitevent(patience)) {
            event_t e;
            if (!dev.fetchevent(e, true) || !Way::isworker(e)) continue;
            if (e.code == Way::ready) return begun;
            if (e.code == Way::cmdbeg) begun.push_back(Way::numberof(e));
        }
        ADD_FAILURE() << "no ready";
        return begun;
    }
};

using ways_t = ::testing::Types<lineway_t, waveway_t>;
TYPED_TEST_SUITE(DeviceFrame, ways_t);

}  // namespace

TYPED_TEST(DeviceFrame, AWorkerWhoseDeviceDoesNotOpenFailsItsStartAndClosesNothing) {
    typename TypeParam::device_t dev;
    dev.initok = false;
    EXPECT_FALSE(dev.control(ctl_start, false));
    EXPECT_TRUE(dev.join(patience));
    typename TypeParam::event_t e;
    EXPECT_FALSE(dev.fetchevent(e, true));
    EXPECT_EQ(0, dev.tinis.load());
}

// The start learns of the failed opening from the worker itself, not from
// the end of its thread: a thread that lingers after its procedure does not
// hold the controller until its acknowledgement time is up.
TYPED_TEST(DeviceFrame, AFailedOpeningEndsTheStartWhileTheThreadLingers) {
    typename TypeParam::device_t dev;
    dev.setackperiod(period_t(40, itv_second));
    dev.initok = false;
    dev.holdend = true;
    EXPECT_FALSE(dev.control(ctl_start, false));
    dev.endhold.setopen();
    EXPECT_TRUE(dev.join(patience));
    EXPECT_TRUE(dev.heldtoend.load());
    EXPECT_EQ(0, dev.tinis.load());
}

TYPED_TEST(DeviceFrame, ACopyNumbersOnAndRunsTheCommandsQueuedBeforeIt) {
    typename TypeParam::device_t dev;
    ucard_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(TypeParam::ping(dev, a));
    ASSERT_TRUE(TypeParam::ping(dev, b));
    typename TypeParam::device_t copy(dev);
    EXPECT_FALSE(copy.hasstarted());
    ASSERT_TRUE(TypeParam::ping(copy, c));
    EXPECT_EQ(b + 1, c);
    // The original numbers on by itself, the copy's command not counted.
    EXPECT_EQ(b + 1, dev.getnextcmdno());

    ASSERT_TRUE(copy.control(ctl_start, false));
    EXPECT_EQ((std::vector<ucard_t>{a, b, c}), this->begununtilready(copy));
    ASSERT_TRUE(copy.control(ctl_stop, false));
    ASSERT_TRUE(copy.join(patience));
    EXPECT_EQ(1, copy.tinis.load());
    // The original's queue is its own: its worker runs its two.
    ASSERT_TRUE(dev.control(ctl_start, false));
    EXPECT_EQ((std::vector<ucard_t>{a, b}), this->begununtilready(dev));
}

TYPED_TEST(DeviceFrame, ADeviceDestroyedWhileItsWorkerSleepsStopsIt) {
    std::atomic<int> ended{0};
    auto dev = std::make_unique<typename TypeParam::device_t>();
    dev->alsocount = &ended;
    ASSERT_TRUE(dev->control(ctl_start, false));
    this->begununtilready(*dev);
    // The destructor stops and joins the worker, whose idle sleep would
    // last ten seconds, while the device's own end is still there to run.
    dev.reset();
    EXPECT_EQ(1, ended.load());
}

// A wake whose post the worker lowers as it goes to sleep (it came between
// the worker's look at its queue and its wait) is still acknowledged at
// once: the worker sees the request it has not looked at and goes back to
// the top of its loop instead of sleeping out its idle time, which would
// hold the controller for its whole acknowledgement period.
TYPED_TEST(DeviceFrame, AWakeJustBeforeTheIdleWaitIsAcknowledgedAtOnce) {
    typename TypeParam::device_t dev;
    constexpr double ackms = 20000;
    dev.setackperiod(period_t(ackms, itv_millisec));
    dev.holdnext = true;
    ASSERT_TRUE(dev.control(ctl_start, false));
    ASSERT_TRUE(dev.atwait.awaitopen(patience));
    dev.woken.setclose();
    bool woke = false;
    double took = ackms;
    kvntest::threadrun_t controller([&] { took = locktest::timed([&] { woke = dev.control(ctl_wake, false); }); });
    ASSERT_TRUE(controller.start());
    ASSERT_TRUE(dev.woken.awaitopen(patience));
    dev.release.setopen();
    ASSERT_TRUE(controller.join(period_t(2 * ackms, itv_millisec)));
    EXPECT_TRUE(woke);
    EXPECT_LT(took, ackms / 2);
    EXPECT_TRUE(dev.control(ctl_stop, false));
    EXPECT_TRUE(dev.join(patience));
}

// A copy made while the worker runs shares its thread but does not own it:
// the copy going leaves the original's worker running.
TYPED_TEST(DeviceFrame, ACopyOfARunningDeviceGoesWithoutEndingItsWorker) {
    typename TypeParam::device_t dev;
    ASSERT_TRUE(dev.control(ctl_start, false));
    this->begununtilready(dev);
    { typename TypeParam::device_t const copy(dev); }
    ucard_t n = 0;
    ASSERT_TRUE(TypeParam::ping(dev, n));
    EXPECT_EQ((std::vector<ucard_t>{n}), this->begununtilready(dev));
    EXPECT_EQ(0, dev.tinis.load());
    EXPECT_TRUE(dev.control(ctl_stop, false));
    EXPECT_TRUE(dev.join(patience));
    EXPECT_EQ(1, dev.tinis.load());
}
