// The servlet over loopback connections made as the service makes them:
// transfers with and without a current connection and the activity they
// record, text in its 1-byte form, values enciphered with the pass phrase,
// connections taking turns, handing one over, closing and cutting it off.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "adt/containers/adtcip.h"
#include "adt/files/adtpip.h"
#include "adt/services/adtsvc.h"
#include "kvntest.h"
#include "kvnthread.h"
#include "support/datekit.h"
#include "svckit.h"

namespace {

using namespace std::chrono_literals;
using kvn::period_t;
using kvn::servlet_t;
using kvn::stream_p;
using kvn::ucard_t;
using svckit::text;

// Both ends of a link are opened for both directions, and so is the pipe that takes a dump and is
// then read back.
constexpr std::uint32_t rw = kvn::acc_read | kvn::acc_write;

using kvntest::millis;

// A listening socket, and for each connect() a client stream and the
// accepted stream as the service makes it.
class LinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No port is named here. The port is known only once the listener is open, so connect()
        // asks the listener for it each time.
        listener = kvn::socket_p(kvn::socket_t(svckit::loopback(), kvn::skt_stream, 8), true);
        ASSERT_TRUE(listener->open());
    }

    struct pair_t {
        stream_p client;
        stream_p accepted;
    };
    // The order matters: the client opens first, the poll waits until the listener has that
    // connection pending, and only then is the accepting terminal opened. The checks are EXPECT
    // since a function returning a value cannot use ASSERT, so after a failure the pair still
    // comes back and the test goes on.
    pair_t connect() {
        pair_t p;
        p.client = stream_p(
            kvn::stream_t(
                kvn::terminal_p(kvn::csockterm_t(svckit::loopback(svckit::portof(*listener)), kvn::skt_stream), true),
                0),
            true);
        EXPECT_TRUE(p.client->open(rw, 0));
        EXPECT_NE(0u, listener->poll(kvn::skr_read, period_t(5.0, kvn::itv_second)));
        p.accepted = stream_p(kvn::stream_t(kvn::terminal_p(kvn::asockterm_t(listener), true), 0), true);
        EXPECT_TRUE(p.accepted->open(rw, 0));
        return p;
    }

    // What reaches the stream within the wait, up to n bytes.
    static std::string drain(stream_p const & s, std::size_t n) {
        std::string got;
        auto * p = const_cast<kvn::stream_t *>(s.getobjhdl());
        // The five seconds start afresh on each round, so a slow sender is waited for as long as
        // something keeps coming. Time-out, failed read and a read of nothing all end the loop
        // with what has been gathered, so a closed peer gives an empty string.
        while (got.size() < n) {
            if (p->poll(kvn::skr_read, period_t(5.0, kvn::itv_second)) == 0) break;
            kvn::buffer_t b;
            // The count goes in as the most to read and comes out as what was read. With n = 5 and
            // two bytes already gathered, the next round asks for three, so bytes beyond n are
            // left on the stream.
            ucard_t count = n - got.size();
            if (!p->readbuf(b, count) || count == 0) break;
            got.append(static_cast<char const *>(b.gethdl()), std::size_t(count));
        }
        return got;
    }
    static bool put(stream_p const & s, std::string const & bytes) {
        auto * p = const_cast<kvn::stream_t *>(s.getobjhdl());
        kvn::buffer_t b(bytes.data(), std::uint32_t(bytes.size()));
        ucard_t n = bytes.size();
        // A write may succeed with a smaller count, so the count that comes back must equal the
        // whole size.
        return p->writebuf(b, n) && n == bytes.size();
    }

    kvn::socket_p listener;
};

// The servlet's own operations, opened up.
class probelet_t : public servlet_t {
public:
    probelet_t() = default;
    explicit probelet_t(kvn::serverinfo_t const & info) : servlet_t(info) {}

