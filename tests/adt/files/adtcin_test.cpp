// Console input events, the console signal queue and the control handler.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <thread>
#include <vector>

#include "adt/files/adtcin.h"
#include "adt/system/adtsyc.h"
#include "adt/time/adtdte.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtpkt.h"
#include "support/faultkit.h"
#include "support/kvntest.h"
#include "support/kvnthread.h"
#include "support/locktest.h"

using namespace kvn;

namespace {

// The braces zero the words before word 0 is set, so two details made from the same number compare
// equal as a whole.
cindetail_t detailof(std::uint32_t w0) {
    cindetail_t d{};
    d.words[0] = w0;
    return d;
}

// The number goes into both the event's what and word 0 of its detail. The queue tests tell events
// apart by the what alone, so the numbers they post start at 1 or stand clear of the default 0.
cinevent_t msgevent(std::uint32_t n) {
    cinevent_t e(cik_message, detailof(n));
    e.setwhat(n);
    return e;
}

// A limit for waits that are expected to end early. A passing test does not sit it out; a lost
// wake-up shows as a receive that fails after 30 seconds.
period_t const longwait(30, itv_second);

}  // namespace

// ---- events ----------------------------------------------------------------

TEST(ConsoleEvent, DefaultEvent) {
    // Reading the clock on both sides of the construction bounds the event's stamp without
    // demanding an exact moment.
    double const before = cinevent_t::getnow();
    cinevent_t e;
    double const after = cinevent_t::getnow();
    EXPECT_EQ(0u, e.getsink());
    EXPECT_EQ(cinevent_t::nosink, e.getsender());
    EXPECT_EQ(0u, e.getwhat());
    EXPECT_EQ(0x10100u, e.getflags());
    EXPECT_EQ(0u, e.getkind());
    EXPECT_EQ(0x100u, e.getsource());
    EXPECT_EQ(std::uint32_t(cim_rootcast), e.getmethod());
    EXPECT_EQ(0u, e.getroute());
    EXPECT_TRUE(e.getdetail() == cindetail_t{});
    // Both start at 7 so that a getwhere that wrote nothing could not pass for one that read the
    // zeros.
    std::int32_t x = 7, y = 7;
    e.getwhere(x, y);
    EXPECT_EQ(0, x);
    EXPECT_EQ(0, y);
    EXPECT_LE(before, e.getwhen());
    EXPECT_LE(e.getwhen(), after);
    // The size is pinned because GapsInTheRecordDoNotMatter copies the event as a raw image of 80
    // bytes.
    EXPECT_EQ(80u, sizeof(cinevent_t));
    EXPECT_EQ(tid_cinevent, cinevent_t::getdt());
}

// An event's moment is the Julian day number of the date class's UTC time,
// so an event stamp and a date compare directly.
TEST(ConsoleEvent, StampIsTheDayNumberOfTheCurrentUtcDate) {
    double const before = date_t::getnow(true).getjdno();
    double const stamp = cinevent_t::getnow();
    double const after = date_t::getnow(true).getjdno();
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    date_t when(0u);
    when.setjdno(stamp);
    when.setutcbias();
    // The unit is days, so 1.0 / 1440 allows one minute between the stamp and the second clock
    // reading.
    EXPECT_LE(std::fabs(when.subasdays(date_t::getnow(true))), 1.0 / 1440);
    cinevent_t e;
    e.setwhen(date_t(date_t::getnow(true), -2.5 / 86400).getjdno());
    // A day number near 2.46 million days holds time to about 0.05 ms, so
    // the whole milliseconds counted may fall one short of 2500.
    EXPECT_GE(e.getmillisec(), 2499u);
    EXPECT_LT(e.getmillisec(), 60000u);
}

