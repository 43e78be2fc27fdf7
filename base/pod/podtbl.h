// table_t: the persistent table, a B+-tree of keys each carrying zero or
// more data values, stored in a database of a workspace file. Keys and data
// are values of any registered type, or of one fixed key type and one fixed
// data type. A table keeps any number of versions of its tree, each a
// complete copy with nodes of its own; one is current, and all reading and
// writing goes to it. Databases (their catalogue), record sets, data sets
// and blobs are tables.
//
// The table's elements are its version directories (tbldir_t), the oldest
// first; its node cache (tblcache_t) holds the root of the current version,
// the gather buffer of the split and merge code and a ring of working nodes.
// Changes stay in the cache until they are written: by a commit, a close,
// an assignment over the table, a change of version, or when the cache
// recycles a dirty node. Every packet written goes to a cell that no
// committed state holds (the node directory's rule), and the commit of the
// workspace file is the one point where a new state becomes current, so a
// crash at any moment leaves the file at its last commit.
//
// The tree is kept balanced top-down: before descending into a child that
// is full (insert) or sparse (remove), the table gathers it with its two
// neighbours and the separators between them into the gather buffer and
// scatters the entries again over as many nodes as the fill targets ask
// for; the root grows a level when it is full before an insert and shrinks
// one when its three children fit back into it.
//
// Cursors are pospos_t values: the leaf's vnode and the tuple position in it
// (key index, data index; all ones for a key without data). They hold
// positions, not references, so an update may leave one on another tuple or
// on nothing (findcursor tells); a change of version makes them meaningless.
//
// Nothing is locked: a table, its database and workspace serve one thread
// at a time.
//
// Errors: err_notopen for an operation that needs an open table, err_inuse
// for one that needs it closed, err_range when a node of the table cannot be
// read or the tree it reads does not hold together (a walk that would loop),
// err_position for a key that cannot be compared with an inner node's keys,
// err_range when the catalogue cannot enter or remove the table.
#pragma once

#include <cstdint>

#include "adt/containers/adtoid.h"
#include "adt/containers/adtpos.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"
#include "adt/containers/adtvnt.h"
#include "adt/handles/adttpl.h"
#include "adt/types/adtstr.h"
#include "pod/podtbc.h"
#include "pod/podtbd.h"
#include "pod/podtbn.h"

namespace kvn {

class path_t;

// The table's header as it lives in memory and, packed, in its header
// packet.
struct KVN_API tblhdr_t {
    std::uint32_t rank;   // node rank C, at least 7
    ucard_t vtablespot;   // the version-table packet
    std::uint32_t bufct;  // the ring size K of the node cache, at least 8
    ucard_t rootvn;       // the current root's vnode as one number
    std::uint32_t attributes;
    std::uint32_t verct;     // versions
    std::uint32_t verno;     // index of the current version
    std::uint32_t catverid;  // the catalogue version the table is entered in
    std::uint32_t verseq;    // the last version id handed out
    typeid_t nodetid;
    typeid_t keytid;   // 0: keys of any type
    typeid_t datatid;  // 0: data of any type
};

// What an insert or remove carries from the root to the leaf: the nearest
// ancestor whose separator is the first key of the leaf's subtree (the node
// where the path last turned right, and the entry), and the depth reached.
struct KVN_API searchctx_t {
    bool found;
    bool leftmost;
    std::uint32_t depth;
    pos_t node;
    std::uint32_t index;
};

// What gathering hands to scattering: the direction, the nodes gathered
// and the nodes the entries go to, with the number each receives.
struct KVN_API gatherctx_t {
    static constexpr std::uint32_t maxnodes = 4;
    bool growing;
    std::uint32_t gathered;
    std::uint32_t count;
    tblnode_t * nodes[maxnodes];
    std::uint32_t sizes[maxnodes];
};

// The findings of checktree: clean, or the first rule the tree breaks.
enum class treecheck_t : std::uint32_t {
    clean = 0,
    closed,      // the table is not open
    unreadable,  // a node does not read
    root,        // the root is not the root, or the depth is not the tree's
    link,        // a link leaves the nodes handed out, or names a node twice
    fill,        // a node holds more or fewer entries than its rank allows
    order,       // keys out of order, or outside their separators
    values,      // values in an inner node, or several under a unique key
    chain,       // the leaf chain does not visit every leaf once, in order
    counts,      // the statistics disagree with the tree
    leak,        // node indexes neither in the tree nor released
};

class KVN_API table_t : public vector_t {
    KVN_IDENTITY(tid_table)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static table_t const & sample();
    // One without a database first; tables of different databases as their
    // databases; else by name, then class.
    static bias_t compare(table_t const & a, table_t const & b) { return a.comparewith(b); }
    bias_t comparewith(table_t const & other) const;

