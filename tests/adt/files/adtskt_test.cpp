// The listening socket and the socket terminals over loopback (127.0.0.1, a
// port the system chooses): counted opens, accepting and connecting,
// transfers that take what is waiting, a peer that goes in the middle of a
// send (the process lives on), the graceful close, readiness with its
// fractions of a second, the options, sending a file, the port of an
// address, the failures of the system calls and the descriptor rows.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adt/containers/adttup.h"
#include "adt/files/adtskt.h"
#include "adt/text/adtstrid.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "faultkit.h"
#include "filekit.h"
#include "fskit.h"
#include "kvntest.h"
#include "support/textkit.h"

namespace {

using kvn::address_t;
using kvn::asockterm_t;
using kvn::csockterm_t;
using kvn::socket_t;
using kvn::ucard_t;
using textkit::s8;

// 127.0.0.1 on a port the system chooses.
address_t loopback() { return address_t(s8(""), s8("127.0.0.1"), 0, kvn::asp_ipv4, kvn::adf_port0); }

address_t portof(socket_t const & s) {
    kvn::string_t port;
    EXPECT_TRUE(s.getaddress().retrieve(kvn::adi_port, port));
    // Built with no flags, unlike loopback(): with adf_port0 set the port text would be passed
    // over and the client would be sent to port 0.
    address_t a(s8(""), s8("127.0.0.1"), 0, kvn::asp_ipv4, 0);
    a.update(kvn::adi_port, port);
    return a;
}

kvn::period_t seconds(double s) { return kvn::period_t(s, kvn::itv_second); }

// FNV-1a over the bytes: what arrived is what was sent.
std::uint64_t hashof(std::string const & s) {
    std::uint64_t h = 1469598103934665603ull;
    // Each character is taken as unsigned char, so bytes from 0x80 up are not sign-extended and do
    // not disturb the upper bits of the hash.
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    // The first term alone repeats every 256 bytes; i / 7 breaks that up. Index 0 gives 0, while
    // index 256 gives 0 + 36 = 36, so a piece that is lost, doubled or sent from the wrong offset
    // changes the content.
    for (std::size_t i = 0; i < n; ++i) s[i] = char((i * 131 + i / 7) & 0xFF);
    return s;
}

// A listening socket, a client connected to it and the accepted side.
class SocketTest : public kvntest::faulttest_t {
protected:
    // Every test starts with the listener opened once and a server terminal tied to it that has
    // accepted nothing yet. Tests that count opens rely on that single open.
    void SetUp() override {
        listener = kvn::socket_p(socket_t(loopback(), kvn::skt_stream, 4), true);
        ASSERT_TRUE(listener->open());
        server = asockterm_t(listener);
    }

    // The order matters. The client's open completes against the listen queue without an accept,
    // the poll waits until the listener sees it, and only then can server.open take it, since an
    // accept with nobody waiting answers false at once. A failed ASSERT in here leaves just this
    // helper, not the test that called it.
    void connect() {
        client = csockterm_t(portof(*listener), kvn::skt_stream);
        std::uint32_t access = rw, share = 0;
        ASSERT_TRUE(client.open(access, share));
        ASSERT_EQ(listener->poll(kvn::skr_read, seconds(5)), kvn::skr_read);
        ASSERT_TRUE(server.open(access, share));
    }

    // Reads from t until n bytes came or the peer closed.
    static std::string drain(kvn::sockterm_t & t, std::size_t n) {
        // Takes whatever each read brings, so the result can be longer than n when more was
        // waiting. That makes drain(t, 1) == "" a strict check that nothing further came. Five
        // seconds without input also end the loop, and the caller then sees a short string.
        std::string got;
        std::vector<char> buf(65536);
        while (got.size() < n) {
            if (t.poll(kvn::skr_read, seconds(5)) == 0) break;
            ucard_t count = buf.size();
            if (!t.read(buf.data(), count)) break;
            got.append(buf.data(), std::size_t(count));
        }
        return got;
    }

