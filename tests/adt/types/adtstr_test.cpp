// Strings: the layout of every character width, construction from handles
// and buffers, mixed widths, comparison, hashing and the serialised form.
#include <cstring>
#include <string>
#include <vector>

#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "bytekit.h"
#include "support/bytekit.h"
#include "support/kvntest.h"
#include "support/textkit.h"

using namespace kvn;
using kvntest::bytesof;

namespace {

using textkit::s8;

// The text as characters of the given width (each a code below 0x100).
string_t wide(char const * text, std::uint32_t width) {
    std::vector<unsigned char> raw;
    for (char const * p = text; *p; ++p) {
        raw.push_back(static_cast<unsigned char>(*p));
        for (std::uint32_t i = 1; i < width; ++i) raw.push_back(0);
    }
    return string_t(strhdl_t(raw.data(), width, std::uint32_t(raw.size())));
}

std::vector<std::uint32_t> codes(string_t const & s) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out.push_back(s[i]);
    return out;
}

// The codes as characters of the given width, low bytes first.
string_t ofcodes(std::vector<std::uint32_t> const & codes, std::uint32_t width) {
    std::vector<unsigned char> raw;
    for (std::uint32_t c : codes)
        for (std::uint32_t i = 0; i < width; ++i) raw.push_back(static_cast<unsigned char>(c >> (8 * i)));
    return string_t(strhdl_t(raw.data(), width, std::uint32_t(raw.size())));
}

cmp_t ordercodes(std::vector<std::uint32_t> const & a, std::vector<std::uint32_t> const & b) {
    return a < b ? cmp_lt : b < a ? cmp_gt : cmp_eq;
}

using kvntest::serialised;

}  // namespace

TEST(String, HandlesGiveTheirCharacters) {
    std::uint16_t const w2[] = {'a', 'b', 'c', 'd'};
    unsigned char const w3[] = {'a', 0, 0, 'b', 1, 0, 'c', 0, 0};
    std::uint32_t const w4[] = {0x10FFFF, 'x', 0, 'y'};

    string_t const a = strhdl_t::init("abc", 1, 0);
    EXPECT_EQ(3u, a.getlength());
    EXPECT_EQ(1u, a.getwidth());

    string_t const b = strhdl_t::init(w2, 2, 7);  // 3 whole characters, a stray byte
    EXPECT_EQ((std::vector<std::uint32_t>{'a', 'b', 'c'}), codes(b));
    EXPECT_EQ(2u, b.getwidth());

    string_t const c = strhdl_t::init(w3, 3, 9);
    EXPECT_EQ((std::vector<std::uint32_t>{'a', 0x162, 'c'}), codes(c));

    string_t const d = strhdl_t::init(w4, 4, 0);  // up to the zero character
    EXPECT_EQ((std::vector<std::uint32_t>{0x10FFFF, 'x'}), codes(d));

    EXPECT_TRUE(strhdl_t::init("abc", 0, 3).isempty());
    EXPECT_TRUE(strhdl_t::init(nullptr, 1, 0).isempty());
    EXPECT_FALSE(strhdl_t::init("", 1, 0).hasdata());
    EXPECT_RAISES(err_index, strhdl_t::init("abc", 5, 0));
}

TEST(String, BlockLayoutIsHeaderCharactersAndZeroTerminator) {
    for (std::uint32_t width = 1; width <= 4; ++width) {
        SCOPED_TRACE(width);
        string_t const s = wide("AB", width);
        auto const raw = bytesof(s);
        ASSERT_GE(raw.size(), 12u + 2 * width);
        std::uint32_t head[2];
        std::memcpy(head, raw.data(), 8);
        EXPECT_EQ(width, head[0]);
        EXPECT_EQ(2 * width, head[1]);
        EXPECT_EQ('A', raw[8]);
        EXPECT_EQ('B', raw[8 + width]);
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(0, raw[8 + 2 * width + i]);
        strhdl_t const h = s.getstrhdl();
        EXPECT_EQ(width, h.getwidth());
        EXPECT_EQ(2 * width, h.getbytes());
        EXPECT_EQ(raw.size() == 0 ? nullptr : static_cast<char const *>(s.gethdl()) + 8, h.getptr());
    }
}

