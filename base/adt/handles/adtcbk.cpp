// The out-of-line members of the callbacks: the base entries that refuse,
// the empty serial hooks, the shared default instances, and the slow ways of
// lending and publishing cookies.
#include "adt/handles/adtcbk.h"

#include <cassert>

namespace kvn {

// ---- cookies shared with calls on other threads -----------------------------

namespace {

// A call that counts a share of a stored cookie reads the cookie's word and
// counts its block under this lock, and a setter exchanges the word under it,
// so the entry's own share keeps the block alive while it is counted. The
// locks are striped by the cookie's address and held for a few instructions.
constexpr std::uint32_t cookielocks = 64;
std::atomic<bool> cookielock[cookielocks];

class cookieguard_t {
public:
    explicit cookieguard_t(void const * at) noexcept
        : lock_(cookielock[(reinterpret_cast<std::uintptr_t>(at) >> 4) % cookielocks]) {
        while (lock_.exchange(true, std::memory_order_acquire)) {
            while (lock_.load(std::memory_order_relaxed)) {}
        }
    }
    ~cookieguard_t() { lock_.store(false, std::memory_order_release); }
    cookieguard_t(cookieguard_t const &) = delete;
    cookieguard_t & operator=(cookieguard_t const &) = delete;

private:
    std::atomic<bool> & lock_;
};

std::atomic<std::uint64_t> lastthread{0};

}  // namespace

// Read in line on every call: the initial-exec model keeps the read a single
// load in the library and in the programs that use it.
[[gnu::tls_model("initial-exec")]] constinit thread_local std::uint64_t callback_t::thisthread_ = 0;

std::uint64_t callback_t::newthreadnumber() noexcept {
    thisthread_ = lastthread.fetch_add(1, std::memory_order_relaxed) + 1;
    return thisthread_;
}

callback_t::lender_t::~lender_t() {
    if ((spare_ & 1) != 0) {
        reinterpret_cast<callframe_t *>(spare_ & ~std::uintptr_t(1))->lender = nullptr;
    } else if (spare_ != 0) {
        union_t spare;
        spare.setword(spare_);
    }
}

std::uint64_t callback_t::borrow(union_t const & cookie, lender_t & lender, callframe_t & frame) noexcept {
    std::uint64_t w = 0;
    {
        cookieguard_t guard(&cookie);
        w = cookie.loadword();
        unionimpl_t::reference(union_t::blockof(w));
    }
    std::uint64_t const me = threadnumber();
    std::uint64_t owner = lender.owner_.load(std::memory_order_relaxed);
    if (owner == 0 && lender.owner_.compare_exchange_strong(owner, me, std::memory_order_relaxed)) owner = me;
    // The lender's share becomes its spare, unless a call of its own on
    // this entry already holds the spare.
    if (owner != me || (lender.spare_ & 1) != 0) return w;
    if (lender.spare_ != 0) {
        union_t old;
        old.setword(lender.spare_);
        lender.spare_ = 0;
    }
    return lendspare(lender, frame, w);
}

void callback_t::publish(union_t & stored, lender_t & lender, union_t const & cookie) noexcept {
    // Counted before the old one goes: cookie may be held in the old value.
    union_t fresh(cookie);
    std::uint64_t const w = fresh.getword();
    {
        cookieguard_t guard(&stored);
        stored.exchangeword(fresh);
    }
    // fresh now holds the old cookie's share and drops it on the way out, out
    // of the lock (the old value's end may do anything). The lender drops its
    // spare of the old cookie at once rather than at its next call.
    if (lender.owner_.load(std::memory_order_relaxed) == threadnumber() && (lender.spare_ & 1) == 0 &&
        lender.spare_ != 0 && lender.spare_ != w) {
        union_t spare;
        spare.setword(lender.spare_);
        lender.spare_ = 0;
    }
}

// ---- callback_t ----------------------------------------------------------

callback_t const & callback_t::sample() {
    static callback_t const instance;
    return instance;
}

callback_t::~callback_t() = default;

bool callback_t::perform(std::uint32_t) { KVN_RAISE(err_notimpl); }

bool callback_t::notify(std::uint32_t, rvalue_t const &) { KVN_RAISE(err_notimpl); }

bool callback_t::query(std::uint32_t, lvalue_t const &) { KVN_RAISE(err_notimpl); }

bool callback_t::execute(std::uint32_t, rvalue_t const &, lvalue_t const &) { KVN_RAISE(err_notimpl); }

bool callback_t::packextra(packetbuf_t &, bool) const { return true; }

bool callback_t::unpackextra(packetbuf_t const &, std::uint32_t &) { return true; }

// ---- stdcbk_t --------------------------------------------------------------

stdcbk_t const & stdcbk_t::sample() {
    static stdcbk_t const instance;
    return instance;
}

stdcbk_t::~stdcbk_t() = default;

union_t const & stdcbk_t::getcookie(cbentry_t e) const noexcept {
    switch (e) {
        case PERFCB:
            return table_.perf.cookie;
        case EXECCB:
            return table_.exec.cookie;
        case QUERYCB:
            return table_.query.cookie;
        case NOTIFYCB:
            return table_.notify.cookie;
    }
    return union_t::sample();
}

bool stdcbk_t::hashandler(cbentry_t e) const noexcept {
    switch (e) {
        case PERFCB:
            return table_.perf.function != nullptr;
        case EXECCB:
            return table_.exec.function != nullptr;
        case QUERYCB:
            return table_.query.function != nullptr;
        case NOTIFYCB:
            return table_.notify.function != nullptr;
    }
    return false;
}

}  // namespace kvn
