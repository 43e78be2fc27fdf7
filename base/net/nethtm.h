// The HTML 4.01 vocabulary: the three document types, the element (tag) and
// attribute identifiers with their names, the content rules of the
// elements, and the text builders of start tags, end tags and attribute
// declarations. Page handlers build their rows, cells, forms and fields with
// begin, end and decl on a default htmlinfo_t; the CGI dump builds its table
// the same way, and the HTML element model takes names and rules from here.
//
// The numbers of the three enumerations are part of the interface: other
// deliverables pass them, so the lists never change order.
#pragma once

#include "adt/types/adtstr.h"

namespace kvn {

class bitset_t;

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

}  // namespace kvn
