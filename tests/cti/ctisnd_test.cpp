// The sound device on the virtual wave devices: the answers of its
// executors, opens that the format refuses, the volume selectors, buffers
// that are reported with the command that queued them once done, a close
// with buffers out, commands whose arguments do not fit, and an end that
// does not hang on a stopped device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cti/ctiwav.h"
#include "filekit.h"
#include "kvntest.h"
#include "posix/osbody.h"
#include "support/datekit.h"
#include "wordkit.h"

using namespace kvn;

namespace {

using kvntest::patience;
using wordkit::wordat;
using wordkit::words;

// 8 kHz mono, 8 bits: 80 bytes are 10 ms.
waveformat_t mono8() {
    // The figures agree with each other: one channel and one entry in the channel list, align = 1
    // * 8 / 8 = 1, avgbytes = 8000 * 1 = 8000. Tests that want a refused format spoil one of
    // these.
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

// Environment variables removed before and after each test, so that a file set for one test does
// not reach the next.
char const * const settings[] = {"QORVTEL_WAVEOUT0", "QORVTEL_WAVEIN0", "QORVTEL_WAVEREC0"};

// The device answers through one event queue, and the helpers here read it destructively: events
// of other commands met on the way are thrown away. Outcomes must therefore be asked for in the
// order the worker reports them.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (char const * v : settings) os::envunset(v);
    }
    // Stops and joins the worker just when start() ran and the test has not stopped it itself. The
    // variables go last, once the worker has been joined.
    void TearDown() override {
        if (started) {
            EXPECT_TRUE(dev.control(ctl_stop, false));
            EXPECT_TRUE(dev.join(patience));
        }
        for (char const * v : settings) os::envunset(v);
    }
    // An ASSERT that fails here leaves this helper alone, not the test body; started then stays
    // false and TearDown does not join a worker that never ran.
    void start() {
        ASSERT_TRUE(dev.control(ctl_start, false));
        started = true;
    }
    std::string path(std::string const & name) const { return dir.path() + "/" + name; }

    // The events of command number, up to and including the first of code
    // last; the worker's own begin and end messages left out.
    std::vector<waveevent_t> until(ucard_t number, std::uint32_t last) {
        std::vector<waveevent_t> got;
        // Each wait is bounded by patience, so a missing event ends in the failure below and not
        // in a hang.
        while (dev.awaitevent(patience)) {
            waveevent_t e;
            if (!dev.fetchevent(e, true)) break;
            if (e.cmd.cmd.cmdno != number) continue;
            bool const worker = e.code == wme_cmdbeg || e.code == wme_cmdend || e.code == wme_ready;
            // A worker message is kept when it is the very one waited for; that is how run() can
            // wait for wme_cmdend.
            if (worker && e.code != last) continue;
            got.push_back(e);
            if (e.code == last) return got;
        }
        ADD_FAILURE() << "no event " << last << " for command " << number;
        return got;
    }
    // The one outcome (7 or 8) of command number, with its data.
    waveevent_t outcome(ucard_t number) {
        for (waveevent_t const & e : until(number, ~0u))
            if (e.code == wme_cmdsucc || e.code == wme_cmdfail || e.code == wme_unkcmd) return e;
        return waveevent_t();
    }
    // The messages of a command up to its end, the end left out.
    std::vector<waveevent_t> run(ucard_t number) {
        std::vector<waveevent_t> got = until(number, wme_cmdend);
        // The end is the last element kept. The check matters because until() returns an empty
        // list when it runs out of time with nothing collected.
        if (!got.empty()) got.pop_back();
        return got;
    }
    // Opens a device of type; its identity with the handle the open gave.
    waveid_t open(wavetype_t type, waveformat_t const & f = mono8()) {
        waveid_t id;
        id.type = type;
        ucard_t n = 0;
        // EXPECT and not ASSERT: gtest's fatal macros return without a value and do not compile in
        // a function that returns one.
        EXPECT_TRUE(dev.open(0, f, id, lvalue_t(n)));
        waveevent_t const e = firstof(n, {wme_cmdsucc, wme_cmdfail});
        EXPECT_EQ(std::uint32_t(wme_cmdsucc), e.code);
        variant_t opened;
        // A successful open carries one element, itself a list of three that describes the device.
        // Both counts are checked first, so an open that failed leaves id as it was and the handle
        // check below reports it.
        if (e.data.getcount() == 1) e.data.getvalueat(0, lvalue_t(opened), false);
        if (opened.getcount() == 3) wavedev_t::vnt2dev(opened, id);
        EXPECT_NE(0u, id.handle);
        return id;
    }
    // Like until(), but stops at the first of several codes and drops what came before it. The
    // command's later events, such as its end, stay queued; the next call skips them because their
    // number differs.
    waveevent_t firstof(ucard_t number, std::initializer_list<std::uint32_t> codes) {
        while (dev.awaitevent(patience)) {
            waveevent_t e;
            if (!dev.fetchevent(e, true)) break;
            if (e.cmd.cmd.cmdno != number) continue;
            for (std::uint32_t c : codes)
                if (e.code == c) return e;
        }
        ADD_FAILURE() << "no outcome for command " << number;
        return waveevent_t();
    }
    // Closes a device the test opened: true when the close succeeded.
    bool closed(waveid_t const & id) {
        ucard_t n = 0;
        // When the post is refused there is no outcome to wait for, and the && skips the wait.
        return dev.close(id, lvalue_t(n)) && result(n) == wme_cmdsucc;
    }
    // Includes wme_unkcmd, so an unsupported operation is answered at once and not after a
    // timeout.
    std::uint32_t result(ucard_t number) { return firstof(number, {wme_cmdsucc, wme_cmdfail, wme_unkcmd}).code; }

