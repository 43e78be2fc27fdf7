// The database client: the same questions answered by the process's engine
// and, after a switch of the search mode, by the listing service of the
// tests over RPC on 127.0.0.1; the mode switches, power-up, the questions
// that always go to the service, the role check of the list exchange, and
// clients of several threads at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adt/files/adtcfg.h"
#include "adt/files/adtfsy.h"
#include "dbadbs.h"
#include "filekit.h"
#include "kvnthread.h"
#include "ledrakit.h"
#include "listkit.h"
#include "rdbcli.h"
#include "rdbkit.h"
#include "rpckit.h"

namespace {

namespace fs = std::filesystem;
using kvn::pospos_t;
using kvn::rvalue_t;
using kvn::string_t;
using kvn::strstr_t;
using kvn::union_t;
using kvn::variant_t;
using ledrakit::entry;
using ledrakit::s8;
using ledrakit::text;

// The listing, the table and the empty table that the tests ask about. makelistings writes its
// file under the name derived from alist(), so both sides change together when a field here
// changes.
listid_t alist() { return listid_t(s8("Ottawa"), s8("res"), s8("613"), s8("ON")); }
dsetname_t names() { return dsetname_t(alist(), s8("names"), s8("byname")); }
dsetname_t emptyset() { return dsetname_t(alist(), s8("names"), s8("none")); }

// The fallback text matches no key or row of the fixture, so a value that isn't a string fails the
// comparison with a readable message instead of passing as empty.
std::string keytext(union_t const & u) {
    string_t s;
    return u.getvalue(kvn::lvalue_t(s), true) ? text(s) : std::string("<not a string>");
}

// A home whose web host is this computer (so that the remote mode takes
// effect), with listing data, a site depot, and the client's entry naming
// the test service.
class ClientTest : public ::testing::Test {
protected:
    // The order matters: the service must be listening before its port can go into the settings,
    // and the settings must be written and read before powerup is given the configuration loaded
    // from them.
    void SetUp() override {
        rdbkit::directory().reset();
        // The service answers from the same engine object the client uses locally. Both routes
        // therefore read the same files, which is why the tests can compare positions and dates
        // from the two for equality.
        rdbkit::directory().setengine(&rdbclient_t::getlitedbs());
        ASSERT_TRUE(service.begin());
        data = home.folder() + "/listings";
        fs::create_directories(data);
        makedepot();
        makelistings();
        writesettings("127.0.0.1", service.port());
        ASSERT_TRUE(client.powerup(config()));
    }
    // The client is shut down while the service object still exists, since held is destroyed only
    // after TearDown.
    void TearDown() override {
        client.shutdown();
        rdbkit::directory().reset();
    }

