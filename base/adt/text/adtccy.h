// currency_t: an exact decimal amount of money, a signed 64-bit count of
// units of 10^-scale, with a status word that records overflow and
// truncation and can turn them into raised errors (trapping). Sums and
// differences are exact at the larger of the two scales; products and
// quotients by whole numbers are exact or flagged.
//
// A value uses at most 19 decimal digits in all, integer digits plus scale,
// and never more than a signed 64-bit amount holds. An operation whose
// result would not fit sets the overflow bit and leaves the value; one whose
// result is not exact sets the truncated bit. While any of those bits is set
// the amount is not valid and further arithmetic on it does nothing. With
// trapping set, setting either bit raises err_state.
#pragma once

#include "adt/types/adtbia.h"

namespace kvn {

class KVN_API currency_t : public object_t {
    KVN_ROOT_IDENTITY(tid_currency)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // The shared currency 0 at scale 4.
    static currency_t const & sample();

    // The status bits.
    static constexpr std::uint32_t overflowbit = 1;
    static constexpr std::uint32_t underflowbit = 2;
    static constexpr std::uint32_t truncatedbit = 4;
    static constexpr std::uint32_t trappingbit = 128;
    // The bits that make an amount not valid.
    static constexpr std::uint32_t faultbits = 0x7F;

    // The most decimal places, and the default.
    static constexpr std::uint32_t maxscale = 19;
    static constexpr std::uint32_t defaultscale = 4;

    // ---- construction ----
    // 0 at scale 4, status 0.
    currency_t() noexcept : amount_(0), scale_(defaultscale), status_(0) {}
    currency_t(currency_t const & other) noexcept = default;
    // The amount as given (already scaled), status 0. Raises err_range for
    // a scale above 19.
    currency_t(std::int64_t amount, std::uint32_t scale);
    // 0 with status 0, then setdata(units, fraction, scale); with trapping
    // off, so an overflow only sets the bit.
    currency_t(std::int64_t units, std::int64_t fraction, std::uint32_t scale);
    virtual ~currency_t();
    currency_t & operator=(currency_t const & other) noexcept = default;

    // ---- reading ----
    std::int64_t getamount() const noexcept { return amount_; }
    std::uint32_t getscale() const noexcept { return scale_; }
    // The integer digits the scale leaves.
    std::uint32_t getprecision() const noexcept { return maxscale - scale_; }
    // The decimal digits of 2^63.
    static constexpr std::uint32_t getrange() noexcept { return 19; }
    std::uint32_t getstatus() const noexcept { return status_; }
    // amount / 10^scale.
    double getasfloat() const noexcept;
    // The absolute amount at this scale, having taken over this status
    // (setflagfrom). The one amount without a positive counterpart, -2^63,
    // gives an overflow instead.
    currency_t getabs() const;

    bool iszero() const noexcept { return amount_ == 0; }
    bool isvalid() const noexcept { return (status_ & faultbits) == 0; }
    bool istrapping() const noexcept { return (status_ & trappingbit) != 0; }
    bool hasoverfd() const noexcept { return (status_ & overflowbit) != 0; }
    bool hasunderfd() const noexcept { return (status_ & underflowbit) != 0; }
    bool hastruncd() const noexcept { return (status_ & truncatedbit) != 0; }

    // ---- writing ----
    // The amount, the scale stays; status 0.
    void setamount(std::int64_t amount) noexcept;
    // The scale; the amount stays, so the value is read at the new scale;
    // status 0. Raises err_range for a scale above 19, changing nothing.
    void setscale(std::uint32_t scale);
    // Both; status 0. Raises err_range as setscale.
    void setdata(std::int64_t amount, std::uint32_t scale);
    // The scale becomes min(scale, 19); then the amount becomes units at
    // that scale plus fraction counted in the last place (units 5 and
    // fraction 25 at scale 2 are 5.25). An amount that does not fit sets the
    // overflow bit and keeps the amount. The status is not cleared.
    void setdata(std::int64_t units, std::int64_t fraction, std::uint32_t scale);
    // Bit 7 alone.
    void settrapping(bool on) noexcept;
    // Status 0, the trapping bit included.
    void resetstatus() noexcept { status_ = 0; }

