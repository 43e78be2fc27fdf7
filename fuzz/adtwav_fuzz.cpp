// Arbitrary bytes as a WAV file: the header parser over them, and the same
// bytes as the source of a virtual wave input that records one buffer. The
// data the parser finds always lies inside the bytes, whole frames only.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "adt/system/adthea.h"
#include "adt/system/adtwav.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"
#include "posix/osbody.h"

namespace {

using kvnfuzz::broken;

using namespace kvn;

// A refused parse ends the check, since the fields of w are judged only after parsewave accepts
// the bytes.
void checkparse(std::uint8_t const * data, std::size_t size) {
    wavebody_t::wavefile_t w;
    if (!wavebody_t::parsewave(data, std::uint32_t(size), size, w)) return;
    // The sum is taken in 64 bits because in 32 it could wrap: offset 44 plus size 4294967280
    // would come out as 28 and pass.
    if (std::uint64_t(w.dataoffset) + w.datasize > size) broken("data past the file");
    // Zero is tested first, which keeps the remainder from dividing by it.
    if (w.align == 0 || w.datasize % w.align != 0) broken("data of part frames");
}

void checkinput(std::uint8_t const * data, std::size_t size) {
    std::string const path = "/tmp/kvnfuzz-wav-" + std::to_string(os::threadpid()) + ".wav";
    int const fd = os::fileopen(path, true);
    if (fd < 0) return;
    os::fileclean(fd);
    os::filewrite(fd, data, size);
    os::fileclose(fd);
    wavebody_t::wavefile_t w;
    // The limit of 8 channels also bounds the loop that fills chanlist below.
    if (!wavebody_t::parsewave(data, std::uint32_t(size), size, w) || w.rate > 200000 || w.channels > 8) return;
    os::envset("QORVTEL_WAVEIN0", path);
    waveformat_t f;
    f.channels = w.channels;
    for (std::uint32_t i = 0; i < w.channels; ++i) f.chanlist += rvalue_t(std::uint32_t(20));
    f.bits = f.validbits = w.bits;
    f.rate = w.rate;
    f.align = w.align;
    f.avgbytes = w.rate * w.align;
    waveid_t id;
    id.type = wvt_input;
    if (!wavebody_t::osopen(f, 0, id)) return;
    // Both statics outlive the call, so the heap is created once and serves every later input.
    static heap_t heap;
    static bool made = heap.create(1u << 20, false, false);
    if (!made) broken("no heap");
    wavecmd_t cmd;
    cmd.id = id;
    waveblock_t * block = nullptr;
    // The buffer holds four frames, for example 8 bytes when align is 2.
    if (wavebody_t::oscopyin(cmd, heap, block, buffer_t(w.align * 4))) {
        // The reset comes before osunprepare, which must then hand the block back; osclose follows
        // once nothing is outstanding.
        wavebody_t::osresetio(id);
        buffer_t got;
        if (!wavebody_t::osunprepare(heap, block, cmd, got)) broken("a reset block not given back");
    }
    if (!wavebody_t::osclose(id)) broken("a device with nothing out does not close");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 4096) return 0;
    try {
        checkparse(data, size);
        checkinput(data, size);
    } catch (kvn::error_t const &) {}
    return 0;
}

// For each sample width, one whole file of 60 bytes (44 of header, 16 of data, so 16 or 8 frames)
// and one cut short.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (std::uint32_t bits : {8u, 16u}) {
        waveformat_t f;
        f.channels = 1;
        f.bits = bits;
        f.rate = 8000;
        f.align = bits / 8;
        f.avgbytes = 8000 * f.align;
        unsigned char h[44];
        wavebody_t::makeheader(f, 16, h);
        bytes_t b(h, h + 44);
        for (int i = 0; i < 16; ++i) b.push_back(static_cast<unsigned char>(i));
        out.push_back(b);
        // The first seed is already copied into out; cutting b to 40 bytes drops the data and the
        // header's last four bytes.
        b.resize(40);
        out.push_back(b);
    }
    return out;
}
