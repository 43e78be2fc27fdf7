// File entries and folders.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "adt/files/adtfsy.h"
#include "kvntest.h"
#include "support/textkit.h"

using namespace kvn;

namespace {

using textkit::s8;
using textkit::std8;

path_t fsypath(char const * t) { return path_t(s8(t), true); }

bitset_t attrset(std::initializer_list<itemattr_t> list) {
    bitset_t set;
    for (itemattr_t a : list) set.include(a);
    return set;
}

}  // namespace

TEST(File, DefaultsAndConstruction) {
    file_t const f;
    EXPECT_EQ(".", std8(f.getpath()));
    EXPECT_TRUE(f.getname().isempty());
    EXPECT_FALSE(f.getinfo().hasdata());
    EXPECT_TRUE(f.getattrs().isempty());
    EXPECT_TRUE(f.getattrs().hasrange(0, 31));
    for (when_t w : {when_created, when_accessed, when_modified})
        EXPECT_TRUE(f.getdateline().getdate(w) == date_t::sample());
    file_t const g(fsypath("/a/b"), s8("c.txt"));
    EXPECT_EQ("/a/b", std8(g.getpath()));
    EXPECT_EQ("c.txt", std8(g.getname()));
    file_t const h(g, fsypath("/x"));
    EXPECT_EQ("/x", std8(h.getpath()));
    EXPECT_EQ("c.txt", std8(h.getname()));
    EXPECT_EQ(tid_file, f.getvt());
    EXPECT_FALSE(file_t::serializable());
}

TEST(File, NamesLoseTheSeparatorOfTheirPath) {
    file_t f(fsypath("/a"), s8("x/y\\z"));
    EXPECT_EQ("xy\\z", std8(f.getname()));
    // A path of another separator removes that one only.
    path_t back(fsypath("/a"));
    back.setsep(s8("\\"));
    f.setpath(back);
    EXPECT_EQ("xyz", std8(f.getname()));
    f.setpathname(fsypath("/b"), s8("p/q"));
    EXPECT_EQ("pq", std8(f.getname()));
}

TEST(File, FullNames) {
    struct row_t {
        char const * path;
        char const * full;
        char const * canon;
    } const rows[] = {
        {"/a/b", "/a/b/n", "/a/b/n"},
        {"/a/b/", "/a/b/n", "/a/b/n"},
        {"/a/./c/../b", "/a/./c/../b/n", "/a/b/n"},
        {"/", "/n", "/n"},
        {"rel", "rel/n", "rel/n"},
        {".", "./n", "./n"},
        {"C:/dir", "C:/dir/n", "C:/dir/n"},
        // A path of no text does not make the name absolute.
        {"", "n", "./n"},
    };
    for (row_t const & r : rows) {
        file_t const f(fsypath(r.path), s8("n"));
        EXPECT_EQ(r.full, std8(f.getfullname(false))) << r.path;
        EXPECT_EQ(r.canon, std8(f.getfullname(true))) << r.path;
    }
}

TEST(File, ComparesByCanonicalFullName) {
    file_t const a(fsypath("/a/b"), s8("n"));
    file_t const b(fsypath("/a/x/../b/."), s8("n"));
    EXPECT_TRUE(a.comparewith(b).eq());
    EXPECT_TRUE(file_t::compare(a, b).eq());
    // The paths compare by their canonical text too, so these are equal.
    EXPECT_TRUE(a == b);
    file_t const c(fsypath("/a/b"), s8("o"));
    EXPECT_TRUE(a.comparewith(c).lt());
    EXPECT_TRUE(a != c);
}

TEST(File, Decompose) {
    file_t f(fsypath("/a/b/c/"));
    f.decompose();
    EXPECT_EQ("/a/b", std8(f.getpath()));
    EXPECT_EQ("c", std8(f.getname()));
    f.decompose(fsypath("top"));
    EXPECT_EQ(".", std8(f.getpath()));
    EXPECT_EQ("top", std8(f.getname()));
    f.decompose(fsypath("/only"));
    EXPECT_EQ("/", std8(f.getpath()));
    EXPECT_EQ("only", std8(f.getname()));
}

