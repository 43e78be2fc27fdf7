// Stacks, queues and deques: the few operations that are more than one list
// operation under another name.
#include "adt/containers/adtsqd.h"

namespace kvn {

// ---- stack_t -------------------------------------------------------------------------

stack_t const & stack_t::sample() {
    static stack_t const empty;
    return empty;
}

stack_t::~stack_t() = default;

stack_t & stack_t::operator=(stack_t const & other) noexcept {
    slist_t::operator=(other);
    return *this;
}

// The range is copied to the front in its own order, then the copies are
// turned round, so the copy of `to` ends on top.
pos_t stack_t::push(slist_t const & src, pos_t from, pos_t to) {
    bool const wasempty = isempty();
    pos_t const oldtop = gettop();
    pos_t const copyoffrom = pushhead(src, from, to);
    if (copyoffrom.isnil()) return pos_t();
    if (wasempty)
        reverse();
    else
        reversex(oldtop);
    return copyoffrom;
}

bool stack_t::popoff(std::uint32_t n, stack_t & out) {
    if (!duphead(n, out)) return false;
    removehead(n);
    out.reverse();
    return true;
}

// ---- queue_t -------------------------------------------------------------------------

queue_t const & queue_t::sample() {
    static queue_t const empty;
    return empty;
}

queue_t::~queue_t() = default;

queue_t & queue_t::operator=(queue_t const & other) noexcept {
    slist_t::operator=(other);
    return *this;
}

bool queue_t::dequeueoff(std::uint32_t n, queue_t & out) {
    if (!duphead(n, out)) return false;
    removehead(n);
    return true;
}

// ---- deque_t -------------------------------------------------------------------------

deque_t const & deque_t::sample() {
    static deque_t const empty;
    return empty;
}

deque_t::~deque_t() = default;

deque_t & deque_t::operator=(deque_t const & other) noexcept {
    dlist_t::operator=(other);
    return *this;
}

bool deque_t::xtractfront(std::uint32_t n, deque_t & out) {
    if (!duphead(n, out)) return false;
    removehead(n);
    return true;
}

bool deque_t::xtractrear(std::uint32_t n, deque_t & out) {
    if (!duptail(n, out)) return false;
    removetail(n);
    return true;
}

}  // namespace kvn
