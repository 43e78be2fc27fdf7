// Singly and doubly linked lists over the node store. Every structural change
// is made of the six virtual operations, so the doubly linked list keeps its
// previous links by overriding connect, disconnect and recreate alone.
//
// The operations that can fail while making nodes (a value that cannot be
// copied) make their nodes first and link them into the list after, so a
// failure leaves the list as it was. A circular list is opened (the tail cut
// from the head) while an operation moves its ends, and closed again after.
#include "adt/containers/adtsdl.h"

#include <utility>
#include <vector>

#include "adt/containers/adtsqd.h"
#include "adt/types/adtpkt.h"

namespace kvn {

// Opens a circular list for the life of one operation.
class slist_t::circleguard_t {
public:
    // The circle is open only between this constructor and the destructor, so code that walks
    // until a nil link, or asks for the node before the head, has to come after the guard in its
    // block.
    explicit circleguard_t(slist_t & l) : l_(l) { l_.opencircle(); }
    // Runs on every way out of the block, early returns and exceptions included, so head_ and
    // tail_ must already name the right ends by then.
    ~circleguard_t() { l_.closecircle(); }
    circleguard_t(circleguard_t const &) = delete;
    circleguard_t & operator=(circleguard_t const &) = delete;

private:
    slist_t & l_;
};

// ---- construction ----------------------------------------------------------------------

slist_t const & slist_t::sample() {
    static slist_t const empty;
    return empty;
}

slist_t::slist_t(typeid_t t, std::uint32_t grade, std::uint32_t extent, bool circular)
    : list_t(t, grade, 1, extent), circular_(circular) {}

// Takes the number of links per node as an argument, because a base class constructor cannot reach
// dlist_t's override of recreate. dlist_t passes 2, where the public form above uses 1.
slist_t::slist_t(typeid_t t, std::uint32_t grade, std::uint32_t extent, bool circular, std::uint32_t dimen)
    : list_t(t, grade, dimen, extent), circular_(circular) {}

slist_t::~slist_t() = default;

slist_t & slist_t::operator=(slist_t const & other) noexcept {
    list_t::operator=(other);
    // The ends are copied as plain positions; they stay meaningful because the assignment above
    // has this list use the same store as other.
    head_ = other.head_;
    tail_ = other.tail_;
    circular_ = other.circular_;
    return *this;
}

void slist_t::create(typeid_t t, std::uint32_t grade, std::uint32_t extent, bool circular) {
    // The ends are cleared first because they name nodes of the store that is about to be
    // replaced.
    head_.nilify();
    tail_.nilify();
    circular_ = circular;
    // Virtual, so a dlist_t created through this method gets a store with two links per node.
    recreate(t, grade, extent);
}

void slist_t::destroy() noexcept {
    head_.nilify();
    tail_.nilify();
    list_t::destroy();
}

// ---- the six structural operations ------------------------------------------------------

void slist_t::connect(pos_t a, pos_t b) { linknochks(a, 0, b); }

// The second position is unused here, as a singly linked node has only its next link to clear.
// Callers still pass the real successor, since dlist_t clears that node's previous link too.
void slist_t::disconnect(pos_t a, pos_t) { sinknochks(a, 0); }

// Frees the nodes from a up to, but not including, b. With b nil it runs to the end of the chain,
// so the chain must end in a nil link: a closed circle has to be opened or the section cut off
// first. It leaves head_ and tail_ alone; callers set those.
void slist_t::deletesection(pos_t a, pos_t b) {
    pos_t p = a;
    while (p.isnotnil() && p != b) {
        // Read before the node is freed, as its link goes with it.
        pos_t const next = nextof(p);
        // Done before freeing so that, in a doubly linked list, the node that stays behind keeps
        // no previous link to a freed one. This matters for b, which survives.
        if (next.isnotnil()) disconnect(p, next);
        freenode(p);
        p = next;
    }
}

void slist_t::createsection(std::uint32_t n, rvalue_t const & value, std::uint32_t slot, pos_t & first, pos_t & last) {
    makesection(n, &value, slot, first, last);
}

void slist_t::createsection(std::uint32_t n, pos_t & first, pos_t & last) { makesection(n, nullptr, 0, first, last); }

// Builds a chain of n nodes that belongs to the store but is not yet reachable from head_;
// splicein puts it in place. A null value makes nodes without a given value. With n of zero, or on
// failure, first and last stay nil.
void slist_t::makesection(std::uint32_t n, rvalue_t const * value, std::uint32_t slot, pos_t & first, pos_t & last) {
    first.nilify();
    last.nilify();
    if (n == 0) return;
    chkhasdata();
    pos_t head, tail;
    try {
        for (std::uint32_t i = 0; i < n; ++i) {
            pos_t const x = value != nullptr ? allocnode(*value, slot) : allocnode();
            if (head.isnil())
                head = x;
            else
                connect(tail, x);
            tail = x;
        }
    } catch (...) {
        // The chain built so far ends in nil, so a nil stop frees just those nodes before the
        // error goes on to the caller.
        if (head.isnotnil()) deletesection(head, pos_t());
        throw;
    }
    first = head;
    last = tail;
}

void slist_t::recreate(typeid_t t, std::uint32_t grade, std::uint32_t extent) { list_t::create(t, grade, 1, extent); }

// ---- helpers ------------------------------------------------------------------------------

void slist_t::closeshared() noexcept {
    // The store is private by now, so linking allocates nothing.
    try {
        // Being virtual, this also sets the head's previous link in a doubly linked list. Anything
        // thrown has to stop here, since leaving a noexcept function by an exception ends the
        // program.
        connect(tail_, head_);
    } catch (...) {}
}

// Removes first to last from the chain and frees them. The circle must be open and pred must be
// the node before first, or nil when first is the head. Cutting out B and C from A B C D links A
// to D; cutting out the whole list leaves both ends nil.
void slist_t::cutout(pos_t pred, pos_t first, pos_t last) {
    // Must be read before the links are cut, as disconnecting last from next loses it.
    pos_t const next = nextof(last);
    if (pred.isnotnil()) disconnect(pred, first);
    if (next.isnotnil()) disconnect(last, next);
    if (pred.isnotnil() && next.isnotnil()) connect(pred, next);
    if (first == head_) head_ = next;
    if (last == tail_) tail_ = pred;
    // The section now ends in nil after last, so this frees it and nothing behind it.
    deletesection(first, pos_t());
}

// Makes all count nodes first and fills them afterwards, following src from the given position.
// The caller must have checked that src holds that many nodes from there, since the walk itself
// does not test for the end.
void slist_t::copysection(slist_t const & src, pos_t from, std::uint32_t count, pos_t & first, pos_t & last) {
    createsection(count, first, last);
    try {
        pos_t to = first;
        pos_t at = from;
        for (std::uint32_t i = 0; i < count; ++i) {
            seteltnochks(to, at, src);
            to = nextof(to);
            at = src.nextof(at);
        }
    } catch (...) {
        // The new nodes are not linked into the list yet, so freeing them undoes all the work done
        // here.
        deletesection(first, pos_t());
        first.nilify();
        last.nilify();
        throw;
    }
}

// Resolves a range in place: a nil from becomes the head of src and a nil to its tail, so callers
// pass variables they can go on using. In A B C, nil to B gives from = A and 2. C to A gives 0
// even in a circular list, because the count stops at the tail.
std::uint32_t slist_t::rangeof(slist_t const & src, pos_t & from, pos_t & to) noexcept {
    if (src.isempty()) return 0;
    if (from.isnil()) from = src.head_;
    if (to.isnil()) to = src.tail_;
    return src.getrangecount(from, to, true, nolimit);
}

// A list that already has a store must match the traits of src; one without is created with the
// type and grade of src. It becomes circular only if src is and this kind of list may be.
void slist_t::adopttraits(slist_t const & src, std::uint32_t extent) {
    if (hasdata()) {
        chkhastraits(src);
        return;
    }
    create(src.gettypeid(), src.getgrade(), extent, src.circular_ && maybecircular());
}

// Finds the node before pos by walking from the head, so the cost grows with the position. The
// head gives nil even in a circular list, and so does a position the walk does not meet by the
// tail.
pos_t slist_t::predof(pos_t pos) const noexcept {
    if (isempty() || pos == head_) return pos_t();
    for (pos_t p = head_;;) {
        pos_t const next = nextof(p);
        if (next == pos) return p;
        if (p == tail_ || next.isnil()) return pos_t();
        p = next;
    }
}

// out may be this list: the nodes are read from a copy that keeps the store,
// and a copy that fails gives this list back what it held.
void slist_t::copyout(pos_t from, std::uint32_t count, slist_t & out) const {
    slist_t const source(*this);
    try {
        // When out is this list, this call drops its nodes, so from here on they can be read only
        // through source.
        out.create(gettypeid(), getgrade(), getextent(), circular_ && out.maybecircular());
        pos_t first, last;
        out.copysection(source, from, count, first, last);
        out.splicein(pos_t(), first, last);
        // create has set the circular flag while the list had no nodes, so the circle is closed
        // here once the nodes are in place.
        out.closecircle();
    } catch (...) {
        if (&out == this) out = source;
        throw;
    }
}

// The common path of the adding methods. It returns the first new node, or nil for n of zero. With
// athead set, after is ignored and the nodes go in front of the head.
pos_t slist_t::addsection(pos_t after, bool athead, std::uint32_t n, rvalue_t const * value, std::uint32_t slot) {
    if (n == 0) return pos_t();
    pos_t first, last;
    if (n == 1)
        first = last = value != nullptr ? allocnode(*value, slot) : allocnode();
    else
        makesection(n, value, slot, first, last);
    // Opened only after the nodes exist, so a value that cannot be copied throws before any link
    // of the list is touched.
    circleguard_t open(*this);
    splicein(athead ? pos_t() : after, first, last);
    return first;
}

// ---- whole-list operations ------------------------------------------------------------

bool slist_t::isodd(pos_t pos) const noexcept {
    if (!isallocd(pos)) return false;
    // True for the head and the node after it, the positions with fewer than two nodes in front of
    // them.
    return pos == head_ || (head_.isnotnil() && nextof(head_) == pos);
}

void slist_t::chknotempty() const {
    if (isempty()) KVN_RAISE(err_empty);
}

// Only the link between the ends changes; no node moves. A circular list of one node is linked to
// itself.
void slist_t::setcircular(bool circular) {
    if (circular == circular_) return;
    if (!isempty()) {
        if (circular)
            connect(tail_, head_);
        else
            disconnect(tail_, head_);
    }
    // Set after the links, so that if connecting throws the flag still describes the list as it
    // is.
    circular_ = circular;
}

// Frees the nodes but leaves circular_ as it was, so nodes added later form the same kind of list.
void slist_t::removeall() {
    freeall();
    head_.nilify();
    tail_.nilify();
}

// ---- positions and values --------------------------------------------------------------

rvalue_t slist_t::listgetelt(pos_t pos, std::uint32_t slot) const { return list_t::getelt(pos, slot); }

// Counts from 0 at the head and gives nil past the tail, circular or not. In A B C, 2 gives C and
// 3 gives nil.
pos_t slist_t::getnodeat(std::uint32_t i) const noexcept {
    if (isempty()) return pos_t();
    pos_t p = head_;
    for (std::uint32_t k = 0; k < i; ++k) {
        if (p == tail_) return pos_t();
        p = nextof(p);
    }
    return p;
}

// A position not reached from the head counts as 0, and 0 - 1 wraps to the largest 32-bit value.
// Callers compare the result with listimpl_t::nilid before using it as an index.
std::uint32_t slist_t::getindexof(pos_t pos) const noexcept { return getrangecount(head_, pos, false, nolimit) - 1; }

// Counts the nodes from from to to, both included, and gives 0 if to is not reached. Without
// stopattail a circular list may be crossed at its end: in a circle A B C, C to A counts 2, but 0
// with stopattail.
std::uint32_t slist_t::getrangecount(pos_t from, pos_t to, bool stopattail, std::uint32_t max) const noexcept {
    if (max == 0 || !isallocd(from) || !isallocd(to)) return 0;
    std::uint32_t n = 1;
    for (pos_t p = from; p != to; ++n) {
        // The count is capped: once max nodes are passed the answer is max, without looking
        // whether to follows.
        if (n == max) return max;
        if (stopattail && p == tail_) return 0;
        p = nextof(p);
        // Coming back to from means a full round of a circle without meeting to, which would
        // otherwise go on for ever.
        if (p.isnil() || p == from) return 0;
    }
    return n;
}

bool slist_t::haslink(pos_t a, pos_t b) const noexcept { return isallocd(a) && nextof(a) == b; }

// Tests for at least n nodes from the head through pos, because the count is capped at n. With pos
// the third node, n of 2 and of 3 are true and 4 is false.
bool slist_t::haslink(std::uint32_t n, pos_t pos) const noexcept { return getrangecount(head_, pos, true, n) == n; }

// Gives up as soon as a step leaves pos nil, so moving past the end ends in nil and false, not at
// the last node.
bool slist_t::movenext(pos_t & pos, std::uint32_t n, bool stopattail) const noexcept {
    for (std::uint32_t i = 0; i < n && pos.isnotnil(); ++i) movenext(pos, stopattail);
    return pos.isnotnil();
}

pos_t slist_t::peepnext(pos_t pos, bool stopattail) const noexcept {
    pos_t p = pos;
    movenext(p, stopattail);
    return p;
}

pos_t slist_t::peepnext(pos_t pos, std::uint32_t n, bool stopattail) const noexcept {
    pos_t p = pos;
    movenext(p, n, stopattail);
    return p;
}

// Copies up to n elements node by node and returns how many were copied. Both positions are moved
// along, so a caller can go on from where it stopped; a position that runs past its tail becomes
// nil, which ends the loop.
std::uint32_t slist_t::setvalues(std::uint32_t n, slist_t const & src, pos_t & srcpos, pos_t & dstpos) {
    chkhasdata();
    chkhastraits(src);
    std::uint32_t k = 0;
    for (; k < n && src.isallocd(srcpos) && isallocd(dstpos); ++k) {
        seteltnochks(dstpos, srcpos, src);
        src.movenext(srcpos, true);
        movenext(dstpos, true);
    }
    return k;
}

poslot_t slist_t::findelt(rvalue_t const & value) const { return findelt(head_, value); }

poslot_t slist_t::findelt(pos_t from, rvalue_t const & value) const {
    if (!isallocd(from)) return poslot_t();
    for (pos_t p = from;;) {
        std::uint32_t const s = findeltnochks(p, value, sod_increasing);
        if (s != listimpl_t::nilid) return poslot_t(p, s);
        // The tail is tested before stepping, so the search does not wrap round a circular list to
        // nodes before from.
        if (p == tail_) return poslot_t();
        p = nextof(p);
        if (p.isnil()) return poslot_t();
    }
}

// ---- adding ------------------------------------------------------------------------------

pos_t const & slist_t::addhead() { return addhead(1u); }

// Returns a reference to head_ itself, so what the caller sees changes with the next change of
// head; copy the position to keep it. With n of zero it is the present head.
pos_t const & slist_t::addhead(std::uint32_t n) {
    addsection(pos_t(), true, n, nullptr, 0);
    return head_;
}

pos_t const & slist_t::addhead(rvalue_t const & value, std::uint32_t slot) { return addhead(1u, value, slot); }

pos_t const & slist_t::addhead(std::uint32_t n, rvalue_t const & value, std::uint32_t slot) {
    addsection(pos_t(), true, n, &value, slot);
    return head_;
}

pos_t slist_t::addtail() { return addtail(1u); }

// isempty is passed as athead: an empty list has no tail to add after, so the nodes go in at the
// head.
pos_t slist_t::addtail(std::uint32_t n) { return addsection(tail_, isempty(), n, nullptr, 0); }

pos_t slist_t::addtail(rvalue_t const & value, std::uint32_t slot) { return addtail(1u, value, slot); }

pos_t slist_t::addtail(std::uint32_t n, rvalue_t const & value, std::uint32_t slot) {
    return addsection(tail_, isempty(), n, &value, slot);
}

pos_t slist_t::addafter(pos_t pos) { return addafter(pos, 1u); }

pos_t slist_t::addafter(pos_t pos, std::uint32_t n) {
    if (!isallocd(pos)) return pos_t();
    return addsection(pos, false, n, nullptr, 0);
}

pos_t slist_t::addafter(pos_t pos, rvalue_t const & value, std::uint32_t slot) {
    return addafter(pos, 1u, value, slot);
}

pos_t slist_t::addafter(pos_t pos, std::uint32_t n, rvalue_t const & value, std::uint32_t slot) {
    if (!isallocd(pos)) return pos_t();
    return addsection(pos, false, n, &value, slot);
}

namespace {

// The list a push reads from: the source itself, or a copy sharing its
// store when the source is the list being changed, so that the nodes read
// stay as they were while new ones are linked in.
class pushsource_t {
public:
    // copy_ is a real copy only when both names are the same list; otherwise it is an empty list
    // and src_ refers to src directly.
    pushsource_t(slist_t const & src, slist_t const & target)
        : copy_(&src == &target ? src : slist_t()), src_(&src == &target ? copy_ : src) {}
    slist_t const & get() const noexcept { return src_; }

private:
    // Must stay declared before src_: members are initialised in this order and src_ may be bound
    // to copy_.
    slist_t const copy_;
    slist_t const & src_;
};

}  // namespace

pos_t const & slist_t::pushhead(slist_t const & src, pos_t from, pos_t to) {
    pos_t f = from, t = to;
    // Works on src before this list is created or changed, so an empty or unreachable range
    // returns without touching it.
    std::uint32_t const count = rangeof(src, f, t);
    if (count == 0) return pos_t::nil();
    adopttraits(src, count);
    // Has to be taken before copysection allocates nodes, since from then on the list being
    // changed and its source must be apart.
    pushsource_t const source(src, *this);
    pos_t first, last;
    copysection(source.get(), f, count, first, last);
    circleguard_t open(*this);
    splicein(pos_t(), first, last);
    return head_;
}

pos_t slist_t::pushtail(slist_t const & src, pos_t from, pos_t to) {
    pos_t f = from, t = to;
    std::uint32_t const count = rangeof(src, f, t);
    if (count == 0) return pos_t();
    adopttraits(src, count);
    pushsource_t const source(src, *this);
    pos_t first, last;
    copysection(source.get(), f, count, first, last);
    circleguard_t open(*this);
    // tail_ is read after the circle is opened and before splicein moves it to the last new node.
    splicein(isempty() ? pos_t() : tail_, first, last);
    return first;
}

pos_t slist_t::pushafter(pos_t pos, slist_t const & src, pos_t from, pos_t to) {
    if (!isallocd(pos)) return pos_t();
    chkhastraits(src);
    pos_t f = from, t = to;
    std::uint32_t const count = rangeof(src, f, t);
    if (count == 0) return pos_t();
    pushsource_t const source(src, *this);
    pos_t first, last;
    copysection(source.get(), f, count, first, last);
    circleguard_t open(*this);
    splicein(pos, first, last);
    return first;
}

// ---- removing ------------------------------------------------------------------------------

bool slist_t::removehead() {
    if (isempty()) return false;
    circleguard_t open(*this);
    pos_t old = head_;
    pos_t const next = nextof(old);
    if (next.isnotnil()) disconnect(old, next);
    head_ = next;
    if (next.isnil()) tail_.nilify();
    freenode(old);
    return true;
}

std::uint32_t slist_t::removehead(std::uint32_t n) {
    if (n == 0 || isempty()) return 0;
    if (n == 1) return removehead() ? 1 : 0;
    std::uint32_t const count = getcount();
    if (n >= count) {
        removeall();
        return count;
    }
    // The node that becomes the head: for A B C D and n of 2, index 2 is C, and A and B are freed.
    // It exists because n is below the count here.
    pos_t const rest = getnodeat(n);
    circleguard_t open(*this);
    pos_t const old = head_;
    head_ = rest;
    deletesection(old, rest);
    return n;
}

std::uint32_t slist_t::removehinc(pos_t pos) {
    if (!isallocd(pos)) return 0;
    // A position that is allocated in the store but not met between head and tail gives 0, and
    // nothing is removed.
    std::uint32_t const n = getrangecount(head_, pos, true, nolimit);
    if (n == 0) return 0;
    if (pos == tail_) {
        std::uint32_t const count = getcount();
        removeall();
        return count;
    }
    if (pos == head_) return removehead() ? 1 : 0;
    pos_t const rest = nextof(pos);
    circleguard_t open(*this);
    pos_t const old = head_;
    head_ = rest;
    deletesection(old, rest);
    return n;
}

bool slist_t::duphead(std::uint32_t n, slist_t & out) const {
    if (n == 0 || isempty()) return false;
    // Asked for the whole list, out can take it by assignment and share the store, provided its
    // nodes have the same number of links and it may be circular if this list is. Otherwise, as
    // from a singly to a doubly linked list, the nodes are copied one by one.
    if (n >= getcount() && out.linkcount() == linkcount() && (!circular_ || out.maybecircular())) {
        out = *this;
        return true;
    }
    copyout(head_, n < getcount() ? n : getcount(), out);
    return true;
}

std::uint32_t slist_t::dupheadex(pos_t pos, slist_t & out) const {
    if (!isallocd(pos)) return 0;
    // The index of pos equals the number of nodes before it, and pos itself is not copied: in A B
    // C D, C has index 2 and gives A B.
    std::uint32_t const n = getindexof(pos);
    if (n == 0 || n == listimpl_t::nilid) return 0;
    copyout(head_, n, out);
    return n;
}

// Copies what follows pos, without pos itself. The tail is refused at once, since in a circular
// list the node after it would be the head.
std::uint32_t slist_t::duptailex(pos_t pos, slist_t & out) const {
    if (!isallocd(pos) || pos == tail_) return 0;
    pos_t const from = nextof(pos);
    std::uint32_t const n = getrangecount(from, tail_, true, nolimit);
    if (n == 0) return 0;
    copyout(from, n, out);
    return n;
}

pos_t slist_t::splicaft(pos_t pos, slist_t & src) {
    if (&src == this || !isallocd(pos) || src.isempty()) return pos_t();
    pos_t const first = pushafter(pos, src, pos_t(), pos_t());
    // The values were copied into new nodes of this list, so src gives up its own only once that
    // has succeeded. Positions into src do not name the nodes added here.
    if (first.isnotnil()) src.removeall();
    return first;
}

pos_t slist_t::splicaft(pos_t pos, slist_t & src, pos_t upto) {
    if (&src == this || !isallocd(pos) || !src.isallocd(upto)) return pos_t();
    pos_t const first = pushafter(pos, src, pos_t(), upto);
    if (first.isnotnil()) src.removehinc(upto);
    return first;
}

// ---- reordering ------------------------------------------------------------------------------

bool slist_t::reverse() {
    if (isempty() || isodd()) return false;
    circleguard_t open(*this);
    pos_t prev;
    for (pos_t p = head_; p.isnotnil();) {
        pos_t const next = nextof(p);
        if (next.isnotnil()) disconnect(p, next);
        if (prev.isnotnil()) connect(p, prev);
        prev = p;
        p = next;
    }
    std::swap(head_, tail_);
    return true;
}

// Reverses the nodes in front of pos and leaves pos and what follows in place. In A B C D with pos
// at D, before is 3 and the result is C B A D. With fewer than two nodes in front it returns
// false.
bool slist_t::reversex(pos_t pos) {
    if (!isallocd(pos)) return false;
    std::uint32_t const before = getindexof(pos);
    if (before == listimpl_t::nilid || before < 2) return false;
    circleguard_t open(*this);
    pos_t const oldhead = head_;
    pos_t prev;
    pos_t p = head_;
    for (std::uint32_t i = 0; i < before; ++i) {
        pos_t const next = nextof(p);
        disconnect(p, next);
        if (prev.isnotnil()) connect(p, prev);
        prev = p;
        p = next;
    }
    // The old head is now the last of the reversed nodes, and its link to pos was cut in the last
    // turn of the loop.
    connect(oldhead, pos);
    head_ = prev;
    return true;
}

// Walks past every node that is at or before value, so a new value goes behind equal ones: 3 put
// into 1 3 3 5 lands before 5. This relies on the list being in the given order already.
pos_t slist_t::insert(srtorder_t order, rvalue_t const & value, std::uint32_t slot) {
    chkhasdata();
    if (slot >= getgrade()) KVN_RAISE(err_index);
    value.chkhastype(gettypeid());
    pos_t prev;
    if (!isempty()) {
        for (pos_t p = head_;;) {
            if (!testvalue(order, getslotof(p, slot), value, gettypeid()).le()) break;
            prev = p;
            if (p == tail_) break;
            p = nextof(p);
        }
    }
    // No node belongs in front of the value, either because the list is empty or because its head
    // comes after the value.
    if (prev.isnil()) return addhead(value, slot);
    return addafter(prev, value, slot);
}

// Two runs ending in nil links become one: it starts with a's first node
// when that is at or before b's, and afterwards takes a's node only when it
// is strictly before b's.
pos_t slist_t::mergeruns(srtorder_t order, std::uint32_t slot, pos_t a, pos_t b, pos_t & last) {
    auto const take = [&](pos_t & from) {
        pos_t const x = from;
        // The source run moves on before the node is relinked, since attaching another node behind
        // it changes its next link.
        from = nextof(from);
        return x;
    };
    pos_t const first = testslots(order, getslotof(a, slot), getslotof(b, slot)).le() ? take(a) : take(b);
    pos_t end = first;
    auto const attach = [&](pos_t x) {
        pos_t const next = nextof(end);
        // The node already follows, as it does while nodes keep coming from the same run.
        if (next == x) return;
        // Cuts the old successor loose first, so that in a doubly linked list it keeps no previous
        // link to end.
        if (next.isnotnil()) disconnect(end, next);
        connect(end, x);
    };
    while (a.isnotnil() && b.isnotnil()) {
        pos_t const x = testslots(order, getslotof(a, slot), getslotof(b, slot)).lt() ? take(a) : take(b);
        attach(x);
        end = x;
    }
    pos_t const rest = a.isnotnil() ? a : b;
    if (rest.isnotnil()) {
        attach(rest);
        // The rest of the longer run is already linked, so only its last node has to be found, for
        // the caller's tail.
        for (end = rest; nextof(end).isnotnil();) end = nextof(end);
    }
    last = end;
    return first;
}

bool slist_t::sort(srtorder_t order, std::uint32_t slot) {
    if (isempty() || isodd()) return false;
    if (slot >= getgrade()) KVN_RAISE(err_index);
    circleguard_t open(*this);
    // Each run put in the queue by the loop has at least two nodes, and one last run follows, so
    // count / 2 + 1 places are enough: five nodes give at most runs of 2, 2 and 1.
    queue_t runs(tid_pos, 1, getcount() / 2 + 1);
    // Cutting into runs of values in order; a run of one node that meets a
    // smaller one takes it in front of itself.
    pos_t first = head_;
    pos_t prev = head_;
    std::uint32_t length = 1;
    for (pos_t n = nextof(prev); n.isnotnil();) {
        pos_t const next = nextof(n);
        if (testslots(order, getslotof(prev, slot), getslotof(n, slot)).le()) {
            prev = n;
            ++length;
        } else if (length == 1) {
            // For 4 2 5 1 in increasing order, 2 is put in front of 4, 5 extends the run, and 1
            // starts a new one, giving the runs 2 4 5 and 1. prev stays at 4 after the swap, as
            // the larger node is the end of the run.
            disconnect(prev, n);
            if (next.isnotnil()) disconnect(n, next);
            connect(n, prev);
            if (next.isnotnil()) connect(prev, next);
            first = n;
            length = 2;
        } else {
            // The cut gives the finished run a nil end, which mergeruns needs to find where it
            // stops.
            disconnect(prev, n);
            runs.enqueue(rvalue_t(first), 0);
            first = n;
            prev = n;
            length = 1;
        }
        n = next;
    }
    runs.enqueue(rvalue_t(first), 0);
    // Merging the first two runs into one at the rear until one is left.
    pos_t last = prev;
    auto const front = [&runs] {
        pos_t const p = static_cast<pos_t const &>(runs.inspect(0));
        runs.dequeue();
        return p;
    };
    while (runs.getcount() > 1) {
        pos_t const a = front();
        pos_t const b = front();
        // The merged run goes to the rear, so all runs are merged once before a merged one is
        // merged again. The last merge also sets last to the end of the whole list.
        runs.enqueue(rvalue_t(mergeruns(order, slot, a, b, last)), 0);
    }
    head_ = static_cast<pos_t const &>(runs.inspect(0));
    tail_ = last;
    return true;
}

bool slist_t::merge(srtorder_t order, std::uint32_t slot, slist_t const & src, pos_t from, pos_t to) {
    if (src.isempty()) return false;
    // With nothing to merge into, the range is copied in the order it has in src.
    if (isempty()) return pushhead(src, from, to).isnotnil();
    chkhastraits(src);
    if (slot >= getgrade()) KVN_RAISE(err_index);
    pos_t r = from, t = to;
    std::uint32_t k = rangeof(src, r, t);
    if (k == 0) return false;
    pushsource_t const holder(src, *this);
    slist_t const & source = holder.get();
    // Added in 64 bits so the sum cannot wrap before it is held to the largest capacity asked for.
    std::uint64_t const room = std::uint64_t(getcount()) + k;
    setcapacity(room > 0xFFFFFFFEull ? 0xFFFFFFFEu : std::uint32_t(room));
    circleguard_t open(*this);
    pos_t cur = head_;
    pos_t prev;
    while (k > 0) {
        pos_t first, last;
        if (cur.isnil()) {
            // Past the last node of this list, the remaining k nodes are copied in one go and put
            // behind the tail.
            copysection(source, r, k, first, last);
            splicein(tail_, first, last);
            break;
        }
        // On equal values this list's node stays in front. Merging 2 5 6 into 1 4 passes 1, puts 2
        // before 4, passes 4, then appends 5 and 6.
        if (testslots(order, getslotof(cur, slot), source.getslotof(r, slot)).le()) {
            prev = cur;
            cur = cur == tail_ ? pos_t() : nextof(cur);
            continue;
        }
        copysection(source, r, 1, first, last);
        splicein(prev, first, last);
        // The next node of src is compared with the same cur, and if it also comes before it, it
        // must go behind the one just added.
        prev = first;
        r = source.nextof(r);
        --k;
    }
    return true;
}

bool slist_t::shuffle() {
    if (isempty() || isodd()) return false;
    swappairs();
    return true;
}

// ---- serialised form -------------------------------------------------------------------------

bool slist_t::serialize(packetbuf_t & pb, bool append) const {
    // deserialize reads these three after the list's own data, so their order and types must match
    // there.
    rvalue_t const fields[3] = {rvalue_t(head_), rvalue_t(tail_), rvalue_t(circular_)};
    return serializewith(pb, append, fields, 3);
}

// Walks the chain from the head once, marking each node: it must reach the
// tail after exactly the store's allocated nodes, never meeting a node twice,
// and every previous link of a dlist must name the node before.
bool slist_t::isconsistent(listimpl_t const * store, pos_t head, pos_t tail, bool circular) const {
    if (store == nullptr) return head.isnil() && tail.isnil();
    // The links per node must fit this kind of list, as the walk below reads link 1 of each node
    // of a dlist.
    if (listimpl_t::getdimen(store) != linkcount() || (circular && !maybecircular())) return false;
    std::uint32_t const count = listimpl_t::nallocnodes(store);
    if (count == 0) return head.isnil() && tail.isnil();
    if (!listimpl_t::isallocd(store, head) || !listimpl_t::isallocd(store, tail)) return false;
    bool const twoway = linkcount() == 2;
    std::vector<bool> seen(listimpl_t::getcapacity(store), false);
    // In a closed circle the head's previous link names the tail; in an open list it is nil.
    pos_t prev = circular ? tail : pos_t();
    pos_t p = head;
    std::uint32_t n = 1;
    seen[listimpl_t::getnodeid(store, p)] = true;
    for (;;) {
        if (twoway && listimpl_t::peepnochk(store, p, 1) != prev) return false;
        if (p == tail) break;
        pos_t const next = listimpl_t::peepnochk(store, p, 0);
        if (next.isnil()) return false;
        std::uint32_t const id = listimpl_t::getnodeid(store, next);
        if (seen[id] || ++n > count) return false;
        seen[id] = true;
        prev = p;
        p = next;
    }
    // Allocated nodes that the chain skips are refused: with three nodes and a chain A C, n is 2.
    if (n != count) return false;
    return listimpl_t::peepnochk(store, tail, 0) == (circular ? head : pos_t());
}

bool slist_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    return readwhole(pos, [&](std::uint32_t & at) {
        slist_t read;
        // The qualified call reads only the base part; this class's own deserialize would call
        // itself again. Everything goes into read and local variables, so a false return leaves
        // this list as it was.
        if (!read.list_t::deserialize(pb, at)) return false;
        pos_t head, tail;
        word1_t circular = 0;
        lvalue_t const fields[3] = {lvalue_t(head), lvalue_t(tail), lvalue_t(circular)};
        if (!pb.unpackinto(fields, 3, at, false)) return false;
        if (circular > 1) return false;
        // Asked of this list and not of read, which is a plain slist_t, so the links and
        // circularity are judged for the list being filled.
        if (!isconsistent(read.store_, head, tail, circular != 0)) return false;
        list_t::operator=(read);
        head_ = head;
        tail_ = tail;
        circular_ = circular != 0;
        return true;
    });
}

