// tree_t: the library's ordered tree of typed values: any number of children
// per node, kept in a fixed sibling order, and one root. Every node carries
// grade value slots of one type. Profiles, folder trees and MIME bodies are
// built on it; outlines read node levels from it.
//
// The nodes live in a rooted node store (rootedlist_t) with four links per
// node, by course: 0 parent, 1 first child, 2 next sibling, 3 previous
// sibling. The root has no parent and no siblings; the children of a node
// form one chain from its first child (whose previous link is nil), each
// with the node as parent. Every allocated node of the store is a node of
// the tree. Copies share the store and the root; the first change divides
// them.
//
// Every walk is iterative, so a tree of any depth is safe to walk, copy,
// prune and measure.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "adt/containers/adtrtl.h"
#include "adt/containers/adtsqd.h"

namespace kvn {

// The relation asked of tree_t::hasrelation(a, family, b).
enum family_t : std::uint32_t {
    fam_parent = 1,      // b is the parent of a
    fam_child = 2,       // a is the parent of b
    fam_sibling = 3,     // a is b or one of b's siblings
    fam_ancestor = 4,    // a is b or an ancestor of b
    fam_descendant = 5,  // b is a or an ancestor of a
};

class KVN_API tree_t : public rootedlist_t {
    KVN_IDENTITY(tid_tree)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static tree_t const & sample();
    // Trees are not ordered: undetermined for any two.
    static bias_t compare(tree_t const &, tree_t const &) noexcept { return bias_t(); }

    // The link courses.
    static constexpr std::uint32_t toparent = 0;
    static constexpr std::uint32_t tochild = 1;
    static constexpr std::uint32_t tonext = 2;
    static constexpr std::uint32_t toprev = 3;
    // A depth limit of all ones walks the whole subtree; counts and levels
    // of all ones mean none.
    static constexpr std::uint32_t nolimit = 0xFFFFFFFFu;

    // ---- construction and whole-tree operations ----
    // Empty, without a store.
    tree_t() noexcept = default;
    // Shares the store and the root.
    tree_t(tree_t const & other) noexcept = default;
    // An empty tree of grade values of type per node (list_t's store, which
    // says what it raises).
    tree_t(typeid_t type, std::uint32_t grade, std::uint32_t extent);
    // A copy of t's subtree at p as the whole tree, in a store of its own
    // with t's traits; err_position when p is no node of t.
    tree_t(tree_t const & t, pos_t const & p);
    // A copy of t, then supertree(u).
    tree_t(tree_t const & t, tree_t const & u);
    ~tree_t() override;
    tree_t & operator=(tree_t const & other) noexcept;

    // The root nil, then a new store.
    void create(typeid_t type, std::uint32_t grade, std::uint32_t extent);
    tree_t subtree(pos_t const & p) const { return tree_t(*this, p); }
    // Every slot of node src (of this tree, or of t: err_traits on other
    // traits) into node dst.
    void setelts(pos_t const & dst, pos_t const & src) { setelts(dst, src, *this); }
    void setelts(pos_t const & dst, pos_t const & src, tree_t const & t);

    // ---- tests; a position that is no node answers false ----
    bool isroot(pos_t const & p) const noexcept { return p == root_; }
    // Not empty, and the root is a leaf.
    bool isodd() const noexcept { return !isempty() && linkof(root_, tochild).isnil(); }
    bool isleaf(pos_t const & p) const noexcept { return isallocd(p) && linkof(p, tochild).isnil(); }
    // Not the root, and no previous sibling: a first child.
    bool isdown(pos_t const & p) const noexcept { return isallocd(p) && !isroot(p) && linkof(p, toprev).isnil(); }
    // Not the root, and no next sibling.
    bool islast(pos_t const & p) const noexcept { return isallocd(p) && !isroot(p) && linkof(p, tonext).isnil(); }
    bool isintern(pos_t const & p) const noexcept { return isallocd(p) && !isroot(p) && linkof(p, tochild).isnotnil(); }
    // a and b differ, neither is the root, and they have the same parent.
    bool hassiblings(pos_t const & a, pos_t const & b) const noexcept;
    // Some node below p lies n or more levels below it (true for n 0).
    bool hasmindepth(pos_t const & p, std::uint32_t n) const;
    // The relation family between a and b; false when either is nil.
    // err_range for a family outside fam_parent .. fam_descendant.
    bool hasrelation(pos_t const & a, std::uint32_t family, pos_t const & b) const;

