// tbldir_t: the node directory of one version of a persistent table. It maps
// the version's node indexes to the cells of their packets, hands node
// indexes out and takes them back, reads and writes single nodes through
// the database's packets, stores its own slot block, keeps the version's
// statistics and times, and copies a whole version into a new one. A table
// keeps one directory per version and stores their own forms one after
// another in its version table.
//
// A node's position (vnode) is a pos_t of the version id (word 0) and the
// node index (word 1). Index 0 is the root of every version; because the
// root is no node's child or neighbour and is never released, 0 also means
// "no node" in node links and ends the free list.
//
// The slots are the vector's ucard_t elements: slot i holds the location of
// node i's packet, or, while index i is released, the next released index.
//
// Every packet goes to a cell no committed state holds: a cell written
// since the workspace's last commit is rewritten in place, any other is
// left to the committed state and the packet takes a new cell (the old one
// is freed, which the heap hands out again only after the next commit), so
// a crash always leaves the last committed state whole.
//
// Errors: err_position for a vnode of another version or an index not
// handed out, err_range when the database refuses to free a cell of a
// version being purged.
#pragma once

#include <cstdint>

#include "adt/containers/adtpos.h"
#include "adt/containers/adtvec.h"
#include "adt/containers/adtvnt.h"
#include "pod/podtbn.h"

namespace kvn {

class dbase_t;
class packetbuf_t;

class KVN_API tbldir_t : public vector_t {
    KVN_IDENTITY(tid_tbldir)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static tbldir_t const & sample();
    // By version id alone.
    static bias_t compare(tbldir_t const & a, tbldir_t const & b) noexcept { return a.comparewith(b); }
    bias_t comparewith(tbldir_t const & other) const noexcept { return bias_t::order(verid_, other.verid_); }

    // The slots a first map makes, and the spare slots below which the
    // vector grows to 2n + 1.
    static constexpr std::uint32_t firstslots = 32;
    static constexpr std::uint32_t minspare = 5;
    // The dls items a directory holds beyond those it is asked for.
    static constexpr std::uint32_t dlsbase = 3;
    static constexpr ucard_t nilspot = ~ucard_t(0);

    // ---- construction: every word 0, no slots, six dls items, fresh
    // statistics ----
    tbldir_t();
    tbldir_t(std::uint32_t verid, std::uint32_t parent);
    tbldir_t(tbldir_t const & other) = default;
    tbldir_t & operator=(tbldir_t const & other) = default;
    ~tbldir_t() override;

    // ---- positions ----
    static constexpr pos_t makevnode(std::uint32_t verid, std::uint32_t inode) noexcept { return pos_t(verid, inode); }
    static constexpr std::uint32_t xtverid(pos_t const & p) noexcept { return p.getsegment(); }
    static constexpr std::uint32_t xtinode(pos_t const & p) noexcept { return p.getoffset(); }
    pos_t getroot() const noexcept { return makevnode(verid_, 0); }
    // Word 0 the version id, word 1 below the used count.
    bool isvalid(pos_t const & p) const noexcept { return p.getsegment() == verid_ && p.getoffset() < used_; }
    void chkisvalid(pos_t const & p) const;  // err_position

    // ---- fields ----
    std::uint32_t getverid() const noexcept { return verid_; }
    std::uint32_t getparent() const noexcept { return parent_; }
    void setverid(std::uint32_t verid, std::uint32_t parent) noexcept {
        verid_ = verid;
        parent_ = parent;
    }
    bool getattr(std::uint32_t mask) const noexcept { return (attrs_ & mask) != 0; }
    void setattr(std::uint32_t mask, bool on) noexcept { attrs_ = on ? (attrs_ | mask) : (attrs_ & ~mask); }
    std::uint32_t getfreehead() const noexcept { return freehead_; }
    std::uint32_t getused() const noexcept { return used_; }
    ucard_t const & getinodespot() const noexcept { return slotblock_; }
    // The slot vector holds storage.
    bool isloaded() const noexcept { return hasdata(); }
    // The slots changed since they were last stored or loaded.
    bool areinodesdirty() const noexcept { return inodesdirty_; }
    tableinfo_t const & getinfo() const noexcept { return info_; }
    tableinfo_t & getinforef() noexcept { return info_; }
    // Fresh statistics: the words 0, created now, the other dates the
    // earliest date.
    void initstats() { info_.initstats(); }

