// stack_t, queue_t and deque_t: thin views over the linked lists that give
// their operations the words of a discipline. A stack pushes and pops at its
// top (the list's head); a queue adds at its rear (the tail) and removes at
// its front (the head); a deque does both at both ends. None is ever
// circular. The tree walks keep their cursors in them and the list sort
// queues its runs in a queue_t of positions.
//
// Every operation is the list operation it names, with its results; `out`
// is another container of the same class that receives copies. Pushing a
// value of a plain type and popping, on a store of their own, are done in
// line (listimpl_t::plainpush, plainpop) with the same results; so that
// they stay the same, the views link only as the lists they are built on.
#pragma once

#include "adt/containers/adtsdl.h"

namespace kvn {

class KVN_API stack_t : public slist_t {
    KVN_IDENTITY(tid_stack)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static stack_t const & sample();
    static bias_t compare(stack_t const &, stack_t const &) noexcept { return bias_t(); }

    stack_t() noexcept = default;
    stack_t(stack_t const & other) noexcept = default;
    stack_t(typeid_t t, std::uint32_t grade, std::uint32_t extent) : slist_t(t, grade, extent, false) {}
    ~stack_t() override;
    stack_t & operator=(stack_t const & other) noexcept;
    void create(typeid_t t, std::uint32_t grade, std::uint32_t extent) { slist_t::create(t, grade, extent, false); }
    // A stack is never circular.
    void setcircular(bool) = delete;

    pos_t const & gettop() const noexcept { return gethead(); }
    // New nodes on top; each answers the new top.
    pos_t const & push() { return addhead(); }
    pos_t const & push(std::uint32_t n) { return addhead(n); }
    pos_t const & push(rvalue_t const & value, std::uint32_t slot) {
        if (!circular_ && listimpl_t::plainpush(store_, 1, value, slot, true, head_, tail_)) return head_;
        return addhead(value, slot);
    }
    pos_t const & push(std::uint32_t n, rvalue_t const & value, std::uint32_t slot) { return addhead(n, value, slot); }
    // Pushes copies of src's from .. to as if node by node from `from`: the
    // copy of `to` ends on top. Answers the copy of `from`, nil when nothing
    // was pushed.
    pos_t push(slist_t const & src, pos_t from, pos_t to);
    bool pop() { return (!circular_ && listimpl_t::plainpop(store_, 1, true, head_, tail_)) || removehead(); }
    std::uint32_t popn(std::uint32_t n) { return removehead(n); }
    std::uint32_t popinc(pos_t pos) { return removehinc(pos); }
    void popall() { removeall(); }
    // Pops n nodes into out, the deepest first; false for n = 0 or an empty
    // stack.
    bool popoff(std::uint32_t n, stack_t & out);
    // The top's slot for writing and for reading, or any node's.
    lvalue_t probe(std::uint32_t slot) { return geteltref(gettop(), slot); }
    rvalue_t inspect(std::uint32_t slot) const { return getelt(gettop(), slot); }
    lvalue_t probe(pos_t pos, std::uint32_t slot) { return geteltref(pos, slot); }
    rvalue_t inspect(pos_t pos, std::uint32_t slot) const { return getelt(pos, slot); }
    pos_t beneath(pos_t pos) const noexcept { return peepnext(pos, true); }
    pos_t beneath(pos_t pos, std::uint32_t n) const noexcept { return peepnext(pos, n, true); }
    bool descend(pos_t & pos) const noexcept { return movenext(pos, true); }
    bool descend(pos_t & pos, std::uint32_t n) const noexcept { return movenext(pos, n, true); }
    bool dup(std::uint32_t n, stack_t & out) const { return duphead(n, out); }
    std::uint32_t dupex(pos_t pos, stack_t & out) const { return dupheadex(pos, out); }
    void append(slist_t const & src, pos_t from, pos_t to) { pushtail(src, from, to); }
    void prepend(slist_t const & src, pos_t from, pos_t to) { pushhead(src, from, to); }

protected:
    bool maybecircular() const noexcept override { return false; }
    void connect(pos_t a, pos_t b) final { slist_t::connect(a, b); }
    void disconnect(pos_t a, pos_t b) final { slist_t::disconnect(a, b); }
};

class KVN_API queue_t : public slist_t {
    KVN_IDENTITY(tid_queue)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static queue_t const & sample();
    static bias_t compare(queue_t const &, queue_t const &) noexcept { return bias_t(); }