// An event built from a kind and a detail has no sink, whereas a default event has sink 0. Its
// flags are the default 0x10100 with the kind added: cik_key contributes 2, which gives 0x10102.
TEST(ConsoleEvent, ConstructorsSetSinkSenderAndFlags) {
    cinevent_t k(cik_key, detailof(65));
    EXPECT_EQ(cinevent_t::nosink, k.getsink());
    EXPECT_EQ(cinevent_t::nosink, k.getsender());
    EXPECT_EQ(0x10102u, k.getflags());
    EXPECT_EQ(65u, k.getdetail().words[0]);

    cinevent_t m(cik_mouse, 0x1234, cir_position, cim_broadcast, detailof(3));
    EXPECT_EQ(0x1234u, m.getsink());
    EXPECT_EQ(cinevent_t::nosink, m.getsender());
    EXPECT_EQ(std::uint32_t(cik_mouse), m.getkind());
    EXPECT_EQ(0x100u, m.getsource());
    EXPECT_EQ(std::uint32_t(cim_broadcast), m.getmethod());
    EXPECT_EQ(std::uint32_t(cir_position), m.getroute());
    EXPECT_EQ(3u, m.getdetail().words[0]);
}

TEST(ConsoleEvent, WhereKeepsSignedHalves) {
    cinevent_t e;
    e.setwhere(-1, 5);
    std::int32_t x = 0, y = 0;
    e.getwhere(x, y);
    EXPECT_EQ(-1, x);
    EXPECT_EQ(5, y);
    // The lowest 32-bit value is spelled as a subtraction because the literal 0x80000000 is
    // unsigned, and so would be its negation. The two extremes together show that neither half
    // spills into the other.
    e.setwhere(0x7FFFFFFF, -0x7FFFFFFF - 1);
    e.getwhere(x, y);
    EXPECT_EQ(0x7FFFFFFF, x);
    EXPECT_EQ(-0x7FFFFFFF - 1, y);
}

TEST(ConsoleEvent, FieldSettersReplaceOnlyTheirBits) {
    cinevent_t e;
    e.setkind(cik_resize);
    e.setsource(cis_posttail);
    e.setmethod(cim_deepcast);
    e.setroute(cir_zorder);
    // Each field has a byte of its own, from the top: route 01, method 04, source 04, kind 08.
    // Replacing the kind turns the last byte from 08 into 01, and replacing the source then turns
    // 04 into 08. A setter that only added bits would leave 09 and 0C there.
    EXPECT_EQ(0x01040408u, e.getflags());
    e.setkind(cik_signal);
    EXPECT_EQ(0x01040401u, e.getflags());
    e.setsource(cis_sendsync);
    EXPECT_EQ(0x01040801u, e.getflags());

    e.setsink(9);
    e.setsender(11);
    e.setwhat(4);
    e.getdetailref().words[7] = 77;
    EXPECT_EQ(77u, e.getdetail().getword(7));
    // A reset brings back the default sink, what, flags and detail but keeps the sender, so an
    // event that is used again still names who sends it. The sink goes back to 0, not to nosink.
    e.reset();
    EXPECT_EQ(0u, e.getsink());
    EXPECT_EQ(11u, e.getsender());
    EXPECT_EQ(0u, e.getwhat());
    EXPECT_EQ(0x10100u, e.getflags());
    EXPECT_EQ(0u, e.getdetail().words[7]);
}

TEST(ConsoleEvent, KeyDetail) {
    cinkey_t const key{'a', 0x41, 7, 2, 0x1E, 1, 16};
    cindetail_t d{};
    // Word 7 lies outside what a key uses. The mark set here must survive setkey, so a caller that
    // wants that word clear has to clear it itself.
    d.words[7] = 99;
    d.setkey(key);
    cinkey_t const back = d.getkey();
    // This compares raw bytes, so any padding inside cinkey_t would take part in the result.
    EXPECT_EQ(0, std::memcmp(&key, &back, sizeof key));
    EXPECT_EQ(0x1Eu, d.words[4]);
    EXPECT_EQ(99u, d.words[7]);
}

