// The voice modem's serial dialogue against the simulator: the DLE rules of
// both directions, lines, voice data and shielded codes, the wait for a
// final result, the parsing of answers, the exact initialisation, and what
// the worker makes of a modem that is silent, late, in error or gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "adt/files/adttty.h"
#include "ctimodkit.h"
#include "fskit.h"
#include "kvntest.h"
#include "testcurator.h"

using namespace kvn;
using namespace ctitest;

namespace {

using kvntest::rw;
// Kept as a string of its own because a hex escape takes in each hex digit after it: written in
// one literal, \x10 before A or c would become a single longer number.
std::string const dle(1, '\x10');

// A modem on the simulator's port with the port opened by the test.
class DialogueTest : public ::testing::Test {
protected:
    // No ctl_start is given, so no worker runs here and each dialogue routine is called directly
    // on the test's own thread.
    void SetUp() override {
        ASSERT_TRUE(kit.ok());
        ASSERT_TRUE(modem.stream().open(rw, shr_exclusive));
    }
    void TearDown() override { modem.stream().close(); }

    // What the simulator received after the test's own bytes.
    bool received(std::string const & bytes) { return kit.modem().awaitreceived(bytes, 10000); }

    // The order of these three members matters. The simulator must exist before the modem can take
    // its port, the reference needs the held object, and destruction in reverse order removes the
    // modem before the simulator.
    kvntest::modemkit_t kit;
    std::unique_ptr<direct_t<>> held = std::make_unique<direct_t<>>(kit.port());
    direct_t<> & modem = *held;
};

// These tests go through queued commands rather than direct calls. The events of one run are
// indexed from 1 where a position matters, since the entry at 0 comes before what the device
// itself posts for the command.
class WorkerTest : public workertest_t {
protected:
    using workertest_t::workertest_t;
};

// The initialisation sequence, and what opening the device sends after it.
std::string const genericsequence =
    "AT+FCLASS=0; Z\rAT&F E0 L2 M2 Q0 V1 W3 X4 Y0\rAT&C1 &D3 &K3 &S0\rAT+GMI?\rAT+GMM?\rAT+GMR?\r"
    "AT+FCLASS=8; +FLO=2; +VIT=0\r";
// The two strings are kept apart because a first start sends the closing AT+VLS=0, while bringing
// a silent modem back sends the sequence without it.
std::string const genericinit = genericsequence + "AT+VLS=0\r";

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa". The command lines looked for here end in a carriage return and cannot overlap.
std::size_t count(std::string const & in, std::string const & what) {
    std::size_t n = 0;
    for (std::size_t at = in.find(what); at != std::string::npos; at = in.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// ---- DLE shielding ----------------------------------------------------------------------

TEST_F(DialogueTest, DataDlesArePairedAndCodesShielded) {
    // Two data DLEs travel as DLE SUB; one DLE and a letter as DLE DLE and
    // the letter; a code goes after a DLE.
    ASSERT_TRUE(modem.writech(0x10, false));
    // What a data DLE turns into depends on its successor. The first and second make DLE SUB, the
    // third is completed by the A after it as DLE DLE A, and the ETX code then goes out as DLE ETX
    // with nothing left owing.
    ASSERT_TRUE(modem.writech(0x10, false));
    ASSERT_TRUE(modem.writech(0x10, false));
    ASSERT_TRUE(modem.writech('A', false));
    ASSERT_TRUE(modem.writech(vmodem_t::ETX, true));
    EXPECT_TRUE(received(dle + "\x1A" + dle + dle + "A" + dle + "\x03"));
    // These two can't be codes: after a DLE they already mean data, DLE DLE being one data DLE and
    // DLE SUB two. A reader could not tell such a code from sound.
    EXPECT_RAISES(err_state, modem.writech(vmodem_t::DLE, true));
    EXPECT_RAISES(err_state, modem.writech(vmodem_t::SUB, true));

    // A text that ends in a data DLE is followed by the DLE it owes.
    kit.modem().cleartranscript();
    // The end is inclusive and goes both ways. It enters as npos for the whole text and comes back
    // as the index of the last character written, 2 for the three characters here.
    std::uint32_t end = string_t::npos;
    ASSERT_TRUE(modem.writestr(false, bytes("xy\x10"), 0, end));
    EXPECT_EQ(2u, end);
    EXPECT_TRUE(received("xy" + dle + dle));
    // Ranges without a character are refused: start 3 lies beyond the two characters, end 0 lies
    // before start 1, and an empty text has nothing at 0. With an inclusive end, 0 to 0 would
    // otherwise mean one character.
    end = 5;
    EXPECT_FALSE(modem.writestr(false, bytes("xy"), 3, end));
    end = 0;
    EXPECT_FALSE(modem.writestr(false, bytes("xy"), 1, end));
    EXPECT_FALSE(modem.writestr(false, string_t(), 0, end));
}

TEST_F(DialogueTest, ReadingUndoesThePairsAndHandsOverCodes) {
    // Six characters on the wire make four reads: DLE SUB gives two data DLEs, DLE DLE gives one,
    // and DLE R gives the code R.
    kit.modem().send(dle + "\x1A" + dle + dle + dle + "R");
    std::uint32_t ch = 0;
    // Both flags start as true so that the false expected after the first read must have been
    // written by the call.
    bool event = true, complete = true;
    ASSERT_TRUE(modem.readch(ch, event, complete));
    EXPECT_EQ(0x10u, ch);
    // One DLE SUB has to be handed out over two reads. The first reports itself incomplete because
    // the second DLE of the same pair is still to be delivered; the next read completes it.
    EXPECT_FALSE(complete);
    EXPECT_FALSE(event);
    ASSERT_TRUE(modem.readch(ch, event, complete));
    EXPECT_EQ(0x10u, ch);
    EXPECT_TRUE(complete);
    ASSERT_TRUE(modem.readch(ch, event, complete));
    EXPECT_EQ(0x10u, ch);
    ASSERT_TRUE(modem.readch(ch, event, complete));
    EXPECT_TRUE(event);
    EXPECT_EQ(std::uint32_t('R'), ch);
    // Nothing more within the wait for a character.
    EXPECT_FALSE(modem.readch(ch, event, complete));
}

TEST_F(DialogueTest, ALineKeepsItsDataAndPassesItsCodesOn) {
    kit.modem().send("AB" + dle + "RC\r\nnext");
    // The terminator is an in and out value: it names the character to stop at and returns the
    // last character of the line. It has to be set again before each read.
    std::uint32_t term = '\n';
    string_t line;
    ASSERT_TRUE(modem.readln(term, line));
    EXPECT_EQ("ABC\r\n", plain(line));
    EXPECT_EQ(std::uint32_t('\n'), term);
    // The ring code stood between B and C on the wire. It leaves no gap in the line and turns up
    // only as an event.
    std::vector<lineevent_t> const ring = drain(modem);
    ASSERT_EQ(1u, ring.size());
    EXPECT_EQ(lde_ring, ring[0].code);
    EXPECT_EQ(1u, checkedwordat(ring[0].data, 0));

    term = '\n';
    ASSERT_TRUE(modem.readln(term, line));
    EXPECT_EQ("next", plain(line));
    // No newline follows "next", so the line ends when no more characters come. The t returned in
    // place of the newline is how a caller tells a cut line from a finished one.
    EXPECT_EQ(std::uint32_t('t'), term);
    // A read of codes alone delivers no line.
    kit.modem().sendcode('b');
    term = '\n';
    // The result is false although something was read: it speaks of line data only, and the busy
    // code still reaches the event queue.
    EXPECT_FALSE(modem.readln(term, line));
    EXPECT_TRUE(has(drain(modem), lec_device, lde_busy));
}

TEST_F(DialogueTest, ACallerIdPacketIsCollectedApartFromTheLine) {
    // DLE X opens the packet and DLE with a full stop closes it. Only x and y, which stand
    // outside, belong to the line.
    kit.modem().send("x" + dle + "XNMBR=5551234" + dle + ".y\r\n");
    std::uint32_t term = '\n';
    string_t line;
    ASSERT_TRUE(modem.readln(term, line));
    EXPECT_EQ("xy\r\n", plain(line));
    std::vector<lineevent_t> const seen = drain(modem);
    // One event opens the packet and one closes it, with one between them for each of the 12
    // characters of NMBR=5551234, so 14 in all.
    ASSERT_EQ(2u + 12u, seen.size());
    EXPECT_EQ(lde_cedrb, seen.front().code);
    std::string chars;
    // The loop leaves out the first and last events, which are the packet's begin and end. The end
    // event carries the whole text again, so a listener may gather single characters or wait for
    // the packet.
    for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(lde_cedrr, seen[i].code);
        string_t one;
        ASSERT_TRUE(seen[i].data.getvalueat(0, lvalue_t(one), true));
        chars += plain(one);
    }
    EXPECT_EQ("NMBR=5551234", chars);
    EXPECT_EQ(lde_cedre, seen.back().code);
    string_t packet;
    ASSERT_TRUE(seen.back().data.getvalueat(0, lvalue_t(packet), true));
    EXPECT_EQ("NMBR=5551234", plain(packet));
}

TEST_F(DialogueTest, VoiceDataIsReadUpToItsCount) {
    kit.modem().send("ab" + dle + dle + "cd" + dle + "\x03" + "ef");
    // The count limits characters after unshielding. The pair DLE DLE is one of the four, so this
    // read takes a, b, DLE and c and leaves d for the next one.
    std::uint32_t count = 4;
    string_t data;
    ASSERT_TRUE(modem.readstr(count, data));
    EXPECT_EQ(4u, count);
    // The expected text is split in two literals because c is a hex digit and would otherwise be
    // drawn into the \x10 before it.
    EXPECT_EQ(
        "ab\x10"
        "c",
        plain(data));
    // The count was overwritten with the number delivered, so it is set anew. The end code does
    // not stop this read: d comes before it and e and f after it, and all three are returned.
    count = 100;
    ASSERT_TRUE(modem.readstr(count, data));
    EXPECT_EQ(3u, count);
    EXPECT_EQ("def", plain(data));
    EXPECT_TRUE(modem.getflags(vmodem_t::vmf_etxseen));
    // The place is counted from the start of this read's data, not from the start of the sound:
    // one character, d, precedes the end code in "def".
    EXPECT_EQ(1u, modem.getmodeminfo().etxpos);
    count = 10;
    // With nothing left the read fails and sets the count to 0, so a count of 10 left standing
    // can't be taken for data.
    EXPECT_FALSE(modem.readstr(count, data));
    EXPECT_EQ(0u, count);
}

TEST_F(DialogueTest, TheEndOfDataIsPlacedInTheDataAPacketLeavesOut) {
    // A caller-ID packet inside voice data is not voice: the end code's
    // place counts only what the read hands on.
    kit.modem().send("ab" + dle + "X12" + dle + ".cd" + dle + "\x03" + "ef");
    std::uint32_t count = 6;
    string_t data;
    ASSERT_TRUE(modem.readstr(count, data));
    EXPECT_EQ("abcdef", plain(data));
    EXPECT_TRUE(modem.getflags(vmodem_t::vmf_etxseen));
    // Ten characters precede the end code on the wire, but six of them are the packet with its
    // opening and closing codes. That leaves a, b, c and d, hence 4.
    EXPECT_EQ(4u, modem.getmodeminfo().etxpos);
}

TEST_F(DialogueTest, OnlyTheFirstEndOfDataCodeEndsTheVoiceData) {
    // Sound that holds a result, a shielded DLE and a second end code: the
    // end stays at the first code, counted in the characters handed on.
    std::string const sound = "ab\r\nOK\r\nc";
    // The tail holds a shielded DLE between d and i, then the second end code, then the real
    // result. The OK inside the sound must not end the wait; the one after the end code must.
    std::string const after = "d" + dle + dle + "i" + dle + "\x03" + "\r\nOK\r\n";
    {
        // No recording was started, so the flag that puts the modem in that state is set by hand
        // around the wait.
        kit.modem().send(sound + dle + "\x03" + after);
        modem.setflags(vmodem_t::vmf_recording, true);
        std::uint32_t mask = vmodem_t::res_ok | vmodem_t::res_error;
        string_t reply;
        ASSERT_TRUE(modem.awaitvoiceend(reply, mask));
        modem.setflags(vmodem_t::vmf_recording, false);
        // The mask went in as the results to accept, OK or ERROR, and comes back as the single one
        // found.
        EXPECT_EQ(std::uint32_t(vmodem_t::res_ok), mask);
        // The sound is 9 characters long, so the place is 9. The second end code leaves no
        // character in the reply and does not move the place.
        EXPECT_EQ(sound.size(), modem.getmodeminfo().etxpos);
        EXPECT_EQ(sound + "d" + dle + "i\r\nOK\r\n", plain(reply));
    }
    {
        // The same in one read of voice data.
        modem.setflags(vmodem_t::vmf_etxseen, false);
        kit.modem().send(sound + dle + "\x03" + "d" + dle + dle + "i" + dle + "\x03" + "ef");
        // The count is exactly what the data comes to without its codes: 9 characters of sound,
        // then d, DLE, i, e and f, together 14.
        std::uint32_t count = 14;
        string_t data;
        ASSERT_TRUE(modem.readstr(count, data));
        EXPECT_EQ(sound + "d" + dle + "ief", plain(data));
        EXPECT_EQ(sound.size(), modem.getmodeminfo().etxpos);
    }
}

// ---- results and answers -------------------------------------------------------------------

TEST(ModemReply, TheFirstAcceptedResultAnywhereInTheReplyWins) {
    // In the mask 1 stands for OK, 2 for ERROR and 4 for CONNECT. It enters as the set accepted
    // and leaves as the one found, or unchanged when none is: OK against mask 6 keeps 6. With
    // ERROR and OK both present and accepted, OK is reported although ERROR comes earlier in the
    // text. An OK without its line end is not yet a result, while a bare CONNECT is.
    struct {
        char const * reply;
        std::uint32_t mask;
        bool found;
        std::uint32_t result;
    } const cases[] = {
        {"\r\nOK\r\n", 3, true, 1},       {"\r\nCONNECT\r\n", 6, true, 4}, {"\r\nERROR\r\n\r\nOK\r\n", 3, true, 1},
        {"\r\nERROR\r\n", 3, true, 2},    {"\r\nOK\r\n", 6, false, 6},     {"\r\nOK", 3, false, 3},
        {"ATE0\r\r\nOK\r\n", 1, true, 1}, {"CONNECT", 4, true, 4},
    };
    for (auto const & c : cases) {
        std::uint32_t mask = c.mask;
        EXPECT_EQ(c.found, vmodem_t::matchstop(bytes(c.reply), mask)) << c.reply;
        EXPECT_EQ(c.result, mask) << c.reply;
    }
}

TEST(ModemReply, NumbersAreReadFromWhereTheyStart) {
    // The end is an inclusive limit going in and the index of the last digit coming out. With
    // limit 2 the parser may look at "12," but stops at the comma and returns 1. A caller can go
    // on to the next value from there, as the second call does at 3.
    std::uint32_t end = 2, value = 0;
    ASSERT_TRUE(vmodem_t::parsedec(text("12,345"), 0, end, value));
    EXPECT_EQ(12u, value);
    EXPECT_EQ(1u, end);
    end = string_t::npos;
    ASSERT_TRUE(vmodem_t::parsedec(text("12,345"), 3, end, value));
    EXPECT_EQ(345u, value);
    EXPECT_EQ(5u, end);
    end = string_t::npos;
    ASSERT_TRUE(vmodem_t::parsehex(text("80fF\r"), 0, end, value));
    EXPECT_EQ(0x80FFu, value);
    EXPECT_EQ(3u, end);
    struct {
        // In order: an empty text, a start at the end of the text, an end before the start, a
        // first character that is no digit, and a number too large for 32 bits, whose greatest
        // value is 4294967295.
        char const * text;
        std::uint32_t start, end;
    } const refused[] = {{"", 0, 5}, {"12", 2, 5}, {"12", 1, 0}, {"x12", 0, 5}, {"99999999999", 0, 20}};
    for (auto const & r : refused) {
        end = r.end;
        EXPECT_FALSE(vmodem_t::parsedec(text(r.text), r.start, end, value)) << r.text;
    }
    EXPECT_EQ("7F", plain(vmodem_t::formathex(127)));
    EXPECT_EQ("0", plain(vmodem_t::formatdec(0)));
    EXPECT_EQ("OK", plain(vmodem_t::trimws(bytes("\r\n\t OK\v \r\n"))));
}

TEST_F(DialogueTest, ACommandWaitsForItsResult) {
    std::uint32_t mask = 3;
    string_t reply;
    ASSERT_TRUE(modem.outcmd(text("ATS7?\r"), mask, reply));
    EXPECT_EQ(1u, mask);
    // The modem still echoes at this point, so the reply begins with the command itself, followed
    // by the value and the result. The reply is handed over raw; the query routines are what cut
    // the value out.
    EXPECT_EQ("ATS7?\r\r\n050\r\n\r\nOK\r\n", plain(reply));
    mask = 3;
    // This also turns the echo off, so the answers to the queries further down begin with the
    // value.
    EXPECT_TRUE(modem.outcmd(text("ATE0\r"), mask));
    // A value out of range is answered ERROR.
    mask = 3;
    // True means only that an accepted result came, not that the command worked: ERROR is in the
    // mask and counts as an answer. The caller must look at the mask to tell the two apart.
    ASSERT_TRUE(modem.outcmd(text("ATQ9\r"), mask));
    EXPECT_EQ(2u, mask);
    std::uint32_t value = 0, end = string_t::npos;
    EXPECT_TRUE(modem.cmdgetv(false, text("ATS3?\r"), 0, end, value));
    EXPECT_EQ(13u, value);
    // Called with true, the routine posts its outcome as an event as well as returning it: success
    // for 61 and failure for 999, which the register does not take.
    EXPECT_TRUE(modem.cmdsetv(true, text("ATS7="), 61));
    EXPECT_EQ(61u, kit.modem().getsreg(7));
    EXPECT_TRUE(has(drain(modem), lec_message, lme_cmdsucc));
    EXPECT_FALSE(modem.cmdsetv(true, text("ATS7="), 999));
    EXPECT_TRUE(has(drain(modem), lec_message, lme_cmdfail));
}

TEST_F(DialogueTest, TheSetAndQueryRoutinesFrameTheirValues) {
    std::uint32_t mask = 3;
    ASSERT_TRUE(modem.outcmd(text("ATE0 +FCLASS=8\r"), mask));
    kit.modem().cleartranscript();
    // Each routine adds the closing carriage return itself. The pair is joined by a comma in
    // decimal, the hex form is upper case without a prefix, and the text form is passed on as it
    // stands.
    EXPECT_TRUE(modem.cmdsetvp(false, text("AT+VDR="), 1, 15));
    EXPECT_TRUE(modem.cmdsetxv(false, text("AT+VEM="), 0x80000A0Fu));
    EXPECT_TRUE(modem.cmdsett(false, text("AT+VTS="), text("[440,480,50]")));
    EXPECT_EQ("AT+VDR=1,15\rAT+VEM=80000A0F\rAT+VTS=[440,480,50]\r", kit.modem().received());
    std::uint32_t a = 0, b = 0, end = string_t::npos;
    ASSERT_TRUE(modem.cmdgetvp(true, text("AT+VDR?\r"), a, b));
    EXPECT_EQ(1u, a);
    EXPECT_EQ(15u, b);
    ASSERT_TRUE(modem.cmdgetxv(true, text("AT+VEM?\r"), 0, end, a));
    EXPECT_EQ(0x80000A0Fu, a);
    string_t t;
    // The end is inclusive here too and counts in the trimmed answer, so 0 to 2 gives three
    // characters.
    end = 2;
    ASSERT_TRUE(modem.cmdgett(true, text("AT+GMI?\r"), 0, end, t));
    EXPECT_EQ("Quo", plain(t));
    // This overload works on the untrimmed reply. Start 2 skips the leading carriage return and
    // line feed, and only the final OK with its line end is taken off, so the empty line before it
    // remains.
    ASSERT_TRUE(modem.cmdgett(true, text("AT+GMI?\r"), 2, true, t));
    EXPECT_EQ("Quorvia\r\n\r\n", plain(t));
    // A reply that does not parse is the query's failure.
    EXPECT_FALSE(modem.cmdgetvp(true, text("AT+GMI?\r"), a, b));
    EXPECT_TRUE(has(drain(modem), lec_message, lme_cmdfail));
    std::uint32_t old = 9;
    ASSERT_TRUE(modem.cmdswapvls(1, old));
    EXPECT_EQ(0u, old);
    EXPECT_EQ(1u, kit.modem().getvls());
    std::vector<lineevent_t> const seen = drain(modem);
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(lme_rlymodf, seen[0].code);
    // The relay mask is a translation of the modem's line setting: setting 1 is reported as
    // 0x400080, and setting 0 as 0x100 when a modem starts.
    EXPECT_EQ(0x400080u, checkedwordat(seen[0].data, 0));
}

TEST_F(DialogueTest, AReplyLeftOverFromBeforeIsNotTheAnswer) {
    // An answer that came after its command gave up, waiting unread when
    // the next command goes out.
    kit.modem().send("\r\nERROR\r\n");
    // The old ERROR must have left the simulator before the command goes out. Otherwise it could
    // arrive afterwards and would rightly count as the answer.
    ASSERT_TRUE(kit.modem().awaitsent("ERROR", 5000));
    std::uint32_t mask = 3;
    ASSERT_TRUE(modem.outcmd(text("AT\r"), mask));
    EXPECT_EQ(1u, mask);
}

TEST_F(DialogueTest, NothingIsSentWhileVoiceFlows) {
    // In voice transmit mode the modem takes what it receives as sound, so a command line would be
    // played instead of obeyed. Each flag alone is enough to refuse a command.
    modem.setflags(vmodem_t::vmf_recording, true);
    std::uint32_t mask = 3;
    EXPECT_FALSE(modem.outcmd(text("AT\r"), mask));
    modem.setflags(vmodem_t::vmf_recording, false);
    modem.setflags(vmodem_t::vmf_playing, true);
    EXPECT_FALSE(modem.cmdsetvls(0));
    modem.setflags(vmodem_t::vmf_playing, false);
    // The simulator's transcript shows only what came after.
    ASSERT_TRUE(modem.outcmd(text("ATS0?\r"), mask));
    EXPECT_EQ("ATS0?\r", kit.modem().received());
    // The refused setting must not report a relay change either, since the modem never heard of
    // it.
    EXPECT_TRUE(drain(modem).empty());
}

TEST_F(DialogueTest, AHangUpEndsTheWaitForAnAnswer) {
    // A line that is gone will never answer: the wait ends with the
    // hang-up, well before the reply time-out.
    modem.setreplytimeout(vmodem_t::replytimeoutms);
    kit.modem().addfault(vmsim::faultrule_t{"ATS7?", vmsim::fault_t::close, 0, 1});
    auto const start = std::chrono::steady_clock::now();
    std::uint32_t mask = 3;
    EXPECT_FALSE(modem.outcmd(text("ATS7?\r"), mask));
    // Half the time-out tells the two endings apart and still leaves a slow machine room.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(vmodem_t::replytimeoutms / 2));
    EXPECT_TRUE(modem.getflags(vmodem_t::vmf_wedged));
    // Nothing more goes out on it.
    EXPECT_FALSE(modem.outcmd(text("AT\r"), mask));
    // The first command was sent and lost its answer; the second could not be sent at all, and
    // that is what the write failure event reports.
    EXPECT_TRUE(has(drain(modem), lec_message, lme_wrfail));
}

TEST(ModemSilence, ASilentModemIsWedgedAfterTheRealFifteenSeconds) {
    kvntest::modemkit_t kit;
    ASSERT_TRUE(kit.ok());
    direct_t<> modem(kit.port());
    modem.setreplytimeout(vmodem_t::replytimeoutms);
    ASSERT_TRUE(modem.stream().open(rw, shr_exclusive));
    kit.modem().addfault(vmsim::faultrule_t{"AT+VLS", vmsim::fault_t::silence, 0, 0});
    auto const start = std::chrono::steady_clock::now();
    std::uint32_t vls = 9;
    EXPECT_FALSE(modem.cmdgetvls(vls));
    auto const waited = std::chrono::steady_clock::now() - start;
    // Only the lower bound is checked, as a busy machine may wake late. The test really takes the
    // whole time-out.
    EXPECT_GE(waited, std::chrono::milliseconds(vmodem_t::replytimeoutms));
    EXPECT_TRUE(modem.getflags(vmodem_t::vmf_wedged));
    // The routine posts nothing: the command gets no result.
    EXPECT_TRUE(drain(modem).empty());
    modem.stream().close();
}

// ---- initialisation -------------------------------------------------------------------------

TEST(ModemInit, EachFamilySpeaksItsExactLines) {
    // The families differ in their three identity queries, and the second one also adds N1 to its
    // settings line. The frame around them is the same.
    struct {
        vmsim::profile_t profile;
        std::string lines;
    } const cases[] = {
        {vmsim::profile_t::generic(), genericinit},
        {vmsim::profile_t::cirrus(),
         "AT+FCLASS=0; Z\rAT&F E0 L2 M2 N1 Q0 V1 W3 X4 Y0\rAT&C1 &D3 &K3 &S0\rATI22\rATI3\rATI1\r"
         "AT+FCLASS=8; +FLO=2; +VIT=0\rAT+VLS=0\r"},
        {vmsim::profile_t::intel(),
         "AT+FCLASS=0; Z\rAT&F E0 L2 M2 Q0 V1 W3 X4 Y0\rAT&C1 &D3 &K3 &S0\rATI2\rATI3\rATI1\r"
         "AT+FCLASS=8; +FLO=2; +VIT=0\rAT+VLS=0\r"},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].profile.model);
        kvntest::modemkit_t kit(cases[i].profile);
        ASSERT_TRUE(kit.ok());
        std::unique_ptr<vmodem_t> modem;
        if (i == 0) modem = std::make_unique<direct_t<vmodem_t>>(kit.port());
        if (i == 1) modem = std::make_unique<direct_t<md56xdev_t>>(kit.port());
        if (i == 2) modem = std::make_unique<direct_t<vm536ep_t>>(kit.port());
        ASSERT_TRUE(modem->control(ctl_start, false));
        std::vector<lineevent_t> const seen = until(*modem, lec_message, lme_ready);
        // The AT+VLS=0 at the end of the sequence accounts for the relay and hook events; the
        // third is the ready event that ends the collecting.
        ASSERT_EQ(3u, seen.size());
        EXPECT_EQ(lme_rlymodf, seen[0].code);
        EXPECT_EQ(0x100u, checkedwordat(seen[0].data, 0));
        EXPECT_EQ(lme_hookswt, seen[1].code);
        bool1_t off = true;
        ASSERT_TRUE(seen[1].data.getvalueat(0, lvalue_t(off), true));
        EXPECT_FALSE(off);
        EXPECT_EQ(cases[i].lines, kit.modem().received());
        ASSERT_TRUE(modem->control(ctl_stop, false));
        // The worker sends its parting line while it stops, so the transcript is complete only
        // after the join. The identity is likewise read once no worker can be changing it.
        ASSERT_TRUE(modem->join(patience));
        EXPECT_EQ(cases[i].lines + "AT+FCLASS=0; Z\r", kit.modem().received());
        EXPECT_EQ(cases[i].profile.vendor, plain(modem->getmodeminfo().vendor));
        EXPECT_EQ(cases[i].profile.model, plain(modem->getmodeminfo().chipset));
        EXPECT_EQ(cases[i].profile.revision, plain(modem->getmodeminfo().firmware));
    }
}

