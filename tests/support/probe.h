// A value class that the value tests can watch: it counts the probes alive,
// and a copy or assignment from a probe holding the chosen value throws. Its
// descriptor registers under a user-defined number of the test's choice,
// serialisable and comparable or not, so that unions and jars can be shown
// to construct, assign and destroy their elements exactly once.
#pragma once

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "adt/types/adtddt.h"
#include "adt/files/adtpkt.h"
#include "adt/types/adtref.h"
#include "adt/text/adtstr.h"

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
};

// The descriptor of probe_t under number t; registers itself when built and
// revokes its registration when it ends.
class probe_tt : public kvn::curator_t {
public:
    probe_tt(kvn::typeid_t t, bool serial, bool ordered) : curator_t(t), serial_(serial), ordered_(ordered) {
        regist(*this);
    }
    ~probe_tt() noexcept override { revoke(gettypeid(), *this); }

    static probe_t & at(void * p) { return *static_cast<probe_t *>(p); }
    static probe_t const & at(void const * p) { return *static_cast<probe_t const *>(p); }

    bool memsetable() const override { return false; }
    bool comparable() const override { return ordered_; }
    bool serializable() const override { return serial_; }
    std::uint32_t geteltsz() const override { return sizeof(probe_t); }
    kvn::lvalue_t geteltref(void * e) const override { return tolvalue(e, gettypeid()); }
    kvn::rvalue_t geteltval(void const * e) const override { return torvalue(e, gettypeid()); }
    void seteltval(void * e, kvn::rvalue_t const & v) override { at(e) = at(fromrvalue(v, gettypeid())); }
    void zeroelt(void * e) override { at(e) = probe_t(); }
    void dtorelt(void * e) override { at(e).~probe_t(); }
    void ctorelt(void * e) override { new (e) probe_t(); }
    void asgnelt(void * a, void const * b) override { at(a) = at(b); }
    void clonelt(void * a, void const * b) override {
        if (a != nullptr) new (a) probe_t(at(b));
    }
    void initelt(void * e, kvn::rvalue_t const & v) override { clonelt(e, fromrvalue(v, gettypeid())); }
    void swapelts(void * a, void * b) override {
        probe_t t(at(a));
        at(a) = at(b);
        at(b) = t;
    }
    kvn::bias_t testelts(kvn::srtorder_t o, void const * a, void const * b) const override {
        if (!ordered_) return kvn::bias_t();
        if (o == kvn::sod_decreasing) std::swap(a, b);
        return kvn::bias_t(at(a).v < at(b).v ? -1 : at(a).v > at(b).v ? 1 : 0);
    }
    kvn::bias_t testvalue(kvn::srtorder_t o, void const * e, kvn::rvalue_t const & v) const override {
        return testelts(o, e, fromrvalue(v, gettypeid()));
    }
    kvn::bias_t testvalues(kvn::srtorder_t o, kvn::rvalue_t const & a, kvn::rvalue_t const & b) const override {
        return testelts(o, fromrvalue(a, gettypeid()), fromrvalue(b, gettypeid()));
    }
    kvn::string_t gettypename() const override { return kvn::strhdl_t::init(u"ST", 2, 0); }
    kvn::typeid_t getbt(std::uint32_t) const override { return kvn::tid_none; }
    kvn::ref_t makeinstance(bool) const override { KVN_RAISE(kvn::err_notimpl); }
    // The probe's number as an int4_t.
    bool serialize(kvn::packetbuf_t & pb, kvn::rvalue_t const & v, bool append) const override {
        if (!append) return false;
        return pb.packfrom(kvn::rvalue_t(at(fromrvalue(v, gettypeid())).v), true);
    }
    bool deserialize(kvn::packetbuf_t const & pb, kvn::lvalue_t const & d, std::uint32_t & pos) const override {
        std::int32_t x = 0;
        if (!pb.unpackinto(kvn::lvalue_t(x), pos)) return false;
        at(fromlvalue(d, gettypeid())).v = x;
        return true;
    }

private:
    bool serial_;
    bool ordered_;
};

}  // namespace kvntest
