// The reading side of tables: exact keys and their values, the nearest keys
// in increasing order whatever the table's order, bounded searches, walks by
// key and by tuple both ways and across leaves, reads at cursors, the bulk
// reads, and trees whose links would make a walk loop, refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvntest.h"
#include "tablekit.h"

namespace {

using namespace kvn;

// The cast is unchecked, so u has to hold an xword_t: call it only once a search or a walk step is
// known to have found something.
std::uint32_t srcwordof(union_t const & u) { return *static_cast<xword_t const *>(u.getvalue().getdata()); }

// Each test gets its own database in its own directory, so table names need to differ only within
// one test.
class SearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = kvntest::opendb(dir.path(), "w", true);
        // A fatal failure here keeps the test body from running, so no test has to ask again
        // whether db is nil.
        ASSERT_TRUE(db.isnotnil());
    }
    // A table of keys given (each with value key + 1), duplicates newest
    // last, keys in the order given.
    std::unique_ptr<kvntest::probetable_t> make(std::vector<std::uint32_t> const & keys, std::uint32_t keyorder = 1,
                                                std::string const & name = "t") {
        // The name is the table's identity in the shared database; a test that makes several
        // tables at once passes a different one for each.
        auto t = std::make_unique<kvntest::probetable_t>(kvntest::tabletext(name), db);
        // The 2 puts a new value of a key after its older ones. Checks here are EXPECT because
        // ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(t->createtable(kvntest::tablerecord(0, 0, 2, keyorder), tid_xword, tid_xword));
        // A key given twice gets a second value instead of replacing the first: {5, 5} stores key
        // 5 with the values 6 and 6.
        for (std::uint32_t k : keys) EXPECT_TRUE(t->insert(rvalue_t(xword_t(k)), rvalue_t(xword_t(k + 1)), false));
        return t;
    }
    // Declared before db, so it is built first and destroyed last: the database handle is let go
    // while its directory object still exists.
    kvntest::tempdir_t dir;
    dbase_p db;
};

