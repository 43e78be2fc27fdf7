// MIME: texts in the transfer encodings quoted-printable and base64
// (mimetext_t), one part of a multipart body with its headers and its bytes
// (mimepart_t), and the tree of the parts of a multipart body (mime_t), which
// the HTTP message fills from a form upload and the mail message from a mail
// body.
//
// A parse reads its input in pieces and holds little in memory: every part's
// header lines and body go to one private temporary file that the parts of
// the parse share, each part knowing where its header block and body lie in
// it. What a parse takes is bounded: parts, nesting depth, the header block
// of a part, the preamble and the epilogue.
#pragma once

#include <string>
#include <vector>

#include "adt/containers/adtmap.h"
#include "adt/containers/adtpos.h"
#include "adt/containers/adttre.h"
#include "adt/files/adtstm.h"
#include "adt/text/adtpth.h"
#include "adt/types/adtstr.h"

namespace kvn {

// ---- encoded text ----------------------------------------------------------------------

// The content-transfer-encodings. 0 to 3 leave the octets as they are.
enum mimencod_t : std::uint32_t {
    mec_7bit = 0,
    mec_8bit = 1,
    mec_binary = 2,
    mec_identity = 3,
    mec_quoted = 4,  // quoted-printable
    mec_base64 = 5,
    mec_last = mec_base64,
};

// A text with its transfer encoding and whether it is in plain form. The
// encoders and decoders work on the low 8 bits of each character and give
// 8-bit text; a conversion gives encoding 1 and the plain flag, so it is
// never repeated.
class KVN_API mimetext_t : public string_t {
    KVN_IDENTITY(tid_mimetext)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static mimetext_t const & sample();
    static bias_t compare(mimetext_t const & a, mimetext_t const & b) { return a.comparewith(b); }

    // Empty, plain, encoding 1.
    mimetext_t() noexcept = default;
    mimetext_t(string_t const & text, mimencod_t encoding, bool decoded)
        : string_t(text), decoded_(decoded), encoding_(encoding) {}
    mimetext_t(mimetext_t const & other) = default;
    mimetext_t & operator=(mimetext_t const & other);
    ~mimetext_t() override;

    bool isdecoded() const noexcept { return decoded_; }
    bool isencoded() const noexcept { return !decoded_; }
    mimencod_t getencoding() const noexcept { return encoding_; }
    string_t & gettext() noexcept { return *this; }
    string_t const & gettext() const noexcept { return *this; }
    std::uint32_t getcolumn() const noexcept { return column_; }

    // Only the flag changes.
    void setencoded(bool encoded) noexcept { decoded_ = !encoded; }
    void settext(string_t const & text, mimencod_t encoding, bool decoded);
    // Without convert only the number changes; with it the text becomes its
    // plain form with the new encoding, so that encode() then gives it.
    void setencoding(mimencod_t encoding, bool convert);
    void reset() noexcept { column_ = 0; }

    // In place; nothing happens for an empty text, for encode() of an
    // encoded text and decode() of a plain one. Raise err_range (nothing
    // changed) for an encoding above 5.
    string_t & encode();
    string_t & decode();
    // The same on a copy.
    string_t getencoded() const;
    string_t getdecoded() const;

    // The encodings first, as numbers; then the texts, the other's in this
    // object's form.
    bias_t comparewith(mimetext_t const & other) const;
    bool operator==(mimetext_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(mimetext_t const & o) const { return !comparewith(o).eq(); }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

    // The conversions on 8-bit text.
    static std::string encodeqp(std::string const & in);
    static std::string decodeqp(std::string const & in);
    static std::string encodeb64(std::string const & in);
    static std::string decodeb64(std::string const & in);

protected:
    // The end mark and the pad mark of b64fetch.
    static constexpr std::uint32_t b64end = 0x100;
    static constexpr std::uint32_t b64pad = 0x40;
    // The next symbol from pos on: a 6-bit value, b64pad for "=", b64end
    // at the end; every other character is passed over.
    static std::uint32_t b64fetch(char const * data, std::size_t length, std::size_t & pos) noexcept;

private:
    // Puts the result of a conversion in place.
    string_t & converted(std::string const & result);

    bool decoded_ = true;
    std::uint32_t column_ = 0;
    mimencod_t encoding_ = mec_8bit;
};

// ---- the part --------------------------------------------------------------------------

// The header ids of MIME parts.
enum mimehdr_t : std::uint32_t {
    mhd_contentid = 1,
    mhd_contentdescription = 2,
    mhd_mimeversion = 3,
    mhd_contenttype = 4,
    mhd_contentdisposition = 5,
    mhd_contenttransferencoding = 6,
    mhd_last = mhd_contenttransferencoding,
};

// Why the last parse of a tree failed.
enum mimefault_t : std::uint32_t {
    mft_none = 0,
    mft_notmultipart = 1,  // the content type is no multipart type with a boundary
    mft_storage = 2,       // the temporary file could not be made or written
    mft_truncated = 3,     // the input ended inside a part's headers or body
    mft_headers = 4,       // a part's header block passed its bound
    mft_parts = 5,         // more parts than the bound
    mft_depth = 6,         // multipart bodies nested deeper than the bound
    mft_outside = 7,       // the preamble or the epilogue passed its bound
    mft_input = 8,         // the input could not be read
};

class mime_t;
struct mimectx_t;

// One part: its headers by lower-case name (every value of a name kept, in
// the order read), and its bytes in the store shared by the parts of its
// parse: the raw header lines, the empty line and the body. After a parse
// the part's cursor stands at the start of its body; the body ends at
// getbodyend(), not at the end of the file, which holds the other parts too.
class KVN_API mimepart_t : public streak_t {
    KVN_IDENTITY(tid_mimepart)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return true; }
    static constexpr bool serializable() noexcept { return false; }
    static mimepart_t const & sample();
    static bias_t compare(mimepart_t const & a, mimepart_t const & b) { return a.comparewith(b); }

