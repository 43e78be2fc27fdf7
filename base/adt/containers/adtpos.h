// Positions and offsets: small records that name a place inside a container,
// a file or a memory segment. Every node-based container hands out pos_t
// values; maps walk with pospos_t cursors; the cell-heap file names its data
// by spoff_t; memory heaps, locks and shared memory name bytes by an address
// with an offset (ptroff_t writable, hdloff_t read-only).
//
// They have no virtual table, copy word by word and do nothing when they
// end. Each compares and serialises (in append mode only, its words in
// order through the packet buffer, with no type number or length).
#pragma once

#include <cstdint>

#include "adt/types/adtbia.h"

namespace kvn {

// A position of two words: the segment (high) and the offset (low). Nil
// when either word is all ones; the default position has both all ones.
class KVN_API pos_t {
    KVN_RECORD_IDENTITY(tid_pos)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // A shared default (nil) position.
    static pos_t const & sample();
    // A shared nil position.
    static pos_t const & nil();

    static constexpr std::uint32_t nilword = 0xFFFFFFFFu;

    constexpr pos_t() noexcept : segment_(nilword), offset_(nilword) {}
    constexpr pos_t(std::uint32_t segment, std::uint32_t offset) noexcept : segment_(segment), offset_(offset) {}
    // The segment from the high half of card, the offset from the low half.
    constexpr explicit pos_t(ucard_t const & card) noexcept
        : segment_(std::uint32_t(card >> 32)), offset_(std::uint32_t(card)) {}

    constexpr std::uint32_t getsegment() const noexcept { return segment_; }
    // The segment; the offset goes to offset.
    constexpr std::uint32_t getsegment(std::uint32_t & offset) const noexcept {
        offset = offset_;
        return segment_;
    }
    constexpr std::uint32_t getoffset() const noexcept { return offset_; }
    constexpr void setsegment(std::uint32_t segment) noexcept { segment_ = segment; }
    constexpr void setsegment(std::uint32_t segment, std::uint32_t offset) noexcept {
        segment_ = segment;
        offset_ = offset;
    }
    constexpr void setoffset(std::uint32_t offset) noexcept { offset_ = offset; }

    // segment x 2^32 + offset, and its inverse.
    constexpr ucard_t getascard() const noexcept { return (ucard_t(segment_) << 32) | offset_; }
    constexpr void setascard(ucard_t card) noexcept {
        segment_ = std::uint32_t(card >> 32);
        offset_ = std::uint32_t(card);
    }

    constexpr bool isnil() const noexcept { return segment_ == nilword || offset_ == nilword; }
    constexpr bool isnotnil() const noexcept { return !isnil(); }
    constexpr void nilify() noexcept { segment_ = offset_ = nilword; }
    // Raise err_position unless the position is nil / is not nil.
    void chkisnil() const;
    void chkisnotnil() const;

    constexpr bool operator==(pos_t const & o) const noexcept { return segment_ == o.segment_ && offset_ == o.offset_; }
    constexpr bool operator!=(pos_t const & o) const noexcept { return !(*this == o); }

    // The segments as unsigned numbers, then the offsets.
    bias_t comparewith(pos_t const & other) const noexcept;
    static bias_t compare(pos_t const & a, pos_t const & b) noexcept { return a.comparewith(b); }

    // Segment, then offset, each an xword_t.
    bool serialize(packetbuf_t & pb, bool append) const;
    // False, with the position and pos unchanged, when either word is missing.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    std::uint32_t segment_;
    std::uint32_t offset_;
};

// A position with a slot number: the place of one value in a node that
// carries several. Nil as its position is nil.
class KVN_API poslot_t {
    KVN_RECORD_IDENTITY(tid_poslot)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // A shared default value: nil position, slot 0.
    static poslot_t const & sample();
    // The same shared default value.
    static poslot_t const & nil();

    // Nil position, slot 0.
    constexpr poslot_t() noexcept : pos_(), slot_(0) {}
    constexpr poslot_t(pos_t const & pos, std::uint32_t slot) noexcept : pos_(pos), slot_(slot) {}
    constexpr poslot_t(std::uint32_t segment, std::uint32_t offset, std::uint32_t slot) noexcept
        : pos_(segment, offset), slot_(slot) {}

    constexpr pos_t const & getpos() const noexcept { return pos_; }
    constexpr std::uint32_t getslot() const noexcept { return slot_; }
    constexpr void setslot(std::uint32_t slot) noexcept { slot_ = slot; }
    constexpr void setposlot(pos_t const & pos, std::uint32_t slot) noexcept {
        pos_ = pos;
        slot_ = slot;
    }
    constexpr void setposlot(std::uint32_t segment, std::uint32_t offset, std::uint32_t slot) noexcept {
        pos_.setsegment(segment, offset);
        slot_ = slot;
    }

