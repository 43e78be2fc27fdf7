// The line vocabulary and the line device: the command and event lists, the
// tones, the numbering and the three answers of the public operations, and
// the worker loop with its messages, its waits and its end.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/system/adtthd.h"
#include "cti/ctildv.h"
#include "kvntest.h"
#include "kvnthread.h"
#include "support/datekit.h"
#include "support/textkit.h"
#include "wordkit.h"

using namespace kvn;

namespace {

using kvntest::patience;
using textkit::s8;
using wordkit::words;

// A device whose executor posts one event of its own and records the
// commands it ran; its opening can be made to fail.
class testdev_t : public linedev_t {
public:
    testdev_t() : linedev_t(0, 3) {}
    // The worker calls this class's overrides and writes ran and tinis, so it is halted here,
    // while those members still exist and the overrides are still in force. Leaving it to the base
    // destructor would be too late for both.
    ~testdev_t() noexcept(false) override { haltworker(); }

    // Set it before the start: the worker reads it when it opens the device. It is atomic because
    // the test's thread writes it and the worker's thread reads it.
    std::atomic<bool> initok{true};
    // Counts the closings. A run whose opening succeeded must end with 1, and one whose opening
    // failed must leave it at 0.
    std::atomic<int> tinis{0};
    std::vector<lineop_t> ran;  // written by the worker, read once it stopped

    using linedev_t::fetchhint;
    using linedev_t::getnextcmdno;

protected:
    bool linedevinit() override { return initok.load(); }
    void linedevtini() override { ++tinis; }
    // Runs on the worker's thread, between the begin and the end message of the command. A test
    // therefore sees the ring event framed by lme_cmdbeg and lme_cmdend.
    bool linedevproc(linecmdi_t const & id, variant_t const & args) override {
        ran.push_back(id.op);
        // The event carries the command's own identity and arguments, so a test can check what the
        // executor was given: queryreg(4) comes back as a ring whose data is the one word 4.
        postevent(makeevent(lec_device, lde_ring, id, args));
        return id.op != lop_flashcall;  // a flash ends the loop, as a failed executor does
    }
};

// The events up to and including the first of class cls and code code.
std::vector<lineevent_t> eventsuntil(linedev_t & dev, lineevecl_t cls, std::uint32_t code) {
    std::vector<lineevent_t> seen;
    for (;;) {
        if (!dev.awaitevent(patience)) {
            ADD_FAILURE() << "no event " << code << " of class " << cls;
            return seen;
        }
        lineevent_t e;
        // An await that succeeded is no promise that the fetch gets an event, so an empty fetch
        // goes back to waiting.
        if (!dev.fetchevent(e, true)) continue;
        seen.push_back(e);
        // Both are compared because codes repeat across the classes: 8 is a ring in the device
        // class and a packet control in the extension class.
        if (e.evclass == cls && e.code == code) return seen;
    }
}

}  // namespace

// ---- the list formats -----------------------------------------------------------------------

TEST(LineCommand, EncodesAndDecodesItsFourElements) {
    variant_t const args = words({7, 8});
    // The list holds the number, the operation, the word and the arguments, in this order. The
    // arguments stay one nested variant however many there are, so the count is 4 with two words
    // in them.
    variant_t const list = linedev_t::makecommand(41, lop_sync, 5, args);
    ASSERT_EQ(4u, list.getcount());
    EXPECT_EQ(tid_ucard, list.gettypeof(0));
    EXPECT_EQ(tid_xword, list.gettypeof(1));
    EXPECT_EQ(tid_xword, list.gettypeof(2));
    EXPECT_EQ(tid_variant, list.gettypeof(3));
    // The variables start with values other than the expected ones, so the checks below hold only
    // if the parse wrote them.
    lineop_t op = lop_none;
    std::uint32_t word = 0;
    variant_t back;
    EXPECT_EQ(41u, linedev_t::parsecommand(list, op, word, back));
    EXPECT_EQ(lop_sync, op);
    EXPECT_EQ(5u, word);
    EXPECT_TRUE(back == args);
    ucard_t number = 0;
    EXPECT_TRUE(linedev_t::isvalid(list, number));
    EXPECT_EQ(41u, number);
}

