// The tree of folders: links, copies of subtrees, walks, counts and the
// ways between paths and nodes.
#include "adt/files/adtdir.h"

#include <vector>

#include "adt/containers/adtsqd.h"
#include "adt/system/adtsys.h"

namespace kvn {

namespace {

[[noreturn]] void raiseposition() { system_t::raise("adtdir", __LINE__, err_position); }

}  // namespace

dir_t const & dir_t::sample() {
    static dir_t const d;
    return d;
}

dir_t::dir_t(std::uint32_t grade, std::uint32_t perpage) { create(grade, perpage); }

dir_t::dir_t(std::uint32_t grade, std::uint32_t perpage, folder_t const & f, std::uint32_t slot) {
    create(grade, perpage);
    newroot(f, slot);
}

dir_t::dir_t(dir_t const & d, pos_t const & pos) {
    d.chknode(pos);
    list_t::create(tid_folder, d.getgrade(), 4, d.getextent());
    root_ = copyin(d, pos);
}

dir_t::~dir_t() = default;

void dir_t::create(std::uint32_t grade, std::uint32_t perpage) {
    root_.nilify();
    list_t::create(tid_folder, grade, 4, perpage);
}

void dir_t::destroy() noexcept {
    root_.nilify();
    list_t::destroy();
}

void dir_t::removeall() {
    if (hasdata()) freeall();
    root_.nilify();
}

pos_t dir_t::makenode(folder_t const & f, std::uint32_t slot) {
    chkfolders();
    return allocnode(rvalue_t(f), slot);
}

// ---- linking ----------------------------------------------------------------------

void dir_t::attachdown(pos_t const & n, pos_t const & pos) {
    pos_t const first = getchild(pos);
    link(n, toparent, pos);
    link(n, tonext, first);
    if (first.isnotnil()) link(first, toprev, n);
    link(pos, tochild, n);
}

void dir_t::attachdownl(pos_t const & n, pos_t const & pos) {
    pos_t last = getchild(pos);
    if (last.isnil()) return attachdown(n, pos);
    for (pos_t p = getnext(last); p.isnotnil(); p = getnext(p)) last = p;
    attachnext(n, last);
}

void dir_t::attachnext(pos_t const & n, pos_t const & pos) {
    if (pos == root_) raiseposition();
    pos_t const after = getnext(pos);
    link(n, toparent, getparent(pos));
    link(n, toprev, pos);
    link(n, tonext, after);
    if (after.isnotnil()) link(after, toprev, n);
    link(pos, tonext, n);
}

void dir_t::attachprev(pos_t const & n, pos_t const & pos) {
    if (pos == root_) raiseposition();
    pos_t const before = getprev(pos);
    pos_t const parent = getparent(pos);
    link(n, toparent, parent);
    link(n, tonext, pos);
    link(n, toprev, before);
    link(pos, toprev, n);
    if (before.isnotnil())
        link(before, tonext, n);
    else
        link(parent, tochild, n);
}

void dir_t::attachup(pos_t const & n, pos_t const & pos) {
    // n (a new node, without children) takes pos's place among its
    // siblings, and pos becomes its only child.
    pos_t const parent = getparent(pos), before = getprev(pos), after = getnext(pos);
    link(n, toparent, parent);
    link(n, toprev, before);
    link(n, tonext, after);
    if (before.isnotnil())
        link(before, tonext, n);
    else if (parent.isnotnil())
        link(parent, tochild, n);
    if (after.isnotnil()) link(after, toprev, n);
    if (pos == root_) root_ = n;
    link(pos, toprev, pos_t());
    link(pos, tonext, pos_t());
    link(pos, toparent, n);
    link(n, tochild, pos);
}

pos_t dir_t::copyin(dir_t const & d, pos_t const & source) {
    chkfolders();
    d.chknode(source);
    if (d.getgrade() != getgrade()) chkhastraits(d);
    std::uint32_t const grade = getgrade();
    // Breadth-first over the source; each copy goes below its parent's copy
    // as the last child, so the sibling order is kept.
    std::vector<std::pair<pos_t, pos_t>> todo;  // source node, parent of its copy
    pos_t top;
    todo.emplace_back(source, pos_t());
    for (std::size_t i = 0; i < todo.size(); ++i) {
        pos_t const from = todo[i].first;
        pos_t const n = allocnode();
        for (std::uint32_t s = 0; s < grade; ++s) setelt(n, d.getelt(from, s), s);
        if (todo[i].second.isnil())
            top = n;
        else
            attachdownl(n, todo[i].second);
        for (pos_t c = d.getchild(from); c.isnotnil(); c = d.getnext(c)) todo.emplace_back(c, n);
    }
    return top;
}

pos_t dir_t::newroot(folder_t const & f, std::uint32_t slot) {
    chkhasdata();
    removeall();
    root_ = makenode(f, slot);
    return root_;
}

pos_t dir_t::newroot(dir_t const & d, pos_t const & pos) {
    chkhasdata();
    dir_t const keep(d);  // d may be this tree
    removeall();
    root_ = copyin(keep, pos);
    return root_;
}

pos_t dir_t::putfup(folder_t const & f, pos_t const & pos, std::uint32_t slot) {
    chknode(pos);
    pos_t const n = makenode(f, slot);
    attachup(n, pos);
    return n;
}

pos_t dir_t::putfnext(folder_t const & f, pos_t const & pos, std::uint32_t slot) {
    chknode(pos);
    if (pos == root_) raiseposition();
    pos_t const n = makenode(f, slot);
    attachnext(n, pos);
    return n;
}

pos_t dir_t::putfprev(folder_t const & f, pos_t const & pos, std::uint32_t slot) {
    chknode(pos);
    if (pos == root_) raiseposition();
    pos_t const n = makenode(f, slot);
    attachprev(n, pos);
    return n;
}

pos_t dir_t::putfdown(folder_t const & f, pos_t const & pos, std::uint32_t slot) {
    chknode(pos);
    pos_t const n = makenode(f, slot);
    attachdown(n, pos);
    return n;
}

pos_t dir_t::putfdownl(folder_t const & f, pos_t const & pos, std::uint32_t slot) {
    chknode(pos);
    pos_t const n = makenode(f, slot);
    attachdownl(n, pos);
    return n;
}

pos_t dir_t::putdup(dir_t const & d, pos_t const & source, pos_t const & target) {
    chknode(target);
    dir_t const keep(d);
    pos_t const n = copyin(keep, source);
    // The copy's top takes target's place; its own children stay below it
    // and target becomes its first child.
    pos_t const parent = getparent(target), before = getprev(target), after = getnext(target);
    link(n, toparent, parent);
    link(n, toprev, before);
    link(n, tonext, after);
    if (before.isnotnil())
        link(before, tonext, n);
    else if (parent.isnotnil())
        link(parent, tochild, n);
    if (after.isnotnil()) link(after, toprev, n);
    if (target == root_) root_ = n;
    link(target, toprev, pos_t());
    link(target, tonext, pos_t());
    attachdown(target, n);
    return n;
}

pos_t dir_t::putdnext(dir_t const & d, pos_t const & source, pos_t const & target) {
    chknode(target);
    if (target == root_) raiseposition();
    dir_t const keep(d);
    pos_t const n = copyin(keep, source);
    attachnext(n, target);
    return n;
}

pos_t dir_t::putdprev(dir_t const & d, pos_t const & source, pos_t const & target) {
    chknode(target);
    if (target == root_) raiseposition();
    dir_t const keep(d);
    pos_t const n = copyin(keep, source);
    attachprev(n, target);
    return n;
}

pos_t dir_t::putddown(dir_t const & d, pos_t const & source, pos_t const & target) {
    chknode(target);
    dir_t const keep(d);
    pos_t const n = copyin(keep, source);
    attachdown(n, target);
    return n;
}

pos_t dir_t::putddownl(dir_t const & d, pos_t const & source, pos_t const & target) {
    chknode(target);
    dir_t const keep(d);
    pos_t const n = copyin(keep, source);
    attachdownl(n, target);
    return n;
}

// ---- folders ------------------------------------------------------------------------

folder_t const & dir_t::getfolder(pos_t const & pos, std::uint32_t slot) const {
    chkfolders();
    return static_cast<folder_t const &>(getelt(pos, slot));
}

folder_t & dir_t::getfolderef(pos_t const & pos, std::uint32_t slot) {
    chkfolders();
    return static_cast<folder_t &>(geteltref(pos, slot));
}

void dir_t::walk(pos_t const & pos, std::uint32_t depth, std::vector<std::pair<pos_t, std::uint32_t>> & out) const {
    out.clear();
    chknode(pos);
    out.emplace_back(pos, 0);
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i].second >= depth) continue;
        for (pos_t c = getchild(out[i].first); c.isnotnil(); c = getnext(c)) out.emplace_back(c, out[i].second + 1);
    }
}

