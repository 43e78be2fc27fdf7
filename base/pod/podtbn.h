// tblnode_t: one node of the B+-tree of a persistent table, and the three
// plain records that describe a table from outside. The table's insert,
// remove, split and merge algorithms are built from the node's operations:
// its fill levels, entry and value editing, cursor steps inside the node and
// binary search. A node is stored as one packet of its database (packinto,
// unpackfrom); tblnodex_t is the same node with a compressed packet.
//
// Entries are the elements of the vector the node derives from, each a
// triple {key, values, link}: the key of its own type, a vector of unions
// holding the values stored under the key (leaves only; inner entries keep
// it empty), and the link as an xword_t: in an inner node the index of the
// child to the right of the key, in a leaf 0. The vector's size is the
// entry storage, which may be larger than the number of entries in use.
// Children of an inner node are numbered 0 to the count: child 0 is the
// first link, child i the link of entry i - 1.
//
// A cursor inside a node is a pos_t of (entry index, value index); a value
// index of all ones stands on a key that holds no values, and the nil
// position (both words all ones) is no place at all.
//
// Errors: err_position for a value operation on an inner node or a key
// operation on a leaf, err_index for an entry index outside the count or an
// insertion above it, err_noroom for an insertion without room, err_state
// and err_range for removing the last value of a key when the key option
// refuses it, err_type for an entry that is not an entry's triple.
#pragma once

#include <cstdint>

#include "adt/containers/adtmap.h"
#include "adt/containers/adtpos.h"
#include "adt/containers/adttup.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"
#include "adt/time/adtdtl.h"

namespace kvn {

class KVN_API tblnode_t : public vector_t {
    KVN_IDENTITY(tid_tblnode)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static tblnode_t const & sample();
    // The vnodes first, then the ranks.
    static bias_t compare(tblnode_t const & a, tblnode_t const & b) noexcept { return a.comparewith(b); }
    bias_t comparewith(tblnode_t const & other) const noexcept;

    // The flag bits; bits 24 to 31 hold the stored-form version of the last
    // packet read.
    static constexpr std::uint32_t leafflag = 1;
    static constexpr std::uint32_t rootflag = 2;
    static constexpr std::uint32_t validflag = 4;
    static constexpr std::uint32_t dirtyflag = 8;
    static constexpr std::uint32_t versionshift = 24;
    static constexpr std::uint32_t versionmask = 0xFF000000u;
    // The stored form written; version 0 (a typed link) is still read.
    static constexpr std::uint32_t storedversion = 1;
    // A value index that names no value, and an index answer for failure.
    static constexpr std::uint32_t novalue = pos_t::nilword;
    static constexpr std::uint32_t noentry = pos_t::nilword;
    // The entry storage a full insertion adds at once.
    static constexpr std::uint32_t growth = 10;

    // ---- construction: no entries, count 0, both links 0, no flags ----
    tblnode_t() noexcept : ct_(0), rank_(0), vnode_(), firstn_(0), nextn_(0), flags_(0) {}
    tblnode_t(std::uint32_t rank, pos_t const & vnode) noexcept
        : ct_(0), rank_(rank), vnode_(vnode), firstn_(0), nextn_(0), flags_(0) {}
    tblnode_t(tblnode_t const & other) = default;
    tblnode_t(tblnode_t && other) noexcept = default;
    ~tblnode_t() override;
    tblnode_t & operator=(tblnode_t const & other) = default;
    tblnode_t & operator=(tblnode_t && other) noexcept = default;

