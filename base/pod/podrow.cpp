// Data rows and data sets: rows from types, values and text, the key
// column, rows against their template, the stored extras, rows as entries
// and the set operations.
#include "pod/podrow.h"

#include "adt/containers/adtvnt.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "pod/poddbs.h"
#include "pod/podset.h"

namespace kvn {

// ---- datarow_t -----------------------------------------------------------------------------

datarow_t const & datarow_t::sample() {
    static datarow_t const empty;
    return empty;
}

string_t const & datarow_t::getstdcolsep() { return record_t::getstdfldsep(); }

datarow_t::~datarow_t() = default;

datarow_t & datarow_t::operator=(datarow_t const & other) {
    if (this == &other) return *this;
    tuple_t::operator=(other);
    keycol_ = other.keycol_;
    return *this;
}

void datarow_t::create(std::uint32_t keycol, vector_t const & types) {
    datarow_t made;
    made.tuple_t::create(types);
    made.setkeycol(keycol);
    *this = made;
}

void datarow_t::create(std::uint32_t keycol, rseries_t const & types) {
    datarow_t made;
    made.tuple_t::create(types);
    made.setkeycol(keycol);
    *this = made;
}

void datarow_t::create(std::uint32_t keycol, std::uint32_t count, typeid_t type) {
    datarow_t made;
    made.tuple_t::create(count, type);
    made.setkeycol(keycol);
    *this = made;
}

void datarow_t::create(std::uint32_t keycol, variant_t const & items) {
    std::uint32_t const n = items.getcount();
    if (n == 0) return;
    vector_t types(0, n - 1, tid_typeid);
    for (std::uint32_t i = 0; i < n; ++i) types.seteltat(i, rvalue_t(items.gettypeof(i)));
    datarow_t made;
    made.tuple_t::create(types);
    made.setkeycol(keycol);
    for (std::uint32_t i = 0; i < n; ++i) made.seteltat(i, items.getvalueat(i));
    *this = made;
}

void datarow_t::create(std::uint32_t keycol, string_t const & text, bool undouble) {
    create(keycol, text, undouble, getstdcolsep());
}

void datarow_t::create(std::uint32_t keycol, string_t const & text, bool undouble, string_t const & separator) {
    vector_t tokens;
    std::uint32_t const n = text.tokenize(separator, undouble, tokens);
    if (n == 0) return;
    datarow_t made;
    made.tuple_t::create(n, tid_string);
    made.setkeycol(keycol);
    for (std::uint32_t i = 0; i < n; ++i) made.seteltat(i, tokens.geteltat(i));
    *this = made;
}

typeid_t datarow_t::getkeytid() const {
    if (getcount() == 0) return tid_none;
    if (keycol_ == nokey) KVN_RAISE(err_index);
    return gettypeof(keycol_);
}

bool datarow_t::iskey(std::uint32_t i) const {
    typeid_t const t = gettypeof(i);
    return t != tid_none && curator_t::isvalid(t) && curator_t::lookup(t).comparable();
}

void datarow_t::chkiskey(std::uint32_t i) const {
    if (!iskey(i)) KVN_RAISE(err_norow);
}

void datarow_t::chkhastraits(datarow_t const & other) const {
    if (!hastraits(other)) KVN_RAISE(err_traits);
}

void datarow_t::setkeycol(std::uint32_t i) {
    if (i == nokey) {
        keycol_ = nokey;
        return;
    }
    if (getcount() != 0 && !iscolumn(i)) KVN_RAISE(err_index);
    chkiskey(i);
    keycol_ = i;
}

bias_t datarow_t::comparewith(datarow_t const & other) const {
    typeid_t const t = iscolumn(keycol_) ? gettypeof(keycol_) : tid_none;
    typeid_t const u = other.iscolumn(other.keycol_) ? other.gettypeof(other.keycol_) : tid_none;
    if (u != t) return bias_t();
    if (t == tid_none) return bias_t(cmp_eq);
    if (!curator_t::isvalid(t)) return bias_t();
    curator_t const & c = curator_t::lookup(t);
    if (!c.comparable()) return bias_t();
    return c.testvalues(sod_increasing, geteltat(keycol_), other.geteltat(other.keycol_));
}

bool datarow_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    return pb.packfrom(rvalue_t(xword_t(keycol_)), true) && tuple_t::serialize(pb, true);
}

