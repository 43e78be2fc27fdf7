// The client against a peer the test plays by hand over loopback: its
// first packet as the worked bytes, plain and enciphered; replies matched
// by sequence number and code; the deadline of a call, which neither a
// chatty peer nor the peer's own requests move; read time-outs; a peer that
// closes in the middle of a reply; bad packets, which close the
// connection; the server's call-backs reaching the client's handlers and
// the functions it does not declare answered as failed; one send a
// message; connecting again; the phrase, copies and the hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "adt/services/adtrpc.h"
#include "faultkit.h"
#include "kvntest.h"
#include "rpckit.h"

namespace {

using namespace std::chrono_literals;
using bytes_t = std::vector<unsigned char>;
using kvn::rpcmsg_t;
using kvn::union_t;
using rpckit::call_t;
using rpckit::heldas;
using rpckit::testcli_t;
using rpckit::text;

constexpr std::uint32_t code_work = 40;

class RpcClient : public rpckit::rpctest_t {
protected:
    rpckit::links_t links;
    rpckit::links_t::pair_t link = links.connect();
    testcli_t client{link.client, ""};

    // The request the client sent, read as a generic peer reads it.
    rpcmsg_t request(char const * phrase = "") {
        rpcmsg_t m;
        EXPECT_TRUE(rpckit::getmsg(link.accepted, m, phrase));
        return m;
    }
    bool answer(rpcmsg_t const & req, std::uint32_t phase, union_t const & result = {}, char const * phrase = "") {
        return rpckit::putmsg(link.accepted, rpckit::replyto(req, phase, result), phrase);
    }
    static union_t of(kvn::int4_t n) { return union_t(kvn::rvalue_t(n)); }
};

TEST(RpcClientAlone, WithoutAStreamEverythingAnswersFalse) {
    kvn::rpccli_t c;
    EXPECT_FALSE(c.connect());
    EXPECT_FALSE(c.disconnect());
    EXPECT_FALSE(c.isconnected());
    union_t r;
    EXPECT_FALSE(c.doperform(1));
    EXPECT_FALSE(c.doquery(1, r));
    EXPECT_FALSE(c.donotify(1, kvn::rvalue_t(kvn::int4_t(1))));
    EXPECT_FALSE(c.doexecute(1, kvn::rvalue_t(kvn::int4_t(1)), r));
    EXPECT_FALSE(r.hasdata());
    EXPECT_RAISES(kvn::err_notopen, c.chkisconn());
    EXPECT_RAISES(0, c.chknotconn());
    EXPECT_EQ(30000.0, c.getrtimeo().getvalueas(kvn::itv_millisec));
    EXPECT_TRUE(c.getphrase().isempty());
    EXPECT_TRUE(c.getstream().isnil());
    EXPECT_TRUE(kvn::rpccli_t::compare(c, c).nd());
}

// The client numbers its requests from 0: its first perform of code 7 is
// the worked packet, and with a phrase the same body enciphered.
TEST_F(RpcClient, ItsFirstRequestIsTheWorkedPacket) {
    struct row_t {
        char const * phrase;
        bytes_t bytes;
    };
    row_t const rows[] = {{"", rpckit::worked}, {"quibdot", rpckit::workedwith("quibdot")}};
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.phrase);
        rpckit::links_t::pair_t p = links.connect();
        testcli_t c(p.client, r.phrase);
        call_t call([&] { return c.doperform(7); });
        EXPECT_EQ(r.bytes, rpckit::takebytes(p.accepted, r.bytes.size()));
        EXPECT_TRUE(rpckit::putmsg(p.accepted, rpckit::replyto(rpcmsg_t(3, 0, 0, 7), kvn::rph_succeeded), r.phrase));
        EXPECT_TRUE(call.result());
    }
}

