// The main of the link tests. The program links libkorvane.so alone, as a
// user's program does, so the library's own load has started the registry:
// the main only checks that start, then runs the tests on the main thread
// wrapped in a library thread object, so that every wait object works.
#include <gtest/gtest.h>

#include <cstdio>

#include "adt/system/adtthd.h"
#include "registry/adtini.h"

namespace {

class testmain_t : public kvn::thread_t {
public:
    int result = 1;
    void threadproc() override { result = RUN_ALL_TESTS(); }
};

}  // namespace

int main(int argc, char ** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!kvn::libstarted()) {
        std::fprintf(stderr, "libkorvane did not start: %s\n", kvn::libstartreason());
        return 1;
    }
    testmain_t tests;
    if (!tests.execute()) {
        std::fprintf(stderr, "the main thread could not run under a thread object\n");
        return 1;
    }
    return tests.result;
}
