// Database packets read from a workspace file: whatever bytes a cell holds,
// read at any offset and length under any key, are deciphered into exactly
// the bytes the key stream gives over what was read (and nothing else
// changes when the read is refused); the packet then read as a table node
// keeps every rule of nodecheck.h, and written back under the key reads
// back the same.
//
// Head: byte order, the read offset, then the choices: the cell, the key's
// length and its bytes, the length asked, and the node class, key type,
// data type, rank and vnode of the node read from the packet. The rest is
// what the cell holds, as stored.
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/text/adtpth.h"
#include "fuzzkit.h"
#include "nodecheck.h"
#include "pod/poddbs.h"

using namespace kvn;
using namespace nodefuzz;

namespace {

constexpr std::uint32_t keybytes = 8;
// The choosing bytes, in order.
constexpr std::uint32_t pickcell = 0;
constexpr std::uint32_t pickkeylength = 1;
constexpr std::uint32_t pickkey = 2;
constexpr std::uint32_t picklength = pickkey + keybytes;
constexpr std::uint32_t pickkeytype = picklength + 1;
constexpr std::uint32_t pickdatatype = pickkeytype + 1;
constexpr std::uint32_t pickrank = pickdatatype + 1;
constexpr std::uint32_t pickvnode = pickrank + 1;
constexpr std::uint32_t pickclass = pickvnode + 1;
constexpr std::uint32_t headsize = 2 + pickclass + 1;
constexpr std::uint32_t cellsizes[] = {16, 64, 256, 4096};

// The harness's private folder, removed when the process ends.
std::string const & folder() { return kvnfuzz::scratchfolder("dbpacket"); }

// One open workspace for every input, with a cell of each size and one to
// write packets back into.
struct store_t {
    workspace_p wksp;
    ucard_t cells[std::size(cellsizes)];
    ucard_t back;

