// Bit strings: construction, the text form, numbers, sizes, shifts and
// rotations, searches, comparison, cutting, joining and replacing, the logic
// operations and the serialised form; the bit movers against a plain model
// over lengths that cross their run boundaries.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "adt/containers/adtbit.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "bytekit.h"
#include "support/bytekit.h"
#include "support/kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

// The answer of find and rfind when nothing matches.
constexpr std::uint32_t nf = bitstr_t::npos;

using textkit::s8;

std::string bittext(string_t const & s) {
    std::string r;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) r += char(s[i]);
    return r;
}

// The bit string whose text is t, and the text of one.
bitstr_t bits(char const * t) { return bitstr_t(s8(t)); }
// Text shows the highest bit first, so the last character is bit 0. The expected strings in the
// tests read like binary numbers.
std::string bittext(bitstr_t const & b) { return bittext(b.gettext()); }

// A model: element k is bit k.
using bitmodel_t = std::vector<bool>;

bitmodel_t modelof(bitstr_t const & b) {
    bitmodel_t m(b.getsize());
    for (std::uint32_t k = 0; k < b.getsize(); ++k) m[k] = b.getbit(k);
    return m;
}

// The inverse of modelof. The model must not be empty, because a bit string of size 0 raises
// err_index.
bitstr_t fromodel(bitmodel_t const & m) {
    bitstr_t b(std::uint32_t(m.size()), false);
    for (std::uint32_t k = 0; k < m.size(); ++k) b.setbit(m[k], k);
    return b;
}

bitmodel_t randommodel(std::mt19937 & rng, std::uint32_t n) {
    bitmodel_t m(n);
    // One draw for each bit. The generator is passed by reference, so successive models differ.
    for (std::uint32_t k = 0; k < n; ++k) m[k] = (rng() & 1) != 0;
    return m;
}

using kvntest::serialised;

}  // namespace

TEST(BitString, BuildsFromANumberAndReadsItBack) {
    bitstr_t const b(5u);
    EXPECT_EQ(32u, b.getsize());
    // The string has 32 bits whatever the number, so 5 is written as 29 zeros and 101.
    EXPECT_EQ(std::string(29, '0') + "101", bittext(b));
    EXPECT_EQ(5u, b.getval());
    EXPECT_EQ(32u, bitstr_t().getsize());
    EXPECT_TRUE(bitstr_t().isallzero());
    EXPECT_TRUE(bitstr_t(70, true).isallone());
}

TEST(BitString, ReadsTextFromItsEnd) {
    bitstr_t const b = bits("1100");
    EXPECT_EQ(4u, b.getsize());
    // The model lists bit 0 first, the reverse of the text: 1100 has bits 2 and 3 set.
    EXPECT_EQ(bitmodel_t({false, false, true, true}), modelof(b));
    // A character other than 0 and 1 leaves its bit as it was.
    bitstr_t const x = bits("1x01");
    EXPECT_EQ(bitmodel_t({true, false, false, true}), modelof(x));
    bitstr_t y = bits("1111");
    // The 0 clears bit 1, and the x leaves bit 0 set.
    y.settext(s8("0x"));
    EXPECT_EQ("1101", bittext(y));
    y.settext(s8("00"), 2, 5);  // the count is cut to the text's length
    EXPECT_EQ("0001", bittext(y));
    // Bits 1 and 2 of 0001 are both clear. In the next line a count past the top is cut to the
    // string.
    EXPECT_EQ("00", bittext(y.gettext(1, 2)));
    EXPECT_EQ("0001", bittext(y.gettext(0, 99)));
    // 16-bit text reads by its codes.
    std::u16string const wide = u"10";
    EXPECT_EQ("10", bittext(bitstr_t(string_t(strhdl_t(wide.data(), 2, 4)))));
}

