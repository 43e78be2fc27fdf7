// The wattle page: node records and their states, the available list,
// slots and edges of a node, and the page's stored packet.
#include "pod/podwtp.h"

#include <algorithm>

#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "pod/podwrd.h"
#include "pod/podwtd.h"

namespace kvn {

namespace {

// Doubles as the "no index" answer of the insert and find methods and as the ceiling for deg and
// for slot and edge counts.
constexpr std::uint32_t allones = 0xFFFFFFFFu;
// The least a stored record takes: four type numbers, a word, an empty
// string, an empty vector and an empty variant.
constexpr std::uint32_t leastrecord = 4 * 4 + 4 + 4;

using podwrd::packword;
using podwrd::readword;

// A value as its type number, then the value.
bool packtyped(packetbuf_t & pb, rvalue_t const & v) {
    // readtyped reads these two values in the same order, so a change here must be matched there.
    return pb.packfrom(rvalue_t(v.gettypeid()), true) && pb.packfrom(v, true);
}

// A value of exactly the expected type, read after its type number.
bool readtyped(packetbuf_t const & pb, std::uint32_t & pos, lvalue_t const & v) {
    typeid_t t = tid_none;
    // The type number is compared before the value is read, so bytes of another type are never
    // taken for the expected one.
    if (!pb.unpackinto(lvalue_t(t), pos) || t != v.gettypeid()) return false;
    return pb.unpackinto(v, pos);
}

}  // namespace

watpage_t const & watpage_t::sample() {
    static watpage_t const empty;
    return empty;
}

// Rank 0 means that no rank is set: unpackfrom then accepts any count that the packet can hold,
// while attachall adds nothing.
watpage_t::watpage_t() : recs_(), rank_(0), vpage_(), flags_(0), tally_(0) {}

watpage_t::watpage_t(std::uint32_t rank, pos_t const & vpage) : watpage_t() {
    rank_ = rank;
    vpage_ = vpage;
}

watpage_t::watpage_t(watpage_t const & other) = default;

watpage_t & watpage_t::operator=(watpage_t const & other) = default;

watpage_t::~watpage_t() = default;

bias_t watpage_t::comparewith(watpage_t const & other) const noexcept {
    // Rank only breaks a tie between equal vpages. Records, flags and tally take no part, so pages
    // with different contents can compare equal.
    bias_t const b = vpage_.comparewith(other.vpage_);
    if (!b.eq()) return b;
    return bias_t::order(rank_, other.rank_);
}

// ---- fields ------------------------------------------------------------------------------

void watpage_t::setvpage(pos_t const & vpage) {
    // The offset of vpage is the page index that isbad tests, so after a change of index, node
    // positions made with the old one are bad here. Edges already stored are not rewritten.
    vpage_ = vpage;
    flags_ |= flag_dirty;
}

void watpage_t::setflag(std::uint32_t mask, bool on) {
    // Clearing flag_valid on a page with flags 1 gives 0, and the dirty rule below then makes it
    // 2.
    flags_ = on ? (flags_ | mask) : (flags_ & ~mask);
    // A change of any flag but dirty itself marks the page changed.
    if (mask != flag_dirty) flags_ |= flag_dirty;
}

void watpage_t::settally(std::uint32_t tally) {
    tally_ = tally;
    flags_ |= flag_dirty;
}

bool watpage_t::hasdir(watdir_t const & dir) const noexcept { return vpage_.getsegment() == dir.getverid(); }

// ---- records --------------------------------------------------------------------------------

watpage_t::record_t const & watpage_t::checked(pos_t const & vnode) const {
    // Only the position is tested, so an available record passes; chkedge and chkslot also demand
    // an allocated one.
    if (isbad(vnode)) KVN_RAISE(err_index);
    return rec(vnode);
}

watpage_t::record_t & watpage_t::checkedref(pos_t const & vnode) {
    if (isbad(vnode)) KVN_RAISE(err_index);
    // The page is marked dirty before the caller changes anything, so a caller that raises
    // afterwards, as addlinkd can, still leaves it dirty.
    flags_ |= flag_dirty;
    return recs_[xtinode(vnode)];
}

void watpage_t::chkedge(pos_t const & vnode, std::uint32_t e) const {
    if (!hasedge(vnode, e)) KVN_RAISE(err_index);
}

void watpage_t::chkslot(pos_t const & vnode, std::uint32_t i) const {
    if (!hasslot(vnode, i)) KVN_RAISE(err_index);
}

watpage_t::record_t watpage_t::availrec(pos_t const & next) {
    record_t r{0, string_t(), std::vector<pos_t>(1, next), variant_t()};
    return r;
}

std::uint32_t watpage_t::getdeg(pos_t const & vnode) const { return checked(vnode).deg; }

std::uint32_t watpage_t::getdegree(pos_t const & vnode) const {
    std::uint32_t const deg = checked(vnode).deg;
    // deg is one more than the number of link ends: deg 3 gives degree 2, while deg 0 (available)
    // and deg 1 (no links) both give 0.
    return deg == 0 ? 0 : deg - 1;
}

std::uint32_t watpage_t::getnslots(pos_t const & vnode) const { return checked(vnode).slots.getcount(); }

std::uint32_t watpage_t::getnedges(pos_t const & vnode) const { return std::uint32_t(checked(vnode).edges.size()); }

std::uint32_t watpage_t::getidof(pos_t const & vnode) const {
    // Called only for its err_index. The id is the page's tally plus the node index: tally 100 and
    // index 4 give 104.
    checked(vnode);
    return tally_ + xtinode(vnode);
}

string_t const & watpage_t::getname(pos_t const & vnode) const { return checked(vnode).name; }

std::uint32_t watpage_t::getntargets(pos_t const & vnode) const noexcept {
    // Being noexcept, this tests the position itself instead of going through checked, which
    // raises.
    if (isbad(vnode) || rec(vnode).deg <= 1) return 0;
    std::uint32_t n = 0;
    for (pos_t const & e : rec(vnode).edges)
        if (e.isnotnil()) ++n;
    return n;
}

std::uint32_t watpage_t::getnsources(pos_t const & vnode) const noexcept {
    if (isbad(vnode) || rec(vnode).deg <= 1) return 0;
    std::uint32_t const degree = rec(vnode).deg - 1;
    std::uint32_t const targets = getntargets(vnode);
    // Link ends that are not the node's own non-nil edges must come from other links: deg 4 with
    // two such edges leaves 3 - 2 = 1. The comparison keeps the unsigned difference from wrapping
    // when setlink has filled more edges than deg counts.
    return degree > targets ? degree - targets : 0;
}

pos_t watpage_t::getvnode(std::uint32_t i) const {
    if (i >= getcount()) KVN_RAISE(err_index);
    return makevnode(getipage(), i);
}

pos_t watpage_t::getlink(pos_t const & vnode, std::uint32_t e) const {
    chkedge(vnode, e);
    return rec(vnode).edges[e];
}

union_t watpage_t::getitem(pos_t const & vnode, std::uint32_t i) const {
    chkslot(vnode, i);
    return rec(vnode).slots[i];
}

void watpage_t::getvalue(pos_t const & vnode, std::uint32_t i, lvalue_t const & value) const {
    chkslot(vnode, i);
    union_t item = rec(vnode).slots[i];
    // The default is created in the local item, so reading an empty slot leaves the stored slot
    // empty.
    if (!item.hasdata()) item.create(value.gettypeid());
    if (item.gettypeid() != value.gettypeid()) KVN_RAISE(err_type);
    item.getvalue(value, false);
}

variant_t const & watpage_t::getslots(pos_t const & vnode) const { return checked(vnode).slots; }

void watpage_t::setname(pos_t const & vnode, string_t const & name) { checkedref(vnode).name = name; }

void watpage_t::setlink(pos_t const & vnode, std::uint32_t e, pos_t const & target) {
    // The index is checked before checkedref, so a bad one raises without marking the page dirty.
    // Only the edge is written; deg changes separately, through addlinkd and sublinkd.
    chkedge(vnode, e);
    checkedref(vnode).edges[e] = target;
}

void watpage_t::setitem(pos_t const & vnode, std::uint32_t i, union_t const & item) {
    chkslot(vnode, i);
    checkedref(vnode).slots.setitemat(i, item, false);
}

void watpage_t::setvalue(pos_t const & vnode, std::uint32_t i, rvalue_t const & value) {
    chkslot(vnode, i);
    if (value.gettypeid() == tid_union) {
        checkedref(vnode).slots.setitemat(i, *static_cast<union_t const *>(value.getdata()), false);
        return;
    }
    checkedref(vnode).slots.setvalueat(i, value, false);
}

// checkedref lets an available node through too, but unpackfrom refuses a page on which such a
// node has slots, so the node must be allocated.
void watpage_t::setnslots(pos_t const & vnode, std::uint32_t n) { checkedref(vnode).slots.setcount(n); }

void watpage_t::setnedges(pos_t const & vnode, std::uint32_t n) {
    // A request for 0 edges leaves one, because unpackfrom refuses a record without edges.
    // Shrinking drops edges from the end.
    checkedref(vnode).edges.resize(std::max<std::uint32_t>(n, 1), pos_t());
}

void watpage_t::setnedgex(pos_t const & vnode, std::uint32_t nedges, std::uint32_t nslots) {
    setnedges(vnode, nedges);
    setnslots(vnode, nslots);
}

bool watpage_t::addlinkd(pos_t const & vnode) {
    record_t & r = checkedref(vnode);
    // deg 0 is not an allocated node, and one more on all ones would wrap to 0 and make the node
    // read as available.
    if (r.deg == 0 || r.deg == allones) KVN_RAISE(err_state);
    ++r.deg;
    return r.deg == 2;
}

bool watpage_t::sublinkd(pos_t const & vnode) {
    record_t & r = checkedref(vnode);
    // Going from 1 to 0 is refused because deg 0 means available, and only attach may make a node
    // so, giving it its chain edge as well.
    if (r.deg <= 1) KVN_RAISE(err_state);
    --r.deg;
    return r.deg == 1;
}

std::uint32_t watpage_t::trackedges(pos_t const & vnode, std::uint32_t & degree) const {
    record_t const & r = checked(vnode);
    // With deg 3 and two non-nil edges the sources are 0, so the node passes with degree 2; with
    // one such edge a link from elsewhere remains and the call raises. degree is written only on
    // success.
    if (r.deg == 0 || getnsources(vnode) != 0) KVN_RAISE(err_inuse);
    degree = r.deg - 1;
    return std::uint32_t(r.edges.size());
}

// ---- the available list --------------------------------------------------------------------

void watpage_t::attachall(pos_t & first, pos_t const & next, std::uint32_t & added) {
    std::uint32_t const old = getcount();
    // A full page answers nil in first, not next, so the caller must keep its own list head when
    // added is 0.
    if (old >= rank_) {
        added = 0;
        first = pos_t();
        return;
    }
    recs_.reserve(rank_);
    // With 2 records, rank 5 and a given next, nodes 2, 3 and 4 are added, linked 2 to 3, 3 to 4
    // and 4 to next; first is node 2 and added is 3.
    for (std::uint32_t i = old; i < rank_; ++i)
        recs_.push_back(availrec(i + 1 < rank_ ? makevnode(getipage(), i + 1) : next));
    added = rank_ - old;
    first = makevnode(getipage(), old);
    flags_ |= flag_dirty;
}

bool watpage_t::attach(pos_t & vnode, pos_t const & next) {
    // deg is not tested, so the node must not be on the available list already: its edge 0 would
    // be overwritten and the rest of the chain lost.
    checked(vnode);
    flags_ |= flag_dirty;
    std::uint32_t const i = xtinode(vnode);
    // The last record can go without shifting the index of any other node. It never joins the
    // list, so next is unused and the caller's list head stays as it was.
    if (islast(i)) {
        recs_.pop_back();
        vnode = pos_t();
        return false;
    }
    recs_[i] = availrec(next);
    return true;
}

bool watpage_t::detach(pos_t const & vnode, std::uint32_t nslots, std::uint32_t nedges, pos_t & next) {
    record_t & r = checkedref(vnode);
    if (r.deg != 0) KVN_RAISE(err_state);
    // The chain edge must be read before assign overwrites it. No predecessor is looked for: when
    // vnode is not the list head, the caller must relink the record that points to it.
    next = r.edges.empty() ? pos_t() : r.edges[0];
    r.edges.assign(std::max<std::uint32_t>(nedges, 1), pos_t());
    r.slots = variant_t();
    r.slots.setcount(nslots);
    r.name = string_t();
    r.deg = 1;
    return true;
}

// ---- slots and edges -------------------------------------------------------------------------

std::uint32_t watpage_t::insertslots(pos_t const & vnode, std::uint32_t n) {
    if (isbad(vnode)) return allones;
    record_t & r = checkedref(vnode);
    std::uint32_t const at = r.slots.getcount();
    // Testing against the room left avoids overflow in at + n: with 10 slots, n may be at most
    // 0xFFFFFFF5. For n 0 the answer is the present count.
    if (n > allones - at) KVN_RAISE(err_noroom);
    r.slots.setcount(at + n);
    return at;
}

std::uint32_t watpage_t::insertedges(pos_t const & vnode, std::uint32_t n) {
    if (isbad(vnode)) return allones;
    record_t & r = checkedref(vnode);
    std::uint32_t const at = std::uint32_t(r.edges.size());
    if (n > allones - at) KVN_RAISE(err_noroom);
    // The sum is formed in std::size_t, and the test above keeps it within 32 bits.
    r.edges.resize(std::size_t(at) + n, pos_t());
    return at;
}

bool watpage_t::removeslots(pos_t const & vnode, std::uint32_t first, std::uint32_t n) {
    // first is tested before the count is reduced by it, so the difference below cannot wrap. A
    // refusal leaves the dirty flag alone.
    if (isbad(vnode) || first >= rec(vnode).slots.getcount()) return false;
    record_t & r = checkedref(vnode);
    // n is cut to what is there: with 5 slots, first 3 and n 10 remove two.
    r.slots.removeat(first, std::min(n, r.slots.getcount() - first));
    return true;
}

bool watpage_t::removeedges(pos_t const & vnode, std::uint32_t first, std::uint32_t n) {
    if (isbad(vnode)) return false;
    std::uint32_t const count = std::uint32_t(rec(vnode).edges.size());
    if (first >= count) return false;
    std::uint32_t const take = std::min(n, count - first);
    // take equals count only when first is 0 and n covers every edge. With 4 edges, first 1 and n
    // 9 remove three and keep edge 0.
    if (take == count) return false;
    record_t & r = checkedref(vnode);
    r.edges.erase(r.edges.begin() + first, r.edges.begin() + first + take);
    return true;
}

pos_t watpage_t::findallocd(pos_t const & vnode) const noexcept {
    if (isbad(vnode)) return pos_t();
    // The search includes vnode itself, so a walk continues from nextvnode of the last answer;
    // past the last record that position is bad and the answer is nil.
    for (std::uint32_t i = xtinode(vnode); i < getcount(); ++i)
        if (recs_[i].deg != 0) return makevnode(getipage(), i);
    return pos_t();
}

std::uint32_t watpage_t::findedge(pos_t const & vnode, pos_t const & target, srtorder_t order) const {
    if (isbad(vnode)) return allones;
    curator_t const & c = curator_t::lookup(tid_pos);
    std::vector<pos_t> const & edges = rec(vnode).edges;
    for (std::uint32_t i = 0; i < edges.size(); ++i) {
        bias_t const b = c.testvalues(order, rvalue_t(edges[i]), rvalue_t(target));
        if (b.eq()) return i;
        // A default bias_t means the comparison could not decide, which ends the search rather
        // than skipping the edge.
        if (b == bias_t()) return allones;
    }
    return allones;
}

std::uint32_t watpage_t::findslot(pos_t const & vnode, std::uint32_t start, rvalue_t const & value,
                                  srtorder_t order) const {
    // The type number is checked before lookup, so a value of an unknown type is simply not found.
    if (isbad(vnode) || !curator_t::isvalid(value.gettypeid())) return allones;
    curator_t const & c = curator_t::lookup(value.gettypeid());
    variant_t const & slots = rec(vnode).slots;
    for (std::uint32_t i = start; i < slots.getcount(); ++i) {
        union_t const item = slots[i];
        // Empty slots and slots of other types are passed over, since the curator compares values
        // of its own type. To find the next match, start one past the last answer.
        if (!item.hasdata() || item.gettypeid() != value.gettypeid()) continue;
        bias_t const b = c.testvalues(order, item.getvalue(), value);
        if (b.eq()) return i;
        if (b == bias_t()) return allones;
    }
    return allones;
}

void watpage_t::swapitems(pos_t const & vnode, pos_t const & othervnode, watpage_t & otherpage) {
    // Both positions are checked before either page is marked dirty, so a bad one leaves both
    // pages as they were.
    checked(vnode);
    otherpage.checked(othervnode);
    if (&otherpage == this && vnode == othervnode) return;
    std::swap(checkedref(vnode).slots, otherpage.checkedref(othervnode).slots);
}

void watpage_t::copyitems(pos_t const & vnode, pos_t const & othervnode, watpage_t const & otherpage) {
    // Copying first raises on a bad source before this page is marked dirty, and keeps the copy
    // independent when both nodes are the same.
    variant_t const copy = otherpage.checked(othervnode).slots;
    checkedref(vnode).slots = copy;
}

// ---- flags and sizing ------------------------------------------------------------------------

void watpage_t::invalidate() {
    removeall();
    // Clearing the valid flag also sets dirty. Rank, vpage and tally stay.
    setflag(flag_valid, false);
}

void watpage_t::removeall() {
    recs_.clear();
    // clear alone keeps the vector's memory; this asks for it to be given back.
    recs_.shrink_to_fit();
    flags_ |= flag_dirty;
}

void watpage_t::setcapacity(std::uint32_t n) {
    if (n == 0) {
        removeall();
        return;
    }
    // Records past n are dropped whatever their state, and available edges that point to them are
    // not mended. rank_ does not change.
    if (recs_.size() > n) recs_.resize(n);
    recs_.reserve(n);
    flags_ |= flag_dirty;
}

void watpage_t::setct(std::uint32_t n) {
    if (n < recs_.size())
        recs_.resize(n);
    else
        while (recs_.size() < n) recs_.push_back(availrec(pos_t()));
    flags_ |= flag_dirty;
}

// ---- the stored packet ------------------------------------------------------------------------

bool watpage_t::packinto(packetbuf_t & pb) const {
    // Everything is packed into a buffer of its own and joined to pb at the end, so a failure
    // halfway adds nothing to pb.
    packetbuf_t out(pb.getorder(), true);
    if (!packword(out, getcount()) || !packword(out, flags_) || !packword(out, tally_)) return false;
    for (record_t const & r : recs_) {
        vector_t edges;
        // The upper bound is size - 1, which would wrap for an empty list.
        if (!r.edges.empty()) {
            edges.create(0, std::uint32_t(r.edges.size()) - 1, tid_pos);
            for (std::uint32_t i = 0; i < r.edges.size(); ++i) edges.seteltat(i, rvalue_t(r.edges[i]));
        }
        if (!packtyped(out, rvalue_t(xword_t(r.deg))) || !packtyped(out, rvalue_t(r.name)) ||
            !packtyped(out, rvalue_t(edges)) || !packtyped(out, rvalue_t(r.slots)))
            return false;
    }
    pb.injectbuf(out, true);
    return true;
}

bool watpage_t::unpackfrom(packetbuf_t const & pb) {
    std::uint32_t pos = 0;
    std::uint32_t count = 0;
    std::uint32_t flags = 0;
    std::uint32_t tally = 0;
    if (!readword(pb, pos, count) || !readword(pb, pos, flags) || !readword(pb, pos, tally)) return false;
    // Rank 0 sets no limit here; the size test below still bounds the count.
    if (rank_ != 0 && count > rank_) return false;
    // This precedes reserve, so a false count cannot ask for huge memory. A record takes at least
    // 24 bytes, so a count of 3 needs 72 left. The 64-bit product cannot wrap.
    if (std::uint64_t(count) * leastrecord > pb.getsize() - pos) return false;
    // Records are gathered here and moved into the page only after the last one is read, which
    // keeps the page unchanged on every false.
    std::vector<record_t> recs;
    recs.reserve(count);
    try {
        for (std::uint32_t i = 0; i < count; ++i) {
            xword_t deg;
            record_t r{0, string_t(), {}, variant_t()};
            vector_t edges;
            if (!readtyped(pb, pos, lvalue_t(deg)) || !readtyped(pb, pos, lvalue_t(r.name)) ||
                !readtyped(pb, pos, lvalue_t(edges)) || !readtyped(pb, pos, lvalue_t(r.slots)))
                return false;
            r.deg = deg;
            std::uint32_t const n = edges.getcount();
            // The element type must be tid_pos for the cast below to be valid, and every record
            // must have at least one edge.
            if (n == 0 || edges.gettypeid() != tid_pos) return false;
            r.edges.resize(n);
            for (std::uint32_t e = 0; e < n; ++e) r.edges[e] = *static_cast<pos_t const *>(edges.geteltat(e).getdata());
            // An available record holds only the next available node.
            if (r.deg == 0 && (n != 1 || r.slots.getcount() != 0)) return false;
            recs.push_back(std::move(r));
        }
    } catch (error_t const &) {
        // A type number or width in the packet that names nothing readable.
        return false;
    }
    // A cell may hold more bytes than the packet written into it.
    recs_ = std::move(recs);
    // The flags come back as stored, dirty bit included; a caller that wants a clean page calls
    // makeclean afterwards. Rank and vpage are not in the packet and keep their values.
    flags_ = flags;
    tally_ = tally;
    return true;
}

}  // namespace kvn
