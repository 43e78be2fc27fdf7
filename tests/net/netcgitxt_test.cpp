// URL-encoded text: the encoding and decoding tables, the round trip of
// every character, the flag that keeps a text from being converted twice,
// the comparison in decoded form and the packed form.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "adt/types/adtpkt.h"
#include "kvntest.h"
#include "net/netcgi.h"
#include "netkit.h"

using namespace kvn;
using netkit::codesof;
using netkit::fromcodes;
using netkit::s16;
using netkit::s8;
using netkit::text;

namespace {

std::string encoded(string_t const & s) { return text(cgitext_t(s, false).getencoded()); }
std::u32string decoded(char const * s) { return codesof(cgitext_t(s8(s), true).getdecoded()); }

}  // namespace

TEST(CgiText, EncodesByItsTableOfPlainCharacters) {
    struct case_t {
        char const * plain;
        char const * encoded;
    };
    for (case_t const & c : {
             case_t{"", ""},
             {"a b+c", "a%20b%2Bc"},
             {"\t./\\:@-_", "\t./\\:@-_"},
             {"AZaz09", "AZaz09"},
             {"~*'()", "%7E%2A%27%28%29"},
             {"&=;%?#", "%26%3D%3B%25%3F%23"},
             {"\r\n", "%0D%0A"},
             {"\x7F", "%7F"},
         })
        EXPECT_EQ(c.encoded, encoded(s8(c.plain))) << c.plain;
    // A zero character is escaped like any other.
    EXPECT_EQ("%00", encoded(fromcodes(std::u32string(1, U'\0'), 2)));
}

TEST(CgiText, EncodesCharactersPastAsciiAsTheirUtf8Bytes) {
    struct case_t {
        std::u32string plain;
        char const * encoded;
    };
    for (case_t const & c : {
             case_t{U"\u00e9", "%C3%A9"},
             {U"\u00ff", "%C3%BF"},
             {U"\u0100", "%C4%80"},
             {U"\u20ac", "%E2%82%AC"},
             {U"\U0001F600", "%F0%9F%98%80"},
             {U"\U0010FFFF", "%F4%8F%BF%BF"},
         })
        for (std::uint32_t width : {1u, 2u, 4u}) {
            if (width == 1 && c.plain[0] > 0xFF) continue;
            if (width == 2 && c.plain[0] > 0xFFFF) continue;
            EXPECT_EQ(c.encoded, encoded(fromcodes(c.plain, width))) << c.encoded << " width " << width;
        }
}

TEST(CgiText, DecodesPlusesEscapesAndUtf8Sequences) {
    struct case_t {
        char const * encoded;
        std::u32string plain;
    };
    for (case_t const & c : {
             case_t{"", U""},
             {"a+b%20c", U"a b c"},
             {"%41%42", U"AB"},
             {"%4a%4A", U"JJ"},
             {"%2B", U"+"},
             {"%25", U"%"},
             {"a%3Db%26c", U"a=b&c"},
             {"%C3%A9", U"\u00e9"},
             {"%e2%82%ac", U"\u20ac"},
             {"%F0%9F%98%80", U"\U0001F600"},
             // A byte outside any sequence is the character of its code.
             {"%E9", U"\u00e9"},
             {"caf%E9+%C3%A9", U"caf\u00e9 \u00e9"},
             {"%C3", U"\u00c3"},
             {"%C3%28", U"\u00c3("},
             {"%E2%82%41", U"\u00e2\u0082A"},
             {"%80%BF", U"\u0080\u00bf"},
             {"%FF", U"\u00ff"},
             // Long forms of short codes are no sequences.
             {"%C0%80", U"\u00c0\u0080"},
             {"%E0%80%80", U"\u00e0\u0080\u0080"},
             // An encoded surrogate and codes past U+10FFFF come back as
             // what they encode, so every text the encoder writes does.
             {"%ED%A0%80", U"\xD800"},
             {"%F4%90%80%80", U"\x110000"},
             {"%FE%83%BF%BF%BF%BF%BF", U"\xFFFFFFFF"},
         })
        EXPECT_EQ(c.plain, decoded(c.encoded)) << c.encoded;
}

// An escape that is not "%" and two hexadecimal digits is text, kept as it
// stands: nothing is dropped and no code is made up from other characters.
TEST(CgiText, KeepsMalformedEscapesAsTheyStand) {
    for (char const * s : {"100%", "x%4", "%", "%G1", "%-1", "% 1", "%4g", "%\t0"})
        EXPECT_EQ(codesof(s8(s)), decoded(s)) << s;
    EXPECT_EQ(U"%A", decoded("%%41"));
    EXPECT_EQ(U"5% off", decoded("5%25+off"));
    EXPECT_EQ(U"%zz %", decoded("%zz+%"));
}

TEST(CgiText, DecodingWidensTheTextForTheCodesItMakes) {
    cgitext_t one(s8("%E2%82%AC"), true);
    one.decode();
    EXPECT_EQ(U"\u20ac", codesof(one));
    EXPECT_EQ(2u, one.getwidth());
    cgitext_t astral(s8("x%F0%9F%98%80"), true);
    astral.decode();
    EXPECT_EQ(U"x\U0001F600", codesof(astral));
    // Characters past one byte in the encoded text itself pass unchanged.
    EXPECT_EQ(U"\u20ac \u00e9", codesof(cgitext_t(s16(u"\u20ac+%C3%A9"), true).getdecoded()));
    EXPECT_EQ(1u, cgitext_t(s8("a%41"), true).getdecoded().getwidth());
}

