// Environment variables and blocks.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "adt/files/adtenv.h"
#include "adt/time/adtclk.h"
#include "adt/types/adtpkt.h"
#include "faultkit.h"
#include "kvntest.h"
#include "posix/osbody.h"
#include "support/textkit.h"

using namespace kvn;
using kvntest::syscallfault_t;

namespace {

using textkit::s8;
string_t s16(char16_t const * t) { return strhdl_t::init(t, 2, 0); }

property_t named(char const * name, char const * value) {
    property_t p(s8(name), path_t());
    // Each char is widened to one char16_t, which is right for ASCII values only. Tests that need
    // other text can't use this helper.
    p.setdatav(rvalue_t(s16(std::u16string(value, value + std::char_traits<char>::length(value)).c_str())));
    return p;
}

std::string valueof(property_t const & p) {
    std::string out;
    sysenv_t::toutf8(p.getdata().getvalue(), out);
    return out;
}

bitset_t setof(std::vector<std::uint32_t> const & members) {
    bitset_t s;
    for (std::uint32_t m : members) s.include(m);
    return s;
}

// Puts the whole process environment back after a test that changes it.
class EnvironmentBlock : public kvntest::faulttest_t {
protected:
    void SetUp() override { saved_ = os::envblock(); }
    void TearDown() override {
        kvntest::faulttest_t::TearDown();
        // The search for "=" starts at index 1 because a name may itself begin with that
        // character: "=C:=x" has the name "=C:". Clearing what is there now before setting the
        // saved entries removes what the test added and restores what it changed or dropped.
        for (std::string const & e : os::envblock()) os::envunset(e.substr(0, e.find('=', 1)));
        for (std::string const & e : saved_) {
            std::size_t const eq = e.find('=', 1);
            // An entry without "=" has no value to set and is passed over.
            if (eq != std::string::npos) os::envset(e.substr(0, eq), e.substr(eq + 1));
        }
    }
    static std::string get(char const * name) {
        std::string v;
        // The mark keeps a missing variable apart from one that is set to an empty string, which
        // matters where a save is expected to remove variables.
        return os::envget(name, v) ? v : std::string("<unset>");
    }
    std::vector<std::string> saved_;
};

}  // namespace

TEST(Property, ComparesByNameAlone) {
    EXPECT_TRUE(named("A", "1") == named("A", "2"));
    EXPECT_TRUE(named("A", "1") != named("B", "1"));
    EXPECT_TRUE(named("A", "9").comparewith(named("B", "1")).lt());
    // These two differ in path and in grade, and still count as equal because their names agree.
    environ_t const e(s8("x"), path_t(), 1), f(s8("x"), path_t(s8("/other"), true), 2);
    EXPECT_TRUE(e == f);
}

TEST(Property, ConstructorsSetNameAndLabel) {
    property_t const bare(s8("n"));
    EXPECT_TRUE(bare.getname() == s8("n"));
    EXPECT_TRUE(bare.getlabel().isempty());
    property_t const placed(s8("n"), path_t(s8("/a/"), true));
    // Given a path, the constructor sets the label to the name as well; without one the label
    // stays empty.
    EXPECT_TRUE(placed.getlabel() == s8("n"));
    EXPECT_TRUE(placed.getpath() == path_t(s8("/a/"), true));
    property_t copy(placed, path_t(s8("/b/"), true));
    EXPECT_TRUE(copy.getpath() == path_t(s8("/b/"), true));
    // A property taken as a value is assigned whole; any other value becomes
    // the data.
    copy = rvalue_t(int4_t(5));
    EXPECT_TRUE(copy.getdata().hastype(tid_int4));
    copy = rvalue_t(named("z", "v"));
    EXPECT_TRUE(copy.getname() == s8("z"));
    EXPECT_EQ("v", valueof(copy));
}

