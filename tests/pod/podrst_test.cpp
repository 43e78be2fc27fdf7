// Record sets: records in and out by key, the key type and the extras kept
// with the header, the partition counts and the tests that follow from
// them, the four set operations and what they refuse, the nearest and the
// n-th records, and the order of key fields of different names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adt/files/adtdfs.h"
#include "fskit.h"
#include "kvntest.h"
#include "pod/poddbs.h"
#include "pod/podrst.h"
#include "tablekit.h"

namespace {

using namespace kvn;
using kvntest::stdtext;

string_t rsttext(char const * t) { return strhdl_t::init(t, 1, 0); }
string_t rsttext(std::string const & t) { return strhdl_t::init(t.c_str(), 1, 0); }

// A record keyed k:<key> with one field v:<value>.
record_t rec(std::string const & key, std::string const & value = "a") {
    return record_t(rsttext("k:" + key + ";v:" + value), false);
}

std::string keyof(record_t const & r) {
    return stdtext(*static_cast<string_t const *>(r.getkeyfield().getvalue().getdata()));
}

std::string valueof(record_t const & r) {
    string_t s;
    return r.getfieldvalue(rsttext("v"), lvalue_t(s)) ? stdtext(s) : "<none>";
}

class RecordSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        w = workspace_p(workspace_t(diskfs_t(), kvntest::fileat(dir.path(), "w"), 0), true);
        db = dbase_p(dbase_t(w, rsttext("db"), rsttext("Secret")), true);
        ASSERT_EQ(10u, db->createdbase(info()));
    }
    static tablecinfo_t info(std::uint32_t valueorder = 0) { return kvntest::tablerecord(0, 0, valueorder); }
    // An open set of string keys holding the keys given.
    void make(recordset_t & s, char const * name, std::vector<std::string> const & keys) {
        s = recordset_t(rsttext(name), db);
        ASSERT_TRUE(s.create(tid_string, info()));
        for (std::string const & k : keys) ASSERT_TRUE(s.insert(rec(k), false)) << k;
    }
    static std::vector<std::string> keys(recordset_t & s) {
        std::vector<std::string> out;
        record_t r;
        for (pospos_t at = s.movemin(r); at.isnotnil(); at = s.moveup(at, r)) out.push_back(keyof(r));
        return out;
    }
    kvntest::tempdir_t dir;
    workspace_p w;
    dbase_p db;
};

TEST_F(RecordSetTest, ASeriesInsertAnswersHowManyWereRefused) {
    recordset_t s;
    make(s, "s", {"k1", "k2"});
    std::vector<record_t> const batch = {rec("k1"), rec("k3"), rec("k2"), rec("k4"), rec("k5")};
    EXPECT_EQ(2u, s.insert(rseries_t(batch.data(), std::uint32_t(batch.size())), false));
    EXPECT_EQ((std::vector<std::string>{"k1", "k2", "k3", "k4", "k5"}), keys(s));
    EXPECT_EQ(5u, s.getrecordcount());
}

TEST_F(RecordSetTest, RefusesRecordsOfAnotherKeyTypeBeforeTheTableIsTouched) {
    recordset_t s;
    make(s, "s", {"k1"});
    record_t other;
    other.addfield(field_t(rsttext("k"), rvalue_t(int4_t(1))));
    other.setkeyfield(0u);
    EXPECT_RAISES(err_traits, s.insert(other, false));
    EXPECT_RAISES(err_traits, s.removeall(other));
    EXPECT_RAISES(err_traits, s.movemaxle(other, other));
    EXPECT_EQ(1u, s.getrecordcount());
    EXPECT_FALSE(s.hasrecord(record_t()));
    EXPECT_RAISES(err_norow, s.chkhasrecord(rec("k9")));
}

TEST_F(RecordSetTest, KeyTypeStatusAndUserDataComeBackOnOpen) {
    recordset_t s;
    make(s, "s", {"k1", "k2"});
    s.setstatus(0x30, true);
    s.setuserdata(union_t(rvalue_t(int4_t(77))));
    ASSERT_TRUE(s.commitupdates());
    ucard_t const spot = s.gettablespot();
    ASSERT_TRUE(s.close());
    recordset_t back(rsttext("s"), db);
    ASSERT_TRUE(back.open(kvntest::openrecord(spot)));
    EXPECT_EQ(tid_string, back.getkeytid());
    EXPECT_TRUE(back.getstatus(0x10));
    EXPECT_TRUE(back.getuserdata() == union_t(rvalue_t(int4_t(77))));
    EXPECT_EQ((std::vector<std::string>{"k1", "k2"}), keys(back));
    record_t r;
    ASSERT_TRUE(back.findfirst(rec("k2").getkeyfield(), r).isnotnil());
    EXPECT_EQ("a", valueof(r));
}

