// tblcache_t: the node cache of an open table. It holds the root node of the
// current version, a gather buffer for the table's split and merge code, and
// a ring of K working nodes recycled in least-recently-assigned order, a
// dirty node written back through the directory before its place is reused.
// The table asks for a node by its vnode; but for the root at opening, the
// cache reads no node itself: a node it hands out that is not valid is read
// by the caller through the directory.
//
// The ring is the list's tblnode_p elements, the most recently assigned
// first. The victim is the next place to recycle; every node after it is
// free. Each step of a table operation declares its loads first
// (initassign, 8 for tables): the cache raises err_noroom beyond them, and
// never recycles a node assigned since that declaration, so a step may hold
// every node it loaded. An index from vnodes to ring places finds a node
// without walking the ring; the ring's node objects are made when a place
// is first used, so a large ring costs little until it fills.
//
// Errors: err_noroom when the declared loads are spent (or a step would
// recycle a node it holds), err_range when a recycled node cannot be
// written back or moved, err_index when unassign is given a node not in
// use, err_shared for a ring node whose handle is held elsewhere.
#pragma once

#include <cstdint>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/handles/adttpl.h"
#include "pod/podtbn.h"

namespace kvn {

class dbase_t;
class tbldir_t;

// The three type numbers of a table's nodes: the node class, the fixed key
// type and the fixed data type (0 for any).
struct KVN_API tbntids_t {
    typeid_t nodetid;
    typeid_t keytid;
    typeid_t datatid;
};

class KVN_API tblcache_t : public dlist_t {
    KVN_IDENTITY(tid_tblcache)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static tblcache_t const & sample();
    static bias_t compare(tblcache_t const &, tblcache_t const &) noexcept { return bias_t(); }

    // The loads a table declares before each step, and the least ring.
    static constexpr std::uint32_t stepbudget = 8;
    static constexpr std::uint32_t minring = 8;
    // A ring is never made larger, whatever size is asked for.
    static constexpr std::uint32_t maxring = 1u << 16;

    tblcache_t() noexcept;
    // Copies of the other's nodes, in its order, its victim, budget and
    // types, and copies of its root and gather buffer.
    tblcache_t(tblcache_t const & other);
    // The same, the target keeping its node types.
    tblcache_t & operator=(tblcache_t const & other);
    ~tblcache_t() override;

    // ---- building ----
    // The gather buffer (rank + 1, the root flag) and a ring of size places
    // (at least 8, at most maxring); every place free, the victim the head.
    // The nodes are of the class the types name (cinit, oinit).
    void populate(std::uint32_t rank, std::uint32_t size);
    // Drops the ring and the gather buffer.
    void depopulate();
    // Drops everything, the root too.
    void clear();
    bool ispopulated() const noexcept { return hasdata(); }
    std::uint32_t getringsize() const noexcept { return ringsize_; }
    std::uint32_t getrank() const noexcept { return rank_; }
    tbntids_t const & gettypes() const noexcept { return types_; }

    // ---- the declared loads ----
    bool initassign(std::uint32_t n) noexcept;
    std::uint32_t getbudget() const noexcept { return budget_; }

    // ---- the root ----
    // A new empty root leaf, valid, for a new table.
    void cinit(std::uint32_t rank, tbntids_t const & types, pos_t const & vnode);
    // A new root read from the directory; its answer.
    bool oinit(std::uint32_t rank, tbntids_t const & types, pos_t const & vnode, dbase_t & db, tbldir_t & dir);
    bool isroot(pos_t const & vnode) const noexcept;
    tblnode_p const & getroot() const noexcept { return root_; }
    tblnode_t & getrootref() { return root_.getobjref(); }
    tblnode_p const & getgb() const noexcept { return gb_; }
    tblnode_t & getgbref() { return gb_.getobjref(); }

    // ---- ring nodes ----
    // The node for vnode: the root; or the ring node holding it; or, when
    // none does (and always when fresh: the caller knows the node is new),
    // the victim, written back first when it is valid, then invalid, empty
    // and given the vnode. The node answered moves to the head.
    tblnode_t & assign(pos_t const & vnode, bool fresh, dbase_t & db, tbldir_t & dir);
    // The ring node in use goes to the free end, its content dropped
    // unwritten.
    void unassign(tblnode_t & node);
    // The nodes of the directory's version dropped unwritten; the root is
    // left alone.
    bool discard(tbldir_t const & dir);
    // The root and the ring's nodes of the version written back; the ring's
    // are dropped after (the root stays valid). False at the first write
    // that fails.
    bool flush(tbldir_t & dir, dbase_t & db);
    // The dirty nodes of the version written back; every node stays valid.
    bool writeback(tbldir_t & dir, dbase_t & db);
    // The valid ring nodes of the version, for inspection.
    std::uint32_t countvalid(tbldir_t const & dir) const;

    // A new node of the class and rank (err_type for a class that is not a
    // node).
    virtual tblnode_p makenode(typeid_t t, std::uint32_t rank);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // The ring node at a list position (err_shared when its handle is held
    // elsewhere); made when the place is first used.
    tblnode_t & getnodeat(pos_t const & position);

private:
    struct entry_t {
        ucard_t key;
        pos_t place;
        tblnode_t * node;
        std::uint32_t epoch;
    };
    static constexpr ucard_t nokey = ~ucard_t(0);

    tblnode_p & handleat(pos_t const & position);
    entry_t * findentry(pos_t const & vnode);
    entry_t const * findentry(pos_t const & vnode) const;
    void addentry(pos_t const & vnode, pos_t const & place, tblnode_t * node);
    void dropentry(pos_t const & vnode);
    void growindex();
    std::size_t slotof(ucard_t key) const noexcept;
    // The victim steps on: back when it is the tail, else forward.
    void stepvictim();
    // Takes a ring node out of use: invalid, out of the index and, unless
    // it is the victim, at the tail. The place is a copy: the index entry it
    // may come from moves when the entry goes.
    bool release(pos_t const place, tblnode_t & node);
    void copyfrom(tblcache_t const & other);

    pos_t victim_;
    std::uint32_t budget_;
    tbntids_t types_;
    tblnode_p gb_;
    tblnode_p root_;
    std::uint32_t rank_;
    std::uint32_t ringsize_;
    std::uint32_t epoch_;
    std::vector<entry_t> index_;
    std::uint32_t indexed_;
};

}  // namespace kvn