// Sink, what, when, where and flags decide, in that order.
TEST(ConsoleEvent, ComparisonOrder) {
    // A fixed moment lets the cases go earlier by an exact amount; with the construction time,
    // 2460000.4 would have no known order against it. Of the cases below, a where of -1 sorts
    // above 0, so that field is not ordered as a signed number.
    cinevent_t base;
    base.setwhen(2460000.5);
    struct {
        void (*change)(cinevent_t &);
        cmp_t expected;
    } const cases[] = {
        {[](cinevent_t & e) { e.setsink(1); }, cmp_gt},
        {[](cinevent_t & e) { e.setwhat(1); }, cmp_gt},
        {[](cinevent_t & e) { e.setwhen(2460000.4); }, cmp_lt},
        {[](cinevent_t & e) { e.setwhere(1, 0); }, cmp_gt},
        {[](cinevent_t & e) { e.setwhere(-1, 0); }, cmp_gt},
        {[](cinevent_t & e) { e.setkind(cik_key); }, cmp_gt},
        {[](cinevent_t & e) {
             // The sink alone would give greater and the earlier moment less. The expected result
             // is greater, because the sink is looked at first.
             e.setsink(1);
             e.setwhen(2460000.4);
         },
         cmp_gt},
        {[](cinevent_t & e) { e.setsender(5); }, cmp_eq},
        {[](cinevent_t & e) { e.setdetail(detailof(5)); }, cmp_eq},
    };
    // All four forms of comparison must agree. Sender and detail count for nothing in them, so
    // events that compare equal can still differ there, and a test that cares about those two has
    // to check them separately.
    for (auto const & c : cases) {
        cinevent_t other(base);
        c.change(other);
        EXPECT_EQ(c.expected, other.comparewith(base).getcmp());
        EXPECT_EQ(c.expected, cinevent_t::compare(other, base).getcmp());
        EXPECT_EQ(c.expected == cmp_eq, other == base);
        EXPECT_EQ(c.expected != cmp_eq, other != base);
    }
}

// The gaps of the record image carry nothing.
TEST(ConsoleEvent, GapsInTheRecordDoNotMatter) {
    // The fields take 8 + 8 + 4 + 8 + 4 + 8 + 32 = 72 bytes. A gap of 4 bytes after each of the
    // two 4-byte fields, at offsets 20 and 36, makes 80. Filling the gaps with junk shows that
    // equality goes by fields; a memcmp of the whole record would fail here.
    cinevent_t e(cik_key, 5, cir_direct, cim_unicast, detailof(9));
    unsigned char image[80];
    std::memcpy(image, &e, sizeof image);
    std::memset(image + 20, 0xAB, 4);
    std::memset(image + 36, 0xCD, 4);
    cinevent_t copy;
    std::memcpy(&copy, image, sizeof image);
    EXPECT_TRUE(copy == e);
    EXPECT_EQ(e.getflags(), copy.getflags());
}

TEST(ConsoleEvent, MillisecondsSinceTheEvent) {
    cinevent_t e;
    // A day in the future. The result is unsigned, so a negative difference has to come out as 0
    // instead of wrapping to a huge count.
    e.setwhen(cinevent_t::getnow() + 1.0);
    EXPECT_EQ(0u, e.getmillisec());
    e.setwhen(cinevent_t::getnow() - 2.5 / 86400.0);
    std::uint64_t ms = e.getmillisec();
    EXPECT_GE(ms, 2499u);
    EXPECT_LT(ms, 60000u);
}

TEST(ConsoleEvent, SerialisesEveryField) {
    cindetail_t d{};
    // Each word gets a different value made of different bytes, so words out of order or bytes
    // swapped within one would show.
    for (std::uint32_t i = 0; i < 8; ++i) d.words[i] = 0x01020300u + i;
    cinevent_t e(cik_mouse, 0x1122334455667788ull, cir_position, cim_multicast, d);
    e.setwhat(4);
    e.setwhere(-3, 9);
    e.setsender(77);
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(e.serialize(pb, true));
    // The serialised form is packed: it has the 72 bytes of the fields and none of the gaps of the
    // record in memory.
    EXPECT_EQ(8u + 8 + 4 + 8 + 4 + 8 + 32, pb.getsize());
    cinevent_t back;
    std::uint32_t pos = 0;
    ASSERT_TRUE(back.deserialize(pb, pos));
    EXPECT_EQ(pb.getsize(), pos);
    EXPECT_EQ(e, back);
    // Equality ignores the sender and the detail, so the line above says nothing about them and
    // they are checked on their own.
    EXPECT_EQ(77u, back.getsender());
    EXPECT_EQ(d, back.getdetail());
    std::int32_t x = 0, y = 0;
    back.getwhere(x, y);
    EXPECT_EQ(-3, x);
    EXPECT_EQ(9, y);
}

