// listimpl_t: the shared, counted node store behind list_t and so behind every
// linked structure of the library (singly and doubly linked lists, stacks,
// queues, deques, binary and general trees). Nodes live in pages that never
// move; each carries a fixed number of links to nodes of the same store and a
// fixed number of value slots of one registered type. The store knows nothing
// of heads, tails or order: those belong to the structures built on it.
//
// A node is named from outside by a pos_t: segment = page index, offset =
// index in the page. Every operation is static and takes the holder's store
// pointer, by reference where it may replace it: every change makes a shared
// store private first (copy on write). The count changes atomically, so
// copies of one list may be made and dropped on several threads at once.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "adt/containers/adtpos.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtval.h"

namespace kvn {

class KVN_API listimpl_t {
public:
    // The node count of a page made with extent 0, and the least page that
    // setcapacity adds.
    static constexpr std::uint32_t defaultextent = 32;
    // A course of all ones names every link of a node (sink).
    static constexpr std::uint32_t allcourses = 0xFFFFFFFFu;
    // The identifier that names no node.
    static constexpr std::uint32_t nilid = 0xFFFFFFFFu;

    listimpl_t(listimpl_t const &) = delete;
    listimpl_t & operator=(listimpl_t const &) = delete;

    // ---- creation and sharing ----
    // A new store, count 1, whose first page holds extent nodes (32 for 0),
    // all free. Raises err_typeid when t has no descriptor, err_range for a
    // dimension of 0 and err_noroom when a node or the page is larger than
    // the store can address; nothing is left allocated then.
    static listimpl_t * make(typeid_t t, std::uint32_t grade, std::uint32_t dimen, std::uint32_t extent);
    // One more holder of p; null stays null.
    static listimpl_t * make(listimpl_t * p) noexcept;
    // Drops the holder's share and clears its pointer; the last holder
    // destroys every value and frees the store.
    static void unmake(listimpl_t *& p) noexcept;
    // The holder lets go of its store and shares q (nothing when equal).
    static void assign(listimpl_t *& p, listimpl_t * q) noexcept;
    // A shared store is replaced by a private copy holding the same nodes at
    // the same positions.
    static void divorce(listimpl_t *& p) {
        if (p != nullptr && p->refcount() != 1) divorceshared(p);
    }
    // Same grade, type and dimension; both null counts as equal.
    static bool equaltraits(listimpl_t const * p, listimpl_t const * q) noexcept;

    // ---- getters of a store (list_t answers for a list without one) ----
    static std::uint32_t getrefc(listimpl_t const * p) noexcept { return p->refcount(); }
    static std::uint32_t getgrade(listimpl_t const * p) noexcept { return p->grade_; }
    static std::uint32_t geteltsize(listimpl_t const * p) noexcept { return p->eltsize_; }
    static std::uint32_t getdimen(listimpl_t const * p) noexcept { return p->dimen_; }
    // Bytes per node in memory: a header, the links, the slots (in the
    // header's last four bytes when they fit there), rounded up so that
    // every node is aligned.
    static std::uint32_t getnodesize(listimpl_t const * p) noexcept { return p->nodesize_; }
    static std::uint32_t getcapacity(listimpl_t const * p) noexcept { return p->capacity_; }
    // The node count of the first page: the growth step.
    static std::uint32_t getextent(listimpl_t const * p) noexcept;
    static std::uint32_t getpagecount(listimpl_t const * p) noexcept { return p->npages_; }
    static typeid_t gettypeid(listimpl_t const * p) noexcept { return p->type_; }
    static std::uint32_t nallocnodes(listimpl_t const * p) noexcept { return p->capacity_ - p->avail_; }
    static std::uint32_t navailnodes(listimpl_t const * p) noexcept { return p->avail_; }
    static std::uint32_t nlinkdnodes(listimpl_t const * p) noexcept { return p->linked_; }
    static std::uint32_t nloosenodes(listimpl_t const * p) noexcept { return nallocnodes(p) - p->linked_; }

