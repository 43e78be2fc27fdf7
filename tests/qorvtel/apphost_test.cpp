// The program's start-up pieces: the instance lock, the control socket and
// its peers, the signals, the browser's choice and the tray program's loop
// driven with a service pump of the test's own.
#include "apphost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adt/files/adtcin.h"
#include "adt/system/adtsyc.h"
#include "filekit.h"
#include "kvntest.h"
#include "locktest.h"
#include "posix/osbody.h"
#include "prockit.h"

using namespace kvn;
using locktest::ms;

namespace {

TEST(InstanceLock, ASecondHolderFindsItHeldUntilTheFirstLetsGo) {
    kvntest::tempdir_t dir;
    std::string const path = dir.path() + "/qorvtel.lock";
    // Both holders live in one process and still exclude each other, so the lock must belong to
    // the opened file. A lock owned by the process would let the second one in.
    instancelock_t first, second;
    EXPECT_EQ(instancelock_t::take_t::taken, first.take(path));
    EXPECT_TRUE(first.istaken());
    EXPECT_EQ(instancelock_t::take_t::held, second.take(path));
    EXPECT_FALSE(second.istaken());
    // Waiting gives up after 50 milliseconds while the lock is held. After the release, the longer
    // limit is only an upper bound.
    EXPECT_FALSE(second.await(path, 50));
    first.release();
    EXPECT_TRUE(second.await(path, 5000));
    // A successful wait has taken the lock itself and needs no take() afterwards, which is why the
    // former holder now finds it held.
    EXPECT_EQ(instancelock_t::take_t::held, first.take(path));
}

TEST(InstanceLock, FailsWhereTheFileCannotBeMade) {
    kvntest::tempdir_t dir;
    instancelock_t lock;
    // A lock file that cannot be made is answered as failed and not as held, so a caller does not
    // mistake a missing folder for a running instance.
    EXPECT_EQ(instancelock_t::take_t::failed, lock.take(dir.path() + "/missing/qorvtel.lock"));
    EXPECT_FALSE(lock.istaken());
}

TEST(InstanceLock, LivesInThePrivateRuntimeFolder) {
    kvntest::tempdir_t dir;
    std::string old;
    bool const had = os::envget("XDG_RUNTIME_DIR", old);
    ASSERT_TRUE(os::envset("XDG_RUNTIME_DIR", dir.path()));
    traypaths_t paths;
    bool const got = gettraypaths(paths);
    // The environment belongs to the whole test process, so it is put back before the assertion
    // that could leave the test. A variable that was absent is removed again, not set to an empty
    // text.
    had ? os::envset("XDG_RUNTIME_DIR", old) : os::envunset("XDG_RUNTIME_DIR");
    ASSERT_TRUE(got);
    EXPECT_EQ(dir.path() + "/qorvtel.lock", paths.lock);
    EXPECT_EQ(dir.path() + "/qorvtel.ctl", paths.control);
}

TEST(ControlLine, NamesOnlyTheTwoCommands) {
    struct row_t {
        char const * line;
        std::uint32_t msg;
    };
    // The line end may be a newline, a carriage return with newline, or missing. Otherwise the
    // match is exact: upper case, a leading blank or anything after the word gives 0, which stands
    // for no command.
    for (row_t const & r : std::vector<row_t>{{"quit\n", tm_quit},
                                              {"restart\n", tm_restart},
                                              {"quit\r\n", tm_quit},
                                              {"quit", tm_quit},
                                              {"QUIT\n", 0},
                                              {"quit now\n", 0},
                                              {" quit\n", 0},
                                              {"\n", 0},
                                              {"", 0},
                                              {"restartx\n", 0}})
        EXPECT_EQ(r.msg, parsecontrol(r.line)) << '"' << r.line << '"';
}

class ControlSocket : public ::testing::Test {
protected:
    void SetUp() override { path = dir.path() + "/qorvtel.ctl"; }
    // The message that one command brought, or 0 when none came.
    std::uint32_t posted() {
        traymsg_t msg = tm_quit;
        // The result of get() decides, not the message, which starts out as quit and would
        // otherwise look like a real command. The limit of 0 means that nothing is waited for.
        return box.get(msg, 0) ? std::uint32_t(msg) : 0u;
    }

