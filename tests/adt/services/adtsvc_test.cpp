// The listening service over loopback: where it listens, when it refuses to
// start, how it tells clients apart and numbers its servers, what it refuses
// (a full queue, the bound on servers, a server that cannot be made), how an
// idle server ends and leaves the list, stopping servers that do not stop
// when told, running again after an exception, and making servers through
// the registry.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adt/services/adtsvc.h"
#include "kvntest.h"
#include "locktest.h"
#include "prockit.h"
#include "svckit.h"

namespace {

using namespace std::chrono_literals;
using svckit::client_t;
using svckit::echolet_t;
using svckit::echosvc_t;
using svckit::text;

using ServiceTest = svckit::servicetest_t;

// A service that only the base class's hooks drive.
class plainsvc_t : public kvn::service_t {
public:
    plainsvc_t() = default;
    plainsvc_t(kvn::typeid_t type, kvn::serviceinfo_t const & info) : kvn::service_t(type, info) {}
    ~plainsvc_t() noexcept(false) override {
        if (ishot()) {
            control(kvn::ctl_stop, false);
            join();
        }
    }
    using kvn::service_t::createserver;
    using kvn::service_t::makeserver;
};

TEST_F(ServiceTest, ListensOnLoopbackWhenItsSocketAsksForEveryAddress) {
    echosvc_t svc;
    ASSERT_TRUE(svc.begin());
    ASSERT_TRUE(svc.runs.await(1));
    EXPECT_EQ("127.0.0.1", svc.host());
    EXPECT_NE(0, svc.port());
    client_t c(svc.port());
    ASSERT_TRUE(c.connected());
    EXPECT_TRUE(c.echoes("hello"));
    EXPECT_TRUE(svc.finish());
}

TEST_F(ServiceTest, ANamedBindHostTakesThePlaceOfTheLoopbackAddress) {
    echosvc_t svc;
    svc.setbindhost(text("127.0.0.2"));
    EXPECT_TRUE(svc.getbindhost() == text("127.0.0.2"));
    ASSERT_TRUE(svc.begin());
    EXPECT_EQ("127.0.0.2", svc.host());
    client_t c(svc.port(), 5000, "127.0.0.2");
    EXPECT_TRUE(c.echoes("there"));
    EXPECT_TRUE(svc.finish());
}

// A service refused at its start answers so at once and leaves nothing
// running: one without a socket, and one whose server class is not one.
TEST_F(ServiceTest, AServiceThatCannotRunFailsItsStart) {
    struct {
        char const * name;
        kvn::typeid_t type;
    } const cases[] = {
        {"no socket", kvn::tid_none},
        {"an unregistered number", kvn::typeid_t(3400)},
        {"a class that is no server", kvn::tid_string},
        {"a handle of a server class", kvn::tid_servlet_p},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<kvn::service_t> svc;
        if (c.type == kvn::tid_none)
            svc = std::make_unique<plainsvc_t>();
        else
            svc = std::make_unique<echosvc_t>(kvn::pmd_none, c.type);
        svc->setackperiod(kvn::period_t(1000.0, kvn::itv_millisec));
        auto const start = std::chrono::steady_clock::now();
        EXPECT_FALSE(svc->control(kvn::ctl_start, false));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_TRUE(svc->join());
        EXPECT_TRUE(svc->iscold());
    }
}

// The start waits for the acknowledgement while the service sets up, and
// the set-up then fails: the start answers false at once, not after the
// acknowledgement time.
TEST_F(ServiceTest, AStartWaitingWhileTheSetUpFailsAnswersAtOnce) {
    struct heldsvc_t : plainsvc_t {
        using kvn::service_t::getackgate;
        kvn::gate_t atinit;
        kvn::gate_t initgo;
        bool serviceinit() override {
            atinit.setopen();
            initgo.awaitopen();
            return plainsvc_t::serviceinit();
        }
    } svc;
    constexpr double ackms = 20000;
    svc.setackperiod(kvn::period_t(ackms, kvn::itv_millisec));
    bool got = true;
    double took = 0;
    locktest::runner_t controller([&] { took = locktest::timed([&] { got = svc.control(kvn::ctl_start, false); }); });
    ASSERT_TRUE(controller.start());
    ASSERT_TRUE(svc.atinit.awaitopen(kvn::period_t(20.0, kvn::itv_second)));
    ASSERT_TRUE(locktest::sleeping(svc.getackgate(), 1));
    svc.initgo.setopen();
    controller.join();
    EXPECT_FALSE(got);
    EXPECT_LT(took, ackms / 2);
    EXPECT_TRUE(svc.join());
    EXPECT_TRUE(svc.hasstopped());
}

// The run that a restart starts serves as the first one did.
TEST_F(ServiceTest, ARestartedServiceServesAgain) {
    echosvc_t svc;
    ASSERT_TRUE(svc.begin());
    ASSERT_TRUE(svc.runs.await(1));
    ASSERT_TRUE(svc.control(kvn::ctl_restart, false));
    ASSERT_TRUE(svc.runs.await(2));
    EXPECT_TRUE(svc.hasstarted());
    client_t c(svc.port());
    ASSERT_TRUE(c.connected());
    EXPECT_TRUE(c.echoes("once more"));
    EXPECT_TRUE(svc.hasstarted());
    EXPECT_TRUE(svc.finish());
}

TEST_F(ServiceTest, TheServerClassesOfTheRegistryStart) {
    EXPECT_TRUE(kvn::service_t::isserverclass(kvn::tid_server));
    EXPECT_TRUE(kvn::service_t::isserverclass(kvn::tid_servlet));
    EXPECT_TRUE(kvn::service_t::isserverclass(echolet_t::getdt()));
    EXPECT_FALSE(kvn::service_t::isserverclass(kvn::tid_service));
    EXPECT_FALSE(kvn::service_t::isserverclass(kvn::tid_server_p));
    EXPECT_FALSE(kvn::service_t::isserverclass(kvn::typeid_t(3400)));
}

// Server numbering by peer mode: the clients all come from 127.0.0.1, each
// from a port of its own.
TEST_F(ServiceTest, PeerModesDecideWhichConnectionsShareAServer) {
    struct {
        std::uint32_t mode;
        std::vector<std::uint32_t> numbers;
    } const cases[] = {
        {kvn::pmd_none, {1, 2, 3}},
        {kvn::pmd_host, {1}},
        {kvn::pmd_port, {1}},
        {kvn::pmd_hostport, {1, 2, 3}},
        {7, {1}},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.mode);
        echosvc_t svc(c.mode);
        ASSERT_TRUE(svc.begin());
        std::vector<std::unique_ptr<client_t>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<client_t>(svc.port()));
            ASSERT_TRUE(clients.back()->connected());
            // Each connection is served, also one waiting in a shared
            // server's queue.
            EXPECT_TRUE(clients.back()->echoes("ping " + std::to_string(i)));
        }
        for (auto & cl : clients) EXPECT_TRUE(cl->echoes("again"));
        // A server is started before the service records it as listed.
        EXPECT_TRUE(svc.listed.await(std::uint32_t(c.numbers.size())));
        EXPECT_EQ(c.numbers, svc.numbers());
        EXPECT_EQ(0u, svc.denied.count());
        EXPECT_TRUE(svc.finish());
    }
}

