// MIME parts and the tree of a multipart body: the boundary of a content
// type, the parse of a body level by level into one store the parts share,
// the header map of a part, the searches, and the counts.
#include <string>
#include <vector>

#include "adt/files/adttrm.h"
#include "adt/text/adtpthtre.h"
#include "adt/types/adterr.h"
#include "net/netmim.h"
#include "net/netweb.h"
#include "net/netwebkit.h"

namespace kvn {

namespace {

using webtext::bytestext;
using webtext::lit;
using webtext::lowered;
using webtext::textbytes;
using webtext::trimmed;

constexpr std::size_t npos = std::string::npos;
// The window of a part's cursor onto the store.
constexpr std::uint32_t window = 16384;
// The bytes one read of the input takes.
constexpr std::uint32_t block = 65536;

// The size is tested first, so a text shorter than the prefix does not match; an empty prefix
// matches any text.
bool beginswith(std::string const & s, std::string const & prefix) noexcept {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// A header value split into its first word and its parameters; quoted
// values lose their quotes and escapes, parameter names are lower-cased.
struct hdrvalue_t {
    std::string first;
    std::vector<std::pair<std::string, std::string>> params;

    explicit hdrvalue_t(std::string const & text) {
        std::size_t i = 0;
        // Reads from i up to the next ";" or, on request, the next "=", and leaves i on that
        // character. Separators inside quotes do not count, so name="a;b" gives the value a;b, and
        // a quote left open runs to the end of the text.
        auto piece = [&](bool stopateq) {
            std::string out;
            while (i < text.size() && text[i] != ';' && !(stopateq && text[i] == '=')) {
                if (text[i] == '"') {
                    for (++i; i < text.size() && text[i] != '"'; ++i) {
                        // A backslash inside quotes is dropped and the character after it is taken
                        // as it is, so an escaped quote does not end the value.
                        if (text[i] == '\\' && i + 1 < text.size()) ++i;
                        out += text[i];
                    }
                    if (i < text.size()) ++i;
                    continue;
                }
                out += text[i++];
            }
            return trimmed(out, " \t\r\n");
        };
        first = lowered(piece(false));
        // Each piece of a value stops at a ";" or at the end, so i stands on a ";" whenever this
        // loop is entered.
        while (i < text.size()) {
            ++i;  // the ";"
            std::string const name = lowered(piece(true));
            std::string value;
            if (i < text.size() && text[i] == '=') {
                ++i;
                // Here "=" does not stop the piece, so a=b=c gives the name a and the value b=c.
                value = piece(false);
            }
            // An empty name, as from a doubled or trailing ";", is dropped. A name without "=" is
            // kept with an empty value.
            if (!name.empty()) params.emplace_back(name, value);
        }
    }

    // The name must come in lower case, as the stored ones are. Of two parameters with the same
    // name the first is found.
    std::string const * param(std::string const & name) const {
        for (auto const & p : params)
            if (p.first == name) return &p.second;
        return nullptr;
    }

    // Whether this value has want's first word and every one of its
    // parameters with the same value.
    bool covers(hdrvalue_t const & want) const {
        // Parameters that want does not mention are ignored, and their order does not matter.
        // Values are compared with their case.
        if (first != want.first) return false;
        for (auto const & p : want.params) {
            std::string const * mine = param(p.first);
            if (mine == nullptr || *mine != p.second) return false;
        }
        return true;
    }
};

}  // namespace

// The parse in hand: the input read in pieces, the store the parts share,
// the boundary lines in force (innermost last), and the boundary line that
// ended the last part.
struct mimectx_t {
    mimectx_t(streak_t & in, std::uint32_t hdrbytes, std::uint32_t outside)
        : input(in), hdrbytes(hdrbytes), outside(outside) {}

    streak_t & input;
    std::uint32_t const hdrbytes;
    std::uint32_t const outside;
    streak_t store{window};
    // The bytes written so far, which is the offset where the next piece will stand; the parts
    // take their header and body positions from it.
    ucard_t storeend = 0;
    std::vector<std::string> boundaries;
    // The index in boundaries of the line last matched. A boundary's index is its level, so
    // comparing it with a level tells which multipart the line belongs to.
    std::size_t matched = 0;
    std::string line;
    // The slot of the part being parsed. The tree sets it before it calls the part, and a nested
    // level reads its owner from it.
    poslot_t where;
    std::string ctype;