    // ---- rank and fill levels (C is the rank) ----
    std::uint32_t getrank() const noexcept { return rank_; }
    void setrank(std::uint32_t rank) noexcept { rank_ = rank; }
    // C - 1 (0 for C 0), three times that for a root, at most all ones.
    std::uint32_t getmaxct() const noexcept { return maxctof(rank_, isroot()); }
    // 0 for a root, else C / 2.
    std::uint32_t getminct() const noexcept { return minctof(rank_, isroot()); }
    std::uint32_t getrngct() const noexcept;
    std::uint32_t getct50() const noexcept { return getminct() + getrngct() / 2; }
    std::uint32_t getct75() const noexcept;
    std::uint32_t getroom() const noexcept { return ct_ >= getmaxct() ? 0 : getmaxct() - ct_; }
    bool isfull() const noexcept { return ct_ >= getmaxct(); }
    bool issparse() const noexcept { return ct_ <= getct50(); }
    bool hasroom(std::uint32_t n) const noexcept { return getroom() >= n; }
    bool isempty() const noexcept { return ct_ == 0; }
    bool isbad(std::uint32_t i) const noexcept { return i >= ct_; }
    bool isfirst(std::uint32_t i) const noexcept { return ct_ != 0 && i == 0; }
    bool islast(std::uint32_t i) const noexcept { return ct_ != 0 && i == ct_ - 1; }
    // The fill levels of a node of rank k, a root or not.
    static std::uint32_t maxctof(std::uint32_t k, bool root) noexcept;
    static std::uint32_t minctof(std::uint32_t k, bool root) noexcept { return root ? 0 : k / 2; }

    // ---- position and count ----
    pos_t const & getvnode() const noexcept { return vnode_; }
    void setvnode(pos_t const & vnode) noexcept {
        vnode_ = vnode;
        makedirty();
    }
    // The version the node belongs to: word 0 of its vnode.
    std::uint32_t getverid() const noexcept { return vnode_.getsegment(); }
    std::uint32_t getct() const noexcept { return ct_; }
    // The entry storage grows to n first when it is smaller.
    void setct(std::uint32_t n);

