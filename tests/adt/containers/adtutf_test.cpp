// Unicode strings: legal and illegal UTF-8, surrogates and the upper limit in
// each form, round trips between the three forms, taking text in, and the
// serialised form.
#include <string>
#include <vector>

#include "adt/containers/adtutf.h"
#include "adt/types/adtpkt.h"
#include "bytekit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::packetof;

namespace {

// The protected helpers and conversions.
struct utf_t_reach : ustring_t {
    using ustring_t::transformto;
    using ustring_t::utf16to32;
    using ustring_t::utf16to8;
    using ustring_t::utf32to16;
    using ustring_t::utf32to8;
    using ustring_t::utf8char;
    using ustring_t::utf8grab;
    using ustring_t::utf8str;
    using ustring_t::utf8to16;
    using ustring_t::utf8to32;
};
using reach = utf_t_reach;

// A string of width-byte characters with the given codes.
string_t chars(std::uint32_t width, std::vector<std::uint32_t> const & codes) {
    string_t s;
    if (codes.empty()) return s;
    std::uint32_t const mask = width == 4 ? 0xFFFFFFFFu : (1u << (8 * width)) - 1;
    auto * p = static_cast<unsigned char *>(s.makebuffer(width, std::uint32_t(codes.size())));
    for (std::uint32_t c : codes) {
        c &= mask;
        for (std::uint32_t k = 0; k < width; ++k) *p++ = static_cast<unsigned char>(c >> (8 * k));
    }
    return s;
}
string_t u8(std::vector<std::uint32_t> const & b) { return chars(1, b); }
string_t u16(std::vector<std::uint32_t> const & u) { return chars(2, u); }
string_t u32(std::vector<std::uint32_t> const & c) { return chars(4, c); }

std::vector<std::uint32_t> codes(string_t const & s) {
    std::vector<std::uint32_t> r;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) r.push_back(s.getord(i));
    return r;
}

bool legal8(std::vector<std::uint32_t> const & b) {
    std::vector<unsigned char> bytes(b.begin(), b.end());
    return reach::utf8str(bytes.data(), std::uint32_t(bytes.size()));
}

}  // namespace

TEST(Utf, Utf8CharactersAreLegalExactlyAsTheRulesSay) {
    struct row_t {
        std::vector<std::uint32_t> bytes;
        bool legal;
    };
    row_t const rows[] = {
        {{0x41}, true},
        {{0x00}, true},
        {{0x7F}, true},
        {{0xC3, 0xA9}, true},               // U+00E9
        {{0xC3}, false},                    // not complete at the end
        {{0xC0, 0x80}, false},              // overlong
        {{0xC1, 0xBF}, false},              // overlong
        {{0xC2, 0x80}, true},               // U+0080
        {{0xE0, 0x80, 0x80}, false},        // overlong
        {{0xE0, 0x9F, 0xBF}, false},        // overlong
        {{0xE0, 0xA0, 0x80}, true},         // U+0800
        {{0xED, 0x9F, 0xBF}, true},         // U+D7FF
        {{0xED, 0xA0, 0x80}, false},        // an encoded surrogate
        {{0xED, 0xBF, 0xBF}, false},        // an encoded surrogate
        {{0xEE, 0x80, 0x80}, true},         // U+E000
        {{0xEF, 0xBF, 0xBF}, true},         // U+FFFF
        {{0xF0, 0x8F, 0xBF, 0xBF}, false},  // overlong
        {{0xF0, 0x90, 0x80, 0x80}, true},   // U+10000
        {{0xF0, 0x9F, 0x98, 0x80}, true},   // U+1F600
        {{0xF4, 0x8F, 0xBF, 0xBF}, true},   // U+10FFFF, the upper limit
        {{0xF4, 0x90, 0x80, 0x80}, false},  // above U+10FFFF
        {{0xF5, 0x80, 0x80, 0x80}, false},  // above U+10FFFF
        {{0xF4, 0x00, 0x80, 0x80}, false},  // a second byte that continues nothing
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, false},
        {{0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, false},
        {{0xFE}, false},
        {{0xFF}, false},
        {{0x80}, false},  // a stray continuation byte
        {{0xBF}, false},
        {{0xE2, 0x82}, false},             // cut short
        {{0xE2, 0x82, 0x41}, false},       // a third byte that continues nothing
        {{0xE2, 0x82, 0xAC, 0x41}, true},  // the euro sign, then A
        {{0x41, 0x80}, false},
        {{}, false},
    };
    for (row_t const & r : rows) {
        EXPECT_EQ(r.legal, legal8(r.bytes)) << std::hex << (r.bytes.empty() ? 0 : r.bytes[0]);
        ustring_t u;
        EXPECT_EQ(r.legal || r.bytes.empty(), u.fromstring(u8(r.bytes), utf_8));
    }
}

