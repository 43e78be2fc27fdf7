// What the process holds, read from /proc: its threads and its open
// descriptors, for tests that check that a piece of work leaves none behind.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <thread>

namespace kvntest {

// The entries of a folder of /proc/self, by name.
inline std::set<std::string> procentries(char const * folder) {
    std::set<std::string> names;
    std::error_code e;
    for (auto const & entry : std::filesystem::directory_iterator(folder, e))
        names.insert(entry.path().filename().string());
    return names;
}

// The threads of the process.
inline std::size_t threadcount() { return procentries("/proc/self/task").size(); }

// The names of the threads of the process, for a message.
inline std::string threadnames() {
    std::string names;
    for (std::string const & t : procentries("/proc/self/task")) {
        std::ifstream comm("/proc/self/task/" + t + "/comm");
        std::string name;
        std::getline(comm, name);
        names += (names.empty() ? "" : ", ") + name;
    }
    return names;
}

// The descriptors the process holds open.
inline std::set<std::string> descriptors() { return procentries("/proc/self/fd"); }

// The descriptors open now that were not open at before.
inline std::set<std::string> descriptorssince(std::set<std::string> const & before) {
    std::set<std::string> added;
    for (std::string const & fd : descriptors())
        if (before.count(fd) == 0) added.insert(fd);
    return added;
}

// Asks until test answers true or the limit has passed; for what the kernel
// settles after the library has let go (a joined thread's task leaves
// /proc a moment after the join returns). The last answer.
inline bool settles(std::function<bool()> const & test, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto const end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (test()) return true;
        if (std::chrono::steady_clock::now() >= end) return test();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace kvntest
