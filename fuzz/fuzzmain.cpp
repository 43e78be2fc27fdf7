// The main of the fuzz harnesses: starts the registry as the library's load
// would, then runs libFuzzer on the main thread wrapped in a library thread
// object (built with the default constructor, as the test main and the
// program's own start-up are), so every input runs where every wait object
// works.
//
// `fuzz_<name> --seeds <folder>` writes the harness's seed inputs into the
// folder instead (made if missing, one file per seed) and ends.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "adt/system/adtthd.h"
#include "fuzzkit.h"
#include "registry/adtini.h"

// libFuzzer's entry for a program with a main of its own, and the harness's
// one input.
extern "C" int LLVMFuzzerRunDriver(int * argc, char *** argv, int (*test)(std::uint8_t const *, std::size_t));
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size);

namespace {

bool writeseeds(char const * folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "cannot make %s: %s\n", folder, ec.message().c_str());
        return false;
    }
    auto const seeds = kvnfuzz::seeds();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        std::string const name = std::string(folder) + "/seed-" + std::to_string(i);
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<char const *>(seeds[i].data()), std::streamsize(seeds[i].size()));
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", name.c_str());
            return false;
        }
    }
    std::printf("%zu seeds written to %s\n", seeds.size(), folder);
    return true;
}

class fuzzmain_t : public kvn::thread_t {
public:
    fuzzmain_t(int argc, char ** argv) : argc_(argc), argv_(argv) {}

    int result = 1;

    void threadproc() override {
        if (argc_ == 3 && std::string(argv_[1]) == "--seeds") {
            result = writeseeds(argv_[2]) ? 0 : 1;
            return;
        }
        result = LLVMFuzzerRunDriver(&argc_, &argv_, LLVMFuzzerTestOneInput);
    }

private:
    int argc_;
    char ** argv_;
};

}  // namespace

int main(int argc, char ** argv) {
    if (!kvn::initregistry()) {
        std::fprintf(stderr, "the registry did not start\n");
        return 1;
    }
    // The start sets no console control handler, so SIGINT, SIGTERM and
    // SIGHUP reach libFuzzer's own handling (its report, then the end).
    fuzzmain_t run(argc, argv);
    if (!run.execute()) {
        std::fprintf(stderr, "the main thread could not run under a thread object\n");
        return 1;
    }
    return run.result;
}
