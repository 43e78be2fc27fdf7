// Deserialising the list node store: the page and node counts, the links, the
// link words and the free chain all come from the data. A refused read leaves
// the target store and the position as they were; an accepted store writes
// back to the same bytes on a second round, and can be walked, grown and
// emptied.
#include "fuzzkit.h"
#include "listcheck.h"

using namespace kvn;
using namespace listfuzz;

namespace {

// A store a refused read must leave: two linked nodes of two values each.
listimpl_t * primed() {
    listimpl_t * p = listimpl_t::make(tid_int4, 2, 2, 3);
    std::int32_t const a = 7, b = 8;
    pos_t const x = listimpl_t::allocnode(p, rvalue_t(a), 0);
    pos_t const y = listimpl_t::allocnode(p, rvalue_t(b), 1);
    listimpl_t::link(p, x, 0, y);
    listimpl_t::link(p, y, 1, x);
    return p;
}

bytes_t written(listimpl_t const * p, byteorder_t order) {
    packetbuf_t pb(order, true);
    check(listimpl_t::serialize(p, pb, true), "a store read could not be written back");
    return bytesof(pb);
}

// What a store read from data must stand: a walk over its nodes, a new node
// (growing it when it is full), a private copy and freeing everything.
void use(listimpl_t *& p) {
    if (p == nullptr) return;
    std::uint32_t allocated = 0;
    for (pos_t at = listimpl_t::pick(p); at.isnotnil(); at = listimpl_t::pick(p, at)) {
        ++allocated;
        for (std::uint32_t c = 0; c < listimpl_t::getdimen(p) && c < 8; ++c) listimpl_t::peep(p, at, c);
    }
    check(allocated == listimpl_t::nallocnodes(p), "an allocated count that is not the nodes");
    // The copy chains its free nodes anew; every allocated node is the same.
    listimpl_t * copy = listimpl_t::make(p);
    listimpl_t::divorce(copy);
    check(listimpl_t::nlinkdnodes(copy) == listimpl_t::nlinkdnodes(p) &&
              listimpl_t::navailnodes(copy) == listimpl_t::navailnodes(p),
          "a private copy with other counts");
    for (pos_t at = listimpl_t::pick(p); at.isnotnil(); at = listimpl_t::pick(p, at)) {
        check(listimpl_t::getdegree(copy, at) == listimpl_t::getdegree(p, at), "a private copy with other links");
        for (std::uint32_t c = 0; c < listimpl_t::getdimen(p) && c < 8; ++c)
            check(listimpl_t::peep(copy, at, c) == listimpl_t::peep(p, at, c), "a private copy with other links");
    }
    listimpl_t::unmake(copy);
    listimpl_t::allocnode(p);
    listimpl_t::freeall(p);
    check(listimpl_t::nlinkdnodes(p) == 0 && listimpl_t::nallocnodes(p) == 0, "freeall left nodes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    input_t const in = readinput(data, size);
    listimpl_t * target = primed();
    listimpl_t * const was = target;
    bytes_t const before = written(target, in.order);
    std::uint32_t pos = in.pos;
    if (!listimpl_t::deserialize(target, in.packet, pos)) {
        check(target == was && pos == in.pos, "a refused read moved the position or the target");
        check(written(target, in.order) == before, "a refused read changed the target");
        listimpl_t::unmake(target);
        return 0;
    }
    check(pos > in.pos && pos <= in.packet.getsize(), "an accepted read out of the packet");
    bytes_t const once = written(target, in.order);
    listimpl_t * again = nullptr;
    std::uint32_t at = 0;
    check(listimpl_t::deserialize(again, packetof(once, in.order), at) && at == once.size(),
          "a store written back did not read again");
    check(written(again, in.order) == once, "a store written back changed on the second round");
    listimpl_t::unmake(again);
    try {
        use(target);
    } catch (kvn::error_t const &) {
        // A value of the store's type that cannot be copied; the store
        // stays whole.
    }
    listimpl_t::unmake(target);
    return 0;
}

// Stores in each order: two linked nodes, the same with a node freed back to
// the free chain, one grown past its first page, and an empty one.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<listimpl_t *> stores;
    stores.push_back(primed());
    listimpl_t * freed = primed();
    pos_t extra = listimpl_t::allocnode(freed, rvalue_t(std::int32_t(9)), 0);
    listimpl_t::freenode(freed, extra);
    stores.push_back(freed);
    listimpl_t * grown = listimpl_t::make(tid_int4, 1, 1, 2);
    pos_t prev;
    for (std::int32_t v = 1; v <= 5; ++v) {
        pos_t const at = listimpl_t::allocnode(grown, rvalue_t(v), 0);
        if (prev.isnotnil()) listimpl_t::link(grown, prev, 0, at);
        prev = at;
    }
    stores.push_back(grown);
    stores.push_back(listimpl_t::make(tid_int4, 1, 1, 2));
    std::vector<kvnfuzz::bytes_t> out;
    for (byteorder_t order : kvnfuzz::orders)
        for (listimpl_t const * p : stores) out.push_back(makeinput(order, 0, 0, written(p, order)));
    for (listimpl_t * p : stores) listimpl_t::unmake(p);
    return out;
}
