// archive_t and depot_t: file trees kept in wattle graphs, and the file
// that holds a set of them.
//
// An archive is a wattle whose nodes form an ordered tree through four fixed
// edges (0 up, 1 first child, 2 next sibling, 3 previous sibling); the root's
// node position is item 0 of the current version's items. Each node carries
// a name and any number of slots; the archive stores whatever union values
// it is given. Walks keep their state in a queue or stack the caller holds.
//
// A depot is a workspace file with a directory database "ARCHDIR" whose one
// table names the archives, each kept in a database of its own whose id is
// the archive's id in the depot. A node of an archive is a folder and each
// slot holds the object identifier of one stored file, a blob table in the
// archive's database labelled with the file's name. Folders of the disk are
// imported into an archive and exported from it again.
//
// Nothing is locked: an archive, a depot and the blobs it hands out serve
// one thread at a time.
//
// Errors: err_position for a node that is not an allocated node of the
// archive's current version (also from the tree checks), err_notopen for an
// allocation in a closed archive and for a closed depot's checks, err_inuse
// for a depot that must be closed, err_empty and err_state for the emptiness
// checks, err_nilhdl and err_nilread for an archive id the depot does not
// hold (changing and reading), err_range when the directory cannot follow a
// purge or a rename.
#pragma once

#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "adt/containers/adtoid.h"
#include "adt/containers/adtpos.h"
#include "adt/containers/adtsdl.h"
#include "adt/containers/adtsqd.h"
#include "adt/containers/adtuni.h"
#include "adt/handles/adttpl.h"
#include "adt/text/adtpth.h"
#include "adt/types/adtstr.h"
#include "pod/poddbs.h"
#include "pod/podrcs.h"
#include "pod/podwtl.h"

namespace kvn {

class diskfs_t;
class file_t;
class folder_t;
class dir_t;
struct tablecinfo_t;
struct tableoinfo_t;

// One slot of one node of one archive of a depot; a plain value.
struct KVN_API archnodesl_t {
    std::uint32_t archid;
    std::uint32_t slot;
    pospos_t node;

    archnodesl_t() noexcept : archid(0), slot(0), node() {}
    // Note the order: the node before the slot.
    archnodesl_t(std::uint32_t id, pospos_t const & at, std::uint32_t s) noexcept : archid(id), slot(s), node(at) {}

    // The archive ids, then the nodes, then the slots.
    bias_t comparewith(archnodesl_t const & other) const noexcept;
    bool operator==(archnodesl_t const & other) const noexcept { return comparewith(other).eq(); }
    bool operator!=(archnodesl_t const & other) const noexcept { return !comparewith(other).eq(); }
};

class KVN_API archive_t : public wattle_t {
    KVN_IDENTITY(tid_archive)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static archive_t const & sample();
    // Equal to itself; otherwise as wattles compare.
    static bias_t compare(archive_t const & a, archive_t const & b) { return a.comparewith(b); }
    bias_t comparewith(archive_t const & other) const;

    // The edges of a tree node, and how many a node has.
    static constexpr std::uint32_t edge_up = 0;
    static constexpr std::uint32_t edge_down = 1;
    static constexpr std::uint32_t edge_next = 2;
    static constexpr std::uint32_t edge_prev = 3;
    static constexpr std::uint32_t nedges = 4;
    // The item of the version that holds the root.
    static constexpr std::uint32_t rootitem = 0;
    // No limit for levels and counts; what a failed index answers.
    static constexpr std::uint32_t nolimit = 0xFFFFFFFFu;

    // ---- construction ----
    archive_t();
    archive_t(archive_t const & other);
    archive_t(archive_t const & other, bool autoclose, bool autopurge);
    explicit archive_t(string_t const & name);
    archive_t(string_t const & name, dbase_p const & db);
    archive_t(string_t const & name, path_t const & folder, string_t const & filename, string_t const & dbname,
              string_t const & key);
    // A new archive name in source's database, made from source's create
    // record, its root a copy of source's subtree at node (slot values, no
    // names). Left closed when the creation fails.
    archive_t(string_t const & name, archive_t const & source, pospos_t const & node);
    // A new archive name in db made from a's create record: a copy of a's
    // tree, then superarchive(b).
    archive_t(string_t const & name, dbase_p const & db, archive_t const & a, archive_t const & b);
    // The wattle's assignment; an open result then takes the source's root.
    archive_t & operator=(archive_t const & other);
    // Purges with autopurge, else closes with autoclose.
    ~archive_t() override;

