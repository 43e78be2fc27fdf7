// Documents for the comparison of what the HTML element model writes with
// what Python's html.parser reads from it (htmldiff.py). The one argument
// is a folder: each document is written there with shipout, as
// <name>.html, and one line of JSON goes to standard output for it:
//   {"file": name, "text": what textify gives, "tree": the tree meant}
// The tree meant is the element as [tag, [[attribute, value or null] ...],
// [children ...]], a child being a text or such an element, names in lower
// case and texts as a reader should get them back. The documents are fixed
// pages that hold every context text is written in, and pseudo-random ones
// from a fixed seed. It links the shared library, whose load starts the
// registry.
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "adt/files/adtdfs.h"
#include "adt/files/adtfsy.h"
#include "adt/files/adtstm.h"
#include "htmlkit.h"
#include "net/nethtm.h"

namespace {

using namespace kvn;
using htmlkit::attr;
using htmlkit::textattr_t;

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

// Stores one character per code point at width 4, so U+1F600 takes one place and not two. An empty
// list returns the default string before a sized one is built.
string_t fromcodes(std::u32string const & codes) {
    if (codes.empty()) return string_t();
    string_t out(4, std::uint32_t(codes.size()));
    for (std::uint32_t i = 0; i < codes.size(); ++i) out.setord(i, codes[i]);
    return out;
}

// The inverse of fromcodes: reads through getord, so the result does not depend on the width the
// string stores its characters in.
std::u32string codesof(string_t const & s) {
    std::u32string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char32_t(s.getord(i));
    return out;
}

// ---- JSON ----

std::string jsontext(std::u32string const & s) {
    std::string out = "\"";
    auto unit = [&out](std::uint32_t u) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "\\u%04X", u);
        out += buf;
    };
    for (char32_t c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
        } else if (c > 0xFFFF) {
            std::uint32_t const v = std::uint32_t(c) - 0x10000;
            unit(0xD800 + (v >> 10));
            unit(0xDC00 + (v & 0x3FF));
        } else {
            unit(std::uint32_t(c));
        }
    }
    return out + "\"";
}

std::string jsontext(string_t const & s) { return jsontext(codesof(s)); }

// Folds A to Z only and narrows each code to a char, so it suits ASCII names. Callers put the
// result between quotes without escaping it.
std::string lower(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) {
        std::uint32_t const c = s.getord(i);
        out += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
}

// ---- the tree meant ----

