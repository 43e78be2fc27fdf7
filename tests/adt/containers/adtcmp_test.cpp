// The block compressor: each stage's own bytes, round trips of compress and
// decompress, and the refusal of data that does not decode or would expand
// past its limit.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "adt/types/adtbuf.h"
#include "bytekit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;

namespace {

// The protected stages, reached from a class built on buffers.
struct stages_t : buffer_t {
    using buffer_t::doari;
    using buffer_t::dobwt;
    using buffer_t::domtf;
    using buffer_t::dorle;
    using buffer_t::unari;
    using buffer_t::unbwt;
    using buffer_t::unmtf;
    using buffer_t::unrle;
};

buffer_t bufferof(bytes_t const & b) { return buffer_t(b.data(), std::uint32_t(b.size())); }
buffer_t bufferof(std::string const & s) { return buffer_t(s.data(), std::uint32_t(s.size())); }

bytes_t run(unsigned char b, std::size_t n) { return bytes_t(n, b); }
bytes_t cat(bytes_t a, bytes_t const & b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Deterministic bytes: a fixed-seed generator, so every run sees the same.
bytes_t randombytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 gen(seed);
    bytes_t b(n);
    for (auto & c : b) c = static_cast<unsigned char>(gen());
    return b;
}

// English prose, repeated to length n.
std::string text(std::size_t n) {
    static char const prose[] =
        "It was the best of times, it was the worst of times, it was the age of wisdom, it was the age of "
        "foolishness, it was the epoch of belief, it was the epoch of incredulity, it was the season of Light, "
        "it was the season of Darkness, it was the spring of hope, it was the winter of despair, we had "
        "everything before us, we had nothing before us, we were all going direct to Heaven, we were all going "
        "direct the other way.\n";
    std::string s;
    while (s.size() < n) s += prose;
    s.resize(n);
    return s;
}

// compress, then decompress with room for exactly the original length.
bool roundtrips(bytes_t const & data) {
    buffer_t b = bufferof(data);
    if (!b.compress()) return false;
    if (!data.empty() && !b.hasdata()) return false;
    if (!b.decompress(std::uint32_t(data.size()))) return false;
    return bytesof(b) == data;
}

// A compressed stream that decodes, stage by stage, to the given form of
// the transform.
buffer_t streamof(bytes_t const & bwtform) {
    buffer_t const form = bufferof(bwtform);
    buffer_t mtf, rle, ari;
    stages_t::domtf(form, mtf);
    stages_t::dorle(mtf, rle);
    stages_t::doari(rle, ari);
    return ari;
}

// The arithmetic coder as published, one bit at a time: the reference the
// stage's bytes are checked against.
class referenceari_t {
public:
    referenceari_t() {
        for (std::uint32_t c = 0; c < 256; ++c) {
            toindex_[c] = c + 1;
            tobyte_[c + 1] = static_cast<unsigned char>(c);
        }
        for (std::uint32_t i = 0; i <= 257; ++i) {
            freq_[i] = 1;
            cum_[i] = 257 - i;
        }
        freq_[0] = 0;
    }

    bytes_t encode(bytes_t const & in) {
        for (unsigned char b : in) {
            std::uint32_t const s = toindex_[b];
            encodesymbol(s);
            update(s);
        }
        encodesymbol(257);
        ++follow_;
        bitplusfollow(low_ >= 16384 ? 1 : 0);
        out_.push_back(static_cast<unsigned char>(buffer_ >> togo_));
        return out_;
    }