    // ---- node indexes ----
    // The slot of a vnode's index (err_position unless valid).
    ucard_t query(pos_t const & vnode) const;
    // A new node index with a fresh minimal cell (a failed allocation
    // leaves all ones in the slot, which reads and writes then refuse).
    pos_t map(dbase_t & db);
    // Gives the index back and frees its cell: the last index handed out
    // lowers the used count, any other joins the free list.
    void unmap(pos_t const & vnode, dbase_t & db);

    // ---- nodes (keytype and datatype: the table's fixed types, 0 for any) ----
    // Writes the node when it is dirty and the database is writable (a
    // read-only database marks it clean and writes nothing). False when the
    // slot holds no cell, the node does not pack or the write fails; the
    // node then stays dirty.
    bool writenode(typeid_t keytype, typeid_t datatype, tblnode_t & node, dbase_t & db);
    // Reads the whole cell of the node's slot and unpacks the node from it.
    // False, the node invalid, when the cell cannot be read whole or does
    // not hold a node of the table.
    bool readnode(typeid_t keytype, typeid_t datatype, tblnode_t & node, dbase_t & db);

    // ---- the slot block: the used slots, 8 bytes each ----
    // Stores the slots when they changed since they were last stored.
    bool writeinodes(dbase_t & db);
    // Loads the slots. False when the block is missing or short, or the
    // free list leaves the slots, repeats an index or names the root.
    bool readinodes(dbase_t & db);
    bool packinodes(packetbuf_t & pb) const;
    bool unpackinodes(packetbuf_t const & pb);

    // ---- whole versions ----
    // Frees every cell of the version (err_range when the database refuses
    // one) and drops the slots; false when the slots cannot be loaded.
    bool purgefrom(dbase_t & db);
    // This directory becomes a copy of source as version verid, every node
    // in a new cell of its own; false, with the copies made so far freed,
    // when a cell cannot be copied.
    bool clonefrom(tbldir_t & source, dbase_t & db, std::uint32_t verid);

    // ---- the directory's own form in the version table ----
    bool packinto(packetbuf_t & pb) const;
    // False at the first field that cannot be read (the fields read so far
    // keep their new values) or when the fields do not hold together.
    bool unpackfrom(packetbuf_t const & pb, std::uint32_t & pos);

    // The location of a cell of size bytes for a packet that replaces the
    // one at location: the same cell, resized when needed, when it was
    // written since the workspace's last commit; else a new cell, the old
    // one freed. All ones when no cell can be had.
    static ucard_t makeroom(dbase_t & db, ucard_t const & location, std::uint32_t size);
    // Writes the packet whole into the cell makeroom gives for it; location
    // becomes that cell, even when the write then fails.
    static bool writewhole(dbase_t & db, ucard_t & location, packetbuf_t & packet);
    // Reads the whole cell at location; false unless every byte of it reads.
    static bool readwhole(dbase_t & db, ucard_t const & location, packetbuf_t & packet);

    // ---- dls items: count n + 3 after makedls(n) ----
    bool hasdls(std::uint32_t i) const noexcept { return i < dls_.getcount(); }
    union_t getdlsitem(std::uint32_t i) const { return dls_[i]; }
    // A copy of item i into the value: an empty item gives the value's
    // default; false for an item of another type.
    bool getdlsvalue(std::uint32_t i, lvalue_t const & value) const;
    void setdlsitem(std::uint32_t i, union_t const & item) { dls_.setitemat(i, item, false); }
    void setdlsvalue(std::uint32_t i, rvalue_t const & value) { dls_.setvalueat(i, value, false); }
    void makedls(std::uint32_t n) { dls_.setcount(n + dlsbase); }
    void freedls() { dls_.setcount(dlsbase); }
    variant_t const & getdls() const noexcept { return dls_; }

    // A directory is stored only through its own forms.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    ucard_t slotat(std::uint32_t i) const;
    void setslot(std::uint32_t i, ucard_t const & value);
    std::uint32_t getslotct() const noexcept { return hasdata() ? vector_t::getcount() : 0; }
    // The slots resized to n, the new ones 0.
    void setslotct(std::uint32_t n);
    // The released indexes, walked from the free head: false when the list
    // leaves the used indexes, names the root or an index twice.
    bool freelistok() const;

    std::uint32_t verid_;
    std::uint32_t attrs_;
    std::uint32_t parent_;
    std::uint32_t freehead_;
    std::uint32_t used_;
    ucard_t slotblock_;
    variant_t dls_;
    tableinfo_t info_;
    bool inodesdirty_;
};

}  // namespace kvn