// Replies that answer another call are dropped, one of the right number but
// another code among them; the wait goes on to the reply that answers.
TEST_F(RpcClient, AReplyMatchesItsRequestBySequenceAndCode) {
    union_t result;
    call_t call([&] { return client.doexecute(code_work, kvn::rvalue_t(kvn::int4_t(5)), result); });
    rpcmsg_t const req = request();
    EXPECT_EQ(kvn::rpv_execute, req.verb);
    EXPECT_EQ(5, heldas<kvn::int4_t>(req.arg));
    rpcmsg_t wrongseq = rpckit::replyto(req, kvn::rph_succeeded, of(100));
    ++wrongseq.seq;
    rpcmsg_t wrongcode = rpckit::replyto(req, kvn::rph_succeeded, of(200));
    ++wrongcode.code;
    ASSERT_TRUE(rpckit::putmsg(link.accepted, wrongseq));
    ASSERT_TRUE(rpckit::putmsg(link.accepted, wrongcode));
    ASSERT_TRUE(answer(req, kvn::rph_succeeded, of(300)));
    EXPECT_TRUE(call.result());
    EXPECT_EQ(300, heldas<kvn::int4_t>(result));
}

// A peer that keeps sending replies to other calls, and requests of its
// own, cannot hold the call past the read time-out counted from its send.
TEST_F(RpcClient, APeerThatKeepsTalkingCannotMoveTheDeadline) {
    client.setrtimeo(rpckit::millis(400));
    call_t call([&] { return client.doperform(code_work); });
    rpcmsg_t const req = request();
    std::atomic<bool> over{false};
    kvntest::threadrun_t ender([&] {
        call.result();
        over = true;
    });
    ASSERT_TRUE(ender.start());
    auto const start = std::chrono::steady_clock::now();
    std::uint32_t k = 0;
    while (!over && std::chrono::steady_clock::now() - start < 5s) {
        rpcmsg_t other = rpckit::replyto(req, kvn::rph_succeeded);
        other.seq += 1 + k;
        rpcmsg_t callback(kvn::rpv_execute, kvn::rph_request, 1000 + k, rpckit::fn_double);
        callback.arg = of(kvn::int4_t(k));
        rpckit::putmsg(link.accepted, other);
        rpckit::putmsg(link.accepted, callback);
        ++k;
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(ender.join());
    EXPECT_FALSE(call.result());
    EXPECT_GE(call.spent(), 390ms);
    EXPECT_LT(call.spent(), 2s);
    EXPECT_GT(client.doubled.load(), 0u);
}

TEST_F(RpcClient, ACallWhoseReplyNeverComesEndsAtTheReadTimeOut) {
    client.setrtimeo(rpckit::millis(200));
    union_t result = of(9);
    call_t call([&] { return client.doquery(code_work, result); });
    request();
    EXPECT_FALSE(call.result());
    EXPECT_GE(call.spent(), 190ms);
    EXPECT_LT(call.spent(), 5s);
    EXPECT_EQ(9, heldas<kvn::int4_t>(result));
}

TEST_F(RpcClient, AZeroReadTimeOutFailsRightAfterTheSend) {
    client.setrtimeo(rpckit::millis(0));
    auto const start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.doperform(code_work));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    rpcmsg_t const req = request();
    EXPECT_EQ(code_work, req.code);
}

// A reply that stops halfway and a connection that closes end the call at
// once with failure; the next call connects again.
TEST_F(RpcClient, APeerThatClosesInTheMiddleOfAReplyEndsTheCall) {
    client.setrtimeo(rpckit::millis(20000));
    call_t call([&] { return client.doperform(code_work); });
    rpcmsg_t const req = request();
    bytes_t const reply = rpckit::genericbytes(rpckit::replyto(req, kvn::rph_succeeded));
    ASSERT_TRUE(rpckit::putbytes(link.accepted, bytes_t(reply.begin(), reply.begin() + 20)));
    rpckit::objof(link.accepted)->close();
    EXPECT_FALSE(call.result());
    EXPECT_LT(call.spent(), 5s);
    EXPECT_FALSE(client.isconnected());

    call_t again([&] { return client.doperform(code_work + 1); });
    kvn::stream_p const next = links.accept();
    rpcmsg_t req2;
    ASSERT_TRUE(rpckit::getmsg(next, req2));
    EXPECT_EQ(code_work + 1, req2.code);
    ASSERT_TRUE(rpckit::putmsg(next, rpckit::replyto(req2, kvn::rph_succeeded)));
    EXPECT_TRUE(again.result());
}

