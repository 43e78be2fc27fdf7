// The broadcast end to end on the voice-modem simulator: the call answered
// and the message played, the call that rings back too often, the busy
// call, and the events that start or end nothing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lineopkit.h"

namespace {

using namespace lineopkit;

// A line that notes, for every ring-back it handles, the count and whether
// the broadcast still ran after it.
class countline_t : public opline_t {
public:
    bool onringback(lineevent_t & event) override {
        bool const ok = opline_t::onringback(event);
        xword_t count = 0;
        event.data.getvalueat(0, lvalue_t(count), true);
        seen.emplace_back(std::uint32_t(count), isbcasting());
        return ok;
    }

    std::vector<std::pair<std::uint32_t, bool>> seen;
};

class Broadcast : public linetest_t {
protected:
    // The far end: noise on the line while the modem listens.
    void SetUp() override {
        linetest_t::SetUp();
        sim().setrecording(std::string(40000, '\x80'));
    }
    // Scripts the far end of 12345 as far, notes in mark the count of command
    // lines so far and starts a broadcast to 12345 on l; false when l
    // refuses it.
    bool bcastto(opline_t & l, vmsim::script_t const & far, bool answerwait, variant_t const & list,
                 std::size_t & mark) {
        sim().setscript("12345", far);
        mark = sim().commandlines().size();
        string_t number = text("12345");
        return l.sendbcast(answerwait, number, list);
    }
    // Hung up twice after the dial command (or after the mark when the
    // dial came before it): every start hangs up before it dials as well.
    bool hungup(std::size_t mark) {
        std::vector<std::string> lines = linessince(mark);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].rfind("ATD", 0) != 0) continue;
            lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(i));
            break;
        }
        return countof(lines, "AT+VLS=0") >= 2;
    }
};

using BroadcastRefused = refusingtest_t;

TEST_F(Broadcast, PlaysTheMessageOnAnswerAndEndsWhenItRunsOut) {
    std::string const message = sound(900);
    std::size_t mark = 0;
    ASSERT_TRUE(bcastto(line, vmsim::script_t().ringback(2, 400).answer(0), true, bcastlist(message, 1, 1000), mark));
    EXPECT_TRUE(line.isbcasting());
    // Listening, then the ring-back stops: the message is played twice.
    ASSERT_TRUE(line.stepuntil([&] { return line.getflags(pholin_t::plf_loopsdone); }));
    EXPECT_TRUE(line.getflags(pholin_t::plf_bcastlisten));
    EXPECT_TRUE(line.getflags(pholin_t::plf_bcastplay));
    ASSERT_TRUE(line.stepuntil([&] { return sim().voicetaken() == message; }));
    EXPECT_TRUE(line.isbcasting());
    std::vector<std::string> const lines = linessince(mark);
    EXPECT_EQ(2u, countof(lines, "AT+VTX")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(inorder(lines, {"AT+VLS=5", "AT+VRX", "AT+VGT=131", "AT+VTX"})) << ::testing::PrintToString(lines);
    // The modem runs out of sound: the call is hung up. The modem's worker
    // sleeps on its commands while it plays, so it may take its idle time
    // to read the code.
    std::size_t const played = sim().commandlines().size();
    sim().sendcode('u');
    ASSERT_TRUE(line.stepuntil([&] { return !line.isbcasting(); }));
    EXPECT_TRUE(line.stepuntil([&] { return hungup(played); })) << ::testing::PrintToString(linessince(played));
}

TEST_F(Broadcast, AnUnderrunBeforeTheLastLoopEndsNothing) {
    std::string const message = sound(300);
    std::size_t mark = 0;
    ASSERT_TRUE(
        bcastto(line, vmsim::script_t().ringback(1, 400).answer(0), true, bcastlist(message, 100000, 1000), mark));
    ASSERT_TRUE(line.stepuntil([&] { return countof(linessince(mark), "AT+VTX") >= 2; }));
    sim().sendcode('u');
    ASSERT_TRUE(line.stepuntil([&] { return line.txuruns > 0; }));
    EXPECT_TRUE(line.isbcasting());
    EXPECT_FALSE(line.getflags(pholin_t::plf_loopsdone));
    // A new operation ends it.
    ASSERT_TRUE(line.perform(lop_dropcall));
    EXPECT_FALSE(line.isbcasting());
    ASSERT_TRUE(settled());
}

TEST_F(Broadcast, EndsAfterTheEighthRingBack) {
    countline_t counting;
    // The fixture's line gives the modem back before this one scans.
    line.powerdown();
    counting.setdevinfo(1, vector_t());
    cgienv_t const form(cgitext_t(text("dlongd=&dlocal="), true), text("="), text("&"));
    ASSERT_TRUE(counting.setenv(lcadata_t(), form, true));
    ASSERT_TRUE(counting.hassupdev());
    std::size_t mark = 0;
    ASSERT_TRUE(bcastto(counting, vmsim::script_t().ringback(10, 300), true, bcastlist(sound(100), 0, 5000), mark));
    ASSERT_TRUE(counting.stepuntil([&] { return !counting.isbcasting(); }));
    ASSERT_GE(counting.seen.size(), 8u);
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(i + 1, counting.seen[i].first);
        EXPECT_TRUE(counting.seen[i].second) << i;
    }
    EXPECT_EQ(8u, counting.seen[7].first);
    EXPECT_FALSE(counting.seen[7].second);
    EXPECT_EQ(0u, countof(linessince(mark), "AT+VTX"));
    EXPECT_TRUE(counting.stepuntil([&] { return hungup(mark); }));
    counting.powerdown();
}