    // Declared before the device, hence destroyed after it: the folder still exists while the
    // device goes down.
    kvntest::tempdir_t dir;
    // Held by pointer: the device's destructor may raise, the fixture's may not.
    std::unique_ptr<sounddev_t> owned = std::make_unique<sounddev_t>(0, 0);
    // Bound to *owned, so it must stay declared after it; members are initialised in the order of
    // declaration.
    sounddev_t & dev = *owned;
    bool started = false;
};

}  // namespace

TEST_F(SoundTest, PingAndSyncAnswerThenSucceed) {
    start();
    ucard_t ping = 0, sync = 0;
    ASSERT_TRUE(dev.ping(77, lvalue_t(ping)));
    ASSERT_TRUE(dev.sync(5, 3, lvalue_t(sync)));
    // The ping was posted first and is read first. Asking for the sync first would discard the
    // ping's two events.
    std::vector<waveevent_t> got = until(ping, wme_cmdsucc);
    // The answer and the success; until() has left out the begin message.
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(std::uint32_t(wme_pingok), got[0].code);
    EXPECT_EQ(77u, wordat(got[0].data, 0));
    got = until(sync, wme_cmdsucc);
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(std::uint32_t(wme_syncok), got[0].code);
    EXPECT_EQ(5u, wordat(got[0].data, 0));
    EXPECT_EQ(3u, wordat(got[0].data, 1));
}

TEST_F(SoundTest, OpensOnlyFormatsThatHoldTogether) {
    start();
    struct row_t {
        char const * what;
        std::uint32_t codec;
        std::uint32_t channels;
        std::uint32_t expected;
    };
    // Each row changes codec and channels alone. The channel list keeps its single entry, so 2
    // channels contradict it, while 1 channel with wcd_pcm matches.
    row_t const rows[] = {
        {"a channel count the list does not match", wcd_pcm, 2, wme_cmdfail},
        {"sample kind 0", 0, 1, wme_cmdfail},
        {"sample kind 6", 6, 1, wme_cmdfail},
        {"mono PCM", wcd_pcm, 1, wme_cmdsucc},
    };
    for (row_t const & row : rows) {
        waveformat_t f = mono8();
        f.codec = row.codec;
        f.channels = row.channels;
        // A fresh identity in each round, so that the handle of an earlier open cannot satisfy the
        // check below.
        waveid_t id;
        id.type = wvt_output;
        ucard_t n = 0;
        ASSERT_TRUE(dev.open(0, f, id, lvalue_t(n)));
        waveevent_t const e = firstof(n, {wme_cmdsucc, wme_cmdfail});
        EXPECT_EQ(row.expected, e.code) << row.what;
        if (e.code != wme_cmdsucc) continue;
        // The success hands back the opened device, which closes.
        variant_t opened;
        e.data.getvalueat(0, lvalue_t(opened), false);
        wavedev_t::vnt2dev(opened, id);
        EXPECT_NE(0u, id.handle);
        ASSERT_TRUE(dev.close(id, lvalue_t(n)));
        EXPECT_EQ(std::uint32_t(wme_cmdsucc), result(n));
    }
    // A format list of the wrong shape fails the open too.
    variant_t command;
    waveid_t out;
    out.type = wvt_output;
    ASSERT_TRUE(dev.open(0, mono8(), out, lvalue_t(command)));
    // Element 4 of a command is its argument list, for an open the mode and then the format list.
    // Here the mode 0 stays valid and a plain word 1 stands where the format should be.
    variant_t args = words({0, 1});
    command.setvalueat(4, rvalue_t(args), false);
    ucard_t n = 0;
    ASSERT_TRUE(dev.postcommand(command, n));
    EXPECT_EQ(std::uint32_t(wme_cmdfail), result(n));
}

