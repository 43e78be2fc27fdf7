// Message queues: order, limits, waits for data and for room, cancellation,
// refused values, copies and many producers and consumers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "adt/handles/adtref.h"
#include "adt/system/adtmqu.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "kvntest.h"
#include "locktest.h"

using namespace kvn;
using locktest::eventually;
using locktest::ms;
using locktest::runner_t;

namespace {

// A queue of 32-bit numbers whose conditions a test can watch.
class numbers_t : public mqueue_t {
public:
    explicit numbers_t(std::uint32_t limit = nolimit) : mqueue_t(tid_int4, strhdl_t::init("numbers", 1, 0)) {
        setlimit(limit);
    }
    bool put(int4_t v, bool nowait = false) { return enqueue(rvalue_t(v), nowait); }
    bool take(int4_t & v, bool nowait = false) { return dequeue(lvalue_t(v), nowait); }
    // Until n threads wait for data / for room.
    bool consumerswait(std::uint32_t n) { return locktest::sleeping(getdatacond(), n); }
    bool producerswait(std::uint32_t n) { return locktest::sleeping(getroomcond(), n); }
};

}  // namespace

TEST(Mqueue, ValuesComeOutInTheOrderTheyWentIn) {
    numbers_t q;
    EXPECT_EQ(154, q.getvt());
    EXPECT_EQ(mqueue_t::nolimit, mqueue_t().getlimit());
    for (int4_t v : {3, 1, 2}) EXPECT_TRUE(q.put(v));
    EXPECT_EQ(3u, q.countitems());
    EXPECT_TRUE(q.awaitdata(true));
    int4_t v = 0;
    for (int4_t want : {3, 1, 2}) {
        EXPECT_TRUE(q.take(v, true));
        EXPECT_EQ(want, v);
    }
    EXPECT_FALSE(q.take(v, true));
    EXPECT_FALSE(q.awaitdata(true));
}

TEST(Mqueue, DrainEmptiesIt) {
    numbers_t q(2);
    EXPECT_TRUE(q.put(1));
    EXPECT_TRUE(q.put(2));
    EXPECT_FALSE(q.awaitroom(true));
    EXPECT_TRUE(q.drain());
    EXPECT_EQ(0u, q.countitems());
    EXPECT_TRUE(q.awaitroom(true));
    int4_t v = 0;
    EXPECT_FALSE(q.take(v, true));
}

TEST(Mqueue, ALimitOfTwoHoldsAThirdProducerUntilAPop) {
    numbers_t q(2);
    EXPECT_TRUE(q.put(1, true));
    EXPECT_TRUE(q.put(2, true));
    EXPECT_FALSE(q.awaitroom(true));
    EXPECT_FALSE(q.put(3, true));
    EXPECT_EQ(2u, q.countitems());
    bool put = false;
    runner_t producer([&] { put = q.put(3); });
    ASSERT_TRUE(producer.start());
    ASSERT_TRUE(q.producerswait(1));
    int4_t v = 0;
    EXPECT_TRUE(q.take(v));
    EXPECT_EQ(1, v);
    producer.join();
    EXPECT_TRUE(put);
    EXPECT_EQ(2u, q.countitems());
}

TEST(Mqueue, ALimitOfZeroRefusesEveryPushUntilCancelled) {
    numbers_t q(0);
    EXPECT_FALSE(q.put(1, true));
    bool put = true;
    runner_t producer([&] { put = q.put(1); });
    ASSERT_TRUE(producer.start());
    ASSERT_TRUE(q.producerswait(1));
    EXPECT_TRUE(q.cancel());
    producer.join();
    EXPECT_FALSE(put);
}

TEST(Mqueue, ARaisedLimitLetsAWaitingProducerGoOn) {
    numbers_t q(1);
    EXPECT_TRUE(q.put(1));
    bool put = false;
    runner_t producer([&] { put = q.put(2); });
    ASSERT_TRUE(producer.start());
    ASSERT_TRUE(q.producerswait(1));
    EXPECT_TRUE(q.setlimit(2));
    producer.join();
    EXPECT_TRUE(put);
    EXPECT_TRUE(q.setlimit(1));
    EXPECT_FALSE(q.put(3, true));
    EXPECT_EQ(2u, q.countitems());
}

