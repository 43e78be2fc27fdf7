// Ed25519: the published key and signature pairs, pairs made by another
// implementation, and the refusals: any flipped bit, S at or above the group
// order, encodings of points that are not canonical or not on the curve,
// and keys and signatures of the wrong size.
#include <algorithm>
#include <string>
#include <vector>

#include "adt/containers/adtsha.h"
#include "adt/containers/adtsig.h"
#include "support/bytekit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::hexof;

namespace {

using bytes_t = std::vector<std::uint8_t>;

// Reads two digits a byte, "af82" giving af and 82. Testing k + 1 against the size, not k against
// size - 1, keeps an empty string from wrapping, and an odd last digit is dropped.
bytes_t sighex(std::string const & h) {
    bytes_t b;
    for (std::size_t k = 0; k + 1 < h.size(); k += 2) b.push_back(std::uint8_t(std::stoi(h.substr(k, 2), nullptr, 16)));
    return b;
}

// Bytes (f k + a) mod 256.
bytes_t pattern(std::size_t n, std::size_t f, std::size_t a) {
    bytes_t b(n);
    // pattern(n, 131, 7) starts 7, 138, 13, the third being 269 - 256. The start may itself pass
    // 255: with a = 300 the first byte is 44.
    for (std::size_t k = 0; k < n; ++k) b[k] = std::uint8_t(k * f + a);
    return b;
}

// Hands on the sizes as the vectors have them, without a check, so that the tests can pass keys
// and signatures that are too short or too long.
bool verifies(bytes_t const & key, bytes_t const & sig, bytes_t const & message) {
    return sigverify(key.data(), key.size(), sig.data(), sig.size(), message.data(), message.size());
}

// One row of the table: the seed and key are 32 bytes and the signature 64, all in hex, while the
// message is held as raw bytes.
struct known_t {
    char const * name;
    char const * seed;
    char const * key;
    bytes_t message;
    char const * signature;
};

// Built once, at the first call, and returned by reference, so a row bound to a reference stays
// valid. Tests pick rows by index (0 is the empty message, 2 the two bytes, 4 the 1023 bytes), so
// a new row belongs at the end.
std::vector<known_t> const & vectors() {
    static std::vector<known_t> const all = [] {
        std::uint8_t abc[sha512bytes];
        // The size 3 leaves out the closing zero. The 64 bytes of the digest are then signed as an
        // ordinary message.
        sha512(reinterpret_cast<std::uint8_t const *>("abc"), 3, abc);
        return std::vector<known_t>{
            {"empty message",
             "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
             "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
             {},
             "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f05"
             "95b"
             "be24655141438e7a100b"},
            {"one byte",
             "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
             "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
             {0x72},
             "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb"
             "430"
             "2aeeb00d291612bb0c00"},
            {"two bytes",
             "c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7",
             "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025",
             {0xaf, 0x82},
             "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e97"
             "16e"
             "d28dc027beceea1ec40a"},
            {"digest of abc", "833fe62409237b9d62ec77587520911e9a759cec1d19755b7da901b96dca3d42",
             "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf", bytes_t(abc, abc + sizeof abc),
             "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c1"
             "38a"
             "c17ad9bef1177331a704"},
            {"1023 bytes", "f5e5767cf153319517630f226876b86c8160cc583bc013744c6bf255f5cc0ee5",
             "278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e", pattern(1023, 131, 7),
             "5ed3d563bf3f6342b7bf21fd2b3ae3aadac6696158a695b0118ee0dc13045f65e49150cb42393187eb491cde29f20bfe5591ebdbf"
             "2fd"
             "e93d2b00d914db79c102"},
            {"64 bytes", "2e0fd3bc2bea7edc9ad715f926048cf07428223029faae6334ab08fcbe94280f",
             "c13f89cb102eddc341da15ec682aeacbbff9150a82b4ceb961d0a8626d720e0e", pattern(64, 57, 64),
             "052a0a7c4e8e5c5e61e8d2e73909f56688db4dfd4fc9fcd5f19d4febf9c8c62026705b1f2d137a4ec9869dd1af1d2a3c7e31b7aad"
             "7c6"
             "490989f052429f237500"},
            {"128 bytes", "adaf7ed6ed38fe5e70d1de7df56d325c91011e16fe908118f1dcff8a4ebf1556",
             "5125ecd7a7b6c479f18a37f7bad89178605c6226e862ac24b8689c81fc944c00", pattern(128, 57, 128),
             "e4c95e886fbe8857ccce1bf1c10d2e1d90d49afb1beabb01568fe9aa6e316da9398df0784ba8409cef36f79adb901d793cf5facd5"
             "94b"
             "bca82e22391491c23506"},
            {"1000 bytes", "233685342c8535ed6d7b2e42b21a630baf62b4c1c6dc021d1bb5eaa7319ef131",
             "3c9c23751f1ad6e37cd08713401d1b2663fe607c7e34b9e43b556f862f07164d", pattern(1000, 57, 1000 % 256),
             "d052476542fe6f6f8a7d7788e462cf64b897acba4a8552fb998b3cf41acb949d3920fc95dadf41cf7a60cf4f8999c14d785ecce3c"
             "148"
             "9fb6fa9057d1d8e3780c"},
        };
    }();
    return all;
}

// The encoding of the neutral point (x = 0, y = 1) and of the base point.
std::string const neutralhex = "0100000000000000000000000000000000000000000000000000000000000000";
// Points are written as y in little-endian order, with the sign of x in the top bit of the last
// byte. The base point has y = 4/5 and a sign bit of 0.
std::string const basehex = "5866666666666666666666666666666666666666666666666666666666666666";
// The scalar S = 1, also little-endian. Its text equals that of the neutral point, but it stands
// in the second half of a signature, where a number is read and not a point.
std::string const onehex = "0100000000000000000000000000000000000000000000000000000000000000";
std::string const zerohex = "0000000000000000000000000000000000000000000000000000000000000000";
// y = p + 1, an encoding of y = 1 at or above p; and y = 1 with the sign of
// an x that is 0.
std::string const neutralabovep = "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f";
// The 80 in the last byte is the sign bit; the y below it is still 1.
std::string const neutralsigned = "0100000000000000000000000000000000000000000000000000000000000080";

}  // namespace

