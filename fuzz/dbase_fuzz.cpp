// Databases and blobs from outside: arbitrary bytes as the whole file, or a
// sound file of a database under its key (a table and a blob of three
// chunks) with bytes of its packets replaced or flipped where they lie
// deciphered: the auth record, the catalogue's header and nodes and the
// blob's. The database is opened by its id, read only, then the blob, whose
// chunks are walked, searched and written out to a file. A refused open
// leaves the file as it was, and nothing raises but the library's own error.
#include <algorithm>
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
#include "adt/types/adtpkt.h"
#include "fuzzkit.h"
#include "pod/poddbs.h"
#include "pod/podrcs.h"
#include "tablekit.h"

namespace {

using kvnfuzz::broken;

using namespace kvn;

std::string const & folder() { return kvnfuzz::scratchfolder("dbase"); }

std::string filepath() { return folder() + "/w"; }

void put(std::string const & bytes) { kvnfuzz::putfile(filepath(), bytes); }

std::string get() { return kvnfuzz::getfile(filepath()); }

dbase_p database() {
    path_t const where(kvntest::tabletext(folder()), true);
    return dbase_p(dbase_t(where, kvntest::tabletext("w"), kvntest::tabletext("db"), kvntest::tabletext("Secret")),
                   true);
}

std::string const & sound() {
    static std::string const bytes = [] {
        std::error_code ec;
        std::filesystem::remove(filepath(), ec);
        {
            dbase_p db = database();
            if (db->createdbase(kvntest::tablerecord(0, 0, 0)) != 10) broken("no sound database");
            table_t t(kvntest::tabletext("t"), db);
            blob_t b(kvntest::tabletext("b"), db);
            if (!t.createtable(kvntest::tablerecord(0, 0, 0), tid_xword, tid_xword) ||
                !b.create(kvntest::tablerecord(0, 0, 0)))
                broken("no sound tables");
            for (std::uint32_t k = 0; k < 40; ++k) t.insert(rvalue_t(xword_t(k)), rvalue_t(xword_t(k)), false);
            std::string const chunk(100, 'x');
            for (ucard_t k = 0; k < 3; ++k) b.insert(k, buffer_t(chunk.data(), 100), false);
            b.setlabel(kvntest::tabletext("file.txt"));
            if (!t.commitupdates() || !b.commitupdates() || !t.closetable() || !b.closetable() || !db->close() ||
                !db->getwkspref().close())
                broken("the sound file cannot be written");
        }
        return get();
    }();
    return bytes;
}

// Each patch: a cell by its place among the allocations, a kind (overwrite
// or flip), an offset and up to 15 bytes, on the packet as deciphered.
void patch(std::uint8_t const * data, std::size_t size) {
    dbase_p db = database();
    workspace_t & ws = db->getwkspref();
    if (!ws.open(true, 0)) broken("the sound file does not open");
    std::vector<ucard_t> cells;
    spoff_t cursor;
    for (ucard_t s = ws.firstalloc(cursor); s != cellar_t::nil; s = ws.nextalloc(cursor)) cells.push_back(s);
    std::size_t i = 0;
    while (i + 4 <= size && !cells.empty()) {
        ucard_t const cell = cells[data[i] % cells.size()];
        bool const flip = data[i + 1] % 2 != 0;
        std::uint32_t const offset = data[i + 2] | std::uint32_t(data[i + 3]) << 8;
        i += 4;
        std::uint32_t const n = i < size ? std::min<std::uint32_t>(data[i] % 16, std::uint32_t(size - i - 1)) : 0;
        std::uint32_t length = ws.getsizeof(cell);
        packetbuf_t pb(bo_little, true);
        if (length != 0 && db->readpacket(spoff_t(cell, 0), pb, length)) {
            std::string bytes(reinterpret_cast<char const *>(pb.getash(0)), length);
            if (offset < bytes.size()) {
                if (flip)
                    bytes[offset] = char(bytes[offset] ^ (n == 0 ? 0x80 : data[i + 1]));
                else
                    for (std::uint32_t k = 0; k < n && offset + k < bytes.size(); ++k)
                        bytes[offset + k] = char(data[i + 1 + k]);
            }
            packetbuf_t out(buffer_t(bytes.data(), std::uint32_t(bytes.size())), bo_little);
            std::uint32_t written = std::uint32_t(bytes.size());
            db->writepacket(spoff_t(cell, 0), out, written);
        }
        i += n + 1;
    }
    if (!ws.commit() || !ws.close()) broken("the patched file cannot be written");
}

void useblob(blob_t & b) {
    ucard_t key = 0;
    buffer_t bytes;
    std::uint32_t steps = 0;
    for (pospos_t at = b.movemin(key, bytes); at.isnotnil() && steps <= b.getnsegments() + 1; ++steps)
        at = b.moveup(at, key, bytes);
    b.movemaxle(1, key, bytes);
    b.moveminge(1, key, bytes);
    std::ofstream(folder() + "/out", std::ios::trunc);
    b.saveto(file_t(path_t(kvntest::tabletext(folder()), true), kvntest::tabletext("out")), false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size == 0 || size > (std::size_t(1) << 20)) return 0;
    if (data[0] % 2 == 0) {
        put(std::string(reinterpret_cast<char const *>(data + 1), size - 1));
    } else {
        put(sound());
        patch(data + 1, size - 1);
    }
    std::string const before = get();
    bool opened = false;
    {
        dbase_p db = database();
        if (db->open(kvntest::openrecord(10, 0, false))) {
            opened = true;
            blob_t b(kvntest::tabletext("b"), db);
            try {
                if (b.open(kvntest::openrecord(0, 0, false))) useblob(b);
            } catch (kvn::error_t const &) {
                // A damaged chunk or node may raise the library's error.
            }
        }
    }
    if (!opened && get() != before) broken("a refused database changed the file");
    return 0;
}

// The sound file whole, and patches of every cell: bytes overwritten and
// bits flipped at the start of each packet.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    std::string const & file = sound();
    bytes_t whole{0};
    whole.insert(whole.end(), file.begin(), file.end());
    out.push_back(whole);
    out.push_back({1});
    for (std::uint8_t cell = 0; cell < 24; ++cell) {
        out.push_back({1, cell, 1, 0, 0, 0});
        out.push_back({1, cell, 1, 12, 0, 0});
        out.push_back({1, cell, 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0x7F});
    }
    return out;
}
