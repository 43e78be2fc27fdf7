// The phone-line service and its servers: the decoding of each numbered
// request into the server's own line, the refusal of arguments of another
// shape, and a client driving a line over 127.0.0.1 with the pass phrase,
// the peers served and the refusal line of the daily log.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "adt/files/adtcfg.h"
#include "adt/process/adtpss.h"
#include "libledra/ledrakit.h"
#include "lineopkit.h"
#include "modemkit.h"
#include "probesvc.h"
#include "rdbrpc.h"
#include "rphcli.h"
#include "rphsvckit.h"
#include "rphsvr.h"
#include "svckit.h"
#include "vocrakit.h"

namespace {

namespace fs = std::filesystem;
using kvn::bool1_t;
using kvn::lvalue_t;
using kvn::rvalue_t;
using kvn::string_t;
using kvn::union_t;
using kvn::variant_t;
using kvn::xword_t;
using vocrakit::plain;
using vocrakit::s8;

bool boolof(union_t const & u) {
    bool1_t b = false;
    EXPECT_TRUE(rdbrpc::readsingle(u, lvalue_t(b)));
    return b;
}

union_t none() { return union_t(rvalue_t(xword_t(0u))); }

class ServerDecoding : public ::testing::Test {
protected:
    ledrakit::home_t home;
    std::unique_ptr<rphserver_t> held = std::make_unique<rphserver_t>();
    rphserver_t & server = *held;
};

TEST_F(ServerDecoding, StartAndRestartAreNoFunctionsOfTheService) {
    union_t result;
    EXPECT_FALSE(server.execute(rph_startphone, none(), result));
    EXPECT_FALSE(server.execute(rph_restartphone, none(), result));
    EXPECT_FALSE(server.execute(99, none(), result));
    EXPECT_FALSE(result.hasdata());
}

TEST_F(ServerDecoding, RefusesArgumentsOfAnotherType) {
    union_t result;
    // The number as a 32-bit word, not text.
    EXPECT_FALSE(server.execute(rph_islocalno, union_t(rvalue_t(xword_t(5551234u))), result));
    EXPECT_FALSE(server.execute(rph_polldev, union_t(rvalue_t(s8("300"))), result));
    EXPECT_FALSE(server.execute(rph_onestep, union_t(rvalue_t(xword_t(1u))), result));
    EXPECT_FALSE(server.execute(rph_perform, union_t(rvalue_t(bool1_t(true))), result));
    // Lists short by one, or with an item of another type.
    variant_t shortlist;
    shortlist += rvalue_t(s8("5551234"));
    EXPECT_FALSE(server.execute(rph_doxform, union_t(rvalue_t(shortlist)), result));
    variant_t wrongorder;
    wrongorder += rvalue_t(s8("5551234"));
    wrongorder += rvalue_t(bool1_t(true));
    wrongorder += rvalue_t(variant_t());
    EXPECT_FALSE(server.execute(rph_sendbcast, union_t(rvalue_t(wrongorder)), result));
    variant_t badarea;
    badarea += rvalue_t(union_t(rvalue_t(xword_t(1u))));
    badarea += rvalue_t(vocrakit::form({}));
    badarea += rvalue_t(bool1_t(false));
    EXPECT_FALSE(server.execute(rph_setenv, union_t(rvalue_t(badarea)), result));
    EXPECT_FALSE(result.hasdata());
    // The line was not touched.
    EXPECT_TRUE(server.getphone().getstate().lcadata.city.isempty());
}

TEST_F(ServerDecoding, TheDialStringAnswerCarriesTheNumberAsTheLineLeftIt) {
    variant_t env;
    env += rvalue_t(rphclient_t::wrap(vocrakit::area({{"555", "123"}})));
    env += rvalue_t(vocrakit::form({}));
    env += rvalue_t(bool1_t(false));
    union_t result;
    ASSERT_TRUE(server.execute(rph_setenv, union_t(rvalue_t(env)), result));
    EXPECT_EQ("Springfield", plain(server.getphone().getstate().lcadata.city));

    for (char const * number : {"5551234567", "5551239999", "12"}) {
        string_t local = s8(number);
        bool const ok = server.getphone().doxform(local, true);
        variant_t arg;
        arg += rvalue_t(s8(number));
        arg += rvalue_t(bool1_t(true));
        union_t answer;
        ASSERT_TRUE(server.execute(rph_doxform, union_t(rvalue_t(arg)), answer)) << number;
        variant_t list;
        ASSERT_TRUE(rdbrpc::aslist(answer, list));
        ASSERT_EQ(2u, list.getcount());
        bool1_t got = !ok;
        string_t text;
        ASSERT_TRUE(rdbrpc::getitem(list, 0, lvalue_t(got)));
        ASSERT_TRUE(rdbrpc::getitem(list, 1, lvalue_t(text)));
        EXPECT_EQ(ok, bool(got)) << number;
        EXPECT_EQ(plain(local), plain(text)) << number;
    }
}

TEST_F(ServerDecoding, StepsPollsAndDeviceInfoAnswerTrue) {
    union_t result;
    // No device: the poll ends at once whatever the count.
    ASSERT_TRUE(server.execute(rph_polldev, union_t(rvalue_t(xword_t(300u))), result));
    EXPECT_TRUE(boolof(result));
    ASSERT_TRUE(server.execute(rph_onestep, union_t(rvalue_t(bool1_t(true))), result));
    EXPECT_TRUE(boolof(result));
    variant_t info;
    info += rvalue_t(xword_t(2u));
    info += rvalue_t(kvn::vector_t());
    ASSERT_TRUE(server.execute(rph_setdevinfo, union_t(rvalue_t(info)), result));
    EXPECT_TRUE(boolof(result));
}

TEST_F(ServerDecoding, QueriesAnswerWhatTheLineSays) {
    union_t result;
    ASSERT_TRUE(server.execute(rph_isready, none(), result));
    EXPECT_EQ(server.getphone().isready(), boolof(result));
    ASSERT_TRUE(server.execute(rph_getvolume, none(), result));
    telvol_t vol{};
    EXPECT_TRUE(rphclient_t::unwrap(result, vol));
    ASSERT_TRUE(server.execute(rph_getstate, none(), result));
    litelca_t state;
    EXPECT_TRUE(rphclient_t::unwrap(result, state));
    EXPECT_EQ(server.getphone().getstate().ttydevno, state.ttydevno);
    ASSERT_TRUE(server.execute(rph_getdevname, none(), result));
    string_t name;
    EXPECT_TRUE(rdbrpc::readsingle(result, lvalue_t(name)));
}

// A server whose line has scanned and claimed the simulated modem.
class ServerOnAModem : public ServerDecoding {
protected:
    void SetUp() override {
        ASSERT_TRUE(kit.ok());
        kit.modem().setspeedup(lineopkit::simspeedup);
        variant_t info;
        info += rvalue_t(xword_t(1u));
        info += rvalue_t(kvn::vector_t());
        union_t result;
        ASSERT_TRUE(server.execute(rph_setdevinfo, union_t(rvalue_t(info)), result));
        variant_t env;
        env += rvalue_t(rphclient_t::wrap(lcadata_t()));
        env += rvalue_t(vocrakit::form({{"dlongd", ""}, {"dlocal", ""}}));
        env += rvalue_t(bool1_t(true));
        ASSERT_TRUE(server.execute(rph_setenv, union_t(rvalue_t(env)), result));
        ASSERT_TRUE(server.getphone().hassupdev());
    }
    // Lets go of the port, which is claimed for the whole process.
    void TearDown() override { server.getphone().powerdown(); }
    // Steps the server's line until done answers true or the limit passes.
    template <class Done>
    bool stepuntil(Done const & done) {
        auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        union_t result;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            if (!server.execute(rph_onestep, union_t(rvalue_t(bool1_t(false))), result)) return false;
        }
        return true;
    }

