// The text form of a configuration: what the reader takes from a file and
// what the writer makes of a configuration, byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/files/adtcfg.h"
#include "adt/files/adtcfgtxt.h"
#include "adt/text/adtstrid.h"
#include "adt/types/adtpkt.h"
#include "textkit.h"

using namespace kvn;

namespace {

using textkit::s8;
using textkit::std8;

std::vector<std::string> sectionsof(config_t const & c) {
    dlist_t names;
    c.listsections(names);
    std::vector<std::string> out;
    for (pos_t p = names.gethead(); p.isnotnil(); names.movenext(p, true))
        out.push_back(std8(static_cast<string_t const &>(names.getelt(p, 0))));
    return out;
}

std::string entry(config_t const & c, char const * sec, char const * ent) {
    string_t v;
    return c.fetchentry(s8(sec), s8(ent), v) ? std8(v) : "<missing>";
}

std::string saved(config_t const & c) {
    string_t out;
    EXPECT_TRUE(c.savetext(out));
    return std8(out);
}

// The documented example, written by the writer.
char const samplefile[] =
    "//a\r\n"
    "\r\n"
    "section main\r\n"
    "{\r\n"
    "   //b\r\n"
    "   \r\n"
    "   entry http\r\n"
    "   {\r\n"
    "      //c\r\n"
    "      host=x\r\n"
    "      &port=80\r\n"
    "   }\r\n"
    "}\r\n";

// c with the note of section "main" (or of its entry ent) empty, as only a
// serialised form can bring it: a change refuses an empty note.
void withemptynote(config_t & c, char const * ent) {
    map_t notes(sod_increasing, seq_unique, 0);
    notes.insert(rvalue_t(strstr_t(s8("main"), s8(ent))), rvalue_t(string_t()), false);
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(static_cast<map_t const &>(c).serialize(pb, true) && notes.serialize(pb, true) &&
                c.getheader().serialize(pb, true));
    std::uint32_t at = 0;
    ASSERT_TRUE(c.deserialize(pb, at));
}

config_t example() {
    config_t c;
    c.setheader(s8("//a"));
    c.addsection(s8("main"), false);
    c.addnote(s8("main"), s8("//b"), false);
    c.addentry(s8("main"), s8("http"), s8("host=x\r\n&port=80"), false);
    c.addnote(s8("main"), s8("http"), s8("//c"), false);
    return c;
}

}  // namespace

TEST(ConfigText, WritesTheDocumentedFormByteForByte) {
    EXPECT_EQ(samplefile, saved(example()));
    config_t back;
    ASSERT_TRUE(back.loadtext(s8(samplefile)));
    EXPECT_TRUE(back.issame(example()));
    EXPECT_EQ(samplefile, saved(back));
}

TEST(ConfigText, WritesEmptySectionsEntriesAndValuesOfSeveralLines) {
    config_t c;
    c.addsection(s8("b"), false);
    c.addsection(s8("a"), false);
    c.addentry(s8("a"), s8("e"), false);
    c.addentry(s8("a"), s8("lines"), s8("one\r\n\r\nthree\r\n"), false);
    std::string const want =
        "\r\nsection a\r\n{\r\n"
        "   \r\n   entry e\r\n   {\r\n   }\r\n"
        "   \r\n   entry lines\r\n   {\r\n      one\r\n      \r\n      three\r\n      \r\n   }\r\n"
        "}\r\n"
        "\r\nsection b\r\n{\r\n}\r\n";
    EXPECT_EQ(want, saved(c));
    config_t back;
    ASSERT_TRUE(back.loadtext(s8(want)));
    EXPECT_TRUE(back.issame(c));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), sectionsof(back));
}

TEST(ConfigText, ReadsAFileWrittenByHand) {
    // LF endings, blank lines, names on their brace lines, stray text.
    std::string const lf =
        "// settings\n"
        "stray text before any section\n"
        "\n"
        "section Main {\n"
        "  // on Main\n"
        "  ignored line\n"
        "  entry http {\n"
        "\n"
        "     host=x\n"
        "\n"
        "     &port=80\n"
        "  }\n"
        "}\n"
        "section a\n"
        "{\n"
        "entry z\n"
        "{\n"
        "  spaced  value  \n"
        "}\n"
        "}";
    std::string crlf;
    for (char ch : lf) {
        if (ch == '\n') crlf += '\r';
        crlf += ch;
    }
    for (std::string const & text : {lf, crlf}) {
        config_t c;
        string_t why;
        ASSERT_TRUE(c.loadtext(s8(text), why)) << std8(why);
        EXPECT_EQ("// settings", std8(c.getheader()));
        EXPECT_EQ((std::vector<std::string>{"Main", "a"}), sectionsof(c));
        EXPECT_EQ("host=x\r\n\r\n&port=80", entry(c, "Main", "http"));
        EXPECT_EQ("spaced  value", entry(c, "a", "z"));
        string_t note;
        EXPECT_TRUE(c.fetchnote(s8("Main"), note));
        EXPECT_EQ("// on Main", std8(note));
    }
}

