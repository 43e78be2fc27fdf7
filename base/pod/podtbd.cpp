// The node directory: node indexes and their cells, single nodes read and
// written through the database, the slot block, whole versions purged and
// copied, and the directory's own stored form.
#include "pod/podtbd.h"

#include <vector>

#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "pod/poddbs.h"
#include "pod/podwrd.h"

namespace kvn {

namespace {

// Must equal the packed size of one ucard_t, since packinodes writes the slots as ucard_t values
// and unpackinodes multiplies the used count by this figure to judge whether a block is long
// enough.
constexpr std::uint32_t slotbytes = 8;
// The ceiling for the used count: several places size the slot vector as used_ + 1, which would
// wrap to 0 at this value.
constexpr std::uint32_t allones = 0xFFFFFFFFu;

using podwrd::packword;
using podwrd::readword;

}  // namespace

tbldir_t const & tbldir_t::sample() {
    static tbldir_t const empty;
    return empty;
}

tbldir_t::tbldir_t() : tbldir_t(0, 0) {}

tbldir_t::tbldir_t(std::uint32_t verid, std::uint32_t parent)
    : verid_(verid),
      attrs_(0),
      parent_(parent),
      freehead_(0),
      used_(0),
      slotblock_(0),
      dls_(),
      info_(),
      inodesdirty_(false) {
    // makedls adds dlsbase itself, so passing dlsbase gives 3 + 3 = 6 items.
    makedls(dlsbase);
    initstats();
}

tbldir_t::~tbldir_t() = default;

void tbldir_t::chkisvalid(pos_t const & p) const {
    if (!isvalid(p)) KVN_RAISE(err_position);
}

// ---- slots ---------------------------------------------------------------------------

ucard_t tbldir_t::slotat(std::uint32_t i) const { return *static_cast<ucard_t const *>(getaddrof(i)); }

// The write path that marks the slot block as needing storage. Code that fills slots through
// getrefaddrof directly has to set inodesdirty_ itself, as unpackinodes and clonefrom do.
void tbldir_t::setslot(std::uint32_t i, ucard_t const & value) {
    *static_cast<ucard_t *>(getrefaddrof(i)) = value;
    inodesdirty_ = true;
}

// Zero is handled apart because create takes the last index, n - 1, which would wrap for n = 0.
// Dropping to 0 and then growing is how callers get a vector with no old slot values in it.
void tbldir_t::setslotct(std::uint32_t n) {
    if (n == getslotct()) return;
    if (n == 0) {
        vector_t::destroy();
    } else if (!hasdata()) {
        vector_t::create(0, n - 1, tid_ucard);
    } else {
        vector_t::setcount(n);
    }
}

// An index can be handed out while the slots are not loaded, since used_ comes from the
// directory's own form. Such a vnode passes the check and yields nilspot, which readwhole and
// writenode turn into a plain false.
ucard_t tbldir_t::query(pos_t const & vnode) const {
    chkisvalid(vnode);
    if (vnode.getoffset() >= getslotct()) return nilspot;
    return slotat(vnode.getoffset());
}

// With freehead_ 3, slot 3 holding 5 and slot 5 holding 0, the walk visits 3 and 5 and succeeds.
// The seen marks stop a list that loops back on itself, which would otherwise run forever.
bool tbldir_t::freelistok() const {
    std::vector<bool> seen(used_, false);
    for (std::uint32_t at = freehead_; at != 0;) {
        if (at >= used_ || at >= getslotct() || seen[at]) return false;
        seen[at] = true;
        ucard_t const next = slotat(at);
        // A link is a 32-bit index kept in a 64-bit slot, so high bits set mean the slot holds
        // something other than a link; truncating it would follow a wrong index.
        if ((next >> 32) != 0) return false;
        at = std::uint32_t(next);
    }
    return true;
}

// ---- node indexes ----------------------------------------------------------------------

pos_t tbldir_t::map(dbase_t & db) {
    std::uint32_t const slots = getslotct();
    if (slots == 0) {
        // The vector is grown before an index is chosen, so the slot exists when setslot writes
        // it. With 32 slots and 28 used, 4 spare is below 5 and the vector grows to 65; with 27
        // used it stays.
        setslotct(firstslots);
    } else if (slots - used_ < minspare) {
        // The largest count that passes is 2147483647, which doubles to 4294967295 and still fits
        // in 32 bits.
        if (slots > (allones - 1) / 2) KVN_RAISE(err_noroom);
        setslotct(2 * slots + 1);
    }
    std::uint32_t index;
    // Released indexes are reused first, the latest released first. With six indexes used,
    // unmapping 2 and then 3 leaves freehead_ 3, slot 3 holding 2 and slot 2 holding 0, so the
    // next two calls give 3 and then 2.
    if (freehead_ != 0) {
        index = freehead_;
        freehead_ = std::uint32_t(slotat(index));
    } else {
        if (used_ == allones) KVN_RAISE(err_noroom);
        index = used_++;
    }
    setslot(index, db.minallocate());
    return makevnode(verid_, index);
}

void tbldir_t::unmap(pos_t const & vnode, dbase_t & db) {
    chkisvalid(vnode);
    std::uint32_t const index = vnode.getoffset();
    // Copied before the slot is overwritten with 0 or a link, as the cell is freed last.
    ucard_t cell = slotat(index);
    // The index dropped here is a live one, so the free list stays entirely below used_, which
    // freelistok demands.
    if (index + 1 == used_) {
        --used_;
        setslot(index, 0);
    } else {
        setslot(index, ucard_t(freehead_));
        freehead_ = index;
    }
    if (podwrd::holdscell(db, cell)) db.deallocate(cell);
}

// ---- packets ------------------------------------------------------------------------------

ucard_t tbldir_t::makeroom(dbase_t & db, ucard_t const & location, std::uint32_t size) {
    bool const held = podwrd::holdscell(db, location);
    // A cell written since the last commit belongs to no committed state and can be resized in
    // place. The resize may still move it, so the caller must store the location returned.
    if (held && db.getwksp().isfresh(location)) {
        ucard_t moved = location;
        if (!db.reallocate(moved, size, true)) return nilspot;
        return moved;
    }
    // Allocation comes before the old cell is freed, so a failure here leaves the old cell and the
    // caller's location intact.
    ucard_t const fresh = db.allocate(size);
    if (fresh == nilspot) return nilspot;
    if (held) {
        // The committed state keeps the old cell until the next commit; the
        // heap hands it out again only after that.
        ucard_t old = location;
        db.deallocate(old);
    }
    return fresh;
}

bool tbldir_t::writewhole(dbase_t & db, ucard_t & location, packetbuf_t & packet) {
    std::uint32_t const size = packet.getsize();
    ucard_t const cell = makeroom(db, location, size);
    if (cell == nilspot) return false;
    // Set before the write because the old cell may already be freed; keeping the old location
    // after a failed write would point at a released cell.
    location = cell;
    std::uint32_t length = size;
    return db.writepacket(spoff_t(cell, 0), packet, length) && length == size;
}

bool tbldir_t::readwhole(dbase_t & db, ucard_t const & location, packetbuf_t & packet) {
    if (location == nilspot || location == 0) return false;
    std::uint32_t const size = db.getsizeof(location);
    if (size == 0) return false;
    std::uint32_t length = size;
    return db.readpacket(spoff_t(location, 0), packet, length) && length == size;
}

// ---- nodes ----------------------------------------------------------------------------------

bool tbldir_t::writenode(typeid_t keytype, typeid_t datatype, tblnode_t & node, dbase_t & db) {
    if (query(node.getvnode()) == nilspot) return false;
    std::uint32_t const index = node.getvnode().getoffset();
    if (!node.isdirty()) return true;
    if (!db.hasworkspace(true)) {
        node.makeclean();
        return true;
    }
    packetbuf_t packet(db.getoutputbo(), true);
    if (!node.packinto(keytype, datatype, packet)) return false;
    ucard_t location = slotat(index);
    bool const written = writewhole(db, location, packet);
    // Recorded even when the write failed, for the same reason. A rewrite in place leaves the slot
    // equal, so the slot block is not marked dirty for nothing.
    if (location != slotat(index)) setslot(index, location);
    if (!written) return false;
    info_.times.setmodifiednow();
    info_.nwrites += 1;
    node.makeclean();
    return true;
}

bool tbldir_t::readnode(typeid_t keytype, typeid_t datatype, tblnode_t & node, dbase_t & db) {
    ucard_t const location = query(node.getvnode());
    packetbuf_t packet(db.getinputbo(), true);
    if (!readwhole(db, location, packet) || !node.unpackfrom(keytype, datatype, packet)) {
        // Covers a missing cell, a short read and a packet that does not unpack, any of which may
        // leave the node half filled. A vnode of another version raises in query before this
        // point.
        node.invalidate();
        return false;
    }
    info_.times.setaccessednow();
    info_.nreads += 1;
    node.makeclean();
    return true;
}

// ---- the slot block ---------------------------------------------------------------------

bool tbldir_t::packinodes(packetbuf_t & pb) const {
    // Packed into a separate buffer so a failure midway adds nothing to pb.
    packetbuf_t out(pb.getorder(), true);
    for (std::uint32_t i = 0; i < used_; ++i)
        if (!out.packfrom(rvalue_t(i < getslotct() ? slotat(i) : ucard_t(0)), true)) return false;
    pb.injectbuf(out, false);
    return true;
}

bool tbldir_t::unpackinodes(packetbuf_t const & pb) {
    // Computed in 64 bits: a used count of 0x20000000 times 8 would wrap to 0 in 32 bits and pass.
    // The test also precedes the vector's allocation, so a damaged count cannot demand more memory
    // than the block justifies.
    if (std::uint64_t(used_) * slotbytes > pb.getsize()) return false;
    if (used_ == allones) return false;
    std::vector<ucard_t> slots(used_);
    std::uint32_t pos = 0;
    for (std::uint32_t i = 0; i < used_; ++i)
        if (!pb.unpackinto(lvalue_t(slots[i]), pos)) return false;
    // The slots are built and checked in a copy, so a bad free list leaves this directory
    // unchanged.
    tbldir_t loaded(*this);
    loaded.setslotct(0);
    // The extra slot keeps the vector non-empty even for a used count of 0, so isloaded holds
    // afterwards.
    loaded.setslotct(used_ + 1);
    for (std::uint32_t i = 0; i < used_; ++i) *static_cast<ucard_t *>(loaded.getrefaddrof(i)) = slots[i];
    if (!loaded.freelistok()) return false;
    *this = std::move(loaded);
    inodesdirty_ = false;
    return true;
}

// Has to run before packinto: it may move slotblock_, which packinto stores and unpackfrom
// requires to be nonzero. A directory without a block is stored even when its slots are clean.
bool tbldir_t::writeinodes(dbase_t & db) {
    if (!inodesdirty_ && slotblock_ != 0) return true;
    packetbuf_t packet(db.getoutputbo(), true);
    if (!packinodes(packet)) return false;
    ucard_t location = slotblock_;
    bool const written = writewhole(db, location, packet);
    slotblock_ = location;
    if (!written) return false;
    info_.times.setmodifiednow();
    inodesdirty_ = false;
    return true;
}

// Relies on used_, freehead_ and slotblock_ already set by unpackfrom, as the block itself carries
// no count.
bool tbldir_t::readinodes(dbase_t & db) {
    packetbuf_t packet(db.getinputbo(), true);
    if (!readwhole(db, slotblock_, packet)) return false;
    if (!unpackinodes(packet)) return false;
    info_.times.setaccessednow();
    return true;
}

// ---- whole versions ---------------------------------------------------------------------

bool tbldir_t::purgefrom(dbase_t & db) {
    if (!isloaded() && !readinodes(db)) return false;
    if (!freelistok()) return false;
    // A released slot holds an index, not a location. Zeroing the whole list first keeps the loop
    // below from passing links to dropcell as if they were cells.
    while (freehead_ != 0) {
        std::uint32_t const at = freehead_;
        freehead_ = std::uint32_t(slotat(at));
        setslot(at, 0);
    }
    for (std::uint32_t i = 0; i < used_ && i < getslotct(); ++i) podwrd::dropcell(db, slotat(i));
    if (slotblock_ != 0) {
        ucard_t block = slotblock_;
        if (db.getsizeof(block) != 0 && !db.deallocate(block)) KVN_RAISE(err_range);
        slotblock_ = 0;
    }
    setslotct(0);
    used_ = 0;
    inodesdirty_ = false;
    return true;
}

bool tbldir_t::clonefrom(tbldir_t & source, dbase_t & db, std::uint32_t verid) {
    if (!source.isloaded() && !source.readinodes(db)) return false;
    if (!source.freelistok()) return false;
    tbldir_t copy(source);
    copy.verid_ = verid;
    // The copy must get a block of its own at its next writeinodes; sharing the source's would let
    // one version rewrite or free the other's slots.
    copy.slotblock_ = 0;
    copy.parent_ = source.verid_;
    copy.info_.times.setcreatednow();
    copy.setslotct(0);
    if (copy.used_ == allones) return false;
    copy.setslotct(copy.used_ + 1);
    std::vector<bool> released(copy.used_, false);
    // Marks which slots hold links, since a link and a location cannot be told apart by value.
    // Links are copied as they stand, so the new version has the same free indexes in the same
    // order.
    for (std::uint32_t at = source.freehead_; at != 0; at = std::uint32_t(source.slotat(at))) released[at] = true;
    // Takes the index that failed as an exclusive bound: if slot 4 cannot be copied, the cells
    // made for 0 to 3 are freed. Released slots are skipped because their values are links.
    auto undo = [&](std::uint32_t upto) {
        for (std::uint32_t i = 0; i < upto; ++i) {
            if (released[i]) continue;
            ucard_t cell = copy.slotat(i);
            if (cell != nilspot && cell != 0) db.deallocate(cell);
        }
        return false;
    };
    for (std::uint32_t i = 0; i < copy.used_; ++i) {
        ucard_t const from = source.slotat(i);
        ucard_t cell = from;
        if (!released[i]) {
            cell = db.clonecate(from);
            if (cell == nilspot) return undo(i);
        }
        *static_cast<ucard_t *>(copy.getrefaddrof(i)) = cell;
    }
    copy.inodesdirty_ = true;
    *this = std::move(copy);
    return true;
}

// ---- the directory's own form -----------------------------------------------------------

bool tbldir_t::packinto(packetbuf_t & pb) const {
    packetbuf_t out(pb.getorder(), true);
    if (!packword(out, verid_) || !packword(out, attrs_) || !packword(out, parent_) || !packword(out, freehead_) ||
        !packword(out, used_) || !out.packfrom(rvalue_t(slotblock_), true) || !out.packfrom(rvalue_t(dls_), true) ||
        !out.packfrom(rvalue_t(info_.times), true))
        return false;
    if (!podwrd::packinfowords(out, info_)) return false;
    pb.injectbuf(out, true);
    return true;
}

bool tbldir_t::unpackfrom(packetbuf_t const & pb, std::uint32_t & pos) {
    if (!readword(pb, pos, verid_) || !readword(pb, pos, attrs_) || !readword(pb, pos, parent_) ||
        !readword(pb, pos, freehead_) || !readword(pb, pos, used_) || !pb.unpackinto(lvalue_t(slotblock_), pos) ||
        !pb.unpackinto(lvalue_t(dls_), pos) || !pb.unpackinto(lvalue_t(info_.times), pos))
        return false;
    if (!podwrd::readinfowords(pb, pos, info_)) return false;
    // Any slots in memory belong to the former fields. Dropping them makes isloaded false, so
    // purgefrom and clonefrom load the block the new fields name.
    setslotct(0);
    inodesdirty_ = false;
    // Every version holds its root, and the free list starts inside the
    // indexes handed out; the slots themselves are checked when they load.
    return used_ != 0 && freehead_ < used_ && slotblock_ != 0;
}

// ---- dls items ----------------------------------------------------------------------------

bool tbldir_t::getdlsvalue(std::uint32_t i, lvalue_t const & value) const { return podwrd::dlsvalue(dls_, i, value); }

}  // namespace kvn