TEST(ModemInit, AnIdentityAnsweredWithOnlyOkFailsEveryAttempt) {
    vmsim::profile_t mute = vmsim::profile_t::generic();
    // With an empty vendor the simulator answers AT+GMI? with the bare result. An attempt ends at
    // that query, which is why AT+GMM? is never sent in any of the three.
    mute.vendor.clear();
    kvntest::modemkit_t kit(mute);
    ASSERT_TRUE(kit.ok());
    vmodem_t modem(0, kit.port());
    quick(modem);
    EXPECT_FALSE(modem.control(ctl_start, false));
    ASSERT_TRUE(modem.join(patience));
    std::string const got = kit.modem().received();
    EXPECT_EQ(3u, count(got, "AT+FCLASS=0; Z\r"));
    EXPECT_EQ(3u, count(got, "AT+GMI?\r"));
    EXPECT_EQ(0u, count(got, "AT+GMM?\r"));
    // The failed start left the port free for the next device.
    ttyterm_t port(kit.port(), ttyterm_t::getstdinfo());
    std::uint32_t access = rw, share = shr_exclusive;
    EXPECT_TRUE(port.open(access, share));
    port.close();
}

TEST(ModemInit, AChipDeviceRefusesAModemOfAnotherFamily) {
    kvntest::modemkit_t kit(vmsim::profile_t::intel());
    ASSERT_TRUE(kit.ok());
    direct_t<md56xdev_t> cirrus(kit.port());
    // ATI22 is no query the Intel modem knows: every attempt fails there.
    EXPECT_FALSE(cirrus.control(ctl_start, false));
    ASSERT_TRUE(cirrus.join(patience));
    EXPECT_EQ(3u, count(kit.modem().received(), "ATI22\r"));
}

