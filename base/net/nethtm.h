// The HTML 4.01 vocabulary: the three document types, the element (tag) and
// attribute identifiers with their names, the content rules of the
// elements, and the text builders of start tags, end tags and attribute
// declarations. Page handlers build their rows, cells, forms and fields with
// begin, end and decl on a default htmlinfo_t; the CGI dump builds its table
// the same way, and the HTML element model takes names and rules from here.
//
// The numbers of the three enumerations are part of the interface: other
// deliverables pass them, so the lists never change order.
//
// On the vocabulary stand the element model and its documents: htmlprop_t
// (an attribute), htmlelem_t (an element with its attributes and character
// data) and htmldoc_t (a tree of elements), written as text or to a stream.
#pragma once

#include <vector>

#include "adt/containers/adtlst.h"
#include "adt/containers/adtpos.h"
#include "adt/containers/adtsdl.h"
#include "adt/containers/adtset.h"
#include "adt/containers/adttre.h"
#include "adt/containers/adtuni.h"
#include "adt/files/adtfsy.h"
#include "adt/handles/adttpl.h"
#include "adt/text/adtpth.h"
#include "adt/time/adtdtl.h"
#include "adt/types/adtstr.h"

namespace kvn {

class streak_t;

// The document types, each containing the ones before it.
enum htmldtd_t : std::uint32_t {
    htd_strict = 0,
    htd_transitional = 1,
    htd_frameset = 2,
    htd_last = htd_frameset,
};

// The elements; 0 stands for no element and has the empty tag name. "S"
// (strike-through) has no identifier, "STRIKE" has one.
// clang-format off
enum htmleid_t : std::uint32_t {
    hte_none = 0,
    /*   1 */ hte_html, hte_head, hte_body, hte_frameset, hte_base, hte_link, hte_meta, hte_style,
    /*   9 */ hte_title, hte_address, hte_blockquote, hte_center, hte_div, hte_h1, hte_h2, hte_h3,
    /*  17 */ hte_h4, hte_h5, hte_h6, hte_hr, hte_script, hte_noscript, hte_p, hte_pre,
    /*  25 */ hte_dl, hte_dt, hte_dd, hte_li, hte_ol, hte_ul, hte_menu, hte_dir,
    /*  33 */ hte_table, hte_caption, hte_colgroup, hte_col, hte_thead, hte_tfoot, hte_tbody, hte_tr,
    /*  41 */ hte_td, hte_th, hte_form, hte_button, hte_fieldset, hte_legend, hte_input, hte_isindex,
    /*  49 */ hte_label, hte_select, hte_optgroup, hte_option, hte_textarea, hte_a, hte_applet, hte_basefont,
    /*  57 */ hte_bdo, hte_br, hte_font, hte_iframe, hte_img, hte_map, hte_area, hte_object,
    /*  65 */ hte_param, hte_q, hte_span, hte_sub, hte_sup, hte_abbr, hte_acronym, hte_cite,
    /*  73 */ hte_code, hte_del, hte_dfn, hte_em, hte_ins, hte_kbd, hte_samp, hte_strong,
    /*  81 */ hte_var, hte_b, hte_big, hte_i, hte_strike, hte_small, hte_tt, hte_u,
    /*  89 */ hte_frame, hte_noframes,
    hte_last = hte_noframes,
};
// clang-format on

// The attributes: those of HTML 4.01 but the events in alphabetical order
// (ACCEPT-CHARSET before ACCEPT), then the events, then BORDERCOLOR.
// clang-format off
enum htmlpid_t : std::uint32_t {
    htp_none = 0,
    /*   1 */ htp_abbr, htp_acceptcharset, htp_accept, htp_accesskey, htp_action, htp_align, htp_alink,
    /*   8 */ htp_alt, htp_archive, htp_axis, htp_background, htp_bgcolor, htp_border, htp_cellpadding,
    /*  15 */ htp_cellspacing, htp_char, htp_charoff, htp_charset, htp_checked, htp_cite, htp_class,
    /*  22 */ htp_classid, htp_clear, htp_code, htp_codebase, htp_codetype, htp_color, htp_cols,
    /*  29 */ htp_colspan, htp_compact, htp_content, htp_coords, htp_data, htp_datetime, htp_declare,
    /*  36 */ htp_defer, htp_dir, htp_disabled, htp_enctype, htp_face, htp_for, htp_frame,
    /*  43 */ htp_frameborder, htp_headers, htp_height, htp_href, htp_hreflang, htp_hspace, htp_httpequiv,
    /*  50 */ htp_id, htp_ismap, htp_label, htp_lang, htp_language, htp_link, htp_longdesc,
    /*  57 */ htp_marginheight, htp_marginwidth, htp_maxlength, htp_media, htp_method, htp_multiple, htp_name,
    /*  64 */ htp_nohref, htp_noresize, htp_noshade, htp_nowrap, htp_object, htp_profile, htp_prompt,
    /*  71 */ htp_readonly, htp_rel, htp_rev, htp_rows, htp_rowspan, htp_rules, htp_scheme,
    /*  78 */ htp_scope, htp_scrolling, htp_selected, htp_shape, htp_size, htp_span, htp_src,
    /*  85 */ htp_standby, htp_start, htp_style, htp_summary, htp_tabindex, htp_target, htp_text,
    /*  92 */ htp_title, htp_type, htp_usemap, htp_valign, htp_value, htp_valuetype, htp_version,
    /*  99 */ htp_vlink, htp_vspace, htp_width, htp_onblur, htp_onchange, htp_onclick, htp_ondblclick,
    /* 106 */ htp_onfocus, htp_onkeydown, htp_onkeypress, htp_onkeyup, htp_onload, htp_onmousedown, htp_onmousemove,
    /* 113 */ htp_onmouseout, htp_onmouseover, htp_onmouseup, htp_onreset, htp_onselect, htp_onsubmit, htp_onunload,
    /* 120 */ htp_bordercolor,
    htp_last = htp_bordercolor,
};
// clang-format on

// The unit of an attribute's value; no attribute of the tables has one.
enum htmlunit_t : std::uint32_t {
    htu_none = 0,
};

class KVN_API htmlinfo_t {
    KVN_RECORD_IDENTITY(tid_htmlinfo)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    // One shared object of the frameset type, built on first use.
    static htmlinfo_t const & sample();
    static bias_t compare(htmlinfo_t const & a, htmlinfo_t const & b) { return a.comparewith(b); }

