// The serial-port terminal over a pseudo-terminal that each test makes: the
// port's setting points a port number at its port side and the test plays
// the device on its host side. Settings are read back with stty; waits
// synchronise on the port's own queues, never on sleeps.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "adt/files/adttty.h"
#include "adt/process/adtpss.h"
#include "adt/time/adtclk.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtddt.h"
#include "faultkit.h"
#include "filekit.h"
#include "kvntest.h"
#include "posix/osbody.h"
#include "support/fskit.h"
#include "support/textkit.h"

using namespace kvn;
using kvntest::syscallfault_t;

namespace {

using kvntest::rw;
// Device numbers count from zero and port names from one, which is why number 7 goes with the
// setting for COM8.
constexpr std::uint32_t devno = 7;  // set through QORVTEL_COM8
constexpr std::uint64_t second = 1000000000;

using textkit::std8;

// The bound for waits that are expected to succeed. Waits that should run out use a millisecond
// instead, so a passing run does not sit through it.
period_t const patience(5, itv_second);

// A pseudo-terminal whose port side is port devno.
class TtytermTest : public kvntest::faulttest_t {
protected:
    // The port's path is known only after the host side opens, so the setting comes last. Each
    // test gets a pseudo-terminal of its own.
    void SetUp() override {
        ASSERT_TRUE(host.open());
        port = host.getportpath();
        ASSERT_TRUE(os::envset("QORVTEL_COM8", port));
    }
    void TearDown() override {
        kvntest::faulttest_t::TearDown();
        // The setting belongs to the process and would otherwise point later tests at a port that
        // is gone.
        os::envunset("QORVTEL_COM8");
    }

    // The terminal comes back closed. A test may still change its settings, and has to open it
    // before any transfer.
    static ttyterm_t term(ttyinfo_t const & info = ttyterm_t::getstdinfo()) { return ttyterm_t(devno, info); }
    static bool openrw(ttyterm_t & t) {
        std::uint32_t access = rw, share = shr_exclusive;
        return t.open(access, share);
    }

    // The host must take all the bytes at once, since the tests go on to wait for exact queue
    // lengths.
    void hostwrite(std::string const & bytes) {
        ucard_t n = bytes.size();
        ASSERT_TRUE(host.write(bytes.data(), n, patience));
        ASSERT_EQ(bytes.size(), n);
    }
    // n bytes from the host side, waiting for each.
    std::string hostread(std::size_t n) {
        std::string out;
        char b[4096];
        // Ends when n bytes are in, when a wait runs out or when a read fails. The result may then
        // be short, and the caller's comparison shows it.
        while (out.size() < n && host.awaitinput(patience)) {
            // Never asks for more than is still missing, so bytes beyond n stay for the next call.
            // Wanting 3000 with 1000 in hand, it asks for 2000.
            ucard_t got = sizeof b < n - out.size() ? sizeof b : n - out.size();
            if (!host.read(b, got)) break;
            out.append(b, std::size_t(got));
        }
        return out;
    }
    // Until the port holds n bytes in its input queue.
    static void waitqueued(ttyterm_t & t, std::uint32_t n) {
        // Bytes written on the host side need not be in the port's queue yet when the write
        // returns. Reading without this wait could find a part of them or none.
        ttystat_t s{};
        std::uint32_t events = 0;
        while (t.querystatus(s) && s.inqueued < n) ASSERT_TRUE(t.awaitevents(ev_char, events));
        // The count must match exactly. Too many bytes fail here, and so does a status query that
        // stopped the loop early.
        ASSERT_EQ(n, s.inqueued);
    }

    ptyhost_t host;
    std::string port;
};

// What stty says of the port.
std::string stty(std::string const & port) {
    // stty opens the port itself, so callers close their terminal first. The settings survive that
    // close because the host side keeps the pseudo-terminal alive.
    program_t p(strhdl_t::init("/usr/bin/stty", 1, 0), strhdl_t::init(("-F " + port + " -a").c_str(), 1, 0));
    EXPECT_TRUE(p.spawn(program_t::recvpipe));
    std::string out;
    // The pipe is emptied before the exit is awaited. A child blocked on a full pipe would never
    // exit.
    while (p.awaitrecv(period_t(30, itv_second))) {
        buffer_t b;
        std::uint64_t n = 4096;
        if (!p.recvbuf(b, n)) break;
        out.append(static_cast<char const *>(b.gethdl()), std::size_t(n));
    }
    EXPECT_TRUE(p.awaitexit());
    EXPECT_EQ(0u, p.getexitcode()) << out;
    // The added blanks let says find the first and the last word, which have no separator of their
    // own on one side.
    return " " + out + " ";
}

// Matches whole words between separators, since stty shows a setting that is off with a dash in
// front: "ixon" must not be found inside "-ixon".
bool says(std::string const & out, std::string const & word) {
    for (char const before : {' ', '\n', ';'})
        for (char const after : {' ', '\n', ';'})
            if (out.find(before + word + after) != std::string::npos) return true;
    return false;
}

}  // namespace

