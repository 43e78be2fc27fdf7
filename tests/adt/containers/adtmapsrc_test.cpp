// The map's read side: exact searches and cursors over keys with and without
// data, the walks across leaves, and the natural-order searches in both sort
// orders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "adt/containers/adtmap.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtsys.h"
#include "kvntest.h"
#include "mapkit.h"
#include "support/textkit.h"

using namespace kvn;
using kvntest::intof;
using kvntest::ints_t;
using kvntest::iv;
using kvntest::keysof;

namespace {

map_t tens(srtorder_t sort) {
    map_t m(sort, seq_newestlast, 0);
    for (std::int32_t k : {10, 20, 30}) m.insert(iv(k), iv(k + 1), false);
    return m;
}

// nil, or the key found.
std::int32_t keyor(pospos_t const & c, union_t const & found) { return c.isnil() ? -1 : intof(found); }

}  // namespace

TEST(MapSearch, NaturalOrderNeighboursInBothOrders) {
    struct row_t {
        char const * what;
        std::int32_t a, b;  // b is used by the bounded forms only
        std::int32_t found;
    };
    row_t const rows[] = {
        {"succ", 20, 0, 30},  {"succ", 25, 0, 30},  {"succ", 30, 0, -1}, {"succ", 5, 0, 10},   {"pred", 10, 0, -1},
        {"pred", 11, 0, 10},  {"pred", 35, 0, 30},  {"min", 20, 0, 20},  {"min", 21, 0, 30},   {"min", 31, 0, -1},
        {"max", 25, 0, 20},   {"max", 5, 0, -1},    {"max", 30, 0, 30},  {"min2", 21, 29, -1}, {"min2", 11, 20, 20},
        {"max2", 11, 30, 30}, {"max2", 21, 29, -1}, {"max2", 0, 15, 10},
    };
    for (srtorder_t sort : {sod_increasing, sod_decreasing}) {
        map_t const m = tens(sort);
        for (row_t const & r : rows) {
            union_t found;
            std::string const w = r.what;
            pospos_t c;
            if (w == "succ") c = m.keysucc(iv(r.a), found);
            if (w == "pred") c = m.keypred(iv(r.a), found);
            if (w == "min") c = m.searchmin(iv(r.a), found);
            if (w == "max") c = m.searchmax(iv(r.a), found);
            if (w == "min2") c = m.searchmin(iv(r.a), iv(r.b), found);
            if (w == "max2") c = m.searchmax(iv(r.a), iv(r.b), found);
            EXPECT_EQ(r.found, keyor(c, found)) << w << " " << r.a << " " << r.b << " order " << sort;
        }
    }
}

TEST(MapSearch, NeighboursAcrossLeaves) {
    map_t m(sod_increasing, seq_unique, 0);
    for (std::int32_t k = 0; k < 400; ++k) m.insert(iv(k * 2), iv(k), false);
    for (std::int32_t k = 1; k < 798; k += 2) {
        union_t found;
        ASSERT_EQ(k + 1, keyor(m.keysucc(iv(k), found), found)) << k;
        ASSERT_EQ(k - 1, keyor(m.keypred(iv(k), found), found)) << k;
        ASSERT_EQ(k - 1, keyor(m.keypred(iv(k + 1), found), found)) << k;
    }
}

TEST(MapSearch, AKeyWithoutDataIsFoundWithoutADatum) {
    map_t m(sod_increasing, seq_newestlast, 0);
    m.insert(iv(1), iv(100), false);
    m.insertkey(iv(2), false);
    m.insert(iv(3), iv(300), false);
    union_t datum(rvalue_t(std::int32_t(7)));
    pospos_t c = m.findfirst(iv(2), datum);
    ASSERT_TRUE(c.isnotnil());
    EXPECT_EQ(mapnode_t::nodatum, c.getlo().getoffset());
    EXPECT_FALSE(datum.hasdata());
    EXPECT_FALSE(m.findnext(c, datum));
    EXPECT_TRUE(c.isnil());
    // The datum walk visits the key once.
    union_t key;
    ints_t seen;
    for (pospos_t w = m.movefirst(key, datum); w.isnotnil(); m.movenext(w, key, datum))
        seen.push_back(datum.hasdata() ? intof(datum) : -intof(key));
    EXPECT_EQ((ints_t{100, -2, 300}), seen);
    std::uint32_t n = 9;
    EXPECT_TRUE(m.finddups(iv(2), n));
    EXPECT_EQ(0u, n);
}