TEST(Signature, PublishedAndCrossCheckedVectors) {
    for (known_t const & v : vectors()) {
        bytes_t const seed = sighex(v.seed);
        // Both are sized beforehand because the calls write through data() and cannot grow a
        // vector.
        bytes_t key(sigkeybytes), sig(sigbytes);
        sigpublickey(seed.data(), key.data());
        EXPECT_EQ(hexof(key), v.key) << v.name;
        sigsign(seed.data(), v.message.data(), v.message.size(), sig.data());
        EXPECT_EQ(hexof(sig), v.signature) << v.name;
        // Verifies the key and signature from the table, not those just made, so a fault shared by
        // signing and verifying cannot hide here.
        EXPECT_TRUE(verifies(sighex(v.key), sighex(v.signature), v.message)) << v.name;
    }
}

TEST(Signature, RefusesAnyFlippedBit) {
    // The row needs a message that is not empty, or the first loop would test nothing. Two bytes
    // keep the work small: 16 message bits, 512 signature bits and 256 key bits make 784
    // verifications.
    known_t const & v = vectors()[2];
    bytes_t const key = sighex(v.key), sig = sighex(v.signature);
    for (std::size_t bit = 0; bit < 8 * v.message.size(); ++bit) {
        bytes_t m = v.message;
        // Bit 10, for instance, is mask 4 in byte 1.
        m[bit / 8] ^= std::uint8_t(1 << (bit % 8));
        EXPECT_FALSE(verifies(key, sig, m)) << "message bit " << bit;
    }
    // The first 256 bits belong to R and the rest to S. A flip may leave a value that cannot be
    // decoded or one that fails the equation; either way the answer must be false.
    for (std::size_t bit = 0; bit < 8 * sig.size(); ++bit) {
        bytes_t s = sig;
        s[bit / 8] ^= std::uint8_t(1 << (bit % 8));
        EXPECT_FALSE(verifies(key, s, v.message)) << "signature bit " << bit;
    }
    for (std::size_t bit = 0; bit < 8 * key.size(); ++bit) {
        bytes_t k = key;
        k[bit / 8] ^= std::uint8_t(1 << (bit % 8));
        EXPECT_FALSE(verifies(k, sig, v.message)) << "key bit " << bit;
    }
}

