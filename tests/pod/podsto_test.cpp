// The store service on loopback: a client names itself on connecting,
// requests reach one handler per type number that every client shares with
// its catalog, numbers that name no handler class are refused before
// anything is built, the server's own requests, the folder lookups that
// only a service that allows them answers, a throwing handler, and an
// answer that comes after its request timed out.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "adt/files/adtdfs.h"
#include "adt/text/adtpth.h"
#include "kvnensure.h"
#include "kvntest.h"
#include "pod/podsto.h"
#include "registry/adtgen.h"
#include "support/textkit.h"
#include "svckit.h"
#include "tablekit.h"

namespace {

using namespace kvn;
using namespace std::chrono_literals;
using kvntest::stdtext;
using textkit::s8;

// What the test handler does and counts. Reset for every test.
struct storeknobs_t {
    std::atomic<std::uint32_t> made{0};
    std::atomic<std::uint32_t> performs{0};
    std::atomic<std::uint32_t> strangers{0};
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    bool holding = false;

    void release() {
        {
            std::lock_guard<std::mutex> hold(m);
            released = true;
        }
        cv.notify_all();
    }
    bool awaitholding() {
        std::unique_lock<std::mutex> hold(m);
        return cv.wait_for(hold, 20s, [&] { return holding; });
    }
    void reset() {
        made = 0;
        performs = 0;
        strangers = 0;
        std::lock_guard<std::mutex> hold(m);
        released = false;
        holding = false;
    }
};

storeknobs_t & knobs() {
    static storeknobs_t k;
    return k;
}

enum testcode_t : std::uint32_t {
    tc_count = 1,   // perform: counted
    tc_keep = 2,    // notify, a string: kept in the catalog under "x"
    tc_fetch = 3,   // query: the string under "x"
    tc_double = 4,  // execute, an int4 n: 2n
    tc_hold = 5,    // execute: answers the value once released
    tc_throw = 6,   // execute: raises
    tc_drop = 7,    // perform: the string under "x" released
};

class testhndl_t : public storehndl_t {
    KVN_IDENTITY(typeid_t(3441))

public:
    static testhndl_t const & sample() {
        static testhndl_t const s;
        return s;
    }
    testhndl_t() = default;
    testhndl_t(testhndl_t const & other) : storehndl_t(other) { ++knobs().made; }
    testhndl_t & operator=(testhndl_t const &) = default;

protected:
    bool handleperform(std::uint32_t code) override {
        if (code == tc_count) {
            ++knobs().performs;
            return true;
        }
        if (code == tc_drop) return release(s8("x"), tid_string);
        return false;
    }
    bool handlenotify(std::uint32_t code, union_t & value) override {
        return code == tc_keep && value.gettypeid() == tid_string && insert(s8("x"), value, true);
    }
    bool handlequery(std::uint32_t code, union_t & value) override {
        if (code != tc_fetch) return false;
        value = union_t(rvalue_t(string_t()));
        return retrieve(s8("x"), value);
    }
    bool handleexecute(std::uint32_t code, union_t & value) override {
        switch (code) {
            case tc_double: {
                int4_t const n = *static_cast<int4_t const *>(value.getvalue().getdata());
                value = union_t(rvalue_t(int4_t(2 * n)));
                return true;
            }
            case tc_hold: {
                std::unique_lock<std::mutex> hold(knobs().m);
                knobs().holding = true;
                knobs().cv.notify_all();
                return knobs().cv.wait_for(hold, 20s, [] { return knobs().released; });
            }
            case tc_throw:
                KVN_RAISE(err_state);
            default:
                return false;
        }
    }
};

// A registered class that is no handler; it counts what is made of it.
class stranger_t : public system_t {
    KVN_ROOT_IDENTITY(typeid_t(3442))

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static stranger_t const & sample() {
        static stranger_t const s;
        return s;
    }
    static bias_t compare(stranger_t const &, stranger_t const &) noexcept { return bias_t(); }
    stranger_t() = default;
    stranger_t(stranger_t const &) { ++knobs().strangers; }
    stranger_t & operator=(stranger_t const &) = default;
    virtual ~stranger_t() = default;
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }
};

// A store server whose forwarded requests wait a short time.
class quicksvr_t : public storesvr_t {
    KVN_IDENTITY(typeid_t(3443))

public:
    static quicksvr_t const & sample() {
        static quicksvr_t const s;
        return s;
    }
    quicksvr_t() = default;
    explicit quicksvr_t(serverinfo_t const & info) : storesvr_t(info) { setrtimeo(period_t(300.0, itv_millisec)); }
    quicksvr_t(quicksvr_t const &) = default;
    quicksvr_t & operator=(quicksvr_t const &) = default;
    server_p createinstance(serverinfo_t const & info) override { return server_p(quicksvr_t(info), true); }
};

