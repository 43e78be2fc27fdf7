// Record sets: the stored extras, creation, records as entries, the nearest
// and marked records, and the set operations.
#include "pod/podrst.h"

#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "pod/poddbs.h"
#include "pod/podset.h"

namespace kvn {

recordset_t const & recordset_t::sample() {
    static recordset_t const empty;
    return empty;
}

recordset_t::recordset_t() : status_(0), keytid_(tid_none) {}

recordset_t::recordset_t(recordset_t const & other)
    : table_t(other), status_(other.status_), setdata_(other.setdata_), keytid_(other.keytid_) {}

recordset_t::recordset_t(recordset_t const & other, bool autoclose, bool autopurge)
    : table_t(other, autoclose, autopurge), status_(other.status_), setdata_(other.setdata_), keytid_(other.keytid_) {}

recordset_t & recordset_t::operator=(recordset_t const & other) {
    if (this == &other) return *this;
    table_t::operator=(other);
    status_ = other.status_;
    setdata_ = other.setdata_;
    keytid_ = other.keytid_;
    return *this;
}

recordset_t::recordset_t(string_t const & name, dbase_p const & db)
    : table_t(name, db), status_(0), keytid_(tid_none) {}

recordset_t::recordset_t(string_t const & name, path_t const & folder, string_t const & filename,
                         string_t const & dbasename, string_t const & key)
    : table_t(name, folder, filename, dbasename, key), status_(0), keytid_(tid_none) {}

// The set's header carries its extras, so the set closes itself before the
// table's destructor would, while its own members still stand.
recordset_t::~recordset_t() {
    try {
        if (isopened()) {
            if (getautopurge())
                purgetable();
            else if (getautoclose())
                closetable();
        }
    } catch (...) {
        // A destructor must not throw; the file keeps its last commit.
    }
}

bias_t recordset_t::comparewith(recordset_t const & other) const {
    if (this == &other) return bias_t(cmp_eq);
    if (keytid_ != other.keytid_) return bias_t();
    return table_t::comparewith(other);
}

void recordset_t::chknotempty() const {
    if (isempty()) KVN_RAISE(err_empty);
}

void recordset_t::chkkeytid(record_t const & record) const {
    if (record.getkeytid() != keytid_) KVN_RAISE(err_traits);
}

void recordset_t::chkhastraits(recordset_t const & other) const {
    if (!hastraits(other)) KVN_RAISE(err_traits);
}

bool recordset_t::hasrecord(record_t const & record) {
    field_t const & key = record.getkeyfield();
    return key.iskey() && isopened() && findkey(rvalue_t(key));
}

void recordset_t::chkhasrecord(record_t const & record) {
    if (!hasrecord(record)) KVN_RAISE(err_norow);
}

void recordset_t::setstatus(std::uint32_t mask, bool on) {
    status_ = on ? status_ | mask : status_ & ~mask;
    if (isopened()) markchanged();
}

void recordset_t::setuserdata(union_t const & data) {
    setdata_ = data;
    if (isopened()) markchanged();
}

// ---- stored extras ---------------------------------------------------------------------

bool recordset_t::packextra(packetbuf_t & packet, bool append) const {
    if (!table_t::packextra(packet, append)) return false;
    return packet.packfrom(rvalue_t(xword_t(status_)), true) && packet.packfrom(rvalue_t(keytid_), true) &&
           setdata_.serialize(packet, true);
}

bool recordset_t::unpackextra(packetbuf_t const & packet, std::uint32_t & pos) {
    if (!table_t::unpackextra(packet, pos)) return false;
    std::uint32_t at = pos;
    xword_t status;
    typeid_t keytid = tid_none;
    union_t data;
    if (!packet.unpackinto(lvalue_t(status), at) || !packet.unpackinto(lvalue_t(keytid), at) ||
        !data.deserialize(packet, at))
        return false;
    status_ = status;
    keytid_ = keytid;
    setdata_ = data;
    pos = at;
    return true;
}

// ---- creating ----------------------------------------------------------------------------

bool recordset_t::create(typeid_t keytid, tablecinfo_t const & cinfo) {
    close();
    keytid_ = keytid;
    return createtable(cinfo, tid_none, tid_none);
}

bool recordset_t::create(typeid_t keytid, tablecinfo_t const & cinfo, tablecinfo_t const & dbinfo) {
    close();
    keytid_ = keytid;
    return createtable(dbinfo, cinfo, tid_none, tid_none);
}

bool recordset_t::createfrom(recordset_t & other) {
    close();
    keytid_ = other.keytid_;
    return clonetable(other);
}

bool recordset_t::createcurrent(recordset_t & other) {
    close();
    keytid_ = other.keytid_;
    return table_t::clonecurrent(other);
}

bool recordset_t::copyfrom(recordset_t & other, bool replace) {
    chkhastraits(other);
    return copytable(other, replace);
}

bool recordset_t::copycurrent(recordset_t & other, bool replace) {
    chkhastraits(other);
    return table_t::copycurrent(other, replace);
}

bool recordset_t::gettemp(recordset_t & temp) {
    return setalgebra::gettemp(*this, temp, [&](recordset_t & t) { return t.create(keytid_, getcreateinfo()); });
}

// ---- entries ------------------------------------------------------------------------------

void recordset_t::copyout(union_t const & data, record_t & record) { setalgebra::copyout(data, tid_record, record); }

pospos_t recordset_t::copied(pospos_t const & at, union_t const & data, record_t & record) {
    if (at.isnotnil()) copyout(data, record);
    return at;
}

bool recordset_t::insert(record_t const & record, bool replace) {
    chkkeytid(record);
    return table_t::insert(rvalue_t(record.getkeyfield()), rvalue_t(record), replace);
}

std::uint32_t recordset_t::insert(rseries_t const & records, bool replace) {
    return setalgebra::insertall<recordset_t, record_t>(*this, records, tid_record, replace);
}

bool recordset_t::removeall(record_t const & record) {
    chkkeytid(record);
    return removekey(rvalue_t(record.getkeyfield()));
}

bool recordset_t::removefirst(record_t const & record) {
    chkkeytid(record);
    return table_t::removefirst(rvalue_t(record.getkeyfield()));
}

bool recordset_t::removelast(record_t const & record) {
    chkkeytid(record);
    return table_t::removelast(rvalue_t(record.getkeyfield()));
}

bool recordset_t::removeat(pospos_t & at) { return table_t::removeat(at, kop_refuse); }

bool recordset_t::replace(pospos_t const & at, record_t const & record) {
    chkkeytid(record);
    return table_t::replace(at, rvalue_t(record));
}

bool recordset_t::lookup(pospos_t const & at, record_t & record) {
    union_t key, data;
    if (!table_t::lookup(at, key, data)) return false;
    copyout(data, record);
    return true;
}

#define KVN_RECORDSET_MOVE(op)                      \
    pospos_t recordset_t::op(record_t & record) {   \
        union_t key, data;                          \
        pospos_t const at = table_t::op(key, data); \
        return copied(at, data, record);            \
    }
KVN_RECORDSET_MOVE(movefirst)
KVN_RECORDSET_MOVE(movelast)
KVN_RECORDSET_MOVE(movemin)
KVN_RECORDSET_MOVE(movemax)
#undef KVN_RECORDSET_MOVE

#define KVN_RECORDSET_STEP(op)                                       \
    pospos_t recordset_t::op(pospos_t & cursor, record_t & record) { \
        union_t key, data;                                           \
        pospos_t const at = table_t::op(cursor, key, data);          \
        return copied(at, data, record);                             \
    }
KVN_RECORDSET_STEP(movenext)
KVN_RECORDSET_STEP(moveprev)
KVN_RECORDSET_STEP(moveup)
KVN_RECORDSET_STEP(movedown)
#undef KVN_RECORDSET_STEP

pospos_t recordset_t::findfirst(field_t const & key, record_t & record) {
    union_t data;
    return copied(table_t::findfirst(rvalue_t(key), data), data, record);
}

pospos_t recordset_t::findlast(field_t const & key, record_t & record) {
    union_t data;
    return copied(table_t::findlast(rvalue_t(key), data), data, record);
}

pospos_t recordset_t::findnext(pospos_t & at, record_t & record) {
    union_t data;
    return copied(table_t::findnext(at, data), data, record);
}

pospos_t recordset_t::findprev(pospos_t & at, record_t & record) {
    union_t data;
    return copied(table_t::findprev(at, data), data, record);
}

pospos_t recordset_t::movelargest(std::uint32_t n, record_t & record) {
    return setalgebra::moventh<recordset_t, record_t>(*this, n, record, true);
}

pospos_t recordset_t::movesmallest(std::uint32_t n, record_t & record) {
    return setalgebra::moventh<recordset_t, record_t>(*this, n, record, false);
}

pospos_t recordset_t::movemaxle(record_t const & key, record_t & record) {
    chkkeytid(key);
    return setalgebra::movenearest<recordset_t, record_t>(*this, key, record, true);
}

pospos_t recordset_t::moveminge(record_t const & key, record_t & record) {
    chkkeytid(key);
    return setalgebra::movenearest<recordset_t, record_t>(*this, key, record, false);
}

pospos_t recordset_t::findrecord(std::uint32_t mask, record_t & record) {
    record_t r;
    for (pospos_t at = movefirst(r); at.isnotnil(); at = movenext(at, r)) {
        if (r.getstatus(mask)) {
            record = r;
            return at;
        }
    }
    return pospos_t();
}

pospos_t recordset_t::findrecord(std::uint32_t mask, record_t const & key, record_t & record, bool downward) {
    record_t r;
    for (pospos_t at = findfirst(key.getkeyfield(), r); at.isnotnil();
         at = downward ? movedown(at, r) : moveup(at, r)) {
        if (r.getstatus(mask)) {
            record = r;
            return at;
        }
    }
    return pospos_t();
}

// ---- set operations ------------------------------------------------------------------------

bool recordset_t::createempty(recordset_t & a) { return create(a.keytid_, a.getcreateinfo()); }

void recordset_t::partition(recordset_t & b, std::uint32_t & onlya, std::uint32_t & both, std::uint32_t & onlyb) {
    setalgebra::partition<recordset_t, record_t>(*this, b, onlya, both, onlyb);
}

bool recordset_t::partition(recordset_t & b, recordset_t & onlya, recordset_t & both, recordset_t & onlyb,
                            bool replace) {
    return setalgebra::partition<recordset_t, record_t>(*this, b, onlya, both, onlyb, replace);
}

bias_t recordset_t::versus(recordset_t & b) { return setalgebra::versus<recordset_t, record_t>(*this, b); }

bool recordset_t::issubseq(recordset_t & b) { return setalgebra::issubseq<recordset_t, record_t>(*this, b); }

bool recordset_t::issuperseq(recordset_t & b) { return setalgebra::issuperseq<recordset_t, record_t>(*this, b); }

bool recordset_t::isdisjoint(recordset_t & b) { return setalgebra::isdisjoint<recordset_t, record_t>(*this, b); }

bool recordset_t::isloose(recordset_t & b) { return setalgebra::isapart<recordset_t, record_t>(*this, b, false); }

bool recordset_t::iscouple(recordset_t & b) { return setalgebra::isapart<recordset_t, record_t>(*this, b, true); }

bool recordset_t::issetcompat(recordset_t const & a, recordset_t const & b) const {
    return setalgebra::issetcompat(*this, a, b);
}

bool recordset_t::subtract(recordset_t & a, recordset_t & b) {
    return setalgebra::subtract<recordset_t, record_t>(*this, a, b);
}

bool recordset_t::intersect(recordset_t & a, recordset_t & b) {
    return setalgebra::intersect<recordset_t, record_t>(*this, a, b);
}

bool recordset_t::unify(recordset_t & a, recordset_t & b, bool replace) {
    return setalgebra::unify<recordset_t, record_t>(*this, a, b, replace);
}

bool recordset_t::symdiff(recordset_t & a, recordset_t & b, bool replace) {
    return setalgebra::symdiff<recordset_t, record_t>(*this, a, b, replace);
}

}  // namespace kvn
