// A recording path from a caller (a page, a phone-line client of another
// computer) through the phone line's confinement to the media folder. A path
// that is taken names a file directly in the media folder: its folder is the
// media folder by canonical text, and its name is one entry there (not
// empty, not "." or "..", no separator, no control character). A plain name
// is taken as it is; a refused path leaves the file as it was.
//
// Input: a width byte (bit 0: two-byte characters), then the path.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "adt/files/adtfsy.h"
#include "adt/text/adtpth.h"
#include "dbautl.h"
#include "fuzzkit.h"
#include "pholin.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

// A home folder of the harness's own whose settings make it the base folder,
// so the media folder lies below it.
path_t const & mediafolder() {
    static path_t const media = [] {
        std::filesystem::path const home =
            std::filesystem::temp_directory_path() /
            ("pholinpath-fuzz-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(home);
        std::ofstream(home / "qorvtel.cfg")
            << "section main\r\n{\r\n   entry path\r\n   {\r\n      base=\r\n   }\r\n}\r\n";
        std::string const h = home.string();
        sethomepath(path_t(string_t(strhdl_t(h.data(), 1, std::uint32_t(h.size()))), false));
        path_t p;
        require(pholin_t::getmediapath(p), "the media folder cannot be worked out");
        return p;
    }();
    return media;
}

void checkname(string_t const & name) {
    std::uint32_t const n = name.getlength();
    require(n != 0, "an empty name was taken");
    bool dots = true;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const c = name.getord(i);
        require(c != '/' && c != '\\', "a name with a separator was taken");
        require(c >= 0x20 && c != 0x7F, "a name with a control character was taken");
        if (c != '.') dots = false;
    }
    require(!(dots && n <= 2), "a name that climbs or stays was taken");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size == 0) return 0;
    path_t const & media = mediafolder();
    string_t const given = charsof(data + 1, size - 1, (data[0] & 1) != 0);
    file_t const marker(media, s8("marker"));
    file_t file = marker;
    if (!pholin_t::getmediafile(given, file)) {
        require(file == marker, "a refused path changed the file");
        return 0;
    }
    checkname(file.getname());
    require(file.getpath().getcanon(false) == path_t(media).getcanon(false),
            "a taken path lies outside the media folder");
    if (given.findch('/') == string_t::npos) require(file.getname() == given, "a plain name was changed");
    return 0;
}

std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (char const * t : {"greeting.raw", "../x.raw", "/etc/passwd", "a/b", "..", ".", "x\ny"}) {
        bytes_t b{0};
        for (char const * p = t; *p != 0; ++p) b.push_back(static_cast<unsigned char>(*p));
        out.push_back(b);
    }
    return out;
}
