// Temporary and unique files of the buffered file: a name from the current
// time as digits, grown one character at a time until a file of that name
// can be made new, private to the user, within a time budget.
#include <cstdio>
#include <string>

#include "adt/files/adtfil.h"
#include "adt/files/adtftm.h"
#include "adt/types/adterr.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// The time budget of the short forms, in milliseconds.
constexpr std::uint32_t defaultbudget = 5000;

// The current UTC time as a Julian day number written "%0.10f" with the
// point left out: digits only.
string_t timestem() {
    double const jd = double(os::utcmillisec()) / 86400000.0 + 2440587.5;
    char text[64];
    std::snprintf(text, sizeof text, "%0.10f", jd);
    std::string digits;
    for (char const * p = text; *p != '\0'; ++p)
        if (*p != '.') digits += *p;
    return strhdl_t::init(digits.c_str(), 1, 0);
}

// A prefix becomes part of one name: it may hold no separator and must not
// make the name a step up or here.
bool isplainprefix(string_t const & prefix) {
    for (std::uint32_t i = 0; i < prefix.getlength(); ++i)
        if (prefix.getord(i) == '/' || prefix.getord(i) == 0) return false;
    return true;
}

}  // namespace

bool filer_t::createtempfile() {
    file_t scratch;
    return createtempfile(defaultbudget, string_t(), scratch);
}

bool filer_t::createtempfile(file_t & file) { return createtempfile(defaultbudget, string_t(), file); }

bool filer_t::createtempfile(std::uint32_t ms, string_t const & prefix) {
    file_t scratch;
    return createtempfile(ms, prefix, scratch);
}

bool filer_t::createtempfile(std::uint32_t ms, string_t const & prefix, file_t & file) {
    path_t folder;
    if (!diskfs_t::getenvpath(epi_tempfiles, folder)) return false;
    file.setpath(folder);
    if (!createuniqfile(ms, prefix, file)) return false;
    file.include(iat_temporary);
    return true;
}

bool filer_t::createuniqfile(std::uint32_t ms, string_t const & prefix, file_t & file) {
    if (isopened() || !isplainprefix(prefix)) return false;
    path_t const folder = file.getpath();
    diskfs_t fs;
    try {
        fs = diskfs_t(folder);
        if (!fs.isnamed() || !fs.create(folder, false)) return false;
    } catch (error_t const &) {
        return false;
    }
    string_t candidate(prefix, timestem());
    std::uint64_t const start = os::uptimems();
    std::uint32_t const recsz = hasterminal() ? getrecsz() : 1;
    for (std::uint32_t grow = 0;; ++grow) {
        file.setpathname(folder, candidate);
        terminal_ = terminal_p(fileterm_t(fs, file), true);
        terminal_->setrecsz(recsz);
        if (doopen(acc_read | acc_write, shr_denyread | shr_denywrite, 2)) {
            if (clean()) return true;
            closetrash();
            return false;
        }
        if (os::uptimems() - start >= ms) {
            terminal_.deinit();
            return false;
        }
        candidate.append(candidate.getchat(grow % candidate.getlength()));
    }
}

bool filer_t::createbeside(file_t const & file, file_t & fresh) {
    if (file.getname().isempty()) return false;
    string_t const dot = strhdl_t::init(".", 1, 0);
    fresh = file_t(file.getpath(), string_t());
    return createuniqfile(defaultbudget, dot + file.getname() + dot, fresh);
}

}  // namespace kvn
