// The stream cipher: the published RC4 key streams, the pad to a multiple of
// 8 bytes, restarting and continuing the key stream, and the ciphers that
// change nothing.
#include <cstring>
#include <string>

#include "adt/containers/adtcip.h"
#include "adt/types/adtpkt.h"
#include "bytekit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;
using kvntest::packetof;

namespace {

string_t seedof(bytes_t const & key) { return strhdl_t::init(key.data(), 1, std::uint32_t(key.size())); }
string_t seedof(char const * text) { return strhdl_t::init(text, 1, 0); }
bytes_t textbytes(char const * text) { return bytes_t(text, text + std::strlen(text)); }
bytes_t hex(char const * h) {
    bytes_t b;
    for (; h[0] != 0 && h[1] != 0; h += 2)
        b.push_back(static_cast<unsigned char>(std::stoi(std::string(h, 2), nullptr, 16)));
    return b;
}

// RC4 as it is usually written, over the given key bytes.
bytes_t rc4(bytes_t const & key, bytes_t data) {
    unsigned char s[256];
    for (int k = 0; k < 256; ++k) s[k] = static_cast<unsigned char>(k);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[std::size_t(i) % key.size()]) & 0xFF;
        std::swap(s[i], s[j]);
    }
    for (std::size_t k = 0, i = 0, j = 0; k < data.size(); ++k) {
        i = (i + 1) & 0xFF;
        j = (j + s[i]) & 0xFF;
        std::swap(s[i], s[j]);
        data[k] ^= s[(s[i] + s[j]) & 0xFF];
    }
    return data;
}

bytes_t padded(bytes_t b) {
    b.resize((b.size() + 7) / 8 * 8, 0);
    return b;
}

bytes_t enciphered(cipher_t & c, bytes_t const & plain, bool cont = false) {
    packetbuf_t pb = packetof(plain, bo_native);
    c.encrypt(pb, cont);
    return bytesof(pb);
}

}  // namespace

TEST(Cipher, PublishedVectorsComeOutAheadOfThePad) {
    struct row_t {
        bytes_t key;
        bytes_t plain;
        bytes_t cipher;
    };
    row_t const rows[] = {
        {textbytes("Key"), textbytes("Plaintext"), hex("BBF316E8D940AF0AD3")},
        {textbytes("Wiki"), textbytes("pedia"), hex("1021BF0420")},
        {textbytes("Secret"), textbytes("Attack at dawn"), hex("45A01F645FC35B383552544B9BF5")},
        // The first 16 bytes of the key stream of the 40-bit key 0102030405.
        {hex("0102030405"), bytes_t(16, 0), hex("B2396305F03DC027CCC3524A0A1118A8")},
    };
    for (row_t const & r : rows) {
        cipher_t c(seedof(r.key));
        bytes_t const out = enciphered(c, r.plain);
        ASSERT_EQ(padded(r.plain).size(), out.size());
        EXPECT_EQ(r.cipher, bytes_t(out.begin(), out.begin() + std::ptrdiff_t(r.plain.size())));
        // The pad bytes are enciphered like the others.
        EXPECT_EQ(rc4(r.key, padded(r.plain)), out);
    }
}

TEST(Cipher, PacketsArePaddedToAMultipleOfEight) {
    cipher_t c(seedof("tulip"));
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 13u, 16u, 17u, 1000u}) {
        bytes_t const plain(n, 0x5A);
        bytes_t const out = enciphered(c, plain);
        EXPECT_EQ((n + 7) / 8 * 8, out.size()) << n;
        EXPECT_EQ(rc4(textbytes("tulip"), padded(plain)), out) << n;
    }
}

TEST(Cipher, EveryCallWithoutContinuingStartsTheKeyStreamAfresh) {
    cipher_t c(seedof("brook"));
    bytes_t const plain = textbytes("the same plain packet");
    bytes_t const once = enciphered(c, plain);
    EXPECT_EQ(once, enciphered(c, plain));

    packetbuf_t pb = packetof(once, bo_native);
    c.decrypt(pb, false);
    EXPECT_EQ(padded(plain), bytesof(pb));
}