TEST(Property, FolderMemberStaysAsTheClassKeepsIt) {
    property_t p(s8("p"));
    // The results tell whether the wish holds afterwards, not whether anything changed. A plain
    // property never has this member, so including it fails and excluding it succeeds. For a block
    // it is the other way round.
    EXPECT_FALSE(p.include(iat_directory));
    EXPECT_TRUE(p.exclude(iat_directory));
    EXPECT_FALSE(p.inspect(iat_directory));
    // Setting a whole set is not refused because of this member: it is dropped, and the others are
    // taken. A block likewise keeps the member when the new set lacks it.
    p.setattrs(setof({iat_hidden, iat_directory}));
    EXPECT_TRUE(p.inspect(iat_hidden));
    EXPECT_FALSE(p.inspect(iat_directory));
    environ_t e;
    EXPECT_TRUE(e.inspect(iat_directory));
    EXPECT_FALSE(e.exclude(iat_directory));
    e.setattrs(setof({iat_hidden}));
    EXPECT_TRUE(e.inspect(iat_directory));
    p.setmarked(true);
    EXPECT_TRUE(p.ismarked());
    p.setmarked(false);
    EXPECT_FALSE(p.ismarked());
}

TEST(Property, NamesAndDecomposition) {
    property_t p(s8("leaf"), path_t(s8("/top/mid/"), true));
    EXPECT_TRUE(p.getfullname(false) == s8("/top/mid/leaf"));
    EXPECT_TRUE(p.getfullname(true) == s8("/top/mid/leaf"));
    property_t q(s8("x"), path_t(s8("/a/./b/../c"), true));
    // With true the full name is reduced: "/a/./b/../c/" becomes "/a/c/" before the name is added.
    // The property's own path is not changed by asking.
    EXPECT_TRUE(q.getfullname(true) == s8("/a/c/x"));
    // One level moves from the path to the name: the last folder, c, becomes the name, and the old
    // name x is kept as the label.
    q.decompose();
    EXPECT_TRUE(q.getname() == s8("c"));
    EXPECT_TRUE(q.getlabel() == s8("x"));
    // Given a path, the name is taken from that path's last folder, and nothing of the former name
    // or path stays in the full name.
    p.decompose(path_t(s8("/u/v/"), true));
    EXPECT_TRUE(p.getname() == s8("v"));
    EXPECT_TRUE(p.getfullname(false) == s8("/u/v"));
}

TEST(Property, ConvertsToAndFromAFileEntry) {
    file_t f(path_t(s8("/dir/"), true), s8("name"));
    f.setinfo(union_t(rvalue_t(int4_t(7))));
    f.setattrs(setof({iat_readonly}));
    property_t const p(f);
    EXPECT_TRUE(p.getname() == s8("name"));
    EXPECT_TRUE(p.getlabel() == s8("name"));
    EXPECT_TRUE(p.inspect(iat_readonly));
    EXPECT_TRUE(p.getdata().hastype(tid_int4));
    // What the file holds as its info is held by the property as its data, and this way back turns
    // it into info again.
    file_t const back = p.getasfile();
    EXPECT_TRUE(back == f);
    EXPECT_TRUE(back.inspect(iat_readonly));
    EXPECT_TRUE(back.getinfo().hastype(tid_int4));
}

