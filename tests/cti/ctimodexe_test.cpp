// The voice modem's executors against the simulator: the exact command lines
// of the settings, tones and dials, the call and hold records, and voice
// receive and transmit carried byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include "ctimodkit.h"
#include "filekit.h"
#include "kvntest.h"

using namespace kvn;
using namespace ctitest;

namespace {

class ExecutorTest : public workertest_t {
protected:
    // The command lines the modem received while post's command ran.
    std::vector<std::string> linesof(std::function<bool(lvalue_t const &)> const & post,
                                     std::vector<lineevent_t> * seen = nullptr) {
        kit.modem().cleartranscript();
        std::vector<lineevent_t> const got = run(post);
        if (seen != nullptr) *seen = got;
        return kit.modem().commandlines();
    }
    variant_t const * succeeds(std::function<bool(lvalue_t const &)> const & post) {
        last = run(post);
        return successof(last);
    }
    bool fails(std::function<bool(lvalue_t const &)> const & post) {
        last = run(post);
        return has(last, lec_message, lme_cmdfail) && successof(last) == nullptr;
    }
    ucard_t cardat(variant_t const & v, std::uint32_t i) {
        ucard_t c = 0;
        EXPECT_TRUE(v.getvalueat(i, lvalue_t(c), true));
        return c;
    }
    std::vector<lineevent_t> last;
};

using lines_t = std::vector<std::string>;

// ---- settings ------------------------------------------------------------------------------

TEST_F(ExecutorTest, SettingsSendTheirExactLines) {
    struct row_t {
        char const * what;
        std::function<bool(lvalue_t const &)> post;
        lines_t lines;
    };
    row_t const rows[] = {
        {"codec",
         [&](lvalue_t const & r) { return modem.resetcodec(linecodec_t(0), 8000, 0, 0, r); },
         {"AT+VSM=141,8000,0,0"}},
        {"gain in percent",
         [&](lvalue_t const & r) { return modem.resetgain(lvo_output, 50, true, r); },
         {"AT+VGS=126"}},
        {"gain clamped",
         [&](lvalue_t const & r) { return modem.resetgain(lvo_receive, 200, false, r); },
         {"AT+VGR=131"}},
        {"tone duration",
         [&](lvalue_t const & r) { return modem.resetperiod(lpe_toneduration, 500, r); },
         {"AT+VTD=50"}},
        {"ringback gone",
         [&](lvalue_t const & r) { return modem.resetperiod(lpe_ringbackgone, 2500, r); },
         {"AT+VRA=25"}},
        {"inactivity", [&](lvalue_t const & r) { return modem.resetperiod(lpe_inactivity, 9999, r); }, {"AT+VIT=9"}},
        {"a device period", [&](lvalue_t const & r) { return modem.resetperiod(lpe_hintwait, 3000, r); }, {}},
        {"event mask", [&](lvalue_t const & r) { return modem.resetevmask(0x40, r); }, {"AT+VEM=80000000"}},
        {"caller id", [&](lvalue_t const & r) { return modem.resetfeature(lft_callerid, true, r); }, {"AT+VCID=1"}},
        {"silence", [&](lvalue_t const & r) { return modem.resetconf(lcf_silence, 128, 50, r); }, {"AT+VSD=128,50"}},
        {"hands-free",
         [&](lvalue_t const & r) { return modem.resetconf(lcf_handsfree, 1, 5, r); },
         {"AT#VSPS=5", "AT+VSP=1"}},
        {"register", [&](lvalue_t const & r) { return modem.resetreg(12, 40, r); }, {"ATS12=40"}},
    };
    for (row_t const & row : rows) {
        std::vector<lineevent_t> seen;
        EXPECT_EQ(row.lines, linesof(row.post, &seen)) << row.what;
        EXPECT_NE(nullptr, successof(seen)) << row.what;
    }
    EXPECT_EQ("141,8000,0,0", kit.modem().getsetting("+VSM"));
    EXPECT_EQ("126", kit.modem().getsetting("+VGS"));
    EXPECT_EQ("1", kit.modem().getsetting("+VCID"));
}

TEST_F(ExecutorTest, QueriesReadBackWhatWasSet) {
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.resetcodec(linecodec_t(1), 8000, 0, 0, r); }));
    variant_t const * v = succeeds([&](lvalue_t const & r) { return modem.querycodec(r); });
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(1u, checkedwordat(*v, 0));  // method 132
    EXPECT_EQ(8000u, checkedwordat(*v, 1));

    v = succeeds([&](lvalue_t const & r) { return modem.resetgain(lvo_output, 200, false, r); });
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(1u, checkedwordat(*v, 0));
    EXPECT_EQ(100u, checkedwordat(*v, 1));
    v = succeeds([&](lvalue_t const & r) { return modem.querygain(lvo_output, r); });
    ASSERT_NE(nullptr, v);
    std::uint32_t const gain[] = {1, 131, 121, 131, 1};
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(gain[i], checkedwordat(*v, i));

    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.resetperiod(lpe_toneduration, 500, r); }));
    v = succeeds([&](lvalue_t const & r) { return modem.queryperiod(lpe_toneduration, r); });
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(500u, checkedwordat(*v, 0));
    EXPECT_EQ(50u, checkedwordat(*v, 1));
    EXPECT_EQ(2550u, checkedwordat(*v, 2));
    EXPECT_EQ(10u, checkedwordat(*v, 3));
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.resetperiod(lpe_hintwait, 3000, r); }));
    v = succeeds([&](lvalue_t const & r) { return modem.queryperiod(lpe_hintwait, r); });
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(3000u, checkedwordat(*v, 0));
    EXPECT_EQ(0xFFFFFFFFu, checkedwordat(*v, 2));

    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.resetevmask(0x40, r); }));
    v = succeeds([&](lvalue_t const & r) { return modem.queryevmask(r); });
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(0xE0u, checkedwordat(*v, 0));

    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.resetfeature(lft_callerid, true, r); }));
    v = succeeds([&](lvalue_t const & r) { return modem.queryfeature(lft_callerid, r); });
    ASSERT_NE(nullptr, v);
    bool1_t on = false;
    ASSERT_TRUE(v->getvalueat(0, lvalue_t(on), true));
    EXPECT_TRUE(on);

    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.resetconf(lcf_handsfree, 1, 5, r); }));
    v = succeeds([&](lvalue_t const & r) { return modem.queryconf(lcf_handsfree, r); });
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(1u, checkedwordat(*v, 0));
    EXPECT_EQ(5u, checkedwordat(*v, 1));
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.resetconf(lcf_distinctring, 1, 200, r); }));
    v = succeeds([&](lvalue_t const & r) { return modem.queryconf(lcf_distinctring, r); });
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(1u, checkedwordat(*v, 0));
    EXPECT_EQ(200u, checkedwordat(*v, 1));
}

