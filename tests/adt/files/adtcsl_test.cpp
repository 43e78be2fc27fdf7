// The console item tree: building, z-order, the unicast item and the
// multicast lists, and delivery by method with guarded handlers.
#include <gtest/gtest.h>

#include <vector>

#include "adt/containers/adtuni.h"
#include "adt/files/adtcsl.h"
#include "adt/types/adtsys.h"
#include "support/kvntest.h"

using namespace kvn;

namespace {

// Items are numbers; the console records whom it offered an event and
// answers as told.
class tree_console_t : public console_t {
public:
    // The offer is recorded before anything is raised, so an item that raises still shows up in
    // `offered`.
    bool handledispatch(pos_t const & item, cinevent_t &, union_t &) override {
        int4_t const & v = getitem(item);
        offered.push_back(v);
        if (v == raisetaken) system_t::raise(__FILE__, __LINE__, taken, 0);
        if (v == raisenottaken) system_t::raise(__FILE__, __LINE__, nottaken, 0);
        if (v == raiseother) KVN_RAISE(err_state);
        return v == takes;
    }
    // True means the item turns the event down as its sink. Nothing is recorded here, so a
    // refusing sink leaves no trace in `offered`.
    bool handlediscard(pos_t const & item, cinevent_t &, union_t &) override {
        int4_t const & v = getitem(item);
        return v == refuses;
    }
    std::vector<int4_t> offered;
    // The items are 0 to 5, so -1 matches none of them and leaves that answer switched off.
    int4_t takes = -1;
    int4_t refuses = -1;
    int4_t raisetaken = -1;
    int4_t raisenottaken = -1;
    int4_t raiseother = -1;
};

// The event names no sink, so the method alone decides who is offered it.
cinevent_t eventby(cinmethod_t method) {
    return cinevent_t(cik_message, cinevent_t::nosink, cir_direct, method, cindetail_t{});
}

// Root 0 with children 1 (bottom-most), 2, 3 (topmost); 1 has children 4, 5.
class ItemTree : public testing::Test {
protected:
    // Each addtopmost puts its item above the siblings already there, so the order of these calls
    // fixes the z-order that the expected lists depend on. A parent has to be added before its
    // children.
    void SetUp() override {
        root = c.addasroot(rvalue_t(int4_t(0)));
        one = c.addtopmost(rvalue_t(int4_t(1)), root);
        two = c.addtopmost(rvalue_t(int4_t(2)), root);
        three = c.addtopmost(rvalue_t(int4_t(3)), root);
        four = c.addtopmost(rvalue_t(int4_t(4)), one);
        five = c.addtopmost(rvalue_t(int4_t(5)), one);
    }
    // The event is taken by value because dispatch wants one it may change. Clearing `offered`
    // first means each check sees a single delivery.
    bool send(cinevent_t e) {
        union_t result;
        c.offered.clear();
        return c.dispatch(e, result);
    }
    tree_console_t c;
    pos_t root, one, two, three, four, five;
};

}  // namespace

TEST(ItemTreeStart, TheFirstItemMakesTheTreeOfItsType) {
    console_t c;
    EXPECT_TRUE(c.hasnoitems());
    pos_t const r = c.addasroot(rvalue_t(int4_t(7)));
    EXPECT_TRUE(c.hasoneitem());
    EXPECT_TRUE(c.isroot(r));
    // The tree has no element type of its own before this; it takes int4 from the first value
    // added.
    EXPECT_EQ(tid_int4, c.gettree().gettypeid());
    int4_t const & v = c.getitem(r);
    EXPECT_EQ(7, v);
    // With the base handlers nobody takes anything.
    for (cinmethod_t m : {cim_rootcast, cim_unicast, cim_deepcast, cim_broadcast, cim_multicast}) {
        cinevent_t e = eventby(m);
        union_t result;
        EXPECT_FALSE(c.dispatch(e, result));
    }
}

