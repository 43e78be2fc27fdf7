// The service under load over loopback: many clients, each with its own
// server, exchange many messages; then as many connections stay open and
// idle while the service goes on answering new clients; when it stops, no
// thread and no descriptor of it is left.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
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

using ServiceLoad = svckit::servicetest_t;

TEST_F(ServiceLoad, ManyClientsTalkThenStayIdleWhileTheServiceAnswers) {
    std::uint32_t const clients = kvntest::scaled(200);
    std::uint32_t const messages = kvntest::scaled(100);
    // The first thread a process starts may bring threads of the runtime
    // with it (the thread sanitizer's own): they are there before counting.
    ASSERT_TRUE(kvntest::runonthread([] {}));
    std::size_t const threads = kvntest::threadcount();
    auto const descriptors = kvntest::descriptors();
    {
        echosvc_t svc;
        svc.backlog = 256;
        svc.setmaxservers(clients + 16);
        ASSERT_TRUE(svc.begin());

        std::vector<std::unique_ptr<client_t>> all;
        for (std::uint32_t i = 0; i < clients; ++i) {
            all.push_back(std::make_unique<client_t>(svc.port()));
            ASSERT_TRUE(all.back()->connected()) << i;
        }
        // Every client sends its message, then every one reads its answer:
        // all the servers are at work at once.
        for (std::uint32_t m = 0; m < messages; ++m) {
            for (std::uint32_t i = 0; i < clients; ++i)
                ASSERT_TRUE(all[i]->send("m" + std::to_string(m) + "c" + std::to_string(i) + ";")) << i;
            for (std::uint32_t i = 0; i < clients; ++i) {
                std::string const want = "m" + std::to_string(m) + "c" + std::to_string(i) + ";";
                ASSERT_EQ(want, all[i]->receive(want.size())) << "message " << m << " client " << i;
            }
        }
        EXPECT_TRUE(svc.listed.await(clients));
        EXPECT_EQ(0u, svc.denied.count());

        // The connections stay open and idle; new clients are answered,
        // and so is an idle one that speaks again.
        for (int probe = 0; probe < 5; ++probe) {
            client_t c(svc.port());
            EXPECT_TRUE(c.echoes("probe", 10s)) << probe;
        }
        EXPECT_TRUE(all.front()->echoes("awake", 10s));
        EXPECT_TRUE(all.back()->echoes("awake", 10s));

        EXPECT_TRUE(svc.finish());
        for (auto & c : all) EXPECT_TRUE(c->awaitclose());
    }
    EXPECT_TRUE(kvntest::settles([&] { return kvntest::threadcount() <= threads; }))
        << kvntest::threadcount() << " threads, " << threads << " before: " << kvntest::threadnames();
    EXPECT_TRUE(kvntest::settles([&] { return kvntest::descriptorssince(descriptors).empty(); }))
        << kvntest::descriptorssince(descriptors).size() << " descriptors left open";
}

}  // namespace
