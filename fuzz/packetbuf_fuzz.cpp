// Deserialising packetbuf_t: the buffer form, then flags, bits and a byte
// order that must be 0, 1 or 2. A packet buffer may also read itself: the
// same read from a sharing copy of the packet must give what a separate
// target gets.
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

bool samepacket(packetbuf_t const & a, packetbuf_t const & b) {
    return bytesof(a) == bytesof(b) && a.getorder() == b.getorder() && a.getflags() == b.getflags() &&
           a.getbits() == b.getbits();
}

// Reading a packet from itself agrees with reading it into another target.
void checkselfread(packetbuf_t const & pb, std::uint32_t pos) {
    packetbuf_t apart;
    std::uint32_t at = pos;
    bool ok = false;
    try {
        ok = apart.deserialize(pb, at);
    } catch (kvn::error_t const &) {}
    packetbuf_t self(pb);
    std::uint32_t selfat = pos;
    bool selfok = false;
    try {
        selfok = self.deserialize(self, selfat);
    } catch (kvn::error_t const &) {}
    require(ok == selfok, "a packet read from itself is refused or accepted unlike a read apart");
    require(at == selfat, "a packet read from itself ends at another position");
    require(samepacket(ok ? apart : pb, self), "a packet read from itself differs from a read apart");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, 2);
    checkreads(member<packetbuf_t>(tid_packetbuf), in.packet(), in.pos());
    checkselfread(in.packet(), in.pos());
    return 0;
}

// Packet buffers of each order with flags and bits, empty and holding other
// serialised values (a packet inside a packet), in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (byteorder_t order : orders) {
        bytes_t const packet = packed(order, [order](packetbuf_t & pb) {
            for (byteorder_t inner : orders) {
                packetbuf_t p(inner, true);
                p.setflags(0x30, true);
                if (!p.serialize(pb, true)) return false;
                std::int32_t const v = -2;
                if (!p.packfrom(rvalue_t(v), true)) return false;
                packetbuf_t nested(order, false);
                if (!p.serialize(nested, true) || !nested.serialize(pb, true)) return false;
            }
            return packetbuf_t().serialize(pb, true);
        });
        out.push_back(fuzzinput_t::make(order, 0, {}, packet));
    }
    return out;
}
