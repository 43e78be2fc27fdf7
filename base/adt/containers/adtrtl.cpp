// The rooted node store: the whole-tree operations the trees share.
#include "adt/containers/adtrtl.h"

#include "adt/types/adtpkt.h"

namespace kvn {

rootedlist_t::~rootedlist_t() = default;

void rootedlist_t::chkisempty() const {
    if (isempty()) KVN_RAISE(err_state);
}

void rootedlist_t::chknotempty() const {
    if (isempty()) KVN_RAISE(err_empty);
}

void rootedlist_t::destroy() noexcept {
    list_t::destroy();
    root_.nilify();
}

void rootedlist_t::removeall() {
    if (isempty()) return;
    freeall();
    root_.nilify();
}

bool rootedlist_t::shuffle() {
    if (isempty()) return false;
    swappairs();
    return true;
}

bool rootedlist_t::serialize(packetbuf_t & pb, bool append) const {
    rvalue_t const root(root_);
    return serializewith(pb, append, &root, 1);
}

}  // namespace kvn