TEST(LineCommand, ValidationRefusesWhatIsNoCommand) {
    // Starts at a value that none of the lists carries, so the 1 checked further down must come
    // from the accepted list.
    ucard_t number = 99;
    // Operation 36 is the last there is.
    EXPECT_TRUE(linedev_t::isvalid(linedev_t::makecommand(1, lop_dialcall, 0, variant_t()), number));
    EXPECT_FALSE(linedev_t::isvalid(linedev_t::makecommand(2, lineop_t(37), 0, variant_t()), number));
    variant_t three = linedev_t::makecommand(3, lop_ping, 0, variant_t());
    // Cuts off the arguments. Even an operation that needs none must carry an empty variant as its
    // fourth element.
    three.setcount(3);
    EXPECT_FALSE(linedev_t::isvalid(three, number));
    variant_t wrongfirst;
    xword_t const w = 1;
    // Four elements, of which only the first has the wrong type: the number must be a ucard, not
    // an xword.
    wrongfirst.appendval(rvalue_t(w)).appendval(rvalue_t(w)).appendval(rvalue_t(w)).appendval(rvalue_t(variant_t()));
    EXPECT_FALSE(linedev_t::isvalid(wrongfirst, number));
    // Still the number of the one accepted list: the refused ones, two of them numbered 2 and 3,
    // did not write to it.
    EXPECT_EQ(1u, number);

    // A refused list never reaches the queue.
    linedev_t dev;
    ucard_t posted = 0;
    EXPECT_FALSE(dev.postcommand(three, posted));
    EXPECT_FALSE(dev.postcommand(wrongfirst, posted));
    variant_t taken;
    EXPECT_EQ(0u, posted);
}

TEST(LineEvent, TravelsThroughItsListUnchanged) {
    // The identity takes the operation last, after the word, while makecommand takes it second.
    linecmdi_t const id(77, 3, lop_makecall);
    lineevent_t const e = linedev_t::makeevent(lec_extension, lxe_pktctl, id, words({6}));
    variant_t list;
    ASSERT_TRUE(linedev_t::eve2vnt(e, list));
    ASSERT_EQ(6u, list.getcount());
    // The code comes first, then the data, then the command number as the only ucard. The three
    // words after it hold the class and the rest of the identity.
    typeid_t const types[] = {tid_xword, tid_variant, tid_ucard, tid_xword, tid_xword, tid_xword};
    for (std::uint32_t i = 0; i < 6; ++i) EXPECT_EQ(types[i], list.gettypeof(i)) << i;
    lineevent_t back;
    ASSERT_TRUE(linedev_t::vnt2eve(list, back));
    EXPECT_EQ(lxe_pktctl, back.code);
    EXPECT_EQ(lec_extension, back.evclass);
    EXPECT_EQ(id, back.cmd);
    EXPECT_TRUE(back.data == words({6}));

    lineevent_t const bare = linedev_t::makeevent(lec_message, lme_ready, linecmdi_t());
    ASSERT_TRUE(linedev_t::eve2vnt(bare, list));
    ASSERT_TRUE(linedev_t::vnt2eve(list, back));
    // back still held the word 6 from the first event, so this also shows that decoding an event
    // without data clears the old data.
    EXPECT_TRUE(back.data.isempty());
    EXPECT_EQ(linecmdi_t(), back.cmd);

    variant_t wrong = list;
    // A string where the code belongs. The decoder raises err_type here and does not merely return
    // false.
    wrong.setvalueat(0, rvalue_t(s8("no code")), false);
    EXPECT_RAISES(err_type, linedev_t::vnt2eve(wrong, back));
}

// ---- tones -------------------------------------------------------------------------------

