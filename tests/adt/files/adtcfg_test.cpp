// The configuration in memory: sections, entries, notes, entry values as
// lists and maps, and the serialised form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/files/adtcfg.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"
#include "kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

using textkit::s8;
using textkit::std8;

std::vector<std::string> itemsof(dlist_t const & list) {
    std::vector<std::string> out;
    for (pos_t p = list.gethead(); p.isnotnil(); list.movenext(p, true))
        out.push_back(std8(static_cast<string_t const &>(list.getelt(p, 0))));
    return out;
}

// A configuration holding one section "main" with its value for "http".
config_t withentry(char const * value) {
    config_t c;
    EXPECT_TRUE(c.addsection(s8("main"), false));
    EXPECT_TRUE(c.addentry(s8("main"), s8("http"), s8(value), false));
    return c;
}

}  // namespace

TEST(Config, AddsQueriesAndPurgesSectionsAndEntries) {
    config_t c;
    EXPECT_EQ(0u, c.getnsections());
    EXPECT_TRUE(c.addsection(s8("main"), false));
    EXPECT_FALSE(c.addsection(s8("main"), false));
    EXPECT_TRUE(c.hassection(s8("main")));
    EXPECT_EQ(0u, c.getnentries(s8("main")));
    EXPECT_FALSE(c.addentry(s8("none"), s8("x"), false));
    EXPECT_TRUE(c.addentry(s8("main"), s8("http"), s8("host=x"), false));
    EXPECT_FALSE(c.addentry(s8("main"), s8("http"), s8("other"), false));
    EXPECT_TRUE(c.addentry(s8("main"), s8("smtp"), false));
    EXPECT_EQ(2u, c.getnentries(s8("main")));
    EXPECT_TRUE(c.hasentry(s8("main"), s8("http")));
    EXPECT_FALSE(c.hasentry(s8("main"), s8("pop")));
    EXPECT_RAISES(err_notfound, c.chkhasentry(s8("main"), s8("pop")));
    EXPECT_RAISES(err_notfound, c.chkhassection(s8("other")));
    EXPECT_RAISES(0, c.chkhasentry(s8("main"), s8("http")));

    string_t v;
    EXPECT_TRUE(c.fetchentry(s8("main"), s8("http"), v));
    EXPECT_EQ("host=x", std8(v));
    EXPECT_TRUE(c.addentry(s8("main"), s8("http"), s8("host=y"), true));
    EXPECT_TRUE(c.updatentry(s8("main"), s8("smtp"), s8("mail")));
    EXPECT_FALSE(c.updatentry(s8("main"), s8("pop"), s8("mail")));
    EXPECT_TRUE(c.fetchentry(s8("main"), s8("http"), v));
    EXPECT_EQ("host=y", std8(v));

    dlist_t names;
    EXPECT_TRUE(c.listentries(s8("main"), names));
    EXPECT_EQ((std::vector<std::string>{"http", "smtp"}), itemsof(names));
    EXPECT_FALSE(c.listentries(s8("none"), names));

    map_t table;
    EXPECT_TRUE(c.fetchsection(s8("main"), table));
    EXPECT_EQ(2u, table.getkeycount());
    EXPECT_TRUE(c.addsection(s8("copy"), table, false));
    EXPECT_EQ(2u, c.getnentries(s8("copy")));
    EXPECT_TRUE(c.purgentries(s8("copy")));
    EXPECT_EQ(0u, c.getnentries(s8("copy")));
    EXPECT_TRUE(c.updatesection(s8("copy"), table));
    EXPECT_EQ(2u, c.getnentries(s8("copy")));
    EXPECT_FALSE(c.updatesection(s8("none"), table));
    EXPECT_TRUE(c.addsection(s8("copy"), true));
    EXPECT_EQ(0u, c.getnentries(s8("copy")));

    EXPECT_TRUE(c.purgentry(s8("main"), s8("smtp")));
    EXPECT_FALSE(c.purgentry(s8("main"), s8("smtp")));
    EXPECT_TRUE(c.purgesection(s8("copy")));
    EXPECT_FALSE(c.purgesection(s8("copy")));
    EXPECT_EQ(1u, c.getnsections());
    // The fetched table was a copy: the changes since left it alone.
    EXPECT_EQ(2u, table.getkeycount());
    EXPECT_TRUE(c.reset());
    EXPECT_EQ(0u, c.getnsections());
}

