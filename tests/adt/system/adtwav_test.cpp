// The virtual wave devices: format checks before any device is touched,
// dispatch by device type, volume halves, buffers that are done only after
// their sound's duration, pausing, resetting and breaking a loop, and a
// recording that is a WAV file of the format it was recorded in.
#include "adt/system/adtwav.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "adt/system/adthea.h"
#include "adt/system/adtthd.h"
#include "filekit.h"
#include "kvntest.h"
#include "posix/osbody.h"

namespace {

using kvn::buffer_t;
using kvn::waveblock_t;
using kvn::wavebody_t;
using kvn::wavecmd_t;
using kvn::waveformat_t;
using kvn::waveid_t;
using steady = std::chrono::steady_clock;

// 8 kHz, mono or stereo, 8 or 16 bits: 10 ms are 80 to 320 bytes.
waveformat_t pcm(std::uint32_t channels, std::uint32_t bits, std::uint32_t rate = 8000) {
    waveformat_t f;
    f.codec = kvn::wcd_pcm;
    f.channels = channels;
    // One entry per channel: the first gets 20, the rest 48. Opening refuses a format whose list
    // and channel count disagree.
    for (std::uint32_t i = 0; i < channels; ++i) f.chanlist += kvn::rvalue_t(std::uint32_t(i == 0 ? 20 : 48));
    f.bits = f.validbits = bits;
    f.rate = rate;
    // One frame in bytes: stereo at 16 bits gives 2 * 16 / 8 = 4, and at 8000 Hz that makes 32000
    // bytes a second.
    f.align = channels * bits / 8;
    f.avgbytes = rate * f.align;
    return f;
}

buffer_t tone(std::uint32_t n) {
    buffer_t b(n);
    auto * p = static_cast<unsigned char *>(b.getptr());
    // The step of 7 shares no factor with 256, so no byte value repeats within 256 bytes, and
    // shifted or lost data shows in a comparison.
    for (std::uint32_t i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(i * 7 + 1);
    return b;
}

class WaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        heap = kvn::thread_t::osgetlocal();
        ASSERT_NE(nullptr, heap);
        // The environment belongs to the whole process, so settings from the shell or another test
        // would redirect the devices to other files.
        for (char const * v : {"QORVTEL_WAVEOUT0", "QORVTEL_WAVEIN0", "QORVTEL_WAVEREC0"}) kvn::os::envunset(v);
    }
    void TearDown() override {
        for (char const * v : {"QORVTEL_WAVEOUT0", "QORVTEL_WAVEIN0", "QORVTEL_WAVEREC0"}) kvn::os::envunset(v);
    }
    std::string path(std::string const & name) const { return dir.path() + "/" + name; }
    // EXPECT is used because an ASSERT needs a function that returns void; a failed open still
    // returns the id.
    waveid_t open(kvn::wavetype_t type, waveformat_t const & f) {
        waveid_t id;
        id.type = type;
        EXPECT_TRUE(wavebody_t::osopen(f, 0, id));
        EXPECT_NE(0u, id.handle);
        return id;
    }
    wavecmd_t command(waveid_t const & id, std::uint64_t n) {
        wavecmd_t c;
        c.cmd.cmdno = n;
        c.id = id;
        return c;
    }
    // Polls until the block is done, at most a second; the time it took.
    steady::duration awaitdone(waveblock_t * b) {
        auto const start = steady::now();
        // The limit keeps a block that does not finish from hanging the run. The result is then at
        // least one second, so a caller that expects less than that fails.
        while (!wavebody_t::isdone(b) && steady::now() - start < std::chrono::seconds(1))
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        return steady::now() - start;
    }

    kvn::heap_t * heap = nullptr;
    kvntest::tempdir_t dir;
};

