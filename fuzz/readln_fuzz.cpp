// Reading lines of a text file of outside bytes: with records of 1 and 2
// bytes, windows of many sizes and either line end, the lines read come to
// the file's characters in order, every line but the last ends with the end
// character and holds no other, and the end of the file is marked.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "adt/files/adtfil.h"
#include "fuzzkit.h"
#include "memterm.h"

namespace {

using kvnfuzz::broken;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < 2) return 0;
    std::uint32_t const recsz = (data[0] & 1) != 0 ? 2 : 1;
    std::uint32_t const end = (data[0] & 2) != 0 ? 13 : 10;
    std::uint32_t const windows[] = {0, 1, 2, 3, 80, 81, 4096};
    std::uint32_t const window = windows[data[1] % 7];
    unsigned char const * text = data + 2;
    std::size_t const n = size - 2;
    kvnfuzz::memterm_t * term = nullptr;
    kvn::filer_t f(kvnfuzz::makememterm(text, n, term), recsz, true);
    if (!f.open(kvn::acc_read, 0)) broken("cannot open");
    kvn::finger_t c(window, true, false);
    std::size_t const chars = n / recsz;
    std::size_t at = 0;
    for (;;) {
        kvn::string_t line;
        kvn::ucard_t const got = f.readln(c, line, end, true);
        if (got == ~kvn::ucard_t(0)) break;
        if (got == 0 || got != line.getlength() || at + got > chars) broken("a count that is not the line");
        for (std::uint32_t i = 0; i < line.getlength(); ++i) {
            std::uint32_t const want =
                recsz == 1 ? text[at + i] : std::uint32_t(text[2 * (at + i)]) << 8 | text[2 * (at + i) + 1];
            std::uint32_t const code = line.getord(i);
            if (code != want) broken("a character that is not the file's");
            bool const last = i + 1 == line.getlength();
            if (code == end && !last) broken("a line goes on past its end");
            if (last && code != end && at + got != chars) broken("a line stops before its end");
        }
        at += got;
    }
    if (at != chars) broken("characters left unread");
    return 0;
}

// Lines over LF and CR LF, a long line, an empty file, a file without an end,
// in both widths.
std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    std::string const texts[] = {"ab\ncd", "one\r\ntwo\r\n\r\n", std::string(200, 'q') + "\n", "", "no end"};
    for (std::string const & t : texts)
        for (unsigned char mode : {0, 2}) {
            bytes_t narrow{mode, 4};
            narrow.insert(narrow.end(), t.begin(), t.end());
            out.push_back(narrow);
            bytes_t wide{static_cast<unsigned char>(mode | 1), 3};
            for (char ch : t) {
                wide.push_back(0);
                wide.push_back(static_cast<unsigned char>(ch));
            }
            out.push_back(wide);
        }
    return out;
}
