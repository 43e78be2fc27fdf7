// bitstr_t: a string of bits of any length of at least one bit, on the
// shared copy-on-write block of buffer_t. Bits are set, tested, shifted,
// rotated, searched, counted, cut, joined and replaced, read and written as
// numbers of up to 32 bits, and turned into text of "0" and "1" and back.
// Bit sets, balanced sets and the red-black maps build on it.
//
// Bit 0 is the low end: bit k is bit k mod 8 of byte k / 8. In the text form
// and in comparisons the string reads as a binary number, highest bit first.
// Errors: err_index for an index, range or size the string cannot take
// (checked before anything changes), err_empty for a string without a block.
#pragma once

#include "adt/types/adtbuf.h"

namespace kvn {

class string_t;

class KVN_API bitstr_t : public buffer_t {
    KVN_IDENTITY(tid_bitstr)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared string of 32 zero bits.
    static bitstr_t const & sample();

    // All ones: "not found" of the searches.
    static constexpr std::uint32_t npos = 0xFFFFFFFFu;
    // The most bits a string can hold.
    static constexpr std::uint32_t maxbits = 0xFFFFFFFFu;

    // ---- construction (each raises err_index where it would give no bits) ----
    // 32 zero bits, sharing the sample's block.
    bitstr_t() noexcept;
    bitstr_t(std::uint32_t n, bool value);
    // The same; data receives the writable address of the bits.
    bitstr_t(std::uint32_t n, bool value, void *& data);
    // 32 bits holding value (bit k of the value is bit k).
    explicit bitstr_t(std::uint32_t value);
    bitstr_t(bitstr_t const & other) noexcept : buffer_t(other) {}
    // replicate(src, times); 1 shares src's block.
    bitstr_t(bitstr_t const & src, std::uint32_t times);
    // join(a, b): b's bits low, a's above them.
    bitstr_t(bitstr_t const & a, bitstr_t const & b);
    // extract(src, start, count).
    bitstr_t(bitstr_t const & src, std::uint32_t start, std::uint32_t count);
    // As many zero bits as the text has characters, then settext(text).
    explicit bitstr_t(string_t const & text);
    ~bitstr_t() override;
    // Shares the other's block.
    bitstr_t & operator=(bitstr_t const & other) noexcept {
        buffer_t::operator=(other);
        return *this;
    }

    // ---- index helpers ----
    static constexpr std::uint32_t getbase(std::uint32_t k) noexcept { return k >> 3; }
    static constexpr std::uint32_t getoffs(std::uint32_t k) noexcept { return k & 7; }
    static constexpr unsigned char getmask(std::uint32_t k) noexcept { return (unsigned char)(1u << (k & 7)); }
    // The bytes that n bits take.
    static constexpr std::uint32_t getbasecap(std::uint32_t n) noexcept {
        return std::uint32_t((std::uint64_t(n) + 7) >> 3);
    }
    static constexpr std::uint32_t getxwmask(std::uint32_t k) noexcept { return 1u << (k & 31); }
    static constexpr std::uint32_t getlsh(std::uint32_t v, std::uint32_t s) noexcept { return v << (s & 31); }
    static constexpr std::uint32_t getrsh(std::uint32_t v, std::uint32_t s) noexcept { return v >> (s & 31); }
    static constexpr std::uint32_t getlsh8(std::uint32_t v, std::uint32_t s) noexcept { return v << ((8 * s) & 31); }
    static constexpr std::uint32_t getrsh8(std::uint32_t v, std::uint32_t s) noexcept { return v >> ((8 * s) & 31); }

    // ---- queries ----
    // The number of bits; 0 without a block.
    std::uint32_t getsize() const noexcept { return hasdata() ? static_cast<bitinfo_t const *>(gethdl())->count : 0; }
    // err_index unless k < size.
    bool getbit(std::uint32_t k) const;
    bool operator[](std::uint32_t k) const { return getbit(k); }
    // The bits for reading; err_empty without a block.
    unsigned char const * getbitsdata() const;
    bool isallone() const;
    bool isallzero() const;
    // Every bit of the range rule's range equals value.
    bool testrange(bool value, std::uint32_t start, std::uint32_t count) const;
    std::uint32_t counteach(bool value) const;
    // Occurrences of pattern, overlapping ones included; 1 for itself.
    std::uint32_t counteach(bitstr_t const & pattern) const;
    // The lowest (find) or highest (rfind) index at or above from whose bit
    // is value; npos when none or from is at or past the end.
    std::uint32_t find(bool value, std::uint32_t from = 0) const noexcept;
    std::uint32_t rfind(bool value, std::uint32_t from = 0) const noexcept;
    // The lowest (highest) p, from <= p <= size - m, where the pattern's m
    // bits occur; npos when none.
    std::uint32_t find(bitstr_t const & pattern, std::uint32_t from = 0) const noexcept;
    std::uint32_t rfind(bitstr_t const & pattern, std::uint32_t from = 0) const noexcept;

