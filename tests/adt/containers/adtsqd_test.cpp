// Stacks, queues and deques: the order of pushed ranges, the extract results
// (popoff, dequeueoff, xtractfront, xtractrear), the walks and slot access at
// the ends, and the serialised form, which never holds a circular list.
#include <gtest/gtest.h>

#include <cstdint>

#include "adt/containers/adtsqd.h"
#include "adt/types/adtpkt.h"
#include "bytekit.h"
#include "listkit.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::consistent;
using kvntest::intof;
using kvntest::ints_t;
using kvntest::valuesof;

namespace {

rvalue_t iv(std::int32_t const & v) { return rvalue_t(v); }

// A stack holding the values with the first on top.
kvn::stack_t stackof(ints_t const & fromtop) {
    kvn::stack_t s(tid_int4, 1, 4);
    for (auto it = fromtop.rbegin(); it != fromtop.rend(); ++it) s.push(iv(*it), 0);
    return s;
}

queue_t queueof(ints_t const & values) {
    queue_t q(tid_int4, 1, 4);
    for (std::int32_t v : values) q.enqueue(iv(v), 0);
    return q;
}

deque_t dequeof(ints_t const & values) {
    deque_t d(tid_int4, 1, 4);
    for (std::int32_t v : values) d.addrear(iv(v), 0);
    return d;
}

}  // namespace

TEST(Stack, PushesAndPopsAtTheTop) {
    kvn::stack_t s(tid_int4, 1, 4);
    EXPECT_FALSE(s.getcircular());
    EXPECT_EQ(s.gettop(), s.push(iv(1), 0));
    s.push(2, iv(2), 0);
    s.push();
    EXPECT_EQ(ints_t({0, 2, 2, 1}), valuesof(s));
    static_cast<std::int32_t &>(s.probe(0)) = 5;
    EXPECT_EQ(5, intof(s.inspect(0)));
    pos_t p = s.gettop();
    EXPECT_TRUE(s.descend(p, 2u));
    EXPECT_EQ(2, intof(s.inspect(p, 0)));
    EXPECT_EQ(s.gettail(), s.beneath(p));
    EXPECT_TRUE(s.beneath(s.gettail()).isnil());
    EXPECT_TRUE(s.pop());
    EXPECT_EQ(2u, s.popn(2));
    EXPECT_EQ(ints_t({1}), valuesof(s));
    EXPECT_TRUE(s.beneath(s.gettop()).isnil());
    s.popall();
    EXPECT_FALSE(s.pop());
    EXPECT_TRUE(consistent(s));
}

TEST(Stack, APushedRangeEndsWithItsLastNodeOnTop) {
    kvn::stack_t src = stackof({'a', 'b', 'c'});
    kvn::stack_t s = stackof({'o'});
    pos_t const copyofa = s.push(src, pos_t(), pos_t());
    EXPECT_EQ(ints_t({'c', 'b', 'a', 'o'}), valuesof(s));
    EXPECT_EQ('a', intof(s.inspect(copyofa, 0)));
    EXPECT_TRUE(consistent(s));
    kvn::stack_t one = stackof({'o'});
    one.push(src, src.getnodeat(1), src.getnodeat(1));
    EXPECT_EQ(ints_t({'b', 'o'}), valuesof(one));
    kvn::stack_t empty;
    empty.push(src, pos_t(), pos_t());
    EXPECT_EQ(ints_t({'c', 'b', 'a'}), valuesof(empty));
    EXPECT_TRUE(consistent(empty));
    EXPECT_TRUE(s.push(kvn::stack_t(), pos_t(), pos_t()).isnil());
}

TEST(Stack, PopOffGivesTheDeepestFirst) {
    kvn::stack_t s = stackof({'x', 'y', 'z'});
    kvn::stack_t out;
    EXPECT_TRUE(s.popoff(2, out));
    EXPECT_EQ(ints_t({'y', 'x'}), valuesof(out));
    EXPECT_EQ(ints_t({'z'}), valuesof(s));
    EXPECT_FALSE(s.popoff(0, out));
    EXPECT_TRUE(s.popoff(5, out));
    EXPECT_EQ(ints_t({'z'}), valuesof(out));
    EXPECT_TRUE(s.isempty());
    EXPECT_TRUE(consistent(s));
    EXPECT_TRUE(consistent(out));
}

TEST(Stack, CopiesPopsToAPositionAndJoinsAtTheBottom) {
    kvn::stack_t s = stackof({1, 2, 3, 4});
    kvn::stack_t out;
    EXPECT_TRUE(s.dup(2, out));
    EXPECT_EQ(ints_t({1, 2}), valuesof(out));
    EXPECT_EQ(2u, s.dupex(s.getnodeat(2), out));
    EXPECT_EQ(3u, s.popinc(s.getnodeat(2)));
    EXPECT_EQ(ints_t({4}), valuesof(s));
    s.append(out, pos_t(), pos_t());
    s.prepend(out, out.gettail(), pos_t());
    EXPECT_EQ(ints_t({2, 4, 1, 2}), valuesof(s));
}

