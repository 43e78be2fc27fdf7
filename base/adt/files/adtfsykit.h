// What file entries and folders (adtfsy.h) do alike with the properties and
// environment blocks (adtenv.h) that mirror them: the rules of the attribute
// set and of the full name, and, for a folder and a block, the list of
// entries, which holds entries of one class E (file_t, or property_t) grade
// to a node and is read, changed, repathed, sorted and searched the same way.
// Private to adtfsy.cpp and adtenv.cpp.
#pragma once

#include "adt/containers/adtpos.h"
#include "adt/containers/adtsdl.h"
#include "adt/containers/adtset.h"
#include "adt/files/adtfsy.h"
#include "adt/text/adtpth.h"

namespace kvn::fsykit {

// The members of attrs in 0 to 31, the directory member set on a folder or
// a block and clear on anything else.
inline bitset_t attrsof(bitset_t const & attrs, bool directory) {
    bitset_t set;
    set.include(attrs);
    set.flop(iat_directory, directory);
    return set;
}

// Set or clear one member, answering as the set does; the directory member
// cannot change this way: include answers whether it is set, exclude
// whether it is clear.
inline bool include(bitset_t & attrs, itemattr_t a) {
    if (a == iat_directory) return attrs.hasmember(a);
    return attrs.include(a);
}

inline bool exclude(bitset_t & attrs, itemattr_t a) {
    if (a == iat_directory) return !attrs.hasmember(a);
    return attrs.exclude(a);
}

// Clear: the path's full text extended by the name. Set: the path's
// canonical text followed directly by the name.
inline string_t fullname(path_t const & path, string_t const & name, bool canonical) {
    if (canonical) return path.getcanon(false) + name;
    // A path of no text holds the name alone: a separator in front would
    // make it absolute.
    if (path.getfulltext().isempty()) return name;
    return path.concat(name);
}

// The path of the item extended by its name, when it has one.
template <class I>
path_t fullpath(I const & item) {
    path_t p(item.getpath());
    if (!item.getname().isempty()) p.append(item.getname());
    return p;
}

// A list with storage must hold E's (else err_type) and replaces mine; one
// without storage drops mine.
template <class E>
void setlist(dlist_t & mine, dlist_t const & list) {
    if (!list.hasdata()) {
        mine.destroy();
        return;
    }
    list.chkhastype(E::getdt());
    mine = list;
}

// The entry in slot of the node at pos (err_type unless the list holds E's).
template <class E>
E const & entry(dlist_t const & list, pos_t const & pos, std::uint32_t slot) {
    list.chkhastype(E::getdt());
    return static_cast<E const &>(list.getelt(pos, slot));
}

template <class E>
E & entryref(dlist_t & list, pos_t const & pos, std::uint32_t slot) {
    list.chkhastype(E::getdt());
    return static_cast<E &>(list.geteltref(pos, slot));
}

template <class E>
void setentry(dlist_t & list, pos_t const & pos, E const & e, std::uint32_t slot) {
    list.chkhastype(E::getdt());
    list.setelt(pos, rvalue_t(e), slot);
}

inline bool removenode(dlist_t & list, pos_t & pos) {
    if (!list.isallocd(pos)) return false;
    return list.remove(pos);
}

inline void removeall(dlist_t & list) {
    if (list.hasdata()) list.removeall();
}

// The entry in slot of every node takes path.
template <class E>
void repath(dlist_t & list, path_t const & path, std::uint32_t slot) {
    if (list.isempty()) return;
    list.chkhastype(E::getdt());
    for (pos_t p = list.gethead(); p.isnotnil(); list.movenext(p, true)) entryref<E>(list, p, slot).setpath(path);
}

// Sorts the nodes by the entry in slot, increasing; false for an empty list.
template <class E>
bool sort(dlist_t & list, std::uint32_t slot) {
    if (list.isempty()) return false;
    list.chkhastype(E::getdt());
    // A single node is sorted as it stands.
    return list.isodd() || list.sort(sod_increasing, slot);
}

// The first node and slot from pos holding an entry equal to e; nil when
// none.
template <class E>
poslot_t find(dlist_t const & list, pos_t const & pos, E const & e) {
    if (list.isempty()) return poslot_t();
    list.chkhastype(E::getdt());
    return list.findelt(pos, rvalue_t(e));
}

// The first node and slot from pos whose entry's canonical full name (full)
// or name equals text; nil when none.
template <class E>
poslot_t find(dlist_t const & list, pos_t const & pos, string_t const & text, bool full) {
    if (list.isempty() || !list.isallocd(pos)) return poslot_t();
    list.chkhastype(E::getdt());
    return list.findif(pos, [&](rvalue_t const & v) {
        E const & e = static_cast<E const &>(v);
        return (full ? e.getfullname(true) : e.getname()) == text;
    });
}

}  // namespace kvn::fsykit