TEST(ConsoleEvent, TruncatedReadLeavesTheEvent) {
    cinevent_t e(cik_key, detailof(65));
    packetbuf_t pb(bo_big, true);
    ASSERT_TRUE(e.serialize(pb, true));
    // Losing one byte cuts into the last field, after nearly all the others could have been read.
    // The read must still leave both the target and the position as they were, which means that
    // nothing may be stored before everything has been read.
    packetbuf_t cut(pb, 0, pb.getsize() - 1);
    cinevent_t target = msgevent(9);
    std::uint32_t pos = 0;
    EXPECT_FALSE(target.deserialize(cut, pos));
    EXPECT_EQ(0u, pos);
    EXPECT_EQ(9u, target.getwhat());
    EXPECT_EQ(cik_message, target.getkind());
    EXPECT_FALSE(e.serialize(pb, false));
}

// ---- the signal queue ----------------------------------------------------------

namespace {

// The tests work on the one queue that getqueue hands out, the same one the control handler's
// signals reach. Clearing it on both sides keeps events left by one test from shifting the counts
// and the order seen by the next.
class ConsoleQueue : public testing::Test {
protected:
    void SetUp() override { q.clear(); }
    void TearDown() override { q.clear(); }
    cinqueue_t & q = cinqueue_t::getqueue();
};

}  // namespace

TEST_F(ConsoleQueue, OldestFirst) {
    for (std::uint32_t i = 1; i <= 3; ++i) ASSERT_TRUE(q.post(msgevent(i)));
    EXPECT_EQ(3u, q.getcount());
    for (std::uint32_t i = 1; i <= 3; ++i) {
        cinevent_t e;
        ASSERT_TRUE(q.receive(e));
        EXPECT_EQ(i, e.getwhat());
    }
    EXPECT_EQ(0u, q.getcount());
}

TEST_F(ConsoleQueue, EmptyReceiveLeavesTheEvent) {
    // The 42 is a mark: a receive that fails must not touch the caller's event, whether it was
    // asked without a limit, with an empty or negative one, or with one that runs out.
    cinevent_t e = msgevent(42);
    EXPECT_FALSE(q.receive(e));
    EXPECT_EQ(42u, e.getwhat());
    EXPECT_FALSE(q.receive(e, period_t()));
    EXPECT_FALSE(q.receive(e, period_t(-1, itv_second)));
    EXPECT_FALSE(q.receive(e, period_t(3, itv_millisec)));
    EXPECT_EQ(42u, e.getwhat());
}

// The queue holds 101 events. The 102nd post first drops events 1 to 50, which leaves 51, and then
// adds its own, which makes 52. The oldest left is therefore 51 and the newest 102.
TEST_F(ConsoleQueue, FullQueueDropsTheFiftyOldest) {
    for (std::uint32_t i = 1; i <= 101; ++i) ASSERT_TRUE(q.post(msgevent(i)));
    EXPECT_EQ(101u, q.getcount());
    ASSERT_TRUE(q.post(msgevent(102)));
    EXPECT_EQ(52u, q.getcount());
    cinevent_t e;
    ASSERT_TRUE(q.receive(e));
    EXPECT_EQ(51u, e.getwhat());
    std::uint32_t last = 0;
    while (q.receive(e)) last = e.getwhat();
    EXPECT_EQ(102u, last);
}

// The two signals are the oldest events and would go first. They are passed over, and fifty others
// go in their place: messages 3 to 52. The count is again 101 - 50 + 1 = 52, and the first message
// after the signals is 53.
TEST_F(ConsoleQueue, FullQueueKeepsSignalsThatEndTheProgram) {
    cindetail_t close{};
    close.words[0] = cig_close;
    cindetail_t shut{};
    shut.words[0] = cig_shutdown;
    ASSERT_TRUE(q.post(cinevent_t(cik_signal, close)));
    ASSERT_TRUE(q.post(cinevent_t(cik_signal, shut)));
    for (std::uint32_t i = 3; i <= 101; ++i) ASSERT_TRUE(q.post(msgevent(i)));
    ASSERT_TRUE(q.post(msgevent(102)));
    EXPECT_EQ(52u, q.getcount());
    cinevent_t e;
    ASSERT_TRUE(q.receive(e));
    EXPECT_EQ(cik_signal, e.getkind());
    EXPECT_EQ(std::uint32_t(cig_close), e.getdetail().words[0]);
    ASSERT_TRUE(q.receive(e));
    EXPECT_EQ(std::uint32_t(cig_shutdown), e.getdetail().words[0]);
    ASSERT_TRUE(q.receive(e));
    EXPECT_EQ(53u, e.getwhat());
}

