// Environment variables and blocks: fields, the block's list and searches,
// the conversions to and from file entries and folders, the process
// environment and the serialised forms.
#include "adt/files/adtenv.h"

#include <cstring>
#include <map>
#include <string>

#include "adt/files/adtfsykit.h"
#include "adt/time/adtclk.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

// The bytes from `from` to `to` of pb are exactly what write gives: a reader
// takes only the form its class writes itself, so nothing it let pass
// unseen can change when the value is written again.
template <class W>
bool writesback(packetbuf_t const & pb, std::uint32_t from, std::uint32_t to, W && write) {
    // The second packet takes the byte order and the validity setting of pb; with another order
    // the same values would give different bytes.
    packetbuf_t again(pb.getorder(), pb.isvalid());
    // Equal sizes are required before memcmp, which would otherwise read past the shorter packet.
    // An empty range is accepted below without asking for an address.
    if (!write(again) || again.getsize() != to - from) return false;
    return to == from || std::memcmp(again.getash(0), pb.getash(from), to - from) == 0;
}

}  // namespace

// ---- property_t -------------------------------------------------------------------

property_t const & property_t::sample() {
    static property_t const p;
    return p;
}

property_t::property_t() = default;

// label_ stays empty here, while the constructor with a path sets it to the name.
property_t::property_t(string_t const & name) : name_(name) {}

property_t::property_t(string_t const & name, path_t const & path) : path_t(path), name_(name), label_(name) {}

property_t::property_t(file_t const & f) { setfromfile(f); }

property_t::property_t(property_t const & q, path_t const & path) : property_t(q) { setpath(path); }

property_t::~property_t() = default;

property_t & property_t::operator=(rvalue_t const & v) {
    // A property replaces the whole object, path and name included. A value of another type
    // replaces the data alone, and the name, label, attributes and dates stay.
    if (v.hastype(tid_property)) {
        property_t const & q = v;
        if (&q != this) *this = q;
    } else {
        data_.setvalue(v);
    }
    return *this;
}

void property_t::putattrs(bitset_t const & attrs, bool folder) { attrs_ = fsykit::attrsof(attrs, folder); }

void property_t::setattrs(bitset_t const & attrs) { putattrs(attrs, false); }

void property_t::setfromfile(file_t const & f) {
    setpath(f.getpath());
    name_ = f.getname();
    data_ = f.getinfo();
    setattrs(f.getattrs());
    dates_ = f.getdateline();
    // A file entry gives no label, and getasfile passes none on. A property turned into a file and
    // back therefore returns with its name as label, whatever label it had.
    label_ = name_;
}

file_t property_t::getasfile() const {
    file_t f(getpath(), name_);
    f.setinfo(data_);
    f.setattrs(attrs_);
    f.setdateline(dates_);
    return f;
}

string_t property_t::getfullname(bool canonical) const { return fsykit::fullname(*this, name_, canonical); }

void property_t::decompose(path_t const & path) {
    string_t trail;
    // trail receives the part split off the path and becomes the name; the prefix becomes the new
    // path. The former name is overwritten.
    path_t const prefix = path.getnonterm().getprefix(trail);
    setpath(prefix);
    name_ = trail;
}

void property_t::decompose() {
    // The path is copied first, because the call below replaces the path of this same object.
    path_t const whole(getpath());
    decompose(whole);
}

bool property_t::include(itemattr_t a) { return fsykit::include(attrs_, a); }

bool property_t::exclude(itemattr_t a) { return fsykit::exclude(attrs_, a); }

bool property_t::loadfromsys() {
    if (name_.isempty()) return false;
    string_t value;
    // The data is replaced after the variable was found, so a missing variable leaves the old
    // value in place.
    if (!sysenv_t::getvar(name_, value)) return false;
    data_ = union_t(rvalue_t(value));
    return true;
}

bool property_t::savetosys() const {
    // The environment holds text, so data of another type is refused rather than converted.
    if (name_.isempty() || !data_.hastype(tid_string)) return false;
    string_t const & value = data_.getvalue();
    return sysenv_t::setvar(name_, value);
}

