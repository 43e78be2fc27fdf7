// SHA-512: the published digests, the lengths at which the padding takes a
// second block, and runs given in parts hashing as one.
#include <string>
#include <vector>

#include "adt/containers/adtsha.h"
#include "support/bytekit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::hexof;

namespace {

using bytes_t = std::vector<std::uint8_t>;

// Returns the digest as hex text, the form the tables hold, so a mismatch prints as two readable
// strings.
std::string digestof(bytes_t const & data) {
    std::uint8_t d[sha512bytes];
    sha512(data.data(), data.size(), d);
    return hexof(d, sizeof d);
}

// Takes the characters without a closing zero, so "abc" gives three bytes and "" an empty vector.
bytes_t shainput(std::string const & text) { return bytes_t(text.begin(), text.end()); }

// Bytes (13 k + 1) mod 256, the message of the length table.
bytes_t counting(std::size_t n) {
    bytes_t b(n);
    // The cast reduces modulo 256: k = 19 gives 248, k = 20 gives 261 and so 5. As 13 is odd, 256
    // bytes in a row are all different, so two neighbouring blocks differ and a swapped or
    // repeated one changes the digest.
    for (std::size_t k = 0; k < n; ++k) b[k] = std::uint8_t(k * 13 + 1);
    return b;
}

}  // namespace

TEST(Sha512, PublishedDigests) {
    struct {
        char const * text;
        char const * digest;
    } const cases[] = {
        {"abc",
         "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce"
         "8"
         "0e2a9ac94fa54ca49f"},
        {"",
         "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417"
         "a"
         "81a538327af927da3e"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd2"
         "6"
         "545e96e55b874be909"},
    };
    // The empty text reaches sha512 with size 0 and a data() that may be null.
    for (auto const & c : cases) EXPECT_EQ(digestof(shainput(c.text)), c.digest) << '"' << c.text << '"';
}

TEST(Sha512, AMillionAs) {
    // Hashed in runs of a size that does not divide a block, so the held
    // part of a block is used on every call.
    bytes_t const run(1000, 'a');
    // Every entry points at the same run, so 1000 bytes of storage stand for a message of 1000 *
    // 1000. Since 1000 = 7 * 128 + 104, the place in the block where a part starts moves by 104
    // each time and is back at 0 after 16 parts.
    std::uint8_t const * parts[1000];
    std::size_t sizes[1000];
    for (int k = 0; k < 1000; ++k) {
        parts[k] = run.data();
        sizes[k] = run.size();
    }
    std::uint8_t d[sha512bytes];
    sha512(parts, sizes, 1000, d);
    EXPECT_EQ(hexof(d, sizeof d),
              "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c"
              "2c49aa2e4eadb217ad8cc09b");
}

TEST(Sha512, LengthsAroundTheBlockAndItsPadding) {
    // 111 bytes leave room for the length in the last block, 112 do not.
    struct {
        // The padding adds one marker byte and a length of 16: 111 + 1 + 16 = 128 just fills a
        // block, 112 needs a second one. 239 and 240 are the same pair one block later, and 127 to
        // 129 step over the block edge itself.
        std::size_t size;
        char const * digest;
    } const cases[] = {
        {111,
         "ec620bb5ff3b0c4643661282c310c2374dbedb721ba158a876494c4565674f010ff9b0a8c64fe2a5dbf4550e41a791db93619a638ce7f"
         "8"
         "24b01c3241b73e4844"},
        {112,
         "c763f0bfc2cfb32c3b2d59070652694880428fa0ebf0899f5e60816f959a3d3b4b529fd820a47aca30e5406ac837ee81dae025ef2163a"
         "4"
         "b6684298d266f7c348"},
        {127,
         "781f0d416a3451f01045d2eb0c305f9a7b706f85826a684189d9b37e2f4cd6b40fde9d879a70365af6e80f2de185e7d302504a7bd86c3"
         "6"
         "1af01f4ef8ff224101"},
        {128,
         "595a6b0d27fb964965f136a53311ab8e508011d7da0be47769999fb183998c0eaa8e6ffd733dc1b549d84e2436f5d5fb582eaa419a8ac"
         "b"
         "75d701022da35e329d"},
        {129,
         "fab30878d815e349ae2aa5dfc5616071bab49390a569e5f09697e69ad78ff84cecb54ba457aa0ca83f5b9758f7dd4024f61316b0b2517"
         "d"
         "bbe3dd0291de002372"},
        {239,
         "b82d5327cbae93fc5bdac898ef43c8b150d10d0721222eca2b7a1b90a949c0a7eafe6c0b664f921629e432dff73fb935eca5cdf207b31"
         "f"
         "832dbb7138b3269814"},
        {240,
         "8550e7918c7940707ee6be472ed651a331d2ddf096afacd7746bbaf9529b2111299685899a3a4d713ac229996a7da8e648078c96b69c8"
         "c"
         "297393e840dc9330b6"},
    };
    for (auto const & c : cases) EXPECT_EQ(digestof(counting(c.size)), c.digest) << c.size << " bytes";
}

TEST(Sha512, PartsHashAsTheirConcatenation) {
    bytes_t const whole = counting(300);
    std::string const expected = digestof(whole);
    // Every split into three, empty parts included, around the block edges.
    for (std::size_t a : {0, 1, 111, 127, 128, 129, 256, 300}) {
        // The last b takes all that a leaves, which makes the third part empty.
        for (std::size_t b : {std::size_t(0), std::size_t(1), std::size_t(128), whole.size() - a}) {
            // Keeps the third pointer inside the vector and the third size from wrapping below
            // zero: 256 + 128 = 384 would pass the 300 bytes.
            if (a + b > whole.size()) continue;
            std::uint8_t const * parts[] = {whole.data(), whole.data() + a, whole.data() + a + b};
            std::size_t const sizes[] = {a, b, whole.size() - a - b};
            std::uint8_t d[sha512bytes];
            sha512(parts, sizes, 3, d);
            EXPECT_EQ(hexof(d, sizeof d), expected) << a << " + " << b;
        }
    }
}

TEST(Sha512, NoPartsIsTheEmptyMessage) {
    std::uint8_t d[sha512bytes];
    // With a count of 0 there is no entry to read, so both arrays may be null.
    sha512(nullptr, nullptr, 0, d);
    EXPECT_EQ(hexof(d, sizeof d), digestof({}));
}
