// The wave device: the list forms of its records, the command lists that
// its public operations build and that it refuses, and the worker loop with
// its messages.
#include "cti/ctiwav.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "adt/types/adtsys.h"
#include "kvntest.h"
#include "support/datekit.h"
#include "wordkit.h"

using namespace kvn;

namespace {

using wordkit::wordat;
using wordkit::words;

// Fetches element i into a variant of its own, so that a list nested in another can be handed to a
// converter.
variant_t vntat(variant_t const & list, std::uint32_t i) {
    variant_t v;
    list.getvalueat(i, lvalue_t(v), false);
    return v;
}

using kvntest::patience;

waveformat_t wavmono8() {
    waveformat_t f;
    f.codec = wcd_pcm;
    f.channels = 1;
    f.chanlist = words({4});
    f.validbits = f.bits = 8;
    f.rate = 8000;
    f.align = 1;
    f.avgbytes = 8000;
    return f;
}

// Builds an identity from bare numbers; nothing is opened. The handles in these tests are marks to
// recognise again, not real devices.
waveid_t device(std::uintptr_t handle, std::uint32_t number, wavetype_t type) {
    waveid_t id;
    id.handle = handle;
    id.devno = number;
    id.type = type;
    return id;
}

// A device whose executor records what it ran and fails on a close.
class wavetestdev_t : public wavedev_t {
public:
    wavetestdev_t() : wavedev_t(0, 2) {}
    // The worker calls the overrides below and writes ran, so it must be halted here, before this
    // class's members are destroyed. The base destructor would be too late. noexcept(false) is
    // needed because a destructor is otherwise noexcept and an exception from it would end the
    // program.
    ~wavetestdev_t() noexcept(false) override { haltworker(); }

    // Atomic because the worker counts while the test thread may read.
    std::atomic<int> tinis{0};
    std::vector<wavecmd_t> ran;  // written by the worker, read once it stopped

protected:
    void wavedevtini() override { ++tinis; }
    // Refuses one operation, querypitch, to give the tests something that the device cannot do.
    bool wavedevcheck(waveop_t op, std::uint32_t) override { return op != wop_querypitch; }
    // Sends the arguments back as the event's data, so a test can check that they arrived
    // unchanged. The success is posted before the return: a close is thus still reported although
    // its false ends the worker loop.
    bool wavedevproc(wavecmd_t const & id, variant_t const & args) override {
        ran.push_back(id);
        postevent(makeevent(wme_cmdsucc, id, args));
        return id.cmd.op != wop_close;
    }
};

}  // namespace

TEST(WaveLists, OpenBuildsOperationThreeWithModeAndFormat) {
    wavetestdev_t dev;
    variant_t command;
    waveid_t const out = device(0x1234, 1, wvt_output);
    ASSERT_TRUE(dev.open(wavebody_t::open_direct, wavmono8(), out, lvalue_t(command)));
    // The command number comes first, the device list fourth and the arguments last.
    ASSERT_EQ(5u, command.getcount());
    waveop_t op = wop_none;
    // Set to 9 so that the 0 expected below proves parsecommand wrote it.
    std::uint32_t word = 9;
    waveid_t dev2;
    variant_t args;
    // parsecommand returns the command number, 1 for the first command of a new device.
    EXPECT_EQ(1u, wavedev_t::parsecommand(command, op, word, dev2, args));
    EXPECT_EQ(wop_open, op);
    EXPECT_EQ(0u, word);
    EXPECT_EQ(0x1234u, dev2.handle);
    EXPECT_EQ(1u, dev2.devno);
    EXPECT_EQ(wvt_output, dev2.type);
    ASSERT_EQ(2u, args.getcount());
    // An open has two arguments: the mode, and the format as a nested list that vnt2fmt must turn
    // back.
    EXPECT_EQ(wavebody_t::open_direct, wordat(args, 0));
    waveformat_t back;
    ASSERT_TRUE(wavedev_t::vnt2fmt(vntat(args, 1), back));
    EXPECT_EQ(8000u, back.rate);
    EXPECT_EQ(1u, back.channels);
    EXPECT_EQ(1u, back.chanlist.getcount());
    EXPECT_EQ(4u, wordat(back.chanlist, 0));
    // Numbers go on from one command to the next, whatever the answer.
    ucard_t number = 0;
    ASSERT_TRUE(dev.close(out, lvalue_t(number)));
    EXPECT_EQ(2u, number);
}

