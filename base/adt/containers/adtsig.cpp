// Ed25519 as RFC 8032 gives it, over the twisted Edwards curve
// -x^2 + y^2 = 1 + d x^2 y^2 modulo p = 2^255 - 19, with SHA-512 as the
// hash. Field elements are ten signed limbs of 26 and 25 bits in turn; the
// point arithmetic is the unified addition in extended coordinates. The
// products of the base point, the only ones with secret scalars, pick
// precomputed multiples by conditional moves over whole table rows, so that
// no branch and no memory address depends on the scalar; verification's
// products, of public scalars, double and add by the bits.
#include "adt/containers/adtsig.h"

#include <cassert>
#include <cstring>

#include "adt/containers/adtsha.h"

namespace kvn {

namespace {

// ---- The field modulo p ----------------------------------------------------

constexpr int limbs = 10;

// Limb i holds the bits from 26*ceil(i/2) + 25*floor(i/2) on: even limbs 26
// bits wide, odd ones 25, 255 bits in all.
constexpr int limbwidth(int i) noexcept { return (i & 1) != 0 ? 25 : 26; }
constexpr int limbstart(int i) noexcept { return 26 * ((i + 1) / 2) + 25 * (i / 2); }

struct fe_t {
    std::int64_t v[limbs];
};

fe_t fesmall(std::int64_t n) noexcept {
    fe_t r = {};
    r.v[0] = n;
    return r;
}

// Carries from each limb into the next, the last one's times 19 into the
// first (2^255 is 19 modulo p). With round set a limb keeps a signed
// remainder of about half its width; without it the remainder is in
// [0, 2^width).
void fecarry(fe_t & h, bool round) noexcept {
    for (int i = 0; i < limbs; ++i) {
        int const w = limbwidth(i);
        std::int64_t const c = (h.v[i] + (round ? std::int64_t(1) << (w - 1) : 0)) >> w;
        h.v[i] -= c * (std::int64_t(1) << w);
        if (i + 1 < limbs) {
            h.v[i + 1] += c;
        } else {
            h.v[0] += 19 * c;
        }
    }
    std::int64_t const c = (h.v[0] + (round ? std::int64_t(1) << 25 : 0)) >> 26;
    h.v[0] -= c * (std::int64_t(1) << 26);
    h.v[1] += c;
}

fe_t feadd(fe_t const & f, fe_t const & g) noexcept {
    fe_t h;
    for (int i = 0; i < limbs; ++i) h.v[i] = f.v[i] + g.v[i];
    fecarry(h, true);
    return h;
}

fe_t fesub(fe_t const & f, fe_t const & g) noexcept {
    fe_t h;
    for (int i = 0; i < limbs; ++i) h.v[i] = f.v[i] - g.v[i];
    fecarry(h, true);
    return h;
}

fe_t feneg(fe_t const & f) noexcept { return fesub(fesmall(0), f); }

// Limbs of the factors stay within about 2^26 in size, so each term of a
// product limb is below 2^53 and the sum of a limb, the wrapped part times
// 19 included, below 2^61.
fe_t femul(fe_t const & f, fe_t const & g) noexcept {
    std::int64_t t[2 * limbs - 1] = {};
    for (int i = 0; i < limbs; ++i) {
        // Two odd limbs start half a bit late each: their product sits a bit
        // above the limb it lands in.
        std::int64_t const even = f.v[i];
        std::int64_t const odd = (i & 1) != 0 ? 2 * f.v[i] : f.v[i];
        for (int j = 0; j < limbs; j += 2) {
            t[i + j] += even * g.v[j];
            t[i + j + 1] += odd * g.v[j + 1];
        }
    }
    fe_t h;
    for (int k = 0; k < limbs - 1; ++k) h.v[k] = t[k] + 19 * t[k + limbs];
    h.v[limbs - 1] = t[limbs - 1];
    fecarry(h, true);
    return h;
}

fe_t fesq(fe_t const & f) noexcept { return femul(f, f); }

// f to the power of the 256-bit little-endian exponent. The exponents are
// constants, so the steps taken say nothing of f.
fe_t fepow(fe_t const & f, std::uint8_t const (&e)[32]) noexcept {
    fe_t r = fesmall(1);
    for (int bit = 255; bit >= 0; --bit) {
        r = fesq(r);
        if (((e[bit / 8] >> (bit % 8)) & 1) != 0) r = femul(r, f);
    }
    return r;
}

// p - 2, the exponent of the inverse.
constexpr std::uint8_t invertpower[32] = {0xeb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                          0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
// (p - 5) / 8, the exponent of the square root's candidate.
constexpr std::uint8_t rootpower[32] = {0xfd, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x0f};
// (p - 1) / 4: 2 to this power is a square root of -1.
constexpr std::uint8_t minusonepower[32] = {0xfb, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                            0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x1f};

fe_t feinvert(fe_t const & f) noexcept { return fepow(f, invertpower); }

// The 32 little-endian bytes of f reduced to [0, p).
void fetobytes(fe_t f, std::uint8_t * s) noexcept {
    // Non-negative limbs within their widths; each pass folds the carry out
    // of the top limb back in, and a fold of a carry of one moves no more
    // than 19 from a boundary, so the third pass leaves nothing to fold.
    for (int pass = 0; pass < 4; ++pass) fecarry(f, false);
    // q is 1 when f is p or more: f + 19 then reaches 2^255.
    std::int64_t q = (f.v[0] + 19) >> 26;
    for (int i = 1; i < limbs; ++i) q = (f.v[i] + q) >> limbwidth(i);
    f.v[0] += 19 * q;
    for (int i = 0; i + 1 < limbs; ++i) {
        f.v[i + 1] += f.v[i] >> limbwidth(i);
        f.v[i] &= (std::int64_t(1) << limbwidth(i)) - 1;
    }
    f.v[limbs - 1] &= (std::int64_t(1) << 25) - 1;
    std::uint64_t acc = 0;
    int held = 0;
    int out = 0;
    for (int i = 0; i < limbs; ++i) {
        acc |= std::uint64_t(f.v[i]) << held;
        held += limbwidth(i);
        for (; held >= 8; held -= 8, acc >>= 8) s[out++] = std::uint8_t(acc);
    }
    assert(out == 31 && held == 7);
    s[out] = std::uint8_t(acc);
}

// The field element of the low 255 bits of 32 little-endian bytes (the top
// bit is left out; it may be at or above p).
fe_t fefrombytes(std::uint8_t const * s) noexcept {
    fe_t h;
    for (int i = 0; i < limbs; ++i) {
        int const start = limbstart(i);
        std::uint64_t word = 0;
        for (int k = 0; k < 8 && start / 8 + k < 32; ++k) word |= std::uint64_t(s[start / 8 + k]) << (8 * k);
        h.v[i] = std::int64_t((word >> (start % 8)) & ((std::uint64_t(1) << limbwidth(i)) - 1));
    }
    return h;
}

bool feequal(fe_t const & f, fe_t const & g) noexcept {
    std::uint8_t a[32], b[32];
    fetobytes(f, a);
    fetobytes(g, b);
    return std::memcmp(a, b, 32) == 0;
}

int feparity(fe_t const & f) noexcept {
    std::uint8_t s[32];
    fetobytes(f, s);
    return s[0] & 1;
}

// ---- Points of the curve ------------------------------------------------------

// Extended coordinates: x = X/Z, y = Y/Z, x*y = T/Z.
struct point_t {
    fe_t x, y, z, t;
};

struct curve_t {
    fe_t d2;      // 2d
    fe_t d;       // -121665/121666
    fe_t sqrtm1;  // a square root of -1
    point_t base;
};

curve_t const & curve() noexcept;

point_t neutral() noexcept { return {fesmall(0), fesmall(1), fesmall(1), fesmall(0)}; }

// The unified addition, right for doubling and for the neutral point too.
point_t pointadd(point_t const & p, point_t const & q) noexcept {
    fe_t const a = femul(fesub(p.y, p.x), fesub(q.y, q.x));
    fe_t const b = femul(feadd(p.y, p.x), feadd(q.y, q.x));
    fe_t const c = femul(femul(p.t, q.t), curve().d2);
    fe_t const zz = femul(p.z, q.z);
    fe_t const d = feadd(zz, zz);
    fe_t const e = fesub(b, a);
    fe_t const f = fesub(d, c);
    fe_t const g = feadd(d, c);
    fe_t const h = feadd(b, a);
    return {femul(e, f), femul(g, h), femul(f, g), femul(e, h)};
}

// Doubling with four squares, cheaper than the addition of a point to
// itself.
point_t pointdouble(point_t const & p) noexcept {
    fe_t const a = fesq(p.x);
    fe_t const b = fesq(p.y);
    fe_t const zz = fesq(p.z);
    fe_t const c = feadd(zz, zz);
    fe_t const h = feadd(a, b);
    fe_t const e = fesub(h, fesq(feadd(p.x, p.y)));
    fe_t const g = fesub(a, b);
    fe_t const f = feadd(c, g);
    return {femul(e, f), femul(g, h), femul(f, g), femul(e, h)};
}

// f becomes g when bit is 1, the same work either way.
void femove(fe_t & f, fe_t const & g, std::int64_t bit) noexcept {
    std::int64_t const mask = -bit;
    for (int i = 0; i < limbs; ++i) f.v[i] ^= mask & (f.v[i] ^ g.v[i]);
}

void pointmove(point_t & p, point_t const & q, std::int64_t bit) noexcept {
    femove(p.x, q.x, bit);
    femove(p.y, q.y, bit);
    femove(p.z, q.z, bit);
    femove(p.t, q.t, bit);
}

// The multiples (j + 1) * 256^i * B for i < 32 and j < 8, from which a
// product of the base point picks one per pair of digits.
struct basetable_t {
    point_t p[32][8];

    basetable_t() noexcept {
        point_t row = curve().base;
        for (int i = 0; i < 32; ++i) {
            p[i][0] = row;
            for (int j = 1; j < 8; ++j) p[i][j] = pointadd(p[i][j - 1], row);
            for (int k = 0; k < 8; ++k) row = pointdouble(row);
        }
    }
};

basetable_t const & basetable() noexcept {
    static basetable_t const t;
    return t;
}

// digit * 256^i * B for a digit from -8 to 8: every entry of the row is
// looked at, and the sign taken by a conditional move.
point_t basepick(int i, std::int32_t digit) noexcept {
    std::uint32_t const negative = std::uint32_t(digit) >> 31;
    std::uint32_t const size = std::uint32_t(digit) - ((0u - negative) & (2u * std::uint32_t(digit)));
    point_t r = neutral();
    for (std::uint32_t j = 0; j < 8; ++j) {
        std::uint32_t const diff = size ^ (j + 1);
        pointmove(r, basetable().p[i][j], std::int64_t(((diff - 1) >> 31) & 1));
    }
    point_t const minus = {feneg(r.x), r.y, r.z, feneg(r.t)};
    pointmove(r, minus, std::int64_t(negative));
    return r;
}

// s times B for a scalar below 2^255, in constant time: s in 64 signed
// digits of 4 bits (-8 to 8), the odd ones summed and multiplied by 16,
// then the even ones added.
point_t basemul(std::uint8_t const * s) noexcept {
    std::int32_t e[64];
    for (int i = 0; i < 32; ++i) {
        e[2 * i] = s[i] & 15;
        e[2 * i + 1] = s[i] >> 4;
    }
    std::int32_t carry = 0;
    for (int i = 0; i < 63; ++i) {
        e[i] += carry;
        carry = (e[i] + 8) >> 4;
        e[i] -= carry * 16;
    }
    e[63] += carry;
    point_t h = neutral();
    for (int i = 1; i < 64; i += 2) h = pointadd(h, basepick(i / 2, e[i]));
    for (int k = 0; k < 4; ++k) h = pointdouble(h);
    for (int i = 0; i < 64; i += 2) h = pointadd(h, basepick(i / 2, e[i]));
    return h;
}

// s1 times p1 plus s2 times p2, both scalars public: one doubling a bit and
// an addition where either bit is set, so the time depends on the scalars.
// Verification alone uses it.
point_t pointmul2(point_t const & p1, std::uint8_t const * s1, point_t const & p2, std::uint8_t const * s2) noexcept {
    point_t const both = pointadd(p1, p2);
    point_t r = neutral();
    for (int i = 255; i >= 0; --i) {
        r = pointdouble(r);
        int const b1 = (s1[i / 8] >> (i % 8)) & 1;
        int const b2 = (s2[i / 8] >> (i % 8)) & 1;
        if (b1 != 0 && b2 != 0) {
            r = pointadd(r, both);
        } else if (b1 != 0) {
            r = pointadd(r, p1);
        } else if (b2 != 0) {
            r = pointadd(r, p2);
        }
    }
    return r;
}

void pointencode(point_t const & p, std::uint8_t * s) noexcept {
    fe_t const zi = feinvert(p.z);
    fe_t const x = femul(p.x, zi);
    fe_t const y = femul(p.y, zi);
    fetobytes(y, s);
    s[31] ^= std::uint8_t(feparity(x) << 7);
}

// The point of a 32-byte encoding, or false when the bytes are no canonical
// encoding of a point: y at or above p, no x for y, or x = 0 with the sign
// bit set.
bool pointdecode(std::uint8_t const * s, curve_t const & c, point_t & p) noexcept {
    fe_t const y = fefrombytes(s);
    std::uint8_t back[32];
    fetobytes(y, back);
    back[31] |= s[31] & 0x80;
    if (std::memcmp(back, s, 32) != 0) return false;
    int const sign = s[31] >> 7;
    fe_t const y2 = fesq(y);
    fe_t const u = fesub(y2, fesmall(1));
    fe_t const v = feadd(femul(c.d, y2), fesmall(1));
    fe_t const v3 = femul(fesq(v), v);
    fe_t const v7 = femul(fesq(v3), v);
    fe_t x = femul(femul(u, v3), fepow(femul(u, v7), rootpower));
    fe_t const vx2 = femul(v, fesq(x));
    if (!feequal(vx2, u)) {
        if (!feequal(vx2, feneg(u))) return false;
        x = femul(x, c.sqrtm1);
    }
    if (feequal(x, fesmall(0)) && sign == 1) return false;
    if (feparity(x) != sign) x = feneg(x);
    p = {x, y, fesmall(1), femul(x, y)};
    return true;
}

curve_t makecurve() noexcept {
    curve_t c;
    c.d = femul(feneg(fesmall(121665)), feinvert(fesmall(121666)));
    c.d2 = feadd(c.d, c.d);
    c.sqrtm1 = fepow(fesmall(2), minusonepower);
    // The base point: y = 4/5 and x even.
    std::uint8_t b[32];
    std::memset(b, 0x66, sizeof b);
    b[0] = 0x58;
    bool const ok = pointdecode(b, c, c.base);
    assert(ok);
    (void)ok;
    return c;
}

curve_t const & curve() noexcept {
    static curve_t const c = makecurve();
    return c;
}

// ---- Scalars modulo the group order L = 2^252 + 27742317777372353535851937790883648493

constexpr std::int64_t order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                    0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};

// Reduces the 64 byte-sized digits of x (each may hold more than a byte
// while a product is formed) modulo L into 32 bytes. Every step runs for
// every input, whatever the digits.
void reduceorder(std::int64_t (&x)[64], std::uint8_t * r) noexcept {
    // Each digit from the top down: 256^i is 2^252 * 16 * 256^(i-32), and
    // 2^252 = -(L - 2^252) modulo L.
    for (int i = 63; i >= 32; --i) {
        std::int64_t carry = 0;
        int j = i - 32;
        for (; j < i - 12; ++j) {
            x[j] += carry - 16 * x[i] * order[j - (i - 32)];
            carry = (x[j] + 128) >> 8;
            x[j] -= carry * 256;
        }
        x[j] += carry;
        x[i] = 0;
    }
    std::int64_t carry = 0;
    for (int j = 0; j < 32; ++j) {
        x[j] += carry - (x[31] >> 4) * order[j];
        carry = x[j] >> 8;
        x[j] &= 255;
    }
    for (int j = 0; j < 32; ++j) x[j] -= carry * order[j];
    for (int i = 0; i < 32; ++i) {
        if (i + 1 < 32) x[i + 1] += x[i] >> 8;
        r[i] = std::uint8_t(x[i] & 255);
    }
}

void reducedigest(std::uint8_t const * h, std::uint8_t * r) noexcept {
    std::int64_t x[64];
    for (int i = 0; i < 64; ++i) x[i] = h[i];
    reduceorder(x, r);
}

// True when the 32 little-endian bytes are below L.
bool beloworder(std::uint8_t const * s) noexcept {
    for (int i = 31; i >= 0; --i) {
        if (s[i] != order[i]) return s[i] < order[i];
    }
    return false;
}

// The secret scalar (the low half of the seed's digest, with the bits the
// algorithm fixes) and the prefix that keys the nonces (the high half).
struct expanded_t {
    std::uint8_t scalar[32];
    std::uint8_t prefix[32];
};

expanded_t expand(std::uint8_t const * seed) noexcept {
    std::uint8_t h[64];
    sha512(seed, sigseedbytes, h);
    expanded_t e;
    std::memcpy(e.scalar, h, 32);
    std::memcpy(e.prefix, h + 32, 32);
    e.scalar[0] &= 248;
    e.scalar[31] &= 127;
    e.scalar[31] |= 64;
    std::memset(h, 0, sizeof h);
    return e;
}

// The challenge: the digest of R, A and the message, modulo L.
void challenge(std::uint8_t const * r, std::uint8_t const * a, std::uint8_t const * message, std::size_t size,
               std::uint8_t * k) noexcept {
    std::uint8_t const * parts[] = {r, a, message};
    std::size_t const sizes[] = {32, 32, size};
    std::uint8_t h[64];
    sha512(parts, sizes, 3, h);
    reducedigest(h, k);
}

// The sizes and the range of S; the points are checked as they decode.
bool wellformed(std::uint8_t const * key, std::size_t keysize, std::uint8_t const * signature,
                std::size_t signaturesize) noexcept {
    return key != nullptr && signature != nullptr && keysize == sigkeybytes && signaturesize == sigbytes &&
           beloworder(signature + 32);
}

// [S]B = R + [k]A for the challenge k, checked as [S]B + [k](-A) encoding to
// R's bytes: R's encoding is canonical, so equal points have equal bytes.
// False when A or R is no canonical encoding of a point.
bool holds(std::uint8_t const * key, std::uint8_t const * signature, std::uint8_t const * k) noexcept {
    curve_t const & c = curve();
    point_t a, r;
    if (!pointdecode(key, c, a) || !pointdecode(signature, c, r)) return false;
    a.x = feneg(a.x);
    a.t = feneg(a.t);
    point_t const check = pointmul2(c.base, signature + 32, a, k);
    std::uint8_t back[32];
    pointencode(check, back);
    return std::memcmp(back, signature, 32) == 0;
}

// Clears a secret so that the compiler cannot leave it out as a dead store.
void wipe(void * p, std::size_t n) noexcept {
    auto * volatile q = static_cast<std::uint8_t *>(p);
    for (std::size_t i = 0; i < n; ++i) q[i] = 0;
}

}  // namespace

void sigpublickey(std::uint8_t const * seed, std::uint8_t * key) noexcept {
    expanded_t e = expand(seed);
    pointencode(basemul(e.scalar), key);
    wipe(&e, sizeof e);
}

void sigsign(std::uint8_t const * seed, std::uint8_t const * message, std::size_t size,
             std::uint8_t * signature) noexcept {
    assert(message != nullptr || size == 0);
    expanded_t e = expand(seed);
    std::uint8_t key[32];
    pointencode(basemul(e.scalar), key);

    std::uint8_t const * parts[] = {e.prefix, message};
    std::size_t const sizes[] = {32, size};
    std::uint8_t h[64];
    sha512(parts, sizes, 2, h);
    std::uint8_t r[32];
    reducedigest(h, r);
    pointencode(basemul(r), signature);

    std::uint8_t k[32];
    challenge(signature, key, message, size, k);
    std::int64_t x[64] = {};
    for (int i = 0; i < 32; ++i) x[i] = r[i];
    for (int i = 0; i < 32; ++i) {
        for (int j = 0; j < 32; ++j) x[i + j] += std::int64_t(k[i]) * e.scalar[j];
    }
    reduceorder(x, signature + 32);
    wipe(&e, sizeof e);
    wipe(h, sizeof h);
    wipe(r, sizeof r);
    wipe(x, sizeof x);
}

bool sigverify(std::uint8_t const * key, std::size_t keysize, std::uint8_t const * signature, std::size_t signaturesize,
               std::uint8_t const * message, std::size_t size) noexcept {
    assert(message != nullptr || size == 0);
    if (!wellformed(key, keysize, signature, signaturesize)) return false;
    std::uint8_t k[32];
    challenge(signature, key, message, size, k);
    return holds(key, signature, k);
}

bool sigverify(std::uint8_t const * key, std::size_t keysize, std::uint8_t const * signature, std::size_t signaturesize,
               bytereader_t reader, void * context) {
    if (!wellformed(key, keysize, signature, signaturesize)) return false;
    std::uint8_t const * parts[] = {signature, key};
    std::size_t const sizes[] = {32, 32};
    std::uint8_t h[64];
    if (!sha512(parts, sizes, 2, reader, context, h)) return false;
    std::uint8_t k[32];
    reducedigest(h, k);
    return holds(key, signature, k);
}

}  // namespace kvn