    // ---- lifecycle: the wattle's; a new archive is empty ----
    bool create(wattlecinfo_t const & ci) { return createwattle(ci); }
    bool create(wattlecinfo_t const & ci, tablecinfo_t const & dbci) { return createwattle(ci, dbci); }
    bool open(wattleoinfo_t const & oi) { return openwattle(oi); }
    bool maketemp(archive_t & out) const;
    bool renameto(string_t const & name) { return renamewattle(name); }

    // ---- tests ----
    bool isempty() const { return getroot().isnil(); }
    bool isodd() const;
    bool isleaf(pospos_t const & n) const { return down(n).isnil(); }
    bool isroot(pospos_t const & n) const { return n.isnotnil() && n == getroot(); }
    bool isdown(pospos_t const & n) const;
    bool islast(pospos_t const & n) const;
    bool isintern(pospos_t const & n) const { return !isleaf(n) && !isroot(n); }
    bool hassiblings(pospos_t const & a, pospos_t const & b) const;

    // ---- checks ----
    void chkisempty() const;   // err_state unless empty
    void chknotempty() const;  // err_empty when empty
    void chkisleaf(pospos_t const & n) const;
    void chkisroot(pospos_t const & n) const;
    void chkisdown(pospos_t const & n) const;
    void chkislast(pospos_t const & n) const;
    void chkisnotleaf(pospos_t const & n) const;
    void chkisnotroot(pospos_t const & n) const;
    void chkhassiblings(pospos_t const & a, pospos_t const & b) const;

    // ---- navigation: nil where there is no such node ----
    // The root as a node of the current version; nil when empty or closed.
    pospos_t getroot() const;
    pospos_t down() const;
    pospos_t downl() const;
    pospos_t up(pospos_t const & n) const { return edge(n, edge_up); }
    pospos_t down(pospos_t const & n) const { return edge(n, edge_down); }
    pospos_t next(pospos_t const & n) const { return edge(n, edge_next); }
    pospos_t prev(pospos_t const & n) const { return edge(n, edge_prev); }
    pospos_t downl(pospos_t const & n) const;
    pospos_t first(pospos_t const & n) const;
    pospos_t last(pospos_t const & n) const;

    // ---- counts and depth ----
    std::uint32_t countleaves() const;
    std::uint32_t countleaves(pospos_t const & n) const;
    std::uint32_t countdown(pospos_t const & n, std::uint32_t max) const;
    std::uint32_t countlevel(pospos_t const & n) const { return countdown(n, 1) - 1; }
    std::uint32_t countup(pospos_t const & n, std::uint32_t max) const;
    std::uint32_t getdepth() const;
    std::uint32_t getdepth(pospos_t const & n) const;

    // ---- walks: breadth-first from the start node level by level; depth-
    // first in post-order, siblings from the last to the first. Nodes freed
    // since they were queued are passed over. ----
    queue_t bfstart(pospos_t const & n) const;
    pospos_t bfnext(queue_t & q, std::uint32_t max) const {
        std::uint32_t level = 0;
        return bfnext(q, level, max);
    }
    pospos_t bfnext(queue_t & q, std::uint32_t & level, std::uint32_t max) const;
    stack_t dfstart(pospos_t const & n) const;
    pospos_t dfnext(stack_t & s, std::uint32_t max) const {
        std::uint32_t level = 0;
        return dfnext(s, level, max);
    }
    pospos_t dfnext(stack_t & s, std::uint32_t & level, std::uint32_t max) const;

    // ---- index access: breadth-first numbers below a start node, from 1 ----
    pospos_t getnodeat(std::uint32_t k) const;
    pospos_t getnodeat(std::uint32_t k, pospos_t const & n) const;
    std::uint32_t getoffsetof(pospos_t const & x) const;
    std::uint32_t getoffsetof(pospos_t const & x, pospos_t const & n) const;
    bool getitemat(std::uint32_t k, std::uint32_t slot, union_t & item) const;
    bool getitemat(std::uint32_t k, pospos_t const & n, std::uint32_t slot, union_t & item) const;
    bool getvalueat(std::uint32_t k, std::uint32_t slot, lvalue_t const & value) const;
    bool getvalueat(std::uint32_t k, pospos_t const & n, std::uint32_t slot, lvalue_t const & value) const;
    bool setitemat(std::uint32_t k, std::uint32_t slot, union_t const & item);
    bool setitemat(std::uint32_t k, pospos_t const & n, std::uint32_t slot, union_t const & item);
    bool setvalueat(std::uint32_t k, std::uint32_t slot, rvalue_t const & value);
    bool setvalueat(std::uint32_t k, pospos_t const & n, std::uint32_t slot, rvalue_t const & value);

