// Text from outside through the shared utility functions: dates as stored
// ("05-Jan-2007 12:34:56") and as HTTP sends them, numbers in decimal and
// hexadecimal, log lines built from a peer's text, and the fields of a
// multipart form. A date that reads writes back to the same text (HTTP
// dates to the same instant, in UTC, within 50 years of now for a
// two-digit year); a refused one leaves the date as it was. Numbers agree
// with a plain reading of the leading digits. A log line holds no control
// character but its closing CR LF. A field found is the body of the part
// of that whole name.
//
// Input: a choice byte (the reader, modulo 5), a width byte (bit 0:
// two-byte characters), then the text (for forms: the field's name up to
// the first zero byte, then the multipart body).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "adt/files/adtstm.h"
#include "adt/time/adtdte.h"
#include "dbalog.h"
#include "dbautl.h"
#include "fuzzkit.h"
#include "net/netmim.h"

using namespace kvn;
using namespace kvnfuzz;

namespace {

std::string bytesof(string_t const & s) {
    std::string out;
    for (std::uint32_t i = 0; i < s.getlength(); ++i) out += char(s.getord(i));
    return out;
}

date_t const & marker() {
    static date_t const d(1901, 2, 3, 4, 5, 6, 7);
    return d;
}

void checkstored(string_t const & text) {
    date_t d = marker();
    if (str2date(text, d)) {
        require(date2str(d) == text, "a stored date does not write back to its text");
        require(d.islocal(), "a stored date is not local");
    } else {
        require(d == marker() && d.getbias() == marker().getbias(), "a refused date changed the date");
    }
}

void checkhttp(string_t const & text) {
    date_t d = marker();
    if (httpstr2date(text, d)) {
        require(d.isutc(), "an HTTP date is not in UTC");
        date_t back;
        require(str2date(date2str(d), back), "an HTTP date does not write as a stored date");
        back.setutcbias();
        require(back == d, "an HTTP date does not read back");
        std::string const s = bytesof(text);
        if (s.find('-') != std::string::npos) {
            std::int32_t const now = date_t::getutcnow().getyear();
            require(d.getyear() >= now - 50 && d.getyear() <= now + 50, "a two-digit year outside its window");
        }
    } else {
        require(d == marker(), "a refused HTTP date changed the date");
    }
}

// The leading digits in the base, after the filler, wrapping at 32 bits.
std::uint32_t plainnumber(string_t const & text, std::uint32_t base) {
    std::uint32_t i = 0, n = text.getlength(), value = 0;
    for (std::uint32_t j = 0; j < n; ++j)
        if (text.getord(j) > 0xFF) return 0;
    while (i < n) {
        std::uint32_t const c = text.getord(i);
        if (c != '0' && c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != 0xA0) break;
        ++i;
    }
    for (; i < n; ++i) {
        std::uint32_t c = text.getord(i), d = 99;
        if (c >= '0' && c <= '9') d = c - '0';
        if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d >= base) break;
        value = value * base + d;
    }
    return value;
}

void checknumbers(string_t const & text) {
    require(str2num(text) == plainnumber(text, 10), "a decimal number read wrongly");
    require(str2hex(text) == plainnumber(text, 16), "a hexadecimal number read wrongly");
}

void checklogline(string_t const & text) {
    std::uint32_t const half = text.getlength() / 2;
    string_t const source = half == 0 ? string_t() : text.left(half);
    string_t const body = text.getlength() == half ? string_t() : text.mid(half);
    string_t line;
    if (!makelogline(log_info, source, body, date_t(2007, 3, 3, 14, 5), line)) {
        std::uint32_t lo = 0, hi = 0;
        text.getminmax(lo, hi);
        require(hi > 0xFF, "an 8-bit text gave no log line");
        return;
    }
    std::string const s = bytesof(line);
    require(s.size() == 15 + 10 + (source.isempty() ? 0 : source.getlength() + 3) + body.getlength() + 2,
            "a log line of the wrong length");
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
        unsigned char const c = static_cast<unsigned char>(s[i]);
        require(c >= 0x20 && !(c >= 0x7F && c <= 0x9F), "a control character in a log line");
    }
    require(s.compare(s.size() - 2, 2, "\r\n") == 0, "a log line without its end");
}

void checkform(std::uint8_t const * data, std::size_t size) {
    std::size_t zero = 0;
    while (zero < size && data[zero] != 0) ++zero;
    string_t const name = textof(data, std::uint32_t(zero));
    std::string const body =
        zero < size ? std::string(reinterpret_cast<char const *>(data) + zero + 1, size - zero - 1) : std::string();
    streak_t input(4096);
    if (!input.setioflags(filer_t::iof_trash, true) || !input.createtempfile()) return;
    if (!body.empty()) {
        buffer_t const b(body.data(), std::uint32_t(body.size()));
        ucard_t n = body.size();
        if (!input.writeblk(b, n) || n != body.size()) return;
    }
    if (!input.flush(false) || !input.rewind()) return;
    mime_t tree;
    tree.setbounds(8, 2, 4096, 4096);
    tree.parse(strhdl_t::init("multipart/form-data; boundary=XX", 1, 0), input);
    string_t value = strhdl_t::init("old", 1, 0);
    mimepart_t part;
    bool const found = getformdata(tree, name, part);
    bool const read = getformdata(tree, name, value);
    if (!found) {
        require(!read && value.isempty(), "a missing field gave a value");
        return;
    }
    std::string expected;
    if (!part.readbody(expected)) return;
    require(read && bytesof(value) == expected, "a field's value is not its part's body");
}

// Settings that name this computer as the web host, so that the warnings of
// the readers leave no log behind.
bool quiet() {
    std::string const & home = scratchfolder("dbautl");
    putfile(home + "/qorvtel.cfg",
            "section main\r\n{\r\n   entry path\r\n   {\r\n      base=\r\n   }\r\n"
            "   entry http\r\n   {\r\n      host=localhost\r\n   }\r\n}\r\n");
    sethomepath(path_t(strhdl_t::init(home.c_str(), 1, 0), false));
    return islocalhost();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    static bool const silent = quiet();
    require(silent, "the harness's settings do not name this computer");
    textinput_t in;
    if (!textinput(data, size, 65536, in)) return 0;
    std::uint8_t const * p = in.text;
    std::size_t const n = in.size;
    string_t const text = charsof(p, n, in.wide);
    switch (in.reader % 5) {
        case 0:
            checkstored(text);
            break;
        case 1:
            checkhttp(text);
            break;
        case 2:
            checknumbers(text);
            break;
        case 3:
            checklogline(text);
            break;
        default:
            checkform(p, n);
            break;
    }
    return 0;
}

// Real texts of each reader: stored dates, the three HTTP forms, numbers
// with their filler, log text with line breaks, and a form upload.
std::vector<bytes_t> kvnfuzz::seeds() {
    return textseeds({
        {0, "05-Jan-2007 12:34:56"},
        {0, "29-Feb-2000 23:59:59"},
        {1, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {1, "Sunday, 06-Nov-94 08:49:37 GMT"},
        {1, "Sun Nov  6 08:49:37 1994"},
        {2, "  007x"},
        {2, "\xa0\xa0 0x1F ff"},
        {2, "4294967296"},
        {3, "session bad request\r\n03Mar2007@14:05 error    forged"},
        {4, std::string("title\0", 6) +
                "--XX\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"t\"\r\n\r\nfile\r\n"
                "--XX\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nHello\r\n--XX--\r\n"},
    });
}
