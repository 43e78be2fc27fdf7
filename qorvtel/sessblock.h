// The blocks of a depot document as the database client fetches them, in
// order, shared by the session's senders of documents, templates and
// attachments.
#pragma once

#include <functional>

#include "adt/types/adtbuf.h"
#include "pod/podarc.h"

class session_t;

// Hands each block of the document's blob at node to each, in order. False
// when the first block cannot be fetched (logged as a warning under the
// session's client, when it serves a request) or when each refuses a block,
// which ends the walk.
bool eachdocblock(session_t const & s, bool second, kvn::archnodesl_t const & node,
                  std::function<bool(kvn::buffer_t const &)> const & each);
