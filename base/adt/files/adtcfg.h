// config_t: a configuration text file held in memory: a header comment,
// named sections of named entries whose values are text of one or more
// lines, and comment notes on sections and entries. Every deliverable reads
// its settings file through it; an entry's value is often read as a list or
// as a map of names and values ("host=x&port=80").
//
// The object is itself the section table: a map from section name to the
// section's entry table (a map from entry name to value, both string_t).
// Notes live in a second map keyed by {section, entry}, the entry empty for
// a note on the section. Line breaks inside notes and values are CR LF.
//
// What is saved always loads back the same: a name, note, value or header
// that the file form could not carry unchanged is refused (by the change
// that would store it, or by the save, which then names it) instead of being
// altered on the way.
#pragma once

#include "adt/containers/adtmap.h"
#include "adt/types/adtstr.h"

namespace kvn {

class dlist_t;
class file_t;
class streak_t;

class KVN_API config_t : public map_t {
    KVN_IDENTITY(tid_config)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static config_t const & sample();
    // The map comparison of the section tables: their names alone.
    static bias_t compare(config_t const & a, config_t const & b) noexcept { return a.comparewith(b); }
    bias_t comparewith(config_t const & other) const noexcept { return map_t::comparewith(other); }
    bool operator==(config_t const & o) const noexcept { return comparewith(o).eq(); }
    bool operator!=(config_t const & o) const noexcept { return !comparewith(o).eq(); }
    // Whether the two hold the same header, sections, entries and notes.
    bool issame(config_t const & other) const;

    // The shared strings of the reader and writer, by index (9 or more
    // selects the empty one): "", "{", "}", CR LF, "//", the trimmed set
    // " \r\n\t", "section ", "entry ", " ".
    static string_t const & gettoken(std::uint32_t i);

    // ---- construction ----
    // No header, no sections, no notes (the section table named, or not).
    config_t();
    explicit config_t(string_t const & name);
    config_t(config_t const & other) = default;
    config_t & operator=(config_t const & other) = default;
    ~config_t() override;
    // Every section and note gone and the header empty.
    bool reset();

    // ---- queries ----
    bool hassection(string_t const & sec) const;
    bool hasentry(string_t const & sec, string_t const & ent) const;
    // err_notfound when the section (the entry) is missing.
    void chkhassection(string_t const & sec) const;
    void chkhasentry(string_t const & sec, string_t const & ent) const;
    std::uint32_t getnsections() const noexcept { return getkeycount(); }
    // 0 for a missing section.
    std::uint32_t getnentries(string_t const & sec) const;
    string_t const & getheader() const noexcept { return header_; }
    // out becomes a new list of string_t holding every section name in
    // order; always true.
    bool listsections(dlist_t & out) const;
    // The same for the entry names of a section; false when it is missing.
    bool listentries(string_t const & sec, dlist_t & out) const;
    bool fetchsection(string_t const & sec, map_t & out) const;
    bool fetchentry(string_t const & sec, string_t const & ent, string_t & out) const;
    bool fetchnote(string_t const & sec, string_t & out) const;
    bool fetchnote(string_t const & sec, string_t const & ent, string_t & out) const;

    // A name a section or entry can carry through the file: not empty, no
    // line break or "{" in it, no blank, tab, CR or LF at either end.
    static bool isname(string_t const & name);

    // ---- changes: true on success ----
    bool setheader(string_t const & text);
    // A new section, or with replace an existing one emptied (or given a
    // copy of map). False for a name isname refuses.
    bool addsection(string_t const & sec, bool replace);
    bool addsection(string_t const & sec, map_t const & map, bool replace);
    bool updatesection(string_t const & sec, map_t const & map);
    // The section and its own note go; notes of its entries stay.
    bool purgesection(string_t const & sec);
    bool purgesections();
    bool purgentries(string_t const & sec);
    // The section must exist; an existing entry is refused unless replace.
    // False for a name isname refuses.
    bool addentry(string_t const & sec, string_t const & ent, bool replace);
    bool addentry(string_t const & sec, string_t const & ent, string_t const & value, bool replace);
    bool updatentry(string_t const & sec, string_t const & ent, string_t const & value);
    bool purgentry(string_t const & sec, string_t const & ent);
    // On an existing section (entry): with append and a note there, text
    // is added to its end as it is; otherwise the note becomes text. False,
    // nothing stored, when the note would be empty: the file has no line
    // for it.
    bool addnote(string_t const & sec, string_t const & text, bool append);
    bool addnote(string_t const & sec, string_t const & ent, string_t const & text, bool append);
    bool delnote(string_t const & sec);
    bool delnote(string_t const & sec, string_t const & ent);