TEST_F(SoundTest, VolumeNeedsAnOutputOrAuxiliaryDeviceAndAChannelSelector) {
    start();
    waveid_t const in = open(wvt_input);
    waveid_t const out = open(wvt_output);
    ucard_t n = 0;
    ASSERT_TRUE(dev.queryvol(wavebody_t::chan_left, in, lvalue_t(n)));
    EXPECT_EQ(std::uint32_t(wme_cmdfail), result(n));
    // The device is a proper output this time, so the refusal can come from the selector 5 alone.
    ASSERT_TRUE(dev.queryvol(5, out, lvalue_t(n)));
    EXPECT_EQ(std::uint32_t(wme_cmdfail), result(n));
    ASSERT_TRUE(dev.updatevol(wavebody_t::chan_right, 0x1234, out, lvalue_t(n)));
    waveevent_t e = firstof(n, {wme_cmdsucc, wme_cmdfail});
    ASSERT_EQ(std::uint32_t(wme_cmdsucc), e.code);
    // An update answers with the selector and then the value; the query further down answers with
    // the value alone, at index 0.
    EXPECT_EQ(wavebody_t::chan_right, wordat(e.data, 0));
    EXPECT_EQ(0x1234u, wordat(e.data, 1));
    ASSERT_TRUE(dev.queryvol(wavebody_t::chan_right, out, lvalue_t(n)));
    e = firstof(n, {wme_cmdsucc, wme_cmdfail});
    ASSERT_EQ(std::uint32_t(wme_cmdsucc), e.code);
    EXPECT_EQ(0x1234u, wordat(e.data, 0));
    // Rate and pitch are an output's alone.
    ASSERT_TRUE(dev.queryrate(in, lvalue_t(n)));
    EXPECT_EQ(std::uint32_t(wme_cmdfail), result(n));
    ASSERT_TRUE(dev.updatepitch(0x20000, out, lvalue_t(n)));
    EXPECT_EQ(std::uint32_t(wme_cmdsucc), result(n));
    ASSERT_TRUE(dev.querypitch(out, lvalue_t(n)));
    e = firstof(n, {wme_cmdsucc, wme_cmdfail});
    EXPECT_EQ(std::uint32_t(wme_cmdsucc), e.code);
    EXPECT_EQ(0x20000u, wordat(e.data, 0));
    ASSERT_TRUE(dev.querycap(out, lvalue_t(n)));
    e = firstof(n, {wme_cmdsucc, wme_cmdfail});
    ASSERT_EQ(std::uint32_t(wme_cmdsucc), e.code);
    wavecap_t cap;
    ASSERT_TRUE(wavedev_t::vnt2cap(e.data, cap));
    EXPECT_EQ(wvt_output, cap.id.type);
    ASSERT_TRUE(dev.querydevices(wvt_aux, lvalue_t(n)));
    e = firstof(n, {wme_cmdsucc, wme_cmdfail});
    EXPECT_EQ(wavebody_t::auxdevices, wordat(e.data, 0));
    EXPECT_TRUE(closed(in));
    EXPECT_TRUE(closed(out));
}