    static constexpr std::uint32_t flag_bodyless = 1;
    static constexpr std::uint32_t flag_bad = 2;

    mimepart_t();
    // The store is shared, the cursor is the part's own.
    mimepart_t(mimepart_t const & other);
    mimepart_t & operator=(mimepart_t const & other);
    ~mimepart_t() override;

    // By content id, as strings.
    bias_t comparewith(mimepart_t const & other) const { return getid().comparewith(other.getid()); }
    bool operator==(mimepart_t const & o) const { return comparewith(o).eq(); }
    bool operator!=(mimepart_t const & o) const { return !comparewith(o).eq(); }

    // "content-id" .. "content-transfer-encoding"; err_range for another id.
    static string_t gethdrname(mimehdr_t id);

    using filer_t::getflags;
    bool isbad() const noexcept { return (flags_ & flag_bad) != 0; }
    // No body octet: the header block ended at a boundary line or the body
    // is empty.
    bool isbodyless() const noexcept { return (flags_ & flag_bodyless) != 0; }

    string_t getid() const { return gethdrvalue(mhd_contentid); }
    // The number of distinct header names.
    std::uint32_t gethdrcount() const;
    // Every value of the name joined in the order stored, nothing between;
    // empty when absent. The name is looked up as given.
    string_t gethdrvalue(mimehdr_t id) const { return gethdrvalue(gethdrname(id)); }
    string_t gethdrvalue(string_t const & name) const;
    // Add a value after those of the name; false when the map refuses.
    bool sethdrvalue(mimehdr_t id, string_t const & value, bool flag) { return inserthdr(gethdrname(id), value, flag); }
    bool inserthdr(string_t const & name, string_t const & value, bool flag);
    bool removehdr(mimehdr_t id);
    void removehdrs();
    // The parameter of a header value ("name" of a content-disposition,
    // "boundary" of a content-type), its quotes and escapes removed; empty
    // when absent. The parameter name is matched whole, in any case.
    string_t gethdrparam(string_t const & header, string_t const & param) const;

    string_t const & getprolog() const noexcept { return prolog_; }
    string_t const & getepilog() const noexcept { return epilog_; }
    void setprolog(string_t const & text) { prolog_ = text; }
    void setepilog(string_t const & text) { epilog_ = text; }

    // Where the part lies in its store; all three equal before a parse.
    ucard_t gethdrpos() const noexcept { return hdrpos_; }
    ucard_t getbodypos() const noexcept { return bodypos_; }
    ucard_t getbodyend() const noexcept { return bodyend_; }
    ucard_t getbodysize() const noexcept { return bodyend_ - bodypos_; }
    // The cursor at the start of the header block / of the body; false
    // without a store.
    bool seektohdrs();
    bool seektobody();
    // The whole body, from the store; false when it cannot be read whole.
    bool readbody(std::string & body);
    // The body into to at its cursor; the octets copied, all ones on failure.
    ucard_t dumpbody(streak_t & to);

    // Every header name in increasing order, ":", its joined value and CR
    // LF, then CR LF unless noblank; through the part's cursor.
    bool writeheaders(bool noblank);
    // The text's encoded form.
    bool writetext(mimetext_t const & text);

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    friend class mime_t;

    bool getflags(std::uint32_t mask) const noexcept { return (flags_ & mask) != 0; }
    void setflags(std::uint32_t mask, bool on) noexcept { flags_ = on ? (flags_ | mask) : (flags_ & ~mask); }
    std::uint32_t writeheader(string_t const & name, string_t const & value);