TEST_F(EnvironmentBlock, PropertyLoadsAndSavesOneVariable) {
    // The value contains "=" itself, so loading must not cut it at a later "=".
    ASSERT_TRUE(os::envset("KVNTEST_ENV_ONE", "a=b"));
    property_t p(s8("KVNTEST_ENV_ONE"), path_t());
    ASSERT_TRUE(p.loadfromsys());
    EXPECT_TRUE(p.getdata().hastype(tid_string));
    EXPECT_EQ("a=b", valueof(p));
    // Missing variable or empty name: false, the data as it was.
    property_t missing(s8("KVNTEST_ENV_MISSING"));
    // The integer is a mark: after the failed load the data still has this type, so it was not
    // cleared first.
    missing.setdatav(rvalue_t(int4_t(3)));
    EXPECT_FALSE(missing.loadfromsys());
    EXPECT_TRUE(missing.getdata().hastype(tid_int4));
    EXPECT_FALSE(property_t().loadfromsys());
    // A value that is not a string is not saved; the variable stays.
    property_t number(s8("KVNTEST_ENV_ONE"));
    number.setdatav(rvalue_t(int4_t(3)));
    EXPECT_FALSE(number.savetosys());
    EXPECT_EQ("a=b", get("KVNTEST_ENV_ONE"));
    EXPECT_TRUE(named("KVNTEST_ENV_ONE", "new").savetosys());
    EXPECT_EQ("new", get("KVNTEST_ENV_ONE"));
    // An empty string removes it.
    EXPECT_TRUE(named("KVNTEST_ENV_ONE", "").savetosys());
    EXPECT_EQ("<unset>", get("KVNTEST_ENV_ONE"));
    EXPECT_FALSE(named("", "x").savetosys());
}

TEST_F(EnvironmentBlock, LoadsTheProcessEnvironmentInBlockOrder) {
    // The environment is emptied so that the block holds just the two variables set here. TearDown
    // brings the others back.
    for (std::string const & e : os::envblock()) os::envunset(e.substr(0, e.find('=', 1)));
    ASSERT_TRUE(os::envset("KVNTEST_Z", "1"));
    ASSERT_TRUE(os::envset("KVNTEST_A", "x=y"));
    std::vector<std::string> const block = os::envblock();
    environ_t const e = environ_t::getsysenv();
    EXPECT_EQ(1u, e.getgrade());
    ASSERT_EQ(block.size(), e.getcount());
    for (std::uint32_t i = 0; i < e.getcount(); ++i) {
        property_t const & p = e.getpropat(i, 0);
        std::string name;
        sysenv_t::toutf8(p.getname(), name);
        // Name and value are joined again and compared with the entry at the same index. This
        // checks both the order and the split at the first "=": "KVNTEST_A=x=y" must come back
        // whole.
        EXPECT_EQ(block[i], name + "=" + valueof(p));
        EXPECT_TRUE(p.getlabel() == p.getname());
    }
    // The old name and grade 3 show that loading replaces the whole block, not just its list of
    // properties.
    environ_t loaded(s8("old"), path_t(), 3);
    EXPECT_TRUE(loaded.loadfromsys());
    EXPECT_EQ(1u, loaded.getgrade());
    EXPECT_TRUE(loaded.getname().isempty());
}

TEST_F(EnvironmentBlock, SavingABlockChangesOnlyWhatDiffers) {
    ASSERT_TRUE(os::envset("KVNTEST_KEEP", "same"));
    ASSERT_TRUE(os::envset("KVNTEST_CHANGE", "old"));
    ASSERT_TRUE(os::envset("KVNTEST_DROP", "gone"));
    environ_t e = environ_t::getsysenv();
    pos_t p = e.getlist().gethead();
    // The loop steps on by itself only in the else branch. After a removal it relies on removenode
    // to leave p at the following node, so a movenext there as well would skip one.
    while (p.isnotnil()) {
        if (e.getprop(p, 0).getname() == s8("KVNTEST_DROP"))
            e.removenode(p);
        else
            e.getlist().movenext(p, true);
    }
    poslot_t const at = e.findprop(s8("KVNTEST_CHANGE"), false);
    ASSERT_TRUE(at.isnotnil());
    e.setprop(at.getpos(), named("KVNTEST_CHANGE", "new"), 0);
    e.addprop(named("KVNTEST_ADD", "added"), 0);
    // A property with an empty value stands for a variable that is not there, so saving must not
    // set it.
    e.addprop(named("KVNTEST_EMPTY", ""), 0);
    {
        // Only the variables whose value changes are set, once each.
        syscallfault_t const count("setenv", 0, 0);
        EXPECT_TRUE(e.savetosys());
        EXPECT_EQ(2u, count.calls());
    }
    EXPECT_EQ("same", get("KVNTEST_KEEP"));
    EXPECT_EQ("new", get("KVNTEST_CHANGE"));
    EXPECT_EQ("added", get("KVNTEST_ADD"));
    EXPECT_EQ("<unset>", get("KVNTEST_DROP"));
    EXPECT_EQ("<unset>", get("KVNTEST_EMPTY"));
}