// A known client's connection that its server's full queue cannot take is
// refused: the client sees the end of the connection, the first goes on.
TEST_F(ServiceTest, AFullQueueRefusesTheNextConnectionOfAClient) {
    svckit::knobs().queuelimit = 1;
    svckit::knobs().rotate = false;
    echosvc_t svc(kvn::pmd_host);
    ASSERT_TRUE(svc.begin());
    client_t first(svc.port());
    ASSERT_TRUE(first.echoes("first"));
    client_t second(svc.port());
    ASSERT_TRUE(second.connected());
    EXPECT_TRUE(second.awaitclose());
    EXPECT_TRUE(svc.denied.await(1));
    EXPECT_TRUE(first.echoes("still here"));
    EXPECT_TRUE(svc.listed.await(1));
    EXPECT_EQ(std::vector<std::uint32_t>{1}, svc.numbers());
    EXPECT_TRUE(svc.finish());
}

TEST_F(ServiceTest, TheBoundOnServersRefusesClientsUntilOneEnds) {
    echosvc_t svc;
    svc.setmaxservers(2);
    ASSERT_TRUE(svc.begin());
    client_t a(svc.port()), b(svc.port());
    ASSERT_TRUE(a.echoes("a"));
    ASSERT_TRUE(b.echoes("b"));
    client_t refused(svc.port());
    EXPECT_TRUE(refused.awaitclose());
    EXPECT_EQ(1u, svc.denied.count());
    // A client that goes ends its server (no other connection of it can
    // come), and its place is free again.
    a.close();
    ASSERT_TRUE(svc.delisted.await(1));
    client_t c(svc.port());
    EXPECT_TRUE(c.echoes("c"));
    EXPECT_TRUE(b.echoes("b again"));
    EXPECT_TRUE(svc.finish());
}