    // One part of a level: its header block, then its body or its nested
    // level, from the context's input into the context's store.
    virtual bool parse(mimectx_t & ctx, mime_t & tree);
    bool parsehdrs(mimectx_t & ctx, mime_t & tree);
    bool loadbody(mimectx_t & ctx, mime_t & tree);
    // Whether the piece (at a line start) begins with a boundary in force;
    // the context then holds it.
    static bool findbdry(std::string const & piece, mimectx_t & ctx);
    void destroy() noexcept;
    map_t & gethdrs();
    // A new private temporary file as the part's store.
    bool makestore();

private:
    bool fileheader(std::string const & line, std::string & lastname);

    map_t headers_;
    std::uint32_t flags_ = 0;
    string_t prolog_;
    string_t epilog_;
    ucard_t hdrpos_ = 0;
    ucard_t bodypos_ = 0;
    ucard_t bodyend_ = 0;
};

// ---- the tree --------------------------------------------------------------------------

// The parts of a multipart body: the root part holds the preamble and the
// epilogue, its children are the body parts in their order, and a part that
// is itself a multipart body has its parts as children.
class KVN_API mime_t : public tree_t {
    KVN_IDENTITY(tid_mime)

public:
    static constexpr bool memsetable() noexcept { return false; }
    static constexpr bool comparable() noexcept { return false; }
    static constexpr bool serializable() noexcept { return false; }
    static mime_t const & sample();
    static bias_t compare(mime_t const &, mime_t const &) noexcept { return bias_t(); }

    // The bounds of a parse unless others are set.
    static constexpr std::uint32_t defaultmaxparts = 1000;
    static constexpr std::uint32_t defaultmaxdepth = 8;
    static constexpr std::uint32_t defaulthdrbytes = 65536;
    static constexpr std::uint32_t defaultoutside = 65536;

    // What the counts add up.
    static constexpr std::uint32_t cnt_nodes = 1;
    static constexpr std::uint32_t cnt_headers = 2;
    static constexpr std::uint32_t cnt_slots = 4;

    mime_t() = default;
    mime_t(mime_t const & other) = default;
    mime_t(std::uint32_t grade, std::uint32_t extent);
    mime_t(std::uint32_t grade, std::uint32_t extent, mimepart_p const & part, std::uint32_t slot);
    mime_t(mime_t const & other, pos_t const & node);
    mime_t & operator=(mime_t const & other) = default;
    ~mime_t() override;

    void create(std::uint32_t grade, std::uint32_t extent) { tree_t::create(tid_mimepart_p, grade, extent); }

    // The boundary of a multipart content type; empty for another type or
    // without a boundary parameter.
    static string_t parse(string_t const & contenttype);
    // Parses a multipart body of that content type from input, read from
    // its cursor. False, getfault telling why, when the content type has no
    // boundary (the tree untouched), when the input ends inside a part, or
    // when a bound is passed; the parts read so far then stay in the tree.
    bool parse(string_t const & contenttype, streak_t & input);
    mimefault_t getfault() const noexcept { return fault_; }

    void setbounds(std::uint32_t maxparts, std::uint32_t maxdepth, std::uint32_t hdrbytes, std::uint32_t outside);
    std::uint32_t getmaxparts() const noexcept { return maxparts_; }
    std::uint32_t getmaxdepth() const noexcept { return maxdepth_; }

    // ---- the parts ----
    // A copy of the part (sharing its store); err_type when the slot holds
    // no part, err_nilread when it holds a nil handle.
    mimepart_t getpart(pos_t const & node, std::uint32_t slot) const;
    mimepart_t getpartat(std::uint32_t n, pos_t const & node, std::uint32_t slot) const {
        return getpart(getnodeat(n, node), slot);
    }
    void setpart(pos_t const & node, mimepart_p const & part, std::uint32_t slot);
    pos_t newroot(mimepart_p const & part, std::uint32_t slot) { return makeroot(rvalue_t(part), slot); }
    pos_t puteup(mimepart_p const & part, pos_t const & node, std::uint32_t slot) {
        return addvup(rvalue_t(part), node, slot);
    }
    pos_t putenext(mimepart_p const & part, pos_t const & node, std::uint32_t slot) {
        return addvnext(rvalue_t(part), node, slot);
    }
    pos_t puteprev(mimepart_p const & part, pos_t const & node, std::uint32_t slot) {
        return addvprev(rvalue_t(part), node, slot);
    }
    pos_t putedown(mimepart_p const & part, pos_t const & node, std::uint32_t slot) {
        return addvdown(rvalue_t(part), node, slot);
    }
    pos_t putedownl(mimepart_p const & part, pos_t const & node, std::uint32_t slot) {
        return addvdownl(rvalue_t(part), node, slot);
    }
    mime_t subtree(pos_t const & node) const { return mime_t(*this, node); }