TEST(ConfigText, ValueLinesOfBracesAndNotesGoWhereTheReaderPutsThem) {
    config_t c;
    ASSERT_TRUE(c.loadtext(s8("section s\n{\nentry e\n{\n{ skipped\nkept\n// note\n} ends\n}\n")));
    EXPECT_EQ("kept", entry(c, "s", "e"));
    string_t note;
    EXPECT_TRUE(c.fetchnote(s8("s"), s8("e"), note));
    EXPECT_EQ("// note", std8(note));
}

// The lines of a value or note, short and long, blank ones among them, are
// all kept at the text's width, in 8-bit and in wide text, and each value
// is a string of its own with its terminator.
TEST(ConfigText, LinesPastTheRoomOfTheFirstOneAreKept) {
    std::string const longline(40, 'x');
    std::string const text = "section a\n{\n   entry b\n   {\n      v\n      12345678901\n      " + longline +
                             "\n\n      end\n      // n\n      // " + longline +
                             "\n   }\n   entry c\n   {\n      w\n   }\n}\n";
    std::string const value = "v\r\n12345678901\r\n" + longline + "\r\n\r\nend";
    for (std::uint32_t width : {1u, 2u, 4u}) {
        SCOPED_TRACE(width);
        string_t source = s8(text.c_str());
        if (width != 1) {
            string_t wide;
            ASSERT_TRUE(source.widen(width, wide));
            source = wide;
        }
        config_t c;
        ASSERT_TRUE(c.loadtext(source));
        EXPECT_EQ(value, entry(c, "a", "b"));
        EXPECT_EQ("w", entry(c, "a", "c"));
        string_t note;
        ASSERT_TRUE(c.fetchnote(s8("a"), s8("b"), note));
        EXPECT_EQ("// n\r\n// " + longline, std8(note));
        string_t v;
        ASSERT_TRUE(c.fetchentry(s8("a"), s8("b"), v));
        EXPECT_EQ(width, v.getwidth());
        EXPECT_EQ(width, note.getwidth());
        std::uint32_t trail = 1;
        std::memcpy(&trail, static_cast<char const *>(v.getstrhdl().getptr()) + v.getarea(), 4);
        EXPECT_EQ(0u, trail) << "the terminator follows the value's last character";
    }
}

TEST(ConfigText, FailsAtADuplicateSectionKeepingWhatCameBefore) {
    config_t c;
    string_t why;
    EXPECT_FALSE(c.loadtext(s8("section a\n{\nentry x\n{\n1\n}\n}\nsection a\n{\nentry y\n{\n2\n}\n}\n"), why));
    EXPECT_EQ("line 8: section \"a\" appears twice", std8(why));
    EXPECT_EQ("1", entry(c, "a", "x"));
    EXPECT_EQ("<missing>", entry(c, "a", "y"));
}

TEST(ConfigText, FailsAtADuplicateEntry) {
    config_t c;
    string_t why;
    EXPECT_FALSE(c.loadtext(s8("section a\n{\nentry x\n{\n1\n}\nentry x\n{\n2\n}\n}\n"), why));
    EXPECT_EQ("line 10: entry \"x\" of section \"a\" appears twice", std8(why));
    EXPECT_EQ("1", entry(c, "a", "x"));
}

TEST(ConfigText, FailsAtNamelessSectionsAndEntries) {
    struct case_t {
        char const * text;
        char const * why;
    } const cases[] = {
        {"section {\n}\n", "line 1: a section without a name"},
        {"section a\n{\n   entry {\n   }\n}\n", "line 3: an entry without a name in section \"a\""},
    };
    for (case_t const & k : cases) {
        config_t c;
        string_t why;
        EXPECT_FALSE(c.loadtext(s8(k.text), why));
        EXPECT_EQ(k.why, std8(why));
    }
}

