// rgbcol_t and rgbpair_t: the colours of coloured console text. A colour is
// one of sixteen: three colour bits and an intensity flag in one byte; a pair
// is the foreground and the background colour of one console cell. The
// character cells, the console driver and the text-mode interface use them.
#pragma once

#include "adt/containers/adtbia.h"

namespace kvn {

class KVN_API rgbcol_t {
    KVN_RECORD_IDENTITY(tid_rgbcol)

public:
    static constexpr bool memsetable() noexcept { return true; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static rgbcol_t const & sample();
    static bias_t compare(rgbcol_t const & a, rgbcol_t const & b) noexcept { return a.comparewith(b); }

    // The bits of the mask.
    static constexpr std::uint32_t red = 1;
    static constexpr std::uint32_t blue = 2;
    static constexpr std::uint32_t green = 4;
    static constexpr std::uint32_t bright = 8;

    constexpr rgbcol_t() noexcept : mask_(0) {}
    // The low four bits of mask; higher bits are ignored.
    constexpr explicit rgbcol_t(std::uint32_t mask) noexcept : mask_(static_cast<std::uint8_t>(mask & 15u)) {}
    // Each bit from bit 0 of its argument.
    rgbcol_t(std::uint32_t r, std::uint32_t b, std::uint32_t g, std::uint32_t flag) noexcept : mask_(0) {
        setinfo(r, b, g, flag);
    }

    std::uint32_t getred() const noexcept { return mask_ & 1u; }
    std::uint32_t getblue() const noexcept { return (mask_ >> 1) & 1u; }
    std::uint32_t getgreen() const noexcept { return (mask_ >> 2) & 1u; }
    std::uint32_t getflags() const noexcept { return (mask_ >> 3) & 1u; }
    void getinfo(std::uint32_t & r, std::uint32_t & b, std::uint32_t & g, std::uint32_t & flag) const noexcept;
    std::uint32_t getmask() const noexcept { return mask_; }

    void setred(std::uint32_t v) noexcept { setbit(red, v); }
    void setblue(std::uint32_t v) noexcept { setbit(blue, v); }
    void setgreen(std::uint32_t v) noexcept { setbit(green, v); }
    void setflags(std::uint32_t v) noexcept { setbit(bright, v); }
    void setinfo(std::uint32_t r, std::uint32_t b, std::uint32_t g, std::uint32_t flag) noexcept;
    void setmask(std::uint32_t mask) noexcept { mask_ = static_cast<std::uint8_t>(mask & 15u); }
    void reset() noexcept { mask_ = 0; }

    // The masks as numbers.
    bias_t comparewith(rgbcol_t const & other) const noexcept { return bias_t::order(mask_, other.mask_); }
    bool operator==(rgbcol_t const & o) const noexcept { return mask_ == o.mask_; }
    bool operator!=(rgbcol_t const & o) const noexcept { return mask_ != o.mask_; }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    void setbit(std::uint32_t bit, std::uint32_t v) noexcept {
        mask_ = static_cast<std::uint8_t>((v & 1u) ? (mask_ | bit) : (mask_ & ~bit));
    }

    std::uint8_t mask_;
};

class KVN_API rgbpair_t {
    KVN_RECORD_IDENTITY(tid_rgbpair)

public:
    static constexpr bool memsetable() noexcept { return true; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static rgbpair_t const & sample();
    static bias_t compare(rgbpair_t const & a, rgbpair_t const & b) noexcept { return a.comparewith(b); }

    constexpr rgbpair_t() noexcept = default;
    constexpr rgbpair_t(std::uint32_t fgmask, std::uint32_t bgmask) noexcept : fg_(fgmask), bg_(bgmask) {}
    // The background is the foreground when same, else black.
    constexpr rgbpair_t(rgbcol_t const & fg, bool same) noexcept : fg_(fg), bg_(same ? fg : rgbcol_t()) {}
    constexpr rgbpair_t(rgbcol_t const & fg, rgbcol_t const & bg) noexcept : fg_(fg), bg_(bg) {}

    rgbcol_t getfg() const noexcept { return fg_; }
    rgbcol_t getbg() const noexcept { return bg_; }
    rgbpair_t getswap() const noexcept { return rgbpair_t(bg_, fg_); }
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
    void reset() noexcept { fg_.reset(), bg_.reset(); }

    // The foregrounds, then the backgrounds.
    bias_t comparewith(rgbpair_t const & other) const noexcept {
        bias_t const b = fg_.comparewith(other.fg_);
        return b.eq() ? bg_.comparewith(other.bg_) : b;
    }
    bool operator==(rgbpair_t const & o) const noexcept { return fg_ == o.fg_ && bg_ == o.bg_; }
    bool operator!=(rgbpair_t const & o) const noexcept { return !(*this == o); }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    rgbcol_t fg_;
    rgbcol_t bg_;
};

static_assert(sizeof(rgbcol_t) == 1 && sizeof(rgbpair_t) == 2);

}  // namespace kvn
