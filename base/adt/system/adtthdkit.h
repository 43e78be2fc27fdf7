// The calling thread's object, kept in a thread-local by the thread code
// (adtthd.cpp) every time the thread's newest record or its running mark
// changes, so that thread_t::getcurrent() and the owner checks of the wait
// objects cost one load. Private to the library's system sources.
#pragma once

namespace kvn {

class thread_t;

namespace thdkit {

// What thread_t::getcurrent() answers on this thread: the object whose
// procedure runs on it now, null when none does.
extern thread_local constinit thread_t * current;

}  // namespace thdkit

}  // namespace kvn
