// The phone-line service in a process of its own, for the test of a client
// in another: starts the voice-modem simulator behind serial port 0 and the
// service on 127.0.0.1 with a port the system chooses, with the settings of
// the folder given as its argument; prints "port N" and serves until its
// standard input ends.
#include <cstdio>
#include <iostream>
#include <string>

#include "adt/system/adtthd.h"
#include "dbautl.h"
#include "lineopkit.h"
#include "modemkit.h"
#include "registry/adtini.h"
#include "rphsvckit.h"

namespace {

int serve(std::string const & folder) {
    kvntest::modemkit_t kit{vmsim::profile_t::generic(), 0};
    if (!kit.ok()) {
        std::fprintf(stderr, "the simulator did not start\n");
        return 1;
    }
    kit.modem().setspeedup(lineopkit::simspeedup);
    sethomepath(kvn::path_t(kvn::strhdl_t::init(folder.c_str(), 1, 0), false));
    initglobals();
    testsvc_t service;
    if (!service.begin() || service.port() == 0) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    std::printf("port %u\n", unsigned(service.port()));
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {}
    return service.finish() ? 0 : 1;
}

class probemain_t : public kvn::thread_t {
public:
    probemain_t(int argc, char ** argv) : argc_(argc), argv_(argv) {}
    int result = 2;
    void threadproc() override {
        if (argc_ == 2) result = serve(argv_[1]);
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
    probemain_t run(argc, argv);
    if (!run.execute()) return 1;
    if (run.result == 2) std::fprintf(stderr, "usage: rphprobe FOLDER\n");
    return run.result;
}
