// wattle_t: a persistent, versioned graph kept in one database: named nodes,
// each with a list of outgoing edges to other nodes and a list of typed
// values (slots). Archives derive from it and keep file trees in it; depots
// open and create archives through it.
//
// The wattle's elements are its version directories (watdir_t), in
// increasing version id; one version is current and every node operation
// works on it. Nodes live in pages of rank records; the page cache
// (watcache_t) holds the pages an operation works on, and changes stay in
// it until they are written: by a commit, a close, a change of version, an
// assignment over the wattle, or when the cache takes over a dirty page.
//
// Stored: a header packet (nine fields, then the user data, the name and
// what packextra adds), a version table packet (each version's record), a
// page table packet per version and a packet per page, all through the
// database's packets. The catalogue of the database keeps the wattle's
// header spot under (name, class).
//
// A node is a pospos_t of its page position (version id, page index) and
// its node position (page index, index in the page); a position taken in
// one version is no allocated node in another: makenode(getverid(), vnode)
// rebuilds it. Edges store only the target's vnode.
//
// Nothing is locked: a wattle with its database serves one thread at a time.
//
// Errors: err_notopen for an operation that needs an open wattle; err_inuse
// for one that needs it closed, and for freeing a node at which links end;
// err_position for a strict node operation on a node that is not allocated;
// err_index for a missing edge or slot; err_range when the catalogue refuses
// an entry or a page cannot be read; err_noroom when an operation would load
// more pages than it declared.
#pragma once

#include <cstdint>

#include "adt/containers/adtoid.h"
#include "adt/containers/adtpos.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"
#include "adt/handles/adttpl.h"
#include "adt/types/adtstr.h"
#include "pod/podwtc.h"
#include "pod/podwtd.h"
#include "pod/podwtp.h"

namespace kvn {

class path_t;
struct tablecinfo_t;

// How to create a wattle.
struct KVN_API wattlecinfo_t {
    std::uint32_t rank;       // node records per page; 0 is refused
    std::uint32_t cacheadd;   // cache pages beyond the least 8
    std::uint32_t sharemode;  // not read by the wattle
    typeid_t pagetid;         // 0 for watpage_t, else a class derived from it
};

// How to open a wattle.
struct KVN_API wattleoinfo_t {
    ucard_t location;         // overwritten by the catalogue lookup
    std::uint32_t bufct;      // 0 keeps the stored count, else at least 8
    std::uint32_t sharemode;  // not read by the wattle
    std::uint32_t writable;   // not read by the wattle (a depot reads its low byte)
    std::uint32_t spare;      // not read by the wattle
};

// The wattle's header, in its stored order.
struct KVN_API wtlhdr_t {
    std::uint32_t rank;
    ucard_t vtspot;
    std::uint32_t bufct;
    std::uint32_t attributes;
    std::uint32_t verct;
    std::uint32_t verno;
    std::uint32_t catverid;
    std::uint32_t lastverid;
    typeid_t pagetid;
};

class KVN_API wattle_t : public vector_t {
    KVN_IDENTITY(tid_wattle)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static wattle_t const & sample();
    // One without a database first; then by database; then by object id.
    static bias_t compare(wattle_t const & a, wattle_t const & b) { return a.comparewith(b); }
    bias_t comparewith(wattle_t const & other) const;

    // ---- attribute bits ----
    static constexpr std::uint32_t attr_autoclose = 1;
    static constexpr std::uint32_t attr_autopurge = 2;
    static constexpr std::uint32_t noindex = 0xFFFFFFFFu;
    static constexpr std::uint32_t allones = 0xFFFFFFFFu;
    // The version directories a new wattle makes room for, and the spare
    // entries below which the vector doubles.
    static constexpr std::uint32_t firstdirs = 32;
    static constexpr std::uint32_t mindirspare = 5;
    // The most page loads any node operation declares.
    static constexpr std::uint32_t maxloads = 4;
    static constexpr std::uint32_t calchdrsize() noexcept { return 40; }

    // ---- construction ----
    wattle_t();
    explicit wattle_t(string_t const & name);
    wattle_t(string_t const & name, dbase_p const & db);
    // On a new database dbase_t(folder, filename, dbasename, key).
    wattle_t(string_t const & name, path_t const & folder, string_t const & filename, string_t const & dbasename,
             string_t const & key);
    // Every member; the cached page handles are then shared, and either
    // wattle raises err_shared at its next page access while both hold them.
    wattle_t(wattle_t const & other);
    wattle_t(wattle_t const & other, bool autoclose, bool autopurge);
    // An open target is first written (no commit).
    wattle_t & operator=(wattle_t const & other);
    // closepurge.
    ~wattle_t() override;

