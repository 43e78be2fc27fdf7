// The check of a whole version: every node read once from the root, the
// links, levels, fill levels, key order inside the nodes and against the
// separators above them, the leaf chain both ways, the statistics and the
// node indexes that are neither in the tree nor released.
#include <vector>

#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "pod/poddbs.h"
#include "pod/podtbl.h"

namespace kvn {

namespace {

// A node still to visit, with the separators that bound its keys.
struct visit_t {
    pos_t node;
    // The root is level 1 and each step down adds one.
    std::uint32_t level;
    // Lowest key allowed, itself included. Without data there is no lower bound, as for the root
    // and its leftmost descendants.
    union_t lo;
    // The keys must stay strictly below this one; without data there is no upper bound.
    union_t hi;
};

// A leaf met, in the order of the walk.
struct leafmet_t {
    std::uint32_t index;
    std::uint32_t prev;
    std::uint32_t next;
};

}  // namespace

// Walks depth first with an explicit stack and returns the first failure found, so later tests can
// rely on earlier ones: the free list is followed only once the tree has marked its own nodes.
treecheck_t table_t::checktree() {
    if (!isopened()) return treecheck_t::closed;
    tbldir_t const & dir = *curdir_;
    std::uint32_t const used = dir.getused();
    srtorder_t const order = getsortorder();
    // Indexed by node offset and shared by the tree walk and the free list, so a node claimed
    // twice is caught in either.
    std::vector<bool> seen(used, false);
    std::vector<leafmet_t> leaves;
    std::vector<visit_t> todo;
    std::uint64_t keys = 0;
    std::uint64_t values = 0;
    // 0 means no leaf met yet; the first leaf sets the level that the others must match.
    std::uint32_t leaflevel = 0;
    std::uint32_t reached = 0;
    try {
        tblnode_t const & top = getroot().getobj();
        if (!top.isvalid()) return treecheck_t::unreadable;
        if (!top.isroot() || top.getvnode() != dir.getroot()) return treecheck_t::root;
        todo.push_back(visit_t{dir.getroot(), 1, union_t(), union_t()});
        seen[0] = true;
        while (!todo.empty()) {
            // Copied, because the pop destroys the entry and later pushes may move the stack's
            // storage.
            visit_t const v = todo.back();
            todo.pop_back();
            ++reached;
            initassign();
            tblnode_t & node = loadnode(v.node);
            bool const root = v.node.getoffset() == 0;
            if (node.isroot() != root) return treecheck_t::root;
            std::uint32_t const ct = node.getct();
            if (ct > node.getmaxct() || (!root && ct < node.getminct())) return treecheck_t::fill;
            for (std::uint32_t i = 0; i < ct; ++i) {
                rvalue_t const k = node.getkey(i);
                // Strictly ascending: an equal neighbour fails too, since duplicates are counted
                // as several values under one key.
                if (i > 0 && !tblnode_t::bcompare(order, node.getkey(i - 1), k).lt()) return treecheck_t::order;
                if (v.lo.hasdata() && tblnode_t::bcompare(order, k, v.lo.getvalue()).lt()) return treecheck_t::order;
                if (v.hi.hasdata() && !tblnode_t::bcompare(order, k, v.hi.getvalue()).lt()) return treecheck_t::order;
            }
            if (node.isleaf()) {
                if (leaflevel == 0) leaflevel = v.level;
                if (v.level != leaflevel) return treecheck_t::root;
                for (std::uint32_t i = 0; i < ct; ++i) {
                    std::uint32_t const n = node.getndata(i);
                    if (!hasdups() && n > 1) return treecheck_t::values;
                    values += n;
                }
                keys += ct;
                leaves.push_back(leafmet_t{v.node.getoffset(), node.getprevnum(), node.getnextnum()});
                continue;
            }
            // The root is exempt from the minimum fill, so an inner root without keys is caught
            // only here.
            if (ct == 0 || (!root && ct < node.getminct())) return treecheck_t::fill;
            // Children pushed last first, so the leaves come in table order.
            for (std::uint32_t c = ct + 1; c-- > 0;) {
                if (c < ct && node.getndata(c) != 0) return treecheck_t::values;
                pos_t const child = node.getlchild(c);
                std::uint32_t const at = child.getoffset();
                // Offset 0 is the root, which can't be a child. Refusing nodes already seen stops
                // cycles and shared children, so the walk ends.
                if (at == 0 || at >= used || seen[at]) return treecheck_t::link;
                seen[at] = true;
                // With keys 10 and 20, child 0 gets keys below 10, child 1 from 10 up to but not
                // including 20, and child 2 from 20 on; the outer children inherit this node's own
                // bounds.
                union_t const lo = c == 0 ? v.lo : union_t(node.getkey(c - 1));
                union_t const hi = c == ct ? v.hi : union_t(node.getkey(c));
                todo.push_back(visit_t{child, v.level + 1, lo, hi});
            }
        }
    } catch (error_t const &) {
        return treecheck_t::unreadable;
    }

    tableinfo_t const & info = dir.getinfo();
    // A recorded depth of 0 is accepted when the root itself is the leaf.
    if (!(leaflevel == info.depth || (info.depth == 0 && leaflevel == 1))) return treecheck_t::root;
    for (std::size_t k = 0; k < leaves.size(); ++k) {
        // 0 marks either end of the chain: leaves 3 and 7 need links 0 and 7, then 3 and 0.
        std::uint32_t const prev = k == 0 ? 0 : leaves[k - 1].index;
        std::uint32_t const next = k + 1 == leaves.size() ? 0 : leaves[k + 1].index;
        if (leaves[k].prev != prev || leaves[k].next != next) return treecheck_t::chain;
    }
    if (keys != info.getkeycount() || values != info.values) return treecheck_t::counts;
    std::uint32_t released = 0;
    for (std::uint32_t at = dir.getfreehead(); at != 0; ++released) {
        // A released node that is in the tree, or met twice on this list, ends the loop here.
        if (at >= used || seen[at] || released >= used) return treecheck_t::leak;
        seen[at] = true;
        at = std::uint32_t(dir.query(tbldir_t::makevnode(dir.getverid(), at)));
    }
    // No index is counted twice, so the sum matches only if each is reached or released: 7 and 2
    // of 10 leave one lost.
    if (std::uint64_t(reached) + released != used) return treecheck_t::leak;
    return treecheck_t::clean;
}

}  // namespace kvn