TEST(WaveLists, QueryDevicesCarriesOnlyTheType) {
    wavetestdev_t dev;
    variant_t command;
    ASSERT_TRUE(dev.querydevices(wvt_aux, lvalue_t(command)));
    waveop_t op = wop_none;
    std::uint32_t word = 0;
    // Filled with values that differ from the expected ones in all three fields, so a field that
    // parsecommand left alone would show.
    waveid_t id = device(7, 7, wvt_input);
    variant_t args;
    wavedev_t::parsecommand(command, op, word, id, args);
    EXPECT_EQ(wop_querydevices, op);
    EXPECT_EQ(0u, id.handle);
    EXPECT_EQ(0u, id.devno);
    EXPECT_EQ(wvt_aux, id.type);
    EXPECT_EQ(0u, args.getcount());
}

TEST(WaveLists, TheResultTypeChoosesTheAnswer) {
    wavetestdev_t dev;
    // Starts as true, so the false must have been written by the call. Asked with a bool1_t the
    // call itself succeeds; the answer, taken from wavedevcheck, is in the variable.
    bool1_t can = true;
    ASSERT_TRUE(dev.querypitch(device(1, 0, wvt_output), lvalue_t(can)));
    EXPECT_FALSE(bool(can));
    ucard_t number = 0;
    // With a ucard_t the same operation would be posted, and since the device does not support it
    // the call fails.
    EXPECT_FALSE(dev.querypitch(device(1, 0, wvt_output), lvalue_t(number)));
    // An xword_t is none of the result types used here (variant_t, ucard_t, bool1_t), so even a
    // ping, which the device supports, is refused.
    xword_t other = 0;
    EXPECT_FALSE(dev.ping(1, lvalue_t(other)));
}

TEST(WaveLists, CommandListsOfTheWrongShapeAreRefused) {
    struct row_t {
        char const * what;
        variant_t list;
        bool valid;
    };
    auto command = [&](std::uint32_t op) {
        return wavedev_t::makecommand(5, waveop_t(op), 0, device(0, 0, wvt_output), variant_t());
    };
    variant_t shortlist = command(1);
    // Leaves four of the five elements: the argument list is gone.
    shortlist.removetail(1);
    variant_t baddev;
    // Five elements with a valid operation; the one thing wrong is the device list, two words
    // where three are needed.
    baddev.appendval(rvalue_t(ucard_t(5))).appendval(rvalue_t(xword_t(1))).appendval(rvalue_t(xword_t(0)));
    baddev.appendval(rvalue_t(words({1, 2}))).appendval(rvalue_t(variant_t()));
    // Operations 21 and 22 lie on either side of the upper limit.
    std::vector<row_t> const rows = {
        {"the last operation", command(21), true},
        {"operation 22", command(22), false},
        {"four elements", shortlist, false},
        {"a device list of two words", baddev, false},
    };
    wavetestdev_t wave;
    for (row_t const & row : rows) {
        ucard_t number = 0;
        EXPECT_EQ(row.valid, wavedev_t::isvalid(row.list, number)) << row.what;
        // postcommand must judge as isvalid does. The worker is not started, so the accepted list
        // is queued and not run.
        EXPECT_EQ(row.valid, wave.postcommand(row.list, number)) << row.what;
    }
}