TEST_F(ExecutorTest, SelectorsOutOfRangeFailWithoutALine) {
    std::function<bool(lvalue_t const &)> const posts[] = {
        [&](lvalue_t const & r) { return modem.resetgain(linevol_t(4), 1, false, r); },
        [&](lvalue_t const & r) { return modem.querygain(linevol_t(4), r); },
        [&](lvalue_t const & r) { return modem.resetperiod(lineperiod_t(10), 1, r); },
        [&](lvalue_t const & r) { return modem.queryperiod(lineperiod_t(10), r); },
        [&](lvalue_t const & r) { return modem.resetconf(lineconf_t(3), 1, 1, r); },
        [&](lvalue_t const & r) { return modem.queryconf(lineconf_t(3), r); },
        [&](lvalue_t const & r) { return modem.resetfeature(linefeature_t(2), true, r); },
        [&](lvalue_t const & r) { return modem.queryfeature(linefeature_t(2), r); },
        [&](lvalue_t const & r) { return modem.selswap(0, r); },
        [&](lvalue_t const & r) { return modem.seldrop(0, r); },
    };
    for (auto const & post : posts) {
        EXPECT_EQ(lines_t{}, linesof(post));
        EXPECT_TRUE(has(last = run(post), lec_message, lme_cmdfail));
    }
}

