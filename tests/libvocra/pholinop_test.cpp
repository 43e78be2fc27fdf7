// The line operations end to end on the voice-modem simulator: recording
// into a file of the media folder, playing with loops, holding with and
// without audio, calling and hanging up, and the recording paths refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "adt/files/adtfsy.h"
#include "adt/types/adtsys.h"
#include "filekit.h"
#include "kvntest.h"
#include "lineopkit.h"

namespace {

using namespace lineopkit;

using LineOperations = linetest_t;

std::size_t firstdifference(std::string const & a, std::string const & b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}
using LineOperationsRefused = refusingtest_t;

TEST_F(LineOperations, RecordsOnHookIntoAFileEqualToTheModemsStream) {
    std::string const audio = sound(6000);
    sim().setrecording(audio);
    std::size_t const mark = sim().commandlines().size();
    ASSERT_TRUE(line.perform(lop_record, recordlist("greeting.raw")));
    std::string const file = media() + "/greeting.raw";
    // The copy-in chain runs until the modem has nothing more to send.
    ASSERT_TRUE(line.stepuntil([&] { return kvntest::getfile(file).size() >= audio.size(); }))
        << kvntest::getfile(file).size() << " bytes in the file, " << sim().voicesent().size()
        << " sent, first difference at " << firstdifference(kvntest::getfile(file), audio) << ", lines "
        << ::testing::PrintToString(linessince(mark));
    EXPECT_EQ(sim().voicesent(), audio);
    ASSERT_TRUE(line.perform(lop_stop, boollist(true)));
    ASSERT_TRUE(settled());
    EXPECT_EQ(audio, kvntest::getfile(file));
    // On hook: the recording relay, the codec, the beep, then the record
    // command; closing the file puts the relay back.
    std::vector<std::string> const lines = linessince(mark);
    EXPECT_TRUE(inorder(lines, {"AT+VLS=14", "AT+VSM=128,8000,0,0", "AT+VTS=[1000,1300,50]", "AT+VRX", "AT+VLS=0"}))
        << ::testing::PrintToString(lines);
}

TEST_F(LineOperations, RecordingGoesOnAfterAPauseInTheModemsData) {
    std::string const first = sound(800), second = sound(1300).substr(500);
    sim().setrecording(first);
    std::string const file = media() + "/pause.raw";
    ASSERT_TRUE(line.perform(lop_record, recordlist("pause.raw")));
    // The modem falls silent: a copy-in finds nothing and fails.
    ASSERT_TRUE(line.stepuntil([&] { return kvntest::getfile(file).size() >= first.size() && line.copyinfails > 0; }));
    std::string shielded;
    for (char c : second) shielded += c == vmsim::simmodem_t::DLE ? std::string(2, c) : std::string(1, c);
    sim().send(shielded);
    ASSERT_TRUE(line.stepuntil([&] { return kvntest::getfile(file).size() >= first.size() + second.size(); }))
        << kvntest::getfile(file).size();
    ASSERT_TRUE(line.perform(lop_stop, boollist(true)));
    ASSERT_TRUE(settled());
    EXPECT_EQ(first + second, kvntest::getfile(file));
}

TEST_F(LineOperations, RecordingOffHookLeavesTheRelayAlone) {
    // Relay setting 1 takes the line off hook.
    variant_t relay;
    ASSERT_TRUE(line.perform(lop_resetrelay, word(relay, 1)));
    ASSERT_TRUE(line.stepuntil([&] { return line.isoffhook() && line.isready(); }));
    std::string const audio = sound(600);
    sim().setrecording(audio);
    std::size_t const mark = sim().commandlines().size();
    ASSERT_TRUE(line.perform(lop_record, recordlist("offhook.raw")));
    ASSERT_TRUE(line.stepuntil([&] { return kvntest::getfile(media() + "/offhook.raw").size() >= audio.size(); }));
    ASSERT_TRUE(line.perform(lop_stop, boollist(true)));
    ASSERT_TRUE(settled());
    std::vector<std::string> const lines = linessince(mark);
    EXPECT_EQ(0u, countof(lines, "AT+VLS=14")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(inorder(lines, {"AT+VSM=128,8000,0,0", "AT+VTS=[1000,1300,50]", "AT+VRX"}));
    EXPECT_EQ(audio, kvntest::getfile(media() + "/offhook.raw"));
}

TEST_F(LineOperations, RecordingReplacesAnOldFileOfTheSameName) {
    std::filesystem::create_directories(media());
    std::string const file = media() + "/again.raw";
    kvntest::putfile(file, std::string(20000, 'x'));
    std::string const audio = sound(1200);
    sim().setrecording(audio);
    ASSERT_TRUE(line.perform(lop_record, recordlist("again.raw")));
    ASSERT_TRUE(line.stepuntil([&] { return kvntest::getfile(file).size() >= audio.size(); }));
    ASSERT_TRUE(line.perform(lop_stop, boollist(true)));
    ASSERT_TRUE(settled());
    EXPECT_EQ(audio, kvntest::getfile(file));
}

TEST_F(LineOperations, RecordingTakesAPathInsideTheMediaFolder) {
    std::string const audio = sound(800);
    sim().setrecording(audio);
    std::string const file = media() + "/byfolder.raw";
    ASSERT_TRUE(line.perform(lop_record, recordlist(file)));
    ASSERT_TRUE(line.stepuntil([&] { return kvntest::getfile(file).size() >= audio.size(); }));
    ASSERT_TRUE(line.perform(lop_stop, boollist(true)));
    ASSERT_TRUE(settled());
    EXPECT_EQ(audio, kvntest::getfile(file));
}

TEST_F(LineOperations, RefusesRecordingPathsOutsideTheMediaFolder) {
    std::filesystem::create_directories(media() + "/sub");
    std::string const outside = home.folder() + "/victim.raw";
    kvntest::putfile(outside, "keep me");
    std::vector<std::string> const refused = {
        "",
        ".",
        "..",
        "../victim.raw",
        "../../victim.raw",
        outside,
        media() + "/../victim.raw",
        media() + "/sub/x.raw",
        "sub/x.raw",
        media() + "/",
        "bad\nname.raw",
        "tab\tname.raw",
    };
    for (std::string const & path : refused) {
        std::size_t const mark = sim().commandlines().size();
        EXPECT_FALSE(line.perform(lop_record, recordlist(path))) << path;
        line.stepuntil([&] { return line.isready(); }, 5000);
        EXPECT_EQ(0u, countof(linessince(mark), "AT+VRX")) << path;
    }
    EXPECT_EQ("keep me", kvntest::getfile(outside));
}

TEST_F(LineOperations, RecordingOverALinkLeavesItsTargetAlone) {
    std::filesystem::create_directories(media());
    std::string const outside = home.folder() + "/target.raw";
    kvntest::putfile(outside, "keep me");
    std::filesystem::create_symlink(outside, media() + "/link.raw");
    std::string const audio = sound(500);
    sim().setrecording(audio);
    ASSERT_TRUE(line.perform(lop_record, recordlist("link.raw")));
    ASSERT_TRUE(line.stepuntil([&] { return kvntest::getfile(media() + "/link.raw").size() >= audio.size(); }));
    ASSERT_TRUE(line.perform(lop_stop, boollist(true)));
    ASSERT_TRUE(settled());
    EXPECT_EQ("keep me", kvntest::getfile(outside));
    EXPECT_FALSE(std::filesystem::is_symlink(media() + "/link.raw"));
    EXPECT_EQ(audio, kvntest::getfile(media() + "/link.raw"));
}

TEST_F(LineOperations, PlaysTheAudioOnceMoreForEachLoop) {
    std::string const audio = sound(700);
    std::size_t const mark = sim().commandlines().size();
    ASSERT_TRUE(line.perform(lop_play, audiolist(audio, 2)));
    ASSERT_TRUE(line.stepuntil([&] { return line.getflags(pholin_t::plf_loopsdone); }));
    ASSERT_TRUE(line.stepuntil([&] { return sim().voicetaken() == audio; }));
    std::vector<std::string> const lines = linessince(mark);
    EXPECT_EQ(3u, countof(lines, "AT+VTX")) << ::testing::PrintToString(lines);
    // On hook the line plays through relay setting 4.
    EXPECT_TRUE(inorder(lines, {"AT+VLS=4", "AT+VSM=128,8000,0,0", "AT+VTX"}));
    // Each pass but the last ended with the end of the data, never cut off.
    EXPECT_EQ(0u, sim().voicecancels());
    xword_t left = 9;
    ASSERT_TRUE(line.params.getvalueat(7, lvalue_t(left), true));
    EXPECT_EQ(0u, std::uint32_t(left));
    // The underrun after the last loop closes no file and leaves the line
    // playing until it is stopped.
    sim().sendcode('u');
    ASSERT_TRUE(line.perform(lop_stop, boollist(true)));
    ASSERT_TRUE(settled());
}

TEST_F(LineOperations, ANewOperationCutsOffTheLoopsOfThePlayBeforeIt) {
    std::string const audio = sound(500);
    std::size_t const mark = sim().commandlines().size();
    ASSERT_TRUE(line.perform(lop_play, audiolist(audio, 50)));
    ASSERT_TRUE(line.stepuntil([&] { return countof(linessince(mark), "AT+VTX") >= 2; }));
    ASSERT_TRUE(line.perform(lop_stop, boollist(true)));
    ASSERT_TRUE(settled());
    std::size_t const played = countof(linessince(mark), "AT+VTX");
    EXPECT_LT(played, 5u);
    EXPECT_FALSE(line.getflags(pholin_t::plf_loopsdone));
    // Once the line is idle, nothing of the old chain is left to run.
    line.onestep(true);
    ASSERT_TRUE(settled());
    EXPECT_EQ(played, countof(linessince(mark), "AT+VTX"));
}

TEST_F(LineOperations, PlaysOnceWithoutLoops) {
    std::string const audio = sound(300);
    std::size_t const mark = sim().commandlines().size();
    ASSERT_TRUE(line.perform(lop_play, audiolist(audio, 0)));
    ASSERT_TRUE(line.stepuntil([&] { return line.getflags(pholin_t::plf_loopsdone); }));
    ASSERT_TRUE(line.stepuntil([&] { return sim().voicetaken() == audio; }));
    EXPECT_EQ(1u, countof(linessince(mark), "AT+VTX"));
    ASSERT_TRUE(line.perform(lop_stop, boollist(true)));
    ASSERT_TRUE(settled());
}

TEST_F(LineOperations, HoldWithoutAudioSetsTheHoldRelayAndPlaysNothing) {
    std::size_t mark = sim().commandlines().size();
    ASSERT_TRUE(line.perform(lop_hold, audiolist("", 0)));
    ASSERT_TRUE(line.stepuntil([&] { return line.getvolume().held; }));
    EXPECT_EQ(opline_t::getrelaymask(1), line.holdrelay);
    ASSERT_TRUE(line.stepuntil([&] { return line.isready(); }));
    std::vector<std::string> const lines = linessince(mark);
    EXPECT_TRUE(inorder(lines, {"AT+VLS=7", "AT+VLS=1"})) << ::testing::PrintToString(lines);
    EXPECT_EQ(0u, countof(lines, "AT+VTX"));

    mark = sim().commandlines().size();
    ASSERT_TRUE(line.perform(lop_unhold));
    ASSERT_TRUE(line.stepuntil([&] { return !line.getvolume().held && line.isready(); }));
    EXPECT_TRUE(inorder(linessince(mark), {"AT+VSP=1", "AT+VLS=0"})) << ::testing::PrintToString(linessince(mark));
}

TEST_F(LineOperations, HoldWithAudioPlaysItToTheHeldParty) {
    std::string const audio = sound(400);
    ASSERT_TRUE(line.perform(lop_hold, audiolist(audio, 0)));
    EXPECT_EQ(opline_t::getrelaymask(5), line.holdrelay);
    ASSERT_TRUE(line.stepuntil([&] { return sim().voicetaken() == audio; }));
    EXPECT_TRUE(line.getvolume().held);
    ASSERT_TRUE(line.perform(lop_unhold));
    ASSERT_TRUE(line.stepuntil([&] { return !line.getvolume().held && line.isready(); }));
    EXPECT_TRUE(sim().awaitcommandstate(0));
}

TEST_F(LineOperations, CallsAndHangsUp) {
    std::size_t const mark = sim().commandlines().size();
    ASSERT_TRUE(line.perform(lop_makecall, textlist("12345")));
    ASSERT_TRUE(line.stepuntil([&] { return line.callid != pholin_t::nocall; }));
    ASSERT_TRUE(line.stepuntil([&] { return line.isready(); }));
    EXPECT_EQ(std::vector<std::string>{"12345"}, sim().wholenumbers());
    ASSERT_TRUE(line.perform(lop_dropcall));
    ASSERT_TRUE(line.stepuntil([&] { return line.callid == pholin_t::nocall && line.isready(); }));
    // The hang-up comes after the dial command.
    std::vector<std::string> const lines = linessince(mark);
    std::size_t dial = lines.size(), hangup = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (dial == lines.size() && lines[i].rfind("ATD", 0) == 0) dial = i;
        if (lines[i] == "AT+VLS=0") hangup = i;
    }
    EXPECT_LT(dial, hangup) << ::testing::PrintToString(lines);
    EXPECT_LT(hangup, lines.size()) << ::testing::PrintToString(lines);
}

TEST_F(LineOperations, AnswersARingingLineThroughTheGivenRelay) {
    sim().ring(3, 200);
    // The modem hears the ring once its worker reads the line.
    ASSERT_TRUE(line.stepuntil([&] {
        return sim().sent().find(std::string{vmsim::simmodem_t::DLE, 'R'}) != std::string::npos;
    }));
    std::size_t const mark = sim().commandlines().size();
    variant_t relay;
    ASSERT_TRUE(line.perform(lop_acceptcall, word(relay, 1)));
    ASSERT_TRUE(line.stepuntil([&] { return line.isoffhook() && line.isready(); }));
    EXPECT_EQ(1u, countof(linessince(mark), "AT+VLS=1")) << ::testing::PrintToString(linessince(mark));
    ASSERT_TRUE(line.perform(lop_dropcall));
    ASSERT_TRUE(line.stepuntil([&] { return !line.isoffhook() && line.isready(); }));
}

TEST_F(LineOperations, AHookFlashDialsTheFlash) {
    std::size_t const mark = sim().commandlines().size();
    variant_t time;
    ASSERT_TRUE(line.perform(lop_flashcall, word(time, 500)));
    ASSERT_TRUE(line.stepuntil([&] { return countof(linessince(mark), "ATDT!") == 1 && line.isready(); }))
        << ::testing::PrintToString(linessince(mark));
}

TEST_F(LineOperationsRefused, RefusedNumberPostsNothing) {
    std::size_t const mark = sim().commandlines().size();
    ucard_t const before = line.lastcmdno;
    EXPECT_FALSE(line.perform(lop_makecall, textlist("6135551234")));
    EXPECT_FALSE(line.perform(lop_dialcall, textlist("6135551234")));
    EXPECT_EQ(before, line.lastcmdno);
    EXPECT_TRUE(linessince(mark).empty()) << ::testing::PrintToString(linessince(mark));
}

TEST_F(LineOperations, DemonstrationNumbersTakeThePlaceOfTheCallersNumber) {
    vector_t phones;
    phones.create(0, 1, tid_string);
    phones.seteltat(0, rvalue_t(text("11111")));
    phones.seteltat(1, rvalue_t(text("22222")));
    line.setdevinfo(1, phones);
    std::vector<std::string> dialled;
    for (int call = 0; call < 2; ++call) {
        ASSERT_TRUE(line.perform(lop_makecall, textlist("99999")));
        ASSERT_TRUE(line.stepuntil([&] { return sim().wholenumbers().size() == std::size_t(call + 1); }));
        ASSERT_TRUE(line.perform(lop_dropcall));
        ASSERT_TRUE(settled());
    }
    std::vector<std::string> const numbers = sim().wholenumbers();
    ASSERT_EQ(2u, numbers.size());
    // The rotation is shared by the process: the two calls took the two
    // numbers, one each, and never the caller's.
    EXPECT_NE(numbers[0], numbers[1]);
    for (std::string const & n : numbers) EXPECT_TRUE(n == "11111" || n == "22222") << n;
}

TEST_F(LineOperations, AGainChangeStoresTheNewValue) {
    variant_t list;
    word(list, lvo_receive);
    word(list, 60);
    bool1_t const percent = true;
    list.appendval(rvalue_t(percent));
    ASSERT_TRUE(line.perform(lop_resetgain, list));
    ASSERT_TRUE(line.stepuntil([&] { return line.getvolume().rxgain == 60; }));
    EXPECT_EQ(100u, line.getvolume().txgain);
}

TEST_F(LineOperations, StopWithoutARecordingStillStops) {
    std::size_t const before = line.lastcmdno;
    EXPECT_TRUE(line.perform(lop_stop, boollist(false)));
    EXPECT_GT(line.lastcmdno, before);
}

TEST_F(LineOperations, AnUnservedOperationGivesFalseAfterThePreamble) {
    variant_t const list = textlist("kept");
    EXPECT_FALSE(line.perform(lop_resetevmask, list));
    EXPECT_TRUE(line.params == list);
    EXPECT_EQ(line.lastcmdno, line.basecmdno);
}

TEST_F(LineOperations, ParametersOfTheWrongTypeOrMissingRaise) {
    EXPECT_RAISES(err_type, line.perform(lop_stop, textlist("no")));
    EXPECT_RAISES(err_index, line.perform(lop_stop));
    EXPECT_RAISES(err_type, line.perform(lop_record, audiolist("ab", 0)));
}

TEST_F(LineOperations, APausedLineRefusesEveryOperation) {
    ASSERT_TRUE(line.pausephone());
    EXPECT_FALSE(line.perform(lop_stop, boollist(true)));
    EXPECT_FALSE(line.perform(lop_record, recordlist("paused.raw")));
    EXPECT_FALSE(std::filesystem::exists(media() + "/paused.raw"));
    ASSERT_TRUE(line.resumephone());
    EXPECT_TRUE(line.perform(lop_stop, boollist(true)));
}

TEST(LineOperationsUnscanned, RefuseWithoutAScan) {
    opline_t line;
    EXPECT_FALSE(line.perform(lop_stop, boollist(true)));
    EXPECT_FALSE(line.perform(lop_play, audiolist("ab", 0)));
}

}  // namespace
