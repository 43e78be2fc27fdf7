// The workspace's roots: opening, validity and the handing out and taking
// back of database ids; and the database's packets through its cipher.
#include "pod/poddbs.h"

#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adtftm.h"
#include "adt/text/adtpth.h"
#include "adt/types/adtpkt.h"

namespace kvn {

// ---- workspace: construction ----------------------------------------------------

workspace_t const & workspace_t::sample() {
    static workspace_t const s;
    return s;
}

workspace_t::workspace_t() = default;

workspace_t::workspace_t(diskfs_t const & filesys, file_t const & file, std::uint32_t options)
    : cellar_t(filesys, file, options) {}

workspace_t::workspace_t(path_t const & folder, string_t const & filename, std::uint32_t options)
    : cellar_t(diskfs_t(folder), file_t(folder, filename), options) {}

workspace_t::workspace_t(workspace_t const & other) : cellar_t() { bindas(other); }

workspace_t & workspace_t::operator=(workspace_t const & other) {
    if (this == &other) return *this;
    close();
    bindas(other);
    return *this;
}

workspace_t::~workspace_t() {
    try {
        close();
    } catch (...) {
        // A destructor must not throw; the file keeps its last commit.
    }
}

void workspace_t::bindas(workspace_t const & other) {
    auto const * term = dynamic_cast<fileterm_t const *>(other.getterminal(true));
    if (term == nullptr) return;
    terminal_p bound(fileterm_t(term->getfilesys(), term->getfile()), true);
    bound->setrecsz(1);
    if (!setterminal(bound)) return;
    setioflags(iof_callers, false);
    setioflags(other.getflags() & iof_callers, true);
}

// ---- workspace: opening ------------------------------------------------------------

bool workspace_t::open(bool writable, std::uint32_t share) {
    if (!cellar_t::open(writable, share)) return false;
    return getnroots() > zdbaseid;
}

bool workspace_t::createopen(bool writable, std::uint32_t share, bool & fresh) {
    if (!cellar_t::createopen(writable, share)) return false;
    if (getnroots() <= zdbaseid) return false;
    fresh = !isinitialised();
    return true;
}

bool workspace_t::opendbaseid(std::uint32_t id, bool writable, std::uint32_t share) {
    if (!open(writable, share)) return false;
    return isinitialised() && getndbases() != 0 && isvalid(id);
}

// ---- workspace: roots ------------------------------------------------------------------

bool workspace_t::isinitialised() const { return isopened() && getroot(root_magic) == magic; }

std::uint32_t workspace_t::getndbases() const { return isopened() ? lowroot(root_count) : 0; }

ucard_t workspace_t::getformatid() const { return isopened() ? getroot(root_format) : 0; }

bool workspace_t::isvalid(std::uint32_t id) const {
    if (!isopened() || id < zdbaseid || id >= enddbaseid) return false;
    return ucard_t(id) < getroot(root_next);
}

void workspace_t::chkisvalid(std::uint32_t id) const {
    if (!isvalid(id)) KVN_RAISE(err_index);
}

ucard_t workspace_t::getlocation(std::uint32_t id) const {
    chkisvalid(id);
    return getroot(id);
}

bool workspace_t::setlocation(std::uint32_t id, ucard_t const & location) {
    chkisvalid(id);
    return setroot(id, location);
}

// ---- workspace: cells ----------------------------------------------------------------------

ucard_t workspace_t::remember(ucard_t const & spot) {
    if (spot != nil) fresh_.insert(spot);
    return spot;
}

ucard_t workspace_t::allocate(std::uint32_t size) { return remember(cellar_t::allocate(size)); }

ucard_t workspace_t::uallocate(std::uint32_t count, std::uint32_t size) {
    return remember(cellar_t::uallocate(count, size));
}

ucard_t workspace_t::pallocate(std::uint32_t size, bool whole) { return remember(cellar_t::pallocate(size, whole)); }

ucard_t workspace_t::clonecate(ucard_t const & spot) { return remember(cellar_t::clonecate(spot)); }

bool workspace_t::reallocate(ucard_t & spot, std::uint32_t size, bool move) {
    ucard_t const before = spot;
    bool const ok = cellar_t::reallocate(spot, size, move);
    if (spot != before) {
        fresh_.erase(before);
        remember(spot);
    }
    return ok;
}

bool workspace_t::deallocate(ucard_t & spot) {
    ucard_t const before = spot;
    if (!cellar_t::deallocate(spot)) return false;
    fresh_.erase(before);
    return true;
}

void workspace_t::deallocateall(bool trim) {
    cellar_t::deallocate(trim);
    fresh_.clear();
}

// Whatever the outcome, the cells written so far may now be held by a
// committed state: none is rewritten in place any more.
bool workspace_t::commit() {
    bool const ok = cellar_t::commit();
    fresh_.clear();
    return ok;
}

bool workspace_t::flush() {
    bool const ok = cellar_t::flush();
    fresh_.clear();
    return ok;
}

bool workspace_t::close() {
    bool const ok = cellar_t::close();
    fresh_.clear();
    return ok;
}

bool workspace_t::closetrash() {
    bool const ok = cellar_t::closetrash();
    fresh_.clear();
    return ok;
}

bool workspace_t::clean() {
    bool const ok = cellar_t::clean();
    fresh_.clear();
    return ok;
}

// ---- workspace: database ids ------------------------------------------------------------

bool workspace_t::releasedok() const {
    ucard_t const next = getroot(root_next);
    if (next < zdbaseid || next > enddbaseid) return false;
    std::uint32_t const handed = std::uint32_t(next) - zdbaseid;
    std::vector<bool> seen(handed, false);
    std::uint32_t released = 0;
    for (ucard_t id = getroot(root_released); id != 0; id = getroot(std::uint32_t(id))) {
        if (id < zdbaseid || id >= next || seen[std::size_t(id - zdbaseid)]) return false;
        seen[std::size_t(id - zdbaseid)] = true;
        ++released;
    }
    return getroot(root_count) + released == handed;
}

bool workspace_t::isreleased(std::uint32_t id) const {
    ucard_t const next = getroot(root_next);
    std::uint32_t steps = 0;
    for (ucard_t at = getroot(root_released); at != 0 && steps < capacity; ++steps) {
        if (at == id) return true;
        if (at < zdbaseid || at >= next || at >= enddbaseid) return false;
        at = getroot(std::uint32_t(at));
    }
    return false;
}

std::uint32_t workspace_t::createdbaseid() {
    if (!iswritable()) return noid;
    if (!isinitialised()) {
        setroot(root_magic, magic);
        setroot(root_count, 0);
        setroot(root_next, zdbaseid);
        setroot(root_released, 0);
    }
    if (!releasedok()) return noid;
    std::uint32_t const head = lowroot(root_released);
    std::uint32_t id;
    if (head == 0) {
        id = lowroot(root_next);
        if (id >= enddbaseid) return noid;
        setlowroot(root_next, id + 1);
    } else {
        id = head;
        copyroot(root_released, id);
    }
    setlowroot(root_count, lowroot(root_count) + 1);
    return id;
}

void workspace_t::releasedbaseid(std::uint32_t & id) {
    chkisvalid(id);
    if (!releasedok() || isreleased(id)) KVN_RAISE(err_state);
    std::uint32_t const head = lowroot(root_released);
    std::uint32_t const next = lowroot(root_next);
    if (id + 1 == next) {
        setlowroot(root_next, next - 1);
    } else {
        setlowroot(id, head);
        setlowroot(root_released, id);
    }
    setlowroot(root_count, lowroot(root_count) - 1);
    id = 0;
}

// ---- database ------------------------------------------------------------------------------

dbase_t const & dbase_t::sample() {
    static dbase_t const s;
    return s;
}

dbase_t::dbase_t() : id_(0) {}

dbase_t::dbase_t(workspace_p const & workspace, string_t const & name, string_t const & key)
    : table_t(name), id_(0), cipher_(key), wksp_(workspace) {}

dbase_t::dbase_t(path_t const & folder, string_t const & filename, string_t const & name, string_t const & key)
    : dbase_t(workspace_p(workspace_t(folder, filename, 0), true), name, key) {}

dbase_t::~dbase_t() = default;

bias_t dbase_t::comparewith(dbase_t const & other) const {
    bool const mine = wksp_.isnotnil();
    bool const theirs = other.wksp_.isnotnil();
    if (mine != theirs) return bias_t(mine ? cmp_gt : cmp_lt);
    if (mine) {
        bias_t const b = wksp_.getobj().comparewith(other.wksp_.getobj());
        if (!b.eq()) return b;
    }
    return bias_t::order(id_, other.id_);
}

void dbase_t::setcryptokey(string_t const & key) {
    if (isopened()) KVN_RAISE(err_inuse);
    cipher_.setseed(key);
}

bool dbase_t::hasworkspace(bool forwriting) const {
    if (wksp_.isnil()) return false;
    return !forwriting || wksp_.getobj().iswritable();
}

bool dbase_t::readpacket(spoff_t const & at, packetbuf_t & packet, std::uint32_t & length) {
    if (wksp_.isnil()) return false;
    packetbuf_t read(packet.getorder(), true);
    std::uint32_t count = length;
    if (!getwkspref().readpacket(at, read, count)) return false;
    // The key stream runs over whole blocks of 8; the packet keeps the bytes
    // read and no more.
    cipher_.decrypt(read, false);
    if (read.getsize() != count) read.injectbuf(read.getbuffer(), 0, count, false);
    packet.injectbuf(read.getbuffer(), false);
    length = count;
    return true;
}

bool dbase_t::writepacket(spoff_t const & at, packetbuf_t & packet, std::uint32_t & length) {
    bool ok = false;
    if (wksp_.isnotnil()) {
        cipher_.encrypt(packet, false);
        ok = getwkspref().writepacket(at, packet, length);
    }
    packet.deallocate();
    return ok;
}

}  // namespace kvn
