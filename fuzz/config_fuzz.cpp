// Configuration text from outside: whatever the reader takes from the text
// (all of it, or what came before a failure) saves, and the saved text reads
// back to the same configuration and saves to the same bytes again. The
// entries read also go through the list and map readers and back to text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "adt/containers/adtsdl.h"
#include "adt/files/adtcfg.h"
#include "adt/types/adterr.h"
#include "adt/types/adtpkt.h"
#include "fuzzkit.h"

namespace {

using kvnfuzz::broken;

// Every entry's value read as a list and as a map, and written back as text.
void readentries(kvn::config_t const & c) {
    using namespace kvn;
    string_t const amp = strhdl_t::init("&", 1, 0), eq = strhdl_t::init("=", 1, 0);
    dlist_t sections;
    c.listsections(sections);
    for (pos_t s = sections.gethead(); s.isnotnil(); sections.movenext(s, true)) {
        string_t const & sec = sections.getelt(s, 0);
        dlist_t entries;
        if (!c.listentries(sec, entries)) broken("a listed section is missing");
        for (pos_t e = entries.gethead(); e.isnotnil(); entries.movenext(e, true)) {
            string_t const & ent = entries.getelt(e, 0);
            dlist_t items;
            map_t pairs;
            string_t text;
            if (!c.getentlist(sec, ent, amp, true, items)) broken("a listed entry is missing");
            if (!c.getentmap(sec, ent, eq, amp, false, pairs)) broken("a listed entry is missing");
            if (!config_t::getlisttext(amp, true, items, text)) broken("an escaped list was refused");
            if (!config_t::getmaptext(eq, amp, true, pairs, text)) broken("an escaped map was refused");
        }
    }
}

// The section table, every entry table and the note table keep the tree's
// invariants: the reader builds the tables at once, not one key at a time.
// The note table's are checked as the serialised form reads back.
void checkshape(kvn::config_t const & c) {
    using namespace kvn;
    if (!c.checkstructure()) broken("the section table breaks the tree's rules");
    dlist_t sections;
    c.listsections(sections);
    for (pos_t s = sections.gethead(); s.isnotnil(); sections.movenext(s, true)) {
        map_t table;
        if (!c.fetchsection(sections.getelt(s, 0), table)) broken("a listed section is missing");
        if (table.hasdata() && !table.checkstructure()) broken("an entry table breaks the tree's rules");
    }
    packetbuf_t pb(bo_big, true);
    config_t back;
    std::uint32_t at = 0;
    if (!c.serialize(pb, true) || !back.deserialize(pb, at)) broken("the serialised form does not read back");
    if (!back.issame(c)) broken("the serialised form reads back different");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 16384) return 0;
    using namespace kvn;
    try {
        config_t c;
        string_t why;
        bool const loaded = c.loadtext(kvnfuzz::textof(data, std::uint32_t(size)), why);
        if (!loaded && why.isempty()) broken("a failed load gave no reason");
        checkshape(c);
        string_t saved;
        if (!c.savetext(saved, why)) broken("what was read does not save");
        config_t back;
        if (!back.loadtext(saved)) broken("saved text does not read back");
        if (!back.issame(c)) broken("saved text reads back different");
        string_t again;
        if (!back.savetext(again) || again != saved) broken("a second save differs");
        readentries(c);
    } catch (kvn::error_t const &) {
        broken("the reader raised");
    }
    return 0;
}

std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    char const * const texts[] = {
        ("//a\r\n\r\nsection main\r\n{\r\n   //b\r\n   \r\n   entry http\r\n   {\r\n      //c\r\n"
         "      host=x\r\n      &port=80\r\n   }\r\n}\r\n"),
        "section b {\n entry x {\n  1\n\n  2\n }\n}\nsection a\n{\n}\n",
        "stray\nsection s\n{\n// n\nentry e\n{\n{ skip\nv&&w=1\n// m\n}\n}\nsection s\n{\n}\n",
        "section t\n{\nentry {\n}\n}\n",
        "section u\n{\nentry open\n{\nvalue\n",
    };
    std::vector<bytes_t> out;
    for (char const * t : texts) {
        bytes_t in;
        for (char const * c = t; *c != 0; ++c) in.push_back(static_cast<unsigned char>(*c));
        out.push_back(in);
    }
    // Sections out of order, one of entries out of order and with notes,
    // past what a table's root holds, so the tables built have levels.
    std::string big;
    for (char const * sec : {"b", "c", "a"}) {
        big += std::string("section ") + sec + "\n{\n// " + sec + "\n";
        for (int e = 0; e < (*sec == 'c' ? 40 : 2); ++e)
            big += "entry e" + std::to_string((e * 7) % 40) + "\n{\n// n\nv\n}\n";
        big += "}\n";
    }
    out.push_back(bytes_t(big.begin(), big.end()));
    return out;
}
