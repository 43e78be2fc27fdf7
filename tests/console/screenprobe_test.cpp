// The console end to end: a small full-screen program runs in tmux, keys,
// mouse reports and a size change are sent to it, and what the screen shows
// is read back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

namespace {

// Bytes as send-keys -H takes them: two hex digits each.
std::string hexof(std::string const & bytes) {
    static char const digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
        out += ' ';
    }
    return out;
}

bool hastmux() { return std::system("command -v tmux >/dev/null 2>&1") == 0; }

class Screen : public testing::Test {
protected:
    void SetUp() override {
        if (!hastmux()) GTEST_SKIP() << "tmux is not installed: the screen test does not run";
        std::random_device r;
        socket_ = "kvnprobe" + std::to_string(r());
        capture_ = testing::TempDir() + socket_ + ".txt";
        ASSERT_EQ(0, tmux("-f /dev/null new-session -d -x 80 -y 24 '" KVN_SCREENPROBE "'"));
        started_ = true;
    }
    void TearDown() override {
        if (started_) tmux("kill-server >/dev/null 2>&1");
        std::remove(capture_.c_str());
    }

    int tmux(std::string const & args) const { return std::system(("tmux -L " + socket_ + " " + args).c_str()); }

    // The pane's text, with its colours as escape sequences when colours.
    std::string screen(bool colours) const {
        if (tmux(std::string("capture-pane -p ") + (colours ? "-e " : "") + "-t 0 > " + capture_ + " 2>/dev/null") != 0)
            return "";
        std::ifstream in(capture_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }

    // Polls the pane until it shows what, for at most five seconds.
    bool shows(std::string const & what, bool colours = false) const {
        auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < until) {
            if (screen(colours).find(what) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    std::string socket_;
    std::string capture_;
    bool started_ = false;
};

}  // namespace

TEST_F(Screen, ShowsTheProgramsCanvasInColour) {
    ASSERT_TRUE(shows("KVN PROBE")) << screen(false);
    EXPECT_TRUE(shows("size: 24x80"));
    // The title's cells: library colour 13 (red, green, bright) on 2 (blue)
    // is ANSI bright yellow (93) on blue (44).
    std::string const coloured = screen(true);
    std::string::size_type const at = coloured.find("KVN PROBE");
    ASSERT_NE(std::string::npos, at);
    std::string const before = coloured.substr(0, at);
    EXPECT_NE(std::string::npos, before.find("93")) << before;
    EXPECT_NE(std::string::npos, before.find("44")) << before;
}

TEST_F(Screen, KeysArriveAsTheirCodes) {
    ASSERT_TRUE(shows("KVN PROBE"));
    struct {
        char const * keys;
        char const * shown;
    } const cases[] = {
        {"A", "ch=A code=9E mods=16 #1"},        {"F1", "ch=- code=3B mods=0 #2"},  {"Up", "ch=- code=E048 mods=0 #3"},
        {"C-Right", "ch=- code=E04D mods=4 #4"}, {"M-x", "ch=x code=2D mods=1 #5"}, {"F12", "ch=- code=58 mods=0 #6"},
    };
    for (auto const & k : cases) {
        SCOPED_TRACE(k.keys);
        ASSERT_EQ(0, tmux(std::string("send-keys -t 0 ") + k.keys));
        EXPECT_TRUE(shows(k.shown)) << screen(false);
    }
}

TEST_F(Screen, MouseReportsAndTheWheel) {
    ASSERT_TRUE(shows("KVN PROBE"));
    // SGR reports as a terminal sends them: a press of the left button at
    // column 5, row 3 (1-based), then the wheel turned away.
    ASSERT_EQ(0, tmux("send-keys -t 0 -H " + hexof("\x1b[<0;5;3M")));
    EXPECT_TRUE(shows("mouse: 4,2 buttons=1 action=2")) << screen(false);
    ASSERT_EQ(0, tmux("send-keys -t 0 -H " + hexof("\x1b[<64;5;3M")));
    EXPECT_TRUE(shows("action=32")) << screen(false);
}

TEST_F(Screen, ASizeChangeArrivesAndQuitGivesTheTerminalBack) {
    ASSERT_TRUE(shows("KVN PROBE"));
    ASSERT_EQ(0, tmux("resize-window -t 0 -x 100 -y 30"));
    EXPECT_TRUE(shows("size: 30x100")) << screen(false);
    ASSERT_EQ(0, tmux("send-keys -t 0 q"));
    // The program ends and the pane with it: the server goes away.
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool gone = false;
    while (!gone && std::chrono::steady_clock::now() < until) {
        gone = tmux("has-session >/dev/null 2>&1") != 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(gone);
}