TEST(Config, KeepsSectionsAndEntriesInCodePointOrder) {
    config_t c;
    for (char const * n : {"b", "main", "a", "Main"}) EXPECT_TRUE(c.addsection(s8(n), false));
    dlist_t names;
    EXPECT_TRUE(c.listsections(names));
    EXPECT_EQ((std::vector<std::string>{"Main", "a", "b", "main"}), itemsof(names));
}

TEST(Config, RefusesNamesTheFileCannotCarry) {
    config_t c;
    for (char const * bad : {"", " main", "main ", "ma{in", "a\r\nb", "tab\t"}) {
        EXPECT_FALSE(c.addsection(s8(bad), false)) << bad;
        EXPECT_FALSE(config_t::isname(s8(bad))) << bad;
    }
    EXPECT_TRUE(c.addsection(s8("two words"), false));
    EXPECT_FALSE(c.addentry(s8("two words"), string_t(), false));
    EXPECT_FALSE(c.addentry(s8("two words"), s8("x{"), false));
    EXPECT_TRUE(c.addentry(s8("two words"), s8("a}b//c"), false));
}

TEST(Config, AttachesNotesToSectionsAndEntries) {
    config_t c = withentry("v");
    string_t n;
    EXPECT_FALSE(c.addnote(s8("none"), s8("//x"), false));
    EXPECT_FALSE(c.addnote(s8("main"), s8("pop"), s8("//x"), false));
    EXPECT_FALSE(c.fetchnote(s8("main"), n));
    EXPECT_TRUE(c.addnote(s8("main"), s8("//a"), false));
    EXPECT_TRUE(c.addnote(s8("main"), s8("//b"), true));
    EXPECT_TRUE(c.fetchnote(s8("main"), n));
    EXPECT_EQ("//a//b", std8(n));
    EXPECT_TRUE(c.addnote(s8("main"), s8("//c"), false));
    EXPECT_TRUE(c.fetchnote(s8("main"), n));
    EXPECT_EQ("//c", std8(n));
    EXPECT_TRUE(c.addnote(s8("main"), s8("http"), s8("//e"), false));
    EXPECT_TRUE(c.fetchnote(s8("main"), s8("http"), n));
    EXPECT_EQ("//e", std8(n));
    // An empty note has no line in the file: refused, the note kept.
    EXPECT_FALSE(c.addnote(s8("main"), string_t(), false));
    EXPECT_FALSE(c.addnote(s8("main"), s8("http"), string_t(), false));
    EXPECT_TRUE(c.addnote(s8("main"), string_t(), true));
    EXPECT_TRUE(c.fetchnote(s8("main"), n));
    EXPECT_EQ("//c", std8(n));
    EXPECT_TRUE(c.fetchnote(s8("main"), s8("http"), n));
    EXPECT_EQ("//e", std8(n));
    EXPECT_TRUE(c.delnote(s8("main")));
    EXPECT_FALSE(c.addnote(s8("main"), string_t(), true));
    EXPECT_FALSE(c.fetchnote(s8("main"), n));
    EXPECT_FALSE(c.delnote(s8("main")));
    EXPECT_TRUE(c.addnote(s8("main"), s8("//c"), false));

    // A purged section takes its own note but not its entries' notes.
    EXPECT_TRUE(c.purgesection(s8("main")));
    EXPECT_TRUE(c.addsection(s8("main"), false));
    EXPECT_FALSE(c.fetchnote(s8("main"), n));
    EXPECT_TRUE(c.fetchnote(s8("main"), s8("http"), n));
    // A purged entry takes its note.
    EXPECT_TRUE(c.addentry(s8("main"), s8("http"), false));
    EXPECT_TRUE(c.purgentry(s8("main"), s8("http")));
    EXPECT_FALSE(c.fetchnote(s8("main"), s8("http"), n));
}

