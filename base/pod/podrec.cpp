// Fields and records: names and values from text, the field list's storage
// and removal, the key field, comparison and the stored forms.
#include "pod/podrec.h"

#include <vector>

#include "adt/containers/adttag.h"
#include "adt/containers/adtvnt.h"
#include "adt/types/adtddt.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

// The smallest stored field: two empty strings, the status and two empty
// unions, 4 bytes each. A count of fields is checked against it before
// anything is made.
constexpr std::uint32_t minfieldsize = 20;

string_t tokenat(vector_t const & tokens, std::uint32_t i) {
    return *static_cast<string_t const *>(tokens.geteltat(i).getdata());
}

// A literal as a string of 2-byte characters.
string_t widetext(char const * literal) {
    string_t wide;
    string_t(strhdl_t::init(literal, 1, 0)).widen(2, wide);
    return wide;
}

}  // namespace

// ---- field_t -------------------------------------------------------------------------------

field_t const & field_t::sample() {
    static field_t const empty;
    return empty;
}

field_t::~field_t() = default;

field_t & field_t::operator=(field_t const & other) {
    if (this == &other) return *this;
    union_t::operator=(other);
    status_ = other.status_;
    userdata_ = other.userdata_;
    name_ = other.name_;
    label_ = other.label_;
    return *this;
}

field_t::field_t(string_t const & name) : name_(name) {}

field_t::field_t(string_t const & name, typeid_t type) : union_t(type), name_(name) {}

field_t::field_t(string_t const & name, rvalue_t const & value) : union_t(value), name_(name) {}

bool field_t::iskey() const {
    typeid_t const t = gettypeid();
    return t != tid_none && curator_t::isvalid(t) && curator_t::lookup(t).comparable();
}

void field_t::chkiskey() const {
    if (!iskey()) KVN_RAISE(err_nofield);
}

void field_t::chknotempty() const {
    if (isempty()) KVN_RAISE(err_empty);
}

void field_t::setnvtext(string_t const & text, string_t const & separator, bool undouble) {
    vector_t tokens;
    std::uint32_t const n = text.tokenize(separator, undouble, tokens);
    if (n == 0) KVN_RAISE(err_empty);
    string_t const name = tokenat(tokens, 0);
    if (n == 2) {
        union_t::create(rvalue_t(tokenat(tokens, 1)));
    } else if (n > 2) {
        vector_t rest(0, n - 2, tid_string);
        for (std::uint32_t i = 1; i < n; ++i) rest.seteltat(i - 1, tokens.geteltat(i));
        union_t::create(rvalue_t(rest));
    }
    name_ = name;
}

bias_t field_t::comparewith(field_t const & other) const {
    bias_t const b = name_.comparewith(other.name_);
    if (!b.eq()) return b;
    return union_t::comparewith(other);
}

bool field_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    return name_.serialize(pb, true) && label_.serialize(pb, true) && pb.packfrom(rvalue_t(xword_t(status_)), true) &&
           userdata_.serialize(pb, true) && union_t::serialize(pb, true);
}

bool field_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    string_t name, label;
    xword_t status;
    union_t userdata, value;
    if (!name.deserialize(pb, at) || !label.deserialize(pb, at) || !pb.unpackinto(lvalue_t(status), at) ||
        !userdata.deserialize(pb, at) || !value.deserialize(pb, at))
        return false;
    union_t::operator=(value);
    status_ = status;
    userdata_ = userdata;
    name_ = name;
    label_ = label;
    pos = at;
    return true;
}

// ---- record_t: construction ---------------------------------------------------------------

record_t const & record_t::sample() {
    static record_t const empty;
    return empty;
}

string_t const & record_t::getstdfldsep() {
    static string_t const sep = widetext(";");
    return sep;
}

string_t const & record_t::getstdvalsep() {
    static string_t const sep = widetext(":");
    return sep;
}

record_t::~record_t() = default;

record_t & record_t::operator=(record_t const & other) {
    if (this == &other) return *this;
    vector_t::operator=(other);
    count_ = other.count_;
    status_ = other.status_;
    userdata_ = other.userdata_;
    key_ = other.key_;
    return *this;
}

record_t::record_t(variant_t const & items) {
    appendfields(items);
    setkeyfield(0);
}

record_t::record_t(string_t const & text, bool undouble) : record_t(text, undouble, getstdfldsep(), getstdvalsep()) {}

record_t::record_t(string_t const & text, bool undouble, string_t const & fieldsep, string_t const & valuesep) {
    appendfields(text, undouble, fieldsep, valuesep);
    setkeyfield(0);
}

// ---- record_t: checks and access ----------------------------------------------------------