TEST_F(ExecutorTest, AnErrorAnswerOfASettingFailsIt) {
    kit.modem().addfault(vmsim::faultrule_t{"AT#VSPS", vmsim::fault_t::error, 0, 1});
    EXPECT_EQ((lines_t{"AT#VSPS=5"}),
              linesof([&](lvalue_t const & r) { return modem.resetconf(lcf_handsfree, 1, 5, r); }));
    kit.modem().addfault(vmsim::faultrule_t{"AT+VGS", vmsim::fault_t::error, 0, 1});
    EXPECT_TRUE(fails([&](lvalue_t const & r) { return modem.resetgain(lvo_output, 50, true, r); }));
}

// ---- tones ---------------------------------------------------------------------------------

TEST_F(ExecutorTest, TonesAreWrittenInTheModemsUnits) {
    dlist_t tones;
    tones.create(tid_tone, 1, 4, false);
    tones.addtail(rvalue_t(tone_t(440, 480, 500)), 0);
    tone_t five;
    five.setdigit('5', 1, 100);
    tones.addtail(rvalue_t(five), 0);
    EXPECT_EQ((lines_t{"AT+VTS=[440,480,50], {5,10}"}),
              linesof([&](lvalue_t const & r) { return modem.sendtones(tones, r); }));
    EXPECT_EQ((lines_t{"AT+VTS=[1000, ,20]"}),
              linesof([&](lvalue_t const & r) { return modem.sendtone(tone_t(1000, 200), r); }));
    EXPECT_EQ((lines_t{"AT+VTS=[ , ,30]"}),
              linesof([&](lvalue_t const & r) { return modem.sendtone(tone_t(300), r); }));
    tone_t hash;
    hash.setdigit('#', 1, 0);
    EXPECT_EQ((lines_t{"AT+VTS=#"}), linesof([&](lvalue_t const & r) { return modem.sendtone(hash, r); }));
    EXPECT_EQ("#", kit.modem().getsetting("+VTS"));
    dlist_t none;
    none.create(tid_tone, 1, 4, false);
    EXPECT_EQ(lines_t{}, linesof([&](lvalue_t const & r) { return modem.sendtones(none, r); }));
}

TEST(ToneText, FollowsTheKindOfTone) {
    tone_t digit;
    digit.setdigit('Z', 1, 100);
    EXPECT_EQ("", plain(vmodem_t::formattone(digit, 10)));
    digit.setdigit('!', 1, 0);
    EXPECT_EQ("!", plain(vmodem_t::formattone(digit, 10)));
    EXPECT_EQ("[350,440]", plain(vmodem_t::formattone(tone_t(350, 440, 5), 10)));
    EXPECT_EQ("[620]", plain(vmodem_t::formattone(tone_t(620, 0), 10)));
}

// ---- calls ---------------------------------------------------------------------------------

std::string const twenty = "01234567890123456789";

TEST_F(ExecutorTest, ALongNumberIsDialledInPiecesTheModemJoins) {
    std::vector<lineevent_t> seen;
    lines_t const lines = linesof(
        [&](lvalue_t const & r) { return modem.makecall(0x400080, 0x400080, 0, text(twenty.c_str()), r); }, &seen);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("AT+VLS=1", lines[0]);
    EXPECT_EQ("ATD012345678901;", lines[1]);
    EXPECT_EQ("ATD23456789", lines[2]);
    EXPECT_EQ("AT+VLS=1", lines[3]);
    EXPECT_EQ(lines_t{twenty}, kit.modem().wholenumbers());
    variant_t const * v = successof(seen);
    ASSERT_NE(nullptr, v);
    EXPECT_NE(~ucard_t(0), cardat(*v, 0));
}

