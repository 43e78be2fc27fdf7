// dbadbs_t: the listing database engine, one object that answers inside the
// process every request about listing data. It finds and opens the listing
// files of a collection and their keyed data sets, answers calling-area
// questions from the zone database and reads documents from the document
// depots. The database client owns one; a listing service on another
// computer runs the same engine for its clients.
//
// Locks: zonelock serialises power-up, shut-down and every use of the zone
// database; sitelock the site depot and auxlock the second depot; the keyed
// data sets of one collection share one named lock (the collection's
// workspace name). cachelock guards ddbcache and the four listing folders,
// which questions on different collections reach at the same time; it is
// never held while another of the engine's locks is taken.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "adt/containers/adtmap.h"
#include "adt/containers/adtpos.h"
#include "adt/containers/adtuni.h"
#include "adt/containers/adtvnt.h"
#include "adt/files/adtcfg.h"
#include "adt/files/adtdsk.h"
#include "adt/files/adtfsy.h"
#include "adt/system/adtatm.h"
#include "adt/system/adtlck.h"
#include "adt/text/adtpth.h"
#include "adt/text/adtstrid.h"
#include "adt/time/adtdte.h"
#include "adt/types/adtbuf.h"
#include "adt/types/adtstr.h"
#include "cti/ctinpa.h"
#include "dbadef.h"
#include "dbarec.h"
#include "pod/podarc.h"
#include "pod/poddbs.h"
#include "pod/podtbl.h"

// The engine's type number; its handle's is 3301.
inline constexpr kvn::typeid_t tid_dbadbs = kvn::typeid_t(3045);

// Where listing files are looked for.
enum searchmod_t : std::uint32_t {
    smd_disc = 0,    // a listing disc (a CD whose label begins with "qorvtel")
    smd_remote = 1,  // the remote listing service; not handled by the engine
    smd_hard = 2,    // the hard-disk folders of the configuration
};

// The engine's state bits.
enum dbaflag_t : std::uint32_t {
    dbf_powered = 1,
};

// One drive as the disc search sees it: its root folder, the kind of medium
// and the volume label (empty when it has none).
struct LEDRA_API discdrive_t {
    kvn::path_t root;
    kvn::media_t media = kvn::med_other;
    kvn::string_t label;
};

// The library's own texts.
LEDRA_API char const * ledraversion();

// How a table of the listing databases is created: the rank and cache
// growth, the share mode, keys in order and, with dups, values kept in
// order under one key.
LEDRA_API kvn::tablecinfo_t tablecreateinfo(std::uint32_t share, bool dups);