TEST(Wave, ChannelMasksAndFormatSets) {
    kvn::variant_t list;
    list += kvn::rvalue_t(std::uint32_t(20));
    list += kvn::rvalue_t(std::uint32_t(48));
    EXPECT_EQ(0x3u, wavebody_t::channelmask(list));
    list += kvn::rvalue_t(std::uint32_t(999));
    list += kvn::rvalue_t(std::uint32_t(256));
    EXPECT_EQ(0xBu, wavebody_t::channelmask(list));
    // Bit 14 is not in the result even when all bits are asked for. The mapping is no plain shift:
    // 0x80000 gives 0x8000, but 0xF000 gives nothing.
    EXPECT_EQ(0xBFFFu, wavebody_t::formatset(0xFFFFFFFFu));
    EXPECT_EQ(0u, wavebody_t::formatset(0x1));
    EXPECT_EQ(0u, wavebody_t::formatset(0xF000));
    EXPECT_EQ(0x8000u, wavebody_t::formatset(0x80000));
}

TEST_F(WaveTest, OpenChecksTheFormatFirst) {
    waveformat_t f = pcm(1, 16);
    // Two list entries for one channel. The format is built anew before the next two cases so that
    // one field is wrong at a time.
    f.chanlist += kvn::rvalue_t(std::uint32_t(48));
    waveid_t id;
    id.type = kvn::wvt_output;
    EXPECT_FALSE(wavebody_t::osopen(f, 0, id));
    f = pcm(1, 16);
    f.codec = 6;
    EXPECT_FALSE(wavebody_t::osopen(f, 0, id));
    f = pcm(1, 16);
    f.align = 4;
    EXPECT_FALSE(wavebody_t::osopen(f, 0, id));
    // A query checks the format but opens nothing: the handle stays 0 and there is nothing to
    // close.
    EXPECT_TRUE(wavebody_t::osopen(pcm(2, 16), wavebody_t::open_query, id));
    EXPECT_EQ(0u, id.handle);
    // Device numbers start at 0, so the count itself is the first number out of range.
    id.devno = wavebody_t::wavedevices;
    EXPECT_FALSE(wavebody_t::osopen(pcm(1, 16), 0, id));
    id.type = kvn::wavetype_t(3);
    id.devno = 0;
    EXPECT_FALSE(wavebody_t::osopen(pcm(1, 16), 0, id));
}

TEST_F(WaveTest, EachTypeDoesWhatItsDeviceCan) {
    waveid_t aux;
    aux.type = kvn::wvt_aux;
    ASSERT_TRUE(wavebody_t::osopen(pcm(1, 8), 0, aux));
    EXPECT_TRUE(wavebody_t::osstopio(aux));
    EXPECT_TRUE(wavebody_t::osstartio(aux));
    EXPECT_TRUE(wavebody_t::osresetio(aux));
    kvn::wavepos_t pos;
    EXPECT_FALSE(wavebody_t::osquerypos(aux, pos));
    std::uint32_t v = 0;
    EXPECT_FALSE(wavebody_t::osquerypitch(aux, v));
    EXPECT_TRUE(wavebody_t::osclose(aux));

    waveid_t in = open(kvn::wvt_input, pcm(1, 8));
    EXPECT_TRUE(wavebody_t::osbreakio(in));
    EXPECT_FALSE(wavebody_t::osqueryvol(in, wavebody_t::chan_left, v));
    EXPECT_FALSE(wavebody_t::osqueryrate(in, v));
    EXPECT_FALSE(wavebody_t::osupdatepitch(in, 0x10000));
    wavecmd_t const c = command(in, 1);
    waveblock_t * b = nullptr;
    EXPECT_FALSE(wavebody_t::oscopyout(1, c, *heap, b, tone(8)));
    // Closing succeeds because the refused oscopyout() left no block with the device.
    EXPECT_TRUE(wavebody_t::osclose(in));
    EXPECT_FALSE(wavebody_t::osstartio(in));

    std::uint32_t count = 0;
    EXPECT_TRUE(wavebody_t::osquerydevs(kvn::wvt_output, count));
    EXPECT_EQ(wavebody_t::wavedevices, count);
    EXPECT_FALSE(wavebody_t::osquerydevs(3, count));

    kvn::wavecap_t cap;
    waveid_t out;
    out.type = kvn::wvt_output;
    // Capabilities need a type but no open device: out was not opened, and aux is already closed.
    ASSERT_TRUE(wavebody_t::osquerycap(out, cap));
    EXPECT_EQ(0xBFFFu, cap.formats);
    EXPECT_EQ(
        std::uint32_t(kvn::wcf_pitch | kvn::wcf_rate | kvn::wcf_volume | kvn::wcf_lrvolume | kvn::wcf_sampleaccurate),
        cap.flags);
    ASSERT_TRUE(wavebody_t::osquerycap(aux, cap));
    EXPECT_EQ(0u, cap.formats);
}