// Every event here is of the kind that a full queue prefers to keep, so keeping them all would let
// it grow without end. The limit has to win over that preference. Only a range is checked, since
// how many copies remain is not the point.
TEST_F(ConsoleQueue, AFloodOfOneSignalStaysBounded) {
    cindetail_t close{};
    close.words[0] = cig_close;
    for (std::uint32_t i = 0; i < 300; ++i) ASSERT_TRUE(q.post(cinevent_t(cik_signal, close)));
    EXPECT_LE(q.getcount(), 101u);
    EXPECT_GE(q.getcount(), 1u);
}

TEST_F(ConsoleQueue, WaitEndsWhenAnotherThreadPosts) {
    std::thread poster([this] { q.post(msgevent(7)); });
    cinevent_t e;
    // The post may come before the wait begins or during it, and both must succeed. The check is
    // an EXPECT so that the join below is still reached: destroying a thread that was not joined
    // would end the program.
    EXPECT_TRUE(q.receive(e, longwait));
    EXPECT_EQ(7u, e.getwhat());
    poster.join();
}

// A wait the system refuses ends the receive at once, with one last look:
// it does not spin out its limit asking again and again.
TEST_F(ConsoleQueue, AWaitTheSystemRefusesEndsTheReceive) {
    cinevent_t e = msgevent(42);
    {
        // The refusal lasts as long as this object, so the inner braces put the call back to
        // normal before the test goes on. A single call shows that the receive gave up at the
        // first error and did not retry for 30 seconds.
        kvntest::syscallfault_t const refuse("ppoll", EBADF);
        EXPECT_FALSE(q.receive(e, longwait));
        EXPECT_EQ(1u, refuse.calls());
    }
    EXPECT_EQ(42u, e.getwhat());
}

// Two waiters and two posts: each waiter gets one, even when one receive
// takes both wake-ups.
TEST_F(ConsoleQueue, EveryWaiterIsServed) {
    // Each waiter writes a slot of its own, and the slots are read after the joins, so they need
    // no lock. Which waiter gets which event is open: a sum of 3 with neither slot 0 leaves 1 and
    // 2 in either order.
    std::vector<std::uint32_t> got(2, 0);
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([this, &got, i] {
            cinevent_t e;
            if (q.receive(e, longwait)) got[i] = e.getwhat();
        });
    q.post(msgevent(1));
    q.post(msgevent(2));
    for (auto & t : waiters) t.join();
    EXPECT_EQ(3u, got[0] + got[1]);
    EXPECT_NE(0u, got[0]);
    EXPECT_NE(0u, got[1]);
}

// ---- the control handler ---------------------------------------------------------

namespace {

// Installs the handler for one test and leaves the signals as it found them:
// at their defaults, or with the library's handler when it was installed.
class ConsoleSignal : public ConsoleQueue {
protected:
    void SetUp() override {
        ConsoleQueue::SetUp();
        // The state has to be noted before the detach, which changes it. Detaching first makes the
        // attach a real installation even when the handler was already in place.
        wasattached_ = isctrlhandlerattached();
        ASSERT_TRUE(detachctrlhandler());
        ASSERT_TRUE(attachctrlhandler());
    }
    // The handler goes back to its earlier state first and the queue is cleared last, so events
    // from signals of this test do not reach the next one.
    void TearDown() override {
        detachctrlhandler();
        if (wasattached_) attachctrlhandler();
        ConsoleQueue::TearDown();
    }
    bool wasattached_ = false;
};

}  // namespace

TEST_F(ConsoleSignal, SignalsBecomeEventsInOrder) {
    struct {
        int number;
        std::uint32_t code;
    } const cases[] = {{SIGHUP, cig_close}, {SIGINT, cig_interrupt}, {SIGTERM, cig_shutdown}};
    // All three are raised before the first receive, so the order comes from the queue and not
    // from the pace of the reader. Word 0 of the detail carries the library's code and word 1 the
    // number of the signal.
    for (auto const & c : cases) ASSERT_EQ(0, std::raise(c.number));
    for (auto const & c : cases) {
        SCOPED_TRACE(c.number);
        cinevent_t e;
        ASSERT_TRUE(q.receive(e, longwait));
        EXPECT_EQ(std::uint32_t(cik_signal), e.getkind());
        EXPECT_EQ(0x100u, e.getsource());
        EXPECT_EQ(cinevent_t::nosink, e.getsink());
        EXPECT_EQ(c.code, e.getdetail().words[0]);
        EXPECT_EQ(std::uint32_t(c.number), e.getdetail().words[1]);
    }
    cinevent_t none;
    EXPECT_FALSE(q.receive(none));
}

