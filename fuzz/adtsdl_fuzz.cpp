// Deserialising the linked lists and their views: the choosing byte picks
// slist_t, dlist_t, stack_t, queue_t or deque_t. Head, tail and the circular
// flag come from the data with the store, so a read must refuse chains that
// miss nodes, loop where the list is not circular, or disagree with their
// previous links. A refused read leaves the list and the position as they
// were; an accepted list keeps its invariants, writes back to the same bytes
// on a second round, and keeps them through a few changes of a copy.
#include "fuzzkit.h"
#include "listcheck.h"

using namespace kvn;
using namespace listfuzz;

namespace {

template <class T>
T primed() {
    T l;
    if constexpr (requires { l.create(tid_int4, 1, 2, false); })
        l.create(tid_int4, 1, 2, false);
    else
        l.create(tid_int4, 1, 2);
    for (std::int32_t v : {7, 8, 9}) l.addtail(rvalue_t(v), 0);
    return l;
}

// A few structural changes of a copy; each leaves a list.
template <class T>
void change(T const & l) {
    T copy(l);
    copy.reverse();
    chainok(copy);
    if (copy.getgrade() != 0) {
        copy.sort(sod_increasing, 0);
        chainok(copy);
    }
    copy.removehead();
    chainok(copy);
    if (copy.hasdata()) {
        copy.addtail();
        chainok(copy);
    }
    copy.removeall();
    chainok(copy);
}

template <class T>
void run(input_t const & in) {
    T target = primed<T>();
    T const keep(target);
    auto const kept = [&](T const & t) { return t.getrefc() == 2 && t.gethead() == keep.gethead(); };
    if (!readchecked(target, in, "a refused read changed the list", kept)) return;
    chainok(target);
    roundtrip(target, in.order);
    try {
        change(target);
    } catch (kvn::error_t const &) {
        // A value of the list's type that cannot be copied.
    }
    chainok(target);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    input_t const in = readinput(data, size);
    switch (in.choice % 5) {
        case 0:
            run<slist_t>(in);
            break;
        case 1:
            run<dlist_t>(in);
            break;
        case 2:
            run<kvn::stack_t>(in);
            break;
        case 3:
            run<queue_t>(in);
            break;
        default:
            run<deque_t>(in);
            break;
    }
    return 0;
}

namespace {

// The kind's three-value list and an empty one, chosen by choice.
template <class T>
void seedsof(unsigned char choice, std::vector<kvnfuzz::bytes_t> & out) {
    T empty;
    if constexpr (requires { empty.create(tid_int4, 1, 2, false); })
        empty.create(tid_int4, 1, 2, false);
    else
        empty.create(tid_int4, 1, 2);
    T const full = primed<T>();
    for (byteorder_t order : kvnfuzz::orders) {
        out.push_back(makeinput(order, 0, choice, serialised(full, order)));
        out.push_back(makeinput(order, 0, choice, serialised(empty, order)));
    }
}

}  // namespace

// Each kind's lists in each order, and circular singly and doubly linked
// ones.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<kvnfuzz::bytes_t> out;
    seedsof<slist_t>(0, out);
    seedsof<dlist_t>(1, out);
    seedsof<kvn::stack_t>(2, out);
    seedsof<queue_t>(3, out);
    seedsof<deque_t>(4, out);
    slist_t ring;
    ring.create(tid_int4, 1, 2, true);
    dlist_t dring;
    dring.create(tid_int4, 1, 2, true);
    for (std::int32_t v : {1, 2, 3}) {
        ring.addtail(rvalue_t(v), 0);
        dring.addtail(rvalue_t(v), 0);
    }
    for (byteorder_t order : kvnfuzz::orders) {
        out.push_back(listfuzz::makeinput(order, 0, 0, listfuzz::serialised(ring, order)));
        out.push_back(listfuzz::makeinput(order, 0, 1, listfuzz::serialised(dring, order)));
    }
    return out;
}
