// Prints, one a line, the class template specialisations that the public
// headers declare compiled once in the library (extern template), so that a
// program using them links against the library's copy: the handle, the
// handle descriptor and the value descriptor of every plain type of the
// type table, and the address-and-offset bodies. The export check requires
// every symbol of each in the library's objects to be exported.
//
// The names are demangled by the C++ runtime's demangler, the one nm uses,
// so they read exactly as nm --demangle prints the members' enclosing class.
// Nothing here is instantiated: the program needs no library to link.
#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <typeinfo>

#include "adt/containers/adtpos.h"
#include "registry/adtphd.h"
#include "registry/adtpln.h"

namespace {

// A type that only names T.
template <class T>
struct named {};

template <class T>
bool print() {
    int status = 0;
    char * text = abi::__cxa_demangle(typeid(named<T>).name(), nullptr, nullptr, &status);
    if (status != 0 || text == nullptr) return false;
    // "(anonymous namespace)::named<X>" less the wrapper is X.
    char const * open = std::strchr(text, '<');
    std::size_t length = std::strlen(text);
    bool const ok = open != nullptr && length > 0 && text[length - 1] == '>';
    if (ok) {
        std::size_t end = length - 1;
        while (end > 0 && text[end - 1] == ' ') --end;
        std::printf("%.*s\n", int(end - std::size_t(open + 1 - text)), open + 1);
    }
    std::free(text);
    return ok;
}

}  // namespace

int main() {
    bool ok = true;
#define KVN_PLAIN(n, name)              \
    ok = print<kvn::name##_p>() && ok;  \
    ok = print<kvn::name##_pp>() && ok; \
    ok = print<kvn::name##_tt>() && ok;
#define KVN_CLASS(n, name)
#include "adt/types/adttid.def"
    ok = print<kvn::addroff_t<kvn::hdloff_t, kvn::hdl_t>>() && ok;
    ok = print<kvn::addroff_t<kvn::ptroff_t, kvn::ptr_t>>() && ok;
    if (!ok) std::fprintf(stderr, "exportlist: a name could not be demangled\n");
    return ok ? 0 : 1;
}
