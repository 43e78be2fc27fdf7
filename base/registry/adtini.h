// Start-up and shut-down of the class library: the registry of type
// descriptors is built when libkorvane is loaded and torn down when it is
// unloaded. Tests that link the library's objects directly call these
// themselves.
#pragma once

#include <vector>

#include "adt/types/adtdef.h"

namespace kvn {

// Builds and registers every descriptor of the library once, in registry
// order. Answers false, registering nothing, unless the page size is 4096.
// A second call adds nothing. It takes no signal: the console control
// handler is the program's to set (attachctrlhandler).
KVN_API bool initregistry();
// The same start for the page size given instead of the system's: the
// start-up tests check the refusal of other page sizes with it.
bool initregistry(std::uint32_t pagesize);

// Revokes and destroys what initregistry built and removes the console
// control handler when the program set one. Answers false when an error was
// raised on the way.
KVN_API bool finiregistry();

// The numbers of the descriptors the start built, in the order it built
// them (each value descriptor followed by its handle descriptor).
KVN_API std::vector<typeid_t> builtdescriptors();

// What the load-time start of the shared library recorded: whether it
// succeeded and, when it did not, why.
KVN_API bool libstarted();
KVN_API char const * libstartreason();

}  // namespace kvn
