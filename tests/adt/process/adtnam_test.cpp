// Named synchronisation objects: one object per name and class in the
// process, the forwarded operations, nil objects and critical sections.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "adt/handles/adtref.h"
#include "adt/process/adtnam.h"
#include "adt/time/adtdte.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtddt.h"
#include "kvntest.h"
#include "locktest.h"

using namespace kvn;
using locktest::ms;
using locktest::runner_t;

namespace {

// The catalogue keeps every name until the process ends, so each test has
// names of its own, and a repeated run of the suite (--gtest_repeat) gives
// every name the number of its round: no round meets an earlier one's
// objects.
int round = 0;

// With --gtest_repeat, googletest calls this hook before each round with an index that starts at
// 0, so a single run leaves round at 0 and the names plain.
class roundcounter_t : public ::testing::EmptyTestEventListener {
    void OnTestIterationStart(::testing::UnitTest const &, int iteration) override { round = iteration; }
};

// The initialiser runs while the program's globals are set up, so the listener is in place before
// the first round starts. Append takes ownership of the raw pointer; the bool exists only to give
// the lambda a variable to initialise.
bool const counting = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new roundcounter_t);
    return true;
}();

// In round 0 "named.mutex" is used as it is; in round 3 it becomes "named.mutex#3". Within one
// round equal arguments give equal names, which is what lets two objects meet.
string_t nameof(char const * name) {
    // The empty name stays empty: it is the nil object's name.
    std::string const text =
        round == 0 || *name == 0 ? std::string(name) : std::string(name) + "#" + std::to_string(round);
    return strhdl_t::init(text.c_str(), 1, 0);
}

}  // namespace

TEST(Named, TwoMutexesOfOneNameShareOneLock) {
    nmutex_t a(nameof("named.mutex"), mutex_t());
    // b brings a different prototype, but a has already registered the name, so b works on a's
    // mutex and the argument here has no effect.
    nmutex_t b(nameof("named.mutex"), mutex_t(true));
    EXPECT_FALSE(b.iscancelled());
    EXPECT_TRUE(a.trylock());
    // Starts as true so that a lambda that never ran would fail the check below. The attempt needs
    // a second thread because the owning thread can take the same mutex again.
    bool other = true;
    runner_t t([&] { other = b.trylock(); });
    ASSERT_TRUE(t.start());
    t.join();
    EXPECT_FALSE(other);
    // The lock was taken through a and is given back through b, which works because both reach one
    // mutex and the calling thread owns it.
    EXPECT_TRUE(b.unlock());
    EXPECT_EQ(97, a.getvt());
}

// A mutex and a condition use the same name without meeting, while c and d, both conditions, share
// one state: d sees c's settrue and c sees d's setfalse.
TEST(Named, NamesArePerClass) {
    nmutex_t m(nameof("named.perclass"), mutex_t());
    ncond_t c(nameof("named.perclass"), cond_t(false, false));
    ncond_t d(nameof("named.perclass"), cond_t(false, true));
    EXPECT_TRUE(m.trylock());
    EXPECT_TRUE(c.settrue());
    EXPECT_TRUE(d.awaittrue(ms(1)));
    EXPECT_TRUE(d.setfalse());
    EXPECT_FALSE(c.awaittrue(ms(1)));
    EXPECT_TRUE(m.unlock());
}

// The operations return the value from before the change. Traced through both objects the number
// goes 7, 8, 1 (exchange), 2 (test), 5 (offset by 3) and 4, while the calls return 7, 8, 1, 2 and
// 5.
TEST(Named, TheFirstValueRegisteredUnderANameWins) {
    natom_t a(nameof("named.atom"), atom_t(7, nullptr));
    natom_t b(nameof("named.atom"), atom_t(9, nullptr));
    EXPECT_EQ(7u, b.getnumb());
    EXPECT_EQ(7u, a.increment());
    EXPECT_EQ(8u, b.getnumb());
    EXPECT_EQ(8u, b.exchange(std::uint32_t(1)));
    EXPECT_EQ(1u, a.test(1u, 2u));
    EXPECT_EQ(2u, a.offset(3));
    EXPECT_EQ(5u, b.decrement());
    int x = 0;
    // The atom holds an address apart from its number, still null here from the registered
    // prototype. The test call then finds &x as expected, stores null and returns the old &x.
    EXPECT_EQ(nullptr, a.exchange(static_cast<void const *>(&x)));
    EXPECT_EQ(&x, b.test(static_cast<void const *>(&x), nullptr));
    EXPECT_EQ(nullptr, a.getaddr());
}