    // ---- attribute bits (the low 24 bits are stored) ----
    static constexpr std::uint32_t attr_newestfirst = 1;
    static constexpr std::uint32_t attr_newestlast = 2;
    static constexpr std::uint32_t attr_increasing = 4;
    static constexpr std::uint32_t attr_autoclose = 8;
    static constexpr std::uint32_t attr_autopurge = 16;
    static constexpr std::uint32_t attr_stored = 0x00FFFFFFu;

    // ---- the header packet ----
    static constexpr std::uint32_t hdrversion = 1;
    static constexpr std::uint32_t calchdrsize(std::uint32_t version) noexcept { return version == 1 ? 56 : 48; }
    // The version directories a new table makes room for.
    static constexpr std::uint32_t firstdirs = 31;
    static constexpr std::uint32_t mindirspare = 5;
    static constexpr std::uint32_t noindex = 0xFFFFFFFFu;
    static constexpr std::uint32_t allcount = 0xFFFFFFFFu;

    // ---- construction ----
    table_t();
    explicit table_t(string_t const & name);
    table_t(string_t const & name, dbase_p const & db);
    // In a database of its own, made as dbase_t(folder, filename,
    // dbasename, key).
    table_t(string_t const & name, path_t const & folder, string_t const & filename, string_t const & dbasename,
            string_t const & key);
    // Everything, the cache included; the copy has its own versions. Two
    // open copies of one table write the same cells: keep one open.
    table_t(table_t const & other);
    table_t(table_t const & other, bool autoclose, bool autopurge);
    // An open table first writes its dirty nodes and metadata (no commit).
    table_t & operator=(table_t const & other);
    // Purges with autopurge, else closes with autoclose, else only lets go.
    ~table_t() override;

    // ---- what derived classes override ----
    // Live: the database handle set, the database open and its catalogue
    // holding unique keys.
    virtual bool haslivedb() const;
    // The database (through the handle: a nil handle raises).
    virtual dbase_t & getdbsref();
    virtual dbase_t const & getdbs() const;
    virtual bool close() { return closetable(); }
    virtual bool purge() { return purgetable(); }
    // The header's spot: the catalogue's entry (name, class).
    virtual bool findspot(tableoinfo_t const & oinfo, ucard_t & spot);
    // Commits the database, which commits the file.
    virtual bool docommit();
    // The catalogue entry removed, entered or replaced with a new spot,
    // moved to a new name (err_range when the catalogue refuses).
    virtual bool deregist();
    virtual bool regist(ucard_t const & spot);
    virtual bool reregist(string_t const & name);
    // Extra header content of a derived class (appended after the name).
    virtual bool packextra(packetbuf_t & packet, bool append) const;
    virtual bool unpackextra(packetbuf_t const & packet, std::uint32_t & pos);

