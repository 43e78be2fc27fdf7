// The dialling rules: a number the user typed becomes the dial string the
// modem dials. The number is cleaned and its letters become keypad digits;
// the calling-area data says whether the call is local, the user's settings
// refuse the kinds of calls not allowed and add prefixes, suffixes and the
// calling-card digits.
#include <string>

#include "pholin.h"

using namespace kvn;

namespace {

// Numbers shorter than this are dialled as cleaned, without any rule.
constexpr std::size_t shortest = 6;

std::string bytesof(string_t const & s) {
    std::string out;
    out.reserve(s.getlength());
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i) & 0xff);
    return out;
}

string_t textof(std::string const & s) {
    return s.empty() ? string_t() : string_t(strhdl_t(s.data(), 1, std::uint32_t(s.size())));
}

// The keypad digit of a lower-case letter.
char keypad(char c) {
    static char const digits[] = "22233344455566677778889999";
    return digits[c - 'a'];
}

// Steps of the cleaning: the separators go wherever they stand, then the
// blanks at both ends, then letters become digits.
std::string cleaned(std::string const & raw) {
    std::string s;
    for (char c : raw)
        if (std::string(" +-().").find(c) == std::string::npos) s += c;
    std::string const trim = "\r\n\t ";
    std::size_t const first = s.find_first_not_of(trim);
    if (first == std::string::npos) return std::string();
    s = s.substr(first, s.find_last_not_of(trim) - first + 1);
    for (char & c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c >= 'a' && c <= 'z') c = keypad(c);
    }
    return s;
}

}  // namespace

bool pholin_t::islocalno(string_t const & number) const {
    if (number.getlength() < shortest) return true;
    std::string const s = bytesof(number);
    strstr_t const key(textof(s.substr(0, 3)), textof(s.substr(3, 3)));
    return linestate.lcadata.lcamap.findkey(rvalue_t(key));
}

bool pholin_t::doxform(string_t & number, bool rules) const {
    std::string const raw = bytesof(number);
    bool const skip = !rules || (!raw.empty() && raw[0] == '+');
    std::string const s = cleaned(raw);
    number = textof(s);
    if (skip || s.size() < shortest) return true;

    std::string const area = s.substr(0, 3), exchange = s.substr(3, 3), rest = s.substr(6);
    bool const local = linestate.lcadata.lcamap.findkey(rvalue_t(strstr_t(textof(area), textof(exchange))));
    string_t dial;
    if (local) {
        if (linestate.nolocal) return false;
        dial = textof((linestate.usearea ? area : std::string()) + exchange + rest);
    } else {
        if (linestate.nolongd) return false;
        dial = linestate.ldprefix + number + linestate.ldpostfix;
    }
    if (getflags(plf_supdev)) {
        dial = linestate.glprefix + dial + linestate.glpostfix;
        if (usebuddy && !local) {
            string_t const pause = textof(",,");
            string_t card = accessno + pause;
            if (!pincode.isempty()) card = card + pincode + pause;
            dial = card + dial;
        }
    }
    number = dial;
    return true;
}

string_t pholin_t::maskdial(string_t const & dial) const {
    // The PIN stands only where doxform put it: after the access number and
    // its pause.
    if (pincode.isempty()) return dial;
    std::string const head = bytesof(accessno) + ",,", pin = bytesof(pincode);
    std::string s = bytesof(dial);
    if (s.compare(0, head.size() + pin.size() + 2, head + pin + ",,") != 0) return dial;
    s.replace(head.size(), pin.size(), "****");
    return textof(s);
}