    // ---- flags: every change marks the node dirty first ----
    std::uint32_t getflags() const noexcept { return flags_; }
    bool getflag(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    bool isleaf() const noexcept { return getflag(leafflag); }
    bool isroot() const noexcept { return getflag(rootflag); }
    bool isvalid() const noexcept { return getflag(validflag); }
    bool isdirty() const noexcept { return getflag(dirtyflag); }
    // The stored-form version of the last packet read.
    std::uint32_t getversion() const noexcept { return flags_ >> versionshift; }
    void setflag(std::uint32_t mask, bool on) noexcept {
        makedirty();
        flags_ = on ? (flags_ | mask) : (flags_ & ~mask);
    }
    void setleaf(bool on) noexcept { setflag(leafflag, on); }
    void setroot(bool on) noexcept { setflag(rootflag, on); }
    void setrootleaf(bool root, bool leaf) noexcept {
        setflag(rootflag, root);
        setflag(leafflag, leaf);
    }
    void validate() noexcept { setflag(validflag, true); }
    void makedirty() noexcept { flags_ |= dirtyflag; }
    void makeclean() noexcept { flags_ &= ~dirtyflag; }
    // Every entry dropped, the valid bit cleared.
    void invalidate() noexcept {
        removeall();
        flags_ &= ~validflag;
    }

    // ---- links: a leaf's neighbours, an inner node's children ----
    // The first / next link as a vnode of this node's version; nil for 0.
    pos_t getprevn() const noexcept { return linkof(firstn_); }
    pos_t getnextn() const noexcept { return linkof(nextn_); }
    // Word 1 of the position becomes the link.
    void setprevn(pos_t const & p) noexcept {
        firstn_ = p.getoffset();
        makedirty();
    }
    void setnextn(pos_t const & p) noexcept {
        nextn_ = p.getoffset();
        makedirty();
    }
    std::uint32_t getprevnum() const noexcept { return firstn_; }
    std::uint32_t getnextnum() const noexcept { return nextn_; }
    // Both links 0; the flags are left as they are.
    void setnilinks() noexcept { firstn_ = nextn_ = 0; }
    // Child i: 0 is the first link, i the link of entry i - 1 (no nil test).
    pos_t getlchild(std::uint32_t i) const;
    // The link of entry i; nil when i is not an entry.
    pos_t getrchild(std::uint32_t i) const;
    // i 0 sets the first link; otherwise the link of entry i - 1, for i
    // below the count (err_index).
    void setlchild(std::uint32_t i, pos_t const & p);
    // The link of entry i, for i below the count (err_index).
    void setrchild(std::uint32_t i, pos_t const & p);

    // ---- entries (err_index outside the count) ----
    // The key, without touching the flags.
    rvalue_t getkey(std::uint32_t i) const;
    // The values under the key.
    vector_t const & getvect(std::uint32_t i) const;
    vector_t & getvectref(std::uint32_t i);
    triple_t const & gettuple(std::uint32_t i) const;
    triple_t & gettupleref(std::uint32_t i);
    std::uint32_t getndata(std::uint32_t i) const { return getvect(i).getcount(); }
    // A leaf, the entry below the count and the value index all ones or
    // below that entry's value count.
    bool hascursor(pos_t const & cursor) const;
    // The entry index of a cursor on a leaf whose entry and value index are
    // valid (nulldata).
    std::uint32_t gettupleid(pos_t const & cursor) const;
    // y all ones: true, when the vector holds no value (else err_state);
    // otherwise false, y a valid index of the vector (else err_index).
    static bool nulldata(vector_t const & values, std::uint32_t y);
    // A value vector holding the one value.
    static vector_t makevect(rvalue_t const & value);
    // An entry {key, values, link}: the values a vector of unions (or an
    // empty vector).
    static triple_t makeentry(rvalue_t const & key, vector_t const & values, std::uint32_t link);

    // ---- checks ----
    void chkisleaf() const;                   // err_position
    void chkisnotleaf() const;                // err_position
    void chkinsertat(std::uint32_t i) const;  // err_index when i > count
    void chkisnotbad(std::uint32_t i) const;  // err_index when i >= count
    void chkhasroom(std::uint32_t n) const;   // err_noroom

    // ---- editing entries ----
    // The entry storage becomes n slots (0: removeall); the count is cut to n.
    void setcapacity(std::uint32_t n);
    // Storage and count both n.
    void reserve(std::uint32_t n);
    // n blank entries opened at i for the caller to fill (room for n, i at
    // most the count); the storage becomes exactly count + n.
    void insertat(std::uint32_t i, std::uint32_t n);
    // A new entry {key, no values or the one value, 0} at i (room for one,
    // i at most the count); a full storage grows by ten slots.
    void insertat(std::uint32_t i, rvalue_t const & key);
    void insertat(std::uint32_t i, rvalue_t const & key, rvalue_t const & value);
    // n entries dropped from the end (all of them when n >= count); the
    // storage is kept. The new count.
    std::uint32_t truncate(std::uint32_t n);
    // The other's entries after this node's; the index of the first of them,
    // all ones (nothing changed) when they exceed this node's room.
    std::uint32_t append(tblnode_t const & other);
    // A copy of the other's entry j at the end; its index, all ones when j
    // is not an entry there.
    std::uint32_t append(tblnode_t const & other, std::uint32_t j);
    // As append(other), the entries moved: the other (not this node) keeps
    // its count and blank entries, for the caller to refill or drop.
    std::uint32_t take(tblnode_t & other);
    // As update(i, other, j, n), the entries moved out of the other (not
    // this node).
    bool take(std::uint32_t i, tblnode_t & other, std::uint32_t j, std::uint32_t n);
    // n entries from i (below the count) removed; those after move down.
    void remove(std::uint32_t i, std::uint32_t n);
    // Count 0 and the storage released.
    void removeall() noexcept;
    // n := the value count of entry i; entry i removed.
    void release(std::uint32_t i, std::uint32_t & n);
    // n := the value count; with fewer than two values the entry goes
    // (removed true), otherwise one value of the leaf's entry goes, the
    // first when fromhead, else the last.
    void release(std::uint32_t i, bool fromhead, bool & removed, std::uint32_t & n);
    // Entry i becomes a copy of the triple (err_type unless it is an
    // entry's shape: a vector of unions, or an empty one, and an xword_t).
    bool update(std::uint32_t i, triple_t const & entry);
    // Entries j .. j + n - 1 of the other copied over i .. i + n - 1 (both
    // ranges inside their counts, err_index).
    bool update(std::uint32_t i, tblnode_t const & other, std::uint32_t j, std::uint32_t n);
    // The key of entry i of an inner node.
    void updatekey(std::uint32_t i, rvalue_t const & key);
    void updatekey(std::uint32_t i, tblnode_t const & other, std::uint32_t j);

    // ---- values of a leaf's entry (err_position on an inner node,
    // err_index for an entry outside the count) ----
    // Order 0: with replace the values become [value], else false and
    // nothing changes; order 1 puts it first, any other order last.
    bool insertdata(std::uint32_t i, rvalue_t const & value, seqorder_t seq, bool replace);
    // n := the old value count; the values become [value].
    bool updatedata(std::uint32_t i, rvalue_t const & value, std::uint32_t & n);
    // n := the value count; the values are emptied, the key stays.
    bool purgedata(std::uint32_t i, std::uint32_t & n);
    // The value at the cursor replaced; false for a value index of all ones
    // on a key without values.
    bool replacedata(pos_t const & cursor, rvalue_t const & value);
    // The key and the value at the cursor (value emptied for a value index
    // of all ones).
    void fetchdata(pos_t const & cursor, union_t & key, union_t & value) const;
    // Removes the value at the cursor; the key itself is never removed here
    // (keyremoved stays false). The last value of a key goes by keyopt: 0
    // leaves the key without values, 1 raises err_range (the table removes
    // whole keys, after querypurge), 2 raises err_state, 3 keeps it and
    // answers true, 4 keeps it and answers false. A cursor on the one value
    // of a key at another index than 0 answers false.
    bool deletedata(pos_t const & cursor, keyopt_t keyopt, bool & changed, bool & keyremoved, bool & valueremoved);
    // With keyopt 1, true when removing the value at the cursor would leave
    // the key without values: key then holds the key to remove (empty for a
    // cursor on a single value at another index than 0).
    bool querypurge(pos_t const & cursor, keyopt_t keyopt, union_t & key) const;

    // ---- cursor steps inside the node; nil when the step leaves it ----
    pos_t keyfirst(union_t & key) const;
    pos_t keylast(union_t & key) const;
    pos_t keynext(pos_t & cursor, union_t & key) const;
    pos_t keyprev(pos_t & cursor, union_t & key) const;
    pos_t movefirst(union_t & key, union_t & value) const;
    pos_t movelast(union_t & key, union_t & value) const;
    pos_t movenext(pos_t & cursor, union_t & key, union_t & value) const;
    pos_t moveprev(pos_t & cursor, union_t & key, union_t & value) const;
    // Within one entry only.
    pos_t fetchnext(pos_t & cursor, union_t & value) const;
    pos_t fetchprev(pos_t & cursor, union_t & value) const;
    pos_t fetchfirst(std::uint32_t i, union_t & value) const;
    pos_t fetchlast(std::uint32_t i, union_t & value) const;
    pos_t getfirstd(std::uint32_t i) const;
    pos_t getlastd(std::uint32_t i) const;
    pos_t gettuplekey(std::uint32_t i, union_t & key) const;

    // ---- search ----
    // Keys of different types order by type number, the lower first, in
    // both orders; keys of one type by the type's three-way test.
    static bias_t bcompare(srtorder_t order, rvalue_t const & a, rvalue_t const & b) {
        return mapnode_t::bcompare(order, a, b);
    }
    // Binary search: equal at index, less (the key belongs before the entry
    // at index) or greater (after it); undetermined with index 0 for an
    // empty node or a key whose type has no order.
    bias_t bsearch(srtorder_t order, rvalue_t const & key, std::uint32_t & index) const;

    // ---- stored form: count, flags (stored-form version in the top byte),
    // next link, first link, then each entry: the key (its type number
    // first when keytype is 0), in a leaf the value count and each value
    // (type number first when datatype is 0), and the link ----
    // Replaces the buffer's bytes by the packet, in the buffer's byte order.
    // False, the buffer unchanged, for a key or value of another type than
    // a fixed key or data type, or one that cannot be packed.
    virtual bool packinto(typeid_t keytype, typeid_t datatype, packetbuf_t & buffer) const;
    // Reads the packet at the start of the buffer; bytes after it are
    // ignored. False, with the node unchanged, for a packet cut short, a
    // count above the node's maximum or (but for 0) below its minimum, an
    // unknown stored-form version, a type number that names no readable
    // type, a value the bytes cannot hold, or links that cannot be: an inner
    // node without a child, or a link to the node itself.
    virtual bool unpackfrom(typeid_t keytype, typeid_t datatype, packetbuf_t const & buffer);

    // A node is stored only through its own packet.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    triple_t const & at(std::uint32_t i) const;
    triple_t & refat(std::uint32_t i);
    // The entry storage in place, for the loops over many entries: entry i
    // lies i pitches after entry 0. REQUIRES: storage.
    struct cursor_t {
        unsigned char const * base;
        std::uint32_t pitch;
        triple_t const & operator[](std::uint32_t i) const {
            return *reinterpret_cast<triple_t const *>(base + std::size_t(i) * pitch);
        }
    };
    struct entries_t {
        unsigned char * base;
        std::uint32_t pitch;
        triple_t & operator[](std::uint32_t i) const {
            return *reinterpret_cast<triple_t *>(base + std::size_t(i) * pitch);
        }
    };
    cursor_t entries() const;
    entries_t refentries();
    std::uint32_t getstorage() const noexcept { return vector_t::getcount(); }
    // The entry storage resized to n slots (blank ones added at the end).
    void setstorage(std::uint32_t n);

private:
    pos_t linkof(std::uint32_t index) const noexcept { return index == 0 ? pos_t() : pos_t(getverid(), index); }
    void setlink(std::uint32_t i, std::uint32_t link);
    // The entry put in at i, the storage grown by ten slots when it is full.
    void insertentry(std::uint32_t i, triple_t && entry);
    static pos_t firstof(std::uint32_t i, std::uint32_t n) noexcept { return pos_t(i, n == 0 ? novalue : 0); }
    static pos_t lastof(std::uint32_t i, std::uint32_t n) noexcept { return pos_t(i, n == 0 ? novalue : n - 1); }
    // value := value y of entry i, emptied for all ones.
    void copyvalue(std::uint32_t i, std::uint32_t y, union_t & value) const;
    bool packentry(triple_t const & entry, typeid_t keytype, typeid_t datatype, packetbuf_t & out) const;

    std::uint32_t ct_;
    std::uint32_t rank_;
    pos_t vnode_;
    std::uint32_t firstn_;
    std::uint32_t nextn_;
    std::uint32_t flags_;
};

// The same node with its packet compressed by the block compressor.
class KVN_API tblnodex_t : public tblnode_t {
    KVN_IDENTITY(tid_tblnodex)

public:
    static tblnodex_t const & sample();

