// memory_t: a value holding a block of reserved address space whose pages
// are committed on demand, with the byte operations of its committed part;
// the memory heaps are built on such blocks. Its shared record,
// memoryimpl_t, lives at the start of the block's first page (the header
// page) and is counted as the byte buffer's is, except that a block that is
// not sharable is copied at once instead of shared. memoryimpl_t also holds
// the platform operations behind every large memory block: address ranges
// reserved in whole pages and committed in parts, and the byte fill, copy
// and compare those blocks use. The process-heap blocks of buffers, arrays
// and lists are bufferimpl_t's (adtbuf.h).
#pragma once

#include <atomic>

#include "adt/types/adtbia.h"
#include "adt/types/adtval.h"

namespace kvn {

class KVN_API memoryimpl_t {
public:
    static constexpr std::uint32_t pagesz = 4096;
    // The record's flags.
    static constexpr std::uint32_t flag_sharable = 1;
    static constexpr std::uint32_t flag_growable = 2;
    // The private area of the header page (the cloak): where it starts,
    // after the record, and the most it holds.
    static constexpr std::uint32_t cloakoffset = 64;
    static constexpr std::uint32_t cloakroom = pagesz - cloakoffset;

    // ---- the record ----
    // A block whose data area holds capacity bytes, none committed; null for
    // capacity 0. Raises err_noblock when the system refuses the address
    // space or the header page.
    static memoryimpl_t * make(std::uint32_t capacity, bool sharable, bool growable);
    // Another hold: a sharable block gains a holder, any other is cloned
    // (err_noblock when that fails); null stays null.
    static memoryimpl_t * make(memoryimpl_t * block) { return addref(block); }
    static memoryimpl_t * addref(memoryimpl_t * block);
    // Drops the holder's hold (the pointer becomes null); the last hold
    // releases the whole reservation.
    static void unmake(memoryimpl_t *& block) noexcept { subref(block); }
    static void subref(memoryimpl_t *& block) noexcept;
    // The holder takes a hold on other (nothing when the same block).
    static void assign(memoryimpl_t *& block, memoryimpl_t * other);
    // A block held more than once is replaced by a private clone.
    static void divorce(memoryimpl_t *& block);
    // The reservation with its header page committed and the record written
    // in it, count 1; err_noblock when refused.
    static memoryimpl_t * createimpl(std::uint32_t capacity, std::uint32_t flags);
    // A new block of the same capacity and flags, committed where block is
    // and holding a copy of its committed bytes; err_noblock when refused.
    static memoryimpl_t * cloneimpl(memoryimpl_t const * block);
    // Releases the reservation whatever the count, and clears the pointer.
    static void destroyimpl(memoryimpl_t *& block) noexcept;

    // ---- queries of a record (null: no block) ----
    // True without a block.
    static bool issharable(memoryimpl_t const * block) noexcept;
    static bool isgrowable(memoryimpl_t const * block) noexcept;
    static std::uint32_t getrefc(memoryimpl_t const * block) noexcept;
    static std::uint32_t getcapacity(memoryimpl_t const * block) noexcept;
    // The committed range from the data start, and from addr: the bytes to
    // the end of the run of committed pages, never past the data area; 0
    // when not committed or outside. Counting stops at the capacity even
    // where the last committed page goes on, so the operations over the
    // whole committed range (flip, reverse) never reach bytes past it.
    static std::uint32_t getcrange(memoryimpl_t const * block) noexcept;
    static std::uint32_t getcrange(memoryimpl_t const * block, void const * addr) noexcept;
    // The end of the committed run, where commit(size) adds pages.
    static unsigned char * gettrail(memoryimpl_t const * block) noexcept;
    // data + off for reading, and for writing after divorce; null without a
    // block. off is not tested.
    static void const * gethdl(memoryimpl_t const * block, std::uint32_t off) noexcept;
    static void * getptr(memoryimpl_t *& block, std::uint32_t off);
    // addr - data; raises err_index when addr lies outside the data area.
    static std::uint32_t getspot(memoryimpl_t const * block, void const * addr);
    // addr inside the data area; [addr, addr + n) inside it, n >= 1; the
    // same, committed.
    static bool testhandle(memoryimpl_t const * block, void const * addr) noexcept;
    static bool testrange(memoryimpl_t const * block, void const * addr, std::uint32_t n) noexcept;
    static bool testchandle(memoryimpl_t const * block, void const * addr) noexcept;
    static bool testcrange(memoryimpl_t const * block, void const * addr, std::uint32_t n) noexcept;