    // ---- arithmetic ----
    // Exact at the larger scale; overflow when the result would not fit.
    // An invalid other passes its status on (setflagfrom).
    currency_t & operator+=(currency_t const & other);
    currency_t & operator-=(currency_t const & other);
    // Exact; overflow when the product would not fit. Times 0 is 0 at scale
    // 0 with status 0.
    currency_t & operator*=(std::int64_t k);
    // Exact when the quotient has a finite decimal form within 19 places:
    // 1.00 / 8 is 0.125 at scale 19, 10.00 / 4 is 2.50 at scale 2. Otherwise
    // the truncated bit and the amount stays; by 0 the overflow bit.
    currency_t & operator/=(std::int64_t k);
    // One unit of the last place up or down.
    currency_t & operator++();
    currency_t & operator--();
    currency_t operator++(int);
    currency_t operator--(int);

    // ---- comparison: an invalid amount is less than any valid one, two
    // invalid ones are equal; otherwise by value whatever the scales ----
    bias_t comparewith(currency_t const & other) const noexcept;
    static bias_t compare(currency_t const & a, currency_t const & b) noexcept { return a.comparewith(b); }

    // Amounts are not stored: both answer false and touch nothing.
    bool serialize(packetbuf_t & pb, bool append) const noexcept;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) noexcept;

protected:
    // status |= bits, then err_state when trapping.
    void setflag(std::uint32_t bits);
    // status |= other's whole status word, then err_state when trapping and
    // not valid.
    void setflagfrom(currency_t const & other);
    // 10^n; REQUIRES: n <= 18.
    static std::int64_t power10(std::uint32_t n) noexcept;
    // The decimal digits of |x|; 0 for 0.
    static std::uint32_t norm10(std::int64_t x) noexcept;
    // x becomes x / 10^n truncated toward zero; answers the remainder, with
    // x's sign.
    static std::int64_t modulus(std::int64_t & x, std::uint32_t n) noexcept;
    // Both non-negative or both negative.
    static bool samesign(std::int64_t a, std::int64_t b) noexcept { return (a < 0) == (b < 0); }

private:
    // The sum or difference of this and other, by the exact split into
    // integer parts and remainders; false when it does not fit.
    bool addsub(currency_t const & other, bool subtract, std::int64_t & amount, std::uint32_t & scale) const noexcept;
    void addsubin(currency_t const & other, bool subtract);

    std::int64_t amount_;
    std::uint32_t scale_;
    std::uint32_t status_;
};

KVN_API currency_t operator+(currency_t const & c);
// 0 at c's scale minus c.
KVN_API currency_t operator-(currency_t const & c);
KVN_API currency_t operator+(currency_t const & a, currency_t const & b);
KVN_API currency_t operator-(currency_t const & a, currency_t const & b);
KVN_API currency_t operator*(currency_t const & c, std::int64_t k);
KVN_API currency_t operator*(std::int64_t k, currency_t const & c);
KVN_API currency_t operator/(currency_t const & c, std::int64_t k);
// a / b as a double; raises err_range when b is zero or either is not valid.
KVN_API double operator/(currency_t const & a, currency_t const & b);

KVN_API bool operator<(currency_t const & a, currency_t const & b) noexcept;
KVN_API bool operator>(currency_t const & a, currency_t const & b) noexcept;
KVN_API bool operator<=(currency_t const & a, currency_t const & b) noexcept;
KVN_API bool operator>=(currency_t const & a, currency_t const & b) noexcept;
KVN_API bool operator==(currency_t const & a, currency_t const & b) noexcept;
KVN_API bool operator!=(currency_t const & a, currency_t const & b) noexcept;

}  // namespace kvn
