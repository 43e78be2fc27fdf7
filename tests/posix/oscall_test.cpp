// The system-call seam of the platform layer: the table's names, putting a
// function of one's own into an entry and taking it out, the planned faults
// and their counts, and the reset.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "faultkit.h"
#include "posix/osbody.h"

using kvn::os::failsyscall;
using kvn::os::getsyscall;
using kvn::os::nextsyscall;
using kvn::os::setsyscall;
using kvn::os::syscallcount;
using kvn::os::syscallfn_t;

namespace {

using SyscallSeam = kvntest::faulttest_t;

// The names of the table, in its order.
std::vector<std::string> tablenames() {
    std::vector<std::string> names;
    for (char const * n = nextsyscall(nullptr); n != nullptr; n = nextsyscall(n)) names.emplace_back(n);
    return names;
}

// One clock read through the layer; true when it succeeded.
bool readclock() {
    kvn::os::utcparts_t parts{};
    return kvn::os::utcnow(parts);
}

// A stand-in for munmap (its type is int(void *, size_t)) that counts the
// calls and hands them on to the system's function.
using munmapfn_t = int (*)(void *, std::size_t) noexcept;
munmapfn_t systemmunmap = nullptr;
std::atomic<int> munmapcalls{0};
int countingmunmap(void * addr, std::size_t length) noexcept {
    ++munmapcalls;
    return systemmunmap(addr, length);
}

}  // namespace

TEST_F(SyscallSeam, EveryCallTheLayerMakesHasANamedEntry) {
    std::vector<std::string> const names = tablenames();
    std::set<std::string> const unique(names.begin(), names.end());
    EXPECT_EQ(names.size(), unique.size()) << "a name is in the table twice";
    for (char const * expected : {"pthread_create",
                                  "pthread_attr_init",
                                  "pthread_attr_setstacksize",
                                  "pthread_attr_destroy",
                                  "pthread_join",
                                  "pthread_detach",
                                  "getpriority",
                                  "setpriority",
                                  "mmap",
                                  "munmap",
                                  "mprotect",
                                  "madvise",
                                  "sysconf",
                                  "malloc",
                                  "calloc",
                                  "realloc",
                                  "sigaction",
                                  "pipe2",
                                  "read",
                                  "write",
                                  "ppoll",
                                  "clock_gettime",
                                  "getrandom",
                                  "gmtime_r",
                                  "localtime_r",
                                  "setenv",
                                  "unsetenv",
                                  "futex",
                                  "fcntl",
                                  "close",
                                  "dlopen",
                                  "dlclose",
                                  "dlinfo"})
        EXPECT_EQ(1u, unique.count(expected)) << expected;
    for (std::string const & n : names) EXPECT_NE(nullptr, getsyscall(n.c_str())) << n;
}

TEST_F(SyscallSeam, NamesNotInTheTableAreRefused) {
    for (char const * name : {"fork", "", "MMAP", "mmap ", static_cast<char const *>(nullptr)}) {
        std::string const shown = name != nullptr ? name : "(null)";
        EXPECT_EQ(nullptr, getsyscall(name)) << shown;
        EXPECT_FALSE(setsyscall(name, nullptr)) << shown;
        EXPECT_FALSE(failsyscall(name, EIO)) << shown;
        EXPECT_EQ(0u, syscallcount(name)) << shown;
        if (name != nullptr) {
            EXPECT_EQ(nullptr, nextsyscall(name)) << shown;
        }
    }
    std::vector<std::string> const names = tablenames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(nullptr, nextsyscall(names.back().c_str()));
}

