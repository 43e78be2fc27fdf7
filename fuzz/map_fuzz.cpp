// The map readers: a whole map (name, root, gather node, counters and the
// node store, whose links come from the data) and a single map node. Beyond
// the shared checks, a map that is accepted must keep the tree's invariants
// and take insertions and removals: its walks stay inside the store and
// end, and changing it keeps the structure sound.
//
// Choice modulo 2: a map or a node.
#include "adt/containers/adtmap.h"
#include "adt/types/adtstr.h"
#include "readcheck.h"

using namespace kvn;
using namespace kvnread;

namespace {

map_t primedmap() {
    map_t m(string_t(strhdl_t::init("primed", 1, 0)), sod_increasing, seq_newestlast, 0);
    for (std::int32_t k = 0; k < 3; ++k) m.insert(rvalue_t(k), rvalue_t(k), false);
    return m;
}

mapnode_t primednode() {
    mapnode_t n(7, pos_t(0, 2));
    n.setleaf(true);
    n.insertat(0, rvalue_t(std::int32_t(4)), rvalue_t(std::int32_t(5)));
    return n;
}

// What an accepted map must stand: its structure holds, every key is
// reached by the walk in both directions, and keys of its own kind can be
// added and removed again on a copy.
void exercise(map_t const & read) {
    require(read.checkstructure(), "an accepted map breaks the tree's invariants");
    if (!read.hasdata()) return;
    union_t key, datum;
    std::uint32_t forth = 0;
    for (pospos_t c = read.keyfirst(key); c.isnotnil(); read.keynext(c, key)) {
        require(++forth <= read.getkeycount(), "the key walk does not end");
        require(read.findkey(key.getvalue()), "a walked key is not found");
    }
    std::uint32_t back = 0;
    for (pospos_t c = read.movelast(key, datum); c.isnotnil(); read.moveprev(c, key, datum))
        require(++back <= read.getinfo().datacount + read.getkeycount(), "the datum walk does not end");
    require(forth == read.getkeycount(), "the key walk missed keys");
    map_t m = read;
    for (std::int32_t k = 0; k < 64; ++k) m.insert(rvalue_t(k * 7 % 64), rvalue_t(k), true);
    require(m.checkstructure(), "insertions into an accepted map break it");
    for (std::int32_t k = 0; k < 64; ++k) m.removekey(rvalue_t(k));
    require(m.checkstructure(), "removals from an accepted map break it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    start();
    input_t const in(data, size);
    if (in.choice % 2 == 0) {
        map_t target = primedmap();
        checkread(target, in.packet, in.order, [] { return primedmap(); });
        exercise(target);
    } else {
        mapnode_t target = primednode();
        checkread(target, in.packet, in.order, [] { return primednode(); });
    }
    return 0;
}

// Maps of one leaf, of several levels, of string keys, in decreasing order,
// empty and uncreated; single nodes, leaf and inner.
std::vector<bytes_t> kvnfuzz::seeds() {
    start();
    std::vector<bytes_t> out;
    map_t deep(sod_increasing, seq_unique, 0);
    for (std::int32_t k = 0; k < 120; ++k) deep.insert(rvalue_t(k), rvalue_t(k * 2), false);
    for (std::int32_t k = 0; k < 120; k += 9) deep.removekey(rvalue_t(k));
    map_t words(sod_decreasing, seq_newestfirst, 8);
    for (char const * w : {"alpha", "beta", "gamma", "delta", "kappa"}) {
        string_t const s(strhdl_t::init(w, 1, 0));
        words.insert(rvalue_t(s), rvalue_t(std::int32_t(1)), false);
        words.insert(rvalue_t(s), rvalue_t(s), false);
    }
    words.insertkey(rvalue_t(std::int32_t(3)), false);
    map_t const empty(sod_increasing, seq_unique, 0);
    mapnode_t inner = deep.getroot();
    for (byteorder_t order : {bo_native, bo_big, bo_little}) {
        out.push_back(input_t::make(order, 0, formof(primedmap(), order)));
        out.push_back(input_t::make(order, 0, formof(deep, order)));
        out.push_back(input_t::make(order, 0, formof(words, order)));
        out.push_back(input_t::make(order, 0, formof(empty, order)));
        out.push_back(input_t::make(order, 0, formof(map_t(), order)));
        out.push_back(input_t::make(order, 1, formof(primednode(), order)));
        out.push_back(input_t::make(order, 1, formof(inner, order)));
    }
    return out;
}