TEST(Queue, AddsAtTheRearAndTakesFromTheFront) {
    queue_t q(tid_int4, 1, 4);
    pos_t const first = q.enqueue(iv(1), 0);
    EXPECT_EQ(first, q.getfront());
    pos_t const more = q.enqueue(2, iv(2), 0);
    EXPECT_EQ(q.getnodeat(1), more);
    q.enqueue();
    EXPECT_EQ(ints_t({1, 2, 2, 0}), valuesof(q));
    static_cast<std::int32_t &>(q.probe(0)) = 7;
    EXPECT_EQ(7, intof(q.inspect(0)));
    pos_t p = q.getfront();
    EXPECT_TRUE(q.torear(p, 3u));
    EXPECT_EQ(q.gettail(), p);
    EXPECT_TRUE(q.rearof(p).isnil());
    EXPECT_TRUE(q.dequeue());
    EXPECT_EQ(2u, q.dequeueinc(q.getnodeat(1)));
    EXPECT_EQ(ints_t({0}), valuesof(q));
    queue_t other = queueof({8, 9});
    EXPECT_EQ(q.getnodeat(1), q.append(other, pos_t(), pos_t()));
    EXPECT_EQ(q.getfront(), q.prepend(other, other.gettail(), pos_t()));
    EXPECT_EQ(ints_t({9, 0, 8, 9}), valuesof(q));
    q.dequeueall();
    EXPECT_TRUE(consistent(q));
}

TEST(Queue, DequeueOffKeepsQueueOrder) {
    queue_t q = queueof({'x', 'y', 'z'});
    queue_t out;
    EXPECT_TRUE(q.dequeueoff(2, out));
    EXPECT_EQ(ints_t({'z'}), valuesof(q));
    EXPECT_EQ(ints_t({'x', 'y'}), valuesof(out));
    EXPECT_EQ(0u, q.dequeuen(0));
    EXPECT_TRUE(q.dup(1, out));
    EXPECT_EQ(ints_t({'z'}), valuesof(out));
    EXPECT_TRUE(consistent(out));
}

TEST(Deque, WorksAtBothEnds) {
    deque_t d(tid_int4, 1, 4);
    d.addrear(iv(2), 0);
    EXPECT_EQ(d.getfront(), d.addfront(iv(1), 0));
    pos_t const r = d.addrear(2, iv(3), 0);
    EXPECT_EQ(d.getnodeat(2), r);
    EXPECT_EQ(ints_t({1, 2, 3, 3}), valuesof(d));
    static_cast<std::int32_t &>(d.rprobe(0)) = 4;
    EXPECT_EQ(4, intof(d.rinspect(0)));
    EXPECT_EQ(1, intof(d.finspect(0)));
    pos_t p = d.getrear();
    EXPECT_TRUE(d.tofront(p, 3u));
    EXPECT_EQ(d.getfront(), p);
    EXPECT_TRUE(d.frontof(p).isnil());
    EXPECT_EQ(d.getrear(), d.rearof(p, 3u));
    EXPECT_TRUE(d.delrear());
    EXPECT_TRUE(d.delfront());
    EXPECT_EQ(ints_t({2, 3}), valuesof(d));
    EXPECT_EQ(1u, d.delrearinc(d.getrear()));
    EXPECT_EQ(1u, d.delfrontinc(d.getfront()));
    EXPECT_TRUE(d.isempty());
    EXPECT_TRUE(consistent(d));
    EXPECT_TRUE(d.hastraits(dequeof({1})));
    EXPECT_RAISES(err_traits, d.chkhastraits(deque_t(tid_int4, 2, 4)));
}

TEST(Deque, ExtractsKeepListOrder) {
    deque_t d = dequeof({'p', 'q', 'r'});
    deque_t out;
    EXPECT_TRUE(d.xtractrear(2, out));
    EXPECT_EQ(ints_t({'p'}), valuesof(d));
    EXPECT_EQ(ints_t({'q', 'r'}), valuesof(out));
    deque_t e = dequeof({'p', 'q', 'r'});
    EXPECT_TRUE(e.xtractfront(2, out));
    EXPECT_EQ(ints_t({'r'}), valuesof(e));
    EXPECT_EQ(ints_t({'p', 'q'}), valuesof(out));
    EXPECT_FALSE(e.xtractrear(0, out));
    EXPECT_TRUE(consistent(out));
    deque_t f = dequeof({1, 2, 3, 4});
    EXPECT_TRUE(f.duprear(2, out));
    EXPECT_EQ(ints_t({3, 4}), valuesof(out));
    EXPECT_EQ(1u, f.duprearex(f.getnodeat(2), out));
    EXPECT_EQ(ints_t({4}), valuesof(out));
    EXPECT_EQ(2u, f.dupfrontex(f.getnodeat(2), out));
    EXPECT_TRUE(f.dupfront(3, out));
    EXPECT_EQ(ints_t({1, 2, 3}), valuesof(out));
}

TEST(ListViews, RoundTripAndRefuseACircularList) {
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(stackof({3, 2, 1}).serialize(pb, true));
    kvn::stack_t s;
    std::uint32_t pos = 0;
    ASSERT_TRUE(s.deserialize(pb, pos));
    EXPECT_EQ(ints_t({3, 2, 1}), valuesof(s));
    EXPECT_TRUE(consistent(s));
    // The same form read by a queue and a deque of the right kind of links.
    queue_t q;
    pos = 0;
    ASSERT_TRUE(q.deserialize(pb, pos));
    deque_t d;
    pos = 0;
    EXPECT_FALSE(d.deserialize(pb, pos));
    packetbuf_t ring(bo_big, true);
    ASSERT_TRUE(kvntest::listof<slist_t>({1, 2}, true).serialize(ring, true));
    pos = 0;
    EXPECT_FALSE(s.deserialize(ring, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(ints_t({3, 2, 1}), valuesof(s));
    slist_t l;
    EXPECT_TRUE(l.deserialize(ring, pos));
    packetbuf_t dring(bo_big, true);
    ASSERT_TRUE(kvntest::listof<dlist_t>({1, 2}, true).serialize(dring, true));
    pos = 0;
    EXPECT_FALSE(d.deserialize(dring, pos));
    ASSERT_TRUE(dequeof({5}).serialize(dring, false) == false);
}