// ---- dlist_t ----------------------------------------------------------------------------------

dlist_t const & dlist_t::sample() {
    static dlist_t const empty;
    return empty;
}

dlist_t::dlist_t(typeid_t t, std::uint32_t grade, std::uint32_t extent, bool circular)
    : slist_t(t, grade, extent, circular, 2) {}

dlist_t::~dlist_t() = default;

dlist_t & dlist_t::operator=(dlist_t const & other) noexcept {
    slist_t::operator=(other);
    return *this;
}

// Link 0 leads to the next node and link 1 to the previous one, and both are set together so that
// a's next and b's previous agree.
void dlist_t::connect(pos_t a, pos_t b) {
    linknochks(a, 0, b);
    if (b.isnotnil()) linknochks(b, 1, a);
}

void dlist_t::disconnect(pos_t a, pos_t b) {
    sinknochks(a, 0);
    if (b.isnotnil()) sinknochks(b, 1);
}

void dlist_t::recreate(typeid_t t, std::uint32_t grade, std::uint32_t extent) { list_t::create(t, grade, 2, extent); }

// Takes one node out of the chain without freeing it, leaving its links nil so splicein can put it
// elsewhere. The circle must be open, or the head would have the tail as predecessor.
void dlist_t::unhook(pos_t pos) {
    pos_t const pred = prevof(pos);
    pos_t const next = nextof(pos);
    if (pred.isnotnil()) disconnect(pred, pos);
    if (next.isnotnil()) disconnect(pos, next);
    if (pred.isnotnil() && next.isnotnil()) connect(pred, next);
    if (pos == head_) head_ = next;
    if (pos == tail_) tail_ = pred;
}

