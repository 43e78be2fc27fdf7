// The text form of a configuration: the reader, a machine of three states
// fed one line at a time, and the writer, which checks that everything it
// writes reads back the same before it writes a byte.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "adt/files/adtcfg.h"
#include "adt/files/adtcfgtxt.h"
#include "adt/text/adtstrid.h"

namespace kvn {

namespace {

string_t lit(char const * t) { return strhdl_t::init(t, 1, 0); }

string_t quoted(string_t const & name) { return lit("\"") + name + lit("\""); }

string_t number(std::uint32_t n) { return lit(std::to_string(n).c_str()); }

constexpr std::uint32_t linefeed = 0x0A;

// The reader's words, as the configuration's tokens 1, 2, 4, 6 and 7 spell
// them, compared on a line's characters in place.
constexpr std::string_view openbrace = "{", closebrace = "}", notemark = "//", sectionword = "section ",
                           entryword = "entry ";
constexpr std::uint32_t carriage = 0x0D;

// The characters trimmed from lines, names and items: blank, CR, LF, tab.
bool istrimmed(std::uint32_t code) noexcept { return code == 0x20 || code == 0x0D || code == 0x0A || code == 0x09; }

// line without its leading and trailing trimmed characters; the same as
// trimin by the token set, without building the set for every line.
void trimline(string_t & line) {
    std::uint32_t const n = line.getlength();
    std::uint32_t a = 0, b = n;
    while (a < n && istrimmed(line.getord(a))) ++a;
    while (b > a && istrimmed(line.getord(b - 1))) --b;
    if (a == 0 && b == n) return;
    line = b > a ? line.mid(a, b - a) : string_t();
}

// What may stand on the lines of a text cut at LF.
enum class linekind_t { note, value };

// Whether text, written as its lines cut at LF and trimmed, reads back as
// itself: every LF follows a CR, no line has a blank, tab or CR at either
// end, and each line is what the reader takes for that kind (a note line
// begins with "//"; a value line does not begin with "{", "}" or "//", and
// the first one is not blank).
bool readsback(string_t const & text, linekind_t kind) {
    std::uint32_t const n = text.getlength();
    std::uint32_t from = 0;
    for (bool first = true;; first = false) {
        std::uint32_t const at = from < n ? text.findch(linefeed, from) : string_t::npos;
        std::uint32_t const end = at == string_t::npos ? n : at;
        string_t piece = end > from ? text.mid(from, end - from) : string_t();
        if (at != string_t::npos) {
            if (piece.isempty() || piece.getord(piece.getlength() - 1) != carriage) return false;
            piece.rtrim(1);
        }
        string_t trimmed(piece);
        trimline(trimmed);
        if (trimmed.getlength() != piece.getlength()) return false;
        bool const isnote = piece.at(0, config_t::gettoken(4));
        if (kind == linekind_t::note && !isnote) return false;
        if (kind == linekind_t::value) {
            if (isnote || piece.at(0, config_t::gettoken(1)) || piece.at(0, config_t::gettoken(2))) return false;
            if (first && piece.isempty()) return false;
        }
        if (at == string_t::npos) return true;
        from = at + 1;
    }
}

}  // namespace

// ---- reading -------------------------------------------------------------------

std::uint32_t cfgreader_t::line_t::code(std::uint32_t i) const noexcept {
    if (width == 1) return static_cast<unsigned char>(p[i]);
    std::uint32_t v = 0;
    std::memcpy(&v, p + std::size_t(i) * width, width);
    return v & mask;
}

bool cfgreader_t::line_t::beginswide(std::string_view token) const noexcept {
    std::size_t const n = token.size();
    for (std::uint32_t i = 0; i < n; ++i)
        if (code(i) != static_cast<unsigned char>(token[i])) return false;
    return true;
}

string_t cfgreader_t::line_t::part(std::uint32_t from, std::uint32_t to) const {
    if (to <= from) return string_t();
    return strhdl_t::init(p + std::size_t(from) * width, width, (to - from) * width);
}

void cfgreader_t::gather_t::add(line_t const & line) {
    if (bytes_.empty()) {
        if (line.isempty()) return;
        width_ = line.width;
    } else {
        if (line.width > width_) widen(line.width);
        bytes_.push_back('\r');
        bytes_.append(width_ - 1, '\0');
        bytes_.push_back('\n');
        bytes_.append(width_ - 1, '\0');
    }
    if (line.width == width_) {
        bytes_.append(line.p, std::size_t(line.count) * width_);
        return;
    }
    // A narrower line: each character's bytes, then zeros up to the width
    // (little-endian codes).
    for (std::uint32_t i = 0; i < line.count; ++i) {
        bytes_.append(line.p + std::size_t(i) * line.width, line.width);
        bytes_.append(width_ - line.width, '\0');
    }
}

void cfgreader_t::gather_t::widen(std::uint32_t width) {
    std::string wide;
    std::size_t const n = bytes_.size() / width_;
    wide.reserve(n * width);
    for (std::size_t i = 0; i < n; ++i) {
        wide.append(bytes_, i * width_, width_);
        wide.append(width - width_, '\0');
    }
    bytes_.swap(wide);
    width_ = width;
}

string_t cfgreader_t::gather_t::take() {
    if (bytes_.empty()) return string_t();
    string_t const text = strhdl_t::init(bytes_.data(), width_, std::uint32_t(bytes_.size()));
    bytes_.clear();
    return text;
}

bool cfgreader_t::feed(string_t line) {
    trimline(line);
    strhdl_t const h = line.getstrhdl();
    line_t view;
    if (!line.isempty()) {
        view.p = static_cast<char const *>(h.getptr());
        view.width = h.getwidth();
        view.count = line.getlength();
        view.mask = system_t::getwdmask(view.width);
    }
    return feedtrimmed(view);
}

bool cfgreader_t::feedtrimmed(line_t const & line) {
    ++lineno_;
    switch (state_) {
        case state_t::outside:
            return outside(line);
        case state_t::section:
            return insection(line);
        case state_t::entry:
            return inentry(line);
    }
    return true;
}

cfgreader_t::cfgreader_t(config_t & cfg)
    : cfg_(cfg),
      names_(0, namehash_t{&entries_}, namesame_t{&entries_}),
      keepnotes_(cfg.notes_.hasdata() && cfg.notes_.isempty()) {}

cfgreader_t::~cfgreader_t() {
    // Only a load that raised leaves notes kept: those read before stay,
    // the entries' of the open section among them, whose table is lost.
    if (sections_.empty()) return;
    try {
        keepentrynotes(sortentries());
        storenotes();
    } catch (...) {
        // Nothing more can be kept.
    }
}

std::size_t cfgreader_t::namehash_t::operator()(std::uint32_t i) const noexcept {
    string_t const & name = nameof((*entries)[i]);
    strhdl_t const h = name.getstrhdl();
    std::uint32_t const n = name.getlength();
    std::uint64_t hash = 0xCBF29CE484222325u;
    auto const * p = static_cast<unsigned char const *>(h.getptr());
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint32_t const code = h.getwidth() == 1 ? p[k] : name.getord(k);
        hash = (hash ^ code) * 0x100000001B3u;
    }
    return std::size_t(hash);
}

