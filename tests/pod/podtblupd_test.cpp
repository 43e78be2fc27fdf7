// The writing side of tables: inserts under the duplicate rules, removes of
// keys, values and at cursors with every key option, changes in place, bulk
// loads that give back what they could not store, copies and clones of
// whole tables and versions, begin, commit and cancel, and commits that a
// killed process never leaves half done.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "adt/types/adterr.h"
#include "kvntest.h"
#include "posix/osbody.h"
#include "tablekit.h"

namespace {

using namespace kvn;

xword_t updwordof(union_t const & u) { return *static_cast<xword_t const *>(u.getvalue().getdata()); }

class UpdateTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = kvntest::opendb(dir.path(), "w", true);
        ASSERT_TRUE(db.isnotnil());
    }
    std::unique_ptr<kvntest::probetable_t> make(std::string const & name, std::uint32_t valueorder,
                                                typeid_t key = tid_xword, typeid_t data = tid_xword) {
        auto t = std::make_unique<kvntest::probetable_t>(kvntest::tabletext(name), db);
        EXPECT_TRUE(t->createtable(kvntest::tablerecord(0, 0, valueorder), key, data));
        return t;
    }
    // The table's tuples in order, a key without values as (key, 0xFFFFFFFF).
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> tuples(table_t & t) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        union_t k, v;
        for (pospos_t c = t.movefirst(k, v); c.isnotnil(); t.movenext(c, k, v))
            out.emplace_back(updwordof(k), v.hasdata() ? std::uint32_t(updwordof(v)) : 0xFFFFFFFFu);
        return out;
    }
    kvntest::tempdir_t dir;
    dbase_p db;
};

using tuples_t = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

rvalue_t xw(xword_t const & x) { return rvalue_t(x); }

TEST_F(UpdateTest, WithoutDuplicatesAnInsertReplacesOnlyWhenAsked) {
    std::unique_ptr<kvntest::probetable_t> t = make("u", 0);
    ASSERT_TRUE(t->insert(xw(1), xw(10), false));
    EXPECT_FALSE(t->insert(xw(1), xw(11), false));
    EXPECT_EQ((tuples_t{{1, 10}}), tuples(*t));
    std::uint32_t const changes = t->getinfo().changes;
    ASSERT_TRUE(t->insert(xw(1), xw(12), true));
    EXPECT_EQ((tuples_t{{1, 12}}), tuples(*t));
    EXPECT_EQ(1u, t->getinfo().values);
    EXPECT_EQ(changes + 1, t->getinfo().changes);
    // A key kept without its value takes one again, counted.
    ASSERT_TRUE(t->insertkey(xw(1), true));
    EXPECT_EQ(0u, t->getinfo().values);
    ASSERT_TRUE(t->insert(xw(1), xw(13), true));
    EXPECT_EQ(1u, t->getinfo().values);
    EXPECT_EQ(treecheck_t::clean, t->checktree());
}

TEST_F(UpdateTest, DuplicatesGoFirstOrLastByTheValueOrder) {
    std::unique_ptr<kvntest::probetable_t> first = make("f", 1);
    std::unique_ptr<kvntest::probetable_t> last = make("l", 2);
    for (std::uint32_t v : {1u, 2u, 3u}) {
        ASSERT_TRUE(first->insert(xw(7), xw(v), false));
        ASSERT_TRUE(last->insert(xw(7), xw(v), false));
    }
    EXPECT_EQ((tuples_t{{7, 3}, {7, 2}, {7, 1}}), tuples(*first));
    EXPECT_EQ((tuples_t{{7, 1}, {7, 2}, {7, 3}}), tuples(*last));
    EXPECT_EQ(3u, last->getinfo().values);
    EXPECT_EQ(1u, last->getkeycount());
}

