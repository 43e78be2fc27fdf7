// The shared utility functions: the cache of folders and the web host, the
// conversions of numbers and dates, and the fields of multipart forms.
#include "dbautl.h"

#include <mutex>
#include <string>

#include "adt/containers/adtmap.h"
#include "adt/files/adtadr.h"
#include "adt/files/adtcfg.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtdsk.h"
#include "adt/files/adtfsy.h"
#include "adt/process/adtpss.h"
#include "adt/text/adtdst.h"
#include "adt/types/adterr.h"
#include "dbalog.h"
#include "net/netcgi.h"
#include "net/netmim.h"

using namespace kvn;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

// The maker's web sites, which identhost tells apart from other hosts.
char const * const makerhosts[] = {"qorvtel.com", "www.qorvtel.com", "update.qorvtel.com"};

// ---- the cache ----
// One bit per value known; the values are worked out under the one lock.
enum cachebit_t : std::uint32_t {
    cb_webhost = 1,
    cb_basepath = 2,
    cb_homepath = 4,
    cb_envipath = 8,
    cb_identity = 16,
};

struct globals_t {
    std::mutex lock;
    std::uint32_t known = 0;
    string_t webhost;
    path_t basepath;
    path_t homepath;
    path_t envipath;
    std::uint32_t identity = hid_other;
    // The home folder sethomepath gave; an empty track when none.
    path_t givenhome;
    bool hasgivenhome = false;
};

globals_t & cache() {
    static globals_t * const c = new globals_t;  // used by log lines until the process ends
    return *c;
}

// The value of the bit: copied out when known, else worked out by make into
// the cache (its bit set on success, cleared on failure; an error raised
// while working it out is a failure). REQUIRES: the cache's lock is held.
template <class T, class F>
bool cached(globals_t & c, std::uint32_t bit, T & slot, T & out, F && make) {
    if ((c.known & bit) == 0) {
        bool ok = false;
        try {
            ok = make(slot);
        } catch (kvn::error_t const &) {
            ok = false;
        }
        if (!ok) {
            c.known &= ~bit;
            return false;
        }
        c.known |= bit;
    }
    out = slot;
    return true;
}

bool makehome(globals_t & c, path_t & out) {
    if (c.hasgivenhome) {
        out = c.givenhome;
        return true;
    }
    path_t folder;
    string_t name;
    if (!process_t::getexecutable(folder, name)) return false;
    out = folder;
    return true;
}

// "qorvtel.cfg" of the folder, read whole; false when it cannot be.
bool loadsettings(path_t const & folder, config_t & cfg) {
    file_t const f(folder, s8("qorvtel.cfg"));
    return cfg.loadfrom(f);
}

// The entry of section "main" read as a map of names and values.
bool getsetting(config_t const & cfg, char const * entry, map_t & items) {
    return cfg.getentmap(s8("main"), s8(entry), s8("="), s8("&"), false, items);
}

string_t getitem(map_t const & items, char const * name) {
    string_t value;
    if (!config_t::getmapitem(s8(name), items, value)) value.empty();
    return value;
}

bool homeof(globals_t & c, path_t & out) {
    return cached(c, cb_homepath, c.homepath, out, [&](path_t & slot) { return makehome(c, slot); });
}

// Whether the folder lies on a CD drive.
bool folderoncd(path_t const & folder) {
    diskfs_t fs;
    if (!diskfs_t::lookup(folder, fs) || !fs.isnamed()) return false;
    return drive_t(folder).getmedia(0) == med_cdrom;
}

bool makebase(globals_t & c, path_t & out) {
    path_t home;
    if (!homeof(c, home)) return false;
    config_t cfg;
    map_t items;
    if (!loadsettings(home, cfg) || !getsetting(cfg, "path", items)) return false;
    string_t const base = getitem(items, "base");
    if (!base.isempty()) {
        out = path_t(base, false);
        return true;
    }
    if (folderoncd(home)) {
        path_t data;
        if (!diskfs_t::getsyspath(spi_windows, data)) return false;
        out = data.append(s8("qorvtel"));
        return true;
    }
    out = home;
    return true;
}