TEST(Config, ReadsEntryValuesAsLists) {
    struct case_t {
        char const * value;
        bool undouble;
        std::vector<std::string> items;
    } const cases[] = {
        {"x, y,,z", false, {"x", "y", "", "z"}},
        {"x, y,,z", true, {"x", "y,z"}},
        {" one \r\n, two", false, {"one", "two"}},
        {"", false, {}},
    };
    for (case_t const & k : cases) {
        config_t const c = withentry(k.value);
        dlist_t out;
        EXPECT_TRUE(c.getentlist(s8("main"), s8("http"), s8(","), k.undouble, out));
        EXPECT_EQ(k.items, itemsof(out)) << k.value;
    }
    dlist_t out;
    EXPECT_FALSE(withentry("x").getentlist(s8("main"), s8("pop"), s8(","), false, out));
}

TEST(Config, ReadsEntryValuesAsMaps) {
    struct case_t {
        char const * value;
        std::vector<std::pair<std::string, std::string>> pairs;
    } const cases[] = {
        {"a = 1 &b=2& c", {{"a", "1"}, {"b", "2"}, {"c", ""}}},
        {"   ", {{"", ""}}},
        {"k=v=w", {{"k", "v=w"}}},
        {"host=x\r\n&port=80", {{"host", "x"}, {"port", "80"}}},
        {"k=1&k=2", {{"k", "1"}, {"k", "2"}}},
        {"", {}},
    };
    for (case_t const & k : cases) {
        config_t const c = withentry(k.value);
        map_t m;
        ASSERT_TRUE(c.getentmap(s8("main"), s8("http"), s8("="), s8("&"), false, m));
        std::vector<std::pair<std::string, std::string>> got;
        union_t key, datum;
        for (pospos_t p = m.movefirst(key, datum); p.isnotnil(); m.movenext(p, key, datum))
            got.emplace_back(std8(key.getvalue()), std8(datum.getvalue()));
        EXPECT_EQ(k.pairs, got) << k.value;
    }
    config_t const c = withentry("k=1&k=2");
    map_t m;
    ASSERT_TRUE(c.getentmap(s8("main"), s8("http"), s8("="), s8("&"), false, m));
    string_t v;
    EXPECT_TRUE(config_t::getmapitem(s8("k"), m, v));
    EXPECT_EQ("1", std8(v));
    EXPECT_FALSE(config_t::getmapitem(s8("z"), m, v));
    EXPECT_FALSE(c.getentmap(s8("main"), s8("pop"), s8("="), s8("&"), false, m));
}

TEST(Config, WritesListsAndMapsAsValueText) {
    dlist_t list(tid_string, 1, 4, false);
    for (char const * t : {"", "a", "b,c"}) list.addtail(s8(t), 0);
    string_t out = s8("old");
    EXPECT_FALSE(config_t::getlisttext(s8(","), false, list, out));
    EXPECT_EQ("old", std8(out));
    EXPECT_TRUE(config_t::getlisttext(s8(","), true, list, out));
    EXPECT_EQ("a\r\n,b,,c", std8(out));
    dlist_t numbers(tid_int4, 1, 4, false);
    EXPECT_FALSE(config_t::getlisttext(s8(","), true, numbers, out));

    map_t m(sod_increasing, seq_unique, 0);
    m.insert(s8("host"), s8("x"), false);
    m.insert(s8("port"), s8("80"), false);
    m.insert(rvalue_t(int4_t(7)), s8("skipped"), false);
    EXPECT_TRUE(config_t::getmaptext(s8("="), s8("&"), false, m, out));
    EXPECT_EQ("host=x\r\n&port=80", std8(out));
    m.insert(s8("q"), s8("a&b"), false);
    EXPECT_FALSE(config_t::getmaptext(s8("="), s8("&"), false, m, out));
    EXPECT_EQ("host=x\r\n&port=80", std8(out));
    EXPECT_TRUE(config_t::getmaptext(s8("="), s8("&"), true, m, out));
    EXPECT_EQ("host=x\r\n&port=80\r\n&q=a&&b", std8(out));
    map_t one(sod_increasing, seq_unique, 0);
    one.insert(s8("k"), s8("a=&b"), false);
    EXPECT_TRUE(config_t::getmaptext(s8("="), s8("&"), true, one, out));
    EXPECT_EQ("k=a==&&b", std8(out));
}

