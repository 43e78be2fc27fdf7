// Deserialising bitstr_t: a count of bits, then the bytes that hold them. The
// count comes from outside: a count of 0 raises, one whose bytes do not all
// follow is refused before anything is allocated.
#include "adt/containers/adtbit.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, 2);
    checkreads(member<bitstr_t>(tid_bitstr), in.packet(), in.pos());
    return 0;
}

// Strings of 1, 8, 9, 32 and 300 bits back to back, one whose bytes are cut
// short and one announcing no bits, in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (byteorder_t order : orders) {
        bytes_t const packet = packed(order, [](packetbuf_t & pb) {
            for (std::uint32_t n : {1u, 8u, 9u, 32u, 300u}) {
                bitstr_t b(n, false);
                b.setval(0x5A5A5A5Au ^ n, 0, 32);
                if (!b.serialize(pb, true)) return false;
            }
            return true;
        });
        out.push_back(fuzzinput_t::make(order, 0, {}, packet));
        bytes_t cut = packed(order, [](packetbuf_t & pb) { return bitstr_t(70, true).serialize(pb, true); });
        cut.resize(cut.size() - 3);
        out.push_back(fuzzinput_t::make(order, 0, {}, cut));
        out.push_back(fuzzinput_t::make(order, 0, {}, bytes_t{0, 0, 0, 0, 1}));
    }
    return out;
}
