// The tree of folders over the general tree: the folders in its slots,
// counts, and the ways between paths and nodes.
#include "adt/files/adtdir.h"

#include <vector>

#include "adt/containers/adtsqd.h"
#include "adt/text/adtpthtre.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

[[noreturn]] void raiseposition() { system_t::raise("adtdir", __LINE__, err_position); }

// The nodes of the subtree at pos breadth-first, pos first, down to depth
// levels below it (err_position when pos is no node).
std::vector<pos_t> below(dir_t const & d, pos_t const & pos, std::uint32_t depth) {
    // The positions are gathered in full before the caller sees the first, so callers walk a fixed
    // list while they change folders. The queue holds the state of the walk, and a nil position
    // ends it.
    std::vector<pos_t> out;
    queue_t q = d.bfstart(pos);
    for (pos_t n = d.bfnext(q, depth); n.isnotnil(); n = d.bfnext(q, depth)) out.push_back(n);
    return out;
}

// The folder in a slot of a node, as the counts take it.
auto folders(dir_t const & d) {
    // The closure keeps a reference to d, so it must not outlive the tree; the counts use it up
    // within one call.
    return [&d](pos_t const & p, std::uint32_t slot) -> folder_t const & { return d.getfolder(p, slot); };
}

}  // namespace

dir_t const & dir_t::sample() {
    static dir_t const d;
    return d;
}

dir_t::dir_t(std::uint32_t grade, std::uint32_t perpage) { create(grade, perpage); }

dir_t::dir_t(std::uint32_t grade, std::uint32_t perpage, folder_t const & f, std::uint32_t slot) {
    // create comes first because newroot checks the slot against the grade set here.
    create(grade, perpage);
    newroot(f, slot);
}

dir_t::dir_t(dir_t const & d, pos_t const & pos) : tree_t(d, pos) {}

dir_t::~dir_t() = default;

// ---- building -----------------------------------------------------------------------

pos_t dir_t::newroot(folder_t const & f, std::uint32_t slot) {
    // With a grade of 2, slots 0 and 1 pass, while slot 2 raises err_index with the old tree still
    // whole.
    chkhasdata();
    chkfolders();
    // What cannot be stored is refused before the old tree goes.
    if (slot >= getgrade()) system_t::raise("adtdir", __LINE__, err_index);
    removeall();
    return makeroot(rvalue_t(f), slot);
}

pos_t dir_t::newroot(dir_t const & d, pos_t const & pos) {
    chkhasdata();
    chkhastraits(d);
    d.chkisallocd(pos);
    // The copy is made before removeall, so a copy that fails also leaves the old tree. pos came
    // from d but is looked up in keep, which relies on a copied tree accepting the positions of
    // its original.
    tree_t const keep(d);  // d may be this tree
    removeall();
    return makeroot(keep, pos);
}

pos_t dir_t::putdup(dir_t const & d, pos_t const & source, pos_t const & target) {
    chkisallocd(target);
    return isroot(target) ? makeroot(d, source) : addsup(d, source, target);
}

pos_t dir_t::putdnext(dir_t const & d, pos_t const & source, pos_t const & target) {
    pos_t const n = addsnext(d, source, target);
    if (n.isnil()) raiseposition();
    return n;
}

pos_t dir_t::putdprev(dir_t const & d, pos_t const & source, pos_t const & target) {
    pos_t const n = addsprev(d, source, target);
    if (n.isnil()) raiseposition();
    return n;
}

// ---- folders ------------------------------------------------------------------------

folder_t const & dir_t::getfolder(pos_t const & pos, std::uint32_t slot) const {
    // The static_cast checks nothing itself, so chkfolders has to run first; without it an element
    // of another type would be read as a folder.
    chkfolders();
    return static_cast<folder_t const &>(getelt(pos, slot));
}

folder_t & dir_t::getfolderef(pos_t const & pos, std::uint32_t slot) {
    chkfolders();
    return static_cast<folder_t &>(geteltref(pos, slot));
}

folder_t const & dir_t::getfolderat(std::uint32_t index, pos_t const & pos, std::uint32_t slot) const {
    // A nil node, the answer for an index that finds nothing, becomes err_position here instead of
    // reaching getelt.
    pos_t const n = getnodeat(index, pos);
    if (n.isnil()) raiseposition();
    return getfolder(n, slot);
}

folder_t & dir_t::getfolderefat(std::uint32_t index, pos_t const & pos, std::uint32_t slot) {
    pos_t const n = getnodeat(index, pos);
    if (n.isnil()) raiseposition();
    return getfolderef(n, slot);
}

