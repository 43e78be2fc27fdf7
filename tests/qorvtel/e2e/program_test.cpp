// The program end to end, as a user starts it: the built qorvtel runs as a
// child process on a free port with a home, runtime and temporary folder of
// its own; curl and headless Chromium fetch its front page, and the ways of
// ending it (SIGTERM, qorvtel --quit), restarting it (SIGHUP, --restart),
// starting a second instance and leaving it idle are watched from outside.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "filekit.h"
#include "kvntest.h"
#include "posix/osbody.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// The time-outs of a start, a reply and an end, longer under the sanitizers.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr auto startlimit = 90s;
#else
constexpr auto startlimit = 30s;
#endif

std::uint64_t nanosleft(clock_type::time_point until) {
    auto const now = clock_type::now();
    return now >= until ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(until - now).count());
}

// Binds a TCP socket of 127.0.0.1 to the port (0: one the system picks) and
// lets it go again: the port bound, or 0 when it cannot be bound.
std::uint16_t tryport(std::uint16_t port) {
    int const fd = kvn::os::socknew(kvn::os::sf_ipv4, 3);
    kvn::os::sockname_t name;
    name.family = kvn::os::sf_ipv4;
    name.addr[0] = 127;
    name.addr[3] = 1;
    name.port = port;
    kvn::os::sockname_t bound;
    bool const ok = fd >= 0 && kvn::os::sockbind(fd, name) && kvn::os::socklocal(fd, bound);
    if (fd >= 0) kvn::os::fileclose(fd);
    return ok ? bound.port : 0;
}

// A free TCP port of 127.0.0.1 for the program to listen on. The ports the
// system hands out to sockets bound to port 0 and to connections are taken
// and let go all the time by the tests running beside this one, so one of
// them may take such a port before the program listens on it. A free port
// below that range, picked at random, is not handed out; only when there
// is no such range is the port one the system hands out.
std::uint16_t freeport() {
    std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
    std::uint32_t low = 0, high = 0;
    if (range >> low >> high && low > 11000 && low <= 65535) {
        static std::mt19937 pick{std::random_device{}()};
        std::uniform_int_distribution<std::uint32_t> below(10000, low - 1);
        for (int tries = 0; tries < 100; ++tries)
            if (std::uint16_t const port = tryport(std::uint16_t(below(pick)))) return port;
    }
    return tryport(0);
}

// The first executable file of the name in a folder of PATH; empty when none.
std::string onpath(std::string const & name) {
    std::string path;
    if (!kvn::os::envget("PATH", path)) return std::string();
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        fs::path const file = fs::path(folder) / name;
        if (!folder.empty() && ::access(file.c_str(), X_OK) == 0) return file.string();
    }
    return std::string();
}

// A child program with its standard output and error on one pipe, read a
// line at a time.
class child_t {
public:
    child_t(std::string const & file, std::vector<std::string> const & args, std::vector<std::string> const & env) {
        kvn::os::spawnreq_t req;
        req.file = file;
        req.args = args;
        req.env = env;
        req.recvpipe = true;
        req.nullstdio = true;
        started_ = kvn::os::procspawn(req, out_) == 0;
    }
    ~child_t() {
        if (!started_) return;
        if (!ended_) {
            kvn::os::prockill(out_.pidfd);
            wait(60s);
        }
        kvn::os::fileclose(out_.pidfd);
        kvn::os::fileclose(out_.recvfd);
    }
    child_t(child_t const &) = delete;
    child_t & operator=(child_t const &) = delete;

    bool started() const { return started_; }
    std::int32_t pid() const { return out_.pid; }

    // The next line of its output (without its line end); false when none
    // comes within the limit or the output ends.
    bool readline(std::string & line, std::chrono::milliseconds limit) {
        auto const until = clock_type::now() + limit;
        for (;;) {
            std::size_t const eol = buffer_.find('\n');
            if (eol != std::string::npos) {
                line = buffer_.substr(0, eol);
                buffer_.erase(0, eol + 1);
                return true;
            }
            if (!kvn::os::pipewaitread(out_.recvfd, nanosleft(until))) return false;
            char chunk[4096];
            std::int64_t const n = kvn::os::piperead(out_.recvfd, chunk, sizeof chunk);
            if (n <= 0) return false;
            all_.append(chunk, std::size_t(n));
            buffer_.append(chunk, std::size_t(n));
        }
    }
    // Lines until one equal to want; false when none comes in time.
    bool awaitline(std::string const & want, std::chrono::milliseconds limit) {
        auto const until = clock_type::now() + limit;
        std::string line;
        while (readline(line, std::chrono::duration_cast<std::chrono::milliseconds>(until - clock_type::now())))
            if (line == want) return true;
        return false;
    }
    // Everything it wrote so far, for a failure's message.
    std::string const & output() {
        std::string line;
        while (readline(line, 0ms)) {}
        return all_;
    }