    // The position alone decides.
    constexpr bool isnil() const noexcept { return pos_.isnil(); }
    constexpr bool isnotnil() const noexcept { return pos_.isnotnil(); }
    void chkisnil() const { pos_.chkisnil(); }
    void chkisnotnil() const { pos_.chkisnotnil(); }
    // Nil position and a slot of all ones.
    constexpr void nilify() noexcept {
        pos_.nilify();
        slot_ = pos_t::nilword;
    }

    constexpr bool operator==(poslot_t const & o) const noexcept { return slot_ == o.slot_ && pos_ == o.pos_; }
    constexpr bool operator!=(poslot_t const & o) const noexcept { return !(*this == o); }

    // Undetermined when the slots differ; otherwise as the positions.
    bias_t comparewith(poslot_t const & other) const noexcept;
    static bias_t compare(poslot_t const & a, poslot_t const & b) noexcept { return a.comparewith(b); }

    // The position as a pos_t, then the slot as an xword_t.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    pos_t pos_;
    std::uint32_t slot_;
};

// Two positions, high and low: a map cursor (a leaf and a slot in it) or a
// range. Nil when the high position is nil.
class KVN_API pospos_t {
    KVN_RECORD_IDENTITY(tid_pospos)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // A shared default value: both positions nil.
    static pospos_t const & sample();
    // The same shared value.
    static pospos_t const & nil();

    constexpr pospos_t() noexcept : hi_(), lo_() {}
    constexpr pospos_t(pos_t const & hi, pos_t const & lo) noexcept : hi_(hi), lo_(lo) {}
    constexpr pospos_t(std::uint32_t hisegment, std::uint32_t hioffset, std::uint32_t losegment,
                       std::uint32_t looffset) noexcept
        : hi_(hisegment, hioffset), lo_(losegment, looffset) {}

    constexpr pos_t const & gethi() const noexcept { return hi_; }
    constexpr pos_t const & getlo() const noexcept { return lo_; }
    // The high position; the low one goes to lo.
    constexpr pos_t const & gethilo(pos_t & lo) const noexcept {
        lo = lo_;
        return hi_;
    }
    constexpr void sethi(pos_t const & hi) noexcept { hi_ = hi; }
    constexpr void sethi(std::uint32_t segment, std::uint32_t offset) noexcept { hi_.setsegment(segment, offset); }
    constexpr void setlo(pos_t const & lo) noexcept { lo_ = lo; }
    constexpr void setlo(std::uint32_t segment, std::uint32_t offset) noexcept { lo_.setsegment(segment, offset); }
    constexpr void sethilo(pos_t const & hi, pos_t const & lo) noexcept {
        hi_ = hi;
        lo_ = lo;
    }
    constexpr void sethilo(std::uint32_t hisegment, std::uint32_t hioffset, std::uint32_t losegment,
                           std::uint32_t looffset) noexcept {
        hi_.setsegment(hisegment, hioffset);
        lo_.setsegment(losegment, looffset);
    }

    // The high position decides.
    constexpr bool isnil() const noexcept { return hi_.isnil(); }
    constexpr bool isnotnil() const noexcept { return hi_.isnotnil(); }
    // Both positions nil.
    constexpr void nilify() noexcept {
        hi_.nilify();
        lo_.nilify();
    }

    constexpr bool operator==(pospos_t const & o) const noexcept { return hi_ == o.hi_ && lo_ == o.lo_; }
    constexpr bool operator!=(pospos_t const & o) const noexcept { return !(*this == o); }

    // The high positions; when they are equal, the low ones.
    bias_t comparewith(pospos_t const & other) const noexcept;
    static bias_t compare(pospos_t const & a, pospos_t const & b) noexcept { return a.comparewith(b); }

    // High, then low, each as a pos_t.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    pos_t hi_;
    pos_t lo_;
};

// A 64-bit spot (a byte offset in a file) with a 32-bit offset into the
// allocation that starts there. Default: both zero.
class KVN_API spoff_t {
    KVN_RECORD_IDENTITY(tid_spoff)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // A shared zero value.
    static spoff_t const & sample();

    constexpr spoff_t() noexcept : spot_(0), offset_(0) {}
    constexpr spoff_t(ucard_t const & spot, std::uint32_t offset) noexcept : spot_(spot), offset_(offset) {}

    constexpr ucard_t getspot() const noexcept { return spot_; }
    constexpr std::uint32_t getoffset() const noexcept { return offset_; }
    // The spot; the offset goes to offset.
    constexpr ucard_t getspoff(std::uint32_t & offset) const noexcept {
        offset = offset_;
        return spot_;
    }
    constexpr void setspot(ucard_t const & spot) noexcept { spot_ = spot; }
    constexpr void setoffset(std::uint32_t offset) noexcept { offset_ = offset; }
    constexpr void setspoff(ucard_t const & spot, std::uint32_t offset) noexcept {
        spot_ = spot;
        offset_ = offset;
    }
    // The spot alone.
    constexpr explicit operator ucard_t() const noexcept { return spot_; }

