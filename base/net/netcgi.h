// The CGI toolkit: the text pool its classes take every word from, the
// variables of a program that a web server runs (cgiweb_t, named by
// cgikey_t), URL-encoded text (cgitext_t), lists of names and values read
// from query strings, form bodies and cookies (cgienv_t), and the response
// header with its cookies (cgihdr_t, cookie_t). The HTTP message, the
// listing library, the phone-line client and the main program read form
// fields, cookies and query strings through cgienv_t; the shipped programs
// serve HTTP themselves and make no cgiweb_t.
#pragma once

#include "adt/containers/adtsdl.h"
#include "adt/files/adtenv.h"
#include "adt/files/adtsio.h"
#include "adt/text/adtpth.h"
#include "adt/types/adtstr.h"

namespace kvn {

// ---- the CGI text pool --------------------------------------------------------

// The entries of the pool, in 2-byte characters.
enum cgiword_t : std::uint32_t {
    cgw_empty = 0,
    cgw_post = 1,          // "POST"
    cgw_expires = 2,       // "expires", the cookie attribute
    cgw_path = 3,          // "path"
    cgw_domain = 4,        // "domain"
    cgw_secure = 5,        // "secure"
    cgw_equals = 6,        // "=" between a name and its value
    cgw_semicolon = 7,     // ";" between cookie attributes and cookie pairs
    cgw_location = 8,      // "Location: "
    cgw_status301 = 9,     // "Status: 301"
    cgw_pragma = 10,       // "Pragma: "
    cgw_expiresline = 11,  // "Expires: "
    cgw_status = 12,       // "Status: "
    cgw_contenttype = 13,  // "Content-Type: "
    cgw_texthtml = 14,     // "Content-Type: text/html"
    cgw_setcookie = 15,    // "Set-Cookie: "
    cgw_crlf = 16,         // CR LF, the end of every header line
    cgw_decimal = 17,      // "%d"
    cgw_escape = 18,       // "%"
    cgw_escapefmt = 19,    // "%02X"
    cgw_plain = 20,        // the characters that encoding leaves as they are
    cgw_plus = 21,         // "+"
    cgw_blank = 22,        // " "
    cgw_brackets = 23,     // 23 to 26: "[(", ")]", "[{", "}]"
    cgw_trim = 27,         // blank, tab, CR, LF and U+00A0, trimmed off answered values
    cgw_ampersand = 28,    // "&" between the pairs of query strings and form bodies
    cgw_count = 29,
};

// The pool's entry at index; the empty entry for an index of cgw_count or
// more. The first call builds the whole table, which never changes after.
KVN_API string_t const & cgiword(std::uint32_t index);

// ---- CGI variables -------------------------------------------------------------

// The standard CGI variables. cgk_poststring is no variable of the web
// server: it names the request body that cgiweb_t reads.
// clang-format off
enum cgikey_t : std::uint32_t {
    cgk_unknown = 0,
    /*  1 */ cgk_contentlength, cgk_contenttype, cgk_documentroot, cgk_gatewayinterface, cgk_httpreferer,
    /*  6 */ cgk_authtype, cgk_httpconnection, cgk_httphost, cgk_uniqueid, cgk_path,
    /* 11 */ cgk_pathinfo, cgk_httpacceptencoding, cgk_httpacceptlanguage, cgk_httpuseragent, cgk_querystring,
    /* 16 */ cgk_requestmethod, cgk_requesturi, cgk_httpaccept, cgk_httpcookie, cgk_remoteaddr,
    /* 21 */ cgk_remotehost, cgk_remoteport, cgk_remoteuser, cgk_scriptfilename, cgk_scriptname,
    /* 26 */ cgk_serveradmin, cgk_servername, cgk_serverport, cgk_serveraddr, cgk_serverprotocol,
    /* 31 */ cgk_serversignature, cgk_serversoftware, cgk_pathtranslated, cgk_poststring,
    cgk_last = cgk_poststring,
};
// clang-format on

// What became of the request body of a POST.
enum cgibody_t : std::uint32_t {
    cgb_none = 0,       // not a POST, or a POST without a body
    cgb_whole = 1,      // read whole, as CONTENT_LENGTH announced it
    cgb_toolong = 2,    // announced longer than the limit: refused unread
    cgb_short = 3,      // the input ended before the announced length: refused
    cgb_badlength = 4,  // CONTENT_LENGTH is not a decimal number: refused unread
};

// The environment of a CGI program: the process environment variables, the
// request body of a POST (under POST_STRING) and the standard streams for
// the reply. It reads its variables and the body once, when it is made.
class KVN_API cgiweb_t : public stdio_t {
    KVN_IDENTITY(tid_cgiweb)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static cgiweb_t const & sample();
    static bias_t compare(cgiweb_t const &, cgiweb_t const &) noexcept { return bias_t(); }

