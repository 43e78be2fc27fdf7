// The voice-modem simulator through a serial port, as any program that
// opens the port sees it: echo and result codes, the S-registers, data and
// voice mode and the voice settings, the identities, dialling, resets, the
// transcript and each fault.
#include <gtest/gtest.h>

#include <string>

#include "adt/files/adttty.h"
#include "modemkit.h"

using namespace kvn;

namespace {

// The test's end of the line: the serial port the simulator's setting
// names, opened raw.
class SimulatorTest : public ::testing::Test {
protected:
    explicit SimulatorTest(vmsim::profile_t const & p = vmsim::profile_t::generic()) : kit(p) {}
    void SetUp() override {
        ASSERT_TRUE(kit.ok());
        std::uint32_t access = acc_read | acc_write, share = shr_exclusive;
        ASSERT_TRUE(port.open(access, share));
    }
    void TearDown() override { port.close(); }

    vmsim::simmodem_t & modem() { return kit.modem(); }
    void write(std::string const & bytes) {
        // n goes in as the size offered and comes back as the size taken, so a short write fails
        // here instead of as a missing answer later.
        ucard_t n = bytes.size();
        ASSERT_TRUE(port.write(bytes.data(), n));
        ASSERT_EQ(bytes.size(), n);
    }
    // Sends a line and answers what the modem sent for it once it holds
    // until (its last bytes); everything sent before is forgotten first.
    std::string say(std::string const & line, std::string const & until) {
        // awaitsent() searches the whole transcript, so an OK left from an earlier line would end
        // the wait too soon. Clearing also empties the lists of command lines and dialled numbers.
        modem().cleartranscript();
        write(line);
        EXPECT_TRUE(modem().awaitsent(until, 10000)) << line << " got " << modem().sent();
        return modem().sent();
    }

    kvntest::modemkit_t kit;
    // Must stay declared after kit: its initialiser asks kit for the port number, and it is
    // destroyed before kit.
    ttyterm_t port{kit.port(), ttyterm_t::getstdinfo()};
};

class CirrusTest : public SimulatorTest {
protected:
    CirrusTest() : SimulatorTest(vmsim::profile_t::cirrus()) {}
};
class IntelTest : public SimulatorTest {
protected:
    IntelTest() : SimulatorTest(vmsim::profile_t::intel()) {}
};

// The verbose forms. After ATV0 the same results come as a digit and a carriage return, 0 for OK
// and 4 for ERROR.
std::string const ok = "\r\nOK\r\n";
std::string const error = "\r\nERROR\r\n";

}  // namespace

TEST_F(SimulatorTest, EchoAndResultCodesFollowTheSettings) {
    EXPECT_EQ("AT\r" + ok, say("AT\r", ok));
    // The line is echoed under the old settings, but its result is worded after it has been
    // carried out, so ATV0 already answers with a digit.
    EXPECT_EQ("ATV0\r0\r", say("ATV0\r", "0\r"));
    EXPECT_EQ("ATE0\r0\r", say("ATE0\r", "0\r"));
    EXPECT_EQ("4\r", say("ATX99\r", "4\r"));
    EXPECT_EQ(ok, say("ATV1\r", ok));
    EXPECT_FALSE(modem().getecho());
    EXPECT_TRUE(modem().getverbose());
    // Quiet: nothing comes back, not even for an error.
    say("ATQ1\r", "");
    EXPECT_EQ(ok, say("ATQ0\r", ok));
    EXPECT_EQ(error, say("ATQ2\r", error));
}

TEST_F(SimulatorTest, SRegistersReadAsThreeDigits) {
    EXPECT_EQ("ATS7=60\r" + ok, say("ATS7=60\r", ok));
    // The echo ends in a carriage return alone and the value has its own CR LF on both sides,
    // which gives the \r\r\n in the middle.
    EXPECT_EQ("ATS7?\r\r\n060\r\n" + ok, say("ATS7?\r", ok));
    EXPECT_EQ(60u, modem().getsreg(7));
    EXPECT_EQ("ATS3?\r\r\n013\r\n" + ok, say("ATS3?\r", ok));
    // Both a register's value and its number stop at 255.
    EXPECT_EQ("ATS7=256\r" + error, say("ATS7=256\r", error));
    EXPECT_EQ("ATS256?\r" + error, say("ATS256?\r", error));
    EXPECT_EQ("ATS7\r" + error, say("ATS7\r", error));
}