TEST_F(SoundTest, ARefusedCopyLeavesNothingPending) {
    start();
    waveid_t const in = open(wvt_input);
    waveid_t unopened;
    unopened.type = wvt_output;
    unopened.handle = 0;
    ucard_t n = 0;
    // Played into an input, and into an output never opened.
    for (waveid_t const & id : {in, unopened}) {
        ASSERT_TRUE(dev.copyout(1, buffer_t(80), id, lvalue_t(n)));
        EXPECT_EQ(std::uint32_t(wme_cmdfail), result(n));
        // Checked in each round, so a buffer left behind by the input would show before the second
        // case runs.
        EXPECT_EQ(0u, dev.countpending());
    }
    EXPECT_TRUE(closed(in));
}

TEST_F(SoundTest, TwoRecordedBuffersComeBackEachWithItsOwnCommand) {
    start();
    waveid_t const in = open(wvt_input);
    ucard_t first = 0, second = 0, go = 0;
    // Both buffers are queued before the input starts. Their sizes differ, 10 ms and 20 ms of
    // sound, so swapped results cannot pass.
    ASSERT_TRUE(dev.copyin(80, in, lvalue_t(first)));
    ASSERT_TRUE(dev.copyin(160, in, lvalue_t(second)));
    ASSERT_TRUE(dev.startio(in, lvalue_t(go)));
    // result() drops events of other numbers, so the loop below depends on the start being
    // reported before either buffer.
    EXPECT_EQ(std::uint32_t(wme_cmdsucc), result(go));
    std::vector<waveevent_t> done;
    // Collects outcomes of whatever command, not by number, because the order of arrival is itself
    // under test.
    while (done.size() < 2 && dev.awaitevent(patience)) {
        waveevent_t e;
        ASSERT_TRUE(dev.fetchevent(e, true));
        if (e.code == wme_cmdsucc || e.code == wme_cmdfail) done.push_back(e);
    }
    ASSERT_EQ(2u, done.size());
    EXPECT_EQ(first, done[0].cmd.cmd.cmdno);
    EXPECT_EQ(second, done[1].cmd.cmd.cmdno);
    std::uint32_t const sizes[2] = {80, 160};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(std::uint32_t(wme_cmdsucc), done[i].code);
        // The outcome names the copy that queued the buffer, not the startio that set the
        // recording going.
        EXPECT_EQ(std::uint32_t(wop_copyin), done[i].cmd.cmd.op);
        buffer_t data;
        ASSERT_EQ(1u, done[i].data.getcount());
        done[i].data.getvalueat(0, lvalue_t(data), false);
        EXPECT_EQ(sizes[i], data.getsize());
    }
    EXPECT_EQ(0u, dev.countpending());
    EXPECT_TRUE(closed(in));
}

TEST_F(SoundTest, APlayedBufferReachesTheOutputWholeAndIsReportedOnce) {
    // Set before the worker starts and the output is opened, so that the open finds the file name.
    ASSERT_TRUE(os::envset("QORVTEL_WAVEOUT0", path("out.wav")));
    start();
    waveid_t const out = open(wvt_output);
    buffer_t sound(240);
    auto * p = static_cast<unsigned char *>(sound.getptr());
    // 5 is odd, so the 240 values all differ modulo 256 and a shifted or lost byte shows. For
    // example i = 51 gives 258, stored as 2.
    for (std::uint32_t i = 0; i < 240; ++i) p[i] = static_cast<unsigned char>(i * 5 + 3);
    ucard_t play = 0, close = 0;
    // The first argument is the number of times the buffer is played: 2 gives 480 bytes in the
    // file, yet one outcome.
    ASSERT_TRUE(dev.copyout(2, sound, out, lvalue_t(play)));
    EXPECT_EQ(std::uint32_t(wme_cmdsucc), result(play));
    ASSERT_TRUE(dev.close(out, lvalue_t(close)));
    EXPECT_EQ(std::uint32_t(wme_cmdsucc), result(close));
    // Read after the close has been reported, when the file is complete.
    std::string const file = kvntest::getfile(path("out.wav"));
    // The length is given because the pattern holds a zero byte: i = 153 gives 768, stored as 0,
    // where a C string would end.
    std::string const once(static_cast<char const *>(sound.gethdl()), 240);
    // A plain PCM wave file has a 44-byte header; the samples follow it, 524 bytes in all.
    ASSERT_EQ(44u + 480u, file.size());
    EXPECT_EQ(once + once, file.substr(44));
}

