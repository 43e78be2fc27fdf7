// cellbuf_t: a byte buffer that belongs to a cell of a cell-heap file. It
// remembers the cell's spot and whether its bytes are valid and were changed:
// every writable address handed out marks it dirty, read-only access does
// not. The cell-heap file keeps its header and its legend in two of them.
//
// databuf_t: a byte buffer with a map of fixed-size fields laid over it,
// whose values move in and out at a cursor, with a stack of saved cursors
// for nested groups of fields.
#pragma once

#include <vector>

#include "adt/containers/adtpos.h"
#include "adt/containers/adttag.h"
#include "adt/types/adtbuf.h"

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

class KVN_API databuf_t : public buffer_t {
    KVN_IDENTITY(tid_databuf)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static databuf_t const & sample();

    static constexpr std::uint32_t attr_dirty = 1;
    static constexpr std::uint32_t attr_valid = 2;

    // Every constructor ends with restart().
    databuf_t();
    databuf_t(bool valid, bool dirty);
    // Everything, then the cursor restarts.
    databuf_t(databuf_t const & other);
    ~databuf_t() override;
    // Everything, the cursor and stack included.
    databuf_t & operator=(databuf_t const & other);

    bool isdirty() const noexcept { return (attrs_ & attr_dirty) != 0; }
    void clean() noexcept { attrs_ &= ~attr_dirty; }
    bool isvalid() const noexcept { return (attrs_ & attr_valid) != 0; }
    void validate() noexcept { attrs_ |= attr_valid; }
    void invalidate() noexcept { attrs_ &= ~attr_valid; }
    bool hasstat(std::uint32_t mask) const noexcept { return (stat_ & mask) != 0; }
    void setstat(std::uint32_t mask, bool on) noexcept { stat_ = on ? (stat_ | mask) : (stat_ & ~mask); }

    std::uint32_t getcursor() const noexcept { return cursor_; }
    bool atbod() const noexcept { return cursor_ == 0; }
    // The buffer does not hold the byte at the cursor.
    bool ateod() const noexcept { return cursor_ >= getsize(); }
    std::uint32_t getrecsize() const noexcept { return recsize_; }
    std::uint32_t getnfields() const noexcept { return std::uint32_t(fields_.size()); }
    tags_t const & getmap() const noexcept { return map_; }

    // ---- the field map ----
    // An empty map, or one of byte offsets (xword_t) tagged by (element
    // size, element count) positions whose offsets run from 0 without gaps;
    // false, nothing changed, otherwise.
    bool setmap(tags_t const & map);
    // One field a size (xword_t, each at most 8), each of one element.
    bool setsizemap(rseries_t const & sizes);
    // One field a plain type (typeid_t), each of one element of its size.
    bool settypemap(rseries_t const & types);
    // Empties the map; the record size stays.
    void resetmap();
    // Bytes from the start of field i to the end of field j; raises
    // err_index unless i <= j and both are fields.
    std::uint32_t getdistance(std::uint32_t i, std::uint32_t j) const;

    // ---- values at the cursor ----
    // Field i's bytes from source / to target, the cursor advancing past
    // them. False, nothing moved, when i is not a field, the types do not
    // match, or the buffer does not hold the field at the cursor.
    bool inject(std::uint32_t i, void const * source);
    bool inject(std::uint32_t i, rvalue_t const & value);
    bool inject(std::uint32_t i, rseries_t const & values);
    bool extract(std::uint32_t i, void * target);
    bool extract(std::uint32_t i, lvalue_t const & value);
    bool extract(std::uint32_t i, lseries_t const & values);
    // Skips field i (err_index when it is not one) / fields i to j, n times;
    // false, the cursor kept, past the end of the buffer.
    bool apply(std::uint32_t i);
    bool apply(std::uint32_t i, std::uint32_t j, std::uint32_t n);

    // ---- saved cursors ----
    // Cursor 0; the stack holds the one entry 0.
    void restart();
    void push() { stack_.push_back(cursor_); }
    // Raises err_lastlevel when the stack holds fewer than two entries.
    void pop();
    // The top entry becomes the cursor.
    void updatestk() { stack_.back() = cursor_; }
    // Pushes the cursor; where the new entry lies.
    void pushin(pos_t & where);
    // The entry at where is taken, entries down to and including it popped,
    // its value pushed again; where names the new entry. Raises err_index
    // for a position that names no entry.
    void poptill(pos_t & where);
    // The cursor becomes the top entry plus getdistance(i, j) x n when the
    // buffer holds those bytes.
    bool stkseek(std::uint32_t i, std::uint32_t j, std::uint32_t n);

    // ---- addresses ----
    // Writable (marking the buffer dirty) and read-only addresses at an
    // offset; err_index past the end.
    void * getptr();
    void * getasp(std::uint32_t offset);
    void const * getash(std::uint32_t offset) const;

    // The bytes, as buffer_t compares them.
    bias_t comparewith(databuf_t const & other) const noexcept { return buffer_t::comparewith(other); }
    static bias_t compare(databuf_t const & a, databuf_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(databuf_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(databuf_t const & o) const noexcept { return !comparewith(o).eq(); }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    struct field_t {
        std::uint32_t offset;
        std::uint32_t elsize;
        std::uint32_t count;
        std::uint32_t bytes() const noexcept { return elsize * count; }
    };
    // Replaces the map by fields, made into a tags_t.
    void takefields(std::vector<field_t> const & fields);
    // Field i when the buffer holds it at the cursor; null otherwise.
    field_t const * fieldat(std::uint32_t i) const noexcept;

    tags_t map_;
    std::vector<field_t> fields_;
    std::uint32_t stat_;
    std::uint32_t attrs_;
    std::uint32_t recsize_;
    std::uint32_t cursor_;
    std::vector<std::uint32_t> stack_;
};

}  // namespace kvn
