// The stored form of a table node: the exact bytes of a packed node, keys
// and values with and without their type numbers, round trips of leaves and
// inner nodes in both byte orders and compressed, and the packets a read
// refuses, leaving the node as it was: counts the rank or the bytes do not
// allow, unknown versions, type numbers that name no readable type, links
// that cannot be, and packets cut anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/types/adtpkt.h"
#include "bytekit.h"
#include "kvntest.h"
#include "pod/podtbn.h"
#include "support/textkit.h"

namespace {

using namespace kvn;
using kvntest::bytes_t;

rvalue_t pakword(xword_t const & w) { return rvalue_t(w); }

using textkit::s8;

// Little-endian words, for packets written by hand.
bytes_t words(std::vector<std::uint32_t> const & ws) {
    bytes_t b;
    for (std::uint32_t w : ws)
        for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(w >> (8 * i)));
    return b;
}

// The bytes followed by n zero bytes, so that a count of entries fits them.
bytes_t padded(bytes_t b, std::size_t n) {
    b.insert(b.end(), n, 0);
    return b;
}

bytes_t packed(tblnode_t const & n, typeid_t keytype, typeid_t datatype, byteorder_t order = bo_little) {
    packetbuf_t pb(order, true);
    EXPECT_TRUE(n.packinto(keytype, datatype, pb));
    EXPECT_EQ(order, pb.getorder());
    return kvntest::bytesof(pb);
}

// A node of rank 7 at vnode (3, 4) that has already held something, so a
// refused read shows whether it was touched.
tblnode_t primed() {
    tblnode_t n(7, pos_t(3, 4));
    n.setrootleaf(false, true);
    for (std::uint32_t k = 0; k < 4; ++k) n.insertat(k, pakword(xword_t(100 + k)), pakword(xword_t(k)));
    n.setnextn(pos_t(3, 8));
    n.validate();
    n.makeclean();
    return n;
}

void expectsame(tblnode_t const & a, tblnode_t const & b) {
    EXPECT_EQ(a.getct(), b.getct());
    EXPECT_EQ(a.getflags(), b.getflags());
    EXPECT_EQ(a.getprevnum(), b.getprevnum());
    EXPECT_EQ(a.getnextnum(), b.getnextnum());
    EXPECT_EQ(a.getcount(), b.getcount());
    EXPECT_EQ(packed(a, tid_none, tid_none), packed(b, tid_none, tid_none));
}

// Reads the bytes into a copy of the primed node: the answer, and the node
// unchanged when it is false.
bool readsinto(bytes_t const & bytes, typeid_t keytype, typeid_t datatype, tblnode_t & node) {
    tblnode_t const before = node;
    bool const ok = node.unpackfrom(keytype, datatype, kvntest::packetof(bytes, bo_little));
    if (!ok) expectsame(before, node);
    return ok;
}

}  // namespace

