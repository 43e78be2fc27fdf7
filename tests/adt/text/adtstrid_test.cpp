// String identifiers, pairs and items.
#include <gtest/gtest.h>

#include <functional>

#include "adt/text/adtstrid.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

using textkit::s16;
using textkit::s8;

}  // namespace

TEST(StringValues, OrderIdsThenNamesAndNamesThenValues) {
    EXPECT_TRUE(strid_t(s8("b"), 1) < strid_t(s8("a"), 2));
    EXPECT_TRUE(strid_t(s8("a"), 2) < strid_t(s8("b"), 2));
    EXPECT_TRUE(strid_t(s8("a"), 0xFFFFFFFFu) > strid_t(s8("a"), 1));  // unsigned ids
    EXPECT_TRUE(strid_t(s8("a"), 2) == strid_t(s16(u"a"), 2));
    EXPECT_TRUE(strstr_t(s8("s"), false) == strstr_t(s8("s"), string_t()));
    EXPECT_TRUE(strstr_t(s8("s"), true) == strstr_t(s8("s"), s8("s")));
    strstr_t const a(s8("ab"), s8("c")), b(s8("a"), s8("bc"));
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a.gettext() == b.gettext());
    EXPECT_TRUE(b < a);
    union_t const one(rvalue_t(int4_t(1))), two(rvalue_t(int4_t(2)));
    EXPECT_TRUE(stritem_t(s8("x"), one, 1) == stritem_t(s8("x"), two, 7));
    EXPECT_TRUE(stritem_t(s8("x"), one, 1) < stritem_t(s8("y"), one, 1));
}

TEST(StringValues, RoundTripTheirSerialisedForms) {
    packetbuf_t pb(bo_big, true);
    strid_t const id(s8("line"), 0x01020304);
    strstr_t const pair(s16(u"name"), s8("value"));
    stritem_t const item(s8("item"), union_t(rvalue_t(int4_t(-5))), 9);
    EXPECT_FALSE(id.serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
    ASSERT_TRUE(id.serialize(pb, true));
    ASSERT_TRUE(pair.serialize(pb, true));
    ASSERT_TRUE(item.serialize(pb, true));
    std::uint32_t pos = 0;
    strid_t id2;
    strstr_t pair2;
    stritem_t item2;
    ASSERT_TRUE(id2.deserialize(pb, pos));
    ASSERT_TRUE(pair2.deserialize(pb, pos));
    ASSERT_TRUE(item2.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_EQ(0x01020304u, id2.getid());
    EXPECT_TRUE(id2 == id);
    EXPECT_TRUE(pair2 == pair);
    EXPECT_EQ(2u, pair2.getname().getwidth());  // the widths are kept
    EXPECT_EQ(1u, pair2.getvalue().getwidth());
    EXPECT_EQ(9u, item2.getstate());
    EXPECT_TRUE(item2.getdata() == item.getdata());
    EXPECT_TRUE(item2.getname() == item.getname());
}

TEST(StringValues, ATruncatedReadFails) {
    packetbuf_t pb(bo_little, true);
    ASSERT_TRUE(strstr_t(s8("name"), s8("value")).serialize(pb, true));
    packetbuf_t cut(bo_little, true);
    cut.loadfrom(pb.gethdl(), pb.getsize() - 2);
    strstr_t r;
    std::uint32_t pos = 0;
    EXPECT_FALSE(r.deserialize(cut, pos));
}

TEST(StringValues, HaveDescriptorsThatCopyAndCompare) {
    for (typeid_t t : {tid_strid, tid_strstr, tid_stritem}) {
        curator_t const & c = curator_t::lookup(t);
        EXPECT_TRUE(c.comparable());
        EXPECT_TRUE(c.serializable());
        EXPECT_FALSE(c.memsetable());
    }
    strid_t const a(s8("a"), 1), b(s8("a"), 2);
    EXPECT_TRUE(curator_t::lookup(tid_strid).testelts(sod_increasing, &a, &b).lt());
}

// A read cut short anywhere leaves the target and the position as they were,
// even when the number or the first string has already been read.
TEST(StringValues, AReadCutShortAnywhereChangesNothing) {
    strid_t const id(s8("caller"), 0x77);
    strstr_t const pair(s8("name"), s8("value"));
    stritem_t item;
    item.setstate(9);
    item.setname(s8("entry"));
    struct row_t {
        char const * what;
        std::function<bool(packetbuf_t &)> write;
        std::function<bool(packetbuf_t const &, std::uint32_t &)> readcheck;
    } const rows[] = {
        {"strid", [&](packetbuf_t & pb) { return id.serialize(pb, true); },
         [&](packetbuf_t const & pb, std::uint32_t & pos) {
             strid_t r(s8("kept"), 5);
             bool const ok = r.deserialize(pb, pos);
             EXPECT_TRUE(ok || (r.getid() == 5 && r.getname() == s8("kept")));
             return ok;
         }},
        {"strstr", [&](packetbuf_t & pb) { return pair.serialize(pb, true); },
         [&](packetbuf_t const & pb, std::uint32_t & pos) {
             strstr_t r(s8("kept"), s8("too"));
             bool const ok = r.deserialize(pb, pos);
             EXPECT_TRUE(ok || (r.getname() == s8("kept") && r.getvalue() == s8("too")));
             return ok;
         }},
        {"stritem", [&](packetbuf_t & pb) { return item.serialize(pb, true); },
         [&](packetbuf_t const & pb, std::uint32_t & pos) {
             stritem_t r;
             r.setstate(3);
             r.setname(s8("kept"));
             bool const ok = r.deserialize(pb, pos);
             EXPECT_TRUE(ok || (r.getstate() == 3 && r.getname() == s8("kept")));
             return ok;
         }},
    };
    for (auto const & row : rows) {
        packetbuf_t pb(bo_big, true);
        ASSERT_TRUE(row.write(pb)) << row.what;
        for (std::uint32_t n = 0; n < pb.getsize(); ++n) {
            packetbuf_t cut(bo_big, true);
            cut.loadfrom(pb.gethdl(), n);
            std::uint32_t pos = 0;
            EXPECT_FALSE(row.readcheck(cut, pos)) << row.what << " cut at " << n;
            EXPECT_EQ(0u, pos) << row.what << " cut at " << n;
        }
    }
}