    using servlet_t::closestream;
    using servlet_t::deferstream;
    using servlet_t::dumpfrom;
    using servlet_t::dumpto;
    using servlet_t::getdateline;
    using servlet_t::getqueued;
    using servlet_t::getstrmhdl;
    using servlet_t::isconnected;
    using servlet_t::isquiescent;
    using servlet_t::lockmutex;
    using servlet_t::lockstream;
    using servlet_t::pollstream;
    using servlet_t::pullclient;
    using servlet_t::readbuf;
    using servlet_t::readbyte;
    using servlet_t::readtext;
    using servlet_t::readunion;
    using servlet_t::readvalue;
    using servlet_t::setstream;
    using servlet_t::unlockmutex;
    using servlet_t::unlockstream;
    using servlet_t::writebuf;
    using servlet_t::writebyte;
    using servlet_t::writetext;
    using servlet_t::writeunion;
    using servlet_t::writevalue;

protected:
    // No request is ever served by the class itself; the tests call the opened operations directly
    // and decide when each transfer happens.
    bool pullrequest() override { return false; }
};

kvn::serverinfo_t infofor(stream_p const & s) {
    kvn::serverinfo_t info;
    info.id = 1;
    info.stream = s;
    return info;
}

// Looking does not take anything off the queue: getqueued fills a separate vector, so a count can
// stand between two pulls without changing their outcome.
std::size_t queuedcount(probelet_t & p) {
    std::vector<stream_p> q;
    p.getqueued(q);
    return q.size();
}

using Servlet = LinkTest;

TEST_F(Servlet, WithoutAConnectionEveryTransferFailsAndRecordsNothing) {
    probelet_t p;
    // Taken ahead of all the failing calls and compared once after them, so a single failed
    // transfer that recorded activity would show.
    kvn::dateline_t const before = p.getdateline();
    unsigned char b = 0;
    EXPECT_FALSE(p.readbyte(b));
    EXPECT_FALSE(p.writebyte('x'));
    kvn::string_t t;
    EXPECT_FALSE(p.readtext(t));
    EXPECT_FALSE(p.writetext(text("x")));
    kvn::int4_t v = 0;
    EXPECT_FALSE(p.readvalue(kvn::lvalue_t(v)));
    EXPECT_FALSE(p.writevalue(kvn::rvalue_t(v)));
    kvn::stream_t target;
    EXPECT_EQ(0u, p.dumpto(target, 0));
    EXPECT_EQ(0u, p.dumpfrom(target, 0));
    EXPECT_EQ(0u, p.pollstream(kvn::skr_read, millis(0)));
    EXPECT_FALSE(p.isconnected());
    EXPECT_TRUE(p.getdateline().getadate().comparewith(before.getadate()).eq());
    EXPECT_TRUE(p.getdateline().getmdate().comparewith(before.getmdate()).eq());
    EXPECT_EQ(nullptr, p.getstrmhdl(true));
    // lockstream answers false with the lock free again for others.
    kvn::stream_t * current = nullptr;
    EXPECT_FALSE(p.lockstream(current));
    bool took = false;
    ASSERT_TRUE(kvntest::runonthread([&] {
        // Tried from another thread because a lock left held by this one might let its own holder
        // in again and hide the fault.
        took = p.lockmutex();
        p.unlockmutex();
    }));
    EXPECT_TRUE(took);
    p.closestream();
    // Without a connection both calls have nothing to act on and must simply return; the test
    // passes by getting past them.
    p.deferstream(target);
}