// A packet that is no message closes the connection, so nothing after it
// is read out of step; the call ends with failure.
TEST_F(RpcClient, ABadPacketClosesTheConnection) {
    auto const messagewith = [](std::size_t at, unsigned char value) {
        bytes_t b = rpckit::genericbytes(rpcmsg_t(kvn::rpv_perform, kvn::rph_succeeded, 0, code_work));
        b[at] = value;
        return b;
    };
    bytes_t garbage = {0, 0, 0, 60, 0, 0, 0, 6, 1, 2, 3, 4, 5, 6};
    struct row_t {
        char const * name;
        bytes_t bytes;
        std::uint32_t maxpacket;
    };
    row_t const rows[] = {
        {"a body that is no message", garbage, kvn::rpcwire_t::defaultmaxpacket},
        {"verb 5", messagewith(23, 5), kvn::rpcwire_t::defaultmaxpacket},
        {"phase 3", messagewith(19, 3), kvn::rpcwire_t::defaultmaxpacket},
        {"a packet of another type", messagewith(3, 59), kvn::rpcwire_t::defaultmaxpacket},
        {"a reply with an argument", messagewith(51, 4), kvn::rpcwire_t::defaultmaxpacket},
        {"a length past the client's bound", messagewith(0, 0), 51},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.name);
        rpckit::links_t::pair_t p = links.connect();
        testcli_t c(p.client, "");
        c.setrtimeo(rpckit::millis(20000));
        c.setmaxpacket(r.maxpacket);
        call_t call([&] { return c.doperform(code_work); });
        rpcmsg_t req;
        ASSERT_TRUE(rpckit::getmsg(p.accepted, req));
        ASSERT_TRUE(rpckit::putbytes(p.accepted, r.bytes));
        EXPECT_FALSE(call.result());
        EXPECT_LT(call.spent(), 5s);
        EXPECT_TRUE(rpckit::peerclosed(p.accepted));
    }
}

// Requests of the peer that come while a call waits are answered at once:
// a declared function by its handler, anything else as failed with no
// result, a control always as succeeded.
TEST_F(RpcClient, TheServersCallBacksReachTheHandlersWhileACallWaits) {
    call_t call([&] { return client.doperform(code_work); });
    rpcmsg_t const req = request();
    struct row_t {
        char const * name;
        std::uint32_t verb;
        std::uint32_t code;
        union_t arg;
        std::uint32_t phase;
        kvn::typeid_t result;
    };
    row_t const rows[] = {
        {"a declared function", kvn::rpv_execute, rpckit::fn_double, of(21), kvn::rph_succeeded, kvn::tid_int4},
        {"a control", kvn::rpv_control, 77, union_t(), kvn::rph_succeeded, kvn::tid_none},
        {"a control with a plain value", kvn::rpv_control, 3, of(1), kvn::rph_succeeded, kvn::tid_none},
        {"a control with a string", kvn::rpv_control, 3, union_t(kvn::rvalue_t(text("x"))), kvn::rph_failed,
         kvn::tid_none},
        {"an unknown code", kvn::rpv_execute, 99, of(21), kvn::rph_failed, kvn::tid_none},
        {"another argument type", kvn::rpv_execute, rpckit::fn_double, union_t(kvn::rvalue_t(text("21"))),
         kvn::rph_failed, kvn::tid_none},
        {"no argument", kvn::rpv_execute, rpckit::fn_double, union_t(), kvn::rph_failed, kvn::tid_none},
        {"another verb", kvn::rpv_query, rpckit::fn_double, union_t(), kvn::rph_failed, kvn::tid_none},
    };
    std::uint64_t seq = 500;
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.name);
        rpcmsg_t cb(r.verb, kvn::rph_request, ++seq, r.code);
        cb.arg = r.arg;
        ASSERT_TRUE(rpckit::putmsg(link.accepted, cb));
        rpcmsg_t back;
        ASSERT_TRUE(rpckit::getmsg(link.accepted, back));
        EXPECT_TRUE(back.answers(cb));
        EXPECT_EQ(r.verb, back.verb);
        EXPECT_EQ(r.phase, back.phase);
        EXPECT_EQ(r.result, back.result.gettypeid());
        EXPECT_FALSE(back.arg.hasdata());
        if (r.result == kvn::tid_int4) {
            EXPECT_EQ(42, heldas<kvn::int4_t>(back.result));
        }
    }
    EXPECT_EQ(1u, client.doubled.load());
    ASSERT_TRUE(answer(req, kvn::rph_succeeded));
    EXPECT_TRUE(call.result());
}

