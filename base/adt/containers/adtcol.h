// Colours of console text: rgbcol_t, one of sixteen console colours (three
// colour bits and an intensity flag); rgbpair_t, the foreground and
// background of one console cell; palette_t, a string of palette values with
// a format number. The console cells and the text-mode user interface use
// them.
#pragma once

#include "adt/types/adtstr.h"

namespace kvn {

// One byte: bit 0 red, bit 1 blue, bit 2 green, bit 3 the intensity flag;
// bits 4 to 7 are always 0, so the mask is 0 to 15.
class KVN_API rgbcol_t {
    KVN_RECORD_IDENTITY(tid_rgbcol)

public:
    static constexpr bool memsetable() noexcept { return true; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // The shared colour of mask 0.
    static rgbcol_t const & sample();

    static constexpr std::uint32_t redbit = 1;
    static constexpr std::uint32_t bluebit = 2;
    static constexpr std::uint32_t greenbit = 4;
    static constexpr std::uint32_t flagbit = 8;
    static constexpr std::uint32_t allbits = 15;

    constexpr rgbcol_t() noexcept : mask_(0) {}
    // setmask(mask): bits above the four are ignored.
    constexpr explicit rgbcol_t(std::uint32_t mask) noexcept : mask_(std::uint8_t(mask & allbits)) {}
    // setinfo: each bit from bit 0 of its argument.
    constexpr rgbcol_t(std::uint32_t red, std::uint32_t blue, std::uint32_t green, std::uint32_t flag) noexcept
        : mask_(std::uint8_t((red & 1) | (blue & 1) << 1 | (green & 1) << 2 | (flag & 1) << 3)) {}
    constexpr rgbcol_t(rgbcol_t const & other) noexcept = default;
    constexpr rgbcol_t & operator=(rgbcol_t const & other) noexcept = default;

    // ---- each bit as 0 or 1 ----
    constexpr std::uint32_t getred() const noexcept { return getbit(redbit); }
    constexpr std::uint32_t getblue() const noexcept { return getbit(bluebit); }
    constexpr std::uint32_t getgreen() const noexcept { return getbit(greenbit); }
    constexpr std::uint32_t getflags() const noexcept { return getbit(flagbit); }
    void getinfo(std::uint32_t & red, std::uint32_t & blue, std::uint32_t & green, std::uint32_t & flag) const noexcept;
    constexpr std::uint32_t getmask() const noexcept { return mask_; }

    // ---- each bit becomes bit 0 of v ----
    void setred(std::uint32_t v) noexcept { setbit(redbit, v); }
    void setblue(std::uint32_t v) noexcept { setbit(bluebit, v); }
    void setgreen(std::uint32_t v) noexcept { setbit(greenbit, v); }
    void setflags(std::uint32_t v) noexcept { setbit(flagbit, v); }
    void setinfo(std::uint32_t red, std::uint32_t blue, std::uint32_t green, std::uint32_t flag) noexcept {
        *this = rgbcol_t(red, blue, green, flag);
    }
    void setmask(std::uint32_t mask) noexcept { mask_ = std::uint8_t(mask & allbits); }
    void reset() noexcept { mask_ = 0; }

    // ---- comparison: the masks as numbers ----
    bias_t comparewith(rgbcol_t const & other) const noexcept { return bias_t::order(mask_, other.mask_); }
    static bias_t compare(rgbcol_t const & a, rgbcol_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(rgbcol_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(rgbcol_t const & o) const noexcept { return !comparewith(o).eq(); }

    // Colours are not stored: both answer false and touch nothing.
    bool serialize(packetbuf_t & pb, bool append) const noexcept;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) noexcept;

private:
    constexpr std::uint32_t getbit(std::uint32_t bit) const noexcept { return (mask_ & bit) != 0 ? 1 : 0; }
    void setbit(std::uint32_t bit, std::uint32_t v) noexcept {
        mask_ = std::uint8_t((v & 1) != 0 ? (mask_ | bit) : (mask_ & ~bit));
    }

    std::uint8_t mask_;
};

// Two colours in this order: foreground, background.
class KVN_API rgbpair_t {
    KVN_RECORD_IDENTITY(tid_rgbpair)

public:
    static constexpr bool memsetable() noexcept { return true; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // The shared pair of masks 0 and 0.
    static rgbpair_t const & sample();

    constexpr rgbpair_t() noexcept {}
    constexpr rgbpair_t(std::uint32_t fgmask, std::uint32_t bgmask) noexcept : fg_(fgmask), bg_(bgmask) {}
    // The background is the foreground when same is set, else mask 0.
    constexpr rgbpair_t(rgbcol_t const & fg, bool same) noexcept : fg_(fg), bg_(same ? fg : rgbcol_t()) {}
    constexpr rgbpair_t(rgbcol_t const & fg, rgbcol_t const & bg) noexcept : fg_(fg), bg_(bg) {}
    constexpr rgbpair_t(rgbpair_t const & other) noexcept = default;
    constexpr rgbpair_t & operator=(rgbpair_t const & other) noexcept = default;

    constexpr rgbcol_t getfg() const noexcept { return fg_; }
    constexpr rgbcol_t getbg() const noexcept { return bg_; }
    // A new pair with the two exchanged.
    constexpr rgbpair_t getswap() const noexcept { return rgbpair_t(bg_, fg_); }
    void setfg(rgbcol_t const & fg) noexcept { fg_ = fg; }
    void setbg(rgbcol_t const & bg) noexcept { bg_ = bg; }
    void setcolor(rgbcol_t const & fg, rgbcol_t const & bg) noexcept {
        fg_ = fg;
        bg_ = bg;
    }
    void setmask(std::uint32_t fgmask, std::uint32_t bgmask) noexcept {
        fg_.setmask(fgmask);
        bg_.setmask(bgmask);
    }
    void reset() noexcept { setmask(0, 0); }

    // ---- comparison: the foregrounds, then the backgrounds ----
    bias_t comparewith(rgbpair_t const & other) const noexcept;
    static bias_t compare(rgbpair_t const & a, rgbpair_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(rgbpair_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(rgbpair_t const & o) const noexcept { return !comparewith(o).eq(); }

    // Colours are not stored: both answer false and touch nothing.
    bool serialize(packetbuf_t & pb, bool append) const noexcept;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) noexcept;

private:
    rgbcol_t fg_;
    rgbcol_t bg_;
};

// The palette's format number; the class stores it and never reads it.
using palformat_t = std::uint32_t;

// The string's characters are the palette values, each as wide as the
// string's characters.
class KVN_API palette_t : public string_t {
    KVN_IDENTITY(tid_palette)

public:
    static constexpr bool memsetable() noexcept { return true; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared empty palette of format 0.
    static palette_t const & sample();

    palette_t() noexcept : format_(0) {}
    // Shares the data string.
    palette_t(palformat_t format, string_t const & data) noexcept : string_t(data), format_(format) {}
    palette_t(palette_t const & other) noexcept : string_t(other), format_(other.format_) {}
    palette_t & operator=(palette_t const & other) noexcept;
    ~palette_t() override;

    palformat_t getformat() const noexcept { return format_; }
    void setformat(palformat_t format) noexcept { format_ = format; }
    // A copy of the string (sharing its block).
    string_t getpaldata() const noexcept { return string_t(*this); }
    // Takes the string shared.
    void setpaldata(string_t const & data) noexcept { string_t::operator=(data); }

    // The code of value i; 0 when i is not an index.
    std::uint32_t getvalueat(std::uint32_t i) const { return isindex(i) ? getord(i) : 0; }
    std::uint32_t operator[](std::uint32_t i) const { return getvalueat(i); }
    // Value i becomes the code v (cut to the width); nothing when i is not
    // an index.
    void setvalueat(std::uint32_t i, std::uint32_t v);

    // ---- comparison: the strings alone; the formats take no part ----
    bias_t comparewith(palette_t const & other) const noexcept { return string_t::comparewith(other); }
    static bias_t compare(palette_t const & a, palette_t const & b) noexcept { return a.comparewith(b); }

    // Palettes are not stored: both answer false and touch nothing.
    bool serialize(packetbuf_t & pb, bool append) const noexcept;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) noexcept;

private:
    palformat_t format_;
};

}  // namespace kvn
