// slist_t and dlist_t: the library's singly and doubly linked lists of typed
// values, a link discipline over the list node store. The store owns the
// nodes (grade values of one type each); the list adds a head, a tail, an
// optional circular link and the operations that keep the links consistent.
// Directory listings, tokenizer results, profile and environment entries and
// MIME parts are dlist_t values passed between subsystems; stacks, queues and
// deques (adtsqd.h) are views of these two classes.
//
// Every structural change goes through the six protected virtual operations
// (connect, disconnect, deletesection, the two createsection forms and
// recreate), which dlist_t overrides to keep its previous links as well.
//
// Invariants: head and tail are both nil or both name nodes; next links from
// the head reach the tail; the tail's next link is nil unless the list is
// circular, when it is the head (and in a dlist the head's previous link is
// the tail); in a dlist every next link has its matching previous link.
// Every allocated node of the store is in the list, so the count is the
// store's allocated count.
//
// Operations that name a position answer false, 0 or nil, changing nothing,
// for a position that is not an allocated node, an empty list or a count of
// 0, unless they say otherwise; the ones that add nodes raise err_empty on a
// list without a store.
#pragma once

#include "adt/containers/adtlst.h"

namespace kvn {

class KVN_API slist_t : public list_t {
    KVN_IDENTITY(tid_slist)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static slist_t const & sample();
    static bias_t compare(slist_t const &, slist_t const &) noexcept { return bias_t(); }
    // A count or bound of all ones: no limit.
    static constexpr std::uint32_t nolimit = 0xFFFFFFFFu;

    // ---- construction and whole-list operations ----
    // Empty, without a store.
    slist_t() noexcept : circular_(false) {}
    slist_t(slist_t const & other) noexcept = default;
    // A store of grade values of t per node, one link per node, the given
    // number of nodes per page.
    slist_t(typeid_t t, std::uint32_t grade, std::uint32_t extent, bool circular);
    ~slist_t() override;
    // Shares the other's store and copies head, tail and the flag.
    slist_t & operator=(slist_t const & other) noexcept;

    // Head and tail nil, the flag set, then a new store (recreate).
    void create(typeid_t t, std::uint32_t grade, std::uint32_t extent, bool circular);
    // Head and tail nil, the store dropped.
    void destroy() noexcept;

    pos_t const & gethead() const noexcept { return head_; }
    pos_t const & gettail() const noexcept { return tail_; }
    bool getcircular() const noexcept { return circular_; }
    bool isempty() const noexcept { return head_.isnil() && tail_.isnil(); }
    // Exactly one node.
    bool isodd() const noexcept { return !isempty() && head_ == tail_; }
    // pos is allocated and is the head or the head's successor.
    bool isodd(pos_t pos) const noexcept;
    // Raises err_empty when the list is empty.
    void chknotempty() const;
    std::uint32_t getcount() const noexcept { return nallocnodes(); }
    // When the flag changes on a list with nodes, the tail is linked to the
    // head or cut from it.
    void setcircular(bool circular);
    // Frees every node; the store stays.
    void removeall();