bool datarow_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    xword_t keycol;
    datarow_t read;
    if (!pb.unpackinto(lvalue_t(keycol), at) || !read.tuple_t::deserialize(pb, at)) return false;
    read.setkeycol(keycol);
    *this = read;
    pos = at;
    return true;
}

// ---- dataset_t: construction and queries ---------------------------------------------------

dataset_t const & dataset_t::sample() {
    static dataset_t const empty;
    return empty;
}

dataset_t::dataset_t() : status_(0) {}

dataset_t::dataset_t(dataset_t const & other)
    : table_t(other), status_(other.status_), setdata_(other.setdata_), fields_(other.fields_) {}

dataset_t::dataset_t(dataset_t const & other, bool autoclose, bool autopurge)
    : table_t(other, autoclose, autopurge), status_(other.status_), setdata_(other.setdata_), fields_(other.fields_) {}

dataset_t & dataset_t::operator=(dataset_t const & other) {
    if (this == &other) return *this;
    table_t::operator=(other);
    status_ = other.status_;
    setdata_ = other.setdata_;
    fields_ = other.fields_;
    return *this;
}

dataset_t::dataset_t(string_t const & name, dbase_p const & db) : table_t(name, db), status_(0) {}

dataset_t::dataset_t(string_t const & name, path_t const & folder, string_t const & filename,
                     string_t const & dbasename, string_t const & key)
    : table_t(name, folder, filename, dbasename, key), status_(0) {}

