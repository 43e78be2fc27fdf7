// Basic vocabulary of the class library: the export macro, the plain types
// with their fixed widths, the type numbers, and forward declarations of the
// classes that nearly every header names.
#pragma once

#include <cstddef>
#include <cstdint>

#define KVN_API __attribute__((visibility("default")))

namespace kvn {

// ---- plain types ---------------------------------------------------------
// Widths reach files and packets, so they are fixed on every platform.
// xint_t, xword_t and xfloat_t are 4, 4 and 8 bytes, yet distinct types from
// int4_t, word4_t and float8_t: each has a number of its own.

using bool1_t = bool;
using int1_t = signed char;
using int2_t = std::int16_t;
using int4_t = std::int32_t;
using word1_t = unsigned char;
using word2_t = std::uint16_t;
using word4_t = std::uint32_t;
using float4_t = float;
using float8_t = double;
using hdl_t = void const *;
using ptr_t = void *;
using card_t = long long;
using ucard_t = unsigned long long;

// A thin wrapper that keeps a distinct type over a value of another width-
// exact type; it converts implicitly both ways and is trivially copyable.
// It is exported: a template instantiated over a hidden type is hidden
// itself, and the library compiles xint_p, xword_p, xfloat_p and their
// descriptors once for every program that uses them.
template <class V, int Tag>
struct KVN_API distinct_t {
    V v;
    constexpr distinct_t() noexcept : v() {}
    constexpr distinct_t(V x) noexcept : v(x) {}
    constexpr operator V() const noexcept { return v; }
    constexpr distinct_t & operator+=(V x) noexcept {
        v += x;
        return *this;
    }
    constexpr distinct_t & operator-=(V x) noexcept {
        v -= x;
        return *this;
    }
};

using xint_t = distinct_t<std::int32_t, 5>;
using xword_t = distinct_t<std::uint32_t, 9>;
using xfloat_t = distinct_t<double, 12>;

static_assert(sizeof(xint_t) == 4 && sizeof(xword_t) == 4 && sizeof(xfloat_t) == 8);
static_assert(sizeof(card_t) == 8 && sizeof(ucard_t) == 8);

// ---- type numbers --------------------------------------------------------
// One number per type, system-wide; see adttid.def for the fixed table.
// tid_X is the number of X_t, tid_X_p that of its handle X_p.
enum typeid_t : std::int32_t {
    tid_none = 0,
    tid_reserved_sys = 1512,
    tid_reserved_mid = 3024,
    tid_reserved_end = 3537,
    tid_handle_offset = 1512,
    tid_user_first = 3025,
    tid_user_handle_offset = 256,
#define KVN_PLAIN(n, name) tid_##name = n, tid_##name##_p = n + 1512,
#define KVN_CLASS(n, name) tid_##name = n, tid_##name##_p = n + 1512,
#include "adt/types/adttid.def"
};

// ---- small enumerations shared by many classes -----------------------------

// The outcome of a comparison.
enum cmp_t : std::uint32_t { cmp_nd = 0, cmp_lt = 1, cmp_eq = 2, cmp_gt = 3 };

// The sort order handed to three-way tests; decreasing swaps the operands.
enum srtorder_t : std::uint32_t { sod_none = 0, sod_increasing = 1, sod_decreasing = 2 };

// The byte order of a packet buffer; this machine is little-endian.
enum byteorder_t : std::uint32_t { bo_native = 0, bo_big = 1, bo_little = 2 };

// ---- forward declarations ------------------------------------------------
class system_t;
class object_t;
class rtti_t;
class storage_t;
class error_t;
class lvalue_t;
class rvalue_t;
class lseries_t;
class rseries_t;
class curator_t;
class vault_t;
class bias_t;
class buffer_t;
class string_t;
class strhdl_t;
class packetbuf_t;
class period_t;
class ref_t;

}  // namespace kvn
