// Deserialising general trees: the store and the root come from the data, so
// a read must refuse links that loop, miss nodes, name another parent or a
// wrong previous sibling, or give the root a parent or siblings. A refused
// read leaves the tree and the position as they were; an accepted tree keeps
// its invariants, writes back to the same bytes on a second round, and keeps
// them through walks and a few changes of a copy.
#include "adt/containers/adttre.h"
#include "fuzzkit.h"
#include "listcheck.h"

using namespace kvn;
using namespace listfuzz;

namespace {

tree_t primed() {
    tree_t t(tid_int4, 1, 2);
    pos_t const r = t.makeroot(rvalue_t(std::int32_t(7)), 0);
    pos_t const a = t.addvdown(rvalue_t(std::int32_t(8)), r, 0);
    t.addvnext(rvalue_t(std::int32_t(9)), a, 0);
    t.addvdown(rvalue_t(std::int32_t(10)), a, 0);
    return t;
}

// The tree's invariants from the outside: the root alone at the top, every
// child chain naming its parent with matching previous links, every
// allocated node met once.
void treeok(tree_t const & t) {
    storeok(t);
    if (t.isempty()) {
        check(t.countnodes() == 0, "an empty tree with nodes");
        return;
    }
    pos_t const r = t.getroot();
    check(t.up(r).isnil() && t.next(r).isnil() && t.prev(r).isnil(), "a root with a parent or siblings");
    std::vector<pos_t> queue{r};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        pos_t before;
        for (pos_t c = t.down(queue[i]); c.isnotnil(); c = t.next(c)) {
            check(queue.size() <= t.countnodes(), "a child chain that loops");
            check(t.up(c) == queue[i], "a child that names another parent");
            check(t.prev(c) == before, "a previous link that does not match");
            queue.push_back(c);
            before = c;
        }
    }
    check(queue.size() == t.countnodes(), "a node the root does not reach");
}

// Walks and a few structural changes of a copy; each leaves a tree.
void change(tree_t const & t) {
    if (t.isempty()) return;
    std::uint32_t n = 0;
    kvn::stack_t s = t.dfstart(t.getroot());
    for (pos_t p = t.dfnext(s, tree_t::nolimit); p.isnotnil(); p = t.dfnext(s, tree_t::nolimit)) ++n;
    check(n == t.countnodes(), "a depth-first walk that misses nodes");
    check(t.getdepth() < t.countnodes(), "a depth beyond the node count");
    tree_t copy(t);
    if (copy.getgrade() != 0) copy.sort(copy.getroot(), sod_increasing, 0);
    treeok(copy);
    pos_t const last = copy.getnodeat(copy.countnodes() - 1);
    copy.addup(last);
    treeok(copy);
    copy.prune(copy.getroot());
    treeok(copy);
    check(copy.countnodes() == 1, "a pruned root with nodes below it");
}

void run(input_t const & in) {
    tree_t target = primed();
    tree_t const keep(target);
    auto const kept = [&](tree_t const & t) { return t.getrefc() == 2 && t.getroot() == keep.getroot(); };
    if (!readchecked(target, in, "a refused read changed the tree", kept)) return;
    treeok(target);
    roundtrip(target, in.order);
    try {
        change(target);
    } catch (kvn::error_t const &) {
        // A value of the tree's type that cannot be copied or compared.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    run(readinput(data, size));
    return 0;
}

// A small tree, an empty one and a tree without a store, in each order.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<kvnfuzz::bytes_t> out;
    tree_t const full = primed();
    tree_t const empty(tid_int4, 1, 2);
    tree_t const none;
    for (byteorder_t order : kvnfuzz::orders)
        for (tree_t const * t : {&full, &empty, &none})
            out.push_back(listfuzz::makeinput(order, 0, 0, listfuzz::serialised(*t, order)));
    return out;
}