    static constexpr std::uint32_t rw = kvn::acc_read | kvn::acc_write;
    // Declared before the terminals, so it is destroyed after them.
    kvn::socket_p listener;
    asockterm_t server;
    csockterm_t client;
};

TEST_F(SocketTest, ListensOnThePortTheSystemChose) {
    std::uint16_t port = 0;
    // The address was given port 0, so any other number here was filled in by open from the port
    // really bound.
    ASSERT_TRUE(kvn::sock::portof(portof(*listener), port));
    EXPECT_NE(port, 0);
    kvn::string_t host;
    ASSERT_TRUE(listener->getaddress().retrieve(kvn::adi_host, host));
    EXPECT_EQ(host, s8("127.0.0.1"));
}

TEST_F(SocketTest, AcceptWithNoClientWaitingAnswersAtOnce) {
    auto const start = std::chrono::steady_clock::now();
    std::uint32_t access = rw, share = 0;
    // Accepting through the terminal and through the listener must both answer false without
    // waiting; the limit of one second would catch a blocking accept.
    EXPECT_FALSE(server.open(access, share));
    EXPECT_FALSE(listener->accept(server));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(listener->poll(kvn::skr_read, seconds(0)), 0u);
}

TEST_F(SocketTest, ConnectsAcceptsAndCarriesBytesBothWays) {
    connect();
    EXPECT_TRUE(server.haspeer());
    kvn::string_t host;
    ASSERT_TRUE(server.getpeer().retrieve(kvn::adi_host, host));
    EXPECT_EQ(host, s8("127.0.0.1"));
    ucard_t n = 5;
    ASSERT_TRUE(client.write("hello", n));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(drain(server, 5), "hello");
    n = 3;
    ASSERT_TRUE(server.write("abc", n));
    EXPECT_EQ(drain(client, 3), "abc");
    // Both directions feed one counter: 5 bytes written plus 3 read make 8.
    EXPECT_EQ(client.getposition(), 8u);
    EXPECT_EQ(client.getlastio(), 8u);
    kvn::address_p local = client.getaddress();
    ASSERT_TRUE(local.isnotnil());
    EXPECT_TRUE(local->hasitem(kvn::adi_port));
}

TEST_F(SocketTest, AReadTakesWhatIsWaiting) {
    connect();
    char buf[100];
    ucard_t n = sizeof buf;
    // Nothing has been sent yet, and the read still succeeds with a count of 0. After the peer has
    // closed, the count is 0 as well but the call answers false, and that difference is how a
    // caller tells quiet from finished.
    ASSERT_TRUE(server.read(buf, n));
    EXPECT_EQ(n, 0u);
    n = 10;
    ASSERT_TRUE(client.write("0123456789", n));
    ASSERT_EQ(server.poll(kvn::skr_read, seconds(5)), kvn::skr_read);
    n = sizeof buf;
    ASSERT_TRUE(server.read(buf, n));
    EXPECT_EQ(n, 10u);
    ASSERT_TRUE(client.close());
    // The peer's close also makes the socket readable. Waiting for it here keeps the next read
    // from running before the close has arrived and seeing a merely quiet line.
    ASSERT_EQ(server.poll(kvn::skr_read, seconds(5)), kvn::skr_read);
    n = sizeof buf;
    EXPECT_FALSE(server.read(buf, n));
    EXPECT_EQ(n, 0u);
}

TEST_F(SocketTest, APeerThatGoesEndsTheSendWithAnError) {
    connect();
    server.setsendwait(200);
    // The client closes without reading; what the server sends next meets
    // a reset, which must come back as a failure and never as SIGPIPE.
    client = csockterm_t();
    std::string const big(8u << 20, 'x');
    ucard_t n = big.size();
    EXPECT_FALSE(server.write(big.data(), n));
    // On failure the count is set to the part that was taken, which must be short of the 8 MiB
    // offered.
    EXPECT_LT(n, big.size());
    ucard_t again = 1000;
    // Once the peer is gone, a small send fails too, although it would fit into the buffers.
    EXPECT_FALSE(server.write(big.data(), again));
}

TEST_F(SocketTest, ASendThatCannotCompleteReportsFailure) {
    connect();
    client.setsendwait(50);
    // Nobody reads the server side: the (small) buffers fill and the send
    // gives up.
    ASSERT_TRUE(client.ioctlset(kvn::sko_sendbuf, kvn::xword_t(16384)));
    ASSERT_TRUE(server.ioctlset(kvn::sko_recvbuf, kvn::xword_t(16384)));
    std::string const big(4u << 20, 'x');
    ucard_t n = big.size();
    EXPECT_FALSE(client.write(big.data(), n));
    // Some bytes went out before the stall, and the count says how many. The position moves by the
    // same amount, so the caller knows where the stream broke off.
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, big.size());
    EXPECT_EQ(client.getposition(), n);
}

TEST_F(SocketTest, PollKeepsFractionsOfASecond) {
    connect();
    auto const start = std::chrono::steady_clock::now();
    // Cut down to whole seconds this wait would be zero. The lower limit of 120 ms leaves slack
    // for timers and still proves that the fraction was kept.
    EXPECT_EQ(server.poll(kvn::skr_read, seconds(0.15)), 0u);
    auto const waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(120));
    // The answer holds only those of the requested conditions that are met: there is room to write
    // but nothing to read.
    EXPECT_EQ(server.poll(kvn::skr_write | kvn::skr_read, seconds(1)), kvn::skr_write);
    csockterm_t closed;
    EXPECT_EQ(closed.poll(kvn::skr_write, seconds(0)), 0u);
}

TEST_F(SocketTest, ConnectionAliveFollowsThePeer) {
    connect();
    kvn::bool1_t alive = false;
    ASSERT_TRUE(server.ioctlget(kvn::sko_alive, alive));
    EXPECT_TRUE(alive);
    // The state of the connection can be read but not set, and trying answers false instead of
    // raising.
    EXPECT_FALSE(server.ioctlset(kvn::sko_alive, kvn::bool1_t(true)));
    ASSERT_TRUE(client.close());
    // The check for a live peer can only notice the close once it has arrived, so the test waits
    // for that first.
    ASSERT_EQ(server.poll(kvn::skr_read, seconds(5)), kvn::skr_read);
    ASSERT_TRUE(server.ioctlget(kvn::sko_alive, alive));
    EXPECT_FALSE(alive);
}

