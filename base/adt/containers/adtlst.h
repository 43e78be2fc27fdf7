// list_t: the typed handle on a list node store (listimpl_t): a graph of nodes,
// each with a fixed number of value slots (the grade) and of links (the
// dimension). It adds the element handling of the jar, the checks the store
// leaves out and the type-system members. Linked lists, stacks, queues and
// deques (dimension 1 or 2), binary trees (3) and general trees (4) derive
// from it.
//
// Copies share the store; every change makes it private first (copy on
// write), so a position names the same node in a list and in its copies.
#pragma once

#include <cassert>

#include "adt/containers/adtjar.h"
#include "adt/containers/adtlim.h"

namespace kvn {

class KVN_API list_t : public jar_t {
    KVN_ROOT_IDENTITY(tid_list)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    // The shared list without a store.
    static list_t const & sample();
    // Lists are not ordered: undetermined for any two.
    static bias_t compare(list_t const &, list_t const &) noexcept { return bias_t(); }
    // The nil position.
    static pos_t const & nil() noexcept { return pos_t::nil(); }

    // ---- construction and whole-list operations ----
    // No store.
    list_t() noexcept : store_(nullptr) {}
    // Shares the other's store.
    list_t(list_t const & other) noexcept : jar_t(other), store_(listimpl_t::make(other.store_)) {}
    // A new store (listimpl_t::make, which says what it raises).
    list_t(typeid_t t, std::uint32_t grade, std::uint32_t dimen, std::uint32_t extent);
    virtual ~list_t();

    // Shares the other's store (nothing for the same store).
    list_t & operator=(list_t const & other) noexcept;

    // Releases the store, then makes a new one; on a raise the list is left
    // without a store.
    void create(typeid_t t, std::uint32_t grade, std::uint32_t dimen, std::uint32_t extent);
    void destroy() noexcept { listimpl_t::unmake(store_); }
    // Makes the store private; nothing without one.
    void divorce() { listimpl_t::divorce(store_); }

    // ---- queries: a list without a store answers 0, false or nil ----
    bool hasdata() const noexcept { return store_ != nullptr; }
    typeid_t gettypeid() const noexcept { return store_ ? listimpl_t::gettypeid(store_) : tid_none; }
    bool hastype(typeid_t t) const noexcept { return store_ != nullptr && gettypeid() == t; }
    // Both without a store, or both with equal type, grade and dimension.
    bool hastraits(list_t const & other) const noexcept { return listimpl_t::equaltraits(store_, other.store_); }
    std::uint32_t getrefc() const noexcept { return store_ ? listimpl_t::getrefc(store_) : 0; }
    std::uint32_t getgrade() const noexcept { return store_ ? listimpl_t::getgrade(store_) : 0; }
    std::uint32_t getdimen() const noexcept { return store_ ? listimpl_t::getdimen(store_) : 0; }
    std::uint32_t geteltsize() const noexcept { return store_ ? listimpl_t::geteltsize(store_) : 0; }
    std::uint32_t getextent() const noexcept { return store_ ? listimpl_t::getextent(store_) : 0; }
    std::uint32_t getcapacity() const noexcept { return store_ ? listimpl_t::getcapacity(store_) : 0; }
    std::uint32_t getnodesize() const noexcept { return store_ ? listimpl_t::getnodesize(store_) : 0; }
    std::uint32_t getpagecount() const noexcept { return store_ ? listimpl_t::getpagecount(store_) : 0; }
    std::uint32_t nfreenodes() const noexcept { return store_ ? listimpl_t::navailnodes(store_) : 0; }
    std::uint32_t nloosenodes() const noexcept { return store_ ? listimpl_t::nloosenodes(store_) : 0; }
    std::uint32_t nallocnodes() const noexcept { return store_ ? listimpl_t::nallocnodes(store_) : 0; }
    std::uint32_t nlinkdnodes() const noexcept { return store_ ? listimpl_t::nlinkdnodes(store_) : 0; }
    std::uint32_t ntargets(pos_t const & pos) const noexcept { return store_ ? listimpl_t::ntargets(store_, pos) : 0; }
    std::uint32_t nsources(pos_t const & pos) const noexcept { return store_ ? listimpl_t::nsources(store_, pos) : 0; }
    std::uint32_t getdegree(pos_t const & pos) const noexcept {
        return store_ ? listimpl_t::getdegree(store_, pos) : 0;
    }
    // The store's range count; note the course comes second here.
    std::uint32_t nrangenodes(pos_t const & a, std::uint32_t course, pos_t const & b, pos_t const & c,
                              std::uint32_t max) const noexcept {
        return store_ ? listimpl_t::nrangenodes(store_, a, b, c, course, max) : 0;
    }
    // The node identifier of pos; all ones without a store.
    std::uint32_t getid(pos_t const & pos) const noexcept {
        return store_ ? listimpl_t::getnodeid(store_, pos) : listimpl_t::nilid;
    }
    // The position of node identifier id; nil without a store.
    pos_t getnode(std::uint32_t id) const noexcept { return store_ ? listimpl_t::getnodepos(store_, id) : pos_t(); }
    // a's link course points to b; false without a store. Raises as
    // listimpl_t::querylink.
    bool haslink(pos_t const & a, std::uint32_t course, pos_t const & b) const {
        return store_ != nullptr && listimpl_t::querylink(store_, a, course, b);
    }
    bool ishead(pos_t const & pos) const noexcept { return store_ && listimpl_t::ishead(store_, pos); }
    bool istail(pos_t const & pos) const noexcept { return store_ && listimpl_t::istail(store_, pos); }
    bool issink(pos_t const & pos) const noexcept { return store_ && listimpl_t::issink(store_, pos); }
    bool issource(pos_t const & pos) const noexcept { return store_ && listimpl_t::issource(store_, pos); }
    bool isloose(pos_t const & pos) const noexcept { return store_ && listimpl_t::isloose(store_, pos); }
    bool isallocd(pos_t const & pos) const noexcept { return store_ && listimpl_t::isallocd(store_, pos); }
    bool isunallocd(pos_t const & pos) const noexcept { return !isallocd(pos); }
    bool isvalid(pos_t const & pos) const noexcept { return store_ && listimpl_t::isvalid(store_, pos); }

