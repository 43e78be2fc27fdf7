// HTML attributes and elements: their fields and item attributes, the
// element's attribute list and character data, and the element walks that
// check, write as text and write to a stream an element with its subtree of
// a document.
#include <cassert>

#include "adt/files/adtfsykit.h"
#include "adt/files/adtstm.h"
#include "adt/types/adtsys.h"
#include "net/nethtm.h"
#include "net/nethtmkit.h"

namespace kvn {

namespace {

using htmlkit::words;
using htmlkit::words_t;

// How deep the element walks of this thread are nested at the moment.
thread_local std::uint32_t walkdepth = 0;

// One level of an element walk. The outermost level measures the subtree
// first, so a walk that would nest too deep is refused before it writes
// anything; each further level counts itself, so a derived element that
// walks another way is held to the same limit.
class walklevel_t {
public:
    walklevel_t(htmldoc_t const & doc, poslot_t const & at) {
        // Zero marks the outermost walk on this thread, the one level at which the subtree is
        // measured. A nil position has no subtree in the document, so there is nothing to measure.
        if (walkdepth == 0) {
            if (at.isnotnil() && doc.getdepth(at.getpos()) > htmldoc_t::maxdepth)
                system_t::raise("nethtmelm", __LINE__, err_state);
        } else if (walkdepth > htmldoc_t::maxdepth) {
            system_t::raise("nethtmelm", __LINE__, err_state);
        }
        // Counting comes last: if raise() leaves by an exception, the destructor does not run, and
        // a level counted earlier would stay in walkdepth for later walks on this thread.
        ++walkdepth;
    }
    // Runs on every way out of a walk, including the early returns in analyse(), so the count gets
    // back to zero. A copied level would count down twice, which is why copying is deleted.
    ~walklevel_t() { --walkdepth; }
    walklevel_t(walklevel_t const &) = delete;
    walklevel_t & operator=(walklevel_t const &) = delete;
};

// Calls visit(position, element) for each child of `at` in doc, first to
// last, that may stand inside parent. Nothing for a nil `at`.
template <class Visit>
void eachchild(htmlelem_t const & parent, poslot_t const & at, htmldoc_t const & doc, Visit && visit) {
    if (at.isnil()) return;
    for (pos_t c = doc.down(at.getpos()); c.isnotnil(); c = doc.next(c)) {
        htmlelem_t const & child = doc.getelem(c, at.getslot());
        // A child that cannot nest is passed over together with all that stands below it.
        // analyse() does not use this helper, because it has to report such a child.
        if (child.cannestin(parent)) visit(c, child);
    }
}

// A script's text with nothing in it that could end the element early.
string_t scripttext(string_t const & text) {
    words_t const & w = words();
    string_t out(text);
    out.replaceach(w.scriptend, w.scriptendref);
    out.replaceach(w.scriptcomment, w.scriptcommentref);
    return out;
}

}  // namespace

// ---- htmlprop_t ----------------------------------------------------------------

htmlprop_t const & htmlprop_t::sample() {
    static htmlprop_t const p;
    return p;
}

htmlprop_t::htmlprop_t() = default;

htmlprop_t::htmlprop_t(string_t const & name) : name_(name) {}

htmlprop_t::htmlprop_t(string_t const & name, path_t const & path) : path_t(path), name_(name) {}

// The attributes are copied without the container attribute, even if o is an element. The
// element's copy constructor therefore sets it again for itself.
htmlprop_t::htmlprop_t(htmlprop_t const & o)
    : path_t(o),
      rawid_(o.rawid_),
      data_(o.data_),
      name_(o.name_),
      attrs_(fsykit::attrsof(o.attrs_, false)),
      unit_(o.unit_),
      dates_(o.dates_) {}

htmlprop_t::htmlprop_t(htmlprop_t const & o, path_t const & path) : htmlprop_t(o) { setpath(path); }

htmlprop_t & htmlprop_t::operator=(htmlprop_t const & o) {
    if (&o == this) return *this;
    path_t::operator=(o);
    rawid_ = o.rawid_;
    data_ = o.data_;
    name_ = o.name_;
    // The container attribute is the class's: this item keeps its own.
    attrs_ = fsykit::attrsof(o.attrs_, inspect(iat_directory));
    unit_ = o.unit_;
    dates_ = o.dates_;
    return *this;
}

htmlprop_t & htmlprop_t::operator=(rvalue_t const & v) {
    // A value that holds a property replaces the whole item. Any other value becomes the data
    // alone, and name, path and ids stay as they are.
    if (v.hastype(tid_htmlprop)) {
        htmlprop_t const & o = v;
        *this = o;
    } else {
        data_.setvalue(v);
    }
    return *this;
}

htmlprop_t::~htmlprop_t() = default;

string_t htmlprop_t::getfullname(bool canonical) const { return fsykit::fullname(*this, name_, canonical); }

void htmlprop_t::decompose() {
    path_t const whole(getpath());
    decompose(whole);
}

void htmlprop_t::decompose(path_t const & path) {
    string_t trail;
    // The path is split in two: what getprefix() returns becomes the item's path, and the trail it
    // hands back becomes the name, replacing the old one.
    path_t const prefix = path.getnonterm().getprefix(trail);
    setpath(prefix);
    name_ = trail;
}

// The caller's container attribute is ignored and this item's own is kept, the same rule as in
// assignment.
void htmlprop_t::setattrs(bitset_t const & attrs) { attrs_ = fsykit::attrsof(attrs, inspect(iat_directory)); }

bool htmlprop_t::include(itemattr_t a) { return fsykit::include(attrs_, a); }

bool htmlprop_t::exclude(itemattr_t a) { return fsykit::exclude(attrs_, a); }

// The plain property accepts any element. A false answer makes the element's analyse() report the
// property, and makes its textify() and shipout() leave the property out.
bool htmlprop_t::analyse(htmlelem_t const &) const { return true; }

bool htmlprop_t::convert(rvalue_t const &, htmlelem_t const &, string_t & out) const {
    // empty() clears the string here; it is not a test. True with an empty text means there is no
    // value to write, so textify() puts out the label alone.
    out.empty();
    return true;
}

string_t htmlprop_t::textify(htmlelem_t const & e) const {
    string_t out(getlabel());
    if (!data_.hasdata()) return out;
    string_t text;
    // A failed conversion and an empty text end the same way as no data: the label stands without
    // equals sign or quotes.
    if (!convert(data_.getvalue(), e, text) || text.isempty()) return out;
    words_t const & w = words();
    out << w.equals << w.quote << htmlinfo_t::escape(text) << w.quote;
    return out;
}

// The text comes from textify(), so the stream and the string form of a property cannot drift
// apart.
ucard_t htmlprop_t::shipout(htmlelem_t const & e, streak_t & s) const { return s.writestr(textify(e), string_t::npos); }

// The name decides first and the raw id breaks a tie, compared as a signed number: under one name,
// id 3 sorts before id 7. Path and data take no part, so properties that differ only in those
// count as equal.
bias_t htmlprop_t::comparewith(htmlprop_t const & o) const {
    bias_t const byname = name_.comparewith(o.name_);
    if (!byname.eq()) return byname;
    std::int32_t const a = std::int32_t(rawid_), b = std::int32_t(o.rawid_);
    if (a == b) return bias_t(cmp_eq);
    return bias_t(a < b ? cmp_lt : cmp_gt);
}

// ---- htmlelem_t: fields and rules ------------------------------------------------

htmlelem_t const & htmlelem_t::sample() {
    static htmlelem_t const e;
    return e;
}

htmlelem_t::htmlelem_t() { setcontainer(true); }

// With grade 0 graduate() makes no list, and addprop() creates one when the first property
// arrives.
htmlelem_t::htmlelem_t(string_t const & name, std::uint32_t grade) : htmlprop_t(name) {
    setcontainer(true);
    graduate(grade);
}

htmlelem_t::htmlelem_t(string_t const & name, path_t const & path, std::uint32_t grade) : htmlprop_t(name, path) {
    setcontainer(true);
    graduate(grade);
}

htmlelem_t::htmlelem_t(htmlelem_t const & o) : htmlprop_t(o), list_(o.list_), pcdata_(o.pcdata_), markup_(o.markup_) {
    setcontainer(true);
}

htmlelem_t::htmlelem_t(htmlelem_t const & o, path_t const & path) : htmlelem_t(o) { setpath(path); }

htmlelem_t & htmlelem_t::operator=(htmlelem_t const & o) {
    if (&o == this) return *this;
    // The container attribute need not be set again after this, because the base assignment keeps
    // the one this element already has.
    htmlprop_t::operator=(o);
    list_ = o.list_;
    pcdata_ = o.pcdata_;
    markup_ = o.markup_;
    return *this;
}

htmlelem_t::~htmlelem_t() = default;

// Only the attribute list of o is appended; name, path and character data of both elements stay as
// they are. An empty list returns before chklist() is asked.
htmlelem_t & htmlelem_t::operator+=(htmlelem_t const & o) {
    if (o.list_.isempty()) return *this;
    o.chklist();
    list_.pushtail(o.list_, pos_t(), pos_t());
    return *this;
}

// Turns the element into one of kind e with no attributes and no character data. Name, path and
// item data are left alone. The markup flag goes back too, so text added later counts as plain.
void htmlelem_t::reset(htmleid_t e) {
    list_.destroy();
    pcdata_.empty();
    markup_ = false;
    setrawid(e);
}

bitset_t const & htmlelem_t::getcset() const { return htmlinfo_t(getdtd()).getcset(gettagid()); }

bool htmlelem_t::canhavepcd() const { return htmlinfo_t(getdtd()).canhavepcd(gettagid()); }

void htmlelem_t::chkcanhavectt() const {
    if (!canhavectt()) system_t::raise("nethtmelm", __LINE__, err_state);
}

void htmlelem_t::chkcanhavepcd() const {
    if (!canhavepcd()) system_t::raise("nethtmelm", __LINE__, err_state);
}

// Here the property knows the elements it may stand in, looked up under this element's document
// type. For nesting it is the other way round: the parent holds the set of its children.
bool htmlelem_t::canhave(htmlprop_t const & p) const { return p.geteset(getdtd()).hasmember(gettagid()); }

bool htmlelem_t::cannestin(htmlelem_t const & o) const { return o.canhavectt() && o.getcset().hasmember(gettagid()); }

path_t htmlelem_t::getfullpath() const { return fsykit::fullpath(*this); }

// ---- character data ----------------------------------------------------------------

void htmlelem_t::setpcdata(string_t const & text) {
    // The check precedes the change, so a refused call keeps the old text. The text is stored as
    // given and converted only in getpctext(), which the cleared flag asks for.
    chkcanhavepcd();
    pcdata_ = text;
    markup_ = false;
}

// With the flag set, getpctext() returns this text unchanged, so the caller must pass it in the
// form it is to be written.
void htmlelem_t::setmarkup(string_t const & html) {
    chkcanhavepcd();
    pcdata_ = html;
    markup_ = true;
}

void htmlelem_t::addpcdata(string_t const & text) {
    chkcanhavepcd();
    // One flag speaks for the whole text. Once the store holds written form, plain text must be
    // converted before it is appended, or it would go out unescaped.
    pcdata_ << (markup_ ? writtenform(text) : text);
}

void htmlelem_t::addmarkup(string_t const & html) {
    chkcanhavepcd();
    // The first markup converts the plain text collected so far, exactly once. Without this, the
    // set flag would let that text out unescaped; without the flag test, a second call would
    // escape it again.
    if (!markup_) {
        string_t const written = writtenform(pcdata_);
        pcdata_ = written;
        markup_ = true;
    }
    pcdata_ << html;
}

string_t htmlelem_t::writtenform(string_t const & text) const {
    // Browsers do not decode character references inside a script element, so escaping would
    // change the code. Script text gets its own treatment instead.
    return gettagid() == hte_script ? scripttext(text) : htmlinfo_t::escape(text);
}

string_t htmlelem_t::getpctext() const { return markup_ ? pcdata_ : writtenform(pcdata_); }

// ---- the attribute list --------------------------------------------------------------

void htmlelem_t::setlist(dlist_t const & list) { fsykit::setlist<htmlprop_p>(list_, list); }

bool htmlelem_t::graduate(std::uint32_t grade) {
    if (grade == 0) return false;
    // An unchanged grade returns before create(), which leaves the list and its entries alone.
    if (grade == getgrade()) return true;
    list_.create(tid_htmlprop_p, grade, listextent, false);
    return true;
}

pos_t htmlelem_t::addprop(htmlprop_p const & p, std::uint32_t slot) {
    // The first property makes the list just wide enough for its slot: slot 2 gives grade 3. For
    // the highest slot number the sum wraps to 0, which graduate() refuses, and the result is nil.
    // A list that already has data is not widened.
    if (!list_.hasdata() && !graduate(slot + 1)) return pos_t();
    chklist();
    return list_.addtail(rvalue_t(p), slot);
}

void htmlelem_t::setprop(pos_t const & at, htmlprop_p const & p, std::uint32_t slot) {
    fsykit::setentry(list_, at, p, slot);
}

htmlprop_t const & htmlelem_t::getprop(pos_t const & at, std::uint32_t slot) const {
    return fsykit::entry<htmlprop_p>(list_, at, slot).getobj();
}

htmlprop_t const & htmlelem_t::getpropat(std::uint32_t n, std::uint32_t slot) const {
    return getprop(list_.getnodeat(n), slot);
}

htmlprop_p & htmlelem_t::getpropref(pos_t const & at, std::uint32_t slot) {
    return fsykit::entryref<htmlprop_p>(list_, at, slot);
}

htmlprop_p & htmlelem_t::getproprefat(std::uint32_t n, std::uint32_t slot) {
    return getpropref(list_.getnodeat(n), slot);
}

// Returns null for an empty slot, so the walks can step over gaps in the list.
htmlprop_t const * htmlelem_t::propat(pos_t const & at, std::uint32_t slot) const {
    return fsykit::entry<htmlprop_p>(list_, at, slot).getobjhdl(true);
}

void htmlelem_t::removeall() { fsykit::removeall(list_); }

bool htmlelem_t::removenode(pos_t & pos) { return fsykit::removenode(list_, pos); }

void htmlelem_t::repath(path_t const & path, std::uint32_t slot) {
    if (list_.isempty()) return;
    chklist();
    // Each property in the slot gets the same path, and nil handles are skipped. The loop relies
    // on movenext() leaving p nil after the last node.
    for (pos_t p = list_.gethead(); p.isnotnil(); list_.movenext(p, true)) {
        htmlprop_p & h = getpropref(p, slot);
        if (h.isnotnil()) h->setpath(path);
    }
}

poslot_t htmlelem_t::findprop(string_t const & text, bool full) const { return findprop(list_.gethead(), text, full); }

poslot_t htmlelem_t::findprop(pos_t const & from, string_t const & text, bool full) const {
    if (list_.isempty() || !list_.isallocd(from)) return poslot_t();
    chklist();
    return list_.findif(from, [&](rvalue_t const & v) {
        htmlprop_t const * p = static_cast<htmlprop_p const &>(v).getobjhdl(true);
        // With full set, text is compared with the canonical full name, otherwise with the bare
        // name. Empty slots do not match anything.
        return p != nullptr && (full ? p->getfullname(true) : p->getname()) == text;
    });
}

poslot_t htmlelem_t::findprop(htmlprop_t const & p) const { return findprop(list_.gethead(), p); }

poslot_t htmlelem_t::findprop(pos_t const & from, htmlprop_t const & p) const {
    if (list_.isempty()) return poslot_t();
    chklist();
    return list_.findelt(from, rvalue_t(htmlprop_p(p, false)));
}

// ---- the walks ----------------------------------------------------------------------

pospos_t htmlelem_t::analyse(poslot_t const & at, htmldoc_t const & doc, std::uint32_t n) const {
    if (gettagid() == hte_none) return pospos_t();
    walklevel_t const level(doc, at);
    // A slot beyond the element's grade means it has no such attributes. They are skipped, but the
    // children are still walked, as their grades may differ.
    if (n < getgrade()) {
        for (pos_t p = list_.gethead(); p.isnotnil(); list_.movenext(p, true)) {
            htmlprop_t const * a = propat(p, n);
            // A rejected property is reported as the element's position together with the
            // property's place in the list. A misplaced child is reported further down with a nil
            // second part, so callers can tell the two apart.
            if (a != nullptr && !(canhave(*a) && a->analyse(*this))) return pospos_t(at.getpos(), p);
        }
    }
    if (at.isnil()) return pospos_t();
    for (pos_t c = doc.down(at.getpos()); c.isnotnil(); c = doc.next(c)) {
        htmlelem_t const & child = doc.getelem(c, at.getslot());
        // The child's right to stand here is tested before its own subtree, so the outermost
        // problem on a branch is the one reported. The walk stops at the first one in document
        // order.
        if (!child.cannestin(*this)) return pospos_t(c, pos_t());
        pospos_t const below = child.analyse(poslot_t(c, at.getslot()), doc, n);
        if (below.isnotnil()) return below;
    }
    return pospos_t();
}

string_t htmlelem_t::textify(poslot_t const & at, htmldoc_t const & doc, std::uint32_t n) const {
    // Returns before any child is visited, so an element of hte_none puts out neither itself nor
    // its subtree.
    if (gettagid() == hte_none) return string_t();
    walklevel_t const level(doc, at);
    words_t const & w = words();
    string_t out(w.open);
    out << gettagname();
    if (n < getgrade()) {
        for (pos_t p = list_.gethead(); p.isnotnil(); list_.movenext(p, true)) {
            htmlprop_t const * a = propat(p, n);
            // Properties that analyse() would report are left out without notice. The blank goes
            // before each one, so none is left over after the last.
            if (a != nullptr && canhave(*a) && a->analyse(*this)) out << w.blank << a->textify(*this);
        }
    }
    out << w.shut;
    // The character data comes before all children; an element has one text, so it cannot stand
    // between or after them.
    if (canhavepcd()) out << getpctext();
    eachchild(*this, at, doc, [&](pos_t const & c, htmlelem_t const & child) {
        out << child.textify(poslot_t(c, at.getslot()), doc, n);
    });
    // An element that can have no content gets no end tag.
    if (canhavectt()) out << w.close << gettagname() << w.shut;
    return out;
}

ucard_t htmlelem_t::shipout(poslot_t const & at, htmldoc_t const & doc, std::uint32_t n, streak_t & s) const {
    if (gettagid() == hte_none) return 0;
    // The level is taken before the first write, so a subtree that is too deep leaves the stream
    // untouched.
    walklevel_t const level(doc, at);
    words_t const & w = words();
    // Writes the same pieces in the same order as textify(), so a change to the form must be made
    // in both. The result is the sum of what the single writes return, children included.
    ucard_t count = s.writestr(w.open + gettagname(), string_t::npos);
    if (n < getgrade()) {
        for (pos_t p = list_.gethead(); p.isnotnil(); list_.movenext(p, true)) {
            htmlprop_t const * a = propat(p, n);
            if (a == nullptr || !canhave(*a) || !a->analyse(*this)) continue;
            count += s.writestr(w.blank, string_t::npos);
            count += a->shipout(*this, s);
        }
    }
    string_t after(w.shut);
    if (canhavepcd()) after << getpctext();
    count += s.writestr(after, string_t::npos);
    eachchild(*this, at, doc, [&](pos_t const & c, htmlelem_t const & child) {
        count += child.shipout(poslot_t(c, at.getslot()), doc, n, s);
    });
    if (canhavectt()) count += s.writestr(w.close + gettagname() + w.shut, string_t::npos);
    return count;
}

}  // namespace kvn
