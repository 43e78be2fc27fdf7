// Console colours: the mask bits, the pair order, palettes read and written
// by index, and the descriptor rows of the three.
#include <gtest/gtest.h>

#include "adt/containers/adtcol.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "support/kvntest.h"

using namespace kvn;

TEST(Colour, MaskBitsAreRedBlueGreenAndFlag) {
    rgbcol_t const c(5);
    EXPECT_EQ(1u, c.getred());
    EXPECT_EQ(0u, c.getblue());
    EXPECT_EQ(1u, c.getgreen());
    EXPECT_EQ(0u, c.getflags());
    EXPECT_EQ(5u, c.getmask());
    EXPECT_EQ(9u, rgbcol_t(1, 0, 0, 1).getmask());
    // Only bit 0 of each part counts.
    EXPECT_EQ(6u, rgbcol_t(2, 3, 5, 0).getmask());

    rgbcol_t d;
    d.setmask(0x1F);
    EXPECT_EQ(15u, d.getmask());
    d.setblue(0);
    EXPECT_EQ(13u, d.getmask());
    d.setflags(2);
    EXPECT_EQ(5u, d.getmask());
    d.setinfo(0, 1, 0, 1);
    std::uint32_t r = 9, b = 9, g = 9, f = 9;
    d.getinfo(r, b, g, f);
    EXPECT_EQ(0u, r);
    EXPECT_EQ(1u, b);
    EXPECT_EQ(0u, g);
    EXPECT_EQ(1u, f);
    d.reset();
    EXPECT_EQ(0u, d.getmask());
    EXPECT_TRUE(d == rgbcol_t::sample());
    EXPECT_TRUE(rgbcol_t(3).comparewith(rgbcol_t(4)).lt());
}

TEST(ColourPair, ComparesForegroundsThenBackgrounds) {
    rgbpair_t const p(4, 1);
    EXPECT_TRUE(p.comparewith(rgbpair_t(3, 9)).gt());
    EXPECT_TRUE(p.comparewith(rgbpair_t(4, 2)).lt());
    EXPECT_TRUE(rgbpair_t::compare(p, rgbpair_t(4, 1)).eq());
    EXPECT_TRUE(p.getswap() == rgbpair_t(1, 4));
    EXPECT_EQ(4u, p.getfg().getmask());
    EXPECT_EQ(1u, p.getbg().getmask());
}

TEST(ColourPair, BuildsAndSetsBothColours) {
    rgbcol_t const fg(6);
    EXPECT_TRUE(rgbpair_t(fg, true) == rgbpair_t(6, 6));
    EXPECT_TRUE(rgbpair_t(fg, false) == rgbpair_t(6, 0));
    rgbpair_t p(fg, rgbcol_t(0x1F));
    EXPECT_EQ(15u, p.getbg().getmask());
    p.setfg(rgbcol_t(1));
    p.setbg(rgbcol_t(2));
    EXPECT_TRUE(p == rgbpair_t(1, 2));
    p.setcolor(rgbcol_t(3), rgbcol_t(4));
    EXPECT_TRUE(p == rgbpair_t(3, 4));
    p.setmask(0x17, 0x28);
    EXPECT_TRUE(p == rgbpair_t(7, 8));
    p.reset();
    EXPECT_TRUE(p == rgbpair_t::sample());
}

TEST(Palette, ValuesOutsideTheStringReadZeroAndAreNotWritten) {
    palette_t p(3, string_t(1, 4, 7));
    EXPECT_EQ(3u, p.getformat());
    EXPECT_EQ(7u, p.getvalueat(3));
    EXPECT_EQ(0u, p.getvalueat(4));
    EXPECT_EQ(0u, p[4]);
    p.setvalueat(4, 9);
    EXPECT_EQ(4u, p.getlength());
    p.setvalueat(1, 0x1FF);
    EXPECT_EQ(0xFFu, p[1]);
    EXPECT_EQ(0u, palette_t().getvalueat(0));
}

TEST(Palette, DataIsSharedAndFormatsDoNotCompare) {
    string_t const data(2, 3, 0x100);
    palette_t a(1, data), b(2, data);
    EXPECT_TRUE(palette_t::compare(a, b).eq());
    EXPECT_TRUE(a.getpaldata() == data);
    b.setvalueat(0, 5);
    EXPECT_TRUE(palette_t::compare(a, b).gt());
    EXPECT_EQ(0x100u, data.getord(0));
    a.setformat(8);
    a.setpaldata(string_t(1, 1, 1));
    palette_t c;
    c = a;
    EXPECT_EQ(8u, c.getformat());
    EXPECT_EQ(1u, c.getlength());
}

TEST(Colour, DescriptorRows) {
    struct row_t {
        typeid_t t;
        bool memsetable, serializable;
        typeid_t base;
    };
    row_t const rows[] = {
        {tid_rgbcol, true, false, tid_none},
        {tid_rgbpair, true, false, tid_none},
        {tid_palette, true, true, tid_string},
    };
    for (row_t const & r : rows) {
        curator_t & d = curator_t::lookup(r.t);
        EXPECT_EQ(r.memsetable, d.memsetable()) << r.t;
        EXPECT_TRUE(d.comparable()) << r.t;
        EXPECT_EQ(r.serializable, d.serializable()) << r.t;
        EXPECT_EQ(r.base, d.getbt(0)) << r.t;
        EXPECT_EQ(tid_none, d.getbt(1)) << r.t;
    }
    curator_t & pair = curator_t::lookup(tid_rgbpair);
    rgbpair_t const low(4, 1), high(4, 2);
    EXPECT_TRUE(pair.testelts(sod_increasing, &low, &high).lt());
    EXPECT_TRUE(pair.testelts(sod_decreasing, &low, &high).gt());

    // A palette passes the serialisable check, then writes nothing.
    palette_t const p(1, string_t(1, 2, 3));
    packetbuf_t pb(bo_native, true);
    EXPECT_FALSE(curator_t::lookup(tid_palette).serialize(pb, rvalue_t(p), true));
    EXPECT_FALSE(pb.packfrom(rvalue_t(p), true));
    EXPECT_EQ(0u, pb.getsize());
    EXPECT_RAISES(err_noserial, pb.packfrom(rvalue_t(rgbcol_t(1)), true));
}