    // The most characters taken as a request body unless another limit is
    // given.
    static constexpr std::uint32_t defaultlimit = 16384;

    // The standard streams of record size 1, the default limit, and the
    // variables read (initenviron).
    cgiweb_t();
    // The same with this limit and the streams of record size recsz.
    cgiweb_t(std::uint32_t limit, std::uint32_t recsz);
    // Copies streams, limit and variables; reads nothing.
    cgiweb_t(cgiweb_t const & other);
    cgiweb_t & operator=(cgiweb_t const & other);
    ~cgiweb_t() override;

    // The name of a key; empty for cgk_unknown and any number that is no key.
    static string_t key2name(cgikey_t key);
    // The key of a name (exact and case-sensitive); cgk_unknown for any name
    // not in the table, the empty one and "CGI_UNKNOWN".
    static cgikey_t name2key(string_t const & name);

    std::uint32_t getlimit() const noexcept { return limit_; }
    cgibody_t getbodystate() const noexcept { return body_; }
    environ_t const & getenviron() const noexcept { return vars_; }

    // The variables in order; nil after the last.
    pos_t getfirstpos() const noexcept { return vars_.getlist().gethead(); }
    pos_t getnextpos(pos_t const & pos) const noexcept { return vars_.getlist().peepnext(pos, true); }
    // err_position for a position of no variable; err_type for a value that
    // is no string.
    string_t const & getnameat(pos_t const & pos) const;
    string_t const & getvalueat(pos_t const & pos) const;

    // The first variable of the name (of the key's name, of the value); nil
    // when none.
    pos_t findname(string_t const & name) const;
    pos_t findkey(cgikey_t key) const { return findname(key2name(key)); }
    pos_t findvalue(string_t const & value) const;
    bool hasname(string_t const & name) const { return findname(name).isnotnil(); }
    bool haskey(cgikey_t key) const { return findkey(key).isnotnil(); }
    bool hasvalue(string_t const & value) const { return findvalue(value).isnotnil(); }
    // The value of the first variable of the name (key), untrimmed; the
    // empty string when there is none.
    string_t const & getnameval(string_t const & name) const;
    string_t const & getkeyval(cgikey_t key) const { return getnameval(key2name(key)); }

    // Change a variable; err_position for a position of no variable, and for
    // a name (key) that no variable has.
    void setnameat(pos_t const & pos, string_t const & name);
    void setvalueat(pos_t const & pos, string_t const & value);
    void setnameval(string_t const & name, string_t const & value);
    void setkeyval(cgikey_t key, string_t const & value) { setnameval(key2name(key), value); }

    // DOCUMENT_ROOT and SCRIPT_FILENAME as paths.
    path_t getdocroot() const;
    path_t getscriptpath() const;

    // The default response header, then an HTML table of every variable
    // with a name: one row of two cells, name and value, each escaped as
    // text. writedump writes the same to standard output.
    string_t getdump() const;
    void writedump();

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // The process environment, then POST_STRING with the body (empty unless
    // it was read whole) and an empty UNIQUE_ID. False when the environment
    // cannot be loaded (nothing appended then) or when a POST body was
    // refused (getbodystate says why).
    bool initenviron();
    // The decimal number of text (0 for the empty text). False for any
    // other character than a digit, and for a number past 32 bits.
    static bool makenumber(string_t const & text, std::uint32_t & number);
    // A key to its name, or (for key 0) a name to its key; false, with key
    // 0 and name empty, when neither is in the table.
    static bool lookup(cgikey_t & key, string_t & name);

private:
    property_t const & varat(pos_t const & pos) const { return vars_.getprop(pos, 0); }
    // Reads the body announced by CONTENT_LENGTH into text.
    cgibody_t readbody(string_t & text);