    // ---- checks ----
    // err_position when the named test fails.
    void chkisleaf(pos_t const & p) const;
    void chkisroot(pos_t const & p) const;
    void chkisdown(pos_t const & p) const;
    void chkislast(pos_t const & p) const;
    void chkisnotleaf(pos_t const & p) const;
    void chkisnotroot(pos_t const & p) const;
    void chkhassiblings(pos_t const & a, pos_t const & b) const;

    // ---- counts and measures; err_position for a p that is no node ----
    std::uint32_t countleaves() const { return isempty() ? 0 : countleaves(root_); }
    // The leaves strictly below p (0 for a leaf).
    std::uint32_t countleaves(pos_t const & p) const;
    // The children of p.
    std::uint32_t countlevel(pos_t const & p) const { return countdown(p, 1) - 1; }
    // The ancestors of p, at most max.
    std::uint32_t countup(pos_t const & p, std::uint32_t max) const;
    // The nodes from p down to level max below it, p included.
    std::uint32_t countdown(pos_t const & p, std::uint32_t max) const;
    // All ones when empty; else the depth of the deepest node below the root.
    std::uint32_t getdepth() const { return isempty() ? nolimit : getdepth(root_); }
    // The greatest level below p (0 for a leaf).
    std::uint32_t getdepth(pos_t const & p) const;
    // The edges from the root down to p; all ones when p is no node.
    std::uint32_t getlevel(pos_t const & p) const noexcept;

    // ---- navigation: nil where there is none; err_position for a p that
    // is no node ----
    pos_t up(pos_t const & p) const { return peep(p, toparent); }
    pos_t down(pos_t const & p) const { return peep(p, tochild); }
    pos_t downl(pos_t const & p) const;
    pos_t next(pos_t const & p) const { return peep(p, tonext); }
    pos_t prev(pos_t const & p) const { return peep(p, toprev); }
    pos_t down() const { return isempty() ? pos_t() : down(root_); }
    pos_t downl() const { return isempty() ? pos_t() : downl(root_); }
    // The first child of p's parent; p itself at the root.
    pos_t first(pos_t const & p) const;
    // The last sibling reached from p; p when it is the last.
    pos_t last(pos_t const & p) const;
    // The ancestor of p (or p) whose parent is the root; nil for the root.
    pos_t uptop(pos_t const & p) const;

    // ---- walks; a start that is no node raises err_position ----
    // Breadth first: the queue holds poslot_t {node, level}.
    queue_t bfstart(pos_t const & p) const;
    pos_t bfnext(queue_t & q, std::uint32_t max) const {
        std::uint32_t level = 0;
        return bfnext(q, level, max);
    }
    pos_t bfnext(queue_t & q, std::uint32_t & level, std::uint32_t max) const;
    // Depth first, every node after all its descendants and the last
    // sibling's subtree first: the stack holds triple_t {node, depth, done}.
    stack_t dfstart(pos_t const & p) const;
    pos_t dfnext(stack_t & s, std::uint32_t max) const {
        std::uint32_t depth = 0;
        return dfnext(s, depth, max);
    }
    pos_t dfnext(stack_t & s, std::uint32_t & depth, std::uint32_t max) const;
    // A list of copies of the visited nodes' values, in walk order.
    dlist_t getbfdata(pos_t const & p, std::uint32_t max) const;
    dlist_t getdfdata(pos_t const & p, std::uint32_t max) const;