// Counts from 0 at the tail towards the head, and gives nil beyond the head.
pos_t dlist_t::getrearat(std::uint32_t i) const noexcept {
    if (isempty()) return pos_t();
    pos_t p = tail_;
    for (std::uint32_t k = 0; k < i; ++k) {
        if (p == head_) return pos_t();
        p = prevof(p);
    }
    return p;
}

bool dlist_t::getrearat(std::uint32_t i, pos_t & pos) const noexcept {
    pos = getrearat(i);
    return pos.isnotnil();
}

bool dlist_t::moveprev(pos_t & pos, bool stopathead) const noexcept {
    // stopathead keeps a circular list from going round from its head to its tail.
    if ((stopathead && pos == head_) || store_ == nullptr || !listimpl_t::stepnochk(store_, pos, 1)) pos.nilify();
    return pos.isnotnil();
}

bool dlist_t::moveprev(pos_t & pos, std::uint32_t n, bool stopathead) const noexcept {
    for (std::uint32_t i = 0; i < n && pos.isnotnil(); ++i) moveprev(pos, stopathead);
    return pos.isnotnil();
}

pos_t dlist_t::peepprev(pos_t pos, bool stopathead) const noexcept {
    pos_t p = pos;
    moveprev(p, stopathead);
    return p;
}

