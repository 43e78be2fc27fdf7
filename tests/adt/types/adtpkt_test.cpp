// The packet buffer: plain values in each byte order, series, class values
// through their descriptors, the raw byte operations, its own serialised
// form and its comparison.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "adt/handles/adtcbk.h"
#include "adt/handles/adtref.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "bytekit.h"
#include "support/kvntest.h"
#include "support/serieskit.h"
#include "testcurator.h"

using namespace kvn;
using kvntest::bytes_t;
using kvntest::bytesof;
using kvntest::packetof;

namespace {

// Gives the expected little-endian bytes of one plain value. It does not fit a series, whose
// elements are reversed one by one while their sequence stays the same.
bytes_t reversed(bytes_t b) { return bytes_t(b.rbegin(), b.rend()); }

using kvntest::anylseries_t;
using kvntest::anyrseries_t;

// ---- a class type of the tests, with a descriptor of its own ---------------

// Packs as an xword_t and a word2_t. A record marked failpack refuses to
// be packed; reading stores the first field before it reads the second, so
// a short packet leaves a half-read record behind.
struct rec_t {
    std::uint32_t a = 0;
    std::uint16_t b = 0;
    bool failpack = false;

    // What the last serialize was handed.
    static inline byteorder_t seenorder = bo_native;
    // Whether the buffer handed in carried the valid mark, which shows if the caller's mark is
    // passed on.
    static inline bool seenvalid = false;
    // The size of the buffer handed in. Zero means the record was given an empty buffer of its own
    // and not the caller's bytes.
    static inline std::uint32_t seensize = 0;

    // The three observations are stored before any refusal, so they are there even for a record
    // that fails. The fields take 4 + 2 = 6 bytes, and b is packed after a has succeeded.
    bool serialize(packetbuf_t & pb, bool append) const {
        seenorder = pb.getorder();
        seenvalid = pb.isvalid();
        seensize = pb.getsize();
        if (!append || failpack) return false;
        xword_t const wide(a);
        return pb.packfrom(rvalue_t(wide), true) && pb.packfrom(rvalue_t(b), true);
    }
    // The position and the field a have already moved on when b is read. Nothing is undone here,
    // so putting things back on failure is the caller's work, which the tests of short records
    // check.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
        xword_t wide;
        if (!pb.unpackinto(lvalue_t(wide), pos)) return false;
        a = wide;
        return pb.unpackinto(lvalue_t(b), pos);
    }
};

// Both numbers are registered for the same C++ type. They differ in whether the descriptor allows
// serialising, so the tests can tell that rule apart from the behaviour of rec_t itself.
constexpr typeid_t tid_rec = typeid_t(3500);
constexpr typeid_t tid_sealed = typeid_t(3501);

// The descriptors are members, so they live exactly as long as one test: googletest builds a new
// fixture object for each.
class PacketClass : public testing::Test {
protected:
    // The static fields of rec_t outlive a fixture and must be reset. The starting values differ
    // from what the first class test expects (big order, valid, size 0), so a serialize that was
    // never called cannot pass for one that was.
    void SetUp() override {
        rec_t::seenorder = bo_native;
        rec_t::seenvalid = false;
        rec_t::seensize = 0xFFFFFFFFu;
    }
    kvntest::registeredof_t<rec_t> reccur{tid_rec, true, false};
    // The first flag is false here, and packing or reading under this number raises err_noserial.
    kvntest::registeredof_t<rec_t> sealedcur{tid_sealed, false, false};
};

// ---- plain values ------------------------------------------------------------

struct plaincase_t {
    // Shown in the trace when a row fails, since the values themselves have different types.
    char const * name;
    rvalue_t value;
    bytes_t big;  // the packed bytes in order 1, most significant first
};

// These have static lifetime and stand before the table on purpose: objects in one source file are
// initialised in the order they are defined, and the table is built from them.
bool1_t const vbool = true;
int1_t const vint1 = -2;
int2_t const vint2 = -2;
int4_t const vint4 = 1;
// In two's complement this is 0xFEFDFCFC, a pattern in which the first two bytes and the last pair
// tell a reversed result from a straight one.
xint_t const vxint(-0x01020304);
word1_t const vword1 = 0xAB;
word2_t const vword2 = 0x1234;
word4_t const vword4 = 0xA1B2C3D4u;
xword_t const vxword(0x12345678u);
float4_t const vfloat4 = 1.0f;
float8_t const vfloat8 = 1.0;
xfloat_t const vxfloat(-2.0);
// An address used as a bit pattern and never followed. The eight bytes assume pointers of 64 bits.
hdl_t const vhdl = reinterpret_cast<hdl_t>(std::uintptr_t(0x0102030405060708ull));
ptr_t const vptr = reinterpret_cast<ptr_t>(std::uintptr_t(0x8877665544332211ull));
// The number behind tid_string is 0x44, and a type number packs as four bytes.
typeid_t const vtid = tid_string;
card_t const vcard = -2;
ucard_t const vucard = 0x0102030405060708ull;