TEST(ConfigText, ReportsATextEndingInsideAnEntryKeepingTheFinishedOnes) {
    config_t c;
    string_t why;
    EXPECT_FALSE(c.loadtext(s8("section a\n{\n// n\nentry x\n{\n1\n}\nentry y\n{\n2\n"), why));
    EXPECT_EQ("the text ends inside entry \"y\" of section \"a\": its closing brace is missing", std8(why));
    EXPECT_EQ("1", entry(c, "a", "x"));
    EXPECT_EQ("<missing>", entry(c, "a", "y"));
    string_t note;
    EXPECT_TRUE(c.fetchnote(s8("a"), note));
    config_t open;
    EXPECT_FALSE(open.loadtext(s8("section b\n{\n"), why));
    EXPECT_EQ("the text ends inside section \"b\": its closing brace is missing", std8(why));
    EXPECT_TRUE(open.hassection(s8("b")));
}

TEST(ConfigText, LoadingAddsToWhatIsHeld) {
    config_t c = example();
    ASSERT_TRUE(c.loadtext(s8("//more\nsection other\n{\n}\n")));
    EXPECT_EQ("//a\r\n//more", std8(c.getheader()));
    EXPECT_EQ((std::vector<std::string>{"main", "other"}), sectionsof(c));
}

TEST(ConfigText, RefusesToSaveWhatWouldNotReadBackTheSame) {
    struct case_t {
        char const * label;
        void (*make)(config_t &);
        char const * why;
    } const cases[] = {
        {"value line beginning with a brace",
         [](config_t & c) { c.updatentry(s8("main"), s8("http"), s8("x\r\n} y")); },
         "entry \"http\" of section \"main\""},
        {"value line beginning with an opening brace",
         [](config_t & c) { c.updatentry(s8("main"), s8("http"), s8("{x")); }, "entry \"http\" of section \"main\""},
        {"value line that reads as a note", [](config_t & c) { c.updatentry(s8("main"), s8("http"), s8("//x")); },
         "entry \"http\" of section \"main\""},
        {"value with blanks at a line's end", [](config_t & c) { c.updatentry(s8("main"), s8("http"), s8("x ")); },
         "entry \"http\" of section \"main\""},
        {"value with a bare line feed", [](config_t & c) { c.updatentry(s8("main"), s8("http"), s8("x\ny")); },
         "entry \"http\" of section \"main\""},
        {"value with a blank first line", [](config_t & c) { c.updatentry(s8("main"), s8("http"), s8("\r\nx")); },
         "entry \"http\" of section \"main\""},
        {"entry note without //", [](config_t & c) { c.addnote(s8("main"), s8("http"), s8("plain"), false); },
         "entry \"http\" of section \"main\""},
        {"empty entry note", [](config_t & c) { withemptynote(c, "http"); }, "entry \"http\" of section \"main\""},
        {"empty section note", [](config_t & c) { withemptynote(c, ""); }, "section \"main\""},
        {"section note without //", [](config_t & c) { c.addnote(s8("main"), s8("//a\r\nplain"), false); },
         "section \"main\""},
        {"header without //", [](config_t & c) { c.setheader(s8("section x")); }, "the header"},
        {"character above 255",
         [](config_t & c) { c.updatentry(s8("main"), s8("http"), strhdl_t::init(u"caf\u00e9 \u20ac", 2, 0)); },
         "entry \"http\" of section \"main\": holds a character"},
        {"entry that is not text",
         [](config_t & c) {
             map_t t(sod_increasing, seq_unique, 0);
             t.insert(s8("n"), rvalue_t(int4_t(1)), false);
             c.updatesection(s8("main"), t);
         },
         "section \"main\": holds an entry that is not text"},
    };
    for (case_t const & k : cases) {
        config_t c = example();
        k.make(c);
        string_t out = s8("old"), why;
        EXPECT_FALSE(c.savetext(out, why)) << k.label;
        EXPECT_EQ("old", std8(out)) << k.label;
        EXPECT_EQ(0u, std8(why).find(k.why)) << k.label << ": " << std8(why);
    }
}

TEST(ConfigText, SavesWideTextThatFitsEightBits) {
    config_t c = example();
    c.updatentry(s8("main"), s8("http"), strhdl_t::init(u"caf\u00e9", 2, 0));
    string_t out;
    ASSERT_TRUE(c.savetext(out));
    EXPECT_EQ(1u, out.getwidth());
    config_t back;
    ASSERT_TRUE(back.loadtext(out));
    EXPECT_EQ("caf\xe9", entry(back, "main", "http"));
    EXPECT_TRUE(back.issame(c));
}