    // ---- numbers: bit start + k is bit k; err_index past 32 bits ----
    std::uint32_t getval(std::uint32_t start, std::uint32_t count) const;
    std::uint32_t getval() const { return getval(0, 32); }
    bitstr_t & setval(std::uint32_t value, std::uint32_t start, std::uint32_t count);
    bitstr_t & setval(std::uint32_t value) { return setval(value, 0, 32); }

    // ---- text: "1" and "0", the highest bit first ----
    string_t gettext(std::uint32_t start, std::uint32_t count) const;
    string_t gettext() const;
    // Read from the text's end: its last character sets bit start. "0" and
    // "1" set their bit, any other character leaves it as it is.
    bitstr_t & settext(string_t const & text, std::uint32_t start, std::uint32_t count);
    bitstr_t & settext(string_t const & text);

    // ---- editing ----
    bitstr_t & setall(bool value);
    bitstr_t & setbit(bool value, std::uint32_t start, std::uint32_t count = 1);
    bitstr_t & flip(std::uint32_t start, std::uint32_t count);
    bitstr_t & flip();
    // n bits (err_index for 0). Bytes the block already holds keep their
    // bits, so bits an earlier shrink cut off come back; new bytes are zero.
    bitstr_t & setsize(std::uint32_t n);
    bitstr_t & truncate(std::uint32_t n);
    // count more bits of value; err_index past maxbits.
    bitstr_t & extend(std::uint32_t count, bool value);
    // The other's bits before bit k (k an index; append adds at the end).
    // Answers the new size.
    std::uint32_t insert(std::uint32_t k, bitstr_t const & other);
    // Removes the range rule's bits; err_index for the whole string.
    // Answers the new size.
    std::uint32_t remove(std::uint32_t start, std::uint32_t count);
    // Every occurrence from bit 0 up, without overlap; nothing when that
    // would leave no bits. Answers the number removed.
    std::uint32_t removeach(bitstr_t const & pattern);
    // Overwrites bits from start with the other's, keeping the size.
    bitstr_t & replace(std::uint32_t start, std::uint32_t count, bitstr_t const & other);
    // Replaces occurrences without overlap: from bit 0 up when the
    // replacement is not longer, from the top down when it is. Answers the
    // number replaced.
    std::uint32_t replaceach(bitstr_t const & pattern, bitstr_t const & replacement);
    bitstr_t & reverse();
    // The other's bits above this string's own.
    bitstr_t & append(bitstr_t const & other);
    // b's bits at the low end and a's above them.
    bitstr_t & join(bitstr_t const & a, bitstr_t const & b);
    // times copies of src, the first at the low end (err_index for 0).
    bitstr_t & replicate(bitstr_t const & src, std::uint32_t times);
    bitstr_t & extract(bitstr_t const & src, std::uint32_t start, std::uint32_t count);
    // Bits start ... up move up by count (the top ones are lost); the
    // vacated bits become fill; bits below start stay.
    bitstr_t & shiftlt(std::uint32_t start, std::uint32_t count, bool fill);
    // Bits ... start move down by count; bits above start stay.
    bitstr_t & shiftrt(std::uint32_t start, std::uint32_t count, bool fill);
    // Bits start ... top rotate up count places, the top one coming in at
    // start.
    bitstr_t & rotatelt(std::uint32_t start, std::uint32_t count);
    // Bits 0 ... start rotate down count places, bit 0 coming in at start.
    bitstr_t & rotatert(std::uint32_t start, std::uint32_t count);

    // ---- parts, each a new string (err_index for no bits) ----
    bitstr_t left(std::uint32_t n) const;
    bitstr_t right(std::uint32_t n) const;
    // The bits from start to the top; err_index for a start at or past the
    // end.
    bitstr_t mid(std::uint32_t start) const;
    bitstr_t mid(std::uint32_t start, std::uint32_t count) const { return bitstr_t(*this, start, count); }

    // ---- logic: grown to the other's size first (new bits 0); bits above
    // the other's size stay ----
    bitstr_t operator~() const;
    bitstr_t & operator|=(bitstr_t const & other);
    bitstr_t & operator&=(bitstr_t const & other);
    bitstr_t & operator^=(bitstr_t const & other);
    bitstr_t & operator+=(bitstr_t const & other) { return append(other); }

