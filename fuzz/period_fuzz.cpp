// Deserialising period_t: a float8_t value, then a unit number that must be
// one of the eight.
#include <limits>

#include "adt/time/adtprd.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    fuzzinput_t const in(data, size, 2);
    checkreads(member<period_t>(tid_period), in.packet(), in.pos());
    return 0;
}

// Periods of every unit, with zero, fractions, negatives, infinity and NaN,
// in each order.
std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    double const values[] = {
        0.0, 1.5, -2.25, 1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (byteorder_t order : orders) {
        bytes_t const packet = packed(order, [&values](packetbuf_t & pb) {
            for (std::uint32_t unit = 0; unit < 8; ++unit)
                if (!period_t(values[unit % 6], interval_t(unit)).serialize(pb, true)) return false;
            return true;
        });
        out.push_back(fuzzinput_t::make(order, 0, {}, packet));
    }
    return out;
}
