// Cell buffers: writable access marks them dirty, read-only access does not,
// and they compare by their spots alone. Data buffers: field maps, values at
// the cursor, and the stack of saved cursors.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "adt/files/adtcbf.h"
#include "kvntest.h"

namespace {

using kvn::cellbuf_t;
using kvn::databuf_t;
using kvn::xword_t;

TEST(Cellbuf, WritableAccessMarksItDirtyReadingDoesNot) {
    cellbuf_t b(8);
    EXPECT_FALSE(b.isdirty());
    // gethdl is the access for reading, getptr the one for writing; only the second may change the
    // dirty mark.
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
    // The result is not used: asking for the writable pointer is enough to set the mark, before a
    // byte is changed.
    c.getptr();
    EXPECT_TRUE(c.isdirty());
    EXPECT_FALSE(b.isdirty());
    EXPECT_EQ(0, static_cast<unsigned char const *>(b.gethdl())[1]);
}

TEST(Cellbuf, ComparesBySpotsOnly) {
    cellbuf_t a("abc", 3);
    cellbuf_t b("xyz!", 4);
    // The contents and sizes differ, so equality after this can come only from the equal spots.
    a.setspot(5);
    b.setspot(5);
    EXPECT_TRUE(a == b);
    b.setspot(6);
    EXPECT_TRUE(cellbuf_t::compare(a, b).lt());
    b.setspot(cellbuf_t::nilspot);
    EXPECT_TRUE(b.hasbadspot());
    // The nil spot sorts after a real one such as 5.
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
    // The part starts at byte 2 and takes 3 bytes of a temporary that is gone after this
    // statement. Unlike the assignment above, it starts with spot 0 and neither attribute set.
    cellbuf_t const part(cellbuf_t("0123456789", 10), 2, 3);
    EXPECT_EQ(0u, part.getspot());
    EXPECT_FALSE(part.isdirty() || part.isvalid());
    EXPECT_EQ(3u, part.getsize());
    // With arguments isvalid checks a range against the size, not the attribute, which is false
    // here: 1 + 2 = 3 bytes fit, 2 + 2 = 4 do not.
    EXPECT_TRUE(part.isvalid(1, 2));
    EXPECT_FALSE(part.isvalid(2, 2));
    copy.invalidate();
    EXPECT_FALSE(copy.isvalid());
}

// Builds a buffer with one field per given size. With bytes 0 it has a map but no data, enough for
// the tests of the map. The clean comes after the allocation, so that a test can see its own first
// write set the dirty mark.
databuf_t sized(std::uint32_t bytes, std::initializer_list<std::uint32_t> sizes) {
    databuf_t d;
    std::vector<xword_t> s(sizes.begin(), sizes.end());
    EXPECT_TRUE(d.setsizemap(kvn::rseries_t(s.data(), std::uint32_t(s.size()))));
    if (bytes != 0) d.allocate(bytes);
    d.clean();
    return d;
}

TEST(Databuf, SizeMapLaysFieldsWithoutGaps) {
    databuf_t d = sized(0, {4, 8, 2});
    EXPECT_EQ(14u, d.getrecsize());
    EXPECT_EQ(3u, d.getmap().getcount());
    xword_t offset = 0;
    kvn::pos_t shape;
    // Each offset is the sum of the sizes before it: 0, then 4, then 4 + 8 = 12; the record ends
    // at 12 + 2 = 14.
    std::uint32_t const offsets[] = {0, 4, 12};
    for (std::uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(d.getmap().getitem(i, kvn::lvalue_t(&offset, kvn::tid_xword), false));
        EXPECT_EQ(offsets[i], std::uint32_t(offset));
    }
    // The map's items are the offsets and its tags the shapes: the segment of a shape is the
    // element size, its offset the number of elements.
    ASSERT_TRUE(d.getmap().gettag(1, kvn::lvalue_t(&shape, kvn::tid_pos), false));
    EXPECT_EQ(8u, shape.getsegment());
    EXPECT_EQ(1u, shape.getoffset());
    // The distance runs from the start of the first field to the end of the last: 4 + 8 + 2 = 14,
    // and from field 1 on 8 + 2 = 10.
    EXPECT_EQ(14u, d.getdistance(0, 2));
    EXPECT_EQ(10u, d.getdistance(1, 2));
    EXPECT_RAISES(kvn::err_index, d.getdistance(2, 1));
    EXPECT_RAISES(kvn::err_index, d.getdistance(0, 3));

    // A single refused size, 9, refuses the whole series, and the earlier map with its 14 bytes
    // stays in force.
    std::vector<xword_t> const big = {4, 9};
    EXPECT_FALSE(d.setsizemap(kvn::rseries_t(big.data(), 2)));
    EXPECT_EQ(14u, d.getrecsize());
    // The value 4 is a good size; the series is refused because its elements are not of type
    // xword_t.
    std::vector<std::uint32_t> const wrongtype = {4};
    EXPECT_FALSE(d.setsizemap(kvn::rseries_t(wrongtype.data(), 1)));
    // The map survives a round through setmap; a map with a gap does not.
    databuf_t e;
    EXPECT_TRUE(e.setmap(d.getmap()));
    EXPECT_EQ(14u, e.getrecsize());
    kvn::tags_t gap(kvn::tid_xword, kvn::tid_pos, 2);
    // The first field covers bytes 0 to 3, so the second would have to start at 4; starting at 5
    // leaves byte 4 in no field.
    xword_t const o0 = 0, o1 = 5;
    kvn::pos_t const s0(4, 1), s1(2, 1);
    gap.append(kvn::pair_t(kvn::rvalue_t(&o0, kvn::tid_xword), kvn::rvalue_t(&s0, kvn::tid_pos)), kvn::dup_allow);
    gap.append(kvn::pair_t(kvn::rvalue_t(&o1, kvn::tid_xword), kvn::rvalue_t(&s1, kvn::tid_pos)), kvn::dup_allow);
    EXPECT_FALSE(e.setmap(gap));
    EXPECT_EQ(14u, e.getrecsize());
    // An empty map is accepted and takes all fields away, unlike a wrong one, which changes
    // nothing.
    EXPECT_TRUE(e.setmap(kvn::tags_t()));
    EXPECT_EQ(0u, e.getnfields());
}

TEST(Databuf, TypeMapTakesPlainTypesOnly) {
    databuf_t d;
    std::vector<kvn::typeid_t> const types = {kvn::tid_xword, kvn::tid_pos};
    EXPECT_FALSE(d.settypemap(kvn::rseries_t(types.data(), 2)));
    std::vector<kvn::typeid_t> const plain = {kvn::tid_xword, kvn::typenum_v<std::uint16_t>};
    ASSERT_TRUE(d.settypemap(kvn::rseries_t(plain.data(), 2)));
    EXPECT_EQ(6u, d.getrecsize());
}

TEST(Databuf, ValuesMoveAtTheCursor) {
    databuf_t d = sized(14, {4, 8, 2});
    std::uint32_t const a = 0xAABBCCDD;
    kvn::ucard_t const b = 0x1122334455667788ull;
    std::uint16_t const c = 0x7788;
    // The 8-byte value does not fit the 4-byte field 0. The failed call must neither mark the
    // buffer dirty nor move the cursor, since the next inject starts at 0.
    EXPECT_FALSE(d.inject(0, kvn::rvalue_t(b)));
    EXPECT_FALSE(d.isdirty());
    ASSERT_TRUE(d.inject(0, kvn::rvalue_t(a)));
    EXPECT_TRUE(d.isdirty());
    ASSERT_TRUE(d.inject(1, kvn::rvalue_t(b)));
    // A bare pointer carries no type or size, so the number of bytes comes from the map; the
    // caller must supply that many.
    ASSERT_TRUE(d.inject(2, &c));
    // The three injects moved the cursor by 4, 8 and 2 bytes, to the end of the 14.
    EXPECT_TRUE(d.ateod());
    d.restart();
    EXPECT_TRUE(d.atbod());
    std::uint32_t x = 0;
    kvn::ucard_t y = 0;
    ASSERT_TRUE(d.extract(0, kvn::lvalue_t(x)));
    ASSERT_TRUE(d.extract(1, kvn::lvalue_t(y)));
    EXPECT_EQ(a, x);
    EXPECT_EQ(b, y);
    EXPECT_FALSE(d.extract(3, &x));
    // A 4-byte field two bytes before the end fails and leaves the cursor.
    d.restart();
    // Moves once over fields 0 to 1, which is 4 + 8 = 12 bytes.
    ASSERT_TRUE(d.apply(0, 1, 1));
    EXPECT_EQ(12u, d.getcursor());
    EXPECT_FALSE(d.inject(0, kvn::rvalue_t(a)));
    EXPECT_EQ(12u, d.getcursor());
    EXPECT_FALSE(d.apply(0));
    // An index without a field raises in apply, while extract above answers false for one; a move
    // past the end is only a false answer.
    EXPECT_RAISES(kvn::err_index, d.apply(5));
    // Two records from 12 would end at 12 + 2 * 14 = 40, past the 14 bytes.
    EXPECT_FALSE(d.apply(0, 2, 2));
    EXPECT_EQ(12u, d.getcursor());
}

TEST(Databuf, SeriesMatchTheFieldsCount) {
    databuf_t d;
    kvn::tags_t map(kvn::tid_xword, kvn::tid_pos, 1);
    xword_t const o = 0;
    // One field of three 2-byte elements, 6 bytes in all. A series must bring exactly three
    // elements, so two of them or a single value are refused.
    kvn::pos_t const shape(2, 3);
    map.append(kvn::pair_t(kvn::rvalue_t(&o, kvn::tid_xword), kvn::rvalue_t(&shape, kvn::tid_pos)), kvn::dup_allow);
    ASSERT_TRUE(d.setmap(map));
    d.allocate(6);
    std::uint16_t const v[3] = {1, 2, 3};
    EXPECT_FALSE(d.inject(0, kvn::rseries_t(v, 2)));
    EXPECT_FALSE(d.inject(0, kvn::rvalue_t(v[0])));
    ASSERT_TRUE(d.inject(0, kvn::rseries_t(v, 3)));
    d.restart();
    std::uint16_t w[3] = {};
    ASSERT_TRUE(d.extract(0, kvn::lseries_t(w, 3)));
    EXPECT_EQ(3, w[2]);
}

TEST(Databuf, StackOfSavedCursors) {
    databuf_t d = sized(64, {4, 4});
    EXPECT_RAISES(kvn::err_lastlevel, d.pop());
    // The cursors saved from here on are 4, then 8 under the name where, then 12.
    ASSERT_TRUE(d.apply(0));
    d.push();
    ASSERT_TRUE(d.apply(1));
    kvn::pos_t where;
    d.pushin(where);
    ASSERT_TRUE(d.apply(0));
    d.push();
    d.poptill(where);
    // Entries down to the named one are gone; its value, 8, is on top again.
    ASSERT_TRUE(d.stkseek(0, 1, 2));
    // The seek counts from the cursor on top of the stack, not from the current one: 8 plus twice
    // the 4 + 4 bytes of fields 0 to 1.
    EXPECT_EQ(8u + 16u, d.getcursor());
    // Overwrites the top entry, 8, with the current cursor, 24. A seek of zero records then lands
    // on 24, and the stack still holds two entries for the two pops.
    d.updatestk();
    ASSERT_TRUE(d.stkseek(0, 0, 0));
    EXPECT_EQ(24u, d.getcursor());
    d.pop();
    d.pop();
    EXPECT_RAISES(kvn::err_lastlevel, d.pop());
    // A hundred times 8 bytes lies past the 64 of the buffer, so the seek answers false.
    EXPECT_FALSE(d.stkseek(0, 1, 100));
}

TEST(Databuf, CopyRestartsTheCursorAssignmentKeepsIt) {
    databuf_t d = sized(16, {4});
    ASSERT_TRUE(d.apply(0));
    databuf_t copy(d);
    // The copy takes over the map but begins reading at 0; the assignment below takes the cursor,
    // 4, as well.
    EXPECT_EQ(0u, copy.getcursor());
    EXPECT_EQ(4u, copy.getrecsize());
    databuf_t assigned;
    assigned = d;
    EXPECT_EQ(4u, assigned.getcursor());
    EXPECT_TRUE(assigned == d);
    // As with getptr, asking for a writable address is enough to set the dirty mark.
    d.getasp(3);
    EXPECT_TRUE(d.isdirty());
    // The valid offsets in 16 bytes are 0 to 15.
    EXPECT_RAISES(kvn::err_index, d.getash(16));
    // The number is a mask of bits: 6 is 4 + 2, so bit 2 is found set and bit 1 is not.
    d.setstat(6, true);
    EXPECT_TRUE(d.hasstat(2));
    EXPECT_FALSE(d.hasstat(1));
}

}  // namespace
