// The console control signals when the system refuses: an attach that fails
// half-way puts back what it changed, a byte the handler cannot write is
// dropped without disturbing the interrupted code, and the pipe's readers
// and the wake ride out interrupted calls and report the others.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <set>
#include <string>

#include "adt/files/adtcin.h"
#include "faultkit.h"
#include "posix/osbody.h"

using namespace kvn;
using kvntest::syscallfault_t;

namespace {

using disposition_t = void (*)(int);

// The disposition of a signal now, left as it is.
disposition_t dispositionof(int number) {
    disposition_t const now = std::signal(number, SIG_IGN);
    std::signal(number, now);
    return now;
}

// Everything waiting in the pipe read away, and the ready mark lowered.
std::uint32_t drainall() {
    os::sigitem_t items[64];
    std::uint32_t total = 0;
    for (std::uint32_t n; (n = os::sigdrain(items, 64)) != 0;) total += n;
    while (os::sigmark(false)) {}
    return total;
}

// Each test starts with the handler removed and the pipe empty, and ends
// with the calls, the dispositions and the handler as they were.
class SignalFault : public kvntest::faulttest_t {
protected:
    void SetUp() override {
        wasattached_ = os::sigattached();
        ASSERT_TRUE(os::sigdetach());
        interrupt_ = dispositionof(SIGINT);
        terminate_ = dispositionof(SIGTERM);
        ASSERT_TRUE(os::sigmark(true));  // makes the pipes when nothing has yet
        drainall();
    }
    void TearDown() override {
        kvntest::faulttest_t::TearDown();
        os::sigdetach();
        drainall();
        std::signal(SIGINT, interrupt_);
        std::signal(SIGTERM, terminate_);
        if (wasattached_) {
            EXPECT_TRUE(os::sigattach());
        }
    }

private:
    bool wasattached_ = false;
    disposition_t interrupt_ = SIG_DFL;
    disposition_t terminate_ = SIG_DFL;
};

}  // namespace

// The pipes are made at the first attach, not before: when the system
// refuses the first or the second, the attach answers false, leaves no
// descriptor and no handler behind, and a later attach makes them and works.
using SignalPipe = kvntest::faulttest_t;
TEST_F(SignalPipe, APipeTheSystemRefusesIsReportedAndMadeLater) {
    disposition_t const terminate = dispositionof(SIGTERM);
    std::set<std::string> const before = kvntest::opendescriptors();
    {
        syscallfault_t const refuse("pipe2", EMFILE, 1, 1);
        bool const attached = os::sigattach();
        if (refuse.calls() == 0) {
            EXPECT_TRUE(attached);
            EXPECT_TRUE(os::sigdetach());
            GTEST_SKIP() << "an earlier test of this process made the pipes; this one runs alone";
        }
        EXPECT_FALSE(attached);
        EXPECT_EQ(2u, refuse.calls());
    }
    EXPECT_TRUE(kvntest::leakedsince(before).empty());
    {
        syscallfault_t const refuse("pipe2", EMFILE, 1);
        EXPECT_FALSE(os::sigattach());
        EXPECT_EQ(1u, refuse.calls());
    }
    EXPECT_FALSE(os::sigattached());
    EXPECT_EQ(terminate, dispositionof(SIGTERM));
    ASSERT_TRUE(os::sigattach());
    ASSERT_EQ(0, std::raise(SIGTERM));
    os::sigitem_t item{};
    EXPECT_EQ(1u, os::sigdrain(&item, 1));
    EXPECT_EQ(5u, item.code);
    EXPECT_TRUE(os::sigdetach());
    EXPECT_EQ(terminate, dispositionof(SIGTERM));
}

// The three handlers go in one by one (SIGINT, SIGTERM, SIGHUP); when one is
// refused, those before it get their old dispositions back.
TEST_F(SignalFault, AnAttachTheSystemRefusesPutsBackWhatItChanged) {
    for (std::uint32_t installed : {0u, 1u, 2u}) {
        std::signal(SIGINT, SIG_IGN);
        std::signal(SIGTERM, SIG_IGN);
        {
            syscallfault_t const refuse("sigaction", EINVAL, 1, installed);
            EXPECT_FALSE(os::sigattach()) << installed;
            // Each handler put in, the refused one, each taken out again.
            EXPECT_EQ(2 * installed + 1, refuse.calls()) << installed;
        }
        EXPECT_FALSE(os::sigattached()) << installed;
        EXPECT_EQ(SIG_IGN, dispositionof(SIGINT)) << installed;
        EXPECT_EQ(SIG_IGN, dispositionof(SIGTERM)) << installed;
    }
    {
        syscallfault_t const refuse("sigaction", EINVAL);
        EXPECT_FALSE(attachctrlhandler());
        EXPECT_FALSE(isctrlhandlerattached());
    }
    // Once the system allows it, the handler goes in and works.
    ASSERT_TRUE(os::sigattach());
    EXPECT_NE(SIG_IGN, dispositionof(SIGINT));
    ASSERT_EQ(0, std::raise(SIGINT));
    os::sigitem_t item{};
    ASSERT_EQ(1u, os::sigdrain(&item, 1));
    EXPECT_EQ(2u, item.code);
    EXPECT_EQ(std::uint32_t(SIGINT), item.number);
}