    kvntest::tempdir_t dir;
    std::string path;
    traybox_t box;
};

TEST_F(ControlSocket, PostsQuitAndRestartAndAnswersOk) {
    controlsvr_t svr(box);
    ASSERT_TRUE(svr.begin(path));
    EXPECT_EQ(sendctl_t::done, sendtraycommand(path, "restart", 5000));
    // posted() does not wait, so this holds only when the server puts the message into the box
    // before it answers the client.
    EXPECT_EQ(std::uint32_t(tm_restart), posted());
    EXPECT_EQ(sendctl_t::done, sendtraycommand(path, "quit", 5000));
    EXPECT_EQ(std::uint32_t(tm_quit), posted());
    EXPECT_EQ(0u, svr.refused());
    svr.end();
    EXPECT_FALSE(std::filesystem::exists(path));
    // Ending removed the socket's file, so a later command is told that no instance runs and does
    // not wait out its limit.
    EXPECT_EQ(sendctl_t::noinstance, sendtraycommand(path, "quit", 5000));
}

TEST_F(ControlSocket, RefusesAnUnknownOrOverlongCommand) {
    controlsvr_t svr(box);
    ASSERT_TRUE(svr.begin(path));
    EXPECT_EQ(sendctl_t::refused, sendtraycommand(path, "shutdown", 5000));
    // The text is twice the longest line allowed. It must be refused as a whole and not cut to
    // length and then read.
    EXPECT_EQ(sendctl_t::refused, sendtraycommand(path, std::string(maxcontrolline * 2, 'q'), 5000));
    EXPECT_EQ(0u, posted());
    EXPECT_EQ(2u, svr.refused());
    // The socket goes on serving.
    EXPECT_EQ(sendctl_t::done, sendtraycommand(path, "quit", 5000));
    EXPECT_EQ(std::uint32_t(tm_quit), posted());
}

TEST_F(ControlSocket, RefusesAPeerOfAnotherUser) {
    controlsvr_t svr(box);
    // The kernel records this process's user as the peer's; a server that
    // serves another user's peers only refuses it.
    svr.setuser(os::fsuid() + 1);
    ASSERT_TRUE(svr.begin(path));
    EXPECT_EQ(sendctl_t::refused, sendtraycommand(path, "quit", 5000));
    EXPECT_EQ(0u, posted());
    EXPECT_EQ(1u, svr.refused());
}

TEST_F(ControlSocket, APeerThatSendsNothingDoesNotHoldTheSocket) {
    controlsvr_t svr(box);
    ASSERT_TRUE(svr.begin(path));
    int const idle = os::socknew(os::sf_local, 3);
    ASSERT_GE(idle, 0);
    os::sockname_t name;
    name.family = os::sf_local;
    name.path = path;
    ASSERT_TRUE(os::sockconnect(idle, name, 1000000000));
    // The silent peer connected first and stays connected. The command may take three times
    // controlreadms, so the server has to get past that peer within this time.
    EXPECT_EQ(sendctl_t::done, sendtraycommand(path, "quit", controlreadms * 3));
    EXPECT_EQ(std::uint32_t(tm_quit), posted());
    os::fileclose(idle);
}

TEST_F(ControlSocket, TakesOverAFileLeftByAnEndedInstance) {
    // A socket cannot be bound to a path that already exists, so begin() succeeds here only if it
    // clears the old file away first.
    kvntest::putfile(path, "left behind");
    controlsvr_t svr(box);
    ASSERT_TRUE(svr.begin(path));
    EXPECT_EQ(sendctl_t::done, sendtraycommand(path, "restart", 5000));
    EXPECT_EQ(std::uint32_t(tm_restart), posted());
}

TEST_F(ControlSocket, NobodyListensWhereNoSocketIs) {
    EXPECT_EQ(sendctl_t::noinstance, sendtraycommand(path, "quit", 1000));
    // A file that is not a socket, as a crash may leave one.
    kvntest::putfile(path, "");
    // Connecting fails differently in the two cases: Linux reports a missing path as ENOENT and a
    // plain file as a refused connection. Both have to come out as no instance.
    EXPECT_EQ(sendctl_t::noinstance, sendtraycommand(path, "quit", 1000));
}

TEST(SignalWatch, TermAndIntQuitAndHupRestarts) {
    traybox_t box;
    signalwatch_t watch(box);
    // The watch has to be in place before the first signal is raised, because the default action
    // of all three would end the test process.
    ASSERT_TRUE(watch.begin());
    ASSERT_TRUE(isctrlhandlerattached());
    struct row_t {
        int signal;
        traymsg_t msg;
    };
    for (row_t const & r : {row_t{SIGTERM, tm_quit}, row_t{SIGINT, tm_quit}, row_t{SIGHUP, tm_restart}}) {
        std::raise(r.signal);
        traymsg_t msg = tm_quit;
        // Each message is taken before the next signal is raised, so each can be matched to its
        // signal. The empty box at the end shows that none brought a second message.
        ASSERT_TRUE(box.get(msg, 10000)) << r.signal;
        EXPECT_EQ(r.msg, msg) << r.signal;
    }
    watch.end();
    EXPECT_FALSE(isctrlhandlerattached());
    EXPECT_EQ(0u, box.count());
}

TEST(OpenBrowser, RunsTheSettingsProgramWithTheAddressAlone) {
    kvntest::tempdir_t dir;
    std::string const script = dir.path() + "/browser";
    std::string const out = dir.path() + "/args";
    // The brackets show where each argument starts and ends. The script writes to a second name
    // and renames it when done, so once the awaited file exists it is complete.
    kvntest::putfile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > " + out + ".part\nmv " + out +
                                 ".part " + out + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    std::string old;
    bool const had = os::envget("QORVTEL_BROWSER", old);
    ASSERT_TRUE(os::envset("QORVTEL_BROWSER", script));
    // An address that a shell would take apart stays one argument.
    bool const opened = openbrowserat("http://127.0.0.1:8080/a b;touch x");
    // This has to run before the variable is restored. It is true only when the variable could be
    // set and the missing program made the opening fail.
    bool const missing = os::envset("QORVTEL_BROWSER", dir.path() + "/none") && !openbrowserat("http://x/");
    had ? os::envset("QORVTEL_BROWSER", old) : os::envunset("QORVTEL_BROWSER");
    EXPECT_TRUE(opened);
    EXPECT_TRUE(missing);
    EXPECT_TRUE(kvntest::settles([&] { return std::filesystem::exists(out); }));
    EXPECT_EQ("[http://127.0.0.1:8080/a b;touch x]", kvntest::getfile(out));
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/x"));
}

// A service whose loop runs until it is stopped, or leaves on its own when
// the test says so; a start can be made to fail before the loop.
class servicepump_t : public pump_t {
public:
    servicepump_t() : pump_t(0, 0, false) { setackperiod(ms(10000)); }
    ~servicepump_t() override {
        // The thread uses members of this class, so it is told to stop and joined here, before
        // they are destroyed. A pump that never ran, or was already joined, is left alone.
        if (ishot()) {
            control(ctl_kill, true);
            join();
        }
    }
    void threadproc() override {
        // Counted before the failure check, so a start that fails counts as well.
        starts.fetch_add(1);
        if (failstart.load()) {
            loopend();
            return;
        }
        while (loopstart() && !leave.load()) tick.awaitopen(ms(20));
        loopend();
    }
    void leavenow() {
        // The flag is set before the gate opens, so the thread that wakes finds it and leaves.
        leave.store(true);
        tick.setopen();
    }

