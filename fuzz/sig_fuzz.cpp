// Checking signatures from outside: the input is a public key (32 bytes), a
// signature (64 bytes) and the message (the rest), any of them short or
// malformed. The check must answer without a crash; and a signature the
// harness makes over the same message with a key of its own (its seed the
// input's first 32 bytes) must verify, and must not verify the message with
// one bit changed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "adt/containers/adtsig.h"
#include "fuzzkit.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::size_t headbytes = sigkeybytes + sigbytes;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > (1u << 16)) return 0;
    // The key and signature as given, their sizes cut where the input ends.
    std::size_t const keysize = size < sigkeybytes ? size : sigkeybytes;
    std::size_t const sigsize = size < sigkeybytes ? 0 : (size < headbytes ? size - sigkeybytes : sigbytes);
    std::uint8_t const * message = size > headbytes ? data + headbytes : nullptr;
    std::size_t const messagesize = size > headbytes ? size - headbytes : 0;
    (void)sigverify(data, keysize, data + keysize, sigsize, message, messagesize);

    std::uint8_t seed[sigseedbytes] = {};
    std::memcpy(seed, data, keysize);
    std::uint8_t key[sigkeybytes], sig[sigbytes];
    sigpublickey(seed, key);
    sigsign(seed, message, messagesize, sig);
    if (!sigverify(key, sizeof key, sig, sizeof sig, message, messagesize))
        finding("a signature made with the harness's own key did not verify");
    if (messagesize > 0) {
        bytes_t changed(message, message + messagesize);
        changed[changed.size() / 2] ^= 0x10;
        if (sigverify(key, sizeof key, sig, sizeof sig, changed.data(), changed.size()))
            finding("a signature verified a changed message");
    }
    return 0;
}

// A valid triple (a published key, signature and its one-byte message), the
// same with S raised past the group order, and inputs cut inside the key
// and the signature.
std::vector<bytes_t> kvnfuzz::seeds() {
    auto hex = [](char const * h) {
        bytes_t b;
        for (; h[0] != 0 && h[1] != 0; h += 2) {
            auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
            b.push_back(static_cast<unsigned char>(digit(h[0]) * 16 + digit(h[1])));
        }
        return b;
    };
    bytes_t const valid =
        hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"
            "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
            "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"
            "72");
    bytes_t high = valid;
    high[headbytes - 1] = 0xff;
    return {valid, high, bytes_t(valid.begin(), valid.begin() + 20), bytes_t(valid.begin(), valid.begin() + 70)};
}
