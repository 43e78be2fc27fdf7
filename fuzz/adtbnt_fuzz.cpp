// Deserialising the keyed trees: the choosing byte picks bintree_t,
// srchtree_t or binset_t. Links, keys, balances and the universe come from
// the data, so a read must refuse links that loop or disagree, keys out of
// order, balances that do not match the heights and members outside the
// universe. A refused read leaves the tree and the position as they were; an
// accepted tree keeps its invariant, writes back to the same bytes on a
// second round, and keeps it through a few changes of a copy.
#include <vector>

#include "adt/containers/adtbns.h"
#include "adt/containers/adtbnt.h"
#include "adt/types/adtddt.h"
#include "fuzzkit.h"
#include "listcheck.h"

using namespace kvn;
using namespace listfuzz;

namespace {

// Every child's parent link names its holder, and every node hangs below
// the root.
void shapeok(bintree_t const & t) {
    storeok(t);
    if (t.isempty()) {
        check(t.countnodes() == 0, "nodes without a root");
        return;
    }
    check(t.up(t.getroot()).isnil(), "the root has a parent");
    std::vector<pos_t> nodes{t.getroot()};
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        for (pos_t c : {t.leftof(nodes[i]), t.rightof(nodes[i])}) {
            if (c.isnil()) continue;
            check(t.up(c) == nodes[i], "a parent link disagrees");
            check(nodes.size() < t.countnodes(), "a walk longer than the tree");
            nodes.push_back(c);
        }
    }
    check(nodes.size() == t.countnodes(), "loose nodes");
}

// The in-order walk reads keys that never decrease.
void orderok(srchtree_t const & t) {
    shapeok(t);
    if (t.isempty()) return;
    pos_t prev = t.findmin();
    for (pos_t n = t.succof(prev); n.isnotnil(); n = t.succof(n)) {
        bias_t const b = curator_t::lookup(t.gettypeid())
                             .testelts(sod_increasing, t.getelt(prev, 0).getdata(), t.getelt(n, 0).getdata());
        check(b.lt() || b.eq(), "keys out of order");
        prev = n;
    }
}

void invariantok(bintree_t const & t) { shapeok(t); }
void invariantok(srchtree_t const & t) { orderok(t); }
void invariantok(binset_t const & s) {
    orderok(s);
    check(s.isbalanced(), "balances that disagree with the heights");
    if (!s.isuniversal()) {
        check(s.getuniverse().isuniversal(), "a universe with a universe");
        kvn::stack_t c = s.incrstart();
        rvalue_t v;
        while (s.incrnext(c, v)) check(s.getuniverse().hasmember(v), "a member outside the universe");
    }
}

bintree_t primedbin() {
    bintree_t t(tid_int4, 2, 4);
    pos_t const r = t.makeroot(rvalue_t(std::int32_t(1)), 0);
    t.addvleft(rvalue_t(std::int32_t(2)), r, 0);
    t.addvright(rvalue_t(std::int32_t(3)), t.addright(r), 1);
    return t;
}

srchtree_t primedsearch() {
    srchtree_t t(tid_int4, 1, 4);
    for (std::int32_t v : {5, 3, 8, 4}) t.insertv(rvalue_t(v));
    return t;
}

binset_t primedset() {
    binset_t s;
    binset_t u(1, 6);
    s.setuniverse(u, false);
    for (std::uint32_t v : {2u, 4u, 5u}) s.include(rvalue_t(xword_t(v)), true);
    return s;
}

template <class T>
T primed();
template <>
bintree_t primed<bintree_t>() {
    return primedbin();
}
template <>
srchtree_t primed<srchtree_t>() {
    return primedsearch();
}
template <>
binset_t primed<binset_t>() {
    return primedset();
}

template <class T>
void change(T const & t) {
    T copy(t);
    if (copy.isempty()) return;
    if constexpr (std::is_same_v<T, binset_t>) {
        rvalue_t v = copy.getminm();
        xword_t const w = static_cast<xword_t const &>(v);
        copy.exclude(rvalue_t(w));
        invariantok(copy);
    } else if constexpr (std::is_same_v<T, srchtree_t>) {
        pos_t p = copy.getroot();
        copy.extractn(p);
        invariantok(copy);
    } else {
        pos_t const r = copy.getroot();
        copy.flip(r);
        copy.prune(r);
        invariantok(copy);
    }
}

template <class T>
void run(input_t const & in) {
    T target = primed<T>();
    if (!readchecked(target, in, "a refused read changed the tree", [](T const &) { return true; })) return;
    invariantok(target);
    roundtrip(target, in.order);
    try {
        change(target);
    } catch (kvn::error_t const &) {
        // A value of the tree's type that cannot be copied or compared.
    }
    invariantok(target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    input_t const in = readinput(data, size);
    switch (in.choice % 3) {
        case 0:
            run<bintree_t>(in);
            break;
        case 1:
            run<srchtree_t>(in);
            break;
        default:
            run<binset_t>(in);
            break;
    }
    return 0;
}

// Each kind's primed and empty trees in each order, and a universal set.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<kvnfuzz::bytes_t> out;
    for (byteorder_t order : kvnfuzz::orders) {
        out.push_back(listfuzz::makeinput(order, 0, 0, listfuzz::serialised(primedbin(), order)));
        out.push_back(listfuzz::makeinput(order, 0, 0, listfuzz::serialised(bintree_t(tid_int4, 1, 2), order)));
        out.push_back(listfuzz::makeinput(order, 0, 1, listfuzz::serialised(primedsearch(), order)));
        out.push_back(listfuzz::makeinput(order, 0, 2, listfuzz::serialised(primedset(), order)));
        out.push_back(listfuzz::makeinput(order, 0, 2, listfuzz::serialised(binset_t(1, 9), order)));
        out.push_back(listfuzz::makeinput(order, 0, 2, listfuzz::serialised(binset_t(), order)));
    }
    return out;
}