    std::atomic<int> starts{0};
    std::atomic<bool> failstart{false};
    std::atomic<bool> leave{false};
    gate_t tick;
};

class TrayProgram : public ::testing::Test {
protected:
    trayhooks_t hooks() {
        trayhooks_t h;
        // The call is counted first, then the test's own step runs, then the answer is given. With
        // failbrowserafter at 2 the first two calls succeed and the third fails; with 0 the very
        // first fails.
        h.browser = [this] {
            ++browsers;
            if (onbrowser) onbrowser();
            return browsers > failbrowserafter ? false : true;
        };
        h.message = [this](std::string const & text) { messages.push_back(text); };
        h.tickms = 20;
        return h;
    }

    // Held by pointer: its destructor may raise, which a fixture's may not.
    std::unique_ptr<servicepump_t> held = std::make_unique<servicepump_t>();
    // Members are made in the order they are declared, so the pointer has to stand above this
    // reference to it.
    servicepump_t & service = *held;
    traybox_t box;
    int browsers = 0;
    int failbrowserafter = 1000;
    std::function<void()> onbrowser;
    std::vector<std::string> messages;
};

TEST_F(TrayProgram, QuitStopsTheServiceAndWaitsForIt) {
    // Messages are posted before the program runs and wait in the box, so the test needs no second
    // thread.
    box.post(tm_quit);
    EXPECT_EQ(0, trayrun(service, box, hooks()));
    EXPECT_FALSE(service.ishot());
    EXPECT_EQ(1, service.starts.load());
    EXPECT_EQ(1, browsers);
    EXPECT_TRUE(messages.empty());
}

TEST_F(TrayProgram, RestartStartsTheServiceAgainAndOpensTheBrowser) {
    // Traced through: the first start and two restarts make three starts and three browser calls.
    // The third call fails, yet the loop goes on to the quit and reports nothing.
    box.post(tm_restart);
    box.post(tm_restart);
    box.post(tm_quit);
    failbrowserafter = 2;  // a browser that fails after a restart is ignored
    EXPECT_EQ(0, trayrun(service, box, hooks()));
    EXPECT_EQ(3, service.starts.load());
    EXPECT_EQ(3, browsers);
    EXPECT_TRUE(messages.empty());
    EXPECT_FALSE(service.ishot());
}

TEST_F(TrayProgram, AServiceThatDoesNotStartIsReportedAndEndsTheProgram) {
    service.failstart.store(true);
    // This message is never meant to be handled. Finding it still in the box afterwards proves
    // that the program ended before its loop.
    box.post(tm_restart);
    EXPECT_EQ(0, trayrun(service, box, hooks()));
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(msgnostart, messages[0]);
    EXPECT_EQ(0, browsers);
    EXPECT_EQ(1, service.starts.load());
    EXPECT_EQ(1u, box.count());  // no message loop ran
}

TEST_F(TrayProgram, ABrowserThatDoesNotOpenStopsTheServiceWithoutALoop) {
    // At the first start a browser that fails ends the program, whereas after a restart it is
    // ignored.
    failbrowserafter = 0;
    box.post(tm_restart);
    EXPECT_EQ(0, trayrun(service, box, hooks()));
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(msgnobrowser, messages[0]);
    EXPECT_FALSE(service.ishot());
    EXPECT_EQ(1, service.starts.load());
    EXPECT_EQ(1u, box.count());
}

TEST_F(TrayProgram, AServiceThreadThatEndsEndsTheProgram) {
    // The service leaves during the first browser call, so its start has already succeeded and its
    // end is not reported as a failed start.
    onbrowser = [this] { service.leavenow(); };
    // No message comes: the loop notices at its next look.
    EXPECT_EQ(0, trayrun(service, box, hooks()));
    EXPECT_FALSE(service.ishot());
    EXPECT_EQ(1, service.starts.load());
    EXPECT_TRUE(messages.empty());
}

TEST_F(TrayProgram, ARestartThatFailsIsReportedAndEndsTheProgram) {
    // The switch is made during the first browser call, after the first start succeeded, so only
    // the restart fails. That gives two starts and one message.
    onbrowser = [this] { service.failstart.store(true); };
    box.post(tm_restart);
    EXPECT_EQ(0, trayrun(service, box, hooks()));
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(msgnostart, messages[0]);
    EXPECT_EQ(2, service.starts.load());
    EXPECT_FALSE(service.ishot());
}

}  // namespace
