// Smoke.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "kvntest.h"
#include "tablekit.h"

namespace {

using namespace kvn;

TEST(TableSmoke, InsertFindCommitReopen) {
    // Declared outside the inner block so that both opens use the same path, with the first table
    // and database handles gone before the second.
    kvntest::tempdir_t dir;
    {
        dbase_p db = kvntest::opendb(dir.path(), "w", true);
        ASSERT_TRUE(db.isnotnil());
        table_t t(kvntest::tabletext("t"), db);
        ASSERT_TRUE(t.createtable(kvntest::tablerecord(0, 0, 0), tid_xword, tid_xword));
        // 2003 is prime, so multiplying by 7 gives 2000 distinct keys in scattered order: k = 286
        // gives 2002, k = 287 wraps to 6.
        for (std::uint32_t k = 0; k < 2000; ++k)
            ASSERT_TRUE(t.insert(rvalue_t(xword_t(k * 7 % 2003)), rvalue_t(xword_t(k)), false)) << k;
        EXPECT_EQ(treecheck_t::clean, t.checktree());
        EXPECT_EQ(2000u, t.getkeycount());
        ASSERT_TRUE(t.commitupdates());
        // Removes the first 1000 keys inserted, leaving those of k = 1000 to 1999 for the reopened
        // table.
        for (std::uint32_t k = 0; k < 1000; ++k) ASSERT_TRUE(t.removekey(rvalue_t(xword_t(k * 7 % 2003)))) << k;
        EXPECT_EQ(treecheck_t::clean, t.checktree());
        ASSERT_TRUE(t.commitupdates());
        ASSERT_TRUE(t.closetable());
        ASSERT_TRUE(db->closetable());
    }
    dbase_p db = kvntest::opendb(dir.path(), "w", false);
    ASSERT_TRUE(db.isnotnil());
    table_t t(kvntest::tabletext("t"), db);
    ASSERT_TRUE(t.opentable(kvntest::openrecord(0)));
    EXPECT_EQ(treecheck_t::clean, t.checktree());
    EXPECT_EQ(1000u, t.getkeycount());
    union_t data;
    // The data is k, not the key, so a mismatched pair shows: key 991 must yield 1000.
    for (std::uint32_t k = 1000; k < 2000; ++k) {
        pospos_t c = t.findfirst(rvalue_t(xword_t(k * 7 % 2003)), data);
        ASSERT_TRUE(c.isnotnil()) << k;
        EXPECT_EQ(k, std::uint32_t(*static_cast<xword_t const *>(data.getvalue().getdata())));
    }
}

}  // namespace
