// Environment variables and environment blocks. property_t is one named value
// with a location: an environment variable, or an item of a tree of named
// values (path, name, display label, value, attributes and dates). environ_t
// is a block of properties, the way a folder holds files: the process
// environment, a child program's environment, the nodes of a profile. Both
// mirror file_t and folder_t field for field and convert to and from them.
#pragma once

#include "adt/containers/adtpos.h"
#include "adt/containers/adtsdl.h"
#include "adt/containers/adtset.h"
#include "adt/containers/adtuni.h"
#include "adt/files/adtfsy.h"
#include "adt/text/adtpth.h"
#include "adt/time/adtdtl.h"

namespace kvn {

class KVN_API property_t : public path_t {
    KVN_IDENTITY(tid_property)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static property_t const & sample();
    static bias_t compare(property_t const & a, property_t const & b) { return a.comparewith(b); }

    // Every field empty; the dates unset.
    property_t();
    explicit property_t(string_t const & name);
    // Name and label both name.
    property_t(string_t const & name, path_t const & path);
    explicit property_t(file_t const & f);
    property_t(property_t const & q, path_t const & path);
    property_t(property_t const &) = default;
    property_t & operator=(property_t const &) = default;
    // Another property is copied whole; any other value becomes the data.
    property_t & operator=(rvalue_t const & v);
    ~property_t() override;

    // Properties compare by name alone: two with one name are equal whatever
    // their values.
    bias_t comparewith(property_t const & q) const { return name_.comparewith(q.name_); }
    bool operator==(property_t const & q) const { return comparewith(q).eq(); }
    bool operator!=(property_t const & q) const { return !comparewith(q).eq(); }

    path_t const & getpath() const noexcept { return *this; }
    string_t const & getname() const noexcept { return name_; }
    string_t const & getlabel() const noexcept { return label_; }
    union_t const & getdata() const noexcept { return data_; }
    union_t & getdataref() noexcept { return data_; }
    bitset_t const & getattrs() const noexcept { return attrs_; }
    dateline_t const & getdateline() const noexcept { return dates_; }

    void setpath(path_t const & path) { path_t::operator=(path); }
    void setname(string_t const & name) { name_ = name; }
    void setlabel(string_t const & label) { label_ = label; }
    void setdata(union_t const & data) { data_ = data; }
    void setdatav(rvalue_t const & v) { data_.setvalue(v); }
    void setdateline(dateline_t const & dates) noexcept { dates_ = dates; }
    void setdates(date_t const & created, date_t const & accessed, date_t const & modified) noexcept {
        dates_.setdates(created, accessed, modified);
    }
    void setpathname(path_t const & path, string_t const & name) {
        setpath(path);
        setname(name);
    }
    // The members of attrs in 0 to 31; a plain property never carries the
    // folder member, a block always does.
    virtual void setattrs(bitset_t const & attrs);

    // Path, name, data (the file's info), attributes and dates of the file;
    // the label becomes the name.
    void setfromfile(file_t const & f);
    // A file entry of this path and name, with this data as its info, these
    // attributes and dates; the label is not carried.
    file_t getasfile() const;

    // Clear: the path's full text extended by the name. Set: the path's
    // canonical text followed directly by the name.
    string_t getfullname(bool canonical) const;
    // The path (without a trailing separator), or the given one, split into
    // prefix and last element: the prefix becomes the path, the element the
    // name. The label stays.
    void decompose();
    void decompose(path_t const & path);

    // Set, clear or test one attribute, answering as the set does; the
    // folder member cannot change this way: include answers whether it is
    // set, exclude whether it is clear.
    bool include(itemattr_t a);
    bool exclude(itemattr_t a);
    bool inspect(itemattr_t a) const { return attrs_.hasmember(a); }
    bool ismarked() const { return inspect(iat_marked); }
    void setmarked(bool on) { on ? include(iat_marked) : exclude(iat_marked); }

    // The process variable named by the name becomes the data (a string):
    // false, the data unchanged, for an empty name or a variable that is not
    // set. Nothing in the value is expanded.
    bool loadfromsys();
    // The data, a string, becomes the process variable named by the name (an
    // empty string removes it). False for an empty name, data that is not a
    // string, or when the system refuses.
    bool savetosys() const;

    // The path's form, then data, name, label, attributes and dates.
    bool serialize(packetbuf_t & pb, bool append) const;
    // Takes what it read only when all of it was read and it is the form
    // this class writes itself (attributes over 0 to 31, the folder member
    // as the class keeps it). On false the property and pos are unchanged.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    void putattrs(bitset_t const & attrs, bool folder);
    // The fields after the path, read into fresh values.
    bool readfields(packetbuf_t const & pb, std::uint32_t & pos);
    bool writefields(packetbuf_t & pb) const;

private:
    union_t data_;
    string_t name_;
    string_t label_;
    // Always over 0 to 31.
    bitset_t attrs_;
    dateline_t dates_{date_t::sample(), date_t::sample(), date_t::sample()};
};

class KVN_API environ_t : public property_t {
    KVN_IDENTITY(tid_environ)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static environ_t const & sample();
    static bias_t compare(environ_t const & a, environ_t const & b) { return a.comparewith(b); }

