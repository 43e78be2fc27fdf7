// The session's files and downloads: disk files sent by the kernel from the
// file to the connection (or answered 304 when the browser holds them),
// depot documents and open files sent as attachments, their header blocks,
// and the file reply record that keeps the session from being reaped while
// a file goes out.
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>

#include "adt/containers/adttup.h"
#include "adt/files/adtdfs.h"
#include "adt/files/adtskt.h"
#include "adt/files/adtstm.h"
#include "dbalog.h"
#include "dbautl.h"
#include "net/netweb.h"
#include "rdbcli.h"
#include "sessblock.h"
#include "session.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

// A disk file of this size or more is refused, and an open file of more
// than the largest size "content-length" of a file reply carries.
constexpr std::uint64_t diskfilebound = 0xFFFFFFFFu;
constexpr std::uint64_t downloadbound = std::uint64_t(1) << 32;
// The block in which an open file is copied to the connection.
constexpr std::uint32_t downloadblock = 65536;

// A MIME type that would split its header line is refused before anything
// is written: the page handlers choose the types, so this is a caller's
// mistake, not a browser's.
bool splitsline(string_t const & text) {
    for (std::uint32_t i = 0; i < text.getlength(); ++i) {
        std::uint32_t const c = text.getord(i) & 0xFF;
        if (c == '\r' || c == '\n') return true;
    }
    return false;
}

// count characters of text from from; empty for none.
string_t part(string_t const & text, std::uint32_t from, std::uint32_t count) {
    return count == 0 ? string_t() : string_t(text, from, count);
}

// The document name split at its last "/" into the depot folder and the
// file's label.
void splitdocument(string_t const & name, path_t & folder, string_t & label) {
    std::uint32_t const length = name.getlength();
    std::uint32_t cut = length;
    while (cut > 0 && name.getord(cut - 1) != '/') --cut;
    folder = path_t(part(name, 0, cut == 0 ? 0 : cut - 1), true);
    label = part(name, cut, length - cut);
}

string_t bytestext(std::string const & bytes) { return strhdl_t::init(bytes.data(), 1, std::uint32_t(bytes.size())); }

// One header line: the header's name, ": ", the value as given, CR LF.
string_t headerline(webhdr_t id, string_t const & value) {
    string_t line = webmsg_t::gethdrname(id);
    line += s8(": ");
    line += value;
    line += s8("\r\n");
    return line;
}

// The status line 200 and the lines every file reply opens with: "date",
// "server", "accept-ranges", "connection", and "set-cookie" when the session
// has a cookie; then "content-type" and "content-length".
string_t openingblock(string_t const & cookie, string_t const & type, std::uint64_t size) {
    string_t text = s8("HTTP/1.1 ");
    text += bytestext(std::to_string(webmsg_t::geterrcode(wer_ok)));
    text += s8(" ");
    text += webmsg_t::geterrtext(wer_ok);
    text += s8("\r\n");
    text += headerline(whd_date, httpdate2str(date_t::getutcnow()));
    text += headerline(whd_server, s8("Quorvia"));
    text += headerline(whd_acceptranges, s8("none"));
    text += headerline(whd_connection, s8("close"));
    if (!cookie.isempty()) text += headerline(whd_setcookie, cookie);
    text += headerline(whd_contenttype, type);
    text += headerline(whd_contentlength, bytestext(std::to_string(size)));
    return text;
}

// The lines every file reply ends with: "content-disposition" with the
// attachment text, "content-transfer-encoding" and the empty line.
string_t closingblock(string_t const & name) {
    string_t text = headerline(whd_contentdisposition, session_t::makeattachment(name));
    text += headerline(whd_contenttransferencoding, s8("binary"));
    text += s8("\r\n");
    return text;
}

}  // namespace

// ---- the file reply record ----

filereply_t::filereply_t(session_t & owner, string_t const & type_, date_t const & modified_, string_t const & name_,
                         std::uint32_t size_)
    : modified(modified_), size(size_), type(type_), name(name_), session(owner) {
    session.setflag(session_t::sf_sending, true);
}

filereply_t::~filereply_t() { session.setflag(session_t::sf_sending, false); }

// ---- header blocks ----

string_t session_t::makeattachment(string_t const & name) {
    std::string quoted = " attachment; filename=\"";
    for (std::uint32_t i = 0; i < name.getlength(); ++i) {
        std::uint32_t const c = name.getord(i);
        bool const plain = c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        quoted += plain ? char(c) : '_';
    }
    quoted += '"';
    return bytestext(quoted);
}

