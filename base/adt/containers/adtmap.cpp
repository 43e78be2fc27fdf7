// The ordered map: creation, the node store, insertion and removal with the
// splits and merges made on the way down.
#include "adt/containers/adtmap.h"

#include <algorithm>
#include <cassert>
#include <iterator>

#include "adt/types/adtsys.h"

namespace kvn {

namespace {

constexpr std::uint32_t nilword = pos_t::nilword;
constexpr std::uint32_t storeslots = 256;
// The most tuples a node taken from the store has room for at once.
constexpr std::uint32_t nodereserve = 128;

// The counts of t tuples shared over n nodes (1 to 4) by planbufs and
// assignbufs: the first takes t / n, the remainder goes one each to the
// nodes after it. Each count is divided by a constant, which takes no
// division.
inline void sharecounts(std::uint32_t t, std::uint32_t n, std::uint32_t counts[4]) noexcept {
    assert(n >= 1 && n <= 4);
    std::uint32_t q;
    switch (n) {
        case 1:
            q = t;
            break;
        case 2:
            q = t / 2;
            break;
        case 3:
            q = t / 3;
            break;
        default:
            q = t / 4;
            break;
    }
    // All four are written, without a loop: past n they are never read.
    std::uint32_t const r = t - q * n;
    counts[0] = q;
    counts[1] = q + (r >= 1 ? 1 : 0);
    counts[2] = q + (r >= 2 ? 1 : 0);
    counts[3] = q + (r >= 3 ? 1 : 0);
}

}  // namespace

map_t const & map_t::sample() {
    static map_t const empty;
    return empty;
}

map_t::map_t() noexcept
    : attributes_(0),
      nodecount_(0),
      freenode_(nilword),
      rank_(0),
      height_(unknownheight),
      storeimpl_(nullptr),
      storeslots_(0) {}

map_t::map_t(srtorder_t sort, seqorder_t seq, std::uint32_t rank) : map_t() {
    if (!createmap(sort, seq, rank)) KVN_RAISE(err_range);
}

map_t::map_t(string_t const & name, srtorder_t sort, seqorder_t seq, std::uint32_t rank) : map_t() {
    name_ = name;
    if (!createmap(sort, seq, rank)) KVN_RAISE(err_range);
}

map_t::~map_t() = default;

// ---- creation -----------------------------------------------------------------

bool map_t::createmap(srtorder_t sort, seqorder_t seq, std::uint32_t rank) {
    if (rank == 0) rank = defaultrank;
    if (rank < defaultrank || rank > maxrank) return false;
    if (sort == sod_none || hasdata()) return false;
    attributes_ = 0;
    if (sort == sod_increasing) attributes_ |= attrincreasing;
    if (seq == seq_newestfirst) attributes_ |= attrnewestfirst;
    if (seq == seq_newestlast) attributes_ |= attrnewestlast;
    rank_ = rank;
    vector_t::create(0, storeslots - 1, tid_mapnode);
    // A new block may lie where the last one did.
    storeimpl_ = nullptr;
    storeslots_ = 0;
    root_ = mapnode_t(rank, pos_t(0, 0));
    root_.setrootleaf(true, true);
    root_.validate();
    gb_ = mapnode_t(rank + 1, pos_t(0, 0));
    gb_.setroot(true);
    nodecount_ = 1;
    freenode_ = nilword;
    height_ = 0;
    leaves_.forget();
    return true;
}

bool map_t::recreatemap(srtorder_t sort, seqorder_t seq, std::uint32_t rank) {
    if (hasdata()) purgemap();
    return createmap(sort, seq, rank);
}

void map_t::purgemap() noexcept { resetstate(); }

void map_t::resetstate() noexcept {
    attributes_ = nodecount_ = rank_ = 0;
    freenode_ = nilword;
    height_ = unknownheight;
    storeimpl_ = nullptr;
    storeslots_ = 0;
    info_ = mapinfo_t();
    leaves_.forget();
    root_.invalidate();
    gb_.invalidate();
    vector_t::destroy();
}

seqorder_t map_t::getseqorder() const noexcept {
    if (attributes_ & attrnewestfirst) return seq_newestfirst;
    if (attributes_ & attrnewestlast) return seq_newestlast;
    return seq_unique;
}

// ---- the node store -------------------------------------------------------------

void map_t::bailout() { KVN_RAISE(err_range); }

void map_t::chkisvalid(pos_t const & p) const {
    if (isbadvn(p)) KVN_RAISE(err_position);
}

mapnode_t const & map_t::getnode(pos_t const & p) const {
    chkisvalid(p);
    return nodeat(p.getoffset());
}

mapnode_t & map_t::assign(pos_t const & p) {
    chkisvalid(p);
    mapnode_t & n = refnodeat(p.getoffset());
    if (p.getoffset() != 0) n.vnode_ = p;
    return n;
}

pos_t map_t::loadchildof(mapnode_t const & node, rvalue_t const & key, bias_t & bias, std::uint32_t & i) const {
    return loadchildof(node, mapprobe_t(getsortorder(), key), bias, i);
}

pos_t map_t::allocvnode() {
    leaves_.forget();
    std::uint32_t num;
    if (freenode_ == nilword) {
        num = nodecount_;
        // The store grows before each insertion by as much as one can take.
        if (num >= vector_t::getcount()) KVN_RAISE(err_noroom);
        ++nodecount_;
    } else {
        num = freenode_;
        freenode_ = nodeat(num).nextn_;
    }
    // Every split and merge runs once the store is the map's own.
    mapnode_t & n = storenode(num);
    // A node's run has room for a full node from the start (up to a bound,
    // for the largest ranks), so neither the split that fills it nor the
    // insertions after it move its tuples to a larger run.
    std::uint32_t const room = std::min(rank_ - 1, nodereserve);
    if (n.tuples_.capacity() < room) n.tuples_.reserve(room);
    n.rank_ = rank_;
    n.vnode_ = pos_t(0, num);
    n.setnilinks();
    n.flags_ = mapnode_t::validflag | mapnode_t::dirtyflag;
    return n.vnode_;
}

// A node given back lets go of its tuples at once, so the keys and data it
// held are not kept alive by a free slot. Nodes are given back only by the
// merges of a change that reached them already, so the store is the map's
// own.
void map_t::deallocvnode(pos_t const & p) {
    chkisvalid(p);
    leaves_.forget();
    std::uint32_t const num = p.getoffset();
    mapnode_t & n = storenode(num);
    n.invalidate();
    n.setnilinks();
    if (num + 1 == nodecount_) {
        --nodecount_;
        return;
    }
    n.nextn_ = freenode_;
    freenode_ = num;
}

std::uint32_t map_t::height() const {
    std::uint32_t h = 0;
    for (mapnode_t const * n = &root_; !n->isleaf(); n = &nodeat(n->prevn_)) ++h;
    return h;
}

void map_t::refitstore(std::uint64_t need) {
    // Not kept while the store grows, should it raise half way.
    storeimpl_ = nullptr;
    while (vector_t::getcount() - nodecount_ < need) {
        std::uint32_t const slots = vector_t::getcount();
        if (slots > 0x7FFFFFFFu) KVN_RAISE(err_noroom);
        vector_t::setubound(2 * slots);
    }
    storeimpl_ = getimpl();
    storeslots_ = vector_t::getcount();
}

// ---- walk state -------------------------------------------------------------------

void map_t::updatesctx(mapsctx_t & sctx, pos_t const & node, std::uint32_t i, bias_t bias) {
    ++sctx.depth;
    if (!bias.ge() && i == 0) {
        if (sctx.found) sctx.leftmost = true;
        return;
    }
    sctx.found = true;
    sctx.leftmost = false;
    sctx.node = node;
    sctx.index = bias.lt() ? i - 1 : i;
}

void map_t::setseparator(mapsctx_t const & sctx, mapnode_t const & leaf) {
    loadnode(sctx.node).updatekey(sctx.index, leaf, 0);
}

// ---- gathering and scattering -------------------------------------------------------

void map_t::gatherroot(mapgctx_t & gctx) {
    gb_.removeall();
    gb_.setrank(rank_ + 1);
    gb_.setroot(true);
    bool const leaf = root_.isleaf();
    if (!leaf) gb_.setchild(0, root_.prevn_);
    if (root_.ct_ > gb_.getroom()) KVN_RAISE(err_noroom);
    gb_.takeall(root_);
    gb_.setleaf(leaf);
    root_.removeall();
    root_.setnilinks();
    gctx.count = 0;
    gctx.inserting = true;
}

// The gather node takes its flags, links and count at once; the tuples stay
// where they are until a scatter shares them out (most often by moving a few
// across the children's borders) or fillgb moves them all.
std::uint32_t map_t::gather(mapnode_t & node, mapgctx_t & gctx, std::uint32_t i) {
    if (node.ct_ < 2) KVN_RAISE(err_state);
    if (i >= node.ct_ - 1) i = node.ct_ - 2;
    // The walk down loaded node, so the store is the map's own. Children i
    // to i + 2 are the left one of tuple i and the right ones of tuples i
    // and i + 1, all within the count.
    std::uint32_t const verid = node.getverid();
    mapnode_t * c[3];
    c[0] = &heldnode(pos_t(verid, i == 0 ? node.prevn_ : node.tailof(i - 1)));
    c[1] = &heldnode(pos_t(verid, node.tailof(i)));
    c[2] = &heldnode(pos_t(verid, node.tailof(i + 1)));
    gb_.removeall();
    gb_.setrank(rank_ + 1);
    gb_.setroot(true);
    bool const leaf = c[0]->isleaf();
    std::uint64_t const total = std::uint64_t(c[0]->ct_) + c[1]->ct_ + c[2]->ct_ + (leaf ? 0 : 2);
    // The room of the empty gather node, a root one rank above the map's.
    if (total > mapnode_t::maxctof(rank_ + 1, true)) KVN_RAISE(err_noroom);
    if (!leaf) gb_.prevn_ = c[0]->prevn_;
    gb_.ct_ = std::uint32_t(total);
    gb_.setleaf(leaf);
    gctx.count = 3;
    for (std::uint32_t k = 0; k < 3; ++k) gctx.nodes[k] = c[k];
    gctx.pending = true;
    gctx.parent = &node;
    gctx.first = i;
    return i;
}

void map_t::fillgb(mapgctx_t & gctx) {
    if (!gctx.pending) return;
    gctx.pending = false;
    bool const leaf = gb_.isleaf();
    gb_.tuples_.clear();
    gb_.ct_ = 0;
    mapnode_t * const * c = gctx.nodes;
    // The children's tuples move: scatter refills or gives back every child.
    gb_.takeall(*c[0]);
    for (std::uint32_t k = 1; k < 3; ++k) {
        if (!leaf) {
            std::uint32_t const at = gb_.append(*gctx.parent, gctx.first + k - 1);
            gb_.settail(at, c[k]->prevn_);
        }
        gb_.takeall(*c[k]);
    }
}

map_t::fillbounds_t map_t::fillbounds(mapgctx_t const & gctx, bool leaflevel) const {
    // One node takes a to b tuples and each further node s to u, counted
    // on the rank (plus one for the further nodes of an inner level); the
    // bounds of a removal are one higher.
    std::uint32_t const k = rank_;
    std::uint32_t const kx = leaflevel ? k : k + 1;
    std::uint32_t const extra = gctx.inserting ? 0 : 1;
    return {k / 2 + extra, k - 2 + extra, kx / 2 + extra, kx - 2 + extra};
}

// A node more while the tuples pass the upper bound, one fewer while they
// fall short of the lower one; the bounds grow with the number of nodes and
// the lower one never passes the upper one, so one direction is enough to
// look at. 0 where the count would have to move both ways, or past four.
std::uint32_t map_t::planbufs(mapgctx_t const & gctx, bool leaflevel, std::uint32_t counts[4]) const {
    fillbounds_t const fill = fillbounds(gctx, leaflevel);
    std::uint32_t const t = gb_.ct_;
    std::uint32_t n = gctx.count;
    if (n == 0 || t > fill.upper(n)) {
        do {
            if (n == 4) return 0;
            ++n;
        } while (t > fill.upper(n));
        if (n > 1 && t < fill.lower(n)) return 0;
    } else if (n > 1 && t < fill.lower(n)) {
        do --n;
        while (n > 1 && t < fill.lower(n));
        if (t > fill.upper(n)) return 0;
    }
    sharecounts(t, n, counts);
    return n;
}

// A node taken from the store as node n of the gathered level, linked after
// node n - 1 at the leaf level.
void map_t::takebuf(mapgctx_t & gctx, std::uint32_t n, bool leaflevel) {
    assert(n < 4);
    mapnode_t & fresh = storenode(allocvnode().getoffset());
    if (leaflevel && n > 0) {
        mapnode_t & prev = *gctx.nodes[n - 1];
        fresh.prevn_ = prev.getnumber();
        fresh.nextn_ = prev.nextn_;
        prev.nextn_ = fresh.getnumber();
    } else {
        fresh.setnilinks();
    }
    gctx.nodes[n] = &fresh;
    ++info_.nodeallocs;
}

// The last of n nodes given back, its leaf neighbour linked past it.
void map_t::givebackbuf(mapgctx_t & gctx, std::uint32_t n, bool leaflevel) {
    assert(n >= 2 && n <= 4);
    mapnode_t & last = *gctx.nodes[n - 1];
    if (leaflevel) gctx.nodes[n - 2]->nextn_ = last.nextn_;
    unassign(last);
    deallocvnode(last.getvnode());
    ++info_.nodefrees;
    gctx.nodes[n - 1] = nullptr;
}

std::uint32_t map_t::assignbufs(mapgctx_t & gctx, bool leaflevel) {
    std::uint32_t const n = planbufs(gctx, leaflevel, gctx.counts);
    if (n == 0) KVN_RAISE(err_noroom);
    for (std::uint32_t j = gctx.count; j < n; ++j) takebuf(gctx, j, leaflevel);
    for (std::uint32_t m = gctx.count; m > n; --m) givebackbuf(gctx, m, leaflevel);
    return n;
}

// The gathered sequence is the children's tuples in order, with the
// parent's separators between them at the inner level. Node j is to hold
// the tuples the scatter of a filled gather node would give it, so each
// border between two neighbours moves by the difference of the old and new
// counts before it. At the inner level the tuples cross a border through
// the parent's separator there.
template <std::uint32_t m>
void map_t::redistributeover(mapgctx_t & gctx, std::uint32_t const want[4], bool leaflevel, mapnode_t & parent,
                             std::uint32_t i) {
    // The nodes held here: the moves write through other pointers, which
    // would make the compiler read them again at each step.
    mapnode_t * c[m];
    for (std::uint32_t j = 0; j < m; ++j) {
        mapnode_t & node = *gctx.nodes[j];
        c[j] = &node;
        // Stale tuples go first; then the size is the count.
        if (node.tuples_.size() > node.ct_) [[unlikely]]
            node.tuples_.resize(node.ct_);
    }
    // The shift of each border b (between nodes b - 1 and b): the tuples
    // that cross it rightward, negative leftward.
    std::int32_t shift[m] = {};
    std::int32_t sum = 0;
    std::uint32_t pending = 0;
    for (std::uint32_t b = 1; b < m; ++b) {
        sum += std::int32_t(c[b - 1]->ct_) - std::int32_t(want[b - 1]);
        shift[b] = sum;
        if (sum != 0) ++pending;
    }
    // Every order of the moves in which each finds the tuples it takes
    // leaves the same nodes, and one always remains (a node whose incoming
    // moves are made holds all it gives). Of those, one whose receiving run
    // has the room goes first, so that a run seldom grows past a full node
    // on the way.
    for (; pending > 0; --pending) {
        std::uint32_t pick = 0;
        for (std::uint32_t b = 1; b < m; ++b) {
            std::int32_t const s = shift[b];
            if (s == 0) continue;
            std::uint32_t const k = std::uint32_t(s > 0 ? s : -s);
            mapnode_t const & from = *c[s > 0 ? b - 1 : b];
            if (from.ct_ < k) continue;
            pick = b;
            mapnode_t const & to = *c[s > 0 ? b : b - 1];
            if (to.tuples_.capacity() - to.ct_ >= k) break;
        }
        assert(pick != 0);
        std::int32_t const s = shift[pick];
        shift[pick] = 0;
        std::uint32_t const k = std::uint32_t(s > 0 ? s : -s);
        mapnode_t & l = *c[pick - 1];
        mapnode_t & r = *c[pick];
        if (leaflevel) {
            if (s > 0)
                l.tuples_.movetail(r.tuples_, k);
            else
                r.tuples_.movehead(l.tuples_, k);
        } else {
            // The separator goes down with the right node's first child and
            // the one that comes up leaves its child there.
            maptuple_t & sep = parent.refat(i + pick - 1);
            sep.tail = r.prevn_;
            if (s > 0)
                l.tuples_.rotatetail(r.tuples_, k, sep);
            else
                r.tuples_.rotatehead(l.tuples_, k, sep);
            r.prevn_ = sep.tail;
        }
        l.ct_ = std::uint32_t(l.tuples_.size());
        r.ct_ = std::uint32_t(r.tuples_.size());
    }
}

// The number of nodes is a constant in each form, so that the loops over
// the nodes and the borders unroll with the arrays held in registers. A
// pending gather is of three nodes, and a scatter in place takes one more
// at most.
void map_t::redistribute(mapgctx_t & gctx, std::uint32_t n, std::uint32_t const want[4], bool leaflevel,
                         mapnode_t & parent, std::uint32_t i) {
    assert(gctx.count == 3 && n <= 4);
    if (n == 4)
        redistributeover<4>(gctx, want, leaflevel, parent, i);
    else
        redistributeover<3>(gctx, want, leaflevel, parent, i);
}

// A pending gather of three children is shared out in place, unless an
// inner level would change by more than one node or split where its parent
// has no room (rare: then the gather node is filled and shared out as a
// whole, and assignbufs raises where it finds no count of nodes).
void map_t::scatter(mapnode_t & parent, std::uint32_t i, mapgctx_t & gctx) {
    if (gctx.pending) {
        bool const leaf = gb_.isleaf();
        // The counts assignbufs would choose, which the nodes keep.
        std::uint32_t const n = planbufs(gctx, leaf, gctx.counts);
        std::uint32_t const count = gctx.count;
        // An inner level in place keeps its nodes, merges two of them, or
        // splits the last one where the parent has room for one more
        // separator.
        bool const inplace = leaf || n == count || n + 1 == count ||
                             (n == count + 1 && parent.hasroom(1) && gctx.nodes[count - 1]->ct_ != 0);
        if (n != 0 && inplace) {
            scatterinplace(parent, i, gctx, n);
            return;
        }
        fillgb(gctx);
    }
    scatterfilled(parent, i, gctx);
}

void map_t::scatterinplace(mapnode_t & parent, std::uint32_t i, mapgctx_t & gctx, std::uint32_t n) {
    bool const leaf = gb_.isleaf();
    std::uint32_t const count = gctx.count;
    // The nodes assignbufs would take or give back, one at a time as it
    // does, without its choice made again.
    for (std::uint32_t j = count; j < n; ++j) {
        takebuf(gctx, j, leaf);
        gctx.nodes[j]->tuples_.clear();
        gctx.nodes[j]->ct_ = 0;
    }
    if (!leaf && n > count) splitoff(parent, i, gctx);
    // A node's count, less its separator above it at an inner level; the
    // last node of a merge at an inner level takes the separator after it
    // as well, once the node after it is emptied.
    bool const merging = !leaf && n < count;
    std::uint32_t want[4] = {gctx.counts[0], 0, 0, 0};
    std::uint32_t const sep = leaf ? 0 : 1;
    for (std::uint32_t j = 1; j < n; ++j) want[j] = gctx.counts[j] - sep;
    if (merging) --want[n - 1];
    redistribute(gctx, n, want, leaf, parent, i);
    if (merging) mergeinto(parent, i, gctx, n);
    for (std::uint32_t m = count; m > n; --m) givebackbuf(gctx, m, leaf);
    gctx.pending = false;
    // An inner level refitted its parent already, in splitoff or mergeinto.
    if (n != count && leaf) refitparent(parent, i, gctx, n, leaf);
    // Each node holds its tuples already; its separator is its first key at
    // the leaf level, and at an inner level the parent's tuple that its
    // tuples passed through, which keeps its key.
    for (std::uint32_t j = 0; j < n; ++j) {
        mapnode_t const & node = *gctx.nodes[j];
        std::uint32_t const num = node.getnumber();
        if (j == 0) {
            parent.setchild(i, num);
        } else if (leaf) {
            parent.setseparator(i + j - 1, node.at(0), num);
        } else {
            maptuple_t & sep = parent.refat(i + j - 1);
            if (sep.data.getcount() != 0) sep.data.clear();
            parent.settail(i + j - 1, num);
        }
    }
    endscatter(parent, gctx, n, leaf);
}

void map_t::splitoff(mapnode_t & parent, std::uint32_t i, mapgctx_t const & gctx) {
    std::uint32_t const count = gctx.count;
    mapnode_t & last = *gctx.nodes[count - 1];
    mapnode_t & fresh = *gctx.nodes[count];
    assert(!gb_.isleaf() && last.ct_ != 0 && fresh.ct_ == 0);
    std::uint32_t const k = i + count - 1;
    parent.insertat(k, 1);
    if (last.tuples_.size() > last.ct_) last.tuples_.resize(last.ct_);
    parent.refat(k) = std::move(last.tuples_.back());
    last.tuples_.pop_back();
    --last.ct_;
    fresh.prevn_ = parent.tailof(k);
}

void map_t::mergeinto(mapnode_t & parent, std::uint32_t i, mapgctx_t const & gctx, std::uint32_t n) {
    assert(gctx.count == n + 1 && !gb_.isleaf());
    mapnode_t & last = *gctx.nodes[n - 1];
    mapnode_t const & gone = *gctx.nodes[n];
    assert(gone.ct_ == 0);
    std::uint32_t const k = i + n - 1;
    if (parent.tuples_.size() > parent.ct_) parent.tuples_.resize(parent.ct_);
    parent.refat(k).tail = gone.prevn_;
    parent.tuples_.moveone(last.tuples_, k);
    ++last.ct_;
    parent.setct(parent.ct_ - 1);
}

void map_t::scatterfilled(mapnode_t & parent, std::uint32_t i, mapgctx_t & gctx) {
    bool const leaf = gb_.isleaf();
    std::uint32_t const n = assignbufs(gctx, leaf);
    if (n != gctx.count) refitparent(parent, i, gctx, n, leaf);
    std::uint32_t g = 0;
    for (std::uint32_t j = 0; j < n; ++j) {
        mapnode_t & node = *gctx.nodes[j];
        std::uint32_t take = gctx.counts[j];
        if (leaf) {
            if (j >= 1) {
                // A separator needs only the key: an inner node's data
                // are never read.
                parent.setseparator(i + j - 1, gb_.at(g), node.getnumber());
            } else {
                parent.setchild(i, node.getnumber());
            }
        } else if (j >= 1) {
            node.setchild(0, gb_.tailof(g));
            parent.setseparator(i + j - 1, std::move(gb_.refat(g)), node.getnumber());
            ++g;
            --take;
        } else {
            node.setchild(0, gb_.prevn_);
            parent.setchild(i, node.getnumber());
        }
        node.takefrom(gb_, g, take);
        g += take;
    }
    endscatter(parent, gctx, n, leaf);
}

void map_t::refitparent(mapnode_t & parent, std::uint32_t i, mapgctx_t const & gctx, std::uint32_t n, bool leaflevel) {
    std::uint32_t const count = gctx.count;
    assert(n != count);
    if (leaflevel) {
        mapnode_t const & last = *gctx.nodes[n - 1];
        if (last.nextn_ != 0) {
            mapnode_t & after = storenode(last.nextn_);
            after.prevn_ = last.getnumber();
            after.validate();
        }
    }
    if (count == 0) {
        if (n > 1) parent.insertat(0, n - 1);
    } else if (n < count) {
        parent.remove(i, count - n);
    } else {
        parent.insertat(i, n - count);
    }
}

void map_t::endscatter(mapnode_t & parent, mapgctx_t & gctx, std::uint32_t n, bool leaflevel) {
    for (std::uint32_t j = 0; j < n; ++j) gctx.nodes[j]->setbelowroot(leaflevel);
    gctx.count = n;
    parent.setleaf(false);
    parent.validate();
    gb_.invalidate();
}

void map_t::scatterroot(mapgctx_t & gctx) {
    bool const leaf = gb_.isleaf();
    root_.removeall();
    if (gb_.ct_ > root_.getroom()) KVN_RAISE(err_noroom);
    root_.takeall(gb_);
    if (!leaf) root_.setchild(0, gb_.prevn_);
    root_.setleaf(leaf);
    if (leaf) root_.setnilinks();
    // Given back from the highest number down, so the store's count falls
    // as far as it can.
    std::sort(gctx.nodes, gctx.nodes + 3,
              [](mapnode_t const * x, mapnode_t const * y) { return x->getnumber() > y->getnumber(); });
    for (std::uint32_t k = 0; k < 3; ++k) {
        unassign(*gctx.nodes[k]);
        deallocvnode(gctx.nodes[k]->getvnode());
    }
    info_.nodefrees += 3;
    if (info_.depth > 0) --info_.depth;
    if (height_ != unknownheight) --height_;
    gb_.invalidate();
}

// ---- insertion ------------------------------------------------------------------------

// The root split when it is full, before the walk down: the root is the
// only node the walk does not split on the way.
void map_t::splitroot() {
    claimstore();
    mapgctx_t gctx;
    // Unknown until the split is made, should it raise half way.
    std::uint32_t const h = height_;
    height_ = unknownheight;
    gatherroot(gctx);
    scatter(root_, 0, gctx);
    height_ = h + 1;
    ++info_.depth;
    ++info_.maxdepth;
}

inline bool map_t::preinsert() {
    if (!hasdata()) return false;
    fitstore();
    if (root_.isfull()) [[unlikely]]
        splitroot();
    return true;
}

// One step of the walk down, in line in the walk's loop: the child the key
// leads to, split first (out of line) when it is full.
inline mapnode_t * map_t::insertwalk(mapnode_t & node, mapprobe_t const & probe, mapsctx_t & sctx) {
    bias_t b;
    std::uint32_t i = 0;
    // insertany claimed the store for the whole walk down.
    mapnode_t * const child = &heldnode(loadchildof(node, probe, b, i));
    if (child->isfull()) [[unlikely]]
        return splitchild(node, probe, sctx, i);
    updatesctx(sctx, node.getvnode(), i, b);
    return child;
}

// The whole walk down for a key of a plain integer type, in one order
// (flip: decreasing): the node's search made in line at every level, with
// the probes of bsearch.
template <bool flip>
inline mapnode_t * map_t::numericwalk(mapnode_t & root, mapprobe_t const & probe, mapsctx_t & sctx) {
    assert(probe.numeric && probe.flip == flip);
    mapnode_t * node = &root;
    while (!node->isleaf()) {
        std::uint32_t i = 0;
        bias_t const b = node->ct_ == 0 ? bias_t(cmp_lt) : bias_t(node->nsearchin<flip>(probe.type, probe.number, i));
        mapnode_t * const child = &heldnode(pos_t(node->getverid(), node->childnumof(b, i)));
        if (child->isfull()) [[unlikely]] {
            node = splitchild(*node, probe, sctx, i);
            continue;
        }
        updatesctx(sctx, node->getvnode(), i, b);
        node = child;
    }
    return node;
}

// In line in the insertion's split and the removal's walk.
[[gnu::always_inline]] inline mapnode_t * map_t::childafter(mapnode_t & node, mapprobe_t const & probe,
                                                            mapsctx_t & sctx, mapgctx_t const & gctx,
                                                            std::uint32_t first, bool counted) {
    if (probe.numeric) {
        // Only the child's place is needed now. Child k is right of tuple
        // k - 1, as an equal key there leads, or left of tuple 0 for k 0.
        std::uint32_t k;
        if (counted) {
            // The key led to one of the gathered children, and the scatter
            // changed no separator outside them, so it leads to one of the
            // scattered nodes: the one after each new separator between
            // them that the key is not before.
            std::uint32_t const between = gctx.count - 1;
            k = first + (probe.flip ? node.nrightof<true>(probe.type, probe.number, first, between)
                                    : node.nrightof<false>(probe.type, probe.number, first, between));
            assert(k == (probe.flip ? node.nsearchto<true, false>(probe.type, probe.number)
                                    : node.nsearchto<false, false>(probe.type, probe.number)));
        } else {
            k = probe.flip ? node.nsearchto<true, false>(probe.type, probe.number)
                           : node.nsearchto<false, false>(probe.type, probe.number);
        }
        // The scattered nodes are the children from first on.
        mapnode_t * const child = k - first < gctx.count
                                      ? gctx.nodes[k - first]
                                      : &heldnode(pos_t(node.getverid(), k == 0 ? node.prevn_ : node.tailof(k - 1)));
        updatesctx(sctx, node.getvnode(), k == 0 ? 0 : k - 1, bias_t(k == 0 ? cmp_lt : cmp_eq));
        return child;
    }
    bias_t b;
    std::uint32_t i = 0;
    mapnode_t * const child = &heldnode(loadchildof(node, probe, b, i));
    updatesctx(sctx, node.getvnode(), i, b);
    return child;
}

mapnode_t * map_t::splitchild(mapnode_t & node, mapprobe_t const & probe, mapsctx_t & sctx, std::uint32_t i) {
    mapgctx_t gctx;
    gctx.inserting = true;
    std::uint32_t const first = gather(node, gctx, i);
    scatter(node, first, gctx);
    return childafter(node, probe, sctx, gctx, first, false);
}

// In line in insertany, which reaches it once for each insertion.
[[gnu::always_inline]] inline bool map_t::insertleaf(mapnode_t & leaf, mapprobe_t const * probe, rvalue_t const & key,
                                                     rvalue_t const * datum, bool replace, mapsctx_t const & sctx) {
    info_.depth = sctx.depth;
    info_.maxdepth = std::max(info_.maxdepth, sctx.depth);
    std::uint32_t i = 0;
    if (!leaf.isempty()) {
        assert(probe != nullptr);
        bias_t const b = leaf.bsearch(*probe, i);
        if (b.nd()) return false;
        if (b.eq()) {
            std::uint32_t const n = leaf.getndata(i);
            if (datum == nullptr) {
                if (replace && n != 0) {
                    std::uint32_t gone = 0;
                    leaf.purgedata(i, gone);
                    ++info_.dataedits;
                    info_.datacount -= gone;
                }
                return true;
            }
            if (!leaf.insertdata(i, *datum, getseqorder(), replace)) return false;
            ++info_.dataedits;
            info_.datacount += leaf.getndata(i) - n;
            return true;
        }
        if (b.gt()) ++i;
    }
    // The probe's number is the key's, so the new tuple takes it as it is.
    leaf.openat(i, key, datum, probe);
    if (sctx.leftmost && i == 0) setseparator(sctx, leaf);
    ++info_.keyadds;
    if (datum != nullptr) ++info_.datacount;
    return true;
}

bool map_t::insertany(rvalue_t const & key, rvalue_t const * datum, bool replace) {
    if (!preinsert()) return false;
    mapsctx_t sctx;
    // An empty root leaf is not searched, so its key is not made ready
    // (nor its type looked up); any other insertion searches every level
    // with one probe.
    if (root_.isleaf() && root_.isempty()) return insertleaf(root_, nullptr, key, datum, replace, sctx);
    mapprobe_t const probe(getsortorder(), key);
    mapnode_t * node = &root_;
    // The store made the map's own once, before the first node is reached;
    // fitstore grew it already, so no node moves during the walk.
    if (!node->isleaf()) {
        claimstore();
        if (!probe.numeric) {
            while (!node->isleaf()) node = insertwalk(*node, probe, sctx);
        } else if (probe.flip) {
            node = numericwalk<true>(*node, probe, sctx);
        } else {
            node = numericwalk<false>(*node, probe, sctx);
        }
    }
    return insertleaf(*node, &probe, key, datum, replace, sctx);
}

bool map_t::insertkey(rvalue_t const & key, bool replace) { return insertany(key, nullptr, replace); }

bool map_t::insert(rvalue_t const & key, rvalue_t const & datum, bool replace) {
    return insertany(key, &datum, replace);
}

// ---- building at once -----------------------------------------------------------------

bool map_t::buildinorder(union_t * keys, union_t * data, std::uint32_t n) {
    if (!hasdata() || !root_.isleaf() || root_.ct_ != 0 || getkeycount() != 0) return false;
    srtorder_t const order = getsortorder();
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!keys[i].hasdata()) return false;
        if (i > 0 && !mapnode_t::bcompare(order, keys[i - 1].getvalue(), keys[i].getvalue()).lt()) return false;
    }
    if (n == 0) return true;
    // The node counts of the levels below the root, the leaves first: as
    // few nodes as hold the level, until the root holds the level above.
    // Shared evenly, a level of more than the root holds fills each node
    // past its minimum.
    std::uint32_t const most = mapnode_t::maxctof(rank_, false);
    std::uint32_t const rootmost = mapnode_t::maxctof(rank_, true);
    std::vector<std::uint32_t> levels;
    if (n > rootmost) {
        std::uint32_t m = std::uint32_t((std::uint64_t(n) + most - 1) / most);
        levels.push_back(m);
        while (m > rootmost + 1) {
            m = std::uint32_t((std::uint64_t(m) + most) / (most + 1));
            levels.push_back(m);
        }
    }
    std::uint64_t total = 0;
    for (std::uint32_t m : levels) total += m;
    // What may raise comes first: the store's growth, the nodes and the room
    // of their runs. Nodes taken are given back should any of it raise, so
    // the map is left as it was.
    std::uint32_t const h = std::uint32_t(levels.size());
    claimstore();
    refitstore(total + storeneed(h));
    root_.setnilinks();
    std::vector<mapnode_t *> nodes;
    nodes.reserve(std::size_t(total));
    // The first key under each node of the level being linked.
    std::uint32_t const leaves = h == 0 ? 1 : levels.front();
    std::vector<maptuple_t const *> first;
    first.reserve(h == 0 ? 0 : leaves);
    // The count of tuples node j of a level of m nodes holds, t shared.
    auto const share = [](std::uint64_t t, std::uint32_t m, std::uint32_t j) {
        return std::uint32_t(t / m + (j < t % m ? 1 : 0));
    };
    try {
        root_.tuples_.clear();
        root_.tuples_.reserve(h == 0 ? n : levels.back() - 1);
        // A leaf holds its share of the keys, an inner node one tuple fewer
        // than its share of the children.
        std::uint64_t t = n;
        for (std::uint32_t level = 0; level < h; ++level) {
            std::uint32_t const m = levels[level];
            for (std::uint32_t j = 0; j < m; ++j) {
                mapnode_t & node = storenode(allocvnode().getoffset());
                nodes.push_back(&node);
                node.tuples_.clear();
                node.tuples_.reserve(share(t, m, j) - (level == 0 ? 0 : 1));
            }
            t = m;
        }
    } catch (...) {
        for (auto p = nodes.rbegin(); p != nodes.rend(); ++p) deallocvnode((*p)->getvnode());
        throw;
    }
    // The leaves (the root when it is the only one) take the keys; from
    // here on nothing raises.
    std::uint32_t datacount = 0;
    std::uint32_t next = 0;
    for (std::uint32_t j = 0; j < leaves; ++j) {
        mapnode_t & leaf = h == 0 ? root_ : *nodes[j];
        std::uint32_t const count = h == 0 ? n : share(n, leaves, j);
        for (std::uint32_t k = 0; k < count; ++k, ++next) {
            maptuple_t & tuple = *leaf.tuples_.emplace(leaf.tuples_.end());
            tuple.setkey(std::move(keys[next]));
            if (data != nullptr && data[next].hasdata()) {
                mapvalue_t datum;
                datum.set(std::move(data[next]));
                tuple.data.insertat(0, std::move(datum));
                ++datacount;
            }
        }
        leaf.setct(count);
        if (h == 0) break;
        leaf.setbelowroot(true);
        leaf.prevn_ = j == 0 ? 0 : nodes[j - 1]->getnumber();
        leaf.nextn_ = j + 1 == leaves ? 0 : nodes[j + 1]->getnumber();
    }
    // Each level above takes the one below as children, a separator before
    // each but the first: the first key under that child, as a split that
    // made the child would have left it.
    if (h > 0)
        for (std::uint32_t j = 0; j < leaves; ++j) first.push_back(&nodes[j]->at(0));
    std::size_t below = 0;
    for (std::uint32_t level = 0; level < h; ++level) {
        std::uint32_t const children = levels[level];
        bool const top = level + 1 == h;
        std::uint32_t const parents = top ? 1 : levels[level + 1];
        std::size_t const above = below + children;
        std::uint32_t c = 0;
        for (std::uint32_t j = 0; j < parents; ++j) {
            mapnode_t & parent = top ? root_ : *nodes[above + j];
            std::uint32_t const count = top ? children : share(children, parents, j);
            first[j] = first[c];
            parent.setchild(0, nodes[below + c]->getnumber());
            for (std::uint32_t k = 1; k < count; ++k) {
                parent.tuples_.emplace(parent.tuples_.end());
                parent.setseparator(k - 1, *first[c + k], nodes[below + c + k]->getnumber());
            }
            parent.setct(count - 1);
            if (top)
                parent.setleaf(false);
            else
                parent.setbelowroot(false);
            c += count;
        }
        first.resize(parents);
        below = above;
    }
    info_.keyadds += n;
    info_.datacount += datacount;
    info_.nodeallocs += std::uint32_t(total);
    info_.depth = h;
    info_.maxdepth = std::max(info_.maxdepth, h);
    height_ = h;
    return true;
}