// The nearest keys of 10, 20, 30 in both key orders, with the same keys
// spread over many leaves among others.
TEST_F(SearchTest, NearestKeysFollowIncreasingOrderInBothTableOrders) {
    struct row_t {
        char const * what;
        int op;
        std::uint32_t key;
        // Upper bound, read for op 4 and 5 only; the other rows leave it 0.
        std::uint32_t hi;
        // Signed and wider than a key, so that -1 can't collide with a 32-bit key.
        std::int64_t found;  // -1: none
    };
    // The rows fix the edges: searchmin and searchmax accept the key itself (20 gives 20), keysucc
    // and keypred don't (20 gives 30 and 10). The upper bound of searchmin counts as inside: 11 to
    // 20 finds 20, 11 to 19 finds nothing.
    row_t const rows[] = {
        {"searchmin(15)", 0, 15, 0, 20},      {"searchmin(20)", 0, 20, 0, 20},
        {"searchmin(35)", 0, 35, 0, -1},      {"searchmax(15)", 1, 15, 0, 10},
        {"searchmax(5)", 1, 5, 0, -1},        {"searchmax(30)", 1, 30, 0, 30},
        {"keysucc(20)", 2, 20, 0, 30},        {"keypred(20)", 3, 20, 0, 10},
        {"keysucc(30)", 2, 30, 0, -1},        {"keypred(10)", 3, 10, 0, -1},
        {"searchmin(11, 19)", 4, 11, 19, -1}, {"searchmin(11, 20)", 4, 11, 20, 20},
        {"searchmax(11, 29)", 5, 11, 29, 20}, {"searchmax(21, 29)", 5, 21, 29, -1},
    };
    for (std::uint32_t order : {1u, 2u}) {
        // Inserted out of order, so the table itself has to sort them; order 1 keeps keys
        // increasing, order 2 decreasing.
        std::unique_ptr<kvntest::probetable_t> t = make({30, 10, 20}, order, "o" + std::to_string(order));
        for (row_t const & r : rows) {
            union_t found;
            rvalue_t const k = rvalue_t(xword_t(r.key));
            xword_t const hiw(r.hi);
            rvalue_t const hi(hiw);
            xword_t const kw(r.key);
            rvalue_t const key(kw);
            pospos_t const c = r.op == 0   ? t->searchmin(key, found)
                               : r.op == 1 ? t->searchmax(key, found)
                               : r.op == 2 ? t->keysucc(key, found)
                               : r.op == 3 ? t->keypred(key, found)
                               : r.op == 4 ? t->searchmin(key, hi, found)
                                           : t->searchmax(key, hi, found);
            (void)k;
            // Fatal on purpose: past this point found is read, which is valid only if the search
            // hit.
            ASSERT_EQ(r.found < 0, c.isnil()) << r.what << " order " << order;
            if (r.found < 0) continue;
            EXPECT_EQ(std::uint32_t(r.found), srcwordof(found)) << r.what << " order " << order;
            // The cursor stands on the key's first value.
            union_t key2, data;
            ASSERT_TRUE(t->lookup(c, key2, data));
            EXPECT_EQ(std::uint32_t(r.found) + 1, srcwordof(data));
            // The low half of a cursor carries the index of the value within its key, 0 being the
            // first.
            EXPECT_EQ(0u, c.getlo().getoffset());
        }
    }
    // Across leaves: every fourth key of 0 .. 2000.
    std::vector<std::uint32_t> many;
    for (std::uint32_t k = 0; k <= 2000; k += 4) many.push_back(k);
    for (std::uint32_t order : {1u, 2u}) {
        std::unique_ptr<kvntest::probetable_t> t = make(many, order, "m" + std::to_string(order));
        // Runs two past the largest key, so 2001 and 2002 cover a search that falls off the end.
        for (std::uint32_t k = 0; k <= 2002; ++k) {
            union_t found;
            pospos_t c = t->searchmin(rvalue_t(xword_t(k)), found);
            if (k > 2000) {
                EXPECT_TRUE(c.isnil()) << k;
                continue;
            }
            ASSERT_TRUE(c.isnotnil()) << k;
            // Rounds k up to a multiple of 4: 5 gives 8 / 4 * 4 = 8, and 8 gives 11 / 4 * 4 = 8,
            // itself.
            EXPECT_EQ((k + 3) / 4 * 4, srcwordof(found)) << k;
            // Most of these k are not stored: keypred has to work from the place where the key
            // would stand.
            c = t->keypred(rvalue_t(xword_t(k)), found);
            ASSERT_EQ(k == 0, c.isnil()) << k;
            if (k > 0) {
                // Rounds k - 1 down, since the predecessor is strictly smaller: 8 gives 7 / 4 * 4
                // = 4, and 9 gives 8.
                EXPECT_EQ((k - 1) / 4 * 4, srcwordof(found)) << k;
            }
        }
    }
}

TEST_F(SearchTest, TheValuesOfAKeyComeInTheirOrder) {
    std::unique_ptr<kvntest::probetable_t> t = make({5});
    // make stored the value 6 for key 5, so the key now holds 6, 7, 8 in that order.
    for (std::uint32_t v : {7u, 8u}) ASSERT_TRUE(t->insert(rvalue_t(xword_t(5)), rvalue_t(xword_t(v)), false));
    std::uint32_t count = 0;
    ASSERT_TRUE(t->finddups(rvalue_t(xword_t(5)), count));
    EXPECT_EQ(3u, count);
    EXPECT_FALSE(t->finddups(rvalue_t(xword_t(4)), count));
    // A miss leaves count as it was; the 3 is from the call before.
    EXPECT_EQ(3u, count);
    union_t data;
    pospos_t c = t->findfirst(rvalue_t(xword_t(5)), data);
    // Starts with the value findfirst delivered, because findnext steps before it reads.
    std::vector<std::uint32_t> seen{srcwordof(data)};
    while (t->findnext(c, data).isnotnil()) seen.push_back(srcwordof(data));
    EXPECT_EQ((std::vector<std::uint32_t>{6, 7, 8}), seen);
    EXPECT_TRUE(c.isnil());
    c = t->findlast(rvalue_t(xword_t(5)), data);
    EXPECT_EQ(8u, srcwordof(data));
    // The comma makes the step happen before data is read; as two separate arguments the order
    // would be open.
    EXPECT_EQ(7u, srcwordof((t->findprev(c, data), data)));
    // 6 is stored as a value but not as a key, so a search by key must miss it.
    EXPECT_TRUE(t->findfirst(rvalue_t(xword_t(6)), data).isnil());
    // locate: the first and last value's positions, or the cursor kept.
    pospos_t at;
    // false asks for the last value, which is index 2 of three.
    ASSERT_TRUE(t->locate(rvalue_t(xword_t(5)), false, at));
    EXPECT_EQ(2u, at.getlo().getoffset());
    pospos_t const kept = at;
    EXPECT_FALSE(t->locate(rvalue_t(xword_t(6)), true, at));
    EXPECT_TRUE(kept == at);
    EXPECT_TRUE(t->findcursor(at));
}

