// The RPC service and its servers over loopback: the descriptor rows and
// the making of servers through the registry; calls of every verb, plain
// and enciphered; functions a server does not declare, and arguments it
// does not take, answered as failed before anything is built; the bounds
// on packets and nesting; call-backs to the client's handlers; read
// time-outs on both sides; a client that stops in the middle of a message,
// which ends its connection while the service serves the others; an idle
// server, which waits on its socket; and many clients at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adt/containers/adtvnt.h"
#include "adt/services/adtrpc.h"
#include "faultkit.h"
#include "kvntest.h"
#include "kvnthread.h"
#include "rpckit.h"

namespace {

using namespace std::chrono_literals;
using bytes_t = std::vector<unsigned char>;
using kvn::rpcmsg_t;
using kvn::union_t;
using rpckit::call_t;
using rpckit::heldas;
using rpckit::knobs;
using rpckit::testcli_t;
using rpckit::testsvc_t;
using rpckit::testsvr_t;
using rpckit::text;

using RpcService = rpckit::rpctest_t;

union_t of(kvn::int4_t n) { return union_t(kvn::rvalue_t(n)); }

// ---- the rows and the making of servers -------------------------------------------------

TEST(RpcRows, TheClientIsTheOneRowThatDoesNotCompare) {
    kvn::curator_t & cli = kvn::curator_t::lookup(kvn::tid_rpccli);
    EXPECT_FALSE(cli.comparable());
    EXPECT_FALSE(kvn::curator_t::lookup(kvn::tid_rpccli_p).comparable());
    kvn::rpccli_t a, b;
    EXPECT_TRUE(cli.testelts(kvn::sod_increasing, &a, &b).nd());
    EXPECT_TRUE(cli.testelts(kvn::sod_decreasing, &a, &b).nd());
    EXPECT_EQ(kvn::tid_service, kvn::curator_t::lookup(kvn::tid_rpcsvc).getbt(0));
    EXPECT_EQ(kvn::tid_servlet, kvn::curator_t::lookup(kvn::tid_rpcsvr).getbt(0));
    kvn::packetbuf_t pb(kvn::bo_big, true);
    kvn::rpcsvc_t const svc;
    EXPECT_FALSE(kvn::curator_t::lookup(kvn::tid_rpcsvc).serialize(pb, static_cast<kvn::rvalue_t>(svc), true));
    EXPECT_EQ(0u, pb.getsize());
}

TEST(RpcRows, TheServerRowMakesAServerAndItsHandleRowNone) {
    kvn::ref_t const made = kvn::curator_t::lookup(kvn::tid_rpcsvr).makeinstance(true);
    kvn::rpcsvr_p const server = kvn::rpcsvr_p::upcast(made, true);
    ASSERT_TRUE(server.isnotnil());
    EXPECT_EQ(kvn::tid_rpcsvr, server->getvt());
    EXPECT_RAISES(kvn::err_nilread, kvn::curator_t::lookup(kvn::tid_rpcsvr_p).makeinstance(true));
}

// The service makes its servers through the registry: an RPC server class
// makes one, a server class that is no RPC server makes none, a handle's
// number and a number nothing registers raise.
TEST_F(RpcService, MakesItsServersThroughTheRegistry) {
    kvn::serverinfo_t info;
    info.id = 4;
    struct row_t {
        char const * name;
        kvn::typeid_t type;
        std::uint32_t raised;
        bool made;
        kvn::typeid_t madetype;
    };
    row_t const rows[] = {
        {"the library's server", kvn::tid_rpcsvr, 0, true, kvn::tid_rpcsvr},
        {"a server of the program", testsvr_t::getdt(), 0, true, testsvr_t::getdt()},
        {"a server that is no RPC server", kvn::tid_server, 0, false, kvn::tid_none},
        {"a handle's number", kvn::tid_rpcsvr_p, kvn::err_nilread, false, kvn::tid_none},
        {"a number nothing registers", kvn::typeid_t(3400), kvn::err_typeid, false, kvn::tid_none},
        {"no number", kvn::tid_none, kvn::err_typeid, false, kvn::tid_none},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.name);
        testsvc_t svc("", r.type);
        kvn::server_p server;
        bool made = false;
        EXPECT_EQ(r.raised, kvntest::raisedcode([&] { made = svc.createserver(info, server); }));
        EXPECT_EQ(r.made, made);
        EXPECT_EQ(r.made, server.isnotnil());
        if (r.made) {
            EXPECT_EQ(r.madetype, server->getvt());
            EXPECT_EQ(4u, server->getsvrid());
            EXPECT_TRUE(server.isaliased());
        }
    }
}