    // ---- positions and nodes; none raises unless said ----
    // The position names a node inside a page, free or not; nil never does.
    static bool isvalid(listimpl_t const * p, pos_t const & pos) noexcept { return p->findnode(pos) != nullptr; }
    static bool isallocd(listimpl_t const * p, pos_t const & pos) noexcept {
        node_t const * n = p->findnode(pos);
        return n != nullptr && n->word != 0;
    }
    static bool isunallocd(listimpl_t const * p, pos_t const & pos) noexcept { return !isallocd(p, pos); }
    // Not inside a page, or allocated with no link touching it.
    static bool isloose(listimpl_t const * p, pos_t const & pos) noexcept;
    // A link starts at it / ends at it / only ends / only starts.
    static bool ishead(listimpl_t const * p, pos_t const & pos) noexcept { return ntargets(p, pos) != 0; }
    static bool istail(listimpl_t const * p, pos_t const & pos) noexcept { return nsources(p, pos) != 0; }
    static bool issink(listimpl_t const * p, pos_t const & pos) noexcept { return istail(p, pos) && !ishead(p, pos); }
    static bool issource(listimpl_t const * p, pos_t const & pos) noexcept { return ishead(p, pos) && !istail(p, pos); }
    // The position of node identifier id; nil for nilid or an identifier
    // past the last page.
    static pos_t getnodepos(listimpl_t const * p, std::uint32_t id) noexcept;
    // The node identifier of pos (the page's first identifier plus the
    // offset); nilid when pos is not inside a page.
    static std::uint32_t getnodeid(listimpl_t const * p, pos_t const & pos) noexcept;
    // The link word minus 1: the links that start or end at the node; 0 for
    // a position that is not an allocated node.
    static std::uint32_t getdegree(listimpl_t const * p, pos_t const & pos) noexcept;
    // The node's links that are not null / the links of any node that end
    // at it (its own links to itself included).
    static std::uint32_t ntargets(listimpl_t const * p, pos_t const & pos) noexcept;
    static std::uint32_t nsources(listimpl_t const * p, pos_t const & pos) noexcept;
    // A slot's address. Raise err_position unless pos is an allocated node
    // and err_index for a slot at or above the grade; the writable form
    // makes the store private first.
    static void const * getslotof(listimpl_t const * p, pos_t const & pos, std::uint32_t slot) {
        node_t * n = p->getnodeptr(pos);
        p->chkslot(slot);
        return p->slotof(n, slot);
    }
    static void * getrefslotof(listimpl_t *& p, pos_t const & pos, std::uint32_t slot) {
        // The checks come first, so a refused call copies nothing.
        node_t * n = p->getnodeptr(pos);
        p->chkslot(slot);
        if (p->refcount() != 1) {
            divorce(p);
            n = p->nodeat(pos);
        }
        return p->slotof(n, slot);
    }
    // a's link course points to b: false when either node is free. Raises
    // err_position when either lies outside every page and err_index for a
    // course at or above the dimension.
    static bool querylink(listimpl_t const * p, pos_t const & a, std::uint32_t course, pos_t const & b);
    // The first allocated node in page order, or nil.
    static pos_t pick(listimpl_t const * p) noexcept;
    // The next allocated node after pos in page order, or nil; err_position
    // when pos is not inside a page.
    static pos_t pick(listimpl_t const * p, pos_t const & pos);
    // Where pos's link course points, or nil; err_position unless pos is
    // allocated, err_index for the course.
    static pos_t peep(listimpl_t const * p, pos_t const & pos, std::uint32_t course);
    // The nodes of the chain from a along links course up to and including
    // b, never more than max; 0 when the chain meets c, comes back to a or
    // ends before b, or when a or b is not allocated.
    static std::uint32_t nrangenodes(listimpl_t const * p, pos_t const & a, pos_t const & b, pos_t const & c,
                                     std::uint32_t course, std::uint32_t max) noexcept;