bool property_t::writefields(packetbuf_t & pb) const {
    // The order of the fields is the stored format: readfields takes them back in the same order,
    // and a change here needs the same change there. Packing stops at the first field that fails,
    // and the fields before it remain in pb.
    return pb.packfrom(rvalue_t(data_), true) && pb.packfrom(rvalue_t(name_), true) &&
           pb.packfrom(rvalue_t(label_), true) && pb.packfrom(rvalue_t(attrs_), true) &&
           pb.packfrom(rvalue_t(dates_), true);
}

bool property_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    // The path part comes before the fields, and both deserialize methods read it in that order.
    // environ_t writes its list after this.
    return path_t::serialize(pb, true) && writefields(pb);
}

bool property_t::readfields(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    union_t data;
    string_t name, label;
    bitset_t attrs;
    dateline_t dates(date_t::sample(), date_t::sample(), date_t::sample());
    // Everything is read into locals with a position of its own. A failure at the fourth field,
    // say, leaves the members and pos as they were.
    if (!pb.unpackinto(lvalue_t(data), at) || !pb.unpackinto(lvalue_t(name), at) ||
        !pb.unpackinto(lvalue_t(label), at) || !pb.unpackinto(lvalue_t(attrs), at) ||
        !pb.unpackinto(lvalue_t(dates), at))
        return false;
    data_ = data;
    name_ = name;
    label_ = label;
    attrs_ = attrs;
    dates_ = dates;
    pos = at;
    return true;
}

bool property_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    property_t fresh;
    // Reading goes into a fresh object, so this one keeps its value until every check below has
    // passed.
    if (!static_cast<path_t &>(fresh).deserialize(pb, at) || !fresh.readfields(pb, at)) return false;
    // The attributes as setattrs leaves them: over 0 to 31, never the folder
    // member.
    if (!writesback(pb, pos, at, [&](packetbuf_t & again) { return fresh.serialize(again, true); })) return false;
    property_t normal(fresh);
    normal.setattrs(fresh.attrs_);
    // The first comparison proves that the bytes are in written form, the second that setattrs
    // changes nothing in them. Attributes that setattrs would alter give different bytes here, and
    // the packet is refused.
    if (!writesback(pb, pos, at, [&](packetbuf_t & again) { return normal.serialize(again, true); })) return false;
    *this = fresh;
    pos = at;
    return true;
}

// ---- environ_t --------------------------------------------------------------------

environ_t const & environ_t::sample() {
    static environ_t const e;
    return e;
}

// The attributes are built with the folder argument set, because a block stands for a folder and
// not for a file; the other constructors do the same or delegate to one that does.
environ_t::environ_t() { putattrs(bitset_t(), true); }

environ_t::environ_t(path_t const & path, std::uint32_t grade) {
    setpath(path);
    putattrs(bitset_t(), true);
    graduate(grade);
}

environ_t::environ_t(string_t const & name, path_t const & path, std::uint32_t grade) : property_t(name, path) {
    putattrs(bitset_t(), true);
    graduate(grade);
}

environ_t::environ_t(environ_t const & e, path_t const & path) : environ_t(e) { setpath(path); }

// Delegating first sets up a complete empty block, which setfromfolder then fills.
environ_t::environ_t(folder_t const & f) : environ_t() { setfromfolder(f); }

environ_t::~environ_t() = default;

environ_t & environ_t::operator+=(environ_t const & e) {
    if (e.list_.isempty()) return *this;
    list_.pushtail(e.list_, pos_t(), pos_t());
    return *this;
}

void environ_t::setlist(dlist_t const & list) { fsykit::setlist<property_t>(list_, list); }

void environ_t::removeall() { fsykit::removeall(list_); }

bool environ_t::removenode(pos_t & pos) { return fsykit::removenode(list_, pos); }

bool environ_t::graduate(std::uint32_t grade) {
    // Grade 0 is refused, since a node needs at least one slot. Asking for the grade already in
    // force answers true and leaves the list and its properties alone; another grade creates the
    // list anew.
    if (grade == 0) return false;
    if (grade == getgrade()) return true;
    list_.create(tid_property, grade, listextent, false);
    return true;
}

