// Text from outside in the session's file replies: the "if-modified-since"
// header of a browser's request, read as the HTTP message reads it and
// tested against a file's last-write time, and the file names that go into
// "content-disposition". A date that is not modified is one that reads and
// lies at or after the file's time to the second, and the reply's own
// "last-modified" always counts as not modified; an unreadable one never
// does. An attachment text is the fixed frame around printable ASCII
// without quotes or backslashes, one character for each of the name's, and
// a header block with any name has its fixed number of lines.
//
// Input: a choice byte (bit 0: the header date, else the file name; bit 1:
// two-byte characters for names), four bytes of the file's time (seconds
// after 1970 and milliseconds), then the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "adt/files/adtstm.h"
#include "adt/time/adtdte.h"
#include "dbautl.h"
#include "fuzzkit.h"
#include "memterm.h"
#include "net/netweb.h"
#include "session.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

constexpr std::size_t headsize = 5;

string_t s8(char const * text) { return strhdl_t::init(text, 1, 0); }

// The file's time from the head: up to 2^24 seconds after 2000-01-01 and
// a fraction of a second, in UTC.
date_t filetime(std::uint8_t const * head) {
    std::uint32_t const seconds = std::uint32_t(head[0]) | std::uint32_t(head[1]) << 8 | std::uint32_t(head[2]) << 16;
    date_t t(2000, 1, 1, 0, 0, 0, 0);
    t.setutcbias();
    date_t moved(t, period_t(double(seconds), itv_second));
    moved.setmisec(std::uint16_t(head[3] * 999 / 255));
    return moved;
}

void checkdate(std::string const & value, date_t const & modified) {
    // The header as a browser's request carries it, read by the message.
    std::string const request =
        "GET /velmoran/documents/setup.zip HTTP/1.1\r\nif-modified-since: " + value + "\r\n\r\n";
    memterm_t * term = nullptr;
    stream_t conn(makememterm(reinterpret_cast<unsigned char const *>(request.data()), request.size(), term), 0);
    require(conn.open(acc_read | acc_write, 0), "the memory connection does not open");
    webmsg_t msg;
    if (!msg.parse(conn)) return;
    string_t const since = msg.gethdrvalue(whd_ifmodifiedsince);

    bool const unchanged = session_t::isnotmodified(since, modified);
    date_t when;
    bool const reads = !since.isempty() && httpstr2date(since, when);
    date_t whole = modified.asutc();
    whole.setmisec(0);
    if (!reads) {
        require(!unchanged, "an unreadable date counts as not modified");
    } else {
        require(unchanged == (when >= whole), "not modified disagrees with the dates");
        require(when.getmisec() == 0, "an HTTP date reads with a fraction of a second");
    }
    // What the reply stated as "last-modified" comes back unchanged.
    require(session_t::isnotmodified(httpdate2str(modified), modified), "the reply's own date counts as modified");
    require(!session_t::isnotmodified(httpdate2str(date_t(whole, period_t(-1.0, itv_second))), modified),
            "a second before the file's time counts as not modified");
}

void checkname(string_t const & name) {
    std::string const frame = " attachment; filename=\"";
    string_t const text = session_t::makeattachment(name);
    require(text.getlength() == frame.size() + name.getlength() + 1, "the attachment text's length");
    std::uint32_t quotes = 0;
    for (std::uint32_t i = 0; i < text.getlength(); ++i) {
        std::uint32_t const c = text.getord(i);
        require(c >= 0x20 && c < 0x7F, "an attachment text carries a character outside printable ASCII");
        require(c != '\\', "an attachment text carries a backslash");
        if (c == '"') ++quotes;
        if (i < frame.size()) require(c == std::uint8_t(frame[i]), "the attachment text's frame");
    }
    require(quotes == 2 && text.getord(text.getlength() - 1) == '"', "the name is not quoted whole");

    // The header block holds its ten lines and the empty one, whatever the
    // name.
    static session_t const session;
    string_t const block = session.makeattachmentheaders(name, s8("text/plain"), 7);
    std::uint32_t breaks = 0;
    for (std::uint32_t i = 0; i < block.getlength(); ++i) {
        std::uint32_t const c = block.getord(i) & 0xFF;
        if (c == '\n') {
            require(i > 0 && block.getord(i - 1) == '\r', "a line ends in LF alone");
            ++breaks;
        }
        if (c == '\r') require(i + 1 < block.getlength() && block.getord(i + 1) == '\n', "a CR alone");
    }
    require(breaks == 10, "the name changed the number of header lines");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    if (size < headsize || size > 4096) return 0;
    std::uint8_t const choice = data[0];
    std::uint8_t const * text = data + headsize;
    std::size_t const n = size - headsize;
    if ((choice & 1) != 0) {
        checkdate(std::string(reinterpret_cast<char const *>(text), n), filetime(data + 1));
    } else {
        checkname(charsof(text, n, (choice & 2) != 0));
    }
    return 0;
}

std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    return {
        headed({1, 0x10, 0x20, 0x30, 0}, "Sat, 14 Jul 2001 04:03:44 GMT"),
        headed({1, 0x10, 0x20, 0x30, 200}, "Sat, 14 Jul 2001 04:03:44 GMT"),
        headed({1, 0, 0, 0, 0}, "Saturday, 01-Jan-00 00:00:00 GMT"),
        headed({1, 1, 2, 3, 4}, "Sun Nov  6 08:49:37 1994"),
        headed({1, 1, 2, 3, 4}, "Tue, 31 Feb 2024 10:20:30 GMT"),
        headed({1, 1, 2, 3, 4}, "  , gmt"),
        headed({0, 0, 0, 0, 0}, "setup.zip"),
        headed({0, 0, 0, 0, 0}, "a\"b\r\nset-cookie: x=1\\.dat"),
        headed({2, 0, 0, 0, 0}, std::string("\x0A\x01\x22\x01\x41\x00", 6)),
        headed({0, 0, 0, 0, 0}, std::string("nul\0\x7F\xE9.csv", 9)),
    };
}
