// The descriptor base and the registry. A lookup is one range test and one
// indexed load; registration and revocation happen only while a deliverable
// builds or tears down its static objects, so nothing here takes a lock.
#include "adt/types/adtddt.h"

#include <atomic>
#include <bitset>
#include <exception>
#include <vector>

namespace kvn {

namespace {

// The process registry's life: set by its first use, cleared when it is
// destroyed. Both are constant-initialised, so they can be read at any
// moment of the process, before the registry exists and after it is gone,
// whatever the order in which static objects are torn down. The pointer is
// the lookups' way in; it is published once, with release order, so a
// thread that sees it sees the registry built.
std::atomic<vault_t *> processvault{nullptr};
bool processvaultgone = false;

vault_t * liveprocessvault() noexcept { return processvault.load(std::memory_order_acquire); }

// Every number that has a slot, as one index from 0: the system table
// first, then the user table.
constexpr std::uint32_t slotcount = vault_t::syscount + vault_t::usercount;

bool hasslot(typeid_t t) noexcept { return curator_t::issdt(t) || curator_t::isudt(t); }

std::uint32_t flatindex(typeid_t t) noexcept {
    return curator_t::issdt(t) ? std::uint32_t(t) : vault_t::syscount + std::uint32_t(t - tid_reserved_mid);
}

}  // namespace

// ---- vault_t -------------------------------------------------------------

vault_t::vault_t() noexcept { initialize(); }

vault_t::~vault_t() {
    finalize();
    if (this == liveprocessvault()) {
        processvault.store(nullptr, std::memory_order_release);
        processvaultgone = true;
    }
}

vault_t & vault_t::instance() {
    if (processvaultgone) KVN_RAISE(err_state);
    static vault_t v;
    static bool const marked = (processvault.store(&v, std::memory_order_release), true);
    (void)marked;
    return v;
}

void vault_t::initialize() noexcept {
    for (auto & slot : system_) slot = nullptr;
    for (auto & slot : user_) slot = nullptr;
}

void vault_t::finalize() noexcept {
    for (auto * d : user_)
        if (d != nullptr) d->unlock();
    for (auto * d : system_)
        if (d != nullptr) d->unlock();
}

curator_t *& vault_t::findcurator(typeid_t t) {
    if (curator_t::issdt(t)) return system_[t];
    if (curator_t::isudt(t)) return user_[t - tid_reserved_mid];
    KVN_RAISE(err_typeid);
}

curator_t * const & vault_t::findcurator(typeid_t t) const {
    if (curator_t::issdt(t)) return system_[t];
    if (curator_t::isudt(t)) return user_[t - tid_reserved_mid];
    KVN_RAISE(err_typeid);
}

bool vault_t::isvalid(typeid_t t) const noexcept { return peek(t) != nullptr; }

void vault_t::regist(curator_t & d) {
    typeid_t const t = d.gettypeid();
    if (curator_t::isreserved(t)) KVN_RAISE(err_state);
    curator_t *& slot = findcurator(t);
    if (slot != nullptr) KVN_RAISE(err_inuse);
    d.lock();
    slot = &d;
}

void vault_t::revoke(typeid_t t) {
    if (curator_t::isreserved(t)) KVN_RAISE(err_state);
    curator_t *& slot = findcurator(t);
    if (slot != nullptr) slot->unlock();
    slot = nullptr;
}

void vault_t::revoke(typeid_t t, curator_t const & d) noexcept {
    if (!hasslot(t)) return;
    curator_t *& slot = findcurator(t);
    if (slot != &d) return;
    slot->unlock();
    slot = nullptr;
}

curator_t & vault_t::lookup(typeid_t t) const {
    curator_t * d = peek(t);
    if (d == nullptr) KVN_RAISE(err_typeid);
    return *d;
}

// ---- curator_t: registry services ----------------------------------------

// The lookups sit on every generic operation, so once the registry exists
// they go straight to it.
bool curator_t::isvalid(typeid_t t) noexcept {
    if (vault_t const * v = liveprocessvault()) return v->peek(t) != nullptr;
    if (processvaultgone) return false;
    return vault_t::instance().peek(t) != nullptr;
}

curator_t & curator_t::lookup(typeid_t t) {
    vault_t const * live = liveprocessvault();
    vault_t const & v = live != nullptr ? *live : vault_t::instance();
    curator_t * d = v.peek(t);
    if (d == nullptr) KVN_RAISE(err_typeid);
    return *d;
}

void curator_t::regist(curator_t & d) { getvault().regist(d); }

void curator_t::revoke(typeid_t t) { getvault().revoke(t); }

void curator_t::revoke(typeid_t t, curator_t const & d) noexcept {
    if (processvaultgone) return;
    vault_t::instance().revoke(t, d);
}

vault_t & curator_t::getvault() { return vault_t::instance(); }

// ---- curator_t: the descriptor itself ------------------------------------

curator_t::curator_t() noexcept : locks_(0), tid_(tid_none) {}

curator_t::curator_t(typeid_t t) noexcept : locks_(0), tid_(t) {}

curator_t::~curator_t() noexcept(false) {
    if (locks_ == 0) return;
    revoke(tid_, *this);
    if (std::uncaught_exceptions() == 0) KVN_RAISE(err_inuse);
}

void curator_t::chkserializable() const {
    if (!serializable()) KVN_RAISE(err_noserial);
}

// The bases of t, climbed with an explicit stack. Each number is looked at
// once (a type reachable along two paths adds nothing the second time), and
// no descriptor is asked for more direct bases than there are numbers, so
// data that makes the bases loop ends the walk with false.
bool curator_t::isbaseof(typeid_t t) const {
    typeid_t const x = gettypeid();
    std::bitset<slotcount> seen;
    std::vector<typeid_t> pending;
    typeid_t c = t;
    for (;;) {
        curator_t const & d = lookup(c);
        for (std::uint32_t i = 0; i < slotcount; ++i) {
            typeid_t const b = d.getbt(i);
            if (b == x) return true;
            if (b == tid_none) break;
            if (hasslot(b)) {
                if (seen[flatindex(b)]) continue;
                seen[flatindex(b)] = true;
            }
            pending.push_back(b);
        }
        if (pending.empty()) return false;
        c = pending.back();
        pending.pop_back();
    }
}

bool curator_t::isdescof(typeid_t t) const { return lookup(t).isbaseof(gettypeid()); }

}  // namespace kvn