    // Only the web host varies with the first argument; the client's entry keeps 127.0.0.1. The
    // web host decides whether remote mode takes effect, the port decides which service is
    // reached. extra is appended inside the "rdbcli" entry, so it has to bring its own line break
    // and "&", as in "\r\n      &phrase=violet".
    void writesettings(std::string const & host, std::uint16_t port, std::string const & extra = "") {
        home.write(entry("path", "base=\r\n      &dba=" + data + "\r\n      &dbx=" + data) +
                   entry("http", "host=" + host + "\r\n      &port=8080") + entry("site", "file=site.dpt") +
                   entry("rdbcli", "host=127.0.0.1\r\n      &port=" + std::to_string(port) + extra));
        // Without this the library would go on using the settings it has already read, for example
        // the ones home_t wrote in its constructor.
        initglobals();
    }
    // Loads the file afresh on each call, so a powerup after writesettings gets the new entries.
    // The check is an EXPECT because gtest's ASSERT macros need a function returning void.
    kvn::config_t config() const {
        kvn::config_t cfg;
        string_t why;
        EXPECT_TRUE(cfg.loadfrom(kvn::file_t(kvn::path_t(s8(home.folder().c_str()), false), s8("qorvtel.cfg")), why))
            << text(why);
        return cfg;
    }
    // The depot's name has to match the "file=site.dpt" entry that writesettings puts in the
    // settings. The small page is split into chunks of at most 4096 bytes, so it fits in one.
    void makedepot() {
        std::string const site = home.folder() + "/site";
        fs::create_directories(site);
        kvntest::putfile(site + "/index.htm", "<p>site</p>");
        ASSERT_TRUE(listkit::writedepot(home.folder(), "site.dpt", site, 4096));
    }
    // Three names in one table, and an empty table beside it.
    void makelistings() {
        // Stored out of order on purpose: the smallest key is Abbot although Baker is inserted
        // first, so keymin and keysucc show the table's key order rather than the order of
        // insertion.
        listkit::rows_t const rows = {
            {"Baker", {"row of Baker"}}, {"Abbot", {"row of Abbot"}}, {"Cole", {"row of Cole"}}};
        // One index key with two values: Abbot is a key of "byname", Zed is not, which gives
        // findindex a stale entry to meet.
        listkit::rows_t const index = {{"k", {"Abbot", "Zed"}}};
        // The last argument is the database name and must equal the "names" used in names() and
        // emptyset(). The file is written directly as ".dbx" in the folder that the settings give
        // for both dba and dbx.
        ASSERT_TRUE(listkit::writecollection(data, text(listkit::probe_t::getdwksname(alist())) + ".dbx",
                                             {{"byname", rows}, {"none", {}}, {"index", index}}, "names"));
    }
    // Questions that reached the service so far. Tests use it to prove which route was taken,
    // since both routes give equal answers.
    std::uint32_t calls() const { return rdbkit::directory().calls.load(); }