TEST(BitString, RefusesWhatWouldGiveNoBitsOrLeaveTheRange) {
    bitstr_t b = bits("0110");
    // A bit string with a block has at least one bit. Sizes, cuts and removals that would leave
    // none raise err_index and do not give an empty string.
    EXPECT_RAISES(err_index, bitstr_t(0, true));
    EXPECT_RAISES(err_index, bitstr_t{string_t()});
    EXPECT_RAISES(err_index, b.setsize(0));
    EXPECT_RAISES(err_index, b.getbit(4));
    EXPECT_RAISES(err_index, b.left(0));
    EXPECT_RAISES(err_index, b.right(0));
    EXPECT_RAISES(err_index, b.mid(4));
    EXPECT_RAISES(err_index, b.mid(9));
    EXPECT_RAISES(err_index, b.mid(4, 1));
    EXPECT_RAISES(err_index, b.remove(0, 4));
    EXPECT_RAISES(err_index, b.remove(0, 40));
    EXPECT_RAISES(err_index, b.replicate(b, 0));
    EXPECT_RAISES(err_index, b.insert(4, b));
    EXPECT_RAISES(err_index, b.setbit(true, 1, 0));
    // A start equal to the size is already outside: bits 0 to 3 exist.
    EXPECT_RAISES(err_index, b.shiftlt(4, 1, true));
    EXPECT_RAISES(err_index, b.rotatert(4, 1));
    // Adding this count to the size of 4 would wrap to 3 in 32 bits, so the sum has to be checked
    // before it is used.
    EXPECT_RAISES(err_index, b.extend(0xFFFFFFFFu, true));
    EXPECT_RAISES(err_index, b.gettext(4, 1));
    // A number read back has at most 32 bits, so 33 are refused even though the string has 40.
    EXPECT_RAISES(err_index, bitstr_t(40, false).getval(0, 33));
    // Checks come before changes.
    EXPECT_EQ("0110", bittext(b));
    // A string without a block.
    bitstr_t none = bits("1");
    // Only this leaves a string without a block. Its size is then 0 and reading it raises
    // err_empty, also when it is the operand of append, but find just answers npos.
    none.deallocate();
    EXPECT_EQ(0u, none.getsize());
    EXPECT_RAISES(err_empty, none.getbit(0));
    EXPECT_RAISES(err_empty, none.gettext());
    EXPECT_RAISES(err_empty, b.append(none));
    EXPECT_EQ(nf, none.find(true));
}

TEST(BitString, ReadsAndWritesNumbersInARange) {
    bitstr_t b(16, false);
    b.setval(0xABCD);
    EXPECT_EQ(0xABCDu, b.getval());
    EXPECT_EQ(0xABu, b.getval(8, 32));  // cut to the string
    EXPECT_EQ(0xBCu, b.getval(4, 8));
    // Clears bits 6 to 9 only, across a byte boundary: 0xABCD without 0x03C0 is 0xA80D.
    b.setval(0, 6, 4);
    EXPECT_EQ(0xA80Du, b.getval());
    bitstr_t wide(100, false);
    // The range covers bits 61 to 92, so the number is not aligned to a byte and crosses bit 64.
    // The count of 24 set bits shows that nothing was written outside it.
    wide.setval(0xDEADBEEF, 61, 32);
    EXPECT_EQ(0xDEADBEEFu, wide.getval(61, 32));
    EXPECT_EQ(24u, wide.counteach(true));
}

TEST(BitString, KeepsTheBytesItShrankFrom) {
    bitstr_t b(16, false);
    b.setall(true);
    // Shrinking only lowers the count. The upper byte keeps its ones, which are visible again when
    // the size goes back to 16.
    b.setsize(8);
    EXPECT_EQ(8u, b.getsize());
    b.setsize(16);
    EXPECT_TRUE(b.isallone());
    // Bytes newly allotted are zero.
    b.setsize(40);
    EXPECT_EQ(16u, b.counteach(true));
    // truncate never lengthens: 50 is more than the 40 bits there are, so nothing happens.
    b.truncate(50);
    EXPECT_EQ(40u, b.getsize());
    b.truncate(3);
    EXPECT_EQ(3u, b.getsize());
    // The old bits above the cut might be anything, so extend has to write its fill value into the
    // five new ones.
    b.extend(5, true);
    EXPECT_EQ("11111111", bittext(b));
}