// ---- the worker against the modem ----------------------------------------------------------------

TEST_F(WorkerTest, AReadyModemRunsCommandsWithoutBeingBroughtBack) {
    // Repeating the query shows that one finished command leaves the modem ready for the next,
    // with no recovery in between.
    for (int i = 0; i < 3; ++i) {
        std::vector<lineevent_t> const seen = run([&](lvalue_t const & r) { return modem.queryreg(7, r); });
        EXPECT_FALSE(has(seen, lec_message, lme_unwedged));
        EXPECT_FALSE(has(seen, lec_message, lme_wedged));
        variant_t const * result = successof(seen);
        ASSERT_NE(nullptr, result);
        EXPECT_EQ(7u, checkedwordat(*result, 0));
        // The success event carries the register number and then its value. The answer 050 is read
        // as decimal 50, not as octal.
        EXPECT_EQ(50u, checkedwordat(*result, 1));
    }
    std::vector<lineevent_t> const set = run([&](lvalue_t const & r) { return modem.resetreg(7, 42, r); });
    EXPECT_NE(nullptr, successof(set));
    EXPECT_EQ(42u, kit.modem().getsreg(7));
}

TEST_F(WorkerTest, TheRelayIsTheModemsAnalogueRouting) {
    std::vector<lineevent_t> const seen = run([&](lvalue_t const & r) { return modem.resetrelay(0x400080, r); });
    EXPECT_EQ(1u, kit.modem().getvls());
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(lme_rlymodf, seen[1].code);
    EXPECT_EQ(0x400080u, checkedwordat(seen[1].data, 0));
    EXPECT_EQ(lme_hookswt, seen[2].code);
    bool1_t off = false;
    ASSERT_TRUE(seen[2].data.getvalueat(0, lvalue_t(off), true));
    EXPECT_TRUE(off);
    EXPECT_NE(nullptr, successof(seen));
    std::vector<lineevent_t> const query = run([&](lvalue_t const & r) { return modem.queryrelay(r); });
    variant_t const * mask = successof(query);
    ASSERT_NE(nullptr, mask);
    // The query translates the modem's setting back, so the mask that was set comes out unchanged.
    EXPECT_EQ(0x400080u, checkedwordat(*mask, 0));
}

