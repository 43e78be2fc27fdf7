// What the clients of the services (RPC, HTTP, mail) share about the one
// connection each talks over: whether it is alive, and opening it afresh.
#pragma once

#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "adt/types/adterr.h"

namespace kvn::clientlink {

// Whether the stream's terminal says its connection is alive; false for no
// stream, or when the terminal cannot say.
inline bool isalive(stream_t const * s) {
    if (s == nullptr) return false;
    bool1_t alive = false;
    try {
        return const_cast<stream_t *>(s)->ioctlget(sko_alive, lvalue_t(alive)) && alive;
    } catch (error_t const &) {
        return false;
    }
}

// Closes the stream, makes its terminal when it has none and opens it for
// reading and writing. Every later close trashes the terminal, so each
// reopening starts from a new socket. False without a stream or when a step
// fails.
inline bool reopen(stream_t * s) {
    if (s == nullptr || !s->close()) return false;
    if (!s->iscreated()) {
        if (!s->create()) return false;
        s->setioflags(filer_t::iof_trash, true);
    }
    return s->open(acc_read | acc_write, 0);
}

}  // namespace kvn::clientlink