folder_t const & dir_t::getfolderat(std::uint32_t index, pos_t const & pos, std::uint32_t slot) const {
    std::vector<std::pair<pos_t, std::uint32_t>> nodes;
    walk(pos, 0xFFFFFFFFu, nodes);
    if (index >= nodes.size()) raiseposition();
    return getfolder(nodes[index].first, slot);
}

folder_t & dir_t::getfolderefat(std::uint32_t index, pos_t const & pos, std::uint32_t slot) {
    std::vector<std::pair<pos_t, std::uint32_t>> nodes;
    walk(pos, 0xFFFFFFFFu, nodes);
    if (index >= nodes.size()) raiseposition();
    return getfolderef(nodes[index].first, slot);
}

void dir_t::setfolder(pos_t const & pos, folder_t const & f, std::uint32_t slot) {
    chkfolders();
    setelt(pos, rvalue_t(f), slot);
}

// ---- counts ---------------------------------------------------------------------------

std::uint32_t dir_t::countent(pos_t const & pos, std::uint32_t flags) const {
    chknode(pos);
    std::uint32_t n = 0;
    if (flags & cnt_nodes) n += 1;
    if (flags & cnt_slots) n += getgrade();
    if (flags & cnt_entries) {
        for (std::uint32_t s = 0; s < getgrade(); ++s) {
            folder_t const & f = getfolder(pos, s);
            n += f.getcount() * f.getgrade();
        }
    }
    return n;
}