TEST_F(WorkerTest, PingAndSyncAnswerFromTheDevice) {
    std::vector<lineevent_t> seen = run([&](lvalue_t const & r) { return modem.ping(lid_vendor, r); });
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(lme_pingok, seen[1].code);
    string_t vendor;
    ASSERT_TRUE(seen[1].data.getvalueat(1, lvalue_t(vendor), true));
    EXPECT_EQ("Quorvia", plain(vendor));
    // An identity the device does not know is a failed command, not a silent one.
    EXPECT_TRUE(has(run([&](lvalue_t const & r) { return modem.ping(lineident_t(4), r); }), lec_message, lme_cmdfail));
    seen = run([&](lvalue_t const & r) { return modem.sync(77, 5, r); });
    EXPECT_EQ(lme_syncok, seen[1].code);
    EXPECT_EQ(77u, checkedwordat(seen[1].data, 0));
    EXPECT_EQ(5u, checkedwordat(seen[1].data, 1));
    // Holding, refused while it had no executor, is answered now.
    bool1_t can = false;
    ASSERT_TRUE(modem.hold(0, lvalue_t(can)));
    EXPECT_TRUE(can);
}

TEST_F(WorkerTest, AnErrorAnswerFailsTheCommand) {
    kit.modem().addfault(vmsim::faultrule_t{"ATS7?", vmsim::fault_t::error, 0, 1});
    std::vector<lineevent_t> const seen = run([&](lvalue_t const & r) { return modem.queryreg(7, r); });
    EXPECT_TRUE(has(seen, lec_message, lme_cmdfail));
    EXPECT_EQ(nullptr, successof(seen));
}