    std::uint32_t limit_;
    cgibody_t body_ = cgb_none;
    environ_t vars_;
};

// ---- URL-encoded text ------------------------------------------------------------

// A text that knows whether it is held URL-encoded (percent escapes, as in
// query strings, form bodies and cookies) or decoded, and converts between
// the two. Encoding leaves letters, digits, "@./\-_:" and the tab as they
// are and escapes everything else, the blank and "+" included, as "%" and
// two upper-case hexadecimal digits; a character from U+0080 up is written
// as its UTF-8 bytes, each escaped. Decoding turns "+" into a blank and
// each "%" with two hexadecimal digits into its byte; a run of escaped
// bytes that forms a UTF-8 sequence becomes that one character (a sequence
// of an encoded surrogate or of a code past U+10FFFF included, so that
// every text comes back), and a byte outside any sequence the character of
// that code (%E9 gives U+00E9). A "%" that two hexadecimal digits do not
// follow stays as it is. So decoding an encoded text gives it back
// exactly.
class KVN_API cgitext_t : public string_t {
    KVN_IDENTITY(tid_cgitext)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static cgitext_t const & sample();
    static bias_t compare(cgitext_t const & a, cgitext_t const & b) { return a.comparewith(b); }

    // Empty and decoded.
    cgitext_t() noexcept : encoded_(false) {}
    // The text as given, with the flag given: nothing is converted, so the
    // flag must say which form the text is in.
    cgitext_t(string_t const & text, bool encoded) : string_t(text), encoded_(encoded) {}
    cgitext_t(cgitext_t const &) = default;
    cgitext_t & operator=(cgitext_t const &) = default;
    ~cgitext_t() override;

    bool isencoded() const noexcept { return encoded_; }
    bool isdecoded() const noexcept { return !encoded_; }
    void settext(string_t const & text, bool encoded) {
        string_t::operator=(text);
        encoded_ = encoded;
    }

    // Convert in place (nothing happens when the text is in that form
    // already) and answer the text.
    string_t & encode();
    string_t & decode();
    // The form asked for; this object is not changed.
    string_t getencoded() const;
    string_t getdecoded() const;

    // The conversions on plain text. encodetext also escapes every character
    // of more, so that a separator made of characters encoding would leave
    // can never occur in the result.
    static string_t encodetext(string_t const & text, string_t const & more = string_t());
    static string_t decodetext(string_t const & text);

    // Writes the encoded form to cgi's standard output; answers how many
    // characters were not written.
    std::uint32_t writeto(cgiweb_t & cgi) const;
    // Reads up to count characters from cgi's standard input; when any came
    // they become the text, marked encoded. Answers how many were read.
    std::uint32_t readfrom(cgiweb_t & cgi, std::uint32_t count);

    // Two texts compare by their decoded forms, as strings compare, so an
    // encoded and a decoded text of the same meaning are equal and the
    // order is the same whichever operand comes first.
    bias_t comparewith(cgitext_t const & other) const;
    bool operator==(cgitext_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(cgitext_t const & o) const { return !comparewith(o).eq(); }

    // The string, then the flag as one byte (1 encoded, 0 decoded). Only in
    // append mode. deserialize takes nothing, text and pos unchanged, unless
    // both parts read and the flag byte is 0 or 1.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // The byte of one escape from its two hexadecimal digits.
    // REQUIRES: hi and lo are hexadecimal digits; err_range for width 0.
    static std::uint32_t makeord(std::uint32_t hi, std::uint32_t lo, std::uint32_t width);

private:
    bool encoded_;
};

// ---- lists of names and values -------------------------------------------------

// An ordered list of name and value pairs read from, and written as,
// URL-encoded text with a name separator (as a rule "=") and a pair
// separator ("&", ";" for cookies). Duplicates are kept in order; look-ups
// by name are exact and find the first; values are answered without their
// leading and trailing blanks, tabs, CR, LF and no-break spaces.
class KVN_API cgienv_t : public environ_t {
    KVN_IDENTITY(tid_cgienv)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return true; }
    static cgienv_t const & sample();
    static bias_t compare(cgienv_t const & a, cgienv_t const & b) { return a.comparewith(b); }

    // The most pairs one text may bring: text from outside with more is
    // refused whole.
    static constexpr std::uint32_t maxpairs = 10000;