    // Waits for its end; its exit code, or -1 when it has not ended in time.
    int wait(std::chrono::milliseconds limit) {
        if (ended_) return int(end_.code);
        // Its output is read meanwhile, so a full pipe never holds it up.
        auto const until = clock_type::now() + limit;
        for (;;) {
            int const got = kvn::os::procwait(out_.pidfd, std::min<std::uint64_t>(nanosleft(until), 100000000), end_);
            if (got == 1) {
                ended_ = true;
                return int(end_.code);
            }
            if (got < 0 || clock_type::now() >= until) return -1;
            std::string line;
            while (readline(line, 0ms)) {}
        }
    }
    bool signal(int number) const { return ::kill(out_.pid, number) == 0; }

private:
    kvn::os::spawnout_t out_;
    kvn::os::procend_t end_;
    bool started_ = false;
    bool ended_ = false;
    std::string buffer_, all_;
};

// The processor time (user and system, all threads) of a process in clock
// ticks, from /proc.
std::uint64_t cputicks(std::int32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t const close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::stringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string word; fields >> word;) f.push_back(word);
    // After the name: state is field 3, utime 14 and stime 15 of the line.
    if (f.size() < 13) return 0;
    return std::stoull(f[11]) + std::stoull(f[12]);
}

// What the program says when its service does not start, as when its port
// is taken.
std::string const nostart =
    "Quorvia: Unable to start the program. Please try starting the program again and if the problem persists, "
    "check your internet connection as well as your browser and firewall settings.";

std::string settings(std::uint16_t port, std::string const & data, std::string const & extra) {
    auto entry = [](std::string const & name, std::string const & value) {
        return "   entry " + name + "\r\n   {\r\n      " + value + "\r\n   }\r\n";
    };
    return "section main\r\n{\r\n" + entry("path", "base=\r\n      &dba=" + data) +
           entry("http", "host=127.0.0.1\r\n      &port=" + std::to_string(port) + "\r\n      &rphsvr=0") +
           entry("site", "file=qorvsite.dpt") + entry("update", "key=") + entry("rdbcli", "host=127.0.0.1") + extra +
           "}\r\n";
}

class Program : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fs::exists(KVN_QORVTEL)) << KVN_QORVTEL;
        fs::permissions(run.path(), fs::perms::owner_all);
        fs::copy_file(fs::path(KVN_QORVTEL).parent_path() / "qorvsite.dpt", fs::path(home.path()) / "qorvsite.dpt");
        port = freeport();
        ASSERT_NE(0, port);
        writesettings(port);
        for (std::string const & e : kvn::os::envblock()) {
            std::string const name = e.substr(0, e.find('='));
            // No desktop and no browser setting: the address comes on
            // standard output. No serial port from the caller either.
            if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QORVTEL_BROWSER" ||
                name == "XDG_RUNTIME_DIR" || name == "TMPDIR" || name.rfind("QORVTEL_COM", 0) == 0)
                continue;
            env.push_back(e);
        }
        env.push_back("XDG_RUNTIME_DIR=" + run.path());
        env.push_back("TMPDIR=" + tmp.path());
    }

    void writesettings(std::uint16_t p, std::string const & extra = std::string()) {
        std::string const data = (fs::path(KVN_QORVTEL).parent_path() / "data").string();
        kvntest::putfile(home.path() + "/qorvtel.cfg", settings(p, data, extra));
        extra_ = extra;
    }
    std::string address(std::uint16_t p) const { return "http://127.0.0.1:" + std::to_string(p) + "/"; }
    std::vector<std::string> args(std::vector<std::string> const & more) const {
        std::vector<std::string> a = {KVN_QORVTEL};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // Starts the program and waits for the address it prints. The port was
    // free when freeport saw it, yet another process can take it before the
    // program listens on it: the program then says it cannot start and
    // ends, and it is started again on another port.
    std::unique_ptr<child_t> start() {
        for (int tries = 1;; ++tries) {
            auto child = std::make_unique<child_t>(KVN_QORVTEL, args({"--home", home.path()}), env);
            EXPECT_TRUE(child->started());
            if (child->awaitline(address(port), startlimit)) return child;
            bool const refused = child->wait(startlimit) == 0 && child->output().find(nostart) != std::string::npos;
            if (!refused || tries == 3) {
                ADD_FAILURE() << "no address " << address(port) << " after " << tries << " start(s)\n"
                              << child->output();
                return child;
            }
            port = freeport();
            writesettings(port, extra_);
        }
    }
    // A program run to its end: its exit code, or -1 when it has not ended
    // within the limit.
    int runtoend(std::string const & file, std::vector<std::string> const & a, std::chrono::milliseconds limit,
                 std::string * output = nullptr) {
        child_t child(file, a, env);
        if (!child.started()) return -1;
        int const code = child.wait(limit);
        if (output) *output = child.output();
        return code;
    }
    // curl's status code for the address, the body it fetched and, when
    // asked, the reply's head.
    std::string curl(std::string const & url, std::string & body, std::string * head = nullptr) {
        std::string const file = tmp.path() + "/body";
        std::string const headers = tmp.path() + "/head";
        fs::remove(file);
        fs::remove(headers);
        std::vector<std::string> const a = {"curl", "-s",           "-o",         file, "-D", headers,
                                            "-w",   "%{http_code}", "--max-time", "30", url};
        std::string code;
        runtoend(onpath("curl"), a, 60s, &code);
        body = fs::exists(file) ? kvntest::getfile(file) : std::string();
        if (head) *head = fs::exists(headers) ? kvntest::getfile(headers) : std::string();
        return code;
    }

    kvntest::tempdir_t home, run, tmp;
    std::uint16_t port = 0;
    std::vector<std::string> env;

private:
    std::string extra_;
};

