// What the voice-modem tests share: a modem whose dialogue routines the test
// drives itself on its own thread, quick clocks, and the events of a device
// up to a given one.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cti/ctimod.h"
#include "modemkit.h"
#include "support/datekit.h"

namespace ctitest {

using namespace kvn;

inline string_t text(char const * s) { return strhdl_t::init(s, 1, 0); }
inline string_t bytes(std::string const & s) {
    return s.empty() ? string_t() : string_t(strhdl_t(s.data(), 1, std::uint32_t(s.size())));
}
inline std::string plain(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i));
    return out;
}

using kvntest::patience;

// The clocks of a test: DTR pauses of a millisecond, no pause after a
// command, a reply time-out of a few seconds (shorter where a test waits it
// out).
template <class M>
void quick(M & m, std::uint32_t replyms = 4000) {
    m.setdtrpause(1);
    m.setreplytimeout(replyms);
    m.setperiodvalue(lpe_cmdpause, 0);
    m.setperiodvalue(lpe_droppause, 0);
}

// A voice modem (or chip device) on a port whose routines the test calls
// on its own thread, without a worker.
template <class M = vmodem_t>
class direct_t : public M {
public:
    explicit direct_t(std::uint32_t port) : M(0, port) { quick(*this); }
    ~direct_t() noexcept(false) override { this->haltworker(); }

    using M::acceptdle;
    using M::attachterminal;
    using M::awaitvoiceend;
    using M::cmdgett;
    using M::cmdgetv;
    using M::cmdgetvls;
    using M::cmdgetvp;
    using M::cmdgetxv;
    using M::cmdsett;
    using M::cmdsetv;
    using M::cmdsetvls;
    using M::cmdsetvp;
    using M::cmdsetxv;
    using M::cmdswapvls;
    using M::finicmd;
    using M::getcallinfo;
    using M::getcommand;
    using M::info;
    using M::initcmd;
    using M::inputwaiting;
    using M::isrelayowner;
    using M::isvalid;
    using M::linedevinit;
    using M::linedevtini;
    using M::lineidleproc;
    using M::outcmd;
    using M::readch;
    using M::readln;
    using M::readstr;
    using M::respmatch;
    using M::setflags;
    using M::stream;
    using M::writech;
    using M::writechdone;
    using M::writestr;
};

// Every event queued now.
inline std::vector<lineevent_t> drain(linedev_t & dev) {
    std::vector<lineevent_t> out;
    lineevent_t e;
    while (dev.fetchevent(e, true)) out.push_back(e);
    return out;
}

// The events up to and including the first of class cls and code code.
inline std::vector<lineevent_t> until(linedev_t & dev, lineevecl_t cls, std::uint32_t code) {
    std::vector<lineevent_t> seen;
    for (;;) {
        if (!dev.awaitevent(patience)) {
            ADD_FAILURE() << "no event " << code << " of class " << cls;
            return seen;
        }
        lineevent_t e;
        if (!dev.fetchevent(e, true)) continue;
        seen.push_back(e);
        if (e.evclass == cls && e.code == code) return seen;
    }
}

inline bool has(std::vector<lineevent_t> const & events, lineevecl_t cls, std::uint32_t code) {
    for (lineevent_t const & e : events)
        if (e.evclass == cls && e.code == code) return true;
    return false;
}

// A worker over the simulator, started; the events of its start drained.
class workertest_t : public ::testing::Test {
protected:
    explicit workertest_t(vmsim::profile_t const & profile = vmsim::profile_t::generic()) : kit(profile) {}
    void SetUp() override {
        ASSERT_TRUE(kit.ok());
        quick(modem, 3000);
        modem.setackperiod(period_t(5, itv_second));
        ASSERT_TRUE(modem.control(ctl_start, false));
        until(modem, lec_message, lme_ready);
    }
    void TearDown() override {
        modem.control(ctl_stop, false);
        modem.join(patience);
    }
    // Posts the command that post makes and answers the events up to its
    // end message.
    template <class Post>
    std::vector<lineevent_t> run(Post && post) {
        ucard_t n = 0;
        EXPECT_TRUE(post(lvalue_t(n)));
        std::vector<lineevent_t> seen = until(modem, lec_message, lme_cmdend);
        for (lineevent_t const & e : seen) EXPECT_EQ(n, e.cmd.cmdno);
        // The worker reports ready once its queue is empty again.
        until(modem, lec_message, lme_ready);
        return seen;
    }
    static variant_t const * successof(std::vector<lineevent_t> const & seen) {
        for (lineevent_t const & e : seen)
            if (e.evclass == lec_message && e.code == lme_cmdsucc) return &e.data;
        return nullptr;
    }

    kvntest::modemkit_t kit;
    std::unique_ptr<vmodem_t> held = std::make_unique<vmodem_t>(0, kit.port());
    vmodem_t & modem = *held;
};

// The word at index i of the list, which must hold one there.
inline std::uint32_t checkedwordat(variant_t const & v, std::uint32_t i) {
    xword_t w = 0;
    EXPECT_TRUE(v.getvalueat(i, lvalue_t(w), true));
    return w;
}

}  // namespace ctitest
