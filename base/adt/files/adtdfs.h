// diskfs_t: one file system on one disk, through which every operation on a
// file or a directory passes: existence, emptiness, sizes, times and
// attributes; creating, truncating, deleting, copying, moving and renaming,
// within one file system or into another; listing a directory (explore) and
// building the tree of its sub-directories (discover); and the library's
// own folders. Terminals, buffered files and the cell-heap file open their
// files through one.
//
// Every path given is first resolved: a relative one against the current
// path, and then checked to lie on this file system (verify). A diskfs_t
// built by default names no drive: it takes any absolute path of the
// machine. One bound to a disk refuses paths of other drives (err_state)
// and raises err_notfound when its disk or file-system type is gone.
#pragma once

#include <string>

#include "adt/files/adtdir.h"
#include "adt/files/adtdsk.h"
#include "adt/files/adtfsy.h"

namespace kvn {

class token_t;

// What a name is: nothing, a file (anything but a directory), a directory.
enum entry_t : std::uint32_t { ent_none = 0, ent_file = 2, ent_dir = 4 };

// The library's own folders below its private folder.
enum epathid_t : std::uint32_t {
    epi_root = 0,
    epi_desktop = 1,
    epi_runmenu = 2,
    epi_appdata = 3,
    epi_progmenu = 4,
    epi_startmenu = 5,
    epi_adminmenu = 6,
    epi_documents = 7,
    epi_favorites = 8,
    epi_templates = 9,
    epi_tempfiles = 10,
    epi_altrunmenu = 11,
};
// System folders: only the system's own folder (the user's data folder of
// the program here).
enum spathid_t : std::uint32_t { spi_windows = 2 };
// Per-user folders: none is served.
enum upathid_t : std::uint32_t { upi_none = 0 };

class KVN_API diskfs_t {
    KVN_ROOT_IDENTITY(tid_diskfs)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static diskfs_t const & sample();
    static bias_t compare(diskfs_t const & a, diskfs_t const & b) { return a.comparewith(b); }

    // No name and no disk: any path of the machine; current path "/".
    diskfs_t();
    // The file system of the drive that holds the path; empty (no name,
    // disk or current path) when its drive has no file system.
    explicit diskfs_t(path_t const & path);
    // The same into fs: false when the drive has no file system or the
    // path cannot be looked at.
    static bool lookup(path_t const & path, diskfs_t & fs);
    // Current path the disk's root; raises as verify when the disk is not
    // in its drive or carries another file system.
    diskfs_t(string_t const & name, disk_t const & disk);
    diskfs_t(drive_t const & drive, std::uint32_t bay, std::uint32_t index);
    diskfs_t(diskfs_t const &) = default;
    diskfs_t & operator=(diskfs_t const &) = default;
    virtual ~diskfs_t();

    // The disks, then the names.
    bias_t comparewith(diskfs_t const & fs) const;
    bool operator==(diskfs_t const & fs) const { return comparewith(fs).eq(); }
    bool operator!=(diskfs_t const & fs) const { return !(*this == fs); }

    bool isnamed() const noexcept { return !name_.isempty(); }
    string_t const & getname() const noexcept { return name_; }
    void setname(string_t const & name) { name_ = name; }
    disk_t const & getdisk() const noexcept { return disk_; }
    // A disk on another drive moves the current path to its root.
    void setdisk(disk_t const & disk);
    path_t getcpath() const;
    bool setcpath(path_t const & path);
    static string_t getcut() { return path_t::getsyscut(); }
    static string_t getdot() { return path_t::getsysdot(); }
    static string_t getsep() { return path_t::getsyssep(); }
    static disk_t getdiskof(path_t const & path) { return disk_t(path); }

    // The library's folders: its private folder below the temporary folder
    // ($TMPDIR, else /tmp), "kvntk", made with mode 0700 and used only when
    // it is the user's and no one else can write it, else "kvntk-<uid>"
    // beside it under the same rule; 1 to 11 name folders below it (not
    // made). False when no private folder can be had or for another id.
    static bool getenvpath(epathid_t id, path_t & path);
    // spi_windows: the user's data folder of the program
    // ($XDG_DATA_HOME/qorvtel, else ~/.local/share/qorvtel); false for any
    // other id or when neither variable is set.
    static bool getsyspath(spathid_t id, path_t & path);
    static bool getusrpath(upathid_t, path_t &) { return false; }

    // System form and absolute (against the current path).
    path_t format(path_t const & path) const;
    file_t format(file_t const & file) const;
    // format, then verify.
    path_t fspath(path_t const & path) const;
    file_t fsfile(file_t const & file) const;
    // The name the system takes for a resolved path or file: the hive's
    // drive part and the track, as UTF-8 bytes. False for a text that
    // cannot be one (a zero character).
    static bool getosname(path_t const & path, std::string & name);
    static bool getosname(file_t const & file, std::string & name);

