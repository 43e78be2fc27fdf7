// The console item tree: the items, the unicast item and the multicast
// lists, and the delivery of events by their method.
#include "adt/files/adtcsl.h"

#include <algorithm>

#include "adt/containers/adtsqd.h"
#include "adt/types/adterr.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

// Offers events to the items of a tree until one of them takes the event. dispatch tries the item
// named by the event's sink and then hands over to one of five casts, which pick items and pass
// them to safecallhandler, where the virtual handlers are called. The unicast item and the lists
// hold bare positions into the tree, so the removing operations run forgetgone afterwards. Lists
// sit in a map under their own numbers, and createlist must have made one before anything can be
// enlisted.
constexpr std::uint32_t nolimit = 0xFFFFFFFFu;

std::vector<pos_t> const & emptylist() {
    static std::vector<pos_t> const none;
    return none;
}

}  // namespace

console_t const & console_t::sample() {
    static console_t const shared;
    return shared;
}

console_t::console_t() = default;

console_t::console_t(streak_p const & in, streak_p const & out) : conio_t(in, out) {}

console_t::console_t(std::uint32_t rows, std::uint32_t columns, std::uint32_t size1, std::uint32_t size2,
                     std::uint32_t access, std::uint32_t share, string_t const & title)
    : conio_t(rows, columns, size1, size2, access, share, title) {}

console_t::console_t(console_t const & other) = default;

console_t & console_t::operator=(console_t const & other) = default;

console_t::~console_t() = default;

// ---- inquiries ----

bool console_t::haslist(pos_t const & pos) const noexcept {
    return pos.getsegment() == 0 && lists_.count(pos.getoffset()) != 0;
}

void console_t::chkhasitem(pos_t const & pos) const {
    if (!hasitem(pos)) KVN_RAISE(err_position);
}

void console_t::chkhaslist(pos_t const & pos) const {
    if (!haslist(pos)) KVN_RAISE(err_position);
}

std::vector<pos_t> console_t::getdescendants(pos_t const & pos, bool depthfirst, std::uint32_t depth) const {
    std::vector<pos_t> out;
    if (depthfirst) {
        stack_t s = items_.dfstart(pos);
        for (pos_t p = items_.dfnext(s, depth); !p.isnil(); p = items_.dfnext(s, depth))
            if (p != pos) out.push_back(p);
    } else {
        queue_t q = items_.bfstart(pos);
        for (pos_t p = items_.bfnext(q, depth); !p.isnil(); p = items_.bfnext(q, depth))
            if (p != pos) out.push_back(p);
    }
    return out;
}

// ---- changing the tree ----

pos_t console_t::addasroot(rvalue_t const & item) {
    if (!items_.hasdata()) items_.create(item.gettypeid(), 1, 16);
    return items_.makeroot(item, 0);
}

// hasitem only asks whether a position is allocated, so this has to run right after a removal,
// before a new item could come to lie at a freed position and pass for the old one. A list that
// loses all its entries stays in the store, and mlist_ is left alone because it names a list, not
// an item.
void console_t::forgetgone() {
    if (!uitem_.isnil() && !hasitem(uitem_)) uitem_ = pos_t();
    for (auto & [n, list] : lists_)
        list.erase(std::remove_if(list.begin(), list.end(), [this](pos_t const & p) { return !hasitem(p); }),
                   list.end());
}

void console_t::removeall() {
    items_.removeall();
    forgetgone();
}

void console_t::remove(pos_t & pos) {
    items_.remove(pos);
    forgetgone();
}

void console_t::prune(pos_t const & pos) {
    items_.prune(pos);
    forgetgone();
}

// ---- unicast item and lists ----

void console_t::setuitem(pos_t const & pos) {
    chkhasitem(pos);
    uitem_ = pos;
}

void console_t::setmlist(pos_t const & pos) {
    chkhaslist(pos);
    mlist_ = pos;
}

pos_t console_t::createlist() {
    // The counter moves on with each list, so the position of a removed list does not come to name
    // a newer one until the 32 bits wrap. The subscript below is what puts the empty list in the
    // map.
    std::uint32_t const n = nextlist_++;
    lists_[n];
    return pos_t(0, n);
}

pos_t console_t::createlist(pos_t const & start, bool makecurrent, std::uint32_t depth) {
    // Checked before the list is made, so a bad start raises without leaving an empty list behind.
    chkhasitem(start);
    pos_t const at = createlist();
    std::vector<pos_t> & list = lists_[at.getoffset()];
    stack_t s = items_.dfstart(start);
    // The walk visits every item after those below it, so the start comes
    // last: it is the one left out, and the list holds what lies below it.
    for (pos_t p = items_.dfnext(s, depth); !p.isnil(); p = items_.dfnext(s, depth))
        if (p != start) list.push_back(p);
    if (makecurrent) mlist_ = at;
    return at;
}