TEST(Tone, AToneWithoutFrequencyIsASilence) {
    // A zero frequency counts as absent, and the one that remains moves to the first place: (0,
    // 1209) and (1209, 0) both give 1209, 0. With two arguments only the first is a frequency, and
    // a lone argument is none at all, so tone_t(250) is a silence.
    struct {
        tone_t tone;
        tone_t::kind_t kind;
        std::uint32_t first, second;
    } const cases[] = {
        {tone_t(0, 0, 500), tone_t::silence, 0, 0},
        {tone_t(0, 1209, 500), tone_t::single, 1209, 0},
        {tone_t(1209, 0, 500), tone_t::single, 1209, 0},
        {tone_t(941, 1336, 100), tone_t::dual, 941, 1336},
        {tone_t(0, 80), tone_t::silence, 0, 0},
        {tone_t(440, 80), tone_t::single, 440, 0},
        {tone_t(250), tone_t::silence, 0, 0},
        {tone_t::sample(), tone_t::silence, 0, 0},
    };
    for (auto const & c : cases) {
        EXPECT_EQ(c.kind, c.tone.getkind());
        std::uint32_t a = 9, b = 9;
        c.tone.getparams(a, b);
        EXPECT_EQ(c.first, a);
        EXPECT_EQ(c.second, b);
    }
    EXPECT_EQ(500u, tone_t(0, 0, 500).getduration());
    EXPECT_TRUE(tone_t(0, 1209, 500) == tone_t(1209, 0, 500));
}

TEST(Tone, OrdersByKindThenFrequenciesNeverByDuration) {
    EXPECT_TRUE(tone_t(941, 1336, 100) == tone_t(941, 1336, 200));
    // The first frequencies are equal, so the second decides: 1336 comes before 1477.
    EXPECT_TRUE(tone_t(941, 1336, 100).comparewith(tone_t(941, 1477, 100)).lt());
    tone_t digit;
    digit.setdigit('5', 1, 0);
    // dual < digit < single < silence
    EXPECT_TRUE(tone_t(941, 1336, 100).comparewith(digit).lt());
    EXPECT_TRUE(digit.comparewith(tone_t(440, 0)).lt());
    EXPECT_TRUE(tone_t(440, 0).comparewith(tone_t(0)).lt());

    // Index 1 picks the 5 from "x5". Widening the string to two bytes a character keeps the code
    // but changes the width, and the width takes part in the comparison, so the two digits differ.
    // Index 2 is just past the end and raises err_index.
    string_t const narrow = s8("x5");
    string_t wide;
    ASSERT_TRUE(narrow.widen(2, wide));
    tone_t const one(narrow, 1, 0), two(wide, 1, 0);
    std::uint32_t code = 0, width = 0;
    two.getparams(code, width);
    EXPECT_EQ(std::uint32_t('5'), code);
    EXPECT_EQ(2u, width);
    EXPECT_TRUE(one == digit);
    EXPECT_FALSE(one == two);
    EXPECT_RAISES(err_index, tone_t(narrow, 2, 0));
}

// ---- the public operations -------------------------------------------------------------------

TEST(LineDevice, TheResultVariableDecidesWhatHappens) {
    linedev_t dev;
    // The type of the variable chooses: a bool1 asks whether the operation is supported, a variant
    // receives the built command, and a ucard has the command posted and receives its number.
    bool1_t can = false;
    ASSERT_TRUE(dev.ping(lid_vendor, lvalue_t(can)));
    EXPECT_TRUE(can);
    variant_t built;
    ASSERT_TRUE(dev.sync(5, 0, lvalue_t(built)));
    ucard_t number = 0;
    // Asking consumed no number; building consumed number 1, posting takes 2.
    ASSERT_TRUE(linedev_t::isvalid(built, number));
    EXPECT_EQ(1u, number);
    ucard_t posted = 0;
    ASSERT_TRUE(dev.queryreg(7, lvalue_t(posted)));
    EXPECT_EQ(2u, posted);
    std::uint32_t other = 0;
    // A word4 is none of the three accepted types, so the call returns false.
    EXPECT_FALSE(dev.dropcall(lvalue_t(&other, tid_word4)));
    // A built command posts later with the number it was built with.
    ASSERT_TRUE(dev.postcommand(built, posted));
    // The number comes from the list and not from the counter, so command 1 is posted after
    // command 2 here.
    EXPECT_EQ(1u, posted);

    // The arguments of each operation, in the layout of the vocabulary.
    dlist_t tones(tid_tone, 1, 4, false);
    tones.addtail(rvalue_t(tone_t(440, 480, 500)), 0);
    variant_t made;
    ASSERT_TRUE(dev.makecall(1, 2, 3, s8("5551234"), lvalue_t(made)));
    variant_t args;
    lineop_t op = lop_none;
    std::uint32_t word = 9;
    linedev_t::parsecommand(made, op, word, args);
    EXPECT_EQ(lop_makecall, op);
    // word was set to 9 above, so the 0 was written by the parse.
    EXPECT_EQ(0u, word);
    ASSERT_EQ(4u, args.getcount());
    EXPECT_EQ(tid_string, args.gettypeof(3));
    ASSERT_TRUE(dev.sendtones(tones, lvalue_t(made)));
    linedev_t::parsecommand(made, op, word, args);
    // The tones travel as one list in a single argument; they are not spread over several.
    EXPECT_EQ(tid_dlist, args.gettypeof(0));
    ASSERT_TRUE(dev.resetgain(lvo_output, 50, true, lvalue_t(made)));
    linedev_t::parsecommand(made, op, word, args);
    EXPECT_EQ(tid_bool1, args.gettypeof(2));
    ASSERT_TRUE(dev.select(ucard_t(7), lvalue_t(made)));
    linedev_t::parsecommand(made, op, word, args);
    EXPECT_EQ(tid_ucard, args.gettypeof(0));
}

