// Splitting a command line into a child's arguments over arbitrary bytes:
// the splitter never reads past the text and either refuses it whole or
// gives arguments that, quoted again and joined, split back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "adt/process/adtpss.h"
#include "fuzzkit.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size > 4096) return 0;
    using kvn::process_t;
    std::string const line(reinterpret_cast<char const *>(data), size);
    std::vector<std::string> args{"program"};
    if (!process_t::splitline(line, args)) {
        if (args.size() != 1) std::abort();  // a refusal adds nothing
        return 0;
    }
    std::string again;
    for (std::size_t i = 1; i < args.size(); ++i) again += process_t::quotearg(args[i]) + " ";
    std::vector<std::string> back{"program"};
    if (!process_t::splitline(again, back) || back != args) std::abort();
    return 0;
}

std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (char const * line : {"/silent", "-c 'printf \"%s|\" \"$@\"' sh 'a b'", "a\\ b \"c\\\"d\" 'e'\\''f'", "'open",
                              "\"x\\\\\" '' \"\"", "\t\r\n  x"}) {
        std::string const s(line);
        out.emplace_back(s.begin(), s.end());
    }
    return out;
}