TEST_F(Program, ServesTheFrontPageToCurl) {
    ASSERT_FALSE(onpath("curl").empty()) << "curl is not installed";
    auto program = start();
    // The root sends the browser to the index page of the configured host,
    // with the new session's cookie.
    std::string body, head;
    EXPECT_EQ("302", curl(address(port), body, &head)) << program->output();
    std::string const index = address(port) + "velmoran/documents/index.htm";
    EXPECT_NE(std::string::npos, head.find("\r\nlocation: " + index + "\r\n")) << head;
    std::smatch cookie;
    EXPECT_TRUE(std::regex_search(head, cookie,
                                  std::regex("\r\nset-cookie: [0-9A-F]{8}=[0-9A-F]{16}; path=/; HttpOnly; "
                                             "SameSite=Strict\r\n")))
        << head;
    // The index page is the login form, its pairs filled in.
    std::string page;
    EXPECT_EQ("200", curl(index, page)) << program->output();
    EXPECT_NE(std::string::npos, page.find("<form class=\"login\" id=\"login\" method=\"post\" action=\"dologin\">"))
        << page;
    EXPECT_NE(std::string::npos, page.find("name=\"passwd\" value=\"\"")) << page;
    EXPECT_NE(std::string::npos, page.find("Release 2007Q1G, computer qorvtel")) << page;
    // The index page's stylesheet comes from the site depot, byte for byte.
    std::string css;
    EXPECT_EQ("200", curl(address(port) + "velmoran/documents/css/qorvtel.css", css));
    EXPECT_EQ(kvntest::getfile(KVN_DOCUMENTS "/lite/documents/css/qorvtel.css"), css);
    program->signal(SIGTERM);
    EXPECT_EQ(0, program->wait(startlimit)) << program->output();
}

