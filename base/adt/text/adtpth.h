// path_t: a file-system path. The string is the track; the path carries its
// own traits (separator, the current folder's name "dot", the parent's name
// "cut") and a hive that stands before the track (a drive, a root). Paths are
// normalised, reduced, cut into components, split into prefix and last
// component, made relative to one another and compared by canonical text.
// The file, folder and environment classes name their files with it.
#pragma once

#include <vector>

#include "adt/types/adtstr.h"

namespace kvn {

class stack_t;

class KVN_API path_t : public string_t {
    KVN_IDENTITY(tid_path)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static path_t const & sample();
    static bias_t compare(path_t const & a, path_t const & b) { return a.comparewith(b); }

    // The standard traits "/", "." and "..", 16-bit, built once.
    static string_t const & getstdsep();
    static string_t const & getstddot();
    static string_t const & getstdcut();
    // The host's traits: here the standard ones.
    static string_t getsyssep() { return getstdsep(); }
    static string_t getsysdot() { return getstddot(); }
    static string_t getsyscut() { return getstdcut(); }

    // The track "." with the standard traits and no hive.
    path_t();
    path_t(path_t const & p) = default;
    // With reset, the track becomes dot (relative) or sep (absolute).
    path_t(path_t const & p, bool reset);
    path_t(path_t const & p, string_t const & s);
    path_t(path_t const & p, string_t const & sep, string_t const & dot, string_t const & cut);
    path_t(string_t const & text, bool standard);
    path_t(string_t const & text, std::uint32_t n, string_t const & sep, string_t const & dot, string_t const & cut);
    path_t(string_t const & hive, string_t const & track, string_t const & sep, string_t const & dot,
           string_t const & cut);
    ~path_t() override;
    path_t & operator=(path_t const & p) = default;
    bool operator==(path_t const & p) const { return comparewith(p).eq(); }
    bool operator!=(path_t const & p) const { return !comparewith(p).eq(); }

    // ---- tests ----
    bool isstd() const;
    bool isdot() const { return gettrack() == dot_; }
    bool iscut() const { return gettrack() == cut_; }
    bool issep() const { return gettrack() == sep_; }
    bool isrelative() const;
    bool isterminal() const;
    bool hastraits(path_t const & p) const;

    // ---- fields ----
    string_t const & gettrack() const noexcept { return *this; }
    string_t const & gethive() const noexcept { return hive_; }
    string_t const & getsep() const noexcept { return sep_; }
    string_t const & getdot() const noexcept { return dot_; }
    string_t const & getcut() const noexcept { return cut_; }
    void sethive(string_t const & s) { hive_ = s; }
    void settrack(string_t const & s) { string_t::assign(s); }
    void sethivetrack(string_t const & hive, string_t const & track, string_t const & sep, string_t const & dot,
                      string_t const & cut);
    // The first n characters are the hive and the rest the track; n at or
    // past the length makes the whole text the hive.
    void sethivetrack(string_t const & text, std::uint32_t n);
    // Standard or system traits; in the standard form a drive ("C:") at the
    // start becomes the hive. The system form knows no drives here: every
    // character of a POSIX name is its own.
    void setfromtext(string_t const & text, bool standard);
    void setsyspath(string_t const & text) { setfromtext(text, false); }
    void rootify(string_t const & root);
    static path_t rootof(string_t const & root);

    // ---- traits: occurrences of the old trait in the track are rewritten ----
    void setdot(string_t const & s);
    void setcut(string_t const & s);
    void setsep(string_t const & s);
    void settraits(string_t const & sep, string_t const & dot, string_t const & cut);
    void settraits(path_t const & p) { settraits(p.sep_, p.dot_, p.cut_); }
    void standardize() { settraits(getstdsep(), getstddot(), getstdcut()); }
    path_t getstd() const;

    // ---- shape ----
    path_t & terminate();
    path_t & unterminate();
    path_t & relativize();
    path_t & unrelativize();
    path_t & append(string_t const & s);
    path_t getterm() const;
    path_t getnonterm() const;
    path_t getwrt(path_t const & base) const;
    string_t concat(string_t const & s) const;
    string_t concat(string_t const & a, string_t const & b) const;
    string_t getfulltext() const { return hive_ + gettrack(); }
    string_t getfulltext(bool term) const;

    // ---- components ----
    // The track cut at sep, first component on top.
    stack_t dump(bool undouble) const;
    // The components without empty ones and dots, each cut taking away the
    // component before it; first on top. An absolute path has nothing above
    // its root, so a cut there is dropped.
    stack_t reduce(bool undouble) const;
    // The reduced track, starting with sep when absolute, every component
    // followed by sep ("./" for an empty relative one). Undoubled, a
    // separator inside a component is written doubled again, so the text
    // reads back as the same components ("a//.." stays "a//../", never the
    // cut "a/../" that would climb) and normalising twice changes nothing.
    string_t getnorm(bool undouble) const;
    path_t & normalize(bool undouble);
    string_t getcanon(bool undouble) const { return hive_ + getnorm(undouble); }
    path_t getprefix(string_t & trail) const;
    path_t getprefix() const;
    string_t gettrail() const;
    void settrail(string_t const & s);
    // The track becomes the way from this path to base.
    void makewrt(path_t const & base);
    bias_t match(path_t const & p) const;
    bias_t comparewith(path_t const & p) const;

    // A name from outside (a user, a request, a peer, stored data) joined
    // below this path only when it stays there: not empty, no hive or drive,
    // not absolute, and no cut that climbs out. False, the path unchanged,
    // otherwise. The name never makes its base absolute: on an empty track
    // it becomes the track itself ("" and "etc" give "etc").
    bool appendconfined(string_t const & name);

    // ---- serialised form: track, dot, cut, sep, hive ----
    bool serialize(packetbuf_t & pb, bool append) const;
    // False, the path and pos unchanged, when any of the five cannot be read.
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

private:
    // The reduced components, first to last.
    void reduced(bool undouble, std::vector<string_t> & out) const;

    string_t dot_;
    string_t cut_;
    string_t sep_;
    string_t hive_;
};

}  // namespace kvn
