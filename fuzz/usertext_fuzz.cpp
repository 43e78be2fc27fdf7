// Text a user typed through the host's user workspace and page texts: the
// hours of the user's time zone, the last query shown as the query label,
// and calendar names written as the options of a selection list. Whatever
// the hours, the user's dates shift there and back to the same instant. A
// label and an option's text hold no character that could start markup or
// end an attribute; an option's value reads back as its name; the selected
// option is the one named, and a list without names is the one "None".
//
// Input: a choice byte (the reader, modulo 3), a width byte (bit 0:
// two-byte characters, for the hours), then the text; the query is its
// name up to the first zero byte and its value after it, the calendar names
// are the pieces between zero bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "adt/containers/adtsdl.h"
#include "adt/time/adtdte.h"
#include "fuzzkit.h"
#include "session.h"
#include "user.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

std::string bytesof(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i));
    return out;
}

bool markupfree(std::string const & s) { return s.find_first_of("<>\"'") == std::string::npos; }

// The pieces of the bytes between zero bytes, empty ones kept.
std::vector<std::string> pieces(std::uint8_t const * p, std::size_t n) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] == 0)
            out.emplace_back();
        else
            out.back() += char(p[i]);
    }
    return out;
}

string_t t8(std::string const & s) { return textof(s.data(), std::uint32_t(s.size())); }

void checkhours(string_t const & text) {
    user_t u;
    u.settimezone(text);
    date_t const d(2020, 6, 15, 12, 30);
    date_t const there = u.localdate(d);
    require(u.systemdate(there) == d, "a user's date does not shift back to the same instant");
}

void checkquery(std::uint8_t const * p, std::size_t n) {
    std::vector<std::string> const parts = pieces(p, n);
    std::string value;
    for (std::size_t i = 1; i < parts.size(); ++i) value += (i > 1 ? std::string(1, ' ') : std::string()) + parts[i];
    static session_t s;
    s.user.setlastquery(t8(parts[0]), t8(value));
    std::string const label = bytesof(s.getquerylabel());
    require(label.size() >= 5 && label.compare(0, 3, " [ ") == 0 && label.compare(label.size() - 2, 2, " ]") == 0,
            "a query label outside its brackets");
    require(markupfree(label.substr(3, label.size() - 5)), "markup in a query label");
}

// The value of the option starting at at, between its VALUE=" and the next
// double quote, read back from its references; end is the closing quote.
std::string valueof(std::string const & html, std::size_t at, std::size_t & end) {
    require(html.compare(at, 16, "<OPTION  VALUE=\"") == 0, "an option without its value");
    std::size_t const from = at + 16;
    end = html.find('"', from);
    require(end != std::string::npos, "an option's value not closed");
    std::string raw = html.substr(from, end - from), out;
    for (std::size_t i = 0; i < raw.size();) {
        if (raw.compare(i, 6, "&quot;") == 0) {
            out += '"';
            i += 6;
        } else if (raw.compare(i, 5, "&amp;") == 0) {
            out += '&';
            i += 5;
        } else {
            out += raw[i++];
        }
    }
    return out;
}

void checkcalendars(std::uint8_t const * p, std::size_t n) {
    std::vector<std::string> names;
    if (n > 0) names = pieces(p, n);
    slist_t list(tid_string, 1, 25, false);
    for (std::string const & name : names) list.addtail(rvalue_t(t8(name)), 0);
    std::string const selected = names.empty() ? std::string() : names.back();
    std::string const html = bytesof(session_t::makecalendaroptions(list, t8(selected)));
    std::vector<std::string> const expected = names.empty() ? std::vector<std::string>{""} : names;
    std::size_t at = 0, chosen = 0;
    for (std::string const & name : expected) {
        std::size_t end = 0;
        require(valueof(html, at, end) == name, "an option's value is not its name");
        std::size_t const gt = html.find('>', end);
        require(gt != std::string::npos, "an option's start tag not closed");
        bool const marked = html.compare(end + 1, gt - end - 1, " selected ") == 0;
        require(marked || gt == end + 1, "an option's start tag holds more than its value");
        std::size_t const close = html.find("</OPTION>", gt);
        require(close != std::string::npos, "an option not ended");
        std::string const text = html.substr(gt + 1, close - gt - 1);
        require(markupfree(text), "markup in an option's text");
        if (names.empty())
            require(marked && text == "None", "a list without names is not the one selected None");
        else
            require(marked == (name == selected), "an option selected that is not the one named");
        chosen += marked ? 1 : 0;
        at = close + 9;
    }
    require(at == html.size(), "more options than names");
    require(chosen >= 1, "no option selected");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    textinput_t in;
    if (!textinput(data, size, 16384, in)) return 0;
    bool const wide = in.wide;
    std::uint8_t const * p = in.text;
    std::size_t const n = in.size;
    switch (in.reader % 3) {
        case 0:
            checkhours(charsof(p, n, wide));
            break;
        case 1:
            checkquery(p, n);
            break;
        default:
            checkcalendars(p, n);
            break;
    }
    return 0;
}

// Real texts of each reader: hours as a form sends them, queries of a name
// and of a value alone, and calendar names with the characters that need
// escaping.
std::vector<bytes_t> kvnfuzz::seeds() {
    return textseeds({
        {0, "-5"},
        {0, "5.5"},
        {0, "+14 hours"},
        {1, std::string("name\0smith", 10)},
        {1, std::string("\0"
                        "123456789",
                        10)},
        {2, std::string("Work\0Home & Garden\0it's", 24)},
        {2, "<b>\"x\"</b>"},
    });
}
