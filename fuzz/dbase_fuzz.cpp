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
#include "podfuzz.h"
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
        podfuzz::patchdepot(database(), data + 1, size - 1);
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
    out.push_back(podfuzz::wholeseed(file));
    podfuzz::addpatchseeds(out, 1, 24, {{1, 0, 0, 0}, {1, 12, 0, 0}, {0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0x7F}});
    return out;
}
