// Tokenising typed text: the first byte chooses the separator's length and
// undoubling, the rest is split into separator and text; the tokens of both
// forms and the bulk edits run over it.
#include <cstddef>
#include <cstdint>

#include "adt/containers/adtsdl.h"
#include "adt/containers/adtvec.h"
#include "adt/types/adterr.h"
#include "adt/types/adtstr.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < 1 || size > 4096) return 0;
    using namespace kvn;
    std::uint32_t const m = std::uint32_t(data[0] & 3);
    bool const undouble = (data[0] & 4) != 0;
    if (size - 1 < m) return 0;
    string_t const sep = kvnfuzz::textof(data + 1, m);
    string_t const text = kvnfuzz::textof(data + 1 + m, std::uint32_t(size - 1 - m));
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
    } catch (kvn::error_t const &) {}
    return 0;
}

// Texts split by separators of each length, with and without undoubling:
// values separated by commas (with a doubled comma), words by blanks, lines,
// and a text with no separator at all.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    struct seed_t {
        unsigned char head;
        char const * sep;
        char const * text;
    };
    seed_t const seeds[] = {
        {1, ",", "alpha,beta,,gamma,"},
        {1 | 4, ",", "one,,two,three,,,four"},
        {2, "\r\n", "first line\r\nsecond line\r\n"},
        {2 | 4, "::", "a::b::::c:::d"},
        {3, "<|>", "x<|>y<|><|>z"},
        {1, " ", "Grüße aus Köln, naïve café"},
        {0, "", "no separator here"},
    };
    std::vector<bytes_t> out;
    for (seed_t const & s : seeds) {
        bytes_t in{s.head};
        for (char const * c = s.sep; *c != 0; ++c) in.push_back(static_cast<unsigned char>(*c));
        for (char const * c = s.text; *c != 0; ++c) in.push_back(static_cast<unsigned char>(*c));
        out.push_back(in);
    }
    return out;
}
