// Callbacks: the base interface refuses every entry; stdcbk_t routes each
// entry to its function with a copy of its cookie, udfcbk_t to a member of
// its target; a handler's exception becomes false; copies start empty; the
// serial form is empty and callbacks have no order.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "adt/handles/adtcbk.h"
#include "adt/types/adtddt.h"
#include "adt/types/adtpkt.h"
#include "adt/types/adtstr.h"
#include "registry/adtgen.h"
#include "support/kvnensure.h"
#include "support/kvntest.h"

using namespace kvn;
using kvntest::ensured_t;

namespace {

std::int32_t cookievalue(union_t const & u) { return static_cast<std::int32_t const &>(u.getvalue()); }

union_t intcookie(std::int32_t v) { return union_t(rvalue_t(v)); }

// What the handlers saw on their last call.
struct seen_t {
    std::uint32_t id = 0;
    std::int32_t cookie = -1;
    std::int32_t in = -1;
    int calls = 0;
};
seen_t seen;

bool onperform(std::uint32_t id, union_t & cookie) {
    seen.id = id;
    seen.cookie = cookie.hasdata() ? cookievalue(cookie) : -1;
    ++seen.calls;
    return true;
}

bool onperformfalse(std::uint32_t, union_t &) { return false; }

bool onnotify(std::uint32_t id, union_t & cookie, rvalue_t const & in) {
    seen.id = id;
    seen.cookie = cookievalue(cookie);
    seen.in = static_cast<std::int32_t const &>(in);
    return true;
}

bool onquery(std::uint32_t id, union_t & cookie, lvalue_t const & out) {
    seen.id = id;
    static_cast<std::int32_t &>(out) = cookievalue(cookie) * 10;
    return true;
}

bool onexecute(std::uint32_t id, union_t & cookie, rvalue_t const & in, lvalue_t const & out) {
    seen.id = id;
    static_cast<std::int32_t &>(out) = static_cast<std::int32_t const &>(in) + cookievalue(cookie);
    return true;
}

// Changes its cookie argument and reports what it was handed.
bool onperformbump(std::uint32_t, union_t & cookie) {
    seen.cookie = cookievalue(cookie);
    std::int32_t bumped = seen.cookie + 1;
    cookie.setvalue(rvalue_t(bumped));
    return true;
}

bool throwserror(std::uint32_t, union_t &) { KVN_RAISE(err_state); }
bool throwsstd(std::uint32_t, union_t &) { throw std::runtime_error("handler failed"); }
bool throwsint(std::uint32_t, union_t &) { throw 7; }
// A failed check inside the handler: the cookie holds no word4_t.
bool misreads(std::uint32_t, union_t & cookie) { return static_cast<std::uint32_t const &>(cookie.getvalue()) != 0; }

class Callbacks : public testing::Test {
protected:
    void SetUp() override { seen = seen_t(); }
};

// ---- the base interface ----------------------------------------------------

TEST(CallbackBase, EveryEntryRaisesNotImplemented) {
    callback_t cb;
    std::int32_t in = 1, out = 0;
    EXPECT_RAISES(err_notimpl, cb(1));
    EXPECT_RAISES(err_notimpl, cb(1, rvalue_t(in)));
    EXPECT_RAISES(err_notimpl, cb(1, lvalue_t(out)));
    EXPECT_RAISES(err_notimpl, cb(1, rvalue_t(in), lvalue_t(out)));
}

TEST(CallbackBase, TypeMembers) {
    stdcbk_t s;
    callback_t & base = s;
    EXPECT_EQ(tid_callback, callback_t::getdt());
    EXPECT_EQ(tid_stdcbk, stdcbk_t::getdt());
    EXPECT_EQ(tid_stdcbk, base.getvt());
    lvalue_t l = base;
    EXPECT_EQ(&s, l.getdata());
    EXPECT_EQ(tid_stdcbk, l.gettypeid());
    rvalue_t r = static_cast<callback_t const &>(s);
    EXPECT_EQ(tid_stdcbk, r.gettypeid());
    // A virtual table and counted cookies: never copied as raw bytes.
    EXPECT_FALSE(callback_t::memsetable());
    EXPECT_FALSE(stdcbk_t::memsetable());
    EXPECT_TRUE(callback_t::serializable());
    EXPECT_FALSE(callback_t::comparable());
    EXPECT_FALSE(stdcbk_t::comparable());
    EXPECT_EQ(&stdcbk_t::sample(), &stdcbk_t::sample());
    EXPECT_EQ(tid_callback, callback_t::sample().getvt());
    EXPECT_EQ(tid_stdcbk, stdcbk_t::sample().getvt());
}

TEST(CallbackBase, HaveNoOrder) {
    stdcbk_t a;
    callback_t b;
    EXPECT_EQ(cmp_nd, callback_t::compare(a, b).getcmp());
    EXPECT_EQ(cmp_nd, callback_t::compare(a, a).getcmp());
    EXPECT_EQ(cmp_nd, a.comparewith(b).getcmp());
}

TEST(CallbackBase, SerialFormIsEmpty) {
    stdcbk_t s;
    union_t c = intcookie(3);
    s.setonperform(onperform, &c);
    callback_t plain;
    for (callback_t const * cb : {static_cast<callback_t const *>(&s), static_cast<callback_t const *>(&plain)}) {
        for (bool append : {true, false}) {
            packetbuf_t pb(bo_big, true);
            EXPECT_TRUE(cb->serialize(pb, append));
            EXPECT_EQ(0u, pb.getsize());
        }
    }
    std::uint8_t bytes[] = {1, 2, 3};
    packetbuf_t pb(bytes, 3);
    std::uint32_t pos = 1;
    EXPECT_TRUE(s.deserialize(pb, pos));
    EXPECT_TRUE(plain.deserialize(pb, pos));
    EXPECT_EQ(1u, pos);
    EXPECT_TRUE(s.hashandler(stdcbk_t::PERFCB)) << "reading changed the entries";
}

// ---- stdcbk_t ----------------------------------------------------------------

TEST_F(Callbacks, AnEmptyCallbackAnswersFalse) {
    stdcbk_t s;
    std::int32_t in = 1, out = 0;
    EXPECT_FALSE(s(1));
    EXPECT_FALSE(s(1, rvalue_t(in)));
    EXPECT_FALSE(s(1, lvalue_t(out)));
    EXPECT_FALSE(s(1, rvalue_t(in), lvalue_t(out)));
    EXPECT_EQ(0, out);
    for (auto e : {stdcbk_t::PERFCB, stdcbk_t::EXECCB, stdcbk_t::QUERYCB, stdcbk_t::NOTIFYCB}) {
        EXPECT_FALSE(s.hashandler(e));
        EXPECT_FALSE(s.getcookie(e).hasdata());
    }
}

TEST_F(Callbacks, PerformReachesTheHandlerWithTheIdAndCookie) {
    stdcbk_t s;
    union_t c = intcookie(42);
    s.setonperform(onperform, &c);
    EXPECT_TRUE(s(9));
    EXPECT_EQ(9u, seen.id);
    EXPECT_EQ(42, seen.cookie);
    s.setonperform(onperformfalse, nullptr);
    EXPECT_FALSE(s(9)) << "the handler's own answer is the call's answer";
}

TEST_F(Callbacks, EachCallingFormReachesItsEntry) {
    stdcbk_t s;
    union_t c = intcookie(5);
    s.setonnotify(onnotify, &c);
    s.setonquery(onquery, &c);
    s.setonexecute(onexecute, &c);
    std::int32_t in = 30, out = 0;
    callback_t & cb = s;

    EXPECT_TRUE(cb(11, rvalue_t(in)));
    EXPECT_EQ(11u, seen.id);
    EXPECT_EQ(30, seen.in);

    EXPECT_TRUE(cb(12, lvalue_t(out)));
    EXPECT_EQ(12u, seen.id);
    EXPECT_EQ(50, out);

    EXPECT_TRUE(cb(13, rvalue_t(in), lvalue_t(out)));
    EXPECT_EQ(13u, seen.id);
    EXPECT_EQ(35, out);

    EXPECT_FALSE(cb(14)) << "perform was never set";
    EXPECT_TRUE(cb.notify(15, rvalue_t(in)));
    EXPECT_EQ(15u, seen.id);
}

TEST_F(Callbacks, SettersKeepOrReplaceTheCookie) {
    stdcbk_t s;
    union_t first = intcookie(1);
    s.setonperform(onperform, &first);
    s.setonperform(onperform, nullptr);
    EXPECT_TRUE(s(0));
    EXPECT_EQ(1, seen.cookie) << "a null cookie pointer must keep the stored cookie";

    union_t second = intcookie(2);
    s.setonperform(nullptr, &second);
    EXPECT_FALSE(s(0));
    EXPECT_FALSE(s.hashandler(stdcbk_t::PERFCB));
    EXPECT_EQ(2, cookievalue(s.getcookie(stdcbk_t::PERFCB)));
    EXPECT_EQ(1, seen.calls);
}

TEST_F(Callbacks, AHandlerChangingItsCookieLeavesTheStoredOne) {
    stdcbk_t s;
    union_t c = intcookie(100);
    s.setonperform(onperformbump, &c);
    EXPECT_TRUE(s(0));
    EXPECT_TRUE(s(0));
    EXPECT_EQ(100, seen.cookie);
    EXPECT_EQ(100, cookievalue(s.getcookie(stdcbk_t::PERFCB)));
    EXPECT_EQ(100, cookievalue(c));
}

TEST_F(Callbacks, AHandlerThatThrowsAnswersFalse) {
    struct row_t {
        char const * what;
        stdcbk_t::perfcb_t handler;
    };
    row_t const rows[] = {
        {"the library error", throwserror},
        {"a standard exception", throwsstd},
        {"anything else", throwsint},
        {"a failed check", misreads},
    };
    union_t c = intcookie(1);
    for (row_t const & r : rows) {
        SCOPED_TRACE(r.what);
        stdcbk_t s;
        s.setonperform(r.handler, &c);
        bool answer = true;
        EXPECT_NO_THROW(answer = s(1));
        EXPECT_FALSE(answer);
    }
    EXPECT_EQ(1u, c.getrefc()) << "the call's copy of the cookie was not released";
}

TEST_F(Callbacks, ACopyStartsEmptyAndAnAssignmentTakesEveryEntry) {
    stdcbk_t s;
    union_t c = intcookie(8);
    s.setonperform(onperform, &c);
    s.setonquery(onquery, &c);

    stdcbk_t copy(s);
    std::int32_t out = 0;
    EXPECT_FALSE(copy(1));
    EXPECT_FALSE(copy(1, lvalue_t(out)));
    EXPECT_FALSE(copy.getcookie(stdcbk_t::PERFCB).hasdata());

    stdcbk_t assigned;
    assigned = s;
    EXPECT_TRUE(assigned(4));
    EXPECT_EQ(8, seen.cookie);
    EXPECT_TRUE(assigned(1, lvalue_t(out)));
    EXPECT_EQ(80, out);

    assigned = assigned;
    EXPECT_TRUE(assigned(4));
}

TEST_F(Callbacks, HeldInAUnion) {
    ensured_t<valuedesc_t<stdcbk_t, callback_t>> descriptor;
    curator_t const & d = curator_t::lookup(tid_stdcbk);
    EXPECT_FALSE(d.memsetable());
    EXPECT_FALSE(d.comparable());
    stdcbk_t s;
    union_t c = intcookie(8);
    s.setonperform(onperform, &c);
    std::uint32_t const holders = c.getrefc();
    // Held in a union: built from the default and then assigned, so the
    // handlers come along.
    union_t held{static_cast<rvalue_t>(s)};
    stdcbk_t & inside = *static_cast<stdcbk_t *>(held.grabvalue().getas(tid_stdcbk));
    EXPECT_TRUE(inside(3));
    EXPECT_EQ(8, seen.cookie);
    // A copy the descriptor builds by copy construction starts empty.
    union_t shared(held);
    stdcbk_t & divorced = *static_cast<stdcbk_t *>(shared.grabvalue().getas(tid_stdcbk));
    EXPECT_FALSE(divorced(3));
    held.destroy();
    EXPECT_EQ(holders, c.getrefc()) << "the callback's cookie was not released with it";
}

// ---- a cookie held in a block, while calls run -----------------------------------

// Cookies that need a block: an eight-byte plain value and a string.
union_t doublecookie(int v) {
    double d = v + 0.5;
    return union_t(rvalue_t(d));
}
union_t textcookie(int v) {
    char text[] = "cookie-0";
    text[7] = char('0' + v % 10);
    return union_t(rvalue_t(strhdl_t::init(text, 1, 0)));
}

// What the reentrant handler does to its own callback during a call, and the
// cookie it saw before and after doing it.
struct reentry_t {
    stdcbk_t * cb = nullptr;
    union_t replacement;
    bool replace = false;
    bool destroy = false;
    bool nest = false;
    bool changecopy = false;
    union_t before;
    union_t after;
};
reentry_t reentry;

bool onreenter(std::uint32_t, union_t & cookie) {
    reentry.before = union_t(cookie.getvalue());
    if (reentry.replace) reentry.cb->setonperform(onreenter, &reentry.replacement);
    if (reentry.nest) {
        reentry.nest = false;
        union_t outer(cookie.getvalue());
        (*reentry.cb)(0);
        reentry.before = outer;
    }
    if (reentry.changecopy) cookie.setvalue(reentry.replacement.getvalue());
    if (reentry.destroy) {
        delete reentry.cb;
        reentry.cb = nullptr;
    }
    // Read after the stored cookie (or the whole callback) may be gone: the
    // handler's copy must still be whole.
    reentry.after = union_t(cookie.getvalue());
    return true;
}

// A handler that replaces its own cookie, destroys its own callback, calls
// its own entry again or changes its copy, on the first call (a share counted
// for the call) and on a later one (the share kept between calls): it reads
// the cookie it was handed to the end, the next call sees the stored cookie,
// and no share is left behind.
TEST(CallbackCookies, AHandlerThatChangesItsOwnCallbackKeepsItsCookie) {
    struct row_t {
        char const * what;
        bool replace, destroy, nest, changecopy;
    };
    row_t const rows[] = {
        {"replaces its cookie", true, false, false, false},
        {"destroys its callback", false, true, false, false},
        {"replaces its cookie and destroys its callback", true, true, false, false},
        {"calls its own entry again", false, false, true, false},
        {"changes its copy", false, false, false, true},
        {"calls again and replaces its cookie", true, false, true, false},
    };
    for (auto make : {doublecookie, textcookie}) {
        for (row_t const & r : rows) {
            for (int earlier : {0, 2}) {
                SCOPED_TRACE(testing::Message() << r.what << ", after " << earlier << " calls");
                union_t const first = make(1);
                reentry = reentry_t();
                reentry.replacement = make(2);
                reentry.cb = new stdcbk_t;
                {
                    // The entry alone holds the first cookie's block.
                    union_t c = make(1);
                    reentry.cb->setonperform(onreenter, &c);
                }
                for (int i = 0; i < earlier; ++i) EXPECT_TRUE((*reentry.cb)(0));
                reentry.replace = r.replace;
                reentry.destroy = r.destroy;
                reentry.nest = r.nest;
                reentry.changecopy = r.changecopy;

                EXPECT_TRUE((*reentry.cb)(0));
                EXPECT_TRUE(reentry.before == first);
                EXPECT_TRUE(reentry.after == (r.changecopy ? reentry.replacement : first));
                if (reentry.cb != nullptr) {
                    stdcbk_t * const cb = reentry.cb;
                    union_t const replacement = reentry.replacement;
                    reentry = reentry_t();
                    reentry.cb = cb;
                    reentry.replacement = replacement;
                    EXPECT_TRUE((*reentry.cb)(0));
                    EXPECT_TRUE(reentry.before == (r.replace ? reentry.replacement : first))
                        << "the next call must see the stored cookie";
                    EXPECT_TRUE(reentry.cb->getcookie(stdcbk_t::PERFCB) == reentry.before);
                    delete reentry.cb;
                }
                reentry.before.destroy();
                reentry.after.destroy();
                EXPECT_EQ(1u, reentry.replacement.getrefc()) << "a share of the cookie was left behind";
            }
        }
    }
    reentry = reentry_t();
}

// Between calls the calling thread keeps one share of a cookie in a block;
// replacing the cookie on that thread, or destroying the callback, lets it go.
bool onany(std::uint32_t, union_t & cookie) { return cookie.hasdata(); }

TEST(CallbackCookies, TheCallingThreadsShareGoesWithTheCookie) {
    union_t const c = textcookie(3);
    stdcbk_t s;
    s.setonperform(onany, &c);
    EXPECT_EQ(2u, c.getrefc());
    EXPECT_TRUE(s(0));
    EXPECT_TRUE(s(0));
    EXPECT_EQ(3u, c.getrefc()) << "the share kept for the next call";
    union_t const other = textcookie(4);
    s.setonperform(onany, &other);
    EXPECT_EQ(1u, c.getrefc());
    EXPECT_TRUE(s(0));
    {
        stdcbk_t t;
        t = s;
        EXPECT_TRUE(t(0));
        EXPECT_EQ(5u, other.getrefc());
    }
    EXPECT_EQ(3u, other.getrefc());
}

// Shared by the threads of the test below: the two cookies the replacing
// thread stores in turn, and what the callers saw.
union_t sharedcookies[2];
std::atomic<int> strangecookies{0};

bool onsharedcall(std::uint32_t id, union_t & cookie) {
    if (!(cookie == sharedcookies[0] || cookie == sharedcookies[1])) strangecookies.fetch_add(1);
    // Some calls change their copy, which must never reach the stored cookie.
    if (id % 3 == 0) cookie.setvalue(rvalue_t(strhdl_t::init("changed", 1, 0)));
    return true;
}

TEST(CallbackCookies, TwoThreadsCallWhileAThirdReplacesTheCookie) {
    for (auto make : {doublecookie, textcookie}) {
        sharedcookies[0] = make(5);
        sharedcookies[1] = make(6);
        strangecookies = 0;
        stdcbk_t cb;
        {
            union_t c = make(5);
            cb.setonperform(onsharedcall, &c);
        }
        constexpr int calls = 20000;
        std::atomic<int> callersdone{0};
        auto caller = [&] {
            for (int i = 0; i < calls; ++i) {
                if (!cb(std::uint32_t(i))) strangecookies.fetch_add(1);
            }
            callersdone.fetch_add(1);
        };
        std::thread a(caller);
        std::thread b(caller);
        std::thread replacer([&] {
            // Each cookie is a fresh block the entry alone holds, so every
            // replacement frees the block it replaces unless a call holds it.
            for (int i = 0; callersdone.load() < 2 || i < 100; ++i) {
                union_t fresh = make(5 + i % 2);
                cb.setonperform(onsharedcall, &fresh);
            }
        });
        a.join();
        b.join();
        replacer.join();
        EXPECT_EQ(0, strangecookies.load());
        EXPECT_TRUE(cb.getcookie(stdcbk_t::PERFCB) == sharedcookies[0] ||
                    cb.getcookie(stdcbk_t::PERFCB) == sharedcookies[1]);
    }
    sharedcookies[0].destroy();
    sharedcookies[1].destroy();
}

// ---- udfcbk_t ------------------------------------------------------------------

// An owner that answers its own callbacks.
class owner_t : public udfcbk_t<owner_t> {
public:
    explicit owner_t(std::int32_t base) : base_(base) { fill(); }
    owner_t(owner_t const & o) : udfcbk_t<owner_t>(o), base_(o.base_) { fill(); }
    owner_t & operator=(owner_t const & o) {
        udfcbk_t<owner_t>::operator=(o);
        base_ = o.base_;
        return *this;
    }