// What markup means, by the name of the element that holds it.
struct meaning_t {
    std::string name;
    std::u32string text;
};
// Filled by markup() while a document is built and searched by textmeant when its tree is written,
// so a document must be built before treemeant runs on it.
std::vector<meaning_t> meanings;

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// replaced again. The pattern must not be empty, as an empty one matches at every position.
std::u32string replaced(std::u32string s, std::u32string const & from, std::u32string const & to) {
    for (std::size_t at = s.find(from); at != std::u32string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

std::u32string textmeant(htmlelem_t const & e) {
    if (e.ismarkup()) {
        // The lookup key is the lower-case element name, so names given to markup() must be lower
        // case. They must also be unique, since the first match wins.
        std::string const name = lower(e.getname());
        for (meaning_t const & m : meanings)
            if (m.name == name) return m.text;
        std::cerr << "no meaning for the markup of " << name << '\n';
        std::exit(2);
    }
    std::u32string const t = codesof(e.getpcdata());
    // A parser hands back script content without decoding it, so the tree must hold the escaped
    // form: '</script><!-- x -->' is expected as '<\/script><\!-- x -->'. Other text is expected
    // exactly as it was set.
    if (e.gettagid() != hte_script) return t;
    return replaced(replaced(t, U"</", U"<\\/"), U"<!--", U"<\\!--");
}

std::string attrsmeant(htmlelem_t const & e, std::uint32_t column) {
    std::string out = "[";
    // An element with no such attribute column gives an empty list, as the item "un" of columns()
    // does: its grade is 1 and it is read at column 1.
    if (column < e.getgrade()) {
        dlist_t const & list = e.getlist();
        for (pos_t p = list.gethead(); p.isnotnil(); list.movenext(p, true)) {
            htmlprop_p const & h = list.getelt(p, column);
            // The tree must leave out the attributes the writer leaves out: empty places, those
            // the element cannot have, and those whose analyse refuses.
            if (h.isnil() || !e.canhave(*h) || !h->analyse(e)) continue;
            if (out.size() > 1) out += ",";
            out += "[\"" + lower(h->getlabel()) + "\",";
            union_t const & v = h->getdata();
            // Only a textattr_t holding a non-empty string counts as having a value. An empty
            // string is expected as null, just like an attribute set without any value.
            bool const shown = h->getvt() == textattr_t::getdt() && v.hastype(tid_string) &&
                               !static_cast<string_t const &>(v.getvalue()).isempty();
            out += shown ? jsontext(static_cast<string_t const &>(v.getvalue())) : "null";
            out += "]";
        }
    }
    return out + "]";
}

// Builds the tree depth first. The caller has already accepted the element at this position; slot
// picks the element at every node and column the attribute list, so both pass down unchanged.
std::string treemeant(htmldoc_t const & d, pos_t const & at, std::uint32_t slot, std::uint32_t column) {
    htmlelem_t const & e = d.getelem(at, slot);
    std::string out = "[\"" + lower(e.gettagname()) + "\"," + attrsmeant(e, column) + ",[";
    bool first = true;
    auto add = [&](std::string const & item) {
        if (!first) out += ",";
        out += item;
        first = false;
    };
    // An element's own text comes before its children, whatever the order in which they were set.
    if (e.canhavepcd() && !e.getpcdata().isempty()) add(jsontext(textmeant(e)));
    for (pos_t c = d.down(at); c.isnotnil(); c = d.next(c)) {
        htmlelem_t const & child = d.getelem(c, slot);
        // A refused child takes its whole subtree with it, because the recursion never enters it.
        // In page() this drops "hidden" along with the tag 0 element above it.
        if (child.gettagid() != hte_none && child.cannestin(e)) add(treemeant(d, c, slot, column));
    }
    return out + "]]";
}

// ---- building ----

htmlelem_p el(htmleid_t tag, char const * name) { return htmlkit::elem(tag, s8(name)); }

htmlelem_p el(htmleid_t tag, char const * name, string_t const & text) {
    htmlelem_p e = htmlkit::elem(tag, s8(name));
    e->setpcdata(text);
    return e;
}

// Here html is written as it stands, while meant is the text a reader should get back once the
// character references are decoded. Both must be changed together.
htmlelem_p markup(htmleid_t tag, char const * name, char const * html, std::u32string const & meant) {
    htmlelem_p e = htmlkit::elem(tag, s8(name));
    e->setmarkup(s8(html));
    meanings.push_back({name, meant});
    return e;
}

// Returns the handle so that calls can nest; the innermost call adds its attribute first. Column 0
// exists because htmlkit::elem gives each element a grade-1 list.
htmlelem_p with(htmlelem_p e, htmlpid_t id, string_t const & value) {
    e->addprop(attr(id, value), 0);
    return e;
}

htmlelem_p with(htmlelem_p e, htmlpid_t id) {
    e->addprop(attr(id), 0);
    return e;
}

// A page with every context text is written in.
htmldoc_t page() {
    htmldoc_t d(1, 16);
    // Each call returns the position of the new node, which later calls take as their parent, so
    // parents are added before their children.
    pos_t const html = d.newroot(el(hte_html, "html"), 0);
    pos_t const head = d.putedownl(el(hte_head, "head"), html, 0);
    d.putedownl(el(hte_title, "title", s8("Tom & Jerry <live> \"now\"")), head, 0);
    d.putedownl(
        with(with(el(hte_meta, "meta"), htp_name, s8("description")), htp_content, s8("a \"quoted\" 'value' & <more>")),
        head, 0);
    d.putedownl(el(hte_script, "script", s8("if (a < b && c > d) { s = '</script><!-- x -->'; }")), head, 0);
    pos_t const body = d.putedownl(with(el(hte_body, "body"), htp_onload, s8("go('x') && y < 2")), html, 0);
    // Covers two-, three- and four-byte UTF-8 characters, a no-break space, and the markup
    // characters right after it.
    d.putedownl(el(hte_h1, "h1", fromcodes(U"Caf\u00e9 \u20ac \U0001F600 \u00a0<&>")), body, 0);
    d.putedownl(markup(hte_p, "legal", "&copy; 2024 &amp; co &#8364;", U"\u00a9 2024 & co \u20ac"), body, 0);
    pos_t const form =
        d.putedownl(with(with(el(hte_form, "form"), htp_action, s8("/find?a=1&b=2")), htp_method, s8("post")), body, 0);
    // The value ends in a literal "&amp;", which must come back as those five characters and not
    // as a single ampersand.
    d.putedownl(with(with(with(el(hte_input, "q"), htp_type, s8("text")), htp_name, s8("q")), htp_value,
                     s8("<x> & \"y\" 'z' &amp;")),
                form, 0);
    d.putedownl(with(with(el(hte_input, "c"), htp_type, s8("checkbox")), htp_checked), form, 0);
    d.putedownl(with(el(hte_input, "e"), htp_value, string_t()), form, 0);
    pos_t const select = d.putedownl(with(el(hte_select, "s"), htp_name, s8("s")), form, 0);
    d.putedownl(with(with(el(hte_option, "o1", s8("one & only")), htp_value, s8("1")), htp_selected), select, 0);
    d.putedownl(with(el(hte_option, "o2", s8("<two>")), htp_value, s8("2")), select, 0);
    // The text holds the element's own end tag, which must not close it early, and a literal
    // "&lt;", which must not come back as "<".
    d.putedownl(el(hte_textarea, "ta", s8("</textarea> tail &lt;")), form, 0);
    pos_t const table =
        d.putedownl(with(with(el(hte_table, "t"), htp_border, s8("0")), htp_width, s8("100%")), body, 0);
    pos_t const tr = d.putedownl(el(hte_tr, "tr"), table, 0);
    d.putedownl(el(hte_td, "td1", s8("1")), tr, 0);
    d.putedownl(with(el(hte_td, "td2", s8("x<y")), htp_align, s8("right")), tr, 0);
    d.putedownl(el(hte_br, "br"), body, 0);
    d.putedownl(el(hte_pre, "pre", s8("  line one\n\tline two  \x01")), body, 0);
    pos_t const div = d.putedownl(el(hte_div, "div"), body, 0);
    // Below an element of tag 0 nothing is written.
    pos_t const none = d.putedownl(el(hte_none, "none"), div, 0);
    d.putedownl(el(hte_p, "hidden", s8("not written")), none, 0);
    d.putedownl(
        with(with(el(hte_a, "a", s8("link")), htp_href, s8("/p?a=1&b=2#x")), htp_onclick, s8("alert('hi') && x < 3")),
        div, 0);
    return d;
}

// Frames, and a document written from its second slot and attribute
// column.
htmldoc_t frames() {
    htmldoc_t d(1, 8);
    pos_t const set = d.newroot(with(el(hte_frameset, "fs"), htp_cols, s8("50%,*")), 0);
    d.putedownl(with(el(hte_frame, "f1"), htp_src, s8("a.html?x=<1>")), set, 0);
    pos_t const none = d.putedownl(el(hte_noframes, "nf"), set, 0);
    d.putedownl(el(hte_p, "p", s8("no frames & no fun")), none, 0);
    return d;
}

// Two elements share each position: slot 0 reads as a ul with "one", slot 1 as an ol with "un".
// main emits the document once for each slot.
htmldoc_t columns() {
    htmldoc_t d(2, 8);
    pos_t const root = d.newroot(el(hte_ul, "en"), 0);
    htmlelem_p fr = htmlkit::elem(hte_ol, s8("fr"));
    // The list starts at grade 1, so it is widened before an attribute goes into column 1.
    fr->graduate(2);
    // Slot 1 is emitted with column 1 only, so this value must appear in neither output.
    fr->addprop(attr(htp_start, s8("1")), 0);
    fr->addprop(attr(htp_start, s8("deux")), 1);
    d.setelem(root, fr, 1);
    pos_t const item = d.putedownl(el(hte_li, "one", s8("one")), root, 0);
    d.setelem(item, el(hte_li, "un", fromcodes(U"un \u00e0 \"un\"")), 1);
    return d;
}

// Pseudo-random texts over the characters that matter.
class texts_t {
public:
    explicit texts_t(std::uint32_t seed) : rng_(seed) {}
    string_t next(bool ascii) {
        static std::u32string const plain = U"ab Z9\t\n<>&\"'/=;#-!?%";
        static std::u32string const more = U"\u00e9\u00a0\u20ac\U0001F600";
        // Counts pieces, not characters: 0 to 11 of them, where one "&amp;" adds five characters,
        // so a text can reach 55.
        std::uint32_t const n = std::uint32_t(rng_() % 12);
        std::u32string out;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!ascii && rng_() % 6 == 0)
                out += more[rng_() % more.size()];
            else if (rng_() % 9 == 0)
                out += (rng_() % 2 == 0) ? U"</" : U"<!--";
            else if (rng_() % 11 == 0)
                out += U"&amp;";
            else
                out += plain[rng_() % plain.size()];
        }
        return fromcodes(out);
    }
    // The result lies in 0 to n - 1, and n must not be zero.
    std::uint32_t pick(std::uint32_t n) { return std::uint32_t(rng_() % n); }

private:
    // One engine serves all the random documents, so an added, removed or reordered draw changes
    // every text after it.
    std::mt19937 rng_;
};