TEST_F(SocketTest, OptionsSetAndReadBack) {
    connect();
    // Two 32-bit halves travel in one value, 2 in the upper and 500000 in the lower. Comparing the
    // whole value afterwards catches halves that are swapped or dropped; linger below is packed
    // the same way with 1 and 7.
    ucard_t const timeout = (ucard_t(2) << 32) | 500000u;
    ASSERT_TRUE(server.ioctlset(kvn::sko_sendtimeout, timeout));
    ucard_t back = 0;
    ASSERT_TRUE(server.ioctlget(kvn::sko_sendtimeout, back));
    EXPECT_EQ(back, timeout);
    ASSERT_TRUE(server.ioctlset(kvn::sko_keepalive, kvn::bool1_t(true)));
    kvn::bool1_t on = false;
    ASSERT_TRUE(server.ioctlget(kvn::sko_keepalive, on));
    EXPECT_TRUE(on);
    ucard_t const linger = (ucard_t(1) << 32) | 7u;
    ASSERT_TRUE(server.ioctlset(kvn::sko_linger, linger));
    ASSERT_TRUE(server.ioctlget(kvn::sko_linger, back));
    EXPECT_EQ(back, linger);
    kvn::xword_t kind = 0;
    ASSERT_TRUE(server.ioctlget(kvn::sko_socktype, kind));
    EXPECT_EQ(std::uint32_t(kind), kvn::skt_stream);
    // The socket's type can be read only, and an unknown code such as 99 is refused in the same
    // quiet way, with false.
    EXPECT_FALSE(server.ioctlset(kvn::sko_socktype, kind));
    EXPECT_FALSE(server.ioctlget(99, kind));
    // A value of the wrong type is treated as the caller's mistake and raises: this option takes a
    // number, and sko_keepalive in the next line takes a truth value.
    EXPECT_RAISES(kvn::err_type, server.ioctlset(kvn::sko_sendbuf, kvn::bool1_t(true)));
    EXPECT_RAISES(kvn::err_type, server.ioctlget(kvn::sko_keepalive, kind));
    csockterm_t closed;
    EXPECT_FALSE(closed.ioctlget(kvn::sko_socktype, kind));
}

// The arguments of the transmit-file control for a file of dir.
kvn::triple_t sendargs(kvntest::tempdir_t const & dir, char const * name, std::uint64_t offset, char const * head,
                       char const * tail) {
    // The control accepts just this shape: the file, the offset as a ucard_t, and the two texts as
    // a pair. A triple of other types is turned down before anything is sent.
    return kvn::triple_t(kvntest::fileat(dir.path(), name), ucard_t(offset), kvn::strstr_t(s8(head), s8(tail)));
}

TEST_F(SocketTest, SendsAFileLargerThanABlockWholeWithHeadAndTail) {
    connect();
    kvntest::tempdir_t dir;
    // Three whole blocks and 17 bytes more, so the transfer needs several pieces and ends with a
    // partial one.
    std::string const body = pattern(3 * kvn::os::sendfileblock + 17);
    kvntest::putfile(dir.path() + "/f.bin", body);
    kvn::bool1_t sent = false;
    // The receiver reads on this thread between the pieces the kernel takes,
    // so the file is sent from a second thread.
    std::thread sender(
        [&] { EXPECT_TRUE(server.ioctlcall(kvn::sko_sendfile, sendargs(dir, "f.bin", 0, "HEAD\n", "\nTAIL"), sent)); });
    std::string const expected = "HEAD\n" + body + "\nTAIL";
    std::string const got = drain(client, expected.size());
    // The join comes before sent is read, because the other thread writes it.
    sender.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_EQ(hashof(got), hashof(expected));
    ASSERT_TRUE(server.close());
    // With the server closed, an empty result means that the stream ended right after the tail.
    EXPECT_EQ(drain(client, 1), "");
}

TEST_F(SocketTest, SendsAFileFromItsOffset) {
    kvntest::tempdir_t dir;
    std::string const body = pattern(kvn::os::sendfileblock + 5000);
    kvntest::putfile(dir.path() + "/f.bin", body);
    kvntest::putfile(dir.path() + "/empty.bin", "");
    // The offsets fall inside the first block, one byte past it and exactly at the end. For the
    // second, 5000 - 1 = 4999 bytes of the body remain. An offset equal to the size is allowed and
    // sends no body, as does an empty file.
    struct {
        char const * name;
        std::uint64_t offset;
        std::string expected;
    } const cases[] = {
        {"f.bin", 1000, "<" + body.substr(1000) + ">"},
        {"f.bin", kvn::os::sendfileblock + 1, "<" + body.substr(kvn::os::sendfileblock + 1) + ">"},
        {"f.bin", body.size(), "<>"},  // from the end: the texts alone
        {"empty.bin", 0, "<>"},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.offset);
        // Each case gets a new connection: the client is replaced, and the server was closed at
        // the end of the pass before.
        connect();
        kvn::bool1_t sent = false;
        std::thread sender(
            [&] { EXPECT_TRUE(server.ioctlcall(kvn::sko_sendfile, sendargs(dir, c.name, c.offset, "<", ">"), sent)); });
        std::string const got = drain(client, c.expected.size());
        sender.join();
        EXPECT_TRUE(sent);
        EXPECT_EQ(got.size(), c.expected.size());
        EXPECT_EQ(hashof(got), hashof(c.expected));
        // Nothing follows the tail.
        ASSERT_TRUE(server.close());
        EXPECT_EQ(drain(client, 1), "");
    }
}