TEST(MapSearch, FindNextStaysWithItsKey) {
    map_t m(sod_increasing, seq_newestlast, 0);
    for (std::int32_t d : {1, 2}) m.insert(iv(5), iv(d), false);
    m.insert(iv(6), iv(3), false);
    union_t datum;
    pospos_t c = m.findfirst(iv(5), datum);
    EXPECT_EQ(1, intof(datum));
    EXPECT_TRUE(m.findnext(c, datum));
    EXPECT_EQ(2, intof(datum));
    EXPECT_FALSE(m.findnext(c, datum));
    c = m.findlast(iv(5), datum);
    EXPECT_TRUE(m.findprev(c, datum));
    EXPECT_EQ(1, intof(datum));
    EXPECT_FALSE(m.findprev(c, datum));
    EXPECT_TRUE(m.findfirst(iv(7), datum).isnil());
    pospos_t located;
    EXPECT_TRUE(m.locate(iv(5), false, located));
    EXPECT_EQ(1u, located.getlo().getoffset());
    EXPECT_FALSE(m.locate(iv(4), true, located));
}

TEST(MapSearch, KeyWalksCrossLeavesBothWays) {
    map_t m(sod_increasing, seq_unique, 0);
    ints_t want;
    for (std::int32_t k = 0; k < 200; ++k) {
        m.insert(iv(k), iv(k), false);
        want.push_back(k);
    }
    EXPECT_EQ(want, keysof(m));
    ints_t back;
    union_t key;
    for (pospos_t c = m.keylast(key); c.isnotnil(); m.keyprev(c, key)) back.push_back(intof(key));
    EXPECT_EQ(ints_t(want.rbegin(), want.rend()), back);
    // The last key of the first leaf steps to the first key of the second.
    pospos_t c = m.keyfirst(key);
    pos_t const first = c.gethi();
    while (c.gethi() == first) ASSERT_TRUE(m.keynext(c, key));
    EXPECT_EQ(m.getnode(first).getnextn(), c.gethi());
    EXPECT_EQ(0u, c.getlo().getsegment());
}

TEST(MapSearch, DatumWalksCrossLeavesBothWaysOverEveryDatum) {
    // Keys of none, one and two data, over many leaves.
    map_t m(sod_increasing, seq_newestlast, 0);
    std::vector<std::pair<std::int32_t, std::int32_t>> want;  // {key, datum or -1}
    for (std::int32_t k = 0; k < 90; ++k) {
        m.insertkey(iv(k), false);
        for (std::int32_t d = 0; d < k % 3; ++d) m.insert(iv(k), iv(100 * k + d), false);
        if (k % 3 == 0) want.push_back({k, -1});
        for (std::int32_t d = 0; d < k % 3; ++d) want.push_back({k, 100 * k + d});
    }
    union_t key, datum;
    auto here = [&] { return std::make_pair(intof(key), datum.hasdata() ? intof(datum) : -1); };
    std::vector<std::pair<std::int32_t, std::int32_t>> forth, back;
    for (pospos_t c = m.movefirst(key, datum); c.isnotnil(); m.movenext(c, key, datum)) forth.push_back(here());
    EXPECT_EQ(want, forth);
    for (pospos_t c = m.movelast(key, datum); c.isnotnil(); m.moveprev(c, key, datum)) back.push_back(here());
    EXPECT_EQ(decltype(want)(want.rbegin(), want.rend()), back);
    // The key walks name each key's first datum going up and its last going
    // down.
    ints_t firsts, lasts;
    for (pospos_t c = m.keyfirst(key); c.isnotnil(); m.keynext(c, key)) {
        EXPECT_EQ(intof(key) % 3 == 0 ? mapnode_t::nodatum : 0u, c.getlo().getoffset());
        firsts.push_back(intof(key));
    }
    for (pospos_t c = m.keylast(key); c.isnotnil(); m.keyprev(c, key)) {
        EXPECT_EQ(std::uint32_t(intof(key) % 3) - 1, c.getlo().getoffset());
        lasts.push_back(intof(key));
    }
    EXPECT_EQ(keysof(m), firsts);
    EXPECT_EQ(ints_t(firsts.rbegin(), firsts.rend()), lasts);
}