pos_t environ_t::addprop(property_t const & p, std::uint32_t slot) {
    // A list without a store gets just enough slots for this one: a first property for slot 2
    // creates grade 3. For the largest slot number, slot + 1 wraps to 0, graduate refuses it and
    // the answer is nil.
    if (!list_.hasdata() && !graduate(slot + 1)) return pos_t();
    chkprops();
    // A sorted block takes the new property at its place in increasing order, so the sorted
    // attribute stays true; otherwise the property goes to the end.
    if (issorted()) return list_.insert(sod_increasing, rvalue_t(p), slot);
    return list_.addtail(rvalue_t(p), slot);
}

void environ_t::setprop(pos_t const & at, property_t const & p, std::uint32_t slot) {
    fsykit::setentry(list_, at, p, slot);
}

property_t const & environ_t::getprop(pos_t const & at, std::uint32_t slot) const {
    return fsykit::entry<property_t>(list_, at, slot);
}

property_t & environ_t::getpropref(pos_t const & at, std::uint32_t slot) {
    return fsykit::entryref<property_t>(list_, at, slot);
}

property_t const & environ_t::getpropat(std::uint32_t n, std::uint32_t slot) const {
    return getprop(list_.getnodeat(n), slot);
}

property_t & environ_t::getproprefat(std::uint32_t n, std::uint32_t slot) {
    return getpropref(list_.getnodeat(n), slot);
}

bool environ_t::sort(std::uint32_t slot) {
    // The sorted attribute is set only after the sort succeeded, since addprop chooses ordered
    // insertion by it.
    if (!fsykit::sort<property_t>(list_, slot)) return false;
    include(iat_sorted);
    return true;
}

poslot_t environ_t::findprop(property_t const & p) const { return findprop(list_.gethead(), p); }

poslot_t environ_t::findprop(pos_t const & from, property_t const & p) const { return fsykit::find(list_, from, p); }

poslot_t environ_t::findprop(string_t const & text, bool full) const { return findprop(list_.gethead(), text, full); }

poslot_t environ_t::findprop(pos_t const & from, string_t const & text, bool full) const {
    return fsykit::find<property_t>(list_, from, text, full);
}

path_t environ_t::getfullpath() const { return fsykit::fullpath(*this); }

void environ_t::repath(path_t const & path, std::uint32_t slot) { fsykit::repath<property_t>(list_, path, slot); }

folder_t environ_t::getasfolder() const {
    folder_t f(getpath(), getname(), getgrade());
    f.setinfo(getinfo());
    f.setattrs(getattrs());
    f.setdateline(getdateline());
    // An empty list ends the work before chkprops, with the folder carrying the block's path,
    // name, info, attributes and dates.
    if (list_.isempty()) return f;
    chkprops();
    std::uint32_t const grade = getgrade();
    for (pos_t p = list_.gethead(); p.isnotnil(); list_.movenext(p, true))
        for (std::uint32_t k = 0; k < grade; ++k) f.addfile(getprop(p, k).getasfile(), k);
    return f;
}

void environ_t::setfromfolder(folder_t const & f) {
    setpathname(f.getpath(), f.getname());
    setinfo(f.getinfo());
    setattrs(f.getattrs());
    setdateline(f.getdateline());
    std::uint32_t const grade = f.getgrade();
    // graduate refuses grade 0, so a folder without slots is handled apart: the block is emptied
    // and keeps its own grade out of the matter.
    if (grade == 0) {
        removeall();
        return;
    }
    graduate(grade);
    dlist_t const & files = f.getlist();
    for (pos_t p = files.gethead(); p.isnotnil(); files.movenext(p, true)) {
        for (std::uint32_t k = 0; k < grade; ++k) {
            property_t q;
            q.setfromfile(f.getfile(p, k));
            addprop(q, k);
        }
    }
}

namespace {

// The process environment, entry by entry, into slot 0 of a block.
class envblock_t : public envsink_t {
public:
    // The sink keeps a reference, so the block has to outlive it.
    explicit envblock_t(environ_t & e) : env_(e) {}
    void onvar(string_t const & name, string_t const & value) override {
        property_t p(name, path_t());
        p.setdatav(rvalue_t(value));
        env_.addprop(p, 0);
    }

private:
    environ_t & env_;
};

// The process environment as UTF-8 names and values.
class envmap_t : public envsink_t {
public:
    void onvar(string_t const & name, string_t const & value) override {
        std::string n, v;
        // A variable whose value does not convert is missing from vars but still entered in names.
        // savetosys can thus delete it when it is not wanted, and sets it anew when it is. emplace
        // keeps the first entry of a repeated name.
        if (sysenv_t::toutf8(name, n) && sysenv_t::toutf8(value, v)) vars.emplace(n, v);
        names.emplace(n, name);
    }
    std::map<std::string, std::string> vars;
    std::map<std::string, string_t> names;
};

}  // namespace

