// Profiles: blocks in the tree's nodes, counts, name paths, searches and the
// conversions to and from trees of folders.
#include "adt/files/adtprf.h"

#include "adt/text/adtpthtre.h"
#include "adt/types/adtsys.h"

namespace kvn {

profile_t const & profile_t::sample() {
    static profile_t const p;
    return p;
}

profile_t::profile_t(std::uint32_t grade, std::uint32_t extent) { create(grade, extent); }

profile_t::profile_t(tree_t const & t) : tree_t(t) {
    if (hasdata()) chkenvs();
}

profile_t::profile_t(std::uint32_t grade, std::uint32_t extent, environ_t const & e, std::uint32_t slot) {
    create(grade, extent);
    newroot(e, slot);
}

profile_t::profile_t(dir_t const & d) { setfromdir(d); }

profile_t::~profile_t() = default;

// ---- blocks -------------------------------------------------------------------------

environ_t const & profile_t::getenv(pos_t const & at, std::uint32_t slot) const {
    chkenvs();
    return static_cast<environ_t const &>(getelt(at, slot));
}

environ_t & profile_t::getenvref(pos_t const & at, std::uint32_t slot) {
    chkenvs();
    return static_cast<environ_t &>(geteltref(at, slot));
}

environ_t const & profile_t::getenvat(std::uint32_t n, pos_t const & at, std::uint32_t slot) const {
    chkenvs();
    return static_cast<environ_t const &>(getval(n, at, slot));
}

environ_t & profile_t::getenvrefat(std::uint32_t n, pos_t const & at, std::uint32_t slot) {
    chkenvs();
    return static_cast<environ_t &>(getrefval(n, at, slot));
}

void profile_t::setenv(pos_t const & at, environ_t const & e, std::uint32_t slot) {
    chkenvs();
    setelt(at, rvalue_t(e), slot);
}

// ---- counts -------------------------------------------------------------------------

namespace {

// The environ_t in a slot of a node, as the counts take it.
auto slotsof(profile_t const & t) {
    return [&t](pos_t const & p, std::uint32_t slot) -> environ_t const & { return t.getenv(p, slot); };
}

}  // namespace

std::vector<pos_t> profile_t::walk(pos_t const & at, std::uint32_t depth) const {
    return treecount::walk(*this, at, depth);
}

std::uint32_t profile_t::countent(pos_t const & at, std::uint32_t mask) const {
    return treecount::ofnode(*this, at, mask, slotsof(*this));
}

std::uint32_t profile_t::countsib(pos_t const & at, std::uint32_t mask) const {
    return treecount::ofsiblings(*this, at, mask, slotsof(*this));
}

std::uint32_t profile_t::countdesce(pos_t const & at, std::uint32_t mask, std::uint32_t depth) const {
    return treecount::ofsubtree(*this, at, mask, depth, slotsof(*this));
}

std::uint32_t profile_t::countances(pos_t const & at, std::uint32_t mask, std::uint32_t depth) const {
    return treecount::ofancestors(*this, at, mask, depth, slotsof(*this));
}

std::uint32_t profile_t::count(std::uint32_t mask, std::uint32_t depth) const {
    return treecount::oftree(*this, mask, depth, slotsof(*this));
}

// ---- paths --------------------------------------------------------------------------

path_t profile_t::getnpath(pos_t const & top, pos_t const & at, std::uint32_t slot) const {
    return treepath::pathof(
        *this, top, at, [&](pos_t const & n) -> auto const & { return getenv(n, slot); });
}

pos_t profile_t::getpnode(pos_t const & from, path_t const & p, std::uint32_t slot) const {
    return treepath::nodeof(
        *this, from, p, [&](pos_t const & n) -> auto const & { return getenv(n, slot); });
}

void profile_t::repath(pos_t const & at, std::uint32_t slot) {
    path_t const way = getnpath(getroot(), at, slot);
    getenvref(at, slot).decompose(way.getnonterm());
    std::vector<pos_t> const nodes = walk(at, nolimit);
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        path_t const above = getenv(up(nodes[i]), slot).getfullpath();
        environ_t & e = getenvref(nodes[i], slot);
        path_t p(e.getpath());
        p.settrack(above.gettrack());
        e.setpath(p);
    }
}

// ---- searches -----------------------------------------------------------------------

namespace {

template <class F>
bool search(profile_t const & t, pos_t const & at, poslot_t & where, F && hit) {
    if (t.isempty() || !t.isallocd(at)) return false;
    std::vector<pos_t> todo{at};
    for (std::size_t i = 0; i < todo.size(); ++i) {
        for (std::uint32_t s = 0; s < t.getgrade(); ++s) {
            if (hit(t.getenv(todo[i], s))) {
                where = poslot_t(todo[i], s);
                return true;
            }
        }
        for (pos_t c = t.down(todo[i]); c.isnotnil(); c = t.next(c)) todo.push_back(c);
    }
    return false;
}

}  // namespace