TEST_F(Broadcast, EndsOnBusy) {
    std::size_t mark = 0;
    ASSERT_TRUE(
        bcastto(line, vmsim::script_t().ringback(1, 300).busy(300), true, bcastlist(sound(100), 0, 5000), mark));
    ASSERT_TRUE(line.stepuntil([&] { return !line.isbcasting(); }));
    std::vector<std::string> const lines = linessince(mark);
    EXPECT_EQ(0u, countof(lines, "AT+VTX"));
    EXPECT_TRUE(line.stepuntil([&] { return hungup(mark); })) << ::testing::PrintToString(lines);
}

TEST_F(Broadcast, EndsWhenTheFarEndHangsUp) {
    std::size_t mark = 0;
    ASSERT_TRUE(
        bcastto(line, vmsim::script_t().ringback(1, 300).hangup(300), false, bcastlist(sound(100), 0, 5000), mark));
    ASSERT_TRUE(line.stepuntil([&] { return !line.isbcasting(); }));
    EXPECT_TRUE(line.stepuntil([&] { return hungup(mark); }));
}

TEST_F(Broadcast, WithoutAnswerWaitTheAnswerStartsNothing) {
    std::size_t mark = 0;
    ASSERT_TRUE(bcastto(line, vmsim::script_t().ringback(1, 300).answer(0).hangup(3000), false,
                        bcastlist(sound(100), 0, 500), mark));
    ASSERT_TRUE(line.stepuntil([&] { return !line.isbcasting(); }));
    EXPECT_EQ(0u, countof(linessince(mark), "AT+VTX"));
    EXPECT_TRUE(line.stepuntil([&] { return hungup(mark); }));
}

TEST_F(BroadcastRefused, ARefusedNumberPlacesNoCall) {
    std::size_t const mark = sim().commandlines().size();
    ucard_t const before = line.lastcmdno;
    string_t number = text("(613) 555-1234");
    EXPECT_FALSE(line.sendbcast(true, number, bcastlist(sound(100), 0, 500)));
    EXPECT_FALSE(line.isbcasting());
    EXPECT_EQ("6135551234", plain(number));
    EXPECT_EQ(before, line.lastcmdno);
    EXPECT_TRUE(linessince(mark).empty()) << ::testing::PrintToString(linessince(mark));
}

TEST_F(Broadcast, APausedLineStartsNoBroadcastButTakesTheNextDemonstrationNumber) {
    vector_t phones;
    phones.create(0, 0, tid_string);
    phones.seteltat(0, rvalue_t(text("11111")));
    line.setdevinfo(1, phones);
    ASSERT_TRUE(line.pausephone());
    ucard_t const before = line.lastcmdno;
    string_t number = text("12345");
    EXPECT_FALSE(line.sendbcast(true, number, bcastlist(sound(100), 0, 500)));
    EXPECT_FALSE(line.isbcasting());
    EXPECT_EQ("11111", plain(number));
    EXPECT_EQ(before, line.lastcmdno);
}

TEST_F(Broadcast, DialsTheDemonstrationNumber) {
    vector_t phones;
    phones.create(0, 0, tid_string);
    phones.seteltat(0, rvalue_t(text("11111")));
    line.setdevinfo(1, phones);
    sim().setscript("11111", vmsim::script_t().ringback(1, 300).busy(300));
    string_t number = text("12345");
    ASSERT_TRUE(line.sendbcast(true, number, bcastlist(sound(100), 0, 5000)));
    EXPECT_EQ("11111", plain(number));
    ASSERT_TRUE(line.stepuntil([&] { return !line.isbcasting(); }));
    EXPECT_EQ(std::vector<std::string>{"11111"}, sim().wholenumbers());
    EXPECT_TRUE(line.stepuntil([&] { return hungup(0); }));
}

}  // namespace