bool session_t::isnotmodified(string_t const & since, date_t const & modified) {
    date_t when;
    if (since.isempty() || !httpstr2date(since, when)) return false;
    // An HTTP date counts whole seconds, and the browser sends back the
    // "last-modified" that was written so: the file's time is compared at
    // the same grain, or a file written at a fraction of a second would
    // never be found unchanged.
    date_t file = modified.asutc();
    file.setmisec(0);
    return !(file > when);
}

string_t session_t::makefileheaders(filereply_t const & reply) const {
    string_t text = openingblock(getsetcookie(), reply.type, reply.size);
    text += headerline(whd_lastmodified, httpdate2str(reply.modified));
    text += closingblock(reply.name);
    return text;
}

string_t session_t::makeattachmentheaders(string_t const & name, string_t const & type, std::uint64_t size) const {
    string_t text = openingblock(getsetcookie(), type, size);
    text += closingblock(name);
    return text;
}

bool session_t::sendfileheaders(filereply_t const & reply) {
    if (splitsline(reply.type)) return false;
    return writetext(makefileheaders(reply));
}

bool session_t::sendattachmentheaders(string_t const & name, string_t const & type, std::uint64_t size) {
    if (splitsline(type)) return false;
    return writetext(makeattachmentheaders(name, type, size));
}

// ---- the senders ----

bool session_t::senddiskfile(file_t const & file, string_t const & type) {
    // REQUIRES: a current request and connection.
    assert(current.msg != nullptr && current.conn != nullptr);
    if (splitsline(type)) return false;
    diskfs_t const fs(file.getpath());
    if (!fs.isnamed()) return false;
    // A folder of that name is no file to send, for HEAD as for GET.
    if (fs.getdirent(path_t(file.getfullname(false), true)) == ent_dir) return false;
    std::uint64_t const size = fs.getsizeof(file);
    if (size >= diskfilebound) return false;
    date_t modified;
    if (!fs.getdate(file, when_modified, modified)) return false;
    // "last-modified" carries whole seconds, and so does the comparison.
    modified.makeutc();
    modified.setmisec(0);
    if (isnotmodified(current.msg->gethdrvalue(whd_ifmodifiedsince), modified)) return sendstatus(wer_notmodified);

    filereply_t const reply(*this, type, modified, file.getname(), std::uint32_t(size));
    if (current.headonly) return sendfileheaders(reply);
    // The header text and the file go in one transmit-file control; the
    // file is never read into the session.
    triple_t const args(fs.format(file), ucard_t(0), strstr_t(makefileheaders(reply), string_t()));
    bool1_t sent = false;
    bool const ok = current.conn->ioctlcall(sko_sendfile, args, lvalue_t(sent)) && sent;
    if (ok) {
        markmodified();
    } else {
        checkconnection();
    }
    return ok;
}

bool session_t::sendtext(string_t const & name, string_t const & type) {
    // Only a document of the tree is looked up, as for every sender of
    // documents.
    if (splitsline(type) || !isdocpath(name)) return false;
    path_t folder;
    string_t label;
    splitdocument(name, folder, label);
    rdbclient_t & db = rdbclient_t::getrdbc();
    archnodesl_t const at = db.mapresource(false, folder, label);
    if (at.node.isnil()) return false;
    buffer_t whole;
    if (!eachdocblock(*this, false, at, [&whole](buffer_t const & chunk) {
            whole.append(chunk);
            return true;
        }))
        return false;
    if (!sendattachmentheaders(name, type, whole.getsize())) return false;
    if (current.headonly) return true;
    return writebuf(whole);
}

bool session_t::senddownload(string_t const & name, string_t const & type, streak_t & file) {
    if (splitsline(type)) return false;
    ucard_t records = 0;
    if (!file.getcapacity(records)) return false;
    std::uint32_t const width = file.getrecsz();
    ucard_t const size = records * width;
    if (width == 0 || size >= downloadbound) return false;
    if (!file.rewind()) return false;
    if (!sendattachmentheaders(name, type, size)) return false;
    if (current.headonly || size == 0) return true;

    // The size taken above is what "content-length" promised: no more is
    // sent, and a file that yields less ends the reply with false.
    ucard_t sent = 0;
    buffer_t held;
    while (sent < size) {
        if (!checkconnection()) return false;
        ucard_t const want = std::min<ucard_t>(downloadblock, size - sent) / width;
        ucard_t got = want;
        if (want == 0 || !file.readbuf(held, got) || got == 0) return false;
        buffer_t const piece(held, 0, std::uint32_t(got * width));
        if (!writebuf(piece)) return false;
        sent += got * width;
    }
    return true;
}