// ---- removal --------------------------------------------------------------------------

mapnode_t * map_t::removewalk(mapnode_t & node, mapprobe_t const & probe, mapsctx_t & sctx, std::uint32_t sparse) {
    bias_t b;
    std::uint32_t i = 0;
    mapnode_t * child;
    if (probe.numeric && node.ct_ != 0) {
        b = bias_t(probe.flip ? node.nsearchin<true>(probe.type, probe.number, i)
                              : node.nsearchin<false>(probe.type, probe.number, i));
        child = &heldnode(pos_t(node.getverid(), node.childnumof(b, i)));
    } else {
        child = &heldnode(loadchildof(node, probe, b, i));
    }
    // A node below the root is of the map's rank (as checkstructure holds
    // for a map read from bytes), so it is sparse by the map's bound.
    assert(child->rank_ == rank_ && !child->isroot());
    assert(sparse == sparsefill());
    if (child->ct_ <= sparse) {
        mapgctx_t gctx;
        gctx.inserting = false;
        std::uint32_t const first = gather(node, gctx, i);
        if (&node == &root_ && root_.ct_ == 2 && gb_.ct_ < (3 * root_.getmaxct()) / 4 + 2) {
            fillgb(gctx);
            scatterroot(gctx);
            return &root_;
        }
        scatter(node, first, gctx);
        return childafter(node, probe, sctx, gctx, first, true);
    }
    updatesctx(sctx, node.getvnode(), i, b);
    return child;
}