TEST_F(SoundTest, ACloseTakesBackTheBuffersOfAStoppedInput) {
    start();
    waveid_t const in = open(wvt_input);
    ucard_t copy = 0, close = 0;
    // No startio follows, so the buffer stays with the input until the close hands it back, and
    // that still counts as a success.
    ASSERT_TRUE(dev.copyin(80, in, lvalue_t(copy)));
    ASSERT_TRUE(dev.close(in, lvalue_t(close)));
    // The buffer is reported before the close's own outcome.
    EXPECT_EQ(std::uint32_t(wme_cmdsucc), result(copy));
    EXPECT_EQ(std::uint32_t(wme_cmdsucc), result(close));
    EXPECT_EQ(0u, dev.countpending());
}

TEST_F(SoundTest, ArgumentsOfTheWrongTypeFailTheCommandNotTheWorker) {
    start();
    waveid_t in;
    in.type = wvt_input;
    variant_t command;
    ASSERT_TRUE(dev.copyin(80, in, lvalue_t(command)));
    variant_t args;
    // The byte count as a string: the list has the right length and the wrong element type.
    args.appendval(rvalue_t(strhdl_t::init("80", 1, 0)));
    command.setvalueat(4, rvalue_t(args), false);
    ucard_t n = 0, ping = 0, none = 0;
    ASSERT_TRUE(dev.postcommand(command, n));
    EXPECT_EQ(std::uint32_t(wme_cmdfail), result(n));
    // A missing argument, likewise.
    ASSERT_TRUE(dev.sync(1, 0, lvalue_t(command)));
    // A sync takes two words; with one the list is too short.
    command.setvalueat(4, rvalue_t(words({1})), false);
    ASSERT_TRUE(dev.postcommand(command, n));
    EXPECT_EQ(std::uint32_t(wme_cmdfail), result(n));
    // Operations 11 and 12 are unsupported; 0 does nothing at all.
    for (std::uint32_t op : {11u, 12u}) {
        // The command number is built from the operation, 111 and 112 here, which keeps the two
        // apart.
        ASSERT_TRUE(dev.postcommand(wavedev_t::makecommand(100 + op, waveop_t(op), 0, in, variant_t()), n));
        EXPECT_EQ(std::uint32_t(wme_unkcmd), result(n));
    }
    ASSERT_TRUE(dev.postcommand(wavedev_t::makecommand(200, wop_none, 0, in, variant_t()), none));
    // run() leaves out the worker's own messages, so an empty list means that neither a success, a
    // failure nor an unknown-command answer was posted.
    EXPECT_TRUE(run(none).empty());
    // The same worker still answers after all the refusals above.
    ASSERT_TRUE(dev.ping(1, lvalue_t(ping)));
    EXPECT_EQ(std::uint32_t(wme_cmdsucc), result(ping));
}

TEST_F(SoundTest, TheEndDoesNotWaitForeverOnAStoppedInput) {
    // Bounds the wait for outstanding buffers at the end. The input is never started, so its
    // buffer would not come back by itself.
    dev.settinilimit(50);
    start();
    waveid_t const in = open(wvt_input);
    ucard_t copy = 0;
    ASSERT_TRUE(dev.copyin(80, in, lvalue_t(copy)));
    ucard_t ping = 0;
    // Commands run in order: once the ping has succeeded the copy has been carried out too, and
    // the pending count can be read without a race.
    ASSERT_TRUE(dev.ping(0, lvalue_t(ping)));
    EXPECT_EQ(std::uint32_t(wme_cmdsucc), result(ping));
    EXPECT_EQ(1u, dev.countpending());
    // Cleared before the ASSERT, which may leave the test early; otherwise TearDown would stop and
    // join a second time.
    started = false;
    ASSERT_TRUE(dev.control(ctl_stop, false));
    EXPECT_TRUE(dev.join(patience));
    EXPECT_EQ(0u, dev.countpending());
    // The device can close now that nothing is out.
    EXPECT_TRUE(wavebody_t::osclose(in));
}