    queue_t() noexcept = default;
    queue_t(queue_t const & other) noexcept = default;
    queue_t(typeid_t t, std::uint32_t grade, std::uint32_t extent) : slist_t(t, grade, extent, false) {}
    ~queue_t() override;
    queue_t & operator=(queue_t const & other) noexcept;
    void create(typeid_t t, std::uint32_t grade, std::uint32_t extent) { slist_t::create(t, grade, extent, false); }
    void setcircular(bool) = delete;

    pos_t const & getfront() const noexcept { return gethead(); }
    // New nodes at the rear; each answers the first new node.
    pos_t enqueue() { return addtail(); }
    pos_t enqueue(std::uint32_t n) { return addtail(n); }
    pos_t enqueue(rvalue_t const & value, std::uint32_t slot) {
        if (!circular_ && listimpl_t::plainpush(store_, 1, value, slot, false, head_, tail_)) return tail_;
        return addtail(value, slot);
    }
    pos_t enqueue(std::uint32_t n, rvalue_t const & value, std::uint32_t slot) { return addtail(n, value, slot); }
    bool dequeue() { return (!circular_ && listimpl_t::plainpop(store_, 1, true, head_, tail_)) || removehead(); }
    std::uint32_t dequeuen(std::uint32_t n) { return removehead(n); }
    std::uint32_t dequeueinc(pos_t pos) { return removehinc(pos); }
    void dequeueall() { removeall(); }
    // Removes the first n nodes into out, in queue order.
    bool dequeueoff(std::uint32_t n, queue_t & out);
    lvalue_t probe(std::uint32_t slot) { return geteltref(getfront(), slot); }
    rvalue_t inspect(std::uint32_t slot) const { return getelt(getfront(), slot); }
    lvalue_t probe(pos_t pos, std::uint32_t slot) { return geteltref(pos, slot); }
    rvalue_t inspect(pos_t pos, std::uint32_t slot) const { return getelt(pos, slot); }
    pos_t rearof(pos_t pos) const noexcept { return peepnext(pos, true); }
    pos_t rearof(pos_t pos, std::uint32_t n) const noexcept { return peepnext(pos, n, true); }
    bool torear(pos_t & pos) const noexcept { return movenext(pos, true); }
    bool torear(pos_t & pos, std::uint32_t n) const noexcept { return movenext(pos, n, true); }
    bool dup(std::uint32_t n, queue_t & out) const { return duphead(n, out); }
    std::uint32_t dupex(pos_t pos, queue_t & out) const { return dupheadex(pos, out); }
    pos_t append(slist_t const & src, pos_t from, pos_t to) { return pushtail(src, from, to); }
    pos_t const & prepend(slist_t const & src, pos_t from, pos_t to) { return pushhead(src, from, to); }

protected:
    bool maybecircular() const noexcept override { return false; }
    void connect(pos_t a, pos_t b) final { slist_t::connect(a, b); }
    void disconnect(pos_t a, pos_t b) final { slist_t::disconnect(a, b); }
};

class KVN_API deque_t : public dlist_t {
    KVN_IDENTITY(tid_deque)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static deque_t const & sample();
    static bias_t compare(deque_t const &, deque_t const &) noexcept { return bias_t(); }

    deque_t() noexcept = default;
    deque_t(deque_t const & other) noexcept = default;
    deque_t(typeid_t t, std::uint32_t grade, std::uint32_t extent) : dlist_t(t, grade, extent, false) {}
    ~deque_t() override;
    deque_t & operator=(deque_t const & other) noexcept;
    void create(typeid_t t, std::uint32_t grade, std::uint32_t extent) { slist_t::create(t, grade, extent, false); }
    void setcircular(bool) = delete;