TEST_F(ExecutorTest, ADataModeDialKeepsTheNumberWhole) {
    lines_t const lines =
        linesof([&](lvalue_t const & r) { return modem.makecall(0x400080, 0x400080, 2, text(twenty.c_str()), r); });
    ASSERT_GE(lines.size(), 3u);
    // Every piece is a whole dial command: the modem takes the frame's head
    // each time and dials the number's characters in order.
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(0u, lines[i].find("AT+FCLASS=0; M0 D")) << lines[i];
    EXPECT_EQ(lines_t{twenty}, kit.modem().wholenumbers());
    EXPECT_EQ(8u, kit.modem().getfclass());
    EXPECT_NE(nullptr, successof(last = run([&](lvalue_t const & r) { return modem.queryrelay(r); })));
}

TEST_F(ExecutorTest, ANumberThatWouldEndTheDialCommandIsRefused) {
    for (char const * number : {"123;Z", "", "12\x01"}) {
        lines_t const lines =
            linesof([&](lvalue_t const & r) { return modem.makecall(0, 0x400080, 0, text(number), r); });
        EXPECT_EQ((lines_t{"AT+VLS=0"}), lines) << number;
        EXPECT_TRUE(has(last = run([&](lvalue_t const & r) { return modem.queryrelay(r); }), lec_message, lme_cmdsucc));
    }
    EXPECT_TRUE(kit.modem().wholenumbers().empty());
    // Carriage returns are taken out of a number before it is dialled.
    linesof([&](lvalue_t const & r) { return modem.makecall(0, 0x400080, 0, text("55\r5"), r); });
    EXPECT_EQ(lines_t{"555"}, kit.modem().wholenumbers());
}

TEST_F(ExecutorTest, TheApplicationMayCancelADial) {
    for (bool const yes : {false, true}) {
        kit.modem().cleartranscript();
        ucard_t n = 0;
        ASSERT_TRUE(modem.makecall(0x400080, 0x400080, 1, text("5551234"), lvalue_t(n)));
        std::vector<lineevent_t> const asked = until(modem, lec_request, lre_yesno);
        EXPECT_EQ(n, asked.back().cmd.cmdno);
        variant_t answer;
        bool1_t const b = yes;
        answer.appendval(rvalue_t(b));
        // An answer to another command is no answer to this one.
        ASSERT_TRUE(modem.posthint(lineevent_t(lec_request, lre_yesno, linecmdi_t(n + 100, 0, lop_makecall), answer)));
        ASSERT_TRUE(modem.posthint(lineevent_t(lec_request, lre_yesno, asked.back().cmd, answer)));
        std::vector<lineevent_t> const seen = until(modem, lec_message, lme_cmdend);
        until(modem, lec_message, lme_ready);
        EXPECT_EQ(!yes, has(seen, lec_message, lme_cmdcanc));
        EXPECT_EQ(yes, successof(seen) != nullptr);
        EXPECT_EQ(yes ? lines_t{"5551234"} : lines_t{}, kit.modem().wholenumbers());
    }
}

TEST_F(ExecutorTest, AnUnansweredQuestionFailsTheDial) {
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.resetperiod(lpe_hintwait, 200, r); }));
    EXPECT_TRUE(fails([&](lvalue_t const & r) { return modem.makecall(0, 0x400080, 1, text("5551234"), r); }));
    EXPECT_TRUE(kit.modem().wholenumbers().empty());
}

TEST_F(ExecutorTest, AFlashIsDialled) {
    EXPECT_EQ((lines_t{"ATDT!"}), linesof([&](lvalue_t const & r) { return modem.flashcall(500, r); }));
}

