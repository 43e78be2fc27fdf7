// Requests from outside read by the HTTP message as a server reads them,
// from a connection whose bytes come in pieces of the input's choosing: the
// first line, header lines (folded, repeated, split across pieces), content
// lengths (zeros, blanks, trailing text, past 32 bits, twice), bodies cut
// short, further requests behind the first, and the bounds on the header
// block and the body. The checks are those of webcheck.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "webcheck.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const * data, std::size_t size) {
    kvnfuzz::checkweb(data, size);
    return 0;
}

std::vector<kvnfuzz::bytes_t> kvnfuzz::seeds() {
    return webseeds({
        "GET /index.htm HTTP/1.1\r\nHost: x\r\n\r\n",
        "\r\nget / HTTP/1.0\r\nConnection: close\r\n\r\n",
        "POST /form HTTP/1.1\r\nContent-Length: 0012\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n"
        "a=1&b=2&c=34",
        "POST / HTTP/1.1\r\ncontent-length:  7abc\r\nContent-Length: 7\r\n\r\n1234567GET /next HTTP/1.1\r\n\r\n",
        "POST / HTTP/1.1\r\ncontent-length: 4294967296\r\n\r\n",
        "POST / HTTP/1.1\r\nexpect: 100-continue\r\ncontent-length: 5\r\n\r\nab",
        "GET / HTTP/1.1\r\nAccept: a,\r\n b\r\n\tc\r\nCookie: a=1\r\ncookie: b=2\r\nFoo\r\nHost : x\r\n\r\n",
        "GET / HTTP/1.1\nHost: x\n\n",
        "GET  / HTTP/1.1\r\n\r\n",
        "PUT /x HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n",
    });
}
