// user_t: one browser user's workspace. Each session owns one for its whole
// life; the page handlers reach it on the session thread only. It holds who
// is logged in, the listing data set worked on, the lists the pages show,
// the last query, the user's time-zone bias and the device information for
// the phone line, and answers the small questions of the host and the
// pages: whether a project is open, the user's local dates, the listing
// date and count of a collection, the release check.
//
// The project database's tables (the settings in "config", the calendars
// in "calends") are read and written through the table cache of the open
// project. Login, the search and filter engine and the phone controller
// are not part of this workspace yet: until they are, no project is ever
// opened, no worker thread runs and there is no phone line, and the members
// that depend on them give the answers of that state (each says which).
#pragma once

#include <cstdint>

#include "adt/containers/adtmap.h"
#include "adt/containers/adtsdl.h"
#include "adt/containers/adtvnt.h"
#include "adt/handles/adtcbk.h"
#include "adt/handles/adttpl.h"
#include "adt/system/adtatm.h"
#include "adt/text/adtstrid.h"
#include "adt/time/adtdte.h"
#include "adt/types/adtstr.h"
#include "dbarec.h"
#include "net/netcgi.h"
#include "pod/poddbs.h"
#include "pod/podtbl.h"

inline constexpr kvn::typeid_t tid_user = kvn::typeid_t(3025);

class user_t : public kvn::udfcbk_t<user_t> {
    KVN_IDENTITY(tid_user)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static kvn::bias_t compare(user_t const &, user_t const &) noexcept { return kvn::bias_t(); }

    // The activity bits of the flags word; setting one clears the others
    // (activitymask).
    static constexpr std::uint32_t uf_calling = 0x01;
    static constexpr std::uint32_t uf_broadcast = 0x02;
    static constexpr std::uint32_t uf_search = 0x04;
    static constexpr std::uint32_t uf_filter = 0x10;
    static constexpr std::uint32_t activitymask = 63;

    // The largest offset of a time zone from UTC, in hours, either way.
    static constexpr double maxzonehours = 24.0;

    // The line count the phone line assumes until it is told another.
    static constexpr std::uint32_t stddevcount = 4;

    // Empty: no user, no project, no current record, the current time as
    // the last check, a bias of 0.
    user_t();
    user_t(user_t const & other);
    // Assignment to itself does nothing.
    user_t & operator=(user_t const & other);
    // Stops the worker threads first.
    ~user_t() override;
    // A shared empty workspace.
    static user_t const & sample();

    // ---- flags ----
    std::uint32_t getflags() const noexcept { return flags.echo(); }
    // Replaces the word by one exchange with the bits set or cleared.
    void setflags(std::uint32_t bits, bool on) noexcept;
    // Clears the activity bits, then sets bit.
    void setactivity(std::uint32_t bit) noexcept;

    // ---- the project ----
    // True while a user name is set (a project is open).
    bool isopen() const { return !user.isempty(); }
    kvn::string_t const & getusername() const noexcept { return user; }
    kvn::string_t const & getproject() const noexcept { return project; }
    // Closes the open project: the table cache emptied, the project
    // database and its workspace file closed, the bias back to 0, user and
    // project emptied, every flag cleared. Always true.
    bool close();
    // A new do-not-call request number: user "/" project "/" and the
    // project's counter "ndnc" (read as hexadecimal, 0 when missing),
    // incremented and stored with commit, as 8 upper-case hexadecimal
    // digits; "<improvise>" when the counter cannot be stored, as while no
    // project is open.
    kvn::string_t getdncno();
    // The names of the user's calendars in key order into a new list (one
    // string a node, 25 nodes a page, not circular). False, the list left
    // as it was, when the calendars' table cannot be opened, as while no
    // project is open.
    bool listcalendars(kvn::slist_t & list);

