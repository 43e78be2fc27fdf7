// The file terminal: the file's system name from its file system, opening
// with the advisory lock that stands for its share mode, and the file
// operations through the file system.
#include "adt/files/adtftm.h"

#include "adt/types/adterr.h"
#include "posix/osbody.h"

namespace kvn {

// Ties a file_t to the diskfs_t it lies on and builds the system name from the two whenever it is
// needed. The three opening methods differ in the creation mode they hand to openfile, which opens
// the descriptor, stores it as the terminal's token and then takes the lock for the share mode.
// The setters refuse while the token is open, so file and token cannot drift apart. Errors raised
// by the file system while naming, creating or trashing become a plain false.
fileterm_t const & fileterm_t::sample() {
    static fileterm_t const s;
    return s;
}

fileterm_t::fileterm_t() = default;

fileterm_t::fileterm_t(diskfs_t const & filesys, file_t const & file) : file_(file), filesys_(filesys) {}

fileterm_t::~fileterm_t() = default;

bool fileterm_t::setfile(file_t const & file) {
    if (isopened()) return false;
    file_ = file;
    return true;
}

bool fileterm_t::setfilesys(diskfs_t const & filesys) {
    if (isopened()) return false;
    filesys_ = filesys;
    return true;
}

bool fileterm_t::setfileinfo(diskfs_t const & filesys, file_t const & file) {
    if (isopened()) return false;
    filesys_ = filesys;
    file_ = file;
    return true;
}

bool fileterm_t::iscreated() const {
    try {
        std::string name;
        if (!diskfs_t::getosname(filesys_.fsfile(file_), name)) return false;
        os::fsstat_t st;
        return os::fsstat(name, true, st) && st.kind == ent_file;
    } catch (error_t const &) {
        return false;
    }
}

// The file systems only break a tie between equal files.
bias_t fileterm_t::compareterm(terminal_t const & other) const {
    auto const * f = dynamic_cast<fileterm_t const *>(&other);
    if (f == nullptr) return bias_t();
    bias_t const b = file_.comparewith(f->file_);
    return b.eq() ? filesys_.comparewith(f->filesys_) : b;
}

// The token must belong to this terminal and carry the knob that openfile gave it; any other token
// is left alone.
bool fileterm_t::close() {
    if (gettok().getowner() != this || gettok().getknob() != tok_file) return false;
    gettokref().nilify();
    return true;
}

bool fileterm_t::trash() {
    try {
        return filesys_.trash(file_);
    } catch (error_t const &) {
        return false;
    }
}

bool fileterm_t::create() {
    try {
        return filesys_.create(file_, false);
    } catch (error_t const &) {
        return false;
    }
}

bool fileterm_t::openfile(std::uint32_t access, std::uint32_t share, std::uint32_t how) {
    if (isopened()) return false;
    std::string name;
    try {
        if (!diskfs_t::getosname(filesys_.fsfile(file_), name)) return false;
    } catch (error_t const &) {
        return false;
    }
    bool const read = (access & acc_read) != 0, write = (access & acc_write) != 0;
    std::int32_t const fd = os::termopen(name, read, write, os::termcreate_t(how));
    if (fd < 0) return false;
    // The token is stored before the lock is tried, so a refused lock is undone by dropping the
    // token, as close does.
    settok(fd, tok_file);
    // Denying reading, writing or both comes to the same request, as one flag is all termshare
    // gets.
    if (!os::termshare(fd, (share & (shr_denyread | shr_denywrite)) != 0)) {
        gettokref().nilify();
        return false;
    }
    return true;
}

bool fileterm_t::open(std::uint32_t & access, std::uint32_t & share) {
    return openfile(access, share, os::tc_existing);
}

// A failure after the folders are made leaves them in place; only the opening itself is reported
// false.
bool fileterm_t::createopen(std::uint32_t & access, std::uint32_t & share) {
    // The folders first, as creating the file would make them.
    try {
        if (!filesys_.create(file_.getpath(), false)) return false;
    } catch (error_t const &) {
        return false;
    }
    return openfile(access, share, os::tc_always);
}

bool fileterm_t::opennew(std::uint32_t & access, std::uint32_t & share) {
    return openfile(access, share, os::tc_private);
}

bool fileterm_t::diverted() const { return !isdiskfile(); }

}  // namespace kvn