std::vector<plaincase_t> const plaincases = {
    {"bool1", rvalue_t(vbool), {0x01}},
    {"int1", rvalue_t(vint1), {0xFE}},
    {"int2", rvalue_t(vint2), {0xFF, 0xFE}},
    {"int4", rvalue_t(vint4), {0x00, 0x00, 0x00, 0x01}},
    {"xint", rvalue_t(vxint), {0xFE, 0xFD, 0xFC, 0xFC}},
    {"word1", rvalue_t(vword1), {0xAB}},
    {"word2", rvalue_t(vword2), {0x12, 0x34}},
    {"word4", rvalue_t(vword4), {0xA1, 0xB2, 0xC3, 0xD4}},
    {"xword", rvalue_t(vxword), {0x12, 0x34, 0x56, 0x78}},
    {"float4", rvalue_t(vfloat4), {0x3F, 0x80, 0x00, 0x00}},
    {"float8", rvalue_t(vfloat8), {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
    {"xfloat", rvalue_t(vxfloat), {0xC0, 0x00, 0, 0, 0, 0, 0, 0}},
    {"hdl", rvalue_t(vhdl), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
    {"ptr", rvalue_t(vptr), {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
    {"typeid", rvalue_t(vtid), {0x00, 0x00, 0x00, 0x44}},
    {"card", rvalue_t(vcard), {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}},
    {"ucard", rvalue_t(vucard), {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
};

// Each row is packed, compared byte for byte, then read back with the same order and compared with
// the original storage. The width must also match the element size that the type's descriptor
// reports, so the table and the registry cannot drift apart.
TEST(PacketPlain, PacksEachPlainTypeInItsExactWidthInEveryOrder) {
    for (auto const & c : plaincases) {
        for (byteorder_t order : {bo_native, bo_big, bo_little}) {
            SCOPED_TRACE(std::string(c.name) + " order " + std::to_string(order));
            // Native is expected to look like little, so these tests hold for a little-endian
            // machine.
            bytes_t const expect = order == bo_big ? c.big : reversed(c.big);
            packetbuf_t pb(order, true);
            ASSERT_TRUE(pb.packfrom(c.value, false));
            EXPECT_EQ(bytesof(pb), expect);
            EXPECT_EQ(pb.getsize(), curator_t::lookup(c.value.gettypeid()).geteltsz());

            // Read back with the same order into zeroed storage.
            unsigned char back[16] = {};
            std::uint32_t pos = 0;
            ASSERT_TRUE(pb.unpackinto(lvalue_t(back, c.value.gettypeid()), pos));
            EXPECT_EQ(pos, expect.size());
            EXPECT_EQ(0, std::memcmp(back, c.value.getdata(), expect.size()));
        }
    }
}

// isnative and hasorder compare what an order means on this machine, so native and little match
// each other. The comparison operators behave differently and go by the order's number.
TEST(PacketPlain, OrdersTwoAndZeroAreNativeOnThisMachine) {
    packetbuf_t little(bo_little, false), big(bo_big, false), native(bo_native, false);
    EXPECT_TRUE(little.isnative());
    EXPECT_TRUE(little.hasorder(bo_native));
    EXPECT_FALSE(little.hasorder(bo_big));
    EXPECT_TRUE(native.hasorder(bo_little));
    EXPECT_FALSE(big.isnative());
    EXPECT_TRUE(big.hasorder(bo_big));
}

// The second argument of packfrom decides: true adds at the end, false drops the old bytes first.
TEST(PacketPlain, AppendAddsAndReplaceOverwrites) {
    packetbuf_t pb(bo_big, true);
    word2_t const a = 0x0102, b = 0x0304;
    ASSERT_TRUE(pb.packfrom(rvalue_t(a), true));
    ASSERT_TRUE(pb.packfrom(rvalue_t(b), true));
    EXPECT_EQ(bytesof(pb), (bytes_t{1, 2, 3, 4}));
    ASSERT_TRUE(pb.packfrom(rvalue_t(b), false));
    EXPECT_EQ(bytesof(pb), (bytes_t{3, 4}));
}

// A copy shares the block of its source, so both a replace on one side and an append on the other
// must leave the other side's bytes alone.
TEST(PacketPlain, ReplacingDoesNotDisturbASharingCopy) {
    packetbuf_t pb = packetof({9, 9, 9, 9}, bo_big);
    packetbuf_t copy(pb);
    int4_t const v = 1;
    ASSERT_TRUE(pb.packfrom(rvalue_t(v), false));
    ASSERT_TRUE(copy.packfrom(rvalue_t(v), true));
    EXPECT_EQ(bytesof(pb), (bytes_t{0, 0, 0, 1}));
    EXPECT_EQ(bytesof(copy), (bytes_t{9, 9, 9, 9, 0, 0, 0, 1}));
}

TEST(PacketPlain, PacksAValueThatLiesInsideTheBufferItself) {
    packetbuf_t pb = packetof({1, 2, 3, 4}, bo_big);
    // The address points into the block that is about to grow, so the value must be read before
    // that block can move. The bytes 1 2 3 4 in memory are 0x04030201 on a little-endian machine,
    // which big order packs as 4 3 2 1.
    ASSERT_TRUE(pb.packfrom(rvalue_t(pb.getash(0), tid_word4), true));
    EXPECT_EQ(bytesof(pb), (bytes_t{1, 2, 3, 4, 4, 3, 2, 1}));
}

// Values packed one at a time leave room in the block; the buffer is still
// the one the same values packed as a series give, in its bytes, its
// comparison, its serialised form and its copies.
TEST(PacketPlain, PackedOneAtATimeItIsTheSeries) {
    for (byteorder_t order : {bo_big, bo_little}) {
        SCOPED_TRACE(order);
        std::vector<word4_t> values(1000);
        // The multiplication wraps modulo 2^32, which is well defined for unsigned values and
        // gives varied bytes, so a swapped or misplaced element is noticed.
        for (std::uint32_t i = 0; i < values.size(); ++i) values[i] = i * 2654435761u;
        packetbuf_t single(order, true), series(order, true);
        for (word4_t const & v : values) ASSERT_TRUE(single.packfrom(rvalue_t(v), true));
        ASSERT_TRUE(series.packfrom(rseries_t(values.data(), std::uint32_t(values.size())), true));
        // Checks that the setup really produced spare room; without it the rest would not test the
        // case it is meant for.
        EXPECT_GT(single.getroom(), single.getsize());
        EXPECT_EQ(series.getsize(), single.getsize());
        EXPECT_EQ(bytesof(series), bytesof(single));
        EXPECT_TRUE(single == series);
        // The two serialised forms must be equal, so neither the spare room nor the way the buffer
        // was filled may leak into them.
        packetbuf_t a(bo_big, true), b(bo_big, true);
        ASSERT_TRUE(single.serialize(a, true));
        ASSERT_TRUE(series.serialize(b, true));
        EXPECT_EQ(bytesof(b), bytesof(a));
        packetbuf_t copy(single);
        word2_t const tail = 7;
        ASSERT_TRUE(copy.packfrom(rvalue_t(tail), true));
        EXPECT_EQ(bytesof(series), bytesof(single)) << "the copy grew into the shared room";
        EXPECT_EQ(single.getsize() + 2, copy.getsize());
    }
}

// Every plain type appended after the others, in every order, onto a buffer
// whose block has room: each value takes its own width and order whatever
// width came before it, and the buffer is the one packed value by value
// into fresh buffers.
TEST(PacketPlain, AppendsOfMixedWidthsInTheRoomTakeEachTypesWidthAndOrder) {
    for (byteorder_t order : {bo_native, bo_big, bo_little}) {
        SCOPED_TRACE(order);
        packetbuf_t pb(order, true);
        word1_t const lead = 0x5A;
        // 64 single bytes come first so that the block has grown in steps and holds room before
        // the mixed widths begin.
        for (int i = 0; i < 64; ++i) ASSERT_TRUE(pb.packfrom(rvalue_t(lead), true));
        bytes_t expect(64, 0x5A);
        // Repeating the table also puts its first type after its last. One round adds 79 bytes, so
        // the buffer ends at 64 + 3 * 79 = 301 bytes.
        for (int round = 0; round < 3; ++round) {
            for (auto const & c : plaincases) {
                SCOPED_TRACE(c.name);
                ASSERT_TRUE(pb.packfrom(c.value, true));
                bytes_t const one = order == bo_big ? c.big : reversed(c.big);
                expect.insert(expect.end(), one.begin(), one.end());
                // Compared after each append, and with ASSERT, so a failure names the type that
                // broke the bytes and not a later one.
                ASSERT_EQ(bytesof(pb), expect);
            }
        }
        EXPECT_GT(pb.getroom(), pb.getsize());
        packetbuf_t fresh(order, true);
        // Built from the raw expected bytes without packing anything, so equality here does not
        // depend on the code under test having packed both sides.
        fresh.injectbuf(buffer_t(expect.data(), std::uint32_t(expect.size())), true);
        EXPECT_TRUE(fresh == pb);
    }
}

// The edges of packing in the room: a value that fills the room exactly
// keeps the block where it is, the next one moves it; a value inside the
// buffer is read before the buffer grows; packing without append replaces
// the bytes and a null address packs nothing, room or not.
TEST(PacketPlain, PackingInTheRoomStopsAtItsEnd) {
    packetbuf_t pb(bo_big, true);
    word1_t const one = 1;
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(pb.packfrom(rvalue_t(one), true));
    // The room is read from the buffer rather than written as a number, so the test does not
    // depend on how the block grows.
    std::uint32_t const room = pb.getroom();
    ASSERT_GT(room, pb.getsize());
    // Kept just for comparison: the address must stay the same until the room is used up.
    void const * at = pb.gethdl();
    while (pb.getsize() < room) ASSERT_TRUE(pb.packfrom(rvalue_t(one), true));
    EXPECT_EQ(at, pb.gethdl()) << "growing within the room does not move the block";
    EXPECT_EQ(room, pb.getroom());
    word2_t const two = 0x0203;
    ASSERT_TRUE(pb.packfrom(rvalue_t(two), true));
    // The block was exactly full, so these two bytes force it to grow, and the old contents must
    // move along with it.
    EXPECT_EQ(room + 2, pb.getsize());
    EXPECT_GT(pb.getroom(), pb.getsize());
    bytes_t expect(room, 1);
    expect.push_back(2);
    expect.push_back(3);
    EXPECT_EQ(bytesof(pb), expect);

    // The last four bytes, 1 1 2 3 in memory, read as a word4 and packed big-endian.
    ASSERT_TRUE(pb.packfrom(rvalue_t(pb.getash(pb.getsize() - 4), tid_word4), true));
    expect.insert(expect.end(), {3, 2, 1, 1});
    EXPECT_EQ(bytesof(pb), expect);

    // A null address is refused by the return value and not by raising, and the bytes stay as they
    // are.
    EXPECT_FALSE(pb.packfrom(rvalue_t(static_cast<void const *>(nullptr), tid_word2), true));
    EXPECT_EQ(bytesof(pb), expect);
    ASSERT_TRUE(pb.packfrom(rvalue_t(two), false));
    EXPECT_EQ(bytesof(pb), (bytes_t{2, 3}));
}

// The same refusal on a small buffer made from given bytes, without the long run of appends before
// it.
TEST(PacketPlain, ANullDataAddressDoesNotPack) {
    packetbuf_t pb = packetof({7}, bo_big);
    EXPECT_FALSE(pb.packfrom(rvalue_t(static_cast<void const *>(nullptr), tid_int4), true));
    EXPECT_EQ(bytesof(pb), (bytes_t{7}));
}

TEST(PacketPlain, ShortReadsFailAndLeavePositionAndValueUnchanged) {
    struct shortcase_t {
        char const * name;
        bytes_t bytes;
        std::uint32_t pos;
    };
    // The last row guards the bounds check: 0xFFFFFFFE + 4 wraps to 2 in 32 bits, which would look
    // as if it lay inside the four bytes. The check has to compare the wanted size with what is
    // left.
    std::vector<shortcase_t> const cases = {
        {"empty packet", {}, 0},
        {"three bytes left", {1, 2, 3, 4, 5, 6}, 3},
        {"at the end", {1, 2, 3, 4}, 4},
        {"past the end", {1, 2, 3, 4}, 9},
        {"position near the top of the range", {1, 2, 3, 4}, 0xFFFFFFFEu},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(c.name);
        packetbuf_t const pb = packetof(c.bytes, bo_big);
        // A recognisable value in the target shows whether a failed read has written anything.
        xword_t v(0xCAFEF00Du);
        std::uint32_t pos = c.pos;
        EXPECT_FALSE(pb.unpackinto(lvalue_t(v), pos));
        EXPECT_EQ(pos, c.pos);
        EXPECT_EQ(std::uint32_t(v), 0xCAFEF00Du);
    }
}

// The value occupies bytes 2 to 5 of six, so the position ends equal to the size. A bounds check
// that demanded a byte beyond would fail here.
TEST(PacketPlain, ReadingUpToTheExactEndIsAllowed) {
    packetbuf_t const pb = packetof({0, 0, 1, 2, 3, 4}, bo_big);
    word4_t v = 0;
    std::uint32_t pos = 2;
    ASSERT_TRUE(pb.unpackinto(lvalue_t(v), pos));
    EXPECT_EQ(v, 0x01020304u);
    EXPECT_EQ(pos, 6u);
}

// An unknown type number is a mistake of the caller and raises, while missing bytes just return
// false. The exception must come before any change, so the size and the position are checked after
// each kind of call.
TEST(PacketPlain, NumbersWithoutADescriptorRaise) {
    unsigned char raw[8] = {};
    for (typeid_t t : {typeid_t(20), typeid_t(25), typeid_t(3100), tid_none, tid_reserved_sys}) {
        SCOPED_TRACE(int(t));
        packetbuf_t pb = packetof({1, 2, 3, 4, 5, 6, 7, 8}, bo_big);
        EXPECT_RAISES(err_typeid, pb.packfrom(rvalue_t(raw, t), true));
        EXPECT_EQ(pb.getsize(), 8u);
        std::uint32_t pos = 0;
        EXPECT_RAISES(err_typeid, pb.unpackinto(lvalue_t(raw, t), pos));
        EXPECT_EQ(pos, 0u);
        EXPECT_RAISES(err_typeid, pb.packfrom(anyrseries_t(t, raw, 1), true));
        EXPECT_RAISES(err_typeid, pb.unpackinto(anylseries_t(t, raw, 1), pos));
    }
}

TEST(PacketPlain, ATruthValueIsAByteOfZeroOrOne) {
    struct truthcase_t {
        unsigned char byte;
        bool accepted;
    };
    truthcase_t const cases[] = {{0x00, true}, {0x01, true}, {0x02, false}, {0x80, false}, {0xFF, false}};
    for (auto const & c : cases) {
        for (byteorder_t order : {bo_native, bo_big, bo_little}) {
            SCOPED_TRACE(std::to_string(c.byte) + " order " + std::to_string(order));
            packetbuf_t const pb = packetof({c.byte}, order);
            // Starting from true makes both outcomes visible: an accepted 0 turns it false, and a
            // refused byte must leave it true.
            bool1_t v = true;
            std::uint32_t pos = 0;
            EXPECT_EQ(c.accepted, pb.unpackinto(lvalue_t(v), pos));
            EXPECT_EQ(pos, c.accepted ? 1u : 0u);
            EXPECT_EQ(v, c.accepted ? c.byte == 1 : true);
        }
    }
}

TEST(PacketSeries, ARunOfTruthValuesWithAnyOtherByteFailsAndTouchesNothing) {
    struct runcase_t {
        bytes_t bytes;
        bool accepted;
    };
    std::vector<runcase_t> const cases = {
        {{0x01, 0x00, 0x01}, true},
        {{0x01, 0x02, 0x00}, false},
        {{0x00, 0x00, 0xFF}, false},
        {{0x7F, 0x01, 0x01}, false},
    };
    for (auto const & c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        packetbuf_t const pb = packetof(c.bytes, bo_big);
        // The pattern false, true, false matches neither the accepted row nor a partly copied one.
        // In the row 1, 2, 0 the first byte is valid by itself, yet it must not reach run[0]
        // because the run fails as a whole.
        bool1_t run[3] = {false, true, false};
        std::uint32_t pos = 0;
        EXPECT_EQ(c.accepted, pb.unpackinto(lseries_t(run, 3), pos));
        EXPECT_EQ(pos, c.accepted ? 3u : 0u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(run[i], c.accepted ? c.bytes[i] == 1 : i == 1) << i;
    }
}

// ---- series --------------------------------------------------------------------

TEST(PacketSeries, PacksEachElementReversedOnItsOwn) {
    // The elements keep their sequence and just the bytes within each one turn round: 0x0102,
    // 0x0304 in little order is 2 1 4 3, not 4 3 2 1.
    word2_t const run[3] = {0x0102, 0x0304, 0x0506};
    packetbuf_t big(bo_big, true), little(bo_little, true);
    ASSERT_TRUE(big.packfrom(rseries_t(run, 3), true));
    ASSERT_TRUE(little.packfrom(rseries_t(run, 3), true));
    EXPECT_EQ(bytesof(big), (bytes_t{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(bytesof(little), (bytes_t{2, 1, 4, 3, 6, 5}));

    word2_t back[3] = {};
    std::uint32_t pos = 0;
    ASSERT_TRUE(big.unpackinto(lseries_t(back, 3), pos));
    EXPECT_EQ(pos, 6u);
    EXPECT_EQ(0, std::memcmp(back, run, sizeof run));
}

// Elements of one byte have nothing to reverse, so big order must not turn the run itself round.
TEST(PacketSeries, AByteRunIsCopiedAsItStands) {
    word1_t const run[4] = {4, 3, 2, 1};
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(pb.packfrom(rseries_t(run, 4), true));
    EXPECT_EQ(bytesof(pb), (bytes_t{4, 3, 2, 1}));
}

// A false result for an empty series of bytes means that nothing was added, not that the buffer
// was damaged. Callers with byte runs that may be empty have to allow for it, since wider elements
// answer true.
TEST(PacketSeries, EmptySeriesOfBytesFailsAndWiderElementsSucceed) {
    word1_t const bytes[1] = {0};
    word2_t const words[1] = {0};
    packetbuf_t pb = packetof({5}, bo_big);
    EXPECT_FALSE(pb.packfrom(rseries_t(bytes, 0), true));
    EXPECT_EQ(bytesof(pb), (bytes_t{5}));
    EXPECT_TRUE(pb.packfrom(rseries_t(words, 0), true));
    EXPECT_EQ(bytesof(pb), (bytes_t{5}));
}

TEST(PacketSeries, ARunCutShortFailsAndTouchesNothing) {
    // Five word2_t values need ten bytes; seven are there.
    packetbuf_t const pb = packetof({0, 1, 0, 2, 0, 3, 0}, bo_big);
    // Three whole values are present in the packet, but none may be delivered: a run is read
    // completely or not at all.
    word2_t back[5] = {9, 9, 9, 9, 9};
    std::uint32_t pos = 0;
    EXPECT_FALSE(pb.unpackinto(lseries_t(back, 5), pos));
    EXPECT_EQ(pos, 0u);
    for (word2_t v : back) EXPECT_EQ(v, 9);
}

TEST(PacketSeries, ACountWhoseBytesOverflowIsRefused) {
    // 0x40000001 four-byte values would need 2^32 + 4 bytes: the product
    // must not wrap to something that fits.
    packetbuf_t const pb = packetof({1, 2, 3, 4, 5, 6, 7, 8}, bo_big);
    // Wrapped to 32 bits the size would be 4, and eight bytes are there. The target holds just two
    // elements, so the refusal must come before anything is written.
    word4_t back[2] = {7, 7};
    std::uint32_t pos = 0;
    EXPECT_FALSE(pb.unpackinto(lseries_t(back, 0x40000001u), pos));
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(back[0], 7u);
}

// Position 1 is already the end of the one-byte packet, and reading no elements there is still in
// range.
TEST(PacketSeries, AnEmptySeriesReadsNothingAndSucceeds) {
    packetbuf_t const pb = packetof({1}, bo_big);
    word4_t back[1] = {3};
    std::uint32_t pos = 1;
    EXPECT_TRUE(pb.unpackinto(lseries_t(back, 0), pos));
    EXPECT_EQ(pos, 1u);
    // An empty packet has nothing to read from at all.
    EXPECT_FALSE(packetbuf_t().unpackinto(lseries_t(back, 0), pos));
}

TEST(PacketSeries, ArraysOfValuesAndSeriesPackOneAfterAnother) {
    int2_t const a = 1;
    word4_t const b = 2;
    rvalue_t const values[2] = {rvalue_t(a), rvalue_t(b)};
    packetbuf_t pb(bo_big, true);
    // An array of values is laid down without padding: two bytes of a, then four bytes of b.
    ASSERT_TRUE(pb.packfrom(values, 2, true));
    EXPECT_EQ(bytesof(pb), (bytes_t{0, 1, 0, 0, 0, 2}));

    word1_t const r1[2] = {7, 8};
    word2_t const r2[1] = {0x0A0B};
    rseries_t const runs[2] = {rseries_t(r1, 2), rseries_t(r2, 1)};
    // With append false the old contents go once, before the first run. The second run is still
    // added behind the first and does not replace it.
    ASSERT_TRUE(pb.packfrom(runs, 2, false));
    EXPECT_EQ(bytesof(pb), (bytes_t{7, 8, 0x0A, 0x0B}));
}

// The first value could be packed and the second has a null address, so the bytes 0 1 of the first
// must not stay behind.
TEST(PacketSeries, AFailedArrayPackingLeavesTheBufferAsItWas) {
    int2_t const a = 1;
    rvalue_t const values[2] = {rvalue_t(a), rvalue_t(static_cast<void const *>(nullptr), tid_int4)};
    packetbuf_t pb = packetof({5}, bo_big);
    EXPECT_FALSE(pb.packfrom(values, 2, true));
    EXPECT_EQ(bytesof(pb), (bytes_t{5}));
}

// Without the last argument set, the values are read one after another. With it, the position goes
// back to the start after each value: a is read at 4 and gives 8, b is then read at 0 and gives 7,
// and the position ends at 0.
TEST(PacketSeries, RewindReadsEachValueFromTheStart) {
    packetbuf_t const pb = packetof({0, 0, 0, 7, 0, 0, 0, 8}, bo_big);
    word4_t a = 0, b = 0;
    lvalue_t const values[2] = {lvalue_t(a), lvalue_t(b)};
    std::uint32_t pos = 0;
    ASSERT_TRUE(pb.unpackinto(values, 2, pos, false));
    EXPECT_EQ(a, 7u);
    EXPECT_EQ(b, 8u);
    EXPECT_EQ(pos, 8u);

    a = b = 0;
    pos = 4;
    ASSERT_TRUE(pb.unpackinto(values, 2, pos, true));
    EXPECT_EQ(a, 8u);
    EXPECT_EQ(b, 7u);
    EXPECT_EQ(pos, 0u);
}

// In the first part a is read as 7 before b runs out of bytes, and must return to 1. In the second
// part the position is rewound after r1, so r2 starts at 0, but it needs eight bytes and six are
// there.
TEST(PacketSeries, AFailedArrayReadingPutsBackWhatItAlreadyRead) {
    packetbuf_t const pb = packetof({0, 0, 0, 7, 0, 0}, bo_big);
    word4_t a = 1, b = 2;
    lvalue_t const values[2] = {lvalue_t(a), lvalue_t(b)};
    std::uint32_t pos = 0;
    EXPECT_FALSE(pb.unpackinto(values, 2, pos, false));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(pos, 0u);

    word4_t r1[1] = {5};
    word4_t r2[2] = {6, 6};
    lseries_t const runs[2] = {lseries_t(r1, 1), lseries_t(r2, 2)};
    EXPECT_FALSE(pb.unpackinto(runs, 2, pos, true));
    EXPECT_EQ(r1[0], 5u);
    EXPECT_EQ(r2[0], 6u);
    EXPECT_EQ(pos, 0u);
}

// A handler that always answers true, so that calling the callback later proves it is still
// attached.
bool answerstrue(std::uint32_t, union_t &) { return true; }

// A callback reads nothing, so it is read whatever follows; when a later
// target of the same array fails, the callback must keep its handler and
// cookie, as every target keeps its value.
TEST(PacketSeries, AFailedArrayReadingKeepsACallbackAmongTheTargets) {
    // Two, three and no bytes: each is too short for the four-byte word that follows the callback,
    // so the array fails in each case.
    std::vector<bytes_t> const cases = {{0xAB, 0xCD}, {0xAB, 0xCD, 0xEF}, {}};
    for (auto const & bytes : cases) {
        for (bool asseries : {false, true}) {
            SCOPED_TRACE(::testing::PrintToString(bytes) + (asseries ? " as series" : " as values"));
            packetbuf_t const pb = packetof(bytes, bo_big);
            // The cookie carries 8 so that it can be told from an empty or default one afterwards.
            union_t const cookie(rvalue_t(std::int32_t(8)));
            stdcbk_t cb[1];
            cb[0].setonperform(answerstrue, &cookie);
            xword_t word[1] = {xword_t(0x11223344u)};
            std::uint32_t pos = 0;
            if (asseries) {
                // The callback stands before the word in both arrays. It has therefore been
                // handled already when the word fails, and must be put back.
                lseries_t const runs[2] = {anylseries_t(tid_stdcbk, cb, 1), lseries_t(word, 1)};
                EXPECT_FALSE(pb.unpackinto(runs, 2, pos, false));
            } else {
                lvalue_t const values[2] = {static_cast<lvalue_t>(cb[0]), lvalue_t(word[0])};
                EXPECT_FALSE(pb.unpackinto(values, 2, pos, false));
            }
            EXPECT_EQ(pos, 0u);
            EXPECT_EQ(std::uint32_t(word[0]), 0x11223344u);
            EXPECT_TRUE(cb[0].hashandler(stdcbk_t::PERFCB));
            // Having a handler is not enough; calling it must reach answerstrue.
            EXPECT_TRUE(cb[0](1));
            // The cookie is checked for data first, and with ASSERT, because the next line takes a
            // reference to its value.
            ASSERT_TRUE(cb[0].getcookie(stdcbk_t::PERFCB).hasdata());
            EXPECT_EQ(8, static_cast<std::int32_t const &>(cb[0].getcookie(stdcbk_t::PERFCB).getvalue()));
        }
    }
}

// ---- class values --------------------------------------------------------------

TEST_F(PacketClass, AClassValueIsPackedByItsDescriptorIntoAFreshBufferOfTheSameOrder) {
    // The record is serialised into a separate empty buffer that takes over the caller's order and
    // valid mark, and its six bytes are then added behind the 9. The size seen by serialize is 0
    // and not 1 for that reason.
    rec_t const r{0x01020304u, 0x0506, false};
    packetbuf_t pb = packetof({9}, bo_big);
    pb.validate();
    ASSERT_TRUE(pb.packfrom(rvalue_t(&r, tid_rec), true));
    EXPECT_EQ(bytesof(pb), (bytes_t{9, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(rec_t::seenorder, bo_big);
    EXPECT_TRUE(rec_t::seenvalid);
    EXPECT_EQ(rec_t::seensize, 0u);

    packetbuf_t little(bo_little, false);
    ASSERT_TRUE(little.packfrom(rvalue_t(&r, tid_rec), false));
    EXPECT_EQ(bytesof(little), (bytes_t{4, 3, 2, 1, 6, 5}));
    // The little buffer was made without the valid mark, so the mark seen follows the caller and
    // is not simply set.
    EXPECT_FALSE(rec_t::seenvalid);

    rec_t back;
    // Starts behind the leading 9; the record's six bytes bring the position to 7.
    std::uint32_t pos = 1;
    ASSERT_TRUE(pb.unpackinto(lvalue_t(&back, tid_rec), pos));
    EXPECT_EQ(back.a, r.a);
    EXPECT_EQ(back.b, r.b);
    EXPECT_EQ(pos, 7u);
}

TEST_F(PacketClass, AFailingClassSerialiserLeavesTheBufferUnchanged) {
    rec_t const good{1, 2, false}, bad{3, 4, true};
    packetbuf_t pb = packetof({9}, bo_big);
    EXPECT_FALSE(pb.packfrom(rvalue_t(&bad, tid_rec), true));
    // Even when replacing, the old bytes may be dropped just after the serialiser has succeeded.
    EXPECT_FALSE(pb.packfrom(rvalue_t(&bad, tid_rec), false));
    rec_t const run[2] = {good, bad};
    // The good record comes first, so its six packed bytes must disappear when the second one
    // fails.
    EXPECT_FALSE(pb.packfrom(anyrseries_t(tid_rec, run, 2), true));
    EXPECT_EQ(bytesof(pb), (bytes_t{9}));
}

TEST_F(PacketClass, AFailedClassReadingPutsThePositionBack) {
    // The record's a is there, its b is cut short.
    packetbuf_t const pb = packetof({0, 0, 0, 1, 0}, bo_big);
    // The position alone is checked. A single record may be left half read, as its deserialize
    // stores a before it reads b.
    rec_t back;
    std::uint32_t pos = 0;
    EXPECT_FALSE(pb.unpackinto(lvalue_t(&back, tid_rec), pos));
    EXPECT_EQ(pos, 0u);
}

// Two records give 2 * 6 = 12 bytes: the descriptor's form counts, not the size of rec_t in
// memory, which also holds failpack.
TEST_F(PacketClass, AClassSeriesPacksAndReadsEachElement) {
    rec_t const run[2] = {{1, 2, false}, {3, 4, false}};
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(pb.packfrom(anyrseries_t(tid_rec, run, 2), true));
    EXPECT_EQ(bytesof(pb), (bytes_t{0, 0, 0, 1, 0, 2, 0, 0, 0, 3, 0, 4}));

    rec_t back[2];
    std::uint32_t pos = 0;
    ASSERT_TRUE(pb.unpackinto(anylseries_t(tid_rec, back, 2), pos));
    EXPECT_EQ(back[1].a, 3u);
    EXPECT_EQ(back[1].b, 4);
    EXPECT_EQ(pos, 12u);
}

TEST_F(PacketClass, AClassSeriesCutShortRestoresEveryElement) {
    // The first record is whole, the second has its a and half its b.
    packetbuf_t const pb = packetof({0, 0, 0, 1, 0, 2, 0, 0, 0, 3, 0}, bo_big);
    // A series promises more than a single record: the first element, although read completely,
    // gets its old 7s back, and so does the half-read second one.
    rec_t back[2] = {{7, 7, false}, {8, 8, false}};
    std::uint32_t pos = 0;
    EXPECT_FALSE(pb.unpackinto(anylseries_t(tid_rec, back, 2), pos));
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(back[0].a, 7u);
    EXPECT_EQ(back[0].b, 7);
    EXPECT_EQ(back[1].a, 8u);
    EXPECT_EQ(back[1].b, 8);
}

// Unlike an empty series of bytes, an empty series of class values succeeds.
TEST_F(PacketClass, AnEmptyClassSeriesPacksNothing) {
    rec_t const run[1];
    packetbuf_t pb = packetof({9}, bo_big);
    EXPECT_TRUE(pb.packfrom(anyrseries_t(tid_rec, run, 0), true));
    EXPECT_EQ(bytesof(pb), (bytes_t{9}));
}

TEST_F(PacketClass, ANonSerialisableTypeRaisesAndChangesNothing) {
    rec_t r;
    // The bytes would form a whole record, so the refusal comes from the descriptor and not from
    // missing data.
    packetbuf_t pb = packetof({0, 0, 0, 1, 0, 2}, bo_big);
    EXPECT_RAISES(err_noserial, pb.packfrom(rvalue_t(&r, tid_sealed), true));
    EXPECT_RAISES(err_noserial, pb.packfrom(anyrseries_t(tid_sealed, &r, 1), true));
    EXPECT_EQ(pb.getsize(), 6u);
    std::uint32_t pos = 0;
    EXPECT_RAISES(err_noserial, pb.unpackinto(lvalue_t(&r, tid_sealed), pos));
    EXPECT_RAISES(err_noserial, pb.unpackinto(anylseries_t(tid_sealed, &r, 1), pos));
    EXPECT_EQ(pos, 0u);
    EXPECT_EQ(r.a, 0u);
}

// ---- byte operations ---------------------------------------------------------

TEST(PacketBytes, InjectAppendsOrShares) {
    // The vector is a temporary that is gone after this line, so the buffer needs its own copy of
    // the bytes for the calls below.
    buffer_t const src(bytes_t{1, 2, 3}.data(), 3);
    packetbuf_t pb = packetof({9}, bo_big);
    pb.injectbuf(src, true);
    EXPECT_EQ(bytesof(pb), (bytes_t{9, 1, 2, 3}));
    pb.injectbuf(src, false);
    EXPECT_EQ(bytesof(pb), (bytes_t{1, 2, 3}));
    // Replacing with a whole buffer shares its block: src and pb are the two owners. The packet's
    // order is kept, since a plain buffer has none.
    EXPECT_EQ(pb.getrefc(), 2u);
    EXPECT_EQ(pb.getorder(), bo_big);

    // Start 1 and count 5 are cut to the two bytes that exist there.
    pb.injectbuf(src, 1, 5, true);
    EXPECT_EQ(bytesof(pb), (bytes_t{1, 2, 3, 2, 3}));
    pb.injectbuf(src, 0, 2, false);
    EXPECT_EQ(bytesof(pb), (bytes_t{1, 2}));
    // Replacing with a part of a buffer cannot share the block and makes a new one, so the count
    // is back to 1.
    EXPECT_EQ(pb.getrefc(), 1u);
}

TEST(PacketBytes, EjectCopiesAsManyBytesAsTheTargetHolds) {
    packetbuf_t const pb = packetof({1, 2, 3, 4, 5}, bo_big);
    // The size of the target is the number of bytes asked for; there is no separate count
    // argument.
    buffer_t into(3);
    std::uint32_t pos = 1;
    ASSERT_TRUE(pb.ejectbuf(into, pos));
    EXPECT_EQ(bytesof(into), (bytes_t{2, 3, 4}));
    EXPECT_EQ(pos, 4u);

    // Up to the exact end is allowed; one byte short is not.
    buffer_t two(2);
    pos = 3;
    ASSERT_TRUE(pb.ejectbuf(two, pos));
    EXPECT_EQ(bytesof(two), (bytes_t{4, 5}));
    EXPECT_EQ(pos, 5u);
}

TEST(PacketBytes, AShortEjectFailsAndChangesNothing) {
    packetbuf_t const pb = packetof({1, 2, 3, 4, 5}, bo_big);
    // From 3 there are two bytes left for a target of three, from 5 there are none, and 0xFFFFFFFF
    // + 3 would wrap to 2 and look valid.
    for (std::uint32_t start : {3u, 5u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(start);
        buffer_t into(bytes_t{7, 7, 7}.data(), 3);
        std::uint32_t pos = start;
        EXPECT_FALSE(pb.ejectbuf(into, pos));
        EXPECT_EQ(pos, start);
        EXPECT_EQ(bytesof(into), (bytes_t{7, 7, 7}));
    }
}

// Joining bytes of two orders would leave a buffer that no single order can read, so each way of
// combining them raises before the target changes.
TEST(PacketBytes, CombiningBuffersOfDifferentOrdersRaises) {
    packetbuf_t little = packetof({1}, bo_little);
    packetbuf_t const big = packetof({2}, bo_big);
    EXPECT_RAISES(err_traits, little.append(big, true));
    EXPECT_RAISES(err_traits, little.prepend(big, true));
    EXPECT_RAISES(err_traits, little.copyfrom(big, true));
    EXPECT_RAISES(err_traits, little.copydata(big, 0, 1, true));
    EXPECT_RAISES(err_traits, little += big);
    EXPECT_EQ(bytesof(little), (bytes_t{1}));

    // Native and little mean the same here and may be combined. Appending gives 1 3 4 and
    // prepending then gives 3 4 1 3 4.
    packetbuf_t const native = packetof({3, 4}, bo_native);
    little.append(native, true);
    little.prepend(native, true);
    EXPECT_EQ(bytesof(little), (bytes_t{3, 4, 1, 3, 4}));
    // Start 1 and count 9 are cut to one byte, and that byte replaces the previous contents.
    little.copydata(native, 1, 9, true);
    EXPECT_EQ(bytesof(little), (bytes_t{4}));
}

TEST(PacketBytes, ByteAccessOutsideTheBufferRaises) {
    packetbuf_t pb = packetof({1, 2}, bo_big);
    EXPECT_EQ(*pb.getash(1), 2);
    *pb.getasp(0) = 9;
    EXPECT_EQ(bytesof(pb), (bytes_t{9, 2}));
    // Index 2 equals the size, the first one that is out of range. An empty buffer has its own
    // error, err_empty, whatever the index.
    EXPECT_RAISES(err_index, pb.getash(2));
    EXPECT_RAISES(err_index, pb.getasp(2));
    EXPECT_RAISES(err_empty, packetbuf_t().getash(0));
}

TEST(PacketBytes, RawcopyStepsCopyOrReverse) {
    unsigned char const from[4] = {1, 2, 3, 4};
    unsigned char to[4] = {};
    // A length of zero is reported as false, so callers can tell that nothing was copied.
    EXPECT_FALSE(packetbuf_t::dopack(from, 0, true, to));
    ASSERT_TRUE(packetbuf_t::dopack(from, 1, true, to));
    EXPECT_EQ(to[0], 1);
    ASSERT_TRUE(packetbuf_t::dopack(from, 3, true, to));
    EXPECT_EQ(bytes_t(to, to + 3), (bytes_t{3, 2, 1}));

    // The target is longer than the source on purpose: it must end with exactly four bytes,
    // without the fifth 9.
    buffer_t b(bytes_t{9, 9, 9, 9, 9}.data(), 5);
    ASSERT_TRUE(packetbuf_t::dopack(from, 4, false, b));
    EXPECT_EQ(bytesof(b), (bytes_t{1, 2, 3, 4}));

    // The source pointer already stands at the bytes, and the position is merely counted forward
    // by the length. That is why 10 works with a source of four bytes.
    std::uint32_t pos = 10;
    ASSERT_TRUE(packetbuf_t::dounpack(pos, from, 2, true, to));
    EXPECT_EQ(pos, 12u);
    EXPECT_EQ(bytes_t(to, to + 2), (bytes_t{2, 1}));
    EXPECT_FALSE(packetbuf_t::dounpack(pos, from, 0, true, to));
    EXPECT_EQ(pos, 12u);
}

// ---- construction, flags, comparison -------------------------------------------

TEST(PacketFields, ConstructorsSetOrderFlagsAndBits) {
    packetbuf_t const def;
    EXPECT_EQ(def.getorder(), bo_native);
    EXPECT_FALSE(def.isvalid());
    EXPECT_EQ(def.getflags(), 0u);

    packetbuf_t const made(bo_big, true);
    EXPECT_EQ(made.getorder(), bo_big);
    EXPECT_TRUE(made.isvalid());

    buffer_t const bytes(bytes_t{1, 2, 3}.data(), 3);
    packetbuf_t const wrapped(bytes, bo_big);
    // Wrapping a buffer shares its block instead of duplicating it.
    EXPECT_EQ(wrapped.getrefc(), 2u);
    EXPECT_EQ(wrapped.getbits(), 0u);

    packetbuf_t src = packetof({1, 2, 3, 4}, bo_big);
    src.validate();
    src.setflags(0x30, true);
    // Taking a range copies bytes and nothing else: order, flags and bits fall back to their
    // defaults, in contrast to the whole copy below. A caller that needs the order must set it
    // again.
    packetbuf_t const range(src, 1, 2);
    EXPECT_EQ(bytesof(range), (bytes_t{2, 3}));
    EXPECT_EQ(range.getorder(), bo_native);
    EXPECT_EQ(range.getbits(), 0u);
    EXPECT_EQ(range.getflags(), 0u);

    packetbuf_t const copy(src);
    EXPECT_EQ(copy.getorder(), bo_big);
    EXPECT_EQ(copy.getflags(), 0x30u);
    EXPECT_TRUE(copy.isvalid());
    packetbuf_t assigned;
    assigned = src;
    EXPECT_EQ(assigned.getflags(), 0x30u);
    // The owners are src, copy and assigned; the range has a block of its own.
    EXPECT_EQ(assigned.getrefc(), 3u);
}

// The second argument of setflags and setbits says whether the given bits are set or cleared. The
// valid mark lives in the bits word next to 0x4, so setting 0x4 does not make the buffer valid,
// and invalidate leaves 0x4 standing. Clearing 0x1 from the flags 0x5 leaves 0x4.
TEST(PacketFields, FlagsAndBitsAreSeparateWords) {
    packetbuf_t pb;
    pb.setflags(0x5, true);
    pb.setbits(0x4, true);
    EXPECT_TRUE(pb.hasflags(0x1));
    EXPECT_FALSE(pb.hasflags(0x2));
    EXPECT_FALSE(pb.isvalid());
    pb.validate();
    EXPECT_TRUE(pb.isvalid());
    EXPECT_TRUE(pb.hasbits(0x4));
    pb.invalidate();
    pb.setflags(0x1, false);
    EXPECT_EQ(pb.getflags(), 0x4u);
    EXPECT_EQ(pb.getbits(), 0x4u);
}

// The order's number decides before the bytes: big is 1 and little is 2, so {1} in big order is
// less than {0} in little order, while comparedata looks at the bytes and says the opposite.
TEST(PacketFields, ComparisonWeighsTheOrderFirst) {
    packetbuf_t const lowbig = packetof({1}, bo_big);
    packetbuf_t const highlittle = packetof({0}, bo_little);
    EXPECT_TRUE(lowbig.comparewith(highlittle).lt());
    EXPECT_TRUE(packetbuf_t::compare(highlittle, lowbig).gt());
    EXPECT_TRUE(lowbig.comparedata(highlittle).gt());
    EXPECT_TRUE(lowbig != highlittle);

    packetbuf_t const a = packetof({1, 2}, bo_big), b = packetof({1, 2}, bo_big), c = packetof({1}, bo_big);
    EXPECT_TRUE(a == b);
    // With equal orders and an equal beginning, the shorter buffer is the lesser one.
    EXPECT_TRUE(c.comparewith(a).lt());
    // Orders 0 and 2 agree on the bytes but are different numbers.
    EXPECT_TRUE(packetof({1}, bo_native).comparewith(packetof({1}, bo_little)).lt());
}

// ---- its own serialised form ---------------------------------------------------

TEST(PacketForm, SerialisedFormIsByteCountBytesThenThreeWords) {
    packetbuf_t src = packetof({0xAA, 0xBB}, bo_little);
    src.setflags(0x102, true);
    src.validate();
    packetbuf_t into(bo_big, true);
    ASSERT_TRUE(src.serialize(into, true));
    // The form has 4 + 2 + 3 * 4 = 18 bytes: the count, the bytes untouched, then flags 0x102,
    // bits 1 for the valid mark, and order 2. The count and the words follow the order of the
    // receiving buffer, not that of the source.
    EXPECT_EQ(bytesof(into), (bytes_t{0, 0, 0, 2, 0xAA, 0xBB, 0, 0, 1, 2, 0, 0, 0, 1, 0, 0, 0, 2}));

    // Starts in native order, so the little order found afterwards must have come from the form.
    packetbuf_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(into, pos));
    EXPECT_EQ(pos, into.getsize());
    EXPECT_EQ(bytesof(back), (bytes_t{0xAA, 0xBB}));
    EXPECT_EQ(back.getflags(), 0x102u);
    EXPECT_TRUE(back.isvalid());
    EXPECT_EQ(back.getorder(), bo_little);
}

// Replacing is refused outright: the form can be added to a packet but never take its place.
TEST(PacketForm, SerializeWithoutAppendWritesNothing) {
    packetbuf_t const src = packetof({1}, bo_big);
    packetbuf_t into = packetof({9}, bo_big);
    EXPECT_FALSE(src.serialize(into, false));
    EXPECT_EQ(bytesof(into), (bytes_t{9}));
}

TEST(PacketForm, ABufferSerialisesIntoItself) {
    packetbuf_t pb = packetof({7}, bo_big);
    ASSERT_TRUE(pb.serialize(pb, true));
    // The count and the bytes are those from before the call, although the buffer grows while it
    // is written: the old 7, count 1, the 7 again, then flags 0, bits 0 and order 1.
    EXPECT_EQ(bytesof(pb), (bytes_t{7, 0, 0, 0, 1, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(PacketForm, ABadOrderOrTruncatedFormFailsAndChangesNothing) {
    // Count 1, the byte 0x55, flags 9, bits 1 and order 1, in 17 bytes. The cases are derived from
    // it: an order of 3, which is no order, a missing last byte, and a cut within the flags; the
    // last case promises five bytes and has two.
    bytes_t const whole = {0, 0, 0, 1, 0x55, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0, 1};
    bytes_t badorder = whole;
    badorder.at(16) = 3;
    std::vector<bytes_t> cases = {badorder,
                                  bytes_t(whole.begin(), whole.end() - 1),
                                  bytes_t(whole.begin(), whole.begin() + 6),
                                  {0, 0, 0, 5, 1, 2}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        packetbuf_t const from = packetof(cases[i], bo_big);
        // The target has its own bytes, flags and order, each different from those in the form, so
        // a partial takeover would show in one of the checks.
        packetbuf_t target = packetof({0xEE}, bo_little);
        target.setflags(0x7, true);
        std::uint32_t pos = 0;
        EXPECT_FALSE(target.deserialize(from, pos));
        EXPECT_EQ(pos, 0u);
        EXPECT_EQ(bytesof(target), (bytes_t{0xEE}));
        EXPECT_EQ(target.getflags(), 0x7u);
        EXPECT_EQ(target.getorder(), bo_little);
    }
}

}  // namespace

TEST(PacketCompression, CompressesTheBytesAndKeepsOrderFlagsAndBits) {
    bytes_t plain;
    // The same seven characters over and over, so the data is sure to shrink a lot; the limit
    // below is 750 bytes.
    for (int i = 0; i < 3000; ++i) plain.push_back(static_cast<unsigned char>("packet "[i % 7]));
    packetbuf_t pb = packetof(plain, bo_big);
    pb.setflags(0x30, true);
    pb.validate();

    packetbuf_t packed;
    ASSERT_TRUE(pb.compinto(packed));
    // Compressing into another packet must leave the source as it was.
    EXPECT_EQ(plain, bytesof(pb));
    EXPECT_LT(packed.getsize(), plain.size() / 4);
    EXPECT_EQ(bo_big, packed.getorder());
    EXPECT_EQ(0x30u, packed.getflags());
    EXPECT_TRUE(packed.isvalid());

    packetbuf_t back;
    ASSERT_TRUE(packed.decompinto(back));
    EXPECT_EQ(plain, bytesof(back));
    EXPECT_EQ(bo_big, back.getorder());
    EXPECT_TRUE(back.isvalid());

    // This time the packet is decompressed in place, and equality covers the order as well as the
    // bytes.
    ASSERT_TRUE(packed.decompress());
    EXPECT_TRUE(packed == pb);
}

// In place, a failure keeps the old bytes. With a separate target the call also fails, but the
// target has taken over the source's order by then, so a caller should not expect it to be
// untouched.
TEST(PacketCompression, BytesThatDoNotDecodeLeaveThePacketAsItWas) {
    packetbuf_t pb = packetof({0}, bo_little);
    EXPECT_FALSE(pb.decompress());
    EXPECT_EQ(bytes_t{0}, bytesof(pb));
    packetbuf_t to;
    EXPECT_FALSE(pb.decompinto(to));
    EXPECT_EQ(bo_little, to.getorder());
}