    // What came from the input and is not yet handed out.
    std::string held;
    // Bytes of held before this offset have been handed out already.
    std::size_t at = 0;
    bool exhausted = false;
    bool failed = false;
    bool linestart = true;
    // How the last piece put in the store ended.
    bool lastlf = false;
    bool lastcrlf = false;

    // The next piece of the input: a line up to and including its LF, or
    // the bytes of a longer line up to the length of a block; atstart tells
    // whether the piece begins a line. False at the end of the input.
    bool next(std::string & piece, bool & atstart) {
        for (;;) {
            std::size_t const lf = held.find('\n', at);
            std::size_t const have = held.size() - at;
            if (lf != npos || have >= block || (exhausted && have != 0)) {
                // The LF is included if it lies within a block. A line with 70000 bytes before its
                // LF comes as a piece of 65536 bytes with atstart true and one of 4465 with
                // atstart false, so a boundary is not looked for in its middle.
                std::size_t const n = lf != npos && lf - at < block ? lf + 1 - at : (have < block ? have : block);
                piece.assign(held, at, n);
                at += n;
                atstart = linestart;
                linestart = piece.back() == '\n';
                // Used bytes are dropped only after more than a block of them has gathered, which
                // spares moving the rest of the buffer for each line.
                if (at > block) {
                    held.erase(0, at);
                    at = 0;
                }
                return true;
            }
            if (exhausted) return false;
            buffer_t b;
            ucard_t count = block;
            if (!input.readbuf(b, count)) {
                // A failed read also marks the input as exhausted, so the bytes still held are
                // handed out before false is returned; failed then lets the caller tell a read
                // error from a body cut short.
                failed = true;
                exhausted = true;
                continue;
            }
            if (count == 0) {
                exhausted = true;
                continue;
            }
            held.append(static_cast<char const *>(b.gethdl()), std::size_t(count));
        }
    }