TEST_F(WorkerTest, ASilentModemIsBroughtBackBeforeTheNextCommand) {
    kit.modem().addfault(vmsim::faultrule_t{"ATS7?", vmsim::fault_t::silence, 0, 1});
    std::vector<lineevent_t> seen = run([&](lvalue_t const & r) { return modem.queryreg(7, r); });
    // Silence gives neither success nor failure, because the modem's state is then unknown. The
    // run still finishes, so a caller must not wait for one of the two.
    EXPECT_FALSE(has(seen, lec_message, lme_cmdsucc));
    EXPECT_FALSE(has(seen, lec_message, lme_cmdfail));
    kit.modem().cleartranscript();
    seen = run([&](lvalue_t const & r) { return modem.queryreg(7, r); });
    EXPECT_TRUE(has(seen, lec_message, lme_unwedged));
    // The transcript was cleared between the commands, so this shows the recovery and the repeated
    // query in one go, in that order and without AT+VLS=0.
    EXPECT_EQ(genericsequence + "ATS7?\r", kit.modem().received());
    variant_t const * result = successof(seen);
    ASSERT_NE(nullptr, result);
    EXPECT_EQ(50u, checkedwordat(*result, 1));
}

TEST_F(WorkerTest, ALateAnswerDoesNotShiftTheDialogue) {
    // In time: the command takes its answer.
    kit.modem().addfault(vmsim::faultrule_t{"ATS7?", vmsim::fault_t::late, 200, 1});
    EXPECT_NE(nullptr, successof(run([&](lvalue_t const & r) { return modem.queryreg(7, r); })));
    // Too late: no result, and the answer arrives while the device waits.
    kit.modem().addfault(vmsim::faultrule_t{"ATS7?", vmsim::fault_t::late, 4000, 1});
    std::vector<lineevent_t> seen = run([&](lvalue_t const & r) { return modem.queryreg(7, r); });
    EXPECT_EQ(nullptr, successof(seen));
    // The text holds two answers on end, the one that came in time and the late one. Waiting for
    // both makes sure the stale answer is out before the next command.
    ASSERT_TRUE(kit.modem().awaitsent("050\r\n\r\nOK\r\n\r\n050\r\n\r\nOK\r\n", 10000));
    seen = run([&](lvalue_t const & r) { return modem.ping(lid_vendor, r); });
    EXPECT_TRUE(has(seen, lec_message, lme_unwedged));
    string_t vendor;
    // The ping's answer is at 2 here, not at 1 as with a ready modem, because the recovery event
    // takes the place before it.
    ASSERT_TRUE(seen[2].data.getvalueat(1, lvalue_t(vendor), true));
    EXPECT_EQ("Quorvia", plain(vendor));
    seen = run([&](lvalue_t const & r) { return modem.queryreg(3, r); });
    variant_t const * result = successof(seen);
    ASSERT_NE(nullptr, result);
    // Another register is asked on purpose. If the late answer were still in the way, this query
    // would return the 50 of register 7.
    EXPECT_EQ(13u, checkedwordat(*result, 1));
}