    htmlinfo_t() noexcept : dtd_(htd_frameset) {}
    explicit htmlinfo_t(htmldtd_t dtd) noexcept : dtd_(dtd) {}
    htmlinfo_t(htmlinfo_t const &) noexcept = default;
    htmlinfo_t & operator=(htmlinfo_t const &) noexcept = default;
    virtual ~htmlinfo_t();

    htmldtd_t getdtd() const noexcept { return dtd_; }

    // Whether this object's type contains d (strict contains only itself,
    // frameset every type). err_range for a type of this object above the
    // frameset.
    bool subsumes(htmldtd_t d) const;

    // ---- the tables; err_range for an element above hte_last or an
    // attribute above htp_last ----
    // Upper-case names in 2-byte characters, shared and never changed.
    static string_t const & gettagname(htmleid_t e);
    static string_t const & getlabel(htmlpid_t p);
    // The least document type that has the element.
    static htmldtd_t getedtd(htmleid_t e);
    static bool deprecates(htmleid_t e);
    // The element takes content and an end tag.
    static bool canhavectt(htmleid_t e);
    // The element takes character data under this object's type: BODY,
    // BLOCKQUOTE and FORM only outside the strict type, NOFRAMES only in the
    // transitional one.
    bool canhavepcd(htmleid_t e) const;
    // The elements an element may hold, and those an attribute may stand on:
    // every element, for any identifier.
    static bitset_t const & getcset(htmleid_t e) noexcept;
    static bitset_t const & geteset(htmlpid_t p) noexcept;
    static bool needsvalue(htmlpid_t, htmleid_t) noexcept { return true; }
    static htmlunit_t getunit(htmlpid_t, htmleid_t) noexcept { return htu_none; }