pos_t dlist_t::peepprev(pos_t pos, std::uint32_t n, bool stopathead) const noexcept {
    pos_t p = pos;
    moveprev(p, n, stopathead);
    return p;
}

std::uint32_t dlist_t::setrvalues(std::uint32_t n, dlist_t const & src, pos_t & srcpos, pos_t & dstpos) {
    chkhasdata();
    chkhastraits(src);
    std::uint32_t k = 0;
    for (; k < n && src.isallocd(srcpos) && isallocd(dstpos); ++k) {
        seteltnochks(dstpos, srcpos, src);
        src.moveprev(srcpos, true);
        moveprev(dstpos, true);
    }
    return k;
}

bool dlist_t::removetail() {
    if (isempty()) return false;
    // A single node has no predecessor to become the tail, so the removal at the head handles it.
    if (isodd()) return removehead();
    circleguard_t open(*this);
    pos_t old = tail_;
    pos_t const pred = prevof(old);
    disconnect(pred, old);
    tail_ = pred;
    freenode(old);
    return true;
}

std::uint32_t dlist_t::removetail(std::uint32_t n) {
    if (n == 0 || isempty()) return 0;
    if (n == 1) return removetail() ? 1 : 0;
    std::uint32_t const count = getcount();
    if (n >= count) {
        removeall();
        return count;
    }
    // The node that becomes the tail: for A B C D E and n of 2, it is C, and D and E are freed.
    pos_t const keep = getrearat(n);
    circleguard_t open(*this);
    pos_t const first = nextof(keep);
    disconnect(keep, first);
    tail_ = keep;
    deletesection(first, pos_t());
    return n;
}