    pos_t const & getfront() const noexcept { return gethead(); }
    pos_t const & getrear() const noexcept { return gettail(); }
    // At the front each answers the new front; at the rear the first new
    // node.
    pos_t const & addfront() { return addhead(); }
    pos_t const & addfront(std::uint32_t n) { return addhead(n); }
    pos_t const & addfront(rvalue_t const & value, std::uint32_t slot) {
        if (!circular_ && listimpl_t::plainpush(store_, 2, value, slot, true, head_, tail_)) return head_;
        return addhead(value, slot);
    }
    pos_t const & addfront(std::uint32_t n, rvalue_t const & value, std::uint32_t slot) {
        return addhead(n, value, slot);
    }
    pos_t addrear() { return addtail(); }
    pos_t addrear(std::uint32_t n) { return addtail(n); }
    pos_t addrear(rvalue_t const & value, std::uint32_t slot) {
        if (!circular_ && listimpl_t::plainpush(store_, 2, value, slot, false, head_, tail_)) return tail_;
        return addtail(value, slot);
    }
    pos_t addrear(std::uint32_t n, rvalue_t const & value, std::uint32_t slot) { return addtail(n, value, slot); }
    bool delfront() { return (!circular_ && listimpl_t::plainpop(store_, 2, true, head_, tail_)) || removehead(); }
    std::uint32_t delfront(std::uint32_t n) { return removehead(n); }
    std::uint32_t delfrontinc(pos_t pos) { return removehinc(pos); }
    bool delrear() { return (!circular_ && listimpl_t::plainpop(store_, 2, false, head_, tail_)) || removetail(); }
    std::uint32_t delrear(std::uint32_t n) { return removetail(n); }
    std::uint32_t delrearinc(pos_t pos) { return removetinc(pos); }
    // The first / last n nodes moved into out, in list order.
    bool xtractfront(std::uint32_t n, deque_t & out);
    bool xtractrear(std::uint32_t n, deque_t & out);
    lvalue_t fprobe(std::uint32_t slot) { return geteltref(getfront(), slot); }
    rvalue_t finspect(std::uint32_t slot) const { return getelt(getfront(), slot); }
    lvalue_t rprobe(std::uint32_t slot) { return geteltref(getrear(), slot); }
    rvalue_t rinspect(std::uint32_t slot) const { return getelt(getrear(), slot); }
    lvalue_t probe(pos_t pos, std::uint32_t slot) { return geteltref(pos, slot); }
    rvalue_t inspect(pos_t pos, std::uint32_t slot) const { return getelt(pos, slot); }
    bool tofront(pos_t & pos) const noexcept { return moveprev(pos, true); }
    bool tofront(pos_t & pos, std::uint32_t n) const noexcept { return moveprev(pos, n, true); }
    pos_t frontof(pos_t pos) const noexcept { return peepprev(pos, true); }
    pos_t frontof(pos_t pos, std::uint32_t n) const noexcept { return peepprev(pos, n, true); }
    bool torear(pos_t & pos) const noexcept { return movenext(pos, true); }
    bool torear(pos_t & pos, std::uint32_t n) const noexcept { return movenext(pos, n, true); }
    pos_t rearof(pos_t pos) const noexcept { return peepnext(pos, true); }
    pos_t rearof(pos_t pos, std::uint32_t n) const noexcept { return peepnext(pos, n, true); }
    bool dupfront(std::uint32_t n, deque_t & out) const { return duphead(n, out); }
    std::uint32_t dupfrontex(pos_t pos, deque_t & out) const { return dupheadex(pos, out); }
    bool duprear(std::uint32_t n, deque_t & out) const { return duptail(n, out); }
    std::uint32_t duprearex(pos_t pos, deque_t & out) const { return duptailex(pos, out); }
    pos_t append(slist_t const & src, pos_t from, pos_t to) { return pushtail(src, from, to); }
    pos_t const & prepend(slist_t const & src, pos_t from, pos_t to) { return pushhead(src, from, to); }

protected:
    bool maybecircular() const noexcept override { return false; }
    void connect(pos_t a, pos_t b) final { dlist_t::connect(a, b); }
    void disconnect(pos_t a, pos_t b) final { dlist_t::disconnect(a, b); }
};

}  // namespace kvn
