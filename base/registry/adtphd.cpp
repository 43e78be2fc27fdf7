// The handle descriptors of the plain types, compiled once in the library.
#include "registry/adtphd.h"

#include "adt/types/adtpkt.h"

namespace kvn {

#define KVN_PLAIN(n, name)                                               \
    template class gen::elementdesc_t<handledesc_t<name##_p>, name##_p>; \
    template class handledesc_t<name##_p>;
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"

}  // namespace kvn