    // ---- changes: each makes the store private first ----
    // A new loose node, taken from the free chain (last freed first); a
    // store with none free grows by one page of extent nodes.
    static pos_t allocnode(listimpl_t *& p) {
        divorce(p);
        return posof(p->takenode());
    }
    // The same with slot set from v (err_type when v carries another type,
    // err_index for the slot); the node is given back when the value fails.
    static pos_t allocnode(listimpl_t *& p, rvalue_t const & v, std::uint32_t slot);
    // count new nodes chained from pos: forward, each new node hangs from
    // the one before through link course; backward, each new node's link
    // course points back to the one before. Answers the last new node (pos
    // itself for 0). err_position unless pos is allocated.
    static pos_t allocnodes(listimpl_t *& p, pos_t const & pos, std::uint32_t course, std::uint32_t count,
                            bool backward);
    static pos_t allocnodes(listimpl_t *& p, rvalue_t const & v, std::uint32_t slot, pos_t const & pos,
                            std::uint32_t course, std::uint32_t count, bool backward);
    // Frees the node and makes pos nil: its own links are cut first and its
    // values reset to the default. Raises err_inuse, changing nothing, while
    // another node still links to it; err_position unless it is allocated.
    static void freenode(listimpl_t *& p, pos_t & pos);
    // The same, answering where the freed node's link course pointed.
    static pos_t freenode(listimpl_t *& p, pos_t & pos, std::uint32_t course);
    // Frees up to count nodes along links course from pos, makes pos nil and
    // answers how many were freed.
    static std::uint32_t freenodes(listimpl_t *& p, pos_t & pos, std::uint32_t course, std::uint32_t count);
    // Frees every node.
    static void freeall(listimpl_t *& p);
    // When the capacity is below n, adds one page of max(32, n - capacity)
    // nodes.
    static void setcapacity(listimpl_t *& p, std::uint32_t n);
    // a's link course now points to b (nil b cuts it), or to where c's link
    // other points.
    static void link(listimpl_t *& p, pos_t const & a, std::uint32_t course, pos_t const & b) {
        p->getnodeptr(a);
        p->chkcourse(course);
        p->findtarget(b);
        divorce(p);
        p->relink(p->nodeat(a), course, b.isnil() ? nullptr : p->nodeat(b));
    }
    static void link(listimpl_t *& p, pos_t const & a, std::uint32_t course, pos_t const & c, std::uint32_t other);
    // Cuts pos's link course, or all of them for allcourses.
    static void sink(listimpl_t *& p, pos_t const & pos, std::uint32_t course) {
        p->getnodeptr(pos);
        if (course != allcourses) p->chkcourse(course);
        divorce(p);
        node_t * n = p->nodeat(pos);
        if (course == allcourses)
            p->sinkall(n);
        else
            p->disconnect(n, course);
    }
    // Cuts every link of any node that ends at pos (a scan of the store).
    static void source(listimpl_t *& p, pos_t const & pos);
    // Both.
    static void loose(listimpl_t *& p, pos_t const & pos);
    // Assigns every slot of q's node b to the same slot of p's node a.
    // REQUIRES: the stores hold the same type and grade.
    static void copydata(listimpl_t *& p, pos_t const & a, listimpl_t const * q, pos_t const & b);
    // Exchanges every slot of p's node a with q's node b, both made private.
    // REQUIRES: the stores hold the same type and grade.
    static void xchg(listimpl_t *& p, pos_t const & a, listimpl_t *& q, pos_t const & b);

    // ---- serialised form ----
    // The type, grade, dimension, the pages' node counts, the three counts,
    // the free chain head and every node (link word, links as positions,
    // values); a lone type 0 for a null store. Only in append mode; false,
    // writing nothing, when a field cannot be packed.
    //
    // The form holds every node of every page, free nodes included, so a
    // store whose one page has n nodes takes n nodes' bytes however few are
    // in use: the form names a node only by its place among all of them
    // and carries the free chain as links between free nodes, and its
    // readers rebuild the same pages, positions and chain from exactly that. A form that left
    // the free nodes out would be one that the readers of lists already
    // stored or sent by peers cannot read.
    static bool serialize(listimpl_t const * p, packetbuf_t & pb, bool append);
    // Reads a store at pos. Every count is checked against the bytes that
    // remain before anything is allocated, and the structure read is checked
    // whole before it is taken: links inside the store and between allocated
    // nodes, link words that match the links, counts that match the nodes
    // and a free chain that runs once through exactly the free nodes. On
    // success the holder's old store is released and the holder takes the
    // new one (null for type 0); any failure, an error raised by an element
    // included, answers false with the holder and pos unchanged.
    static bool deserialize(listimpl_t *& p, packetbuf_t const & pb, std::uint32_t & pos);