// The service does not wait for a new server to come up: while the first
// client's server is held in its set-up (far longer than it would take to
// acknowledge), a second client is accepted and served; the first is served
// once its server is let go.
TEST_F(ServiceTest, AServerStillSettingUpHoldsUpNoOtherClient) {
    svckit::knobs().holdsetup = 1;
    svckit::knobs().ackms = 30000;
    echosvc_t svc;
    ASSERT_TRUE(svc.begin());
    client_t held(svc.port());
    ASSERT_TRUE(held.connected());
    ASSERT_TRUE(svckit::knobs().atsetup.await(1));
    ASSERT_TRUE(held.send("held"));
    client_t next(svc.port());
    EXPECT_TRUE(next.echoes("next", 5s));
    svckit::knobs().setupgo.add();
    EXPECT_TRUE(held.receive(4) == "held");
    EXPECT_TRUE(svc.listed.await(2));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), svc.numbers());
    EXPECT_TRUE(svc.finish());
}

// A server whose set-up fails after the service has gone on: it counted
// against the bound while it set up, then its connection is closed and it
// leaves the list, which frees its place.
TEST_F(ServiceTest, AServerWhoseSetUpFailsLateClosesItsConnectionAndLeavesTheList) {
    svckit::knobs().holdsetup = 1;
    svckit::knobs().failsetup = 1;
    echosvc_t svc;
    svc.setmaxservers(1);
    ASSERT_TRUE(svc.begin());
    client_t failing(svc.port());
    ASSERT_TRUE(failing.connected());
    ASSERT_TRUE(svckit::knobs().atsetup.await(1));
    client_t refused(svc.port());
    EXPECT_TRUE(refused.awaitclose());
    EXPECT_EQ(1u, svc.denied.count());
    svckit::knobs().setupgo.add();
    EXPECT_TRUE(failing.awaitclose());
    EXPECT_TRUE(svc.delisted.await(1));
    client_t served(svc.port());
    EXPECT_TRUE(served.echoes("served"));
    EXPECT_EQ(1u, svc.denied.count());
    // The failed server never ran its loop.
    EXPECT_EQ(0u, svckit::knobs().ended.count());
    EXPECT_TRUE(svc.finish());
}

// Stopping the service while a server is still in its set-up (one that
// holds there until it is told to stop) stops and joins that server too:
// the stop ends its set-up, its loop ends at its first turn without
// serving, and its client's connection is closed.
TEST_F(ServiceTest, StoppingJoinsAServerStillSettingUp) {
    svckit::knobs().stallsetup = 1;
    echosvc_t svc;
    ASSERT_TRUE(svc.begin());
    client_t c(svc.port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(svckit::knobs().atsetup.await(1));
    ASSERT_TRUE(c.send("never served"));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_TRUE(svc.finish());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(c.awaitclose());
    EXPECT_EQ(0u, svckit::knobs().served.count());
    EXPECT_EQ(1u, svckit::knobs().ended.count());
}

TEST_F(ServiceTest, AServerThatCannotBeMadeRefusesThatClientOnly) {
    svckit::knobs().failmaking = 1;
    echosvc_t svc;
    ASSERT_TRUE(svc.begin());
    client_t refused(svc.port());
    EXPECT_TRUE(refused.awaitclose());
    client_t served(svc.port());
    EXPECT_TRUE(served.echoes("served"));
    EXPECT_EQ(1u, svc.denied.count());
    EXPECT_TRUE(svc.listed.await(1));
    EXPECT_EQ(std::vector<std::uint32_t>{2}, svc.numbers());
    EXPECT_TRUE(svc.finish());
}

TEST_F(ServiceTest, AnIdleServerEndsAfterItsInputTimeoutAndLeavesTheList) {
    svckit::knobs().itimeoms = 200;
    echosvc_t svc(kvn::pmd_host);
    ASSERT_TRUE(svc.begin());
    client_t c(svc.port());
    ASSERT_TRUE(c.echoes("once"));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_TRUE(c.awaitclose());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_TRUE(svc.delisted.await(1));
    // The client's next connection gets a new server.
    client_t again(svc.port());
    EXPECT_TRUE(again.echoes("twice"));
    EXPECT_TRUE(svc.listed.await(2));
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2}), svc.numbers());
    EXPECT_TRUE(svc.finish());
}

