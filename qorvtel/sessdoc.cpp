// The session's documents: request paths confined to the document tree, the
// documents and static content of the site depot sent block by block, and
// templates whose tags are replaced by the values of name and value pairs
// as they stream; the template writers and the fixed pages built on them.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "adt/containers/adtpos.h"
#include "dbalog.h"
#include "hosttext.h"
#include "pod/podarc.h"
#include "rdbcli.h"
#include "sessblock.h"
#include "session.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }
string_t t8(std::string const & text) { return strhdl_t::init(text.data(), 1, std::uint32_t(text.size())); }

constexpr std::uint32_t notag = 0xFFFFFFFFu;

bool iscontrol(std::uint32_t c) { return c < 0x20 || c == 0x7F; }

int hexof(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Adds a decoded segment to the reduced path: empty and "." segments go,
// ".." refuses the path.
bool addsegment(std::vector<std::string> & segments, std::string const & segment) {
    if (segment.empty() || segment == ".") return true;
    if (segment == "..") return false;
    segments.push_back(segment);
    return true;
}

// The URI's path, from its leading "/" to its query or fragment, with its
// escapes decoded once and reduced to its segments joined by "/", without a
// leading "/" and with a trailing one when the path ended in one. False for
// a path that does not begin with "/", climbs, or holds (also escaped) a
// control character, a backslash, an escaped "/", a malformed escape or a
// character above 0xFF.
bool reduceuri(string_t const & uri, std::string & out) {
    std::string raw;
    for (std::uint32_t i = 0; i < uri.getlength(); ++i) {
        std::uint32_t const c = uri.getord(i);
        if (c > 0xFF) return false;
        if (c == '?' || c == '#') break;
        raw += char(c);
    }
    if (raw.empty() || raw[0] != '/') return false;
    std::vector<std::string> segments;
    std::string segment;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '/') {
            if (!addsegment(segments, segment)) return false;
            segment.clear();
            continue;
        }
        if (c == '%') {
            if (i + 2 >= raw.size() || hexof(raw[i + 1]) < 0 || hexof(raw[i + 2]) < 0) return false;
            c = char(hexof(raw[i + 1]) * 16 + hexof(raw[i + 2]));
            i += 2;
            if (c == '/') return false;
        }
        if (c == '\\' || iscontrol(std::uint32_t(static_cast<unsigned char>(c)))) return false;
        segment += c;
    }
    if (!addsegment(segments, segment)) return false;
    out.clear();
    for (std::string const & s : segments) {
        if (!out.empty()) out += '/';
        out += s;
    }
    if (raw.back() == '/' && !out.empty()) out += '/';
    return true;
}

// The client's address for the log; none without a request.
string_t logsource(session_t const & s) { return s.current.msg != nullptr ? s.getclientaddr(true) : string_t(); }

// The text one byte a character, each cut to its low 8 bits, as it goes out.
string_t cutto8(string_t const & text) {
    std::uint32_t const n = text.getlength();
    if (n == 0) return string_t();
    std::string out(n, '\0');
    for (std::uint32_t i = 0; i < n; ++i) out[i] = char(text.getord(i) & 0xFF);
    return t8(out);
}

// The template delimiters in pairs, opening then closing: "[(" ")]" for
// values written unchanged, "[{" "}]" for values written escaped. Kept in
// 1-byte characters, the width of the text they are searched in.
std::array<string_t, 4> const & tagtable() {
    // Built once, on first use, whichever session thread comes first.
    static std::array<string_t, 4> const table = {cutto8(getstrconst(16)), cutto8(getstrconst(17)),
                                                  cutto8(getstrconst(18)), cutto8(getstrconst(19))};
    return table;
}

// The name without the blanks, tabs, line breaks and no-break spaces at its
// ends.
string_t trimname(string_t const & name) {
    string_t const & blanks = getstrconst(20);
    std::uint32_t from = 0, to = name.getlength();
    while (from < to && blanks.findch(name.getord(from)) != string_t::npos) ++from;
    while (to > from && blanks.findch(name.getord(to - 1)) != string_t::npos) --to;
    return from == to ? string_t() : name.mid(from, to - from);
}

