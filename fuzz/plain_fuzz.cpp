// Unpacking plain values: each of the seventeen plain types read by the
// packet buffer in each byte order, one value after another.
//
// Head: the type (modulo 17).
#include <cstring>

#include "adt/types/adtddt.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::uint32_t headsize = 3;
constexpr std::uint32_t plaincount = tid_ucard - tid_bool1 + 1;

typeid_t plainof(unsigned char choice) { return typeid_t(tid_bool1 + choice % plaincount); }

maker_t plainreader(typeid_t t) {
    return value(
        t, [](packetbuf_t const & pb, lvalue_t const & v, std::uint32_t & pos) { return pb.unpackinto(v, pos); },
        [](packetbuf_t & pb, rvalue_t const & v) { return pb.packfrom(v, true); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, headsize);
    checkreads(plainreader(plainof(in.choice(0))), in.packet(), in.pos());
    return 0;
}

// Each type with a few values (zero, one, a pattern, all ones; a truth value
// as 0 and 1), packed back to back in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (unsigned char i = 0; i < plaincount; ++i) {
        typeid_t const t = plainof(i);
        std::uint32_t const w = curator_t::lookup(t).geteltsz();
        for (byteorder_t order : orders) {
            bytes_t const packet = packed(order, [&](packetbuf_t & pb) {
                for (unsigned char fill : {0x00, 0x01, 0x5C, 0xFF}) {
                    unsigned char raw[8] = {};
                    if (t == tid_bool1)
                        raw[0] = fill & 1;
                    else if (fill == 0x01)
                        raw[0] = 1;
                    else
                        std::memset(raw, fill, w);
                    if (!pb.packfrom(rvalue_t(raw, t), true)) return false;
                }
                return true;
            });
            out.push_back(fuzzinput_t::make(order, 0, {i}, packet));
        }
    }
    return out;
}