// Named objects built on several threads at once all share the first one.
TEST(Named, ConstructionFromManyThreadsSharesOneObject) {
    // Eight threads make 500 increments each, so the shared count must reach 4000. If two threads
    // racing to register the name each kept an atom of their own, some increments would be
    // missing.
    constexpr int threads = 8, each = 500;
    std::vector<std::unique_ptr<runner_t>> runners;
    for (int t = 0; t < threads; ++t) {
        runners.push_back(std::make_unique<runner_t>([] {
            for (int i = 0; i < each; ++i) natom_t(nameof("named.counted"), atom_t()).increment();
        }));
        ASSERT_TRUE(runners.back()->start());
    }
    // The total is read only after every runner has ended, otherwise it could still be rising.
    for (auto & r : runners) r->join();
    EXPECT_EQ(std::uint32_t(threads * each), natom_t(nameof("named.counted"), atom_t()).getnumb());
}

TEST(Named, TheForwardedOperationsReachTheSharedObject) {
    // One thread enters the guard twice, once through g and once through a temporary. The entry
    // outlives the temporary because it belongs to the shared guard, so two calls of down succeed
    // and the third has nothing to give back.
    nguard_t g(nameof("named.guard"), guard_t());
    EXPECT_TRUE(g.tryup());
    EXPECT_TRUE(nguard_t(nameof("named.guard"), guard_t()).awaitup(ms(1)));
    EXPECT_TRUE(g.down());
    EXPECT_TRUE(g.down());
    EXPECT_FALSE(g.down());
    EXPECT_TRUE(g.awaitup());
    EXPECT_TRUE(g.cancel());
    EXPECT_TRUE(nguard_t(nameof("named.guard"), guard_t()).iscancelled());

    // The successful awaitopen through the second object closes the gate again, so the next timed
    // awaitopen runs out and both awaitclose calls pass at once.
    ngate_t gate(nameof("named.gate"), gate_t());
    EXPECT_TRUE(gate.setopen());
    EXPECT_TRUE(ngate_t(nameof("named.gate"), gate_t()).awaitopen());
    EXPECT_FALSE(gate.awaitopen(ms(1)));
    EXPECT_TRUE(gate.awaitclose());
    EXPECT_TRUE(gate.awaitclose(ms(1)));
    EXPECT_TRUE(gate.setclose());
    EXPECT_TRUE(gate.pulse());
    EXPECT_TRUE(gate.cancel());
    EXPECT_TRUE(gate.iscancelled());

    ncond_t c(nameof("named.cond"), cond_t());
    EXPECT_TRUE(c.awaitfalse());
    EXPECT_TRUE(c.awaitfalse(ms(1)));
    EXPECT_TRUE(c.pulse());
    EXPECT_TRUE(c.cancel());
    EXPECT_TRUE(c.iscancelled());
    // No time limit is needed here: a cancelled condition returns false instead of blocking.
    EXPECT_FALSE(c.awaittrue());

    // One entry is free at the start. The second object takes it, so s times out until leave(1)
    // puts it back. The default prototype of the second object plays no part.
    nsema_t s(nameof("named.sema"), sema_t(false, 2, 1));
    EXPECT_TRUE(nsema_t(nameof("named.sema"), sema_t()).enter());
    EXPECT_FALSE(s.enter(ms(1)));
    EXPECT_TRUE(s.leave(1));
    EXPECT_TRUE(s.enter());
    EXPECT_TRUE(s.cancel());
    EXPECT_TRUE(s.iscancelled());

    // This barrier opens for a single waiting thread, so the unlimited wait can run on the test's
    // own thread.
    nbarr_t b(nameof("named.barr"), barr_t(false, 1));
    EXPECT_TRUE(nbarr_t(nameof("named.barr"), barr_t()).awaitopen());
    EXPECT_TRUE(b.awaitopen(ms(1)));
    EXPECT_TRUE(b.cancel());
    EXPECT_TRUE(b.iscancelled());

    // waitfor gives true when the time has run out and false when the watch was cancelled, so the
    // same call changes its answer after the cancel.
    nwatch_t w(nameof("named.watch"), watch_t());
    EXPECT_TRUE(w.waitfor(ms(1)));
    EXPECT_TRUE(nwatch_t(nameof("named.watch"), watch_t()).cancel());
    EXPECT_TRUE(w.iscancelled());
    EXPECT_FALSE(w.waitfor(ms(1)));

    nmutex_t m(nameof("named.mutex.cancel"), mutex_t());
    EXPECT_TRUE(m.awaitlock());
    EXPECT_TRUE(m.awaitlock(ms(1)));
    EXPECT_TRUE(m.cancel());
    EXPECT_TRUE(nmutex_t(nameof("named.mutex.cancel"), mutex_t()).iscancelled());
}

