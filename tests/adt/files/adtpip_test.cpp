// The pipe terminals: named pipes served and opened in a runtime folder of
// the test's own, device names that must stay single names, reads that
// answer what is waiting and never wait, and the anonymous pipe's counted
// opens and modes.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "adt/files/adtpip.h"
#include "adt/time/adtclk.h"
#include "faultkit.h"
#include "kvntest.h"
#include "registry/adtgen.h"
#include "support/fskit.h"
#include "support/textkit.h"

namespace {

using kvn::fifoterm_t;
using kvn::pipeterm_t;
using kvn::ucard_t;
using kvntest::rw;
using textkit::s8;

// Named pipes live in a runtime folder made for the test.
class FifoTest : public kvntest::faulttest_t {
protected:
    void SetUp() override {
        // had tells a variable that was unset from one that had a value, so TearDown knows whether
        // to write the old value back or delete the variable.
        had = kvn::sysenv_t::getvar(s8("XDG_RUNTIME_DIR"), old);
        // The environment belongs to the whole process, so a folder left set here would reach
        // tests that run later.
        ASSERT_TRUE(kvn::sysenv_t::setvar(s8("XDG_RUNTIME_DIR"), kvn::sysenv_t::fromutf8(dir.path())));
    }
    void TearDown() override {
        if (had)
            kvn::sysenv_t::setvar(s8("XDG_RUNTIME_DIR"), old);
        else
            kvn::sysenv_t::delvar(s8("XDG_RUNTIME_DIR"));
        // The base class is torn down last, once the environment is as it was before the test.
        faulttest_t::TearDown();
    }

    kvntest::tempdir_t dir;
    kvn::string_t old;
    bool had = false;
};

TEST_F(FifoTest, AServerListensWithoutAClientAndAClientConnects) {
    // The flag picks the end: true serves the pipe, false opens it as a client. The name appears
    // only with createopen.
    fifoterm_t server(s8("line1"), true);
    EXPECT_FALSE(server.iscreated());
    std::uint32_t access = rw, share = 0;
    ASSERT_TRUE(server.createopen(access, share));
    EXPECT_TRUE(server.iscreated());
    char buf[64];
    // n goes in as the size of the buffer and comes out as the number of bytes moved.
    ucard_t n = sizeof buf;
    // No client has connected and nothing is waiting, so read answers false with n at 0 instead of
    // waiting for a writer.
    EXPECT_FALSE(server.read(buf, n));
    EXPECT_EQ(n, 0u);

    fifoterm_t client(s8("line1"), false);
    ASSERT_TRUE(client.open(access, share));
    n = 5;
    ASSERT_TRUE(client.write("hello", n));
    EXPECT_EQ(n, 5u);
    // read would answer false if the bytes were not there yet, so the test first waits, for up to
    // 5 seconds, until there is something to read.
    ASSERT_TRUE(server.awaitio(false, kvn::period_t(5, kvn::itv_second)));
    n = sizeof buf;
    ASSERT_TRUE(server.read(buf, n));
    EXPECT_EQ(std::string(buf, std::size_t(n)), "hello");
    // The position grows by the bytes moved: 0 for the empty read, then 5.
    EXPECT_EQ(server.getposition(), 5u);
    n = 2;
    ASSERT_TRUE(server.write("ok", n));
    // The server closes before the client reads; bytes already in the pipe must still arrive.
    ASSERT_TRUE(server.close());
    ASSERT_TRUE(client.awaitio(false, kvn::period_t(5, kvn::itv_second)));
    n = sizeof buf;
    ASSERT_TRUE(client.read(buf, n));
    EXPECT_EQ(std::string(buf, std::size_t(n)), "ok");
    // An orderly close takes the name away, unlike destroying an open server, which leaves it
    // behind.
    EXPECT_FALSE(server.iscreated());
    EXPECT_TRUE(client.close());
}

TEST_F(FifoTest, ClientsNeverCreateAndServersNeedCreateOnOpen) {
    fifoterm_t client(s8("p"), false);
    client.setcreateonopen(true);
    // A client does not take the setting, so its open can never bring a pipe into being.
    EXPECT_FALSE(client.getcreateonopen());
    std::uint32_t access = rw, share = 0;
    // create answers true for a client but makes nothing, as the open that follows shows.
    EXPECT_TRUE(client.create());
    EXPECT_FALSE(client.open(access, share));
    fifoterm_t server(s8("p"), true);
    // Plain open does not make the pipe for a server whose create-on-open was not set.
    EXPECT_FALSE(server.open(access, share));
    // Share mode 1 is refused even by createopen, and the server stays closed.
    share = 1;
    EXPECT_FALSE(server.createopen(access, share));
    EXPECT_FALSE(server.isopened());
}

TEST_F(FifoTest, ADeviceNameIsASingleName) {
    char const * const bad[] = {"", "..", ".", "a/b", "../x", "a\\b", "/abs"};
    for (char const * name : bad) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(fifoterm_t::isdevicename(s8(name)));
        // The name is tried on a server as well, because the terminal must refuse it itself and
        // not rely on callers asking isdevicename first.
        fifoterm_t server(s8(name), true);
        std::uint32_t access = rw, share = 0;
        EXPECT_FALSE(server.createopen(access, share));
        EXPECT_FALSE(server.iscreated());
    }
    // A dot inside a name is fine; only the names made of dots alone are refused above.
    EXPECT_TRUE(fifoterm_t::isdevicename(s8("qorvtel.ctl")));
}

