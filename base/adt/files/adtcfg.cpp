// The configuration in memory: sections, entries and notes, their queries
// and changes, entry values as lists and maps, and the serialised form. The
// text form is in adtcfgtxt.cpp, files and streams in adtcfgio.cpp.
#include "adt/files/adtcfg.h"

#include <cassert>

#include "adt/containers/adtsdl.h"
#include "adt/text/adtstrid.h"
#include "adt/types/adtsys.h"

namespace kvn {

namespace {

// The list that listsections, listentries and getentlist hand back.
void newstringlist(dlist_t & out) { out.create(tid_string, 1, 25, false); }

// The string a union holds; null when it holds another type.
string_t const * asstring(union_t const & u) {
    if (!u.hastype(tid_string)) return nullptr;
    return &static_cast<string_t const &>(u.getvalue());
}

}  // namespace

config_t const & config_t::sample() {
    static config_t const empty;
    return empty;
}

string_t const & config_t::gettoken(std::uint32_t i) {
    static string_t const tokens[] = {
        string_t(),
        strhdl_t::init("{", 1, 0),
        strhdl_t::init("}", 1, 0),
        strhdl_t::init("\r\n", 1, 0),
        strhdl_t::init("//", 1, 0),
        strhdl_t::init(" \r\n\t", 1, 0),
        strhdl_t::init("section ", 1, 0),
        strhdl_t::init("entry ", 1, 0),
        strhdl_t::init(" ", 1, 0),
    };
    return tokens[i < 9 ? i : 0];
}

config_t::config_t() : map_t(sod_increasing, seq_unique, 0), notes_(sod_increasing, seq_unique, 0) {}

config_t::config_t(string_t const & name)
    : map_t(name, sod_increasing, seq_unique, 0), notes_(sod_increasing, seq_unique, 0) {}

config_t::~config_t() = default;

map_t config_t::newtable() { return map_t(sod_increasing, seq_unique, 0); }

bool config_t::reset() {
    bool const purged = purgesections();
    header_.empty();
    return purged;
}

// ---- queries ------------------------------------------------------------------

bool config_t::getsection(string_t const & sec, map_t & out) const {
    union_t d;
    if (findfirst(sec, d).isnil() || !d.hastype(tid_map)) return false;
    out = static_cast<map_t const &>(d.getvalue());
    return true;
}

bool config_t::hassection(string_t const & sec) const { return findkey(sec); }

bool config_t::hasentry(string_t const & sec, string_t const & ent) const {
    map_t t;
    return getsection(sec, t) && t.hasdata() && t.findkey(ent);
}

void config_t::chkhassection(string_t const & sec) const {
    if (!hassection(sec)) KVN_RAISE(err_notfound);
}

void config_t::chkhasentry(string_t const & sec, string_t const & ent) const {
    if (!hasentry(sec, ent)) KVN_RAISE(err_notfound);
}

std::uint32_t config_t::getnentries(string_t const & sec) const {
    map_t t;
    return getsection(sec, t) && t.hasdata() ? t.getkeycount() : 0;
}

bool config_t::listsections(dlist_t & out) const {
    newstringlist(out);
    union_t key;
    for (pospos_t c = keyfirst(key); c.isnotnil(); keynext(c, key)) out.addtail(key.getvalue(), 0);
    return true;
}

bool config_t::listentries(string_t const & sec, dlist_t & out) const {
    map_t t;
    if (!getsection(sec, t)) return false;
    newstringlist(out);
    union_t key;
    if (t.hasdata())
        for (pospos_t c = t.keyfirst(key); c.isnotnil(); t.keynext(c, key)) out.addtail(key.getvalue(), 0);
    return true;
}

bool config_t::fetchsection(string_t const & sec, map_t & out) const { return getsection(sec, out); }

bool config_t::fetchentry(string_t const & sec, string_t const & ent, string_t & out) const {
    map_t t;
    union_t d;
    if (!getsection(sec, t) || !t.hasdata() || t.findfirst(ent, d).isnil()) return false;
    string_t const * s = asstring(d);
    if (s == nullptr) return false;
    out = *s;
    return true;
}

bool config_t::fetchnote(string_t const & sec, string_t & out) const { return fetchnote(sec, string_t(), out); }

bool config_t::fetchnote(string_t const & sec, string_t const & ent, string_t & out) const {
    union_t d;
    if (notes_.findfirst(strstr_t(sec, ent), d).isnil()) return false;
    string_t const * s = asstring(d);
    if (s == nullptr) return false;
    out = *s;
    return true;
}

bool config_t::isname(string_t const & name) {
    if (name.isempty()) return false;
    if (name.findch(0x0A) != string_t::npos || name.find(gettoken(1)) != string_t::npos) return false;
    string_t trimmed(name);
    trimmed.trimin(gettoken(5));
    return trimmed.getlength() == name.getlength();
}

// ---- changes --------------------------------------------------------------------

bool config_t::setheader(string_t const & text) {
    header_ = text;
    return true;
}

bool config_t::addsection(string_t const & sec, bool replace) { return addsection(sec, map_t::sample(), replace); }

bool config_t::addsection(string_t const & sec, map_t const & map, bool replace) {
    if (!isname(sec)) return false;
    return insert(sec, map, replace);
}

bool config_t::updatesection(string_t const & sec, map_t const & map) { return hassection(sec) && update(sec, map); }

bool config_t::purgesection(string_t const & sec) {
    if (!removekey(sec)) return false;
    notes_.removekey(strstr_t(sec, string_t()));
    return true;
}

bool config_t::purgesections() {
    if (!removeall()) return false;
    return notes_.removeall();
}

bool config_t::purgentries(string_t const & sec) { return hassection(sec) && update(sec, map_t::sample()); }

template <class F>
bool config_t::edittable(string_t const & sec, F && edit) {
    map_t t;
    if (!getsection(sec, t)) return false;
    // The section table lets go of its share while the copy is edited, so
    // the edit does not copy the whole table.
    update(sec, map_t::sample());
    bool const done = edit(t);
    return update(sec, t) && done;
}

bool config_t::addentry(string_t const & sec, string_t const & ent, bool replace) {
    return addentry(sec, ent, string_t(), replace);
}

bool config_t::addentry(string_t const & sec, string_t const & ent, string_t const & value, bool replace) {
    if (!isname(ent)) return false;
    return edittable(sec, [&](map_t & t) {
        if (!t.hasdata()) t = newtable();
        return t.insert(ent, value, replace);
    });
}

bool config_t::updatentry(string_t const & sec, string_t const & ent, string_t const & value) {
    return edittable(sec, [&](map_t & t) { return t.hasdata() && t.update(ent, value); });
}

bool config_t::purgentry(string_t const & sec, string_t const & ent) {
    bool const removed = edittable(sec, [&](map_t & t) { return t.hasdata() && t.removekey(ent); });
    if (removed) notes_.removekey(strstr_t(sec, ent));
    return removed;
}

bool config_t::addnote(string_t const & sec, string_t const & text, bool append) {
    if (!hassection(sec)) return false;
    return addnote(sec, string_t(), text, append);
}

bool config_t::addnote(string_t const & sec, string_t const & ent, string_t const & text, bool append) {
    if (ent.isempty() ? !hassection(sec) : !hasentry(sec, ent)) return false;
    string_t note;
    if (!append || !fetchnote(sec, ent, note)) note.empty();
    note.append(text);
    // An empty note has no line in the file and would not load back.
    if (note.isempty()) return false;
    return notes_.insert(strstr_t(sec, ent), note, true);
}

bool config_t::delnote(string_t const & sec) { return delnote(sec, string_t()); }

bool config_t::delnote(string_t const & sec, string_t const & ent) { return notes_.removekey(strstr_t(sec, ent)); }

// ---- entry values as lists and maps ------------------------------------------

bool config_t::getentlist(string_t const & sec, string_t const & ent, string_t const & sep, bool undouble,
                          dlist_t & out) const {
    string_t value;
    if (!fetchentry(sec, ent, value)) return false;
    dlist_t const tokens = value.tokenize(sep, undouble);
    newstringlist(out);
    for (pos_t p = tokens.gethead(); p.isnotnil(); tokens.movenext(p, true)) {
        string_t item = static_cast<string_t const &>(tokens.getelt(p, 0));
        out.addtail(item.trimin(gettoken(5)), 0);
    }
    return true;
}

bool config_t::getentmap(string_t const & sec, string_t const & ent, string_t const & kvsep, string_t const & itemsep,
                         bool undouble, map_t & out) const {
    string_t value;
    if (!fetchentry(sec, ent, value)) return false;
    if (!out.recreatemap(sod_increasing, seq_newestlast, 0)) return false;
    dlist_t const tokens = value.tokenize(itemsep, undouble);
    for (pos_t p = tokens.gethead(); p.isnotnil(); tokens.movenext(p, true)) {
        string_t const & item = tokens.getelt(p, 0);
        if (item.isempty()) continue;
        std::uint32_t const at = kvsep.isempty() ? string_t::npos : item.find(kvsep);
        string_t name = at == string_t::npos ? item : item.left(at);
        string_t data;
        if (at != string_t::npos && at + kvsep.getlength() < item.getlength()) data = item.mid(at + kvsep.getlength());
        name.trimin(gettoken(5));
        data.trimin(gettoken(5));
        out.insert(name, data, false);
    }
    return true;
}

bool config_t::getmapitem(string_t const & name, map_t const & map, string_t & out) {
    union_t d;
    if (!map.hasdata() || map.findfirst(name, d).isnil()) return false;
    string_t const * s = asstring(d);
    if (s == nullptr) return false;
    out = *s;
    return true;
}

namespace {

// Appends item to text, each sep in it doubled with escape; false when it
// holds sep and escape is not set.
bool appendescaped(string_t & text, string_t const & item, string_t const & sep, bool escape) {
    if (sep.isempty() || item.find(sep) == string_t::npos) {
        text += item;
        return true;
    }
    if (!escape) return false;
    string_t doubled(item);
    doubled.replaceach(sep, string_t(sep, 2));
    text += doubled;
    return true;
}

// Both separators doubled in item; false when it holds one without escape.
bool appendescaped2(string_t & text, string_t const & item, string_t const & a, string_t const & b, bool escape) {
    bool const hasa = !a.isempty() && item.find(a) != string_t::npos;
    bool const hasb = !b.isempty() && item.find(b) != string_t::npos;
    if (!hasa && !hasb) {
        text += item;
        return true;
    }
    if (!escape) return false;
    // Doubled one character at a time, so that one separator's doubling
    // never doubles the other's.
    string_t out;
    std::uint32_t const n = item.getlength();
    for (std::uint32_t i = 0; i < n;) {
        string_t const & sep = !a.isempty() && item.at(i, a)   ? a
                               : !b.isempty() && item.at(i, b) ? b
                                                               : string_t::sample();
        if (sep.isempty()) {
            out += item.mid(i, 1);
            ++i;
        } else {
            out += sep;
            out += sep;
            i += sep.getlength();
        }
    }
    text += out;
    return true;
}

}  // namespace

bool config_t::getlisttext(string_t const & sep, bool escape, dlist_t const & list, string_t & out) {
    if (list.gettypeid() != tid_string) return false;
    string_t text;
    for (pos_t p = list.gethead(); p.isnotnil(); list.movenext(p, true)) {
        string_t const & item = list.getelt(p, 0);
        if (!text.isempty()) {
            text += gettoken(3);
            text += sep;
        }
        if (!appendescaped(text, item, sep, escape)) return false;
    }
    out = text;
    return true;
}

bool config_t::getmaptext(string_t const & kvsep, string_t const & itemsep, bool escape, map_t const & map,
                          string_t & out) {
    string_t text;
    union_t key, datum;
    if (map.hasdata()) {
        for (pospos_t c = map.movefirst(key, datum); c.isnotnil(); map.movenext(c, key, datum)) {
            string_t const * name = asstring(key);
            string_t const * value = asstring(datum);
            if (name == nullptr || value == nullptr) continue;
            if (!text.isempty()) {
                text += gettoken(3);
                text += itemsep;
            }
            if (!appendescaped2(text, *name, kvsep, itemsep, escape)) return false;
            text += kvsep;
            if (!appendescaped2(text, *value, kvsep, itemsep, escape)) return false;
        }
    }
    out = text;
    return true;
}

// ---- comparison of content -----------------------------------------------------

namespace {

// Whether two maps of strings (or of string-keyed tables) hold equal keys
// with equal data, in order.
bool samedata(map_t const & a, map_t const & b, bool tables);

bool sametable(union_t const & x, union_t const & y) {
    if (!x.hastype(tid_map) || !y.hastype(tid_map)) return x == y;
    return samedata(static_cast<map_t const &>(x.getvalue()), static_cast<map_t const &>(y.getvalue()), false);
}

bool samedata(map_t const & a, map_t const & b, bool tables) {
    std::uint32_t const n = a.hasdata() ? a.getkeycount() : 0, m = b.hasdata() ? b.getkeycount() : 0;
    if (n != m) return false;
    if (n == 0) return true;
    union_t ka, da, kb, db;
    pospos_t ca = a.movefirst(ka, da), cb = b.movefirst(kb, db);
    while (ca.isnotnil() && cb.isnotnil()) {
        if (ka != kb) return false;
        if (tables ? !sametable(da, db) : da != db) return false;
        a.movenext(ca, ka, da);
        b.movenext(cb, kb, db);
    }
    return ca.isnil() && cb.isnil();
}

}  // namespace

bool config_t::issame(config_t const & other) const {
    return header_ == other.header_ && samedata(*this, other, true) && samedata(notes_, other.notes_, false);
}

// ---- serialised form -----------------------------------------------------------

bool config_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    return map_t::serialize(pb, true) && notes_.serialize(pb, true) && header_.serialize(pb, true);
}