TEST(Utf, Utf8GrabDecodesOneCharacterAndMovesPastIt) {
    unsigned char const bytes[] = {0xF0, 0x9F, 0x98, 0x80, 0xC3, 0xA9, 0x41};
    unsigned char const * p = bytes;
    EXPECT_EQ(0x1F600u, reach::utf8grab(p, 3));
    EXPECT_EQ(bytes + 4, p);
    EXPECT_EQ(0xE9u, reach::utf8grab(p, 1));
    EXPECT_EQ(0x41u, reach::utf8grab(p, 0));
    EXPECT_TRUE(reach::utf8char(bytes, 4));
    EXPECT_FALSE(reach::utf8char(bytes, 5));
}

TEST(Utf, AnAstralCharacterRoundTripsThroughEveryForm) {
    ustring_t u(u8({0xF0, 0x9F, 0x98, 0x80}), utf_8);
    ASSERT_TRUE(u.hasformat(utf_8));
    EXPECT_EQ((std::vector<std::uint32_t>{0xD83D, 0xDE00}), codes(u.tostring(utf_16)));
    EXPECT_EQ(2u, u.tostring(utf_16).getwidth());
    EXPECT_EQ(std::vector<std::uint32_t>{0x1F600}, codes(u.tostring(utf_32)));
    EXPECT_EQ(4u, u.tostring(utf_32).getwidth());

    ASSERT_TRUE(u.setformat(utf_16));
    EXPECT_EQ((std::vector<std::uint32_t>{0xD83D, 0xDE00}), codes(u));
    ASSERT_TRUE(u.setformat(utf_32));
    EXPECT_EQ(std::vector<std::uint32_t>{0x1F600}, codes(u));
    ASSERT_TRUE(u.setformat(utf_8));
    EXPECT_EQ((std::vector<std::uint32_t>{0xF0, 0x9F, 0x98, 0x80}), codes(u));
}

