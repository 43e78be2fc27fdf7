// Configuration text from outside: whatever the reader takes from the text
// (all of it, or what came before a failure) saves, and the saved text reads
// back to the same configuration and saves to the same bytes again. The
// entries read also go through the list and map readers and back to text.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "adt/containers/adtsdl.h"
#include "adt/files/adtcfg.h"
#include "adt/types/adterr.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 16384) return 0;
    using namespace kvn;
    try {
        config_t c;
        string_t why;
        bool const loaded = c.loadtext(kvnfuzz::textof(data, std::uint32_t(size)), why);
        if (!loaded && why.isempty()) broken("a failed load gave no reason");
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
    return out;
}
