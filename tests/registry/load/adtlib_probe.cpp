// Loads libkorvane with dlopen, checks that its load-time start ran and
// registered the plain types, unloads it with dlclose and answers 0 when all
// of that went cleanly. CTest runs it as a child process of its own.
#include <dlfcn.h>

#include <cstdio>

namespace {

int fail(char const * what) {
    std::fprintf(stderr, "loadprobe: %s: %s\n", what, dlerror());
    return 1;
}

}  // namespace

int main(int argc, char ** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: loadprobe path/to/libkorvane.so\n");
        return 2;
    }
    void * lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return fail("dlopen");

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