TEST(LineDevice, CommandsFromTwoThreadsGetDistinctConsecutiveNumbers) {
    linedev_t dev;
    std::uint32_t const each = kvntest::scaled(400);
    std::vector<ucard_t> a, b;
    // Each thread fills its own vector, so no lock is needed, and the vectors are read only after
    // both joins.
    auto post = [&dev, each](std::vector<ucard_t> & into) {
        for (std::uint32_t i = 0; i < each; ++i) {
            ucard_t n = 0;
            if (dev.ping(lid_none, lvalue_t(n))) into.push_back(n);
        }
    };
    kvntest::threadrun_t one([&] { post(a); }), two([&] { post(b); });
    ASSERT_TRUE(one.start());
    ASSERT_TRUE(two.start());
    one.join();
    two.join();
    std::set<ucard_t> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    // A number given twice would collapse in the set. With a smallest of 1 and a largest equal to
    // the count, there is no gap either: 800 distinct numbers from 1 to 800 must be all of them.
    ASSERT_EQ(2u * each, all.size());
    EXPECT_EQ(1u, *all.begin());
    EXPECT_EQ(ucard_t(2 * each), *all.rbegin());
}

TEST(LineDevice, HintsAreRequestsAndFetchingCanBeAsked) {
    testdev_t dev;
    lineevent_t e;
    // No worker has run, so the queue is empty.
    EXPECT_FALSE(dev.fetchevent(e, true));
    // Only the request class is accepted as a hint; a device event is refused.
    EXPECT_FALSE(dev.posthint(linedev_t::makeevent(lec_device, lde_ring, linecmdi_t())));
    lineevent_t const ask = linedev_t::makeevent(lec_request, lre_yesno, linecmdi_t(5, 0, lop_makecall));
    ASSERT_TRUE(dev.posthint(ask));
    ASSERT_TRUE(dev.fetchhint(e, true));
    EXPECT_EQ(linecmdi_t(5, 0, lop_makecall), e.cmd);
    // The fetch above took the hint off its queue.
    EXPECT_FALSE(dev.fetchhint(e, true));
}

// ---- the worker -------------------------------------------------------------------------------

TEST(LineWorker, FramesEachCommandAndReportsReadyWithItsIdentity) {
    testdev_t dev;
    ASSERT_TRUE(dev.control(ctl_start, false));
    std::vector<lineevent_t> first = eventsuntil(dev, lec_message, lme_ready);
    // With nothing queued the worker runs no command, so its first event is the ready, and it
    // carries an empty identity.
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ(linecmdi_t(), first[0].cmd);

    ucard_t number = 0;
    ASSERT_TRUE(dev.queryreg(4, lvalue_t(number)));
    std::vector<lineevent_t> seen = eventsuntil(dev, lec_message, lme_ready);
    // One command gives four events: begin, the executor's ring, end, and the ready once the queue
    // is empty again. The ready bears the identity of the last command, so all four carry the same
    // one.
    ASSERT_EQ(4u, seen.size());
    linecmdi_t const id(number, 0, lop_queryreg);
    EXPECT_EQ(lme_cmdbeg, seen[0].code);
    EXPECT_EQ(lde_ring, seen[1].code);
    EXPECT_EQ(lec_device, seen[1].evclass);
    EXPECT_TRUE(seen[1].data == words({4}));
    EXPECT_EQ(lme_cmdend, seen[2].code);
    for (lineevent_t const & e : seen) EXPECT_EQ(id, e.cmd);

    ASSERT_TRUE(dev.control(ctl_stop, false));
    // The join must come before ran is read, because the worker writes that vector without a lock.
    EXPECT_TRUE(dev.join(patience));
    EXPECT_EQ(1, dev.tinis.load());
    ASSERT_EQ(1u, dev.ran.size());
}

