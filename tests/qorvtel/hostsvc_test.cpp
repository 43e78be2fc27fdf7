// The web service: the configuration read at every start, the listening
// socket on the configured host (the loopback address when none is named)
// and port, the database client that must power up before the start is
// acknowledged, the phone-line service started and stopped with the service
// by the item "rphsvr", and the restart that reads the file again.
#include <gtest/gtest.h>

#include <string>

#include "adt/files/adtfsy.h"
#include "hostkit.h"
#include "hostsvc.h"

namespace {

using hostkit::entry;
using hostkit::s8;
using kvn::ctl_restart;

class WebService : public hostkit::Installation {
protected:
    // The host the listening socket is bound to.
    std::string boundhost() {
        kvn::string_t host;
        service().getlistenaddress().retrieve(kvn::adi_host, host);
        return svckit::narrow(host);
    }
    std::string phoneentry() { return entry("rphsvr", "host=127.0.0.1&port=0"); }
};

TEST_F(WebService, ListensOnTheConfiguredHostAndPort) {
    settings("host=127.0.0.1&port=0");
    ASSERT_TRUE(start());
    EXPECT_TRUE(service().hasstarted());
    ASSERT_NE(0, service().getport());
    EXPECT_EQ("127.0.0.1", boundhost());
    hostkit::client_t client(service().getport());
    EXPECT_TRUE(client.ok());
    EXPECT_TRUE(stop());
    EXPECT_TRUE(service().iscold());
    // The socket is closed with the thread.
    hostkit::client_t late(service().getport());
    EXPECT_FALSE(late.ok());
}

TEST_F(WebService, AnEntryWithoutAHostListensOnTheLoopbackAddressAlone) {
    settings("port=0");
    ASSERT_TRUE(start());
    EXPECT_EQ("127.0.0.1", boundhost());
    EXPECT_NE(0, service().getport());
}

TEST_F(WebService, AMissingFileEntryOrDatabaseClientKeepsItFromStarting) {
    // No entry "http".
    settings("");
    EXPECT_FALSE(start());
    EXPECT_FALSE(service().hasstarted());
    // No entry of the database client: the thread ends before it
    // acknowledges, and nothing listens.
    settings("host=127.0.0.1&port=0", "", false);
    EXPECT_FALSE(start());
    EXPECT_EQ(0, service().getport());
    // No settings file at all.
    std::filesystem::remove(home.path("qorvtel.cfg"));
    initglobals();
    EXPECT_FALSE(start());
    // Put right, the same service starts.
    settings("host=127.0.0.1&port=0");
    EXPECT_TRUE(start());
}

TEST_F(WebService, ThePhoneLineServiceRunsWithItOnlyWhenAsked) {
    struct case_t {
        std::string item;
        bool runs;
    };
    for (case_t const & c : {case_t{"", false}, case_t{"&rphsvr=0", false}, case_t{"&rphsvr=00", false},
                             case_t{"&rphsvr=1", true}, case_t{"&rphsvr=7", true}}) {
        SCOPED_TRACE(c.item);
        settings("host=127.0.0.1&port=0" + c.item, phoneentry());
        ASSERT_TRUE(start());
        EXPECT_EQ(c.runs, service().hasflag(hostsvc_t::hf_rphsvr));
        EXPECT_EQ(c.runs, service().getphoneservice().hasstarted());
        EXPECT_TRUE(stop());
        EXPECT_TRUE(service().getphoneservice().iscold());
        held.reset();
    }
}

TEST_F(WebService, APhoneLineServiceThatCannotStartFailsTheStart) {
    // Asked for, but its own entry is missing.
    settings("host=127.0.0.1&port=0&rphsvr=1");
    EXPECT_FALSE(start());
    EXPECT_FALSE(service().hasstarted());
    EXPECT_EQ(0, service().getport());
}

TEST_F(WebService, AFailedStartLeavesThePhoneLineServiceStopped) {
    // The phone-line service starts, then the database client does not
    // power up.
    settings("host=127.0.0.1&port=0&rphsvr=1", phoneentry(), false);
    EXPECT_FALSE(start());
    EXPECT_TRUE(service().getphoneservice().iscold());
}

TEST_F(WebService, RestartReadsTheConfigurationAgain) {
    settings("host=127.0.0.1&port=0&rphsvr=1", phoneentry());
    ASSERT_TRUE(start());
    ASSERT_TRUE(service().getphoneservice().hasstarted());
    // The file changes under the running service: nothing happens until
    // the restart, whose stop still stops the phone-line service (the
    // flag of the last start) and whose start no longer starts it.
    settings("host=127.0.0.1&port=0&rphsvr=0&sessions=5", phoneentry());
    EXPECT_TRUE(service().hasflag(hostsvc_t::hf_rphsvr));
    ASSERT_TRUE(service().control(ctl_restart, false));
    EXPECT_TRUE(service().hasstarted());
    EXPECT_FALSE(service().hasflag(hostsvc_t::hf_rphsvr));
    EXPECT_TRUE(service().getphoneservice().iscold());
    kvn::string_t http;
    ASSERT_TRUE(service().getconfig().fetchentry(s8("main"), s8("http"), http));
    EXPECT_NE(std::string::npos, svckit::narrow(http).find("sessions=5"));
    // It listens again, on a port of the new start.
    ASSERT_NE(0, service().getport());
    hostkit::client_t client(service().getport());
    EXPECT_TRUE(client.ok());
}

TEST_F(WebService, TheFlagsChangeByBits) {
    hostsvc_t & s = service();
    EXPECT_EQ(0u, s.getflags());
    s.setflag(1 | 8, true);
    s.setflag(hostsvc_t::hf_rphsvr, true);
    EXPECT_EQ(1u | 2u | 8u, s.getflags());
    s.setflag(1 | 2, false);
    EXPECT_EQ(8u, s.getflags());
    EXPECT_TRUE(s.hasflag(8 | 2));
    EXPECT_FALSE(s.hasflag(hostsvc_t::hf_rphsvr));
    EXPECT_FALSE(s.hasflag(0));
}

TEST_F(WebService, AHomeFileLiesInTheHomeFolder) {
    kvn::file_t file;
    ASSERT_TRUE(gethomefile(s8("setup.new"), file));
    EXPECT_EQ(home.path("setup.new"), svckit::narrow(file.getfullname(false)));
}

}  // namespace