    // ---- positions and values ----
    // list_t::getelt, a slot of a plain type found in line
    // (listimpl_t::plainslotof).
    rvalue_t getelt(pos_t const & pos, std::uint32_t slot) const {
        void const * e;
        if (listimpl_t::plainslotof(store_, pos, slot, e)) return rvalue_t(e, listimpl_t::gettypeid(store_));
        return listgetelt(pos, slot);
    }
    using list_t::getelt;
    // A cursor at pos that walks next links as movenext does: it ends
    // after the tail when stopattail or the list is not circular. Nil
    // without a store or for a position that is not an allocated node.
    // REQUIRES: the list is not changed while the cursor is in use.
    listimpl_t::cursor_t walkfrom(pos_t const & pos, bool stopattail) const noexcept {
        if (store_ == nullptr) return listimpl_t::cursor_t();
        return listimpl_t::cursor_t(store_, pos, 0, stopattail ? tail_ : pos_t());
    }
    // The value at the cursor's node, as getelt(c.getpos(), slot).
    // REQUIRES: the cursor walks this list.
    rvalue_t getelt(listimpl_t::cursor_t const & c, std::uint32_t slot) const {
        void const * e;
        if (c.plainslot(slot, e)) return rvalue_t(e, c.gettypeid());
        return list_t::getelt(c.getpos(), slot);
    }
    // The node i next steps from the head; nil when the list is shorter.
    pos_t getnodeat(std::uint32_t i) const noexcept;
    // The value at slot of node i (list_t::getelt, which raises for a node
    // that is not there).
    rvalue_t getvalueat(std::uint32_t i, std::uint32_t slot) const { return getelt(getnodeat(i), slot); }
    // The 0-based index of pos from the head; all ones when the walk does
    // not reach it.
    std::uint32_t getindexof(pos_t pos) const noexcept;
    // The nodes from `from` to `to` inclusive along next links, never more
    // than max; 0 when the walk ends (at the tail when stopattail) or comes
    // back to `from` before it reaches `to`.
    std::uint32_t getrangecount(pos_t from, pos_t to, bool stopattail, std::uint32_t max) const noexcept;
    // a's next link is b.
    bool haslink(pos_t a, pos_t b) const noexcept;
    // getrangecount(head, pos, true, n) equals n: pos lies at least n nodes
    // from the head, counting both.
    bool haslink(std::uint32_t n, pos_t pos) const noexcept;
    // pos becomes its successor (nil past the tail when stopattail or when
    // the list is not circular); false when it is nil afterwards.
    [[gnu::always_inline]] bool movenext(pos_t & pos, bool stopattail) const noexcept {
        if ((stopattail && pos == tail_) || store_ == nullptr || !listimpl_t::stepnochk(store_, pos, 0)) pos.nilify();
        return pos.isnotnil();
    }
    bool movenext(pos_t & pos, std::uint32_t n, bool stopattail) const noexcept;
    pos_t peepnext(pos_t pos, bool stopattail) const noexcept;
    pos_t peepnext(pos_t pos, std::uint32_t n, bool stopattail) const noexcept;
    // Copies the values of up to n nodes of src from srcpos into this list's
    // nodes from dstpos, both advancing along next links to their tails;
    // answers how many nodes were copied. err_traits for other traits.
    std::uint32_t setvalues(std::uint32_t n, slist_t const & src, pos_t & srcpos, pos_t & dstpos);
    // The first node from the head (or from `from`) to the tail with a slot
    // equal to value, with that slot; nil when none.
    poslot_t findelt(rvalue_t const & value) const;
    poslot_t findelt(pos_t from, rvalue_t const & value) const;
    // The first node from `from` to the tail, and its first slot, whose
    // value test(rvalue_t) accepts; nil when none. REQUIRES: from is nil or
    // a node of this list.
    template <class Test>
    poslot_t findif(pos_t from, Test && test) const {
        assert(from.isnil() || isallocd(from));
        std::uint32_t const grade = getgrade();
        for (pos_t p = from; p.isnotnil(); movenext(p, true))
            for (std::uint32_t s = 0; s < grade; ++s)
                if (test(getelt(p, s))) return poslot_t(p, s);
        return poslot_t();
    }

    // ---- adding; n = 0 adds nothing ----
    // Before the head; each answers the head.
    pos_t const & addhead();
    pos_t const & addhead(std::uint32_t n);
    pos_t const & addhead(rvalue_t const & value, std::uint32_t slot);
    pos_t const & addhead(std::uint32_t n, rvalue_t const & value, std::uint32_t slot);
    // After the tail; each answers the first new node.
    pos_t addtail();
    pos_t addtail(std::uint32_t n);
    pos_t addtail(rvalue_t const & value, std::uint32_t slot);
    pos_t addtail(std::uint32_t n, rvalue_t const & value, std::uint32_t slot);
    // After pos (the tail moves when pos was the tail); the first new node.
    pos_t addafter(pos_t pos);
    pos_t addafter(pos_t pos, std::uint32_t n);
    pos_t addafter(pos_t pos, rvalue_t const & value, std::uint32_t slot);
    pos_t addafter(pos_t pos, std::uint32_t n, rvalue_t const & value, std::uint32_t slot);
    // Copies of src's nodes from `from` to `to` (nil: src's head, src's
    // tail) at the front, at the end or after pos. An empty source or a
    // range that is not there gives nil. A list with a store needs equal
    // traits (err_traits); one without is first created with src's type,
    // grade and circular flag, the number of nodes copied as its extent
    // (pushafter always needs the traits). pushhead answers the head, the
    // others the first copy.
    pos_t const & pushhead(slist_t const & src, pos_t from, pos_t to);
    pos_t pushtail(slist_t const & src, pos_t from, pos_t to);
    pos_t pushafter(pos_t pos, slist_t const & src, pos_t from, pos_t to);

