// Two small allocators of fixed-size items. poolbuf_t is one block of memory
// cut into at most 255 equal slots, the free ones chained through their own
// first byte; pool_t is a growable pool of items of one size that adds slot
// buffers as they fill. Both hand out raw addresses, and every address goes
// back to the object that handed it out.
//
// Memory in which addresses are out is never shared: a copy shares the
// memory only when both sides allow it and no slot of the source is in use,
// and otherwise gets memory of its own, so a write through a copy can never
// move the memory under the addresses that its source handed out.
#pragma once

#include "adt/containers/adtsdl.h"
#include "adt/containers/adtset.h"
#include "adt/types/adtbuf.h"

namespace kvn {

class KVN_API poolbuf_t : public buffer_t {
    KVN_IDENTITY(tid_poolbuf)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static poolbuf_t const & sample();

    // The flag bits.
    static constexpr std::uint32_t liberalbit = 1;   // keep the memory when the last slot comes back
    static constexpr std::uint32_t sharablebit = 2;  // copies may share the memory

    static constexpr std::uint32_t getmaxext() noexcept { return 255; }

    // Slot size 1, 255 slots, no memory.
    explicit poolbuf_t(bool sharable = false);
    // An extent of 0 means 255. Raises err_index for an extent above 255 or
    // a slot size of 0.
    poolbuf_t(std::uint32_t slotsize, std::uint32_t extent, bool sharable);
    poolbuf_t(poolbuf_t const & other);
    // The copy's sharable flag as given; the memory is shared only when
    // this flag and the source's are set and no slot of the source is used.
    poolbuf_t(poolbuf_t const & other, bool sharable);
    poolbuf_t & operator=(poolbuf_t const & other);
    ~poolbuf_t() override;

    bool issharable() const noexcept { return (flags_ & sharablebit) != 0; }
    bool getliberal() const noexcept { return (flags_ & liberalbit) != 0; }
    void setliberal(bool on) noexcept { flags_ = on ? (flags_ | liberalbit) : (flags_ & ~liberalbit); }
    std::uint32_t getpitch() const noexcept { return slotsize_; }
    std::uint32_t getextent() const noexcept { return extent_; }
    std::uint32_t getavail() const noexcept { return avail_; }
    std::uint32_t getused() const noexcept { return extent_ - avail_; }
    std::uint32_t getnbytes() const noexcept { return extent_ * slotsize_; }

    // New parameters (0 keeps the present one), checked as at construction;
    // the memory is freed and every slot is free.
    void reset(std::uint32_t slotsize, std::uint32_t extent);
    // The address of a free slot (its first byte 0, the others zero unless
    // the slot was handed out before and not yet released since); null when
    // every slot is out. The memory is made at the first call.
    void * acquire();
    // Takes back the slot that address lies in; the caller's address becomes
    // null. False for an address outside the memory, in a slot not handed
    // out, or when every slot is free. The slot is zero-filled; the last
    // slot to come back frees the memory unless the buffer is liberal.
    bool release(void *& address);
    // Every slot free and zero-filled; the memory is kept.
    void releaseall();

    // Less below the memory, equal from its first byte up to one past its
    // last, greater above; less without memory.
    bias_t testhandle(void const * address) const noexcept;

    // The same object is equal; otherwise the memories' first addresses.
    bias_t comparewith(poolbuf_t const & other) const noexcept;
    static bias_t compare(poolbuf_t const & a, poolbuf_t const & b) noexcept { return a.comparewith(b); }
    bool operator==(poolbuf_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(poolbuf_t const & o) const noexcept { return !comparewith(o).eq(); }
    bool operator<(poolbuf_t const & o) const noexcept { return comparewith(o).lt(); }
    bool operator>(poolbuf_t const & o) const noexcept { return comparewith(o).gt(); }
    bool operator<=(poolbuf_t const & o) const noexcept { return comparewith(o).le(); }
    bool operator>=(poolbuf_t const & o) const noexcept { return comparewith(o).ge(); }

    // Addresses are not stored: both do nothing and answer false.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    bool isfull() const noexcept { return avail_ == 0; }
    bool isempty() const noexcept { return avail_ == extent_; }
    bool isslotused(std::uint32_t i) const { return usedset_.hasmember(i); }
    // The memory's first byte and, in end, one past its last; both null
    // without memory.
    void const * gethead(void const *& end) const noexcept;
    // Raises err_index for a slot size of 0 or an extent above 255.
    static void chkparams(std::uint32_t slotsize, std::uint32_t extent);

private:
    // Frees nothing; clears the used set and chains every slot to the next,
    // zero-filling the memory first when asked.
    void initialise(bool zero);
    void setused(std::uint32_t i, bool on) { usedset_.flop(i, on); }
    // The flags of a copy of other made with the sharable flag given.
    void copyfrom(poolbuf_t const & other, bool sharable);

    std::uint32_t flags_;
    std::uint32_t slotsize_;
    std::uint32_t extent_;
    std::uint32_t avail_;
    std::uint32_t hand_;
    // The slots handed out, over 0 ... 255.
    bitset_t usedset_;
};

class KVN_API pool_t : public dlist_t {
    KVN_IDENTITY(tid_pool)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static pool_t const & sample();
    static bias_t compare(pool_t const &, pool_t const &) noexcept { return bias_t(); }

    static constexpr std::uint32_t liberalbit = poolbuf_t::liberalbit;
    static constexpr std::uint32_t sharablebit = poolbuf_t::sharablebit;
    // The nodes a page of the slot-buffer list holds when the pool makes
    // the list itself.
    static constexpr std::uint32_t defaultstep = 32;

    // No list, flags 0, items of 4 bytes.
    pool_t() noexcept : flags_(0), itemsize_(4) {}
    // A list of slot buffers with step nodes a page; items of itemsize
    // bytes (err_index for 0).
    pool_t(std::uint32_t itemsize, std::uint32_t step, bool sharable);
    pool_t(pool_t const & other);
    // Shared only when this flag and the source's are set and no item of
    // the source is out; otherwise the copy has slot buffers of its own.
    pool_t(pool_t const & other, bool sharable);
    pool_t & operator=(pool_t const & other);
    ~pool_t() override;

    bool issharable() const noexcept { return (flags_ & sharablebit) != 0; }
    bool getliberal() const noexcept { return (flags_ & liberalbit) != 0; }
    // The pool's own flag; its slot buffers are never liberal.
    void setliberal(bool on) noexcept { flags_ = on ? (flags_ | liberalbit) : (flags_ & ~liberalbit); }
    std::uint32_t getitemsize() const noexcept { return itemsize_; }

    // An item from the first slot buffer that has one; a new slot buffer of
    // 255 items is added at the end when none has.
    void * acquire();
    // The slot buffer that handed out address takes it back; false when
    // none did.
    bool release(void *& address);
    // Every item of every slot buffer back; the buffers keep their memory.
    void releaseall();
    // A non-zero itemsize becomes the item size; every slot buffer is reset
    // to it, which frees its memory.
    void reset(std::uint32_t itemsize);
    // Free and used items over all slot buffers.
    void getstats(std::uint32_t & free, std::uint32_t & used) const;

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    // Copies other's list: shared when allowed, else slot buffers of its
    // own.
    void copyfrom(pool_t const & other, bool sharable);
    // The slot buffer at pos, for writing.
    poolbuf_t & bufat(pos_t const & pos);
    poolbuf_t const & bufat(pos_t const & pos) const;

    std::uint32_t flags_;
    std::uint32_t itemsize_;
};

}  // namespace kvn