TEST(Utf, EveryWidthOfCodePointRoundTrips) {
    // The first and last code point of each UTF-8 length, around the
    // surrogates and at the upper limit.
    std::vector<std::uint32_t> const points = {0x0,    0x7F,   0x80,   0x7FF,   0x800,   0xD7FF,
                                               0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    ustring_t u(u32(points), utf_32);
    ASSERT_TRUE(u.hasformat(utf_8));
    for (utf_t f : {utf_16, utf_32, utf_8, utf_32, utf_16, utf_8}) {
        ASSERT_TRUE(u.setformat(f)) << f;
        EXPECT_EQ(ustring_t::utf2wid(f), u.getwidth());
        EXPECT_EQ(points, codes(u.tostring(utf_32)));
    }
    std::vector<std::uint32_t> const expected8 = {0x00, 0x7F, 0xC2, 0x80, 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xED, 0x9F,
                                                  0xBF, 0xEE, 0x80, 0x80, 0xEF, 0xBF, 0xBD, 0xEF, 0xBF, 0xBF, 0xF0,
                                                  0x90, 0x80, 0x80, 0xF0, 0x9F, 0x98, 0x80, 0xF4, 0x8F, 0xBF, 0xBF};
    EXPECT_EQ(expected8, codes(u.tostring(utf_8)));
}

TEST(Utf, Utf16SurrogatesMustPair) {
    struct row_t {
        std::vector<std::uint32_t> units;
        bool converts;
    };
    row_t const rows[] = {
        {{0xD83D, 0xDE00}, true},
        {{0x41, 0xD83D}, false},  // a high surrogate at the end
        {{0xDE00}, false},        // a low surrogate on its own
        {{0xD83D, 0x41}, false},  // a high surrogate before anything else
        {{0xD83D, 0xD83D, 0xDE00}, false},
        {{0xDBFF, 0xDFFF}, true},  // U+10FFFF
        {{0xD7FF, 0xE000}, true},
        {{}, true},
    };
    for (row_t const & r : rows) {
        string_t out = u8({0x5A});
        EXPECT_EQ(r.converts, reach::utf16to8(u16(r.units), out, true)) << r.units.size();
        if (!r.converts) {
            EXPECT_EQ(std::vector<std::uint32_t>{0x5A}, codes(out));
        }
        string_t out32;
        EXPECT_EQ(r.converts, reach::utf16to32(u16(r.units), out32, true));
        ustring_t u;
        EXPECT_EQ(r.converts, u.fromstring(u16(r.units), utf_16));
    }
    // Without strict a lone low surrogate passes; a high one at the end never.
    string_t out;
    EXPECT_TRUE(reach::utf16to32(u16({0xDE00}), out, false));
    EXPECT_EQ(std::vector<std::uint32_t>{0xDE00}, codes(out));
    EXPECT_FALSE(reach::utf16to32(u16({0xD83D}), out, false));
}

TEST(Utf, Utf32ValuesAboveTheLimitOrInTheSurrogatesDoNotConvert) {
    for (std::uint32_t bad : {0x110000u, 0xD800u, 0xDFFFu, 0xFFFFFFFFu}) {
        string_t out;
        EXPECT_FALSE(reach::utf32to8(u32({0x41, bad}), out, true)) << std::hex << bad;
        EXPECT_FALSE(reach::utf32to16(u32({bad}), out, true)) << std::hex << bad;
        ustring_t u;
        EXPECT_FALSE(u.fromstring(u32({bad}), utf_32));
    }
    string_t out;
    EXPECT_TRUE(reach::utf32to16(u32({0x10FFFF}), out, true));
    EXPECT_EQ((std::vector<std::uint32_t>{0xDBFF, 0xDFFF}), codes(out));
}

TEST(Utf, TakingTextInStoresUtf8) {
    ustring_t u;
    EXPECT_FALSE(u.fromstring(u8({0xE9})));
    EXPECT_TRUE(u.isempty());
    ASSERT_TRUE(u.fromstring(u8({0xC3, 0xA9})));
    EXPECT_TRUE(u.hasformat(utf_8));
    EXPECT_EQ((std::vector<std::uint32_t>{0xC3, 0xA9}), codes(u));
    // A failed intake keeps what was there.
    EXPECT_FALSE(u.fromstring(u16({0xDE00})));
    EXPECT_EQ((std::vector<std::uint32_t>{0xC3, 0xA9}), codes(u));

    ASSERT_TRUE(u.fromstring(u16({0xE9, 0xD83D, 0xDE00})));
    EXPECT_TRUE(u.hasformat(utf_8));
    EXPECT_EQ((std::vector<std::uint32_t>{0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}), codes(u));
    ASSERT_TRUE(u.fromstring(u32({0x20AC}), utf_32));
    EXPECT_EQ((std::vector<std::uint32_t>{0xE2, 0x82, 0xAC}), codes(u));

    // A character that does not fit a unit of the form is not text of it.
    EXPECT_FALSE(u.fromstring(u16({0x141}), utf_8));
    EXPECT_FALSE(u.fromstring(u32({0x10000}), utf_16));

    // An empty text takes the form it was given.
    ASSERT_TRUE(u.fromstring(string_t(), utf_16));
    EXPECT_TRUE(u.isempty());
    EXPECT_TRUE(u.hasformat(utf_16));

    ustring_t const made(u8({0xFF}), utf_8);
    EXPECT_TRUE(made.isempty());
    EXPECT_TRUE(made.hasformat(utf_8));
}

TEST(Utf, SettingTheFormOfAnEmptyStringConvertsNothing) {
    ustring_t u;
    ASSERT_TRUE(u.setformat(utf_16));
    EXPECT_TRUE(u.hasformat(utf_16));
    EXPECT_TRUE(u.isempty());
    EXPECT_TRUE(u.setformat(utf_16));
    EXPECT_RAISES(err_range, u.setformat(static_cast<utf_t>(3)));
}

TEST(Utf, TextThatCannotBeConvertedGivesAnEmptyString) {
    // A UTF-8 string holding bytes that are not UTF-8, set without a check.
    struct detail_t : ustring_t {
        using ustring_t::setdetail;
    } u;
    u.setdetail(u8({0x41, 0xFF}), utf_8);
    EXPECT_TRUE(u.tostring(utf_16).isempty());
    string_t out = u8({0x5A});
    EXPECT_FALSE(u.tostring(utf_16, out));
    EXPECT_EQ(std::vector<std::uint32_t>{0x5A}, codes(out));
    EXPECT_FALSE(u.setformat(utf_32));
    EXPECT_TRUE(u.hasformat(utf_8));
    EXPECT_EQ((std::vector<std::uint32_t>{0x41, 0xFF}), codes(u));
    EXPECT_TRUE(ustring_t::compare(u, ustring_t()).nd());
    EXPECT_RAISES(err_range, reach().transformto(utf_8));
}

TEST(Utf, TextsEqualAsCodePointsCompareEqualInAnyForm) {
    ustring_t a(u8({0x61, 0xC3, 0xA9}), utf_8);
    ustring_t b(a, utf_16), c(a, utf_32);
    EXPECT_TRUE(b.hasformat(utf_16));
    EXPECT_TRUE(c.hasformat(utf_32));
    EXPECT_TRUE(ustring_t::compare(a, b).eq());
    EXPECT_TRUE(ustring_t::compare(b, c).eq());
    ustring_t d(u8({0x61, 0xC3, 0xAA}), utf_8);
    EXPECT_TRUE(ustring_t::compare(c, d).lt());
    EXPECT_TRUE(ustring_t::compare(d, b).gt());
    EXPECT_TRUE(ustring_t::compare(ustring_t(), ustring_t()).eq());
}

TEST(Utf, SerialisedFormIsTheStringThenTheForm) {
    ustring_t u(u8({0x61, 0xC3, 0xA9}), utf_8);
    ASSERT_TRUE(u.setformat(utf_16));
    packetbuf_t pb(bo_big, true);
    EXPECT_FALSE(u.serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
    ASSERT_TRUE(u.serialize(pb, true));
    EXPECT_EQ((bytes_t{0, 0, 0, 2, 0, 0, 0, 4, 0x61, 0, 0xE9, 0, 0, 0, 0, 1}), kvntest::bytesof(pb));
    ustring_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_TRUE(back.hasformat(utf_16));
    EXPECT_TRUE(ustring_t::compare(u, back).eq());
}

TEST(Utf, ASerialisedFormThatDoesNotFitIsRefused) {
    struct row_t {
        bytes_t form;
        bool ok;
    };
    row_t const rows[] = {
        {{0, 0, 0, 1, 0, 0, 0, 1, 0x41, 0, 0, 0, 0}, true},
        {{0, 0, 0, 0, 0, 0, 0, 2}, true},                     // empty, UTF-32
        {{0, 0, 0, 1, 0, 0, 0, 1, 0x41, 0, 0, 0, 3}, false},  // no such form
        {{0, 0, 0, 1, 0, 0, 0, 1, 0x41, 0, 0, 0, 1}, false},  // 1-byte characters as UTF-16
        {{0, 0, 0, 1, 0, 0, 0, 1, 0x41, 0, 0}, false},        // the form cut short
        {{0, 0, 0, 1, 0, 0, 0, 2, 0x41}, false},              // the text cut short
    };
    for (row_t const & r : rows) {
        packetbuf_t const pb = packetof(r.form, bo_big);
        ustring_t u(u8({0x5A}), utf_8);
        std::uint32_t pos = 0;
        EXPECT_EQ(r.ok, u.deserialize(pb, pos)) << r.form.size();
        if (!r.ok) {
            EXPECT_EQ(0u, pos);
            EXPECT_EQ(std::vector<std::uint32_t>{0x5A}, codes(u));
            EXPECT_TRUE(u.hasformat(utf_8));
        }
    }
}

TEST(Utf, ManyCodePointsRoundTripBetweenAllThreeForms) {
    std::vector<std::uint32_t> points;
    std::uint32_t x = 12345;
    while (points.size() < 3000) {
        x = x * 1103515245u + 12345u;
        std::uint32_t const c = (x >> 8) % 0x110000;
        if (c < 0xD800 || c > 0xDFFF) points.push_back(c);
    }
    ustring_t u(u32(points), utf_32);
    string_t const as8 = u.tostring(utf_8), as16 = u.tostring(utf_16);
    EXPECT_EQ(points, codes(ustring_t(as8, utf_8).tostring(utf_32)));
    EXPECT_EQ(points, codes(ustring_t(as16, utf_16).tostring(utf_32)));
    EXPECT_TRUE(ustring_t(as16, utf_16).tostring(utf_8) == as8);
}
