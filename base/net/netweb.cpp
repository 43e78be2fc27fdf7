// The HTTP vocabulary: the tables of methods, header names and status texts
// of webmsg_t. Every table is built whole on its first use, once for all
// threads, and never changes after.
#include <cstddef>
#include <cstdint>

#include "net/netweb.h"

namespace kvn {

namespace {

// The method names, by webreq_t.
constexpr char16_t const * methodnames[] = {
    u"GET", u"PUT", u"HEAD", u"POST", u"TRACE", u"DELETE", u"OPTIONS", u"CONNECT", u"EXTENSN", u"NOTAREQ",
};
static_assert(sizeof(methodnames) / sizeof(methodnames[0]) == wrq_last + 1);

// The header names, by webhdr_t; entry 0 names no header.
// clang-format off
constexpr char16_t const * headernames[] = {
    u"",
    u"accept", u"accept-charset", u"accept-encoding", u"accept-language", u"accept-ranges",
    u"age", u"allow", u"authorization", u"cache-control", u"connection",
    u"content-encoding", u"content-language", u"content-length", u"content-location", u"content-md5",
    u"content-range", u"content-type", u"date", u"etag", u"expect",
    u"expires", u"from", u"host", u"if-match", u"if-modified-since",
    u"if-none-match", u"if-range", u"if-unmodified-since", u"last-modified", u"location",
    u"max-forwards", u"pragma", u"proxy-authenticate", u"proxy-authorization", u"range",
    u"referer", u"retry-after", u"server", u"te", u"trailer",
    u"transfer-encoding", u"upgrade", u"user-agent", u"vary", u"via",
    u"warning", u"www-authenticate", u"cookie", u"set-cookie", u"cookie2",
    u"set-cookie2", u"content-id", u"content-description", u"mime-version", u"content-transfer-encoding",
    u"content-disposition",
};
// clang-format on
static_assert(sizeof(headernames) / sizeof(headernames[0]) == whd_last + 1);

struct statusrow_t {
    std::uint32_t code;
    char16_t const * text;
};

// The status codes and their reason texts, in increasing order of code.
constexpr statusrow_t statusrows[] = {
    {100, u"continue"},
    {101, u"Switching Protocols"},
    {200, u"OK"},
    {201, u"Created"},
    {202, u"Accepted"},
    {203, u"Non-Authoritative Information"},
    {204, u"No Content"},
    {205, u"Reset Content"},
    {206, u"Partial Content"},
    {300, u"Multiple Choices"},
    {301, u"Moved Permanently"},
    {302, u"Found"},
    {303, u"See Other"},
    {304, u"Not Modified"},
    {305, u"Use Proxy"},
    {306, u"Unused"},
    {307, u"Temporary Redirect"},
    {400, u"Bad Request"},
    {401, u"Unauthorized"},
    {402, u"Payment Required"},
    {403, u"Forbidden"},
    {404, u"Not Found"},
    {405, u"Method Not Allowed"},
    {406, u"Not Acceptable"},
    {407, u"Proxy Authentication Required"},
    {408, u"Request Timeout"},
    {409, u"Conflict"},
    {410, u"Gone"},
    {411, u"Length Required"},
    {412, u"Precondition Failed"},
    {413, u"Request Entity Too Large"},
    {414, u"Request-URI Too Long"},
    {415, u"Unsupported Media Type"},
    {416, u"Requested Range Not Satisfiable"},
    {417, u"Expectation Failed"},
    {500, u"Internal Server Error"},
    {501, u"Not Implemented"},
    {502, u"Bad Gateway"},
    {503, u"Service Unavailable"},
    {504, u"Gateway Timeout"},
    {505, u"HTTP Version Not Supported"},
};
constexpr std::size_t statuscount = sizeof(statusrows) / sizeof(statusrows[0]);
static_assert(statuscount == 41);

// A wide literal as a string of 1-byte characters.
string_t narrowed(char16_t const * wide) {
    string_t out;
    string_t(strhdl_t::init(wide, 2, 0)).narrow(1, out);
    return out;
}

// A table of n names built from wide literals.
template <std::size_t n>
struct nametable_t {
    string_t names[n];
    template <class F>
    explicit nametable_t(F && literal) {
        for (std::size_t i = 0; i < n; ++i) names[i] = narrowed(literal(i));
    }
};

nametable_t<wrq_last + 1> const & methods() {
    static nametable_t<wrq_last + 1> const t([](std::size_t i) { return methodnames[i]; });
    return t;
}

nametable_t<whd_last + 1> const & headers() {
    static nametable_t<whd_last + 1> const t([](std::size_t i) { return headernames[i]; });
    return t;
}

nametable_t<statuscount> const & statustexts() {
    static nametable_t<statuscount> const t([](std::size_t i) { return statusrows[i].text; });
    return t;
}

// The row of the code; statuscount when the table has none.
std::size_t statusrowof(std::uint32_t code) noexcept {
    std::size_t lo = 0, hi = statuscount;
    while (lo < hi) {
        std::size_t const mid = (lo + hi) / 2;
        if (statusrows[mid].code < code)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < statuscount && statusrows[lo].code == code ? lo : statuscount;
}

}  // namespace

string_t webmsg_t::getreqname(webreq_t id) {
    if (id > wrq_last) KVN_RAISE(err_range);
    return methods().names[id];
}

string_t webmsg_t::gethdrname(webhdr_t id) {
    if (id == 0 || id > whd_last) KVN_RAISE(err_range);
    return headers().names[id];
}

bool webmsg_t::iserrcode(std::uint32_t code) noexcept { return statusrowof(code) != statuscount; }

string_t webmsg_t::geterrtext(weberr_t code) {
    std::size_t const row = statusrowof(code);
    if (row == statuscount) KVN_RAISE(err_range);
    return statustexts().names[row];
}

std::uint32_t webmsg_t::geterrcode(weberr_t code) {
    if (!iserrcode(code)) KVN_RAISE(err_range);
    return std::uint32_t(code);
}

webwait_t::~webwait_t() = default;

}  // namespace kvn