TEST_F(SearchTest, WalksVisitEveryTupleOnceInEitherOrder) {
    std::vector<std::uint32_t> keys;
    // 37 and 300 share no factor, so this yields each key from 0 to 299 once, in scattered order:
    // 0, 37, 74 and so on, with 333 wrapping to 33.
    for (std::uint32_t k = 0; k < 300; ++k) keys.push_back((k * 37) % 300);
    for (std::uint32_t order : {1u, 2u}) {
        std::unique_ptr<kvntest::probetable_t> t = make(keys, order, "w" + std::to_string(order));
        // Gives key 100 a second value, so tuples (301) and keys (300) can be told apart.
        ASSERT_TRUE(t->insert(rvalue_t(xword_t(100)), rvalue_t(xword_t(1000)), false));
        union_t k, v;
        std::vector<std::uint32_t> forward;
        for (pospos_t c = t->movefirst(k, v); c.isnotnil(); t->movenext(c, k, v)) forward.push_back(srcwordof(k));
        ASSERT_EQ(301u, forward.size());
        std::vector<std::uint32_t> up;
        // moveup and movedown go by key size, whereas movefirst and movenext go by the table's own
        // order; under order 2 the two disagree.
        for (pospos_t c = t->movemin(k, v); c.isnotnil(); t->moveup(c, k, v)) up.push_back(srcwordof(k));
        std::vector<std::uint32_t> down;
        for (pospos_t c = t->movemax(k, v); c.isnotnil(); t->movedown(c, k, v)) down.push_back(srcwordof(k));
        std::vector<std::uint32_t> expected;
        for (std::uint32_t n = 0; n < 300; ++n) {
            expected.push_back(n);
            if (n == 100) expected.push_back(n);
        }
        EXPECT_EQ(expected, up) << order;
        std::reverse(down.begin(), down.end());
        EXPECT_EQ(expected, down) << order;
        // The table's own order is decreasing here; the doubled 100 reads the same either way.
        if (order == 2) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(expected, forward) << order;
        // Keys alone, each once.
        std::vector<std::uint32_t> byk;
        // keynext follows the table's order, so climbing from the smallest key takes keyprev when
        // the table is decreasing.
        for (pospos_t c = t->keymin(k); c.isnotnil(); order == 1 ? t->keynext(c, k) : t->keyprev(c, k))
            byk.push_back(srcwordof(k));
        EXPECT_EQ(300u, byk.size());
        EXPECT_EQ(299u, srcwordof((t->keymax(k), k)));
    }
}

TEST_F(SearchTest, KeysWithoutValuesAreVisitedAndReadAsEmpty) {
    std::unique_ptr<kvntest::probetable_t> t = make({1, 3});
    // Placed between two keys that have values, so the walk has to step onto it and off again.
    ASSERT_TRUE(t->insertkey(rvalue_t(xword_t(2)), false));
    union_t k, v;
    std::vector<std::uint32_t> seen;
    pospos_t c = t->movefirst(k, v);
    for (; c.isnotnil(); t->movenext(c, k, v)) {
        seen.push_back(srcwordof(k));
        if (srcwordof(k) == 2) {
            EXPECT_FALSE(v.hasdata());
            EXPECT_EQ(tblnode_t::novalue, c.getlo().getoffset());
        }
    }
    EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 3}), seen);
    variant_t out;
    // Passing novalue as the count sets no limit. A key without values still yields a pair, the
    // key and an empty item.
    ASSERT_TRUE(t->dnldata(rvalue_t(xword_t(2)), true, tblnode_t::novalue, out));
    EXPECT_EQ(2u, out.getcount());
    EXPECT_FALSE(out[1].hasdata());
}

