// Arbitrary bytes opened as a constant-database file: every lookup, cursor
// fetch and key walk over them stays inside the file, whatever its header
// and slot tables claim, and a walk always ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "adt/files/adtdbf.h"
#include "adt/time/adtclk.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"
#include "posix/osbody.h"

namespace {

using kvnfuzz::broken;

using namespace kvn;

std::string const & folder() { return kvnfuzz::scratchfolder("dbf"); }

// Inputs are small; the file is the header's size plus the input, so the
// input's bytes land in the header, the slot tables and the records alike.
void run(std::uint8_t const * data, std::size_t size) {
    std::vector<unsigned char> bytes(dbfile_t::gethdrsize(), 0);
    bytes[3] = 1;
    // The first input bytes are copied over the start of the header, the
    // rest after it; offsets in the header of a seed point into the rest.
    std::size_t const head = size < 64 ? size : 64;
    for (std::size_t i = 0; i < head; ++i) bytes[i] = data[i];
    bytes.insert(bytes.end(), data + head, data + size);
    std::string const path = folder() + "/f.cdb";
    int fd = os::fileopen(path, true);
    if (fd < 0) return;
    os::fileclean(fd);
    os::filewrite(fd, bytes.data(), bytes.size());
    os::fileclose(fd);
    dbfile_t db(file_t(path_t(sysenv_t::fromutf8(folder()), true), sysenv_t::fromutf8("f.cdb")));
    if (!db.readopen()) return;
    buffer_t key, value;
    for (std::uint32_t table = 0; table < dbfile_t::tablecount; ++table) {
        std::uint32_t steps = 0;
        for (pospos_t w = db.keyfirst(table, key); !w.isnil(); db.keynext(w, key)) {
            pospos_t c;
            try {
                if (db.find(table, key, c) && !db.fetchk(c, key, value)) broken("a found record does not fetch");
            } catch (kvn::error_t const &) {}
            if (++steps > bytes.size()) broken("a walk that does not end");
        }
        for (pospos_t w = db.keylast(table, key); !w.isnil(); db.keyprev(w, key))
            if (++steps > 2 * bytes.size()) broken("a backward walk that does not end");
    }
    for (std::size_t at = 0; at + 8 <= size; at += 8) {
        ucard_t where = 0;
        for (int i = 0; i < 8; ++i) where = (where << 8) | data[at + i];
        pospos_t const c = db.findcursor(where % (bytes.size() + 16));
        ucard_t link = 0;
        db.fetchk(c, key, value);
        db.fetchl(c, link);
        pospos_t const raw(pos_t(where), pos_t(std::uint32_t(where >> 7), std::uint32_t(where >> 3)));
        db.fetchd(raw, value);
        db.fetchk(raw, key);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 8192) return 0;
    try {
        run(data, size);
    } catch (kvn::error_t const &) {}
    return 0;
}

std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    // A header start that points slot table 0 at the input's tail, whose
    // first slot names a record there, and one whose table ends before it
    // starts.
    auto be = [](bytes_t & b, std::uint64_t v, int n) {
        for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    std::uint64_t const tail = dbfile_t::gethdrsize();
    bytes_t good;
    be(good, 1, 4);
    be(good, tail, 8);
    be(good, tail + 12, 8);
    while (good.size() < 64) good.push_back(0);
    be(good, 5381 * 33 ^ 'a', 4);
    be(good, tail + 12, 8);
    be(good, 1, 4);
    good.push_back('a');
    be(good, 2, 4);
    good.push_back('o');
    good.push_back('k');
    out.push_back(good);
    bytes_t inverted = good;
    inverted[19] = 0;
    out.push_back(inverted);
    out.push_back(bytes_t(70, 0xFF));
    return out;
}