TEST_F(UpdateTest, AKeyAloneEmptiesWithReplaceAndRemovesGoByValue) {
    std::unique_ptr<kvntest::probetable_t> t = make("k", 2);
    ASSERT_TRUE(t->insert(xw(1), xw(10), false));
    ASSERT_TRUE(t->insertkey(xw(1), false));
    EXPECT_EQ((tuples_t{{1, 10}}), tuples(*t));
    ASSERT_TRUE(t->insertkey(xw(1), true));
    EXPECT_EQ((tuples_t{{1, 0xFFFFFFFFu}}), tuples(*t));
    ASSERT_TRUE(t->insertkey(xw(2), false));
    EXPECT_EQ(2u, t->getkeycount());
    // One value: the key goes with it. Three: two stay.
    ASSERT_TRUE(t->insert(xw(3), xw(30), false));
    ASSERT_TRUE(t->removefirst(xw(3)));
    EXPECT_FALSE(t->findkey(xw(3)));
    for (std::uint32_t v : {40u, 41u, 42u}) ASSERT_TRUE(t->insert(xw(4), xw(v), false));
    std::uint32_t const values = t->getinfo().values;
    ASSERT_TRUE(t->removefirst(xw(4)));
    ASSERT_TRUE(t->removelast(xw(4)));
    EXPECT_EQ((tuples_t{{1, 0xFFFFFFFFu}, {2, 0xFFFFFFFFu}, {4, 41}}), tuples(*t));
    EXPECT_EQ(values - 2, t->getinfo().values);
    EXPECT_FALSE(t->removekey(xw(9)));
    ASSERT_TRUE(t->prune(xw(4)));
    EXPECT_EQ(0u, t->getinfo().values);
    EXPECT_FALSE(t->prune(xw(9)));
    ASSERT_TRUE(t->update(xw(2), xw(20)));
    EXPECT_FALSE(t->update(xw(9), xw(20)));
    EXPECT_EQ(1u, t->getinfo().values);
    EXPECT_EQ(treecheck_t::clean, t->checktree());
}

TEST_F(UpdateTest, TheKeyOptionDecidesWhatTheLastValueAtACursorDoes) {
    struct row_t {
        keyopt_t option;
        bool answer;
        tuples_t after;
        std::uint32_t raised;
    };
    row_t const rows[] = {
        {kop_keepkey, true, {{5, 0xFFFFFFFFu}}, 0}, {kop_purgekey, true, {}, 0},
        {kop_raise, false, {{5, 50}}, err_state},   {kop_ignore, true, {{5, 50}}, 0},
        {kop_refuse, false, {{5, 50}}, 0},
    };
    std::uint32_t n = 0;
    for (row_t const & r : rows) {
        std::unique_ptr<kvntest::probetable_t> t = make("o" + std::to_string(n++), 2);
        ASSERT_TRUE(t->insert(xw(5), xw(50), false));
        union_t data;
        pospos_t c = t->findfirst(xw(5), data);
        bool answer = false;
        EXPECT_EQ(r.raised, kvntest::raisedcode([&] { answer = t->removeat(c, r.option); }));
        if (r.raised == 0) {
            EXPECT_EQ(r.answer, answer) << r.option;
        }
        EXPECT_TRUE(c.isnil());
        EXPECT_EQ(r.after, tuples(*t)) << r.option;
        EXPECT_EQ(treecheck_t::clean, t->checktree()) << r.option;
    }
    // With several values the one at the cursor goes, whatever the option.
    std::unique_ptr<kvntest::probetable_t> t = make("several", 2);
    for (std::uint32_t v : {1u, 2u, 3u}) ASSERT_TRUE(t->insert(xw(5), xw(v), false));
    pospos_t c;
    ASSERT_TRUE(t->locate(xw(5), true, c));
    union_t data;
    t->findnext(c, data);
    ASSERT_TRUE(t->removeat(c, kop_refuse));
    EXPECT_EQ((tuples_t{{5, 1}, {5, 3}}), tuples(*t));
    pospos_t none;
    EXPECT_FALSE(t->removeat(none, kop_keepkey));
}