std::vector<std::uint32_t> cfgreader_t::sortentries() const {
    std::vector<std::uint32_t> order(entries_.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        return nameof(entries_[a]).comparewith(nameof(entries_[b])).lt();
    });
    return order;
}

void cfgreader_t::keepentrynotes(std::vector<std::uint32_t> const & order) {
    if (!keepnotes_) return;
    for (std::uint32_t i : order) {
        entry_t & e = entries_[i];
        if (!e.note.hasdata()) continue;
        notekeys_.push_back(std::move(e.notekey));
        notes_.push_back(std::move(e.note));
    }
    sections_.back().to = notes_.size();
}

// Keys in order and all different are built into an empty table at once;
// otherwise each is inserted in turn.
void cfgreader_t::fillinorder(map_t & table, std::vector<union_t> & keys, std::vector<union_t> & values, bool replace) {
    if (table.buildinorder(keys.data(), values.data(), std::uint32_t(keys.size()))) return;
    for (std::size_t i = 0; i < keys.size(); ++i) table.insert(keys[i].getvalue(), values[i].getvalue(), replace);
}

void cfgreader_t::store() {
    if (!pending_) return;
    // The notes go first, while the entries keep their names: a step that
    // raises leaves the entries for the destructor to keep the rest.
    std::vector<std::uint32_t> const order = sortentries();
    keepentrynotes(order);
    std::vector<union_t> keys, values;
    keys.reserve(order.size());
    values.reserve(order.size());
    for (std::uint32_t i : order) {
        keys.push_back(std::move(entries_[i].name));
        values.push_back(std::move(entries_[i].value));
    }
    pending_ = false;
    names_.clear();
    entries_.clear();
    map_t table = config_t::newtable();
    fillinorder(table, keys, values, false);
    cfg_.update(section_, table);
}

