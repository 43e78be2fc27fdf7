// bintree_t: the library's binary tree of typed values, a link discipline
// over the rooted node store (rootedlist_t). Every node carries grade values
// of one type and three links: its parent, its left and its right child.
// The tree adds the operations that keep those links consistent: five walks
// with a depth limit, breadth-first numbering, insertion of nodes and of
// copied subtrees at any place, pruning, swaps and sorting. The search tree,
// the balanced set, the splay cache and the dictionary trees derive from it.
//
// Invariants: the root's parent link is nil; a child's parent link names the
// node that holds it; every allocated node of the store hangs below the root.
// Copies share the store and the root; the first change divides them.
// Walks, copies, pruning, heights and numbering are iterative, so a
// degenerate tree never runs out of call stack.
#pragma once

#include <cassert>
#include <cstdint>
#include <vector>

#include "adt/containers/adtlst.h"
#include "adt/containers/adtrtl.h"
#include "adt/containers/adtsqd.h"
#include "adt/containers/adttag.h"

namespace kvn {

class KVN_API bintree_t : public rootedlist_t {
    KVN_IDENTITY(tid_bintree)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return true; }
    static bintree_t const & sample();
    static bias_t compare(bintree_t const &, bintree_t const &) noexcept { return bias_t(); }
    // A depth limit (or a count) of all ones: none.
    static constexpr std::uint32_t nolimit = 0xFFFFFFFFu;
    // The link courses of a node.
    static constexpr std::uint32_t uplink = 0;
    static constexpr std::uint32_t leftlink = 1;
    static constexpr std::uint32_t rightlink = 2;

    // ---- construction and whole-tree operations ----
    // Empty, without a store.
    bintree_t() noexcept = default;
    // Empty, with a store of grade values of t per node and three links.
    bintree_t(typeid_t t, std::uint32_t grade, std::uint32_t extent);
    // Shares the other's store and root.
    bintree_t(bintree_t const & other) noexcept = default;
    // A new store like t's holding a copy of t's subtree at p (err_position
    // unless p is a node of t).
    bintree_t(bintree_t const & t, pos_t const & p);
    // A copy of t, then getsuptree(u).
    bintree_t(bintree_t const & t, bintree_t const & u);
    ~bintree_t() override;
    bintree_t & operator=(bintree_t const & other) noexcept;

    // Root nil, then a new store (list_t::create).
    void create(typeid_t t, std::uint32_t grade, std::uint32_t extent);
    using list_t::chkhastraits;
    using list_t::hastraits;
    using list_t::setelts;
    // Every slot of node src into node dst (of this tree).
    void setelts(pos_t const & dst, pos_t const & src) { list_t::setelts(dst, src, *this); }
    // A tree holding a copy of the subtree at p.
    bintree_t getsubtree(pos_t const & p) const { return bintree_t(*this, p); }

    // ---- tests ----
    bool isodd() const noexcept { return !isempty() && isleaf(root_); }
    bool isroot(pos_t const & p) const noexcept { return p.isnotnil() && p == root_; }
    bool istop(pos_t const & p) const noexcept { return !isroot(p) && isnode(p) && up(p) == root_ && !root_.isnil(); }
    bool isleft(pos_t const & p) const noexcept;
    bool isright(pos_t const & p) const noexcept;
    bool istopleft(pos_t const & p) const noexcept { return p.isnotnil() && p == gettopleft(); }
    bool istopright(pos_t const & p) const noexcept { return p.isnotnil() && p == gettopright(); }
    bool islone(pos_t const & p) const noexcept { return isnode(p) && sibof(p).isnil(); }
    bool isleaf(pos_t const & p) const noexcept { return isnode(p) && !haselrof(p); }
    bool isintern(pos_t const & p) const noexcept { return haselrof(p) && !isroot(p); }
    bool haslof(pos_t const & p) const noexcept { return leftof(p).isnotnil(); }
    bool hasrof(pos_t const & p) const noexcept { return rightof(p).isnotnil(); }
    bool haslrof(pos_t const & p) const noexcept { return haslof(p) && hasrof(p); }
    bool haselrof(pos_t const & p) const noexcept { return haslof(p) || hasrof(p); }
    // p names an allocated node of the store.
    bool isnode(pos_t const & p) const noexcept { return isallocd(p); }

    // ---- checks ----
    // err_position when the named test fails.
    void chkisleaf(pos_t const & p) const;
    void chkisroot(pos_t const & p) const;
    void chkisnotleaf(pos_t const & p) const;
    void chkisnotroot(pos_t const & p) const;

