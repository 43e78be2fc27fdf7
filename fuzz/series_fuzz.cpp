// Unpacking series: runs of plain values (each byte order) and of class
// values read by the packet buffer in one call. An extent the packet cannot
// hold, up to the ones whose byte count passes 32 bits, must be refused
// before anything is touched: such a series gets storage for only a few
// elements, so any write past them is reported.
//
// Head: the element type (a menu), the extent (below 17; with the top bit
// set and a plain type, one of the large extents).
#include "adt/containers/adtpos.h"
#include "adt/containers/adtuni.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtstr.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::uint32_t headsize = 4;

typeid_t const menu[] = {
    tid_bool1, tid_int1,   tid_int2,   tid_int4,   tid_xint,      tid_word1,  tid_word2,   tid_word4,
    tid_xword, tid_float4, tid_float8, tid_xfloat, tid_hdl,       tid_ptr,    tid_typeid,  tid_card,
    tid_ucard, tid_string, tid_buffer, tid_union,  tid_period,    tid_pos,    tid_poslot,  tid_pospos,
    tid_spoff, tid_oid,    tid_ref,    tid_bias,   tid_packetbuf, tid_stdcbk, tid_counter, tid_hdloff,
};
constexpr std::uint32_t menusize = sizeof menu / sizeof menu[0];

constexpr std::uint32_t large[] = {0xFFFFFFFFu, 0x80000000u, 0x40000001u, 0x20000001u,
                                   0x10000000u, 0x00100000u, 4097u,       1025u};
// The storage a large extent gets.
constexpr std::uint32_t room = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, headsize);
    typeid_t const t = menu[in.choice(0) % menusize];
    unsigned char const e = in.choice(1);
    if ((e & 0x80) != 0 && curator_t::isplain(t)) {
        std::uint32_t const n = large[e % 8];
        // Larger than any packet of this harness: never read, never touched.
        checkreads(series(t, n, room), in.packet(), in.pos(), 1);
        return 0;
    }
    checkreads(series(t, (e & 0x7F) % 17), in.packet(), in.pos(), 4);
    return 0;
}

// Three primed values of each type of the menu, as a series of three, in
// each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (unsigned char i = 0; i < menusize; ++i)
        for (byteorder_t order : orders)
            out.push_back(fuzzinput_t::make(order, 0, {i, 3}, serialised(menu[i], order, true, 3)));
    return out;
}
