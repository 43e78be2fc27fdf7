// Wattle files from outside: arbitrary bytes as the whole file, or a sound
// file of a catalogue and a wattle of two versions with bytes of its
// packets replaced, cut or flipped where they lie deciphered: the header,
// the version table, the page tables and the pages are each a reader's
// input. The file is opened as a database and the wattle in it is opened.
// An open either refuses, or gives a wattle that is used as a caller would:
// every version selected and walked, every node's name, slots and edges
// read, chains counted, nodes made, linked and freed, committed, closed and
// opened again. Nothing may crash, hang or raise anything but the library's
// own error; a refused open leaves the file's roots and cells as they were.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "adt/files/adtcel.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "fuzzkit.h"
#include "pod/podwtl.h"
#include "podfuzz.h"
#include "tablekit.h"

namespace {

using namespace kvn;

using kvnfuzz::broken;

std::string const & folder() { return kvnfuzz::scratchfolder("wattle"); }

std::string filepath() { return folder() + "/w"; }

std::string get() { return kvnfuzz::getfile(filepath()); }

string_t text(char const * t) { return kvntest::tabletext(t); }

// The sound file: a wattle of rank 4 whose first version holds a chain and
// a few loose nodes over several pages, one page freed, and a second
// version with more nodes and links.
std::string const & sound() {
    static std::string const bytes = [] {
        std::error_code ec;
        std::filesystem::remove(filepath(), ec);
        {
            dbase_p db = kvntest::opendb(folder(), "w", true);
            if (db.isnil()) broken("the sound file cannot be made");
            wattle_t w(text("graph"), db);
            if (!w.createwattle(wattlecinfo_t{4, 0, 0, tid_none})) broken("the sound wattle cannot be made");
            pospos_t const first = w.allocnode(2, 2);
            w.setnodename(first, text("first"));
            w.setvalue(first, 0, rvalue_t(xword_t(7)));
            w.setvalue(first, 1, rvalue_t(text("slot")));
            pospos_t const last = w.allocnodes(first, 0, 6, false);
            w.link(last, 1, first);
            std::vector<pospos_t> loose;
            for (std::uint32_t i = 0; i < 6; ++i) loose.push_back(w.allocnode(1, 1));
            for (std::uint32_t i = 6; i-- > 2;) w.freenode(loose[i]);
            w.setdlsvalue(0, rvalue_t(first));
            if (!w.beginupdates()) broken("no second version");
            pospos_t const again = wattle_t::makenode(w.getverid(), wattle_t::xtvnode(first));
            pospos_t const more = w.allocnode(rvalue_t(ucard_t(99)), 0, 3, 1);
            w.link(more, 2, again);
            w.link(more, 0, more);
            if (!w.commitupdates() || !w.closewattle() || !db->closetable() || !db->getwkspref().close())
                broken("the sound file cannot be written");
        }
        return get();
    }();
    return bytes;
}

// Everything a caller reads of the current version: each node's name,
// slots and edges, its neighbours through peep, chains along edge 0, and
// the node an id names. pickafter moves on strictly, so the walk ends.
void readall(wattle_t & w) {
    std::uint32_t walked = 0;
    for (pospos_t n = w.pickfirst(); n.isnotnil() && walked <= w.ntotalnodes(); n = w.pickafter(n), ++walked) {
        w.getnodename(n);
        std::uint32_t const nslots = w.getnslots(n);
        for (std::uint32_t i = 0; i < nslots && i < 64; ++i) {
            union_t item;
            w.getitem(n, i, item);
        }
        std::uint32_t const nedges = w.getnedges(n);
        for (std::uint32_t e = 0; e < nedges && e < 64; ++e) {
            pospos_t const t = w.peep(n, e);
            if (t.isnotnil()) w.isallocd(t);
        }
        w.getnodecount(n, w.pickfirst(), wattle_t::nilnode(), 0, 0xFFFFFFFFu);
        w.getnodebyid(w.getidofnode(n));
        w.getdegree(n);
        w.getnsources(n);
    }
    if (w.hasdls(0)) {
        pospos_t root;
        if (w.getdlsvalue(0, lvalue_t(root))) w.isallocd(root);
    }
}

// Changes as a caller makes them, each of which may raise on a damaged
// graph.
void changeall(wattle_t & w) {
    pospos_t const a = w.allocnode(2, 1);
    pospos_t const b = w.allocnode(rvalue_t(xword_t(3)), 0, 1, 1);
    w.link(a, 0, b);
    pospos_t const first = w.pickfirst();
    if (first.isnotnil() && first != a && first != b) {
        w.link(a, 1, first);
        w.source(first);
        pospos_t f = first;
        w.freenode(f);
    }
    // Compacting fills every page to its rank: a caller does it on a wattle
    // of a sensible size.
    bool const small = std::uint64_t(w.getcurd().getnpages()) * w.getrank() <= (1u << 16);
    w.setcapacity(w.ntotalnodes() + 5, small);
    pospos_t x = a;
    w.freenodes(x, 0, 2);
}

void exercise(wattle_t & w) {
    for (std::uint32_t v = 0; v < w.getverct() && v < 8; ++v) {
        try {
            if (!w.selectversion(v)) continue;
            readall(w);
        } catch (kvn::error_t const &) {}
    }
    try {
        changeall(w);
    } catch (kvn::error_t const &) {}
    try {
        w.beginupdates();
        readall(w);
        w.cancelupdates();
        w.freeall();
    } catch (kvn::error_t const &) {}
    try {
        if (!w.commitupdates()) return;
        if (!w.closewattle()) return;
        if (w.openwattle(wattleoinfo_t{0, 0, 0, 0, 0})) readall(w);
    } catch (kvn::error_t const &) {}
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    return podfuzz::refusedkeeps(folder(), sound, data, size, [](dbase_p & db, std::uint8_t) {
        wattle_t w(text("graph"), db);
        w.setautoclose(false);
        bool opened = false;
        try {
            opened = w.openwattle(wattleoinfo_t{0, 0, 0, 0, 0});
        } catch (kvn::error_t const &) {
            broken("an open raised");
        }
        if (opened) exercise(w);
        try {
            w.closewattle();
        } catch (kvn::error_t const &) {}
        return opened;
    });
}

// The sound file whole, and patches of its header, version table, page
// tables and pages: bytes overwritten, packets cut, bits flipped.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    std::string const & file = sound();
    out.push_back(podfuzz::wholeseed(file));
    podfuzz::addpatchseeds(out, 1, 24,
                           {{2, 0, 0, 0},
                            {1, 4, 0, 0},
                            {0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0x7F},
                            {2, 12, 0, 1, 0x02},
                            {0, 16, 0, 4, 0, 0, 0, 0}});
    return out;
}
