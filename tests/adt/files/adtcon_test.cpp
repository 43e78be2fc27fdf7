// The console device on a pseudo-terminal: posting, fetching, the pump and
// the press waits, the caret and the copies of canvases.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "adt/containers/adtuni.h"
#include "adt/files/adtcdv.h"
#include "adt/files/adtcon.h"
#include "adt/files/adtcvs.h"
#include "adt/files/adtvdu.h"
#include "adt/time/adtprd.h"
#include "support/fskit.h"
#include "support/kvntest.h"
#include "support/ptykit.h"

using namespace kvn;

namespace {

// A console that records what it dispatches and can put events from the
// console itself behind the input.
class recorder_t : public conio_t {
public:
    // Every console in these tests has 24 rows and 80 columns, which is what the size, cell and
    // caret checks count on.
    recorder_t() : conio_t(24, 80, 0, 0, acc_read | acc_write, 0, kvntest::u8text("test")) {}
    // Each event is copied and reported as handled, so `seen` lists in order what the pumps and
    // waits passed on.
    bool dispatch(cinevent_t & event, union_t &) override {
        seen.push_back(event);
        return true;
    }
    // The event goes in through posttail, which stamps it cis_posttail, and its record is then
    // overwritten with the bytes of e. A wait that asks for cis_device can match it only because
    // of this second step.
    void inject(cinevent_t const & e) {
        // Posted behind the others, then given back its own source.
        cinevent_t posted = e;
        // A failed ASSERT returns from inject alone and the calling test runs on. It also needs a
        // function returning void.
        ASSERT_TRUE(posttail(posted));
        streak_t & in = getcinref();
        // The read place is kept as a number of 80-byte records, so byte 160 is saved as 2. It has
        // to be taken before rseek moves the stream to the last record.
        ucard_t const saved = in.getfinger().getpos() / 80;
        ASSERT_TRUE(in.rseek(1));
        buffer_t b(80);
        std::memcpy(b.allocmin(80), &e, 80);
        ucard_t n = 1;
        ASSERT_TRUE(in.writebuf(b, n));
        // Without this step reading would go on behind the rewritten record, and the next fetch
        // would miss the injected events.
        ASSERT_TRUE(in.fseek(saved));
    }
    using conio_t::loop;
    std::vector<cinevent_t> seen;
};

cinevent_t message(std::uint32_t what) {
    cinevent_t e(cik_message, cindetail_t{});
    e.setwhat(what);
    return e;
}

cinevent_t key(std::uint32_t scan, bool down) {
    cinkey_t k{};
    // A release is the press code with bit 0x80 set, so 0x1E becomes 0x9E. The state differs in
    // its lowest bit, 7 for down and 6 for up.
    k.scan = down ? scan : scan | 0x80u;
    k.state = down ? 7u : 6u;
    cindetail_t d{};
    d.setkey(k);
    return cinevent_t(cik_key, d);
}

// Words 0 and 1 are the cell, here always 3 and 4, and word 3 is the mask of the buttons held.
cinevent_t mouse(std::uint32_t buttons, std::uint32_t action) {
    cindetail_t d{};
    d.words[0] = 3;
    d.words[1] = 4;
    d.words[3] = buttons;
    d.words[5] = action;
    return cinevent_t(cik_mouse, d);
}

// Waits that are expected to fail use up this whole time, so it is kept short.
period_t const shortwait(0.2, itv_second);

class Console : public testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body. The terminal is a fixture member, so it
    // outlives the consoles, which are locals of the tests.
    void SetUp() override { ASSERT_TRUE(pty.ok()); }
    kvntest::ptykit_t pty;
};

}  // namespace