// ---- settings and names ------------------------------------------------------

TEST(Ttyinfo, StandardSettings) {
    ttyinfo_t const i = ttyterm_t::getstdinfo();
    std::uint32_t const words[] = {i.databits, i.inqueue, i.outqueue, i.xonchar, i.xoffchar, i.errorchar,
                                   i.flowctl,  i.dtrmode, i.rtsmode,  i.parity,  i.stopbits, i.baudrate};
    // Twelve words of four bytes make the 48 checked below, so a new or resized field fails here.
    // The 8 is the flow control word and the 3 the RTS mode, which together stand behind crtscts
    // in the stty test.
    std::uint32_t const expected[] = {8, 1024, 1024, 17, 19, 0, 8, 1, 3, 1, 0, 9600};
    EXPECT_EQ(48u, sizeof(ttyinfo_t));
    for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(expected[k], words[k]) << "word " << k;
    ttyterm_t const t;
    EXPECT_EQ(0u, t.getdevno());
    EXPECT_EQ(0u, t.getstatus().lines);
    EXPECT_TRUE(t.isdirect());
    EXPECT_FALSE(t.isopened());
    // One matching bit is enough: the next check shows that flow_xonin is not set, so this answer
    // comes from flow_ctsout alone.
    EXPECT_TRUE(t.getinfo().hasflowctl(flow_ctsout | flow_xonin));
    EXPECT_FALSE(t.getinfo().hasflowctl(flow_xonin | flow_xonout | flow_dsrin | flow_dsrout));
}

TEST(Ttyinfo, PortNamesCountFromOne) {
    struct {
        std::uint32_t devno;
        // The last row needs the addition in 64 bits. In 32 bits 0xFFFFFFFF + 1 would wrap to 0.
        char const * name;
    } const cases[] = {{0, "COM1"}, {1, "COM2"}, {9, "COM10"}, {0xFFFFFFFF, "COM4294967296"}};
    for (auto const & c : cases) {
        EXPECT_EQ(c.name, std8(ttyterm_t::getportname(c.devno)));
        EXPECT_EQ(c.name, std8(ttyterm_t(c.devno, ttyterm_t::getstdinfo()).getdevice()));
    }
    ttyterm_t t;
    // Changing the number must rename the device as well, or the terminal would go on showing its
    // former port.
    t.setdevno(9);
    EXPECT_EQ("COM10", std8(t.getdevice()));
}

TEST(Ttyinfo, PortPathComesFromTheSettingElseTheSystemsPort) {
    // Cleared first so that a setting from the surrounding environment cannot hide the fallback.
    // Number 3 is COM4 by name and ttyS3 by path, because the system's ports count from zero.
    os::envunset("QORVTEL_COM4");
    std::string path;
    ASSERT_TRUE(ttyterm_t::getportpath(3, path));
    EXPECT_EQ("/dev/ttyS3", path);
    ASSERT_TRUE(os::envset("QORVTEL_COM4", "/dev/pts/7"));
    ASSERT_TRUE(ttyterm_t::getportpath(3, path));
    EXPECT_EQ("/dev/pts/7", path);
    for (char const * bad : {"", "dev/pts/7", "pts", "/dev/pts/7\n", "/dev/\x1b[2J"}) {
        ASSERT_TRUE(os::envset("QORVTEL_COM4", bad));
        // A setting that is present but bad makes the lookup fail. It does not fall back to the
        // system's port, which could be quite another device.
        EXPECT_FALSE(ttyterm_t::getportpath(3, path)) << bad;
        EXPECT_FALSE(ttyterm_t::ispathsetting(bad)) << bad;
    }
    // The slash makes this 4096 characters, one too many. The next has 4095, which with its
    // terminator fills 4096 bytes.
    EXPECT_FALSE(ttyterm_t::ispathsetting("/" + std::string(4095, 'a')));
    EXPECT_TRUE(ttyterm_t::ispathsetting("/" + std::string(4094, 'a')));
    // This test has no fixture to clear the setting after it.
    os::envunset("QORVTEL_COM4");
}