    // ---- building: the new node, nil when refused (next, prev and, for
    // copies, up of the root) ----
    pospos_t makeroot(std::uint32_t nslots);
    pospos_t makeroot(string_t const & name);
    pospos_t makeroot(rvalue_t const & value, std::uint32_t slot);
    pospos_t makeroot(archive_t const & source, pospos_t const & node);
    pospos_t addup(pospos_t const & n, std::uint32_t nslots);
    pospos_t addnext(pospos_t const & n, std::uint32_t nslots);
    pospos_t addprev(pospos_t const & n, std::uint32_t nslots);
    pospos_t adddown(pospos_t const & n, std::uint32_t nslots);
    pospos_t adddownl(pospos_t const & n, std::uint32_t nslots);
    pospos_t addvup(rvalue_t const & value, pospos_t const & n, std::uint32_t slot);
    pospos_t addvnext(rvalue_t const & value, pospos_t const & n, std::uint32_t slot);
    pospos_t addvprev(rvalue_t const & value, pospos_t const & n, std::uint32_t slot);
    pospos_t addvdown(rvalue_t const & value, pospos_t const & n, std::uint32_t slot);
    pospos_t addvdownl(rvalue_t const & value, pospos_t const & n, std::uint32_t slot);
    pospos_t addsup(archive_t const & source, pospos_t const & srcnode, pospos_t const & n);
    pospos_t addsnext(archive_t const & source, pospos_t const & srcnode, pospos_t const & n);
    pospos_t addsprev(archive_t const & source, pospos_t const & srcnode, pospos_t const & n);
    pospos_t addsdown(archive_t const & source, pospos_t const & srcnode, pospos_t const & n);
    pospos_t addsdownl(archive_t const & source, pospos_t const & srcnode, pospos_t const & n);

    // ---- moving among siblings ----
    void setfwd(pospos_t const & n);
    void setbwd(pospos_t const & n);
    void setlast(pospos_t const & n);
    void setfirst(pospos_t const & n);
    void setnext(pospos_t const & a, pospos_t const & b);
    void setprev(pospos_t const & a, pospos_t const & b);

    // ---- removing ----
    void removeall();
    // n becomes nil.
    void remove(pospos_t & n);
    void prune(pospos_t const & n);
    void isolate(pospos_t const & n);

    // ---- data of nodes ----
    void copydata(pospos_t const & dst, pospos_t const & src) { copydata(dst, *this, src); }
    void copydata(pospos_t const & dst, archive_t const & source, pospos_t const & src);
    void swapdata(pospos_t const & a, archive_t & other, pospos_t const & b);
    dlist_t getbfdata(pospos_t const & n, std::uint32_t max) const;
    dlist_t getdfdata(pospos_t const & n, std::uint32_t max) const;
    bool sortdata(pospos_t const & n, srtorder_t order, std::uint32_t max);
    bool shuffle(std::uint32_t k);
    // The slot number, found set; all ones, found untouched, when none.
    std::uint32_t search(pospos_t const & n, std::uint32_t slot, rvalue_t const & value, pospos_t & found) const;

    // ---- copying and grafting ----
    void plant(pospos_t const & n, pospos_t const & srcnode, archive_t const & source, bool nodata);
    archive_t subarchive(string_t const & name, pospos_t const & n) const;
    pospos_t superarchive(archive_t const & other);

    // ---- paths: the first element names the start node ----
    path_t mapnode(pospos_t const & n) const { return mapnode(n, getroot()); }
    // err_position when upper is neither n nor an ancestor of n.
    path_t mapnode(pospos_t const & n, pospos_t const & upper) const;
    pospos_t mappath(path_t const & path) const { return mappath(path, getroot()); }
    pospos_t mappath(path_t const & path, pospos_t const & from) const;
    pospos_t createpath(path_t const & path) { return createpath(path, getroot()); }
    pospos_t createpath(path_t const & path, pospos_t const & from);

protected:
    // ---- insertion steps: false only where refused at the root ----
    bool insroot(pospos_t const & m);
    bool insup(pospos_t const & n, pospos_t const & m);
    bool insnext(pospos_t const & n, pospos_t const & m);
    bool insprev(pospos_t const & n, pospos_t const & m);
    bool insdown(pospos_t const & p, pospos_t const & m);
    bool insdownl(pospos_t const & p, pospos_t const & m);
    void setroot(pospos_t const & node);