TEST_F(Program, HeadlessChromiumOpensTheAddressShowsTheLoginPageAndSavesAScreenshot) {
    std::string const chromium = onpath("chromium");
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (apt-get install chromium): no screenshot taken";
    auto program = start();
    std::string const profile = tmp.path() + "/chromium";
    fs::create_directories(profile);
    std::vector<std::string> flags = {chromium,
                                      "--headless",
                                      "--disable-gpu",
                                      "--disable-quic",
                                      "--no-first-run",
                                      "--disable-background-networking",
                                      "--disable-component-update",
                                      "--disable-sync",
                                      "--user-data-dir=" + profile,
                                      "--window-size=1024,768"};
    if (::geteuid() == 0) flags.push_back("--no-sandbox");
    // The browser opens the address the program printed, as a user does,
    // and follows it to the login page.
    std::vector<std::string> dump = flags;
    dump.push_back("--dump-dom");
    dump.push_back(address(port));
    std::string dom;
    ASSERT_EQ(0, runtoend(chromium, dump, 120s, &dom)) << dom;
    EXPECT_NE(std::string::npos, dom.find("<title>Quorvia - Login</title>")) << dom;
    std::smatch form;
    ASSERT_TRUE(std::regex_search(dom, form, std::regex("<form[^>]*action=\"dologin\"[^>]*>([^]*?)</form>"))) << dom;
    std::string const fields = form[1].str();
    for (char const * field : {"name=\"user\"", "name=\"project\"", "name=\"passwd\"", "name=\"register\""})
        EXPECT_NE(std::string::npos, fields.find(field)) << field << "\n" << dom;
    EXPECT_TRUE(std::regex_search(fields, std::regex("type=\"password\"[^>]*name=\"passwd\"")));
    EXPECT_TRUE(std::regex_search(fields, std::regex("type=\"checkbox\"[^>]*name=\"register\"")));
    // The pairs are filled: the release and the computer's name.
    EXPECT_NE(std::string::npos, dom.find("Release 2007Q1G, computer ")) << dom;
    EXPECT_EQ(std::string::npos, dom.find("[{")) << dom;
    // The screenshot stays beside the test for a person to look at.
    std::string const shot = KVN_SHOTDIR "/qorvtel-screenshot.png";
    fs::remove(shot);
    std::vector<std::string> take = flags;
    take.push_back("--screenshot=" + shot);
    take.push_back(address(port));
    std::string said;
    ASSERT_EQ(0, runtoend(chromium, take, 120s, &said)) << said;
    ASSERT_TRUE(fs::exists(shot)) << said;
    std::ifstream png(shot, std::ios::binary);
    char magic[8] = {};
    png.read(magic, 8);
    EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), std::string(magic, 8));
    EXPECT_GT(fs::file_size(shot), 1000u);
    program->signal(SIGTERM);
    EXPECT_EQ(0, program->wait(startlimit)) << program->output();
}

TEST_F(Program, EndsCleanlyOnSigtermAndSigint) {
    for (int const number : {SIGTERM, SIGINT}) {
        auto program = start();
        ASSERT_TRUE(program->signal(number));
        EXPECT_EQ(0, program->wait(startlimit)) << number << program->output();
        // Nothing listens any more.
        std::string body;
        EXPECT_EQ("000", curl(address(port), body)) << number;
    }
}

TEST_F(Program, QuitFromAnotherProcessEndsTheRunningOne) {
    auto program = start();
    std::string said;
    EXPECT_EQ(0, runtoend(KVN_QORVTEL, args({"--quit"}), startlimit, &said)) << said;
    // --quit comes back once the instance has ended.
    EXPECT_EQ(0, program->wait(5s)) << program->output();
    EXPECT_EQ(1, runtoend(KVN_QORVTEL, args({"--quit"}), startlimit, &said)) << said;
    EXPECT_NE(std::string::npos, said.find("no instance is running")) << said;
}

TEST_F(Program, ASecondInstanceEndsAtOnceAndLeavesTheFirstServing) {
    auto program = start();
    std::string said;
    EXPECT_EQ(0, runtoend(KVN_QORVTEL, args({"--home", home.path()}), 10s, &said)) << said;
    EXPECT_EQ(std::string::npos, said.find(address(port))) << said;
    std::string body;
    EXPECT_EQ("302", curl(address(port), body));
    program->signal(SIGTERM);
    EXPECT_EQ(0, program->wait(startlimit)) << program->output();
}

TEST_F(Program, RestartReadsTheSettingsAgain) {
    auto program = start();
    for (bool const bysignal : {true, false}) {
        std::uint16_t const next = freeport();
        ASSERT_NE(0, next);
        writesettings(next);
        if (bysignal) {
            ASSERT_TRUE(program->signal(SIGHUP));
        } else {
            std::string said;
            ASSERT_EQ(0, runtoend(KVN_QORVTEL, args({"--restart"}), startlimit, &said)) << said;
        }
        // The browser is opened again, on the new address.
        ASSERT_TRUE(program->awaitline(address(next), startlimit)) << program->output();
        std::string body;
        EXPECT_EQ("302", curl(address(next), body)) << bysignal;
        EXPECT_EQ("000", curl(address(port), body)) << bysignal;
        port = next;
    }
    program->signal(SIGTERM);
    EXPECT_EQ(0, program->wait(startlimit)) << program->output();
}

