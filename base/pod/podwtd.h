// watdir_t: the page directory of one version of a wattle. It maps the
// version's page indexes to the cells of their packets, hands page slots out
// and takes them back, reads and writes single pages through the database,
// stores its own page table, keeps the head of the list of available nodes,
// the version's counters and times and its items (dls), and copies a whole
// version into a new one. A wattle keeps one directory per version and
// stores their records one after another in its version table.
//
// The vector's ucard_t elements are the page slots: slot i holds the cell
// of page i's packet or, while slot i is free, the next free slot in its low
// word (0 ends the list). Slot 0 is never on the free list. A free slot is
// also marked in memory, so walks and copies pass over it: isfree.
//
// Errors: err_position for a vpage of another version or a slot not below
// npages, err_range when the database refuses to free a cell of a version
// being purged.
#pragma once

#include <cstdint>
#include <vector>

#include "adt/containers/adtpos.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"
#include "adt/containers/adtvnt.h"
#include "adt/time/adtdtl.h"

namespace kvn {

class dbase_t;
class packetbuf_t;
class watpage_t;

// The counters and dates of one wattle version.
struct KVN_API wattleinfo_t {
    static constexpr std::uint32_t nwords = 5;

    std::uint32_t nreads;   // pages read
    std::uint32_t nwrites;  // pages written
    std::uint32_t nlinkd;   // nodes with deg 2 or more
    std::uint32_t navail;   // nodes on the available list
    std::uint32_t ntotal;   // node records within the counts of all pages
    dateline_t times;       // created, accessed, modified

    // The counters 0, created now, the other dates the earliest date.
    void initinfo();
    // Word i in the order above (err_index for i of 5 or more).
    std::uint32_t getword(std::uint32_t i) const;
    void setword(std::uint32_t i, std::uint32_t value);
};

class KVN_API watdir_t : public vector_t {
    KVN_IDENTITY(tid_watdir)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static watdir_t const & sample();
    // By version id.
    static bias_t compare(watdir_t const & a, watdir_t const & b) noexcept { return a.comparewith(b); }
    bias_t comparewith(watdir_t const & other) const noexcept { return bias_t::order(verid_, other.verid_); }

    // The entries a first map makes, the spare entries below which the
    // vector doubles, and the items kept beyond those asked for.
    static constexpr std::uint32_t firstslots = 32;
    static constexpr std::uint32_t minspare = 5;
    static constexpr std::uint32_t dlsbase = 3;
    static constexpr ucard_t nilspot = ~ucard_t(0);

    // ---- construction: no pages, six items, fresh counters ----
    watdir_t();
    watdir_t(std::uint32_t verid, std::uint32_t parent);
    watdir_t(watdir_t const & other);
    watdir_t & operator=(watdir_t const & other);
    ~watdir_t() override;

    // ---- positions ----
    static constexpr pos_t makevpage(std::uint32_t verid, std::uint32_t index) noexcept { return pos_t(verid, index); }
    // Word 0 the version id, word 1 below npages.
    bool isvalid(pos_t const & vpage) const noexcept {
        return vpage.getsegment() == verid_ && vpage.getoffset() < npages_;
    }
    void chkisvalid(pos_t const & vpage) const;  // err_position
    // The slot is on the free list (and holds no page).
    bool isfree(std::uint32_t index) const noexcept;
    // The page table is in memory.
    bool isloaded() const noexcept { return hasdata() || npages_ == 0; }

    // ---- fields ----
    pos_t const & getavail() const noexcept { return avail_; }
    void setavail(pos_t const & vnode) noexcept { avail_ = vnode; }
    std::uint32_t getverid() const noexcept { return verid_; }
    std::uint32_t getparent() const noexcept { return parent_; }
    void setverid(std::uint32_t verid, std::uint32_t parent) noexcept {
        verid_ = verid;
        parent_ = parent;
    }
    bool getattr(std::uint32_t bits) const noexcept { return (attr_ & bits) != 0; }
    std::uint32_t getattr() const noexcept { return attr_; }
    void setattr(std::uint32_t bits, bool on) noexcept { attr_ = on ? (attr_ | bits) : (attr_ & ~bits); }
    std::uint32_t getfreeslot() const noexcept { return freeslot_; }
    std::uint32_t getnpages() const noexcept { return npages_; }
    // The entries of the page table in memory, free ones included.
    std::uint32_t getnentries() const noexcept { return hasdata() ? vector_t::getcount() : 0; }
    ucard_t const & getptspot() const noexcept { return ptspot_; }
    // The page table changed since it was last stored or read.
    bool arepagesdirty() const noexcept { return ptdirty_; }
    wattleinfo_t const & getinfo() const noexcept { return info_; }
    wattleinfo_t & getinforef() noexcept { return info_; }
    void initinfo() { info_.initinfo(); }