TEST_F(WaveTest, VolumeChannelsAreHalvesOfOneWord) {
    waveid_t out = open(kvn::wvt_output, pcm(2, 16));
    std::uint32_t v = 0;
    EXPECT_FALSE(wavebody_t::osqueryvol(out, 8, v));
    EXPECT_FALSE(wavebody_t::osupdatevol(out, 8, 1));
    ASSERT_TRUE(wavebody_t::osupdatevol(out, wavebody_t::chan_left, 0x1234));
    ASSERT_TRUE(wavebody_t::osqueryvol(out, wavebody_t::chan_left, v));
    EXPECT_EQ(0x1234u, v);
    ASSERT_TRUE(wavebody_t::osqueryvol(out, wavebody_t::chan_right, v));
    // The left half was written and the right one still has its initial 0xFFFF, so an update must
    // keep the other half of the word.
    EXPECT_EQ(0xFFFFu, v);
    ASSERT_TRUE(wavebody_t::osupdatevol(out, wavebody_t::chan_right, 0x10));
    ASSERT_TRUE(wavebody_t::osqueryvol(out, wavebody_t::chan_left, v));
    EXPECT_EQ(0x1234u, v);
    ASSERT_TRUE(wavebody_t::osupdatepitch(out, 0x8000));
    ASSERT_TRUE(wavebody_t::osquerypitch(out, v));
    EXPECT_EQ(0x8000u, v);
    ASSERT_TRUE(wavebody_t::osqueryrate(out, v));
    EXPECT_EQ(0x10000u, v);
    EXPECT_TRUE(wavebody_t::osclose(out));
}

TEST_F(WaveTest, PlayedBuffersAreDoneAfterTheirDurationAndReachTheFile) {
    ASSERT_TRUE(kvn::os::envset("QORVTEL_WAVEOUT0", path("out.wav")));
    waveid_t out = open(kvn::wvt_output, pcm(1, 8));
    waveblock_t * first = nullptr;
    waveblock_t * second = nullptr;
    // Taken before the first block is queued, so the measured time cannot be shorter than the
    // playing time. At 8000 bytes a second 80 bytes last 10 ms, and the second block waits for the
    // first, which makes 20 ms.
    auto const start = steady::now();
    ASSERT_TRUE(wavebody_t::oscopyout(1, command(out, 1), *heap, first, tone(80)));
    ASSERT_TRUE(wavebody_t::oscopyout(1, command(out, 2), *heap, second, tone(80)));
    // A block that is not done stays with the device.
    wavecmd_t back;
    buffer_t data;
    // A refusal leaves the pointer untouched, so the caller can try again later.
    EXPECT_FALSE(wavebody_t::osunprepare(*heap, second, back, data));
    EXPECT_NE(nullptr, second);
    awaitdone(first);
    EXPECT_GE(steady::now() - start, std::chrono::milliseconds(10));
    awaitdone(second);
    EXPECT_GE(steady::now() - start, std::chrono::milliseconds(20));
    kvn::wavepos_t pos;
    ASSERT_TRUE(wavebody_t::osquerypos(out, pos));
    EXPECT_EQ(std::uint32_t(kvn::wpk_bytes), pos.kind);
    EXPECT_EQ(160u, pos.value);
    // The device does not close while its blocks have not come back.
    EXPECT_FALSE(wavebody_t::osclose(out));
    // Success sets the caller's pointer to null and hands back the command and the buffer.
    ASSERT_TRUE(wavebody_t::osunprepare(*heap, first, back, data));
    EXPECT_EQ(nullptr, first);
    EXPECT_EQ(1u, back.cmd.cmdno);
    EXPECT_EQ(80u, data.getsize());
    ASSERT_TRUE(wavebody_t::osunprepare(*heap, second, back, data));
    EXPECT_EQ(2u, back.cmd.cmdno);
    ASSERT_TRUE(wavebody_t::osclose(out));
    std::string const f = kvntest::getfile(path("out.wav"));
    ASSERT_EQ(44u + 160u, f.size());
    wavebody_t::wavefile_t w;
    ASSERT_TRUE(
        wavebody_t::parsewave(reinterpret_cast<unsigned char const *>(f.data()), std::uint32_t(f.size()), f.size(), w));
    EXPECT_EQ(8000u, w.rate);
    EXPECT_EQ(160u, w.datasize);
    EXPECT_EQ(std::string(static_cast<char const *>(tone(80).gethdl()), 80), f.substr(44, 80));
}

