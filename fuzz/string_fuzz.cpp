// Deserialising string_t: a width, then a byte length and the characters.
// Both come from outside: a width above 4 raises, a length that is not a
// whole number of characters or runs past the packet is refused.
#include "adt/types/adtstr.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, 2);
    checkreads(member<string_t>(tid_string), in.packet(), in.pos());
    return 0;
}

// Strings of each width (empty, one character, a word with wide codes) back
// to back, in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (byteorder_t order : orders) {
        for (std::uint32_t width = 1; width <= 4; ++width) {
            bytes_t const packet = packed(order, [width](packetbuf_t & pb) {
                char32_t const text[] = {U'k', U'\u00e9', U'\u4e16', U'\U0001F600', 0};
                string_t const all = strhdl_t::init(text, 4, 0);
                string_t narrowed;
                if (!all.narrow(width, narrowed)) return false;
                return string_t().serialize(pb, true) && string_t(width, 1, 0x41).serialize(pb, true) &&
                       narrowed.serialize(pb, true);
            });
            out.push_back(fuzzinput_t::make(order, 0, {}, packet));
        }
    }
    return out;
}
