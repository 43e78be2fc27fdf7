// What the value tests share to look at bytes: the bytes a buffer holds, a
// packet buffer made from given bytes, and bytes as lower-case hex text.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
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

// The n bytes at p as lower-case hex, two digits a byte, nothing between.
inline std::string hexof(unsigned char const * p, std::size_t n) {
    static char const digits[] = "0123456789abcdef";
    std::string s;
    for (std::size_t k = 0; k < n; ++k) {
        s += digits[p[k] >> 4];
        s += digits[p[k] & 15];
    }
    return s;
}

inline std::string hexof(bytes_t const & b) { return hexof(b.data(), b.size()); }

// The bytes v writes as a packet, in the given order; the write must succeed.
template <class T>
bytes_t serialised(T const & v, kvn::byteorder_t order = kvn::bo_big) {
    kvn::packetbuf_t pb(order, true);
    EXPECT_TRUE(v.serialize(pb, true));
    return bytesof(pb);
}

}  // namespace kvntest