TEST(MapSearch, WalksCrossLeavesOfAStoreWithNodesFreedAndTakenAgain) {
    // Erasures free nodes into the store's free chain and insertions take
    // them again, so the leaves are chained out of their store order; every
    // walk, in both orders of the map, crosses each of them.
    for (srtorder_t sort : {sod_increasing, sod_decreasing}) {
        map_t m(sort, seq_unique, 0);
        std::set<std::int32_t> model;
        for (std::int32_t k = 0; k < 3000; ++k) {
            std::int32_t const v = (k * 7919) % 3000;
            m.insert(iv(v), iv(-v), false);
            model.insert(v);
        }
        for (std::int32_t k = 0; k < 3000; k += 3) {
            ASSERT_TRUE(m.removekey(iv(k)));
            model.erase(k);
        }
        ASSERT_GT(m.getinfo().nodefrees, 0u);
        for (std::int32_t k = 3000; k < 3600; ++k) {
            m.insert(iv(k), iv(-k), false);
            model.insert(k);
        }
        ASSERT_TRUE(m.checkstructure());
        ints_t want(model.begin(), model.end());
        if (sort == sod_decreasing) want.assign(model.rbegin(), model.rend());
        ints_t const backward(want.rbegin(), want.rend());
        union_t key, datum;
        ints_t keys, data;
        for (pospos_t c = m.keyfirst(key); c.isnotnil(); m.keynext(c, key)) keys.push_back(intof(key));
        EXPECT_EQ(want, keys);
        keys.clear();
        for (pospos_t c = m.keylast(key); c.isnotnil(); m.keyprev(c, key)) keys.push_back(intof(key));
        EXPECT_EQ(backward, keys);
        keys.clear();
        for (pospos_t c = m.movefirst(key, datum); c.isnotnil(); m.movenext(c, key, datum)) {
            keys.push_back(intof(key));
            data.push_back(-intof(datum));
        }
        EXPECT_EQ(want, keys);
        EXPECT_EQ(want, data);
        keys.clear();
        data.clear();
        for (pospos_t c = m.movelast(key, datum); c.isnotnil(); m.moveprev(c, key, datum)) {
            keys.push_back(intof(key));
            data.push_back(-intof(datum));
        }
        EXPECT_EQ(backward, keys);
        EXPECT_EQ(backward, data);
    }
}

TEST(MapSearch, WalksWriteOnlyOverUnionsOfTheirOwn) {
    // Values of eight bytes lie in blocks, which a copy shares.
    map_t m(sod_increasing, seq_unique, 0);
    for (card_t k = 0; k < 40; ++k) m.insert(rvalue_t(k), rvalue_t(10 * k), false);
    auto cardof = [](union_t const & u) { return static_cast<card_t const &>(u.getvalue()); };
    union_t key, datum;
    pospos_t c = m.movefirst(key, datum);
    union_t const keptkey = key;
    union_t const keptdatum = datum;
    ASSERT_TRUE(m.movenext(c, key, datum));
    EXPECT_EQ(1, cardof(key));
    EXPECT_EQ(10, cardof(datum));
    EXPECT_EQ(0, cardof(keptkey)) << "the walk wrote into a block another union holds";
    EXPECT_EQ(0, cardof(keptdatum));
    // Unions of another type, or empty, take the values anew.
    key.create(rvalue_t(std::int32_t(7)));
    datum.destroy();
    ASSERT_TRUE(m.movenext(c, key, datum));
    EXPECT_EQ(2, cardof(key));
    EXPECT_EQ(20, cardof(datum));
    ASSERT_TRUE(m.moveprev(c, key, datum));
    ASSERT_TRUE(m.keynext(c, key));
    EXPECT_EQ(2, cardof(key));
    // A walk through private blocks writes in place.
    card_t sum = 0;
    for (c = m.movefirst(key, datum); c.isnotnil(); m.movenext(c, key, datum)) sum += cardof(datum);
    EXPECT_EQ(10 * 39 * 40 / 2, sum);
    EXPECT_EQ(1u, key.getrefc());
}