TEST_F(UpdateTest, AValueIsReplacedAtItsCursor) {
    std::unique_ptr<kvntest::probetable_t> t = make("r", 2);
    for (std::uint32_t v : {1u, 2u}) ASSERT_TRUE(t->insert(xw(5), xw(v), false));
    ASSERT_TRUE(t->insertkey(xw(6), false));
    union_t data;
    pospos_t const c = t->findlast(xw(5), data);
    ASSERT_TRUE(t->replace(c, xw(9)));
    EXPECT_EQ((tuples_t{{5, 1}, {5, 9}, {6, 0xFFFFFFFFu}}), tuples(*t));
    // No value at a key alone, no cursor, no value of the table's type.
    EXPECT_FALSE(t->replace(t->findfirst(xw(6), data), xw(1)));
    EXPECT_FALSE(t->replace(pospos_t(), xw(1)));
    EXPECT_FALSE(t->replace(c, rvalue_t(ucard_t(3))));
}

// Keys and values of another type than the table's fixed ones, or of a type
// that cannot be stored, are refused before they reach a node: one in a node
// would keep the node from ever being written.
TEST_F(UpdateTest, ValuesTheTableCannotStoreAreRefused) {
    std::unique_ptr<kvntest::probetable_t> fixed = make("fixed", 2);
    string_t const text = kvntest::tabletext("x");
    EXPECT_FALSE(fixed->insert(rvalue_t(text), xw(1), false));
    EXPECT_FALSE(fixed->insert(xw(1), rvalue_t(text), false));
    EXPECT_FALSE(fixed->insertkey(rvalue_t(ucard_t(1)), false));
    std::unique_ptr<kvntest::probetable_t> any = make("any", 2, tid_none, tid_none);
    ASSERT_TRUE(any->insert(rvalue_t(text), rvalue_t(ucard_t(1)), false));
    ASSERT_TRUE(any->insert(xw(1), rvalue_t(text), false));
    // A table is not serialisable: no key, no value.
    table_t const stranger;
    EXPECT_FALSE(any->insert(xw(2), rvalue_t(stranger), false));
    EXPECT_FALSE(any->insertkey(rvalue_t(stranger), false));
    ASSERT_TRUE(any->commitupdates());
    ASSERT_TRUE(any->closetable());
    ASSERT_TRUE(any->opentable(kvntest::openrecord(0)));
    EXPECT_EQ(2u, any->getkeycount());
    EXPECT_EQ(treecheck_t::clean, any->checktree());
}

TEST_F(UpdateTest, SeparatorsFollowTheFirstKeyOfTheLeavesRightOfThem) {
    std::unique_ptr<kvntest::probetable_t> t = make("s", 0);
    for (std::uint32_t k = 0; k < 19; ++k) ASSERT_TRUE(t->insert(xw(k * 10 + 10), xw(0), false));
    ASSERT_EQ((std::vector<std::uint32_t>{4, 5, 5, 5}), t->childsizes());
    auto separator = [&](std::uint32_t i) {
        return std::uint32_t(*static_cast<xword_t const *>(t->getrootref().getkey(i).getdata()));
    };
    // A key below every key of the leftmost leaf changes no separator.
    ASSERT_TRUE(t->insert(xw(5), xw(0), false));
    EXPECT_EQ(50u, separator(0));
    // The first key of the second leaf removed, the next one is the
    // separator before it, and a key below that goes to the leaf before.
    ASSERT_TRUE(t->insert(xw(55), xw(0), false));
    ASSERT_TRUE(t->removekey(xw(50)));
    EXPECT_EQ(55u, separator(0));
    ASSERT_TRUE(t->insert(xw(52), xw(0), false));
    EXPECT_EQ(55u, separator(0));
    EXPECT_EQ(52u, std::uint32_t(*static_cast<xword_t const *>(t->childofroot(0).getkey(5).getdata())));
    // So every separator is the first key of the subtree right of it.
    for (std::uint32_t c = 1; c <= t->getrootref().getct(); ++c)
        EXPECT_EQ(separator(c - 1),
                  std::uint32_t(*static_cast<xword_t const *>(t->childofroot(c).getkey(0).getdata())));
    EXPECT_EQ(treecheck_t::clean, t->checktree());
}