    // ---- copies of subtrees ----
    pospos_t copy(pospos_t const & srcnode, archive_t const & source);
    pospos_t copy(pospos_t const & dst, pospos_t const & srcnode, archive_t const & source, bool nodata);
    void copynochks(pospos_t const & dst, pospos_t const & srcnode, archive_t const & source);

private:
    // The wattle's page access changes only its cache: reading the tree
    // goes through it from const members too.
    wattle_t & graph() const { return const_cast<archive_t &>(*this); }
    // The target of edge e of n (err_position unless n is allocated).
    pospos_t edge(pospos_t const & n, std::uint32_t e) const;
    void chkallocd(pospos_t const & n) const { graph().chkisallocd(n); }
    // A new tree node of nslots slots; with a value, slot set to it.
    pospos_t newnode(std::uint32_t nslots);
    pospos_t newnode(rvalue_t const & value, std::uint32_t slot);
    // Which insertion a building operation makes.
    enum class place_t { up, next, prev, down, downl };
    bool insert(place_t where, pospos_t const & n, pospos_t const & m);
    pospos_t addnode(place_t where, pospos_t const & n, pospos_t const & m);
    pospos_t addcopy(place_t where, archive_t const & source, pospos_t const & srcnode, pospos_t const & n);
    // n taken out of its sibling list (neighbours joined, the parent's down
    // moved on), its up, next and prev cleared.
    void unlinksibling(pospos_t const & n);
    // n, unlinked, put between v and x under u (v or x nil at the ends).
    void linkbetween(pospos_t const & u, pospos_t const & v, pospos_t const & n, pospos_t const & x);
    // Frees the leaf n, its siblings joined round it first.
    void dropnode(pospos_t const & n);
    // The nodes of the depth-first walk from n, n last.
    void walknodes(pospos_t const & n, std::vector<pospos_t> & order) const;
    // The first child of at named name; nil when none.
    pospos_t childnamed(pospos_t const & at, string_t const & name) const;
};

class KVN_API depot_t {
    KVN_ROOT_IDENTITY(tid_depot)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static depot_t const & sample();
    // Equal to itself; otherwise the workspace handles decide.
    static bias_t compare(depot_t const & a, depot_t const & b) { return a.comparewith(b); }
    bias_t comparewith(depot_t const & other) const;

    // The directory's database and table name.
    static string_t const & getdirname();
    // The directory database's id in a fresh workspace.
    static constexpr std::uint32_t dirdbaseid = 10;
    // The blobs the cache holds before it is emptied.
    static constexpr std::uint32_t cachelimit = 500;
    static constexpr std::uint32_t noid = 0xFFFFFFFFu;
    static constexpr std::uint32_t nolimit = 0xFFFFFFFFu;

    // ---- construction ----
    depot_t();
    // The directory table object, the cache and the map (the archive
    // handles shared) and the workspace handle.
    depot_t(depot_t const & other);
    depot_t & operator=(depot_t const & other);
    // close() when open.
    virtual ~depot_t();

    // ---- the depot file ----
    bool isopened() const;
    void chkisopened() const;   // err_notopen
    void chknotopened() const;  // err_inuse
    // An existing depot; false, nothing left behind, for a missing or blank
    // file, a wrong key or an open depot.
    bool open(bool writable, std::uint32_t sharemode, path_t const & folder, string_t const & filename,
              string_t const & key);
    // An existing depot, or a new empty one when the file is new (fresh).
    bool createopen(bool writable, std::uint32_t sharemode, path_t const & folder, string_t const & filename,
                    string_t const & key, bool & fresh);
    // Commits the directory (when writable) and closes: the archives close
    // by their settings. False, the depot left open, when the commit fails.
    bool close();
    // Closes without committing the directory and deletes the file.
    bool closetrash();
    // Empties the file; false when closed.
    bool clean();
    // "$$$" and the time stamp, "$xxx" added while the directory holds the
    // name; "arch" and the stamp when closed.
    string_t gettempname() const;
    workspace_p const & getwksphdl() const noexcept { return wksp_; }