TEST_F(Console, OpensBothStreamsAndGivesTheTerminalBack) {
    {
        // The inner block ends the console's life before the use count is read again below.
        recorder_t c;
        ASSERT_TRUE(c.isopened());
        EXPECT_EQ(3u, condriver_t::get().getusecount());
        EXPECT_EQ(24u, c.tellnrows());
        EXPECT_EQ(80u, c.tellncols());
        EXPECT_EQ(0u, c.loop());  // the default hooks do not run the loop
        // The 9s differ from the first values expected, so a call that wrote nothing would be
        // noticed. `page` keeps its 9 until seekget, because tellpage returns the page instead of
        // storing it.
        std::uint32_t page = 9, row = 9, col = 9;
        EXPECT_EQ(1u, c.tellpage(c.tellcell(1, 2, 3), row, col));
        EXPECT_EQ(2u, row);
        EXPECT_EQ(3u, col);
        ASSERT_TRUE(c.setcaret(5, 6, false, true));
        bool small = true, visible = false;
        ASSERT_TRUE(c.getcaret(row, col, small, visible));
        EXPECT_EQ(5u, row);
        EXPECT_EQ(6u, col);
        EXPECT_FALSE(small);
        EXPECT_TRUE(visible);
        // A row of 0xFFFFFFFF means leave it as it is: the caret stays on row 5 while the column
        // goes to 9.
        ASSERT_TRUE(c.setcaret(0xFFFFFFFFu, 9, true, true));
        ASSERT_TRUE(c.getcaret(row, col, small, visible));
        EXPECT_EQ(5u, row);
        EXPECT_EQ(9u, col);
        ASSERT_TRUE(c.seekset(1, 2, 3));
        ASSERT_TRUE(c.seekget(page, row, col));
        EXPECT_EQ(1u, page);
        EXPECT_EQ(2u, row);
        EXPECT_EQ(3u, col);
    }
    // The last handles on the streams close them.
    EXPECT_EQ(0u, condriver_t::get().getusecount());
}

TEST_F(Console, PostedEventsGoInFrontOrBehind) {
    recorder_t c;
    ASSERT_TRUE(c.isopened());
    for (std::uint32_t i = 1; i <= 3; ++i) {
        cinevent_t e = message(i);
        ASSERT_TRUE(c.posttail(e));
        EXPECT_EQ(std::uint32_t(cis_posttail), e.getsource());
    }
    cinevent_t head = message(0);
    ASSERT_TRUE(c.posthead(head));
    cinevent_t tail = message(4);
    // With false the event goes to the back and is marked like a posttail. The fetches below thus
    // see 0 from the head, then 1 to 4 from the tail.
    ASSERT_TRUE(c.unfetch(tail, false));
    for (std::uint32_t i = 0; i <= 4; ++i) {
        cinevent_t e;
        ASSERT_TRUE(c.fetch(e));
        EXPECT_EQ(i, e.getwhat());
        EXPECT_EQ(i == 0 ? std::uint32_t(cis_posthead) : std::uint32_t(cis_posttail), e.getsource());
    }
    cinevent_t none;
    EXPECT_FALSE(c.fetch(none));
}

TEST_F(Console, SendSyncDispatchesAtOnce) {
    recorder_t c;
    cinevent_t e = message(5);
    union_t result;
    EXPECT_TRUE(c.sendsync(e, result));
    ASSERT_EQ(1u, c.seen.size());
    EXPECT_EQ(std::uint32_t(cis_sendsync), c.seen[0].getsource());
    cinevent_t none;
    EXPECT_FALSE(c.fetch(none));  // the input stayed empty
}

TEST_F(Console, PumpUntilAKeyDispatchesWhatCameBefore) {
    recorder_t c;
    // The terminal's mouse report counts from 1, so column 4 and row 5 arrive as cell 3, 4. The k
    // behind it is what ends the pump.
    ASSERT_TRUE(pty.type("\x1b[<0;4;5Mk"));
    ASSERT_TRUE(c.pumpuntil(cik_key, cis_device, period_t(5, itv_second)));
    ASSERT_GE(c.seen.size(), 2u);
    EXPECT_EQ(std::uint32_t(cik_mouse), c.seen[0].getkind());
    std::int32_t x = 0, y = 0;
    c.seen[0].getwhere(x, y);  // a mouse event's place is its cell
    EXPECT_EQ(3, x);
    EXPECT_EQ(4, y);
    EXPECT_EQ(std::uint32_t(cik_key), c.seen.back().getkind());
    EXPECT_EQ(std::uint32_t('k'), c.seen.back().getdetail().words[0]);
    // The key's release, then nothing more: the timed pump gives up.
    EXPECT_TRUE(c.pumpuntil(cik_key, cis_device, period_t(5, itv_second)));
    // One typed character gives a press and a release. The second pump ends on the release, whose
    // state has its lowest bit clear.
    EXPECT_EQ(0u, c.seen.back().getdetail().words[2] & 1u);
    EXPECT_FALSE(c.pumpuntil(cik_key, cis_device, shortwait));
}