TEST_F(SimulatorTest, VoiceSettingsNeedVoiceMode) {
    say("ATE0\r", ok);
    // The same command is refused here and accepted below; only the +FCLASS=8 between them
    // differs.
    EXPECT_EQ(error, say("AT+VLS=1\r", error));
    EXPECT_EQ(ok, say("AT+FCLASS=8\r", ok));
    EXPECT_EQ(8u, modem().getfclass());
    EXPECT_EQ(ok, say("AT+VLS=1\r", ok));
    EXPECT_EQ(1u, modem().getvls());
    EXPECT_EQ("\r\n1\r\n" + ok, say("AT+VLS?\r", ok));
    EXPECT_EQ(error, say("AT+VLS=17\r", error));
    EXPECT_EQ(ok, say("AT+VSM=132,8000\r", ok));
    // Two values were set, but the query answers all four.
    EXPECT_EQ("\r\n132,8000,0,0\r\n" + ok, say("AT+VSM?\r", ok));
    EXPECT_EQ(error, say("AT+VSM=7,8000\r", error));
    EXPECT_NE(std::string::npos, say("AT+VSM=?\r", ok).find("141,\"4-BIT ADPCM\",4,0,(8000),(0),(0)"));
    EXPECT_EQ(ok, say("AT+VEM=80000000\r", ok));
    EXPECT_EQ("\r\n80000000\r\n" + ok, say("AT+VEM?\r", ok));
    // After a semicolon the next extended command follows without a new AT, and a space before it
    // is allowed.
    EXPECT_EQ(ok, say("AT+VGT=200; +VGR=121\r", ok));
    EXPECT_EQ("200", modem().getsetting("+VGT"));
    EXPECT_EQ("121", modem().getsetting("+VGR"));
    EXPECT_EQ("\r\n128\r\n" + ok, say("AT+VGS?\r", ok));
    // One value is not enough for +VDR; the pair in the next line is taken.
    EXPECT_EQ(error, say("AT+VDR=1\r", error));
    EXPECT_EQ(ok, say("AT+VDR=1,15;+VRA=70;+VRN=10\r", ok));
    EXPECT_EQ("\r\n1,15\r\n" + ok, say("AT+VDR?\r", ok));
    EXPECT_EQ(ok, say("AT#VSPS=1; #VCSD=1; +VCID=1\r", ok));
    EXPECT_EQ("1", modem().getsetting("#VCSD"));
    // A reset leaves voice mode.
    EXPECT_EQ(ok, say("ATZ\r", ok));
    EXPECT_EQ(0u, modem().getfclass());
    // The reset brought the echo back on, although ATE0 had turned it off at the start of the
    // test.
    EXPECT_TRUE(modem().getecho());
}

TEST_F(SimulatorTest, TheResetAndSettingsLinesOfTheLineDevices) {
    EXPECT_EQ("AT+FCLASS=0; Z E0\r" + ok, say("AT+FCLASS=0; Z E0\r", ok));
    // Nothing after Z on its line is carried out.
    EXPECT_TRUE(modem().getecho());
    // Echoed in full because the echo is on when the line arrives; its E0 shows only from the next
    // line on.
    EXPECT_EQ("AT&F E0 L2 M2 Q0 V1 W3 X4 Y0\r" + ok, say("AT&F E0 L2 M2 Q0 V1 W3 X4 Y0\r", ok));
    EXPECT_EQ(ok, say("AT&C1 &D3 &K3 &S0\r", ok));
    EXPECT_EQ("3", modem().getsetting("&D"));
    EXPECT_EQ(ok, say("AT+FCLASS=8; +FLO=2; +VIT=0\r", ok));
    EXPECT_EQ(8u, modem().getfclass());
    EXPECT_EQ("2", modem().getsetting("+FLO"));
    EXPECT_EQ("\r\n0,1,8\r\n" + ok, say("AT+FCLASS=?\r", ok));
}