    // ---- archives ----
    // False for a name the directory holds already, a closed depot or a
    // failed creation.
    bool createarch(string_t const & name, wattlecinfo_t const & ci, std::uint32_t & id);
    bool maketemparch(wattlecinfo_t const & ci, std::uint32_t & id);
    // The archive's id; an archive already open in the depot answers its id
    // without a second object.
    bool openarch(string_t const & name, wattleoinfo_t const & oi, std::uint32_t & id);
    // Closes the archive (written, and committed by autoclose) and releases
    // its id: it may be opened again.
    bool closearch(std::uint32_t id);
    bool purgearch(std::uint32_t id);
    // False when the directory holds the name already.
    bool renamearch(std::uint32_t id, string_t const & name);
    // The archive ids the depot holds, in increasing order.
    std::uint32_t getnarchs() const noexcept { return std::uint32_t(archs_.size()); }

    // ---- forwards to an open archive (err_nilhdl / err_nilread for an id
    // the depot does not hold) ----
    bool isodd(std::uint32_t id) const { return harch(id).isodd(); }
    bool isempty(std::uint32_t id) const { return harch(id).isempty(); }
    bool isopened(std::uint32_t id) const { return harch(id).isopened(); }
    bool isleaf(std::uint32_t id, pospos_t const & n) const { return harch(id).isleaf(n); }
    bool isroot(std::uint32_t id, pospos_t const & n) const { return harch(id).isroot(n); }
    bool isdown(std::uint32_t id, pospos_t const & n) const { return harch(id).isdown(n); }
    bool islast(std::uint32_t id, pospos_t const & n) const { return harch(id).islast(n); }
    bool isintern(std::uint32_t id, pospos_t const & n) const { return harch(id).isintern(n); }
    bool isallocd(std::uint32_t id, pospos_t const & n) const { return rarch(id).isallocd(n); }
    bool isunallocd(std::uint32_t id, pospos_t const & n) const { return rarch(id).isunallocd(n); }
    bool hassiblings(std::uint32_t id, pospos_t const & a, pospos_t const & b) const {
        return harch(id).hassiblings(a, b);
    }
    void chkisempty(std::uint32_t id) const { harch(id).chkisempty(); }
    void chknotempty(std::uint32_t id) const { harch(id).chknotempty(); }
    void chkisopened(std::uint32_t id) const { harch(id).chkisopened(); }
    void chknotopened(std::uint32_t id) const { harch(id).chknotopened(); }
    void chkisleaf(std::uint32_t id, pospos_t const & n) const { harch(id).chkisleaf(n); }
    void chkisroot(std::uint32_t id, pospos_t const & n) const { harch(id).chkisroot(n); }
    void chkisdown(std::uint32_t id, pospos_t const & n) const { harch(id).chkisdown(n); }
    void chkislast(std::uint32_t id, pospos_t const & n) const { harch(id).chkislast(n); }
    void chkisallocd(std::uint32_t id, pospos_t const & n) const { rarch(id).chkisallocd(n); }
    void chkisnotleaf(std::uint32_t id, pospos_t const & n) const { harch(id).chkisnotleaf(n); }
    void chkisnotroot(std::uint32_t id, pospos_t const & n) const { harch(id).chkisnotroot(n); }
    void chkhassiblings(std::uint32_t id, pospos_t const & a, pospos_t const & b) const {
        harch(id).chkhassiblings(a, b);
    }

    std::uint32_t ntotalnodes(std::uint32_t id) const { return harch(id).ntotalnodes(); }
    std::uint32_t nloosenodes(std::uint32_t id) const { return harch(id).nloosenodes(); }
    std::uint32_t nlinkdnodes(std::uint32_t id) const { return harch(id).nlinkdnodes(); }
    std::uint32_t navailnodes(std::uint32_t id) const { return harch(id).navailnodes(); }
    std::uint32_t nallocdnodes(std::uint32_t id) const { return harch(id).nallocdnodes(); }
    std::uint32_t countleaves(std::uint32_t id) const { return harch(id).countleaves(); }
    std::uint32_t countleaves(std::uint32_t id, pospos_t const & n) const { return harch(id).countleaves(n); }
    std::uint32_t countlevel(std::uint32_t id, pospos_t const & n) const { return harch(id).countlevel(n); }
    std::uint32_t countup(std::uint32_t id, pospos_t const & n, std::uint32_t max) const {
        return harch(id).countup(n, max);
    }
    std::uint32_t countdown(std::uint32_t id, pospos_t const & n, std::uint32_t max) const {
        return harch(id).countdown(n, max);
    }
    std::uint32_t getdepth(std::uint32_t id) const { return harch(id).getdepth(); }
    std::uint32_t getdepth(std::uint32_t id, pospos_t const & n) const { return harch(id).getdepth(n); }