htmldoc_t randomdoc(texts_t & texts) {
    static htmleid_t const textual[] = {hte_p, hte_td, hte_title, hte_textarea, hte_option, hte_b, hte_script};
    static htmlpid_t const ids[] = {htp_title, htp_value, htp_alt, htp_href, htp_onclick, htp_class};
    htmldoc_t d(1, 16);
    pos_t const root = d.newroot(el(hte_div, "r"), 0);
    // Holds the positions that may get children: the root, then each b element. It is never empty,
    // which pick relies on.
    std::vector<pos_t> holders{root};
    for (std::uint32_t i = 0, n = 1 + texts.pick(8); i < n; ++i) {
        htmleid_t const tag = textual[texts.pick(sizeof textual / sizeof textual[0])];
        htmlelem_p e = el(tag, "x", texts.next(tag == hte_script));
        for (std::uint32_t k = 0, m = texts.pick(3); k < m; ++k)
            e->addprop(attr(ids[texts.pick(sizeof ids / sizeof ids[0])], texts.next(false)), 0);
        // The parent is drawn without asking whether the tag may nest there; treemeant leaves out
        // what cannestin refuses.
        pos_t const at = d.putedownl(e, holders[texts.pick(std::uint32_t(holders.size()))], 0);
        if (tag == hte_b) holders.push_back(at);
    }
    return d;
}