    // False when a fifteenth filler byte is needed.
    bool decode(bytes_t const & in, bytes_t & out) {
        in_ = &in;
        togo_ = 0;
        for (int i = 0; i < 16; ++i) {
            std::uint32_t bit;
            if (!inputbit(bit)) return false;
            value_ = 2 * value_ + bit;
        }
        for (;;) {
            std::uint32_t const range = high_ - low_ + 1;
            std::uint32_t const cum = ((value_ - low_ + 1) * cum_[0] - 1) / range;
            std::uint32_t s = 1;
            while (cum_[s] > cum) ++s;
            high_ = low_ + range * cum_[s - 1] / cum_[0] - 1;
            low_ = low_ + range * cum_[s] / cum_[0];
            for (;;) {
                if (high_ < 32768) {
                } else if (low_ >= 32768) {
                    value_ -= 32768, low_ -= 32768, high_ -= 32768;
                } else if (low_ >= 16384 && high_ < 49152) {
                    value_ -= 16384, low_ -= 16384, high_ -= 16384;
                } else {
                    break;
                }
                std::uint32_t bit;
                if (!inputbit(bit)) return false;
                low_ = 2 * low_, high_ = 2 * high_ + 1, value_ = 2 * value_ + bit;
            }
            if (s == 257) return true;
            out.push_back(tobyte_[s]);
            update(s);
        }
    }

private:
    void update(std::uint32_t s) {
        if (cum_[0] == 16383) {
            std::uint32_t c = 0;
            for (int i = 257; i >= 0; --i) {
                freq_[i] = (freq_[i] + 1) / 2;
                cum_[i] = c;
                c += freq_[i];
            }
        }
        std::uint32_t i = s;
        while (freq_[i] == freq_[i - 1]) --i;
        if (i < s) {
            unsigned char const bi = tobyte_[i], bs = tobyte_[s];
            tobyte_[i] = bs, tobyte_[s] = bi;
            toindex_[bi] = s, toindex_[bs] = i;
        }
        ++freq_[i];
        while (i > 0) ++cum_[--i];
    }
    void encodesymbol(std::uint32_t s) {
        std::uint32_t const range = high_ - low_ + 1;
        high_ = low_ + range * cum_[s - 1] / cum_[0] - 1;
        low_ = low_ + range * cum_[s] / cum_[0];
        for (;;) {
            if (high_ < 32768) {
                bitplusfollow(0);
            } else if (low_ >= 32768) {
                bitplusfollow(1);
                low_ -= 32768, high_ -= 32768;
            } else if (low_ >= 16384 && high_ < 49152) {
                ++follow_;
                low_ -= 16384, high_ -= 16384;
            } else {
                return;
            }
            low_ = 2 * low_, high_ = 2 * high_ + 1;
        }
    }
    void bitplusfollow(std::uint32_t bit) {
        outputbit(bit);
        for (; follow_ > 0; --follow_) outputbit(!bit);
    }
    void outputbit(std::uint32_t bit) {
        buffer_ = (buffer_ >> 1) | (bit ? 0x80 : 0);
        if (--togo_ == 0) {
            out_.push_back(static_cast<unsigned char>(buffer_));
            togo_ = 8;
        }
    }
    bool inputbit(std::uint32_t & bit) {
        if (togo_ == 0) {
            if (pos_ < in_->size()) {
                buffer_ = (*in_)[pos_++];
            } else {
                if (++fillers_ > 14) return false;
                buffer_ = (*in_)[0];
            }
            togo_ = 8;
        }
        bit = buffer_ & 1;
        buffer_ >>= 1;
        --togo_;
        return true;
    }

    std::uint32_t toindex_[256];
    unsigned char tobyte_[258];
    std::uint32_t freq_[258];
    std::uint32_t cum_[258];
    std::uint32_t low_ = 0, high_ = 65535, follow_ = 0, togo_ = 8, value_ = 0, fillers_ = 0;
    std::uint32_t buffer_ = 0;
    std::size_t pos_ = 0;
    bytes_t const * in_ = nullptr;
    bytes_t out_;
};
}  // namespace

// ---- the stages -----------------------------------------------------------