    kvntest::modemkit_t kit{vmsim::profile_t::generic(), 0};
};

TEST_F(ServerOnAModem, ABroadcastDialsTheNumberWithTheSilenceOfItsParameters) {
    kit.modem().setscript("12345", vmsim::script_t().ringback(1, 300).busy(300));
    // The audio, its codec with the two silence settings, the loop count
    // and the answer timer.
    variant_t params;
    std::string const audio = lineopkit::sound(100);
    params += rvalue_t(kvn::buffer_t(audio.data(), std::uint32_t(audio.size())));
    for (std::uint32_t w : {std::uint32_t(kvn::lco_linear8), 8000u, 0u, 0u, 17u, 42u, 0u, 5000u})
        params += rvalue_t(xword_t(w));
    variant_t arg;
    arg += rvalue_t(bool1_t(false));
    arg += rvalue_t(s8("12345"));
    arg += rvalue_t(params);
    union_t result;
    ASSERT_TRUE(server.execute(rph_sendbcast, union_t(rvalue_t(arg)), result));
    EXPECT_TRUE(boolof(result));
    EXPECT_TRUE(server.getphone().isbcasting());
    ASSERT_TRUE(stepuntil([&] { return !server.getphone().isbcasting(); }));
    EXPECT_EQ(std::vector<std::string>{"12345"}, kit.modem().wholenumbers());
    std::vector<std::string> const lines = kit.modem().commandlines();
    EXPECT_TRUE(lineopkit::inorder(lines, {"AT+VSD=17,42"})) << ::testing::PrintToString(lines);
    ASSERT_TRUE(stepuntil([&] { return kit.modem().awaitcommandstate(0) && server.getphone().isready(); }));
}