    // ---- text builders, whatever the type; err_range as the tables ----
    // "<" tag ">", and "<" tag " " attrs ">" (attrs is markup the caller
    // built, usually decl texts, and is written as it stands).
    static string_t begin(htmleid_t e);
    static string_t begin(htmleid_t e, string_t const & attrs);
    // "</" tag ">".
    static string_t end(htmleid_t e);
    // " " label.
    static string_t decl(htmlpid_t p);
    // " " label "=" and the value between double quotes. The value is text:
    // "&" becomes "&amp;" and a double quote "&quot;", so any text reads
    // back as it was and cannot end the attribute.
    static string_t decl(htmlpid_t p, string_t const & v);
    // The number as "%d" writes it (a minus sign and decimal digits).
    static string_t decl(htmlpid_t p, std::int32_t n);
    // The number preceded (s, n) or followed (n, s) by s, or the number
    // alone when s is empty: decl(htp_width, 100, "%") gives WIDTH="100%".
    static string_t decl(htmlpid_t p, string_t const & s, std::int32_t n);
    static string_t decl(htmlpid_t p, std::int32_t n, string_t const & s);

    // Text for element content or an attribute value: "&", "<", ">", the
    // double quote and the apostrophe become references, and so does every
    // character above "~" (as "&#" code ";"), so the result is plain ASCII
    // that reads back as the text whatever channel carries it.
    static string_t escape(string_t const & text);

    // Equal for one type; else greater when this type contains the other's.
    bias_t comparewith(htmlinfo_t const & o) const;
    bool operator==(htmlinfo_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(htmlinfo_t const & o) const { return !comparewith(o).eq(); }

    // Not serialisable: both answer false and touch nothing.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

private:
    htmldtd_t dtd_;
};

class htmlelem_t;
class htmldoc_t;

// One HTML attribute: a named item with a path (where it stands in a tree of
// named items), a value of any registered type, item attributes, a unit and
// a date line, written under the label of its attribute identifier. The
// base class has identifier 0 ("NONE") and writes its label alone: a class
// derived from it sets its identifier and makes its value visible through
// convert. Elements hold their attributes through htmlprop_p handles.
class KVN_API htmlprop_t : public path_t {
    KVN_IDENTITY(tid_htmlprop)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static htmlprop_t const & sample();
    static bias_t compare(htmlprop_t const & a, htmlprop_t const & b) { return a.comparewith(b); }

    // The default path, identifier 0, no value, no name, no item attribute,
    // unit 0, all three dates the time of construction.
    htmlprop_t();
    explicit htmlprop_t(string_t const & name);
    htmlprop_t(string_t const & name, path_t const & path);
    // Every field is copied but the container attribute (iat_directory),
    // which only an element carries.
    htmlprop_t(htmlprop_t const & o);
    htmlprop_t(htmlprop_t const & o, path_t const & path);
    htmlprop_t & operator=(htmlprop_t const & o);
    // Another attribute (of exactly this class) is assigned whole; any other
    // value replaces the value.
    htmlprop_t & operator=(rvalue_t const & v);
    ~htmlprop_t() override;

    std::uint32_t getrawid() const noexcept { return rawid_; }
    htmlpid_t getlabelid() const noexcept { return htmlpid_t(rawid_); }
    // The attribute name of the identifier (err_range above htp_last).
    string_t const & getlabel() const { return htmlinfo_t::getlabel(getlabelid()); }
    // The elements that may carry the attribute in the document type.
    bitset_t const & geteset(htmldtd_t) const noexcept { return htmlinfo_t::geteset(getlabelid()); }

    path_t const & getpath() const noexcept { return *this; }
    void setpath(path_t const & path) { path_t::operator=(path); }
    string_t const & getname() const noexcept { return name_; }
    void setname(string_t const & name) { name_ = name; }
    void setpathname(path_t const & path, string_t const & name) {
        setpath(path);
        setname(name);
    }
    // Clear: the path's full text extended by the name. Set: the path's
    // canonical text followed directly by the name.
    string_t getfullname(bool canonical) const;
    // The path (without a trailing separator), or the given one, split into
    // prefix and last element: the prefix becomes the path, the element the
    // name.
    void decompose();
    void decompose(path_t const & path);