    // ---- counts and measures ----
    std::uint32_t countleaves() const { return isempty() ? 0 : countleaves(root_); }
    // The leaves strictly below p (0 for a leaf).
    std::uint32_t countleaves(pos_t const & p) const;
    // The children of p.
    std::uint32_t countlevel(pos_t const & p) const { return countdown(p, 1) - 1; }
    // The nodes of the breadth-first walk from p down to level max.
    std::uint32_t countdown(pos_t const & p, std::uint32_t max) const;
    // The ancestors of p, at most max.
    std::uint32_t countup(pos_t const & p, std::uint32_t max) const;
    // All ones when empty, else the greatest level below the root.
    std::uint32_t getdepth() const { return isempty() ? nolimit : getdepth(root_); }
    std::uint32_t getdepth(pos_t const & p) const;
    // The height of the subtree at p in nodes (a leaf 1); raises err_index
    // where the left side is taller than the right by more than leftlimit,
    // or the right than the left by more than rightlimit.
    std::uint32_t getheight(pos_t const & p, std::uint32_t leftlimit, std::uint32_t rightlimit) const;

    // ---- navigation: nil where there is no such node ----
    pos_t up(pos_t const & p) const noexcept { return linkof(p, uplink); }
    pos_t leftof(pos_t const & p) const noexcept { return linkof(p, leftlink); }
    pos_t rightof(pos_t const & p) const noexcept { return linkof(p, rightlink); }
    pos_t gettopleft() const noexcept { return leftof(root_); }
    pos_t gettopright() const noexcept { return rightof(root_); }
    pos_t sibof(pos_t const & p) const noexcept;
    pos_t upleftof(pos_t const & p) const noexcept { return leftof(up(p)); }
    pos_t uprightof(pos_t const & p) const noexcept { return rightof(up(p)); }
    pos_t getleftmost(pos_t const & p) const noexcept;
    pos_t getrightmost(pos_t const & p) const noexcept;
    pos_t predof(pos_t const & p) const noexcept;
    pos_t succof(pos_t const & p) const noexcept;

    // ---- walks ----
    // Cursors: a queue (breadth first) or a stack (the others) of poslot_t
    // entries {node, level}; the post-order stack holds triples {node,
    // level, flags}. A start that is no node of this tree gives an empty
    // cursor. Each next answers the next node, nil when the walk is over.
    queue_t bfstart(pos_t const & p) const;
    stack_t prstart(pos_t const & p) const;
    stack_t postart(pos_t const & p) const;
    stack_t instart(pos_t const & p, std::uint32_t max) const;
    stack_t rtlinstart(pos_t const & p, std::uint32_t max) const;
    pos_t bfnext(queue_t & q, std::uint32_t max) const;
    pos_t bfnext(queue_t & q, std::uint32_t & level, std::uint32_t max) const;
    pos_t prnext(stack_t & s, std::uint32_t max) const;
    pos_t prnext(stack_t & s, std::uint32_t & level, std::uint32_t max) const;
    pos_t innext(stack_t & s, std::uint32_t max) const;
    pos_t innext(stack_t & s, std::uint32_t & level, std::uint32_t max) const;
    pos_t rtlinnext(stack_t & s, std::uint32_t max) const;
    pos_t rtlinnext(stack_t & s, std::uint32_t & level, std::uint32_t max) const;
    pos_t ponext(stack_t & s, std::uint32_t max) const;
    pos_t ponext(stack_t & s, std::uint32_t & level, std::uint32_t max) const;
    // A list of the tree's type, grade and extent with one node per visited
    // tree node in walk order, every slot copied.
    dlist_t getbfdata(pos_t const & p, std::uint32_t max) const;
    dlist_t getprdata(pos_t const & p, std::uint32_t max) const;
    dlist_t getindata(pos_t const & p, std::uint32_t max) const;
    dlist_t getpodata(pos_t const & p, std::uint32_t max) const;

    // ---- breadth-first numbering below a node (err_position unless p is a
    // node) ----
    // The node numbered n below p (p is 0); nil when there are fewer.
    pos_t getnodeat(std::uint32_t n, pos_t const & p) const;
    pos_t getnodeat(std::uint32_t n) const { return isempty() ? pos_t() : getnodeat(n, root_); }
    // The number of q below p; all ones when q is not below p.
    std::uint32_t getoffsetof(pos_t const & q, pos_t const & p) const;
    std::uint32_t getoffsetof(pos_t const & q) const { return isempty() ? nolimit : getoffsetof(q, root_); }
    rvalue_t getoffrval(std::uint32_t n, std::uint32_t slot) const { return getelt(getnodeat(n), slot); }
    rvalue_t getoffrval(std::uint32_t n, pos_t const & p, std::uint32_t slot) const {
        return getelt(getnodeat(n, p), slot);
    }
    lvalue_t getofflval(std::uint32_t n, std::uint32_t slot) { return geteltref(getnodeat(n), slot); }
    lvalue_t getofflval(std::uint32_t n, pos_t const & p, std::uint32_t slot) {
        return geteltref(getnodeat(n, p), slot);
    }