TEST_F(WorkerTest, AClosedLineWedgesTheModemForGood) {
    kit.modem().closeline();
    // Waiting for the close to be done keeps the command from racing with it and finding the line
    // still open.
    ASSERT_TRUE(kit.modem().awaitclosed(10000));
    std::vector<lineevent_t> const seen = run([&](lvalue_t const & r) { return modem.queryreg(7, r); });
    EXPECT_TRUE(has(seen, lec_message, lme_wedged));
    EXPECT_EQ(nullptr, successof(seen));
    EXPECT_FALSE(has(seen, lec_message, lme_cmdfail));
}

TEST_F(WorkerTest, AnIdleModemHearsTheLineAndStopsAtOnce) {
    // Both come well before the idle sleep of ten seconds would end.
    kit.modem().sendcode('R');
    ASSERT_TRUE(modem.awaitevent(period_t(5, itv_second)));
    lineevent_t e;
    ASSERT_TRUE(modem.fetchevent(e, true));
    EXPECT_EQ(lde_ring, e.code);
    ASSERT_TRUE(modem.control(ctl_stop, false));
    EXPECT_TRUE(modem.join(period_t(5, itv_second)));
}

// A modem whose voice transmit mode is on from its start, counting the
// turns of its worker's idle step.
class voicedev_t : public direct_t<> {
public:
    using direct_t<>::direct_t;
    // Atomic because the worker counts while the test's thread reads.
    std::atomic<std::uint32_t> turns{0};

protected:
    bool linedevinit() override {
        bool const ok = vmodem_t::linedevinit();
        // The flag is set only after the base initialisation, since commands are refused while
        // voice flows and the sequence could not be sent.
        setflags(vmf_playing, true);
        return ok;
    }
    bool lineidleproc() override {
        ++turns;
        return vmodem_t::lineidleproc();
    }
};