TEST(MapSearch, MinMaxAndUpDownFollowNaturalOrder) {
    for (srtorder_t sort : {sod_increasing, sod_decreasing}) {
        map_t const m = tens(sort);
        union_t key, datum;
        EXPECT_EQ(10, keyor(m.keymin(key), key)) << sort;
        EXPECT_EQ(30, keyor(m.keymax(key), key)) << sort;
        pospos_t c = m.movemin(key, datum);
        EXPECT_EQ(11, intof(datum));
        ASSERT_TRUE(m.moveup(c, key, datum));
        EXPECT_EQ(20, intof(key)) << sort;
        ASSERT_TRUE(m.movedown(c, key, datum));
        EXPECT_EQ(10, intof(key)) << sort;
        EXPECT_FALSE(m.movedown(c, key, datum));
        c = m.movemax(key, datum);
        EXPECT_EQ(31, intof(datum));
    }
}

TEST(MapSearch, CursorLookupsCheckTheSlot) {
    map_t m(sod_increasing, seq_newestlast, 0);
    m.insert(iv(5), iv(50), false);
    union_t key, datum;
    pospos_t c = m.findfirst(iv(5), datum);
    EXPECT_TRUE(m.findcursor(c));
    EXPECT_TRUE(m.lkpkey(c, key));
    EXPECT_EQ(5, intof(key));
    EXPECT_TRUE(m.lookup(c, key, datum));
    EXPECT_EQ(50, intof(datum));
    pospos_t nodata = c;
    nodata.setlo(pos_t(0, mapnode_t::nodatum));
    EXPECT_RAISES(err_state, m.lkpdata(nodata, datum));
    pospos_t past = c;
    past.setlo(pos_t(0, 1));
    EXPECT_FALSE(m.findcursor(past));
    EXPECT_FALSE(m.lkpkey(pospos_t(0, 40, 0, 0), key));
    EXPECT_FALSE(m.findcursor(pospos_t(1, 0, 0, 0)));
    pospos_t stale(0, 50, 0, 0);
    EXPECT_FALSE(m.keynext(stale, key));
    EXPECT_TRUE(stale.isnil());
}

// A step from a cursor that names no leaf of the store (its position's
// first half not 0, its node past the store, any position in a map not
// created) takes no step: each of the four answers false with a nil cursor.
TEST(MapSearch, AStepFromACursorOfNoLeafEndsTheWalk) {
    map_t m(sod_increasing, seq_unique, 0);
    for (std::int32_t k = 0; k < 100; ++k) m.insert(iv(k), iv(k), false);
    union_t key, datum;
    pospos_t const first = m.movefirst(key, datum);
    ASSERT_NE(0u, first.gethi().getoffset());
    map_t const none;
    struct row_t {
        map_t const * map;
        pospos_t cursor;
    };
    row_t const rows[] = {
        {&m, pospos_t(1, first.gethi().getoffset(), 1, 0)},
        {&m, pospos_t(first.gethi().getoffset(), 0, 1, 0)},
        {&m, pospos_t(0, m.getnodecount(), 1, 0)},
        {&none, pospos_t(0, 0, 0, 0)},
    };
    for (row_t const & row : rows) {
        for (int step = 0; step < 4; ++step) {
            pospos_t c = row.cursor;
            bool const moved = step == 0   ? row.map->keynext(c, key)
                               : step == 1 ? row.map->keyprev(c, key)
                               : step == 2 ? row.map->movenext(c, key, datum)
                                           : row.map->moveprev(c, key, datum);
            EXPECT_FALSE(moved) << "step " << step;
            EXPECT_TRUE(c.isnil()) << "step " << step;
        }
    }
}