    // ---- removing ----
    // Frees the head; false when the list is empty.
    bool removehead();
    // Frees the first n nodes (all of them for n at or above the count);
    // answers how many were freed.
    std::uint32_t removehead(std::uint32_t n);
    // Frees the head through pos inclusive; answers how many were freed.
    std::uint32_t removehinc(pos_t pos);
    // Copies of the first n nodes into out (all of the list, shared, for n
    // at or above the count); false, out unchanged, for n = 0 or an empty
    // list.
    bool duphead(std::uint32_t n, slist_t & out) const;
    // Copies of the nodes before / after pos into out; answers their number,
    // out unchanged when it is 0.
    std::uint32_t dupheadex(pos_t pos, slist_t & out) const;
    std::uint32_t duptailex(pos_t pos, slist_t & out) const;
    // Copies all of src after pos, then empties src; the first copy, nil
    // when nothing moved (src this list included).
    pos_t splicaft(pos_t pos, slist_t & src);
    // Copies src's nodes from its head through upto after pos, then removes
    // them from src.
    pos_t splicaft(pos_t pos, slist_t & src, pos_t upto);

    // ---- reordering; false for an empty list or a single node ----
    bool reverse();
    // Reverses the nodes before pos and links the old head to pos; false
    // unless pos is in the list with at least two nodes before it.
    bool reversex(pos_t pos);
    // Sorts by the values at slot in the given order: runs cut in order,
    // merged two at a time. Equal values need not keep their order.
    bool sort(srtorder_t order, std::uint32_t slot);
    // A new node holding value at slot, after every node from the head whose
    // value there is at or before it; its position. err_empty without a
    // store.
    pos_t insert(srtorder_t order, rvalue_t const & value, std::uint32_t slot);
    // Merges copies of src's sorted range `from` .. `to` (nil: head, tail)
    // into this sorted list, this list's nodes first among equals; src is
    // not changed. False when nothing was added.
    bool merge(srtorder_t order, std::uint32_t slot, slist_t const & src, pos_t from, pos_t to);
    // Exchanges the values of the first and second allocated nodes in store
    // order, of the third and fourth, and so on; the links stay.
    bool shuffle();

    // ---- serialised form: the store, head and tail, the flag ----
    // Only in append mode; nothing is written on false.
    bool serialize(packetbuf_t & pb, bool append) const;
    // Reads the store, then head, tail and the flag, and takes them only
    // when they form a list of this class: one link per node (two for a
    // dlist), every node on the one chain from the head to the tail, no
    // cycle unless the list is circular and then only the tail's link to
    // the head, matching previous links in a dlist. On false the list and
    // pos are unchanged.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // A linked list does not redirect its element handling, so that its
    // paths in line (getelt above, the pushes of the stack, queue and
    // deque) give what the jar would.
    curator_t & getcurator(typeid_t t) const final { return jar_t::getcurator(t); }
    rvalue_t geteltval(void const * p, typeid_t t) const final { return jar_t::geteltval(p, t); }
    void seteltval(void * p, rvalue_t const & v, typeid_t t) final { jar_t::seteltval(p, v, t); }

    // A list of dimen links per node (the dlist's constructor).
    slist_t(typeid_t t, std::uint32_t grade, std::uint32_t extent, bool circular, std::uint32_t dimen);

    // ---- the six structural operations ----
    // a's next link becomes b (a dlist also sets b's previous link to a).
    virtual void connect(pos_t a, pos_t b);
    // Cuts a's next link (a dlist also cuts b's previous link).
    virtual void disconnect(pos_t a, pos_t b);
    // When a is not b, frees the nodes from a along next links up to, not
    // including, b (nil: to the end), each cut from its successor first.
    virtual void deletesection(pos_t a, pos_t b);
    // n new nodes chained by next links, each holding value at slot; on a
    // raise every node made is freed again.
    virtual void createsection(std::uint32_t n, rvalue_t const & value, std::uint32_t slot, pos_t & first,
                               pos_t & last);
    virtual void createsection(std::uint32_t n, pos_t & first, pos_t & last);
    // A new store of one link per node (two for a dlist).
    virtual void recreate(typeid_t t, std::uint32_t grade, std::uint32_t extent);