TEST_F(ExecutorTest, HoldsStackByRelayValue) {
    // Two holds at the same value make one entry of count 2.
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.resetrelay(0x400080, r); }));
    EXPECT_EQ((lines_t{"AT+VLS?"}), linesof([&](lvalue_t const & r) { return modem.hold(0x400080, r); }));
    EXPECT_EQ((lines_t{"AT+VLS?"}), linesof([&](lvalue_t const & r) { return modem.hold(0x400080, r); }));
    EXPECT_EQ((lines_t{"AT+VLS=1"}), linesof([&](lvalue_t const & r) { return modem.unhold(false, r); }));
    EXPECT_NE(nullptr, successof(last = run([&](lvalue_t const & r) { return modem.unhold(false, r); })));
    EXPECT_TRUE(fails([&](lvalue_t const & r) { return modem.unhold(false, r); }));
    // A hold to another routing comes back to the one before.
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.hold(0, r); }));
    EXPECT_EQ(0u, kit.modem().getvls());
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.unhold(false, r); }));
    EXPECT_EQ(1u, kit.modem().getvls());
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.hold(0, r); }));
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.unhold(true, r); }));
    EXPECT_TRUE(fails([&](lvalue_t const & r) { return modem.unhold(false, r); }));
}

TEST_F(ExecutorTest, CallsAreTakenSelectedAndDropped) {
    EXPECT_EQ((lines_t{"AT+VLS=0"}), linesof([&](lvalue_t const & r) { return modem.dropcall(r); }));
    // Answering needs a ring; picking up needs its absence.
    EXPECT_TRUE(fails([&](lvalue_t const & r) { return modem.acceptcall(0x400080, r); }));
    variant_t const * v = succeeds([&](lvalue_t const & r) { return modem.pickcall(0x400080, r); });
    ASSERT_NE(nullptr, v);
    ucard_t const picked = cardat(*v, 0);
    EXPECT_EQ(1u, kit.modem().getvls());
    v = succeeds([&](lvalue_t const & r) { return modem.select(picked, r); });
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(picked, cardat(*v, 0));
    EXPECT_TRUE(fails([&](lvalue_t const & r) { return modem.select(picked + 12345, r); }));
    EXPECT_EQ((lines_t{"AT+VLS=0"}), linesof([&](lvalue_t const & r) { return modem.dropcall(r); }));
    EXPECT_TRUE(fails([&](lvalue_t const & r) { return modem.select(picked, r); }));

    kit.modem().ring(1, 0);
    until(modem, lec_device, lde_ring);
    EXPECT_TRUE(fails([&](lvalue_t const & r) { return modem.pickcall(0x400080, r); }));
    v = succeeds([&](lvalue_t const & r) { return modem.acceptcall(0x400080, r); });
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(1u, kit.modem().getvls());
}

// ---- voice ---------------------------------------------------------------------------------

// Sound with the bytes that need care on the line: DLE, and what looks like
// the modem's results.
std::string soundbytes(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += char((i * 37 + 11) & 0xFF);
    s.insert(n / 3, "\r\nOK\r\n\x10\x10\r\nERROR\r\n");
    s.insert(n / 2, std::string(5, '\x10'));
    return s;
}

TEST_F(ExecutorTest, ARecordingMatchesTheModemsStreamByteForByte) {
    kit.modem().setspeedup(4);
    std::string const sound = soundbytes(3000);
    kit.modem().setrecording(sound);
    EXPECT_EQ((lines_t{"AT+VRX"}), linesof([&](lvalue_t const & r) { return modem.record(r); }));
    ASSERT_TRUE(kit.modem().awaitvoicesent(sound.size(), 10000));
    std::string got;
    while (got.size() < sound.size()) {
        variant_t const * v = succeeds([&](lvalue_t const & r) { return modem.copyin(512, r); });
        ASSERT_NE(nullptr, v);
        string_t part;
        ASSERT_TRUE(v->getvalueat(0, lvalue_t(part), true));
        got += plain(part);
    }
    // Nothing is left on the line, so the end of data carries no data.
    std::vector<lineevent_t> seen = run([&](lvalue_t const & r) { return modem.stop(false, r); });
    EXPECT_NE(nullptr, successof(seen));
    kvntest::tempdir_t dir;
    std::string const path = dir.path() + "/take.raw";
    kvntest::putfile(path, got);
    EXPECT_EQ(sound, kvntest::getfile(path));
    EXPECT_EQ(sound, kit.modem().voicesent());
    EXPECT_TRUE(kit.modem().awaitcommandstate(1000));
}