// A function put into an entry receives the layer's calls; null puts the
// system's own back.
TEST_F(SyscallSeam, AFunctionOfOnesOwnTakesTheCallsUntilTakenOut) {
    syscallfn_t const original = getsyscall("munmap");
    ASSERT_NE(nullptr, original);
    systemmunmap = reinterpret_cast<munmapfn_t>(original);
    munmapcalls = 0;
    ASSERT_TRUE(setsyscall("munmap", reinterpret_cast<syscallfn_t>(&countingmunmap)));
    EXPECT_EQ(reinterpret_cast<syscallfn_t>(&countingmunmap), getsyscall("munmap"));

    void * const pages = kvn::os::pagereserve(3 * 4096);
    ASSERT_NE(nullptr, pages);
    EXPECT_TRUE(kvn::os::pagerelease(pages));
    EXPECT_EQ(1, munmapcalls.load());

    ASSERT_TRUE(setsyscall("munmap", nullptr));
    EXPECT_EQ(original, getsyscall("munmap"));
    void * const again = kvn::os::pagereserve(4096);
    ASSERT_NE(nullptr, again);
    EXPECT_TRUE(kvn::os::pagerelease(again));
    EXPECT_EQ(1, munmapcalls.load());
}

// The plan: pass calls reach the system, then fail calls fail, then the
// system again; every call is counted. The failing call sets errno as the
// system would.
TEST_F(SyscallSeam, PlannedFaultsFailExactlyTheCallsPlanned) {
    struct row_t {
        std::uint32_t pass, fail;
        std::vector<bool> results;  // of successive clock reads
    } const rows[] = {
        {0, kvntest::syscallfault_t::always, {false, false, false, false}},
        {0, 1, {false, true, true}},
        {2, 3, {true, true, false, false, false, true, true}},
        {1, 0, {true, true, true}},
        {0, 0, {true, true}},
    };
    for (auto const & row : rows) {
        std::string const what = "pass " + std::to_string(row.pass) + " fail " + std::to_string(row.fail);
        kvntest::syscallfault_t const fault("clock_gettime", EINVAL, row.fail, row.pass);
        std::vector<bool> got;
        for (std::size_t i = 0; i < row.results.size(); ++i) {
            errno = 0;
            bool const ok = readclock();
            got.push_back(ok);
            if (!ok) {
                EXPECT_EQ(EINVAL, errno) << what;
            }
        }
        EXPECT_EQ(row.results, got) << what;
        EXPECT_EQ(row.results.size(), fault.calls()) << what;
    }
    EXPECT_TRUE(readclock());
}

TEST_F(SyscallSeam, ANewPlanStartsItsCountAgain) {
    ASSERT_TRUE(failsyscall("clock_gettime", EINVAL, 0));
    readclock();
    readclock();
    EXPECT_EQ(2u, syscallcount("clock_gettime"));
    ASSERT_TRUE(failsyscall("clock_gettime", EINVAL, 1));
    EXPECT_EQ(0u, syscallcount("clock_gettime"));
    EXPECT_FALSE(readclock());
    EXPECT_EQ(1u, syscallcount("clock_gettime"));
}

// Threads that call at once share one plan: exactly the planned number of
// their calls fails, and every call is counted.
TEST_F(SyscallSeam, APlanHoldsExactlyAcrossThreads) {
    constexpr int threads = 8;
    constexpr int rounds = 2000;
    constexpr std::uint32_t failures = 1234;
    kvntest::syscallfault_t const fault("clock_gettime", EINVAL, failures, 100);
    std::atomic<int> failed{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&failed] {
            for (int i = 0; i < rounds; ++i)
                if (!readclock()) ++failed;
        });
    for (auto & w : workers) w.join();
    EXPECT_EQ(int(failures), failed.load());
    EXPECT_EQ(std::uint32_t(threads * rounds), fault.calls());
}

TEST_F(SyscallSeam, ResetSendsEveryCallBackToTheSystem) {
    std::vector<std::string> const names = tablenames();
    std::vector<syscallfn_t> originals;
    for (std::string const & n : names) originals.push_back(getsyscall(n.c_str()));
    for (std::string const & n : names) ASSERT_TRUE(failsyscall(n.c_str(), EIO));
    for (std::size_t i = 0; i < names.size(); ++i) EXPECT_NE(originals[i], getsyscall(names[i].c_str())) << names[i];
    kvn::os::resetsyscalls();
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(originals[i], getsyscall(names[i].c_str())) << names[i];
        EXPECT_EQ(0u, syscallcount(names[i].c_str())) << names[i];
    }
    EXPECT_TRUE(readclock());
}
