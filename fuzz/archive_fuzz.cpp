// Depots and their archives from outside: arbitrary bytes as the whole depot
// file, or a sound depot (the directory, one archive "docs" holding a small
// tree with three files) with bytes of its packets replaced or flipped where
// they lie deciphered: the workspace's auth records, the catalogues, the
// directory table, the wattle's header, version table, page tables and
// pages, the blobs. The depot is opened read only and the archive by name;
// its tree is walked both ways, each node mapped to its path and the path to a node, the
// files fetched, and the whole archive exported into a folder. Nothing
// raises but the library's own error, the file never changes, and nothing
// is written outside the export folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "adt/files/adtcel.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "fuzzkit.h"
#include "pod/podarc.h"
#include "pod/poddbs.h"
#include "pod/podrcs.h"
#include "podfuzz.h"

namespace {

using namespace kvn;

using kvnfuzz::broken;

string_t text(char const * t) { return strhdl_t::init(t, 1, 0); }

std::string const & folder() { return kvnfuzz::scratchfolder("archive"); }

path_t where() { return path_t(text(folder().c_str()), true); }
std::string filepath() { return folder() + "/w"; }
std::string outpath() { return folder() + "/out"; }
string_t key() { return text("quibdot"); }

void put(std::string const & bytes) { kvnfuzz::putfile(filepath(), bytes); }

std::string get() { return kvnfuzz::getfile(filepath()); }

std::string const & sound() {
    static std::string const bytes = [] {
        std::error_code ec;
        std::filesystem::remove(filepath(), ec);
        {
            depot_t d;
            bool fresh = false;
            if (!d.createopen(true, 0, where(), text("w"), key(), fresh) || !fresh) broken("no sound depot");
            wattlecinfo_t ci{};
            ci.rank = 4;
            std::uint32_t id = 0;
            if (!d.createarch(text("docs"), ci, id)) broken("no sound archive");
            pospos_t const r = d.makeroot(id, text("R"));
            pospos_t const a = d.adddownl(id, r, 1);
            pospos_t const b = d.adddownl(id, r, 1);
            pospos_t const a1 = d.adddown(id, a, 1);
            d.setnodename(id, a, text("A"));
            d.setnodename(id, b, text("B"));
            d.setnodename(id, a1, text("A1"));
            char const * const names[] = {"one.txt", "two.txt", "three.txt"};
            pospos_t const homes[] = {r, a1, b};
            for (std::uint32_t i = 0; i < 3; ++i) {
                std::uint32_t const slot = d.insertslots(id, homes[i], 1);
                blob_p blob;
                if (!d.create(archnodesl_t(id, homes[i], slot), text(names[i]), depot_t::getblobcinfo(0), blob))
                    broken("no sound file");
                std::string const chunk(100 + i, char('a' + i));
                blob->insert(0, buffer_t(chunk.data(), std::uint32_t(chunk.size())), false);
                if (!blob->commitupdates()) broken("a sound file does not commit");
            }
            if (!d.close()) broken("the sound depot cannot be written");
        }
        return get();
    }();
    return bytes;
}

constexpr std::uint32_t maxnodes = 4096;

// The tree walked both ways, each node's path mapped back, every file
// fetched: each step may raise the library's error on damaged data.
void usetree(depot_t & d, std::uint32_t id) {
    pospos_t const root = d.getroot(id);
    if (root.isnil()) return;
    queue_t q = d.bfstart(id, root);
    std::uint32_t seen = 0;
    for (pospos_t n = d.bfnext(id, q, archive_t::nolimit); n.isnotnil() && seen < maxnodes;
         n = d.bfnext(id, q, archive_t::nolimit), ++seen) {
        d.mappath(id, d.mapnode(id, n));
        std::uint32_t const slots = std::min<std::uint32_t>(d.getnslots(id, n), 64);
        for (std::uint32_t s = 0; s < slots; ++s) {
            blob_p blob;
            if (d.fetch(archnodesl_t(id, n, s), blob)) blob->getnsegments();
        }
    }
    kvn::stack_t s = d.dfstart(id, root);
    seen = 0;
    for (pospos_t n = d.dfnext(id, s, archive_t::nolimit); n.isnotnil() && seen < maxnodes;
         n = d.dfnext(id, s, archive_t::nolimit))
        ++seen;
    d.getdepth(id);
    d.countleaves(id);
    d.exportpath(archnodesl_t(id, root, 0), path_t(text(outpath().c_str()), true), false);
}

// What the folder holds beside the depot file and the export folder.
bool onlyexpected() {
    std::error_code ec;
    for (auto const & e : std::filesystem::directory_iterator(folder(), ec)) {
        std::string const name = e.path().filename().string();
        if (name != "w" && name != "out") return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size == 0 || size > (std::size_t(1) << 20)) return 0;
    if (data[0] % 2 == 0) {
        put(std::string(reinterpret_cast<char const *>(data + 1), size - 1));
    } else {
        put(sound());
        podfuzz::patchdepot(dbase_p(dbase_t(where(), text("w"), text("any"), key()), true), data + 1, size - 1);
    }
    std::error_code ec;
    std::filesystem::remove_all(outpath(), ec);
    std::string const before = get();
    {
        depot_t d;
        if (d.open(false, 0, where(), text("w"), key())) {
            wattleoinfo_t oi{};
            oi.bufct = 10;
            oi.sharemode = 3;
            std::uint32_t id = 0;
            try {
                if (d.openarch(text("docs"), oi, id)) usetree(d, id);
            } catch (kvn::error_t const &) {
                // Damaged nodes, pages or chunks may raise the library's error.
            }
            try {
                d.close();
            } catch (kvn::error_t const &) {
                // So may the archive's close on damaged metadata.
            }
        }
    }
    if (get() != before) broken("a depot opened read only changed its file");
    if (!onlyexpected()) broken("something was written outside the export folder");
    return 0;
}

// The sound depot whole, and patches of every cell: bytes overwritten and
// bits flipped at the start of each packet.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    std::string const & file = sound();
    out.push_back(podfuzz::wholeseed(file));
    podfuzz::addpatchseeds(out, 1, 40, {{1, 0, 0, 0}, {1, 12, 0, 0}, {0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0x7F}});
    return out;
}