// The lead word is the first eight bytes of the characters, whatever lies
// behind them in the block: the terminator of a short string, the room a
// grown string keeps, the characters a cut string no longer counts.
TEST(String, LeadWordHoldsTheFirstEightBytesAndZerosPastThem) {
    auto const word = [](char const * bytes, std::size_t n) {
        std::uint64_t w = 0;
        std::memcpy(&w, bytes, n < 8 ? n : 8);
        return w;
    };
    string_t grown = s8("ab");
    for (char c : std::string("cdefghijkl")) {
        char const one[2] = {c, 0};
        grown += s8(one);
    }
    string_t cut = s8("abcdefghijkl");
    cut.truncate(3);
    string_t cutshort = s8("abcd");
    cutshort.truncate(1);
    struct row_t {
        char const * what;
        string_t s;
        char const * bytes;
        std::size_t n;
    };
    row_t const rows[] = {
        {"no block", string_t(), "", 0},
        {"one byte", s8("a"), "a", 1},
        {"three bytes", s8("abc"), "abc", 3},
        {"seven bytes", s8("abcdefg"), "abcdefg", 7},
        {"eight bytes", s8("abcdefgh"), "abcdefgh", 8},
        {"longer", s8("abcdefghijkl"), "abcdefgh", 8},
        {"grown in its room", grown, "abcdefgh", 8},
        {"cut to three", cut, "abc", 3},
        {"cut to one", cutshort, "a", 1},
        {"two-byte characters", wide("abcde", 2), "a\0b\0c\0d\0", 8},
        {"one two-byte character", wide("a", 2), "a\0", 2},
    };
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(word(r.bytes, r.n), r.s.getleadword());
        // A copy shares the block and reads the same.
        string_t const copy = r.s;
        EXPECT_EQ(r.s.getleadword(), copy.getleadword());
    }
}

TEST(String, EmptyStringHandleIsAZeroWord) {
    strhdl_t const h = string_t().getstrhdl();
    EXPECT_EQ(1u, h.getwidth());
    EXPECT_EQ(0u, h.getbytes());
    ASSERT_NE(nullptr, h.getptr());
    EXPECT_EQ(0, *static_cast<char const *>(h.getptr()));
    EXPECT_TRUE(string_t(h).isempty());
}

TEST(String, ConstructorsBuildTheirText) {
    string_t const ab = s8("ab");
    EXPECT_EQ(s8("ababab"), string_t(ab, 3));
    EXPECT_EQ(ab.gethdl(), string_t(ab, 1).gethdl());
    EXPECT_TRUE(string_t(ab, 0).isempty());
    EXPECT_EQ(s8("abcd"), string_t(ab, s8("cd")));
    EXPECT_EQ(s8("bc"), string_t(s8("abcd"), 1, 2));
    EXPECT_EQ(s8("bcd"), string_t(s8("abcd"), 1, string_t::npos));
    EXPECT_EQ(s8("abxy"), string_t(ab, strhdl_t("xy", 1, 0)));
    EXPECT_EQ((std::vector<std::uint32_t>{0x41, 0x41, 0x41}), codes(string_t(1, 3, 0x141)));
    EXPECT_EQ((std::vector<std::uint32_t>{0x141, 0x141}), codes(string_t(2, 2, 0x10141)));

    string_t const zeros(2, 3);
    EXPECT_EQ((std::vector<std::uint32_t>{0, 0, 0}), codes(zeros));
    EXPECT_EQ(2u, zeros.getwidth());

    void * chars = nullptr;
    string_t filled(1, 2, chars);
    std::memcpy(chars, "hi", 2);
    EXPECT_EQ(s8("hi"), filled);

    EXPECT_RAISES(err_index, string_t(5, 1));
    EXPECT_RAISES(err_index, string_t(s8("abc"), 3, 1));
}

TEST(String, BuffersAreReadInWholeCharacters) {
    buffer_t const b("a\0b\0c", 5);
    EXPECT_EQ(wide("ab", 2), string_t(b, 2));
    EXPECT_EQ(wide("a", 2), string_t(b, 3, 2));
    EXPECT_EQ(s8("a"), string_t(b, 1, 1));
    EXPECT_TRUE(string_t(b, 0).isempty());
    EXPECT_TRUE(string_t(buffer_t(), 1).isempty());
    EXPECT_RAISES(err_index, string_t(b, 5));
    EXPECT_EQ(s8("xa"), string_t(s8("x"), b, 1, 1));

    string_t s = s8("x");
    s.append(b, 2, 1);
    s.append(buffer_t("yz", 2), 1);
    EXPECT_EQ((std::vector<std::uint32_t>{'x', 'a', 0, 'y', 'z'}), codes(s));
}

TEST(String, CopiesShareUntilOneChanges) {
    string_t a = s8("abc");
    string_t b = a;
    EXPECT_EQ(2u, a.getrefc());
    static_cast<char *>(b.access())[0] = 'x';
    EXPECT_EQ(s8("abc"), a);
    EXPECT_EQ(s8("xbc"), b);
    EXPECT_EQ(1u, a.getrefc());
    EXPECT_RAISES(err_empty, string_t().access());
}

namespace {

// s rebuilt one character at a time, so that its block keeps room beyond
// its size (unless the last growth happens to end at it); an empty s stays
// empty.
string_t withroom(string_t const & s) {
    string_t r;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) r += s.getchat(i);
    return r;
}

}  // namespace