    // The nodes per page of a block's list.
    static constexpr std::uint32_t listextent = 25;

    // An empty block (no list storage) with the folder member.
    environ_t();
    environ_t(path_t const & path, std::uint32_t grade);
    environ_t(string_t const & name, path_t const & path, std::uint32_t grade);
    environ_t(environ_t const & e, path_t const & path);
    explicit environ_t(folder_t const & f);
    environ_t(environ_t const &) = default;
    environ_t & operator=(environ_t const &) = default;
    ~environ_t() override;

    // Appends every node of e, in order, at the end of this list (err_traits
    // for another grade).
    environ_t & operator+=(environ_t const & e);

    union_t const & getinfo() const noexcept { return getdata(); }
    union_t & getinforef() noexcept { return getdataref(); }
    void setinfo(union_t const & info) { setdata(info); }
    void setinfov(rvalue_t const & v) { setdatav(v); }
    void setattrs(bitset_t const & attrs) override { putattrs(attrs, true); }

    dlist_t const & getlist() const noexcept { return list_; }
    // A list with storage must hold properties (else err_type) and replaces
    // this one; one without storage drops this list's.
    void setlist(dlist_t const & list);
    // Drops the list's storage (grade 0).
    void reset() noexcept { list_.destroy(); }
    void removeall();
    // Removes one node; pos moves to its successor. False when pos is not a
    // node.
    bool removenode(pos_t & pos);
    bool isempty() const noexcept { return list_.isempty(); }
    bool hasdata() const noexcept { return list_.hasdata(); }
    std::uint32_t getcount() const noexcept { return list_.getcount(); }
    std::uint32_t getgrade() const noexcept { return list_.getgrade(); }

    // False for grade 0; true without change for the grade the list has;
    // otherwise a new list of that grade (every property held is dropped).
    bool graduate(std::uint32_t grade);
    // A new node holding p in slot, at the tail, or in order of that slot
    // when the block is sorted; a block without a list first gets one of
    // grade slot + 1. Nil when that cannot be; err_index for a slot at or
    // past the grade.
    pos_t addprop(property_t const & p, std::uint32_t slot);
    void setprop(pos_t const & at, property_t const & p, std::uint32_t slot);
    // The property in that slot of that node (err_position, err_index as the
    // list raises; err_type when the list does not hold properties).
    property_t const & getprop(pos_t const & at, std::uint32_t slot) const;
    property_t & getpropref(pos_t const & at, std::uint32_t slot);
    property_t const & getpropat(std::uint32_t n, std::uint32_t slot) const;
    property_t & getproprefat(std::uint32_t n, std::uint32_t slot);

    bool issorted() const { return inspect(iat_sorted); }
    // Sorts the nodes by the property in slot (by name), increasing, and
    // marks the block sorted; false for an empty list.
    bool sort(std::uint32_t slot);
    bool unsort() { return exclude(iat_sorted); }

    // The first node and slot holding a property of p's name, from the head
    // or from `from`; nil when none.
    poslot_t findprop(property_t const & p) const;
    poslot_t findprop(pos_t const & from, property_t const & p) const;
    // The first node and slot whose property's name (or, when full, its
    // canonical full name) equals text; nil when none.
    poslot_t findprop(string_t const & text, bool full) const;
    poslot_t findprop(pos_t const & from, string_t const & text, bool full) const;

    // The path extended by the name.
    path_t getfullpath() const;
    bool ispathof(property_t const & p) const { return p.getpath() == getfullpath(); }
    // The property in slot of every node takes getfullpath(), or path.
    void repath(std::uint32_t slot) { repath(getfullpath(), slot); }
    void repath(path_t const & path, std::uint32_t slot);

    // A folder of this path, name, grade, info, attributes and dates, every
    // property a file of its own node in its slot.
    folder_t getasfolder() const;
    // Path, name, info, attributes and dates from f; its files added as
    // properties (a grade of 0 empties the list).
    void setfromfolder(folder_t const & f);

    // The process environment, entry by entry in block order, in slot 0 of
    // a block of grade 1.
    static environ_t getsysenv();
    // This block becomes the process environment; always true.
    bool loadfromsys();
    // The process environment becomes this block: the properties in slot 0
    // with a name and a non-empty string value. Only what differs changes:
    // variables with another value are set, those the block lacks removed,
    // the rest left alone. False, nothing changed, when a property cannot be
    // a variable (a name holding "=" or a zero character); false when the
    // system refuses a change (the others are still made).
    bool savetosys() const;

    // The property's form, then the list.
    bool serialize(packetbuf_t & pb, bool append) const;
    // As property_t's, the list (of properties, or without storage) read
    // after it. On false the block and pos are unchanged.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    void chkprops() const { list_.chkhastype(tid_property); }

    dlist_t list_;
};

}  // namespace kvn
