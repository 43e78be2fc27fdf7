// The out-of-line members of the callbacks: the base entries that refuse,
// the empty serial hooks and the shared default instances.
#include "adt/types/adtcbk.h"

namespace kvn {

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