TEST(String, AppendingWidensToTheWiderText) {
    string_t s = s8("ab");
    s.append(wide("xy", 2));
    EXPECT_EQ(2u, s.getwidth());
    EXPECT_EQ((std::vector<std::uint32_t>{'a', 'b', 'x', 'y'}), codes(s));

    string_t t = wide("ab", 2);
    t << s8("c");
    EXPECT_EQ(2u, t.getwidth());
    EXPECT_EQ(wide("abc", 2), t);

    string_t u = wide("a", 4);
    u += wide("b", 3);
    EXPECT_EQ(4u, u.getwidth());
    EXPECT_EQ(s8("ab"), u);
}

TEST(String, AppendingToEmptySharesAndEmptyAppendsNothing) {
    string_t const src = s8("ab");
    string_t e;
    e.append(src);
    EXPECT_EQ(2u, src.getrefc());
    string_t f = s8("x");
    f.append(string_t());
    EXPECT_EQ(s8("x"), f);
    EXPECT_EQ(s8("xab"), f + src);
}

TEST(String, AppendingItselfDoubles) {
    string_t s = s8("ab");
    s.append(s);
    EXPECT_EQ(s8("abab"), s);
    string_t w = wide("ab", 2);
    w += w;
    EXPECT_EQ(wide("abab", 2), w);
}

// A string grown one character at a time keeps room in its block; nothing
// but the room tells it from the same text made at once.
TEST(String, GrownOneCharacterAtATimeItIsTheTextMadeAtOnce) {
    for (std::uint32_t width = 1; width <= 4; ++width) {
        SCOPED_TRACE(width);
        std::vector<std::uint32_t> text;
        for (std::uint32_t i = 0; i < 500; ++i) text.push_back(0x30 + i % 40);
        string_t const once = ofcodes(text, width);
        string_t bystring = ofcodes({text[0]}, width), byhandle = bystring;
        for (std::size_t i = 1; i < text.size(); ++i) {
            string_t const one = ofcodes({text[i]}, width);
            bystring += one;
            byhandle += one.getstrhdl();
        }
        for (string_t const * grown : {&bystring, &byhandle}) {
            EXPECT_GT(grown->getroom(), grown->getsize()) << "appends should leave room";
            EXPECT_EQ(once, *grown);
            EXPECT_EQ(text, codes(*grown));
            EXPECT_EQ(once.getsize(), grown->getsize());
            EXPECT_EQ(once.getarea(), grown->getarea());
            EXPECT_EQ(once.gethash(3), grown->gethash(3));
            EXPECT_EQ(serialised(once), serialised(*grown));
            std::uint32_t trail = 1;
            std::memcpy(&trail, static_cast<char const *>(grown->getstrhdl().getptr()) + grown->getarea(), 4);
            EXPECT_EQ(0u, trail) << "the terminator follows the last character";
        }
    }
}

TEST(String, CopiesOfAGrownStringStayApart) {
    string_t grown = s8("a");
    for (int i = 0; i < 40; ++i) grown += s8("b");
    ASSERT_GT(grown.getroom(), grown.getsize());
    string_t const before = grown;
    string_t copy = grown;
    copy += s8("c");
    EXPECT_EQ(before, grown);
    EXPECT_EQ(41u, grown.getlength());
    EXPECT_EQ(42u, copy.getlength());
    grown += strhdl_t("d", 1, 1);
    EXPECT_EQ(s8("c"), copy.getchat(41));
    EXPECT_EQ(s8("d"), grown.getchat(41));
    string_t other = grown;
    static_cast<char *>(other.access())[0] = 'x';
    EXPECT_EQ(s8("a"), grown.getchat(0));
}

TEST(String, AppendingAHandle) {
    std::vector<unsigned char> const xy2 = {'x', 0, 'y', 0, 0x7F};  // two characters, a stray byte
    string_t const own = s8("abcdef");
    struct case_t {
        char const * name;
        string_t start;
        strhdl_t handle;
        string_t want;
    };
    case_t const cases[] = {
        {"counted", s8("ab"), strhdl_t("xyz", 1, 2), s8("abxy")},
        {"up to the zero character", s8("ab"), strhdl_t("cd", 1, 0), s8("abcd")},
        {"whole characters only", wide("ab", 2), strhdl_t(xy2.data(), 2, 5), wide("abxy", 2)},
        {"less than a character", wide("ab", 2), strhdl_t(xy2.data(), 2, 1), wide("ab", 2)},
        {"wider text widens", s8("ab"), strhdl_t(xy2.data(), 2, 4), wide("abxy", 2)},
        {"narrower text is widened", wide("ab", 2), strhdl_t("xy", 1, 0), wide("abxy", 2)},
        {"onto nothing", string_t(), strhdl_t("xy", 1, 0), s8("xy")},
        {"no address", s8("ab"), strhdl_t(nullptr, 1, 3), s8("ab")},
        {"no width", s8("ab"), strhdl_t("xy", 0, 2), s8("ab")},
    };
    for (case_t const & c : cases) {
        SCOPED_TRACE(c.name);
        string_t s = c.start;
        s += c.handle;
        EXPECT_EQ(c.want, s);
        EXPECT_EQ(c.want.getwidth(), s.getwidth());
    }

    string_t self = own;
    self.divorce();
    self += strhdl_t(static_cast<char const *>(self.getstrhdl().getptr()) + 2, 1, 3);
    EXPECT_EQ(s8("abcdefcde"), self);

    string_t far = s8("ab");
    EXPECT_RAISES(err_index, far += strhdl_t("x", 5, 5));
    EXPECT_EQ(s8("ab"), far);
}

