// The simulator as a program: qvmodem prints its port, answers as the
// profile and the faults it is given say, ends with its standard input and
// leaves the transcript of what it received.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "adt/files/adttty.h"
#include "adt/process/adtpss.h"
#include "adt/types/adtbuf.h"
#include "kvntest.h"
#include "posix/osbody.h"
#include "support/datekit.h"

using namespace kvn;

namespace {

string_t text(std::string const & s) { return strhdl_t::init(s.c_str(), 1, 0); }

using kvntest::patience;

// What the child wrote, up to and including its first line feed.
std::string firstline(program_t & p) {
    std::string out;
    // Takes one byte at a time, so nothing after the line feed is drawn from the pipe. A timed-out
    // wait or a failed read ends the loop early, and the result may then be empty or lack its line
    // feed.
    while (out.find('\n') == std::string::npos && p.awaitrecv(patience)) {
        buffer_t b;
        std::uint64_t n = 1;
        if (!p.recvbuf(b, n)) break;
        out.append(static_cast<char const *>(b.gethdl()), std::size_t(n));
    }
    return out;
}

// What the port receives until it holds until.
std::string readuntil(ttyterm_t & port, std::string const & until) {
    std::string out;
    // Searches everything gathered so far, because until may arrive split over two reads. On a
    // timeout, a hangup or a failed read the caller gets what has come.
    while (out.find(until) == std::string::npos && port.awaitinput(patience, nullptr) == tw_input) {
        char b[256];
        ucard_t n = sizeof b;
        if (!port.read(b, n)) break;
        out.append(b, std::size_t(n));
    }
    return out;
}

}  // namespace

TEST(Qvmodem, AnswersAsToldAndLeavesItsTranscript) {
    kvntest::tempdir_t dir;
    std::string const transcript = dir.path() + "/received.bin";
    program_t sim(text(KVN_QVMODEM),
                  text("--profile cirrus --model CL-MD5634 --transcript " + transcript + " --fault ATS7?=error*1"));
    ASSERT_TRUE(sim.spawn(program_t::recvpipe | program_t::sendpipe));
    std::string line = firstline(sim);
    ASSERT_FALSE(line.empty());
    line.pop_back();
    // Names count from 1 and port numbers from 0, so COM10 is opened as port 9 below.
    ASSERT_TRUE(os::envset("QORVTEL_COM10", line));
    {
        ttyterm_t port(9, ttyterm_t::getstdinfo());
        std::uint32_t access = acc_read | acc_write, share = shr_exclusive;
        ASSERT_TRUE(port.open(access, share));
        std::string const asked = "ATE0\rATS7?\rATS7?\rATI3\r";
        ucard_t n = asked.size();
        ASSERT_TRUE(port.write(asked.data(), n));
        std::string const got = readuntil(port, "CL-MD5634\r\n\r\nOK\r\n");
        // ATE0 is itself echoed, since the echo goes out before the line is carried out. The fault
        // takes only the first ATS7?, so the second reads 050.
        EXPECT_EQ("ATE0\r\r\nOK\r\n\r\nERROR\r\n\r\n050\r\n\r\nOK\r\n\r\nCL-MD5634\r\n\r\nOK\r\n", got);
        port.close();
    }
    os::envunset("QORVTEL_COM10");
    // qvmodem runs until its standard input ends and writes the transcript after that, so the file
    // is read only once the program has exited.
    sim.closesend();
    ASSERT_TRUE(sim.awaitexit());
    EXPECT_EQ(0u, sim.getexitcode());
    std::ifstream in(transcript, std::ios::binary);
    std::string const saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ("ATE0\rATS7?\rATS7?\rATI3\r", saved);
}

TEST(Qvmodem, RefusesWhatItDoesNotKnow) {
    // Each of these fails while the arguments are parsed, before a modem is started, and usage()
    // gives the 2.
    for (char const * args : {"--profile nokia", "--fault ATZ=loud", "--fault ATZ=late:x", "--speed 9600", "--model"}) {
        program_t sim(text(KVN_QVMODEM), text(args));
        ASSERT_TRUE(sim.spawn(program_t::recvpipe)) << args;
        ASSERT_TRUE(sim.awaitexit()) << args;
        EXPECT_EQ(2u, sim.getexitcode()) << args;
    }
}