    // ---- the cloak, a private area of the header page ----
    // n bytes (zero-filled when asked) cloakoffset bytes into the header
    // page; null when one is out already, or n is 0 or above cloakroom.
    static void * cloak(memoryimpl_t * block, std::uint32_t n, bool zero) noexcept;
    // True, with the cloak taken back, when addr and n are the cloak's (or
    // both 0 for a block without one).
    static bool uncloak(memoryimpl_t * block, void const * addr, std::uint32_t n) noexcept;

    // ---- the record forms of memory_t's operations (see there) ----
    // Each checks its ranges first, then makes the block private; addresses
    // into the block stand for the same offsets in the private block.
    static void * commit(memoryimpl_t *& block);
    static void * commit(memoryimpl_t *& block, std::uint32_t size);
    static void * commit(memoryimpl_t *& block, void * addr, std::uint32_t size);
    static bool decommit(memoryimpl_t *& block);
    static bool decommit(memoryimpl_t *& block, std::uint32_t size);
    static bool decommit(memoryimpl_t *& block, void * addr, std::uint32_t size);
    static bool filldata(memoryimpl_t *& block, unsigned char b);
    static bool filldata(memoryimpl_t *& block, void * addr, std::uint32_t n, unsigned char b);
    static bool copydata(memoryimpl_t *& block, void * dst, void const * src, std::uint32_t n);
    static bool copydata(memoryimpl_t *& block, void * dst, memoryimpl_t const * other, void const * src,
                         std::uint32_t n);
    static bias_t comparedata(memoryimpl_t const * block, void const * a, void const * b, std::uint32_t n) noexcept;
    static bias_t comparedata(memoryimpl_t const * block, void const * a, memoryimpl_t const * other, void const * b,
                              std::uint32_t n) noexcept;
    static bool reverse(memoryimpl_t *& block);
    static bool reverse(memoryimpl_t *& block, void * addr);
    static bool reverse(memoryimpl_t *& block, void * addr, std::uint32_t n);
    static bool flip(memoryimpl_t *& block, std::uint32_t unit);
    static bool flip(memoryimpl_t *& block, void * addr, std::uint32_t unit);
    static bool flip(memoryimpl_t *& block, void * addr, std::uint32_t unit, std::uint32_t count);
    static bool append(memoryimpl_t *& block, memoryimpl_t * other, void const * addr, std::uint32_t n);
    static bool prepend(memoryimpl_t *& block, memoryimpl_t * other, void const * addr, std::uint32_t n);

    // ---- the platform operations ----
    // The system's page size; the library starts only when it is 4096.
    static std::uint32_t osgetpagesize() noexcept;
    // Reserves size bytes raised to whole pages, with no access; null for 0
    // or when the system refuses.
    static void * osreserve(std::uint32_t size) noexcept;
    // Releases the whole reservation that starts at base.
    static bool osrelease(void * base) noexcept;
    // Commits the pages holding [addr, addr + size) read-write inside a
    // reservation (pages never committed read as zero); answers addr, null
    // when refused. Size 0 answers addr at once.
    static void * oscommit(void * addr, std::uint32_t size) noexcept;
    // Takes the pages holding [addr, addr + size) back to reserved; their
    // contents are lost. True for size 0.
    static bool osdecommit(void * addr, std::uint32_t size) noexcept;
    // size receives the committed read-write run of a reservation from the
    // page holding addr on, 0 when that page is not committed. False when
    // the query fails.
    static bool osgetcrange(void const * addr, std::uint32_t & size) noexcept;

    // The same three for callers that name the reservation's base as well:
    // the range must then lie inside the reservation that starts at base.
    // The flag of oscommit is not used.
    static void * oscommit(void * base, void * addr, std::uint32_t size, std::uint32_t flag) noexcept;
    static bool osdecommit(void * base, void * addr, std::uint32_t size) noexcept;
    static bool osgetcrange(void const * base, void const * addr, std::uint32_t & size) noexcept;