TEST_F(SocketTest, RefusesAFileItCannotSendBeforeWritingAnything) {
    connect();
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/f.bin", "0123456789");
    kvn::bool1_t sent = true;
    // Past the end, a missing file, a folder.
    std::filesystem::create_directory(dir.path() + "/sub");
    // Offset 11 lies past the end of the 10-byte file, whereas an offset equal to the size is
    // accepted.
    for (auto const & args : {sendargs(dir, "f.bin", 11, "HEAD", ""), sendargs(dir, "none", 0, "HEAD", ""),
                              sendargs(dir, "sub", 0, "HEAD", "")}) {
        // Set to true before each call, so that false must have been written by the call itself.
        sent = true;
        // Two answers are in play. The return value says that the control and its arguments were
        // understood, and sent says whether the file went out.
        ASSERT_TRUE(server.ioctlcall(kvn::sko_sendfile, args, sent));
        EXPECT_FALSE(sent);
    }
    ASSERT_TRUE(server.close());
    // Not even the head arrived, so the file is checked before the first byte is written. The peer
    // could not tell a lone head from the start of a real answer.
    EXPECT_EQ(drain(client, 1), "");
}

TEST_F(SocketTest, RefusesAnotherCodeOrArgumentsOfOtherTypes) {
    connect();
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/f.bin", "abc");
    kvn::triple_t const args = sendargs(dir, "f.bin", 0, "", "");
    kvn::bool1_t sent = false;
    // Here the return value itself is false, because the request is not one this terminal can
    // carry out: an unknown code, a connecting terminal instead of an accepting one, wrong
    // argument types, or no connection.
    EXPECT_FALSE(server.ioctlcall(99, args, sent));
    EXPECT_FALSE(client.ioctlcall(kvn::sko_sendfile, args, sent));
    kvn::triple_t const wrong(ucard_t(1), ucard_t(2), ucard_t(3));
    EXPECT_FALSE(server.ioctlcall(kvn::sko_sendfile, wrong, sent));
    // Tied to the listener but never opened, so there is no connection to send on.
    asockterm_t closed(listener);
    EXPECT_FALSE(closed.ioctlcall(kvn::sko_sendfile, args, sent));
}

TEST_F(SocketTest, ASentFileMeetingAPeerThatGoesFails) {
    connect();
    server.setsendwait(200);
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/f.bin", std::string(4u << 20, 'z'));
    // With a small send buffer the 4 MiB file cannot be swallowed whole before the missing peer is
    // noticed.
    ASSERT_TRUE(server.ioctlset(kvn::sko_sendbuf, kvn::xword_t(16384)));
    client = csockterm_t();
    kvn::bool1_t sent = true;
    ASSERT_TRUE(server.ioctlcall(kvn::sko_sendfile, sendargs(dir, "f.bin", 0, "", ""), sent));
    EXPECT_FALSE(sent);
}

TEST_F(SocketTest, ASentFileWhosePeerClosesMidwayFails) {
    connect();
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/f.bin", pattern(8 * kvn::os::sendfileblock));
    ASSERT_TRUE(server.ioctlset(kvn::sko_sendbuf, kvn::xword_t(16384)));
    kvn::bool1_t sent = true;
    // The sending runs on its own thread because it stalls until this one reads.
    std::thread sender(
        [&] { EXPECT_TRUE(server.ioctlcall(kvn::sko_sendfile, sendargs(dir, "f.bin", 0, "", ""), sent)); });
    // Some of the file arrives, then the reader goes with bytes unread.
    EXPECT_GE(drain(client, 100000).size(), 100000u);
    client = csockterm_t();
    // The client is dropped before the join, since its going is what ends the sender's call; sent
    // may be read only after it.
    sender.join();
    EXPECT_FALSE(sent);
}

TEST_F(SocketTest, ASentFileToAPeerThatStopsReadingEndsAfterTheSendWait) {
    connect();
    server.setsendwait(200);
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/f.bin", std::string(4u << 20, 'y'));
    ASSERT_TRUE(server.ioctlset(kvn::sko_sendbuf, kvn::xword_t(16384)));
    ASSERT_TRUE(client.ioctlset(kvn::sko_recvbuf, kvn::xword_t(16384)));
    kvn::bool1_t sent = true;
    // Called on this thread without a reader: the client stays connected but takes nothing, so the
    // call returns only because the send wait runs out.
    ASSERT_TRUE(server.ioctlcall(kvn::sko_sendfile, sendargs(dir, "f.bin", 0, "", ""), sent));
    EXPECT_FALSE(sent);
}

