// Paths: traits, shape, components, reduction, relative paths and the
// serialised form.
#include "adt/text/adtpth.h"

#include "adt/containers/adtsdl.h"
#include "adt/containers/adtsqd.h"
#include "adt/types/adtpkt.h"

namespace kvn {

namespace {

string_t wide(char16_t const * t) { return strhdl_t::init(t, 2, 0); }

}  // namespace

// The function-local static is built on the first call, so other static objects can use it during
// their own construction whatever the link order, and the returned reference stays good
// afterwards. The dot and cut getters work the same way.
string_t const & path_t::getstdsep() {
    static string_t const s = wide(u"/");
    return s;
}

string_t const & path_t::getstddot() {
    static string_t const s = wide(u".");
    return s;
}

string_t const & path_t::getstdcut() {
    static string_t const s = wide(u"..");
    return s;
}

path_t const & path_t::sample() {
    static path_t const p;
    return p;
}

path_t::path_t() : string_t(getstddot()), dot_(getstddot()), cut_(getstdcut()), sep_(getstdsep()) {}

path_t::path_t(path_t const & p, bool reset) : path_t(p) {
    // Only the track is replaced; the hive and the traits copied from p remain. "a/b" becomes "."
    // and "/a/b" becomes "/".
    if (reset) settrack(isrelative() ? dot_ : sep_);
}

path_t::path_t(path_t const & p, string_t const & s) : path_t(p) { append(s); }

path_t::path_t(path_t const & p, string_t const & sep, string_t const & dot, string_t const & cut) : path_t(p) {
    settraits(sep, dot, cut);
}

path_t::path_t(string_t const & text, bool standard) : path_t() { setfromtext(text, standard); }

path_t::path_t(string_t const & text, std::uint32_t n, string_t const & sep, string_t const & dot, string_t const & cut)
    : path_t() {
    // The traits are assigned directly, not through settraits, because the text is taken as
    // already written in them and nothing in it is to be rewritten.
    sep_ = sep, dot_ = dot, cut_ = cut;
    sethivetrack(text, n);
}

path_t::path_t(string_t const & hive, string_t const & track, string_t const & sep, string_t const & dot,
               string_t const & cut)
    : path_t() {
    sethivetrack(hive, track, sep, dot, cut);
}

path_t::~path_t() = default;

// ---- tests ----------------------------------------------------------------------

bool path_t::isstd() const { return sep_ == getstdsep() && dot_ == getstddot() && cut_ == getstdcut(); }

// Only the track decides. A hive does not make a path absolute: hive "C:" with track "a" is
// relative, with track "/a" it is absolute.
bool path_t::isrelative() const { return !at(0, sep_, 0, npos); }

// The length test keeps a track that is nothing but the separator from counting as terminated, so
// unterminate never strips the root "/" down to an empty track.
bool path_t::isterminal() const { return getlength() > sep_.getlength() && atend(sep_); }

bool path_t::hastraits(path_t const & p) const { return dot_ == p.dot_ && cut_ == p.cut_ && sep_ == p.sep_; }

// ---- fields -----------------------------------------------------------------------

void path_t::sethivetrack(string_t const & hive, string_t const & track, string_t const & sep, string_t const & dot,
                          string_t const & cut) {
    hive_ = hive, sep_ = sep, dot_ = dot, cut_ = cut;
    settrack(track);
}

void path_t::sethivetrack(string_t const & text, std::uint32_t n) {
    // The copy matters when text is this path's own track or hive, since hive_ is overwritten
    // before the rest of the text is read.
    string_t const t(text);
    if (n < t.getlength()) {
        hive_ = t.left(n);
        settrack(t.mid(n));
    } else {
        hive_ = t;
        // This clears the track, it does not test it. The track is then really empty, not dot_,
        // and this is also the result for an empty text with n = 0.
        empty();
    }
}

void path_t::setfromtext(string_t const & text, bool standard) {
    sep_ = standard ? getstdsep() : getsyssep();
    dot_ = standard ? getstddot() : getsysdot();
    cut_ = standard ? getstdcut() : getsyscut();
    // The length is tested before text[1] is read. "C:/a" gives hive "C:" and track "/a"; "C:"
    // alone gives the hive and an empty track.
    bool const drive = standard && text.getlength() >= 2 && text[1] == ':';
    sethivetrack(text, drive ? 2 : 0);
}

void path_t::rootify(string_t const & root) {
    hive_ = root;
    settrack(sep_);
}

path_t path_t::rootof(string_t const & root) {
    path_t p;
    p.rootify(root);
    return p;
}

// ---- traits -----------------------------------------------------------------------

void path_t::setdot(string_t const & s) {
    if (s == dot_) return;
    // The rewrite has to come before the assignment, as it searches the track for the old trait.
    // setcut and setsep keep the same order.
    replaceach(dot_, s);
    dot_ = s;
}

void path_t::setcut(string_t const & s) {
    if (s == cut_) return;
    replaceach(cut_, s);
    cut_ = s;
}

void path_t::setsep(string_t const & s) {
    if (s == sep_) return;
    replaceach(sep_, s);
    sep_ = s;
}

void path_t::settraits(string_t const & sep, string_t const & dot, string_t const & cut) {
    string_t const s(sep), d(dot), c(cut);  // the arguments may be this path's own traits
    setdot(d);
    setcut(c);
    setsep(s);
}

path_t path_t::getstd() const {
    path_t p(*this);
    p.standardize();
    return p;
}

// ---- shape ------------------------------------------------------------------------

path_t & path_t::terminate() {
    // issep is tested separately because isterminal is false for a lone separator; without it "/"
    // would grow to "//". An empty track becomes "/", that is, absolute. The call must name
    // string_t::append, as path_t::append itself calls terminate and would recurse without end.
    if (!issep() && !isterminal()) string_t::append(sep_);
    return *this;
}

path_t & path_t::unterminate() {
    if (isterminal()) rtrim(sep_.getlength());
    return *this;
}

// Strips leading separators one at a time, so "//a" becomes "a". A track of separators alone ends
// up empty and is replaced by dot_, so the result is never an empty track.
path_t & path_t::relativize() {
    while (!isempty() && !isrelative()) ltrim(sep_.getlength());
    if (isempty()) settrack(dot_);
    return *this;
}

path_t & path_t::unrelativize() {
    if (isrelative()) insert(0, sep_);
    return *this;
}

path_t & path_t::append(string_t const & s) {
    // Since a path is a string, s may be this very path; terminate would then change it before it
    // is appended. With the copy, "a" appended to itself gives "a/a".
    string_t const keep(s);
    terminate();
    string_t::append(keep);
    return *this;
}

path_t path_t::getterm() const { return path_t(*this).terminate(); }

path_t path_t::getnonterm() const { return path_t(*this).unterminate(); }

path_t path_t::getwrt(path_t const & base) const {
    path_t p(*this);
    p.makewrt(base);
    return p;
}

string_t path_t::concat(string_t const & s) const { return concat(getfulltext(), s); }

// Works on plain text and leaves this path alone, which only lends its separator. One is added
// only where a does not already end with it: "a" and "a/" both give "a/b" for b = "b".
string_t path_t::concat(string_t const & a, string_t const & b) const {
    string_t r(a);
    if (r != sep_ && !r.atend(sep_)) r.append(sep_);
    r.append(b);
    return r;
}

string_t path_t::getfulltext(bool term) const { return hive_ + (term ? getterm() : getnonterm()).gettrack(); }

// ---- components -------------------------------------------------------------------

namespace {

stack_t tostack(std::vector<string_t> const & parts) {
    stack_t s(tid_string, 1, std::uint32_t(parts.size()) + 1);
    // Pushed from last to first, so that the first component ends up on top.
    for (std::size_t i = parts.size(); i-- > 0;) s.push(rvalue_t(parts[i]), 0);
    return s;
}

}  // namespace

// Unlike reduce, this keeps empty components, dots and cuts just as the tokenizer delivers them.
stack_t path_t::dump(bool undouble) const {
    dlist_t const l = tokenize(sep_, undouble);
    std::vector<string_t> parts;
    for (pos_t p = l.gethead(); p.isnotnil(); l.movenext(p, true)) {
        parts.push_back(static_cast<string_t const &>(l.getelt(p, 0)));
    }
    return tostack(parts);
}

// Uses out as a stack while reading the components in order. "a/b/../c" pushes a and b, drops b at
// the cut and pushes c, leaving a, c. getnorm, reduce, makewrt and appendconfined all build on
// this result.
void path_t::reduced(bool undouble, std::vector<string_t> & out) const {
    out.clear();
    bool const absolute = !isrelative();
    dlist_t const l = tokenize(sep_, undouble);
    for (pos_t p = l.gethead(); p.isnotnil(); l.movenext(p, true)) {
        string_t const & c = static_cast<string_t const &>(l.getelt(p, 0));
        if (c.isempty() || c == dot_) continue;
        if (c == cut_) {
            // A cut cannot cancel another cut, so leading ones pile up in a relative path:
            // "../../x" keeps both. An absolute path never has a cut in its result, since those
            // with nothing to remove are dropped below.
            if (!out.empty() && out.back() != cut_) {
                out.pop_back();
                continue;
            }
            // The root's parent is the root itself.
            if (absolute) continue;
        }
        out.push_back(c);
    }
}

stack_t path_t::reduce(bool undouble) const {
    std::vector<string_t> parts;
    reduced(undouble, parts);
    return tostack(parts);
}

namespace {

// The component as the undoubling cut reads it back: every literal
// separator inside it doubled.
string_t redoubled(string_t const & c, string_t const & sep) {
    string_t r;
    std::uint32_t from = 0;
    for (std::uint32_t at = c.find(sep, 0, string_t::npos); at != string_t::npos;
         at = c.find(sep, from, string_t::npos)) {
        r << c.mid(from, at - from) << sep << sep;
        // The search resumes behind the separator just written, so each is doubled once: "a/b"
        // gives "a//" and then "b", together "a//b".
        from = at + sep.getlength();
    }
    if (from < c.getlength()) r.append(c.mid(from));
    return r;
}

}  // namespace

string_t path_t::getnorm(bool undouble) const {
    std::vector<string_t> parts;
    reduced(undouble, parts);
    string_t r;
    // Undoubled, only the first component of an absolute track can begin
    // with a literal separator; its doubled separators then stand for the
    // root as well.
    bool const rootinfirst = undouble && !parts.empty() && parts.front().at(0, sep_, 0, npos);
    if (!isrelative()) {
        if (!rootinfirst) r = sep_;
    } else if (parts.empty()) {
        r = dot_ + sep_;
    }
    for (string_t const & c : parts) {
        r.append(undouble ? redoubled(c, sep_) : c);
        r.append(sep_);
    }
    return r;
}

path_t & path_t::normalize(bool undouble) {
    settrack(getnorm(undouble));
    return *this;
}

// Splits at the last separator, with the hive and traits kept in the prefix. "a/b" gives "a" and
// "b", "/a" gives "/" and "a", "a/" gives "a" and an empty trail, and "a" gives "." and "a".
path_t path_t::getprefix(string_t & trail) const {
    path_t prefix(*this);
    std::uint32_t const p = rfind(sep_, 0, npos);
    if (p == npos) {
        // A lone dot names no last component, so its trail is empty and the prefix is again the
        // dot.
        trail = isdot() ? string_t() : gettrack();
        prefix.settrack(dot_);
    } else if (p == 0) {
        // The separator at the start is the root and must stay in the prefix, otherwise "/a" would
        // get an empty, relative prefix.
        trail = mid(sep_.getlength());
        prefix.settrack(sep_);
    } else if (p + sep_.getlength() == getlength()) {
        trail.empty();
        prefix.unterminate();
    } else {
        trail = mid(p + sep_.getlength());
        prefix.settrack(left(p));
    }
    return prefix;
}

path_t path_t::getprefix() const {
    string_t trail;
    return getprefix(trail);
}

string_t path_t::gettrail() const {
    string_t trail;
    getprefix(trail);
    return trail;
}

void path_t::settrail(string_t const & s) {
    // s may refer to this path, which the next statement overwrites.
    string_t const keep(s);
    *this = getprefix();
    append(keep);
}

void path_t::makewrt(path_t const & base) {
    // No relative way exists between different hives or between a relative and an absolute path;
    // the track is then left unchanged, and getwrt returns a plain copy.
    if (isrelative() != base.isrelative() || hive_ != base.hive_) return;
    std::vector<string_t> mine, theirs;
    reduced(false, mine);
    base.reduced(false, theirs);
    std::size_t common = 0;
    while (common < mine.size() && common < theirs.size() && mine[common] == theirs[common]) ++common;
    string_t r;
    // One cut for every component of this path beyond the common start, then base's remaining
    // components. From "a/b" to "a/c/d" the common part is a, which gives "../" and then "c/d/",
    // so "../c/d/". Equal paths give "./".
    for (std::size_t i = common; i < mine.size(); ++i) r << cut_ << sep_;
    for (std::size_t i = common; i < theirs.size(); ++i) r << theirs[i] << sep_;
    if (r.isempty()) r = dot_ + sep_;
    settrack(r);
}

bias_t path_t::match(path_t const & p) const {
    // The copy is rewritten to p's traits first, so paths that differ only in their separator or
    // dot names can match; comparewith leaves each side in its own traits.
    path_t q(*this);
    q.settraits(p);
    return q.comparewith(p);
}

bias_t path_t::comparewith(path_t const & p) const {
    if (this == &p) return bias_t(cmp_eq);
    // Both sides are reduced first, so "a/./b" and "a/b/" compare equal. The hive is part of the
    // text compared.
    return getcanon(false).comparewith(p.getcanon(false));
}

bool path_t::appendconfined(string_t const & name) {
    if (name.isempty()) return false;
    // The name is reduced on its own, with this path's traits but no hive. Reduced after joining,
    // a cut in the name could silently remove components of the base.
    path_t below(*this);
    below.hive_.empty();
    below.settrack(name);
    if (!below.isrelative()) return false;
    // A drive or device prefix and a null character have no place in a name.
    if (name.findch(':') != npos || name.findch(0) != npos) return false;
    std::vector<string_t> parts;
    below.reduced(false, parts);
    if (parts.empty()) return false;
    for (string_t const & c : parts) {
        // Cuts that survive reduction would climb out of the base. "a/../b" reduces to b and is
        // accepted, "a/../../b" keeps a cut and is refused.
        if (c == cut_) return false;
    }
    string_t joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) joined.append(sep_);
        joined.append(parts[i]);
    }
    // An empty track takes the name as it is: terminating it first would
    // put a separator in front and make the base absolute.
    if (isempty())
        settrack(joined);
    else
        append(joined);
    return true;
}

// ---- serialised form ----------------------------------------------------------------

bool path_t::serialize(packetbuf_t & pb, bool append) const {
    if (!append) return false;
    // The order of the five fields is the format and must match the reads in deserialize. Writing
    // stops at the first one that fails.
    return string_t::serialize(pb, true) && dot_.serialize(pb, true) && cut_.serialize(pb, true) &&
           sep_.serialize(pb, true) && hive_.serialize(pb, true);
}

bool path_t::deserialize(packetbuf_t const & pb, std::uint32_t & pos) {
    // Everything is read into temporaries first, so a failed read leaves
    // the path and the position as they were.
    string_t track, dot, cut, sep, hive;
    std::uint32_t at = pos;
    if (!track.deserialize(pb, at) || !dot.deserialize(pb, at) || !cut.deserialize(pb, at) ||
        !sep.deserialize(pb, at) || !hive.deserialize(pb, at)) {
        return false;
    }
    settrack(track);
    dot_ = dot, cut_ = cut, sep_ = sep, hive_ = hive;
    pos = at;
    return true;
}

}  // namespace kvn
