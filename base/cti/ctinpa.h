// npazone_t: the local-calling-area zone database. Whether a call is local
// depends on the caller's exchange (an area code and an exchange prefix):
// each exchange lists the exchanges it reaches as local calls. The zone is a
// folder of configuration files: "zone.cfg" describing the zone, one file
// per exchange in a folder per region, and three indexes built from the
// exchange files ("npa.cfg" by area code, "reg.cfg" by region and city,
// "regnpa.txt" the regions' area codes). The listing engine looks numbers up
// in it for its calling-area answers.
#pragma once

#include <cstdint>

#include "adt/containers/adtmap.h"
#include "adt/files/adtcfg.h"
#include "adt/text/adtpth.h"
#include "adt/text/adtstrid.h"
#include "adt/types/adtstr.h"

namespace kvn {

// The items of an exchange's information ("0:info").
enum npaxchgi_t : std::uint32_t { nxi_city = 0, nxi_state = 1, nxi_country = 2 };
// The items of the zone's information (entry "info" of "zone.cfg").
enum npazonei_t : std::uint32_t { nzi_icode = 0, nzi_iaccess = 1, nzi_country = 2 };

class KVN_API npazone_t {
public:
    // The fixed texts of the zone files, by index (36 or more gives the
    // empty text 0): 1 "=", 2 "&", 3 "0:info", 4 "1:npa", 5 "2:lca", 6
    // "3:rlca", 7 "city", 8 "state", 9 "country", 10 "zone", 11 "info", 12
    // "icode", 13 "iaccess", 14 "/", 15 CR LF, 16 a blank, 17 LF, 18 the set
    // blank CR LF TAB, 19 ";", 20 "npa.cfg", 21 "reg.cfg", 22 "zone.cfg",
    // 23 "regnpa.txt", 24 "file", 25 "exch", 26 "region", 27 "region=", 28
    // "state=", 29 CR LF "&file=", 30 CR LF "&exch=", 31 "files", 32 "root",
    // 33 "arch", 34 "[", 35 "]".
    static string_t const & gettoken(std::uint32_t i);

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
    // holds already (the file's later prefixes are not added).
    static bool updnpaindex(config_t & index, string_t const & region, string_t const & exch, string_t const & file,
                            config_t const & xcfg);
    // Adds the exchange's city ("0:info", which must hold "state" and
    // "city") to its region's section of the region index, as
    // "state=...\r\n&file=...\r\n&exch=..."; a city the region has already
    // keeps its first exchange (true).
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

protected:
    // A calling-area text as a map (increasing keys, duplicates kept) from
    // (area code, exchange) to (exchange file, exchange key), both strstr_t:
    // one line a pair, fields at ";" (at most four read, each stripped of
    // blanks, CR, LF and TAB; missing ones empty). An exchange file without
    // "/" lies in the region of the entry's own file (the part of its name
    // before its last "/"). False only when the map cannot be made.
    static bool gettextmap(strstr_t const & entry, string_t const & text, map_t & map);
};

}  // namespace kvn