TEST_F(EnvironmentBlock, AFailedSaveLeavesTheOtherVariables) {
    ASSERT_TRUE(os::envset("KVNTEST_KEEP", "same"));
    ASSERT_TRUE(os::envset("KVNTEST_CHANGE", "old"));
    environ_t e = environ_t::getsysenv();
    poslot_t const at = e.findprop(s8("KVNTEST_CHANGE"), false);
    ASSERT_TRUE(at.isnotnil());
    e.setprop(at.getpos(), named("KVNTEST_CHANGE", "new"), 0);
    {
        // With setenv refused the save reports false, and neither the kept nor the changed
        // variable is lost.
        syscallfault_t const refuse("setenv", ENOMEM);
        EXPECT_FALSE(e.savetosys());
    }
    EXPECT_EQ("same", get("KVNTEST_KEEP"));
    EXPECT_EQ("old", get("KVNTEST_CHANGE"));
    // A property that can never be a variable is refused before anything
    // changes.
    e.addprop(named("KVNTEST_BAD=NAME", "x"), 0);
    EXPECT_FALSE(e.savetosys());
    EXPECT_EQ("old", get("KVNTEST_CHANGE"));
}

TEST_F(EnvironmentBlock, SavingAnEmptyBlockRemovesEveryVariable) {
    ASSERT_TRUE(os::envset("KVNTEST_ANY", "1"));
    // The block is taken as the complete environment: what it lacks is removed, and an empty one
    // removes all. This is why the test needs the fixture that puts the variables back.
    EXPECT_TRUE(environ_t().savetosys());
    EXPECT_TRUE(os::envblock().empty());
}

TEST(Environ, AddsPropertiesAndGraduates) {
    environ_t e;
    EXPECT_FALSE(e.hasdata());
    EXPECT_EQ(0u, e.getgrade());
    // A block without a grade takes it from the first slot used: slot 2 needs grade 3. The node
    // then has three slots, and the two not filled hold blank properties.
    EXPECT_TRUE(e.addprop(named("a", "1"), 2).isnotnil());
    EXPECT_EQ(3u, e.getgrade());
    EXPECT_EQ(1u, e.getcount());
    EXPECT_TRUE(e.getpropat(0, 2).getname() == s8("a"));
    EXPECT_TRUE(e.getpropat(0, 0).getname().isempty());
    // Asking for the grade the block already has keeps the content. Another grade drops it, and 0
    // is refused.
    EXPECT_TRUE(e.graduate(3));
    EXPECT_EQ(1u, e.getcount());
    EXPECT_TRUE(e.graduate(4));
    EXPECT_EQ(0u, e.getcount());
    EXPECT_FALSE(e.graduate(0));
    // The grade is 4 by now, so the slots run from 0 to 3. Once a block has a grade, a higher slot
    // no longer raises it.
    EXPECT_RAISES(err_index, e.addprop(named("b", "2"), 4));
    environ_t none;
    // The grade would have to be the slot plus one, which wraps to 0 in 32 bits. The result is nil
    // and the block stays without data.
    EXPECT_TRUE(none.addprop(named("c", "3"), 0xFFFFFFFFu).isnil());
    EXPECT_FALSE(none.hasdata());
    e.reset();
    EXPECT_EQ(0u, e.getgrade());
}