TEST(Compressor, RunLengthStageWritesCountsAfterTheSecondEqualByte) {
    struct row_t {
        bytes_t in;
        bytes_t out;
    };
    row_t const rows[] = {
        {{'a', 'a', 'b'}, {'a', 'a', 0, 'b'}},
        {{'a', 'a', 'a', 'b'}, {'a', 'a', 1, 'b'}},
        {{'a', 'a', 'b', 'b'}, {'a', 'a', 0, 'b', 'b', 0}},
        {{'a', 'b', 'a'}, {'a', 'b', 'a'}},
        {run('a', 2), {'a', 'a', 0}},
        {run('a', 256), {'a', 'a', 254}},
        {run('a', 257), {'a', 'a', 255, 0}},
        {run('a', 258), {'a', 'a', 255, 1}},
        {run('a', 512), {'a', 'a', 255, 255, 0}},
        {cat(run('a', 257), {'b'}), {'a', 'a', 255, 0, 'b'}},
        {{}, {}},
    };
    for (row_t const & r : rows) {
        buffer_t out;
        ASSERT_TRUE(stages_t::dorle(bufferof(r.in), out));
        EXPECT_EQ(r.out, bytesof(out)) << r.in.size();
        buffer_t back;
        ASSERT_TRUE(stages_t::unrle(out, back));
        EXPECT_EQ(r.in, bytesof(back)) << r.in.size();
    }
}

TEST(Compressor, RunLengthDecodingTakesAMissingCountAsZeroAndStopsAtItsLimit) {
    buffer_t out;
    ASSERT_TRUE(stages_t::unrle(bufferof(bytes_t{'a', 'a'}), out));
    EXPECT_EQ((bytes_t{'a', 'a'}), bytesof(out));
    ASSERT_TRUE(stages_t::unrle(bufferof(bytes_t{'a', 'a', 255}), out));
    EXPECT_EQ(run('a', 257), bytesof(out));

    bytes_t const runs{'x', 'x', 255, 255, 10};  // 2 + 255 + 255 + 10 bytes
    ASSERT_TRUE(stages_t::unrle(bufferof(runs), out, 522));
    EXPECT_EQ(522u, out.getsize());
    buffer_t kept = bufferof(bytes_t{1});
    EXPECT_FALSE(stages_t::unrle(bufferof(runs), kept, 521));
    EXPECT_EQ(bytes_t{1}, bytesof(kept));
}

TEST(Compressor, TransformOfOneByteIsThePlaceholderTheByteAndTwoRows) {
    for (unsigned v : {0u, 0x3Fu, 0x41u, 0xFFu}) {
        buffer_t b = bufferof(bytes_t{static_cast<unsigned char>(v)});
        ASSERT_TRUE(stages_t::dobwt(b));
        EXPECT_EQ((bytes_t{'?', static_cast<unsigned char>(v), 0, 0, 0, 0, 0, 0, 0, 1}), bytesof(b)) << v;
        ASSERT_TRUE(stages_t::unbwt(b));
        EXPECT_EQ(bytes_t{static_cast<unsigned char>(v)}, bytesof(b));
    }
}

TEST(Compressor, TransformSortsTheSuffixesWithTheEndSymbolAboveEveryByte) {
    struct row_t {
        std::string in;
        bytes_t out;
    };
    row_t const rows[] = {
        // Suffixes "ab$", "b$", "$".
        {"ab", {'?', 'a', 'b', 0, 0, 0, 0, 0, 0, 0, 1}},
        // "a$" sorts before "ba$", and "$" last.
        {"ba", {'b', '?', 'a', 0, 0, 0, 1, 0, 0, 0, 0}},
        // "aaa$" < "aa$" < "a$" < "$": the end symbol is the greatest.
        {"aaa", {'?', 'a', 'a', 'a', 0, 0, 0, 0, 0, 0, 0, 1}},
        // "a$" < "ba$" < "$".
        {"ba", {'b', '?', 'a', 0, 0, 0, 1, 0, 0, 0, 0}},
    };
    for (row_t const & r : rows) {
        buffer_t b = bufferof(r.in);
        ASSERT_TRUE(stages_t::dobwt(b));
        EXPECT_EQ(r.out, bytesof(b)) << r.in;
        ASSERT_TRUE(stages_t::unbwt(b));
        EXPECT_EQ(r.in, std::string(reinterpret_cast<char const *>(b.gethdl()), b.getsize()));
    }
}