// A cursor whose key index lies past its leaf's keys (all ones, the count,
// past it), or on its first or last key, steps as the whole step does: out
// of the leaf to the neighbour's first or last key, or back from past the
// keys onto the last one.
TEST(MapWalk, AStepFromTheEdgeOfALeafOrPastItsKeysLeavesAsTheWholeStep) {
    map_t m(sod_increasing, seq_unique, 0);
    for (std::int32_t k = 0; k < 200; ++k) m.insert(iv(k), iv(k), false);
    // The third leaf: keys first to first + count - 1, neighbours on both sides.
    union_t key, datum;
    pospos_t c = m.keyfirst(key);
    for (int crossed = 0; crossed < 2;) {
        pos_t const leaf = c.gethi();
        ASSERT_TRUE(m.keynext(c, key));
        crossed += c.gethi() == leaf ? 0 : 1;
    }
    pos_t const leaf = c.gethi();
    std::int32_t const first = intof(key);
    std::uint32_t const ct = m.getnode(leaf).getct();
    ASSERT_GT(ct, 1u);
    std::int32_t const last = first + std::int32_t(ct) - 1;
    struct row_t {
        std::uint32_t k;
        bool forward;
        std::int32_t want;
    };
    row_t const rows[] = {
        {ct - 1, true, last + 1},
        {ct, true, last + 1},
        {mapnode_t::nodatum, true, last + 1},
        {0, false, first - 1},
        {ct, false, last},
        {ct + 1, false, first - 1},
        {mapnode_t::nodatum, false, first - 1},
    };
    for (row_t const & row : rows) {
        for (bool withdata : {false, true}) {
            pospos_t at(leaf, pos_t(row.k, 0));
            bool const moved = withdata ? (row.forward ? m.movenext(at, key, datum) : m.moveprev(at, key, datum))
                                        : (row.forward ? m.keynext(at, key) : m.keyprev(at, key));
            SCOPED_TRACE(testing::Message()
                         << "k " << row.k << (row.forward ? " next" : " prev") << " data " << withdata);
            ASSERT_TRUE(moved);
            EXPECT_EQ(row.want, intof(key));
            if (withdata) {
                EXPECT_EQ(row.want, intof(datum));
            }
            EXPECT_EQ(row.want > last || row.want < first, at.gethi() != leaf);
        }
    }
}

// A step inside a leaf writes a plain key and datum over unions of their
// types; a union of another type takes its value anew, whichever of the two
// it is, in both directions.
TEST(MapWalk, AStepInsideALeafGivesUnionsOfAnotherTypeTheirValuesAnew) {
    map_t m(sod_increasing, seq_unique, 0);
    for (std::int32_t k = 0; k < 6; ++k) m.insert(iv(k), iv(10 * k), false);
    union_t key, datum;
    pospos_t c = m.movefirst(key, datum);
    struct row_t {
        bool otherkey, otherdatum, forward;
        std::int32_t want;
    };
    row_t const rows[] = {
        {false, true, true, 1},  {true, false, true, 2},  {true, true, true, 3},
        {false, true, false, 2}, {true, false, false, 1}, {true, true, false, 0},
    };
    for (row_t const & row : rows) {
        if (row.otherkey) key.create(rvalue_t(card_t(99)));
        if (row.otherdatum) datum.create(rvalue_t(card_t(99)));
        ASSERT_TRUE(row.forward ? m.movenext(c, key, datum) : m.moveprev(c, key, datum)) << row.want;
        EXPECT_EQ(row.want, intof(key));
        EXPECT_EQ(10 * row.want, intof(datum));
        EXPECT_EQ(std::uint32_t(row.want), c.getlo().getsegment());
    }
    key.create(rvalue_t(card_t(99)));
    ASSERT_TRUE(m.keynext(c, key));
    EXPECT_EQ(1, intof(key));
    key.create(rvalue_t(card_t(99)));
    ASSERT_TRUE(m.keyprev(c, key));
    EXPECT_EQ(0, intof(key));
}

TEST(MapSearch, AnEmptyOrUncreatedMapFindsNothing) {
    map_t empty(sod_increasing, seq_unique, 0);
    map_t none;
    union_t key, datum;
    for (map_t const * m : {&empty, &none}) {
        EXPECT_TRUE(m->keyfirst(key).isnil());
        EXPECT_TRUE(m->movelast(key, datum).isnil());
        EXPECT_TRUE(m->keysucc(iv(1), key).isnil());
        EXPECT_TRUE(m->searchmax(iv(0), iv(9), key).isnil());
        EXPECT_FALSE(m->findkey(iv(1)));
    }
}