TEST(LineWorker, AnIdleWorkerWakesForACommandAndForAStop) {
    testdev_t dev;
    // Any control's acknowledgement comes well before the idle sleep of 10
    // seconds would end.
    dev.setackperiod(period_t(5, itv_second));
    ASSERT_TRUE(dev.control(ctl_start, false));
    // Waiting for the ready shows that the worker has emptied its queue and is about to go idle,
    // which is the state the ping has to wake it from.
    eventsuntil(dev, lec_message, lme_ready);
    ucard_t number = 0;
    ASSERT_TRUE(dev.ping(lid_none, lvalue_t(number)));
    lineevent_t e;
    ASSERT_TRUE(dev.fetchevent(e, false));
    EXPECT_EQ(lme_cmdbeg, e.code);
    eventsuntil(dev, lec_message, lme_ready);
    EXPECT_TRUE(dev.control(ctl_stop, false));
    EXPECT_TRUE(dev.join(patience));
}

TEST(LineWorker, AWorkerThatCannotOpenItsHardwareEndsAtOnce) {
    testdev_t dev;
    dev.initok = false;
    EXPECT_FALSE(dev.control(ctl_start, false));
    EXPECT_TRUE(dev.join(patience));
    lineevent_t e;
    // Not even a ready was posted, as the worker ended before its loop.
    EXPECT_FALSE(dev.fetchevent(e, true));
    EXPECT_EQ(0, dev.tinis.load());
}

TEST(LineWorker, AnExecutorThatFailsEndsTheLoopWithoutItsEndMessage) {
    testdev_t dev;
    ASSERT_TRUE(dev.control(ctl_start, false));
    eventsuntil(dev, lec_message, lme_ready);
    ucard_t number = 0;
    ASSERT_TRUE(dev.flashcall(0, lvalue_t(number)));
    // No stop was sent: the loop ended by itself when the executor returned false.
    ASSERT_TRUE(dev.join(patience));
    std::vector<std::uint32_t> codes;
    lineevent_t e;
    while (dev.fetchevent(e, true)) codes.push_back(e.code);
    // The queue is drained after the join, so nothing can follow. Neither the end message nor a
    // ready comes after the failed command, yet the device is still closed once.
    EXPECT_EQ((std::vector<std::uint32_t>{lme_cmdbeg, lde_ring}), codes);
    EXPECT_EQ(1, dev.tinis.load());

    // The base device, run as a worker, stops at its first command.
    linedev_t plain;
    ASSERT_TRUE(plain.control(ctl_start, false));
    ASSERT_TRUE(plain.ping(lid_none, lvalue_t(number)));
    EXPECT_TRUE(plain.join(patience));
}

TEST(LineWorker, QueuedCommandsSurviveARestartAndNumberingGoesOn) {
    testdev_t dev;
    ucard_t a = 0, b = 0;
    ASSERT_TRUE(dev.ping(lid_none, lvalue_t(a)));
    ASSERT_TRUE(dev.ping(lid_none, lvalue_t(b)));
    EXPECT_EQ(a + 1, b);
    ASSERT_TRUE(dev.control(ctl_start, false));
    std::vector<lineevent_t> seen = eventsuntil(dev, lec_message, lme_ready);
    // Both ran before the first ready.
    ASSERT_EQ(7u, seen.size());
    // The seven are three events for each of the two commands and one ready, which carries the
    // identity of the later command.
    EXPECT_EQ(b, seen.back().cmd.cmdno);
    ASSERT_TRUE(dev.control(ctl_stop, false));
    ASSERT_TRUE(dev.join(patience));
    // Starting, running and stopping used up no numbers: after commands 1 and 2 the next is 3.
    EXPECT_EQ(b + 1, dev.getnextcmdno());
}
