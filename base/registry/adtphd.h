// The handle descriptors of the seventeen plain types, bool1_pp (1513) to
// ucard_pp (1529): the generated handle descriptor over each plain handle.
// Each is built once by the library's start-up, right after the value
// descriptor of its type.
#pragma once

#include "registry/adtgen.h"

namespace kvn {

#define KVN_PLAIN(n, name)                                                      \
    using name##_pp = handledesc_t<name##_p>;                                   \
    extern template class gen::elementdesc_t<handledesc_t<name##_p>, name##_p>; \
    extern template class handledesc_t<name##_p>;
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"

}  // namespace kvn