    bool append(std::string const & piece) {
        if (piece.empty()) return true;
        if (!store.roll()) return false;
        buffer_t const bytes(piece.data(), std::uint32_t(piece.size()));
        ucard_t records = piece.size();
        if (!store.writeblk(bytes, records) || records != piece.size()) return false;
        // The end moves on only after the whole piece is written, so the offsets taken from it do
        // not count a failed write.
        storeend += piece.size();
        // loadbody needs to know how the last piece ended, because the line end before a boundary
        // is not part of the body.
        lastlf = piece.back() == '\n';
        lastcrlf = lastlf && piece.size() >= 2 && piece[piece.size() - 2] == '\r';
        return true;
    }
};

// ---- the part --------------------------------------------------------------------------

string_t mimepart_t::gethdrname(mimehdr_t id) {
    // The ids run from 1 to mhd_last. The table below is indexed by the id, so its order must
    // match the ids, and its empty first entry only fills place 0.
    if (id == 0 || id > mhd_last) KVN_RAISE(err_range);
    static string_t const names[] = {
        lit(""),
        lit("content-id"),
        lit("content-description"),
        lit("mime-version"),
        lit("content-type"),
        lit("content-disposition"),
        lit("content-transfer-encoding"),
    };
    return names[id];
}

mimepart_t const & mimepart_t::sample() {
    static mimepart_t const s;
    return s;
}

mimepart_t::mimepart_t() : streak_t(window) {}

// The fields are listed by hand here and again in the assignment, so a new field has to be added
// to both or copies will lose it.
mimepart_t::mimepart_t(mimepart_t const & other)
    : streak_t(other),
      headers_(other.headers_),
      flags_(other.flags_),
      prolog_(other.prolog_),
      epilog_(other.epilog_),
      hdrpos_(other.hdrpos_),
      bodypos_(other.bodypos_),
      bodyend_(other.bodyend_) {}

mimepart_t & mimepart_t::operator=(mimepart_t const & other) {
    if (this == &other) return *this;
    streak_t::operator=(other);
    headers_ = other.headers_;
    flags_ = other.flags_;
    prolog_ = other.prolog_;
    epilog_ = other.epilog_;
    hdrpos_ = other.hdrpos_;
    bodypos_ = other.bodypos_;
    bodyend_ = other.bodyend_;
    return *this;
}

mimepart_t::~mimepart_t() = default;

map_t & mimepart_t::gethdrs() {
    // The map is made at the first write; the readers test hasdata instead and treat a missing map
    // as one without headers.
    if (!headers_.hasdata()) headers_.createmap(sod_increasing, seq_newestlast, 0);
    return headers_;
}

void mimepart_t::destroy() noexcept { headers_.purgemap(); }

std::uint32_t mimepart_t::gethdrcount() const {
    if (!headers_.hasdata()) return 0;
    std::uint32_t n = 0;
    union_t key, value, last;
    pospos_t cursor = headers_.movefirst(key, value);
    while (cursor.isnotnil()) {
        // Lines with the same name are separate entries that stand next to each other in the
        // sorted map, so comparing with the previous key counts names, not lines. Two content-type
        // entries and one content-id give 2.
        if (n == 0 ||
            !(static_cast<string_t const &>(key.getvalue()) == static_cast<string_t const &>(last.getvalue())))
            ++n;
        last = key;
        if (!headers_.movenext(cursor, key, value)) break;
    }
    return n;
}

string_t mimepart_t::gethdrvalue(string_t const & name) const {
    string_t out;
    if (!headers_.hasdata()) return out;
    union_t value;
    pospos_t cursor = headers_.findfirst(rvalue_t(name), value);
    while (cursor.isnotnil()) {
        // Joins the values of all entries under the name in map order, which puts a folded header
        // together again. A repeated header is joined the same way, and a missing one gives an
        // empty text.
        if (value.gettypeid() == tid_string) out += static_cast<string_t const &>(value.getvalue());
        if (!headers_.findnext(cursor, value)) break;
    }
    return out;
}

bool mimepart_t::inserthdr(string_t const & name, string_t const & value, bool flag) {
    return gethdrs().insert(rvalue_t(name), rvalue_t(value), flag);
}

bool mimepart_t::removehdr(mimehdr_t id) {
    string_t const name = gethdrname(id);
    return headers_.hasdata() && headers_.findkey(rvalue_t(name)) && headers_.removekey(rvalue_t(name));
}

void mimepart_t::removehdrs() {
    // The order given here must match the one in gethdrs, as counting and writing rely on equal
    // names standing together.
    if (headers_.hasdata()) headers_.recreatemap(sod_increasing, seq_newestlast, 0);
}

string_t mimepart_t::gethdrparam(string_t const & header, string_t const & param) const {
    // The parameter's name is lower-cased because hdrvalue_t stores names that way. A missing
    // parameter and an empty one both give an empty text.
    hdrvalue_t const v(textbytes(gethdrvalue(header)));
    std::string const * p = v.param(lowered(textbytes(param)));
    return p == nullptr ? string_t() : bytestext(*p);
}

bool mimepart_t::seektohdrs() { return isopened() && fseek(hdrpos_); }

bool mimepart_t::seektobody() { return isopened() && fseek(bodypos_); }

bool mimepart_t::readbody(std::string & body) {
    body.clear();
    if (!seektobody()) return false;
    ucard_t const size = getbodysize();
    if (size == 0) return true;
    buffer_t b;
    ucard_t records = size;
    if (!readblk(b, records) || records != size) return false;
    body.assign(static_cast<char const *>(b.gethdl()), std::size_t(size));
    // The cursor goes back to the start of the body, so a later read begins there. If that fails
    // the result is false, although body is filled.
    return seektobody();
}

ucard_t mimepart_t::dumpbody(streak_t & to) {
    std::string body;
    // All bits set stands for a failure, because 0 is the proper result for an empty body.
    if (!readbody(body)) return ~ucard_t(0);
    if (body.empty()) return 0;
    buffer_t const bytes(body.data(), std::uint32_t(body.size()));
    ucard_t records = body.size();
    if (!to.writeblk(bytes, records)) return ~ucard_t(0);
    return records;
}

// No blank is put after the colon: a parsed value still has the one it came with, and a value set
// by hand must bring its own if it wants one.
std::uint32_t mimepart_t::writeheader(string_t const & name, string_t const & value) {
    string_t line = name;
    line += lit(":");
    line += value;
    line += lit("\r\n");
    return std::uint32_t(writestr(line, line.getlength()));
}

bool mimepart_t::writeheaders(bool noblank) {
    if (headers_.hasdata()) {
        union_t key, value;
        string_t name, joined;
        bool any = false;
        pospos_t cursor = headers_.movefirst(key, value);
        while (cursor.isnotnil()) {
            string_t const & k = static_cast<string_t const &>(key.getvalue());
            // A change of key means that all lines of the previous name are gathered, so they go
            // out as one unfolded line. The last name has no following key and is written after
            // the loop.
            if (any && !(k == name)) {
                writeheader(name, joined);
                joined = string_t();
            }
            name = k;
            any = true;
            if (value.gettypeid() == tid_string) joined += static_cast<string_t const &>(value.getvalue());
            if (!headers_.movenext(cursor, key, value)) break;
        }
        if (any) writeheader(name, joined);
    }
    if (!noblank) writestr(lit("\r\n"), 2);
    return true;
}

bool mimepart_t::writetext(mimetext_t const & text) {
    string_t const out = text.getencoded();
    writestr(out, out.getlength());
    return true;
}

bool mimepart_t::makestore() {
    // The old stream is closed and the delete flag set before the file exists, so until its name
    // is removed below, a failure still leaves a file marked for deletion.
    if (!close() || !setioflags(iof_trash, true) || !createtempfile()) return false;
    // The file is private to the user and its name goes at once, so no
    // upload outlives the parts.
    terminal_t * t = getterminal(true);
    if (t == nullptr || !t->trash()) {
        closetrash();
        return false;
    }
    // The name is already gone, so the file no longer has to be deleted when it is closed.
    dosetflags(iof_trash, false);
    return setfinger(finger_t(window, true, true));
}

bool mimepart_t::findbdry(std::string const & piece, mimectx_t & ctx) {
    // Searches from the innermost level outwards. With --ab outside and --abc inside, the line
    // --abc begins with both and must go to the inner one. A closing line matches too, as it
    // begins with its boundary; the tree tells them apart by the line kept here.
    for (std::size_t i = ctx.boundaries.size(); i-- > 0;) {
        if (beginswith(piece, ctx.boundaries[i])) {
            ctx.line = piece;
            ctx.matched = i;
            return true;
        }
    }
    return false;
}

bool mimepart_t::fileheader(std::string const & line, std::string & lastname) {
    std::string name, value;
    // The line must not be empty, which parsehdrs makes sure of. A leading blank marks a
    // continuation: it is filed under the last name with its blank, so that joining the values
    // keeps the words apart.
    if (line[0] == '\t' || line[0] == ' ') {
        name = lastname;
        value = line;
    } else {
        std::size_t const colon = line.find(':');
        // Content-Type: text/plain is filed as content-type with the value " text/plain". A line
        // without a colon becomes a name with an empty value.
        name = lowered(line.substr(0, colon));
        if (colon != npos) value = line.substr(colon + 1);
        lastname = name;
    }
    return inserthdr(bytestext(name), bytestext(value), false);
}

bool mimepart_t::parse(mimectx_t & ctx, mime_t & tree) {
    // The part reads the store through a cursor of its own.
    streak_t::operator=(ctx.store);
    hdrpos_ = bodypos_ = bodyend_ = ctx.storeend;
    return parsehdrs(ctx, tree);
}

bool mimepart_t::parsehdrs(mimectx_t & ctx, mime_t & tree) {
    // The part counts as bad until its headers and body are read to the end, so each early return
    // below leaves the flag set.
    setflags(flag_bad, true);
    destroy();
    std::string piece, lastname;
    bool atstart = true;
    std::size_t bytes = 0;
    for (;;) {
        if (!ctx.next(piece, atstart)) {
            destroy();
            return tree.fail(ctx.failed ? mft_input : mft_truncated);
        }
        // A boundary line before the blank line ends a part that has headers but no body. The line
        // is not stored, and the headers read so far are kept.
        if (atstart && findbdry(piece, ctx)) {
            bodypos_ = bodyend_ = ctx.storeend;
            setflags(flag_bad, false);
            setflags(flag_bodyless, true);
            return true;
        }
        bytes += piece.size();
        // A header line ends within the bound, and so does the block.
        if (bytes > ctx.hdrbytes || piece.back() != '\n') {
            destroy();
            return tree.fail(mft_headers);
        }
        if (!ctx.append(piece)) {
            destroy();
            return tree.fail(mft_storage);
        }
        // Only line ends are trimmed, so a line made of blanks does not end the headers. The empty
        // line is stored before loadbody is called, which puts the start of the body just after
        // it.
        std::string const text = trimmed(piece, "\r\n");
        if (text.empty()) {
            if (!loadbody(ctx, tree)) return false;
            setflags(flag_bad, false);
            return true;
        }
        if (!fileheader(text, lastname)) {
            destroy();
            return tree.fail(mft_storage);
        }
    }
}

bool mimepart_t::loadbody(mimectx_t & ctx, mime_t & tree) {
    bodypos_ = bodyend_ = ctx.storeend;
    // The value keeps the blank after the colon; the type is read without it.
    std::string const ctype = trimmed(textbytes(gethdrvalue(mhd_contenttype)), " \t");
    string_t const boundary = mime_t::parse(bytestext(ctype));
    if (!boundary.isempty()) {
        // The outermost boundary is already in the list, so a limit of 1 allows one multipart
        // inside the outer one, and a limit of 0 allows none.
        if (ctx.boundaries.size() > tree.maxdepth_) return tree.fail(mft_depth);
        // Stored with the leading dashes, as the boundary stands at the start of a line.
        ctx.boundaries.push_back("--" + textbytes(boundary));
        ctx.ctype = ctype;
        setflags(flag_bodyless, true);
        // The new boundary's index is the level to parse. The content goes to child nodes, so this
        // part keeps an empty body of its own.
        return tree.parse(ctx, std::uint32_t(ctx.boundaries.size() - 1));
    }
    std::string piece;
    bool atstart = true;
    while (ctx.next(piece, atstart)) {
        if (atstart && findbdry(piece, ctx)) {
            // The line end before a boundary line belongs to it: CR LF, or
            // a bare LF.
            ucard_t const cut = ctx.lastcrlf ? 2 : ctx.lastlf ? 1 : 0;
            // A body abc with CR LF stored from offset 100 has its end at 105, and cutting 2 gives
            // 103. If the boundary follows the blank line at once, the cut would reach back into
            // the headers, so the end is held at the start of the body.
            bodyend_ = ctx.storeend - cut < bodypos_ ? bodypos_ : ctx.storeend - cut;
            setflags(flag_bodyless, bodyend_ == bodypos_);
            return true;
        }
        if (!ctx.append(piece)) return tree.fail(mft_storage);
    }
    // The input ended without a boundary line. The end is still set, so the bytes read so far can
    // be reached although the parse fails.
    bodyend_ = ctx.storeend;
    return tree.fail(ctx.failed ? mft_input : mft_truncated);
}

// ---- the tree --------------------------------------------------------------------------

mime_t const & mime_t::sample() {
    static mime_t const s;
    return s;
}

mime_t::mime_t(std::uint32_t grade, std::uint32_t extent) { create(grade, extent); }

mime_t::mime_t(std::uint32_t grade, std::uint32_t extent, mimepart_p const & part, std::uint32_t slot) {
    create(grade, extent);
    newroot(part, slot);
}

mime_t::mime_t(mime_t const & other, pos_t const & node) : tree_t(other, node) {}

mime_t::~mime_t() = default;

// To be set before a parse: the limits for headers and for text outside the parts are copied into
// the context when it starts.
void mime_t::setbounds(std::uint32_t maxparts, std::uint32_t maxdepth, std::uint32_t hdrbytes, std::uint32_t outside) {
    maxparts_ = maxparts;
    maxdepth_ = maxdepth;
    hdrbytes_ = hdrbytes;
    outside_ = outside;
}

mimepart_p mime_t::makepart() { return mimepart_p(mimepart_t(), false); }

mimepart_p & mime_t::getpartref(pos_t const & node, std::uint32_t slot) {
    mimepart_p & h = geteltref(node, slot);
    return h;
}

mimepart_t mime_t::getpart(pos_t const & node, std::uint32_t slot) const {
    rvalue_t const v = getelt(node, slot);
    // Raises if the slot holds something other than a part, so the path functions raise too when
    // they meet such a node.
    if (v.gettypeid() != tid_mimepart_p) KVN_RAISE(err_type);
    mimepart_p const & h = (v.operator mimepart_p const &());
    return h.getobj();
}

void mime_t::setpart(pos_t const & node, mimepart_p const & part, std::uint32_t slot) {
    setelt(node, rvalue_t(part), slot);
}

// An empty result means that the type is not a multipart or has no boundary; callers take both as
// nothing to split. For multipart/form-data; boundary="xy" the piece after the ";" loses its outer
// quote, and the value is trimmed again to give xy.
string_t mime_t::parse(string_t const & contenttype) {
    std::string const value = textbytes(contenttype);
    if (!beginswith(value, "multipart/")) return string_t();
    std::size_t from = value.find(';');
    while (from != npos) {
        std::size_t const end = value.find(';', from + 1);
        std::string const piece = trimmed(value.substr(from + 1, end == npos ? npos : end - from - 1), " \t\"");
        std::size_t const eq = piece.find('=');
        if (eq != npos && lowered(piece.substr(0, eq)) == "boundary")
            return bytestext(trimmed(piece.substr(eq + 1), " \t\""));
        from = end;
    }
    return string_t();
}

bool mime_t::parse(string_t const & contenttype, streak_t & input) {
    fault_ = mft_none;
    string_t const boundary = parse(contenttype);
    if (boundary.isempty()) return fail(mft_notmultipart);
    create(1, 25);
    // Counts the parts found between boundaries; the root that owns the store is not among them.
    parts_ = 0;
    mimectx_t ctx(input, hdrbytes_, outside_);
    mimepart_p root = makerootpart();
    if (root.isnil() || !root->makestore()) return fail(mft_storage);
    ctx.store = root.getobj();
    pos_t const top = newroot(root, 0);
    // Gives up the local handle, so from here on the root is reached through its node in the tree.
    root.deinit();
    ctx.boundaries.push_back("--" + textbytes(boundary));
    ctx.where = poslot_t(top, 0);
    ctx.ctype = textbytes(contenttype);
    bool const ok = parse(ctx, 0);
    // Done after a failure as well, so the parts read before it can still be used.
    settle(ctx);
    return ok;
}

// Runs through three states: text before the first boundary, parts while pending is set, and text
// after the closing line. The caller must have pushed this level's boundary and set where to the
// owning part.
bool mime_t::parse(mimectx_t & ctx, std::uint32_t level) {
    pos_t const parent = ctx.where.getpos();
    std::uint32_t const slot = ctx.where.getslot();
    mimepart_p & owner = getpartref(parent, slot);
    if (owner.isnil()) return fail(mft_storage);
    // A copy, because nested levels push onto the list and may move its strings.
    std::string const b = ctx.boundaries[level];
    std::string const c = b + "--";
    std::string preamble, epilogue;
    bool started = false, pending = false;
    // Each way out after this point goes through here: it removes this level's boundary and any
    // deeper one and sets where back to the owner. The outer texts are stored only on success, and
    // the last matched line is left for the enclosing level.
    auto finish = [&](bool ok) {
        if (ok) {
            mimepart_p & p = getpartref(parent, slot);
            p->setprolog(bytestext(preamble));
            p->setepilog(bytestext(epilogue));
        }
        ctx.boundaries.resize(level);
        ctx.where = poslot_t(parent, slot);
        return ok;
    };
    std::string piece;
    bool atstart = true;
    for (;;) {
        if (!pending) {
            // The end of the input is a success here, since it may follow the closing line
            // directly; it is also one if no boundary line came at all.
            if (!ctx.next(piece, atstart)) return finish(!ctx.failed || fail(mft_input));
            if (!started) {
                if (atstart && beginswith(piece, b)) {
                    started = pending = true;
                    continue;
                }
                if (preamble.size() + piece.size() > ctx.outside) return finish(fail(mft_outside));
                preamble += piece;
                continue;
            }
            // After the closing line: a line that opens an enclosing
            // boundary ends a nested level's epilogue.
            if (atstart && level > 0) {
                for (std::size_t i = level; i-- > 0;) {
                    if (beginswith(piece, ctx.boundaries[i])) {
                        ctx.line = piece;
                        ctx.matched = i;
                        return finish(true);
                    }
                }
            }
            if (epilogue.size() + piece.size() > ctx.outside) return finish(fail(mft_outside));
            epilogue += piece;
            continue;
        }
        // Tested when a boundary has announced another part, so with a limit of 2 the third part
        // fails the parse.
        if (parts_ >= maxparts_) return finish(fail(mft_parts));
        mimepart_p part = makepart();
        if (part.isnil()) return finish(fail(mft_storage));
        ++parts_;
        pos_t const node = putedownl(part, parent, slot);
        part.deinit();
        ctx.where = poslot_t(node, slot);
        // The part reads on until a boundary line and leaves that line and its level in the
        // context, which decides below how to go on.
        if (!getpartref(node, slot)->parse(ctx, *this)) return finish(false);
        ctx.where = poslot_t(parent, slot);
        if (ctx.matched < level) {
            // The line opens an enclosing level: this one ends unclosed.
            return finish(true);
        }
        // With the boundary --x, a line --x leaves pending set and the loop makes the next part,
        // while --x-- clears it and what follows is gathered as the epilogue.
        if (ctx.matched == level && beginswith(ctx.line, c)) pending = false;
        started = true;
    }
}

void mime_t::settle(mimectx_t & ctx) {
    // The parts read through cursors of their own, so bytes still waiting in the store's window
    // have to be written out before they can see them.
    ctx.store.flush(false);
    if (isempty()) return;
    std::vector<pos_t> queue{getroot()};
    // Walks the tree by level. The queue grows during the loop, so it is indexed; a push may
    // invalidate iterators.
    for (std::size_t i = 0; i < queue.size(); ++i) {
        for (std::uint32_t s = 0; s < getgrade(); ++s) {
            rvalue_t const v = getelt(queue[i], s);
            if (v.gettypeid() != tid_mimepart_p) continue;
            mimepart_p & h = getpartref(queue[i], s);
            if (h.isnil()) continue;
            mimepart_t & p = h.getobjref();
            if (p.isopened()) {
                p.setfinger(finger_t(window, true, true));
                // Leaves each part's cursor at its body, so a reader can begin without seeking.
                p.fseek(p.bodypos_);
            }
        }
        for (pos_t c = down(queue[i]); c.isnotnil(); c = next(c)) queue.push_back(c);
    }
}

// ---- searches ----------------------------------------------------------------------------

template <class F>
bool mime_t::search(pos_t const & node, F && match, poslot_t & found) const {
    // Tries the node itself and then its descendants level by level, so of several matches the one
    // nearest to the node wins. Found is left as it was when nothing matches.
    if (node.isnil()) return false;
    std::vector<pos_t> queue{node};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        for (std::uint32_t s = 0; s < getgrade(); ++s) {
            rvalue_t const v = getelt(queue[i], s);
            if (v.gettypeid() != tid_mimepart_p) continue;
            mimepart_p const & h = (v.operator mimepart_p const &());
            mimepart_t const * p = h.getobjhdl(true);
            if (p != nullptr && match(*p)) {
                found = poslot_t(queue[i], s);
                return true;
            }
        }
        for (pos_t c = down(queue[i]); c.isnotnil(); c = next(c)) queue.push_back(c);
    }
    return false;
}

bool mime_t::findpart(pos_t const & node, mimepart_p const & part, poslot_t & found) const {
    return findelt(node, rvalue_t(part), found);
}

bool mime_t::findpart(pos_t const & node, string_t const & id, poslot_t & found) const {
    // The id is compared as getid returns it; no blanks are trimmed here, unlike in the path
    // functions.
    return search(
        node, [&](mimepart_t const & p) { return p.getid() == id; }, found);
}

bool mime_t::findpart(pos_t const & node, string_t const & header, string_t const & text, poslot_t & found) const {
    // Parsed once for the whole search. The text form-data; name=f finds a part whose value also
    // has a filename, since covers looks only at the parameters asked for.
    hdrvalue_t const want(textbytes(text));
    return search(
        node, [&](mimepart_t const & p) { return hdrvalue_t(textbytes(p.gethdrvalue(header))).covers(want); }, found);
}

bool mime_t::findfield(pos_t const & node, string_t const & name, poslot_t & found) const {
    std::string const want = textbytes(name);
    return search(
        node,
        [&](mimepart_t const & p) {
            hdrvalue_t const v(textbytes(p.gethdrvalue(mhd_contentdisposition)));
            std::string const * n = v.param("name");
            // The field name is compared with its case, while form-data is matched in any case
            // because hdrvalue_t lower-cases the first word.
            return v.first == "form-data" && n != nullptr && *n == want;
        },
        found);
}

// ---- paths of content ids ---------------------------------------------------------------

namespace {

// A part as the path walks take it: its content id is its name, without
// the blanks that stand between the header's colon and the id as written.
struct idname_t {
    explicit idname_t(string_t const & text) : id(bytestext(trimmed(textbytes(text), " \t"))) {}
    string_t id;
    string_t const & getname() const noexcept { return id; }
    string_t const & getsep() const noexcept { return path_t::getstdsep(); }
    string_t gethive() const { return string_t(); }
};

}  // namespace

path_t mime_t::getnpath(pos_t const & base, pos_t const & node, std::uint32_t slot) const {
    // Names each node by the trimmed content id of the part in the given slot; getpnode uses the
    // same naming, so that a path made here can be followed back.
    return treepath::pathof(*this, base, node, [&](pos_t const & n) { return idname_t(getpart(n, slot).getid()); });
}

pos_t mime_t::getpnode(pos_t const & base, path_t const & path, std::uint32_t slot) const {
    return treepath::nodeof(*this, base, path, [&](pos_t const & n) { return idname_t(getpart(n, slot).getid()); });
}

// ---- counts ------------------------------------------------------------------------------

std::uint32_t mime_t::countent(pos_t const & node, std::uint32_t flags) const {
    if (node.isnil()) return 0;
    std::uint32_t n = 0;
    // The flags add up. A node with one slot whose part has three header names gives 1 + 1 + 3 = 5
    // with all three set; slots count whether filled or not.
    if (flags & cnt_nodes) ++n;
    if (flags & cnt_slots) n += getgrade();
    if (flags & cnt_headers) {
        for (std::uint32_t s = 0; s < getgrade(); ++s) {
            rvalue_t const v = getelt(node, s);
            if (v.gettypeid() != tid_mimepart_p) continue;
            mimepart_t const * p = (v.operator mimepart_p const &()).getobjhdl(true);
            if (p != nullptr) n += p->gethdrcount();
        }
    }
    return n;
}

std::uint32_t mime_t::countsib(pos_t const & node, std::uint32_t flags) const {
    if (node.isnil()) return 0;
    std::uint32_t n = 0;
    pos_t const parent = up(node);
    // A root has no parent whose children could be walked, so it is counted alone. Otherwise the
    // node itself is among the siblings counted.
    if (parent.isnil()) return countent(node, flags);
    for (pos_t c = down(parent); c.isnotnil(); c = next(c)) n += countent(c, flags);
    return n;
}

std::uint32_t mime_t::countdesce(pos_t const & node, std::uint32_t flags, std::uint32_t depth) const {
    if (node.isnil()) return 0;
    std::uint32_t n = 0;
    std::vector<std::pair<pos_t, std::uint32_t>> queue{{node, 0}};
    for (std::size_t i = 0; i < queue.size(); ++i) {
        n += countent(queue[i].first, flags);
        // The node has depth 0 and is counted too, so a limit of 0 gives the node alone and 1 adds
        // its children.
        if (depth != nolimit && queue[i].second >= depth) continue;
        for (pos_t c = down(queue[i].first); c.isnotnil(); c = next(c)) queue.emplace_back(c, queue[i].second + 1);
    }
    return n;
}

std::uint32_t mime_t::countances(pos_t const & node, std::uint32_t flags, std::uint32_t depth) const {
    std::uint32_t n = 0, level = 0;
    // The node itself is level 0, so a limit of 1 counts it and its parent. A nil node ends the
    // loop at once and gives 0.
    for (pos_t p = node; p.isnotnil(); p = up(p), ++level) {
        n += countent(p, flags);
        if (depth != nolimit && level >= depth) break;
    }
    return n;
}

// ---- the HTTP message's form upload ----------------------------------------------------------

bool webmsg_t::parsebody(mime_t & tree) {
    if (isbad()) return false;
    // The message is its own input, and the tree pulls the body from it piece by piece. If its
    // type is not a multipart with a boundary, the tree records mft_notmultipart before reading
    // anything.
    return tree.parse(gethdrvalue(whd_contenttype), *this);
}

}  // namespace kvn
