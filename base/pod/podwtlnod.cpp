// The wattle's node operations: page access, node tests and counts, names
// and slots, links, allocation and freeing, and the walks over the current
// version's pages.
#include "adt/types/adterr.h"
#include "pod/poddbs.h"
#include "pod/podwtl.h"

namespace kvn {

// ---- page access ------------------------------------------------------------------------------

watpage_t & wattle_t::loadpage(pos_t const & vpage, bool fresh) {
    // A cached page that is already valid comes back without a read. A fresh page also comes back
    // at once, not yet validated: expand fills it and then calls validate itself. A failed read
    // raises err_range before the page is marked valid.
    watdir_t & dir = curdref();
    dbase_t & db = getdbsref();
    watpage_t & page = cache_.assign(vpage, fresh, db, dir);
    if (fresh || page.isvalid()) return page;
    if (!dir.readpage(page, db)) KVN_RAISE(err_range);
    // A page as read is as stored: it is written again only once it changes.
    page.validate();
    page.makeclean();
    return page;
}

// Finds the page from the position's page index and the current version's id. It raises
// err_position when that page is not mapped, but does not test whether the node is allocated:
// allocvnode uses it on available records, and connect makes its own test.
watpage_t & wattle_t::loadnodepage(pos_t const & vnode) {
    watdir_t const & dir = getcurd();
    pos_t const vpage = watdir_t::makevpage(dir.getverid(), watpage_t::xtipage(vnode));
    if (!dir.isvalid(vpage) || dir.isfree(vpage.getoffset())) KVN_RAISE(err_position);
    return loadpage(vpage, false);
}

// The non-raising lookup behind the tests and counts: a closed wattle, a nil or bad node, a free
// page or an unallocated record all give nullptr. A failed page read still raises through
// loadpage. Callers run initassign first, since this may load a page.
watpage_t * wattle_t::pageifallocd(pospos_t const & node) {
    if (!isopened() || node.isnil() || isbadnd(node)) return nullptr;
    watdir_t const & dir = *curd_;
    pos_t const vpage = xtvpage(node);
    if (!dir.isvalid(vpage) || dir.isfree(vpage.getoffset())) return nullptr;
    watpage_t & page = loadpage(vpage, false);
    return page.isallocd(xtvnode(node)) ? &page : nullptr;
}

// The raising form of pageifallocd, for operations that cannot go on without the node; every
// reason for a null page becomes err_position.
watpage_t & wattle_t::allocdpage(pospos_t const & node) {
    watpage_t * page = pageifallocd(node);
    if (page == nullptr) KVN_RAISE(err_position);
    return *page;
}

void wattle_t::chkisallocd(pospos_t const & node) {
    // initassign comes before the lookup and is given the number of pages the step may load, here
    // one. Operations that hold several pages at once pass a larger number.
    initassign(1);
    allocdpage(node);
}

// ---- tests and counts ----------------------------------------------------------------------------

bool wattle_t::isallocd(pospos_t const & node) {
    initassign(1);
    return pageifallocd(node) != nullptr;
}

bool wattle_t::isloose(pospos_t const & node) {
    initassign(1);
    watpage_t * page = pageifallocd(node);
    // A deg of 1 is an allocated node with no link at either end. Each link end adds one, which is
    // why disconnect demands at least 2 on both nodes.
    return page != nullptr && page->getdeg(xtvnode(node)) == 1;
}

bool wattle_t::ishead(pospos_t const & node) {
    initassign(1);
    watpage_t * page = pageifallocd(node);
    return page != nullptr && page->getntargets(xtvnode(node)) != 0;
}

bool wattle_t::istail(pospos_t const & node) {
    initassign(1);
    watpage_t * page = pageifallocd(node);
    return page != nullptr && page->getnsources(xtvnode(node)) != 0;
}

// Only a yes or no is kept from b's page, so the second initassign can start over with one page
// for a.
bool wattle_t::haslink(pospos_t const & a, std::uint32_t e, pospos_t const & b) {
    if (!isallocd(b)) return false;
    initassign(1);
    watpage_t * page = pageifallocd(a);
    return page != nullptr && page->hasedge(xtvnode(a), e) && page->getlink(xtvnode(a), e) == xtvnode(b);
}

// Each name is both the wattle's method and the page method it forwards to. A node that is not
// allocated counts as 0 and raises nothing.
#define KVN_WATTLE_COUNT(name)                                  \
    std::uint32_t wattle_t::name(pospos_t const & node) {       \
        initassign(1);                                          \
        watpage_t * page = pageifallocd(node);                  \
        return page == nullptr ? 0 : page->name(xtvnode(node)); \
    }
KVN_WATTLE_COUNT(getnedges)
KVN_WATTLE_COUNT(getnslots)
KVN_WATTLE_COUNT(getdegree)
KVN_WATTLE_COUNT(getntargets)
KVN_WATTLE_COUNT(getnsources)
#undef KVN_WATTLE_COUNT

std::uint32_t wattle_t::getnnodes(pos_t const & vpage) {
    // Closed wattles and unmapped pages count as 0. The page's count covers unallocated records
    // too, so a walk up to it must still test each record, as source and freeall do.
    if (!isopened() || !curd_->isvalid(vpage) || curd_->isfree(vpage.getoffset())) return 0;
    initassign(1);
    return loadpage(vpage, false).getcount();
}

std::uint32_t wattle_t::getnedges(pos_t const & vpage, pos_t const & vnode) {
    if (!isopened() || !curd_->isvalid(vpage) || curd_->isfree(vpage.getoffset())) return 0;
    initassign(1);
    watpage_t const & page = loadpage(vpage, false);
    // isbad is the only test made on vnode here, so unlike the pospos_t form this one also passes
    // unallocated records on to the page.
    return page.isbad(vnode) ? 0 : page.getnedges(vnode);
}

// ---- names and slots ---------------------------------------------------------------------------------

string_t wattle_t::getnodename(pospos_t const & node) {
    // Reading the name of an unallocated node gives an empty string, while setnodename raises
    // err_position for the same node.
    initassign(1);
    watpage_t * page = pageifallocd(node);
    return page == nullptr ? string_t() : page->getname(xtvnode(node));
}

bool wattle_t::setnodename(pospos_t const & node, string_t const & name) {
    initassign(1);
    allocdpage(node).setname(xtvnode(node), name);
    return true;
}

// Two failures are kept apart: an unallocated node raises, while a missing slot returns false and
// leaves item untouched. getvalue follows the same rule.
bool wattle_t::getitem(pospos_t const & node, std::uint32_t i, union_t & item) {
    initassign(1);
    watpage_t & page = allocdpage(node);
    if (!page.hasslot(xtvnode(node), i)) return false;
    item = page.getitem(xtvnode(node), i);
    return true;
}

bool wattle_t::getvalue(pospos_t const & node, std::uint32_t i, lvalue_t const & value) {
    initassign(1);
    watpage_t & page = allocdpage(node);
    if (!page.hasslot(xtvnode(node), i)) return false;
    page.getvalue(xtvnode(node), i, value);
    return true;
}

bool wattle_t::setitem(pospos_t const & node, std::uint32_t i, union_t const & item) {
    initassign(1);
    allocdpage(node).setitem(xtvnode(node), i, item);
    return true;
}

bool wattle_t::setvalue(pospos_t const & node, std::uint32_t i, rvalue_t const & value) {
    initassign(1);
    allocdpage(node).setvalue(xtvnode(node), i, value);
    return true;
}

std::uint32_t wattle_t::findslot(pospos_t const & node, std::uint32_t start, rvalue_t const & value) {
    initassign(1);
    return allocdpage(node).findslot(xtvnode(node), start, value, sod_increasing);
}

std::uint32_t wattle_t::insertslots(pospos_t const & node, std::uint32_t n) {
    initassign(1);
    return allocdpage(node).insertslots(xtvnode(node), n);
}

bool wattle_t::removeslots(pospos_t const & node, std::uint32_t first, std::uint32_t n) {
    initassign(1);
    return allocdpage(node).removeslots(xtvnode(node), first, n);
}

// ---- edges ---------------------------------------------------------------------------------------------

bool wattle_t::getlink(pospos_t const & node, std::uint32_t e, pos_t & target) {
    initassign(1);
    watpage_t & page = allocdpage(node);
    if (!page.hasedge(xtvnode(node), e)) return false;
    target = page.getlink(xtvnode(node), e);
    return true;
}

// Unlike getlink, this does not test e with hasedge, so a caller unsure of the index should use
// getlink. An empty edge must come out as a nil node, which link with a via node relies on.
pospos_t wattle_t::peep(pospos_t const & node, std::uint32_t e) {
    initassign(1);
    pos_t const target = allocdpage(node).getlink(xtvnode(node), e);
    return makenode(getverid(), target);
}

// Only the target's node position is compared: its version part is dropped and it is not checked
// for being allocated.
std::uint32_t wattle_t::findedge(pospos_t const & node, pospos_t const & target) {
    initassign(1);
    return allocdpage(node).findedge(xtvnode(node), xtvnode(target), sod_increasing);
}

std::uint32_t wattle_t::insertedges(pospos_t const & node, std::uint32_t n) {
    initassign(1);
    return allocdpage(node).insertedges(xtvnode(node), n);
}

bool wattle_t::removeedges(pospos_t const & node, std::uint32_t first, std::uint32_t n) {
    initassign(1);
    pos_t const vnode = xtvnode(node);
    std::uint32_t const count = allocdpage(node).getnedges(vnode);
    if (first >= count) return false;
    // The range is clipped by comparing n with what is left, so first + n is never formed and
    // cannot wrap. With 5 edges, first 3 and n 10, take is 2.
    std::uint32_t const take = n < count - first ? n : count - first;
    // Removing all edges is refused, so a node keeps at least one; allocnode likewise makes no
    // node with zero edges.
    if (take == count) return false;
    // A removed edge's link goes with it, so no deg count keeps a link end
    // that no edge holds.
    for (std::uint32_t e = first; e < first + take; ++e) {
        // Two pages are needed per step, the node's and the link target's. The node's page is
        // looked up again each time rather than held across initassign.
        initassign(2);
        disconnect(allocdpage(node), vnode, e);
    }
    initassign(1);
    return allocdpage(node).removeedges(vnode, first, take);
}

// Undoes one link: both nodes lose a deg count and the edge becomes nil. An empty edge is a no-op,
// so callers need not test first. The caller must have allowed for two pages, because the target's
// page is loaded while page is in use.
void wattle_t::disconnect(watpage_t & page, pos_t const & vnode, std::uint32_t e) {
    pos_t const target = page.getlink(vnode, e);
    if (target.isnil()) return;
    watpage_t & tpage = loadnodepage(target);
    // Both ends must hold the link: a stored link end that is missing
    // leaves the counts as they are rather than below their range.
    std::uint32_t const need = target == vnode ? 3 : 2;
    // A self-link puts both ends on one node, so its deg must be at least 3: 1 for being allocated
    // and 2 for the ends. The test comes before any change, so a raise leaves counts and edge as
    // they were.
    if (page.getdeg(vnode) < 2 || tpage.isbad(target) || tpage.getdeg(target) < need) KVN_RAISE(err_range);
    watdir_t & dir = curdref();
    // nlinkd counts nodes that have links, not links. Cutting the only link between two nodes
    // takes both from 2 to 1 and lowers it by 2; cutting a lone self-link takes one node from 3 to
    // 1 and lowers it by 1.
    std::uint32_t loosed = 0;
    if (page.sublinkd(vnode)) ++loosed;
    if (tpage.sublinkd(target)) ++loosed;
    std::uint32_t & nlinkd = dir.getinforef().nlinkd;
    nlinkd = nlinkd > loosed ? nlinkd - loosed : 0;
    page.setlink(vnode, e, pos_t());
}

// Replaces whatever link the edge held. The old link is undone first so that its target gives up
// its count before the edge is overwritten; connecting to nil therefore just disconnects.
void wattle_t::connect(watpage_t & page, pos_t const & vnode, std::uint32_t e, pos_t const & tvnode) {
    disconnect(page, vnode, e);
    if (tvnode.isnil()) return;
    watpage_t & tpage = loadnodepage(tvnode);
    if (tpage.isunallocd(tvnode)) KVN_RAISE(err_position);
    std::uint32_t linked = 0;
    if (page.addlinkd(vnode)) ++linked;
    if (tpage.addlinkd(tvnode)) ++linked;
    curdref().getinforef().nlinkd += linked;
    page.setlink(vnode, e, tvnode);
}

void wattle_t::link(pospos_t const & src, std::uint32_t e, pospos_t const & dst) {
    // Three pages may be in use together: the source's, the new target's, and that of the old
    // target, which connect must load to undo the previous link.
    initassign(3);
    watpage_t & spage = allocdpage(src);
    // The returned page is not needed; the call raises if dst is not allocated. Doing this and the
    // edge test before connect keeps the old link in place when the arguments are bad.
    allocdpage(dst);
    if (!spage.hasedge(xtvnode(src), e)) KVN_RAISE(err_index);
    connect(spage, xtvnode(src), e, xtvnode(dst));
}

void wattle_t::link(pospos_t const & src, std::uint32_t e, pospos_t const & via, std::uint32_t f) {
    // peep returns a position by value, so nothing from via's page needs to stay loaded while link
    // works on its own three pages.
    pospos_t const target = peep(via, f);
    if (target.isnil())
        sink(src, e);
    else
        link(src, e, target);
}

void wattle_t::sink(pospos_t const & node, std::uint32_t e) {
    pos_t const vnode = xtvnode(node);
    // allones stands for every edge of the node; any other value clears just that one edge.
    if (e != allones) {
        initassign(2);
        disconnect(allocdpage(node), vnode, e);
        return;
    }
    // The edge count can be read once, since disconnect sets links to nil without removing edges.
    initassign(1);
    std::uint32_t const count = allocdpage(node).getnedges(vnode);
    for (std::uint32_t i = 0; i < count; ++i) {
        initassign(2);
        disconnect(allocdpage(node), vnode, i);
    }
}

// Clears every link that ends at the node. Nodes do not record who points at them, so this scans
// the version's pages record by record and can be slow on a large wattle.
void wattle_t::source(pospos_t const & node) {
    pos_t const target = xtvnode(node);
    initassign(1);
    allocdpage(node);
    watdir_t const & dir = getcurd();
    for (std::uint32_t ip = 0; ip < dir.getnpages(); ++ip) {
        if (dir.isfree(ip)) continue;
        pos_t const vpage = watdir_t::makevpage(dir.getverid(), ip);
        initassign(1);
        std::uint32_t const count = loadpage(vpage, false).getcount();
        for (std::uint32_t i = 0; i < count; ++i) {
            // The walk ends as soon as no link ends at the node.
            initassign(2);
            if (loadnodepage(target).getnsources(target) == 0) return;
            // The page is fetched again for each record because initassign has started over since
            // the last one. The pair of pages allowed is this one and the target's.
            watpage_t & page = loadpage(vpage, false);
            pos_t const vnode = watpage_t::makevnode(ip, i);
            if (i >= page.getcount() || page.isunallocd(vnode)) continue;
            std::uint32_t const nedges = page.getnedges(vnode);
            // All edges are tried, since one node may link to the target through several of them.
            for (std::uint32_t k = 0; k < nedges; ++k)
                if (page.getlink(vnode, k) == target) disconnect(page, vnode, k);
        }
    }
}

// The node stays allocated. A self-link is cleared by source already, so sink then finds that edge
// nil and skips it.
void wattle_t::loose(pospos_t const & node) {
    source(node);
    sink(node, allones);
}

// ---- ids ---------------------------------------------------------------------------------------------

std::uint32_t wattle_t::getidofnode(pospos_t const & node) {
    initassign(1);
    return allocdpage(node).getidof(xtvnode(node));
}

pospos_t wattle_t::getnodebyid(std::uint32_t id) {
    // allones is reserved as no id at all, so it is answered without a walk.
    if (!isopened() || id == allones) return nilnode();
    watdir_t const & dir = *curd_;
    for (std::uint32_t ip = 0; ip < dir.getnpages(); ++ip) {
        if (dir.isfree(ip)) continue;
        initassign(1);
        watpage_t const & page = loadpage(watdir_t::makevpage(dir.getverid(), ip), false);
        std::uint32_t const tally = page.gettally();
        // The tally is the id of the page's first record. With a tally of 200, id 205 is record 5.
        // Testing id < tally first keeps the unsigned subtraction from wrapping.
        if (id < tally || id - tally >= page.getcount()) continue;
        pos_t const vnode = watpage_t::makevnode(ip, id - tally);
        return page.isallocd(vnode) ? makenode(dir.getverid(), vnode) : nilnode();
    }
    return nilnode();
}

// ---- walks ----------------------------------------------------------------------------------------------

pospos_t wattle_t::findpick(pos_t const & start) {
    // Finds the first allocated node at or after start. Only start's own page is entered midway;
    // later pages are searched from record 0. The wattle must be open, which pickfirst tests and
    // pickafter gets from chkisallocd.
    watdir_t const & dir = *curd_;
    for (std::uint32_t ip = watpage_t::xtipage(start); ip < dir.getnpages(); ++ip) {
        if (dir.isfree(ip)) continue;
        initassign(1);
        watpage_t const & page = loadpage(watdir_t::makevpage(dir.getverid(), ip), false);
        std::uint32_t const from = ip == watpage_t::xtipage(start) ? watpage_t::xtinode(start) : 0;
        pos_t const found = page.findallocd(watpage_t::makevnode(ip, from));
        if (found.isnotnil()) return makenode(dir.getverid(), found);
    }
    return nilnode();
}

pospos_t wattle_t::pickfirst() { return isopened() ? findpick(watpage_t::makevnode(0, 0)) : nilnode(); }

pospos_t wattle_t::pickafter(pospos_t const & node) {
    chkisallocd(node);
    // findpick includes its starting position, so the walk resumes one past node; otherwise it
    // would return the same node forever.
    return findpick(watpage_t::nextvnode(xtvnode(node)));
}

// Counts nodes from first to last along edge e, both included: for a, b, c linked in a row it
// gives 3. It gives 0 if the chain breaks, loops or meets stop before last. A result equal to max
// only says the limit was hit, not that last was reached.
std::uint32_t wattle_t::getnodecount(pospos_t const & first, pospos_t const & last, pospos_t const & stop,
                                     std::uint32_t e, std::uint32_t max) {
    if (max == 0 || !isallocd(first) || !isallocd(last)) return 0;
    initassign(1);
    if (!allocdpage(first).hasedge(xtvnode(first), e)) return 0;
    if (max == 1 || first == last) return 1;
    if (first == stop) return 0;
    if (max == 2) return 2;
    // A chain visits each allocated node at most once: a longer walk loops.
    std::uint32_t const bound = nallocdnodes();
    std::uint32_t count = 1;
    pospos_t cur = first;
    for (;;) {
        initassign(1);
        watpage_t * page = pageifallocd(cur);
        if (page == nullptr || !page->hasedge(xtvnode(cur), e)) return 0;
        pos_t const next = page->getlink(xtvnode(cur), e);
        if (next.isnil()) return 0;
        cur = makenode(getverid(), next);
        ++count;
        if (cur == last) return count;
        if (count == max) return max;
        // The bound catches loops that never return to first. With three allocated nodes linked a
        // to b to c and back to b, the count reaches 4, exceeds 3, and the walk gives 0.
        if (cur == first || cur == stop || count > bound) return 0;
    }
}

// ---- allocation -----------------------------------------------------------------------------------------

void wattle_t::expand() {
    watdir_t & dir = curdref();
    wattleinfo_t & info = dir.getinforef();
    // Written as a subtraction so the test itself cannot overflow. It comes before map, so a
    // refusal leaves no new page behind.
    if (info.ntotal > allones - hdr_.rank) KVN_RAISE(err_noroom);
    pos_t const vpage = dir.map(getdbsref());
    watpage_t & page = loadpage(vpage, true);
    // Node ids run on from page to page while they fit in a word.
    page.settally(vpage.getoffset() * hdr_.rank);
    pos_t first;
    std::uint32_t added = 0;
    // The new records are chained in front of the existing available list, whose head is passed
    // in; first becomes the new head, so the older records stay reachable.
    page.attachall(first, dir.getavail(), added);
    page.validate();
    if (first.isnotnil()) dir.setavail(first);
    info.navail += added;
    info.ntotal += added;
}

pos_t wattle_t::allocvnode(std::uint32_t nedges, std::uint32_t nslots) {
    watdir_t & dir = curdref();
    // Either sign of an empty list triggers expand: a zero count or a nil head. The head is read
    // only afterwards, since expand replaces it.
    if (dir.getinfo().navail == 0 || dir.getavail().isnil()) expand();
    pos_t const head = dir.getavail();
    watpage_t & page = loadnodepage(head);
    // The list comes from storage: its head must be an available record.
    if (!page.isavail(head)) KVN_RAISE(err_range);
    pos_t next;
    page.detach(head, nslots, nedges, next);
    // detach hands back the record that followed the head, and that becomes the new head; losing
    // it would cut off the rest of the list.
    dir.setavail(next);
    wattleinfo_t & info = dir.getinforef();
    if (info.navail > 0) --info.navail;
    return head;
}

pospos_t wattle_t::allocnode(std::uint32_t nedges, std::uint32_t nslots) {
    chkisopened();
    if (nedges == 0) return nilnode();
    initassign(2);
    return makenode(getverid(), allocvnode(nedges, nslots));
}

pospos_t wattle_t::allocnode(rvalue_t const & value, std::uint32_t i, std::uint32_t nedges, std::uint32_t nslots) {
    chkisopened();
    // A slot index outside the new node is refused before anything is allocated, so no node is
    // left without its value.
    if (nedges == 0 || i >= nslots) return nilnode();
    initassign(3);
    pos_t const vnode = allocvnode(nedges, nslots);
    loadnodepage(vnode).setvalue(vnode, i, value);
    return makenode(getverid(), vnode);
}

pospos_t wattle_t::allocnodes(pospos_t const & node, std::uint32_t e, std::uint32_t n, bool backward) {
    chkisopened();
    initassign(1);
    watpage_t & page = allocdpage(node);
    // The shape is copied out before the loop, because later initassign calls may reuse the page
    // it was read from. Every new node gets the same number of edges and slots as node.
    std::uint32_t const nedges = page.getnedges(xtvnode(node));
    std::uint32_t const nslots = page.getnslots(xtvnode(node));
    pospos_t prev = node;
    for (std::uint32_t k = 0; k < n; ++k) {
        initassign(maxloads);
        pospos_t const made = makenode(getverid(), allocvnode(nedges, nslots));
        // With n = 2, forward gives node to m1 to m2, and backward gives m2 to m1 to node. Either
        // way the last node made is returned, or node itself when n is 0. Forward, node's earlier
        // link on e is replaced.
        pospos_t const & from = backward ? made : prev;
        pospos_t const & to = backward ? prev : made;
        watpage_t & fpage = allocdpage(from);
        if (!fpage.hasedge(xtvnode(from), e)) KVN_RAISE(err_index);
        connect(fpage, xtvnode(from), e, xtvnode(to));
        prev = made;
    }
    return prev;
}

pospos_t wattle_t::allocnodes(rvalue_t const & value, std::uint32_t i, pospos_t const & node, std::uint32_t e,
                              std::uint32_t n, bool backward) {
    chkisopened();
    initassign(1);
    if (!allocdpage(node).hasslot(xtvnode(node), i)) KVN_RAISE(err_index);
    pospos_t prev = node;
    for (std::uint32_t k = 0; k < n; ++k) {
        // Nodes are made one at a time so each can be given the value. The slot test on node
        // covers them too, since each copies its slot count from the previous one.
        prev = allocnodes(prev, e, 1, backward);
        initassign(1);
        allocdpage(prev).setvalue(xtvnode(prev), i, value);
    }
    return prev;
}

void wattle_t::setcapacity(std::uint32_t n, bool compact) {
    chkisopened();
    if (ntotalnodes() >= n) return;
    // Compacting first may raise the total using pages already mapped, so fewer new ones are
    // needed. Whole pages are added after that, so the final total can exceed n.
    if (compact) compactify();
    while (ntotalnodes() < n) {
        initassign(1);
        expand();
    }
}

std::uint32_t wattle_t::compactify() {
    watdir_t & dir = curdref();
    std::uint32_t total = 0;
    for (std::uint32_t ip = 0; ip < dir.getnpages(); ++ip) {
        if (dir.isfree(ip)) continue;
        initassign(1);
        watpage_t & page = loadpage(watdir_t::makevpage(dir.getverid(), ip), false);
        pos_t first;
        std::uint32_t added = 0;
        // Puts records of mapped pages that are in neither count onto the available list, which is
        // why navail and ntotal both grow by the same number at the end.
        page.attachall(first, dir.getavail(), added);
        if (added == 0) continue;
        dir.setavail(first);
        total += added;
    }
    dir.getinforef().navail += total;
    dir.getinforef().ntotal += total;
    return total;
}

// ---- freeing -----------------------------------------------------------------------------------------------

bool wattle_t::release(watpage_t & page, pos_t & vnode) {
    // Frees one record, with vnode nil afterwards in all cases. If the page can keep it, it heads
    // the available list and ntotal is unchanged; if not, it leaves the total. True means the page
    // itself was given back, and the caller must not touch page again.
    watdir_t & dir = curdref();
    wattleinfo_t & info = dir.getinforef();
    // deg is read before attach gives the record up. A node still holding a link end was counted
    // in nlinkd and has to leave that count with the record.
    if (page.getdeg(vnode) >= 2 && info.nlinkd > 0) --info.nlinkd;
    pos_t gone = vnode;
    if (page.attach(gone, dir.getavail())) {
        dir.setavail(vnode);
        ++info.navail;
        vnode = pos_t();
        return false;
    }
    vnode = pos_t();
    if (info.ntotal > 0) --info.ntotal;
    if (!page.isempty()) return false;
    // An empty page gives its slot back, and its cached copy goes unwritten.
    pos_t const vpage = page.getvpage();
    dir.unmap(vpage, getdbsref());
    cache_.unassign(page);
    return true;
}

void wattle_t::freevnode(pos_t & vnode, bool unlink) {
    // Only the node's own edges are disconnected; links from other nodes that end here are cleared
    // by source, which this does not call. freeall skips this step and calls release directly, as
    // all nodes go together.
    if (unlink) {
        initassign(1);
        std::uint32_t degree = 0;
        std::uint32_t const nedges = loadnodepage(vnode).trackedges(vnode, degree);
        if (degree != 0)
            for (std::uint32_t e = 0; e < nedges; ++e) {
                initassign(2);
                disconnect(loadnodepage(vnode), vnode, e);
            }
    }
    initassign(1);
    release(loadnodepage(vnode), vnode);
}

void wattle_t::freenode(pospos_t & node) {
    if (node.isnil() || !isopened()) {
        node = nilnode();
        return;
    }
    chkisallocd(node);
    pos_t vnode = xtvnode(node);
    freevnode(vnode, true);
    node = nilnode();
}

pospos_t wattle_t::freenode(pospos_t & node, std::uint32_t e) {
    pos_t target;
    // The target is read before freeing, since the link goes with the record. If the edge does not
    // exist, nothing is freed and node is left as it was.
    if (!getlink(node, e, target)) return nilnode();
    pos_t vnode = xtvnode(node);
    freevnode(vnode, true);
    node = nilnode();
    return makenode(getverid(), target);
}

std::uint32_t wattle_t::freenodes(pospos_t & node, std::uint32_t e, std::uint32_t n) {
    chkisallocd(node);
    std::uint32_t freed = 0;
    pospos_t cur = node;
    while (freed < n && cur.isnotnil()) {
        pos_t target;
        // A node without edge e ends the chain just as an empty link does. Asking for 5 on a chain
        // of 3 frees 3 and returns 3.
        if (!getlink(cur, e, target)) target = pos_t();
        pos_t vnode = xtvnode(cur);
        freevnode(vnode, true);
        ++freed;
        cur = makenode(getverid(), target);
    }
    node = nilnode();
    return freed;
}

void wattle_t::freeall() {
    watdir_t & dir = curdref();
    for (std::uint32_t ip = dir.getnpages(); ip-- > 0;) {
        if (dir.isfree(ip)) continue;
        initassign(1);
        watpage_t & page = loadpage(watdir_t::makevpage(dir.getverid(), ip), false);
        for (std::uint32_t i = page.getcount(); i-- > 0;) {
            pos_t vnode = watpage_t::makevnode(ip, i);
            // The count is read again because release may have shrunk the page since the loop
            // began.
            if (i >= page.getcount() || page.isunallocd(vnode)) continue;
            // True means the page was unmapped and dropped from the cache, so the reference is
            // dead and the loop must leave it at once.
            if (release(page, vnode)) break;
        }
    }
    // Every link went with its nodes.
    dir.getinforef().nlinkd = 0;
}

// ---- slot lists of two nodes -----------------------------------------------------------------------------------

void wattle_t::swapdata(pospos_t const & node, wattle_t & other, pospos_t const & othernode) {
    if (&other == this) {
        // Within one wattle both pages share a cache, so a single initassign covers the two; a
        // second call would start over while the first page is still in use. Two wattles have a
        // cache each and are prepared separately.
        initassign(2);
        watpage_t & a = allocdpage(node);
        watpage_t & b = allocdpage(othernode);
        a.swapitems(xtvnode(node), xtvnode(othernode), b);
        return;
    }
    initassign(1);
    watpage_t & a = allocdpage(node);
    other.initassign(1);
    watpage_t & b = other.allocdpage(othernode);
    a.swapitems(xtvnode(node), xtvnode(othernode), b);
}

void wattle_t::copydata(pospos_t const & node, wattle_t & other, pospos_t const & othernode) {
    if (&other == this) {
        initassign(2);
        watpage_t & a = allocdpage(node);
        watpage_t const & b = allocdpage(othernode);
        // Data flows from othernode into node; the other page is only read.
        a.copyitems(xtvnode(node), xtvnode(othernode), b);
        return;
    }
    initassign(1);
    watpage_t & a = allocdpage(node);
    other.initassign(1);
    watpage_t const & b = other.allocdpage(othernode);
    a.copyitems(xtvnode(node), xtvnode(othernode), b);
}

}  // namespace kvn