namespace {

bool isstringmap(map_t const & m) {
    if (!m.hasdata()) return true;
    union_t key, datum;
    for (pospos_t c = m.movefirst(key, datum); c.isnotnil(); m.movenext(c, key, datum))
        if (!key.hastype(tid_string) || !datum.hastype(tid_string)) return false;
    return true;
}

}  // namespace

bool config_t::isconfigshape() const {
    if (!hasdata() || !isincr() || hasdups()) return false;
    union_t key, datum;
    for (pospos_t c = movefirst(key, datum); c.isnotnil(); movenext(c, key, datum)) {
        if (!key.hastype(tid_string) || !datum.hastype(tid_map)) return false;
        if (!isstringmap(static_cast<map_t const &>(datum.getvalue()))) return false;
    }
    if (!notes_.hasdata()) return false;
    for (pospos_t c = notes_.movefirst(key, datum); c.isnotnil(); notes_.movenext(c, key, datum))
        if (!key.hastype(tid_strstr) || !datum.hastype(tid_string)) return false;
    return true;
}

bool config_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    config_t read;
    std::uint32_t p = pos;
    if (!read.map_t::deserialize(pb, p) || !read.notes_.deserialize(pb, p) || !read.header_.deserialize(pb, p))
        return false;
    if (!read.isconfigshape()) return false;
    *this = read;
    pos = p;
    return true;
}

}  // namespace kvn