TEST(Ttyinfo, ParityWordsAndLineModes) {
    // The low byte picks the parity: 0 odd, 1 none, 2 even, 3 mark, 4 space, and 7 falls back to
    // none. The bit 0x200 turns checking off, and 0x100 asks for replacement, which counts only
    // while checking is on. So 0x102 is even, checked and replaced, while 0x302 is even with
    // neither.
    struct {
        std::uint32_t word;
        ttyinfo_t::parity_t parity;
        bool checked, replaced;
    } const parities[] = {
        {0x201, ttyinfo_t::par_none, false, false}, {0x102, ttyinfo_t::par_even, true, true},
        {0x000, ttyinfo_t::par_odd, true, false},   {0x200, ttyinfo_t::par_odd, false, false},
        {0x001, ttyinfo_t::par_none, false, false}, {0x101, ttyinfo_t::par_none, false, false},
        {0x003, ttyinfo_t::par_mark, true, false},  {0x004, ttyinfo_t::par_space, true, false},
        {0x007, ttyinfo_t::par_none, false, false}, {0x302, ttyinfo_t::par_even, false, false},
    };
    ttyinfo_t i = ttyterm_t::getstdinfo();
    for (auto const & c : parities) {
        i.parity = c.word;
        EXPECT_EQ(c.parity, i.getparity()) << std::hex << c.word;
        EXPECT_EQ(c.checked, i.ischecked()) << std::hex << c.word;
        EXPECT_EQ(c.replaced, i.isreplaced()) << std::hex << c.word;
    }
    // Modes 1, 2 and 3 mean the same for both lines. For other values they part: DTR falls back to
    // handshake and RTS to toggle, as 0 and 7 show.
    struct {
        std::uint32_t mode;
        ttyinfo_t::line_t dtr, rts;
    } const modes[] = {
        {1, ttyinfo_t::line_on, ttyinfo_t::line_on},
        {2, ttyinfo_t::line_off, ttyinfo_t::line_off},
        {3, ttyinfo_t::line_handshake, ttyinfo_t::line_handshake},
        {7, ttyinfo_t::line_handshake, ttyinfo_t::line_toggle},
        {0, ttyinfo_t::line_handshake, ttyinfo_t::line_toggle},
    };
    for (auto const & c : modes) {
        i.dtrmode = i.rtsmode = c.mode;
        EXPECT_EQ(c.dtr, i.getdtrcontrol()) << c.mode;
        EXPECT_EQ(c.rts, i.getrtscontrol()) << c.mode;
    }
    for (std::uint32_t const s : {0u, 1u, 2u, 3u, 99u}) {
        i.stopbits = s;
        // Values 0 to 2 pass through, while 3 and 99 read as 0.
        EXPECT_EQ(s <= 2 ? s : 0, i.getstopbits()) << s;
    }
}

TEST(Ttyunmark, UndoesTheMarksOfCheckedInput) {
    // In marked input \377\377 stands for one \377 and \377\0x for a byte x received in error.
    // Strings with zero bytes carry an explicit length, since a plain literal would end at the
    // first zero. Some literals are split because a following letter such as b would be read as
    // part of the hex escape.
    struct {
        std::vector<std::string> reads;  // one decode call each
        bool replace;
        std::string plain;
        std::uint32_t errors;
    } const cases[] = {
        {{"plain"}, false, "plain", 0},
        {{std::string("a\xff\xff"
                      "b",
                      4)},
         false,
         "a\xff"
         "b",
         0},
        {{std::string("a\xff\0x", 4)}, false, "ax", 1},
        {{std::string("a\xff\0x", 4)}, true, "a?", 1},
        {{std::string("\xff\0\0", 3)}, true, "?", 1},
        // A mark cut by the end of a read goes on in the next.
        {{"a\xff", std::string("\0x", 2), "b"}, false, "axb", 1},
        {{"\xff", "\xff", "c"},
         false,
         "\xff"
         "c",
         0},
        // A stray \377 the port never makes is an error and goes, also
        // when it ended the read before (where passing it would write past
        // the byte being read).
        {{"\xff"
          "q"},
         false,
         "q",
         1},
        {{"a\xff", "q"}, false, "aq", 1},
        {{std::string("\0\xff", 2), "\x10\xff\xff"}, false, std::string("\0\x10\xff", 3), 1},
    };
    for (auto const & c : cases) {
        // One decoder serves all reads of a case, since it has to remember a mark that the end of
        // a read cut in two.
        ttyunmark_t u;
        std::string out;
        std::uint32_t errors = 0;
        // Taken by value because decode rewrites the bytes in place and returns how many are left.
        for (std::string r : c.reads) {
            std::size_t const n =
                u.decode(reinterpret_cast<unsigned char *>(r.data()), r.size(), c.replace, '?', errors);
            // Undoing marks can only shorten the data. A longer result would mean a write past the
            // end of the read.
            ASSERT_LE(n, r.size());
            out.append(r.data(), n);
        }
        EXPECT_EQ(c.plain, out);
        EXPECT_EQ(c.errors, errors);
        // With all reads consumed no half mark may be left over, or it would swallow the start of
        // whatever comes next.
        EXPECT_FALSE(u.pending());
    }
}

