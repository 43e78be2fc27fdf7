// The ways between paths and nodes of a tree whose slots hold named entries
// that carry a path of their own (the folders of a dir_t, the blocks of a
// profile_t). entry(p) answers the entry of node p in the slot meant; it
// has getname(), getsep() and gethive().
#pragma once

#include "adt/containers/adtsqd.h"
#include "adt/containers/adttre.h"
#include "adt/text/adtpth.h"
#include "adt/types/adtstr.h"

namespace kvn::treepath {

// The way from stop (or the root) down to node, each element the name of an
// entry followed by the separator of node's entry; from the root it starts
// with a separator. The hive and separator of node's entry. err_position
// when node is no node of t.
template <class Entry>
path_t pathof(tree_t const & t, pos_t const & stop, pos_t const & node, Entry && entry) {
    t.chkisallocd(node);
    auto const & at = entry(node);
    string_t const sep = at.getsep();
    string_t text;
    for (pos_t p = node; p.isnotnil(); p = t.up(p)) {
        text.prepend(entry(p).getname() + sep);
        if (p == stop) break;
    }
    if (t.isroot(stop)) text.prepend(sep);
    return path_t(at.gethive(), text, sep, path_t::getstddot(), path_t::getstdcut());
}

// The node that the path's elements name from start ("." and ".."
// resolved): no element is start itself; the first must be start's entry's
// name. Nil when an element is not found; err_position when start is no
// node of t.
template <class Entry>
pos_t nodeof(tree_t const & t, pos_t const & start, path_t const & path, Entry && entry) {
    t.chkisallocd(start);
    kvn::stack_t parts = path.reduce(false);
    pos_t top = parts.gettop();
    if (top.isnil()) return start;
    if (static_cast<string_t const &>(parts.getelt(top, 0)) != entry(start).getname()) return pos_t();
    pos_t at = start;
    for (parts.descend(top); top.isnotnil(); parts.descend(top)) {
        string_t const & name = static_cast<string_t const &>(parts.getelt(top, 0));
        pos_t c = t.down(at);
        while (c.isnotnil() && entry(c).getname() != name) c = t.next(c);
        if (c.isnil()) return pos_t();
        at = c;
    }
    return at;
}

}  // namespace kvn::treepath
