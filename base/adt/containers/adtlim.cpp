// The list node store: pages of nodes, the free chain, link counting, copy on
// write and the serialised form with its checks of data from outside.
//
// A node in memory is a header {page index, index in the page, link word},
// then the links (node pointers, null for none), then the slots; slots that
// fit in the four bytes after the header lie there instead. The
// link word is 0 for a free node and otherwise 1 plus every link that starts
// or ends at the node, so a node's sources are its link word minus 1 minus
// its non-null links. In a free node the first link is the free chain.
#include "adt/containers/adtlim.h"

#include <cassert>
#include <cstring>
#include <new>
#include <vector>

#include "adt/types/adtbuf.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

// Node identifiers and page indices stay below all ones, which means nil.
constexpr std::uint64_t maxcount = 0xFFFFFFFEull;
constexpr std::uint64_t maxbytes = 0xFFFFFFFFull;
constexpr std::uint64_t nodealign = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;

constexpr std::uint64_t roundup(std::uint64_t n, std::uint64_t to) noexcept { return (n + to - 1) / to * to; }

}  // namespace

// ---- node access ---------------------------------------------------------------------

void listimpl_t::raiseposition() { KVN_RAISE(err_position); }

void listimpl_t::raiseindex() { KVN_RAISE(err_index); }

std::uint32_t listimpl_t::targetsof(node_t * n) const noexcept {
    node_t ** l = linksof(n);
    std::uint32_t k = 0;
    for (std::uint32_t c = 0; c < dimen_; ++c) k += l[c] != nullptr;
    return k;
}

std::uint32_t listimpl_t::selflinksof(node_t * n) const noexcept {
    node_t ** l = linksof(n);
    std::uint32_t k = 0;
    for (std::uint32_t c = 0; c < dimen_; ++c) k += l[c] == n;
    return k;
}

// ---- links -----------------------------------------------------------------------------

void listimpl_t::sinkall(node_t * n) noexcept {
    for (std::uint32_t c = 0; c < dimen_; ++c) disconnect(n, c);
}

// ---- creation and release --------------------------------------------------------

listimpl_t * listimpl_t::createimpl(typeid_t t, std::uint32_t grade, std::uint32_t dimen) {
    curator_t & c = curator_t::lookup(t);
    if (dimen == 0) KVN_RAISE(err_range);
    std::uint64_t const eltsize = c.geteltsz();
    std::uint64_t const linksend = linkoffset + std::uint64_t(dimen) * sizeof(node_t *);
    std::uint64_t const slotbytes = eltsize * grade;
    // Slots of no more than the bytes left after the header need no more
    // alignment than they have there: a value is never aligned beyond its
    // size.
    bool const inlined = slotbytes <= inlinebytes;
    std::uint64_t const slotoffset = inlined ? sizeof(node_t) : linksend;
    std::uint64_t const nodesize = roundup(inlined ? linksend : linksend + slotbytes, nodealign);
    if (nodesize > maxbytes) KVN_RAISE(err_noroom);
    void * raw = bufferimpl_t::osallocblock(sizeof(listimpl_t), true);
    listimpl_t * p = ::new (raw) listimpl_t();
    p->type_ = t;
    p->grade_ = grade;
    p->eltsize_ = std::uint32_t(eltsize);
    p->dimen_ = dimen;
    p->nodesize_ = std::uint32_t(nodesize);
    p->slotoffset_ = std::uint32_t(slotoffset);
    p->slotbytes_ = inlined ? 0 : std::uint32_t(slotbytes);
    p->plain_ = curator_t::isplain(t);
    p->plaingrade_ = p->plain_ ? grade : 0;
    p->share_.store((p->plain_ ? std::uint64_t(dimen) << 32 : 0) | 1, std::memory_order_relaxed);
    return p;
}

void listimpl_t::destroyimpl(listimpl_t * p) noexcept {
    if (p == nullptr) return;
    // The type was registered when the store was built; a descriptor that
    // has been revoked since leaves the values as they are rather than
    // raising out of a release.
    curator_t * c = !p->plain_ && curator_t::isvalid(p->type_) ? &curator_t::lookup(p->type_) : nullptr;
    for (std::uint32_t i = 0; i < p->npages_; ++i) {
        page_t & pg = p->pages_[i];
        if (c != nullptr) {
            for (std::uint32_t k = 0; k < pg.count; ++k) {
                node_t * n = reinterpret_cast<node_t *>(pg.nodes + std::size_t(k) * p->nodesize_);
                for (std::uint32_t s = 0; s < p->grade_; ++s) {
                    try {
                        c->dtorelt(p->slotof(n, s));
                    } catch (...) {}
                }
            }
        }
        void * storage = pg.nodes;
        bufferimpl_t::osfreeblock(storage);
    }
    if (p->pages_ != nullptr) {
        void * table = p->pages_;
        bufferimpl_t::osfreeblock(table);
    }
    p->~listimpl_t();
    void * raw = p;
    bufferimpl_t::osfreeblock(raw);
}