TEST_F(RecordSetTest, PartitionCountsAKeyHeldByBothOnceFromEachWalk) {
    recordset_t a, b;
    make(a, "a", {"k1", "k2"});
    make(b, "b", {"k2", "k3"});
    std::uint32_t onlya = 9, both = 9, onlyb = 9;
    a.partition(b, onlya, both, onlyb);
    EXPECT_EQ(1u, onlya);
    EXPECT_EQ(2u, both);
    EXPECT_EQ(1u, onlyb);
    EXPECT_TRUE(a.versus(b).nd());
    EXPECT_TRUE(a.iscouple(b));
    EXPECT_FALSE(a.isloose(b));
    EXPECT_TRUE(a.isjoint(b));
}

TEST_F(RecordSetTest, ASubsetIsLessAndASubsequence) {
    recordset_t a, b;
    make(a, "a", {"k1"});
    make(b, "b", {"k1", "k2"});
    EXPECT_TRUE(a.versus(b).lt());
    EXPECT_TRUE(a.issubset(b));
    EXPECT_TRUE(a.issubseq(b));
    EXPECT_FALSE(a.issuperseq(b));
    EXPECT_TRUE(b.issuperset(a));
    EXPECT_TRUE(a.issubseq(a));
    EXPECT_FALSE(a.isdisjoint(a));
}

TEST_F(RecordSetTest, TwoEmptySetsAreEqualAndTheOperationsRefuseAnEmptyA) {
    recordset_t a, b, r;
    make(a, "a", {});
    make(b, "b", {});
    make(r, "r", {"k7"});
    EXPECT_TRUE(a.versus(b).eq());
    EXPECT_TRUE(a.isdisjoint(b));
    EXPECT_FALSE(a.isloose(b));
    EXPECT_FALSE(r.subtract(a, b));
    EXPECT_FALSE(r.intersect(a, b));
    EXPECT_FALSE(r.unify(a, b, false));
    EXPECT_FALSE(r.symdiff(a, b, false));
    EXPECT_EQ((std::vector<std::string>{"k7"}), keys(r));
    // R may be neither operand.
    make(a, "a2", {"k1"});
    EXPECT_FALSE(a.subtract(a, b));
}

TEST_F(RecordSetTest, OperationsOnSetsOfDifferentKeyTypesRaise) {
    recordset_t a, b, r;
    make(a, "a", {"k1"});
    b = recordset_t(rsttext("b"), db);
    ASSERT_TRUE(b.create(tid_int4, info()));
    make(r, "r", {});
    EXPECT_RAISES(err_traits, r.subtract(a, b));
    EXPECT_RAISES(err_traits, r.unify(a, b, true));
    std::uint32_t x, y, z;
    EXPECT_RAISES(err_traits, a.partition(b, x, y, z));
    EXPECT_RAISES(err_traits, a.copyfrom(b, false));
    EXPECT_TRUE(a.versus(b).nd());
}

TEST_F(RecordSetTest, UnionTakesBsRecordOnReplaceAndIntersectionKeepsAs) {
    recordset_t a, b, r;
    make(a, "a", {"k1"});
    ASSERT_TRUE(a.insert(rec("k2", "fromA"), false));
    b = recordset_t(rsttext("b"), db);
    ASSERT_TRUE(b.create(tid_string, info()));
    ASSERT_TRUE(b.insert(rec("k2", "fromB"), false));
    ASSERT_TRUE(b.insert(rec("k3"), false));
    r = recordset_t(rsttext("r"), db);
    ASSERT_TRUE(r.unify(a, b, true));
    EXPECT_EQ((std::vector<std::string>{"k1", "k2", "k3"}), keys(r));
    record_t got;
    ASSERT_TRUE(r.findfirst(rec("k2").getkeyfield(), got).isnotnil());
    EXPECT_EQ("fromB", valueof(got));
    ASSERT_TRUE(r.intersect(a, b));
    EXPECT_EQ((std::vector<std::string>{"k2"}), keys(r));
    ASSERT_TRUE(r.findfirst(rec("k2").getkeyfield(), got).isnotnil());
    EXPECT_EQ("fromA", valueof(got));
    ASSERT_TRUE(r.subtract(a, b));
    EXPECT_EQ((std::vector<std::string>{"k1"}), keys(r));
    ASSERT_TRUE(r.subtract(a, a));
    EXPECT_TRUE(r.isopened());
    EXPECT_TRUE(r.isempty());
}

TEST_F(RecordSetTest, SymmetricDifferenceAddsToWhatTheResultHeld) {
    recordset_t a, b, r;
    make(a, "a", {"k1", "k2"});
    make(b, "b", {"k2", "k3"});
    make(r, "r", {"k0"});
    ASSERT_TRUE(r.symdiff(a, b, false));
    EXPECT_EQ((std::vector<std::string>{"k0", "k1", "k3"}), keys(r));
    // A result that is not open cannot take the difference.
    recordset_t closed(rsttext("c"), db);
    EXPECT_FALSE(closed.symdiff(a, b, false));
}

