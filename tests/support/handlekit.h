// What the handle and descriptor tests share: small classes of the user-
// defined range that count their lives, the descriptors the tests rely on,
// registered when the library's start-up has not registered them, and the
// fixture that checks every life has ended. The bytes of packets come from
// bytekit.h.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "bytekit.h"
#include "kvntest.h"
#include "registry/adtgen.h"
#include "registry/adtphd.h"

namespace kvntest {

// Lives of the test classes: how many objects exist and how many were ever
// constructed (by any constructor).
struct lives_t {
    static inline std::atomic<int> live{0};
    static inline std::atomic<int> made{0};
    static void born() noexcept {
        ++live;
        ++made;
    }
};

// A comparable, serialisable class: one 32-bit value.
class tbase_t : public kvn::object_t {
    KVN_ROOT_IDENTITY(3025)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static tbase_t const & sample() {
        static tbase_t const s;
        return s;
    }

    tbase_t() noexcept { lives_t::born(); }
    explicit tbase_t(std::int32_t v) noexcept : value(v) { lives_t::born(); }
    tbase_t(tbase_t const & o) noexcept : value(o.value) { lives_t::born(); }
    tbase_t & operator=(tbase_t const & o) noexcept {
        value = o.value;
        return *this;
    }
    virtual ~tbase_t() { --lives_t::live; }

    static kvn::bias_t compare(tbase_t const & a, tbase_t const & b) noexcept {
        return kvn::bias_t::order(a.value, b.value);
    }
    bool serialize(kvn::packetbuf_t & pb, bool append) const {
        if (!append) return false;
        std::int32_t const v = value;
        return pb.packfrom(kvn::rvalue_t(v), true);
    }
    bool deserialize(kvn::packetbuf_t const & pb, std::uint32_t & pos) {
        std::int32_t v = 0;
        if (!pb.unpackinto(kvn::lvalue_t(v), pos)) return false;
        value = v;
        return true;
    }

    std::int32_t value = 0;
};

// Derived from tbase_t, with a second value written after the first.
class tderived_t : public tbase_t {
    KVN_IDENTITY(3026)

public:
    static tderived_t const & sample() {
        static tderived_t const s;
        return s;
    }
    tderived_t() noexcept = default;
    tderived_t(std::int32_t v, std::int32_t w) noexcept : tbase_t(v), extra(w) {}
    tderived_t(tderived_t const & o) noexcept = default;
    tderived_t & operator=(tderived_t const & o) noexcept = default;
    ~tderived_t() override = default;

    bool serialize(kvn::packetbuf_t & pb, bool append) const {
        if (!tbase_t::serialize(pb, append)) return false;
        std::int32_t const w = extra;
        return pb.packfrom(kvn::rvalue_t(w), true);
    }
    bool deserialize(kvn::packetbuf_t const & pb, std::uint32_t & pos) {
        std::uint32_t at = pos;
        std::int32_t w = 0;
        if (!tbase_t::deserialize(pb, at) || !pb.unpackinto(kvn::lvalue_t(w), at)) return false;
        extra = w;
        pos = at;
        return true;
    }

    std::int32_t extra = 0;
};

// Neither comparable nor serialisable.
class topaque_t : public kvn::object_t {
    KVN_ROOT_IDENTITY(3027)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static topaque_t const & sample() {
        static topaque_t const s;
        return s;
    }
    topaque_t() noexcept { lives_t::born(); }
    topaque_t(topaque_t const &) noexcept { lives_t::born(); }
    topaque_t & operator=(topaque_t const &) noexcept = default;
    virtual ~topaque_t() { --lives_t::live; }

    bool serialize(kvn::packetbuf_t &, bool) const { return true; }
    bool deserialize(kvn::packetbuf_t const &, std::uint32_t &) { return true; }
};

// A type number that nothing registers.
constexpr kvn::typeid_t unregistered = kvn::typeid_t(3200);

// A class numbered in the user range that is never registered.
class tghost_t : public kvn::object_t {
    KVN_ROOT_IDENTITY(3200)

public:
    static constexpr bool comparable() noexcept { return true; }
    static tghost_t const & sample() {
        static tghost_t const s;
        return s;
    }
};

using tbase_p = kvn::handle_t<tbase_t>;
using tderived_p = kvn::handle_t<tderived_t>;
using topaque_p = kvn::handle_t<topaque_t>;
using tghost_p = kvn::handle_t<tghost_t>;

using tbase_tt = kvn::valuedesc_t<tbase_t>;
using tderived_tt = kvn::valuedesc_t<tderived_t, tbase_t>;
using topaque_tt = kvn::valuedesc_t<topaque_t>;
using tbase_pp = kvn::handledesc_t<tbase_p>;
using tderived_pp = kvn::handledesc_t<tderived_p>;
using topaque_pp = kvn::handledesc_t<topaque_p>;

// The descriptors the handle tests rely on, registered for the life of one
// test where the library's start-up has not registered them, and the shared
// samples, made before a test counts lives.
class handlekit_t {
public:
    handlekit_t() {
        (void)tbase_t::sample();
        (void)tderived_t::sample();
        (void)topaque_t::sample();
#define KVN_PLAIN(n, name) ensure<kvn::name##_pp>();
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"
        ensure<kvn::valuedesc_t<kvn::ref_t>>();
        ensure<kvn::handledesc_t<kvn::ref_p>>();
        ensure<kvn::valuedesc_t<kvn::buffer_t>>();
        ensure<kvn::handledesc_t<kvn::buffer_p>>();
        ensure<kvn::valuedesc_t<kvn::string_t, kvn::buffer_t>>();
        ensure<kvn::handledesc_t<kvn::string_p>>();
        ensure<tbase_tt>();
        ensure<tderived_tt>();
        ensure<topaque_tt>();
        ensure<tbase_pp>();
        ensure<tderived_pp>();
        ensure<topaque_pp>();
    }
    ~handlekit_t() {
        while (!own_.empty()) own_.pop_back();
    }
    handlekit_t(handlekit_t const &) = delete;
    handlekit_t & operator=(handlekit_t const &) = delete;

    // Registers D unless its number is registered already.
    template <class D>
    void ensure() {
        if (!kvn::curator_t::isvalid(D::number)) own_.push_back(std::make_unique<D>());
    }

private:
    std::vector<std::unique_ptr<kvn::curator_t>> own_;
};

// A test with the kit in place that fails when objects of the test classes
// leak or are destroyed twice. A fixture that registers more first does so
// in its SetUp before calling this one.
class kittest_t : public ::testing::Test {
protected:
    void SetUp() override { live0 = lives_t::live; }
    void TearDown() override { EXPECT_EQ(live0, lives_t::live) << "objects leaked or destroyed twice"; }
    handlekit_t kit;
    int live0 = 0;
};

}  // namespace kvntest
