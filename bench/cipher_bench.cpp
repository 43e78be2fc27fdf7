// The stream cipher on packets of 16 bytes to 64 KiB, each enciphered with
// a fresh key stream as every caller does, against RC4 as a plain byte loop
// over a 256-byte state copied from the key schedule for each packet. The
// ratio of the two speeds is printed for each size after the runs.
#include <cstring>
#include <string>
#include <vector>

#include "adt/containers/adtcip.h"
#include "adt/types/adtpkt.h"
#include "benchmain.h"

namespace {

using namespace kvn;

constexpr std::int64_t sizes[] = {16, 64, 256, 1024, 4096, 65536};
// About a mebibyte of packets per iteration at every size.
constexpr std::int64_t perrun = 1 << 20;

char const key[] = "bench key";

void library(benchmark::State & state) {
    std::uint32_t const n = std::uint32_t(state.range(0));
    cipher_t c(strhdl_t::init(key, 1, 0));
    packetbuf_t pb(n);
    std::int64_t const packets = perrun / n;
    for (auto _ : state) {
        for (std::int64_t k = 0; k < packets; ++k) c.encrypt(pb, false);
        benchmark::DoNotOptimize(pb.gethdl());
    }
    state.SetBytesProcessed(state.iterations() * packets * n);
}

void byteloop(benchmark::State & state) {
    std::size_t const n = std::size_t(state.range(0));
    unsigned char keyed[256];
    for (int k = 0; k < 256; ++k) keyed[k] = static_cast<unsigned char>(k);
    std::size_t const keylen = std::strlen(key);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + keyed[i] + static_cast<unsigned char>(key[std::size_t(i) % keylen])) & 0xFF;
        std::swap(keyed[i], keyed[j]);
    }
    std::vector<unsigned char> packet(n);
    std::int64_t const packets = perrun / std::int64_t(n);
    for (auto _ : state) {
        for (std::int64_t k = 0; k < packets; ++k) {
            unsigned char s[256];
            std::memcpy(s, keyed, sizeof s);
            unsigned i = 0, j = 0;
            for (unsigned char & b : packet) {
                i = (i + 1) & 0xFF;
                j = (j + s[i]) & 0xFF;
                std::swap(s[i], s[j]);
                b ^= s[(s[i] + s[j]) & 0xFF];
            }
        }
        benchmark::DoNotOptimize(packet.data());
    }
    state.SetBytesProcessed(state.iterations() * packets * std::int64_t(n));
}

void sizesof(benchmark::internal::Benchmark * b) {
    for (std::int64_t n : sizes) b->Arg(n);
}

BENCHMARK(library)->Apply(sizesof);
BENCHMARK(byteloop)->Apply(sizesof);

// The library's speed over the byte loop's, at each size.
int const speeds = [] {
    for (std::int64_t n : sizes) {
        std::string const size = std::to_string(n);
        kvnbench::ratio_t::add("cipher, " + size + " bytes", "library/" + size, "byteloop/" + size, "bytes_per_second");
    }
    return 0;
}();

}  // namespace

KVN_BENCH_MAIN()