    // Declared first, so destroyed last: the home folder, the temporary folder and TMPDIR outlast
    // the service and the client.
    ledrakit::home_t home{"127.0.0.1"};
    rdbkit::serverdesc_t const serverclass;
    // Held by pointer: its destructor may raise, which a fixture's may not.
    std::unique_ptr<rdbkit::listingsvc_t> held = std::make_unique<rdbkit::listingsvc_t>("tulip@moss");
    rdbkit::listingsvc_t & service = *held;
    std::string data;
    // Declared last, so it is destroyed before the service it may be connected to.
    rdbclient_t client;
};

// The count of calls tells the routes apart: 0 after the local keymin, 1 after the remote one, 4
// after keysucc, dnldata and querycount, and still 4 once smd_hard has brought the client back.
// Switching modes adds nothing to it.
TEST_F(ClientTest, TheSameQuestionIsAnsweredByTheEngineThenTheServiceThenTheEngine) {
    union_t key;
    pospos_t const local = client.keymin(names(), key);
    ASSERT_TRUE(local.isnotnil());
    EXPECT_EQ("Abbot", keytext(key));
    EXPECT_EQ(0u, calls());

    ASSERT_TRUE(client.setsearchmode(smd_remote));
    EXPECT_FALSE(client.searchlocaldb());
    union_t remotekey;
    pospos_t const remote = client.keymin(names(), remotekey);
    EXPECT_EQ(1u, calls());
    EXPECT_TRUE(remote == local);
    EXPECT_EQ("Abbot", keytext(remotekey));
    union_t next;
    EXPECT_TRUE(client.keysucc(names(), rvalue_t(remotekey), next).isnotnil());
    EXPECT_EQ("Baker", keytext(next));
    variant_t rows;
    EXPECT_TRUE(client.dnldata(names(), rvalue_t(s8("Cole")), 5, rows));
    ASSERT_EQ(1u, rows.getcount());
    // Three keys plus 2 make 5. A failed count of 0xFFFFFFFF would wrap round to 1 and not match.
    EXPECT_EQ(5u, client.querycount(names()) + 2);
    EXPECT_EQ(4u, calls());

    ASSERT_TRUE(client.setsearchmode(smd_hard));
    EXPECT_TRUE(client.searchlocaldb());
    EXPECT_FALSE(client.isconnected());
    union_t again;
    EXPECT_TRUE(client.keymin(names(), again) == local);
    EXPECT_EQ(4u, calls());
}

// The same questions are asked twice, into got[0] locally and got[1] remotely, and both sets are
// checked against the same texts. "B" is not a key, so searchmin must land on the next one, Baker;
// Cole is the last key, so its successor is nil.
TEST_F(ClientTest, EveryByModeQuestionGivesTheSameAnswerOnBothRoutes) {
    dsetname_t index = names();
    index.tblname = s8("index");
    struct answers_t {
        std::string found, next, row, indexed;
        // Starts as true, the wrong answer, so the check below passes only if findindex really
        // returned false for Zed.
        bool stale = true;
        double date = 0;
    } got[2];
    for (int remote = 0; remote < 2; ++remote) {
        ASSERT_TRUE(client.setsearchmode(remote != 0 ? smd_remote : smd_hard));
        answers_t & a = got[remote];
        union_t found, next, value;
        EXPECT_TRUE(client.searchmin(names(), rvalue_t(s8("B")), found).isnotnil());
        a.found = keytext(found);
        EXPECT_TRUE(client.keysucc(names(), rvalue_t(s8("Baker")), next).isnotnil());
        a.next = keytext(next);
        EXPECT_TRUE(client.keysucc(names(), rvalue_t(s8("Cole")), next).isnil());
        variant_t rows;
        EXPECT_TRUE(client.dnldata(names(), rvalue_t(s8("Abbot")), 1, rows));
        a.row = rows.getcount() == 1 ? keytext(rows[0]) : "";
        EXPECT_TRUE(client.findindex(index, rvalue_t(s8("k")), names(), rvalue_t(s8("Abbot")), value));
        a.indexed = keytext(value);
        a.stale = client.findindex(index, rvalue_t(s8("k")), names(), rvalue_t(s8("Zed")), value);
        a.date = client.querydate(alist()).getjdno();
    }
    // Seven questions went to the service, none while local.
    EXPECT_EQ(7u, calls());
    for (answers_t const & a : got) {
        EXPECT_EQ("Baker", a.found);
        EXPECT_EQ("Cole", a.next);
        EXPECT_EQ("row of Abbot", a.row);
        EXPECT_EQ("row of Abbot", a.indexed);
        EXPECT_FALSE(a.stale);
    }
    // The date depends on the file just made, so it has no fixed expected value; the two routes
    // are compared with each other, exactly, as both ask about the same file.
    EXPECT_EQ(got[0].date, got[1].date);
}

// An empty table and a missing one must stay distinguishable: 0 for "none", 0xFFFFFFFF for a table
// that doesn't exist. The loop holds both routes to this.
TEST_F(ClientTest, TheCountIsAllOnesOnlyWhenItFails) {
    for (bool remote : {false, true}) {
        ASSERT_TRUE(client.setsearchmode(remote ? smd_remote : smd_hard));
        EXPECT_EQ(3u, client.querycount(names())) << remote;
        EXPECT_EQ(0u, client.querycount(emptyset())) << remote;
        dsetname_t missing = names();
        missing.tblname = s8("nosuchtable");
        EXPECT_EQ(0xFFFFFFFFu, client.querycount(missing)) << remote;
    }
}

// The switch itself reports success, yet the client stays local because the web host is not this
// computer. A caller therefore has to ask searchlocaldb to learn the route, not rely on the result
// of setsearchmode.
TEST_F(ClientTest, WithTheWebHostElsewhereEveryByModeQuestionStaysInTheProcess) {
    writesettings("qa.example.net", service.port());
    EXPECT_TRUE(client.setsearchmode(smd_remote));
    EXPECT_TRUE(client.searchlocaldb());
    union_t key;
    EXPECT_TRUE(client.keymin(names(), key).isnotnil());
    EXPECT_EQ(0u, calls());
}

TEST_F(ClientTest, AnUnreachableServiceLeavesTheClientLocal) {
    // Taken before finish, so that the client is pointed at the port where the service was
    // listening a moment ago.
    std::uint16_t const port = service.port();
    ASSERT_TRUE(service.finish());
    writesettings("127.0.0.1", port);
    ASSERT_TRUE(client.powerup(config()));
    EXPECT_FALSE(client.setsearchmode(smd_remote));
    EXPECT_TRUE(client.searchlocaldb());
    // setlocal answers whether the client is local: true is the failure.
    EXPECT_TRUE(client.setlocal(false));
    // The questions that always go to the service fail, also while local.
    bool n = true, d = true;
    EXPECT_FALSE(client.status(strstr_t(s8("sales"), s8("")), rvalue_t(s8("1")), n, d));
    variant_t a, b;
    EXPECT_FALSE(client.synch(0, strstr_t(s8("alice"), s8("sales")), kvn::strid_t(s8(""), 0), a, b));
    EXPECT_TRUE(client.queryversion().isempty());
    std::uint64_t size = 0;
    EXPECT_FALSE(client.querysize(kvn::strid_t(s8("f"), 0), size));
    kvn::buffer_t block;
    EXPECT_FALSE(client.fetchblock(kvn::strid_t(s8("f"), 0), 0, 16, block));
    inquiry_t q;
    EXPECT_FALSE(client.postenquiry(q));
}

// The unknown mode 3 is tried from local and from remote mode, so that neither refusal can pass
// merely by falling back to a default.
TEST_F(ClientTest, ModeSwitchesThatCannotBeMadeChangeNothing) {
    EXPECT_FALSE(client.setsearchmode(3));
    EXPECT_TRUE(client.searchlocaldb());
    ASSERT_TRUE(client.setsearchmode(smd_remote));
    EXPECT_FALSE(client.setsearchmode(3));
    EXPECT_FALSE(client.searchlocaldb());
    // No listing disc here: the engine keeps its folders, the client its mode.
    EXPECT_FALSE(client.setsearchmode(smd_disc));
    EXPECT_FALSE(client.searchlocaldb());
    union_t key;
    // The service shares the process's engine, so this answer also shows that the refused disc
    // switch left the engine's folders usable.
    EXPECT_TRUE(client.keymin(names(), key).isnotnil());
}

// Disconnecting does not change the mode: the client still counts as remote, and keycount restores
// the connection without a new setsearchmode.
TEST_F(ClientTest, ALostConnectionIsMadeAgainByTheNextRemoteCall) {
    ASSERT_TRUE(client.setsearchmode(smd_remote));
    ASSERT_TRUE(client.disconnect());
    EXPECT_FALSE(client.searchlocaldb());
    std::uint32_t n = 0;
    EXPECT_TRUE(client.keycount(names(), n));
    EXPECT_EQ(3u, n);
}

TEST_F(ClientTest, ServiceOnlyQuestionsGoToTheServiceWhileLocal) {
    ASSERT_TRUE(client.searchlocaldb());
    EXPECT_EQ("2007Q1G", text(client.queryversion()));
    inquiry_t q;
    q.name = s8("Ann");
    q.comment = s8("hello");
    ASSERT_TRUE(client.postenquiry(q));
    EXPECT_EQ("received", text(q.answer));
    auto const got = rdbkit::directory().enquiries();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("qorvtel", got[0][0]);
    EXPECT_EQ("hello", got[0][5]);
    // One call for queryversion and one for postenquiry; the answer to the enquiry comes back in q
    // itself.
    EXPECT_EQ(2u, calls());
}

TEST_F(ClientTest, FilesComeInBlocksByTheirSingleNames) {
    std::string const files = home.folder() + "/offered";
    fs::create_directories(files);
    kvntest::putfile(files + "/update.zip", "0123456789");
    // Lies one level above the offered folder, so "../secret.txt" names a file that exists. Its
    // refusal then comes from the check of the name and not from a missing file.
    kvntest::putfile(home.folder() + "/secret.txt", "secret");
    rdbkit::directory().setfiles(files);
    std::uint64_t size = 0;
    ASSERT_TRUE(client.querysize(kvn::strid_t(s8("update.zip"), 0), size));
    EXPECT_EQ(10u, size);
    kvn::buffer_t block;
    // The second argument is a block number, not a byte offset: block 2 of 4 bytes starts at byte
    // 8, and of the 10 bytes just "89" remain.
    ASSERT_TRUE(client.fetchblock(kvn::strid_t(s8("update.zip"), 0), 2, 4, block));
    EXPECT_EQ("89", std::string(static_cast<char const *>(block.gethdl()), block.getsize()));
    // Block 9 would start at byte 36, past the end. That is a success with an empty block, not a
    // failure.
    ASSERT_TRUE(client.fetchblock(kvn::strid_t(s8("update.zip"), 0), 9, 4, block));
    EXPECT_EQ(0u, block.getsize());
    for (char const * bad : {"../secret.txt", "/etc/passwd", "..", "", "a/../../secret.txt"})
        EXPECT_FALSE(client.querysize(kvn::strid_t(s8(bad), 0), size)) << bad;
    // A block longer than the service hands out is refused.
    EXPECT_FALSE(client.fetchblock(kvn::strid_t(s8("update.zip"), 0), 0, rdbkit::directory_t::maxblock + 1, block));
}

// A successful synch empties the list it was given, so sent is filled again from dnc before each
// sending. The list holds a number followed by its note, two values for one entry.
TEST_F(ClientTest, TheServiceChecksTheRoleOfAnExchangeBeforeActing) {
    variant_t nis, dnc;
    dnc += rvalue_t(s8("5551234"));
    dnc += rvalue_t(s8("note"));
    kvn::strid_t const step(s8(""), 0);
    // Not on the service's record: refused, nothing written.
    variant_t sent = dnc;
    EXPECT_FALSE(client.synch(dbadbs_t::role_grpadmin, strstr_t(s8("ann"), s8("sales")), step, nis, sent));
    EXPECT_FALSE(fs::exists(home.folder() + "/qorvtel/grp"));

    rdbkit::directory().setrole("ann", "sales", dbadbs_t::role_grpadmin);
    rdbkit::directory().setrole("bob", "sales", dbadbs_t::role_user);
    // A member claiming the administrator's role is refused too.
    sent = dnc;
    EXPECT_FALSE(client.synch(dbadbs_t::role_grpadmin, strstr_t(s8("bob"), s8("sales")), step, nis, sent));
    sent = dnc;
    ASSERT_TRUE(client.synch(dbadbs_t::role_grpadmin, strstr_t(s8("ann"), s8("sales")), step, nis, sent));
    EXPECT_TRUE(sent.isempty());
    bool n = false, d = true;
    ASSERT_TRUE(client.status(strstr_t(s8("sales"), s8("")), rvalue_t(s8("5551234")), n, d));
    EXPECT_TRUE(d);
    // Set to the opposite of the expected answer before each call, so a status that left it
    // untouched would fail the check.
    d = true;
    ASSERT_TRUE(client.status(strstr_t(s8("sales"), s8("")), rvalue_t(s8("5550000")), n, d));
    EXPECT_FALSE(d);
    // A member's additions reach the administrator's step 0 after the
    // acknowledgement of the last collection.
    variant_t none;
    ASSERT_TRUE(
        client.synch(dbadbs_t::role_grpadmin, strstr_t(s8("ann"), s8("sales")), kvn::strid_t(s8(""), 1), nis, none));
    sent = dnc;
    ASSERT_TRUE(client.synch(dbadbs_t::role_user, strstr_t(s8("bob"), s8("sales")), step, nis, sent));
    EXPECT_TRUE(sent.isempty());
    ASSERT_TRUE(client.synch(dbadbs_t::role_grpadmin, strstr_t(s8("ann"), s8("sales")), step, nis, none));
    // The number and the note that bob sent, one entry in two values.
    EXPECT_EQ(2u, none.getcount());
}

// Power-up succeeds with the wrong phrase, as it does not depend on the service's agreement; the
// mismatch shows first in a question. The service was made with "tulip@moss", the client's
// standard phrase.
TEST_F(ClientTest, AWrongPassPhraseGetsNoAnswer) {
    writesettings("127.0.0.1", service.port(), "\r\n      &phrase=violet");
    ASSERT_TRUE(client.powerup(config()));
    EXPECT_EQ("violet", text(client.getphrase()));
    // Cuts the read time-out from the default 300 seconds to 2, which bounds how long the test can
    // wait for an answer that won't come.
    client.setrtimeo(rpckit::millis(2000));
    EXPECT_TRUE(client.queryversion().isempty());
}

// The "rdbcli" entry is left out here, so home.write is used directly instead of writesettings. A
// false result from powerup does not make the client useless: local questions are still answered.
TEST_F(ClientTest, PowerUpWithoutTheClientsEntryFailsYetPowersTheEngine) {
    home.write(entry("path", "base=\r\n      &dba=" + data + "\r\n      &dbx=" + data) +
               entry("http", "host=127.0.0.1") + entry("site", "file=site.dpt"));
    initglobals();
    rdbclient_t fresh;
    EXPECT_FALSE(fresh.powerup(config()));
    union_t key;
    EXPECT_TRUE(fresh.keymin(names(), key).isnotnil());
}

TEST_F(ClientTest, ClientsOfSeveralThreadsShareTheService) {
    ASSERT_TRUE(client.setsearchmode(smd_remote));
    rdbclient_t other;
    ASSERT_TRUE(other.powerup(config()));
    ASSERT_TRUE(other.setsearchmode(smd_remote));
    std::uint32_t const rounds = kvntest::scaled(40);
    // Each round makes two service calls, keymin and keycount. Two threads run this on the same
    // client and a third on another, covering both a shared connection and separate ones.
    auto ask = [&](rdbclient_t & c) {
        for (std::uint32_t i = 0; i < rounds; ++i) {
            union_t key;
            EXPECT_TRUE(c.keymin(names(), key).isnotnil());
            EXPECT_EQ("Abbot", keytext(key));
            std::uint32_t n = 0;
            EXPECT_TRUE(c.keycount(names(), n));
            EXPECT_EQ(3u, n);
        }
    };
    {
        kvntest::threadrun_t a([&] { ask(client); });
        kvntest::threadrun_t b([&] { ask(client); });
        kvntest::threadrun_t c([&] { ask(other); });
        ASSERT_TRUE(a.start());
        ASSERT_TRUE(b.start());
        ASSERT_TRUE(c.start());
    }
    // Three threads with two calls a round: 40 rounds would give 240. The inner block has ended
    // the thread objects before the count is read.
    EXPECT_EQ(6 * rounds, calls());
    other.shutdown();
}

TEST(Client, AFreshClientIsLocalWithTheLongerReadTimeOut) {
    rdbclient_t c;
    EXPECT_TRUE(c.searchlocaldb());
    EXPECT_EQ(300.0, c.getrtimeo().getvalueas(kvn::itv_second));
    EXPECT_TRUE(c.getphrase().isempty());
    EXPECT_EQ(&rdbclient_t::getrdbc(), &rdbclient_t::getrdbc());
    // Compared as plain addresses: the sample must be an object of its own, apart from the shared
    // client that getrdbc returns on each call.
    EXPECT_NE(static_cast<void const *>(&rdbclient_t::sample()), static_cast<void const *>(&rdbclient_t::getrdbc()));
    EXPECT_EQ("tulip@moss", text(rdbclient_t::getstdphrase()));
}

TEST(Client, ItsTypesAreRegisteredWithTheLibrary) {
    EXPECT_TRUE(kvn::curator_t::isvalid(kvn::typeid_t(3048)));
    EXPECT_TRUE(kvn::curator_t::isvalid(kvn::typeid_t(3304)));
    kvn::curator_t & c = kvn::curator_t::lookup(kvn::typeid_t(3048));
    EXPECT_FALSE(c.serializable());
    EXPECT_FALSE(c.comparable());
    EXPECT_EQ(kvn::tid_rpccli, c.getbt(0));
}

}  // namespace