// A server waiting for its client's next connection with the default input
// time-out (half an hour) ends at once when the service stops.
TEST_F(ServiceTest, StoppingEndsServersWaitingForTheirClients) {
    echosvc_t svc(kvn::pmd_host);
    ASSERT_TRUE(svc.begin());
    {
        client_t c(svc.port());
        ASSERT_TRUE(c.echoes("x"));
    }
    std::vector<std::unique_ptr<client_t>> idle;
    for (int i = 0; i < 3; ++i) idle.push_back(std::make_unique<client_t>(svc.port()));
    for (auto & c : idle) ASSERT_TRUE(c->echoes("y"));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_TRUE(svc.finish());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    for (auto & c : idle) EXPECT_TRUE(c->awaitclose());
    EXPECT_EQ(1u, svc.delisted.count());
}

// A server stuck in a read that a stop does not end is killed, its
// connection cut off, and joined: the stop does not wait for the read.
TEST_F(ServiceTest, StoppingCutsOffAServerThatDoesNotAcknowledge) {
    svckit::knobs().stubborn = true;
    svckit::knobs().ackms = 200;
    echosvc_t svc;
    ASSERT_TRUE(svc.begin());
    client_t c(svc.port());
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send("no whole packet"));
    ASSERT_TRUE(svc.listed.await(1));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_TRUE(svc.finish());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_TRUE(c.awaitclose());
    EXPECT_EQ(1u, svckit::knobs().ended.count());
}

TEST_F(ServiceTest, AfterAnExceptionInAHookTheServiceStopsItsServersAndRunsAgain) {
    echosvc_t svc(kvn::pmd_host);
    ASSERT_TRUE(svc.begin());
    client_t before(svc.port());
    ASSERT_TRUE(before.echoes("before"));
    svc.raisestatus = true;
    // The next turn of the loop raises: the next client wakes it.
    client_t trigger(svc.port());
    ASSERT_TRUE(svc.runs.await(2));
    EXPECT_TRUE(before.awaitclose());
    EXPECT_TRUE(svc.delisted.await(1));
    client_t after(svc.port());
    EXPECT_TRUE(after.echoes("after"));
    EXPECT_TRUE(svc.finish());
}

TEST_F(ServiceTest, StopsAndStartsAgainOnTheSamePort) {
    echosvc_t svc;
    for (std::uint32_t run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_TRUE(svc.begin());
        ASSERT_TRUE(svc.runs.await(run));
        client_t c(svc.port());
        EXPECT_TRUE(c.echoes("run " + std::to_string(run)));
        EXPECT_TRUE(svc.finish());
        EXPECT_TRUE(c.awaitclose());
        client_t gone(svc.port(), 1000);
        EXPECT_FALSE(gone.connected());
    }
}

// The socket's counted opens: open while the service runs, closed when it
// ends, whatever its servers did.
TEST_F(ServiceTest, TheListeningSocketIsOpenOnlyWhileTheServiceRuns) {
    struct probe_t : echosvc_t {
        bool opened() { return getsockhdl(false)->isopened(); }
        std::uint32_t servers() const { return getnservers(); }
    } svc;
    ASSERT_TRUE(svc.begin());
    client_t c(svc.port());
    ASSERT_TRUE(c.echoes("x"));
    EXPECT_TRUE(svc.finish());
    EXPECT_FALSE(svc.opened());
    EXPECT_EQ(0u, svc.servers());
    ASSERT_TRUE(svc.begin());
    EXPECT_TRUE(svc.finish());
    EXPECT_FALSE(svc.opened());
}