void record_t::chknotempty() const {
    if (isempty()) KVN_RAISE(err_empty);
}

void record_t::chkhasfield(std::uint32_t i) const {
    if (!hasfield(i)) KVN_RAISE(err_nofield);
}

void record_t::chkvalidrange(std::uint32_t first, std::uint32_t last) const {
    if (!hasfield(first) || !hasfield(last)) KVN_RAISE(err_index);
}

field_t & record_t::slot(std::uint32_t i) { return *static_cast<field_t *>(getrefaddrof(i)); }

field_t const & record_t::getfieldnochk(std::uint32_t i) const { return *static_cast<field_t const *>(getaddrof(i)); }

field_t const & record_t::getfield(std::uint32_t i) const {
    chkhasfield(i);
    return getfieldnochk(i);
}

field_t & record_t::getfieldref(std::uint32_t i) {
    chkhasfield(i);
    return slot(i);
}

field_t & record_t::getfieldref(string_t const & name) { return getfieldref(findfield(name)); }

void record_t::setkeyfield(field_t const & field) {
    field.chkiskey();
    key_ = field;
}

void record_t::setkeyfield(std::uint32_t i) {
    chkhasfield(i);
    field_t const field = getfieldnochk(i);
    setkeyfield(field);
    purgefield(i);
}

bool record_t::getfieldvalue(std::uint32_t i, lvalue_t const & target) const {
    if (!hasfield(i)) return false;
    field_t const & f = getfieldnochk(i);
    if (f.isempty() || f.gettypeid() != target.gettypeid()) return false;
    return f.getunion().getvalue(target, true);
}

bool record_t::getfieldvalue(string_t const & name, lvalue_t const & target) const {
    return getfieldvalue(findfield(name), target);
}

void record_t::setfield(std::uint32_t i, field_t const & field) { getfieldref(i) = field; }

bool record_t::setfieldvalue(std::uint32_t i, rvalue_t const & value) {
    if (!hasfield(i)) return false;
    slot(i).setvalue(value);
    return true;
}

bool record_t::setfieldvalue(string_t const & name, rvalue_t const & value, bool add) {
    std::uint32_t const i = findfield(name);
    if (i != npos) return setfieldvalue(i, value);
    if (!add) return false;
    addfield(field_t(name, value));
    return true;
}

// ---- record_t: storage ---------------------------------------------------------------------

void record_t::autoexpand() {
    if (vector_t::getcount() == 0) {
        vector_t::create(0, 9, tid_field);
        return;
    }
    std::uint32_t const upper = getubound();
    bool const full = count_ == 0 ? upper == 0 : upper == count_ - 1;
    if (full) setubound(upper + 9);
}

void record_t::mallocate(std::uint32_t n) {
    if (n == 0) {
        setempty();
        return;
    }
    if (vector_t::getcount() == 0)
        vector_t::create(0, n - 1, tid_field);
    else
        setbounds(0, n - 1);
    if (n < count_) count_ = n;
}

void record_t::setempty() {
    vector_t::operator=(vector_t());
    count_ = 0;
}

std::uint32_t record_t::addfield(field_t const & field) {
    autoexpand();
    slot(count_) = field;
    return ++count_;
}

void record_t::purgefield(std::uint32_t i) {
    chkhasfield(i);
    if (i == count_ - 1) {
        mallocate(count_ - 1);
        return;
    }
    for (std::uint32_t j = i; j + 1 < count_; ++j) slot(j) = getfieldnochk(j + 1);
    slot(count_ - 1) = field_t::sample();
    --count_;
}

void record_t::purgefields(std::uint32_t mask, bool keepspace) {
    // kept: the fields below it survive; a match at i trades places with the
    // last survivor of the moment.
    std::uint32_t kept = count_;
    for (std::uint32_t i = count_; i-- > 0;) {
        if (!getfieldnochk(i).getstatus(mask)) continue;
        if (i != kept - 1) vector_t::swap(i, kept - 1);
        --kept;
    }
    if (kept == count_) return;
    for (std::uint32_t i = kept; i < count_; ++i) slot(i) = field_t::sample();
    count_ = kept;
    if (!keepspace) setbounds(0, kept);
}

void record_t::appendfields(variant_t const & items) {
    for (std::uint32_t i = 0; i < items.getcount(); ++i) {
        union_t const item = items[i];
        if (item.gettypeid() == tid_field)
            addfield(*static_cast<field_t const *>(item.getvalue().getdata()));
        else if (item.hasdata())
            addfield(field_t(string_t(), item.getvalue()));
        else
            addfield(field_t());
    }
}