    std::uint32_t getrank(std::uint32_t id) const { return harch(id).getrank(); }
    std::uint32_t getbufct(std::uint32_t id) const { return harch(id).getbufct(); }
    std::uint32_t getverct(std::uint32_t id) const { return harch(id).getverct(); }
    std::uint32_t getverno(std::uint32_t id) const { return harch(id).getverno(); }
    std::uint32_t getverid(std::uint32_t id) const { return harch(id).getverid(); }
    std::uint32_t getdbaseid(std::uint32_t id) const { return harch(id).getdbaseid(); }
    oid_t getoid(std::uint32_t id) const { return harch(id).getoid(); }
    wattleinfo_t getinfo(std::uint32_t id) const { return harch(id).getinfo(); }
    typeid_t getpagetid(std::uint32_t id) const { return harch(id).getpagetid(); }
    bool getautoclose(std::uint32_t id) const { return harch(id).getautoclose(); }
    bool getautopurge(std::uint32_t id) const { return harch(id).getautopurge(); }
    union_t getuserdata(std::uint32_t id) const { return harch(id).getuserdata(); }
    std::uint32_t getnslots(std::uint32_t id, pospos_t const & n) const { return rarch(id).getnslots(n); }
    string_t getarchname(std::uint32_t id) const { return harch(id).getname(); }
    pospos_t getnodebyid(std::uint32_t id, std::uint32_t nodeid) const { return rarch(id).getnodebyid(nodeid); }
    std::uint32_t getidofnode(std::uint32_t id, pospos_t const & n) const { return rarch(id).getidofnode(n); }
    string_t getnodename(std::uint32_t id, pospos_t const & n) const { return rarch(id).getnodename(n); }
    pospos_t getroot(std::uint32_t id) const { return harch(id).getroot(); }

    bool selectversion(std::uint32_t id, std::uint32_t verno) const { return rarch(id).selectversion(verno); }
    pospos_t pickfirst(std::uint32_t id) const { return rarch(id).pickfirst(); }
    pospos_t pickafter(std::uint32_t id, pospos_t const & n) const { return rarch(id).pickafter(n); }
    pospos_t down(std::uint32_t id) const { return harch(id).down(); }
    pospos_t downl(std::uint32_t id) const { return harch(id).downl(); }
    pospos_t up(std::uint32_t id, pospos_t const & n) const { return harch(id).up(n); }
    pospos_t down(std::uint32_t id, pospos_t const & n) const { return harch(id).down(n); }
    pospos_t downl(std::uint32_t id, pospos_t const & n) const { return harch(id).downl(n); }
    pospos_t next(std::uint32_t id, pospos_t const & n) const { return harch(id).next(n); }
    pospos_t prev(std::uint32_t id, pospos_t const & n) const { return harch(id).prev(n); }
    pospos_t first(std::uint32_t id, pospos_t const & n) const { return harch(id).first(n); }
    pospos_t last(std::uint32_t id, pospos_t const & n) const { return harch(id).last(n); }
    queue_t bfstart(std::uint32_t id, pospos_t const & n) const { return harch(id).bfstart(n); }
    pospos_t bfnext(std::uint32_t id, queue_t & q, std::uint32_t max) const { return harch(id).bfnext(q, max); }
    pospos_t bfnext(std::uint32_t id, queue_t & q, std::uint32_t & level, std::uint32_t max) const {
        return harch(id).bfnext(q, level, max);
    }
    stack_t dfstart(std::uint32_t id, pospos_t const & n) const { return harch(id).dfstart(n); }
    pospos_t dfnext(std::uint32_t id, stack_t & s, std::uint32_t max) const { return harch(id).dfnext(s, max); }
    pospos_t dfnext(std::uint32_t id, stack_t & s, std::uint32_t & level, std::uint32_t max) const {
        return harch(id).dfnext(s, level, max);
    }
    path_t mapnode(std::uint32_t id, pospos_t const & n) const { return harch(id).mapnode(n); }
    path_t mapnode(std::uint32_t id, pospos_t const & n, pospos_t const & upper) const {
        return harch(id).mapnode(n, upper);
    }
    pospos_t mappath(std::uint32_t id, path_t const & path) const { return harch(id).mappath(path); }
    pospos_t mappath(std::uint32_t id, path_t const & path, pospos_t const & from) const {
        return harch(id).mappath(path, from);
    }