    // ---- lifecycle ----
    bool opentable(tableoinfo_t const & oinfo);
    bool createtable(tablecinfo_t const & cinfo, typeid_t keytid, typeid_t datatid);
    // The table's database created first (createdbase of dbcinfo), then
    // the table as above. False when either step fails; a database made
    // for a table that then fails is purged again, so nothing is left.
    // Not committed.
    bool createtable(tablecinfo_t const & dbcinfo, tablecinfo_t const & cinfo, typeid_t keytid, typeid_t datatid);
    // Writes the dirty nodes and metadata (and commits with autoclose),
    // then closes. False, the table left open with nothing lost, when a
    // write fails.
    bool closetable();
    bool purgetable();
    bool renametable(string_t const & name);
    bool isopened() const noexcept { return curdir_ != nullptr; }
    void chkisopened() const;   // err_notopen
    void chknotopened() const;  // err_inuse
    static bool isbadci(tablecinfo_t const & cinfo) { return cinfo.isbad(); }
    static bool isbadoi(tableoinfo_t const &) noexcept { return false; }
    bool isbadhdr() const;
    static bool isnodetid(typeid_t t) { return tablecinfo_t::isnodetid(t); }
    bool hasbadname() const noexcept { return name_.isempty(); }

    // ---- database and header ----
    void setdbase(dbase_p const & db);
    dbase_p const & getdbase() const noexcept { return dbase_; }
    std::uint32_t getdbaseid() const;
    // Rank, ring size, 0, node class, key order and value order; the rank
    // and ring size go in as the adds, so a table made from it is larger.
    tablecinfo_t getcreateinfo() const;
    oid_t getoid() const { return oid_t(name_, getvt()); }
    string_t const & getname() const noexcept { return name_; }
    void setname(string_t const & name) { name_ = name; }
    tblhdr_t const & getheader() const noexcept { return hdr_; }
    typeid_t getnodetid() const noexcept { return hdr_.nodetid; }
    typeid_t getkeytid() const noexcept { return hdr_.keytid; }
    typeid_t getdatatid() const noexcept { return hdr_.datatid; }
    seqorder_t getseqorder() const noexcept;
    srtorder_t getsortorder() const noexcept { return getattribute(attr_increasing) ? sod_increasing : sod_decreasing; }
    bool isincr() const noexcept { return getsortorder() == sod_increasing; }
    bool isdecr() const noexcept { return getsortorder() == sod_decreasing; }
    bool hasdups() const noexcept { return getseqorder() != seq_unique; }
    bool getautoclose() const noexcept { return getattribute(attr_autoclose) && !getattribute(attr_autopurge); }
    void setautoclose(bool on) { setattribute(attr_autoclose, on); }
    bool getautopurge() const noexcept { return getattribute(attr_autopurge); }
    void setautopurge(bool on) { setattribute(attr_autopurge, on); }
    bool getattribute(std::uint32_t mask) const noexcept { return (hdr_.attributes & mask) != 0; }
    void setattribute(std::uint32_t mask, bool on);
    union_t const & getuserdata() const noexcept { return userdata_; }
    // Takes effect at the next header write.
    void setuserdata(union_t const & data);
    ucard_t const & gettablespot() const noexcept { return spot_; }
    std::uint32_t getrank() const noexcept { return hdr_.rank; }
    std::uint32_t getbufct() const noexcept { return hdr_.bufct; }
    // The current version's statistics; while closed, an empty directory's.
    tableinfo_t const & getinfo() const;
    tableinfo_t & getinforef();
    std::uint32_t getkeycount() const { return getinfo().getkeycount(); }
    tblcache_t const & getcache() const noexcept { return cache_; }
    tblnode_p const & getroot() const noexcept { return cache_.getroot(); }
    tblnode_t & getrootref() { return cache_.getrootref(); }
    tblnode_p const & getgb() const noexcept { return cache_.getgb(); }
    tblnode_t & getgbref() { return cache_.getgbref(); }

    // ---- dls items of the current version (err_notopen when closed;
    // hasdls is false then) ----
    bool hasdls(std::uint32_t k) const;
    union_t getdlsitem(std::uint32_t k) const;
    bool getdlsvalue(std::uint32_t k, lvalue_t const & value) const;
    void setdlsitem(std::uint32_t k, union_t const & item);
    void setdlsvalue(std::uint32_t k, rvalue_t const & value);

    // A fresh name for a temporary table: "tmp$" and the time stamp, with
    // "$xxx" added while the catalogue holds one of this class so named;
    // "tbl" and the stamp when the table is not live.
    string_t gettempname();