TEST(ModemVoice, AWorkerWhoseVoiceFlowsSleepsOnItsQueue) {
    kvntest::modemkit_t kit;
    ASSERT_TRUE(kit.ok());
    auto modem = std::make_unique<voicedev_t>(kit.port());
    modem->setackperiod(period_t(5, itv_second));
    ASSERT_TRUE(modem->control(ctl_start, false));
    until(*modem, lec_message, lme_ready);
    std::uint32_t const before = modem->turns.load();
    // No event comes: the worker has nothing to do and turns at most once
    // or twice in the meantime, not round and round.
    EXPECT_FALSE(modem->awaitevent(period_t(300, itv_millisec)));
    // The difference is taken from a count read after the ready event, so turns made during the
    // start don't matter.
    EXPECT_LE(modem->turns.load() - before, 2u);
    ucard_t n = 0;
    ASSERT_TRUE(modem->ping(lid_vendor, lvalue_t(n)));
    // No command can go to the modem while the playing flag is set, so the ping is answered from
    // the identity read at the start. It also shows that a queued command wakes the sleeping
    // worker.
    EXPECT_TRUE(has(until(*modem, lec_message, lme_cmdend), lec_message, lme_pingok));
    ASSERT_TRUE(modem->control(ctl_stop, false));
    EXPECT_TRUE(modem->join(period_t(5, itv_second)));
}