bool map_t::removeany(rvalue_t const & key, removal_t how) {
    if (!hasdata() || root_.isempty()) return false;
    mapsctx_t sctx;
    mapnode_t * node = &root_;
    // The key made ready for the searches once for the whole walk down.
    mapprobe_t const probe(getsortorder(), key);
    if (!node->isleaf()) claimstore();
    std::uint32_t const sparse = sparsefill();
    while (!node->isleaf()) node = removewalk(*node, probe, sctx, sparse);
    std::uint32_t i = 0;
    if (!node->bsearch(probe, i).eq()) return false;
    std::uint32_t n = 0;
    bool keygone = true;
    std::uint32_t removed;
    if (how == removal_t::key) {
        node->release(i, n);
        removed = n;
    } else {
        node->release(i, how == removal_t::first, keygone, n);
        removed = keygone ? n : 1;
    }
    if (keygone && sctx.leftmost && i == 0 && !node->isempty()) setseparator(sctx, *node);
    if (keygone) ++info_.keyremoves;
    info_.datacount -= removed;
    return true;
}

bool map_t::removekey(rvalue_t const & key) { return removeany(key, removal_t::key); }
bool map_t::removefirst(rvalue_t const & key) { return removeany(key, removal_t::first); }
bool map_t::removelast(rvalue_t const & key) { return removeany(key, removal_t::last); }

