// Keeping the tree balanced on the way down: the root split before an
// insert, the insert and remove steps that split a full child or merge a
// sparse one with its neighbours through the gather buffer, the choice of
// how many nodes the gathered entries need, and the collapse of the root.
#include <algorithm>

#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "pod/poddbs.h"
#include "pod/podtbl.h"

namespace kvn {

namespace {

constexpr std::uint32_t noentry = tblnode_t::noentry;

// A link as the node's link setters take it: only word 1 counts, and 0 is
// no node.
pos_t linkto(std::uint32_t index) noexcept { return pos_t(0, index); }

}  // namespace

// ---- the search context ------------------------------------------------------------------

void table_t::updatesctx(searchctx_t & ctx, pos_t const & node, std::uint32_t index, bias_t const & bias) {
    ++ctx.depth;
    if (!bias.ge() && index == 0) {
        // Down the leftmost child: the ancestor recorded, if any, keeps its
        // separator over the leaf's first key.
        if (ctx.found) ctx.leftmost = true;
        return;
    }
    ctx.found = true;
    ctx.leftmost = true;
    ctx.node = node;
    ctx.index = bias.lt() ? index - 1 : index;
}

void table_t::fixseparator(searchctx_t const & ctx, tblnode_t & leaf) {
    if (!ctx.found || !ctx.leftmost || leaf.isempty()) return;
    union_t const first(leaf.getkey(0));
    tblnode_t & ancestor = loadnode(ctx.node);
    if (ancestor.isleaf() || ctx.index >= ancestor.getct()) return;
    ancestor.updatekey(ctx.index, first.getvalue());
}

tblnode_t & table_t::loadchildof(tblnode_t & node, rvalue_t const & key, bias_t & bias, std::uint32_t & index) {
    bias = node.bsearch(getsortorder(), key, index);
    pos_t const child = bias.lt() ? node.getlchild(index) : bias.ge() ? node.getrchild(index) : pos_t();
    return loadnode(child);
}

// ---- gathering ------------------------------------------------------------------------------

bool table_t::gatherroot(gatherctx_t & ctx) {
    tblnode_t & root = getrootref();
    tblnode_t & gb = getgbref();
    gb.invalidate();
    gb.setnilinks();
    bool const leaf = root.isleaf();
    if (gb.append(root) == noentry) return false;
    if (!leaf) gb.setlchild(0, root.getlchild(0));
    root.removeall();
    gb.setleaf(leaf);
    ctx.growing = true;
    ctx.gathered = 0;
    ctx.count = 0;
    return true;
}

bool table_t::gather(tblnode_t & parent, std::uint32_t index, pos_t const & link) {
    tblnode_t & gb = getgbref();
    std::uint32_t const at = gb.append(parent, index);
    if (at == noentry) return false;
    gb.setrchild(at, link);
    return true;
}

bool table_t::gather(tblnode_t & parent, gatherctx_t & ctx, std::uint32_t & index) {
    std::uint32_t const ct = parent.getct();
    if (ct < 2) return false;
    if (index + 1 >= ct) index = ct - 2;
    pos_t const links[3] = {parent.getlchild(index), parent.getrchild(index), parent.getrchild(index + 1)};
    if (links[0] == links[1] || links[1] == links[2] || links[0] == links[2]) KVN_RAISE(err_range);
    tblnode_t * kids[3];
    for (std::uint32_t k = 0; k < 3; ++k) kids[k] = &loadnode(links[k]);
    bool const leaf = kids[0]->isleaf();
    if (kids[1]->isleaf() != leaf || kids[2]->isleaf() != leaf) KVN_RAISE(err_range);

    tblnode_t & gb = getgbref();
    gb.invalidate();
    gb.setnilinks();
    // Everything fits or nothing moves: the buffer holds 3C entries.
    std::uint64_t const total = std::uint64_t(kids[0]->getct()) + kids[1]->getct() + kids[2]->getct() + (leaf ? 0 : 2);
    if (total > gb.getmaxct()) return false;
    if (!leaf) gb.setlchild(0, kids[0]->getlchild(0));
    // The children's entries move to the buffer; the scatter refills them.
    if (gb.take(*kids[0]) == noentry) return false;
    gb.setleaf(leaf);
    for (std::uint32_t k = 1; k < 3; ++k) {
        if (!leaf && !gather(parent, index + k - 1, kids[k]->getlchild(0))) return false;
        if (gb.take(*kids[k]) == noentry) return false;
    }
    ctx.gathered = 3;
    ctx.count = 3;
    for (std::uint32_t k = 0; k < 3; ++k) ctx.nodes[k] = kids[k];
    return true;
}

// ---- how many nodes -------------------------------------------------------------------------

std::uint32_t table_t::assignbufs(gatherctx_t & ctx, bool leaf) {
    std::uint64_t const c = getrank();
    std::uint64_t const w = leaf ? c : c + 1;
    std::uint64_t const max = ctx.growing ? w - 2 : w - 1;
    // An inner node after the first gives one entry up to the parent, so it
    // keeps one less than it receives: it receives at least C / 2 + 1 (one
    // more after a merge, so that the next merge below leaves it C / 2).
    // For an odd rank that is W / 2; for an even one W / 2 would leave a
    // node below its minimum, which no read would take back.
    std::uint64_t const half = leaf ? c / 2 : c / 2 + 1;
    std::uint64_t const min = ctx.growing ? half : half + 1;
    std::uint64_t const firstmax = ctx.growing ? c - 2 : c - 1;
    std::uint64_t const firstmin = ctx.growing ? c / 2 : c / 2 + 1;
    auto capacity = [&](std::uint64_t n) { return (n - 1) * max + firstmax; };
    auto floor = [&](std::uint64_t n) { return (n - 1) * min + firstmin; };
    std::uint64_t const total = getgb().getobj().getct();
    tableinfo_t & info = getinforef();

    std::uint32_t n = ctx.count;
    bool added = false;
    bool dropped = false;
    for (;;) {
        if (n > 0 && total <= capacity(n)) {
            if (n <= 1 || total >= floor(n) || added) break;
            // Dropping the last node: its place in the chain goes to the one
            // before it.
            tblnode_t & last = *ctx.nodes[n - 1];
            if (leaf) ctx.nodes[n - 2]->setnextn(linkto(last.getnextnum()));
            deallocvnode(last.getvnode());
            unassign(last);
            info.nodesfree += 1;
            --n;
            dropped = true;
        } else {
            if (n == gatherctx_t::maxnodes) return 0;
            pos_t const at = allocvnode();
            tblnode_t & node = assign(at, true);
            node.setnilinks();
            if (leaf && n > 0) {
                tblnode_t & last = *ctx.nodes[n - 1];
                node.setprevn(last.getvnode());
                node.setnextn(linkto(last.getnextnum()));
                last.setnextn(at);
            }
            ctx.nodes[n++] = &node;
            info.nodesalloc += 1;
            added = true;
            if (dropped) break;
        }
    }
    std::uint32_t const q = std::uint32_t(total / n);
    std::uint32_t const r = std::uint32_t(total % n);
    for (std::uint32_t k = 0; k < n; ++k) ctx.sizes[k] = k >= 1 && k <= r ? q + 1 : q;
    ctx.count = n;
    return n;
}

// ---- scattering -----------------------------------------------------------------------------

bool table_t::scatter(tblnode_t & parent, std::uint32_t index, gatherctx_t & ctx) {
    bool const ok = getgb().getobj().isleaf() ? scatterleaf(parent, index, ctx) : scatternode(parent, index, ctx);
    getgbref().invalidate();
    return ok;
}

bool table_t::scatterleaf(tblnode_t & parent, std::uint32_t index, gatherctx_t & ctx) {
    std::uint32_t const g = ctx.gathered;
    bool const parentempty = parent.isempty();
    std::uint32_t const n = assignbufs(ctx, true);
    if (n == 0) return false;
    tblnode_t & gb = getgbref();
    if (n != g) {
        tblnode_t & last = *ctx.nodes[n - 1];
        pos_t const after = last.getnextn();
        if (after.isnotnil()) loadnode(after).setprevn(last.getvnode());
        if (g > n)
            parent.remove(index, g - n);
        else
            parent.insertat(index, n - g);
        if (parentempty) parent.truncate(1);
    }
    std::uint32_t o = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        tblnode_t & node = *ctx.nodes[k];
        std::uint32_t const size = ctx.sizes[k];
        if (k == 0) {
            parent.setlchild(index, node.getvnode());
        } else if (!parent.update(index + k - 1,
                                  tblnode_t::makeentry(gb.getkey(o), vector_t(), node.getvnode().getoffset()))) {
            return false;
        }
        node.reserve(size);
        if (!node.take(0, gb, o, size)) return false;
        node.setrootleaf(false, true);
        o += size;
    }
    for (std::uint32_t k = 0; k < n; ++k) ctx.nodes[k]->validate();
    parent.setleaf(false);
    parent.validate();
    return true;
}