    // ---- building: each answers the node made (or the root of the copy
    // inserted), nil on refusal; err_empty without a store, err_position
    // unless p is a node, err_traits for a source of other traits ----
    pos_t makeroot();
    pos_t makeroot(bintree_t const & t, pos_t const & p);
    pos_t makeroot(rvalue_t const & v, std::uint32_t slot);
    pos_t addup(pos_t const & p);
    pos_t addleft(pos_t const & p);
    pos_t addright(pos_t const & p);
    pos_t addvup(rvalue_t const & v, pos_t const & p, std::uint32_t slot);
    pos_t addvleft(rvalue_t const & v, pos_t const & p, std::uint32_t slot);
    pos_t addvright(rvalue_t const & v, pos_t const & p, std::uint32_t slot);
    pos_t addsup(bintree_t const & t, pos_t const & src, pos_t const & p);
    pos_t addsleft(bintree_t const & t, pos_t const & src, pos_t const & p);
    pos_t addsright(bintree_t const & t, pos_t const & src, pos_t const & p);
    // A new root over this tree (left) and a copy of u (right); see the
    // source for the empty cases.
    pos_t getsuptree(bintree_t const & u);
    // Replaces everything below dst by copies of everything below src in t,
    // and dst's values by src's unless keep. The source is checked (traits,
    // position) before dst is touched, and copied aside first when t is
    // this tree.
    void plant(pos_t const & dst, pos_t const & src, bintree_t const & t, bool keep);

    // ---- removing ----
    // Frees every node below p; p stays, a leaf.
    void prune(pos_t const & p);
    // Below the root: frees p with its subtree and nils p. At the root:
    // removeall(), p kept.
    void remove(pos_t & p);

    // ---- rearranging ----
    // Exchanges p's two subtrees.
    void flip(pos_t const & p);
    // Exchanges the places of two nodes; the values stay with their nodes.
    void swap(pos_t const & p, pos_t const & q);
    // Exchanges every slot value of two nodes; the links stay.
    void swapdata(pos_t const & p, pos_t const & q) { swapcontent(p, q, *this); }
    // Sorts the records of the subtree at p by slot into breadth-first
    // order, keeping the shape; false, nothing changed, for fewer than two
    // nodes.
    bool sort(pos_t const & p, srtorder_t order, std::uint32_t slot);
    // The first slot equal to v, in p and then breadth first below it.
    bool findelt(pos_t const & p, rvalue_t const & v, poslot_t & where) const;