bool map_t::removeall() {
    if (!hasdata()) return true;
    for (;;) {
        union_t key;
        if (keyfirst(key).isnil()) return true;
        if (!removekey(key.getvalue())) return false;
    }
}

bool map_t::removeat(pospos_t & cursor, keyopt_t opt) {
    pospos_t const c = cursor;
    cursor.nilify();
    if (!hasdata() || isbadvn(c.gethi())) return false;
    std::uint32_t const num = c.gethi().getoffset();
    if (!nodeat(num).isvalid()) return false;
    pos_t const slot = c.getlo();
    union_t key;
    if (nodeat(num).querypurge(slot, opt, key)) return key.hasdata() && removekey(key.getvalue());
    bool removed = false, counted = false, changed = false;
    if (!refnodeat(num).deletedata(slot, opt, removed, counted, changed)) return false;
    if (removed) ++info_.dataedits;
    if (counted) ++info_.keyremoves;
    if (changed) --info_.datacount;
    return true;
}

// ---- changes without splits or merges ----------------------------------------------------

mapnode_t * map_t::findkeyref(rvalue_t const & key, std::uint32_t & i) {
    if (!hasdata() || root_.isempty()) return nullptr;
    mapprobe_t const probe(getsortorder(), key);
    mapnode_t * node = &root_;
    while (!node->isleaf()) {
        bias_t b;
        std::uint32_t k = 0;
        node = &loadnode(loadchildof(*node, probe, b, k));
    }
    return node->bsearch(probe, i).eq() ? node : nullptr;
}

bool map_t::prune(rvalue_t const & key) {
    std::uint32_t i = 0;
    mapnode_t * const leaf = findkeyref(key, i);
    if (leaf == nullptr) return false;
    std::uint32_t n = 0;
    leaf->purgedata(i, n);
    ++info_.dataedits;
    info_.datacount -= n;
    return true;
}

bool map_t::update(rvalue_t const & key, rvalue_t const & datum) {
    std::uint32_t i = 0;
    mapnode_t * const leaf = findkeyref(key, i);
    if (leaf == nullptr) return false;
    std::uint32_t n = 0;
    leaf->updatedata(i, datum, n);
    ++info_.dataedits;
    info_.datacount += 1 - n;
    return true;
}

bool map_t::replace(pospos_t const & cursor, rvalue_t const & datum) {
    if (!hasdata() || isbadvn(cursor.gethi())) return false;
    std::uint32_t const num = cursor.gethi().getoffset();
    if (!nodeat(num).hascursor(cursor.getlo())) return false;
    if (!refnodeat(num).replacedata(cursor.getlo(), datum)) return false;
    ++info_.dataedits;
    return true;
}

}  // namespace kvn