// A date wait on a named watch is the shared watch's: it ends at the
// instant, and a cancel through another object of the name ends it too.
TEST(Named, AWatchWaitsForADate) {
    nwatch_t w(nameof("named.watch.date"), watch_t());
    // The earliest date has already passed, so the wait ends at once and counts as reached.
    EXPECT_TRUE(w.waitfor(date_t::getbot()));
    // The target is 20 ms ahead. It goes to waitfor in local form, but the check afterwards
    // compares it with a fresh getnow(true), so both sides are of the same kind.
    date_t const until(date_t::getnow(true), period_t(20, itv_millisec));
    EXPECT_TRUE(w.waitfor(until.aslocal()));
    EXPECT_TRUE(date_t::getnow(true) >= until);

    bool waited = true;
    runner_t sleeper([&] { waited = w.waitfor(date_t::geteot()); });
    ASSERT_TRUE(sleeper.start());
    // The cancel must meet a wait in progress. Without this pause it could come before the runner
    // sleeps, and only the case of an already cancelled watch would be tested.
    ASSERT_TRUE(locktest::eventually([&] { return w.getobjhdl(true)->countsleepers() >= 1; }));
    EXPECT_TRUE(nwatch_t(nameof("named.watch.date"), watch_t()).cancel());
    sleeper.join();
    EXPECT_FALSE(waited);
    // Cancellation outranks the date: the call that gave true at the top of the test now gives
    // false.
    EXPECT_FALSE(w.waitfor(date_t::getbot()));
}

TEST(Named, ADefaultNamedObjectRaisesOnEveryOperation) {
    // Each operation sits in its own lambda, so one raise ends only that call and the loop goes on
    // to the next.
    std::function<void()> const calls[] = {
        [] { natom_t().increment(); },    [] { natom_t().getnumb(); },
        [] { nmutex_t().trylock(); },     [] { nmutex_t().iscancelled(); },
        [] { nguard_t().tryup(); },       [] { ncond_t().settrue(); },
        [] { ngate_t().setopen(); },      [] { nsema_t().leave(1); },
        [] { nbarr_t().awaitopen(); },    [] { nwatch_t().cancel(); },
        [] { nguard_t().iscancelled(); }, [] { nwatch_t().waitfor(date_t::getbot()); },
    };
    for (auto const & call : calls) EXPECT_RAISES(err_nilhdl, call());
}

TEST(Named, EqualityIsByNameOnly) {
    // The empty name makes a equal to the default object although a was given a mutex, and nameof
    // leaves it empty in later rounds too, so the comparison holds under repetition.
    nmutex_t a(nameof(""), mutex_t());
    nmutex_t nil;
    EXPECT_TRUE(a == nil);
    nmutex_t b(nameof("named.b"), mutex_t());
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(nmutex_t::compare(a, b).lt());
    nmutex_t copy(b);
    EXPECT_TRUE(copy == b);
    EXPECT_TRUE(copy.trylock());
    // The lock taken through the copy shows up as an owner on an object built afresh from the
    // name, so copying made no second mutex.
    EXPECT_FALSE(nmutex_t(nameof("named.b"), mutex_t()).getobj().getowner() == nullptr);
    EXPECT_TRUE(b.unlock());
}

