// Number text: nstrfmt_t is a printf-like number format ("%08.2f", "%#x",
// "%..1d"), read by parse into flags, width, precision, size modifier and
// conversion; nstring_t holds one number (a 32-bit integer or a double) with
// the format last used for it, and is the text the library's own engine
// made of it. Every caller that turns a number into text uses them.
#pragma once

#include "adt/types/adtstr.h"

namespace kvn {

// Format flags (bits).
enum nstrflag_t : std::uint32_t {
    nsf_point = 1,    // float: always a decimal point
    nsf_strip = 2,    // float: strip trailing fraction zeros
    nsf_left = 4,     // left-justify
    nsf_plus = 8,     // "+" before a non-negative number
    nsf_blank = 16,   // a blank before a non-negative number
    nsf_zeros = 32,   // pad with zeros
    nsf_prefix = 64,  // "0", "0b", "0x" or "0X" before octal, binary, hex
};

// Size modifiers: 1, 2 and 4 bytes for integers, single and double for
// floats, each kind with its default.
enum nstrmod_t : std::uint32_t {
    nsm_int1 = 1,
    nsm_int2 = 2,
    nsm_int4 = 3,
    nsm_int = 4,
    nsm_float4 = 0x10000,
    nsm_float8 = 0x20000,
    nsm_float = 0x30000,
};

// Conversions.
enum nstrout_t : std::uint32_t {
    nso_dec = 1,    // d
    nso_oct = 2,    // o
    nso_bin = 3,    // b
    nso_hex = 4,    // x
    nso_exp = 5,    // e
    nso_fix = 6,    // f
    nso_gen = 7,    // g
    nso_udec = 8,   // u
    nso_uhex = 9,   // X
    nso_uexp = 10,  // E
    nso_ugen = 11,  // G
};

class KVN_API nstrfmt_t : public string_t {
public:
    // All ones: no precision given.
    static constexpr std::uint32_t noprecision = 0xFFFFFFFFu;
    // Widths and precisions above this are refused (err_format): they would
    // only ask for text of gigabytes.
    static constexpr std::uint32_t maxfield = 0xFFFF;

    nstrfmt_t() noexcept {}
    nstrfmt_t(string_t const & s) noexcept : string_t(s) {}
    nstrfmt_t(nstrfmt_t const & s) noexcept : string_t(s) {}
    nstrfmt_t(strhdl_t const & h) : string_t(h) {}
    nstrfmt_t & operator=(nstrfmt_t const & s) noexcept {
        assign(s);
        return *this;
    }

    // False for an empty text or one that is not "%" and at least one more
    // character. Raises err_format for a conversion letter that is not one
    // of b d o u f x X e E g G (also when the text ends before it) and for a
    // width or precision above maxfield. Characters after the letter are
    // ignored.
    virtual bool parse(std::uint32_t & flags, std::uint32_t & width, std::uint32_t & precision, nstrmod_t & mod,
                       nstrout_t & out) const;

protected:
    static std::uint32_t ch2idx(std::uint32_t code) noexcept;
};

class KVN_API nstring_t : public string_t {
    KVN_IDENTITY(tid_nstring)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static nstring_t const & sample();
    static bias_t compare(nstring_t const & a, nstring_t const & b) noexcept { return a.compare(b); }

    // The integer 0, format flags 0, width 0, precision 0, modifier 4,
    // conversion d; the text is empty.
    nstring_t() noexcept;
    nstring_t(nstring_t const & other) noexcept = default;
    nstring_t(std::int32_t v, std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
              nstrout_t out);
    nstring_t(double v, std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
              nstrout_t out);
    nstring_t(nstrfmt_t const & f, std::int32_t v);
    nstring_t(nstrfmt_t const & f, double v);
    ~nstring_t() override;
    nstring_t & operator=(nstring_t const & other) noexcept = default;
    nstring_t & assign(nstring_t const & other) noexcept { return *this = other; }

    // Each stores the value (and the format), formats and answers the text.
    // err_format for a conversion or modifier outside the tables, or a field
    // above nstrfmt_t::maxfield. A float that cannot be normalised (infinite
    // or not a number) gives the empty text.
    string_t fmti(std::int32_t v, std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
                  nstrout_t out);
    string_t fmti(std::int32_t v);
    string_t fmti(std::int32_t v, nstrout_t out, std::uint32_t precision);
    // f's format when it parses, else the stored one.
    string_t fmti(nstrfmt_t const & f, std::int32_t v);
    string_t fmtf(double v, std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
                  nstrout_t out);
    string_t fmtf(double v);
    string_t fmtf(double v, nstrout_t out, std::uint32_t precision);
    string_t fmtf(nstrfmt_t const & f, double v);

    string_t fmt() const { return *this; }
    string_t operator()() const { return *this; }
    string_t operator()(nstrfmt_t const & f, std::int32_t x) { return fmti(f, x); }
    string_t operator()(nstrfmt_t const & f, std::uint32_t x) { return fmti(f, std::int32_t(x)); }
    string_t operator()(nstrfmt_t const & f, double x) { return fmtf(f, x); }
    // 64-bit numbers and addresses: the text of the high 32 bits followed by
    // that of the low 32 bits, each in format f.
    string_t operator()(nstrfmt_t const & f, card_t x) { return (*this)(f, ucard_t(x)); }
    string_t operator()(nstrfmt_t const & f, ucard_t x);
    string_t operator()(nstrfmt_t const & f, void const * p);

    // Formats the stored value in this format, which becomes the stored one.
    string_t fmt(std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod, nstrout_t out);
    // The length the stored value takes in that format; 0 when it cannot be
    // formatted.
    std::uint32_t getmaxbsz(std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
                            nstrout_t out) const;

    bool isfloat() const noexcept { return !isint_; }
    // A float is truncated toward zero (and held to the 32-bit range).
    std::int32_t getasint() const noexcept;
    double getasfloat() const noexcept { return isint_ ? double(ivalue_) : fvalue_; }
    explicit operator std::int32_t() const noexcept { return getasint(); }
    explicit operator double() const noexcept { return getasfloat(); }

    // The two values as doubles.
    bias_t compare(nstring_t const & other) const noexcept;
    bool operator<(nstring_t const & o) const noexcept { return compare(o).lt(); }
    bool operator>(nstring_t const & o) const noexcept { return compare(o).gt(); }
    bool operator==(nstring_t const & o) const noexcept { return compare(o).eq(); }
    bool operator!=(nstring_t const & o) const noexcept { return !compare(o).eq(); }

    std::uint32_t getflags() const noexcept { return flags_; }
    std::uint32_t getfwidth() const noexcept { return width_; }
    std::uint32_t getprecision() const noexcept { return precision_; }
    nstrmod_t getmodifier() const noexcept { return mod_; }
    nstrout_t getoutput() const noexcept { return out_; }

    // Not serialisable: both answer false and touch nothing.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    void setfmt(std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod,
                nstrout_t out) noexcept;
    // Formats the stored value in the format given, the one fmt has just
    // stored: taken as arguments, it is not read back from the fields just
    // written.
    string_t format(std::uint32_t flags, std::uint32_t width, std::uint32_t precision, nstrmod_t mod, nstrout_t out);

    union {
        std::int32_t ivalue_;
        double fvalue_;
    };
    std::uint32_t flags_ = 0;
    std::uint32_t width_ = 0;
    std::uint32_t precision_ = 0;
    nstrmod_t mod_ = nsm_int;
    nstrout_t out_ = nso_dec;
    bool isint_ = true;
};

}  // namespace kvn