class LEDRA_API dbadbs_t {
    KVN_ROOT_IDENTITY(tid_dbadbs)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    // A default engine, built on first use.
    static dbadbs_t const & sample();
    // Engines are not ordered: always the undetermined result.
    static kvn::bias_t compare(dbadbs_t const &, dbadbs_t const &) noexcept { return kvn::bias_t(); }
    bool serialize(kvn::packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(kvn::packetbuf_t const &, std::uint32_t &) noexcept { return false; }

    // The archive of the site depot that holds the documents.
    static char const * const sitearchname;
    // The share mode of every workspace and depot the engine opens.
    static constexpr std::uint32_t sharemode = 3;
    // What dnldata takes as "every value".
    static constexpr std::uint32_t allvalues = 0xFFFFFFFFu;

    // ---- life cycle ----
    // Nothing open, flags 0, folders unset (the relative ".", which names no
    // listing folder: only absolute folders are searched); the zone
    // database's root pair ("root", "can").
    dbadbs_t();
    // Every member copied in order (the cache shares its handles; the zone
    // database by its own copy). The locks are copied as they stand.
    dbadbs_t(dbadbs_t const & other);
    dbadbs_t & operator=(dbadbs_t const & other);
    virtual ~dbadbs_t();

    // Makes the engine ready from the configuration held in memory: the
    // listing folders (entry "path") and the depots (entry "site"). A second
    // call after a successful one gives true without reading the
    // configuration again. False when zonelock cannot be taken, the site
    // depot does not open, or an error is raised on the way.
    bool powerup(kvn::config_t const & config);
    // Empties the cache, closes both depots and the zone database and clears
    // the flags. Returns at once when zonelock cannot be taken; an error
    // raised on the way passes on, zonelock released.
    void shutdown();
    // 0: look for a listing disc (true when one was found); 2: the hard-disk
    // folders (true); any other mode: false, nothing changes.
    bool setsearchmode(std::uint32_t mode);
    // The release tag of the listing data, "2007Q1G".
    static kvn::string_t getversion();
    // npa + category, and with the suffix appended.
    static kvn::string_t gettblname(listid_t const & list);
    static kvn::string_t gettblname(listid_t const & list, kvn::string_t const & suffix);

    // ---- keyed questions; each under the collection's named lock. A lock
    // not obtained, a collection whose fields are not confined names, or a
    // table that cannot be opened, gives false or a nil position with the
    // out value untouched ----
    // The number of keys.
    bool keycount(dsetname_t const & dset, std::uint32_t & count);
    // The smallest key, whatever the table's sort direction.
    kvn::pospos_t keymin(dsetname_t const & dset, kvn::union_t & key);
    // The smallest key greater than key; nil at the end.
    kvn::pospos_t keysucc(dsetname_t const & dset, kvn::rvalue_t const & key, kvn::union_t & next);
    // The smallest key equal to or greater than key; nil when none.
    kvn::pospos_t searchmin(dsetname_t const & dset, kvn::rvalue_t const & key, kvn::union_t & found);
    // values emptied, then the values under key in stored order, at most
    // count of them (allvalues: all; 0 gives false). True when one at least
    // was appended.
    bool dnldata(dsetname_t const & dset, kvn::rvalue_t const & key, std::uint32_t count, kvn::variant_t & values);
    // The first value under datakey in dataset. When there is none, the
    // values equal to datakey are removed from idxkey of idxset (only when
    // writing is permitted) and the answer is false.
    bool findindex(dsetname_t const & idxset, kvn::rvalue_t const & idxkey, dsetname_t const & dataset,
                   kvn::rvalue_t const & datakey, kvn::union_t & value);
    // The last-modification date of the collection's file (found without
    // expansion); the default date (1 January of year 0, see isunknowndate)
    // when the file is not found or its date cannot be read.
    kvn::date_t getlistingdate(listid_t const & list);
    // Whether a date getlistingdate gave means "unknown".
    static bool isunknowndate(kvn::date_t const & date);

    // ---- calling area ----
    // The local calling area of the number (area code first) from the zone
    // depot "canada.zdb" of the zone folder, under the root pair. False when
    // zonelock cannot be taken or the zone database does not open; lca is
    // filled in every case (npanxx always). An error raised by the zone
    // database passes on, zonelock released.
    bool getlcadata(kvn::strstr_t const & root, kvn::string_t const & number, lcadata_t & lca);

    // ---- document depots: second selects the second depot, else the site
    // depot. err_range (source "dbadbs") when the depot's lock cannot be
    // taken; a depot's error passes on with the lock released; the second
    // depot unopened fails with the depot's err_nilread ----
    // The number of slots of the node.
    std::uint32_t slotcount(bool second, kvn::pospos_t const & node);
    // The label of the blob in the slot; empty when the slot holds none.
    kvn::string_t slotlabel(bool second, kvn::pospos_t const & node, std::uint32_t slot);
    // The node at the archive path; nil when none.
    kvn::pospos_t mappath(bool second, kvn::path_t const & path);
    // The slot labelled label in the node at path; its node nil when the
    // node or the label is not found.
    kvn::archnodesl_t mapresource(bool second, kvn::path_t const & path, kvn::string_t const & label);
    // The first chunk of the blob at the locator with its offset (the
    // chunk's key), and a cursor; nil when there is no blob or no chunk.
    kvn::pospos_t movefirst(bool second, kvn::archnodesl_t const & locator, kvn::ucard_t & offset,
                            kvn::buffer_t & chunk);
    // The chunk after the cursor's; the cursor (and the answer) nil after
    // the last.
    kvn::pospos_t movenext(bool second, kvn::archnodesl_t const & locator, kvn::pospos_t & cursor,
                           kvn::ucard_t & offset, kvn::buffer_t & chunk);

    // ---- do-not-call and not-in-service lists ----
    // The roles of an exchange.
    static constexpr std::uint32_t role_user = 0;
    static constexpr std::uint32_t role_grpadmin = 1;
    static constexpr std::uint32_t role_sysadmin = 256;
    // owner is (group, list; an empty list is "default"); nis and dnc say on
    // entry which lists to look in and on return whether the key is there.
    // An empty group is never looked up in a do-not-call list (dnc comes
    // back false). False when a list to look in cannot be opened or locked.
    bool status(kvn::strstr_t const & owner, kvn::rvalue_t const & key, bool & nis, bool & dnc);
    // The exchange of additions by role: who is (user, group), the step's
    // name the list and its number 0 or 1; nis and dnc are pair lists (key,
    // value, key, value, ...) sent and returned. A returned list of one item
    // means that list failed. False when the request cannot be served: a
    // name missing or not one confined name, a group's list that cannot be
    // replaced, an unknown role or step. With an empty group a user's
    // do-not-call additions go to his own list.
    bool synch(std::uint32_t role, kvn::strstr_t const & who, kvn::strid_t const & step, kvn::variant_t & nis,
               kvn::variant_t & dnc);

protected:
    // ---- folders and search mode ----
    // hddbapath and hddbxpath from the entry "path" of section "main", then
    // search mode 2. False, nothing changed, without the entry.
    bool setdbpaths(kvn::config_t const & config);
    // The first CD drive, in the system's drive order, whose label in lower
    // case begins with "qorvtel": dba its root, dbx hddbxpath. False,
    // nothing changed, when there is none.
    bool setdiscpaths(kvn::path_t & dba, kvn::path_t & dbx);
    // The same over a list of drives given by the caller.
    bool setdiscpaths(std::vector<discdrive_t> const & drives, kvn::path_t & dba, kvn::path_t & dbx);
    // The logical drives in the system's order, with their media and labels.
    static std::vector<discdrive_t> listdrives();
    // The four folders as they stand (under cachelock).
    void getdbfolders(kvn::path_t & dba, kvn::path_t & dbx) const;
    void gethdfolders(kvn::path_t & dba, kvn::path_t & dbx) const;

    // ---- flags ----
    std::uint32_t getflags() const noexcept { return flags.echo(); }
    // True when any of the bits is set.
    bool getflags(std::uint32_t bits) const noexcept { return (flags.echo() & bits) != 0; }
    void setflags(std::uint32_t bits, bool on) noexcept;
    // Sets the bits of on, then clears the bits of off.
    void setflagonoff(std::uint32_t on, std::uint32_t off) noexcept;

    // ---- writing permission: the web host is not this computer and the
    // program does not run from a CD ----
    static bool permitwrite();

    // ---- locks ----
    bool lockzone() noexcept { return zonelock.awaitlock(); }
    void unlockzone() noexcept { zonelock.unlock(); }
    // The selected depot, its archive id through id; raises err_range
    // (source "dbadbs") when the lock cannot be taken.
    kvn::depot_t & lockdepot(bool second, std::uint32_t & id);
    void unlockdepot(bool second) noexcept;

    // ---- the program's folders (false when the shared folder they come
    // from cannot be worked out) ----
    // The base folder when running from a CD, else the home folder.
    static bool getzonepath(kvn::path_t & path);
    static bool getdepotpath(kvn::path_t & path) { return getzonepath(path); }
    // The environment folder followed by "sys".
    static bool getsyspath(kvn::path_t & path);
    // ... by "sys" and "nis".
    static bool getnispath(kvn::path_t & path);
    // ... by "grp", the group, the list and "dnc"; false also for a group
    // or list that is not one confined name.
    static bool getdncpath(kvn::string_t const & group, kvn::string_t const & list, kvn::path_t & path);

    // ---- names ----
    // province "." the first three characters of community, npa, category.
    static kvn::string_t getdwksname(listid_t const & list);
    // The named lock of a data set: its collection's workspace name.
    static kvn::string_t getcsname(dsetname_t const & dset);
    // Whether the four fields can become part of a file name: each empty or
    // one confined name (no separator, backslash, control character, "..",
    // or leading ".").
    static bool isconfinedlist(listid_t const & list);
    static bool isconfinedfield(kvn::string_t const & field);

    // ---- listing files, workspaces, databases and tables ----
    // The collection's file: X.dbx of dbapath, else an X.dbx of dbxpath not
    // older than X.dba, else (expand) X.dba expanded into dbxpath or (not
    // expand) X.dba itself. False when none, or for a list whose fields are
    // not confined names.
    bool getdwksfile(bool expand, listid_t const & list, kvn::file_t & file);
    bool getdwks(listid_t const & list, kvn::workspace_p & ws, bool & fresh);
    bool getddbs(listid_t const & list, kvn::string_t const & dbsname, kvn::dbase_p & db);
    bool getdtable(dsetname_t const & dset, kvn::table_p & table) { return getdtable(false, dset, table); }
    bool getdtable(bool dups, dsetname_t const & dset, kvn::table_p & table);
    // The same on a file the caller names: always writable, created when
    // missing, never added to the cache.
    bool getuwks(kvn::file_t const & file, kvn::workspace_p & ws, bool & fresh);
    bool getudbs(kvn::file_t const & file, kvn::string_t const & dbsname, kvn::dbase_p & db, kvn::workspace_p & ws,
                 bool & fresh);
    bool getutable(kvn::file_t const & file, kvn::strstr_t const & names, kvn::table_p & table) {
        return getutable(false, file, names, table);
    }
    bool getutable(bool dups, kvn::file_t const & file, kvn::strstr_t const & names, kvn::table_p & table);
    // A new database on the workspace (it must get the first database id),
    // committed; an existing one opened.
    static bool initxdb(kvn::string_t const & dbsname, kvn::string_t const & key, kvn::workspace_p const & ws,
                        std::uint32_t share, kvn::dbase_p & db);
    static bool openxdb(kvn::string_t const & dbsname, kvn::string_t const & key, kvn::workspace_p const & ws,
                        std::uint32_t share, bool writable, kvn::dbase_p & db);
    // The creation and open settings of databases and tables.
    static kvn::tablecinfo_t getcreateinfo(std::uint32_t share, bool dups);
    static kvn::tableoinfo_t getopeninfo(std::uint32_t share, bool writable);

    // ---- the cache (under cachelock) ----
    bool ddbfirst(kvn::string_t const & key, kvn::union_t & value);
    bool ddbmap(kvn::string_t const & key, kvn::union_t const & value, bool replace);
    // Every handle released.
    void ddbempty();

    // ---- index lookups ----
    bool findindex(dsetname_t const & dset, kvn::rvalue_t const & key, kvn::union_t & value);
    // Only when writing is permitted: every value equal to value under key
    // removed, from the last to the first.
    bool updateindex(dsetname_t const & dset, kvn::rvalue_t const & key, kvn::rvalue_t const & value);
    // Opens (creating when missing) a workspace on the file: true only when
    // it existed and holds a database "litedb" that opens with the listing
    // key. Nothing in the system calls it.
    bool openddb(kvn::file_t const & file, kvn::diskfs_t const & fs);
    void closeddb() {}

    // ---- depots ----
    // The folders (setdbpaths), the site depot (item "file" of entry "site")
    // and its archive "documents"; the second depot when the entry names one
    // with the item "adverts". False without the entry "site" or when the
    // site depot or its archive does not open.
    bool opendepots(kvn::config_t const & config);
    void closedepots();

    // ---- do-not-call and not-in-service lists ----
    static bool isnormuser(std::uint32_t role) noexcept { return role == role_user; }
    static bool isgrpadmin(std::uint32_t role) noexcept { return role == role_grpadmin; }
    static bool issysadmin(std::uint32_t role) noexcept { return role == role_sysadmin; }
    // The five cases of synch; list is the list name ("default" for none).
    bool synchuser(kvn::strstr_t const & who, kvn::string_t const & list, kvn::variant_t & nis, kvn::variant_t & dnc);
    bool synchga0(kvn::strstr_t const & who, kvn::string_t const & list, kvn::variant_t & nis, kvn::variant_t & dnc);
    bool synchga1(kvn::strstr_t const & who, kvn::string_t const & list);
    bool synchsa0(kvn::strstr_t const & who, kvn::string_t const & list, kvn::variant_t & nis, kvn::variant_t & dnc);
    bool synchsa1();
    // One enciphered packet holding a pair list, keyed by the file's name.
    // loaddata: false when the file cannot be read or holds no pair list.
    // savedata: written whole beside the file, then renamed over it.
    static bool loaddata(kvn::file_t const & file, kvn::variant_t & list);
    static bool savedata(kvn::file_t const & file, kvn::variant_t const & list);
    // The pairs appended to what a pending file holds (under the file's
    // lock); false, the file left, when the file is there and cannot be read.
    static bool adddata(kvn::file_t const & file, kvn::variant_t const & list);
    // The collection file's content when it is there; else the pending
    // files of folder, until the one that brings the count to 1000 or more,
    // saved as the collection and then removed (the unreadable ones are
    // moved to the folder "kept" of the list).
    static bool makedata(kvn::file_t const & file, kvn::path_t const & folder, kvn::variant_t & list);
    // names is (database, table). Under the table's named lock.
    bool inspectbasket(kvn::file_t const & file, kvn::strstr_t const & names, kvn::rvalue_t const & key, bool & found);
    // Every pair inserted (replacing equal keys), after removing every entry
    // with clear; an empty list is true at once. False when an insert fails.
    bool updatebasket(kvn::file_t const & file, kvn::strstr_t const & names, kvn::variant_t const & pairs, bool clear);
    // The do-not-call folder of who's list: the group's, or with an empty
    // group the user's own (environment, "usr", user, list, "dnc").
    static bool getuserdncpath(kvn::strstr_t const & who, kvn::string_t const & list, kvn::path_t & path);
    // The additions saved as the user's pending file of the folder; list
    // becomes empty when saved, the one-item failure list otherwise.
    static bool saveadditions(kvn::path_t const & folder, kvn::string_t const & user, kvn::variant_t & list);
    // Non-empty additions saved to the not-in-service folder, or to who's
    // do-not-call folder of the list; the one-item failure list when the
    // folder cannot be had.
    static void savenisadditions(kvn::strstr_t const & who, kvn::variant_t & nis);
    static void savedncadditions(kvn::strstr_t const & who, kvn::string_t const & list, kvn::variant_t & dnc);
    // An administrator's pass over its list in folder: the pairs put into
    // the basket file (names as for updatebasket, cleared first), then list
    // becomes the collection of the pending file and the folder "users"
    // (the one-item failure list when that cannot be made). False when the
    // basket cannot be updated.
    bool collectbasket(kvn::path_t const & folder, kvn::string_t const & basket, kvn::strstr_t const & names,
                       kvn::string_t const & pending, kvn::variant_t & list);
    static bool isconfineduser(kvn::string_t const & user);

private:
    // One step on the selected depot under its lock, released on every way
    // out; step(depot, archive id).
    template <class F>
    auto ondepot(bool second, F && step);

protected:
    kvn::map_t ddbcache;
    kvn::mutex_t auxlock;
    kvn::mutex_t sitelock;
    kvn::mutex_t zonelock;
    kvn::atomval_t flags;
    std::uint32_t sitearch;
    kvn::depot_t sitedepot;
    kvn::depot_t auxdepot;
    std::uint32_t auxarch;
    kvn::path_t dbapath;
    kvn::path_t dbxpath;
    kvn::path_t hddbapath;
    kvn::path_t hddbxpath;
    kvn::npazone_t zonedb;
    // Guards ddbcache and the four folders.
    mutable std::mutex cachelock;
};