// A store service on every address of port 0, which it confines to the
// loopback address; it tells the port and host it listens on.
class testsvc_t : public storesvc_t {
public:
    explicit testsvc_t(typeid_t servertype = tid_storesvr) : storesvc_t(servertype, info()) {
        setackperiod(period_t(2000.0, itv_millisec));
    }
    ~testsvc_t() noexcept(false) override {
        if (!iscold()) {
            control(ctl_stop, false);
            join();
        }
    }
    bool begin() { return control(ctl_start, false); }
    std::uint16_t port() const { return port_.load(); }
    std::string host() const {
        std::lock_guard<std::mutex> hold(m_);
        return host_;
    }
    // The name the last server listed was given by its client.
    std::string lastname() const {
        server_p s;
        {
            // The service lists a server just after it starts it.
            std::unique_lock<std::mutex> hold(m_);
            listed_.wait_for(hold, 20s, [&] { return last_.isnotnil(); });
            s = last_;
        }
        auto const * svr = dynamic_cast<storesvr_t const *>(s.getobjhdl(true));
        if (svr == nullptr) return "<no server>";
        variant_t const name = svr->getclientname();
        if (name.getcount() != 1) return "<" + std::to_string(name.getcount()) + " items>";
        return stdtext(*static_cast<string_t const *>(name.getvalueat(0).getdata()));
    }

protected:
    void serverlisted(pos_t const &, server_p const & server) override {
        {
            std::lock_guard<std::mutex> hold(m_);
            last_ = server;
        }
        listed_.notify_all();
    }
    static serviceinfo_t info() {
        serviceinfo_t i;
        address_t any;
        any.setflag(adf_reuse, true);
        i.socket = socket_t(any, skt_stream, 16);
        return i;
    }
    bool serviceinit() override {
        bool const ok = storesvc_t::serviceinit();
        if (ok) {
            port_.store(svckit::portof(*getsockhdl(false)));
            string_t h;
            getsockhdl(false)->getaddress().retrieve(adi_host, h);
            std::lock_guard<std::mutex> hold(m_);
            host_ = svckit::narrow(h);
        }
        return ok;
    }

private:
    std::atomic<std::uint16_t> port_{0};
    mutable std::mutex m_;
    std::string host_;
    server_p last_;
    mutable std::condition_variable listed_;
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { knobs().reset(); }
    void TearDown() override { knobs().release(); }
    // A client of the service, connected.
    std::unique_ptr<storecli_t> client(testsvc_t const & svc, char const * name = "alice") {
        storeclinfo_t info;
        info.name = s8(name);
        info.address = svckit::loopback(svc.port());
        auto c = std::make_unique<storecli_t>(info, string_t());
        EXPECT_TRUE(c->connect());
        return c;
    }
    kvntest::ensured_t<valuedesc_t<testhndl_t, storehndl_t>> const handler;
    kvntest::ensured_t<valuedesc_t<stranger_t>> const stranger;
    kvntest::ensured_t<valuedesc_t<quicksvr_t, storesvr_t>> const quick;
    typeid_t const tid_test = testhndl_t::getdt();
};

TEST_F(StoreTest, ListensOnTheLoopbackAddressUnlessToldOtherwise) {
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    EXPECT_EQ("127.0.0.1", svc.host());
    EXPECT_NE(0u, svc.port());
}

TEST_F(StoreTest, RequestsReachOneHandlerThatEveryClientShares) {
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    auto a = client(svc, "alice");
    auto b = client(svc, "bob");
    EXPECT_TRUE(a->doperform(tid_test, tc_count));
    EXPECT_TRUE(b->doperform(tid_test, tc_count));
    EXPECT_EQ(2u, knobs().performs.load());
    EXPECT_TRUE(a->donotify(tid_test, tc_keep, rvalue_t(s8("kept"))));
    union_t got;
    ASSERT_TRUE(b->doquery(tid_test, tc_fetch, got));
    ASSERT_EQ(tid_string, got.gettypeid());
    EXPECT_EQ("kept", stdtext(*static_cast<string_t const *>(got.getvalue().getdata())));
    union_t doubled;
    ASSERT_TRUE(b->doexecute(tid_test, tc_double, rvalue_t(int4_t(21)), doubled));
    EXPECT_EQ(42, *static_cast<int4_t const *>(doubled.getvalue().getdata()));
    EXPECT_EQ(1u, knobs().made.load());
    // A code the handler does not serve fails; so does a released value.
    EXPECT_FALSE(a->doperform(tid_test, 99));
    EXPECT_TRUE(a->doperform(tid_test, tc_drop));
    EXPECT_FALSE(b->doquery(tid_test, tc_fetch, got));
    EXPECT_TRUE(a->disconnect());
    EXPECT_TRUE(b->disconnect());
}

