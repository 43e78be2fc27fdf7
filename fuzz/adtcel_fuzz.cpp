// Cell-heap files from outside: arbitrary bytes, or a sound file with bytes
// of its prefix, header or legend replaced and perhaps cut short, opened as a
// cell-heap file read-only and for writing. Each open either refuses the file
// and leaves it exactly as it was, or opens a file whose metadata checks
// clean, whose allocations all read, and which takes new allocations,
// frees and commits and opens clean again. A read-only open never changes a
// byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "adt/files/adtcel.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"

namespace {

using kvnfuzz::broken;

using namespace kvn;

// The harness's private folder, removed when the process ends.
std::string const & folder() { return kvnfuzz::scratchfolder("cellar"); }

std::string filepath() { return folder() + "/c"; }

string_t u8(std::string const & t) { return strhdl_t::init(t.c_str(), 1, 0); }

cellar_t cellar() { return cellar_t(diskfs_t(), file_t(path_t(u8(folder()), true), u8("c")), 0); }

// A file of a cell heap is most of a megabyte and every input writes it
// once and reads it several times: whole, in one call each, into buffers
// kept from one input to the next, so that no input pays for fresh memory.
// The file is written over in place and then cut to its length.
void put(std::string const & bytes) {
    {
        std::fstream out(filepath(), std::ios::binary | std::ios::in | std::ios::out);
        if (!out) out.open(filepath(), std::ios::binary | std::ios::out | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::error_code ec;
    std::filesystem::resize_file(filepath(), bytes.size(), ec);
}

void get(std::string & bytes) {
    std::ifstream in(filepath(), std::ios::binary | std::ios::ate);
    bytes.clear();
    if (!in) return;
    bytes.resize(std::size_t(in.tellg()));
    in.seekg(0);
    in.read(bytes.data(), std::streamsize(bytes.size()));
}

// Whether the file still holds exactly the bytes given.
bool holds(std::string const & bytes) {
    static std::string now;
    get(now);
    return now == bytes;
}

std::uint64_t bigat(std::string const & b, std::size_t at, std::uint32_t n) {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < n && at + i < b.size(); ++i) v = v << 8 | std::uint8_t(b[at + i]);
    return v;
}
std::uint64_t littleat(std::string const & b, std::size_t at, std::uint32_t n) {
    std::uint64_t v = 0;
    for (std::uint32_t i = n; i-- > 0;)
        if (at + i < b.size()) v = v << 8 | std::uint8_t(b[at + i]);
    return v;
}

// A sound file with cells and blocks of several classes, some freed and
// committed, some moved: the base that the patched inputs damage.
std::string const & soundfile() {
    static std::string const f = [] {
        {
            cellar_t c = cellar();
            std::filesystem::remove(filepath());
            if (!c.createopen(true, 0)) broken("the sound file cannot be made");
            std::vector<ucard_t> spots;
            for (std::uint32_t size : {16u, 16u, 40u, 300u, 5000u, 32768u, 70000u, 200000u, 24u, 1000u})
                spots.push_back(c.allocate(size));
            c.setroot(0, spots[3]);
            c.commit();
            c.deallocate(spots[1]);
            c.deallocate(spots[7]);
            c.reallocate(spots[6], 1000, true);
            c.commit();
            c.close();
        }
        std::string bytes;
        get(bytes);
        return bytes;
    }();
    return f;
}

// Opens what the file holds; a refused file is unchanged, a read-only open
// changes nothing, an opened file is sound and stays usable.
void checkopen(bool writable) {
    static std::string before;
    get(before);
    {
        cellar_t c = cellar();
        if (!c.open(writable, 0)) {
            if (c.isopened()) broken("a refused file left open");
            if (!holds(before)) broken("a refused file changed");
            return;
        }
        if (!c.check()) broken("an opened file does not check clean");
        spoff_t cursor;
        std::uint32_t walked = 0;
        for (ucard_t s = c.firstalloc(cursor); s != cellar_t::nil && walked < 100000; s = c.nextalloc(cursor)) {
            std::uint32_t const size = c.getsizeof(s);
            if (size == 0) broken("the walk gave a spot that holds nothing");
            unsigned char byte = 0;
            std::uint32_t n = 1;
            // Reads may come back short where the file was cut; they never fault.
            c.readbytes(spoff_t(s, size - 1), &byte, n);
            ++walked;
        }
        if (walked >= 100000) broken("the walk does not end");
        if (writable) {
            ucard_t a = c.allocate(100);
            ucard_t b = c.allocate(100000);
            if (a == cellar_t::nil || b == cellar_t::nil) broken("an opened file takes no allocation");
            ucard_t first = c.firstalloc(cursor);
            if (first != a && first != b) c.deallocate(first);
            c.deallocate(a);
            if (!c.commit()) broken("an opened file does not commit");
            if (!c.check()) broken("a committed file does not check clean");
        }
        if (!c.close()) broken("an opened file does not close");
    }
    if (!writable && !holds(before)) broken("a read-only open changed the file");
    if (writable) {
        cellar_t c = cellar();
        if (!c.open(false, 0) || !c.check()) broken("a file written and closed does not open clean");
    }
}

}  // namespace

// Byte 0: bit 0 set, the rest of the input is the whole file; else the sound
// file with patches: each one region byte (prefix, header, legend, anywhere),
// a 24-bit offset into the region, a length byte and that many bytes. Bit 1
// then cuts the file at a 24-bit length taken from the next bytes first.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < 1 || size > 8192) return 0;
    std::uint8_t const mode = data[0];
    static std::string file;
    if ((mode & 1) != 0) {
        file.assign(reinterpret_cast<char const *>(data + 1), size - 1);
    } else {
        file = soundfile();
        std::size_t i = 1;
        if ((mode & 2) != 0 && i + 3 <= size) {
            std::size_t const cut = (std::size_t(data[i]) << 16 | std::size_t(data[i + 1]) << 8 | data[i + 2]) << 3;
            file.resize(cut % (file.size() + 1));
            i += 3;
        }
        std::size_t const hdr = bigat(file, 16, 8);
        std::size_t const leg = littleat(file, hdr + 41, 8);
        std::size_t const npages = littleat(file, hdr + 29, 4);
        while (i + 5 <= size && !file.empty()) {
            std::size_t const region = data[i] % 4;
            std::size_t const offset = std::size_t(data[i + 1]) << 16 | std::size_t(data[i + 2]) << 8 | data[i + 3];
            std::size_t const length = data[i + 4];
            i += 5;
            std::size_t at = 0;
            if (region == 0) at = offset % 24;
            if (region == 1) at = hdr + offset % 65536;
            if (region == 2) at = leg + offset % (npages * 536 + 1);
            if (region == 3) at = offset * 8;
            for (std::size_t k = 0; k < length && i < size; ++k, ++i)
                if (at + k < file.size()) file[at + k] = char(data[i]);
        }
    }
    put(file);
    try {
        checkopen(false);
        checkopen(true);
    } catch (kvn::error_t const &) {
        broken("opening or using a file raised");
    }
    return 0;
}

std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    out.push_back({0});
    // A root changed, a legend word changed, the prefix's header spot
    // changed, the file cut inside its legend.
    out.push_back({0, 1, 0, 0, 69, 8, 1, 2, 3, 4, 5, 6, 7, 8});
    out.push_back({0, 2, 0, 0x14, 0x08, 4, 0xFF, 0, 0, 0});
    out.push_back({0, 0, 0, 0, 23, 1, 0});
    out.push_back({2, 0, 0x20, 0x10});
    // Small raw files: an empty one, a bare prefix, a prefix naming a header
    // past the end.
    out.push_back({1});
    out.push_back({1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    out.push_back({1, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0});
    return out;
}