namespace {

// A terminal whose modem lines the test sets: its query 12 answers whether
// CTS and DSR are not both on, as the serial port's does.
class linesterm_t : public terminal_t {
public:
    static constexpr typeid_t number = typeid_t(3412);
    // Static because the terminal is handed over as a temporary and the test keeps no access to
    // the object the modem ends up using.
    static inline std::atomic<bool> ctsdsr{true};
    typeid_t getvt() const override { return number; }
    bool isopened() const override { return open_; }
    bool open(std::uint32_t &, std::uint32_t &) override {
        open_ = true;
        return true;
    }
    bool close() override {
        open_ = false;
        return true;
    }
    bool read(void *, ucard_t & count) override {
        // Reports no data at once instead of waiting, so an idle step gets past the read.
        count = 0;
        return false;
    }
    bool ioctlget(std::uint32_t code, lvalue_t const & result) override {
        // The answer is inverted: true means that the lines are not both on.
        if (code != 12) return false;
        *static_cast<bool1_t *>(result.getas(tid_bool1)) = !ctsdsr.load();
        return true;
    }

private:
    bool open_ = false;
};

terminal_p makelines() {
    // The type is described once, on the first call, and the description is never freed. Naming
    // the terminal type as its base comes before the first object is wrapped.
    static auto * described = [] {
        auto * d = new kvntest::registeredof_t<linesterm_t>(linesterm_t::number, false, false);
        d->setbases({tid_terminal});
        return d;
    }();
    (void)described;
    return terminal_p(linesterm_t(), true);
}

}  // namespace

TEST(ModemReady, AModemWithoutCtsAndDsrIsWedged) {
    direct_t<> modem(9);
    // The attached terminal takes the place of a real port, so neither a simulator nor a worker is
    // needed and the idle step can be called directly.
    modem.attachterminal(makelines());
    ASSERT_TRUE(modem.stream().open(acc_read, 0));
    linesterm_t::ctsdsr = true;
    ASSERT_TRUE(modem.lineidleproc());
    EXPECT_FALSE(modem.getflags(vmodem_t::vmf_wedged));
    linesterm_t::ctsdsr = false;
    // The step returns true in both cases; the loss of the lines shows only in the wedged flag.
    ASSERT_TRUE(modem.lineidleproc());
    EXPECT_TRUE(modem.getflags(vmodem_t::vmf_wedged));
    // The state is shared by all objects of the class and outlives the test, so it is put back.
    linesterm_t::ctsdsr = true;
}