// Appends onto a string whose block has room, next to the same appends onto
// one made at once: widths that differ widen the result, a string or a
// handle on its own characters doubles them, a cut string keeps its block
// longer than its characters, and nothing without characters adds any.
TEST(String, AppendingInTheRoomIsAppendingAnywhere) {
    static unsigned char const xy2[] = {'x', 0, 'y', 0, 0x7F};
    static unsigned char const xy3[] = {'x', 0, 0, 'y', 0, 0, 0x7F};
    struct case_t {
        char const * name;
        string_t start;
        void (*append)(string_t & s);
        string_t want;
    };
    case_t const cases[] = {
        {"one of the same width", s8("abc"), [](string_t & s) { s += s8("d"); }, s8("abcd")},
        {"a wider one widens", s8("abc"), [](string_t & s) { s += wide("d", 2); }, wide("abcd", 2)},
        {"a narrower one is widened", wide("abc", 4), [](string_t & s) { s += s8("d"); }, wide("abcd", 4)},
        {"itself", wide("abc", 3), [](string_t & s) { s += s; }, wide("abcabc", 3)},
        {"a copy of itself", s8("abc"), [](string_t & s) { s += string_t(s); }, s8("abcabc")},
        {"a handle on itself", s8("abc"), [](string_t & s) { s += s.getstrhdl(); }, s8("abcabc")},
        {"a handle of whole characters", wide("ab", 2), [](string_t & s) { s += strhdl_t(xy2, 2, 5); },
         wide("abxy", 2)},
        {"a handle of three-byte characters", wide("ab", 3), [](string_t & s) { s += strhdl_t(xy3, 3, 7); },
         wide("abxy", 3)},
        {"a handle of less than a character", wide("ab", 2), [](string_t & s) { s += strhdl_t(xy2, 2, 1); },
         wide("ab", 2)},
        {"a handle up to its zero", s8("ab"), [](string_t & s) { s += strhdl_t("cd", 1, 0); }, s8("abcd")},
        {"after a cut", s8("abcdef"),
         [](string_t & s) {
             s.truncate(2);
             s += s8("x");
         },
         s8("abx")},
        {"a string of no characters", s8("ab"), [](string_t & s) { s += string_t(1, 0); }, s8("ab")},
        {"onto a string of no characters", s8("ab"),
         [](string_t & s) {
             s = string_t(1, 0);
             s += s8("xy");
         },
         s8("xy")},
    };
    for (case_t const & c : cases) {
        for (bool roomy : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (roomy ? " with room" : " made at once"));
            string_t s = roomy ? withroom(c.start) : c.start;
            if (roomy) {
                ASSERT_GT(s.getroom(), s.getsize());
            }
            c.append(s);
            EXPECT_EQ(c.want, s);
            EXPECT_EQ(c.want.getwidth(), s.getwidth());
            EXPECT_EQ(c.want.getarea(), s.getarea());
            EXPECT_EQ(serialised(c.want), serialised(s));
            std::uint32_t trail = 1;
            std::memcpy(&trail, static_cast<char const *>(s.getstrhdl().getptr()) + s.getarea(), 4);
            EXPECT_EQ(0u, trail) << "the terminator follows the last character";
        }
    }
}

// Characters that fill the room keep the block where it is, the next ones
// move it; a copy sharing the block keeps its text.
TEST(String, AppendingInTheRoomStopsAtItsEnd) {
    for (std::uint32_t width : {1u, 2u, 4u}) {
        SCOPED_TRACE(width);
        string_t s = withroom(wide("abcdefghijklmnop", width));
        std::uint32_t const room = s.getroom();
        void const * at = s.gethdl();
        std::string text = "abcdefghijklmnop";
        while (s.getsize() + width <= room) {
            s += wide("q", width);
            text += "q";
        }
        EXPECT_LT(room - s.getsize(), width) << "no room for one more character";
        EXPECT_EQ(room, s.getroom());
        EXPECT_EQ(at, s.gethdl()) << "growing within the room does not move the block";
        string_t const before = s;
        s += wide("r", width);
        text += "r";
        EXPECT_EQ(wide(text.c_str(), width), s);
        EXPECT_EQ(wide(text.substr(0, text.size() - 1).c_str(), width), before);
        EXPECT_EQ(width, s.getwidth());
    }
}

