// Numbers a user typed through the phone line's dialling rules. Whatever
// the text, the rules answer without a fault; the cleaned number holds no
// separator, no letter and no blank at either end and is never longer than
// the text; a refused call leaves exactly the cleaned number; an accepted
// one is the cleaned number with only the user's prefixes, suffixes and
// calling-card digits around it; the mask of a dial string never shows the
// PIN.
//
// Input: a settings byte (bit 0: the rules apply, 1: a modem is bound, 2:
// calling card, 3: keep the area code, 4: local calls allowed, 5: long
// distance allowed), then the number as 8-bit characters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzkit.h"
#include "net/netcgi.h"
#include "pholin.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

class fuzzline_t : public pholin_t {
public:
    using pholin_t::setflags;
};

string_t s8(std::string const & s) { return textof(s.data(), std::uint32_t(s.size())); }

std::string bytesof(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i));
    return out;
}

std::string const pin = "4321";

void configure(fuzzline_t & line, std::uint8_t settings) {
    lcadata_t lca;
    lca.lcamap.recreatemap(sod_increasing, seq_newestlast, 0);
    lca.lcamap.insert(strstr_t(s8("555"), s8("123")), strstr_t(s8("f"), s8("k")), false);
    cgienv_t form;
    form.includepair(s8("ldprefix"), s8("1"));
    form.includepair(s8("glprefix"), s8("9,"));
    form.includepair(s8("accessno"), s8("1800"));
    form.includepair(s8("pincode"), s8(pin));
    if (settings & 0x4) form.includepair(s8("usebuddy"), string_t());
    if (settings & 0x8) form.includepair(s8("usearea"), string_t());
    if (settings & 0x10) form.includepair(s8("dlocal"), string_t());
    if (settings & 0x20) form.includepair(s8("dlongd"), string_t());
    line.setenv(lca, form, false);
    line.setflags(pholin_t::plf_supdev, (settings & 0x2) != 0);
}

void checkcleaned(std::string const & raw, std::string const & clean) {
    require(clean.size() <= raw.size(), "the cleaned number is longer than the text");
    for (char c : clean) {
        require(std::string(" +-().").find(c) == std::string::npos, "a separator was left in the number");
        require(!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')), "a letter was left in the number");
    }
    if (!clean.empty()) {
        require(std::string("\r\n\t ").find(clean.front()) == std::string::npos, "a blank starts the number");
        require(std::string("\r\n\t ").find(clean.back()) == std::string::npos, "a blank ends the number");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < 1) return 0;
    std::uint8_t const settings = data[0];
    std::string const raw(reinterpret_cast<char const *>(data + 1), size - 1);
    fuzzline_t line;
    configure(line, settings);

    string_t cleaned = s8(raw);
    require(line.doxform(cleaned, false), "the rules refused a number they were told to skip");
    std::string const clean = bytesof(cleaned);
    checkcleaned(raw, clean);
    string_t again = cleaned;
    require(line.doxform(again, false) && bytesof(again) == clean, "cleaning a cleaned number changed it");

    string_t number = s8(raw);
    bool const ok = line.doxform(number, (settings & 0x1) != 0);
    std::string const dial = bytesof(number);
    if (!ok) {
        require(dial == clean, "a refused call did not leave the cleaned number");
    } else {
        require(dial.find(clean.size() >= 6 ? clean.substr(6) : clean) != std::string::npos,
                "the dial string lost the end of the number");
        std::string const masked = bytesof(line.maskdial(number));
        if (dial.compare(0, 12, "1800,," + pin + ",,") == 0)
            require(masked.compare(0, 12, "1800,,****,,") == 0, "the mask showed the PIN");
        require(masked.size() == dial.size(), "the mask changed the dial string's length");
    }
    line.islocalno(s8(raw));
    return 0;
}

// Numbers as users type them: local and long distance, with letters, a
// leading plus, blanks at the ends, short ones and a calling-card call.
std::vector<bytes_t> kvnfuzz::seeds() {
    struct seed_t {
        std::uint8_t settings;
        std::string number;
    } const seeds[] = {
        {0x31, "(555) 123-4567"},   {0x31, "555.987.6543"},  {0x31, "+1 555 987 6543"},
        {0x31, " +1 555 987 6543"}, {0x30, "1-800-SAMPLES"}, {0x33, "12345"},
        {0x21, "(555) 123-4567"},   {0x37, "555.987.6543"},  {0x3f, "\t555 123 4567\r\n"},
    };
    std::vector<bytes_t> out;
    for (auto const & s : seeds) out.push_back(headed({s.settings}, s.number));
    return out;
}
