// Fields and records: the packed forms and their reading back, names and
// values from text, the field list's growth and removal, the key field,
// lookups by index and name, slices and comparison.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/containers/adttag.h"
#include "adt/containers/adtvnt.h"
#include "adt/types/adtpkt.h"
#include "kvntest.h"
#include "pod/podrec.h"
#include "support/textkit.h"
#include "tablekit.h"

namespace {

using namespace kvn;
using kvntest::stdtext;
using textkit::s8;

std::string stringvalue(field_t const & f) {
    if (f.gettypeid() != tid_string) return "<type " + std::to_string(f.gettypeid()) + ">";
    return stdtext(*static_cast<string_t const *>(f.getvalue().getdata()));
}

std::vector<std::string> names(record_t const & r) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < r.getfieldcount(); ++i) out.push_back(stdtext(r.getfield(i).getname()));
    return out;
}

field_t named(char const * name, std::uint32_t status = 0) {
    field_t f(s8(name));
    f.setstatus(status, true);
    return f;
}

TEST(Field, PacksOnlyInAppendModeAndAnEmptyFieldTakesTwentyBytes) {
    packetbuf_t pb(bo_big, true);
    field_t const empty;
    EXPECT_FALSE(empty.serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
    ASSERT_TRUE(empty.serialize(pb, true));
    EXPECT_EQ(20u, pb.getsize());
    std::vector<unsigned char> const bytes(static_cast<unsigned char const *>(pb.gethdl()),
                                           static_cast<unsigned char const *>(pb.gethdl()) + 20);
    EXPECT_EQ(std::vector<unsigned char>(20, 0), bytes);
}

TEST(Field, ReadsBackEveryMemberItWrote) {
    field_t f(s8("phone"), rvalue_t(int4_t(555)));
    f.setlabel(s8("Telephone"));
    f.setstatus(0x11, true);
    f.setuserdata(union_t(rvalue_t(s8("note"))));
    for (byteorder_t order : {bo_big, bo_little}) {
        packetbuf_t pb(order, true);
        ASSERT_TRUE(pb.packfrom(rvalue_t(f), true));
        field_t back;
        std::uint32_t pos = 0;
        ASSERT_TRUE(pb.unpackinto(lvalue_t(back), pos));
        EXPECT_EQ(pb.getsize(), pos);
        EXPECT_EQ("phone", stdtext(back.getname()));
        EXPECT_EQ("Telephone", stdtext(back.getlabel()));
        EXPECT_TRUE(back.getstatus(0x10));
        EXPECT_FALSE(back.getstatus(0x2));
        EXPECT_TRUE(back.getuserdata() == f.getuserdata());
        EXPECT_EQ(555, *static_cast<int4_t const *>(back.getvalue().getdata()));
    }
}

TEST(Field, AReadCutShortAnswersFalseAndLeavesTheFieldAndPosition) {
    field_t const f(s8("name"), rvalue_t(s8("Smith")));
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(f.serialize(pb, true));
    for (std::uint32_t cut = 0; cut < pb.getsize(); ++cut) {
        packetbuf_t shorter(buffer_t(pb.gethdl(), cut), bo_big);
        field_t back(s8("kept"));
        std::uint32_t pos = 0;
        EXPECT_FALSE(back.deserialize(shorter, pos)) << cut;
        EXPECT_EQ(0u, pos);
        EXPECT_EQ("kept", stdtext(back.getname()));
    }
}

// One token sets the name alone, two a string value, more a vector of the
// rest; a text without tokens raises and changes nothing.
TEST(Field, SetsNameAndValueFromText) {
    field_t f(s8("old"), rvalue_t(int4_t(1)));
    f.setnvtext(s8("phone"), s8(":"), false);
    EXPECT_EQ("phone", stdtext(f.getname()));
    EXPECT_EQ(tid_int4, f.gettypeid());
    f.setnvtext(s8("phone:555"), s8(":"), false);
    EXPECT_EQ("555", stringvalue(f));
    f.setnvtext(s8("days:mon:tue"), s8(":"), false);
    EXPECT_EQ("days", stdtext(f.getname()));
    ASSERT_EQ(tid_vector, f.gettypeid());
    vector_t const & v = *static_cast<vector_t const *>(f.getvalue().getdata());
    ASSERT_EQ(2u, v.getcount());
    EXPECT_EQ("tue", stdtext(*static_cast<string_t const *>(v.geteltat(1).getdata())));
    EXPECT_RAISES(err_empty, f.setnvtext(string_t(), s8(":"), false));
    EXPECT_EQ("days", stdtext(f.getname()));
}

TEST(Field, ComparesByNameBeforeValue) {
    field_t const a9(s8("a"), rvalue_t(int4_t(9)));
    field_t const b1(s8("b"), rvalue_t(int4_t(1)));
    field_t const a1(s8("a"), rvalue_t(int4_t(1)));
    EXPECT_TRUE(field_t::compare(a9, b1).lt());
    EXPECT_TRUE(field_t::compare(a1, a9).lt());
    field_t labelled = a1;
    labelled.setlabel(s8("other"));
    labelled.setstatus(4, true);
    EXPECT_TRUE(field_t::compare(a1, labelled).eq());
    // Equal names, values of different types: as the unions order them.
    field_t const astr(s8("a"), rvalue_t(s8("1")));
    EXPECT_EQ(union_t::compare(a1, astr), field_t::compare(a1, astr));
}

TEST(Field, IsAKeyOnlyWithAComparableValue) {
    EXPECT_FALSE(field_t(s8("x")).iskey());
    EXPECT_TRUE(field_t(s8("x"), rvalue_t(int4_t(3))).iskey());
    EXPECT_FALSE(field_t(s8("x"), rvalue_t(variant_t())).iskey());
    EXPECT_RAISES(err_nofield, field_t(s8("x")).chkiskey());
    EXPECT_RAISES(err_empty, field_t(s8("x")).chknotempty());
}

TEST(Record, BuiltFromTextMakesTheFirstFieldItsKey) {
    record_t const r(s8("name:Smith;phone:555;fax"), false);
    EXPECT_EQ("name", stdtext(r.getkeyfield().getname()));
    EXPECT_EQ("Smith", stringvalue(r.getkeyfield()));
    EXPECT_EQ((std::vector<std::string>{"phone", "fax"}), names(r));
    EXPECT_EQ("555", stringvalue(r.getfield(0)));
    EXPECT_TRUE(r.getfield(1).isempty());
    EXPECT_EQ(tid_string, r.getkeytid());
}

TEST(Record, UndoubledSeparatorsStayInsideATokenAndEmptyTokensAreKept) {
    record_t with;
    with.appendfields(s8("a;;b;c"), true);
    EXPECT_EQ((std::vector<std::string>{"a;b", "c"}), names(with));
    record_t without;
    without.appendfields(s8("a;;b;c"), false);
    EXPECT_EQ((std::vector<std::string>{"a", "", "b", "c"}), names(without));
}

TEST(Record, ConstructorsWithoutAFieldRaise) {
    EXPECT_RAISES(err_nofield, record_t(string_t(), false));
    EXPECT_RAISES(err_nofield, record_t{variant_t()});
}

TEST(Record, FromAVariantCopiesFieldsAndWrapsOtherValues) {
    variant_t items;
    items += rvalue_t(field_t(s8("id"), rvalue_t(int4_t(7))));
    items += rvalue_t(s8("loose"));
    record_t const r(items);
    EXPECT_EQ("id", stdtext(r.getkeyfield().getname()));
    ASSERT_EQ(1u, r.getfieldcount());
    EXPECT_EQ("", stdtext(r.getfield(0).getname()));
    EXPECT_EQ("loose", stringvalue(r.getfield(0)));
}

TEST(Record, FindsNothingInAnEmptyRecordOrPastTheEnd) {
    record_t empty;
    EXPECT_EQ(record_t::npos, empty.findfield(s8("x")));
    EXPECT_EQ(record_t::npos, empty.findfield(1u, 0));
    record_t r;
    r.addfield(named("a", 1));
    r.addfield(named("b", 2));
    EXPECT_EQ(1u, r.findfield(s8("b")));
    EXPECT_EQ(1u, r.findfield(2u, 0));
    EXPECT_EQ(record_t::npos, r.findfield(1u, 1));
    EXPECT_EQ(record_t::npos, r.findfield(1u, 2));
    EXPECT_EQ(record_t::npos, r.findfield(1u, 99));
}

TEST(Record, GrowsInStepsOfNineSlotsAfterTheFirstTen) {
    record_t r;
    EXPECT_EQ(1u, r.addfield(named("f")));
    EXPECT_EQ(9u, r.getubound());
    for (int i = 1; i < 10; ++i) r.addfield(named("f"));
    EXPECT_EQ(9u, r.getubound());
    EXPECT_EQ(11u, r.addfield(named("f")));
    EXPECT_EQ(18u, r.getubound());
}

TEST(Record, PurgingByStatusMovesTheLastSurvivorIntoTheGap) {
    record_t r;
    for (char const * n : {"a", "B", "c", "d"}) r.addfield(named(n, n[0] == 'B' ? 4 : 0));
    r.purgefields(4, true);
    EXPECT_EQ((std::vector<std::string>{"a", "d", "c"}), names(r));
    record_t all;
    for (char const * n : {"x", "y"}) all.addfield(named(n, 1));
    all.purgefields(1, false);
    EXPECT_EQ(0u, all.getfieldcount());
    EXPECT_TRUE(all.isempty());
}

TEST(Record, PurgingOneFieldKeepsTheOthersInOrder) {
    record_t r;
    for (char const * n : {"a", "b", "c"}) r.addfield(named(n));
    r.purgefield(0);
    EXPECT_EQ((std::vector<std::string>{"b", "c"}), names(r));
    r.purgefield(1);
    EXPECT_EQ((std::vector<std::string>{"b"}), names(r));
    EXPECT_RAISES(err_nofield, r.purgefield(1));
}

TEST(Record, AKeyFieldWithoutAValueIsRefusedAndNothingChanges) {
    record_t r;
    r.addfield(named("empty"));
    r.addfield(field_t(s8("n"), rvalue_t(int4_t(2))));
    EXPECT_RAISES(err_nofield, r.setkeyfield(0u));
    EXPECT_EQ(2u, r.getfieldcount());
    EXPECT_EQ(tid_none, r.getkeytid());
    EXPECT_RAISES(err_nofield, r.setkeyfield(5u));
    r.setkeyfield(1u);
    EXPECT_EQ(tid_int4, r.getkeytid());
    EXPECT_EQ(1u, r.getfieldcount());
}

TEST(Record, FieldValuesByIndexAndName) {
    record_t r(s8("id:1;phone:555"), false);
    string_t s;
    int4_t n = 0;
    EXPECT_TRUE(r.getfieldvalue(0, lvalue_t(s)));
    EXPECT_EQ("555", stdtext(s));
    EXPECT_FALSE(r.getfieldvalue(0, lvalue_t(n)));
    EXPECT_FALSE(r.getfieldvalue(4, lvalue_t(s)));
    EXPECT_TRUE(r.getfieldvalue(s8("phone"), lvalue_t(s)));
    EXPECT_FALSE(r.getfieldvalue(s8("none"), lvalue_t(s)));
    EXPECT_FALSE(r.setfieldvalue(s8("fax"), rvalue_t(int4_t(3)), false));
    EXPECT_EQ(1u, r.getfieldcount());
    EXPECT_TRUE(r.setfieldvalue(s8("fax"), rvalue_t(int4_t(3)), true));
    EXPECT_EQ((std::vector<std::string>{"phone", "fax"}), names(r));
    EXPECT_TRUE(r.getfieldvalue(1, lvalue_t(n)));
    EXPECT_EQ(3, n);
    EXPECT_TRUE(r.setfieldvalue(0, rvalue_t(int4_t(9))));
    EXPECT_TRUE(r.getfieldvalue(0, lvalue_t(n)));
    EXPECT_FALSE(r.setfieldvalue(7, rvalue_t(int4_t(9))));
}

TEST(Record, SlicesCopyRangesAndCheckBothEnds) {
    record_t r;
    for (char const * n : {"a", "b", "c", "d"}) r.addfield(named(n));
    record_t out;
    r.getslice(1, 2, out);
    EXPECT_EQ((std::vector<std::string>{"b", "c"}), names(out));
    EXPECT_RAISES(err_index, r.getslice(2, 4, out));
    record_t source;
    for (char const * n : {"x", "y"}) source.addfield(named(n));
    r.setslice(2, 3, source);
    EXPECT_EQ((std::vector<std::string>{"a", "b", "x", "y"}), names(r));
    EXPECT_RAISES(err_index, r.setslice(1, 3, source));
    EXPECT_RAISES(err_nofield, r.setslice(0, 4, source));
}

TEST(Record, FieldNamesGoToTagsWithTheirIndexes) {
    record_t r;
    for (char const * n : {"a", "b", "a"}) r.addfield(named(n));
    tags_t tags;
    EXPECT_EQ(3u, r.getfieldnames(tags));
    ASSERT_EQ(3u, tags.getcount());
    EXPECT_EQ(tid_string, tags.gettagtype());
    EXPECT_EQ(2u, std::uint32_t(*static_cast<xword_t const *>(tags.getitem(2).getdata())));
    record_t empty;
    EXPECT_EQ(0u, empty.getfieldnames(tags));
    EXPECT_EQ(3u, tags.getcount());
}

TEST(Record, ComparesByKeyFieldAlone) {
    record_t const a9(s8("a:9;x:1"), false);
    record_t const b1(s8("b:1"), false);
    record_t const a9other(s8("a:9;y:2;z:3"), false);
    EXPECT_TRUE(record_t::compare(a9, b1).lt());
    EXPECT_TRUE(record_t::compare(a9, a9other).eq());
}

TEST(Record, ACopyChangesApartFromItsSource) {
    record_t const source(s8("id:1;a:x;b:y"), false);
    record_t copy = source;
    copy.setfieldvalue(0, rvalue_t(s8("changed")));
    copy.purgefield(1);
    copy.addfield(named("c"));
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), names(source));
    EXPECT_EQ("x", stringvalue(source.getfield(0)));
    EXPECT_EQ((std::vector<std::string>{"a", "c"}), names(copy));
    EXPECT_EQ("changed", stringvalue(copy.getfield(0)));
}