bool baseof(globals_t & c, path_t & out) {
    return cached(c, cb_basepath, c.basepath, out, [&](path_t & slot) { return makebase(c, slot); });
}

bool makehost(globals_t & c, string_t & out) {
    path_t base;
    if (!baseof(c, base)) return false;
    config_t cfg;
    map_t items;
    if (!loadsettings(base, cfg) || !getsetting(cfg, "http", items)) return false;
    out = s8("http://") + getitem(items, "host") + s8(":") + getitem(items, "port") + s8("/");
    return true;
}

bool hostof(globals_t & c, string_t & out) {
    return cached(c, cb_webhost, c.webhost, out, [&](string_t & slot) { return makehost(c, slot); });
}

bool makeidentity(globals_t & c, std::uint32_t & out) {
    string_t web;
    if (!hostof(c, web)) return false;
    // The scheme before the first ":" is the address's hive, the rest its
    // track ("//host:port/").
    std::uint32_t const colon = web.findch(':');
    if (colon == string_t::npos) return false;
    path_t const where(web.left(colon), web.mid(colon + 1), path_t::getstdsep(), path_t::getstddot(),
                       path_t::getstdcut());
    address_t addr;
    string_t host;
    if (!addr.setpath(where, asp_ipv4) || !addr.retrieve(adi_host, host) || host.isempty()) return false;
    changecase(host, true);
    if (host == s8("127.0.0.1") || host == s8("localhost")) {
        out = hid_local;
        return true;
    }
    out = hid_other;
    for (char const * maker : makerhosts)
        if (host == s8(maker)) out = hid_maker;
    return true;
}

// ---- numbers ----

// The text as 8-bit characters without the leading filler; false when it
// holds a character above 0xFF.
bool digitsof(string_t const & text, std::string & out) {
    out.clear();
    std::uint32_t const n = text.getlength();
    std::uint32_t i = 0;
    for (; i < n; ++i) {
        std::uint32_t const c = text.getord(i);
        if (c > 0xFF) return false;
        if (c != '0' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != 0xA0) break;
    }
    for (std::uint32_t j = i; j < n; ++j) {
        std::uint32_t const c = text.getord(j);
        if (c > 0xFF) return false;
        out += char(c);
    }
    return true;
}

// The value of the digit c in base 10 or 16; 16 or more when it is none.
std::uint32_t digitvalue(char c) {
    if (c >= '0' && c <= '9') return std::uint32_t(c - '0');
    if (c >= 'A' && c <= 'F') return std::uint32_t(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return std::uint32_t(c - 'a' + 10);
    return 16;
}

std::uint32_t readnumber(string_t const & text, std::uint32_t base) {
    std::string digits;
    if (!digitsof(text, digits)) return 0;
    std::uint32_t value = 0;
    for (char const c : digits) {
        std::uint32_t const d = digitvalue(c);
        if (d >= base) break;
        value = value * base + d;
    }
    return value;
}

// ---- dates ----

char const * const monthnames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The characters as 8-bit text; false when one lies above 0x7F.
bool asciiof(string_t const & text, std::string & out) {
    out.clear();
    for (std::uint32_t i = 0; i < text.getlength(); ++i) {
        std::uint32_t const c = text.getord(i);
        if (c > 0x7F) return false;
        out += char(c);
    }
    return true;
}

// The n characters of s from at as a number, when they are all digits.
bool fieldof(std::string const & s, std::size_t at, std::size_t n, std::uint32_t & value) {
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + std::uint32_t(s[i] - '0');
    }
    return true;
}

std::uint32_t monthof(std::string const & name) {
    for (std::uint32_t m = 0; m < 12; ++m)
        if (name == monthnames[m]) return m + 1;
    return 0;
}