// Keys of several integer types share numbers, and the types order before
// the numbers, so the walk down meets nodes whose keys are of other types
// than the key searched: each key is found with its own datum, and a number
// present only under other types is not found, in both orders.
TEST(MapSearch, ExactSearchesTellKeysOfSeveralTypesApart) {
    constexpr std::int32_t count = 60;
    auto keyof = [](std::int32_t type, std::int32_t k) -> union_t {
        switch (type) {
            case 0:
                return union_t(rvalue_t(int2_t(k)));
            case 1:
                return union_t(rvalue_t(std::int32_t(k)));
            case 2:
                return union_t(rvalue_t(word4_t(k)));
            default:
                return union_t(rvalue_t(card_t(k)));
        }
    };
    for (srtorder_t sort : {sod_increasing, sod_decreasing}) {
        map_t m(sort, seq_unique, 0);
        // The even numbers of each type, the datum naming the type and number.
        for (std::int32_t type = 0; type < 4; ++type)
            for (std::int32_t k = 0; k < count; k += 2)
                ASSERT_TRUE(m.insert(keyof(type, k).getvalue(), iv(1000 * type + k), false));
        for (std::int32_t type = 0; type < 4; ++type) {
            for (std::int32_t k = -1; k <= count; ++k) {
                union_t const key = keyof(type, k);
                union_t datum;
                pospos_t const c = m.findfirst(key.getvalue(), datum);
                bool const present = k >= 0 && k < count && k % 2 == 0;
                ASSERT_EQ(present, c.isnotnil()) << "type " << type << " key " << k;
                ASSERT_EQ(present, m.findkey(key.getvalue()));
                if (!present) continue;
                EXPECT_EQ(1000 * type + k, intof(datum));
                union_t found;
                ASSERT_TRUE(m.lkpkey(c, found));
                EXPECT_EQ(key.gettypeid(), found.gettypeid());
                EXPECT_TRUE(m.findlast(key.getvalue(), datum).isnotnil());
                EXPECT_EQ(1000 * type + k, intof(datum));
            }
        }
    }
}

namespace {

using textkit::s8;
using textkit::std8;

// A map of string keys to string data, leaves enough for steps across them.
map_t words(std::int32_t n) {
    map_t m(sod_increasing, seq_newestlast, 0);
    for (std::int32_t k = 0; k < n; ++k) {
        std::string const key = "word" + std::to_string(1000 + k);
        m.insert(rvalue_t(s8(key.c_str())), rvalue_t(s8(("datum" + std::to_string(k)).c_str())), false);
    }
    return m;
}

}  // namespace

// The walks hand a string key or datum out as a share of the map's own
// block: a write through the union takes a copy of its own, the map keeps
// its value, and a union keeps what it was given after the map lets it go.
TEST(MapWalk, AKeyHandedOutSharesTheMapsBlockUntilItIsWritten) {
    map_t m = words(60);
    union_t key, datum;
    pospos_t c = m.movefirst(key, datum);
    ASSERT_TRUE(c.isnotnil());
    // Step into the next leaf and beyond, over unions that already hold strings.
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(m.movenext(c, key, datum));
    EXPECT_EQ("word1030", std8(static_cast<string_t const &>(key.getvalue())));
    EXPECT_EQ("datum30", std8(static_cast<string_t const &>(datum.getvalue())));
    EXPECT_EQ(2u, key.getrefc());

    static_cast<string_t &>(key.grabvalue()) = s8("changed");
    EXPECT_EQ(1u, key.getrefc());
    EXPECT_TRUE(m.findkey(rvalue_t(s8("word1030"))));
    EXPECT_FALSE(m.findkey(rvalue_t(s8("changed"))));

    ASSERT_TRUE(m.keynext(c, key));
    EXPECT_EQ("word1031", std8(static_cast<string_t const &>(key.getvalue())));
    ASSERT_TRUE(m.removekey(key.getvalue()));
    EXPECT_EQ("word1031", std8(static_cast<string_t const &>(key.getvalue())));
    EXPECT_EQ(1u, key.getrefc());
    EXPECT_TRUE(m.checkstructure());

    // A plain key written over a union that holds a string's share.
    map_t numbers(sod_increasing, seq_unique, 0);
    numbers.insert(iv(1), iv(2), false);
    EXPECT_TRUE(numbers.movefirst(key, datum).isnotnil());
    EXPECT_EQ(1, intof(key));
}

// Readers on several threads walk one map at once, each with its own
// unions: the shares of the blocks are counted on every thread.
TEST(MapWalk, ThreadsWalkOneMapOfStringsAtOnce) {
    map_t const m = words(400);
    std::vector<std::thread> readers;
    std::vector<std::uint32_t> counts(4, 0);
    for (std::uint32_t t = 0; t < counts.size(); ++t)
        readers.emplace_back([&m, &counts, t] {
            for (int round = 0; round < 20; ++round) {
                union_t key, datum;
                std::uint32_t n = 0;
                for (pospos_t c = m.movefirst(key, datum); c.isnotnil(); m.movenext(c, key, datum)) ++n;
                counts[t] += n;
            }
        });
    for (std::thread & r : readers) r.join();
    for (std::uint32_t n : counts) EXPECT_EQ(20u * 400u, n);
    // No share was left behind: the map and this union hold the first key.
    union_t key;
    ASSERT_TRUE(m.keyfirst(key).isnotnil());
    EXPECT_EQ(2u, key.getrefc());
}