    bool doperform(std::uint32_t id, union_t & cookie) {
        lastid = id;
        lastcookie = cookievalue(cookie);
        return true;
    }
    bool doquery(std::uint32_t, union_t &, lvalue_t const & out) {
        static_cast<std::int32_t &>(out) = base_;
        return true;
    }
    bool dothrow(std::uint32_t, union_t &, rvalue_t const &) { throw std::runtime_error("owner failed"); }

    std::uint32_t lastid = 0;
    std::int32_t lastcookie = -1;

private:
    void fill() {
        union_t c = intcookie(base_ * 2);
        setonperform(this, &owner_t::doperform, &c);
        setonquery(this, &owner_t::doquery, nullptr);
        setonnotify(this, &owner_t::dothrow, nullptr);
    }

    std::int32_t base_;
};

TEST(UdfCallback, RoutesToTheMembersOfItsTarget) {
    owner_t o(6);
    callback_t & cb = o;
    std::int32_t out = 0, in = 0;
    EXPECT_EQ(tid_callback, cb.getvt());
    EXPECT_TRUE(cb(21));
    EXPECT_EQ(21u, o.lastid);
    EXPECT_EQ(12, o.lastcookie);
    EXPECT_TRUE(cb(22, lvalue_t(out)));
    EXPECT_EQ(6, out);
    EXPECT_FALSE(cb(23, rvalue_t(in))) << "a member that throws answers false";
    EXPECT_FALSE(cb(24, rvalue_t(in), lvalue_t(out))) << "execute was never set";
}

TEST(UdfCallback, AnEntryWithoutTargetOrFunctionAnswersFalse) {
    udfcbk_t<owner_t> bare;
    EXPECT_FALSE(bare(1));
    owner_t o(1);
    bare.setonperform(nullptr, &owner_t::doperform, nullptr);
    EXPECT_FALSE(bare(1));
    bare.setonperform(&o, nullptr, nullptr);
    EXPECT_FALSE(bare(1));
    bare.setonperform(&o, &owner_t::doperform, nullptr);
    union_t c = intcookie(4);
    bare.setonperform(&o, &owner_t::doperform, &c);
    EXPECT_TRUE(bare(2));
    EXPECT_EQ(4, o.lastcookie);
}

TEST(UdfCallback, CopiesAimAtTheirOwnOwner) {
    owner_t a(1);
    owner_t b(a);
    EXPECT_TRUE(b(5));
    EXPECT_EQ(5u, b.lastid);
    EXPECT_EQ(0u, a.lastid);

    owner_t c(9);
    c = a;
    EXPECT_TRUE(c(7));
    EXPECT_EQ(7u, c.lastid) << "an assigned owner's entries must still aim at itself";
    EXPECT_EQ(0u, a.lastid);
}

// An owner whose member handler replaces its own cookie with a fresh block
// on every call, so each call's stored cookie is freed under it.
class renewer_t : public udfcbk_t<renewer_t> {
public:
    renewer_t() {
        union_t c = textcookie(0);
        setonperform(this, &renewer_t::doperform, &c);
    }
    bool doperform(std::uint32_t id, union_t & cookie) {
        union_t const handed(cookie.getvalue());
        union_t next = textcookie(int(id) + 1);
        setonperform(this, &renewer_t::doperform, &next);
        whole = whole && cookie == handed && handed == textcookie(int(id));
        return true;
    }
    bool whole = true;
};

TEST(UdfCallback, AMemberThatReplacesItsOwnCookieKeepsItsCopy) {
    renewer_t o;
    for (std::uint32_t id = 0; id < 4; ++id) EXPECT_TRUE(o(id));
    EXPECT_TRUE(o.whole);
}

}  // namespace