TEST_F(ConsoleSignal, SignalsQueueBehindPostedEvents) {
    ASSERT_TRUE(q.post(msgevent(5)));
    ASSERT_EQ(0, std::raise(SIGINT));
    cinevent_t e;
    ASSERT_TRUE(q.receive(e, longwait));
    EXPECT_EQ(5u, e.getwhat());
    ASSERT_TRUE(q.receive(e, longwait));
    EXPECT_EQ(std::uint32_t(cik_signal), e.getkind());
    EXPECT_EQ(std::uint32_t(cig_interrupt), e.getdetail().words[0]);
}

// The signals become events when the queue is asked for its count, so the limit must hold for
// events made there as well as for posted ones.
TEST_F(ConsoleSignal, ABurstKeepsTheLimit) {
    for (int i = 0; i < 300; ++i) ASSERT_EQ(0, std::raise(SIGTERM));
    std::uint32_t n = q.getcount();
    EXPECT_GT(n, 50u);
    EXPECT_LE(n, 101u);
}

// Installing twice installs once: removing it then gives back the
// dispositions found before, not the library's own handler.
TEST_F(ConsoleSignal, SecondInstallChangesNothing) {
    int const numbers[] = {SIGINT, SIGTERM, SIGHUP};
    ASSERT_TRUE(detachctrlhandler());
    std::vector<void (*)(int)> found;
    for (int number : numbers) {
        // std::signal reports a disposition only by replacing it, so each one is set to the
        // default to read it and put back at once. The fixture's handler was detached above, so
        // these are the dispositions from before an installation.
        found.push_back(std::signal(number, SIG_DFL));
        std::signal(number, found.back());
    }
    ASSERT_TRUE(attachctrlhandler());
    EXPECT_TRUE(isctrlhandlerattached());
    // If this second call saved the current dispositions again, it would save the library's own
    // handler, and the detach below would then put that back.
    EXPECT_TRUE(attachctrlhandler());
    EXPECT_TRUE(detachctrlhandler());
    EXPECT_FALSE(isctrlhandlerattached());
    for (std::size_t i = 0; i < 3; ++i) {
        // One call both reads what the detach left in place and sets the earlier disposition
        // again, so a failed check does not leave a wrong handler behind.
        auto now = std::signal(numbers[i], found[i]);
        EXPECT_EQ(found[i], now) << numbers[i];
    }
    // Detaching when nothing is installed counts as success; the fixture's SetUp and TearDown
    // depend on being able to do so.
    EXPECT_TRUE(detachctrlhandler());
}

// ---- races between threads ---------------------------------------------------------

namespace {

// A bound no honest wait comes near; a receive that takes it has slept
// beside a waiting event.
period_t const stuck(5, itv_second);

// One way for an event to arrive, and what the waiter must then find. The functions are plain
// pointers, so their lambdas capture nothing and get the queue as a parameter.
struct arrival_t {
    char const * name;
    void (*arrive)(cinqueue_t &);
    std::uint32_t kind;
    std::uint32_t word;  // what, for a posted event; the signal's number
};

}  // namespace