TEST(Mqueue, TimedWaitsForDataAndForRoomEndOnTime) {
    numbers_t q(1);
    int4_t v = 0;
    double took = locktest::timed([&] { EXPECT_FALSE(q.dequeue(lvalue_t(v), ms(20))); });
    EXPECT_GE(took, 19.9);
    took = locktest::timed([&] { EXPECT_FALSE(q.awaitdata(ms(5))); });
    EXPECT_GE(took, 4.9);
    EXPECT_TRUE(q.enqueue(rvalue_t(int4_t(7)), ms(20)));
    took = locktest::timed([&] { EXPECT_FALSE(q.enqueue(rvalue_t(int4_t(8)), ms(20))); });
    EXPECT_GE(took, 19.9);
    EXPECT_FALSE(q.awaitroom(ms(1)));
    EXPECT_TRUE(q.dequeue(lvalue_t(v), ms(20)));
    EXPECT_EQ(7, v);
    EXPECT_TRUE(q.awaitroom(ms(1)));
}

TEST(Mqueue, ATimedConsumerGetsAValueThatComesInTime) {
    numbers_t q;
    int4_t v = 0;
    bool got = false;
    runner_t consumer([&] { got = q.dequeue(lvalue_t(v), period_t(20, itv_second)); });
    ASSERT_TRUE(consumer.start());
    ASSERT_TRUE(q.consumerswait(1));
    EXPECT_TRUE(q.put(5));
    consumer.join();
    EXPECT_TRUE(got);
    EXPECT_EQ(5, v);
}

TEST(Mqueue, CancelWakesEveryWaiterAndRefusesEverythingAfter) {
    numbers_t q(0);
    std::atomic<int> yes{0};
    std::vector<std::unique_ptr<runner_t>> waiters;
    for (int i = 0; i < 2; ++i) {
        waiters.push_back(std::make_unique<runner_t>([&] {
            int4_t v = 0;
            if (q.take(v)) ++yes;
        }));
        waiters.push_back(std::make_unique<runner_t>([&] {
            if (q.enqueue(rvalue_t(int4_t(1)), period_t(20, itv_second))) ++yes;
        }));
    }
    for (auto & w : waiters) ASSERT_TRUE(w->start());
    ASSERT_TRUE(q.consumerswait(2));
    ASSERT_TRUE(q.producerswait(2));
    EXPECT_TRUE(q.cancel());
    for (auto & w : waiters) w->join();
    EXPECT_EQ(0, yes.load());
    EXPECT_TRUE(q.iscancelled());
    EXPECT_TRUE(q.cancel());
    int4_t v = 0;
    EXPECT_FALSE(q.put(1, true));
    EXPECT_FALSE(q.take(v, true));
    EXPECT_FALSE(q.awaitdata(false));
    EXPECT_FALSE(q.awaitroom(false));
    EXPECT_FALSE(q.drain());
    EXPECT_FALSE(q.setlimit(5));
    EXPECT_EQ(0u, q.countitems());
}

TEST(Mqueue, AValueOrDestinationOfAnotherTypeIsRefused) {
    numbers_t q;
    EXPECT_TRUE(q.put(1));
    string_t text = strhdl_t::init("text", 1, 0);
    EXPECT_FALSE(q.enqueue(rvalue_t(text), true));
    EXPECT_FALSE(q.enqueue(rvalue_t(text), false));
    EXPECT_EQ(1u, q.countitems());
    word2_t w = 0;
    EXPECT_FALSE(q.dequeue(lvalue_t(w), true));
    EXPECT_EQ(1u, q.countitems());
    int4_t v = 0;
    EXPECT_TRUE(q.take(v, true));
    EXPECT_EQ(1, v);
    mqueue_t untyped;
    EXPECT_FALSE(untyped.enqueue(rvalue_t(v), true));
    EXPECT_FALSE(untyped.dequeue(lvalue_t(v), true));
}