TEST(Ttyterm, DescriptorRow) {
    curator_t & d = curator_t::lookup(tid_ttyterm);
    EXPECT_FALSE(d.memsetable());
    EXPECT_FALSE(d.comparable());
    EXPECT_FALSE(d.serializable());
    // ttyterm_t has terminal_t as its one base: the list goes on with tid_none at index 1.
    EXPECT_EQ(tid_terminal, d.getbt(0));
    EXPECT_EQ(tid_none, d.getbt(1));
    EXPECT_TRUE(d.gettypename() == strhdl_t::init("ttyterm_t", 1, 0));
    curator_t & h = curator_t::lookup(typeid_t(tid_ttyterm + 1512));
    EXPECT_TRUE(h.gettypename() == strhdl_t::init("ttyterm_p", 1, 0));
    EXPECT_TRUE(curator_t::lookup(tid_terminal).isbaseof(tid_ttyterm));
    ttyterm_t a, b(1, ttyterm_t::getstdinfo());
    // The two terminals stand for different ports, yet the descriptor gives nd in both orders, as
    // the type is not comparable through it. Port names are compared by compareterm instead.
    EXPECT_TRUE(d.testelts(sod_increasing, &a, &b).nd());
    EXPECT_TRUE(d.testelts(sod_decreasing, &a, &b).nd());
}

TEST(Ptyhost, OpensOnceAndClosesOnce) {
    ptyhost_t h;
    char b[4];
    ucard_t n = 4;
    // Before open each operation fails, even with a long patience. The zero wait cannot block
    // either.
    EXPECT_FALSE(h.read(b, n));
    EXPECT_FALSE(h.write("x", n, patience));
    EXPECT_FALSE(h.awaitinput(period_t(0, itv_second)));
    ASSERT_TRUE(h.open());
    EXPECT_FALSE(h.open());
    EXPECT_TRUE(os::ttypresent(h.getportpath()));
    // The count is set again so that the 0 below must come from the read, which fails when nothing
    // is waiting.
    n = 4;
    EXPECT_FALSE(h.read(b, n));
    EXPECT_EQ(0u, n);
    EXPECT_FALSE(h.awaitinput(period_t(1, itv_millisec)));
    ASSERT_TRUE(h.close());
    EXPECT_FALSE(h.close());
    // Closing forgets the path, so a closed host cannot hand out the name of a port that has gone.
    EXPECT_TRUE(h.getportpath().empty());
}

// ---- opening and closing -----------------------------------------------------

TEST_F(TtytermTest, OnlyTheExclusiveShareModeOpens) {
    ttyterm_t t = term();
    // With a count of 0 this makes no call fail, as the open further down succeeds under it. It is
    // here to count.
    syscallfault_t const counted("open", EIO, 0);
    for (std::uint32_t const mode : {0u, 1u, 3u, std::uint32_t(shr_unset)}) {
        std::uint32_t access = rw, share = mode;
        EXPECT_FALSE(t.open(access, share)) << mode;
    }
    // The share mode is right this time and the access empty, which is refused just the same.
    std::uint32_t access = 0, share = shr_exclusive;
    EXPECT_FALSE(t.open(access, share));
    // All these requests were turned down from their arguments alone, before the device was
    // touched. Opening a serial device can itself have effects on its lines.
    EXPECT_EQ(0u, counted.calls());
    EXPECT_FALSE(t.isopened());
    ASSERT_TRUE(openrw(t));
    EXPECT_TRUE(t.isopened());
    EXPECT_TRUE(t.iscreated());
    // A second open fails and leaves the first in force, so the close below still succeeds.
    EXPECT_FALSE(openrw(t));
    EXPECT_TRUE(t.close());
    EXPECT_FALSE(t.isopened());
}

TEST_F(TtytermTest, AnOpenPortKeepsOthersOut) {
    ttyterm_t a = term(), b = term();
    ASSERT_TRUE(openrw(a));
    EXPECT_FALSE(openrw(b));
    {
        // A copy holds the port on with its duplicate, as the opener does,
        // yet only the opener closes it.
        ttyterm_t copy(a);
        EXPECT_TRUE(copy.isopened());
        EXPECT_FALSE(copy.close());
        // The opener has closed, but the copy's duplicate descriptor still holds the port. It
        // becomes free only when the copy goes out of scope at the end of the block.
        ASSERT_TRUE(a.close());
        EXPECT_FALSE(openrw(b));
    }
    EXPECT_TRUE(openrw(b));
}

TEST_F(TtytermTest, PresenceOfThePortsDevice) {
    // Neither of these needs the terminal to be open: both succeed because the device is there.
    EXPECT_TRUE(term().iscreated());
    EXPECT_TRUE(term().create());
    kvntest::tempdir_t dir;
    kvntest::putfile(dir.path() + "/plain", "x");
    // A path that exists is not enough. The plain file is no terminal and must be refused like the
    // missing one.
    for (std::string const & path : {dir.path() + "/missing", dir.path() + "/plain"}) {
        ASSERT_TRUE(os::envset("QORVTEL_COM8", path));
        ttyterm_t t = term();
        EXPECT_FALSE(t.iscreated()) << path;
        EXPECT_FALSE(openrw(t)) << path;
    }
}