    store_t()
        : wksp(workspace_t(path_t(strhdl_t::init(folder().c_str(), 1, 0), true), strhdl_t::init("w", 1, 0), 0), true) {
        bool fresh = false;
        require(wksp->createopen(true, 0, fresh), "the workspace cannot be made");
        for (std::size_t i = 0; i < std::size(cellsizes); ++i) cells[i] = wksp->allocate(cellsizes[i]);
        back = wksp->allocate(4096);
        for (ucard_t c : cells) require(c != cellar_t::nil, "no cell");
        require(back != cellar_t::nil, "no cell");
    }
};

store_t & store() {
    static store_t s;
    return s;
}

// RC4 as it is usually written.
bytes_t rc4(bytes_t const & key, bytes_t data) {
    if (key.empty()) return data;
    unsigned char s[256];
    for (int k = 0; k < 256; ++k) s[k] = static_cast<unsigned char>(k);
    for (std::size_t i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % key.size()]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (std::size_t k = 0, i = 0, j = 0; k < data.size(); ++k) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[k] ^= s[(s[i] + s[j]) & 0xFF];
    }
    return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 8192) return 0;
    store_t & st = store();
    kvnfuzz::fuzzinput_t const in(data, size, headsize);
    std::size_t const which = in.choice(pickcell) % std::size(cellsizes);
    std::uint32_t const cellsize = cellsizes[which];
    ucard_t const spot = st.cells[which];

    // The cell holds the input's bytes as stored, zeros after them.
    bytes_t cell = kvnfuzz::bytesof(in.packet());
    cell.resize(cellsize, 0);
    std::uint32_t n = cellsize;
    require(st.wksp->writebytes(spoff_t(spot, 0), cell.data(), n) && n == cellsize, "the cell cannot be written");

    bytes_t key;
    for (std::uint32_t i = 0; i < in.choice(pickkeylength) % (keybytes + 1); ++i) key.push_back(in.choice(pickkey + i));
    string_t const seed = key.empty() ? string_t() : string_t(strhdl_t(key.data(), 1, std::uint32_t(key.size())));
    dbase_t db(st.wksp, strhdl_t::init("db", 1, 0), seed);

    std::uint32_t const offset = (size > 1 ? data[1] : 0) % (cellsize + 2);
    std::uint32_t const asked[] = {cellsize, in.packet().getsize(), 1, 0, 0xFFFFFFFFu, 7};
    std::uint32_t length = asked[in.choice(picklength) % std::size(asked)];
    std::uint32_t const askedlength = length;
    packetbuf_t pb(bytes_t{9, 9, 9}.data(), 3);
    pb.setorder(in.order());
    bool ok = false;
    try {
        ok = db.readpacket(spoff_t(spot, offset), pb, length);
    } catch (kvn::error_t const &) {
        kvnfuzz::finding("reading a packet raised");
    }
    require(pb.getorder() == in.order(), "a read changed the packet's order");
    if (offset >= cellsize || askedlength == 0) {
        require(!ok, "a read outside the cell succeeded");
        require(length == askedlength && kvnfuzz::bytesof(pb) == bytes_t{9, 9, 9}, "a refused read changed the packet");
        return 0;
    }
    require(ok, "a read inside the cell failed");
    std::uint32_t const room = cellsize - offset;
    require(length == (askedlength < room ? askedlength : room), "a read gave another length");
    bytes_t const stored(cell.begin() + offset, cell.begin() + offset + length);
    require(kvnfuzz::bytesof(pb) == rc4(key, stored), "a packet deciphered into other bytes");

    // Written back under the key, it reads back the same.
    packetbuf_t out(pb);
    std::uint32_t written = length;
    require(db.writepacket(spoff_t(st.back, 0), out, written) && written == length, "a packet cannot be written");
    require(out.getsize() == 0, "a written packet was not emptied");
    packetbuf_t again(in.order(), true);
    std::uint32_t read = length;
    require(db.readpacket(spoff_t(st.back, 0), again, read) && read == length, "a packet written does not read");
    require(kvnfuzz::bytesof(again) == kvnfuzz::bytesof(pb), "a packet written reads back other bytes");

    // The packet as a node.
    std::uint32_t const rank = ranks[in.choice(pickrank) % std::size(ranks)];
    pos_t const vnode = in.choice(pickvnode) & 1 ? pos_t(3, 4) : pos_t(3, 0);
    typeid_t const kt = types[in.choice(pickkeytype) % std::size(types)];
    typeid_t const dt = types[in.choice(pickdatatype) % std::size(types)];
    if (in.choice(pickclass) & 1) {
        tblnodex_t node(rank, vnode), fresh(rank, vnode);
        checknode(node, fresh, kt, dt, pb);
    } else {
        tblnode_t node(rank, vnode), fresh(rank, vnode);
        checknode(node, fresh, kt, dt, pb);
    }
    return 0;
}

// Nodes enciphered under a few keys, as a database stores them.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    tblnode_t leaf(7, pos_t(1, 0));
    leaf.setrootleaf(true, true);
    leaf.validate();
    leaf.insertat(0, rvalue_t(xword_t(5)), rvalue_t(xword_t(7)));
    leaf.insertat(1, rvalue_t(strhdl_t::init("key", 1, 0)), rvalue_t(std::int32_t(-1)));
    bytes_t const keys[] = {{}, {'K', 'e', 'y'}, {'S', 'e', 'c', 'r', 'e', 't', '1', '2'}};
    for (bytes_t const & key : keys) {
        for (bool compressed : {false, true}) {
            tblnodex_t x;
            static_cast<tblnode_t &>(x) = leaf;
            bytes_t const plain = formof(compressed ? x : leaf, tid_none, tid_none, bo_little);
            // The 256-byte cell read whole, the node of any types, rank 7.
            bytes_t choices = {2, static_cast<unsigned char>(key.size())};
            for (std::uint32_t i = 0; i < keybytes; ++i) choices.push_back(i < key.size() ? key[i] : 0);
            choices.insert(choices.end(), {0, 0, 0, 0, 0, static_cast<unsigned char>(compressed)});
            out.push_back(kvnfuzz::fuzzinput_t::make(bo_little, 0, choices, rc4(key, plain)));
        }
    }
    return out;
}
