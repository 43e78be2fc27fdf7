// Terminals: standard streams opened only with their own access and no
// deny bits, closing by the opener alone, transfers with their limits,
// seeking, range locks, inquiries and what a failing system call makes of
// each operation.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "adt/files/adttrm.h"
#include "faultkit.h"
#include "kvntest.h"
#include "posix/osbody.h"

namespace {

using kvn::terminal_t;
using kvn::ucard_t;

// A terminal over a descriptor the test opened, held as a file.
class fdterm_t : public terminal_t {
public:
    void adopt(std::int32_t fd) { settok(fd, kvn::tok_file); }
};

class TerminalTest : public kvntest::faulttest_t {
protected:
    // A terminal open on a fresh file of the temporary folder.
    void openfile(fdterm_t & t, std::string const & name = "t.bin") {
        // Opening the same name twice gives two descriptors on one file, which the range lock test
        // relies on.
        std::int32_t const fd = kvn::os::termopen(dir.path() + "/" + name, true, true, kvn::os::tc_always);
        // A fatal assertion leaves just this helper, not the test that called it, so after a
        // failed open the test goes on with a terminal that holds no descriptor.
        ASSERT_GE(fd, 0);
        t.adopt(fd);
    }
    kvntest::tempdir_t dir;
};

TEST(Terminal, StandardInputOpensOnlyForReading) {
    terminal_t in(kvn::ioc_input);
    EXPECT_EQ(std::uint32_t(kvn::acc_read), in.getaccessmode());
    std::uint32_t access = kvn::acc_write, share = 0;
    // The refused open must leave the terminal closed and reusable, because the same object is
    // opened for reading next.
    EXPECT_FALSE(in.open(access, share));
    EXPECT_FALSE(in.isopened());
    access = kvn::acc_read;
    ASSERT_TRUE(in.open(access, share));
    EXPECT_TRUE(in.isopened());
    // The two checks mirror each other: chknotopened raises err_inuse while the terminal is open,
    // and chkisopened raises err_notopen once it is closed.
    EXPECT_RAISES(kvn::err_inuse, in.chknotopened());
    EXPECT_TRUE(in.close());
    EXPECT_FALSE(in.isopened());
    EXPECT_RAISES(kvn::err_notopen, in.chkisopened());
    // The process keeps its standard input.
    EXPECT_EQ(0, kvn::os::termstd(0));
}

TEST(Terminal, StandardStreamsRefuseDenyBitsAndOtherClasses) {
    struct row_t {
        kvn::ioclass_t ioclass;
        std::uint32_t access;
        std::uint32_t share;
        bool opens;
    };
    // Share bits 1 and 2 are refused one by one on a stream that opens with none. Class 3 is
    // refused even with no access and no share bits asked for.
    row_t const rows[] = {
        {kvn::ioc_output, kvn::acc_write, 0, true},
        {kvn::ioc_error, kvn::acc_error, 0, true},
        {kvn::ioc_output, kvn::acc_write, 1, false},
        {kvn::ioc_output, kvn::acc_write, 2, false},
        {kvn::ioclass_t(3), 0, 0, false},
        {kvn::ioc_input, kvn::acc_read, kvn::shr_exclusive, false},
    };
    for (row_t const & r : rows) {
        terminal_t t(r.ioclass);
        std::uint32_t access = r.access, share = r.share;
        EXPECT_EQ(r.opens, t.open(access, share)) << r.ioclass << " " << r.share;
    }
}

TEST(Terminal, OnlyTheOpenerCloses) {
    terminal_t out(kvn::ioc_output);
    std::uint32_t access = kvn::acc_write, share = 0;
    ASSERT_TRUE(out.open(access, share));
    terminal_t copy(out);
    EXPECT_TRUE(copy.isopened());
    // The copy's close is tried while the opener is still open, so the refusal comes from who is
    // closing and not from the state of the stream.
    EXPECT_FALSE(copy.close());
    EXPECT_TRUE(copy.isopened());
    EXPECT_TRUE(out.close());
    EXPECT_FALSE(out.close());
}

TEST_F(TerminalTest, ReadAtTheEndGivesZeroBytes) {
    fdterm_t t;
    openfile(t);
    // The count goes both ways: bytes wanted on the way in, bytes moved on the way out. It has to
    // be set again before each transfer.
    ucard_t n = 5;
    ASSERT_TRUE(t.write("hello", n));
    EXPECT_EQ(5u, n);
    ucard_t at = 0;
    // The write left the position at 5, so without this seek the read below would start at the end
    // and give nothing.
    ASSERT_TRUE(t.fseek(0, at));
    char got[16] = {};
    n = sizeof got;
    ASSERT_TRUE(t.read(got, n));
    EXPECT_EQ(5u, n);
    EXPECT_EQ(std::string("hello"), std::string(got, 5));
    n = 4;
    // Reading at the end succeeds with a count of 0, so a caller finds the end by the count and
    // not by the result.
    EXPECT_TRUE(t.read(got, n));
    EXPECT_EQ(0u, n);
    // At the end of a disk file there is nothing to wait for.
    EXPECT_FALSE(t.awaitio(false, kvn::period_t(10, kvn::itv_second)));
}

TEST_F(TerminalTest, HugeTransfersAreRefusedUntouched) {
    fdterm_t t;
    openfile(t);
    char b[4] = {};
    // The second size has 32 zero low bits. A limit checked after narrowing to 32 bits would see 0
    // and let it pass.
    for (ucard_t const huge : {ucard_t(0xFFFFFFFFu), ucard_t(1) << 40}) {
        ucard_t n = huge;
        EXPECT_FALSE(t.write(b, n));
        EXPECT_EQ(huge, n);
        n = huge;
        EXPECT_FALSE(t.read(b, n));
    }
    // It starts at 1 so that the 0 below must come from rseek. Zero bytes back from the end is the
    // file's size, which shows that the refused writes added nothing.
    ucard_t size = 1;
    ASSERT_TRUE(t.rseek(0, size));
    EXPECT_EQ(0u, size);
}

TEST_F(TerminalTest, SeeksResizeAndCommit) {
    fdterm_t t;
    openfile(t);
    ASSERT_TRUE(t.resize(100, false));
    ucard_t at = 0;
    // rseek counts back from the end, so 10 in a file of 100 bytes lands at 90.
    ASSERT_TRUE(t.rseek(10, at));
    EXPECT_EQ(90u, at);
    ASSERT_TRUE(t.fseek(7, at));
    EXPECT_EQ(7u, at);
    // 101 back from the end of 100 bytes would be position -1. The call fails and leaves the
    // caller's variable at 7.
    EXPECT_FALSE(t.rseek(101, at));
    EXPECT_EQ(7u, at);
    EXPECT_TRUE(t.commit());
    EXPECT_TRUE(t.diverted());
    // A closed terminal has no position to keep: the request is the answer.
    terminal_t closed;
    ASSERT_TRUE(closed.fseek(12345, at));
    EXPECT_EQ(12345u, at);
    EXPECT_TRUE(closed.commit());
    ucard_t n = 1;
    EXPECT_FALSE(closed.read(&at, n));
}

TEST_F(TerminalTest, RangeLocksKeepOutOtherOpens) {
    // Both opens live in one process, so a lock has to belong to the open. Classic fcntl locks
    // belong to the process and would not conflict here.
    fdterm_t a, b;
    openfile(a);
    openfile(b);
    std::uint32_t mode = 1;
    // With true as the last argument the mode must be granted exactly as asked, and 1 cannot be.
    // With false it may be widened, and the caller gets back 3.
    EXPECT_FALSE(a.lock(0, 10, mode, true));
    EXPECT_EQ(1u, mode);
    EXPECT_TRUE(a.lock(0, 10, mode, false));
    EXPECT_EQ(3u, mode);
    std::uint32_t other = 3;
    // Bytes 5 to 14 overlap the held 0 to 9 and are refused, while the next range starts at 10,
    // just past the held one, and is granted.
    EXPECT_FALSE(b.lock(5, 10, other, true));
    EXPECT_TRUE(b.lock(10, 10, other, true));
    std::uint32_t keep = 1;
    // Keeping mode 1 exactly is refused as well. The inexact form gives up the whole lock and
    // reports 0 as what is left.
    EXPECT_FALSE(a.unlock(0, 10, keep, true));
    EXPECT_TRUE(a.unlock(0, 10, keep, false));
    EXPECT_EQ(0u, keep);
    other = 3;
    EXPECT_TRUE(b.lock(0, 5, other, true));
}

TEST(Terminal, ComparesDevicesThenAccess) {
    terminal_t in(kvn::ioc_input), out(kvn::ioc_output);
    EXPECT_TRUE(in.comparewith(out).lt());
    terminal_t named;
    named.setdevice(kvn::strhdl_t::init("b", 1, 0));
    terminal_t other;
    other.setdevice(kvn::strhdl_t::init("a", 1, 0));
    EXPECT_TRUE(named.comparewith(other).gt());
    // compare gives nd even for an object against itself, while operator== below finds equals.
    // Neither can stand in for the other.
    EXPECT_TRUE(terminal_t::compare(in, in).nd());
    EXPECT_TRUE(in == terminal_t(kvn::ioc_input));
}

TEST(Terminal, ControlsAndCaptureOfNothing) {
    terminal_t t(kvn::ioc_output);
    EXPECT_FALSE(t.ioctldo(1));
    EXPECT_EQ(0u, t.poll(1, kvn::period_t()));
    EXPECT_FALSE(t.capture(kvn::ioc_output));
    EXPECT_FALSE(t.capture(kvn::ioclass_t(3)));
    EXPECT_EQ(1u, t.getrecsz());
    EXPECT_TRUE(t.setrecsz(4));
    EXPECT_EQ(4u, t.getrecsz());
}

TEST_F(TerminalTest, FailingCallsFailTheOperation) {
    fdterm_t t;
    openfile(t);
    char b[4] = {'a', 'b', 'c', 'd'};
    {
        // Each fault sits in a block of its own, so it has ended before the next operation is
        // tried on the same terminal.
        kvntest::syscallfault_t f("write", EIO);
        ucard_t n = 4;
        EXPECT_FALSE(t.write(b, n));
    }
    {
        kvntest::syscallfault_t f("read", EIO);
        ucard_t n = 4;
        EXPECT_FALSE(t.read(b, n));
    }
    {
        kvntest::syscallfault_t f("fsync", EIO);
        EXPECT_FALSE(t.commit());
    }
    {
        kvntest::syscallfault_t f("ftruncate", EIO);
        EXPECT_FALSE(t.resize(3, false));
    }
    {
        kvntest::syscallfault_t f("lseek", EIO);
        ucard_t at = 0;
        EXPECT_FALSE(t.fseek(0, at));
    }
    {
        // Locking and plain descriptor calls have separate fault names, so this one leaves the
        // fcntl used by open alone.
        kvntest::syscallfault_t f("fcntllock", EIO);
        std::uint32_t mode = 3;
        EXPECT_FALSE(t.lock(0, 1, mode, true));
    }
    {
        kvntest::syscallfault_t f("dup2", EBADF);
        EXPECT_FALSE(t.capture(kvn::ioc_input));
    }
    terminal_t in(kvn::ioc_input);
    {
        // Opening a standard stream asks fcntl about the descriptor, so a bad one shows at the
        // open and not at the first transfer.
        kvntest::syscallfault_t f("fcntl", EBADF);
        std::uint32_t access = kvn::acc_read, share = 0;
        EXPECT_FALSE(in.open(access, share));
    }
}

}  // namespace