bool table_t::scatternode(tblnode_t & parent, std::uint32_t index, gatherctx_t & ctx) {
    std::uint32_t const g = ctx.gathered;
    bool const parentempty = parent.isempty();
    std::uint32_t const n = assignbufs(ctx, false);
    if (n == 0) return false;
    tblnode_t & gb = getgbref();
    if (n != g) {
        if (g > n)
            parent.remove(index, g - n);
        else
            parent.insertat(index, n - g);
        if (parentempty) parent.truncate(1);
    }
    std::uint32_t o = 0;
    for (std::uint32_t k = 0; k < n; ++k) {
        tblnode_t & node = *ctx.nodes[k];
        std::uint32_t size = ctx.sizes[k];
        node.setnilinks();
        if (k == 0) {
            node.setlchild(0, gb.getlchild(0));
            parent.setlchild(index, node.getvnode());
        } else {
            // The first entry this node would take moves up as the separator;
            // its link becomes the node's first child.
            if (size == 0) return false;
            node.setlchild(0, gb.getrchild(o));
            if (!parent.update(index + k - 1,
                               tblnode_t::makeentry(gb.getkey(o), vector_t(), node.getvnode().getoffset())))
                return false;
            ++o;
            --size;
        }
        node.reserve(size);
        if (!node.take(0, gb, o, size)) return false;
        node.setrootleaf(false, false);
        o += size;
    }
    for (std::uint32_t k = 0; k < n; ++k) ctx.nodes[k]->validate();
    parent.setleaf(false);
    parent.validate();
    return true;
}