// An argument type the function does not take is refused before it is
// built: a number the registry cannot build is answered as failed, and the
// connection stays in step.
TEST_F(RpcClient, AnArgumentItCannotTakeIsRefusedUnbuilt) {
    call_t call([&] { return client.doperform(code_work); });
    rpcmsg_t const req = request();
    bytes_t cb = rpckit::genericbytes(rpcmsg_t(kvn::rpv_execute, kvn::rph_request, 7, rpckit::fn_double));
    // The argument's type becomes 3400, which nothing registers.
    cb[51] = 0x48;
    cb[50] = 0x0D;
    ASSERT_TRUE(rpckit::putbytes(link.accepted, cb));
    rpcmsg_t back;
    ASSERT_TRUE(rpckit::getmsg(link.accepted, back));
    EXPECT_EQ(kvn::rph_failed, back.phase);
    EXPECT_EQ(7u, back.seq);
    ASSERT_TRUE(answer(req, kvn::rph_succeeded));
    EXPECT_TRUE(call.result());
}

TEST_F(RpcClient, EachMessageGoesOutInOneSend) {
    rpcmsg_t m(kvn::rpv_execute, kvn::rph_request, client.getnextseq(), code_work);
    m.arg = union_t(kvn::rvalue_t(text(std::string(3000, 'w').c_str())));
    {
        kvntest::syscallfault_t const count("send", 0, 0);
        ASSERT_TRUE(client.output(m));
        EXPECT_EQ(1u, count.calls());
    }
    rpcmsg_t got;
    ASSERT_TRUE(rpckit::getmsg(link.accepted, got));
    EXPECT_TRUE(got.arg == m.arg);
}

TEST_F(RpcClient, AFailedReplyFailsTheCallUnlessAccepted) {
    union_t result = of(1);
    call_t call([&] { return client.doexecute(code_work, kvn::rvalue_t(kvn::int4_t(2)), result); });
    ASSERT_TRUE(answer(request(), kvn::rph_failed, of(5)));
    EXPECT_FALSE(call.result());
    EXPECT_EQ(1, heldas<kvn::int4_t>(result));

    rpcmsg_t const q(kvn::rpv_query, kvn::rph_request, 66, code_work);
    rpcmsg_t reply;
    call_t accepted([&] { return client.sendrecv(true, q, reply); });
    ASSERT_TRUE(answer(request(), kvn::rph_failed));
    EXPECT_TRUE(accepted.result());
    EXPECT_EQ(kvn::rph_failed, reply.phase);
    EXPECT_EQ(66u, reply.seq);
    // Only requests are sent.
    EXPECT_FALSE(client.sendrecv(true, rpcmsg_t(kvn::rpv_query, kvn::rph_succeeded, 1, 1), reply));
}

TEST_F(RpcClient, AnEmptyPhraseAfterAPhraseSendsInTheClear) {
    client.setphrase(text("brisk"));
    EXPECT_TRUE(client.getphrase() == text("brisk"));
    call_t keyed([&] { return client.doperform(code_work); });
    rpcmsg_t req;
    ASSERT_TRUE(rpckit::getmsg(link.accepted, req, "brisk"));
    ASSERT_TRUE(answer(req, kvn::rph_succeeded, {}, "brisk"));
    EXPECT_TRUE(keyed.result());

    client.setphrase(kvn::string_t());
    call_t plain([&] { return client.doperform(code_work); });
    ASSERT_TRUE(rpckit::getmsg(link.accepted, req));
    ASSERT_TRUE(answer(req, kvn::rph_succeeded));
    EXPECT_TRUE(plain.result());
}

