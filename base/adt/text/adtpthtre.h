// The ways between paths and nodes of a tree whose slots hold named entries
// that carry a path of their own (the folders of a dir_t, the blocks of a
// profile_t, the elements of an htmldoc_t), and the counts over such a
// tree. entry(p) answers the entry of node p in the slot meant; it has
// getname(), getsep() and gethive(); entry(p, slot) answers the entry in
// the slot given, with getcount() and getgrade().
#pragma once

#include <cstdint>
#include <vector>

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

namespace kvn::treecount {

// What a count takes in, the values of the classes' cnt_ flags: one per
// node, the items of every slot's entry (its count times its grade), the
// slots of every node.
constexpr std::uint32_t nodes = 1;
constexpr std::uint32_t items = 2;
constexpr std::uint32_t slots = 4;

// The nodes of the subtree at, at first and then breadth first, down to
// depth levels below it. err_position when at is no node of t.
inline std::vector<pos_t> walk(tree_t const & t, pos_t const & at, std::uint32_t depth) {
    t.chkisallocd(at);
    std::vector<pos_t> found{at};
    std::vector<std::uint32_t> levels{0};
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (levels[i] >= depth) continue;
        for (pos_t c = t.down(found[i]); c.isnotnil(); c = t.next(c)) {
            found.push_back(c);
            levels.push_back(levels[i] + 1);
        }
    }
    return found;
}

// What node at holds by the mask.
template <class Entry>
std::uint32_t ofnode(tree_t const & t, pos_t const & at, std::uint32_t mask, Entry && entry) {
    t.chkisallocd(at);
    std::uint32_t const grade = t.getgrade();
    std::uint32_t n = 0;
    if (mask & nodes) n += 1;
    if (mask & slots) n += grade;
    if (mask & items) {
        for (std::uint32_t s = 0; s < grade; ++s) {
            auto const & e = entry(at, s);
            n += e.getcount() * e.getgrade();
        }
    }
    return n;
}

// At and its siblings; the root has none.
template <class Entry>
std::uint32_t ofsiblings(tree_t const & t, pos_t const & at, std::uint32_t mask, Entry && entry) {
    t.chkisallocd(at);
    std::uint32_t n = 0;
    for (pos_t p = t.first(at); p.isnotnil(); p = t.isroot(p) ? pos_t() : t.next(p)) n += ofnode(t, p, mask, entry);
    return n;
}

// At and the nodes down to depth levels below it.
template <class Entry>
std::uint32_t ofsubtree(tree_t const & t, pos_t const & at, std::uint32_t mask, std::uint32_t depth, Entry && entry) {
    if (depth == 0) return ofnode(t, at, mask, entry);
    std::uint32_t n = 0;
    for (pos_t const & p : walk(t, at, depth)) n += ofnode(t, p, mask, entry);
    return n;
}

// At and its ancestors up to height levels above it.
template <class Entry>
std::uint32_t ofancestors(tree_t const & t, pos_t const & at, std::uint32_t mask, std::uint32_t height,
                          Entry && entry) {
    std::uint32_t n = ofnode(t, at, mask, entry);
    pos_t p = t.up(at);
    for (std::uint32_t h = 0; h < height && p.isnotnil(); ++h, p = t.up(p)) n += ofnode(t, p, mask, entry);
    return n;
}

// The tree down to depth levels below its root; 0 when it is empty.
template <class Entry>
std::uint32_t oftree(tree_t const & t, std::uint32_t mask, std::uint32_t depth, Entry && entry) {
    return t.isempty() ? 0 : ofsubtree(t, t.getroot(), mask, depth, entry);
}

}  // namespace kvn::treecount