TEST(BitString, ShiftsOnOneSideOfTheStart) {
    // A left shift moves the bits from start to the top and leaves those below start; a right
    // shift moves the bits from start down to bit 0 and leaves those above. 1001 shifted left by 1
    // from bit 1 loses its top bit, takes a 0 at bit 1 and keeps bit 0: 0001. A count larger than
    // the part fills all of it.
    struct {
        char const * before;
        bool left;
        std::uint32_t start, count;
        bool fill;
        char const * after;
    } const cases[] = {
        {"0111", true, 0, 1, false, "1110"},  {"0111", false, 3, 1, true, "1011"}, {"0111", true, 0, 0, true, "0111"},
        {"1001", true, 1, 1, false, "0001"},  {"1011", true, 2, 1, false, "0011"}, {"0001", true, 0, 4, true, "1111"},
        {"0001", true, 1, 9, false, "0001"},  {"1010", false, 2, 3, true, "1111"}, {"1101", false, 1, 1, false, "1100"},
        {"1101", false, 3, 2, false, "0011"},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::string(c.before) + (c.left ? " <<" : " >>"));
        bitstr_t b = bits(c.before);
        if (c.left)
            b.shiftlt(c.start, c.count, c.fill);
        else
            b.shiftrt(c.start, c.count, c.fill);
        EXPECT_EQ(c.after, bittext(b));
    }
}

TEST(BitString, RotatesOnOneSideOfTheStart) {
    // Only the part on one side of start turns, and the count is taken modulo its width: 4 - start
    // bits to the left, start + 1 to the right. 0101 rotated right by 3 from bit 1 turns two bits
    // by 3 mod 2 = 1, which swaps them: 0110.
    struct {
        char const * before;
        bool left;
        std::uint32_t start, count;
        char const * after;
    } const cases[] = {
        {"1000", true, 0, 1, "0001"},  {"1000", true, 0, 5, "0001"},  {"1000", true, 0, 4, "1000"},
        {"0110", true, 1, 1, "1100"},  {"1100", true, 3, 7, "1100"},  {"0001", false, 3, 1, "1000"},
        {"0011", false, 2, 1, "0101"}, {"0011", false, 0, 3, "0011"}, {"0101", false, 1, 3, "0110"},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::string(c.before) + (c.left ? " rotl" : " rotr"));
        bitstr_t b = bits(c.before);
        if (c.left)
            b.rotatelt(c.start, c.count);
        else
            b.rotatert(c.start, c.count);
        EXPECT_EQ(c.after, bittext(b));
    }
}

TEST(BitString, ComparesAsBinaryNumbers) {
    // Leading zeros do not count, so strings of different lengths can be equal.
    EXPECT_TRUE(bits("0011") == bits("11"));
    EXPECT_TRUE(bits("100") > bits("011"));
    EXPECT_TRUE(bits("011") < bits("100"));
    EXPECT_TRUE(bits("1") < bits("0010"));
    EXPECT_TRUE(bits("1000") >= bits("111"));
    EXPECT_TRUE(bits("0") <= bits("0000"));
    EXPECT_TRUE(bits("10") != bits("01"));
    bitstr_t const a = bits("101");
    EXPECT_TRUE(a.comparewith(a).eq());
    // Past a run boundary the highest differing bit still decides.
    bitstr_t x(130, false), y(120, false);
    x.setbit(true, 3);
    y.setbit(true, 100);
    EXPECT_TRUE(x < y);
    x.setbit(true, 125);
    EXPECT_TRUE(x > y);
}