    union_t const & getdata() const noexcept { return data_; }
    union_t & getdataref() noexcept { return data_; }
    void setdata(union_t const & data) { data_ = data; }
    void setdataval(rvalue_t const & v) { data_.setvalue(v); }
    // Stored and copied, never read.
    htmlunit_t getdataunit() const noexcept { return unit_; }
    void setdataunit(htmlunit_t unit) noexcept { unit_ = unit; }

    // The item attributes (0 to 31). The container attribute stays as the
    // class has it whatever these do: set on an element, never on a plain
    // attribute. include and exclude answer false outside 0 to 31, and for
    // the container attribute whether it is set (include) or clear
    // (exclude).
    bitset_t const & getattrs() const noexcept { return attrs_; }
    void setattrs(bitset_t const & attrs);
    bool include(itemattr_t a);
    bool exclude(itemattr_t a);
    bool inspect(itemattr_t a) const { return attrs_.hasmember(a); }
    bool ismarked() const { return inspect(iat_marked); }
    void setmarked(bool on) { on ? include(iat_marked) : exclude(iat_marked); }

    dateline_t const & getdateline() const noexcept { return dates_; }
    void setdateline(dateline_t const & dates) noexcept { dates_ = dates; }
    void setdates(date_t const & created, date_t const & accessed, date_t const & modified) noexcept {
        dates_.setdates(created, accessed, modified);
    }

    // ---- the attribute on element e ----
    // Whether it may stand there: always, for this class.
    virtual bool analyse(htmlelem_t const & e) const;
    // The label, and when convert gives a text for the value, "=" and that
    // text between double quotes, escaped as attribute text: "&", "<", ">",
    // the quotes and every character past "~" become references, so the
    // value reads back as it was. err_range for an identifier above
    // htp_last.
    virtual string_t textify(htmlelem_t const & e) const;
    // Writes what textify gives to s; the count the stream reports.
    virtual ucard_t shipout(htmlelem_t const & e, streak_t & s) const;

    // Names first; for one name the identifiers as signed numbers.
    bias_t comparewith(htmlprop_t const & o) const;
    bool operator==(htmlprop_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(htmlprop_t const & o) const { return !comparewith(o).eq(); }

    // Not serialisable: both answer false and touch nothing.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    void setrawid(std::uint32_t id) noexcept { rawid_ = id; }
    // The text of value v written after "=" on element e, into out (plain
    // text: textify escapes it). The base gives none: it empties out and
    // answers true. False, or no text, writes the label alone.
    virtual bool convert(rvalue_t const & v, htmlelem_t const & e, string_t & out) const;
    // The container attribute becomes on (set) or off; for the element's
    // constructors.
    void setcontainer(bool on) { attrs_.flop(iat_directory, on); }

private:
    std::uint32_t rawid_ = 0;
    union_t data_;
    string_t name_;
    // Always over 0 to 31.
    bitset_t attrs_;
    htmlunit_t unit_ = htu_none;
    dateline_t dates_;
};

// One HTML element: an attribute-like item whose identifier is a tag, with
// a list of attributes (htmlprop_p handles, grade parallel variants to a
// node) and its character data. Its children live in a document
// (htmldoc_t); the element writes and checks its subtree of the document
// given to it.
//
// The character data is plain text unless the program marks it as markup
// (setmarkup, addmarkup): text is escaped when written ("&", "<", ">", the
// quotes and every character past "~" become references), and in a SCRIPT
// element, whose content is the script itself, it is written as it stands
// but for "</" and "<!--", written "<\/" and "<\!--" so that nothing in it
// can end the element; markup is written as it stands.
class KVN_API htmlelem_t : public htmlprop_t {
    KVN_IDENTITY(tid_htmlelem)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static htmlelem_t const & sample();
    static bias_t compare(htmlelem_t const & a, htmlelem_t const & b) { return a.comparewith(b); }

    // The nodes per page of the attribute list.
    static constexpr std::uint32_t listextent = 25;