    // No caption, no pairs, empty separators.
    cgienv_t() = default;
    cgienv_t(cgienv_t const &) = default;
    cgienv_t & operator=(cgienv_t const &) = default;
    // Empty, then makefrom(key, cgi).
    cgienv_t(cgikey_t const & key, cgiweb_t const & cgi);
    // The separators, then makefrom(text, namesep, pairsep).
    cgienv_t(cgitext_t const & text, string_t const & namesep, string_t const & pairsep);
    ~cgienv_t() override;

    string_t const & getnamesep() const noexcept { return namesep_; }
    string_t const & getpairsep() const noexcept { return pairsep_; }
    string_t const & getcaption() const noexcept { return getname(); }
    void setcaption(string_t const & caption) { setname(caption); }

    // The pairs in order; nil after the last.
    pos_t getfirstpos() const noexcept { return getlist().gethead(); }
    pos_t getnextpos(pos_t const & pos) const noexcept { return getlist().peepnext(pos, true); }
    // err_position for a position of no pair; getvalueat raises err_type
    // for a value that is no string and answers it trimmed.
    string_t const & getnameat(pos_t const & pos) const;
    string_t getvalueat(pos_t const & pos) const;
    // getvalueat of the first pair of the name; empty when there is none.
    string_t getvalueof(string_t const & name) const;

    // The first pair of the name, or whose stored (untrimmed) value is
    // value; nil when none.
    pos_t findname(string_t const & name) const;
    pos_t findvalue(string_t const & value) const;
    bool hasname(string_t const & name) const { return findname(name).isnotnil(); }
    bool hasvalue(string_t const & value) const { return findvalue(value).isnotnil(); }

    // err_position for a position of no pair, and for a name no pair has.
    void setnameat(pos_t const & pos, string_t const & name);
    void setvalueat(pos_t const & pos, string_t const & value);
    void setvalueof(string_t const & name, string_t const & value);

    // Appends the pair as it is (nothing encoded, decoded or trimmed; a pair
    // of that name already there stays). True when appended.
    bool includepair(string_t const & name, string_t const & value);
    bool includename(string_t const & name) { return includepair(name, string_t()); }
    // Parses text with this list's separators and appends its pairs; false,
    // nothing appended, for a text of more than maxpairs pairs.
    bool includehtml(cgitext_t const & text);
    // The list becomes the pairs of text, with these separators; false, the
    // list unchanged, for a text of more than maxpairs pairs.
    bool makefrom(cgitext_t const & text, string_t const & namesep, string_t const & pairsep);
    // The list from one variable of cgi: QUERY_STRING and POST_STRING with
    // "=" and "&", HTTP_COOKIE with "=" and ";". False, the list unchanged,
    // for another key, an absent variable or a refused text.
    bool makefrom(cgikey_t const & key, cgiweb_t const & cgi);

    // The pairs joined into encoded text: each name, then the separator and
    // the (trimmed) value unless it is empty. Every character of the
    // separators is escaped inside names and values, so the text always
    // reads back into the same names and values. err_range for a separator
    // holding "%" or a digit or letter of an escape ("0" to "9", "A" to
    // "F"), which escapes could not be told from.
    cgitext_t getastext() const { return getastext(namesep_, pairsep_); }
    cgitext_t getastext(string_t const & namesep, string_t const & pairsep) const;

    cgienv_t & operator+=(cgienv_t const & other) {
        environ_t::operator+=(other);
        return *this;
    }

    // The captions, then the pairs in order, each by name and then by stored
    // value, then the number of pairs; the separators take no part.
    bias_t comparewith(cgienv_t const & other) const;
    bool operator==(cgienv_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(cgienv_t const & o) const { return !comparewith(o).eq(); }

    // The block, then the name and the pair separator. deserialize takes
    // nothing, list and pos unchanged, unless all three read and the block
    // holds only pairs of a name and a string value.
    bool serialize(packetbuf_t & pb, bool append) const;
    bool deserialize(packetbuf_t const & pb, std::uint32_t & pos);

protected:
    // Appends the pairs of text: the pieces between pair separators, each
    // split at its first name separator into name and value (a piece with
    // no name, and an empty piece, is skipped; literal blanks around a name
    // go). An encoded text is decoded piece by piece after
    // the split, so escaped separators never split. False, nothing
    // appended, for more than maxpairs pieces.
    bool parse(cgitext_t const & text, string_t const & namesep, string_t const & pairsep);

private:
    property_t const & pairat(pos_t const & pos) const { return getprop(pos, 0); }

    string_t namesep_;
    string_t pairsep_;
};

// ---- the response header and cookies ------------------------------------------

// One cookie to set. The name and the value, the path and the domain are
// URL-encoded when the cookie is written; the expiry date is written as it
// stands ("Thu, 01 Jan 2026 00:00:00 GMT").
struct KVN_API cookie_t {
    string_t name;
    string_t value;
    string_t path;
    string_t domain;
    string_t expires;
    bool secure = false;
};

// The header a CGI program writes before its reply body: pragma, expiry,
// status, content type and cookies, or instead a permanent redirection. The
// string holds the composed text, empty (dirty) until update composes it
// again after a change. No header value may carry CR or LF: the setters
// refuse such text.
class KVN_API cgihdr_t : public string_t {
    KVN_IDENTITY(tid_cgihdr)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static cgihdr_t const & sample();
    static bias_t compare(cgihdr_t const & a, cgihdr_t const & b) { return a.comparewith(b); }

