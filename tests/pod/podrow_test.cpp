// Data rows and data sets: rows from text and values, the key column and
// its checks, comparison by key value, the stored form and a row that
// cannot be read back, rows against their template, traits of templates,
// the extras kept with the header and the set operations on rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/containers/adtvnt.h"
#include "adt/files/adtdfs.h"
#include "adt/types/adtpkt.h"
#include "fskit.h"
#include "kvntest.h"
#include "pod/poddbs.h"
#include "pod/podrow.h"
#include "tablekit.h"

namespace {

using namespace kvn;
using kvntest::stdtext;

string_t rowtext(char const * t) { return strhdl_t::init(t, 1, 0); }
string_t rowtext(std::string const & t) { return strhdl_t::init(t.c_str(), 1, 0); }

std::string column(datarow_t const & r, std::uint32_t i) {
    return stdtext(*static_cast<string_t const *>(r.getvalueat(i).getdata()));
}

// A template of a string column "name" and an int4 column "age".
datarow_t persontemplate(std::uint32_t keycol = 0, char const * first = "name", char const * second = "age") {
    variant_t items;
    items += rvalue_t(field_t(rowtext(first), rvalue_t(string_t())));
    items += rvalue_t(field_t(rowtext(second), rvalue_t(int4_t(0))));
    return datarow_t(keycol, items);
}

datarow_t person(std::string const & name, int4_t age, std::uint32_t keycol = 0) {
    variant_t items;
    items += rvalue_t(rowtext(name));
    items += rvalue_t(age);
    return datarow_t(keycol, items);
}

TEST(DataRow, FromTextHasStringColumnsAndItsKeyValue) {
    datarow_t const r(0, rowtext("a;b;c"), false);
    ASSERT_EQ(3u, r.getcolcount());
    EXPECT_EQ(tid_string, r.gettypeof(2));
    EXPECT_EQ(tid_string, r.getkeytid());
    EXPECT_EQ("a", stdtext(*static_cast<string_t const *>(r.getkeyval().getdata())));
    EXPECT_RAISES(err_index, datarow_t(5, rowtext("a;b;c"), false));
}

TEST(DataRow, AnEmptyTextOrVariantLeavesTheRowAsItWas) {
    datarow_t r(1, rowtext("x;y"), false);
    r.create(0, string_t(), false);
    EXPECT_EQ(2u, r.getcolcount());
    EXPECT_EQ(1u, r.getkeycol());
    r.create(0, variant_t());
    EXPECT_EQ(1u, r.getkeycol());
    datarow_t fresh;
    fresh.create(0, string_t(), false);
    EXPECT_EQ(0u, fresh.getcolcount());
    EXPECT_EQ(datarow_t::nokey, fresh.getkeycol());
}

TEST(DataRow, AKeyColumnMustBeComparable) {
    variant_t items;
    items += rvalue_t(variant_t());
    items += rvalue_t(int4_t(1));
    EXPECT_RAISES(err_norow, datarow_t(0, items));
    datarow_t const ok(1, items);
    EXPECT_EQ(tid_int4, ok.getkeytid());
    // A row without columns has no column to be a key.
    EXPECT_RAISES(err_norow, datarow_t(0, 0u, tid_int4));
}

TEST(DataRow, WithoutAKeyColumnTheKeyValueRaises) {
    datarow_t const r(datarow_t::nokey, rowtext("a;b"), false);
    EXPECT_EQ(datarow_t::nokey, r.getkeycol());
    EXPECT_RAISES(err_index, r.getkeyval());
    EXPECT_RAISES(err_index, r.getkeytid());
    EXPECT_RAISES(err_empty, datarow_t().getkeyval());
    EXPECT_EQ(tid_none, datarow_t().getkeytid());
}

TEST(DataRow, ComparesByKeyValueAlone) {
    EXPECT_TRUE(datarow_t::compare(datarow_t(), datarow_t()).eq());
    EXPECT_TRUE(datarow_t::compare(person("ann", 30), person("bob", 20)).lt());
    EXPECT_TRUE(datarow_t::compare(person("ann", 30), person("ann", 99)).eq());
    EXPECT_TRUE(datarow_t::compare(person("ann", 30), person("ann", 30, 1)).nd());
}

TEST(DataRow, ExchangeKeepsTheKeyColumnIndex) {
    datarow_t r(0, rowtext("a;b"), false);
    r.exchange(0, 1);
    EXPECT_EQ(0u, r.getkeycol());
    EXPECT_EQ("b", stdtext(*static_cast<string_t const *>(r.getkeyval().getdata())));
}

TEST(DataRow, AColumnKeepsItsType) {
    datarow_t r = person("ann", 30);
    EXPECT_RAISES(err_type, r.setvalue(1, rvalue_t(rowtext("x"))));
    r.setvalue(1, rvalue_t(int4_t(31)));
    int4_t age = 0;
    r.getvalue(1, lvalue_t(age));
    EXPECT_EQ(31, age);
    string_t s;
    EXPECT_RAISES(err_type, r.getvalue(1, lvalue_t(s)));
}

TEST(DataRow, ReadsBackWhatItWrote) {
    datarow_t const r = person("ann", 30, 1);
    packetbuf_t pb(bo_big, true);
    EXPECT_FALSE(r.serialize(pb, false));
    ASSERT_TRUE(pb.packfrom(rvalue_t(r), true));
    datarow_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(pb.unpackinto(lvalue_t(back), pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_EQ(1u, back.getkeycol());
    EXPECT_EQ("ann", column(back, 0));
    EXPECT_TRUE(back.hastraits(r));
}

// A stored row whose key column names a column that is no key raises on
// reading and leaves the target and the position alone.
TEST(DataRow, AStoredKeyColumnThatIsNoKeyCannotBeRead) {
    variant_t items;
    items += rvalue_t(variant_t());
    items += rvalue_t(int4_t(1));
    datarow_t const r(1, items);
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(r.serialize(pb, true));
    std::vector<unsigned char> bytes(static_cast<unsigned char const *>(pb.gethdl()),
                                     static_cast<unsigned char const *>(pb.gethdl()) + pb.getsize());
    bytes[3] = 0;  // key column 1 becomes 0, the variant column
    packetbuf_t bad(buffer_t(bytes.data(), std::uint32_t(bytes.size())), bo_big);
    datarow_t target(0, rowtext("kept"), false);
    std::uint32_t pos = 0;
    EXPECT_RAISES(err_norow, target.deserialize(bad, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ("kept", column(target, 0));
}

class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        w = workspace_p(workspace_t(diskfs_t(), kvntest::fileat(dir.path(), "w"), 0), true);
        db = dbase_p(dbase_t(w, rowtext("db"), rowtext("Secret")), true);
        ASSERT_EQ(10u, db->createdbase(info()));
    }
    static tablecinfo_t info() { return kvntest::tablerecord(0, 0, 0); }
    void make(dataset_t & s, char const * name, std::vector<std::string> const & names,
              datarow_t const & fields = persontemplate()) {
        s = dataset_t(rowtext(name), db);
        ASSERT_TRUE(s.create(fields, info()));
        for (std::string const & n : names) ASSERT_TRUE(s.insert(person(n, 1), false)) << n;
    }
    static std::vector<std::string> names(dataset_t & s) {
        std::vector<std::string> out;
        datarow_t r;
        for (pospos_t at = s.movemin(r); at.isnotnil(); at = s.moveup(at, r)) out.push_back(column(r, 0));
        return out;
    }
    kvntest::tempdir_t dir;
    workspace_p w;
    dbase_p db;
};

TEST_F(DataSetTest, RowsAreCheckedAgainstTheTemplate) {
    dataset_t s;
    make(s, "s", {});
    EXPECT_EQ(tid_field, s.getkeytid());
    EXPECT_TRUE(s.insert(person("ann", 30), false));
    variant_t swapped;
    swapped += rvalue_t(int4_t(30));
    swapped += rvalue_t(rowtext("ann"));
    EXPECT_RAISES(err_norow, s.insert(datarow_t(0, swapped), false));
    EXPECT_RAISES(err_norow, s.insert(person("bob", 2, 1), false));
    EXPECT_RAISES(err_norow, s.insert(datarow_t(0, rowtext("a;b;c"), false), false));
    EXPECT_RAISES(err_norow, s.removeall(person("ann", 30, 1)));
    EXPECT_EQ(1u, s.getrowcount());
    datarow_t r;
    ASSERT_TRUE(s.findfirst(rvalue_t(rowtext("ann")), r).isnotnil());
    int4_t age = 0;
    r.getvalue(1, lvalue_t(age));
    EXPECT_EQ(30, age);
}

TEST_F(DataSetTest, ARowWithoutAKeyColumnFitsATemplateWithoutOneAndThenRaises) {
    dataset_t s;
    make(s, "s", {}, persontemplate(datarow_t::nokey));
    EXPECT_RAISES(err_index, s.insert(person("ann", 1, datarow_t::nokey), false));
    EXPECT_EQ(0u, s.getrowcount());
}

TEST_F(DataSetTest, TemplatesWithOtherColumnNamesHaveTheSameTraits) {
    dataset_t a, b, c;
    make(a, "a", {"ann"});
    make(b, "b", {"bob"}, persontemplate(0, "who", "years"));
    make(c, "c", {}, persontemplate(1));
    EXPECT_TRUE(a.hastraits(b));
    EXPECT_FALSE(a.hastraits(c));
    EXPECT_RAISES(err_traits, a.copyfrom(c, false));
    EXPECT_TRUE(a.copyfrom(b, false));
    EXPECT_EQ((std::vector<std::string>{"ann", "bob"}), names(a));
}

TEST_F(DataSetTest, TemplateStatusAndUserDataComeBackOnOpen) {
    dataset_t s;
    make(s, "s", {"ann", "bob"});
    s.setstatus(2, true);
    s.setuserdata(union_t(rvalue_t(rowtext("data"))));
    ASSERT_TRUE(s.commitupdates());
    ucard_t const spot = s.gettablespot();
    ASSERT_TRUE(s.close());
    dataset_t back(rowtext("s"), db);
    ASSERT_TRUE(back.open(kvntest::openrecord(spot)));
    EXPECT_TRUE(back.getstatus(2));
    EXPECT_TRUE(back.getuserdata() == union_t(rvalue_t(rowtext("data"))));
    EXPECT_EQ(2u, back.getfields().getcolcount());
    EXPECT_EQ(0u, back.getfields().getkeycol());
    EXPECT_EQ((std::vector<std::string>{"ann", "bob"}), names(back));
}

TEST_F(DataSetTest, SetOperationsOnRows) {
    dataset_t a, b, r;
    make(a, "a", {"k1", "k2"});
    make(b, "b", {"k2", "k3"});
    std::uint32_t onlya = 0, both = 0, onlyb = 0;
    a.partition(b, onlya, both, onlyb);
    EXPECT_EQ(1u, onlya);
    EXPECT_EQ(2u, both);
    EXPECT_EQ(1u, onlyb);
    EXPECT_TRUE(a.iscouple(b));
    r = dataset_t(rowtext("r"), db);
    ASSERT_TRUE(r.unify(a, b, false));
    EXPECT_EQ((std::vector<std::string>{"k1", "k2", "k3"}), names(r));
    ASSERT_TRUE(r.intersect(a, b));
    EXPECT_EQ((std::vector<std::string>{"k2"}), names(r));
    ASSERT_TRUE(r.subtract(a, b));
    EXPECT_EQ((std::vector<std::string>{"k1"}), names(r));
    ASSERT_TRUE(r.symdiff(a, b, false));
    EXPECT_EQ((std::vector<std::string>{"k1", "k3"}), names(r));
    dataset_t other;
    make(other, "o", {}, persontemplate(1));
    EXPECT_RAISES(err_traits, r.unify(a, other, false));
}

TEST_F(DataSetTest, NearestRowsByKeyValue) {
    dataset_t s;
    make(s, "s", {"b", "d"});
    datarow_t r;
    EXPECT_TRUE(s.movemaxle(person("a", 0), r).isnil());
    ASSERT_TRUE(s.movemaxle(person("c", 0), r).isnotnil());
    EXPECT_EQ("b", column(r, 0));
    ASSERT_TRUE(s.moveminge(person("c", 0), r).isnotnil());
    EXPECT_EQ("d", column(r, 0));
    EXPECT_RAISES(err_norow, s.moveminge(person("c", 0, 1), r));
    ASSERT_TRUE(s.movelargest(2, r).isnotnil());
    EXPECT_EQ("b", column(r, 0));
}

}  // namespace