    tblnodex_t() noexcept = default;
    tblnodex_t(std::uint32_t rank, pos_t const & vnode) noexcept : tblnode_t(rank, vnode) {}
    tblnodex_t(tblnodex_t const & other) = default;
    tblnodex_t(tblnodex_t && other) noexcept = default;
    ~tblnodex_t() override;
    tblnodex_t & operator=(tblnodex_t const & other) = default;
    tblnodex_t & operator=(tblnodex_t && other) noexcept = default;

    bool packinto(typeid_t keytype, typeid_t datatype, packetbuf_t & buffer) const override;
    bool unpackfrom(typeid_t keytype, typeid_t datatype, packetbuf_t const & buffer) override;
};

// ---------------------------------------------------------------------------
// The records that describe a table from outside. Callers fill every word of
// the create and open records before use; each converts to a tuple of fixed
// slot types and back.

// How to create a table or a database.
struct KVN_API tablecinfo_t {
    // The node rank of the table is this + 7, the size of its node ring
    // this + 8.
    static constexpr std::uint32_t minrank = 7;
    static constexpr std::uint32_t minbufct = 8;

    xword_t rankadd;
    xword_t cacheadd;
    // The share mode with which a new database opens its workspace file.
    xword_t sharemode;
    // The class of the table's nodes: 0 for tblnode_t, or a registered class
    // derived from it.
    typeid_t nodetid;
    // 1 ascending, any other non-zero value descending; 0 is refused.
    xword_t keyorder;
    // 1 newest value first, 2 newest value last, anything else one value
    // per key.
    xword_t valueorder;