// Nested sections of one name on one thread both enter; the guard is free
// again only after both have ended.
TEST(Csect, NestedSectionsOfOneName) {
    // Tries the guard from another thread, since the calling thread would simply enter it once
    // more. If it does get in, it leaves again, so the probe changes nothing.
    auto const takenelsewhere = [] {
        bool taken = false;
        runner_t t([&] {
            nguard_t g(nameof("csect.nested"), guard_t());
            taken = g.tryup();
            if (taken) g.down();
        });
        EXPECT_TRUE(t.start());
        t.join();
        return taken;
    };
    {
        // The depth goes from 1 to 2 with inner and back to 1 when inner ends, so the first probe
        // is still refused. Only after outer ends is it 0.
        csect_t outer(nameof("csect.nested"), false);
        EXPECT_TRUE(outer.islockd());
        {
            csect_t inner(nameof("csect.nested"), false);
            EXPECT_TRUE(bool(inner));
            EXPECT_EQ(2u, inner.getobj().getdepth());
        }
        EXPECT_FALSE(takenelsewhere());
    }
    EXPECT_TRUE(takenelsewhere());
}

TEST(Csect, OnAPlainThreadItEntersNothing) {
    // Both start at values the test must not end with, so a body that never ran would be noticed.
    bool lockd = true;
    std::uint32_t code = 1;
    locktest::onplainthread([&] {
        {
            csect_t quiet(nameof("csect.plain"), true);
            lockd = quiet.islockd();
        }
        // The raise comes from the constructor. With true as second argument the same refusal is
        // silent and shows only in islockd().
        code = kvntest::raisedcode([] { csect_t loud(nameof("csect.plain"), false); });
    });
    EXPECT_FALSE(lockd);
    EXPECT_EQ(std::uint32_t(err_access), code);
    // Neither attempt left a hold behind, so the guard has no owner.
    EXPECT_EQ(nullptr, nguard_t(nameof("csect.plain"), guard_t()).getobj().getowner());
}

// A copy shares the guard but has not entered it: each hold is given back
// once, by the section that took it.
TEST(Csect, ACopyDoesNotGiveBackTheOriginalsHold) {
    csect_t section(nameof("csect.copy"), false);
    {
        csect_t copy(section);
        EXPECT_FALSE(copy.islockd());
        EXPECT_TRUE(copy == section);
        csect_t assigned;
        assigned = section;
        EXPECT_FALSE(assigned.islockd());
    }
    // Had the copy or the assigned section given back a hold on destruction, the depth would now
    // be 0.
    EXPECT_EQ(1u, section.getobj().getdepth());
    csect_t d;
    EXPECT_FALSE(d.islockd());
    EXPECT_TRUE(d.isquiet());
}

TEST(Named, TheirDescriptorRows) {
    struct row_t {
        typeid_t number, base;
    } const rows[] = {
        {tid_natom, tid_atom_p}, {tid_nmutex, tid_mutex_p}, {tid_nguard, tid_guard_p},
        {tid_ncond, tid_cond_p}, {tid_ngate, tid_gate_p},   {tid_nsema, tid_sema_p},
        {tid_nbarr, tid_barr_p}, {tid_nwatch, tid_watch_p}, {tid_csect, tid_nguard},
    };
    for (row_t const & r : rows) {
        curator_t const & d = curator_t::lookup(r.number);
        // The base list holds one entry and then tid_none. The eight named classes lead to their
        // plain object's type, while the section leads to the named guard.
        EXPECT_EQ(r.base, d.getbt(0)) << r.number;
        EXPECT_EQ(tid_none, d.getbt(1)) << r.number;
        EXPECT_TRUE(d.comparable()) << r.number;
        EXPECT_FALSE(d.serializable()) << r.number;
        EXPECT_FALSE(d.memsetable()) << r.number;
        EXPECT_EQ(tid_ref, curator_t::lookup(handlenumof(r.number)).getbt(0)) << r.number;
        EXPECT_RAISES(err_nilread, curator_t::lookup(handlenumof(r.number)).makeinstance(true));
    }
    natom_t a(nameof("named.row"), atom_t()), b(nameof("named.row"), atom_t());
    EXPECT_TRUE(curator_t::lookup(tid_natom).testelts(sod_increasing, &a, &b).eq());
    // The names differ before any round suffix, so x sorts before y in every round.
    csect_t x(nameof("csect.row.a"), true), y(nameof("csect.row.b"), true);
    EXPECT_TRUE(curator_t::lookup(tid_csect).testelts(sod_increasing, &x, &y).lt());
    EXPECT_TRUE(curator_t::lookup(tid_csect).testelts(sod_decreasing, &x, &y).gt());
    EXPECT_EQ(tid_natom, curator_t::lookup(tid_natom).makeinstance(true).getsubt());
    EXPECT_TRUE(curator_t::lookup(tid_csect).gettypename() == strhdl_t::init("csect_t", 1, 0));
}