std::uint32_t daysin(std::uint32_t year, std::uint32_t month) {
    static std::uint32_t const days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool const leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The text between the first "," and the last "gmt" (found in any case),
// without the blanks around it; false when either is missing.
bool httpcore(std::string const & s, std::string & core) {
    std::string lower = s;
    for (char & c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    std::size_t const comma = lower.find(',');
    std::size_t const gmt = lower.rfind("gmt");
    if (comma == std::string::npos || gmt == std::string::npos || gmt <= comma) return false;
    core = s.substr(comma + 1, gmt - comma - 1);
    std::size_t const first = core.find_first_not_of(' ');
    if (first == std::string::npos) {
        core.clear();
        return true;
    }
    core = core.substr(first, core.find_last_not_of(' ') - first + 1);
    return true;
}

// The four-digit year of a two-digit one: the year with those digits that
// lies no more than 50 years after the current one, else the one a century
// before it.
std::uint32_t fullyear(std::uint32_t yy, std::int32_t now) {
    std::int32_t year = now - now % 100 + std::int32_t(yy);
    if (year > now + 50) year -= 100;
    return std::uint32_t(year < 0 ? 0 : year);
}

}  // namespace

// ---- the cache ----

void initglobals() {
    globals_t & c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    c.known = 0;
}

void sethomepath(path_t const & path) {
    globals_t & c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    c.hasgivenhome = !path.gettrack().isempty() && !path.isdot();
    c.givenhome = path;
    c.known = 0;
}

bool gethomepath(path_t & path) {
    globals_t & c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    return homeof(c, path);
}

bool getbasepath(path_t & path) {
    globals_t & c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    return baseof(c, path);
}

bool getenvipath(path_t & path) {
    globals_t & c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    return cached(c, cb_envipath, c.envipath, path, [&](path_t & slot) {
        path_t base;
        if (!baseof(c, base)) return false;
        slot = base.append(s8("qorvtel"));
        return true;
    });
}

bool makewebhost(string_t & text) {
    globals_t & c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    return hostof(c, text);
}

std::uint32_t identhost() {
    globals_t & c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    std::uint32_t identity = hid_other;
    if (!cached(c, cb_identity, c.identity, identity, [&](std::uint32_t & slot) { return makeidentity(c, slot); }))
        return hid_other;
    return identity;
}

bool islocalhost() { return identhost() == hid_local; }

namespace {

// The item "key" of the entry of the settings in the base folder; the
// default when it is missing, empty or cannot be read.
string_t getkeysetting(char const * entry, char const * fallback) {
    string_t key = s8(fallback);
    path_t base;
    config_t cfg;
    map_t items;
    try {
        if (getbasepath(base) && loadsettings(base, cfg) && getsetting(cfg, entry, items)) {
            string_t const given = getitem(items, "key");
            if (!given.isempty()) key = given;
        }
    } catch (kvn::error_t const &) {
        // The default stands.
    }
    return key;
}

}  // namespace

string_t getzonekey() { return getkeysetting("zone", "brisk"); }

string_t getlistkey() { return getkeysetting("listing", "quibdot"); }

bool isoncd() {
    path_t folder;
    string_t name;
    try {
        return process_t::getexecutable(folder, name) && folderoncd(folder);
    } catch (kvn::error_t const &) {
        return false;
    }
}

period_t getpolltimeo() { return period_t(15, itv_second); }

// ---- conversions ----

void changecase(string_t & text, bool lower) {
    for (std::uint32_t i = 0; i < text.getlength(); ++i) {
        std::uint32_t const c = text.getord(i);
        if (lower && c >= 'A' && c <= 'Z') text.setord(i, c + 32);
        if (!lower && c >= 'a' && c <= 'z') text.setord(i, c - 32);
    }
}

string_t timespec(std::uint64_t seconds) {
    std::uint64_t const parts[] = {seconds / 86400, seconds / 3600 % 24, seconds / 60 % 60, seconds % 60};
    char const * const words[] = {" days ", " hrs ", " mins ", " secs "};
    std::string out;
    for (int i = 0; i < 4; ++i)
        if (parts[i] != 0 || (i == 3 && out.empty())) out += std::to_string(parts[i]) + words[i];
    return s8(out.c_str());
}

std::uint32_t str2num(string_t const & text) { return readnumber(text, 10); }

std::uint32_t str2hex(string_t const & text) { return readnumber(text, 16); }

bool str2date(string_t const & text, date_t & date) {
    // "05-Jan-2007 12:34:56": every separator in its place.
    std::string s;
    if (!asciiof(text, s) || s.size() != 20) return false;
    if (s[2] != '-' || s[6] != '-' || s[11] != ' ' || s[14] != ':' || s[17] != ':') return false;
    std::uint32_t day = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!fieldof(s, 0, 2, day) || !fieldof(s, 7, 4, year) || !fieldof(s, 12, 2, hour) || !fieldof(s, 15, 2, minute) ||
        !fieldof(s, 18, 2, second))
        return false;
    std::uint32_t const month = monthof(s.substr(3, 3));
    // Four digits without a leading zero: the years date2str writes back in
    // the same form.
    if (year < 1000 || month == 0 || day == 0 || day > daysin(year, month) || hour > 23 || minute > 59 || second > 59)
        return false;
    date_t read;
    try {
        read.setlocalbias();
    } catch (kvn::error_t const &) {
        return false;
    }
    read.setdatetime(std::int32_t(year), std::uint8_t(month), std::uint8_t(day), std::uint8_t(hour),
                     std::uint8_t(minute), std::uint8_t(second), 0);
    date = read;
    return true;
}