TEST_F(SearchTest, ReadsAtACursorNeedACursor) {
    std::unique_ptr<kvntest::probetable_t> t = make({1});
    union_t k, v;
    pospos_t const none;
    EXPECT_FALSE(t->lkpkey(none, k));
    EXPECT_FALSE(t->lkpdata(none, v));
    EXPECT_FALSE(t->lookup(none, k, v));
    EXPECT_FALSE(t->findcursor(none));
    // Taken before the key is removed, so that c becomes a stale cursor and not a nil one.
    pospos_t const c = t->findfirst(rvalue_t(xword_t(1)), v);
    ASSERT_TRUE(t->lkpkey(c, k));
    EXPECT_EQ(1u, srcwordof(k));
    ASSERT_TRUE(t->removekey(rvalue_t(xword_t(1))));
    // c itself is still set, but the place it names no longer exists, and findcursor has to
    // notice.
    EXPECT_FALSE(t->findcursor(c));
    // A closed table finds nothing.
    ASSERT_TRUE(t->closetable());
    EXPECT_FALSE(t->findkey(rvalue_t(xword_t(1))));
    EXPECT_TRUE(t->movefirst(k, v).isnil());
    EXPECT_TRUE(t->searchmin(rvalue_t(xword_t(0)), k).isnil());
    EXPECT_FALSE(t->lookup(c, k, v));
}

TEST_F(SearchTest, BulkReadsTakeWholeKeysUpToTheCount) {
    std::unique_ptr<kvntest::probetable_t> t = make({5, 5, 5, 6, 6, 7, 8, 9});
    variant_t out;
    // true puts the key before each value, and the count is in values: two values make four items.
    ASSERT_TRUE(t->dnldata(rvalue_t(xword_t(5)), true, 2, out));
    EXPECT_EQ(4u, out.getcount());
    EXPECT_EQ(5u, srcwordof(out[0]));
    ASSERT_TRUE(t->dnldata(rvalue_t(xword_t(5)), false, tblnode_t::novalue, out));
    EXPECT_EQ(3u, out.getcount());
    EXPECT_FALSE(t->dnldata(rvalue_t(xword_t(4)), true, 2, out));
    EXPECT_FALSE(t->dnldata(rvalue_t(xword_t(5)), true, 0, out));
    // out held three items before the two refused calls, so a refusal also empties it.
    EXPECT_EQ(0u, out.getcount());

    // Two values of 6 from the first key, nothing removed.
    std::unique_ptr<kvntest::probetable_t> f = make({6, 6, 7}, 1, "f");
    // One value is asked for, but a key is never split: both values of 6 come, each with its key,
    // making four items.
    ASSERT_TRUE(f->fetchfirst(true, false, 1, out));
    EXPECT_EQ(4u, out.getcount());
    EXPECT_TRUE(f->findkey(rvalue_t(xword_t(6))));
    // Starts after key 6 and takes key 7 with its value 8; the second true removes what was read.
    ASSERT_TRUE(f->fetchnext(true, true, 1, rvalue_t(xword_t(6)), out));
    EXPECT_EQ(2u, out.getcount());
    EXPECT_EQ(7u, srcwordof(out[0]));
    EXPECT_FALSE(f->findkey(rvalue_t(xword_t(7))));
    // Unlike dnldata above, a count of 0 succeeds here and gives an empty result.
    ASSERT_TRUE(f->fetchfirst(false, false, 0, out));
    EXPECT_EQ(0u, out.getcount());

    // Keys of one value each: three items asked, two keys taken and gone.
    std::unique_ptr<kvntest::probetable_t> d = make({1, 2, 3, 4}, 1, "d");
    // The limit counts items, not values: after one pair there are 2, short of 3, so a second pair
    // is taken and 4 come back.
    ASSERT_TRUE(d->download(true, 3, out));
    EXPECT_EQ(4u, out.getcount());
    EXPECT_EQ(1u, srcwordof(out[0]));
    EXPECT_EQ(2u, srcwordof(out[2]));
    EXPECT_EQ(2u, d->getkeycount());
    EXPECT_FALSE(d->findkey(rvalue_t(xword_t(2))));
    ASSERT_TRUE(d->download(false, 100, out));
    // Without keys the first item is a value: the 4 stored under key 3, the smallest key left.
    EXPECT_EQ(4u, srcwordof(out[0]));
    EXPECT_EQ(0u, d->getkeycount());
    EXPECT_FALSE(d->download(true, 1, out));
}