TEST(ConfigText, EscapedMapValuesSaveAndLoadBack) {
    map_t m(sod_increasing, seq_unique, 0);
    m.insert(s8("q"), s8("a&b"), false);
    m.insert(s8("host"), s8("x"), false);
    string_t text;
    ASSERT_TRUE(config_t::getmaptext(s8("="), s8("&"), true, m, text));
    config_t c = example();
    c.updatentry(s8("main"), s8("http"), text);
    string_t out;
    ASSERT_TRUE(c.savetext(out));
    EXPECT_NE(std::string::npos, std8(out).find("      &q=a&&b\r\n"));
    config_t back;
    ASSERT_TRUE(back.loadtext(out));
    EXPECT_TRUE(back.issame(c));
    map_t read;
    ASSERT_TRUE(back.getentmap(s8("main"), s8("http"), s8("="), s8("&"), true, read));
    string_t v;
    EXPECT_TRUE(config_t::getmapitem(s8("q"), read, v));
    EXPECT_EQ("a&b", std8(v));
}

// 8-bit text is read on its bytes in place, wider text line by line through
// the general reader: both take the same from the same characters.
TEST(ConfigText, EightBitAndWideTextReadTheSame) {
    char const * const texts[] = {
        "",
        " \t\r\n",
        "//a\r\n//b",
        samplefile,
        "section main {\n}\n",
        "\t section  main \t{\r\n  entry  x{ \r\n{x\r\n\r\n  one\r\n\r\n  two\t\r\n  // n\r\n}y\r\n}z\r\n",
        "section a\r{\rentry b\r{\rv\r}\r}\r",
        "section a\n{\nentry b\n{\n\n\nv\n\n}\n}",
        "section a\n{\nentry b\n{\nv\n}\n}\nsection a\n{\n}\n",
        "section a\n{\nentry b\n{\n}\nentry b\n{\n}\n}\n",
        "section \n{\n}\n",
        "section a\n{\n   entry \t{\n}\n}\n",
        "section a\n{\nentry b\n{\nv",
        "section a\n{\n// s\n",
        "section caf\xe9\n{\n   entry \xff\n   {\n      \xe9=\x80\n   }\n}\n",
        "sectionx\n{\n}\nentry y\n{\n}\n//h\n",
    };
    for (char const * t : texts) {
        SCOPED_TRACE(t);
        string_t const narrow = s8(t);
        string_t wide;
        if (narrow.isempty()) {
            wide = strhdl_t::init(u"", 2, 0);
        } else {
            ASSERT_TRUE(narrow.widen(2, wide));
            ASSERT_EQ(2u, wide.getwidth());
        }
        config_t a, b;
        string_t whya, whyb;
        bool const oka = a.loadtext(narrow, whya), okb = b.loadtext(wide, whyb);
        EXPECT_EQ(oka, okb);
        EXPECT_EQ(std8(whya), std8(whyb));
        EXPECT_TRUE(a.issame(b));
        EXPECT_EQ(sectionsof(a), sectionsof(b));
        EXPECT_EQ(std8(a.getheader()), std8(b.getheader()));
        string_t outa, outb;
        EXPECT_EQ(a.savetext(outa), b.savetext(outb));
        EXPECT_EQ(std8(outa), std8(outb));
    }
}

// ---- the reader's build of each table at once ----

