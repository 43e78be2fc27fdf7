// Start-up and shut-down of the registry. The start first makes sure that the
// process can run the library, then builds every descriptor of the library
// once, in registry order, each registering itself; the shut-down revokes
// and destroys them in the reverse order.
//
// The start is a list of steps so that each area adds its own: the plain
// types' value and handle descriptors stand now; the console control
// handler joins the conditions, and the descriptors of the classes join the
// building steps, as their areas come.
#include "adt/adtini.h"

#include <vector>

#include "adt/adtphd.h"
#include "adt/adtpln.h"
#include "posix/osbody.h"

namespace kvn {

namespace {

// The library works in memory pages of this size and no other.
constexpr std::uint32_t requiredpagesize = 4096;

// Set when the start-up record below has been destroyed at the end of the
// process; constant-initialised, so it can be read at any moment.
bool startupgone = false;

// What the start built, in the order it was built.
class startup_t {
public:
    // The registry is made first, so it outlives every descriptor built here
    // and each can still revoke itself when it ends.
    startup_t() { vault_t::instance(); }
    ~startup_t() {
        teardown();
        startupgone = true;
    }
    startup_t(startup_t const &) = delete;
    startup_t & operator=(startup_t const &) = delete;

    bool isstarted() const noexcept { return started_; }

    // Builds and registers descriptor class D. A registration that fails
    // raises and adds nothing.
    template <class D>
    void build() {
        built_.reserve(built_.size() + 1);
        built_.push_back(new D);
    }

    // Runs every building step; a step that raises undoes the whole start
    // before the error passes on, so a failed start leaves nothing behind.
    void start();

    // Destroys what was built, newest first; each descriptor revokes its own
    // registration. False when a destruction raised.
    bool teardown() noexcept;

private:
    bool started_ = false;
    std::vector<curator_t *> built_;
};

// One building step of the start.
using buildstep_t = void (*)(startup_t &);

// The plain types, numbers 1 to 17 in order, each value descriptor followed
// at once by its handle descriptor (1513 to 1529).
void buildplain(startup_t & s) {
#define KVN_PLAIN(n, name)  \
    s.build<name##_tt>(); \
    s.build<name##_pp>();
#define KVN_CLASS(n, name)
#include "adt/adttid.def"
}

// The building steps in registry order.
constexpr buildstep_t buildsteps[] = {buildplain};

void startup_t::start() {
    if (started_) return;
    try {
        for (buildstep_t step : buildsteps) step(*this);
    } catch (...) {
        teardown();
        throw;
    }
    started_ = true;
}

bool startup_t::teardown() noexcept {
    bool clean = true;
    while (!built_.empty()) {
        curator_t * d = built_.back();
        built_.pop_back();
        try {
            delete d;
        } catch (...) {
            clean = false;
        }
    }
    started_ = false;
    return clean;
}

startup_t & startup() {
    static startup_t s;
    return s;
}

}  // namespace

bool initregistry(std::uint32_t pagesize) {
    // The conditions of the process, checked before anything is built.
    if (pagesize != requiredpagesize) return false;
    if (startupgone) return false;
    // The descriptors.
    startup().start();
    return true;
}

bool initregistry() { return initregistry(os::pagesize()); }

bool finiregistry() {
    if (startupgone) return true;
    try {
        return startup().teardown();
    } catch (...) {
        return false;
    }
}

}  // namespace kvn