    // The byte operations, as bufferimpl_t's.
    static void osfilldata(void * p, std::uint32_t n, unsigned char b) noexcept;
    static void oscopydata(void * dst, void const * src, std::uint32_t n) noexcept;
    // 0 equal, -1 when a's first differing byte is lower, 1 when higher.
    static std::int32_t oscomparedata(void const * a, void const * b, std::uint32_t n) noexcept;

private:
    unsigned char * base_;
    unsigned char * cloakstart_;
    unsigned char * cloakend_;
    unsigned char * data_;
    std::atomic<std::uint32_t> refc_;
    std::uint32_t capacity_;
    std::uint32_t flags_;
};

class KVN_API memory_t : public system_t {
    KVN_ROOT_IDENTITY(tid_memory)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // A shared value without a block.
    static memory_t const & sample();

    memory_t() noexcept : block_(nullptr) {}
    // A block of capacity bytes (none for 0), all committed when commitnow.
    // Raises err_noblock when the system refuses the block.
    memory_t(std::uint32_t capacity, bool commitnow, bool sharable, bool growable);
    // makedata(other, addr, n).
    memory_t(memory_t const & other, void const * addr, std::uint32_t n);
    // Shares a sharable block; a block that is not sharable is copied at
    // once (err_noblock when that fails).
    memory_t(memory_t const & other);
    memory_t & operator=(memory_t const & other);
    virtual ~memory_t();

    // ---- the block ----
    // Drops the block, then reserves one of capacity bytes, none committed;
    // false for 0 (no block then). err_noblock when refused.
    bool reserve(std::uint32_t capacity, bool sharable, bool growable);
    // reserve, then commit(): the data address, null for capacity 0 or when
    // the pages cannot be committed (the block stays reserved).
    void * create(std::uint32_t capacity, bool sharable, bool growable);
    void destroy() noexcept { memoryimpl_t::unmake(block_); }
    void divorce() { memoryimpl_t::divorce(block_); }
    // create(min(n, committed range of other at addr)) with other's flags,
    // then a copy of that many bytes from addr; the data address, null when
    // there is nothing to copy or the pages cannot be committed.
    void * makedata(memory_t const & other, void const * addr, std::uint32_t n);

    // ---- queries; false or 0 without a block ----
    bool hasdata() const noexcept { return block_ != nullptr; }
    // REQUIRES: a block; raises err_empty otherwise.
    void chkhasdata() const;
    bool issharable() const noexcept { return memoryimpl_t::issharable(block_); }
    bool isgrowable() const noexcept { return memoryimpl_t::isgrowable(block_); }
    std::uint32_t getrefc() const noexcept { return memoryimpl_t::getrefc(block_); }
    std::uint32_t getcapacity() const noexcept { return memoryimpl_t::getcapacity(block_); }
    // The committed run from the data start, and the committed range at addr.
    std::uint32_t getcrange() const noexcept { return memoryimpl_t::getcrange(block_); }
    std::uint32_t getcrange(void const * addr) const noexcept { return memoryimpl_t::getcrange(block_, addr); }
    bool ishandle(void const * addr) const noexcept { return memoryimpl_t::testhandle(block_, addr); }
    bool ischandle(void const * addr) const noexcept { return memoryimpl_t::testchandle(block_, addr); }
    bool isrange(void const * addr, std::uint32_t n) const noexcept { return memoryimpl_t::testrange(block_, addr, n); }
    bool iscrange(void const * addr, std::uint32_t n) const noexcept {
        return memoryimpl_t::testcrange(block_, addr, n);
    }

    // ---- addresses; err_empty without a block ----
    // data + off for reading (off is not tested), and for writing after the
    // block was made private.
    void const * gethdl(std::uint32_t off = 0) const;
    void * getptr(std::uint32_t off = 0);
    // addr - data; err_index when addr lies outside the data area.
    std::uint32_t getspot(void const * addr) const;

