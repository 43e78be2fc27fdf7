// The main of the start-up tests: nothing of the library is started; the
// tests run the registry's start themselves.
#include <gtest/gtest.h>

int main(int argc, char ** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