TEST(WaveLists, CapabilitiesKeepTheirShapeByDeviceType) {
    wavecap_t cap;
    cap.manufacturer = 1;
    cap.product = 2;
    cap.version = 3;
    cap.flags = wcf_volume;
    cap.id = device(0, 0, wvt_aux);
    cap.name = strhdl_t::init("aux", 1, 0);
    cap.channels = 2;
    cap.formats = 0xF;
    variant_t list;
    ASSERT_TRUE(wavedev_t::cap2vnt(cap, list));
    // An auxiliary device's list stops after six elements. Channels and formats are not carried,
    // which is why back.channels is still 0 below although cap.channels is 2.
    EXPECT_EQ(6u, list.getcount());
    wavecap_t back;
    ASSERT_TRUE(wavedev_t::vnt2cap(list, back));
    EXPECT_EQ(3u, back.version);
    EXPECT_EQ(wvt_aux, back.id.type);
    EXPECT_EQ(0u, back.channels);

    cap.id.type = wvt_input;
    ASSERT_TRUE(wavedev_t::cap2vnt(cap, list));
    // The same record as an input: the six elements and then channels and formats.
    ASSERT_EQ(8u, list.getcount());
    ASSERT_TRUE(wavedev_t::vnt2cap(list, back));
    EXPECT_EQ(2u, back.channels);
    EXPECT_EQ(0xFu, back.formats);
    // An input list cut to six elements lacks its channels and formats.
    list.removetail(2);
    EXPECT_FALSE(wavedev_t::vnt2cap(list, back));

    // Not a device type. This raises err_range, whereas a list of the wrong length above is
    // answered with false.
    cap.id.type = wavetype_t(3);
    EXPECT_RAISES(err_range, wavedev_t::cap2vnt(cap, list));
}

TEST(WaveLists, PositionsTurnIntoListsOfTheirKind) {
    wavepos_t smpte;
    smpte.kind = wpk_smpte;
    std::uint8_t const parts[5] = {1, 2, 3, 4, 25};
    for (int i = 0; i < 5; ++i) smpte.smpte[i] = parts[i];
    variant_t list;
    ASSERT_TRUE(wavedev_t::pos2vnt(smpte, list));
    // The kind and five parts. The loop starts at 1 because element 0 is the kind, and checks that
    // the parts are single bytes.
    ASSERT_EQ(6u, list.getcount());
    for (std::uint32_t i = 1; i < 6; ++i) EXPECT_EQ(tid_word1, list.gettypeof(i));
    wavepos_t back;
    ASSERT_TRUE(wavedev_t::vnt2pos(list, back));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(parts[i], back.smpte[i]);

    wavepos_t bytes;
    bytes.kind = wpk_bytes;
    bytes.value = 4000;
    // Reuses the list of six; it must come out with two elements, the kind and one value.
    ASSERT_TRUE(wavedev_t::pos2vnt(bytes, list));
    EXPECT_EQ(2u, list.getcount());
    ASSERT_TRUE(wavedev_t::vnt2pos(list, back));
    EXPECT_EQ(4000u, back.value);

    EXPECT_FALSE(wavedev_t::vnt2pos(words({3, 1, 2, 3, 4, 5}), back));  // SMPTE parts as words
    // An unknown kind raises in both directions, unlike the list above, whose kind is known and
    // whose parts have the wrong type.
    bytes.kind = 7;
    EXPECT_RAISES(err_range, wavedev_t::pos2vnt(bytes, list));
    EXPECT_RAISES(err_range, wavedev_t::vnt2pos(words({0, 1}), back));
}

