// The node cache: the ring and its victim, the index of the nodes in use,
// assignment with write-back of the node recycled, and the version-wide
// flush, write-back and discard.
#include "pod/podtbc.h"

#include <algorithm>

#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "pod/poddbs.h"
#include "pod/podtbd.h"

namespace kvn {

namespace {

// The ring's list nodes come in pages of at most this many.
constexpr std::uint32_t ringpage = 512;
// The index starts with this many slots and doubles at half load.
constexpr std::size_t firstindex = 64;

}  // namespace

tblcache_t const & tblcache_t::sample() {
    static tblcache_t const empty;
    return empty;
}

tblcache_t::tblcache_t() noexcept
    : victim_(),
      budget_(0),
      types_{tid_tblnode, tid_none, tid_none},
      gb_(),
      root_(),
      rank_(0),
      ringsize_(0),
      epoch_(0),
      index_(),
      indexed_(0) {}

tblcache_t::tblcache_t(tblcache_t const & other) : tblcache_t() { copyfrom(other); }

tblcache_t & tblcache_t::operator=(tblcache_t const & other) {
    if (this == &other) return *this;
    tbntids_t const kept = types_;
    copyfrom(other);
    types_ = kept;
    return *this;
}

tblcache_t::~tblcache_t() = default;

void tblcache_t::copyfrom(tblcache_t const & other) {
    clear();
    budget_ = other.budget_;
    types_ = other.types_;
    rank_ = other.rank_;
    epoch_ = other.epoch_;
    if (other.root_.isnotnil()) root_ = tblnode_p(other.root_.getobj(), false);
    if (other.gb_.isnotnil()) gb_ = tblnode_p(other.gb_.getobj(), false);
    if (!other.ispopulated()) return;
    ringsize_ = other.ringsize_;
    dlist_t::create(tid_tblnode_p, 1, std::min(ringsize_, ringpage), false);
    addtail(ringsize_);
    pos_t mine = gethead();
    bool inuse = true;
    for (pos_t theirs = other.gethead(); theirs.isnotnil(); theirs = other.peepnext(theirs, true)) {
        tblnode_p const & h = *static_cast<tblnode_p const *>(other.getslotof(theirs, 0));
        if (h.isnotnil()) {
            tblnode_p & copy = handleat(mine);
            copy = tblnode_p(h.getobj(), false);
            entry_t const * e = other.findentry(h.getobj().getvnode());
            if (inuse && e != nullptr && e->node == h.getobjhdl())
                addentry(copy.getobj().getvnode(), mine, copy.getobjptr());
        }
        if (theirs == other.victim_) {
            victim_ = mine;
            inuse = false;
        }
        mine = peepnext(mine, true);
    }
}

// ---- building ---------------------------------------------------------------------------

tblnode_p tblcache_t::makenode(typeid_t t, std::uint32_t rank) {
    tblnode_p node(curator_t::lookup(t).makeinstance(false));
    node->setrank(rank);
    return node;
}

void tblcache_t::populate(std::uint32_t rank, std::uint32_t size) {
    depopulate();
    rank_ = rank;
    gb_ = makenode(types_.nodetid, rank + 1);
    gb_->setroot(true);
    ringsize_ = std::clamp(size, minring, maxring);
    dlist_t::create(tid_tblnode_p, 1, std::min(ringsize_, ringpage), false);
    addhead(ringsize_);
    victim_ = gethead();
    index_.assign(firstindex, entry_t{nokey, pos_t(), nullptr, 0});
    indexed_ = 0;
}

void tblcache_t::depopulate() {
    dlist_t::destroy();
    gb_.deinit();
    victim_ = pos_t();
    ringsize_ = 0;
    index_.clear();
    indexed_ = 0;
}

void tblcache_t::clear() {
    depopulate();
    root_.deinit();
    budget_ = 0;
}

bool tblcache_t::initassign(std::uint32_t n) noexcept {
    budget_ = n;
    ++epoch_;
    return true;
}

// ---- the root ---------------------------------------------------------------------------

void tblcache_t::cinit(std::uint32_t rank, tbntids_t const & types, pos_t const & vnode) {
    types_ = types;
    if (types_.nodetid == tid_none) types_.nodetid = tid_tblnode;
    root_ = makenode(types_.nodetid, rank);
    tblnode_t & root = root_.getobjref();
    root.setrootleaf(true, true);
    root.setvnode(vnode);
    root.validate();
}

bool tblcache_t::oinit(std::uint32_t rank, tbntids_t const & types, pos_t const & vnode, dbase_t & db, tbldir_t & dir) {
    types_ = types;
    if (types_.nodetid == tid_none) types_.nodetid = tid_tblnode;
    root_ = makenode(types_.nodetid, rank);
    tblnode_t & root = root_.getobjref();
    root.setrootleaf(true, true);
    root.setvnode(vnode);
    if (!dir.readnode(types_.keytid, types_.datatid, root, db)) return false;
    // The root of every version is index 0, whatever its packet says.
    if (!root.isroot()) {
        root.invalidate();
        return false;
    }
    root.validate();
    root.makeclean();
    return true;
}

bool tblcache_t::isroot(pos_t const & vnode) const noexcept {
    return root_.isnotnil() && root_.getobjhdl()->getvnode() == vnode;
}

// ---- the index --------------------------------------------------------------------------

std::size_t tblcache_t::slotof(ucard_t key) const noexcept {
    ucard_t x = key * 0x9E3779B97F4A7C15ull;
    x ^= x >> 29;
    return std::size_t(x) & (index_.size() - 1);
}

tblcache_t::entry_t const * tblcache_t::findentry(pos_t const & vnode) const {
    if (index_.empty()) return nullptr;
    ucard_t const key = vnode.getascard();
    for (std::size_t i = slotof(key);; i = (i + 1) & (index_.size() - 1)) {
        entry_t const & e = index_[i];
        if (e.key == key) return &e;
        if (e.key == nokey) return nullptr;
    }
}

tblcache_t::entry_t * tblcache_t::findentry(pos_t const & vnode) {
    return const_cast<entry_t *>(static_cast<tblcache_t const *>(this)->findentry(vnode));
}

void tblcache_t::growindex() {
    std::vector<entry_t> old(index_.size() * 2, entry_t{nokey, pos_t(), nullptr, 0});
    old.swap(index_);
    indexed_ = 0;
    for (entry_t const & e : old)
        if (e.key != nokey) {
            std::size_t i = slotof(e.key);
            while (index_[i].key != nokey) i = (i + 1) & (index_.size() - 1);
            index_[i] = e;
            ++indexed_;
        }
}

void tblcache_t::addentry(pos_t const & vnode, pos_t const & place, tblnode_t * node) {
    if (index_.empty()) index_.assign(firstindex, entry_t{nokey, pos_t(), nullptr, 0});
    if (std::size_t(indexed_ + 1) * 2 > index_.size()) growindex();
    ucard_t const key = vnode.getascard();
    std::size_t i = slotof(key);
    while (index_[i].key != nokey && index_[i].key != key) i = (i + 1) & (index_.size() - 1);
    if (index_[i].key == nokey) ++indexed_;
    index_[i] = entry_t{key, place, node, epoch_};
}

void tblcache_t::dropentry(pos_t const & vnode) {
    if (index_.empty()) return;
    ucard_t const key = vnode.getascard();
    std::size_t const mask = index_.size() - 1;
    std::size_t i = slotof(key);
    while (index_[i].key != key) {
        if (index_[i].key == nokey) return;
        i = (i + 1) & mask;
    }
    // Backward shift: the entries after the hole that belong before it move
    // up, so every probe run stays unbroken.
    std::size_t hole = i;
    for (std::size_t j = (i + 1) & mask; index_[j].key != nokey; j = (j + 1) & mask) {
        std::size_t const home = slotof(index_[j].key);
        bool const between = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (between) continue;
        index_[hole] = index_[j];
        hole = j;
    }
    index_[hole] = entry_t{nokey, pos_t(), nullptr, 0};
    --indexed_;
}

// ---- ring nodes ---------------------------------------------------------------------------

tblnode_p & tblcache_t::handleat(pos_t const & position) {
    return *static_cast<tblnode_p *>(getrefslotof(position, 0));
}

tblnode_t & tblcache_t::getnodeat(pos_t const & position) {
    tblnode_p & h = handleat(position);
    if (h.isnil()) {
        h = makenode(types_.nodetid, rank_);
        return h.getobjref();
    }
    if (h.getrefc() != 1) KVN_RAISE(err_shared);
    return h.getobjref();
}

void tblcache_t::stepvictim() {
    if (victim_ == gettail())
        victim_ = peepprev(victim_, true);
    else
        victim_ = peepnext(victim_, true);
}

bool tblcache_t::release(pos_t const place, tblnode_t & node) {
    if (entry_t const * e = findentry(node.getvnode()); e != nullptr && e->node == &node) dropentry(node.getvnode());
    node.invalidate();
    if (place == victim_) return true;
    return totail(place);
}

tblnode_t & tblcache_t::assign(pos_t const & vnode, bool fresh, dbase_t & db, tbldir_t & dir) {
    if (isroot(vnode)) return root_.getobjref();
    if (budget_ == 0) KVN_RAISE(err_noroom);
    --budget_;
    if (!ispopulated()) KVN_RAISE(err_noroom);

    pos_t place;
    tblnode_t * node = nullptr;
    if (entry_t * e = findentry(vnode)) {
        if (!fresh) {
            place = e->place;
            node = e->node;
            e->epoch = epoch_;
        } else if (!release(e->place, *e->node)) {
            // A node new to the caller must not meet a stale one of the same
            // position: that one is dropped, unwritten.
            KVN_RAISE(err_range);
        }
    }
    if (node == nullptr) {
        place = victim_;
        node = &getnodeat(place);
        pos_t const old = node->getvnode();
        // A free node keeps the vnode it last had, which another node may
        // hold by now: only the node's own entry counts.
        entry_t const * e = old.isnotnil() ? findentry(old) : nullptr;
        if (e != nullptr && e->node == node) {
            // A node this step already holds is never recycled under it.
            if (e->epoch == epoch_) KVN_RAISE(err_noroom);
            if (node->isvalid() && !dir.writenode(types_.keytid, types_.datatid, *node, db)) KVN_RAISE(err_range);
            dropentry(old);
        }
        node->invalidate();
        node->setvnode(vnode);
        addentry(vnode, place, node);
    }
    if (place == victim_) stepvictim();
    if (place != gethead() && !tohead(place)) KVN_RAISE(err_range);
    return *node;
}

void tblcache_t::unassign(tblnode_t & node) {
    entry_t const * e = findentry(node.getvnode());
    if (e == nullptr || e->node != &node) KVN_RAISE(err_index);
    if (!release(e->place, node)) KVN_RAISE(err_range);
}

bool tblcache_t::discard(tbldir_t const & dir) {
    if (!ispopulated()) return true;
    for (pos_t p = gethead(); p.isnotnil();) {
        pos_t const next = peepnext(p, true);
        bool const last = p == victim_;
        tblnode_p & h = handleat(p);
        if (h.isnotnil()) {
            tblnode_t & node = h.getobjref();
            if (node.isvalid() && node.getverid() == dir.getverid() && !release(p, node)) return false;
        }
        if (last) break;
        p = next;
    }
    return true;
}

bool tblcache_t::flush(tbldir_t & dir, dbase_t & db) {
    if (root_.isnotnil()) {
        tblnode_t & root = root_.getobjref();
        if (root.isvalid() && root.getverid() == dir.getverid() &&
            !dir.writenode(types_.keytid, types_.datatid, root, db))
            return false;
    }
    if (!ispopulated()) return true;
    for (pos_t p = gethead(); p.isnotnil();) {
        pos_t const next = peepnext(p, true);
        bool const last = p == victim_;
        tblnode_p & h = handleat(p);
        if (h.isnotnil()) {
            tblnode_t & node = h.getobjref();
            if (node.isvalid() && node.getverid() == dir.getverid()) {
                if (!dir.writenode(types_.keytid, types_.datatid, node, db)) return false;
                if (!release(p, node)) return false;
            }
        }
        if (last) break;
        p = next;
    }
    return true;
}

bool tblcache_t::writeback(tbldir_t & dir, dbase_t & db) {
    if (root_.isnotnil()) {
        tblnode_t & root = root_.getobjref();
        if (root.isvalid() && root.getverid() == dir.getverid() &&
            !dir.writenode(types_.keytid, types_.datatid, root, db))
            return false;
    }
    for (entry_t const & e : index_) {
        if (e.key == nokey) continue;
        tblnode_t & node = *e.node;
        if (node.isvalid() && node.isdirty() && node.getverid() == dir.getverid() &&
            !dir.writenode(types_.keytid, types_.datatid, node, db))
            return false;
    }
    return true;
}

std::uint32_t tblcache_t::countvalid(tbldir_t const & dir) const {
    std::uint32_t n = 0;
    for (entry_t const & e : index_)
        if (e.key != nokey && e.node->isvalid() && e.node->getverid() == dir.getverid()) ++n;
    return n;
}

}  // namespace kvn
