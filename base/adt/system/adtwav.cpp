// The virtual wave devices. Each open device keeps its queue of blocks and
// a clock: the head block of the queue takes its sound's duration (its
// bytes over the format's bytes per second, times its passes, over the
// playback rate) from when it reached the head while the device runs; the
// done flags are brought up to date whenever a body looks at the device.
// An output's blocks are written to its file as they finish; an input's are
// filled from its source file (silence past its end) and written to its
// recording as they finish. The files' headers are completed at close.
#include "adt/system/adtwav.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "adt/system/adthea.h"
#include "adt/types/adterr.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

struct device_t;

}  // namespace

// One buffer on its way through a device. handover() builds it in the caller's heap, finish()
// raises its done flag, and osunprepare() destroys it. The device pointer stays good until then
// because osclose() refuses while a block is outstanding.
struct waveblock_t {
    // The wave header, as the system's drivers have it.
    void * data;
    std::uint32_t length;
    std::uint32_t recorded;
    std::uintptr_t user;
    std::uint32_t flags;
    std::uint32_t loops;
    waveblock_t * next;
    std::uintptr_t reserved;
    buffer_t buffer;
    wavecmd_t cmd;
    // The virtual device's own: its device, and the passes left to play.
    device_t * device;
    std::uint32_t passes;
};