void record_t::appendfields(rseries_t const & names) {
    if (names.getextent() != 0 && names.gettypeid() != tid_string) KVN_RAISE(err_type);
    auto const * p = static_cast<string_t const *>(names.getdata());
    for (std::uint32_t i = 0; i < names.getextent(); ++i) addfield(field_t(p[i]));
}

void record_t::appendfields(string_t const & text, bool undouble) {
    appendfields(text, undouble, getstdfldsep(), getstdvalsep());
}

void record_t::appendfields(string_t const & text, bool undouble, string_t const & fieldsep,
                            string_t const & valuesep) {
    vector_t tokens;
    std::uint32_t const n = text.tokenize(fieldsep, undouble, tokens);
    if (n == 0) return;
    // Every field is made before the record changes, so a token that
    // raises leaves the record as it was.
    std::vector<field_t> made(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        string_t const token = tokenat(tokens, i);
        // An empty token is a field without a name or value.
        if (!token.isempty()) made[i].setnvtext(token, valuesep, undouble);
    }
    std::uint32_t const base = count_;
    mallocate(base + n);
    for (std::uint32_t i = 0; i < n; ++i) slot(base + i) = made[i];
    count_ = base + n;
}

void record_t::setfieldnames(rseries_t const & names) {
    if (names.getextent() != 0 && names.gettypeid() != tid_string) KVN_RAISE(err_type);
    auto const * p = static_cast<string_t const *>(names.getdata());
    std::uint32_t const n = names.getextent() < count_ ? names.getextent() : count_;
    for (std::uint32_t i = 0; i < n; ++i) slot(i).setname(p[i]);
}

std::uint32_t record_t::getfieldnames(tags_t & tags) const {
    if (count_ == 0) return 0;
    tags.create(tid_xword, tid_string, count_);
    for (std::uint32_t i = 0; i < count_; ++i)
        tags.append(pair_t(rvalue_t(xword_t(i)), rvalue_t(getfieldnochk(i).getname())), dup_t(0));
    return count_;
}

std::uint32_t record_t::findfield(string_t const & name) const {
    for (std::uint32_t i = 0; i < count_; ++i)
        if (getfieldnochk(i).getname().comparewith(name).eq()) return i;
    return npos;
}

std::uint32_t record_t::findfield(std::uint32_t mask, std::uint32_t start) const {
    for (std::uint32_t i = start; i < count_; ++i)
        if (getfieldnochk(i).getstatus(mask)) return i;
    return npos;
}

void record_t::getslice(std::uint32_t first, std::uint32_t last, record_t & out) const {
    chkvalidrange(first, last);
    if (&out == this) {
        record_t const copy = *this;
        copy.getslice(first, last, out);
        return;
    }
    for (std::uint32_t i = first; i <= last; ++i) out.addfield(getfieldnochk(i));
}

void record_t::setslice(std::uint32_t first, std::uint32_t last, record_t const & source) {
    chkhasfield(last);
    if (first > last) KVN_RAISE(err_index);
    source.chkvalidrange(0, last - first);
    chkhasfield(first);
    record_t const copy = source;
    for (std::uint32_t i = first; i <= last; ++i) slot(i) = copy.getfieldnochk(i - first);
}

// ---- record_t: stored form -----------------------------------------------------------------

bool record_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    if (!pb.packfrom(rvalue_t(xword_t(count_)), true) || !pb.packfrom(rvalue_t(xword_t(status_)), true) ||
        !userdata_.serialize(pb, true) || !pb.packfrom(rvalue_t(key_), true))
        return false;
    for (std::uint32_t i = 0; i < count_; ++i)
        if (!pb.packfrom(rvalue_t(getfieldnochk(i)), true)) return false;
    return true;
}

bool record_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    xword_t count, status;
    record_t read;
    if (!pb.unpackinto(lvalue_t(count), at) || !pb.unpackinto(lvalue_t(status), at) ||
        !read.userdata_.deserialize(pb, at) || !pb.unpackinto(lvalue_t(read.key_), at))
        return false;
    std::uint32_t const n = count;
    // Each field takes minfieldsize bytes at least: a count the rest cannot
    // hold is refused before storage is made for it.
    std::uint32_t const left = at <= pb.getsize() ? pb.getsize() - at : 0;
    if (n > left / minfieldsize) return false;
    if (n != 0) {
        read.mallocate(n);
        for (std::uint32_t i = 0; i < n; ++i)
            if (!pb.unpackinto(lvalue_t(read.slot(i)), at)) return false;
    }
    read.count_ = n;
    read.status_ = status;
    *this = read;
    pos = at;
    return true;
}

}  // namespace kvn