// The rest of the text from p; empty at its end.
string_t restof(string_t const & text, std::uint32_t p) { return p >= text.getlength() ? string_t() : text.mid(p); }

// The document in the depot: the name split at its last "/" into the node's
// path and the file's label; nil when the depot does not hold it.
archnodesl_t finddocument(string_t const & name, bool second) {
    std::uint32_t const cut = name.rfindch(std::uint32_t('/'));
    string_t const folder = name.left(cut);
    string_t const file = restof(name, cut + 1);
    return rdbclient_t::getrdbc().mapresource(second, path_t(folder, true), file);
}

}  // namespace

// ---- paths ----

bool session_t::mapdocpath(string_t const & uri, string_t & docpath) {
    docpath = string_t();
    std::string reduced;
    if (!reduceuri(uri, reduced) || reduced.compare(0, 9, "velmoran/") != 0) return false;
    string_t const mapped = t8("lite/" + reduced.substr(9));
    if (!isdocpath(mapped)) return false;
    docpath = mapped;
    return true;
}

bool session_t::mapunder(string_t const & folder, string_t const & uri, string_t & docpath) {
    docpath = string_t();
    std::string reduced;
    if (!reduceuri(uri, reduced)) return false;
    string_t mapped = folder;
    if (!mapped.atend(s8("/"))) mapped += s8("/");
    mapped += t8(reduced);
    if (!isdocpath(mapped)) return false;
    docpath = mapped;
    return true;
}

bool session_t::isdocpath(string_t const & name) {
    string_t const & root = getdocumentroot();
    if (!name.at(0, root)) return false;
    std::string segment;
    for (std::uint32_t i = 0; i <= name.getlength(); ++i) {
        std::uint32_t const c = i < name.getlength() ? name.getord(i) : std::uint32_t('/');
        if (c > 0xFF || c == '\\' || iscontrol(c)) return false;
        if (c != '/') {
            segment += char(c);
            continue;
        }
        // Only the end may follow a "/" at once: a folder's path.
        if (segment == "." || segment == ".." || (segment.empty() && i != name.getlength())) return false;
        segment.clear();
    }
    return true;
}

// ---- blocks of a document ----

bool eachdocblock(session_t const & s, bool second, archnodesl_t const & node,
                  std::function<bool(buffer_t const &)> const & each) {
    rdbclient_t & client = rdbclient_t::getrdbc();
    ucard_t offset = 0;
    buffer_t block;
    pospos_t at = client.movefirst(second, node, offset, block);
    if (at.isnil()) {
        writelog(log_warning, logsource(s), s8("Unable to fetch depot blob data"));
        return false;
    }
    while (at.isnotnil()) {
        if (!each(block)) return false;
        client.movenext(second, node, at, offset, block);
    }
    return true;
}

// ---- documents ----

namespace {

enum class headers_t { nocache, cache };

bool senddoc(session_t & s, string_t const & name, bool second, headers_t headers) {
    string_t const type = session_t::getcontenttype(name);
    if (!(headers == headers_t::cache ? s.sendcacheheaders(type) : s.sendnocacheheaders(type))) return false;
    if (s.current.headonly) return true;
    if (!session_t::isdocpath(name)) return false;
    archnodesl_t const node = finddocument(name, second);
    if (node.node.isnil()) return false;
    return eachdocblock(s, second, node, [&s](buffer_t const & block) { return s.writebuf(block); });
}

}  // namespace

bool session_t::senddocument(string_t const & name, bool second) {
    return senddoc(*this, name, second, headers_t::nocache);
}

bool session_t::sendimage(string_t const & name, bool second) { return senddoc(*this, name, second, headers_t::cache); }