    // ---- what derived classes override ----
    virtual bool close() { return closewattle(); }
    virtual bool purge() { return purgewattle(); }
    // Extra header content after the name.
    virtual bool packextra(packetbuf_t & packet, bool append) const;
    virtual bool unpackextra(packetbuf_t const & packet, std::uint32_t & pos);

    // ---- lifecycle ----
    // Creates and opens; false, nothing left, when refused or a step fails.
    bool createwattle(wattlecinfo_t const & ci);
    // The database created first (createdbase), then the wattle; a database
    // made for a wattle that then fails is purged again. Not committed.
    bool createwattle(wattlecinfo_t const & ci, tablecinfo_t const & dbci);
    // Opens by name; false, the wattle closed, when the stored wattle does
    // not read.
    bool openwattle(wattleoinfo_t const & oi);
    // Writes every change (and commits with autoclose), then closes. False,
    // the wattle left open with nothing lost, when a write fails; true on a
    // closed wattle.
    bool closewattle();
    // Deletes the wattle's versions, pages and catalogue entry; false when
    // closed or a step fails (the wattle is then left open).
    bool purgewattle();
    // With autopurge the virtual purge, else with autoclose the virtual close.
    void closepurge();
    // Open: the catalogue entry moves first (false when refused).
    bool renamewattle(string_t const & name);
    // temp becomes a new wattle under a temporary name in this database,
    // created from getcreateinfo, set to purge itself.
    bool maketemp(wattle_t & temp);
    string_t gettempname();
    wattlecinfo_t getcreateinfo() const;

    // ---- state ----
    bool isopened() const noexcept { return curd_ != nullptr; }
    void chkisopened() const;   // err_notopen
    void chknotopened() const;  // err_inuse
    bool haslivedb() const;
    bool hasbadname() const noexcept { return name_.isempty(); }
    static bool isbadci(wattlecinfo_t const & ci);
    bool isbadhdr() const;
    static bool isbadoi(wattleoinfo_t const &) noexcept { return false; }
    static bool ispagetid(typeid_t t);
    oid_t getoid() const { return oid_t(name_, getvt()); }
    string_t const & getname() const noexcept { return name_; }
    std::uint32_t getdbaseid() const;
    dbase_p const & getdbase() const noexcept { return dbase_; }
    dbase_t & getdbsref();
    dbase_t const & getdbs() const;
    // err_inuse while open.
    void setdbase(dbase_p const & db);
    ucard_t const & getwattlespot() const noexcept { return spot_; }
    union_t const & getuserdata() const noexcept { return userdata_; }
    void setuserdata(union_t const & data) { userdata_ = data; }
    wtlhdr_t const & getheader() const noexcept { return hdr_; }
    std::uint32_t getrank() const noexcept { return hdr_.rank; }
    std::uint32_t getbufct() const noexcept { return hdr_.bufct; }
    typeid_t getpagetid() const noexcept { return hdr_.pagetid; }
    watcache_t const & getcache() const noexcept { return cache_; }
    // The current directory (err_notopen when closed).
    watdir_t const & getcurd() const;
    watdir_t const & getdir(std::uint32_t verno) const;  // err_index

    // ---- counters of the current version (zero when closed) ----
    wattleinfo_t const & getinfo() const;
    std::uint32_t ntotalnodes() const { return getinfo().ntotal; }
    std::uint32_t navailnodes() const { return getinfo().navail; }
    std::uint32_t nlinkdnodes() const { return getinfo().nlinkd; }
    std::uint32_t nallocdnodes() const { return getinfo().ntotal - getinfo().navail; }
    std::uint32_t nloosenodes() const { return nallocdnodes() - getinfo().nlinkd; }

    // ---- attributes ----
    bool getattribute(std::uint32_t bits) const noexcept { return (hdr_.attributes & bits) != 0; }
    void setattribute(std::uint32_t bits, bool on) noexcept {
        hdr_.attributes = on ? (hdr_.attributes | bits) : (hdr_.attributes & ~bits);
    }
    bool getautoclose() const noexcept { return getattribute(attr_autoclose) && !getattribute(attr_autopurge); }
    void setautoclose(bool on) noexcept { setattribute(attr_autoclose, on); }
    bool getautopurge() const noexcept { return getattribute(attr_autopurge); }
    void setautopurge(bool on) noexcept { setattribute(attr_autopurge, on); }