    // ---- versions ----
    std::uint32_t getverct() const noexcept { return hdr_.verct; }
    // All ones when closed.
    std::uint32_t getverno() const noexcept { return isopened() ? hdr_.verno : noindex; }
    std::uint32_t getverid() const noexcept { return isopened() ? curdir_->getverid() : noindex; }
    // The index of a version id; all ones when closed or absent.
    std::uint32_t getverno(std::uint32_t verid) const;
    // The id of an index; all ones out of range.
    std::uint32_t getverid(std::uint32_t verno) const;
    bool isversion(std::uint32_t verno) const noexcept { return verno < hdr_.verct; }
    bool iscurrent(std::uint32_t verno) const noexcept { return isopened() && verno == hdr_.verno; }
    // Makes the version current, loading its root; false out of range or
    // when the root does not read (the switch stays made).
    bool selectversion(std::uint32_t verno);
    // A full copy of the version, as a new version with the next id; its
    // index, all ones on failure. The new version is not selected.
    std::uint32_t createversion(std::uint32_t verno);
    // Releases every node of a version that is not current.
    bool deleteversion(std::uint32_t verno);
    tbldir_t const & getdir(std::uint32_t verno) const;
    tbldir_t & getdirref(std::uint32_t verno);
    tbldir_t const & getcurdir() const;

    // ---- exact keys ----
    bool findkey(rvalue_t const & key);
    // The key's number of data values; false, count untouched, when absent.
    bool finddups(rvalue_t const & key, std::uint32_t & count);
    // Cursors on the key's first / last data value; nil when absent.
    pospos_t findfirst(rvalue_t const & key, union_t & data);
    pospos_t findlast(rvalue_t const & key, union_t & data);
    // The next / previous data value of the same key; nil after the last.
    pospos_t findnext(pospos_t & cursor, union_t & data);
    pospos_t findprev(pospos_t & cursor, union_t & data);
    // The cursor on the key's first or last data position; false, the
    // cursor untouched, when the key is absent.
    bool locate(rvalue_t const & key, bool first, pospos_t & cursor);
    // The table is open and the cursor's leaf holds its tuple position.
    bool findcursor(pospos_t const & cursor);

    // ---- nearest keys, in increasing key order whatever the table's ----
    // The least key not below, the greatest not above, the least above and
    // the greatest below the key; the bounded forms within [lo, hi].
    pospos_t searchmin(rvalue_t const & key, union_t & found);
    pospos_t searchmax(rvalue_t const & key, union_t & found);
    pospos_t keysucc(rvalue_t const & key, union_t & found);
    pospos_t keypred(rvalue_t const & key, union_t & found);
    pospos_t searchmin(rvalue_t const & lo, rvalue_t const & hi, union_t & found);
    pospos_t searchmax(rvalue_t const & lo, rvalue_t const & hi, union_t & found);

    // ---- keys and tuples in order: first, last, next, prev in the table's
    // order; min, max, up, down in increasing order. Keys without data are
    // visited too, their cursors' data index all ones ----
    pospos_t keyfirst(union_t & key);
    pospos_t keylast(union_t & key);
    pospos_t keynext(pospos_t & cursor, union_t & key);
    pospos_t keyprev(pospos_t & cursor, union_t & key);
    pospos_t keymin(union_t & key) { return isincr() ? keyfirst(key) : keylast(key); }
    pospos_t keymax(union_t & key) { return isincr() ? keylast(key) : keyfirst(key); }
    pospos_t movefirst(union_t & key, union_t & data);
    pospos_t movelast(union_t & key, union_t & data);
    pospos_t movenext(pospos_t & cursor, union_t & key, union_t & data);
    pospos_t moveprev(pospos_t & cursor, union_t & key, union_t & data);
    pospos_t movemin(union_t & key, union_t & data) { return isincr() ? movefirst(key, data) : movelast(key, data); }
    pospos_t movemax(union_t & key, union_t & data) { return isincr() ? movelast(key, data) : movefirst(key, data); }
    pospos_t moveup(pospos_t & c, union_t & key, union_t & data) {
        return isincr() ? movenext(c, key, data) : moveprev(c, key, data);
    }
    pospos_t movedown(pospos_t & c, union_t & key, union_t & data) {
        return isincr() ? moveprev(c, key, data) : movenext(c, key, data);
    }