bool session_t::sendstyle(string_t const & name, bool second) { return senddoc(*this, name, second, headers_t::cache); }

bool session_t::sendscript(string_t const & name, bool second) {
    return senddoc(*this, name, second, headers_t::cache);
}

// ---- templates ----

bool session_t::sendtemplate(string_t const & name, pairwriter_t writer, lvalue_t const & pairs, bool second,
                             closewriter_t closer) {
    if (!sendnocacheheaders(getcontenttype(name))) return false;
    if (current.headonly) return true;
    if (!isdocpath(name)) return false;
    archnodesl_t const node = finddocument(name, second);
    if (node.node.isnil()) return false;
    tplscan_t scan;
    string_t pending;
    if (!eachdocblock(*this, second, node,
                      [&](buffer_t const & block) { return feedtemplate(scan, pending, block, writer, pairs); }))
        return false;
    if (!endtemplate(scan, pending, writer, pairs)) return false;
    return closer == nullptr || (this->*closer)(pairs);
}

bool session_t::feedtemplate(tplscan_t & scan, string_t & pending, buffer_t const & block, pairwriter_t writer,
                             lvalue_t const & pairs) {
    if (block.getsize() == 0) return true;
    // The line break may have come split, its CR at the end of the text
    // before: the search starts one character back.
    std::uint32_t const before = pending.getlength();
    pending += string_t(block, 1);
    static string_t const crlf = s8("\r\n");
    std::uint32_t const end = pending.rfind(crlf, before == 0 ? 0 : before - 1);
    if (end == string_t::npos) return true;
    scan.text = pending.left(end + 2);
    pending = restof(pending, end + 2);
    return scantemplate(scan, writer, pairs);
}

bool session_t::endtemplate(tplscan_t & scan, string_t & pending, pairwriter_t writer, lvalue_t const & pairs) {
    if (pending.isempty()) return true;
    scan.text = pending;
    pending = string_t();
    return scantemplate(scan, writer, pairs);
}

std::uint32_t session_t::findtemplatetag(tplscan_t & scan, std::uint32_t from) {
    std::array<string_t, 4> const & table = tagtable();
    std::uint32_t best = string_t::npos, index = notag;
    for (std::uint32_t k = 0; k < table.size(); k += 2) {
        std::uint32_t const at = scan.text.find(table[k], from);
        if (at != string_t::npos && (best == string_t::npos || at < best)) {
            best = at;
            index = k;
        }
    }
    if (best == string_t::npos) return best;
    scan.tag = index;
    scan.verbatim = index == 0 ? 1 : 0;
    scan.opening = table[index];
    scan.closing = table[index + 1];
    return best;
}

bool session_t::scantemplate(tplscan_t & scan, pairwriter_t writer, lvalue_t const & pairs) {
    string_t const & text = scan.text;
    std::uint32_t const n = text.getlength();
    std::uint32_t p = 0;
    for (;;) {
        if (scan.tag == notag) {
            std::uint32_t const t = p >= n ? string_t::npos : findtemplatetag(scan, p);
            if (t == string_t::npos) return writetext(restof(text, p));
            if (t > p && !writetext(text.mid(p, t - p))) return false;
            p = t + scan.opening.getlength();
        }
        std::uint32_t const c = p >= n ? string_t::npos : text.find(scan.closing, p);
        if (c == string_t::npos) {
            // The tag goes on in the next piece.
            scan.name += restof(text, p);
            return true;
        }
        if (c > p) scan.name += text.mid(p, c - p);
        string_t const name = trimname(scan.name);
        bool const verbatim = scan.verbatim != 0;
        scan.name = string_t();
        scan.tag = notag;
        scan.verbatim = 0;
        scan.opening = string_t();
        p = c + scan.closing.getlength();
        scan.closing = string_t();
        if (!(this->*writer)(name, verbatim, pairs)) return false;
    }
}

// ---- the writers ----