// A service whose server class is a server but no RPC server starts,
// accepts a client, makes no server for it and closes the connection.
TEST_F(RpcService, AServerClassThatIsNoRpcServerServesNobody) {
    testsvc_t svc("", kvn::tid_server);
    ASSERT_TRUE(svc.begin());
    testcli_t client(rpckit::dialer(svc.port()), "");
    client.setrtimeo(rpckit::millis(20000));
    EXPECT_FALSE(client.doperform(rpckit::fn_poke));
    EXPECT_TRUE(svc.denied.await(1));
    EXPECT_EQ(0u, svc.listed.count());
}

TEST_F(RpcService, ASocketForEveryAddressListensOnLoopback) {
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    EXPECT_EQ("127.0.0.1", svc.host());
}

// ---- calls --------------------------------------------------------------------------------

// Every verb reaches its handler, in the clear and enciphered.
TEST_F(RpcService, CallsOfEveryVerbReachTheServersHandlers) {
    for (char const * phrase : {"", "quibdot"}) {
        SCOPED_TRACE(phrase);
        knobs().reset();
        testsvc_t svc(phrase);
        ASSERT_TRUE(svc.begin());
        testcli_t client(rpckit::dialer(svc.port()), phrase);
        union_t result;
        ASSERT_TRUE(client.doexecute(rpckit::fn_echo, kvn::rvalue_t(text("a line")), result));
        EXPECT_TRUE(result == union_t(kvn::rvalue_t(text("a line"))));
        ASSERT_TRUE(client.donotify(rpckit::fn_note, kvn::rvalue_t(kvn::int4_t(-8))));
        EXPECT_EQ(-8, knobs().lastnote.load());
        ASSERT_TRUE(client.doperform(rpckit::fn_poke));
        EXPECT_EQ(1u, knobs().pokes.count());
        ASSERT_TRUE(client.doquery(rpckit::fn_count, result));
        EXPECT_EQ(3u, std::uint32_t(heldas<kvn::xword_t>(result)));
        ASSERT_TRUE(client.docontrol(12345, kvn::rvalue_t(), result));
        EXPECT_FALSE(result.hasdata());
        union_t kept = of(3);
        EXPECT_FALSE(client.doexecute(rpckit::fn_refuse, kvn::rvalue_t(), kept));
        EXPECT_EQ(3, heldas<kvn::int4_t>(kept));
        EXPECT_FALSE(client.doperform(rpckit::fn_refuse));
    }
}

// A call is two sends, its request and its reply; with a call-back in
// between, four.
TEST_F(RpcService, EachMessageOfACallGoesOutInOneSend) {
    testsvc_t svc("brisk");
    ASSERT_TRUE(svc.begin());
    testcli_t client(rpckit::dialer(svc.port()), "brisk");
    union_t result;
    ASSERT_TRUE(client.doperform(rpckit::fn_poke));
    {
        kvntest::syscallfault_t const count("send", 0, 0);
        ASSERT_TRUE(client.doexecute(rpckit::fn_echo, kvn::rvalue_t(text(std::string(5000, 'e').c_str())), result));
        EXPECT_EQ(2u, count.calls());
    }
    {
        kvntest::syscallfault_t const count("send", 0, 0);
        ASSERT_TRUE(client.doexecute(rpckit::fn_callback, kvn::rvalue_t(kvn::int4_t(1)), result));
        EXPECT_EQ(4u, count.calls());
    }
}