TEST_F(FifoTest, APipeHeldByALiveServerExistsAndIsNotTakenOver) {
    fifoterm_t server(s8("busy"), true);
    std::uint32_t access = rw, share = 0;
    ASSERT_TRUE(server.createopen(access, share));
    fifoterm_t client(s8("busy"), false);
    ASSERT_TRUE(client.open(access, share));
    // A terminal that never opened anything answers true, so iscreated looks at the name and not
    // at the object's own state.
    EXPECT_TRUE(fifoterm_t(s8("busy"), false).iscreated());
    fifoterm_t second(s8("busy"), true);
    // A server still holds the pipe, so a second one may not take the name.
    EXPECT_FALSE(second.createopen(access, share));
}

TEST_F(FifoTest, ALeftOverPipeIsTakenOver) {
    {
        fifoterm_t gone(s8("stale"), true);
        std::uint32_t access = rw, share = 0;
        ASSERT_TRUE(gone.createopen(access, share));
        // Destroyed while open: the name stays behind, as after a crash.
    }
    fifoterm_t server(s8("stale"), true);
    std::uint32_t access = rw, share = 0;
    // The name left behind already counts as created before this server opens anything.
    EXPECT_TRUE(server.iscreated());
    // No live server holds the pipe any more, which is what sets this case apart from the busy
    // one.
    EXPECT_TRUE(server.createopen(access, share));
}

TEST_F(FifoTest, SeeksOnlyRecordPositions) {
    fifoterm_t t;
    ucard_t at = 0;
    // No pipe is open here: the seek only records position 40. Going back 41 would pass the start
    // and is refused, while going back 40 lands on 0.
    EXPECT_TRUE(t.fseek(40, at));
    EXPECT_FALSE(t.rseek(41, at));
    EXPECT_TRUE(t.rseek(40, at));
    EXPECT_EQ(at, 0u);
    std::uint32_t mode = 3;
    EXPECT_FALSE(t.lock(0, 1, mode, false));
    EXPECT_TRUE(t.isdirect());
    EXPECT_TRUE(t.trash());
}

TEST(Pipe, ReadsWhatWasWrittenAndNeverWaits) {
    pipeterm_t p;
    std::uint32_t access = rw, share = 0;
    ASSERT_TRUE(p.open(access, share));
    std::string const out(3000, 'x');
    ucard_t n = out.size();
    ASSERT_TRUE(p.write(out.data(), n));
    EXPECT_EQ(n, 3000u);
    std::string in(4000, '\0');
    // Asks for 4000 bytes with 3000 waiting: read succeeds and lowers n to 3000.
    n = in.size();
    ASSERT_TRUE(p.read(in.data(), n));
    EXPECT_EQ(n, 3000u);
    EXPECT_EQ(in.substr(0, 3000), out);
    n = 10;
    // The object holds the writing end too, so the pipe never reports its end; a read that waited
    // here would hang the test.
    EXPECT_FALSE(p.read(in.data(), n));
    EXPECT_EQ(n, 0u);
    // Written and read bytes both count: 3000 + 3000 = 6000, and the empty read adds nothing.
    EXPECT_EQ(p.getposition(), 6000u);
    EXPECT_TRUE(p.close());
}

