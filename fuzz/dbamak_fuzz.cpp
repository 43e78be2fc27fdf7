// Listing texts from outside through the listing builder's reader, as a
// text in memory and as a file. A text that reads holds only fields the
// writer can store (no TAB, control character or character 0; keys of
// printable ASCII, unique; names that make one file name), writes back to a
// text that reads to the same set, and gives stored texts of 17 pieces. A
// refused text names a line no later than the text's last. The file reads
// as the text in memory does.
//
// Input: a choice byte (bit 0: also read it as a file), then the text.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "dbamak.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::size_t headsize = 1;

void checkset(listingset_t const & set) {
    std::set<std::string> keys;
    for (listing_t const & l : set.listings) {
        require(!l.key.empty() && l.key.size() <= listingreader_t::maxkey, "a key of the wrong length");
        for (char c : l.key) require(c >= 0x20 && c < 0x7F, "a key beyond printable ASCII");
        require(keys.insert(l.key).second, "a key read twice");
        require(!l.fields[lf_fullname].empty(), "an empty FULLNAME");
        for (std::string const & f : l.fields)
            for (char c : f) require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "a control character");
        std::string const stored = listingtext(l, set.list);
        std::size_t zeros = 0;
        for (char c : stored) zeros += c == '\0' ? 1 : 0;
        require(zeros == lf_count - 1, "a stored text not of 17 pieces");
    }
    string_t const wks = listwksname(set.list);
    for (std::uint32_t i = 0; i < wks.getlength(); ++i) {
        std::uint32_t const c = wks.getord(i);
        require(c != '/' && c != '\\' && c > 0x20 && c < 0x7F, "a workspace name that is not one plain name");
    }
}

std::uint32_t linesof(std::string const & text) {
    std::uint32_t n = 0;
    for (char c : text) n += c == '\n' ? 1 : 0;
    return n + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < headsize) return 0;
    bool const asfile = (data[0] & 1) != 0;
    std::string const text(reinterpret_cast<char const *>(data) + headsize, size - headsize);
    listingset_t set;
    std::string why;
    bool const ok = parselistings(text, set, why);
    if (ok) {
        checkset(set);
        std::string const formatted = formatlistings(set);
        listingset_t back;
        std::string why2;
        require(parselistings(formatted, back, why2), "a formatted set does not read back");
        require(formatlistings(back) == formatted, "a formatted set reads back to another");
    } else {
        require(why.compare(0, 5, "line ") == 0, "a refusal that names no line");
        require(std::stoul(why.substr(5)) <= linesof(text), "a refusal past the last line");
    }
    if (asfile) {
        std::string const folder = scratchfolder("dbamak");
        putfile(folder + "/l.txt", text);
        listingset_t fromfile;
        std::string whyfile;
        bool const fileok = readlistings(path_t(strhdl_t::init(folder.c_str(), 1, 0), true),
                                         strhdl_t::init("l.txt", 1, 0), fromfile, whyfile);
        require(fileok == ok, "the file and the text read differently");
        if (ok) require(formatlistings(fromfile) == formatlistings(set), "the file reads to another set");
        if (!ok) require(whyfile == why, "the file is refused for another reason");
    }
    return 0;
}

// A real listing text, one with Latin-1 letters and comments, and texts
// refused at each kind of line.
std::vector<bytes_t> kvnfuzz::seeds() {
    listid_t list;
    list.province = strhdl_t::init("on", 1, 0);
    list.community = strhdl_t::init("toronto", 1, 0);
    list.npa = strhdl_t::init("416", 1, 0);
    list.category = strhdl_t::init("bus", 1, 0);
    listingset_t set;
    generatelistings(list, 6, 1, set);
    set.listings[2].fields[lf_city] =
        "Montr\xe9"
        "al";
    std::string const real = formatlistings(set);
    std::string const texts[] = {
        real,
        "# sample\r\n" + real + "# end\r\n",
        "listings\ton\ttoronto\t416\tbus\n1\tA\n",
        "listings\ton\t../x\t416\tbus\n",
        "listings\ton\ttoronto\t416\tbus\nk\tA\t\t\t\t\t\t\t\t1G\t\t\t\t\t\t\t\t\n",
        real + real,
    };
    std::vector<bytes_t> out;
    for (std::string const & t : texts) {
        for (std::uint8_t choice : {0, 1}) {
            bytes_t b{choice};
            b.insert(b.end(), t.begin(), t.end());
            out.push_back(b);
        }
    }
    return out;
}
