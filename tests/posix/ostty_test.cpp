// Serial-port bodies over a pseudo-terminal when the system refuses: an
// open whose later steps fail leaves no descriptor, a port that is held
// cannot be opened again, a control the device lacks succeeds while one the
// system refuses fails, and an interrupted write goes on.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "faultkit.h"
#include "posix/osbody.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::syscallfault_t;

namespace {

using TtyFault = kvntest::faulttest_t;

// A pseudo-terminal's host descriptor and port path, closed at the end.
struct pty_t {
    pty_t() { host = os::ptyopen(port); }
    ~pty_t() {
        // A test may close the host side early and set it to -1. Without this guard the destructor
        // would close the same number again, which by then could belong to another descriptor.
        if (host >= 0) os::fileclose(host);
    }
    int host = -1;
    std::string port;
};

}  // namespace

TEST_F(TtyFault, OpenRefusesWhatIsNoTerminalOrIsHeld) {
    // Taken before the pseudo-terminal exists, so whatever a refused open leaves behind shows up
    // in the comparison at the end.
    auto const before = kvntest::opendescriptors();
    kvntest::tempdir_t dir;
    {
        std::string const plain = dir.path() + "/plain";
        int const fd = os::fileopen(plain, true);
        ASSERT_GE(fd, 0);
        os::fileclose(fd);
        EXPECT_EQ(-1, os::ttyopen(plain, true, true));
        EXPECT_FALSE(os::ttypresent(plain));
        EXPECT_FALSE(os::ttypresent(dir.path() + "/missing"));
    }
    pty_t p;
    ASSERT_GE(p.host, 0);
    EXPECT_TRUE(os::ttypresent(p.port));
    // Nobody holds the port yet, so this refusal comes from the two flags being off and not from a
    // holder.
    EXPECT_EQ(-1, os::ttyopen(p.port, false, false));
    int const fd = os::ttyopen(p.port, true, true);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(-1, os::ttyopen(p.port, true, false));
    // Releasing gives up the hold but not the descriptor, which still has to be closed and answers
    // true when it is.
    EXPECT_TRUE(os::ttyrelease(fd));
    EXPECT_TRUE(os::fileclose(fd));
    int const again = os::ttyopen(p.port, true, true);
    EXPECT_GE(again, 0);
    os::fileclose(again);
    // The port is free again here, so each -1 comes from the refused call. The fault lasts for one
    // pass, and the leak check below shows that the half-opened port was closed each time.
    for (char const * call : {"tcgetattr", "flock", "ioctl"}) {
        syscallfault_t const fault(call, EIO);
        EXPECT_EQ(-1, os::ttyopen(p.port, true, true)) << call;
    }
    // The leak check runs before the destructor of p, so the host side is closed by hand first,
    // and -1 keeps the destructor from closing it twice.
    os::fileclose(p.host);
    p.host = -1;
    EXPECT_EQ(std::vector<std::string>{}, kvntest::leakedsince(before));
}

TEST_F(TtyFault, PseudoTerminalsLeaveNothingWhenRefused) {
    auto const before = kvntest::opendescriptors();
    for (char const * call : {"posix_openpt", "grantpt", "unlockpt", "ptsname_r"}) {
        // Only the first of these calls makes the descriptor. When one of the other three is
        // refused it is already open, and ptyopen has to close it before answering -1.
        syscallfault_t const fault(call, EACCES);
        std::string port;
        EXPECT_EQ(-1, os::ptyopen(port)) << call;
    }
    EXPECT_EQ(std::vector<std::string>{}, kvntest::leakedsince(before));
}