TEST_F(SocketTest, CountedOpensAndCloses) {
    // SetUp has opened the listener once, so this makes two. The first close leaves it open, the
    // second closes it and a third has nothing to undo and answers false.
    EXPECT_TRUE(listener->open());
    EXPECT_TRUE(listener->close());
    EXPECT_TRUE(listener->isopened());
    EXPECT_TRUE(listener->close());
    EXPECT_TRUE(listener->isclosed());
    EXPECT_FALSE(listener->close());
    // A backlog of 0 is raised to 1.
    EXPECT_EQ(socket_t(loopback(), kvn::skt_stream, 0).getbacklog(), 1u);
}

TEST_F(SocketTest, ChecksRaise) {
    EXPECT_RAISES(kvn::err_inuse, listener->setaddress(loopback()));
    EXPECT_RAISES(kvn::err_inuse, listener->setbacklog(3));
    socket_t other(loopback(), kvn::skt_stream, 1);
    EXPECT_RAISES(kvn::err_notopen, other.accept(server));
    EXPECT_RAISES(kvn::err_notopen, other.poll(1, seconds(0)));
    ASSERT_TRUE(other.open());
    // Now other is open, so the refusal has a different cause: the server terminal belongs to the
    // fixture's listener and not to this socket.
    EXPECT_RAISES(kvn::err_state, other.accept(server));
    asockterm_t bare;
    EXPECT_RAISES(kvn::err_empty, bare.chkhaspeer());
    EXPECT_RAISES(kvn::err_notopen, bare.chkhassocket());
    EXPECT_RAISES(kvn::err_empty, client.chkhaspeer());
    // The two checks that follow concern terminals in use, whose socket or peer may not be
    // exchanged, so a connection has to exist first.
    connect();
    EXPECT_RAISES(kvn::err_inuse, server.setsocket(listener));
    EXPECT_RAISES(kvn::err_inuse, client.setpeer(loopback()));
}

TEST_F(SocketTest, ShareModesAndClosedTerminalsAreRefused) {
    client = csockterm_t(portof(*listener), kvn::skt_stream);
    std::uint32_t access = rw, share = 1;
    EXPECT_FALSE(client.open(access, share));
    EXPECT_FALSE(client.isopened());
    EXPECT_FALSE(server.open(access, share));
    EXPECT_FALSE(client.close());
    csockterm_t nopeer;
    // Sharing is set back to 0, which leaves the missing peer as the only reason for the refusal.
    share = 0;
    EXPECT_FALSE(nopeer.open(access, share));
}

TEST_F(SocketTest, ClosingGracefullyAndAcceptingAgain) {
    connect();
    ucard_t n = 4;
    ASSERT_TRUE(client.write("left", n));
    // The server closes with unread bytes waiting: they are dropped.
    ASSERT_TRUE(server.close());
    EXPECT_FALSE(server.isopened());
    // The client meets an orderly end and gets no data.
    EXPECT_EQ(drain(client, 1), "");
    ASSERT_TRUE(client.close());
    // The same two terminals connect a second time, so a close must leave them fit for another
    // open.
    connect();
    EXPECT_TRUE(server.isopened());
}

// A close reads and drops what the peer still sends only up to a bound: a
// peer that never stops sending cannot hold it.
TEST_F(SocketTest, AClosePassesOverAPeerThatKeepsSending) {
    connect();
    // Shared between the two threads, hence atomic.
    std::atomic<bool> sending{true};
    std::thread flood([&] {
        std::string const piece(65536, 'f');
        while (sending.load()) {
            ucard_t n = piece.size();
            if (!client.write(piece.data(), n)) break;
        }
    });
    // Waits until the flood has reached the server, so that the close has incoming data to deal
    // with.
    ASSERT_EQ(server.poll(kvn::skr_read, seconds(5)), kvn::skr_read);
    auto const start = std::chrono::steady_clock::now();
    // The result is left unchecked on purpose of neither outcome; what counts is that the call
    // returns within 3 seconds and leaves the terminal closed.
    server.close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_FALSE(server.isopened());
    // Cleared before the join, because the flooding thread ends only on this flag or on a failed
    // write.
    sending = false;
    flood.join();
}

// A wait on a socket given a wake line ends at a post from another thread,
// and a post made before the wait ends it at once until it is cleared.
TEST_F(SocketTest, AWakeLineEndsAWaitOnTheSocket) {
    connect();
    kvn::sockwake_t wake;
    EXPECT_FALSE(wake.isarmed());
    // A post on a line that is not armed is lost. The poll after it runs its full 0.05 seconds and
    // answers 0.
    wake.post();
    EXPECT_EQ(server.poll(kvn::skr_read, seconds(0.05), wake), 0u);
    ASSERT_TRUE(wake.arm());
    // Arming an armed line succeeds again, so callers need not check first.
    ASSERT_TRUE(wake.arm());
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        wake.post();
    });
    auto const start = std::chrono::steady_clock::now();
    EXPECT_EQ(server.poll(kvn::skr_read, seconds(20), wake), kvn::skr_wake);
    // The wait could last 20 seconds, so ending in under 10 shows that the post from the other
    // thread ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    poster.join();
    // The post is still there, as neither poll nor await uses it up. Whoever handles the wake must
    // call clear, or every later wait returns at once.
    EXPECT_EQ(server.poll(kvn::skr_read, seconds(20), wake), kvn::skr_wake);
    EXPECT_TRUE(wake.await(seconds(0)));
    wake.clear();
    EXPECT_FALSE(wake.await(seconds(0)));
    EXPECT_EQ(server.poll(kvn::skr_read, seconds(0.05), wake), 0u);
    ucard_t n = 1;
    ASSERT_TRUE(client.write("x", n));
    // Clearing keeps the line armed, and ordinary input is reported as usual alongside it.
    EXPECT_EQ(server.poll(kvn::skr_read, seconds(5), wake), kvn::skr_read);
    // The listening socket's wait takes the line as well.
    wake.post();
    EXPECT_EQ(listener->poll(kvn::skr_read, seconds(20), wake), kvn::skr_wake);
    wake.disarm();
    // After disarm a post leaves no trace, just as before the first arm.
    wake.post();
    EXPECT_FALSE(wake.await(seconds(0)));
    // A copy is a line of its own.
    ASSERT_TRUE(wake.arm());
    kvn::sockwake_t copy(wake);
    EXPECT_FALSE(copy.isarmed());
}