TEST(Pipe, OpensAreCountedAndModesMustMatch) {
    pipeterm_t p;
    std::uint32_t access = rw, share = 0;
    ASSERT_TRUE(p.open(access, share));
    // With one open counted the modes can still be set; the second open then has to match them.
    p.setaccessmode(rw);
    p.setsharemode(0);
    ASSERT_TRUE(p.open(access, share));
    // Modes set while two opens count are not taken.
    p.setsharemode(3);
    EXPECT_EQ(p.getsharemode(), 0u);
    std::uint32_t other = 1;
    // Share mode 1 differs from the 0 in force, so the open is refused and the count stays at 2.
    EXPECT_FALSE(p.open(access, other));
    EXPECT_EQ(p.getopens(), 2u);
    // Each close takes back one open, and the pipe goes only with the last. Closing once more
    // still answers true.
    EXPECT_TRUE(p.close());
    EXPECT_TRUE(p.isopened());
    EXPECT_TRUE(p.close());
    EXPECT_FALSE(p.isopened());
    EXPECT_TRUE(p.close());
    std::uint32_t readonly = kvn::acc_read;
    // Nothing is open now, so there are no modes to match; read-only access is refused in itself.
    EXPECT_FALSE(p.open(readonly, share));
}

TEST(Pipe, AFullPipeTakesWhatFitsAndACopyCannotCloseIt) {
    pipeterm_t p;
    std::uint32_t access = rw, share = 0;
    ASSERT_TRUE(p.open(access, share));
    // 1 << 20 is 1048576 bytes, far more than a pipe holds by default. As nobody reads, a write
    // that waited for room would never return.
    std::string const big(1u << 20, 'y');
    ucard_t n = big.size();
    ASSERT_TRUE(p.write(big.data(), n));
    // A partial write is a success; n tells how much was taken, and the caller has to send the
    // rest.
    EXPECT_GT(n, 0u);
    EXPECT_LT(n, big.size());
    n = 1;
    EXPECT_FALSE(p.write(big.data(), n));
    // With no time to wait these ask for the state right now: true asks for room to write and
    // false for bytes to read. The pipe is full, so only the second holds.
    EXPECT_FALSE(p.awaitio(true, kvn::period_t(0, kvn::itv_second)));
    EXPECT_TRUE(p.awaitio(false, kvn::period_t(0, kvn::itv_second)));
    pipeterm_t copy(p);
    // The copy does not own the opens, so its close is refused and p can still close.
    EXPECT_FALSE(copy.close());
    EXPECT_TRUE(p.close());
}

TEST(Pipe, AFailedPipeLeavesItClosed) {
    // Has to be in place before the open, so that pipe2 fails with EMFILE, the error for a process
    // out of file descriptors.
    kvntest::syscallfault_t const fault("pipe2", EMFILE);
    pipeterm_t p;
    std::uint32_t access = rw, share = 0;
    EXPECT_FALSE(p.open(access, share));
    // A failed open is not counted, so no close is owed for it.
    EXPECT_EQ(p.getopens(), 0u);
    EXPECT_FALSE(p.isopened());
    kvn::os::resetsyscalls();
}

TEST(PipeRows, AnswerTheirBasesAndFlags) {
    // Both rows must give the same answers; the type number added to each message tells which one
    // failed.
    for (kvn::typeid_t t : {kvn::tid_fifoterm, kvn::tid_pipeterm}) {
        kvn::curator_t const & d = kvn::curator_t::lookup(t);
        EXPECT_EQ(d.getbt(0), kvn::tid_terminal) << t;
        EXPECT_FALSE(d.comparable()) << t;
        EXPECT_FALSE(d.serializable()) << t;
        EXPECT_EQ(kvn::curator_t::lookup(kvn::handlenumof(t)).getbt(0), kvn::tid_ref) << t;
        EXPECT_TRUE(d.makeinstance(false).isnotnil()) << t;
    }
    EXPECT_EQ(kvn::curator_t::lookup(kvn::tid_pipeterm).gettypename(), s8("pipeterm_t"));
}

}  // namespace