    // As htmlprop_t(), with no attribute list, no character data and the
    // container attribute.
    htmlelem_t();
    // The same with the name (and path), then graduate(grade).
    htmlelem_t(string_t const & name, std::uint32_t grade);
    htmlelem_t(string_t const & name, path_t const & path, std::uint32_t grade);
    // The attribute part, the list (shared, copied on write) and the
    // character data.
    htmlelem_t(htmlelem_t const & o);
    htmlelem_t(htmlelem_t const & o, path_t const & path);
    htmlelem_t & operator=(htmlelem_t const & o);
    ~htmlelem_t() override;

    // Appends copies of o's attribute nodes (the handles, so both share the
    // attributes) at the tail; a list without a store takes o's type and
    // grade, and a list with one must have o's traits (err_traits).
    htmlelem_t & operator+=(htmlelem_t const & o);

    htmleid_t gettagid() const noexcept { return htmleid_t(getrawid()); }
    // Drops the attribute list (graduate makes one again) and the character
    // data; the tag becomes e.
    void reset(htmleid_t e);

    // ---- the tag's rules, from the vocabulary; err_range for a tag above
    // hte_last ----
    string_t const & gettagname() const { return htmlinfo_t::gettagname(gettagid()); }
    // The least document type that has the tag; the rules below are asked
    // of a vocabulary of that type.
    htmldtd_t getdtd() const { return htmlinfo_t::getedtd(gettagid()); }
    bitset_t const & getcset() const;
    bool isdeprecated() const { return htmlinfo_t::deprecates(gettagid()); }
    bool canhavectt() const { return htmlinfo_t::canhavectt(gettagid()); }
    bool canhavepcd() const;
    // err_state when the rule is false.
    void chkcanhavectt() const;
    void chkcanhavepcd() const;
    // Takes no content or no character data.
    bool ispure() const { return !canhavectt() || !canhavepcd(); }
    bool ismixed() const { return !ispure(); }
    // p may stand on this element.
    bool canhave(htmlprop_t const & p) const;
    // This element may stand inside o: o takes content and its content set
    // holds this tag.
    bool cannestin(htmlelem_t const & o) const;

    // The path extended by the name.
    path_t getfullpath() const;
    bool ispathof(htmlprop_t const & p) const { return p.getpath() == getfullpath(); }

    // ---- character data; setting and adding raise err_state, the data
    // unchanged, when the tag takes none ----
    string_t const & getpcdata() const noexcept { return pcdata_; }
    // Whether the data is markup the program built.
    bool ismarkup() const noexcept { return markup_; }
    // Plain text: escaped when written.
    void setpcdata(string_t const & text);
    // Markup: written as it stands. The program marks only what it built.
    void setmarkup(string_t const & html);
    // Appends text or markup. Text added to markup is escaped as it joins;
    // markup added to text turns the text held into escaped markup first.
    void addpcdata(string_t const & text);
    void addmarkup(string_t const & html);

    // ---- the attribute list ----
    dlist_t const & getlist() const noexcept { return list_; }
    // A list with a store must hold htmlprop_p handles (err_type) and
    // replaces this one; one without a store drops this one's.
    void setlist(dlist_t const & list);
    // False for grade 0; true without change for the grade the list has;
    // otherwise a new list of that grade (every attribute held is dropped).
    bool graduate(std::uint32_t grade);
    std::uint32_t getgrade() const noexcept { return list_.getgrade(); }
    std::uint32_t getcount() const noexcept { return list_.getcount(); }
    bool isempty() const noexcept { return list_.isempty(); }
    bool hasdata() const noexcept { return list_.hasdata(); }
    // A new node at the tail holding p in slot; a list without a store first
    // gets one of grade slot + 1. Nil when that cannot be; err_index for a
    // slot at or past the grade.
    pos_t addprop(htmlprop_p const & p, std::uint32_t slot);
    void setprop(pos_t const & at, htmlprop_p const & p, std::uint32_t slot);
    // The attribute in that slot of that node, or of the node n from the
    // head: err_position, err_index as the list raises, err_type when the
    // list does not hold htmlprop_p, err_nilread for an empty slot.
    htmlprop_t const & getprop(pos_t const & at, std::uint32_t slot) const;
    htmlprop_t const & getpropat(std::uint32_t n, std::uint32_t slot) const;
    void removeall();
    // Removes one node; pos moves to its successor. False when pos is not a
    // node.
    bool removenode(pos_t & pos);
    // The attribute in slot of every node takes getfullpath(), or path;
    // empty slots stay empty.
    void repath(std::uint32_t slot) { repath(getfullpath(), slot); }
    void repath(path_t const & path, std::uint32_t slot);
    // The first node and slot, from the head or from `from`, whose
    // attribute's name (full: its canonical full name) equals text; nil when
    // none. Empty slots are passed over.
    poslot_t findprop(string_t const & text, bool full) const;
    poslot_t findprop(pos_t const & from, string_t const & text, bool full) const;
    // The first node and slot holding an attribute equal to p (same class,
    // name and identifier); nil when none.
    poslot_t findprop(htmlprop_t const & p) const;
    poslot_t findprop(pos_t const & from, htmlprop_t const & p) const;