// A function the server does not declare, or one called with an argument
// it does not take, fails; a plain RPC server declares none, so only
// controls succeed there.
TEST_F(RpcService, WhatAServerDoesNotServeFails) {
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    testcli_t client(rpckit::dialer(svc.port()), "");
    union_t result;
    EXPECT_FALSE(client.doexecute(99, kvn::rvalue_t(text("x")), result));
    EXPECT_FALSE(client.doexecute(rpckit::fn_echo, kvn::rvalue_t(kvn::int4_t(1)), result));
    EXPECT_FALSE(client.doexecute(rpckit::fn_echo, kvn::rvalue_t(), result));
    EXPECT_FALSE(client.doquery(rpckit::fn_echo, result));
    EXPECT_FALSE(client.donotify(rpckit::fn_count, kvn::rvalue_t(kvn::int4_t(1))));
    EXPECT_FALSE(result.hasdata());
    EXPECT_EQ(0u, knobs().handled.count());
    // The connection stayed in step throughout.
    ASSERT_TRUE(client.doexecute(rpckit::fn_echo, kvn::rvalue_t(text("still")), result));
    EXPECT_EQ(1u, knobs().handled.count());

    testsvc_t plain("", kvn::tid_rpcsvr);
    ASSERT_TRUE(plain.begin());
    testcli_t other(rpckit::dialer(plain.port()), "");
    EXPECT_FALSE(other.doperform(rpckit::fn_poke));
    EXPECT_FALSE(other.doquery(rpckit::fn_count, result));
    EXPECT_TRUE(other.docontrol(1, kvn::rvalue_t(kvn::int4_t(1)), result));
}

// A client that plays the wire by hand: it sends what it likes and reads
// what comes.
class RpcWireClient : public RpcService {
protected:
    void SetUp() override {
        RpcService::SetUp();
        svc = std::make_unique<testsvc_t>();
        ASSERT_TRUE(svc->begin());
        raw = open();
    }
    kvn::stream_p open() {
        kvn::stream_p s = rpckit::dialer(svc->port());
        EXPECT_TRUE(rpckit::objof(s)->open(rpckit::rw, 0));
        return s;
    }
    // A further client's call works: the service serves the others.
    void othersareserved() {
        testcli_t client(rpckit::dialer(svc->port()), "");
        union_t result;
        EXPECT_TRUE(client.doexecute(rpckit::fn_echo, kvn::rvalue_t(text("others")), result));
    }
    std::unique_ptr<testsvc_t> svc;
    kvn::stream_p raw;
};

// An argument is judged by its type before anything of it is built: a
// number nothing registers is answered as failed, with the connection
// still in step, where building it would have failed the packet.
TEST_F(RpcWireClient, AnArgumentTheFunctionDoesNotTakeIsRefusedUnbuilt) {
    bytes_t b = rpckit::genericbytes(rpcmsg_t(kvn::rpv_execute, kvn::rph_request, 5, rpckit::fn_echo));
    b[50] = 0x0D;
    b[51] = 0x48;
    ASSERT_TRUE(rpckit::putbytes(raw, b));
    rpcmsg_t back;
    ASSERT_TRUE(rpckit::getmsg(raw, back));
    EXPECT_EQ(kvn::rph_failed, back.phase);
    EXPECT_EQ(5u, back.seq);
    rpcmsg_t echo(kvn::rpv_execute, kvn::rph_request, 6, rpckit::fn_echo);
    echo.arg = union_t(kvn::rvalue_t(text("next")));
    ASSERT_TRUE(rpckit::putmsg(raw, echo));
    ASSERT_TRUE(rpckit::getmsg(raw, back));
    EXPECT_EQ(kvn::rph_succeeded, back.phase);
    EXPECT_TRUE(back.result == echo.arg);
    EXPECT_EQ(0u, knobs().badpackets.count());
}

// A request that carries a result is no call: answered as failed.
TEST_F(RpcWireClient, ARequestThatCarriesAResultFails) {
    rpcmsg_t m(kvn::rpv_execute, kvn::rph_request, 9, rpckit::fn_echo);
    m.arg = union_t(kvn::rvalue_t(text("a")));
    m.result = of(1);
    ASSERT_TRUE(rpckit::putmsg(raw, m));
    rpcmsg_t back;
    ASSERT_TRUE(rpckit::getmsg(raw, back));
    EXPECT_EQ(kvn::rph_failed, back.phase);
    EXPECT_EQ(0u, knobs().handled.count());
}

