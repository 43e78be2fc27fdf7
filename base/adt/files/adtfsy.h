// File entries and folders: what lies in a file system, described without
// touching it. file_t names one file (the folder that holds it as its path,
// its own name, attributes, dates and a free value of the owner); folder_t
// is a directory entry with a list of the file entries in it. The file
// system object (adtdfs.h) fills them and takes a file_t for every operation
// on a file; terminals, buffered files and the cell-heap file name their
// files with one. dir_t, the tree of folders, is in adtdir.h.
#pragma once

#include "adt/containers/adtpos.h"
#include "adt/containers/adtsdl.h"
#include "adt/containers/adtuni.h"
#include "adt/text/adtdtl.h"
#include "adt/text/adtpth.h"

namespace kvn {

// The members of an attribute set of files and folders (bits 0 to 31 of an
// attrmask_t).
enum itemattr_t : std::uint32_t {
    iat_normal = 0,
    iat_readable = 1,
    // Read-only: the item cannot be written (see diskfs_t::loadattr).
    iat_readonly = 2,
    iat_system = 3,
    iat_hidden = 4,
    iat_archive = 5,
    // Set by the buffered-file layer on files it creates as temporary.
    iat_temporary = 6,
    iat_encrypted = 7,
    iat_compressed = 8,
    // Always set on a folder_t, never on a plain file_t.
    iat_directory = 9,
    // The owner's selection flag.
    iat_marked = 10,
    // The folder's list is sorted.
    iat_sorted = 11,
};

// An attribute set: bit n stands for member n of itemattr_t.
using attrmask_t = std::uint32_t;

constexpr attrmask_t attrbit(itemattr_t a) noexcept { return attrmask_t(1) << a; }

// The three times of an item, each in milliseconds since 1970-01-01 00:00
// UTC; 0 where the time is not known.
struct KVN_API filedates_t {
    std::int64_t created = 0;
    std::int64_t accessed = 0;
    std::int64_t modified = 0;

    // The time of w; 0 for a value outside when_t.
    std::int64_t get(when_t w) const noexcept {
        return w == when_created ? created : w == when_accessed ? accessed : w == when_modified ? modified : 0;
    }
    // False, nothing changed, for a value outside when_t.
    bool set(when_t w, std::int64_t ms) noexcept;
    bool operator==(filedates_t const &) const = default;
};

class KVN_API file_t : public path_t {
    KVN_IDENTITY(tid_file)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static file_t const & sample();
    static bias_t compare(file_t const & a, file_t const & b) { return a.comparewith(b); }

    // The relative path ".", an empty name, no info, attributes or dates.
    file_t();
    explicit file_t(path_t const & path);
    file_t(path_t const & path, string_t const & name);
    // A copy with another path (setpath).
    file_t(file_t const & f, path_t const & path);
    file_t(file_t const &) = default;
    file_t & operator=(file_t const &) = default;
    ~file_t() override;

    // The paths are equal and the names are equal.
    bool operator==(file_t const & f) const;
    bool operator!=(file_t const & f) const { return !(*this == f); }
    // The canonical full names compared as texts: two entries for one file
    // that differ only in "." or ".." elements compare equal.
    bias_t comparewith(file_t const & f) const;

    path_t const & getpath() const noexcept { return *this; }
    string_t const & getname() const noexcept { return name_; }
    union_t const & getinfo() const noexcept { return info_; }
    union_t & getinforef() noexcept { return info_; }
    attrmask_t getattrs() const noexcept { return attrs_; }
    filedates_t const & getdates() const noexcept { return dates_; }

    // The path, then the name rid of every occurrence of that path's
    // separator.
    void setpath(path_t const & path);
    // The name without any occurrence of the path's separator.
    void setname(string_t const & name);
    void setpathname(path_t const & path, string_t const & name);
    void setinfo(union_t const & info) { info_ = info; }
    // The attributes; a plain file never carries the directory member.
    virtual void setattrs(attrmask_t attrs) { attrs_ = attrs & ~attrbit(iat_directory); }
    void setdates(filedates_t const & dates) noexcept { dates_ = dates; }
    void setdates(std::int64_t created, std::int64_t accessed, std::int64_t modified) noexcept;

    // Clear: the path's full text, a separator unless it ends with one, and
    // the name. Set: the path's canonical text (which ends with a separator)
    // and the name.
    string_t getfullname(bool canonical) const;
    // The path (without a trailing separator) split into prefix and last
    // element: the prefix becomes the path and the last element the name.
    void decompose();
    void decompose(path_t const & path);