    // ---- breadth-first numbering below a node (p itself is 0) ----
    // Nil when the subtree is smaller; err_position when p is no node.
    pos_t getnodeat(std::uint32_t n, pos_t const & p) const;
    pos_t getnodeat(std::uint32_t n) const { return isempty() ? pos_t() : getnodeat(n, root_); }
    // All ones when q is not below p (or is the root and not p).
    std::uint32_t getoffsetof(pos_t const & q, pos_t const & p) const;
    std::uint32_t getoffsetof(pos_t const & q) const { return isempty() ? nolimit : getoffsetof(q, root_); }
    // The slot of node n; err_position when there is no such node.
    rvalue_t getval(std::uint32_t n, std::uint32_t slot) const { return getelt(getnodeat(n), slot); }
    rvalue_t getval(std::uint32_t n, pos_t const & p, std::uint32_t slot) const {
        return getelt(getnodeat(n, p), slot);
    }
    bool getval(std::uint32_t n, std::uint32_t slot, lvalue_t const & out) const {
        return getelt(getnodeat(n), slot, out, false);
    }
    bool getval(std::uint32_t n, pos_t const & p, std::uint32_t slot, lvalue_t const & out) const {
        return getelt(getnodeat(n, p), slot, out, false);
    }
    lvalue_t getrefval(std::uint32_t n, std::uint32_t slot) { return geteltref(getnodeat(n), slot); }
    lvalue_t getrefval(std::uint32_t n, pos_t const & p, std::uint32_t slot) {
        return geteltref(getnodeat(n, p), slot);
    }

    // ---- sibling order: links move, values stay; nothing at the end of a
    // chain or at the root ----
    void setfwd(pos_t const & p);
    void setbwd(pos_t const & p);
    void setfirst(pos_t const & p);
    void setlast(pos_t const & p);
    // a becomes b's next / previous sibling; err_position unless
    // hassiblings(a, b).
    void setnext(pos_t const & a, pos_t const & b);
    void setprev(pos_t const & a, pos_t const & b);

    // ---- building: each answers the new node (or the copy's top), nil on
    // refusal with the tree unchanged; err_empty without a store ----
    // A new root above the old one (which becomes its first child).
    pos_t makeroot();
    // A copy of t's subtree at p becomes the root, the old root its first
    // child in front of the copied children.
    pos_t makeroot(tree_t const & t, pos_t const & p);
    pos_t makeroot(rvalue_t const & v, std::uint32_t slot);
    // A new node in p's place with p as its only child; at the root,
    // makeroot().
    pos_t addup(pos_t const & p);
    // A new sibling behind / in front of p; refused at the root.
    pos_t addnext(pos_t const & p);
    pos_t addprev(pos_t const & p);
    // A new first / last child of p.
    pos_t adddown(pos_t const & p);
    pos_t adddownl(pos_t const & p);
    // The same with v in slot of the new node; where the add is refused,
    // err_position.
    pos_t addvup(rvalue_t const & v, pos_t const & p, std::uint32_t slot);
    pos_t addvnext(rvalue_t const & v, pos_t const & p, std::uint32_t slot);
    pos_t addvprev(rvalue_t const & v, pos_t const & p, std::uint32_t slot);
    pos_t addvdown(rvalue_t const & v, pos_t const & p, std::uint32_t slot);
    pos_t addvdownl(rvalue_t const & v, pos_t const & p, std::uint32_t slot);
    // A copy of t's subtree at src in the matching place; err_traits on
    // other traits, err_position when src is no node of t.
    pos_t addsup(tree_t const & t, pos_t const & src, pos_t const & p);
    pos_t addsnext(tree_t const & t, pos_t const & src, pos_t const & p);
    pos_t addsprev(tree_t const & t, pos_t const & src, pos_t const & p);
    pos_t addsdown(tree_t const & t, pos_t const & src, pos_t const & p);
    pos_t addsdownl(tree_t const & t, pos_t const & src, pos_t const & p);
    // Nothing for an empty u; u's copy as this tree when this one is empty;
    // else a new root over the old root and a copy of u. Answers the root.
    pos_t supertree(tree_t const & u);
    // Everything below dst becomes a copy of everything below src in t, and
    // dst's values src's unless keep. src may lie below dst in this tree.
    void plant(pos_t const & dst, pos_t const & src, tree_t const & t, bool keep);

