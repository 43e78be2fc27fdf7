// The parts of the generated descriptors that do not depend on the class:
// the type names and the checks of typed arguments.
#include "registry/adtgen.h"

#include <cstring>

namespace kvn {

string_t descname(typeid_t n, bool handle) {
    if (curator_t::isudt(n)) return strhdl_t::init(u"ST", 2, 0);
    char const * base = tidbasename(n);
    if (base == nullptr) return string_t();
    // The longest name of the table is far below this; a longer one is cut.
    char16_t text[48] = {};
    std::size_t i = 0;
    for (; base[i] != '\0' && i + 3 < sizeof text / sizeof text[0]; ++i) text[i] = char16_t(base[i]);
    text[i++] = u'_';
    text[i++] = handle ? u'p' : u't';
    return strhdl_t::init(text, 2, 0);
}

namespace gen {

void const * argdata(rvalue_t const & v, typeid_t own) {
    void const * p = v.getas(own);
    if (p == nullptr) KVN_RAISE(err_empty);
    return p;
}

void * argdata(lvalue_t const & v, typeid_t own) {
    void * p = v.getas(own);
    if (p == nullptr) KVN_RAISE(err_empty);
    return p;
}

}  // namespace gen

}  // namespace kvn