    // ---- the element at node and slot `at` of doc, with its subtree; n
    // picks the attribute column of every element. A nil `at` stands for an
    // element without children. Nesting deeper than htmldoc_t::maxdepth is
    // refused with err_state (by shipout before it writes anything) ----
    using htmlprop_t::analyse;
    using htmlprop_t::shipout;
    using htmlprop_t::textify;
    // Nil when all is well; else {the element's node, the attribute node}
    // of the first attribute that may not stand on its element, or {the
    // child's node, nil} of the first child that may not stand inside its
    // parent. A tag of 0 has nothing to check.
    virtual pospos_t analyse(poslot_t const & at, htmldoc_t const & doc, std::uint32_t n) const;
    // The start tag with the attributes (each after one blank; empty slots
    // and attributes that may not stand here are passed over), the
    // character data when the tag takes it, the children that may stand
    // inside it, and the end tag when the tag has one. A tag of 0 writes
    // nothing, nor anything below it. No line breaks are added.
    virtual string_t textify(poslot_t const & at, htmldoc_t const & doc, std::uint32_t n) const;
    // The same written to s, piece by piece (the attributes and children
    // through their own shipout); the sum of the counts the stream reports.
    virtual ucard_t shipout(poslot_t const & at, htmldoc_t const & doc, std::uint32_t n, streak_t & s) const;

    // As the attribute: name, then tag; attributes, data and children are not
    // compared.
    bias_t comparewith(htmlelem_t const & o) const { return htmlprop_t::comparewith(o); }
    bool operator==(htmlelem_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(htmlelem_t const & o) const { return !comparewith(o).eq(); }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    htmlprop_p & getpropref(pos_t const & at, std::uint32_t slot);
    htmlprop_p & getproprefat(std::uint32_t n, std::uint32_t slot);
    // The character data as it is written: escaped text, the script's text,
    // or the markup; and text as this element writes it.
    string_t getpctext() const;
    string_t writtenform(string_t const & text) const;

private:
    void chklist() const { list_.chkhastype(tid_htmlprop_p); }
    // The attribute in slot of node at; null for an empty slot.
    htmlprop_t const * propat(pos_t const & at, std::uint32_t slot) const;

    dlist_t list_;
    string_t pcdata_;
    bool markup_ = false;
};

// An HTML document: a tree whose nodes hold grade elements each (parallel
// variants; a poslot_t names a node and one slot), through htmlelem_p
// handles, and the document type that limits the elements and the other
// documents it takes. It counts, finds elements by name path, name or
// value, and writes or checks a subtree through the element walks.
//
// Where an element goes, it must be of a type the document accepts
// (err_state), and it must be able to stand inside its parent, and its
// children inside it (err_state): an element that takes no content holds
// no children. An element of tag 0 holds anything, and writes none of it.
class KVN_API htmldoc_t : public tree_t {
    KVN_IDENTITY(tid_htmldoc)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static htmldoc_t const & sample();
    // Documents are not ordered: undetermined for any two.
    static bias_t compare(htmldoc_t const &, htmldoc_t const &) noexcept { return bias_t(); }

    // What to count: one per node, the attribute slots of each node's
    // elements, the element slots of each node.
    static constexpr std::uint32_t cnt_nodes = 1;
    static constexpr std::uint32_t cnt_props = 2;
    static constexpr std::uint32_t cnt_slots = 4;
    // The deepest subtree the walks take, in levels below the element they
    // start from: as deep as browsers nest, and shallow enough for any
    // thread's stack.
    static constexpr std::uint32_t maxdepth = 512;

