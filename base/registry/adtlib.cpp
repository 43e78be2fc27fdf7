// The load-time start of the shared library: a static initialiser builds the
// registry when libkorvane is loaded and tears it down when it is unloaded.
// A start that fails is recorded, not fatal; the program checks it.
#include "registry/adtini.h"

namespace kvn {
namespace {

struct libstate_t {
    bool started = false;
    char const * reason = "the library was not loaded";
};

libstate_t & state() {
    static libstate_t s;
    return s;
}

struct loader_t {
    loader_t() {
        try {
            state().started = initregistry();
            state().reason = state().started ? "" : "the page size is not 4096";
        } catch (...) {
            state().started = false;
            state().reason = "an error was raised while the registry was built";
        }
    }
    ~loader_t() {
        try {
            finiregistry();
        } catch (...) {}
    }
};

loader_t const loader;

}  // namespace

bool libstarted() { return state().started; }
char const * libstartreason() { return state().reason; }

}  // namespace kvn