TEST_F(TtytermTest, SettingsThatCannotBeAppliedFailTheOpenAndLeakNothing) {
    // Taken before the first attempt, so that a descriptor left behind by a failed open stands out
    // in the comparison below.
    auto const before = kvntest::opendescriptors();
    ttyinfo_t bad = ttyterm_t::getstdinfo();
    // Nine data bits and a rate of 12345 are well formed as numbers, so they are refused by the
    // open and not when the terminal is made.
    bad.databits = 9;
    ttyinfo_t slow = ttyterm_t::getstdinfo();
    slow.baudrate = 12345;
    for (ttyinfo_t const & info : {bad, slow}) {
        ttyterm_t t = term(info);
        EXPECT_FALSE(openrw(t));
        EXPECT_FALSE(t.isopened());
    }
    {
        // The settings are valid here and the system call is what fails. Open must report it and
        // not hand out a port with unknown settings.
        syscallfault_t const fail("tcsetattr", EIO);
        ttyterm_t t = term();
        EXPECT_FALSE(openrw(t));
    }
    EXPECT_EQ(std::vector<std::string>{}, kvntest::leakedsince(before));
    // Nothing holds the port: it opens now.
    ttyterm_t t = term();
    EXPECT_TRUE(openrw(t));
}

TEST_F(TtytermTest, SettingsChangeOnlyWhileClosed) {
    ttyterm_t t = term();
    ASSERT_TRUE(openrw(t));
    ttyinfo_t other = ttyterm_t::getstdinfo();
    other.baudrate = 115200;
    EXPECT_RAISES(err_inuse, t.setinfo(other));
    EXPECT_RAISES(err_inuse, t.setdevno(1));
    EXPECT_RAISES(err_inuse, t.setdata(1, other));
    // The refused changes must leave number and settings as they were, or the object would no
    // longer describe the port it has open.
    EXPECT_EQ(9600u, t.getinfo().baudrate);
    EXPECT_EQ(devno, t.getdevno());
    ASSERT_TRUE(t.close());
    t.setinfo(other);
    EXPECT_EQ(115200u, t.getinfo().baudrate);
}

TEST_F(TtytermTest, SettingsReadBackWithStty) {
    {
        ttyterm_t t = term();
        // Opening applies the settings to the device and closing makes room for stty, so no
        // transfer is needed between them.
        ASSERT_TRUE(openrw(t));
        ASSERT_TRUE(t.close());
        std::string const out = stty(port);
        for (char const * word : {"9600", "-cstopb", "crtscts", "-ixon", "-ixoff", "-inpck", "-parmrk", "-icanon",
                                  "-echo", "-isig", "-opost", "cread", "clocal", "-icrnl"})
            EXPECT_TRUE(says(out, word)) << word << " in" << out;
    }
    ttyinfo_t info = ttyterm_t::getstdinfo();
    info.baudrate = 115200;
    info.stopbits = 1;
    info.flowctl = flow_xonin | flow_xonout;
    // Mode 1 turns RTS on without a handshake. As flowctl also lacks flow_ctsout now, nothing asks
    // for hardware flow control and stty must show -crtscts.
    info.rtsmode = 1;
    // Characters 1 and 2 are what stty prints as ^A and ^B, which sets them apart from the
    // standard 17 and 19.
    info.xonchar = 1;
    info.xoffchar = 2;
    info.parity = 0x102;
    ttyterm_t t = term(info);
    ASSERT_TRUE(openrw(t));
    ASSERT_TRUE(t.close());
    std::string const out = stty(port);
    for (char const * word : {"115200", "cstopb", "-crtscts", "ixon", "ixoff", "inpck", "parmrk", "^A;", "^B;"})
        EXPECT_TRUE(says(out, word) || out.find(word) != std::string::npos) << word << " in" << out;
    // RTS handshake alone asks for hardware flow control too.
    info.flowctl = 0;
    info.rtsmode = 3;
    ttyterm_t h = term(info);
    ASSERT_TRUE(openrw(h));
    ASSERT_TRUE(h.close());
    EXPECT_TRUE(says(stty(port), "crtscts"));
}

// ---- transfers ------------------------------------------------------------------

TEST_F(TtytermTest, ReadsReturnWhatIsWaiting) {
    ttyterm_t t = term();
    ASSERT_TRUE(openrw(t));
    char b[100];
    ucard_t n = 100;
    // An empty queue makes a read fail with a count of 0, unlike the end of a disk file, where it
    // succeeds with 0.
    EXPECT_FALSE(t.read(b, n));
    EXPECT_EQ(0u, n);
    hostwrite("0123456789");
    // Without this wait the read could return just the first few of the ten bytes.
    waitqueued(t, 10);
    n = 100;
    ASSERT_TRUE(t.read(b, n));
    ASSERT_EQ(10u, n);
    EXPECT_EQ("0123456789", std::string(b, 10));
    n = 100;
    EXPECT_FALSE(t.read(b, n));
    EXPECT_EQ(0u, n);
    // Position and extent count the bytes delivered. The two reads that found nothing add nothing.
    EXPECT_EQ(10u, t.getposition());
    EXPECT_EQ(10u, t.getextent());
    // More than one chunk waiting comes whole.
    std::string const big(700, 'x');
    hostwrite(big);
    waitqueued(t, 700);
    std::string got(1000, '\0');
    n = 1000;
    ASSERT_TRUE(t.read(got.data(), n));
    EXPECT_EQ(700u, n);
    n = terminal_t::maxtransfer;
    EXPECT_FALSE(t.read(b, n));
    n = 0;
    // Asking for no bytes succeeds even though the queue is empty.
    EXPECT_TRUE(t.read(b, n));
}