    // ---- at a cursor: false for a cursor whose leaf position is nil ----
    bool lkpkey(pospos_t const & cursor, union_t & key);
    bool lkpdata(pospos_t const & cursor, union_t & data);
    bool lookup(pospos_t const & cursor, union_t & key, union_t & data);

    // ---- bulk reads into flat lists ----
    // The key's data values in order (each after the key when withkey), at
    // most count of them (all ones: all); false when nothing came.
    bool dnldata(rvalue_t const & key, bool withkey, std::uint32_t count, variant_t & out);
    // Key and data pairs of whole keys from the smallest (largest) key on,
    // until count items are reached, removing what it returns.
    bool download(bool ascending, std::uint32_t count, variant_t & out);
    bool fetchfirst(bool ascending, bool remove, std::uint32_t count, variant_t & out);
    bool fetchnext(bool ascending, bool remove, std::uint32_t count, rvalue_t const & key, variant_t & out);

    // ---- updates (false on a closed table, and for a key or value the
    // table cannot store: of another type than a fixed one, or of a type
    // that cannot be packed or, for keys, ordered) ----
    // Under an existing key the value joins its list (duplicates) or, when
    // replace is set, replaces it; else the insert is refused.
    bool insert(rvalue_t const & key, rvalue_t const & data, bool replace);
    // The key without data; an existing key loses its data with replace,
    // and stays as it is without.
    bool insertkey(rvalue_t const & key, bool replace);
    bool removekey(rvalue_t const & key);
    bool removefirst(rvalue_t const & key);
    bool removelast(rvalue_t const & key);
    // The value at the cursor (the cursor becomes nil); the option decides
    // what the last value of a key does.
    bool removeat(pospos_t & cursor, keyopt_t option);
    bool removeall();
    // Every data value of the key removed, the key kept.
    bool prune(rvalue_t const & key);
    // The key's data becomes the one value.
    bool update(rvalue_t const & key, rvalue_t const & data);
    bool replace(pospos_t const & cursor, rvalue_t const & data);
    // Pairs key, data, ... (an empty data item: the key alone); items holds
    // the pairs not stored afterwards.
    bool upload(variant_t & items, bool replace);
    bool upldata(rvalue_t const & key, variant_t & values, bool replace);

    // ---- copies between two open tables ----
    bool copytable(table_t & source, bool replace);
    bool copycurrent(table_t & source, bool replace);
    // This table, closed, made a copy of the source (every version / the
    // current one).
    bool clonetable(table_t & source);
    bool clonecurrent(table_t & source);

    // ---- the update model ----
    // A child version of the current one becomes current; committed.
    bool beginupdates();
    // Dirty nodes, version table and header written, then the database
    // (and with it the file) committed.
    bool commitupdates();
    // Back to the parent version; the child and its changes dropped.
    bool cancelupdates();

    // Walks the whole current version and answers the first rule it
    // breaks: links, depth, fill levels, key order and separators, values,
    // the leaf chain both ways, the statistics, and node indexes that are
    // neither in the tree nor released.
    treecheck_t checktree();

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // ---- header, version table and metadata ----
    void settablespot(ucard_t const & spot);
    bool readheader(ucard_t const & spot);
    bool writeheader();
    bool packheader(packetbuf_t & packet) const;
    bool unpackheader(packetbuf_t const & packet);
    bool readvtable();
    bool writevtable();
    bool writemetadata();
    bool writedirty();
    bool writeall(bool commit);
    ucard_t makeroom(ucard_t const & location, std::uint32_t size);
    void prepcache();
    void resetstate();
    void abortcreate();
    // The pointer to the current directory, after the versions moved.
    void pointcurdir();
    void makeroomfordirs();
    std::uint32_t allocversion(std::uint32_t verid, std::uint32_t parentid);
    std::uint32_t findverno(std::uint32_t verid) const;
    bool finduname(typeid_t tid, string_t & name);
    void markchanged() noexcept { changed_ = true; }