TEST_F(TtyFault, SettingsTheSystemHasNoneForAreRefused) {
    pty_t p;
    int const fd = os::ttyopen(p.port, true, true);
    ASSERT_GE(fd, 0);
    os::ttyattr_t a;
    EXPECT_TRUE(os::ttyconfigure(fd, a));
    // Each refused row has one value out of range: 4 and 9 data bits lie outside 5 to 8, parity 5
    // is no known parity, and speeds 0 and 9601 are not offered. There is no rounding: 9600 passes
    // and 9601 fails.
    struct {
        std::uint32_t databits, parity, speed;
        bool ok;
    } const cases[] = {{5, 0, 9600, true},  {8, 4, 115200, true}, {4, 0, 9600, false}, {9, 0, 9600, false},
                       {8, 5, 9600, false}, {8, 0, 0, false},     {8, 0, 9601, false}, {7, 2, 4000000, true}};
    for (auto const & c : cases) {
        // The same settings object serves all rows, so every row sets all three values and nothing
        // of a refused row carries over into the next.
        a.databits = c.databits;
        a.parity = c.parity;
        a.speed = c.speed;
        EXPECT_EQ(c.ok, os::ttyconfigure(fd, a)) << c.databits << " " << c.parity << " " << c.speed;
    }
    {
        // Default settings were accepted on this port at the start of the test, so only the
        // refused call can make them fail now.
        syscallfault_t const fault("tcsetattr", EIO);
        EXPECT_FALSE(os::ttyconfigure(fd, os::ttyattr_t{}));
    }
    os::fileclose(fd);
}

TEST_F(TtyFault, LackedControlsSucceedRefusedOnesFail) {
    pty_t p;
    int const fd = os::ttyopen(p.port, true, true);
    ASSERT_GE(fd, 0);
    std::uint32_t lines = 0;
    ASSERT_TRUE(os::ttylines(fd, lines));
    // A pseudo-terminal has no modem lines, yet the query succeeds and reports exactly these two
    // as raised.
    EXPECT_EQ(std::uint32_t(os::tl_cts | os::tl_dsr), lines);
    EXPECT_TRUE(os::ttysetline(fd, os::tl_dtr, false));
    EXPECT_TRUE(os::ttybreak(fd, true));
    // A mask that names no line is refused, although setting a named line on this same device
    // succeeds.
    EXPECT_FALSE(os::ttysetline(fd, 0, true));
    os::ttycount_t counts;
    EXPECT_FALSE(os::ttycounts(fd, counts));
    {
        // The device is the same one that passed above. What turns success into failure is the
        // error: EIO is a real refusal, not the sign of a control that the device lacks.
        syscallfault_t const fault("ioctl", EIO);
        EXPECT_FALSE(os::ttylines(fd, lines));
        EXPECT_FALSE(os::ttysetline(fd, os::tl_rts, true));
        EXPECT_FALSE(os::ttybreak(fd, false));
        std::uint32_t in = 0, out = 0;
        EXPECT_FALSE(os::ttyqueues(fd, in, out));
        EXPECT_FALSE(os::ttydrain(fd, 1000000));
    }
    {
        syscallfault_t const fault("tcflush", EIO);
        // With neither direction chosen there is nothing to flush, so the call succeeds without
        // reaching the refused tcflush. Choosing one direction reaches it and fails.
        EXPECT_TRUE(os::ttypurge(fd, false, false));
        EXPECT_FALSE(os::ttypurge(fd, true, false));
    }
    os::fileclose(fd);
}

TEST_F(TtyFault, TransfersGoOnAfterInterruptsAndReportRefusals) {
    pty_t p;
    int const fd = os::ttyopen(p.port, true, true);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(os::ttyconfigure(fd, os::ttyattr_t{}));
    {
        // Only the first write is interrupted. The retry goes through, and the answer is the full
        // 3 bytes and not a failure or a short count.
        syscallfault_t const fault("write", EINTR, 1);
        EXPECT_EQ(3, os::ttywrite(fd, "abc", 3, 1000000000));
    }
    char b[8];
    // The bytes may take a moment to cross to the host side, and a read that finds none answers 0
    // at once, so the test waits first, for up to 5 seconds.
    ASSERT_TRUE(os::termwait(p.host, false, 5000000000));
    EXPECT_EQ(3, os::ttyread(p.host, b, sizeof b));
    EXPECT_EQ(0, os::ttyread(fd, b, sizeof b));  // nothing waiting
    {
        syscallfault_t const fault("write", EIO);
        EXPECT_EQ(-1, os::ttywrite(fd, "abc", 3, 1000000000));
    }
    {
        syscallfault_t const fault("read", EIO);
        // A failed read is -1, which callers can tell from the 0 of a port with nothing waiting.
        EXPECT_EQ(-1, os::ttyread(fd, b, sizeof b));
    }
    os::fileclose(fd);
}