    // ---- checks ----
    // err_empty without a store; err_type unless the elements are of type t;
    // err_traits unless hastraits(other); err_position unless pos is an
    // allocated node.
    void chkhasdata() const {
        if (store_ == nullptr) raiseempty();
    }
    void chkhastype(typeid_t t) const;
    void chkhastraits(list_t const & other) const;
    void chkisallocd(pos_t const & pos) const;

    // ---- elements: err_empty without a store, err_position unless pos is
    // an allocated node, err_index for a slot at or above the grade ----
    // The slot for reading; nothing is copied.
    rvalue_t getelt(pos_t const & pos, std::uint32_t slot) const {
        chkhasdata();
        return geteltval(getslotof(pos, slot), gettypeid());
    }
    // The slot for writing, the store made private first.
    lvalue_t geteltref(pos_t const & pos, std::uint32_t slot) {
        chkhasdata();
        return geteltref(getrefslotof(pos, slot), gettypeid());
    }
    // Copies the slot's value out into d, a live value of the element type.
    // A d of another type answers false without raising; without a store,
    // quiet answers false and otherwise it raises err_empty.
    bool getelt(pos_t const & pos, std::uint32_t slot, lvalue_t const & d, bool quiet) const;
    // Assigns v (of the element type, else err_type) to the slot.
    void setelt(pos_t const & pos, rvalue_t const & v, std::uint32_t slot);
    // Assigns every slot of other's node b to this list's node a; err_traits
    // unless the traits are equal.
    void setelts(pos_t const & a, pos_t const & b, list_t const & other);
    // Exchanges every slot of this list's node a with other's node b (other
    // may be this list); err_traits for another list of other traits.
    void swapcontent(pos_t const & a, pos_t const & b, list_t & other);