    // Every field empty; dirty.
    cgihdr_t() = default;
    cgihdr_t(cgihdr_t const &) = default;
    cgihdr_t & operator=(cgihdr_t const &) = default;
    ~cgihdr_t() override;

    bool isdirty() const noexcept { return isempty(); }
    // The composed text; empty while dirty.
    string_t const & retrieve() const noexcept { return *this; }

    string_t const & getexpires() const noexcept { return expires_; }
    string_t const & getlocation() const noexcept { return location_; }
    string_t const & getresponse() const noexcept { return response_; }
    string_t const & getmimetype() const noexcept { return mimetype_; }
    string_t const & getpragma() const noexcept { return pragma_; }
    // Set a field and make the header dirty; false, nothing changed, for a
    // text holding CR or LF.
    bool setexpires(string_t const & text) { return setfield(expires_, text); }
    bool setlocation(string_t const & text) { return setfield(location_, text); }
    bool setresponse(string_t const & text) { return setfield(response_, text); }
    bool setmimetype(string_t const & text) { return setfield(mimetype_, text); }
    bool setpragma(string_t const & text) { return setfield(pragma_, text); }
    // The status as its number alone ("404").
    void setcode(std::int32_t code);

    // The cookie texts in the order added (a list of string_t; no list
    // until the first cookie).
    dlist_t const & getcookies() const noexcept { return cookies_; }
    std::uint32_t getcookiecount() const noexcept { return cookies_.getcount(); }
    // addcookienv(getcookienv(cookie)).
    pos_t addcookie(cookie_t const & cookie) { return addcookienv(getcookienv(cookie)); }
    // Appends the cookie text of the pairs (getckenvtext) and makes the
    // header dirty; nil, nothing changed, when the pairs make no cookie.
    pos_t addcookienv(environ_t const & pairs);
    // Removes the cookie at pos, which moves on; false when pos names no
    // cookie of the list.
    bool delcookie(pos_t & pos);
    // The cookie as pairs: (name, value), then ("expires", date), ("path",
    // path), ("domain", domain) for those not empty, and ("secure", empty)
    // when the flag is set.
    static environ_t getcookienv(cookie_t const & cookie);

    // Composes the text; true.
    bool update();
    // Composes when dirty and writes the text to cgi's standard output;
    // answers how many characters were not written.
    std::uint32_t writeto(cgiweb_t & cgi);
    std::uint32_t writecode(std::int32_t code, cgiweb_t & cgi) {
        setcode(code);
        return writeto(cgi);
    }

    // As the texts the two headers compose compare as strings.
    bias_t comparewith(cgihdr_t const & other) const;
    bool operator==(cgihdr_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(cgihdr_t const & o) const { return !comparewith(o).eq(); }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // The cookie text of the pairs: name and value, then each attribute,
    // parted by ";", names and values URL-encoded but for the expiry date
    // ("expires"), written as it stands. Empty, no cookie, when the first
    // pair has no name, when a pair has no name or a value that is no
    // string, or when the date holds a control character or ";".
    static string_t getckenvtext(environ_t const & pairs);
    void makedirty() noexcept { empty(); }

private:
    bool setfield(string_t & field, string_t const & text);
    // The text update writes.
    string_t compose() const;

    dlist_t cookies_;
    string_t expires_;
    string_t location_;
    string_t response_;
    string_t mimetype_;
    string_t pragma_;
};

}  // namespace kvn