TEST(Signature, RefusesAnotherMessageOrKey) {
    known_t const & a = vectors()[1];
    known_t const & b = vectors()[2];
    // Each signature verifies with its own key and message in the vector test, so these refusals
    // come from the mixture alone.
    EXPECT_FALSE(verifies(sighex(a.key), sighex(a.signature), b.message));
    EXPECT_FALSE(verifies(sighex(b.key), sighex(a.signature), a.message));
    bytes_t longer = a.message;
    // Even a zero byte at the end makes another message.
    longer.push_back(0);
    EXPECT_FALSE(verifies(sighex(a.key), sighex(a.signature), longer));
    EXPECT_FALSE(verifies(sighex(a.key), sighex(a.signature), {}));
}

TEST(Signature, RefusesSAtOrAboveTheGroupOrder) {
    known_t const & v = vectors()[0];
    // The first 64 digits are the 32 bytes of R, kept as they are; the lines below put another S
    // behind them. In the first, the last byte of S goes from 0b to 1b, because the top byte of L
    // is 10.
    std::string const r = std::string(v.signature).substr(0, 64);
    // S + L is the same scalar modulo L, so only the range check refuses it.
    EXPECT_FALSE(
        verifies(sighex(v.key), sighex(r + "4c8c7872aa064e049dbb3013fbf29380d25bf5f0595bbe24655141438e7a101b"), {}));
    // S = L itself, the smallest value out of range.
    EXPECT_FALSE(
        verifies(sighex(v.key), sighex(r + "edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"), {}));
    // The largest number 32 bytes can hold.
    EXPECT_FALSE(verifies(sighex(v.key), sighex(r + std::string(64, 'f')), {}));
}

TEST(Signature, RefusesEncodingsThatAreNotCanonical) {
    // With the neutral point as the key, [k]A vanishes: R = B and S = 1
    // verify any message, and so do R = neutral and S = 0. The same points
    // written in another way must not.
    bytes_t const message = {1, 2, 3};
    // These two must pass first: they show that the points and scalars satisfy the equation, so
    // each refusal below can come only from the way a point is written.
    EXPECT_TRUE(verifies(sighex(neutralhex), sighex(basehex + onehex), message));
    EXPECT_TRUE(verifies(sighex(neutralhex), sighex(neutralhex + zerohex), message));
    // Here the key is the point rewritten. A decoder that reduced y modulo p would get y = 1 again
    // and accept.
    EXPECT_FALSE(verifies(sighex(neutralabovep), sighex(basehex + onehex), message));
    EXPECT_FALSE(verifies(sighex(neutralsigned), sighex(basehex + onehex), message));
    // The same two spellings, now in the place of R.
    EXPECT_FALSE(verifies(sighex(neutralhex), sighex(neutralabovep + zerohex), message));
    EXPECT_FALSE(verifies(sighex(neutralhex), sighex(neutralsigned + zerohex), message));
}

TEST(Signature, RefusesAKeyOffTheCurve) {
    // No x satisfies the curve's equation for y = 2.
    known_t const & v = vectors()[0];
    // The text is padded to 32 bytes so that the key passes the size check and the point itself
    // has to be refused.
    EXPECT_FALSE(verifies(sighex("02" + std::string(62, '0')), sighex(v.signature), {}));
    // y = p - 1 + 1 = p: y is 0 written at p.
    EXPECT_FALSE(
        verifies(sighex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), sighex(v.signature), {}));
}

TEST(Signature, RefusesWrongSizes) {
    known_t const & v = vectors()[1];
    bytes_t const key = sighex(v.key), sig = sighex(v.signature);
    for (std::size_t n : {std::size_t(0), sigkeybytes - 1, sigkeybytes + 1}) {
        bytes_t k = key;
        // Growing to 33 appends a zero and leaves the valid key in front, so nothing but the size
        // can cause the refusal. The same holds for the signature of 65 bytes below.
        k.resize(n);
        EXPECT_FALSE(verifies(k, sig, v.message)) << "key of " << n;
    }
    for (std::size_t n : {std::size_t(0), sigbytes - 1, sigbytes + 1}) {
        bytes_t s = sig;
        s.resize(n);
        EXPECT_FALSE(verifies(key, s, v.message)) << "signature of " << n;
    }
    // A null key or signature is refused even when its stated size is right.
    EXPECT_FALSE(sigverify(nullptr, sigkeybytes, sig.data(), sig.size(), v.message.data(), v.message.size()));
    EXPECT_FALSE(sigverify(key.data(), key.size(), nullptr, sigbytes, v.message.data(), v.message.size()));
}