    // The unchecked forms the lists use on positions they hold.
    // REQUIRES: pos names an allocated node and course is below the dimension.
    static pos_t peepnochk(listimpl_t const * p, pos_t const & pos, std::uint32_t course) noexcept {
        return posof(p->linksof(p->nodeat(pos))[course]);
    }
    // pos becomes where its link course points (nil for null) when it
    // names an allocated node; otherwise false, pos unchanged. The node at
    // pos is the one the last step reached when its header says so, and on
    // a private store the node reached is kept for the read by position and
    // the step that follow (found_).
    // REQUIRES: course below the dimension.
    [[gnu::always_inline]] static bool stepnochk(listimpl_t const * p, pos_t & pos, std::uint32_t course) noexcept {
        assert(course < p->dimen_);
        node_t * n;
        if (!p->locateat(p->found_.load(std::memory_order_relaxed), pos, n) || n->word == 0) return false;
        node_t * const to = p->linksof(n)[course];
        if (to == nullptr) {
            pos.nilify();
            return true;
        }
        // The node as far on as the one the free chain or a pop asks for,
        // to be read.
        fetchahead<false>(n, to);
        node_t * const next = p->stepto(n, pos, to);
        if (p->refcount() == 1) p->found_.store(next, std::memory_order_relaxed);
        return true;
    }
    // REQUIRES: a (and b unless nil) allocated, course below the dimension.
    static void linknochk(listimpl_t *& p, pos_t const & a, std::uint32_t course, pos_t const & b) {
        assert(isallocd(p, a) && course < p->dimen_ && (b.isnil() || isallocd(p, b)));
        divorce(p);
        p->relink(p->nodeat(a), course, b.isnil() ? nullptr : p->nodeat(b));
    }
    // REQUIRES: pos allocated, course below the dimension.
    static void sinknochk(listimpl_t *& p, pos_t const & pos, std::uint32_t course) {
        assert(isallocd(p, pos) && course < p->dimen_);
        divorce(p);
        p->disconnect(p->nodeat(pos), course);
    }
    // A slot's address for writing in a store that is private already.
    // REQUIRES: p's count is 1, pos allocated, slot below the grade.
    static void * slotnochk(listimpl_t * p, pos_t const & pos, std::uint32_t slot) noexcept {
        assert(getrefc(p) == 1 && isallocd(p, pos) && slot < p->grade_);
        return p->slotof(p->nodeat(pos), slot);
    }