TEST(File, AttributeMembers) {
    file_t f;
    EXPECT_TRUE(f.include(iat_hidden));
    EXPECT_TRUE(f.inspect(iat_hidden));
    EXPECT_TRUE(f.exclude(iat_hidden));
    EXPECT_FALSE(f.inspect(iat_hidden));
    EXPECT_FALSE(f.include(itemattr_t(32)));
    EXPECT_FALSE(f.exclude(itemattr_t(40)));
    EXPECT_FALSE(f.inspect(itemattr_t(40)));
    // The directory member cannot be changed through include or exclude.
    EXPECT_FALSE(f.include(iat_directory));
    EXPECT_TRUE(f.exclude(iat_directory));
    EXPECT_FALSE(f.inspect(iat_directory));
    f.setattrs(attrset({iat_directory, iat_system}));
    EXPECT_TRUE(f.getattrs() == attrset({iat_system}));
    // Members outside 0 to 31 are dropped and the set keeps its universe.
    f.setattrs(bitset_t(0, 40, true));
    EXPECT_TRUE(f.getattrs().hasrange(0, 31));
    EXPECT_EQ(31u, f.getattrs().getsize());
    EXPECT_FALSE(f.inspect(iat_directory));
    f.setattrs(attrset({iat_system}));
    f.setmarked(true);
    EXPECT_TRUE(f.ismarked());
    f.setmarked(false);
    EXPECT_FALSE(f.ismarked());

    folder_t d;
    EXPECT_TRUE(d.include(iat_directory));
    EXPECT_FALSE(d.exclude(iat_directory));
    EXPECT_TRUE(d.inspect(iat_directory));
    d.setattrs(bitset_t());
    EXPECT_TRUE(d.getattrs() == attrset({iat_directory}));
    d.setattrs(attrset({iat_hidden}));
    EXPECT_TRUE(d.getattrs() == attrset({iat_directory, iat_hidden}));
}

TEST(File, DatesByWhen) {
    file_t f;
    date_t const c(2001, 2, 3, 4, 5, 6, 7), a(2002, 3, 4), m(2003, 4, 5, 23, 59, 59, 999);
    f.setdates(c, a, m);
    EXPECT_TRUE(f.getdateline().getdate(when_created) == c);
    EXPECT_TRUE(f.getdateline().getdate(when_accessed) == a);
    EXPECT_TRUE(f.getdateline().getdate(when_modified) == m);
    EXPECT_EQ(999u, f.getdateline().getmdate().getmisec());
    EXPECT_RAISES(err_range, f.getdateline().getdate(when_t(3)));
    dateline_t line(f.getdateline());
    line.setdate(c, when_modified);
    f.setdateline(line);
    EXPECT_TRUE(f.getdateline().getmdate() == c);
    // A copy of the entry carries the dates.
    file_t const g(f, fsypath("/x"));
    EXPECT_TRUE(g.getdateline() == f.getdateline());
}

TEST(File, KeepsTheOwnersInfo) {
    file_t f;
    std::int32_t v = 42;
    f.setinfo(union_t(rvalue_t(v)));
    file_t const g(f);
    EXPECT_EQ(tid_int4, g.getinfo().gettypeid());
    f.getinforef().destroy();
    EXPECT_FALSE(f.getinfo().hasdata());
    EXPECT_TRUE(g.getinfo().hasdata());
}

TEST(Folder, GradesAndAdding) {
    folder_t d(fsypath("/p"), s8("d"), 0);
    EXPECT_FALSE(d.hasdata());
    EXPECT_EQ(0u, d.getgrade());
    EXPECT_TRUE(d.inspect(iat_directory));
    pos_t const p = d.addfile(file_t(fsypath("/p/d"), s8("a")), 2);
    EXPECT_TRUE(p.isnotnil());
    EXPECT_EQ(3u, d.getgrade());
    EXPECT_EQ(1u, d.getcount());
    EXPECT_EQ("a", std8(d.getfile(p, 2).getname()));
    EXPECT_FALSE(d.graduate(3));
    EXPECT_FALSE(d.graduate(0));
    EXPECT_TRUE(d.graduate(1));
    EXPECT_TRUE(d.isempty());
    EXPECT_EQ(1u, d.getgrade());
    EXPECT_RAISES(err_index, d.addfile(file_t(), 1));
    d.reset();
    EXPECT_FALSE(d.hasdata());
}

