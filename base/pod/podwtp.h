// watpage_t: one page of a wattle's nodes in memory, the unit a wattle reads
// and writes through its database. A page holds up to rank node records;
// the page cache (watcache_t) hands pages out and the wattle (wattle_t)
// works on the records through the operations here.
//
// A node record is a deg count (0 available, 1 allocated without links, n
// allocated with n-1 link ends at the node), a name, a list of edges (each
// the node position of a target, or nil) and a list of slots (union_t
// values). An available record has no slots and exactly one edge: the next
// available node, nil at the end of the list.
//
// Positions: a page position (vpage) is (version id, page index); a node
// position (vnode) is (page index, node index). A vnode is bad on a page
// when its page index is not the page's or its node index is not below the
// count of records in use.
//
// Stored packet: count, flags and tally as words, then for each record its
// four values, each as its type number and its serialised form (deg as a
// word, the name as a string, the edges as a vector of positions, the slots
// as a variant). The rank is not stored.
//
// Errors: err_index for a bad node position, a missing edge or slot, or an
// index past the count; err_inuse for trackedges on a node at which links
// end; err_type for a slot read as another type.
#pragma once

#include <cstdint>
#include <vector>

#include "adt/containers/adtpos.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvec.h"
#include "adt/containers/adtvnt.h"
#include "adt/types/adtstr.h"

namespace kvn {

class packetbuf_t;
class watdir_t;

class KVN_API watpage_t : public vector_t {
    KVN_IDENTITY(tid_watpage)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static watpage_t const & sample();
    // By vpage, then by rank.
    static bias_t compare(watpage_t const & a, watpage_t const & b) noexcept { return a.comparewith(b); }
    bias_t comparewith(watpage_t const & other) const noexcept;

    // ---- flag bits ----
    static constexpr std::uint32_t flag_valid = 1;
    static constexpr std::uint32_t flag_dirty = 2;
    static constexpr std::uint32_t nilword = 0xFFFFFFFFu;

    // ---- construction: no records, nil vpage, flags and tally 0 ----
    watpage_t();
    watpage_t(std::uint32_t rank, pos_t const & vpage);
    watpage_t(watpage_t const & other);
    watpage_t & operator=(watpage_t const & other);
    ~watpage_t() override;

    // ---- positions ----
    static constexpr pos_t makevnode(std::uint32_t page, std::uint32_t index) noexcept { return pos_t(page, index); }
    static constexpr std::uint32_t xtipage(pos_t const & vnode) noexcept { return vnode.getsegment(); }
    static constexpr std::uint32_t xtinode(pos_t const & vnode) noexcept { return vnode.getoffset(); }
    static constexpr pos_t nextvnode(pos_t const & vnode) noexcept {
        return pos_t(vnode.getsegment(), vnode.getoffset() + 1);
    }
    // The page index this page holds (the second word of its vpage).
    std::uint32_t getipage() const noexcept { return vpage_.getoffset(); }