    // The readings a table makes of the record (the rank and ring size
    // valid only when isbad is false).
    std::uint32_t getrank() const noexcept { return rankadd + minrank; }
    std::uint32_t getbufct() const noexcept { return cacheadd + minbufct; }
    typeid_t getnodetid() const noexcept { return nodetid == tid_none ? tid_tblnode : nodetid; }
    srtorder_t getsortorder() const noexcept { return keyorder == 1 ? sod_increasing : sod_decreasing; }
    seqorder_t getseqorder() const noexcept;
    // Key order 0, a rank or ring size past 32 bits, or a node class that is
    // neither 0 nor tblnode_t or a registered class derived from it.
    bool isbad() const;
    // True for tblnode_t and every registered class derived from it.
    static bool isnodetid(typeid_t t);

    // Slots xword_t x 3, typeid_t, xword_t x 2.
    tuple_t totuple() const;
    // False, the record unchanged, unless the slot types are exactly those
    // and both orders are 0, 1 or 2.
    bool fromtuple(tuple_t const & t);
};

// How to open a table or a database.
struct KVN_API tableoinfo_t {
    // For a database its id in the workspace, which must fit in 32 bits; a
    // table inside a database does not use it.
    ucard_t location;
    // 0 keeps the ring size stored with the table; any other value asks for
    // the larger of it and 8.
    xword_t cachereq;
    xword_t sharemode;
    // Read and write, or read only.
    bool1_t writable;