TEST(Cipher, ContinuingCallsRunOneKeyStreamPadsIncluded) {
    bytes_t const key = textbytes("stream");
    cipher_t c(seedof(key));
    bytes_t const a = textbytes("first packet"), b = textbytes("second");
    bytes_t const outa = enciphered(c, a, true);
    bytes_t const outb = enciphered(c, b, true);
    bytes_t joined = padded(a);
    bytes_t const pb = padded(b);
    joined.insert(joined.end(), pb.begin(), pb.end());
    bytes_t const whole = rc4(key, joined);
    EXPECT_EQ(whole, [&] {
        bytes_t r = outa;
        r.insert(r.end(), outb.begin(), outb.end());
        return r;
    }());
    // A call without continuing starts again from the key, also after
    // continuing calls have moved i and j.
    EXPECT_EQ(rc4(key, padded(a)), enciphered(c, a, false));
    EXPECT_EQ(rc4(key, padded(b)), enciphered(c, b, false));
}

TEST(Cipher, NoKeyOrDisabledChangesNothing) {
    bytes_t const plain = textbytes("thirteen byte");
    cipher_t none;
    EXPECT_EQ(plain, enciphered(none, plain));
    cipher_t empty(string_t{});
    EXPECT_EQ(plain, enciphered(empty, plain));

    cipher_t c(seedof("key"));
    c.enable(false);
    EXPECT_TRUE(c.isdisabled());
    EXPECT_EQ(plain, enciphered(c, plain));
    c.enable(true);
    EXPECT_EQ(rc4(textbytes("key"), padded(plain)), enciphered(c, plain));

    c.setseed(string_t{});
    EXPECT_EQ(plain, enciphered(c, plain));
}

TEST(Cipher, TwoByteCharactersKeyWithBothBytesOfEach) {
    string_t const narrow = seedof("seed");
    string_t wide;
    ASSERT_TRUE(narrow.widen(2, wide));
    ASSERT_EQ(8u, wide.getarea());
    cipher_t a(narrow), b(wide);
    bytes_t const plain(16, 0);
    EXPECT_EQ(rc4(textbytes("seed"), plain), enciphered(a, plain));
    EXPECT_EQ(rc4(bytes_t{'s', 0, 'e', 0, 'e', 0, 'd', 0}, plain), enciphered(b, plain));
    EXPECT_NE(enciphered(a, plain), enciphered(b, plain));
}

TEST(Cipher, OnlyTheFirst256KeyBytesMatter) {
    bytes_t longkey(300);
    for (std::size_t i = 0; i < longkey.size(); ++i) longkey[i] = static_cast<unsigned char>(i * 7);
    bytes_t other = longkey;
    other[299] ^= 0xFF;
    cipher_t a(seedof(longkey)), b(seedof(other));
    bytes_t const plain(24, 1);
    EXPECT_EQ(enciphered(a, plain), enciphered(b, plain));
    EXPECT_EQ(rc4(longkey, plain), enciphered(a, plain));
}

TEST(Cipher, CopiesShareTheirStateAndNeverAlterTheKey) {
    cipher_t c(seedof("share"));
    bytes_t const plain = textbytes("abcdefgh");
    cipher_t copy(c);
    EXPECT_TRUE(copy.getseed() == c.getseed());
    bytes_t const first = enciphered(copy, plain);
    EXPECT_EQ(first, enciphered(c, plain));
    EXPECT_EQ(first, enciphered(copy, plain));
    EXPECT_TRUE(cipher_t::compare(c, copy).eq());
    // Two ciphers that have run different streams differ in their states.
    enciphered(copy, textbytes("more bytes here"), true);
    EXPECT_FALSE(cipher_t::compare(c, copy).eq());
}

TEST(Cipher, IsNotSerialisable) {
    cipher_t c(seedof("x"));
    packetbuf_t pb(bo_native, true);
    EXPECT_FALSE(c.serialize(pb, true));
    EXPECT_EQ(0u, pb.getsize());
    std::uint32_t pos = 0;
    EXPECT_FALSE(c.deserialize(pb, pos));
    EXPECT_FALSE(cipher_t::serializable());
}