std::uint32_t dlist_t::removetinc(pos_t pos) {
    if (!isallocd(pos)) return 0;
    if (pos == head_) {
        std::uint32_t const count = getcount();
        removeall();
        return count;
    }
    if (pos == tail_) return removetail() ? 1 : 0;
    std::uint32_t const n = getrangecount(pos, tail_, true, nolimit);
    if (n == 0) return 0;
    // Not the head, as that was handled above, so a real predecessor is left to become the tail.
    pos_t const keep = prevof(pos);
    circleguard_t open(*this);
    disconnect(keep, pos);
    tail_ = keep;
    deletesection(pos, pos_t());
    return n;
}

bool dlist_t::remove(pos_t & pos) {
    if (!isallocd(pos)) return false;
    // The position to go on with is fixed before the node is freed. After the tail it is the head
    // in a circular list and nil otherwise.
    pos_t next = pos == tail_ ? (circular_ ? head_ : pos_t()) : nextof(pos);
    // The only node of a circle is its own successor, and it is about to be freed.
    if (next == pos) next.nilify();
    if (remove(pos, pos) == 0) return false;
    pos = next;
    return true;
}

std::uint32_t dlist_t::remove(pos_t from, pos_t to) {
    if (!isallocd(from) || !isallocd(to)) return 0;
    std::uint32_t const n = getrangecount(from, to, true, nolimit);
    if (n == 0) return 0;
    circleguard_t open(*this);
    // prevof is asked after the circle is opened, so removing from the head passes nil and cutout
    // moves head_.
    cutout(prevof(from), from, to);
    return n;
}

