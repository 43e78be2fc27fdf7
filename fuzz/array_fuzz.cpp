// Unpacking arrays: several values, or several series, read by the packet
// buffer in one call, one after another or each from position 0 (rewind).
// A failure puts back every target already read, even one named twice, and
// leaves alone a target that read nothing (a callback keeps its handlers).
//
// Head: the shape (bits 0-1: one to four entries; bit 2: rewind; bit 3:
// series), then one byte per entry: bits 0-4 the type (a menu; past its end,
// the target of an earlier entry again), bits 5-7 a series' extent less one.
#include "adt/types/adtddt.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::uint32_t maxentries = 4;
constexpr std::uint32_t headsize = 3 + maxentries;

typeid_t const menu[] = {
    tid_xword,  tid_bool1,    tid_word2,     tid_float8,  tid_int1,   tid_card,   tid_typeid,
    tid_stdcbk, tid_callback, tid_string,    tid_union,   tid_buffer, tid_period, tid_pos,
    tid_oid,    tid_ref,      tid_packetbuf, tid_counter, tid_bias,   tid_spoff,
};
constexpr std::uint32_t menusize = sizeof menu / sizeof menu[0];
static_assert(menusize < 32);

arrayshape_t shapeof(fuzzinput_t const & in) {
    unsigned char const s = in.choice(0);
    arrayshape_t shape;
    shape.rewind = (s & 4) != 0;
    shape.asseries = (s & 8) != 0;
    std::uint32_t const n = 1 + (s & 3);
    for (std::uint32_t i = 0; i < n; ++i) {
        unsigned char const e = in.choice(1 + i);
        std::uint32_t const index = e & 0x1F;
        shape.types.push_back(menu[index % menusize]);
        shape.extents.push_back(1 + (e >> 5));
        shape.alias.push_back(index >= menusize && i > 0 ? index % i : i);
    }
    return shape;
}

std::uint32_t indexof(typeid_t t) {
    for (std::uint32_t i = 0; i < menusize; ++i)
        if (menu[i] == t) return i;
    return 0;
}

// The input of an array of the given types, each entry read once (a series
// of one element when asseries), from a packet of the given bytes.
bytes_t arrayinput(byteorder_t order, std::vector<typeid_t> const & types, bool asseries, bool rewind,
                   bytes_t const & packet) {
    bytes_t head = {static_cast<unsigned char>((types.size() - 1) | (rewind ? 4 : 0) | (asseries ? 8 : 0))};
    for (typeid_t t : types) head.push_back(static_cast<unsigned char>(indexof(t)));
    head.resize(1 + maxentries, 0);
    return fuzzinput_t::make(order, 0, head, packet);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, headsize);
    checkreads(array(shapeof(in)), in.packet(), in.pos(), 4);
    return 0;
}

// Arrays packed from primed values, in each order and both forms, and the
// two bytes ab cd read into {a callback with a handler, an xword_t}, which
// must leave the callback as it was.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<std::vector<typeid_t>> const arrays = {
        {tid_stdcbk, tid_xword},
        {tid_xword, tid_string},
        {tid_union, tid_period, tid_bool1},
        {tid_ref, tid_oid},
        {tid_packetbuf, tid_pos, tid_counter, tid_card},
        {tid_buffer, tid_bias, tid_spoff, tid_stdcbk},
    };
    std::vector<bytes_t> out;
    for (byteorder_t order : orders) {
        for (auto const & types : arrays) {
            bytes_t packet;
            for (typeid_t t : types) {
                bytes_t const one = serialised(t, order, true);
                packet.insert(packet.end(), one.begin(), one.end());
            }
            for (bool asseries : {false, true}) out.push_back(arrayinput(order, types, asseries, false, packet));
            out.push_back(arrayinput(order, types, false, true, packet));
        }
        for (bool asseries : {false, true})
            out.push_back(arrayinput(order, {tid_stdcbk, tid_xword}, asseries, false, {0xAB, 0xCD}));
    }
    return out;
}