// Connects the client to its server, whose line then scans the ports and
// claims the simulated modem it finds there.
void claimthemodem(rphclient_t & client) {
    ASSERT_TRUE(client.setlocal(false));
    client.setdevinfo(1, kvn::vector_t());
    kvn::cgienv_t const form(kvn::cgitext_t(s8("dlongd=&dlocal="), true), s8("="), s8("&"));
    ASSERT_TRUE(client.setenv(lcadata_t(), form, true));
    EXPECT_TRUE(client.hassupdev());
    EXPECT_TRUE(client.isready());
    EXPECT_FALSE(client.getdevname().isempty());
    EXPECT_NE(pholin_t::noport, client.getstate().ttydevno);
}

class LineService : public ::testing::Test {
protected:
    // The service's entry, then, once it listens, the client's.
    bool serve(std::string const & svcitems) {
        svcentry = ledrakit::entry("rphsvr", "host=127.0.0.1&port=0" + svcitems);
        home.write(ledrakit::entry("path", "base=") + svcentry);
        initglobals();
        return service.begin() && service.port() != 0;
    }
    kvn::config_t clientsettings(std::string const & cliitems) { return clientsettings(cliitems, service.port()); }
    kvn::config_t clientsettings(std::string const & cliitems, std::uint16_t port) {
        std::string const cli = ledrakit::entry("rphcli", "host=127.0.0.1&port=" + std::to_string(port) + cliitems);
        home.write(ledrakit::entry("path", "base=") + svcentry + cli);
        kvn::config_t cfg;
        EXPECT_TRUE(cfg.loadfrom(kvn::file_t(kvn::path_t(s8(home.folder()), false), s8("qorvtel.cfg"))));
        return cfg;
    }
    // Every line of the daily logs under the private folder.
    std::string logs() const { return home.logs(); }

    ledrakit::home_t home;
    std::string svcentry;
    std::unique_ptr<testsvc_t> held = std::make_unique<testsvc_t>();
    testsvc_t & service = *held;
};

TEST_F(LineService, AClientDrivesTheLineOfItsConnection) {
    ASSERT_TRUE(serve(""));
    rphclient_t client;
    ASSERT_TRUE(client.powerup(clientsettings("")));
    ASSERT_TRUE(client.setlocal(false));
    EXPECT_FALSE(client.islocal());
    ASSERT_TRUE(client.setenv(vocrakit::area({{"555", "123"}}), vocrakit::form({}), false));
    litelca_t const state = client.getstate();
    EXPECT_EQ("Springfield", plain(state.lcadata.city));
    // Start and restart are not served: false.
    EXPECT_FALSE(client.startphone());
    EXPECT_FALSE(client.restartphone());
    // The dial string comes back in place of the caller's number.
    string_t number = s8("5551234567");
    rphclient_t local;
    ASSERT_TRUE(local.setenv(vocrakit::area({{"555", "123"}}), vocrakit::form({}), false));
    string_t expected = number;
    bool const ok = local.doxform(expected, true);
    EXPECT_EQ(ok, client.doxform(number, true));
    EXPECT_EQ(plain(expected), plain(number));
    EXPECT_TRUE(client.setlocal(true));
    EXPECT_TRUE(client.islocal());
    // Locally, the client's own line has not been set up.
    EXPECT_TRUE(client.getstate().lcadata.city.isempty());
}

TEST_F(LineService, TwoClientsHaveIndependentLines) {
    ASSERT_TRUE(serve(""));
    rphclient_t first, second;
    kvn::config_t const cfg = clientsettings("");
    ASSERT_TRUE(first.powerup(cfg));
    ASSERT_TRUE(second.powerup(cfg));
    ASSERT_TRUE(first.setlocal(false));
    ASSERT_TRUE(second.setlocal(false));
    ASSERT_TRUE(first.setenv(vocrakit::area({{"555", "123"}}), vocrakit::form({}), false));
    EXPECT_EQ("Springfield", plain(first.getstate().lcadata.city));
    EXPECT_TRUE(second.getstate().lcadata.city.isempty());
}

TEST_F(LineService, AWrongPassPhraseGetsNoAnswer) {
    ASSERT_TRUE(serve("&phrase=kestrel"));
    rphclient_t client;
    ASSERT_TRUE(client.powerup(clientsettings("&phrase=sparrow")));
    // The stream connects; what is sent on it is not understood.
    ASSERT_TRUE(client.setlocal(false));
    EXPECT_TRUE(client.getdevname().isempty());
    telvol_t const vol = client.getvolume();
    EXPECT_EQ(0u, vol.rxgain + vol.txgain + vol.micgain + vol.spkgain);
    EXPECT_FALSE(vol.held);
    EXPECT_FALSE(client.setenv(vocrakit::area({{"555", "123"}}), vocrakit::form({}), false));
    EXPECT_FALSE(client.islocal());
}

