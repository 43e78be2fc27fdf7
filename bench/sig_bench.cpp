// Ed25519 signing and verification of a 256-byte message, and SHA-512 over
// 64 KiB, against the system's libcrypto (OpenSSL's EVP interface). The
// ratios printed after the runs are the library's real time per operation
// over libcrypto's, and for SHA-512 libcrypto's speed over the library's.
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "adt/containers/adtsha.h"
#include "adt/containers/adtsig.h"
#include "benchmain.h"

namespace {

using namespace kvn;

// Byte k is (k * 31 + 7) mod 256, so the data starts 7, 38, 69 and wraps at k = 9, where 286
// becomes 30. As 31 is odd, each run of 256 bytes holds every value once, and the same bytes come
// out in every run.
std::vector<std::uint8_t> pattern(std::size_t n) {
    std::vector<std::uint8_t> b(n);
    for (std::size_t k = 0; k < n; ++k) b[k] = std::uint8_t(k * 31 + 7);
    return b;
}

// EVP takes an Ed25519 seed as the raw private key, so both libraries sign the same message with
// the same key.
std::vector<std::uint8_t> const seed = pattern(sigseedbytes);
std::vector<std::uint8_t> const message = pattern(256);
std::vector<std::uint8_t> const block = pattern(65536);

// The key is made on the first call and kept in a static, so later calls inside the timed loops
// only return the pointer. Without a key the peer figures would time failing calls, hence the
// abort.
EVP_PKEY * peerkey() {
    static EVP_PKEY * const key = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size());
    if (key == nullptr) {
        std::fprintf(stderr, "libcrypto made no Ed25519 key\n");
        std::abort();
    }
    return key;
}

void librarysign(benchmark::State & state) {
    std::uint8_t sig[sigbytes];
    for (auto _ : state) {
        sigsign(seed.data(), message.data(), message.size(), sig);
        benchmark::DoNotOptimize(sig);
    }
}

// The public key and the signature are made once, ahead of the loop, so that only sigverify is
// timed. Checking each result keeps a fast refusal from passing as a fast verification.
void libraryverify(benchmark::State & state) {
    std::uint8_t key[sigkeybytes], sig[sigbytes];
    sigpublickey(seed.data(), key);
    sigsign(seed.data(), message.data(), message.size(), sig);
    for (auto _ : state) {
        bool const ok = sigverify(key, sizeof key, sig, sizeof sig, message.data(), message.size());
        if (!ok) state.SkipWithError("the library refused its own signature");
        benchmark::DoNotOptimize(ok);
    }
}

void librarysha(benchmark::State & state) {
    std::uint8_t d[sha512bytes];
    for (auto _ : state) {
        sha512(block.data(), block.size(), d);
        benchmark::DoNotOptimize(d);
    }
    // This yields the bytes_per_second counter that the sha512 ratio reads; peersha has to set it
    // too.
    state.SetBytesProcessed(state.iterations() * std::int64_t(block.size()));
}

void peersign(benchmark::State & state) {
    std::uint8_t sig[sigbytes];
    EVP_MD_CTX * ctx = EVP_MD_CTX_new();
    for (auto _ : state) {
        // EVP_DigestSign reads n as the room in sig and writes the signature's length back, so it
        // is set afresh in each pass.
        std::size_t n = sizeof sig;
        // The digest argument stays null because Ed25519 does its own hashing. The context is
        // initialised again for each signature, and that cost is part of the time measured.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, peerkey());
        EVP_DigestSign(ctx, sig, &n, message.data(), message.size());
        benchmark::DoNotOptimize(sig);
    }
    EVP_MD_CTX_free(ctx);
}

void peerverify(benchmark::State & state) {
    std::uint8_t sig[sigbytes];
    std::size_t n = sizeof sig;
    EVP_MD_CTX * ctx = EVP_MD_CTX_new();
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, peerkey());
    EVP_DigestSign(ctx, sig, &n, message.data(), message.size());
    for (auto _ : state) {
        EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, peerkey());
        // EVP_DigestVerify returns 1 for a match, 0 for a mismatch and possibly a negative value
        // for other errors, so the test is against 1 and not for non-zero.
        int const ok = EVP_DigestVerify(ctx, sig, n, message.data(), message.size());
        if (ok != 1) state.SkipWithError("libcrypto refused its own signature");
        benchmark::DoNotOptimize(ok);
    }
    EVP_MD_CTX_free(ctx);
}

void peersha(benchmark::State & state) {
    std::uint8_t d[sha512bytes];
    for (auto _ : state) {
        unsigned int n = 0;
        EVP_Digest(block.data(), block.size(), d, &n, EVP_sha512(), nullptr);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(block.size()));
}

BENCHMARK(librarysign);
BENCHMARK(peersign);
BENCHMARK(libraryverify);
BENCHMARK(peerverify);
BENCHMARK(librarysha);
BENCHMARK(peersha);

// The second and third arguments must equal the names under which the functions are registered
// above.
kvnbench::ratio_t const signing("sign, 256 bytes", "librarysign", "peersign");
kvnbench::ratio_t const verifying("verify, 256 bytes", "libraryverify", "peerverify");
kvnbench::ratio_t const hashing("sha512, 64 KiB", "librarysha", "peersha", "bytes_per_second");

}  // namespace

KVN_BENCH_MAIN()