// A cut string keeps its block longer than its characters: appends of one
// character, as strings and as handles, 8-bit and wide, go into that block
// where it stands, then past its end; a copy that shares the cut block keeps
// its text, and the terminator always follows the last character.
TEST(String, ACutStringTakesAppendsInItsOwnBlock) {
    for (std::uint32_t width : {1u, 2u, 4u}) {
        for (bool byhandle : {false, true}) {
            SCOPED_TRACE(std::to_string(width) + (byhandle ? " by handle" : " by string"));
            std::string text = "ab";
            auto const add = [&](string_t & to, char c) {
                char const one[2] = {c, 0};
                string_t const ch = wide(one, width);
                if (byhandle) {
                    to += ch.getstrhdl();
                } else {
                    to += ch;
                }
            };
            string_t s = wide("abcdefghijklmnopqrstuvwxyz", width);
            std::uint32_t const size = s.getsize();
            void const * const at = s.gethdl();
            s.truncate(2);

            string_t copy = s;
            add(copy, '!');
            EXPECT_EQ(wide("ab", width), s) << "the shared block is left as it was";
            EXPECT_EQ(wide("ab!", width), copy);
            copy.empty();

            for (char c = 'A'; text.size() < 26; ++c) {
                add(s, c);
                text += c;
            }
            EXPECT_EQ(at, s.gethdl()) << "the cut block takes the characters where it stands";
            EXPECT_EQ(size, s.getsize()) << "a block longer than its characters keeps its size";
            for (int i = 0; i < 40; ++i) {
                add(s, char('0' + i % 10));
                text += char('0' + i % 10);
            }
            EXPECT_EQ(wide(text.c_str(), width), s);
            EXPECT_EQ(std::uint32_t(text.size()), s.getlength());
            EXPECT_EQ(serialised(wide(text.c_str(), width)), serialised(s));
            std::uint32_t trail = 1;
            std::memcpy(&trail, static_cast<char const *>(s.getstrhdl().getptr()) + s.getarea(), 4);
            EXPECT_EQ(0u, trail) << "the terminator follows the last character";
        }
    }
}

// Appends of up to a few bytes, at every width, from strings whose blocks
// hold other characters past their terminator (cut ones): only the
// source's characters arrive, the terminator follows them, a copy that
// shared the block before keeps its text, and the appends that fill the
// room to its last byte and pass it agree with the text made at once.
TEST(String, ShortAppendsCopyTheirCharactersAlone) {
    for (std::uint32_t width : {1u, 2u, 3u, 4u}) {
        for (std::uint32_t count = 1; count * width <= 8; ++count) {
            SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(count));
            string_t source = wide("uvwxyzUVWXYZ", width);
            source.truncate(count);
            std::string const part = std::string("uvwxyzUVWXYZ").substr(0, count);
            string_t s = withroom(wide("ab", width));
            std::string text = "ab";
            string_t const before = s;
            s += source;
            text += part;
            EXPECT_EQ(wide("ab", width), before) << "the shared block is left as it was";
            while (s.getroom() - s.getsize() >= count * width) {
                s += source;
                text += part;
            }
            std::uint32_t const room = s.getroom();
            s += source;
            text += part;
            EXPECT_GT(s.getroom(), room) << "the last append passed the room";
            EXPECT_EQ(wide(text.c_str(), width), s);
            EXPECT_EQ(width, s.getwidth());
            EXPECT_EQ(serialised(wide(text.c_str(), width)), serialised(s));
            std::uint32_t trail = 1;
            std::memcpy(&trail, static_cast<char const *>(s.getstrhdl().getptr()) + s.getarea(), 4);
            EXPECT_EQ(0u, trail) << "the terminator follows the last character";
        }
    }
}

// An append whose byte count would take the block past 32 bits is refused
// before a byte is read, whether the block is cut, has room or is exact.
TEST(String, AnAppendPastThirtyTwoBitsRaisesAndKeepsTheString) {
    static std::uint32_t const x[4] = {'x', 'y', 'z', 0};
    for (std::uint32_t width : {1u, 4u}) {
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(std::to_string(width) + (kind == 0 ? " cut" : kind == 1 ? " with room" : " exact"));
            string_t s = kind == 1 ? withroom(wide("abcdefgh", width)) : wide("abcdefgh", width);
            if (kind == 0) s.truncate(2);
            std::string const text = kind == 0 ? "ab" : "abcdefgh";
            void const * const at = s.gethdl();
            EXPECT_RAISES(err_noroom, s += strhdl_t(x, width, 0xFFFFFFFFu - 4 * width));
            EXPECT_RAISES(err_noroom, s += strhdl_t(x, width, 0xFFFFFFF4u - s.getarea()));
            EXPECT_EQ(wide(text.c_str(), width), s);
            EXPECT_EQ(at, s.gethdl());
        }
    }
}