pos_t dlist_t::addbefore(pos_t pos) { return addbefore(pos, 1u); }

pos_t dlist_t::addbefore(pos_t pos, std::uint32_t n) {
    if (!isallocd(pos)) return pos_t();
    // The head is handled apart because in a circular list its previous node is the tail, and
    // adding after that would put the nodes at the wrong end.
    if (pos == head_) return addsection(pos_t(), true, n, nullptr, 0);
    return addsection(prevof(pos), false, n, nullptr, 0);
}

pos_t dlist_t::addbefore(pos_t pos, rvalue_t const & value, std::uint32_t slot) {
    return addbefore(pos, 1u, value, slot);
}

pos_t dlist_t::addbefore(pos_t pos, std::uint32_t n, rvalue_t const & value, std::uint32_t slot) {
    if (!isallocd(pos)) return pos_t();
    if (pos == head_) return addsection(pos_t(), true, n, &value, slot);
    return addsection(prevof(pos), false, n, &value, slot);
}

pos_t dlist_t::pushbefore(pos_t pos, slist_t const & src, pos_t from, pos_t to) {
    if (!isallocd(pos)) return pos_t();
    if (pos != head_) return pushafter(prevof(pos), src, from, to);
    chkhastraits(src);
    return pushhead(src, from, to);
}