TEST(Mqueue, WorksOnlyOnALibraryThread) {
    numbers_t q;
    EXPECT_TRUE(q.put(1));
    bool put = true, took = true;
    locktest::onplainthread([&] {
        int4_t v = 0;
        put = q.put(2, true);
        took = q.take(v, true);
    });
    EXPECT_FALSE(put);
    EXPECT_FALSE(took);
    EXPECT_EQ(1u, q.countitems());
}

TEST(Mqueue, CopiesKeepElementsNameAndLimitAndComeWithAFreeLock) {
    numbers_t q(5);
    EXPECT_TRUE(q.put(1));
    EXPECT_TRUE(q.put(2));
    mqueue_t copy(q);
    EXPECT_EQ(5u, copy.getlimit());
    EXPECT_TRUE(copy == q);
    EXPECT_EQ(2u, copy.countitems());
    int4_t v = 0;
    EXPECT_TRUE(copy.dequeue(lvalue_t(v), true));
    EXPECT_EQ(1, v);
    EXPECT_EQ(2u, q.countitems());
    mqueue_t other(tid_int4, strhdl_t::init("other", 1, 0));
    EXPECT_TRUE(other.setlimit(9));
    other = q;
    EXPECT_EQ(9u, other.getlimit());
    EXPECT_TRUE(other.getname() == q.getname());
    EXPECT_TRUE(other.awaitdata(true));
    EXPECT_EQ(2u, other.countitems());
    EXPECT_TRUE(mqueue_t::compare(other, mqueue_t()).gt());
}

// A copy made while another thread fills and empties the queue: its
// conditions follow the elements it took, not the queue as it was a moment
// before, so a producer on the copy finds the room it has and a consumer
// the data.
TEST(Mqueue, ACopyMadeWhileTheQueueChangesHasConditionsThatFollowItsElements) {
    numbers_t q(1);
    std::atomic<bool> done{false};
    runner_t other([&] {
        int4_t v = 0;
        while (!done.load()) {
            q.put(1, true);
            q.take(v, true);
        }
    });
    ASSERT_TRUE(other.start());
    std::uint32_t const rounds = kvntest::scaled(100000);
    std::uint32_t stale = 0;
    for (std::uint32_t i = 0; i < rounds && stale == 0; ++i) {
        mqueue_t copy(q);
        std::uint32_t const n = copy.countitems();
        if (copy.awaitdata(true) != (n > 0) || copy.awaitroom(true) != (n < 1)) ++stale;
    }
    done.store(true);
    other.join();
    EXPECT_EQ(0u, stale);
}

// Values of a plain type live in the queue's ring: pushes and pops in a
// pattern that makes the front wrap round the block's end and the block grow
// while it has wrapped, with copies and assignments of the wrapped ring on
// the way, keep the order of a model queue.
TEST(Mqueue, ThePlainRingWrapsAndGrowsInOrder) {
    numbers_t q;
    std::deque<int4_t> model;
    int4_t next = 0;
    std::uint32_t state = 12345;
    auto const step = [&] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % 8;
    };
    for (int round = 0; round < 3000; ++round) {
        // More pushes than pops while the round count is low, then fewer:
        // the ring grows to a few hundred slots and drains again.
        std::uint32_t const pushes = step() + (round < 1500 ? 1 : 0);
        std::uint32_t const pops = step();
        for (std::uint32_t i = 0; i < pushes; ++i) {
            ASSERT_TRUE(q.put(next, true));
            model.push_back(next++);
        }
        for (std::uint32_t i = 0; i < pops && !model.empty(); ++i) {
            int4_t v = -1;
            ASSERT_TRUE(q.take(v, true));
            ASSERT_EQ(model.front(), v) << round;
            model.pop_front();
        }
        ASSERT_EQ(model.size(), q.countitems());
        if (round % 500 == 250) {
            mqueue_t copy(q);
            numbers_t assigned;
            for (int4_t v : {-1, -2, -3}) ASSERT_TRUE(assigned.put(v, true));
            assigned = q;
            for (mqueue_t * other : {&copy, static_cast<mqueue_t *>(&assigned)}) {
                ASSERT_EQ(model.size(), other->countitems());
                for (int4_t want : model) {
                    int4_t v = -1;
                    ASSERT_TRUE(other->dequeue(lvalue_t(v), true));
                    ASSERT_EQ(want, v);
                }
                EXPECT_FALSE(other->awaitdata(true));
            }
        }
    }
    EXPECT_TRUE(q.drain());
    EXPECT_EQ(0u, q.countitems());
    EXPECT_TRUE(q.put(7, true));
    int4_t v = 0;
    EXPECT_TRUE(q.take(v, true));
    EXPECT_EQ(7, v);
}

