// Calling-area data from outside, as a zone depot or a zone folder brings
// it: the calling-area text of an exchange read as a map, and an exchange
// file added to the area-code and region indexes. Every line gives one
// entry whose fields carry no blank, CR, LF or TAB at either end, a file
// without "/" lies in the entry's region, and a key of the map is exactly
// what the whole-field match finds. A blank line gives no entry. What the indexes hold reads back as the
// region, file and exchange key given.
//
// Input: a choice byte (bit 0: an exchange file for the indexes, else a
// calling-area text; bit 1: the entry names a region), then the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/files/adtcfg.h"
#include "cti/ctinpa.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

struct zone_t : npazone_t {
    using npazone_t::gettextmap;
    using npazone_t::haslca;
};

bool hasedge(string_t const & s) {
    if (s.isempty()) return false;
    auto const blank = [](std::uint32_t c) { return c == ' ' || c == '\r' || c == '\n' || c == '\t'; };
    return blank(s.getord(0)) || blank(s.getord(s.getlength() - 1));
}

void checktext(string_t const & text, bool regional) {
    strstr_t const entry(regional ? s8("ontario/toronto1") : s8("toronto1"), s8("toronto"));
    map_t map;
    require(zone_t::gettextmap(entry, text, map), "the calling-area map cannot be made");
    // The lines whose first four fields are not all empty once stripped.
    std::uint32_t lines = 0;
    std::uint32_t fields = 0;
    bool filled = false;
    for (std::uint32_t i = 0; i <= text.getlength(); ++i) {
        std::uint32_t const c = i < text.getlength() ? text.getord(i) : '\n';
        if (c == '\n') {
            if (filled) ++lines;
            fields = 0;
            filled = false;
        } else if (c == ';') {
            ++fields;
        } else if (fields < 4 && c != ' ' && c != '\r' && c != '\t') {
            filled = true;
        }
    }
    require(map.getkeycount() <= lines, "more entries than lines");
    union_t key, datum;
    if (!map.hasdata() || map.getkeycount() == 0) {
        require(lines == 0, "lines without entries");
        return;
    }
    std::uint32_t n = 0;
    for (pospos_t c = map.movefirst(key, datum); c.isnotnil(); map.movenext(c, key, datum), ++n) {
        require(key.hastype(tid_strstr) && datum.hastype(tid_strstr), "an entry that is not two pairs");
        auto const & k = static_cast<strstr_t const &>(key.getvalue());
        auto const & d = static_cast<strstr_t const &>(datum.getvalue());
        require(!hasedge(k.getname()) && !hasedge(k.getvalue()) && !hasedge(d.getvalue()),
                "a field keeps blanks at an end");
        if (regional) require(d.getname().findch('/') != string_t::npos, "a file outside every region");
        if (!k.getname().isempty()) require(zone_t::haslca(text, k), "an entry the whole-field match does not find");
    }
    require(n == lines, "an entry count other than the lines'");
    // A piece of a field is no match: the first key with its first
    // character cut off is found only when the map holds it as well.
    map.movefirst(key, datum);
    auto const & first = static_cast<strstr_t const &>(key.getvalue());
    if (first.getname().getlength() > 1) {
        strstr_t const cut(first.getname().mid(1), first.getvalue());
        union_t held;
        bool const inmap = map.findfirst(cut, held).isnotnil();
        require(zone_t::haslca(text, cut) == inmap, "a piece of a field matched");
    }
}

void checkindexes(string_t const & text) {
    config_t xcfg;
    if (!xcfg.loadtext(text)) return;
    dlist_t sections;
    xcfg.listsections(sections);
    if (sections.isempty()) return;
    string_t const exch = sections.getelt(sections.gethead(), 0);
    config_t npaindex, regindex;
    npazone_t::updnpaindex(npaindex, s8("ontario"), exch, s8("toronto1"), xcfg);
    npazone_t::updregindex(regindex, s8("ontario"), exch, s8("toronto1"), xcfg);
    for (config_t const * index : {&npaindex, &regindex}) {
        dlist_t secs;
        index->listsections(secs);
        for (pos_t p = secs.gethead(); p.isnotnil(); secs.movenext(p, true)) {
            string_t const & sec = secs.getelt(p, 0);
            dlist_t ents;
            require(index->listentries(sec, ents), "a listed section without entries");
            for (pos_t q = ents.gethead(); q.isnotnil(); ents.movenext(q, true)) {
                map_t items;
                string_t file, key;
                require(index->getentmap(sec, ents.getelt(q, 0), s8("="), s8("&"), false, items),
                        "an index entry that does not read");
                require(config_t::getmapitem(s8("file"), items, file) && file == s8("toronto1"),
                        "an index entry with another file");
                require(config_t::getmapitem(s8("exch"), items, key) && key == exch,
                        "an index entry with another exchange key");
            }
        }
    }
    // What the indexes hold they can write.
    string_t saved;
    require(npaindex.savetext(saved) && regindex.savetext(saved), "an index that cannot be written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < 1 || size > 65536) return 0;
    string_t const text = textof(data + 1, std::uint32_t(size - 1));
    if ((data[0] & 1) != 0)
        checkindexes(text);
    else
        checktext(text, (data[0] & 2) != 0);
    return 0;
}

// Real calling-area texts and exchange files.
std::vector<bytes_t> kvnfuzz::seeds() {
    struct seed_t {
        std::uint8_t choice;
        std::string text;
    } const seeds[] = {
        {2, "416;555;toronto;toronto1\r\n905 ; 300 ; mississauga ; mississauga1\r\n819;400;hull;quebec/hull1"},
        {0, "613;100;ottawa;ottawa1;extra\n905;300\n\n;;;"},
        {1,
         "section toronto\r\n{\r\n   entry 0:info\r\n   {\r\n      city=Toronto\r\n      &state=ON\r\n   }\r\n"
         "   entry 1:npa\r\n   {\r\n      416=555 556\r\n      557\r\n      &647=200\r\n   }\r\n}\r\n"},
    };
    std::vector<bytes_t> out;
    for (auto const & s : seeds) out.push_back(headed({s.choice}, s.text));
    return out;
}
