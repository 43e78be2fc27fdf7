// Positions and offsets: pos_t, poslot_t, pospos_t, spoff_t, ptroff_t and
// hdloff_t, each read as its words in order.
//
// Head: the record (modulo 6).
#include "adt/containers/adtpos.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::uint32_t headsize = 3;
// Has to agree with the switch below, where the default label serves the last choice, 5. Raised
// without a new case, the added choices would all read hdloff_t.
constexpr std::uint32_t kinds = 6;

// The remainder makes every byte a valid choice: 13 gives 1, so poslot_t. The seeds name these
// records by the same numbers, so reordering the cases would hand a seed's packet to another
// record's reader.
maker_t readerof(unsigned char choice) {
    switch (choice % kinds) {
        case 0:
            return member<pos_t>(tid_pos);
        case 1:
            return member<poslot_t>(tid_poslot);
        case 2:
            return member<pospos_t>(tid_pospos);
        case 3:
            return member<spoff_t>(tid_spoff);
        case 4:
            return member<ptroff_t>(tid_ptroff);
        default:
            return member<hdloff_t>(tid_hdloff);
    }
}

template <class X>
bytes_t formsof(byteorder_t order, std::initializer_list<X> values) {
    // The records go in back to back with no count between them, and the first one that fails to
    // serialise ends the packing with false.
    return packed(order, [&values](packetbuf_t & pb) {
        for (X const & v : values)
            if (!v.serialize(pb, true)) return false;
        return true;
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, headsize);
    checkreads(readerof(in.choice(0)), in.packet(), in.pos());
    return 0;
}

// Nil and real values of each record, in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    auto const address = [](std::uintptr_t a) { return reinterpret_cast<ptr_t>(a); };
    for (byteorder_t order : orders) {
        out.push_back(fuzzinput_t::make(order, 0, {0}, formsof(order, {pos_t(), pos_t(1, 2), pos_t(0xFFFFFFFEu, 0)})));
        out.push_back(fuzzinput_t::make(order, 0, {1}, formsof(order, {poslot_t(), poslot_t(3, 4, 5)})));
        out.push_back(fuzzinput_t::make(order, 0, {2}, formsof(order, {pospos_t(), pospos_t(1, 2, 3, 4)})));
        // 0x123456789 needs 33 bits, so a reader that kept only a 32-bit word of the spot would
        // lose its top bit.
        out.push_back(fuzzinput_t::make(order, 0, {3}, formsof(order, {spoff_t(), spoff_t(0x123456789ull, 7)})));
        // The second value has an address wider than 32 bits, the third a null address with an
        // offset that is not zero.
        out.push_back(fuzzinput_t::make(
            order, 0, {4}, formsof(order, {ptroff_t(), ptroff_t(address(0x7F0012345678u), 16), ptroff_t(nullptr, 3)})));
        out.push_back(fuzzinput_t::make(order, 0, {5}, formsof(order, {hdloff_t(), hdloff_t(address(0x1000u), 1)})));
    }
    return out;
}