TEST_F(RecordSetTest, PartitionIntoSetsFillsOnlyTheOpenOutputs) {
    recordset_t a, b, onlya, both, onlyb;
    make(a, "a", {"k1", "k2"});
    make(b, "b", {"k2", "k3"});
    make(onlya, "oa", {});
    make(onlyb, "ob", {});
    both = recordset_t(rsttext("both"), db);
    ASSERT_TRUE(a.partition(b, onlya, both, onlyb, false));
    EXPECT_EQ((std::vector<std::string>{"k1"}), keys(onlya));
    EXPECT_EQ((std::vector<std::string>{"k3"}), keys(onlyb));
    EXPECT_FALSE(a.partition(b, a, both, onlyb, false));
    EXPECT_FALSE(a.partition(a, onlya, both, onlyb, false));
    recordset_t c1(rsttext("c1"), db), c2(rsttext("c2"), db), c3(rsttext("c3"), db);
    EXPECT_FALSE(a.partition(b, c1, c2, c3, false));
}

TEST_F(RecordSetTest, NearestRecordsByKey) {
    recordset_t s;
    make(s, "s", {"k2", "k4", "k6"});
    record_t r = rec("none");
    EXPECT_TRUE(s.movemaxle(rec("k1"), r).isnil());
    EXPECT_EQ("none", keyof(r));
    ASSERT_TRUE(s.movemaxle(rec("k2"), r).isnotnil());
    EXPECT_EQ("k2", keyof(r));
    ASSERT_TRUE(s.movemaxle(rec("k5"), r).isnotnil());
    EXPECT_EQ("k4", keyof(r));
    ASSERT_TRUE(s.moveminge(rec("k5"), r).isnotnil());
    EXPECT_EQ("k6", keyof(r));
    EXPECT_TRUE(s.moveminge(rec("k7"), r).isnil());
}

TEST_F(RecordSetTest, TheNthLargestAndSmallest) {
    recordset_t s;
    make(s, "s", {"k1", "k2", "k3"});
    record_t r = rec("untouched");
    EXPECT_TRUE(s.movelargest(0, r).isnil());
    EXPECT_EQ("untouched", keyof(r));
    ASSERT_TRUE(s.movelargest(1, r).isnotnil());
    EXPECT_EQ("k3", keyof(r));
    ASSERT_TRUE(s.movesmallest(2, r).isnotnil());
    EXPECT_EQ("k2", keyof(r));
    EXPECT_TRUE(s.movelargest(4, r).isnil());
    recordset_t empty;
    make(empty, "e", {});
    EXPECT_TRUE(empty.movesmallest(1, r).isnil());
}

TEST_F(RecordSetTest, KeyFieldsOfDifferentNamesOrderByName) {
    recordset_t s(rsttext("s"), db);
    ASSERT_TRUE(s.create(tid_string, info()));
    ASSERT_TRUE(s.insert(record_t(rsttext("b:1"), false), false));
    ASSERT_TRUE(s.insert(record_t(rsttext("a:9"), false), false));
    record_t r;
    ASSERT_TRUE(s.movemin(r).isnotnil());
    EXPECT_EQ("a", stdtext(r.getkeyfield().getname()));
}

TEST_F(RecordSetTest, MarkedRecordsAreFoundByStatus) {
    recordset_t s;
    make(s, "s", {"k1", "k3"});
    record_t marked = rec("k2");
    marked.setstatus(0x4, true);
    ASSERT_TRUE(s.insert(marked, false));
    record_t r;
    ASSERT_TRUE(s.findrecord(0x4, r).isnotnil());
    EXPECT_EQ("k2", keyof(r));
    EXPECT_TRUE(s.findrecord(0x8, r).isnil());
    ASSERT_TRUE(s.findrecord(0x4, rec("k1"), r, false).isnotnil());
    EXPECT_TRUE(s.findrecord(0x4, rec("k3"), r, false).isnil());
    EXPECT_TRUE(s.findrecord(0x4, rec("k9"), r, true).isnil());
}

TEST_F(RecordSetTest, RemovingAtAPositionKeepsTheOnlyRecordOfAKey) {
    recordset_t s(rsttext("s"), db);
    ASSERT_TRUE(s.create(tid_string, info(1)));
    ASSERT_TRUE(s.insert(rec("k1", "one"), false));
    ASSERT_TRUE(s.insert(rec("k1", "two"), false));
    ASSERT_TRUE(s.insert(rec("k2"), false));
    EXPECT_EQ(2u, s.getrecordcount());
    record_t r;
    pospos_t at = s.findfirst(rec("k2").getkeyfield(), r);
    ASSERT_TRUE(at.isnotnil());
    EXPECT_FALSE(s.removeat(at));
    at = s.findfirst(rec("k1").getkeyfield(), r);
    EXPECT_TRUE(s.removeat(at));
    EXPECT_EQ(2u, s.getrecordcount());
    EXPECT_TRUE(s.removeall(rec("k1")));
    EXPECT_EQ((std::vector<std::string>{"k2"}), keys(s));
}

TEST_F(RecordSetTest, ATemporarySetPurgesItself) {
    recordset_t s;
    make(s, "s", {"k1"});
    {
        recordset_t temp;
        ASSERT_TRUE(s.gettemp(temp));
        EXPECT_EQ(tid_string, temp.getkeytid());
        EXPECT_TRUE(temp.insert(rec("t"), false));
        EXPECT_TRUE(temp.getautopurge());
    }
    EXPECT_EQ((std::vector<std::string>{"k1"}), keys(s));
}

}  // namespace
