// The simulator checked from outside: the vm tool of mgetty-voice, a peer
// program that knows V.253 voice modems, detects the simulator as one,
// initialises it and dials a number on it. The test skips where vm is not
// installed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "adt/process/adtpss.h"
#include "adt/time/adtprd.h"
#include "adt/types/adtbuf.h"
#include "vmsim.h"

using namespace kvn;

namespace {

// vm on the search path; empty when there is none.
std::string findvm() {
    char const * path = std::getenv("PATH");
    std::string const dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    for (;;) {
        std::size_t const end = dirs.find(':', from);
        std::string const dir = dirs.substr(from, end == std::string::npos ? std::string::npos : end - from);
        std::filesystem::path const candidate = std::filesystem::path(dir.empty() ? "." : dir) / "vm";
        std::error_code ec;
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate.string();
        if (end == std::string::npos) return std::string();
        from = end + 1;
    }
}

string_t peertext(std::string const & s) { return strhdl_t::init(s.c_str(), 1, 0); }

}  // namespace

TEST(VmPeer, DetectsInitialisesAndDialsTheSimulatorAsAV253Modem) {
    std::string const vm = findvm();
    if (vm.empty()) GTEST_SKIP() << "vm (mgetty-voice) is not installed";
    vmsim::simmodem_t modem;
    ASSERT_TRUE(modem.start());
    std::string const port = modem.portpath();
    ASSERT_EQ(0u, port.rfind("/dev/", 0)) << port;
    // vm names a device below /dev.
    program_t peer(peertext(vm), peertext("dial -l " + port.substr(5) + " 5551234"));
    ASSERT_TRUE(peer.spawn(program_t::recvpipe));
    bool const dialled = modem.awaitreceived("ATD5551234\r", 60000);
    // The far end is busy: the modem reports the busy tone with every
    // cadence, half a second apart, and vm's dial ends there (its output
    // closes as it ends).
    std::string output;
    bool ended = false;
    for (std::uint32_t cadence = 0; dialled && !ended && cadence < 120; ++cadence) {
        modem.sendcode('b');
        while (peer.awaitrecv(period_t(500, itv_millisec))) {
            buffer_t b;
            std::uint64_t n = 4096;
            if (!peer.recvbuf(b, n)) {
                ended = true;
                break;
            }
            output.append(static_cast<char const *>(b.gethdl()), std::size_t(n));
        }
    }
    if (!ended) peer.terminate();
    ASSERT_TRUE(peer.awaitexit());
    std::string const got = modem.received();
    EXPECT_TRUE(dialled) << got;
    EXPECT_TRUE(ended) << "vm did not end: " << output;
    EXPECT_EQ(0u, peer.getexitsignal());
    EXPECT_EQ(0u, peer.getexitcode()) << output;
    // vm took the simulator for a V.253 voice modem: it switched to voice
    // mode, chose a compression method, set the voice settings up and
    // dialled in voice mode; every line was answered, none with ERROR.
    for (char const * line : {"ATE0\r", "AT+FCLASS=8\r", "AT+VSM=1,8000\r", "AT+VSM=?\r",
                              "AT+VGT=", "AT+VGR=", "AT+VRA=", "AT+VIT=0\r", "AT+FCLASS?\r", "ATD5551234\r"})
        EXPECT_NE(std::string::npos, got.find(line)) << line << " in " << got;
    EXPECT_EQ(std::string::npos, modem.sent().find("ERROR")) << modem.sent();
    modem.stop();
}