TEST_F(UpdateTest, UploadsGiveBackWhatTheyCouldNotStore) {
    std::unique_ptr<kvntest::probetable_t> t = make("up", 0);
    variant_t items;
    items.appendval(xw(1)).appendval(xw(10)).appendnil().appendval(xw(99)).appendval(xw(2));
    ASSERT_TRUE(t->upload(items, false));
    EXPECT_EQ((tuples_t{{1, 10}, {2, 0xFFFFFFFFu}}), tuples(*t));
    ASSERT_EQ(2u, items.getcount());
    EXPECT_FALSE(items[0].hasdata());
    EXPECT_EQ(99u, updwordof(items[1]));
    // A pair refused under a unique key comes back too.
    variant_t again;
    again.appendval(xw(1)).appendval(xw(11));
    ASSERT_TRUE(t->upload(again, false));
    EXPECT_EQ(2u, again.getcount());
    variant_t none;
    EXPECT_FALSE(t->upload(none, false));

    std::unique_ptr<kvntest::probetable_t> d = make("dup", 2);
    variant_t values;
    values.appendval(xw(1)).appendnil().appendval(rvalue_t(ucard_t(5))).appendval(xw(2));
    ASSERT_TRUE(d->upldata(xw(7), values, false));
    EXPECT_EQ((tuples_t{{7, 1}, {7, 2}}), tuples(*d));
    ASSERT_EQ(1u, values.getcount());
    EXPECT_EQ(tid_ucard, values.gettypeof(0));
}

TEST_F(UpdateTest, ACancelBringsBackTheSnapshotAndACommitKeepsTheChanges) {
    std::unique_ptr<kvntest::probetable_t> t = make("m", 2);
    for (std::uint32_t k = 0; k < 100; ++k) ASSERT_TRUE(t->insert(xw(k), xw(k), false));
    ASSERT_TRUE(t->commitupdates());
    tuples_t const before = tuples(*t);
    std::uint32_t const versions = t->getverct();
    ASSERT_TRUE(t->beginupdates());
    EXPECT_EQ(versions + 1, t->getverct());
    EXPECT_EQ(t->getverid(0), t->getcurdir().getparent());
    for (std::uint32_t k = 0; k < 100; k += 2) ASSERT_TRUE(t->removekey(xw(k)));
    for (std::uint32_t k = 100; k < 300; ++k) ASSERT_TRUE(t->insert(xw(k), xw(k), false));
    ASSERT_TRUE(t->cancelupdates());
    EXPECT_EQ(versions, t->getverct());
    EXPECT_EQ(before, tuples(*t));
    EXPECT_EQ(treecheck_t::clean, t->checktree());
    // No parent to go back to.
    EXPECT_FALSE(t->cancelupdates());

    ASSERT_TRUE(t->beginupdates());
    ASSERT_TRUE(t->insert(xw(500), xw(5), false));
    ASSERT_TRUE(t->commitupdates());
    ASSERT_TRUE(t->closetable());
    ASSERT_TRUE(t->opentable(kvntest::openrecord(0)));
    EXPECT_EQ(2u, t->getverct());
    EXPECT_TRUE(t->findkey(xw(500)));
    ASSERT_TRUE(t->selectversion(0));
    EXPECT_FALSE(t->findkey(xw(500)));
    EXPECT_EQ(before, tuples(*t));
}

