// The MIME transfer encodings: quoted-printable and base64 output with
// their line lengths, soft breaks and padding, the decoders on well-formed
// and malformed input, the state flags around a conversion, and comparison.
#include <gtest/gtest.h>

#include <string>

#include "adt/types/adterr.h"
#include "net/netmim.h"
#include "netkit.h"

namespace {

using kvn::mimetext_t;
using netkit::s8;
using netkit::text;

// The last constructor argument tells the object that its characters are plain, so encode has work
// to do. Tests that start from coded text pass false there.
std::string mimeencoded(std::string const & plain, kvn::mimencod_t e) {
    mimetext_t t(s8(plain.c_str()), e, true);
    return text(t.encode());
}

std::string bytes(kvn::string_t const & s) { return text(s); }

TEST(MimeText, EncodesTheShortCasesExactly) {
    // Printable characters are coded as well: A is octet 0x41 and becomes "=41" instead of staying
    // as it is.
    EXPECT_EQ("=41=42", mimeencoded("AB", kvn::mec_quoted));
    EXPECT_EQ("YWJj", mimeencoded("abc", kvn::mec_base64));
    // Two octets leave the group of four one digit short, so it is padded, and a padded group is
    // followed by a line break. Three octets fill the group, and no break comes after it.
    EXPECT_EQ("YWI=\r\n", mimeencoded("ab", kvn::mec_base64));
    EXPECT_EQ("YQ==\r\n", mimeencoded("a", kvn::mec_base64));
    EXPECT_EQ("abc", mimeencoded("abc", kvn::mec_8bit));
}

TEST(MimeText, BreaksLinesAtTheirLengths) {
    // 26 octets make 78 characters. After 25 of them, 75 characters, a soft break of three
    // follows, and the last "=78" starts at 78.
    std::string const qp = mimetext_t::encodeqp(std::string(26, 'x'));
    EXPECT_EQ(75u + 3u + 3u, qp.size());
    EXPECT_EQ("=\r\n", qp.substr(75, 3));
    EXPECT_EQ("=78", qp.substr(78));

    // 57 octets are 19 groups of three, so 76 digits fill a line and its break makes 78. With 60
    // octets the last four digits stand on an unfinished line and get no break.
    std::string const b57 = mimetext_t::encodeb64(std::string(57, 'x'));
    EXPECT_EQ(78u, b57.size());
    EXPECT_EQ("\r\n", b57.substr(76));
    std::string const b60 = mimetext_t::encodeb64(std::string(60, 'x'));
    EXPECT_EQ(76u + 2u + 4u, b60.size());
    EXPECT_EQ("\r\n", b60.substr(76, 2));
    EXPECT_NE('\n', b60.back());
}

TEST(MimeText, DecodesQuotedPrintable) {
    // Blanks before a line break are dropped, a lone digit after "=" counts as the high half of
    // the octet, and an "=" at the end vanishes.
    struct row_t {
        char const * in;
        std::string out;
    } const rows[] = {
        {"=41=42", "AB"},
        {"a=\r\nb", "ab"},
        {"a \t\r\nb", "a\r\nb"},
        {"=4", std::string(1, '\x40')},
        {"=4a", std::string(1, '\x4A')},
        {"x=", "x"},
        {"", ""},
    };
    for (auto const & r : rows) EXPECT_EQ(r.out, mimetext_t::decodeqp(r.in)) << r.in;
}

TEST(MimeText, DecodesBase64) {
    // Characters outside the alphabet are skipped, and an unfinished group yields nothing:
    // "YWJjZA" gives only the "abc" of its first four digits.
    struct row_t {
        char const * in;
        char const * out;
    } const rows[] = {
        {"YWJj", "abc"}, {"YWJjZA==", "abcd"}, {"YWJjZGU=", "abcde"}, {"YW\r\nJj", "abc"},
        {"YWJ", ""},     {"YWJjZA", "abc"},    {"Y!W@J#j", "abc"},    {"====", ""},
    };
    for (auto const & r : rows) EXPECT_EQ(r.out, mimetext_t::decodeb64(r.in)) << r.in;
}

TEST(MimeText, RoundTripsEveryOctet) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += char(i);
    // 56, 57 and 58 lie around the full base64 line of 57 octets, and 256 takes in the zero octet
    // and the line break characters.
    for (std::size_t n : {0u, 1u, 2u, 3u, 56u, 57u, 58u, 256u}) {
        std::string const in = all.substr(0, n);
        EXPECT_EQ(in, mimetext_t::decodeqp(mimetext_t::encodeqp(in))) << n;
        EXPECT_EQ(in, mimetext_t::decodeb64(mimetext_t::encodeb64(in))) << n;
    }
}