    // ---- comparison: unsigned binary numbers, the shorter padded with
    // zeros at the top (0011 equals 11) ----
    bias_t comparewith(bitstr_t const & other) const;
    static bias_t compare(bitstr_t const & a, bitstr_t const & b) { return a.comparewith(b); }
    bool operator==(bitstr_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(bitstr_t const & o) const { return !comparewith(o).eq(); }
    bool operator<(bitstr_t const & o) const { return comparewith(o).lt(); }
    bool operator>(bitstr_t const & o) const { return comparewith(o).gt(); }
    bool operator<=(bitstr_t const & o) const { return comparewith(o).le(); }
    bool operator>=(bitstr_t const & o) const { return comparewith(o).ge(); }

    // ---- serialised form: xword_t count, then ceil(count / 8) bytes ----
    // Only in append mode (false otherwise, nothing written).
    bool serialize(packetbuf_t & pb, bool append) const;
    // False, with the string and pos unchanged, when the count cannot be
    // read or the packet holds fewer bytes than the count needs; err_index
    // for a count of 0.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

    // ---- bit movers over raw bits (bit k is bit k mod 8 of byte k / 8) ----
    static bool getbitof(unsigned char const * p, std::uint32_t k) noexcept { return (p[k >> 3] & getmask(k)) != 0; }
    static void setbitof(unsigned char * p, std::uint32_t k, bool v) noexcept {
        if (v)
            p[k >> 3] |= getmask(k);
        else
            p[k >> 3] &= (unsigned char)~getmask(k);
    }
    // One bit from src at s to dst at d.
    static void copybit(unsigned char * dst, std::uint32_t d, unsigned char const * src, std::uint32_t s) noexcept {
        setbitof(dst, d, getbitof(src, s));
    }
    // count bits from src at s to dst at d; the ranges may overlap (the
    // direction that reads every bit before it is overwritten is taken).
    static void copybits(unsigned char * dst, std::uint32_t d, unsigned char const * src, std::uint32_t s,
                         std::uint32_t count) noexcept;
    // Sets count bits from d to v.
    static void fillbits(unsigned char * p, std::uint32_t d, std::uint32_t count, bool v) noexcept;
    // The k bits (k at most 56) from s, bit s lowest.
    static std::uint64_t loadbits(unsigned char const * p, std::uint32_t s, std::uint32_t k) noexcept;
    static void storebits(unsigned char * p, std::uint32_t d, std::uint32_t k, std::uint64_t v) noexcept;
    // The lowest (highest) index in [from, to] whose bit is v, or npos.
    static std::uint32_t findbit(unsigned char const * p, bool v, std::uint32_t from, std::uint32_t to) noexcept;
    static std::uint32_t rfindbit(unsigned char const * p, bool v, std::uint32_t from, std::uint32_t to) noexcept;
    // The bits equal to v among count bits from s.
    static std::uint32_t countbits(unsigned char const * p, std::uint32_t s, std::uint32_t count, bool v) noexcept;
    // count bits of a from sa and of b from sb agree.
    static bool samebits(unsigned char const * a, std::uint32_t sa, unsigned char const * b, std::uint32_t sb,
                         std::uint32_t count) noexcept;
    // How two bits combine.
    enum class bitop_t { bor, band, bxor, bandnot };
    // dst's count bits from d become dst op src for src's bits from s. The
    // two ranges lie in different blocks.
    static void combinebits(unsigned char * dst, std::uint32_t d, unsigned char const * src, std::uint32_t s,
                            std::uint32_t count, bitop_t op) noexcept;
    // The bits set in both among count bits of a from sa and of b from sb.
    static std::uint32_t countboth(unsigned char const * a, std::uint32_t sa, unsigned char const * b, std::uint32_t sb,
                                   std::uint32_t count) noexcept;

protected:
    // The record the block holds: the count, then the bits.
    struct bitinfo_t {
        std::uint32_t count;
    };
    static constexpr std::uint32_t headsize = sizeof(bitinfo_t);

    // err_index unless k < size.
    void chkindex(std::uint32_t k) const;
    // The range rule: err_index unless start < size and count >= 1; a count
    // past the end is cut to size - start.
    void chkrange(std::uint32_t start, std::uint32_t & count) const;
    // Sizes the block for n bits (err_index for 0) and sets the count;
    // answers the writable bits.
    unsigned char * makebuffer(std::uint32_t n);
    // Grows the block to hold info's count (never shrinks) and stores it.
    unsigned char * mallocate(bitinfo_t const & info);
    // Grows this string to other's size when it is shorter, the new bits 0.
    void autoexpand(bitstr_t const & other);
    // The bits for writing (made private first); err_empty without a block.
    unsigned char * bits();
    unsigned char const * cbits() const { return getbitsdata(); }
    // Makes this string n bits whose writable bits the answer gives, in a
    // block of its own; the old block is left to the sharers.
    unsigned char * fresh(std::uint32_t n);

private:
    // The raw-byte members of buffer_t would break the record.
    using buffer_t::allocate;
    using buffer_t::allocmax;
    using buffer_t::allocmin;
    using buffer_t::compinto;
    using buffer_t::compress;
    using buffer_t::copydata;
    using buffer_t::copyfrom;
    using buffer_t::decompinto;
    using buffer_t::decompress;
    using buffer_t::fill;
    using buffer_t::loadfrom;
    using buffer_t::prepend;
};

KVN_API bitstr_t operator|(bitstr_t const & a, bitstr_t const & b);
KVN_API bitstr_t operator&(bitstr_t const & a, bitstr_t const & b);
KVN_API bitstr_t operator^(bitstr_t const & a, bitstr_t const & b);
// join(a, b): the text of a + b is a's text followed by b's.
KVN_API bitstr_t operator+(bitstr_t const & a, bitstr_t const & b);

}  // namespace kvn