    // ---- page slots ----
    // A new page slot with a fresh minimal cell: a free slot first, else
    // npages (which grows). Its page position.
    pos_t map(dbase_t & db);
    // Gives the slot back and frees its cell: the last slot lowers npages,
    // any other joins the free list.
    void unmap(pos_t const & vpage, dbase_t & db);
    // The slot's entry (err_position unless valid).
    ucard_t query(pos_t const & vpage) const;

    // ---- pages ----
    // Writes a dirty page (a read-only workspace: the page marked clean,
    // nothing written); false when the slot holds no cell, or the page
    // does not pack or the write fails (the page stays dirty).
    bool writepage(watpage_t & page, dbase_t & db);
    // Reads the page's packet whole; false, the page unchanged, when it
    // cannot be read or does not hold a page of this slot.
    bool readpage(watpage_t & page, dbase_t & db);

    // ---- the page table ----
    // Stores the table when it changed since it was stored or read (a
    // table not in memory is read first).
    bool writepages(dbase_t & db);
    // False when nothing is stored, the read is short, the count differs
    // from npages or the free list does not hold together.
    bool readpages(dbase_t & db);
    bool packpages(packetbuf_t & pb) const;
    bool unpackpages(packetbuf_t const & pb);

    // ---- whole versions ----
    // Frees every cell of the version (err_range when the database refuses
    // one); false when the page table cannot be read.
    bool purgefrom(dbase_t & db);
    // This directory becomes a copy of src as version verid, every page in
    // a new cell; false, with the copies freed, when a cell cannot be copied
    // or src's page table cannot be read.
    bool clonefrom(watdir_t & src, dbase_t & db, std::uint32_t verid);

    // ---- the version record ----
    bool packinto(packetbuf_t & pb) const;
    // False at a field that cannot be read or fields that do not hold
    // together (the directory is then unchanged).
    bool unpackfrom(packetbuf_t const & pb, std::uint32_t & pos);

    // The cell for a packet of size bytes replacing the one at spot (as the
    // table's node directory does it); all ones when none can be had.
    static ucard_t makeroom(dbase_t & db, ucard_t const & spot, std::uint32_t size);

    // ---- items: count n + 3 after makedls(n) ----
    bool hasdls(std::uint32_t i) const noexcept { return i < dls_.getcount(); }
    // A copy of item i (err_index past the count).
    union_t getdlsitem(std::uint32_t i) const;
    // Item i into the value: an empty item gives the value's default; false,
    // nothing copied, for an item of another type.
    bool getdlsvalue(std::uint32_t i, lvalue_t const & value) const;
    void setdlsitem(std::uint32_t i, union_t const & item);
    void setdlsvalue(std::uint32_t i, rvalue_t const & value);
    void makedls(std::uint32_t n) { dls_.setcount(n + dlsbase); }
    void freedls() { dls_.setcount(dlsbase); }
    variant_t const & getdls() const noexcept { return dls_; }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    ucard_t entryat(std::uint32_t i) const;
    void setentry(std::uint32_t i, ucard_t const & value);
    void setentryct(std::uint32_t n);
    // The free list walked from freeslot: false when it leaves the slots,
    // names slot 0 or a slot twice. free marks the slots on it.
    bool walkfree(std::vector<bool> & free) const;
    void markfree();

    pos_t avail_;
    std::uint32_t verid_;
    std::uint32_t attr_;
    std::uint32_t parent_;
    std::uint32_t freeslot_;
    std::uint32_t npages_;
    ucard_t ptspot_;
    variant_t dls_;
    wattleinfo_t info_;
    // One flag per slot: on the free list.
    std::vector<bool> free_;
    // The page table changed since it was last stored or read.
    bool ptdirty_;
};

}  // namespace kvn
