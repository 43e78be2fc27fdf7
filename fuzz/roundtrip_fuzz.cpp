// The round trip over every reader the registry knows: a value of any
// serialisable type read through its descriptor, through the packet buffer,
// or as a series. Whatever bytes a reader accepts, the value written back
// gives exactly those bytes and reads back equal; a refused read leaves the
// position and the target as they were; no read succeeds on a packet cut
// short (checkreads).
//
// Head: two bytes choosing the type (an index into the serialisable types),
// then the way (0: the descriptor; 1: the packet buffer's value form; 2 and
// up: a series of (way - 2) modulo 5 values).
#include "adt/types/adtddt.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::uint32_t headsize = 5;

maker_t readerof(typeid_t t, unsigned char way) {
    if (way == 0) return value(t);
    if (way == 1)
        return value(
            t, [](packetbuf_t const & pb, lvalue_t const & v, std::uint32_t & pos) { return pb.unpackinto(v, pos); },
            [](packetbuf_t & pb, rvalue_t const & v) { return pb.packfrom(v, true); });
    return series(t, (way - 2u) % 5);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, headsize);
    std::vector<typeid_t> const & all = serialisables();
    std::uint32_t const index = ((std::uint32_t(in.choice(0)) << 8) | in.choice(1)) % all.size();
    checkreads(readerof(all[index], in.choice(2) % 8), in.packet(), in.pos());
    return 0;
}

// The primed and the default value of every serialisable type that can be
// written, through the descriptor, in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    std::vector<typeid_t> const & all = serialisables();
    for (std::uint32_t i = 0; i < all.size(); ++i) {
        bytes_t const choice = {static_cast<unsigned char>(i >> 8), static_cast<unsigned char>(i), 0};
        for (byteorder_t order : orders) {
            for (bool primed : {true, false}) {
                bytes_t const packet = serialised(all[i], order, primed, 2);
                if (!packet.empty()) out.push_back(fuzzinput_t::make(order, 0, choice, packet));
            }
        }
    }
    return out;
}