    // ---- versions ----
    std::uint32_t getverct() const noexcept { return hdr_.verct; }
    std::uint32_t getverno() const noexcept { return isopened() ? hdr_.verno : noindex; }
    std::uint32_t getverid() const noexcept;
    // The index of a version id / the id of an index; all ones when closed
    // or absent.
    std::uint32_t getverno(std::uint32_t verid) const;
    std::uint32_t getverid(std::uint32_t verno) const;
    bool isversion(std::uint32_t verno) const noexcept { return verno < hdr_.verct; }
    bool iscurrent(std::uint32_t verno) const noexcept { return isopened() && verno == hdr_.verno; }
    // A copy of version verno with the next id; its index, all ones on
    // failure. Not selected.
    std::uint32_t createversion(std::uint32_t verno);
    bool selectversion(std::uint32_t verno);
    // False for the current version or one out of range.
    bool deleteversion(std::uint32_t verno);
    std::uint32_t allocversion(std::uint32_t verid, std::uint32_t parent);
    bool beginupdates();
    bool commitupdates() { return writeall(true); }
    bool cancelupdates();

    // ---- writing ----
    bool writeall(bool commit);
    bool writedirty();
    bool writemetadata();
    bool writevtable();
    bool writeheader();
    bool docommit();

    // ---- items of the current version (err_notopen when closed) ----
    union_t getdlsitem(std::uint32_t i) const;
    bool getdlsvalue(std::uint32_t i, lvalue_t const & value) const;
    void setdlsitem(std::uint32_t i, union_t const & item);
    void setdlsvalue(std::uint32_t i, rvalue_t const & value);
    bool hasdls(std::uint32_t i) const noexcept { return isopened() && curd_->hasdls(i); }

    // Never done: false.
    bool clonewattle(wattle_t const &) noexcept { return false; }
    bool clonecurrent(wattle_t const &) noexcept { return false; }

    // ---- node positions ----
    static constexpr pos_t xtvpage(pospos_t const & node) noexcept { return node.gethi(); }
    static constexpr pos_t xtvnode(pospos_t const & node) noexcept { return node.getlo(); }
    static constexpr pospos_t makenode(std::uint32_t verid, pos_t const & vnode) noexcept {
        return vnode.isnil() ? pospos_t() : pospos_t(pos_t(verid, vnode.getsegment()), vnode);
    }
    static constexpr pospos_t makenode(pos_t const & vpage, pos_t const & vnode) noexcept {
        return pospos_t(vpage, vnode);
    }
    static constexpr pospos_t nilnode() noexcept { return pospos_t(); }
    static constexpr typeid_t cursortid() noexcept { return tid_pospos; }
    static constexpr bool isbadnd(pospos_t const & node) noexcept {
        return node.getlo().getsegment() != node.gethi().getoffset();
    }

    // ---- node tests (false when not allocated) ----
    bool isallocd(pospos_t const & node);
    bool isunallocd(pospos_t const & node) { return !isallocd(node); }
    bool isloose(pospos_t const & node);
    bool ishead(pospos_t const & node);
    bool istail(pospos_t const & node);
    bool issource(pospos_t const & node) { return ishead(node) && !istail(node); }
    bool issink(pospos_t const & node) { return istail(node) && !ishead(node); }
    bool haslink(pospos_t const & a, std::uint32_t e, pospos_t const & b);
    // err_position unless allocated.
    void chkisallocd(pospos_t const & node);

    // ---- counts (0 when not allocated) ----
    std::uint32_t getnedges(pospos_t const & node);
    std::uint32_t getnslots(pospos_t const & node);
    std::uint32_t getdegree(pospos_t const & node);
    std::uint32_t getntargets(pospos_t const & node);
    std::uint32_t getnsources(pospos_t const & node);
    // A page's count / a node's edge count, read from the page (0 for a page
    // or node that is not there).
    std::uint32_t getnnodes(pos_t const & vpage);
    std::uint32_t getnedges(pos_t const & vpage, pos_t const & vnode);

    // ---- names and slots (strict: err_position unless allocated) ----
    string_t getnodename(pospos_t const & node);  // empty when not allocated
    bool setnodename(pospos_t const & node, string_t const & name);
    bool getitem(pospos_t const & node, std::uint32_t i, union_t & item);
    bool getvalue(pospos_t const & node, std::uint32_t i, lvalue_t const & value);
    bool setitem(pospos_t const & node, std::uint32_t i, union_t const & item);
    bool setvalue(pospos_t const & node, std::uint32_t i, rvalue_t const & value);
    std::uint32_t findslot(pospos_t const & node, std::uint32_t start, rvalue_t const & value);
    std::uint32_t insertslots(pospos_t const & node, std::uint32_t n);
    bool removeslots(pospos_t const & node, std::uint32_t first, std::uint32_t n);

