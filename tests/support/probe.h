// A value class that the value tests can watch: it counts the probes alive,
// and a copy or assignment from a probe holding the chosen value throws. Its
// descriptor registers under a user-defined number of the test's choice,
// serialisable and comparable or not, so that unions and jars can be shown
// to construct, assign and destroy their elements exactly once.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "adt/types/adtpkt.h"
#include "testcurator.h"

namespace kvntest {

struct probe_t {
    // Probes alive now.
    static inline int live = 0;
    // A copy or assignment from a probe holding this value throws.
    static inline std::int32_t throwon = INT_MIN;

    std::int32_t v = 0;
    // Wider than any plain type, so a union that changes to a probe grows.
    unsigned char pad[28] = {};

    probe_t() noexcept { ++live; }
    explicit probe_t(std::int32_t x) noexcept : v(x) { ++live; }
    probe_t(probe_t const & o) : v(o.v) {
        if (o.v == throwon) throw std::runtime_error("probe copy refused");
        std::memcpy(pad, o.pad, sizeof pad);
        ++live;
    }
    probe_t & operator=(probe_t const & o) {
        if (o.v == throwon) throw std::runtime_error("probe assignment refused");
        v = o.v;
        std::memcpy(pad, o.pad, sizeof pad);
        return *this;
    }
    ~probe_t() { --live; }

    // By v.
    static kvn::bias_t compare(probe_t const & a, probe_t const & b) noexcept { return kvn::bias_t::order(a.v, b.v); }
    // v as an int4_t.
    bool serialize(kvn::packetbuf_t & pb, bool append) const { return append && pb.packfrom(kvn::rvalue_t(v), true); }
    bool deserialize(kvn::packetbuf_t const & pb, std::uint32_t & pos) {
        std::int32_t x = 0;
        if (!pb.unpackinto(kvn::lvalue_t(x), pos)) return false;
        v = x;
        return true;
    }
};

// The descriptor of probe_t under number t; registers itself when built and
// revokes its registration when it ends.
using probe_tt = registeredof_t<probe_t>;

}  // namespace kvntest
