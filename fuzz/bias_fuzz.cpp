// Deserialising bias_t: one word that must be one of the four comparison
// results.
#include "adt/types/adtbia.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, 2);
    checkreads(member<bias_t>(tid_bias), in.packet(), in.pos());
    return 0;
}

// The four results, in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (byteorder_t order : orders) {
        bytes_t const packet = packed(order, [](packetbuf_t & pb) {
            for (cmp_t c : {cmp_nd, cmp_lt, cmp_eq, cmp_gt})
                if (!bias_t(c).serialize(pb, true)) return false;
            return true;
        });
        out.push_back(fuzzinput_t::make(order, 0, {}, packet));
    }
    return out;
}
