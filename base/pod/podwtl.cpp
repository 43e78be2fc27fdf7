// The wattle: construction, the header and version table and their stored
// forms, registration in the catalogue, creating, opening, closing and
// purging, temporary names and versions. The node operations are in
// podwtlnod.cpp.
#include "pod/podwtl.h"

#include <algorithm>

#include "adt/text/adtpth.h"
#include "adt/time/adtdte.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "pod/poddbs.h"
#include "pod/podtbd.h"
#include "pod/podwrd.h"

namespace kvn {

namespace {

// All ones marks a spot that could not be allocated: createwattle compares both results of
// minallocate with it. It differs from 0, which spot_ and vtspot hold while they have no cell.
constexpr ucard_t nilspot = ~ucard_t(0);
// The least a version record takes: seven words, the page table's spot, an
// empty item list and the five counters.
constexpr std::uint32_t leastdir = 7 * 4 + 8 + 4 + 5 * 4;
// No page holds more records, and no cache more pages, than this: a header
// read from a file cannot make the wattle take memory or time without bound
// (a page is read, written and enciphered whole).
constexpr std::uint32_t maxrank = 1u << 12;
constexpr std::uint32_t maxbufct = 1u << 16;

using podwrd::packword;
using podwrd::readword;

// A closed wattle has no directory to take counters from, and getinfo answers a reference, so a
// static zero record stands in for it.
wattleinfo_t const & blankinfo() {
    static wattleinfo_t const info = [] {
        wattleinfo_t i{};
        i.initinfo();
        return i;
    }();
    return info;
}

}  // namespace

wattle_t const & wattle_t::sample() {
    static wattle_t const empty;
    return empty;
}

// ---- construction ---------------------------------------------------------------------------

wattle_t::wattle_t()
    : dbase_(),
      spot_(0),
      userdata_(),
      hdr_{},
      name_(),
      curd_(nullptr),
      cache_(),
      cachect_(0),
      changed_(false),
      metawrites_(0) {}

wattle_t::wattle_t(string_t const & name) : wattle_t() { name_ = name; }

wattle_t::wattle_t(string_t const & name, dbase_p const & db) : wattle_t(name) { dbase_ = db; }

wattle_t::wattle_t(string_t const & name, path_t const & folder, string_t const & filename, string_t const & dbasename,
                   string_t const & key)
    : wattle_t(name) {
    dbase_ = dbase_p(dbase_t(folder, filename, dbasename, key), true);
}

// curd_ is left null at first because other's pointer aims into other's vector. Once this vector
// has been divorced, pointcurd finds the current directory among its own elements.
wattle_t::wattle_t(wattle_t const & other)
    : vector_t(other),
      dbase_(other.dbase_),
      spot_(other.spot_),
      userdata_(other.userdata_),
      hdr_(other.hdr_),
      name_(other.name_),
      curd_(nullptr),
      cache_(other.cache_),
      cachect_(other.cachect_),
      changed_(other.changed_),
      metawrites_(other.metawrites_) {
    if (hasdata()) divorce();
    if (other.isopened()) pointcurd();
}

wattle_t::wattle_t(wattle_t const & other, bool autoclose, bool autopurge) : wattle_t(other) {
    setattribute(attr_autoclose, autoclose);
    setattribute(attr_autopurge, autopurge);
}

// The write comes first because it needs the old database, header and cache together, and every
// one of them is replaced below. Self-assignment returns before that, so it writes nothing.
wattle_t & wattle_t::operator=(wattle_t const & other) {
    if (this == &other) return *this;
    if (isopened()) writeall(false);
    vector_t::operator=(other);
    if (hasdata()) divorce();
    dbase_ = other.dbase_;
    spot_ = other.spot_;
    userdata_ = other.userdata_;
    hdr_ = other.hdr_;
    name_ = other.name_;
    cache_ = other.cache_;
    cachect_ = other.cachect_;
    changed_ = other.changed_;
    metawrites_ = other.metawrites_;
    // The old pointer aimed into elements that the vector assignment has replaced. It is set anew
    // only when other is open, so a copy of a closed wattle is closed too.
    curd_ = nullptr;
    if (other.isopened()) pointcurd();
    return *this;
}

wattle_t::~wattle_t() {
    try {
        // By now any derived part is gone, so the virtual close and purge reached from here are
        // wattle_t's own. A derived class whose override must run has to call closepurge in its
        // own destructor.
        closepurge();
    } catch (...) {
        // A destructor must not throw; the file keeps its last commit.
    }
}

bias_t wattle_t::comparewith(wattle_t const & other) const {
    bias_t const b = podwrd::comparedbases(dbase_, other.dbase_);
    return b.eq() ? getoid().comparewith(other.getoid()) : b;
}

bool wattle_t::packextra(packetbuf_t &, bool) const { return true; }

bool wattle_t::unpackextra(packetbuf_t const &, std::uint32_t &) { return true; }

// ---- small readings -------------------------------------------------------------------------

void wattle_t::chkisopened() const {
    if (!isopened()) KVN_RAISE(err_notopen);
}

void wattle_t::chknotopened() const {
    if (isopened()) KVN_RAISE(err_inuse);
}

bool wattle_t::haslivedb() const { return podwrd::islivedb(dbase_); }

dbase_t & wattle_t::getdbsref() { return const_cast<dbase_t &>(dbase_.getobj()); }

dbase_t const & wattle_t::getdbs() const { return dbase_.getobj(); }

// The header, page table and page spots of an open wattle have meaning only in the database they
// came from, so the handle may change only while closed.
void wattle_t::setdbase(dbase_p const & db) {
    chknotopened();
    dbase_ = db;
}

std::uint32_t wattle_t::getdbaseid() const { return haslivedb() ? getdbs().getdbaseid() : noindex; }

// Ids may come straight from a stored header, so an unknown one must give false instead of an
// error: nil and invalid ids are turned away before the lookup, and an error raised by the lookup
// is caught.
bool wattle_t::ispagetid(typeid_t t) {
    if (t == tid_watpage) return true;
    if (t == tid_none || !curator_t::isvalid(t)) return false;
    try {
        return curator_t::lookup(tid_watpage).isbaseof(t);
    } catch (error_t const &) {
        return false;
    }
}

// The cacheadd test keeps the later sum cacheadd + minpages from wrapping: with 8 least pages,
// 4294967287 is the largest value accepted and gives exactly all ones.
bool wattle_t::isbadci(wattlecinfo_t const & ci) {
    return ci.rank == 0 || ci.rank > maxrank || ci.cacheadd > allones - watcache_t::minpages ||
           (ci.pagetid != tid_none && !ispagetid(ci.pagetid));
}

// Applied to a header just read. It guarantees that verno indexes an existing version and that
// verct is at least 1, on which pointcurd and the version table reader rely.
bool wattle_t::isbadhdr() const {
    return hdr_.rank == 0 || hdr_.rank > maxrank || hdr_.bufct < watcache_t::minpages || !ispagetid(hdr_.pagetid) ||
           hdr_.verct == 0 || hdr_.verno >= hdr_.verct || hdr_.vtspot == 0;
}

wattlecinfo_t wattle_t::getcreateinfo() const { return wattlecinfo_t{hdr_.rank, hdr_.bufct, 0, hdr_.pagetid}; }

wattleinfo_t const & wattle_t::getinfo() const { return isopened() ? curd_->getinfo() : blankinfo(); }

watdir_t const & wattle_t::getcurd() const {
    chkisopened();
    return *curd_;
}

watdir_t & wattle_t::curdref() {
    chkisopened();
    return *curd_;
}

watdir_t const & wattle_t::getdir(std::uint32_t verno) const {
    if (verno >= hdr_.verct) KVN_RAISE(err_index);
    return *static_cast<watdir_t const *>(getaddrof(verno));
}

watdir_t & wattle_t::getdirref(std::uint32_t verno) {
    if (verno >= hdr_.verct) KVN_RAISE(err_index);
    return *static_cast<watdir_t *>(getrefaddrof(verno));
}

// Must run after whatever can move the directories or shift the current index: growth, removal,
// copying or a new selection. A blank header has verct 0, so the answer is then null, which means
// closed.
void wattle_t::pointcurd() { curd_ = hdr_.verno < hdr_.verct ? &getdirref(hdr_.verno) : nullptr; }

// ---- items ----------------------------------------------------------------------------------

union_t wattle_t::getdlsitem(std::uint32_t i) const { return getcurd().getdlsitem(i); }

bool wattle_t::getdlsvalue(std::uint32_t i, lvalue_t const & value) const { return getcurd().getdlsvalue(i, value); }

// curdref raises err_notopen on a closed wattle before the change mark is set. The mark is what
// makes the next writemetadata store the item, since items are part of the version's record.
void wattle_t::setdlsitem(std::uint32_t i, union_t const & item) {
    curdref().setdlsitem(i, item);
    markchanged();
}

void wattle_t::setdlsvalue(std::uint32_t i, rvalue_t const & value) {
    curdref().setdlsvalue(i, value);
    markchanged();
}

// ---- the header -----------------------------------------------------------------------------

bool wattle_t::packheader(packetbuf_t & packet) const {
    // The fields go into a buffer of their own, so that its size counts header bytes alone and a
    // failure part way leaves the caller's packet as it was.
    packetbuf_t out(packet.getorder(), true);
    if (!packword(out, hdr_.rank) || !out.packfrom(rvalue_t(hdr_.vtspot), true) || !packword(out, hdr_.bufct) ||
        !packword(out, hdr_.attributes) || !packword(out, hdr_.verct) || !packword(out, hdr_.verno) ||
        !packword(out, hdr_.catverid) || !packword(out, hdr_.lastverid) || !out.packfrom(rvalue_t(hdr_.pagetid), true))
        return false;
    // Seven words, one 8-byte spot and a 4-byte type id make 28 + 8 + 4 = 40. A field added to
    // wtlhdr_t needs calchdrsize and unpackheader changed with it.
    if (out.getsize() != calchdrsize()) return false;
    if (!out.packfrom(rvalue_t(userdata_), true) || !out.packfrom(rvalue_t(name_), true) || !packextra(out, true))
        return false;
    packet.injectbuf(out, false);
    return true;
}

bool wattle_t::unpackheader(packetbuf_t const & packet) {
    // Everything is read into locals and taken over only after the tail has been read too, so a
    // short or malformed packet leaves the header, user data and name members unchanged.
    wtlhdr_t h{};
    std::uint32_t pos = 0;
    if (!readword(packet, pos, h.rank) || !packet.unpackinto(lvalue_t(h.vtspot), pos) ||
        !readword(packet, pos, h.bufct) || !readword(packet, pos, h.attributes) || !readword(packet, pos, h.verct) ||
        !readword(packet, pos, h.verno) || !readword(packet, pos, h.catverid) || !readword(packet, pos, h.lastverid) ||
        !packet.unpackinto(lvalue_t(h.pagetid), pos))
        return false;
    if (pos != calchdrsize()) return false;
    union_t data;
    string_t name;
    if (!podwrd::readheadtail(packet, pos, data, name, [&] { return unpackextra(packet, pos); })) return false;
    hdr_ = h;
    userdata_ = data;
    // An empty stored name does not replace the one the wattle was opened under, because getoid
    // builds the catalogue key from name_.
    if (!name.isempty()) name_ = name;
    return true;
}

bool wattle_t::readheader(ucard_t const & spot) {
    dbase_t & db = getdbsref();
    packetbuf_t packet(db.getinputbo(), true);
    if (!tbldir_t::readwhole(db, spot, packet)) return false;
    // The header members are already overwritten when isbadhdr refuses them, so a caller that gets
    // false must call resetstate, as openwattle does.
    return unpackheader(packet) && !isbadhdr();
}

ucard_t wattle_t::makeroom(ucard_t const & spot, std::uint32_t size) {
    return watdir_t::makeroom(getdbsref(), spot, size);
}

void wattle_t::setwattlespot(ucard_t const & spot) {
    if (spot == spot_) return;
    // Set before regist, which may raise err_range: abortcreate then still finds the new header
    // cell in spot_ and can free it.
    spot_ = spot;
    regist(spot);
}

bool wattle_t::writeheader() {
    dbase_t & db = getdbsref();
    packetbuf_t packet(db.getoutputbo(), true);
    if (!packheader(packet)) return false;
    // writewhole may move the packet to another cell. The catalogue entry follows the move even
    // when the write reports failure, so that spot_ and the entry keep naming the same cell.
    ucard_t location = spot_;
    bool const written = tbldir_t::writewhole(db, location, packet);
    if (location != spot_) setwattlespot(location);
    return written;
}

// ---- the version table ------------------------------------------------------------------------

void wattle_t::makeroomfordirs() {
    std::uint32_t const room = hasdata() ? vector_t::getcount() : 0;
    if (room >= hdr_.verct && room - hdr_.verct >= mindirspare) return;
    // Half the range, less the spare, is the limit: above it room * 2 could wrap and shrink the
    // vector.
    if (room > (allones - mindirspare) / 2) KVN_RAISE(err_noroom);
    std::uint32_t const grown = std::max(room * 2, hdr_.verct + mindirspare);
    if (!hasdata())
        vector_t::create(0, grown - 1, tid_watdir);
    else
        vector_t::setcount(grown);
    // Growth may move the elements, which leaves curd_ and any reference from getdirref stale.
    // Callers therefore take their references after this call.
    if (curd_ != nullptr) pointcurd();
}

bool wattle_t::readvtable() {
    dbase_t & db = getdbsref();
    packetbuf_t packet(db.getinputbo(), true);
    if (!tbldir_t::readwhole(db, hdr_.vtspot, packet)) return false;
    // Checks the claimed count against the bytes present before any memory is taken for it. The
    // product needs 64 bits: 100000000 versions at 60 bytes are 6000000000, which 32 bits would
    // cut to 1705032704.
    if (std::uint64_t(hdr_.verct) * leastdir > packet.getsize()) return false;
    vector_t::destroy();
    vector_t::create(0, hdr_.verct, tid_watdir);
    std::uint32_t pos = 0;
    for (std::uint32_t i = 0; i < hdr_.verct; ++i) {
        watdir_t & d = getdirref(i);
        if (!d.unpackfrom(packet, pos)) return false;
        // Version ids grow along the vector, none above the last handed out:
        // searches by id halve the vector.
        if (d.getverid() > hdr_.lastverid) return false;
        // Strictly greater, so equal ids are refused as well; findverno could otherwise answer
        // either of two versions.
        if (i > 0 && getdir(i - 1).getverid() >= d.getverid()) return false;
    }
    return true;
}

// Page tables go out before the records are packed, because each record holds its page table's
// spot and writing the table can change it.
bool wattle_t::writevtable() {
    dbase_t & db = getdbsref();
    for (std::uint32_t i = 0; i < hdr_.verct; ++i) {
        watdir_t & d = getdirref(i);
        // A page table never read is as it was stored.
        if (d.isloaded() && !d.writepages(db)) return false;
    }
    packetbuf_t packet(db.getoutputbo(), true);
    for (std::uint32_t i = 0; i < hdr_.verct; ++i)
        if (!getdir(i).packinto(packet)) return false;
    ucard_t location = hdr_.vtspot;
    bool const written = tbldir_t::writewhole(db, location, packet);
    // The spot is kept even after a failed write, so the header follows the packet wherever
    // writewhole put it.
    hdr_.vtspot = location;
    return written;
}

bool wattle_t::writemetadata() {
    if (!isopened()) return false;
    // A read-only database keeps what it holds.
    if (!getdbsref().hasworkspace(true)) return true;
    bool tables = false;
    for (std::uint32_t i = 0; i < hdr_.verct && !tables; ++i) tables = getdir(i).arepagesdirty();
    // Reads alone change only counters of reads and access times, which
    // are not worth a write of their own.
    if (!changed_ && !tables) return true;
    // The order matters: writing the version table may move it, and the header stores its spot.
    // changed_ is cleared only after both succeed, so a failed write is tried again next time.
    if (!writevtable() || !writeheader()) return false;
    changed_ = false;
    // Remembers the write counter as stored. writedirty compares against it to notice pages
    // written since, including those the cache wrote on its own when reusing a place.
    metawrites_ = curd_->getinfo().nwrites;
    return true;
}

bool wattle_t::writedirty() {
    if (!isopened()) return false;
    bool const flushed = cache_.flush(*curd_, getdbsref());
    // A page written, here or when the cache took its place over, changed
    // the counters and maybe the page table.
    if (curd_->getinfo().nwrites != metawrites_) markchanged();
    return flushed;
}

bool wattle_t::docommit() { return getdbsref().commitupdates(); }

// Dirty pages go first because writing them alters the counters and page tables that writemetadata
// then stores. The commit comes last, and only if both writes succeeded.
bool wattle_t::writeall(bool commit) {
    if (!isopened()) return false;
    if (!writedirty() || !writemetadata()) return false;
    return !commit || docommit();
}

// ---- the catalogue ------------------------------------------------------------------------------

bool wattle_t::findspot(ucard_t & spot) {
    union_t data;
    pospos_t const at = getdbsref().findfirst(getoid(), data);
    if (at.isnil() || data.gettypeid() != tid_ucard) return false;
    spot = *static_cast<ucard_t const *>(data.getvalue().getdata());
    return true;
}

// Selects the database version recorded in catverid and leaves it selected; the caller's earlier
// selection is not restored.
void wattle_t::regist(ucard_t const & spot) {
    dbase_t & db = getdbsref();
    std::uint32_t const v = db.getverno(hdr_.catverid);
    if (v == noindex || !db.selectversion(v) || !db.insert(getoid(), rvalue_t(spot), true)) KVN_RAISE(err_range);
}

void wattle_t::deregist() {
    dbase_t & db = getdbsref();
    std::uint32_t const v = db.getverno(hdr_.catverid);
    if (v == noindex || !db.selectversion(v) || !db.removekey(getoid())) KVN_RAISE(err_range);
}

// The new entry goes in before the old one comes out, so the wattle is not without an entry in
// between. If the old one cannot be removed, the new one is withdrawn and false is answered.
bool wattle_t::reregist(string_t const & name) {
    dbase_t & db = getdbsref();
    std::uint32_t const v = db.getverno(hdr_.catverid);
    if (v == noindex || !db.selectversion(v)) return false;
    oid_t const moved(name, getvt());
    if (!db.insert(moved, rvalue_t(spot_), false)) return false;
    if (db.removekey(getoid())) return true;
    db.removekey(moved);
    return false;
}

// ---- creating and opening ------------------------------------------------------------------------

void wattle_t::prepcache() {
    // Zero means no count was chosen for this opening, as after a create, and the header's count
    // applies. The limit touches the cache alone: a stored count of 100000 gives 65536 pages while
    // the header keeps 100000.
    if (cachect_ == 0) cachect_ = hdr_.bufct;
    cache_.populate(hdr_.pagetid, hdr_.rank, std::min(cachect_, maxbufct));
}

// Brings the wattle to the closed state without writing anything. The name and database handle
// stay, so it can be opened again; spot_ is left to the callers.
void wattle_t::resetstate() {
    userdata_.destroy();
    hdr_ = wtlhdr_t{};
    curd_ = nullptr;
    vector_t::destroy();
    cache_.depopulate();
    cachect_ = 0;
    changed_ = false;
    metawrites_ = 0;
}

void wattle_t::abortcreate() {
    dbase_t & db = getdbsref();
    try {
        // The pages go before the cells. deregist raises when the header was not yet registered;
        // the catch absorbs that, and the cells are freed all the same.
        if (curd_ != nullptr) curd_->purgefrom(db);
        if (spot_ != 0) deregist();
    } catch (error_t const &) {
        // The cells below still go; the create answers false either way.
    }
    for (ucard_t cell : {spot_, hdr_.vtspot})
        if (podwrd::holdscell(db, cell)) db.deallocate(cell);
    spot_ = 0;
    resetstate();
}

bool wattle_t::createwattle(wattlecinfo_t const & ci) {
    if (isbadci(ci) || hasbadname() || isopened() || !haslivedb()) return false;
    dbase_t & db = getdbsref();
    if (!db.hasworkspace(true)) return false;
    hdr_ = wtlhdr_t{};
    hdr_.rank = std::max<std::uint32_t>(ci.rank, 1);
    hdr_.bufct = ci.cacheadd + watcache_t::minpages;
    hdr_.attributes = attr_autoclose;
    hdr_.verct = 1;
    hdr_.pagetid = ci.pagetid == tid_none ? tid_watpage : ci.pagetid;
    spot_ = 0;
    try {
        vector_t::create(0, firstdirs - 1, tid_watdir);
        // Fixes the database version in which the catalogue entry will be kept; regist, deregist
        // and reregist all return to it through its id.
        hdr_.catverid = db.getverid() == noindex ? 0 : db.getverid();
        ucard_t const header = db.minallocate();
        hdr_.vtspot = db.minallocate();
        if (header == nilspot || hdr_.vtspot == nilspot) {
            // Only one of the two cells was obtained. It is handed to the member that abortcreate
            // frees from, and a failed table spot becomes 0 so that it is not taken for a cell.
            if (header != nilspot) spot_ = header;
            if (hdr_.vtspot == nilspot) hdr_.vtspot = 0;
            abortcreate();
            return false;
        }
        setwattlespot(header);
        pointcurd();
        // Without this mark writemetadata would find nothing changed and answer true, leaving the
        // registered header cell unwritten.
        markchanged();
        if (!writemetadata()) {
            abortcreate();
            return false;
        }
        prepcache();
        return true;
    } catch (error_t const &) {
        abortcreate();
        throw;
    }
}

bool wattle_t::createwattle(wattlecinfo_t const & ci, tablecinfo_t const & dbci) {
    // What the wattle's create would refuse is refused before a database is
    // made for it.
    if (isbadci(ci) || hasbadname() || isopened() || dbase_.isnil()) return false;
    dbase_t & db = getdbsref();
    if (db.createdbase(dbci) == dbase_t::noid) return false;
    return podwrd::createindbase(db, [&] { return createwattle(ci); });
}

bool wattle_t::openwattle(wattleoinfo_t const & oi) {
    if (isbadoi(oi) || hasbadname() || isopened() || !haslivedb()) return false;
    // Everything read here comes from the file: whatever it holds, the open
    // answers false and leaves the wattle closed.
    try {
        ucard_t spot = 0;
        if (!findspot(spot) || !readheader(spot)) {
            resetstate();
            return false;
        }
        // The catalogue version must still exist in the database, since a later move of the
        // header, a rename or a purge has to select it.
        if (getdbsref().getverno(hdr_.catverid) == noindex) {
            resetstate();
            return false;
        }
        spot_ = spot;
        // The count asked for lasts for this opening only and does not reach the header. With a
        // least of 8, asking for 3 gives 8, and 0 takes the stored count.
        cachect_ = oi.bufct != 0 ? std::max(oi.bufct, watcache_t::minpages) : hdr_.bufct;
        if (!readvtable()) {
            resetstate();
            return false;
        }
        // Comes before the reference below is taken, since growing the vector may move the
        // directories.
        makeroomfordirs();
        watdir_t & cur = getdirref(hdr_.verno);
        if (!cur.isloaded() && !cur.readpages(getdbsref())) {
            resetstate();
            return false;
        }
        pointcurd();
        metawrites_ = cur.getinfo().nwrites;
        prepcache();
        return true;
    } catch (error_t const &) {
        resetstate();
        return false;
    }
}

// ---- closing, purging, renaming ------------------------------------------------------------------

bool wattle_t::closewattle() {
    if (!isopened()) return true;
    // The state is dropped only after the write succeeds, so a failure leaves the wattle open with
    // its changes still in the cache. Without autoclose, or with autopurge set, the changes are
    // written but not committed.
    if (!writeall(getautoclose())) return false;
    resetstate();
    return true;
}

// With neither attribute set nothing happens here, not even a write. Autopurge is asked first and
// wins when both are set.
void wattle_t::closepurge() {
    if (!isopened()) return;
    if (getautopurge())
        purge();
    else if (getautoclose())
        close();
}

bool wattle_t::purgewattle() {
    if (!isopened()) return false;
    while (hdr_.verct > 1) {
        // Drops the lowest version that is not current, because deleteversion refuses the current
        // one. With three versions and verno 1, index 0 goes and the current becomes 0; then index
        // 1 goes, leaving one.
        std::uint32_t const drop = hdr_.verno == 0 ? 1 : 0;
        if (!deleteversion(drop)) return false;
    }
    dbase_t & db = getdbsref();
    // Unwritten pages are dropped first, so the cache cannot later write into cells that purgefrom
    // has freed.
    cache_.discard(*curd_);
    if (!curd_->purgefrom(db)) return false;
    deregist();
    for (ucard_t cell : {spot_, hdr_.vtspot})
        if (podwrd::holdscell(db, cell)) db.deallocate(cell);
    spot_ = 0;
    resetstate();
    return true;
}

bool wattle_t::renamewattle(string_t const & name) {
    if (name.isempty()) return false;
    // The entry must move while name_ still holds the old name, since getoid builds the key to
    // remove from it. A closed wattle changes only its own name, not the catalogue.
    if (isopened() && !reregist(name)) return false;
    name_ = name;
    markchanged();
    return true;
}

// ---- temporary wattles ----------------------------------------------------------------------------

string_t wattle_t::gettempname() {
    string_t const stamp = date_t::gettimestamp();
    if (!haslivedb()) return string_t(strhdl_t::init("wattle!", 1, 0), stamp);
    string_t name(strhdl_t::init("tmp$", 1, 0), stamp);
    string_t const more = strhdl_t::init("$xxx", 1, 0);
    union_t data;
    while (getdbsref().findfirst(oid_t(name, getvt()), data).isnotnil()) name += more;
    return name;
}

bool wattle_t::maketemp(wattle_t & temp) {
    if (&temp == this || !isopened()) return false;
    // An open temp is finished with under its old name and database before either is replaced. A
    // temp set to autopurge is purged, another is closed, and a refusal stops here with both
    // unchanged.
    bool const let = temp.isopened() && temp.getautopurge() ? temp.purge() : temp.close();
    if (!let) return false;
    temp.name_ = gettempname();
    temp.dbase_ = dbase_;
    if (!temp.createwattle(getcreateinfo())) return false;
    // Set after the create because createwattle writes the attributes afresh with autoclose alone.
    temp.setautopurge(true);
    return true;
}

// ---- versions ---------------------------------------------------------------------------------------

std::uint32_t wattle_t::getverid() const noexcept { return isopened() ? curd_->getverid() : noindex; }

// A halving search over the half-open range from lo to hi. For ids 0, 2, 5 and a search for 5, mid
// 1 holds 2, so lo becomes 2, and mid 2 matches. Ids may have gaps after deletions, so an id is
// not an index.
std::uint32_t wattle_t::findverno(std::uint32_t verid) const {
    std::uint32_t lo = 0;
    std::uint32_t hi = hdr_.verct;
    while (lo < hi) {
        std::uint32_t const mid = lo + (hi - lo) / 2;
        std::uint32_t const at = getdir(mid).getverid();
        if (at == verid) return mid;
        if (at < verid)
            lo = mid + 1;
        else
            hi = mid;
    }
    return noindex;
}

std::uint32_t wattle_t::getverno(std::uint32_t verid) const { return isopened() ? findverno(verid) : noindex; }

std::uint32_t wattle_t::getverid(std::uint32_t verno) const {
    return isopened() && verno < hdr_.verct ? getdir(verno).getverid() : noindex;
}

std::uint32_t wattle_t::createversion(std::uint32_t verno) {
    // The last id cannot be raised from all ones: the next would wrap to 0 and break the
    // increasing order.
    if (!isopened() || verno >= hdr_.verct || hdr_.lastverid == allones) return noindex;
    makeroomfordirs();
    dbase_t & db = getdbsref();
    // The copy is made from the stored pages, so the current version's unwritten pages must reach
    // the database first. Other versions need no flush, as selectversion flushed them when they
    // were left.
    if (verno == hdr_.verno && !cache_.flush(*curd_, db)) return noindex;
    // Cloned into a local, so a failure leaves the version table, the count and the last id as
    // they were.
    watdir_t copy;
    if (!copy.clonefrom(getdirref(verno), db, hdr_.lastverid + 1)) return noindex;
    std::uint32_t const at = hdr_.verct;
    *static_cast<watdir_t *>(getrefaddrof(at)) = copy;
    ++hdr_.lastverid;
    ++hdr_.verct;
    pointcurd();
    markchanged();
    return at;
}

bool wattle_t::selectversion(std::uint32_t verno) {
    if (!isopened() || verno >= hdr_.verct) return false;
    if (verno == hdr_.verno) return true;
    dbase_t & db = getdbsref();
    // The version's page table is read before anything changes, so a
    // version whose table does not read is never made current.
    watdir_t & next = getdirref(verno);
    if (!next.isloaded() && !next.readpages(db)) return false;
    // The cache is flushed against the old directory, before curd_ moves, because its dirty pages
    // belong to that version.
    if (!cache_.flush(*curd_, db)) return false;
    hdr_.verno = verno;
    pointcurd();
    markchanged();
    // Each version has its own write counter, so the mark is taken from the new one. Writes just
    // made for the old version are covered by markchanged.
    metawrites_ = curd_->getinfo().nwrites;
    return true;
}

bool wattle_t::deleteversion(std::uint32_t verno) {
    if (!isopened() || verno >= hdr_.verct || verno == hdr_.verno) return false;
    watdir_t & gone = getdirref(verno);
    cache_.discard(gone);
    if (!gone.purgefrom(getdbsref())) return false;
    vector_t::removeat(verno, 1, false);
    // Entries above the removed one move down by one. With version 3 current, removing 1 makes the
    // same directory number 2, and pointcurd below finds it there.
    if (verno < hdr_.verno) --hdr_.verno;
    --hdr_.verct;
    makeroomfordirs();
    pointcurd();
    markchanged();
    return true;
}

std::uint32_t wattle_t::allocversion(std::uint32_t verid, std::uint32_t parent) {
    if (!isopened()) return noindex;
    // Ids grow along the vector.
    if (verid <= getdir(hdr_.verct - 1).getverid()) return noindex;
    makeroomfordirs();
    std::uint32_t const at = hdr_.verct;
    *static_cast<watdir_t *>(getrefaddrof(at)) = watdir_t(verid, parent);
    // The last id handed out can exceed the last id in the vector after a deletion. With 7 deleted
    // and 5 remaining, id 6 is accepted and lastverid stays 7; id 9 would raise it to 9, and
    // createversion would give 10.
    hdr_.lastverid = std::max(hdr_.lastverid, verid);
    ++hdr_.verct;
    pointcurd();
    markchanged();
    return at;
}

// The new copy becomes current and is committed at once, so later changes fall on it and the
// version before keeps its state for cancelupdates. On a closed wattle getverno gives all ones and
// createversion refuses.
bool wattle_t::beginupdates() {
    std::uint32_t const made = createversion(getverno());
    if (made == noindex || !selectversion(made)) return false;
    return commitupdates();
}

bool wattle_t::cancelupdates() {
    if (!isopened()) return false;
    std::uint32_t const cancelled = hdr_.verno;
    // The parent is looked up before anything is discarded, so a version whose parent no longer
    // exists is refused with its changes intact.
    std::uint32_t const parent = findverno(curd_->getparent());
    if (parent == noindex || parent == cancelled) return false;
    // The cancelled version's changes go unwritten.
    cache_.discard(*curd_);
    if (!selectversion(parent)) return false;
    // The index is still right because selecting a version moves no entries. The parent had to be
    // selected first, since deleteversion refuses the current version.
    return deleteversion(cancelled);
}

}  // namespace kvn