TEST_F(TtytermTest, WritesReachTheDevice) {
    ttyterm_t t = term();
    ASSERT_TRUE(openrw(t));
    ucard_t n = 4;
    ASSERT_TRUE(t.write("ATZ\r", n));
    EXPECT_EQ(4u, n);
    EXPECT_EQ("ATZ\r", hostread(4));
    std::string big(3000, '\0');
    // As 7 and 256 share no factor, each run of 256 bytes holds every value once. Control
    // characters and line ends are among them, so any translation by the port would show.
    for (std::size_t k = 0; k < big.size(); ++k) big[k] = char(k * 7);
    n = big.size();
    ASSERT_TRUE(t.write(big.data(), n));
    EXPECT_EQ(3000u, n);
    EXPECT_EQ(big, hostread(3000));
    // The 4 bytes of the first write and the 3000 of the second.
    EXPECT_EQ(3004u, t.getposition());
    EXPECT_TRUE(t.drain());
    EXPECT_TRUE(t.commit());
}

TEST_F(TtytermTest, CheckedParityPassesEveryByteValue) {
    ttyinfo_t info = ttyterm_t::getstdinfo();
    info.parity = 2;  // even, checked: the port marks what it receives
    ttyterm_t t = term(info);
    ASSERT_TRUE(openrw(t));
    std::string all;
    // The value 255 is the hard one: the port sends it doubled while it marks errors, so 256 bytes
    // become 257 in its queue and have to come out as 256 again.
    for (int c = 0; c < 256; ++c) all += char(c);
    hostwrite(all);
    std::string got;
    char b[512];
    while (got.size() < all.size()) {
        std::uint32_t events = 0;
        ASSERT_TRUE(t.awaitevents(ev_char, events));
        ucard_t n = sizeof b;
        // A read that yields nothing is no failure here. The loop waits for more input and tries
        // again.
        if (t.read(b, n)) got.append(b, std::size_t(n));
    }
    EXPECT_EQ(all, got);
    ttystat_t s{};
    ASSERT_TRUE(t.querystatus(s));
    // Doubled \377 bytes are data and must not be counted as parity errors.
    EXPECT_EQ(0u, s.errors);
}

TEST_F(TtytermTest, ToggledRtsSends) {
    ttyinfo_t info = ttyterm_t::getstdinfo();
    // Mode 7 has RTS toggled around sending. A pseudo-terminal has no such line, and the bytes
    // must go out all the same.
    info.rtsmode = 7;
    ttyterm_t t = term(info);
    ASSERT_TRUE(openrw(t));
    ucard_t n = 2;
    ASSERT_TRUE(t.write("OK", n));
    EXPECT_EQ("OK", hostread(2));
}

TEST_F(TtytermTest, StreamPositionsAreCountedOnly) {
    ttyterm_t t = term();
    ucard_t at = 0;
    // The port is closed and a stream cannot really seek, so this merely sets the counters:
    // position and extent become 50.
    EXPECT_TRUE(t.fseek(50, at));
    EXPECT_EQ(50u, at);
    // 51 back from an extent of 50 would be negative. The following 20 gives 50 - 20 = 30.
    EXPECT_FALSE(t.rseek(51, at));
    EXPECT_TRUE(t.rseek(20, at));
    EXPECT_EQ(30u, at);
    EXPECT_TRUE(t.resize(10, false));
    EXPECT_EQ(10u, t.getextent());
    std::uint32_t mode = 3;
    // A stream has no ranges to lock, so even the inexact form, which may adjust the mode, is
    // refused.
    EXPECT_FALSE(t.lock(0, 1, mode, false));
    EXPECT_FALSE(t.unlock(0, 1, mode, false));
    EXPECT_TRUE(t.trash());
}

TEST_F(TtytermTest, AHostThatHangsUpEndsReadsAndWaits) {
    ttyterm_t t = term();
    ASSERT_TRUE(openrw(t));
    ASSERT_TRUE(host.close());
    char b[8];
    ucard_t n = 8;
    EXPECT_FALSE(t.read(b, n));
    std::uint32_t events = 0;
    // This wait takes no time limit, so the hang-up itself has to end it. Otherwise the caller
    // would be stuck for good.
    EXPECT_FALSE(t.awaitevents(ev_char, events));
}

// ---- the port's own functions ----------------------------------------------------

