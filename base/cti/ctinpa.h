// npazone_t: the local-calling-area zone database. Whether a call is local
// depends on the caller's exchange (an area code and an exchange prefix):
// each exchange lists the exchanges it reaches as local calls. The zone is a
// folder of configuration files: "zone.cfg" describing the zone, one file
// per exchange in a folder per region, and three indexes built from the
// exchange files ("npa.cfg" by area code, "reg.cfg" by region and city,
// "regnpa.txt" the regions' area codes). A zone database keeps those files
// in one archive "arch" of a depot file, under the folder the root pair
// names; the listing engine looks numbers up in it for its calling-area
// answers.
//
// Nothing is locked: the owner serialises every use of an instance.
#pragma once

#include <cstdint>

#include "adt/containers/adtmap.h"
#include "adt/containers/adtsdl.h"
#include "adt/files/adtcfg.h"
#include "adt/files/adtfsy.h"
#include "adt/text/adtpth.h"
#include "adt/text/adtstrid.h"
#include "adt/types/adtstr.h"
#include "pod/podarc.h"

namespace kvn {

// The items of an exchange's information ("0:info").
enum npaxchgi_t : std::uint32_t { nxi_city = 0, nxi_state = 1, nxi_country = 2 };
// The items of the zone's information (entry "info" of "zone.cfg").
enum npazonei_t : std::uint32_t { nzi_icode = 0, nzi_iaccess = 1, nzi_country = 2 };

class KVN_API npazone_t {
    KVN_ROOT_IDENTITY(tid_npazone)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static npazone_t const & sample();
    // The archive identifiers (smaller is less), then the depots.
    static bias_t compare(npazone_t const & a, npazone_t const & b) { return a.comparewith(b); }
    bias_t comparewith(npazone_t const & other) const;
    bool operator==(npazone_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(npazone_t const & o) const { return !comparewith(o).eq(); }

    // The fixed texts of the zone files, by index (36 or more gives the
    // empty text 0): 1 "=", 2 "&", 3 "0:info", 4 "1:npa", 5 "2:lca", 6
    // "3:rlca", 7 "city", 8 "state", 9 "country", 10 "zone", 11 "info", 12
    // "icode", 13 "iaccess", 14 "/", 15 CR LF, 16 a blank, 17 LF, 18 the set
    // blank CR LF TAB, 19 ";", 20 "npa.cfg", 21 "reg.cfg", 22 "zone.cfg",
    // 23 "regnpa.txt", 24 "file", 25 "exch", 26 "region", 27 "region=", 28
    // "state=", 29 CR LF "&file=", 30 CR LF "&exch=", 31 "files", 32 "root",
    // 33 "arch", 34 "[", 35 "]".
    static string_t const & gettoken(std::uint32_t i);

    // ---- construction and state ----
    // Closed, with the root pair ("root", "files").
    npazone_t();
    // Closed, with that root pair.
    explicit npazone_t(strstr_t const & root);
    // With that root pair, then open(share, file, key).
    npazone_t(std::uint32_t share, strstr_t const & root, file_t const & file, string_t const & key);
    // Every member copied in order; the copy shares the depot's archive.
    npazone_t(npazone_t const & other) = default;
    npazone_t & operator=(npazone_t const & other) = default;
    // Closes an open database with its last copy: the copies share the
    // depot, which closes when its last holder goes.
    virtual ~npazone_t();

    // Opens the zone depot file (never creating it) with the share mode and
    // key, its archive "arch", and reads "zone.cfg", "npa.cfg" and "reg.cfg"
    // from the root pair's folder. Closes first; false, closed, when any
    // step fails.
    bool open(std::uint32_t share, file_t const & file, string_t const & key);
    // Closes the archive and the depot, empties the indexes and the cache
    // of exchange files; true when every step succeeded.
    bool close();
    bool isopened() const { return depot_.isopened(); }
    // Raises the depot's error (err_notopen) when closed.
    void chkisopened() const { depot_.chkisopened(); }
    strstr_t const & getrbase() const noexcept { return rbase_; }
    // Refused (false, the pair kept) while open.
    bool setrbase(strstr_t const & root);

    // ---- questions on the indexes (empty while closed) ----
    bool hasnpa(string_t const & npa) const { return npacfg_.hassection(npa); }
    bool hasregion(string_t const & region) const { return regcfg_.hassection(region); }
    bool hasnxx(string_t const & npa, string_t const & nxx) const { return npacfg_.hasentry(npa, nxx); }
    bool hascity(string_t const & region, string_t const & city) const { return regcfg_.hasentry(region, city); }
    // As the four above; err_notfound (source "ctinpa") when the answer is no.
    void chkhasnpa(string_t const & npa) const;
    void chkhasregion(string_t const & region) const;
    void chkhasnxx(string_t const & npa, string_t const & nxx) const;
    void chkhascity(string_t const & region, string_t const & city) const;
    std::uint32_t countnpas() const noexcept { return npacfg_.getnsections(); }
    std::uint32_t countregions() const noexcept { return regcfg_.getnsections(); }
    std::uint32_t countnxxs(string_t const & npa) const { return npacfg_.getnentries(npa); }
    std::uint32_t countcities(string_t const & region) const { return regcfg_.getnentries(region); }
    // The section names, or a section's entry names, as new lists of
    // string_t (empty for a missing section).
    bool findnpas(dlist_t & list) const { return npacfg_.listsections(list); }
    bool findregions(dlist_t & list) const { return regcfg_.listsections(list); }
    bool findnxxs(string_t const & npa, dlist_t & list) const;
    bool findcities(string_t const & region, dlist_t & list) const;

    // ---- questions on one exchange ----
    // The exchange entry (region "/" file, exchange key) of a query by area
    // code and exchange (byregion false) or by region and city, the whole
    // fields compared; false when the index has no such entry or the entry
    // lacks an item.
    bool findxchg(bool byregion, strstr_t const & query, strstr_t & entry) const;
    // The exchange's lists and information, read from its exchange file
    // (loaded once, then kept): false when the file is missing from the
    // archive, does not read, or lacks the entry. Raise err_nilread while
    // closed.
    bool getnpatext(strstr_t const & entry, string_t & text);
    bool getnpamap(strstr_t const & entry, map_t & map);
    bool getlcatext(strstr_t const & entry, string_t & text);
    bool getrlcatext(strstr_t const & entry, string_t & text);
    bool getlcamap(strstr_t const & entry, map_t & map);
    bool getrlcamap(strstr_t const & entry, map_t & map);
    // Whether the list names the area code and exchange: the text holds
    // "npa;nxx;", so an exchange matches only as a whole field.
    bool findlca(strstr_t const & entry, strstr_t const & npanxx, bool & found);
    bool findrlca(strstr_t const & entry, strstr_t const & npanxx, bool & found);
    // The exchange's city, state or country; err_range for another item.
    bool getxchginfo(npaxchgi_t item, strstr_t const & entry, string_t & text);
    // The zone's icode, iaccess or country; err_range for another item.
    bool getzoneinfo(npazonei_t item, string_t & text) const;

    // ---- building and moving zone databases ----
    // Re-indexes the folder and packs it into a new depot file enciphered
    // with the key (an existing file is replaced); the files lie under the
    // root pair's folder of the archive "arch". False, and no depot file
    // left, when a step fails.
    bool importpath(path_t const & source, file_t const & file, string_t const & key);
    // Writes the files of the depot file's zone folder into the folder, in
    // the layout they were imported from; false when the depot does not
    // open or a file cannot be written.
    bool exportpath(file_t const & file, string_t const & key, path_t const & target);

    // ---- the indexes of a zone folder ----
    // Builds "npa.cfg", "reg.cfg" and "regnpa.txt" in the folder from the
    // exchange files of every folder below it (the folder's name is the
    // region, a file's first section its exchange key; a file that does not
    // read as a configuration is skipped). Folders and files are read in
    // order of their names, so the first of two files that claim one area
    // code and exchange is the first by region and file name. False, with
    // no index file left behind, when the folder cannot be reached or an
    // index cannot be written.
    static bool reindex(path_t const & folder);
    // Adds one exchange file's area codes and prefixes ("1:npa" of its
    // section exch) to the area-code index, each prefix an entry
    // "region=...\r\n&file=...\r\n&exch=..." of its area code's section.
    // False when the file has no "1:npa", or at the first prefix the index
    // holds already (the file's later prefixes are not added). False, and
    // nothing added, for a region, key or file name that the entry could
    // not carry back (holding "&" or a line break, or a blank at an end).
    static bool updnpaindex(config_t & index, string_t const & region, string_t const & exch, string_t const & file,
                            config_t const & xcfg);
    // Adds the exchange's city ("0:info", which must hold "state" and
    // "city") to its region's section of the region index, as
    // "state=...\r\n&file=...\r\n&exch=..."; a city the region has already
    // keeps its first exchange (true). False, nothing added, for a key,
    // file name or state the entry could not carry back.
    static bool updregindex(config_t & index, string_t const & region, string_t const & exch, string_t const & file,
                            config_t const & xcfg);
    // Writes "regnpa.txt" in the folder: for each region of the area-code
    // index in order, an empty line, "[region]", then its area codes in
    // order, one a line, CR LF ends. The file is written whole beside the
    // old one and put in its place. False for an index without sections or
    // a file that cannot be written (the old one then stays).
    static bool crossindex(path_t const & folder, config_t const & index);

    // ---- texts of queries and answers ----
    // The area code and exchange as a calling-area list writes them:
    // name ";" value ";" ("416;555;").
    static string_t getnpanxx(strstr_t const & npanxx);
    // The root pair's folder in the archive: name "/" value "/", and the
    // same as a path with "/" as its separator.
    static string_t getbasestr(strstr_t const & root);
    static path_t getbasepath(strstr_t const & root);

    // Serialised forms: none.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // One exchange file (region "/" name below the root pair's folder),
    // kept once read.
    bool findxchg(string_t const & name, config_t & config);
    // The configuration file name below the root pair's folder: from the
    // cache, else from the archive (kept in the cache unless keep is set).
    // False when the file is missing or does not read; err_nilread while
    // closed.
    bool loadconfig(bool keep, string_t const & name, config_t & config);
    // A calling-area text as a map (increasing keys, duplicates kept) from
    // (area code, exchange) to (exchange file, exchange key), both strstr_t:
    // one line a pair, fields at ";" (at most four read, each stripped of
    // blanks, CR, LF and TAB; missing ones empty; a line whose four fields
    // are all empty is skipped). An exchange file without
    // "/" lies in the region of the entry's own file (the part of its name
    // before its last "/"). False only when the map cannot be made.
    static bool gettextmap(strstr_t const & entry, string_t const & text, map_t & map);
    // Whether a line of the calling-area text has the area code and the
    // exchange as its first two fields (stripped as gettextmap strips them).
    static bool haslca(string_t const & text, strstr_t const & npanxx);

private:
    // An entry of the exchange's section, as text or as a map.
    bool getxchgtext(strstr_t const & entry, std::uint32_t ent, string_t & text);
    bool getxchgmap(strstr_t const & entry, std::uint32_t ent, map_t & map);
    bool findin(strstr_t const & entry, std::uint32_t ent, strstr_t const & npanxx, bool & found);
    // The archive and the three index files read; false otherwise.
    bool openparts(std::uint32_t share, file_t const & file, string_t const & key);
    void emptycache();

    map_t xchgcache_;
    std::uint32_t archid_ = 0;
    depot_t depot_;
    strstr_t rbase_;
    config_t npacfg_;
    config_t regcfg_;
    config_t zonecfg_;
};

}  // namespace kvn