    // The number of links of this class's store, and whether a store read
    // from data may be circular.
    virtual std::uint32_t linkcount() const noexcept { return 1; }
    virtual bool maybecircular() const noexcept { return true; }

    // ---- helpers shared with the derived lists ----
    pos_t nextof(pos_t pos) const noexcept { return peepnochks(pos, 0); }
    // Cuts the tail from the head of a circular list and links them again:
    // the operations that move the head or the tail work on an open chain.
    void opencircle() {
        if (circular_ && !isempty()) disconnect(tail_, head_);
    }
    void closecircle() noexcept {
        if (circular_ && !isempty()) closeshared();
    }
    void closeshared() noexcept;
    class circleguard_t;
    // Links the open chain first .. last after `after` (at the front for
    // nil), moving head and tail as needed.
    void splicein(pos_t after, pos_t first, pos_t last) {
        if (after.isnil()) {
            if (head_.isnotnil())
                connect(last, head_);
            else
                tail_ = last;
            head_ = first;
            return;
        }
        pos_t const next = nextof(after);
        if (next.isnotnil()) {
            disconnect(after, next);
            connect(last, next);
        }
        connect(after, first);
        if (after == tail_) tail_ = last;
    }
    // Cuts first .. last out of the open list (pred is first's predecessor,
    // nil for the head), connecting pred to last's successor, and frees them.
    void cutout(pos_t pred, pos_t first, pos_t last);
    // A section of n nodes, filled with value when it has data.
    void makesection(std::uint32_t n, rvalue_t const * value, std::uint32_t slot, pos_t & first, pos_t & last);
    // A section of copies of the count nodes of src from `from`.
    void copysection(slist_t const & src, pos_t from, std::uint32_t count, pos_t & first, pos_t & last);
    // The range from .. to of src (nil: head, tail) and its node count,
    // 0 when it is not there.
    static std::uint32_t rangeof(slist_t const & src, pos_t & from, pos_t & to) noexcept;
    // Makes a list without a store like src, or checks the traits.
    void adopttraits(slist_t const & src, std::uint32_t extent);
    // The predecessor of pos along next links from the head; nil for the
    // head or a node not reached.
    pos_t predof(pos_t pos) const noexcept;
    // out receives copies of count nodes from `from`, made like this list.
    void copyout(pos_t from, std::uint32_t count, slist_t & out) const;
    // Head, tail and flag read from data fit the store of this class.
    bool isconsistent(listimpl_t const * store, pos_t head, pos_t tail, bool circular) const;
    // The valued and the plain forms of the adding operations.
    pos_t addsection(pos_t after, bool athead, std::uint32_t n, rvalue_t const * value, std::uint32_t slot);
    // Merges two runs that end in nil links; answers the merged run's first
    // node and stores its last.
    pos_t mergeruns(srtorder_t order, std::uint32_t slot, pos_t a, pos_t b, pos_t & last);

    pos_t head_;
    pos_t tail_;
    bool circular_;

private:
    // list_t::getelt out of line, so that getelt, which a walk calls at
    // every node, stays small enough to be compiled in line at its callers.
    // The position comes by value, so that a walk's position, whose address
    // would otherwise be given away here, can stay in a register.
    rvalue_t listgetelt(pos_t pos, std::uint32_t slot) const;
};

class KVN_API dlist_t : public slist_t {
    KVN_IDENTITY(tid_dlist)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static dlist_t const & sample();
    static bias_t compare(dlist_t const &, dlist_t const &) noexcept { return bias_t(); }

    dlist_t() noexcept = default;
    dlist_t(dlist_t const & other) noexcept = default;
    // A store of two links per node (next, previous).
    dlist_t(typeid_t t, std::uint32_t grade, std::uint32_t extent, bool circular);
    ~dlist_t() override;
    dlist_t & operator=(dlist_t const & other) noexcept;

