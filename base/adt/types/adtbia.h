// bias_t: the result of every three-way comparison of the system. It holds
// one cmp_t word: undetermined, less, equal or greater.
#pragma once

#include "adt/types/adtval.h"

namespace kvn {

class KVN_API bias_t {
    KVN_RECORD_IDENTITY(tid_bias)

public:
    static constexpr bool memsetable() noexcept { return true; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared undetermined result.
    static bias_t const & sample();

    constexpr bias_t() noexcept : cmp_(cmp_nd) {}
    constexpr bias_t(cmp_t const & c) noexcept : cmp_(c) {}
    // Less for a negative v, equal for 0, greater for a positive v.
    constexpr explicit bias_t(std::int32_t v) noexcept : cmp_(fromint(v)) {}

    // The order of two values: less, greater, or equal when neither is less
    // than the other.
    template <class T>
    static constexpr bias_t order(T const & a, T const & b) noexcept {
        return bias_t(a < b ? cmp_lt : b < a ? cmp_gt : cmp_eq);
    }

    constexpr void setint(std::int32_t v) noexcept { cmp_ = fromint(v); }
    constexpr cmp_t getcmp() const noexcept { return cmp_; }
    constexpr void setcmp(cmp_t c) noexcept { cmp_ = c; }

    constexpr bool nd() const noexcept { return cmp_ == cmp_nd; }
    constexpr bool lt() const noexcept { return cmp_ == cmp_lt; }
    constexpr bool eq() const noexcept { return cmp_ == cmp_eq; }
    constexpr bool gt() const noexcept { return cmp_ == cmp_gt; }
    constexpr bool le() const noexcept { return cmp_ == cmp_lt || cmp_ == cmp_eq; }
    constexpr bool ge() const noexcept { return cmp_ == cmp_gt || cmp_ == cmp_eq; }
    constexpr bool ne() const noexcept { return cmp_ != cmp_eq; }

    // Less and greater swap; equal and undetermined stay.
    constexpr bias_t operator~() const noexcept {
        return bias_t(cmp_ == cmp_lt ? cmp_gt : cmp_ == cmp_gt ? cmp_lt : cmp_);
    }
    constexpr bool operator==(bias_t const & o) const noexcept { return cmp_ == o.cmp_; }
    constexpr bool operator!=(bias_t const & o) const noexcept { return cmp_ != o.cmp_; }

    // Orders the words as numbers: undetermined < less < equal < greater.
    bias_t comparewith(bias_t const & other) const noexcept;
    static bias_t compare(bias_t const & a, bias_t const & b) noexcept { return a.comparewith(b); }

    // The word as an xword_t; only in append mode. deserialize refuses a
    // word that is not a cmp_t and then changes nothing.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    static constexpr cmp_t fromint(std::int32_t v) noexcept { return v < 0 ? cmp_lt : v == 0 ? cmp_eq : cmp_gt; }
    cmp_t cmp_;
};

static_assert(sizeof(bias_t) == 4);

}  // namespace kvn
