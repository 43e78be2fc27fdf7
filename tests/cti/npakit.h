// A small zone folder for the tests of the zone database: "zone.cfg", the
// region folders ontario and quebec with their exchange files (two of which
// claim one area code and exchange, two one city), a folder nested two
// levels down, and files that are no exchange files.
#pragma once

#include <filesystem>
#include <string>

#include "filekit.h"

namespace npakit {

// An entry of a configuration file, its value's lines as given.
inline std::string entry(std::string const & name, std::string const & value) {
    return "   entry " + name + "\r\n   {\r\n      " + value + "\r\n   }\r\n";
}
inline std::string section(std::string const & name, std::string const & entries) {
    return "section " + name + "\r\n{\r\n" + entries + "}\r\n";
}
// An exchange file: its key, information, area codes and two calling-area
// lists (either may be empty, then left out).
inline std::string exchange(std::string const & key, std::string const & info, std::string const & npa,
                            std::string const & lca, std::string const & rlca) {
    std::string entries = entry("0:info", info) + entry("1:npa", npa);
    if (!lca.empty()) entries += entry("2:lca", lca);
    if (!rlca.empty()) entries += entry("3:rlca", rlca);
    return section(key, entries);
}

inline void writezone(std::string const & root) {
    namespace fs = std::filesystem;
    fs::create_directories(root + "/ontario");
    fs::create_directories(root + "/quebec/deep");
    kvntest::putfile(root + "/zone.cfg",
                     section("zone", entry("info", "icode=1\r\n      &iaccess=011\r\n      &country=CA")));
    kvntest::putfile(root + "/ontario/toronto1",
                     exchange("toronto", "city=Toronto\r\n      &state=ON\r\n      &country=CA",
                              "416=555 556\r\n      557\r\n      &647=200",
                              "416;555;toronto;toronto1\r\n      905 ; 300 ; mississauga ; mississauga1\r\n"
                              "      819;400;hull;quebec/hull1",
                              "613;100;ottawa;ottawa1"));
    kvntest::putfile(root + "/ontario/mississauga1",
                     exchange("mississauga", "city=Mississauga\r\n      &state=ON\r\n      &country=CA", "905=300 301",
                              "905;300;mississauga;mississauga1\r\n      416;555;toronto;toronto1", ""));
    kvntest::putfile(root + "/ontario/ottawa1",
                     exchange("ottawa", "city=Ottawa\r\n      &state=ON\r\n      &country=CA",
                              "613=100\r\n      &819=500", "613;100;ottawa;ottawa1", ""));
    // A second exchange of Toronto: the region index keeps the first.
    kvntest::putfile(root + "/ontario/toronto2",
                     exchange("toronto2", "city=Toronto\r\n      &state=ON\r\n      &country=CA", "416=600", "", ""));
    kvntest::putfile(root + "/quebec/hull1",
                     exchange("hull", "city=Hull\r\n      &state=QC\r\n      &country=CA", "819=400 401",
                              "819;400;hull;hull1\r\n      613;100;ottawa;ontario/ottawa1", ""));
    // Claims 416 555, which Toronto has: 554 is indexed, 555 and what
    // follows it are not.
    kvntest::putfile(root + "/quebec/rival1", exchange("rival", "city=Rival\r\n      &state=QC\r\n      &country=CA",
                                                       "416=554 555 558", "", ""));
    // Two levels down: the region is "deep".
    kvntest::putfile(root + "/quebec/deep/inner1",
                     exchange("inner", "city=Inner\r\n      &state=QC\r\n      &country=CA", "450=700", "", ""));
    // Not exchange files: not a configuration, and one without sections.
    kvntest::putfile(root + "/ontario/README", "section {\r\n");
    kvntest::putfile(root + "/quebec/empty", "");
}

}  // namespace npakit
