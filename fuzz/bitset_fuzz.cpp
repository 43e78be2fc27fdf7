// Deserialising bitset_t: the bit string's form, then the universe's bounds.
// The universe comes from outside and must span exactly the bits read, as
// every member test indexes the bits by it.
#include "adt/containers/adtset.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, 2);
    checkreads(member<bitset_t>(tid_bitset), in.packet(), in.pos());
    return 0;
}

// Sets over small, offset and top-of-range universes back to back, one whose
// bounds disagree with its bits and one cut inside its bounds, in each
// order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (byteorder_t order : orders) {
        bytes_t const packet = packed(order, [](packetbuf_t & pb) {
            bitset_t a(31);
            a.include(3);
            bitset_t const b(100, 170, 120, 140);
            bitset_t const c(0xFFFFFFFFu, 0xFFFFFF00u, true);
            return a.serialize(pb, true) && b.serialize(pb, true) && c.serialize(pb, true) &&
                   bitset_t().serialize(pb, true);
        });
        out.push_back(fuzzinput_t::make(order, 0, {}, packet));
        bytes_t wrong = packed(order, [](packetbuf_t & pb) {
            xword_t const lo = 5, hi = 50;
            return bitstr_t(8, true).serialize(pb, true) && pb.packfrom(rvalue_t(lo), true) &&
                   pb.packfrom(rvalue_t(hi), true);
        });
        out.push_back(fuzzinput_t::make(order, 0, {}, wrong));
        bytes_t cut = packed(order, [](packetbuf_t & pb) { return bitset_t(9, 40, false).serialize(pb, true); });
        cut.resize(cut.size() - 2);
        out.push_back(fuzzinput_t::make(order, 0, {}, cut));
    }
    return out;
}