TEST(BitString, FindsBitsAndPatterns) {
    bitstr_t const b = bits("0100110");  // bits 1, 2, 5 set
    EXPECT_EQ(1u, b.find(true));
    EXPECT_EQ(5u, b.find(true, 3));
    EXPECT_EQ(0u, b.find(false));
    EXPECT_EQ(5u, b.rfind(true));
    // The second argument of rfind is the lowest bit to look at, not the place to start from: the
    // search still begins at the top and finds bit 6.
    EXPECT_EQ(6u, b.rfind(false, 2));
    EXPECT_EQ(nf, b.find(true, 6));
    // A start equal to the size gives npos, while getbit raises err_index for such a position.
    EXPECT_EQ(nf, b.find(true, 7));
    EXPECT_EQ(1u, b.find(bits("11")));
    EXPECT_EQ(nf, b.find(bits("11"), 2));
    // The pattern 10 is a clear bit with a set bit above it. It occurs at 0 and at 4, and rfind
    // gives the higher position, that of its lowest bit.
    EXPECT_EQ(4u, b.rfind(bits("10")));
    EXPECT_EQ(nf, b.find(bits("00000000")));
    // Occurrences may overlap when counting: 11 lies in 1111 at bits 0, 1 and 2.
    EXPECT_EQ(3u, bits("1111").counteach(bits("11")));
    EXPECT_EQ(1u, b.counteach(b));
    EXPECT_EQ(3u, b.counteach(true));
    EXPECT_EQ(4u, b.counteach(false));
    EXPECT_TRUE(b.testrange(true, 1, 2));
    EXPECT_FALSE(b.testrange(true, 1, 3));
    // The count is cut to the string, so only bit 6 is tested.
    EXPECT_TRUE(b.testrange(false, 6, 9));
}

TEST(BitString, JoinsAndAppendsInOppositeOrders) {
    bitstr_t a = bits("10");
    bitstr_t const b = bits("01");
    // With + the left operand becomes the high part, as the text reads. += adds its operand above
    // the bits already there, so 01 ends up in front of 10.
    EXPECT_EQ("1001", bittext(a + b));
    a += b;
    EXPECT_EQ("0110", bittext(a));
    // The operand is the string being changed, so its bits must be read before the block grows.
    // The join below has the same overlap.
    a.append(a);
    EXPECT_EQ("01100110", bittext(a));
    bitstr_t c = bits("1");
    c.join(c, bits("00"));
    EXPECT_EQ("100", bittext(c));
    EXPECT_EQ("101101", bittext(bitstr_t(bits("101"), 2)));
    EXPECT_EQ("1111111", bittext(bitstr_t(bits("1"), 7)));
}

TEST(BitString, CutsInsertsAndReplaces) {
    bitstr_t const b = bits("110010");
    EXPECT_EQ("110", bittext(b.left(3)));
    EXPECT_EQ("110010", bittext(b.left(30)));
    EXPECT_EQ("10", bittext(b.right(2)));
    EXPECT_EQ("1100", bittext(b.mid(2)));
    // Bits 1, 2 and 3 are 1, 0 and 0, which read 001 with the highest first.
    EXPECT_EQ("001", bittext(b.mid(1, 3)));
    bitstr_t c = b;
    // The pattern goes in with its lowest bit at position 1, and the bits from there on move up by
    // two. insert and remove both return the new size.
    EXPECT_EQ(8u, c.insert(1, bits("11")));
    EXPECT_EQ("11001110", bittext(c));
    EXPECT_EQ(5u, c.remove(1, 3));
    EXPECT_EQ("11000", bittext(c));
    EXPECT_EQ(5u, c.remove(2, 0));
    // Only bits 3 and 4 lie above the start, so the count of 9 is cut to 2 and both give way to
    // 01.
    c.replace(3, 9, bits("01"));
    EXPECT_EQ("01000", bittext(c));
    c.insert(0, c);
    EXPECT_EQ("0100001000", bittext(c));
    EXPECT_EQ("110010", bittext(b));
}