TEST_F(Servlet, ReadsRecordAccessAndWritesModification) {
    pair_t const c = connect();
    probelet_t p(infofor(c.accepted));
    EXPECT_TRUE(p.isconnected());
    ASSERT_TRUE(put(c.client, "a"));
    // The byte has arrived before the baseline is taken, so any later change of the access date
    // comes from the read alone.
    ASSERT_NE(0u, p.pollstream(kvn::skr_read, period_t(5.0, kvn::itv_second)));
    kvn::dateline_t const before = p.getdateline();
    // The pause sets the two times apart, as the check below asks for strictly later and not just
    // equal.
    std::this_thread::sleep_for(20ms);
    unsigned char b = 0;
    ASSERT_TRUE(p.readbyte(b));
    EXPECT_EQ('a', b);
    EXPECT_FALSE(p.isquiescent(period_t(1.0, kvn::itv_minute)));
    kvn::dateline_t const read = p.getdateline();
    EXPECT_TRUE(read.getadate().comparewith(before.getadate()).gt());
    EXPECT_TRUE(read.getmdate().comparewith(before.getmdate()).eq());
    std::this_thread::sleep_for(20ms);
    ASSERT_TRUE(p.writebyte('z'));
    // Compared with the dates after the read, not the first ones, so the change belongs to the
    // write.
    EXPECT_TRUE(p.getdateline().getmdate().comparewith(read.getmdate()).gt());
    EXPECT_EQ("z", drain(c.client, 1));
}

TEST_F(Servlet, TextTravelsInItsOneByteForm) {
    pair_t const c = connect();
    probelet_t p(infofor(c.accepted));
    // An empty text is a success that puts nothing on the wire: the five bytes drained below begin
    // directly with the h.
    EXPECT_TRUE(p.writetext(kvn::string_t()));
    char16_t const wide[] = {u'h', 0xE9, u'l', u'l', u'o', 0};
    EXPECT_TRUE(p.writetext(kvn::strhdl_t::init(wide, 2, 0)));
    EXPECT_EQ(std::string("h\xE9llo"), drain(c.client, 5));
    // 0xE9 above still fits in one byte and travels as it is; 0x263A is larger than 0xFF, so the
    // text has no 1-byte form and the write is refused.
    char16_t const beyond[] = {u'x', 0x263A, 0};
    EXPECT_FALSE(p.writetext(kvn::strhdl_t::init(beyond, 2, 0)));

    ASSERT_TRUE(put(c.client, "short"));
    // readtext takes what is waiting and does not hold out for more, so without this wait it could
    // succeed with an empty text before the bytes arrive.
    ASSERT_NE(0u, p.pollstream(kvn::skr_read, period_t(5.0, kvn::itv_second)));
    kvn::string_t got;
    ASSERT_TRUE(p.readtext(got));
    EXPECT_EQ(1u, got.getwidth());
    EXPECT_TRUE(got == text("short"));
    // Nothing waiting: an empty text.
    ASSERT_TRUE(p.readtext(got));
    EXPECT_TRUE(got.isempty());
}

// Typed values go enciphered with the pass phrase: a peer with the same
// key reads them, one with another key does not read the same value.
TEST_F(Servlet, ValuesAreEncipheredWithThePassPhrase) {
    pair_t const c = connect();
    probelet_t p(infofor(c.accepted));
    p.setphrase(text("tulip@moss"));
    kvn::string_t const sent = text("a value of the wire");
    ASSERT_TRUE(p.writevalue(kvn::rvalue_t(sent)));
    kvn::cipher_t key(text("tulip@moss"));
    kvn::string_t got;
    auto * client = const_cast<kvn::stream_t *>(c.client.getobjhdl());
    // The client side is a bare stream that is handed its key on each call, while the servlet
    // draws on the phrase set above.
    ASSERT_TRUE(client->readvalue(key, kvn::lvalue_t(got)));
    EXPECT_TRUE(got == sent);

    kvn::union_t const u(kvn::rvalue_t(kvn::int4_t(-17)));
    ASSERT_TRUE(client->writeunion(key, u));
    kvn::union_t back;
    ASSERT_TRUE(p.readunion(back));
    EXPECT_TRUE(back == u);

    ASSERT_TRUE(p.writevalue(kvn::rvalue_t(sent)));
    kvn::cipher_t other(text("brisk"));
    kvn::string_t garbled;
    bool const read = client->readvalue(other, kvn::lvalue_t(garbled));
    // Either outcome will do with the wrong key: the read may fail, or succeed with some other
    // value. Only a successful read of the sent text breaks the rule.
    EXPECT_FALSE(read && garbled == sent);
}

