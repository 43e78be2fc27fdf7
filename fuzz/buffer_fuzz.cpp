// Deserialising buffer_t: a length, then that many bytes. The length comes
// from outside and is checked against what the packet still holds.
#include "adt/types/adtbuf.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, 2);
    checkreads(member<buffer_t>(tid_buffer), in.packet(), in.pos());
    return 0;
}

// Buffers of 0, 1, 3 and 300 bytes back to back, and one that announces
// more bytes than follow, in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (byteorder_t order : orders) {
        bytes_t const packet = packed(order, [](packetbuf_t & pb) {
            for (std::uint32_t n : {0u, 1u, 3u, 300u}) {
                buffer_t b(n);
                if (n != 0) b.fill(static_cast<unsigned char>(n));
                if (!b.serialize(pb, true)) return false;
            }
            return true;
        });
        out.push_back(fuzzinput_t::make(order, 0, {}, packet));
        bytes_t cut = packed(order, [](packetbuf_t & pb) { return buffer_t(9).serialize(pb, true); });
        cut.resize(cut.size() - 2);
        out.push_back(fuzzinput_t::make(order, 0, {}, cut));
    }
    return out;
}