bool dlist_t::tohead(pos_t pos) {
    if (isempty() || !isallocd(pos)) return false;
    if (pos == head_ || isodd()) return true;
    circleguard_t open(*this);
    unhook(pos);
    splicein(pos_t(), pos, pos);
    return true;
}

bool dlist_t::totail(pos_t pos) {
    if (isempty() || !isallocd(pos)) return false;
    if (pos == tail_ || isodd()) return true;
    circleguard_t open(*this);
    unhook(pos);
    // pos was not the tail, so unhooking it leaves tail_ naming a node still in the chain.
    splicein(tail_, pos, pos);
    return true;
}

bool dlist_t::xchange(pos_t a, pos_t b) {
    if (!isallocd(a) || !isallocd(b)) return false;
    if (a == b) return true;
    circleguard_t open(*this);
    // Neighbours need their own case: one would be the other's predecessor, and unhooked when it
    // is needed as the place to splice after. Moving the first behind the second is enough.
    if (nextof(a) == b) {
        unhook(a);
        splicein(b, a, a);
    } else if (nextof(b) == a) {
        unhook(b);
        splicein(a, b, b);
    } else {
        // Both predecessors are read before either node is unhooked. Exchanging B and E in A B C D
        // E notes A and D, leaves A C D, and gives A E C D B.
        pos_t const preda = prevof(a);
        pos_t const predb = prevof(b);
        unhook(a);
        unhook(b);
        splicein(predb, a, a);
        splicein(preda, b, b);
    }
    return true;
}