TEST_F(TtytermTest, ControlsOfThePort) {
    ttyterm_t t = term();
    // On a closed port each control code fails, including those that succeed with no effect once
    // it is open.
    for (std::uint32_t code = 0; code < 14; ++code) EXPECT_FALSE(t.ioctldo(code)) << code;
    EXPECT_FALSE(t.purge(true, true));
    EXPECT_FALSE(t.drain());
    EXPECT_FALSE(t.sendbreak(1));
    // commit succeeds on a closed port although drain fails, so it cannot be used to find out
    // whether the port is open.
    EXPECT_TRUE(t.commit());
    ASSERT_TRUE(openrw(t));
    // Lines and break that a pseudo-terminal lacks succeed with no effect.
    for (std::uint32_t code : {5u, 6u, 7u, 8u, 9u, 10u, 4u}) EXPECT_TRUE(t.ioctldo(code)) << code;
    // Codes 11 and 12 do exist, but they return a value and go through ioctlcall and ioctlget.
    // Here they must fail.
    for (std::uint32_t code : {0u, 1u, 2u, 11u, 12u, 13u}) EXPECT_FALSE(t.ioctldo(code)) << code;
    EXPECT_TRUE(t.sendbreak(1));
    EXPECT_FALSE(t.ioctlset(1, rvalue_t()));
}

TEST_F(TtytermTest, StoppedSendingHoldsWrites) {
    ttyterm_t t = term();
    ASSERT_TRUE(openrw(t));
    // Code 3 stops sending and code 4 resumes it.
    ASSERT_TRUE(t.ioctldo(3));
    ucard_t n = 1;
    EXPECT_FALSE(t.write("x", n));  // held until the write time-out
    EXPECT_EQ(0u, n);
    ASSERT_TRUE(t.ioctldo(4));
    n = 1;
    EXPECT_TRUE(t.write("y", n));
    // The first byte to arrive is y. The held x was dropped when its write failed and is not sent
    // late.
    EXPECT_EQ("y", hostread(1));
}

TEST_F(TtytermTest, PurgeDiscardsWhatIsAsked) {
    ttyterm_t t = term();
    ASSERT_TRUE(openrw(t));
    hostwrite("abcde");
    waitqueued(t, 5);
    // The first argument is for input and the second for output. The five bytes must survive both
    // calls that leave input alone, and waitqueued checks for exactly five.
    EXPECT_TRUE(t.purge(false, false));
    waitqueued(t, 5);
    EXPECT_TRUE(t.purge(false, true));
    waitqueued(t, 5);
    EXPECT_TRUE(t.purge(true, false));
    char b[8];
    ucard_t n = 8;
    EXPECT_FALSE(t.read(b, n));
}

TEST_F(TtytermTest, StatusOfLinesAndQueues) {
    ttyterm_t t = term();
    ttystat_t s{};
    EXPECT_FALSE(t.querystatus(s));
    ASSERT_TRUE(openrw(t));
    hostwrite("abc");
    waitqueued(t, 3);
    ASSERT_TRUE(t.querystatus(s));
    // A pseudo-terminal has no modem lines: CTS and DSR read as on.
    EXPECT_EQ(std::uint32_t(tty_cts | tty_dsr), s.lines);
    EXPECT_EQ(0u, s.errors);
    EXPECT_EQ(3u, s.inqueued);
    // getstatus repeats what the last query found, without asking the port again.
    EXPECT_EQ(3u, t.getstatus().inqueued);
    // Starts as true, so that the false below must have been written by the call.
    bool1_t down = true;
    ASSERT_TRUE(t.ioctlget(12, lvalue_t(down)));
    EXPECT_FALSE(down);
    xword_t wrong = 0;
    // A variable of the wrong type raises err_type, while an unsupported code just returns false.
    EXPECT_RAISES(err_type, t.ioctlget(12, lvalue_t(wrong)));
    EXPECT_FALSE(t.ioctlget(11, lvalue_t(down)));
    t.resetstat();
    // Only the kept status is cleared. The three bytes were never read.
    EXPECT_EQ(0u, t.getstatus().inqueued);
}

TEST_F(TtytermTest, LineEvents) {
    ttyterm_t t = term();
    std::uint32_t events = 0;
    EXPECT_FALSE(t.awaitevents(ev_char, events));
    ASSERT_TRUE(openrw(t));
    // A mask bit that is no known event is refused at once. Waiting for it could never end.
    EXPECT_FALSE(t.awaitevents(0x100, events));
    // Nothing is being sent: the output queue is empty at once.
    ASSERT_TRUE(t.awaitevents(ev_txempty | ev_cts, events));
    // Only events that happened are reported. CTS was asked for too, but no change of that line
    // took place.
    EXPECT_EQ(std::uint32_t(ev_txempty), events);
    hostwrite("R");
    ASSERT_TRUE(t.awaitevents(ev_char | ev_ring, events));
    EXPECT_EQ(std::uint32_t(ev_char), events);
    xword_t const mask = ev_char;
    xword_t got = 0;
    ASSERT_TRUE(t.ioctlcall(11, rvalue_t(mask), lvalue_t(got)));
    EXPECT_EQ(std::uint32_t(ev_char), std::uint32_t(got));
    EXPECT_FALSE(t.ioctlcall(12, rvalue_t(mask), lvalue_t(got)));
    std::uint32_t const plain = ev_char;
    // The mask has to be passed as xword_t. The same value in a plain std::uint32_t raises
    // err_type.
    EXPECT_RAISES(err_type, t.ioctlcall(11, rvalue_t(plain), lvalue_t(got)));
}