TEST(BitString, RemovesEveryOccurrenceFromTheBottomUp) {
    // The scan goes up from bit 0 and does not take the same bit twice. In 100101 the pattern 01
    // matches at bits 0 and 2, leaving 10. Where the removal would leave no bits at all, as with
    // 1111 and 11, nothing is removed and the answer is 0.
    struct {
        char const * before;
        char const * pattern;
        std::uint32_t removed;
        char const * after;
    } const cases[] = {
        {"10110", "11", 1, "100"}, {"111", "1", 0, "111"},    {"1111", "11", 0, "1111"}, {"111", "11", 1, "1"},
        {"0101", "01", 0, "0101"}, {"100101", "01", 2, "10"}, {"000", "1", 0, "000"},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::string(c.before) + " - " + c.pattern);
        bitstr_t b = bits(c.before);
        EXPECT_EQ(c.removed, b.removeach(bits(c.pattern)));
        EXPECT_EQ(c.after, bittext(b));
    }
    bitstr_t self = bits("101");
    EXPECT_EQ(0u, self.removeach(self));
    EXPECT_EQ("101", bittext(self));
}

TEST(BitString, ReplacesEveryOccurrence) {
    // A replacement is not searched again: 101 with 1 -> 11 gives 11011 after two replacements and
    // stops. The direction shows only where matches overlap, as in the last two rows: the longer
    // replacement works from the top, the shorter one from the bottom.
    struct {
        char const * before;
        char const * pattern;
        char const * replacement;
        std::uint32_t replaced;
        char const * after;
    } const cases[] = {
        {"0110", "1", "0", 2, "0000"},   {"100101", "01", "1", 2, "1011"}, {"0110", "11", "0", 1, "000"},
        {"101", "1", "11", 2, "11011"},  {"000", "1", "11", 0, "000"},     {"0010", "10", "1111", 1, "001111"},
        {"111", "11", "000", 1, "0001"},  // from the top: bits 1 and 2 go
        {"111", "11", "0", 1, "10"},      // from the bottom: bits 0 and 1 go
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(std::string(c.before) + " " + c.pattern + " -> " + c.replacement);
        bitstr_t b = bits(c.before);
        EXPECT_EQ(c.replaced, b.replaceach(bits(c.pattern), bits(c.replacement)));
        EXPECT_EQ(c.after, bittext(b));
    }
}

TEST(BitString, ReversesAndFlips) {
    bitstr_t b = bits("1101");
    // reverse and flip change the string itself and return it, so each line starts from the result
    // of the one before. flip(1, 2) turns bits 1 and 2 only: 0100 becomes 0010.
    EXPECT_EQ("1011", bittext(b.reverse()));
    EXPECT_EQ("0100", bittext(b.flip()));
    EXPECT_EQ("0010", bittext(b.flip(1, 2)));
    EXPECT_EQ("1101", bittext(~b));
    EXPECT_EQ("1", bittext(bits("1").reverse()));
}

TEST(BitString, CombinesOverTheOthersLength) {
    bitstr_t a = bits("10");
    // The shorter string grows to the length of the operand, with zeros above its old bits: 0010 |
    // 0101.
    a |= bits("0101");
    EXPECT_EQ("0111", bittext(a));
    bitstr_t b = bits("1110");
    b &= bits("01");  // bits above the other's length stay
    EXPECT_EQ("1100", bittext(b));
    bitstr_t c = bits("11");
    c ^= bits("110");
    EXPECT_EQ("101", bittext(c));
    // The operand is the target itself. With ^ each bit meets its equal and clears, while | and &
    // below must change nothing.
    c ^= c;
    EXPECT_TRUE(c.isallzero());
    bitstr_t d = bits("1010");
    d |= d;
    d &= d;
    EXPECT_EQ("1010", bittext(d));
    EXPECT_EQ("1110", bittext(bits("1010") | bits("0110")));
    EXPECT_EQ("0010", bittext(bits("1010") & bits("0110")));
    EXPECT_EQ("1100", bittext(bits("1010") ^ bits("0110")));
}

