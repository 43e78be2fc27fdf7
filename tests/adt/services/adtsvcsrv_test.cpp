// The per-client server on its own: what it keeps from its client's
// information, its flags and time-outs, its queue and the limit on it, the
// ways its loop ends (stopped, cancelled, done, idle), that a server whose
// loop has ended takes no connection, and its copies.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "adt/services/adtsvc.h"
#include "kvntest.h"
#include "locktest.h"
#include "support/datekit.h"
#include "svckit.h"

namespace {

using namespace std::chrono_literals;
using kvn::period_t;
using kvn::server_t;
using kvn::serverinfo_t;
using kvn::stream_p;
using kvntest::millis;
using svckit::text;

// A stream handle over a terminal that is never opened: a connection as
// the queue holds it.
stream_p unopened() { return stream_p(kvn::stream_t(kvn::terminal_p(kvn::csockterm_t(), true), 0), true); }

// A server whose loop takes each queued connection as its current one and
// serves nothing; it counts its turns and can mark itself done.
class probesvr_t : public server_t {
public:
    probesvr_t() = default;
    explicit probesvr_t(serverinfo_t const & info) : server_t(info) {}
    // The server part; the probe's counters start afresh.
    probesvr_t(probesvr_t const & other) : server_t(other) {}
    ~probesvr_t() noexcept(false) override {
        if (ishot()) {
            control(kvn::ctl_kill, true);
            join();
        }
    }

    using server_t::getdateline;
    using server_t::getdone;
    using server_t::getflags;
    using server_t::getitimeo;
    using server_t::getqueued;
    using server_t::getrtimeo;
    using server_t::idleleft;
    using server_t::isquiescent;
    using server_t::setdateline;
    using server_t::setdone;
    using server_t::setflags;
    using server_t::setflagsonoff;
    using server_t::setitimeo;