void cfgreader_t::storenotes() {
    if (sections_.empty()) return;
    std::vector<sectionnotes_t> kept;
    kept.swap(sections_);
    std::sort(kept.begin(), kept.end(),
              [](sectionnotes_t const & a, sectionnotes_t const & b) { return a.section.comparewith(b.section).lt(); });
    // In key order: by section, its own note (entry empty) before its
    // entries' notes.
    std::vector<union_t> keys, notes;
    keys.reserve(notes_.size() + kept.size());
    notes.reserve(notes_.size() + kept.size());
    for (sectionnotes_t & n : kept) {
        if (n.note.hasdata()) {
            keys.push_back(std::move(n.key));
            notes.push_back(std::move(n.note));
        }
        for (std::size_t i = n.from; i < n.to; ++i) {
            keys.push_back(std::move(notekeys_[i]));
            notes.push_back(std::move(notes_[i]));
        }
    }
    notekeys_.clear();
    notes_.clear();
    if (keys.empty()) return;
    fillinorder(cfg_.notes_, keys, notes, true);
}

bool cfgreader_t::addnote(string_t const & ent, string_t const & note) {
    if (!keepnotes_) {
        if (ent.isempty()) return cfg_.addnote(section_, note, false);
        return cfg_.notes_.insert(strstr_t(section_, ent), note, true);
    }
    // A section's own note comes at its end: its entries are in the table.
    sectionnotes_t & n = sections_.back();
    n.key = union_t(rvalue_t(strstr_t(section_, ent)));
    n.note = union_t(rvalue_t(note));
    return true;
}

bool cfgreader_t::finish() {
    store();
    if (state_ == state_t::outside) {
        storenotes();
        return true;
    }
    // What was finished stays; the note of the open section is kept too.
    string_t const where = state_ == state_t::entry
                               ? lit("entry ") + quoted(entry_) + lit(" of section ") + quoted(section_)
                               : lit("section ") + quoted(section_);
    if (!secnote_.isempty()) addnote(string_t(), secnote_.take());
    storenotes();
    state_ = state_t::outside;
    why_ = lit("the text ends inside ") + where + lit(": its closing brace is missing");
    return false;
}

bool cfgreader_t::fail(string_t const & what) {
    store();
    storenotes();
    why_ = lit("line ") + number(lineno_) + lit(": ") + what;
    return false;
}

string_t cfgreader_t::nameafter(line_t const & line, std::uint32_t skip) {
    // Cut before the first "{", then trimmed of blank, CR, LF and tab.
    std::uint32_t a = skip, b = skip;
    while (b < line.count && line.code(b) != 0x7B) ++b;
    while (a < b && istrimmed(line.code(a))) ++a;
    while (b > a && istrimmed(line.code(b - 1))) --b;
    return line.part(a, b);
}

void cfgreader_t::addline(string_t & text, line_t const & line) {
    if (text.isempty() && !line.isempty()) {
        // The first line of a value or note, in a block with room for a few
        // more like it, so that the lines after it are added in place.
        std::uint32_t const bytes = line.count * line.width;
        void * chars = nullptr;
        string_t first(line.width, line.count * 4 + 8, chars);
        std::memcpy(chars, line.p, bytes);
        first.truncate(line.count);
        text = first;
        return;
    }
    if (!text.isempty()) text.append(strhdl_t("\r\n", 1, 2));
    if (!line.isempty()) text.append(strhdl_t(line.p, line.width, line.count * line.width));
}

bool cfgreader_t::outside(line_t const & line) {
    if (line.begins(sectionword)) {
        section_ = nameafter(line, std::uint32_t(sectionword.size()));
        secnote_.clear();
        if (section_.isempty()) return fail(lit("a section without a name"));
        if (cfg_.hassection(section_)) return fail(lit("section ") + quoted(section_) + lit(" appears twice"));
        if (!cfg_.addsection(section_, false))
            return fail(lit("section ") + quoted(section_) + lit(" cannot be stored"));
        if (keepnotes_)
            sections_.push_back(sectionnotes_t{section_, union_t(), union_t(), notes_.size(), notes_.size()});
        state_ = state_t::section;
    } else if (line.begins(notemark)) {
        string_t header = cfg_.getheader();
        addline(header, line);
        cfg_.setheader(header);
    }
    return true;
}