// The set's header carries its extras, so the set closes itself while its
// own members still stand.
dataset_t::~dataset_t() {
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

bias_t dataset_t::comparewith(dataset_t const & other) const {
    if (this == &other) return bias_t(cmp_eq);
    if (!hastraits(other)) return bias_t();
    return table_t::comparewith(other);
}

void dataset_t::chknotempty() const {
    if (isempty()) KVN_RAISE(err_empty);
}

typeid_t dataset_t::getkeytid() const noexcept {
    std::uint32_t const k = fields_.getkeycol();
    return fields_.iscolumn(k) ? fields_.gettypeof(k) : tid_none;
}

bool dataset_t::isbadfields(datarow_t const & fields) {
    if (fields.getcolcount() == 0) return true;
    for (std::uint32_t i = 0; i < fields.getcolcount(); ++i)
        if (fields.gettypeof(i) != tid_field) return true;
    return false;
}

namespace {

field_t const & templatefield(datarow_t const & fields, std::uint32_t i) {
    rvalue_t const v = fields.getvalueat(i);
    if (v.gettypeid() != tid_field) KVN_RAISE(err_type);
    return *static_cast<field_t const *>(v.getdata());
}

}  // namespace

bool dataset_t::hasfields(datarow_t const & other) const {
    if (isbadfields(other) || isbadfields(fields_)) return false;
    if (other.getcolcount() != fields_.getcolcount()) return false;
    for (std::uint32_t i = 0; i < fields_.getcolcount(); ++i)
        if (templatefield(fields_, i).gettypeid() != templatefield(other, i).gettypeid()) return false;
    return true;
}

bool dataset_t::hastraits(dataset_t const & other) const {
    return fields_.getkeycol() == other.fields_.getkeycol() && hasfields(other.fields_);
}

void dataset_t::chkhastraits(dataset_t const & other) const {
    if (!hastraits(other)) KVN_RAISE(err_traits);
}

bool dataset_t::hasrowtype(datarow_t const & row) const {
    if (row.getkeycol() != fields_.getkeycol() || row.getcolcount() != fields_.getcolcount()) return false;
    for (std::uint32_t i = 0; i < row.getcolcount(); ++i)
        if (row.gettypeof(i) != templatefield(fields_, i).gettypeid()) return false;
    return true;
}

void dataset_t::chkrowtype(datarow_t const & row) const {
    if (!hasrowtype(row)) KVN_RAISE(err_norow);
}

bool dataset_t::hasrow(datarow_t const & row) {
    if (!isopened() || !row.iscolumn(row.getkeycol()) || !row.iskey(row.getkeycol())) return false;
    return findkey(row.getkeyval());
}

void dataset_t::chkhasrow(datarow_t const & row) {
    if (!hasrow(row)) KVN_RAISE(err_norow);
}

void dataset_t::setstatus(std::uint32_t mask, bool on) {
    status_ = on ? status_ | mask : status_ & ~mask;
    if (isopened()) markchanged();
}

void dataset_t::setuserdata(union_t const & data) {
    setdata_ = data;
    if (isopened()) markchanged();
}

// ---- dataset_t: stored extras and creation -------------------------------------------------

bool dataset_t::packextra(packetbuf_t & packet, bool append) const {
    if (!table_t::packextra(packet, append)) return false;
    return packet.packfrom(rvalue_t(xword_t(status_)), true) && fields_.serialize(packet, true) &&
           setdata_.serialize(packet, true);
}

bool dataset_t::unpackextra(packetbuf_t const & packet, std::uint32_t & pos) {
    if (!table_t::unpackextra(packet, pos)) return false;
    std::uint32_t at = pos;
    xword_t status;
    datarow_t fields;
    union_t data;
    if (!packet.unpackinto(lvalue_t(status), at) || !fields.deserialize(packet, at) || !data.deserialize(packet, at))
        return false;
    status_ = status;
    fields_ = fields;
    setdata_ = data;
    pos = at;
    return true;
}

bool dataset_t::create(datarow_t const & fields, tablecinfo_t const & cinfo) {
    close();
    fields_ = fields;
    return createtable(cinfo, tid_none, tid_none);
}

bool dataset_t::create(datarow_t const & fields, tablecinfo_t const & cinfo, tablecinfo_t const & dbinfo) {
    close();
    fields_ = fields;
    return createtable(dbinfo, cinfo, tid_none, tid_none);
}

bool dataset_t::createfrom(dataset_t & other) {
    close();
    fields_ = other.fields_;
    return clonetable(other);
}

bool dataset_t::createcurrent(dataset_t & other) {
    close();
    fields_ = other.fields_;
    return table_t::clonecurrent(other);
}

bool dataset_t::copyfrom(dataset_t & other, bool replace) {
    chkhastraits(other);
    return copytable(other, replace);
}

bool dataset_t::copycurrent(dataset_t & other, bool replace) {
    chkhastraits(other);
    return table_t::copycurrent(other, replace);
}

bool dataset_t::gettemp(dataset_t & temp) {
    return setalgebra::gettemp(*this, temp, [&](dataset_t & t) { return t.create(fields_, getcreateinfo()); });
}

// ---- dataset_t: entries ----------------------------------------------------------------

void dataset_t::copyout(union_t const & data, datarow_t & row) { setalgebra::copyout(data, tid_datarow, row); }

pospos_t dataset_t::copied(pospos_t const & at, union_t const & data, datarow_t & row) {
    if (at.isnotnil()) copyout(data, row);
    return at;
}

bool dataset_t::insert(datarow_t const & row, bool replace) {
    chkrowtype(row);
    return table_t::insert(row.getkeyval(), rvalue_t(row), replace);
}

std::uint32_t dataset_t::insert(rseries_t const & rows, bool replace) {
    return setalgebra::insertall<dataset_t, datarow_t>(*this, rows, tid_datarow, replace);
}

bool dataset_t::removeall(datarow_t const & row) {
    chkrowtype(row);
    return removekey(row.getkeyval());
}

bool dataset_t::removefirst(datarow_t const & row) {
    chkrowtype(row);
    return table_t::removefirst(row.getkeyval());
}

bool dataset_t::removelast(datarow_t const & row) {
    chkrowtype(row);
    return table_t::removelast(row.getkeyval());
}

bool dataset_t::removeat(pospos_t & at) { return table_t::removeat(at, kop_refuse); }

bool dataset_t::replace(pospos_t const & at, datarow_t const & row) {
    chkrowtype(row);
    return table_t::replace(at, rvalue_t(row));
}

bool dataset_t::lookup(pospos_t const & at, datarow_t & row) {
    union_t key, data;
    if (!table_t::lookup(at, key, data)) return false;
    copyout(data, row);
    return true;
}

#define KVN_DATASET_MOVE(op)                        \
    pospos_t dataset_t::op(datarow_t & row) {       \
        union_t key, data;                          \
        pospos_t const at = table_t::op(key, data); \
        return copied(at, data, row);               \
    }
KVN_DATASET_MOVE(movefirst)
KVN_DATASET_MOVE(movelast)
KVN_DATASET_MOVE(movemin)
KVN_DATASET_MOVE(movemax)
#undef KVN_DATASET_MOVE

#define KVN_DATASET_STEP(op)                                     \
    pospos_t dataset_t::op(pospos_t & cursor, datarow_t & row) { \
        union_t key, data;                                       \
        pospos_t const at = table_t::op(cursor, key, data);      \
        return copied(at, data, row);                            \
    }
KVN_DATASET_STEP(movenext)
KVN_DATASET_STEP(moveprev)
KVN_DATASET_STEP(moveup)
KVN_DATASET_STEP(movedown)
#undef KVN_DATASET_STEP

pospos_t dataset_t::findfirst(rvalue_t const & key, datarow_t & row) {
    union_t data;
    return copied(table_t::findfirst(key, data), data, row);
}

pospos_t dataset_t::findlast(rvalue_t const & key, datarow_t & row) {
    union_t data;
    return copied(table_t::findlast(key, data), data, row);
}

pospos_t dataset_t::findnext(pospos_t & at, datarow_t & row) {
    union_t data;
    return copied(table_t::findnext(at, data), data, row);
}

pospos_t dataset_t::findprev(pospos_t & at, datarow_t & row) {
    union_t data;
    return copied(table_t::findprev(at, data), data, row);
}

pospos_t dataset_t::movelargest(std::uint32_t n, datarow_t & row) {
    return setalgebra::moventh<dataset_t, datarow_t>(*this, n, row, true);
}

pospos_t dataset_t::movesmallest(std::uint32_t n, datarow_t & row) {
    return setalgebra::moventh<dataset_t, datarow_t>(*this, n, row, false);
}

pospos_t dataset_t::movemaxle(datarow_t const & key, datarow_t & row) {
    chkrowtype(key);
    return setalgebra::movenearest<dataset_t, datarow_t>(*this, key, row, true);
}

pospos_t dataset_t::moveminge(datarow_t const & key, datarow_t & row) {
    chkrowtype(key);
    return setalgebra::movenearest<dataset_t, datarow_t>(*this, key, row, false);
}

// ---- dataset_t: set operations -----------------------------------------------------------

void dataset_t::partition(dataset_t & b, std::uint32_t & onlya, std::uint32_t & both, std::uint32_t & onlyb) {
    setalgebra::partition<dataset_t, datarow_t>(*this, b, onlya, both, onlyb);
}

bool dataset_t::partition(dataset_t & b, dataset_t & onlya, dataset_t & both, dataset_t & onlyb, bool replace) {
    return setalgebra::partition<dataset_t, datarow_t>(*this, b, onlya, both, onlyb, replace);
}

bias_t dataset_t::versus(dataset_t & b) { return setalgebra::versus<dataset_t, datarow_t>(*this, b); }

bool dataset_t::issubseq(dataset_t & b) { return setalgebra::issubseq<dataset_t, datarow_t>(*this, b); }

bool dataset_t::issuperseq(dataset_t & b) { return setalgebra::issuperseq<dataset_t, datarow_t>(*this, b); }

bool dataset_t::isdisjoint(dataset_t & b) { return setalgebra::isdisjoint<dataset_t, datarow_t>(*this, b); }

bool dataset_t::isloose(dataset_t & b) { return setalgebra::isapart<dataset_t, datarow_t>(*this, b, false); }

bool dataset_t::iscouple(dataset_t & b) { return setalgebra::isapart<dataset_t, datarow_t>(*this, b, true); }

bool dataset_t::issetcompat(dataset_t const & a, dataset_t const & b) const {
    return setalgebra::issetcompat(*this, a, b);
}

bool dataset_t::subtract(dataset_t & a, dataset_t & b) {
    return setalgebra::subtract<dataset_t, datarow_t>(*this, a, b);
}

bool dataset_t::intersect(dataset_t & a, dataset_t & b) {
    return setalgebra::intersect<dataset_t, datarow_t>(*this, a, b);
}

bool dataset_t::unify(dataset_t & a, dataset_t & b, bool replace) {
    return setalgebra::unify<dataset_t, datarow_t>(*this, a, b, replace);
}

bool dataset_t::symdiff(dataset_t & a, dataset_t & b, bool replace) {
    return setalgebra::symdiff<dataset_t, datarow_t>(*this, a, b, replace);
}

}  // namespace kvn