TEST(Compressor, TransformMatchesASortOfEveryRotation) {
    // Data with long repeats, which the skew algorithm sorts by recursion.
    std::string const in = text(3000) + std::string(700, 'z') + "abcabcabcabcabcab";
    buffer_t b = bufferof(in);
    ASSERT_TRUE(stages_t::dobwt(b));
    std::vector<std::uint32_t> starts(in.size() + 1);
    for (std::uint32_t i = 0; i < starts.size(); ++i) starts[i] = i;
    // Suffix order with the end symbol above every byte.
    std::sort(starts.begin(), starts.end(), [&](std::uint32_t x, std::uint32_t y) {
        std::string_view const a = std::string_view(in).substr(x), c = std::string_view(in).substr(y);
        std::size_t const k = std::min(a.size(), c.size());
        int const r = std::memcmp(a.data(), c.data(), k);
        if (r != 0) return r < 0;
        return a.size() > c.size();
    });
    bytes_t const got = bytesof(b);
    ASSERT_EQ(in.size() + 9, got.size());
    for (std::size_t j = 0; j < starts.size(); ++j)
        ASSERT_EQ(starts[j] == 0 ? '?' : static_cast<unsigned char>(in[starts[j] - 1]), got[j]) << j;
    ASSERT_TRUE(stages_t::unbwt(b));
    EXPECT_EQ(in, std::string(reinterpret_cast<char const *>(b.gethdl()), b.getsize()));
}

