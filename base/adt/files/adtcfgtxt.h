// The reader and writer of configuration text, shared by the text form and
// by files and streams. Internal to the configuration's sources.
#pragma once

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "adt/files/adtcfg.h"

namespace kvn {

// Reads configuration text into a configuration one line at a time: outside
// any section, in a section, or in an entry. A failure leaves what was read
// before it and says where it happened.
//
// The entries of a section are kept as they are read and go into its table
// at its end, sorted, in one build; the notes of a load into a
// configuration without notes go into the note table at the end of the
// load in the same way. A load that raises keeps the notes read before, as
// one that stores each as it is read would.
class cfgreader_t {
public:
    explicit cfgreader_t(config_t & cfg);
    ~cfgreader_t();
    cfgreader_t(cfgreader_t const &) = delete;
    cfgreader_t & operator=(cfgreader_t const &) = delete;
    // One line, with or without its line end; false at a failure.
    bool feed(string_t line);
    // The characters of a line already without its line end and trimmed,
    // read in place: only what the configuration keeps is copied.
    struct line_t {
        char const * p = nullptr;
        std::uint32_t count = 0;  // characters
        std::uint32_t width = 1;
        std::uint32_t mask = 0xFF;

        std::uint32_t code(std::uint32_t i) const noexcept;
        bool isempty() const noexcept { return count == 0; }
        // Whether the line begins with the token's characters. In line, so
        // that an 8-bit line is compared with the literal's bytes directly.
        bool begins(std::string_view token) const noexcept {
            std::size_t const n = token.size();
            if (n > count) return false;
            if (width == 1) return std::memcmp(p, token.data(), n) == 0;
            return beginswide(token);
        }
        // begins for characters of 2 to 4 bytes.
        bool beginswide(std::string_view token) const noexcept;
        // Characters [from, to) as a string.
        string_t part(std::uint32_t from, std::uint32_t to) const;
    };
    bool feedtrimmed(line_t const & line);

    // The lines of one value or note as they are read, CR LF between, at
    // the widest width among them (an append of narrower characters widens
    // them), made a string once at its end: a line costs a copy into bytes
    // kept from one text to the next, not a resize of a string.
    class gather_t {
    public:
        bool isempty() const noexcept { return bytes_.empty(); }
        // An empty line adds nothing before the first text.
        void add(line_t const & line);
        // The lines as a string; the gatherer is empty again.
        string_t take();
        void clear() noexcept { bytes_.clear(); }

    private:
        // The characters gathered rewritten at a larger width.
        void widen(std::uint32_t width);
        std::string bytes_;
        std::uint32_t width_ = 1;
    };
    // The end of the text: false when it ends inside a section or entry.
    bool finish();
    string_t const & why() const noexcept { return why_; }

private:
    enum class state_t { outside, section, entry };
    bool outside(line_t const & line);
    bool insection(line_t const & line);
    bool inentry(line_t const & line);
    bool fail(string_t const & what);
    // The entries read for the open section go into its table.
    void store();
    // The notes kept for the end of the load go into the note table.
    void storenotes();
    // keys with values into table: built at once when it can be, else
    // inserted one by one (with replace).
    static void fillinorder(map_t & table, std::vector<union_t> & keys, std::vector<union_t> & values, bool replace);
    // The note of the open section (its entry empty) or of its entry,
    // stored or kept for the end; false when it cannot be stored.
    bool addnote(string_t const & ent, string_t const & note);
    // The name on a section or entry line: after its keyword, cut before
    // the first "{", trimmed.
    static string_t nameafter(line_t const & line, std::uint32_t skip);
    // line added to text, CR LF between (the header, which may hold text
    // before the load).
    static void addline(string_t & text, line_t const & line);

    // One entry of the open section as read, made the unions its tables
    // take while its characters are at hand: the table's key and datum, and
    // when notes are kept its note's key and note (empty for none).
    struct entry_t {
        union_t name, value, notekey, note;
    };
    static string_t const & nameof(entry_t const & e) { return static_cast<string_t const &>(e.name.getvalue()); }
    // The entries' names by their index in entries_, so that a repeated
    // name is found as its entry ends: hashed on the character codes (equal
    // strings of two widths hash alike), compared as strings.
    struct namehash_t {
        std::vector<entry_t> const * entries;
        std::size_t operator()(std::uint32_t i) const noexcept;
    };
    struct namesame_t {
        std::vector<entry_t> const * entries;
        bool operator()(std::uint32_t a, std::uint32_t b) const noexcept {
            return nameof((*entries)[a]).comparewith(nameof((*entries)[b])).eq();
        }
    };
    // The notes of one section kept for the end of the load: its own (key
    // and note, empty for none) and its entries', in key order, at [from,
    // to) of notekeys_ and notes_.
    struct sectionnotes_t {
        string_t section;
        union_t key, note;
        std::size_t from = 0, to = 0;
    };
    // The open section's entries in key order, as indices of entries_.
    std::vector<std::uint32_t> sortentries() const;
    // The notes of the open section's entries kept, in that order.
    void keepentrynotes(std::vector<std::uint32_t> const & order);

    config_t & cfg_;
    state_t state_ = state_t::outside;
    std::uint32_t lineno_ = 0;
    string_t section_;
    // The open section's entries, built into its table at its end (or at a
    // failure): a section is neither copied nor searched for every entry.
    std::vector<entry_t> entries_;
    std::unordered_set<std::uint32_t, namehash_t, namesame_t> names_;
    bool pending_ = false;
    // Whether the notes are kept for the end: the note table was empty as
    // the load began, so that the keys sorted build it at once.
    bool keepnotes_ = false;
    std::vector<sectionnotes_t> sections_;
    std::vector<union_t> notekeys_, notes_;
    gather_t secnote_;
    string_t entry_;
    gather_t value_;
    gather_t entnote_;
    string_t why_;
};

// Renders a whole configuration as 8-bit file text with CR LF lines, after
// checking that each part of it reads back the same.
class cfgwriter_t {
public:
    // False, naming the part, when one would not read back or holds a
    // character above 255.
    bool write(config_t const & cfg);
    std::string const & text() const noexcept { return out_; }
    string_t const & why() const noexcept { return why_; }

private:
    bool fail(string_t const & where, char const * what);
    // One line: indent blanks, the text, CR LF.
    bool put(std::uint32_t indent, string_t const & text, string_t const & where);
    // text cut at LF, each piece trimmed and put.
    bool putlines(std::uint32_t indent, string_t const & text, string_t const & where);
    bool putheader(string_t const & header);
    bool putsection(config_t const & cfg, string_t const & sec, map_t const & table);
    bool putentry(config_t const & cfg, string_t const & sec, string_t const & ent, string_t const & value);

    std::string out_;
    string_t why_;
};

}  // namespace kvn
