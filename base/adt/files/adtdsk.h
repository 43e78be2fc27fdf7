// Drives and disks. A drive is a mounted file system, named by its mount
// point ("/" for the root file system); it has one bay. A disk is known by
// the drive it sits in and, optionally, by the volume label it must carry.
// The file-system object (adtdfs.h) is built on a disk and checks before
// every operation that the disk is still in its drive; the listing library
// looks through the drive list for shipped data.
//
// A path names a drive through its hive: the drive part, then optionally
// ":" and a volume label ("/media/cd:DATA"); a path without a hive lies on
// the drive whose mount point holds it. Ejecting, loading, locking media
// and changing labels have no meaning here and answer false.
#pragma once

#include "adt/containers/adtsdl.h"
#include "adt/text/adtpth.h"

namespace kvn {

class disk_t;
class diskfs_t;

// The kind of medium a drive takes.
enum media_t : std::uint32_t {
    med_other = 0,
    med_fixed = 1,
    med_cdrom = 2,
    med_ramdisk = 3,
    med_remote = 4,
    med_removable = 5,
};

// Flags of a drive: what its destruction undoes.
enum drvflag_t : std::uint32_t { drf_reload = 1, drf_unjam = 2 };

class KVN_API drive_t {
    KVN_ROOT_IDENTITY(tid_drive)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static drive_t const & sample();
    static bias_t compare(drive_t const & a, drive_t const & b) { return a.comparewith(b); }
    // What getbay answers when no bay holds the disk.
    static constexpr std::uint32_t nobay = 0xFFFFFFFFu;

    drive_t() = default;
    explicit drive_t(string_t const & name) : name_(name) {}
    // The drive of the path (setfrom).
    explicit drive_t(path_t const & path);
    drive_t(drive_t const &) = default;
    drive_t & operator=(drive_t const &) = default;
    // Undoes what the flags say (nothing can be undone here).
    virtual ~drive_t();

    // The drive part of the path's hive; for a path without a hive, the
    // mount point that holds the path (a relative one taken from the
    // working directory). Flags 0.
    void setfrom(path_t const & path);

    bias_t comparewith(drive_t const & d) const;
    bool operator==(drive_t const & d) const { return comparewith(d).eq(); }
    bool operator!=(drive_t const & d) const { return !(*this == d); }

    string_t const & getname() const noexcept { return name_; }
    std::uint32_t nbays() const noexcept { return 1; }
    bool isvalid(std::uint32_t bay) const noexcept { return bay < nbays(); }
    // err_index (source adtdsk) for a bay that is not valid.
    void chkvalid(std::uint32_t bay) const;
    // A valid bay whose file system answers.
    bool isready(std::uint32_t bay) const;
    bool isready() const;
    // err_notopen when the bay is not ready.
    void chkready(std::uint32_t bay) const;
    std::uint32_t ndisks() const;
    // med_other for an invalid bay or a drive the mount table does not hold.
    media_t getmedia(std::uint32_t bay) const;
    // False for an invalid bay; else true with the volume label (empty when
    // the volume has none or cannot be read).
    bool getlabel(std::uint32_t bay, string_t & label) const;
    // The first bay whose label equals the disk's exactly; nobay when none.
    std::uint32_t getbay(disk_t const & disk) const;
    bool getdisk(std::uint32_t bay, disk_t & disk) const;
    bool getflag(drvflag_t f) const noexcept { return (flags_ & f) != 0; }
    void setflag(drvflag_t f, bool on) noexcept { flags_ = on ? flags_ | f : flags_ & ~std::uint32_t(f); }

    // Ejecting, loading and locking media: the flag is set as asked, and the
    // answer is false, since a mount point has no medium to move.
    bool open(bool restore);
    bool close();
    bool jam(bool restore);
    bool unjam();
    // Makes the mount point the working directory.
    bool makecurrent() const;
    // The drive of the working directory.
    static drive_t getcurrent();
    // One drive per mount point of the mount table, in table order (a point
    // mounted twice appears once); element type drive_t.
    static dlist_t getlist();

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    std::uint32_t flags_ = 0;
    string_t name_;
};

class KVN_API disk_t {
    KVN_ROOT_IDENTITY(tid_disk)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static disk_t const & sample();
    static bias_t compare(disk_t const & a, disk_t const & b) { return a.comparewith(b); }

