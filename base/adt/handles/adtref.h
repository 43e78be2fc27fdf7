// ref_t: the library's untyped handle, nil or a counted reference to a shared
// block (refimpl_t) that owns exactly one object of any registered type. The
// block records the object's actual type (subt), the type the handle was made
// for (supt) and a flags word. Copying a handle shares the block; the last
// handle to let go destroys the object through the descriptor of subt.
//
// Every typed handle (adttpl.h) derives from ref_t; value descriptors answer
// makeinstance with a ref_t on a fresh default instance. What a handle writes
// into a packet (its record: subt, supt, flags, the object; a lone 0 for nil)
// is a stored and transmitted format.
//
// Sharing modes, by the alias flag of the block:
//   aliased    every handle on the block sees and changes the one object;
//   unaliased  copy on write: a handle that asks for write access while
//              others share the block first moves to a private clone.
//
// Counts change atomically, so handles on one block may be copied and dropped
// on several threads at once; one handle object is not synchronised. The
// block's lock (trylock, awaitlock, unlock) is a re-entrant lock that callers
// take around work of their own; on an autolock block count changes also
// wait for it, yet a count change never depends on getting it.
#pragma once

#include <atomic>
#include <cassert>

#include "adt/types/adtbia.h"
#include "adt/types/adtval.h"

namespace kvn {

class guard_t;

// The shared block. Made, cloned and freed only by these static operations,
// which take the holder's block pointer (by reference where they may replace
// or clear it). make(refimpl_t *), unmake, assign, recreate, isaliased,
// isautolock, subref, serialize (a null block gives the nil record) and
// deserialize accept a null block; ref_t tests for nil before calling the
// others. REQUIRES: a block, for every other operation.
class KVN_API refimpl_t : public system_t {
public:
    // The meaning of the flag bits; other bits are kept and written as they
    // are.
    static constexpr std::uint32_t aliasflag = 1;
    static constexpr std::uint32_t autolockflag = 2;

    refimpl_t(refimpl_t const &) = delete;
    refimpl_t & operator=(refimpl_t const &) = delete;

    // One more holder of block; null stays null.
    static refimpl_t * make(refimpl_t * block) noexcept { return addref(block); }
    // A new block holding a copy of object (cloned by the descriptor of
    // subt), flags 1 when alias, count 1. Raises err_typeid, allocating
    // nothing, when subt has no descriptor; passes on what the copy raises
    // after freeing what it allocated.
    static refimpl_t * make(void const * object, typeid_t subt, typeid_t supt, bool alias);
    // Drops the holder's count and clears its pointer; the last holder
    // destroys the object and frees the block.
    static void unmake(refimpl_t *& block) noexcept { subref(block); }
    // The holder takes other's block: nothing when it is the same block;
    // otherwise other gains its count before the old block loses one.
    static void assign(refimpl_t *& block, refimpl_t * other) noexcept;
    // Puts a copy of object into the holder: assigned in place when the
    // block is held by this holder alone and has the same subt and supt
    // (the alias bit is set as asked, the autolock bit kept); otherwise a
    // new block is made first and the old one released after, so an object
    // that lives in the old block is still whole when it is copied. When
    // making the new block raises, the holder is left nil.
    static void recreate(refimpl_t *& block, void const * object, typeid_t subt, typeid_t supt, bool alias);
    // Copy on write: nothing for an aliased block or one held by this holder
    // alone; otherwise the holder moves to a private clone.
    static void divorce(refimpl_t *& block);
    // As divorce, whatever the alias flag; the clone keeps the flags.
    static void dealias(refimpl_t *& block);

    static bool isaliased(refimpl_t const * block) noexcept { return getflags(block, aliasflag); }
    static bool isautolock(refimpl_t const * block) noexcept { return getflags(block, autolockflag); }
    static std::uint32_t getflags(refimpl_t const * block) noexcept {
        assert(block != nullptr);
        return block->flags_;
    }
    // The number of holders (under the lock on an autolock block).
    static std::uint32_t getrefc(refimpl_t const * block) noexcept;
    static typeid_t getsubt(refimpl_t const * block) noexcept {
        assert(block != nullptr);
        return block->subt_;
    }
    static typeid_t getsupt(refimpl_t const * block) noexcept {
        assert(block != nullptr);
        return block->supt_;
    }
    // The element sizes of subt and supt by their descriptors; err_typeid
    // when supt has no descriptor.
    static std::uint32_t getsubtsize(refimpl_t const * block);
    static std::uint32_t getsuptsize(refimpl_t const * block);

    // divorce, then the object's address for writing.
    static void * getobjptr(refimpl_t *& block);
    // The object's address for reading; nothing is copied.
    static void const * getobjhdl(refimpl_t const * block) noexcept {
        assert(block != nullptr);
        return block->object_;
    }
    static rvalue_t getrvalue(refimpl_t const * block) noexcept {
        assert(block != nullptr);
        return rvalue_t(block->object_, block->subt_);
    }
    static rvalue_t getsuptrv(refimpl_t const * block) noexcept {
        assert(block != nullptr);
        return rvalue_t(block->object_, block->supt_);
    }
    static lvalue_t getlvalue(refimpl_t *& block);
    static lvalue_t getsuptlv(refimpl_t *& block);