    // ---- nodes ----
    // err_empty without a store; see listimpl_t for the rest.
    pos_t allocnode();
    // The value goes in through the jar; a node whose value fails is given
    // back.
    pos_t allocnode(rvalue_t const & v, std::uint32_t slot) {
        chkhasdata();
        if (slot >= getgrade()) raiseindex();
        v.chkhastype(gettypeid());
        pos_t const pos = listimpl_t::allocnode(store_);
        try {
            seteltval(listimpl_t::slotnochk(store_, pos, slot), v, gettypeid());
        } catch (...) {
            giveback(pos);
            throw;
        }
        return pos;
    }
    // Nothing for count 0: pos comes back.
    pos_t allocnodes(pos_t const & pos, std::uint32_t course, std::uint32_t count, bool backward);
    pos_t allocnodes(rvalue_t const & v, std::uint32_t slot, pos_t const & pos, std::uint32_t course,
                     std::uint32_t count, bool backward);
    // Nothing (nil, 0) without a store.
    void freenode(pos_t & pos);
    pos_t freenode(pos_t & pos, std::uint32_t course);
    std::uint32_t freenodes(pos_t & pos, std::uint32_t course, std::uint32_t count);
    void freeall();
    void setcapacity(std::uint32_t n);
    // Nil without a store.
    pos_t pickfirst() const noexcept { return store_ ? listimpl_t::pick(store_) : pos_t(); }
    pos_t pickafter(pos_t const & pos) const { return store_ ? listimpl_t::pick(store_, pos) : pos_t(); }
    pos_t peep(pos_t const & pos, std::uint32_t course) const {
        return store_ ? listimpl_t::peep(store_, pos, course) : pos_t();
    }
    // err_empty without a store.
    void loose(pos_t const & pos);
    void source(pos_t const & pos);
    void sink(pos_t const & pos, std::uint32_t course);
    void link(pos_t const & a, std::uint32_t course, pos_t const & b);
    void link(pos_t const & a, std::uint32_t course, pos_t const & c, std::uint32_t other);

    // ---- serialised form: the store's (listimpl_t) ----
    bool serialize(packetbuf_t & pb, bool append) const { return listimpl_t::serialize(store_, pb, append); }
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) { return listimpl_t::deserialize(store_, pb, pos); }

protected:
    using jar_t::geteltref;

    // The forms without checks: REQUIRES a store, allocated nodes and slots
    // and courses in range.
    void seteltnochks(pos_t const & a, pos_t const & b, list_t const & other);
    void seteltnochks(pos_t const & pos, rvalue_t const & v, std::uint32_t slot) {
        seteltval(getrefslotof(pos, slot), v, gettypeid());
    }
    void const * getslotof(pos_t const & pos, std::uint32_t slot) const {
        return listimpl_t::getslotof(store_, pos, slot);
    }
    void * getrefslotof(pos_t const & pos, std::uint32_t slot) { return listimpl_t::getrefslotof(store_, pos, slot); }
    // The first slot of the node equal to v in the given order; all ones
    // when none is, when a comparison is undetermined, or for grade 0.
    std::uint32_t findeltnochks(pos_t const & pos, rvalue_t const & v, srtorder_t order) const;
    void loosenochks(pos_t const & pos) { listimpl_t::loose(store_, pos); }
    void sourcenochks(pos_t const & pos) { listimpl_t::source(store_, pos); }
    void sinknochks(pos_t const & pos, std::uint32_t course) {
        if (course == listimpl_t::allcourses)
            listimpl_t::sink(store_, pos, course);
        else
            listimpl_t::sinknochk(store_, pos, course);
    }
    void linknochks(pos_t const & a, std::uint32_t course, pos_t const & b) {
        listimpl_t::linknochk(store_, a, course, b);
    }
    void linknochks(pos_t const & a, std::uint32_t course, pos_t const & c, std::uint32_t other) {
        listimpl_t::link(store_, a, course, c, other);
    }
    pos_t peepnochks(pos_t const & pos, std::uint32_t course) const noexcept {
        assert(isallocd(pos));
        return listimpl_t::peepnochk(store_, pos, course);
    }
    void movenochks(pos_t & pos, std::uint32_t course) const noexcept { pos = peepnochks(pos, course); }
    // Exchanges every slot of the first and second allocated nodes in store
    // order, of the third and fourth, and so on (the shuffle of the lists
    // and trees built on this store).
    void swappairs();
    // The store's serialised form and then the count fields, appended to pb
    // all together or not at all; false unless append.
    bool serializewith(packetbuf_t & pb, bool append, rvalue_t const * fields, std::uint32_t count) const;
    // Reads a store and then a root position (the form serializewith gives
    // a rooted tree) at pos, and takes the store, root and new pos only
    // when sound(store, root) holds; on false nothing changes, whatever the
    // bytes.
    bool deserializerooted(packetbuf_t const & pb, std::uint32_t & pos, pos_t & root,
                           bool (*sound)(listimpl_t const * store, pos_t const & root));
    // The three-way test of two slots of this list's type, through the jar.
    bias_t testslots(srtorder_t order, void const * a, void const * b) const {
        return testelts(order, a, b, gettypeid());
    }

    listimpl_t * store_;

private:
    [[noreturn]] static void raiseempty();
    [[noreturn]] static void raiseindex();
    void giveback(pos_t pos) noexcept;
};

}  // namespace kvn
