// Deserialising dictionary trees and red-black maps: the choosing byte picks
// dicotree_t or binmap_t. Links, records, key type, colours and data type
// come from the data, so a read must refuse trees that are no binary tree,
// records of other types, keys out of order and colours that break the
// red-black rules. A refused read leaves the target and the position as they
// were; an accepted one keeps its invariants, writes back to the same bytes,
// and stays ordered (and balanced) through a few inclusions and removals.
#include <type_traits>
#include <utility>
#include <vector>

#include "adt/containers/adtcat.h"
#include "adt/types/adtddt.h"
#include "fuzzkit.h"
#include "listcheck.h"

using namespace kvn;
using namespace listfuzz;

namespace {

tuple_t record(std::int32_t k) {
    tuple_t r(2, tid_int4);
    r.seteltat(0, rvalue_t(k));
    r.seteltat(1, rvalue_t(k));
    return r;
}

// The in-order keys never decrease (strictly increase in a map).
void orderok(dicotree_t const & t, bool strict) {
    storeok(t);
    if (t.isempty()) {
        check(t.countnodes() == 0, "an empty tree with nodes");
        return;
    }
    kvn::stack_t s = t.instart(t.getroot(), bintree_t::nolimit);
    pos_t before;
    std::uint32_t n = 0;
    for (pos_t p = t.innext(s, bintree_t::nolimit); p.isnotnil(); p = t.innext(s, bintree_t::nolimit), ++n) {
        check(n < t.countnodes(), "an in-order walk that loops");
        if (before.isnotnil()) {
            bias_t const b =
                vault_t::instance().lookup(t.getkeytid()).testvalues(sod_increasing, t.getkey(before), t.getkey(p));
            check(b.lt() || (!strict && b.eq()), "keys out of order");
        }
        before = p;
    }
    check(n == t.countnodes(), "a node the walk misses");
}

// Black root, no red child of a red node, one black height; the height of
// the subtree at p, checked bottom-up without recursion.
void coloursok(binmap_t const & m) {
    orderok(m, true);
    if (m.isempty()) return;
    check(!m.isred(m.getroot()), "a red root");
    std::vector<std::pair<pos_t, std::uint32_t>> heights;
    kvn::stack_t s = m.postart(m.getroot());
    for (pos_t p = m.ponext(s, bintree_t::nolimit); p.isnotnil(); p = m.ponext(s, bintree_t::nolimit)) {
        std::uint32_t hl = 0, hr = 0;
        if (m.rightof(p).isnotnil()) {
            hr = heights.back().second;
            heights.pop_back();
        }
        if (m.leftof(p).isnotnil()) {
            hl = heights.back().second;
            heights.pop_back();
        }
        check(hl == hr, "black heights that differ");
        check(!m.isred(p) || (!m.isred(m.leftof(p)) && !m.isred(m.rightof(p))), "a red node with a red child");
        heights.emplace_back(p, hl + (m.isred(p) ? 0 : 1));
    }
}

template <class T>
T primed() {
    if constexpr (std::is_same_v<T, binmap_t>) {
        binmap_t m(tid_int4, tid_int4);
        for (std::int32_t k : {5, 3, 8, 1, 4}) m.include(rvalue_t(k), rvalue_t(k));
        return m;
    } else {
        dicotree_t t(tid_int4, 4);
        for (std::int32_t k : {5, 3, 8}) t.inserte(record(k));
        return t;
    }
}

void change(dicotree_t const & t) {
    dicotree_t copy(t);
    if (!copy.isempty()) {
        pos_t p = copy.getroot();
        copy.extractn(p);
        orderok(copy, false);
    }
}

void change(binmap_t const & m) {
    binmap_t copy(m);
    if (!copy.hasdata() || copy.getktype() != tid_int4 || copy.getdtype() != tid_int4) return;
    for (std::int32_t k : {2, 6, 7, 0}) {
        copy.include(rvalue_t(k), rvalue_t(k));
        coloursok(copy);
    }
    while (!copy.isempty()) {
        pos_t p = copy.getroot();
        copy.exclude(p);
        coloursok(copy);
    }
}

template <class T>
void run(input_t const & in) {
    T target = primed<T>();
    T const keep(target);
    auto const kept = [&](T const & t) { return t.getrefc() == 2 && t.getroot() == keep.getroot(); };
    if (!readchecked(target, in, "a refused read changed the tree", kept)) return;
    if constexpr (std::is_same_v<T, binmap_t>)
        coloursok(target);
    else
        orderok(target, false);
    roundtrip(target, in.order);
    try {
        change(target);
    } catch (kvn::error_t const &) {
        // Keys of a type whose values cannot be copied or compared.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    input_t const in = readinput(data, size);
    if (in.choice % 2 == 0)
        run<dicotree_t>(in);
    else
        run<binmap_t>(in);
    return 0;
}

// Each kind full and empty, in each order.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<kvnfuzz::bytes_t> out;
    dicotree_t const tree = primed<dicotree_t>(), emptytree(tid_int4, 4);
    binmap_t const map = primed<binmap_t>(), emptymap(tid_int4, tid_int4);
    for (byteorder_t order : kvnfuzz::orders) {
        out.push_back(listfuzz::makeinput(order, 0, 0, listfuzz::serialised(tree, order)));
        out.push_back(listfuzz::makeinput(order, 0, 0, listfuzz::serialised(emptytree, order)));
        out.push_back(listfuzz::makeinput(order, 0, 1, listfuzz::serialised(map, order)));
        out.push_back(listfuzz::makeinput(order, 0, 1, listfuzz::serialised(emptymap, order)));
    }
    return out;
}
