// Cell buffers: writable access marks them dirty, read-only access does not,
// and they compare by their spots alone.
#include <gtest/gtest.h>

#include "adt/files/adtcbf.h"

namespace {

using kvn::cellbuf_t;

TEST(Cellbuf, WritableAccessMarksItDirtyReadingDoesNot) {
    cellbuf_t b(8);
    EXPECT_FALSE(b.isdirty());
    EXPECT_NE(nullptr, b.gethdl());
    EXPECT_FALSE(b.isdirty());
    static_cast<unsigned char *>(b.getptr())[0] = 1;
    EXPECT_TRUE(b.isdirty());
    b.setclean();
    EXPECT_FALSE(b.isdirty());
    b.allocate(100);
    EXPECT_TRUE(b.isdirty());
    b.setclean();
    // A copy shares the block; writing through it marks only the copy.
    cellbuf_t c(b);
    c.getptr();
    EXPECT_TRUE(c.isdirty());
    EXPECT_FALSE(b.isdirty());
    EXPECT_EQ(0, static_cast<unsigned char const *>(b.gethdl())[1]);
}

TEST(Cellbuf, ComparesBySpotsOnly) {
    cellbuf_t a("abc", 3);
    cellbuf_t b("xyz!", 4);
    a.setspot(5);
    b.setspot(5);
    EXPECT_TRUE(a == b);
    b.setspot(6);
    EXPECT_TRUE(cellbuf_t::compare(a, b).lt());
    b.setspot(cellbuf_t::nilspot);
    EXPECT_TRUE(b.hasbadspot());
    EXPECT_TRUE(a.comparewith(b).lt());
}

TEST(Cellbuf, ConstructorsSetSpotAndAttributes) {
    cellbuf_t const s(42, true, true);
    EXPECT_EQ(42u, s.getspot());
    EXPECT_TRUE(s.isdirty());
    EXPECT_TRUE(s.isvalid());
    EXPECT_FALSE(s.hasdata());
    cellbuf_t copy;
    copy = s;
    EXPECT_EQ(42u, copy.getspot());
    EXPECT_TRUE(copy.isdirty() && copy.isvalid());
    cellbuf_t const part(cellbuf_t("0123456789", 10), 2, 3);
    EXPECT_EQ(0u, part.getspot());
    EXPECT_FALSE(part.isdirty() || part.isvalid());
    EXPECT_EQ(3u, part.getsize());
    EXPECT_TRUE(part.isvalid(1, 2));
    EXPECT_FALSE(part.isvalid(2, 2));
    copy.invalidate();
    EXPECT_FALSE(copy.isvalid());
}

}  // namespace