TEST_F(Console, WaitUntilDropsWhatItDoesNotWaitFor) {
    recorder_t c;
    c.inject(mouse(1, 2));
    c.inject(key(0x1E, true));
    cinevent_t got;
    ASSERT_TRUE(c.waituntil(cik_key, cis_device, shortwait, got));
    EXPECT_EQ(std::uint32_t(cik_key), got.getkind());
    // Unlike pumpuntil, this wait never hands the mouse event to dispatch.
    EXPECT_TRUE(c.seen.empty());
}

TEST_F(Console, AwaitKeyPressDispatchesOthersAndNeedsAPressFirst) {
    recorder_t c;
    c.inject(key(0x10, false));  // a release before any press
    c.inject(mouse(1, 2));
    c.inject(key(0x1E, true));
    c.inject(key(0x1E, false));
    cinevent_t got;
    ASSERT_TRUE(c.awaitkpress(got, shortwait, true));
    // The first release, 0x90, has no press before it and does not end the wait. The press 0x1E
    // arms it and its release 0x9E is the event returned. The mouse event alone reaches dispatch.
    EXPECT_EQ(0x9Eu, got.getdetail().getkey().scan);
    ASSERT_EQ(1u, c.seen.size());
    EXPECT_EQ(std::uint32_t(cik_mouse), c.seen[0].getkind());
    c.inject(key(0x10, false));
    EXPECT_FALSE(c.awaitpress(got, shortwait, false));
}

TEST_F(Console, AwaitButtonPressEndsWhenAHeldButtonGoesUp) {
    recorder_t c;
    c.inject(mouse(1, 2));
    c.inject(mouse(3, 2));
    c.inject(mouse(2, 1));
    cinevent_t got;
    ASSERT_TRUE(c.awaitbpress(got, shortwait, false));
    // The masks run 1, 3, 2: a second button joins, then the first goes up. The wait ends there,
    // although button 2 is still held.
    EXPECT_EQ(2u, got.getdetail().words[3]);
}

TEST_F(Console, CanvasesReachTheScreenAtPaint) {
    recorder_t c;
    canvas_t canvas(2, 3);
    canvas.puttext(coutcell_t(rgbpair_t(7, 0), 0), kvntest::u8text("abcdef"));
    // The canvas holds abc above def, so three cells are left from this selection.
    ASSERT_TRUE(canvas.selectcell(0, 1, 0));
    // This reads off what opening the console sent, so that the later reads show the copies alone.
    pty.output();
    EXPECT_TRUE(c.bltpoint(canvas, 0, 10, 20, 3));
    EXPECT_FALSE(c.bltregion(canvas, 0, 5, 5, 0, 5, 4));
    EXPECT_FALSE(c.bltpoint(canvas, 0, 0, 0, 4));  // more cells than the canvas has from its selection
    EXPECT_EQ("", pty.output());                   // nothing before paint
    ASSERT_TRUE(c.paint());
    std::string const out = pty.output();
    // Row 10 counted from 0 is terminal row 11. The expected move goes to column 1, not to where
    // the cells begin.
    EXPECT_NE(std::string::npos, out.find("\x1b[11;1H"));
    EXPECT_NE(std::string::npos, out.find("def"));
    EXPECT_EQ(std::string::npos, out.find("abc"));
}