TEST_F(UpdateTest, CopiesAndClonesCarryEveryVersion) {
    std::unique_ptr<kvntest::probetable_t> s = make("source", 2);
    for (std::uint32_t k = 0; k < 50; ++k) ASSERT_TRUE(s->insert(xw(k), xw(k), false));
    ASSERT_TRUE(s->insertkey(xw(77), false));
    ASSERT_EQ(1u, s->createversion(0));
    ASSERT_TRUE(s->selectversion(1));
    for (std::uint32_t k = 50; k < 80; ++k) ASSERT_TRUE(s->insert(xw(k), xw(k), false));
    ASSERT_EQ(2u, s->createversion(1));
    ASSERT_TRUE(s->selectversion(2));
    ASSERT_TRUE(s->removekey(xw(0)));
    ASSERT_TRUE(s->selectversion(1));
    std::vector<tuples_t> content;
    for (std::uint32_t v = 0; v < 3; ++v) {
        ASSERT_TRUE(s->selectversion(v));
        content.push_back(tuples(*s));
    }
    ASSERT_TRUE(s->selectversion(1));

    kvntest::probetable_t clone(kvntest::tabletext("clone"), db);
    ASSERT_TRUE(clone.clonetable(*s));
    EXPECT_EQ(1u, s->getverno());
    ASSERT_EQ(3u, clone.getverct());
    for (std::uint32_t v = 0; v < 3; ++v) {
        EXPECT_EQ(s->getverid(v), clone.getverid(v));
        EXPECT_EQ(s->getdir(v).getparent(), clone.getdir(v).getparent());
        ASSERT_TRUE(clone.selectversion(v));
        EXPECT_EQ(content[v], tuples(clone)) << v;
        EXPECT_EQ(treecheck_t::clean, clone.checktree()) << v;
    }
    EXPECT_EQ(s->getheader().verseq, clone.getheader().verseq);
    EXPECT_FALSE(clone.clonetable(*s));

    kvntest::probetable_t current(kvntest::tabletext("current"), db);
    ASSERT_TRUE(current.clonecurrent(*s));
    EXPECT_EQ(1u, current.getverct());
    EXPECT_EQ(content[1], tuples(current));

    // copytable: each source version over this table's current one.
    std::unique_ptr<kvntest::probetable_t> into = make("into", 2);
    ASSERT_TRUE(into->insert(xw(1000), xw(1), false));
    ASSERT_TRUE(into->copytable(*s, false));
    EXPECT_EQ(4u, into->getverct());
    EXPECT_EQ(3u, into->getverno());
    EXPECT_EQ(1u, s->getverno());
    tuples_t expected = content[2];
    expected.emplace_back(1000, 1);
    EXPECT_EQ(expected, tuples(*into));
    EXPECT_FALSE(into->copytable(*into, false));

    std::unique_ptr<kvntest::probetable_t> one = make("one", 0);
    ASSERT_TRUE(one->copycurrent(*s, false));
    EXPECT_EQ(2u, one->getverct());
    EXPECT_EQ(content[1], tuples(*one));
}

TEST_F(UpdateTest, ACopyIntoATableThatCannotGrowFails) {
    std::unique_ptr<kvntest::probetable_t> s = make("s", 0);
    ASSERT_TRUE(s->insert(xw(1), xw(1), false));
    std::unique_ptr<kvntest::probetable_t> t = make("t", 0);
    ASSERT_TRUE(t->commitupdates());
    ASSERT_TRUE(s->commitupdates());
    ASSERT_TRUE(t->closetable());
    ASSERT_TRUE(db->closetable());
    // Read only: no version can be copied.
    dbase_p readonly = kvntest::opendb(dir.path(), "w", false, false);
    ASSERT_TRUE(readonly.isnotnil());
    table_t r(kvntest::tabletext("t"), readonly);
    ASSERT_TRUE(r.opentable(kvntest::openrecord(0, 0, false)));
    EXPECT_FALSE(r.copycurrent(*s, false));
    EXPECT_EQ(1u, r.getverct());
}

// ---- commits under a kill --------------------------------------------------------------------
//
// A writer, this test binary run again as a child process, applies
// generation after generation of changes to one table, each generation's
// changes drawn from a generator seeded by its number, stores the number
// under a key of its own and commits, reporting on its standard output the
// generation it is about to commit ("@B g") and each one committed ("@C g").
// The parent kills it at a random moment and opens the file: it opens, the
// table checks clean and holds exactly the last generation reported
// committed, or the one whose commit was under way, as the same generator
// builds it in a std::multimap.

constexpr char const * writerdir = "KVN_TABLE_WRITER";
constexpr std::uint32_t genkey = 0xFFFFFFFFu;
constexpr std::uint32_t keyspan = 3000;

using crashmodel_t = std::multimap<std::uint32_t, std::uint32_t>;

enum class crashop_t { insert, removekey, removefirst, update };

