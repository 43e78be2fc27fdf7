// Loads libkorvane with dlopen, checks that its load-time start ran and
// registered the plain types and took none of the signals that stop a
// program, unloads it with dlclose and answers 0 when all of that went
// cleanly. CTest runs it as a child process of its own.
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

int fail(char const * what) {
    std::fprintf(stderr, "loadprobe: %s: %s\n", what, dlerror());
    return 1;
}

// The handlers of the signals that stop a program, as they are now.
struct stops_t {
    static constexpr int numbers[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction now[3];
    bool read() {
        for (int i = 0; i < 3; ++i)
            if (sigaction(numbers[i], nullptr, &now[i]) != 0) return false;
        return true;
    }
    bool sameas(stops_t const & other) const {
        for (int i = 0; i < 3; ++i)
            if (now[i].sa_handler != other.now[i].sa_handler || now[i].sa_flags != other.now[i].sa_flags) return false;
        return true;
    }
};

// A child of this process that raises SIGTERM ends by it, as any program
// would whose disposition is the default.
bool termstopsachild() {
    pid_t const child = fork();
    if (child < 0) return false;
    if (child == 0) {
        raise(SIGTERM);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
}

}  // namespace

int main(int argc, char ** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: loadprobe path/to/libkorvane.so\n");
        return 2;
    }
    // Whatever the probe was started with; SIGTERM at its default, as the
    // child below needs it.
    signal(SIGTERM, SIG_DFL);
    stops_t before;
    if (!before.read()) {
        std::perror("loadprobe: sigaction");
        return 1;
    }
    void * lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return fail("dlopen");
    stops_t after;
    if (!after.read() || !after.sameas(before) || !termstopsachild()) {
        std::fprintf(stderr, "loadprobe: the library took SIGINT, SIGTERM or SIGHUP on loading\n");
        return 1;
    }

    // kvn::libstarted() and kvn::curator_t::isvalid(kvn::typeid_t).
    auto started = reinterpret_cast<bool (*)()>(dlsym(lib, "_ZN3kvn10libstartedEv"));
    auto isvalid = reinterpret_cast<bool (*)(int)>(dlsym(lib, "_ZN3kvn9curator_t7isvalidENS_8typeid_tE"));
    if (started == nullptr || isvalid == nullptr) return fail("dlsym");
    if (!started()) {
        std::fprintf(stderr, "loadprobe: the library's start did not succeed\n");
        return 1;
    }
    // string_t, bool1_t and its handle are registered; 18 is unassigned.
    if (!isvalid(68) || !isvalid(1) || !isvalid(1513) || isvalid(18)) {
        std::fprintf(stderr, "loadprobe: the registry is not as the start should leave it\n");
        return 1;
    }
    if (dlclose(lib) != 0) return fail("dlclose");
    std::puts("loadprobe: loaded, started and unloaded cleanly");
    return 0;
}
