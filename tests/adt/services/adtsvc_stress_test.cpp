// Clients connecting, sending and closing all at once while the service
// stops, starts and restarts under them: every exchange either completes or
// fails cleanly, nothing crashes or hangs, and when it is over no thread and
// no descriptor of the service is left.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "adt/services/adtsvc.h"
#include "kvntest.h"
#include "kvnthread.h"
#include "prockit.h"
#include "svckit.h"

namespace {

using namespace std::chrono_literals;
using svckit::client_t;
using svckit::echosvc_t;

using ServiceStress = svckit::servicetest_t;

// One client's way through: connect, send, maybe read the answer, close.
void visit(std::uint16_t port, std::uint32_t n, std::atomic<std::uint32_t> & answered) {
    client_t c(port, 1000);
    if (!c.connected()) return;
    std::string const text = "visit " + std::to_string(n);
    switch (n % 3) {
        case 0:
            // Goes at once, without a word.
            break;
        case 1:
            c.send(text);
            break;
        default:
            if (c.echoes(text, 5s)) ++answered;
            break;
    }
}

TEST_F(ServiceStress, ClientsComeAndGoWhileTheServiceStopsAndStarts) {
    std::uint32_t const cycles = kvntest::scaled(40);
    std::uint32_t const workers = 8;
    // The first thread a process starts may bring threads of the runtime
    // with it (the thread sanitizer's own): they are there before counting.
    ASSERT_TRUE(kvntest::runonthread([] {}));
    std::size_t const threads = kvntest::threadcount();
    auto const descriptors = kvntest::descriptors();
    for (std::uint32_t mode : {std::uint32_t(kvn::pmd_none), std::uint32_t(kvn::pmd_host)}) {
        SCOPED_TRACE(mode);
        svckit::knobs().itimeoms = 300;
        echosvc_t svc(mode);
        svc.backlog = 64;
        svc.setackperiod(kvn::period_t(500.0, kvn::itv_millisec));
        ASSERT_TRUE(svc.begin());
        std::uint16_t const port = svc.port();

        std::atomic<bool> going{true};
        std::atomic<std::uint32_t> answered{0};
        std::vector<std::thread> clients;
        for (std::uint32_t w = 0; w < workers; ++w)
            clients.emplace_back([&, w] {
                for (std::uint32_t n = w; going.load(); n += workers) visit(port, n, answered);
            });

        for (std::uint32_t cycle = 0; cycle < cycles; ++cycle) {
            // Some clients are served in each run before it ends.
            std::uint32_t const served = svckit::knobs().served.count();
            svckit::knobs().served.await(served + workers, 5s);
            bool running = false;
            if (cycle % 4 == 3)
                running = svc.control(kvn::ctl_restart, false);
            else
                svc.finish();
            // A start (or the end of a run before it) whose acknowledgement
            // comes late is waited for and tried again.
            for (int tries = 0; tries < 10 && !running; ++tries) {
                svc.join();
                running = svc.begin();
            }
            ASSERT_TRUE(svc.ishot()) << "cycle " << cycle;
        }
        going = false;
        for (std::thread & t : clients) t.join();
        EXPECT_GT(answered.load(), 0u);
        svc.finish();
        EXPECT_TRUE(svc.iscold());
    }
    EXPECT_TRUE(kvntest::settles([&] { return kvntest::threadcount() <= threads; }))
        << kvntest::threadcount() << " threads, " << threads << " before: " << kvntest::threadnames();
    EXPECT_TRUE(kvntest::settles([&] { return kvntest::descriptorssince(descriptors).empty(); }))
        << kvntest::descriptorssince(descriptors).size() << " descriptors left open";
}

}  // namespace
