// The wattle's page cache: a fixed set of pages reused most recently used
// first, the least recently used one written back before it is taken over,
// the declared loads, and pages that keep their content through many
// fetches.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "kvntest.h"
#include "pod/podwtc.h"
#include "pod/podwtd.h"
#include "pod/podwtp.h"
#include "tablekit.h"

namespace {

using namespace kvn;

class WattleCache : public ::testing::Test {
protected:
    void SetUp() override {
        db = kvntest::opendb(dir.path(), "w", true);
        ASSERT_TRUE(db.isnotnil());
        for (std::uint32_t i = 0; i < 40; ++i) d.map(base());
    }
    dbase_t & base() { return db.getobjref(); }
    static pos_t vp(std::uint32_t i) { return watdir_t::makevpage(1, i); }
    // The page for slot i, built valid when the cache hands it out invalid:
    // one allocated record whose slot 0 holds mark.
    watpage_t & fetch(watcache_t & c, std::uint32_t i, std::uint32_t mark) {
        c.initassign(1);
        watpage_t & page = c.assign(vp(i), false, base(), d);
        if (!page.isvalid() && built.count(i) != 0) {
            EXPECT_TRUE(d.readpage(page, base())) << "page " << i;
        } else if (!page.isvalid()) {
            built.insert(i);
            pos_t first;
            std::uint32_t added = 0;
            page.attachall(first, pos_t(), added);
            pos_t next;
            page.detach(watpage_t::makevnode(i, 0), 1, 1, next);
            page.setvalue(watpage_t::makevnode(i, 0), 0, rvalue_t(xword_t(mark)));
        }
        page.validate();
        return page;
    }
    static std::uint32_t markof(watpage_t const & page) {
        xword_t w;
        page.getvalue(watpage_t::makevnode(page.getipage(), 0), 0, lvalue_t(w));
        return w;
    }
    kvntest::tempdir_t dir;
    dbase_p db;
    watdir_t d{1, 0};
    // The pages built once, which later fetches read back.
    std::set<std::uint32_t> built;
};

TEST_F(WattleCache, APopulatedCacheHoldsFreePagesOfTheRank) {
    watcache_t c(tid_none, 5, 8);
    EXPECT_EQ(8u, c.getnpages());
    EXPECT_EQ(0u, c.getninuse());
    EXPECT_EQ(nullptr, c.find(vp(0)));
    EXPECT_RAISES(err_type, c.populate(tid_tblnode, 5, 8));
    EXPECT_RAISES(err_type, c.populate(tid_xword, 5, 8));
    c.initassign(1);
    EXPECT_EQ(5u, c.assign(vp(0), false, base(), d).getrank());
}

TEST_F(WattleCache, TheNinthPageTakesOverTheLeastRecentlyAssignedWrittenFirst) {
    watcache_t c(tid_watpage, 4, 8);
    for (std::uint32_t i = 0; i < 8; ++i) fetch(c, i, 100 + i);
    EXPECT_EQ(8u, c.getninuse());
    EXPECT_EQ(0u, d.getinfo().nwrites);
    // Page 0 used again: page 1 is now the least recently assigned.
    fetch(c, 0, 0);
    fetch(c, 8, 108);
    EXPECT_EQ(1u, d.getinfo().nwrites);
    EXPECT_EQ(nullptr, c.find(vp(1)));
    EXPECT_NE(nullptr, c.find(vp(0)));
    // Page 1 comes back from the file as it was.
    EXPECT_EQ(101u, markof(fetch(c, 1, 0)));
    EXPECT_EQ(1u, d.getinfo().nreads);
}

TEST_F(WattleCache, AFreshAssignTakesTheVictimAndDropsAStaleCopy) {
    watcache_t c(tid_watpage, 4, 8);
    fetch(c, 3, 7);
    c.initassign(1);
    watpage_t & page = c.assign(vp(3), true, base(), d);
    EXPECT_FALSE(page.isvalid());
    EXPECT_TRUE(page.isempty());
    EXPECT_EQ(1u, c.getninuse());
    EXPECT_EQ(0u, d.getinfo().nwrites);
}

TEST_F(WattleCache, LoadsPastTheDeclaredNumberAreRefused) {
    watcache_t c(tid_watpage, 4, 8);
    c.initassign(2);
    c.assign(vp(0), false, base(), d);
    c.assign(vp(1), false, base(), d);
    // A page already held costs nothing more.
    c.assign(vp(0), false, base(), d);
    EXPECT_RAISES(err_noroom, c.assign(vp(2), false, base(), d));
    watcache_t empty;
    empty.initassign(1);
    EXPECT_RAISES(err_noroom, empty.assign(vp(0), false, base(), d));
}

TEST_F(WattleCache, UnassignFreesAPageInUseOnly) {
    watcache_t c(tid_watpage, 4, 8);
    watpage_t & page = fetch(c, 2, 1);
    c.unassign(page);
    EXPECT_EQ(0u, c.getninuse());
    EXPECT_FALSE(page.isvalid());
    EXPECT_RAISES(err_index, c.unassign(page));
}

TEST_F(WattleCache, FlushWritesTheVersionsPagesAndDiscardDropsThem) {
    watcache_t c(tid_watpage, 4, 8);
    watdir_t other(2, 1);
    other.map(base());
    for (std::uint32_t i = 0; i < 3; ++i) fetch(c, i, i);
    c.initassign(1);
    watpage_t & foreign = c.assign(watdir_t::makevpage(2, 0), false, base(), other);
    foreign.validate();
    ASSERT_TRUE(c.flush(d, base()));
    EXPECT_EQ(3u, d.getinfo().nwrites);
    EXPECT_EQ(1u, c.getninuse());
    EXPECT_EQ(1u, c.countvalid(other));
    c.discard(other);
    EXPECT_EQ(0u, c.getninuse());
    EXPECT_EQ(0u, other.getinfo().nwrites);
}

TEST_F(WattleCache, ASharedPageHandleIsRefused) {
    watcache_t c(tid_watpage, 4, 8);
    fetch(c, 0, 0);
    watcache_t copy(c);
    c.initassign(1);
    EXPECT_RAISES(err_shared, c.assign(vp(0), false, base(), d));
    copy.depopulate();
    c.initassign(1);
    EXPECT_TRUE(c.assign(vp(0), false, base(), d).isvalid());
}

// Every fetch of a long, uneven sequence finds its page as last left, one
// page object per page in use.
TEST_F(WattleCache, PagesKeepTheirContentThroughManyFetches) {
    watcache_t c(tid_watpage, 4, 8);
    std::map<std::uint32_t, std::uint32_t> marks;
    std::uint32_t seed = 7;
    std::uint32_t const steps = kvntest::scaled(4000);
    for (std::uint32_t k = 0; k < steps; ++k) {
        seed = seed * 1103515245u + 12345u;
        // Mostly a few hot pages, now and then any of the forty.
        std::uint32_t const i = (seed >> 16) % 8 < 6 ? (seed >> 20) % 5 : (seed >> 20) % 40;
        watpage_t & page = fetch(c, i, k);
        if (marks.count(i) == 0) marks[i] = k;
        ASSERT_EQ(marks[i], markof(page)) << "page " << i << " at step " << k;
        if (k % 3 == 0) {
            page.setvalue(watpage_t::makevnode(i, 0), 0, rvalue_t(xword_t(k)));
            marks[i] = k;
        }
        ASSERT_LE(c.getninuse(), 8u);
    }
    ASSERT_TRUE(c.flush(d, base()));
    for (auto const & [i, mark] : marks) EXPECT_EQ(mark, markof(fetch(c, i, 0)));
}

}  // namespace