    // supt first (the smaller number is less), then subt; with both equal,
    // undetermined when subt's descriptor is not comparable, else its
    // testelts in increasing order on the two objects.
    static bias_t compare(refimpl_t const * a, refimpl_t const * b);

    // The record, appended to pb: subt, supt (typeid_t), flags (xword_t),
    // then the object; a null block writes subt 0 alone. False, writing
    // nothing, when append is false or a field cannot be packed. Raises
    // err_typeid when subt has no descriptor and err_noserial when it is not
    // serialisable, in both cases before anything is written: the record is
    // built aside and appended whole, so pb never holds half a record.
    static bool serialize(refimpl_t const * block, packetbuf_t & pb, bool append);
    // Reads a record at pos into the holder. A nil record leaves the holder
    // nil. Before anything is built the numbers the data names are checked:
    // subt must be registered (err_typeid) and serialisable (err_noserial),
    // supt registered (err_typeid) and subt equal to supt or derived from it
    // (err_type), and, when base is not 0, supt equal to base or derived from
    // it (err_type). False when the record is cut short, nests deeper than
    // a record may, or the object cannot be read. On false or a raise the
    // holder and pos are unchanged; on success the holder has the new block
    // and pos is past the record.
    static bool deserialize(refimpl_t *& block, packetbuf_t const & pb, std::uint32_t & pos, typeid_t base = tid_none);

    // The block's re-entrant lock; the same rules as the library's guard
    // (the calling thread must run under a library thread object, or these
    // answer false).
    static bool trylock(refimpl_t const * block) noexcept;
    static bool awaitlock(refimpl_t const * block) noexcept;
    static bool awaitlock(refimpl_t const * block, period_t const & limit);
    static bool unlock(refimpl_t const * block) noexcept;

protected:
    // True when any bit of mask is set; false for a null block.
    static bool getflags(refimpl_t const * block, std::uint32_t mask) noexcept {
        return block != nullptr && (block->flags_ & mask) != 0;
    }
    static void setflags(refimpl_t * block, std::uint32_t value) noexcept { block->flags_ = value; }
    static void setflags(refimpl_t * block, std::uint32_t mask, bool on) noexcept {
        block->flags_ = on ? (block->flags_ | mask) : (block->flags_ & ~mask);
    }
    static refimpl_t * addref(refimpl_t * block) noexcept;
    static void subref(refimpl_t *& block) noexcept;
    // Destroys the object and the lock and frees the block.
    static void freeimpl(refimpl_t * block) noexcept;
    // Frees a block that holds no object (not yet, or no longer).
    static void freeraw(refimpl_t * block) noexcept;
    // A zero-filled block with room for an object of eltsz bytes, not yet
    // holding one; err_noroom when the heap refuses.
    static refimpl_t * allocimpl(std::uint32_t eltsz);
    // Stores the numbers and flags and sets the count to 1.
    static void initimpl(refimpl_t * block, typeid_t subt, typeid_t supt, std::uint32_t flags) noexcept;
    // A private copy of block: the object cloned, the same numbers and
    // flags, count 1.
    static refimpl_t * cloneimpl(refimpl_t const * block);
    // A new block holding a copy of object (cloned by the descriptor of
    // subt) with the numbers and flags given, count 1; what the copy raises
    // passes on after the block is freed.
    static refimpl_t * makeimpl(void const * object, typeid_t subt, typeid_t supt, std::uint32_t flags);

private:
    // A block record over object storage at object: no object yet, no
    // numbers, count 0. Only allocimpl builds one.
    explicit refimpl_t(void * object) noexcept
        : object_(object), flags_(0), subt_(tid_none), supt_(tid_none), refc_(0), lock_(nullptr) {}
    ~refimpl_t() = default;

    // The lock, made on first use.
    static guard_t & getlock(refimpl_t const * block);
    // On an autolock block, waits for the lock; true when it was taken.
    static bool takeforcount(refimpl_t const * block) noexcept;

    void * object_;
    std::uint32_t flags_;
    typeid_t subt_;
    typeid_t supt_;
    std::atomic<std::uint32_t> refc_;
    mutable std::atomic<guard_t *> lock_;
};

class KVN_API ref_t : public system_t {
    KVN_ROOT_IDENTITY(tid_ref)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared nil handle.
    static ref_t const & sample();