TEST_F(WaveTest, StoppedDevicesHoldTheirBuffersAndResetGivesThemBack) {
    waveid_t out = open(kvn::wvt_output, pcm(1, 8));
    ASSERT_TRUE(wavebody_t::osstopio(out));
    waveblock_t * b = nullptr;
    ASSERT_TRUE(wavebody_t::oscopyout(1, command(out, 1), *heap, b, tone(40)));
    // 40 bytes last 5 ms, so after 15 ms the block would be done if the stop did not hold it.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    EXPECT_FALSE(wavebody_t::isdone(b));
    ASSERT_TRUE(wavebody_t::osstartio(out));
    EXPECT_LT(awaitdone(b), std::chrono::seconds(1));
    wavecmd_t back;
    buffer_t data;
    ASSERT_TRUE(wavebody_t::osunprepare(*heap, b, back, data));

    // A long loop ends after the pass it is in once broken; a reset gives
    // back everything at once.
    ASSERT_TRUE(wavebody_t::oscopyout(100000, command(out, 2), *heap, b, tone(40)));
    waveblock_t * later = nullptr;
    ASSERT_TRUE(wavebody_t::oscopyout(100000, command(out, 3), *heap, later, tone(40)));
    ASSERT_TRUE(wavebody_t::osbreakio(out));
    EXPECT_LT(awaitdone(b), std::chrono::milliseconds(500));
    // The break ends just the loop that is playing; the block queued behind it still has its own
    // 100000 passes to go.
    EXPECT_FALSE(wavebody_t::isdone(later));
    ASSERT_TRUE(wavebody_t::osresetio(out));
    EXPECT_TRUE(wavebody_t::isdone(later));
    kvn::wavepos_t pos;
    ASSERT_TRUE(wavebody_t::osquerypos(out, pos));
    // The reset also sets the position back to 0, though sound has been played.
    EXPECT_EQ(0u, pos.value);
    ASSERT_TRUE(wavebody_t::osunprepare(*heap, b, back, data));
    ASSERT_TRUE(wavebody_t::osunprepare(*heap, later, back, data));
    EXPECT_TRUE(wavebody_t::osclose(out));
}

// Records two buffers from a source file into a recording.
class RecordingTest : public WaveTest {
protected:
    // Writes the sound as a WAV source, lets the input device read it into two 10 ms buffers and
    // returns their bytes in order. The variables stay set afterwards, until TearDown().
    std::string recorded(waveformat_t const & f, std::string const & sound) {
        unsigned char header[44];
        wavebody_t::makeheader(f, std::uint32_t(sound.size()), header);
        kvntest::putfile(path("source.wav"), std::string(reinterpret_cast<char *>(header), 44) + sound);
        EXPECT_TRUE(kvn::os::envset("QORVTEL_WAVEIN0", path("source.wav")));
        EXPECT_TRUE(kvn::os::envset("QORVTEL_WAVEREC0", path("rec.wav")));
        waveid_t in = open(kvn::wvt_input, f);
        std::uint32_t const ten = f.avgbytes / 100;
        waveblock_t * a = nullptr;
        waveblock_t * b = nullptr;
        EXPECT_TRUE(wavebody_t::oscopyin(command(in, 1), *heap, a, buffer_t(ten)));
        EXPECT_TRUE(wavebody_t::oscopyin(command(in, 2), *heap, b, buffer_t(ten)));
        // An input device opens stopped, while an output plays at once. The wait is longer than
        // one 10 ms buffer, so a block still not done shows that nothing is recorded before
        // osstartio().
        std::this_thread::sleep_for(std::chrono::milliseconds(12));
        EXPECT_FALSE(wavebody_t::isdone(a));
        EXPECT_TRUE(wavebody_t::osstartio(in));
        awaitdone(b);
        std::string got;
        // blk is a copy, so osunprepare() clears just the copy; a and b still hold their old
        // values and must not be used after the loop.
        for (waveblock_t * blk : {a, b}) {
            wavecmd_t back;
            buffer_t data;
            EXPECT_TRUE(wavebody_t::osunprepare(*heap, blk, back, data));
            if (data.getsize() > 0) got.append(static_cast<char const *>(data.gethdl()), data.getsize());
        }
        EXPECT_TRUE(wavebody_t::osclose(in));
        return got;
    }
};

