// The worker frame that the line device and the wave device share, run on
// both: a worker whose device does not open, a copy that numbers on from
// the original and carries its queued commands, and a device destroyed
// while its worker sleeps.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "cti/ctildv.h"
#include "cti/ctiwav.h"
#include "kvntest.h"

using namespace kvn;

namespace {

period_t const patience(20, itv_second);

// Devices whose opening can be made to fail and whose executor succeeds.
class linetest_t : public linedev_t {
public:
    linetest_t() : linedev_t(0, 3) {}
    linetest_t(linetest_t const & other) : linedev_t(other) {}
    ~linetest_t() noexcept(false) override { haltworker(); }

    std::atomic<bool> initok{true};
    std::atomic<int> tinis{0};
    // Counts the ends too, for a test that outlives the device.
    std::atomic<int> * alsocount = nullptr;

    using linedev_t::getnextcmdno;

protected:
    bool linedevinit() override { return initok.load(); }
    void linedevtini() override {
        ++tinis;
        if (alsocount != nullptr) ++*alsocount;
    }
    bool linedevproc(linecmdi_t const &, variant_t const &) override { return true; }
};

class wavetest_t : public wavedev_t {
public:
    wavetest_t() : wavedev_t(0, 3) {}
    wavetest_t(wavetest_t const & other) : wavedev_t(other) {}
    ~wavetest_t() noexcept(false) override { haltworker(); }

    std::atomic<bool> initok{true};
    std::atomic<int> tinis{0};
    // Counts the ends too, for a test that outlives the device.
    std::atomic<int> * alsocount = nullptr;

    using wavedev_t::getnextcmdno;

protected:
    bool wavedevinit() override { return initok.load(); }
    void wavedevtini() override {
        ++tinis;
        if (alsocount != nullptr) ++*alsocount;
    }
    bool wavedevproc(wavecmd_t const &, variant_t const &) override { return true; }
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
