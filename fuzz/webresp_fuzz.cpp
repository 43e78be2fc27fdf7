// Responses from outside read by the HTTP message as the client reads them,
// from a connection whose bytes come in pieces of the input's choosing: the
// status line, header lines, content lengths, bodies that run to the close
// (to the limit when one is set), statuses without a body, and the bounds on
// the header block. The checks are those of webcheck.h.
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
        "HTTP/1.0 200 OK\r\nServer: x\r\nContent-Length: 5\r\n\r\nhello",
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nread to the close",
        "HTTP/1.1 204 No Content\r\ncontent-length: 50\r\n\r\n",
        "HTTP/1.1 304 Not Modified\r\n\r\n",
        "HTTP/1.1 100 continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nok",
        "HTTP/1.1 302 Found\r\nlocation: /x\r\ncontent-length: 0\r\nset-cookie: a=1; path=/\r\n\r\n",
        "HTTP/1.1 200 OK\r\ncontent-length: 3\r\ncontent-length: 4\r\n\r\nabcd",
        "HTTP/1.0  200\r\n\r\n",
        "HTTP/1.1 200 OK\r\nX-Long: " + std::string(300, 'v') + "\r\n\r\n",
    });
}
