// Configuration files and streams. Loading reads lines through the buffered
// file; saving renders the whole text first (so nothing is written when a
// part of it would not read back), and a file is saved through a new file
// beside it that is synced and renamed over the old one only when every
// byte of it is written: a failed save leaves the old file as it was.
#include <string>

#include "adt/files/adtcfg.h"
#include "adt/files/adtcfgtxt.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adtstm.h"
#include "adt/types/adterr.h"

namespace kvn {

namespace {

string_t lit(char const * t) { return strhdl_t::init(t, 1, 0); }

constexpr std::uint32_t linefeed = 0x0A;
// The share mode of both openings: others may neither read nor write the
// file meanwhile.
constexpr std::uint32_t sharemode = shr_denyread | shr_denywrite;
// The window of the streams made for a file, in bytes.
constexpr std::uint32_t windowsize = 65536;

// Every character of text written at the stream's cursor.
bool writeall(streak_t & s, string_t const & text) {
    if (text.isempty()) return true;
    return s.writestr(text, 0xFFFFFFFFu) == ucard_t(text.getlength());
}

}  // namespace

bool config_t::loadfrom(streak_t & s) {
    string_t why;
    return loadfrom(s, why);
}

bool config_t::loadfrom(streak_t & s, string_t & why) {
    bool const opened = !s.isopened();
    if (opened && !s.open(acc_read, sharemode)) {
        why = lit("the file cannot be opened for reading");
        return false;
    }
    cfgreader_t reader(*this);
    bool ok = true;
    try {
        string_t line;
        while (ok && s.readln(line, linefeed, false) != 0) ok = reader.feed(line);
        if (ok && !s.ateof()) {
            why = lit("the file cannot be read to its end");
            reader.finish();
            ok = false;
        } else if (!ok || !reader.finish()) {
            why = reader.why();
            ok = false;
        }
    } catch (error_t const &) {
        why = lit("the file cannot be read as 8-bit text");
        ok = false;
    }
    if (opened) s.close();
    return ok;
}

bool config_t::saveto(streak_t & s) const {
    string_t why;
    return saveto(s, why);
}

bool config_t::saveto(streak_t & s, string_t & why) const {
    string_t text;
    if (!savetext(text, why)) return false;
    bool const opened = !s.isopened();
    if (opened) {
        if (!s.open(acc_write, sharemode)) {
            why = lit("the file cannot be opened for writing");
            return false;
        }
        if (!s.clean()) {
            s.close();
            why = lit("the file cannot be emptied");
            return false;
        }
    }
    bool ok = false;
    try {
        ok = writeall(s, text) && s.flush(opened);
    } catch (error_t const &) {
        ok = false;
    }
    if (opened && !s.close()) ok = false;
    if (!ok) why = lit("the file cannot be written");
    return ok;
}

bool config_t::loadfrom(file_t const & f) {
    string_t why;
    return loadfrom(f, why);
}

bool config_t::loadfrom(file_t const & f, string_t & why) {
    diskfs_t fs;
    if (!diskfs_t::lookup(f.getpath(), fs)) {
        why = lit("the file's drive has no file system");
        return false;
    }
    streak_t s(fs, f, 1, windowsize);
    return loadfrom(s, why);
}

bool config_t::saveto(file_t const & f) const {
    string_t why;
    return saveto(f, why);
}

bool config_t::saveto(file_t const & f, string_t & why) const {
    string_t text;
    if (!savetext(text, why)) return false;
    diskfs_t fs;
    if (!diskfs_t::lookup(f.getpath(), fs)) {
        why = lit("the file's drive has no file system");
        return false;
    }
    // The new file: private to the user, in the old one's folder, so that
    // the rename replaces the old one in one step.
    file_t fresh;
    streak_t s(windowsize);
    if (!s.createbeside(f, fresh)) {
        why = lit("no new file can be made beside the file");
        return false;
    }
    bool ok = false;
    try {
        ok = writeall(s, text) && s.flush(true) && s.commit();
    } catch (error_t const &) {
        ok = false;
    }
    if (!s.close()) ok = false;
    if (!ok) {
        fs.trash(fresh);
        why = lit("the new file cannot be written; the old file is left as it was");
        return false;
    }
    // The file keeps the permissions it had.
    bool placed = false;
    if (!fs.replace(fresh, f, &placed)) {
        why = placed ? lit("the new file has replaced the file, but its folder cannot be synced; "
                           "the change may not last through a crash")
                     : lit("the new file cannot replace the file; the old file is left as it was");
        return false;
    }
    return true;
}

}  // namespace kvn