// One thread waits in receive while another posts, or catches a signal,
// and asks for the count at once, and two more keep asking for it: the
// counts drain the pipe, and the waiter must still wake at once. The
// arriver spins for its cue rather than sleeping, and for a little longer
// from round to round, so that its arrivals fall all along the waiter's way
// in.
TEST_F(ConsoleSignal, CountingLeavesAWaiterItsWakeUp) {
    arrival_t const cases[] = {
        {"posted", [](cinqueue_t & q) { ASSERT_TRUE(q.post(msgevent(9))); }, cik_message, 9},
        {"sigint", [](cinqueue_t &) { ASSERT_EQ(0, std::raise(SIGINT)); }, cik_signal, SIGINT},
        {"sigterm", [](cinqueue_t &) { ASSERT_EQ(0, std::raise(SIGTERM)); }, cik_signal, SIGTERM},
    };
    constexpr int rounds = 1000;
    for (auto const & c : cases) {
        SCOPED_TRACE(c.name);
        // It starts at -1, which matches no round, so the arriver holds still until the waiter's
        // loop announces round 0.
        std::atomic<int> cue{-1};  // the round the arriver is to arrive in
        std::atomic<bool> stop{false};
        struct stopper_t {
            std::atomic<bool> & stop;
            ~stopper_t() { stop = true; }
        };
        kvntest::threadrun_t arriver([&] {
            for (int r = 0; r < rounds; ++r) {
                if (!locktest::eventually([&] { return cue == r || stop; }) || stop) return;
                std::atomic<int> spin{0};
                // The delay runs from 0 to 31 * 16 = 496 steps and starts over every 32 rounds;
                // round 33, for example, spins 16 steps.
                for (int i = 0; i < (r % 32) * 16; ++i) spin.fetch_add(1, std::memory_order_relaxed);
                c.arrive(q);
                // This count can take the arrival out of the pipe before the waiter has looked at
                // it, which is the race under test.
                q.getcount();
            }
        });
        auto const counter = [&] {
            while (!stop) q.getcount();
        };
        kvntest::threadrun_t a(counter);
        kvntest::threadrun_t b(counter);
        // Locals are destroyed in reverse order, so this one, declared after the threads, sets
        // stop before they are destroyed. That also covers a return from a failed ASSERT; without
        // it the counting loops would run on.
        stopper_t const stopping{stop};
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start());
        ASSERT_TRUE(arriver.start());
        for (int r = 0; r < rounds; ++r) {
            cue = r;
            cinevent_t e;
            bool got = false;
            double const took = locktest::timed([&] { got = q.receive(e, stuck); });
            // The time is checked before the result because a receive takes a last look at the end
            // of its limit: one that missed its wake-up could still return the event, 5000 ms
            // late.
            ASSERT_LT(took, 5000.0) << "the waiter slept beside the event, round " << r;
            ASSERT_TRUE(got);
            EXPECT_EQ(c.kind, e.getkind());
            EXPECT_EQ(c.word, c.kind == cik_signal ? e.getdetail().words[1] : e.getwhat());
        }
    }
}

// Three threads turn signals into events at once while a fourth keeps raising
// them: the events keep the order in which the signals came.
TEST_F(ConsoleSignal, SignalsDrainedByThreadsAtOnceKeepTheirOrder) {
    int const numbers[] = {SIGHUP, SIGINT, SIGTERM};
    constexpr int rounds = 300;
    constexpr int perround = 50;  // below the high-water mark: nothing is dropped
    std::atomic<bool> stop{false};
    struct stopper_t {
        std::atomic<bool> & stop;
        ~stopper_t() { stop = true; }
    };
    auto const drainer = [&] {
        while (!stop) q.getcount();
    };
    kvntest::threadrun_t a(drainer);
    kvntest::threadrun_t b(drainer);
    kvntest::threadrun_t c(drainer);
    stopper_t const stopping{stop};  // before the drainers' joins
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    ASSERT_TRUE(c.start());
    int disordered = 0;
    for (int round = 0; round < rounds; ++round) {
        // A round is read back in full before the next begins, so at most 50 signals are
        // outstanding at a time.
        for (int i = 0; i < perround; ++i) ASSERT_EQ(0, std::raise(numbers[i % 3]));
        bool inorder = true;
        for (int i = 0; i < perround; ++i) {
            cinevent_t e;
            // A drainer may hold signals it has read and not yet queued.
            ASSERT_TRUE(locktest::eventually([&] { return q.receive(e); })) << "round " << round;
            // Signal i must be numbers[i % 3]; the fifth, with i = 4, is SIGINT. A mismatch is
            // noted and the reading goes on, since events left over would put the following rounds
            // out of step.
            if (e.getdetail().words[1] != std::uint32_t(numbers[i % 3])) inorder = false;
        }
        if (!inorder) ++disordered;
    }
    // Counting bad rounds and checking once at the end shows how often the order broke, where a
    // check per event would flood the output.
    EXPECT_EQ(0, disordered) << "rounds with signals out of order, of " << rounds;
}