    // Empty, without a store; the frameset type.
    htmldoc_t() noexcept = default;
    htmldoc_t(std::uint32_t grade, std::uint32_t extent);
    htmldoc_t(std::uint32_t grade, std::uint32_t extent, htmlelem_p const & e, std::uint32_t slot);
    htmldoc_t(htmldoc_t const &) = default;
    // A copy of d's subtree at p, of d's type.
    htmldoc_t(htmldoc_t const & d, pos_t const & p);
    htmldoc_t & operator=(htmldoc_t const & o);
    ~htmldoc_t() override;

    // A new store of htmlelem_p; the type stays.
    void create(std::uint32_t grade, std::uint32_t extent) { tree_t::create(tid_htmlelem_p, grade, extent); }
    htmldtd_t getdtd() const noexcept { return dtd_; }
    // The document's type contains d; the check raises err_state.
    bool canaccept(htmldtd_t d) const;
    void chkcanaccept(htmldtd_t d) const;
    bool hastraits(htmldoc_t const & d) const noexcept { return tree_t::hastraits(d); }
    void chkhastraits(htmldoc_t const & d) const { tree_t::chkhastraits(d); }

    // ---- elements: err_position, err_index as the tree raises, err_type
    // when the tree does not hold htmlelem_p, err_nilread for an empty slot
    // ----
    htmlelem_t const & getelem(pos_t const & at, std::uint32_t slot) const;
    // The element of node n counted breadth first from at (at is 0).
    htmlelem_t const & getelemat(std::uint32_t n, pos_t const & at, std::uint32_t slot) const;

    // ---- counts by the cnt_ flags (cnt_props needs an element in every
    // slot counted) ----
    // The document (0 when empty) down to depth levels below the root; one
    // node (err_position when at is no node); a node and its siblings; a
    // node and its descendants down to depth levels; a node and at most
    // depth of its ancestors.
    std::uint32_t count(std::uint32_t what, std::uint32_t depth) const;
    std::uint32_t countent(pos_t const & at, std::uint32_t what) const;
    std::uint32_t countsib(pos_t const & at, std::uint32_t what) const;
    std::uint32_t countdesce(pos_t const & at, std::uint32_t what, std::uint32_t depth) const;
    std::uint32_t countances(pos_t const & at, std::uint32_t what, std::uint32_t depth) const;

    // ---- name paths ----
    // The names of the elements in slot from top down to node, each followed
    // by the separator of node's element's path; from the root it starts
    // with a separator. The hive and separator of node's element.
    path_t getnpath(pos_t const & top, pos_t const & node, std::uint32_t slot) const;
    // The node the path's elements name from start ("." and ".." resolved):
    // the first must be start's element's name, each further one a child's.
    // Nil when an element is not found or the path has none.
    pos_t getpnode(pos_t const & start, path_t const & path, std::uint32_t slot) const;
    // The element in slot at p takes the names above it as its path, and
    // every element below it its parent's full path.
    void repath(pos_t const & p, std::uint32_t slot);

    // ---- searches, breadth first from `from`, each node's slots from 0;
    // out unchanged and false when nothing is found ----
    // An element whose own path equals p; whose name equals name; equal to e
    // (same class, name and tag).
    bool findelem(pos_t const & from, path_t const & p, poslot_t & out) const;
    bool findelem(pos_t const & from, string_t const & name, poslot_t & out) const;
    bool findelem(pos_t const & from, htmlelem_t const & e, poslot_t & out) const;