    disk_t() = default;
    explicit disk_t(drive_t const & drive) : drive_(drive) {}
    explicit disk_t(string_t const & label) : label_(label) {}
    disk_t(string_t const & label, drive_t const & drive) : drive_(drive), label_(label) {}
    // Drive and label from the path's hive (setfrom).
    explicit disk_t(path_t const & path);
    disk_t(string_t const & label, path_t const & path);
    disk_t(disk_t const &) = default;
    disk_t & operator=(disk_t const &) = default;
    virtual ~disk_t();

    void setfrom(path_t const & path);

    // The labels compared as texts.
    bias_t comparewith(disk_t const & d) const { return label_.comparewith(d.label_); }
    bool operator==(disk_t const & d) const { return comparewith(d).eq(); }
    bool operator!=(disk_t const & d) const { return !(*this == d); }
    // The sign of this capacity minus the other's.
    bias_t comparesize(disk_t const & d) const;

    drive_t const & getdrive() const noexcept { return drive_; }
    string_t const & getlabel() const noexcept { return label_; }
    void setdrive(drive_t const & d) { drive_ = d; }
    void setlabel(string_t const & l) { label_ = l; }
    bool haslabel() const noexcept { return !label_.isempty(); }
    // No label of its own, or equal to text.
    bool haslabelmatch(string_t const & text) const { return label_.isempty() || label_ == text; }
    bool isloaded() const;
    bool isloadedat(std::uint32_t bay) const;
    // err_notfound (source adtdsk) when not loaded.
    void chkloaded() const;
    void chkloadedat(std::uint32_t bay) const;
    std::uint32_t nfilesys() const { return isloaded() ? 1 : 0; }
    bool isfilesys(std::uint32_t index) const { return index < nfilesys(); }
    // An empty name: any file system; else the one of index 0 has that type.
    bool isfilesys(string_t const & name) const;
    // err_index, err_notfound (source adtdsk).
    void chkfilesys(std::uint32_t index) const;
    void chkfilesys(string_t const & name) const;
    // The type of the file system mounted at the drive ("ext4", "tmpfs");
    // empty when the mount table does not hold the drive.
    string_t getfstype() const;
    // False for an invalid index; else the file system of that type on this
    // disk.
    bool getfilesys(std::uint32_t index, diskfs_t & fs) const;
    // Free space for the caller, and the total size, in units of 64 KiB; 0
    // when the file system cannot tell.
    std::uint64_t getspace() const;
    std::uint64_t getcapacity() const;
    // The file system's id (its low 32 bits); 0 when it cannot be read.
    std::uint64_t getserial() const;
    // The drive's root: hive the drive name, track "/", standard traits.
    path_t getroot() const { return path_t::rootof(drive_.getname()); }
    // Labels are the kernel's to set: false, nothing changed.
    bool changelabel(string_t const & label);
    bool clearlabel();
    // Geometry has no meaning for a mount point: 0, outputs unchanged.
    std::uint32_t geometry(std::uint64_t & cylinders, std::uint32_t & tracks, std::uint32_t & sectors) const;
    // The place of a sector offset and back, on the disk's geometry; 0 (the
    // outputs unchanged) when there is none.
    std::uint64_t cylind(std::uint64_t offset, std::uint32_t & track, std::uint32_t & sector) const;
    std::uint64_t offset(std::uint64_t cylinder, std::uint32_t track, std::uint32_t sector) const;
    // The same on a given geometry.
    static std::uint64_t cylindon(std::uint64_t offset, std::uint32_t tracks, std::uint32_t sectors,
                                  std::uint32_t & track, std::uint32_t & sector) noexcept;
    static std::uint64_t offseton(std::uint64_t cylinders, std::uint32_t tracks, std::uint32_t sectors,
                                  std::uint64_t cylinder, std::uint32_t track, std::uint32_t sector) noexcept;
    bool bind(std::uint32_t bay);
    // False for an invalid bay; else this drive and the bay's label.
    bool bind(drive_t const & drive, std::uint32_t bay);
    std::uint32_t findwithin(drive_t const & drive) const { return drive.getbay(*this); }
    // The first drive of the list holding this disk, stored in drive, and
    // its bay; drive_t::nobay (drive unchanged) when none.
    std::uint32_t find(drive_t & drive) const;

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

    // The hive split: the drive part and the label part of a hive. The
    // label follows the last ":" that has text after it; "C:" is a drive.
    static void splithive(string_t const & hive, string_t & drive, string_t & label);

private:
    drive_t drive_;
    string_t label_;
};

}  // namespace kvn