    // ---- node plumbing ----
    // The root, loaded (err_range when it did not read).
    tblnode_t & rootnode();
    tblnode_t & loadnode(pos_t const & pos);
    pos_t allocvnode();
    void deallocvnode(pos_t const & pos);
    tblnode_t & assign(pos_t const & pos, bool fresh);
    void unassign(tblnode_t & node) { cache_.unassign(node); }
    bool initassign() { return cache_.initassign(tblcache_t::stepbudget); }
    bool readnode(tblnode_t & node);
    bool writenode(tblnode_t & node);
    bool readinodes(std::uint32_t verno);
    bool writeinodes(std::uint32_t verno);
    // Most inner steps a descent may take: a longer one loops.
    std::uint32_t levelbound() const;

    // ---- search ----
    // The leaf for the key, with the index and bias of the key there.
    tblnode_t & descend(rvalue_t const & key, std::uint32_t & index, bias_t & bias);
    // The first or last leaf in the table's order.
    tblnode_t & descendedge(bool first);
    // The leaf after / before in the table's order that holds entries;
    // null at the end of the chain (err_range for a chain that loops or
    // goes back).
    tblnode_t * nextleaf(tblnode_t const & leaf, bool forward);
    // The nearest key: stepping up or down from entry i of the leaf in
    // increasing key order.
    pospos_t stepkey(tblnode_t & leaf, std::uint32_t i, bool up, union_t & found);
    pospos_t cursorof(tblnode_t const & leaf, pos_t const & place) const { return pospos_t(leaf.getvnode(), place); }
    // The leaf of a cursor, when the cursor can name one.
    tblnode_t * leafof(pospos_t const & cursor);
    // The bias of a search turned to increasing order.
    bias_t natural(bias_t b) const noexcept { return isincr() ? b : ~b; }
    bool acceptkey(rvalue_t const & key) const;
    bool acceptdata(rvalue_t const & data) const;

    // ---- split and merge ----
    bool preinsert(pos_t & root);
    pos_t insertwalk(tblnode_t & node, rvalue_t const & key, searchctx_t & ctx);
    pos_t removewalk(tblnode_t & node, rvalue_t const & key, searchctx_t & ctx);
    tblnode_t & loadchildof(tblnode_t & node, rvalue_t const & key, bias_t & bias, std::uint32_t & index);
    bool gatherroot(gatherctx_t & ctx);
    bool gather(tblnode_t & parent, gatherctx_t & ctx, std::uint32_t & index);
    bool gather(tblnode_t & parent, std::uint32_t index, pos_t const & link);
    bool scatter(tblnode_t & parent, std::uint32_t index, gatherctx_t & ctx);
    bool scatterleaf(tblnode_t & parent, std::uint32_t index, gatherctx_t & ctx);
    bool scatternode(tblnode_t & parent, std::uint32_t index, gatherctx_t & ctx);
    bool scatterroot(gatherctx_t & ctx);
    std::uint32_t assignbufs(gatherctx_t & ctx, bool leaf);
    void updatesctx(searchctx_t & ctx, pos_t const & node, std::uint32_t index, bias_t const & bias);

    // ---- updates ----
    // insert (data not null) and insertkey.
    bool insertany(rvalue_t const & key, rvalue_t const * data, bool replace);
    // How much of a key a removal takes.
    enum class removal_t { key, first, last };
    bool removeany(rvalue_t const & key, removal_t what);
    bool copydata(table_t & source, bool replace);
    // The search context's ancestor takes the leaf's first key.
    void fixseparator(searchctx_t const & ctx, tblnode_t & leaf);

private:
    dbase_p dbase_;
    ucard_t spot_;
    union_t userdata_;
    tblhdr_t hdr_;
    string_t name_;
    tbldir_t * curdir_;
    tblcache_t cache_;
    // Something that reaches the metadata changed since it was written.
    bool changed_;
};

}  // namespace kvn