    // ---- edges (strict) ----
    bool getlink(pospos_t const & node, std::uint32_t e, pos_t & target);
    // The target of edge e as a node of the current version; nil for an
    // empty edge, err_index for a missing one.
    pospos_t peep(pospos_t const & node, std::uint32_t e);
    std::uint32_t findedge(pospos_t const & node, pospos_t const & target);
    std::uint32_t insertedges(pospos_t const & node, std::uint32_t n);
    bool removeedges(pospos_t const & node, std::uint32_t first, std::uint32_t n);
    // src's edge e points to dst.
    void link(pospos_t const & src, std::uint32_t e, pospos_t const & dst);
    // src's edge e points where via's edge f points (cleared when empty).
    void link(pospos_t const & src, std::uint32_t e, pospos_t const & via, std::uint32_t f);
    // Clears edge e, every edge for all ones.
    void sink(pospos_t const & node, std::uint32_t e);
    // Clears every edge of the version that points to node.
    void source(pospos_t const & node);
    void loose(pospos_t const & node);

    // ---- ids ----
    std::uint32_t getidofnode(pospos_t const & node);
    pospos_t getnodebyid(std::uint32_t id);

    // ---- walks: allocated nodes in page and index order ----
    pospos_t pickfirst();
    pospos_t pickafter(pospos_t const & node);
    // The length of the chain from first to last along edge e (see the
    // node operations' notes): 0 when it does not get there.
    std::uint32_t getnodecount(pospos_t const & first, pospos_t const & last, pospos_t const & stop, std::uint32_t e,
                               std::uint32_t max);

    // ---- allocation (err_notopen when closed) ----
    // A new loose node; nil when nedges is 0.
    pospos_t allocnode(std::uint32_t nedges, std::uint32_t nslots);
    // With slot i set to value; nil when nedges is 0 or i is not below nslots.
    pospos_t allocnode(rvalue_t const & value, std::uint32_t i, std::uint32_t nedges, std::uint32_t nslots);
    // A chain of n new nodes from node along edge e; the last new node.
    pospos_t allocnodes(pospos_t const & node, std::uint32_t e, std::uint32_t n, bool backward);
    pospos_t allocnodes(rvalue_t const & value, std::uint32_t i, pospos_t const & node, std::uint32_t e,
                        std::uint32_t n, bool backward);
    // At least n node records in the version; with compact the records cut
    // from pages come back first.
    void setcapacity(std::uint32_t n, bool compact);

    // ---- freeing ----
    // err_inuse when links end at the node; node becomes nil.
    void freenode(pospos_t & node);
    // Frees node and answers the target of its edge e (nil, nothing freed,
    // when edge e does not exist).
    pospos_t freenode(pospos_t & node, std::uint32_t e);
    // Up to n nodes along edge e; how many.
    std::uint32_t freenodes(pospos_t & node, std::uint32_t e, std::uint32_t n);
    void freeall();

    // ---- slot lists of two nodes ----
    void swapdata(pospos_t const & node, wattle_t & other, pospos_t const & othernode);
    void copydata(pospos_t const & node, wattle_t & other, pospos_t const & othernode);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // ---- header, version table, catalogue ----
    void setwattlespot(ucard_t const & spot);
    bool packheader(packetbuf_t & packet) const;
    bool unpackheader(packetbuf_t const & packet);
    bool readheader(ucard_t const & spot);
    bool readvtable();
    bool findspot(ucard_t & spot);
    void regist(ucard_t const & spot);
    void deregist();
    bool reregist(string_t const & name);
    ucard_t makeroom(ucard_t const & spot, std::uint32_t size);
    void resetstate();
    void abortcreate();
    void prepcache();
    void pointcurd();
    void makeroomfordirs();
    std::uint32_t findverno(std::uint32_t verid) const;
    watdir_t & getdirref(std::uint32_t verno);
    watdir_t & curdref();

    // ---- page access ----
    bool initassign(std::uint32_t n) { return cache_.initassign(n); }
    // The page, read when it is not valid (err_range when it cannot be).
    watpage_t & loadpage(pos_t const & vpage, bool fresh);
    watpage_t & loadnodepage(pos_t const & vnode);
    // The page of an allocated node, loaded (err_position otherwise).
    watpage_t & allocdpage(pospos_t const & node);
    // The node is allocated: the page answered, else null.
    watpage_t * pageifallocd(pospos_t const & node);

    // ---- node plumbing ----
    pos_t allocvnode(std::uint32_t nedges, std::uint32_t nslots);
    void expand();
    std::uint32_t compactify();
    void freevnode(pos_t & vnode, bool unlink);
    bool release(watpage_t & page, pos_t & vnode);
    void disconnect(watpage_t & page, pos_t const & vnode, std::uint32_t e);
    void connect(watpage_t & page, pos_t const & vnode, std::uint32_t e, pos_t const & tvnode);
    pospos_t findpick(pos_t const & start);

private:
    dbase_p dbase_;
    ucard_t spot_;
    union_t userdata_;
    wtlhdr_t hdr_;
    string_t name_;
    watdir_t * curd_;
    watcache_t cache_;
};

}  // namespace kvn