TEST(Folder, FullPathAndRepath) {
    folder_t d(fsypath("/p"), s8("d"), 1);
    EXPECT_EQ("/p/d", std8(d.getfullpath()));
    d.addfile(file_t(fsypath("/elsewhere"), s8("a")), 0);
    d.addfile(file_t(fsypath("/p/d"), s8("b")), 0);
    EXPECT_FALSE(d.ispathof(d.getfileat(0, 0)));
    EXPECT_TRUE(d.ispathof(d.getfileat(1, 0)));
    d.repath(0);
    EXPECT_TRUE(d.ispathof(d.getfileat(0, 0)));
    d.repath(fsypath("/q"), 0);
    EXPECT_EQ("/q/b", std8(d.getfileat(1, 0).getfullname(false)));
    folder_t const e(d, fsypath("/r"));
    EXPECT_EQ("/r/d", std8(e.getfullpath()));
    EXPECT_EQ(2u, e.getcount());
}

TEST(Folder, SortAndFind) {
    folder_t d(fsypath("/p"), 1);
    EXPECT_FALSE(d.sort(0));
    EXPECT_FALSE(d.inspect(iat_sorted));
    for (char const * n : {"c", "a", "b"}) d.addfile(file_t(fsypath("/p"), s8(n)), 0);
    EXPECT_TRUE(d.sort(0));
    EXPECT_TRUE(d.inspect(iat_sorted));
    EXPECT_EQ("a", std8(d.getfileat(0, 0).getname()));
    EXPECT_EQ("c", std8(d.getfileat(2, 0).getname()));
    EXPECT_TRUE(d.unsort());
    EXPECT_FALSE(d.inspect(iat_sorted));
    EXPECT_EQ("a", std8(d.getfileat(0, 0).getname()));

    poslot_t const byname = d.findfile(s8("b"), false);
    EXPECT_EQ("b", std8(d.getfile(byname.getpos(), byname.getslot()).getname()));
    poslot_t const byfull = d.findfile(s8("/p/c"), true);
    EXPECT_EQ("c", std8(d.getfile(byfull.getpos(), 0).getname()));
    EXPECT_TRUE(d.findfile(s8("c"), true).getpos().isnil());
    poslot_t const equal = d.findfile(file_t(fsypath("/x/../p"), s8("a")));
    EXPECT_EQ("a", std8(d.getfile(equal.getpos(), 0).getname()));
    // From a later node an earlier one is not found.
    pos_t const second = d.getlist().getnodeat(1);
    EXPECT_TRUE(d.findfile(second, s8("a"), false).getpos().isnil());
    EXPECT_TRUE(folder_t().findfile(s8("a"), false).getpos().isnil());
}

TEST(Folder, SetListRemoveAndSetFile) {
    folder_t d(fsypath("/p"), 1);
    pos_t p = d.addfile(file_t(fsypath("/p"), s8("a")), 0);
    d.setfile(p, file_t(fsypath("/p"), s8("z")), 0);
    EXPECT_EQ("z", std8(d.getfile(p, 0).getname()));
    d.getfileref(p, 0).setname(s8("y"));
    EXPECT_EQ("y", std8(d.getfileat(0, 0).getname()));
    EXPECT_TRUE(d.removenode(p));
    EXPECT_TRUE(p.isnil());
    EXPECT_FALSE(d.removenode(p));
    EXPECT_RAISES(err_type, d.setlist(dlist_t(tid_string, 1, 4, false)));
    dlist_t files(tid_file, 2, 4, false);
    files.addtail(rvalue_t(file_t(fsypath("/p"), s8("n"))), 1);
    d.setlist(files);
    EXPECT_EQ(2u, d.getgrade());
    EXPECT_EQ(1u, d.getcount());
    d.setlist(dlist_t());
    EXPECT_FALSE(d.hasdata());
}
