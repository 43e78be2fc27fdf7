// File entries and folders: names, attributes, the folder's list of entries
// and its searches.
#include "adt/files/adtfsy.h"

#include "adt/files/adtfsykit.h"
#include "adt/types/adtsys.h"

namespace kvn {

// ---- file_t -----------------------------------------------------------------------

file_t const & file_t::sample() {
    static file_t const f;
    return f;
}

file_t::file_t() = default;

// The name stays empty and the attribute set has no member yet; a folder built on this constructor
// adds the directory member in its own.
file_t::file_t(path_t const & path) : path_t(path) {}

// The base takes the path first, because setname strips that path's own separator from the name.
file_t::file_t(path_t const & path, string_t const & name) : path_t(path) { setname(name); }

file_t::file_t(file_t const & f, path_t const & path) : file_t(f) { setpath(path); }

file_t::~file_t() = default;

// Path and name are taken as they stand, so two entries for one file that differ by a "." element
// can be unequal here and still equal in comparewith.
bool file_t::operator==(file_t const & f) const {
    return path_t::operator==(static_cast<path_t const &>(f)) && name_ == f.name_;
}

bias_t file_t::comparewith(file_t const & f) const {
    if (this == &f) return bias_t(cmp_eq);
    return getfullname(true).comparewith(f.getfullname(true));
}

// The kept name is stripped again because the new path may use another separator than the one the
// name was cleaned for.
void file_t::setpath(path_t const & path) {
    path_t::operator=(path);
    name_.removeach(getsep());
}

void file_t::setname(string_t const & name) {
    name_ = name;
    name_.removeach(getsep());
}

// The path goes first: setname reads the separator of the path in force at that moment.
void file_t::setpathname(path_t const & path, string_t const & name) {
    setpath(path);
    setname(name);
}

void file_t::putattrs(bitset_t const & attrs, bool directory) { attrs_ = fsykit::attrsof(attrs, directory); }

void file_t::setattrs(bitset_t const & attrs) { putattrs(attrs, false); }

string_t file_t::getfullname(bool canonical) const { return fsykit::fullname(*this, name_, canonical); }

// A path a/b/c gives the name c and leaves the rest as the path. Both parts are separate objects
// before setpath runs, so path may be this entry's own.
void file_t::decompose(path_t const & path) {
    string_t trail;
    path_t const prefix = path.getnonterm().getprefix(trail);
    setpath(prefix);
    setname(trail);
}

void file_t::decompose() {
    path_t const whole(getpath());
    decompose(whole);
}

bool file_t::include(itemattr_t a) { return fsykit::include(attrs_, a); }

bool file_t::exclude(itemattr_t a) { return fsykit::exclude(attrs_, a); }

// ---- folder_t ---------------------------------------------------------------------

folder_t const & folder_t::sample() {
    static folder_t const f;
    return f;
}

// The file_t constructors do not set the directory member, so the folder constructors that build
// on them put it in themselves.
folder_t::folder_t() { putattrs(bitset_t(), true); }

folder_t::folder_t(path_t const & path, std::uint32_t grade) : file_t(path) {
    putattrs(bitset_t(), true);
    graduate(grade);
}

folder_t::folder_t(path_t const & path, string_t const & name, std::uint32_t grade) : file_t(path, name) {
    putattrs(bitset_t(), true);
    graduate(grade);
}

// Only the folder's own path changes; the entries in its list keep theirs until repath is called.
folder_t::folder_t(folder_t const & f, path_t const & path) : folder_t(f) { setpath(path); }

folder_t::~folder_t() = default;

void folder_t::chkfiles() const { list_.chkhastype(tid_file); }

void folder_t::setlist(dlist_t const & list) { fsykit::setlist<file_t>(list_, list); }

path_t folder_t::getfullpath() const { return fsykit::fullpath(*this); }

bool folder_t::ispathof(file_t const & f) const { return f.getpath() == getfullpath(); }

// Asking for the grade the list already has keeps its entries, while going from 2 to 3, or from 3
// to 2, loses them.
bool folder_t::graduate(std::uint32_t grade) {
    if (grade == 0 || grade == getgrade()) return false;
    list_.create(tid_file, grade, listextent, false);
    return true;
}

// Slot 2 in a folder without a list makes one of grade 3, with slots 0 to 2. The largest 32-bit
// slot wraps to grade 0, which graduate refuses, so the answer is nil.
pos_t folder_t::addfile(file_t const & f, std::uint32_t slot) {
    if (!list_.hasdata() && !graduate(slot + 1)) return pos_t();
    chkfiles();
    return list_.addtail(rvalue_t(f), slot);
}

file_t const & folder_t::getfile(pos_t const & pos, std::uint32_t slot) const {
    return fsykit::entry<file_t>(list_, pos, slot);
}

file_t & folder_t::getfileref(pos_t const & pos, std::uint32_t slot) {
    return fsykit::entryref<file_t>(list_, pos, slot);
}

file_t const & folder_t::getfileat(std::uint32_t index, std::uint32_t slot) const {
    return getfile(list_.getnodeat(index), slot);
}

file_t & folder_t::getfilerefat(std::uint32_t index, std::uint32_t slot) {
    return getfileref(list_.getnodeat(index), slot);
}

void folder_t::setfile(pos_t const & pos, file_t const & f, std::uint32_t slot) {
    fsykit::setentry(list_, pos, f, slot);
}

bool folder_t::removenode(pos_t & pos) { return fsykit::removenode(list_, pos); }

void folder_t::removeall() { fsykit::removeall(list_); }

void folder_t::repath(path_t const & path, std::uint32_t slot) { fsykit::repath<file_t>(list_, path, slot); }

// Afterwards the entries in slot satisfy ispathof, until the folder's own path or name changes.
void folder_t::repath(std::uint32_t slot) { repath(getfullpath(), slot); }

// The sorted member goes in only after the sort has succeeded. Adding, replacing or repathing
// entries later does not clear it, so the owner sorts again or calls unsort.
bool folder_t::sort(std::uint32_t slot) {
    if (!fsykit::sort<file_t>(list_, slot)) return false;
    include(iat_sorted);
    return true;
}

bool folder_t::unsort() { return exclude(iat_sorted); }

// An empty list ends the search in the kit before the head position is used.
poslot_t folder_t::findfile(file_t const & f) const { return findfile(list_.gethead(), f); }

poslot_t folder_t::findfile(pos_t const & pos, file_t const & f) const { return fsykit::find(list_, pos, f); }

poslot_t folder_t::findfile(string_t const & text, bool full) const { return findfile(list_.gethead(), text, full); }

poslot_t folder_t::findfile(pos_t const & pos, string_t const & text, bool full) const {
    return fsykit::find<file_t>(list_, pos, text, full);
}

}  // namespace kvn
