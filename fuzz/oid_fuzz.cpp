// Deserialising oid_t: a type number (kept as read: it names, it builds
// nothing), then a name in the string's form.
#include "adt/containers/adtoid.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, 2);
    checkreads(member<oid_t>(tid_oid), in.packet(), in.pos());
    return 0;
}

// Identifiers with empty, narrow and wide names and assorted numbers, in
// each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (byteorder_t order : orders) {
        bytes_t const packet = packed(order, [](packetbuf_t & pb) {
            return oid_t().serialize(pb, true) &&
                   oid_t(strhdl_t::init("line1", 1, 0), tid_string).serialize(pb, true) &&
                   oid_t(strhdl_t::init(u"ger\u00e4t", 2, 0), typeid_t(3100)).serialize(pb, true) &&
                   oid_t(string_t(4, 2, 0x1F600), typeid_t(-1)).serialize(pb, true);
        });
        out.push_back(fuzzinput_t::make(order, 0, {}, packet));
    }
    return out;
}
