// The session's reply writers: the status line, header lines and the header
// blocks of pages and static content, the replies without a body (status
// only, redirect), and the writing of body text and buffers on the
// connection of the request being served.
#include <string>

#include "adt/files/adtskt.h"
#include "adt/system/adtthd.h"
#include "adt/types/adterr.h"
#include "dbalog.h"
#include "dbautl.h"
#include "hosttext.h"
#include "session.h"

using namespace kvn;

namespace {

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

// The character set of every text the program sends: its bytes are one a
// character (the program's texts cut to 8 bits, the documents as stored).
char const charset[] = "; charset=ISO-8859-1";

struct mimetype_t {
    char const * extension;
    char const * type;
    bool text;
};

constexpr mimetype_t mimetypes[] = {
    {".htm", "text/html", true},      {".html", "text/html", true},    {".css", "text/css", true},
    {".js", "text/javascript", true}, {".txt", "text/plain", true},    {".xml", "text/xml", true},
    {".gif", "image/gif", false},     {".jpg", "image/jpeg", false},   {".jpeg", "image/jpeg", false},
    {".png", "image/png", false},     {".ico", "image/x-icon", false}, {".svg", "image/svg+xml", false},
};

// "name: value" CR LF; false for a value that would split the line.
bool headerline(webhdr_t id, string_t const & value, std::string & out) {
    std::string const v = bytesof(value);
    if (v.find_first_of("\r\n") != std::string::npos) return false;
    out += bytesof(webmsg_t::gethdrname(id));
    out += ": ";
    out += v;
    out += "\r\n";
    return true;
}

}  // namespace

string_t session_t::gethtmltype() { return s8("text/html; charset=ISO-8859-1"); }

string_t session_t::getcontenttype(string_t const & name) {
    std::string n = bytesof(name);
    std::size_t const slash = n.find_last_of('/');
    std::size_t const dot = n.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return gethtmltype();
    std::string ext = n.substr(dot);
    for (char & c : ext) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    for (mimetype_t const & m : mimetypes) {
        if (ext == m.extension) {
            std::string t = m.type;
            if (m.text) t += charset;
            return strhdl_t::init(t.data(), 1, std::uint32_t(t.size()));
        }
    }
    return s8("application/octet-stream");
}

bool session_t::checkconnection() {
    bool1_t alive = false;
    if (current.conn != nullptr) {
        try {
            if (current.conn->ioctlget(sko_alive, lvalue_t(alive)) && alive) return true;
        } catch (kvn::error_t const &) {
            // A connection that cannot be asked is as good as gone.
        }
    }
    string_t const source = current.msg != nullptr ? getclientaddr(false) : string_t();
    writelog(log_warning, source, s8("Lost connection to client."));
    return false;
}

bool session_t::writeblock(buffer_t const & bytes, ucard_t & written) {
    written = 0;
    // Other threads go first: a session's reply is never urgent enough to
    // hold the processor from them.
    thread_t::yieldcurrent();
    bool ok = false;
    if (current.conn != nullptr) {
        if (bytes.getsize() == 0) return true;
        // Asked for every byte: the write moves them all or fails.
        ucard_t records = bytes.getsize();
        ok = current.conn->writeblk(bytes, records);
        written = records;
    }
    if (!ok) {
        checkconnection();
        return false;
    }
    markmodified();
    return true;
}

bool session_t::writebuf(buffer_t const & bytes) {
    ucard_t written = 0;
    return writeblock(bytes, written) && written == bytes.getsize();
}

bool session_t::writetext(string_t const & text) {
    if (text.isempty()) return true;
    std::string const b = bytesof(text);
    ucard_t written = 0;
    return writeblock(buffer_t(b.data(), std::uint32_t(b.size())), written) && written == b.size();
}

bool session_t::sendstatusline(weberr_t code) {
    // Both raise for a code outside the table before anything goes out.
    string_t const reason = webmsg_t::geterrtext(code);
    std::string line = "HTTP/1.1 " + std::to_string(webmsg_t::geterrcode(code)) + " ";
    line += bytesof(reason);
    line += "\r\n";
    return writetext(strhdl_t::init(line.data(), 1, std::uint32_t(line.size())));
}

bool session_t::sendheader(webhdr_t id, string_t const & value) {
    std::string line;
    if (!headerline(id, value, line)) return false;
    return writetext(strhdl_t::init(line.data(), 1, std::uint32_t(line.size())));
}

bool session_t::sendstdheaders() {
    std::string lines;
    headerline(whd_date, httpdate2str(date_t::getnow(true)), lines);
    headerline(whd_server, s8("Quorvia"), lines);
    headerline(whd_acceptranges, s8("none"), lines);
    return writetext(strhdl_t::init(lines.data(), 1, std::uint32_t(lines.size())));
}

bool session_t::sendconnection() { return sendheader(whd_connection, s8("close")); }

bool session_t::sendheaderend() { return writetext(s8("\r\n")); }

bool session_t::sendnocacheheaders() { return sendnocacheheaders(gethtmltype()); }

bool session_t::sendnocacheheaders(string_t const & contenttype) {
    string_t const cookie = getsetcookie();
    return sendstatusline(wer_ok) && sendstdheaders() && sendconnection() && sendheader(whd_contenttype, contenttype) &&
           (cookie.isempty() || sendheader(whd_setcookie, cookie)) && sendheader(whd_expires, s8("0")) &&
           sendheader(whd_pragma, s8("no-cache")) && sendheader(whd_cachecontrol, s8("no-cache")) && sendheaderend();
}

bool session_t::sendcacheheaders(string_t const & contenttype) {
    string_t const cookie = getsetcookie();
    return sendstatusline(wer_ok) && sendstdheaders() && sendconnection() && sendheader(whd_contenttype, contenttype) &&
           (cookie.isempty() || sendheader(whd_setcookie, cookie)) && sendheaderend();
}

bool session_t::sendstatus(weberr_t code) {
    string_t const reason = webmsg_t::geterrtext(code);
    string_t const cookie = getsetcookie();
    bool const ok = sendstatusline(code) && sendstdheaders() &&
                    (cookie.isempty() || sendheader(whd_setcookie, cookie)) && sendheader(whd_contentlength, s8("0")) &&
                    sendconnection() && sendheaderend();
    string_t const source = current.msg != nullptr ? getclientaddr(true) : string_t();
    writelog(log_warning, source, s8("HTTP error: ") + reason);
    return ok;
}

bool session_t::sendnocontent() { return sendstatus(wer_nocontent); }

bool session_t::sendbadrequest() { return sendstatus(wer_badrequest); }

bool session_t::sendnotimplemented() { return sendstatus(wer_notimplemented); }

bool session_t::redirect(string_t const & target) {
    string_t location = makehosturl(false);
    location += getmakerdocroot();
    location += target;
    string_t const cookie = getsetcookie();
    return sendstatusline(wer_found) && sendstdheaders() && (cookie.isempty() || sendheader(whd_setcookie, cookie)) &&
           sendheader(whd_location, location) && sendconnection() && sendheaderend();
}
