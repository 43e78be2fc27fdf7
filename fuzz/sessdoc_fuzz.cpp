// The host's readers of request paths and its filling of templates with
// values from outside.
//
// Paths: a request URI mapped onto the document tree is either refused or a
// document path under "lite/documents/" whose segments neither climb nor
// stay, with no empty segment inside, no backslash and no control
// character; the same under the screenshots' folder.
//
// Templates: a template fed to the session in blocks of any size gives the
// same text as a plain scan of the whole template (tags replaced, unknown
// ones dropped, an unclosed tag swallowing the rest); a template whose own
// text holds no "<" and no raw tag gives text without "<" whatever the
// values; the alert's escaping of a value leaves no "<", no line break, no
// apostrophe and no backslash that does not begin an escape.
//
// Input: byte 0 picks the reader (bit 0: templates) and the width of the
// values (bit 1: two-byte characters); for templates byte 1 is the block
// size (1 to 256), then the template, a zero byte and the value of "v".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzzkit.h"
#include "hosttext.h"
#include "memterm.h"
#include "session.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

string_t s8(char const * t) { return strhdl_t::init(t, 1, 0); }

std::string bytes8(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i) & 0xFF);
    return out;
}

void checkdocpath(string_t const & path, std::string const & root) {
    require(path.getlength() != 0, "an accepted path is empty");
    require(session_t::isdocpath(path), "an accepted path is no document path");
    std::string const p = bytes8(path);
    for (std::uint32_t i = 0; i < path.getlength(); ++i) require(path.getord(i) <= 0xFF, "a wide character");
    require(p.compare(0, root.size(), root) == 0, "an accepted path leaves its folder");
    require(p.find("//") == std::string::npos, "an accepted path has an empty segment");
    require(p.find('\\') == std::string::npos, "an accepted path has a backslash");
    std::string segment;
    for (std::size_t i = 0; i <= p.size(); ++i) {
        char const c = i < p.size() ? p[i] : '/';
        require(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "an accepted path has a control character");
        if (c != '/') {
            segment += c;
            continue;
        }
        require(segment != "." && segment != "..", "an accepted path climbs or stays");
        segment.clear();
    }
}

void fuzzpath(string_t const & uri) {
    string_t path = s8("x");
    if (session_t::mapdocpath(uri, path))
        checkdocpath(path, "lite/documents/");
    else
        require(path.isempty(), "a refused path left a document path");
    if (session_t::mapunder(s8("lite/documents/default/images"), uri, path))
        checkdocpath(path, "lite/documents/default/images/");
    else
        require(path.isempty(), "a refused path left a document path");
}

// The whole template scanned at once, as the session is meant to scan it.
std::string reference(std::string const & text, cgienv_t const & pairs) {
    std::string const blanks = " \t\r\n\xA0";
    std::string out;
    std::size_t i = 0;
    for (;;) {
        std::size_t const a = text.find("[(", i), b = text.find("[{", i);
        if (a == std::string::npos && b == std::string::npos) return out + text.substr(i);
        bool const verbatim = a != std::string::npos && (b == std::string::npos || a <= b);
        std::size_t const t = verbatim ? a : b;
        out += text.substr(i, t - i);
        std::size_t const c = text.find(verbatim ? ")]" : "}]", t + 2);
        if (c == std::string::npos) return out;
        std::string name = text.substr(t + 2, c - t - 2);
        std::size_t const from = name.find_first_not_of(blanks);
        name = from == std::string::npos ? std::string() : name.substr(from, name.find_last_not_of(blanks) - from + 1);
        string_t const n = name.empty() ? string_t() : string_t(strhdl_t(name.data(), 1, std::uint32_t(name.size())));
        pos_t const pos = pairs.findname(n);
        if (pos.isnotnil()) {
            string_t const v = pairs.getvalueat(pos);
            out += verbatim ? bytes8(v) : bytes8(htmlescape(textof(bytes8(v).data(), std::uint32_t(v.getlength()))));
        }
        i = c + 2;
    }
}