TEST_F(ItemTree, ShapeAndZOrder) {
    EXPECT_EQ(6u, c.countitems());
    // The leaves are 2, 3, 4 and 5; 0 and 1 have children.
    EXPECT_EQ(4u, c.countleaves());
    EXPECT_EQ(3u, c.countchildren(root));
    EXPECT_EQ(three, c.topmost());
    EXPECT_EQ(one, c.botmost());
    EXPECT_TRUE(c.istopmost(three));
    EXPECT_TRUE(c.isbotmost(one));
    // Items 1 and 3 share a parent and can be ordered. Items 1 and 4 are parent and child, so
    // there is no z-order between them.
    EXPECT_TRUE(c.haszorder(one, three));
    EXPECT_FALSE(c.haszorder(one, four));
    EXPECT_EQ(one, c.ancestorof(five));
    // From bottom to top the children go from 1 2 3 to 2 3 1. Then moveback takes 1 down one
    // place, giving 2 1 3, and makebotmost gives 3 2 1.
    c.maketopmost(one);
    EXPECT_EQ(one, c.topmost());
    c.moveback(one);
    EXPECT_EQ(three, c.topmost());
    c.makebotmost(three);
    EXPECT_EQ(three, c.botmost());
    std::vector<pos_t> const below = c.getdescendants(root, false, 1);
    // Depth 1 ends at the children, so 4 and 5 are left out, and the root itself is not counted.
    EXPECT_EQ(3u, below.size());
}

TEST_F(ItemTree, WalksAndItemsByNumber) {
    auto valueat = [&](pos_t const & p) -> int4_t { return static_cast<int4_t const &>(c.getitem(p)); };
    std::vector<int4_t> breadth, deep;
    // The queue holds the state of the walk between calls, and a nil position marks its end. The
    // large depth sets no practical limit.
    kvn::queue_t q = c.bfstart(root);
    for (pos_t p = c.bfnext(q, 0xFFFFFFFFu); !p.isnil(); p = c.bfnext(q, 0xFFFFFFFFu)) breadth.push_back(valueat(p));
    EXPECT_EQ((std::vector<int4_t>{0, 1, 2, 3, 4, 5}), breadth);
    kvn::stack_t s = c.dfstart(root);
    for (pos_t p = c.dfnext(s, 0xFFFFFFFFu); !p.isnil(); p = c.dfnext(s, 0xFFFFFFFFu)) deep.push_back(valueat(p));
    // Here the topmost child comes first and children come before their parent, so 5 and 4 precede
    // 1 and the root is last.
    EXPECT_EQ((std::vector<int4_t>{3, 2, 5, 4, 1, 0}), deep);
    // One level deep: the start and its children only.
    breadth.clear();
    q = c.bfstart(root);
    for (pos_t p = c.bfnext(q, 1); !p.isnil(); p = c.bfnext(q, 1)) breadth.push_back(valueat(p));
    EXPECT_EQ((std::vector<int4_t>{0, 1, 2, 3}), breadth);

    int4_t v = -1;
    EXPECT_TRUE(c.getitemat(4, lvalue_t(v)));
    EXPECT_EQ(4, v);
    // Given a start item, the numbers count from it: 1 is number 0, 4 is number 1 and 5 is number
    // 2. Number 3 is therefore already past the end below.
    EXPECT_TRUE(c.getitemat(2, one, lvalue_t(v)));
    EXPECT_EQ(5, v);
    EXPECT_EQ(4, static_cast<int4_t const &>(c.getitemat(1, one)));
    // Past the last item there is nothing to copy: the target stays.
    v = -1;
    EXPECT_RAISES(kvn::err_position, c.getitemat(6, lvalue_t(v)));
    EXPECT_RAISES(kvn::err_position, c.getitemat(3, one, lvalue_t(v)));
    EXPECT_EQ(-1, v);
    // A nil start raises an error instead of giving an empty walk.
    EXPECT_RAISES(kvn::err_position, c.dfstart(pos_t()));
}