// A valid, dirty leaf that is the root, holding key 5 with value 7, in a
// table of fixed key and data type xword_t.
TEST(TblnodePacket, APackedNodeHasItsExactBytes) {
    tblnode_t n(7, pos_t(1, 0));
    n.setrootleaf(true, true);
    n.validate();
    n.insertat(0, pakword(xword_t(5)), pakword(xword_t(7)));
    bytes_t const expected = {0x01, 0, 0, 0, 0x0F, 0, 0, 0x01, 0,    0, 0, 0, 0, 0, 0, 0,
                              0x05, 0, 0, 0, 0x01, 0, 0, 0,    0x07, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(expected, packed(n, tid_xword, tid_xword));
    // Type numbers before the key, before each value, or both.
    bytes_t const typedkey = {0x01, 0, 0,    0, 0x0F, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x09, 0,
                              0,    0, 0x05, 0, 0,    0, 1, 0,    0, 0, 7, 0, 0, 0, 0, 0, 0,    0};
    EXPECT_EQ(typedkey, packed(n, tid_none, tid_xword));
    bytes_t const typedvalue = {0x01, 0, 0,    0, 0x0F, 0, 0, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0x05, 0,
                                0,    0, 0x01, 0, 0,    0, 9, 0,    0, 0, 7, 0, 0, 0, 0, 0, 0,    0};
    EXPECT_EQ(typedvalue, packed(n, tid_xword, tid_none));
    EXPECT_EQ(40u, packed(n, tid_none, tid_none).size());
    bytes_t const big = packed(n, tid_xword, tid_xword, bo_big);
    EXPECT_EQ((bytes_t{0, 0, 0, 1, 0x01, 0, 0, 0x0F}), bytes_t(big.begin(), big.begin() + 8));
    EXPECT_EQ((bytes_t{0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 7}), bytes_t(big.begin() + 16, big.begin() + 28));
}

TEST(TblnodePacket, AnInnerNodeStoresKeysAndChildrenWithoutValues) {
    tblnode_t n(7, pos_t(2, 9));
    n.setrootleaf(false, false);
    for (std::uint32_t k = 0; k < 3; ++k) n.insertat(k, pakword(xword_t(10 * (k + 1))));
    n.setlchild(0, pos_t(2, 5));
    for (std::uint32_t k = 0; k < 3; ++k) n.setrchild(k, pos_t(2, 6 + k));
    bytes_t const expected = words({3, 0x01000008, 0, 5, 10, 6, 20, 7, 30, 8});
    EXPECT_EQ(expected, packed(n, tid_xword, tid_xword));
    tblnode_t back(7, pos_t(2, 9));
    ASSERT_TRUE(back.unpackfrom(tid_xword, tid_xword, kvntest::packetof(expected, bo_little)));
    EXPECT_FALSE(back.isleaf());
    for (std::uint32_t c = 0; c < 4; ++c) EXPECT_EQ(pos_t(2, 5 + c), back.getlchild(c)) << c;
    EXPECT_EQ(20u, std::uint32_t(static_cast<xword_t const &>(back.getkey(1))));
    EXPECT_EQ(0u, back.getndata(1));
}

// Nodes of several shapes and types, in both orders and compressed, read
// back to the same node; bytes after the packet are ignored, as a cell's
// rest is.
TEST(TblnodePacket, NodesReadBackWhatTheyWrote) {
    tblnode_t mixed(7, pos_t(5, 2));
    mixed.setrootleaf(true, true);
    mixed.insertat(0, rvalue_t(std::int32_t(-4)), rvalue_t(s8("minus four")));
    mixed.insertat(1, rvalue_t(s8("key")));
    mixed.insertat(2, pakword(xword_t(8)), rvalue_t(ucard_t(1) << 40));
    mixed.insertdata(2, rvalue_t(double(2.5)), seq_newestlast, false);
    mixed.setprevn(pos_t(5, 3));
    mixed.setnextn(pos_t(5, 7));
    for (bool compressed : {false, true}) {
        for (byteorder_t order : {bo_little, bo_big}) {
            SCOPED_TRACE(std::to_string(compressed) + " " + std::to_string(order));
            tblnodex_t x;
            static_cast<tblnode_t &>(x) = mixed;
            tblnode_t const & source = compressed ? x : mixed;
            packetbuf_t pb(order, true);
            ASSERT_TRUE(source.packinto(tid_none, tid_none, pb));
            bytes_t bytes = kvntest::bytesof(pb);
            bytes.insert(bytes.end(), 24, 0xA5);
            tblnodex_t xback;
            tblnode_t plainback;
            xback.setrank(7);
            plainback.setrank(7);
            tblnode_t & back = compressed ? static_cast<tblnode_t &>(xback) : plainback;
            ASSERT_TRUE(back.unpackfrom(tid_none, tid_none, kvntest::packetof(bytes, order)));
            EXPECT_EQ(3u, back.getct());
            EXPECT_EQ(tid_int4, back.getkey(0).gettypeid());
            EXPECT_EQ(tid_string, back.getkey(1).gettypeid());
            EXPECT_EQ(2u, back.getndata(2));
            EXPECT_EQ(0u, back.getndata(1));
            EXPECT_EQ(3u, back.getprevnum());
            EXPECT_EQ(7u, back.getnextnum());
            EXPECT_EQ(tblnode_t::storedversion, back.getversion());
            packetbuf_t again(order, true);
            ASSERT_TRUE(back.packinto(tid_none, tid_none, again));
            EXPECT_TRUE(again.comparedata(pb).eq());
        }
    }
    // The compressed form is the block compressor's, not the plain one.
    tblnodex_t x;
    static_cast<tblnode_t &>(x) = mixed;
    EXPECT_NE(packed(mixed, tid_none, tid_none), packed(x, tid_none, tid_none));
}

// The flags word is taken as stored, the version in its top byte; a new
// write always carries version 1.
TEST(TblnodePacket, TheFlagsAreReadAsStored) {
    tblnode_t n(7, pos_t(1, 0));
    ASSERT_TRUE(n.unpackfrom(tid_none, tid_none, kvntest::packetof(words({0, 0x0100000F, 4, 5}), bo_little)));
    EXPECT_EQ(0x0100000Fu, n.getflags());
    EXPECT_TRUE(n.isdirty());
    EXPECT_EQ(4u, n.getnextnum());
    EXPECT_EQ(5u, n.getprevnum());
    n.makeclean();
    ASSERT_TRUE(n.unpackfrom(tid_none, tid_none, kvntest::packetof(words({0, 0x00000007, 0, 0}), bo_little)));
    EXPECT_EQ(0u, n.getversion());
    EXPECT_EQ(words({0, 0x01000007, 0, 0}), packed(n, tid_none, tid_none));
}

// A count of 0 reads as an empty node whatever the rank and the version.
TEST(TblnodePacket, ACountOfZeroReadsAsAnEmptyNode) {
    for (std::uint32_t rank : {0u, 7u, 107u}) {
        for (std::uint32_t flags : {0x01000005u, 0x00000005u, 0x02000005u, 0xFF000005u}) {
            tblnode_t n = primed();
            n.setrank(rank);
            EXPECT_TRUE(n.unpackfrom(tid_xword, tid_xword, kvntest::packetof(words({0, flags, 0, 0}), bo_little)));
            EXPECT_EQ(0u, n.getct());
            EXPECT_TRUE(n.isempty());
        }
    }
}

// A non-root node of rank 7 holds 3 to 6 entries, a root up to 18.
TEST(TblnodePacket, TheRankBoundsTheCountRead) {
    tblnode_t n(7, pos_t(1, 4));
    n.setrootleaf(false, true);
    n.insertat(0, pakword(xword_t(1)));
    n.insertat(1, pakword(xword_t(2)));
    bytes_t const two = packed(n, tid_xword, tid_xword);
    tblnode_t back = primed();
    EXPECT_FALSE(readsinto(two, tid_xword, tid_xword, back));
    n.setroot(true);
    bytes_t const tworoot = packed(n, tid_xword, tid_xword);
    back = primed();
    EXPECT_TRUE(readsinto(tworoot, tid_xword, tid_xword, back));
    EXPECT_EQ(2u, back.getct());
    EXPECT_TRUE(back.isroot());

    // A root of rank 8 holds 21: 19 entries are too many for rank 7.
    n.setrank(8);
    for (std::uint32_t k = 2; k < 19; ++k) n.insertat(k, pakword(xword_t(k + 1)));
    bytes_t const nineteen = packed(n, tid_xword, tid_xword);
    back = primed();
    EXPECT_FALSE(readsinto(nineteen, tid_xword, tid_xword, back));
    n.truncate(1);
    bytes_t const eighteen = packed(n, tid_xword, tid_xword);
    EXPECT_TRUE(readsinto(eighteen, tid_xword, tid_xword, back));
    // A node of rank 0 takes nothing but an empty packet.
    tblnode_t zero = primed();
    zero.setrank(0);
    EXPECT_FALSE(readsinto(tworoot, tid_xword, tid_xword, zero));
}

// Version 0 carries a type number before every link; entries under any
// version above 1 cannot be read.
TEST(TblnodePacket, VersionZeroLinksAreTypedAndLaterVersionsAreRefused) {
    bytes_t const v0 = words({1, 0x00000007, 0, 0, 5, 1, 7, tid_xword, 0});
    tblnode_t n(7, pos_t(1, 0));
    ASSERT_TRUE(n.unpackfrom(tid_xword, tid_xword, kvntest::packetof(v0, bo_little)));
    EXPECT_EQ(1u, n.getct());
    EXPECT_EQ(0u, n.getversion());
    EXPECT_EQ(5u, std::uint32_t(static_cast<xword_t const &>(n.getkey(0))));
    bytes_t const inner0 = words({1, 0x00000006, 0, 3, 5, tid_xword, 4});
    ASSERT_TRUE(n.unpackfrom(tid_xword, tid_xword, kvntest::packetof(inner0, bo_little)));
    EXPECT_EQ(pos_t(1, 4), n.getrchild(0));
    // A link of another type than xword_t is no link.
    tblnode_t m = primed();
    EXPECT_FALSE(readsinto(words({1, 0x00000006, 0, 3, 5, tid_int4, 4}), tid_xword, tid_xword, m));
    for (std::uint32_t version : {2u, 3u, 0xFFu}) {
        bytes_t const later = words({1, (version << 24) | 7, 0, 0, 5, 1, 7, 0});
        EXPECT_FALSE(readsinto(later, tid_xword, tid_xword, m)) << version;
    }
}

// A fixed key or data type refuses a key or value of another type; the
// buffer keeps what it held.
TEST(TblnodePacket, PackingRefusesAKeyOrValueOfAnotherType) {
    tblnode_t n(7, pos_t(1, 0));
    n.setrootleaf(true, true);
    n.insertat(0, pakword(xword_t(5)), rvalue_t(std::int32_t(7)));
    n.insertat(1, rvalue_t(s8("five")));
    packetbuf_t pb = kvntest::packetof(bytes_t{1, 2, 3}, bo_little);
    EXPECT_FALSE(n.packinto(tid_xword, tid_none, pb));
    EXPECT_EQ((bytes_t{1, 2, 3}), kvntest::bytesof(pb));
    EXPECT_FALSE(n.packinto(tid_none, tid_xword, pb));
    EXPECT_EQ((bytes_t{1, 2, 3}), kvntest::bytesof(pb));
    EXPECT_TRUE(n.packinto(tid_none, tid_int4, pb));
    // A value that cannot be packed at all, or a blank entry.
    tblnode_t m(7, pos_t(1, 0));
    m.setrootleaf(true, true);
    m.insertat(0, pakword(xword_t(1)), rvalue_t(tblnode_t()));
    EXPECT_FALSE(m.packinto(tid_none, tid_none, pb));
    m.removeall();
    m.insertat(0, 1);
    EXPECT_FALSE(m.packinto(tid_none, tid_none, pb));
}

// Packets a file could hold that no node can be: each is refused and the
// node keeps what it held.
TEST(TblnodePacket, PacketsThatCannotBeANodeAreRefused) {
    struct row_t {
        char const * what;
        bytes_t bytes;
        typeid_t keytype;
        typeid_t datatype;
    };
    std::uint32_t const leaf = 0x01000005;
    std::uint32_t const innerflags = 0x01000004;
    row_t const rows[] = {
        {"nothing", {}, tid_none, tid_none},
        {"a count cut short", {1, 0, 0}, tid_none, tid_none},
        {"flags cut short", words({3}), tid_none, tid_none},
        {"links cut short", words({3, leaf, 0}), tid_none, tid_none},
        {"more entries than bytes", padded(words({5, leaf, 0, 0, 1, 0, 0}), 8), tid_xword, tid_xword},
        {"more values than bytes", padded(words({3, leaf, 0, 0, 1, 1000, 0}), 20), tid_xword, tid_xword},
        {"a key of an unknown type", padded(words({3, leaf, 0, 0, 451, 1}), 40), tid_none, tid_xword},
        {"a key of a type never stored", padded(words({3, leaf, 0, 0, 448, 1}), 40), tid_none, tid_xword},
        {"a value of an unknown type", padded(words({3, leaf, 0, 0, 1, 1, 451 + 1512, 1, 0}), 40), tid_xword, tid_none},
        {"a fixed key type never stored", words({3, leaf, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}), tid_workspace, tid_none},
        {"a leaf linked to itself", words({3, leaf, 4, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0}), tid_xword, tid_xword},
        {"a leaf whose first link is itself", words({3, leaf, 0, 4, 1, 0, 0, 2, 0, 0, 3, 0, 0}), tid_xword, tid_xword},
        {"an inner node without a first child", words({3, innerflags, 0, 0, 1, 5, 2, 6, 3, 7}), tid_xword, tid_xword},
        {"an inner node with a child 0", words({3, innerflags, 0, 9, 1, 5, 2, 0, 3, 7}), tid_xword, tid_xword},
        {"an inner node that is its own child", words({3, innerflags, 0, 9, 1, 5, 2, 4, 3, 7}), tid_xword, tid_xword},
        {"a string that runs past the end", padded(words({3, leaf, 0, 0, 68, 1, 100}), 40), tid_none, tid_xword},
    };
    for (row_t const & r : rows) {
        tblnode_t n = primed();
        EXPECT_FALSE(readsinto(r.bytes, r.keytype, r.datatype, n)) << r.what;
    }
    // The sound neighbours of the last rows read.
    tblnode_t n = primed();
    EXPECT_TRUE(readsinto(words({3, innerflags, 0, 9, 1, 5, 2, 6, 3, 7}), tid_xword, tid_xword, n));
    EXPECT_TRUE(readsinto(words({3, leaf, 5, 3, 1, 0, 0, 2, 0, 0, 3, 0, 0}), tid_xword, tid_xword, n));
}

// Every cut of a sound packet before its end is refused.
TEST(TblnodePacket, APacketCutAnywhereIsRefused) {
    tblnode_t n = primed();
    n.insertdata(1, rvalue_t(s8("more")), seq_newestlast, false);
    bytes_t const whole = packed(n, tid_none, tid_none);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        tblnode_t target = primed();
        EXPECT_FALSE(readsinto(bytes_t(whole.begin(), whole.begin() + std::ptrdiff_t(cut)), tid_none, tid_none, target))
            << cut;
    }
    tblnode_t target = primed();
    EXPECT_TRUE(readsinto(whole, tid_none, tid_none, target));
    EXPECT_EQ(whole, packed(target, tid_none, tid_none));
}

TEST(TblnodePacket, ACompressedPacketThatDoesNotExpandIsRefused) {
    tblnodex_t n;
    n.setrank(7);
    tblnodex_t const before = n;
    EXPECT_FALSE(n.unpackfrom(tid_none, tid_none, kvntest::packetof(bytes_t{0xFF, 0x00, 0x13}, bo_little)));
    EXPECT_FALSE(n.unpackfrom(tid_none, tid_none, kvntest::packetof(bytes_t{}, bo_little)));
    expectsame(before, n);
}