// Idle, the service's thread and its servers' threads wait on their
// sockets: the process spends next to no processor time.
TEST_F(ServiceTest, AnIdleServiceSpendsNoProcessorTime) {
    echosvc_t svc(kvn::pmd_host);
    ASSERT_TRUE(svc.begin());
    client_t a(svc.port()), b(svc.port());
    ASSERT_TRUE(a.echoes("a"));
    ASSERT_TRUE(b.echoes("b"));
    std::clock_t const before = std::clock();
    std::this_thread::sleep_for(500ms);
    double const spent = double(std::clock() - before) / CLOCKS_PER_SEC;
    EXPECT_LT(spent, 0.2);
    EXPECT_TRUE(svc.finish());
}

TEST_F(ServiceTest, ThePhraseIsCopiedInAndOut) {
    kvn::serviceinfo_t info;
    info.phrase = text("quibdot");
    plainsvc_t svc(kvn::tid_none, info);
    kvn::string_t got = svc.getphrase();
    EXPECT_TRUE(got == text("quibdot"));
    got.setord(0, 'Q');
    EXPECT_TRUE(svc.getphrase() == text("quibdot"));
    svc.setphrase(text("brisk"));
    EXPECT_TRUE(svc.getphrase() == text("brisk"));
    EXPECT_EQ(kvn::service_t::defaultmaxservers, svc.getmaxservers());
    svc.setmaxservers(0);
    EXPECT_EQ(1u, svc.getmaxservers());
}

TEST_F(ServiceTest, ServicesCompareByTheirSockets) {
    plainsvc_t a;
    plainsvc_t const & b = a;
    EXPECT_TRUE(kvn::service_t::compare(a, b).eq());
    kvn::service_t const copy(a);
    EXPECT_TRUE(copy == a);
    EXPECT_EQ(kvn::tid_service, copy.getvt());
    EXPECT_TRUE(kvn::service_t::sample().iscold());
}

// Making a server by type number: the sample of the class makes it, a class
// that is no server (or not of the kind asked) makes none, a number without
// a class raises.
TEST_F(ServiceTest, ServersAreMadeThroughTheRegistry) {
    kvn::serverinfo_t info;
    info.id = 9;
    info.peerid = text("//127.0.0.1");
    kvn::server_p made;
    ASSERT_TRUE(plainsvc_t::makeserver(echolet_t::getdt(), info, made));
    EXPECT_EQ(echolet_t::getdt(), made->getvt());
    EXPECT_EQ(9u, made->getsvrid());
    EXPECT_TRUE(made->getpeerid() == text("//127.0.0.1"));
    ASSERT_TRUE(plainsvc_t::makeserver(kvn::tid_servlet, info, made));
    EXPECT_EQ(kvn::tid_servlet, made->getvt());

    kvn::server_p none;
    EXPECT_FALSE(plainsvc_t::makeserver(kvn::tid_string, info, none));
    EXPECT_TRUE(none.isnil());
    EXPECT_RAISES(kvn::err_nilread, plainsvc_t::makeserver(kvn::tid_server_p, info, none));
    EXPECT_RAISES(kvn::err_typeid, plainsvc_t::makeserver(kvn::typeid_t(3400), info, none));
    // A service of one kind of server makes no server of another kind.
    EXPECT_FALSE(plainsvc_t::makeserver(echolet_t::getdt(), info, none, kvn::tid_rpcsvr));
    EXPECT_TRUE(none.isnil());
    ASSERT_TRUE(plainsvc_t::makeserver(echolet_t::getdt(), info, made, kvn::tid_servlet));
    EXPECT_EQ(echolet_t::getdt(), made->getvt());

    plainsvc_t untyped;
    EXPECT_RAISES(kvn::err_notimpl, untyped.createserver(info, none));
}

}  // namespace
