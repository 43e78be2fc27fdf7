// The qorvtel program. It checks that the class library started, then (for
// now) reports its name and version; the web host joins it later.
#include <cstdio>
#include <cstring>

#include "dbadbs.h"
#include "pholin.h"
#include "registry/adtini.h"

int main(int argc, char ** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("qorvtel %s\n", QORVTEL_VERSION);
        return 0;
    }
    if (!kvn::libstarted()) {
        std::fprintf(stderr, "qorvtel: the class library did not start: %s\n", kvn::libstartreason());
        return 1;
    }
    std::printf("qorvtel %s (libledra %s, libvocra %s): class library started\n", QORVTEL_VERSION, ledraversion(),
                vocraversion());
    return 0;
}