    void setfwd(std::uint32_t id, pospos_t const & n) { parch(id).setfwd(n); }
    void setbwd(std::uint32_t id, pospos_t const & n) { parch(id).setbwd(n); }
    void setlast(std::uint32_t id, pospos_t const & n) { parch(id).setlast(n); }
    void setfirst(std::uint32_t id, pospos_t const & n) { parch(id).setfirst(n); }
    void setnext(std::uint32_t id, pospos_t const & a, pospos_t const & b) { parch(id).setnext(a, b); }
    void setprev(std::uint32_t id, pospos_t const & a, pospos_t const & b) { parch(id).setprev(a, b); }
    void setuserdata(std::uint32_t id, union_t const & data) { parch(id).setuserdata(data); }
    void setcapacity(std::uint32_t id, std::uint32_t n, bool compact) { parch(id).setcapacity(n, compact); }
    bool setnodename(std::uint32_t id, pospos_t const & n, string_t const & name) {
        return parch(id).setnodename(n, name);
    }
    std::uint32_t insertslots(std::uint32_t id, pospos_t const & n, std::uint32_t count) {
        return parch(id).insertslots(n, count);
    }
    bool removeslots(std::uint32_t id, pospos_t const & n, std::uint32_t first, std::uint32_t count) {
        return parch(id).removeslots(n, first, count);
    }
    pospos_t makeroot(std::uint32_t id, std::uint32_t nslots) { return parch(id).makeroot(nslots); }
    pospos_t makeroot(std::uint32_t id, string_t const & name) { return parch(id).makeroot(name); }
    pospos_t addup(std::uint32_t id, pospos_t const & n, std::uint32_t nslots) { return parch(id).addup(n, nslots); }
    pospos_t addnext(std::uint32_t id, pospos_t const & n, std::uint32_t nslots) {
        return parch(id).addnext(n, nslots);
    }
    pospos_t addprev(std::uint32_t id, pospos_t const & n, std::uint32_t nslots) {
        return parch(id).addprev(n, nslots);
    }
    pospos_t adddown(std::uint32_t id, pospos_t const & n, std::uint32_t nslots) {
        return parch(id).adddown(n, nslots);
    }
    pospos_t adddownl(std::uint32_t id, pospos_t const & n, std::uint32_t nslots) {
        return parch(id).adddownl(n, nslots);
    }
    void removeall(std::uint32_t id) { parch(id).removeall(); }
    void remove(std::uint32_t id, pospos_t & n) { parch(id).remove(n); }
    void prune(std::uint32_t id, pospos_t const & n) { parch(id).prune(n); }
    void isolate(std::uint32_t id, pospos_t const & n) { parch(id).isolate(n); }
    pospos_t createpath(std::uint32_t id, path_t const & path) { return parch(id).createpath(path); }
    pospos_t createpath(std::uint32_t id, path_t const & path, pospos_t const & from) {
        return parch(id).createpath(path, from);
    }

    bool beginupdates(std::uint32_t id) { return parch(id).beginupdates(); }
    bool commitupdates(std::uint32_t id) { return parch(id).commitupdates(); }
    bool cancelupdates(std::uint32_t id) { return parch(id).cancelupdates(); }
    bool deleteversion(std::uint32_t id, std::uint32_t verno) { return parch(id).deleteversion(verno); }
    std::uint32_t createversion(std::uint32_t id, std::uint32_t verno) { return parch(id).createversion(verno); }