TEST_F(Program, AStartThatFailsSaysSoAndEnds) {
    // No site depot: the listing engine does not power up, so the service
    // does not start.
    fs::remove(fs::path(home.path()) / "qorvsite.dpt");
    child_t program(KVN_QORVTEL, args({"--home", home.path()}), env);
    ASSERT_TRUE(program.started());
    EXPECT_EQ(0, program.wait(startlimit));
    EXPECT_NE(std::string::npos, program.output().find("Unable to start the program.")) << program.output();
}

TEST_F(Program, ABrowserThatCannotStartSaysSoAndEnds) {
    env.push_back("QORVTEL_BROWSER=" + tmp.path() + "/no-such-browser");
    child_t program(KVN_QORVTEL, args({"--home", home.path()}), env);
    ASSERT_TRUE(program.started());
    EXPECT_EQ(0, program.wait(startlimit));
    EXPECT_NE(std::string::npos, program.output().find("Unable to start your browser.")) << program.output();
}

TEST_F(Program, StartsTheModemSimulatorAsLineZero) {
    ASSERT_TRUE(fs::exists(KVN_QVMODEM)) << KVN_QVMODEM;
    writesettings(port, "   entry vmodem\r\n   {\r\n      program=" + std::string(KVN_QVMODEM) + "\r\n   }\r\n");
    auto program = start();
    // The simulator runs as a child of the program until the program ends.
    std::vector<std::string> simulators;
    for (auto const & e : fs::directory_iterator("/proc")) {
        std::string const name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(e.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        std::size_t const close = text.rfind(')');
        if (close == std::string::npos || text.find("(qvmodem)") == std::string::npos) continue;
        std::stringstream rest(text.substr(close + 2));
        std::string state;
        std::int32_t parent = 0;
        rest >> state >> parent;
        if (parent == program->pid()) simulators.push_back(e.path().string());
    }
    ASSERT_EQ(1u, simulators.size()) << program->output();
    program->signal(SIGTERM);
    EXPECT_EQ(0, program->wait(startlimit)) << program->output();
    // Ended and reaped by the program before it ended itself.
    EXPECT_FALSE(fs::exists(simulators[0])) << simulators[0];
}

TEST_F(Program, ASimulatorThatDoesNotStartIsReportedAndTheProgramRunsOn) {
    writesettings(port, "   entry vmodem\r\n   {\r\n      program=" + tmp.path() + "/no-such-simulator\r\n   }\r\n");
    auto program = start();
    std::string body;
    EXPECT_EQ("302", curl(address(port), body));
    program->signal(SIGTERM);
    EXPECT_EQ(0, program->wait(startlimit)) << program->output();
    EXPECT_NE(std::string::npos, program->output().find("no-such-simulator does not start")) << program->output();
}

TEST_F(Program, APortSettingOfTheUserKeepsTheSimulatorOff) {
    // A simulator that would leave a mark if it ran.
    std::string const mark = tmp.path() + "/ran";
    std::string const script = tmp.path() + "/simulator";
    kvntest::putfile(script, "#!/bin/sh\ntouch " + mark + "\necho /dev/null\ncat > /dev/null\n");
    fs::permissions(script, fs::perms::owner_all);
    writesettings(port, "   entry vmodem\r\n   {\r\n      program=" + script + "\r\n   }\r\n");
    env.push_back("QORVTEL_COM1=/dev/null");
    auto program = start();
    program->signal(SIGTERM);
    EXPECT_EQ(0, program->wait(startlimit)) << program->output();
    EXPECT_FALSE(fs::exists(mark));
}

TEST_F(Program, AnIdleProgramUsesUnderOnePercentOfACore) {
    auto program = start();
    std::string body;
    ASSERT_EQ("302", curl(address(port), body));
    // Let the start and the request settle, then watch it idle.
    std::this_thread::sleep_for(1s);
    std::uint64_t const before = cputicks(program->pid());
    auto const from = clock_type::now();
    std::this_thread::sleep_for(5s);
    std::uint64_t const after = cputicks(program->pid());
    double const seconds = std::chrono::duration<double>(clock_type::now() - from).count();
    double const used = double(after - before) / double(::sysconf(_SC_CLK_TCK));
    EXPECT_LT(used, 0.01 * seconds) << used << " s of processor time in " << seconds << " s";
    program->signal(SIGTERM);
    EXPECT_EQ(0, program->wait(startlimit)) << program->output();
}

}  // namespace
