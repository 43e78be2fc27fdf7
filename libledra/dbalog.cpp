// The daily log: the file of the day in the library's folder for temporary
// working files, one line a call, appended under the named lock of the
// file's full name so that the lines of the process's threads stay whole.
#include "dbalog.h"

#include <string>

#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adtftm.h"
#include "adt/process/adtnam.h"
#include "adt/system/adtlck.h"
#include "adt/text/adtdst.h"
#include "adt/types/adterr.h"
#include "dbautl.h"

using namespace kvn;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

// How long a line waits for another thread's line to the same file.
constexpr double lockwaitms = 5000;

char const * levelword(std::uint32_t level) {
    switch (level) {
        case log_info:
            return " info     ";
        case log_error:
            return " error    ";
        case log_warning:
            return " warning  ";
        default:
            return " unknown  ";
    }
}

// Whether the code is a control character of 8-bit text.
bool iscontrol(std::uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Appends the text's characters, each control character as a blank; false
// at a character above 0xFF.
bool appendclean(std::string & out, string_t const & text) {
    for (std::uint32_t i = 0; i < text.getlength(); ++i) {
        std::uint32_t const c = text.getord(i);
        if (c > 0xFF) return false;
        out += iscontrol(c) ? ' ' : char(c);
    }
    return true;
}

// The line's bytes appended at the end of the file as found under the lock.
void appendline(file_t const & file, std::string const & line) {
    diskfs_t fs;
    if (!diskfs_t::lookup(file.getpath(), fs) || !fs.isnamed()) return;
    fileterm_t term(fs, file);
    std::uint32_t access = acc_write, share = 0;
    if (!term.createopen(access, share)) return;
    nmutex_t lock(file.getfullname(true), mutex_t());
    if (lock.awaitlock(period_t(lockwaitms, itv_millisec))) {
        ucard_t end = 0, count = line.size();
        if (term.rseek(0, end)) term.write(line.data(), count);
        lock.unlock();
    }
    term.close();
}

}  // namespace

string_t makelogname(date_t const & when) {
    datestr_t name(s8("%Y%m%d"), when);
    return name.format() + s8(".log");
}

bool makelogline(std::uint32_t level, string_t const & source, string_t const & text, date_t const & when,
                 string_t & line) {
    datestr_t stamp(s8("%d%b%Y@%H:%M"), when);
    std::string out;
    if (!appendclean(out, stamp.format())) return false;
    out += levelword(level);
    if (!source.isempty()) {
        if (!appendclean(out, source)) return false;
        out += "   ";
    }
    if (!appendclean(out, text)) return false;
    out += "\r\n";
    line = string_t(buffer_t(out.data(), std::uint32_t(out.size())), 1);
    return true;
}

bool getlogpath(path_t & path) {
    path_t folder;
    if (!diskfs_t::getenvpath(epi_tempfiles, folder)) return false;
    try {
        diskfs_t fs(folder);
        if (!fs.isnamed() || !fs.create(folder, false)) return false;
    } catch (kvn::error_t const &) {
        return false;
    }
    path = folder;
    return true;
}

void writelog(std::uint32_t level, string_t const & text) { writelog(level, string_t(), text); }

void writelog(std::uint32_t level, string_t const & source, string_t const & text) {
    try {
        if (islocalhost()) return;
        // One reading of the clock names the file and stamps the line, so a
        // line written at midnight goes to the file of the day it shows.
        date_t const now = date_t::getlocalnow();
        path_t folder;
        if (!getlogpath(folder)) return;
        string_t line;
        if (!makelogline(level, source, text, now, line)) return;
        std::string bytes;
        for (std::uint32_t i = 0; i < line.getlength(); ++i) bytes += char(line.getord(i));
        appendline(file_t(folder, makelogname(now)), bytes);
    } catch (...) {
        // Logging never fails its caller.
    }
}

void writelog(std::uint32_t level, string_t const & source, string_t const & text, file_t const & file) {
    try {
        if (islocalhost()) return;
        string_t line;
        if (!makelogline(level, source, text, date_t::getlocalnow(), line)) return;
        std::string bytes;
        for (std::uint32_t i = 0; i < line.getlength(); ++i) bytes += char(line.getord(i));
        appendline(file, bytes);
    } catch (...) {
        // Logging never fails its caller.
    }
}