TEST(Environ, SortedBlocksInsertInNameOrder) {
    environ_t e(path_t(), 1);
    // There is nothing to sort yet, and the result says so.
    EXPECT_FALSE(e.sort(0));
    e.addprop(named("m", "1"), 0);
    e.addprop(named("c", "2"), 0);
    e.addprop(named("x", "3"), 0);
    ASSERT_TRUE(e.sort(0));
    EXPECT_TRUE(e.issorted());
    // The block is now c, m, x. Since it is sorted, d goes between c and m, and a to the front,
    // instead of to the end.
    e.addprop(named("d", "4"), 0);
    e.addprop(named("a", "5"), 0);
    std::string order;
    for (std::uint32_t i = 0; i < e.getcount(); ++i) {
        std::string n;
        sysenv_t::toutf8(e.getpropat(i, 0).getname(), n);
        order += n;
    }
    EXPECT_EQ("acdmx", order);
    // unsort leaves the order as it is and just ends the sorted insertion, so b lands at index 5,
    // behind x.
    EXPECT_TRUE(e.unsort());
    EXPECT_FALSE(e.issorted());
    e.addprop(named("b", "6"), 0);
    EXPECT_TRUE(e.getpropat(5, 0).getname() == s8("b"));
}

TEST(Environ, FindsPropertiesByNameOrFullName) {
    environ_t e(path_t(), 2);
    // Each addprop makes a node of its own, so the two properties lie in different nodes as well
    // as in different slots. The position found therefore carries both.
    e.addprop(property_t(s8("one"), path_t(s8("/p/"), true)), 1);
    e.addprop(property_t(s8("two"), path_t(s8("/q/"), true)), 0);
    poslot_t const a = e.findprop(s8("one"), false);
    ASSERT_TRUE(a.isnotnil());
    EXPECT_EQ(1u, a.getslot());
    // With true the full name is compared, and "one" alone is not the full name "/p/one". Case
    // counts in either form.
    EXPECT_TRUE(e.findprop(s8("one"), true).isnil());
    EXPECT_TRUE(e.findprop(s8("/p/one"), true).isnotnil());
    EXPECT_TRUE(e.findprop(s8("ONE"), false).isnil());
    // The property searched for has no path, unlike the one found, because properties compare by
    // name.
    poslot_t const b = e.findprop(property_t(s8("two")));
    ASSERT_TRUE(b.isnotnil());
    EXPECT_EQ(0u, b.getslot());
    EXPECT_TRUE(b.getpos() == e.getlist().gettail());
    // From the second node the first one is not seen.
    EXPECT_TRUE(e.findprop(e.getlist().gettail(), s8("one"), false).isnil());
}

TEST(Environ, AppendsRepathsAndInstallsLists) {
    environ_t e(s8("home"), path_t(s8("/root/"), true), 1);
    e.addprop(named("a", "1"), 0);
    environ_t f(path_t(), 1);
    f.addprop(named("b", "2"), 0);
    f.addprop(named("c", "3"), 0);
    // The nodes of f go behind those of e, which gives a, b, c. f itself is still needed further
    // down.
    e += f;
    ASSERT_EQ(3u, e.getcount());
    EXPECT_TRUE(e.getpropat(2, 0).getname() == s8("c"));
    EXPECT_TRUE(e.getfullpath() == path_t(s8("/root/home"), true));
    // The properties get the block's full path, "/root/home", as their own path, and this is what
    // ispathof tests.
    e.repath(0);
    EXPECT_TRUE(e.ispathof(e.getpropat(1, 0)));
    // A list of another element type is refused before the present one is given up. A list with no
    // type empties the block.
    EXPECT_RAISES(err_type, e.setlist(dlist_t(tid_string, 1, 5, false)));
    EXPECT_EQ(3u, e.getcount());
    e.setlist(dlist_t());
    EXPECT_FALSE(e.hasdata());
    e.setlist(f.getlist());
    EXPECT_EQ(2u, e.getcount());
}