namespace {

// A configuration text and the same configuration made one change at a
// time: sections in a scrambled order, of entry counts across the sizes
// where a table's tree gains a level (a root of up to 18, 19 leaves, more),
// entries scrambled, a note on every third entry and on every other section.
struct scrambled_t {
    std::string text;
    config_t want;
    scrambled_t() {
        std::uint32_t const counts[] = {0, 1, 2, 18, 19, 24, 114, 115, 300, 7};
        for (std::uint32_t s = 0; s < 10; ++s) {
            std::string const sec = "s" + std::to_string((s * 7) % 10);
            text += "section " + sec + "\r\n{\r\n";
            EXPECT_TRUE(want.addsection(s8(sec.c_str()), false));
            for (std::uint32_t e = 0; e < counts[s]; ++e) {
                std::string const ent = "e" + std::to_string((e * 37) % counts[s]);
                std::string const value = "v" + std::to_string(e) + "\r\n&w";
                text += "   entry " + ent + "\r\n   {\r\n";
                if (e % 3 == 0) text += "      // on " + ent + "\r\n";
                text += "      v" + std::to_string(e) + "\r\n      &w\r\n   }\r\n";
                EXPECT_TRUE(want.addentry(s8(sec.c_str()), s8(ent.c_str()), s8(value.c_str()), false));
                if (e % 3 == 0) {
                    EXPECT_TRUE(want.addnote(s8(sec.c_str()), s8(ent.c_str()), s8(("// on " + ent).c_str()), false));
                }
            }
            if (s % 2 == 0) {
                text += "   // of " + sec + "\r\n";
                EXPECT_TRUE(want.addnote(s8(sec.c_str()), s8(("// of " + sec).c_str()), false));
            }
            text += "}\r\n";
        }
    }
};

// Every table of c keeps the tree's invariants, and so does the note table,
// which its serialised form checks as it is read back.
void expectsound(config_t const & c) {
    EXPECT_TRUE(c.checkstructure());
    for (std::string const & sec : sectionsof(c)) {
        map_t t;
        ASSERT_TRUE(c.fetchsection(s8(sec.c_str()), t));
        EXPECT_TRUE(!t.hasdata() || t.checkstructure()) << sec;
    }
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(c.serialize(pb, true));
    config_t back;
    std::uint32_t at = 0;
    EXPECT_TRUE(back.deserialize(pb, at));
    EXPECT_TRUE(back.issame(c));
}

}  // namespace

TEST(ConfigText, ScrambledEntriesAndNotesReadAsTheyWouldOneAtATime) {
    scrambled_t const s;
    for (std::uint32_t width : {1u, 2u}) {
        SCOPED_TRACE(width);
        string_t text = s8(s.text.c_str());
        if (width == 2) {
            ASSERT_TRUE(s8(s.text.c_str()).widen(2, text));
        }
        config_t c;
        string_t why;
        ASSERT_TRUE(c.loadtext(text, why)) << std8(why);
        EXPECT_TRUE(c.issame(s.want));
        EXPECT_EQ(saved(s.want), saved(c));
        expectsound(c);
        // The built tables and notes take changes as any others (s6 is the
        // section of 300 entries).
        EXPECT_TRUE(c.addentry(s8("s6"), s8("e0a"), s8("x"), false));
        EXPECT_TRUE(c.addnote(s8("s6"), s8("e0a"), s8("//x"), false));
        EXPECT_TRUE(c.purgentry(s8("s6"), s8("e3")));
        EXPECT_TRUE(c.addentry(s8("s6"), s8("e3"), s8("y"), false));
        for (std::uint32_t e = 0; e < 300; e += 2)
            EXPECT_TRUE(c.purgentry(s8("s6"), s8(("e" + std::to_string(e)).c_str())));
        expectsound(c);
        EXPECT_EQ(300u - 150u + 1u, c.getnentries(s8("s6")));
    }
}

// A name read before in the section fails where its entry ends, with the
// entries and notes before it kept, in any order and at either width; the
// open section's own note is not kept, as its end was not reached.
TEST(ConfigText, ARepeatedEntryKeepsWhatWasReadBeforeIt) {
    std::string text = "section a\n{\n// of a\n";
    config_t want;
    want.addsection(s8("a"), false);
    for (std::uint32_t e = 0; e < 30; ++e) {
        std::string const ent = "e" + std::to_string((e * 7) % 30);
        text += "entry " + ent + "\n{\n// on " + ent + "\nv\n}\n";
        want.addentry(s8("a"), s8(ent.c_str()), s8("v"), false);
        want.addnote(s8("a"), s8(ent.c_str()), s8(("// on " + ent).c_str()), false);
    }
    text += "entry e14\n{\n// again\nw\n}\nentry z\n{\n}\n}\n";
    for (std::uint32_t width : {1u, 2u}) {
        SCOPED_TRACE(width);
        string_t t = s8(text.c_str());
        if (width == 2) {
            ASSERT_TRUE(s8(text.c_str()).widen(2, t));
        }
        config_t c;
        string_t why;
        EXPECT_FALSE(c.loadtext(t, why));
        EXPECT_EQ("line 158: entry \"e14\" of section \"a\" appears twice", std8(why));
        EXPECT_TRUE(c.issame(want));
        expectsound(c);
    }
}