    // Set, clear or test one member. include and exclude answer whether the
    // member lies in the set (0 to 31); the directory member cannot change
    // this way: include answers whether it is set, exclude whether it is
    // clear.
    bool include(itemattr_t a);
    bool exclude(itemattr_t a);
    bool inspect(itemattr_t a) const noexcept { return a < 32 && (attrs_ & attrbit(a)) != 0; }
    bool ismarked() const noexcept { return inspect(iat_marked); }
    void setmarked(bool on) { on ? include(iat_marked) : exclude(iat_marked); }

    // Entries live only in memory: nothing is written or read.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // The attribute word as it is, for folders that keep the directory bit.
    void putattrs(attrmask_t attrs) noexcept { attrs_ = attrs; }

private:
    union_t info_;
    string_t name_;
    attrmask_t attrs_ = 0;
    filedates_t dates_;
};

class KVN_API folder_t : public file_t {
    KVN_IDENTITY(tid_folder)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static folder_t const & sample();
    static bias_t compare(folder_t const & a, folder_t const & b) { return a.comparewith(b); }

    // The nodes per page of a folder's list.
    static constexpr std::uint32_t listextent = 25;

    // An empty folder (no list storage) with the directory member.
    folder_t();
    folder_t(path_t const & path, std::uint32_t grade);
    folder_t(path_t const & path, string_t const & name, std::uint32_t grade);
    // A copy with another path.
    folder_t(folder_t const & f, path_t const & path);
    folder_t(folder_t const &) = default;
    folder_t & operator=(folder_t const &) = default;
    ~folder_t() override;

    // As for file_t: the list takes no part.
    bool operator==(folder_t const & f) const { return file_t::operator==(f); }
    bool operator!=(folder_t const & f) const { return !(*this == f); }

    bool hasdata() const noexcept { return list_.hasdata(); }
    bool isempty() const noexcept { return list_.isempty(); }
    std::uint32_t getgrade() const noexcept { return list_.getgrade(); }
    std::uint32_t getcount() const noexcept { return list_.getcount(); }
    dlist_t const & getlist() const noexcept { return list_; }
    // A list with storage must hold file entries (else err_type) and
    // replaces the folder's list; one without storage drops the folder's.
    void setlist(dlist_t const & list);
    // The attributes, keeping the directory member.
    void setattrs(attrmask_t attrs) override { putattrs(attrs | attrbit(iat_directory)); }

    // The directory this folder stands for: the path followed by the name.
    path_t getfullpath() const;
    // The file's path equals getfullpath().
    bool ispathof(file_t const & f) const;

    // A new list of grade slots per node for file entries, any former
    // content dropped; false, nothing changed, for grade 0 or the grade the
    // list has.
    bool graduate(std::uint32_t grade);
    // A node at the tail holding a copy of f in slot; a folder without a
    // list first gets one of grade slot + 1. Nil when that fails. err_index
    // for a slot at or past the grade of an existing list.
    pos_t addfile(file_t const & f, std::uint32_t slot);
    // The entry in that slot of that node (err_position, err_index as the
    // list raises; err_type when the list does not hold file entries).
    file_t const & getfile(pos_t const & pos, std::uint32_t slot) const;
    file_t & getfileref(pos_t const & pos, std::uint32_t slot);
    // The same for the node at index from the head (err_position past the
    // end).
    file_t const & getfileat(std::uint32_t index, std::uint32_t slot) const;
    file_t & getfilerefat(std::uint32_t index, std::uint32_t slot);
    void setfile(pos_t const & pos, file_t const & f, std::uint32_t slot);
    // Removes one node; pos becomes nil. False when pos is not a node.
    bool removenode(pos_t & pos);
    void removeall();
    // Drops the list's storage (grade 0).
    void reset() { list_.destroy(); }
    // Gives the entry in slot of every node the folder's full path (or the
    // given path), through setpath.
    void repath(std::uint32_t slot);
    void repath(path_t const & path, std::uint32_t slot);
    // Sorts the nodes by the entry in slot, increasing, and includes the
    // sorted member; false for an empty list (the member stays as it was).
    bool sort(std::uint32_t slot);
    // Excludes the sorted member; the order stays.
    bool unsort();
    // The first node and slot holding an entry equal to f (by canonical full
    // name), from the head or from pos; nil when none.
    poslot_t findfile(file_t const & f) const;
    poslot_t findfile(pos_t const & pos, file_t const & f) const;
    // The first node and slot whose entry's canonical full name (full) or
    // name equals text; nil when none.
    poslot_t findfile(string_t const & text, bool full) const;
    poslot_t findfile(pos_t const & pos, string_t const & text, bool full) const;

private:
    void chkfiles() const;

    dlist_t list_;
};

}  // namespace kvn