TEST(BitString, CopiesShareUntilOneWrites) {
    bitstr_t const a = bits("1010");
    bitstr_t b = a;
    EXPECT_EQ(2u, a.getrefc());
    // The write detaches b from the shared block first; a keeps its bits and is the only holder
    // again.
    b.setbit(true, 0);
    EXPECT_EQ("1010", bittext(a));
    EXPECT_EQ("1011", bittext(b));
    EXPECT_EQ(1u, a.getrefc());
}

TEST(BitString, SerialisesCountAndBytes) {
    bitstr_t const b = bits("1000000011");
    std::vector<unsigned char> const big = serialised(b, bo_big);
    // The count of bits comes first, in four bytes, then the bytes of the string from the lowest
    // bits up: bits 0 and 1 give 0x03, bit 9 gives 0x02. The packet's byte order turns the count
    // but not the bytes of the string.
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 10, 0x03, 0x02}), big);
    std::vector<unsigned char> const little = serialised(b, bo_little);
    EXPECT_EQ((std::vector<unsigned char>{10, 0, 0, 0, 0x03, 0x02}), little);
    packetbuf_t pb(bo_big, true);
    EXPECT_FALSE(b.serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());

    bitstr_t r = bits("1");
    std::uint32_t pos = 0;
    packetbuf_t const in = kvntest::packetof(big, bo_big);
    ASSERT_TRUE(r.deserialize(in, pos));
    // Four bytes of count and two of bits have been read.
    EXPECT_EQ(6u, pos);
    EXPECT_EQ("1000000011", bittext(r));
}

TEST(BitString, RefusesACountItsBytesDoNotFollow) {
    // The second count would need 2^29 bytes. Rounding it up to bytes in 32 bits would wrap, as
    // 0xFFFFFFFF + 7 is 6, and would then ask for none. A count without its bytes gives false,
    // while a count of zero raises err_index.
    struct {
        std::vector<unsigned char> bytes;
        bool raises;
    } const cases[] = {
        {{0, 0, 0, 9, 0xFF}, false},           // 9 bits need 2 bytes
        {{0xFF, 0xFF, 0xFF, 0xFF, 1}, false},  // 2^32 - 1 bits, one byte there
        {{0, 0, 1}, false},                    // the count cut
        {{0, 0, 0, 0}, true},                  // no bits
    };
    for (auto const & c : cases) {
        bitstr_t r = bits("101");
        std::uint32_t pos = 0;
        packetbuf_t const in = kvntest::packetof(c.bytes, bo_big);
        if (c.raises) {
            EXPECT_RAISES(err_index, r.deserialize(in, pos));
        } else {
            EXPECT_FALSE(r.deserialize(in, pos));
        }
        // Whether the call answers false or raises, the read position and the old value stay as
        // they were, so a caller can go on from the same place.
        EXPECT_EQ(0u, pos);
        EXPECT_EQ("101", bittext(r));
    }
}