    // ---- committing; null or false when the range lies outside the data
    // area (or is not committed, to decommit) or the system refuses ----
    // The whole data area, size bytes at the trail, or [addr, addr + size);
    // each answers the address committed. The flag has no effect.
    void * commit() { return memoryimpl_t::commit(block_); }
    void * commit(std::uint32_t size, bool = false) { return memoryimpl_t::commit(block_, size); }
    void * commit(void * addr, std::uint32_t size, bool = false) { return memoryimpl_t::commit(block_, addr, size); }
    // The whole data area when all of it is committed; the pages that hold
    // the last size bytes of the committed run, so that the run ends that
    // much earlier (at least); a committed range.
    bool decommit() { return memoryimpl_t::decommit(block_); }
    bool decommit(std::uint32_t size) { return memoryimpl_t::decommit(block_, size); }
    bool decommit(void * addr, std::uint32_t size) { return memoryimpl_t::decommit(block_, addr, size); }

    // ---- the committed bytes; false (undetermined) for a range that is
    // not committed in its block ----
    // The whole data area (only when all of it is committed), or a range.
    bool filldata(unsigned char b) { return memoryimpl_t::filldata(block_, b); }
    bool filldata(void * addr, std::uint32_t n, unsigned char b) { return memoryimpl_t::filldata(block_, addr, n, b); }
    // Within this block (the ranges may overlap), or from another block.
    bool copydata(void * dst, void const * src, std::uint32_t n) { return memoryimpl_t::copydata(block_, dst, src, n); }
    bool copydata(void * dst, memory_t const & other, void const * src, std::uint32_t n) {
        return memoryimpl_t::copydata(block_, dst, other.block_, src, n);
    }
    // Unsigned bytes from the first: 1 less, 2 equal, 3 greater.
    bias_t comparedata(void const * a, void const * b, std::uint32_t n) const noexcept {
        return memoryimpl_t::comparedata(block_, a, b, n);
    }
    bias_t comparedata(void const * a, memory_t const & other, void const * b, std::uint32_t n) const noexcept {
        return memoryimpl_t::comparedata(block_, a, other.block_, b, n);
    }
    // The whole data area (only when all of it is committed), the committed
    // range at addr, or [addr, addr + n).
    bool reverse() { return memoryimpl_t::reverse(block_); }
    bool reverse(void * addr) { return memoryimpl_t::reverse(block_, addr); }
    bool reverse(void * addr, std::uint32_t n) { return memoryimpl_t::reverse(block_, addr, n); }
    // Reverses the bytes of each unit: of the committed range at the data
    // start or at addr, which must be whole units, or of count units from
    // addr (count 0 gives true, unit 0 false).
    bool flip(std::uint32_t unit) { return memoryimpl_t::flip(block_, unit); }
    bool flip(void * addr, std::uint32_t unit) { return memoryimpl_t::flip(block_, addr, unit); }
    bool flip(void * addr, std::uint32_t unit, std::uint32_t count) {
        return memoryimpl_t::flip(block_, addr, unit, count);
    }

    // ---- growing: an other without a block changes nothing; a value
    // without one takes other's block as assignment does ----
    // Commits n bytes at the trail and copies n committed bytes of other
    // from addr there (appending), or to the data start after moving the
    // committed run up by n (prepending). The forms without a range take
    // other's committed run. False when a range or the commit fails.
    bool append(memory_t const & other);
    bool append(memory_t const & other, void const * addr, std::uint32_t n);
    bool prepend(memory_t const & other);
    bool prepend(memory_t const & other, void const * addr, std::uint32_t n);

    // The same object, or both without a block: equal; a value without a
    // block is less; otherwise the data addresses as numbers, so values
    // sharing a block are equal.
    bias_t comparewith(memory_t const & other) const noexcept;
    static bias_t compare(memory_t const & a, memory_t const & b) noexcept { return a.comparewith(b); }

    // Not serialisable: both write and read nothing and answer false.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // The private area of the header page, for an object kept in its own
    // block (memoryimpl_t::cloak, uncloak).
    void * cloak(std::uint32_t n, bool zero) noexcept { return memoryimpl_t::cloak(block_, n, zero); }
    bool uncloak(void const * addr, std::uint32_t n) noexcept { return memoryimpl_t::uncloak(block_, addr, n); }

private:
    memoryimpl_t * block_;
};

}  // namespace kvn