TEST_F(SocketTest, AWaitOnManyConnectionsEndsWhenOneHasInput) {
    connect();
    csockterm_t other(portof(*listener), kvn::skt_stream);
    std::uint32_t access = rw, share = 0;
    ASSERT_TRUE(other.open(access, share));
    ASSERT_EQ(listener->poll(kvn::skr_read, seconds(5)), kvn::skr_read);
    asockterm_t accepted(listener);
    ASSERT_TRUE(accepted.open(access, share));
    csockterm_t closed;
    // Closed terminals and null entries may stand in the list; they are passed over and do not end
    // the wait.
    std::vector<kvn::sockterm_t const *> const terms{&server, &closed, nullptr, &accepted};
    EXPECT_EQ(kvn::sockterm_t::pollany(terms, kvn::skr_read, seconds(0.05), nullptr), 0u);
    ucard_t n = 1;
    ASSERT_TRUE(other.write("y", n));
    // The answer is a count and not an index: one terminal is ready, although it stands at index
    // 3.
    EXPECT_EQ(kvn::sockterm_t::pollany(terms, kvn::skr_read, seconds(5), nullptr), 1u);
    kvn::sockwake_t wake;
    ASSERT_TRUE(wake.arm());
    wake.post();
    // The unread byte keeps one terminal ready and the posted line counts as one more, which makes
    // 2. With an empty list the line alone gives 1.
    EXPECT_EQ(kvn::sockterm_t::pollany(terms, kvn::skr_read, seconds(5), &wake), 2u);
    EXPECT_EQ(kvn::sockterm_t::pollany({}, kvn::skr_read, seconds(5), &wake), 1u);
}

// Another thread cuts off a connection through a hold of its own: the
// owner's wait ends and its read fails, the peer sees the end, and the
// owner's descriptor stays its own to close.
TEST_F(SocketTest, AHoldCutsOffAConnectionAnotherThreadWaitsOn) {
    connect();
    kvn::sockhalt_t halt;
    // Nothing is held yet, so there is nothing to cut. Terminals without an open connection cannot
    // be taken either.
    EXPECT_FALSE(halt.cut());
    EXPECT_FALSE(halt.take(csockterm_t()));
    EXPECT_FALSE(halt.take(kvn::terminal_t()));
    ASSERT_TRUE(halt.take(server));
    EXPECT_TRUE(halt.isheld());
    std::atomic<std::uint32_t> woke{0};
    std::thread waiter([&] { woke = server.poll(kvn::skr_read, seconds(20)); });
    // Gives the waiter time to enter its poll. Should it be late, the result is the same, since a
    // connection already cut off is readable at once.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(halt.cut());
    waiter.join();
    // The cut shows up as ordinary readiness to read, and the failing read afterwards tells the
    // owner that the connection is over.
    EXPECT_EQ(woke.load(), kvn::skr_read);
    char c = 0;
    ucard_t n = 1;
    EXPECT_FALSE(server.read(&c, n));
    EXPECT_EQ(drain(client, 1), "");
    EXPECT_TRUE(server.isopened());
    // Gives up the hold only. The server terminal was still open after the cut and is closed by
    // its owner in the last line.
    halt.release();
    EXPECT_FALSE(halt.isheld());
    server.close();
}

// A peer that does not take the connection (its listen queue is full)
// fails the open once the connect wait has passed.
TEST_F(SocketTest, ConnectingGivesUpAfterItsWait) {
    kvn::socket_p full(socket_t(loopback(), kvn::skt_stream, 1), true);
    ASSERT_TRUE(full->open());
    // Keeps every client alive: a connection that was dropped might make room in the queue that
    // the loop is trying to fill.
    std::vector<std::unique_ptr<csockterm_t>> held;
    bool gaveup = false;
    // How many connections the system queues for a backlog of 1 is its own affair, so clients are
    // added until one is not taken, with 32 as the upper limit.
    for (int i = 0; i < 32 && !gaveup; ++i) {
        held.push_back(std::make_unique<csockterm_t>(portof(*full), kvn::skt_stream));
        held.back()->setconnectwait(300);
        EXPECT_EQ(held.back()->getconnectwait(), 300u);
        std::uint32_t access = rw, share = 0;
        auto const start = std::chrono::steady_clock::now();
        if (held.back()->open(access, share)) continue;
        auto const waited = std::chrono::steady_clock::now() - start;
        // The clock restarts for each attempt, so this measures the failed one alone. It must have
        // used about its 300 ms, and a refusal that came at once would fail here.
        EXPECT_GE(waited, std::chrono::milliseconds(250));
        EXPECT_LT(waited, std::chrono::seconds(5));
        gaveup = true;
    }
    EXPECT_TRUE(gaveup);
    EXPECT_EQ(csockterm_t().getconnectwait(), csockterm_t::defaultconnectwait);
}