    // ---- entry values as lists and maps ----
    // The value cut at sep (tokenize), each token trimmed of " \r\n\t",
    // empty ones kept, into a new list of string_t; false for a missing entry.
    bool getentlist(string_t const & sec, string_t const & ent, string_t const & sep, bool undouble,
                    dlist_t & out) const;
    // out recreated (increasing, duplicates kept newest last); every
    // nonempty item of the value cut at itemsep is split at its first kvsep
    // into a trimmed name and value. False for a missing entry.
    bool getentmap(string_t const & sec, string_t const & ent, string_t const & kvsep, string_t const & itemsep,
                   bool undouble, map_t & out) const;
    // The first value of name in a map built by getentmap.
    static bool getmapitem(string_t const & name, map_t const & map, string_t & out);
    // The items joined with CR LF and sep in front of each but the first
    // text; with escape every sep inside an item is doubled, without it an
    // item holding sep fails. False, out unchanged, also for a list of
    // another type.
    static bool getlisttext(string_t const & sep, bool escape, dlist_t const & list, string_t & out);
    // The pairs as name kvsep value, joined by CR LF and itemsep; pairs of
    // other types are skipped. With escape both separators are doubled
    // inside names and values; without it one there fails (out unchanged).
    static bool getmaptext(string_t const & kvsep, string_t const & itemsep, bool escape, map_t const & map,
                           string_t & out);

    // ---- text form ----
    // Reads configuration text (CR LF or LF lines), adding to what is held.
    // False at a repeated section or entry, a nameless one or a note that
    // cannot be stored; what was read before stays, and why says where.
    bool loadtext(string_t const & text);
    bool loadtext(string_t const & text, string_t & why);
    // The whole configuration as file text (8-bit characters, CR LF lines).
    // False, out unchanged, when something would not read back the same or
    // holds a character above 255; why names the section and entry.
    bool savetext(string_t & out) const;
    bool savetext(string_t & out, string_t & why) const;

    // ---- files and streams ----
    bool loadfrom(file_t const & f);
    bool loadfrom(file_t const & f, string_t & why);
    // Writes a new file beside f and renames it over f once every byte is
    // written and synced: a failed save reports false and leaves f as it was.
    bool saveto(file_t const & f) const;
    bool saveto(file_t const & f, string_t & why) const;
    // A closed stream is opened for reading and closed again; an open one is
    // read from its position and left open.
    bool loadfrom(streak_t & s);
    bool loadfrom(streak_t & s, string_t & why);
    // A closed stream is opened, emptied, written and closed; an open one is
    // written at its position and left open. Every write is checked.
    bool saveto(streak_t & s) const;
    bool saveto(streak_t & s, string_t & why) const;

    // Section table, notes, header, one after another. Only in append mode.
    bool serialize(packetbuf_t & pb, bool append) const;
    // Reads into temporaries and takes them only when all three read and
    // hold what a configuration holds (string names, string entry tables,
    // string notes keyed by pairs); false, with this and pos unchanged,
    // otherwise.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // The section's entry table; false when the section is missing.
    bool getsection(string_t const & sec, map_t & out) const;
    // Runs edit on the section's entry table, held once while it runs, and
    // stores the result back; false when the section is missing or edit
    // answers false.
    template <class F>
    bool edittable(string_t const & sec, F && edit);

private:
    friend class cfgreader_t;
    static map_t newtable();
    bool isconfigshape() const;

    map_t notes_;
    string_t header_;
};

}  // namespace kvn