TEST_F(TtytermTest, ComparesPortNames) {
    ttyterm_t const a(0, ttyterm_t::getstdinfo()), b(1, ttyterm_t::getstdinfo());
    EXPECT_TRUE(a.compareterm(b).lt());
    EXPECT_TRUE(b.compareterm(a).gt());
    EXPECT_TRUE(a.compareterm(ttyterm_t(a)).eq());
    // A plain terminal has no port name to compare with, so the answer is nd and not an order.
    EXPECT_TRUE(a.compareterm(terminal_t()).nd());
}

// ---- waits that a wake ends -------------------------------------------------------

TEST_F(TtytermTest, AWaitForInputEndsOnInputAWakeOrAHangUp) {
    ttyterm_t t = term();
    ttywake_t const wake;
    ASSERT_TRUE(wake.isopened());
    // A closed port answers tw_hangup at once, so a loop that waits for input ends and does not
    // spin on time-outs.
    EXPECT_EQ(tw_hangup, t.awaitinput(period_t(1, itv_millisec), &wake));
    ASSERT_TRUE(openrw(t));
    EXPECT_EQ(tw_timeout, t.awaitinput(period_t(1, itv_millisec), &wake));
    ASSERT_TRUE(wake.raise());
    EXPECT_EQ(tw_woken, t.awaitinput(patience, &wake));
    // A copy is a wake of its own, and lowered.
    ttywake_t const other(wake);
    EXPECT_EQ(tw_timeout, t.awaitinput(period_t(1, itv_millisec), &other));
    // A raised wake stays raised until it is lowered, so a wake that comes before the wait is not
    // lost. The waiter has to lower it before waiting again.
    ASSERT_TRUE(wake.lower());
    EXPECT_EQ(tw_timeout, t.awaitinput(period_t(1, itv_millisec), &wake));
    hostwrite("x");
    EXPECT_EQ(tw_input, t.awaitinput(patience, &wake));
    // Waiting takes nothing out of the queue, so the unread byte is reported again. The wake may
    // be left out with a null pointer.
    EXPECT_EQ(tw_input, t.awaitinput(patience, nullptr));
    ASSERT_TRUE(host.close());
    // The hang-up is reported even though the byte x was never read.
    EXPECT_EQ(tw_hangup, t.awaitinput(patience, &wake));
    t.close();
}

TEST_F(TtytermTest, AHeldPortSideOutlivesItsUsers) {
    ttywake_t const wake;
    ASSERT_TRUE(host.holdport());
    // Holding a port that is already held succeeds and changes nothing.
    EXPECT_TRUE(host.holdport());
    // No user has the port open yet. The held port side keeps the line up, so the host sees a
    // time-out and no hang-up.
    EXPECT_EQ(tw_timeout, host.awaitinput(period_t(1, itv_millisec), &wake));
    {
        ttyterm_t t = term();
        ASSERT_TRUE(openrw(t));
        ucard_t n = 2;
        ASSERT_TRUE(t.write("hi", n));
        EXPECT_EQ(tw_input, host.awaitinput(patience, &wake));
        EXPECT_EQ("hi", hostread(2));
        ASSERT_TRUE(t.close());
    }
    // The user has gone; the line has not.
    EXPECT_EQ(tw_timeout, host.awaitinput(period_t(1, itv_millisec), &wake));
    ASSERT_TRUE(wake.raise());
    EXPECT_EQ(tw_woken, host.awaitinput(patience, &wake));
    // What is sent meanwhile waits for the next user.
    hostwrite("later");
    ttyterm_t again = term();
    ASSERT_TRUE(openrw(again));
    // The bytes were sent while no terminal was open, and opening must not discard them.
    ASSERT_EQ(tw_input, again.awaitinput(patience, nullptr));
    char b[8];
    ucard_t n = sizeof b;
    ASSERT_TRUE(again.read(b, n));
    EXPECT_EQ("later", std::string(b, std::size_t(n)));
    // Closing the host lets go of the held port side too. A closed host cannot hold it again, and
    // the user still connected sees the hang-up.
    ASSERT_TRUE(host.close());
    EXPECT_FALSE(host.holdport());
    EXPECT_EQ(tw_hangup, again.awaitinput(patience, nullptr));
}