// A full ring refuses until a pop makes room, and the push that follows
// lands past the block's end, at its start.
TEST(Mqueue, AFullRingRefusesAndWrapsOnceItHasRoom) {
    numbers_t q(3);
    for (int4_t v : {1, 2, 3}) EXPECT_TRUE(q.put(v, true));
    EXPECT_FALSE(q.put(4, true));
    EXPECT_FALSE(q.enqueue(rvalue_t(int4_t(4)), ms(5)));
    EXPECT_FALSE(q.awaitroom(true));
    EXPECT_EQ(3u, q.countitems());
    int4_t v = 0;
    for (int turn = 0; turn < 40; ++turn) {
        EXPECT_TRUE(q.take(v, true));
        EXPECT_EQ(turn + 1, v);
        EXPECT_TRUE(q.awaitroom(true));
        EXPECT_TRUE(q.put(int4_t(turn + 4), true));
        EXPECT_FALSE(q.awaitroom(true));
    }
    EXPECT_TRUE(q.setlimit(4));
    EXPECT_TRUE(q.put(100, true));
    EXPECT_FALSE(q.put(101, true));
}

// A plain value with no data is refused like one of another type; a
// float8_t ring holds eight-byte slots of its own type only; a string_t
// queue keeps its values in the list, refuses the others alike and copies
// them with the queue.
TEST(Mqueue, EachElementTypeTakesOnlyItsOwnValues) {
    numbers_t q;
    EXPECT_TRUE(q.put(5, true));
    EXPECT_FALSE(q.enqueue(rvalue_t(nullptr, tid_int4), true));
    EXPECT_FALSE(q.enqueue(rvalue_t(float8_t(6)), true));
    EXPECT_EQ(1u, q.countitems());

    float8_t f = 0;
    int4_t v = 0;
    mqueue_t reals(tid_float8, string_t());
    for (float8_t x : {0.5, -2.25, 1e300}) EXPECT_TRUE(reals.enqueue(rvalue_t(x), true));
    EXPECT_FALSE(reals.enqueue(rvalue_t(int4_t(1)), true));
    EXPECT_FALSE(reals.dequeue(lvalue_t(v), true));
    for (float8_t want : {0.5, -2.25, 1e300}) {
        EXPECT_TRUE(reals.dequeue(lvalue_t(f), true));
        EXPECT_EQ(want, f);
    }

    mqueue_t texts(tid_string, string_t());
    for (char const * t : {"one", "two"}) EXPECT_TRUE(texts.enqueue(rvalue_t(strhdl_t::init(t, 1, 0)), true));
    EXPECT_FALSE(texts.enqueue(rvalue_t(int4_t(1)), true));
    EXPECT_FALSE(texts.dequeue(lvalue_t(v), true));
    mqueue_t copy(texts);
    for (mqueue_t * each : {&texts, &copy})
        for (char const * want : {"one", "two"}) {
            string_t t;
            EXPECT_TRUE(each->dequeue(lvalue_t(t), true));
            EXPECT_TRUE(t == strhdl_t::init(want, 1, 0));
        }
}