// Connections of one client take turns: a new one is work, a served one is
// work when it has input (its end counts), the one it replaces goes back to
// the queue while alive and is dropped once gone.
TEST_F(Servlet, ConnectionsOfOneClientTakeTurns) {
    // Waits on the connection's own terminal, since pollstream looks only at the servlet's current
    // stream and the one awaited here is in the queue.
    auto const readable = [](pair_t const & c) {
        auto const * t = dynamic_cast<kvn::sockterm_t const *>(c.accepted->getterminal(true));
        return kvn::sockterm_t::pollany({t}, kvn::skr_read, period_t(5.0, kvn::itv_second), nullptr) != 0;
    };
    pair_t a = connect();
    probelet_t p(infofor(a.accepted));
    // The first connection is current and waits in the queue as well;
    // taking it again is no work.
    EXPECT_EQ(1u, queuedcount(p));
    EXPECT_EQ(a.accepted.getobjhdl(), p.getstrmhdl(false));
    EXPECT_FALSE(p.pullclient());
    EXPECT_EQ(0u, queuedcount(p));

    pair_t b = connect();
    // b is new and so counts as work at once; a is still alive and takes its place in the queue.
    // The next pull brings a back, but with no input it answers false even though the current
    // connection has changed.
    ASSERT_TRUE(p.enqueue(b.accepted));
    EXPECT_TRUE(p.pullclient());
    EXPECT_EQ(b.accepted.getobjhdl(), p.getstrmhdl(false));
    EXPECT_EQ(1u, queuedcount(p));
    EXPECT_FALSE(p.pullclient());
    EXPECT_EQ(a.accepted.getobjhdl(), p.getstrmhdl(false));
    EXPECT_EQ(1u, queuedcount(p));

    ASSERT_TRUE(put(b.client, "x"));
    ASSERT_TRUE(readable(b));
    EXPECT_TRUE(p.pullclient());
    EXPECT_EQ(b.accepted.getobjhdl(), p.getstrmhdl(false));

    // The closed end makes a readable, so the pull counts it as work and makes it current, though
    // it is no longer connected.
    const_cast<kvn::stream_t *>(a.client.getobjhdl())->close();
    ASSERT_TRUE(readable(a));
    EXPECT_TRUE(p.pullclient());
    EXPECT_EQ(a.accepted.getobjhdl(), p.getstrmhdl(false));
    EXPECT_FALSE(p.isconnected());
    // b still holds the unread x and is work again. a is gone by now and is not put back, which
    // leaves the queue empty.
    EXPECT_TRUE(p.pullclient());
    EXPECT_EQ(b.accepted.getobjhdl(), p.getstrmhdl(false));
    EXPECT_EQ(0u, queuedcount(p));
}

TEST_F(Servlet, SettingAStreamPutsTheLiveOneBackAndDropsADeadOne) {
    pair_t a = connect();
    pair_t b = connect();
    probelet_t p;
    EXPECT_TRUE(p.setstream(a.accepted));
    EXPECT_TRUE(p.setstream(b.accepted));
    EXPECT_EQ(1u, queuedcount(p));
    const_cast<kvn::stream_t *>(b.client.getobjhdl())->close();
    // Waits for the close to reach this side, so that the isconnected check after it does not run
    // too early.
    ASSERT_NE(0u, p.pollstream(kvn::skr_read, period_t(5.0, kvn::itv_second)));
    EXPECT_FALSE(p.isconnected());
    std::vector<stream_p> q;
    p.getqueued(q);
    ASSERT_EQ(1u, q.size());
    kvn::stream_p first;
    EXPECT_TRUE(p.setstream(q[0]));
    // The one entry is a itself, which getqueued copied without removing. Had the dead b been put
    // back as well, there would be two.
    EXPECT_EQ(1u, queuedcount(p));
    EXPECT_EQ(a.accepted.getobjhdl(), p.getstrmhdl(false));
}

