// The session's files and downloads: the header blocks of disk files and
// attachments, the not-modified test of a disk file, and the file reply
// record that keeps the session from being reaped while a file goes out.
#include <cstdint>
#include <string>

#include "dbautl.h"
#include "net/netweb.h"
#include "session.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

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