// ---- the order of the leaves the walks keep ----

namespace {

// A map of n keys 0 to n - 1 inserted out of order, each with its negative
// as datum; the default is over more nodes than the smallest store whose
// leaf order the walks keep.
constexpr std::int32_t manykeys = 40000;

map_t manyleaves(srtorder_t sort = sod_increasing, std::int32_t n = manykeys) {
    map_t m(sort, seq_unique, 0);
    for (std::int32_t k = 0; k < n; ++k) {
        std::int32_t const v = std::int32_t((std::int64_t(k) * 7919) % n);
        m.insert(iv(v), iv(-v), false);
    }
    return m;
}

// The leaves in the map's order, by their links from the first.
std::vector<std::uint32_t> chainof(map_t const & m) {
    mapnode_t const * node = &m.getroot();
    while (!node->isleaf()) node = &m.getnode(node->getlchild(0));
    std::vector<std::uint32_t> out{node->getnumber()};
    for (pos_t next = node->getnextn(); next.isnotnil(); next = node->getnextn()) {
        node = &m.getnode(next);
        out.push_back(node->getnumber());
    }
    return out;
}

// The leaves of the order the map keeps; none when it keeps no whole one.
std::vector<std::uint32_t> orderof(map_t const & m) {
    mapleaforder_t const & order = m.getleaforder();
    std::vector<std::uint32_t> out;
    if (!order.whole()) return out;
    for (std::int64_t i = 0; order.leafat(i) != 0; ++i) out.push_back(order.leafat(i));
    return out;
}

}  // namespace

TEST(MapWalk, AWholeWalkKeepsTheLeafOrderAndEachChangeOfTheLeavesForgetsIt) {
    struct row_t {
        char const * what;
        std::function<void(map_t &)> change;
        bool forgets;
    };
    auto const splitting = [](map_t & m) {
        std::uint32_t const before = m.getinfo().nodeallocs;
        for (std::int32_t k = 100000; m.getinfo().nodeallocs == before; ++k) m.insert(iv(k), iv(-k), false);
    };
    auto const merging = [](map_t & m) {
        std::uint32_t const before = m.getinfo().nodefrees;
        for (std::int32_t k = 0; m.getinfo().nodefrees == before; ++k) ASSERT_TRUE(m.removekey(iv(k)));
    };
    row_t const rows[] = {
        {"an insertion that splits", splitting, true},
        {"a removal that merges", merging, true},
        {"removing all and refilling",
         [](map_t & m) {
             m.removeall();
             for (std::int32_t k = 0; k < manykeys; ++k) m.insert(iv(k), iv(-k), false);
         },
         true},
        {"assigning a copy", [](map_t & m) { m = manyleaves(sod_increasing, manykeys - 1000); }, true},
        {"reading back",
         [](map_t & m) {
             packetbuf_t pb(bo_native, true);
             ASSERT_TRUE(manyleaves(sod_increasing, manykeys + 1000).serialize(pb, true));
             std::uint32_t pos = 0;
             ASSERT_TRUE(m.deserialize(pb, pos));
         },
         true},
        {"changing a datum",
         [](map_t & m) {
             union_t datum;
             ASSERT_TRUE(m.replace(m.findfirst(iv(5), datum), iv(55)));
         },
         false},
    };
    for (row_t const & r : rows) {
        map_t m = manyleaves();
        EXPECT_TRUE(orderof(m).empty()) << r.what;
        keysof(m);
        ASSERT_EQ(chainof(m), orderof(m)) << r.what;
        ASSERT_GT(orderof(m).size(), std::size_t(manykeys) / 20) << r.what;
        r.change(m);
        ASSERT_TRUE(m.checkstructure()) << r.what;
        if (r.forgets) {
            EXPECT_TRUE(orderof(m).empty()) << r.what;
        } else {
            EXPECT_EQ(chainof(m), orderof(m)) << r.what;
        }
        // The walk after the change records the leaves as they are now.
        ints_t const keys = keysof(m);
        EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << r.what;
        EXPECT_EQ(chainof(m), orderof(m)) << r.what;
    }
}