// A failure later in a section and a text that ends inside one keep the
// entries finished before and their notes; the end of the text also keeps
// the open section's note.
TEST(ConfigText, AFailureOrAnOpenEndKeepsTheNotesReadBefore) {
    struct case_t {
        char const * text;
        char const * why;
        bool sectionnote;
    } const cases[] = {
        {"section a\n{\n// s\nentry y\n{\n// n\n2\n}\nentry x\n{\n1\n}\nentry {\n}\n}\n",
         "line 13: an entry without a name in section \"a\"", false},
        {"section a\n{\n// s\nentry y\n{\n// n\n2\n}\nentry x\n{\n1\n}\nentry w\n{\n// lost\n3\n",
         "the text ends inside entry \"w\" of section \"a\": its closing brace is missing", true},
        {"section a\n{\nentry y\n{\n// n\n2\n}\nentry x\n{\n1\n}\n// s\n",
         "the text ends inside section \"a\": its closing brace is missing", true},
    };
    for (case_t const & k : cases) {
        SCOPED_TRACE(k.text);
        config_t c;
        string_t why;
        EXPECT_FALSE(c.loadtext(s8(k.text), why));
        EXPECT_EQ(k.why, std8(why));
        config_t want;
        want.addsection(s8("a"), false);
        want.addentry(s8("a"), s8("x"), s8("1"), false);
        want.addentry(s8("a"), s8("y"), s8("2"), false);
        want.addnote(s8("a"), s8("y"), s8("// n"), false);
        if (k.sectionnote) want.addnote(s8("a"), s8("// s"), false);
        EXPECT_TRUE(c.issame(want));
        expectsound(c);
    }
}

// A configuration that holds notes takes each note of a load as it is read:
// a kept note of an entry whose section was purged is replaced by the one
// read for it, the others stay.
TEST(ConfigText, ALoadIntoAConfigurationWithNotesReplacesTheirNotes) {
    config_t c = example();
    ASSERT_TRUE(c.addsection(s8("other"), false));
    ASSERT_TRUE(c.addentry(s8("other"), s8("k"), s8("1"), false));
    ASSERT_TRUE(c.addnote(s8("other"), s8("k"), s8("//k"), false));
    ASSERT_TRUE(c.purgesection(s8("main")));
    ASSERT_TRUE(c.loadtext(s8("section main\n{\n// new b\nentry http\n{\n// new c\nv\n}\nentry more\n{\n}\n}\n")));
    string_t note;
    EXPECT_TRUE(c.fetchnote(s8("main"), note));
    EXPECT_EQ("// new b", std8(note));
    EXPECT_TRUE(c.fetchnote(s8("main"), s8("http"), note));
    EXPECT_EQ("// new c", std8(note));
    EXPECT_TRUE(c.fetchnote(s8("other"), s8("k"), note));
    EXPECT_EQ("//k", std8(note));
    EXPECT_EQ("v", entry(c, "main", "http"));
    expectsound(c);
}

// A reader let go before its end, as when reading the file raises part way,
// keeps the notes of the entries and sections it finished, those of the open
// section's entries among them, as one storing each note as it ends did; the
// open section's own note and its unfinished table are lost with it.
TEST(ConfigText, AReaderLetGoBeforeItsEndKeepsTheNotesItFinished) {
    config_t c;
    {
        cfgreader_t reader(c);
        for (char const * line :
             {"section a", "{",       "// of a", "entry x", "{",       "// on x", "1",       "}", "}",
              "section b", "{",       "// of b", "entry z", "{",       "// on z", "3",       "}", "entry y",
              "{",         "// on y", "2",       "}",       "entry w", "{",       "// lost", "4"})
            ASSERT_TRUE(reader.feed(s8(line))) << line;
    }
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), sectionsof(c));
    EXPECT_EQ("1", entry(c, "a", "x"));
    EXPECT_EQ(0u, c.getnentries(s8("b")));
    struct note_t {
        char const * sec;
        char const * ent;   // null for the section's own note
        char const * note;  // null for none
    } const notes[] = {
        {"a", nullptr, "// of a"}, {"a", "x", "// on x"}, {"b", nullptr, nullptr},
        {"b", "y", "// on y"},     {"b", "z", "// on z"}, {"b", "w", nullptr},
    };
    for (note_t const & n : notes) {
        SCOPED_TRACE(std::string(n.sec) + "/" + (n.ent == nullptr ? "" : n.ent));
        string_t got;
        bool const found = n.ent == nullptr ? c.fetchnote(s8(n.sec), got) : c.fetchnote(s8(n.sec), s8(n.ent), got);
        EXPECT_EQ(n.note != nullptr, found);
        if (found && n.note != nullptr) {
            EXPECT_EQ(n.note, std8(got));
        }
    }
    expectsound(c);
}
