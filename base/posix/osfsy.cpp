// POSIX bodies of the file-system operations: names, listings, creation and
// removal, renames and copies, permissions and times, each through the
// system-call seam.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "posix/osbody.h"
#include "posix/oscall.h"

namespace kvn::os {

namespace {

bool usable(std::string const & path) noexcept { return !path.empty() && path.find('\0') == std::string::npos; }

std::int64_t millis(struct timespec const & t) noexcept {
    return std::int64_t(t.tv_sec) * 1000 + std::int64_t(t.tv_nsec / 1000000);
}

std::int64_t millis(struct statx_timestamp const & t) noexcept {
    return std::int64_t(t.tv_sec) * 1000 + std::int64_t(t.tv_nsec / 1000000);
}

int openretry(char const * path, int flags, mode_t mode) noexcept {
    for (;;) {
        int const fd = sys::open(path, flags, mode);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

void closequiet(int fd) noexcept {
    int const keep = errno;
    sys::close(fd);
    errno = keep;
}

// The folder part of a path, "." for a bare name.
std::string folderof(std::string const & path) {
    std::size_t const slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

bool fsstat(std::string const & path, bool follow, fsstat_t & st) noexcept {
    st = fsstat_t();
    if (!usable(path)) return false;
    struct stat s {};
    if ((follow ? sys::stat(path.c_str(), &s) : sys::lstat(path.c_str(), &s)) != 0) return false;
    st.kind = S_ISDIR(s.st_mode) ? 4 : 2;
    st.regular = S_ISREG(s.st_mode);
    st.link = S_ISLNK(s.st_mode);
    st.mode = std::uint32_t(s.st_mode);
    st.size = std::uint64_t(s.st_size);
    st.device = std::uint64_t(s.st_dev);
    st.accessed = millis(s.st_atim);
    st.modified = millis(s.st_mtim);
    // The birth time, where the file system keeps one.
    struct statx x {};
    int const flags = AT_STATX_SYNC_AS_STAT | (follow ? 0 : AT_SYMLINK_NOFOLLOW);
    if (sys::statx(AT_FDCWD, path.c_str(), flags, STATX_BTIME, &x) == 0 && (x.stx_mask & STATX_BTIME) != 0)
        st.created = millis(x.stx_btime);
    return true;
}

bool fslist(std::string const & path, std::vector<fsentry_t> & entries) {
    entries.clear();
    if (!usable(path)) return false;
    DIR * d = sys::opendir(path.c_str());
    if (d == nullptr) return false;
    std::string base = path;
    if (base.back() != '/') base += '/';
    bool ok = true;
    for (;;) {
        errno = 0;
        struct dirent * e = sys::readdir(d);
        if (e == nullptr) {
            ok = errno == 0;
            break;
        }
        std::string const name = e->d_name;
        if (name == "." || name == "..") continue;
        fsentry_t entry;
        entry.name = name;
        switch (e->d_type) {
            case DT_DIR:
                entry.kind = 4;
                break;
            case DT_UNKNOWN: {
                // Some file systems leave the type to a look of its own.
                fsstat_t st;
                if (!fsstat(base + name, false, st)) continue;  // gone meanwhile
                entry.kind = st.kind;
                entry.link = st.link;
                break;
            }
            default:
                entry.kind = 2;
                entry.link = e->d_type == DT_LNK;
        }
        entries.push_back(std::move(entry));
    }
    sys::closedir(d);
    if (!ok) entries.clear();
    return ok;
}

bool fscreate(std::string const & path) noexcept {
    if (!usable(path)) return false;
    int const fd = openretry(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(0666));
    if (fd < 0) return false;
    return fileclose(fd);
}

bool fstruncate(std::string const & path) noexcept {
    if (!usable(path)) return false;
    // No O_CREAT: a missing file stays missing. O_NONBLOCK keeps a pipe of
    // that name from holding the call; a non-regular file is refused.
    int const fd = openretry(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (fd < 0) return false;
    struct stat s {};
    bool ok = sys::fstat(fd, &s) == 0 && S_ISREG(s.st_mode);
    if (ok) {
        for (;;) {
            if (sys::ftruncate(fd, 0) == 0) break;
            if (errno != EINTR) {
                ok = false;
                break;
            }
        }
    }
    return fileclose(fd) && ok;
}

bool fsunlink(std::string const & path) noexcept {
    if (!usable(path)) return false;
    return sys::unlink(path.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR;
}

bool fsmkdir(std::string const & path, bool existing, std::uint32_t mode) noexcept {
    if (!usable(path)) return false;
    if (sys::mkdir(path.c_str(), mode_t(mode)) == 0) return true;
    if (errno != EEXIST || !existing) return false;
    fsstat_t st;
    return fsstat(path, true, st) && st.kind == 4;
}

bool fsrmdir(std::string const & path) noexcept {
    if (!usable(path)) return false;
    return sys::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

bool fsrename(std::string const & from, std::string const & to, bool replace, bool & xdev) noexcept {
    xdev = false;
    if (!usable(from) || !usable(to)) return false;
    int r;
    if (replace) {
        r = sys::rename(from.c_str(), to.c_str());
    } else {
        r = sys::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
        if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without the no-replace rename: the name is
            // looked at first (another process may still take it between
            // the look and the rename).
            fsstat_t st;
            if (fsstat(to, false, st)) {
                errno = EEXIST;
                return false;
            }
            r = sys::rename(from.c_str(), to.c_str());
        }
    }
    if (r == 0) return true;
    xdev = errno == EXDEV;
    return false;
}

bool fssyncfolder(std::string const & path) noexcept {
    if (!usable(path)) return false;
    std::string folder;
    try {
        folder = folderof(path);
    } catch (...) {
        return false;
    }
    int const fd = openretry(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0) return false;
    bool const ok = sys::fsync(fd) == 0;
    closequiet(fd);
    return ok;
}

bool fscopy(std::string const & from, std::string const & to) noexcept {
    if (!usable(from) || !usable(to)) return false;
    int const in = openretry(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
    if (in < 0) return false;
    struct stat s {};
    if (sys::fstat(in, &s) != 0 || !S_ISREG(s.st_mode)) {
        closequiet(in);
        return false;
    }
    // A private temporary name beside the destination, never one that is
    // there already.
    static std::atomic<std::uint32_t> serial{0};
    std::string temp;
    int out = -1;
    try {
        for (int tries = 0; tries < 100 && out < 0; ++tries) {
            temp = folderof(to) + "/.kvncopy-" + std::to_string(threadpid()) + "-" +
                   std::to_string(serial.fetch_add(1, std::memory_order_relaxed));
            out = openretry(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(0600));
            if (out < 0 && errno != EEXIST) break;
        }
    } catch (...) {
        out = -1;
    }
    if (out < 0) {
        closequiet(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (;;) {
        std::int64_t const got = fileread(in, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0 || filewrite(out, buffer, std::size_t(got)) != got) {
            ok = false;
            break;
        }
    }
    ok = ok && sys::fchmod(out, mode_t(s.st_mode & 07777)) == 0 && sys::fsync(out) == 0;
    ok = fileclose(out) && ok;
    closequiet(in);
    bool xdev = false;
    if (ok) ok = fsrename(temp, to, true, xdev);
    if (!ok) sys::unlink(temp.c_str());
    return ok;
}

bool fscopylink(std::string const & from, std::string const & to) noexcept {
    if (!usable(from) || !usable(to)) return false;
    char target[4096];
    ssize_t const n = sys::readlink(from.c_str(), target, sizeof target - 1);
    if (n < 0 || std::size_t(n) >= sizeof target - 1) return false;
    target[n] = '\0';
    return sys::symlink(target, to.c_str()) == 0;
}

bool fschmod(std::string const & path, std::uint32_t mode) noexcept {
    return usable(path) && sys::chmod(path.c_str(), mode_t(mode & 07777)) == 0;
}

bool fssettime(std::string const & path, bool modified, std::int64_t ms) noexcept {
    if (!usable(path)) return false;
    struct timespec times[2];
    struct timespec const given = {time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0)),
                                   std::int64_t((ms % 1000 + 1000) % 1000) * 1000000};
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = times[0];
    times[modified ? 1 : 0] = given;
    return sys::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool fsgetcwd(std::string & path) {
    char buffer[4096];
    if (sys::getcwd(buffer, sizeof buffer) == nullptr) return false;
    path = buffer;
    return true;
}

bool fschdir(std::string const & path) noexcept { return usable(path) && sys::chdir(path.c_str()) == 0; }

}  // namespace kvn::os