TEST(String, AssigningFromItsOwnCharactersIsSafe) {
    string_t s = s8("abcdef");
    strhdl_t const h = s.getstrhdl();
    s.assign(strhdl_t(static_cast<char const *>(h.getptr()) + 2, 1, 3));
    EXPECT_EQ(s8("cde"), s);
}

TEST(String, ComparisonIsByCodePointsWhateverTheWidth) {
    struct case_t {
        string_t a, b;
        cmp_t want;
    };
    case_t const cases[] = {
        {s8("abc"), s8("abd"), cmp_lt},
        {s8("ab"), s8("abc"), cmp_lt},
        {string_t(), s8("a"), cmp_lt},
        {s8("a"), string_t(), cmp_gt},
        {string_t(), string_t(), cmp_eq},
        {string_t(), string_t(2, 0), cmp_eq},
        {s8("abc"), wide("abc", 2), cmp_eq},
        {wide("abd", 2), s8("abc"), cmp_gt},
        {s8("\xFF"), string_t(2, 1, 0x100), cmp_lt},
        {wide("ab", 4), s8("abc"), cmp_lt},
        {s8("\x80"), s8("\x7F"), cmp_gt},
        {string_t(2, 1, 0x0201), string_t(2, 1, 0x0102), cmp_gt},
    };
    int i = 0;
    for (case_t const & c : cases) {
        SCOPED_TRACE(i++);
        EXPECT_EQ(c.want, string_t::compare(c.a, c.b).getcmp());
    }
    EXPECT_TRUE(s8("abc") == wide("abc", 2));
    EXPECT_TRUE(s8("abc") != s8("abd"));
    EXPECT_TRUE(s8("a") <= s8("a"));
    EXPECT_TRUE(s8("b") >= s8("a"));
    EXPECT_TRUE(s8("b") > s8("a"));
}

// Long texts of every pair of widths, equal or differing in one character
// (in its low byte or in a higher one) before, at and after the stretches
// the comparison steps over, or in length: the order is always the codes'.
TEST(String, ComparisonFollowsTheCodesAtEveryLengthAndDifference) {
    for (std::uint32_t wa = 1; wa <= 4; ++wa) {
        for (std::uint32_t wb = 1; wb <= 4; ++wb) {
            for (std::uint32_t n : {1u, 7u, 8u, 9u, 63u, 64u, 65u, 256u, 257u, 700u}) {
                std::vector<std::uint32_t> base(n);
                for (std::uint32_t i = 0; i < n; ++i) base[i] = 0x41 + i % 23;
                std::uint32_t const high = wa > 1 && wb > 1 ? 0x100 : 0;
                struct variant_t {
                    std::vector<std::uint32_t> a, b;
                };
                std::vector<variant_t> variants = {{base, base}};
                for (std::uint32_t d : {0u, n / 2, n - 1, std::min(n - 1, 255u), std::min(n - 1, 256u)}) {
                    for (std::uint32_t step : {1u, high}) {
                        if (step == 0) continue;
                        variant_t v{base, base};
                        v.b[d] += step;
                        variants.push_back(v);
                        std::swap(v.a, v.b);
                        variants.push_back(v);
                        // A smaller low byte after a larger high byte.
                        if (step == high) {
                            variant_t w{base, base};
                            w.a[d] = (base[d] & 0xFF) - 1 + 0x200;
                            w.b[d] = (base[d] & 0xFF) + 0x100;
                            variants.push_back(w);
                        }
                    }
                }
                variant_t longer{base, base};
                longer.b.push_back(0x41);
                variants.push_back(longer);
                std::swap(longer.a, longer.b);
                variants.push_back(longer);
                for (variant_t const & v : variants) {
                    SCOPED_TRACE(testing::Message() << "widths " << wa << "/" << wb << ", length " << n);
                    string_t const a = ofcodes(v.a, wa), b = ofcodes(v.b, wb);
                    ASSERT_EQ(v.a, codes(a));
                    ASSERT_EQ(v.b, codes(b));
                    EXPECT_EQ(ordercodes(v.a, v.b), string_t::compare(a, b).getcmp());
                }
            }
        }
    }
}