TEST(Signature, SignsAndVerifiesEveryLengthAroundTheBlocks) {
    bytes_t const seed = pattern(32, 29, 3);
    bytes_t key(sigkeybytes);
    sigpublickey(seed.data(), key.data());
    // Ed25519 hashes 64 bytes of R and key before the message when it derives k, so a message of
    // 64 bytes ends exactly on a block of 128. The lengths 127 to 129 step over the edge of a
    // block of message alone.
    for (std::size_t n : {0, 1, 63, 64, 65, 127, 128, 129, 300}) {
        bytes_t const m = pattern(n, 7, n);
        bytes_t sig(sigbytes);
        sigsign(seed.data(), m.data(), m.size(), sig.data());
        EXPECT_TRUE(verifies(key, sig, m)) << n;
        // The same message signs the same way every time.
        bytes_t again(sigbytes);
        // Ed25519 derives its nonce from the seed and the message and draws nothing at random, so
        // the two signatures must agree byte for byte.
        sigsign(seed.data(), m.data(), m.size(), again.data());
        EXPECT_EQ(sig, again) << n;
    }
}

namespace {

// Hands out the bytes in pieces of at most step, then 0; or fails once
// failat bytes are out.
struct pieces_t {
    // Borrowed, not copied: the vector must outlive the reader.
    bytes_t const * bytes;
    std::size_t step;
    // Moves forward with each read and is not reset, so every verification needs a new object. A
    // test also reads it to see how much was taken.
    std::size_t at = 0;
    // The default is the largest size_t, which at cannot reach, so reads do not fail unless a test
    // sets this.
    std::size_t failat = ~std::size_t(0);

    static std::size_t read(void * context, std::uint8_t * buffer, std::size_t size) {
        auto & p = *static_cast<pieces_t *>(context);
        // Tested before the end of the data, so a failat equal to the size gives a failure and not
        // an end. It is tested between pieces only: with step 300 and failat 500, 600 bytes go out
        // before the failure.
        if (p.at >= p.failat) return readfailed;
        // The piece is the least of what is left, step and the room in the buffer. 1023 bytes in
        // steps of 100 give ten full pieces, one of 23, then 0 for the end, provided the buffer
        // holds 100.
        std::size_t n = p.bytes->size() - p.at;
        if (n > p.step) n = p.step;
        if (n > size) n = size;
        std::copy(p.bytes->begin() + std::ptrdiff_t(p.at), p.bytes->begin() + std::ptrdiff_t(p.at + n), buffer);
        p.at += n;
        return n;
    }
};

}  // namespace

TEST(Signature, VerifiesAMessageReadInPieces) {
    for (known_t const & v : vectors()) {
        bytes_t const key = sighex(v.key), sig = sighex(v.signature);
        // One byte at a time, a step that does not divide a block, and a step above every message
        // length, where the buffer alone limits the piece.
        for (std::size_t step : {std::size_t(1), std::size_t(7), std::size_t(1) << 20}) {
            pieces_t p{&v.message, step};
            EXPECT_TRUE(sigverify(key.data(), key.size(), sig.data(), sig.size(), &pieces_t::read, &p))
                << v.name << " in pieces of " << step;
        }
        // The added byte comes last, so a verifier that stopped reading before the end of the data
        // would accept.
        bytes_t longer = v.message;
        longer.push_back(1);
        pieces_t p{&longer, 100};
        EXPECT_FALSE(sigverify(key.data(), key.size(), sig.data(), sig.size(), &pieces_t::read, &p)) << v.name;
    }
}

TEST(Signature, AFailedReadIsARefusal) {
    // This row has 1023 bytes, so a failure at 500 falls in the middle of the message. The
    // signature is valid, which leaves the failed read as the reason for the refusal.
    known_t const & v = vectors()[4];
    bytes_t const key = sighex(v.key), sig = sighex(v.signature);
    pieces_t p{&v.message, 100};
    p.failat = 500;
    EXPECT_FALSE(sigverify(key.data(), key.size(), sig.data(), sig.size(), &pieces_t::read, &p));
    // The wrong sizes are refused before anything is read.
    pieces_t unread{&v.message, 100};
    // at still being 0 afterwards shows that the callback handed out no byte.
    EXPECT_FALSE(sigverify(key.data(), key.size() - 1, sig.data(), sig.size(), &pieces_t::read, &unread));
    EXPECT_EQ(0u, unread.at);
}