TEST_F(LineService, AServiceGoneGivesTheFailureValuesAndTheClientStaysRemote) {
    ASSERT_TRUE(serve(""));
    rphclient_t client;
    ASSERT_TRUE(client.powerup(clientsettings("")));
    ASSERT_TRUE(client.setlocal(false));
    ASSERT_TRUE(service.finish());
    telvol_t const vol = client.getvolume();
    EXPECT_EQ(0u, vol.rxgain + vol.txgain + vol.micgain + vol.spkgain);
    EXPECT_FALSE(vol.held);
    EXPECT_TRUE(client.getdevname().isempty());
    string_t number = s8("5551234");
    EXPECT_FALSE(client.doxform(number, true));
    EXPECT_EQ("5551234", plain(number));
    EXPECT_FALSE(client.isready());
    EXPECT_FALSE(client.islocal());
}

TEST_F(LineService, APeerNotListedIsRefusedWithALogLine) {
    ASSERT_TRUE(serve("&peers=10.9.9.9"));
    rphclient_t client;
    ASSERT_TRUE(client.powerup(clientsettings("")));
    // The connection may be taken before it is closed: then no call is answered.
    if (client.setlocal(false)) {
        EXPECT_FALSE(client.setenv(vocrakit::area({{"555", "1"}}), vocrakit::form({}), false));
    }
    ASSERT_TRUE(service.finish());
    std::string const log = logs();
    EXPECT_NE(std::string::npos, log.find("Denying rph connection to ")) << log;
    EXPECT_NE(std::string::npos, log.find("127.0.0.1")) << log;
}

TEST_F(LineService, AClientFindsAndDrivesAModemOnTheServersSide) {
    kvntest::modemkit_t kit{vmsim::profile_t::generic(), 0};
    ASSERT_TRUE(kit.ok());
    kit.modem().setspeedup(lineopkit::simspeedup);
    ASSERT_TRUE(serve(""));
    rphclient_t client;
    ASSERT_TRUE(client.powerup(clientsettings("")));
    ASSERT_NO_FATAL_FAILURE(claimthemodem(client));
    // The client's own line found nothing: it was never asked.
    ASSERT_TRUE(client.setlocal(true));
    EXPECT_FALSE(client.hassupdev());
    // A new connection gets a new server with a line of its own.
    ASSERT_TRUE(client.setlocal(false));
    EXPECT_FALSE(client.hassupdev());
}

// What the child wrote, up to and including its first line feed.
std::string firstline(kvn::program_t & p) {
    kvn::period_t const patience(20, kvn::itv_second);
    std::string out;
    while (out.find('\n') == std::string::npos && p.awaitrecv(patience)) {
        kvn::buffer_t b;
        std::uint64_t n = 1;
        if (!p.recvbuf(b, n)) break;
        out.append(static_cast<char const *>(b.gethdl()), std::size_t(n));
    }
    return out;
}

TEST_F(LineService, AClientDrivesAModemOnTheSimulatorOfAnotherProcess) {
    svcentry = ledrakit::entry("rphsvr", "host=127.0.0.1&port=0");
    home.write(ledrakit::entry("path", "base=") + svcentry);
    kvn::program_t probe(s8(KVN_RPHPROBE), s8(home.folder()));
    ASSERT_TRUE(probe.spawn(kvn::program_t::recvpipe | kvn::program_t::sendpipe));
    std::string const line = firstline(probe);
    unsigned port = 0;
    ASSERT_EQ(1, std::sscanf(line.c_str(), "port %u", &port)) << line;
    ASSERT_NE(0u, port);
    {
        rphclient_t client;
        ASSERT_TRUE(client.powerup(clientsettings("", std::uint16_t(port))));
        claimthemodem(client);
        // The modem answers the gain change; the server's line takes the
        // new value from its answer, stepped by the client.
        variant_t gains;
        gains += rvalue_t(xword_t(kvn::lvo_receive));
        gains += rvalue_t(xword_t(60u));
        gains += rvalue_t(bool1_t(true));
        ASSERT_TRUE(client.setgain(gains));
        for (int step = 0; step < 2000 && client.getvolume().rxgain != 60; ++step) client.stroke();
        EXPECT_EQ(60u, client.getvolume().rxgain);
        EXPECT_EQ(100u, client.getvolume().txgain);
        // The line still holds the modem it claimed.
        EXPECT_NE(pholin_t::noport, client.getstate().ttydevno);
        ASSERT_TRUE(client.setlocal(true));
    }
    probe.closesend();
    ASSERT_TRUE(probe.awaitexit());
    EXPECT_EQ(0u, probe.getexitcode());
}

}  // namespace