TEST(String, HashIsLookup2OfTheCharacterBytes) {
    // Values of the reference form of the 1996 hash.
    EXPECT_EQ(0x251E4793u, s8("abc").gethash(0));
    EXPECT_EQ(0x4648DCCAu, s8("abc").gethash(0x12345678));
    EXPECT_EQ(0xC52FCEE8u, s8("abcdefghijklmnopqrstuvwxyz").gethash(0));
    EXPECT_EQ(0x56751C52u, s8("abcdefghijklmnopqrstuvwxyz").gethash(0x12345678));
    EXPECT_EQ(0x83AC5D59u, wide("abc", 2).gethash(0));
    EXPECT_EQ(0xBD49D10Du, string_t().gethash(0));
}

TEST(String, HashCoversTheBytesAndTheSeed) {
    EXPECT_NE(s8("abc").gethash(0), wide("abc", 2).gethash(0));
    EXPECT_EQ(s8("abc").gethash(7), s8("abc").gethash(7));
    EXPECT_NE(s8("abc").gethash(0), s8("abc").gethash(1));
    EXPECT_EQ(string_t().gethash(5), string_t(1, 0).gethash(5));
    EXPECT_NE(string_t().gethash(5), string_t().gethash(6));
    // Every length around the 12-byte steps gives its own value.
    std::string text;
    std::vector<std::uint32_t> seen;
    for (int n = 0; n <= 25; ++n) {
        seen.push_back(strhdl_t::init(text.c_str(), 1, 0).gethash(0));
        text.push_back(char('a' + n));
    }
    for (std::size_t i = 0; i < seen.size(); ++i)
        for (std::size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]) << i << " " << j;
}

TEST(String, IndexesOutsideTheStringRaise) {
    string_t const s = s8("abcde");
    EXPECT_EQ('e', s.getord(4));
    EXPECT_RAISES(err_index, s.getord(5));
    EXPECT_RAISES(err_index, s[5]);
    EXPECT_RAISES(err_index, s.chkisindex(5));
    EXPECT_RAISES(err_index, s.getchat(5));
    EXPECT_EQ(s8("c"), s.getchat(2));
    EXPECT_TRUE(string_t().getchat(0).isempty());
    EXPECT_TRUE(s.isindex(4));
    EXPECT_FALSE(s.isindex(5));
    EXPECT_TRUE(s8("a").hasulen());
}

TEST(String, MinMaxAndData) {
    std::uint32_t lo = 9, hi = 9;
    EXPECT_EQ(3u, s8("bca").getminmax(lo, hi));
    EXPECT_EQ(0x61u, lo);
    EXPECT_EQ(0x63u, hi);
    EXPECT_EQ(0u, string_t().getminmax(lo, hi));
    EXPECT_EQ(0u, lo);
    EXPECT_EQ(0u, hi);

    EXPECT_EQ((std::vector<unsigned char>{'A', 0, 'B', 0}), bytesof(wide("AB", 2).getdata()));
    EXPECT_FALSE(string_t().getdata().hasdata());
    EXPECT_EQ(4u, wide("AB", 2).getarea());
}

TEST(String, NarrowingCutsAndWideningExtends) {
    string_t const w = string_t(2, 1, 0x0141);
    string_t out;
    ASSERT_TRUE(w.narrow(1, out));
    EXPECT_EQ((std::vector<std::uint32_t>{0x41}), codes(out));
    EXPECT_EQ(1u, out.getwidth());
    EXPECT_FALSE(w.widen(1, out));
    EXPECT_FALSE(w.narrow(4, out));
    EXPECT_FALSE(w.narrow(0, out));
    EXPECT_FALSE(string_t().widen(2, out));
    EXPECT_FALSE(string_t().narrow(1, out));

    ASSERT_TRUE(w.widen(4, out));
    EXPECT_EQ(4u, out.getwidth());
    EXPECT_EQ((std::vector<std::uint32_t>{0x141}), codes(out));
    ASSERT_TRUE(w.widen(2, out));
    EXPECT_EQ(w.gethdl(), out.gethdl());

    string_t self = s8("ab");
    ASSERT_TRUE(self.widen(3, self));
    EXPECT_EQ(3u, self.getwidth());
    EXPECT_EQ(s8("ab"), self);

    EXPECT_EQ(0x41u, w.getord(0, 1));
    EXPECT_EQ(0x141u, w.getord(0, 4));

    std::uint32_t code = 0x12345;
    EXPECT_TRUE(string_t::narrow(4, 2, code));
    EXPECT_EQ(0x2345u, code);
    EXPECT_FALSE(string_t::narrow(1, 2, code));
    EXPECT_TRUE(string_t::widen(1, 2, code));
    EXPECT_EQ(0x45u, code);
    EXPECT_FALSE(string_t::widen(2, 1, code));
    EXPECT_EQ(7u, string_t::todigit('7', 2));
    EXPECT_EQ(std::uint32_t('3'), string_t::tochar(3, 1));
}

