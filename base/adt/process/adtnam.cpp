// The catalogue of named objects and the critical section.
//
// The catalogue is made on first use and never destroyed: the objects it
// holds are destroyed through the registry's descriptors, which are gone by
// the time the process's statics end, and a registered object must outlive
// every named object that shares it.
#include "adt/process/adtnam.h"

#include <map>
#include <utility>

#include "adt/system/adtlck.h"

namespace kvn {

namespace {

struct namecatalog_t {
    spinlock_t lock;
    std::map<std::pair<string_t, typeid_t>, ref_t> entries;
};

namecatalog_t & catalog() {
    static namecatalog_t * const c = new namecatalog_t;
    return *c;
}

}  // namespace

void named::adopt(string_t const & name, typeid_t t, ref_t & handle) {
    namecatalog_t & c = catalog();
    if (!c.lock.awaitlock()) return;
    struct unlock_t {
        spinlock_t & lock;
        ~unlock_t() { lock.unlock(); }
    } const unlock{c.lock};
    auto const [at, added] = c.entries.try_emplace(std::make_pair(name, t), handle);
    if (!added) handle = at->second;
}

#define KVN_NAMED_SAMPLE(X) \
    X const & X::sample() { \
        static X const s;   \
        return s;           \
    }                       \
    X::~X() {}

KVN_NAMED_SAMPLE(natom_t)
KVN_NAMED_SAMPLE(nmutex_t)
KVN_NAMED_SAMPLE(nguard_t)
KVN_NAMED_SAMPLE(ncond_t)
KVN_NAMED_SAMPLE(ngate_t)
KVN_NAMED_SAMPLE(nsema_t)
KVN_NAMED_SAMPLE(nbarr_t)
KVN_NAMED_SAMPLE(nwatch_t)

#undef KVN_NAMED_SAMPLE

// ---- csect_t -----------------------------------------------------------------

csect_t const & csect_t::sample() {
    static csect_t const s;
    return s;
}

csect_t::csect_t() : nguard_t(string_t(), guard_t()), islockd_(false), quiet_(true) {}

csect_t::csect_t(string_t const & name, bool quiet) : nguard_t(name, guard_t()), islockd_(false), quiet_(quiet) {
    islockd_ = awaitup();
    if (!islockd_ && !quiet_) KVN_RAISE(err_access);
}

csect_t::csect_t(csect_t const & other) : nguard_t(other), islockd_(false), quiet_(other.quiet_) {}

csect_t & csect_t::operator=(csect_t const & other) {
    if (this == &other) return *this;
    if (islockd_) down();
    islockd_ = false;
    nguard_t::operator=(other);
    quiet_ = other.quiet_;
    return *this;
}

csect_t::~csect_t() {
    if (islockd_) down();
}

}  // namespace kvn