// The template through the session in blocks of size bytes.
std::string filled(std::string const & text, std::size_t size, cgienv_t & pairs) {
    static session_t session;
    memterm_t * term = nullptr;
    stream_t out(makememterm(nullptr, 0, term), 0);
    require(out.open(acc_read | acc_write, 0), "the memory stream does not open");
    session.current.conn = &out;
    session_t::tplscan_t scan;
    string_t pending;
    bool ok = true;
    for (std::size_t at = 0; at < text.size() && ok; at += size) {
        std::size_t const n = text.size() - at < size ? text.size() - at : size;
        ok = session.feedtemplate(scan, pending, buffer_t(text.data() + at, std::uint32_t(n)), &session_t::writepair,
                                  lvalue_t(pairs));
    }
    ok = ok && session.endtemplate(scan, pending, &session_t::writepair, lvalue_t(pairs));
    require(ok, "a write to memory failed");
    session.current.conn = nullptr;
    return std::string(term->bytes.begin(), term->bytes.end());
}

void checkjs(string_t const & value) {
    std::string const js = bytes8(session_t::jsescape(value));
    require(js.find('<') == std::string::npos, "an escaped alert holds a \"<\"");
    require(js.find_first_of("\r\n'") == std::string::npos, "an escaped alert ends its string or line");
    for (std::size_t i = 0; i < js.size(); ++i) {
        require(static_cast<unsigned char>(js[i]) >= 0x20 && js[i] != 0x7F, "an escaped alert holds a control");
        if (js[i] != '\\') continue;
        require(i + 1 < js.size() && std::string("\\\"rnxu").find(js[i + 1]) != std::string::npos,
                "an escaped alert holds a lone backslash");
        ++i;
    }
}

void fuzztemplate(std::uint8_t const * data, std::size_t size, bool wide) {
    if (size < 1) return;
    std::size_t const block = std::size_t(data[0]) + 1;
    std::string const rest(reinterpret_cast<char const *>(data + 1), size - 1);
    std::size_t const zero = rest.find('\0');
    std::string const text = rest.substr(0, zero);
    std::string const raw = zero == std::string::npos ? std::string() : rest.substr(zero + 1);
    string_t const value = charsof(reinterpret_cast<std::uint8_t const *>(raw.data()), raw.size(), wide);
    cgienv_t pairs;
    pairs.includepair(s8("v"), value);
    require(filled(text, block, pairs) == reference(text, pairs), "a template filled in blocks differs");

    // The same text without markup of its own and without raw tags: the
    // values put in carry none either.
    std::string safe;
    for (char c : text)
        if (c != '<') safe += c;
    for (std::size_t at = safe.find("[("); at != std::string::npos; at = safe.find("[(", at)) safe[at + 1] = '{';
    require(filled(safe, block, pairs).find('<') == std::string::npos, "an escaped value put a \"<\" into a page");
    checkjs(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size == 0) return 0;
    bool const wide = (data[0] & 2) != 0;
    if ((data[0] & 1) != 0) {
        fuzztemplate(data + 1, size - 1, wide);
        return 0;
    }
    fuzzpath(charsof(data + 1, size - 1, wide));
    return 0;
}

std::vector<bytes_t> kvnfuzz::seeds() {
    std::vector<bytes_t> out;
    for (char const * uri :
         {"/velmoran/documents/dhtml/index.htm", "/velmoran/documents/../x", "/velmoran/documents/%2e%2e/x",
          "/velmoran/documents/a%2fb", "/qorvtelshot1.gif?x=1", "/velmoran//documents/./a%20b.htm#f"})
        out.push_back(headed({0}, uri));
    std::string const tpl = "<p>[(v)]</p>\r\n<i>[{ v }]</i>[{x}]\r\n[(\r\nv\r\n)] [( open";
    for (std::uint8_t block : {0, 3, 7, 255}) {
        out.push_back(headed({1, block}, tpl + std::string(1, '\0') + "<b>'x' \"y\" & \\ </script>\r\n"));
        out.push_back(headed({3, block}, tpl + std::string(1, '\0') + std::string("\x3C\x01\x27\x01\x28\x20", 6)));
    }
    return out;
}
