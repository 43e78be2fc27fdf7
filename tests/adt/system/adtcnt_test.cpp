// The counter with its own guard.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "adt/system/adtcnt.h"
#include "adt/types/adtpkt.h"
#include "locktest.h"

using namespace kvn;
using locktest::ms;
using locktest::runner_t;

namespace {

// The protected guard, for the tests that hold it from outside.
class opencounter_t : public counter_t {
public:
    using counter_t::counter_t;
    using counter_t::getguard;
};

TEST(Counter, UnlockedFormsAnswerTheValueBefore) {
    counter_t c(10);
    EXPECT_EQ(10u, c.offset(-3, false));
    EXPECT_EQ(7u, c.echo(false));
    EXPECT_EQ(7u, c.test(7, 1, false));
    EXPECT_EQ(1u, c.echo(false));
    EXPECT_EQ(1u, c.test(7, 2, false));
    EXPECT_EQ(1u, c.echo(false));
    EXPECT_EQ(1u, c.exchange(0, false));
    EXPECT_EQ(0u, c.offset(-1, false));
    EXPECT_EQ(0xFFFFFFFFu, c.echo(false));
    EXPECT_EQ(172, c.getvt());
    EXPECT_EQ(0u, counter_t().echo(false));
}

TEST(Counter, LockedFormsDoTheSameUnderTheGuard) {
    counter_t c(10);
    EXPECT_EQ(10u, c.offset(-3, true));
    EXPECT_EQ(7u, c.echo(true));
    EXPECT_EQ(7u, c.test(7, 1, true));
    EXPECT_EQ(1u, c.test(7, 2, true));
    EXPECT_EQ(1u, c.exchange(5, true));
    EXPECT_EQ(5u, c.echo(true));
    // The guard is free again after each.
    EXPECT_TRUE(c.trylock());
    EXPECT_TRUE(c.unlock());
    EXPECT_FALSE(c.unlock());
}

// echo only reads: a constant counter answers both forms, and the locked one
// takes the guard (so it refuses a thread without a thread object) and gives
// it back.
TEST(Counter, ConstantCounterAnswersBothEchoForms) {
    opencounter_t c(6);
    counter_t const & view = c;
    EXPECT_EQ(6u, view.echo(false));
    EXPECT_EQ(6u, view.echo(true));
    EXPECT_EQ(0u, c.getguard().getdepth());
    EXPECT_FALSE(c.getguard().isowner());
    ASSERT_TRUE(c.awaitlock());
    EXPECT_EQ(6u, view.echo(true));
    EXPECT_EQ(1u, c.getguard().getdepth());
    EXPECT_TRUE(c.unlock());
    locktest::onplainthread([&] {
        EXPECT_EQ(0u, view.echo(true));
        EXPECT_EQ(6u, view.echo(false));
    });

    counter_t const & s = counter_t::sample();
    EXPECT_EQ(0u, s.echo(false));
    EXPECT_EQ(0u, s.echo(true));
    EXPECT_FALSE(s.istrashed());
}

// The caller that holds the guard may still use the locked forms.
TEST(Counter, HolderUsesLockedFormsInsideItsOwnHold) {
    counter_t c(1);
    ASSERT_TRUE(c.awaitlock());
    EXPECT_EQ(1u, c.offset(1, true));
    EXPECT_EQ(2u, c.echo(true));
    EXPECT_TRUE(c.unlock());
    EXPECT_FALSE(c.unlock());
}

TEST(Counter, LockedFormCannotTakeAGuardHeldElsewhere) {
    opencounter_t c(4);
    ASSERT_TRUE(c.awaitlock());
    std::uint32_t tried = 99;
    bool trylock = true, timed = true;
    runner_t other([&] {
        trylock = c.trylock();
        timed = c.awaitlock(ms(2));
        tried = c.offset(1, false);  // the unlocked form works in any case
    });
    ASSERT_TRUE(other.start());
    other.join();
    EXPECT_FALSE(trylock);
    EXPECT_FALSE(timed);
    EXPECT_EQ(4u, tried);
    EXPECT_EQ(5u, c.echo(false));
    EXPECT_TRUE(c.getguard().isowner());
    EXPECT_TRUE(c.unlock());
}

TEST(Counter, TrashedCounterRefusesLockedForms) {
    counter_t c(8);
    EXPECT_FALSE(c.istrashed());
    EXPECT_TRUE(c.trash());
    EXPECT_TRUE(c.istrashed());
    EXPECT_TRUE(c.trash());
    EXPECT_EQ(0u, c.offset(1, true));
    EXPECT_EQ(0u, c.echo(true));
    EXPECT_EQ(0u, c.exchange(3, true));
    EXPECT_EQ(0u, c.test(8, 3, true));
    EXPECT_EQ(8u, c.echo(false));
    EXPECT_EQ(8u, c.offset(1, false));
    EXPECT_EQ(9u, c.echo(false));
    EXPECT_FALSE(c.awaitlock());
    EXPECT_FALSE(c.trylock());
}

TEST(Counter, LockedFormsRefuseAThreadWithoutThreadObject) {
    counter_t c(3);
    locktest::onplainthread([&] {
        EXPECT_EQ(0u, c.offset(1, true));
        EXPECT_EQ(0u, c.echo(true));
        EXPECT_FALSE(c.trylock());
        EXPECT_FALSE(c.trash());
        EXPECT_EQ(3u, c.offset(1, false));
    });
    EXPECT_EQ(4u, c.echo(false));
    EXPECT_FALSE(c.istrashed());
}

// Trash waits for the holder: only a holder can cancel the guard.
TEST(Counter, TrashWaitsForTheHolderThenCancels) {
    opencounter_t c(1);
    ASSERT_TRUE(c.awaitlock());
    bool trashed = false;
    runner_t other([&] { trashed = c.trash(); });
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(locktest::sleeping(c.getguard(), 1));
    EXPECT_FALSE(c.istrashed());
    EXPECT_TRUE(c.unlock());
    other.join();
    EXPECT_TRUE(trashed);
    EXPECT_TRUE(c.istrashed());
}

TEST(Counter, LockedOffsetsFromManyThreadsAllCount) {
    counter_t c;
    std::vector<std::unique_ptr<runner_t>> threads;
    for (int i = 0; i < 4; ++i) {
        threads.push_back(std::make_unique<runner_t>([&] {
            for (int n = 0; n < 3000; ++n) c.offset(1, true);
        }));
        ASSERT_TRUE(threads.back()->start());
    }
    for (auto & t : threads) t->join();
    EXPECT_EQ(12000u, c.echo(true));
}

// The thread whose locked decrement takes the count to zero ends the
// counter at once, as the last user of a counted object does; the threads
// before must be done with the guard once they have let it go.
TEST(Counter, LastLockedDecrementMayEndItAtOnce) {
    auto const touched = locktest::ended<counter_t>(
        4, 3000, [](void * at) { new (at) counter_t(4); },
        [](counter_t & c, int, std::atomic<std::uint32_t> &) { return c.offset(-1, true) == 1; });
    EXPECT_EQ(0u, touched);
}

// A read-modify-write made of several operations holds the guard around all
// of them; no other thread's change falls between.
TEST(Counter, HeldGuardMakesCompoundChangesAtomic) {
    counter_t c;
    std::vector<std::unique_ptr<runner_t>> threads;
    for (int i = 0; i < 3; ++i) {
        threads.push_back(std::make_unique<runner_t>([&] {
            for (int n = 0; n < 2000; ++n) {
                ASSERT_TRUE(c.awaitlock());
                std::uint32_t const v = c.echo(true);
                c.exchange(v + 1, true);
                ASSERT_TRUE(c.unlock());
            }
        }));
        ASSERT_TRUE(threads.back()->start());
    }
    for (auto & t : threads) t->join();
    EXPECT_EQ(6000u, c.echo(false));
}

TEST(Counter, ComparesValues) {
    struct row_t {
        std::uint32_t a, b;
        cmp_t want;
    } const rows[] = {{1, 2, cmp_lt}, {2, 2, cmp_eq}, {0xFFFFFFFFu, 2, cmp_gt}};
    for (auto const & r : rows) {
        counter_t const a(r.a), b(r.b);
        EXPECT_EQ(r.want, counter_t::compare(a, b).getcmp());
        EXPECT_EQ(r.want == cmp_lt, a < b);
        EXPECT_EQ(r.want == cmp_eq, a == b);
        EXPECT_EQ(r.want == cmp_gt, a > b);
        EXPECT_EQ(r.want != cmp_gt, a <= b);
        EXPECT_EQ(r.want != cmp_lt, a >= b);
        EXPECT_EQ(r.want != cmp_eq, a != b);
    }
}

// A copy takes the value and the trashed state, but never a hold: the
// source's holder would never give the copy back.
TEST(Counter, CopyTakesValueAndTrashButNoHold) {
    opencounter_t held(6);
    ASSERT_TRUE(held.awaitlock());
    bool took = false;
    std::uint32_t seen = 0;
    runner_t other([&] {
        counter_t copy(held);
        took = copy.trylock() && copy.unlock();
        seen = copy.echo(true);
    });
    ASSERT_TRUE(other.start());
    other.join();
    EXPECT_TRUE(took);
    EXPECT_EQ(6u, seen);
    EXPECT_TRUE(held.unlock());

    counter_t trashed(2);
    ASSERT_TRUE(trashed.trash());
    counter_t copy(trashed);
    EXPECT_TRUE(copy.istrashed());
    EXPECT_EQ(0u, copy.offset(1, true));
    EXPECT_EQ(2u, copy.echo(false));

    counter_t assigned(9);
    assigned = trashed;
    EXPECT_TRUE(assigned.istrashed());
    EXPECT_EQ(2u, assigned.echo(false));
    assigned = counter_t(5);
    EXPECT_FALSE(assigned.istrashed());
    EXPECT_EQ(5u, assigned.echo(true));
}

TEST(Counter, SerialisedFormIsTheValueAsAWord) {
    counter_t const c(0x01020304u);
    packetbuf_t pb;
    EXPECT_FALSE(c.serialize(pb, false));
    EXPECT_EQ(0u, pb.getsize());
    ASSERT_TRUE(c.serialize(pb, true));
    ASSERT_EQ(4u, pb.getsize());

    counter_t back(77);
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(4u, pos);
    EXPECT_EQ(0x01020304u, back.echo(false));

    // Too few bytes left: nothing changes.
    EXPECT_FALSE(back.deserialize(pb, pos));
    EXPECT_EQ(4u, pos);
    EXPECT_EQ(0x01020304u, back.echo(false));
}

}  // namespace