// The changes of generation g: now and then a large batch, so that dirty
// nodes are recycled and written before the commit.
template <class F>
void generation(std::uint32_t g, F && apply) {
    std::mt19937 rng(g * 7919u + 17u);
    std::uint32_t const n = g % 7 == 0 ? 1500 : 20 + rng() % 150;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t const dice = rng() % 10;
        std::uint32_t const k = rng() % keyspan;
        std::uint32_t const v = rng();
        crashop_t const op = dice < 6   ? crashop_t::insert
                             : dice < 8 ? crashop_t::removekey
                             : dice < 9 ? crashop_t::removefirst
                                        : crashop_t::update;
        apply(op, k, v);
    }
}

void applymodel(crashmodel_t & m, crashop_t op, std::uint32_t k, std::uint32_t v) {
    switch (op) {
        case crashop_t::insert:
            m.emplace(k, v);
            break;
        case crashop_t::removekey:
            m.erase(k);
            break;
        case crashop_t::removefirst:
            if (m.count(k) != 0) m.erase(m.find(k));
            break;
        case crashop_t::update:
            if (m.count(k) != 0) {
                m.erase(k);
                m.emplace(k, v);
            }
            break;
    }
}

bool applytable(table_t & t, crashop_t op, std::uint32_t k, std::uint32_t v) {
    xword_t const word(k);
    rvalue_t const key(word);
    switch (op) {
        case crashop_t::insert:
            return t.insert(key, rvalue_t(xword_t(v)), false);
        case crashop_t::removekey:
            t.removekey(key);
            return true;
        case crashop_t::removefirst:
            t.removefirst(key);
            return true;
        case crashop_t::update:
            t.update(key, rvalue_t(xword_t(v)));
            return true;
    }
    return false;
}