bool console_t::removelist() {
    if (mlist_.isnil()) return false;
    pos_t current = mlist_;
    return removelist(current);
}

bool console_t::removelist(pos_t & pos) {
    if (!haslist(pos)) return false;
    lists_.erase(pos.getoffset());
    // Compared before pos is set to nil; the other way round, mlist_ would go on naming an entry
    // that is gone.
    if (pos == mlist_) mlist_ = pos_t();
    pos = pos_t();
    return true;
}

std::vector<pos_t> & console_t::listref(pos_t const & pos) {
    chkhaslist(pos);
    return lists_[pos.getoffset()];
}

std::vector<pos_t> const & console_t::getlist(pos_t const & pos) const {
    if (!haslist(pos)) return emptylist();
    return lists_.at(pos.getoffset());
}

void console_t::enlist(pos_t const & pos) { enlist(pos, mlist_); }

void console_t::enlist(pos_t const & pos, pos_t const & list) {
    chkhasitem(pos);
    listref(list).push_back(pos);
}

bool console_t::delist(pos_t const & pos) { return delist(pos, mlist_); }

bool console_t::delist(pos_t const & pos, pos_t const & list) {
    std::vector<pos_t> & l = listref(list);
    // The kept entries move forward in their order and the new end comes back: delisting 5 from 5
    // 7 5 9 leaves 7 9. Whether anything matched must be read before erase, which invalidates end.
    auto const end = std::remove(l.begin(), l.end(), pos);
    bool const found = end != l.end();
    l.erase(end, l.end());
    return found;
}

// ---- delivery ----

bool console_t::handlediscard(pos_t const &, cinevent_t &, union_t &) { return false; }

bool console_t::handledispatch(pos_t const &, cinevent_t &, union_t &) { return false; }

bool console_t::safecallhandler(pos_t const & item, cinevent_t & event, union_t & result) {
    // A nil sink, an unset unicast item and a list entry whose item an earlier handler has removed
    // all end here as not taken.
    if (!hasitem(item)) return false;
    try {
        // The refusal is asked inside the try as well, so a handlediscard that raises taken ends
        // the delivery with true although handledispatch was not called.
        if (handlediscard(item, event, result)) return false;
        return handledispatch(item, event, result);
    } catch (error_t const & e) {
        if (e.geterrcode() == nottaken) return false;
        if (e.geterrcode() == taken) return true;
        throw;
    }
}

bool console_t::dispatch(cinevent_t & event, union_t & result) {
    // The method is looked at only after the sink has declined, so an unknown method raises
    // err_range only then. The casts do not leave the sink out, so it can be offered the same
    // event a second time.
    if (safecallhandler(pos_t(event.getsink()), event, result)) return true;
    switch (event.getmethod()) {
        case cim_unicast:
            return unicast(event, result);
        case cim_rootcast:
            return rootcast(event, result);
        case cim_deepcast:
            return deepcast(event, result);
        case cim_broadcast:
            return broadcast(event, result);
        case cim_multicast:
            return multicast(event, result);
        default:
            KVN_RAISE(err_range);
    }
    return false;
}

bool console_t::unicast(cinevent_t & event, union_t & result) { return safecallhandler(uitem_, event, result); }

bool console_t::rootcast(cinevent_t & event, union_t & result) {
    return hasitems() && safecallhandler(items_.getroot(), event, result);
}

bool console_t::deepcast(cinevent_t & event, union_t & result) {
    if (!hasitems()) return false;
    // Each item is offered before its parent and the root last; broadcast goes level by level from
    // the root instead.
    stack_t s = items_.dfstart(items_.getroot());
    for (pos_t p = items_.dfnext(s, nolimit); !p.isnil(); p = items_.dfnext(s, nolimit))
        if (safecallhandler(p, event, result)) return true;
    return false;
}

bool console_t::broadcast(cinevent_t & event, union_t & result) {
    if (!hasitems()) return false;
    queue_t q = items_.bfstart(items_.getroot());
    for (pos_t p = items_.bfnext(q, nolimit); !p.isnil(); p = items_.bfnext(q, nolimit))
        if (safecallhandler(p, event, result)) return true;
    return false;
}

bool console_t::multicast(cinevent_t & event, union_t & result) {
    if (!haslist(mlist_)) return false;
    // A copy: a handler may change the lists while it is offered the event.
    std::vector<pos_t> const list = lists_[mlist_.getoffset()];
    for (pos_t const & p : list)
        if (safecallhandler(p, event, result)) return true;
    return false;
}

}  // namespace kvn