// Whatever its characters, a text encoded and decoded again is the same
// text, in every width.
TEST(CgiText, EveryTextSurvivesARoundTrip) {
    std::mt19937 rng(541);
    std::uniform_int_distribution<std::uint32_t> pick(0, 5);
    for (std::uint32_t width : {1u, 2u, 4u}) {
        std::uint32_t const top = width == 1 ? 0xFF : width == 2 ? 0xFFFF : 0xFFFFFFFF;
        for (std::uint32_t round = 0; round < kvntest::scaled(2000); ++round) {
            std::u32string codes;
            std::uint32_t const n = rng() % 12;
            for (std::uint32_t i = 0; i < n; ++i) {
                // Mostly the characters that matter: ASCII, the bytes of
                // UTF-8 sequences, surrogates, and anything in the width.
                std::uint32_t const kind = pick(rng);
                std::uint32_t c = kind == 0   ? rng() % 0x80
                                  : kind == 1 ? 0x80 + rng() % 0x80
                                  : kind == 2 ? U"%+ \t=&"[rng() % 6]
                                  : kind == 3 ? 0xD800 + rng() % 0x800
                                              : rng();
                codes += char32_t(c & top);
            }
            string_t const plain = fromcodes(codes, width);
            cgitext_t t(plain, false);
            t.encode();
            ASSERT_TRUE(t.isencoded());
            for (std::uint32_t i = 0; i < t.getlength(); ++i) ASSERT_LT(t.getord(i), 0x80u);
            t.decode();
            ASSERT_EQ(codes, codesof(t)) << text(cgitext_t(plain, false).getencoded());
        }
    }
}

TEST(CgiText, ConvertsOnlyTextsInTheOtherForm) {
    cgitext_t t(s8("a%2Bb"), true);
    EXPECT_TRUE(t.isencoded());
    EXPECT_EQ("a%2Bb", text(t.encode()));
    EXPECT_EQ("a+b", text(t.getdecoded()));
    EXPECT_EQ("a%2Bb", text(t));  // getdecoded leaves the object alone
    EXPECT_EQ("a+b", text(t.decode()));
    EXPECT_TRUE(t.isdecoded());
    EXPECT_EQ("a+b", text(t.decode()));
    EXPECT_EQ("a%2Bb", text(t.getencoded()));
    EXPECT_EQ("a+b", text(t));
    t.settext(s8("%41"), false);
    EXPECT_EQ("%2541", text(t.encode()));
    cgitext_t const none;
    EXPECT_TRUE(none.isdecoded());
    EXPECT_TRUE(none.isempty());
}

// Two texts compare by what they mean, so an encoded and a decoded text of
// one meaning are equal, and exchanging the operands reverses the answer.
TEST(CgiText, ComparesByMeaningWhicheverFormComesFirst) {
    struct case_t {
        cgitext_t a, b;
        cmp_t expected;
    };
    for (case_t const & c : {
             case_t{cgitext_t(s8("a+b"), true), cgitext_t(s8("a b"), false), cmp_eq},
             {cgitext_t(s8("a%20b"), true), cgitext_t(s8("a+b"), true), cmp_eq},
             {cgitext_t(s8("%41"), true), cgitext_t(s8("a"), false), cmp_lt},
             {cgitext_t(s8("a+b"), true), cgitext_t(s8("a%20b"), false), cmp_lt},
             {cgitext_t(s8("a+c"), true), cgitext_t(s8("a+b"), false), cmp_lt},
             {cgitext_t(s8("%C3%A9"), true), cgitext_t(s16(u"\u00e9"), false), cmp_eq},
             {cgitext_t(), cgitext_t(s8("x"), true), cmp_lt},
         }) {
        EXPECT_EQ(c.expected, cgitext_t::compare(c.a, c.b).getcmp()) << text(c.a) << " " << text(c.b);
        EXPECT_EQ((~bias_t(c.expected)).getcmp(), cgitext_t::compare(c.b, c.a).getcmp())
            << text(c.b) << " " << text(c.a);
        EXPECT_EQ(c.expected == cmp_eq, c.a == c.b);
    }
}

TEST(CgiText, PacksTheStringThenTheFlagByte) {
    packetbuf_t empty(bo_big, true), expected(bo_big, true);
    ASSERT_TRUE(cgitext_t().serialize(empty, true));
    ASSERT_TRUE(string_t().serialize(expected, true));
    word1_t const zero = 0;
    ASSERT_TRUE(expected.packfrom(rvalue_t(zero), true));
    EXPECT_TRUE(empty == expected);

    packetbuf_t pb(bo_big, true);
    EXPECT_FALSE(cgitext_t(s8("a%20b"), true).serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
    ASSERT_TRUE(cgitext_t(s8("a%20b"), true).serialize(pb, true));
    cgitext_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_TRUE(back.isencoded());
    EXPECT_EQ("a%20b", text(back));
}

TEST(CgiText, RefusesAPacketCutShortOrAFlagThatIsNoTruthValue) {
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(string_t(s8("xy")).serialize(pb, true));
    cgitext_t kept(s8("kept"), true);
    std::uint32_t pos = 0;
    EXPECT_FALSE(kept.deserialize(pb, pos));  // no flag byte
    word1_t const two = 2;
    ASSERT_TRUE(pb.packfrom(rvalue_t(two), true));
    EXPECT_FALSE(kept.deserialize(pb, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ("kept", text(kept));
    EXPECT_TRUE(kept.isencoded());
}
