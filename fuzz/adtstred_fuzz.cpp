// Tokenising typed text: the first byte chooses the separator's length and
// undoubling, the rest is split into separator and text; the tokens of both
// forms and the bulk edits run over it.
#include <cstddef>
#include <cstdint>

#include "adt/containers/adtsdl.h"
#include "adt/containers/adtvec.h"
#include "adt/text/adtstr.h"
#include "adt/types/adterr.h"
#include "adt/types/adtini.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    static bool const started = kvn::initregistry();
    if (!started || size < 1 || size > 4096) return 0;
    using namespace kvn;
    std::uint32_t const m = std::uint32_t(data[0] & 3);
    bool const undouble = (data[0] & 4) != 0;
    if (size - 1 < m) return 0;
    string_t const sep(strhdl_t(data + 1, 1, m));
    string_t const text(strhdl_t(data + 1 + m, 1, std::uint32_t(size - 1 - m)));
    try {
        dlist_t const l = text.tokenize(sep, undouble);
        vector_t v;
        if (text.tokenize(sep, undouble, v) != l.getcount()) __builtin_trap();
        string_t t(text);
        t.replaceach(sep, text.left(3));
        t.removeach(sep);
        t.denationalize();
        (void)text.counteach(sep);
        (void)text.rfind(sep);
    } catch (kvn::error_t const &) {
    }
    return 0;
}