TEST_F(Servlet, DeferringHandsTheConnectionOver) {
    pair_t const c = connect();
    probelet_t p(infofor(c.accepted));
    kvn::stream_t target;
    // The connection moves into target and stays open: the servlet can no longer write, while
    // target answers the same client and reads what it sends next.
    p.deferstream(target);
    EXPECT_FALSE(p.isconnected());
    EXPECT_FALSE(p.writetext(text("not mine")));
    ucard_t n = 5;
    EXPECT_TRUE(target.writebuf(kvn::buffer_t("reply", 5), n));
    EXPECT_EQ("reply", drain(c.client, 5));
    ASSERT_TRUE(put(c.client, "more"));
    ASSERT_NE(0u, target.poll(kvn::skr_read, period_t(5.0, kvn::itv_second)));
    kvn::buffer_t b;
    n = 4;
    ASSERT_TRUE(target.readbuf(b, n));
    EXPECT_EQ(4u, n);
}

TEST_F(Servlet, ClosingTheStreamEndsTheConnection) {
    pair_t const c = connect();
    probelet_t p(infofor(c.accepted));
    p.closestream();
    EXPECT_FALSE(p.isconnected());
    EXPECT_EQ("", drain(c.client, 1));
}

TEST_F(Servlet, ADumpThatMovesBytesAnswersOne) {
    pair_t const c = connect();
    probelet_t p(infofor(c.accepted));
    std::string const bytes(500, 'd');
    ASSERT_TRUE(put(c.client, bytes));
    ASSERT_NE(0u, p.pollstream(kvn::skr_read, period_t(5.0, kvn::itv_second)));
    kvn::stream_t sink(kvn::terminal_p(kvn::pipeterm_t(), true), 0);
    ASSERT_TRUE(sink.open(rw, 0));
    // The answer is one for the whole 500 bytes, not a byte count; how much moved is seen by
    // reading the sink. The second dump finds nothing waiting and answers zero.
    EXPECT_EQ(1u, p.dumpto(sink, 0));
    kvn::buffer_t back;
    ucard_t n = 500;
    ASSERT_TRUE(sink.readbuf(back, n));
    EXPECT_EQ(500u, n);
    EXPECT_EQ(0u, p.dumpto(sink, 0));
}

// From another thread the servlet's current connection is cut off: a read
// waiting for a whole packet ends at once.
TEST_F(Servlet, CuttingOffEndsAReadThatWaits) {
    pair_t const c = connect();
    probelet_t p(infofor(c.accepted));
    // Starts as true so that the false checked at the end can only come from readunion having
    // returned it.
    std::atomic<bool> read{true};
    std::atomic<bool> started{false};
    kvntest::threadrun_t reader([&] {
        started = true;
        kvn::union_t u;
        read = p.readunion(u);
    });
    ASSERT_TRUE(reader.start());
    while (!started) std::this_thread::yield();
    // started is set just before the read begins, so this pause gives the reader time to be
    // waiting inside it when the cut comes.
    std::this_thread::sleep_for(50ms);
    auto const start = std::chrono::steady_clock::now();
    p.cutoff();
    EXPECT_TRUE(reader.join());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_FALSE(read.load());
    EXPECT_EQ("", drain(c.client, 1));
}

TEST_F(Servlet, MakesAServletForAClient) {
    pair_t const c = connect();
    servlet_t prototype;
    // The prototype has no connection of its own; the one made from it gets its stream from the
    // information passed in.
    kvn::server_p const made = prototype.createinstance(infofor(c.accepted));
    ASSERT_TRUE(made.isnotnil());
    EXPECT_EQ(kvn::tid_servlet, made->getvt());
    EXPECT_TRUE(made.isaliased());
    EXPECT_TRUE(servlet_t::compare(servlet_t::sample(), servlet_t::sample()).eq());
}

}  // namespace