TEST_F(SocketTest, StreamCountersRecordSeeks) {
    ucard_t at = 0;
    // The client is not connected: seeking on a stream moves counters and needs no socket. Going
    // to 50 also raises the extent to 50.
    EXPECT_TRUE(client.fseek(50, at));
    EXPECT_EQ(at, 50u);
    EXPECT_EQ(client.getextent(), 50u);
    // Going back 51 from position 50 would end below zero, so it is refused and the position
    // stays. Going back 20 then gives 30.
    EXPECT_FALSE(client.rseek(51, at));
    EXPECT_EQ(client.getposition(), 50u);
    EXPECT_TRUE(client.rseek(20, at));
    EXPECT_EQ(at, 30u);
    EXPECT_TRUE(client.resize(10, false));
    EXPECT_EQ(client.getextent(), 10u);
    std::uint32_t mode = 3;
    EXPECT_FALSE(client.lock(0, 1, mode, false));
    EXPECT_TRUE(client.isdirect());
    EXPECT_TRUE(client.commit());
}

TEST_F(SocketTest, CreateopenAcceptsOrClosesTheListenerAgain) {
    asockterm_t term(listener);
    std::uint32_t access = rw, share = 0;
    // No client: the nested open of the listener is taken back.
    EXPECT_FALSE(term.createopen(access, share));
    // SetUp's open is the only one that should be left, so a single close must shut the listener.
    // Had createopen kept its nested open, the listener would still be open after this.
    EXPECT_TRUE(listener->close());
    EXPECT_TRUE(listener->isclosed());
    EXPECT_FALSE(term.iscreated());
}

TEST_F(SocketTest, FailingSystemCallsFailTheOperation) {
    {
        // Each fault lasts for its block only, so the connect further down works with real calls
        // again.
        kvntest::syscallfault_t const fault("socket", EMFILE);
        socket_t s(loopback(), kvn::skt_stream, 1);
        EXPECT_FALSE(s.open());
        // A failed open must not count, or a later close would appear to succeed on a socket that
        // never existed.
        EXPECT_TRUE(s.isclosed());
        client = csockterm_t(portof(*listener), kvn::skt_stream);
        std::uint32_t access = rw, share = 0;
        EXPECT_FALSE(client.open(access, share));
    }
    {
        // The resolver answers its own error numbers; any of them fails.
        kvntest::syscallfault_t const fault("getaddrinfo", -4);
        client = csockterm_t(portof(*listener), kvn::skt_stream);
        std::uint32_t access = rw, share = 0;
        EXPECT_FALSE(client.open(access, share));
        // One call means that a failed lookup is not tried again.
        EXPECT_EQ(fault.calls(), 1u);
    }
    {
        kvntest::syscallfault_t const fault("listen", EADDRINUSE);
        socket_t s(loopback(), kvn::skt_stream, 1);
        EXPECT_FALSE(s.open());
        EXPECT_TRUE(s.isclosed());
    }
    connect();
    {
        kvntest::syscallfault_t const fault("send", ECONNRESET);
        ucard_t n = 3;
        EXPECT_FALSE(client.write("abc", n));
        // The count is set to 0, so the caller does not take the 3 bytes for sent.
        EXPECT_EQ(n, 0u);
    }
    {
        kvntest::syscallfault_t const fault("shutdown", EIO);
        EXPECT_FALSE(client.close());
        // A close that fails leaves the terminal open, and it can be tried again: once the fault
        // has gone, the same call succeeds.
        EXPECT_TRUE(client.isopened());
    }
    EXPECT_TRUE(client.close());
}

TEST(SocketAddress, PortComesFromTheDigitsOrTheService) {
    struct portcase_t {
        char const * service;
        char const * port;
        std::uint32_t flags;
        bool ok;
        std::uint16_t expected;
    };
    // Leading digits count and the rest is ignored, so "8080x" gives 8080. Without a port, or with
    // "0", the service decides, and http gives 80. An unknown service gives 0 and still succeeds.
    // adf_port0 overrides the 9000, and 65536 fails because a port has 16 bits.
    portcase_t const cases[] = {
        {"", "8080x", 0, true, 8080},
        {"http", "", 0, true, 80},
        {"http", "0", 0, true, 80},
        {"", "", 0, true, 0},
        {"", "9000", kvn::adf_port0, true, 0},
        {"", "65536", 0, false, 0},
        {"nosuchservice", "", 0, true, 0},
    };
    for (portcase_t const & c : cases) {
        SCOPED_TRACE(std::string(c.service) + ":" + c.port);
        address_t a(kvn::asp_ipv4, c.flags);
        a.update(kvn::adi_hive, s8(c.service));
        // An empty port text is not stored at all, so those rows test an address without the item.
        if (*c.port != 0) a.update(kvn::adi_port, s8(c.port));
        // Starts at 1, so that an expected 0 must really have been written.
        std::uint16_t port = 1;
        EXPECT_EQ(kvn::sock::portof(a, port), c.ok);
        if (c.ok) {
            // Checked on success only; nothing is required of the port after a refusal.
            EXPECT_EQ(port, c.expected);
        }
    }
}

