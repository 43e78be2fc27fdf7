// union_t: its serialised form (a type number from outside, checked before
// anything of the type is built, then the value; unions nest only so deep),
// and the packet buffer's union form (each union's value alone, read by the
// type the union already holds).
//
// Head: the form (bit 0: the union form; bits 1-2: one to four unions),
// then for the union form the type each union holds (an index into the
// serialisable types; past their end, an empty union).
#include <algorithm>

#include "adt/containers/adtuni.h"
#include "adt/types/adterr.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::uint32_t maxunions = 4;
constexpr std::uint32_t headsize = 3 + maxunions;

std::vector<typeid_t> heldtypes(fuzzinput_t const & in) {
    std::vector<typeid_t> const & all = serialisables();
    std::uint32_t const n = 1 + ((in.choice(0) >> 1) & 3);
    std::vector<typeid_t> types;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const k = in.choice(1 + i) % (all.size() + 1);
        types.push_back(k < all.size() ? all[k] : tid_none);
    }
    return types;
}

// The choosing byte of a union holding t; the end of the list for none.
unsigned char choiceof(typeid_t t) {
    std::vector<typeid_t> const & all = serialisables();
    return static_cast<unsigned char>(std::find(all.begin(), all.end(), t) - all.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, headsize);
    if ((in.choice(0) & 1) == 0)
        checkreads(member<union_t>(tid_union), in.packet(), in.pos());
    else
        checkreads(unionseries(heldtypes(in)), in.packet(), in.pos(), 4);
    return 0;
}

// A union holding the primed value of each serialisable type, unions inside
// unions, and the union form of a few unions, in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (byteorder_t order : orders) {
        for (typeid_t t : serialisables()) {
            // A type whose value cannot be written gives no seed.
            union_t u(t);
            prime(t, u.grabvalue().getdata());
            packetbuf_t pb(order, true);
            bool written = false;
            try {
                written = u.serialize(pb, true);
            } catch (kvn::error_t const &) {}
            if (written) out.push_back(fuzzinput_t::make(order, 0, {0}, bytesof(pb)));
        }
        bytes_t const nested = packed(order, [](packetbuf_t & pb) {
            union_t u(rvalue_t(std::int32_t(7)));
            for (int depth = 0; depth < 8; ++depth) u = union_t(static_cast<rvalue_t>(u));
            return u.serialize(pb, true);
        });
        out.push_back(fuzzinput_t::make(order, 0, {0}, nested));
        std::vector<std::vector<typeid_t>> const forms = {
            {tid_int2, tid_string}, {tid_bool1, tid_union, tid_period}, {tid_ref, tid_none, tid_packetbuf, tid_oid}};
        for (auto const & types : forms) {
            bytes_t packet;
            for (typeid_t t : types) {
                if (t == tid_none) continue;
                bytes_t const one = serialised(t, order, true);
                packet.insert(packet.end(), one.begin(), one.end());
            }
            bytes_t head = {static_cast<unsigned char>(1 | ((types.size() - 1) << 1))};
            for (typeid_t t : types) head.push_back(choiceof(t));
            head.resize(1 + maxunions, choiceof(tid_none));
            out.push_back(fuzzinput_t::make(order, 0, head, packet));
        }
    }
    return out;
}
