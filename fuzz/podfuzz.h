// What the harnesses of the stored files share: a file's cells read as a
// heap, to tell whether a refused open changed it, the patches that damage
// a sound file's packets where they lie deciphered, and the seeds over a
// sound file. The file is "w" in the harness's scratch folder.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "adt/files/adtcel.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/types/adtpkt.h"
#include "fuzzkit.h"
#include "pod/poddbs.h"
#include "tablekit.h"

namespace podfuzz {

// What a file holds as a cell heap: its roots and every allocation's bytes
// (none for one that lies past the end of a file cut short).
struct contents_t {
    struct cell_t {
        kvn::ucard_t spot;
        bool readable;
        std::string bytes;
    };
    bool opened = false;
    std::vector<kvn::ucard_t> roots;
    std::vector<cell_t> cells;
};

// Whether after holds what before held. A writable open completes a file
// cut short with zeros up to the pages its legend counts, so a cell that
// could not be read before may read as zeros after; nothing else may change.
inline bool keeps(contents_t const & before, contents_t const & after) {
    if (before.opened != after.opened || before.roots != after.roots || before.cells.size() != after.cells.size())
        return false;
    for (std::size_t i = 0; i < before.cells.size(); ++i) {
        contents_t::cell_t const & b = before.cells[i];
        contents_t::cell_t const & a = after.cells[i];
        if (b.spot != a.spot || b.bytes.size() != a.bytes.size()) return false;
        if (b.readable ? (!a.readable || a.bytes != b.bytes)
                       : (a.readable && a.bytes.find_first_not_of('\0') != std::string::npos))
            return false;
    }
    return true;
}

// What the file "w" in folder holds, read as a cell heap.
inline contents_t contents(std::string const & folder) {
    contents_t c;
    kvn::cellar_t file(kvn::diskfs_t(),
                       kvn::file_t(kvn::path_t(kvntest::tabletext(folder), true), kvntest::tabletext("w")), 0);
    if (!file.open(false, 0)) return c;
    c.opened = true;
    for (std::uint32_t i = 0; i < file.getnroots(); ++i) c.roots.push_back(file.getroot(i));
    kvn::spoff_t cursor;
    for (kvn::ucard_t s = file.firstalloc(cursor); s != kvn::cellar_t::nil; s = file.nextalloc(cursor)) {
        std::uint32_t n = file.getsizeof(s);
        std::string bytes(n, '\0');
        bool const readable = n == 0 || file.readbytes(kvn::spoff_t(s, 0), bytes.data(), n);
        c.cells.push_back({s, readable, bytes});
    }
    file.close();
    return c;
}

// Applies the patches to the file "w" of the bare catalogue in folder: each a cell (by its place among the allocations), a
// kind (overwrite, cut, flip), an offset and bytes, on the cell's packet as
// the database deciphers it.
inline void patchcells(std::string const & folder, std::uint8_t const * data, std::size_t size) {
    kvn::dbase_p db = kvntest::opendb(folder, "w", false);
    if (db.isnil()) kvnfuzz::broken("the sound file does not open");
    kvn::workspace_t & ws = db->getwkspref();
    std::vector<kvn::ucard_t> cells;
    kvn::spoff_t cursor;
    for (kvn::ucard_t s = ws.firstalloc(cursor); s != kvn::cellar_t::nil; s = ws.nextalloc(cursor)) cells.push_back(s);
    if (!db->closetable()) kvnfuzz::broken("the catalogue does not close");
    std::size_t i = 0;
    while (i + 4 <= size) {
        kvn::ucard_t const cell = cells[data[i] % cells.size()];
        std::uint32_t const kind = data[i + 1] % 3;
        std::uint32_t const offset = data[i + 2] | std::uint32_t(data[i + 3]) << 8;
        i += 4;
        std::uint32_t const n = i < size ? std::min<std::uint32_t>(data[i] % 16, std::uint32_t(size - i - 1)) : 0;
        std::uint32_t length = ws.getsizeof(cell);
        kvn::packetbuf_t pb(kvn::bo_little, true);
        if (length == 0 || !db->readpacket(kvn::spoff_t(cell, 0), pb, length)) continue;
        std::string bytes(reinterpret_cast<char const *>(pb.getash(0)), length);
        if (offset < bytes.size()) {
            switch (kind) {
                case 0:
                    for (std::uint32_t k = 0; k < n && offset + k < bytes.size(); ++k)
                        bytes[offset + k] = char(data[i + 1 + k]);
                    break;
                case 1:
                    for (std::size_t k = offset; k < bytes.size(); ++k) bytes[k] = 0;
                    break;
                default:
                    bytes[offset] = char(bytes[offset] ^ (n == 0 ? 0x80 : data[i + 1]));
                    break;
            }
        }
        i += n + 1;
        kvn::packetbuf_t out(kvn::buffer_t(bytes.data(), std::uint32_t(bytes.size())), kvn::bo_little);
        std::uint32_t written = std::uint32_t(bytes.size());
        db->writepacket(kvn::spoff_t(cell, 0), out, written);
    }
    if (!ws.commit() || !ws.close()) kvnfuzz::broken("the patched file cannot be written");
}

// Applies the patches to the file of db, not yet open. Each patch: a cell by its place among the allocations, a kind (overwrite
// or flip), an offset and up to 15 bytes, on the packet as deciphered.
inline void patchdepot(kvn::dbase_p db, std::uint8_t const * data, std::size_t size) {
    kvn::workspace_t & ws = db->getwkspref();
    if (!ws.open(true, 0)) kvnfuzz::broken("the sound file does not open");
    std::vector<kvn::ucard_t> cells;
    kvn::spoff_t cursor;
    for (kvn::ucard_t s = ws.firstalloc(cursor); s != kvn::cellar_t::nil; s = ws.nextalloc(cursor)) cells.push_back(s);
    std::size_t i = 0;
    while (i + 4 <= size && !cells.empty()) {
        kvn::ucard_t const cell = cells[data[i] % cells.size()];
        bool const flip = data[i + 1] % 2 != 0;
        std::uint32_t const offset = data[i + 2] | std::uint32_t(data[i + 3]) << 8;
        i += 4;
        std::uint32_t const n = i < size ? std::min<std::uint32_t>(data[i] % 16, std::uint32_t(size - i - 1)) : 0;
        std::uint32_t length = ws.getsizeof(cell);
        kvn::packetbuf_t pb(kvn::bo_little, true);
        if (length != 0 && db->readpacket(kvn::spoff_t(cell, 0), pb, length)) {
            std::string bytes(reinterpret_cast<char const *>(pb.getash(0)), length);
            if (offset < bytes.size()) {
                if (flip)
                    bytes[offset] = char(bytes[offset] ^ (n == 0 ? 0x80 : data[i + 1]));
                else
                    for (std::uint32_t k = 0; k < n && offset + k < bytes.size(); ++k)
                        bytes[offset + k] = char(data[i + 1 + k]);
            }
            kvn::packetbuf_t out(kvn::buffer_t(bytes.data(), std::uint32_t(bytes.size())), kvn::bo_little);
            std::uint32_t written = std::uint32_t(bytes.size());
            db->writepacket(kvn::spoff_t(cell, 0), out, written);
        }
        i += n + 1;
    }
    if (!ws.commit() || !ws.close()) kvnfuzz::broken("the patched file cannot be written");
}

// One input of a harness over the file "w" of the bare catalogue in
// folder: after a mode byte, an even mode takes the rest as the whole file,
// an odd one patches the sound file with it. use opens the file's database
// (given open; mode passed on) as a caller would and tells whether it took
// the file; an open that refuses must leave it as it was: its bytes when it
// is no cell heap, else its roots and cells.
inline int refusedkeeps(std::string const & folder, std::function<std::string const &()> const & sound,
                        std::uint8_t const * data, std::size_t size,
                        std::function<bool(kvn::dbase_p &, std::uint8_t)> const & use) {
    if (size == 0 || size > (std::size_t(1) << 20)) return 0;
    kvntest::describebardb();
    std::string const path = folder + "/w";
    std::uint8_t const mode = data[0];
    if (mode % 2 == 0) {
        kvnfuzz::putfile(path, std::string(reinterpret_cast<char const *>(data + 1), size - 1));
    } else {
        kvnfuzz::putfile(path, sound());
        patchcells(folder, data + 1, size - 1);
    }
    contents_t const before = contents(folder);
    std::string const raw = before.opened ? std::string() : kvnfuzz::getfile(path);
    bool refused = true;
    {
        kvn::dbase_p db = kvntest::opendb(folder, "w", false);
        if (db.isnotnil()) refused = !use(db, mode);
    }
    if (refused) {
        if (!before.opened) {
            if (kvnfuzz::getfile(path) != raw) kvnfuzz::broken("a file that is no cell heap was changed");
        } else if (!keeps(before, contents(folder))) {
            kvnfuzz::broken("a refused file was changed");
        }
    }
    return 0;
}

// The seed of a sound file whole: mode byte 0, then its bytes.
inline kvnfuzz::bytes_t wholeseed(std::string const & file) {
    kvnfuzz::bytes_t whole{0};
    whole.insert(whole.end(), file.begin(), file.end());
    return whole;
}

// The seeds that patch the sound file (mode byte mode): none at all, then
// for every cell below cells each patch of patches (its kind, offset and
// bytes) on that cell.
inline void addpatchseeds(std::vector<kvnfuzz::bytes_t> & out, std::uint8_t mode, std::uint8_t cells,
                          std::vector<kvnfuzz::bytes_t> const & patches) {
    out.push_back({mode});
    for (std::uint8_t cell = 0; cell < cells; ++cell)
        for (kvnfuzz::bytes_t const & p : patches) {
            kvnfuzz::bytes_t seed{mode, cell};
            seed.insert(seed.end(), p.begin(), p.end());
            out.push_back(seed);
        }
}

}  // namespace podfuzz