TEST(Config, MapTextReadsBackAsTheSameMap) {
    map_t m(sod_increasing, seq_unique, 0);
    m.insert(s8("host"), s8("x"), false);
    m.insert(s8("port"), s8("80"), false);
    string_t text;
    ASSERT_TRUE(config_t::getmaptext(s8("="), s8("&"), false, m, text));
    config_t c;
    c.addsection(s8("main"), false);
    c.addentry(s8("main"), s8("http"), text, false);
    map_t back;
    ASSERT_TRUE(c.getentmap(s8("main"), s8("http"), s8("="), s8("&"), false, back));
    string_t v;
    EXPECT_TRUE(config_t::getmapitem(s8("port"), back, v));
    EXPECT_EQ("80", std8(v));
    EXPECT_EQ(2u, back.getkeycount());
}

TEST(Config, ComparesByTheSectionTablesNameAndContentSeparately) {
    config_t a = withentry("1"), b = withentry("2");
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a.issame(b));
    EXPECT_TRUE(config_t(s8("x")) != config_t(s8("y")));
    config_t copy = a;
    EXPECT_TRUE(copy.issame(a));
    copy.updatentry(s8("main"), s8("http"), s8("9"));
    string_t v;
    EXPECT_TRUE(a.fetchentry(s8("main"), s8("http"), v));
    EXPECT_EQ("1", std8(v));
}

TEST(Config, RoundTripsItsSerialisedForm) {
    config_t c = withentry("host=x\r\n&port=80");
    c.setheader(s8("//a"));
    c.addnote(s8("main"), s8("//b"), false);
    c.addnote(s8("main"), s8("http"), s8("//c"), false);
    c.addsection(s8("empty"), false);
    packetbuf_t pb(bo_big, true);
    EXPECT_FALSE(c.serialize(pb, false));
    ASSERT_TRUE(c.serialize(pb, true));
    config_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_TRUE(back.issame(c));

    // Cut short anywhere: false, target and position unchanged.
    for (std::uint32_t n = 0; n < pb.getsize(); n += 7) {
        packetbuf_t cut(bo_big, true);
        cut.injectbuf(pb, 0, n, true);
        config_t target = withentry("kept");
        std::uint32_t at = 0;
        EXPECT_FALSE(target.deserialize(cut, at)) << n;
        EXPECT_EQ(0u, at);
        EXPECT_TRUE(target.issame(withentry("kept")));
    }
}

TEST(Config, RefusesASerialisedMapThatIsNoConfiguration) {
    // A map of numbers in the place of the section table.
    map_t numbers(sod_increasing, seq_unique, 0);
    numbers.insert(rvalue_t(int4_t(1)), rvalue_t(int4_t(2)), false);
    map_t notes(sod_increasing, seq_unique, 0);
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(numbers.serialize(pb, true) && notes.serialize(pb, true) && string_t().serialize(pb, true));
    config_t target;
    std::uint32_t at = 0;
    EXPECT_FALSE(target.deserialize(pb, at));
    EXPECT_EQ(0u, at);
}
