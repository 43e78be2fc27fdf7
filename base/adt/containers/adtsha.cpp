// SHA-512 as FIPS 180-4 gives it: 1024-bit blocks, eighty rounds over eight
// 64-bit words, the message padded with a one bit, zeros and its length in
// bits as a 128-bit number.
#include "adt/containers/adtsha.h"

#include <cassert>
#include <cstring>

namespace kvn {

namespace {

// Every sha512 overload runs a local hashrun_t: takeparts feeds the runs to take, which compresses
// whole blocks as they come and holds back the rest, and finish pads that rest and writes the
// chain out as the digest. The overload with a reader passes its chunks to the same run after the
// parts. The padding goes into the run's own block and chain, so finish is called once and no
// bytes may be taken after it.
constexpr std::uint64_t roundwords[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

constexpr std::uint64_t firstchain[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};

constexpr std::size_t blockbytes = 128;

// REQUIRES: n is 1 to 63; with 0 or 64 one of the shifts would be by the full width, which is
// undefined.
constexpr std::uint64_t rotr(std::uint64_t x, int n) noexcept { return (x >> n) | (x << (64 - n)); }

// Assembling the word by shifts gives the same value on hosts of either byte order and lets p have
// any alignment.
std::uint64_t loadbig(std::uint8_t const * p) noexcept {
    std::uint64_t x = 0;
    for (int k = 0; k < 8; ++k) x = (x << 8) | p[k];
    return x;
}

void storebig(std::uint64_t x, std::uint8_t * p) noexcept {
    for (int k = 7; k >= 0; --k) {
        p[k] = std::uint8_t(x);
        x >>= 8;
    }
}

// The running state of one digest: the chain, the bytes taken so far and
// the part of a block not yet compressed.
class hashrun_t {
public:
    hashrun_t() noexcept { std::memcpy(chain_, firstchain, sizeof chain_); }

    // Between calls held_ stays below blockbytes, as a full block is compressed at once. With 100
    // bytes held and 200 coming, 28 fill the block, 128 are compressed straight from data and 44
    // are held.
    void take(std::uint8_t const * data, std::size_t size) noexcept {
        total_ += size;
        if (held_ > 0) {
            std::size_t const n = size < blockbytes - held_ ? size : blockbytes - held_;
            std::memcpy(block_ + held_, data, n);
            held_ += n;
            data += n;
            size -= n;
            // Without this return the code below would set held_ to the 0 bytes left over and lose
            // the partial block.
            if (held_ < blockbytes) return;
            compress(block_);
            held_ = 0;
        }
        for (; size >= blockbytes; data += blockbytes, size -= blockbytes) compress(data);
        if (size > 0) std::memcpy(block_, data, size);
        held_ = size;
    }

    void finish(std::uint8_t * digest) noexcept {
        // The length in bits as 128 bits: a size_t count of bytes needs at
        // most its own width plus three bits.
        std::uint64_t const low = std::uint64_t(total_) << 3;
        // These are the three bits that the shift pushes out of low: 2^61 bytes give low 0 and
        // high 1.
        std::uint64_t const high = std::uint64_t(total_) >> 61;
        // There is room for this byte because take never leaves a full block behind.
        block_[held_++] = 0x80;
        // The last 16 bytes belong to the length. With 111 bytes held the marker makes 112 and the
        // length still fits; with 112 held it makes 113, so this block is closed with zeros and
        // the length goes into another.
        if (held_ > blockbytes - 16) {
            std::memset(block_ + held_, 0, blockbytes - held_);
            compress(block_);
            held_ = 0;
        }
        // block_ may still hold bytes of earlier data here, which would change the digest if not
        // cleared.
        std::memset(block_ + held_, 0, blockbytes - 16 - held_);
        storebig(high, block_ + blockbytes - 16);
        storebig(low, block_ + blockbytes - 8);
        compress(block_);
        for (int k = 0; k < 8; ++k) storebig(chain_[k], digest + 8 * k);
    }

private:
    void compress(std::uint8_t const * block) noexcept {
        std::uint64_t w[80];
        for (int t = 0; t < 16; ++t) w[t] = loadbig(block + 8 * t);
        // Each word needs ones up to 16 places back, so they are made in rising order; the
        // unsigned sums wrap modulo 2^64, as the algorithm requires.
        for (int t = 16; t < 80; ++t) {
            std::uint64_t const s0 = rotr(w[t - 15], 1) ^ rotr(w[t - 15], 8) ^ (w[t - 15] >> 7);
            std::uint64_t const s1 = rotr(w[t - 2], 19) ^ rotr(w[t - 2], 61) ^ (w[t - 2] >> 6);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint64_t a = chain_[0], b = chain_[1], c = chain_[2], d = chain_[3];
        std::uint64_t e = chain_[4], f = chain_[5], g = chain_[6], h = chain_[7];
        for (int t = 0; t < 80; ++t) {
            std::uint64_t const t1 =
                h + (rotr(e, 14) ^ rotr(e, 18) ^ rotr(e, 41)) + ((e & f) ^ (~e & g)) + roundwords[t] + w[t];
            std::uint64_t const t2 = (rotr(a, 28) ^ rotr(a, 34) ^ rotr(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
            // The words move down from h to a, so each is read before it is overwritten; e must
            // take the old d before d becomes c.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // The rounds' result is added to the old chain, not put in its place, so each block's
        // outcome depends on all blocks before it.
        chain_[0] += a;
        chain_[1] += b;
        chain_[2] += c;
        chain_[3] += d;
        chain_[4] += e;
        chain_[5] += f;
        chain_[6] += g;
        chain_[7] += h;
    }

    std::uint64_t chain_[8];
    std::uint8_t block_[blockbytes] = {};
    std::size_t held_ = 0;
    std::size_t total_ = 0;
};

void takeparts(hashrun_t & run, std::uint8_t const * const * parts, std::size_t const * sizes,
               std::size_t count) noexcept {
    for (std::size_t k = 0; k < count; ++k) {
        // REQUIRES: a run of bytes has an address.
        assert(parts[k] != nullptr || sizes[k] == 0);
        // An empty run may have a null address, which must not reach memcpy even with a size of 0.
        if (sizes[k] > 0) run.take(parts[k], sizes[k]);
    }
}

}  // namespace

void sha512(std::uint8_t const * data, std::size_t size, std::uint8_t * digest) noexcept {
    // The addresses of the two parameters serve as arrays of one element.
    sha512(&data, &size, 1, digest);
}

void sha512(std::uint8_t const * const * parts, std::size_t const * sizes, std::size_t count,
            std::uint8_t * digest) noexcept {
    hashrun_t run;
    takeparts(run, parts, sizes, count);
    run.finish(digest);
}

bool sha512(std::uint8_t const * const * parts, std::size_t const * sizes, std::size_t count, bytereader_t reader,
            void * context, std::uint8_t * digest) {
    hashrun_t run;
    takeparts(run, parts, sizes, count);
    // A whole number of blocks (8192 bytes), so full chunks taken while nothing is held are
    // compressed in place, without a copy through block_.
    std::uint8_t chunk[64 * blockbytes];
    for (;;) {
        std::size_t const n = reader(context, chunk, sizeof chunk);
        // A count above the buffer's size would make take read past chunk, so it counts as a
        // failure too. The digest is untouched, since only finish writes it.
        if (n == readfailed || n > sizeof chunk) return false;
        // Only 0 ends the input; a short read is taken as it is and the reader called again.
        if (n == 0) break;
        run.take(chunk, n);
    }
    run.finish(digest);
    return true;
}

}  // namespace kvn