environ_t environ_t::getsysenv() {
    // Grade 1 gives the single slot the sink fills, and the new block is not marked as sorted, so
    // the variables keep the order in which getblock reports them.
    environ_t e(path_t(), 1);
    envblock_t sink(e);
    sysenv_t::getblock(sink);
    return e;
}

bool environ_t::loadfromsys() {
    *this = getsysenv();
    // The whole block is replaced, its path, name and attributes included, and not just the list.
    return true;
}

bool environ_t::savetosys() const {
    // What the environment is to become, by name; a later property of one
    // name wins, as it would when they were set one after another.
    std::map<std::string, std::pair<string_t, string_t>> wanted;
    if (!list_.isempty()) {
        chkprops();
        for (pos_t p = list_.gethead(); p.isnotnil(); list_.movenext(p, true)) {
            property_t const & q = getprop(p, 0);
            // Properties without a name, with data that is not text or with an empty value are
            // passed over. If no other property names such a variable, it counts as unwanted and
            // is deleted below.
            if (q.getname().isempty() || !q.getdata().hastype(tid_string)) continue;
            string_t const & value = q.getdata().getvalue();
            if (value.isempty()) continue;
            std::string n, v;
            // Refused before anything changes.
            if (!sysenv_t::toutf8(q.getname(), n) || !sysenv_t::toutf8(value, v)) return false;
            // An equals sign separates name and value in an environment entry, so a name
            // containing one could not be stored as given.
            if (n.find('=') != std::string::npos) return false;
            wanted[n] = {q.getname(), value};
        }
    }
    // The present environment is captured once, before the changes, and both loops work from this
    // copy; deleting while the block itself is being walked would disturb the walk.
    envmap_t now;
    sysenv_t::getblock(now);
    std::uint32_t failures = 0;
    // The process environment is made to match the block, not merely added to. With A=1 and B=2 in
    // the process and A=1 and C=3 in the block, B is deleted here, A is skipped below as unchanged
    // and C is set. An empty block removes every variable with a usable name.
    for (auto const & [n, name] : now.names) {
        if (n.empty() || wanted.count(n) != 0) continue;
        if (!sysenv_t::delvar(name)) ++failures;
    }
    for (auto const & [n, nv] : wanted) {
        std::string v;
        sysenv_t::toutf8(nv.second, v);
        auto const it = now.vars.find(n);
        if (it != now.vars.end() && it->second == v) continue;
        if (!sysenv_t::setvar(nv.first, nv.second)) ++failures;
    }
    // A failed change does not stop the others, so false at this point can mean that part of the
    // environment has already changed.
    return failures == 0;
}

bool environ_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    return property_t::serialize(pb, true) && pb.packfrom(rvalue_t(list_), true);
}

bool environ_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    std::uint32_t at = pos;
    environ_t fresh;
    if (!static_cast<path_t &>(fresh).deserialize(pb, at) || !fresh.readfields(pb, at)) return false;
    dlist_t list;
    if (!pb.unpackinto(lvalue_t(list), at)) return false;
    // A list without a store has no element type to check and is accepted as an empty block. One
    // with a store must hold properties, because the accessors treat the elements as such.
    if (list.hasdata() && !list.hastype(tid_property)) return false;
    // The list has to be in place before the comparisons, since they write the whole block, list
    // included, and match it against the bytes from pos to at.
    fresh.list_ = list;
    // The attributes as setattrs leaves them on a block: over 0 to 31, the
    // folder member always set.
    auto const write = [&](packetbuf_t & again) { return fresh.serialize(again, true); };
    if (!writesback(pb, pos, at, write)) return false;
    environ_t normal(fresh);
    normal.setattrs(fresh.getattrs());
    if (!writesback(pb, pos, at, [&](packetbuf_t & again) { return normal.serialize(again, true); })) return false;
    *this = fresh;
    // pos moves past the block only now, so after a refusal the caller can try again from the same
    // place.
    pos = at;
    return true;
}

}  // namespace kvn