// The movers work in runs of up to 56 bits from any offset: each operation
// is checked against the model over lengths and positions around those
// boundaries.
TEST(BitString, MovesBitsAsTheModelDoes) {
    // The fixed seed gives the same bits and positions on each run, and SCOPED_TRACE names the
    // length and round of a failure.
    std::mt19937 rng(1234);
    for (std::uint32_t n : {1u, 7u, 8u, 9u, 55u, 56u, 57u, 63u, 64u, 65u, 113u, 200u, 517u, 1031u, 2053u}) {
        for (std::uint32_t round = 0; round < kvntest::scaled(12); ++round) {
            SCOPED_TRACE("n = " + std::to_string(n) + ", round " + std::to_string(round));
            bitmodel_t const m = randommodel(rng, n);
            bitstr_t const b = fromodel(m);
            std::uint32_t const start = rng() % n;
            // The count runs from 0 to n + 2, so a shift by nothing and one past the whole string
            // are both drawn.
            std::uint32_t const count = rng() % (n + 3);

            bitstr_t l(b);
            l.shiftlt(start, count, true);
            bitmodel_t ml = m;
            // The model reads from m and writes to ml, so the order of the steps does not matter.
            // The sum is taken in 64 bits, which rules out wrapping. Bits that have no source
            // below them get the fill value.
            for (std::uint32_t k = n; k-- > start;) ml[k] = k >= std::uint64_t(start) + count ? m[k - count] : true;
            EXPECT_EQ(ml, modelof(l));

            bitstr_t r(b);
            r.shiftrt(start, count, false);
            bitmodel_t mr = m;
            // The mirror image: bits 0 to start take the bit count places above, as long as that
            // is not beyond start.
            for (std::uint32_t k = 0; k <= start; ++k) mr[k] = std::uint64_t(k) + count <= start ? m[k + count] : false;
            EXPECT_EQ(mr, modelof(r));

            bitstr_t rl(b);
            rl.rotatelt(start, count);
            bitmodel_t mrl = m;
            // One place at a time, which is slow but easy to check by eye. start is below n, so
            // the modulus is at least 1.
            for (std::uint32_t i = 0; i < count % (n - start); ++i) {
                bool const top = mrl[n - 1];
                for (std::uint32_t k = n - 1; k > start; --k) mrl[k] = mrl[k - 1];
                mrl[start] = top;
            }
            EXPECT_EQ(mrl, modelof(rl));

            bitstr_t rr(b);
            rr.rotatert(start, count);
            bitmodel_t mrr = m;
            // With start 0 the turning part is bit 0 alone, and there is nothing to do.
            for (std::uint32_t i = 0; start > 0 && i < count % (start + 1); ++i) {
                bool const low = mrr[0];
                for (std::uint32_t k = 0; k < start; ++k) mrr[k] = mrr[k + 1];
                mrr[start] = low;
            }
            EXPECT_EQ(mrr, modelof(rr));

            // The length is between 1 and n - start, so the part is never empty and never passes
            // the end. Because the pattern is cut from the string itself, both searches below have
            // at least one match, at start.
            std::uint32_t const len = 1 + rng() % (n - start);
            bitmodel_t const part(m.begin() + start, m.begin() + start + len);
            EXPECT_EQ(part, modelof(b.mid(start, len)));
            bitstr_t const pat = fromodel(part);
            std::uint32_t first = nf;
            for (std::uint32_t p = 0; p + len <= n && first == nf; ++p)
                if (bitmodel_t(m.begin() + p, m.begin() + p + len) == part) first = p;
            EXPECT_EQ(first, b.find(pat));
            std::uint32_t last = nf;
            // Runs from n - len, the highest position where the pattern fits, down to 0. The
            // decrement inside the test lets an unsigned p reach 0 without wrapping.
            for (std::uint32_t p = n - len + 1; p-- > 0 && last == nf;)
                if (bitmodel_t(m.begin() + p, m.begin() + p + len) == part) last = p;
            EXPECT_EQ(last, b.rfind(pat));

            std::uint32_t ones = 0;
            for (bool v : m) ones += v ? 1 : 0;
            EXPECT_EQ(ones, b.counteach(true));
            bitmodel_t rev(m.rbegin(), m.rend());
            // reverse works in place, so it is given a temporary copy; b is still needed for the
            // insertion below.
            EXPECT_EQ(rev, modelof(bitstr_t(b).reverse()));

            bitstr_t in(b);
            in.insert(start, pat);
            bitmodel_t mi = m;
            // In the model too the part goes in before element start, with its bit 0 there, and
            // everything from start on moves up by len.
            mi.insert(mi.begin() + start, part.begin(), part.end());
            EXPECT_EQ(mi, modelof(in));
        }
    }
}