TEST_F(SimulatorTest, TheGenericIdentityAnswersTheExtendedQueries) {
    say("ATE0\r", ok);
    EXPECT_EQ("\r\nQuorvia\r\n" + ok, say("AT+GMI?\r", ok));
    EXPECT_EQ("\r\nQV-56 VOICE\r\n" + ok, say("AT+GMM\r", ok));
    EXPECT_EQ("\r\n1.0\r\n" + ok, say("AT+GMR?\r", ok));
    // A query without a text may still succeed: I9 gives a bare OK, while I22 is refused by this
    // profile.
    EXPECT_EQ(ok, say("ATI9\r", ok));
    EXPECT_EQ(error, say("ATI22\r", error));
}

TEST_F(CirrusTest, AnswersTheChipQueries) {
    say("ATE0\r", ok);
    // The vendor's name sits under I22 here and under I2 in the Intel profile; +GMI? gives the
    // same text.
    EXPECT_EQ("\r\nCirrus Logic, Inc.\r\n" + ok, say("ATI22\r", ok));
    EXPECT_EQ("\r\nCL-MD5650\r\n" + ok, say("ATI3\r", ok));
    EXPECT_EQ("\r\nV1.2.3\r\n" + ok, say("ATI1\r", ok));
    EXPECT_EQ("\r\nCirrus Logic, Inc.\r\n" + ok, say("AT+GMI?\r", ok));
    EXPECT_EQ(ok, say("AT&F E0 L2 M2 N1 Q0 V1 W3 X4 Y0\r", ok));
}

TEST_F(IntelTest, AnswersTheChipQueries) {
    say("ATE0\r", ok);
    EXPECT_EQ("\r\nIntel Corporation\r\n" + ok, say("ATI2\r", ok));
    EXPECT_EQ("\r\n536EP\r\n" + ok, say("ATI3\r", ok));
    EXPECT_EQ("\r\n536EP\r\n" + ok, say("AT+GMM?\r", ok));
}

TEST_F(SimulatorTest, DiallingRecordsTheNumberAndAnswersByMode) {
    say("ATE0\r", ok);
    EXPECT_EQ("\r\nNO CARRIER\r\n", say("ATDT5551234\r", "NO CARRIER\r\n"));
    // The semicolon ends the dial string, so the dial answers OK instead of NO CARRIER and the
    // rest of the line, +FCLASS=8, is still carried out.
    EXPECT_EQ(ok, say("AT+FCLASS=0; M0 D5551234; +FCLASS=8\r", ok));
    EXPECT_EQ(8u, modem().getfclass());
    EXPECT_EQ(ok, say("ATD12345678901234;\r", ok));
    EXPECT_EQ(ok, say("ATDT!\r", ok));
    // Only the last dial is listed, because say() clears the list before each line. The entry is
    // everything after the D, so the T stays in it.
    EXPECT_EQ(std::vector<std::string>{"T!"}, modem().dialled());
    EXPECT_EQ(1u, modem().getvls());
    EXPECT_EQ(ok, say("ATH\r", ok));
    EXPECT_EQ(0u, modem().getvls());
    EXPECT_EQ(error, say("ATD\r", error));
}

TEST_F(SimulatorTest, TheTranscriptIsWhatCameByteForByte) {
    // The line feed after the first AT is dropped because it meets an empty line, and \x08 is the
    // backspace character that register S5 holds.
    std::string const bytes = "AT\r\nat\rxyz\x10\x1A\x08\rATS0?\r";
    write(bytes);
    // The value 000 and its OK are queued as one string, so once the value is in the transcript
    // the OK is there as well.
    ASSERT_TRUE(modem().awaitsent("000", 10000));
    EXPECT_EQ(bytes, modem().received());
    std::vector<std::string> const lines = modem().commandlines();
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ("AT", lines[0]);
    EXPECT_EQ("at", lines[1]);
    // The backspace took the SUB back.
    EXPECT_EQ("xyz\x10", lines[2]);
    EXPECT_EQ("ATS0?", lines[3]);
    // A line that is no command is echoed and left unanswered.
    EXPECT_EQ("AT\r" + ok + "at\r" + ok + "xyz\x10\rATS0?\r\r\n000\r\n" + ok, modem().sent());
}