TEST(MimeText, ConversionsSetTheState) {
    mimetext_t t(s8("hello"), kvn::mec_base64, true);
    t.encode();
    EXPECT_FALSE(t.isencoded());
    EXPECT_EQ(kvn::mec_8bit, t.getencoding());
    EXPECT_EQ(0u, t.getcolumn());
    // The encoding is 8 bit by now, so decode has nothing to undo and must leave the characters
    // alone.
    std::string const once = bytes(t);
    t.decode();
    EXPECT_EQ(once, bytes(t));

    mimetext_t coded(s8("aGVsbG8="), kvn::mec_base64, false);
    // getencoded and getdecoded return a converted text and leave the object as it was; decode
    // changes the object itself.
    EXPECT_EQ("aGVsbG8=", bytes(coded.getencoded()));
    EXPECT_EQ("hello", bytes(coded.getdecoded()));
    EXPECT_EQ("aGVsbG8=", bytes(coded));
    EXPECT_EQ("hello", bytes(coded.decode()));
    EXPECT_TRUE(coded.isdecoded());

    // Without characters decode changes neither the flag nor the encoding.
    mimetext_t empty(kvn::string_t(), kvn::mec_quoted, false);
    empty.decode();
    EXPECT_TRUE(empty.isencoded());
    EXPECT_EQ(kvn::mec_quoted, empty.getencoding());
}

TEST(MimeText, SetEncodingWithConvertReEncodes) {
    mimetext_t t(s8("aGk="), kvn::mec_base64, false);
    // The old encoding is undone and the new one only noted: "aGk=" becomes "hi", and it takes
    // encode to make "=68=69" of it.
    t.setencoding(kvn::mec_quoted, true);
    EXPECT_EQ("hi", bytes(t));
    EXPECT_EQ("=68=69", bytes(t.encode()));
}

TEST(MimeText, RefusesAnUnknownEncoding) {
    mimetext_t t(s8("x"), kvn::mimencod_t(6), true);
    EXPECT_THROW(t.encode(), kvn::error_t);
    // The refusal comes before the object is changed, so characters and flag are as they were.
    EXPECT_EQ("x", bytes(t));
    mimetext_t u(s8("x"), kvn::mimencod_t(9), false);
    EXPECT_THROW(u.decode(), kvn::error_t);
    EXPECT_TRUE(u.isencoded());
}

TEST(MimeText, ComparesEncodingsFirst) {
    // The characters would order these two the other way round, so the result can only come from
    // the encodings.
    mimetext_t const a(s8("zzz"), kvn::mec_8bit, true);
    mimetext_t const b(s8("aaa"), kvn::mec_quoted, true);
    EXPECT_TRUE(a.comparewith(b).lt());
    EXPECT_TRUE(b.comparewith(a).gt());
    // Coded and plain text with the same encoding are equal when they stand for the same octets,
    // here "hi".
    mimetext_t const plain(s8("hi"), kvn::mec_base64, true);
    mimetext_t const coded(s8("aGk="), kvn::mec_base64, false);
    EXPECT_TRUE(plain == coded);
}

}  // namespace