bool session_t::writepair(string_t const & name, bool verbatim, lvalue_t const & pairs) {
    cgienv_t & env = pairs;
    pos_t const pos = env.findname(name);
    if (pos.isnil()) return true;
    return verbatim ? writevalue(pairs, pos) : writeescaped(pairs, pos);
}

bool session_t::writevalue(lvalue_t const & pairs, pos_t const & pos) {
    cgienv_t & env = pairs;
    return writetext(env.getvalueat(pos));
}

bool session_t::writeescaped(lvalue_t const & pairs, pos_t const & pos) {
    cgienv_t & env = pairs;
    // Escaped as the bytes that go out: a character above 0xFF whose low
    // byte is "<" must not become markup when it is cut.
    return writetext(htmlescape(cutto8(env.getvalueat(pos))));
}

string_t session_t::jsescape(string_t const & message) {
    static char const hex[] = "0123456789ABCDEF";
    std::string out;
    for (std::uint32_t i = 0; i < message.getlength(); ++i) {
        std::uint32_t const c = message.getord(i);
        // The two line breaks of JavaScript beyond CR and LF.
        if (c == 0x2028 || c == 0x2029) {
            out += c == 0x2028 ? "\\u2028" : "\\u2029";
            continue;
        }
        unsigned char const b = static_cast<unsigned char>(c & 0xFF);
        switch (b) {
            case '\'':
                out += '"';
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\n':
                out += "\\n";
                break;
            case '<':
                // Neither "</script" nor "<!--" can begin in the string.
                out += "\\x3C";
                break;
            default:
                if (iscontrol(b)) {
                    out += "\\x";
                    out += hex[b >> 4];
                    out += hex[b & 15];
                } else {
                    out += char(b);
                }
        }
    }
    return t8(out);
}

bool session_t::writealertscript(lvalue_t const & pairs) {
    cgienv_t & env = pairs;
    string_t const message = env.getvalueof(s8("x-alert"));
    if (message.isempty()) return true;
    string_t script = s8("<script>alert('");
    script += jsescape(message);
    script += s8("'); </script>");
    return writetext(script);
}

bool session_t::writejsblock(lvalue_t const & pairs) {
    cgienv_t & env = pairs;
    pos_t const pos = env.findname(s8("x-jsblock"));
    return pos.isnil() || writetext(env.getvalueat(pos));
}

// ---- the fixed pages ----

bool session_t::sendblank() { return senddocument(getdocumentroot() + s8("blank.htm"), false); }

bool session_t::sendalert(string_t const & message) {
    cgienv_t pairs;
    pairs.includepair(s8("x-alert"), message);
    return sendtemplate(getdocumentroot() + s8("blank.htm"), &session_t::writepair, lvalue_t(pairs), false,
                        &session_t::writealertscript);
}

bool session_t::sendmessage(string_t const & message) {
    cgienv_t pairs;
    pairs.includepair(s8("message"), message);
    return sendtemplate(getdocumentroot() + s8("dhtml/message.htm"), &session_t::writepair, lvalue_t(pairs), false,
                        nullptr);
}

namespace {

// The pairs of the busy page.
cgienv_t busypairs(session_t const & s) {
    cgienv_t pairs;
    pairs.includepair(s8("province"), s.dataset.province);
    pairs.includepair(s8("isbusy"), s8(s.isbusy() ? "1" : "0"));
    return pairs;
}

}  // namespace

bool session_t::getbusydhtm() {
    cgienv_t pairs = busypairs(*this);
    return sendtemplate(getdocumentroot() + s8("dhtml/busydata.htm"), &session_t::writepair, lvalue_t(pairs), false,
                        nullptr);
}

bool session_t::sendbusy(bool onhold) {
    cgienv_t pairs = busypairs(*this);
    pairs.includepair(s8("onhold"), s8(onhold ? "1" : "0"));
    return sendtemplate(getdocumentroot() + s8("dhtml/busydata.htm"), &session_t::writepair, lvalue_t(pairs), false,
                        nullptr);
}