// A page of n nodes, each slot holding the type's default value, every link
// null; chained, the first links run through the page in order. The page's
// first identifier follows the pages before it. Nothing is added when it
// raises. The block holds a byte past the last node, so that no other page
// can begin where a node after the last one would lie: a node one stride on
// from a node of a page is in that page (stepto).
void listimpl_t::addpage(listimpl_t * p, std::uint32_t n, bool chained) {
    if (n == 0 || p->npages_ >= maxcount) KVN_RAISE(err_noroom);
    std::uint64_t const firstid =
        p->npages_ == 0 ? 0 : std::uint64_t(p->pages_[p->npages_ - 1].firstid) + p->pages_[p->npages_ - 1].count;
    if (firstid + n > maxcount) KVN_RAISE(err_noroom);
    std::uint64_t const bytes = std::uint64_t(n) * p->nodesize_ + 1;
    if (bytes > maxbytes) KVN_RAISE(err_noroom);
    if (p->npages_ == p->tablesize_) {
        std::uint64_t const entries = p->tablesize_ == 0 ? 4 : std::uint64_t(p->tablesize_) * 2;
        std::uint64_t const tablebytes = entries * sizeof(page_t);
        if (tablebytes > maxbytes) KVN_RAISE(err_noroom);
        void * table = p->pages_;
        if (table == nullptr)
            table = bufferimpl_t::osallocblock(std::uint32_t(tablebytes), true);
        else
            bufferimpl_t::osreallocblock(table, std::uint32_t(tablebytes), true, true);
        p->pages_ = static_cast<page_t *>(table);
        p->tablesize_ = std::uint32_t(entries);
    }
    auto * storage = static_cast<unsigned char *>(bufferimpl_t::osallocblock(std::uint32_t(bytes), true));
    if (!p->plain_) {
        curator_t * c = nullptr;
        std::uint64_t built = 0;
        std::uint64_t const slots = std::uint64_t(n) * p->grade_;
        try {
            c = &curator_t::lookup(p->type_);
            for (; built < slots; ++built) {
                auto * node = reinterpret_cast<node_t *>(storage + std::size_t(built / p->grade_) * p->nodesize_);
                c->ctorelt(p->slotof(node, std::uint32_t(built % p->grade_)));
            }
        } catch (...) {
            while (built-- > 0) {
                auto * node = reinterpret_cast<node_t *>(storage + std::size_t(built / p->grade_) * p->nodesize_);
                try {
                    c->dtorelt(p->slotof(node, std::uint32_t(built % p->grade_)));
                } catch (...) {}
            }
            void * s = storage;
            bufferimpl_t::osfreeblock(s);
            throw;
        }
    }
    std::uint32_t const index = p->npages_;
    for (std::uint32_t k = 0; k < n; ++k) {
        auto * node = reinterpret_cast<node_t *>(storage + std::size_t(k) * p->nodesize_);
        node->page = index;
        node->index = k;
        if (chained && k + 1 < n)
            p->linksof(node)[0] = reinterpret_cast<node_t *>(storage + std::size_t(k + 1) * p->nodesize_);
    }
    p->pages_[index] = page_t{storage, std::uint32_t(firstid), n, index};
    ++p->npages_;
}

// A page of n free nodes put in front of the free chain.
void listimpl_t::grow() { expand(this, getextent(this)); }

void listimpl_t::expand(listimpl_t * p, std::uint32_t n) {
    addpage(p, n, true);
    page_t const & pg = p->pages_[p->npages_ - 1];
    auto * last = reinterpret_cast<node_t *>(pg.nodes + std::size_t(n - 1) * p->nodesize_);
    p->linksof(last)[0] = p->free_;
    p->free_ = reinterpret_cast<node_t *>(pg.nodes);
    p->capacity_ += n;
    p->avail_ += n;
}

listimpl_t * listimpl_t::make(typeid_t t, std::uint32_t grade, std::uint32_t dimen, std::uint32_t extent) {
    listimpl_t * p = createimpl(t, grade, dimen);
    try {
        expand(p, extent == 0 ? defaultextent : extent);
    } catch (...) {
        destroyimpl(p);
        throw;
    }
    return p;
}