    // ---- files in the slots of archive nodes ----
    // A new empty file labelled label in an empty slot (a file is never
    // overwritten). blob, when it holds an object, gives the blob class.
    bool create(archnodesl_t const & loc, string_t const & label, tablecinfo_t const & ci, blob_p & blob);
    // create, labelled with the time stamp, deleted when its last handle goes.
    bool maketemp(archnodesl_t const & loc, tablecinfo_t const & ci, blob_p & blob);
    // The slot's file, open; the cache keeps it open between calls.
    bool fetch(archnodesl_t const & loc, blob_p & blob) const;
    // Deletes the file; the slots after it move down by one.
    bool purge(archnodesl_t const & loc);
    // The first slot of loc's node from loc's slot on whose file has label.
    bool findslot(archnodesl_t const & loc, string_t const & label, archnodesl_t & found) const;
    // findslot in loc's node, else from slot 0 in its descendants,
    // breadth-first.
    bool findnode(archnodesl_t const & loc, string_t const & label, archnodesl_t & found) const;
    // The node of path (from the root), then findslot from slot 0.
    bool maplabel(std::uint32_t id, path_t const & path, string_t const & label, archnodesl_t & found) const;
    bool locate(std::uint32_t id, path_t const & path, string_t const & label, blob_p & blob) const;
    // Writes the files of loc's node into folder and those of its
    // descendants into the subfolders named by their nodes: the number of
    // files that could not be written. A node or file name that is not one
    // plain name (empty, "." or "..", a separator or a zero character) is
    // never made a path: its file, or every file below such a node, counts
    // as failed and nothing is written outside folder.
    std::uint32_t exportpath(archnodesl_t const & loc, path_t const & folder, bool descending);
    // Stores the files of folder in new slots of loc's node and each
    // subfolder in a new child node, recursively: the number of files that
    // could not be stored. Empty files are stored as empty files.
    std::uint32_t importpath(archnodesl_t const & loc, path_t const & folder, std::uint32_t chunksize,
                             std::uint32_t maxchunks);
    // The blobs the cache holds.
    std::uint32_t getncached() const noexcept { return std::uint32_t(cache_.size()); }

    // The create record of the directory, of every archive's database and
    // of the blob tables; the open record of a database or blob.
    static tablecinfo_t getarchcinfo(std::uint32_t sharemode);
    static tableoinfo_t getarchoinfo(std::uint32_t id, bool writable, std::uint32_t sharemode);
    static tablecinfo_t getblobcinfo(std::uint32_t sharemode) { return getarchcinfo(sharemode); }
    // The one plain name a stored name must be to become part of a path.
    static bool isplainname(string_t const & name);

protected:
    // The archive of an id for changing / for reading: null with nilallowed,
    // else err_nilhdl / err_nilread, for an id the depot does not hold.
    archive_t * getparch(std::uint32_t id, bool nilallowed);
    archive_t const * getharch(std::uint32_t id, bool nilallowed) const;
    archive_p getarchive(std::uint32_t id) const;
    bool finduname(string_t & name) const;
    // Closes the directory and releases the archives and the cached blobs.
    void shutdown();
    // Readies the map and cache and binds a workspace for the file.
    void bind(path_t const & folder, string_t const & filename);
    // The directory's database and table objects, not opened.
    void makedirobjects(string_t const & key);

    // ---- the blob cache ----
    void encache(blob_p const & blob) const;
    void decache(blob_p const & blob) const;
    bool fetchcached(archnodesl_t const & loc, oid_t const & oid, blob_p & blob) const;
    // One node's files written / one folder's files stored.
    std::uint32_t exportfiles(archive_t & arch, archnodesl_t const & loc, diskfs_t const & fs, path_t const & folder,
                              bool descending);
    std::uint32_t importfiles(diskfs_t const & fs, path_t const & folder, archive_t & arch, archnodesl_t const & loc,
                              std::uint32_t chunksize, std::uint32_t maxchunks);

private:
    archive_t & parch(std::uint32_t id) { return *getparch(id, false); }
    archive_t const & harch(std::uint32_t id) const { return *getharch(id, false); }
    // The wattle's node operations that read pages through its cache.
    archive_t & rarch(std::uint32_t id) const { return const_cast<archive_t &>(harch(id)); }
    std::uint32_t sharemode() const;
    bool writable() const;
    // The directory holds name.
    bool nameheld(string_t const & name) const;
    // Temporary archives purged and their names taken out of the directory.
    void droptemps();
    // The files below a node counted, for a subtree that cannot be exported.
    std::uint32_t countfiles(archive_t & arch, pospos_t const & node) const;
    // The slot's object identifier: false when empty or of another type.
    static bool slotoid(archive_t const & arch, archnodesl_t const & loc, oid_t & oid);
    using blobkey_t = std::tuple<std::uint32_t, string_t, std::uint32_t>;
    static blobkey_t keyof(blob_t const & blob);

    dbase_p dirdb_;
    // Held by an aliased handle, so copies of the depot share one object.
    mutable table_p dir_;
    mutable std::map<blobkey_t, blob_p> cache_;
    std::map<std::uint32_t, archive_p> archs_;
    workspace_p wksp_;
};

}  // namespace kvn