void report(char kind, std::uint32_t g) {
    std::string const line = std::string("@") + kind + " " + std::to_string(g) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The generation a table holds, 0 for none.
std::uint32_t generationof(table_t & t) {
    union_t data;
    if (t.findfirst(rvalue_t(xword_t(genkey)), data).isnil()) return 0;
    return updwordof(data);
}

// The writer's loop: it ends only when killed, or with a code when a step
// that cannot fail on a sound file fails.
int runwriter(std::string const & dir) {
    dbase_p db = kvntest::opendb(dir, "w", true);
    if (db.isnil()) return 2;
    table_t t(kvntest::tabletext("crash"), db);
    if (!t.opentable(kvntest::openrecord(0))) {
        if (!t.createtable(kvntest::tablerecord(0, 4, 2), tid_xword, tid_xword) || !t.commitupdates()) return 3;
    }
    for (std::uint32_t g = generationof(t) + 1;; ++g) {
        bool ok = true;
        generation(g, [&](crashop_t op, std::uint32_t k, std::uint32_t v) { ok = applytable(t, op, k, v) && ok; });
        if (!ok) return 4;
        t.removekey(rvalue_t(xword_t(genkey)));
        if (!t.insert(rvalue_t(xword_t(genkey)), rvalue_t(xword_t(g)), false)) return 5;
        report('B', g);
        if (!t.commitupdates()) return 6;
        report('C', g);
    }
}

TEST(TableCrash, WriterOfTheKillTests) {
    char const * dir = std::getenv(writerdir);
    if (dir == nullptr) GTEST_SKIP() << "runs only as the writer child of the kill tests";
    std::_Exit(runwriter(dir));
}

// The file opened for reading holds a generation of lo or hi, checks clean
// and holds exactly what the generator built for it; g becomes the
// generation found.
::testing::AssertionResult holdsgeneration(std::string const & dir, std::uint32_t lo, std::uint32_t hi,
                                           std::uint32_t & g) {
    dbase_p db = kvntest::opendb(dir, "w", false, false);
    if (db.isnil()) {
        // Killed before the database's first commit.
        g = 0;
        if (lo == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the database does not open";
    }
    if (!db->getwksp().check()) return ::testing::AssertionFailure() << "the file does not check clean";
    table_t t(kvntest::tabletext("crash"), db);
    if (!t.opentable(kvntest::openrecord(0, 0, false))) {
        // Killed before the table's first commit.
        g = 0;
        if (lo == 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the table does not open";
    }
    treecheck_t const c = t.checktree();
    if (c != treecheck_t::clean) return ::testing::AssertionFailure() << "the table checks " << std::uint32_t(c);
    g = generationof(t);
    if (g != lo && g != hi)
        return ::testing::AssertionFailure() << "generation " << g << ", not " << lo << " or " << hi;
    crashmodel_t model;
    for (std::uint32_t k = 1; k <= g; ++k)
        generation(k, [&](crashop_t op, std::uint32_t key, std::uint32_t v) { applymodel(model, op, key, v); });
    if (g != 0) model.emplace(genkey, g);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> const expected(model.begin(), model.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> found;
    union_t key, data;
    for (pospos_t p = t.movefirst(key, data); p.isnotnil(); t.movenext(p, key, data))
        found.emplace_back(updwordof(key), updwordof(data));
    if (found != expected) return ::testing::AssertionFailure() << "generation " << g << " holds other tuples";
    return ::testing::AssertionSuccess();
}

void killwriters(std::uint32_t kills) {
    kvntest::tempdir_t dir;
    std::string exe;
    ASSERT_TRUE(kvn::os::procexe(exe));
    std::mt19937 rng(std::random_device{}());
    std::uint32_t committed = 0;
    for (std::uint32_t round = 0; round < kills; ++round) {
        kvn::os::spawnreq_t req;
        req.file = exe;
        req.args = {exe, "--gtest_filter=TableCrash.WriterOfTheKillTests"};
        req.env = {std::string(writerdir) + "=" + dir.path()};
        for (char const * name : {"TMPDIR", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
            if (char const * v = std::getenv(name)) req.env.push_back(std::string(name) + "=" + v);
        req.recvpipe = true;
        kvn::os::spawnout_t out;
        ASSERT_EQ(0, kvn::os::procspawn(req, out));

        // Reads the reports until the chosen number of commits has passed,
        // then waits a random while more and kills.
        std::uint32_t const commits = rng() % 4;
        std::uint32_t seen = 0;
        std::uint32_t begun = committed;
        std::string text;
        auto takelines = [&] {
            for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n')) {
                std::string const line = text.substr(0, end);
                text.erase(0, end + 1);
                if (line.size() < 4 || line[0] != '@') continue;
                std::uint32_t const g = std::uint32_t(std::stoul(line.substr(3)));
                if (line[1] == 'B') begun = g;
                if (line[1] == 'C') {
                    committed = g;
                    ++seen;
                }
            }
        };
        auto readsome = [&](std::uint64_t nanos) {
            if (!kvn::os::pipewaitread(out.recvfd, nanos)) return false;
            char chunk[4096];
            std::int64_t const got = kvn::os::piperead(out.recvfd, chunk, sizeof chunk);
            if (got <= 0) return false;
            text.append(chunk, std::size_t(got));
            takelines();
            return true;
        };
        while (seen < commits && readsome(30000000000ull)) {}
        kvn::os::threadnap(std::uint64_t(rng() % 20000) * 1000);
        kvn::os::prockill(out.pidfd);
        kvn::os::procend_t end;
        EXPECT_EQ(1, kvn::os::procwait(out.pidfd, ~std::uint64_t(0), end));
        EXPECT_EQ(9u, end.signal) << "the writer ended by itself with code " << end.code << ": " << text;
        while (readsome(1000000000ull)) {}
        kvn::os::fileclose(out.recvfd);
        kvn::os::fileclose(out.pidfd);
        std::uint32_t found = 0;
        ASSERT_TRUE(holdsgeneration(dir.path(), committed, begun, found)) << "after kill " << round;
        // The generation under way may have been committed: the next writer
        // goes on from whatever the file holds.
        committed = found;
    }
}

// Twenty in the plain build; fewer where every writer starts under a
// sanitizer, whose start-up dominates each round.
TEST(TableCrash, TableHoldsTheLastCommittedStateAfterTwentyKills) { killwriters(kvntest::scaled(20)); }

// The long run, outside the default suite:
//   pod_tests --gtest_also_run_disabled_tests --gtest_filter='TableCrash.*TwoHundred*'
TEST(TableCrash, DISABLED_TableHoldsTheLastCommittedStateAfterTwoHundredKills) { killwriters(200); }

}  // namespace