    // ---- the project database's tables ----
    // The table of that name: from the table cache, else opened, else
    // created (with keepdups the values of a key are kept, the newest
    // last), committed, and entered in the cache. False when no project
    // database is open, or the table can neither be opened nor created, or
    // the cache refuses it (a table just created is then purged again).
    bool opentable(kvn::string_t const & name, kvn::table_p & table) { return opentable(false, name, table); }
    bool opentable(bool keepdups, kvn::string_t const & name, kvn::table_p & table);
    // The record of that name of the table "config" into value; false when
    // the table cannot be opened, the record is missing or holds another
    // type than value's.
    bool getconfig(kvn::string_t const & name, kvn::lvalue_t const & value);
    // The record inserted or replaced, the table's updates committed when
    // asked; false when the table cannot be opened, the insert or the
    // commit fails.
    bool setconfig(kvn::string_t const & name, kvn::rvalue_t const & value, bool commit);

    // ---- the workers ----
    // Whether the search and filter engine's thread runs; no engine thread
    // exists yet, so never.
    bool isenginehot() const noexcept { return false; }
    // Stops and joins the phone controller's thread, then the engine's;
    // false at the first that fails. With neither thread there, true.
    bool stopworkers(bool wait);

    // ---- the phone line ----
    // The number of line devices and the demonstration phones (numbers
    // separated by ";"), kept for the phone line.
    void setdevinfo(std::uint32_t count, kvn::string_t const & phones);
    std::uint32_t getdevcount() const noexcept { return devcount; }
    kvn::string_t const & getdevphones() const noexcept { return devphones; }
    // The line state: name the area code and exchange of the line's
    // number, value the place of that exchange. Without a phone line, an
    // empty pair.
    kvn::strstr_t getcallstate() const;

    // ---- the last query ----
    // No current record, and the query (name, value) kept as the last.
    void setlastquery(kvn::string_t const & name, kvn::string_t const & value);
    kvn::strstr_t const & getlastquery() const noexcept { return lastquery; }
    bool nolastquery() const { return lastquery.getname().isempty(); }
    std::int32_t getcurrent() const noexcept { return current; }

    // ---- the listing data ----
    // The data set worked on (the flag has no effect).
    void setdataset(bool flag, listid_t const & list);
    listid_t const & getdataset() const noexcept { return dataset; }
    // The date of the listings of the data set worked on, from the
    // database client.
    kvn::date_t getdatadate() const;
    // The date of the listings of that collection, from the database
    // client.
    static kvn::date_t getdatadate(listid_t const & list);

    // ---- time zone and dates ----
    // The bias: the system zone's offset in days less the hours given (the
    // leading decimal number of the text; 0 for none, and for one that is
    // not finite or lies beyond maxzonehours either way) over 24; 0 when
    // the text holds a character of more than one byte.
    void settimezone(kvn::string_t const & hours);
    double getbias() const noexcept { return bias; }
    // A system time in the user's local time (shifted by minus the bias),
    // and back.
    kvn::date_t localdate(kvn::date_t const & date) const;
    kvn::date_t systemdate(kvn::date_t const & date) const;
    // The date in the user's local time, written by the %-format.
    kvn::string_t formatdate(kvn::date_t const & date, kvn::string_t const & format) const;
    kvn::date_t const & getlastcheck() const noexcept { return lastcheck; }

protected:
    // Whether a project database is open to read and write.
    bool hasprojectdb() const;

    kvn::atomval_t flags;
    std::int32_t current = -1;
    kvn::variant_t results;
    kvn::variant_t reports;
    kvn::variant_t saved;
    kvn::string_t user;
    kvn::string_t project;
    kvn::string_t host;
    listid_t dataset;
    kvn::map_t recordcache;
    // The open tables of the project database by name, from login to
    // logout.
    kvn::map_t tables;
    kvn::dbase_p dbase;
    kvn::workspace_p workspace;
    kvn::cgienv_t eventquery;
    kvn::cgienv_t reportquery;
    double bias = 0.0;
    kvn::date_t lastcheck;
    std::uint32_t located = 0xFFFFFFFFu;
    kvn::strstr_t lastquery;
    // What the phone line is told when it powers up.
    std::uint32_t devcount = stddevcount;
    kvn::string_t devphones;
};

// The number of listings of the collection: the key count of its table
// with the suffix "data" in the database "litedb", from the database
// client; 0xFFFFFFFF when the count fails.
std::uint32_t querylistingcount(listid_t const & list);

// The listing service's release tag into tag (empty when it cannot be
// had); true when the tag sorts after this program's own release tag.
bool querynewrelease(kvn::string_t & tag);