bool table_t::scatterroot(gatherctx_t & ctx) {
    tblnode_t & root = getrootref();
    tblnode_t & gb = getgbref();
    bool const leaf = gb.isleaf();
    root.removeall();
    root.setnilinks();
    root.makedirty();
    if (root.append(gb) == noentry) return false;
    if (!leaf) root.setlchild(0, gb.getlchild(0));
    root.setleaf(leaf);
    gb.invalidate();
    for (std::uint32_t k = 0; k < ctx.gathered; ++k) {
        tblnode_t & node = *ctx.nodes[k];
        deallocvnode(node.getvnode());
        unassign(node);
    }
    return true;
}

// ---- the steps of inserts and removes ---------------------------------------------------------

bool table_t::preinsert(pos_t & root) {
    if (!isopened()) return false;
    tblnode_t & r = rootnode();
    root = r.getvnode();
    if (!r.isfull()) return true;
    gatherctx_t ctx{};
    if (!gatherroot(ctx) || !scatter(r, 0, ctx)) return false;
    tableinfo_t & info = getinforef();
    info.depth += 1;
    info.maxdepth += 1;
    markchanged();
    return true;
}

pos_t table_t::insertwalk(tblnode_t & node, rvalue_t const & key, searchctx_t & ctx) {
    bias_t b;
    std::uint32_t i = 0;
    tblnode_t * child = &loadchildof(node, key, b, i);
    if (child->isfull()) {
        gatherctx_t g{};
        g.growing = true;
        if (!gather(node, g, i) || !scatter(node, i, g)) return pos_t();
        child = &loadchildof(node, key, b, i);
    }
    updatesctx(ctx, node.getvnode(), i, b);
    return child->getvnode();
}

pos_t table_t::removewalk(tblnode_t & node, rvalue_t const & key, searchctx_t & ctx) {
    bias_t b;
    std::uint32_t i = 0;
    tblnode_t * child = &loadchildof(node, key, b, i);
    if (child->issparse()) {
        gatherctx_t g{};
        g.growing = false;
        if (!gather(node, g, i)) return pos_t();
        std::uint64_t const limit = std::uint64_t(node.getmaxct()) * 3 / 4 + 2;
        if (node.isroot() && node.getct() == 2 && getgb().getobj().getct() < limit) {
            if (!scatterroot(g)) return pos_t();
            tableinfo_t & info = getinforef();
            if (info.depth > 0) info.depth -= 1;
            info.nodesfree += 3;
            return node.getvnode();
        }
        if (!scatter(node, i, g)) return pos_t();
        child = &loadchildof(node, key, b, i);
    }
    updatesctx(ctx, node.getvnode(), i, b);
    return child->getvnode();
}

}  // namespace kvn
