// profile_t: a tree of environment blocks, every node holding grade environ_t
// values (slots). It is to environments what dir_t is to folders and
// converts to and from such a tree node for node; it adds counts over nodes,
// slots and properties, name paths through the tree and searches by path,
// name or block. The tree operations are tree_t's under the profile's names.
#pragma once

#include <utility>
#include <vector>

#include "adt/containers/adttre.h"
#include "adt/files/adtdir.h"
#include "adt/files/adtenv.h"

namespace kvn {

class KVN_API profile_t : public tree_t {
    KVN_IDENTITY(tid_profile)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static profile_t const & sample();
    static bias_t compare(profile_t const &, profile_t const &) noexcept { return bias_t(); }

    // What to count: one per node, the properties of each block (its node
    // count times its grade), the slots of each node.
    static constexpr std::uint32_t cnt_nodes = 1;
    static constexpr std::uint32_t cnt_props = 2;
    static constexpr std::uint32_t cnt_slots = 4;

    // Empty, without a store.
    profile_t() noexcept = default;
    profile_t(std::uint32_t grade, std::uint32_t extent);
    profile_t(profile_t const &) = default;
    // err_type unless t holds blocks (or has no store).
    explicit profile_t(tree_t const & t);
    profile_t(profile_t const & p, pos_t const & at) : tree_t(p, at) {}
    profile_t(std::uint32_t grade, std::uint32_t extent, environ_t const & e, std::uint32_t slot);
    explicit profile_t(dir_t const & d);
    profile_t & operator=(profile_t const &) = default;
    ~profile_t() override;

    void create(std::uint32_t grade, std::uint32_t extent) { tree_t::create(tid_environ, grade, extent); }
    profile_t subtree(pos_t const & at) const { return profile_t(*this, at); }

    // ---- tree operations under the profile's names ----
    pos_t newroot() { return makeroot(); }
    pos_t newroot(profile_t const & p, pos_t const & at) { return makeroot(p, at); }
    pos_t newroot(environ_t const & e, std::uint32_t slot) { return makeroot(rvalue_t(e), slot); }
    pos_t puteup(environ_t const & e, pos_t const & at, std::uint32_t slot) { return addvup(rvalue_t(e), at, slot); }
    pos_t putenext(environ_t const & e, pos_t const & at, std::uint32_t slot) {
        return addvnext(rvalue_t(e), at, slot);
    }
    pos_t puteprev(environ_t const & e, pos_t const & at, std::uint32_t slot) {
        return addvprev(rvalue_t(e), at, slot);
    }
    pos_t putedown(environ_t const & e, pos_t const & at, std::uint32_t slot) {
        return addvdown(rvalue_t(e), at, slot);
    }
    pos_t putedownl(environ_t const & e, pos_t const & at, std::uint32_t slot) {
        return addvdownl(rvalue_t(e), at, slot);
    }
    pos_t putpup(profile_t const & p, pos_t const & src, pos_t const & at) { return addsup(p, src, at); }
    pos_t putpnext(profile_t const & p, pos_t const & src, pos_t const & at) { return addsnext(p, src, at); }
    pos_t putpprev(profile_t const & p, pos_t const & src, pos_t const & at) { return addsprev(p, src, at); }
    pos_t putpdown(profile_t const & p, pos_t const & src, pos_t const & at) { return addsdown(p, src, at); }
    pos_t putpdownl(profile_t const & p, pos_t const & src, pos_t const & at) { return addsdownl(p, src, at); }
    void setnode(pos_t const & dst, pos_t const & src) { setelts(dst, src); }
    void setnode(pos_t const & dst, pos_t const & src, profile_t const & p) { setelts(dst, src, p); }
    void delchildren(pos_t const & at) { prune(at); }
    void delsiblings(pos_t const & at) { isolate(at); }

    // ---- blocks: err_type unless the profile holds blocks ----
    environ_t const & getenv(pos_t const & at, std::uint32_t slot) const;
    environ_t & getenvref(pos_t const & at, std::uint32_t slot);
    // The block of the node numbered n breadth-first below at (at is 0).
    environ_t const & getenvat(std::uint32_t n, pos_t const & at, std::uint32_t slot) const;
    environ_t & getenvrefat(std::uint32_t n, pos_t const & at, std::uint32_t slot);
    void setenv(pos_t const & at, environ_t const & e, std::uint32_t slot);

    // ---- counts by the cnt_ flags ----
    // The profile (0 when empty) down to depth levels below the root; one
    // node (err_position when at is no node); a node and its siblings; a
    // node and its descendants down to depth levels; a node and at most
    // depth of its ancestors.
    std::uint32_t count(std::uint32_t mask, std::uint32_t depth) const;
    std::uint32_t countent(pos_t const & at, std::uint32_t mask) const;
    std::uint32_t countsib(pos_t const & at, std::uint32_t mask) const;
    std::uint32_t countdesce(pos_t const & at, std::uint32_t mask, std::uint32_t depth) const;
    std::uint32_t countances(pos_t const & at, std::uint32_t mask, std::uint32_t depth) const;

    // ---- paths ----
    // The names of the blocks in slot from top (or the root) down to at,
    // each followed by the separator of at's block's path; from the root it
    // starts with a separator. The hive and separator of at's block.
    path_t getnpath(pos_t const & top, pos_t const & at, std::uint32_t slot) const;
    // The node the path's elements name from `from` ("." and ".." resolved):
    // no element is `from` itself; the first must be its block's name. Nil
    // when an element is not found.
    pos_t getpnode(pos_t const & from, path_t const & p, std::uint32_t slot) const;
    // The block at `at` takes the names above it as its path, and every
    // block below it its parent's full path. The blocks' lists stay.
    void repath(pos_t const & at, std::uint32_t slot);

    // ---- searches, breadth-first from at, slots from 0; where unchanged
    // when nothing is found ----
    bool findenv(pos_t const & at, path_t const & p, poslot_t & where) const;
    bool findenv(pos_t const & at, string_t const & name, poslot_t & where) const;
    bool findenv(pos_t const & at, environ_t const & e, poslot_t & where) const;

    // ---- conversions ----
    // A tree of folders of the same shape, every block a folder; with slot
    // only that slot's block, into a tree of grade 1.
    dir_t getasdir() const;
    dir_t getasdir(pos_t const & at) const;
    dir_t getasdir(pos_t const & at, std::uint32_t slot) const;
    // The profile from a tree of folders: emptied for an empty tree. A tree
    // of another grade replaces the profile; one of the same grade becomes
    // a new root whose last child is the former root.
    void setfromdir(dir_t const & d);
    void setfromdir(pos_t const & src, dir_t const & d);

    // The tree's form. A profile is read only when its nodes hold blocks
    // (or it has no store); on false it and pos are unchanged.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    void env2fldr(std::uint32_t grade, pos_t const & src, pos_t const & dst, dir_t & dir) const;
    void slt2fldr(std::uint32_t slot, pos_t const & src, pos_t const & dst, dir_t & dir) const;
    void fldr2env(std::uint32_t grade, pos_t const & dst, pos_t const & src, dir_t const & dir);
    void fldr2slt(std::uint32_t slot, pos_t const & dst, pos_t const & src, dir_t const & dir);

private:
    void chkenvs() const { chkhastype(tid_environ); }
    // The nodes below at (at first) breadth-first down to depth levels.
    std::vector<pos_t> walk(pos_t const & at, std::uint32_t depth) const;
    dir_t todir(pos_t const & at, std::uint32_t grade, bool oneslot, std::uint32_t slot) const;
};

}  // namespace kvn