TEST_F(RecordingTest, TheInputRecordsItsSourceThenSilence) {
    waveformat_t const f = pcm(1, 8);
    // The buffers take 2 * 80 = 160 bytes and the source has 120, so the last 40 are silence,
    // which is 0x80 in unsigned 8-bit PCM.
    std::string const sound(120, 'a');
    std::string const got = recorded(f, sound);
    EXPECT_EQ(sound + std::string(40, char(0x80)), got);
    std::string const rec = kvntest::getfile(path("rec.wav"));
    EXPECT_EQ(got, rec.substr(44));
    // A source of another format does not open.
    waveid_t in;
    in.type = kvn::wvt_input;
    // QORVTEL_WAVEIN0 still names the mono 8-bit source written by recorded().
    EXPECT_FALSE(wavebody_t::osopen(pcm(2, 16), 0, in));
}

TEST_F(RecordingTest, SoxReadsTheRecordingInItsFormat) {
    if (std::system("command -v sox > /dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    waveformat_t const f = pcm(2, 16, 11025);
    recorded(f, std::string(f.avgbytes / 100, '\x11'));
    std::string const out = path("soxi.txt");
    // Error output goes to the same file, so that a failing sox shows its message in the
    // assertion.
    std::string const cmd = "sox --i '" + path("rec.wav") + "' > '" + out + "' 2>&1";
    ASSERT_EQ(0, std::system(cmd.c_str())) << kvntest::getfile(out);
    std::string const info = kvntest::getfile(out);
    EXPECT_NE(std::string::npos, info.find("Channels       : 2")) << info;
    EXPECT_NE(std::string::npos, info.find("Sample Rate    : 11025")) << info;
    EXPECT_NE(std::string::npos, info.find("Precision      : 16-bit")) << info;
    EXPECT_NE(std::string::npos, info.find("Signed Integer PCM")) << info;
}

TEST(Wave, ParsesOnlyWholePcmWaveFiles) {
    waveformat_t const f = pcm(1, 16);
    unsigned char h[44];
    wavebody_t::makeheader(f, 100, h);
    wavebody_t::wavefile_t w;
    EXPECT_TRUE(wavebody_t::parsewave(h, 44, 144, w));
    EXPECT_EQ(44u, w.dataoffset);
    EXPECT_EQ(100u, w.datasize);
    // 95 - 44 leaves 51 bytes, fewer than the 100 the header claims. They are cut to whole frames
    // of 2 bytes, which gives 50.
    EXPECT_TRUE(wavebody_t::parsewave(h, 44, 95, w));
    EXPECT_EQ(50u, w.datasize);
    unsigned char bad[44];
    std::memcpy(bad, h, 44);
    bad[20] = 3;  // a float format
    EXPECT_FALSE(wavebody_t::parsewave(bad, 44, 144, w));
    std::memcpy(bad, h, 44);
    bad[16] = 0xFF;  // a format chunk running past the bytes
    EXPECT_FALSE(wavebody_t::parsewave(bad, 44, 144, w));
    // A WAV file opens with 12 bytes, the RIFF mark, a size and the WAVE mark, so 11 cannot hold
    // even those.
    EXPECT_FALSE(wavebody_t::parsewave(h, 11, 144, w));
}

}  // namespace