// One producer and one consumer, with a small limit (the ring full and
// empty by turns) and without one (the ring growing while the consumer
// reads it): every value comes out once, in order.
TEST(Mqueue, OneProducerAndOneConsumerThroughTheRing) {
    int const values = int(kvntest::scaled(200000));
    for (std::uint32_t limit : {4u, mqueue_t::nolimit}) {
        numbers_t q(limit);
        int wrong = 0;
        runner_t consumer([&] {
            int4_t v = -1;
            for (int i = 0; i < values; ++i)
                if (!q.take(v) || v != i) ++wrong;
        });
        runner_t producer([&] {
            for (int i = 0; i < values; ++i) q.put(int4_t(i));
        });
        ASSERT_TRUE(consumer.start());
        ASSERT_TRUE(producer.start());
        producer.join();
        consumer.join();
        EXPECT_EQ(0, wrong) << limit;
        EXPECT_EQ(0u, q.countitems());
    }
}

// Producers and consumers at once on a small limit: nothing is lost or
// taken twice, and each producer's values come out in its own order.
TEST(Mqueue, ManyProducersAndConsumers) {
    constexpr int producers = 4, consumers = 4, each = 2000;
    numbers_t q(8);
    std::atomic<int> taken{0};
    std::vector<std::atomic<int>> seen(producers * each);
    std::vector<std::unique_ptr<runner_t>> threads;
    for (int p = 0; p < producers; ++p)
        threads.push_back(std::make_unique<runner_t>([&, p] {
            for (int i = 0; i < each; ++i) EXPECT_TRUE(q.put(int4_t(p * each + i)));
        }));
    for (int c = 0; c < consumers; ++c)
        threads.push_back(std::make_unique<runner_t>([&] {
            std::vector<int> last(producers, -1);
            int4_t v = 0;
            while (taken.fetch_add(1) < producers * each) {
                ASSERT_TRUE(q.take(v));
                ASSERT_GE(v, 0);
                ASSERT_LT(v, producers * each);
                seen[std::size_t(v)].fetch_add(1);
                EXPECT_LT(last[std::size_t(v / each)], v % each);
                last[std::size_t(v / each)] = v % each;
            }
        }));
    for (auto & t : threads) ASSERT_TRUE(t->start());
    for (auto & t : threads) t->join();
    for (auto const & s : seen) EXPECT_EQ(1, s.load());
    EXPECT_EQ(0u, q.countitems());
}

// A cancel that lands while producers and consumers are busy: every one of
// them ends, none is left waiting.
TEST(Mqueue, CancelRacingBusyProducersAndConsumers) {
    for (int round = 0; round < 20; ++round) {
        numbers_t q(2);
        std::atomic<int> moved{0};
        std::vector<std::unique_ptr<runner_t>> threads;
        for (int t = 0; t < 3; ++t) {
            threads.push_back(std::make_unique<runner_t>([&] {
                while (q.put(1)) moved.fetch_add(1);
            }));
            threads.push_back(std::make_unique<runner_t>([&] {
                int4_t v = 0;
                while (q.take(v)) moved.fetch_add(1);
            }));
        }
        for (auto & t : threads) ASSERT_TRUE(t->start());
        ASSERT_TRUE(eventually([&] { return moved.load() > 50; }));
        EXPECT_TRUE(q.cancel());
        for (auto & t : threads) t->join();
        EXPECT_TRUE(q.iscancelled());
    }
}

TEST(Mqueue, ItsDescriptorRow) {
    curator_t const & d = curator_t::lookup(tid_mqueue);
    EXPECT_EQ(tid_queue, d.getbt(0));
    EXPECT_TRUE(d.comparable());
    EXPECT_FALSE(d.serializable());
    numbers_t a;
    mqueue_t b;
    EXPECT_TRUE(d.testelts(sod_increasing, &a, &b).gt());
    EXPECT_TRUE(d.testelts(sod_decreasing, &a, &b).lt());
    packetbuf_t pb;
    EXPECT_FALSE(d.serialize(pb, b, true));
    EXPECT_EQ(0u, pb.getsize());
    EXPECT_RAISES(err_nilread, curator_t::lookup(tid_mqueue_p).makeinstance(true));
}