TEST(Environ, ConvertsToAndFromAFolder) {
    environ_t e(s8("blk"), path_t(s8("/base/"), true), 2);
    e.setinfov(rvalue_t(int4_t(11)));
    e.addprop(property_t(s8("x"), path_t(s8("/base/blk/"), true)), 0);
    e.addprop(property_t(s8("y"), path_t(s8("/base/blk/"), true)), 1);
    folder_t const f = e.getasfolder();
    EXPECT_TRUE(f.getname() == s8("blk"));
    EXPECT_EQ(2u, f.getgrade());
    // Every property a node of its own, its file in its slot.
    ASSERT_EQ(4u, f.getcount());
    EXPECT_TRUE(f.getfileat(0, 0).getname() == s8("x"));
    EXPECT_TRUE(f.getfileat(1, 1).getname().isempty());
    EXPECT_TRUE(f.getfileat(3, 1).getname() == s8("y"));
    EXPECT_TRUE(f.getinfo().hastype(tid_int4));
    // Back again, each file a node of its own.
    environ_t const back(f);
    EXPECT_TRUE(back.getname() == s8("blk"));
    // The unused slots count again on the way back: 4 nodes of 2 slots give 8 files and thus 8
    // nodes. The round trip keeps names and order but not the number of nodes.
    EXPECT_EQ(8u, back.getcount());
    EXPECT_TRUE(back.getpropat(0, 0).getname() == s8("x"));
    EXPECT_TRUE(back.inspect(iat_directory));
    // The same grade adds to what the block holds; grade 0 empties it.
    environ_t more(e);
    more.setfromfolder(f);
    // The block's own 2 nodes stay and the 8 from the folder are added.
    EXPECT_EQ(10u, more.getcount());
    more.setfromfolder(folder_t(path_t(), 0));
    EXPECT_TRUE(more.isempty());
    EXPECT_EQ(0u, environ_t().getasfolder().getcount());
}

TEST(Environ, SerialisedFormsRoundTrip) {
    environ_t e(s8("blk"), path_t(s8("/base/"), true), 1);
    e.setattrs(setof({iat_hidden}));
    e.addprop(named("a", "1"), 0);
    property_t const p = named("solo", "v");
    packetbuf_t pb(bo_big, true);
    // The refused call must leave the buffer empty, because the first read below starts at
    // position 0.
    EXPECT_FALSE(p.serialize(pb, false));
    ASSERT_TRUE(p.serialize(pb, true));
    ASSERT_TRUE(e.serialize(pb, true));
    std::uint32_t pos = 0;
    property_t q;
    ASSERT_TRUE(q.deserialize(pb, pos));
    EXPECT_TRUE(q.getname() == s8("solo"));
    EXPECT_EQ("v", valueof(q));
    environ_t f;
    // pos carries on from the end of the first form, so the objects must be read in the order they
    // were written. At the end it equals the buffer's size, which shows that nothing was left
    // over.
    ASSERT_TRUE(f.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_TRUE(f.getname() == s8("blk"));
    EXPECT_TRUE(f.inspect(iat_hidden));
    ASSERT_EQ(1u, f.getcount());
    EXPECT_EQ("1", valueof(f.getpropat(0, 0)));
}

TEST(Environ, RefusesFormsItNeverWrites) {
    // A block's form read as a plain property carries the folder member; a
    // property's form read as a block lacks it. Neither is taken, and a cut
    // form is refused with the target unchanged.
    environ_t const e(s8("blk"), path_t(), 1);
    property_t const p = named("solo", "v");
    packetbuf_t eb(bo_big, true), pbf(bo_big, true);
    // The qualified name calls the base class's version directly and so writes the property part
    // of the block, with the folder member in its attributes.
    ASSERT_TRUE(e.property_t::serialize(eb, true));
    ASSERT_TRUE(p.serialize(pbf, true));
    std::uint32_t pos = 0;
    property_t q = named("keep", "k");
    EXPECT_FALSE(q.deserialize(eb, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_TRUE(q.getname() == s8("keep"));
    packetbuf_t cut(bo_big, true);
    // One byte short is the hardest cut to notice, as almost the whole form can be read before it
    // fails. Even then neither the position nor the name may have changed.
    cut.injectbuf(pbf, 0, pbf.getsize() - 1, true);
    EXPECT_FALSE(q.deserialize(cut, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_TRUE(q.getname() == s8("keep"));
}