// Moves a to stand directly behind b, or in front of it when after is false. If it stands there
// already, nothing is relinked.
bool dlist_t::transfer(pos_t a, pos_t b, bool after) {
    if (!isallocd(a) || !isallocd(b)) return false;
    if (a == b) return true;
    circleguard_t open(*this);
    if (after ? nextof(b) == a : nextof(a) == b) return true;
    unhook(a);
    // prevof(b) is read after a is taken out, and is nil when b is then the head, which puts a at
    // the front.
    splicein(after ? b : prevof(b), a, a);
    return true;
}

bool dlist_t::duptail(std::uint32_t n, slist_t & out) const {
    if (n == 0 || isempty()) return false;
    if (n >= getcount()) return duphead(n, out);
    // The tail has index 0 from the rear, so the first of the last n nodes is at n - 1: for A B C
    // D E and 2, that is D.
    copyout(getrearat(n - 1), n, out);
    return true;
}

std::uint32_t dlist_t::dupxrange(pos_t a, pos_t b, slist_t & out) const {
    if (!isallocd(a) || !isallocd(b)) return 0;
    std::uint32_t const n = getrangecount(a, b, true, nolimit);
    // The count includes a and b, which are not copied, so at least three nodes are needed for
    // anything between them. From A to D in A B C D, n is 4 and B C is copied.
    if (n < 3) return 0;
    copyout(nextof(a), n - 2, out);
    return n - 2;
}

pos_t dlist_t::splicaft(pos_t pos, dlist_t & src, pos_t from, pos_t to) {
    if (&src == this || !isallocd(pos)) return pos_t();
    pos_t f = from, t = to;
    if (rangeof(src, f, t) == 0) return pos_t();
    pos_t const first = pushafter(pos, src, f, t);
    // f and t were filled in by rangeof, so nil ends given by the caller name real nodes for the
    // removal.
    if (first.isnotnil()) src.remove(f, t);
    return first;
}

// Reverses from a up to, but not including, b, or through the tail when b is nil. In A B C D E
// from B to E, pred is A and end is D, giving A D C B E. Fewer than two nodes to turn round
// returns false.
bool dlist_t::rreverse(pos_t a, pos_t b) {
    if (!isallocd(a)) return false;
    std::uint32_t n;
    if (b.isnil()) {
        n = getrangecount(a, tail_, true, nolimit);
        if (n < 2) return false;
    } else {
        if (!isallocd(b)) return false;
        n = getrangecount(a, b, true, nolimit);
        if (n < 3) return false;
    }
    circleguard_t open(*this);
    // Read with the circle open, so it is nil when a is the head, and head_ is then set below.
    pos_t const pred = prevof(a);
    pos_t const end = b.isnil() ? tail_ : prevof(b);
    if (pred.isnotnil()) disconnect(pred, a);
    if (b.isnotnil()) disconnect(end, b);
    pos_t prev;
    for (pos_t p = a;;) {
        pos_t const next = p == end ? pos_t() : nextof(p);
        if (next.isnotnil()) disconnect(p, next);
        if (prev.isnotnil()) connect(p, prev);
        prev = p;
        if (p == end) break;
        p = next;
    }
    // After the loop end is the first node of the section and a its last, so these join them to
    // what stands on either side, or make them the list's ends.
    if (pred.isnotnil())
        connect(pred, end);
    else
        head_ = end;
    if (b.isnotnil())
        connect(a, b);
    else
        tail_ = a;
    return true;
}

}  // namespace kvn