bool profile_t::findenv(pos_t const & at, path_t const & p, poslot_t & where) const {
    return search(*this, at, where, [&](environ_t const & e) { return e.getpath() == p; });
}

bool profile_t::findenv(pos_t const & at, string_t const & name, poslot_t & where) const {
    return search(*this, at, where, [&](environ_t const & e) { return e.getname() == name; });
}

bool profile_t::findenv(pos_t const & at, environ_t const & e, poslot_t & where) const {
    if (isempty() || !isallocd(at)) return false;
    chkenvs();
    poslot_t found;
    if (!findelt(at, rvalue_t(e), found)) return false;
    where = found;
    return true;
}

// ---- conversions --------------------------------------------------------------------

void profile_t::env2fldr(std::uint32_t grade, pos_t const & src, pos_t const & dst, dir_t & dir) const {
    for (std::uint32_t k = 0; k < grade; ++k) dir.setfolder(dst, getenv(src, k).getasfolder(), k);
}

void profile_t::slt2fldr(std::uint32_t slot, pos_t const & src, pos_t const & dst, dir_t & dir) const {
    dir.setfolder(dst, getenv(src, slot).getasfolder(), 0);
}

void profile_t::fldr2env(std::uint32_t grade, pos_t const & dst, pos_t const & src, dir_t const & dir) {
    for (std::uint32_t k = 0; k < grade; ++k) setenv(dst, environ_t(dir.getfolder(src, k)), k);
}

void profile_t::fldr2slt(std::uint32_t slot, pos_t const & dst, pos_t const & src, dir_t const & dir) {
    setenv(dst, environ_t(dir.getfolder(src, slot)), 0);
}

dir_t profile_t::todir(pos_t const & at, std::uint32_t grade, bool oneslot, std::uint32_t slot) const {
    chkenvs();
    chkisallocd(at);
    dir_t dir(grade, getextent());
    auto const fill = [&](pos_t const & src, pos_t const & dst) {
        if (oneslot)
            slt2fldr(slot, src, dst, dir);
        else
            env2fldr(grade, src, dst, dir);
    };
    folder_t const blank;
    pos_t const root = dir.newroot(blank, 0);
    fill(at, root);
    // {new node, source node}: all children of one node made together, in
    // sibling order.
    std::vector<std::pair<pos_t, pos_t>> todo{{root, at}};
    while (!todo.empty()) {
        auto const [made, from] = todo.back();
        todo.pop_back();
        pos_t last;
        for (pos_t c = down(from); c.isnotnil(); c = next(c)) {
            last = last.isnil() ? dir.putfdown(blank, made, 0) : dir.putfnext(blank, last, 0);
            fill(c, last);
            todo.emplace_back(last, c);
        }
    }
    return dir;
}

dir_t profile_t::getasdir() const { return isempty() ? dir_t::sample() : getasdir(getroot()); }

dir_t profile_t::getasdir(pos_t const & at) const { return todir(at, getgrade(), false, 0); }

dir_t profile_t::getasdir(pos_t const & at, std::uint32_t slot) const { return todir(at, 1, true, slot); }

void profile_t::setfromdir(dir_t const & d) {
    if (d.isempty()) {
        if (hasdata()) removeall();
        return;
    }
    setfromdir(d.getroot(), d);
}

void profile_t::setfromdir(pos_t const & src, dir_t const & d) {
    if (!d.isallocd(src)) system_t::raise("adtprf", __LINE__, err_position);
    if (!hasdata() || d.getgrade() != getgrade()) create(d.getgrade(), d.getextent());
    std::uint32_t const grade = getgrade();
    pos_t const root = newroot();
    fldr2env(grade, root, src, d);
    // The copied children go in front of the former root (adddown first,
    // then each after the one before), so it ends as the last child.
    std::vector<std::pair<pos_t, pos_t>> todo{{root, src}};
    while (!todo.empty()) {
        auto const [made, from] = todo.back();
        todo.pop_back();
        pos_t last;
        for (pos_t c = d.getchild(from); c.isnotnil(); c = d.getnext(c)) {
            last = last.isnil() ? adddown(made) : addnext(last);
            fldr2env(grade, last, c, d);
            todo.emplace_back(last, c);
        }
    }
}

bool profile_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    tree_t read;
    if (!read.deserialize(pb, at)) return false;
    if (read.hasdata() && !read.hastype(tid_environ)) return false;
    tree_t::operator=(read);
    pos = at;
    return true;
}

}  // namespace kvn
