// The main of the test binaries: starts the registry as the library's load
// would, then runs the tests on the main thread wrapped in a library thread
// object (built with the default constructor, as the program's own start-up
// is), so that every wait object works in them.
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
    if (!kvn::initregistry()) {
        std::fprintf(stderr, "the registry did not start\n");
        return 1;
    }
    testmain_t tests;
    if (!tests.execute()) {
        std::fprintf(stderr, "the main thread could not run under a thread object\n");
        return 1;
    }
    return tests.result;
}
