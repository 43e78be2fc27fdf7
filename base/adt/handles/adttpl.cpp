// The handles of the plain types, compiled once in the library; the class
// handles are instantiated where their classes are complete.
#include "adt/handles/adttpl.h"

namespace kvn {

#define KVN_PLAIN(n, name) template class handle_t<name##_t>;
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"

}  // namespace kvn