string_t date2str(date_t const & date) {
    datestr_t text(s8("%d-%b-%Y %H:%M:%S"), date);
    return text.format();
}

string_t httpdate2str(date_t const & date) {
    datestr_t text(s8("%a, %d %b %Y %H:%M:%S GMT"), date.asutc());
    return text.format();
}

bool httpstr2date(string_t const & text, date_t & date) {
    std::string s;
    if (!asciiof(text, s)) return false;
    bool const comma = s.find(',') != std::string::npos;
    bool const dash = s.find('-') != std::string::npos;
    if (!comma) {
        if (!dash) writelog(log_warning, s8("Ansi date format ignored."));
        return false;
    }
    std::string core;
    if (!httpcore(s, core)) return false;
    if (!dash) {
        // "06 Nov 1994 08:49:37"
        if (core.size() != 20 || core[2] != ' ' || core[6] != ' ') return false;
        core[2] = '-';
        core[6] = '-';
    } else {
        // "06-Nov-94 08:49:37"
        std::uint32_t yy = 0;
        if (core.size() != 18 || !fieldof(core, 7, 2, yy)) return false;
        std::int32_t now = 0;
        try {
            now = date_t::getutcnow().getyear();
        } catch (kvn::error_t const &) {
            return false;
        }
        core.insert(7, std::to_string(fullyear(yy, now)).substr(0, 2));
    }
    date_t read;
    if (!str2date(s8(core.c_str()), read)) return false;
    read.setutcbias();
    date = read;
    return true;
}

// ---- the listing record ----

tuple_t inittuple() {
    static typeid_t const layout[29] = {tid_xword,  tid_string, tid_string, tid_string, tid_string, tid_string,
                                        tid_string, tid_string, tid_string, tid_string, tid_string, tid_string,
                                        tid_string, tid_string, tid_string, tid_string, tid_string, tid_string,
                                        tid_string, tid_string, tid_date,   tid_string, tid_string, tid_string,
                                        tid_string, tid_date,   tid_string, tid_date,   tid_record};
    return tuple_t(rseries_t(layout, 29));
}

// ---- multipart forms ----

bool getformdata(mime_t const & body, string_t const & name, mimepart_t & part) {
    if (body.isempty()) return false;
    poslot_t found;
    try {
        if (!body.findfield(body.getroot(), name, found)) return false;
        part = body.getpart(found.getpos(), found.getslot());
    } catch (kvn::error_t const &) {
        return false;
    }
    return true;
}

bool getformdata(mime_t const & body, string_t const & name, string_t & value) {
    value.empty();
    mimepart_t part;
    if (!getformdata(body, name, part)) return false;
    std::string bytes;
    try {
        if (!part.readbody(bytes)) return false;
    } catch (kvn::error_t const &) {
        return false;
    }
    if (!bytes.empty()) value = string_t(buffer_t(bytes.data(), std::uint32_t(bytes.size())), 1);
    return true;
}

bool getformdata(mime_t const & body, string_t const & name, string_t & value, cgienv_t & env) {
    if (!getformdata(body, name, value)) return false;
    env.includepair(name, value);
    return true;
}