TEST(String, MakebufferThenTruncate) {
    string_t s;
    auto * p = static_cast<std::uint16_t *>(s.makebuffer(2, 260));
    EXPECT_EQ(260u, s.getlength());
    p[0] = 'o';
    p[1] = 'k';
    s.truncate(2);
    EXPECT_EQ(wide("ok", 2), s);
    EXPECT_EQ(0, p[2]);                  // the terminator follows the last character
    EXPECT_GE(s.getsize(), 12u + 520u);  // the block did not shrink
    s.truncate(5);
    EXPECT_EQ(2u, s.getlength());
    s.truncate(0);
    EXPECT_FALSE(s.hasdata());

    string_t zero;
    zero.makebuffer(1, 0);
    EXPECT_TRUE(zero.hasdata());
    EXPECT_TRUE(zero.isempty());
    EXPECT_EQ(0u, zero.getwidth());
    EXPECT_RAISES(err_index, zero.makebuffer(5, 1));
    EXPECT_RAISES(err_noroom, zero.makebuffer(4, 0x3FFFFFFD));
}

TEST(String, MakebufferKeepsWhatTheBlockHeld) {
    string_t s = s8("abc");
    s.makebuffer(1, 5);
    EXPECT_EQ((std::vector<std::uint32_t>{'a', 'b', 'c', 0, 0}), codes(s));
}

TEST(String, SerialisedFormOfEachWidth) {
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(wide("AB", 2).serialize(pb, true));
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 2, 0, 0, 0, 4, 0x41, 0, 0x42, 0}), bytesof(pb));

    packetbuf_t empty(bo_big, true);
    ASSERT_TRUE(string_t().serialize(empty, true));
    ASSERT_TRUE(string_t(2, 0).serialize(empty, true));
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0, 0, 0, 0, 0}), bytesof(empty));

    EXPECT_FALSE(s8("x").serialize(empty, false));
    EXPECT_EQ(8u, empty.getsize());

    for (std::uint32_t width = 1; width <= 4; ++width) {
        SCOPED_TRACE(width);
        packetbuf_t round(bo_little, true);
        string_t const s = string_t(width, 3, 0x01020304u);
        ASSERT_TRUE(s.serialize(round, true));
        ASSERT_TRUE(s8("tail").serialize(round, true));
        string_t back, tail;
        std::uint32_t pos = 0;
        ASSERT_TRUE(back.deserialize(round, pos));
        ASSERT_TRUE(tail.deserialize(round, pos));
        EXPECT_EQ(s, back);
        EXPECT_EQ(width, back.getwidth());
        EXPECT_EQ(s8("tail"), tail);
        EXPECT_EQ(round.getsize(), pos);
    }

    string_t back = s8("old");
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(empty, pos));
    EXPECT_FALSE(back.hasdata());
    EXPECT_EQ(4u, pos);
}

TEST(String, BadPacketsAreRefusedAndChangeNothing) {
    struct case_t {
        char const * name;
        std::vector<unsigned char> packet;
    };
    case_t const cases[] = {
        {"nothing", {}},
        {"width cut", {0, 0, 1}},
        {"length missing", {0, 0, 0, 1}},
        {"zero length", {0, 0, 0, 1, 0, 0, 0, 0}},
        {"length not whole characters", {0, 0, 0, 2, 0, 0, 0, 3, 'a', 0, 'b'}},
        {"bytes cut", {0, 0, 0, 1, 0, 0, 0, 4, 'a', 'b', 'c'}},
        {"huge length", {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0, 'a'}},
    };
    for (case_t const & c : cases) {
        SCOPED_TRACE(c.name);
        packetbuf_t pb(bo_big, true);
        if (!c.packet.empty()) pb.loadfrom(c.packet.data(), std::uint32_t(c.packet.size()));
        string_t target = s8("keep");
        std::uint32_t pos = 0;
        EXPECT_FALSE(target.deserialize(pb, pos));
        EXPECT_EQ(0u, pos);
        EXPECT_EQ(s8("keep"), target);
    }
}

TEST(String, AWidthAboveFourInAPacketRaises) {
    unsigned char const packet[] = {0, 0, 0, 5, 0, 0, 0, 5, 'a', 'b', 'c', 'd', 'e'};
    packetbuf_t pb(bo_big, true);
    pb.loadfrom(packet, sizeof packet);
    string_t target = s8("keep");
    std::uint32_t pos = 0;
    EXPECT_RAISES(err_index, target.deserialize(pb, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(s8("keep"), target);
}

TEST(String, SampleIsTheSharedEmptyString) {
    EXPECT_TRUE(string_t::sample().isempty());
    EXPECT_TRUE(string_t::sample().issample());
    EXPECT_FALSE(string_t().issample());
    EXPECT_EQ(tid_string, string_t().getvt());
    EXPECT_EQ(68, string_t::getdt());
}
