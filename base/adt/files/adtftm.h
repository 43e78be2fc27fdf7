// fileterm_t: the terminal of a file on a file system. It names its file
// with a file_t and reaches it through the diskfs_t it lies on; it creates,
// deletes, opens and closes the file, and otherwise moves bytes as every
// descriptor terminal does. A share mode that denies others is kept with a
// whole-file lock that every opening of the library respects.
#pragma once

#include "adt/files/adtdfs.h"
#include "adt/files/adttrm.h"

namespace kvn {

class KVN_API fileterm_t : public terminal_t {
    KVN_IDENTITY(tid_fileterm)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static fileterm_t const & sample();
    static bias_t compare(fileterm_t const &, fileterm_t const &) noexcept { return bias_t(); }

    fileterm_t();
    fileterm_t(diskfs_t const & filesys, file_t const & file);
    fileterm_t(fileterm_t const & other) = default;
    fileterm_t & operator=(fileterm_t const & other) = default;
    ~fileterm_t() override;

    bias_t comparewith(fileterm_t const & other) const { return terminal_t::comparewith(other); }

    file_t const & getfile() const noexcept { return file_; }
    diskfs_t const & getfilesys() const noexcept { return filesys_; }
    // Refused (false) while open.
    bool setfile(file_t const & file);
    bool setfilesys(diskfs_t const & filesys);
    bool setfileinfo(diskfs_t const & filesys, file_t const & file);

    // The file exists and is not a folder.
    bool iscreated() const override;
    // Undetermined against a terminal that is not a file terminal;
    // otherwise the files, then the file systems.
    bias_t compareterm(terminal_t const & other) const override;
    // False unless this terminal opened the file.
    bool close() override;
    bool trash() override;
    // Creates the file and its folders, leaving an existing file as it is.
    bool create() override;
    // Opens the existing file / opens it, creating it when missing.
    bool open(std::uint32_t & access, std::uint32_t & share) override;
    bool createopen(std::uint32_t & access, std::uint32_t & share) override;
    // Creates the file new, private to the user, and opens it; false,
    // leaving it untouched, when the name is taken.
    bool opennew(std::uint32_t & access, std::uint32_t & share);
    // The handle is not a disk file.
    bool diverted() const override;

private:
    bool openfile(std::uint32_t access, std::uint32_t share, std::uint32_t how);

    file_t file_;
    diskfs_t filesys_;
};

}  // namespace kvn