    // ---- changes; each answers the new node (or the copy's top). An
    // element is checked first: err_nilhdl for a nil handle, err_state for
    // a type the document does not accept or a place it may not stand;
    // another document is checked for its type (err_state) ----
    // A new empty root above the root.
    pos_t newroot() { return makeroot(); }
    pos_t newroot(htmlelem_p const & e, std::uint32_t slot);
    pos_t newroot(htmldoc_t const & d, pos_t const & p);
    // A new node holding e in slot above at (in its place), after or before
    // it, or as its first or last child.
    pos_t puteup(htmlelem_p const & e, pos_t const & at, std::uint32_t slot);
    pos_t putenext(htmlelem_p const & e, pos_t const & at, std::uint32_t slot);
    pos_t puteprev(htmlelem_p const & e, pos_t const & at, std::uint32_t slot);
    pos_t putedown(htmlelem_p const & e, pos_t const & at, std::uint32_t slot);
    pos_t putedownl(htmlelem_p const & e, pos_t const & at, std::uint32_t slot);
    // A copy of d's subtree at src in the same five places.
    pos_t putdup(htmldoc_t const & d, pos_t const & src, pos_t const & at);
    pos_t putdnext(htmldoc_t const & d, pos_t const & src, pos_t const & at);
    pos_t putdprev(htmldoc_t const & d, pos_t const & src, pos_t const & at);
    pos_t putddown(htmldoc_t const & d, pos_t const & src, pos_t const & at);
    pos_t putddownl(htmldoc_t const & d, pos_t const & src, pos_t const & at);
    // The handle e into slot of node at.
    void setelem(pos_t const & at, htmlelem_p const & e, std::uint32_t slot);
    // Every slot of node src of this document (unchecked) or of d into node
    // dst.
    void setnode(pos_t const & dst, pos_t const & src) { setelts(dst, src); }
    void setnode(pos_t const & dst, pos_t const & src, htmldoc_t const & d);
    // The whole of d under a new root (d's copy as this document when this
    // one is empty).
    pos_t supertree(htmldoc_t const & d);
    // A document of this type holding a copy of the subtree at p.
    htmldoc_t subtree(pos_t const & p) const { return htmldoc_t(tree_t::subtree(p), dtd_); }
    // Everything below dst becomes a copy of everything below src in d, and
    // dst's elements src's unless keep.
    void plant(pos_t const & dst, pos_t const & src, htmldoc_t const & d, bool keep);
    void delchildren(pos_t const & p) { prune(p); }
    void delsiblings(pos_t const & p) { isolate(p); }

    // ---- whole-subtree walks of the element in slot at.getslot() of node
    // at.getpos(), that slot at every level; n picks the attribute column
    // (htmlelem_t says what each does). Nil, empty or 0 for an empty
    // document ----
    virtual pospos_t analyse(poslot_t const & at, std::uint32_t n) const;
    virtual string_t textify(poslot_t const & at, std::uint32_t n) const;
    virtual ucard_t shipout(poslot_t const & at, std::uint32_t n, streak_t & s) const;

    // Not serialisable: both answer false and touch nothing.
    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    // A copy of t (err_type unless it holds htmlelem_p or has no store) of
    // type dtd.
    htmldoc_t(tree_t const & t, htmldtd_t dtd);
    void chkdocdtd(htmldoc_t const & d) const { chkcanaccept(d.getdtd()); }
    // err_nilhdl for a nil handle, then the element's type.
    void chkelemdtd(htmlelem_p const & e) const;
    htmlelem_p & getelemref(pos_t const & at, std::uint32_t slot);
    htmlelem_p & getelemrefat(std::uint32_t n, pos_t const & at, std::uint32_t slot);

private:
    void chkelems() const { chkhastype(tid_htmlelem_p); }
    // The element in slot of node at; null for a nil position or an empty
    // slot.
    htmlelem_t const * elemat(pos_t const & at, std::uint32_t slot) const;
    // err_state unless child may stand inside parent; nothing when either is
    // null or the parent's tag is 0.
    static void chkholds(htmlelem_t const * parent, htmlelem_t const * child);
    // An element that goes into slot at node `at` (taking its place when
    // above): it may stand inside the parent there, and the children it
    // gets inside it.
    void chkplace(htmlelem_t const & e, pos_t const & parent, pos_t const & child, std::uint32_t slot) const;
    // The same for every slot of d's node src.
    void chkplace(htmldoc_t const & d, pos_t const & src, pos_t const & parent, pos_t const & child) const;
    // The nodes below at (at first) breadth first down to depth levels.
    std::vector<pos_t> walk(pos_t const & at, std::uint32_t depth) const;

    htmldtd_t dtd_ = htd_frameset;
};

}  // namespace kvn