    // ---- fields ----
    std::uint32_t getcount() const noexcept { return std::uint32_t(recs_.size()); }
    std::uint32_t getrank() const noexcept { return rank_; }
    void setrank(std::uint32_t rank) noexcept { rank_ = rank; }
    pos_t const & getvpage() const noexcept { return vpage_; }
    void setvpage(pos_t const & vpage);
    bool getflag(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    void setflag(std::uint32_t mask, bool on);
    std::uint32_t getflags() const noexcept { return flags_; }
    std::uint32_t gettally() const noexcept { return tally_; }
    void settally(std::uint32_t tally);

    // ---- node states ----
    bool isbad(pos_t const & vnode) const noexcept {
        return xtipage(vnode) != getipage() || xtinode(vnode) >= getcount();
    }
    bool isavail(pos_t const & vnode) const noexcept { return !isbad(vnode) && rec(vnode).deg == 0; }
    bool isunallocd(pos_t const & vnode) const noexcept { return isbad(vnode) || rec(vnode).deg == 0; }
    bool isallocd(pos_t const & vnode) const noexcept { return !isunallocd(vnode); }
    bool isloose(pos_t const & vnode) const noexcept { return isbad(vnode) || rec(vnode).deg == 1; }
    bool hasslot(pos_t const & vnode, std::uint32_t i) const noexcept {
        return isallocd(vnode) && i < rec(vnode).slots.getcount();
    }
    bool hasedge(pos_t const & vnode, std::uint32_t i) const noexcept {
        return isallocd(vnode) && i < rec(vnode).edges.size();
    }
    bool islast(std::uint32_t i) const noexcept { return i + 1 == getcount(); }
    bool isempty() const noexcept { return recs_.empty(); }

    // ---- reading a record (err_index on a bad position) ----
    std::uint32_t getdeg(pos_t const & vnode) const;
    std::uint32_t getdegree(pos_t const & vnode) const;
    std::uint32_t getnslots(pos_t const & vnode) const;
    std::uint32_t getnedges(pos_t const & vnode) const;
    std::uint32_t getidof(pos_t const & vnode) const;
    string_t const & getname(pos_t const & vnode) const;
    // 0 on a bad position.
    std::uint32_t getntargets(pos_t const & vnode) const noexcept;
    std::uint32_t getnsources(pos_t const & vnode) const noexcept;
    // The node position of record i (err_index unless i is below count).
    pos_t getvnode(std::uint32_t i) const;
    // Edge e's target, nil for an empty edge (err_index unless hasedge).
    pos_t getlink(pos_t const & vnode, std::uint32_t e) const;
    // A copy of slot i (err_index unless hasslot).
    union_t getitem(pos_t const & vnode, std::uint32_t i) const;
    // Slot i read as the value's type: an empty slot gives that type's
    // default; err_type for a slot of another type.
    void getvalue(pos_t const & vnode, std::uint32_t i, lvalue_t const & value) const;
    variant_t const & getslots(pos_t const & vnode) const;

    // ---- changing a record (err_index on a bad position or index) ----
    void setname(pos_t const & vnode, string_t const & name);
    void setlink(pos_t const & vnode, std::uint32_t e, pos_t const & target);
    void setitem(pos_t const & vnode, std::uint32_t i, union_t const & item);
    // A union_t value is stored as the slot itself, any other wrapped.
    void setvalue(pos_t const & vnode, std::uint32_t i, rvalue_t const & value);
    void setnslots(pos_t const & vnode, std::uint32_t n);
    // The edge count stays at least 1.
    void setnedges(pos_t const & vnode, std::uint32_t n);
    void setnedgex(pos_t const & vnode, std::uint32_t nedges, std::uint32_t nslots);
    // deg + 1 / - 1: true when deg became 2 / became 1 (err_index on a bad
    // position, err_state when deg would leave its range).
    bool addlinkd(pos_t const & vnode);
    bool sublinkd(pos_t const & vnode);
    // The edge count; degree becomes the node's degree. err_inuse when links
    // end at the node (or it is available).
    std::uint32_t trackedges(pos_t const & vnode, std::uint32_t & degree) const;

    // ---- the available list ----
    // Records from count up to rank, chained in index order to next: first
    // the first of them (nil when none), added how many.
    void attachall(pos_t & first, pos_t const & next, std::uint32_t & added);
    // The node becomes available with next as its one edge: true. The last
    // record leaves the page instead (count drops, vnode becomes nil): false.
    bool attach(pos_t & vnode, pos_t const & next);
    // The available node becomes allocated with nslots empty slots and
    // max(1, nedges) nil edges; next is its old edge 0.
    bool detach(pos_t const & vnode, std::uint32_t nslots, std::uint32_t nedges, pos_t & next);

    // ---- slots and edges of a node ----
    // The index of the first of n new empty slots / nil edges; all ones on a
    // bad position.
    std::uint32_t insertslots(pos_t const & vnode, std::uint32_t n);
    std::uint32_t insertedges(pos_t const & vnode, std::uint32_t n);
    // False on a bad position or when first is not below the count; edges
    // are never all removed (false, nothing removed).
    bool removeslots(pos_t const & vnode, std::uint32_t first, std::uint32_t n);
    bool removeedges(pos_t const & vnode, std::uint32_t first, std::uint32_t n);
    // The first allocated record at or after vnode's index; nil when none or
    // on a bad position.
    pos_t findallocd(pos_t const & vnode) const noexcept;
    // The first edge equal to target / slot from start equal to value (of
    // the value's type); all ones when none, on a bad position or when a
    // comparison cannot decide.
    std::uint32_t findedge(pos_t const & vnode, pos_t const & target, srtorder_t order) const;
    std::uint32_t findslot(pos_t const & vnode, std::uint32_t start, rvalue_t const & value, srtorder_t order) const;
    // The two nodes' slot lists exchanged / the other's copied over this one's.
    void swapitems(pos_t const & vnode, pos_t const & othervnode, watpage_t & otherpage);
    void copyitems(pos_t const & vnode, pos_t const & othervnode, watpage_t const & otherpage);

    // ---- flags ----
    void validate() { setflag(flag_valid, true); }
    void invalidate();
    void makeclean() { setflag(flag_dirty, false); }
    void makedirty() { setflag(flag_dirty, true); }
    bool isvalid() const noexcept { return getflag(flag_valid); }
    bool isdirty() const noexcept { return getflag(flag_dirty); }
    bool hasdir(watdir_t const & dir) const noexcept;

    // ---- record sizing ----
    // 0 removes every record; else the records are cut to n when more.
    void setcapacity(std::uint32_t n);
    void removeall();
    // The count becomes n, new records available with no edge target.
    void setct(std::uint32_t n);

    // ---- the stored packet ----
    bool packinto(packetbuf_t & pb) const;
    // False, the page unchanged, when the packet does not hold a page: a
    // short packet, a count above the rank (when one is set), a value of
    // another type, an available record with slots or other edges. Bytes
    // after the last record (the rest of a cell) are not read.
    bool unpackfrom(packetbuf_t const & pb);

    // A page is stored only through its own packet.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    struct record_t {
        std::uint32_t deg;
        string_t name;
        std::vector<pos_t> edges;
        variant_t slots;
    };

    record_t const & rec(pos_t const & vnode) const noexcept { return recs_[xtinode(vnode)]; }
    // The record after checking the position (err_index).
    record_t const & checked(pos_t const & vnode) const;
    record_t & checkedref(pos_t const & vnode);
    void chkedge(pos_t const & vnode, std::uint32_t e) const;
    void chkslot(pos_t const & vnode, std::uint32_t i) const;
    static record_t availrec(pos_t const & next);

    std::vector<record_t> recs_;
    std::uint32_t rank_;
    pos_t vpage_;
    std::uint32_t flags_;
    std::uint32_t tally_;
};

}  // namespace kvn
