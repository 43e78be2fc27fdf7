// Console colours and colour pairs.
#include <gtest/gtest.h>

#include "adt/containers/adtrgb.h"

using namespace kvn;

TEST(Colour, MaskBitsAreRedBlueGreenBright) {
    // Bit 0 is red, bit 1 blue, bit 2 green and bit 3 bright, so mask 5 reads as red and green
    // without blue.
    rgbcol_t c(5);
    EXPECT_EQ(1u, c.getred());
    EXPECT_EQ(0u, c.getblue());
    EXPECT_EQ(1u, c.getgreen());
    EXPECT_EQ(5u, c.getmask());
    // Only the low four bits are kept.
    c.setmask(0x1F);
    EXPECT_EQ(15u, c.getmask());
    EXPECT_EQ(9u, rgbcol_t(1, 0, 0, 1).getmask());
    c.setblue(2);  // only bit 0 of the argument counts
    EXPECT_EQ(0u, c.getblue());
}

TEST(Colour, PairsOrderByForegroundThenBackground) {
    rgbpair_t const p(4, 1);
    // The foreground decides first: 4 beats 3 although background 1 is below 9.
    EXPECT_TRUE(p.comparewith(rgbpair_t(3, 9)).gt());
    EXPECT_TRUE(p.comparewith(rgbpair_t(4, 2)).lt());
    EXPECT_TRUE(p.comparewith(rgbpair_t(4, 1)).eq());
    EXPECT_EQ(rgbpair_t(1, 4), p.getswap());
    EXPECT_EQ(rgbpair_t(6, 6), rgbpair_t(rgbcol_t(6), true));
    EXPECT_EQ(rgbpair_t(6, 0), rgbpair_t(rgbcol_t(6), false));
}