    // ---- serialised form: the store, then the root (rootedlist_t) ----
    // Reads a store and a root and takes them only when they form a binary
    // tree: three links per node, every allocated node reached once from
    // the root through child links whose parent links agree. On false the
    // tree and pos are unchanged.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // p's parent link cut (when p is a node), then p the root.
    void setroot(pos_t const & p);
    // A loose copy of t's subtree at src in this store (err_traits,
    // err_position); its root answered.
    pos_t copy(pos_t const & src, bintree_t const & t);
    // Copies of everything below src in t under dst, and src's values into
    // dst unless keep.
    void copy(pos_t const & dst, pos_t const & src, bintree_t const & t, bool keep);
    // REQUIRES: equal traits; dst a node of this tree without children, src
    // a node of t.
    void copynochks(pos_t const & dst, pos_t const & src, bintree_t const & t);
    // The insertion primitives: n has no parent; insup refuses at the root.
    void insroot(pos_t const & n);
    bool insup(pos_t const & p, pos_t const & n);
    void insleft(pos_t const & p, pos_t const & n);
    void insright(pos_t const & p, pos_t const & n);
    // p's left (right) link to c and c's parent link to p; the unlink forms
    // cut both.
    void llink(pos_t const & p, pos_t const & c);
    void rlink(pos_t const & p, pos_t const & c);
    void lunlink(pos_t const & p, pos_t const & c);
    void runlink(pos_t const & p, pos_t const & c);
    // The same along either child course.
    void relinkside(pos_t const & parent, std::uint32_t course, pos_t const & child);
    void unlinkside(pos_t const & parent, std::uint32_t course, pos_t const & child);
    // n (nil, or a node without a parent) takes p's place below p's
    // parent, or as the root where p has none; p's parent link is cut.
    void takeplace(pos_t const & p, pos_t const & n);
    // x, the child along side of its parent, rises over it: x's inner
    // subtree moves over to the parent, which becomes x's child on the other
    // side. False, nothing changed, at the root or on the other side.
    bool rotateup(pos_t const & x, std::uint32_t side);
    // Frees p, which has at most one child; that child takes its place.
    void shave(pos_t & p);
    // The link of a node, nil for a position that is no node.
    pos_t linkof(pos_t const & p, std::uint32_t course) const noexcept {
        return isallocd(p) ? peepnochks(p, course) : pos_t();
    }
    // Frees a loose subtree (a copy not linked into the tree).
    void freesubtree(pos_t const & top);
    // The nodes of the subtree at p in post-order, p last (or in
    // breadth-first order).
    void postorder(pos_t const & p, std::vector<pos_t> & out) const;
    void breadthfirst(pos_t const & p, std::uint32_t max, std::vector<pos_t> & out) const;
    // The structure read from data is a binary tree rooted at root.
    static bool isconsistent(listimpl_t const * store, pos_t const & root);

private:
    // The shared shape of the add, addv and adds operations: the checks,
    // then the node (or copy) make() answers hung at p along course, as p's
    // left or right child or, for uplink, above p (at the root, as the new
    // root).
    template <class Make>
    pos_t hangnew(pos_t const & p, std::uint32_t course, Make && make);
    pos_t spinein(stack_t & s, pos_t p, std::uint32_t level, std::uint32_t max, std::uint32_t course,
                  std::uint32_t & reached) const;
    pos_t innextside(stack_t & s, std::uint32_t & level, std::uint32_t max, std::uint32_t down,
                     std::uint32_t across) const;
};

// srchtree_t: the unbalanced binary search tree. Nodes are ordered by the
// value in slot 0, the key: every key in a node's left subtree is less than
// its own and every key in its right subtree greater (or equal, where an
// insertion admitted a duplicate), so the in-order walk reads the keys in
// order. The other slots are the record that travels with the key. Keys are
// compared by the element type's descriptor; a comparison that cannot decide
// raises err_unordered. The balanced set and the splay cache derive from it.
//
// Writing into slot 0 would break the order: every writing access of this
// class refuses it (err_noalt).
class KVN_API srchtree_t : public bintree_t {
    KVN_IDENTITY(tid_srchtree)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static srchtree_t const & sample();
    static bias_t compare(srchtree_t const &, srchtree_t const &) noexcept { return bias_t(); }

    srchtree_t() noexcept = default;
    srchtree_t(srchtree_t const & other) noexcept = default;
    srchtree_t(typeid_t t, std::uint32_t grade, std::uint32_t extent) : bintree_t(t, grade, extent) {}
    // A copy of t's subtree at p.
    srchtree_t(srchtree_t const & t, pos_t const & p) : bintree_t(t, p) {}
    // A copy of t, then every node of u inserted (insertt).
    srchtree_t(srchtree_t const & t, srchtree_t const & u);
    ~srchtree_t() override;
    srchtree_t & operator=(srchtree_t const & other) noexcept;
    srchtree_t getsubtree(pos_t const & p) const { return srchtree_t(*this, p); }

    // ---- search: nil for an empty tree or an absent key ----
    pos_t find(rvalue_t const & v) const;
    // The in-order neighbours of the node whose key equals v.
    pos_t findpred(rvalue_t const & v) const { return predof(find(v)); }
    pos_t findsucc(rvalue_t const & v) const { return succof(find(v)); }
    pos_t findmin() const noexcept { return locatemin(root_); }
    pos_t findmax() const noexcept { return locatemax(root_); }

    // ---- insertion: each answers whether a node was inserted; where names
    // the new node, or the equal node that refused the key ----
    bool insertv(rvalue_t const & v, pos_t & where) { return inserta(v, dup_refuse, where); }
    pos_t insertv(rvalue_t const & v) {
        pos_t where;
        insertv(v, where);
        return where;
    }
    // d decides on an equal key: dup_allow inserts it as the equal node's
    // right child, dup_raise raises err_duplicate, 2 and 3 refuse quietly,
    // any other value raises err_range.
    bool inserta(rvalue_t const & v, dup_t d, pos_t & where);
    pos_t inserta(rvalue_t const & v, dup_t d) {
        pos_t where;
        inserta(v, d, where);
        return where;
    }
    // Every node of t's subtree at p, breadth first: its key with insertv
    // and, when that inserted, its other slots. err_traits for other traits.
    // Answers the number inserted.
    std::uint32_t insertt(srchtree_t const & t, pos_t const & p);
    // The values of slot of t's nodes below p down to level max, as keys.
    std::uint32_t insertt(srchtree_t const & t, pos_t const & p, std::uint32_t slot, std::uint32_t max);