TEST_F(RpcClient, CopiesShareTheStreamButNumberTheirOwnRequests) {
    EXPECT_EQ(0u, client.getnextseq());
    EXPECT_EQ(1u, client.getnextseq());
    testcli_t copy(client);
    EXPECT_EQ(0u, copy.getnextseq());
    EXPECT_EQ(client.getstream().getobjhdl(), copy.getstream().getobjhdl());
    EXPECT_TRUE(copy == client);
    call_t call([&] { return copy.doperform(code_work); });
    rpcmsg_t const req = request();
    EXPECT_EQ(1u, req.seq);
    ASSERT_TRUE(answer(req, kvn::rph_succeeded));
    EXPECT_TRUE(call.result());
}

TEST_F(RpcClient, ConnectingAConnectedClientOpensItAgain) {
    EXPECT_TRUE(client.isconnected());
    EXPECT_RAISES(kvn::err_inuse, client.chknotconn());
    ASSERT_TRUE(client.connect());
    EXPECT_TRUE(rpckit::peerclosed(link.accepted));
    kvn::stream_p const next = links.accept();
    EXPECT_TRUE(client.isconnected());
    EXPECT_RAISES(0, client.chkisconn());
    ASSERT_TRUE(client.disconnect());
    EXPECT_FALSE(client.isconnected());
    EXPECT_TRUE(rpckit::peerclosed(next));
}

// Outside a call: a request of the server is answered, a reply is read
// and dropped.
TEST_F(RpcClient, PollingAnswersARequestAndDropsAReply) {
    rpcmsg_t cb(kvn::rpv_execute, kvn::rph_request, 3, rpckit::fn_double);
    cb.arg = of(4);
    ASSERT_TRUE(rpckit::putmsg(link.accepted, cb));
    EXPECT_FALSE(client.pollrecv());
    rpcmsg_t back;
    ASSERT_TRUE(rpckit::getmsg(link.accepted, back));
    EXPECT_EQ(8, heldas<kvn::int4_t>(back.result));

    ASSERT_TRUE(rpckit::putmsg(link.accepted, rpcmsg_t(kvn::rpv_query, kvn::rph_succeeded, 12, 1)));
    EXPECT_TRUE(client.pollrecv());
    rpcmsg_t got;
    ASSERT_TRUE(rpckit::putmsg(link.accepted, rpcmsg_t(kvn::rpv_query, kvn::rph_failed, 13, 2)));
    EXPECT_TRUE(client.input(got));
    EXPECT_EQ(13u, got.seq);
    EXPECT_EQ(kvn::rph_failed, got.phase);
}

// The idle hook runs between the messages of a wait; false ends the call.
TEST_F(RpcClient, AnIdleHookThatAnswersFalseEndsTheCall) {
    client.idleanswer = false;
    client.setrtimeo(rpckit::millis(20000));
    call_t call([&] { return client.doperform(code_work); });
    rpcmsg_t const req = request();
    rpcmsg_t other = rpckit::replyto(req, kvn::rph_succeeded);
    ++other.seq;
    ASSERT_TRUE(rpckit::putmsg(link.accepted, other));
    EXPECT_FALSE(call.result());
    EXPECT_LT(call.spent(), 5s);
    EXPECT_EQ(1u, client.idles.load());
}

// The typed transfers use the client's cipher and record on its date line.
TEST_F(RpcClient, TypedTransfersAreEncipheredAndDated) {
    client.setphrase(text("tulip@moss"));
    kvn::dateline_t const before = client.getdateline();
    std::this_thread::sleep_for(5ms);
    union_t const u = of(-17);
    ASSERT_TRUE(client.writeunion(u));
    EXPECT_TRUE(client.getdateline().getmdate().comparewith(before.getmdate()).gt());
    kvn::cipher_t key(text("tulip@moss"));
    union_t got;
    ASSERT_NE(0u, rpckit::objof(link.accepted)->poll(kvn::skr_read, rpckit::millis(5000)));
    ASSERT_TRUE(rpckit::objof(link.accepted)->readunion(key, got));
    EXPECT_TRUE(got == u);
    ASSERT_TRUE(rpckit::objof(link.accepted)->writeunion(key, u));
    ASSERT_NE(0u, rpckit::objof(link.client)->poll(kvn::skr_read, rpckit::millis(5000)));
    union_t back;
    ASSERT_TRUE(client.readunion(back));
    EXPECT_TRUE(back == u);
    EXPECT_TRUE(client.getdateline().getadate().comparewith(before.getadate()).gt());
}

}  // namespace