TEST_F(StoreTest, ANumberThatNamesNoHandlerClassBuildsNothing) {
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    auto c = client(svc);
    union_t r;
    EXPECT_FALSE(c->doexecute(stranger_t::getdt(), 1, rvalue_t(int4_t(1)), r));
    EXPECT_FALSE(c->doperform(stranger_t::getdt(), 1));
    EXPECT_EQ(0u, knobs().strangers.load());
    EXPECT_FALSE(c->doquery(tid_string, 1, r));
    EXPECT_FALSE(c->doquery(typeid_t(451), 1, r));
    EXPECT_FALSE(c->doquery(tid_storehndl_p, 1, r));
    // The base handler answers false to everything, yet it is a handler.
    EXPECT_FALSE(c->doquery(tid_storehndl, 1, r));
    // The server's own requests take no query.
    EXPECT_FALSE(c->doquery(tid_none, 0, r));
    EXPECT_TRUE(c->doperform(tid_test, tc_count));
}

TEST_F(StoreTest, AThrowingHandlerAnswersFalse) {
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    auto c = client(svc);
    union_t r(rvalue_t(int4_t(5)));
    EXPECT_FALSE(c->doexecute(tid_test, tc_throw, rvalue_t(int4_t(1)), r));
    EXPECT_TRUE(c->doperform(tid_test, tc_count));
}

// The server keeps the name a client gives on connecting, and drops it for
// a name that is not one string.
TEST_F(StoreTest, TheServerKeepsTheNameTheClientGaveOnConnecting) {
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    auto c = client(svc, "carol");
    EXPECT_TRUE(c->doperform(tid_test, tc_count));
    EXPECT_EQ("carol", svc.lastname());
    variant_t two;
    two += rvalue_t(s8("a"));
    two += rvalue_t(s8("b"));
    EXPECT_FALSE(c->donotify(tid_none, sto_name, rvalue_t(two)));
    EXPECT_EQ("<0 items>", svc.lastname());
}

// The generic calls of the client and plain RPC calls of the server fail;
// a name of two strings is refused.
TEST_F(StoreTest, OnlyStoreMessagesAreServed) {
    testsvc_t svc;
    ASSERT_TRUE(svc.begin());
    auto c = client(svc);
    EXPECT_FALSE(c->rpccli_t::doperform(1));
    union_t r;
    EXPECT_FALSE(static_cast<rpccli_t &>(*c).doquery(1, r));
    variant_t two;
    two += rvalue_t(s8("a"));
    two += rvalue_t(s8("b"));
    EXPECT_FALSE(c->donotify(tid_none, sto_name, rvalue_t(two)));
    variant_t one;
    one += rvalue_t(s8("a"));
    EXPECT_TRUE(c->donotify(tid_none, sto_name, rvalue_t(one)));
    EXPECT_FALSE(c->donotify(tid_none, 5, rvalue_t(one)));
}

TEST_F(StoreTest, FolderLookupsAreRefusedUnlessTheServiceAllowsThem) {
    path_t expected;
    bool const known = diskfs_t::getsyspath(spi_windows, expected);
    {
        testsvc_t svc;
        ASSERT_TRUE(svc.begin());
        auto c = client(svc);
        path_t p(s8("/untouched"), true);
        EXPECT_FALSE(c->findsyspath(spi_windows, p));
        EXPECT_FALSE(c->findenvpath(epathid_t(0), p));
        EXPECT_TRUE(p == path_t(s8("/untouched"), true));
    }
    testsvc_t svc;
    svc.setpathlookups(true);
    ASSERT_TRUE(svc.begin());
    auto c = client(svc);
    path_t p;
    EXPECT_EQ(known, c->findsyspath(spi_windows, p));
    if (known) {
        EXPECT_TRUE(p == expected);
    }
    EXPECT_FALSE(c->findsyspath(spathid_t(7), p));
    EXPECT_FALSE(c->findusrpath(upi_none, p));
}

TEST_F(StoreTest, AnAnswerAfterItsRequestTimedOutAnswersNothingLater) {
    testsvc_t svc(quicksvr_t::getdt());
    ASSERT_TRUE(svc.begin());
    auto c = client(svc);
    union_t r;
    EXPECT_FALSE(c->doexecute(tid_test, tc_hold, rvalue_t(int4_t(7)), r));
    ASSERT_TRUE(knobs().awaitholding());
    knobs().release();
    ASSERT_TRUE(c->doexecute(tid_test, tc_double, rvalue_t(int4_t(4)), r));
    EXPECT_EQ(8, *static_cast<int4_t const *>(r.getvalue().getdata()));
}

TEST_F(StoreTest, DisconnectingAClientThatIsNotConnectedSendsNothing) {
    storeclinfo_t info;
    info.name = s8("idle");
    info.address = svckit::loopback(1);
    storecli_t c(info, string_t());
    EXPECT_TRUE(c.disconnect());
    EXPECT_FALSE(c.doperform(tid_test, tc_count));
}

TEST_F(StoreTest, AServiceOfAServerClassThatIsNoStoreServerServesNoClient) {
    testsvc_t svc(tid_rpcsvr);
    ASSERT_TRUE(svc.begin());
    storeclinfo_t info;
    info.name = s8("x");
    info.address = svckit::loopback(svc.port());
    storecli_t c(info, string_t());
    c.setrtimeo(period_t(500.0, itv_millisec));
    EXPECT_FALSE(c.connect());
}

}  // namespace