TEST(Compressor, InverseTransformRefusesShortFormsAndRowsOutsideItsData) {
    // 3 bytes of data and two rows.
    struct row_t {
        bytes_t form;
        bool ok;
    };
    row_t const rows[] = {
        {{'b', '?', 'a', 0, 0, 0, 1, 0, 0, 0, 0}, true},
        {{'b', '?', 'a', 0, 0, 0, 3, 0, 0, 0, 0}, false},
        {{'b', '?', 'a', 0, 0, 0, 1, 0, 0, 0, 3}, false},
        {{'b', '?', 'a', 0, 0, 0, 2, 0, 0, 0, 2}, true},
        {{'b', '?', 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, false},
        {{'?', 0, 0, 0, 0, 0, 0, 0, 0}, true},  // no data beside the end symbol
        {{0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{}, false},
    };
    for (row_t const & r : rows) {
        buffer_t b = bufferof(r.form);
        EXPECT_EQ(r.ok, stages_t::unbwt(b)) << r.form.size();
        if (!r.ok) {
            EXPECT_EQ(r.form, bytesof(b));
        }
    }
}

TEST(Compressor, MoveToFrontWritesPositionsInTheMovingList) {
    struct row_t {
        bytes_t in;
        bytes_t out;
    };
    row_t const rows[] = {
        {{1, 1, 0}, {1, 0, 1}},
        {{'a', 'a', 'b'}, {97, 0, 98}},
        {{255, 0, 255}, {255, 1, 1}},
        {{}, {}},
    };
    for (row_t const & r : rows) {
        buffer_t out, back;
        ASSERT_TRUE(stages_t::domtf(bufferof(r.in), out));
        EXPECT_EQ(r.out, bytesof(out));
        ASSERT_TRUE(stages_t::unmtf(out, back));
        EXPECT_EQ(r.in, bytesof(back));
    }
}

TEST(Compressor, ArithmeticStageOfNothingIsTheEndSymbolAlone) {
    // The end symbol narrows the interval to its first 255 values: eight 0
    // bits; closing it gives 0 and an owed 1, put at the low end of a last
    // byte.
    buffer_t out;
    ASSERT_TRUE(stages_t::doari(buffer_t(), out));
    EXPECT_EQ((bytes_t{0x00, 0x02}), bytesof(out));
    buffer_t back = bufferof(bytes_t{9});
    ASSERT_TRUE(stages_t::unari(out, back));
    EXPECT_FALSE(back.hasdata());
}

TEST(Compressor, ArithmeticStageWritesThePublishedCodersBits) {
    std::string const t = text(30000);
    bytes_t skewed;
    for (std::size_t i = 0; i < 40000; ++i) skewed.push_back(i % 97 == 0 ? static_cast<unsigned char>(i / 97) : 0);
    for (bytes_t const & in : {bytes_t{}, bytes_t{0}, bytes_t{0xFF, 0, 0x80}, randombytes(20000, 3),
                               bytes_t(t.begin(), t.end()), skewed, run(1, 70000)}) {
        bytes_t const expected = referenceari_t().encode(in);
        buffer_t coded;
        ASSERT_TRUE(stages_t::doari(bufferof(in), coded));
        ASSERT_EQ(expected, bytesof(coded)) << in.size();
        buffer_t back;
        ASSERT_TRUE(stages_t::unari(coded, back));
        EXPECT_EQ(in, bytesof(back));
    }
}

TEST(Compressor, ArithmeticDecodingAgreesWithThePublishedDecoderOnAnyBytes) {
    std::mt19937 gen(5);
    for (int i = 0; i < 400; ++i) {
        bytes_t const in = randombytes(1 + gen() % 40, std::uint32_t(1000 + i));
        bytes_t expected;
        bool const ok = referenceari_t().decode(in, expected);
        buffer_t out;
        ASSERT_EQ(ok, stages_t::unari(bufferof(in), out)) << i;
        if (ok) {
            EXPECT_EQ(expected, bytesof(out)) << i;
        }
    }
}

TEST(Compressor, ArithmeticStageRoundTripsAndStopsAtItsLimit) {
    bytes_t const data = cat(randombytes(5000, 1), run(7, 20000));
    buffer_t coded, back;
    ASSERT_TRUE(stages_t::doari(bufferof(data), coded));
    EXPECT_LT(coded.getsize(), data.size() / 3);
    ASSERT_TRUE(stages_t::unari(coded, back, std::uint32_t(data.size())));
    EXPECT_EQ(data, bytesof(back));
    EXPECT_FALSE(stages_t::unari(coded, back, std::uint32_t(data.size() - 1)));
}

// ---- compress and decompress ---------------------------------------------------

TEST(Compressor, EmptyBufferStaysEmptyBothWays) {
    buffer_t b;
    EXPECT_TRUE(b.compress());
    EXPECT_FALSE(b.hasdata());
    EXPECT_TRUE(b.decompress());
    EXPECT_FALSE(b.hasdata());
}

TEST(Compressor, EverySingleByteRoundTrips) {
    for (unsigned v = 0; v < 256; ++v) EXPECT_TRUE(roundtrips(bytes_t{static_cast<unsigned char>(v)})) << v;
}

TEST(Compressor, EveryByteValueRoundTrips) {
    bytes_t up(256), down(256);
    for (unsigned v = 0; v < 256; ++v) {
        up[v] = static_cast<unsigned char>(v);
        down[v] = static_cast<unsigned char>(255 - v);
    }
    EXPECT_TRUE(roundtrips(up));
    EXPECT_TRUE(roundtrips(down));
    EXPECT_TRUE(roundtrips(cat(cat(up, up), down)));
}

TEST(Compressor, RunsAroundTheRunLengthLimitsRoundTrip) {
    for (std::size_t n :
         {2u, 3u, 4u, 255u, 256u, 257u, 258u, 259u, 510u, 511u, 512u, 513u, 514u, 765u, 766u, 767u, 768u, 100000u}) {
        EXPECT_TRUE(roundtrips(run('r', n))) << n;
        EXPECT_TRUE(roundtrips(cat(cat({'a'}, run(0, n)), {'b', 'b'}))) << n;
        // Runs in the move-to-front output: the second stage's own runs.
        bytes_t alternating;
        for (std::size_t i = 0; i < n; ++i) alternating.push_back(i % 2 ? 'x' : 'y');
        EXPECT_TRUE(roundtrips(alternating)) << n;
    }
}

TEST(Compressor, EnglishTextRoundTripsSmaller) {
    for (std::size_t n : {1u, 100u, 16384u, 200000u}) {
        std::string const t = text(n);
        bytes_t const data(t.begin(), t.end());
        EXPECT_TRUE(roundtrips(data)) << n;
    }
    buffer_t b = bufferof(text(16384));
    ASSERT_TRUE(b.compress());
    EXPECT_LT(b.getsize(), 16384u / 10);
}

// A mebibyte in an optimised build, less where every step costs more.
TEST(Compressor, ALargeBufferOfRandomBytesRoundTrips) {
    EXPECT_TRUE(roundtrips(randombytes(kvntest::scaled(1u << 20), 7)));
}

TEST(Compressor, CompressAndDecompressIntoAnotherBufferLeaveTheSource) {
    buffer_t const plain = bufferof(text(5000));
    buffer_t packed, back;
    ASSERT_TRUE(plain.compinto(packed));
    EXPECT_EQ(5000u, plain.getsize());
    EXPECT_NE(bytesof(plain), bytesof(packed));
    ASSERT_TRUE(packed.decompinto(back));
    EXPECT_EQ(bytesof(plain), bytesof(back));
}

// ---- data that does not decode ------------------------------------------------------

TEST(Compressor, TheSingleByteZeroDoesNotDecompress) {
    buffer_t b = bufferof(bytes_t{0});
    EXPECT_FALSE(b.decompress());
    EXPECT_EQ(bytes_t{0}, bytesof(b));
}

TEST(Compressor, ARowNumberEqualToTheDataLengthDoesNotDecompress) {
    // "ba" transformed, once as made and once with each row set to 3, the
    // length of the transformed data.
    buffer_t good = streamof({'b', '?', 'a', 0, 0, 0, 1, 0, 0, 0, 0});
    ASSERT_TRUE(good.decompress());
    EXPECT_EQ((bytes_t{'b', 'a'}), bytesof(good));
    for (bytes_t const & form :
         {bytes_t{'b', '?', 'a', 0, 0, 0, 3, 0, 0, 0, 0}, bytes_t{'b', '?', 'a', 0, 0, 0, 1, 0, 0, 0, 3}}) {
        buffer_t b = streamof(form);
        bytes_t const before = bytesof(b);
        EXPECT_FALSE(b.decompress());
        EXPECT_EQ(before, bytesof(b));
    }
}

TEST(Compressor, ATruncatedStreamDoesNotDecompress) {
    buffer_t whole = bufferof(text(16384));
    ASSERT_TRUE(whole.compress());
    bytes_t const full = bytesof(whole);
    for (std::size_t keep : {full.size() / 4, full.size() / 2, full.size() - 8}) {
        buffer_t cut = bufferof(bytes_t(full.begin(), full.begin() + std::ptrdiff_t(keep)));
        EXPECT_FALSE(cut.decompress()) << keep;
    }
}

TEST(Compressor, DecompressingStopsAtItsLimit) {
    bytes_t const zeros(std::size_t(40) << 20, 0);
    buffer_t b = bufferof(zeros);
    ASSERT_TRUE(b.compress());
    EXPECT_LT(b.getsize(), 4096u);
    buffer_t const packed = b;
    // The default limit is below 40 MiB; a stream of a few bytes does not
    // expand past it.
    EXPECT_FALSE(b.decompress());
    EXPECT_EQ(bytesof(packed), bytesof(b));
    EXPECT_FALSE(b.decompress(std::uint32_t(zeros.size() - 1)));
    ASSERT_TRUE(b.decompress(std::uint32_t(zeros.size())));
    EXPECT_EQ(zeros.size(), b.getsize());
}

TEST(Compressor, ArbitraryBytesDecompressOrAreRefusedWithinTheLimit) {
    std::mt19937 gen(11);
    for (int i = 0; i < 300; ++i) {
        bytes_t data = randombytes(1 + gen() % 64, std::uint32_t(i));
        buffer_t b = bufferof(data);
        if (b.decompress(1u << 16)) {
            EXPECT_LE(b.getsize(), 1u << 16);
        }
    }
}
