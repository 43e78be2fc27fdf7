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
#include "adt/containers/adtset.h"
#include "adt/containers/adtuni.h"
#include "adt/text/adtpth.h"
#include "adt/time/adtdtl.h"

namespace kvn {

// The members of an attribute set of files and folders: a bitset_t over 0
// to 31.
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
    bitset_t const & getattrs() const noexcept { return attrs_; }
    dateline_t const & getdateline() const noexcept { return dates_; }

    // The path, then the name rid of every occurrence of that path's
    // separator.
    void setpath(path_t const & path);
    // The name without any occurrence of the path's separator.
    void setname(string_t const & name);
    void setpathname(path_t const & path, string_t const & name);
    void setinfo(union_t const & info) { info_ = info; }
    // The members of attrs that lie in 0 to 31 (the set keeps that
    // universe); a plain file never carries the directory member.
    virtual void setattrs(bitset_t const & attrs);
    void setdateline(dateline_t const & dates) noexcept { dates_ = dates; }
    void setdates(date_t const & created, date_t const & accessed, date_t const & modified) noexcept {
        dates_.setdates(created, accessed, modified);
    }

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
    bool inspect(itemattr_t a) const { return attrs_.hasmember(a); }
    bool ismarked() const { return inspect(iat_marked); }
    void setmarked(bool on) { on ? include(iat_marked) : exclude(iat_marked); }

    // Entries live only in memory: nothing is written or read.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // The members of attrs in 0 to 31, the directory member set or clear:
    // folders keep it, plain files never have it.
    void putattrs(bitset_t const & attrs, bool directory);

private:
    union_t info_;
    string_t name_;
    // Always over 0 to 31.
    bitset_t attrs_;
    // Every date the default date until the owner reads them.
    dateline_t dates_{date_t::sample(), date_t::sample(), date_t::sample()};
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
    void setattrs(bitset_t const & attrs) override { putattrs(attrs, true); }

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