    // Nil.
    ref_t() noexcept : block_(nullptr) {}
    // Shares other's block (one more count); a copy of nil is nil.
    ref_t(ref_t const & other) noexcept : block_(refimpl_t::make(other.block_)) {}
    // Takes other's block; other is nil afterwards.
    ref_t(ref_t && other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    // Releases the block; the last handle destroys the object.
    virtual ~ref_t();

    // Nothing when both share a block already; otherwise this handle moves
    // to other's block.
    ref_t & operator=(ref_t const & other) noexcept {
        refimpl_t::assign(block_, other.block_);
        return *this;
    }
    ref_t & operator=(ref_t && other) noexcept;
    // Exchanges the blocks of two handles; no count changes.
    void swap(ref_t & other) noexcept {
        refimpl_t * b = block_;
        block_ = other.block_;
        other.block_ = b;
    }

    // ---- queries: none raises on a nil handle ----
    bool isnil() const noexcept { return block_ == nullptr; }
    bool isnotnil() const noexcept { return block_ != nullptr; }
    // True for nil, else whether the block is aliased.
    bool isaliased() const noexcept { return block_ == nullptr || refimpl_t::isaliased(block_); }
    bool isautolock() const noexcept { return refimpl_t::isautolock(block_); }
    // The declared type, the actual type and the count; 0 for nil.
    typeid_t getsupt() const noexcept { return block_ ? refimpl_t::getsupt(block_) : tid_none; }
    typeid_t getsubt() const noexcept { return block_ ? refimpl_t::getsubt(block_) : tid_none; }
    std::uint32_t getrefc() const noexcept { return block_ ? refimpl_t::getrefc(block_) : 0; }
    bool hassupt(typeid_t t) const noexcept { return getsupt() == t; }
    bool hassubt(typeid_t t) const noexcept { return getsubt() == t; }
    // Whether id is the declared (declared true) or actual type or one of
    // its bases; false for nil and when either number is not registered.
    bool hasbase(typeid_t id, bool declared) const noexcept;
    // For nil, whether h is null; else whether h is the object's address.
    bool hashandle(void const * h) const noexcept { return block_ ? h == refimpl_t::getobjhdl(block_) : h == nullptr; }

    // ---- checks ----
    // err_nilhdl unless nil / unless bound.
    void chkisnil() const;
    void chkisnotnil() const;
    // err_nilread unless hashandle(h).
    void chkhashandle(void const * h) const;
    // err_type unless the matching test passes.
    void chkhassubt(typeid_t t) const;
    void chkhassupt(typeid_t t) const;
    void chkhasbase(typeid_t id, bool declared) const;

    // ---- the block's lock; err_nilhdl on a nil handle ----
    bool trylock() const;
    bool awaitlock() const;
    bool awaitlock(period_t const & limit) const;
    bool unlock() const;

    // ---- comparison ----
    // Both nil: equal; only this nil: less; only other nil: greater; two
    // blocks: refimpl_t::compare.
    bias_t comparewith(ref_t const & other) const;
    static bias_t compare(ref_t const & a, ref_t const & b) { return a.comparewith(b); }
    bool operator==(ref_t const & other) const { return comparewith(other).eq(); }
    bool operator!=(ref_t const & other) const { return !comparewith(other).eq(); }

    // ---- the record in packets ----
    // Only in append mode (false otherwise, nothing written); see
    // refimpl_t::serialize for what is written and raised.
    bool serialize(packetbuf_t & pb, bool append) const { return refimpl_t::serialize(block_, pb, append); }
    // See refimpl_t::deserialize: any registered declared type is taken.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
        return refimpl_t::deserialize(block_, pb, pos, tid_none);
    }

protected:
    // A handle on a new block holding a copy of object.
    ref_t(void const * object, typeid_t subt, typeid_t supt, bool alias)
        : block_(refimpl_t::make(object, subt, supt, alias)) {}

    // Puts a copy of object into this handle (refimpl_t::recreate).
    void create(void const * object, typeid_t subt, typeid_t supt, bool alias) {
        refimpl_t::recreate(block_, object, subt, supt, alias);
    }
    // Releases the block; nil afterwards.
    void destroy() noexcept { refimpl_t::unmake(block_); }
    // A private block in either mode; nothing for nil.
    void divorce();
    // As deserialize, refusing a declared type that is not base or derived
    // from it.
    bool deserializeas(packetbuf_t const & pb, std::uint32_t & pos, typeid_t base) {
        return refimpl_t::deserialize(block_, pb, pos, base);
    }

    // Write access (copy on write first) and read access to the object;
    // err_nilhdl for nil.
    void * getptr();
    void const * gethdl() const;
    // Typed references on the object under the actual or the declared type;
    // the writable ones copy on write first. err_nilhdl for nil.
    lvalue_t getlvalue();
    lvalue_t getsuptlv();
    rvalue_t getrvalue() const;
    rvalue_t getsuptrv() const;
    // The element sizes of the actual and the declared type; 0 for nil.
    std::uint32_t getsubtsize() const { return block_ ? refimpl_t::getsubtsize(block_) : 0; }
    std::uint32_t getsuptsize() const { return block_ ? refimpl_t::getsuptsize(block_) : 0; }
    // The object's address with no copy and no check.
    // REQUIRES: a block.
    void const * peekobject() const noexcept {
        assert(block_ != nullptr);
        return refimpl_t::getobjhdl(block_);
    }

    static constexpr bool getdefaultalias() noexcept { return true; }

private:
    refimpl_t * block_;
};

}  // namespace kvn