bool cfgreader_t::insection(line_t const & line) {
    if (line.begins(notemark)) {
        secnote_.add(line);
    } else if (line.begins(entryword)) {
        entry_ = nameafter(line, std::uint32_t(entryword.size()));
        value_.clear();
        entnote_.clear();
        if (entry_.isempty()) return fail(lit("an entry without a name in section ") + quoted(section_));
        state_ = state_t::entry;
    } else if (line.begins(closebrace)) {
        store();
        state_ = state_t::outside;
        if (!secnote_.isempty() && !addnote(string_t(), secnote_.take()))
            return fail(lit("the note of section ") + quoted(section_) + lit(" cannot be stored"));
    }
    return true;
}

bool cfgreader_t::inentry(line_t const & line) {
    if (line.begins(openbrace)) return true;
    if (line.begins(closebrace)) {
        state_ = state_t::section;
        auto const where = [this] { return lit("entry ") + quoted(entry_) + lit(" of section ") + quoted(section_); };
        // A name read before in the section is refused as the table would
        // refuse it; the entry is kept for the table with its note.
        entries_.push_back(entry_t{union_t(rvalue_t(entry_)), union_t(), union_t(), union_t()});
        if (!names_.insert(std::uint32_t(entries_.size() - 1)).second) {
            entries_.pop_back();
            return fail(where() + lit(" appears twice"));
        }
        entry_t & e = entries_.back();
        e.value = union_t(rvalue_t(value_.take()));
        pending_ = true;
        if (entnote_.isempty()) return true;
        if (keepnotes_) {
            e.notekey = union_t(rvalue_t(strstr_t(section_, entry_)));
            e.note = union_t(rvalue_t(entnote_.take()));
            return true;
        }
        if (!addnote(entry_, entnote_.take())) return fail(lit("the note of ") + where() + lit(" cannot be stored"));
        return true;
    }
    if (line.begins(notemark)) {
        entnote_.add(line);
    } else {
        // A blank line before the first text adds nothing; later ones add
        // empty lines.
        value_.add(line);
    }
    return true;
}

bool config_t::loadtext(string_t const & text) {
    string_t why;
    return loadtext(text, why);
}

bool config_t::loadtext(string_t const & text, string_t & why) {
    cfgreader_t reader(*this);
    std::uint32_t const n = text.getlength();
    strhdl_t const h = text.getstrhdl();
    bool const bytewide = n > 0 && h.getwidth() == 1 && h.getptr() != nullptr && h.getbytes() >= n;
    if (bytewide) {
        // 8-bit text, the usual case: each line is found and trimmed on the
        // bytes themselves, so only its trimmed part is copied, once.
        char const * const p = static_cast<char const *>(h.getptr());
        for (std::uint32_t from = 0; from < n;) {
            void const * const lf = std::memchr(p + from, '\n', n - from);
            std::uint32_t const end = lf ? std::uint32_t(static_cast<char const *>(lf) - p) + 1 : n;
            std::uint32_t a = from, b = end;
            while (a < b && istrimmed(static_cast<unsigned char>(p[a]))) ++a;
            while (b > a && istrimmed(static_cast<unsigned char>(p[b - 1]))) --b;
            cfgreader_t::line_t line;
            line.p = p + a;
            line.count = b - a;
            if (!reader.feedtrimmed(line)) {
                why = reader.why();
                return false;
            }
            from = end;
        }
    }
    for (std::uint32_t from = bytewide ? n : 0; from < n;) {
        std::uint32_t const at = text.findch(linefeed, from);
        std::uint32_t const end = at == string_t::npos ? n : at + 1;
        if (!reader.feed(text.mid(from, end - from))) {
            why = reader.why();
            return false;
        }
        from = end;
    }
    if (!reader.finish()) {
        why = reader.why();
        return false;
    }
    return true;
}

// ---- writing -------------------------------------------------------------------

bool cfgwriter_t::fail(string_t const & where, char const * what) {
    why_ = where + lit(": ") + lit(what);
    return false;
}

bool cfgwriter_t::put(std::uint32_t indent, string_t const & text, string_t const & where) {
    out_.append(indent, ' ');
    strhdl_t const h = text.getstrhdl();
    if (h.getwidth() == 1) {
        out_.append(static_cast<char const *>(h.getptr()), h.getbytes());
    } else {
        std::uint32_t const n = text.getlength();
        for (std::uint32_t i = 0; i < n; ++i) {
            std::uint32_t const code = text.getord(i);
            if (code > 0xFF) return fail(where, "holds a character the file's 8-bit text cannot carry");
            out_.push_back(char(static_cast<unsigned char>(code)));
        }
    }
    out_.append("\r\n", 2);
    return true;
}