TEST_F(TtyFault, AHeldPortSideStaysOpenForItsUsersAndNeverLeaks) {
    auto const before = kvntest::opendescriptors();
    {
        // The inner block ends the life of p, and so closes its host side, before the leaks are
        // counted.
        pty_t p;
        int const held = os::ptyhold(p.port);
        ASSERT_GE(held, 0);
        // Held without a lock: the port's users still open it, exclusively.
        int const user = os::ttyopen(p.port, true, true);
        ASSERT_GE(user, 0);
        EXPECT_EQ(-1, os::ttyopen(p.port, true, true));
        os::fileclose(user);
        // With the port side held, no user is no hang-up.
        EXPECT_EQ(os::wa_timeout, os::ttywaitany(p.host, -1, 1000000));
        os::fileclose(held);
        // The last descriptor on the port side has just been closed, so the same wait that timed
        // out before now reports a hang-up.
        EXPECT_EQ(os::wa_hangup, os::ttywaitany(p.host, -1, 1000000));
        EXPECT_EQ(-1, os::ptyhold(""));
        // Holding a port takes all three steps. When either of the last two is refused the port is
        // already open, and the leak check shows that it was closed again.
        for (char const * call : {"open", "tcgetattr", "tcsetattr"}) {
            syscallfault_t const fault(call, EACCES);
            EXPECT_EQ(-1, os::ptyhold(p.port)) << call;
        }
    }
    EXPECT_EQ(std::vector<std::string>{}, kvntest::leakedsince(before));
}

TEST_F(TtyFault, AWaitEndsOnInputAWakeAHangUpOrItsLimit) {
    auto const before = kvntest::opendescriptors();
    {
        pty_t p;
        int const fd = os::ttyopen(p.port, true, true);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(os::ttyconfigure(fd, os::ttyattr_t{}));
        os::wakefds_t wake;
        ASSERT_TRUE(os::wakeopen(wake));
        EXPECT_EQ(os::wa_timeout, os::ttywaitany(fd, wake.wait, 1000000));
        // Raised twice is raised; lowered, the wait sleeps again.
        EXPECT_TRUE(os::wakeraise(wake));
        EXPECT_TRUE(os::wakeraise(wake));
        EXPECT_EQ(os::wa_woken, os::ttywaitany(fd, wake.wait, 1000000000));
        EXPECT_TRUE(os::wakelower(wake));
        EXPECT_TRUE(os::wakelower(wake));
        EXPECT_EQ(os::wa_timeout, os::ttywaitany(fd, wake.wait, 1000000));
        // Input before the wake.
        EXPECT_EQ(2, os::ttywrite(p.host, "ab", 2, 1000000000));
        EXPECT_TRUE(os::wakeraise(wake));
        EXPECT_EQ(os::wa_input, os::ttywaitany(fd, wake.wait, 1000000000));
        char b[4];
        // The wait only looks and takes nothing: both bytes are still there to read, and the wake
        // stays raised for the hang-up check that follows.
        EXPECT_EQ(2, os::ttyread(fd, b, sizeof b));
        // A hang-up reads as readable to the system; the wait tells it
        // apart, raised wake or not.
        os::fileclose(p.host);
        p.host = -1;
        EXPECT_EQ(os::wa_hangup, os::ttywaitany(fd, wake.wait, 1000000000));
        EXPECT_EQ(os::wa_hangup, os::ttywaitany(fd, -1, 1000000000));
        // The system's poll skips negative descriptors, so a port of -1 passed straight on would
        // look like a timeout. It has to be answered as a failure.
        EXPECT_EQ(os::wa_failed, os::ttywaitany(-1, -1, 0));
        {
            syscallfault_t const fault("ppoll", EIO);
            EXPECT_EQ(os::wa_failed, os::ttywaitany(fd, wake.wait, 1000000));
        }
        {
            syscallfault_t const fault("write", EIO);
            EXPECT_FALSE(os::wakeraise(wake));
        }
        {
            syscallfault_t const fault("read", EIO);
            EXPECT_FALSE(os::wakelower(wake));
        }
        os::wakeclose(wake);
        // Closing also resets the descriptor to -1, so a later raise fails instead of writing to a
        // number that may have been given out again.
        EXPECT_EQ(-1, wake.wait);
        EXPECT_FALSE(os::wakeraise(wake));
        os::fileclose(fd);
        {
            syscallfault_t const fault("pipe2", EMFILE);
            EXPECT_FALSE(os::wakeopen(wake));
        }
    }
    EXPECT_EQ(std::vector<std::string>{}, kvntest::leakedsince(before));
}