TEST(Record, ReadsBackWhatItWrote) {
    record_t r(s8("name:Smith;phone:555;fax"), false);
    r.setstatus(8, true);
    r.setuserdata(union_t(rvalue_t(int4_t(42))));
    packetbuf_t pb(bo_little, true);
    EXPECT_FALSE(r.serialize(pb, false));
    ASSERT_TRUE(pb.packfrom(rvalue_t(r), true));
    record_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(pb.unpackinto(lvalue_t(back), pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_EQ(names(r), names(back));
    EXPECT_TRUE(back.getstatus(8));
    EXPECT_TRUE(back.getuserdata() == r.getuserdata());
    EXPECT_EQ("Smith", stringvalue(back.getkeyfield()));
    EXPECT_EQ("555", stringvalue(back.getfield(0)));
}

// A count that the bytes left cannot hold is refused before storage is
// made for it, and nothing changes.
TEST(Record, RefusesACountPastTheBytesLeft) {
    packetbuf_t pb(bo_big, true);
    record_t const empty;
    ASSERT_TRUE(empty.serialize(pb, true));
    std::vector<unsigned char> bytes(static_cast<unsigned char const *>(pb.gethdl()),
                                     static_cast<unsigned char const *>(pb.gethdl()) + pb.getsize());
    bytes[0] = 0xFF;  // count 0xFF000000
    packetbuf_t bad(buffer_t(bytes.data(), std::uint32_t(bytes.size())), bo_big);
    record_t target(s8("k:1;f:2"), false);
    std::uint32_t pos = 0;
    EXPECT_FALSE(target.deserialize(bad, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(1u, target.getfieldcount());
}

}  // namespace
