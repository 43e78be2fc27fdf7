// The table: construction, the header and version table and their stored
// forms, registration in the catalogue, opening, creating, closing and
// purging, temporary names and the version primitives. Searching is in
// podtblsrc.cpp, splitting and merging in podtblspl.cpp, updates and the
// commit in podtblupd.cpp.
#include "pod/podtbl.h"

#include <algorithm>

#include "adt/text/adtpth.h"
#include "adt/time/adtdte.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "pod/poddbs.h"
#include "pod/podwrd.h"

namespace kvn {

namespace {

// All ones marks a location that names no cell: createtable compares the results of minallocate
// with it, and resetstate leaves it in rootvn. A spot_ of 0, by contrast, means that no header
// cell has been taken yet.
constexpr ucard_t nilspot = ~ucard_t(0);
// The least a version directory takes in the version table: five words, the
// slot block's location, an empty item list and the ten statistics words.
constexpr std::uint32_t leastdir = 5 * 4 + 8 + 4 + 10 * 4;

using podwrd::packword;
using podwrd::readword;

// The static object lets getinfo return a reference while the table is closed, when there is no
// current directory to refer to.
tbldir_t const & emptydir() {
    static tbldir_t const d;
    return d;
}

// A type number from data that a table can hold values of.
bool isstorable(typeid_t t, bool key) {
    // tid_none stands for values of any type and passes at once. For other numbers isvalid has to
    // come before lookup, because the number may come from a damaged file. A key type must also be
    // comparable, since the tree orders its keys.
    if (t == tid_none) return true;
    if (!curator_t::isvalid(t)) return false;
    curator_t const & c = curator_t::lookup(t);
    return c.serializable() && (!key || c.comparable());
}

}  // namespace

table_t const & table_t::sample() {
    static table_t const empty;
    return empty;
}

// ---- construction ----------------------------------------------------------------------

table_t::table_t() : spot_(0), userdata_(), hdr_{}, name_(), curdir_(nullptr), cache_(), changed_(false) {
    resetstate();
}

table_t::table_t(string_t const & name) : table_t() { name_ = name; }

table_t::table_t(string_t const & name, dbase_p const & db) : table_t(name) { dbase_ = db; }

table_t::table_t(string_t const & name, path_t const & folder, string_t const & filename, string_t const & dbasename,
                 string_t const & key)
    : table_t(name) {
    dbase_ = dbase_p(dbase_t(folder, filename, dbasename, key), true);
}

table_t::table_t(table_t const & other)
    : vector_t(other),
      dbase_(other.dbase_),
      spot_(other.spot_),
      userdata_(other.userdata_),
      hdr_(other.hdr_),
      name_(other.name_),
      curdir_(nullptr),
      cache_(other.cache_),
      changed_(other.changed_) {
    // The order matters: divorce first gives the copy its own directories, and pointcurdir then
    // finds the current one among them by hdr_.verno. Copying the other table's curdir_ would
    // leave this table writing through the other's directory.
    if (hasdata()) divorce();
    if (other.isopened()) pointcurdir();
}

table_t::table_t(table_t const & other, bool autoclose, bool autopurge) : table_t(other) {
    setattribute(attr_autoclose, autoclose);
    setattribute(attr_autopurge, autopurge);
}

table_t & table_t::operator=(table_t const & other) {
    if (this == &other) return *this;
    // This has to run before the base assignment, which replaces the directories that the cached
    // nodes are written through.
    if (isopened()) writeall(false);
    vector_t::operator=(other);
    if (hasdata()) divorce();
    dbase_ = other.dbase_;
    spot_ = other.spot_;
    userdata_ = other.userdata_;
    hdr_ = other.hdr_;
    name_ = other.name_;
    cache_ = other.cache_;
    changed_ = other.changed_;
    curdir_ = nullptr;
    if (other.isopened()) pointcurdir();
    return *this;
}

table_t::~table_t() {
    try {
        // The derived part of the object is already gone here, so purge and close run as table_t
        // defines them, and so do the hooks they call. A derived class that needs its own versions
        // must close or purge in its own destructor.
        if (isopened()) {
            if (getautopurge())
                purge();
            else if (getautoclose())
                close();
        }
    } catch (...) {
        // A destructor must not throw; the file keeps its last commit.
    }
}

bias_t table_t::comparewith(table_t const & other) const {
    bias_t const b = podwrd::comparedbases(dbase_, other.dbase_);
    return b.eq() ? getoid().comparewith(other.getoid()) : b;
}

// ---- what derived classes override ---------------------------------------------------------

bool table_t::haslivedb() const { return podwrd::islivedb(dbase_); }

dbase_t & table_t::getdbsref() { return const_cast<dbase_t &>(dbase_.getobj()); }

dbase_t const & table_t::getdbs() const { return dbase_.getobj(); }

bool table_t::findspot(tableoinfo_t const &, ucard_t & spot) {
    union_t data;
    pospos_t const at = getdbsref().findfirst(getoid(), data);
    // An entry whose data is not a ucard_t counts as not found, because the next line reads the
    // raw bytes as that type.
    if (at.isnil() || data.gettypeid() != tid_ucard) return false;
    spot = *static_cast<ucard_t const *>(data.getvalue().getdata());
    return true;
}

bool table_t::docommit() { return getdbsref().commitupdates(); }

bool table_t::deregist() {
    dbase_t & db = getdbsref();
    // The header keeps the catalogue version's id rather than its index, since indexes shift when
    // a version is deleted; getverno turns it back into an index. Selecting that version is a side
    // effect: it stays the database's current one after the call.
    std::uint32_t const v = db.getverno(hdr_.catverid);
    if (v == noindex || !db.selectversion(v) || !db.removekey(getoid())) KVN_RAISE(err_range);
    return true;
}

bool table_t::regist(ucard_t const & spot) {
    dbase_t & db = getdbsref();
    std::uint32_t const v = db.getverno(hdr_.catverid);
    // The insert replaces an existing entry, so the same call enters a new table and records a
    // header that has moved to another cell.
    if (v == noindex || !db.selectversion(v) || !db.insert(getoid(), rvalue_t(spot), true)) KVN_RAISE(err_range);
    return true;
}

bool table_t::reregist(string_t const & name) {
    dbase_t & db = getdbsref();
    std::uint32_t const v = db.getverno(hdr_.catverid);
    if (v == noindex || !db.selectversion(v)) return false;
    oid_t const moved(name, getvt());
    // The new name is entered before the old one goes, so the table is never without an entry.
    // Without replace, a name already taken makes the insert fail and nothing has changed; if the
    // old entry then cannot be removed, the new one is withdrawn.
    if (!db.insert(moved, rvalue_t(spot_), false)) return false;
    if (db.removekey(getoid())) return true;
    db.removekey(moved);
    return false;
}

bool table_t::packextra(packetbuf_t &, bool append) const { return append; }

bool table_t::unpackextra(packetbuf_t const &, std::uint32_t &) { return true; }

// ---- small readings ------------------------------------------------------------------------

void table_t::chkisopened() const {
    if (!isopened()) KVN_RAISE(err_notopen);
}

void table_t::chknotopened() const {
    if (isopened()) KVN_RAISE(err_inuse);
}

void table_t::setdbase(dbase_p const & db) {
    chknotopened();
    dbase_ = db;
}

std::uint32_t table_t::getdbaseid() const { return haslivedb() ? getdbs().getdbaseid() : noindex; }

seqorder_t table_t::getseqorder() const noexcept {
    // Newest-first wins if both bits are set, and a table with neither bit keeps one value for a
    // key.
    if (getattribute(attr_newestfirst)) return seq_newestfirst;
    if (getattribute(attr_newestlast)) return seq_newestlast;
    return seq_unique;
}

void table_t::setattribute(std::uint32_t mask, bool on) {
    hdr_.attributes = on ? (hdr_.attributes | mask) : (hdr_.attributes & ~mask);
    markchanged();
}

void table_t::setuserdata(union_t const & data) {
    userdata_ = data;
    markchanged();
}

tablecinfo_t table_t::getcreateinfo() const {
    tablecinfo_t ci;
    ci.rankadd = hdr_.rank;
    ci.cacheadd = hdr_.bufct;
    ci.sharemode = 0;
    ci.nodetid = hdr_.nodetid;
    ci.keyorder = getsortorder();
    ci.valueorder = getseqorder();
    return ci;
}

tableinfo_t const & table_t::getinfo() const { return isopened() ? curdir_->getinfo() : emptydir().getinfo(); }

tableinfo_t & table_t::getinforef() {
    chkisopened();
    return curdir_->getinforef();
}

bool table_t::isbadhdr() const {
    // A header from a file must pass this before its numbers are used. For instance, a verct of 0
    // would make the upper bound verct - 1 in readvtable wrap around, and a verno not below verct
    // would name no directory.
    return hdr_.bufct < tablecinfo_t::minbufct || hdr_.rank < tablecinfo_t::minrank || hdr_.rank == 0xFFFFFFFFu ||
           !isnodetid(hdr_.nodetid) || !isstorable(hdr_.keytid, true) || !isstorable(hdr_.datatid, false) ||
           hdr_.verct == 0 || hdr_.verno >= hdr_.verct;
}

// ---- dls items ---------------------------------------------------------------------------

bool table_t::hasdls(std::uint32_t k) const { return isopened() && curdir_->hasdls(k); }

union_t table_t::getdlsitem(std::uint32_t k) const {
    chkisopened();
    return curdir_->getdlsitem(k);
}

bool table_t::getdlsvalue(std::uint32_t k, lvalue_t const & value) const {
    chkisopened();
    return curdir_->getdlsvalue(k, value);
}

void table_t::setdlsitem(std::uint32_t k, union_t const & item) {
    chkisopened();
    curdir_->setdlsitem(k, item);
    markchanged();
}

void table_t::setdlsvalue(std::uint32_t k, rvalue_t const & value) {
    chkisopened();
    curdir_->setdlsvalue(k, value);
    markchanged();
}

// ---- versions: the directory vector ---------------------------------------------------------

tbldir_t const & table_t::getdir(std::uint32_t verno) const {
    // The bound is verct, not the length of the vector, which also holds spare directories. A
    // table just created has 31 elements but one version, so index 1 is refused.
    if (verno >= hdr_.verct) KVN_RAISE(err_index);
    return *static_cast<tbldir_t const *>(getaddrof(verno));
}

tbldir_t & table_t::getdirref(std::uint32_t verno) {
    if (verno >= hdr_.verct) KVN_RAISE(err_index);
    return *static_cast<tbldir_t *>(getrefaddrof(verno));
}

tbldir_t const & table_t::getcurdir() const {
    chkisopened();
    return *curdir_;
}

// curdir_ is a plain pointer into the vector's storage, so it must be set again after whatever may
// move or shift the directories. It also serves as the open flag: null means closed.
void table_t::pointcurdir() { curdir_ = hdr_.verno < hdr_.verct ? &getdirref(hdr_.verno) : nullptr; }

void table_t::makeroomfordirs() {
    std::uint32_t const room = hasdata() ? vector_t::getcount() : 0;
    // At least five directories stay spare, so a caller can fill the slot at verct without growing
    // the vector. With 31 elements, 26 versions still pass, while 27 leave four spare and grow the
    // vector to max(62, 32) = 62. A table opened with 3 versions has 3 elements and grows to
    // max(6, 8) = 8.
    if (room >= hdr_.verct && room - hdr_.verct >= mindirspare) return;
    std::uint32_t const grown = std::max(room * 2, hdr_.verct + mindirspare);
    if (!hasdata())
        vector_t::create(0, grown - 1, tid_tbldir);
    else
        vector_t::setcount(grown);
    // Growing the vector may have moved the directories, so the pointer is derived again. While
    // the table is closed it stays null.
    if (curdir_ != nullptr) pointcurdir();
}

std::uint32_t table_t::findverno(std::uint32_t verid) const {
    std::uint32_t lo = 0;
    std::uint32_t hi = hdr_.verct;
    // The search needs ids that rise along the vector. With ids 1, 4 and 9, looking for 5 reads 4
    // at index 1 and sets lo to 2, then reads 9 and sets hi to 2, which ends the loop with
    // noindex.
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

std::uint32_t table_t::getverno(std::uint32_t verid) const { return isopened() ? findverno(verid) : noindex; }

std::uint32_t table_t::getverid(std::uint32_t verno) const {
    return isopened() && verno < hdr_.verct ? getdir(verno).getverid() : noindex;
}

std::uint32_t table_t::allocversion(std::uint32_t verid, std::uint32_t parentid) {
    if (!isopened()) return noindex;
    makeroomfordirs();
    std::uint32_t const at = hdr_.verct;
    tbldir_t & made = *static_cast<tbldir_t *>(getrefaddrof(at));
    made = tbldir_t(verid, parentid);
    // The new version holds an empty tree, its root written, so that it can
    // be selected and filled.
    dbase_t & db = getdbsref();
    pos_t const root = made.map(db);
    tblnode_p node = cache_.makenode(hdr_.nodetid, hdr_.rank);
    node->setrootleaf(true, true);
    node->setvnode(root);
    node->validate();
    // The root goes out through the new directory itself, because the member writenode would write
    // into the current version. verct has not been raised yet, so on failure it is enough to
    // release the nodes and blank the slot, which is then spare again.
    if (!made.writenode(hdr_.keytid, hdr_.datatid, *node, db)) {
        made.purgefrom(db);
        made = tbldir_t();
        return noindex;
    }
    // The last id handed out must not fall below any id in use. With verseq 7 and verid 12 it
    // becomes 12, so the next createversion hands out 13.
    hdr_.verseq = std::max(hdr_.verseq + 1, verid);
    ++hdr_.verct;
    pointcurdir();
    markchanged();
    return at;
}

std::uint32_t table_t::createversion(std::uint32_t verno) {
    // An exhausted id counter is refused, since verseq + 1 would wrap to 0 and break the rising
    // order of the ids.
    if (!isopened() || verno >= hdr_.verct || hdr_.verseq == noindex) return noindex;
    makeroomfordirs();
    dbase_t & db = getdbsref();
    // Changes to the current version may still be in the cache. They must reach its directory
    // first, or the clone would be made from older nodes.
    if (verno == hdr_.verno && !cache_.writeback(*curdir_, db)) return noindex;
    std::uint32_t const at = hdr_.verct;
    tbldir_t copy;
    // The clone is built in a local directory and put into the vector after it has succeeded. A
    // failure therefore leaves verct, verseq and the slot at verct as they were.
    if (!copy.clonefrom(getdirref(verno), db, hdr_.verseq + 1)) return noindex;
    *static_cast<tbldir_t *>(getrefaddrof(at)) = copy;
    ++hdr_.verseq;
    ++hdr_.verct;
    pointcurdir();
    markchanged();
    return at;
}

bool table_t::selectversion(std::uint32_t verno) {
    if (!isopened() || verno >= hdr_.verct) return false;
    if (verno == hdr_.verno) return true;
    dbase_t & db = getdbsref();
    // The cached nodes belong to the old version's directory, so they must be written while
    // curdir_ still points to it. If that fails, the old version stays current.
    if (!cache_.flush(*curdir_, db)) return false;
    tbldir_t & next = getdirref(verno);
    hdr_.verno = verno;
    // The header repeats the current version's root, and opentable refuses a table where the two
    // differ, so both must change together.
    hdr_.rootvn = next.getroot().getascard();
    pointcurdir();
    markchanged();
    // Opening reads the node slots of the current version alone; those of another version are read
    // here when it is first selected.
    if (!next.isloaded() && !next.readinodes(db)) return false;
    return cache_.oinit(hdr_.rank, cache_.gettypes(), next.getroot(), db, next);
}

bool table_t::deleteversion(std::uint32_t verno) {
    // The current version is refused because curdir_ and the cached nodes depend on it.
    if (!isopened() || verno >= hdr_.verct || verno == hdr_.verno) return false;
    if (!getdirref(verno).purgefrom(getdbsref())) return false;
    vector_t::removeat(verno, 1, false);
    // Directories behind the removed one move down by one place. With four versions and index 3
    // current, deleting index 1 makes the same version index 2 of three.
    if (verno < hdr_.verno) --hdr_.verno;
    --hdr_.verct;
    // The spare directories are topped up after the removal, and pointcurdir follows because both
    // steps can move the directories.
    makeroomfordirs();
    pointcurdir();
    markchanged();
    return true;
}

// ---- node plumbing -------------------------------------------------------------------------

tblnode_t & table_t::rootnode() {
    tblnode_t & root = cache_.getrootref();
    // A root that did not read (a version selected whose root is damaged)
    // holds nothing to work on, and nothing may be written over it.
    if (!root.isvalid()) KVN_RAISE(err_range);
    return root;
}

tblnode_t & table_t::assign(pos_t const & pos, bool fresh) { return cache_.assign(pos, fresh, getdbsref(), *curdir_); }

tblnode_t & table_t::loadnode(pos_t const & pos) {
    // The position may come from a link in a damaged node or from a stale cursor, so the directory
    // has to accept it before a buffer is given to it.
    if (!curdir_->isvalid(pos)) KVN_RAISE(err_position);
    tblnode_t & node = assign(pos, false);
    // A valid buffer already holds this node, perhaps with changes not yet written; reading it
    // again would lose them.
    if (!node.isvalid()) {
        if (!readnode(node)) KVN_RAISE(err_range);
        // Only index 0 is a root: a node that says otherwise would take the
        // limits of the other kind.
        if (node.isroot() != (pos.getoffset() == 0)) {
            // The buffer stays assigned to this position, so it must not look valid, or the next
            // call would return the rejected node without reading it.
            node.invalidate();
            KVN_RAISE(err_range);
        }
        node.validate();
        // A node just read equals its stored form, and marking it clean keeps the cache from
        // writing it back needlessly.
        node.makeclean();
    }
    return node;
}

pos_t table_t::allocvnode() {
    markchanged();
    return curdir_->map(getdbsref());
}

void table_t::deallocvnode(pos_t const & pos) {
    markchanged();
    curdir_->unmap(pos, getdbsref());
}

bool table_t::readnode(tblnode_t & node) { return curdir_->readnode(hdr_.keytid, hdr_.datatid, node, getdbsref()); }

bool table_t::writenode(tblnode_t & node) {
    markchanged();
    return curdir_->writenode(hdr_.keytid, hdr_.datatid, node, getdbsref());
}

bool table_t::readinodes(std::uint32_t verno) { return getdirref(verno).readinodes(getdbsref()); }

bool table_t::writeinodes(std::uint32_t verno) { return getdirref(verno).writeinodes(getdbsref()); }

std::uint32_t table_t::levelbound() const {
    // Every leaf lies at the depth the statistics keep: a descent from the
    // root takes one step less, and a longer one runs in a loop.
    tableinfo_t const & info = curdir_->getinfo();
    // A depth of 3 allows two steps down, while a depth of 0 or 1 allows none. The depth comes
    // from the file and may be wrong, so the directory's own count of used nodes caps it.
    return std::min(std::max<std::uint32_t>(info.depth, 1) - 1, curdir_->getused());
}

// ---- the header's stored form -----------------------------------------------------------------

bool table_t::packheader(packetbuf_t & packet) const {
    // Packing goes into a buffer of its own, so a failure part way leaves the caller's packet
    // untouched.
    packetbuf_t out(packet.getorder(), true);
    // The top byte carries the form of the header and the low 24 bits the attributes. An
    // increasing table with autoclose has the bits 4 + 8 = 12, stored as 0x0100000C.
    std::uint32_t const attrs = (hdr_.attributes & attr_stored) | (hdrversion << 24);
    if (!packword(out, hdr_.rank) || !out.packfrom(rvalue_t(hdr_.vtablespot), true) || !packword(out, hdr_.bufct) ||
        !out.packfrom(rvalue_t(hdr_.rootvn), true) || !packword(out, attrs) || !packword(out, hdr_.verct) ||
        !packword(out, hdr_.verno) || !packword(out, hdr_.catverid) || !packword(out, hdr_.verseq) ||
        !out.packfrom(rvalue_t(hdr_.nodetid), true) || !out.packfrom(rvalue_t(hdr_.keytid), true) ||
        !out.packfrom(rvalue_t(hdr_.datatid), true))
        return false;
    // The fixed part has a known size: seven words make 28 bytes, the two locations 16 and the
    // three type numbers 12, together 56. A field added above without a change to calchdrsize
    // makes every header write fail here.
    if (out.getsize() != calchdrsize(hdrversion)) return false;
    if (!out.packfrom(rvalue_t(userdata_), true) || !out.packfrom(rvalue_t(name_), true) || !packextra(out, true))
        return false;
    packet.injectbuf(out, false);
    return true;
}

bool table_t::unpackheader(packetbuf_t const & packet) {
    // The fields are read into locals and taken over at the end, so a packet that breaks off does
    // not leave a half-filled header behind.
    tblhdr_t h{};
    std::uint32_t pos = 0;
    std::uint32_t attrs = 0;
    if (!readword(packet, pos, h.rank) || !packet.unpackinto(lvalue_t(h.vtablespot), pos) ||
        !readword(packet, pos, h.bufct) || !packet.unpackinto(lvalue_t(h.rootvn), pos) ||
        !readword(packet, pos, attrs) || !readword(packet, pos, h.verct) || !readword(packet, pos, h.verno) ||
        !readword(packet, pos, h.catverid) || !readword(packet, pos, h.verseq) ||
        !packet.unpackinto(lvalue_t(h.nodetid), pos))
        return false;
    std::uint32_t const version = attrs >> 24;
    // A header of a later form than this system writes would be misread.
    if (version > hdrversion) return false;
    // A header of form 0 has no key and data types. They stay 0 from the initialisation, which
    // means keys and data of any type.
    if (version == 1 && (!packet.unpackinto(lvalue_t(h.keytid), pos) || !packet.unpackinto(lvalue_t(h.datatid), pos)))
        return false;
    h.attributes = attrs & attr_stored;
    union_t data;
    string_t name;
    if (!podwrd::readheadtail(packet, pos, data, name, [&] { return unpackextra(packet, pos); })) return false;
    hdr_ = h;
    userdata_ = data;
    // An empty stored name does not displace the name the table was opened under.
    if (!name.isempty()) name_ = name;
    return true;
}

bool table_t::readheader(ucard_t const & spot) {
    dbase_t & db = getdbsref();
    packetbuf_t packet(db.getinputbo(), true);
    if (!tbldir_t::readwhole(db, spot, packet)) return false;
    // The header has already replaced hdr_ when isbadhdr looks at it. A caller that gets false
    // must therefore reset the table, as opentable does.
    return unpackheader(packet) && !isbadhdr();
}

void table_t::settablespot(ucard_t const & spot) {
    if (spot == spot_) return;
    spot_ = spot;
    regist(spot);
}

ucard_t table_t::makeroom(ucard_t const & location, std::uint32_t size) {
    return tbldir_t::makeroom(getdbsref(), location, size);
}

bool table_t::writeheader() {
    dbase_t & db = getdbsref();
    packetbuf_t packet(db.getoutputbo(), true);
    if (!packheader(packet)) return false;
    // writewhole may put the packet into another cell and reports it through location. The
    // catalogue entry has to follow, as findspot starts from it at the next open.
    ucard_t location = spot_;
    bool const written = tbldir_t::writewhole(db, location, packet);
    if (location != spot_) settablespot(location);
    return written;
}

// ---- the version table --------------------------------------------------------------------

bool table_t::readvtable() {
    dbase_t & db = getdbsref();
    packetbuf_t packet(db.getinputbo(), true);
    if (!tbldir_t::readwhole(db, hdr_.vtablespot, packet)) return false;
    // A directory takes at least 20 + 8 + 4 + 40 = 72 bytes, so a packet of 720 bytes can hold no
    // more than 10 versions. Checking this first keeps a damaged count from sizing the vector, and
    // the 64-bit product cannot wrap.
    if (std::uint64_t(hdr_.verct) * leastdir > packet.getsize()) return false;
    vector_t::destroy();
    vector_t::create(0, hdr_.verct - 1, tid_tbldir);
    std::uint32_t pos = 0;
    for (std::uint32_t i = 0; i < hdr_.verct; ++i) {
        tbldir_t & d = *static_cast<tbldir_t *>(getrefaddrof(i));
        try {
            if (!d.unpackfrom(packet, pos)) return false;
        } catch (error_t const &) {
            return false;
        }
        // Version ids grow along the vector, and none is above the last one
        // handed out: searches by id halve the vector.
        if (d.getverid() > hdr_.verseq) return false;
        if (i > 0 && getdir(i - 1).getverid() >= d.getverid()) return false;
    }
    return true;
}

bool table_t::writevtable() {
    dbase_t & db = getdbsref();
    // The slot blocks go out before the directories are packed, because writing a block can move
    // it and each directory stores its block's location.
    for (std::uint32_t i = 0; i < hdr_.verct; ++i)
        if (!writeinodes(i)) return false;
    packetbuf_t packet(db.getoutputbo(), true);
    for (std::uint32_t i = 0; i < hdr_.verct; ++i)
        if (!getdir(i).packinto(packet)) return false;
    ucard_t location = hdr_.vtablespot;
    bool const written = tbldir_t::writewhole(db, location, packet);
    hdr_.vtablespot = location;
    return written;
}

bool table_t::writemetadata() {
    bool slots = false;
    // Slots are checked apart from changed_, since the cache writes nodes through the directory
    // and so can alter slots without calling markchanged.
    for (std::uint32_t i = 0; i < hdr_.verct && !slots; ++i) slots = getdir(i).areinodesdirty();
    if (!changed_ && !slots) return true;
    if (!getdbsref().hasworkspace(true)) return true;
    // The version table must come first: it may move to another cell, and the header stores that
    // cell in vtablespot. If either write fails, changed_ stays set and the next call tries again.
    if (!writevtable() || !writeheader()) return false;
    changed_ = false;
    return true;
}

bool table_t::writedirty() { return cache_.writeback(*curdir_, getdbsref()); }

bool table_t::writeall(bool commit) {
    if (!isopened()) return false;
    // Nodes are written before the metadata because writing them changes the slots that the
    // metadata records. A commit follows when both have succeeded.
    if (!writedirty() || !writemetadata()) return false;
    return !commit || docommit();
}

// ---- opening and creating ---------------------------------------------------------------------

void table_t::prepcache() { cache_.populate(hdr_.rank, hdr_.bufct); }

void table_t::resetstate() {
    // The name and the database handle are left alone, so the same object can be opened or created
    // again after a close or a failure.
    userdata_.destroy();
    spot_ = 0;
    hdr_ = tblhdr_t{};
    hdr_.rootvn = nilspot;
    curdir_ = nullptr;
    vector_t::destroy();
    cache_.clear();
    changed_ = false;
}

bool table_t::opentable(tableoinfo_t const & oinfo) {
    if (hasbadname() || isopened() || !haslivedb()) return false;
    // Everything read here comes from the file: whatever it holds, the
    // open answers false and leaves the table closed.
    try {
        ucard_t spot = 0;
        if (!findspot(oinfo, spot) || !readheader(spot)) {
            resetstate();
            return false;
        }
        spot_ = spot;
        // A table of a catalogue is entered under one of its versions.
        if (&getdbsref() != this && getdbsref().getverno(hdr_.catverid) == noindex) {
            resetstate();
            return false;
        }
        // A requested ring size takes the place of the stored one before prepcache fills the
        // cache. It does not count as a change, so by itself it causes no header write.
        if (oinfo.cachereq != 0) hdr_.bufct = oinfo.getbufct(hdr_.bufct);
        if (!readvtable()) {
            resetstate();
            return false;
        }
        tbldir_t & cur = getdirref(hdr_.verno);
        dbase_t & db = getdbsref();
        // The root recorded in the header must be the one in the current directory; a mismatch
        // shows that the two packets do not belong together.
        if (hdr_.rootvn != cur.getroot().getascard() || !cur.readinodes(db)) {
            resetstate();
            return false;
        }
        // From here on isopened answers true, so a failure further down has to reset the table
        // before returning.
        curdir_ = &cur;
        tbntids_t const types{hdr_.nodetid, hdr_.keytid, hdr_.datatid};
        if (!cache_.oinit(hdr_.rank, types, cur.getroot(), db, cur)) {
            resetstate();
            return false;
        }
        prepcache();
        changed_ = false;
        return true;
    } catch (error_t const &) {
        resetstate();
        return false;
    }
}

void table_t::abortcreate() {
    dbase_t & db = getdbsref();
    try {
        // Creation can stop at different points, so each step checks what exists: curdir_ is null
        // until the first directory is in use, and spot_ is 0 until a header cell is known. If the
        // table was not yet in the catalogue, deregist raises, and the handler lets the cells be
        // released all the same.
        if (curdir_ != nullptr) curdir_->purgefrom(db);
        if (spot_ != 0) deregist();
    } catch (error_t const &) {
        // The cells below still go; the create answers false either way.
    }
    for (ucard_t cell : {spot_, hdr_.vtablespot})
        if (podwrd::holdscell(db, cell)) db.deallocate(cell);
    resetstate();
}

bool table_t::createtable(tablecinfo_t const & cinfo, typeid_t keytid, typeid_t datatid) {
    if (isbadci(cinfo) || hasbadname() || isopened() || !haslivedb()) return false;
    if (!isstorable(keytid, true) || !isstorable(datatid, false)) return false;
    dbase_t & db = getdbsref();
    if (!db.hasworkspace(true)) return false;
    hdr_ = tblhdr_t{};
    hdr_.nodetid = cinfo.getnodetid();
    hdr_.verct = 1;
    hdr_.rank = cinfo.getrank();
    hdr_.bufct = cinfo.getbufct();
    hdr_.keytid = keytid;
    hdr_.datatid = datatid;
    if (cinfo.keyorder == 1) hdr_.attributes |= attr_increasing;
    seqorder_t const seq = cinfo.getseqorder();
    if (seq == seq_newestfirst) hdr_.attributes |= attr_newestfirst;
    if (seq == seq_newestlast) hdr_.attributes |= attr_newestlast;
    try {
        vector_t::create(0, firstdirs - 1, tid_tbldir);
        // A database without a current version answers noindex, as one that is still closed does;
        // the id 0 is stored then.
        hdr_.catverid = db.getverid() == noindex ? 0 : db.getverid();
        ucard_t const header = db.minallocate();
        hdr_.vtablespot = db.minallocate();
        if (header == nilspot || hdr_.vtablespot == nilspot) {
            // The cell is noted without settablespot, so abortcreate can release it and nothing is
            // entered in the catalogue.
            if (header != nilspot) spot_ = header;
            abortcreate();
            return false;
        }
        settablespot(header);
        pointcurdir();
        // The first node mapped in the fresh directory becomes the root. loadnode relies on this,
        // as it accepts a root at offset 0 and nowhere else.
        pos_t const root = curdir_->map(db);
        hdr_.rootvn = root.getascard();
        cache_.cinit(hdr_.rank, tbntids_t{hdr_.nodetid, hdr_.keytid, hdr_.datatid}, root);
        // This must be set before writemetadata, which may otherwise find nothing to do and leave
        // the version table and header unwritten.
        changed_ = true;
        if (!writenode(cache_.getrootref()) || !writemetadata()) {
            abortcreate();
            return false;
        }
        prepcache();
        return true;
    } catch (error_t const &) {
        abortcreate();
        // Unlike opentable, which answers false, a create passes the error on once everything it
        // made has been released.
        throw;
    }
}

bool table_t::createtable(tablecinfo_t const & dbcinfo, tablecinfo_t const & cinfo, typeid_t keytid, typeid_t datatid) {
    // What the table's create would refuse is refused before a database
    // is made for it.
    if (isbadci(cinfo) || hasbadname() || isopened() || dbase_.isnil()) return false;
    if (!isstorable(keytid, true) || !isstorable(datatid, false)) return false;
    dbase_t & db = getdbsref();
    // A database cannot be created to hold itself, so a table that is its own catalogue is refused
    // here.
    if (&db == this || db.createdbase(dbcinfo) == dbase_t::noid) return false;
    // The database made here goes again when the table cannot be made.
    return podwrd::createindbase(db, [&] { return createtable(cinfo, keytid, datatid); });
}

// ---- closing, purging, renaming -----------------------------------------------------------------

bool table_t::closetable() {
    if (!isopened()) return true;
    if (!writeall(getautoclose())) return false;
    resetstate();
    return true;
}

bool table_t::purgetable() {
    if (!isopened()) return false;
    dbase_t & db = getdbsref();
    while (hdr_.verct > 1) {
        // The current version cannot be deleted, so the loop drops index 0, or index 1 when the
        // current one is at 0. With three versions and index 1 current, it drops 0, the current
        // one becomes 0, and it then drops 1.
        std::uint32_t const drop = hdr_.verno == 0 ? 1 : 0;
        if (!deleteversion(drop)) return false;
    }
    // Dirty nodes are thrown away first, so that none is written later into a tree that has been
    // released.
    cache_.discard(*curdir_);
    if (!curdir_->purgefrom(db)) return false;
    deregist();
    for (ucard_t cell : {spot_, hdr_.vtablespot})
        if (podwrd::holdscell(db, cell)) db.deallocate(cell);
    resetstate();
    return true;
}

bool table_t::renametable(string_t const & name) {
    if (name.isempty()) return false;
    // reregist finds the old entry through name_, so the member changes after it succeeds. The
    // header stores the name as well, hence the change mark; a closed table is renamed in memory
    // alone.
    if (isopened() && !reregist(name)) return false;
    name_ = name;
    if (isopened()) markchanged();
    return true;
}

// ---- temporary names --------------------------------------------------------------------------

bool table_t::finduname(typeid_t tid, string_t & name) {
    dbase_t & db = getdbsref();
    union_t data;
    return db.findfirst(oid_t(name, tid), data).isnotnil();
}

string_t table_t::gettempname() {
    string_t const stamp = date_t::gettimestamp();
    if (!haslivedb()) return string_t(strhdl_t::init("tbl", 1, 0), stamp);
    string_t name(strhdl_t::init("tmp$", 1, 0), stamp);
    // The suffix is added until the catalogue has no such entry. For a stamp S the names tried are
    // tmp$S, tmp$S$xxx, tmp$S$xxx$xxx and so on.
    string_t const more = strhdl_t::init("$xxx", 1, 0);
    while (finduname(getvt(), name)) name += more;
    return name;
}

}  // namespace kvn