    using slist_t::splicaft;

    // ---- from the tail ----
    // The node i previous steps from the tail; nil when the list is shorter.
    pos_t getrearat(std::uint32_t i) const noexcept;
    // The same into pos; false when there is none.
    bool getrearat(std::uint32_t i, pos_t & pos) const noexcept;
    // Its value at slot (raises as list_t::getelt when there is none).
    rvalue_t getrearat(std::uint32_t i, std::uint32_t slot) const { return getelt(getrearat(i), slot); }
    // As movenext and peepnext along previous links; with stopathead the
    // head's predecessor is nil.
    bool moveprev(pos_t & pos, bool stopathead) const noexcept;
    // slist_t::walkfrom along previous links, as moveprev steps.
    listimpl_t::cursor_t walkbackfrom(pos_t const & pos, bool stopathead) const noexcept {
        if (store_ == nullptr) return listimpl_t::cursor_t();
        return listimpl_t::cursor_t(store_, pos, 1, stopathead ? head_ : pos_t());
    }
    bool moveprev(pos_t & pos, std::uint32_t n, bool stopathead) const noexcept;
    pos_t peepprev(pos_t pos, bool stopathead) const noexcept;
    pos_t peepprev(pos_t pos, std::uint32_t n, bool stopathead) const noexcept;
    // As setvalues, both positions advancing along previous links.
    std::uint32_t setrvalues(std::uint32_t n, dlist_t const & src, pos_t & srcpos, pos_t & dstpos);

    // ---- removing at the tail and anywhere ----
    bool removetail();
    std::uint32_t removetail(std::uint32_t n);
    std::uint32_t removetinc(pos_t pos);
    // Frees the node at pos and moves pos to its successor (nil when it was
    // the tail of an open list or the last node); false, pos unchanged, when
    // pos is not in the list.
    bool remove(pos_t & pos);
    // Frees the nodes from .. to (to reached from `from` without passing the
    // tail), connecting their neighbours; answers their number, 0 with
    // nothing changed when `to` is not reached.
    std::uint32_t remove(pos_t from, pos_t to);

    // ---- adding before a node (the head moves when pos was the head) ----
    pos_t addbefore(pos_t pos);
    pos_t addbefore(pos_t pos, std::uint32_t n);
    pos_t addbefore(pos_t pos, rvalue_t const & value, std::uint32_t slot);
    pos_t addbefore(pos_t pos, std::uint32_t n, rvalue_t const & value, std::uint32_t slot);
    pos_t pushbefore(pos_t pos, slist_t const & src, pos_t from, pos_t to);

    // ---- moving nodes ----
    // Moves a node to the front / the back; true also when it is there.
    bool tohead(pos_t pos);
    bool totail(pos_t pos);
    // Exchanges the places of two nodes (true also for a = b).
    bool xchange(pos_t a, pos_t b);
    // Moves a to just after (after true) or just before b; true also when a
    // is b or already there.
    bool transfer(pos_t a, pos_t b, bool after);

    // ---- copies ----
    // The last n nodes in order (all, shared, for n at or above the count).
    bool duptail(std::uint32_t n, slist_t & out) const;
    // The nodes strictly between a and b; their number.
    std::uint32_t dupxrange(pos_t a, pos_t b, slist_t & out) const;
    // Copies src's nodes from .. to after pos and, when that worked, removes
    // them from src.
    pos_t splicaft(pos_t pos, dlist_t & src, pos_t from, pos_t to);
    // Reverses the nodes from a up to, not including, b and links them back
    // between a's predecessor and b; false unless b lies at least two nodes
    // after a along next links (b nil: a's run to the tail of at least two
    // nodes).
    bool rreverse(pos_t a, pos_t b);

protected:
    void connect(pos_t a, pos_t b) override;
    void disconnect(pos_t a, pos_t b) override;
    void recreate(typeid_t t, std::uint32_t grade, std::uint32_t extent) override;
    std::uint32_t linkcount() const noexcept override { return 2; }

    pos_t prevof(pos_t pos) const noexcept { return peepnochks(pos, 1); }
    // Takes pos out of the open chain without freeing it.
    void unhook(pos_t pos);
};

}  // namespace kvn
