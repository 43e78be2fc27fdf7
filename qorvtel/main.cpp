// The qorvtel program. Started plainly it runs one instance of the dialer's
// host: the web service, the tray stand-in and the browser (see apphost.h).
//
//   qorvtel [--home FOLDER]   start (a second start while one runs ends at once)
//   qorvtel --quit            end the running instance, waiting until it has ended
//   qorvtel --restart         restart the running instance's service
//   qorvtel --version
//
// --home names the folder whose "qorvtel.cfg" is read in place of the
// executable's own.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "apphost.h"
#include "apphostos.h"
#include "dbadbs.h"
#include "dbautl.h"
#include "pholin.h"
#include "registry/adtini.h"

namespace {

int usage(char const * why) {
    std::fprintf(stderr,
                 "qorvtel: %s\n"
                 "usage: qorvtel [--home FOLDER] | --quit | --restart | --version\n",
                 why);
    return 2;
}

// How long --quit waits for the instance to end.
constexpr std::uint64_t quitwaitms = 60000;

int sendcommand(char const * command) {
    traypaths_t paths;
    if (!gettraypaths(paths)) {
        std::fprintf(stderr, "qorvtel: no private runtime folder\n");
        return 1;
    }
    switch (sendtraycommand(paths.control, command, 10000)) {
        case sendctl_t::done:
            break;
        case sendctl_t::noinstance:
            std::fprintf(stderr, "qorvtel: no instance is running\n");
            return 1;
        case sendctl_t::refused:
            std::fprintf(stderr, "qorvtel: the running instance refused \"%s\"\n", command);
            return 1;
        case sendctl_t::failed:
            std::fprintf(stderr, "qorvtel: the running instance did not answer\n");
            return 1;
    }
    if (std::strcmp(command, "quit") != 0) return 0;
    // The instance holds its lock until it has ended.
    instancelock_t lock;
    if (!lock.await(paths.lock, quitwaitms)) {
        std::fprintf(stderr, "qorvtel: the running instance has not ended yet\n");
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char ** argv) {
    std::string home;
    for (int i = 1; i < argc; ++i) {
        char const * const arg = argv[i];
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("qorvtel %s (libledra %s, libvocra %s)\n", QORVTEL_VERSION, ledraversion(), vocraversion());
            return 0;
        }
        if (std::strcmp(arg, "--quit") == 0 || std::strcmp(arg, "--restart") == 0) {
            if (argc != 2) return usage("--quit and --restart stand alone");
            return sendcommand(arg + 2);
        }
        if (std::strcmp(arg, "--home") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return usage("--home needs a folder");
            std::error_code e;
            home = std::filesystem::absolute(argv[++i], e).string();
            if (e) return usage("--home names no folder");
            continue;
        }
        return usage((std::string("unknown argument ") + arg).c_str());
    }
    if (!kvn::libstarted()) {
        std::fprintf(stderr, "qorvtel: the class library did not start: %s\n", kvn::libstartreason());
        return 1;
    }
    if (!home.empty()) sethomepath(kvn::path_t(kvn::strhdl_t::init(home.c_str(), 1, 0), false));
    hos::ignorebrokenpipe();
    return runinstance(argc, argv);
}