TEST(SocketAddress, ConnectsToAHostByName) {
    socket_t s(address_t(s8(""), s8("localhost"), 0, kvn::asp_ipv4, kvn::adf_port0), kvn::skt_stream, 1);
    ASSERT_TRUE(s.open());
    kvn::string_t port;
    // The listener was opened on a port of the system's choice, so the client's address has to be
    // given the number it ended up with.
    ASSERT_TRUE(s.getaddress().retrieve(kvn::adi_port, port));
    address_t peer(s8(""), s8("localhost"), 0, kvn::asp_ipv4, 0);
    peer.update(kvn::adi_port, port);
    csockterm_t c(peer, kvn::skt_stream);
    std::uint32_t access = 6, share = 0;
    EXPECT_TRUE(c.open(access, share));
    csockterm_t nowhere(address_t(s8(""), s8("no such host.invalid"), 1, kvn::asp_ipv4, 0), kvn::skt_stream);
    // A host that cannot be resolved makes open answer false and does not raise.
    EXPECT_FALSE(nowhere.open(access, share));
}

TEST(SocketRows, AnswerTheirBasesAndFlags) {
    struct row_t {
        kvn::typeid_t number;
        kvn::typeid_t base;
        char const * name;
    };
    row_t const rows[] = {
        {kvn::tid_address, kvn::tid_map, "address_t"},
        {kvn::tid_socket, kvn::tid_none, "socket_t"},
        {kvn::tid_asockterm, kvn::tid_terminal, "asockterm_t"},
        {kvn::tid_csockterm, kvn::tid_terminal, "csockterm_t"},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.name);
        kvn::curator_t const & d = kvn::curator_t::lookup(r.number);
        EXPECT_EQ(d.getbt(0), r.base);
        // The chain of bases is at most one step long for these types.
        EXPECT_EQ(d.getbt(1), kvn::tid_none);
        EXPECT_FALSE(d.memsetable());
        EXPECT_FALSE(d.comparable());
        EXPECT_FALSE(d.serializable());
        EXPECT_EQ(d.gettypename(), s8(r.name));
        // Each type has a second row for its handle, and the two differ: the handle can be
        // serialized and the object cannot, while an instance can be made from the object's row
        // but not from the handle's, which raises.
        kvn::curator_t const & h = kvn::curator_t::lookup(kvn::handlenumof(r.number));
        EXPECT_EQ(h.getbt(0), kvn::tid_ref);
        EXPECT_TRUE(h.serializable());
        EXPECT_RAISES(kvn::err_nilread, h.makeinstance(false));
        kvn::ref_t const made = d.makeinstance(false);
        EXPECT_TRUE(made.isnotnil());
    }
    address_t const a;
    kvn::packetbuf_t pb;
    // The packet buffer respects the row: an address whose type is not serializable is refused
    // with an error.
    EXPECT_RAISES(kvn::err_noserial, pb.packfrom(a, true));
}

}  // namespace

namespace {

TEST(SocketIpv6, AnAcceptedPeerCarriesItsNumericText) {
    kvn::socket_p s(socket_t(address_t(s8(""), s8("::1"), 0, kvn::asp_ipv6, kvn::adf_port0), kvn::skt_stream, 1), true);
    // Machines without an IPv6 loopback cannot run this, which is no failure of the code, so the
    // test is skipped.
    if (!s->open()) GTEST_SKIP() << "no IPv6 loopback here";
    kvn::string_t port;
    ASSERT_TRUE(s->getaddress().retrieve(kvn::adi_port, port));
    EXPECT_TRUE(s->getaddress().hasspace(kvn::asp_ipv6));
    // The client writes the host in brackets and the listener above without them, and both forms
    // work. The accepted peer reports the bare "::1".
    address_t peer(s8(""), s8("[::1]"), 0, kvn::asp_ipv6, 0);
    peer.update(kvn::adi_port, port);
    csockterm_t c(peer, kvn::skt_stream);
    std::uint32_t access = 6, share = 0;
    ASSERT_TRUE(c.open(access, share));
    ASSERT_EQ(s->poll(kvn::skr_read, seconds(5)), kvn::skr_read);
    asockterm_t a(s);
    ASSERT_TRUE(a.open(access, share));
    kvn::string_t host;
    ASSERT_TRUE(a.getpeer().retrieve(kvn::adi_host, host));
    EXPECT_EQ(host, s8("::1"));
    EXPECT_TRUE(a.getpeer().hasspace(kvn::asp_ipv6));
}

}  // namespace