std::uint32_t dir_t::countsib(pos_t const & pos, std::uint32_t flags) const {
    chknode(pos);
    pos_t const parent = getparent(pos);
    if (parent.isnil()) return countent(pos, flags);
    std::uint32_t n = 0;
    for (pos_t c = getchild(parent); c.isnotnil(); c = getnext(c)) n += countent(c, flags);
    return n;
}

std::uint32_t dir_t::countdesce(pos_t const & pos, std::uint32_t flags, std::uint32_t depth) const {
    if (depth == 0) return countent(pos, flags);
    std::vector<std::pair<pos_t, std::uint32_t>> nodes;
    walk(pos, depth, nodes);
    std::uint32_t n = 0;
    for (auto const & node : nodes) n += countent(node.first, flags);
    return n;
}

std::uint32_t dir_t::countances(pos_t const & pos, std::uint32_t flags, std::uint32_t height) const {
    std::uint32_t n = countent(pos, flags);
    pos_t p = getparent(pos);
    for (std::uint32_t h = 0; h < height && p.isnotnil(); ++h, p = getparent(p)) n += countent(p, flags);
    return n;
}

std::uint32_t dir_t::count(std::uint32_t flags, std::uint32_t depth) const {
    return isempty() ? 0 : countdesce(root_, flags, depth);
}

// ---- paths ----------------------------------------------------------------------------

path_t dir_t::getnpath(pos_t const & stop, pos_t const & node, std::uint32_t slot) const {
    chknode(node);
    folder_t const & at = getfolder(node, slot);
    string_t const sep = at.getsep();
    string_t text;
    for (pos_t p = node; p.isnotnil(); p = getparent(p)) {
        text.prepend(getfolder(p, slot).getname() + sep);
        if (p == stop) break;
    }
    if (stop == root_) text.prepend(sep);
    return path_t(at.gethive(), text, sep, path_t::getstddot(), path_t::getstdcut());
}

pos_t dir_t::getpnode(pos_t const & start, path_t const & path, std::uint32_t slot) const {
    chknode(start);
    kvn::stack_t parts = path.reduce(false);
    pos_t top = parts.gettop();
    if (top.isnil()) return start;
    if (static_cast<string_t const &>(parts.getelt(top, 0)) != getfolder(start, slot).getname()) return pos_t();
    pos_t at = start;
    for (parts.descend(top); top.isnotnil(); parts.descend(top)) {
        string_t const & name = static_cast<string_t const &>(parts.getelt(top, 0));
        pos_t c = getchild(at);
        while (c.isnotnil() && getfolder(c, slot).getname() != name) c = getnext(c);
        if (c.isnil()) return pos_t();
        at = c;
    }
    return at;
}

void dir_t::repath(pos_t const & pos, std::uint32_t slot) {
    path_t const way = getnpath(root_, pos, slot);
    string_t trail;
    path_t const prefix = way.getnonterm().getprefix(trail);
    getfolderef(pos, slot).setpathname(prefix, trail);
    std::vector<std::pair<pos_t, std::uint32_t>> nodes;
    walk(pos, 0xFFFFFFFFu, nodes);
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        path_t const above = getfolder(getparent(nodes[i].first), slot).getfullpath();
        folder_t & f = getfolderef(nodes[i].first, slot);
        path_t p(above);
        p.settraits(f.getpath());
        f.setpath(p);
    }
}

namespace {

template <class F>
bool search(dir_t const & d, pos_t const & pos, poslot_t & found, F && hit) {
    if (d.isempty() || !d.isallocd(pos)) return false;
    std::vector<pos_t> todo{pos};
    for (std::size_t i = 0; i < todo.size(); ++i) {
        for (std::uint32_t s = 0; s < d.getgrade(); ++s) {
            if (hit(d.getfolder(todo[i], s))) {
                found = poslot_t(todo[i], s);
                return true;
            }
        }
        for (pos_t c = d.getchild(todo[i]); c.isnotnil(); c = d.getnext(c)) todo.push_back(c);
    }
    return false;
}

}  // namespace

bool dir_t::findfolder(pos_t const & pos, path_t const & path, poslot_t & found) const {
    return search(*this, pos, found, [&](folder_t const & f) { return f.getpath() == path; });
}

bool dir_t::findfolder(pos_t const & pos, string_t const & name, poslot_t & found) const {
    return search(*this, pos, found, [&](folder_t const & f) { return f.getname() == name; });
}

bool dir_t::findfolder(pos_t const & pos, folder_t const & f, poslot_t & found) const {
    return search(*this, pos, found, [&](folder_t const & g) { return g.comparewith(f).eq(); });
}

}  // namespace kvn