// A detach puts back every disposition the system allows; when it refuses
// one, the detach answers false and counts as not done, and the next one
// finishes it.
TEST_F(SignalFault, ADetachTheSystemRefusesIsReportedAndFinishedLater) {
    std::signal(SIGTERM, SIG_IGN);
    ASSERT_TRUE(os::sigattach());
    {
        syscallfault_t const refuse("sigaction", EINVAL, 1, 1);
        EXPECT_FALSE(os::sigdetach());
        EXPECT_EQ(3u, refuse.calls());
    }
    EXPECT_TRUE(os::sigattached());
    EXPECT_TRUE(os::sigdetach());
    EXPECT_FALSE(os::sigattached());
    EXPECT_EQ(SIG_IGN, dispositionof(SIGTERM));
}

// In the handler, a write the system refuses drops the signal's byte; the
// interrupted code finds errno as it left it.
TEST_F(SignalFault, AByteTheHandlerCannotWriteIsDroppedAndErrnoKept) {
    ASSERT_TRUE(os::sigattach());
    {
        syscallfault_t const refuse("write", EBADF);
        errno = EDOM;
        ASSERT_EQ(0, std::raise(SIGTERM));
        EXPECT_EQ(EDOM, errno);
        EXPECT_EQ(1u, refuse.calls());
    }
    os::sigitem_t item{};
    EXPECT_EQ(0u, os::sigdrain(&item, 1));
    ASSERT_EQ(0, std::raise(SIGTERM));
    ASSERT_EQ(1u, os::sigdrain(&item, 1));
    EXPECT_EQ(5u, item.code);
}

// An interrupted read is made again; any other failure reads nothing now
// and loses nothing: the byte is there for the next drain.
TEST_F(SignalFault, ADrainTheSystemInterruptsOrRefuses) {
    ASSERT_TRUE(os::sigattach());
    struct row_t {
        int error;
        std::uint32_t fail;
        std::uint32_t drained;  // items read while the fault holds
    } const rows[] = {
        {EINTR, 1, 1},
        {EIO, kvntest::syscallfault_t::always, 0},
    };
    for (auto const & row : rows) {
        ASSERT_EQ(0, std::raise(SIGINT));
        os::sigitem_t item{};
        {
            syscallfault_t const refuse("read", row.error, row.fail);
            EXPECT_EQ(row.drained, os::sigdrain(&item, 1)) << row.error;
        }
        EXPECT_EQ(1u - row.drained, os::sigdrain(&item, 1)) << row.error;
        EXPECT_EQ(std::uint32_t(SIGINT), item.number) << row.error;
    }
}

// The ready mark is raised only when its byte went in; an interrupted write
// is made again.
TEST_F(SignalFault, AMarkTheSystemRefuses) {
    struct row_t {
        int error;
        std::uint32_t fail;
        bool woken;   // what sigmark(true) answers
        bool queued;  // a byte is waiting afterwards
    } const rows[] = {
        {EAGAIN, 1, false, false},
        {EINTR, 1, true, true},
        {EBADF, 1, false, false},
    };
    for (auto const & row : rows) {
        {
            syscallfault_t const refuse("write", row.error, row.fail);
            EXPECT_EQ(row.woken, os::sigmark(true)) << row.error;
        }
        EXPECT_EQ(row.queued, os::sigready(0)) << row.error;
        drainall();
    }
}

// An interrupted wait goes on waiting; any other failure is no byte.
TEST_F(SignalFault, AWaitTheSystemInterruptsOrRefuses) {
    struct row_t {
        int error;
        bool byte;  // a byte waits in the pipe
        bool ready;
    } const rows[] = {
        {EINTR, true, true},
        {EINTR, false, false},
        {EBADF, true, false},
    };
    for (auto const & row : rows) {
        if (row.byte) {
            ASSERT_TRUE(os::sigmark(true));
        }
        {
            syscallfault_t const refuse("ppoll", row.error, 1);
            EXPECT_EQ(row.ready, os::sigready(1000000)) << row.error << " " << row.byte;
            EXPECT_EQ(row.error == EINTR ? 2u : 1u, refuse.calls()) << row.error;
        }
        drainall();
    }
}
