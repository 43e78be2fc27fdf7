// cellbuf_t: a byte buffer that belongs to a cell of a cell-heap file. It
// remembers the cell's spot and whether its bytes are valid and were changed:
// every writable address handed out marks it dirty, read-only access does
// not. The cell-heap file keeps its header and its legend in two of them.
#pragma once

#include "adt/containers/adtbuf.h"

namespace kvn {

class KVN_API cellbuf_t : public buffer_t {
    KVN_IDENTITY(tid_cellbuf)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static cellbuf_t const & sample();

    // The spot of no cell.
    static constexpr ucard_t nilspot = ~ucard_t(0);
    // Attribute bits.
    static constexpr std::uint32_t attr_dirty = 1;
    static constexpr std::uint32_t attr_valid = 2;

    // No bytes, spot 0, attributes clear.
    cellbuf_t() noexcept : attrs_(0), spot_(0) {}
    // The bytes' block (shared), the attributes and the spot.
    cellbuf_t(cellbuf_t const & other) noexcept : buffer_t(other), attrs_(other.attrs_), spot_(other.spot_) {}
    // Shares the buffer's bytes; spot 0, attributes clear.
    explicit cellbuf_t(buffer_t const & bytes) noexcept : buffer_t(bytes), attrs_(0), spot_(0) {}
    // No bytes.
    cellbuf_t(ucard_t const & spot, bool dirty, bool valid) noexcept
        : attrs_((dirty ? attr_dirty : 0) | (valid ? attr_valid : 0)), spot_(spot) {}
    // As the buffer's own constructors, spot 0 and attributes clear.
    explicit cellbuf_t(std::uint32_t size) : buffer_t(size), attrs_(0), spot_(0) {}
    cellbuf_t(void const * p, std::uint32_t n) : buffer_t(p, n), attrs_(0), spot_(0) {}
    cellbuf_t(cellbuf_t const & src, std::uint32_t off, std::uint32_t len)
        : buffer_t(src, off, len), attrs_(0), spot_(0) {}
    ~cellbuf_t() override;

    // Bytes, attributes and spot.
    cellbuf_t & operator=(cellbuf_t const & other) noexcept;
    cellbuf_t & operator+=(cellbuf_t const & other) {
        append(other, true);
        return *this;
    }

    bool isdirty() const noexcept { return (attrs_ & attr_dirty) != 0; }
    void setclean() noexcept { attrs_ &= ~attr_dirty; }
    void setdirty() noexcept { attrs_ |= attr_dirty; }
    bool isvalid() const noexcept { return (attrs_ & attr_valid) != 0; }
    void validate() noexcept { attrs_ |= attr_valid; }
    void invalidate() noexcept { attrs_ &= ~attr_valid; }
    // The buffer holds at least offset + length bytes.
    bool isvalid(std::uint32_t offset, std::uint32_t length) const noexcept {
        return std::uint64_t(offset) + length <= getsize();
    }

    ucard_t const & getspot() const noexcept { return spot_; }
    void setspot(ucard_t const & spot) noexcept { spot_ = spot; }
    bool hasbadspot() const noexcept { return spot_ == nilspot; }

    // Takes the other buffer's bytes (the block is shared).
    void setbuffer(buffer_t const & bytes) noexcept { buffer_t::operator=(bytes); }

    // The spots alone, as unsigned 64-bit numbers.
    bias_t comparewith(cellbuf_t const & other) const noexcept {
        return bias_t(spot_ < other.spot_ ? cmp_lt : spot_ > other.spot_ ? cmp_gt : cmp_eq);
    }
    static bias_t compare(cellbuf_t const & a, cellbuf_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(cellbuf_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(cellbuf_t const & o) const noexcept { return !comparewith(o).eq(); }

    // Not stored: both do nothing and answer false.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // A writable address of the bytes was handed out: the buffer is dirty.
    void trackrefaddr(bool handedout) override {
        if (handedout) attrs_ |= attr_dirty;
    }

private:
    std::uint32_t attrs_;
    ucard_t spot_;
};

}  // namespace kvn