    // ---- removing ----
    // Frees every node below p; p becomes a leaf.
    void prune(pos_t const & p);
    // Frees p and its subtree and nils p; at the root, removeall() with p
    // left as it was.
    void remove(pos_t & p);
    // Removes every sibling of p, each with its subtree.
    void isolate(pos_t const & p);

    // ---- whole-tree operations ----
    // The breadth-first reading of p's subtree sorted by slot, the shape
    // kept; false, nothing changed, for fewer than two nodes.
    bool sort(pos_t const & p, srtorder_t order, std::uint32_t slot);
    // The first node breadth-first from p with a slot equal to v.
    bool findelt(pos_t const & p, rvalue_t const & v, poslot_t & where) const;

    // ---- serialised form: the store, then the root (rootedlist_t) ----
    // Reads a store and a root and takes them only when they form a tree:
    // four links per node, a root without parent or siblings, and every
    // allocated node reached once from the root through child chains whose
    // parent and previous links match. On false the tree and pos are
    // unchanged.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // A loose copy of t's subtree at src in this store; its top.
    pos_t copy(pos_t const & src, tree_t const & t);
    // Copies everything below src under dst (in front of dst's children),
    // and src's values into dst unless keep.
    void copy(pos_t const & dst, pos_t const & src, tree_t const & t, bool keep);
    // REQUIRES: dst a node of this tree, src of t, equal traits.
    void copynochks(pos_t const & dst, pos_t const & src, tree_t const & t);
    // The link primitives: n is a new node with nil parent and sibling
    // links (it may have children); false where refused.
    void insroot(pos_t const & n);
    bool insup(pos_t const & p, pos_t const & n);
    bool insnext(pos_t const & p, pos_t const & n);
    bool insprev(pos_t const & p, pos_t const & n);
    void insdown(pos_t const & p, pos_t const & n);
    void insdownl(pos_t const & p, pos_t const & n);

private:
    // REQUIRES: p allocated.
    pos_t linkof(pos_t const & p, std::uint32_t course) const noexcept { return peepnochks(p, course); }
    void setlink(pos_t const & a, std::uint32_t course, pos_t const & b) { linknochks(a, course, b); }
    // Takes p out of its sibling chain, keeping its subtree; it is left with
    // nil parent and sibling links. REQUIRES: p is not the root.
    void unhook(pos_t const & p);
    // The nodes below p (p first) breadth first, down to level max, with
    // their levels.
    void collect(pos_t const & p, std::uint32_t max, std::vector<pos_t> & out,
                 std::vector<std::uint32_t> * levels) const;
    // Frees a loose subtree made by copy.
    void dropcopy(pos_t top);
    // The shared shapes of the add, addv and adds operations.
    using primitive_t = bool (tree_t::*)(pos_t const &, pos_t const &);
    pos_t addempty(pos_t const & p, primitive_t ins);
    pos_t addvalue(rvalue_t const & v, pos_t const & p, std::uint32_t slot, pos_t made);
    pos_t addcopy(tree_t const & t, pos_t const & src, pos_t const & p, primitive_t ins);
    bool insdownp(pos_t const & p, pos_t const & n) {
        insdown(p, n);
        return true;
    }
    bool insdownlp(pos_t const & p, pos_t const & n) {
        insdownl(p, n);
        return true;
    }
    // The store and root read from data form a tree.
    static bool isconsistent(listimpl_t const * store, pos_t const & root);
};

}  // namespace kvn