    std::atomic<std::uint32_t> turns{0};
    std::atomic<std::uint32_t> doneafter{0};
    svckit::signal_t running;

protected:
    bool pullclient() override {
        stream_p s;
        if (!dequeue(true, s)) return false;
        current = s;
        return true;
    }
    bool pullrequest() override {
        std::uint32_t const n = ++turns;
        running.add();
        if (doneafter != 0 && n >= doneafter) setdone(true);
        return false;
    }

private:
    stream_p current;
};

serverinfo_t serverinfofor(std::uint32_t id, stream_p const & stream) {
    serverinfo_t info;
    info.id = id;
    info.peerid = text("//127.0.0.1");
    info.stream = stream;
    info.peer = svckit::loopback(4321);
    return info;
}

TEST(Server, AServerForAClientHoldsItsConnectionAndItsIdentity) {
    stream_p const s = unopened();
    probesvr_t svr(serverinfofor(7, s));
    EXPECT_EQ(7u, svr.getsvrid());
    EXPECT_TRUE(svr.getpeerid() == text("//127.0.0.1"));
    EXPECT_TRUE(svr.getpeerad(kvn::adi_host | kvn::adi_port).getfulltext() ==
                svckit::loopback(4321).getpath(kvn::adi_host | kvn::adi_port).getfulltext());
    std::vector<stream_p> queued;
    svr.getqueued(queued);
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(s.getobjhdl(), queued[0].getobjhdl());
    EXPECT_EQ(kvn::tid_server, svr.getvt());
    EXPECT_FALSE(svr.isretired());
    EXPECT_TRUE(svr.getrejoin());
}

TEST(Server, TimeOutsHaveTheirDefaults) {
    EXPECT_DOUBLE_EQ(30.0, server_t::getstdrtimeo().getvalueas(kvn::itv_second));
    EXPECT_DOUBLE_EQ(30.0, server_t::getstditimeo().getvalueas(kvn::itv_minute));
    probesvr_t svr;
    EXPECT_DOUBLE_EQ(30.0, svr.getrtimeo().getvalueas(kvn::itv_second));
    EXPECT_DOUBLE_EQ(30.0, svr.getitimeo().getvalueas(kvn::itv_minute));
    EXPECT_EQ(kvn::mqueue_t::nolimit, svr.getqueuelimit());
}

TEST(Server, FlagsSetAndClearByMask) {
    probesvr_t svr;
    EXPECT_EQ(0u, svr.getflags());
    svr.setflags(0x2, true);
    EXPECT_TRUE(svr.getflags(0x3));
    EXPECT_FALSE(svr.getdone());
    svr.setdone(true);
    EXPECT_EQ(0x3u, svr.getflags());
    svr.setflagsonoff(0x4, 0x1);
    EXPECT_EQ(0x6u, svr.getflags());
    EXPECT_FALSE(svr.getdone());
    svr.setflags(0x6, false);
    EXPECT_FALSE(svr.getflags(0x7));
}

TEST(Server, TheQueueLimitRefusesWithoutWaiting) {
    probesvr_t svr;
    svr.setqueuelimit(2);
    EXPECT_TRUE(svr.enqueue(unopened()));
    EXPECT_TRUE(svr.enqueue(unopened()));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(svr.enqueue(unopened()));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(svr.cancelqueue());
    svr.setqueuelimit(10);
    EXPECT_FALSE(svr.enqueue(unopened()));
}

TEST(Server, ActivityIsRecordedAndAgesIntoIdleness) {
    probesvr_t svr;
    EXPECT_FALSE(svr.isquiescent(period_t(1.0, kvn::itv_minute)));
    EXPECT_TRUE(svr.isquiescent(millis(0)));
    kvn::dateline_t const before = svr.getdateline();
    std::this_thread::sleep_for(20ms);
    svr.setdateline(true, false);
    kvn::dateline_t const after = svr.getdateline();
    EXPECT_TRUE(after.getadate().comparewith(before.getadate()).gt());
    EXPECT_TRUE(after.getmdate().comparewith(before.getmdate()).eq());
    double const left = svr.idleleft(period_t(1.0, kvn::itv_minute)).getvalueas(kvn::itv_millisec);
    EXPECT_GT(left, 50000.0);
    EXPECT_LE(left, 60000.0);
    EXPECT_DOUBLE_EQ(0.0, svr.idleleft(millis(0)).getvalueas(kvn::itv_millisec));
}

// However the loop is told to end, a server waiting for its client's next
// connection (with the default half hour) ends at once, and takes no
// connection from then on.
TEST(Server, AWaitingServerEndsAtOnceWhenToldTo) {
    enum class how_t { stop, kill, cancel };
    for (how_t how : {how_t::stop, how_t::kill, how_t::cancel}) {
        SCOPED_TRACE(int(how));
        probesvr_t svr(serverinfofor(1, unopened()));
        ASSERT_TRUE(svr.control(kvn::ctl_start, false));
        ASSERT_TRUE(svr.running.await(1));
        auto const start = std::chrono::steady_clock::now();
        switch (how) {
            case how_t::stop:
                EXPECT_TRUE(svr.control(kvn::ctl_stop, false));
                break;
            case how_t::kill:
                EXPECT_TRUE(svr.control(kvn::ctl_kill, false));
                break;
            case how_t::cancel:
                EXPECT_TRUE(svr.cancelqueue());
                break;
        }
        EXPECT_TRUE(svr.join());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_TRUE(svr.isretired());
        EXPECT_FALSE(svr.enqueue(unopened()));
    }
}

// A server waiting for its client's next connection takes a pause and a
// resume as its loop does anywhere: each is acknowledged, and the loop goes on
// after the resume.
TEST(Server, AWaitingServerTakesAPauseAndAResume) {
    probesvr_t svr(serverinfofor(1, unopened()));
    ASSERT_TRUE(svr.control(kvn::ctl_start, false));
    ASSERT_TRUE(svr.running.await(1));
    EXPECT_TRUE(svr.control(kvn::ctl_pause, false));
    EXPECT_TRUE(svr.haspaused());
    std::uint32_t const turns = svr.turns;
    EXPECT_TRUE(svr.control(kvn::ctl_resume, false));
    EXPECT_TRUE(svr.running.await(turns + 1));
    EXPECT_TRUE(svr.control(kvn::ctl_stop, false));
    EXPECT_TRUE(svr.join());
}

// The start waits for the acknowledgement while the server sets up, and the
// set-up then fails: the start answers false at once, so the service that
// starts it is not held for the acknowledgement time.
TEST(Server, AStartWaitingWhileTheSetUpFailsAnswersAtOnce) {
    struct heldsvr_t : probesvr_t {
        using probesvr_t::probesvr_t;
        using server_t::getackgate;
        kvn::gate_t atinit;
        kvn::gate_t initgo;
        bool serverinit() override {
            atinit.setopen();
            initgo.awaitopen();
            return false;
        }
    } svr(serverinfofor(1, unopened()));
    constexpr double ackms = 20000;
    svr.setackperiod(millis(ackms));
    bool got = true;
    double took = 0;
    locktest::runner_t controller([&] { took = locktest::timed([&] { got = svr.control(kvn::ctl_start, false); }); });
    ASSERT_TRUE(controller.start());
    ASSERT_TRUE(svr.atinit.awaitopen(millis(20000)));
    ASSERT_TRUE(locktest::sleeping(svr.getackgate(), 1));
    svr.initgo.setopen();
    controller.join();
    EXPECT_FALSE(got);
    EXPECT_LT(took, ackms / 2);
    EXPECT_TRUE(svr.join());
    EXPECT_TRUE(svr.isretired());
}

TEST(Server, AConnectionWhileItWaitsKeepsTheServerGoing) {
    probesvr_t svr(serverinfofor(1, unopened()));
    ASSERT_TRUE(svr.control(kvn::ctl_start, false));
    ASSERT_TRUE(svr.running.await(1));
    std::uint32_t const turns = svr.turns;
    ASSERT_TRUE(svr.enqueue(unopened()));
    EXPECT_TRUE(svr.running.await(turns + 1));
    EXPECT_TRUE(svr.ishot());
    EXPECT_TRUE(svr.control(kvn::ctl_stop, false));
    EXPECT_TRUE(svr.join());
}

TEST(Server, MarkingItselfDoneEndsTheLoopAfterThatTurn) {
    probesvr_t svr(serverinfofor(1, unopened()));
    svr.doneafter = 3;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(svr.enqueue(unopened()));
    // The run may be over before the start looks for its acknowledgement:
    // it heard the start all the same.
    EXPECT_TRUE(svr.control(kvn::ctl_start, false));
    EXPECT_TRUE(svr.join());
    EXPECT_EQ(3u, svr.turns.load());
    EXPECT_TRUE(svr.isretired());
}

TEST(Server, NoConnectionWithinTheInputTimeOutEndsTheServer) {
    probesvr_t svr(serverinfofor(1, unopened()));
    svr.setitimeo(millis(100));
    auto const start = std::chrono::steady_clock::now();
    ASSERT_TRUE(svr.control(kvn::ctl_start, false));
    EXPECT_TRUE(svr.join());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
    EXPECT_TRUE(svr.isretired());
}

TEST(Server, WithoutRejoiningItEndsAsSoonAsItsClientIsGone) {
    probesvr_t svr(serverinfofor(1, unopened()));
    svr.setrejoin(false);
    EXPECT_TRUE(svr.control(kvn::ctl_start, false));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_TRUE(svr.join());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// A server class that does not serve raises at its first turn; its loop
// ends and nothing is left running.
TEST(Server, ABaseServerEndsAtItsFirstTurn) {
    server_t svr(serverinfofor(1, unopened()));
    svr.setackperiod(millis(1000));
    svr.control(kvn::ctl_start, false);
    EXPECT_TRUE(svr.join());
    EXPECT_TRUE(svr.isretired());
}

TEST(Server, ACopyHasTheQueueAndItsOwnLocks) {
    probesvr_t svr(serverinfofor(3, unopened()));
    svr.setphrase(text("brisk"));
    svr.setflags(0x8, true);
    probesvr_t copy(svr);
    EXPECT_EQ(3u, copy.getsvrid());
    EXPECT_TRUE(copy.getphrase() == text("brisk"));
    EXPECT_TRUE(copy.getflags(0x8));
    std::vector<stream_p> queued;
    copy.getqueued(queued);
    EXPECT_EQ(1u, queued.size());
    // The copy's queue is its own.
    EXPECT_TRUE(copy.cancelqueue());
    EXPECT_TRUE(svr.enqueue(unopened()));
    EXPECT_TRUE(server_t::compare(svr, svr).eq());
}

TEST(Server, MakesAServerOfItsClassForAClient) {
    server_t prototype;
    kvn::server_p const made = prototype.createinstance(serverinfofor(5, unopened()));
    ASSERT_TRUE(made.isnotnil());
    EXPECT_EQ(kvn::tid_server, made->getvt());
    EXPECT_EQ(5u, made->getsvrid());
    EXPECT_TRUE(made.isaliased());
}

}  // namespace