// A reply that comes when the server waits for none is dropped unanswered.
TEST_F(RpcWireClient, AStrayReplyIsDropped) {
    ASSERT_TRUE(rpckit::putmsg(raw, rpcmsg_t(kvn::rpv_query, kvn::rph_succeeded, 77, 1)));
    rpcmsg_t poke(kvn::rpv_perform, kvn::rph_request, 1, rpckit::fn_poke);
    ASSERT_TRUE(rpckit::putmsg(raw, poke));
    rpcmsg_t back;
    ASSERT_TRUE(rpckit::getmsg(raw, back));
    EXPECT_TRUE(back.answers(poke));
    EXPECT_EQ(1u, knobs().pokes.count());
}

// Bad packets close the connection they came on; the service serves the
// others.
TEST_F(RpcWireClient, ABadPacketClosesItsConnection) {
    auto const messagewith = [](std::size_t at, unsigned char value) {
        bytes_t b = rpckit::genericbytes(rpcmsg_t(kvn::rpv_perform, kvn::rph_request, 1, rpckit::fn_poke));
        b[at] = value;
        return b;
    };
    struct row_t {
        char const * name;
        bytes_t bytes;
    };
    row_t const rows[] = {
        {"garbage", {0, 0, 0, 60, 0, 0, 0, 5, 9, 9, 9, 9, 9}},
        {"verb 7", messagewith(23, 7)},
        {"phase 9", messagewith(19, 9)},
        {"another packet type", messagewith(3, 4)},
        {"four elements", messagewith(11, 4)},
        {"a length past the bound", {0, 0, 0, 60, 0x7F, 0, 0, 0}},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.name);
        kvn::stream_p const s = open();
        std::uint32_t const bad = knobs().badpackets.count();
        ASSERT_TRUE(rpckit::putbytes(s, r.bytes));
        EXPECT_TRUE(rpckit::peerclosed(s));
        EXPECT_EQ(bad + 1, knobs().badpackets.count());
    }
    EXPECT_EQ(0u, knobs().pokes.count());
    othersareserved();
}

// A client that stops in the middle of a request: its connection ends at
// the server's read time-out, and when it closes instead, at once.
TEST_F(RpcWireClient, AClientThatStopsInTheMiddleOfARequestIsCutOff) {
    bytes_t const b = rpckit::genericbytes(rpcmsg_t(kvn::rpv_perform, kvn::rph_request, 1, rpckit::fn_poke));
    knobs().rtimeoms = 200;
    kvn::stream_p const stalled = open();
    ASSERT_TRUE(rpckit::putbytes(stalled, bytes_t(b.begin(), b.begin() + 30)));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_TRUE(rpckit::peerclosed(stalled));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    knobs().rtimeoms = 20000;
    kvn::stream_p const closing = open();
    othersareserved();
    ASSERT_TRUE(rpckit::putbytes(closing, bytes_t(b.begin(), b.begin() + 30)));
    std::uint32_t const ended = knobs().ended.count();
    rpckit::objof(closing)->close();
    EXPECT_TRUE(knobs().ended.await(ended + 1, 5s));
    EXPECT_EQ(0u, knobs().pokes.count());
    othersareserved();

    // The same in the middle of its answer to a call-back: the server's
    // call ends with failure, and its connection with it.
    kvn::stream_p const answering = open();
    rpcmsg_t call(kvn::rpv_execute, kvn::rph_request, 2, rpckit::fn_callback);
    call.arg = of(1);
    ASSERT_TRUE(rpckit::putmsg(answering, call));
    rpcmsg_t callback;
    ASSERT_TRUE(rpckit::getmsg(answering, callback));
    bytes_t const half = rpckit::genericbytes(rpckit::replyto(callback, kvn::rph_succeeded, of(4)));
    std::uint32_t const before = knobs().ended.count();
    ASSERT_TRUE(rpckit::putbytes(answering, bytes_t(half.begin(), half.begin() + 40)));
    rpckit::objof(answering)->close();
    EXPECT_TRUE(knobs().ended.await(before + 1, 5s));
    othersareserved();
}