bool cfgwriter_t::putlines(std::uint32_t indent, string_t const & text, string_t const & where) {
    std::uint32_t const n = text.getlength();
    std::uint32_t from = 0;
    for (;;) {
        std::uint32_t const at = from < n ? text.findch(linefeed, from) : string_t::npos;
        std::uint32_t const end = at == string_t::npos ? n : at;
        string_t piece = end > from ? text.mid(from, end - from) : string_t();
        trimline(piece);
        if (!put(indent, piece, where)) return false;
        if (at == string_t::npos) return true;
        from = at + 1;
    }
}

bool cfgwriter_t::putheader(string_t const & header) {
    if (header.isempty()) return true;
    if (!readsback(header, linekind_t::note))
        return fail(lit("the header"), "has a line that does not begin with \"//\" or would not read back as it is");
    return putlines(0, header, lit("the header"));
}

bool cfgwriter_t::putsection(config_t const & cfg, string_t const & sec, map_t const & table) {
    string_t const where = lit("section ") + quoted(sec);
    if (!config_t::isname(sec)) return fail(where, "has a name the file cannot carry");
    string_t note;
    bool const hasnote = cfg.fetchnote(sec, note);
    if (hasnote && !readsback(note, linekind_t::note))
        return fail(where, "has a note with a line that does not begin with \"//\" or would not read back as it is");
    if (!put(0, string_t(), where) || !put(0, config_t::gettoken(6) + sec, where) ||
        !put(0, config_t::gettoken(1), where))
        return false;
    if (hasnote && !putlines(3, note, where)) return false;
    if (table.hasdata()) {
        union_t key, datum;
        for (pospos_t c = table.movefirst(key, datum); c.isnotnil(); table.movenext(c, key, datum)) {
            if (!key.hastype(tid_string) || !datum.hastype(tid_string))
                return fail(where, "holds an entry that is not text");
            if (!putentry(cfg, sec, key.getvalue(), datum.getvalue())) return false;
        }
    }
    return put(0, config_t::gettoken(2), where);
}

bool cfgwriter_t::putentry(config_t const & cfg, string_t const & sec, string_t const & ent, string_t const & value) {
    string_t const where = lit("entry ") + quoted(ent) + lit(" of section ") + quoted(sec);
    if (!config_t::isname(ent)) return fail(where, "has a name the file cannot carry");
    string_t note;
    bool const hasnote = cfg.fetchnote(sec, ent, note);
    if (hasnote && !readsback(note, linekind_t::note))
        return fail(where, "has a note with a line that does not begin with \"//\" or would not read back as it is");
    if (!value.isempty() && !readsback(value, linekind_t::value))
        return fail(where,
                    "has a value with a line that begins with \"{\", \"}\" or \"//\", a blank first line, a bare line "
                    "feed or blanks at a line's end, which would not read back as it is");
    if (!put(3, string_t(), where) || !put(3, config_t::gettoken(7) + ent, where) ||
        !put(3, config_t::gettoken(1), where))
        return false;
    if (hasnote && !putlines(6, note, where)) return false;
    if (!value.isempty() && !putlines(6, value, where)) return false;
    return put(3, config_t::gettoken(2), where);
}

bool cfgwriter_t::write(config_t const & cfg) {
    out_.clear();
    if (!putheader(cfg.getheader())) return false;
    union_t key, datum;
    for (pospos_t c = cfg.movefirst(key, datum); c.isnotnil(); cfg.movenext(c, key, datum)) {
        if (!key.hastype(tid_string) || !datum.hastype(tid_map))
            return fail(lit("the section table"), "holds a section that is not a table of text");
        if (!putsection(cfg, key.getvalue(), datum.getvalue())) return false;
    }
    return true;
}

bool config_t::savetext(string_t & out) const {
    string_t why;
    return savetext(out, why);
}

bool config_t::savetext(string_t & out, string_t & why) const {
    cfgwriter_t writer;
    if (!writer.write(*this)) {
        why = writer.why();
        return false;
    }
    std::string const & bytes = writer.text();
    out = bytes.empty() ? string_t() : string_t(strhdl_t(bytes.data(), 1, std::uint32_t(bytes.size())));
    return true;
}

}  // namespace kvn