    constexpr bool operator==(spoff_t const & o) const noexcept { return spot_ == o.spot_ && offset_ == o.offset_; }
    constexpr bool operator!=(spoff_t const & o) const noexcept { return !(*this == o); }

    // The spots as unsigned 64-bit numbers, then the offsets.
    bias_t comparewith(spoff_t const & other) const noexcept;
    static bias_t compare(spoff_t const & a, spoff_t const & b) noexcept { return a.comparewith(b); }

    // The spot as a ucard_t, then the offset as an xword_t.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    ucard_t spot_;
    std::uint32_t offset_;
};

// What hdloff_t and ptroff_t share: a base address of type A with a 32-bit
// offset from it, D being the record built on it. Nil when both are zero (the
// default); odd when the address is zero and the offset is not: an offset
// with no base, which the shared locks use as the mark of a cancelled wait.
// Each record adds only the names of its own accessors and its identity; it
// stays a plain record of these two words, with no virtual table.
template <class D, class A>
class KVN_API addroff_t {
public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // A shared nil value.
    static D const & sample();
    // The same shared nil value.
    static D const & nil();

    constexpr addroff_t() noexcept : addr_(nullptr), offset_(0) {}
    constexpr addroff_t(A addr, std::uint32_t offset) noexcept : addr_(addr), offset_(offset) {}

    constexpr std::uint32_t getoffset() const noexcept { return offset_; }
    constexpr void setoffset(std::uint32_t offset) noexcept { offset_ = offset; }
    // The byte the pair designates: address + offset, computed as a number,
    // so an odd value gives the offset itself.
    A getloc() const noexcept { return reinterpret_cast<A>(reinterpret_cast<std::uintptr_t>(addr_) + offset_); }
    // The base address, not getloc().
    explicit operator A() const noexcept { return addr_; }

    constexpr bool isnil() const noexcept { return addr_ == nullptr && offset_ == 0; }
    constexpr bool isnotnil() const noexcept { return !isnil(); }
    constexpr bool isodd() const noexcept { return addr_ == nullptr && offset_ != 0; }
    constexpr void nilify() noexcept { setaddroff(nullptr, 0); }
    // Raise err_position unless the value is nil / is not nil.
    void chkisnil() const;
    void chkisnotnil() const;

    // A friend of both sides' type, so that a == b and b == a find the same
    // one function (as a member of the base it met its own reversed form).
    friend constexpr bool operator==(D const & a, D const & b) noexcept {
        return a.addr_ == b.addr_ && a.offset_ == b.offset_;
    }

    // The addresses as unsigned numbers, then the offsets.
    bias_t comparewith(D const & other) const noexcept;
    static bias_t compare(D const & a, D const & b) noexcept { return a.comparewith(b); }

    // The address as an A (pointer-wide), then the offset as an xword_t.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // The address; the offset goes to offset.
    constexpr A getaddroff(std::uint32_t & offset) const noexcept {
        offset = offset_;
        return addr_;
    }
    constexpr void setaddroff(A addr, std::uint32_t offset) noexcept {
        addr_ = addr;
        offset_ = offset;
    }

    A addr_;
    std::uint32_t offset_;
};

// A read-only base address (the handle) with a 32-bit offset from it.
class KVN_API hdloff_t : public addroff_t<hdloff_t, hdl_t> {
    KVN_RECORD_IDENTITY(tid_hdloff)

public:
    using addroff_t::addroff_t;

    constexpr hdl_t gethdl() const noexcept { return addr_; }
    constexpr void sethdl(hdl_t hdl) noexcept { addr_ = hdl; }
    // The address; the offset goes to offset.
    constexpr hdl_t gethdloff(std::uint32_t & offset) const noexcept { return getaddroff(offset); }
    constexpr void sethdloff(hdl_t hdl, std::uint32_t offset) noexcept { setaddroff(hdl, offset); }
};

// A writable address with a 32-bit offset into the allocation that starts
// there; the same rules as hdloff_t, into which it converts word for word.
class KVN_API ptroff_t : public addroff_t<ptroff_t, ptr_t> {
    KVN_RECORD_IDENTITY(tid_ptroff)

public:
    using addroff_t::addroff_t;

    constexpr ptr_t getptr() const noexcept { return addr_; }
    constexpr void setptr(ptr_t ptr) noexcept { addr_ = ptr; }
    // The address; the offset goes to offset.
    constexpr ptr_t getptroff(std::uint32_t & offset) const noexcept { return getaddroff(offset); }
    constexpr void setptroff(ptr_t ptr, std::uint32_t offset) noexcept { setaddroff(ptr, offset); }
    // The same two words, read-only.
    constexpr operator hdloff_t() const noexcept { return hdloff_t(addr_, offset_); }
};

// Both bodies are built once, in the library.
extern template class addroff_t<hdloff_t, hdl_t>;
extern template class addroff_t<ptroff_t, ptr_t>;

}  // namespace kvn