// The bound on nesting: a variant nested past it is refused with the
// connection; within it, it is served.
TEST_F(RpcService, ValuesNestedPastTheBoundCloseTheConnection) {
    knobs().maxnesting = 6;
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    auto const nested = [](std::uint32_t depth) {
        kvn::variant_t v;
        v += kvn::rvalue_t(kvn::int4_t(1));
        for (std::uint32_t i = 1; i < depth; ++i) {
            kvn::variant_t outer;
            outer += kvn::rvalue_t(v);
            outer += kvn::rvalue_t(kvn::int4_t(2));
            v = outer;
        }
        return v;
    };
    // Each level of variant is the variant and its item's union: the
    // argument's union and two levels fit in 6, three do not.
    testcli_t client(rpckit::dialer(svc.port()), "");
    union_t result;
    ASSERT_TRUE(client.doexecute(rpckit::fn_depth, kvn::rvalue_t(nested(2)), result));
    EXPECT_EQ(2u, std::uint32_t(heldas<kvn::xword_t>(result)));
    EXPECT_FALSE(client.doexecute(rpckit::fn_depth, kvn::rvalue_t(nested(4)), result));
    EXPECT_TRUE(knobs().badpackets.await(1));
    // The client connects again for its next call.
    ASSERT_TRUE(client.doexecute(rpckit::fn_depth, kvn::rvalue_t(nested(1)), result));
    EXPECT_EQ(1u, std::uint32_t(heldas<kvn::xword_t>(result)));
}

TEST_F(RpcService, APacketPastTheBoundClosesTheConnection) {
    knobs().maxpacket = 100;
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    testcli_t client(rpckit::dialer(svc.port()), "");
    union_t result;
    ASSERT_TRUE(client.doexecute(rpckit::fn_echo, kvn::rvalue_t(text("short")), result));
    EXPECT_FALSE(client.doexecute(rpckit::fn_echo, kvn::rvalue_t(text(std::string(200, 'x').c_str())), result));
    EXPECT_TRUE(knobs().badpackets.await(1));
    ASSERT_TRUE(client.doexecute(rpckit::fn_echo, kvn::rvalue_t(text("again")), result));
    EXPECT_TRUE(result == union_t(kvn::rvalue_t(text("again"))));
}

// ---- call-backs ---------------------------------------------------------------------------

// The server calls the client back from its handler; the client's handler
// answers while its own call waits.
TEST_F(RpcService, CallBacksReachTheClientsHandlers) {
    for (char const * phrase : {"", "tulip@moss"}) {
        SCOPED_TRACE(phrase);
        knobs().reset();
        testsvc_t svc(phrase);
        ASSERT_TRUE(svc.begin());
        testcli_t client(rpckit::dialer(svc.port()), phrase);
        union_t result;
        ASSERT_TRUE(client.doexecute(rpckit::fn_callback, kvn::rvalue_t(kvn::int4_t(20)), result));
        EXPECT_EQ(42, heldas<kvn::int4_t>(result));
        EXPECT_EQ(1u, client.doubled.load());
    }
}

// A client that does not answer the call-back: the server's call ends at
// its read time-out, its first request numbered 0, and its handler fails.
TEST_F(RpcWireClient, ACallBackThatIsNotAnsweredEndsAtTheServersReadTimeOut) {
    knobs().rtimeoms = 200;
    kvn::stream_p const s = open();
    rpcmsg_t call(kvn::rpv_execute, kvn::rph_request, 31, rpckit::fn_callback);
    call.arg = of(1);
    ASSERT_TRUE(rpckit::putmsg(s, call));
    rpcmsg_t callback;
    ASSERT_TRUE(rpckit::getmsg(s, callback));
    EXPECT_EQ(0u, callback.seq);
    EXPECT_EQ(rpckit::fn_double, callback.code);
    EXPECT_EQ(2, heldas<kvn::int4_t>(callback.arg));
    auto const start = std::chrono::steady_clock::now();
    rpcmsg_t back;
    ASSERT_TRUE(rpckit::getmsg(s, back));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    EXPECT_TRUE(back.answers(call));
    EXPECT_EQ(kvn::rph_failed, back.phase);
}

