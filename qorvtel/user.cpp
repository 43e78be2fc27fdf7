// The user workspace: construction and copies, the flags, the last query,
// the user's time zone and dates, and the questions it passes to the
// database client (listing date and count, release check).
#include "user.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "adt/text/adtdst.h"
#include "rdbcli.h"
#include "rdbrpc.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

// The text as 1-byte characters; false when one is wider.
bool narrow(string_t const & text, std::string & out) {
    out.clear();
    for (std::uint32_t k = 0; k < text.getlength(); ++k) {
        std::uint32_t const c = text.getord(k);
        if (c > 0xFF) return false;
        out += char(c);
    }
    return true;
}

}  // namespace

user_t::user_t() : lastcheck(date_t::getnow(true)) {}

user_t::user_t(user_t const & other)
    : udfcbk_t<user_t>(other),
      flags(other.flags),
      current(other.current),
      results(other.results),
      reports(other.reports),
      saved(other.saved),
      user(other.user),
      project(other.project),
      host(other.host),
      dataset(other.dataset),
      recordcache(other.recordcache),
      tables(other.tables),
      dbase(other.dbase),
      workspace(other.workspace),
      eventquery(other.eventquery),
      reportquery(other.reportquery),
      bias(other.bias),
      lastcheck(other.lastcheck),
      located(other.located),
      lastquery(other.lastquery),
      devcount(other.devcount),
      devphones(other.devphones) {}

user_t & user_t::operator=(user_t const & other) {
    if (this == &other) return *this;
    udfcbk_t<user_t>::operator=(other);
    flags = other.flags;
    current = other.current;
    results = other.results;
    reports = other.reports;
    saved = other.saved;
    user = other.user;
    project = other.project;
    host = other.host;
    dataset = other.dataset;
    recordcache = other.recordcache;
    tables = other.tables;
    dbase = other.dbase;
    workspace = other.workspace;
    eventquery = other.eventquery;
    reportquery = other.reportquery;
    bias = other.bias;
    lastcheck = other.lastcheck;
    located = other.located;
    lastquery = other.lastquery;
    devcount = other.devcount;
    devphones = other.devphones;
    return *this;
}

user_t::~user_t() { stopworkers(false); }

user_t const & user_t::sample() {
    static user_t const s;
    return s;
}

void user_t::setflags(std::uint32_t bits, bool on) noexcept {
    std::uint32_t const old = flags.echo();
    flags.exchange(on ? (old | bits) : (old & ~bits));
}

void user_t::setactivity(std::uint32_t bit) noexcept {
    setflags(activitymask, false);
    setflags(bit, true);
}

bool user_t::close() {
    // A cached table writes its changes when its last handle goes.
    tables = map_t();
    if (dbase.isnotnil()) dbase->close();
    dbase = dbase_p();
    if (workspace.isnotnil()) workspace->close();
    workspace = workspace_p();
    bias = 0.0;
    project = string_t();
    user = string_t();
    flags.exchange(0);
    return true;
}

bool user_t::stopworkers(bool) {
    // Neither the phone controller's nor the engine's thread exists.
    return true;
}

void user_t::setdevinfo(std::uint32_t count, string_t const & phones) {
    devcount = count;
    devphones = phones;
}

strstr_t user_t::getcallstate() const {
    // No phone line, no number and no place.
    return strstr_t();
}

void user_t::setlastquery(string_t const & name, string_t const & value) {
    current = -1;
    lastquery = strstr_t(name, value);
}

void user_t::setdataset(bool, listid_t const & list) { dataset = list; }

date_t user_t::getdatadate() const { return getdatadate(dataset); }

date_t user_t::getdatadate(listid_t const & list) { return rdbclient_t::getrdbc().querydate(list); }

void user_t::settimezone(string_t const & hours) {
    std::string text;
    if (!narrow(hours, text)) {
        bias = 0.0;
        return;
    }
    // The C library's reading: the leading number, 0 when there is none.
    // A number that is no time zone's ("inf", "1e9") counts as none, since
    // with it every date of the user would be out of range.
    double given = std::strtod(text.c_str(), nullptr);
    if (!std::isfinite(given) || std::fabs(given) > maxzonehours) given = 0.0;
    bias = date_t::getsystz() - given / 24.0;
}

date_t user_t::localdate(date_t const & date) const { return date_t(date, -bias); }

date_t user_t::systemdate(date_t const & date) const { return date_t(date, bias); }

string_t user_t::formatdate(date_t const & date, string_t const & format) const {
    datestr_t text(format, localdate(date));
    return text.format();
}

std::uint32_t querylistingcount(listid_t const & list) {
    dsetname_t const dset(list, s8("litedb"), rdbclient_t::gettblname(list, s8("data")));
    return rdbclient_t::getrdbc().querycount(dset);
}

bool querynewrelease(string_t & tag) {
    tag = rdbclient_t::getrdbc().queryversion();
    if (tag.isempty()) return false;
    return tag.comparewith(rdbreleasetag()).gt();
}