    // ---- queries; a missing item gives false, 0 or ent_none ----
    bool doesexist(file_t const & file) const;
    bool doesexist(path_t const & path) const;
    // A file of 0 bytes; false for a missing file.
    bool isempty(file_t const & file) const;
    // A directory that holds no file (sub-directories do not count); false
    // for one that cannot be listed.
    bool isempty(path_t const & path) const;
    entry_t getdirent(path_t const & path) const;
    // The size in bytes (also of a file that others hold open for writing);
    // 0 when it cannot be read.
    std::uint64_t getsizeof(file_t const & file) const;
    // The sum of the sizes of the files directly in the directory.
    std::uint64_t getsizeof(path_t const & path) const;
    // One of the three times as a local date with the system zone's current
    // bias, to the millisecond; false, date unchanged, when the item cannot
    // be read, when (created) the file system keeps no such time, or for a
    // selector above 2. Raises err_range when the zone cannot be read.
    bool getdate(file_t const & file, when_t when, date_t & date) const;
    bool getdate(path_t const & path, when_t when, date_t & date) const;
    // The attribute set: readable always; read-only when no one may write
    // it; hidden for a name beginning with "."; system for a device, pipe
    // or socket; normal for a regular file with none of those; directory.
    // The set is over 0 to 31; false, set unchanged, when the item cannot be
    // read.
    bool loadattr(file_t const & file, bitset_t & attrs) const;
    bool loadattr(path_t const & path, bitset_t & attrs) const;

    // ---- changes ----
    // The access or modification time at the instant the date names,
    // whatever its zone, to the millisecond. The creation time cannot be
    // set (false), nor a date too far from 1970 for the system to hold.
    bool setdate(file_t const & file, when_t when, date_t const & date) const;
    bool setdate(path_t const & path, when_t when, date_t const & date) const;
    // False without the readable member. Read-only takes every write bit
    // away; its absence gives the owner the write bit. The other members
    // have no form that can be written here and are left.
    bool saveattr(file_t const & file, bitset_t const & attrs) const;
    bool saveattr(path_t const & path, bitset_t const & attrs) const;
    bool clean(file_t const & file) const;
    bool trash(file_t const & file) const;
    bool recreate(file_t const & file) const;
    bool createnew(file_t const & file) const;
    bool create(file_t const & file, bool truncate) const;
    bool copy(file_t const & file, path_t const & folder, bool overwrite) const;
    bool xcopy(file_t const & file, path_t const & folder, diskfs_t const & other, bool overwrite) const;
    // The new name must be one name: no separator, not "." or "..", not
    // empty. An existing file of that name is never replaced.
    bool rename(file_t & file, string_t const & name) const;
    bool move(file_t & file, path_t const & folder, bool overwrite) const;
    // Puts fresh, a new file written whole and synced beside file (see
    // filer_t::createbeside), in file's place in one step: fresh takes the
    // permission bits file had, is renamed over it, and the folder is
    // synced. When the rename fails fresh is removed and file is left as it
    // was. False also when the folder cannot be synced after the rename:
    // file then holds the new bytes, which may not last through a crash.
    // placed, when given, tells whether the rename was made.
    bool replace(file_t const & fresh, file_t const & file, bool * placed = nullptr) const;
    bool xmove(file_t & file, path_t const & folder, diskfs_t const & other, bool overwrite) const;
    bool clean(path_t const & path) const;
    bool trash(path_t const & path) const;
    bool recreate(path_t const & path) const;
    bool createnew(path_t const & path) const;
    bool create(path_t const & path, bool clean) const;
    bool copy(path_t const & dir, path_t const & parent, bool overwrite) const;
    bool xcopy(path_t const & dir, path_t const & parent, diskfs_t const & other, bool overwrite) const;
    bool rename(path_t & path, string_t const & name) const;
    // A move that cannot rename copies the whole tree first and removes the
    // source only when everything arrived; a failure leaves the source
    // whole.
    bool move(path_t & path, path_t const & parent, bool overwrite) const;
    bool xmove(path_t & path, path_t const & parent, diskfs_t const & other, bool overwrite) const;
    // Volumes cannot be locked here: false, the token unchanged.
    bool lock(token_t & token) const;
    bool unlock(token_t & token) const;

    // ---- listings ----
    // One entry (path and name) per name directly in the directory that is
    // not a directory (symbolic links included), in the system's order; an
    // empty folder when it cannot be listed.
    folder_t explore(path_t const & path) const;
    // The directory's folder, and below it its sub-directories down to depth
    // levels; symbolic links are never followed.
    dir_t discover(path_t const & path, std::uint32_t depth) const;

protected:
    void verify(path_t const & path) const;
    void verify(file_t const & file) const { verify(file.getpath()); }
    bool docreatepath(path_t const & path) const;
    bool docreatefile(file_t const & file, bool truncate) const;
    bool dofilecopymove(file_t const & file, path_t const & folder, diskfs_t const & dest, bool overwrite,
                        bool move) const;
    bool dopathcopymove(path_t const & dir, path_t const & parent, diskfs_t const & dest, bool overwrite,
                        bool move) const;

private:
    path_t cpath_;
    disk_t disk_;
    string_t name_;
};

}  // namespace kvn