// A server that waits for its client's answer ends the wait when the
// service stops it, not at the end of its read time-out.
TEST_F(RpcWireClient, AServerWaitingOnACallBackStopsWhenTold) {
    knobs().rtimeoms = 60000;
    kvn::stream_p const s = open();
    rpcmsg_t call(kvn::rpv_execute, kvn::rph_request, 1, rpckit::fn_callback);
    call.arg = of(1);
    ASSERT_TRUE(rpckit::putmsg(s, call));
    rpcmsg_t callback;
    ASSERT_TRUE(rpckit::getmsg(s, callback));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_TRUE(svc->finish());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

// The same wait in a later turn of the server's loop, one that found no
// input on the connection when it began: the stop that ends the call-back
// wait also ends the loop, which the server acknowledges at once rather than
// sleep on its connection until it is cut off.
TEST_F(RpcService, AStopThatEndsACallBackWaitIsAcknowledged) {
    knobs().rtimeoms = 60000;
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    kvn::stream_p const s = rpckit::dialer(svc.port());
    ASSERT_TRUE(rpckit::objof(s)->open(rpckit::rw, 0));
    rpcmsg_t echo(kvn::rpv_execute, kvn::rph_request, 1, rpckit::fn_echo);
    echo.arg = union_t(kvn::rvalue_t(text("first")));
    ASSERT_TRUE(rpckit::putmsg(s, echo));
    rpcmsg_t back;
    ASSERT_TRUE(rpckit::getmsg(s, back));
    ASSERT_TRUE(back.answers(echo));
    // The server has served the echo: the call below reaches a turn that
    // takes no new connection.
    rpcmsg_t call(kvn::rpv_execute, kvn::rph_request, 2, rpckit::fn_callback);
    call.arg = of(1);
    ASSERT_TRUE(rpckit::putmsg(s, call));
    rpcmsg_t callback;
    ASSERT_TRUE(rpckit::getmsg(s, callback));
    ASSERT_TRUE(svc.listed.await(1));
    kvn::server_t * const server = svc.lastlisted();
    ASSERT_NE(nullptr, server);
    EXPECT_TRUE(server->control(kvn::ctl_stop, false));
    EXPECT_TRUE(server->join(kvn::period_t(20.0, kvn::itv_second)));
    ASSERT_TRUE(rpckit::getmsg(s, back));
    EXPECT_TRUE(back.answers(call));
    EXPECT_EQ(kvn::rph_failed, back.phase);
}

// ---- waiting ------------------------------------------------------------------------------

// A server with a client that says nothing waits on the connection: its
// loop does not turn meanwhile.
TEST_F(RpcService, AnIdleServerWaitsOnItsSocket) {
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    testcli_t client(rpckit::dialer(svc.port()), "");
    ASSERT_TRUE(client.doperform(rpckit::fn_poke));
    std::uint32_t const before = knobs().pulls.load();
    std::this_thread::sleep_for(300ms);
    EXPECT_LE(knobs().pulls.load(), before + 2);
    ASSERT_TRUE(client.doperform(rpckit::fn_poke));
}

// A client's read time-out against a server whose handler takes longer.
TEST_F(RpcService, TheClientsReadTimeOutFiresOnASlowHandler) {
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    testcli_t client(rpckit::dialer(svc.port()), "");
    client.setrtimeo(rpckit::millis(200));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.doperform(rpckit::fn_hold));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    knobs().release();
    // The late reply matches nothing: the next call drops it and gets its own.
    client.setrtimeo(rpckit::millis(20000));
    ASSERT_TRUE(client.doperform(rpckit::fn_poke));
    EXPECT_EQ(1u, knobs().pokes.count());
}

// Many clients call at once, each with call-backs, each on a server of its
// own.
TEST_F(RpcService, ManyClientsAreServedAtOnce) {
    testsvc_t svc("brisk");
    ASSERT_TRUE(svc.begin());
    constexpr std::uint32_t clients = 6;
    std::uint32_t const calls = kvntest::scaled(60);
    std::atomic<std::uint32_t> good{0};
    std::vector<std::unique_ptr<kvntest::threadrun_t>> runs;
    for (std::uint32_t c = 0; c < clients; ++c) {
        runs.push_back(std::make_unique<kvntest::threadrun_t>([&, c] {
            testcli_t client(rpckit::dialer(svc.port()), "brisk");
            for (std::uint32_t k = 0; k < calls; ++k) {
                union_t result;
                kvn::int4_t const n = kvn::int4_t(c * 1000 + k);
                if (client.doexecute(rpckit::fn_callback, kvn::rvalue_t(n), result) &&
                    heldas<kvn::int4_t>(result) == 2 * (n + 1))
                    ++good;
            }
        }));
        ASSERT_TRUE(runs.back()->start());
    }
    for (auto & r : runs) EXPECT_TRUE(r->join());
    EXPECT_EQ(clients * calls, good.load());
}

}  // namespace
