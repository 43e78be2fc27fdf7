// Table files from outside: arbitrary bytes as the whole file, or a sound
// file of a catalogue and two tables (fixed types in plain nodes, any types
// in compressed ones) with bytes of its packets replaced, cut or flipped
// where they lie deciphered, every table packet being a reader's input: the
// headers, the version tables, the slot blocks and the nodes. The file is
// opened as a database and one of its tables is opened. Each open either
// refuses and leaves the file's roots and cells exactly as they were, or
// gives a table that, when its tree checks clean, walks to the end with as
// many keys as it counts, takes an insert and a commit, and opens again
// clean. Nothing raises but the library's own error, and a table that does
// not check clean may raise it as it is used.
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
#include "podfuzz.h"
#include "tablekit.h"

namespace {

using kvnfuzz::broken;

using namespace kvn;

std::string const & folder() { return kvnfuzz::scratchfolder("table"); }

std::string filepath() { return folder() + "/w"; }

std::string get() { return kvnfuzz::getfile(filepath()); }

char const * const names[] = {"fixed", "any"};

// The sound file: a catalogue, a table of xword_t keys and values over
// three levels with two versions, and one of any types in compressed nodes.
std::string const & sound() {
    static std::string const bytes = [] {
        std::error_code ec;
        std::filesystem::remove(filepath(), ec);
        {
            dbase_p db = kvntest::opendb(folder(), "w", true);
            if (db.isnil()) broken("the sound file cannot be made");
            table_t fixed(kvntest::tabletext(names[0]), db);
            table_t any(kvntest::tabletext(names[1]), db);
            if (!fixed.createtable(kvntest::tablerecord(0, 0, 2), tid_xword, tid_xword) ||
                !any.createtable(kvntest::tablerecord(0, 0, 0, 2, tid_tblnodex), tid_none, tid_none))
                broken("the sound tables cannot be made");
            for (std::uint32_t k = 0; k < 120; ++k) {
                fixed.insert(rvalue_t(xword_t(k)), rvalue_t(xword_t(k * 3)), false);
                string_t const v = kvntest::tabletext(std::to_string(k));
                any.insert(rvalue_t(ucard_t(k)), rvalue_t(v), false);
            }
            any.insertkey(rvalue_t(xword_t(5)), false);
            if (fixed.createversion(0) != 1 || !fixed.selectversion(1)) broken("no second version");
            fixed.insert(rvalue_t(xword_t(500)), rvalue_t(xword_t(1)), false);
            if (!fixed.commitupdates() || !any.commitupdates() || !fixed.closetable() || !any.closetable() ||
                !db->closetable() || !db->getwkspref().close())
                broken("the sound file cannot be written");
        }
        return get();
    }();
    return bytes;
}

// Uses an open table as a caller would. When its tree checks clean it must
// work: walk to the end, take an insert and a commit, and open again clean.
void exercise(dbase_p const & db, table_t & t) {
    bool clean = false;
    try {
        clean = t.checktree() == treecheck_t::clean;
    } catch (kvn::error_t const &) {
        broken("the check raised");
    }
    try {
        std::uint32_t keys = 0;
        union_t k;
        for (pospos_t c = t.keyfirst(k); c.isnotnil() && keys <= t.getkeycount(); t.keynext(c, k)) ++keys;
        if (clean && keys != t.getkeycount()) broken("a clean tree walks to another count");
        union_t data;
        t.findfirst(rvalue_t(xword_t(7)), data);
        t.searchmin(rvalue_t(xword_t(60)), data);
        bool const stored = t.insert(rvalue_t(xword_t(1000)), rvalue_t(xword_t(1)), true);
        t.removekey(rvalue_t(xword_t(3)));
        if (!t.commitupdates() && clean) broken("a clean table does not commit");
        if (clean && !stored) broken("a clean table refused an insert");
        if (clean) {
            if (!t.closetable()) broken("a clean table does not close");
            if (!t.opentable(kvntest::openrecord(0))) broken("a clean table does not open again");
            if (t.checktree() != treecheck_t::clean) broken("a clean table is not clean after a commit");
        }
    } catch (kvn::error_t const &) {
        if (clean) broken("a clean table raised");
    }
    (void)db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    return podfuzz::refusedkeeps(folder(), sound, data, size, [](dbase_p & db, std::uint8_t mode) {
        table_t t(kvntest::tabletext(names[(mode >> 1) % 2]), db);
        if (!t.opentable(kvntest::openrecord(0))) return false;
        exercise(db, t);
        return true;
    });
}

// The sound file whole, and patches of its headers, version tables, slot
// blocks and nodes: bytes overwritten, packets cut, bits flipped.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    std::string const & file = sound();
    out.push_back(podfuzz::wholeseed(file));
    for (std::uint8_t table : {1, 3})
        podfuzz::addpatchseeds(out, table, 24,
                               {{2, 0, 0, 0}, {1, 4, 0, 0}, {0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0x7F}, {2, 27, 0, 1, 0x02}});
    return out;
}