listimpl_t * listimpl_t::make(listimpl_t * p) noexcept {
    if (p != nullptr) p->share_.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void listimpl_t::unmake(listimpl_t *& p) noexcept {
    listimpl_t * q = p;
    p = nullptr;
    if (q == nullptr) return;
    // The holder that takes the count from 1 to 0 is the last one; its
    // acquire sees every write the others made before letting go.
    if (std::uint32_t(q->share_.fetch_sub(1, std::memory_order_acq_rel)) == 1) destroyimpl(q);
}

void listimpl_t::assign(listimpl_t *& p, listimpl_t * q) noexcept {
    if (p == q) return;
    make(q);
    unmake(p);
    p = q;
}

std::uint32_t listimpl_t::getextent(listimpl_t const * p) noexcept { return p->npages_ == 0 ? 0 : p->pages_[0].count; }

bool listimpl_t::equaltraits(listimpl_t const * p, listimpl_t const * q) noexcept {
    if (p == nullptr || q == nullptr) return p == q;
    return p->grade_ == q->grade_ && p->type_ == q->type_ && p->dimen_ == q->dimen_;
}

// A private copy: pages of the same sizes; allocated nodes keep their values,
// link words and links (translated to the copy's nodes at the same places);
// free nodes hold default values and are chained anew, so the copy's chain
// runs in reverse page order.
listimpl_t * listimpl_t::clonelist(listimpl_t const * p) {
    listimpl_t * q = createimpl(p->type_, p->grade_, p->dimen_);
    try {
        for (std::uint32_t i = 0; i < p->npages_; ++i) addpage(q, p->pages_[i].count, false);
        curator_t * c = p->plain_ ? nullptr : &curator_t::lookup(p->type_);
        std::size_t const slotbytes = std::size_t(p->grade_) * p->eltsize_;
        for (std::uint32_t i = 0; i < p->npages_; ++i) {
            for (std::uint32_t k = 0; k < p->pages_[i].count; ++k) {
                pos_t const at(i, k);
                node_t * from = p->nodeat(at);
                node_t * to = q->nodeat(at);
                if (from->word == 0) {
                    q->linksof(to)[0] = q->free_;
                    q->free_ = to;
                    ++q->avail_;
                    continue;
                }
                to->word = from->word;
                node_t ** fl = p->linksof(from);
                node_t ** tl = q->linksof(to);
                for (std::uint32_t l = 0; l < p->dimen_; ++l)
                    tl[l] = fl[l] == nullptr ? nullptr : q->nodeat(posof(fl[l]));
                if (c == nullptr) {
                    if (slotbytes != 0) std::memcpy(q->slotsof(to), p->slotsof(from), slotbytes);
                } else {
                    for (std::uint32_t s = 0; s < p->grade_; ++s) c->asgnelt(q->slotof(to, s), p->slotof(from, s));
                }
            }
        }
    } catch (...) {
        destroyimpl(q);
        throw;
    }
    q->linked_ = p->linked_;
    q->capacity_ = p->capacity_;
    return q;
}

void listimpl_t::divorceshared(listimpl_t *& p) {
    listimpl_t * q = clonelist(p);
    unmake(p);
    p = q;
}

// ---- positions and nodes ---------------------------------------------------------------

bool listimpl_t::isloose(listimpl_t const * p, pos_t const & pos) noexcept {
    node_t const * n = p->findnode(pos);
    return n == nullptr || n->word == 1;
}

pos_t listimpl_t::getnodepos(listimpl_t const * p, std::uint32_t id) noexcept {
    if (id == nilid || p->npages_ == 0) return pos_t();
    // The last page whose first identifier is at or below id.
    std::uint32_t lo = 0, hi = p->npages_;
    while (hi - lo > 1) {
        std::uint32_t const mid = lo + (hi - lo) / 2;
        if (p->pages_[mid].firstid <= id)
            lo = mid;
        else
            hi = mid;
    }
    page_t const & pg = p->pages_[lo];
    if (id < pg.firstid || id - pg.firstid >= pg.count) return pos_t();
    return pos_t(lo, id - pg.firstid);
}

std::uint32_t listimpl_t::getnodeid(listimpl_t const * p, pos_t const & pos) noexcept {
    if (p->findnode(pos) == nullptr) return nilid;
    return p->pages_[pos.getsegment()].firstid + pos.getoffset();
}

std::uint32_t listimpl_t::getdegree(listimpl_t const * p, pos_t const & pos) noexcept {
    node_t const * n = p->findnode(pos);
    return n == nullptr || n->word == 0 ? 0 : n->word - 1;
}

std::uint32_t listimpl_t::ntargets(listimpl_t const * p, pos_t const & pos) noexcept {
    node_t * n = p->findnode(pos);
    return n == nullptr || n->word == 0 ? 0 : p->targetsof(n);
}

std::uint32_t listimpl_t::nsources(listimpl_t const * p, pos_t const & pos) noexcept {
    node_t * n = p->findnode(pos);
    return n == nullptr || n->word == 0 ? 0 : n->word - 1 - p->targetsof(n);
}

bool listimpl_t::querylink(listimpl_t const * p, pos_t const & a, std::uint32_t course, pos_t const & b) {
    node_t * na = p->findnode(a);
    node_t * nb = p->findnode(b);
    if (na == nullptr || nb == nullptr) KVN_RAISE(err_position);
    p->chkcourse(course);
    if (na->word == 0 || nb->word == 0) return false;
    return p->linksof(na)[course] == nb;
}

pos_t listimpl_t::pick(listimpl_t const * p) noexcept {
    for (std::uint32_t i = 0; i < p->npages_; ++i) {
        page_t const & pg = p->pages_[i];
        for (std::uint32_t k = 0; k < pg.count; ++k)
            if (reinterpret_cast<node_t const *>(pg.nodes + std::size_t(k) * p->nodesize_)->word != 0)
                return pos_t(i, k);
    }
    return pos_t();
}

pos_t listimpl_t::pick(listimpl_t const * p, pos_t const & pos) {
    if (p->findnode(pos) == nullptr) KVN_RAISE(err_position);
    std::uint32_t k = pos.getoffset() + 1;
    for (std::uint32_t i = pos.getsegment(); i < p->npages_; ++i, k = 0) {
        page_t const & pg = p->pages_[i];
        for (; k < pg.count; ++k)
            if (reinterpret_cast<node_t const *>(pg.nodes + std::size_t(k) * p->nodesize_)->word != 0)
                return pos_t(i, k);
    }
    return pos_t();
}

pos_t listimpl_t::peep(listimpl_t const * p, pos_t const & pos, std::uint32_t course) {
    node_t * n = p->getnodeptr(pos);
    p->chkcourse(course);
    return posof(p->linksof(n)[course]);
}

// A chain that loops without meeting b, c or a would count on to max: once
// it has passed more nodes than are allocated it must be looping, and b is
// not on it.
std::uint32_t listimpl_t::nrangenodes(listimpl_t const * p, pos_t const & a, pos_t const & b, pos_t const & c,
                                      std::uint32_t course, std::uint32_t max) noexcept {
    if (max == 0 || course >= p->dimen_) return 0;
    node_t * na = p->findnode(a);
    node_t * nb = p->findnode(b);
    if (na == nullptr || na->word == 0 || nb == nullptr || nb->word == 0) return 0;
    if (max == 1 || na == nb) return 1;
    node_t * nc = p->findnode(c);
    if (na == nc) return 0;
    std::uint64_t const bound = std::uint64_t(nallocnodes(p)) + 1;
    node_t * n = p->linksof(na)[course];
    for (std::uint32_t count = 2;; ++count) {
        if (n == nullptr) return 0;
        if (n == nb) return count;
        if (n == nc || n == na || count > bound) return 0;
        if (count == max) return max;
        n = p->linksof(n)[course];
    }
}

// ---- allocation and freeing ------------------------------------------------------------

void listimpl_t::resetslots(node_t * n) {
    if (grade_ == 0) return;
    if (plain_) {
        std::memset(slotsof(n), 0, std::size_t(grade_) * eltsize_);
        return;
    }
    curator_t & c = curator_t::lookup(type_);
    for (std::uint32_t s = 0; s < grade_; ++s) c.zeroelt(slotof(n, s));
}

// A node that other nodes still link to stays; its own links to itself do
// not hold it, since cutting its links removes them.
void listimpl_t::freenodeptr(node_t * n) {
    std::uint32_t const targets = targetsof(n);
    if (n->word - 1 - targets != selflinksof(n)) KVN_RAISE(err_inuse);
    if (n->word > 1) sinkall(n);
    resetslots(n);
    n->word = 0;
    node_t ** l = linksof(n);
    l[0] = free_;
    free_ = n;
    ++avail_;
}

void listimpl_t::chkvalue(rvalue_t const & v, std::uint32_t slot) const {
    chkslot(slot);
    v.chkhastype(type_);
    if (v.getdata() == nullptr) KVN_RAISE(err_empty);
}

inline listimpl_t::node_t * listimpl_t::takevalued(curator_t & c, rvalue_t const & v, std::uint32_t slot) {
    node_t * n = takenode();
    try {
        c.seteltval(slotof(n, slot), v);
    } catch (...) {
        freenodeptr(n);
        throw;
    }
    return n;
}

pos_t listimpl_t::allocnode(listimpl_t *& p, rvalue_t const & v, std::uint32_t slot) {
    p->chkvalue(v, slot);
    divorce(p);
    return posof(p->takevalued(curator_t::lookup(p->type_), v, slot));
}

pos_t listimpl_t::allocnodes(listimpl_t *& p, pos_t const & pos, std::uint32_t course, std::uint32_t count,
                             bool backward) {
    p->getnodeptr(pos);
    p->chkcourse(course);
    if (count == 0) return pos;
    divorce(p);
    node_t * prev = p->nodeat(pos);
    for (std::uint32_t i = 0; i < count; ++i) prev = p->chainon(prev, course, p->takenode(), backward);
    return posof(prev);
}

pos_t listimpl_t::allocnodes(listimpl_t *& p, rvalue_t const & v, std::uint32_t slot, pos_t const & pos,
                             std::uint32_t course, std::uint32_t count, bool backward) {
    p->getnodeptr(pos);
    p->chkcourse(course);
    p->chkvalue(v, slot);
    if (count == 0) return pos;
    divorce(p);
    curator_t & c = curator_t::lookup(p->type_);
    node_t * prev = p->nodeat(pos);
    for (std::uint32_t i = 0; i < count; ++i) prev = p->chainon(prev, course, p->takevalued(c, v, slot), backward);
    return posof(prev);
}

void listimpl_t::freenode(listimpl_t *& p, pos_t & pos) {
    p->getnodeptr(pos);
    divorce(p);
    p->freenodeptr(p->nodeat(pos));
    pos.nilify();
}

pos_t listimpl_t::freenode(listimpl_t *& p, pos_t & pos, std::uint32_t course) {
    p->getnodeptr(pos);
    p->chkcourse(course);
    divorce(p);
    node_t * n = p->nodeat(pos);
    pos_t const next = posof(p->linksof(n)[course]);
    p->freenodeptr(n);
    pos.nilify();
    return next;
}

std::uint32_t listimpl_t::freenodes(listimpl_t *& p, pos_t & pos, std::uint32_t course, std::uint32_t count) {
    p->getnodeptr(pos);
    p->chkcourse(course);
    if (count == 0) return 0;
    divorce(p);
    node_t * n = p->nodeat(pos);
    std::uint32_t freed = 0;
    while (n != nullptr && freed < count) {
        node_t * next = p->linksof(n)[course];
        if (next == n) next = nullptr;
        p->freenodeptr(n);
        ++freed;
        n = next != nullptr && next->word != 0 ? next : nullptr;
    }
    pos.nilify();
    return freed;
}

void listimpl_t::freeall(listimpl_t *& p) {
    divorce(p);
    for (std::uint32_t i = 0; i < p->npages_; ++i) {
        page_t const & pg = p->pages_[i];
        for (std::uint32_t k = 0; k < pg.count; ++k) {
            auto * n = reinterpret_cast<node_t *>(pg.nodes + std::size_t(k) * p->nodesize_);
            if (n->word == 0) continue;
            p->resetslots(n);
            n->word = 0;
            node_t ** l = p->linksof(n);
            for (std::uint32_t c = 1; c < p->dimen_; ++c) l[c] = nullptr;
            l[0] = p->free_;
            p->free_ = n;
            ++p->avail_;
        }
    }
    p->linked_ = 0;
}

void listimpl_t::setcapacity(listimpl_t *& p, std::uint32_t n) {
    if (p->capacity_ >= n) return;
    divorce(p);
    std::uint32_t const more = n - p->capacity_;
    expand(p, more > defaultextent ? more : defaultextent);
}

// ---- linking ------------------------------------------------------------------------------

void listimpl_t::link(listimpl_t *& p, pos_t const & a, std::uint32_t course, pos_t const & c, std::uint32_t other) {
    p->getnodeptr(a);
    p->chkcourse(course);
    p->getnodeptr(c);
    p->chkcourse(other);
    divorce(p);
    p->relink(p->nodeat(a), course, p->linksof(p->nodeat(c))[other]);
}

void listimpl_t::source(listimpl_t *& p, pos_t const & pos) {
    p->getnodeptr(pos);
    divorce(p);
    node_t * target = p->nodeat(pos);
    for (std::uint32_t i = 0; i < p->npages_; ++i) {
        page_t const & pg = p->pages_[i];
        for (std::uint32_t k = 0; k < pg.count; ++k) {
            auto * n = reinterpret_cast<node_t *>(pg.nodes + std::size_t(k) * p->nodesize_);
            if (n->word == 0) continue;
            node_t ** l = p->linksof(n);
            for (std::uint32_t c = 0; c < p->dimen_; ++c)
                if (l[c] == target) p->disconnect(n, c);
        }
    }
}

void listimpl_t::loose(listimpl_t *& p, pos_t const & pos) {
    sink(p, pos, allcourses);
    source(p, pos);
}

// ---- values ------------------------------------------------------------------------------

// q may be p itself: when the store is shared, p moves to a private copy
// while q's store, still held by the others, is read.
void listimpl_t::copydata(listimpl_t *& p, pos_t const & a, listimpl_t const * q, pos_t const & b) {
    assert(p->type_ == q->type_ && p->grade_ == q->grade_);
    p->getnodeptr(a);
    node_t * nb = q->getnodeptr(b);
    divorce(p);
    node_t * na = p->nodeat(a);
    if (na == nb) return;
    if (p->plain_) {
        if (p->grade_ != 0) std::memcpy(p->slotsof(na), q->slotsof(nb), std::size_t(p->grade_) * p->eltsize_);
        return;
    }
    curator_t & c = curator_t::lookup(p->type_);
    for (std::uint32_t s = 0; s < p->grade_; ++s) c.asgnelt(p->slotof(na, s), q->slotof(nb, s));
}

void listimpl_t::xchg(listimpl_t *& p, pos_t const & a, listimpl_t *& q, pos_t const & b) {
    assert(p->type_ == q->type_ && p->grade_ == q->grade_);
    p->getnodeptr(a);
    q->getnodeptr(b);
    divorce(p);
    divorce(q);
    node_t * na = p->nodeat(a);
    node_t * nb = q->nodeat(b);
    if (na == nb) return;
    if (p->plain_) {
        auto * x = static_cast<unsigned char *>(p->slotsof(na));
        auto * y = static_cast<unsigned char *>(q->slotsof(nb));
        std::size_t const n = std::size_t(p->grade_) * p->eltsize_;
        for (std::size_t i = 0; i < n; ++i) {
            unsigned char const t = x[i];
            x[i] = y[i];
            y[i] = t;
        }
        return;
    }
    curator_t & c = curator_t::lookup(p->type_);
    for (std::uint32_t s = 0; s < p->grade_; ++s) c.swapelts(p->slotof(na, s), q->slotof(nb, s));
}

// ---- serialised form -------------------------------------------------------------------

namespace {

// Appends fields to a buffer of its own, in the target's byte order, so that
// a failure adds nothing to the target.
class packer_t {
public:
    explicit packer_t(packetbuf_t const & like) : out_(like.getorder(), like.isvalid()) {}
    bool type(typeid_t t) { return out_.packfrom(rvalue_t(t), true); }
    bool word(std::uint32_t v) { return out_.packfrom(rvalue_t(xword_t(v)), true); }
    bool position(pos_t const & p) { return word(p.getsegment()) && word(p.getoffset()); }
    bool value(void const * elt, typeid_t t) { return out_.packfrom(rvalue_t(elt, t), true); }
    packetbuf_t const & out() const noexcept { return out_; }

private:
    packetbuf_t out_;
};

// Reads fields from a position of its own; the caller's position moves only
// when the whole read is taken.
class unpacker_t {
public:
    unpacker_t(packetbuf_t const & pb, std::uint32_t at) noexcept : pb_(pb), at_(at) {}
    bool type(typeid_t & t) { return pb_.unpackinto(lvalue_t(t), at_); }
    bool word(std::uint32_t & v) {
        xword_t x;
        if (!pb_.unpackinto(lvalue_t(x), at_)) return false;
        v = x;
        return true;
    }
    bool position(pos_t & p) {
        std::uint32_t segment = 0, offset = 0;
        if (!word(segment) || !word(offset)) return false;
        p = pos_t(segment, offset);
        return true;
    }
    bool value(void * elt, typeid_t t) { return pb_.unpackinto(lvalue_t(elt, t), at_); }
    std::uint32_t at() const noexcept { return at_; }
    std::uint64_t remaining() const noexcept {
        std::uint32_t const size = pb_.getsize();
        return size > at_ ? size - at_ : 0;
    }

private:
    packetbuf_t const & pb_;
    std::uint32_t at_;
};

// The fewest bytes one value of t takes in a packet: a plain value its
// width; every other serialised form writes at least one byte.
std::uint64_t leastvaluebytes(curator_t const & c, typeid_t t) { return curator_t::isplain(t) ? c.geteltsz() : 1; }

}  // namespace

bool listimpl_t::serialize(listimpl_t const * p, packetbuf_t & pb, bool append) {
    if (!append) return false;
    packer_t w(pb);
    if (p == nullptr) {
        if (!w.type(tid_none)) return false;
        pb.append(w.out(), true);
        return true;
    }
    if (!w.type(p->type_) || !w.word(p->grade_) || !w.word(p->dimen_) || !w.word(p->npages_)) return false;
    for (std::uint32_t i = 0; i < p->npages_; ++i)
        if (!w.word(p->pages_[i].count)) return false;
    if (!w.word(p->linked_) || !w.word(p->capacity_) || !w.word(p->avail_) || !w.position(posof(p->free_)))
        return false;
    for (std::uint32_t i = 0; i < p->npages_; ++i) {
        page_t const & pg = p->pages_[i];
        for (std::uint32_t k = 0; k < pg.count; ++k) {
            auto * n = reinterpret_cast<node_t *>(pg.nodes + std::size_t(k) * p->nodesize_);
            if (!w.word(n->word)) return false;
            node_t ** l = p->linksof(n);
            for (std::uint32_t c = 0; c < p->dimen_; ++c)
                if (!w.position(posof(l[c]))) return false;
            for (std::uint32_t s = 0; s < p->grade_; ++s)
                if (!w.value(p->slotof(n, s), p->type_)) return false;
        }
    }
    pb.append(w.out(), true);
    return true;
}

// A store read from a packet: built aside, checked whole, then handed over.
// Until it is taken, the store it holds is destroyed with it.
class listimpl_t::builder_t {
public:
    builder_t() noexcept = default;
    builder_t(builder_t const &) = delete;
    builder_t & operator=(builder_t const &) = delete;
    ~builder_t() { destroyimpl(q_); }

    bool read(unpacker_t & r, typeid_t t);
    listimpl_t * take() noexcept {
        listimpl_t * q = q_;
        q_ = nullptr;
        return q;
    }

private:
    bool readcounts(unpacker_t & r);
    bool readnodes(unpacker_t & r);
    bool resolve();
    bool chainfree();

    listimpl_t * q_ = nullptr;
    std::uint32_t grade_ = 0;
    std::uint32_t dimen_ = 0;
    std::vector<std::uint32_t> counts_;
    std::uint64_t total_ = 0;
    std::uint32_t linked_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint32_t avail_ = 0;
    pos_t freehead_;
    // Every link as read, node by node in page order.
    std::vector<pos_t> links_;
};

// The grade, dimension and page counts, then the three counts and the free
// chain head, each checked against the bytes that remain before anything of
// its size is made.
bool listimpl_t::builder_t::readcounts(unpacker_t & r) {
    std::uint32_t npages = 0;
    if (!r.word(grade_) || !r.word(dimen_) || !r.word(npages)) return false;
    if (dimen_ == 0 || npages == 0 || npages > maxcount) return false;
    if (std::uint64_t(npages) * 4 > r.remaining()) return false;
    counts_.resize(npages);
    for (std::uint32_t & n : counts_) {
        if (!r.word(n)) return false;
        if (n == 0) n = defaultextent;
        total_ += n;
    }
    if (total_ > maxcount) return false;
    if (!r.word(linked_) || !r.word(capacity_) || !r.word(avail_) || !r.position(freehead_)) return false;
    if (capacity_ != total_ || avail_ > capacity_ || linked_ > capacity_ - avail_) return false;
    if ((avail_ == 0) != freehead_.isnil()) return false;
    return true;
}

bool listimpl_t::builder_t::read(unpacker_t & r, typeid_t t) {
    if (!curator_t::isvalid(t)) return false;
    curator_t const & c = curator_t::lookup(t);
    if (!c.serializable()) return false;
    if (!readcounts(r)) return false;
    // Each node takes its link word, its links and its values.
    std::uint64_t const least = 4 + 8 * std::uint64_t(dimen_) + leastvaluebytes(c, t) * grade_;
    if (total_ > r.remaining() / least) return false;
    q_ = createimpl(t, grade_, dimen_);
    for (std::uint32_t n : counts_) addpage(q_, n, false);
    links_.resize(std::size_t(total_) * dimen_);
    return readnodes(r) && resolve() && chainfree();
}

bool listimpl_t::builder_t::readnodes(unpacker_t & r) {
    std::size_t l = 0;
    for (std::uint32_t i = 0; i < q_->npages_; ++i) {
        page_t const & pg = q_->pages_[i];
        for (std::uint32_t k = 0; k < pg.count; ++k) {
            auto * n = reinterpret_cast<node_t *>(pg.nodes + std::size_t(k) * q_->nodesize_);
            if (!r.word(n->word)) return false;
            for (std::uint32_t c = 0; c < dimen_; ++c)
                if (!r.position(links_[l++])) return false;
            for (std::uint32_t s = 0; s < grade_; ++s)
                if (!r.value(q_->slotof(n, s), q_->type_)) return false;
        }
    }
    return true;
}

// Every link names a node of the store; an allocated node links only to
// allocated nodes and its link word counts exactly its links and the links
// to it; a free node carries only its free chain link. The counts read must
// be the counts of the nodes.
bool listimpl_t::builder_t::resolve() {
    std::vector<std::uint32_t> sources(std::size_t(total_), 0);
    std::uint64_t free = 0;
    std::size_t l = 0;
    for (std::uint32_t i = 0; i < q_->npages_; ++i) {
        page_t const & pg = q_->pages_[i];
        for (std::uint32_t k = 0; k < pg.count; ++k) {
            auto * n = reinterpret_cast<node_t *>(pg.nodes + std::size_t(k) * q_->nodesize_);
            node_t ** links = q_->linksof(n);
            if (n->word == 0) ++free;
            for (std::uint32_t c = 0; c < dimen_; ++c, ++l) {
                pos_t const & at = links_[l];
                if (at.isnil()) continue;
                node_t * t = q_->findnode(at);
                if (t == nullptr) return false;
                if (n->word == 0) {
                    if (c != 0) return false;
                } else {
                    ++sources[std::size_t(q_->pages_[at.getsegment()].firstid) + at.getoffset()];
                }
                links[c] = t;
            }
        }
    }
    if (free != avail_) return false;
    std::uint64_t linked = 0;
    for (std::uint32_t i = 0; i < q_->npages_; ++i) {
        page_t const & pg = q_->pages_[i];
        for (std::uint32_t k = 0; k < pg.count; ++k) {
            auto * n = reinterpret_cast<node_t *>(pg.nodes + std::size_t(k) * q_->nodesize_);
            std::uint64_t const src = sources[std::size_t(pg.firstid) + k];
            if (n->word == 0) {
                node_t * next = q_->linksof(n)[0];
                if (src != 0 || (next != nullptr && next->word != 0)) return false;
                continue;
            }
            node_t ** links = q_->linksof(n);
            for (std::uint32_t c = 0; c < dimen_; ++c)
                if (links[c] != nullptr && links[c]->word == 0) return false;
            if (std::uint64_t(n->word) != 1 + q_->targetsof(n) + src) return false;
            if (n->word >= 2) ++linked;
        }
    }
    return linked == linked_;
}

// The free chain starts at the head read and runs once through exactly the
// free nodes; their values are reset to the type's default, as the free
// nodes of any store hold.
bool listimpl_t::builder_t::chainfree() {
    std::vector<bool> seen(std::size_t(total_), false);
    node_t * n = freehead_.isnil() ? nullptr : q_->findnode(freehead_);
    if (!freehead_.isnil() && (n == nullptr || n->word != 0)) return false;
    std::uint32_t steps = 0;
    for (; n != nullptr; n = q_->linksof(n)[0]) {
        std::size_t const id = std::size_t(q_->pages_[n->page].firstid) + n->index;
        if (seen[id] || steps == avail_) return false;
        seen[id] = true;
        ++steps;
        q_->resetslots(n);
    }
    if (steps != avail_) return false;
    q_->free_ = freehead_.isnil() ? nullptr : q_->nodeat(freehead_);
    q_->linked_ = linked_;
    q_->capacity_ = capacity_;
    q_->avail_ = avail_;
    return true;
}

bool listimpl_t::deserialize(listimpl_t *& p, packetbuf_t const & pb, std::uint32_t & pos) {
    try {
        unpacker_t r(pb, pos);
        typeid_t t = tid_none;
        if (!r.type(t)) return false;
        if (t == tid_none) {
            unmake(p);
            pos = r.at();
            return true;
        }
        // Lists of lists read each other: the depth is bounded.
        unpacknest_t nest;
        if (!nest.ok()) return false;
        builder_t b;
        if (!b.read(r, t)) return false;
        unmake(p);
        p = b.take();
        pos = r.at();
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace kvn
