// What the value tests share to look at bytes: the bytes a buffer holds and
// a packet buffer made from given bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "adt/types/adtbuf.h"
#include "adt/types/adtpkt.h"

namespace kvntest {

using bytes_t = std::vector<unsigned char>;

// The bytes b holds; none when b is empty.
inline bytes_t bytesof(kvn::buffer_t const & b) {
    if (!b.hasdata()) return {};
    auto const * p = static_cast<unsigned char const *>(b.gethdl());
    return bytes_t(p, p + b.getsize());
}

// A packet buffer holding bytes in the given order, its flags 0 (not
// marked valid), as data read from outside arrives.
inline kvn::packetbuf_t packetof(bytes_t const & bytes, kvn::byteorder_t order) {
    kvn::packetbuf_t pb(bytes.data(), std::uint32_t(bytes.size()));
    pb.setorder(order);
    return pb;
}

}  // namespace kvntest