TEST_F(SimulatorTest, FaultsTakeTheLinesTheyMatch) {
    say("ATE0\r", ok);
    modem().addfault(vmsim::faultrule_t{"ATS7", vmsim::fault_t::error, 0, 2});
    // The rule matches by prefix, so it takes both the setting and the query, and after these two
    // lines it is used up.
    EXPECT_EQ(error, say("ATS7=1\r", error));
    EXPECT_EQ(error, say("ATS7?\r", error));
    EXPECT_EQ("\r\n050\r\n" + ok, say("ATS7?\r", ok));
    // Still 50, not 1: an error fault answers before the line is carried out, so ATS7=1 never
    // reached the register.
    EXPECT_EQ(50u, modem().getsreg(7));

    // Silence: the line is taken and nothing answers it.
    modem().addfault(vmsim::faultrule_t{"ATI", vmsim::fault_t::silence, 0, 1});
    modem().cleartranscript();
    write("ATI3\rAT\r");
    ASSERT_TRUE(modem().awaitsent(ok, 10000));
    // Only the OK of AT is there; an answered ATI3 would have put its own in front.
    EXPECT_EQ(ok, modem().sent());
    EXPECT_EQ("ATI3\rAT\r", modem().received());

    // Late: the answer comes after the delay; what follows comes first.
    modem().addfault(vmsim::faultrule_t{"ATS3?", vmsim::fault_t::late, 300, 1});
    modem().cleartranscript();
    write("ATS3?\rATS4?\r");
    ASSERT_TRUE(modem().awaitsent("013", 10000));
    // Answers leave in the order they fall due: S4 at once, S3 300 ms later, though S3 was asked
    // first.
    EXPECT_EQ("\r\n010\r\n" + ok + "\r\n013\r\n" + ok, modem().sent());
}

TEST_F(SimulatorTest, ACloseFaultHangsUpTheLine) {
    modem().addfault(vmsim::faultrule_t{"ATH", vmsim::fault_t::close, 0, 0});
    write("ATH\r");
    // Hanging up empties the port path, and that is what this wait looks for. No answer to ATH
    // comes, so say() would not do here.
    ASSERT_TRUE(modem().awaitclosed(10000));
    EXPECT_TRUE(modem().portpath().empty());
    EXPECT_EQ(tw_hangup, port.awaitinput(period_t(5, itv_second), nullptr));
    char b[8];
    ucard_t n = sizeof b;
    EXPECT_FALSE(port.read(b, n));
    // Bytes enter the transcript before their line is handled, and the hangup leaves it as it is.
    EXPECT_EQ("ATH\r", modem().received());
}

TEST_F(SimulatorTest, ThePortMayBeClosedAndOpenedAgain) {
    say("ATE0\r", ok);
    // say() reads the simulator's transcript and not the port, so the echo and the OK are still
    // unread there. Left in place, they would come ahead of the code read below.
    ASSERT_TRUE(port.purge(true, false));
    port.close();
    // What the modem says while no one holds the port waits for the next.
    modem().sendcode('R');
    // The transcript grows only after the write to the line has succeeded, so the code is already
    // waiting when the port is opened.
    ASSERT_TRUE(modem().awaitsent("\x10R", 10000));
    std::uint32_t access = acc_read | acc_write, share = shr_exclusive;
    ASSERT_TRUE(port.open(access, share));
    ASSERT_EQ(tw_input, port.awaitinput(period_t(5, itv_second), nullptr));
    char b[8];
    ucard_t n = sizeof b;
    ASSERT_TRUE(port.read(b, n));
    EXPECT_EQ("\x10R", std::string(b, std::size_t(n)));
    // No echo comes back: closing and reopening the port does not reset the modem, and ATE0 still
    // holds.
    EXPECT_EQ(ok, say("AT\r", ok));
}
