// The wave-audio device bodies behind the sound device of the telephony
// devices: opening, running and closing wave inputs, wave outputs and
// auxiliary devices, handing them buffers and taking the buffers back once
// done. The devices are virtual, over WAV files (RIFF PCM): an output
// writes what it plays to the file its setting names, an input records
// from the file its setting names (silence when none) and keeps what it
// recorded in a file of its own; both take each buffer for as long as its
// sound lasts at the format's rate. Volume, pitch and playback rate are
// kept as state.
//
// Settings, by device number n: QORVTEL_WAVEOUT<n> the file an output
// plays into (none: the sound is dropped); QORVTEL_WAVEIN<n> the file an
// input records from; QORVTEL_WAVEREC<n> the file an input keeps its
// recording in.
//
// All bodies of one device run on one thread (the sound device's pump);
// the blocks come from that thread's heap. Every body answers false on
// failure.
#pragma once

#include <cstdint>

#include "adt/containers/adtvnt.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtstr.h"

namespace kvn {

class heap_t;

enum wavetype_t : std::uint32_t { wvt_input = 0, wvt_output = 1, wvt_aux = 2 };

// An open device: its handle (set by osopen), number and type.
struct waveid_t {
    std::uintptr_t handle = 0;
    std::uint32_t devno = 0;
    wavetype_t type = wvt_input;
};

// The command a buffer was handed over for.
struct wavecmdi_t {
    ucard_t cmdno = 0;
    std::uint32_t word = 0;
    std::uint32_t op = 0;
};

// The device's current command record, copied into each buffer block.
struct wavecmd_t {
    wavecmdi_t cmd;
    waveid_t id;
    std::uint32_t spare = 0;
};

enum wavecodec_t : std::uint32_t { wcd_pcm = 1, wcd_mpeg = 2, wcd_alaw = 3, wcd_mulaw = 4, wcd_adpcm = 5 };

struct waveformat_t {
    std::uint32_t codec = wcd_pcm;
    std::uint32_t channels = 0;
    variant_t chanlist;  // channel-position codes, one per channel
    std::uint32_t validbits = 0;
    std::uint32_t bits = 0;
    std::uint32_t avgbytes = 0;  // per second
    std::uint32_t rate = 0;      // samples per second
    std::uint32_t align = 0;     // bytes per sample frame
};

enum waveposkind_t : std::uint32_t {
    wpk_midi = 1,
    wpk_bytes = 2,
    wpk_smpte = 3,
    wpk_ticks = 4,
    wpk_millisec = 5,
    wpk_samples = 6,
};

struct wavepos_t {
    std::uint32_t kind = 0;
    std::uint32_t value = 0;
    // For SMPTE: hours, minutes, seconds, frames, frames per second.
    std::uint8_t smpte[5] = {};
};

// Capability flags of wavecap_t.
enum wavecapflag_t : std::uint32_t {
    wcf_pitch = 1,
    wcf_sync = 2,
    wcf_auxin = 4,
    wcf_cdaudio = 8,
    wcf_rate = 16,
    wcf_sampleaccurate = 32,
    wcf_lrvolume = 64,
    wcf_volume = 128,
};

struct wavecap_t {
    std::uint32_t manufacturer = 0;
    std::uint32_t product = 0;
    std::uint32_t version = 0;
    std::uint32_t flags = 0;
    waveid_t id;
    string_t name;
    std::uint32_t channels = 0;
    std::uint32_t formats = 0;
};

// The 72-byte block of one buffer with a device: the wave header, the
// buffer that owns the data, and the command it came with.
struct waveblock_t;

class KVN_API wavebody_t {
public:
    // Open flag bits: only test the format; open the device directly.
    static constexpr std::uint32_t open_query = 1;
    static constexpr std::uint32_t open_direct = 2;
    // The done flag of a block's header, and the loop flags of a played one.
    static constexpr std::uint32_t hdr_done = 1;
    static constexpr std::uint32_t hdr_loops = 4 | 8;
    // Volume channels.
    static constexpr std::uint32_t chan_left = 4;
    static constexpr std::uint32_t chan_right = 32;
    // The devices of each wave type, numbered from 0.
    static constexpr std::uint32_t wavedevices = 4;
    static constexpr std::uint32_t auxdevices = 1;

    static bool osopen(waveformat_t const & format, std::uint32_t flags, waveid_t & id);
    // False while blocks handed over have not been taken back.
    static bool osclose(waveid_t const & id);
    static bool osstopio(waveid_t const & id);
    static bool osstartio(waveid_t const & id);
    // Every block still out is done at once; the position goes back to 0.
    static bool osresetio(waveid_t const & id);
    // An output's looping block ends after the pass it is in.
    static bool osbreakio(waveid_t const & id);
    static bool osquerypos(waveid_t const & id, wavepos_t & pos);
    static bool osquerycap(waveid_t const & id, wavecap_t & cap);
    static bool osquerydevs(std::uint32_t type, std::uint32_t & count);
    static bool osqueryvol(waveid_t const & id, std::uint32_t channel, std::uint32_t & volume);
    static bool osupdatevol(waveid_t const & id, std::uint32_t channel, std::uint32_t volume);
    // 16.16 fixed point, 0x10000 = 1.0; wave outputs only.
    static bool osquerypitch(waveid_t const & id, std::uint32_t & pitch);
    static bool osqueryrate(waveid_t const & id, std::uint32_t & rate);
    static bool osupdatepitch(waveid_t const & id, std::uint32_t pitch);
    static bool osupdaterate(waveid_t const & id, std::uint32_t rate);
    // Hands buffer to the input to be recorded into / to the output to be
    // played loops times (0 counts as once); block receives the block.
    static bool oscopyin(wavecmd_t const & cmd, heap_t & heap, waveblock_t *& block, buffer_t const & buffer);
    static bool oscopyout(std::uint32_t loops, wavecmd_t const & cmd, heap_t & heap, waveblock_t *& block,
                          buffer_t const & buffer);
    // A block of heap whose device is done with it: its command and buffer
    // (for a recording, the recorded bytes) are given back, the block freed,
    // true; otherwise false and nothing changes.
    static bool osunprepare(heap_t & heap, waveblock_t *& block, wavecmd_t & cmd, buffer_t & buffer);
    // Whether the device has set the block's done flag by now.
    static bool isdone(waveblock_t const * block);

    // ---- pieces of the format work, for the sound device and its tests ----
    // The channel mask of the codes in the list (codes it does not know
    // add nothing).
    static std::uint32_t channelmask(variant_t const & chanlist);
    // The format set of the system's format flags.
    static std::uint32_t formatset(std::uint32_t osflags) noexcept;

    // A WAV file's PCM format and data chunk found in its first bytes:
    // false when they are not a RIFF WAVE file with a PCM format chunk
    // before its data chunk. datasize is cut to what filesize leaves.
    struct wavefile_t {
        std::uint32_t channels = 0;
        std::uint32_t rate = 0;
        std::uint32_t bits = 0;
        std::uint32_t align = 0;
        std::uint32_t dataoffset = 0;
        std::uint32_t datasize = 0;
    };
    static bool parsewave(unsigned char const * bytes, std::uint32_t n, ucard_t filesize, wavefile_t & out) noexcept;
    // The 44-byte header of a PCM WAV file holding datasize bytes.
    static void makeheader(waveformat_t const & format, std::uint32_t datasize, unsigned char (&out)[44]) noexcept;
};

}  // namespace kvn
