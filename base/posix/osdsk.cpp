// POSIX bodies of drives and disks: the mount table, the space of a file
// system, volume labels, and the user's private folders, each through the
// system-call seam.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "posix/osbody.h"
#include "posix/oscall.h"

namespace kvn::os {

namespace {

// The mount table writes a blank, a tab, a new line and a backslash of a
// field as a backslash and three octal digits.
std::string unescape(std::string const & field) {
    std::string r;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            char const a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                r += char((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        r += field[i];
    }
    return r;
}

bool readwhole(std::string const & path, std::string & text) {
    int const fd = fileopen(path, false);
    if (fd < 0) return false;
    text.clear();
    char buffer[8192];
    for (;;) {
        std::int64_t const got = fileread(fd, buffer, sizeof buffer);
        if (got == 0) break;
        if (got < 0) {
            fileclose(fd);
            return false;
        }
        text.append(buffer, std::size_t(got));
    }
    return fileclose(fd);
}

}  // namespace

bool fsparsemounts(std::string const & text, std::vector<fsmount_t> & mounts) {
    mounts.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string const line = text.substr(at, end - at);
        at = end + 1;
        std::string fields[3];
        std::size_t p = 0;
        bool whole = true;
        for (std::string & f : fields) {
            while (p < line.size() && line[p] == ' ') ++p;
            if (p >= line.size()) {
                whole = false;
                break;
            }
            std::size_t const q = line.find(' ', p);
            f = unescape(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
            p = q == std::string::npos ? line.size() : q;
        }
        // A line cut short, or a point that is no absolute name, is no mount.
        if (!whole || fields[1].empty() || fields[1][0] != '/' || fields[1].find('\0') != std::string::npos) continue;
        mounts.push_back(fsmount_t{fields[0], fields[1], fields[2]});
    }
    return true;
}

bool fsmounts(std::vector<fsmount_t> & mounts) {
    mounts.clear();
    std::string text;
    if (!readwhole("/proc/self/mounts", text)) return false;
    return fsparsemounts(text, mounts);
}

bool fsspace(std::string const & path, std::uint64_t & total, std::uint64_t & avail, std::uint64_t & id) noexcept {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    struct statvfs v {};
    if (sys::statvfs(path.c_str(), &v) != 0) return false;
    total = std::uint64_t(v.f_blocks) * std::uint64_t(v.f_frsize);
    avail = std::uint64_t(v.f_bavail) * std::uint64_t(v.f_frsize);
    id = std::uint64_t(v.f_fsid);
    return true;
}

std::string fslabel(std::string const & device) {
    if (device.empty() || device[0] != '/') return std::string();
    std::vector<fsentry_t> labels;
    if (!fslist("/dev/disk/by-label", labels)) return std::string();
    // A label's link leads to the device node ("../../sda1"); the node's
    // own name tells which one.
    std::string const own = device.substr(device.rfind('/') + 1);
    for (fsentry_t const & e : labels) {
        std::string const link = "/dev/disk/by-label/" + e.name;
        char target[4096];
        ssize_t const n = sys::readlink(link.c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        std::string const resolved(target, std::size_t(n));
        if (resolved.substr(resolved.rfind('/') + 1) == own) return unescape(e.name);
    }
    return std::string();
}

std::uint32_t fsuid() noexcept { return std::uint32_t(::geteuid()); }

bool fsprivatedir(std::string const & path) noexcept {
    if (path.empty() || path.find('\0') != std::string::npos) return false;
    if (sys::mkdir(path.c_str(), mode_t(0700)) != 0 && errno != EEXIST) return false;
    struct stat s {};
    if (sys::lstat(path.c_str(), &s) != 0) return false;
    return S_ISDIR(s.st_mode) && s.st_uid == ::geteuid() && (s.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace kvn::os