TEST(WaveLists, EventsTravelWithoutTheirDevice) {
    wavecmd_t id;
    id.cmd.cmdno = 9;
    id.cmd.word = 3;
    id.cmd.op = wop_copyin;
    id.id = device(0x55, 1, wvt_input);
    variant_t list;
    ASSERT_TRUE(wavedev_t::eve2vnt(wavedev_t::makeevent(wme_cmdsucc, id, words({1})), list));
    EXPECT_EQ(6u, list.getcount());
    waveevent_t back;
    // Given a device beforehand: the event list carries none, so vnt2eve must leave this one in
    // place, and handle 0x77 is expected below and not 0x55.
    back.cmd.id = device(0x77, 2, wvt_output);
    ASSERT_TRUE(wavedev_t::vnt2eve(list, back));
    EXPECT_EQ(wme_cmdsucc, back.code);
    EXPECT_EQ(9u, back.cmd.cmd.cmdno);
    EXPECT_EQ(3u, back.cmd.cmd.word);
    EXPECT_EQ(std::uint32_t(wop_copyin), back.cmd.cmd.op);
    EXPECT_EQ(0x77u, back.cmd.id.handle);
    EXPECT_RAISES(err_type, wavedev_t::vnt2eve(words({1, 2}), back));
}

TEST(WaveWorker, RunsCommandsBetweenBeginAndEndAndStopsOnAFalseExecutor) {
    wavetestdev_t dev;
    ucard_t ping = 0, close = 0;
    // Both commands are queued before the worker starts, so it finds work at once and the first
    // event is a begin, not wme_ready.
    ASSERT_TRUE(dev.ping(42, lvalue_t(ping)));
    waveid_t const in = device(3, 0, wvt_input);
    ASSERT_TRUE(dev.close(in, lvalue_t(close)));
    ASSERT_TRUE(dev.control(ctl_start, false));
    std::vector<waveevent_t> seen;
    // Five events are begin, success and end of the ping, then begin and success of the close.
    // What might follow them is not checked.
    while (seen.size() < 5 && dev.awaitevent(patience)) {
        waveevent_t e;
        ASSERT_TRUE(dev.fetchevent(e, true));
        seen.push_back(e);
    }
    ASSERT_EQ(5u, seen.size());
    std::uint32_t const codes[5] = {wme_cmdbeg, wme_cmdsucc, wme_cmdend, wme_cmdbeg, wme_cmdsucc};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(codes[i], seen[i].code) << i;
        EXPECT_EQ(std::uint32_t(wec_message), std::uint32_t(seen[i].evclass));
    }
    EXPECT_EQ(ping, seen[0].cmd.cmd.cmdno);
    // The test executor returns the arguments as data, so the ping's 42 comes back here.
    EXPECT_EQ(42u, wordat(seen[1].data, 0));
    EXPECT_EQ(close, seen[4].cmd.cmd.cmdno);
    // The close's executor answered false: the loop ended, its end ran.
    EXPECT_TRUE(dev.join(patience));
    EXPECT_EQ(1, dev.tinis.load());
    // ran has no lock; reading it is sound because the join above has ended the worker that wrote
    // it.
    ASSERT_EQ(2u, dev.ran.size());
    EXPECT_EQ(3u, dev.ran[1].id.handle);
    EXPECT_EQ(wvt_input, dev.ran[1].id.type);
}

TEST(WaveWorker, AnIdleWorkerSaysReadyOnceAndWakesForACommand) {
    wavetestdev_t dev;
    // Started with an empty queue, so the first event must be wme_ready.
    ASSERT_TRUE(dev.control(ctl_start, false));
    waveevent_t e;
    ASSERT_TRUE(dev.awaitevent(patience));
    ASSERT_TRUE(dev.fetchevent(e, true));
    EXPECT_EQ(wme_ready, e.code);
    // The worker sleeps on its wake-up, far longer than this test waits: the
    // post must wake it.
    ucard_t number = 0;
    ASSERT_TRUE(dev.sync(1, 0, lvalue_t(number)));
    ASSERT_TRUE(dev.awaitevent(patience));
    ASSERT_TRUE(dev.fetchevent(e, true));
    // The very next event is the begin of the sync: a second wme_ready in between would fail here.
    EXPECT_EQ(wme_cmdbeg, e.code);
    EXPECT_EQ(number, e.cmd.cmd.cmdno);
    // No executor answered false in this test, so the loop has to be stopped from outside before
    // the join.
    EXPECT_TRUE(dev.control(ctl_stop, false));
    EXPECT_TRUE(dev.join(patience));
}