// Writes d from slot and column to folder/name.html with shipout, and its
// line.
bool emit(std::string const & folder, std::string const & name, htmldoc_t const & d, std::uint32_t slot,
          std::uint32_t column) {
    poslot_t const top(d.getroot(), slot);
    streak_t out(diskfs_t(), file_t(path_t(s8(folder.c_str()), true), s8((name + ".html").c_str())), 1, 4096);
    if (!out.createopen(acc_read | acc_write, 0)) {
        std::cerr << "cannot create " << name << ".html\n";
        return false;
    }
    ucard_t const n = d.shipout(top, column, out);
    // The file is closed before its JSON line is printed, so a document that fails on the way gets
    // no line.
    if (!out.close()) return false;
    string_t const text = d.textify(top, column);
    // The two writers must agree on the length; the text itself goes into the JSON line for
    // comparison with the file.
    if (n != text.getlength()) {
        std::cerr << name << ": shipout counted " << n << ", textify gave " << text.getlength() << '\n';
        return false;
    }
    std::cout << "{\"file\":\"" << name << ".html\",\"text\":" << jsontext(text)
              << ",\"tree\":" << treemeant(d, d.getroot(), slot, column) << "}\n";
    return true;
}

}  // namespace

int main(int argc, char ** argv) {
    if (argc != 2) {
        std::cerr << "usage: htmlprobe folder\n";
        return 2;
    }
    std::string const folder = argv[1];
    // The chain stops at the first failure. Each document is built as an argument, so the meanings
    // of page() are in place before emit writes its tree.
    bool ok = emit(folder, "page", page(), 0, 0) && emit(folder, "frames", frames(), 0, 0) &&
              emit(folder, "column0", columns(), 0, 0) && emit(folder, "column1", columns(), 1, 1);
    texts_t texts(20240542);
    // Writes random0 to random199, drawing on from the same generator, and ends early once a
    // document fails.
    for (std::uint32_t i = 0; ok && i < 200; ++i)
        ok = emit(folder, "random" + std::to_string(i), randomdoc(texts), 0, 0);
    return ok ? 0 : 1;
}