    // ---- paths in line of the open lists over a private store of a plain
    // type ----
    // Each does what the list operation it serves does through the general
    // operations above (allocnode, link, sink, freenode), or answers false
    // having changed nothing where its case does not hold: a store that is
    // shared, not of a plain type or of another dimension than links (1 for
    // a singly linked list, 2 for a doubly linked one, whose second link is
    // the previous one), no free node, a refused value, or ends whose links
    // are not those of an open chain from head to tail. The caller then
    // takes the general operation, which raises as it always does.
    //
    // The slot of an allocated node, read-only, into e; the node the last
    // step reached is taken when its header names pos.
    static bool plainslotof(listimpl_t const * p, pos_t const & pos, std::uint32_t slot, void const *& e) noexcept {
        if (p == nullptr || slot >= p->plaingrade_) return false;
        node_t * n;
        if (!p->locateat(p->found_.load(std::memory_order_relaxed), pos, n) || n->word == 0) return false;
        e = p->slotof(n, slot);
        return true;
    }
    // A node taken from the free chain holding a copy of v at slot, linked
    // in before head (athead) or after tail; head and tail name the open
    // chain's ends, both nil when it is empty, and take the new node.
    [[gnu::always_inline]] static bool plainpush(listimpl_t * p, std::uint32_t links, rvalue_t const & v,
                                                 std::uint32_t slot, bool athead, pos_t & head, pos_t & tail) noexcept {
        void const * const data = v.getdata();
        if (!isplainprivate(p, links) || p->avail_ == 0 || slot >= p->grade_ || v.gettypeid() != p->type_ ||
            data == nullptr)
            return false;
        // The end the node joins: none when the chain is empty, else an
        // allocated node whose outward link is null.
        pos_t const at = athead ? head : tail;
        node_t *& guess = p->ends_[athead ? 0 : 1];
        node_t * end = nullptr;
        if (at.isnil()) {
            if ((athead ? tail : head).isnotnil()) return false;
        } else {
            if (!p->locateat(guess, at, end) || end->word == 0) return false;
            node_t ** const el = p->linksof(end);
            if (athead ? links == 2 && el[1] != nullptr : el[0] != nullptr) return false;
        }
        node_t * const n = p->takefree();
        curator_t::plaincopy(p->slotof(n, slot), data, p->eltsize_);
        node_t ** const l = p->linksof(n);
        pos_t const to(n->page, n->index);
        guess = n;
        if (end == nullptr) {
            // The one node is both ends.
            p->ends_[athead ? 1 : 0] = n;
            l[0] = nullptr;
            n->word = 1;
            head = tail = to;
            return true;
        }
        // Linked both ways in a doubly linked chain: each link word counts
        // the links, and n joins the linked nodes, with end when it was
        // alone.
        node_t ** const el = p->linksof(end);
        if (athead) {
            l[0] = end;
            if (links == 2) el[1] = n;
            head = to;
        } else {
            l[0] = nullptr;
            el[0] = n;
            if (links == 2) l[1] = end;
            tail = to;
        }
        std::uint32_t const endword = end->word;
        end->word = endword + links;
        n->word = 1 + links;
        p->linked_ += endword == 1 ? 2 : 1;
        return true;
    }
    // The node at head (athead) or at tail cut from the chain and freed,
    // the chain's end moving to its neighbour; at the tail only for a
    // doubly linked chain of two nodes or more.
    [[gnu::always_inline]] static bool plainpop(listimpl_t * p, std::uint32_t links, bool athead, pos_t & head,
                                                pos_t & tail) noexcept {
        if (!isplainprivate(p, links) || (!athead && (links != 2 || head.isnil() || head == tail))) return false;
        pos_t const at = athead ? head : tail;
        node_t *& guess = p->ends_[athead ? 0 : 1];
        node_t * n;
        if (!p->locateat(guess, at, n)) return false;
        node_t ** const l = p->linksof(n);
        // The inward link runs to the neighbour, the outward one (in a
        // doubly linked chain) is null.
        std::uint32_t const in = athead ? 0 : 1;
        if (links == 2 && l[1 - in] != nullptr) return false;
        node_t * const next = l[in];
        std::uint32_t const word = n->word;
        if (next == nullptr) {
            // Alone: allocated, with no link at all.
            if (word != 1) return false;
            head = tail = pos_t();
        } else {
            // Linked to next alone: n's link word counts its own link and,
            // doubly linked, next's link back to it, which must be there.
            if (word != links + 1) return false;
            node_t ** const nl = p->linksof(next);
            if (links == 2) {
                if (next == n || nl[1 - in] != n) return false;
                nl[1 - in] = nullptr;
            }
            fetchahead(n, next);
            // n leaves the linked nodes, and next too when it is left alone.
            std::uint32_t const left = next->word - links;
            next->word = left;
            p->linked_ -= left == 1 ? 2 : 1;
            // next is the new end; its place is in the header read with its
            // link word.
            guess = next;
            pos_t const to(next->page, next->index);
            if (athead)
                head = to;
            else
                tail = to;
        }
        if (in != 0) l[in] = nullptr;
        p->clearfreed(n);
        l[0] = p->free_;
        p->free_ = n;
        ++p->avail_;
        return true;
    }

private:
    // A node's header. Its links begin at linkoffset; its slots follow the
    // links, or, when all of them fit in the inlinebytes between the header
    // and the links (a lone 4-byte value, say), lie there, so that such a
    // node is 8 bytes shorter and a walk or a pop brings fewer bytes in.
    struct node_t {
        std::uint32_t page;
        std::uint32_t index;
        std::uint32_t word;
    };
    static constexpr std::uint32_t linkoffset = 16;
    static constexpr std::uint32_t inlinebytes = linkoffset - sizeof(node_t);
    struct page_t {
        unsigned char * nodes;
        std::uint32_t firstid;
        std::uint32_t count;
        std::uint32_t index;
    };
    // A node that no store holds: its header names nil, its link word
    // says free and its links are null, so every path in line turns it
    // away before it writes anything.
    static node_t * vacantnode() noexcept {
        alignas(node_t *) static unsigned char const vacant[linkoffset + 2 * sizeof(node_t *)] = {
            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        return const_cast<node_t *>(reinterpret_cast<node_t const *>(vacant));
    }
    class builder_t;
    friend class builder_t;

    listimpl_t() noexcept = default;

    static listimpl_t * createimpl(typeid_t t, std::uint32_t grade, std::uint32_t dimen);
    static void destroyimpl(listimpl_t * p) noexcept;
    static void addpage(listimpl_t * p, std::uint32_t n, bool chained);
    static void expand(listimpl_t * p, std::uint32_t n);
    static listimpl_t * clonelist(listimpl_t const * p);
    static void divorceshared(listimpl_t *& p);

    // The position of a node (nil for null), from its header.
    static pos_t posof(node_t const * n) noexcept { return n == nullptr ? pos_t() : pos_t(n->page, n->index); }
    // to, the node that n at pos links to: pos becomes its position. One
    // stride on from n, or one back from a node that does not start its
    // page, it lies in n's page, as no other page begins a stride past a
    // page's last node (addpage); its place and its address are then
    // worked out from n's. Along a chain whose nodes follow each other in
    // page order, as the free chain hands them out, a walk's next step then
    // waits neither for the link nor for the target's header to come in
    // from memory; the empty asm keeps the compiler from putting the loaded
    // link back in place of the address worked out.
    node_t * stepto(node_t * n, pos_t & pos, node_t * to) const noexcept {
        std::uintptr_t at = reinterpret_cast<std::uintptr_t>(n);
        std::uintptr_t const t = reinterpret_cast<std::uintptr_t>(to);
        std::uint32_t const off = pos.getoffset();
        if (t == at + nodesize_) {
            asm volatile("" : "+r"(at));
            pos.setoffset(off + 1);
            return reinterpret_cast<node_t *>(at + nodesize_);
        }
        if (t == at - nodesize_ && off != 0) {
            asm volatile("" : "+r"(at));
            pos.setoffset(off - 1);
            return reinterpret_cast<node_t *>(at - nodesize_);
        }
        pos = pos_t(to->page, to->index);
        return to;
    }
    // The node at a position inside a page, and the node at any position
    // (null when it is not inside a page).
    node_t * nodeat(pos_t const & pos) const noexcept {
        return reinterpret_cast<node_t *>(pages_[pos.getsegment()].nodes + std::size_t(pos.getoffset()) * nodesize_);
    }
    node_t * findnode(pos_t const & pos) const noexcept {
        node_t * n;
        std::uint32_t count;
        return locate(pos, n, count) ? n : nullptr;
    }
    // The node at pos into n with the node count of its page; false when
    // pos is not inside a page (nil never is).
    bool locate(pos_t const & pos, node_t *& n, std::uint32_t & count) const noexcept {
        std::uint32_t const seg = pos.getsegment();
        std::uint32_t const off = pos.getoffset();
        if (seg >= npages_) return false;
        page_t const & pg = pages_[seg];
        count = pg.count;
        if (off >= count) return false;
        n = reinterpret_cast<node_t *>(pg.nodes + std::size_t(off) * nodesize_);
        return true;
    }
    // The node at pos into n: the guess when its header names pos, else
    // the one the page table gives; false when pos is not inside a page.
    // The header's place and the position are compared as one word each.
    bool locateat(node_t * guess, pos_t const & pos, node_t *& n) const noexcept {
        static_assert(sizeof(pos_t) == 2 * sizeof(std::uint32_t) && offsetof(node_t, index) == sizeof(std::uint32_t));
        std::uint64_t a, b;
        std::memcpy(&a, guess, sizeof a);
        std::memcpy(&b, &pos, sizeof b);
        if (a == b) {
            n = guess;
            return true;
        }
        std::uint32_t count;
        return locate(pos, n, count);
    }
    // The allocated node at pos; err_position for any other position.
    node_t * getnodeptr(pos_t const & pos) const {
        node_t * n = findnode(pos);
        if (n == nullptr || n->word == 0) raiseposition();
        return n;
    }
    // Null for nil, else the allocated node (err_position for another).
    node_t * findtarget(pos_t const & pos) const { return pos.isnil() ? nullptr : getnodeptr(pos); }
    node_t ** linksof(node_t * n) const noexcept {
        return reinterpret_cast<node_t **>(reinterpret_cast<unsigned char *>(n) + linkoffset);
    }
    void * slotsof(node_t * n) const noexcept { return reinterpret_cast<unsigned char *>(n) + slotoffset_; }
    void * slotof(node_t * n, std::uint32_t slot) const noexcept {
        return static_cast<unsigned char *>(slotsof(n)) + std::size_t(slot) * eltsize_;
    }
    static bool isplainprivate(listimpl_t const * p, std::uint32_t links) noexcept {
        return p != nullptr && p->share_.load(std::memory_order_acquire) == (std::uint64_t(links) << 32 | 1);
    }
    std::uint32_t refcount() const noexcept { return std::uint32_t(share_.load(std::memory_order_acquire)); }
    // Taking nodes from the free chain, or popping them from a list's end,
    // waits for each node to come in from memory before the next one is
    // known. Nodes taken in turn mostly lie one stride apart in a page
    // (freeall and the pages chain them so), so the node fetchsteps strides
    // on from `to`, in the direction from `from`, is asked for now, to be
    // written: it is in cache by the time the chain reaches it. A guess that
    // misses costs one fetch and never faults. A step by positions asks the
    // same way, to read (forwrite false), and the cursor as it steps.
    static constexpr std::uintptr_t fetchsteps = 32;
    // In line, always: a call of a function that only prefetches is dropped
    // as a call without effects.
    template <bool forwrite = true>
    [[gnu::always_inline]] static void fetchahead(node_t const * from, node_t const * to) noexcept {
        std::uintptr_t const a = reinterpret_cast<std::uintptr_t>(from);
        std::uintptr_t const b = reinterpret_cast<std::uintptr_t>(to);
        __builtin_prefetch(reinterpret_cast<void const *>(b + (b - a) * fetchsteps), forwrite ? 1 : 0);
    }
    void chkcourse(std::uint32_t course) const {
        if (course >= dimen_) raiseindex();
    }
    void chkslot(std::uint32_t slot) const {
        if (slot >= grade_) raiseindex();
    }
    [[noreturn]] static void raiseposition();
    [[noreturn]] static void raiseindex();
    std::uint32_t targetsof(node_t * n) const noexcept;
    std::uint32_t selflinksof(node_t * n) const noexcept;
    // A free node made allocated and loose; a page more when none is free.
    node_t * takenode() {
        if (avail_ == 0) grow();
        node_t * const n = takefree();
        linksof(n)[0] = nullptr;
        n->word = 1;
        return n;
    }
    void grow();
    // The first free node taken off the free chain, its link word and
    // links left for the caller to set. REQUIRES: a free node.
    node_t * takefree() noexcept {
        node_t * const n = free_;
        node_t * const after = linksof(n)[0];
        free_ = after;
        if (after != nullptr) fetchahead(n, after);
        --avail_;
        return n;
    }
    // A node's values set to the default of a plain type and its link
    // word to 0 (free). The word and the header's last bytes are cleared in
    // one store, whether slots lie there or not (the bytes there that no
    // slot uses are never read), then the slots after the links, if any.
    void clearfreed(node_t * n) const noexcept {
        static_assert(offsetof(node_t, word) + sizeof(std::uint64_t) <= linkoffset);
        std::uint64_t const zero = 0;
        std::memcpy(reinterpret_cast<unsigned char *>(n) + offsetof(node_t, word), &zero, sizeof zero);
        if (slotbytes_ != 0) curator_t::plainzero(slotsof(n), slotbytes_);
    }
    // a's link course, null before, now b; both link words count it.
    void connect(node_t * a, std::uint32_t course, node_t * b) noexcept {
        linksof(a)[course] = b;
        if (b == nullptr) return;
        if (++a->word == 2) ++linked_;
        if (++b->word == 2) ++linked_;
    }
    void disconnect(node_t * a, std::uint32_t course) noexcept {
        node_t *& l = linksof(a)[course];
        node_t * b = l;
        if (b == nullptr) return;
        l = nullptr;
        if (--a->word == 1) --linked_;
        if (--b->word == 1) --linked_;
    }
    void relink(node_t * a, std::uint32_t course, node_t * b) noexcept {
        disconnect(a, course);
        connect(a, course, b);
    }
    // n chained on from prev through link course: prev's link points to
    // n, or n's back to prev when backward. Answers n.
    node_t * chainon(node_t * prev, std::uint32_t course, node_t * n, bool backward) noexcept {
        if (backward)
            relink(n, course, prev);
        else
            relink(prev, course, n);
        return n;
    }
    // err_index for the slot, err_type for a value of another type,
    // err_empty for a value without data.
    void chkvalue(rvalue_t const & v, std::uint32_t slot) const;
    // A node taken with slot set from v through the type's descriptor c;
    // the node is given back when the value fails.
    [[gnu::always_inline]] node_t * takevalued(curator_t & c, rvalue_t const & v, std::uint32_t slot);
    void sinkall(node_t * n) noexcept;
    void freenodeptr(node_t * n);
    void resetslots(node_t * n);

    typeid_t type_ = tid_none;
    // The holders' count in the low half; in the high half the dimension
    // of a store of a plain type, else 0, so that a path in line asks for
    // a private store of a plain type and of its dimension in one test.
    // The count never reaches the high half.
    std::atomic<std::uint64_t> share_{0};
    std::uint32_t grade_ = 0;
    std::uint32_t eltsize_ = 0;
    std::uint32_t dimen_ = 0;
    node_t * free_ = nullptr;
    std::uint32_t nodesize_ = 0;
    std::uint32_t linked_ = 0;
    std::uint32_t capacity_ = 0;
    std::uint32_t avail_ = 0;
    std::uint32_t npages_ = 0;
    std::uint32_t tablesize_ = 0;
    page_t * pages_ = nullptr;
    // Where the slots begin in a node; plain types need no construction,
    // destruction or assignment through their descriptor.
    std::uint32_t slotoffset_ = 0;
    // The bytes of a node's slots after its links, grade times element
    // size; 0 when they lie in the header.
    std::uint32_t slotbytes_ = 0;
    bool plain_ = false;
    // The grade of a store of a plain type, 0 for any other, so that a read
    // in line asks for both in one test.
    std::uint32_t plaingrade_ = 0;
    // The node a push or a pop in line last left at a list's head (0) and
    // at its tail (1), so that the next one there finds it without the page
    // table when its header names the end's position. Pages never move or
    // go while the store lives and a node's header never changes, so the
    // guess is always a node of this store (or the vacant one) and the test
    // of its header always tells whether it is the end's; its word and
    // links are checked as any end's. Only the paths in line write them, on
    // a private store.
    node_t * ends_[2] = {vacantnode(), vacantnode()};
    // The node a step by positions last reached on a private store, for the
    // read and the step from it that follow; its header tells whether it is
    // the node asked for, and its link word whether that is allocated, as
    // for the ends. Readers of a shared store only read it, so that walks
    // of copies on several threads write nothing they share.
    mutable std::atomic<node_t *> found_{vacantnode()};

public:
    // A read-only walk along one link course. It holds the node it is at
    // with that node's page and place, so a step to the node beside it in
    // the page, where the free chain hands nodes out in turn, needs neither
    // the page table nor the next node's header: the walk stays inside the
    // page. It becomes nil past a null link and past its last node.
    // REQUIRES: the store is neither changed nor released while a cursor is
    // over it.
    class cursor_t {
    public:
        cursor_t() noexcept = default;
        // At pos when it names an allocated node of p, else nil; the walk
        // ends after the node at last (nil for none).
        // REQUIRES: course below the dimension.
        cursor_t(listimpl_t const * p, pos_t const & pos, std::uint32_t course, pos_t const & last) noexcept
            : store_(p), course_(course), stride_(p->nodesize_) {
            assert(course < p->dimen_);
            node_t * n = p->findnode(pos);
            if (n == nullptr || n->word == 0) return;
            node_ = reinterpret_cast<unsigned char const *>(n);
            last_ = last.isnil() ? nullptr : reinterpret_cast<unsigned char const *>(p->findnode(last));
            seg_ = pos.getsegment();
            off_ = pos.getoffset();
            count_ = p->pages_[seg_].count;
        }
        bool isnil() const noexcept { return node_ == nullptr; }
        bool isnotnil() const noexcept { return node_ != nullptr; }
        pos_t getpos() const noexcept { return node_ == nullptr ? pos_t() : pos_t(seg_, off_); }
        // The slot's address. REQUIRES: not nil, slot below the grade.
        void const * getslot(std::uint32_t slot) const noexcept {
            assert(node_ != nullptr && slot < store_->grade_);
            return node_ + store_->slotoffset_ + std::size_t(slot) * store_->eltsize_;
        }
        // The slot's address into e when the cursor is at a node of a store
        // of a plain type and the slot is below the grade; else false.
        bool plainslot(std::uint32_t slot, void const *& e) const noexcept {
            if (node_ == nullptr || slot >= store_->plaingrade_) return false;
            e = getslot(slot);
            return true;
        }
        // The type of the store's values. REQUIRES: not nil.
        typeid_t gettypeid() const noexcept { return store_->type_; }
        // On to where the node's link points; nil after the last node. The
        // step to the node beside it in page order comes first, as the
        // free chain hands nodes out so.
        void step() noexcept {
            assert(node_ != nullptr);
            unsigned char const * const to =
                reinterpret_cast<unsigned char const *>(store_->linksof(const_cast<node_t *>(at()))[course_]);
            if (to == node_ + stride_ && node_ != last_ && off_ + 1 < count_) {
                node_t const * const from = at();
                node_ = to;
                ++off_;
                listimpl_t::fetchahead<false>(from, at());
            } else if (node_ == last_ || to == nullptr) {
                node_ = nullptr;
            } else if (off_ != 0 && to == node_ - stride_) {
                node_t const * const from = at();
                node_ -= stride_;
                --off_;
                listimpl_t::fetchahead<false>(from, at());
            } else {
                node_ = to;
                seg_ = at()->page;
                off_ = at()->index;
                count_ = store_->pages_[seg_].count;
            }
        }

    private:
        node_t const * at() const noexcept { return reinterpret_cast<node_t const *>(node_); }

        listimpl_t const * store_ = nullptr;
        unsigned char const * node_ = nullptr;
        unsigned char const * last_ = nullptr;
        std::uint32_t course_ = 0;
        std::uint32_t stride_ = 0;
        std::uint32_t seg_ = 0;
        std::uint32_t off_ = 0;
        std::uint32_t count_ = 0;
    };
};

}  // namespace kvn
