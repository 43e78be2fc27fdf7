// The list over its node store: the checks the store leaves out, and every
// element operation handed to the jar with the slot the store finds.
#include "adt/containers/adtlst.h"

#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"

namespace kvn {

// Runs list operations against a reference-counted node store held in store_, the one piece of
// state here. Public methods test for a store, check type or traits where values are involved,
// then pass positions to the static functions of listimpl_t; element values go through the jar as
// a slot address plus type id. A null store_ is legal: the freeing functions return quietly,
// whereas writing, allocating and linking raise err_empty. The nochks forms rely on their callers
// having checked first. Serialising and deserialising work on temporaries and commit last.
list_t const & list_t::sample() {
    static list_t const empty;
    return empty;
}

list_t::list_t(typeid_t t, std::uint32_t grade, std::uint32_t dimen, std::uint32_t extent)
    : store_(listimpl_t::make(t, grade, dimen, extent)) {}

list_t::~list_t() { listimpl_t::unmake(store_); }

list_t & list_t::operator=(list_t const & other) noexcept {
    listimpl_t::assign(store_, other.store_);
    return *this;
}

void list_t::create(typeid_t t, std::uint32_t grade, std::uint32_t dimen, std::uint32_t extent) {
    listimpl_t::unmake(store_);
    store_ = listimpl_t::make(t, grade, dimen, extent);
}

// ---- checks ----------------------------------------------------------------------

void list_t::raiseempty() { KVN_RAISE(err_empty); }

void list_t::chkhastype(typeid_t t) const {
    // A list without a store fails this for every t, tid_none included, because hastype needs a
    // store.
    if (!hastype(t)) KVN_RAISE(err_type);
}

void list_t::chkhastraits(list_t const & other) const {
    if (!hastraits(other)) KVN_RAISE(err_traits);
}

void list_t::chkisallocd(pos_t const & pos) const {
    // Without a store this raises err_position, not err_empty, since isallocd answers false then.
    if (!isallocd(pos)) KVN_RAISE(err_position);
}

// ---- elements ----------------------------------------------------------------------

bool list_t::getelt(pos_t const & pos, std::uint32_t slot, lvalue_t const & d, bool quiet) const {
    if (store_ == nullptr) {
        if (quiet) return false;
        // Does not return here: store_ is null, so it raises err_empty. Quiet covers this case
        // alone; a bad position or slot still raises.
        chkhasdata();
    }
    if (!d.hastype(gettypeid())) return false;
    clonval(d, getslotof(pos, slot), gettypeid());
    return true;
}

void list_t::setelt(pos_t const & pos, rvalue_t const & v, std::uint32_t slot) {
    chkhasdata();
    // The value is checked before the store is made private.
    v.chkhastype(gettypeid());
    seteltnochks(pos, v, slot);
}

void list_t::setelts(pos_t const & a, pos_t const & b, list_t const & other) {
    // Has to come before the traits check: two lists without a store count as having equal traits
    // and would pass it.
    chkhasdata();
    chkhastraits(other);
    seteltnochks(a, b, other);
}

void list_t::seteltnochks(pos_t const & a, pos_t const & b, list_t const & other) {
    listimpl_t::copydata(store_, a, other.store_, b);
}

void list_t::swapcontent(pos_t const & a, pos_t const & b, list_t & other) {
    chkhasdata();
    // Traits can differ only between two lists. As this list has a store by now, the check also
    // turns away an other without one.
    if (&other != this) chkhastraits(other);
    listimpl_t::xchg(store_, a, other.store_, b);
}

// Walks allocated nodes two at a time and exchanges their values, leaving links alone. With nodes
// n1 to n5 it swaps n1 with n2 and n3 with n4; n5 has no partner and keeps its values. An empty or
// storeless list gives nil at once, so swapcontent never raises err_empty from here.
void list_t::swappairs() {
    for (pos_t a = pickfirst(); a.isnotnil();) {
        pos_t const b = pickafter(a);
        if (b.isnil()) break;
        swapcontent(a, b, *this);
        a = pickafter(b);
    }
}

bool list_t::serializewith(packetbuf_t & pb, bool append, rvalue_t const * fields, std::uint32_t count) const {
    if (!append) return false;
    // Built apart in pb's order, so that a failure in either step below leaves pb untouched.
    packetbuf_t out(pb.getorder(), pb.isvalid());
    if (!list_t::serialize(out, true)) return false;
    if (!out.packfrom(fields, count, true)) return false;
    pb.append(out, true);
    return true;
}

bool list_t::deserializerooted(packetbuf_t const & pb, std::uint32_t & pos, pos_t & root,
                               bool (*sound)(listimpl_t const * store, pos_t const & root)) {
    return readwhole(pos, [&](std::uint32_t & at) {
        list_t read;
        if (!read.list_t::deserialize(pb, at)) return false;
        pos_t top;
        if (!pb.unpackinto(lvalue_t(top), at)) return false;
        if (!sound(read.store_, top)) return false;
        // Commit only after every read and the sound test have passed. The assignment is noexcept
        // and shares read's store; read drops its own share when the lambda ends.
        list_t::operator=(read);
        root = top;
        return true;
    });
}

std::uint32_t list_t::findeltnochks(pos_t const & pos, rvalue_t const & v, srtorder_t order) const {
    std::uint32_t const grade = getgrade();
    typeid_t const t = gettypeid();
    for (std::uint32_t s = 0; s < grade; ++s) {
        bias_t const b = testvalue(order, getslotof(pos, s), v, t);
        // Tested before equality: one undetermined comparison ends the search, even if a later
        // slot would match. Otherwise slots 5, 7, 7 searched for 7 give 1.
        if (b.nd()) return listimpl_t::nilid;
        if (b.eq()) return s;
    }
    return listimpl_t::nilid;
}

// ---- nodes ----------------------------------------------------------------------------

pos_t list_t::allocnode() {
    chkhasdata();
    return listimpl_t::allocnode(store_);
}

// Undoes the allocation in allocnode when storing the value fails. Anything raised here is
// swallowed, so the caller rethrows the first error; leaving a noexcept function by exception
// would end the program.
void list_t::giveback(pos_t pos) noexcept {
    try {
        listimpl_t::freenode(store_, pos);
    } catch (...) {}
}

void list_t::raiseindex() { KVN_RAISE(err_index); }

pos_t list_t::allocnodes(pos_t const & pos, std::uint32_t course, std::uint32_t count, bool backward) {
    chkhasdata();
    // The store check comes first, so even a count of 0 raises err_empty without a store. With
    // one, pos is returned unexamined.
    if (count == 0) return pos;
    return listimpl_t::allocnodes(store_, pos, course, count, backward);
}

pos_t list_t::allocnodes(rvalue_t const & v, std::uint32_t slot, pos_t const & pos, std::uint32_t course,
                         std::uint32_t count, bool backward) {
    chkhasdata();
    if (count == 0) return pos;
    return listimpl_t::allocnodes(store_, v, slot, pos, course, count, backward);
}

void list_t::freenode(pos_t & pos) {
    if (store_ == nullptr) {
        // No node can exist without a store, so the caller's position is cleared; freenodes leaves
        // it as it was.
        pos.nilify();
        return;
    }
    listimpl_t::freenode(store_, pos);
}

pos_t list_t::freenode(pos_t & pos, std::uint32_t course) {
    if (store_ == nullptr) {
        pos.nilify();
        return pos_t();
    }
    return listimpl_t::freenode(store_, pos, course);
}

std::uint32_t list_t::freenodes(pos_t & pos, std::uint32_t course, std::uint32_t count) {
    if (store_ == nullptr || count == 0) return 0;
    return listimpl_t::freenodes(store_, pos, course, count);
}

void list_t::freeall() {
    if (store_ != nullptr) listimpl_t::freeall(store_);
}

void list_t::setcapacity(std::uint32_t n) {
    chkhasdata();
    listimpl_t::setcapacity(store_, n);
}

void list_t::loose(pos_t const & pos) {
    chkhasdata();
    loosenochks(pos);
}

void list_t::source(pos_t const & pos) {
    chkhasdata();
    sourcenochks(pos);
}

// The caller's positions and course are checked by the store: a position
// that names no allocated node, or a course past the node's links, raises
// before anything changes.
void list_t::sink(pos_t const & pos, std::uint32_t course) {
    chkhasdata();
    // Calls the store directly because sinknochks takes the unchecked sinknochk path for a single
    // course.
    listimpl_t::sink(store_, pos, course);
}

void list_t::link(pos_t const & a, std::uint32_t course, pos_t const & b) {
    chkhasdata();
    listimpl_t::link(store_, a, course, b);
}

void list_t::link(pos_t const & a, std::uint32_t course, pos_t const & c, std::uint32_t other) {
    chkhasdata();
    // Unlike the three-argument linknochks, this overload forwards to listimpl_t::link and not to
    // linknochk, so going through it gives the same call as a direct one.
    linknochks(a, course, c, other);
}

}  // namespace kvn
