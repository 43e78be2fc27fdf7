// The wattle's page directory: page slots and their cells, single pages
// read and written through the database, the page table, whole versions
// purged and copied, and the version record.
#include "pod/podwtd.h"

#include <algorithm>

#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "pod/poddbs.h"
#include "pod/podtbd.h"
#include "pod/podwrd.h"
#include "pod/podwtp.h"

namespace kvn {

namespace {

// Maps the page slots of one version to database cells and moves page packets between the cells
// and page objects. map and unmap edit the table in memory, where unused entries form a linked
// free list mirrored by the flags in free_; writepage and readpage find their cell through query.
// ptdirty_ records that the table differs from its stored packet until writepages stores it.
// unpackfrom restores only the version record, and the table follows through readpages. The
// unpacking and cloning methods fill a separate directory and assign it to this one at the end, so
// a failed attempt leaves the present fields standing.
constexpr std::uint32_t allones = 0xFFFFFFFFu;
constexpr std::uint32_t entrybytes = 8;

using podwrd::packword;
using podwrd::readword;

using podwrd::holdscell;

}  // namespace

// ---- counters ------------------------------------------------------------------------------

void wattleinfo_t::initinfo() {
    nreads = nwrites = nlinkd = navail = ntotal = 0;
    times.setcreatednow();
    times.setaccessedbot();
    times.setmodifiedbot();
}

std::uint32_t wattleinfo_t::getword(std::uint32_t i) const {
    switch (i) {
        case 0:
            return nreads;
        case 1:
            return nwrites;
        case 2:
            return nlinkd;
        case 3:
            return navail;
        case 4:
            return ntotal;
        default:
            KVN_RAISE(err_index);
    }
    return 0;
}

// The numbering must stay the same as in getword, or a counter read under one index would be set
// under another.
void wattleinfo_t::setword(std::uint32_t i, std::uint32_t value) {
    switch (i) {
        case 0:
            nreads = value;
            break;
        case 1:
            nwrites = value;
            break;
        case 2:
            nlinkd = value;
            break;
        case 3:
            navail = value;
            break;
        case 4:
            ntotal = value;
            break;
        default:
            KVN_RAISE(err_index);
    }
}

// ---- construction ------------------------------------------------------------------------------

watdir_t const & watdir_t::sample() {
    static watdir_t const empty;
    return empty;
}

watdir_t::watdir_t() : watdir_t(0, 0) {}

watdir_t::watdir_t(std::uint32_t verid, std::uint32_t parent)
    : avail_(),
      verid_(verid),
      attr_(0),
      parent_(parent),
      freeslot_(0),
      npages_(0),
      ptspot_(0),
      dls_(),
      info_{},
      free_(),
      ptdirty_(true) {
    // makedls adds dlsbase to its argument, so a new directory starts with 3 + 3 = 6 items.
    makedls(dlsbase);
    initinfo();
}

// Entries and ptspot_ are copied as plain cell numbers, so both directories then name the same
// cells, and purging one frees the pages of the other. clonefrom gives the copy cells of its own.
watdir_t::watdir_t(watdir_t const & other) = default;

watdir_t & watdir_t::operator=(watdir_t const & other) = default;

watdir_t::~watdir_t() = default;

void watdir_t::chkisvalid(pos_t const & vpage) const {
    if (!isvalid(vpage)) KVN_RAISE(err_position);
}

// An index past the flags counts as not free. After unpackfrom the flags are empty, so they tell
// nothing until the table has been read.
bool watdir_t::isfree(std::uint32_t index) const noexcept { return index < free_.size() && free_[index]; }

// ---- entries ----------------------------------------------------------------------------------

ucard_t watdir_t::entryat(std::uint32_t i) const {
    // Reading past the entries gives 0, the same value that ends the free list, whereas setentry
    // raises for such an index.
    if (i >= getnentries()) return 0;
    return *static_cast<ucard_t const *>(getaddrof(i));
}

void watdir_t::setentry(std::uint32_t i, ucard_t const & value) {
    if (i >= getnentries()) KVN_RAISE(err_index);
    *static_cast<ucard_t *>(getrefaddrof(i)) = value;
}

void watdir_t::setentryct(std::uint32_t n) {
    if (n == getnentries()) return;
    if (n == 0)
        vector_t::destroy();
    else if (!hasdata())
        vector_t::create(0, n - 1, tid_ucard);
    else
        vector_t::setcount(n);
}

// Follows the links from freeslot_, marking each slot as it goes. With 5 pages, freeslot_ 3, entry
// 3 holding 1 and entry 1 holding 0, slots 3 and 1 are marked. A slot met twice is already marked,
// which ends a circular list with false.
bool watdir_t::walkfree(std::vector<bool> & free) const {
    free.assign(npages_, false);
    for (std::uint32_t at = freeslot_; at != 0;) {
        if (at >= npages_ || at >= getnentries() || free[at]) return false;
        free[at] = true;
        ucard_t const next = entryat(at);
        // A link fits in the low 32 bits, so a value with high bits set cannot be one.
        if ((next >> 32) != 0) return false;
        at = std::uint32_t(next);
    }
    // Slot 0 cannot join the list (0 ends it): a freed slot 0 below the
    // last holds no cell at all.
    if (npages_ > 1 && entryat(0) == 0) free[0] = true;
    return true;
}

void watdir_t::markfree() {
    std::vector<bool> free;
    if (walkfree(free)) free_ = std::move(free);
}

// ---- page slots ---------------------------------------------------------------------------------

pos_t watdir_t::map(dbase_t & db) {
    // Growth comes before the slot is chosen. With 32 entries, 27 pages still fit (27 + 5 = 32),
    // while at 28 pages the vector grows to 65. When the version has pages, their table must
    // already be in memory, since no entries at all is taken as a first use.
    std::uint32_t const entries = getnentries();
    if (entries == 0) {
        setentryct(firstslots);
    } else if (entries < npages_ + minspare) {
        // The largest count let through is 2147483647, and twice that plus 1 is just the highest
        // 32-bit value.
        if (entries > (allones - 1) / 2) KVN_RAISE(err_noroom);
        setentryct(2 * entries + 1);
    }
    std::uint32_t slot;
    if (freeslot_ != 0) {
        slot = freeslot_;
        // The slot's entry is the next link, so it has to be read before the new cell overwrites
        // it below.
        freeslot_ = std::uint32_t(entryat(slot));
    } else if (npages_ > 0 && isfree(0)) {
        // Slot 0 is never reached through freeslot_, so only its flag tells that it can be reused.
        slot = 0;
    } else {
        if (npages_ == allones) KVN_RAISE(err_noroom);
        slot = npages_++;
    }
    if (free_.size() < npages_) free_.resize(npages_, false);
    free_[slot] = false;
    setentry(slot, db.minallocate());
    ptdirty_ = true;
    return makevpage(verid_, slot);
}

void watdir_t::unmap(pos_t const & vpage, dbase_t & db) {
    chkisvalid(vpage);
    std::uint32_t const slot = vpage.getoffset();
    if (isfree(slot)) KVN_RAISE(err_position);
    // Kept aside because the entry is about to be overwritten with 0 or a link.
    ucard_t cell = entryat(slot);
    ptdirty_ = true;
    if (slot + 1 == npages_) {
        setentry(slot, 0);
        --npages_;
        // Free slots now at the end leave the table with it.
        while (npages_ > 0 && isfree(npages_ - 1)) {
            std::uint32_t const last = npages_ - 1;
            // Unlink it from the free list.
            if (last == 0) {
                setentry(0, 0);
            } else if (freeslot_ == last) {
                freeslot_ = std::uint32_t(entryat(last));
            } else {
                // The list is linked one way only, so the slot before this one is found by walking
                // from the head; it then takes over the link of the slot that leaves.
                for (std::uint32_t at = freeslot_; at != 0; at = std::uint32_t(entryat(at)))
                    if (std::uint32_t(entryat(at)) == last) {
                        setentry(at, entryat(last));
                        break;
                    }
            }
            setentry(last, 0);
            free_[last] = false;
            --npages_;
        }
        free_.resize(npages_);
    } else if (slot == 0) {
        setentry(0, 0);
        free_[0] = true;
    } else {
        // The slot goes in at the head: with freeslot_ 2, unmapping slot 4 stores 2 in entry 4 and
        // makes 4 the new head.
        setentry(slot, ucard_t(freeslot_));
        freeslot_ = slot;
        free_[slot] = true;
    }
    // Freed last, when no entry of the table names the cell any more.
    if (holdscell(db, cell)) db.deallocate(cell);
}

ucard_t watdir_t::query(pos_t const & vpage) const {
    chkisvalid(vpage);
    // The entry of a free slot is a link and must not be handed out as a cell. An entry of 0 is
    // also turned into nilspot, so callers need to test for one value only.
    if (isfree(vpage.getoffset())) return nilspot;
    ucard_t const spot = entryat(vpage.getoffset());
    return spot == 0 ? nilspot : spot;
}

// ---- pages ----------------------------------------------------------------------------------------

ucard_t watdir_t::makeroom(dbase_t & db, ucard_t const & spot, std::uint32_t size) {
    return tbldir_t::makeroom(db, spot, size);
}

bool watdir_t::writepage(watpage_t & page, dbase_t & db) {
    ucard_t spot = query(page.getvpage());
    // Tested before the dirty flag, so a clean page in a slot without a cell is refused as well.
    if (spot == nilspot) return false;
    if (!page.isdirty()) return true;
    if (!db.hasworkspace(true)) {
        page.makeclean();
        return true;
    }
    packetbuf_t packet(db.getoutputbo(), true);
    if (!page.packinto(packet)) return false;
    bool const written = tbldir_t::writewhole(db, spot, packet);
    // The write may leave the packet in another cell. The new cell is recorded even when the write
    // failed, so that the table does not keep a stale one, and the table itself must then be
    // stored again.
    if (spot != entryat(page.getipage())) {
        setentry(page.getipage(), spot);
        ptdirty_ = true;
    }
    if (!written) return false;
    info_.times.setmodifiednow();
    info_.nwrites += 1;
    page.makeclean();
    return true;
}

bool watdir_t::readpage(watpage_t & page, dbase_t & db) {
    ucard_t const spot = query(page.getvpage());
    if (spot == nilspot) return false;
    packetbuf_t packet(db.getinputbo(), true);
    if (!tbldir_t::readwhole(db, spot, packet) || !page.unpackfrom(packet)) return false;
    // Dates and counter change only once the packet has been both read and accepted by the page.
    info_.times.setaccessednow();
    info_.nreads += 1;
    page.makeclean();
    return true;
}

// ---- the page table ---------------------------------------------------------------------------------

bool watdir_t::packpages(packetbuf_t & pb) const {
    // Packed into a buffer of its own, so a failure halfway adds nothing to pb. Free slots are
    // stored with their links, which is how the list survives a reload.
    packetbuf_t out(pb.getorder(), true);
    if (!packword(out, npages_)) return false;
    for (std::uint32_t i = 0; i < npages_; ++i)
        if (!out.packfrom(rvalue_t(entryat(i)), true)) return false;
    pb.injectbuf(out, true);
    return true;
}

bool watdir_t::unpackpages(packetbuf_t const & pb) {
    std::uint32_t pos = 0;
    std::uint32_t count = 0;
    if (!readword(pb, pos, count) || count != npages_) return false;
    // Checked before any entries are made for the count. A count of 3 needs 24 bytes after pos.
    // The product is taken in 64 bits because 536870912 entries of 8 bytes would come to 0 in 32.
    if (std::uint64_t(count) * entrybytes > std::uint64_t(pb.getsize()) - pos) return false;
    // One entry more than the count is made below, and this count plus 1 would wrap to 0.
    if (count == allones) return false;
    watdir_t loaded(*this);
    // Drops the entries copied from this directory, so the vector is created anew.
    loaded.setentryct(0);
    loaded.setentryct(count + 1);
    for (std::uint32_t i = 0; i < count; ++i) {
        ucard_t spot = 0;
        if (!pb.unpackinto(lvalue_t(spot), pos)) return false;
        loaded.setentry(i, spot);
    }
    std::vector<bool> free;
    if (!loaded.walkfree(free)) return false;
    // Two pages in one cell would write over each other and be freed twice.
    std::vector<ucard_t> cells;
    cells.reserve(count);
    // Empty entries are left out, since several slots may be without a cell. Cells 9, 4, 9 sort to
    // 4, 9, 9, and the equal neighbours cause the table to be refused.
    for (std::uint32_t i = 0; i < count; ++i)
        if (!free[i] && loaded.entryat(i) != 0) cells.push_back(loaded.entryat(i));
    std::sort(cells.begin(), cells.end());
    if (std::adjacent_find(cells.begin(), cells.end()) != cells.end()) return false;
    loaded.free_ = std::move(free);
    loaded.ptdirty_ = false;
    *this = std::move(loaded);
    return true;
}

bool watdir_t::writepages(dbase_t & db) {
    if (!isloaded() && !readpages(db)) return false;
    // Without a cell of its own the table is written even if unchanged, as for a version without
    // pages whose record has just been unpacked.
    if (!ptdirty_ && ptspot_ != 0) return true;
    packetbuf_t packet(db.getoutputbo(), true);
    if (!packpages(packet)) return false;
    ucard_t spot = ptspot_;
    bool const written = tbldir_t::writewhole(db, spot, packet);
    // Taken over before the result is looked at, so the directory knows the cell whether or not
    // the write succeeded.
    ptspot_ = spot;
    if (!written) return false;
    info_.times.setmodifiednow();
    ptdirty_ = false;
    return true;
}

bool watdir_t::readpages(dbase_t & db) {
    packetbuf_t packet(db.getinputbo(), true);
    if (!tbldir_t::readwhole(db, ptspot_, packet)) return false;
    if (!unpackpages(packet)) return false;
    info_.times.setaccessednow();
    return true;
}

// ---- whole versions ----------------------------------------------------------------------------------

bool watdir_t::purgefrom(dbase_t & db) {
    if (!isloaded() && !readpages(db)) return false;
    std::vector<bool> free;
    // The list is checked before anything is dropped, so a broken one leaves the cells alone. The
    // marks then keep links from being treated as cells.
    if (!walkfree(free)) return false;
    for (std::uint32_t i = 0; i < npages_; ++i)
        if (!free[i]) podwrd::dropcell(db, entryat(i));
    podwrd::dropcell(db, ptspot_);
    ptspot_ = 0;
    setentryct(0);
    free_.clear();
    npages_ = 0;
    freeslot_ = 0;
    avail_ = pos_t();
    return true;
}

// Cells are copied as they are stored, so changes still held in page objects must be written back
// first to be part of the copy. Attributes, items and counters come over from src.
bool watdir_t::clonefrom(watdir_t & src, dbase_t & db, std::uint32_t verid) {
    if (!src.isloaded() && !src.readpages(db)) return false;
    std::vector<bool> free;
    if (!src.walkfree(free)) return false;
    if (src.npages_ == allones) return false;
    watdir_t copy(src);
    copy.verid_ = verid;
    // With 0 here the first writepages stores the table in a cell of its own instead of writing
    // over that of src.
    copy.ptspot_ = 0;
    copy.parent_ = src.verid_;
    copy.info_.times.setcreatednow();
    copy.setentryct(0);
    copy.setentryct(copy.npages_ + 1);
    for (std::uint32_t i = 0; i < copy.npages_; ++i) {
        ucard_t const from = src.entryat(i);
        ucard_t cell = from;
        // A free slot keeps its list link; a page gets a copy of its cell.
        if (!free[i] && from != 0) {
            cell = db.clonecate(from);
            if (cell == nilspot) {
                // If slot 3 cannot be copied, the cells made for slots 0 to 2 are given back. Free
                // slots among them are passed over because they hold links.
                for (std::uint32_t j = 0; j < i; ++j) {
                    ucard_t made = copy.entryat(j);
                    if (!free[j] && holdscell(db, made)) db.deallocate(made);
                }
                return false;
            }
        }
        copy.setentry(i, cell);
    }
    copy.free_ = std::move(free);
    copy.ptdirty_ = true;
    *this = std::move(copy);
    return true;
}

// ---- the version record ---------------------------------------------------------------------------------

bool watdir_t::packinto(packetbuf_t & pb) const {
    // The fields go out in the order in which unpackfrom reads them, so a change here needs the
    // same change there.
    packetbuf_t out(pb.getorder(), true);
    if (!packword(out, avail_.getsegment()) || !packword(out, avail_.getoffset()) || !packword(out, verid_) ||
        !packword(out, attr_) || !packword(out, parent_) || !packword(out, freeslot_) || !packword(out, npages_) ||
        !out.packfrom(rvalue_t(ptspot_), true) || !out.packfrom(rvalue_t(dls_), true) ||
        !out.packfrom(rvalue_t(info_.times), true))
        return false;
    if (!podwrd::packinfowords(out, info_)) return false;
    pb.injectbuf(out, true);
    return true;
}

bool watdir_t::unpackfrom(packetbuf_t const & pb, std::uint32_t & pos) {
    watdir_t d;
    std::uint32_t at = pos;
    std::uint32_t a0 = 0;
    std::uint32_t a1 = 0;
    // Unpacking can raise as well as answer false; both come out as false, with pos and this
    // directory untouched.
    try {
        if (!readword(pb, at, a0) || !readword(pb, at, a1) || !readword(pb, at, d.verid_) ||
            !readword(pb, at, d.attr_) || !readword(pb, at, d.parent_) || !readword(pb, at, d.freeslot_) ||
            !readword(pb, at, d.npages_) || !pb.unpackinto(lvalue_t(d.ptspot_), at) ||
            !pb.unpackinto(lvalue_t(d.dls_), at) || !pb.unpackinto(lvalue_t(d.info_.times), at))
            return false;
    } catch (error_t const &) {
        return false;
    }
    if (!podwrd::readinfowords(pb, at, d.info_)) return false;
    d.avail_ = pos_t(a0, a1);
    // The constructor sets this flag, but a table that has not been read yet has no changes to
    // store.
    d.ptdirty_ = false;
    // A version with pages keeps their table somewhere; the free list
    // starts inside the slots; the items hold at least the base ones.
    if ((d.npages_ != 0 && d.ptspot_ == 0) || (d.freeslot_ != 0 && d.freeslot_ >= d.npages_) ||
        d.dls_.getcount() < dlsbase || d.info_.navail > d.info_.ntotal || d.info_.nlinkd > d.info_.ntotal)
        return false;
    // The segment of avail_ is a page index, unlike that of a page position, which is the version
    // id.
    if (d.avail_.isnotnil() && d.avail_.getsegment() >= d.npages_) return false;
    *this = std::move(d);
    // The caller's position moves only on success, past this record to whatever follows it.
    pos = at;
    return true;
}

// ---- items ---------------------------------------------------------------------------------------------

union_t watdir_t::getdlsitem(std::uint32_t i) const {
    if (!hasdls(i)) KVN_RAISE(err_index);
    return dls_[i];
}

bool watdir_t::getdlsvalue(std::uint32_t i, lvalue_t const & value) const {
    if (!hasdls(i)) KVN_RAISE(err_index);
    return podwrd::dlsvalue(dls_, i, value);
}

// Setting does not add items: an index at or past the count raises, so makedls must have made room
// first.
void watdir_t::setdlsitem(std::uint32_t i, union_t const & item) {
    if (!hasdls(i)) KVN_RAISE(err_index);
    dls_.setitemat(i, item, false);
}

void watdir_t::setdlsvalue(std::uint32_t i, rvalue_t const & value) {
    if (!hasdls(i)) KVN_RAISE(err_index);
    dls_.setvalueat(i, value, false);
}

}  // namespace kvn