    // The ring size for an opening of a table whose stored size is stored.
    std::uint32_t getbufct(std::uint32_t stored) const noexcept;
    // The location names no database id: it does not fit in 32 bits.
    bool isbaddbaseid() const noexcept { return (location >> 32) != 0; }
    std::uint32_t getdbaseid() const noexcept { return std::uint32_t(location); }

    // Slots ucard_t, xword_t x 2, bool1_t.
    tuple_t totuple() const;
    // False, the record unchanged, unless the slot types are exactly those.
    bool fromtuple(tuple_t const & t);
};

// The statistics and times of one table version. The table keeps the
// first eight words, the version's node directory the node reads, the node
// writes and the times.
struct KVN_API tableinfo_t {
    static constexpr std::uint32_t nwords = 10;

    xword_t depth;       // levels of the tree
    xword_t maxdepth;    // the greatest depth reached
    xword_t nodesalloc;  // node indexes taken for new nodes
    xword_t nodesfree;   // nodes given back
    xword_t keysin;      // keys inserted
    xword_t keysout;     // keys removed
    xword_t changes;     // operations that added, replaced or removed values of an existing key
    xword_t values;      // values stored
    xword_t nreads;      // nodes read
    xword_t nwrites;     // nodes written
    dateline_t times;    // created, accessed, modified

    // Word i in the order above (err_index for i of 10 or more).
    xword_t getword(std::uint32_t i) const;
    void setword(std::uint32_t i, xword_t value);
    // Keys inserted less keys removed.
    std::uint32_t getkeycount() const noexcept { return keysin - keysout; }
    // The words 0 and the created date now, the other two the earliest date.
    void initstats();

    // Slots xword_t x 10, dateline_t.
    tuple_t totuple() const;
    // False, the record unchanged, unless the slot types are exactly those.
    bool fromtuple(tuple_t const & t);
};

}  // namespace kvn
