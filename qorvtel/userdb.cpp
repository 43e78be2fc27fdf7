// The user workspace's tables of the open project database: the table
// cache, the records of "config" (the do-not-call counter among them) and
// the calendar names of "calends".
#include <cstdio>

#include "adt/containers/adtsdl.h"
#include "adt/containers/adtuni.h"
#include "dbadbs.h"
#include "dbautl.h"
#include "user.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

// The share mode of the project's workspace file and its tables.
constexpr std::uint32_t projectshare = 3;

// How the workspace opens and creates every table of a project.
tableoinfo_t openinfo() {
    tableoinfo_t oi;
    oi.location = workspace_t::getzdbaseid();
    oi.cachereq = 20;
    oi.sharemode = projectshare;
    oi.writable = true;
    return oi;
}

tablecinfo_t createinfo(bool keepdups) { return tablecreateinfo(projectshare, keepdups); }

}  // namespace

// The handle is tested for nil first because isopened() is reached through it.
bool user_t::hasprojectdb() const { return dbase.isnotnil() && dbase->isopened(); }

// Finds the table by name in the cache, else opens it in the project database, and creates it only
// when opening fails. keepdups therefore counts only for a table created here.
bool user_t::opentable(bool keepdups, string_t const & name, table_p & table) {
    rvalue_t const key(name);
    union_t cached;
    if (tables.findfirst(key, cached).isnotnil() && cached.getvalue(lvalue_t(table), true)) return true;
    if (!hasprojectdb()) return false;
    table_p fresh(table_t(name, dbase), true);
    bool created = false;
    if (!fresh->opentable(openinfo())) {
        if (!fresh->createtable(createinfo(keepdups), tid_none, tid_none)) return false;
        created = true;
    }
    // Whatever the pages change is written when the table closes.
    fresh->setautoclose(true);
    // A table just created is committed before it enters the cache; if that fails it is purged, so
    // no half-made table stays behind.
    if (created && !fresh->commitupdates()) {
        fresh->purgetable();
        return false;
    }
    if (!tables.hasdata() && !tables.createmap(sod_increasing, seq_unique, 0)) return false;
    if (!tables.insert(key, rvalue_t(fresh), false)) {
        // The undo depends on where the table came from: one created here is purged, one that
        // already existed is only closed and keeps its records.
        if (created)
            fresh->purgetable();
        else
            fresh->closetable();
        return false;
    }
    table = fresh;
    return true;
}

// False covers a table that cannot be opened, a missing name, a record without data and a value
// that does not convert to the caller's type.
bool user_t::getconfig(string_t const & name, lvalue_t const & value) {
    table_p config;
    if (!opentable(s8("config"), config)) return false;
    union_t found;
    if (config->findfirst(rvalue_t(name), found).isnil()) return false;
    return found.hasdata() && found.getvalue(value, true);
}

bool user_t::setconfig(string_t const & name, rvalue_t const & value, bool commit) {
    table_p config;
    if (!opentable(s8("config"), config)) return false;
    if (!config->insert(rvalue_t(name), value, true)) return false;
    return !commit || config->commitupdates();
}

// The counter is kept as hexadecimal text: a stored "0000000F" reads as 15, becomes 16 and is
// written back as "00000010".
string_t user_t::getdncno() {
    string_t last;
    if (!getconfig(s8("ndnc"), lvalue_t(last))) last = string_t();
    char digits[16];
    std::snprintf(digits, sizeof digits, "%08X", unsigned(str2hex(last) + 1));
    string_t const number = s8(digits);
    // The new number is committed before it goes into the text, so a caller gets no number that
    // failed to be stored.
    if (!setconfig(s8("ndnc"), rvalue_t(number), true)) return s8("<improvise>");
    string_t text = user;
    text += s8("/");
    text += project;
    text += s8("/");
    text += number;
    return text;
}

bool user_t::listcalendars(slist_t & list) {
    table_p calends;
    if (!opentable(s8("calends"), calends)) return false;
    slist_t names(tid_string, 1, 25, false);
    union_t key;
    pospos_t cursor = calends->keyfirst(key);
    while (cursor.isnotnil()) {
        string_t name;
        if (key.getvalue(lvalue_t(name), true)) names.addtail(rvalue_t(name), 0);
        cursor = calends->keynext(cursor, key);
    }
    // The names are gathered apart and handed over at the end, so list is untouched when the table
    // cannot be opened.
    list = names;
    return true;
}