TEST(MapWalk, AWalkStoppedHalfWayLeavesTheOrderToTheNextWalk) {
    map_t const m = manyleaves();
    union_t key;
    pospos_t c = m.keyfirst(key);
    for (int k = 0; k < manykeys / 2; ++k) ASSERT_TRUE(m.keynext(c, key));
    EXPECT_TRUE(orderof(m).empty());
    // A copy shares the store but not the order.
    map_t const copy = m;
    keysof(m);
    EXPECT_EQ(chainof(m), orderof(m));
    EXPECT_TRUE(orderof(copy).empty());
    // A map whose store stays in the caches keeps none.
    map_t const small = manyleaves(sod_increasing, 2000);
    keysof(small);
    EXPECT_TRUE(orderof(small).empty());
}

TEST(MapWalk, WalksTakingTheLeafOrderVisitEveryKeyAndDatumBothWays) {
    for (srtorder_t sort : {sod_increasing, sod_decreasing}) {
        map_t const m = manyleaves(sort);
        ints_t want(manykeys);
        for (std::int32_t k = 0; k < manykeys; ++k)
            want[std::size_t(k)] = sort == sod_increasing ? k : manykeys - 1 - k;
        ints_t const backward(want.rbegin(), want.rend());
        // The first walk records the order, the others take it.
        for (int round = 0; round < 2; ++round) {
            union_t key, datum;
            ints_t keys, data;
            for (pospos_t c = m.movefirst(key, datum); c.isnotnil(); m.movenext(c, key, datum)) {
                keys.push_back(intof(key));
                data.push_back(-intof(datum));
            }
            EXPECT_EQ(want, keys) << round;
            EXPECT_EQ(want, data) << round;
            ASSERT_FALSE(orderof(m).empty());
            keys.clear();
            data.clear();
            for (pospos_t c = m.movelast(key, datum); c.isnotnil(); m.moveprev(c, key, datum)) {
                keys.push_back(intof(key));
                data.push_back(-intof(datum));
            }
            EXPECT_EQ(backward, keys) << round;
            EXPECT_EQ(backward, data) << round;
            EXPECT_EQ(want, keysof(m)) << round;
            keys.clear();
            for (pospos_t c = m.keylast(key); c.isnotnil(); m.keyprev(c, key)) keys.push_back(intof(key));
            EXPECT_EQ(backward, keys) << round;
        }
        // A walk from a search, and two walks taking turns on one thread.
        union_t found, a, b;
        pospos_t c = m.findfirst(iv(12345), found);
        ints_t keys{12345};
        while (m.keynext(c, found)) keys.push_back(intof(found));
        EXPECT_EQ(ints_t(std::find(want.begin(), want.end(), 12345), want.end()), keys);
        ints_t one, two;
        pospos_t ca = m.keyfirst(a), cb = m.keylast(b);
        for (bool more = true; more;) {
            if (ca.isnotnil()) one.push_back(intof(a));
            if (cb.isnotnil()) two.push_back(intof(b));
            more = false;
            if (ca.isnotnil() && m.keynext(ca, a)) more = true;
            if (cb.isnotnil() && m.keyprev(cb, b)) more = true;
        }
        EXPECT_EQ(want, one);
        EXPECT_EQ(backward, two);
    }
}

TEST(MapWalk, ThreadsRecordAndTakeTheLeafOrderOfOneMapAtOnce) {
    map_t const m = manyleaves();
    std::vector<std::int64_t> sums(4, 0);
    std::vector<std::thread> readers;
    for (std::size_t t = 0; t < sums.size(); ++t)
        readers.emplace_back([&m, &sums, t] {
            for (int round = 0; round < 3; ++round) {
                union_t key, datum;
                for (pospos_t c = m.movefirst(key, datum); c.isnotnil(); m.movenext(c, key, datum))
                    sums[t] += intof(key) - intof(datum);
            }
        });
    for (std::thread & r : readers) r.join();
    for (std::int64_t s : sums) EXPECT_EQ(3 * std::int64_t(manykeys - 1) * manykeys, s);
    EXPECT_EQ(chainof(m), orderof(m));
}