// A leaf chain that runs back on itself, or a child that leads back up,
// would make a walk or a descent go on for ever: both are refused.
TEST_F(SearchTest, LinksThatWouldLoopAreRefused) {
    std::vector<std::uint32_t> keys;
    for (std::uint32_t k = 0; k < 40; ++k) keys.push_back(k);
    std::unique_ptr<kvntest::probetable_t> t = make(keys);
    ASSERT_EQ(2u, t->getinfo().depth);
    tblnode_t & third = t->childofroot(2);
    std::uint32_t const second = t->getrootref().getlchild(1).getoffset();
    // The second leaf already leads to the third; pointing the third back at it makes a ring of
    // two that a walk would never leave.
    third.setnextn(pos_t(0, second));
    union_t k, v;
    EXPECT_RAISES(err_range, {
        for (pospos_t c = t->movefirst(k, v); c.isnotnil(); t->movenext(c, k, v)) {}
    });
    // The check has to end by itself on the same ring and report it, not raise or hang.
    EXPECT_NE(treecheck_t::clean, t->checktree());

    // Adds to the 40 keys already listed; 200 keys give a third level, so the root's children are
    // inner nodes.
    for (std::uint32_t k2 = 40; k2 < 200; ++k2) keys.push_back(k2);
    std::unique_ptr<kvntest::probetable_t> u = make(keys, 1, "u");
    ASSERT_EQ(3u, u->getinfo().depth);
    // Two inner nodes each the first child of the other, and an inner node
    // below its own level.
    pos_t const one = u->getrootref().getlchild(0);
    pos_t const two = u->getrootref().getlchild(1);
    tblnode_t & a = u->childofroot(0);
    ASSERT_FALSE(a.isleaf());
    pos_t const kept = a.getlchild(0);
    // One bad link is enough: the descent expects a leaf below this node and meets another inner
    // node.
    a.setlchild(0, two);
    EXPECT_RAISES(err_range, u->findkey(rvalue_t(xword_t(0))));
    // Closes the ring, so following first children for key 0 would now alternate between the two
    // nodes.
    u->childofroot(1).setlchild(0, one);
    EXPECT_RAISES(err_range, u->findkey(rvalue_t(xword_t(0))));
    // Writers descend by the same links, so they must be refused too.
    EXPECT_RAISES(err_range, u->insert(rvalue_t(xword_t(0)), rvalue_t(xword_t(0)), true));
    EXPECT_RAISES(err_range, u->removekey(rvalue_t(xword_t(0))));
    (void)kept;
}

// Only the node at index 0 is a root: a stored child that says it is one,
// read again after a reopening, is refused rather than given a root's limits.
TEST_F(SearchTest, AStoredChildThatSaysItIsTheRootIsRefused) {
    std::vector<std::uint32_t> keys;
    for (std::uint32_t k = 0; k < 40; ++k) keys.push_back(k);
    std::unique_ptr<kvntest::probetable_t> t = make(keys);
    ASSERT_EQ(2u, t->getinfo().depth);
    // Marks an ordinary leaf, the root's second child, as root and leaf in memory; the commit
    // below carries the mark into the file.
    t->childofroot(1).setrootleaf(true, true);
    ASSERT_TRUE(t->commitupdates());
    ASSERT_TRUE(t->closetable());
    t.reset();
    // A new table object, so the nodes come from what was committed and not from the one changed
    // above.
    kvntest::probetable_t u(kvntest::tabletext("t"), db);
    ASSERT_TRUE(u.opentable(kvntest::openrecord(0)));
    union_t k, v;
    // Opening succeeds, as the real root is sound; the refusal comes when the walk reaches the
    // marked leaf.
    EXPECT_RAISES(err_range, {
        for (pospos_t c = u.movefirst(k, v); c.isnotnil(); u.movenext(c, k, v)) {}
    });
    EXPECT_NE(treecheck_t::clean, u.checktree());
}

}  // namespace