    // ---- tree operations under the tree's names ----
    pos_t newroot() { return makeroot(); }
    pos_t newroot(mime_t const & other, pos_t const & node) { return makeroot(other, node); }
    pos_t putmup(mime_t const & other, pos_t const & node, pos_t const & where) { return addsup(other, node, where); }
    pos_t putmnext(mime_t const & other, pos_t const & node, pos_t const & where) {
        return addsnext(other, node, where);
    }
    pos_t putmprev(mime_t const & other, pos_t const & node, pos_t const & where) {
        return addsprev(other, node, where);
    }
    pos_t putmdown(mime_t const & other, pos_t const & node, pos_t const & where) {
        return addsdown(other, node, where);
    }
    pos_t putmdownl(mime_t const & other, pos_t const & node, pos_t const & where) {
        return addsdownl(other, node, where);
    }
    void setnode(pos_t const & dst, pos_t const & src) { setelts(dst, src); }
    void setnode(pos_t const & dst, pos_t const & src, mime_t const & other) { setelts(dst, src, other); }
    void delchildren(pos_t const & node) { prune(node); }
    void delsiblings(pos_t const & node) { isolate(node); }
    pos_t supertree(mime_t const & other) { return tree_t::supertree(other); }
    void plant(pos_t const & dst, pos_t const & src, mime_t const & other, bool keep) {
        tree_t::plant(dst, src, other, keep);
    }
    bool hastraits(mime_t const & other) const noexcept { return tree_t::hastraits(other); }
    void chkhastraits(mime_t const & other) const { tree_t::chkhastraits(other); }

    // ---- paths of content ids ----
    // The content ids of the parts in slot from base (or the root, when base
    // is no ancestor of node) down to node, each without the blanks around
    // it and followed by the standard separator; from the root it starts with a separator. err_position when
    // a node is no node of the tree, err_type / err_nilread as getpart.
    path_t getnpath(pos_t const & base, pos_t const & node, std::uint32_t slot) const;
    // The node the path's ids name from base, ids compared without the
    // blanks around them: an empty path gives base, the first id must be
    // base's part's, each further one the first child of
    // that id. Nil when an id is not found.
    pos_t getpnode(pos_t const & base, path_t const & path, std::uint32_t slot) const;

    // ---- searches, breadth-first from node, the slots of a node in order ----
    bool findpart(pos_t const & node, mimepart_p const & part, poslot_t & found) const;
    // By content id.
    bool findpart(pos_t const & node, string_t const & id, poslot_t & found) const;
    // By a header value: text is a value of the header's form ("form-data;
    // name=\"f\""); a part matches when its value has the same first word
    // (in any case) and every parameter of text with the same value, so a
    // field is found by its whole name, never by a piece of another
    // parameter such as a file name.
    bool findpart(pos_t const & node, string_t const & header, string_t const & text, poslot_t & found) const;
    bool findpart(pos_t const & node, mimehdr_t id, string_t const & text, poslot_t & found) const {
        return findpart(node, mimepart_t::gethdrname(id), text, found);
    }
    // The form field of that name (the "name" parameter of a form-data
    // content-disposition, compared whole).
    bool findfield(pos_t const & node, string_t const & name, poslot_t & found) const;

    // ---- counts ----
    std::uint32_t countent(pos_t const & node, std::uint32_t flags) const;
    std::uint32_t countsib(pos_t const & node, std::uint32_t flags) const;
    std::uint32_t countdesce(pos_t const & node, std::uint32_t flags, std::uint32_t depth) const;
    std::uint32_t countances(pos_t const & node, std::uint32_t flags, std::uint32_t depth) const;
    std::uint32_t count(std::uint32_t flags, std::uint32_t depth) const {
        return isempty() ? 0 : countdesce(getroot(), flags, depth);
    }

    bool serialize(packetbuf_t &, bool) const noexcept { return false; }
    bool deserialize(packetbuf_t const &, std::uint32_t &) noexcept { return false; }

protected:
    friend class mimepart_t;

    virtual mimepart_p makepart();
    virtual mimepart_p makerootpart() { return makepart(); }
    mimepart_p & getpartref(pos_t const & node, std::uint32_t slot);

    // One multipart level below the part at the context's place.
    bool parse(mimectx_t & ctx, std::uint32_t depth);

private:
    bool fail(mimefault_t fault) noexcept {
        if (fault_ == mft_none) fault_ = fault;
        return false;
    }
    // Every part's cursor at its body once the store is written.
    void settle(mimectx_t & ctx);
    template <class F>
    bool search(pos_t const & node, F && match, poslot_t & found) const;

    mimefault_t fault_ = mft_none;
    std::uint32_t maxparts_ = defaultmaxparts;
    std::uint32_t maxdepth_ = defaultmaxdepth;
    std::uint32_t hdrbytes_ = defaulthdrbytes;
    std::uint32_t outside_ = defaultoutside;
    std::uint32_t parts_ = 0;
};

}  // namespace kvn