void dir_t::setfolder(pos_t const & pos, folder_t const & f, std::uint32_t slot) {
    chkfolders();
    setelt(pos, rvalue_t(f), slot);
}

// ---- counts ---------------------------------------------------------------------------

std::uint32_t dir_t::countent(pos_t const & pos, std::uint32_t flags) const {
    return treecount::ofnode(*this, pos, flags, folders(*this));
}

std::uint32_t dir_t::countsib(pos_t const & pos, std::uint32_t flags) const {
    std::uint32_t n = 0;
    // A nil first(pos) gives 0.
    for (pos_t c = first(pos); c.isnotnil(); c = next(c)) n += countent(c, flags);
    return n;
}

std::uint32_t dir_t::countdesce(pos_t const & pos, std::uint32_t flags, std::uint32_t depth) const {
    std::uint32_t n = 0;
    // The list begins with pos, so its own folders count too; a depth of 0 counts them alone.
    for (pos_t const & node : below(*this, pos, depth)) n += countent(node, flags);
    return n;
}

std::uint32_t dir_t::countances(pos_t const & pos, std::uint32_t flags, std::uint32_t height) const {
    return treecount::ofancestors(*this, pos, flags, height, folders(*this));
}

std::uint32_t dir_t::count(std::uint32_t flags, std::uint32_t depth) const {
    // below raises for a position that is no node, so an empty tree is answered with 0 before it
    // is asked.
    return isempty() ? 0 : countdesce(getroot(), flags, depth);
}

// ---- paths ----------------------------------------------------------------------------

path_t dir_t::getnpath(pos_t const & stop, pos_t const & node, std::uint32_t slot) const {
    return treepath::pathof(
        *this, stop, node, [&](pos_t const & n) -> auto const & { return getfolder(n, slot); });
}

pos_t dir_t::getpnode(pos_t const & start, path_t const & path, std::uint32_t slot) const {
    return treepath::nodeof(
        *this, start, path, [&](pos_t const & n) -> auto const & { return getfolder(n, slot); });
}

// Rewrites the stored paths at pos and beneath it from the tree's shape, in one slot. Below pos
// only the path of a folder is replaced and its name stays: if the folder at pos now reads /x/b in
// full, its child c gets the path /x/b, whatever it held before.
void dir_t::repath(pos_t const & pos, std::uint32_t slot) {
    path_t const way = getnpath(getroot(), pos, slot);
    string_t trail;
    path_t const prefix = way.getnonterm().getprefix(trail);
    getfolderef(pos, slot).setpathname(prefix, trail);
    std::vector<pos_t> const nodes = below(*this, pos, nolimit);
    // Starts at 1 because pos was set above. Breadth-first order is essential: a parent is
    // rewritten before its children, so its full path is already the new one when they read it.
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        path_t const above = getfolder(up(nodes[i]), slot).getfullpath();
        folder_t & f = getfolderef(nodes[i], slot);
        path_t p(above);
        // Each folder keeps the traits of its own old path; only the text comes from the parent.
        p.settraits(f.getpath());
        f.setpath(p);
    }
}

namespace {

// Tries the slots of one node before going on to the next, so the nearest level wins: a hit in
// slot 1 of pos comes before one in slot 0 of a child. An empty tree or an unallocated pos gives
// false where below would raise, and found changes only on a hit.
template <class F>
bool search(dir_t const & d, pos_t const & pos, poslot_t & found, F && hit) {
    if (d.isempty() || !d.isallocd(pos)) return false;
    for (pos_t const & n : below(d, pos, dir_t::nolimit)) {
        for (std::uint32_t s = 0; s < d.getgrade(); ++s) {
            if (hit(d.getfolder(n, s))) {
                found = poslot_t(n, s);
                return true;
            }
        }
    }
    return false;
}

}  // namespace

bool dir_t::findfolder(pos_t const & pos, path_t const & path, poslot_t & found) const {
    // Compares the path without the folder's name: a folder b with path /a is found by /a, not by
    // /a/b. Sibling folders can share a path, and the first one met is returned.
    return search(*this, pos, found, [&](folder_t const & f) { return f.getpath() == path; });
}

bool dir_t::findfolder(pos_t const & pos, string_t const & name, poslot_t & found) const {
    return search(*this, pos, found, [&](folder_t const & f) { return f.getname() == name; });
}

bool dir_t::findfolder(pos_t const & pos, folder_t const & f, poslot_t & found) const {
    // These tests come before chkfolders, so an empty tree or a position that is no node gives
    // false and raises nothing. The comparison itself is left to findelt of the tree.
    if (isempty() || !isallocd(pos)) return false;
    chkfolders();
    return findelt(pos, rvalue_t(f), found);
}

}  // namespace kvn
