// The rooted node store the binary and the general tree share: freeing
// every node keeps the store (and leaves a copy as it was), and dropping the
// store leaves an empty tree that builds nothing until it has a store again.
#include <gtest/gtest.h>

#include <cstdint>

#include "adt/containers/adtbnt.h"
#include "adt/containers/adttre.h"
#include "support/kvntest.h"
#include "support/valuekit.h"

using namespace kvn;

namespace {

using kvntest::iv;

// Three nodes in a chain, each new root above the one before.
template <class Tree>
Tree chainof3() {
    Tree t(tid_int4, 1, 8);
    pos_t const r = t.makeroot(iv(1), 0);
    t.addvup(iv(3), t.addvup(iv(2), r, 0), 0);
    return t;
}

template <class Tree>
class RootedList : public testing::Test {};

using trees_t = testing::Types<bintree_t, tree_t>;
TYPED_TEST_SUITE(RootedList, trees_t);

TYPED_TEST(RootedList, RemoveallFreesEveryNodeAndKeepsTheStore) {
    TypeParam t = chainof3<TypeParam>();
    TypeParam const copy(t);
    ASSERT_EQ(3u, t.countnodes());
    t.removeall();
    EXPECT_TRUE(t.isempty());
    EXPECT_TRUE(t.getroot().isnil());
    EXPECT_EQ(0u, t.countnodes());
    EXPECT_TRUE(t.hasdata());
    EXPECT_EQ(3u, copy.countnodes());
    EXPECT_FALSE(copy.isempty());
    pos_t const r = t.makeroot(iv(7), 0);
    EXPECT_EQ(r, t.getroot());
    EXPECT_EQ(1u, t.countnodes());
    // Nothing to free: the tree stays as it is.
    TypeParam none;
    none.removeall();
    EXPECT_TRUE(none.isempty());
    EXPECT_FALSE(none.hasdata());
}

TYPED_TEST(RootedList, DestroyDropsTheStoreAndTheRoot) {
    TypeParam t = chainof3<TypeParam>();
    TypeParam const copy(t);
    t.destroy();
    EXPECT_TRUE(t.isempty());
    EXPECT_FALSE(t.hasdata());
    EXPECT_EQ(0u, t.countnodes());
    EXPECT_RAISES(err_empty, t.chknotempty());
    EXPECT_RAISES(err_empty, t.makeroot(iv(1), 0));
    EXPECT_EQ(3u, copy.countnodes());
    t.create(tid_int4, 1, 8);
    t.makeroot(iv(1), 0);
    EXPECT_EQ(1u, t.countnodes());
}

}  // namespace