namespace {

constexpr std::uint64_t second = 1000000000u;

// The state behind an open input or output; its address is the handle in waveid_t. Nothing runs in
// the background: the state moves on only when a call reads the clock.
struct device_t {
    wavetype_t type = wvt_input;
    std::uint32_t devno = 0;
    std::uint32_t avgbytes = 0;
    waveformat_t format;
    int file = -1;    // an output's file, an input's recording
    int source = -1;  // an input's source
    std::uint32_t sourceleft = 0;
    std::uint32_t written = 0;
    // Left channel in the low 16 bits, right in the high 16. Volume and pitch are kept and
    // answered, but change neither the samples written nor the timing.
    std::uint32_t volume = 0xFFFFFFFFu;
    std::uint32_t pitch = 0x10000;
    // Fixed point with 16 fraction bits: 0x10000 is normal speed, 0x20000 twice as fast.
    std::uint32_t rate = 0x10000;
    bool running = false;
    // When the head block reached the head (ns of the wait clock), or how
    // far it had got when the device stopped.
    std::uint64_t headstart = 0;
    std::uint64_t headdone = 0;
    ucard_t donebytes = 0;
    std::deque<waveblock_t *> queue;
    std::uint32_t outstanding = 0;
};

// Guards registry and auxvolumes. One thread must not lock a std::mutex twice, so code that holds
// it may not call deviceof() or osqueryvol().
std::mutex registrylock;
std::set<device_t *> registry;
// The auxiliary devices' volumes, by number.
std::map<std::uint32_t, std::uint32_t> auxvolumes;

// The handle is only compared as an address until the registry confirms it, so one that is not
// registered gives null without being dereferenced. The type test must therefore stay behind the
// count.
device_t * deviceof(waveid_t const & id) {
    auto * d = reinterpret_cast<device_t *>(id.handle);
    std::lock_guard<std::mutex> const hold(registrylock);
    return registry.count(d) != 0 && d->type == id.type ? d : nullptr;
}

// Time of one pass in nanoseconds. 88200 bytes at 176400 bytes per second take 500000000 ns; at
// rate 0x20000 that becomes 250000000.
std::uint64_t durationof(device_t const & d, waveblock_t const & b) {
    if (d.avgbytes == 0) return 0;
    double const ns = double(b.length) * double(second) / d.avgbytes;
    return std::uint64_t(ns * 0x10000 / (d.rate == 0 ? 0x10000 : d.rate));
}

void writeall(int fd, void const * p, std::uint32_t n, std::uint32_t & count) {
    if (fd < 0 || n == 0) return;
    std::int64_t const put = os::filewrite(fd, p, n);
    if (put > 0) count += std::uint32_t(put);
}

// A finished block: an input's is filled and recorded, an output's played
// into the file; then its done flag goes up.
void finish(device_t & d, waveblock_t & b, std::uint32_t bytes) {
    bytes = std::min(bytes, b.length);
    if (d.type == wvt_input) {
        auto * p = static_cast<unsigned char *>(b.data);
        std::uint32_t got = 0;
        if (d.source >= 0 && d.sourceleft > 0) {
            // Reading stops at the end of the data chunk, so chunks that follow it in the source
            // never become sound. A failed read leaves got at 0 and the block turns to silence.
            std::int64_t const n = os::fileread(d.source, p, std::min(bytes, d.sourceleft));
            if (n > 0) got = std::uint32_t(n);
            d.sourceleft -= got;
        }
        // Silence: 0x80 for 8-bit samples, 0 for wider ones.
        std::memset(p + got, d.format.bits == 8 ? 0x80 : 0, bytes - got);
        b.recorded = bytes;
        writeall(d.file, p, bytes, d.written);
    } else {
        // Only a whole block reaches the file: reset() finishes outputs with 0 bytes, which fails
        // the comparison with the length.
        for (std::uint32_t pass = 0; pass < std::max<std::uint32_t>(b.loops, 1) && bytes == b.length; ++pass)
            writeall(d.file, b.data, b.length, d.written);
    }
    d.donebytes += bytes;
    b.flags |= wavebody_t::hdr_done;
}

// Brings the done flags up to now.
void update(device_t & d) {
    if (!d.running) return;
    std::uint64_t const now = os::waitclockns();
    while (!d.queue.empty()) {
        waveblock_t & b = *d.queue.front();
        std::uint64_t const due = d.headstart + durationof(d, b) * b.passes;
        if (now < due) break;
        d.queue.pop_front();
        // The next block starts when the last one ended, not when the device is looked at, so late
        // calls add no gaps. With two 100 ms blocks from time 0, a call at 150 ms finishes the
        // first and leaves the second due at 200 ms.
        d.headstart = due;
        finish(d, b, b.length);
    }
    // Idle time must not count for a block queued later, so an empty queue keeps moving the start
    // to now.
    if (d.queue.empty()) d.headstart = now;
}

// Moves the start back by the time already played: stopped 40 ms into a block and started at 1000
// ms, the head counts from 960 ms. A second start returns early, since headdone is 0 by then and
// the progress would be lost.
void start(device_t & d) {
    if (d.running) return;
    d.headstart = os::waitclockns() - d.headdone;
    d.headdone = 0;
    d.running = true;
}

// update() comes first so that the time kept belongs to the block still at the head, without the
// blocks that ended before the stop.
void stop(device_t & d) {
    update(d);
    if (!d.running) return;
    d.headdone = os::waitclockns() - d.headstart;
    d.running = false;
}

void reset(device_t & d) {
    update(d);
    std::uint64_t const elapsed = d.running ? os::waitclockns() - d.headstart : d.headdone;
    bool head = true;
    for (waveblock_t * b : d.queue) {
        // The head has got as far as its time; the rest not at all.
        std::uint32_t bytes = 0;
        // An input's head block holds what its time allows: 5 ms at 176400 bytes per second is 882
        // bytes, cut to 880 by 4-byte frames below. The rate is left out because osupdaterate()
        // takes outputs only.
        if (head && d.type == wvt_input && d.avgbytes != 0)
            bytes = std::uint32_t(std::min<ucard_t>(b->length, elapsed * d.avgbytes / second));
        bytes -= bytes % std::max<std::uint32_t>(d.format.align, 1);
        if (d.type == wvt_output) bytes = 0;
        finish(d, *b, bytes);
        head = false;
    }
    d.queue.clear();
    d.donebytes = 0;
    d.headdone = 0;
    d.headstart = os::waitclockns();
    // An input needs osstartio() again after a reset; an output stays running or paused as it was.
    if (d.type == wvt_input) d.running = false;
}

bool getsetting(char const * stem, std::uint32_t devno, std::string & path) {
    return os::envget(stem + std::to_string(devno), path) && !path.empty();
}

// Completes the sizes in the header of a file written from offset 0.
void closefile(device_t & d) {
    if (d.file < 0) return;
    unsigned char header[44];
    wavebody_t::makeheader(d.format, d.written, header);
    std::uint64_t at = 0;
    // The header written at open held size 0, so it is replaced now that written is known. If the
    // seek fails, the old one stays.
    if (os::termseek(d.file, 0, false, at)) os::filewrite(d.file, header, sizeof header);
    os::fileclose(d.file);
    d.file = -1;
}

bool openfile(device_t & d, std::string const & path) {
    d.file = os::fileopen(path, true);
    if (d.file < 0 || !os::fileclean(d.file)) return false;
    unsigned char header[44];
    wavebody_t::makeheader(d.format, 0, header);
    std::uint32_t put = 0;
    writeall(d.file, header, sizeof header, put);
    return put == sizeof header;
}

bool opensource(device_t & d, std::string const & path) {
    d.source = os::fileopen(path, false);
    if (d.source < 0) return false;
    // The search for the sound data sees only these first bytes: a source whose data chunk header
    // lies beyond them is refused.
    unsigned char head[4096];
    std::int64_t const n = os::fileread(d.source, head, sizeof head);
    std::uint64_t size = 0;
    wavebody_t::wavefile_t w;
    if (n <= 0 || !os::termseek(d.source, 0, true, size) || !wavebody_t::parsewave(head, std::uint32_t(n), size, w))
        return false;
    if (w.channels != d.format.channels || w.rate != d.format.rate || w.bits != d.format.bits) return false;
    std::uint64_t at = 0;
    if (!os::termseek(d.source, w.dataoffset, false, at)) return false;
    d.sourceleft = w.datasize;
    return true;
}

// Also takes a half-opened device, whose unopened files are still -1. The registry is not touched,
// so a registered device must be erased from it first.
void destroy(device_t * d) {
    closefile(*d);
    if (d->source >= 0) os::fileclose(d->source);
    delete d;
}

// Little-endian: bytes 44 AC 00 00 give 44100. The top byte is widened to unsigned first, as a
// value of 0x80 or more shifted as an int would reach the sign bit.
std::uint32_t wordofmem(unsigned char const * p) noexcept {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

void putle(unsigned char * p, std::uint32_t v, int n) noexcept {
    for (int i = 0; i < n; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

bool handover(device_t & d, std::uint32_t loops, wavecmd_t const & cmd, heap_t & heap, waveblock_t *& block,
              buffer_t const & buffer) {
    if (buffer.getsize() == 0) return false;
    void * room = heap.allocate(sizeof(waveblock_t));
    if (room == nullptr) return false;
    auto * b = new (room) waveblock_t{};
    b->buffer = buffer;
    b->buffer.divorce();
    b->cmd = cmd;
    b->data = b->buffer.getptr();
    b->length = b->buffer.getsize();
    b->device = &d;
    if (d.type == wvt_output) {
        b->flags = wavebody_t::hdr_loops;
        b->loops = loops;
    }
    b->passes = std::max<std::uint32_t>(b->loops, 1);
    // Blocks already due are finished before the queue is tested. Otherwise a block that ended 3 s
    // ago would still count as the head, and the new one would begin 3 s in the past.
    update(d);
    if (d.queue.empty()) d.headstart = os::waitclockns();
    d.queue.push_back(b);
    ++d.outstanding;
    // An output plays as soon as it has a buffer, unless paused; an input
    // records once started.
    block = b;
    return true;
}

}  // namespace

// ---- format pieces -------------------------------------------------------------

std::uint32_t wavebody_t::channelmask(variant_t const & chanlist) {
    static constexpr std::uint32_t codes[][2] = {
        {20, 0x1},    {48, 0x2},    {80, 0x4},    {256, 0x8},  {6, 0x10},     {34, 0x20},
        {84, 0x40},   {112, 0x80},  {66, 0x100},  {12, 0x200}, {40, 0x400},   {65, 0x800},
        {21, 0x1000}, {81, 0x2000}, {49, 0x4000}, {7, 0x8000}, {67, 0x10000}, {35, 0x20000},
    };
    // Codes 20 and 48 give 0x1 | 0x2 = 0x3. Codes missing from the table and entries that cannot
    // be read add no bit.
    std::uint32_t mask = 0;
    for (std::uint32_t i = 0; i < chanlist.getcount(); ++i) {
        std::uint32_t code = 0;
        try {
            if (!chanlist.getvalueat(i, lvalue_t(code), false)) continue;
        } catch (error_t const &) {
            continue;
        }
        for (auto const & c : codes)
            if (c[0] == code) mask |= c[1];
    }
    return mask;
}

// Moves each known flag to its place in the answer: 0x14 holds 0x4 and 0x10, which become 0x1 and
// 0x8, so 0x9. Flags outside the table are dropped.
std::uint32_t wavebody_t::formatset(std::uint32_t osflags) noexcept {
    static constexpr std::uint32_t table[][2] = {
        {0x4, 0x1},     {0x2, 0x2},       {0x8, 0x4},        {0x10, 0x8},       {0x40, 0x10},
        {0x20, 0x20},   {0x80, 0x40},     {0x100, 0x80},     {0x400, 0x100},    {0x200, 0x200},
        {0x800, 0x400}, {0x10000, 0x800}, {0x20000, 0x1000}, {0x40000, 0x2000}, {0x80000, 0x8000},
    };
    std::uint32_t set = 0;
    for (auto const & t : table)
        if ((osflags & t[0]) != 0) set |= t[1];
    return set;
}

// Walks the chunks until it finds the data, which must come after the format chunk. out is written
// only on success, so the caller's value survives a failure.
bool wavebody_t::parsewave(unsigned char const * bytes, std::uint32_t n, ucard_t filesize, wavefile_t & out) noexcept {
    if (bytes == nullptr || n < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
        return false;
    wavefile_t w;
    bool format = false;
    std::uint32_t at = 12;
    // at never passes n, because a step beyond it returns below; the unsigned difference therefore
    // cannot wrap.
    while (n - at >= 8) {
        unsigned char const * chunk = bytes + at;
        std::uint32_t const size = wordofmem(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (size < 16 || n - at - 8 < 16) return false;
            std::uint32_t tag = chunk[8] | (chunk[9] << 8);
            w.channels = chunk[10] | (chunk[11] << 8);
            w.rate = wordofmem(chunk + 12);
            w.align = chunk[20] | (chunk[21] << 8);
            w.bits = chunk[22] | (chunk[23] << 8);
            // The extensible form names its sample kind in the sub-format.
            if (tag == 0xFFFE && size >= 40 && n - at - 8 >= 40) tag = chunk[32] | (chunk[33] << 8);
            // Only PCM in whole bytes per sample is taken. The checks also make align nonzero,
            // which the remainder taken for datasize relies on.
            if (tag != 1 || w.channels == 0 || w.rate == 0 || w.bits == 0 || w.bits % 8 != 0 ||
                w.align != w.channels * (w.bits / 8))
                return false;
            format = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) return false;
            w.dataoffset = at + 8;
            // The stated size may exceed the file. With data at offset 44 in a file of 2046 bytes,
            // 2002 remain, and 4-byte frames cut that to 2000.
            ucard_t const room = filesize > w.dataoffset ? filesize - w.dataoffset : 0;
            w.datasize = std::uint32_t(std::min<ucard_t>(size, room));
            w.datasize -= w.datasize % w.align;
            out = w;
            return true;
        }
        // Chunks are padded to an even length.
        ucard_t const next = ucard_t(at) + 8 + size + (size & 1);
        // Summed in ucard_t before the test: in 32 bits a size of 0xFFFFFFF8 would wrap back to
        // the same offset and the loop would never end.
        if (next > n) return false;
        at = std::uint32_t(next);
    }
    return false;
}

void wavebody_t::makeheader(waveformat_t const & format, std::uint32_t datasize, unsigned char (&out)[44]) noexcept {
    std::memcpy(out, "RIFF", 4);
    // The outer size counts everything after its own field, so 1000 data bytes give 1036; near 4
    // GB it stays at the maximum instead of wrapping.
    putle(out + 4, datasize > 0xFFFFFFFFu - 36 ? 0xFFFFFFFFu : datasize + 36, 4);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    putle(out + 16, 16, 4);
    putle(out + 20, 1, 2);
    putle(out + 22, format.channels, 2);
    putle(out + 24, format.rate, 4);
    putle(out + 28, format.avgbytes, 4);
    putle(out + 32, format.align, 2);
    putle(out + 34, format.bits, 2);
    std::memcpy(out + 36, "data", 4);
    putle(out + 40, datasize, 4);
}

// ---- the bodies ----------------------------------------------------------------

bool wavebody_t::osopen(waveformat_t const & format, std::uint32_t flags, waveid_t & id) {
    if (format.chanlist.getcount() != format.channels || format.codec < wcd_pcm || format.codec > wcd_adpcm)
        return false;
    // Auxiliary devices get no device_t and no handle; the volume bodies find them by number
    // alone.
    if (id.type == wvt_aux) return id.devno < auxdevices;
    if (id.type != wvt_input && id.type != wvt_output) return false;
    // The virtual devices take PCM of whole bytes per sample, in frames
    // that the format's own numbers agree on.
    bool const playable = format.codec == wcd_pcm && id.devno < wavedevices && format.channels > 0 && format.rate > 0 &&
                          (format.bits == 8 || format.bits == 16 || format.bits == 24 || format.bits == 32) &&
                          format.align == format.channels * (format.bits / 8) &&
                          format.avgbytes == format.rate * format.align;
    if (!playable) return false;
    if ((flags & open_query) != 0) return true;
    auto * d = new (std::nothrow) device_t();
    if (d == nullptr) return false;
    d->type = id.type;
    d->devno = id.devno;
    // Set before the files are opened: openfile() writes it into the header and opensource()
    // compares the source with it.
    d->format = format;
    d->avgbytes = format.avgbytes;
    std::string path;
    bool ok = true;
    if (id.type == wvt_output) {
        d->running = true;
        if (getsetting("QORVTEL_WAVEOUT", id.devno, path)) ok = openfile(*d, path);
    } else {
        if (getsetting("QORVTEL_WAVEIN", id.devno, path)) ok = opensource(*d, path);
        if (ok && getsetting("QORVTEL_WAVEREC", id.devno, path)) ok = openfile(*d, path);
    }
    if (!ok) {
        destroy(d);
        return false;
    }
    d->headstart = os::waitclockns();
    {
        std::lock_guard<std::mutex> const hold(registrylock);
        // Registered last, so deviceof() cannot hand out a device whose files are still being
        // opened.
        registry.insert(d);
    }
    id.handle = reinterpret_cast<std::uintptr_t>(d);
    return true;
}

// Succeeds only when every block has been taken back. After that refusal the queue is empty and
// the blocks are done, so the caller can unprepare them and close again.
bool wavebody_t::osclose(waveid_t const & id) {
    if (id.type == wvt_aux) return true;
    device_t * d = deviceof(id);
    if (d == nullptr) return false;
    if (d->type == wvt_input) stop(*d);
    reset(*d);
    if (d->outstanding != 0) return false;
    {
        std::lock_guard<std::mutex> const hold(registrylock);
        registry.erase(d);
    }
    destroy(d);
    return true;
}

bool wavebody_t::osstopio(waveid_t const & id) {
    if (id.type == wvt_aux) return true;
    device_t * d = deviceof(id);
    if (d == nullptr) return false;
    stop(*d);
    return true;
}

bool wavebody_t::osstartio(waveid_t const & id) {
    if (id.type == wvt_aux) return true;
    device_t * d = deviceof(id);
    if (d == nullptr) return false;
    start(*d);
    return true;
}

bool wavebody_t::osresetio(waveid_t const & id) {
    if (id.type == wvt_aux) return true;
    device_t * d = deviceof(id);
    if (d == nullptr) return false;
    reset(*d);
    return true;
}

bool wavebody_t::osbreakio(waveid_t const & id) {
    if (id.type != wvt_output) return id.type == wvt_input || id.type == wvt_aux;
    device_t * d = deviceof(id);
    if (d == nullptr) return false;
    update(*d);
    if (!d->queue.empty()) {
        waveblock_t & b = *d->queue.front();
        std::uint64_t const one = durationof(*d, b);
        std::uint64_t const elapsed = d->running ? os::waitclockns() - d->headstart : d->headdone;
        std::uint32_t const pass = one == 0 ? 0 : std::uint32_t(elapsed / one);
        // The pass under way becomes the last. With 1 s passes, passes at 5 and 2.3 s elapsed,
        // pass is 2 and passes drops to 3, so the block ends at 3 s. Blocks behind the head keep
        // theirs.
        b.passes = std::min(b.passes, pass + 1);
    }
    return true;
}

bool wavebody_t::osquerypos(waveid_t const & id, wavepos_t & pos) {
    if (id.type == wvt_aux) return false;
    device_t * d = deviceof(id);
    if (d == nullptr) return false;
    update(*d);
    ucard_t bytes = d->donebytes;
    if (!d->queue.empty()) {
        std::uint64_t const elapsed = d->running ? os::waitclockns() - d->headstart : d->headdone;
        waveblock_t const & b = *d->queue.front();
        // Time becomes bytes at the current rate: 250 ms at 176400 bytes per second is 44100, or
        // 88200 at rate 0x20000.
        double const part = double(elapsed) * d->avgbytes / double(second) * d->rate / 0x10000;
        // The clock is read again after update(), so the head may seem past its end; the minimum
        // holds it there, and the next line cuts the result to whole frames.
        ucard_t const inhead = std::min<ucard_t>(ucard_t(part), ucard_t(b.length) * b.passes);
        bytes += inhead - inhead % std::max<std::uint32_t>(d->format.align, 1);
    }
    pos = wavepos_t{};
    pos.kind = wpk_bytes;
    pos.value = std::uint32_t(bytes);
    return true;
}

bool wavebody_t::osquerycap(waveid_t const & id, wavecap_t & cap) {
    cap = wavecap_t{};
    cap.id = id;
    std::string name;
    switch (id.type) {
        case wvt_input:
            name = "Virtual wave input ";
            break;
        case wvt_output:
            name = "Virtual wave output ";
            // Pitch, playback rate, volume, separate volumes, sample-accurate
            // positions.
            cap.flags = wcf_pitch | wcf_rate | wcf_volume | wcf_lrvolume | wcf_sampleaccurate;
            break;
        case wvt_aux:
            name = "Virtual auxiliary input ";
            cap.flags = wcf_auxin | wcf_volume | wcf_lrvolume;
            break;
        default:
            return false;
    }
    std::uint32_t const count = id.type == wvt_aux ? auxdevices : wavedevices;
    if (id.devno >= count) return false;
    name += std::to_string(id.devno);
    cap.name = strhdl_t::init(name.c_str(), 1, 0);
    cap.version = 0x100;
    if (id.type != wvt_aux) {
        cap.channels = 2;
        // Every format of the system's table at 11.025 to 96 kHz.
        cap.formats = formatset(0xFFFFFFFFu);
    }
    return true;
}

bool wavebody_t::osquerydevs(std::uint32_t type, std::uint32_t & count) {
    switch (type) {
        case wvt_input:
        case wvt_output:
            count = wavedevices;
            return true;
        case wvt_aux:
            count = auxdevices;
            return true;
        default:
            return false;
    }
}

// A volume word of 0x8000FFFF answers 0xFFFF for left and 0x8000 for right. Inputs have no volume.
bool wavebody_t::osqueryvol(waveid_t const & id, std::uint32_t channel, std::uint32_t & volume) {
    if (channel != chan_left && channel != chan_right) return false;
    std::uint32_t word = 0;
    if (id.type == wvt_aux) {
        if (id.devno >= auxdevices) return false;
        std::lock_guard<std::mutex> const hold(registrylock);
        auto const it = auxvolumes.find(id.devno);
        word = it == auxvolumes.end() ? 0xFFFFFFFFu : it->second;
    } else if (id.type == wvt_output) {
        device_t * d = deviceof(id);
        if (d == nullptr) return false;
        word = d->volume;
    } else {
        return false;
    }
    volume = channel == chan_left ? (word & 0xFFFF) : (word >> 16);
    return true;
}

// Changes one half of the word: 0xFFFFFFFF with left set to 0x4000 becomes 0xFFFF4000. The read
// through osqueryvol() also refuses unknown types and devices, and it may lock registrylock
// itself, so it must come before the lock below.
bool wavebody_t::osupdatevol(waveid_t const & id, std::uint32_t channel, std::uint32_t volume) {
    std::uint32_t other = 0;
    std::uint32_t const otherchannel = channel == chan_left ? chan_right : chan_left;
    if ((channel != chan_left && channel != chan_right) || !osqueryvol(id, otherchannel, other)) return false;
    std::uint32_t const mine = volume & 0xFFFF;
    std::uint32_t const word = channel == chan_left ? (other << 16) | mine : (mine << 16) | other;
    if (id.type == wvt_aux) {
        std::lock_guard<std::mutex> const hold(registrylock);
        auxvolumes[id.devno] = word;
        return true;
    }
    device_t * d = deviceof(id);
    if (d == nullptr) return false;
    d->volume = word;
    return true;
}

bool wavebody_t::osquerypitch(waveid_t const & id, std::uint32_t & pitch) {
    device_t * d = id.type == wvt_output ? deviceof(id) : nullptr;
    if (d == nullptr) return false;
    pitch = d->pitch;
    return true;
}

bool wavebody_t::osqueryrate(waveid_t const & id, std::uint32_t & rate) {
    device_t * d = id.type == wvt_output ? deviceof(id) : nullptr;
    if (d == nullptr) return false;
    rate = d->rate;
    return true;
}

bool wavebody_t::osupdatepitch(waveid_t const & id, std::uint32_t pitch) {
    device_t * d = id.type == wvt_output ? deviceof(id) : nullptr;
    if (d == nullptr || pitch == 0) return false;
    d->pitch = pitch;
    return true;
}

// Blocks already due are finished under the old rate first, since the new one changes what
// durationof() answers.
bool wavebody_t::osupdaterate(waveid_t const & id, std::uint32_t rate) {
    device_t * d = id.type == wvt_output ? deviceof(id) : nullptr;
    if (d == nullptr || rate == 0) return false;
    // The head block's time so far is kept at the old rate.
    update(*d);
    d->rate = rate;
    return true;
}

bool wavebody_t::oscopyin(wavecmd_t const & cmd, heap_t & heap, waveblock_t *& block, buffer_t const & buffer) {
    device_t * d = cmd.id.type == wvt_input ? deviceof(cmd.id) : nullptr;
    return d != nullptr && handover(*d, 0, cmd, heap, block, buffer);
}

bool wavebody_t::oscopyout(std::uint32_t loops, wavecmd_t const & cmd, heap_t & heap, waveblock_t *& block,
                           buffer_t const & buffer) {
    device_t * d = cmd.id.type == wvt_output ? deviceof(cmd.id) : nullptr;
    return d != nullptr && handover(*d, loops, cmd, heap, block, buffer);
}

// Polling this moves a running device on, so a caller waiting for a block needs no other call.
bool wavebody_t::isdone(waveblock_t const * block) {
    if (block == nullptr) return false;
    update(*block->device);
    return (block->flags & hdr_done) != 0;
}

bool wavebody_t::osunprepare(heap_t & heap, waveblock_t *& block, wavecmd_t & cmd, buffer_t & buffer) {
    // The heap is asked about the pointer before anything is read through it. A block not done yet
    // is left as it is.
    if (block == nullptr || !heap.isallocd(block) || heap.getsize(block) < sizeof(waveblock_t)) return false;
    if (!isdone(block)) return false;
    device_t & d = *block->device;
    cmd = block->cmd;
    buffer = block->buffer;
    if (d.type == wvt_input && block->recorded < buffer.getsize()) buffer.allocate(block->recorded);
    --d.outstanding;
    // Built by placement new, so the destructor is called by hand before the heap takes the
    // memory. cmd and buffer must be copied out before it runs.
    block->~waveblock_t();
    void * room = block;
    heap.deallocate(room);
    block = nullptr;
    return true;
}

}  // namespace kvn
