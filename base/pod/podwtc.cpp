// The wattle's page cache: the page objects in use and free, assignment
// with write-back of the page taken over, and the version-wide flush and
// discard.
#include "pod/podwtc.h"

#include <algorithm>

#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "pod/poddbs.h"
#include "pod/podwtd.h"

namespace kvn {

// Serves page objects from a fixed array kept in order of last assignment, with the places below
// victim_ in use. A caller declares its loads through initassign, then assign finds or takes over
// a page, stamps it with the current epoch and moves it to the head. release is the shared way
// back to the free end for unassign, flush, discard and a fresh assign. pages_ and epochs_ are
// parallel arrays, so each reordering goes through moveto, which rotates both alike.
watcache_t const & watcache_t::sample() {
    static watcache_t const empty;
    return empty;
}

// The epoch starts at 1 while new entries of epochs_ are 0, so a page not yet assigned does not
// look held by the operation.
watcache_t::watcache_t() noexcept : pages_(), epochs_(), victim_(0), budget_(0), epoch_(1) {}

watcache_t::watcache_t(typeid_t pagetype, std::uint32_t rank, std::uint32_t count) : watcache_t() {
    populate(pagetype, rank, count);
}

watcache_t::watcache_t(watcache_t const & other) = default;

watcache_t & watcache_t::operator=(watcache_t const & other) = default;

watcache_t::~watcache_t() = default;

watpage_p watcache_t::makepage(typeid_t pagetype, std::uint32_t rank) {
    if (pagetype == tid_none) pagetype = tid_watpage;
    if (pagetype != tid_watpage &&
        (!curator_t::isvalid(pagetype) || !curator_t::lookup(tid_watpage).isbaseof(pagetype)))
        KVN_RAISE(err_type);
    watpage_p page = watpage_p::upcast(curator_t::lookup(pagetype).makeinstance(false), true);
    if (page.isnil()) KVN_RAISE(err_type);
    page->setrank(rank);
    return page;
}

void watcache_t::populate(typeid_t pagetype, std::uint32_t rank, std::uint32_t count) {
    std::vector<watpage_p> made;
    made.reserve(count);
    // Built aside, so an error raised by makepage leaves the present pages in place.
    for (std::uint32_t i = 0; i < count; ++i) made.push_back(makepage(pagetype, rank));
    pages_ = std::move(made);
    epochs_.assign(count, 0);
    victim_ = 0;
    budget_ = 0;
}

void watcache_t::depopulate() {
    pages_.clear();
    epochs_.clear();
    victim_ = 0;
    budget_ = 0;
}

bool watcache_t::initassign(std::uint32_t n) noexcept {
    budget_ = n;
    ++epoch_;
    return true;
}

watpage_t & watcache_t::pageat(std::uint32_t i) {
    watpage_p & h = pages_[i];
    if (h.getrefc() != 1) KVN_RAISE(err_shared);
    return h.getobjref();
}

// With order A B C, moveto(0, 2) gives B C A and moveto(2, 0) gives C A B.
void watcache_t::moveto(std::uint32_t i, std::uint32_t j) {
    if (i == j) return;
    if (i < j) {
        std::rotate(pages_.begin() + i, pages_.begin() + i + 1, pages_.begin() + j + 1);
        std::rotate(epochs_.begin() + i, epochs_.begin() + i + 1, epochs_.begin() + j + 1);
    } else {
        std::rotate(pages_.begin() + j, pages_.begin() + i, pages_.begin() + i + 1);
        std::rotate(epochs_.begin() + j, epochs_.begin() + i, epochs_.begin() + i + 1);
    }
}

void watcache_t::release(std::uint32_t i) {
    pageat(i).invalidate();
    epochs_[i] = 0;
    // The last page in use goes just after the others in use: the first free.
    moveto(i, victim_ - 1);
    --victim_;
}

// Leaves order, budget and epochs alone, so finding a page does not keep a later assign from
// taking it over.
watpage_t const * watcache_t::find(pos_t const & vpage) const noexcept {
    for (std::uint32_t i = 0; i < victim_; ++i)
        if (pages_[i]->getvpage() == vpage) return pages_[i].getobjhdl(true);
    return nullptr;
}

watpage_t & watcache_t::assign(pos_t const & vpage, bool fresh, dbase_t & db, watdir_t & dir) {
    if (pages_.empty()) KVN_RAISE(err_noroom);
    std::uint32_t found = victim_;
    for (std::uint32_t i = 0; i < victim_; ++i)
        if (pages_[i]->getvpage() == vpage) {
            found = i;
            break;
        }
    // A page the operation already holds costs no further load.
    if (!(found < victim_ && !fresh && epochs_[found] == epoch_)) {
        if (budget_ == 0) KVN_RAISE(err_noroom);
        // A fresh request costs a load even for a page already held, and a load that fails further
        // down stays spent.
        --budget_;
    }
    if (found < victim_ && fresh) {
        // A page new to the caller must not meet a stale copy of its slot:
        // that one goes, unwritten.
        release(found);
        found = victim_;
    }
    if (found == victim_) {
        // The first free page, or when none is left the least recently
        // assigned one, written back first.
        std::uint32_t const take = victim_ < pages_.size() ? victim_ : std::uint32_t(pages_.size()) - 1;
        // The last place has the oldest assignment, so if even that one is of this epoch, no page
        // can be given up.
        if (epochs_[take] == epoch_) KVN_RAISE(err_noroom);
        watpage_t & page = pageat(take);
        // Written before invalidate drops the content; on failure the page is still in its place.
        if (take < victim_ && page.isvalid() && !dir.writepage(page, db)) KVN_RAISE(err_range);
        page.invalidate();
        page.setvpage(vpage);
        page.makeclean();
        if (take == victim_) ++victim_;
        found = take;
    }
    // Stamped before the move, since moveto carries the epoch along with the page.
    epochs_[found] = epoch_;
    moveto(found, 0);
    return pageat(0);
}

void watcache_t::unassign(watpage_t & page) {
    for (std::uint32_t i = 0; i < victim_; ++i)
        if (pages_[i].getobjhdl(true) == &page) {
            release(i);
            return;
        }
    KVN_RAISE(err_index);
}

bool watcache_t::flush(watdir_t & dir, dbase_t & db) {
    // The index stays put after a release, because the next page in use has shifted into place i.
    for (std::uint32_t i = 0; i < victim_;) {
        watpage_t & page = pageat(i);
        if (!page.hasdir(dir)) {
            ++i;
            continue;
        }
        // writepage answers true for a clean page without writing it, so clean pages are freed
        // here too.
        if (page.isvalid() && !dir.writepage(page, db)) return false;
        release(i);
    }
    return true;
}

void watcache_t::discard(watdir_t const & dir) {
    for (std::uint32_t i = 0; i < victim_;) {
        if (pageat(i).hasdir(dir))
            release(i);
        else
            ++i;
    }
}

std::uint32_t watcache_t::countvalid(watdir_t const & dir) const {
    std::uint32_t n = 0;
    for (std::uint32_t i = 0; i < victim_; ++i)
        if (pages_[i]->isvalid() && pages_[i]->hasdir(dir)) ++n;
    return n;
}

}  // namespace kvn