    // ---- extraction ----
    // Removes node p keeping the order and nils p; other positions stay
    // valid (no values are copied between nodes).
    bool extractn(pos_t & p);
    // False when no key equals v.
    bool extractv(rvalue_t const & v);

    // ---- rotations: false, nothing changed, at the root or on the wrong
    // side ----
    // p, a right child, rises over its parent.
    bool lrotate(pos_t const & p);
    // p, a left child, rises over its parent.
    bool rrotate(pos_t const & p);

    // ---- slot access: err_noalt for slot 0 ----
    void chkaltslot(std::uint32_t slot) const;
    void setelt(pos_t const & p, rvalue_t const & v, std::uint32_t slot);
    void setoffval(std::uint32_t n, rvalue_t const & v, std::uint32_t slot);
    lvalue_t geteltref(pos_t const & p, std::uint32_t slot);
    lvalue_t getofflval(std::uint32_t n, std::uint32_t slot);
    lvalue_t getofflval(std::uint32_t n, pos_t const & p, std::uint32_t slot);
    // Copies slot src into slot dst (not 0) in p, or with all in every node
    // of p's subtree.
    void setaltdata(pos_t const & p, std::uint32_t dst, std::uint32_t src, bool all);
    // A tree of the same traits keyed on slot k, the other slots following
    // in order; a node whose slot k repeats an earlier one is dropped. A
    // copy of this tree for k 0, a grade of 1 or an empty tree.
    srchtree_t getalttree(std::uint32_t k) const;

    // ---- serialised form: the binary tree's ----
    bool serialize(packetbuf_t & pb, bool append) const { return bintree_t::serialize(pb, append); }
    // The binary tree's checks, and keys in order along the in-order walk.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    explicit srchtree_t(bintree_t const & other) noexcept : bintree_t(other) {}

    pos_t locatemin(pos_t const & p) const noexcept { return getleftmost(p); }
    pos_t locatemax(pos_t const & p) const noexcept { return getrightmost(p); }
    // The descent over the values of slot: the last node compared, and in b
    // how v stands to it. Nil (b undetermined) for an empty tree.
    pos_t bsearch(rvalue_t const & v, std::uint32_t slot, bias_t & b) const;
    // Where key v goes: the descent over the keys (err_empty without a
    // store, err_type for a value of another type); nil for an empty tree,
    // where v becomes the root.
    pos_t insertplace(rvalue_t const & v, bias_t & b) const;
    // v as a new child of last, on the side b says.
    pos_t addchild(rvalue_t const & v, pos_t const & last, bias_t const & b);
    // The keys read in in-order never decrease (strictly increase when
    // strict) and every comparison decides.
    bool isordered(bool strict) const;
    // The record of node n into out (of the same traits) keyed on slot k,
    // the other slots following in order, through out's own insertv; false,
    // nothing taken, where out refuses the key.
    template <class Tree>
    bool copyrecord(Tree & out, pos_t const & n, std::uint32_t k) const {
        pos_t where;
        if (!out.insertv(getelt(n, k), where)) return false;
        std::uint32_t const grade = getgrade();
        std::uint32_t to = 1;
        for (std::uint32_t s = 0; s < grade; ++s)
            if (s != k) out.list_t::setelt(where, getelt(n, s), to++);
        return true;
    }
    // Every record of the subtree at from, breadth first, into out with
    // copyrecord; the number taken.
    template <class Tree>
    std::uint32_t copykeyedon(Tree & out, pos_t const & from, std::uint32_t k) const {
        std::vector<pos_t> nodes;
        breadthfirst(from, nolimit, nodes);
        std::uint32_t taken = 0;
        for (pos_t const & n : nodes)
            if (copyrecord(out, n, k)) ++taken;
        return taken;
    }
    // The values of slot of the nodes from `from` down to level max,
    // breadth first, as keys alone through out's own insertv; the number
    // inserted.
    template <class Tree>
    std::uint32_t copykeys(Tree & out, pos_t const & from, std::uint32_t slot, std::uint32_t max) const {
        std::vector<pos_t> nodes;
        breadthfirst(from, max, nodes);
        std::uint32_t inserted = 0;
        for (pos_t const & n : nodes) {
            pos_t where;
            if (out.insertv(getelt(n, slot), where)) ++inserted;
        }
        return inserted;
    }
};

}  // namespace kvn