TEST_F(ItemTree, DeliveryOrderOfEachMethod) {
    // No item takes anything yet, so every item a method reaches is listed.
    EXPECT_FALSE(send(eventby(cim_deepcast)));
    EXPECT_EQ((std::vector<int4_t>{3, 2, 5, 4, 1, 0}), c.offered);
    EXPECT_FALSE(send(eventby(cim_broadcast)));
    EXPECT_EQ((std::vector<int4_t>{0, 1, 2, 3, 4, 5}), c.offered);
    EXPECT_FALSE(send(eventby(cim_rootcast)));
    EXPECT_EQ((std::vector<int4_t>{0}), c.offered);
    EXPECT_FALSE(send(eventby(cim_unicast)));  // no unicast item
    EXPECT_TRUE(c.offered.empty());
    c.setuitem(two);
    c.takes = 2;
    EXPECT_TRUE(send(eventby(cim_unicast)));
    EXPECT_EQ((std::vector<int4_t>{2}), c.offered);
}

TEST_F(ItemTree, TheSinkIsOfferedFirst) {
    // The sink is the item's position as a number. Item 5 takes the event, so the rootcast is
    // never started and the root is not offered it.
    cinevent_t e(cik_message, five.getascard(), cir_direct, cim_rootcast, cindetail_t{});
    c.takes = 5;
    EXPECT_TRUE(send(e));
    EXPECT_EQ((std::vector<int4_t>{5}), c.offered);
    c.takes = 0;
    c.refuses = 5;  // a refusing sink: straight on to the method
    EXPECT_TRUE(send(e));
    EXPECT_EQ((std::vector<int4_t>{0}), c.offered);
}

TEST_F(ItemTree, HandlersRaisingTakenOrNotTaken) {
    // Raising `taken` ends the broadcast as a success, so 3, 4 and 5 are not offered the event.
    // Raising `nottaken` counts as a plain no, and all six are asked.
    c.raisetaken = 2;
    EXPECT_TRUE(send(eventby(cim_broadcast)));
    EXPECT_EQ((std::vector<int4_t>{0, 1, 2}), c.offered);
    c.raisetaken = -1;
    c.raisenottaken = 2;
    EXPECT_FALSE(send(eventby(cim_broadcast)));
    EXPECT_EQ(6u, c.offered.size());
    c.raiseother = 1;
    // Any other error passes out of dispatch to the caller. Item 1 comes before 2 in a broadcast,
    // so it raises first.
    EXPECT_RAISES(err_state, send(eventby(cim_broadcast)));
    // raiseother is still set, yet err_range comes out: the unknown method is refused before item
    // 1 is offered the event.
    EXPECT_RAISES(err_range, send(eventby(cinmethod_t(0x30000))));
}

TEST_F(ItemTree, MulticastListsAndTheCurrentOne) {
    EXPECT_FALSE(send(eventby(cim_multicast)));
    EXPECT_TRUE(c.offered.empty());
    pos_t const list = c.createlist(one, true, 0xFFFFFFFFu);
    EXPECT_EQ(list, c.getmlist());
    EXPECT_EQ(2u, c.getlist(list).size());  // 5 and 4, without 1 itself
    // enlist adds to the end of the current list, so 3 is offered the event after 5 and 4.
    c.enlist(three);
    EXPECT_FALSE(send(eventby(cim_multicast)));
    EXPECT_EQ((std::vector<int4_t>{5, 4, 3}), c.offered);
    EXPECT_TRUE(c.delist(four));
    EXPECT_FALSE(c.delist(four));
    pos_t other = c.createlist();
    EXPECT_TRUE(c.removelist(other));
    // Removing some other list leaves the current one in place.
    EXPECT_EQ(list, c.getmlist());
    pos_t current = list;
    EXPECT_TRUE(c.removelist(current));
    // Once the current list is removed none takes its place, so removelist without an argument has
    // nothing to remove.
    EXPECT_TRUE(c.getmlist().isnil());
    EXPECT_FALSE(c.removelist());
}

TEST_F(ItemTree, SetUnicastItemNeedsAnItem) {
    c.setuitem(two);
    // A position that holds no item raises an error and leaves the earlier unicast item set.
    EXPECT_RAISES(err_position, c.setuitem(pos_t(77, 77)));
    EXPECT_EQ(two, c.getuitem());
    EXPECT_RAISES(err_position, c.setmlist(pos_t(0, 99)));
    pos_t gone = two;
    c.remove(gone);
    // Removing the item also clears it as the unicast item, so no stale position is left behind.
    EXPECT_TRUE(c.getuitem().isnil());
}