TEST_F(ExecutorTest, ResultsInsideVoiceDataDoNotEndTheStop) {
    std::string const sound = soundbytes(600);
    kit.modem().setrecording(sound);
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.record(r); }));
    // Recording twice is no error; playing meanwhile is, and sends nothing.
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.record(r); }));
    kit.modem().cleartranscript();
    EXPECT_TRUE(fails([&](lvalue_t const & r) { return modem.play(r); }));
    EXPECT_TRUE(kit.modem().commandlines().empty());
    ASSERT_TRUE(kit.modem().awaitvoicesent(sound.size(), 10000));
    // The whole stream is unread when the stop comes: it is handed on as
    // the end of data, up to the modem's end code and no further.
    std::vector<lineevent_t> const seen = run([&](lvalue_t const & r) { return modem.stop(true, r); });
    EXPECT_NE(std::string::npos, kit.modem().received().find("\x10!"));
    EXPECT_NE(nullptr, successof(seen));
    std::string eod;
    for (lineevent_t const & e : seen) {
        if (e.evclass != lec_device || e.code != lde_eod) continue;
        string_t d;
        ASSERT_TRUE(e.data.getvalueat(0, lvalue_t(d), true));
        eod = plain(d);
    }
    EXPECT_EQ(sound, eod);
    // The modem is back in command state and the dialogue in step.
    variant_t const * v = succeeds([&](lvalue_t const & r) { return modem.queryreg(7, r); });
    ASSERT_NE(nullptr, v);
    EXPECT_EQ(50u, checkedwordat(*v, 1));
}

TEST_F(ExecutorTest, APlayedFileReachesTheModemWhole) {
    std::string const sound = soundbytes(5000);
    kvntest::tempdir_t dir;
    std::string const path = dir.path() + "/play.raw";
    kvntest::putfile(path, sound);
    std::string const file = kvntest::getfile(path);
    EXPECT_EQ((lines_t{"AT+VTX"}), linesof([&](lvalue_t const & r) { return modem.play(r); }));
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.play(r); }));
    EXPECT_TRUE(fails([&](lvalue_t const & r) { return modem.record(r); }));
    std::size_t written = 0;
    for (std::size_t at = 0; at < file.size(); at += 700) {
        std::string const part = file.substr(at, 700);
        variant_t const * v = succeeds([&](lvalue_t const & r) { return modem.copyout(bytes(part), r); });
        ASSERT_NE(nullptr, v);
        written += checkedwordat(*v, 0);
    }
    EXPECT_EQ(file.size(), written);
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.stop(false, r); }));
    EXPECT_TRUE(kit.modem().voicetxended());
    EXPECT_EQ(0u, kit.modem().voicecancels());
    EXPECT_EQ(file, kit.modem().voicetaken());
    // An abort drops what is still to play first.
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.play(r); }));
    ASSERT_NE(nullptr, succeeds([&](lvalue_t const & r) { return modem.stop(true, r); }));
    EXPECT_EQ(1u, kit.modem().voicecancels());
    // Stopping with nothing flowing succeeds and sends nothing.
    EXPECT_EQ(lines_t{}, linesof([&](lvalue_t const & r) { return modem.stop(false, r); }));
    EXPECT_EQ("", kit.modem().received());
}

}  // namespace
