// Deserialising a list: the store's form behind list_t, read through the list.
// A refused read leaves the list and the position as they were; an accepted
// list writes back to the same bytes on a second round, its counts agree with
// its nodes, and its values can be read and its copy changed.
#include "adt/types/adtstr.h"
#include "fuzzkit.h"
#include "listcheck.h"

using namespace kvn;
using namespace listfuzz;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    input_t const in = readinput(data, size);
    list_t target(tid_int4, 1, 1, 2);
    pos_t const a = target.allocnode(rvalue_t(std::int32_t(5)), 0);
    target.link(a, 0, target.allocnode(rvalue_t(std::int32_t(6)), 0));
    list_t const keep(target);
    auto const kept = [](list_t const & t) { return t.getrefc() == 2; };
    if (!readchecked(target, in, "a refused read changed the list", kept)) return 0;
    roundtrip(target, in.order);
    storeok(target);
    if (!target.hasdata()) return 0;
    try {
        for (pos_t p = target.pickfirst(); p.isnotnil(); p = target.pickafter(p))
            for (std::uint32_t s = 0; s < target.getgrade() && s < 8; ++s) target.getelt(p, s);
        list_t copy(target);
        pos_t first = copy.pickfirst();
        if (first.isnotnil()) {
            copy.loose(first);
            copy.freenode(first);
        }
        storeok(copy);
        storeok(target);
    } catch (kvn::error_t const &) {
        // A value of the list's type that cannot be copied.
    }
    return 0;
}

// Lists in each order: a chain of integers, one of strings with a loose node,
// and an empty one.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    list_t ints(tid_int4, 1, 1, 2);
    pos_t prev;
    for (std::int32_t v : {5, 6, 7}) {
        pos_t const at = ints.allocnode(rvalue_t(v), 0);
        if (prev.isnotnil()) ints.link(prev, 0, at);
        prev = at;
    }
    list_t texts(tid_string, 2, 2, 2);
    pos_t const a = texts.allocnode(rvalue_t(strhdl_t::init("one", 1, 0)), 0);
    pos_t const b = texts.allocnode(rvalue_t(strhdl_t::init("two", 1, 0)), 1);
    texts.link(a, 0, b);
    texts.link(b, 1, a);
    texts.allocnode(rvalue_t(strhdl_t::init("loose", 1, 0)), 0);
    list_t const empty(tid_int4, 1, 1, 2);
    list_t const * const lists[] = {&ints, &texts, &empty};
    std::vector<kvnfuzz::bytes_t> out;
    for (byteorder_t order : kvnfuzz::orders)
        for (list_t const * l : lists) out.push_back(listfuzz::makeinput(order, 0, 0, listfuzz::serialised(*l, order)));
    return out;
}
